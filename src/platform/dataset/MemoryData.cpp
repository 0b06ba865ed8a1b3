/*
 * Keeps a dataset entirely in memory: the row store is the only home of its records, so the
 * fetching and write-back hooks have nothing to do. Definitions are collected in defs_ and copied
 * into the dataset when it opens, so they must be complete before Open. Records arrive one by one
 * through Append and Post, which number the auto-increment fields, or in bulk from another dataset
 * straight into the store. Code that changes the store directly ends with ResetRows, which brings
 * the cursor and the views back in step.
 */
#include "MemoryData.h"

#include "Formats.h"
#include "RowStore.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

// For ftBCD the size argument is the scale: a size of 2 gives Scale 2 and leaves Size at 0.
void TMemFieldDefs::Add(const QString& name, TFieldType type, int size, bool required) {
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    if (type == TFieldType::ftBCD)
        d.Scale = size;
    else
        d.Size = size;
    d.Required = required;
    Add(d);
}

void TMemFieldDefs::Add(const TFieldDef& def) {
    if (def.Name.trimmed().isEmpty())
        throw std::invalid_argument("Field name missing");
    // Find ignores case, so "ID" is refused once "Id" exists; field lookup by name ignores case as
    // well.
    if (Find(def.Name))
        throw std::invalid_argument(
            QStringLiteral("Duplicate field name '%1'").arg(def.Name).toStdString());
    defs_.push_back(def);
}

const TFieldDef* TMemFieldDefs::Find(const QString& name) const {
    for (const TFieldDef& d : defs_)
        if (d.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

TRxMemoryData::TRxMemoryData(QObject* parent) : TDataSet(parent) {}

TRxMemoryData::~TRxMemoryData() {
    // The handlers are dropped first so that Close does not call back into user code with an
    // object that is being destroyed.
    BeforeClose = nullptr;
    AfterClose = nullptr;
    Close();
}

// Hides the base class's method of the same name: this list is the editable one, and changes to it
// reach the dataset at the next Open.
TMemFieldDefs& TRxMemoryData::FieldDefs() {
    return defs_;
}

void TRxMemoryData::InternalOpen(std::vector<TFieldDef>& defs) {
    if (defs_.Count() == 0)
        throw std::runtime_error("No fields defined");
    defs = defs_.Items();
    nextAutoInc_ = 1;
}

void TRxMemoryData::InternalClose() {
    nextAutoInc_ = 1;
}

bool TRxMemoryData::FetchRows(RowStore&, int) {
    // False reports the source as exhausted at once.
    return false;
}

void TRxMemoryData::InternalPost(const std::vector<QVariant>&, bool, const std::vector<QVariant>&) {
}

void TRxMemoryData::InternalDelete(const std::vector<QVariant>&) {}

void TRxMemoryData::PrepareRecordForPost(std::vector<QVariant>& values, bool inserting) {
    if (!inserting)
        return;
    // The base list is named explicitly because it describes the open dataset, whose columns line
    // up with values by position.
    const auto& defs = TDataSet::FieldDefs();
    // A number already supplied is kept; only a null field takes the next one from the counter.
    for (size_t i = 0; i < defs.size() && i < values.size(); ++i)
        if (defs[i].DataType == TFieldType::ftAutoInc &&
            (!values[i].isValid() || values[i].isNull()))
            values[i] = QVariant(nextAutoInc_++);
}

void TRxMemoryData::EmptyTable() {
    if (!Active())
        return;
    // A pending edit is posted first, so its handlers run and no edit buffer outlives the rows.
    CheckBrowseMode();
    Store().Clear();
    nextAutoInc_ = 1;
    ResetRows();
}

namespace {

int CompareValues(TFieldType type, const QVariant& a, const QVariant& b, bool caseInsensitive) {
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    // Null sorts before every value and equals another null; a descending sort turns this round
    // and puts nulls last.
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftBoolean: {
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TFieldType::ftFloat: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TFieldType::ftBCD: {
        // Exactly: two values that differ beyond the digits of a double still sort apart.
        const auto x = formats::DecimalOf(a), y = formats::DecimalOf(b);
        // If either side cannot be read as a decimal, both are compared as doubles instead.
        if (x && y)
            return formats::Compare(*x, *y);
        const double dx = a.toDouble(), dy = b.toDouble();
        return dx < dy ? -1 : (dx > dy ? 1 : 0);
    }
    case TFieldType::ftDate: {
        const QDate x = a.toDate(), y = b.toDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TFieldType::ftTime: {
        const QTime x = a.toTime(), y = b.toTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TFieldType::ftDateTime: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TFieldType::ftBlob: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftUnknown:
        break;
    }
    const int c = a.toString().compare(b.toString(),
                                       caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

void TRxMemoryData::SortOnFields(const QString& fieldNames, bool caseInsensitive, bool descending) {
    if (!Active())
        return;
    CheckBrowseMode();
    std::vector<TField*> fields;
    // Names are separated by semicolons, the first weighing most. An unknown name throws here,
    // before any row has moved.
    for (const QString& name : fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            fields.push_back(FieldByName(name.trimmed()));
    if (fields.empty())
        return;
    RowStore& store = Store();
    const int n = store.RowCount();
    // Sort keys read once per row, so the comparison does not unpack rows again and again.
    std::vector<std::vector<QVariant>> keys(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
        for (TField* f : fields)
            keys[size_t(r)].push_back(store.Value(r, f->FieldNo()));
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // The result's sign is turned for a descending sort instead of reversing the finished order,
    // so records with equal keys keep their sequence both ways.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        for (size_t i = 0; i < fields.size(); ++i) {
            int c = CompareValues(fields[i]->DataType(), keys[size_t(x)][i], keys[size_t(y)][i],
                                  caseInsensitive);
            if (c != 0)
                return descending ? c > 0 : c < 0;
        }
        // Equal keys must give false in both directions, as std::stable_sort requires a strict
        // ordering.
        return false;
    });
    // Read before the store is permuted, as the number means the old position. For keys 3, 1, 2
    // the order is 1, 2, 0, so a cursor on old row 0 moves to row 2. With no current record, -1
    // matches nothing and stays.
    const int current = CurrentStoreRow();
    int newCurrent = -1;
    for (int i = 0; i < n; ++i)
        if (order[size_t(i)] == current)
            newCurrent = i;
    store.Permute(order);
    ResetRows(newCurrent);
}

void TRxMemoryData::LoadFromDataSet(TDataSet& source, bool keepAutoInc) {
    // Tested before Close, so a closed source leaves this dataset's own rows and definitions
    // untouched.
    if (!source.Active())
        throw std::runtime_error("Cannot perform this operation on a closed dataset");
    Close();
    defs_.Clear();
    for (TFieldDef d : source.FieldDefs()) {
        // Without keepAutoInc the column becomes a plain integer: the copied numbers stay, but new
        // records are not numbered.
        if (d.DataType == TFieldType::ftAutoInc && !keepAutoInc)
            d.DataType = TFieldType::ftInteger;
        defs_.Add(d);
    }
    Open();
    // RecordCount covers only rows fetched so far, so everything is fetched before the count is
    // taken. Rows hidden by the source's filter are not copied.
    source.FetchAll();
    RowStore& store = Store();
    const int rows = source.RecordCount(), cols = source.FieldCount();
    store.Reserve(rows);
    std::vector<QVariant> values(static_cast<size_t>(cols));
    int maxAutoInc = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            values[size_t(c)] = source.RowValue(r, c);
            if (defs_[c].DataType == TFieldType::ftAutoInc)
                maxAutoInc = std::max(maxAutoInc, values[size_t(c)].toInt());
        }
        // Written past Append and Post, so no record events run and no numbers are handed out for
        // copied rows.
        store.AppendRow(values);
    }
    // Set after the loop because Open put the counter back to 1. Copied numbers 3, 7 and 5 make
    // the next one 8; with no auto-increment column it stays 1.
    nextAutoInc_ = maxAutoInc + 1;
    ResetRows();
}

void TRxMemoryData::AppendRecord(const std::vector<QVariant>& values) {
    Append();
    // Surplus values are ignored, and fields beyond a short list keep what Append left in them.
    const int n = std::min(int(values.size()), FieldCount());
    for (int i = 0; i < n; ++i) {
        TField* f = nullptr;
        // Values are matched by field number, whereas Fields() is in display order, so the field
        // is searched for and not indexed.
        for (TField* g : Fields())
            if (g->FieldNo() == i)
                f = g;
        // A null for an auto-increment field is skipped, leaving Post to number it through
        // PrepareRecordForPost.
        if (f && !(f->DataType() == TFieldType::ftAutoInc && values[size_t(i)].isNull()))
            f->SetValue(values[size_t(i)]);
    }
    Post();
}
