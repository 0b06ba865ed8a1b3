/*
 * Translates between the Firebird client library and Qt: errors, text, dates and times, and quoted
 * names. A failed call leaves its details in a status; Status::checkException passes it to
 * ErrorFromStatus, which copies them into an EIBError that HasCode can search later. Text goes
 * through EncodeText and DecodeText with the codec that CodecForCharset picks from the
 * connection's character set. UseConnection settles which database and transaction a query runs on
 * when the caller gave only one of them.
 */
#include "FbApi.h"

#include "Formats.h"

#include <QStringDecoder>

using namespace Firebird;

// ---------------------------------------------------------------------------------------------
// EIBError and the connection character set

namespace {

// Element counts of the error-vector arguments that carry a pointer to text. The copy kept by an
// exception drops them: the texts belong to the status that is about to be disposed, and the
// message already holds them.
bool IsTextArgument(intptr_t kind) {
    return kind == isc_arg_string || kind == isc_arg_interpreted || kind == isc_arg_sql_state;
}

// A local static exists from its first use on, whatever the order in which other static objects
// start. The setter writes through the returned reference.
QString& DefaultCharset() {
    static QString charset = QStringLiteral("WIN1252");
    return charset;
}

} // namespace

EIBError::EIBError(const QString& message, const QString& sqlState, int sqlCode, int ibErrorCode,
                   std::vector<intptr_t> statusVector)
    : std::runtime_error(message.toStdString()), message_(message), sqlState_(sqlState),
      sqlCode_(sqlCode), ibErrorCode_(ibErrorCode), status_(std::move(statusVector)) {}

namespace fbapi {

// An explicit database wins; the transaction's default is asked only when none is given. The
// result is null when neither leads to one.
TIBDatabase* DatabaseOf(TIBDatabase* db, TIBTransaction* t) {
    return db ? db : (t ? t->DefaultDatabase() : nullptr);
}

TIBTransaction* TransactionOf(TIBDatabase* db, TIBTransaction* t) {
    return t ? t : (db ? db->DefaultTransaction() : nullptr);
}

// The database is settled first because it may supply the transaction. Both are checked before q
// is touched, so a throw leaves the query as it was.
void UseConnection(TIBSQL& q, TIBDatabase* database, TIBTransaction* transaction) {
    TIBDatabase* db = DatabaseOf(database, transaction);
    if (!db)
        throw EIBError(QStringLiteral("Database not assigned"));
    TIBTransaction* t = TransactionOf(db, transaction);
    if (!t)
        throw EIBError(QStringLiteral("Transaction not assigned"));
    q.Database = db;
    q.Transaction = t;
}

} // namespace fbapi

// Looks at every error and warning code, not only the first one kept as ibErrorCode_. It can step
// by two because ErrorFromStatus stores kind and value pairs and drops the three-element
// arguments.
bool EIBError::HasCode(int gdsCode) const {
    for (size_t i = 0; i + 1 < status_.size(); i += 2) {
        if (status_[i] == isc_arg_end)
            break;
        if ((status_[i] == isc_arg_gds || status_[i] == isc_arg_warning) &&
            status_[i + 1] == gdsCode)
            return true;
    }
    return false;
}

QString DefaultCharacterSet() {
    return DefaultCharset();
}

// " utf8 " is stored as UTF8; a blank name brings back WIN1252.
void SetDefaultCharacterSet(const QString& charset) {
    DefaultCharset() =
        charset.trimmed().isEmpty() ? QStringLiteral("WIN1252") : charset.trimmed().toUpper();
}

namespace fbapi {

IMaster* Master() {
    static IMaster* master = fb_get_master_interface();
    return master;
}

IUtil* Util() {
    static IUtil* util = Master()->getUtilInterface();
    return util;
}

// A status holding only warnings does not throw.
void Status::checkException(Status* s) {
    if (s->dirty && (s->getState() & IStatus::STATE_ERRORS))
        throw ErrorFromStatus(s->status);
}

// Must run while the status is alive: the vector and its texts belong to it, so everything needed
// is copied out here.
EIBError ErrorFromStatus(IStatus* status) {
    const intptr_t* vector = status->getErrors();

    char text[4096];
    unsigned length = Util()->formatStatus(text, sizeof text, status);
    if (length >= sizeof text)
        length = sizeof text - 1;
    QByteArray bytes(text, int(length));
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    // The message may arrive in either encoding. Windows-1252 text with accents is rarely valid
    // UTF-8, so a decoding error is the sign to read it the other way.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString message = utf8.decode(bytes);
    if (utf8.hasError())
        message = formats::FromWin1252(bytes);

    char state[6] = {};
    fb_sqlstate(state, vector);
    const int sqlCode = int(isc_sqlcode(vector));

    std::vector<intptr_t> codes;
    int first = 0;
    // A counted string takes three elements (kind, length, pointer) and the other arguments two; a
    // wrong step would read a pointer as a kind. The vector gds A, string p, gds B, end becomes
    // gds A, gds B, end, with A as the first code.
    for (const intptr_t* p = vector; *p != isc_arg_end;) {
        const intptr_t kind = p[0];
        if (kind == isc_arg_cstring) {
            p += 3;
            continue;
        }
        if (!IsTextArgument(kind)) {
            codes.push_back(kind);
            codes.push_back(p[1]);
            if (kind == isc_arg_gds && first == 0)
                first = int(p[1]);
        }
        p += 2;
    }
    codes.push_back(isc_arg_end);
    return EIBError(message, QString::fromLatin1(state), sqlCode, first, std::move(codes));
}

// ---------------------------------------------------------------------------------------------
// Text

TextCodec CodecForCharset(const QString& charsetName) {
    // Only these two names select UTF-8; every other name, an empty one included, is handled as
    // Windows-1252.
    const QString n = charsetName.trimmed().toUpper();
    return (n == QLatin1String("UTF8") || n == QLatin1String("UNICODE_FSS")) ? TextCodec::Utf8
                                                                             : TextCodec::Win1252;
}

// Pure ASCII text takes the Latin-1 path at the end. The first character beyond ASCII decides for
// the whole string: in "abcé" it is at index 3, and only the text from there on needs checking.
QByteArray EncodeText(const QString& s, TextCodec codec) {
    if (codec == TextCodec::Utf8)
        return s.toUtf8();
    const QChar* c = s.constData();
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        if (c[i].unicode() < 0x80)
            continue;
        // A character the connection cannot carry is refused, never sent as "?": a path that
        // no box checked gets the same message as the boxes give.
        const QString refused = formats::FirstNonWin1252Character(s.mid(i));
        // Carries the codes of a transliteration error, so callers testing HasCode handle it like
        // one reported by the server.
        if (!refused.isEmpty())
            throw EIBError(formats::UnstorableCharacterMessage(refused), QStringLiteral("22018"),
                           -802, int(isc_transliteration_failed),
                           {isc_arg_gds, isc_transliteration_failed, isc_arg_end});
        return formats::ToWin1252(s);
    }
    return s.toLatin1();
}

// The length is in bytes and the data needs no terminating zero.
QString DecodeText(const char* data, int length, TextCodec codec) {
    if (codec == TextCodec::Utf8)
        return QString::fromUtf8(data, length);
    // Windows-1252 differs from Latin-1 only in 0x80-0x9F: take the fast path without them.
    for (int i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b >= 0x80 && b <= 0x9F)
            return formats::FromWin1252(QByteArray(data, length));
    }
    return QString::fromLatin1(data, length);
}

int BytesPerChar(unsigned charsetId) {
    // The low byte is the character set and the byte above it the collation: 0x0104 is masked to
    // 4, so UTF8 with 4 bytes per character.
    switch (charsetId & 0xFF) {
    case 3: // UNICODE_FSS
        return 3;
    case 4:  // UTF8
    case 69: // GB18030
        return 4;
    case 5:  // SJIS_0208
    case 6:  // EUCJ_0208
    case 44: // KSC_5601
    case 56: // BIG_5
    case 57: // GB_2312
    case 67: // GBK
    case 68: // CP943C
        return 2;
    default:
        return 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Dates

QDate DecodeDate(ISC_DATE d) {
    // Widened before the base is added, so the sum cannot overflow the 32-bit date.
    return QDate::fromJulianDay(qint64(d) + kDateJulianBase);
}

ISC_DATE EncodeDate(const QDate& d) {
    return ISC_DATE(d.toJulianDay() - kDateJulianBase);
}

QTime DecodeTime(ISC_TIME t) {
    // The division drops any part below a millisecond, so encoding the result again may not give
    // the same ticks.
    return QTime::fromMSecsSinceStartOfDay(int(t / kTimeTicksPerMsec));
}

ISC_TIME EncodeTime(const QTime& t) {
    return ISC_TIME(unsigned(t.msecsSinceStartOfDay()) * kTimeTicksPerMsec);
}

// ---------------------------------------------------------------------------------------------

QString QuoteIdentifier(const QString& name) {
    // Inner quotes are doubled before the outer ones are added, so a"b becomes "a""b". The case of
    // the name is kept.
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace fbapi
