#pragma once
// The data source that links views to a dataset, a lazy Qt table model over it, and the link
// that data-aware controls use to follow the current record.

#include "DataSet.h"

#include <QAbstractTableModel>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <vector>

// Links views and controls to one dataset; views follow the dataset through it, so a view can be
// handed a new dataset by changing the source only.
class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    explicit TDataSource(TDataSet* dataSet, QObject* parent = nullptr);

    TDataSet* DataSet() const { return dataSet_.data(); }
    void SetDataSet(TDataSet* dataSet);
    TDataSetState State() const;

signals:
    void dataSetReplaced(TDataSet* dataSet); // a different dataset (or none) is linked

private:
    QPointer<TDataSet> dataSet_;
};

// Follows the dataset of a data source: `changed` fires whenever what a control shows of the
// current record may have changed (moves, edits, opening and closing, a new dataset).
class TDataLink : public QObject {
    Q_OBJECT
public:
    explicit TDataLink(QObject* parent = nullptr);
    ~TDataLink() override;

    TDataSource* DataSource() const { return source_.data(); }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
    bool Active() const { return DataSet() && DataSet()->Active(); }

signals:
    void changed();

private:
    void Attach(TDataSet* ds);
    void Detach();

    QPointer<TDataSource> source_;
    QMetaObject::Connection sourceConn_, sourceGone_;
    std::vector<QMetaObject::Connection> dsConns_;
};

// A read-only table model over the dataset of a data source: one column per visible field in
// field order, headed by the field's display name; one row per fetched record. Rows are fetched
// one chunk at a time as a view scrolls (canFetchMore / fetchMore); a reset fetches the first
// chunk when the dataset has none yet. The model follows every change the dataset reports.
class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(TDataSource* source, QObject* parent = nullptr);
    ~TDataSetModel() override;

    TDataSource* DataSource() const { return source_.data(); }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Column <-> field mapping for the grid; null / -1 when out of range or hidden.
    TField* FieldForColumn(int column) const;
    int ColumnForField(const TField* field) const;
    int ColumnForFieldName(const QString& name) const;

    // The current record as a model row (-1 when none); setting it moves the dataset.
    int CurrentRow() const;
    void SetCurrentRow(int row);

    // Rows asked of the dataset by one fetchMore. A failing fetch is shown through the message
    // function (once: the dataset asks for no more rows until it is reopened), never thrown.
    int ChunkSize = TDataSet::kFetchChunk;

signals:
    void currentRowChanged(int row);

private:
    void Reset();
    void Connect(TDataSet* ds);
    void RebuildColumns();
    void OnRowsAppended(int first, int last);
    void OnRowInserted(int row);
    void OnRowRemoved(int row);
    void OnRowChanged(int row);
    void OnRecordChanged();

    QPointer<TDataSource> source_;
    std::vector<QMetaObject::Connection> conns_;
    std::vector<TField*> columns_;
    int rows_ = 0;
    bool resetting_ = false;
    int shiftFrom_ = -1, shift_ = 0; // rows from shiftFrom_ on read at row + shift_ meanwhile
    int lastCurrent_ = -1;
};
