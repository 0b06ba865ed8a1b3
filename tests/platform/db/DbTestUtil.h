#pragma once
// A fresh embedded database in a temporary directory, with a default transaction, for each test.

#include "IBX.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// One statement in the given transaction (started when needed), no commit.
void ExecIn(TIBDatabase& db, TIBTransaction& tr, const QString& sql);
// The first column of the first row of a SELECT in the given transaction.
QVariant ValueIn(TIBDatabase& db, TIBTransaction& tr, const QString& sql);

class TestDb {
public:
    explicit TestDb(const QString& fileName = QStringLiteral("test.fdb"));

    QString Path() const { return path_; }
    TIBDatabase& Db() { return db_; }
    TIBTransaction& Tr() { return tr_; }

    // Runs statements (a script) in the default transaction and commits.
    void Exec(const QString& script);
    // The first column of the first row of a SELECT, read in a transaction of its own.
    QVariant Scalar(const QString& sql);

    // A second connection to the same database, as another user would have.
    std::unique_ptr<TIBDatabase> Connect() const;

    // Tables of the tests:
    //  ITEMS (ID INTEGER PK, CODE VARCHAR(10) UNIQUE, NAME VARCHAR(30), PRICE NUMERIC(15,2),
    //         QTY INTEGER, NOTES BLOB SUB_TYPE 1), with rows 1..3;
    //  LOG (WHEN_ TIMESTAMP, MSG VARCHAR(20)) without a primary key;
    //  generator G_ITEMS.
    void CreateSampleTables();

private:
    QTemporaryDir dir_;
    QString path_;
    TIBDatabase db_;
    TIBTransaction tr_;
};
