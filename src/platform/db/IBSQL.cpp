// The statement object: prepare, bind named parameters, execute, read a cursor forward.

#include "DataSet.h"
#include "FbApi.h"
#include "Formats.h"
#include "RowStore.h"
#include "SqlText.h"

#include <QDateTime>

#include <cstring>
#include <optional>

using namespace Firebird;
using fbapi::Ref;
using fbapi::Status;

// ---------------------------------------------------------------------------------------------
// TIBParams

namespace {
// The exact pass covers the whole list before the case-insensitive one starts, so with the names
// "Id", "ID" a lookup of "ID" gives 1, not 0. Prepare also uses it to find duplicate column names.
int IndexOfName(const QStringList& names, const QString& name) {
    // Callers nearly always spell the name as the statement does: try that first.
    for (int i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return i;
    }
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
} // namespace

// Case is ignored here as in Set and Get, so a true result means that Set will not throw for this
// name.
bool TIBParams::Has(const QString& name) const {
    return IndexOfName(names_, name) >= 0;
}

void TIBParams::Set(const QString& name, const QVariant& value) {
    // Parameters are mostly set in the order of the statement: the one after the last is tried
    // before the scan.
    const int i =
        next_ < names_.size() && names_[next_] == name ? next_ : IndexOfName(names_, name);
    // An unknown name is an error when writing, while Get answers it with an invalid QVariant.
    if (i < 0)
        throw EIBError(QStringLiteral("Parameter \"%1\" not found").arg(name));
    values_[size_t(i)] = value;
    // After the last name this equals the size of the list; the bounds check above then sends the
    // following call to the scan.
    next_ = i + 1;
}

// The caller cannot tell an unknown name from a parameter without a value: both give an invalid
// QVariant. Has makes the difference.
QVariant TIBParams::Get(const QString& name) const {
    const int i = IndexOfName(names_, name);
    return i < 0 ? QVariant() : values_[size_t(i)];
}

// Names and slots stay, so the statement needs no new parse. EncodeParam sends a cleared parameter
// as NULL.
void TIBParams::ClearValues() {
    for (QVariant& v : values_)
        v = QVariant();
}

// With A=1, B=2 and the new names B, C, the result is B=2 and C without a value. The match ignores
// case, so "id" takes over the value of "ID".
void TIBParams::Define(const QStringList& namesInOrder) {
    // Values of names that the new text still has are kept.
    std::vector<QVariant> values(size_t(namesInOrder.size()));
    for (int i = 0; i < namesInOrder.size(); ++i) {
        const int old = IndexOfName(names_, namesInOrder[i]);
        if (old >= 0)
            values[size_t(i)] = values_[size_t(old)];
    }
    // The loop above looks names up in the old list, so both lists are replaced after it, and
    // together: an index from IndexOfName must be valid in values_ too.
    names_ = namesInOrder;
    values_ = std::move(values);
    next_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Message layouts and value conversions

namespace {

// One field of a message as the server describes it, filled by ColumnsOf. The offsets are byte
// positions in the message buffer, one for the value and one for its NULL indicator.
struct Column {
    unsigned type = 0;
    // Zero or negative for exact numerics: -2 means two digits after the point.
    int scale = 0;
    unsigned length = 0;
    int subType = 0;
    unsigned charSet = 0;
    unsigned offset = 0, nullOffset = 0;
};

// The bytes are copied because a value in the message buffer is no object of type T; reading it
// through a cast pointer would break the aliasing rules.
template <class T> T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// T decides how many bytes are written, so callers name it: Store<short> with the int -1 must
// write two bytes, not four.
template <class T> void Store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// A negative scale makes a BCD field whatever the storage width. StoreMatches compares these types
// with those of the store, so a change here also decides whether rows can be appended directly.
TFieldType FieldTypeOf(const Column& c) {
    switch (c.type) {
    case SQL_SHORT:
        return c.scale < 0 ? TFieldType::ftBCD : TFieldType::ftSmallint;
    case SQL_LONG:
        return c.scale < 0 ? TFieldType::ftBCD : TFieldType::ftInteger;
    case SQL_INT64:
        return c.scale < 0 ? TFieldType::ftBCD : TFieldType::ftLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return TFieldType::ftFloat;
    case SQL_TEXT:
    case SQL_VARYING:
        return TFieldType::ftString;
    case SQL_TYPE_DATE:
        return TFieldType::ftDate;
    case SQL_TYPE_TIME:
        return TFieldType::ftTime;
    case SQL_TIMESTAMP:
        return TFieldType::ftDateTime;
    case SQL_BLOB:
        // Subtype 1 is text. DecodeRow and AppendRow make the same split: text is decoded, other
        // blobs stay raw bytes.
        return c.subType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
    case SQL_BOOLEAN:
        return TFieldType::ftBoolean;
    default:
        return TFieldType::ftUnknown;
    }
}

// One input value ready for the message: the type sent and its bytes.
struct Encoded {
    // When set, ExecQuery writes the indicator alone and leaves the value bytes of the message as
    // they are.
    bool null = false;
    // The type sent, which may differ from the declared one. It also selects which of the value
    // members below ExecQuery copies into the message.
    unsigned type = 0;
    int scale = 0;
    unsigned length = 0;
    int subType = 0;
    unsigned charSet = 0;
    QByteArray text; // SQL_VARYING contents, or blob contents
    int64_t i64 = 0;
    double dbl = 0;
    ISC_DATE date = 0;
    ISC_TIME time = 0;
    bool boolean = false;
};

// Text sent as VARCHAR. For a text parameter the declared length is used while the value fits,
// so the message layout stays the same from one execution to the next; a longer value goes with
// its own length and the server reports the truncation.
void AsText(Encoded& e, const QByteArray& bytes, unsigned declared = 0) {
    e.type = SQL_VARYING;
    e.scale = 0;
    e.text = bytes;
    const auto size = unsigned(std::max<qsizetype>(1, bytes.size()));
    // With 20 declared, 5 bytes go as length 20 and 25 bytes as length 25. A declared length of 0
    // means the text's own size, at least 1. 32765 is the most bytes a VARCHAR can hold.
    e.length = declared >= size && declared <= 32765 ? declared : size;
}

// Scaled integer of a value for an exact numeric with `digits` digits after the point, rounded
// half away from zero; false when it is no number or does not fit.
bool ScaledInteger(const QVariant& v, int digits, int64_t& out) {
    std::optional<formats::Decimal> d;
    if (v.typeId() == QMetaType::Bool)
        d = formats::DecimalFromInteger(v.toBool() ? 1 : 0, digits);
    else if (v.typeId() == QMetaType::QString) {
        // A number with a point, or as typed with the decimal comma.
        const QString s = v.toString().trimmed();
        // The point is tried first, so "1.234" is read as a number with three decimals before
        // ToSqlNumber gets to rewrite it.
        d = formats::DecimalFromText(s, QLatin1Char('.'), digits);
        if (!d)
            d = formats::DecimalFromText(formats::ToSqlNumber(s), QLatin1Char('.'), digits);
    } else {
        // Exact values as they are, integers scaled, doubles as their shortest text (so 0.285
        // rounds as 0.285).
        d = formats::DecimalOf(v, digits);
    }
    if (!d)
        return false;
    // The result is written on success alone. The units carry the scale: 12.5 with two digits is
    // 1250.
    out = d->units;
    return true;
}

// The value converted for a parameter that the server described as `c`. What cannot be
// converted here goes as text, so the server's own conversion (and its error) applies.
Encoded EncodeParam(const QVariant& v, const Column& c, fbapi::TextCodec codec) {
    // The description of the parameter is the starting point; the cases below replace type, scale
    // or length where the form sent differs from it.
    Encoded e;
    e.type = c.type;
    e.scale = c.scale;
    e.length = c.length;
    e.subType = c.subType;
    e.charSet = c.charSet;
    const bool isString = v.typeId() == QMetaType::QString;
    // A NULL goes with the type a value of the parameter would be sent as, so that rows with and
    // without a value share one message layout.
    const auto null = [&] {
        // These types and lengths must stay in step with the value cases below. If a NULL for a
        // SQL_SHORT went as SQL_SHORT while values go as SQL_INT64, each change between the two
        // would make ExecQuery build new metadata.
        e.null = true;
        switch (c.type) {
        case SQL_TEXT:
        case SQL_VARYING:
            e.type = SQL_VARYING;
            // The same bounds as in AsText, 1 to 32765. A NULL for a CHAR(10) of a single-byte
            // character set goes as VARCHAR of length 10, just like a value that fits.
            e.length = std::max(1u, std::min(c.length, 32765u));
            break;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            e.type = SQL_INT64;
            e.length = 8;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            e.type = SQL_DOUBLE;
            e.scale = 0;
            e.length = 8;
            break;
        // Dates, times, booleans and blobs are sent with their declared type, so nothing has to
        // change for a NULL.
        default:
            break;
        }
        return e;
    };
    if (v.isNull() || !v.isValid())
        return null();
    // For text and blob parameters blank text is a value of its own and passes through.
    if (isString && c.type != SQL_TEXT && c.type != SQL_VARYING && c.type != SQL_BLOB &&
        v.toString().trimmed().isEmpty())
        return null(); // an empty entry in a number or date field writes NULL
    // No declared length is given here, so the message layout follows the length of each text and
    // may change from one execution to the next.
    auto fallback = [&] { AsText(e, fbapi::EncodeText(VariantText(v), codec)); };

    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING:
        // A byte array goes out unchanged; other values are turned into text and encoded for the
        // connection.
        if (v.typeId() == QMetaType::QByteArray)
            AsText(e, v.toByteArray(), c.length);
        else
            AsText(e, fbapi::EncodeText(VariantText(v), codec), c.length);
        break;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // The scale is negated into a digit count: for a scale of -2, the value 12.5 becomes 1250
        // and is sent with the scale still at -2. The 64-bit form is used for the narrower columns
        // too; the server converts it to their width.
        if (ScaledInteger(v, -c.scale, e.i64)) {
            e.type = SQL_INT64;
            e.length = 8;
        } else {
            fallback();
        }
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        // Stays false for dates, times and text that neither parser reads; those take the text
        // fallback.
        bool ok = false;
        if (isString) {
            const auto f = formats::TryStrToFloat(v.toString().trimmed());
            if (f) {
                e.dbl = *f;
                ok = true;
            } else {
                // The second attempt uses the C locale of QString, with a decimal point, for text
                // the first parser refuses.
                e.dbl = v.toString().trimmed().toDouble(&ok);
            }
        } else if (v.canConvert<double>() && v.typeId() != QMetaType::QDate &&
                   v.typeId() != QMetaType::QDateTime && v.typeId() != QMetaType::QTime) {
            e.dbl = v.toDouble(&ok);
        }
        if (ok) {
            e.type = SQL_DOUBLE;
            e.scale = 0;
            e.length = 8;
        } else {
            fallback();
        }
        break;
    }
    case SQL_TYPE_DATE: {
        // Stays invalid unless a branch below converts the value. A date-time gives up its time of
        // day, also when it comes as text.
        QDate d;
        if (v.typeId() == QMetaType::QDate)
            d = v.toDate();
        else if (v.typeId() == QMetaType::QDateTime)
            d = v.toDateTime().date();
        else if (isString) {
            if (auto p = formats::TryStrToDate(v.toString().trimmed()))
                d = *p;
            else if (auto q = formats::TryStrToDateTime(v.toString().trimmed()))
                d = q->date();
        }
        if (d.isValid()) {
            e.date = fbapi::EncodeDate(d);
            e.length = 4;
        } else {
            fallback();
        }
        break;
    }
    case SQL_TYPE_TIME: {
        // A date-time gives its time of day. Text must parse as a time alone; anything else goes
        // to the server as it is.
        QTime t;
        if (v.typeId() == QMetaType::QTime)
            t = v.toTime();
        else if (v.typeId() == QMetaType::QDateTime)
            t = v.toDateTime().time();
        else if (isString) {
            if (auto p = formats::TryStrToTime(v.toString().trimmed()))
                t = *p;
        }
        if (t.isValid()) {
            e.time = fbapi::EncodeTime(t);
            e.length = 4;
        } else {
            fallback();
        }
        break;
    }
    case SQL_TIMESTAMP: {
        // A date without a time becomes midnight of that day.
        QDateTime dt;
        if (v.typeId() == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (v.typeId() == QMetaType::QDate)
            dt = formats::WallClock(v.toDate(), QTime(0, 0));
        else if (isString) {
            if (auto p = formats::TryStrToDateTime(v.toString().trimmed()))
                dt = *p;
        }
        if (dt.isValid()) {
            e.date = fbapi::EncodeDate(dt.date());
            e.time = fbapi::EncodeTime(dt.time());
            e.length = 8;
        } else {
            fallback();
        }
        break;
    }
    case SQL_BOOLEAN:
        // For text QVariant::toBool gives false for "0" and "false" in any case, and true for
        // other text. Blank text does not get here: it was turned into NULL above.
        if (v.typeId() == QMetaType::Bool || formats::IsIntegerVariant(v) || isString) {
            e.boolean = v.toBool();
            e.length = 1;
        } else {
            fallback();
        }
        break;
    case SQL_BLOB:
        // The contents are only kept here. The blob itself is created when ExecQuery fills the
        // message, since that needs the attachment and the transaction; the length of 8 is the
        // size of the blob id.
        e.text = v.typeId() == QMetaType::QByteArray ? v.toByteArray()
                                                     : fbapi::EncodeText(VariantText(v), codec);
        e.length = 8;
        break;
    default:
        fallback();
        break;
    }
    return e;
}

// The id is resolved in the given transaction, which must still be active. An empty blob gives an
// empty array.
QByteArray ReadBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id) {
    Status st;
    Ref<IBlob> blob(att->openBlob(&st, tra, &id, 0, nullptr));
    QByteArray data;
    char buffer[32768];
    for (;;) {
        unsigned got = 0;
        // RESULT_SEGMENT means the buffer was too small for the segment and the rest comes with
        // the next call: a segment of 40000 bytes arrives as 32768 and 7232. Both results deliver
        // bytes, any other ends the loop.
        const int r = blob->getSegment(&st, sizeof buffer, buffer, &got);
        if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
            data.append(buffer, int(got));
        else
            break;
    }
    // A successful close releases the interface as well, so the reference is forgotten afterwards;
    // releasing it again would be one release too many.
    blob->close(&st);
    blob.Forget();
    return data;
}

// 70000 bytes go out as segments of 32768, 32768 and 4464. Empty data writes no segment but still
// creates a blob, so an empty value stays distinct from NULL.
ISC_QUAD WriteBlob(IAttachment* att, ITransaction* tra, const QByteArray& data) {
    Status st;
    ISC_QUAD id{};
    Ref<IBlob> blob(att->createBlob(&st, tra, &id, 0, nullptr));
    constexpr qsizetype kSegment = 32768;
    for (qsizetype pos = 0; pos < data.size(); pos += kSegment) {
        const qsizetype n = std::min(kSegment, data.size() - pos);
        blob->putSegment(&st, unsigned(n), data.constData() + pos);
    }
    blob->close(&st);
    blob.Forget();
    return id;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TIBSQL

struct TIBSQL::Impl {
    // Parameters of the current text.
    TIBParams params;
    QString paramSource;
    QStringList paramLines; // the lines paramSource was joined from
    // The ParamCheck value of the last parse. Switching it changes the outcome for the same text,
    // so it takes part in the comparison.
    bool paramSourceCheck = true;
    // An empty SQL equals the initial paramSource; this flag makes sure that the first call parses
    // all the same.
    bool paramsParsed = false;
    // The text is what the server gets, the names define the TIBParams, and the markers give the
    // index of the name for each input position.
    sqltext::ParsedStatement parsed;

    // The prepared statement.
    Ref<IStatement> stmt;
    QString preparedText;
    // Together with the serial this tells whether stmt belongs to the present connection: the same
    // TIBDatabase object may have connected anew since.
    TIBDatabase* preparedDb = nullptr;
    uint64_t preparedSerial = 0;
    unsigned stmtType = 0;
    Ref<IMessageMetadata> inMeta, outMeta;
    std::vector<Column> inCols, outCols;
    // The input message of the last execution: reused while the values keep its layout.
    struct InSlot {
        // Exactly the five properties given to the metadata builder for each parameter. If they
        // are equal for all parameters, the built metadata and its offsets can be used again.
        unsigned type, length, charSet;
        int scale, subType;
        bool operator==(const InSlot& o) const {
            return type == o.type && length == o.length && charSet == o.charSet &&
                   scale == o.scale && subType == o.subType;
        }
    };
    // Metadata, layout and offsets belong together, with one entry for each input column.
    // ExecQuery replaces them as a group and ForgetSentLayout clears them as a group.
    Ref<IMessageMetadata> sentMeta;
    std::vector<InSlot> sentLayout;
    std::vector<unsigned> sentOffsets, sentNullOffsets;
    std::vector<unsigned char> inBuf;
    // Kept as a member so that repeated executions reuse its memory.
    std::vector<Encoded> encoded;
    std::vector<TFieldDef> defs;
    std::vector<unsigned char> outBuf;

    // Execution.
    TIBDatabase* db = nullptr;
    // Not owned, and set again by each Prepare that passes its checks. Blobs of the current row
    // are read through it, so it must stay alive and active while rows are being decoded.
    TIBTransaction* tra = nullptr;
    IAttachment* att = nullptr;
    fbapi::TextCodec codec = fbapi::TextCodec::Win1252;
    // Null for a statement that returned its single row through execute, and again once the last
    // row has been read. An open statement therefore need not have a cursor.
    Ref<IResultSet> rs;
    Status fetchStatus; // reused for every row
    // Not opposites: after the last row both are true, until Close.
    bool open = false, eof = true;
    bool rowDecoded = true; // row holds the values of the fetch buffer (see FetchInto)
    std::vector<QVariant> row;
    // -1 means no count, as after a select.
    int rowsAffected = -1;

    // Must not throw, since the destructor comes through here. After a good close the interface is
    // already released and the reference is forgotten; after a failed one reset releases it.
    void CloseCursor() noexcept {
        if (rs) {
            try {
                Status st;
                rs->close(&st);
                rs.Forget();
            } catch (...) {
                rs.reset();
            }
        }
    }

    // The cursor was opened on the statement and has to go first.
    void FreeStatement() noexcept {
        CloseCursor();
        if (stmt) {
            try {
                Status st;
                stmt->free(&st);
                stmt.Forget();
            } catch (...) {
                stmt.reset();
            }
        }
        inMeta.reset();
        outMeta.reset();
        ForgetSentLayout();
        // Prepare compares this with the database at hand, so clearing it forces a new prepare.
        preparedDb = nullptr;
    }

    void ForgetSentLayout() noexcept {
        sentMeta.reset();
        sentLayout.clear();
        sentOffsets.clear();
        sentNullOffsets.clear();
    }

    void DecodeRow();
    // The values of the fetch buffer for the accessors, decoded when first asked for.
    const std::vector<QVariant>& CurrentRow() {
        // Decoding may have to fetch blobs, so even a plain read of a value can go to the server
        // and needs the transaction still active.
        if (!rowDecoded) {
            DecodeRow();
            rowDecoded = true;
        }
        return row;
    }
    void AppendRow(RowStore& store);
    bool StoreMatches(const RowStore& store) const;
};

namespace {

std::vector<Column> ColumnsOf(Status& st, IMessageMetadata* meta) {
    const unsigned n = meta->getCount(&st);
    std::vector<Column> cols(n);
    for (unsigned i = 0; i < n; ++i) {
        Column& c = cols[i];
        // The lowest bit of a type code is the nullable flag. Without it 449, a nullable VARCHAR,
        // becomes 448 and matches SQL_VARYING in the switches.
        c.type = meta->getType(&st, i) & ~1u;
        c.scale = meta->getScale(&st, i);
        c.length = meta->getLength(&st, i);
        c.subType = meta->getSubType(&st, i);
        c.charSet = meta->getCharSet(&st, i);
        c.offset = meta->getOffset(&st, i);
        c.nullOffset = meta->getNullOffset(&st, i);
    }
    return cols;
}

} // namespace

// Counterpart of AppendRow with QVariants as the target. Both walk outCols over the same buffer,
// so support for another type has to be added to both, and to FieldTypeOf.
void TIBSQL::Impl::DecodeRow() {
    const unsigned char* buf = outBuf.data();
    const size_t n = outCols.size();
    row.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Column& c = outCols[i];
        QVariant& out = row[i];
        // A nonzero indicator means NULL, and the value bytes then hold nothing to read.
        if (Load<short>(buf + c.nullOffset) != 0) {
            out = QVariant();
            continue;
        }
        const unsigned char* p = buf + c.offset;
        switch (c.type) {
        // CHAR has no length in front, so the full declared length is passed on. VARCHAR starts
        // with a two-byte length, which is why its text begins at p + 2.
        case SQL_TEXT:
            out = fbapi::DecodeText(reinterpret_cast<const char*>(p), int(c.length), codec);
            break;
        case SQL_VARYING:
            out = fbapi::DecodeText(reinterpret_cast<const char*>(p + 2), Load<uint16_t>(p), codec);
            break;
        case SQL_SHORT:
            // The buffer holds the unscaled integer: 1250 with a scale of -2 stands for 12.50.
            if (c.scale < 0)
                out = formats::DecimalVariant({Load<int16_t>(p), -c.scale});
            else
                out = int(Load<int16_t>(p));
            break;
        case SQL_LONG:
            if (c.scale < 0)
                out = formats::DecimalVariant({Load<int32_t>(p), -c.scale});
            else
                out = int(Load<int32_t>(p));
            break;
        case SQL_INT64:
            if (c.scale < 0)
                out = formats::DecimalVariant({Load<int64_t>(p), -c.scale});
            else
                out = qlonglong(Load<int64_t>(p));
            break;
        case SQL_FLOAT:
            out = double(Load<float>(p));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            out = Load<double>(p);
            break;
        case SQL_TYPE_DATE:
            out = fbapi::DecodeDate(Load<ISC_DATE>(p));
            break;
        case SQL_TYPE_TIME:
            out = fbapi::DecodeTime(Load<ISC_TIME>(p));
            break;
        case SQL_TIMESTAMP: {
            const auto ts = Load<ISC_TIMESTAMP>(p);
            const QDate data = fbapi::DecodeDate(ts.timestamp_date);
            const QTime ora = fbapi::DecodeTime(ts.timestamp_time);
            // While FetchInto fills a store, UTC serves merely as a label: date and time of day
            // stay as stored, and no local time zone comes into play.
            out = fbapi::WallClockScope::Active() ? QDateTime(data, ora, Qt::UTC)
                                                  : formats::WallClock(data, ora);
            break;
        }
        case SQL_BLOB: {
            // The row carries just the blob's id. The contents are read here, with one or more
            // calls to the server for each blob that is not NULL.
            const QByteArray data =
                ReadBlob(att, static_cast<ITransaction*>(tra->Handle()), Load<ISC_QUAD>(p));
            if (c.subType == 1)
                out = fbapi::DecodeText(data.constData(), int(data.size()), codec);
            else
                out = data;
            break;
        }
        case SQL_BOOLEAN:
            out = bool(*p != 0);
            break;
        default:
            out = QVariant();
            break;
        }
    }
}

// The row of the fetch buffer appended to a store whose columns are the statement's: the values
// go in as they are (text in the connection's encoding), with no QVariant in between.
void TIBSQL::Impl::AppendRow(RowStore& store) {
    const unsigned char* buf = outBuf.data();
    const RowStore::TextEncoding encoding = codec == fbapi::TextCodec::Utf8
                                                ? RowStore::TextEncoding::Utf8
                                                : RowStore::TextEncoding::Win1252;
    // The writer takes one Put for each column, in column order. Every path below, NULL and
    // unknown types included, must therefore put exactly one value before EndRow.
    RowStore::Writer w = store.BeginRow();
    for (const Column& c : outCols) {
        if (Load<short>(buf + c.nullOffset) != 0) {
            w.PutNull();
            continue;
        }
        const unsigned char* p = buf + c.offset;
        switch (c.type) {
        case SQL_TEXT:
            w.PutText(reinterpret_cast<const char*>(p), c.length, encoding);
            break;
        case SQL_VARYING:
            w.PutText(reinterpret_cast<const char*>(p + 2), Load<uint16_t>(p), encoding);
            break;
        case SQL_SHORT:
            if (c.scale < 0)
                w.PutDecimal(Load<int16_t>(p), -c.scale);
            else
                w.PutInt16(Load<int16_t>(p));
            break;
        case SQL_LONG:
            if (c.scale < 0)
                w.PutDecimal(Load<int32_t>(p), -c.scale);
            else
                w.PutInt32(Load<int32_t>(p));
            break;
        case SQL_INT64:
            if (c.scale < 0)
                w.PutDecimal(Load<int64_t>(p), -c.scale);
            else
                w.PutInt64(Load<int64_t>(p));
            break;
        case SQL_FLOAT:
            w.PutDouble(double(Load<float>(p)));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            w.PutDouble(Load<double>(p));
            break;
        case SQL_TYPE_DATE:
            w.PutDate(int32_t(Load<ISC_DATE>(p) + fbapi::kDateJulianBase));
            break;
        case SQL_TYPE_TIME: {
            // Firebird counts time in ten-thousandths of a second: 36,000,000 ticks are 3,600,000
            // ms, or 01:00. Fractions of a millisecond are cut off, and a value outside the day is
            // stored as NULL.
            const unsigned ms = Load<ISC_TIME>(p) / fbapi::kTimeTicksPerMsec;
            if (ms < unsigned(RowStore::kMsecsPerDay))
                w.PutTime(int32_t(ms));
            else
                w.PutNull();
            break;
        }
        case SQL_TIMESTAMP: {
            const auto ts = Load<ISC_TIMESTAMP>(p);
            const unsigned ms = ts.timestamp_time / fbapi::kTimeTicksPerMsec;
            // A time part outside the day makes the whole timestamp NULL, not just its time.
            if (ms < unsigned(RowStore::kMsecsPerDay))
                w.PutDateTime(ts.timestamp_date + fbapi::kDateJulianBase, int32_t(ms));
            else
                w.PutNull();
            break;
        }
        case SQL_BLOB: {
            const QByteArray data =
                ReadBlob(att, static_cast<ITransaction*>(tra->Handle()), Load<ISC_QUAD>(p));
            if (c.subType == 1)
                w.PutText(data.constData(), size_t(data.size()), encoding);
            else
                w.PutBytes(data.constData(), size_t(data.size()));
            break;
        }
        case SQL_BOOLEAN:
            w.PutBool(*p != 0);
            break;
        default:
            w.PutNull();
            break;
        }
    }
    store.EndRow(w);
}

// Number, order and types of the columns must agree, because AppendRow puts values by position and
// without conversion. Names are not compared.
bool TIBSQL::Impl::StoreMatches(const RowStore& store) const {
    if (size_t(store.ColumnCount()) != defs.size())
        return false;
    for (size_t i = 0; i < defs.size(); ++i)
        if (store.ColumnType(int(i)) != defs[i].DataType)
            return false;
    return true;
}

TIBSQL::TIBSQL() : d(std::make_unique<Impl>()) {}

TIBSQL::~TIBSQL() {
    d->FreeStatement();
}

// Parsing is done on demand: each call compares SQL and ParamCheck with the last parse, so the
// text may be edited at any time. The same object is returned throughout, and values survive a new
// text where their names do.
TIBParams& TIBSQL::Params() {
    // The lines are compared first: an unchanged list shares its data and compares at once.
    if (d->paramsParsed && ParamCheck == d->paramSourceCheck && SQL == d->paramLines)
        return d->params;
    const QString text = SQL.join(QLatin1Char('\n'));
    // Remembered even when the joined text turns out equal, for instance when one line with a
    // break inside was split in two, so that the next call passes the quick comparison.
    d->paramLines = SQL;
    if (!d->paramsParsed || text != d->paramSource || ParamCheck != d->paramSourceCheck) {
        if (ParamCheck) {
            d->parsed = sqltext::ParseParameters(text);
        } else {
            // With the check off the text goes out untouched and has no names or markers.
            // ExecQuery sends NULL for any "?" in it.
            d->parsed = sqltext::ParsedStatement{};
            d->parsed.text = text;
        }
        d->params.Define(d->parsed.names);
        d->paramSource = text;
        d->paramSourceCheck = ParamCheck;
        d->paramsParsed = true;
    }
    return d->params;
}

// Database and transaction are resolved on every call, also when the statement can be kept. A
// transaction that is not active gets started, since both prepare and execute need one.
void TIBSQL::Prepare() {
    Params();
    TIBDatabase* db = fbapi::DatabaseOf(Database, Transaction);
    if (!db)
        throw EIBError(QStringLiteral("Database not assigned"));
    if (!db->Connected())
        throw EIBError(QStringLiteral("Database is not connected"));
    TIBTransaction* tra = fbapi::TransactionOf(db, Transaction);
    if (!tra)
        throw EIBError(QStringLiteral("Transaction not assigned"));
    // A transaction without a default database adopts this one, and it must do so before the
    // membership check below.
    if (!tra->DefaultDatabase())
        tra->SetDefaultDatabase(db);
    if (!tra->HasDatabase(db))
        throw EIBError(QStringLiteral("The transaction belongs to another database"));
    if (!tra->InTransaction())
        tra->StartTransaction();
    // Set before the early return, so a statement that is kept still runs in the transaction
    // assigned now.
    d->db = db;
    d->tra = tra;
    d->att = db->d->attachment.get();
    d->codec = db->d->codec;

    // The transaction is not compared: a prepared statement belongs to the connection and can run
    // in another transaction.
    if (d->stmt && d->preparedDb == db && d->preparedSerial == db->d->serial &&
        d->preparedText == d->parsed.text)
        return;

    Close();
    // Freeing calls the server, so it is done on the connection that prepared the statement.
    // Otherwise the references are merely dropped.
    if (d->preparedDb == db && d->preparedSerial == db->d->serial)
        d->FreeStatement();
    else {
        d->stmt.reset(); // its connection is gone
        d->inMeta.reset();
        d->outMeta.reset();
        d->ForgetSentLayout();
    }
    // Stays null until everything below has succeeded. If a call throws halfway, the next Prepare
    // finds no match and starts again.
    d->preparedDb = nullptr;
    d->inCols.clear();
    d->outCols.clear();
    d->defs.clear();

    Status st;
    const QByteArray sql = fbapi::EncodeText(d->parsed.text, db->d->codec);
    d->stmt.reset(db->d->attachment->prepare(
        &st, static_cast<ITransaction*>(tra->Handle()), unsigned(sql.size()), sql.constData(),
        unsigned(db->SQLDialect), IStatement::PREPARE_PREFETCH_METADATA));
    d->stmtType = d->stmt->getType(&st);
    d->inMeta.reset(d->stmt->getInputMetadata(&st));
    d->outMeta.reset(d->stmt->getOutputMetadata(&st));
    d->inCols = ColumnsOf(st, d->inMeta.get());
    d->outCols = ColumnsOf(st, d->outMeta.get());
    // Room for one row; the offsets in outCols point into this buffer.
    d->outBuf.assign(d->outMeta->getMessageLength(&st), 0);

    QStringList used;
    for (unsigned i = 0; i < d->outCols.size(); ++i) {
        const Column& c = d->outCols[i];
        TFieldDef def;
        const auto decode = [&](const char* s) {
            return fbapi::DecodeText(s, int(std::strlen(s)), db->d->codec);
        };
        const QString alias = decode(d->outMeta->getAlias(&st, i));
        const QString field = decode(d->outMeta->getField(&st, i));
        const QString relation = decode(d->outMeta->getRelation(&st, i));
        QString name = alias.isEmpty() ? field : alias;
        // Three columns called ID become ID, ID_1 and ID_2. The comparison ignores case as
        // FieldIndex does, so each column can be reached by its name.
        if (IndexOfName(used, name) >= 0) {
            int k = 1;
            while (IndexOfName(used, name + QLatin1Char('_') + QString::number(k)) >= 0)
                ++k;
            name += QLatin1Char('_') + QString::number(k);
        }
        used << name;
        def.Name = name;
        def.DataType = FieldTypeOf(c);
        // The server gives the length in bytes, while Size counts characters: a VARCHAR(10) in
        // UTF8 has 40 bytes and gets Size 10.
        if (def.DataType == TFieldType::ftString)
            def.Size = int(c.length) / fbapi::BytesPerChar(c.charSet);
        if (def.DataType == TFieldType::ftBCD)
            def.Scale = -c.scale;
        def.Required = !d->outMeta->isNullable(&st, i);
        // An expression has no relation behind it and leaves Origin empty.
        if (!relation.isEmpty() && !field.isEmpty())
            def.Origin = relation + QLatin1Char('.') + field;
        d->defs.push_back(def);
    }
    d->preparedText = d->parsed.text;
    d->preparedDb = db;
    d->preparedSerial = db->d->serial;
}

// Encodes the parameters, fills the message, then either opens a cursor and reads the first row or
// executes directly. Values are taken at this moment; setting one later has no effect until the
// next call.
void TIBSQL::ExecQuery() {
    Prepare();
    // Prepare closes the cursor just when it prepares anew. A statement that was kept may still
    // have one open from the last run.
    Close();
    Status st;
    IAttachment* att = d->att;
    auto* tra = static_cast<ITransaction*>(d->tra->Handle());

    // The input message, typed for the values at hand; the metadata of the last execution is
    // used again when the types and lengths are those of last time.
    IMessageMetadata* inMeta = nullptr;
    unsigned char* inBuf = nullptr;
    if (!d->inCols.empty()) {
        const std::vector<QVariant>& values = d->params.Values();
        std::vector<Encoded>& enc = d->encoded;
        enc.clear();
        enc.reserve(d->inCols.size());
        static const QVariant null;
        bool sameLayout = d->sentMeta && d->sentLayout.size() == d->inCols.size();
        for (size_t i = 0; i < d->inCols.size(); ++i) {
            // For a text with :A, :B, :A the markers are 0, 1, 0, so the value of A is encoded
            // twice. A position without a marker gets NULL.
            const int slot = i < d->parsed.markers.size() ? d->parsed.markers[i] : -1;
            const QVariant& v = slot >= 0 ? values[size_t(slot)] : null;
            enc.push_back(EncodeParam(v, d->inCols[i], d->codec));
            const Encoded& e = enc.back();
            if (sameLayout) {
                const Impl::InSlot want{e.type, e.length, e.charSet, e.scale, e.subType};
                sameLayout = d->sentLayout[i] == want;
            }
        }
        if (!sameLayout) {
            d->ForgetSentLayout();
            Ref<IMetadataBuilder> builder(d->inMeta->getBuilder(&st));
            for (size_t i = 0; i < enc.size(); ++i) {
                const Encoded& e = enc[i];
                const auto k = unsigned(i);
                // The set bit declares the parameter nullable, so the same layout serves rows with
                // and without a value.
                builder->setType(&st, k, e.type | 1u);
                builder->setLength(&st, k, e.length);
                builder->setScale(&st, k, e.scale);
                builder->setSubType(&st, k, e.subType);
                builder->setCharSet(&st, k, e.charSet);
            }
            Ref<IMessageMetadata> built(builder->getMetadata(&st));
            std::vector<unsigned> offsets(enc.size()), nullOffsets(enc.size());
            for (size_t i = 0; i < enc.size(); ++i) {
                offsets[i] = built->getOffset(&st, unsigned(i));
                nullOffsets[i] = built->getNullOffset(&st, unsigned(i));
            }
            d->inBuf.assign(built->getMessageLength(&st), 0);
            std::vector<Impl::InSlot> layout;
            layout.reserve(enc.size());
            for (const Encoded& e : enc)
                layout.push_back({e.type, e.length, e.charSet, e.scale, e.subType});
            // The new layout is moved in after the last call that can fail, so the members hold
            // either a complete layout or none.
            d->sentMeta = std::move(built);
            d->sentLayout = std::move(layout);
            d->sentOffsets = std::move(offsets);
            d->sentNullOffsets = std::move(nullOffsets);
        }
        inMeta = d->sentMeta.get();
        inBuf = d->inBuf.data();
        for (size_t i = 0; i < enc.size(); ++i) {
            const Encoded& e = enc[i];
            unsigned char* p = inBuf + d->sentOffsets[i];
            // Written for every parameter, since the buffer is reused: a -1 left from the last
            // execution would turn the new value into NULL.
            Store<short>(inBuf + d->sentNullOffsets[i], e.null ? -1 : 0);
            if (e.null)
                continue;
            switch (e.type) {
            case SQL_VARYING:
                // The length in front bounds the text, so bytes left behind by a longer earlier
                // value do no harm.
                Store<uint16_t>(p, uint16_t(e.text.size()));
                std::memcpy(p + 2, e.text.constData(), size_t(e.text.size()));
                break;
            case SQL_INT64:
                Store<int64_t>(p, e.i64);
                break;
            case SQL_DOUBLE:
                Store<double>(p, e.dbl);
                break;
            case SQL_TYPE_DATE:
                Store<ISC_DATE>(p, e.date);
                break;
            case SQL_TYPE_TIME:
                Store<ISC_TIME>(p, e.time);
                break;
            case SQL_TIMESTAMP:
                Store<ISC_TIMESTAMP>(p, ISC_TIMESTAMP{e.date, e.time});
                break;
            case SQL_BOOLEAN:
                *p = e.boolean ? FB_TRUE : FB_FALSE;
                break;
            case SQL_BLOB:
                // Each execution creates a new blob, in the transaction the statement runs in, and
                // the message carries its id.
                Store<ISC_QUAD>(p, WriteBlob(att, tra, e.text));
                break;
            default:
                break;
            }
        }
    }

    d->rowsAffected = -1;
    const bool select =
        d->stmtType == isc_info_sql_stmt_select || d->stmtType == isc_info_sql_stmt_select_for_upd;
    if (select) {
        // Passing outMeta makes the rows arrive in the very layout that outCols and outBuf were
        // set up for.
        d->rs.reset(d->stmt->openCursor(&st, tra, inMeta, inBuf, d->outMeta.get(), 0));
        d->open = true;
        d->eof = false;
        // The first row is read at once, so after ExecQuery the statement stands on it, and Eof is
        // already true for an empty result.
        Next();
        return;
    }
    const bool hasOutput = !d->outCols.empty();
    d->stmt->execute(&st, tra, inMeta, inBuf, hasOutput ? d->outMeta.get() : nullptr,
                     hasOutput ? d->outBuf.data() : nullptr);
    // The single row, as from INSERT ... RETURNING, is decoded from outBuf straight away. There is
    // no cursor, so the first Next sets Eof.
    if (hasOutput) {
        d->DecodeRow();
        d->rowDecoded = true;
        d->open = true;
        d->eof = false;
    }
    d->rowsAffected = int(d->stmt->getAffectedRecords(&st));
}

// The prepared statement, its field definitions and the parameter values stay, so ExecQuery can
// run again without a new prepare.
void TIBSQL::Close() {
    d->CloseCursor();
    d->open = false;
    d->eof = true;
    d->row.clear();
    // There is no row left to decode: with false here, CurrentRow would read the stale buffer.
    d->rowDecoded = true;
}

bool TIBSQL::Open() const {
    return d->open;
}

bool TIBSQL::Eof() const {
    return d->eof;
}

void TIBSQL::Next() {
    // Either nothing is open, or the one row of a statement without a cursor has been passed.
    if (!d->rs) {
        d->eof = true;
        return;
    }
    if (d->rs->fetchNext(&d->fetchStatus, d->outBuf.data()) == IStatus::RESULT_OK) {
        d->DecodeRow();
        d->rowDecoded = true;
    } else {
        d->eof = true;
        d->CloseCursor(); // the rows are all read: free the cursor now
    }
}

// Between calls one row already waits in the fetch buffer, so each round stores first and fetches
// afterwards. Five rows with maxRows 2 are added as 2, 2 and 1, with the results true, true,
// false. A false result may thus come with new rows.
bool TIBSQL::FetchInto(RowStore& store, int maxRows) {
    if (d->eof)
        return false;
    const bool direct = d->StoreMatches(store); // otherwise the values go through QVariant
    for (int k = 0; k < maxRows; ++k) {
        if (direct) {
            d->AppendRow(store);
        } else {
            const fbapi::WallClockScope wallClock; // the store keeps no time zone
            d->DecodeRow();
            store.AppendRow(d->row);
        }
        // A statement without a cursor had this one row and nothing follows it.
        if (!d->rs) {
            d->eof = true;
            break;
        }
        if (d->rs->fetchNext(&d->fetchStatus, d->outBuf.data()) != IStatus::RESULT_OK) {
            d->eof = true;
            d->CloseCursor(); // the rows are all read: free the cursor now
            break;
        }
    }
    // The row now in the fetch buffer is decoded only when someone asks for it (the datasets
    // never do: it goes to the store with the next chunk).
    d->row.clear();
    // At the end nothing waits in the buffer, so the flag is true and the accessors see an empty
    // row.
    d->rowDecoded = d->eof;
    return !d->eof;
}

int TIBSQL::RowsAffected() const {
    return d->rowsAffected;
}

// The reference shows the last prepared statement; preparing another text refills the list.
const std::vector<TFieldDef>& TIBSQL::FieldDefs() const {
    return d->defs;
}

int TIBSQL::FieldCount() const {
    return int(d->defs.size());
}

// Returns -1 for an unknown name, which FieldByName turns into an exception.
int TIBSQL::FieldIndex(const QString& name) const {
    for (size_t i = 0; i < d->defs.size(); ++i) {
        if (d->defs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QVariant TIBSQL::Value(int index) const {
    // Must come before the range check: after FetchInto the row is empty until it has been
    // decoded.
    const std::vector<QVariant>& row = d->CurrentRow();
    if (index < 0 || size_t(index) >= row.size())
        return QVariant();
    return row[size_t(index)];
}

// An unknown name throws, while a NULL value comes back as an invalid QVariant.
QVariant TIBSQL::FieldByName(const QString& name) const {
    const int i = FieldIndex(name);
    if (i < 0)
        throw EIBError(QStringLiteral("Field \"%1\" not found").arg(name));
    return Value(i);
}

QString TIBSQL::AsString(const QString& name) const {
    const QVariant v = FieldByName(name);
    if (v.isNull())
        return QString();
    // DecodeRow yields byte arrays for blobs that are not of the text subtype; text columns are
    // strings by now.
    if (v.typeId() == QMetaType::QByteArray)
        return formats::FromWin1252(v.toByteArray());
    return VariantText(v);
}

// Throws for an unknown name too, as it goes through FieldByName.
bool TIBSQL::IsNull(const QString& name) const {
    return FieldByName(name).isNull();
}

// The reference is to the shared row: Next overwrites it, Close and FetchInto empty it, so callers
// that need the values longer must copy them.
const std::vector<QVariant>& TIBSQL::Row() const {
    return d->CurrentRow();
}
