/*
 * Checks how an item model and data-aware boxes follow a dataset through the data source between
 * them. Changes travel from the dataset through the source to the model or box, while fetchMore
 * and SetCurrentRow act in the other direction, on the dataset. Rows are read in chunks, so the
 * model's row count means rows read so far, not the size of the dataset. Widgets need an
 * application object, so the fixture calls TestApp before a test body runs, and a global
 * environment ends the application after the last test.
 */
#include "DBControls.h"
#include "DataSource.h"
#include "MemoryData.h"
#include "TestDataSets.h"

#include "Formats.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>

namespace {

class AppEnvironment : public testing::Environment {
public:
    void TearDown() override { DestroyTestApp(); }
};
// Registered while globals are initialised, before the tests run. GoogleTest owns the object and
// deletes it, so it must not be deleted here; the variable exists to make the registration happen.
[[maybe_unused]] testing::Environment* const appEnvironment =
    testing::AddGlobalTestEnvironment(new AppEnvironment);

class ModelTest : public testing::Test {
protected:
    void SetUp() override {
        TestApp();
        formats::SetModuleDefaults();
    }
    QString Header(const TDataSetModel& m, int col) {
        return m.headerData(col, Qt::Horizontal).toString();
    }
};

TEST_F(ModelTest, FirstScreenCostsOneChunkAndScrollingFetchesTheNext) {
    // Declared before the source and the model, so it is destroyed after both and they don't
    // outlive the dataset they refer to.
    TGenDataSet big(100000);
    TDataSource source(&big);
    TDataSetModel model(&source); // no model tester here: it would fetch on its own
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.canFetchMore({}));

    big.Open();
    EXPECT_EQ(big.fetchCalls, 1);
    EXPECT_EQ(model.rowCount(), TDataSet::kFetchChunk);
    EXPECT_EQ(model.columnCount(), 4);

    QTableView view;
    view.resize(600, 400);
    view.setModel(&model);
    view.show();
    // Lets the view lay out and paint, which is when it could ask the model for further rows.
    QCoreApplication::processEvents();
    EXPECT_EQ(big.fetchCalls, 1); // the first screen did not read further
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Name 0"));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_EQ(big.fetchCalls, 2);
    ASSERT_EQ(inserted.count(), 1);
    // The signal carries parent, first row and last row, counted from 0. If a chunk were 100 rows,
    // the second one would be reported as 100 to 199.
    EXPECT_EQ(inserted[0][1].toInt(), TDataSet::kFetchChunk);
    EXPECT_EQ(inserted[0][2].toInt(), 2 * TDataSet::kFetchChunk - 1);
    EXPECT_EQ(model.rowCount(), 2 * TDataSet::kFetchChunk);

    // Rows fetched by moving the dataset reach the model too.
    big.SetRecNo(2 * TDataSet::kFetchChunk + 1);
    // Record numbers count from 1, so the record just asked for is the first of the third chunk,
    // and reaching it makes the dataset read that chunk whole.
    EXPECT_EQ(model.rowCount(), 3 * TDataSet::kFetchChunk);
    view.scrollToBottom();
    QCoreApplication::processEvents();
    // How many chunks the scroll reads is left open; model and dataset must agree, and the count
    // must stay short of the full size.
    EXPECT_EQ(model.rowCount(), big.RecordCount());
    EXPECT_LT(model.rowCount(), 100000);

    big.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelTest, ColumnsAreTheVisibleFieldsInFieldOrder) {
    TGenDataSet ds(5);
    ds.Open();
    TDataSource source(&ds);
    TDataSetModel model(&source); // created on an open dataset
    EXPECT_EQ(model.rowCount(), 5);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ds.FieldByName("AMOUNT")->DisplayLabel = QStringLiteral("Importo");
    ds.FieldByName("NAME")->SetVisible(false);
    ds.FieldByName("DAY")->SetIndex(0);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(Header(model, 0), QStringLiteral("DAY"));
    EXPECT_EQ(Header(model, 1), QStringLiteral("ID"));
    EXPECT_EQ(Header(model, 2), QStringLiteral("Importo"));
    // Column numbers skip hidden fields, so they differ from field indexes: NAME still lies before
    // AMOUNT in the dataset but has no column, and looking it up gives -1.
    EXPECT_EQ(model.FieldForColumn(2), ds.FieldByName("AMOUNT"));
    EXPECT_EQ(model.ColumnForFieldName("name"), -1);
    EXPECT_EQ(model.ColumnForField(ds.FieldByName("ID")), 1);
    EXPECT_EQ(model.FieldForColumn(3), nullptr);
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), QStringLiteral("03/01/2024"));
    EXPECT_EQ(model.data(model.index(2, 2)).toString(), QStringLiteral("3"));
    EXPECT_EQ(model.data(model.index(2, 2), Qt::EditRole), QVariant(3.0));
}

TEST_F(ModelTest, ExactNumbersShowEveryDigitAlignedAsNumbers) {
    TRxMemoryData mem;
    mem.FieldDefs().Add("N", TFieldType::ftBCD, 4);
    mem.FieldDefs().Add("T", TFieldType::ftString, 5);
    mem.CreateTable();
    // The units at scale 4 make -12345678901234,5678: eighteen digits, more than a double holds,
    // so a detour through a double would show in the text.
    mem.AppendRecord({formats::DecimalVariant({-123456789012345678LL, 4}), QStringLiteral("a")});
    mem.AppendRecord({-0.05, QStringLiteral("b")});
    TDataSource source(&mem);
    TDataSetModel model(&source);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("-12345678901234,5678"));
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("-0,05"));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole),
              formats::DecimalVariant({-123456789012345678LL, 4}));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignLeft | Qt::AlignVCenter));
}

TEST_F(ModelTest, EditsInsertsAndDeletesKeepTheModelInStep) {
    TRxMemoryData mem;
    mem.FieldDefs().Add("Codice", TFieldType::ftAutoInc);
    mem.FieldDefs().Add("Nome", TFieldType::ftString, 20);
    TDataSource source(&mem);
    TDataSetModel model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    mem.CreateTable();
    for (const char* n : {"uno", "due", "tre"})
        mem.AppendRecord({QVariant(), QString::fromUtf8(n)});
    EXPECT_EQ(model.rowCount(), 3);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy current(&model, &TDataSetModel::currentRowChanged);
    // The last appended record was current, so this moves the model from row 2 to row 0 and gives
    // the first currentRowChanged. Edit and Post add none, as the row stays the same.
    mem.First();
    EXPECT_EQ(model.CurrentRow(), 0);
    mem.Edit();
    mem.FieldByName("Nome")->SetAsString("UNO");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("UNO"));
    mem.Post();
    EXPECT_GE(changed.count(), 1);

    model.SetCurrentRow(2);
    EXPECT_EQ(mem.FieldByName("Nome")->AsString(), QStringLiteral("tre"));
    EXPECT_EQ(current.count(), 2); // 0 then 2
    // An insert counts as a row before it is posted. Cancel removes it and makes tre current
    // again, so the Delete that follows takes tre and leaves due last.
    mem.Insert();
    EXPECT_EQ(model.rowCount(), 4);
    mem.Cancel();
    EXPECT_EQ(model.rowCount(), 3);
    mem.Delete();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("due"));
    // Ignoring case matters here: by character code UNO sorts below due, so a descending sort with
    // case would put due first.
    mem.SortOnFields("Nome", true, true);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("UNO"));
    mem.EmptyTable();
    EXPECT_EQ(model.rowCount(), 0);

    // A source pointed at another dataset moves the model with it.
    TGenDataSet other(7);
    other.Open();
    source.SetDataSet(&other);
    EXPECT_EQ(model.rowCount(), 7);
    EXPECT_EQ(model.columnCount(), 4);
}

TEST_F(ModelTest, DataAwareBoxesFollowTheCurrentRecord) {
    TRxMemoryData mem;
    mem.FieldDefs().Add("Nome", TFieldType::ftString, 20);
    mem.FieldDefs().Add("Data", TFieldType::ftDate);
    mem.FieldDefs().Add("Memo", TFieldType::ftMemo);
    mem.CreateTable();
    mem.AppendRecord(
        {QStringLiteral("primo"), QDate(2024, 3, 5), QStringLiteral("riga 1\nriga 2")});
    mem.AppendRecord({QStringLiteral("secondo"), QVariant(), QVariant()});

    TDataSource source(&mem);
    TDBEdit edit;
    // One box gets its source first and the other its field name first; either order has to work.
    // DATA finds the field Data because names ignore case.
    edit.SetDataSource(&source);
    edit.SetDataField("DATA");
    TDBMemo memo;
    memo.SetDataField("Memo");
    memo.SetDataSource(&source);
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_EQ(edit.text(), QString()); // on the second (last appended) record
    mem.First();
    EXPECT_EQ(edit.text(), QStringLiteral("05/03/2024"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("riga 1\nriga 2"));

    mem.Edit();
    mem.FieldByName("Data")->SetAsDate(QDate(2025, 1, 2));
    EXPECT_EQ(edit.text(), QStringLiteral("02/01/2025"));
    mem.Cancel();
    EXPECT_EQ(edit.text(), QStringLiteral("05/03/2024"));
    mem.Next();
    EXPECT_EQ(memo.toPlainText(), QString());

    mem.First();
    // While controls are disabled the dataset moves on but the box keeps the old record. Enabling
    // them refreshes it to the second record, whose date is null.
    mem.DisableControls();
    mem.Next();
    EXPECT_EQ(edit.text(), QStringLiteral("05/03/2024")); // controls wait while disabled
    mem.EnableControls();
    EXPECT_EQ(edit.text(), QString());

    mem.Close();
    EXPECT_EQ(memo.toPlainText(), QString());
    EXPECT_EQ(edit.Field(), nullptr);
    source.SetDataSet(nullptr);
    EXPECT_EQ(edit.text(), QString());
}

} // namespace
