// Connections: creation, opening by name, the character set, handle ownership, bad input.

#include "DbTestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <ibase.h>

namespace {

// An unreadable file gives an empty array, the same as an empty file, so the result is only
// telling when compared with content that is not empty.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Connection, CreatedDatabaseHasPageSizeDialectAndCharacterSet) {
    TestDb t;
    ASSERT_TRUE(t.Db().Connected());
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT MON$PAGE_SIZE FROM MON$DATABASE")).toInt(), 4096);
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT MON$SQL_DIALECT FROM MON$DATABASE")).toInt(), 3);
    // System name columns are blank-padded CHAR, hence the trimming before the comparison.
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE"))
                  .toString()
                  .trimmed(),
              QStringLiteral("WIN1252"));
    // The connection itself talks WIN1252.
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT C.RDB$CHARACTER_SET_NAME FROM MON$ATTACHMENTS A "
                                      "JOIN RDB$CHARACTER_SETS C "
                                      "ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID "
                                      "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION"))
                  .toString()
                  .trimmed(),
              QStringLiteral("WIN1252"));
}

TEST(Connection, ReopensByPathWithTheParameterList) {
    TestDb t;
    t.Exec(QStringLiteral("CREATE TABLE K (ID INTEGER); INSERT INTO K VALUES (7);"));
    t.Db().Close();
    EXPECT_FALSE(t.Db().Connected());

    // The assignment replaces the whole list. The entries mix upper, lower and capitalised names,
    // so opening has to match them without regard to case.
    t.Db().Params =
        QStringList{QStringLiteral("USER_NAME=SYSDBA"), QStringLiteral("Password=masterkey"),
                    QStringLiteral("lc_ctype=WIN1252")};
    t.Db().Open();
    ASSERT_TRUE(t.Db().Connected());
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT ID FROM K")).toInt(), 7);
}

TEST(Connection, MissingDatabaseIsRefusedWithTheServerMessageAndCreatesNothing) {
    QTemporaryDir dir;
    // Only the path is made up here; no file exists behind it.
    const QString path = dir.filePath(QStringLiteral("missing.fdb"));
    TIBDatabase db;
    db.DatabaseName = path;
    db.Params << QStringLiteral("user_name=SYSDBA");
    try {
        db.Open();
        FAIL() << "opened a database that does not exist";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_io_error)) << e.what();
        // The code must be the leading one of the error, not just one found somewhere in the
        // status as HasCode accepts.
        EXPECT_EQ(e.IBErrorCode(), isc_io_error);
        EXPECT_TRUE(e.Message().contains(path)) << e.what();
        EXPECT_FALSE(e.SQLState().isEmpty());
        EXPECT_NE(e.SQLCode(), 0);
    }
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(Connection, FileThatIsNotADatabaseIsNeitherOpenedNorOverwritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.fdb"));
    // With the text line in front this is a little over 16 pages of 4096 bytes, so the refusal
    // cannot come from the file being shorter than a page.
    QByteArray content(64 * 1024, 'x');
    content.prepend("just some text, not a database\n");
    {
        // The block closes the file, which flushes the buffered write before the database layer
        // looks at it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    TIBDatabase db;
    db.DatabaseName = path;
    db.Params << QStringLiteral("user_name=SYSDBA");
    EXPECT_THROW(db.Open(), EIBError);
    EXPECT_FALSE(db.Connected());

    // Creation takes its parameters as SQL clauses (USER "..."), while opening takes name=value
    // entries.
    db.Params = QStringList{QStringLiteral("USER \"SYSDBA\""), QStringLiteral("PASSWORD \"x\""),
                            QStringLiteral("PAGE_SIZE 4096")};
    EXPECT_THROW(db.CreateDatabase(), EIBError);
    EXPECT_FALSE(db.Connected());
    // A byte for byte comparison: a refused creation must not have written even a header.
    EXPECT_EQ(ReadAll(path), content);
}

TEST(Connection, CreatingOverAnExistingDatabaseKeepsIt) {
    TestDb t;
    t.Exec(QStringLiteral("CREATE TABLE K (ID INTEGER); INSERT INTO K VALUES (1);"));
    TIBDatabase again;
    again.DatabaseName = t.Path();
    again.Params << QStringLiteral("USER \"SYSDBA\"") << QStringLiteral("PASSWORD \"masterkey\"")
                 << QStringLiteral("PAGE_SIZE 4096");
    // The first connection is still attached here; its committed row is counted afterwards to show
    // that the old file is the one in place.
    EXPECT_THROW(again.CreateDatabase(), EIBError);
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM K")).toInt(), 1);
}

TEST(Connection, UnknownParameterIsRefusedWithItsText) {
    TestDb t;
    // Parameters are read when opening, so the connection from the fixture has to be closed first.
    t.Db().Close();
    t.Db().Params << QStringLiteral("colour=blue");
    try {
        t.Db().Open();
        FAIL() << "accepted an unknown parameter";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("colour=blue"))) << e.what();
    }
    EXPECT_FALSE(t.Db().Connected());
}

TEST(Connection, EveryHandleComesBack) {
    TestDb t;
    t.CreateSampleTables();
    // Taken after the sample tables exist, so whatever the connection keeps for itself after
    // running a script is part of the baseline.
    const int baseline = t.Db().AttachmentRefCount();
    ASSERT_GT(baseline, 0);
    // Statements and transactions the server holds for this connection.
    const QString serverObjects =
        QStringLiteral("SELECT (SELECT COUNT(*) FROM MON$STATEMENTS S "
                       "        WHERE S.MON$ATTACHMENT_ID = CURRENT_CONNECTION) * 1000 + "
                       "       (SELECT COUNT(*) FROM MON$TRANSACTIONS T "
                       "        WHERE T.MON$ATTACHMENT_ID = CURRENT_CONNECTION) FROM RDB$DATABASE");
    // Two counts packed in one number: 2 statements and 1 transaction give 2001. The query counts
    // its own statement and transaction too, but equally in each reading, so they cancel out. Each
    // Scalar uses a new transaction, which matters because the monitoring tables are frozen at
    // their first read within one.
    const int held = t.Scalar(serverObjects).toInt();
    {
        // Declared before the statements and the query, so it is destroyed after them and they can
        // still release their handles against it.
        TIBTransaction tr;
        tr.SetDefaultDatabase(&t.Db());
        TIBSQL q;
        q.Database = &t.Db();
        q.Transaction = &tr;
        q.SQL << QStringLiteral("SELECT ID, NOTES FROM ITEMS WHERE ID > :ID");
        q.Params().Set(QStringLiteral("ID"), 0);
        q.ExecQuery(); // a cursor, and a blob read with the first row
        EXPECT_EQ(q.Value(1).toString(), QStringLiteral("first"));

        TIBSQL w;
        w.Database = &t.Db();
        w.Transaction = &tr;
        w.SQL << QStringLiteral("UPDATE ITEMS SET NOTES = :N WHERE ID = 2");
        w.Params().Set(QStringLiteral("N"), QStringLiteral("a blob written"));
        w.ExecQuery();

        TIBQuery query;
        query.SetDatabase(&t.Db());
        query.SetTransaction(&tr);
        query.SQL << QStringLiteral("SELECT * FROM ITEMS");
        query.Open();
        tr.CommitRetaining();
        // The retaining commit keeps the transaction going; the rollback ends it, and the dataset
        // opened in it must close as well.
        tr.Rollback();
        EXPECT_FALSE(query.Active());
        // The statement object is executed a second time in the new transaction, so that a cursor
        // is open again when the block ends.
        tr.StartTransaction();
        q.ExecQuery();
        // Guards the final comparison: if the monitoring query did not notice open objects, equal
        // counts at the end would prove nothing.
        EXPECT_GT(t.Scalar(serverObjects).toInt(), held);
        // Destroyed with a cursor open and the transaction active.
    }
    EXPECT_EQ(t.Db().AttachmentRefCount(), baseline);
    EXPECT_EQ(t.Scalar(serverObjects).toInt(), held);
}

TEST(Connection, DefaultTransactionAndDefaultDatabaseNameEachOther) {
    TIBDatabase db;
    TIBTransaction first, second;
    first.SetDefaultDatabase(&db);
    // Naming the database on the transaction also fills the database's empty default slot.
    EXPECT_EQ(db.DefaultTransaction(), &first);
    second.SetDefaultDatabase(&db);
    EXPECT_EQ(db.DefaultTransaction(), &first); // an existing default stays

    TIBDatabase other;
    TIBTransaction third;
    // The same link made from the other side.
    other.SetDefaultTransaction(&third);
    EXPECT_EQ(third.DefaultDatabase(), &other);
}

TEST(Connection, ClosingEndsDataSetsAndTransactions) {
    TestDb t;
    t.CreateSampleTables();
    TIBQuery q;
    q.SetDatabase(&t.Db());
    q.SQL << QStringLiteral("SELECT * FROM ITEMS");
    q.Open();
    // Nobody started it explicitly: opening the query did, in the database's default transaction.
    ASSERT_TRUE(t.Tr().InTransaction());
    t.Db().Close();
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(t.Tr().InTransaction());
    EXPECT_FALSE(t.Db().Connected());
    // The query comes back on the reopened connection.
    t.Db().Open();
    // Neither the SQL nor the database is set again; both survive the closed connection.
    q.Open();
    EXPECT_EQ(q.RecordCount(), 3);
}

TEST(Connection, TransactionOutlivingItsDatabaseForgetsIt) {
    auto tr = std::make_unique<TIBTransaction>();
    {
        TestDb t;
        // TestDb already has a default transaction, so this one is not the database's default. It
        // must be released all the same when the database goes.
        tr->SetDefaultDatabase(&t.Db());
        tr->StartTransaction();
    }
    EXPECT_EQ(tr->DefaultDatabase(), nullptr);
    EXPECT_FALSE(tr->InTransaction());
    // Without a database there is nothing to start on, and the call must throw rather than use the
    // dead pointer.
    EXPECT_THROW(tr->StartTransaction(), EIBError);
}
