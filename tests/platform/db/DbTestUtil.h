#pragma once
// A fresh embedded database in a temporary directory, with a default transaction, for each test.

#include "DbHelpers.h"
#include "IBX.h"
#include "QtPrinters.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

using testdb::ExecIn;
using testdb::ScalarIn;

class TestDb {
public:
    explicit TestDb(const QString& fileName = QStringLiteral("test.fdb"));

    QString Path() const { return path_; }
    TIBDatabase& Db() { return db_; }
    TIBTransaction& Tr() { return tr_; }

    // Runs statements (a script) in the default transaction and commits.
    void Exec(const QString& script);
    // The first column of the first row of a SELECT, read in a transaction of its own.
    QVariant Scalar(const QString& sql) { return testdb::Scalar(db_, sql); }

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
