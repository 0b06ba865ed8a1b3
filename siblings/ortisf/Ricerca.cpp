#include "Ricerca.h"

#include "FormHelpers.h"
#include "Formats.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "Paths.h"
#include "QXTRicercheForm.h"
#include "RicercheSql.h"
#include "TabX.h"

#include <QApplication>
#include <QFileInfo>

namespace ortisf {

namespace {

const QString kComandoNonValido = QStringLiteral("Attenzione: comando di ricerca non valido: ");

void Avviso(const QString& testo) {
    ShowMessage(MsgType::Warning, testo, MsgButtons::Ok);
}

// Every value of the first column of a statement with its parameters bound.
QStringList Valori(TIBDatabase* db, TIBTransaction* tr, const QStringList& sql,
                   const std::vector<std::pair<QString, QVariant>>& parametri) {
    TIBSQL s;
    s.Database = db;
    s.Transaction = tr;
    s.SQL = sql;
    for (const auto& [nome, valore] : parametri)
        s.Params().Set(nome, valore);
    s.ExecQuery();
    QStringList valori;
    for (; !s.Eof(); s.Next())
        valori << s.Value(0).toString().trimmed();
    s.Close();
    return valori;
}

// A database name in server form ("host:/path", "host/3050:alias") names no local file; a drive
// letter ("C:\...") is not a host.
bool NomeSuServer(const QString& nome) {
    const int dueP = nome.indexOf(QLatin1Char(':'));
    return dueP > 1 && !nome.startsWith(QLatin1Char('/')) && !nome.startsWith(QLatin1Char('\\'));
}

bool VoceEsistente(TTabXForm& c, const QString& nome) {
    TRxMemoryData* m = c.MemTabX;
    if (!m->Active())
        return false;
    for (m->First(); !m->Eof(); m->Next())
        if (m->FieldByName(QStringLiteral("Nome"))->AsString() == nome)
            return true;
    return false;
}

// The user's company archive, as a module of the family connects it: the user parameters
// "Archivio" and "Directory bin" into the named values, then the archive when its file exists.
bool ConnettiArchivio(TTabXForm& c) {
    const QString utente = QString::number(c.NumUser);
    const std::pair<const char*, const char*> percorsi[] = {{"Archivio", "Archivio"},
                                                            {"BinDir", "Directory bin"}};
    for (const auto& [voce, parametro] : percorsi)
        if (!VoceEsistente(c, QLatin1String(voce)))
            c.Inserisci(QStringLiteral("SFT"), QLatin1String(voce), QString(),
                        c.CaricaParametro(QLatin1String(parametro)), QString(), QString(),
                        QString(), QString(), utente);
    const QString archivio = c.GetV(QStringLiteral("Archivio"));
    // A missing file is not created as an empty archive.
    if (archivio.isEmpty() ||
        (!NomeSuServer(archivio) && !QFileInfo(paths::ToNative(archivio)).isFile())) {
        Avviso(QStringLiteral("Attenzione: l'archivio non è stato trovato.") + QLatin1Char('\n') +
               QStringLiteral("Impossibile procedere"));
        return false;
    }
    return c.ConnettiDatabase1(QStringLiteral("Archivio"));
}

} // namespace

bool VerificaNomi(TIBDatabase* db, TIBTransaction* tr, const Comando& c, NomiVerificati& nomi,
                  QString& problema) {
    // A name longer than the system tables hold names no table.
    QStringList candidati;
    if (c.NomeTabella.size() <= kLunghezzaMassimaNome) {
        candidati = Valori(db, tr, SqlTabella(), {{QStringLiteral("NOME"), c.NomeTabella}});
        if (candidati.isEmpty() && c.NomeTabella.toUpper() != c.NomeTabella)
            candidati =
                Valori(db, tr, SqlTabella(), {{QStringLiteral("NOME"), c.NomeTabella.toUpper()}});
    }
    nomi.tabella = NomeMemorizzato(candidati, c.NomeTabella);
    if (nomi.tabella.isEmpty()) {
        problema = QStringLiteral("la tabella \"%1\" non esiste nell'archivio").arg(c.NomeTabella);
        return false;
    }
    const QStringList colonne =
        Valori(db, tr, SqlColonne(), {{QStringLiteral("TABELLA"), nomi.tabella}});
    const auto colonna = [&](const QString& nome, QString& memorizzato) {
        memorizzato = NomeMemorizzato(colonne, nome);
        if (memorizzato.isEmpty())
            problema = QStringLiteral("il campo \"%1\" non esiste nella tabella \"%2\"")
                           .arg(nome, nomi.tabella);
        return !memorizzato.isEmpty();
    };
    nomi.campiRic.clear();
    for (const CampoRic& f : c.CampiRic) {
        QString n;
        if (!colonna(f.Nome, n))
            return false;
        nomi.campiRic << n;
    }
    nomi.focus.clear();
    if (!c.FocusIniziale.isEmpty() && !colonna(c.FocusIniziale, nomi.focus))
        return false;
    if (!colonna(c.CampoRitorno, nomi.ritorno))
        return false;
    nomi.posizione.clear();
    if (c.HaPosizione() && !colonna(c.CampoPosizione, nomi.posizione))
        return false;

    nomi.indicizzati.clear();
    for (const QString& n :
         Valori(db, tr, SqlColonneIndicizzate(), {{QStringLiteral("TABELLA"), nomi.tabella}}))
        if (!nomi.indicizzati.contains(n))
            nomi.indicizzati << n;
    nomi.piccola = Valori(db, tr, SqlOltreRighe(nomi.tabella, kRigheMassime), {}).isEmpty();
    return true;
}

QString Esegui(int32_t utente, const QByteArray& testo) {
    formats::SetModuleDefaults();
    // The window needs the host's widget application.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QString();
    try {
        QString problema;
        const std::optional<Comando> comando = LeggiComando(formats::FromWin1252(testo), problema);
        if (!comando) {
            Avviso(kComandoNonValido + problema);
            return QString();
        }
        TTabXForm contesto;
        // Without the user database the context has said so.
        if (!contesto.DatabaseUtentiAperto())
            return QString();
        contesto.SetUserPerNum(utente);
        if (!ConnettiArchivio(contesto))
            return QString();
        NomiVerificati nomi;
        if (!VerificaNomi(contesto.IBDatabase1, contesto.IBTransaction1, *comando, nomi,
                          problema)) {
            Avviso(kComandoNonValido + problema);
            return QString();
        }
        TQXTRicercheForm form(&contesto, *comando, nomi, QApplication::activeWindow());
        form.Apri();
        if (ShowModal(&form) != QDialog::Accepted)
            return QString();
        return form.Scelta();
    } catch (const EIBError& e) {
        ShowMessage(MsgType::Error, QStringLiteral("Errore nella ricerca\r") + e.Message(),
                    MsgButtons::Ok);
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, QStringLiteral("Errore nella ricerca\r") + e.what(),
                    MsgButtons::Ok);
    }
    return QString();
}

} // namespace ortisf
