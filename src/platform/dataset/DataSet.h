#pragma once
// Datasets: one interface for queries, tables and in-memory data.
//
// A dataset keeps the rows it has fetched in a compact row store (values, not fetch buffers) and a
// cursor on one of them. Subclasses supply the rows (InternalOpen / FetchRows) and write changes
// back (InternalPost / InternalDelete). Field values as text follow the text-conversion settings
// of the formats library.

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class RowStore;

enum class TFieldType {
    ftUnknown,
    ftSmallint, // 16-bit integer
    ftInteger,  // 32-bit integer
    ftLargeint, // 64-bit integer
    ftFloat,    // double
    ftBCD,      // exact numeric with a scale (NUMERIC/DECIMAL), held as a formats::Decimal
    ftString,   // text with a size in characters
    ftDate,
    ftTime,
    ftDateTime,
    ftMemo, // text blob
    ftBlob, // binary blob
    ftBoolean,
    ftAutoInc, // in-memory auto-increment integer
};

// Numbers: the integer, floating and exact numeric types.
bool IsNumericType(TFieldType t);
// Text: strings, text blobs, and what has no type of its own.
bool IsTextType(TFieldType t);

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Any value as text, the way the text-conversion settings write it (empty for null).
QString VariantText(const QVariant& v);

// A field definition: what a column of the dataset is.
struct TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;  // characters for strings, 0 otherwise
    int Scale = 0; // digits after the point for BCD
    bool Required = false;
    QString Origin; // RELATION.FIELD as the statement metadata reports it, or empty
};

// A bookmark: where a record was. Survives a reopen of the dataset while the record (found again
// by the values of its key fields) still exists.
struct TBookmark {
    int RecNo = 0;             // 1-based position when it was taken
    std::vector<QVariant> Key; // values of the key fields (see TDataSet::KeyFieldNames)
    bool IsEmpty() const { return RecNo <= 0; }
};

enum class TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };

// One column of an open dataset, reading and writing the current record.
class TField {
public:
    TField(TDataSet* dataSet, const TFieldDef& def, int fieldNo);

    TDataSet* DataSet() const { return dataSet_; }
    const QString& FieldName() const { return def_.Name; }
    TFieldType DataType() const { return def_.DataType; }
    int Size() const { return def_.Size; }
    int Scale() const { return def_.Scale; }
    const QString& Origin() const { return def_.Origin; }
    int FieldNo() const { return fieldNo_; } // 0-based column in the row store

    // Position among the dataset's fields (display order); setting it moves the field.
    int Index() const;
    void SetIndex(int index);

    QString DisplayLabel; // empty means the field name
    int DisplayWidth = 0; // in pixels; 0 means "decide from the size"
    bool Visible = true;
    bool ReadOnly = false;
    QString DisplayName() const { return DisplayLabel.isEmpty() ? def_.Name : DisplayLabel; }
    // Setters that also notify the dataset's views (fieldsChanged).
    void SetVisible(bool v);
    void SetDisplayLabel(const QString& label);
    void SetDisplayWidth(int width);

    bool IsNull() const;
    // Null QVariant when null. An exact numeric field (ftBCD) gives its formats::Decimal, which
    // converts to double and text like a number; AsFloat gives the nearest double.
    QVariant Value() const;
    // The value converted to the field's type; an exact numeric field rounds a number or a text
    // half away from zero to its scale and refuses one beyond its range (EConvertError).
    void SetValue(const QVariant& v);
    void Clear() { SetValue(QVariant()); }

    QString AsString() const; // text conversion settings; empty when null
    void SetAsString(const QString& s);
    int32_t AsInteger() const; // 0 when null
    void SetAsInteger(int32_t v);
    int64_t AsLargeInt() const;
    void SetAsLargeInt(int64_t v);
    double AsFloat() const;
    void SetAsFloat(double v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime& v);
    QDate AsDate() const;
    void SetAsDate(const QDate& v);

private:
    friend class TDataSet;
    TDataSet* dataSet_;
    TFieldDef def_;
    int fieldNo_;
};

using TDataSetNotifyEvent = std::function<void(TDataSet*)>;
using TFilterRecordEvent = std::function<bool(TDataSet*)>; // true: the record is shown

// The common dataset. Record numbers are 1-based, as the grid and the forms count them.
class TDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDataSet(QObject* parent = nullptr);
    // A subclass calls Close() in its own destructor: InternalClose cannot run from here.
    ~TDataSet() override;

    // Rows asked of FetchRows at a time (the first chunk at open, then one per FetchMore).
    static constexpr int kFetchChunk = 1000;

    // "TIBQuery", "TIBTable", "TRxMemoryData": the kinds the grid tells apart.
    virtual QString ClassName() const = 0;

    // --- opening and closing
    void Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool a) { a ? Open() : Close(); }
    TDataSetState State() const { return state_; }

    // --- fields
    const std::vector<TFieldDef>& FieldDefs() const { return fieldDefs_; }
    int FieldCount() const { return int(fields_.size()); }
    TField* Field(int index) const;                 // by position (display order)
    TField* FindField(const QString& name) const;   // case-insensitive; null when missing
    TField* FieldByName(const QString& name) const; // throws std::runtime_error when missing
    const std::vector<TField*>& Fields() const { return order_; }
    // Fields that identify a record for bookmarks; empty means every field.
    QStringList KeyFieldNames;

    // --- navigation
    void First();
    void Next();
    void Prior();
    void Last(); // fetches everything
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const;
    int RecNo() const;        // 0 when empty
    void SetRecNo(int recNo); // fetches as needed
    int RecordCount() const;  // fetched so far (passing the filter), with a record being inserted
    // Values of the current record (the edit buffer while editing), field-number order: the whole
    // row decoded at once, where a loop over the fields' values would walk it once per field.
    std::vector<QVariant> CurrentValues() const;
    void FetchAll();
    bool FetchMore(int maxRows = kFetchChunk); // true when rows were added
    bool CanFetchMore() const { return Active() && !atEnd_; }

    // --- bookmarks and locate
    TBookmark GetBookmark() const;
    bool BookmarkValid(const TBookmark& b) const;
    // Tries the bookmark's position, then looks for its key values (fetching on); throws
    // std::runtime_error when the record is gone and does nothing for an empty bookmark.
    void GotoBookmark(const TBookmark& b);
    void FreeBookmark(TBookmark& b) { b = TBookmark(); }
    // Moves to the first record whose field equals value (fetching on); "A;B" with a QVariantList
    // of values matches several fields. options: TLocateOption flags, which apply to text fields.
    // Returns false, leaving the cursor where it was, when no record matches.
    bool Locate(const QString& fieldName, const QVariant& value, int options = 0);

    // --- editing
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode(); // posts a pending insert or edit
    bool Modified() const { return modified_; }

    // --- filtering by a row callback
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool f);
    TFilterRecordEvent OnFilterRecord;

    // --- controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // --- events, chained by callers that remember the previous handler
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, AfterScroll, OnNewRecord;

    // --- row access without moving the cursor (for views); row is 0-based among visible rows
    QVariant RowValue(int row, int fieldNo) const;
    // Every value of a row in field-number order, the row read once (for copies of whole rows).
    std::vector<QVariant> RowValues(int row) const;
    QString RowText(int row, int fieldNo) const;

    // Raised silently by an event handler to cancel an operation (the original "Abort").
    struct EAbort {};

    // Tells views that field order, visibility, labels or widths changed (emits fieldsChanged
    // unless controls are disabled). Call it after changing TField::Visible, DisplayLabel or
    // DisplayWidth directly; the TField setters do it themselves.
    void NotifyFieldsChanged();

signals:
    void activeChanged(bool active);
    void dataSetChanged();                        // anything may have changed: views reset
    void rowsAppended(int firstRow, int lastRow); // rows fetched or appended (0-based)
    void rowChanged(int row);                     // one row's values changed
    void rowRemoved(int row);
    void rowInserted(int row);
    void recordChanged(); // the current record moved or its values changed
    void stateChanged(TDataSetState state);
    void fieldsChanged(); // field order, visibility, labels or widths changed

protected:
    // Subclass hooks.
    virtual void InternalOpen(std::vector<TFieldDef>& defs) = 0; // fill defs, ready the rows
    virtual void InternalClose() = 0;
    // Append up to maxRows rows to the store; return false when the source is exhausted.
    virtual bool FetchRows(RowStore& store, int maxRows) = 0;
    // Write a posted record back; values are in field-number order. Throw to refuse.
    virtual void InternalPost(const std::vector<QVariant>& values, bool inserting,
                              const std::vector<QVariant>& oldValues) = 0;
    virtual void InternalDelete(const std::vector<QVariant>& values) = 0;

    RowStore& Store() { return *store_; }
    const RowStore& Store() const { return *store_; }
    // For subclasses that change their rows wholesale (sorting, emptying).
    void ResetRows();
    // The same, keeping the cursor on the record now at store row currentStoreRow (when visible).
    void ResetRows(int currentStoreRow);
    // Called by Post just before InternalPost, so a subclass can complete the record (the
    // in-memory dataset numbers its auto-increment fields here). Default: nothing.
    virtual void PrepareRecordForPost(std::vector<QVariant>& values, bool inserting);
    // Store row of the current record, -1 when empty.
    int CurrentStoreRow() const { return cur_ < 0 ? -1 : VisibleToStore(cur_); }

private:
    friend class TField;
    QVariant FieldValue(int fieldNo) const;
    void SetFieldValue(int fieldNo, const QVariant& v);
    int VisibleToStore(int row) const;
    int StoreToVisible(int storeRow) const; // -1 when the row is filtered out
    int VisibleCount() const;
    void RebuildFilter();
    bool PassesFilter(int storeRow);
    void EnsureFetched(int row); // fetches until visible row `row` exists or the source ends
    int FetchChunk(int maxRows); // rows added to the store
    void CheckActive() const;
    void BindFields(const std::vector<TFieldDef>& defs);
    void Scrolled();
    void MoveTo(int visibleRow); // sets the cursor and reports the scroll
    bool ShouldEmit();           // false (and a change remembered) while controls are disabled
    std::vector<int> KeyFieldNos() const;
    bool KeyMatches(int storeRow, const std::vector<int>& keyFields,
                    const std::vector<QVariant>& key) const;
    int FindBookmarkRow(const TBookmark& b);
    void InsertPlaceholder(int visibleRow);
    void RemoveVisibleRow(int visibleRow);
    void StartInsert(bool append);
    void LeaveEditState();

    TDataSetState state_ = TDataSetState::dsInactive;
    std::vector<TFieldDef> fieldDefs_;
    std::vector<std::unique_ptr<TField>> fields_; // by field number
    std::vector<TField*> order_;                  // by position
    std::unique_ptr<RowStore> store_;
    std::vector<int> visible_; // visible row -> store row, used while mapped_
    int cur_ = -1;             // current visible row, 0-based; -1 when empty
    bool eof_ = true, bof_ = true, atEnd_ = true, filtered_ = false, modified_ = false;
    int disableCount_ = 0;
    bool changedWhileDisabled_ = false;
    bool opening_ = false; // the first chunk is read inside Open: no row signals for it
    std::vector<QVariant> editBuffer_, oldValues_;
    int insertRow_ = -1;  // visible row of the record being inserted
    int filterRow_ = -1;  // store row that OnFilterRecord is looking at, -1 otherwise
    bool mapped_ = false; // visible_ is in use (filtered with a filter callback)
    friend class TFieldOrderAccess;
};
