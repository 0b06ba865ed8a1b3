// Transactions: parameters, conflicts between attachments, commit and rollback kinds.

#include "DbTestUtil.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <stdexcept>

TEST(Transaction, UnknownParameterIsRefusedWithItsNameAndNothingStarts) {
    TestDb t;
    TIBTransaction tr;
    tr.SetDefaultDatabase(&t.Db());
    // The first name is valid and the second is not, so the message has to single out the one that
    // failed.
    tr.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowiat");
    try {
        tr.StartTransaction();
        // FAIL records the failure and returns from the test; it throws nothing, so the catch
        // below never sees it.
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
    // The transaction is not started by hand: ExecIn starts it when needed. Until it ends, row 1
    // stays locked by this attachment, with QTY going from 10 to 11.
    a.SetDefaultDatabase(&t.Db());
    ExecIn(t.Db(), a, QStringLiteral("UPDATE ITEMS SET QTY = 11 WHERE ID = 1"));

    // A second attachment to the same database. It is declared before the transaction that uses
    // it, so it outlives that transaction.
    auto other = t.Connect();
    TIBTransaction b;
    // With nowait the conflict comes back at once. A waiting transaction would block here for
    // good, since the one it waits for is ended further down in this same thread.
    b.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
    b.SetDefaultDatabase(other.get());
    try {
        // Setting ID to itself changes no value but still needs the right to write the row, which
        // makes it a probe for a pending change.
        ExecIn(*other, b, QStringLiteral("UPDATE ITEMS SET ID = ID WHERE ID = 1"));
        FAIL() << "the probe did not see the pending change";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_update_conflict)) << e.what();
        EXPECT_EQ(e.SQLState(), QStringLiteral("40001"));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("update conflicts"))) << e.what();
    }
    // Another row is free.
    EXPECT_NO_THROW(ExecIn(*other, b, QStringLiteral("UPDATE ITEMS SET ID = ID WHERE ID = 2")));
    // The conflict failed only the statement, as row 2 showed, so this transaction is still
    // active. It has to end here because its snapshot is older than the commit below and row 1
    // would go on conflicting with it.
    b.Rollback();

    a.Commit();
    // A new probe after the commit passes.
    b.StartTransaction();
    EXPECT_NO_THROW(ExecIn(*other, b, QStringLiteral("UPDATE ITEMS SET ID = ID WHERE ID = 1")));
    EXPECT_EQ(ScalarIn(*other, b, QStringLiteral("SELECT QTY FROM ITEMS WHERE ID = 1")).toInt(),
              11);
    b.Rollback();
}

TEST(Transaction, IsolationFollowsTheParameters) {
    TestDb t;
    t.CreateSampleTables();
    auto other = t.Connect();

    // Both transactions run on the same attachment, so a difference in what they read comes from
    // their parameters alone.
    TIBTransaction snapshot, committed;
    snapshot.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
    committed.Params << QStringLiteral("isc_tpb_read_committed")
                     << QStringLiteral("isc_tpb_rec_version") << QStringLiteral("isc_tpb_wait");
    snapshot.SetDefaultDatabase(other.get());
    committed.SetDefaultDatabase(other.get());
    const QString qty = QStringLiteral("SELECT QTY FROM ITEMS WHERE ID = 1");
    // These first reads also start the two transactions. The snapshot is fixed at this point; if
    // it first read after the update below, it would see 12 as well.
    EXPECT_EQ(ScalarIn(*other, snapshot, qty).toInt(), 10);
    EXPECT_EQ(ScalarIn(*other, committed, qty).toInt(), 10);

    // This work is committed when the call returns, from outside both transactions, which are
    // still open.
    t.Exec(QStringLiteral("UPDATE ITEMS SET QTY = 12 WHERE ID = 1;"));
    EXPECT_EQ(ScalarIn(*other, snapshot, qty).toInt(), 10);  // its snapshot
    EXPECT_EQ(ScalarIn(*other, committed, qty).toInt(), 12); // sees the commit
}

TEST(Transaction, ReadOnlyTransactionRefusesWrites) {
    TestDb t;
    t.CreateSampleTables();
    TIBTransaction tr;
    // Names are accepted with and without the isc_tpb_ prefix, even mixed in one list. The last
    // one makes the transaction read-only.
    tr.Params << QStringLiteral("read_committed") << QStringLiteral("rec_version")
              << QStringLiteral("isc_tpb_read");
    tr.SetDefaultDatabase(&t.Db());
    try {
        ExecIn(t.Db(), tr, QStringLiteral("DELETE FROM ITEMS"));
        FAIL() << "a read-only transaction wrote";
    } catch (const EIBError& e) {
        // The code is the server's own, so the statement did reach it and was refused there.
        EXPECT_TRUE(e.HasCode(isc_read_only_trans)) << e.what();
    }
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMS")).toInt(), 3);
}

TEST(Transaction, RetainingKeepsOpenQueriesAndFullEndsCloseThem) {
    TestDb t;
    // 2500 rows are more than the query reads when it opens, so its cursor still has work left
    // when the transaction ends. The terminator is switched to ^ because the block contains
    // semicolons.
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
    // Opening reads a first batch of 1000 rows; the other 1500 are still on the server, to be read
    // through the open cursor.
    ASSERT_EQ(q.RecordCount(), 1000);

    // The query has no transaction of its own, so it shares this one. The insert goes to another
    // table and leaves the rows being read alone.
    ExecIn(t.Db(), t.Tr(), QStringLiteral("INSERT INTO W VALUES (1)"));
    t.Tr().CommitRetaining();
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM W")).toInt(), 1); // committed
    ASSERT_TRUE(q.Active());
    q.FetchAll(); // the cursor still reads
    // The 1500 rows fetched after the commit prove that the cursor itself survived, not just the
    // rows already in memory.
    EXPECT_EQ(q.RecordCount(), 2500);
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 2500);

    // The second row is undone by the retaining rollback, so the count stays 1, while the query
    // and the transaction go on.
    ExecIn(t.Db(), t.Tr(), QStringLiteral("INSERT INTO W VALUES (2)"));
    t.Tr().RollbackRetaining();
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(t.Tr().InTransaction());
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM W")).toInt(), 1);

    // A full commit ends the transaction, and the cursor with it, so the dataset cannot stay open.
    t.Tr().Commit();
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(t.Tr().InTransaction());

    q.Open(); // starts the transaction again
    EXPECT_TRUE(t.Tr().InTransaction());
    // A full rollback closes the query like the commit did and also drops this row: the count is
    // still 1.
    ExecIn(t.Db(), t.Tr(), QStringLiteral("INSERT INTO W VALUES (3)"));
    t.Tr().Rollback();
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM W")).toInt(), 1);
}

// ---------------------------------------------------------------------------------------------
// A commit while a record is in edit

namespace {

// The first item in a query of its own transaction, whose edits go back through an update
// object. NAME 'VIETATO' is refused by the server.
struct ItemInEdit {
    // The trigger is created and committed before the query opens, so the transaction started by
    // that open already works under it.
    explicit ItemInEdit(TestDb& t) {
        t.Exec(QStringLiteral(R"(
CREATE EXCEPTION E_NAME 'name refused';
SET TERM ^ ;
CREATE TRIGGER ITEMS_NAME FOR ITEMS BEFORE UPDATE AS
BEGIN
  IF (NEW.NAME = 'VIETATO') THEN EXCEPTION E_NAME;
END^
SET TERM ; ^
)"));
        // The transaction is separate from the default one of the test database, so reads through
        // t show only what has been committed.
        tr.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
        tr.SetDefaultDatabase(&t.Db());
        // :NAME takes the edited value, while :OLD_ID takes the value the field had before the
        // edit, which is what finds the row.
        u.ModifySQL << QStringLiteral("UPDATE ITEMS SET NAME = :NAME WHERE ID = :OLD_ID");
        q.SetDatabase(&t.Db());
        q.SetTransaction(&tr);
        q.UpdateObject = &u;
        q.SQL << QStringLiteral("SELECT ID, NAME FROM ITEMS WHERE ID = 1");
        q.Open();
    }
    // Leaves the record in edit without posting it; the tests rely on the commit to do that.
    void Type(const QString& name) {
        q.Edit();
        q.FieldByName(QStringLiteral("NAME"))->SetAsString(name);
    }
    // Lets one test body cover both kinds of commit.
    void End(bool retaining) { retaining ? tr.CommitRetaining() : tr.Commit(); }
    // Members are destroyed in reverse order: the query goes first, while the update object and
    // the transaction it points to still exist.
    TIBUpdateSQL u;
    TIBTransaction tr;
    TIBQuery q;
};

} // namespace

TEST(Transaction, ACommitPostsTheRecordInEditFirst) {
    for (const bool retaining : {false, true}) {
        SCOPED_TRACE(retaining ? "CommitRetaining" : "Commit");
        // Each pass has a database of its own, so the second kind of commit does not find the name
        // already changed.
        TestDb t;
        t.CreateSampleTables();
        ItemInEdit item(t);
        item.Type(QStringLiteral("Bullone"));
        // No Post was called, so the new name can reach the table only through the commit.
        item.End(retaining);
        EXPECT_EQ(t.Scalar(QStringLiteral("SELECT NAME FROM ITEMS WHERE ID = 1")).toString(),
                  QStringLiteral("Bullone"));
        // A plain commit closes the query. A retaining one leaves it open, and the record then has
        // to be back in browse with the new name.
        EXPECT_EQ(item.q.Active(), retaining);
        if (retaining) {
            EXPECT_EQ(item.q.State(), TDataSetState::dsBrowse);
            EXPECT_EQ(item.q.FieldByName(QStringLiteral("NAME"))->AsString(), "Bullone");
        }
    }
}

TEST(Transaction, ACommitWhosePostIsRefusedCommitsNothingAndKeepsTheEdit) {
    for (const bool retaining : {false, true}) {
        SCOPED_TRACE(retaining ? "CommitRetaining" : "Commit");
        TestDb t;
        t.CreateSampleTables();
        ItemInEdit item(t);
        // Other work of the same transaction waits for the commit too.
        ExecIn(t.Db(), item.tr, QStringLiteral("UPDATE ITEMS SET QTY = 99 WHERE ID = 2"));
        item.Type(QStringLiteral("VIETATO"));
        try {
            // The post inside the commit hits the trigger. Its error must come out of the commit
            // before anything is made permanent.
            item.End(retaining);
            FAIL() << "committed over a refused post";
        } catch (const EIBError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("name refused"))) << e.what();
        }
        // The transaction and the edit both survive with the refused text still in the field, so
        // it can be corrected and not typed again.
        EXPECT_TRUE(item.tr.InTransaction());
        EXPECT_EQ(item.q.State(), TDataSetState::dsEdit);
        EXPECT_EQ(item.q.FieldByName(QStringLiteral("NAME"))->AsString(), "VIETATO");
        // Read from outside the transaction: row 2 still has 200 and not the pending 99, so the
        // other work was not committed without the refused record.
        EXPECT_EQ(t.Scalar(QStringLiteral("SELECT QTY FROM ITEMS WHERE ID = 2")).toInt(), 200);
        EXPECT_EQ(t.Scalar(QStringLiteral("SELECT NAME FROM ITEMS WHERE ID = 1")).toString(),
                  QStringLiteral("Bolt"));

        // Corrected, the same commit keeps both.
        item.q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bullone"));
        // The transaction never ended, so the pending QTY = 99 is committed together with the
        // corrected name.
        item.End(retaining);
        EXPECT_EQ(t.Scalar(QStringLiteral("SELECT NAME FROM ITEMS WHERE ID = 1")).toString(),
                  QStringLiteral("Bullone"));
        EXPECT_EQ(t.Scalar(QStringLiteral("SELECT QTY FROM ITEMS WHERE ID = 2")).toInt(), 99);
    }
}

TEST(Transaction, ItsEndUnderADatasetWhoseCloseHandlerFailsStillClosesTheDataset) {
    TestDb t;
    t.CreateSampleTables();
    int handlerCalls = 0;
    // The handler counts its calls before it throws, so the test can tell that it ran although its
    // error goes nowhere.
    const auto failing = [&](TDataSet*) {
        ++handlerCalls;
        throw std::runtime_error("the layout cannot be stored");
    };
    // The transaction destroyed under the dataset.
    TIBQuery q;
    {
        // The inner block makes the transaction die before the query that uses it. The handler's
        // exception must not leave the destructor, where it would end the program.
        TIBTransaction tr;
        tr.SetDefaultDatabase(&t.Db());
        q.SetDatabase(&t.Db());
        q.SetTransaction(&tr);
        q.SQL << QStringLiteral("SELECT ID FROM ITEMS");
        q.Open();
        // Set after the open, so the first close it meets is the one forced by the transaction's
        // end.
        q.BeforeClose = failing;
    }
    EXPECT_FALSE(q.Active());
    // The query must drop its pointer, or it would go on naming a destroyed object.
    EXPECT_EQ(q.Transaction(), nullptr);
    EXPECT_GE(handlerCalls, 1); // it was asked first
    // The connection closed under it.
    q.Open();
    // With its own transaction gone the query runs in the database's default one, which is why
    // that one is checked at the end. The failing handler is still attached.
    ASSERT_TRUE(q.Active());
    EXPECT_NO_THROW(t.Db().Close());
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(t.Tr().InTransaction());
}

TEST(Transaction, EndingAnInactiveTransactionIsAnError) {
    TestDb t;
    // Connecting does not start the default transaction, so there is nothing to commit or roll
    // back yet.
    EXPECT_FALSE(t.Tr().InTransaction());
    EXPECT_THROW(t.Tr().Commit(), EIBError);
    EXPECT_THROW(t.Tr().RollbackRetaining(), EIBError);
    t.Tr().StartTransaction();
    // A second start is refused as well: it neither restarts nor nests.
    EXPECT_THROW(t.Tr().StartTransaction(), EIBError);
}

// ---------------------------------------------------------------------------------------------
// Transactions over two databases

namespace {

// Two databases with the same table T; a commit in either refuses when it would keep a row whose
// V is 'refuse' (a commit-time trigger: it runs when the database prepares).
class TwoDatabases : public ::testing::Test {
protected:
    void SetUp() override {
        // Both databases get the same script, so a refusal can be provoked in either of them with
        // the same value.
        for (TestDb* db : {&a, &b}) {
            db->Exec(QStringLiteral(R"(
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10));
CREATE EXCEPTION E_REFUSED 'refused at commit';
SET TERM ^ ;
CREATE TRIGGER T_REFUSE ON TRANSACTION COMMIT AS
BEGIN
  IF (EXISTS(SELECT 1 FROM T WHERE V = 'refuse')) THEN EXCEPTION E_REFUSED;
END^
SET TERM ; ^
)"));
        }
        // The default database takes position 0 and the added one position 1, an order the first
        // test relies on.
        tr.SetDefaultDatabase(&a.Db());
        tr.AddDatabase(&b.Db());
    }

    // Writes one row through the given transaction and starts it if needed: the tests insert
    // without a StartTransaction. The database has to be named because the transaction covers two.
    static void Insert(TIBDatabase& db, TIBTransaction& tr, int id, const QString& v) {
        TIBSQL q;
        q.Database = &db;
        q.Transaction = &tr;
        q.SQL << QStringLiteral("INSERT INTO T (ID, V) VALUES (:ID, :V)");
        q.Params().Set(QStringLiteral("ID"), id);
        q.Params().Set(QStringLiteral("V"), v);
        q.ExecQuery();
    }

    // The rows committed in a database, as "ID=V" in order of ID.
    static QString Committed(TestDb& db) {
        // The read runs outside the shared transaction, so it sees committed rows only. With no
        // rows LIST gives null, which becomes an empty string and compares equal to QString().
        return db
            .Scalar(QStringLiteral("SELECT LIST(ID || '=' || V, ' ') FROM "
                                   "(SELECT ID, V FROM T ORDER BY ID)"))
            .toString();
    }

    // The transaction comes last so that it is destroyed before the databases it spans.
    TestDb a{QStringLiteral("a.fdb")}, b{QStringLiteral("b.fdb")};
    TIBTransaction tr;
};

} // namespace

TEST_F(TwoDatabases, TheTransactionNamesBothDatabases) {
    EXPECT_EQ(tr.DatabaseCount(), 2);
    EXPECT_EQ(tr.Databases(0), &a.Db());
    EXPECT_EQ(tr.Databases(1), &b.Db());
    EXPECT_TRUE(tr.HasDatabase(&b.Db()));
    // Adding a database twice changes nothing: the count stays 2.
    tr.AddDatabase(&a.Db()); // already in
    tr.AddDatabase(&b.Db());
    EXPECT_EQ(tr.DatabaseCount(), 2);
    tr.StartTransaction();
    TestDb c{QStringLiteral("c.fdb")};
    // The set of databases is fixed while the transaction is active, for adding and for removing
    // alike.
    EXPECT_THROW(tr.AddDatabase(&c.Db()), EIBError);
    EXPECT_THROW(tr.RemoveDatabase(&b.Db()), EIBError);
    // The rollback has to come first; the same removal was refused a moment ago.
    tr.Rollback();
    tr.RemoveDatabase(&b.Db());
    EXPECT_EQ(tr.DatabaseCount(), 1);
    EXPECT_FALSE(tr.HasDatabase(&b.Db()));
}

// Rows written to both databases are kept in both or in neither.
TEST_F(TwoDatabases, CommitKeepsTheWorkOfBothOrOfNeither) {
    struct Case {
        const char* what;
        const char* va; // value written to A
        const char* vb; // value written to B
        bool commits;
    };
    // The accepted case comes first, so the refused ones are also checked against a row already
    // kept: after them A still holds just "1=one" and B "1=two".
    const Case cases[] = {
        {"both accept", "one", "two", true},
        {"the second database refuses at commit", "one", "refuse", false},
        {"the first database refuses at commit", "refuse", "two", false},
    };
    int id = 0;
    QString keptA, keptB;
    for (const Case& c : cases) {
        ++id;
        Insert(a.Db(), tr, id, QString::fromLatin1(c.va));
        Insert(b.Db(), tr, id, QString::fromLatin1(c.vb));
        if (c.commits) {
            EXPECT_NO_THROW(tr.Commit()) << c.what;
            // The expected text grows only when a commit succeeds, in the "ID=V" form that
            // Committed returns.
            const QString row = QString::number(id) + QLatin1Char('=');
            keptA += (keptA.isEmpty() ? QString() : QStringLiteral(" ")) + row + c.va;
            keptB += (keptB.isEmpty() ? QString() : QStringLiteral(" ")) + row + c.vb;
        } else {
            try {
                tr.Commit();
                // Unlike FAIL this does not leave the test, so the checks below still run and show
                // what was kept.
                ADD_FAILURE() << c.what << ": committed";
            } catch (const EIBError& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("refused at commit")))
                    << c.what << ": " << e.what();
            }
        }
        // A commit refused by either database must not leave the transaction half open; the next
        // pass starts it anew.
        EXPECT_FALSE(tr.InTransaction()) << c.what;
        EXPECT_EQ(Committed(a), keptA) << c.what;
        EXPECT_EQ(Committed(b), keptB) << c.what;
    }
    // Nothing is left pending: a new transaction writes the same keys again.
    Insert(a.Db(), tr, 2, QStringLiteral("again"));
    Insert(b.Db(), tr, 2, QStringLiteral("again"));
    tr.Commit();
    // Key 2 was first written by a refused pass. Had that row stayed behind in either database,
    // the insert would have failed.
    EXPECT_EQ(Committed(a), QStringLiteral("1=one 2=again"));
    EXPECT_EQ(Committed(b), QStringLiteral("1=two 2=again"));
}

// A statement of the second database that fails before the commit: the caller rolls back, and
// the first database's row goes too.
TEST_F(TwoDatabases, AFailedStatementThenRollbackLeavesNeither) {
    b.Exec(QStringLiteral("INSERT INTO T VALUES (7, 'there');"));
    Insert(a.Db(), tr, 7, QStringLiteral("here"));
    try {
        // A's row 7 is written but pending at this point. The duplicate fails only its own
        // statement, and the transaction stays active for the rollback.
        Insert(b.Db(), tr, 7, QStringLiteral("dup")); // the key is taken in B
        FAIL() << "a duplicate key was accepted";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_unique_key_violation)) << e.what();
    }
    tr.Rollback();
    EXPECT_EQ(Committed(a), QString());
    EXPECT_EQ(Committed(b), QStringLiteral("7=there"));
}

// Datasets and statements of either database see the transaction's own rows; a full end closes
// the datasets; a database outside the transaction is refused.
TEST_F(TwoDatabases, QueriesOfEitherDatabaseWorkInTheTransaction) {
    Insert(a.Db(), tr, 1, QStringLiteral("a1"));
    Insert(b.Db(), tr, 1, QStringLiteral("b1"));
    TIBQuery q;
    // The query belongs to the added database, not the default one, so its own database decides
    // where the statement runs: it reads b1 and not a1.
    q.SetDatabase(&b.Db());
    q.SetTransaction(&tr);
    q.SQL << QStringLiteral("SELECT V FROM T WHERE ID = 1");
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("V"))->AsString(), QStringLiteral("b1"));
    EXPECT_EQ(ScalarIn(a.Db(), tr, QStringLiteral("SELECT V FROM T WHERE ID = 1")),
              QVariant(QStringLiteral("a1")));
    EXPECT_EQ(Committed(b), QString()); // not yet for anyone else

    TestDb c{QStringLiteral("c.fdb")};
    // The third database is connected but not part of the transaction, so the statement is refused
    // and does not run in some other one.
    EXPECT_THROW(ScalarIn(c.Db(), tr, QStringLiteral("SELECT 1 FROM RDB$DATABASE")), EIBError);
    // With two databases neither retaining form is available, and the refused calls must leave the
    // transaction running for the commit below.
    EXPECT_THROW(tr.CommitRetaining(), EIBError);
    EXPECT_THROW(tr.RollbackRetaining(), EIBError);
    EXPECT_TRUE(tr.InTransaction());

    tr.Commit();
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(Committed(b), QStringLiteral("1=b1"));
}

// Closing one of the databases ends the whole transaction: the other keeps nothing either.
TEST_F(TwoDatabases, ClosingOneDatabaseRollsBackBoth) {
    Insert(a.Db(), tr, 1, QStringLiteral("a1"));
    Insert(b.Db(), tr, 1, QStringLiteral("b1"));
    // Disconnecting B takes away half of the pending work, so A's half must go as well. Keeping it
    // would break the rule of both or neither.
    b.Db().Close();
    EXPECT_FALSE(tr.InTransaction());
    EXPECT_EQ(Committed(a), QString());
    // Opened again only to look at it: the pending row is gone here too.
    b.Db().Open();
    EXPECT_EQ(Committed(b), QString());
    // Starting needs every database connected.
    b.Db().Close();
    // One database is connected and the other is not. The start must fail as a whole and leave
    // nothing active on A.
    EXPECT_THROW(tr.StartTransaction(), EIBError);
    EXPECT_FALSE(tr.InTransaction());
}

// A transaction outliving one of its databases forgets it.
TEST(Transaction, ADestroyedDatabaseLeavesTheTransaction) {
    TestDb a{QStringLiteral("a.fdb")};
    TIBTransaction tr;
    tr.SetDefaultDatabase(&a.Db());
    {
        // The inner block destroys this database while the transaction still lists it.
        TestDb b{QStringLiteral("b.fdb")};
        tr.AddDatabase(&b.Db());
        EXPECT_EQ(tr.DatabaseCount(), 2);
    }
    EXPECT_EQ(tr.DatabaseCount(), 1);
    // Starting needs each listed database to be connected, so this works only because the
    // destroyed one is off the list.
    tr.StartTransaction();
    EXPECT_EQ(ScalarIn(a.Db(), tr, QStringLiteral("SELECT 1 FROM RDB$DATABASE")).toInt(), 1);
    tr.Commit();
}
