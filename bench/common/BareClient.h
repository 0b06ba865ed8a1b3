#pragma once
// The bare client interface that the benchmarks measure against: one attachment as SYSDBA with
// the WIN1252 character set and SQL dialect 3, transactions with parameters built once, and the
// reading of rows that adds up their first column (an integer key).

#include <QString>

#include <firebird/Interface.h>

#include <initializer_list>
#include <string>

namespace bench {

class BareClient {
public:
    // Attaches to the database; `tpb` are the tags of the transactions that Start starts.
    BareClient(const QString& path, std::initializer_list<unsigned char> tpb);
    ~BareClient(); // detaches; errors on the way out are ignored
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    Firebird::IStatus* Status() const { return status_; }
    Firebird::IAttachment* Attachment() const { return att_; }
    Firebird::ITransaction* Start();

    // Fetches up to `rows` rows of the cursor (all when negative) into a buffer of the layout
    // `meta`; returns the sum of their first column and, in `read`, how many were fetched.
    long SumFirstColumn(Firebird::IResultSet* rs, Firebird::IMessageMetadata* meta, long rows,
                        long* read = nullptr);

    // In a transaction of its own: prepares `sql`, reads up to `rows` rows (all when negative),
    // ends cursor, statement and transaction; the sum of their first column, the count in `read`.
    long Read(const std::string& sql, long rows, long* read = nullptr);

private:
    Firebird::IMaster* master_;
    Firebird::IStatus* status_;
    Firebird::IAttachment* att_ = nullptr;
    Firebird::IXpbBuilder* tpb_ = nullptr;
};

// A cursor of its own on a client: a transaction, the prepared statement and its result set.
class BareCursor {
public:
    explicit BareCursor(BareClient& client) : client_(client) {}
    ~BareCursor(); // ends what is open; errors on the way out are ignored
    BareCursor(const BareCursor&) = delete;
    BareCursor& operator=(const BareCursor&) = delete;

    // Starts the transaction, prepares `sql` and opens the cursor; returns the output layout,
    // which the caller releases.
    Firebird::IMessageMetadata* Open(const std::string& sql);
    Firebird::IResultSet* Rows() const { return rs_; }
    // The cursor, the statement and the transaction end (committed).
    void End();

private:
    BareClient& client_;
    Firebird::ITransaction* tra_ = nullptr;
    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IResultSet* rs_ = nullptr;
};

} // namespace bench
