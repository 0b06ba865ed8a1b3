/*
 * Turns rows of QVariants into packed blocks and back, and manages the memory those blocks sit in.
 * AppendRow, InsertRow and SetRow go through Pack, which drives a Writer from BeginRow to Finish;
 * a caller with raw values can drive the same Writer and close with EndRow. rows_ holds the order
 * as pointers into the chunks, so inserting, removing and sorting move pointers, not values. Reads
 * walk a row from its bitmap with Skip and Decode, which must agree with FixedSize and the Writer
 * on the bytes of each type. Finish, Keep and Forget keep the live and dead byte counts that
 * decide when the chunks are compacted.
 */
#include "RowStore.h"

#include "Formats.h"

#include <QTime>

#include <algorithm>
#include <stdexcept>
#include <utility>

// Row layout: ceil(columns / 8) bytes of null bitmap (bit set = null), then the value of every
// non-null column in column order:
//   ftSmallint            int16
//   ftInteger, ftAutoInc  int32
//   ftLargeint            int64
//   ftFloat               double
//   ftBCD                 int64 units + int8 scale (the exact value units * 10^-scale)
//   ftDate                int32 Julian day
//   ftTime                int32 milliseconds since midnight
//   ftDateTime            int64 (Julian day * 86 400 000 + milliseconds of the day), no time zone
//   ftBoolean             uint8
//   ftString, ftMemo,     varint (length * 2 + encoding) + the bytes; encoding 0 is UTF-8,
//   ftUnknown             1 is Windows-1252 (text kept as a connection delivered it)
//   ftBlob                varint length + bytes
// Everything in host byte order (the rows never leave the process).
//
// The packed rows are laid end to end in chunks that grow from 4 KiB to 1 MiB (or are as large
// as a larger row needs); a row is written in place at the end of the last chunk, and moved to a
// new chunk when it outgrows the room left. A row replaced or removed stays in its chunk until
// the dead bytes outweigh the live ones, when the rows are copied into fresh chunks.

namespace {

constexpr size_t kFirstChunk = 4096;
// Limits only the doubling in NewChunk; a single row larger than this still gets a chunk of its
// own size.
constexpr size_t kLargestChunk = 1 << 20;
constexpr size_t kCompactFrom = 1 << 20; // dead bytes worth compacting for

// The sizes here must match what the Writer puts and what Decode consumes for the same type. One
// wrong size would make Skip land in the middle of a value and spoil every later column of the
// row. The -1 sends Skip to the length stored in front of the value.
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
    case TFieldType::ftDateTime:
        return 8;
    case TFieldType::ftBCD:
        return RowStore::kDecimalSize;
    case TFieldType::ftBoolean:
        return 1;
    default:
        return -1; // variable
    }
}

bool IsNullVariant(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

// Column 10 is found in byte 1, bit 2, counting from the lowest bit. Writer::PutNull sets the bit
// by the same formula.
bool BitSet(const char* bitmap, int c) {
    return static_cast<unsigned char>(bitmap[c / 8]) & (1u << (c % 8));
}

// Values follow each other without padding, so p may have any alignment; memcpy reads it where a
// cast pointer could not.
template <typename T> T Get(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Reads seven bits per byte, lowest group first, until a byte without the high bit, and leaves p
// on the first byte after the number. Bytes AC 02 give 0x2C + (2 << 7) = 300, the header of a
// 150-byte UTF-8 text.
uint64_t GetVarint(const char*& p) {
    uint64_t n = 0;
    int shift = 0;
    for (;;) {
        auto b = static_cast<unsigned char>(*p++);
        n |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
        shift += 7;
    }
    return n;
}

// Windows-1252 differs from Latin-1 only in 0x80-0x9F: the table is needed only for those.
QString FromWin1252(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed, and then 0x85 would compare as a negative number and miss the
        // range below.
        const auto b = static_cast<unsigned char>(p[i]);
        if (b >= 0x80 && b <= 0x9F)
            return formats::FromWin1252(QByteArray::fromRawData(p, qsizetype(n)));
    }
    return QString::fromLatin1(p, qsizetype(n));
}

// Accepts a date-time, an ISO text or whatever QVariant itself converts. A text that does not
// parse gives an invalid date, which Pack stores as null.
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

// A bare date becomes midnight of that day. As with dates and times, an unreadable text comes back
// invalid and ends up null.
QDateTime ToDateTime(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDate)
        return formats::WallClock(v.toDate(), QTime(0, 0));
    if (v.metaType().id() == QMetaType::QString)
        return QDateTime::fromString(v.toString(), Qt::ISODate);
    return v.toDateTime();
}

// Builds the value at p and moves p just past it, so Row can decode column after column. The
// caller must have checked the null bitmap first: a null column has no bytes here, and decoding it
// would consume the next column's value.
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
    case TFieldType::ftFloat: {
        auto v = Get<double>(p);
        p += 8;
        return QVariant(v);
    }
    case TFieldType::ftBCD: {
        const auto units = Get<qint64>(p);
        const int scale = static_cast<signed char>(p[8]);
        p += RowStore::kDecimalSize;
        return formats::DecimalVariant(formats::Decimal{units, scale});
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
        qint64 day = v / RowStore::kMsecsPerDay, ms = v % RowStore::kMsecsPerDay;
        // Division truncates toward zero, so a moment before day 0 leaves a negative remainder.
        // For v = -1 the result is day 0 and -1 ms, corrected to day -1 and 86,399,999 ms.
        if (ms < 0) {
            ms += RowStore::kMsecsPerDay;
            --day;
        }
        return QVariant(formats::WallClock(QDate::fromJulianDay(day),
                                           QTime::fromMSecsSinceStartOfDay(int(ms))));
    }
    case TFieldType::ftBoolean: {
        auto v = Get<quint8>(p);
        p += 1;
        return QVariant(v != 0);
    }
    case TFieldType::ftBlob: {
        const auto n = size_t(GetVarint(p));
        QByteArray b(p, qsizetype(n));
        p += n;
        return QVariant(b);
    }
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftUnknown: {
        // The lowest bit is the encoding and the rest is the length in bytes: 301 means 150 bytes
        // of Windows-1252.
        const uint64_t header = GetVarint(p);
        const auto n = size_t(header >> 1);
        QString s = (header & 1) ? FromWin1252(p, n) : QString::fromUtf8(p, qsizetype(n));
        p += n;
        return QVariant(s);
    }
    }
    return {};
}

// Moves p past one non-null value without building it, which is what makes reaching a later column
// cheap.
void Skip(TFieldType t, const char*& p) {
    const int fixed = FixedSize(t);
    if (fixed >= 0) {
        p += fixed;
        return;
    }
    // A text header has the encoding bit below its length, while a blob header is the bare length,
    // hence the shift for texts only.
    const uint64_t header = GetVarint(p);
    p += IsTextType(t) ? header >> 1 : header;
}

} // namespace

int RowStore::FixedSizeOf(TFieldType t) {
    return FixedSize(t);
}

RowStore::RowStore(std::vector<TFieldType> columnTypes) : types_(std::move(columnTypes)) {}

// Copies only the rows still referenced, so the copy starts without the dead bytes of the source
// and shares no chunk with it.
RowStore::RowStore(const RowStore& other) : types_(other.types_) {
    rows_.reserve(other.rows_.size());
    for (const char* r : other.rows_)
        rows_.push_back(Keep(r, other.RowSize(r)));
}

// The copy is completed before anything of this store is replaced, so a failed allocation leaves
// the old rows in place.
RowStore& RowStore::operator=(const RowStore& other) {
    if (this != &other) {
        RowStore copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The chunks change owner but do not move in memory, so the pointers in rows_ stay valid. free_
// and its counters must be zeroed in the source, or its next row would be written into a chunk
// that now belongs to this store. The column types move too, so the source needs Reset before it
// takes rows again.
RowStore::RowStore(RowStore&& other) noexcept
    : types_(std::move(other.types_)), rows_(std::move(other.rows_)),
      chunks_(std::move(other.chunks_)), free_(std::exchange(other.free_, nullptr)),
      freeLeft_(std::exchange(other.freeLeft_, 0)), nextChunk_(std::exchange(other.nextChunk_, 0)),
      liveBytes_(std::exchange(other.liveBytes_, 0)),
      deadBytes_(std::exchange(other.deadBytes_, 0)) {
    other.rows_.clear();
    other.chunks_.clear();
}

RowStore& RowStore::operator=(RowStore&& other) noexcept {
    if (this != &other) {
        types_ = std::move(other.types_);
        rows_ = std::move(other.rows_);
        chunks_ = std::move(other.chunks_);
        free_ = std::exchange(other.free_, nullptr);
        freeLeft_ = std::exchange(other.freeLeft_, 0);
        nextChunk_ = std::exchange(other.nextChunk_, 0);
        liveBytes_ = std::exchange(other.liveBytes_, 0);
        deadBytes_ = std::exchange(other.deadBytes_, 0);
        other.rows_.clear();
        other.chunks_.clear();
    }
    return *this;
}

RowStore::~RowStore() = default;

// Every pointer in rows_ dangles after this, so Clear empties rows_ first. Zeroing nextChunk_
// makes the next chunk start small again.
void RowStore::FreeChunks() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    free_ = nullptr;
    freeLeft_ = 0;
    nextChunk_ = 0;
    liveBytes_ = 0;
    deadBytes_ = 0;
}

// The types may be replaced before the rows go because Clear never reads a row; the old blocks
// could not be walked with the new types.
void RowStore::Reset(std::vector<TFieldType> columnTypes) {
    types_ = std::move(columnTypes);
    Clear();
}

void RowStore::Clear() {
    rows_.clear();
    rows_.shrink_to_fit();
    FreeChunks();
}

// The room left in the previous chunk is given up and counted neither as live nor as dead. A
// request above the current step gets its own size without changing the step: with nextChunk_ at
// 8192, a row of 3,000,000 bytes gets exactly that, and the following chunk is 16,384.
char* RowStore::NewChunk(size_t bytes) {
    nextChunk_ = nextChunk_ ? std::min(nextChunk_ * 2, kLargestChunk) : kFirstChunk;
    const size_t size = std::max(nextChunk_, bytes);
    chunks_.emplace_back(new char[size]);
    free_ = chunks_.back().get();
    freeLeft_ = size;
    return free_;
}

// Reserves nothing yet: free_ moves on only in Finish, so a row that is begun and abandoned is
// simply overwritten by the next one. The extra byte asked for beyond the bitmap gives even a row
// without columns a real address.
RowStore::Writer RowStore::BeginRow() {
    const size_t bitmap = (types_.size() + 7) / 8;
    if (freeLeft_ < bitmap + 1)
        NewChunk(bitmap + 1);
    Writer w(this);
    w.row_ = free_;
    // Chunks come uninitialised and PutNull only sets bits, so stale bits here would turn stored
    // values into nulls.
    std::memset(w.row_, 0, bitmap);
    w.p_ = w.row_ + bitmap;
    w.end_ = free_ + freeLeft_;
    return w;
}

// Called by the Writer when the next value does not fit. With 3000 bytes written and 2000 more
// needed it asks for 7500 bytes, copies the 3000 and points the writer at the copy. Nothing was
// counted for the old position, so no dead bytes arise.
void RowStore::MoveRow(Writer& w, size_t more) {
    const size_t written = size_t(w.p_ - w.row_);
    const size_t need = written + more;
    // Room to spare after a large row, so that its last values do not move it once more.
    NewChunk(need + need / 2);
    std::memcpy(free_, w.row_, written);
    w.row_ = free_;
    w.p_ = free_ + written;
    w.end_ = free_ + freeLeft_;
}

// The assertion catches a store that was used between BeginRow and here, which would have moved
// free_ away from the row. The row is now counted as live but is not in rows_; the caller has to
// put it there.
const char* RowStore::Finish(Writer& w) {
    Q_ASSERT(w.store_ == this && w.row_ == free_ && w.col_ <= types_.size());
    // Nulls need only their bit in the bitmap, which is already reserved, so this cannot move the
    // row.
    while (w.col_ < types_.size())
        w.PutNull();
    const size_t size = size_t(w.p_ - w.row_);
    free_ += size;
    freeLeft_ -= size;
    liveBytes_ += size;
    return w.row_;
}

void RowStore::EndRow(Writer& w) {
    rows_.push_back(Finish(w));
}

// Used for copying a store and for compacting. The source row must stay allocated until the copy
// is made.
const char* RowStore::Keep(const char* row, size_t size) {
    if (size > freeLeft_)
        NewChunk(size);
    char* p = free_;
    free_ += size;
    freeLeft_ -= size;
    if (size)
        std::memcpy(p, row, size);
    liveBytes_ += size;
    return p;
}

// No size is stored with a row, so it is found by walking the values. A smallint, the text abc and
// a null take 1 byte of bitmap, 2 for the number and 1 + 3 for the text: 7 bytes.
size_t RowStore::RowSize(const char* row) const {
    const int n = ColumnCount();
    const char* p = row + (n + 7) / 8;
    for (int c = 0; c < n; ++c)
        if (!BitSet(row, c))
            Skip(types_[size_t(c)], p);
    return size_t(p - row);
}

// The row must already be out of rows_, otherwise compacting would copy it as a live one.
// Compacting gives every row a new address, so no row pointer taken earlier may be used after this
// call.
void RowStore::Forget(const char* row) {
    const size_t size = RowSize(row);
    liveBytes_ -= size;
    deadBytes_ += size;
    // Both conditions must hold to compact: 2 MiB dead beside 3 MiB live is left alone, 3 MiB dead
    // beside 2 MiB live is not. This keeps the copying in proportion to the space regained.
    if (deadBytes_ < kCompactFrom || deadBytes_ < liveBytes_)
        return;
    // Copy the live rows into fresh chunks, the old ones going afterwards.
    std::vector<std::unique_ptr<char[]>> old;
    // The old chunks stay alive in this local until the function returns, because Keep still reads
    // the rows from them.
    old.swap(chunks_);
    free_ = nullptr;
    freeLeft_ = 0;
    nextChunk_ = 0;
    liveBytes_ = 0;
    deadBytes_ = 0;
    for (const char*& r : rows_)
        r = Keep(r, RowSize(r));
}

// Missing values at the end become nulls and surplus ones are ignored. Values that cannot be read
// as the column's decimal, date or time are stored as null too, not reported.
const char* RowStore::Pack(const std::vector<QVariant>& values) {
    Writer w = BeginRow();
    const size_t n = types_.size();
    for (size_t c = 0; c < n; ++c) {
        if (c >= values.size() || IsNullVariant(values[c])) {
            w.PutNull();
            continue;
        }
        const QVariant& v = values[c];
        switch (types_[c]) {
        case TFieldType::ftSmallint:
            w.PutInt16(int16_t(v.toInt()));
            break;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
            w.PutInt32(int32_t(v.toLongLong()));
            break;
        case TFieldType::ftLargeint:
            w.PutInt64(v.toLongLong());
            break;
        case TFieldType::ftFloat:
            w.PutDouble(v.toDouble());
            break;
        case TFieldType::ftBCD: {
            // Numbers keep their exact value; a text is read with a decimal point, as
            // QVariant reads numbers.
            auto d = formats::DecimalOf(v);
            if (!d && v.metaType().id() == QMetaType::QString)
                d = formats::DecimalFromText(v.toString(), QLatin1Char('.'));
            if (d)
                w.PutDecimal(d->units, d->scale);
            else
                w.PutNull();
            break;
        }
        case TFieldType::ftDate: {
            const QDate d = ToDate(v);
            if (d.isValid())
                w.PutDate(int32_t(d.toJulianDay()));
            else
                w.PutNull();
            break;
        }
        case TFieldType::ftTime: {
            const QTime t = ToTime(v);
            if (t.isValid())
                w.PutTime(int32_t(t.msecsSinceStartOfDay()));
            else
                w.PutNull();
            break;
        }
        case TFieldType::ftDateTime: {
            const QDateTime dt = ToDateTime(v);
            if (dt.isValid())
                w.PutDateTime(dt.date().toJulianDay(), dt.time().msecsSinceStartOfDay());
            else
                w.PutNull();
            break;
        }
        case TFieldType::ftBoolean:
            w.PutBool(v.toBool());
            break;
        case TFieldType::ftBlob: {
            const QByteArray b = v.toByteArray();
            w.PutBytes(b.constData(), size_t(b.size()));
            break;
        }
        case TFieldType::ftString:
        case TFieldType::ftMemo:
        case TFieldType::ftUnknown: {
            const QByteArray b = v.toString().toUtf8();
            w.PutText(b.constData(), size_t(b.size()), TextEncoding::Utf8);
            break;
        }
        }
    }
    return Finish(w);
}

void RowStore::AppendRow(const std::vector<QVariant>& values) {
    const char* row = Pack(values);
    rows_.push_back(row);
}

// The position is checked before packing, so a bad one leaves the store untouched.
void RowStore::InsertRow(int at, const std::vector<QVariant>& values) {
    if (at < 0 || at > RowCount())
        throw std::out_of_range("RowStore::InsertRow: row out of range");
    const char* row = Pack(values);
    rows_.insert(rows_.begin() + at, row);
}

// The new row is written beside the old one, never over it, since its size may differ.
void RowStore::SetRow(int row, const std::vector<QVariant>& values) {
    if (row < 0 || row >= RowCount())
        throw std::out_of_range("RowStore::SetRow: row out of range");
    const char* packed = Pack(values);
    const char* old = rows_[size_t(row)];
    // The pointer is replaced before Forget, which may compact and free the old row's chunk.
    rows_[size_t(row)] = packed;
    Forget(old);
}

void RowStore::RemoveRow(int row) {
    if (row < 0 || row >= RowCount())
        throw std::out_of_range("RowStore::RemoveRow: row out of range");
    const char* old = rows_[size_t(row)];
    rows_.erase(rows_.begin() + row);
    Forget(old);
}

// Decodes the row in a single pass, so it beats calling Value for each column. Null columns keep
// the invalid QVariant they start with.
std::vector<QVariant> RowStore::Row(int row) const {
    if (row < 0 || row >= RowCount())
        throw std::out_of_range("RowStore::Row: row out of range");
    const int n = ColumnCount();
    std::vector<QVariant> out(static_cast<size_t>(n));
    const char* bitmap = rows_[size_t(row)];
    const char* p = bitmap + (n + 7) / 8;
    for (int c = 0; c < n; ++c) {
        if (BitSet(bitmap, c))
            continue;
        out[size_t(c)] = Decode(types_[size_t(c)], p);
    }
    return out;
}

bool RowStore::IsNull(int row, int col) const {
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
        throw std::out_of_range("RowStore::IsNull: out of range");
    return BitSet(rows_[size_t(row)], col);
}

// Has to step over every non-null column before col, so the cost grows with the column's position.
QVariant RowStore::Value(int row, int col) const {
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
        throw std::out_of_range("RowStore::Value: out of range");
    const char* bitmap = rows_[size_t(row)];
    if (BitSet(bitmap, col))
        return {};
    const char* p = bitmap + (ColumnCount() + 7) / 8;
    for (int c = 0; c < col; ++c)
        if (!BitSet(bitmap, c))
            Skip(types_[size_t(c)], p);
    return Decode(types_[size_t(col)], p);
}

// With rows A, B, C and the order 2, 0, 1 the result is C, A, B. Each old row must appear exactly
// once, as the byte counts are not recomputed.
void RowStore::Permute(const std::vector<int>& newOrder) {
    if (int(newOrder.size()) != RowCount())
        throw std::invalid_argument("RowStore::Permute: wrong size");
    // Built aside and swapped in at the end, so an index out of range throws with the old order
    // intact.
    std::vector<const char*> out;
    out.reserve(rows_.size());
    for (int old : newOrder) {
        if (old < 0 || old >= RowCount())
            throw std::out_of_range("RowStore::Permute: row out of range");
        out.push_back(rows_[size_t(old)]);
    }
    rows_.swap(out);
}
