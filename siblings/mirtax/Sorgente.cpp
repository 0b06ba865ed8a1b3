/*
 * Runs a statement and delivers its rows as typed cells, from either a Firebird archive or a local
 * table file. ApriSorgente looks at the file's content and picks one of two classes; each opens
 * its query and collects the headings in its constructor, then fills the caller's cells on every
 * Prossima. Cells do not own their texts: these lie in buffers of the source that the next row
 * overwrites, so a row must be used before the next one is fetched and while the source lives.
 * Library errors come out as EMirtax.
 */
#include "Sorgente.h"

#include "LocalTable.h"
#include "Paths.h"
#include "formats/Formats.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace mirtax {

namespace {

using namespace Firebird;

// The message is cut to what the buffer holds; the buffer starts zeroed, so it is a valid string
// even if nothing is written.
std::string Messaggio(IStatus* s) {
    char testo[1024] = {};
    fb_get_master_interface()->getUtilInterface()->formatStatus(testo, sizeof testo, s);
    return testo;
}

// The remainders bound each part to its width, so the ten characters and the end mark fit in the
// buffer: 5, 3, 1899 gives "05/03/1899".
void DataTesto(unsigned y, unsigned m, unsigned d, std::string& out) {
    char b[16];
    std::snprintf(b, sizeof b, "%02u/%02u/%04u", d % 100, m % 100, y % 10000);
    out = b;
}

// Up to 10^18, exactly.
double Potenza10(int n) {
    static const double p[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                               1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    return n >= 0 && n <= 18 ? p[n] : std::pow(10.0, n);
}

// Holds one attachment, one read transaction and one open cursor for its whole life. The text of a
// cell points either into the row buffer or into the column's own string.
class SorgenteFirebird : public Sorgente {
public:
    SorgenteFirebird(const std::string& database, const std::string& sql)
        : master_(fb_get_master_interface()), status_(master_->getStatus()), st_(status_) {
        try {
            Apri(database, sql);
        } catch (const FbException& e) {
            const std::string m = Messaggio(e.getStatus());
            // With no attachment yet the database itself failed; after that it was the statement.
            // This must be read before Chiudi, which sets att_ to null.
            const Esito esito = att_ ? kIstruzione : kDatabase;
            Chiudi();
            throw EMirtax(esito, m);
        } catch (...) {
            // The EMirtax for a statement that is no SELECT passes here unchanged. The destructor
            // does not run for an object whose constructor throws, so the handles are closed by
            // hand.
            Chiudi();
            throw;
        }
    }
    ~SorgenteFirebird() override {
        Chiudi();
        status_->dispose();
    }

    const std::vector<std::string>& Intestazioni() const override { return intestazioni_; }

    bool Prossima(std::vector<Cella>& celle) override {
        try {
            // Each fetch overwrites buf_, which ends the life of the previous row's texts. A
            // result other than RESULT_OK, such as the end of the data, stops the reading.
            if (!rs_ || rs_->fetchNext(&st_, buf_.data()) != IStatus::RESULT_OK)
                return false;
            celle.resize(col_.size());
            for (size_t i = 0; i < col_.size(); ++i)
                Leggi(col_[i], celle[i]);
            return true;
        } catch (const FbException& e) {
            throw EMirtax(kIstruzione, Messaggio(e.getStatus()));
        }
    }

private:
    // The offsets are byte positions in buf_, taken from the metadata the cursor is opened with.
    struct Colonna {
        unsigned tipo = 0, offset = 0, nullo = 0, lunghezza = 0, sottotipo = 0;
        int scala = 0;
        std::string testo; // a blob's text or a date written out
    };

    // Each step needs the handle of the one before: attachment, transaction, statement, metadata,
    // cursor. A failed call throws through st_, and the constructor then closes whatever was
    // already opened.
    void Apri(const std::string& database, const std::string& sql) {
        IUtil* util = master_->getUtilInterface();
        IXpbBuilder* dpb = util->getXpbBuilder(&st_, IXpbBuilder::DPB, nullptr, 0);
        try {
            const QByteArray password = paths::AdminPassword().toUtf8();
            dpb->insertString(&st_, isc_dpb_user_name, "SYSDBA");
            dpb->insertString(&st_, isc_dpb_password, password.constData());
            // Makes the server exchange texts in Windows-1252, so the statement goes out and the
            // column texts come in without conversion here.
            dpb->insertString(&st_, isc_dpb_lc_ctype, "WIN1252");
            // The database name is given in Windows-1252; file names here are UTF-8.
            const QByteArray nome =
                formats::FromWin1252(QByteArray::fromStdString(database)).toUtf8();
            // Tells Firebird that the name passed to attachDatabase is UTF-8.
            dpb->insertTag(&st_, isc_dpb_utf8_filename);
            IProvider* prov = master_->getDispatcher();
            try {
                att_ = prov->attachDatabase(&st_, nome.constData(), dpb->getBufferLength(&st_),
                                            dpb->getBuffer(&st_));
            } catch (...) {
                // The provider and the parameter block are released on both paths; the attachment
                // does not need them once it is made.
                prov->release();
                throw;
            }
            prov->release();
        } catch (...) {
            dpb->dispose();
            throw;
        }
        dpb->dispose();

        // Read-only with snapshot isolation: all rows show the state at the start of the
        // transaction, whatever others commit during a long export.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency,
                                     isc_tpb_nowait};
        tra_ = att_->startTransaction(&st_, sizeof tpb, tpb);
        // The length is passed, so the text need not end in a NUL; 3 is the SQL dialect.
        stmt_ = att_->prepare(&st_, tra_, unsigned(sql.size()), sql.c_str(), 3,
                              IStatement::PREPARE_PREFETCH_METADATA);
        const unsigned tipo = stmt_->getType(&st_);
        if (tipo != isc_info_sql_stmt_select && tipo != isc_info_sql_stmt_select_for_upd)
            throw EMirtax(kIstruzione, "the statement is not a SELECT");
        meta_ = stmt_->getOutputMetadata(&st_);
        const unsigned n = meta_->getCount(&st_);
        col_.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            Colonna& c = col_[i];
            // The lowest bit of a Firebird type only says that the column may be null. It is
            // cleared so that the cases in Leggi match: 453 becomes 452, SQL_TEXT.
            c.tipo = meta_->getType(&st_, i) & ~1u;
            c.offset = meta_->getOffset(&st_, i);
            c.nullo = meta_->getNullOffset(&st_, i);
            c.lunghezza = meta_->getLength(&st_, i);
            c.scala = meta_->getScale(&st_, i);
            c.sottotipo = unsigned(meta_->getSubType(&st_, i));
            const char* alias = meta_->getAlias(&st_, i);
            intestazioni_.emplace_back(alias && *alias ? alias : meta_->getField(&st_, i));
        }
        // Room for one row. It is sized once, so the offsets stay valid for every fetch.
        buf_.assign(meta_->getMessageLength(&st_), 0);
        // The cursor gets the same metadata the offsets were read from, which makes the rows
        // arrive in that layout.
        rs_ = stmt_->openCursor(&st_, tra_, nullptr, nullptr, meta_, 0);
    }

    // Decodes one column of the current row. The caller reuses its cells, so the text left from
    // the previous row is cleared first.
    void Leggi(Colonna& c, Cella& out) {
        const unsigned char* p = buf_.data() + c.offset;
        out.testo = nullptr;
        out.lunghezza = 0;
        // A nonzero indicator means null, and the value bytes are then not looked at.
        if (*reinterpret_cast<const ISC_SHORT*>(buf_.data() + c.nullo)) {
            out.tipo = TipoCella::Vuota;
            return;
        }
        switch (c.tipo) {
        // CHAR values arrive padded with blanks to their full length: "ROMA" in a CHAR(10) comes
        // as ten bytes and leaves as four. The text stays in the row buffer.
        case SQL_TEXT: {
            size_t n = c.lunghezza;
            while (n && p[n - 1] == ' ')
                --n;
            out.tipo = TipoCella::Testo;
            out.testo = reinterpret_cast<const char*>(p);
            out.lunghezza = n;
            return;
        }
        // A VARCHAR starts with a two-byte length, and its trailing blanks are data, so they are
        // kept.
        case SQL_VARYING: {
            uint16_t n;
            std::memcpy(&n, p, 2);
            out.tipo = TipoCella::Testo;
            out.testo = reinterpret_cast<const char*>(p + 2);
            out.lunghezza = n;
            return;
        }
        // The first argument only selects the integer type of the template; its value is not used.
        case SQL_SHORT:
            Scalato(int16_t(), p, c.scala, out);
            return;
        case SQL_LONG:
            Scalato(int32_t(), p, c.scala, out);
            return;
        case SQL_INT64:
            Scalato(int64_t(), p, c.scala, out);
            return;
        case SQL_FLOAT: {
            float f;
            std::memcpy(&f, p, sizeof f);
            out.tipo = TipoCella::Numero;
            out.numero = f;
            return;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            std::memcpy(&out.numero, p, sizeof(double));
            out.tipo = TipoCella::Numero;
            return;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, p, sizeof d);
            Giorno(c, d, 0, TipoCella::Data, out);
            return;
        }
        // Firebird counts time in ten-thousandths of a second: noon is 432000000, which gives 0.5
        // of a day.
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, p, sizeof t);
            out.tipo = TipoCella::Ora;
            out.numero = double(t) / (86400.0 * 10000);
            return;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, p, sizeof ts);
            Giorno(c, ts.timestamp_date, ts.timestamp_time, TipoCella::DataOra, out);
            return;
        }
        case SQL_BOOLEAN:
            out.tipo = TipoCella::Testo;
            c.testo = *p ? "Vero" : "Falso";
            out.testo = c.testo.data();
            out.lunghezza = c.testo.size();
            return;
        case SQL_BLOB:
            // Subtype 1 is text; a blob of another kind has no cell form and is left empty.
            if (c.sottotipo != 1) {
                out.tipo = TipoCella::Vuota;
                return;
            }
            LeggiBlob(*reinterpret_cast<const ISC_QUAD*>(p), c.testo);
            out.tipo = TipoCella::Testo;
            out.testo = c.testo.data();
            out.lunghezza = c.testo.size();
            return;
        default:
            out.tipo = TipoCella::Vuota;
            return;
        }
    }

    // NUMERIC columns are integers with a negative scale: 12345 with scale -2 gives 123.45.
    // Dividing by an exact power of ten avoids the error of multiplying by an inexact 0.01.
    template <class T> static void Scalato(T, const unsigned char* p, int scala, Cella& out) {
        T v;
        std::memcpy(&v, p, sizeof v);
        out.tipo = TipoCella::Numero;
        out.numero = scala < 0 ? double(v) / Potenza10(-scala) : double(v) * Potenza10(scala);
    }

    // Gives a day number from kPrimoGiornoSicuro on and a text before it. 1 March 1900 is 15079
    // for Firebird, less 15018 makes 61, a number; the day before makes 60 and becomes
    // "28/02/1900".
    void Giorno(Colonna& c, ISC_DATE d, ISC_TIME t, TipoCella tipo, Cella& out) {
        const double giorno = double(int64_t(d) - kGiornoZeroIsc) + double(t) / (86400.0 * 10000);
        if (giorno >= kPrimoGiornoSicuro) {
            out.tipo = tipo;
            out.numero = giorno;
            return;
        }
        // The text form holds the date alone, also for a timestamp.
        unsigned y = 0, m = 0, g = 0;
        master_->getUtilInterface()->decodeDate(d, &y, &m, &g);
        DataTesto(y, m, g, c.testo);
        out.tipo = TipoCella::Testo;
        out.testo = c.testo.data();
        out.lunghezza = c.testo.size();
    }

    // Reads a whole text blob into the column's string. The blob id is valid within the
    // transaction of the cursor, so this has to happen while that is open.
    void LeggiBlob(ISC_QUAD id, std::string& out) {
        out.clear();
        IBlob* blob = att_->openBlob(&st_, tra_, &id, 0, nullptr);
        try {
            char parte[32768];
            for (;;) {
                unsigned letti = 0;
                const int rc = blob->getSegment(&st_, sizeof parte, parte, &letti);
                // RESULT_SEGMENT means the segment was longer than the buffer and the next call
                // brings its rest, so both results add bytes and any other ends the loop.
                if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
                    out.append(parte, letti);
                else
                    break;
            }
            blob->close(&st_);
        } catch (...) {
            // A successful close releases the interface by itself; when an exception comes first,
            // it must be released here.
            blob->release();
            throw;
        }
    }

    // Closes in the reverse order of Apri and sets each handle to null, so it copes with a partly
    // opened source and with a second call. Its own status wrapper records errors instead of
    // throwing, as a noexcept function called from the destructor requires.
    void Chiudi() noexcept {
        CheckStatusWrapper s(status_);
        if (rs_) {
            rs_->close(&s);
            // Here and below, a successful call has already released the interface; only a failed
            // one leaves that to us.
            if (s.getState() & IStatus::STATE_ERRORS)
                rs_->release();
            rs_ = nullptr;
        }
        if (meta_) {
            meta_->release();
            meta_ = nullptr;
        }
        if (stmt_) {
            s.init();
            stmt_->free(&s);
            if (s.getState() & IStatus::STATE_ERRORS)
                stmt_->release();
            stmt_ = nullptr;
        }
        if (tra_) {
            s.init();
            // Nothing was changed, so the commit merely ends the transaction; rollback and then
            // plain release are the fallbacks.
            tra_->commit(&s);
            if (s.getState() & IStatus::STATE_ERRORS) {
                s.init();
                tra_->rollback(&s);
                if (s.getState() & IStatus::STATE_ERRORS)
                    tra_->release();
            }
            tra_ = nullptr;
        }
        if (att_) {
            s.init();
            att_->detach(&s);
            if (s.getState() & IStatus::STATE_ERRORS)
                att_->release();
            att_ = nullptr;
        }
    }

    IMaster* master_;
    // Declared ahead of st_, which wraps it: members are initialised in the order of their
    // declaration.
    IStatus* status_;
    ThrowStatusWrapper st_;
    IAttachment* att_ = nullptr;
    ITransaction* tra_ = nullptr;
    IStatement* stmt_ = nullptr;
    IMessageMetadata* meta_ = nullptr;
    IResultSet* rs_ = nullptr;
    std::vector<Colonna> col_;
    std::vector<std::string> intestazioni_;
    std::vector<unsigned char> buf_;
};

// A local table file: its query as the builder runs it ("SELECT * FROM FILE.DB ..."), in the
// folder of the file.
class SorgenteLocale : public Sorgente {
public:
    SorgenteLocale(const QString& file, const std::string& sql) {
        // The folder acts as the database, and the statement itself names the table file in it.
        q_.DatabaseName = QFileInfo(file).absolutePath();
        q_.SQL = QStringList{formats::FromWin1252(QByteArray::fromStdString(sql))};
        try {
            q_.Open();
        } catch (const std::exception& e) {
            throw EMirtax(kIstruzione, e.what());
        }
        for (TField* f : q_.Fields())
            intestazioni_.push_back(formats::ToWin1252(f->FieldName()).toStdString());
        // One buffer per column, reused for every row, since a cell only points at its text.
        testi_.resize(q_.Fields().size());
    }
    ~SorgenteLocale() override {
        // An exception leaving a destructor would end the program, so a failing close is dropped.
        try {
            q_.Close();
        } catch (...) {
        }
    }
    const std::vector<std::string>& Intestazioni() const override { return intestazioni_; }

    bool Prossima(std::vector<Cella>& celle) override {
        try {
            // The open query already stands on its first row, so the first call must not advance
            // or that row would be lost.
            if (!primo_)
                q_.Next();
            primo_ = false;
            if (q_.Eof())
                return false;
            const auto& campi = q_.Fields();
            celle.resize(campi.size());
            for (size_t i = 0; i < campi.size(); ++i)
                Leggi(*campi[i], testi_[i], celle[i]);
            return true;
        } catch (const EMirtax&) {
            // EMirtax is itself a std::exception; without this handler the next one would replace
            // its code with kIstruzione.
            throw;
        } catch (const std::exception& e) {
            throw EMirtax(kIstruzione, e.what());
        }
    }

private:
    // The converted bytes are kept in the column's buffer because the cell stores no copy of its
    // own.
    static void Testo(const QString& s, std::string& buf, Cella& out) {
        buf = formats::ToWin1252(s).toStdString();
        out.tipo = TipoCella::Testo;
        out.testo = buf.data();
        out.lunghezza = buf.size();
    }

    static void Leggi(const TField& f, std::string& buf, Cella& out) {
        // The reset makes the cell empty, which is the result for a null field, and removes the
        // values of the previous row.
        out = Cella();
        if (f.IsNull())
            return;
        const QVariant v = f.Value();
        switch (f.DataType()) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftLargeint:
        case TFieldType::ftAutoInc:
        case TFieldType::ftFloat:
        case TFieldType::ftBCD:
            out.tipo = TipoCella::Numero;
            out.numero = f.AsFloat();
            return;
        case TFieldType::ftDate:
        case TFieldType::ftDateTime: {
            const bool conOra = f.DataType() == TFieldType::ftDateTime;
            const QDate d = conOra ? v.toDateTime().date() : v.toDate();
            const QTime t = conOra ? v.toDateTime().time() : QTime(0, 0);
            // Julian days give the whole days since 30 December 1899, milliseconds the fraction: 1
            // January 2000 at 06:00 is 36526.25.
            const double giorno = double(d.toJulianDay() - QDate(1899, 12, 30).toJulianDay()) +
                                  t.msecsSinceStartOfDay() / 86400000.0;
            // The same limit as for archive rows, so early dates look alike from both sources.
            if (giorno < kPrimoGiornoSicuro) {
                Testo(d.toString(QStringLiteral("dd/MM/yyyy")), buf, out);
                return;
            }
            out.tipo = conOra ? TipoCella::DataOra : TipoCella::Data;
            out.numero = giorno;
            return;
        }
        case TFieldType::ftTime:
            out.tipo = TipoCella::Ora;
            out.numero = v.toTime().msecsSinceStartOfDay() / 86400000.0;
            return;
        case TFieldType::ftBoolean:
            Testo(v.toBool() ? QStringLiteral("Vero") : QStringLiteral("Falso"), buf, out);
            return;
        // The cell stays empty, as the reset above left it.
        case TFieldType::ftBlob:
            return;
        default:
            Testo(v.toString(), buf, out);
            return;
        }
    }

    TLocalQuery q_;
    // True until the first call of Prossima.
    bool primo_ = true;
    std::vector<std::string> intestazioni_;
    std::vector<std::string> testi_;
};

// Decides by the first 16 bytes, the end mark included, not by the file's extension. A name that
// is no readable local file, such as "host:path", gives false and is left to Firebird.
bool IsTabellaLocale(const QString& file) {
    QFile f(file);
    if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

} // namespace

// The decoded name serves the test and the local source; SorgenteFirebird gets the original bytes
// and converts them itself.
std::unique_ptr<Sorgente> ApriSorgente(const std::string& database, const std::string& sql) {
    const QString nome = formats::FromWin1252(QByteArray::fromStdString(database));
    if (IsTabellaLocale(nome))
        return std::make_unique<SorgenteLocale>(nome, sql);
    return std::make_unique<SorgenteFirebird>(database, sql);
}

} // namespace mirtax
