#include "RowStore.h"

#include <QTime>

#include <cstring>
#include <numeric>
#include <stdexcept>

// Row layout: ceil(columns / 8) bytes of null bitmap (bit set = null), then the value of every
// non-null column in column order:
//   ftSmallint            int16
//   ftInteger, ftAutoInc  int32
//   ftLargeint            int64
//   ftFloat, ftBCD        double
//   ftDate                int32 Julian day
//   ftTime                int32 milliseconds since midnight
//   ftDateTime            int64 (Julian day * 86 400 000 + milliseconds of the day), no time zone
//   ftBoolean             uint8
//   ftString, ftMemo,     varint length + UTF-8 bytes
//   ftUnknown
//   ftBlob                varint length + bytes
// Everything in host byte order (the rows never leave the process).

namespace {

constexpr qint64 kMsecsPerDay = 86400000;

int FixedSize(TFieldType t) {
    switch (t) {
    case TFieldType::ftSmallint:
        return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
        return 4;
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
    case TFieldType::ftDateTime:
        return 8;
    case TFieldType::ftBoolean:
        return 1;
    default:
        return -1; // variable
    }
}

bool IsNullVariant(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

template <typename T> void Put(QByteArray& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

template <typename T> T Get(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

void PutVarint(QByteArray& out, quint32 n) {
    while (n >= 0x80) {
        out.append(char((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.append(char(n));
}

quint32 GetVarint(const char*& p) {
    quint32 n = 0;
    int shift = 0;
    for (;;) {
        auto b = static_cast<unsigned char>(*p++);
        n |= quint32(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
        shift += 7;
    }
    return n;
}

void PutBytes(QByteArray& out, const QByteArray& b) {
    PutVarint(out, quint32(b.size()));
    out.append(b);
}

QDate ToDate(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.metaType().id() == QMetaType::QString)
        return QDate::fromString(v.toString(), Qt::ISODate);
    return v.toDate();
}

QTime ToTime(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().time();
    if (v.metaType().id() == QMetaType::QString)
        return QTime::fromString(v.toString(), Qt::ISODate);
    return v.toTime();
}

QDateTime ToDateTime(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.metaType().id() == QMetaType::QString)
        return QDateTime::fromString(v.toString(), Qt::ISODate);
    return v.toDateTime();
}

// Appends the encoding of one non-null value; returns false when it cannot be encoded (then
// the column is stored as null).
bool Encode(QByteArray& out, TFieldType t, const QVariant& v) {
    switch (t) {
    case TFieldType::ftSmallint:
        Put<qint16>(out, qint16(v.toInt()));
        return true;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        Put<qint32>(out, qint32(v.toLongLong()));
        return true;
    case TFieldType::ftLargeint:
        Put<qint64>(out, v.toLongLong());
        return true;
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
        Put<double>(out, v.toDouble());
        return true;
    case TFieldType::ftDate: {
        QDate d = ToDate(v);
        if (!d.isValid())
            return false;
        Put<qint32>(out, qint32(d.toJulianDay()));
        return true;
    }
    case TFieldType::ftTime: {
        QTime tm = ToTime(v);
        if (!tm.isValid())
            return false;
        Put<qint32>(out, qint32(tm.msecsSinceStartOfDay()));
        return true;
    }
    case TFieldType::ftDateTime: {
        QDateTime dt = ToDateTime(v);
        if (!dt.isValid())
            return false;
        Put<qint64>(out, dt.date().toJulianDay() * kMsecsPerDay + dt.time().msecsSinceStartOfDay());
        return true;
    }
    case TFieldType::ftBoolean:
        Put<quint8>(out, v.toBool() ? 1 : 0);
        return true;
    case TFieldType::ftBlob:
        PutBytes(out, v.toByteArray());
        return true;
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftUnknown:
        PutBytes(out, v.toString().toUtf8());
        return true;
    }
    return false;
}

QVariant Decode(TFieldType t, const char*& p) {
    switch (t) {
    case TFieldType::ftSmallint: {
        auto v = Get<qint16>(p);
        p += 2;
        return QVariant(int(v));
    }
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: {
        auto v = Get<qint32>(p);
        p += 4;
        return QVariant(int(v));
    }
    case TFieldType::ftLargeint: {
        auto v = Get<qint64>(p);
        p += 8;
        return QVariant(qlonglong(v));
    }
    case TFieldType::ftFloat:
    case TFieldType::ftBCD: {
        auto v = Get<double>(p);
        p += 8;
        return QVariant(v);
    }
    case TFieldType::ftDate: {
        auto v = Get<qint32>(p);
        p += 4;
        return QVariant(QDate::fromJulianDay(v));
    }
    case TFieldType::ftTime: {
        auto v = Get<qint32>(p);
        p += 4;
        return QVariant(QTime::fromMSecsSinceStartOfDay(v));
    }
    case TFieldType::ftDateTime: {
        auto v = Get<qint64>(p);
        p += 8;
        qint64 day = v / kMsecsPerDay, ms = v % kMsecsPerDay;
        if (ms < 0) {
            ms += kMsecsPerDay;
            --day;
        }
        return QVariant(
            QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms))));
    }
    case TFieldType::ftBoolean: {
        auto v = Get<quint8>(p);
        p += 1;
        return QVariant(v != 0);
    }
    case TFieldType::ftBlob: {
        quint32 n = GetVarint(p);
        QByteArray b(p, qsizetype(n));
        p += n;
        return QVariant(b);
    }
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftUnknown: {
        quint32 n = GetVarint(p);
        QString s = QString::fromUtf8(p, qsizetype(n));
        p += n;
        return QVariant(s);
    }
    }
    return {};
}

void Skip(TFieldType t, const char*& p) {
    int fixed = FixedSize(t);
    if (fixed >= 0) {
        p += fixed;
        return;
    }
    quint32 n = GetVarint(p);
    p += n;
}

} // namespace

RowStore::RowStore(std::vector<TFieldType> columnTypes) : types_(std::move(columnTypes)) {}

void RowStore::Reset(std::vector<TFieldType> columnTypes) {
    types_ = std::move(columnTypes);
    rows_.clear();
    rows_.shrink_to_fit();
}

void RowStore::Clear() {
    rows_.clear();
    rows_.shrink_to_fit();
}

static QByteArray Pack(const std::vector<TFieldType>& types, const std::vector<QVariant>& values) {
    const int n = int(types.size());
    const int bitmapBytes = (n + 7) / 8;
    QByteArray out;
    out.reserve(bitmapBytes + 8 * n);
    out.fill('\0', bitmapBytes);
    for (int c = 0; c < n; ++c) {
        bool isNull = c >= int(values.size()) || IsNullVariant(values[c]);
        if (!isNull)
            isNull = !Encode(out, types[c], values[c]);
        if (isNull)
            out[c / 8] = char(static_cast<unsigned char>(out[c / 8]) | (1u << (c % 8)));
    }
    out.squeeze();
    return out;
}

void RowStore::AppendRow(const std::vector<QVariant>& values) {
    rows_.push_back(Pack(types_, values));
}

void RowStore::InsertRow(int at, const std::vector<QVariant>& values) {
    if (at < 0 || at > RowCount())
        throw std::out_of_range("RowStore::InsertRow: row out of range");
    rows_.insert(rows_.begin() + at, Pack(types_, values));
}

void RowStore::SetRow(int row, const std::vector<QVariant>& values) {
    if (row < 0 || row >= RowCount())
        throw std::out_of_range("RowStore::SetRow: row out of range");
    rows_[row] = Pack(types_, values);
}

void RowStore::RemoveRow(int row) {
    if (row < 0 || row >= RowCount())
        throw std::out_of_range("RowStore::RemoveRow: row out of range");
    rows_.erase(rows_.begin() + row);
}

std::vector<QVariant> RowStore::Row(int row) const {
    if (row < 0 || row >= RowCount())
        throw std::out_of_range("RowStore::Row: row out of range");
    const QByteArray& b = rows_[row];
    const int n = ColumnCount();
    std::vector<QVariant> out(n);
    const char* bitmap = b.constData();
    const char* p = bitmap + (n + 7) / 8;
    for (int c = 0; c < n; ++c) {
        if (static_cast<unsigned char>(bitmap[c / 8]) & (1u << (c % 8)))
            continue;
        out[c] = Decode(types_[c], p);
    }
    return out;
}

bool RowStore::IsNull(int row, int col) const {
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
        throw std::out_of_range("RowStore::IsNull: out of range");
    const QByteArray& b = rows_[row];
    return static_cast<unsigned char>(b.constData()[col / 8]) & (1u << (col % 8));
}

QVariant RowStore::Value(int row, int col) const {
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
        throw std::out_of_range("RowStore::Value: out of range");
    const QByteArray& b = rows_[row];
    const char* bitmap = b.constData();
    auto isNull = [&](int c) {
        return static_cast<unsigned char>(bitmap[c / 8]) & (1u << (c % 8));
    };
    if (isNull(col))
        return {};
    const char* p = bitmap + (ColumnCount() + 7) / 8;
    for (int c = 0; c < col; ++c)
        if (!isNull(c))
            Skip(types_[c], p);
    return Decode(types_[col], p);
}

void RowStore::Permute(const std::vector<int>& newOrder) {
    if (int(newOrder.size()) != RowCount())
        throw std::invalid_argument("RowStore::Permute: wrong size");
    std::vector<QByteArray> out;
    out.reserve(rows_.size());
    for (int old : newOrder) {
        if (old < 0 || old >= RowCount())
            throw std::out_of_range("RowStore::Permute: row out of range");
        out.push_back(rows_[old]);
    }
    rows_.swap(out);
}

size_t RowStore::ValueBytes() const {
    size_t total = 0;
    for (const QByteArray& b : rows_)
        total += size_t(b.size());
    return total;
}
