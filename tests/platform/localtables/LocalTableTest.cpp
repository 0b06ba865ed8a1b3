/*
 * Runs TLocalTable and TLocalQuery against real table files in a folder made for the test. Written
 * data is checked after a Close and a fresh Open, so that the values come from the file and not
 * from the rows in memory. Shared helpers define a table of twelve different field types, append
 * fixed rows and read a record back as a list, all relying on the same field order. Further tests
 * cover reading in chunks, exclusive holding and the reason carried by an ELocalTableError.
 */
#include "LocalTable.h"
#include "LocalTestSupport.h"

#include "Decimal.h"
#include "Formats.h"
#include "MemoryData.h"
#include "QtPrinters.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using T = TFieldType;
using Reason = ELocalTableError::Reason;

// A table of every kind of field, keyed on its first.
void DefineEveryType(TLocalTable& t) {
    // The order matters, since the rows below are matched to the fields by position. So do the
    // sizes: Nome holds 5 characters, and the amounts written to Importo have 3 decimals.
    t.FieldDefs().Add("Codice", T::ftInteger);
    t.FieldDefs().Add("Piccolo", T::ftSmallint);
    t.FieldDefs().Add("Grande", T::ftLargeint);
    t.FieldDefs().Add("Peso", T::ftFloat);
    t.FieldDefs().Add("Importo", T::ftBCD, 3);
    t.FieldDefs().Add("Nome", T::ftString, 5);
    t.FieldDefs().Add("Giorno", T::ftDate);
    t.FieldDefs().Add("Ora", T::ftTime);
    t.FieldDefs().Add("Momento", T::ftDateTime);
    t.FieldDefs().Add("Note", T::ftMemo);
    t.FieldDefs().Add("Attivo", T::ftBoolean);
    t.FieldDefs().Add("Dati", T::ftBlob);
    t.PrimaryIndexFields = "Codice";
}

struct Row {
    int codice;
    QVariantList values; // the fields after Codice, in order; an invalid QVariant is null
};

// The value is units divided by 10 to the power of scale: Exact(5, 3) is 0.005, and
// Exact(-123456789012345, 3) is -123456789012.345, with no detour through a double.
QVariant Exact(int64_t units, int scale) {
    return formats::DecimalVariant(formats::Decimal{units, scale});
}

const QDateTime kMomento(QDate(2024, 3, 5), QTime(23, 59, 58, 125));

// Written in this order, read back in key order.
const std::vector<Row> kWritten = {
    {30,
     {-32768, qlonglong(9007199254740993LL), -0.1, Exact(-123456789012345, 3), "ROSSI",
      QDate(1899, 12, 30), QTime(0, 0), kMomento, "riga 1\r\nriga 2", true,
      QByteArray("\x00\x01\xff", 3)}},
    {10,
     {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
      QVariant(), QVariant(), QVariant(), QVariant()}},
    {20,
     {7, qlonglong(-1), 1e300, Exact(5, 3), "àèìòù", QDate(2099, 1, 1), QTime(12, 30, 15, 999),
      QDateTime(QDate(1970, 1, 1), QTime(0, 0)), "", false, QByteArray("x")}},
};

void Append(TLocalTable& t, const Row& r) {
    t.Append();
    t.FieldByName("Codice")->SetAsInteger(r.codice);
    // The list leaves out Codice, so values[0] belongs to Field(1).
    for (int i = 0; i < r.values.size(); ++i)
        t.Field(i + 1)->SetValue(r.values[i]);
    t.Post();
}

// Field values of the current record, Codice first.
QVariantList Record(const TDataSet& t) {
    QVariantList out;
    for (TField* f : t.Fields())
        out << f->Value();
    return out;
}

QVariantList Expected(const Row& r) {
    QVariantList out{r.codice};
    out << r.values;
    return out;
}

class LocalTableTest : public testing::Test {
protected:
    void SetUp() override { formats::SetModuleDefaults(); }
    LocalFolder dir;
};

TEST_F(LocalTableTest, CreatedFilledAndReopenedWithoutDefinitions) {
    TLocalTable t;
    t.DatabaseName = dir.Stored();
    t.TableName = "PROVA.DB";
    EXPECT_EQ(t.ClassName(), "TTable");
    DefineEveryType(t);
    t.CreateTable();
    EXPECT_TRUE(QFileInfo(dir.File("PROVA.DB")).isFile());
    // CreateTable makes the file but leaves the table closed, so Open has to follow before rows
    // can be added.
    EXPECT_FALSE(t.Active());
    t.Open();
    for (const Row& r : kWritten)
        Append(t, r);
    // A text longer than its field is cut, not refused.
    t.Append();
    t.FieldByName("Codice")->SetAsInteger(40);
    t.FieldByName("Nome")->SetAsString("ABCDEFGH");
    t.Post();
    // Closing stores the rows and releases the file for the second connection.
    t.Close();

    TLocalTable back;
    back.DatabaseName = dir.Stored();
    back.TableName = "PROVA.DB";
    back.Open();
    // Never opened: it only supplies the expected definitions. The table back was given none, so
    // what it reports must have come from the file.
    TLocalTable model;
    DefineEveryType(model);
    ASSERT_EQ(back.OpenFieldDefs().size(), model.FieldDefs().size());
    for (int i = 0; i < model.FieldDefs().Count(); ++i) {
        const TFieldDef &got = back.OpenFieldDefs()[size_t(i)], &want = model.FieldDefs()[i];
        EXPECT_EQ(got.Name, want.Name);
        EXPECT_EQ(got.DataType, want.DataType) << want.Name.toStdString();
        EXPECT_EQ(got.Size, want.Size) << want.Name.toStdString();
        EXPECT_EQ(got.Scale, want.Scale) << want.Name.toStdString();
    }
    EXPECT_EQ(back.FieldDefs().Count(), model.FieldDefs().Count());
    EXPECT_EQ(back.PrimaryIndexFields, "Codice");

    // Written as 30, 10, 20 and read as 10, 20, 30, because the rows come back ordered by the
    // primary key.
    const std::vector<Row> inKeyOrder = {kWritten[1], kWritten[2], kWritten[0]};
    back.First();
    for (const Row& r : inKeyOrder) {
        ASSERT_FALSE(back.Eof());
        // The rows hold values that a careless conversion would change: 9007199254740993 is 2^53 +
        // 1 and would be rounded in a double, one blob starts with a zero byte, àèìòù is five
        // characters but ten bytes in UTF-8, and the empty Note of row 20 must stay distinct from
        // the null of row 10.
        EXPECT_EQ(Record(back), Expected(r));
        back.Next();
    }
    ASSERT_FALSE(back.Eof());
    EXPECT_EQ(back.FieldByName("Codice")->AsInteger(), 40);
    EXPECT_EQ(back.FieldByName("Nome")->AsString(), "ABCDE");
    back.Next();
    EXPECT_TRUE(back.Eof());
}

// Records appended straight to the file read back as posted ones do, in key order; the open
// table's rows stay as they were, and a post among them shares the same batch.
TEST_F(LocalTableTest, RecordsAppendedToTheFileReadBackAsPosted) {
    TLocalTable t;
    t.DatabaseName = dir.Stored();
    t.TableName = "PROVA.DB";
    DefineEveryType(t);
    t.CreateTable();
    t.Open();
    // AppendToFile takes the values of all fields in one list, so Codice goes in front.
    const auto valori = [](const Row& r) {
        std::vector<QVariant> v{r.codice};
        v.insert(v.end(), r.values.begin(), r.values.end());
        return v;
    };
    t.AppendToFile(valori(kWritten[0]));
    Append(t, kWritten[1]);
    t.AppendToFile(valori(kWritten[2]));
    // A text longer than its field is cut, not refused.
    Row lungo{40, kWritten[2].values};
    // Index 4 is Nome, the sixth field, because values starts after Codice.
    lungo.values[4] = "ABCDEFGH";
    t.AppendToFile(valori(lungo));
    // Four records were written, but only the posted one joined the rows in memory, and it is
    // still the current one.
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("Codice")->AsInteger(), 10);

    // Refused: a repeated key, a count of values other than the fields', a record in insert, a
    // closed table.
    try {
        t.AppendToFile(valori(kWritten[2]));
        ADD_FAILURE() << "a repeated key was accepted";
    } catch (const ELocalTableError& e) {
        EXPECT_EQ(e.Why(), Reason::KeyViolation) << e.what();
    }
    // Two values for twelve fields: a wrong argument, reported by another exception type than the
    // wrong states below.
    EXPECT_THROW(t.AppendToFile({50, 1}), std::invalid_argument);
    t.Append();
    EXPECT_THROW(t.AppendToFile(valori(Row{60, kWritten[2].values})), std::runtime_error);
    t.Cancel();
    t.Close();
    EXPECT_THROW(t.AppendToFile(valori(Row{70, kWritten[2].values})), std::runtime_error);

    t.Open();
    // What the file should hold for row 40: the first five characters of the longer text.
    lungo.values[4] = "ABCDE";
    const std::vector<Row> inKeyOrder = {kWritten[1], kWritten[2], kWritten[0], lungo};
    t.First();
    for (const Row& r : inKeyOrder) {
        ASSERT_FALSE(t.Eof());
        EXPECT_EQ(Record(t), Expected(r));
        t.Next();
    }
    // Keys 50, 60 and 70 were refused and left nothing behind, so row 40 is the last.
    EXPECT_TRUE(t.Eof());
}

TEST_F(LocalTableTest, EditsDeletesAndKeyViolationsReachTheFile) {
    TLocalTable t;
    t.DatabaseName = dir.Stored();
    t.TableName = "PROVA.DB";
    DefineEveryType(t);
    t.CreateTable();
    t.Open();
    for (const Row& r : kWritten)
        Append(t, r);
    t.Close();

    t.Open();
    ASSERT_TRUE(t.Locate("Codice", 20));
    t.Edit();
    t.FieldByName("Nome")->SetAsString("NUOVO");
    // The key itself changes, so the stored row 20 must be replaced and not joined by a second
    // one.
    t.FieldByName("Codice")->SetAsInteger(25);
    t.Post();
    ASSERT_TRUE(t.Locate("Codice", 10));
    t.Delete();
    // A key already there is refused and the dataset stays in insert state.
    t.Append();
    t.FieldByName("Codice")->SetAsInteger(30);
    try {
        t.Post();
        ADD_FAILURE() << "a repeated key was accepted";
    } catch (const ELocalTableError& e) {
        EXPECT_EQ(e.Why(), Reason::KeyViolation) << e.what();
    }
    // Staying in insert state lets a caller correct the key and post again; the test gives up with
    // Cancel instead.
    EXPECT_EQ(t.State(), TDataSetState::dsInsert);
    t.Cancel();
    t.Close();

    t.Open();
    std::vector<std::pair<int, QString>> rows;
    for (t.First(); !t.Eof(); t.Next())
        rows.emplace_back(t.FieldByName("Codice")->AsInteger(), t.FieldByName("Nome")->AsString());
    // Row 20 became 25, row 10 is gone, and the refused duplicate left row 30 with its old name.
    EXPECT_EQ(rows, (std::vector<std::pair<int, QString>>{{25, "NUOVO"}, {30, "ROSSI"}}));

    // Emptying an open table and a closed one; making it anew drops what it held.
    t.EmptyTable();
    EXPECT_TRUE(t.IsEmpty());
    Append(t, kWritten[0]);
    t.Close();
    t.EmptyTable();
    t.Open();
    EXPECT_TRUE(t.IsEmpty());
    Append(t, kWritten[0]);
    t.Close();
    // The file exists at this point, so CreateTable has to replace it and its row with an empty
    // table.
    t.CreateTable();
    t.Open();
    EXPECT_TRUE(t.IsEmpty());
}

TEST_F(LocalTableTest, ReadingAndWritingAcrossChunks) {
    // Writing while rows are still to be fetched: the rows read later are the stored ones, each
    // once, the posted ones among them, and the file has them all in key order.
    TLocalTable t;
    t.DatabaseName = dir.Stored();
    t.TableName = "MOLTE.DB";
    t.FieldDefs().Add("N", T::ftInteger);
    t.PrimaryIndexFields = "N";
    t.CreateTable();
    t.Open();
    // Two full chunks and ten rows more, so Open leaves rows unread whatever the chunk size is.
    const int n = TDataSet::kFetchChunk * 2 + 10;
    // Stored from the highest key down, so that reading in key order is no accident of insertion.
    // The keys are even, which keeps the odd ones used later free of collisions.
    for (int i = n; i >= 1; --i) {
        t.Append();
        t.Field(0)->SetAsInteger(i * 2);
        t.Post();
    }
    t.Close();
    std::vector<int> want;
    for (int i = 1; i <= n; ++i)
        want.push_back(i * 2);

    t.Open();
    ASSERT_TRUE(t.CanFetchMore());
    ASSERT_TRUE(t.Locate("N", 20));
    t.Edit();
    t.Field(0)->SetAsInteger(2 * n + 3); // moves past the rows still to be read
    t.Post();
    t.Append();
    t.Field(0)->SetAsInteger(2 * n + 1);
    t.Post();
    // Index 9 held 20, the tenth even number, which is the key moved to 2 * n + 3.
    want.erase(want.begin() + 9);
    want.push_back(2 * n + 1);
    want.push_back(2 * n + 3);
    std::vector<int> inMemory;
    for (t.First(); !t.Eof(); t.Next())
        inMemory.push_back(t.Field(0)->AsInteger());
    // New and moved rows need not stand in key order in memory, so only the keys themselves are
    // compared here. A row read twice or skipped would still show. After the reopen below the
    // order counts as well.
    std::sort(inMemory.begin(), inMemory.end());
    EXPECT_EQ(inMemory, want);
    t.Close();

    t.Open();
    std::vector<int> inFile;
    for (t.First(); !t.Eof(); t.Next())
        inFile.push_back(t.Field(0)->AsInteger());
    EXPECT_EQ(inFile, want);
}

TEST_F(LocalTableTest, AMissingFileIsNeitherOpenedNorCreated) {
    TLocalTable t;
    t.DatabaseName = dir.Stored();
    t.TableName = "MANCA.DB";
    try {
        t.Open();
        ADD_FAILURE() << "a missing table was opened";
    } catch (const ELocalTableError& e) {
        EXPECT_EQ(e.Why(), Reason::Missing) << e.what();
    }
    EXPECT_FALSE(t.Active());
    // SQLite creates a missing database on a plain open, so a failed Open alone would not prove
    // that no file was left behind.
    EXPECT_FALSE(QFileInfo::exists(dir.File("MANCA.DB")));
}

// A table held by one connection against another in the same process: exclusively held, it
// cannot be opened at all, even after the holder has written and committed.
TEST_F(LocalTableTest, ExclusiveOpenKeepsOtherConnectionsOut) {
    struct Case {
        bool holderExclusive, otherExclusive, otherOpens;
    };
    // Only the holder's setting decides: an exclusive holder shuts out both kinds of newcomer, and
    // a shared one lets in even a connection that asks for exclusive use.
    const Case cases[] = {
        {true, true, false},
        {true, false, false},
        {false, true, true},
        {false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "holder exclusive " << c.holderExclusive
                                        << ", other exclusive " << c.otherExclusive);
        TLocalTable holder;
        DefineRighe(holder, dir.Stored(), "RIGHET.DB");
        // Makes the table anew in each round, so the line appended below is the only one in it.
        holder.CreateTable();
        holder.Exclusive = c.holderExclusive;
        holder.Open();
        AppendRiga(holder, 1, 1, "prima");
        // Commits the line, since another connection cannot see it before that.
        holder.FlushBuffers();

        TLocalTable other;
        DefineRighe(other, dir.Stored(), "RIGHET.DB");
        other.Exclusive = c.otherExclusive;
        try {
            other.Open();
            EXPECT_TRUE(c.otherOpens);
            EXPECT_EQ(other.Field(3)->AsString(), "prima");
        } catch (const ELocalTableError& e) {
            EXPECT_FALSE(c.otherOpens) << e.what();
            EXPECT_EQ(e.Why(), Reason::InUse) << e.what();
        }
        // Also reached after a refused Open, so Close must accept a table that is not open.
        other.Close();
        holder.Close();
    }
}

TEST_F(LocalTableTest, QueryReadsInChunksInTheOrderAsked) {
    TLocalTable t;
    t.DatabaseName = dir.Stored();
    t.TableName = "SUMPROG.DB";
    t.FieldDefs().Add("N", T::ftInteger);
    t.FieldDefs().Add("S", T::ftString, 10);
    t.FieldDefs().Add("V", T::ftFloat);
    t.CreateTable();
    t.Open();
    const int n = TDataSet::kFetchChunk * 2 + 500;
    for (int i = 0; i < n; ++i) {
        // Multiplying by the prime 7919 modulo n gives each of 0 to n - 1 once as long as n is not
        // a multiple of 7919. The 64-bit product keeps a large i from overflowing an int.
        const int k = int((int64_t(i) * 7919) % n); // every number once, out of order
        t.Append();
        t.Field(0)->SetAsInteger(k);
        // Padded with zeros to five digits: 42 gives K00042, which fits the 10 characters of S.
        t.Field(1)->SetAsString(QStringLiteral("K%1").arg(k, 5, 10, QLatin1Char('0')));
        // Quarters are exact in binary, so the values can be compared for equality when read back.
        t.Field(2)->SetAsFloat(k / 4.0);
        t.Post();
    }
    t.Close();

    TLocalQuery q;
    q.DatabaseName = dir.Stored();
    q.SQL << "SELECT *"
          << "FROM SUMPROG"
          << "ORDER BY N DESC";
    EXPECT_EQ(q.ClassName(), "TQuery");
    q.Open();
    // Open reads one chunk only, and RecordCount counts the rows fetched so far. The full n
    // appears only after FetchAll.
    EXPECT_EQ(q.RecordCount(), TDataSet::kFetchChunk);
    EXPECT_TRUE(q.CanFetchMore());
    ASSERT_EQ(q.FieldCount(), 3);
    EXPECT_EQ(q.Field(1)->DataType(), T::ftString);
    EXPECT_EQ(q.Field(1)->Size(), 10);
    q.FetchAll();
    ASSERT_EQ(q.RecordCount(), n);
    int r = 0;
    for (q.First(); !q.Eof(); q.Next(), ++r) {
        // Descending order puts n - 1 in row 0 and 0 in the last row, so the expected key follows
        // from the position alone.
        const int k = n - 1 - r;
        ASSERT_EQ(q.Field(0)->AsInteger(), k);
        ASSERT_EQ(q.Field(1)->AsString(), QStringLiteral("K%1").arg(k, 5, 10, QLatin1Char('0')));
        ASSERT_EQ(q.Field(2)->AsFloat(), k / 4.0);
    }
    q.First();
    q.Edit();
    q.Field(0)->SetAsInteger(-1);
    // The rows of a query can be put in edit state but not written back. The refused Post is
    // followed by Cancel to drop the change.
    EXPECT_THROW(q.Post(), std::runtime_error);
    q.Cancel();

    TRxMemoryData mem;
    EXPECT_TRUE(IsLocalDataSet(&q));
    EXPECT_TRUE(IsLocalDataSet(&t));
    EXPECT_FALSE(IsLocalDataSet(&mem));
    EXPECT_FALSE(IsLocalDataSet(nullptr));
}

TEST_F(LocalTableTest, QueryFailures) {
    TLocalTable held;
    DefineRighe(held, dir.Stored(), "RIGHET.DB");
    held.CreateTable();
    // Stays open through the whole test, so that the second case finds the table held.
    held.Open();
    WriteFile(dir.File("ROTTA.DB"), "questo non è un archivio");
    struct Case {
        const char* sql;
        Reason reason;
    };
    // The last two statements also name the held RIGHET.DB, yet the reason is Failed and not
    // InUse: a statement other than a plain SELECT with an optional ORDER BY is refused whatever
    // the state of the table.
    const Case cases[] = {
        {"SELECT * FROM MANCA.DB", Reason::Missing},
        {"SELECT * FROM RIGHET.DB", Reason::InUse},
        {"SELECT * FROM \"ROTTA.DB\" ORDER BY 1", Reason::NotATable},
        {"DELETE FROM RIGHET.DB", Reason::Failed},
        {"SELECT * FROM RIGHET.DB WHERE 1 = 1", Reason::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TLocalQuery q;
        q.DatabaseName = dir.Stored();
        q.SQL << c.sql;
        try {
            q.Open();
            ADD_FAILURE() << "opened";
        } catch (const ELocalTableError& e) {
            EXPECT_EQ(e.Why(), c.reason) << e.what();
        }
        // A failed Open must leave the query closed, with no half-open state to clean up.
        EXPECT_FALSE(q.Active());
    }
}

} // namespace
