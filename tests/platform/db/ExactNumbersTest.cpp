// NUMERIC and DECIMAL values through the database layer digit for digit: fetched by the statement
// object and the datasets, shown as text, bound back as parameters, typed in, and used as the key
// of a table without a primary key. Floating-point columns stay doubles.

#include "DbTestUtil.h"
#include "Formats.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using formats::Decimal;

class ExactNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        formats::SetModuleDefaults();
        t.Exec(QStringLiteral(R"(
CREATE TABLE EXACT (
    ID INTEGER NOT NULL PRIMARY KEY,
    N18 NUMERIC(18,4), Z NUMERIC(18,0), N9 NUMERIC(9,2), N4 NUMERIC(4,1),
    D18 DECIMAL(18,18), DBL DOUBLE PRECISION);
INSERT INTO EXACT (ID) VALUES (1);
INSERT INTO EXACT (ID) VALUES (2);
)"));
    }

    // The one value of a SELECT as the statement object reads it.
    QVariant Read(const QString& sql) { return ScalarIn(t.Db(), t.Tr(), sql); }

    static std::optional<Decimal> Exact(const QVariant& v) {
        if (!formats::IsDecimalVariant(v))
            return std::nullopt;
        return v.value<Decimal>();
    }

    TestDb t;
};

} // namespace

TEST_F(ExactNumbers, ValuesGoFromTheFetchToTheTextAndBackUnchanged) {
    const QVariant null;
    const struct {
        const char* column;
        const char* literal; // as a statement writes it
        QVariant value;
        const char* text; // as the user sees it
    } cases[] = {
        {"N18", "12345678901234.5678", formats::DecimalVariant({123456789012345678LL, 4}),
         "12345678901234,5678"},
        {"N18", "-12345678901234.5678", formats::DecimalVariant({-123456789012345678LL, 4}),
         "-12345678901234,5678"},
        // Without decimals the column is a 64-bit integer, exact as it is.
        {"Z", "999999999999999999", qlonglong(999999999999999999LL), "999999999999999999"},
        {"N9", "-1234567.89", formats::DecimalVariant({-123456789, 2}), "-1234567,89"},
        {"N9", "-0.05", formats::DecimalVariant({-5, 2}), "-0,05"},
        {"N4", "-0.5", formats::DecimalVariant({-5, 1}), "-0,5"}, // kept in a 16-bit integer
        {"N4", "999.9", formats::DecimalVariant({9999, 1}), "999,9"},
        {"D18", "0.123456789012345678", formats::DecimalVariant({123456789012345678LL, 18}),
         "0,123456789012345678"},
        {"N18", "0", formats::DecimalVariant({0, 4}), "0"},
        {"N18", "NULL", null, ""},
    };
    TIBQuery q;
    q.SetDatabase(&t.Db());
    for (const auto& c : cases) {
        const QString column = QString::fromLatin1(c.column);
        const QString literal = QString::fromLatin1(c.literal);
        const QString text = QString::fromLatin1(c.text);
        SCOPED_TRACE(std::string(c.column) + " " + c.literal);
        ExecIn(t.Db(), t.Tr(),
               QStringLiteral("UPDATE EXACT SET %1 = %2 WHERE ID = 1").arg(column, literal));

        // The statement object: the exact value, scale and all.
        const QVariant fetched =
            Read(QStringLiteral("SELECT %1 FROM EXACT WHERE ID = 1").arg(column));
        if (const auto want = Exact(c.value)) {
            const auto got = Exact(fetched);
            ASSERT_TRUE(got.has_value()) << fetched.typeName();
            EXPECT_EQ(got->units, want->units);
            EXPECT_EQ(got->scale, want->scale);
        } else {
            EXPECT_EQ(fetched, c.value);
            EXPECT_EQ(fetched.metaType(), c.value.metaType());
        }

        // The dataset: the value, its text and the text a grid cell shows.
        q.Close();
        q.SQL = QStringList{QStringLiteral("SELECT %1 FROM EXACT WHERE ID = 1").arg(column)};
        q.Open();
        TField* f = q.Field(0);
        EXPECT_EQ(f->Value(), fetched);
        EXPECT_EQ(f->AsString(), text);
        EXPECT_EQ(q.RowText(0, 0), text);
        if (!c.value.isNull()) {
            EXPECT_DOUBLE_EQ(f->AsFloat(), QString::fromLatin1(c.literal).toDouble());
        }

        // Written back through a bound parameter into the other row: the server finds the
        // literal there, and it reads back the same.
        TIBSQL w;
        w.Database = &t.Db();
        w.SQL << QStringLiteral("UPDATE EXACT SET %1 = :V WHERE ID = 2").arg(column);
        w.Params().Set(QStringLiteral("V"), f->Value());
        w.ExecQuery();
        const QString same = c.value.isNull() ? QStringLiteral("%1 IS NULL").arg(column)
                                              : QStringLiteral("%1 = %2").arg(column, literal);
        EXPECT_EQ(
            Read(QStringLiteral("SELECT COUNT(*) FROM EXACT WHERE ID = 2 AND ") + same).toInt(), 1);
        EXPECT_EQ(Read(QStringLiteral("SELECT %1 FROM EXACT WHERE ID = 2").arg(column)), fetched);
    }
}

TEST_F(ExactNumbers, TypedTextIsKeptToTheLastDigitAndRoundedToTheScale) {
    TIBTable tab;
    tab.SetDatabase(&t.Db());
    tab.TableName = QStringLiteral("EXACT");
    tab.Open();
    ASSERT_TRUE(tab.Locate(QStringLiteral("ID"), 1));
    tab.Edit();
    tab.FieldByName(QStringLiteral("N18"))->SetAsString(QStringLiteral("12345678901234,5678"));
    tab.FieldByName(QStringLiteral("N9"))
        ->SetAsString(QStringLiteral("1,005")); // the text, not a double
    tab.FieldByName(QStringLiteral("N4"))
        ->SetAsString(QStringLiteral("-0,05")); // half away from zero
    tab.FieldByName(QStringLiteral("Z"))->SetAsFloat(2.5);
    tab.FieldByName(QStringLiteral("D18"))->SetValue(QVariant(qlonglong(0)));
    EXPECT_EQ(tab.FieldByName(QStringLiteral("N18"))->AsString(),
              QStringLiteral("12345678901234,5678"));
    EXPECT_EQ(tab.FieldByName(QStringLiteral("N9"))->AsString(), QStringLiteral("1,01"));

    // What the field cannot hold is refused and leaves the value as it was.
    TField* n18 = tab.FieldByName(QStringLiteral("N18"));
    EXPECT_THROW(n18->SetAsString(QStringLiteral("922337203685477,5808")), formats::EConvertError);
    EXPECT_THROW(n18->SetAsString(QStringLiteral("12a")), formats::EConvertError);
    EXPECT_THROW(n18->SetAsFloat(1e30), formats::EConvertError);
    EXPECT_EQ(n18->AsString(), QStringLiteral("12345678901234,5678"));
    tab.Post();
    t.Tr().Commit();

    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT N18 || '|' || N9 || '|' || N4 || '|' || Z || '|' || "
                                      "D18 FROM EXACT WHERE ID = 1"))
                  .toString(),
              QStringLiteral("12345678901234.5678|1.01|-0.1|3|0.000000000000000000"));
}

TEST_F(ExactNumbers, TableWithoutPrimaryKeyFindsItsRowByTheExactValue) {
    // Two rows whose numbers one double cannot tell apart.
    t.Exec(QStringLiteral(R"(
CREATE TABLE NOKEY (N18 NUMERIC(18,4), Z NUMERIC(18,0), NOTE VARCHAR(10));
INSERT INTO NOKEY VALUES (12345678901234.5678, 999999999999999999, 'a');
INSERT INTO NOKEY VALUES (12345678901234.5677, 999999999999999998, 'b');
)"));
    ASSERT_EQ(Decimal({123456789012345678LL, 4}).ToDouble(),
              Decimal({123456789012345677LL, 4}).ToDouble());
    TIBTable tab;
    tab.SetDatabase(&t.Db());
    tab.TableName = QStringLiteral("NOKEY");
    tab.SetIndexFieldNames(QStringLiteral("NOTE"));
    tab.Open();

    // The second row, found by its value: the first one has the same double.
    ASSERT_TRUE(tab.Locate(QStringLiteral("N18"), QStringLiteral("12345678901234,5677")));
    EXPECT_EQ(tab.FieldByName(QStringLiteral("NOTE"))->AsString(), QStringLiteral("b"));
    ASSERT_TRUE(tab.Locate(QStringLiteral("Z"), qlonglong(999999999999999998LL)));
    EXPECT_EQ(tab.FieldByName(QStringLiteral("NOTE"))->AsString(), QStringLiteral("b"));

    // Updated and deleted by all its values, bound exactly.
    tab.First();
    tab.Edit();
    tab.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("x"));
    tab.Post();
    tab.Last();
    tab.Delete();
    t.Tr().Commit();
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT LIST(NOTE) FROM NOKEY")).toString(),
              QStringLiteral("x"));
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM NOKEY WHERE N18 = 12345678901234.5678 "
                                      "AND Z = 999999999999999999"))
                  .toInt(),
              1);
}

TEST_F(ExactNumbers, FloatingPointColumnsStayDoubles) {
    ExecIn(t.Db(), t.Tr(), QStringLiteral("UPDATE EXACT SET DBL = 0.1 WHERE ID = 1"));
    TIBQuery q;
    q.SetDatabase(&t.Db());
    q.SQL << QStringLiteral("SELECT DBL FROM EXACT WHERE ID = 1");
    q.Open();
    TField* f = q.Field(0);
    EXPECT_EQ(f->DataType(), TFieldType::ftFloat);
    EXPECT_EQ(f->Value().typeId(), QMetaType::Double);
    EXPECT_EQ(f->Value().toDouble(), 0.1);
    EXPECT_EQ(f->AsString(), QStringLiteral("0,1"));
}
