/*
 * Carries a dataset's change signals to controls and views through a source object whose dataset
 * can be swapped. TDataSource announces the swap; TDataLink and TDataSetModel answer by moving
 * their connections to the new dataset, the link then emitting a bare changed(), the model
 * rebuilding its columns. The model keeps its own row count, rows_, and updates it between Qt's
 * begin and end calls, while cell values are read from the dataset on demand. An insertion or
 * removal that does not fit rows_ leads to a full Reset, and insertions reported by the fetch
 * inside a Reset are ignored through resetting_.
 */
#include "DataSource.h"

#include "MessageBox.h"

#include <exception>

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSource::TDataSource(TDataSet* dataSet, QObject* parent) : QObject(parent), dataSet_(dataSet) {}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    // A deleted dataset already reads as null through the QPointer, so passing null after the
    // deletion emits nothing; listeners learn of it from the dataset's own destroyed signal.
    if (dataSet_.data() == dataSet)
        return;
    // Stored before the signal goes out, because receivers may call DataSet() and must get the new
    // one.
    dataSet_ = dataSet;
    emit dataSetReplaced(dataSet);
}

TDataSetState TDataSource::State() const {
    return dataSet_ ? dataSet_->State() : TDataSetState::dsInactive;
}

// ---------------------------------------------------------------------------------------------
// TDataLink

TDataLink::TDataLink(QObject* parent) : QObject(parent) {}

TDataLink::~TDataLink() {
    Detach();
    // Disconnecting a handle that was never connected does nothing, so a link without a source
    // needs no test here.
    disconnect(sourceConn_);
    disconnect(sourceGone_);
}

void TDataLink::Detach() {
    for (auto& c : dsConns_)
        disconnect(c);
    dsConns_.clear();
}

void TDataLink::Attach(TDataSet* ds) {
    Detach();
    if (!ds)
        return;
    auto notify = [this] { emit changed(); };
    dsConns_.push_back(connect(ds, &TDataSet::recordChanged, this, notify));
    dsConns_.push_back(connect(ds, &TDataSet::dataSetChanged, this, notify));
    dsConns_.push_back(connect(ds, &TDataSet::activeChanged, this, notify));
    dsConns_.push_back(connect(ds, &TDataSet::fieldsChanged, this, notify));
    // The QPointer in the source is cleared before destroyed is emitted, so a control that answers
    // changed() finds DataSet() null and not a dying object.
    dsConns_.push_back(connect(ds, &QObject::destroyed, this, notify));
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source_.data() == source)
        return;
    // The old source's handles go first; otherwise a later swap of its dataset would still
    // reattach this link.
    disconnect(sourceConn_);
    disconnect(sourceGone_);
    source_ = source;
    if (source) {
        sourceConn_ = connect(source, &TDataSource::dataSetReplaced, this, [this](TDataSet* ds) {
            Attach(ds);
            emit changed();
        });
        sourceGone_ = connect(source, &QObject::destroyed, this, [this] {
            Detach();
            emit changed();
        });
    }
    // Runs after source_ is set, since DataSet() reads through it; a null dataset only detaches.
    Attach(DataSet());
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// TDataSetModel

TDataSetModel::TDataSetModel(TDataSource* source, QObject* parent) : QAbstractTableModel(parent) {
    SetDataSource(source);
}

TDataSetModel::~TDataSetModel() {
    // Cut by hand because QObject drops connections only after this class's members are gone, and
    // a signal in between would reach them.
    for (auto& c : conns_)
        disconnect(c);
}

void TDataSetModel::SetDataSource(TDataSource* source) {
    // Drops both connections made to the old source, for replacement and destruction; those to its
    // dataset are held in conns_ and go in Connect.
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source) {
        connect(source, &TDataSource::dataSetReplaced, this, [this](TDataSet* ds) {
            Connect(ds);
            Reset();
        });
        connect(source, &QObject::destroyed, this, [this] {
            Connect(nullptr);
            Reset();
        });
    }
    Connect(DataSet());
    Reset();
}

void TDataSetModel::Connect(TDataSet* ds) {
    for (auto& c : conns_)
        disconnect(c);
    conns_.clear();
    if (!ds)
        return;
    conns_.push_back(connect(ds, &TDataSet::dataSetChanged, this, [this] { Reset(); }));
    conns_.push_back(connect(ds, &TDataSet::fieldsChanged, this, [this] { Reset(); }));
    conns_.push_back(connect(ds, &TDataSet::rowsAppended, this, &TDataSetModel::OnRowsAppended));
    conns_.push_back(connect(ds, &TDataSet::rowInserted, this, &TDataSetModel::OnRowInserted));
    conns_.push_back(connect(ds, &TDataSet::rowRemoved, this, &TDataSetModel::OnRowRemoved));
    conns_.push_back(connect(ds, &TDataSet::rowChanged, this, &TDataSetModel::OnRowChanged));
    conns_.push_back(connect(ds, &TDataSet::recordChanged, this, &TDataSetModel::OnRecordChanged));
    // columns_ holds plain pointers to fields the dataset owns, so they are dropped within a reset
    // before a view can ask for a header or a cell through them.
    conns_.push_back(connect(ds, &QObject::destroyed, this, [this] {
        for (auto& c : conns_)
            disconnect(c);
        conns_.clear();
        beginResetModel();
        columns_.clear();
        rows_ = 0;
        endResetModel();
    }));
}

// Positions in columns_ are the model's column numbers: with the second of three fields hidden,
// the third becomes column 1.
void TDataSetModel::RebuildColumns() {
    columns_.clear();
    TDataSet* ds = DataSet();
    if (!ds)
        return;
    for (TField* f : ds->Fields())
        if (f->Visible)
            columns_.push_back(f);
}

void TDataSetModel::Reset() {
    // Stops the rowsAppended raised by the fetch below from opening an insertion inside the reset;
    // the new rows are counted through RecordCount instead.
    resetting_ = true;
    beginResetModel();
    RebuildColumns();
    TDataSet* ds = DataSet();
    rows_ = 0;
    QString errore;
    if (ds && ds->Active()) {
        // The first chunk is read inside the reset, so a view's first screen costs one chunk.
        try {
            if (ds->RecordCount() == 0 && ds->CanFetchMore())
                ds->FetchMore(ChunkSize);
        } catch (const TDataSet::EAbort&) {
        } catch (const std::exception& e) {
            errore = QString::fromUtf8(e.what());
        }
        // Also reached after a failed or aborted fetch, so rows that did arrive are shown.
        rows_ = ds->RecordCount();
    }
    endResetModel();
    resetting_ = false;
    // Noted without a signal, so the next recordChanged is compared with the position as it stands
    // after the reset.
    lastCurrent_ = CurrentRow();
    // Shown only once the reset is closed and the flag cleared, so nothing that runs during the
    // message finds the model half reset.
    if (!errore.isEmpty())
        ShowMessage(MsgType::Error, errore, MsgButtons::Ok);
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    TDataSet* ds = DataSet();
    // The limit is rows_ and not the dataset's count, since the two differ while a change is being
    // reported.
    if (!ds || !index.isValid() || index.row() >= rows_ || index.column() >= int(columns_.size()))
        return {};
    TField* f = columns_[size_t(index.column())];
    // While a view hears about an insertion or a removal the dataset has already made, it must
    // still see the rows as they were.
    int row = index.row();
    // With a record inserted at row 2, model row 2 is read from dataset row 3 and row 1 stays put;
    // with row 2 removed, model row 3 is read from dataset row 2.
    if (shiftFrom_ >= 0 && row >= shiftFrom_)
        row += shift_;
    switch (role) {
    case Qt::DisplayRole:
        return ds->RowText(row, f->FieldNo());
    case Qt::EditRole:
        return ds->RowValue(row, f->FieldNo());
    case Qt::TextAlignmentRole:
        return QVariant(int((IsNumericType(f->DataType()) ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= int(columns_.size()))
        return {};
    return columns_[size_t(section)]->DisplayName();
}

bool TDataSetModel::canFetchMore(const QModelIndex& parent) const {
    TDataSet* ds = DataSet();
    return !parent.isValid() && ds && ds->CanFetchMore();
}

void TDataSetModel::fetchMore(const QModelIndex& parent) {
    TDataSet* ds = DataSet();
    if (parent.isValid() || !ds)
        return;
    // The dataset reports the new rows through rowsAppended, which inserts them here.
    // A view asks from its event handling, where no error may pass: a failure is told to the
    // user here, once, since the dataset then has no more rows to give until it is reopened;
    // the rows read so far stay.
    try {
        ds->FetchMore(ChunkSize);
    } catch (const TDataSet::EAbort&) {
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, QString::fromUtf8(e.what()), MsgButtons::Ok);
    }
}

void TDataSetModel::OnRowsAppended(int first, int last) {
    if (resetting_)
        return;
    // New rows must follow directly on the known ones: with rows_ at 1000, a report of 1000 to
    // 1999 is inserted and rows_ becomes 2000, while one starting at 1200 forces a reset.
    if (first != rows_ || last < first) {
        Reset();
        return;
    }
    beginInsertRows(QModelIndex(), first, last);
    rows_ = last + 1;
    endInsertRows();
}

void TDataSetModel::OnRowInserted(int row) {
    if (resetting_)
        return;
    if (row < 0 || row > rows_) {
        Reset();
        return;
    }
    // beginInsertRows tells views before the row count changes, and they may read old rows then;
    // the shift is in force for that call alone.
    shiftFrom_ = row;
    shift_ = 1;
    beginInsertRows(QModelIndex(), row, row);
    shiftFrom_ = -1;
    ++rows_;
    endInsertRows();
}

void TDataSetModel::OnRowRemoved(int row) {
    if (resetting_)
        return;
    if (row < 0 || row >= rows_) {
        Reset();
        return;
    }
    // Rows below the removed one have already moved up in the dataset, so the shift starts at the
    // row after it.
    shiftFrom_ = row + 1;
    shift_ = -1;
    beginRemoveRows(QModelIndex(), row, row);
    shiftFrom_ = -1;
    --rows_;
    endRemoveRows();
}

void TDataSetModel::OnRowChanged(int row) {
    // Without columns there is no valid index for the right-hand corner of the changed range.
    if (row < 0 || row >= rows_ || columns_.empty())
        return;
    emit dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
}

void TDataSetModel::OnRecordChanged() {
    const int row = CurrentRow();
    // recordChanged also fires when only values changed, so the row is compared to report real
    // moves alone.
    if (row != lastCurrent_) {
        lastCurrent_ = row;
        emit currentRowChanged(row);
    }
}

TField* TDataSetModel::FieldForColumn(int column) const {
    return column >= 0 && column < int(columns_.size()) ? columns_[size_t(column)] : nullptr;
}

int TDataSetModel::ColumnForField(const TField* field) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == field)
            return int(i);
    return -1;
}

int TDataSetModel::ColumnForFieldName(const QString& name) const {
    TDataSet* ds = DataSet();
    return ds ? ColumnForField(ds->FindField(name)) : -1;
}

int TDataSetModel::CurrentRow() const {
    TDataSet* ds = DataSet();
    // RecNo is 1-based and 0 when empty, so an open dataset without records gives -1 too.
    return ds && ds->Active() ? ds->RecNo() - 1 : -1;
}

void TDataSetModel::SetCurrentRow(int row) {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || row < 0)
        return;
    ds->SetRecNo(row + 1);
}
