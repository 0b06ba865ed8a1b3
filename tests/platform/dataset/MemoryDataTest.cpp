/*
 * Checks an in-memory dataset through its public calls: field definitions, row numbering, sorting,
 * filtering, exact decimals, copying and field limits. Rows go in through Append or Insert, field
 * assignments and Post, and are mostly read back by a walk from First to Eof. That walk moves the
 * cursor, so a test that needs a certain record afterwards has to find it again. Dates and
 * decimals appear as day-first, decimal-comma text, so the module's formats are set before rows
 * are written.
 */
#include "MemoryData.h"
#include "TestDataSets.h"

#include "Formats.h"

#include <gtest/gtest.h>

namespace {

using T = TFieldType;

// The named-values table of a working context: the shape the module keeps in memory.
void DefineNamedValues(TRxMemoryData& m) {
    m.FieldDefs().Add("Codice", T::ftAutoInc);
    m.FieldDefs().Add("Tipo", T::ftString, 10);
    m.FieldDefs().Add("Nome", T::ftString, 64);
    m.FieldDefs().Add("Numero", T::ftLargeint);
    m.FieldDefs().Add("Testo", T::ftString, 128);
    m.FieldDefs().Add("Data", T::ftDate);
    m.FieldDefs().Add("Memo", T::ftMemo);
    m.FieldDefs().Add("Livello1", T::ftSmallint);
    m.FieldDefs().Add("Livello2", T::ftSmallint);
    m.FieldDefs().Add("Utente", T::ftSmallint);
}

void AddEntry(TRxMemoryData& m, const QString& tipo, const QString& nome, const QString& testo,
              const QString& data = {}) {
    // Append starts a record, the assignments fill it and Post stores it. Codice isn't assigned,
    // so the table numbers the row, and fields left out here, such as Memo, stay null.
    m.Append();
    m.FieldByName("Tipo")->SetAsString(tipo);
    m.FieldByName("Nome")->SetAsString(nome);
    m.FieldByName("Testo")->SetAsString(testo);
    m.FieldByName("Data")->SetAsString(data);
    m.Post();
}

class MemoryDataTest : public testing::Test {
protected:
    void SetUp() override {
        formats::SetModuleDefaults();
        DefineNamedValues(mem);
        mem.CreateTable();
    }
    // Collects one field's text in the current row order, passing over rows that an active filter
    // hides. It ends at Eof, so the caller's current record is lost.
    std::vector<QString> Column(const char* name) {
        std::vector<QString> out;
        for (mem.First(); !mem.Eof(); mem.Next())
            out.push_back(mem.FieldByName(name)->AsString());
        return out;
    }
    TRxMemoryData mem;
};

TEST_F(MemoryDataTest, DefinitionsAutoIncrementAndEmptying) {
    EXPECT_EQ(mem.ClassName(), QStringLiteral("TRxMemoryData"));
    EXPECT_TRUE(mem.Active());
    EXPECT_TRUE(mem.IsEmpty());
    EXPECT_EQ(mem.FieldCount(), 10);
    // Field names are unique without regard to case: nome collides with the Nome already defined.
    EXPECT_THROW(mem.FieldDefs().Add("nome", T::ftString, 5), std::invalid_argument);

    AddEntry(mem, "SFT", "Archivio", "C:\\Dati\\archivio.fdb", "05/03/2024");
    AddEntry(mem, "SFT", "BinDir", "C:\\Prog\\");
    mem.Insert(); // before the current (last) record
    mem.FieldByName("Nome")->SetAsString("TabTempDir");
    mem.Post();
    // The third row created went in between the first two, so its number is 3 but its position is
    // 2.
    EXPECT_EQ(Column("Codice"), (std::vector<QString>{"1", "3", "2"}));
    EXPECT_EQ(Column("Nome"), (std::vector<QString>{"Archivio", "TabTempDir", "BinDir"}));
    ASSERT_TRUE(mem.Locate("Nome", QStringLiteral("Archivio")));
    EXPECT_EQ(mem.FieldByName("Data")->AsDate(), QDate(2024, 3, 5));
    EXPECT_TRUE(mem.FieldByName("Memo")->IsNull());

    // A value given for an auto-increment field is kept.
    mem.Append();
    mem.FieldByName("Codice")->SetAsInteger(50);
    mem.Post();
    EXPECT_EQ(mem.FieldByName("Codice")->AsInteger(), 50);

    // The highest number so far is the 50 given by hand; emptying the table forgets it, so the
    // next row gets 1.
    mem.EmptyTable();
    EXPECT_TRUE(mem.IsEmpty());
    AddEntry(mem, "TBX", "X", "1");
    EXPECT_EQ(mem.FieldByName("Codice")->AsInteger(), 1); // numbering starts again

    // Closing drops the rows; opening again starts empty and numbers from 1.
    AddEntry(mem, "TBX", "Y", "2");
    mem.Close();
    mem.Open();
    EXPECT_TRUE(mem.IsEmpty());
    AddEntry(mem, "TBX", "Z", "3");
    EXPECT_EQ(mem.FieldByName("Codice")->AsInteger(), 1);
}

TEST_F(MemoryDataTest, SortOnOneOrSeveralFieldsCaseInsensitiveOrDescending) {
    const std::vector<std::pair<QString, QString>> rows = {
        {"b", "beta"}, {"A", "zeta"}, {"a", "Alfa"}, {"B", "alfb"}, {"", "gamma"}, {"a", "Bravo"}};
    for (const auto& [tipo, nome] : rows)
        AddEntry(mem, tipo, nome, {});
    mem.SetRecNo(3); // "a"/"Alfa", Codice 3: stays current through every sort

    struct Case {
        QString fields;
        bool caseInsensitive, descending;
        std::vector<QString> codes; // Codice in the sorted order
    };
    // For Tipo;Nome ignoring case, the row without a Tipo comes first (5), then a with Alfa,
    // Bravo, zeta (3, 6, 2), then b with alfb, beta (4, 1). With case, capitals come before small
    // letters, so A (2) and B (4) precede a (3, 6) and b (1). Descending reverses the secondary
    // field too. No two rows share a key, so the order left by the previous case has no influence.
    const std::vector<Case> cases = {
        {"Tipo;Nome", true, false, {"5", "3", "6", "2", "4", "1"}},
        {"Tipo;Nome", true, true, {"1", "4", "2", "6", "3", "5"}},
        {"Tipo;Nome", false, false, {"5", "2", "4", "3", "6", "1"}},
        {"Nome", true, false, {"3", "4", "1", "6", "5", "2"}},
        {"nome;TIPO", true, true, {"2", "5", "6", "1", "4", "3"}},
        {"Codice", true, true, {"6", "5", "4", "3", "2", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.toStdString());
        mem.SortOnFields(c.fields, c.caseInsensitive, c.descending);
        const int current = mem.FieldByName("Codice")->AsInteger();
        EXPECT_EQ(current, 3);
        // Saved before Column walks the table and changes it. RecNo counts from 1 and the vector
        // from 0: in the first case Codice 3 is second, so recNo is 2 and codes[1] is 3.
        const int recNo = mem.RecNo();
        EXPECT_EQ(Column("Codice"), c.codes);
        EXPECT_EQ(c.codes[size_t(recNo - 1)], QStringLiteral("3"));
        // Makes Codice 3 current again, which the next case relies on when it sorts.
        ASSERT_TRUE(mem.Locate("Codice", 3));
    }
    EXPECT_THROW(mem.SortOnFields("Missing"), std::runtime_error);
}

TEST_F(MemoryDataTest, FilterAndSortTogether) {
    for (const char* nome : {"delta", "Alfa", "charlie", "bravo", "echo"})
        AddEntry(mem, "T", nome, {});
    // Passes names that sort before c, ignoring case. A text sorts after its own prefix, so
    // charlie is refused and Alfa and bravo remain.
    mem.OnFilterRecord = [](TDataSet* d) {
        return d->FieldByName("Nome")->AsString().compare("c", Qt::CaseInsensitive) < 0;
    };
    mem.SetFiltered(true);
    EXPECT_EQ(Column("Nome"), (std::vector<QString>{"Alfa", "bravo"}));
    mem.SortOnFields("Nome", true, true);
    EXPECT_EQ(Column("Nome"), (std::vector<QString>{"bravo", "Alfa"}));
    AddEntry(mem, "T", "apple", {});
    // The filter hides rows without removing them: once it is off, charlie, delta and echo are
    // back, and apple, added while it was on, is among them.
    mem.SetFiltered(false);
    mem.SortOnFields("Nome");
    EXPECT_EQ(Column("Nome"),
              (std::vector<QString>{"Alfa", "apple", "bravo", "charlie", "delta", "echo"}));
}

TEST(MemoryDataExact, ExactFieldsSortCopyAndConvertDigitForDigit) {
    formats::SetModuleDefaults();
    TRxMemoryData mem;
    mem.FieldDefs().Add("N", T::ftBCD, 4); // four decimals
    mem.FieldDefs().Add("Nome", T::ftString, 10);
    mem.CreateTable();
    ASSERT_EQ(mem.FieldByName("N")->Scale(), 4);
    // .5678 first: one double holds both it and .5677, so only an exact sort swaps them.
    const std::vector<std::pair<QString, QString>> rows = {
        {"12345678901234,5678", "alto"},
        {"12345678901234,5677", "basso"},
        {"-0,05", "meno"},
        {"", "nullo"},
        {"0", "zero"},
        {"-0,0501", "sotto"},
        {"999999999999,99995", "arrot"}, // rounded half away from zero to four decimals
    };
    for (const auto& [n, nome] : rows) {
        mem.Append();
        mem.FieldByName("N")->SetAsString(n);
        mem.FieldByName("Nome")->SetAsString(nome);
        mem.Post();
    }
    auto nomi = [](TDataSet& d) {
        std::vector<QString> out;
        for (d.First(); !d.Eof(); d.Next())
            out.push_back(d.FieldByName("Nome")->AsString());
        return out;
    };
    mem.SortOnFields("N");
    // The row named nullo sorts below the negatives, and -0,0501 comes before -0,05. arrot,
    // rounded up to 1000000000000, is still below the two fourteen-digit values.
    EXPECT_EQ(nomi(mem),
              (std::vector<QString>{"nullo", "sotto", "meno", "zero", "arrot", "basso", "alto"}));
    mem.Last();
    EXPECT_EQ(mem.FieldByName("N")->AsString(), QStringLiteral("12345678901234,5678"));
    ASSERT_TRUE(mem.Locate("Nome", "arrot"));
    // Rounding the fifth decimal carries through the whole number, and the text drops the zero
    // decimals.
    EXPECT_EQ(mem.FieldByName("N")->AsString(), QStringLiteral("1000000000000"));

    // A copy keeps the values and their order exactly.
    TRxMemoryData copy;
    copy.LoadFromDataSet(mem);
    EXPECT_EQ(copy.FieldByName("N")->Scale(), 4);
    copy.SortOnFields("N", true, true);
    EXPECT_EQ(nomi(copy),
              (std::vector<QString>{"alto", "basso", "arrot", "zero", "meno", "sotto", "nullo"}));
    copy.First();
    EXPECT_EQ(copy.FieldByName("N")->AsString(), QStringLiteral("12345678901234,5678"));
    // Leaving the exact form gives up digits: AsFloat yields the nearest double, and AsLargeInt
    // rounds ,5678 up, so the last digit 4 becomes 5.
    EXPECT_DOUBLE_EQ(copy.FieldByName("N")->AsFloat(), 12345678901234.5678);
    EXPECT_EQ(copy.FieldByName("N")->AsLargeInt(), 12345678901235LL);
}

TEST(MemoryDataCopy, LoadFromDataSetCopiesDefinitionsAndEveryRow) {
    formats::SetModuleDefaults();
    TGenDataSet source(2500);
    source.Open();
    source.SetRecNo(10);
    TRxMemoryData copy;
    copy.LoadFromDataSet(source);
    EXPECT_EQ(source.RecNo(), 10); // the source's cursor did not move
    EXPECT_EQ(copy.RecordCount(), 2500);
    EXPECT_EQ(copy.FieldCount(), 4);
    EXPECT_EQ(copy.FieldByName("NAME")->Size(), 20);
    copy.Last();
    // The first row has 1 January 2024, so row 2500 is 2499 days later.
    EXPECT_EQ(copy.FieldByName("DAY")->AsString(),
              formats::DateToStr(QDate(2024, 1, 1).addDays(2499)));
    copy.SortOnFields("ID", true, true);
    copy.First();
    EXPECT_EQ(copy.FieldByName("ID")->AsInteger(), 2499);
}

} // namespace

namespace {

// Values given in the field's own kind are stored as they are, within the field's limits: a
// small integer beyond 16 bits is refused, a text beyond the size cut.
TEST(MemoryDataValori, ValuesOfTheFieldsOwnKindKeepTheFieldsLimits) {
    formats::SetModuleDefaults();
    TRxMemoryData m;
    m.FieldDefs().Add("S", T::ftSmallint);
    m.FieldDefs().Add("I", T::ftInteger);
    m.FieldDefs().Add("F", T::ftFloat);
    m.FieldDefs().Add("T", T::ftString, 4);
    m.Open();
    m.Append();
    m.FieldByName("S")->SetAsInteger(-32768);
    m.FieldByName("I")->SetAsInteger(2147483647);
    // This sum differs from the double nearest 0.3 in its last bits, so the exact comparison below
    // fails if the value passes through a shortened text.
    m.FieldByName("F")->SetAsFloat(0.1 + 0.2);
    m.FieldByName("T")->SetAsString("abcdef");
    m.Post();
    EXPECT_EQ(m.FieldByName("S")->AsInteger(), -32768);
    EXPECT_EQ(m.FieldByName("I")->AsInteger(), 2147483647);
    EXPECT_EQ(m.FieldByName("F")->AsFloat(), 0.1 + 0.2);
    EXPECT_EQ(m.FieldByName("T")->AsString(), "abcd");
    m.Edit();
    // Both values are one step outside the 16-bit range. A refused assignment leaves the record in
    // edit, so the assignments after the loop need no new Edit.
    for (int fuori : {32768, -32769})
        EXPECT_THROW(m.FieldByName("S")->SetAsInteger(fuori), formats::EConvertError) << fuori;
    m.FieldByName("S")->SetAsInteger(32767);
    m.FieldByName("T")->SetAsString("wxyz");
    m.Post();
    EXPECT_EQ(m.FieldByName("S")->AsInteger(), 32767);
    EXPECT_EQ(m.FieldByName("T")->AsString(), "wxyz");
}

} // namespace
