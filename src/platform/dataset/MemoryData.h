#pragma once
// The in-memory dataset: the common dataset interface over rows that live only in memory.
// Field definitions are edited before the table is opened; closing drops the rows.

#include "DataSet.h"

#include <QString>

#include <vector>

// Field definitions of an in-memory table, edited while the table is closed.
class TMemFieldDefs {
public:
    // For ftBCD the size is the field's scale: the digits kept after the point (0..18).
    void Add(const QString& name, TFieldType type, int size = 0, bool required = false);
    void Add(const TFieldDef& def);
    void Clear() { defs_.clear(); }
    int Count() const { return int(defs_.size()); }
    size_t size() const { return defs_.size(); }
    const TFieldDef& operator[](int i) const { return defs_.at(size_t(i)); }
    const TFieldDef* Find(const QString& name) const; // case-insensitive; null when missing
    std::vector<TFieldDef>::const_iterator begin() const { return defs_.begin(); }
    std::vector<TFieldDef>::const_iterator end() const { return defs_.end(); }
    const std::vector<TFieldDef>& Items() const { return defs_; }

private:
    std::vector<TFieldDef> defs_;
};

class TRxMemoryData : public TDataSet {
    Q_OBJECT
public:
    explicit TRxMemoryData(QObject* parent = nullptr);
    ~TRxMemoryData() override;
    QString ClassName() const override { return QStringLiteral("TRxMemoryData"); }

    // The definitions the table is opened with; edits take effect at the next Open.
    TMemFieldDefs& FieldDefs();
    const std::vector<TFieldDef>& OpenFieldDefs() const { return TDataSet::FieldDefs(); }

    void CreateTable() { Open(); } // opens the table empty with the current definitions
    void EmptyTable();             // drops every row; auto-increment numbering starts again at 1

    // Sorts the rows on the fields named in `fieldNames` (separated by ";"), comparing texts
    // case-insensitively when asked; descending applies to every field. The current record
    // stays current. Nulls sort first (last when descending).
    void SortOnFields(const QString& fieldNames, bool caseInsensitive = true,
                      bool descending = false);

    // Replaces the definitions with those of `source` (auto-increment fields become integers
    // when `keepAutoInc` is false) and copies every row of it, fetching it all; the source's
    // cursor does not move. The table is left open on its first record.
    void LoadFromDataSet(TDataSet& source, bool keepAutoInc = false);

    // Appends one record with the values in field-number order and posts it.
    void AppendRecord(const std::vector<QVariant>& values);

protected:
    void InternalOpen(std::vector<TFieldDef>& defs) override;
    void InternalClose() override;
    bool FetchRows(RowStore& store, int maxRows) override;
    void InternalPost(const std::vector<QVariant>& values, bool inserting,
                      const std::vector<QVariant>& oldValues) override;
    void InternalDelete(const std::vector<QVariant>& values) override;
    void PrepareRecordForPost(std::vector<QVariant>& values, bool inserting) override;

private:
    TMemFieldDefs defs_;
    int nextAutoInc_ = 1;
};
