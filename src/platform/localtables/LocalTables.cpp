/*
 * Helpers that settle which file a local table uses when several users share a folder.
 * VerificaTabella tries to take the table and, on failure, moves through the names produced by
 * NomeTabellaAlternativo, writing each into the table's TableName; EliminaTabellaAlternativa later
 * compares that name with the standard one to decide whether the file is deleted.
 */
#include "LocalTables.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void ChiudiSenzaErrori(TLocalTable& tabella) noexcept {
    try {
        tabella.Close();
    } catch (...) {
        // Closing releases the file even when it reports a failure.
    }
}

} // namespace

// mkpath also succeeds for a folder that already exists. The current directory is changed only
// after it succeeds, and the change affects relative paths in the whole process.
bool CreaCartella(const QString& cartella) {
    const QString percorso = paths::ToNative(cartella);
    if (percorso.isEmpty())
        return false;
    return QDir().mkpath(percorso) && QDir::setCurrent(percorso);
}

QString NomeTabellaAlternativo(const QString& nome) {
    QString base = nome.toUpper();
    if (base.endsWith(QLatin1String(".DB")))
        base.chop(3);
    // Plain 0 to 9 only: QChar::isDigit would also accept digits of other scripts.
    const auto cifra = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const qsizetype n = base.size();
    if (n >= 2 && cifra(base[n - 2]) && cifra(base[n - 1])) {
        const int numero = base.right(2).toInt();
        // Two digits is a minimum width: RIGHE09 gives RIGHE10.DB, and RIGHE99 gives RIGHE100.DB,
        // whose last two digits then lead to RIGHE101.DB.
        return base.left(n - 2) + QStringLiteral("%1").arg(numero + 1, 2, 10, QLatin1Char('0')) +
               QLatin1String(".DB");
    }
    // A shorter name is kept whole: ABC gives ABC01.DB.
    return base.left(5) + QLatin1String("01.DB");
}

QString TestoEsitoVerifica(TEsitoVerifica esito) {
    switch (esito) {
    case TEsitoVerifica::NonEsiste:
        return QStringLiteral("Non Esiste");
    case TEsitoVerifica::EsisteLibera:
        return QStringLiteral("Esiste Libera");
    case TEsitoVerifica::EsisteOccupata:
        break;
    }
    return QStringLiteral("Esiste Occupata");
}

TEsitoVerifica VerificaTabella(TLocalTable& tabella, bool svuota) {
    tabella.Close();
    if (!QFileInfo::exists(tabella.FileName()))
        return TEsitoVerifica::NonEsiste;
    tabella.Exclusive = true;
    // primo is true only for the table's original name, so taking a later one still answers
    // EsisteOccupata.
    for (bool primo = true;; primo = false) {
        try {
            tabella.Open();
            if (svuota)
                tabella.EmptyTable();
            else
                tabella.Close();
            return primo ? TEsitoVerifica::EsisteLibera : TEsitoVerifica::EsisteOccupata;
        } catch (const std::exception&) {
            // Open may have worked and EmptyTable failed, so the table is closed before its name
            // changes.
            ChiudiSenzaErrori(tabella);
        }
        // There is no bound on the names tried but the first free or missing one.
        tabella.TableName = NomeTabellaAlternativo(tabella.TableName);
        if (!QFileInfo::exists(tabella.FileName()))
            return TEsitoVerifica::EsisteOccupata;
    }
}

void EliminaTabellaAlternativa(TLocalTable& tabella, const QString& nomeStandard) noexcept {
    try {
        // Case is ignored because NomeTabellaAlternativo upper-cases names.
        if (tabella.TableName.compare(nomeStandard, Qt::CaseInsensitive) == 0)
            return;
        ChiudiSenzaErrori(tabella);
        const QString file = tabella.FileName();
        QFile::remove(file + QLatin1String("-journal"));
        QFile::remove(file);
    } catch (...) {
    }
}
