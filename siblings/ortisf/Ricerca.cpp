/*
 * Runs one lookup from the command text to the chosen value. Esegui parses the command, has the
 * context connect to the user's archive, lets VerificaNomi turn the command's names into stored
 * ones, then opens the window and returns its choice. A stage that fails ends the lookup with
 * empty text, so later stages can rely on the earlier ones. The stored names matter because table
 * and column names are written into statements, where they cannot be bound as parameters.
 */
#include "Ricerca.h"

#include "FormHelpers.h"
#include "Formats.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "QXTRicercheForm.h"
#include "RicercheSql.h"
#include "TabX.h"

#include <QApplication>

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
    // Names in the system tables come padded with blanks, which would spoil the comparison with
    // the command's names.
    for (; !s.Eof(); s.Next())
        valori << s.Value(0).toString().trimmed();
    s.Close();
    return valori;
}

} // namespace

bool VerificaNomi(TIBDatabase* db, TIBTransaction* tr, const Comando& c, NomiVerificati& nomi,
                  QString& problema) {
    // A name longer than the system tables hold names no table.
    QStringList candidati;
    if (c.NomeTabella.size() <= kLunghezzaMassimaNome) {
        // The name is tried as written, then in upper case if nothing was found: "Clienti" is
        // asked for as "Clienti" and then as "CLIENTI". A name already in upper case is asked for
        // once.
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
    // Gets one entry per search field, repeated columns included, because the window pairs this
    // list with Comando::CampiRic by index.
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
    // Checked only when there is a value to look for; otherwise an unknown column here does not
    // fail the lookup.
    if (c.HaPosizione() && !colonna(c.CampoPosizione, nomi.posizione))
        return false;

    nomi.indicizzati.clear();
    // A column that leads two indexes is kept once.
    for (const QString& n :
         Valori(db, tr, SqlColonneIndicizzate(), {{QStringLiteral("TABELLA"), nomi.tabella}}))
        if (!nomi.indicizzati.contains(n))
            nomi.indicizzati << n;
    // Comes after the checks because the stored table name goes into the statement. An answer
    // without rows means that the table does not exceed kRigheMassime.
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
        // Parsed before any database is opened, so a malformed command is reported without
        // connecting.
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
        // TQXTRicercheForm::Apri reads BinDir back through GetV.
        contesto.CopiaParametriUtente({{"Archivio", "Archivio"}, {"BinDir", "Directory bin"}});
        if (!contesto.ConnettiArchivio())
            return QString();
        NomiVerificati nomi;
        if (!VerificaNomi(contesto.IBDatabase1, contesto.IBTransaction1, *comando, nomi,
                          problema)) {
            Avviso(kComandoNonValido + problema);
            return QString();
        }
        // Declared after contesto, to which it keeps a pointer, and therefore destroyed before it.
        TQXTRicercheForm form(&contesto, *comando, nomi, QApplication::activeWindow());
        // Runs before the window is shown, so a database error goes to the catch below and no
        // window appears.
        form.Apri();
        if (ShowModal(&form) != QDialog::Accepted)
            return QString();
        // The text was stored when the row was chosen, so it is still there although the query is
        // closed by now.
        return form.Scelta();
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, QStringLiteral("Errore nella ricerca\r") + ErrorText(e),
                    MsgButtons::Ok);
    }
    return QString();
}

} // namespace ortisf
