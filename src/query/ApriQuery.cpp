#include "ApriQuery.h"

#include "FormHelpers.h"
#include "IBLquery.h"
#include "IBX.h"
#include "IniFile.h"
#include "MessageBox.h"
#include "Paths.h"
#include "TabX.h"

#include <QCoreApplication>

#include <memory>

namespace query {

namespace {

const QString kCartellaWindows = QStringLiteral("C:\\WINDOWS");

// The Windows folder of the parameters is the base directory here.
QString Cartella(const QString& letta) {
    if (letta.compare(kCartellaWindows, Qt::CaseInsensitive) == 0 ||
        letta.compare(kCartellaWindows + QLatin1Char('\\'), Qt::CaseInsensitive) == 0)
        return paths::BaseDirectory();
    return letta;
}

} // namespace

QString FileIniQuery(const QString& fileIni) {
    if (fileIni.isEmpty() || fileIni == QLatin1String("c:\\windows\\dorvane.ini"))
        return FileIniDorvane(QCoreApplication::applicationFilePath());
    return fileIni;
}

TCartelleQuery CartelleQuery(const QString& fileIni, const QString& ditta,
                             const QString& directoryLavoro, const QString& directoryBase) {
    const IniFile ini(paths::ToNative(fileIni));
    TCartelleQuery c{directoryLavoro, directoryBase};
    if (c.DirectoryLavoro.isEmpty())
        c.DirectoryLavoro = Cartella(
            ini.ReadString(ditta, QStringLiteral("Directory di lavoro"), kCartellaWindows));
    if (c.DirectoryBase.isEmpty())
        c.DirectoryBase =
            Cartella(ini.ReadString(ditta, QStringLiteral("Directory bin"), kCartellaWindows));
    return c;
}

void ApriFormQueryBuilder(const TApriFormQueryArgomenti& a) {
    auto* tabella = qobject_cast<TIBTable*>(a.Tabella);
    if (!tabella || !a.Database)
        return;
    // Declared in the order they are ended: the window first, then the transaction, then the
    // connection (the destructors end whatever is still open without throwing).
    auto database = std::make_unique<TIBDatabase>();
    auto transazione = std::make_unique<TIBTransaction>();
    std::unique_ptr<TIBLQueryForm> finestra;
    try {
        database->DatabaseName = a.Database->DatabaseName;
        database->Params = a.Database->Params;
        database->SQLDialect = a.Database->SQLDialect;
        database->CharacterSet = a.Database->CharacterSet;
        database->LoginPrompt = false;
        if (TIBTransaction* t =
                tabella->Transaction() ? tabella->Transaction() : a.Database->DefaultTransaction())
            transazione->Params = t->Params;
        transazione->SetDefaultDatabase(database.get());
        database->SetDefaultTransaction(transazione.get());
        database->Open();
        transazione->StartTransaction();

        const QString fileIni = FileIniQuery(a.FileIni);
        const TCartelleQuery cartelle =
            CartelleQuery(fileIni, a.Ditta, a.DirectoryLavoro, a.DirectoryBase);
        finestra =
            std::make_unique<TIBLQueryForm>(database.get(), a.Ditta, cartelle.DirectoryLavoro,
                                            cartelle.DirectoryBase, tabella->TableName);
        finestra->EseguiSubito = a.EseguiSubito;
        finestra->FileIni = fileIni;
        finestra->TestoEsportazione = a.TestoEsportazione;
        ShowModal(finestra.get());
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, ErrorText(e));
    }
    // Clean-up in order: the window, the transaction, the connection.
    finestra.reset();
    try {
        if (transazione->InTransaction())
            transazione->Commit();
    } catch (const std::exception&) {
        // Nothing of the builder is written: a failed end of its reading transaction loses
        // nothing, and the connection's end below rolls it back.
    }
    try {
        if (database->Connected())
            database->Close();
    } catch (const std::exception&) {
    }
    transazione.reset();
    database.reset();
}

void InstallaApriFormQuery() {
    ImpostaApriFormQuery(&ApriFormQueryBuilder);
}

} // namespace query
