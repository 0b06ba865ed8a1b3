// Transactions: parameters, conflicts between attachments, commit and rollback kinds.

#include "DbTestUtil.h"

#include <gtest/gtest.h>
#include <ibase.h>

TEST(Transaction, UnknownParameterIsRefusedWithItsNameAndNothingStarts) {
    TestDb t;
    TIBTransaction tr;
    tr.SetDefaultDatabase(&t.Db());
    tr.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowiat");
    try {
        tr.StartTransaction();
        FAIL() << "started with an unknown parameter";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("isc_tpb_nowiat"))) << e.what();
    }
    EXPECT_FALSE(tr.InTransaction());
}

TEST(Transaction, ConcurrencyNowaitFailsAtOnceOnARowAnotherAttachmentChanged) {
    TestDb t;
    t.CreateSampleTables();
    // Attachment A changes a row and keeps it uncommitted.
    TIBTransaction a;
    a.SetDefaultDatabase(&t.Db());
    ExecIn(t.Db(), a, QStringLiteral("UPDATE ITEMS SET QTY = 11 WHERE ID = 1"));

    auto other = t.Connect();
    TIBTransaction b;
    b.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
    b.SetDefaultDatabase(other.get());
    try {
        ExecIn(*other, b, QStringLiteral("UPDATE ITEMS SET ID = ID WHERE ID = 1"));
        FAIL() << "the probe did not see the pending change";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_update_conflict)) << e.what();
        EXPECT_EQ(e.SQLState(), QStringLiteral("40001"));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("update conflicts"))) << e.what();
    }
    // Another row is free.
    EXPECT_NO_THROW(ExecIn(*other, b, QStringLiteral("UPDATE ITEMS SET ID = ID WHERE ID = 2")));
    b.Rollback();

    a.Commit();
    // A new probe after the commit passes.
    b.StartTransaction();
    EXPECT_NO_THROW(ExecIn(*other, b, QStringLiteral("UPDATE ITEMS SET ID = ID WHERE ID = 1")));
    EXPECT_EQ(ValueIn(*other, b, QStringLiteral("SELECT QTY FROM ITEMS WHERE ID = 1")).toInt(), 11);
    b.Rollback();
}

TEST(Transaction, IsolationFollowsTheParameters) {
    TestDb t;
    t.CreateSampleTables();
    auto other = t.Connect();

    TIBTransaction snapshot, committed;
    snapshot.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
    committed.Params << QStringLiteral("isc_tpb_read_committed")
                     << QStringLiteral("isc_tpb_rec_version") << QStringLiteral("isc_tpb_wait");
    snapshot.SetDefaultDatabase(other.get());
    committed.SetDefaultDatabase(other.get());
    const QString qty = QStringLiteral("SELECT QTY FROM ITEMS WHERE ID = 1");
    EXPECT_EQ(ValueIn(*other, snapshot, qty).toInt(), 10);
    EXPECT_EQ(ValueIn(*other, committed, qty).toInt(), 10);

    t.Exec(QStringLiteral("UPDATE ITEMS SET QTY = 12 WHERE ID = 1;"));
    EXPECT_EQ(ValueIn(*other, snapshot, qty).toInt(), 10);  // its snapshot
    EXPECT_EQ(ValueIn(*other, committed, qty).toInt(), 12); // sees the commit
}

TEST(Transaction, ReadOnlyTransactionRefusesWrites) {
    TestDb t;
    t.CreateSampleTables();
    TIBTransaction tr;
    tr.Params << QStringLiteral("read_committed") << QStringLiteral("rec_version")
              << QStringLiteral("isc_tpb_read");
    tr.SetDefaultDatabase(&t.Db());
    try {
        ExecIn(t.Db(), tr, QStringLiteral("DELETE FROM ITEMS"));
        FAIL() << "a read-only transaction wrote";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_read_only_trans)) << e.what();
    }
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMS")).toInt(), 3);
}

TEST(Transaction, RetainingKeepsOpenQueriesAndFullEndsCloseThem) {
    TestDb t;
    t.Exec(QStringLiteral(R"(
CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY);
CREATE TABLE W (X INTEGER);
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < 2500) DO BEGIN I = I + 1; INSERT INTO N VALUES (:I); END
END^
SET TERM ; ^
)"));
    TIBQuery q;
    q.SetDatabase(&t.Db());
    q.SQL << QStringLiteral("SELECT ID FROM N ORDER BY ID");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1000);

    ExecIn(t.Db(), t.Tr(), QStringLiteral("INSERT INTO W VALUES (1)"));
    t.Tr().CommitRetaining();
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM W")).toInt(), 1); // committed
    ASSERT_TRUE(q.Active());
    q.FetchAll(); // the cursor still reads
    EXPECT_EQ(q.RecordCount(), 2500);
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 2500);

    ExecIn(t.Db(), t.Tr(), QStringLiteral("INSERT INTO W VALUES (2)"));
    t.Tr().RollbackRetaining();
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(t.Tr().InTransaction());
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM W")).toInt(), 1);

    t.Tr().Commit();
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(t.Tr().InTransaction());

    q.Open(); // starts the transaction again
    EXPECT_TRUE(t.Tr().InTransaction());
    ExecIn(t.Db(), t.Tr(), QStringLiteral("INSERT INTO W VALUES (3)"));
    t.Tr().Rollback();
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM W")).toInt(), 1);
}

TEST(Transaction, EndingAnInactiveTransactionIsAnError) {
    TestDb t;
    EXPECT_FALSE(t.Tr().InTransaction());
    EXPECT_THROW(t.Tr().Commit(), EIBError);
    EXPECT_THROW(t.Tr().RollbackRetaining(), EIBError);
    t.Tr().StartTransaction();
    EXPECT_THROW(t.Tr().StartTransaction(), EIBError);
}
