// The query dataset: lazy fetching, parameters, the update object, bookmarks.

#include "DbTestUtil.h"

#include <gtest/gtest.h>

namespace {

class Query : public ::testing::Test {
protected:
    void SetUp() override {
        t.CreateSampleTables();
        q.SetDatabase(&t.Db());
    }

    QVariant Committed(const QString& sql) { return t.Scalar(sql); }

    TestDb t;
    TIBQuery q;
};

} // namespace

TEST_F(Query, LargeResultIsFetchedInChunksOnDemand) {
    t.Exec(QStringLiteral(R"(
CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(20));
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < 100000) DO BEGIN I = I + 1; INSERT INTO BIG VALUES (:I, 'row ' || :I); END
END^
SET TERM ; ^
)"));
    q.SQL << QStringLiteral("SELECT * FROM BIG ORDER BY ID");
    q.Open();
    EXPECT_EQ(q.RecNo(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("TXT"))->AsString(), QStringLiteral("row 1"));
    EXPECT_EQ(q.RecordCount(), 1000); // one chunk, not the table
    EXPECT_TRUE(q.CanFetchMore());

    q.SetRecNo(2500);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 2500);
    EXPECT_EQ(q.RecordCount(), 3000);

    q.FetchAll();
    EXPECT_EQ(q.RecordCount(), 100000);
    EXPECT_FALSE(q.CanFetchMore());
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("TXT"))->AsString(), QStringLiteral("row 100000"));
}

TEST_F(Query, ParametersAreBoundAtOpen) {
    q.SQL << QStringLiteral("SELECT ID, NAME FROM ITEMS WHERE QTY >= :MINQTY ORDER BY ID");
    q.Params().Set(QStringLiteral("MINQTY"), 10);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    q.Close();
    q.Params().Set(QStringLiteral("MINQTY"), 100);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Nut"));
    EXPECT_EQ(q.FieldDefs()[0].Origin, QStringLiteral("ITEMS.ID"));
    EXPECT_EQ(q.ClassName(), QStringLiteral("TIBQuery"));
}

TEST_F(Query, UpdateObjectWritesEditedInsertedAndDeletedRecords) {
    TIBUpdateSQL upd;
    upd.ModifySQL << QStringLiteral("UPDATE ITEMS SET") << QStringLiteral("ID = :ID,")
                  << QStringLiteral("NAME = :NAME,") << QStringLiteral("PRICE = :PRICE,")
                  << QStringLiteral("NOTES = :NOTES") << QStringLiteral("WHERE ID = :OLD_ID");
    upd.InsertSQL << QStringLiteral("INSERT INTO ITEMS (ID, CODE, NAME, PRICE)")
                  << QStringLiteral("VALUES (:ID, :CODE, :NAME, :PRICE)");
    upd.DeleteSQL << QStringLiteral("DELETE FROM ITEMS WHERE ID = :OLD_ID");
    q.UpdateObject = &upd;
    q.SQL << QStringLiteral("SELECT * FROM ITEMS ORDER BY ID");
    q.Open();

    // Edit, including the key itself: the old key finds the row.
    q.Edit();
    q.FieldByName(QStringLiteral("ID"))->SetAsInteger(10);
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bolt M8 l´acciaio"));
    q.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(2.75);
    q.FieldByName(QStringLiteral("NOTES"))->SetValue(QStringLiteral("a longer note\non two lines"));
    q.Post();

    q.Append();
    q.FieldByName(QStringLiteral("ID"))->SetAsInteger(4);
    q.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("D4"));
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Pin"));
    q.FieldByName(QStringLiteral("PRICE"))->SetAsString(QStringLiteral("0,05"));
    q.Post();

    ASSERT_TRUE(q.Locate(QStringLiteral("ID"), 2));
    q.Delete();

    t.Tr().Commit();
    EXPECT_EQ(Committed(QStringLiteral("SELECT NAME FROM ITEMS WHERE ID = 10")).toString(),
              QStringLiteral("Bolt M8 l´acciaio"));
    EXPECT_DOUBLE_EQ(Committed(QStringLiteral("SELECT PRICE FROM ITEMS WHERE ID = 10")).toDouble(),
                     2.75);
    EXPECT_EQ(Committed(QStringLiteral("SELECT NOTES FROM ITEMS WHERE ID = 10")).toString(),
              QStringLiteral("a longer note\non two lines"));
    EXPECT_DOUBLE_EQ(Committed(QStringLiteral("SELECT PRICE FROM ITEMS WHERE ID = 4")).toDouble(),
                     0.05);
    EXPECT_EQ(Committed(QStringLiteral("SELECT LIST(ID) FROM (SELECT ID FROM ITEMS ORDER BY ID)"))
                  .toString(),
              QStringLiteral("3,4,10"));
}

TEST_F(Query, EditingWithoutUpdateObjectIsRefusedAndWritesNothing) {
    q.SQL << QStringLiteral("SELECT * FROM ITEMS ORDER BY ID");
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("changed"));
    EXPECT_THROW(q.Post(), EIBError);
    EXPECT_EQ(q.State(), TDataSetState::dsEdit); // the edit is still there to cancel
    q.Cancel();
    EXPECT_EQ(q.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bolt"));
    EXPECT_THROW(q.Delete(), EIBError);
    EXPECT_EQ(q.RecordCount(), 3);
    t.Tr().Commit();
    EXPECT_EQ(Committed(QStringLiteral("SELECT NAME FROM ITEMS WHERE ID = 1")).toString(),
              QStringLiteral("Bolt"));
}

TEST_F(Query, UpdateParameterWithoutAFieldIsRefused) {
    TIBUpdateSQL upd;
    upd.ModifySQL << QStringLiteral("UPDATE ITEMS SET NAME = :NAME WHERE ID = :OLD_IDENT");
    q.UpdateObject = &upd;
    q.SQL << QStringLiteral("SELECT * FROM ITEMS ORDER BY ID");
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("changed"));
    try {
        q.Post();
        FAIL() << "posted with an unbound parameter";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("OLD_IDENT"))) << e.what();
    }
    q.Cancel();
    q.Append();
    q.FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
    EXPECT_THROW(q.Post(), EIBError); // no insert statement
}

TEST_F(Query, BookmarkSurvivesAReopenWhileTheRowExists) {
    q.SQL << QStringLiteral("SELECT * FROM ITEMS ORDER BY ID");
    q.KeyFieldNames << QStringLiteral("ID");
    q.Open();
    ASSERT_TRUE(q.Locate(QStringLiteral("ID"), 3));
    const TBookmark at3 = q.GetBookmark();

    auto other = t.Connect();
    auto otherUser = [&](const QString& sql) {
        TIBTransaction tr;
        tr.SetDefaultDatabase(other.get());
        ExecIn(*other, tr, sql);
        tr.Commit();
    };
    auto refresh = [&] {
        q.Close();
        t.Tr().Rollback();
        q.Open();
    };
    // Another user inserts a row before it: the record moves, the bookmark follows.
    otherUser(QStringLiteral("INSERT INTO ITEMS (ID, CODE) VALUES (0, 'Z0')"));
    refresh();
    q.GotoBookmark(at3);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
    EXPECT_EQ(q.RecNo(), 4);

    otherUser(QStringLiteral("DELETE FROM ITEMS WHERE ID = 3"));
    refresh();
    EXPECT_FALSE(q.BookmarkValid(at3));
    EXPECT_THROW(q.GotoBookmark(at3), std::runtime_error);
}

TEST_F(Query, ExecSQLRunsStatementsWithParameters) {
    q.SQL << QStringLiteral("UPDATE ITEMS SET QTY = :Q WHERE ID = :ID");
    q.Params().Set(QStringLiteral("Q"), 77);
    q.Params().Set(QStringLiteral("ID"), 2);
    q.ExecSQL();
    t.Tr().Commit();
    EXPECT_EQ(Committed(QStringLiteral("SELECT QTY FROM ITEMS WHERE ID = 2")).toInt(), 77);
}

TEST_F(Query, EventsAroundOpenAndCloseFire) {
    QStringList seen;
    q.BeforeOpen = [&](TDataSet*) { seen << QStringLiteral("before open"); };
    q.AfterOpen = [&](TDataSet* ds) {
        seen << QStringLiteral("after open %1").arg(ds->RecordCount());
    };
    q.BeforeClose = [&](TDataSet*) { seen << QStringLiteral("before close"); };
    q.SQL << QStringLiteral("SELECT * FROM ITEMS");
    q.Open();
    t.Tr().Commit(); // closes the query
    EXPECT_EQ(seen, (QStringList{QStringLiteral("before open"), QStringLiteral("after open 3"),
                                 QStringLiteral("before close")}));
}
