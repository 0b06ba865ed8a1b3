/*
 * Keeps the rows of a query in memory and gives access to them through a current record, with
 * filtering, searching and editing. Rows come from the source in chunks as they are needed and are
 * held in store_; the cursor cur_ counts visible rows, which visible_ translates to store rows
 * while a filter is active. An edit works on editBuffer_: field writes are converted into it, and
 * Post gives it to the source before the stored row changes. Moves of the cursor first settle a
 * pending edit through CheckBrowseMode. Between DisableControls and EnableControls, signals asked
 * for through ShouldEmit are held back and replaced by one dataSetChanged.
 */
#include "DataSet.h"

#include "Formats.h"
#include "RowStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

bool IsNullVariant(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

int TypeId(const QVariant& v) {
    return v.metaType().id();
}

bool IsNumericVariant(const QVariant& v) {
    return formats::IsIntegerVariant(v) || TypeId(v) == QMetaType::Double ||
           TypeId(v) == QMetaType::Float || formats::IsDecimalVariant(v);
}

bool IsFloatVariant(const QVariant& v) {
    return TypeId(v) == QMetaType::Double || TypeId(v) == QMetaType::Float;
}

[[noreturn]] void ConvertFail(const QString& text, const char* what) {
    // Both arguments are put in by one call, so a "%2" inside the refused text is not taken for a
    // marker. A typical message is "'12x' is not a valid integer value".
    throw formats::EConvertError(
        QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)).toStdString());
}

} // namespace

bool IsNumericType(TFieldType t) {
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
        return true;
    default:
        return false;
    }
}

bool IsTextType(TFieldType t) {
    // A column of unknown type counts as text, so an empty string stays an empty string in it
    // instead of becoming null.
    return t == TFieldType::ftString || t == TFieldType::ftMemo || t == TFieldType::ftUnknown;
}

QString VariantText(const QVariant& v) {
    if (IsNullVariant(v))
        return {};
    // Tested before the switch because the decimal is a class of its own, with no constant type id
    // to use as a case.
    if (formats::IsDecimalVariant(v))
        return formats::DecimalToStr(v.value<formats::Decimal>());
    switch (TypeId(v)) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return formats::FloatToStr(v.toDouble());
    case QMetaType::QDate:
        return formats::DateToStr(v.toDate());
    case QMetaType::QTime:
        return formats::TimeToStr(v.toTime());
    case QMetaType::QDateTime:
        return formats::DateTimeToStr(v.toDateTime());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        // Doubles, floats and decimals have been dealt with above, so the numbers that arrive here
        // are integers.
        if (IsNumericVariant(v))
            return formats::IntToStr(v.toLongLong());
        return v.toString();
    }
}

namespace {

// Reads a value as an integer between lo and hi, or throws EConvertError. The integer getters and
// the integer branches of ConvertForField share it, so reading and writing round and refuse alike.
int64_t IntegerOf(const QVariant& v, int64_t lo, int64_t hi) {
    int64_t n = 0;
    if (TypeId(v) == QMetaType::QString) {
        const QString s = v.toString();
        auto parsed = formats::TryStrToInt64(s);
        if (!parsed)
            ConvertFail(s, "integer value");
        n = *parsed;
    } else if (IsFloatVariant(v)) {
        const double d = v.toDouble();
        // The margin of 0.5 only keeps values far out of range away from the rounding. With hi at
        // 32767 the value 32767.5 gets past here, is rounded to 32768 and is refused by the range
        // test at the end. llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (!std::isfinite(d) || d < double(lo) - 0.5 || d > double(hi) + 0.5)
            ConvertFail(VariantText(v), "integer value");
        n = std::llround(d);
    } else if (formats::IsDecimalVariant(v)) {
        // Rounded half away from zero, as a double would be.
        const auto whole = formats::Rescaled(v.value<formats::Decimal>(), 0);
        if (!whole)
            ConvertFail(VariantText(v), "integer value");
        n = whole->units;
    } else if (TypeId(v) == QMetaType::Bool) {
        n = v.toBool() ? 1 : 0;
    } else {
        bool ok = false;
        n = v.toLongLong(&ok);
        if (!ok)
            ConvertFail(v.toString(), "integer value");
    }
    // The range test common to the branches above; a text or decimal that is a valid number but
    // too large for the field ends here.
    if (n < lo || n > hi)
        ConvertFail(formats::IntToStr(n), "integer value");
    return n;
}

double FloatOf(const QVariant& v) {
    if (TypeId(v) == QMetaType::QString) {
        const QString s = v.toString();
        auto parsed = formats::TryStrToFloat(s);
        if (!parsed)
            ConvertFail(s, "floating point value");
        return *parsed;
    }
    bool ok = false;
    double d = v.toDouble(&ok);
    if (!ok)
        ConvertFail(v.toString(), "floating point value");
    return d;
}

// A value for an exact numeric field: rounded half away from zero to the field's scale; a text
// is read with the settings' decimal separator. A value beyond 64 bits of units is refused.
formats::Decimal ExactOf(const QVariant& v, int scale) {
    if (TypeId(v) == QMetaType::QString) {
        const QString s = v.toString();
        if (const auto d = formats::TryStrToDecimal(s, scale))
            return *d;
        if (formats::TryStrToFloat(s))
            ConvertFail(s, "BCD value"); // a number, but too large for the field
        ConvertFail(s, "floating point value");
    }
    // A boolean is turned into 1 or 0 here and other values go to DecimalOf. If no decimal
    // results, the messages below tell a number that does not fit from something that is no
    // number.
    const auto d = TypeId(v) == QMetaType::Bool
                       ? formats::DecimalFromInteger(v.toBool() ? 1 : 0, scale)
                       : formats::DecimalOf(v, scale);
    if (d)
        return *d;
    if (IsNumericVariant(v) || TypeId(v) == QMetaType::Bool)
        ConvertFail(VariantText(v), "BCD value");
    ConvertFail(v.toString(), "floating point value");
}

QDateTime DateTimeOf(const QVariant& v) {
    switch (TypeId(v)) {
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QDate:
        return formats::WallClock(v.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        // A time alone is placed on 30 December 1899, day zero of the platform's date values. A
        // date alone becomes midnight of that day.
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    case QMetaType::QString: {
        const QString s = v.toString();
        if (auto dt = formats::TryStrToDateTime(s))
            return *dt;
        ConvertFail(s, "date and time");
    }
    default:
        ConvertFail(v.toString(), "date and time");
    }
}

bool BoolOf(const QVariant& v) {
    if (TypeId(v) == QMetaType::QString) {
        // Blanks around the word are ignored, and "true" in any case or "1" is true. Other words,
        // such as "yes", are refused rather than taken as false.
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
            return true;
        if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
            return false;
        ConvertFail(s, "boolean value");
    }
    if (IsNumericVariant(v))
        return v.toDouble() != 0;
    return v.toBool();
}

// A value converted to the canonical type of a field (int, qlonglong, double, QString, QDate,
// QTime, QDateTime, QByteArray, bool); null stays null and so does an empty text for a field
// that is not text. Throws formats::EConvertError when the value does not convert.
QVariant ConvertForField(const TFieldDef& def, const QVariant& v) {
    if (IsNullVariant(v))
        return {};
    const int type = TypeId(v);
    // A value already of the field's own kind is kept as it is (what the conversions below
    // would make of it), saving the work of a record filled field by field.
    switch (def.DataType) {
    case TFieldType::ftSmallint:
        // An int outside 16 bits is not taken as it is; it goes on to IntegerOf, which refuses it.
        if (type == QMetaType::Int && v.toInt() >= std::numeric_limits<int16_t>::min() &&
            v.toInt() <= std::numeric_limits<int16_t>::max())
            return v;
        break;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        if (type == QMetaType::Int)
            return v;
        break;
    case TFieldType::ftFloat:
        if (type == QMetaType::Double)
            return v;
        break;
    case TFieldType::ftString:
        // A Size of zero or less means that the length is not limited. A longer text goes on to
        // the branch that cuts it.
        if (type == QMetaType::QString && (def.Size <= 0 || v.toString().size() <= def.Size))
            return v;
        break;
    default:
        break;
    }
    const bool isText = type == QMetaType::QString;
    // Blanks typed into a number or date field mean no value, so "  " becomes null instead of a
    // conversion error. Text and blob fields keep the blanks as content.
    if (isText && !IsTextType(def.DataType) && def.DataType != TFieldType::ftBlob &&
        v.toString().trimmed().isEmpty())
        return {};
    switch (def.DataType) {
    case TFieldType::ftSmallint:
        return QVariant(int(IntegerOf(v, std::numeric_limits<int16_t>::min(),
                                      std::numeric_limits<int16_t>::max())));
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        return QVariant(int(IntegerOf(v, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max())));
    case TFieldType::ftLargeint:
        return QVariant(qlonglong(IntegerOf(v, std::numeric_limits<int64_t>::min(),
                                            std::numeric_limits<int64_t>::max())));
    case TFieldType::ftFloat:
        return QVariant(FloatOf(v));
    case TFieldType::ftBCD:
        return formats::DecimalVariant(ExactOf(v, def.Scale));
    case TFieldType::ftString: {
        QString s = VariantText(v);
        // A text that is too long is cut without an error: with Size 3, "ABCDE" is kept as "ABC".
        // Numbers out of range, by contrast, throw.
        if (def.Size > 0 && s.size() > def.Size)
            s.truncate(def.Size);
        return QVariant(s);
    }
    case TFieldType::ftMemo:
    case TFieldType::ftUnknown:
        return QVariant(VariantText(v));
    case TFieldType::ftDate: {
        if (isText) {
            const QString s = v.toString();
            // A plain date is tried first. A text with a time in it is then read as date and time,
            // and the time is dropped.
            if (auto d = formats::TryStrToDate(s))
                return QVariant(*d);
            if (auto dt = formats::TryStrToDateTime(s))
                return QVariant(dt->date());
            ConvertFail(s, "date");
        }
        return QVariant(DateTimeOf(v).date());
    }
    case TFieldType::ftTime: {
        if (isText) {
            const QString s = v.toString();
            if (auto t = formats::TryStrToTime(s))
                return QVariant(*t);
            ConvertFail(s, "time");
        }
        return QVariant(DateTimeOf(v).time());
    }
    case TFieldType::ftDateTime:
        return QVariant(DateTimeOf(v));
    case TFieldType::ftBlob:
        // UTF-8, the same encoding with which VariantText turns the bytes back into text.
        if (isText)
            return QVariant(v.toString().toUtf8());
        return QVariant(v.toByteArray());
    case TFieldType::ftBoolean:
        return QVariant(BoolOf(v));
    }
    return v;
}

// Makes a store row the one FieldValue reads while a filter handler runs. The destructor puts the
// former value back, also when the handler throws, so a filter call inside another one returns to
// the outer row.
struct FilterRowScope {
    int& slot;
    int saved;
    FilterRowScope(int& s, int row) : slot(s), saved(s) { slot = row; }
    ~FilterRowScope() { slot = saved; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TDataSet* dataSet, const TFieldDef& def, int fieldNo)
    : dataSet_(dataSet), def_(def), fieldNo_(fieldNo) {}

int TField::Index() const {
    const auto& order = dataSet_->order_;
    // The position in the display order, which SetIndex can change. fieldNo_ is the column number
    // in the store and does not move with it.
    auto it = std::find(order.begin(), order.end(), this);
    return it == order.end() ? -1 : int(it - order.begin());
}

void TField::SetIndex(int index) {
    auto& order = dataSet_->order_;
    const int current = Index();
    if (current < 0)
        return;
    // Out-of-range positions go to the nearest end, as the field lists of the platform do.
    index = std::clamp(index, 0, int(order.size()) - 1);
    if (index == current)
        return;
    // The index is the position after the move. With A B C D, moving A to 2 leaves B C D after the
    // erase, and the insert gives B C A D. Clamping to size - 1 keeps the insert inside the
    // shortened list, its end included.
    order.erase(order.begin() + current);
    order.insert(order.begin() + index, this);
    dataSet_->NotifyFieldsChanged();
}

void TField::SetVisible(bool v) {
    if (Visible == v)
        return;
    Visible = v;
    dataSet_->NotifyFieldsChanged();
}

void TField::SetDisplayLabel(const QString& label) {
    if (DisplayLabel == label)
        return;
    DisplayLabel = label;
    dataSet_->NotifyFieldsChanged();
}

void TField::SetDisplayWidth(int width) {
    if (DisplayWidth == width)
        return;
    DisplayWidth = width;
    dataSet_->NotifyFieldsChanged();
}

bool TField::IsNull() const {
    return IsNullVariant(Value());
}

QVariant TField::Value() const {
    // Reads through the dataset at each call, so the same field object gives the value of the
    // current record, of the edit buffer during an edit, or of the row under test inside a filter
    // handler.
    return dataSet_->FieldValue(fieldNo_);
}

void TField::SetValue(const QVariant& v) {
    dataSet_->SetFieldValue(fieldNo_, v);
}

QString TField::AsString() const {
    return VariantText(Value());
}

void TField::SetAsString(const QString& s) {
    // Clearing the text of a number, date or blob field means null. A text field keeps the empty
    // string as its value.
    if (s.isEmpty() && !IsTextType(def_.DataType)) {
        SetValue(QVariant());
        return;
    }
    SetValue(QVariant(s));
}

int32_t TField::AsInteger() const {
    const QVariant v = Value();
    // Null reads as 0 here, as it does in AsLargeInt and AsFloat; a caller that must tell it from
    // a real zero has to ask IsNull.
    if (IsNullVariant(v))
        return 0;
    return int32_t(
        IntegerOf(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void TField::SetAsInteger(int32_t v) {
    SetValue(QVariant(int(v)));
}

int64_t TField::AsLargeInt() const {
    const QVariant v = Value();
    if (IsNullVariant(v))
        return 0;
    return IntegerOf(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

void TField::SetAsLargeInt(int64_t v) {
    SetValue(QVariant(qlonglong(v)));
}

double TField::AsFloat() const {
    const QVariant v = Value();
    if (IsNullVariant(v))
        return 0;
    // A date is refused rather than read as a number of days, and the message shows it as the user
    // sees it.
    if (TypeId(v) == QMetaType::QDate || TypeId(v) == QMetaType::QDateTime)
        ConvertFail(VariantText(v), "floating point value");
    return FloatOf(v);
}

void TField::SetAsFloat(double v) {
    SetValue(QVariant(v));
}

bool TField::AsBoolean() const {
    const QVariant v = Value();
    if (IsNullVariant(v))
        return false;
    return BoolOf(v);
}

void TField::SetAsBoolean(bool v) {
    SetValue(QVariant(v));
}

QDateTime TField::AsDateTime() const {
    const QVariant v = Value();
    if (IsNullVariant(v))
        return {};
    return DateTimeOf(v);
}

void TField::SetAsDateTime(const QDateTime& v) {
    // An invalid date and time is stored as null, not as a value that later reads would have to
    // check.
    SetValue(v.isValid() ? QVariant(v) : QVariant());
}

QDate TField::AsDate() const {
    const QVariant v = Value();
    if (IsNullVariant(v))
        return {};
    if (TypeId(v) == QMetaType::QDate)
        return v.toDate();
    // A text that is only a date is read as such first. One with a time goes on to DateTimeOf,
    // which throws if it cannot be read.
    if (TypeId(v) == QMetaType::QString) {
        const QString s = v.toString();
        if (auto d = formats::TryStrToDate(s))
            return *d;
    }
    return DateTimeOf(v).date();
}

void TField::SetAsDate(const QDate& v) {
    SetValue(v.isValid() ? QVariant(v) : QVariant());
}

// ---------------------------------------------------------------------------------------------
// TDataSet: opening, closing, fields

TDataSet::TDataSet(QObject* parent) : QObject(parent), store_(std::make_unique<RowStore>()) {}

// Defined here because destroying the unique_ptr needs the full RowStore type, which this file
// includes.
TDataSet::~TDataSet() = default;

void TDataSet::CheckActive() const {
    if (!Active())
        throw std::runtime_error("Cannot perform this operation on a closed dataset");
}

// Not a plain test: while controls are disabled it also records that a signal was held back, so
// that EnableControls knows it must refresh the views. It should therefore be asked only when
// there is a signal to emit.
bool TDataSet::ShouldEmit() {
    if (disableCount_ > 0) {
        changedWhileDisabled_ = true;
        return false;
    }
    return true;
}

void TDataSet::BindFields(const std::vector<TFieldDef>& defs) {
    // The same columns as before keep their field objects, and with them their display
    // settings and order, so views and callers holding field pointers survive a reopen.
    bool same = defs.size() == fieldDefs_.size() && fields_.size() == defs.size();
    for (size_t i = 0; same && i < defs.size(); ++i)
        same = defs[i].Name.compare(fieldDefs_[i].Name, Qt::CaseInsensitive) == 0 &&
               defs[i].DataType == fieldDefs_[i].DataType && defs[i].Size == fieldDefs_[i].Size;
    // The new definitions are taken even when the columns count as the same, since the comparison
    // ignores the case of the names and does not look at the scale, which may have changed.
    fieldDefs_ = defs;
    if (same) {
        for (size_t i = 0; i < defs.size(); ++i)
            fields_[i]->def_ = defs[i];
        return;
    }
    // order_ holds plain pointers to the objects owned by fields_, so it is emptied first.
    order_.clear();
    fields_.clear();
    for (size_t i = 0; i < defs.size(); ++i) {
        fields_.push_back(std::make_unique<TField>(this, defs[i], int(i)));
        order_.push_back(fields_.back().get());
    }
    // New field objects: views drop the old pointers now, even while controls are disabled.
    if (disableCount_ > 0)
        changedWhileDisabled_ = true;
    emit fieldsChanged();
}

// Opens the source, binds the fields, reads the first rows and puts the cursor on the first
// visible one. An EAbort from BeforeOpen leaves the dataset closed without an error. Other
// failures up to the first fetch also leave it closed, but are passed on to the caller. The events
// come after the cursor is set, so handlers see a complete state.
void TDataSet::Open() {
    if (Active())
        return;
    try {
        if (BeforeOpen)
            BeforeOpen(this);
    } catch (const EAbort&) {
        return;
    }
    std::vector<TFieldDef> defs;
    // Tells the cleanup below whether the source was opened; InternalClose is called only if it
    // was.
    bool opened = false;
    try {
        InternalOpen(defs);
        opened = true;
        BindFields(defs);
        std::vector<TFieldType> types;
        types.reserve(defs.size());
        for (const auto& d : defs)
            types.push_back(d.DataType);
        store_->Reset(std::move(types));
        visible_.clear();
        // Decided before the first fetch, because FetchChunk uses it to test the rows as they
        // arrive.
        mapped_ = filtered_ && bool(OnFilterRecord);
        atEnd_ = false;
        cur_ = -1;
        state_ = TDataSetState::dsBrowse;
        // Holds back rowsAppended for the first rows. The views are told of the whole new content
        // by dataSetChanged further down.
        opening_ = true;
        EnsureFetched(0);
        opening_ = false;
    } catch (...) {
        // Takes back whatever the steps above had set up. An error raised by InternalClose here is
        // dropped so that the one that stopped the opening reaches the caller.
        opening_ = false;
        state_ = TDataSetState::dsInactive;
        store_->Clear();
        visible_.clear();
        atEnd_ = true;
        cur_ = -1;
        if (opened) {
            try {
                InternalClose();
            } catch (...) {
            }
        }
        throw;
    }
    cur_ = VisibleCount() > 0 ? 0 : -1;
    // A freshly opened dataset is at its beginning; it is also at its end only when it has no
    // visible row.
    bof_ = true;
    eof_ = cur_ < 0;
    modified_ = false;
    if (ShouldEmit()) {
        emit stateChanged(state_);
        emit activeChanged(true);
        emit dataSetChanged();
        emit recordChanged();
    }
    if (AfterOpen)
        AfterOpen(this);
    // AfterOpen may have closed the dataset or moved in it, so the state is looked at again.
    if (Active() && cur_ >= 0 && AfterScroll)
        AfterScroll(this);
}

void TDataSet::Close() {
    if (!Active())
        return;
    try {
        if (BeforeClose)
            BeforeClose(this);
    } catch (const EAbort&) {
        return;
    }
    // A pending edit or insert is dropped with the rows, as closing does on the platform.
    editBuffer_.clear();
    oldValues_.clear();
    insertRow_ = -1;
    modified_ = false;
    // The dataset counts as closed before the source is asked to close, so an error there cannot
    // leave it half open.
    state_ = TDataSetState::dsInactive;
    store_->Clear();
    visible_.clear();
    cur_ = -1;
    eof_ = bof_ = atEnd_ = true;
    // An error from InternalClose is kept until the views have dropped their rows and is then
    // passed on; AfterClose is not called in that case.
    std::exception_ptr failure;
    try {
        InternalClose();
    } catch (...) {
        failure = std::current_exception();
    }
    if (ShouldEmit()) {
        emit stateChanged(state_);
        emit activeChanged(false);
        emit dataSetChanged();
        emit recordChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (AfterClose)
        AfterClose(this);
}

TField* TDataSet::Field(int index) const {
    // The index is a position in the display order, not a column number of the store.
    if (index < 0 || index >= int(order_.size()))
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return order_[index];
}

TField* TDataSet::FindField(const QString& name) const {
    // Blanks around the name and its case do not matter. If two columns share a name, the first
    // one in the order of the query is returned.
    const QString n = name.trimmed();
    for (const auto& f : fields_)
        if (f->FieldName().compare(n, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const {
    if (TField* f = FindField(name))
        return f;
    throw std::runtime_error(QStringLiteral("Field '%1' not found").arg(name).toStdString());
}

void TDataSet::NotifyFieldsChanged() {
    if (ShouldEmit())
        emit fieldsChanged();
}

// Leaves the values as they are. Post passes a copy of the edit buffer, so a change made at this
// point does not reach the buffer if the source then refuses the record.
void TDataSet::PrepareRecordForPost(std::vector<QVariant>&, bool) {}

// ---------------------------------------------------------------------------------------------
// Rows, fetching and filtering

int TDataSet::VisibleCount() const {
    // Without a filter, visible rows and store rows have the same numbers and visible_ stays
    // empty. These two helpers and VisibleToStore are where the difference is handled.
    return mapped_ ? int(visible_.size()) : store_->RowCount();
}

int TDataSet::VisibleToStore(int row) const {
    return mapped_ ? visible_[size_t(row)] : row;
}

int TDataSet::StoreToVisible(int storeRow) const {
    if (!mapped_)
        return storeRow;
    // The binary search relies on visible_ being in ascending order, which fetching, inserting and
    // removing rows preserve. With visible_ holding 0, 3 and 7, store row 3 is visible row 1, and
    // store row 4 is hidden and gives -1.
    auto it = std::lower_bound(visible_.begin(), visible_.end(), storeRow);
    return it != visible_.end() && *it == storeRow ? int(it - visible_.begin()) : -1;
}

bool TDataSet::PassesFilter(int storeRow) {
    if (!OnFilterRecord)
        return true;
    // While the handler runs, the dataset's fields read the row under test instead of the current
    // record, and the cursor does not move.
    FilterRowScope scope(filterRow_, storeRow);
    return OnFilterRecord(this);
}

void TDataSet::RebuildFilter() {
    mapped_ = filtered_ && bool(OnFilterRecord);
    visible_.clear();
    if (!mapped_)
        return;
    // Tests just the rows already read; those still to come are tested by FetchChunk as they
    // arrive.
    for (int r = 0; r < store_->RowCount(); ++r)
        if (PassesFilter(r))
            visible_.push_back(r);
}

// Reads up to maxRows more rows into the store and returns how many arrived, counting those that
// the filter hides. A result above zero therefore does not mean that a new row is visible.
int TDataSet::FetchChunk(int maxRows) {
    if (atEnd_ || maxRows <= 0)
        return 0;
    const int before = store_->RowCount();
    const int visibleBefore = VisibleCount();
    bool more = false;
    std::exception_ptr failure;
    try {
        more = FetchRows(*store_, maxRows);
    } catch (...) {
        // The source failed on a row: the rows read before it stay, and nothing more is asked
        // of it until the dataset is opened again (the same error would only come back).
        failure = std::current_exception();
    }
    const int after = store_->RowCount();
    // A source that claims more rows but gives none is treated as exhausted, so that no loop
    // waits on it for ever.
    if (failure || !more || after == before)
        atEnd_ = true;
    // Also done after a failure, so the rows read before the error become visible before it is
    // passed on.
    if (mapped_)
        for (int r = before; r < after; ++r)
            if (PassesFilter(r))
                visible_.push_back(r);
    const int visibleAfter = VisibleCount();
    // The signal carries visible row numbers: with 100 visible rows before and 150 after, it
    // reports 100 to 149.
    if (visibleAfter > visibleBefore && !opening_ && ShouldEmit())
        emit rowsAppended(visibleBefore, visibleAfter - 1);
    if (failure)
        std::rethrow_exception(failure);
    return after - before;
}

void TDataSet::EnsureFetched(int row) {
    // Loops because a filter may hide a whole chunk, so one fetch is not always enough. It ends
    // once the row exists or the source has no more, and callers must still check VisibleCount
    // afterwards.
    while (VisibleCount() <= row && !atEnd_)
        FetchChunk(kFetchChunk);
}

bool TDataSet::FetchMore(int maxRows) {
    if (!Active() || atEnd_)
        return false;
    return FetchChunk(maxRows) > 0;
}

void TDataSet::FetchAll() {
    CheckActive();
    while (!atEnd_)
        FetchChunk(kFetchChunk);
}

int TDataSet::RecordCount() const {
    // Counts the visible rows read so far, not those still waiting at the source. FetchAll must
    // run first if the full number is needed.
    return Active() ? VisibleCount() : 0;
}

bool TDataSet::IsEmpty() const {
    if (!Active())
        return true;
    // No visible row yet does not prove that there is none, so one is looked for first. The fetch
    // changes the object, hence the cast, and an error of the source can come out of this call.
    const_cast<TDataSet*>(this)->EnsureFetched(0);
    return VisibleCount() == 0;
}

void TDataSet::SetFiltered(bool f) {
    if (!Active()) {
        // On a closed dataset the setting is just remembered; Open applies it.
        filtered_ = f;
        return;
    }
    // A pending edit is settled under the present row numbers, before the filter changes them.
    CheckBrowseMode();
    filtered_ = f;
    RebuildFilter();
    EnsureFetched(0);
    cur_ = VisibleCount() > 0 ? 0 : -1;
    bof_ = true;
    eof_ = cur_ < 0;
    if (ShouldEmit()) {
        emit dataSetChanged();
        emit recordChanged();
    }
    if (cur_ >= 0 && AfterScroll)
        AfterScroll(this);
}

void TDataSet::ResetRows() {
    ResetRows(-1);
}

// Rebuilds the view after the content of the store was changed from outside the cursor methods. A
// pending edit is dropped, not posted, since its row may no longer be the same. The cursor goes to
// the given store row, or to the first visible one if that row is out of range or hidden by the
// filter; -1 asks for the first row.
void TDataSet::ResetRows(int currentStoreRow) {
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
        editBuffer_.clear();
        oldValues_.clear();
        insertRow_ = -1;
        modified_ = false;
        state_ = Active() ? TDataSetState::dsBrowse : state_;
        if (ShouldEmit())
            emit stateChanged(state_);
    }
    RebuildFilter();
    if (Active())
        EnsureFetched(0);
    int row = currentStoreRow >= 0 && currentStoreRow < store_->RowCount()
                  ? StoreToVisible(currentStoreRow)
                  : -1;
    const int count = VisibleCount();
    cur_ = row >= 0 ? row : (count > 0 ? 0 : -1);
    bof_ = cur_ <= 0;
    eof_ = cur_ < 0;
    if (ShouldEmit()) {
        emit dataSetChanged();
        emit recordChanged();
    }
    if (Active() && cur_ >= 0 && AfterScroll)
        AfterScroll(this);
}

std::vector<QVariant> TDataSet::RowValues(int row) const {
    // A row out of range gives a full set of nulls, so callers can index the result by column
    // without checking its size.
    if (!Active() || row < 0 || row >= VisibleCount())
        return std::vector<QVariant>(size_t(FieldCount()));
    // The record being edited is shown from the buffer, so views display what has been typed
    // before it is posted.
    if (row == cur_ && (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert))
        return editBuffer_;
    return store_->Row(VisibleToStore(row));
}

QVariant TDataSet::RowValue(int row, int fieldNo) const {
    if (!Active() || row < 0 || row >= VisibleCount() || fieldNo < 0 ||
        fieldNo >= store_->ColumnCount())
        return {};
    if (row == cur_ && (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert))
        return editBuffer_[size_t(fieldNo)];
    return store_->Value(VisibleToStore(row), fieldNo);
}

QString TDataSet::RowText(int row, int fieldNo) const {
    return VariantText(RowValue(row, fieldNo));
}

// ---------------------------------------------------------------------------------------------
// Current record

QVariant TDataSet::FieldValue(int fieldNo) const {
    // The filter row comes before the edit buffer: more rows can be fetched and filtered while a
    // record is being edited, and the handler must then see the row under test, not the edited
    // one.
    if (filterRow_ >= 0)
        return store_->Value(filterRow_, fieldNo);
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return editBuffer_[size_t(fieldNo)];
    if (!Active() || cur_ < 0)
        return {};
    return store_->Value(VisibleToStore(cur_), fieldNo);
}

void TDataSet::SetFieldValue(int fieldNo, const QVariant& v) {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        throw std::runtime_error("Dataset not in edit or insert mode");
    TField* f = fields_[size_t(fieldNo)].get();
    if (f->ReadOnly)
        throw std::runtime_error(
            QStringLiteral("Field '%1' cannot be modified").arg(f->FieldName()).toStdString());
    // If the conversion throws, nothing is assigned: the buffer keeps its former value and
    // modified_ is not set by this call.
    editBuffer_[size_t(fieldNo)] = ConvertForField(fieldDefs_[size_t(fieldNo)], v);
    modified_ = true;
    if (ShouldEmit()) {
        emit rowChanged(cur_);
        emit recordChanged();
    }
}

std::vector<QVariant> TDataSet::CurrentValues() const {
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return editBuffer_;
    if (!Active() || cur_ < 0)
        return std::vector<QVariant>(fields_.size());
    return store_->Row(VisibleToStore(cur_));
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TDataSet::Scrolled() {
    // Views are told first, then AfterScroll runs. The handler is called even while the controls
    // are disabled; only the signal is held back.
    if (ShouldEmit())
        emit recordChanged();
    if (AfterScroll)
        AfterScroll(this);
}

void TDataSet::MoveTo(int visibleRow) {
    cur_ = visibleRow;
    bof_ = eof_ = false;
    Scrolled();
}

void TDataSet::First() {
    CheckActive();
    CheckBrowseMode();
    EnsureFetched(0);
    cur_ = VisibleCount() > 0 ? 0 : -1;
    bof_ = true;
    eof_ = cur_ < 0;
    Scrolled();
}

void TDataSet::Next() {
    CheckActive();
    CheckBrowseMode();
    // Reads on only if the next row is not there yet, so walking forward loads the data gradually.
    EnsureFetched(cur_ + 1);
    if (cur_ + 1 < VisibleCount()) {
        cur_ += 1;
        bof_ = eof_ = false;
        Scrolled();
    } else {
        // Past the last row the cursor stays where it is and only the end flag is set, with no
        // scroll event. Arriving on the last row does not set it; the call after that does, so a
        // loop that runs until the end flag is set handles the last record too.
        eof_ = true;
        bof_ = VisibleCount() == 0;
    }
}

void TDataSet::Prior() {
    CheckActive();
    CheckBrowseMode();
    if (cur_ > 0) {
        cur_ -= 1;
        bof_ = eof_ = false;
        Scrolled();
    } else {
        // The mirror of Next: the cursor stays on the first row and only the beginning flag is
        // set.
        bof_ = true;
        eof_ = VisibleCount() == 0;
    }
}

void TDataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    // The last row is known only when the source is exhausted, so this reads everything that
    // remains.
    FetchAll();
    cur_ = VisibleCount() - 1;
    // Unlike Next, going to the last record sets the end flag at once.
    eof_ = true;
    bof_ = cur_ < 0;
    Scrolled();
}

// Moves by a number of rows, stops at either end and returns the distance really covered. With ten
// rows in all and the cursor at 7, a move of 5 aims at 12, stops at 9, sets the end flag and
// returns 2. From 2, a move of -5 stops at 0, sets the beginning flag and returns -2. The scroll
// event is sent only if the row changed.
int TDataSet::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    if (distance == 0 || (VisibleCount() == 0 && atEnd_))
        return 0;
    const int from = cur_;
    int target = from + distance;
    if (distance > 0) {
        EnsureFetched(target);
        if (target >= VisibleCount()) {
            target = VisibleCount() - 1;
            eof_ = true;
        } else {
            eof_ = false;
        }
        bof_ = false;
    } else {
        if (target < 0) {
            target = 0;
            bof_ = true;
        } else {
            bof_ = false;
        }
        eof_ = false;
    }
    if (target != from) {
        cur_ = target;
        Scrolled();
    }
    return target - from;
}

int TDataSet::RecNo() const {
    // Counts visible rows from 1; 0 means that there is no current record.
    return Active() && cur_ >= 0 ? cur_ + 1 : 0;
}

void TDataSet::SetRecNo(int recNo) {
    CheckActive();
    CheckBrowseMode();
    if (recNo < 1)
        return;
    EnsureFetched(recNo - 1);
    // A number beyond the last row leaves the cursor alone, and the number of the current row
    // causes no scroll event.
    if (recNo - 1 < VisibleCount() && recNo - 1 != cur_)
        MoveTo(recNo - 1);
}

// ---------------------------------------------------------------------------------------------
// Bookmarks and locate

std::vector<int> TDataSet::KeyFieldNos() const {
    std::vector<int> out;
    // Without key names the values of all the columns together identify a record, so a change to
    // any column makes older bookmarks fail to match it.
    if (KeyFieldNames.isEmpty()) {
        for (int i = 0; i < int(fields_.size()); ++i)
            out.push_back(i);
        return out;
    }
    for (const QString& name : KeyFieldNames)
        if (TField* f = FindField(name))
            out.push_back(f->FieldNo());
    return out;
}

bool TDataSet::KeyMatches(int storeRow, const std::vector<int>& keyFields,
                          const std::vector<QVariant>& key) const {
    if (keyFields.size() != key.size())
        return false;
    for (size_t i = 0; i < keyFields.size(); ++i) {
        const QVariant v = store_->Value(storeRow, keyFields[i]);
        const bool a = IsNullVariant(v), b = IsNullVariant(key[i]);
        // Null matches null and nothing else; values are compared only when both are present.
        if (a != b || (!a && v != key[i]))
            return false;
    }
    return true;
}

TBookmark TDataSet::GetBookmark() const {
    TBookmark b;
    if (!Active() || cur_ < 0)
        return b;
    b.RecNo = cur_ + 1;
    // The key is taken from the stored row, not from the edit buffer, because the search compares
    // it with stored rows too.
    const int storeRow = VisibleToStore(cur_);
    for (int f : KeyFieldNos())
        b.Key.push_back(store_->Value(storeRow, f));
    return b;
}

int TDataSet::FindBookmarkRow(const TBookmark& b) {
    if (b.IsEmpty() || !Active())
        return -1;
    const std::vector<int> keys = KeyFieldNos();
    // The number of key columns has changed since the bookmark was taken, so it cannot be
    // compared.
    if (keys.size() != b.Key.size())
        return -1;
    // The same position first: after a reopen of unchanged data the record is where it was.
    const int at = b.RecNo - 1;
    EnsureFetched(at);
    if (at < VisibleCount() && KeyMatches(VisibleToStore(at), keys, b.Key))
        return at;
    // Otherwise the rows are searched from the top, fetching as it goes, and the first with the
    // same key is taken. The remembered position was already tested and is passed over.
    for (int r = 0;; ++r) {
        if (r >= VisibleCount()) {
            if (atEnd_)
                return -1;
            FetchChunk(kFetchChunk);
            if (r >= VisibleCount())
                return -1;
        }
        if (r != at && KeyMatches(VisibleToStore(r), keys, b.Key))
            return r;
    }
}

bool TDataSet::BookmarkValid(const TBookmark& b) const {
    // The search may have to fetch rows, hence the cast; the cursor does not move.
    return const_cast<TDataSet*>(this)->FindBookmarkRow(b) >= 0;
}

void TDataSet::GotoBookmark(const TBookmark& b) {
    if (b.IsEmpty())
        return;
    CheckActive();
    CheckBrowseMode();
    // Searched only after a pending edit has been settled, since posting or cancelling can change
    // or remove rows and make a row number found earlier wrong.
    const int row = FindBookmarkRow(b);
    if (row < 0)
        throw std::runtime_error("Record not found");
    MoveTo(row);
}

// Puts the cursor on the first visible record, counted from the top, whose fields hold the given
// values. Several names are separated by ";" and then need a list of as many values: "ANNO;NUMERO"
// takes two. If nothing matches, the cursor is not moved by the search. An unknown name or a wrong
// number of values throws before a pending edit is touched.
bool TDataSet::Locate(const QString& fieldName, const QVariant& value, int options) {
    CheckActive();
    const QStringList names = fieldName.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    std::vector<TField*> fields;
    for (const QString& n : names)
        fields.push_back(FieldByName(n));
    if (fields.empty())
        return false;
    QVariantList values;
    if (fields.size() == 1)
        values.append(value);
    else
        values = value.toList();
    if (values.size() != qsizetype(fields.size()))
        throw std::invalid_argument("Locate: one value for each field is needed");
    CheckBrowseMode();

    const bool ci = options & int(TLocateOption::loCaseInsensitive);
    const bool partial = options & int(TLocateOption::loPartialKey);
    struct Target {
        int fieldNo;
        bool text, null;
        QVariant value;
        QString str;
    };
    std::vector<Target> targets;
    for (size_t i = 0; i < fields.size(); ++i) {
        Target t{fields[i]->FieldNo(), IsTextType(fields[i]->DataType()), false, {}, {}};
        const QVariant& v = values[qsizetype(i)];
        // Text columns are compared as text, so the number 12 finds "12". For other columns the
        // value is first converted to the column's type, so the text "12" finds the integer 12.
        // The options for case and partial match apply to text columns alone.
        if (t.text) {
            t.null = IsNullVariant(v);
            t.str = VariantText(v);
        } else {
            try {
                t.value = ConvertForField(fieldDefs_[size_t(t.fieldNo)], v);
            } catch (const formats::EConvertError&) {
                return false; // a value the field cannot hold matches no record
            }
            t.null = IsNullVariant(t.value);
        }
        targets.push_back(std::move(t));
    }
    auto matches = [&](int storeRow) {
        for (const Target& t : targets) {
            const QVariant v = store_->Value(storeRow, t.fieldNo);
            const bool isNull = IsNullVariant(v);
            if (t.text) {
                if (t.null) {
                    if (!isNull)
                        return false;
                    continue;
                }
                // A null column reads as empty here, so a search for an empty, non-null text finds
                // it as well. With a partial match "Ros" finds "Rossi".
                const QString s = v.toString();
                const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
                if (partial ? !s.startsWith(t.str, cs) : s.compare(t.str, cs) != 0)
                    return false;
            } else if (t.null != isNull || (!isNull && v != t.value)) {
                return false;
            }
        }
        return true;
    };
    for (int r = 0;; ++r) {
        if (r >= VisibleCount()) {
            if (atEnd_)
                return false;
            FetchChunk(kFetchChunk);
            if (r >= VisibleCount())
                return false;
        }
        if (matches(VisibleToStore(r))) {
            MoveTo(r);
            return true;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Editing

void TDataSet::InsertPlaceholder(int visibleRow) {
    // Adds an empty row to the store so that the new record has a place in the views while its
    // values are in the edit buffer. With a filter, if visible_ holds 1 and 4, inserting at
    // visible row 1 uses store row 4: the old 4 becomes 5 and the list ends as 1, 4, 5. The new
    // row is visible without being tested by the filter.
    const int count = VisibleCount();
    const int storeRow = visibleRow < count ? VisibleToStore(visibleRow) : store_->RowCount();
    store_->InsertRow(storeRow, std::vector<QVariant>(fields_.size()));
    if (mapped_) {
        for (int& r : visible_)
            if (r >= storeRow)
                ++r;
        visible_.insert(visible_.begin() + visibleRow, storeRow);
    }
}

void TDataSet::RemoveVisibleRow(int visibleRow) {
    // The reverse of InsertPlaceholder. The store row is worked out before anything is removed,
    // and the higher entries then go down by one: 1, 4, 5 without its middle entry becomes 1, 4.
    const int storeRow = VisibleToStore(visibleRow);
    store_->RemoveRow(storeRow);
    if (mapped_) {
        visible_.erase(visible_.begin() + visibleRow);
        for (int& r : visible_)
            if (r > storeRow)
                --r;
    }
}

void TDataSet::LeaveEditState() {
    // Changes neither the stored row nor the cursor and sends no signal; callers do that, in the
    // order each of them needs.
    editBuffer_.clear();
    oldValues_.clear();
    insertRow_ = -1;
    modified_ = false;
    state_ = TDataSetState::dsBrowse;
}

// Starts a new record, before the current one or after the rows read so far. The placeholder, the
// empty buffer and the insert state must be in place before OnNewRecord runs, because that handler
// writes default values through the fields.
void TDataSet::StartInsert(bool append) {
    CheckActive();
    CheckBrowseMode();
    try {
        if (BeforeInsert)
            BeforeInsert(this);
    } catch (const EAbort&) {
        return;
    }
    // In an empty dataset cur_ is -1, and the new record then goes to position 0.
    const int pos = append ? VisibleCount() : std::max(cur_, 0);
    InsertPlaceholder(pos);
    editBuffer_.assign(fields_.size(), QVariant());
    oldValues_.assign(fields_.size(), QVariant());
    cur_ = pos;
    insertRow_ = pos;
    bof_ = eof_ = false;
    state_ = TDataSetState::dsInsert;
    if (ShouldEmit()) {
        emit rowInserted(pos);
        emit stateChanged(state_);
    }
    try {
        if (OnNewRecord)
            OnNewRecord(this);
    } catch (...) {
        // A handler that fails undoes the insert: the placeholder goes and the state returns to
        // browsing before the views are told.
        RemoveVisibleRow(pos);
        LeaveEditState();
        cur_ = std::min(cur_, VisibleCount() - 1);
        if (ShouldEmit()) {
            emit rowRemoved(pos);
            emit stateChanged(state_);
            emit recordChanged();
        }
        try {
            // Throws the same exception again to sort it: an EAbort ends quietly here, any other
            // goes on to the caller.
            throw;
        } catch (const EAbort&) {
            return;
        }
    }
    // Defaults set by OnNewRecord do not count as a change by the user. A new record left
    // untouched is therefore cancelled by CheckBrowseMode instead of being posted.
    modified_ = false;
    if (ShouldEmit())
        emit recordChanged();
    if (AfterInsert)
        AfterInsert(this);
    if (AfterScroll)
        AfterScroll(this);
}

void TDataSet::Append() {
    StartInsert(true);
}

void TDataSet::Insert() {
    StartInsert(false);
}

void TDataSet::Edit() {
    CheckActive();
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return;
    // With no record to edit, a new one is started instead.
    if (IsEmpty()) {
        Insert();
        return;
    }
    try {
        if (BeforeEdit)
            BeforeEdit(this);
    } catch (const EAbort&) {
        return;
    }
    editBuffer_ = store_->Row(VisibleToStore(cur_));
    // The values before the edit are kept apart, because InternalPost is given them along with the
    // new ones.
    oldValues_ = editBuffer_;
    modified_ = false;
    state_ = TDataSetState::dsEdit;
    if (ShouldEmit())
        emit stateChanged(state_);
    if (AfterEdit)
        AfterEdit(this);
}

void TDataSet::Post() {
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return;
    try {
        // An EAbort from this handler refuses the post: the record stays in edit or insert state
        // with its values.
        if (BeforePost)
            BeforePost(this);
    } catch (const EAbort&) {
        return;
    }
    const bool inserting = state_ == TDataSetState::dsInsert;
    // A copy, so that preparing the record does not alter the buffer the user returns to after a
    // refusal.
    std::vector<QVariant> values = editBuffer_;
    PrepareRecordForPost(values, inserting);
    // A refusal leaves the dataset in edit or insert state with the buffer as it was.
    InternalPost(values, inserting, oldValues_);
    // Stored only after the source has accepted the record. The row is not tested against the
    // filter again, so it stays visible until the filter is next rebuilt even if it no longer
    // passes.
    store_->SetRow(VisibleToStore(cur_), values);
    LeaveEditState();
    if (ShouldEmit()) {
        emit rowChanged(cur_);
        emit stateChanged(state_);
        emit recordChanged();
    }
    if (AfterPost)
        AfterPost(this);
}

void TDataSet::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return;
    try {
        if (BeforeCancel)
            BeforeCancel(this);
    } catch (const EAbort&) {
        return;
    }
    const bool inserting = state_ == TDataSetState::dsInsert;
    const int row = cur_;
    if (inserting) {
        // A cancelled insert takes its placeholder away. A cancelled edit has nothing to restore
        // in the store, which was not touched.
        RemoveVisibleRow(row);
        // A record appended as row 5 after rows 0 to 4 leaves the cursor on 4; elsewhere the
        // cursor stays and shows the record that followed. It becomes -1 if no row is left.
        cur_ = std::min(cur_, VisibleCount() - 1);
        if (cur_ < 0)
            bof_ = eof_ = true;
    }
    LeaveEditState();
    if (ShouldEmit()) {
        if (inserting)
            emit rowRemoved(row);
        else
            emit rowChanged(row);
        emit stateChanged(state_);
        emit recordChanged();
    }
    if (AfterCancel)
        AfterCancel(this);
}

void TDataSet::Delete() {
    CheckActive();
    if (state_ == TDataSetState::dsInsert) {
        // A new record has not reached the source yet, so deleting it means cancelling it.
        Cancel();
        return;
    }
    if (IsEmpty())
        throw std::runtime_error("Cannot perform this operation on an empty dataset");
    try {
        if (BeforeDelete)
            BeforeDelete(this);
    } catch (const EAbort&) {
        return;
    }
    // The record as stored is deleted; a pending edit of it is dropped.
    const int row = cur_;
    // The source goes first: if it throws, the row and a pending edit of it are still as they
    // were.
    InternalDelete(store_->Row(VisibleToStore(row)));
    const bool wasEditing = state_ == TDataSetState::dsEdit;
    if (wasEditing)
        LeaveEditState();
    RemoveVisibleRow(row);
    if (ShouldEmit()) {
        emit rowRemoved(row);
        if (wasEditing)
            emit stateChanged(state_);
    }
    // The record after the deleted one takes its number. It is fetched if necessary, so that the
    // cursor falls back to the row above only when nothing follows.
    EnsureFetched(row);
    cur_ = std::min(row, VisibleCount() - 1);
    bof_ = eof_ = cur_ < 0;
    if (AfterDelete)
        AfterDelete(this);
    Scrolled();
}

// Called before the cursor moves or the rows are rearranged. A changed record is posted, an
// unchanged one is cancelled. If the source refuses the record, the exception stops the calling
// method before it moves, and the user stays on the record with the values typed.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return;
    if (modified_)
        Post();
    else
        Cancel();
}

// ---------------------------------------------------------------------------------------------
// Controls

void TDataSet::DisableControls() {
    // Calls can be nested; the record of held-back signals is cleared only by the outermost one.
    if (disableCount_++ == 0)
        changedWhileDisabled_ = false;
}

void TDataSet::EnableControls() {
    // A call without a matching DisableControls is ignored, so the count does not go below zero.
    if (disableCount_ == 0)
        return;
    // Only the last of the nested calls reports, and only if something was held back. One
    // dataSetChanged then stands for all the signals that were not sent, however many there were.
    if (--disableCount_ == 0 && changedWhileDisabled_) {
        changedWhileDisabled_ = false;
        emit dataSetChanged();
    }
}
