/*
 * Checks a compact store that keeps typed rows and returns values in the type of their column.
 * Rows enter whole, as a vector of variants, or value by value through a writer between BeginRow
 * and EndRow, and both ways must read back alike through Row, Value and IsNull. The type list,
 * sample rows, writer calls and expected rows are matched by position, so a change to one needs
 * the same change in the others. Further tests cover memory cost, exact decimals, times the local
 * clock skips, and edits, copies and moves.
 */
#include "RowStore.h"
#include "QtPrinters.h"

#include "Formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

using T = TFieldType;

// Thirteen columns need a null bitmap of two bytes, so rows of these types cross a byte boundary
// in it.
const std::vector<TFieldType> kAllTypes = {
    T::ftSmallint, T::ftInteger,  T::ftLargeint, T::ftFloat, T::ftBCD,     T::ftString, T::ftDate,
    T::ftTime,     T::ftDateTime, T::ftMemo,     T::ftBlob,  T::ftBoolean, T::ftAutoInc};

std::vector<QVariant> SampleRow(int variant) {
    const QString longText(70000, QChar(u'é'));
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end.
    QByteArray blob("\0\x01\xff binary", 10);
    if (variant == 0)
        return {int(std::numeric_limits<int16_t>::min()),
                int(std::numeric_limits<int32_t>::max()),
                qlonglong(std::numeric_limits<int64_t>::min()),
                -0.1,
                formats::DecimalVariant({123456789012345678, 4}), // beyond a double's digits
                QStringLiteral("Cliente ´Rossi´"),
                QDate(1899, 12, 30),
                QTime(23, 59, 59, 999),
                QDateTime(QDate(1969, 12, 31), QTime(23, 59, 58, 7)),
                QStringLiteral("riga 1\r\nriga 2\n") + longText,
                blob,
                true,
                7};
    // The empty text and empty blob in this row are values, not nulls, and have to come back that
    // way.
    return {int(-1),
            0,
            qlonglong(1) << 40,
            1e300,
            formats::DecimalVariant({-5, 2}),
            longText,
            QDate(2099, 1, 31),
            QTime(0, 0),
            QDateTime(QDate(2024, 2, 29), QTime(12, 0)),
            QString(),
            QByteArray(),
            false,
            1};
}

TEST(RowStore, EveryTypeRoundTripsWithNullsAndLongTexts) {
    RowStore store(kAllTypes);
    store.AppendRow(SampleRow(0));
    store.AppendRow(SampleRow(1));
    store.AppendRow(std::vector<QVariant>(kAllTypes.size())); // all null
    // Nulls in between: every other column null, so reading one column must skip the others.
    std::vector<QVariant> sparse = SampleRow(0);
    for (size_t c = 0; c < sparse.size(); c += 2)
        sparse[c] = QVariant();
    store.AppendRow(sparse);

    const std::vector<std::vector<QVariant>> expected = {
        SampleRow(0), SampleRow(1), std::vector<QVariant>(kAllTypes.size()), sparse};
    ASSERT_EQ(store.RowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        const auto row = store.Row(r);
        for (int c = 0; c < store.ColumnCount(); ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            const QVariant& want = expected[size_t(r)][size_t(c)];
            EXPECT_EQ(store.IsNull(r, c), want.isNull());
            EXPECT_EQ(row[size_t(c)], want);
            EXPECT_EQ(store.Value(r, c), want);
            // QVariant equality can hold between number types, an int 7 and a 64-bit 7 for one, so
            // the type is compared separately. Expected nulls are untyped variants and have no
            // type to match.
            if (!want.isNull()) {
                EXPECT_EQ(store.Value(r, c).metaType(), want.metaType());
            }
        }
    }
}

TEST(RowStore, ValuesComeBackInTheirFieldsNaturalType) {
    RowStore store({T::ftSmallint, T::ftLargeint, T::ftDate, T::ftDateTime, T::ftString});
    // Values arrive as whatever the source had; they come back as the column's type.
    store.AppendRow(
        {qlonglong(12), 34, QDateTime(QDate(2024, 5, 6), QTime(7, 8)), QDate(2024, 5, 6), 42});
    EXPECT_EQ(store.Value(0, 0).metaType().id(), QMetaType::Int);
    EXPECT_EQ(store.Value(0, 1), QVariant(qlonglong(34)));
    EXPECT_EQ(store.Value(0, 1).metaType().id(), QMetaType::LongLong);
    // A date column drops the time 07:08, and a timestamp column completes a bare date with
    // midnight.
    EXPECT_EQ(store.Value(0, 2), QVariant(QDate(2024, 5, 6)));
    EXPECT_EQ(store.Value(0, 3), QVariant(QDateTime(QDate(2024, 5, 6), QTime(0, 0))));
    EXPECT_EQ(store.Value(0, 4), QVariant(QStringLiteral("42")));
}

TEST(RowStore, ExactNumbersKeepEveryDigitInNineBytes) {
    RowStore store({T::ftBCD});
    // The column is given no scale, so a value's own scale has to be stored with it. 0.285 has no
    // exact binary form; going by its shortest text gives 285 at scale 3. Eighteen digits fit the
    // 64-bit units.
    const std::vector<std::pair<QVariant, formats::Decimal>> cases = {
        {formats::DecimalVariant({-123456789012345678LL, 4}), {-123456789012345678LL, 4}},
        {formats::DecimalVariant({123456789012345678LL, 18}), {123456789012345678LL, 18}},
        {0.285, {285, 3}}, // a double as its shortest text
        {qlonglong(999999999999999999LL), {999999999999999999LL, 0}},
        {QStringLiteral("-0.05"), {-5, 2}},
    };
    for (const auto& [value, _] : cases)
        store.AppendRow({value});
    // One byte of null bitmap and nine of value a row.
    EXPECT_EQ(store.ValueBytes(), cases.size() * 10);
    for (size_t r = 0; r < cases.size(); ++r) {
        SCOPED_TRACE(r);
        const QVariant v = store.Value(int(r), 0);
        ASSERT_TRUE(formats::IsDecimalVariant(v));
        // Units and scale are compared apart, so 0.285 returned as 2850 at scale 4 would fail
        // although the number is equal.
        EXPECT_EQ(v.value<formats::Decimal>().units, cases[r].second.units);
        EXPECT_EQ(v.value<formats::Decimal>().scale, cases[r].second.scale);
    }
}

TEST(RowStore, StoredTimesComeBackWhenTheLocalClockSkipsThem) {
    const char* prima = std::getenv("TZ");
    // Copied because setenv may change the text that getenv points to; from here on prima just
    // tells whether TZ was set.
    const std::string salvato = prima ? prima : "";
    // In Rome the clocks jump from 02:00 to 03:00 on 29 March 2026, so 02:30:15 doesn't exist
    // there as local time, while 03:30 does.
    setenv("TZ", "Europe/Rome", 1);
    tzset();
    RowStore store({T::ftDateTime, T::ftDateTime});
    // As the fetch hands them over: date and time with no zone.
    store.AppendRow({QDateTime(QDate(2026, 3, 29), QTime(2, 30, 15), Qt::UTC),
                     QDateTime(QDate(2026, 3, 29), QTime(3, 30), Qt::UTC)});
    const QDateTime saltata = store.Value(0, 0).toDateTime(), dopo = store.Value(0, 1).toDateTime();
    // TZ is put back after the reads, which need the Rome zone, and before the checks: a failed
    // ASSERT returns at once and would leave Rome set for later tests.
    if (prima)
        setenv("TZ", salvato.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_TRUE(saltata.isValid());
    EXPECT_EQ(saltata.date(), QDate(2026, 3, 29));
    EXPECT_EQ(saltata.time(), QTime(2, 30, 15));
    EXPECT_EQ(dopo.time(), QTime(3, 30));
}

TEST(RowStore, RowOperationsKeepTheOtherRows) {
    RowStore store({T::ftInteger, T::ftString});
    for (int i = 0; i < 5; ++i)
        store.AppendRow({i, QStringLiteral("r%1").arg(i)});
    // Ids 0 to 4 become 100, 0, 1, 2, 3, 4; position 6 equals the row count, so the next insert
    // appends 106. Index 3 then holds id 2, which goes, and index 1 holds id 0, which becomes 200.
    // Permute reverses 100, 200, 1, 3, 4, 106.
    store.InsertRow(0, {100, QStringLiteral("first")});
    store.InsertRow(6, {106, QStringLiteral("last")});
    store.RemoveRow(3); // r2
    store.SetRow(1, {200, QVariant()});
    store.Permute({5, 4, 3, 2, 1, 0});
    std::vector<int> ids;
    for (int r = 0; r < store.RowCount(); ++r)
        ids.push_back(store.Value(r, 0).toInt());
    EXPECT_EQ(ids, (std::vector<int>{106, 4, 3, 1, 200, 100}));
    EXPECT_TRUE(store.IsNull(4, 1));
    EXPECT_EQ(store.Value(0, 1).toString(), QStringLiteral("last"));

    // With six rows the highest insert position is 6 and the highest row index 5, so 8 and 6 are
    // refused. Permute needs one entry for each row.
    EXPECT_THROW(store.InsertRow(8, {1, QString()}), std::out_of_range);
    EXPECT_THROW(store.RemoveRow(6), std::out_of_range);
    EXPECT_THROW(store.Value(0, 2), std::out_of_range);
    EXPECT_THROW(store.Permute({0, 1}), std::invalid_argument);
    store.Reset({T::ftDate});
    EXPECT_EQ(store.RowCount(), 0);
    EXPECT_EQ(store.ColumnCount(), 1);
    EXPECT_EQ(store.ValueBytes(), 0u);
}

TEST(RowStore, LaunchSizedRowCostsItsValuesNotAFetchBuffer) {
    // 49 columns as a launch row has them: integers, short texts, dates and timestamps.
    std::vector<TFieldType> types;
    std::vector<QVariant> values;
    for (int i = 0; i < 16; ++i) {
        types.push_back(T::ftInteger);
        values.push_back(i * 1000);
    }
    for (int i = 0; i < 4; ++i) {
        types.push_back(T::ftSmallint);
        values.push_back(i);
    }
    for (int i = 0; i < 20; ++i) {
        types.push_back(T::ftString);
        values.push_back(QStringLiteral("TEXT%1").arg(i)); // 5 or 6 characters
    }
    for (int i = 0; i < 4; ++i) {
        types.push_back(T::ftDate);
        values.push_back(QDate(2024, 1, 1 + i));
    }
    for (int i = 0; i < 5; ++i) {
        types.push_back(T::ftDateTime);
        values.push_back(QDateTime(QDate(2024, 1, 1), QTime(8, i)));
    }
    ASSERT_EQ(types.size(), 49u);
    RowStore store(types);
    for (int r = 0; r < 100; ++r)
        store.AppendRow(values);
    const double perRow = double(store.ValueBytes()) / store.RowCount();
    // The bound comes to less than 7 bytes a column, which allows the layout some slack but not a
    // fixed-width buffer for the texts.
    EXPECT_LT(perRow, 330.0);
    // A record of nulls costs its null bitmap alone.
    const size_t before = store.ValueBytes();
    store.AppendRow(std::vector<QVariant>(49));
    EXPECT_EQ(store.ValueBytes() - before, size_t((49 + 7) / 8));
}

} // namespace

namespace {

// Windows-1252 bytes of "l´albero costa 5€ – “sì”" and the text they stand for.
const char kWin1252Bytes[] = "l\xb4"
                             "albero costa 5\x80 \x96 \x93s\xec\x94";
// The byte literal above is broken after \xb4 because a hex escape takes in as many hex digits as
// follow, and the a of albero is one.
const QString kWin1252Text = QStringLiteral("l´albero costa 5€ – “sì”");

// Row `variant` of kAllTypes written value by value, as a fetch writes it.
void PutSampleRow(RowStore& store, int variant, const QByteArray& longWin1252) {
    const QByteArray utf8 = QStringLiteral("riga 1\r\nriga 2 € ´\n").toUtf8();
    const QByteArray blob("\0\x01\xff binary", 10);
    // The writer takes one Put for a column, in column order, with PutNull holding the place of a
    // null in between. EndRow then completes the row in the store.
    RowStore::Writer w = store.BeginRow();
    if (variant == 0) {
        w.PutInt16(std::numeric_limits<int16_t>::min());
        w.PutInt32(std::numeric_limits<int32_t>::max());
        w.PutInt64(std::numeric_limits<int64_t>::min());
        w.PutDouble(-0.1);
        w.PutDecimal(123456789012345678, 4);
        // The size leaves out the terminating zero that sizeof counts. The encoding is given with
        // the value, so this text and the UTF-8 memo can share a row.
        w.PutText(kWin1252Bytes, sizeof kWin1252Bytes - 1, RowStore::TextEncoding::Win1252);
        w.PutDate(int32_t(QDate(1899, 12, 30).toJulianDay()));
        w.PutTime(QTime(23, 59, 59, 999).msecsSinceStartOfDay());
        w.PutDateTime(QDate(1969, 12, 31).toJulianDay(),
                      QTime(23, 59, 58, 7).msecsSinceStartOfDay());
        w.PutText(utf8.constData(), size_t(utf8.size()), RowStore::TextEncoding::Utf8);
        w.PutBytes(blob.constData(), size_t(blob.size()));
        w.PutBool(true);
        w.PutInt32(7);
    } else {
        w.PutInt16(-1);
        w.PutNull();
        w.PutInt64(qlonglong(1) << 40);
        w.PutNull();
        w.PutDecimal(-5, 2);
        w.PutText(longWin1252.constData(), size_t(longWin1252.size()),
                  RowStore::TextEncoding::Win1252);
        w.PutNull();
        w.PutTime(0);
        w.PutDateTime(QDate(9999, 12, 31).toJulianDay(), 0);
        // A length of zero makes an empty text, and below an empty blob even from a null pointer;
        // a null needs PutNull.
        w.PutText("", 0, RowStore::TextEncoding::Win1252);
        w.PutBytes(nullptr, 0);
        w.PutBool(false);
        w.PutNull();
    }
    store.EndRow(w);
}

// Gives the variants that PutSampleRow's values must read back as. The row for variant 0 is also
// appended directly, to compare both ways in.
std::vector<QVariant> ExpectedSampleRow(int variant, const QString& longText) {
    if (variant == 0)
        return {int(std::numeric_limits<int16_t>::min()),
                int(std::numeric_limits<int32_t>::max()),
                qlonglong(std::numeric_limits<int64_t>::min()),
                -0.1,
                formats::DecimalVariant({123456789012345678, 4}),
                kWin1252Text,
                QDate(1899, 12, 30),
                QTime(23, 59, 59, 999),
                QDateTime(QDate(1969, 12, 31), QTime(23, 59, 58, 7)),
                QStringLiteral("riga 1\r\nriga 2 € ´\n"),
                QByteArray("\0\x01\xff binary", 10),
                true,
                7};
    return {int(-1),
            QVariant(),
            qlonglong(1) << 40,
            QVariant(),
            formats::DecimalVariant({-5, 2}),
            longText,
            QVariant(),
            QTime(0, 0),
            QDateTime(QDate(9999, 12, 31), QTime(0, 0)),
            QString(QLatin1String("")),
            QByteArray(),
            false,
            QVariant()};
}

void ExpectRow(const RowStore& store, int r, const std::vector<QVariant>& want) {
    const auto row = store.Row(r);
    for (int c = 0; c < store.ColumnCount(); ++c) {
        SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
        const QVariant& w = want[size_t(c)];
        EXPECT_EQ(store.IsNull(r, c), w.isNull());
        EXPECT_EQ(row[size_t(c)], w);
        EXPECT_EQ(store.Value(r, c), w);
        if (!w.isNull()) {
            EXPECT_EQ(store.Value(r, c).metaType(), w.metaType());
        }
    }
}

} // namespace

TEST(RowStore, ValuesWrittenOneByOneReadBackLikeAppendedRows) {
    // Every byte of Windows-1252 that is a character, 0x80-0x9F among them, and long enough
    // for a length of three bytes.
    QByteArray longWin1252;
    // 0x7F is a control character, and the other five bytes left out have no character in
    // Windows-1252. A pass adds 224 - 6 = 218 bytes and the size is tested between passes, so the
    // loop ends after 322 of them, at 70196.
    while (longWin1252.size() < 70000)
        for (int b = 0x20; b < 0x100; ++b)
            if (b != 0x7F && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
                longWin1252.append(char(b));
    const QString longText = formats::FromWin1252(longWin1252);
    ASSERT_EQ(longText.size(), longWin1252.size());
    ASSERT_TRUE(longText.contains(QStringLiteral("€")) && longText.contains(QStringLiteral("´")));

    RowStore store(kAllTypes);
    PutSampleRow(store, 0, longWin1252);
    PutSampleRow(store, 1, longWin1252);
    store.AppendRow(ExpectedSampleRow(0, longText));   // the same values through QVariant
    RowStore::Writer partialWriter = store.BeginRow(); // columns left out are null
    partialWriter.PutInt16(5);
    store.EndRow(partialWriter);
    ASSERT_EQ(store.RowCount(), 4);
    ExpectRow(store, 0, ExpectedSampleRow(0, longText));
    ExpectRow(store, 1, ExpectedSampleRow(1, longText));
    ExpectRow(store, 2, ExpectedSampleRow(0, longText));
    std::vector<QVariant> partial(kAllTypes.size());
    partial[0] = 5;
    ExpectRow(store, 3, partial);
    EXPECT_EQ(store.Value(0, 5).toString(), QStringLiteral("l´albero costa 5€ – “sì”"));

    // Text kept in its own encoding costs its bytes, not more.
    RowStore texts({T::ftString});
    RowStore::Writer textWriter = texts.BeginRow();
    textWriter.PutText(kWin1252Bytes, sizeof kWin1252Bytes - 1, RowStore::TextEncoding::Win1252);
    texts.EndRow(textWriter);
    // One byte of null bitmap, one of length and 24 of text make 26; in UTF-8 the text alone would
    // take 34.
    EXPECT_EQ(texts.ValueBytes(), 1 + 1 + (sizeof kWin1252Bytes - 1));
}

TEST(RowStore, RowsSurviveEditsRemovalsCopiesAndCompaction) {
    // Enough replaced and removed rows that the store copies its rows into fresh memory.
    RowStore store({T::ftInteger, T::ftString, T::ftDateTime});
    const QString text = QStringLiteral("testo lungo € ´ ") + QString(300, QChar(u'x'));
    const QByteArray bytes = formats::ToWin1252(text);
    // A row follows entirely from its id, so it can be checked from its own first column. The time
    // wraps at midnight: id 100000 gives 03:46:40.
    auto expected = [&](int id) {
        return std::vector<QVariant>{id, text + QString::number(id),
                                     QDateTime(QDate(2024, 1, 1), QTime(0, 0).addSecs(id))};
    };
    auto put = [&](int id) {
        const QByteArray b = bytes + QByteArray::number(id);
        RowStore::Writer w = store.BeginRow();
        w.PutInt32(id);
        w.PutText(b.constData(), size_t(b.size()), RowStore::TextEncoding::Win1252);
        w.PutDateTime(QDate(2024, 1, 1).toJulianDay(), id * 1000);
        store.EndRow(w);
    };
    for (int id = 0; id < 20000; ++id)
        put(id);
    const size_t fullBytes = store.ValueBytes();
    // Row r still has id r here, so the even rows end with id r + 300000, after 30000 replacements
    // in 10000 places.
    for (int round = 0; round < 3; ++round)
        for (int r = 0; r < store.RowCount(); r += 2)
            store.SetRow(r, expected(r + 100000 * (round + 1)));
    // Going down from the end, a removal doesn't shift the rows still to be visited. Rows 19999,
    // 19996 and so on down to 1 are 6667 removals, which leaves 13333.
    for (int r = store.RowCount() - 1; r >= 0; r -= 3)
        store.RemoveRow(r);
    RowStore copy = store;
    RowStore moved = std::move(store);
    for (const RowStore* s : {&copy, &moved}) {
        ASSERT_EQ(s->RowCount(), 13333);
        for (int r = 0; r < s->RowCount(); r += 97) {
            const int id = s->Value(r, 0).toInt();
            // Takes off what the rounds added: id 300146 was row 146, an even one and so replaced,
            // while an untouched row keeps its number.
            const int original = id % 100000;
            EXPECT_EQ(s->Row(r), expected(id));
            EXPECT_EQ(id >= 100000, original % 2 == 0); // the even ones were replaced
        }
    }
    EXPECT_EQ(copy.ValueBytes(), moved.ValueBytes());
    EXPECT_LT(moved.ValueBytes(), fullBytes);
    // A store that was moved from is empty and usable again.
    EXPECT_EQ(store.RowCount(), 0); // NOLINT(bugprone-use-after-move)
    store.Reset({T::ftInteger});
    store.AppendRow({1});
    EXPECT_EQ(store.Value(0, 0), QVariant(1));
}
