#pragma once
// The SQLite side of the local tables (private to this library): a connection and a statement
// that release what they hold, the declared column types that carry the field definitions, and
// values into and out of statements.

#include "DataSet.h"
#include "LocalTable.h"
#include "RowStore.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace localtables {

// The name of the one table in every local table file.
inline const QString kTableName = QStringLiteral("DATI");

// An identifier between double quotes, quotes inside doubled.
QString Quoted(const QString& name);

class Connection {
public:
    // Opens the file read-write (never creating it) or read-only; Create makes a new file.
    // No waiting on locks: a file held elsewhere fails at once.
    enum class Mode { ReadWrite, ReadOnly, Create };
    Connection(const QString& file, Mode mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* Handle() const { return db_; }
    const QString& File() const { return file_; }
    void Exec(const QString& sql);
    // Throws the error of the last call on this connection, its reason read from `rc`.
    [[noreturn]] void Fail(int rc, const QString& what) const;

private:
    sqlite3* db_ = nullptr;
    QString file_;
};

class Statement {
public:
    Statement(Connection& db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* Handle() const { return stmt_; }
    int ColumnCount() const;
    // A value of a field's type bound to parameter `index` (from 1); null binds NULL.
    void Bind(int index, const TFieldDef& def, const QVariant& value);
    bool Step(); // true: a row is there; false: done
    void Reset();
    // Column `col` of the current row appended to the row being written, as a value of the field.
    void Put(RowStore::Writer& w, int col, const TFieldDef& def) const;

private:
    Connection& db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<QByteArray> texts_; // the texts bound, by parameter (from 1)
};

// The declared column type that stands for a field definition ("SMALLINT", "VARCHAR(136)",
// "BCD(4)", ...); throws ELocalTableError for a type that a local table cannot hold.
QString DeclaredType(const TFieldDef& def);
// The field definition of a declared column type; empty for a type that no local table writes.
std::optional<TFieldDef> FieldDefOf(const QString& name, const QString& declared);

// What a local table file holds: its fields and its primary key, read from the schema of the
// table; throws NotATable when the file has no such table or a column type of its own.
struct Schema {
    std::vector<TFieldDef> fields;
    QStringList primary;
};
Schema ReadSchema(Connection& db);

// Opens a local table file for a table: locked for this connection alone when `exclusive`, its
// schema read. Throws Missing, InUse or NotATable as the file is.
std::unique_ptr<Connection> OpenTableFile(const QString& file, bool exclusive, Schema& schema);

} // namespace localtables
