#pragma once
// Database components over the Firebird 3 OO API: connection, transaction, statement, query,
// table and update statement. A plain file path opens a database embedded; "host:path",
// "host/port:path" and "host:alias" go to a server. Every database error is thrown as EIBError
// carrying the server's message.

#include "DataSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <vector>

class TIBTransaction;
class TIBQuery;
class TIBUpdateSQL;

// A database error: the server's message (what the system shows after "\r"), SQLSTATE and codes.
class EIBError : public std::runtime_error {
public:
    EIBError(const QString& message, const QString& sqlState = {}, int sqlCode = 0,
             int ibErrorCode = 0, std::vector<intptr_t> statusVector = {});
    const QString& Message() const { return message_; }
    const QString& SQLState() const { return sqlState_; }
    int SQLCode() const { return sqlCode_; }
    int IBErrorCode() const { return ibErrorCode_; } // first gds code of the vector
    const std::vector<intptr_t>& StatusVector() const { return status_; }
    bool HasCode(int gdsCode) const; // any code of the vector

private:
    QString message_, sqlState_;
    int sqlCode_, ibErrorCode_;
    std::vector<intptr_t> status_;
};

// The text of an error for the user: a database error's message, any other error's own text.
inline QString ErrorText(const std::exception& e) {
    if (const auto* db = dynamic_cast<const EIBError*>(&e))
        return db->Message();
    return QString::fromUtf8(e.what());
}

// The character set of every connection unless a connection says otherwise ("WIN1252").
QString DefaultCharacterSet();
void SetDefaultCharacterSet(const QString& charset);

class TIBDatabase {
public:
    TIBDatabase();
    ~TIBDatabase(); // noexcept: closes open datasets, rolls back active transactions, detaches
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    QString DatabaseName; // file path, or server:path / server/port:path / server:alias
    QStringList Params; // "user_name=…", "password=…", "lc_ctype=…" (creation: USER "…" …)
    int SQLDialect = 3;
    bool LoginPrompt = false;
    QString CharacterSet; // empty: DefaultCharacterSet()

    void Open();  // throws EIBError
    void Close(); // throws EIBError on a failed detach; ends datasets and transactions first
    bool Connected() const;
    void SetConnected(bool c) { c ? Open() : Close(); }
    // Creates the database named DatabaseName from the creation parameters in Params
    // (USER "…", PASSWORD "…", PAGE_SIZE 4096) with SQLDialect, and leaves it connected.
    void CreateDatabase();

    TIBTransaction* DefaultTransaction() const { return defaultTransaction_; }
    void SetDefaultTransaction(TIBTransaction* t);

    // Helpers over the system tables.
    QStringList TableNames(bool systemTables = false);
    bool GeneratorExists(const QString& name);

    // Implementation access (IAttachment*), for the platform layer only.
    void* Attachment() const;
    int AttachmentRefCount() const; // for tests of handle ownership

private:
    friend class TIBTransaction;
    friend class TIBSQL;
    struct Impl;
    std::unique_ptr<Impl> d;
    TIBTransaction* defaultTransaction_ = nullptr;
};

// Transaction parameters are the textual words "isc_tpb_concurrency", "isc_tpb_nowait",
// "isc_tpb_read_committed", "isc_tpb_rec_version", "isc_tpb_no_rec_version",
// "isc_tpb_consistency", "isc_tpb_read", "isc_tpb_write", "isc_tpb_wait" (the "isc_tpb_" prefix
// may be left out); an unknown word is refused with its name. Empty: concurrency, write, wait,
// which waits for as long as another transaction holds a row it writes (and lets schema changes
// wait for the other connections to let go of a table): the module's own writes say
// "isc_tpb_concurrency" and "isc_tpb_nowait", so that a held row is refused at once.
//
// A transaction may span several databases: the default database and those given to
// AddDatabase. It then starts as one distributed transaction, each database with the same
// Params, statements and datasets work in it on any of its databases, and Commit is a two-phase
// commit: every database prepares, then every database commits, so that the work is kept in all
// of them or in none. When either phase fails, Commit rolls back whatever can still be rolled back
// and throws EIBError; a database that had prepared and then became unreachable keeps its part in
// limbo until the server's limbo recovery resolves it. CommitRetaining and RollbackRetaining are
// refused on such a transaction.
class TIBTransaction {
public:
    TIBTransaction();
    ~TIBTransaction(); // noexcept: rolls back when active
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    QStringList Params;

    TIBDatabase* DefaultDatabase() const { return db_; }
    void SetDefaultDatabase(TIBDatabase* db); // also becomes the database's default transaction
                                              // when that has none

    // Further databases of the transaction (never while it is active). Adding the default
    // database or one already added does nothing.
    void AddDatabase(TIBDatabase* db);
    void RemoveDatabase(TIBDatabase* db);
    int DatabaseCount() const;           // the default database and the added ones
    TIBDatabase* Databases(int i) const; // 0: the default database
    bool HasDatabase(TIBDatabase* db) const;

    void StartTransaction(); // throws when already active or the database is not connected
    bool InTransaction() const;
    bool Active() const { return InTransaction(); }
    // Both commits first post the record that a dataset of the transaction has in edit or insert
    // with changes; when a post is refused its error leaves the commit, nothing is committed and
    // the dataset keeps its record in edit with the typed values.
    void Commit();          // closes every dataset open in it
    void CommitRetaining(); // keeps datasets open and their snapshot
    void Rollback();        // closes every dataset open in it
    void RollbackRetaining();

    void* Handle() const; // ITransaction*, for the platform layer only

    // Datasets that work in this transaction register themselves, so that a full commit or
    // rollback closes them.
    void RegisterDataSet(TDataSet* ds);
    void UnregisterDataSet(TDataSet* ds);

private:
    friend class TIBDatabase;
    void DatabaseClosing() noexcept;    // a database ends this transaction before detaching
    void DatabaseGone(TIBDatabase* db); // a database of the transaction is being destroyed
    void CloseDataSets();
    void PostDataSets();
    void ForceCloseDataSets() noexcept;
    bool Distributed() const { return !others_.empty(); }
    struct Impl;
    std::unique_ptr<Impl> d;
    TIBDatabase* db_ = nullptr;
    std::vector<TIBDatabase*> others_; // AddDatabase
    std::vector<TDataSet*> dataSets_;
};

// Named parameters of a statement (":NAME"), bound by name (case-insensitive).
class TIBParams {
public:
    int Count() const { return int(names_.size()); }
    const QString& Name(int i) const { return names_[i]; }
    bool Has(const QString& name) const;
    void Set(const QString& name, const QVariant& value); // throws when the name is unknown
    QVariant Get(const QString& name) const;
    void SetNull(const QString& name) { Set(name, QVariant()); }
    void ClearValues();

    // Filled by the statement when it parses its text.
    void Define(const QStringList& namesInOrder);
    const QStringList& Names() const { return names_; }
    const std::vector<QVariant>& Values() const { return values_; }

private:
    QStringList names_;            // distinct names in first-appearance order
    std::vector<QVariant> values_; // by distinct name
    int next_ = 0;                 // the name after the last one set: tried first by Set
};

// A statement object: executes a statement, reads a cursor forward.
class TIBSQL {
public:
    TIBSQL();
    ~TIBSQL(); // noexcept: closes the cursor, frees the statement
    TIBSQL(const TIBSQL&) = delete;
    TIBSQL& operator=(const TIBSQL&) = delete;

    TIBDatabase* Database = nullptr;
    TIBTransaction* Transaction = nullptr; // empty: the database's default transaction
    QStringList SQL;                       // lines, joined with line feeds
    bool ParamCheck = true;                // parse ":NAME" parameters
    TIBParams& Params();                   // parses the text when it changed
    // Starts the transaction when it is not active.
    void Prepare();
    void ExecQuery(); // runs; for a SELECT opens the cursor and reads the first row
    void Close();     // closes the cursor
    bool Open() const;
    bool Eof() const;
    void Next();
    int RowsAffected() const;

    // The current row.
    const std::vector<TFieldDef>& FieldDefs() const; // after Prepare
    int FieldCount() const;
    int FieldIndex(const QString& name) const;       // -1 when missing; case-insensitive
    QVariant Value(int index) const;                 // null QVariant when null
    QVariant FieldByName(const QString& name) const; // throws when missing
    QString AsString(const QString& name) const;     // text conversion settings
    bool IsNull(const QString& name) const;
    const std::vector<QVariant>& Row() const;

    // For the datasets: appends the current row and the rows after it, maxRows in all at most,
    // to a row store whose columns are FieldDefs(), straight from the fetch buffer. Returns
    // false when the cursor has no row left.
    bool FetchInto(RowStore& store, int maxRows);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// What a query and a table share: their database, the transaction they work in (which closes
// them when it ends with a full commit or rollback), and their cursor.
class TIBDataSet : public TDataSet {
    Q_OBJECT
public:
    explicit TIBDataSet(QObject* parent = nullptr);
    ~TIBDataSet() override;

    TIBDatabase* Database() const { return database_; }
    void SetDatabase(TIBDatabase* db);
    TIBTransaction* Transaction() const { return transaction_; }
    void SetTransaction(TIBTransaction* t);
    // The connection it works on: its own database, else its transaction's default one.
    TIBDatabase* WorkingDatabase() const;
    // Closes the dataset when its transaction or connection goes: a close handler that refuses
    // or fails is passed over (the dataset closes without it) and nothing is thrown.
    void ForceClose() noexcept;
    int ChunkSize = 1000; // rows fetched at a time; 0: as many as asked

protected:
    void InternalClose() override;
    bool FetchRows(RowStore& store, int maxRows) override;
    // Executes the cursor as set up (its first row goes to the row store), gives its field
    // definitions and registers the dataset with the cursor's transaction.
    void OpenCursor(std::vector<TFieldDef>& defs);
    // For the destructors of the subclasses, while their InternalClose still runs: closes the
    // dataset, and ends the cursor even when an event handler refused the closing.
    void CloseForDestruction() noexcept;
    // Called after the database changed (the dataset is closed by then).
    virtual void DatabaseChanged() {}

    TIBDatabase* database_ = nullptr;
    TIBTransaction* transaction_ = nullptr;
    std::unique_ptr<TIBSQL> cursor_;
};

// A query as a dataset: fetches in chunks of 1000 rows as asked; edits go through UpdateObject.
class TIBQuery : public TIBDataSet {
    Q_OBJECT
public:
    explicit TIBQuery(QObject* parent = nullptr);
    ~TIBQuery() override;
    QString ClassName() const override { return QStringLiteral("TIBQuery"); }

    QStringList SQL;
    bool ParamCheck = true;
    TIBParams& Params();
    TIBUpdateSQL* UpdateObject = nullptr;
    void ExecSQL(); // a statement that returns no rows
    void Prepare(); // field definitions without opening

protected:
    void InternalOpen(std::vector<TFieldDef>& defs) override;
    void InternalPost(const std::vector<QVariant>& values, bool inserting,
                      const std::vector<QVariant>& oldValues) override;
    void InternalDelete(const std::vector<QVariant>& values) override;

private:
    TIBParams params_;
    QString parsedText_;
};

// Modify, insert and delete statements for a dataset; ":NAME" is bound from the field NAME of the
// record and ":OLD_NAME" from its value before the edit.
class TIBUpdateSQL {
public:
    QStringList ModifySQL, InsertSQL, DeleteSQL;
    enum class Kind { Modify, Insert, Delete };
    // Executes the statement of the kind on the dataset's database and transaction.
    void Apply(Kind kind, TIBQuery& query, const std::vector<QVariant>& values,
               const std::vector<QVariant>& oldValues);
};

struct TIndexDef {
    QString Name;
    QStringList Fields; // in segment order
    bool Primary = false, Unique = false, Descending = false;
};

// A table opened by name: rows through "SELECT * FROM "TABLE"" (ordered by IndexFieldNames),
// its index definitions from the system tables, a text filter, emptying.
class TIBTable : public TIBDataSet {
    Q_OBJECT
public:
    explicit TIBTable(QObject* parent = nullptr);
    ~TIBTable() override;
    QString ClassName() const override { return QStringLiteral("TIBTable"); }

    QString TableName;
    // Field names separated by ";" that order the rows; applied at the next open (or at once
    // when the table is open, by reopening on the same record).
    QString IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const QString& names);
    const std::vector<TIndexDef>& IndexDefs(); // read from the system tables
    QString IndexName;                         // current index; empty: by IndexFieldNames
    void SetFirstIndex();                      // the first index becomes the current one
    QString Filter;                            // SQL condition added to the statement
    void EmptyTable();                         // "delete from" the quoted table name

protected:
    void InternalOpen(std::vector<TFieldDef>& defs) override;
    void InternalPost(const std::vector<QVariant>& values, bool inserting,
                      const std::vector<QVariant>& oldValues) override;
    void InternalDelete(const std::vector<QVariant>& values) override;

private:
    void DatabaseChanged() override { indexDefsRead_ = false; }
    std::vector<TIndexDef> indexDefs_;
    bool indexDefsRead_ = false;
    QString indexFieldNames_;
    QStringList primaryKey_;
};

// Runs a schema script: statements ended by ";" (or by the terminator set with SET TERM),
// comments skipped, COMMIT honoured; a failing statement throws EIBError naming its text.
void RunSqlScript(TIBDatabase& db, const QString& script);
