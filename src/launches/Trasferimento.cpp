#include "Trasferimento.h"

#include "DMVerdixLanci.h"
#include "DataSet.h"
#include "DatabaseLocation.h"
#include "Formats.h"
#include "IBX.h"
#include "LanciSql.h"
#include "MessageBox.h"
#include "Paths.h"
#include "RecordLancio.h"
#include "TabX.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

void Avviso(QWidget* browser, const QString& testo) {
    ShowMessage(MsgType::Warning, testo, MsgButtons::Ok, browser);
}

void Errore(QWidget* browser, const QString& testo) {
    ShowMessage(MsgType::Error, testo, MsgButtons::Ok, browser);
}

QString Testo(TDataSet* lanci, const char* colonna) {
    return lanci->FieldByName(QLatin1String(colonna))->AsString();
}

// A date and time to the second, as the production row keeps them.
QDateTime AlSecondo(const QDateTime& t) {
    const QTime ora = t.time();
    return formats::WallClock(t.date(), QTime(ora.hour(), ora.minute(), ora.second()));
}

// The value of a launch column of the current row, bound as its column's kind.
QVariant ValoreLegato(const TField* campo, lanci::Genere genere) {
    if (campo->IsNull())
        return QVariant();
    switch (genere) {
    case lanci::Genere::Intero:
        return QVariant(qlonglong(campo->AsLargeInt()));
    case lanci::Genere::Data:
        return QVariant(campo->AsDate());
    case lanci::Genere::Timestamp:
        return QVariant(AlSecondo(campo->AsDateTime()));
    case lanci::Genere::Testo:
        break;
    }
    const QVariant v = campo->Value();
    return v.typeId() == QMetaType::QString ? v : QVariant(campo->AsString());
}

} // namespace

bool MettiInProduzione(QWidget* browser, TDataModuleVerdixLanci* modulo, TDataSet* lanci,
                       QString& idCorrente, const std::function<void()>& aggiorna) {
    // The checks on the current row.
    if (!lanci->Active() || lanci->IsEmpty()) {
        Avviso(browser, QStringLiteral("Nessun lancio selezionato"));
        return false;
    }
    if (lanci::ContaComeTrasferito(Testo(lanci, "DATAORA_TRASFPROD"),
                                   Testo(lanci, "OPERATORE_TRASFPROD"))) {
        Avviso(browser, QStringLiteral("Il lancio selezionato ha già i riferimenti di "
                                       "trasferimento in produzione"));
        return false;
    }
    if (!lanci::PuoTrasferire(Testo(lanci, "STATUS"))) {
        Avviso(browser, QStringLiteral("Il lancio selezionato ha uno status che non permette il "
                                       "trasferimento"));
        return false;
    }

    // The probe: nobody else may be changing the row; its lock is released at once.
    idCorrente = Testo(lanci, "ID");
    if (!modulo->CheckVerdixLanci(idCorrente, true)) {
        Avviso(browser, QStringLiteral("Attenzione: il lancio selezionato è in uso da parte di un "
                                       "altro utente o è già stato eliminato"));
        return false;
    }
    modulo->CheckVerdixLanci(idCorrente, false);

    // Where the production database is.
    TTabXForm* contesto = modulo->Contesto();
    const QString percorso = contesto->ValoreTabX(trasferimento::kParametroDB, false);
    if (percorso.isEmpty()) {
        Avviso(browser, QStringLiteral("Manca la configurazione del DB produz. lanci"));
        return false;
    }
    if (!NomeSuServer(percorso) && !QFileInfo(paths::ToNative(percorso)).isFile()) {
        Avviso(browser, QStringLiteral("Il DB produz. lanci") + QLatin1Char('\r') +
                            QLatin1Char('"') + percorso + QLatin1Char('"') + QLatin1Char('\r') +
                            QStringLiteral("non è stato trovato"));
        return false;
    }

    // The key goes into the statements as a number; the probe has already refused any other.
    const QString id = lanci::ChiaveLancio(idCorrente);

    // The production connection, for this call only. Declared before the transaction and the
    // statements, it goes last: whatever the outcome, a transaction still active is rolled back
    // and the connection closed as they go out of scope.
    TIBDatabase produzione;
    const QString cartella = paths::WithTrailingSeparator(paths::ExtractFileDir(percorso));
    if (!ApriOCreaDatabase(produzione, cartella, paths::ExtractFileName(percorso), browser))
        return false;

    // One transaction over the production database and the archive, apart from the
    // browser's: it ends with a two-phase commit, so both rows are kept or neither.
    TIBTransaction trasferimento;
    trasferimento.Params = {QStringLiteral("isc_tpb_concurrency"),
                            QStringLiteral("isc_tpb_nowait")};
    trasferimento.SetDefaultDatabase(&produzione);
    trasferimento.AddDatabase(contesto->IBDatabase1);
    trasferimento.StartTransaction();
    {
        TIBSQL conta;
        conta.Database = &produzione;
        conta.Transaction = &trasferimento;
        conta.ParamCheck = false;
        conta.SQL = lanci::SqlContaInProduzione(id);
        conta.ExecQuery();
        if (conta.FieldByName(QStringLiteral("TOT")).toLongLong() >= 1) {
            Avviso(browser,
                   QStringLiteral("Il record corrente è già presente nel DB produz. lanci"));
            return false;
        }
    }

    // One transfer time for both databases.
    const QDateTime quando = AlSecondo(QDateTime::currentDateTime());
    const int32_t operatore = contesto->NumUser;

    // The archive row is marked.
    try {
        TIBSQL marca;
        marca.Database = contesto->IBDatabase1;
        marca.Transaction = &trasferimento;
        marca.ParamCheck = false;
        marca.SQL = lanci::SqlMarcaTrasferito(id, quando, operatore);
        marca.ExecQuery();
    } catch (const EIBError& e) {
        trasferimento.Rollback();
        Errore(browser, QStringLiteral("Fallito aggiornamento lancio corrente") +
                            QLatin1Char('\r') + e.Message());
        return false;
    }

    // The whole row into production, every value bound as its column's kind; then both
    // databases commit together. A refused insert or a refused commit leaves neither row.
    try {
        TIBSQL inserisci;
        inserisci.Database = &produzione;
        inserisci.Transaction = &trasferimento;
        inserisci.SQL = lanci::SqlInserimentoProduzione();
        TIBParams& p = inserisci.Params();
        for (const lanci::Colonna& c : lanci::Colonne()) {
            const QString nome = QLatin1String(c.Nome);
            p.Set(nome, ValoreLegato(lanci->FieldByName(nome), c.Tipo));
        }
        p.Set(QStringLiteral("STATUS"), lanci::StatoPronto);
        p.Set(QStringLiteral("DATAORA_TRASFPROD"), quando);
        p.Set(QStringLiteral("OPERATORE_TRASFPROD"), operatore);
        inserisci.ExecQuery();
    } catch (const EIBError& e) {
        trasferimento.Rollback();
        Errore(browser, QStringLiteral("Trasferimento in produzione fallito:") + QLatin1Char('\r') +
                            e.Message());
        return false;
    }
    try {
        trasferimento.Commit(); // prepares both, then commits both; rolls back both on failure
    } catch (const EIBError& e) {
        Errore(browser, QStringLiteral("Trasferimento in produzione fallito:") + QLatin1Char('\r') +
                            e.Message());
        return false;
    }

    // The list shows the launch as transferred.
    if (aggiorna)
        aggiorna();
    ShowMessage(MsgType::Information, QStringLiteral("Trasferimento effettuato"), MsgButtons::Ok,
                browser);
    return true;
}
