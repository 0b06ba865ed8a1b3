/*
 * Wraps the Firebird client interface in two layers: a client that holds one attachment and its
 * transaction parameters, and a cursor that borrows that client. Both get transactions from Start,
 * which reuses the parameter block built at construction. A client's calls share one status
 * object, so a client serves one caller at a time and must outlive its cursors. Failures surface
 * as exceptions through the status wrapper.
 */
#include "BareClient.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

BareClient::BareClient(const QString& path, std::initializer_list<unsigned char> tpb) {
    master_ = Firebird::fb_get_master_interface();
    status_ = master_->getStatus();
    Firebird::ThrowStatusWrapper st(status_);
    Firebird::IUtil* util = master_->getUtilInterface();
    Firebird::IXpbBuilder* dpb = util->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1252");
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    Firebird::IProvider* prov = master_->getDispatcher();
    const std::string p = path.toStdString();
    att_ = prov->attachDatabase(&st, p.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    prov->release();
    tpb_ = util->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
    for (unsigned char tag : tpb)
        tpb_->insertTag(&st, tag);
}

BareClient::~BareClient() {
    Firebird::ThrowStatusWrapper st(status_);
    try {
        if (tpb_)
            tpb_->dispose();
        if (att_)
            att_->detach(&st);
    } catch (...) {
    }
    // The status goes last because the wrapper used by the detach above still writes to it.
    status_->dispose();
}

Firebird::ITransaction* BareClient::Start() {
    Firebird::ThrowStatusWrapper st(status_);
    return att_->startTransaction(&st, tpb_->getBufferLength(&st), tpb_->getBuffer(&st));
}

long BareClient::SumFirstColumn(Firebird::IResultSet* rs, Firebird::IMessageMetadata* meta,
                                long rows, long* read) {
    Firebird::ThrowStatusWrapper st(status_);
    std::vector<unsigned char> buffer(meta->getMessageLength(&st));
    const unsigned idOffset = meta->getOffset(&st, 0);
    long n = 0, sum = 0;
    // The limit is tested before the fetch, so no row beyond it is requested: with rows = 1000
    // there are exactly 1000 fetches if the result is long enough, and with 0 none.
    while ((rows < 0 || n < rows) &&
           rs->fetchNext(&st, buffer.data()) == Firebird::IStatus::RESULT_OK) {
        int32_t id;
        // Four bytes are copied whatever the column's declared type, so the first column must be a
        // 32-bit integer. The copy also avoids relying on the buffer's alignment.
        std::memcpy(&id, buffer.data() + idOffset, sizeof id);
        sum += id;
        ++n;
    }
    if (read)
        *read = n;
    return sum;
}

long BareClient::Read(const std::string& sql, long rows, long* read) {
    Firebird::ThrowStatusWrapper st(status_);
    Firebird::ITransaction* tra = Start();
    Firebird::IStatement* stmt =
        att_->prepare(&st, tra, 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    // Passing the statement's own layout makes the cursor deliver rows in the format by which
    // SumFirstColumn sizes its buffer and finds its offset.
    Firebird::IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
    const long sum = SumFirstColumn(rs, meta, rows, read);
    rs->close(&st);
    meta->release();
    stmt->free(&st);
    tra->commit(&st);
    return sum;
}

BareCursor::~BareCursor() {
    try {
        End();
    } catch (...) {
    }
}

Firebird::IMessageMetadata* BareCursor::Open(const std::string& sql) {
    // Each handle is stored in its member as soon as it exists, so if a later step throws, End can
    // still release the earlier ones.
    Firebird::ThrowStatusWrapper st(client_.Status());
    tra_ = client_.Start();
    stmt_ = client_.Attachment()->prepare(&st, tra_, 0, sql.c_str(), 3,
                                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* meta = stmt_->getOutputMetadata(&st);
    rs_ = stmt_->openCursor(&st, tra_, nullptr, nullptr, meta, 0);
    return meta;
}

void BareCursor::End() {
    Firebird::ThrowStatusWrapper st(client_.Status());
    if (rs_)
        rs_->close(&st);
    // Clearing each pointer once its object is ended makes a second End harmless, as when the
    // destructor runs after an explicit call.
    rs_ = nullptr;
    if (stmt_)
        stmt_->free(&st);
    stmt_ = nullptr;
    if (tra_)
        tra_->commit(&st);
    tra_ = nullptr;
}

} // namespace bench
