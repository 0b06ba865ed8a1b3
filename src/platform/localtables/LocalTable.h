#pragma once
// Local tables: scratch tables kept beside the user's work, one table per file, in the folder and
// under the file name that the system gives it (".../STAMPE/TEXT/RIGHET/RIGHET.DB"). Each file is
// a SQLite database that holds one table; the field definitions travel in its declared column
// types, so a table opened without definitions reads them back from the file.
//
// Telling a local dataset from an archive one: IsLocalDataSet below, or the class names, "TTable"
// for TLocalTable and "TQuery" for TLocalQuery (the archive datasets are "TIBTable" and
// "TIBQuery", the in-memory one "TRxMemoryData").
//
// Locking. A table opened with Exclusive (the default) holds the file locked for its connection
// until Close: every other connection, in this process or another, fails to open it at once with
// ELocalTableError::Reason::InUse, and so does CreateTable of that file elsewhere. This is what
// tells a table in use by another user from a free one (VerificaTabella, LocalTables.h). A table
// opened without Exclusive holds the file only while rows remain to be fetched or posts wait for
// their commit: others may open it, exclusively too, in between.
//
// Writing. Posts are batched in one transaction of the file, committed when kPostsPerCommit posts
// have gathered, by FlushBuffers and by Close. What is committed has been handed to the operating
// system: it survives the end of the program, however it ends; posts after the last commit are
// rolled back when the program dies, leaving the file as it was at that commit. The file is not
// forced to the disk (no sync), so a power failure of the machine may lose or spoil it: these are
// scratch tables, emptied or made anew each time they are used.
//
// Storage: integers, booleans (0/1), dates (Julian day), times (milliseconds since midnight) and
// date-times (Julian day × 86 400 000 + milliseconds) as SQLite integers; exact numerics as the
// integer of their units (the value × 10^scale); floats as reals; texts as UTF-8; blobs as blobs.

#include "DataSet.h"
#include "MemoryData.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace localtables {
class Connection;
class Statement;
} // namespace localtables

// A failure of a local table, with the file it concerns in the message.
class ELocalTableError : public std::runtime_error {
public:
    enum class Reason {
        Missing,      // no file of that name
        InUse,        // locked by another connection or process
        NotATable,    // the file is no local table (not a SQLite file, or one without the table)
        KeyViolation, // a posted record repeats the primary key of another
        Failed,       // anything else
    };
    ELocalTableError(Reason reason, const QString& message);
    Reason Why() const { return reason_; }

private:
    Reason reason_;
};

// One local table file as a dataset. Definitions and index are edited while the table is closed.
class TLocalTable : public TDataSet {
    Q_OBJECT
public:
    explicit TLocalTable(QObject* parent = nullptr);
    ~TLocalTable() override;
    QString ClassName() const override { return QStringLiteral("TTable"); }

    QString DatabaseName; // the folder, as stored ("\" or "/")
    QString TableName;    // the file name, used exactly as given ("RIGHET.DB")
    bool Exclusive = true;
    // The native path of the file: DatabaseName joined with TableName.
    QString FileName() const;

    // The field definitions: ftSmallint, ftInteger, ftLargeint, ftFloat, ftBCD (its size is the
    // scale, 0..18), ftString (with its size in characters), ftDate, ftTime, ftDateTime, ftMemo,
    // ftBlob, ftBoolean. Used by CreateTable; opening a table replaces them with the file's own.
    // When they are set at Open and differ from the file's (names, types, sizes), the file counts
    // as NotATable.
    TMemFieldDefs& FieldDefs() { return defs_; }
    const TMemFieldDefs& FieldDefs() const { return defs_; }
    const std::vector<TFieldDef>& OpenFieldDefs() const { return TDataSet::FieldDefs(); }
    // The primary index: field names separated by ";", unique; the rows are read in its order
    // (in the order they were written when there is none). Read back from the file at Open.
    // A posted record keeps its place among the rows in memory, in key order again once the
    // table is reopened; the first write reads the rows not yet fetched.
    QString PrimaryIndexFields;

    // Makes the file anew, empty, with the definitions and the primary index: an existing file of
    // that name is replaced, unless another connection holds it (InUse). The folder must exist.
    // The table must be closed; it stays closed.
    void CreateTable();
    // Deletes every row. An open table is emptied through its own connection; a closed one is
    // opened for the purpose (exclusively, whatever Exclusive says) and closed again.
    void EmptyTable();
    // Commits the posts gathered so far.
    void FlushBuffers();
    // Appends one record straight to the file, for filling a table in bulk: no record is made
    // current, no event or view is told and the rows in memory stay as they were, so the table
    // shows the new rows once it is opened again. `values` are in field-number order, each null
    // or of its field's type; a text longer than its field is cut as Post cuts it. The table must
    // be open, in browse state. Gathered and committed with the posts.
    void AppendToFile(const std::vector<QVariant>& values);

    static constexpr int kPostsPerCommit = 10000; // posts gathered before a commit of its own

protected:
    void InternalOpen(std::vector<TFieldDef>& defs) override;
    void InternalClose() override;
    bool FetchRows(RowStore& store, int maxRows) override;
    void InternalPost(const std::vector<QVariant>& values, bool inserting,
                      const std::vector<QVariant>& oldValues) override;
    void InternalDelete(const std::vector<QVariant>& values) override;
    void PrepareRecordForPost(std::vector<QVariant>& values, bool inserting) override;

private:
    void ReadToEnd(); // the rest of the rows fetched, so no open cursor sees what is written next
    void BeginBatch();
    void Insert(const std::vector<QVariant>& values); // the insert statement, bound and run
    void CountPost();
    void Commit();
    // How the stored row of a record is found: by its key fields, or by all when there is no key.
    void FindRowsBy(const std::vector<TFieldDef>& defs);

    TMemFieldDefs defs_;
    std::unique_ptr<localtables::Connection> db_;
    std::unique_ptr<localtables::Statement> read_, insert_, update_, delete_;
    QStringList primary_;          // the open table's key fields
    std::vector<int> keyFieldNos_; // the fields that find a stored row, bound in rowCondition_
    QString rowCondition_;
    bool inBatch_ = false;
    int pendingPosts_ = 0;
};

// A read-only query over one local table file: "SELECT * FROM <file> [ORDER BY ...]", where
// <file> is the file name in DatabaseName ("SUMPROG.DB"; ".DB" is added to a name without an
// extension; a name in double quotes may hold blanks). A column list in place of "*" and any
// ORDER BY that SQLite understands are accepted. Rows are fetched in chunks as they are wanted,
// and the file is locked for reading (no table can take it exclusively) until the last row has
// been fetched or the query is closed; posting or deleting throws.
class TLocalQuery : public TDataSet {
    Q_OBJECT
public:
    explicit TLocalQuery(QObject* parent = nullptr);
    ~TLocalQuery() override;
    QString ClassName() const override { return QStringLiteral("TQuery"); }

    QString DatabaseName; // the folder of the file, as stored
    QStringList SQL;      // the statement, in lines; DESCENDING / ASCENDING read as DESC / ASC
    // Keeps the file locked for reading from Open to Close, not only while rows remain unread:
    // no other user can take the table while this query shows it.
    bool TieniBloccata = false;

protected:
    void InternalOpen(std::vector<TFieldDef>& defs) override;
    void InternalClose() override;
    bool FetchRows(RowStore& store, int maxRows) override;
    void InternalPost(const std::vector<QVariant>& values, bool inserting,
                      const std::vector<QVariant>& oldValues) override;
    void InternalDelete(const std::vector<QVariant>& values) override;

private:
    std::unique_ptr<localtables::Connection> db_;
    std::unique_ptr<localtables::Statement> read_;
};

// Whether the dataset is a local table or a query over one (false for null).
bool IsLocalDataSet(const TDataSet* dataSet);
