/*
 * Shows the result of an SQL query in a table view in two ways, and rewrites the stored layout
 * rows of one grid. On the direct path, LimitView has a cursor deliver rows into RawRows, which
 * keeps the message bytes and turns a cell into text when OneDrawText asks for it. PeerView gets
 * the same kind of table from Qt's SQL model on a named connection. LayoutWriter works in two
 * steps: Read loads the rows into memory, and Write deletes them and inserts them again from that
 * copy. Direct Firebird calls go through a ThrowStatusWrapper, so a failure leaves the method as
 * an exception.
 */
#include "GridReference.h"

#include "BareClient.h"

#include <QAbstractItemDelegate>
#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDate>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// Copies bytes instead of casting the pointer, because a value in a byte buffer need not meet the
// alignment or aliasing rules of T.
template <class T> T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Offsets count from the start of a row's message. A negative scale gives the number of decimals.
struct Column {
    unsigned type, length, offset, nullOffset;
    int scale;
};

// Pads with zeros so that a digit stands before the comma: n = -5 with scale -2 becomes "005",
// then "0,05", then "-0,05". The sign is added last so that it does not count in the padding.
QString Scaled(int64_t n, int scale) {
    if (scale >= 0)
        return QString::number(n);
    QString s = QString::number(n < 0 ? -n : n).rightJustified(1 - scale, QLatin1Char('0'));
    s.insert(s.size() + scale, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + s : s;
}

// ISC_DATE counts days from 17 November 1858, which is Julian day 2400001 for QDate, so 0 gives
// "17/11/1858".
QString DateText(ISC_DATE d) {
    return QDate::fromJulianDay(qint64(d) + 2400001).toString(QStringLiteral("dd/MM/yyyy"));
}

// ISC_TIME counts ten-thousandths of a second, and the division drops the fraction: 37235000 is
// 3723 seconds, shown as "01:02:03".
QString TimeText(ISC_TIME t) {
    const unsigned s = t / 10000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The rows as they came in the message buffer, one copy each; a cell becomes text when asked.
class RawRows : public QAbstractTableModel {
public:
    RawRows(Firebird::IStatus* status, Firebird::IMessageMetadata* meta) {
        Firebird::ThrowStatusWrapper st(status);
        length_ = meta->getMessageLength(&st);
        const unsigned n = meta->getCount(&st);
        // The lowest bit of a type only says that the column may be null. Clearing it turns 581
        // into 580, SQL_INT64, so the cases in data() match nullable columns too.
        for (unsigned i = 0; i < n; ++i)
            columns_.push_back({meta->getType(&st, i) & ~1u, meta->getLength(&st, i),
                                meta->getOffset(&st, i), meta->getNullOffset(&st, i),
                                meta->getScale(&st, i)});
    }
    // Fetches up to `rows` rows; returns the sum of the first column.
    long Fetch(Firebird::IStatus* status, Firebird::IResultSet* rs, int rows) {
        Firebird::ThrowStatusWrapper st(status);
        beginResetModel();
        // Room for the full count is made first, so each message is fetched straight into its
        // place and the buffer does not move during the loop.
        data_.resize(size_t(length_) * size_t(rows));
        int n = 0;
        long sum = 0;
        // The count is tested before the fetch, so no message is written past the end of the
        // buffer.
        while (n < rows && rs->fetchNext(&st, data_.data() + size_t(n) * length_) ==
                               Firebird::IStatus::RESULT_OK) {
            // The first column must be a four-byte integer: neither its type, its scale nor its
            // null flag is looked at here.
            sum += Load<int32_t>(data_.data() + size_t(n) * length_ + columns_[0].offset);
            ++n;
        }
        // Fewer rows than asked for may have come; the unused tail of the buffer stays out of the
        // model.
        rows_ = n;
        endResetModel();
        return sum;
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(columns_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole)
            return QVariant();
        const Column& c = columns_[size_t(index.column())];
        const unsigned char* row = data_.data() + size_t(index.row()) * length_;
        // The null flag is tested before the value, whose bytes mean nothing for a null; such a
        // cell is shown empty.
        if (Load<short>(row + c.nullOffset))
            return QString();
        const unsigned char* p = row + c.offset;
        switch (c.type) {
        // A VARCHAR starts with its length in two bytes, and the characters follow.
        case SQL_VARYING:
            return QString::fromLatin1(reinterpret_cast<const char*>(p + 2), Load<uint16_t>(p));
        // A CHAR is filled with blanks up to its declared length; trimmed() removes them, along
        // with any leading ones.
        case SQL_TEXT:
            return QString::fromLatin1(reinterpret_cast<const char*>(p), int(c.length)).trimmed();
        case SQL_SHORT:
            return Scaled(Load<int16_t>(p), c.scale);
        case SQL_LONG:
            return Scaled(Load<int32_t>(p), c.scale);
        case SQL_INT64:
            return Scaled(Load<int64_t>(p), c.scale);
        case SQL_FLOAT:
            return QString::number(Load<float>(p));
        case SQL_DOUBLE:
            return QString::number(Load<double>(p));
        case SQL_TYPE_DATE:
            return DateText(Load<ISC_DATE>(p));
        case SQL_TYPE_TIME:
            return TimeText(Load<ISC_TIME>(p));
        case SQL_TIMESTAMP: {
            const auto ts = Load<ISC_TIMESTAMP>(p);
            return DateText(ts.timestamp_date) + QLatin1Char(' ') + TimeText(ts.timestamp_time);
        }
        // Any type without a case above ends here, not only blobs.
        default:
            return QStringLiteral("(BLOB)");
        }
    }

private:
    std::vector<Column> columns_;
    unsigned length_ = 0;
    std::vector<unsigned char> data_;
    int rows_ = 0;
};

namespace {

// One drawText for each visible cell, and nothing else.
class OneDrawText : public QAbstractItemDelegate {
public:
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    }
    // A fixed answer, so that asking for a size converts no cell to text.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(64, 18);
    }
};

// show() leaves painting to the event loop; handling the pending events here brings it inside the
// caller's time.
void ShowAndPaint(QTableView& view) {
    view.show();
    QCoreApplication::processEvents();
}

} // namespace

// ---------------------------------------------------------------------------------------------

LimitView::LimitView(BareClient& client, int width, int height)
    : client_(client), cursor_(std::make_unique<BareCursor>(client)), width_(width),
      height_(height) {}

// Ending the cursor may throw, and an exception leaving a destructor would end the program.
LimitView::~LimitView() {
    try {
        Close();
    } catch (...) {
    }
}

long LimitView::Open(const std::string& sql, int rows) {
    Firebird::IMessageMetadata* meta = cursor_->Open(sql);
    rows_ = std::make_unique<RawRows>(client_.Status(), meta);
    // RawRows has copied the column layout by now, so the metadata can go; releasing it earlier
    // would leave the constructor reading a dead object.
    meta->release();
    const long sum = rows_->Fetch(client_.Status(), cursor_->Rows(), rows);
    view_ = std::make_unique<QTableView>();
    view_->setItemDelegate(new OneDrawText);
    view_->resize(width_, height_);
    view_->setModel(rows_.get());
    ShowAndPaint(*view_);
    return sum;
}

// Needs an earlier Open, since the model and the view are reused.
long LimitView::Reorder(const std::string& sql, int rows) {
    cursor_->End();
    // The new metadata is dropped unread and RawRows keeps the layout from Open. The new statement
    // must therefore return the same columns with the same types and lengths, as when only the
    // ORDER BY differs.
    cursor_->Open(sql)->release();
    const long sum = rows_->Fetch(client_.Status(), cursor_->Rows(), rows);
    QCoreApplication::processEvents();
    return sum;
}

void LimitView::Close() {
    // The view points to the model without owning it, so it goes first.
    view_.reset();
    rows_.reset();
    cursor_->End();
}

// ---------------------------------------------------------------------------------------------

LayoutWriter::LayoutWriter(BareClient& client, int project, int situation, int user)
    : client_(client), project_(project), situation_(situation), user_(user) {}

namespace {

// Read and Write share this condition, so the rows deleted are those of the same key that was
// read. The leading space lets it follow the table name directly.
std::string Key(int project, int situation, int user) {
    return " WHERE CODICEPROGETTO=" + std::to_string(project) +
           " AND CODICESITUAZIONE=" + std::to_string(situation) +
           " AND CODICEUTENTE=" + std::to_string(user);
}

// The message of the insert: its buffer and the offsets of its parameters.
struct InsertMessage {
    Firebird::IMessageMetadata* meta = nullptr;
    // Reused for row after row, so each parameter and its null flag must be set again before every
    // execute.
    std::vector<unsigned char> buffer;
    // Writes a two-byte length and then the characters, cut to the parameter's size in bytes: 40
    // bytes for a parameter of 30 are stored as length 30 and the first 30 bytes. What a longer
    // earlier text left behind lies beyond the length and is ignored.
    void Text(Firebird::ThrowStatusWrapper& st, unsigned i, const std::string& s) {
        unsigned char* p = buffer.data() + meta->getOffset(&st, i);
        const uint16_t n = uint16_t(std::min<size_t>(s.size(), meta->getLength(&st, i)));
        std::memcpy(p, &n, sizeof n);
        std::memcpy(p + 2, s.data(), n);
        Null(st, i, false);
    }
    // T must have exactly the width of the parameter, as its bytes are copied unconverted.
    template <class T> void Number(Firebird::ThrowStatusWrapper& st, unsigned i, T v) {
        std::memcpy(buffer.data() + meta->getOffset(&st, i), &v, sizeof v);
        Null(st, i, false);
    }
    void Null(Firebird::ThrowStatusWrapper& st, unsigned i, bool null) {
        const short n = null ? -1 : 0;
        std::memcpy(buffer.data() + meta->getNullOffset(&st, i), &n, sizeof n);
    }
};

} // namespace

void LayoutWriter::Read() {
    Firebird::ThrowStatusWrapper st(client_.Status());
    Firebird::ITransaction* tra = client_.Start();
    const std::string sql = "SELECT NOMECAMPO, LARGHEZZA, POSIZIONE, NOMECOLONNA, ORDINAMENTO, "
                            "VISIBILE, COLORECOLONNA, ORIGINE FROM STOASP1" +
                            Key(project_, situation_, user_);
    // Length 0 means that the text ends at its null character; 3 is the SQL dialect.
    Firebird::IStatement* stmt = client_.Attachment()->prepare(
        &st, tra, 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    Firebird::IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    auto text = [&](unsigned i) {
        const unsigned char* p = buf.data() + meta->getOffset(&st, i);
        return Load<short>(buf.data() + meta->getNullOffset(&st, i))
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(p + 2), Load<uint16_t>(p));
    };
    // A null reads as 0. Only BIGINT is read as eight bytes; any other type is taken as four.
    auto number = [&](unsigned i) -> int64_t {
        if (Load<short>(buf.data() + meta->getNullOffset(&st, i)))
            return 0;
        const unsigned char* p = buf.data() + meta->getOffset(&st, i);
        return (meta->getType(&st, i) & ~1u) == SQL_INT64 ? Load<int64_t>(p) : Load<int32_t>(p);
    };
    rows_.clear();
    while (rs->fetchNext(&st, buf.data()) == Firebird::IStatus::RESULT_OK) {
        Row r;
        r.nomeCampo = text(0);
        r.larghezza = int(number(1));
        r.posizione = int(number(2));
        r.nomeColonna = text(3);
        // Kept apart because number() gives 0 for a null, which could not be told from a stored 0;
        // Write uses the flag to put the null back.
        r.ordinamentoNull = Load<short>(buf.data() + meta->getNullOffset(&st, 4)) != 0;
        r.ordinamento = int(number(4));
        r.visibile = int(number(5));
        r.colore = int(number(6));
        r.origine = text(7);
        rows_.push_back(r);
    }
    // On success close, free and commit also release their interfaces, so no release() follows
    // them; the metadata has only release().
    rs->close(&st);
    meta->release();
    stmt->free(&st);
    tra->commit(&st);
}

// Call Read first: with no rows in memory the delete is still committed and nothing is inserted.
// The delete and the inserts share one transaction, so an exception on the way skips the commit.
void LayoutWriter::Write() {
    Firebird::ThrowStatusWrapper st(client_.Status());
    Firebird::IAttachment* att = client_.Attachment();
    Firebird::ITransaction* tra = client_.Start();
    const std::string del = "DELETE FROM STOASP1" + Key(project_, situation_, user_);
    att->execute(&st, tra, 0, del.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
    // The three key values are part of the text; the eight question marks are parameters 0 to 7,
    // in the order of the columns from NOMECAMPO on.
    const std::string ins = "INSERT INTO STOASP1 (CODICEPROGETTO, CODICESITUAZIONE, CODICEUTENTE, "
                            "NOMECAMPO, LARGHEZZA, POSIZIONE, NOMECOLONNA, ORDINAMENTO, VISIBILE, "
                            "COLORECOLONNA, ORIGINE) VALUES (" +
                            std::to_string(project_) + "," + std::to_string(situation_) + "," +
                            std::to_string(user_) + ",?,?,?,?,?,?,?,?)";
    Firebird::IStatement* stmt = att->prepare(&st, tra, 0, ins.c_str(), 3, 0);
    InsertMessage m;
    m.meta = stmt->getInputMetadata(&st);
    m.buffer.assign(m.meta->getMessageLength(&st), 0);
    for (const Row& r : rows_) {
        m.Text(st, 0, r.nomeCampo);
        m.Number<int32_t>(st, 1, r.larghezza);
        m.Number<int32_t>(st, 2, r.posizione);
        m.Text(st, 3, r.nomeColonna);
        m.Number<int32_t>(st, 4, r.ordinamento);
        // Must follow Number, which marks the parameter as not null.
        m.Null(st, 4, r.ordinamentoNull);
        m.Number<int32_t>(st, 5, r.visibile);
        m.Number<int64_t>(st, 6, r.colore);
        m.Text(st, 7, r.origine);
        stmt->execute(&st, tra, m.meta, m.buffer.data(), nullptr, nullptr);
    }
    m.meta->release();
    stmt->free(&st);
    tra->commit(&st);
}

// ---------------------------------------------------------------------------------------------

PeerView::PeerView(const QString& path, int width, int height)
    : connection_(QStringLiteral("peer:") + path), width_(width), height_(height) {
    // The connection is named after the path, so two PeerViews on one path must not live at the
    // same time: the second would replace the first's connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connection_);
    db.setDatabaseName(path);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252"));
    if (!db.open())
        throw std::runtime_error("QIBASE: " + db.lastError().text().toStdString());
}

PeerView::~PeerView() {
    Close();
    {
        // The handle lives in its own block because removeDatabase expects no QSqlDatabase object
        // on the connection to remain. Close has already dropped the model and its query for the
        // same reason.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

void PeerView::Open(const QString& sql) {
    model_ = std::make_unique<QSqlQueryModel>();
    model_->setQuery(sql, QSqlDatabase::database(connection_, false));
    // setQuery returns no result, so a failed statement shows only in lastError().
    if (model_->lastError().isValid())
        throw std::runtime_error("QIBASE: " + model_->lastError().text().toStdString());
    view_ = std::make_unique<QTableView>();
    view_->resize(width_, height_);
    view_->setModel(model_.get());
    ShowAndPaint(*view_);
}

long PeerView::Sum(int rows) {
    // Qt loads rows in batches and may overshoot, so the sum is bounded by both counts: with 255
    // rows loaded and 100 asked for, rows 0 to 99 are added.
    while (model_->rowCount() < rows && model_->canFetchMore())
        model_->fetchMore();
    long sum = 0;
    for (int r = 0; r < rows && r < model_->rowCount(); ++r)
        sum += model_->data(model_->index(r, 0)).toInt();
    return sum;
}

// Leaves the connection open, so Open can run another query.
void PeerView::Close() {
    view_.reset();
    model_.reset();
}

} // namespace bench
