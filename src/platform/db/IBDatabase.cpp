// Connections and transactions.

#include "FbApi.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

using namespace Firebird;
using fbapi::Ref;
using fbapi::Status;
using fbapi::XpbPtr;

namespace {

// Opens, creates and closes Firebird connections, and starts and ends the transactions that run
// over them. Databases and transactions hold plain pointers to each other: a database lists the
// transactions registered with it, a transaction knows its default database and any further ones,
// and each destructor takes its object out of the other side. Closing a database first rolls back
// its transactions, and each of those first closes its datasets, so the order is datasets,
// transaction, attachment. Firebird errors arrive as exceptions thrown by Status, which is why
// members are changed only after the call that could fail.
std::atomic<uint64_t> connectionSerial{0};

// What the parameter list of a connection says. Lines are either "key=value" (keys
// case-insensitive, an "isc_dpb_" prefix allowed) or, for creation, USER "name",
// PASSWORD "secret", PAGE_SIZE 4096 and DEFAULT CHARACTER SET name.
struct ConnectionParams {
    // dbCharset matters only when a database is created. An empty string or a pageSize of 0 means
    // the list did not give that setting.
    QString user, password, role, lcCtype, dbCharset;
    int pageSize = 0;
};

// Strips one pair of matching quotes after trimming: "my role" in double quotes gives my role. A
// single quote character alone stays as it is because of the length test, and quotes inside the
// text are not touched.
QString Unquote(const QString& s) {
    const QString t = s.trimmed();
    if (t.size() >= 2 && (t.front() == QLatin1Char('"') || t.front() == QLatin1Char('\'')) &&
        t.back() == t.front())
        return t.mid(1, t.size() - 2);
    return t;
}

// Tries three forms on each line in turn: key=value, the character set clause, then a word
// followed by a value. When a setting is given twice, the later line wins; a line that fits no
// form, or an unknown key, raises EIBError.
ConnectionParams ParseConnectionParams(const QStringList& lines) {
    static const QRegularExpression word(QStringLiteral("^([A-Za-z_]+)\\s+(.*)$"));
    static const QRegularExpression charset(
        QStringLiteral("^DEFAULT\\s+CHARACTER\\s+SET\\s+(\\S+)$"),
        QRegularExpression::CaseInsensitiveOption);
    ConnectionParams p;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const int eq = int(line.indexOf(QLatin1Char('=')));
        QString key, value;
        // The equals sign splits the line only when no space stands before it. In PASSWORD "a=b"
        // the part before the sign contains a space, so the line falls through to the word form
        // and the password stays a=b.
        if (eq > 0 && !line.left(eq).contains(QLatin1Char(' '))) {
            key = line.left(eq).trimmed().toLower();
            // Unlike the word form, this one does not unquote: quote characters here are part of
            // the value.
            value = line.mid(eq + 1).trimmed();
            // The prefix is 8 characters long, so isc_dpb_user_name becomes user_name.
            if (key.startsWith(QLatin1String("isc_dpb_")))
                key = key.mid(8);
        } else if (const auto m = charset.match(line); m.hasMatch()) {
            // This form has to be tried before the word form, which would also match the line,
            // read its key as "default" and refuse it.
            p.dbCharset = Unquote(m.captured(1));
            continue;
        } else if (const auto w = word.match(line); w.hasMatch()) {
            key = w.captured(1).toLower();
            value = Unquote(w.captured(2));
        } else {
            throw EIBError(QStringLiteral("Unknown connection parameter: %1").arg(line));
        }
        // Short and long spellings lead to the same field. A page size that is not a number
        // becomes 0, which Connect treats as not given.
        if (key == QLatin1String("user_name") || key == QLatin1String("user"))
            p.user = value;
        else if (key == QLatin1String("password"))
            p.password = value;
        else if (key == QLatin1String("lc_ctype"))
            p.lcCtype = value;
        else if (key == QLatin1String("sql_role_name") || key == QLatin1String("role"))
            p.role = value;
        else if (key == QLatin1String("page_size"))
            p.pageSize = value.toInt();
        else if (key == QLatin1String("set_db_charset"))
            p.dbCharset = value;
        else
            throw EIBError(QStringLiteral("Unknown connection parameter: %1").arg(line));
    }
    return p;
}

// An empty value leaves the tag out of the block altogether instead of sending an empty string.
void InsertString(Status& st, IXpbBuilder* b, unsigned char tag, const QString& v) {
    if (!v.isEmpty())
        b->insertString(&st, tag, v.toUtf8().constData());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TIBDatabase

TIBDatabase::TIBDatabase() : d(std::make_unique<Impl>()) {}

// When Close fails, the reference is released directly, since a destructor must not throw. The
// transactions still registered then drop their pointer to this database, because their own
// destructors would otherwise reach into a destroyed object.
TIBDatabase::~TIBDatabase() {
    try {
        Close();
    } catch (...) {
        d->attachment.reset();
    }
    const std::vector<TIBTransaction*> transactions = d->transactions;
    for (TIBTransaction* t : transactions)
        t->DatabaseGone(this);
}

bool TIBDatabase::Connected() const {
    return bool(d->attachment);
}

void* TIBDatabase::Attachment() const {
    return d->attachment.get();
}

// The interface offers no way to read its count, so one reference is added and given back:
// release() returns what remains. With one holder the count goes 1, 2, 1 and the result is 1.
int TIBDatabase::AttachmentRefCount() const {
    if (!d->attachment)
        return 0;
    d->attachment->addRef();
    return d->attachment->release();
}

// The field is set before the call below, so SetDefaultDatabase finds a default transaction
// already there and leaves it alone. A transaction that already has a default database keeps it.
// Ownership of the transaction does not pass to the database.
void TIBDatabase::SetDefaultTransaction(TIBTransaction* t) {
    defaultTransaction_ = t;
    if (t && !t->DefaultDatabase())
        t->SetDefaultDatabase(this);
}

namespace {

// The attachment for the connection's DPB, created or attached.
IAttachment* Connect(const TIBDatabase& db, bool create, fbapi::TextCodec& codec) {
    if (db.DatabaseName.trimmed().isEmpty())
        throw EIBError(QStringLiteral("Database name is empty"));
    const ConnectionParams p = ParseConnectionParams(db.Params);
    QString lcCtype = p.lcCtype;
    // The character set is taken from lc_ctype in the parameter list, else from the CharacterSet
    // property, else from the library default.
    if (lcCtype.isEmpty())
        lcCtype = db.CharacterSet.isEmpty() ? DefaultCharacterSet() : db.CharacterSet;

    Status st;
    XpbPtr dpb(fbapi::Util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    InsertString(st, dpb.get(), isc_dpb_user_name, p.user);
    InsertString(st, dpb.get(), isc_dpb_password, p.password);
    InsertString(st, dpb.get(), isc_dpb_sql_role_name, p.role);
    InsertString(st, dpb.get(), isc_dpb_lc_ctype, lcCtype);
    dpb->insertInt(&st, isc_dpb_sql_dialect, db.SQLDialect);
    if (create) {
        // Without a positive size the tag is left out and the server chooses the page size.
        if (p.pageSize > 0)
            dpb->insertInt(&st, isc_dpb_page_size, p.pageSize);
        // A new database gets the connection's character set as its default unless the list names
        // another.
        InsertString(st, dpb.get(), isc_dpb_set_db_charset,
                     p.dbCharset.isEmpty() ? lcCtype : p.dbCharset);
    }

    const QByteArray name = QFile::encodeName(db.DatabaseName);
    Ref<IProvider> provider(fbapi::Master()->getDispatcher());
    const unsigned length = dpb->getBufferLength(&st);
    // The buffer belongs to the builder, so dpb has to stay alive until the attach or create call
    // has returned.
    const unsigned char* buffer = dpb->getBuffer(&st);
    IAttachment* att = create ? provider->createDatabase(&st, name.constData(), length, buffer)
                              : provider->attachDatabase(&st, name.constData(), length, buffer);
    // Reached only when the connection was made, since a failed call above throws. The codec
    // follows the character set actually sent, so text is converted the way the server expects it.
    codec = fbapi::CodecForCharset(lcCtype);
    return att;
}

} // namespace

// Does nothing when already connected, whereas CreateDatabase raises an error. The codec goes
// through a local variable so that a failed attempt leaves the members as they were.
void TIBDatabase::Open() {
    if (Connected())
        return;
    fbapi::TextCodec codec;
    d->attachment.reset(Connect(*this, false, codec));
    d->codec = codec;
    // A new number even when the same database is opened again: statements prepared on the earlier
    // attachment are invalid on this one and recognise that by the changed serial.
    d->serial = ++connectionSerial;
}

void TIBDatabase::CreateDatabase() {
    if (Connected())
        throw EIBError(QStringLiteral("Database is already connected"));
    fbapi::TextCodec codec;
    d->attachment.reset(Connect(*this, true, codec));
    d->codec = codec;
    d->serial = ++connectionSerial;
}

// Firebird refuses to detach while transactions are open, so they are ended first; their
// uncommitted work is rolled back. If detach throws, the attachment is kept and Connected() stays
// true.
void TIBDatabase::Close() {
    if (!Connected())
        return;
    // Works on a copy, because closing datasets runs event handlers that may change the list of
    // registered transactions.
    const std::vector<TIBTransaction*> transactions = d->transactions;
    for (TIBTransaction* t : transactions)
        t->DatabaseClosing();
    Status st;
    d->attachment->detach(&st);
    d->attachment.Forget();
}

// Reads in a short read-only transaction of its own, so the caller's transactions are neither used
// nor ended. If the query throws, the destructor of the local transaction rolls back and removes
// it from the list.
QStringList TIBDatabase::TableNames(bool systemTables) {
    TIBTransaction t;
    t.Params = QStringList{QStringLiteral("isc_tpb_read_committed"),
                           QStringLiteral("isc_tpb_rec_version"), QStringLiteral("isc_tpb_read")};
    // Linked by hand, because SetDefaultDatabase would also make this local object the default
    // transaction of a database that has none. The entry in the list is needed so that closing the
    // database reaches it; the destructor takes it out again.
    t.db_ = this;
    d->transactions.push_back(&t);
    QStringList names;
    {
        // The inner block destroys the statement before the transaction it works in is committed.
        TIBSQL q;
        q.Database = this;
        q.Transaction = &t;
        q.SQL << QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS")
              << QStringLiteral("WHERE RDB$VIEW_BLR IS NULL")
              << (systemTables ? QStringLiteral("")
                               : QStringLiteral("AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))
              << QStringLiteral("ORDER BY RDB$RELATION_NAME");
        // The system table stores names padded with blanks, hence the trimming.
        for (q.ExecQuery(); !q.Eof(); q.Next())
            names << q.Value(0).toString().trimmed();
    }
    t.Commit();
    return names;
}

// Compares with the name as stored, so case matters: a generator created without quotes is stored
// in upper case, and gen_x does not find GEN_X. The local transaction is handled as in TableNames.
bool TIBDatabase::GeneratorExists(const QString& name) {
    TIBTransaction t;
    t.Params = QStringList{QStringLiteral("isc_tpb_read_committed"),
                           QStringLiteral("isc_tpb_rec_version"), QStringLiteral("isc_tpb_read")};
    t.db_ = this;
    d->transactions.push_back(&t);
    bool found = false;
    {
        TIBSQL q;
        q.Database = this;
        q.Transaction = &t;
        q.SQL << QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS")
              << QStringLiteral("WHERE RDB$GENERATOR_NAME = :NAME");
        q.Params().Set(QStringLiteral("NAME"), name);
        q.ExecQuery();
        // COUNT(*) yields exactly one row even when nothing matches, so no test for the end of the
        // result is needed.
        found = q.Value(0).toLongLong() > 0;
    }
    t.Commit();
    return found;
}

// ---------------------------------------------------------------------------------------------
// TIBTransaction

struct TIBTransaction::Impl {
    // Empty means no transaction is active; InTransaction tests nothing else.
    Ref<ITransaction> tra;
};

TIBTransaction::TIBTransaction() : d(std::make_unique<Impl>()) {}

// Ends an active transaction by rollback, so work not committed before destruction is lost. This
// comes first because it needs the datasets and databases still linked.
TIBTransaction::~TIBTransaction() {
    DatabaseClosing();
    // Datasets that name this transaction forget it; they are closed by now, so forgetting
    // runs no close handler.
    const std::vector<TDataSet*> linked = dataSets_;
    // Iterates over a copy, since SetTransaction unregisters the dataset from dataSets_. Datasets
    // that only work here through a database's default transaction do not name this one and are
    // skipped.
    for (TDataSet* ds : linked) {
        if (auto* d = qobject_cast<TIBDataSet*>(ds); d && d->Transaction() == this) {
            try {
                d->SetTransaction(nullptr);
            } catch (...) {
                UnregisterDataSet(d);
            }
        }
    }
    if (db_) {
        auto& list = db_->d->transactions;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (db_->defaultTransaction_ == this)
            db_->defaultTransaction_ = nullptr;
    }
    for (TIBDatabase* other : others_) {
        auto& list = other->d->transactions;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

// Called from the database's destructor, so it only drops pointers and never calls back into the
// database. No further database moves up to become the default, so db_ can be null while others_
// still has entries.
void TIBTransaction::DatabaseGone(TIBDatabase* db) {
    if (db_ == db)
        db_ = nullptr;
    others_.erase(std::remove(others_.begin(), others_.end(), db), others_.end());
}

// The first database added becomes the default: after adding A and then B, db_ is A and others_
// holds B. A null pointer or a database already present is ignored. The set is fixed while a
// transaction is active, since its sub-transactions were started on exactly these attachments.
void TIBTransaction::AddDatabase(TIBDatabase* db) {
    if (!db || HasDatabase(db))
        return;
    if (InTransaction())
        throw EIBError(QStringLiteral("Cannot change the databases of an active transaction"));
    if (!db_) {
        SetDefaultDatabase(db);
        return;
    }
    others_.push_back(db);
    db->d->transactions.push_back(this);
}

// The default database is not removed here, the call simply returns; SetDefaultDatabase changes or
// clears it.
void TIBTransaction::RemoveDatabase(TIBDatabase* db) {
    if (!db || db == db_ || !HasDatabase(db))
        return;
    if (InTransaction())
        throw EIBError(QStringLiteral("Cannot change the databases of an active transaction"));
    others_.erase(std::remove(others_.begin(), others_.end(), db), others_.end());
    auto& list = db->d->transactions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int TIBTransaction::DatabaseCount() const {
    return (db_ ? 1 : 0) + int(others_.size());
}

// The default database comes first, when there is one. With default A and others B and C, index 0
// is A and index 2 is others_[1], which is C; without a default, index 0 is others_[0].
TIBDatabase* TIBTransaction::Databases(int i) const {
    if (i < 0 || i >= DatabaseCount())
        return nullptr;
    if (db_)
        return i == 0 ? db_ : others_[size_t(i - 1)];
    return others_[size_t(i)];
}

bool TIBTransaction::HasDatabase(TIBDatabase* db) const {
    return db && (db == db_ || std::find(others_.begin(), others_.end(), db) != others_.end());
}

// The previous default leaves the transaction entirely and is not moved to others_. Passing null
// just removes the default.
void TIBTransaction::SetDefaultDatabase(TIBDatabase* db) {
    if (db == db_)
        return;
    if (InTransaction())
        throw EIBError(QStringLiteral("Cannot change the database of an active transaction"));
    if (db_) {
        auto& list = db_->d->transactions;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (db_->defaultTransaction_ == this)
            db_->defaultTransaction_ = nullptr;
    }
    db_ = db;
    if (db_) {
        const auto added = std::find(others_.begin(), others_.end(), db_);
        if (added != others_.end())
            others_.erase(added); // already registered with the database
        else
            db_->d->transactions.push_back(this);
        // Only fills an empty place: a default transaction chosen earlier for that database stays.
        if (!db_->defaultTransaction_)
            db_->defaultTransaction_ = this;
    }
}

bool TIBTransaction::InTransaction() const {
    return bool(d->tra);
}

void* TIBTransaction::Handle() const {
    return d->tra.get();
}

namespace {

// Writes the tags in the order of the list, accepting names with or without the isc_tpb_ prefix in
// any case. An unknown name raises EIBError, so a misspelt option cannot silently change the
// isolation.
void BuildTpb(Status& st, IXpbBuilder* tpb, const QStringList& words) {
    struct Word {
        const char* name;
        unsigned char tag;
    };
    static const Word known[] = {
        {"concurrency", isc_tpb_concurrency},
        {"consistency", isc_tpb_consistency},
        {"read_committed", isc_tpb_read_committed},
        {"rec_version", isc_tpb_rec_version},
        {"no_rec_version", isc_tpb_no_rec_version},
        {"wait", isc_tpb_wait},
        {"nowait", isc_tpb_nowait},
        {"read", isc_tpb_read},
        {"write", isc_tpb_write},
        {"ignore_limbo", isc_tpb_ignore_limbo},
        {"no_auto_undo", isc_tpb_no_auto_undo},
        {"autocommit", isc_tpb_autocommit},
        {"restart_requests", isc_tpb_restart_requests},
    };
    bool any = false;
    for (const QString& raw : words) {
        const QString word = raw.trimmed();
        if (word.isEmpty())
            continue;
        QString key = word.toLower();
        if (key.startsWith(QLatin1String("isc_tpb_")))
            key = key.mid(8);
        const int eq = int(key.indexOf(QLatin1Char('=')));
        // For "isc_tpb_lock_timeout = 10" the prefix is gone by now, the sign stands at position
        // 13, and 10 is inserted as seconds. A negative or non-numeric value is refused.
        if (eq > 0 && key.left(eq).trimmed() == QLatin1String("lock_timeout")) {
            bool ok = false;
            const int seconds = key.mid(eq + 1).trimmed().toInt(&ok);
            if (!ok || seconds < 0)
                throw EIBError(QStringLiteral("Unknown transaction parameter: %1").arg(word));
            tpb->insertInt(&st, isc_tpb_lock_timeout, seconds);
            any = true;
            continue;
        }
        const auto it = std::find_if(std::begin(known), std::end(known),
                                     [&](const Word& w) { return key == QLatin1String(w.name); });
        if (it == std::end(known))
            throw EIBError(QStringLiteral("Unknown transaction parameter: %1").arg(word));
        tpb->insertTag(&st, it->tag);
        any = true;
    }
    // A list that is empty or holds only blank lines gives a snapshot transaction that may write
    // and waits on locks. A single recognised word turns these defaults off as a whole.
    if (!any) {
        tpb->insertTag(&st, isc_tpb_concurrency);
        tpb->insertTag(&st, isc_tpb_write);
        tpb->insertTag(&st, isc_tpb_wait);
    }
}

} // namespace

// With one database the attachment starts the transaction; with several, the distributed
// transaction coordinator does, using the same options for each. The handle is stored only after a
// successful start, so a failure leaves the transaction inactive.
void TIBTransaction::StartTransaction() {
    if (InTransaction())
        throw EIBError(QStringLiteral("Transaction is already active"));
    if (!db_)
        throw EIBError(QStringLiteral("Transaction has no database"));
    if (!db_->Connected())
        throw EIBError(QStringLiteral("Database is not connected"));
    Status st;
    XpbPtr tpb(fbapi::Util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0));
    BuildTpb(st, tpb.get(), Params);
    if (!Distributed()) {
        d->tra.reset(db_->d->attachment->startTransaction(&st, tpb->getBufferLength(&st),
                                                          tpb->getBuffer(&st)));
        return;
    }
    // Checked before the builder exists, so this error has nothing to clean up.
    for (TIBDatabase* other : others_) {
        if (!other->Connected())
            throw EIBError(
                QStringLiteral("Database is not connected: %1").arg(other->DatabaseName));
    }
    // One distributed transaction: a sub-transaction on each attachment, ended together.
    IDtcStart* builder = fbapi::Master()->getDtc()->startBuilder(&st);
    // No smart pointer owns the builder, so each failure up to and including start() has to
    // dispose of it by hand.
    try {
        builder->addWithTpb(&st, db_->d->attachment.get(), tpb->getBufferLength(&st),
                            tpb->getBuffer(&st));
        for (TIBDatabase* other : others_)
            builder->addWithTpb(&st, other->d->attachment.get(), tpb->getBufferLength(&st),
                                tpb->getBuffer(&st));
    } catch (...) {
        builder->dispose();
        throw;
    }
    ITransaction* started = nullptr;
    try {
        started = builder->start(&st); // disposes of the builder when it succeeds
    } catch (...) {
        builder->dispose();
        throw;
    }
    d->tra.reset(started);
}

namespace {
void RequireActive(bool active) {
    if (!active)
        throw EIBError(QStringLiteral("Transaction is not active"));
}
} // namespace

// Posts pending records, closes the datasets, then commits. An exception from posting or closing
// leaves the transaction active with nothing committed.
void TIBTransaction::Commit() {
    RequireActive(InTransaction());
    PostDataSets();
    CloseDataSets();
    Status st;
    // If this commit throws, Forget() is not reached and the transaction stays active, so the
    // caller can still roll back. A failed distributed commit, by contrast, leaves it inactive.
    if (!Distributed()) {
        d->tra->commit(&st);
        d->tra.Forget();
        return;
    }
    // Two phases: a database that cannot keep its work refuses at the prepare (commit-time
    // triggers and deferred checks run there), and then nothing is kept anywhere.
    try {
        d->tra->prepare(&st, 0, nullptr);
        d->tra->commit(&st);
        d->tra.Forget();
    } catch (const EIBError&) {
        try {
            Status rb;
            d->tra->rollback(&rb);
            d->tra.Forget();
        } catch (...) {
            d->tra.reset(); // what could not be rolled back is left to limbo recovery
        }
        // Passes on the original error; a second one from the rollback is swallowed above so that
        // it cannot hide the cause.
        throw;
    }
}

namespace {
void RefuseWhenDistributed(bool distributed) {
    if (distributed)
        throw EIBError(QStringLiteral(
            "A transaction over several databases ends only with Commit or Rollback"));
}
} // namespace

// The handle remains valid and the datasets stay open, so there is no Forget() and no closing
// here.
void TIBTransaction::CommitRetaining() {
    RequireActive(InTransaction());
    RefuseWhenDistributed(Distributed());
    PostDataSets();
    Status st;
    d->tra->commitRetaining(&st);
}

// Pending records are not posted, since the work is being discarded. If the rollback throws, the
// handle is kept.
void TIBTransaction::Rollback() {
    RequireActive(InTransaction());
    CloseDataSets();
    Status st;
    d->tra->rollback(&st);
    d->tra.Forget();
}

// Datasets are neither posted nor closed, and the same handle goes on being used.
void TIBTransaction::RollbackRetaining() {
    RequireActive(InTransaction());
    RefuseWhenDistributed(Distributed());
    Status st;
    d->tra->rollbackRetaining(&st);
}

// A dataset can be registered both when it names the transaction and when it opens its cursor; it
// is listed once.
void TIBTransaction::RegisterDataSet(TDataSet* ds) {
    if (ds && std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end())
        dataSets_.push_back(ds);
}

void TIBTransaction::UnregisterDataSet(TDataSet* ds) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), ds), dataSets_.end());
}

// Iterates over a copy, because a dataset may unregister itself while closing.
void TIBTransaction::CloseDataSets() {
    const std::vector<TDataSet*> open = dataSets_;
    for (TDataSet* ds : open) {
        if (ds->Active())
            ds->Close();
    }
}

void TIBTransaction::PostDataSets() {
    // A record typed and not yet posted is part of the work being committed: closing the
    // datasets, or keeping them open past the commit, would lose it silently.
    const std::vector<TDataSet*> open = dataSets_;
    for (TDataSet* ds : open) {
        const TDataSetState s = ds->State();
        // An inserted record in which nothing was entered is not posted, so committing creates no
        // empty row.
        if ((s == TDataSetState::dsEdit || s == TDataSetState::dsInsert) && ds->Modified())
            ds->Post();
    }
}

void TIBTransaction::ForceCloseDataSets() noexcept {
    const std::vector<TDataSet*> open = dataSets_;
    for (TDataSet* ds : open) {
        // The pointer is only compared with the current list here, not dereferenced, as a close
        // handler may have removed the dataset or destroyed it.
        if (std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end())
            continue; // closing another one took it away
        // A TIBDataSet can be closed against its handler's refusal; other datasets get one
        // ordinary attempt.
        if (auto* d = qobject_cast<TIBDataSet*>(ds)) {
            d->ForceClose();
        } else {
            try {
                ds->Close();
            } catch (...) {
            }
        }
    }
}

// Closing any one database of a distributed transaction rolls back the whole of it. Nothing may
// escape from here, because destructors and the closing of the database depend on it.
void TIBTransaction::DatabaseClosing() noexcept {
    // The transaction ends whatever the datasets' close handlers do.
    ForceCloseDataSets();
    if (!d->tra)
        return;
    try {
        Status st;
        d->tra->rollback(&st);
        d->tra.Forget();
    } catch (...) {
        // The rollback failed, for example on a lost connection: the reference is released so that
        // the transaction counts as ended.
        d->tra.reset();
    }
}
