#pragma once
// Compact storage for fetched rows: each row is one packed byte block (a null bitmap and the
// values of its columns), so a large result costs what its values cost and no more. The blocks
// live in large shared chunks, so a row costs no heap allocation of its own.
// Plain C++ over Qt value types; no QApplication needed.

#include "DataSet.h"

#include <QByteArray>
#include <QVariant>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class RowStore {
public:
    // How the bytes of a text value are to be read back.
    enum class TextEncoding : uint8_t { Utf8 = 0, Win1252 = 1 };

    explicit RowStore(std::vector<TFieldType> columnTypes = {});
    RowStore(const RowStore& other);
    RowStore& operator=(const RowStore& other);
    RowStore(RowStore&& other) noexcept;
    RowStore& operator=(RowStore&& other) noexcept;
    ~RowStore();

    void Reset(std::vector<TFieldType> columnTypes); // drops every row
    int ColumnCount() const { return int(types_.size()); }
    TFieldType ColumnType(int col) const { return types_[col]; }

    int RowCount() const { return int(rows_.size()); }
    void Clear();
    void Reserve(int rows) { rows_.reserve(size_t(rows)); }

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
    size_t ValueBytes() const { return liveBytes_; }

    // --- appending a row value by value, for sources that have raw values at hand (a fetch
    // buffer): a writer from BeginRow, one call of it per column in column order (columns left
    // out at the end are null), then EndRow. Nothing else may be done with the store in between.
    // The call must suit the column's type:
    //   PutInt16 ftSmallint; PutInt32 ftInteger, ftAutoInc; PutInt64 ftLargeint;
    //   PutDouble ftFloat; PutDecimal ftBCD (the scaled integer and its scale, 0..18);
    //   PutDate ftDate (Julian day); PutTime ftTime (milliseconds
    //   since midnight, below 86 400 000); PutDateTime ftDateTime; PutBool ftBoolean;
    //   PutText ftString, ftMemo, ftUnknown; PutBytes ftBlob; PutNull any column.
    // Text is kept in the encoding it comes in and decoded when it is read. The row is written
    // in place, where the store keeps it.
    class Writer {
    public:
        void PutNull() {
            Q_ASSERT(col_ < store_->types_.size());
            row_[col_ / 8] = char(static_cast<unsigned char>(row_[col_ / 8]) | (1u << (col_ % 8)));
            ++col_;
        }
        void PutInt16(int16_t v) { PutFixed(v); }
        void PutInt32(int32_t v) { PutFixed(v); }
        void PutInt64(int64_t v) { PutFixed(v); }
        void PutDouble(double v) { PutFixed(v); }
        void PutDecimal(int64_t units, int scale) {
            Q_ASSERT(col_ < store_->types_.size() &&
                     FixedSizeOf(store_->types_[col_]) == kDecimalSize);
            Room(kDecimalSize);
            std::memcpy(p_, &units, sizeof units);
            p_[sizeof units] = char(scale);
            p_ += kDecimalSize;
            ++col_;
        }
        void PutDate(int32_t julianDay) { PutFixed(julianDay); }
        void PutTime(int32_t msecs) { PutFixed(msecs); }
        void PutDateTime(int64_t julianDay, int32_t msecs) {
            PutFixed(int64_t(julianDay * kMsecsPerDay + msecs));
        }
        void PutBool(bool v) { PutFixed(uint8_t(v ? 1 : 0)); }
        void PutText(const char* data, size_t size, TextEncoding encoding) {
            PutSized(data, size, (uint64_t(size) << 1) | uint64_t(encoding));
        }
        void PutBytes(const char* data, size_t size) { PutSized(data, size, size); }

    private:
        friend class RowStore;
        explicit Writer(RowStore* store) : store_(store) {}
        template <typename T> void PutFixed(T v) {
            Q_ASSERT(col_ < store_->types_.size() &&
                     FixedSizeOf(store_->types_[col_]) == int(sizeof(T)));
            Room(sizeof(T));
            std::memcpy(p_, &v, sizeof(T));
            p_ += sizeof(T);
            ++col_;
        }
        void PutSized(const char* data, size_t size, uint64_t header) {
            Q_ASSERT(col_ < store_->types_.size() && FixedSizeOf(store_->types_[col_]) < 0);
            Room(10 + size);
            while (header >= 0x80) {
                *p_++ = char((header & 0x7F) | 0x80);
                header >>= 7;
            }
            *p_++ = char(header);
            if (size)
                std::memcpy(p_, data, size);
            p_ += size;
            ++col_;
        }
        void Room(size_t bytes) {
            if (size_t(end_ - p_) < bytes)
                store_->MoveRow(*this, bytes);
        }

        RowStore* store_;
        char* row_ = nullptr; // the row's start: its null bitmap
        char* p_ = nullptr;   // where the next value goes
        char* end_ = nullptr; // the end of the room the row may take
        size_t col_ = 0;
    };
    Writer BeginRow();
    void EndRow(Writer& w); // appends the row

    static constexpr int64_t kMsecsPerDay = 86400000;
    static constexpr int kDecimalSize = 9; // an exact value: 8 bytes of units, 1 of scale

private:
    static int FixedSizeOf(TFieldType t); // bytes of a value of the type; -1 when variable

    // The row of w moved to a chunk with room for `more` bytes after what it has.
    void MoveRow(Writer& w, size_t more);
    char* NewChunk(size_t bytes);  // becomes the chunk that rows are written to
    const char* Finish(Writer& w); // the row written, kept
    const char* Pack(const std::vector<QVariant>& values);
    const char* Keep(const char* row, size_t size); // copies a packed row into the chunks
    size_t RowSize(const char* row) const;
    void Forget(const char* row); // a row that is no longer referenced
    void FreeChunks();

    std::vector<TFieldType> types_;
    std::vector<const char*> rows_; // each points at its packed row in a chunk

    // Chunks that hold the packed rows; rows are written to the last one from free_ on.
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* free_ = nullptr;
    size_t freeLeft_ = 0;
    size_t nextChunk_ = 0;
    size_t liveBytes_ = 0; // bytes of the rows in rows_
    size_t deadBytes_ = 0; // bytes of rows replaced or removed, given back by compacting
};
