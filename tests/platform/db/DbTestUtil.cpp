#include "DbTestUtil.h"

#include <gtest/gtest.h>

void ExecIn(TIBDatabase& db, TIBTransaction& tr, const QString& sql) {
    TIBSQL q;
    q.Database = &db;
    q.Transaction = &tr;
    q.SQL << sql;
    q.ExecQuery();
}

QVariant ValueIn(TIBDatabase& db, TIBTransaction& tr, const QString& sql) {
    TIBSQL q;
    q.Database = &db;
    q.Transaction = &tr;
    q.SQL << sql;
    q.ExecQuery();
    return q.Eof() ? QVariant() : q.Value(0);
}

TestDb::TestDb(const QString& fileName) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary directory");
    path_ = dir_.filePath(fileName);
    db_.DatabaseName = path_;
    db_.Params << QStringLiteral("USER \"SYSDBA\"") << QStringLiteral("PASSWORD \"masterkey\"")
               << QStringLiteral("PAGE_SIZE 4096");
    db_.CreateDatabase();
    tr_.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
    tr_.SetDefaultDatabase(&db_);
}

void TestDb::Exec(const QString& script) {
    RunSqlScript(db_, script);
}

QVariant TestDb::Scalar(const QString& sql) {
    TIBTransaction t;
    t.Params << QStringLiteral("read_committed") << QStringLiteral("rec_version");
    t.SetDefaultDatabase(&db_);
    TIBSQL q;
    q.Database = &db_;
    q.Transaction = &t;
    q.SQL << sql;
    q.ExecQuery();
    const QVariant v = q.Eof() ? QVariant() : q.Value(0);
    q.Close();
    t.Commit();
    return v;
}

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
