#include "RowStore.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using T = TFieldType;

const std::vector<TFieldType> kAllTypes = {
    T::ftSmallint, T::ftInteger,  T::ftLargeint, T::ftFloat, T::ftBCD,     T::ftString, T::ftDate,
    T::ftTime,     T::ftDateTime, T::ftMemo,     T::ftBlob,  T::ftBoolean, T::ftAutoInc};

std::vector<QVariant> SampleRow(int variant) {
    const QString longText(70000, QChar(u'é'));
    QByteArray blob("\0\x01\xff binary", 10);
    if (variant == 0)
        return {int(std::numeric_limits<int16_t>::min()),
                int(std::numeric_limits<int32_t>::max()),
                qlonglong(std::numeric_limits<int64_t>::min()),
                -0.1,
                12345.67,
                QStringLiteral("Cliente ´Rossi´"),
                QDate(1899, 12, 30),
                QTime(23, 59, 59, 999),
                QDateTime(QDate(1969, 12, 31), QTime(23, 59, 58, 7)),
                QStringLiteral("riga 1\r\nriga 2\n") + longText,
                blob,
                true,
                7};
    return {int(-1),
            0,
            qlonglong(1) << 40,
            1e300,
            0.0,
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
    EXPECT_EQ(store.Value(0, 2), QVariant(QDate(2024, 5, 6)));
    EXPECT_EQ(store.Value(0, 3), QVariant(QDateTime(QDate(2024, 5, 6), QTime(0, 0))));
    EXPECT_EQ(store.Value(0, 4), QVariant(QStringLiteral("42")));
}

TEST(RowStore, RowOperationsKeepTheOtherRows) {
    RowStore store({T::ftInteger, T::ftString});
    for (int i = 0; i < 5; ++i)
        store.AppendRow({i, QStringLiteral("r%1").arg(i)});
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
    EXPECT_LT(perRow, 330.0);
    // A record of nulls costs its null bitmap alone.
    const size_t before = store.ValueBytes();
    store.AppendRow(std::vector<QVariant>(49));
    EXPECT_EQ(store.ValueBytes() - before, size_t((49 + 7) / 8));
}

} // namespace
