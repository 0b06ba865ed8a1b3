#pragma once
// Internal to the database library: ownership of Firebird interfaces, the status wrapper that
// turns an error vector into EIBError, and the conversions between message buffers and QVariant.

#include "IBX.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <utility>

namespace fbapi {

Firebird::IMaster* Master();
Firebird::IUtil* Util();

// Deleter for the interfaces that end with dispose() (IStatus, IXpbBuilder).
struct Disposer {
    template <class T> void operator()(T* p) const noexcept {
        if (p)
            p->dispose();
    }
};
using StatusPtr = std::unique_ptr<Firebird::IStatus, Disposer>;
using XpbPtr = std::unique_ptr<Firebird::IXpbBuilder, Disposer>;

// One reference to a reference-counted interface (attachment, transaction, statement, result
// set, blob, metadata, provider). A successful commit(), rollback(), detach(), free() or close()
// releases the interface itself: call Forget() afterwards instead of letting release() run again.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) noexcept : p_(adopted) {}
    Ref(const Ref& o) noexcept : p_(o.p_) {
        if (p_)
            p_->addRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset(T* adopted = nullptr) noexcept {
        T* old = std::exchange(p_, adopted);
        if (old)
            old->release();
    }
    void Forget() noexcept { p_ = nullptr; }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

struct StatusHolder {
    StatusPtr owned{Master()->getStatus()};
};

// A status for one or more calls: a call that reports an error throws EIBError with the text of
// IUtil::formatStatus, the SQLSTATE, the SQL code and the codes of the vector.
class Status : private StatusHolder, public Firebird::BaseStatusWrapper<Status> {
public:
    Status() : BaseStatusWrapper(owned.get()) {}
    static void checkException(Status* s);
    Firebird::IStatus* raw() { return status; }
};

// EIBError from an error vector held by a status.
EIBError ErrorFromStatus(Firebird::IStatus* status);

// Text in the connection character set: Windows-1252 unless the connection uses UTF8. Encoding
// a text with a character that Windows-1252 cannot hold raises EIBError with the message that
// names it (formats::UnstorableCharacterMessage); UTF8 takes every text.
enum class TextCodec { Win1252, Utf8 };
TextCodec CodecForCharset(const QString& charsetName);
QByteArray EncodeText(const QString& s, TextCodec codec);
QString DecodeText(const char* data, int length, TextCodec codec);

// Firebird date and time numbers: ISC_DATE counts days from 17 November 1858 (Julian day
// 2 400 001), ISC_TIME counts ten-thousandths of a second from midnight.
constexpr int64_t kDateJulianBase = 2400001;
constexpr unsigned kTimeTicksPerMsec = 10;
QDate DecodeDate(ISC_DATE d);
ISC_DATE EncodeDate(const QDate& d);
QTime DecodeTime(ISC_TIME t);
ISC_TIME EncodeTime(const QTime& t);

// While one exists on this thread, timestamps are read as wall-clock values (a QDateTime in UTC
// with the same date and time fields), which a row store keeps without a zone anyway: building a
// local-time QDateTime costs a time-zone lookup for every value read.
class WallClockScope {
public:
    WallClockScope() noexcept { ++depth(); }
    ~WallClockScope() { --depth(); }
    WallClockScope(const WallClockScope&) = delete;
    WallClockScope& operator=(const WallClockScope&) = delete;
    static bool Active() noexcept { return depth() > 0; }

private:
    static int& depth() noexcept {
        static thread_local int d = 0;
        return d;
    }
};

// Bytes one character takes at most in the character set with this id.
int BytesPerChar(unsigned charsetId);

// Quotes an identifier for dialect 3 ("A""B").
QString QuoteIdentifier(const QString& name);

// The connection a dataset works on: its own database, else its transaction's default one; the
// transaction it works in: its own, else that database's default one.
TIBDatabase* DatabaseOf(TIBDatabase* db, TIBTransaction* t);
TIBTransaction* TransactionOf(TIBDatabase* db, TIBTransaction* t);
// The statement object readied on that connection and transaction; "Database not assigned" or
// "Transaction not assigned" when there is none.
void UseConnection(TIBSQL& q, TIBDatabase* database, TIBTransaction* transaction);

} // namespace fbapi

// The connection, shared with the statement object (a friend of the database).
struct TIBDatabase::Impl {
    fbapi::Ref<Firebird::IAttachment> attachment;
    uint64_t serial = 0; // changes at every connection, so statements know to prepare again
    fbapi::TextCodec codec = fbapi::TextCodec::Win1252;
    std::vector<TIBTransaction*> transactions; // those whose default database this is
};
