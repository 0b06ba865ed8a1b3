// The query dataset: lazy fetching, parameters, the update object, bookmarks.

#include "DataSource.h"
#include "DbTestUtil.h"
#include "MessageBox.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Each test starts with the three ITEMS rows and a closed query, which works in the default
// transaction of the test database.
class Query : public ::testing::Test {
protected:
    void SetUp() override {
        t.CreateSampleTables();
        q.SetDatabase(&t.Db());
    }

    // Reads in a transaction of its own, so it sees a test's changes only after the test has
    // committed them.
    QVariant Committed(const QString& sql) { return t.Scalar(sql); }

    // Must stay before the query: members are destroyed in reverse order, so the query goes while
    // its database still exists.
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

    // Moving ahead reads whole chunks until the record is there: from 1000 rows to 2000, then to
    // 3000, which covers record 2500.
    q.SetRecNo(2500);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 2500);
    EXPECT_EQ(q.RecordCount(), 3000);

    q.FetchAll();
    EXPECT_EQ(q.RecordCount(), 100000);
    EXPECT_FALSE(q.CanFetchMore());
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("TXT"))->AsString(), QStringLiteral("row 100000"));
}

TEST_F(Query, AFetchThatFailsOnALaterRowIsShownOnceAndKeepsTheRowsRead) {
    t.Exec(QStringLiteral(R"(
CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY);
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < 2500) DO BEGIN I = I + 1; INSERT INTO BIG VALUES (:I); END
END^
SET TERM ; ^
)"));
    // The server fails on the row with ID 1500, in the second chunk.
    q.SQL << QStringLiteral("SELECT ID, 1 / (ID - 1500) AS Q FROM BIG");
    // Opening succeeds because it reads only IDs 1 to 1000; the division by zero waits in the next
    // chunk.
    q.Open();
    TDataSource source(&q);
    TDataSetModel model(&source);
    ASSERT_EQ(model.rowCount(), 1000);
    MessageRecorder messages;
    // As a view asks while the user scrolls: no error gets out, the message comes once.
    for (int i = 0; i < 3; ++i) {
        // The first round hits the error. In the later rounds canFetchMore must already answer
        // false, otherwise the same message would appear again.
        if (model.canFetchMore(QModelIndex())) {
            EXPECT_NO_THROW(model.fetchMore(QModelIndex()));
        }
    }
    // An assertion, since the lines below look at the last message and need one to be there.
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Last().type, MsgType::Error);
    // Only a fragment of the server's text is compared, in any letter case, to depend little on
    // its exact wording.
    EXPECT_TRUE(messages.Last().text.contains(QStringLiteral("divi"), Qt::CaseInsensitive))
        << messages.Last().text.toStdString();
    // The rows before the failing one stay, and nothing more is asked.
    EXPECT_EQ(model.rowCount(), 1499);
    // The 1000 rows of the first chunk plus IDs 1001 to 1499 from the broken one: a partly read
    // chunk is kept, not thrown away.
    EXPECT_EQ(q.RecordCount(), 1499);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    EXPECT_TRUE(q.Active());
    // Model rows count from 0, so row 1498 is the record with ID 1499.
    EXPECT_EQ(model.index(1498, 0).data().toString(), QStringLiteral("1499"));
    // Last normally fetches what remains. After the failure it has to stop at the rows held,
    // without a second message.
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 1499);
    EXPECT_EQ(messages.Count(), 1);
    // Opened again, it reads again.
    q.Close();
    q.Open();
    // The stop after an error belongs to one opening only; closing clears it and the count starts
    // again at one chunk.
    EXPECT_TRUE(model.canFetchMore(QModelIndex()));
    EXPECT_EQ(model.rowCount(), 1000);
}

TEST_F(Query, ParametersAreBoundAtOpen) {
    q.SQL << QStringLiteral("SELECT ID, NAME FROM ITEMS WHERE QTY >= :MINQTY ORDER BY ID");
    q.Params().Set(QStringLiteral("MINQTY"), 10);
    q.Open();
    // Bolt with 10 and Nut with 200 qualify, Washer with 0 does not. With the limit at 100 only
    // Nut is left.
    EXPECT_EQ(q.RecordCount(), 2);
    // A new parameter value has no effect on rows already fetched, so the query is closed and
    // opened again.
    q.Close();
    q.Params().Set(QStringLiteral("MINQTY"), 100);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Nut"));
    // The origin is given as table and column, taken from the statement's result and not from the
    // field name alone.
    EXPECT_EQ(q.FieldDefs()[0].Origin, QStringLiteral("ITEMS.ID"));
    EXPECT_EQ(q.ClassName(), QStringLiteral("TIBQuery"));
}

TEST_F(Query, UpdateObjectWritesEditedInsertedAndDeletedRecords) {
    TIBUpdateSQL upd;
    // The lines of each list form one statement. A plain parameter such as :ID takes the record's
    // new value, one with the OLD_ prefix the value before the edit.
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
    // The update sets ID to 10 while its condition still looks for OLD_ID = 1. With :ID in the
    // condition it would match no row.
    q.FieldByName(QStringLiteral("ID"))->SetAsInteger(10);
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bolt M8 l´acciaio"));
    q.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(2.75);
    q.FieldByName(QStringLiteral("NOTES"))->SetValue(QStringLiteral("a longer note\non two lines"));
    q.Post();

    q.Append();
    q.FieldByName(QStringLiteral("ID"))->SetAsInteger(4);
    q.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("D4"));
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Pin"));
    // Text is typed with a decimal comma, as the user writes it; the stored value is 0.05.
    q.FieldByName(QStringLiteral("PRICE"))->SetAsString(QStringLiteral("0,05"));
    q.Post();

    // Delete acts on the current record, which after the post is the appended one.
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
    // The inner SELECT puts the IDs in order before LIST joins them. Record 1 became 10, 2 was
    // deleted and 4 was added, which leaves 3,4,10.
    EXPECT_EQ(Committed(QStringLiteral("SELECT LIST(ID) FROM (SELECT ID FROM ITEMS ORDER BY ID)"))
                  .toString(),
              QStringLiteral("3,4,10"));
}

TEST_F(Query, EditingWithoutUpdateObjectIsRefusedAndWritesNothing) {
    q.SQL << QStringLiteral("SELECT * FROM ITEMS ORDER BY ID");
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("changed"));
    // Edit itself is allowed; the refusal comes when the change should be written.
    EXPECT_THROW(q.Post(), EIBError);
    EXPECT_EQ(q.State(), TDataSetState::dsEdit); // the edit is still there to cancel
    q.Cancel();
    EXPECT_EQ(q.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bolt"));
    EXPECT_THROW(q.Delete(), EIBError);
    // The refused delete must leave the record in the dataset too, not only in the table.
    EXPECT_EQ(q.RecordCount(), 3);
    // Committed on purpose: a change written by mistake would otherwise stay invisible to the
    // reading transaction, and the check would pass for the wrong reason.
    t.Tr().Commit();
    EXPECT_EQ(Committed(QStringLiteral("SELECT NAME FROM ITEMS WHERE ID = 1")).toString(),
              QStringLiteral("Bolt"));
}

TEST_F(Query, UpdateParameterWithoutAFieldIsRefused) {
    TIBUpdateSQL upd;
    // Without its prefix the parameter asks for a field IDENT, which ITEMS does not have.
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
    // The failed post leaves the record in edit state, so the edit is dropped before a new record
    // is begun.
    q.Cancel();
    q.Append();
    q.FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
    // The update object is there, but only its ModifySQL is filled.
    EXPECT_THROW(q.Post(), EIBError); // no insert statement
}

TEST_F(Query, BookmarkSurvivesAReopenWhileTheRowExists) {
    q.SQL << QStringLiteral("SELECT * FROM ITEMS ORDER BY ID");
    // The key lets the bookmark stand for the record with ID 3 instead of the third position.
    q.KeyFieldNames << QStringLiteral("ID");
    q.Open();
    ASSERT_TRUE(q.Locate(QStringLiteral("ID"), 3));
    const TBookmark at3 = q.GetBookmark();

    auto other = t.Connect();
    // Runs on the second connection and commits at once, so the change is there for any
    // transaction started later.
    auto otherUser = [&](const QString& sql) {
        TIBTransaction tr;
        tr.SetDefaultDatabase(other.get());
        ExecIn(*other, tr, sql);
        tr.Commit();
    };
    auto refresh = [&] {
        q.Close();
        // The default transaction is a snapshot. Reopening inside it would show the old rows
        // again, so it has to end before the query can see the other user's work.
        t.Tr().Rollback();
        q.Open();
    };
    // Another user inserts a row before it: the record moves, the bookmark follows.
    otherUser(QStringLiteral("INSERT INTO ITEMS (ID, CODE) VALUES (0, 'Z0')"));
    refresh();
    q.GotoBookmark(at3);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
    // The IDs are now 0, 1, 2, 3, so the record moved from position 3 to 4.
    EXPECT_EQ(q.RecNo(), 4);

    otherUser(QStringLiteral("DELETE FROM ITEMS WHERE ID = 3"));
    refresh();
    EXPECT_FALSE(q.BookmarkValid(at3));
    // Going to a lost record throws; a caller that cannot be sure asks BookmarkValid first.
    EXPECT_THROW(q.GotoBookmark(at3), std::runtime_error);
}

TEST_F(Query, ExecSQLRunsStatementsWithParameters) {
    q.SQL << QStringLiteral("UPDATE ITEMS SET QTY = :Q WHERE ID = :ID");
    q.Params().Set(QStringLiteral("Q"), 77);
    q.Params().Set(QStringLiteral("ID"), 2);
    // For statements without a result set: nothing is opened, and the change waits for the commit
    // below.
    q.ExecSQL();
    t.Tr().Commit();
    EXPECT_EQ(Committed(QStringLiteral("SELECT QTY FROM ITEMS WHERE ID = 2")).toInt(), 77);
}

TEST_F(Query, EventsAroundOpenAndCloseFire) {
    QStringList seen;
    q.BeforeOpen = [&](TDataSet*) { seen << QStringLiteral("before open"); };
    q.AfterOpen = [&](TDataSet* ds) {
        // The count in the text shows that the first chunk is already read when AfterOpen runs.
        seen << QStringLiteral("after open %1").arg(ds->RecordCount());
    };
    q.BeforeClose = [&](TDataSet*) { seen << QStringLiteral("before close"); };
    q.SQL << QStringLiteral("SELECT * FROM ITEMS");
    q.Open();
    t.Tr().Commit(); // closes the query
    // The last entry comes from the commit alone, as the test never calls Close.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("before open"), QStringLiteral("after open 3"),
                                 QStringLiteral("before close")}));
}

TEST_F(Query, EveryTypeReachesTheRowsAsTheStatementReadsIt) {
    t.Exec(QStringLiteral(R"(
CREATE TABLE FETCHED (
    ID INTEGER NOT NULL PRIMARY KEY,
    S SMALLINT, I INTEGER, L BIGINT, F FLOAT, D DOUBLE PRECISION,
    N1 NUMERIC(4,1), N2 NUMERIC(9,2), D4 DECIMAL(18,4),
    C5 CHAR(5), V VARCHAR(8000),
    DT DATE, TM TIME, TS TIMESTAMP,
    MEMO BLOB SUB_TYPE 1, BIN BLOB SUB_TYPE 0, B BOOLEAN);
)"));
    // The loop overshoots and the text is cut to 7990 characters, just under the column's 8000.
    // Accents, the euro sign and curly quotes take one byte each in WIN1252 but two or three in
    // UTF-8, so the second connection receives a much longer value.
    QString longText;
    while (longText.size() < 7990)
        longText += QStringLiteral("l´albero costa 5€ – “sì” ");
    longText.truncate(7990);
    // More than 100000 characters, beyond the 65535 bytes one blob segment can hold, so reading
    // has to join several pieces.
    QString memo;
    for (int k = 0; memo.size() < 100000; ++k)
        memo += QStringLiteral("riga %1: l´albero è già lì €\n").arg(k);
    // Every byte value once, zero included: a conversion between character sets or a stop at the
    // first zero would show.
    QByteArray binary;
    for (int b = 0; b < 256; ++b)
        binary.append(char(b));
    const QVariant null;
    // Ordinary values, all nulls, limits, a mixture, and zeros with empty strings.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. 17 November 1858 is day zero of
    // the server's dates, so the timestamp one day earlier has a negative day number.
    const std::vector<std::vector<QVariant>> rows = {
        {1, 12, 123456, qlonglong(9007199254740993LL), 1.5, 0.1 + 0.2, -12.3, 1234567.89,
         -98765.4321, QStringLiteral("€´"), QStringLiteral("Caffè € ´"), QDate(2024, 2, 29),
         QTime(13, 45, 30, 120), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 990)),
         QStringLiteral("nota € ´"), binary, true},
        {2, null, null, null, null, null, null, null, null, null, null, null, null, null, null,
         null, null},
        {3, -32768, std::numeric_limits<int32_t>::min(), std::numeric_limits<qlonglong>::min(),
         -0.25, -1e300, 999.9, -9999999.99, 99999999999999.9999, QStringLiteral("ab"), longText,
         QDate(1, 1, 1), QTime(23, 59, 59, 999), QDateTime(QDate(9999, 12, 31), QTime(0, 0)), memo,
         QByteArray(), false},
        {4, 1, null, 2, null, 3.0, null, 0.01, null, QStringLiteral("x"), null, QDate(1858, 11, 17),
         null, QDateTime(QDate(1858, 11, 16), QTime(12, 0)), null, binary, null},
        {5, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, QString(), QString(), null, QTime(0, 0), null,
         QString(), null, false},
    };
    {
        TIBSQL w;
        w.Database = &t.Db();
        w.SQL << QStringLiteral("INSERT INTO FETCHED VALUES (:ID, :S, :I, :L, :F, :D, :N1, :N2,")
              << QStringLiteral("  :D4, :C5, :V, :DT, :TM, :TS, :MEMO, :BIN, :B)");
        for (const auto& row : rows) {
            // Values are matched by position: the statement names its parameters in the order of
            // the table's columns, and each row above must keep that order.
            for (int c = 0; c < w.Params().Count(); ++c)
                w.Params().Set(w.Params().Name(c), row[size_t(c)]);
            w.ExecQuery();
        }
        // Without the commit the second connection would find the table empty.
        t.Tr().Commit();
    }

    TIBDatabase utf8;
    utf8.DatabaseName = t.Path();
    utf8.Params << QStringLiteral("user_name=SYSDBA") << QStringLiteral("password=masterkey");
    utf8.CharacterSet = QStringLiteral("UTF8");
    utf8.Open();
    // Becomes the default transaction of the UTF8 connection, which the dataset and the statement
    // below use because they name none.
    TIBTransaction utf8Tr;
    utf8Tr.SetDefaultDatabase(&utf8);

    for (TIBDatabase* db : {&t.Db(), &utf8}) {
        SCOPED_TRACE(db == &utf8 ? "UTF8 connection" : "WIN1252 connection");
        TIBQuery ds;
        ds.SetDatabase(db);
        // Five rows in chunks of two arrive as 2, 2 and 1, so long values, nulls and limits fall
        // into different chunks.
        ds.ChunkSize = 2;
        ds.SQL << QStringLiteral("SELECT * FROM FETCHED ORDER BY ID");
        ds.Open();
        EXPECT_EQ(ds.RecordCount(), 2); // one chunk
        ds.FetchAll();
        ASSERT_EQ(ds.RecordCount(), int(rows.size()));

        // The statement object reads the same rows value by value.
        TIBSQL r;
        r.Database = db;
        // The same text with the same ORDER BY, so both readers deliver the rows in step.
        r.SQL = ds.SQL;
        r.ExecQuery();
        for (int row = 0; row < int(rows.size()); ++row, r.Next()) {
            ASSERT_FALSE(r.Eof());
            for (int c = 0; c < r.FieldCount(); ++c) {
                SCOPED_TRACE(testing::Message() << "row " << row << " field "
                                                << r.FieldDefs()[size_t(c)].Name.toStdString());
                const QVariant want = r.Value(c);
                const QVariant got = ds.RowValue(row, c);
                EXPECT_EQ(got.isNull(), want.isNull());
                EXPECT_EQ(got, want);
                if (!want.isNull()) {
                    // Comparing variants can convert between number types, so an integer could
                    // equal a double; the type is therefore checked separately. Nulls are left out
                    // of this check.
                    EXPECT_EQ(got.metaType(), want.metaType());
                }
            }
        }
        // The loop's last step has already gone past the fifth row; one more Next must simply stay
        // at the end.
        r.Next();
        EXPECT_TRUE(r.Eof());

        // And the values are the ones written.
        ds.First();
        // CHAR keeps its blanks (in UTF8 up to the byte length the server sends).
        const QString c5 = ds.FieldByName(QStringLiteral("C5"))->AsString();
        // Two characters and three blanks fill the CHAR(5). The UTF8 connection may append further
        // blanks, so only the first five characters are compared there.
        EXPECT_EQ(db == &utf8 ? c5.left(5) : c5, QStringLiteral("€´   "));
        EXPECT_EQ(ds.FieldByName(QStringLiteral("V"))->AsString(), QStringLiteral("Caffè € ´"));
        EXPECT_EQ(ds.FieldByName(QStringLiteral("MEMO"))->AsString(), QStringLiteral("nota € ´"));
        EXPECT_EQ(ds.FieldByName(QStringLiteral("BIN"))->Value().toByteArray(), binary);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("L"))->AsLargeInt(), 9007199254740993LL);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("TS"))->AsDateTime(),
                  QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 990)));
        // Record numbers count from 1, so this is the row of limits, with the long text and the
        // large memo.
        ds.SetRecNo(3);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("V"))->AsString(), longText);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("MEMO"))->AsString(), memo);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("TM"))->Value(), QVariant(QTime(23, 59, 59, 999)));
        EXPECT_EQ(ds.FieldByName(QStringLiteral("DT"))->AsDate(), QDate(1, 1, 1));
        ds.SetRecNo(4);
        EXPECT_TRUE(ds.FieldByName(QStringLiteral("I"))->IsNull());
        EXPECT_EQ(ds.FieldByName(QStringLiteral("DT"))->AsDate(), QDate(1858, 11, 17));
        EXPECT_EQ(ds.FieldByName(QStringLiteral("TS"))->AsDateTime(),
                  QDateTime(QDate(1858, 11, 16), QTime(12, 0)));
        ds.Close();
        // Ends the reading transaction of the connection just checked, after its dataset is
        // closed.
        db->DefaultTransaction()->Commit();
    }
}
