/*
 * Exercises the dataset base class through a generated source: opening, lazy fetching, cursor
 * moves, field conversion, editing, bookmarks, searching, filtering and change signals. A dataset
 * must be opened before it is moved, and the cursor then pulls in further chunks of 1000 rows as
 * it goes. Writes go through Edit, Insert or Append into a buffer that Post hands to the source
 * and Cancel drops. The source records what it was given, so the tests check both the visible rows
 * and the values that arrived. Record numbers count from 1, while RowText and the row signals
 * count from 0.
 */
#include "TestDataSets.h"

#include "Formats.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Googletest builds a new fixture for each test, so edits to ds never leak into the next one. The
// conversion settings are shared by the module, hence the reset in SetUp. The ten records carry
// IDs 0 to 9, so in the untouched set the ID is RecNo minus 1.
class DataSetTest : public testing::Test {
protected:
    void SetUp() override { formats::SetModuleDefaults(); }
    int CurrentId() const { return ds.FieldByName("ID")->AsInteger(); }

    TGenDataSet ds{10};
};

// --- lazy fetching

TEST(DataSetLazy, OpeningALargeSourceFetchesOneChunkAndNextFetchesTheFollowingOne) {
    TGenDataSet big(100000);
    big.Open();
    EXPECT_EQ(big.fetchCalls, 1);
    EXPECT_EQ(big.RecordCount(), TDataSet::kFetchChunk);
    EXPECT_EQ(big.FieldByName("NAME")->AsString(), QStringLiteral("Name 0"));
    EXPECT_TRUE(big.CanFetchMore());

    QSignalSpy appended(&big, &TDataSet::rowsAppended);
    // Going to the last fetched row needs no further data, so the fetch count must stay at 1. Only
    // the step beyond it may cost a second fetch.
    big.SetRecNo(TDataSet::kFetchChunk);
    EXPECT_EQ(big.fetchCalls, 1);
    big.Next(); // past the last fetched row: the next chunk comes
    EXPECT_EQ(big.fetchCalls, 2);
    EXPECT_EQ(big.RecNo(), TDataSet::kFetchChunk + 1);
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), TDataSet::kFetchChunk);
    EXPECT_FALSE(big.Eof());
    // An assertion rather than an expectation, because the next lines index into the first signal.
    // Its arguments are the first and last new rows counted from 0, here 1000 and 1999.
    ASSERT_EQ(appended.count(), 1);
    EXPECT_EQ(appended[0][0].toInt(), TDataSet::kFetchChunk);
    EXPECT_EQ(appended[0][1].toInt(), 2 * TDataSet::kFetchChunk - 1);

    big.Last();
    EXPECT_EQ(big.RecordCount(), 100000);
    EXPECT_FALSE(big.CanFetchMore());
    EXPECT_TRUE(big.Eof());
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), 99999);
    // Last has drained the source, so a further fetch reports false instead of adding rows.
    EXPECT_FALSE(big.FetchMore());
}

TEST(DataSetLazy, ASourceOfExactlyOneChunkEndsCleanly) {
    TGenDataSet exact(TDataSet::kFetchChunk);
    exact.Open();
    exact.SetRecNo(TDataSet::kFetchChunk);
    // The boundary case: the chunk is full but nothing follows it. Next has to discover that, set
    // Eof and leave the cursor on row 1000, not on a row that does not exist.
    exact.Next();
    EXPECT_TRUE(exact.Eof());
    EXPECT_EQ(exact.RecNo(), TDataSet::kFetchChunk);
    EXPECT_EQ(exact.RecordCount(), TDataSet::kFetchChunk);
    EXPECT_FALSE(exact.CanFetchMore());
}

// --- navigation

TEST(DataSetNavigation, EmptyAndOneRowEdges) {
    TGenDataSet empty(0);
    EXPECT_THROW(empty.First(), std::runtime_error); // closed
    empty.Open();
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Eof());
    EXPECT_TRUE(empty.Bof());
    // Zero stands for no current record, since real records start at 1.
    EXPECT_EQ(empty.RecNo(), 0);
    empty.Next();
    empty.Prior();
    EXPECT_TRUE(empty.Eof() && empty.Bof());
    // Reading a field without a current record gives null, whereas Delete in the same situation
    // throws.
    EXPECT_TRUE(empty.FieldByName("ID")->IsNull());
    EXPECT_EQ(empty.MoveBy(5), 0);
    EXPECT_THROW(empty.Delete(), std::runtime_error);

    TGenDataSet one(1);
    one.Open();
    EXPECT_TRUE(one.Bof());
    EXPECT_FALSE(one.Eof());
    // Eof is raised by trying to step past the last record, not by standing on it. The cursor
    // therefore stays on record 1, and Prior clears Eof again while raising Bof.
    one.Next();
    EXPECT_TRUE(one.Eof());
    EXPECT_EQ(one.RecNo(), 1);
    one.Prior();
    EXPECT_TRUE(one.Bof());
    EXPECT_FALSE(one.Eof());
}

TEST_F(DataSetTest, WalkingForwardAndBackVisitsEveryRecordOnce) {
    ds.Open();
    std::vector<int> forward, backward;
    // Both loops depend on the end flags being set only by a move that fails. If Eof were already
    // true on the last record, ID 9 would be missing from the forward list, and likewise ID 0 from
    // the backward one.
    for (ds.First(); !ds.Eof(); ds.Next())
        forward.push_back(CurrentId());
    for (ds.Last(); !ds.Bof(); ds.Prior())
        backward.push_back(CurrentId());
    EXPECT_EQ(forward, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(backward, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST_F(DataSetTest, MoveByClampsAtBothEnds) {
    ds.Open();
    // The result is the signed distance really covered. From ID 3 a move of 100 covers 6 records
    // to ID 9, and a move of -100 from there covers -9.
    EXPECT_EQ(ds.MoveBy(3), 3);
    EXPECT_EQ(CurrentId(), 3);
    EXPECT_EQ(ds.MoveBy(100), 6);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(CurrentId(), 9);
    EXPECT_EQ(ds.MoveBy(-100), -9);
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(CurrentId(), 0);
    ds.SetRecNo(5);
    EXPECT_EQ(CurrentId(), 4);
    ds.SetRecNo(50); // beyond the end: stays
    EXPECT_EQ(ds.RecNo(), 5);
}

// --- fields and values

TEST_F(DataSetTest, FieldsByNameAndPosition) {
    ds.Open();
    // Lookup by name ignores case. An unknown name gives a null pointer from FindField but an
    // exception from FieldByName, and the four fields occupy positions 0 to 3, so 4 is out of
    // range.
    EXPECT_EQ(ds.FieldByName("name"), ds.Field(1));
    EXPECT_EQ(ds.FindField("MISSING"), nullptr);
    EXPECT_THROW(ds.FieldByName("MISSING"), std::runtime_error);
    EXPECT_THROW(ds.Field(4), std::out_of_range);
    EXPECT_EQ(ds.FieldByName("ID")->Origin(), QStringLiteral("T.ID"));

    QSignalSpy fieldsChanged(&ds, &TDataSet::fieldsChanged);
    TField* day = ds.FieldByName("DAY");
    // Moving DAY from position 3 to 0 pushes ID to 1. Only the display order changes, so code that
    // addresses stored columns must use FieldNo and not Index.
    day->SetIndex(0);
    EXPECT_EQ(fieldsChanged.count(), 1);
    EXPECT_EQ(ds.Field(0), day);
    EXPECT_EQ(ds.Field(1)->FieldName(), QStringLiteral("ID"));
    EXPECT_EQ(day->FieldNo(), TGenDataSet::fDAY); // the store column does not move
    day->SetIndex(99);                            // out of range: to the end
    EXPECT_EQ(day->Index(), 3);
    day->SetDisplayLabel(QStringLiteral("Giorno"));
    EXPECT_EQ(day->DisplayName(), QStringLiteral("Giorno"));
    // One signal for each of the three changes: two moves and one new label.
    EXPECT_EQ(fieldsChanged.count(), 3);

    // Field objects and their display settings survive a reopen of the same columns.
    ds.Close();
    // The pointer taken before Close is used again here, so the reopen has to keep the same field
    // objects rather than build new ones.
    ds.Open();
    EXPECT_EQ(ds.FieldByName("DAY"), day);
    EXPECT_EQ(day->Index(), 3);
    EXPECT_EQ(day->DisplayName(), QStringLiteral("Giorno"));
}

TEST_F(DataSetTest, TextFollowsTheConversionSettings) {
    ds.Open();
    // Under the default settings dates are written day first and decimals with a comma, so record
    // 3 shows 3 January as 03/01/2024.
    ds.SetRecNo(3); // ID 2
    EXPECT_EQ(ds.FieldByName("AMOUNT")->AsString(), QStringLiteral("3"));
    EXPECT_EQ(ds.FieldByName("DAY")->AsString(), QStringLiteral("03/01/2024"));
    ds.Edit();
    ds.FieldByName("AMOUNT")->SetAsString(QStringLiteral("3,25"));
    ds.FieldByName("DAY")->SetAsString(QStringLiteral("29/02/2024"));
    // Leading blanks are accepted for an integer, while trailing letters are refused further down.
    ds.FieldByName("ID")->SetAsString(QStringLiteral("  42"));
    // A number stored into a text field becomes text by the same settings, hence the comma in 0,5.
    ds.FieldByName("NAME")->SetAsFloat(0.5);
    EXPECT_DOUBLE_EQ(ds.FieldByName("AMOUNT")->AsFloat(), 3.25);
    EXPECT_EQ(ds.FieldByName("AMOUNT")->AsString(), QStringLiteral("3,25"));
    EXPECT_EQ(ds.FieldByName("DAY")->AsDate(), QDate(2024, 2, 29));
    EXPECT_EQ(ds.FieldByName("ID")->Value(), QVariant(42));
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), QStringLiteral("0,5"));

    // Each entry breaks one rule: trailing letters, a number too large for 32 bits, a point where
    // a comma is expected, a day that February lacks, and a word that is no date.
    struct Bad {
        const char* field;
        const char* text;
    };
    for (const Bad& b : {Bad{"ID", "12a"}, Bad{"ID", "99999999999"}, Bad{"AMOUNT", "3.25"},
                         Bad{"DAY", "31/02/2024"}, Bad{"DAY", "yesterday"}}) {
        SCOPED_TRACE(b.text);
        EXPECT_THROW(ds.FieldByName(b.field)->SetAsString(QString::fromUtf8(b.text)),
                     formats::EConvertError);
    }
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 42); // a refused text changes nothing

    ds.FieldByName("AMOUNT")->SetAsString(QString()); // empty text: null
    EXPECT_TRUE(ds.FieldByName("AMOUNT")->IsNull());
    EXPECT_EQ(ds.FieldByName("AMOUNT")->AsFloat(), 0.0);
    // Text longer than the field is cut to 20 characters without an exception, unlike the refused
    // conversions above.
    ds.FieldByName("NAME")->SetAsString(QString(30, QLatin1Char('x'))); // size 20
    EXPECT_EQ(ds.FieldByName("NAME")->AsString().size(), 20);
    ds.Post();
    EXPECT_EQ(ds.RowText(2, TGenDataSet::fDAY), QStringLiteral("29/02/2024"));
}

TEST_F(DataSetTest, WritingOutsideEditOrIntoAReadOnlyFieldIsRefused) {
    ds.Open();
    // The first write fails because the dataset is only browsing. The second fails although it is
    // in edit state, because the field is read-only, and a refused write must not mark the record
    // as modified.
    EXPECT_THROW(ds.FieldByName("NAME")->SetAsString(QStringLiteral("x")), std::runtime_error);
    ds.FieldByName("NAME")->ReadOnly = true;
    ds.Edit();
    EXPECT_THROW(ds.FieldByName("NAME")->SetAsString(QStringLiteral("x")), std::runtime_error);
    EXPECT_FALSE(ds.Modified());
}

// --- editing

TEST_F(DataSetTest, EditPostWritesBackWithTheOldValues) {
    ds.Open();
    ds.SetRecNo(4); // ID 3
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ds.FieldByName("NAME")->SetAsString(QStringLiteral("Changed"));
    EXPECT_TRUE(ds.Modified());
    EXPECT_EQ(ds.RowText(3, TGenDataSet::fNAME), QStringLiteral("Changed")); // views see the buffer
    ds.Post();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    ASSERT_EQ(ds.postedValues.size(), 1u);
    EXPECT_FALSE(ds.postedInserting[0]);
    EXPECT_EQ(ds.postedValues[0][TGenDataSet::fNAME].toString(), QStringLiteral("Changed"));
    // The post passes the values from before the edit along with the new ones, so the old name is
    // still available to the source.
    EXPECT_EQ(ds.postedOld[0][TGenDataSet::fNAME].toString(), QStringLiteral("Name 3"));
    // Reopening reads the source again, which proves that the change reached it and was not merely
    // kept in the fetched rows.
    ds.Close();
    ds.Open();
    ds.SetRecNo(4);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), QStringLiteral("Changed"));
}

TEST_F(DataSetTest, ARefusedPostKeepsTheEditAndItsBuffer) {
    ds.Open();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString(QStringLiteral("Pending"));
    // The refusal stays on for the rest of the test, so no post succeeds and postedValues is still
    // empty at the end.
    ds.refusePost = true;
    EXPECT_THROW(ds.Post(), std::runtime_error);
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), QStringLiteral("Pending"));
    ds.Cancel();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), QStringLiteral("Name 0"));

    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(500);
    EXPECT_THROW(ds.Post(), std::runtime_error);
    EXPECT_THROW(ds.Next(), std::runtime_error); // moving posts, and the post is refused again
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 500);
    // A pending insert already counts as a row: 10 plus 1 gives 11, and Cancel brings it back to
    // 10.
    EXPECT_EQ(ds.RecordCount(), 11);
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 10);
    EXPECT_TRUE(ds.postedValues.empty());
}

TEST_F(DataSetTest, InsertCancelAppendPostAndDelete) {
    ds.Open();
    ds.SetRecNo(3); // ID 2
    QSignalSpy inserted(&ds, &TDataSet::rowInserted), removed(&ds, &TDataSet::rowRemoved);

    ds.Insert(); // before the current record
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    // The new row takes position 3 and pushes ID 2 down by one. Cancel removes it and puts the
    // cursor back on ID 2, which gives one inserted and one removed signal.
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 10);
    EXPECT_EQ(CurrentId(), 2);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);

    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(100);
    ds.Next(); // moving posts the modified record
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    ASSERT_EQ(ds.postedValues.size(), 1u);
    EXPECT_TRUE(ds.postedInserting[0]);
    EXPECT_EQ(ds.RecordCount(), 11);
    ds.Last();
    EXPECT_EQ(CurrentId(), 100);

    ds.Insert(); // an unmodified insert is dropped when the cursor moves
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 11);
    EXPECT_EQ(ds.postedValues.size(), 1u);

    ds.SetRecNo(5); // ID 4
    ds.Delete();
    EXPECT_EQ(ds.deleted.size(), 1u);
    EXPECT_EQ(ds.RecordCount(), 10);
    EXPECT_EQ(CurrentId(), 5); // the next record takes its place
    ds.Last();
    // The last record is the appended ID 100, so removing it leaves 9 records and the cursor on ID
    // 9.
    ds.Delete(); // the last one: the cursor goes back one
    EXPECT_EQ(CurrentId(), 9);
    // A refused delete must leave both the row and the cursor as they were.
    ds.refuseDelete = true;
    EXPECT_THROW(ds.Delete(), std::runtime_error);
    EXPECT_EQ(ds.RecordCount(), 9);
    EXPECT_EQ(CurrentId(), 9);
}

TEST_F(DataSetTest, EditOfAnEmptyDataSetInserts) {
    TGenDataSet empty(0);
    empty.Open();
    // With no current record there is nothing to edit, so Edit starts an insert instead and Post
    // makes it the first record.
    empty.Edit();
    EXPECT_EQ(empty.State(), TDataSetState::dsInsert);
    empty.FieldByName("ID")->SetAsInteger(1);
    empty.Post();
    EXPECT_EQ(empty.RecordCount(), 1);
    EXPECT_FALSE(empty.IsEmpty());
}

TEST_F(DataSetTest, EventsFireInOrderAndAnAbortCancelsSilently) {
    std::vector<std::string> log;
    // The handlers hold the log by reference, and ds, being a fixture member, outlives this local
    // variable. Each name is a string literal, so keeping just its pointer is fine.
    auto logger = [&log](const char* name) {
        return [&log, name](TDataSet*) { log.push_back(name); };
    };
    ds.BeforeOpen = logger("BeforeOpen");
    ds.AfterOpen = logger("AfterOpen");
    ds.BeforeClose = logger("BeforeClose");
    ds.AfterClose = logger("AfterClose");
    ds.BeforeEdit = logger("BeforeEdit");
    ds.AfterEdit = logger("AfterEdit");
    ds.BeforePost = logger("BeforePost");
    ds.AfterPost = logger("AfterPost");
    ds.BeforeInsert = logger("BeforeInsert");
    ds.OnNewRecord = [&log](TDataSet* d) {
        log.push_back("OnNewRecord");
        d->FieldByName("ID")->SetAsInteger(77); // a default value, not a user's change
    };
    ds.AfterInsert = logger("AfterInsert");
    ds.Open();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString(QStringLiteral("x"));
    ds.Post();
    ds.Insert();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 77);
    // Values set inside OnNewRecord do not count as a modification, so a record holding nothing
    // but defaults can still be dropped as untouched.
    EXPECT_FALSE(ds.Modified());
    ds.Cancel();
    ds.Close();
    EXPECT_EQ(log,
              (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeEdit", "AfterEdit",
                                        "BeforePost", "AfterPost", "BeforeInsert", "OnNewRecord",
                                        "AfterInsert", "BeforeClose", "AfterClose"}));

    // EAbort thrown from a Before handler stops the operation and is swallowed, so the call
    // returns normally with the state unchanged. A refusal by the source, in contrast, reaches the
    // caller as an exception. Callers who need to know must check the state afterwards.
    auto abort = [](TDataSet*) { throw TDataSet::EAbort(); };
    ds.BeforeOpen = abort;
    ds.Open();
    EXPECT_FALSE(ds.Active());
    ds.BeforeOpen = nullptr;
    ds.Open();
    ds.BeforeEdit = abort;
    EXPECT_NO_THROW(ds.Edit());
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    ds.BeforeInsert = abort;
    ds.Append();
    EXPECT_EQ(ds.RecordCount(), 10);
    ds.BeforeDelete = abort;
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 10);
    // The edit handler has to be cleared first, or Edit would be aborted and there would be no
    // pending change for Post to keep.
    ds.BeforeEdit = nullptr;
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString(QStringLiteral("y"));
    ds.BeforePost = abort;
    ds.Post();
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ds.BeforeClose = abort;
    ds.Close();
    EXPECT_TRUE(ds.Active());
    ds.BeforeClose = nullptr;
    ds.Close(); // while the log the handlers write into still exists
}

// --- bookmarks and locate

TEST_F(DataSetTest, BookmarkSurvivesAReopenWhileItsRecordExists) {
    TGenDataSet big(5000);
    // The key fields decide what a bookmark remembers besides its position. Without them it holds
    // the values of the whole record.
    big.KeyFieldNames = QStringList{QStringLiteral("ID")};
    big.Open();
    big.SetRecNo(2501); // beyond the first chunk
    const TBookmark b = big.GetBookmark();
    EXPECT_EQ(b.RecNo, 2501);

    big.Close();
    big.Open();
    EXPECT_TRUE(big.BookmarkValid(b));
    big.GotoBookmark(b);
    EXPECT_EQ(big.RecNo(), 2501);
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), 2500);
    EXPECT_EQ(big.RecordCount(), 3000); // fetched as far as needed, no further

    // Records before it are gone: found again by its key at its new position.
    big.Close();
    big.RemoveFromSource(10);
    big.RemoveFromSource(11);
    big.Open();
    big.GotoBookmark(b);
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), 2500);
    // Two earlier records are gone, so 2501 becomes 2499. The remembered position now holds ID
    // 2502, which is why the key has to decide and not the number.
    EXPECT_EQ(big.RecNo(), 2499);

    // The record itself is gone: invalid, and going to it throws and leaves the cursor.
    big.Close();
    big.RemoveFromSource(2500);
    big.Open();
    big.SetRecNo(7);
    EXPECT_FALSE(big.BookmarkValid(b));
    EXPECT_THROW(big.GotoBookmark(b), std::runtime_error);
    EXPECT_EQ(big.RecNo(), 7);

    // FreeBookmark empties the bookmark it is given, so it gets a copy of the constant one.
    TBookmark freed = b;
    big.FreeBookmark(freed);
    EXPECT_TRUE(freed.IsEmpty());
    EXPECT_FALSE(big.BookmarkValid(freed));
}

TEST_F(DataSetTest, BookmarkWithoutKeyFieldsComparesTheWholeRecord) {
    ds.Open();
    ds.SetRecNo(6); // ID 5
    const TBookmark b = ds.GetBookmark();
    EXPECT_EQ(b.Key.size(), 4u);
    ds.Close();
    // The ID is still 5, but with no key fields all four values must match, so the new name and
    // amount are enough to make the bookmark invalid.
    ds.overrides[5] = {5, QStringLiteral("Changed"), 7.5, QDate(2024, 1, 6)};
    ds.Open();
    EXPECT_FALSE(ds.BookmarkValid(b)); // a changed record is a different record
}

TEST_F(DataSetTest, LocateByValueCaseAndPartialKey) {
    TGenDataSet big(3000);
    big.Open();
    EXPECT_TRUE(big.Locate("ID", 2345)); // beyond the first chunk: fetched on
    EXPECT_EQ(big.RecNo(), 2346);
    EXPECT_TRUE(big.Locate("id", QStringLiteral("17"))); // text converted for the field
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), 17);

    struct Case {
        QString value;
        int options;
        int expectedId; // -1: not found, the cursor stays
    };
    const int ci = int(TLocateOption::loCaseInsensitive), pk = int(TLocateOption::loPartialKey);
    // Without options both case and the full text must match. A partial match takes the first
    // record whose text starts with the value, so "Name 29" finds ID 29 before 290, and "Name
    // 2999x" is longer than the text it would need to begin.
    for (const Case& c :
         {Case{"Name 12", 0, 12}, Case{"name 12", 0, -1}, Case{"name 12", ci, 12},
          Case{"Name 29", pk, 29}, Case{"NAME 29", ci | pk, 29}, Case{"Name 2999x", pk, -1}}) {
        SCOPED_TRACE(c.value.toStdString());
        // Record 1000 has ID 999, which is where a failed search must leave the cursor. The
        // matches lie before it, so this also shows that the search starts from the first record
        // and not from the cursor.
        big.SetRecNo(1000);
        const bool found = big.Locate("NAME", c.value, c.options);
        EXPECT_EQ(found, c.expectedId >= 0);
        EXPECT_EQ(big.FieldByName("ID")->AsInteger(), found ? c.expectedId : 999);
    }
    // Several fields are separated by semicolons, with the values listed in the same order, and a
    // single record has to match them all.
    EXPECT_TRUE(big.Locate("ID;NAME", QVariantList{41, QStringLiteral("Name 41")}));
    EXPECT_FALSE(big.Locate("ID;NAME", QVariantList{41, QStringLiteral("Name 42")}));
    // A value that cannot be converted simply matches nothing, while an unknown field name throws.
    EXPECT_FALSE(big.Locate("ID", QStringLiteral("not a number")));
    EXPECT_THROW(big.Locate("NOPE", 1), std::runtime_error);
}

// --- filtering

TEST_F(DataSetTest, FilterShowsOnlyTheRecordsTheCallbackAccepts) {
    TGenDataSet big(2500);
    // The callback receives the dataset itself and reads the candidate record through the ordinary
    // fields.
    big.OnFilterRecord = [](TDataSet* d) { return d->FieldByName("ID")->AsInteger() % 3 == 0; };
    big.Open();
    EXPECT_EQ(big.RecordCount(), TDataSet::kFetchChunk); // not filtered yet
    big.SetFiltered(true);
    EXPECT_EQ(big.RecordCount(), 334); // 0, 3, … 999 of the first chunk
    std::vector<int> seen;
    for (big.First(); !big.Eof() && seen.size() < 5; big.Next())
        seen.push_back(big.FieldByName("ID")->AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{0, 3, 6, 9, 12}));
    // Row numbers count visible records only, so row 2 is ID 6.
    EXPECT_EQ(big.RowText(2, TGenDataSet::fID), QStringLiteral("6"));

    big.Last();
    // Last fetches the remaining rows and filters them too: the multiples of 3 from 0 to 2499
    // number 833 plus 1.
    EXPECT_EQ(big.RecordCount(), 834);
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), 2499);
    EXPECT_TRUE(big.Locate("ID", 1500));
    EXPECT_FALSE(big.Locate("ID", 1501)); // filtered out

    // Editing inside a filtered view changes the right record.
    big.Edit();
    big.FieldByName("NAME")->SetAsString(QStringLiteral("Filtered edit"));
    big.Post();
    // ID 1500 is visible record 501 but source record 1501. Writing by the visible position would
    // have changed another record.
    EXPECT_EQ(big.overrides.at(1500)[TGenDataSet::fNAME].toString(),
              QStringLiteral("Filtered edit"));

    big.SetFiltered(false);
    EXPECT_EQ(big.RecordCount(), 2500);
    EXPECT_TRUE(big.Locate("ID", 1501));

    // A filtered reopen starts filtered and still fetches lazily.
    big.Close();
    big.SetFiltered(true);
    // The counter adds up over the life of the object, so it is cleared to measure this open
    // alone.
    big.fetchCalls = 0;
    big.Open();
    EXPECT_EQ(big.fetchCalls, 1);
    EXPECT_EQ(big.RecordCount(), 334);
}

TEST_F(DataSetTest, AFilterThatRejectsTheFirstChunkStillFindsLaterRecords) {
    TGenDataSet big(2500);
    big.OnFilterRecord = [](TDataSet* d) { return d->FieldByName("ID")->AsInteger() >= 2400; };
    big.SetFiltered(true);
    // The first two chunks hold IDs 0 to 1999 and pass nothing, so Open has to go on fetching
    // until a record is accepted. Stopping after one chunk would make the dataset look empty.
    big.Open();
    EXPECT_FALSE(big.IsEmpty());
    EXPECT_EQ(big.FieldByName("ID")->AsInteger(), 2400);
    EXPECT_TRUE(big.Bof());
}

// --- controls

TEST_F(DataSetTest, DisabledControlsHearOneChangeWhenEnabled) {
    ds.Open();
    QSignalSpy changed(&ds, &TDataSet::dataSetChanged), record(&ds, &TDataSet::recordChanged),
        rows(&ds, &TDataSet::rowChanged);
    // The calls nest: after two disables, the first enable still leaves the controls disabled and
    // silent.
    ds.DisableControls();
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.FieldByName("AMOUNT")->SetAsFloat(1);
        ds.Post();
    }
    ds.EnableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    EXPECT_EQ(changed.count(), 0);
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    // Ten edits and posts and all the cursor moves are reported as a single overall change, with
    // no signals for separate records or rows, not even late ones.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(record.count(), 0);
    EXPECT_EQ(rows.count(), 0);

    ds.DisableControls(); // nothing happens: nothing to report
    ds.EnableControls();
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
