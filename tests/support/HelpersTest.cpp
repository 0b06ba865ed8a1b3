// The helpers the other tests share: Qt values printed as text in failure messages, and a test's
// own statements on an embedded database, each committed so that another connection sees it.

#include "DbHelpers.h"
#include "QtPrinters.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ::testing::PrintToString;

// Compares what gtest would show in a failure message with the exact text expected, one case for
// each kind of value.
TEST(QtPrintersTest, QtValuesPrintAsReadableText) {
    // Both sides are strings made when the table is built. The two QString variants differ because
    // Qt 6 calls a variant null when it was made from a type alone, but not when it holds a null
    // QString; the latter therefore prints as an empty text. The lone byte e8 is escaped because
    // it begins a UTF-8 sequence that never continues, while c3 a8 is a complete one.
    struct Case {
        std::string printed, expected;
    } cases[] = {
        {PrintToString(QStringLiteral("Però")), "\"Però\""},
        {PrintToString(QStringList{QStringLiteral("a"), QStringLiteral("b")}), "{\"a\", \"b\"}"},
        // Valid UTF-8 as it is, other bytes and control characters escaped.
        {PrintToString(QByteArray("\xc3\xa8\n")), "\"\xc3\xa8\\x0a\""},
        {PrintToString(QByteArray("\xe8")), "\"\\xe8\""},
        {PrintToString(QDate(2024, 2, 29)), "2024-02-29"},
        {PrintToString(QTime(8, 5, 3, 7)), "08:05:03.007"},
        {PrintToString(QDateTime(QDate(2024, 2, 29), QTime(8, 5))), "2024-02-29T08:05:00.000"},
        // A null value, an empty one and an invalid variant are told apart.
        {PrintToString(QVariant()), "QVariant()"},
        {PrintToString(QVariant(QMetaType::fromType<QString>())), "QVariant(QString, null)"},
        {PrintToString(QVariant(QString())), "QVariant(QString, \"\")"},
        {PrintToString(QVariant(42)), "QVariant(int, 42)"},
        {PrintToString(QVariantList{1, QStringLiteral("x")}),
         "{QVariant(int, 1), QVariant(QString, \"x\")}"},
        // Inside the containers and wrappers that gtest prints itself.
        {PrintToString(std::vector<QVariant>{QVariant(QDate(2024, 1, 2))}),
         "{ QVariant(QDate, 2024-01-02) }"},
        {PrintToString(std::optional<QString>(QStringLiteral("è"))), "(\"è\")"},
    };
    // EXPECT rather than ASSERT, so that one wrong case does not hide the others.
    for (const Case& c : cases)
        EXPECT_EQ(c.printed, c.expected);
}

// Gives each test a new database file holding one empty table T, with db_ connected to it.
class DbHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a path
        // without a directory.
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("prova.fdb"));
        testdb::CreateEmptyDatabase(db_, path_);
        // The script commits the table itself: the tests use T from other transactions and
        // connections, which could not see it before that.
        RunSqlScript(db_, QStringLiteral("CREATE TABLE T (ID INTEGER, NOME VARCHAR(10));\n"
                                         "COMMIT;\n"));
    }

    // Declared before db_ and so destroyed after it: the connection goes first, then the directory
    // with the file.
    QTemporaryDir dir_;
    QString path_;
    TIBDatabase db_;
};

// The first INSERT names NOME before ID and passes the text first, the second does the reverse;
// both rows come out right only if values follow the order of the parameters.
TEST_F(DbHelpersTest, StatementsBindValuesInOrderAndAreCommitted) {
    testdb::Exec(db_, QStringLiteral("INSERT INTO T (NOME, ID) VALUES (:N, :I)"),
                 {QStringLiteral("uno"), 1});
    // The invalid QVariant stands for SQL NULL, checked below with isNull.
    testdb::Exec(db_, QStringLiteral("INSERT INTO T (ID, NOME) VALUES (:I, :N)"), {2, QVariant()});

    // What another connection sees is committed.
    const testdb::DbFile other(path_);
    const auto rows = other.Rows(QStringLiteral("SELECT ID, NOME FROM T ORDER BY ID"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (QVariantList{1, QStringLiteral("uno")}));
    EXPECT_EQ(rows[1].value(0), 2);
    EXPECT_TRUE(rows[1].value(1).isNull());
    EXPECT_EQ(other.Texts(QStringLiteral("SELECT NOME FROM T WHERE ID=:I"), {1}),
              QStringList{QStringLiteral("uno")});

    // The key is "NOME" in capitals because Firebird stores unquoted identifiers in upper case.
    const auto record = testdb::Record(db_, QStringLiteral("SELECT * FROM T WHERE ID=1"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->value(QStringLiteral("NOME")), QStringLiteral("uno"));
    EXPECT_EQ(testdb::Record(db_, QStringLiteral("SELECT * FROM T WHERE ID=3")), std::nullopt);
    EXPECT_FALSE(testdb::Scalar(db_, QStringLiteral("SELECT ID FROM T WHERE ID=3")).isValid());
}

// Bind throws before ExecQuery, so the INSERT never reaches the table and the count stays 0.
TEST_F(DbHelpersTest, MoreValuesThanParametersAreRefusedAndWriteNothing) {
    EXPECT_THROW(testdb::Exec(db_, QStringLiteral("INSERT INTO T (ID) VALUES (:I)"), {1, 2}),
                 std::invalid_argument);
    EXPECT_EQ(testdb::Scalar(db_, QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 0);
}

// Another user's statements stay pending in its transaction until it commits.
TEST_F(DbHelpersTest, AnotherUsersWritesAreSeenOnceCommitted) {
    testdb::OtherUser other(path_);
    other.Exec(QStringLiteral("INSERT INTO T (ID) VALUES (7)"));
    // The row with ID 7 is still pending in the other connection's transaction, so the count is 0.
    // Each Scalar call has a new transaction, which is why the second one can see the commit made
    // in between.
    EXPECT_EQ(testdb::Scalar(db_, QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 0);
    other.t.Commit();
    EXPECT_EQ(testdb::Scalar(db_, QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 1);
}

TEST(TempArchiveTest, HoldsTheHostsSchemaAndGoesAwayWithItsDirectory) {
    QString path;
    {
        // The inner block ends the archive's life before the last check; only the copied path
        // outlives it.
        const testdb::TempArchive archive;
        path = archive.Path();
        EXPECT_TRUE(path.startsWith(archive.Dir()));
        // Declared after the archive, so it is destroyed before the directory is removed.
        TIBDatabase db;
        archive.Open(db);
        // RDB$RELATIONS is Firebird's own list of tables and views: a count of 1 shows that the
        // schema scripts ran, not merely that a file was made.
        EXPECT_EQ(testdb::Scalar(db, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE "
                                                    "RDB$RELATION_NAME='STOASP1'"))
                      .toInt(),
                  1);
    }
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
