// The query builder's SOMMAPROG against the bare client interface and the bare SQLite library, on
// a demo archive of 100 000 launches, in the same run.
//
// The model: every field of the launch table shown (the rows the builder fills at its
// construction), PESO with the condition "(CALC (SOMMAPROG(PESO,ID)) AS Progressiva)". The
// builder has a connection of its own, attached once; every run gets a transaction with the
// launch list's parameters, a new builder window with that model shown at a fixed size, and a new
// temporary working directory, so each run makes its local table anew (none of this is timed).
//
// Ours: from "&Esegui Query" pressed to the result grid's viewport painted: the statement opened,
// rerun with "ORDER BY ID", read to its end, written with the running sum of PESO into the local
// table under the working directory, and that table shown. The steps of the best run are timed
// from the archive result's handlers and signals (press to the first opening, the first opening
// with its first rows, the rerun with its first rows, the rest of the rows, from the last row read
// to the view set up, the paint); beside them, timed on their own: the ordered statement opened
// and read to its end by the builder's dataset, and the local table written and its query opened
// from those rows.
//
// The baseline: the same ordered statement fetched with the bare client interface, every row's
// buffer copied into memory as it arrives, then those rows inserted with their running sum in
// one transaction into a fresh SQLite file through the library's C interface (a table of the same
// column count; texts bound as UTF-8 text, numbers, dates and times as numbers, the file without
// syncs as the local tables write theirs). Both sides must give the same number of rows and the
// same last running sum.

#include "BareClient.h"
#include "BenchUtil.h"
#include "BuilderBenchSupport.h"
#include "DataSet.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBLquery.h"
#include "IBX.h"
#include "LocalTable.h"
#include "ModelloQuery.h"
#include "Procedurali.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>

#include <firebird/Interface.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kLaunches = 100000;
constexpr int kRuns = 5;
constexpr int kWidth = 1280, kHeight = 800;
const QString kTabella = QStringLiteral("VERDIXLANCI");
const QString kCalcolo = QStringLiteral("(CALC (SOMMAPROG(PESO,ID)) AS Progressiva)");

using namespace benchbuilder;

double Ms(Instant from, Instant to) {
    return Seconds(from, to) * 1e3;
}

QString Cartella(const QTemporaryDir& dir) {
    return dir.path() + QLatin1Char('/');
}

// The model of the measurement: the builder's own rows of the launch table, PESO with the
// running sum.
query::TModello Modello(query::TModello m) {
    bool trovato = false;
    for (query::TRigaQuery& r : m)
        if (r.Nome == QLatin1String("PESO")) {
            r.Condizione = kCalcolo;
            trovato = true;
        }
    Check(trovato, "the builder's model has no PESO row");
    return m;
}

// The running sum's last value and the number of rows of a result the builder shows (not timed).
struct Esito {
    long rows = 0;
    double last = 0;
};

// One builder window on the connection, with the model, in a working directory of its own,
// shown at its fixed size: the part of a run that is not timed.
class Builder {
public:
    Builder(Connessione& c, const query::TModello* modello) : c_(c) {
        Check(lavoro_.isValid(), "no temporary working directory");
        c_.Inizio();
        form_ = std::make_unique<TIBLQueryForm>(&c_.db, QStringLiteral("DEMO"), Cartella(lavoro_),
                                                Cartella(lavoro_), kTabella);
        if (modello)
            form_->ImpostaModello(*modello);
        button_ = form_->findChild<QAbstractButton*>(QStringLiteral("ButtonEseguiInterrogazione"));
        Check(button_ && form_->DBGridRisp && form_->TabRispTmp,
              "the builder has no run button, result grid or result query");
        MostraAllaMisura(*form_, kWidth, kHeight);
        paint_.Watch(form_->DBGridRisp->viewport());
        // The archive result's handlers mark its openings; the builder's own ones run first.
        TIBQuery* q = form_->TabRispTmp;
        auto beforeOpen = q->BeforeOpen;
        q->BeforeOpen = [this, beforeOpen](TDataSet* d) {
            if (beforeOpen)
                beforeOpen(d);
            if (aperture_ < 2)
                apre_[aperture_] = Clock::now();
        };
        auto afterOpen = q->AfterOpen;
        q->AfterOpen = [this, afterOpen](TDataSet* d) {
            if (afterOpen)
                afterOpen(d);
            if (aperture_ < 2)
                aperta_[aperture_] = Clock::now();
            ++aperture_;
        };
        // The last chunk read after the rerun marks the end of the rows.
        QObject::connect(q, &TDataSet::rowsAppended, q, [this] { letta_ = Clock::now(); });
    }
    ~Builder() {
        form_.reset();
        c_.Fine();
        Drain();
    }

    // The timed part: "&Esegui Query" pressed, until the result grid's viewport is painted.
    void Run() {
        paint_.Arm();
        aperture_ = 0;
        t0_ = Clock::now();
        letta_ = t0_;
        button_->click();
        vista_ = Clock::now();
        while (!paint_.Painted())
            QCoreApplication::processEvents();
        fine_ = Clock::now();
    }

    TIBLQueryForm& Form() { return *form_; }
    double Seconds() const { return ::Seconds(t0_, fine_); }
    std::string Steps() const {
        char s[512];
        std::snprintf(s, sizeof s,
                      "press to the first opening %.1f ms, first opening with its first rows "
                      "%.1f ms, to the rerun %.1f ms, rerun with ORDER BY and its first rows "
                      "%.1f ms, the rest of the rows %.1f ms, last row read to the view set up "
                      "(local table written, its query opened) %.1f ms, paint %.1f ms",
                      Ms(t0_, apre_[0]), Ms(apre_[0], aperta_[0]), Ms(aperta_[0], apre_[1]),
                      Ms(apre_[1], aperta_[1]), Ms(aperta_[1], letta_), Ms(letta_, vista_),
                      Ms(vista_, fine_));
        return s;
    }
    // Not timed: checks that the run showed the local result, and reads it to its end.
    Esito Result() const {
        Check(aperture_ == 2, "the archive result was not opened twice (statement and rerun)");
        TDataSet* r = form_->Risposta();
        Check(IsLocalDataSet(r) && form_->DBGridRisp->isVisible() && r->Active(),
              "the builder did not show the local result");
        Check(form_->TabRispTmp->SQL.last() == QLatin1String("ORDER BY ID"),
              "the statement was not rerun in the order of ID");
        r->FetchAll();
        Esito e;
        e.rows = r->RecordCount();
        if (e.rows > 0)
            e.last = r->RowValue(int(e.rows) - 1,
                                 r->FieldByName(QStringLiteral("Progressiva"))->FieldNo())
                         .toDouble();
        return e;
    }
    std::string Sql() const { return form_->TabRispTmp->SQL.join(QLatin1Char('\n')).toStdString(); }

private:
    Connessione& c_;
    QTemporaryDir lavoro_;
    std::unique_ptr<TIBLQueryForm> form_;
    QAbstractButton* button_ = nullptr;
    PaintWatch paint_;
    int aperture_ = 0;
    Instant t0_, apre_[2], aperta_[2], letta_, vista_, fine_;
};

// ---------------------------------------------------------------------------------------------
// The baseline

template <typename T> T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct Colonna {
    unsigned type, length, offset, nullOffset;
    int scale;
    std::string name;
};

// Every row's fetch buffer, copied as it arrives, in chunks that are never moved.
struct BareRows {
    std::vector<Colonna> columns;
    unsigned length = 0;
    long count = 0;
    std::vector<std::unique_ptr<unsigned char[]>> chunks;
    static constexpr long kPerChunk = 4096;
    const unsigned char* Row(long r) const {
        return chunks[size_t(r / kPerChunk)].get() + size_t(r % kPerChunk) * length;
    }
};

void Fetch(bench::BareClient& client, const std::string& sql, BareRows& out) {
    bench::BareCursor cursor(client);
    Firebird::IMessageMetadata* meta = cursor.Open(sql);
    Firebird::ThrowStatusWrapper st(client.Status());
    out.length = meta->getMessageLength(&st);
    out.columns.clear();
    for (unsigned i = 0, n = meta->getCount(&st); i < n; ++i)
        out.columns.push_back({meta->getType(&st, i) & ~1u, meta->getLength(&st, i),
                               meta->getOffset(&st, i), meta->getNullOffset(&st, i),
                               meta->getScale(&st, i), meta->getAlias(&st, i)});
    std::vector<unsigned char> buffer(out.length);
    out.count = 0;
    out.chunks.clear();
    while (cursor.Rows()->fetchNext(&st, buffer.data()) == Firebird::IStatus::RESULT_OK) {
        if (out.count % BareRows::kPerChunk == 0)
            out.chunks.push_back(
                std::make_unique<unsigned char[]>(size_t(out.length) * BareRows::kPerChunk));
        std::memcpy(out.chunks.back().get() + size_t(out.count % BareRows::kPerChunk) * out.length,
                    buffer.data(), out.length);
        ++out.count;
    }
    meta->release();
    cursor.End();
}

// Windows-1252 bytes as UTF-8 (a text of plain ASCII is taken as it is).
const char* Utf8(const unsigned char* p, size_t n, std::string& room, size_t& size) {
    static const char16_t alti[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    size_t i = 0;
    while (i < n && p[i] < 0x80)
        ++i;
    if (i == n) {
        size = n;
        return reinterpret_cast<const char*>(p);
    }
    room.assign(reinterpret_cast<const char*>(p), i);
    for (; i < n; ++i) {
        const unsigned c = p[i] < 0x80 ? p[i] : p[i] < 0xA0 ? alti[p[i] - 0x80] : p[i];
        if (c < 0x80) {
            room += char(c);
        } else if (c < 0x800) {
            room += char(0xC0 | (c >> 6));
            room += char(0x80 | (c & 0x3F));
        } else {
            room += char(0xE0 | (c >> 12));
            room += char(0x80 | ((c >> 6) & 0x3F));
            room += char(0x80 | (c & 0x3F));
        }
    }
    size = room.size();
    return room.data();
}

// A text in the row's own buffer outlives the step; one converted into `room` is copied.
sqlite3_destructor_type Lifetime(const char* text, const std::string& room) {
    return text == room.data() ? SQLITE_TRANSIENT : SQLITE_STATIC;
}

class Sqlite {
public:
    explicit Sqlite(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            Fail("open");
    }
    ~Sqlite() { sqlite3_close_v2(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;
    void Exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail(sql);
    }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s, nullptr) != SQLITE_OK)
            Fail(sql);
        return s;
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("sqlite: " + what + ": " + sqlite3_errmsg(db_));
    }
    sqlite3* db_ = nullptr;
};

constexpr int64_t kMsecsPerDay = 86400000;
constexpr int64_t kJulianOfFirebirdZero = 2400001; // 17 November 1858

// The rows with their running sum of `somma` into a new file; returns the last running sum.
double Insert(const BareRows& rows, const std::string& file, const std::string& somma) {
    Sqlite db(file);
    db.Exec("PRAGMA synchronous=OFF");
    std::string columns, marks;
    int sommata = -1;
    for (size_t c = 0; c < rows.columns.size(); ++c) {
        const Colonna& k = rows.columns[c];
        if (k.name == somma)
            sommata = int(c);
        columns += "\"C" + std::to_string(c) + "_" + k.name + "\" " +
                   (k.type == SQL_VARYING || k.type == SQL_TEXT ? "VARCHAR" : "NUMBER") + ", ";
        marks += "?, ";
    }
    Check(sommata >= 0 && rows.columns[size_t(sommata)].type == SQL_LONG,
          "the bare result has no integer " + somma);
    db.Exec("CREATE TABLE DATI (" + columns + "\"Progressiva\" DOUBLE)");
    db.Exec("BEGIN");
    sqlite3_stmt* ins = db.Prepare("INSERT INTO DATI VALUES (" + marks + "?)");
    std::string room;
    double progressiva = 0;
    const int n = int(rows.columns.size());
    for (long r = 0; r < rows.count; ++r) {
        const unsigned char* row = rows.Row(r);
        for (int c = 0; c < n; ++c) {
            const Colonna& k = rows.columns[size_t(c)];
            if (Load<short>(row + k.nullOffset)) {
                sqlite3_bind_null(ins, c + 1);
                continue;
            }
            const unsigned char* p = row + k.offset;
            switch (k.type) {
            case SQL_VARYING: {
                size_t size = 0;
                const char* t = Utf8(p + 2, Load<uint16_t>(p), room, size);
                sqlite3_bind_text(ins, c + 1, t, int(size), Lifetime(t, room));
                break;
            }
            case SQL_TEXT: {
                size_t len = k.length;
                while (len > 0 && p[len - 1] == ' ')
                    --len;
                size_t size = 0;
                const char* t = Utf8(p, len, room, size);
                sqlite3_bind_text(ins, c + 1, t, int(size), Lifetime(t, room));
                break;
            }
            case SQL_SHORT:
                sqlite3_bind_int(ins, c + 1, Load<int16_t>(p));
                break;
            case SQL_LONG:
                sqlite3_bind_int(ins, c + 1, Load<int32_t>(p));
                break;
            case SQL_INT64:
                sqlite3_bind_int64(ins, c + 1, Load<int64_t>(p));
                break;
            case SQL_FLOAT:
                sqlite3_bind_double(ins, c + 1, Load<float>(p));
                break;
            case SQL_DOUBLE:
                sqlite3_bind_double(ins, c + 1, Load<double>(p));
                break;
            case SQL_TYPE_DATE:
                sqlite3_bind_int64(ins, c + 1, Load<ISC_DATE>(p) + kJulianOfFirebirdZero);
                break;
            case SQL_TYPE_TIME:
                sqlite3_bind_int64(ins, c + 1, Load<ISC_TIME>(p) / 10);
                break;
            case SQL_TIMESTAMP: {
                const auto ts = Load<ISC_TIMESTAMP>(p);
                sqlite3_bind_int64(ins, c + 1,
                                   (ts.timestamp_date + kJulianOfFirebirdZero) * kMsecsPerDay +
                                       ts.timestamp_time / 10);
                break;
            }
            case SQL_BOOLEAN:
                sqlite3_bind_int(ins, c + 1, *p ? 1 : 0);
                break;
            default:
                throw std::runtime_error("the bare insert reads no column of type " +
                                         std::to_string(k.type));
            }
        }
        const unsigned char* s = row + rows.columns[size_t(sommata)].offset;
        if (!Load<short>(row + rows.columns[size_t(sommata)].nullOffset))
            progressiva += Load<int32_t>(s);
        sqlite3_bind_double(ins, n + 1, progressiva);
        if (sqlite3_step(ins) != SQLITE_DONE)
            db.Fail("insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    db.Exec("COMMIT");
    return progressiva;
}

// Not timed: the last running sum as the bare file holds it.
double LastStored(const std::string& file) {
    Sqlite db(file);
    sqlite3_stmt* s = db.Prepare("SELECT \"Progressiva\" FROM DATI ORDER BY rowid DESC LIMIT 1");
    const double v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_double(s, 0) : std::nan("");
    sqlite3_finalize(s);
    return v;
}

// ---------------------------------------------------------------------------------------------

struct Migliore {
    double value = std::numeric_limits<double>::max();
    void Take(double v) { value = std::min(value, v); }
    double Ms() const { return value * 1e3; }
};

int Measure() {
    const QString home = bench::DemoHome(kLaunches);
    Connessione connessione(hostcore::DemoArchivePath(home));
    bench::BareClient client(
        hostcore::DemoArchivePath(home),
        std::initializer_list<unsigned char>{isc_tpb_concurrency, isc_tpb_nowait});

    // A first run: the model, the statement, and both sides reading the same rows.
    query::TModello modello;
    std::string sql;
    Esito nostro;
    {
        Builder vuoto(connessione, nullptr);
        modello = Modello(vuoto.Form().Modello());
    }
    {
        Builder b(connessione, &modello);
        b.Run();
        nostro = b.Result();
        sql = b.Sql();
    }
    std::printf("launches=%d statement: %s\n", kLaunches,
                QString::fromStdString(sql).simplified().toUtf8().constData());
    QTemporaryDir bareDir;
    Check(bareDir.isValid(), "no temporary folder for the bare file");
    int bareRun = 0;
    const auto bareFile = [&] {
        return QDir(bareDir.path())
            .filePath(QStringLiteral("bare%1.db").arg(bareRun))
            .toStdString();
    };
    BareRows bare;
    Fetch(client, sql, bare);
    const double bareLast = Insert(bare, bareFile(), "PESO");
    Check(bare.count == nostro.rows, "ours shows " + std::to_string(nostro.rows) +
                                         " rows, the bare fetch read " +
                                         std::to_string(bare.count));
    Check(LastStored(bareFile()) == bareLast, "the bare file holds another last sum");
    Check(nostro.last == bareLast, "the last running sum differs: ours " +
                                       std::to_string(nostro.last) + ", bare " +
                                       std::to_string(bareLast));
    std::printf("launches=%d rows=%ld columns=%zu+1 last running sum: ours=%.0f bare=%.0f\n",
                kLaunches, bare.count, bare.columns.size(), nostro.last, bareLast);
    std::fflush(stdout);

    Migliore ours, fetch, insert, base, letturaDataset, scrittura;
    std::string steps;
    for (int i = 0; i < kRuns; ++i) {
        {
            Builder b(connessione, &modello);
            b.Run();
            if (b.Seconds() < ours.value)
                steps = b.Steps();
            ours.Take(b.Seconds());
            const Esito e = b.Result();
            Check(e.rows == nostro.rows && e.last == nostro.last, "a run showed other rows");
        }
        Drain();
        {
            ++bareRun;
            const Instant t0 = Clock::now();
            Fetch(client, sql, bare);
            const Instant t1 = Clock::now();
            Insert(bare, bareFile(), "PESO");
            const Instant t2 = Clock::now();
            fetch.Take(Seconds(t0, t1));
            insert.Take(Seconds(t1, t2));
            base.Take(Seconds(t0, t2));
            QFile::remove(QString::fromStdString(bareFile()));
        }
        {
            // The builder's parts on their own: the ordered statement read by its dataset, then
            // the local table written from those rows and its query opened.
            connessione.Inizio();
            TIBQuery q;
            q.SetDatabase(&connessione.db);
            q.SetTransaction(&connessione.tr);
            q.ParamCheck = false;
            q.SQL = QString::fromStdString(sql).split(QLatin1Char('\n'));
            const Instant t0 = Clock::now();
            q.Open();
            q.FetchAll();
            const Instant t1 = Clock::now();
            QTemporaryDir lavoro;
            const auto f = query::LeggiFunzioneProcedurale(kCalcolo.mid(6));
            Check(f.has_value(), "the calculation names no procedural function");
            const Instant t2 = Clock::now();
            query::TEsitoProcedurale esito =
                query::EseguiFunzioneProcedurale(*f, q, Cartella(lavoro), nullptr);
            const Instant t3 = Clock::now();
            Check(esito.Risposta != nullptr,
                  "the local table was not written: " + esito.Errore.toStdString());
            letturaDataset.Take(Seconds(t0, t1));
            scrittura.Take(Seconds(t2, t3));
            esito.Risposta.reset();
            esito.Tabella.reset();
            q.Close();
            connessione.Fine();
        }
        Drain();
    }
    std::printf("launches=%d SOMMAPROG run-to-result-painted ours=%.1f ms baseline (bare fetch "
                "%.1f ms + bare SQLite insert %.1f ms)=%.1f ms ours/baseline=%.2f\n",
                kLaunches, ours.Ms(), fetch.Ms(), insert.Ms(), base.Ms(), ours.value / base.value);
    std::printf("launches=%d best run of ours in steps: %s\n", kLaunches, steps.c_str());
    std::printf("launches=%d timed on their own: the ordered statement read to its end by the "
                "builder's dataset %.1f ms, the local table written from those rows and its "
                "query opened %.1f ms\n",
                kLaunches, letturaDataset.Ms(), scrittura.Ms());
    bench::PrintRatio(ours.value, base.value, 1.5);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    formats::SetModuleDefaults();
    return bench::Main(argc, argv, [] { return Measure(); });
}
