#pragma once
// Compact storage for fetched rows: each row is one packed byte block (a null bitmap and the
// values of its columns), so a large result costs what its values cost and no more.
// Plain C++ over Qt value types; no QApplication needed.

#include "DataSet.h"

#include <QByteArray>
#include <QVariant>

#include <vector>

class RowStore {
public:
    explicit RowStore(std::vector<TFieldType> columnTypes = {});

    void Reset(std::vector<TFieldType> columnTypes); // drops every row
    int ColumnCount() const { return int(types_.size()); }
    TFieldType ColumnType(int col) const { return types_[col]; }

    int RowCount() const { return int(rows_.size()); }
    void Clear();
    void Reserve(int rows) { rows_.reserve(rows); }

    // Values in column order; a null QVariant is stored as null.
    void AppendRow(const std::vector<QVariant>& values);
    void InsertRow(int at, const std::vector<QVariant>& values);
    void SetRow(int row, const std::vector<QVariant>& values);
    void RemoveRow(int row);
    std::vector<QVariant> Row(int row) const;
    QVariant Value(int row, int col) const;
    bool IsNull(int row, int col) const;

    // Reorder rows: newOrder[i] is the old index of the row that goes to i.
    void Permute(const std::vector<int>& newOrder);

    // Bytes held by the rows' values (for measures).
    size_t ValueBytes() const;

private:
    std::vector<TFieldType> types_;
    std::vector<QByteArray> rows_;
};
