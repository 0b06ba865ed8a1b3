/*
 * Presents one SQLite file as a dataset. Opening reads the schema from the file and prepares one
 * SELECT, which FetchRows steps in chunks until the rows run out and the statement is dropped.
 * Posts, deletes and bulk appends share one path: fetch what is still unread, begin a transaction
 * if none is running, run a cached prepared statement, then count the write, which commits at the
 * limit. The connection, the transaction flag and the write counter are shared by these steps, and
 * the statements have to go before the connection does.
 */
#include "LocalTable.h"

#include "Paths.h"
#include "SqliteFile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using localtables::Connection;
using localtables::Quoted;
using localtables::Statement;
using Reason = ELocalTableError::Reason;

ELocalTableError::ELocalTableError(Reason reason, const QString& message)
    : std::runtime_error(message.toStdString()), reason_(reason) {}

namespace {

// Position counts: the same fields in another order are a mismatch. Names are compared without
// regard to case. Required is left out, so a field that differs only in NOT NULL still passes.
bool SameFields(const std::vector<TFieldDef>& a, const std::vector<TFieldDef>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Name.compare(b[i].Name, Qt::CaseInsensitive) != 0 ||
            a[i].DataType != b[i].DataType || a[i].Size != b[i].Size || a[i].Scale != b[i].Scale)
            return false;
    return true;
}

QString ColumnList(const std::vector<TFieldDef>& defs) {
    QStringList names;
    for (const TFieldDef& d : defs)
        names << Quoted(d.Name);
    return names.join(QLatin1String(", "));
}

} // namespace

TLocalTable::TLocalTable(QObject* parent) : TDataSet(parent) {}

// Close has to run here, while the object is still a TLocalTable; in the base destructor the call
// to InternalClose would no longer reach this class. The two handlers are cleared first so that
// destruction does not call back into their owners, and an exception may not leave a destructor.
TLocalTable::~TLocalTable() {
    BeforeClose = nullptr;
    AfterClose = nullptr;
    try {
        Close();
    } catch (...) {
        // The connection is gone all the same (InternalClose releases it before reporting).
    }
}

// Worked out afresh on each call, so a closed table that is given another TableName refers to the
// new file at once; VerificaTabella relies on this.
QString TLocalTable::FileName() const {
    return paths::Join(DatabaseName, TableName);
}

void TLocalTable::InternalOpen(std::vector<TFieldDef>& defs) {
    localtables::Schema schema;
    auto db = localtables::OpenTableFile(FileName(), Exclusive, schema);
    // Definitions set beforehand act as a check on the file; with none set, whatever the file
    // declares is accepted. On a mismatch the local connection goes out of scope, which releases
    // the lock just taken.
    if (defs_.Count() > 0 && !SameFields(defs_.Items(), schema.fields))
        throw ELocalTableError(
            Reason::NotATable,
            QStringLiteral("Not a table: %1 (its fields differ from the table's definitions)")
                .arg(FileName()));
    QStringList order;
    for (const QString& k : schema.primary)
        order << Quoted(k);
    // The columns are listed by name in schema order, so result column c is field c, as FetchRows
    // assumes. Preparing comes before any member is changed: if it throws, the definitions and the
    // key stay as they were. A key of ANNO and CODICE ends the text with ORDER BY "ANNO",
    // "CODICE".
    auto read = std::make_unique<Statement>(
        *db, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                 .arg(ColumnList(schema.fields), Quoted(localtables::kTableName),
                      order.isEmpty() ? QStringLiteral("rowid") : order.join(QLatin1String(", "))));
    defs_.Clear();
    for (const TFieldDef& d : schema.fields)
        defs_.Add(d);
    PrimaryIndexFields = schema.primary.join(QLatin1Char(';'));
    primary_ = schema.primary;
    // Needs primary_, so it must follow the assignment above.
    FindRowsBy(schema.fields);
    // Moving the pointer leaves the Connection at the same address, so the reference held by the
    // statement prepared on it stays valid.
    db_ = std::move(db);
    read_ = std::move(read);
    inBatch_ = false;
    pendingPosts_ = 0;
    defs = schema.fields;
}

// A failed commit is kept aside and rethrown only at the end, so the members are reset and the
// file is released whatever happens. The statements are destroyed before db_, because SQLite puts
// off the real close, and with it the release of the locks, while a statement is still alive.
void TLocalTable::InternalClose() {
    std::exception_ptr failure;
    read_.reset();
    if (db_) {
        try {
            Commit();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    insert_.reset();
    update_.reset();
    delete_.reset();
    // Closing the connection rolls back a batch whose commit failed and gives up the lock.
    db_.reset();
    inBatch_ = false;
    pendingPosts_ = 0;
    primary_.clear();
    keyFieldNos_.clear();
    if (failure)
        std::rethrow_exception(failure);
}

// Returns false once the end has been reached and true when maxRows rows were added, which does
// not promise that more follow: a table of exactly maxRows rows gives true, then false with no row
// added.
bool TLocalTable::FetchRows(RowStore& store, int maxRows) {
    if (!read_)
        return false;
    const auto& defs = TDataSet::FieldDefs();
    for (int n = 0; n < maxRows; ++n) {
        if (!read_->Step()) {
            // Dropping the statement at the end also ends its read transaction, which frees the
            // file for others when the table is not exclusive. From then on a null read_ means
            // that there is nothing left to fetch.
            read_.reset();
            return false;
        }
        RowStore::Writer w = store.BeginRow();
        for (size_t c = 0; c < defs.size(); ++c)
            read_->Put(w, int(c), defs[c]);
        store.EndRow(w);
    }
    return true;
}

void TLocalTable::ReadToEnd() {
    if (read_)
        FetchAll();
}

// SQLite does not nest BEGIN, so the flag lets every writer call this without knowing whether a
// batch is already running.
void TLocalTable::BeginBatch() {
    if (inBatch_)
        return;
    db_->Exec(QStringLiteral("BEGIN"));
    inBatch_ = true;
}

void TLocalTable::Commit() {
    if (!inBatch_)
        return;
    try {
        db_->Exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // A failed COMMIT may leave the transaction open, as when the file is busy, or may have
        // rolled it back. SQLite is in autocommit mode exactly when no transaction is open, so the
        // flag is taken from there; while it stays true, Commit can be tried again.
        inBatch_ = !sqlite3_get_autocommit(db_->Handle());
        throw;
    }
    inBatch_ = false;
    pendingPosts_ = 0;
}

// Called after a write has succeeded, so a failed one is not counted. Updates, deletes and appends
// count like inserts: the 10000th write since the last commit triggers the next one.
void TLocalTable::CountPost() {
    if (++pendingPosts_ >= kPostsPerCommit)
        Commit();
}

// Builds the WHERE text and the list of field numbers together, so the n-th "?" belongs to the
// n-th entry of keyFieldNos_. With fields CODICE, NOME, ANNO and a key of CODICE and ANNO the list
// is 0, 2 and the terms are "CODICE" IS ? AND "ANNO" IS ?.
void TLocalTable::FindRowsBy(const std::vector<TFieldDef>& defs) {
    keyFieldNos_.clear();
    for (int i = 0; i < int(defs.size()); ++i)
        if (primary_.isEmpty() || primary_.contains(defs[size_t(i)].Name, Qt::CaseInsensitive))
            keyFieldNos_.push_back(i);
    QStringList terms;
    // IS matches null with null, where "=" would match nothing; a record without a key is looked
    // up by all its fields, empty ones included.
    for (int f : keyFieldNos_)
        terms << Quoted(defs[size_t(f)].Name) + QLatin1String(" IS ?");
    // One stored row of the record; of two rows alike in every field either one will do.
    rowCondition_ = QStringLiteral("rowid = (SELECT rowid FROM %1 WHERE %2 LIMIT 1)")
                        .arg(Quoted(localtables::kTableName), terms.join(QLatin1String(" AND ")));
}

void TLocalTable::PrepareRecordForPost(std::vector<QVariant>& values, bool) {
    // A text longer than its field is cut to the field's size, as the system's local tables
    // always stored it (a chart description of 20 characters keeps its first 20); no error.
    const auto& defs = TDataSet::FieldDefs();
    // Sizes are counted in QString's UTF-16 units. Memos, values of another type and strings
    // without a positive size pass unchanged.
    for (size_t i = 0; i < defs.size() && i < values.size(); ++i)
        if (defs[i].DataType == TFieldType::ftString && defs[i].Size > 0 &&
            values[i].metaType().id() == QMetaType::QString &&
            values[i].toString().size() > defs[i].Size)
            values[i] = values[i].toString().left(defs[i].Size);
}

void TLocalTable::InternalPost(const std::vector<QVariant>& values, bool inserting,
                               const std::vector<QVariant>& oldValues) {
    // Done before the write, so that the SELECT cannot come across rows changed halfway through
    // its reading.
    ReadToEnd();
    const auto& defs = TDataSet::FieldDefs();
    BeginBatch();
    if (inserting) {
        Insert(values);
    } else {
        // Prepared at the first update and kept until the table is closed; the SQL depends only on
        // the schema, which does not change while the table is open.
        if (!update_) {
            QStringList sets;
            for (const TFieldDef& d : defs)
                sets << Quoted(d.Name) + QLatin1String(" = ?");
            update_ = std::make_unique<Statement>(*db_, QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                                            .arg(Quoted(localtables::kTableName),
                                                                 sets.join(QLatin1String(", ")),
                                                                 rowCondition_));
        }
        // One counter runs through both parameter groups. With five fields and key fields 0 and 2,
        // parameters 1 to 5 take the new values and 6 and 7 the old ones. The row is looked up by
        // its old values, so a post may change the key itself.
        int n = 1;
        for (size_t i = 0; i < defs.size(); ++i)
            update_->Bind(n++, defs[i], values[i]);
        for (int f : keyFieldNos_)
            update_->Bind(n++, defs[size_t(f)], oldValues[size_t(f)]);
        update_->Step();
        update_->Reset();
        // An UPDATE that matches nothing is no error to SQLite; the count of changed rows is what
        // shows that the stored record was not there.
        if (sqlite3_changes(db_->Handle()) == 0)
            throw ELocalTableError(Reason::Failed,
                                   QStringLiteral("Record not found: %1").arg(FileName()));
    }
    CountPost();
}

// Shared by InternalPost and AppendToFile, which open the batch beforehand and count the write
// afterwards. A key violation leaves through Step before CountPost is reached; SQLite undoes that
// statement alone, so earlier rows of the batch remain.
void TLocalTable::Insert(const std::vector<QVariant>& values) {
    const auto& defs = TDataSet::FieldDefs();
    if (!insert_) {
        QStringList marks;
        for (size_t i = 0; i < defs.size(); ++i)
            marks << QStringLiteral("?");
        insert_ = std::make_unique<Statement>(
            *db_, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(Quoted(localtables::kTableName), ColumnList(defs),
                           marks.join(QLatin1String(", "))));
    }
    for (size_t i = 0; i < defs.size(); ++i)
        insert_->Bind(int(i) + 1, defs[i], values[i]);
    insert_->Step();
    insert_->Reset();
}

void TLocalTable::AppendToFile(const std::vector<QVariant>& values) {
    if (!Active())
        throw std::runtime_error("Cannot perform this operation on a closed dataset");
    if (State() != TDataSetState::dsBrowse)
        throw std::runtime_error("Dataset in edit or insert mode");
    const auto& defs = TDataSet::FieldDefs();
    if (values.size() != defs.size())
        throw std::invalid_argument(QStringLiteral("%1 values for the %2 fields of %3")
                                        .arg(values.size())
                                        .arg(defs.size())
                                        .arg(FileName())
                                        .toStdString());
    ReadToEnd();
    BeginBatch();
    // Looks for a text to cut before copying anything: in a bulk load most records can then be
    // bound straight from the caller's vector. The type is tested before the cast, which is valid
    // only for a QString held in the variant.
    bool tooLong = false;
    for (size_t i = 0; i < defs.size() && !tooLong; ++i)
        tooLong = defs[i].DataType == TFieldType::ftString && defs[i].Size > 0 &&
                  values[i].typeId() == QMetaType::QString &&
                  static_cast<const QString*>(values[i].constData())->size() > defs[i].Size;
    if (tooLong) {
        std::vector<QVariant> cut = values;
        PrepareRecordForPost(cut, true);
        Insert(cut);
    } else {
        Insert(values);
    }
    CountPost();
}

// Takes the same path as an update, with the record's own values identifying the row. Without a
// key, one of several identical rows is removed, not all of them.
void TLocalTable::InternalDelete(const std::vector<QVariant>& values) {
    ReadToEnd();
    const auto& defs = TDataSet::FieldDefs();
    BeginBatch();
    if (!delete_)
        delete_ = std::make_unique<Statement>(
            *db_, QStringLiteral("DELETE FROM %1 WHERE %2")
                      .arg(Quoted(localtables::kTableName), rowCondition_));
    int n = 1;
    for (int f : keyFieldNos_)
        delete_->Bind(n++, defs[size_t(f)], values[size_t(f)]);
    delete_->Step();
    delete_->Reset();
    if (sqlite3_changes(db_->Handle()) == 0)
        throw ELocalTableError(Reason::Failed,
                               QStringLiteral("Record not found: %1").arg(FileName()));
    CountPost();
}

void TLocalTable::FlushBuffers() {
    if (Active())
        Commit();
}

void TLocalTable::EmptyTable() {
    const QString sql = QStringLiteral("DELETE FROM %1").arg(Quoted(localtables::kTableName));
    if (Active()) {
        // Drops an edit in progress, and then the unfinished SELECT, since both concern rows about
        // to disappear.
        Cancel();
        read_.reset();
        // Joins a batch already running, so posts still waiting and the deletion are committed
        // together. The rows in memory are cleared only after the commit, so they are still there
        // if it throws.
        BeginBatch();
        db_->Exec(sql);
        Commit();
        Store().Clear();
        ResetRows();
        return;
    }
    localtables::Schema schema;
    // OpenTableFile has ended its own transaction, so the DELETE commits by itself; the connection
    // closes when the function returns.
    auto db = localtables::OpenTableFile(FileName(), true, schema);
    db->Exec(sql);
}

void TLocalTable::CreateTable() {
    if (Active())
        throw std::runtime_error("Cannot perform this operation on an open dataset");
    if (defs_.Count() == 0)
        throw std::runtime_error("No fields defined");
    // All definitions and key names are checked while the SQL is put together, before the old file
    // is touched: an invalid field type or an unknown key field throws and leaves that file in
    // place. A required field becomes, for example, "CODICE" VARCHAR(10) NOT NULL.
    QStringList columns;
    for (const TFieldDef& d : defs_)
        columns << Quoted(d.Name) + QLatin1Char(' ') + localtables::DeclaredType(d) +
                       (d.Required ? QLatin1String(" NOT NULL") : QLatin1String(""));
    QStringList keys;
    for (const QString& k : PrimaryIndexFields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const TFieldDef* d = defs_.Find(k.trimmed());
        if (!d)
            throw std::runtime_error(
                QStringLiteral("Field '%1' not found").arg(k.trimmed()).toStdString());
        keys << Quoted(d->Name);
    }
    if (!keys.isEmpty())
        columns << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QLatin1String(", ")));

    const QString file = FileName();
    if (QFileInfo::exists(file)) {
        // A table that another connection holds is not taken away from it.
        try {
            // Opening exclusively is only a test. The returned connection is a temporary that
            // closes at the end of the statement, so this process no longer holds the file when it
            // is removed. Failures other than InUse are ignored, because the file is about to be
            // replaced anyway.
            localtables::Schema schema;
            localtables::OpenTableFile(file, true, schema);
        } catch (const ELocalTableError& e) {
            if (e.Why() == Reason::InUse)
                throw;
        }
        // SQLite looks for a journal by this name next to the database. One left over from the old
        // file could be rolled back into the new one, so it goes first.
        QFile::remove(file + QLatin1String("-journal"));
        if (!QFile::remove(file))
            throw ELocalTableError(Reason::Failed,
                                   QStringLiteral("Cannot replace the table: %1").arg(file));
    }
    Connection db(file, Connection::Mode::Create);
    db.Exec(QStringLiteral("CREATE TABLE %1 (%2)")
                .arg(Quoted(localtables::kTableName), columns.join(QLatin1String(", "))));
}

bool IsLocalDataSet(const TDataSet* dataSet) {
    return dynamic_cast<const TLocalTable*>(dataSet) || dynamic_cast<const TLocalQuery*>(dataSet);
}
