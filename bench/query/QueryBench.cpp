// The query builder's run against the bare client interface, on demo archives of 1000 and of
// 1 000 000 launches, in the same run.
//
// The model: every field of the launch table shown, the clients joined with "Left" on their key
// (A.CODICE = CODICE_CLIENTE) bringing three of their fields, no condition, no grouping, no order.
// The builder has a connection of its own, attached once; every run gets a transaction with the
// launch list's parameters and a new builder window with that model, shown at a fixed size (none
// of this is timed).
//
// bench_query_run: from "&Esegui Query" pressed to the result's first screen painted (the
// viewport of the result grid has had its Paint event). Beside it the limit: the same statement's
// first 1000 rows fetched with the bare client interface into memory and shown by a plain
// QTableView of the result grid's size over a minimal model whose delegate draws each visible cell
// with one drawText. The steps of the best run are timed from the result query's open handlers
// (press to the opening of the query, its opening with the first rows, the result view set up,
// the paint); beside them, timed from outside on their own: the composition of the statement from
// the model, a bare prepare of the statement, and a bare prepare with the fetch of the first
// rows. The last line is ours against the limit on the largest archive; "flat" is ours on the
// largest archive over ours on the smallest.
//
// bench_query_nrec: "N.Rec." on the open result (every row fetched and counted, the count shown
// in a box that the message recorder answers) against the bare fetch of every row of the same
// statement, on the largest archive.

#include "BareClient.h"
#include "BenchUtil.h"
#include "BuilderBenchSupport.h"
#include "ComposizioneSql.h"
#include "DataSet.h"
#include "DefinizioniTabella.h"
#include "Formats.h"
#include "GridReference.h"
#include "HostCore.h"
#include "IBLquery.h"
#include "IBX.h"
#include "MessageBox.h"
#include "ModelloQuery.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QWindow>

#include <firebird/Interface.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kFirstRows = 1000;
constexpr int kWidth = 1280, kHeight = 800;
const QString kTabella = QStringLiteral("VERDIXLANCI");

using namespace benchbuilder;

// The model of the measurement: every launch field shown, the clients joined on their key.
query::TModello Modello(Connessione& c) {
    QStringList campi;
    for (const auto& [nome, tipo] : query::DefinizioniSuConnessione(&c.db, &c.tr)(kTabella))
        campi << nome;
    Check(!campi.isEmpty(), "the launch table has no fields");
    query::TModello m = query::RiempiModello(campi);
    const QString rifiuto = query::AggiungiTabella(
        m, QStringLiteral("CLIENTI"),
        {{QStringLiteral("CODICE_CLIENTE"), QStringLiteral("CODICE")}},
        {QStringLiteral("RAGSOC"), QStringLiteral("CITTA"), QStringLiteral("PROVINCIA")},
        query::TModoJoin::Left);
    Check(rifiuto.isEmpty(), "the clients could not be joined: " + rifiuto.toStdString());
    return m;
}

// One builder window on the connection, with the model, shown at its fixed size: the part of a
// run that is not timed.
class Builder {
public:
    Builder(Connessione& c, const QString& home, const query::TModello& modello) : c_(c) {
        c_.Inizio();
        const QString lavoro = QDir(home).filePath(QStringLiteral("lavoro")) + QLatin1Char('/');
        const QString bin = QDir(home).filePath(QStringLiteral("bin")) + QLatin1Char('/');
        form_ =
            std::make_unique<TIBLQueryForm>(&c_.db, QStringLiteral("DEMO"), lavoro, bin, kTabella);
        form_->ImpostaModello(modello);
        button_ = form_->findChild<QAbstractButton*>(QStringLiteral("ButtonEseguiInterrogazione"));
        Check(button_ && form_->DBGridRisp && form_->TabRispTmp,
              "the builder has no run button, result grid or result query");
        MostraAllaMisura(*form_, kWidth, kHeight);
        paint_.Watch(form_->DBGridRisp->viewport());
        // The result query's handlers mark its steps; the builder's own ones run first.
        TIBQuery* q = form_->TabRispTmp;
        auto beforeOpen = q->BeforeOpen;
        q->BeforeOpen = [this, beforeOpen](TDataSet* d) {
            if (beforeOpen)
                beforeOpen(d);
            aperta_ = Clock::now();
        };
        auto afterOpen = q->AfterOpen;
        q->AfterOpen = [this, afterOpen](TDataSet* d) {
            if (afterOpen)
                afterOpen(d);
            righe_ = Clock::now();
        };
    }
    ~Builder() {
        form_.reset();
        c_.Fine();
        Drain();
    }

    // The timed part: "&Esegui Query" pressed, until the result grid's first screen is painted.
    void Run() {
        paint_.Arm();
        t0_ = Clock::now();
        button_->click();
        vista_ = Clock::now();
        while (!paint_.Painted())
            QCoreApplication::processEvents();
        fine_ = Clock::now();
    }
    // Not timed: checks that the run showed its result.
    void CheckShown() const {
        Check(form_->DBGridRisp->isVisible() && form_->TabRispTmp->Active(),
              "the builder did not show its result");
    }

    double Seconds() const { return ::Seconds(t0_, fine_); }
    // The steps of the last run.
    std::string Steps() const {
        char s[256];
        std::snprintf(s, sizeof s,
                      "press to the query's opening %.2f ms, opening with the first rows %.2f ms, "
                      "result view set up %.2f ms, paint %.2f ms",
                      ::Seconds(t0_, aperta_) * 1e3, ::Seconds(aperta_, righe_) * 1e3,
                      ::Seconds(righe_, vista_) * 1e3, ::Seconds(vista_, fine_) * 1e3);
        return s;
    }

    TIBLQueryForm& Form() { return *form_; }
    std::string Sql() const { return form_->TabRispTmp->SQL.join(QLatin1Char('\n')).toStdString(); }
    // The sum of the keys of the first rows of the result.
    long Sum() const {
        TIBQuery* q = form_->TabRispTmp;
        const int id = q->FieldByName(QStringLiteral("ID"))->FieldNo();
        long sum = 0;
        for (int r = 0; r < kFirstRows && r < q->RecordCount(); ++r)
            sum += q->RowValue(r, id).toInt();
        return sum;
    }
    int Rows() const { return form_->TabRispTmp->RecordCount(); }
    QSize GridSize() const { return form_->DBGridRisp->size(); }

private:
    Connessione& c_;
    std::unique_ptr<TIBLQueryForm> form_;
    QAbstractButton* button_ = nullptr;
    PaintWatch paint_;
    Instant t0_, aperta_, righe_, vista_, fine_;
};

// Bare preparation of a statement on an attachment of its own: transaction, prepare, free.
double BarePrepare(bench::BareClient& client, const std::string& sql) {
    Firebird::ThrowStatusWrapper st(client.Status());
    Firebird::ITransaction* tra = client.Start();
    const Instant t0 = Clock::now();
    Firebird::IStatement* stmt = client.Attachment()->prepare(
        &st, tra, 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    const double s = Seconds(t0);
    stmt->free(&st);
    tra->commit(&st);
    return s;
}

struct Archive {
    explicit Archive(int launches)
        : launches(launches), home(bench::DemoHome(launches)),
          connessione(hostcore::DemoArchivePath(home)),
          client(hostcore::DemoArchivePath(home),
                 std::initializer_list<unsigned char>{isc_tpb_concurrency, isc_tpb_nowait}) {
        connessione.Inizio();
        modello = Modello(connessione);
        connessione.Fine();
    }
    int launches;
    QString home;
    Connessione connessione;
    bench::BareClient client;
    query::TModello modello;
    std::string sql;
    QSize grid;
    std::unique_ptr<bench::LimitView> limit;
    double ours = std::numeric_limits<double>::max();
    double base = std::numeric_limits<double>::max();
    double componi = std::numeric_limits<double>::max();
    double prepare = std::numeric_limits<double>::max();
    double bareFirst = std::numeric_limits<double>::max();
    std::string steps;
};

// A first run on each archive: the statement, the result grid's size, and both sides reading
// the same first rows.
void FirstRun(Archive& a) {
    Builder b(a.connessione, a.home, a.modello);
    b.Run();
    b.CheckShown();
    a.sql = b.Sql();
    a.grid = b.GridSize();
    Check(b.Rows() == kFirstRows, "the result did not fetch its first rows");
    a.limit = std::make_unique<bench::LimitView>(a.client, a.grid.width(), a.grid.height());
    Check(a.limit->Open(a.sql, kFirstRows) == b.Sum(), "the limit read other rows than ours");
    a.limit->Close();
    std::printf("launches=%d statement: %s\n", a.launches,
                QString::fromStdString(a.sql).simplified().toUtf8().constData());
    std::printf("launches=%d result grid %dx%d in a window of %dx%d\n", a.launches, a.grid.width(),
                a.grid.height(), kWidth, kHeight);
}

// One run of each side and of the steps timed from outside.
void Measure(Archive& a) {
    {
        Builder b(a.connessione, a.home, a.modello);
        b.Run();
        if (b.Seconds() < a.ours) {
            a.ours = b.Seconds();
            a.steps = b.Steps();
        }
    }
    Drain();
    const Instant t0 = Clock::now();
    a.limit->Open(a.sql, kFirstRows);
    a.base = std::min(a.base, Seconds(t0));
    a.limit->Close();
    Drain();
    const Instant t1 = Clock::now();
    const query::TComposizione c = query::Componi(a.modello, 0, int(a.modello.size()) - 1, kTabella,
                                                  [](const QString&) { return false; });
    a.componi = std::min(a.componi, Seconds(t1));
    Check(!c.Righe.isEmpty(), "the composition wrote no statement");
    a.prepare = std::min(a.prepare, BarePrepare(a.client, a.sql));
    const Instant t2 = Clock::now();
    a.client.Read(a.sql, kFirstRows);
    a.bareFirst = std::min(a.bareFirst, Seconds(t2));
}

int RunFirstScreen() {
    constexpr int kRuns = 15;
    std::vector<std::unique_ptr<Archive>> archives;
    for (int launches : {1000, 1000000})
        archives.push_back(std::make_unique<Archive>(launches));
    for (auto& a : archives)
        FirstRun(*a);
    // The sizes take turns, so that both see the same load of the machine.
    for (int i = 0; i < kRuns; ++i)
        for (auto& a : archives)
            Measure(*a);
    for (auto& a : archives) {
        std::printf("launches=%d run-to-first-screen ours=%.2f ms limit (bare first %d rows, "
                    "minimal view painted)=%.2f ms ours/limit=%.2f\n",
                    a->launches, a->ours * 1e3, kFirstRows, a->base * 1e3, a->ours / a->base);
        std::printf("launches=%d best run of ours in steps (from the result query's handlers): "
                    "%s\n",
                    a->launches, a->steps.c_str());
        std::printf("launches=%d timed from outside on their own: composition %.3f ms, bare "
                    "prepare %.2f ms, bare prepare and first %d rows %.2f ms\n",
                    a->launches, a->componi * 1e3, a->prepare * 1e3, kFirstRows,
                    a->bareFirst * 1e3);
    }
    const Archive& small = *archives[0];
    const Archive& big = *archives[1];
    std::printf("flat: ours at %d / ours at %d = %.2f\n", big.launches, small.launches,
                big.ours / small.ours);
    bench::PrintRatio(big.ours, big.base, 1.0);
    for (auto& a : archives)
        a->limit.reset();
    return 0;
}

int RunNumeroRecord() {
    constexpr int kRuns = 5;
    Archive a(1000000);
    MessageRecorder messages;
    const QString atteso = QStringLiteral("Numero record presenti: ");
    double ours = std::numeric_limits<double>::max();
    double bare = std::numeric_limits<double>::max();
    long bareRows = 0;
    for (int i = 0; i < kRuns; ++i) {
        {
            Builder b(a.connessione, a.home, a.modello);
            b.Run();
            b.CheckShown();
            a.sql = b.Sql();
            messages.Clear();
            const Instant t0 = Clock::now();
            b.Form().NumeroRecord();
            ours = std::min(ours, Seconds(t0));
            Check(messages.Count() == 1 && messages.Last().text.startsWith(atteso),
                  "N.Rec. did not show the count");
            if (i == 0)
                std::printf("launches=%d N.Rec. showed \"%s\"\n", a.launches,
                            messages.Last().text.toUtf8().constData());
        }
        Drain();
        const Instant t1 = Clock::now();
        a.client.Read(a.sql, -1, &bareRows);
        bare = std::min(bare, Seconds(t1));
    }
    const QString conteggio = messages.Last().text.mid(atteso.size()).remove(QLatin1Char('.'));
    Check(conteggio.toLong() == bareRows, "N.Rec. counted other rows than the bare fetch");
    std::printf("launches=%d N.Rec. ours=%.1f ms bare fetch of all %ld rows=%.1f ms "
                "ours/bare=%.2f\n",
                a.launches, ours * 1e3, bareRows, bare * 1e3, ours / bare);
    bench::PrintRatio(ours, bare, 1.3);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    formats::SetModuleDefaults();
    return bench::Main(argc, argv,
                       [] { return BENCH_QUERY_NREC ? RunNumeroRecord() : RunFirstScreen(); });
}
