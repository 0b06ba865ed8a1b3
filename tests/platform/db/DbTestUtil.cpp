/*
 * Builds a throwaway database for one test: the constructor creates it in a temporary directory
 * and ties the default transaction to it, after which scripts and extra connections can use it.
 */
#include "DbTestUtil.h"

#include <gtest/gtest.h>

TestDb::TestDb(const QString& fileName) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary directory");
    path_ = dir_.filePath(fileName);
    testdb::CreateEmptyDatabase(db_, path_);
    // Snapshot isolation, and a lock conflict fails at once instead of leaving the test waiting.
    tr_.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
    tr_.SetDefaultDatabase(&db_);
}

void TestDb::Exec(const QString& script) {
    RunSqlScript(db_, script);
}

// The caller owns the connection, which comes open but without a transaction.
std::unique_ptr<TIBDatabase> TestDb::Connect() const {
    auto other = std::make_unique<TIBDatabase>();
    other->DatabaseName = path_;
    other->Params << QStringLiteral("user_name=SYSDBA") << QStringLiteral("password=masterkey");
    other->Open();
    return other;
}

void TestDb::CreateSampleTables() {
    Exec(QStringLiteral(R"(
CREATE TABLE ITEMS (
    ID INTEGER NOT NULL PRIMARY KEY,
    CODE VARCHAR(10) UNIQUE,
    NAME VARCHAR(30),
    PRICE NUMERIC(15,2),
    QTY INTEGER,
    NOTES BLOB SUB_TYPE 1);
CREATE TABLE LOG (WHEN_ TIMESTAMP, MSG VARCHAR(20));
CREATE GENERATOR G_ITEMS;
INSERT INTO ITEMS VALUES (1, 'A1', 'Bolt', 1.50, 10, 'first');
INSERT INTO ITEMS VALUES (2, 'B2', 'Nut', 0.25, 200, NULL);
INSERT INTO ITEMS VALUES (3, 'C3', 'Washer', 0.10, 0, NULL);
)"));
}
