// The table dataset: index definitions, ordering, filter, its own write statements, emptying.

#include "DbTestUtil.h"

#include <gtest/gtest.h>

namespace {

class Table : public ::testing::Test {
protected:
    // Runs before each test, so every test starts from a fresh ORD table and a closed tab that
    // already points to it.
    void SetUp() override {
        // The column D tells the orders apart: rows are inserted as 30, 10, 20, come as 10, 20, 30
        // by D, as 20, 10, 30 by the key (B, A), and as 30, 20, 10 by the descending (C, D).
        t.Exec(QStringLiteral(R"(
CREATE TABLE ORD (
    A INTEGER NOT NULL,
    B VARCHAR(10) NOT NULL,
    C DATE DEFAULT '2000-01-01',
    D INTEGER,
    TOTAL COMPUTED BY (A * 2),
    CONSTRAINT PK_ORD PRIMARY KEY (B, A));
CREATE UNIQUE INDEX IX_ORD_D ON ORD (D);
CREATE DESCENDING INDEX IX_ORD_CD ON ORD (C, D);
CREATE INDEX IX_OFF ON ORD (A);
ALTER INDEX IX_OFF INACTIVE;
CREATE INDEX IX_EXPR ON ORD COMPUTED BY (UPPER(B));
INSERT INTO ORD (A, B, C, D) VALUES (1, 'y', '2024-01-03', 30);
INSERT INTO ORD (A, B, C, D) VALUES (2, 'x', '2024-01-01', 10);
INSERT INTO ORD (A, B, C, D) VALUES (1, 'x', '2024-01-02', 20);
)"));
        tab.SetDatabase(&t.Db());
        tab.TableName = QStringLiteral("ORD");
    }

    // The values of one column, in the order the table shows its rows.
    QStringList Column(const QString& name) {
        // This walks the table itself, so the cursor ends up behind the last row. A test that
        // needs a current record has to position it again afterwards.
        QStringList out;
        for (tab.First(); !tab.Eof(); tab.Next())
            out << tab.FieldByName(name)->AsString();
        return out;
    }

    // The database is declared before the table so that the table, which holds a pointer to it, is
    // destroyed first.
    TestDb t;
    TIBTable tab;
};

} // namespace

TEST_F(Table, IndexDefinitionsComeFromTheSystemTables) {
    // The definitions are read before Open, so they do not depend on an active dataset. The size
    // is asserted because the lines below index up to defs[2].
    const std::vector<TIndexDef>& defs = tab.IndexDefs();
    ASSERT_EQ(defs.size(), 3u); // the inactive and the expression index are left out
    EXPECT_EQ(defs[0].Name, QStringLiteral("PK_ORD"));
    EXPECT_EQ(defs[0].Fields, (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_TRUE(defs[0].Primary);
    EXPECT_TRUE(defs[0].Unique);
    EXPECT_EQ(defs[1].Name, QStringLiteral("IX_ORD_D"));
    EXPECT_EQ(defs[1].Fields, QStringList{QStringLiteral("D")});
    EXPECT_TRUE(defs[1].Unique);
    EXPECT_FALSE(defs[1].Primary);
    EXPECT_EQ(defs[2].Name, QStringLiteral("IX_ORD_CD"));
    EXPECT_EQ(defs[2].Fields, (QStringList{QStringLiteral("C"), QStringLiteral("D")}));
    EXPECT_TRUE(defs[2].Descending);
    EXPECT_FALSE(defs[2].Unique);

    tab.Open();
    EXPECT_EQ(tab.ClassName(), QStringLiteral("TIBTable"));
    // The key fields follow the order of the constraint, B before A, not the order of the columns
    // in the table.
    EXPECT_EQ(tab.KeyFieldNames, (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
}

TEST_F(Table, RowsFollowTheIndexFieldsTheIndexAndTheFilter) {
    // The lower-case name has to find the column D.
    tab.SetIndexFieldNames(QStringLiteral("d"));
    tab.Open();
    EXPECT_EQ(Column(QStringLiteral("D")),
              (QStringList{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30")}));

    // Changing the order of an open table keeps the current record.
    ASSERT_TRUE(tab.Locate(QStringLiteral("D"), 20));
    // The row with D = 20 is second by D but first by (B, A), so the record is kept by what it is;
    // keeping the row number would land on 10.
    tab.SetIndexFieldNames(QStringLiteral("B;A"));
    EXPECT_TRUE(tab.Active());
    EXPECT_EQ(tab.FieldByName(QStringLiteral("D"))->AsInteger(), 20);
    EXPECT_EQ(Column(QStringLiteral("D")),
              (QStringList{QStringLiteral("20"), QStringLiteral("10"), QStringLiteral("30")}));

    tab.Close();
    // The field list is emptied first, so that the index name alone decides the order.
    tab.SetIndexFieldNames(QString());
    tab.IndexName = QStringLiteral("IX_ORD_CD"); // descending
    tab.Open();
    EXPECT_EQ(Column(QStringLiteral("D")),
              (QStringList{QStringLiteral("30"), QStringLiteral("20"), QStringLiteral("10")}));

    // Takes the first definition, the primary key, and reorders the table while it stays open: no
    // Open follows.
    tab.SetFirstIndex();
    EXPECT_EQ(tab.IndexName, QStringLiteral("PK_ORD"));
    EXPECT_EQ(Column(QStringLiteral("D")),
              (QStringList{QStringLiteral("20"), QStringLiteral("10"), QStringLiteral("30")}));

    tab.Close();
    // Both conditions are needed: D > 15 leaves 30 and 20, and B = 'x' then drops 30.
    tab.Filter = QStringLiteral("D > 15 AND B = 'x'");
    tab.Open();
    EXPECT_EQ(Column(QStringLiteral("D")), QStringList{QStringLiteral("20")});

    tab.Close();
    // The setter takes the unknown name without complaint; the error comes at Open, which must
    // leave the table closed.
    tab.SetIndexFieldNames(QStringLiteral("NOSUCH"));
    EXPECT_THROW(tab.Open(), EIBError);
    EXPECT_FALSE(tab.Active());
}

TEST_F(Table, PostsWriteTheRecordByItsPrimaryKey) {
    // By D the first row is A = 2, B = 'x', D = 10. The edit changes A to 5, so the update has to
    // look for the old key value 2.
    tab.SetIndexFieldNames(QStringLiteral("D"));
    tab.Open();
    // Edit a key column and a plain one; the computed column is not written.
    tab.Edit();
    tab.FieldByName(QStringLiteral("A"))->SetAsInteger(5);
    tab.FieldByName(QStringLiteral("D"))->SetAsInteger(11);
    tab.Post();

    tab.Append();
    tab.FieldByName(QStringLiteral("A"))->SetAsInteger(9);
    tab.FieldByName(QStringLiteral("B"))->SetAsString(QStringLiteral("l´z"));
    tab.Post(); // C gets its default, D stays null

    ASSERT_TRUE(tab.Locate(QStringLiteral("D"), 30));
    tab.Delete();
    // The table was given no transaction of its own, so its three changes belong to this one.
    t.Tr().Commit();

    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT D FROM ORD WHERE B = 'x' AND A = 5")).toInt(), 11);
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM ORD WHERE B = 'x' AND A = 2")).toInt(),
              0);
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT C FROM ORD WHERE A = 9")).toDate(),
              QDate(2000, 1, 1));
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT B FROM ORD WHERE A = 9")).toString(),
              QStringLiteral("l´z"));
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM ORD WHERE D = 30")).toInt(), 0);
    // Three rows at the start, one appended and one deleted.
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM ORD")).toInt(), 3);
}

TEST_F(Table, RecordGoneMeanwhileIsReportedNotSkipped) {
    // Under read committed the other connection's committed delete is visible, so the statement
    // matches no row and the server reports no conflict. The dataset itself has to notice that
    // nothing was changed.
    TIBTransaction rc;
    rc.Params << QStringLiteral("read_committed") << QStringLiteral("rec_version")
              << QStringLiteral("nowait");
    rc.SetDefaultDatabase(&t.Db());
    tab.SetTransaction(&rc);
    tab.SetIndexFieldNames(QStringLiteral("D"));
    tab.Open();

    auto other = t.Connect();
    TIBTransaction tr;
    tr.SetDefaultDatabase(other.get());
    ExecIn(*other, tr, QStringLiteral("DELETE FROM ORD WHERE D = 10"));
    tr.Commit();

    // The current row is the first by D, the one with D = 10 that was just deleted elsewhere.
    tab.Edit();
    tab.FieldByName(QStringLiteral("C"))->SetAsDate(QDate(2030, 1, 1));
    EXPECT_THROW(tab.Post(), EIBError);
    // The refused post leaves the record in edit, so the edit is dropped before the delete is
    // tried.
    tab.Cancel();
    EXPECT_THROW(tab.Delete(), EIBError);
}

TEST_F(Table, TableWithoutPrimaryKeyChangesOneRowOfTwoEqualOnes) {
    t.Exec(QStringLiteral("CREATE TABLE DUP (X INTEGER, Y VARCHAR(5));"
                          "INSERT INTO DUP VALUES (1, 'a');"
                          "INSERT INTO DUP VALUES (1, 'a');"
                          "INSERT INTO DUP VALUES (NULL, 'n');"));
    tab.TableName = QStringLiteral("DUP");
    tab.SetIndexFieldNames(QStringLiteral("Y"));
    tab.Open();
    tab.Edit();
    tab.FieldByName(QStringLiteral("Y"))->SetAsString(QStringLiteral("b"));
    tab.Post();
    tab.Last(); // the row with a null X is found by "IS NULL"
    tab.Edit();
    tab.FieldByName(QStringLiteral("X"))->SetAsInteger(3);
    tab.Post();
    // The fetched rows keep their places after a post: the edited row is still first although 'b'
    // now sorts after 'a'.
    tab.First();
    tab.Delete(); // the edited row, (1, 'b')
    t.Tr().Commit();
    // Untouched: the other (1, 'a'); changing or deleting both would leave "3n".
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT LIST(X || Y) FROM (SELECT X, Y FROM DUP ORDER BY Y)"))
                  .toString(),
              QStringLiteral("1a,3n"));
}

TEST_F(Table, EmptyTableDeletesEveryRow) {
    tab.Open();
    ASSERT_EQ(tab.RecordCount(), 3);
    // The rows go within the current transaction and the table stays open, now showing none. The
    // commit below makes it permanent.
    tab.EmptyTable();
    EXPECT_TRUE(tab.Active());
    EXPECT_TRUE(tab.IsEmpty());
    t.Tr().Commit();
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM ORD")).toInt(), 0);
}
