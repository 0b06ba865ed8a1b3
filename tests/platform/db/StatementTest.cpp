// The statement object: bound parameters of every type, field metadata, cursors, errors.

#include "DbTestUtil.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <functional>
#include <limits>

namespace {

// Runs statements against a real database and checks what the client layer sends, reads back and
// reports. The fixture creates a table with a column of each supported type and one row holding
// only its ID; RoundTrip writes a bound value into that row and reads it back. Other tests drive
// TIBSQL directly through its usual sequence: set Database and SQL, set Params by name, ExecQuery,
// then read fields and call Next until Eof. Several tests provoke an error and then go on with the
// same statement or transaction, since a refusal must not spoil later work.
const char* kAllTypes = R"(
CREATE TABLE ALLTYPES (
    ID INTEGER NOT NULL PRIMARY KEY,
    S SMALLINT, I INTEGER, L BIGINT, F FLOAT, D DOUBLE PRECISION,
    N2 NUMERIC(15,2), N1 NUMERIC(4,1), D4 DECIMAL(18,4),
    C5 CHAR(5), V10 VARCHAR(10),
    DT DATE, TM TIME, TS TIMESTAMP,
    MEMO BLOB SUB_TYPE 1, BIN BLOB SUB_TYPE 0, B BOOLEAN);
INSERT INTO ALLTYPES (ID) VALUES (1);
)";

// GoogleTest builds a new fixture object for each test, so SetUp creates the table and row 1 again
// in that test's own TestDb, and no test depends on rows left by another.
class Statement : public ::testing::Test {
protected:
    void SetUp() override { t.Exec(QString::fromUtf8(kAllTypes)); }

    // Sets one column of row 1 from a bound value and reads it back.
    QVariant RoundTrip(const QString& column, const QVariant& value) {
        TIBSQL w;
        w.Database = &t.Db();
        // The column name is pasted into the text because an identifier cannot be a parameter; the
        // value itself goes through :V. An exception from the write leaves this method before the
        // read, which lets callers test refusals with it.
        w.SQL << QStringLiteral("UPDATE ALLTYPES SET %1 = :V WHERE ID = 1").arg(column);
        w.Params().Set(QStringLiteral("V"), value);
        w.ExecQuery();
        return ScalarIn(t.Db(), t.Tr(),
                        QStringLiteral("SELECT %1 FROM ALLTYPES WHERE ID = 1").arg(column));
    }

    TestDb t;
};

} // namespace

TEST_F(Statement, FieldDefinitionsDescribeEveryType) {
    TIBSQL q;
    q.Database = &t.Db();
    q.SQL << QStringLiteral("SELECT * FROM ALLTYPES");
    // Prepare alone is enough to describe the fields; the query is not executed here.
    q.Prepare();
    struct Expected {
        const char* name;
        TFieldType type;
        int size, scale;
    };
    // Size is filled only for CHAR and VARCHAR, as the declared length in characters. Scale is the
    // number of decimals as a positive number, 2 for NUMERIC(15,2). FLOAT and DOUBLE PRECISION
    // share ftFloat, and the blob subtype separates ftMemo from ftBlob.
    const Expected expected[] = {
        {"ID", TFieldType::ftInteger, 0, 0},  {"S", TFieldType::ftSmallint, 0, 0},
        {"I", TFieldType::ftInteger, 0, 0},   {"L", TFieldType::ftLargeint, 0, 0},
        {"F", TFieldType::ftFloat, 0, 0},     {"D", TFieldType::ftFloat, 0, 0},
        {"N2", TFieldType::ftBCD, 0, 2},      {"N1", TFieldType::ftBCD, 0, 1},
        {"D4", TFieldType::ftBCD, 0, 4},      {"C5", TFieldType::ftString, 5, 0},
        {"V10", TFieldType::ftString, 10, 0}, {"DT", TFieldType::ftDate, 0, 0},
        {"TM", TFieldType::ftTime, 0, 0},     {"TS", TFieldType::ftDateTime, 0, 0},
        {"MEMO", TFieldType::ftMemo, 0, 0},   {"BIN", TFieldType::ftBlob, 0, 0},
        {"B", TFieldType::ftBoolean, 0, 0},
    };
    const auto& defs = q.FieldDefs();
    // Has to be fatal, because the loop below indexes expected by the size of defs.
    ASSERT_EQ(defs.size(), std::size(expected));
    for (size_t i = 0; i < defs.size(); ++i) {
        const QString name = QString::fromLatin1(expected[i].name);
        EXPECT_EQ(defs[i].Name, name);
        EXPECT_EQ(defs[i].DataType, expected[i].type) << expected[i].name;
        EXPECT_EQ(defs[i].Size, expected[i].size) << expected[i].name;
        EXPECT_EQ(defs[i].Scale, expected[i].scale) << expected[i].name;
        EXPECT_EQ(defs[i].Origin, QStringLiteral("ALLTYPES.") + name);
    }
    // Required follows NOT NULL: ID is declared with it, S is not.
    EXPECT_TRUE(defs[0].Required);
    EXPECT_FALSE(defs[1].Required);
}

TEST_F(Statement, EveryTypeRoundTripsThroughBoundParameters) {
    // 300 times all 256 byte values gives 76,800 bytes. Zero bytes are included, and the total
    // exceeds the 65,535 bytes one blob segment can hold, so the value cannot travel in a single
    // segment.
    QByteArray binary;
    for (int k = 0; k < 300; ++k)
        for (int b = 0; b < 256; ++b)
            binary.append(char(b));
    QString memo;
    // At least 100,000 characters, also beyond one segment. The running line number makes a lost
    // or repeated piece show up in the comparison.
    for (int k = 0; memo.size() < 100000; ++k)
        memo += QStringLiteral("riga %1: l´albero è già lì €\n").arg(k);
    const QString atSize = QStringLiteral("àé´€…™œŸ¤x"); // ten characters, one byte each

    TIBSQL w;
    w.Database = &t.Db();
    w.SQL << QStringLiteral("INSERT INTO ALLTYPES VALUES (:ID, :S, :I, :L, :F, :D, :N2, :N1, :D4,")
          << QStringLiteral("  :C5, :V10, :DT, :TM, :TS, :MEMO, :BIN, :B)");
    TIBParams& p = w.Params();
    ASSERT_EQ(p.Count(), 17);
    const std::vector<std::pair<const char*, QVariant>> values = {
        {"ID", 2},
        {"S", -32768},
        {"I", 2147483647},
        {"L", qlonglong(9007199254740993LL)}, // not representable as a double
        {"F", 1.5},
        {"D", 0.1 + 0.2},
        {"N2", 12345.67},
        {"N1", -123.4},
        {"D4", 1234.5678},
        {"C5", QStringLiteral("ab")},
        {"V10", atSize},
        {"DT", QDate(2024, 3, 7)},
        {"TM", QTime(13, 45, 30, 120)},
        {"TS", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 990))},
        {"MEMO", memo},
        {"BIN", binary},
        {"B", true},
    };
    for (const auto& [name, value] : values)
        p.Set(QString::fromLatin1(name), value);
    w.ExecQuery();
    EXPECT_EQ(w.RowsAffected(), 1);

    TIBSQL r;
    r.Database = &t.Db();
    r.SQL << QStringLiteral("SELECT * FROM ALLTYPES WHERE ID = :ID");
    // The parameter is written :ID in the text and set as "id", so the lookup has to ignore case.
    r.Params().Set(QStringLiteral("id"), 2);
    r.ExecQuery();
    // ExecQuery already stands on the first row; Next is needed only to move past it.
    ASSERT_FALSE(r.Eof());
    for (const auto& [name, value] : values) {
        const QString field = QString::fromLatin1(name);
        const QVariant got = r.FieldByName(field);
        if (field == QLatin1String("C5"))
            EXPECT_EQ(got.toString(), QStringLiteral("ab   ")); // CHAR keeps its blanks
        else if (value.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(got.toDouble(), value.toDouble()) << name;
        else
            EXPECT_EQ(got, value) << name;
    }
    // Compared as plain 64-bit integers. The neighbouring doubles are ...992 and ...994, so any
    // detour through a double would change the last digit.
    EXPECT_EQ(r.FieldByName(QStringLiteral("L")).toLongLong(), 9007199254740993LL);
    r.Next();
    EXPECT_TRUE(r.Eof());

    // One byte a character in the database.
    EXPECT_EQ(ScalarIn(t.Db(), t.Tr(),
                       QStringLiteral("SELECT OCTET_LENGTH(V10) FROM ALLTYPES WHERE ID = 2"))
                  .toInt(),
              10);
    // Null values come back null.
    TIBSQL n;
    n.Database = &t.Db();
    n.SQL << QStringLiteral("SELECT * FROM ALLTYPES WHERE ID = 1");
    n.ExecQuery();
    // Starts at 1 because column 0 is ID, the one column SetUp filled in row 1.
    for (int i = 1; i < n.FieldCount(); ++i)
        EXPECT_TRUE(n.Value(i).isNull()) << n.FieldDefs()[size_t(i)].Name.toStdString();
}

TEST_F(Statement, ValuesAreConvertedToTheParameterType) {
    struct Case {
        const char* column;
        QVariant value;
        QVariant stored;
    };
    // The double 0.285 lies slightly below its decimal value, and multiplied by 100 it gives
    // 28.499999999999996. Rounding that product to an integer would store 0.28, so 0.29 needs a
    // conversion that works from the decimal value. Halves go away from zero on both sides. Text
    // may use a comma or a point as decimal sign, and a date put into a timestamp gets midnight.
    const Case cases[] = {
        {"DT", QStringLiteral("07/03/2024"), QDate(2024, 3, 7)}, // day first
        {"TS", QStringLiteral("31/12/1999 23:59:59"),
         QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))},
        {"TS", QDate(2020, 2, 29), QDateTime(QDate(2020, 2, 29), QTime(0, 0))},
        {"N2", 0.285, 0.29}, // rounded, not cut
        {"N2", -0.285, -0.29},
        {"N2", QStringLiteral("3,5"), 3.5}, // typed decimal comma
        {"N2", QStringLiteral("1234.565"), 1234.57},
        {"N2", 42, 42.0},
        {"D", QStringLiteral("2,5"), 2.5},
        {"I", QStringLiteral("12"), 12},
        {"I", QStringLiteral(""), QVariant()}, // empty entry: NULL
        {"L", 5.0, qlonglong(5)},
        {"V10", 7, QStringLiteral("7")},
        {"V10", QStringLiteral("l'albero"), QStringLiteral("l'albero")}, // bound, not pasted
        {"MEMO", QByteArray("raw bytes"), QStringLiteral("raw bytes")},
        {"B", 0, false},
    };
    for (const Case& c : cases) {
        const QVariant got = RoundTrip(QString::fromLatin1(c.column), c.value);
        if (c.stored.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(got.toDouble(), c.stored.toDouble())
                << c.column << " " << c.value.toString().toStdString();
        else
            EXPECT_EQ(got, c.stored) << c.column << " " << c.value.toString().toStdString();
    }
}

TEST_F(Statement, RefusedValuesReportTheServerErrorAndChangeNothing) {
    // Gives the column a known value, so that the last check can tell an unchanged row from one
    // that was cut or cleared.
    RoundTrip(QStringLiteral("V10"), QStringLiteral("kept"));
    try {
        RoundTrip(QStringLiteral("V10"), QStringLiteral("àé´€…™œŸ¤xy")); // eleven characters
        FAIL() << "a text longer than its column was accepted";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_string_truncation)) << e.what();
        EXPECT_EQ(e.SQLState(), QStringLiteral("22001"));
    }
    try {
        RoundTrip(QStringLiteral("I"), QStringLiteral("12a"));
        FAIL() << "a non-number went into an integer";
    } catch (const EIBError& e) {
        // The message quotes the rejected text, so the user can see which entry was wrong.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("12a"))) << e.what();
    }
    // Also shows that the transaction is still usable after both refusals.
    EXPECT_EQ(ScalarIn(t.Db(), t.Tr(), QStringLiteral("SELECT V10 FROM ALLTYPES WHERE ID = 1")),
              QVariant(QStringLiteral("kept")));
}

TEST_F(Statement, TextTheConnectionCannotCarryIsRefusedNeverStoredAsAQuestionMark) {
    // Both columns start from the same known text. After a refused case it must still be there,
    // whichever of the three writes was tried.
    RoundTrip(QStringLiteral("V10"), QStringLiteral("kept"));
    RoundTrip(QStringLiteral("MEMO"), QStringLiteral("kept"));
    const struct {
        QString text;
        QString refused; // the character the message names; empty: stored as it is
    } cases[] = {
        {QString::fromUtf8("ab中c"), QString::fromUtf8("中")},
        {QString::fromUtf8("ok 😀!"), QString::fromUtf8("😀")}, // a surrogate pair: one character
        {QString::fromUtf8("àΩ€"), QString::fromUtf8("Ω")},
        {QStringLiteral("x") + QChar(0x0081), QString(QChar(0x0081))}, // undefined in WIN1252
        {QString::fromUtf8("€ à Ž ´"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A bound text, a text blob and a literal in the statement text.
        const QString literal =
            QStringLiteral("UPDATE ALLTYPES SET V10 = '%1' WHERE ID = 1").arg(c.text);
        // Three different routes to the server, each of which has to notice a character the
        // connection's character set lacks. The loop below runs all of them for each text.
        const std::function<void()> writes[] = {
            [&] { RoundTrip(QStringLiteral("V10"), c.text); },
            [&] { RoundTrip(QStringLiteral("MEMO"), c.text); },
            [&] {
                TIBSQL w;
                w.Database = &t.Db();
                // Sends the literal as written, without looking for parameters in it.
                w.ParamCheck = false;
                w.SQL << literal;
                w.ExecQuery();
            },
        };
        for (const auto& write : writes) {
            if (c.refused.isEmpty()) {
                write();
                continue;
            }
            try {
                write();
                // Not fatal, so the remaining routes and texts are still tried after one wrong
                // acceptance.
                ADD_FAILURE() << "stored";
            } catch (const EIBError& e) {
                // The message begins with the complete character, so for the emoji both halves of
                // the surrogate pair must appear, not one of them.
                EXPECT_TRUE(e.Message().startsWith(
                    QStringLiteral("Il carattere \"%1\" non può essere memorizzato "
                                   "nell'archivio: ")
                        .arg(c.refused)))
                    << e.what();
                EXPECT_TRUE(e.HasCode(isc_transliteration_failed));
            }
        }
        const QString expected = c.refused.isEmpty() ? c.text : QStringLiteral("kept");
        EXPECT_EQ(ScalarIn(t.Db(), t.Tr(), QStringLiteral("SELECT V10 FROM ALLTYPES WHERE ID = 1")),
                  QVariant(expected));
        EXPECT_EQ(
            ScalarIn(t.Db(), t.Tr(), QStringLiteral("SELECT MEMO FROM ALLTYPES WHERE ID = 1")),
            QVariant(expected));
        if (!c.refused.isEmpty())
            continue;
        // Only an accepted text changes the row. Putting "kept" back keeps the expectation right
        // for any refused case added after it.
        RoundTrip(QStringLiteral("V10"), QStringLiteral("kept"));
        RoundTrip(QStringLiteral("MEMO"), QStringLiteral("kept"));
    }

    // The statement object that refused a value takes the next one.
    TIBSQL w;
    w.Database = &t.Db();
    w.SQL << QStringLiteral("UPDATE ALLTYPES SET V10 = :V WHERE ID = 1");
    w.Params().Set(QStringLiteral("V"), QString::fromUtf8("中"));
    // Only ExecQuery is expected to throw. Set takes the value without complaint, and an exception
    // there would fail the test.
    EXPECT_THROW(w.ExecQuery(), EIBError);
    w.Params().Set(QStringLiteral("V"), QString::fromUtf8("dopo€"));
    w.ExecQuery();
    EXPECT_EQ(ScalarIn(t.Db(), t.Tr(), QStringLiteral("SELECT V10 FROM ALLTYPES WHERE ID = 1")),
              QVariant(QString::fromUtf8("dopo€")));
}

// Opens a second connection to the same database file, this time with UTF8, and sends characters
// that the fixture's connection refuses. The table is created through the first connection and has
// to be committed before the second one can see it; Exec does that at the end of its script.
TEST(StatementUtf8, AUtf8ConnectionCarriesEveryCharacter) {
    TestDb t;
    t.Exec(QStringLiteral("CREATE TABLE U (V VARCHAR(10) CHARACTER SET UTF8);"));
    TIBDatabase utf8;
    utf8.DatabaseName = t.Path();
    utf8.Params << QStringLiteral("user_name=SYSDBA") << QStringLiteral("password=masterkey")
                << QStringLiteral("lc_ctype=UTF8");
    utf8.Open();
    TIBTransaction tr;
    tr.SetDefaultDatabase(&utf8);
    const QString text = QString::fromUtf8("中😀Ω€");
    TIBSQL w;
    w.Database = &utf8;
    // Set explicitly, so that the insert and the read below share one transaction on the second
    // connection.
    w.Transaction = &tr;
    w.SQL << QStringLiteral("INSERT INTO U VALUES (:V)");
    w.Params().Set(QStringLiteral("V"), text);
    w.ExecQuery();
    EXPECT_EQ(ScalarIn(utf8, tr, QStringLiteral("SELECT V FROM U")), QVariant(text));
    // The row was never committed. It was visible to the read only because that ran in the same
    // transaction, and it is dropped here.
    tr.Rollback();
}

// Origin holds the real table and column, not the aliases: I.NAME AS ITEM_NAME has the name
// ITEM_NAME and the origin ITEMS.NAME. A computed column has no origin.
TEST_F(Statement, OriginsNameTheColumnBehindEachField) {
    t.CreateSampleTables();
    TIBSQL q;
    q.Database = &t.Db();
    q.SQL << QStringLiteral("SELECT I.ID, I.NAME AS ITEM_NAME, L.MSG, I.QTY * 2 AS DOUBLED, I.ID")
          << QStringLiteral("FROM ITEMS I LEFT JOIN LOG L ON L.MSG = I.CODE");
    q.Prepare();
    const auto& d = q.FieldDefs();
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].Origin, QStringLiteral("ITEMS.ID"));
    EXPECT_EQ(d[1].Name, QStringLiteral("ITEM_NAME"));
    EXPECT_EQ(d[1].Origin, QStringLiteral("ITEMS.NAME"));
    EXPECT_EQ(d[2].Origin, QStringLiteral("LOG.MSG"));
    EXPECT_EQ(d[3].Name, QStringLiteral("DOUBLED"));
    EXPECT_TRUE(d[3].Origin.isEmpty());
    EXPECT_EQ(d[4].Name, QStringLiteral("ID_1")); // a second ID gets a name of its own
    EXPECT_EQ(d[4].Origin, QStringLiteral("ITEMS.ID"));
    // The lookup ignores case and answers -1 for an unknown name, whereas FieldByName throws for
    // one.
    EXPECT_EQ(q.FieldIndex(QStringLiteral("item_name")), 1);
    EXPECT_EQ(q.FieldIndex(QStringLiteral("NOPE")), -1);
}

TEST_F(Statement, CursorReadsForwardAndTextFollowsTheConversionSettings) {
    t.CreateSampleTables();
    TIBSQL q;
    q.Database = &t.Db();
    q.SQL << QStringLiteral("SELECT ID, PRICE, NOTES FROM ITEMS")
          << QStringLiteral("WHERE ID = :K OR QTY = :K OR ID > :MIN ORDER BY ID");
    // Three markers but two parameters, because :K appears twice and one Set fills both places.
    ASSERT_EQ(q.Params().Count(), 2);
    q.Params().Set(QStringLiteral("K"), 1);
    q.Params().Set(QStringLiteral("MIN"), 2);
    q.ExecQuery();
    // On a TIBSQL, Open() only reports whether a cursor is open; on a TIBDatabase the method of
    // the same name connects.
    EXPECT_TRUE(q.Open());
    QList<int> ids;
    for (; !q.Eof(); q.Next())
        ids << q.Value(0).toInt();
    // Row 1 matches K = 1 and row 3 matches ID > 2. Row 2 matches neither condition.
    EXPECT_EQ(ids, (QList<int>{1, 3}));
    q.Close();
    EXPECT_FALSE(q.Open());

    // Only MIN changes. K keeps its 1 through Close and the second run, and with MIN at 9 it is K
    // that brings back row 1, whose values are checked next.
    q.Params().Set(QStringLiteral("MIN"), 9);
    q.ExecQuery();
    // AsString formats for display, with a decimal comma, while Value hands out the typed value.
    EXPECT_EQ(q.AsString(QStringLiteral("PRICE")), QStringLiteral("1,5"));
    EXPECT_EQ(q.AsString(QStringLiteral("NOTES")), QStringLiteral("first"));
    EXPECT_FALSE(q.IsNull(QStringLiteral("NOTES")));
    EXPECT_THROW(q.FieldByName(QStringLiteral("MISSING")), EIBError);
    EXPECT_THROW(q.Params().Set(QStringLiteral("MISSING"), 1), EIBError);
}

TEST_F(Statement, WithoutParamCheckTheTextGoesAsWritten) {
    TIBSQL q;
    q.Database = &t.Db();
    // Here :X is a variable of the block itself. Parsed as a parameter it would become a question
    // mark and the block would lose its reference to X.
    q.ParamCheck = false;
    q.SQL << QStringLiteral("EXECUTE BLOCK RETURNS (R VARCHAR(20)) AS")
          << QStringLiteral("DECLARE X INTEGER = 4; BEGIN R = ':X is ' || :X; SUSPEND; END");
    EXPECT_EQ(q.Params().Count(), 0);
    q.ExecQuery();
    EXPECT_EQ(q.Value(0).toString(), QStringLiteral(":X is 4"));
}

TEST_F(Statement, NonSelectStatementsReportRowsAndReturningValues) {
    t.CreateSampleTables();
    TIBSQL q;
    q.Database = &t.Db();
    q.SQL << QStringLiteral("UPDATE ITEMS SET QTY = QTY + 1");
    q.ExecQuery();
    EXPECT_EQ(q.RowsAffected(), 3);

    // Assigning SQL replaces the earlier text, and the same object then prepares the new statement
    // with its own parameters.
    q.SQL = QStringList{
        QStringLiteral("INSERT INTO ITEMS (ID, CODE) VALUES (:ID, 'Z9') RETURNING ID * 10")};
    q.Params().Set(QStringLiteral("ID"), 9);
    q.ExecQuery();
    // The RETURNING value is read like a field of a row directly after ExecQuery: 9 * 10 = 90.
    EXPECT_EQ(q.Value(0).toInt(), 90);
}

TEST_F(Statement, SyntaxErrorCarriesTheServerMessageAndCodes) {
    TIBSQL q;
    q.Database = &t.Db();
    q.SQL << QStringLiteral("SELEC 1 FROM RDB$DATABASE");
    try {
        q.ExecQuery();
        FAIL();
    } catch (const EIBError& e) {
        EXPECT_EQ(e.SQLCode(), -104);
        EXPECT_EQ(e.SQLState(), QStringLiteral("42000"));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("SELEC"))) << e.what();
        EXPECT_TRUE(e.HasCode(isc_dsql_error));
        // The counter-check for HasCode: a code that is not part of this error must give false.
        EXPECT_FALSE(e.HasCode(isc_io_error));
    }
    // The statement object stays usable.
    q.SQL = QStringList{QStringLiteral("SELECT 1 FROM RDB$DATABASE")};
    q.ExecQuery();
    EXPECT_EQ(q.Value(0).toInt(), 1);
}

TEST_F(Statement, GeneratorsAndSystemTables) {
    t.CreateSampleTables();
    EXPECT_TRUE(t.Db().GeneratorExists(QStringLiteral("G_ITEMS")));
    EXPECT_FALSE(t.Db().GeneratorExists(QStringLiteral("G_NONE")));
    // The trailing semicolon is part of the text on purpose of the check: a single statement may
    // carry it.
    const QString next = QStringLiteral("SELECT GEN_ID(G_ITEMS,1) FROM RDB$DATABASE;");
    const qlonglong first = ScalarIn(t.Db(), t.Tr(), next).toLongLong();
    t.Tr().Rollback(); // generators are outside transaction control
    // The rollback does not give the number back, so the next call continues at first + 1.
    EXPECT_EQ(ScalarIn(t.Db(), t.Tr(), next).toLongLong(), first + 1);

    const QStringList user = t.Db().TableNames();
    // System tables are left out unless TableNames is called with true. The comparison is exact,
    // so the names must also come in this order.
    EXPECT_EQ(user, (QStringList{QStringLiteral("ALLTYPES"), QStringLiteral("ITEMS"),
                                 QStringLiteral("LOG")}));
    EXPECT_TRUE(t.Db().TableNames(true).contains(QStringLiteral("RDB$RELATIONS")));
}

// One prepared insert run row after row, as the bulk loads do: the values of each row must land
// whatever the previous row sent (NULL or a value, short or full-length text, another type).
TEST_F(Statement, RowsOfOnePreparedInsertKeepTheirOwnValues) {
    TIBSQL w;
    w.Database = &t.Db();
    w.SQL << QStringLiteral("INSERT INTO ALLTYPES (ID, S, N1, N2, L, C5, V10, D)")
          << QStringLiteral("VALUES (:ID, :S, :N1, :N2, :L, :C5, :V10, :D)");
    struct Row {
        int id;
        QVariant s, n1, n2, l, c5, v10, d;
    };
    const QVariant null;
    // Row 11 sends NULL everywhere after a filled row, and row 12 sends values again, so a null
    // flag left over from the previous row would show in either direction. Row 12 fills both texts
    // to their full length, which the shorter texts of rows 13 and 14 must not inherit.
    const Row rows[] = {
        {10, 1, -7, 42, qlonglong(1) << 40, QStringLiteral("ab"), QStringLiteral("x"), 2.5},
        {11, null, null, null, null, null, null, null},
        {12, -32768, 999, -3, 0, QStringLiteral("abcde"), QStringLiteral("0123456789"), 0.0},
        {13, QStringLiteral("5"), 1.25, QStringLiteral("7,5"), QStringLiteral("9"), 3, 4.5, 1},
        {14, short(2), null, 123456789012LL, -1, QStringLiteral(""), QStringLiteral(""), null},
    };
    for (const Row& r : rows) {
        TIBParams& p = w.Params();
        p.Set(QStringLiteral("ID"), r.id);
        p.Set(QStringLiteral("S"), r.s);
        p.Set(QStringLiteral("n1"), r.n1); // names still match whatever their case
        p.Set(QStringLiteral("N2"), r.n2);
        p.Set(QStringLiteral("L"), r.l);
        p.Set(QStringLiteral("C5"), r.c5);
        p.Set(QStringLiteral("V10"), r.v10);
        p.Set(QStringLiteral("D"), r.d);
        w.ExecQuery();
    }
    TIBSQL q;
    q.Database = &t.Db();
    q.SQL << QStringLiteral("SELECT ID, S, N1, N2, L, C5, V10, D FROM ALLTYPES")
          << QStringLiteral("WHERE ID >= 10 ORDER BY ID");
    q.ExecQuery();
    // 1.25 in a column with one decimal becomes 1.3, and 4.5 written to text becomes "4,5". An
    // empty text is stored as empty text, not as NULL: C5 shows five blanks and V10 a zero-length
    // string.
    const std::vector<QVariant> expected[] = {
        {10, 1, -7.0, 42.0, qlonglong(1) << 40, QStringLiteral("ab   "), QStringLiteral("x"), 2.5},
        {11, null, null, null, null, null, null, null},
        {12, -32768, 999.0, -3.0, qlonglong(0), QStringLiteral("abcde"),
         QStringLiteral("0123456789"), 0.0},
        {13, 5, 1.3, 7.5, qlonglong(9), QStringLiteral("3    "), QStringLiteral("4,5"), 1.0},
        {14, 2, null, 123456789012.0, qlonglong(-1), QStringLiteral("     "), QStringLiteral(""),
         null},
    };
    for (const auto& want : expected) {
        ASSERT_FALSE(q.Eof());
        const std::vector<QVariant>& got = q.Row();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            // The type of the expected value selects the comparison, so decimals need a double on
            // the expected side, such as 42.0 for the integer 42 that was sent.
            if (want[i].typeId() == QMetaType::Double)
                EXPECT_DOUBLE_EQ(got[i].toDouble(), want[i].toDouble())
                    << "row " << want[0].toInt() << " column " << i;
            else
                EXPECT_EQ(got[i], want[i]) << "row " << want[0].toInt() << " column " << i;
        }
        // Moves on only after the whole row is compared, because got refers to the row held by the
        // query.
        q.Next();
    }
    EXPECT_TRUE(q.Eof());
}

// A value that does not fit fails on its own row and leaves the statement usable.
TEST_F(Statement, ARefusedRowOfAPreparedInsertLeavesTheNextRowsWorking) {
    TIBSQL w;
    w.Database = &t.Db();
    w.SQL << QStringLiteral("INSERT INTO ALLTYPES (ID, N2, V10) VALUES (:ID, :N2, :V10)");
    struct Row {
        int id;
        QVariant n2, v10;
        int failsWith; // 0: accepted
    };
    // N2 is stored as a 64-bit integer of hundredths. The largest qlonglong overflows when
    // multiplied by 100. -92233720368547759 becomes -9223372036854775900, which is 92 below the
    // 64-bit minimum, while a value one higher would still fit. The text of row 23 has exactly ten
    // characters, so only the number can be refused there.
    const Row rows[] = {
        {20, 1, QStringLiteral("short"), 0},
        {21, 1, QStringLiteral("eleven char"), isc_string_truncation},
        {22, std::numeric_limits<qlonglong>::max(), QStringLiteral("x"), isc_arith_except},
        {23, -92233720368547759LL, QStringLiteral("0123456789"), isc_arith_except},
        {24, 2, QStringLiteral("fits"), 0},
    };
    for (const Row& r : rows) {
        w.Params().Set(QStringLiteral("ID"), r.id);
        w.Params().Set(QStringLiteral("N2"), r.n2);
        w.Params().Set(QStringLiteral("V10"), r.v10);
        if (r.failsWith == 0) {
            EXPECT_NO_THROW(w.ExecQuery()) << r.id;
            continue;
        }
        try {
            w.ExecQuery();
            ADD_FAILURE() << "row " << r.id << " was accepted";
        } catch (const EIBError& e) {
            // The code is checked as well as the exception, so a row refused for a different
            // reason does not pass.
            EXPECT_TRUE(e.HasCode(r.failsWith)) << r.id << ": " << e.what();
        }
    }
    // Row 20 survives the three refusals that follow it, and the refused rows leave nothing
    // behind, not even their ID.
    EXPECT_EQ(ScalarIn(t.Db(), t.Tr(),
                       QStringLiteral("SELECT LIST(ID || '=' || V10, ' ') FROM "
                                      "(SELECT ID, V10 FROM ALLTYPES WHERE ID >= 20 ORDER BY ID)")),
              QVariant(QStringLiteral("20=short 24=fits")));
}
