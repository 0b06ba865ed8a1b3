/*
 * Wraps SQLite for the local tables: connections, prepared statements, and the translation between
 * field definitions and declared column types. OpenTableFile ties these together by locking the
 * file, reading its schema and handing back a connection ready for use. Bind and Put are the two
 * directions of one storage format, just as DeclaredType and FieldDefOf are for column types, so a
 * change to one side needs the same change on the other. SQLite result codes become an
 * ELocalTableError through ReasonOf and Throw.
 */
#include "SqliteFile.h"

#include "Decimal.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>

namespace localtables {

namespace {

using Reason = ELocalTableError::Reason;

// The low byte is the primary result code; extended codes add detail above it, so 517, a kind of
// busy, becomes 5 (SQLITE_BUSY). db may be null when the connection could not be opened.
Reason ReasonOf(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Reason::InUse;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return Reason::NotATable;
    case SQLITE_CONSTRAINT: {
        // By default SQLite's calls return only the primary code, so the exact constraint is asked
        // of the connection. A repeated key counts as KeyViolation, while a null in a NOT NULL
        // column ends up as Failed.
        const int ext = db ? sqlite3_extended_errcode(db) : rc;
        return ext == SQLITE_CONSTRAINT_PRIMARYKEY || ext == SQLITE_CONSTRAINT_UNIQUE
                   ? Reason::KeyViolation
                   : Reason::Failed;
    }
    default:
        return Reason::Failed;
    }
}

// Only NotATable and Failed use detail, and only Failed uses what; callers leave them empty for
// the other reasons.
[[noreturn]] void Throw(Reason reason, const QString& file, const QString& what,
                        const QString& detail) {
    switch (reason) {
    case Reason::Missing:
        throw ELocalTableError(reason, QStringLiteral("Table does not exist: %1").arg(file));
    case Reason::InUse:
        throw ELocalTableError(reason, QStringLiteral("Table is busy: %1").arg(file));
    case Reason::NotATable:
        throw ELocalTableError(reason, QStringLiteral("Not a table: %1 (%2)").arg(file, detail));
    case Reason::KeyViolation:
        throw ELocalTableError(reason, QStringLiteral("Key violation: %1").arg(file));
    case Reason::Failed:
        break;
    }
    // The three texts are filled in by one arg call, so a "%1" inside the SQL or a file name is
    // not taken for a placeholder.
    throw ELocalTableError(reason, QStringLiteral("%1: %2 (%3)").arg(what, detail, file));
}

constexpr int64_t kMsecsPerDay = RowStore::kMsecsPerDay;

} // namespace

// Table and field names cannot be bound as parameters, so they go into the SQL as quoted
// identifiers. An inner quote is doubled: A"B becomes "A""B".
QString Quoted(const QString& name) {
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection(const QString& file, Mode mode) : file_(file) {
    // Without the CREATE flag a missing file is an error instead of a new empty database.
    int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (mode == Mode::Create)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. Its message is read
        // first, then it is closed here, because the destructor does not run for a constructor
        // that throws.
        const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        // SQLITE_CANTOPEN also covers a folder or a file that may not be opened, so Missing is
        // reported only when the file really is absent.
        const bool missing =
            mode != Mode::Create && (rc & 0xFF) == SQLITE_CANTOPEN && !QFileInfo::exists(file);
        Throw(missing ? Reason::Missing : ReasonOf(nullptr, rc), file,
              QStringLiteral("Cannot open the table"), detail);
    }
    // A table held elsewhere is reported at once, never waited for.
    sqlite3_busy_timeout(db_, 0);
}

// The close is put off while a Statement on this connection is still alive, so owners destroy
// their statements first.
Connection::~Connection() {
    // Closing rolls back a transaction left open and releases the file's locks.
    sqlite3_close_v2(db_);
}

// For statements whose rows, if any, are not wanted; on failure the SQL text becomes part of the
// message.
void Connection::Exec(const QString& sql) {
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(rc, sql);
}

// Does not return. It must be called before anything else uses the connection, since the error
// code and message describe its latest call.
void Connection::Fail(int rc, const QString& what) const {
    Throw(ReasonOf(db_, rc), file_, what, QString::fromUtf8(sqlite3_errmsg(db_)));
}

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Connection& db, const QString& sql) : db_(db) {
    // Kept in a variable so that the UTF-8 bytes outlive the prepare call; SQLite keeps its own
    // copy of the SQL.
    const QByteArray text = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v2(db.Handle(), text.constData(), int(text.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK)
        db.Fail(rc, sql);
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

int Statement::ColumnCount() const {
    return sqlite3_column_count(stmt_);
}

// The field's type, not the variant's, decides how the value is stored. index counts from 1, as
// SQLite parameters do, while Put counts columns from 0. The statement must be fresh or reset,
// because SQLite refuses to bind to one in the middle of a run.
void Statement::Bind(int index, const TFieldDef& def, const QVariant& v) {
    int rc = SQLITE_OK;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (def.DataType) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftLargeint:
        case TFieldType::ftAutoInc:
            rc = sqlite3_bind_int64(stmt_, index, v.toLongLong());
            break;
        case TFieldType::ftBoolean:
            rc = sqlite3_bind_int(stmt_, index, v.toBool() ? 1 : 0);
            break;
        case TFieldType::ftFloat:
            rc = sqlite3_bind_double(stmt_, index, v.toDouble());
            break;
        case TFieldType::ftBCD: {
            // With scale 2, 12.34 is stored as 1234 units. A value that gives no decimal throws
            // before anything is bound.
            const auto d = formats::DecimalOf(v, def.Scale);
            if (!d)
                Throw(Reason::Failed, db_.File(), QStringLiteral("Field '%1'").arg(def.Name),
                      QStringLiteral("value out of range"));
            rc = sqlite3_bind_int64(stmt_, index, d->units);
            break;
        }
        case TFieldType::ftDate:
            rc = sqlite3_bind_int64(stmt_, index, v.toDate().toJulianDay());
            break;
        case TFieldType::ftTime:
            rc = sqlite3_bind_int64(stmt_, index, v.toTime().msecsSinceStartOfDay());
            break;
        case TFieldType::ftDateTime: {
            // The date and time are taken as they stand, with no time zone conversion. Noon on 1
            // January 2000 is day 2451545 × 86400000 + 43200000 = 211813531200000, so numeric
            // order in the file is chronological order.
            const QDateTime dt = v.toDateTime();
            rc = sqlite3_bind_int64(stmt_, index,
                                    dt.date().toJulianDay() * kMsecsPerDay +
                                        dt.time().msecsSinceStartOfDay());
            break;
        }
        case TFieldType::ftBlob: {
            const QByteArray b = v.toByteArray();
            // SQLite makes its own copy here, because the byte array ends with this case.
            rc = sqlite3_bind_blob64(stmt_, index, b.constData(), sqlite3_uint64(b.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        case TFieldType::ftString:
        case TFieldType::ftMemo:
        case TFieldType::ftUnknown: {
            // The text stays here until the parameter is bound again or the statement goes, so
            // the statement reads it where it is instead of copying it.
            if (size_t(index) > texts_.size())
                texts_.resize(size_t(index));
            // Growing the list does not disturb texts bound earlier: a QByteArray that is moved or
            // copied keeps its characters at the same address.
            QByteArray& t = texts_[size_t(index) - 1];
            t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt_, index, t.constData(), sqlite3_uint64(t.size()),
                                     SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        db_.Fail(rc, QStringLiteral("Field '%1'").arg(def.Name));
}

// True means that a row can be read with Put, false that the statement has finished; errors leave
// as exceptions.
bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error is read before the reset, which would report it again as its own.
    const Reason reason = ReasonOf(db_.Handle(), rc);
    const QString detail = QString::fromUtf8(sqlite3_errmsg(db_.Handle()));
    // Leaves the statement ready to be bound again, so a cached INSERT can still be used after a
    // key violation.
    sqlite3_reset(stmt_);
    Throw(reason, db_.File(), QString::fromUtf8(sqlite3_sql(stmt_)), detail);
}

// Needed after each run before new values are bound. The old bindings survive the reset, so every
// parameter has to be bound anew for the next record.
void Statement::Reset() {
    sqlite3_reset(stmt_);
}

// Each path puts one value, nulls included, which keeps the row's values in step with its fields.
void Statement::Put(RowStore::Writer& w, int col, const TFieldDef& def) const {
    // Asked before the column is read, because reading it as another type may convert the value,
    // after which SQLite no longer defines the type it reports.
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) {
        w.PutNull();
        return;
    }
    const auto whole = [&] { return sqlite3_column_int64(stmt_, col); };
    switch (def.DataType) {
    case TFieldType::ftSmallint:
        w.PutInt16(int16_t(whole()));
        return;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        w.PutInt32(int32_t(whole()));
        return;
    case TFieldType::ftLargeint:
        w.PutInt64(whole());
        return;
    case TFieldType::ftBoolean:
        w.PutBool(whole() != 0);
        return;
    case TFieldType::ftFloat:
        w.PutDouble(sqlite3_column_double(stmt_, col));
        return;
    case TFieldType::ftBCD:
        w.PutDecimal(whole(), def.Scale);
        return;
    case TFieldType::ftDate:
        w.PutDate(int32_t(whole()));
        return;
    case TFieldType::ftTime: {
        const int64_t ms = whole();
        // A number outside one day is no time and is read as null.
        if (ms >= 0 && ms < kMsecsPerDay)
            w.PutTime(int32_t(ms));
        else
            w.PutNull();
        return;
    }
    case TFieldType::ftDateTime: {
        const int64_t v = whole();
        // C++ division rounds towards zero, but the day has to be rounded down. For -1 it gives
        // day 0 and -1 ms, which the correction turns into day -1 and 86399999 ms.
        int64_t day = v / kMsecsPerDay, ms = v % kMsecsPerDay;
        if (ms < 0) {
            ms += kMsecsPerDay;
            --day;
        }
        w.PutDateTime(day, int32_t(ms));
        return;
    }
    case TFieldType::ftBlob: {
        const void* data = sqlite3_column_blob(stmt_, col);
        w.PutBytes(static_cast<const char*>(data), size_t(sqlite3_column_bytes(stmt_, col)));
        return;
    }
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftUnknown:
        break;
    }
    // The text is requested before its length: the first call may convert the value to UTF-8, and
    // the byte count then belongs to that form. The pointer holds only until the statement is
    // stepped or reset.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    w.PutText(text, size_t(sqlite3_column_bytes(stmt_, col)), RowStore::TextEncoding::Utf8);
}

// ---------------------------------------------------------------------------------------------
// Field definitions as declared column types

QString DeclaredType(const TFieldDef& def) {
    // The text written here is all that the file keeps of a type, so FieldDefOf must be able to
    // read it back: a string of size 20 becomes VARCHAR(20), a BCD of scale 2 becomes BCD(2).
    // Types without a declared form, and sizes out of range, fall through to the error at the end.
    switch (def.DataType) {
    case TFieldType::ftSmallint:
        return QStringLiteral("SMALLINT");
    case TFieldType::ftInteger:
        return QStringLiteral("INTEGER");
    case TFieldType::ftLargeint:
        return QStringLiteral("BIGINT");
    case TFieldType::ftFloat:
        return QStringLiteral("DOUBLE");
    case TFieldType::ftBCD:
        if (def.Scale >= 0 && def.Scale <= formats::Decimal::kMaxScale)
            return QStringLiteral("BCD(%1)").arg(def.Scale);
        break;
    case TFieldType::ftString:
        if (def.Size > 0)
            return QStringLiteral("VARCHAR(%1)").arg(def.Size);
        break;
    case TFieldType::ftDate:
        return QStringLiteral("DATE");
    case TFieldType::ftTime:
        return QStringLiteral("TIME");
    case TFieldType::ftDateTime:
        return QStringLiteral("TIMESTAMP");
    case TFieldType::ftMemo:
        return QStringLiteral("TEXT");
    case TFieldType::ftBlob:
        return QStringLiteral("BLOB");
    case TFieldType::ftBoolean:
        return QStringLiteral("BOOLEAN");
    case TFieldType::ftAutoInc:
    case TFieldType::ftUnknown:
        break;
    }
    throw ELocalTableError(Reason::Failed,
                           QStringLiteral("Invalid field type or size: '%1'").arg(def.Name));
}

std::optional<TFieldDef> FieldDefOf(const QString& name, const QString& declared) {
    // Accepts a single word with at most one number in brackets, so "VARCHAR(20)" matches while
    // "DECIMAL(10,2)" and an empty type do not.
    static const QRegularExpression re(QStringLiteral(R"(^([A-Z]+)(?:\((\d+)\))?$)"));
    const auto m = re.match(declared.trimmed().toUpper());
    if (!m.hasMatch())
        return std::nullopt;
    const QString type = m.captured(1);
    const bool sized = m.hasCaptured(2);
    const int n = m.captured(2).toInt();
    TFieldDef d;
    d.Name = name;
    struct Plain {
        const char* name;
        TFieldType type;
    };
    static const Plain plain[] = {
        {"SMALLINT", TFieldType::ftSmallint},  {"INTEGER", TFieldType::ftInteger},
        {"BIGINT", TFieldType::ftLargeint},    {"DOUBLE", TFieldType::ftFloat},
        {"DATE", TFieldType::ftDate},          {"TIME", TFieldType::ftTime},
        {"TIMESTAMP", TFieldType::ftDateTime}, {"TEXT", TFieldType::ftMemo},
        {"BLOB", TFieldType::ftBlob},          {"BOOLEAN", TFieldType::ftBoolean},
    };
    // A size must be present exactly where it is expected: both "VARCHAR" and "INTEGER(4)" are
    // refused.
    if (!sized) {
        for (const Plain& p : plain)
            if (type == QLatin1String(p.name)) {
                d.DataType = p.type;
                return d;
            }
        return std::nullopt;
    }
    // Digits too large for an int are read as 0 and so are refused here as well.
    if (type == QLatin1String("VARCHAR") && n > 0) {
        d.DataType = TFieldType::ftString;
        d.Size = n;
        return d;
    }
    if (type == QLatin1String("BCD") && n <= formats::Decimal::kMaxScale) {
        d.DataType = TFieldType::ftBCD;
        d.Scale = n;
        return d;
    }
    return std::nullopt;
}

// Rows of table_info hold the name in column 1, the type in 2, the NOT NULL flag in 3 and the
// position in the primary key in 5. One column of an unknown type rejects the whole file, since
// its values could not be read.
Schema ReadSchema(Connection& db) {
    Schema schema;
    Statement info(db, QStringLiteral("PRAGMA table_info(%1)").arg(Quoted(kTableName)));
    std::vector<std::pair<int, QString>> keys;
    while (info.Step()) {
        const auto text = [&](int col) {
            return QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(info.Handle(), col)));
        };
        const QString name = text(1), declared = text(2);
        auto def = FieldDefOf(name, declared);
        if (!def)
            Throw(Reason::NotATable, db.File(), {},
                  QStringLiteral("field '%1' of type '%2'").arg(name, declared));
        def->Required = sqlite3_column_int(info.Handle(), 3) != 0;
        schema.fields.push_back(*def);
        // The position starts at 1, and 0 means that the field is not in the key.
        if (const int pk = sqlite3_column_int(info.Handle(), 5); pk > 0)
            keys.emplace_back(pk, name);
    }
    // For a table that does not exist, table_info returns no rows rather than an error.
    if (schema.fields.empty())
        Throw(Reason::NotATable, db.File(), {}, QStringLiteral("no table in the file"));
    // Rows arrive in column order, which need not be key order: with columns CODICE, ANNO and a
    // key of ANNO, CODICE the pairs are (2, CODICE), (1, ANNO), and sorting puts ANNO first.
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys)
        schema.primary << k.second;
    return schema;
}

// If any step throws, the local connection closes, which rolls back the transaction and releases
// the file. The schema is assigned only after it has been read in full.
std::unique_ptr<Connection> OpenTableFile(const QString& file, bool exclusive, Schema& schema) {
    if (!QFileInfo(file).isFile())
        Throw(Reason::Missing, file, {}, {});
    auto db = std::make_unique<Connection>(file, Connection::Mode::ReadWrite);
    if (exclusive) {
        // The lock taken by the exclusive transaction is kept after it ends, for as long as the
        // connection lives: in this locking mode the file's locks are never given back.
        db->Exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        db->Exec(QStringLiteral("BEGIN EXCLUSIVE"));
    } else {
        // A plain BEGIN takes no lock until the schema is read, and that read lock ends with the
        // COMMIT.
        db->Exec(QStringLiteral("BEGIN"));
    }
    // Nothing is written before the schema shows a table: a file that is none stays untouched.
    schema = ReadSchema(*db);
    db->Exec(QStringLiteral("COMMIT"));
    // The rollback journal keeps the file whole when the program dies in a batch; no syncs, see
    // the durability note of LocalTable.h.
    db->Exec(QStringLiteral("PRAGMA synchronous=OFF"));
    return db;
}

} // namespace localtables
