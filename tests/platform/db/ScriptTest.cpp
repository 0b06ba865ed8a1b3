// The schema-script runner.

#include "DbTestUtil.h"

#include <gtest/gtest.h>

// Feeds multi-statement SQL to TestDb::Exec and checks what is left in the database and in the
// transaction afterwards. One test covers a run that succeeds, the other two a run stopped by a
// statement the server refuses. Definitions are committed as the script goes, while rows stay in
// the open transaction until a commit, so the order of the checks after a failure matters.
TEST(Script, RunsDefinitionsTriggersAndDataInOrder) {
    TestDb t;
    t.Exec(QStringLiteral(R"(
/* Tables; of the test */
CREATE TABLE NOTE (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(30), STAMP VARCHAR(10));
CREATE GENERATOR G_NOTE; -- used by the trigger; really
SET TERM ^ ;
CREATE TRIGGER NOTE_BI FOR NOTE BEFORE INSERT AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_NOTE, 1);
  NEW.STAMP = 'set;by;trg';
END^
SET TERM ; ^
INSERT INTO NOTE (TXT) VALUES ('a;b');   -- the table and trigger are usable at once
INSERT INTO NOTE (TXT) VALUES ('it''s; fine');
COMMIT;
SET SQL DIALECT 3;
UPDATE NOTE SET TXT = TXT || '!' WHERE ID = 2;
)"));
    // The last UPDATE has no COMMIT of its own, so a closed transaction here means the successful
    // run committed it. Check this before the queries below.
    EXPECT_FALSE(t.Tr().InTransaction()); // committed at the end
    // The trigger numbers the rows 1 and 2 from the generator, so only the second text gets the
    // '!'.
    EXPECT_EQ(
        t.Scalar(QStringLiteral("SELECT LIST(TXT, '|') FROM (SELECT TXT FROM NOTE ORDER BY ID)"))
            .toString(),
        QStringLiteral("a;b|it's; fine!"));
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT STAMP FROM NOTE WHERE ID = 1")).toString(),
              QStringLiteral("set;by;trg"));
}

TEST(Script, FailingStatementIsNamedAndEarlierWorkIsNotLost) {
    TestDb t;
    try {
        t.Exec(QStringLiteral("CREATE TABLE A (X INTEGER);\n"
                              "INSERT INTO A VALUES (1);\n"
                              "INSERT INTO MISSING_TABLE VALUES (2);\n"
                              "INSERT INTO A VALUES (3);\n"));
        // A fatal failure, because the catch block below holds the real checks and would be
        // skipped without an exception.
        FAIL() << "the script ran past a failing statement";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("MISSING_TABLE"))) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("INSERT INTO MISSING_TABLE VALUES (2)")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Table unknown"))) << e.what();
        EXPECT_EQ(e.SQLCode(), -204);
    }
    // The definition was committed; the row inserted after it waits in the transaction.
    EXPECT_EQ(t.Db().TableNames(), QStringList{QStringLiteral("A")});
    ASSERT_TRUE(t.Tr().InTransaction());
    // Commits the row with 1. The list is then "1" and not "1,3", since execution stopped at the
    // failing statement.
    t.Tr().Commit();
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT LIST(X) FROM A")).toString(), QStringLiteral("1"));
}

TEST(Script, DefinitionRefusedByTheServerNamesItsStatement) {
    TestDb t;
    try {
        t.Exec(QStringLiteral("CREATE TABLE A (X INTEGER);\nCREATE TABLE A (Y INTEGER);"));
        FAIL();
    } catch (const EIBError& e) {
        // The statement is the last line of the message, without its terminating semicolon.
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("\nCREATE TABLE A (Y INTEGER)")))
            << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("A"))) << e.what();
    }
    EXPECT_EQ(t.Db().TableNames(), QStringList{QStringLiteral("A")});
}
