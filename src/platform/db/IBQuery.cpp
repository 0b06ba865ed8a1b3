// The query dataset and its update object.

#include "FbApi.h"
#include "RowStore.h"
#include "SqlText.h"

#include <utility>

namespace {

// Copies the values of the named parameters that both lists have.
void CopyParams(const TIBParams& from, TIBParams& to) {
    // Goes by the names of the target: those missing from the source keep what they had, and extra
    // names in the source are ignored.
    for (const QString& name : to.Names())
        if (from.Has(name))
            to.Set(name, from.Get(name));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TIBDataSet

TIBDatabase* TIBDataSet::WorkingDatabase() const {
    return fbapi::DatabaseOf(database_, transaction_);
}

TIBDataSet::TIBDataSet(QObject* parent) : TDataSet(parent) {}

TIBDataSet::~TIBDataSet() {
    if (transaction_)
        transaction_->UnregisterDataSet(this);
}

// Meant for the destructor of the derived class, as in ~TIBQuery: once the base destructor runs,
// virtual calls no longer reach the derived class's overrides.
void TIBDataSet::CloseForDestruction() noexcept {
    try {
        Close();
    } catch (...) {
    }
    if (Active() || (cursor_ && cursor_->Open())) {
        // Closing was refused by an event handler: end the cursor all the same.
        try {
            InternalClose();
        } catch (...) {
        }
    }
}

// Closes in up to three steps: normally, then without the BeforeClose handler, then by ending the
// cursor directly. The dataset lives on afterwards, so its handler is put back.
void TIBDataSet::ForceClose() noexcept {
    try {
        Close();
    } catch (...) {
    }
    if (Active()) {
        // The handler refused: the dataset closes without it.
        TDataSetNotifyEvent handler;
        std::swap(handler, BeforeClose);
        try {
            Close();
        } catch (...) {
        }
        // Restored only when the place is still empty, so a handler assigned during the close is
        // not overwritten.
        if (!BeforeClose)
            BeforeClose = std::move(handler);
    }
    if (cursor_ && cursor_->Open()) {
        try {
            InternalClose();
        } catch (...) {
        }
    }
}

// Closes before switching, because the open cursor belongs to the old connection. If closing
// throws, the old database stays assigned.
void TIBDataSet::SetDatabase(TIBDatabase* db) {
    if (db == database_)
        return;
    Close();
    database_ = db;
    DatabaseChanged();
}

void TIBDataSet::SetTransaction(TIBTransaction* t) {
    if (t == transaction_)
        return;
    Close();
    if (transaction_)
        transaction_->UnregisterDataSet(this);
    transaction_ = t;
    // Registered for as long as it names the transaction, so that the transaction's end
    // reaches it.
    if (transaction_)
        transaction_->RegisterDataSet(this);
}

void TIBDataSet::OpenCursor(std::vector<TFieldDef>& defs) {
    {
        const fbapi::WallClockScope wallClock; // the first row goes to the row store
        cursor_->ExecQuery();
    }
    defs = cursor_->FieldDefs();
    // Needed for a dataset that names no transaction and runs in the database's default one: its
    // end must reach this dataset too. For a named transaction this changes nothing.
    cursor_->Transaction->RegisterDataSet(this);
}

void TIBDataSet::InternalClose() {
    if (!cursor_)
        return;
    cursor_->Close();
    // A transaction the dataset names keeps its registration while the dataset is closed; only one
    // borrowed for this cursor is left here.
    if (cursor_->Transaction && cursor_->Transaction != transaction_)
        cursor_->Transaction->UnregisterDataSet(this);
}

bool TIBDataSet::FetchRows(RowStore& store, int maxRows) {
    if (!cursor_ || !cursor_->Open())
        return false;
    // ChunkSize caps one fetch: with maxRows 500 and ChunkSize 100, at most 100 rows are asked
    // for. Zero or less sets no cap.
    return cursor_->FetchInto(store, ChunkSize > 0 ? std::min(maxRows, ChunkSize) : maxRows);
}

// ---------------------------------------------------------------------------------------------
// TIBQuery

TIBQuery::TIBQuery(QObject* parent) : TIBDataSet(parent) {}

TIBQuery::~TIBQuery() {
    CloseForDestruction();
}

// Parses the SQL text without the server, so values can be set before anything is prepared. The
// list is defined again only when the text has changed.
TIBParams& TIBQuery::Params() {
    const QString text =
        (ParamCheck ? QStringLiteral("1") : QStringLiteral("0")) + SQL.join(QLatin1Char('\n'));
    // The leading 1 or 0 makes switching ParamCheck count as a change even when the SQL stays the
    // same.
    if (text != parsedText_) {
        params_.Define(ParamCheck ? sqltext::ParseParameters(SQL.join(QLatin1Char('\n'))).names
                                  : QStringList());
        parsedText_ = text;
    }
    return params_;
}

namespace {

// Readies the statement object of a dataset for its text, database and transaction.
void SetUpCursor(std::unique_ptr<TIBSQL>& cursor, TIBDatabase* database,
                 TIBTransaction* transaction, const QStringList& sql, bool paramCheck) {
    // An existing statement object is reused; a caller passing an empty pointer gets one of its
    // own.
    if (!cursor)
        cursor = std::make_unique<TIBSQL>();
    fbapi::UseConnection(*cursor, database, transaction);
    cursor->SQL = sql;
    cursor->ParamCheck = paramCheck;
}

} // namespace

void TIBQuery::Prepare() {
    SetUpCursor(cursor_, database_, transaction_, SQL, ParamCheck);
    cursor_->Prepare();
}

void TIBQuery::InternalOpen(std::vector<TFieldDef>& defs) {
    SetUpCursor(cursor_, database_, transaction_, SQL, ParamCheck);
    // The text has to be set first, since the cursor's parameter names come from it.
    CopyParams(Params(), cursor_->Params());
    OpenCursor(defs);
}

// Uses a separate statement, so a cursor this query has open is not disturbed.
void TIBQuery::ExecSQL() {
    std::unique_ptr<TIBSQL> q;
    SetUpCursor(q, database_, transaction_, SQL, ParamCheck);
    CopyParams(Params(), q->Params());
    q->ExecQuery();
}

void TIBQuery::InternalPost(const std::vector<QVariant>& values, bool inserting,
                            const std::vector<QVariant>& oldValues) {
    if (!UpdateObject)
        throw EIBError(QStringLiteral("Cannot modify a read-only dataset"));
    UpdateObject->Apply(inserting ? TIBUpdateSQL::Kind::Insert : TIBUpdateSQL::Kind::Modify, *this,
                        values, oldValues);
}

void TIBQuery::InternalDelete(const std::vector<QVariant>& values) {
    if (!UpdateObject)
        throw EIBError(QStringLiteral("Cannot modify a read-only dataset"));
    // The same row serves as new and old values, so ID and OLD_ID in the delete statement both get
    // the values of the row being deleted.
    UpdateObject->Apply(TIBUpdateSQL::Kind::Delete, *this, values, values);
}

// ---------------------------------------------------------------------------------------------
// TIBUpdateSQL

void TIBUpdateSQL::Apply(Kind kind, TIBQuery& query, const std::vector<QVariant>& values,
                         const std::vector<QVariant>& oldValues) {
    const QStringList& sql = kind == Kind::Modify   ? ModifySQL
                             : kind == Kind::Insert ? InsertSQL
                                                    : DeleteSQL;
    // A statement made only of blank lines counts as missing.
    if (sql.join(QString()).trimmed().isEmpty()) {
        const char* what = kind == Kind::Modify   ? "modify"
                           : kind == Kind::Insert ? "insert"
                                                  : "delete";
        throw EIBError(
            QStringLiteral("The update object has no %1 statement").arg(QLatin1String(what)));
    }
    std::unique_ptr<TIBSQL> q;
    // Parameter checking is on whatever the query's own setting, because the values below are
    // matched by parameter name.
    SetUpCursor(q, query.Database(), query.Transaction(), sql, true);

    const std::vector<TFieldDef>& defs = query.FieldDefs();
    auto fieldIndex = [&](const QString& name) {
        for (size_t i = 0; i < defs.size(); ++i)
            if (defs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    };
    auto valueAt = [](const std::vector<QVariant>& row, int i) {
        // A row shorter than the field list yields a null value instead of reading past its end.
        return size_t(i) < row.size() ? row[size_t(i)] : QVariant();
    };
    TIBParams& params = q->Params();
    for (const QString& name : params.Names()) {
        // The full name is tried first, so a field really called OLD_PRICE gets its new value.
        // Otherwise OLD_ID loses its first 4 characters and takes the old value of ID.
        int i = fieldIndex(name);
        if (i >= 0) {
            params.Set(name, valueAt(values, i));
            continue;
        }
        if (name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive) &&
            (i = fieldIndex(name.mid(4))) >= 0) {
            params.Set(name, valueAt(oldValues, i));
            continue;
        }
        // Raised before the statement runs, so a misspelt parameter changes nothing in the
        // database.
        throw EIBError(
            QStringLiteral("Parameter \"%1\" matches no field of the dataset").arg(name));
    }
    q->ExecQuery();
}
