// Dataset helpers of the working context: a dataset edited in a grid works in its database's
// default transaction, a record is locked by a no-op update before it is edited, the save button's
// tag and glyph tell whether changes are pending, saving commits and cancelling rolls back, and new
// records get integer keys from the last key, the maximum key or a generator.

#include "TabX.h"

#include "BitBtn.h"
#include "Formats.h"
#include "IBX.h"
#include "MessageBox.h"

#include <memory>
#include <stdexcept>

namespace {

// The connection of an edited dataset (a query or a table).
const TIBDataSet& DiDatabase(TDataSet* dataset) {
    // qobject_cast gives null both for a dataset of another class and for a null pointer, so both
    // end in the exception below and callers can use the reference without a check.
    const auto* d = qobject_cast<const TIBDataSet*>(dataset);
    if (!d)
        throw std::invalid_argument("The dataset is neither a query nor a table of a database");
    return *d;
}

// Throws instead of returning null, so callers dereference the result directly.
TIBDatabase* DatabaseDi(TDataSet* dataset) {
    TIBDatabase* db = DiDatabase(dataset).WorkingDatabase();
    if (!db)
        throw EIBError(QStringLiteral("Database not assigned"));
    return db;
}

// The transaction the dataset works in: its own, else its database's default one.
TIBTransaction* TransazioneDi(TDataSet* dataset) {
    // The dataset's own transaction wins; the database is asked for its default one only when
    // there is none. ChiudiTransazione commits and AggiornaTabella restarts whichever is found
    // here.
    TIBTransaction* t = DiDatabase(dataset).Transaction();
    if (!t)
        t = DatabaseDi(dataset)->DefaultTransaction();
    if (!t)
        throw EIBError(QStringLiteral("Transaction not assigned"));
    return t;
}

// The default transaction of the dataset's database.
TIBTransaction* TransazionePredefinitaDi(TDataSet* dataset) {
    // Passes over a transaction of the dataset's own: the record lock and the statements made by
    // NuovaQuery run in the default one, so Chiudi and AggiornamentoDaPulsante roll back this one.
    TIBTransaction* t = DatabaseDi(dataset)->DefaultTransaction();
    if (!t)
        throw EIBError(QStringLiteral("Transaction not assigned"));
    return t;
}

// Leaves the transaction freshly started whatever its state was. Uncommitted work is lost here, so
// a caller that wants to keep it commits first. The check is needed because a transaction that is
// already active can't be started again.
void Riavvia(TIBTransaction* t) {
    if (t->InTransaction())
        t->Rollback();
    t->StartTransaction();
}

// A query object for one statement on the dataset's database and its default transaction. Names
// of tables and generators are the program's own, pasted as they are: no parameters are parsed.
std::unique_ptr<TIBQuery> NuovaQuery(TDataSet* dataset, const QStringList& sql) {
    auto q = std::make_unique<TIBQuery>();
    TIBDatabase* db = DatabaseDi(dataset);
    q->SetDatabase(db);
    q->SetTransaction(db->DefaultTransaction());
    q->ParamCheck = false;
    q->SQL = sql;
    return q;
}

// The key is the first column of the dataset's definitions. Its field is looked up by name, so
// that a grid that moved its columns still reads the key.
QString CampoChiave(TDataSet* dataset) {
    if (dataset->FieldDefs().empty())
        throw std::runtime_error("The dataset has no fields");
    return dataset->FieldDefs().front().Name;
}

TField* Chiave(TDataSet* dataset) {
    return dataset->FieldByName(CampoChiave(dataset));
}

// The key value as statement text: a number in decimal with a point, every digit of an exact
// one kept ("12345678901234.5678"); anything else as its text.
QString TestoChiave(const TField* campo) {
    if (!IsNumericType(campo->DataType()) || campo->IsNull())
        return campo->AsString();
    // A value that has an exact decimal form is written from its digits. Where DecimalOf yields
    // nothing, the field's text is turned into statement form instead.
    if (const auto d = formats::DecimalOf(campo->Value()))
        return formats::DecimalText(*d, QLatin1Char('.'));
    return formats::ToSqlNumber(campo->AsString());
}

// Key of a new record: the first value of a single-value SELECT, 0 when it is null.
int64_t PrimoValore(TDataSet* dataset, const QStringList& sql) {
    auto q = NuovaQuery(dataset, sql);
    q->Open();
    // With SELECT MAX on an empty table the single row holds null, which gives 0, so NuovoIntSuMax
    // starts its keys at 1.
    const int64_t v = q->IsEmpty() ? 0 : q->Field(0)->AsLargeInt();
    q->Close();
    return v;
}

// Marks the button as having nothing pending. The glyph is only what the user sees; the tag is the
// state that InSospeso reads, so the two are changed together here and in Rosso. Without a button
// there is nothing to mark.
void Verde(TBitBtn* pulsante, const QString& file) {
    if (!pulsante)
        return;
    pulsante->LoadGlyph(file);
    pulsante->Tag = 0;
}

// Marks changes as pending: from here on Annulla, Chiudi and AggiornamentoDaPulsante ask the user
// before going on.
void Rosso(TBitBtn* pulsante, const QString& file) {
    if (!pulsante)
        return;
    pulsante->LoadGlyph(file);
    pulsante->Tag = 1;
}

// A null button counts as nothing pending, so Annulla and Chiudi called without a button return at
// once, without a question or a rollback.
bool InSospeso(const TBitBtn* pulsante) {
    return pulsante && pulsante->Tag == 1;
}

// Closing the question in any way other than Yes counts as a refusal.
bool Conferma(const QString& testo) {
    return ShowMessage(MsgType::Confirmation, testo, MsgButtons::YesNo) == MsgResult::Yes;
}

void Avviso(const QString& testo) {
    ShowMessage(MsgType::Warning, testo, MsgButtons::Ok);
}

// GEN_ID with step 1 advances the generator and returns the new value: at 41 it gives 42.
// Generators stand outside transactions, so a rollback doesn't give the number back. RDB$DATABASE
// is used because it has exactly one row, hence one step per query.
QStringList SqlGeneratore(const QString& nome) {
    return {QStringLiteral("SELECT GEN_ID(") + nome + QStringLiteral(",1) FROM RDB$DATABASE;")};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Refresh and transactions

void TTabXForm::AggiornaTabella(TDataSet* dataset, TBookmark& bookmark, bool vaiAlBookmark) {
    // The dataset is closed before its transaction is ended, and opened again in a new one so that
    // it reads what others have committed meanwhile. Riavvia rolls back, so this call alone
    // discards unsaved changes; ChiudiTransEAggiorna is the way to refresh and keep them.
    dataset->Close();
    Riavvia(TransazioneDi(dataset));
    // The first index orders the rows before they are read, so the table opens once.
    if (dataset->ClassName() == QLatin1String("TIBTable"))
        static_cast<TIBTable*>(dataset)->SetFirstIndex();
    dataset->Open();
    if (vaiAlBookmark) {
        try {
            dataset->GotoBookmark(bookmark);
        } catch (const std::exception&) {
            // The record may be gone: the dataset stays on its first record.
        }
    }
}

// Commits the dataset's work and reports through `valido` whether `bookmark` was taken. On a
// closed dataset `bookmark` keeps its old content and `valido` becomes false. The button turns
// green last, so a commit that throws leaves it showing pending changes.
void TTabXForm::ChiudiTransazione(TDataSet* dataset, TBookmark& bookmark, bool& valido,
                                  TBitBtn* pulsante) {
    if (dataset->Active()) {
        // Settles an edit or insert still in progress, so that a record being typed is part of the
        // commit. The bookmark has to be taken before the commit too, as ending the transaction
        // can close the dataset.
        dataset->CheckBrowseMode();
        bookmark = dataset->GetBookmark();
        valido = true;
    } else {
        valido = false;
    }
    TIBTransaction* t = TransazioneDi(dataset);
    if (t->InTransaction())
        t->Commit();
    Verde(pulsante, FileVerde);
}

// Saves, then reopens. `valido` set by the first call decides whether the second goes back to the
// bookmark: a dataset that was closed opens on its first record.
void TTabXForm::ChiudiTransEAggiorna(TDataSet* dataset, TBookmark& bookmark, bool& valido,
                                     TBitBtn* pulsante) {
    ChiudiTransazione(dataset, bookmark, valido, pulsante);
    AggiornaTabella(dataset, bookmark, valido);
}

// The rollback itself happens in AggiornaTabella, through Riavvia. If the user refuses, the button
// stays red and the transaction untouched.
void TTabXForm::Annulla(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante,
                        bool vaiAlBookmark) {
    if (!InSospeso(pulsante))
        return;
    if (!Conferma(QStringLiteral("Conferma l'annullamento delle modifiche apportate?")))
        return;
    Verde(pulsante, FileVerde);
    AggiornaTabella(dataset, bookmark, vaiAlBookmark);
}

// Yes changes nothing here: the button stays red and the transaction open for the caller to
// commit. No rolls back and starts again, but only if a transaction was active.
void TTabXForm::Chiudi(TDataSet* dataset, TBitBtn* pulsante) {
    if (!InSospeso(pulsante))
        return;
    if (Conferma(QStringLiteral("Salvare le modifiche apportate?")))
        return; // the caller saves
    TIBTransaction* t = TransazionePredefinitaDi(dataset);
    if (t->InTransaction()) {
        t->Rollback();
        t->StartTransaction();
    }
    // The changes are gone with the rollback: nothing is pending any more.
    Verde(pulsante, FileVerde);
}

void TTabXForm::AggiornamentoDaPulsante(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante,
                                        bool& valido) {
    if (InSospeso(pulsante)) {
        if (Conferma(QStringLiteral(
                "Attenzione: sono state fatte delle modifiche che non sono state ancora salvate. "
                "Prima di aggiornare la griglia si desidera salvare gli aggiornamenti?"))) {
            // The record in progress is settled here; the commit itself comes with
            // ChiudiTransEAggiorna below.
            if (dataset->Active())
                dataset->CheckBrowseMode();
            Verde(pulsante, FileVerde);
        } else {
            // The rollback has to run before the commit inside ChiudiTransEAggiorna, which would
            // otherwise store the changes just refused.
            Riavvia(TransazionePredefinitaDi(dataset));
        }
    }
    ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
}

// Setting the key to itself changes no data but makes the server hold the row until the
// transaction ends. With key field ID and value 42 the statement is UPDATE, the table, SET ID=42
// WHERE ID=42.
void TTabXForm::EventoBeforeEditDataSet(TDataSet* dataset, TBitBtn* pulsante,
                                        const QString& tabella) {
    const QString campo = CampoChiave(dataset);
    const QString valore = TestoChiave(Chiave(dataset));
    try {
        auto q =
            NuovaQuery(dataset, {QStringLiteral("UPDATE ") + tabella,
                                 QStringLiteral("SET ") + campo + QLatin1Char('=') + valore,
                                 QStringLiteral("WHERE ") + campo + QLatin1Char('=') + valore});
        q->ExecSQL();
    } catch (const EIBError&) {
        Avviso(QStringLiteral(
            "Attenzione: altri utenti stanno lavorando su questo record. Provare ad aggiornare "
            "la griglia. Nel caso in cui questo messaggio riapparisse, provare ad editare il "
            "record in un secondo momento."));
        // EAbort stops the edit that is about to begin; the user has already been told why. Rosso
        // below is not reached, so a refused edit doesn't mark changes as pending.
        throw TDataSet::EAbort();
    }
    Rosso(pulsante, FileRosso);
}

bool TTabXForm::Elimina(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante, bool& valido) {
    TBookmark primo;
    QVariant chiave;
    // Bookmark and key are read before the refresh, which closes the dataset and rolls back. The
    // key is what identifies the record afterwards.
    if (dataset->Active() && !dataset->IsEmpty()) {
        primo = dataset->GetBookmark();
        chiave = Chiave(dataset)->Value();
    }
    AggiornaTabella(dataset, primo, true);
    if (dataset->IsEmpty()) {
        ShowMessage(MsgType::Information, QStringLiteral("La tabella è vuota"), MsgButtons::Ok);
        return false;
    }
    if (!Conferma(QStringLiteral("Conferma la cacellazione del record?")))
        return false;
    // Looks the record up again by key in the refreshed rows, since another session may have
    // deleted it.
    if (!dataset->Locate(CampoChiave(dataset), chiave)) {
        Avviso(QStringLiteral("Questo record è già stato cancellato da un altro utente in "
                              "un'altra sessione di lavoro"));
        return false;
    }
    bool eliminato = false;
    try {
        dataset->Delete();
        ChiudiTransazione(dataset, bookmark, valido, pulsante);
        // Set between the commit and the refresh, so the result tells whether the deletion was
        // committed, even if reopening the dataset then throws.
        eliminato = true;
        AggiornaTabella(dataset, primo, true);
    } catch (const std::exception&) {
        Avviso(QStringLiteral("Impossibile cancellare questo record, altri utenti stanno "
                              "lavorando su questo record."));
    }
    return eliminato;
}

void TTabXForm::Azzera(TDataSet* dataset, TBookmark& bookmark, const QString& tabella,
                       TBitBtn* pulsante, bool& valido) {
    if (!Conferma(QStringLiteral("Confermare l'azzeramento della tabella?")))
        return;
    try {
        // Starts from a clean transaction: changes not yet saved are rolled back before the table
        // is emptied.
        AggiornaTabella(dataset, bookmark, valido);
        // The class name is compared exactly. Anything but a TIBTable is emptied by a DELETE on
        // `tabella`; a TIBTable empties itself and ignores that name.
        if (dataset->ClassName() != QLatin1String("TIBTable")) {
            NuovaQuery(dataset, {QStringLiteral("DELETE FROM ") + tabella})->ExecSQL();
        } else {
            auto* tabellaDb = static_cast<TIBTable*>(dataset);
            tabellaDb->Close();
            tabellaDb->EmptyTable();
        }
        ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
    } catch (const std::exception&) {
        ShowMessage(MsgType::Plain, QStringLiteral("Impossibile azzerare la tabella!"),
                    MsgButtons::Ok);
    }
}

// ---------------------------------------------------------------------------------------------
// New keys

void TTabXForm::NuovoIntSuLast(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante,
                               bool& valido) {
    // Takes the key from the last row in the dataset's own order, so the dataset must be sorted by
    // ascending key. Rows ending in 5, 9 give 10; an empty dataset gives 1.
    ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
    dataset->Last();
    const int64_t ultimo = dataset->IsEmpty() ? 0 : Chiave(dataset)->AsLargeInt();
    dataset->Append();
    Chiave(dataset)->SetAsLargeInt(ultimo + 1);
    // No explicit Post: CheckBrowseMode inside this call settles the appended record before the
    // commit, and the bookmark taken there leads back to it.
    ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
}

void TTabXForm::NuovoIntSuMax(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante,
                              bool& valido, const QString& tabella) {
    // Saving and refreshing first makes MAX run in a new transaction. The maximum comes from the
    // whole table, so unlike NuovoIntSuLast the order or filter of the dataset doesn't matter.
    ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
    const int64_t massimo =
        PrimoValore(dataset, {QStringLiteral("SELECT MAX(") + CampoChiave(dataset) +
                              QStringLiteral(") FROM ") + tabella});
    dataset->Append();
    Chiave(dataset)->SetAsLargeInt(massimo + 1);
    ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
}

void TTabXForm::NuovoIntSuGeneratore(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante,
                                     bool& valido, const QString& generatore) {
    ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
    const int64_t valore = PrimoValore(dataset, SqlGeneratore(generatore));
    dataset->Append();
    // No +1 here: GEN_ID has already advanced the number.
    Chiave(dataset)->SetAsLargeInt(valore);
    dataset->Post();
    // The record is posted but not committed, so it stays pending until the user saves or cancels,
    // unlike in the other new-key methods.
    Rosso(pulsante, FileRosso);
}

void TTabXForm::NuovoIntSuGenSQL(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante,
                                 bool& valido, const QString& generatore,
                                 const QString& destinazione) {
    ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
    const int64_t valore = PrimoValore(dataset, SqlGeneratore(generatore));
    // `destinazione` follows the bare word INSERT and must bring INTO with it: "INTO T" with key
    // field ID and value 42 gives INSERT INTO T(ID) VALUES (42). Only the key is written, so the
    // other columns must accept null or have defaults.
    NuovaQuery(dataset, {QStringLiteral("INSERT ") + destinazione + QLatin1Char('(') +
                             CampoChiave(dataset) + QLatin1Char(')'),
                         QStringLiteral("VALUES (") + QString::number(valore) + QLatin1Char(')')})
        ->ExecSQL();
    valido = false;
    ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
    dataset->First();
}

// ---------------------------------------------------------------------------------------------
// Generators

QString TTabXForm::ValoreGeneratore(const QString& nome) {
    // Works on IBDatabase1 rather than on a dataset's database. Each call takes a new number from
    // the generator, as the statement advances it.
    TIBSQL q;
    q.Database = IBDatabase1;
    q.Transaction = IBDatabase1->DefaultTransaction();
    q.ParamCheck = false;
    q.SQL = SqlGeneratore(nome);
    q.ExecQuery();
    const QString valore = QString::number(q.Value(0).toLongLong());
    q.Close();
    return valore;
}

// The name is compared as the server stores it, and names created without quotes are stored in
// capitals: a generator created as gen_x is found only as GEN_X.
bool TTabXForm::CheckGeneratore(TDataSet* dataset, const QString& nome) {
    auto q = NuovaQuery(
        dataset,
        {QStringLiteral("SELECT RDB$GENERATOR_NAME"), QStringLiteral("FROM RDB$GENERATORS"),
         QStringLiteral("WHERE RDB$GENERATOR_NAME='") + nome + QStringLiteral("';")});
    q->Open();
    const bool trovato = !q->IsEmpty();
    q->Close();
    return trovato;
}

// The new generator is there for good only after the commit in ChiudiTransEAggiorna, which also
// saves the pending changes of the dataset. False covers a failure of the commit or refresh as
// well as of the statement.
bool TTabXForm::CreaGeneratore(TDataSet* dataset, TBookmark& bookmark, const QString& nome,
                               TBitBtn* pulsante, bool& valido) {
    try {
        NuovaQuery(dataset, {QStringLiteral("CREATE GENERATOR ") + nome})->ExecSQL();
        ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// `valore` is the last number taken, not the next: after 100, GEN_ID with step 1 gives 101.
bool TTabXForm::SetGeneratore(TDataSet* dataset, TBookmark& bookmark, const QString& valore,
                              const QString& nome, TBitBtn* pulsante, bool& valido) {
    bool riuscito = true;
    try {
        NuovaQuery(dataset, {QStringLiteral("SET GENERATOR ") + nome + QStringLiteral(" TO ") +
                             valore + QLatin1Char(';')})
            ->ExecSQL();
    } catch (const std::exception&) {
        riuscito = false;
    }
    // Runs whether or not the statement succeeded, so pending changes are committed either way. It
    // stands outside the try: its errors reach the caller.
    ChiudiTransEAggiorna(dataset, bookmark, valido, pulsante);
    return riuscito;
}
