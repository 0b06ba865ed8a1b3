// The launch grid against the bare client interface, on the same archive in the same run.
//
// "open": the launch grid set up as the browser sets it up (a query on the launch list, project
// 530, situation 2, the stored layout of the user with its ordering on an indexed column) is
// created, its query opened and the grid shown offscreen until its first screen is painted, with
// the first 1000 rows fetched. "order": on the open grid, a double-click on the title of another
// indexed column orders by it (the layout is stored, the query reopened, the screen painted); the
// runs take turns between two indexed columns. Beside each, the bare fetch of the same first 1000
// rows with the same statement (the grid's, ORDER BY included): attach once, then per run start a
// transaction with the same parameters, prepare, open a cursor, fetch 1000 rows and read their
// first column. Both sizes of the archive are measured, to show that the cost does not grow with
// the table. Beside them, for an opening, the limit: the same first rows fetched bare into memory
// and painted by a plain QTableView of the grid's size over a minimal model whose delegate draws
// each visible cell with one drawText; and the peer: Qt's QSqlQueryModel over Qt's Firebird driver
// in a QTableView of the same size, with Qt's own fetching. For a reordering the limit is the bare
// fetch in the new order repainted by the open minimal view, plus the bare writing of the same
// layout rows in one committed transaction. The last line is ours against the limit. Each side's
// setting up before a run and its closing after it are not timed; the
// sides and the sizes take turns and the best of each is kept. "ours" is printed twice: to the
// painted first screen (the figure of the ratio), and until the grid was shown with its data
// ready, before the paint. The best run of ours is also printed in its steps, timed from the
// handlers of the query and the steps of the list: for an opening, the grid's widgets, the
// reading of its settings, the query (layout rows, ordering, statement and first rows), the layout
// applied and the grid shown, the paint; for a reordering, the double-click with the layout read,
// compared and stored, the comparison again at the query's close, the query, the layout applied
// and shown, the paint.

#include "BareClient.h"
#include "BenchUtil.h"
#include "GridReference.h"
#include "IBX.h"
#include "QXTGrid.h"

#include <QApplication>
#include <QStringList>

#include <firebird/Interface.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kFirstRows = 1000;
constexpr int kRuns = 25;
constexpr int kProject = 530;
constexpr int kSituation = 2;
constexpr int kUser = 1;
constexpr int kWidth = 1280, kHeight = 800;
const char* const kStoredOrder = "DATA_CREAZIONE";
const char* const kOrders[] = {"SCADENZA", "DATA_CREAZIONE"};

const QStringList kList{QStringLiteral("SELECT"), QStringLiteral("  *"),
                        QStringLiteral("FROM"),   QStringLiteral("  VERDIXLANCI"),
                        QStringLiteral("WHERE"),  QStringLiteral("  ID IS NOT NULL")};

using Instant = std::chrono::steady_clock::time_point;

double Seconds(std::chrono::steady_clock::time_point t0) {
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}

// The bare client interface: one attachment; per run a transaction, a prepared statement and a
// cursor over the first rows.
class Bare {
public:
    // The parameters of the browser's archive transaction.
    explicit Bare(const QString& path)
        : client_(path, {isc_tpb_concurrency, isc_tpb_nowait}), cursor_(client_) {}
    // The timed part: transaction, statement, cursor and the first rows; returns the sum of
    // their first column.
    long Fetch(const std::string& sql) {
        Firebird::IMessageMetadata* meta = cursor_.Open(sql);
        const long sum = client_.SumFirstColumn(cursor_.Rows(), meta, kFirstRows);
        meta->release();
        return sum;
    }
    // Not timed: the cursor, the statement and the transaction end.
    void End() { cursor_.End(); }

private:
    bench::BareClient client_;
    bench::BareCursor cursor_;
};

// The launch list of the browser: its archive transaction, its query and its grid.
class Lista {
public:
    explicit Lista(TIBDatabase& db) {
        tr_.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr_.SetDefaultDatabase(&db);
    }
    ~Lista() { Close(); }

    // The timed part of opening: grid, query, layout and ordering, first screen. The query and
    // the grid are set up as the launch browser sets them up, its open and close handlers
    // included.
    void Open() {
        punti_.clear();
        query_ = std::make_unique<TIBQuery>();
        query_->SetDatabase(tr_.DefaultDatabase());
        query_->SetTransaction(&tr_);
        query_->ParamCheck = false;
        grid_ = std::make_unique<TQXTGrid>();
        grid_->resize(kWidth, kHeight);
        Punto("grid widgets");
        TIBQuery* q = query_.get();
        TQXTGrid* g = grid_.get();
        query_->BeforeOpen = [q, g](TDataSet*) {
            if (g->Tag == 1)
                return;
            q->SQL = kList;
            g->SQLIniziale = q->SQL;
            g->CaricaAspettoGriglia();
        };
        query_->BeforeClose = [this, q, g](TDataSet*) {
            if (g->Tag != 1 && q->Active() && !g->RipristinoInCorso) {
                Punto("double-click with the layout read and stored");
                g->MemorizzaAspettoGriglia();
                Punto("layout compared again at the close");
            }
        };
        // Called first by the grid's own handler, before the layout is applied.
        query_->AfterOpen = [this](TDataSet*) { Punto("query and first rows"); };
        grid_->CodiceProgetto = kProject;
        grid_->Utente = kUser;
        grid_->SetSituazione(kSituation);
        grid_->NomeTabellaGriglia = QStringLiteral("VERDIXLANCI");
        grid_->SetSorgenteDati(query_.get());
        Punto("settings read");
        grid_->TabellaPiccola = true;
        grid_->RicercaAbilitata = true;
        query_->Open();
        Show();
    }
    // The timed part of reordering: a double-click on the title of the column.
    void OrderBy(const char* column) {
        punti_.clear();
        TField* f = query_->FieldByName(QLatin1String(column));
        grid_->OrdinaDaDoppioClic(true, f->Index(), Qt::NoModifier);
        Show();
    }
    // Not timed: the query closes (storing the layout), the grid and the query go, the
    // transaction ends.
    void Close() {
        if (query_)
            query_->Close();
        grid_.reset();
        query_.reset();
        if (tr_.InTransaction())
            tr_.Rollback();
    }

    TIBQuery& Query() { return *query_; }
    std::string Sql() const { return query_->SQL.join(QLatin1Char('\n')).toStdString(); }
    long Sum() const {
        const int id = query_->FieldByName(QStringLiteral("ID"))->FieldNo();
        long sum = 0;
        for (int r = 0; r < kFirstRows && r < query_->RecordCount(); ++r)
            sum += query_->RowValue(r, id).toInt();
        return sum;
    }

    // When the grid was shown, before its first screen was painted.
    Instant Shown() const { return shown_; }
    // The steps of the last opening or reordering, in order, each with the instant it ended.
    const std::vector<std::pair<const char*, Instant>>& Punti() const { return punti_; }

private:
    void Punto(const char* passo) { punti_.emplace_back(passo, std::chrono::steady_clock::now()); }
    void Show() {
        grid_->show();
        shown_ = std::chrono::steady_clock::now();
        Punto("layout applied and shown");
        QCoreApplication::processEvents();
        Punto("paint");
    }
    Instant shown_;
    std::vector<std::pair<const char*, Instant>> punti_;
    TIBTransaction tr_;
    std::unique_ptr<TIBQuery> query_;
    std::unique_ptr<TQXTGrid> grid_;
};

// Not timed: what is still pending for any window is done before the next measurement, so that
// no run pays for another's leftovers.
void Drain() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void Exec(TIBDatabase& db, const QString& sql) {
    TIBTransaction t;
    t.SetDefaultDatabase(&db);
    TIBSQL q;
    q.Database = &db;
    q.Transaction = &t;
    q.SQL = {sql};
    q.ExecQuery();
    q.Close();
    t.Commit();
}

// The user's stored layout: the grid's own, ordered by one indexed column.
void StoreLayout(TIBDatabase& db) {
    Exec(db, QStringLiteral("DELETE FROM STOASP1 WHERE CODICEPROGETTO=%1 AND CODICESITUAZIONE=%2 "
                            "AND CODICEUTENTE=%3")
                 .arg(kProject)
                 .arg(kSituation)
                 .arg(kUser));
    Lista l(db);
    l.Open();
    l.OrderBy(kStoredOrder);
    l.Close();
}

// Best times: ours to the painted first screen, ours until the grid was shown (its data ready,
// before the paint), the bare fetch.
struct Figures {
    double ours = std::numeric_limits<double>::max();
    double shown = std::numeric_limits<double>::max();
    double bare = std::numeric_limits<double>::max();
    double limit = std::numeric_limits<double>::max();
    double peer = std::numeric_limits<double>::max();
    std::string steps; // the best run of ours, step by step
    void Ours(Instant t0, const Lista& l) {
        const double t = Seconds(t0);
        if (t < ours) {
            ours = t;
            steps.clear();
            Instant prima = t0;
            for (const auto& [passo, quando] : l.Punti()) {
                const std::chrono::duration<double> d = quando - prima;
                char testo[96];
                std::snprintf(testo, sizeof testo, "%s%s %.2f ms", steps.empty() ? "" : ", ", passo,
                              d.count() * 1e3);
                steps += testo;
                prima = quando;
            }
        }
        const std::chrono::duration<double> d = l.Shown() - t0;
        shown = std::min(shown, d.count());
    }
};

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

// One archive size: its connection, the bare side, the list and the figures.
struct Archive {
    explicit Archive(int launches) : launches(launches) {
        const QString path = bench::ArchivePath(launches);
        db.DatabaseName = path;
        db.Params = QStringList{QStringLiteral("user_name=SYSDBA")};
        db.CharacterSet = QStringLiteral("WIN1252");
        db.Open();
        StoreLayout(db);
        bare = std::make_unique<Bare>(path);
        list = std::make_unique<Lista>(db);
        client = std::make_unique<bench::BareClient>(
            path, std::initializer_list<unsigned char>{isc_tpb_concurrency, isc_tpb_nowait});
        limit = std::make_unique<bench::LimitView>(*client, kWidth, kHeight);
        layout = std::make_unique<bench::LayoutWriter>(*client, kProject, kSituation, kUser);
        peer = std::make_unique<bench::PeerView>(path, kWidth, kHeight);
    }
    ~Archive() {
        peer.reset();
        limit.reset();
    }
    int launches;
    TIBDatabase db;
    std::unique_ptr<Bare> bare;
    std::unique_ptr<Lista> list;
    std::unique_ptr<bench::BareClient> client;
    std::unique_ptr<bench::LimitView> limit;
    std::unique_ptr<bench::LayoutWriter> layout;
    std::unique_ptr<bench::PeerView> peer;
    Figures best;
};

// Both sides read the same rows of the statement the grid opened with.
void CheckSameRows(Archive& a, const char* order, bool reorder) {
    const std::string sql = a.list->Sql();
    Check(sql.find(std::string("ORDER BY VERDIXLANCI.") + order) != std::string::npos,
          "the grid did not order as expected");
    Check(a.list->Query().RecordCount() == kFirstRows, "the grid did not fetch its first rows");
    const long sum = a.list->Sum();
    Check(a.bare->Fetch(sql) == sum, "the bare fetch read other rows than the grid");
    a.bare->End();
    if (!reorder) {
        Check(a.limit->Open(sql, kFirstRows) == sum, "the limit read other rows than the grid");
        a.limit->Close();
        a.peer->Open(QString::fromStdString(sql));
        Check(a.peer->Sum(kFirstRows) == sum, "the peer read other rows than the grid");
        a.peer->Close();
    } else {
        Check(a.limit->Reorder(sql, kFirstRows) == sum, "the limit read other rows than the grid");
    }
    std::printf("launches=%d statement: %s\n", a.launches,
                QString::fromStdString(sql).simplified().toUtf8().constData());
}

// Opening: each run creates and opens the grid, then the bare side fetches.
void MeasureOpen(Archive& a) {
    Drain();
    const auto t0 = std::chrono::steady_clock::now();
    a.list->Open();
    a.best.Ours(t0, *a.list);
    const std::string sql = a.list->Sql();
    a.list->Close();
    Drain();
    const auto t1 = std::chrono::steady_clock::now();
    a.bare->Fetch(sql);
    a.best.bare = std::min(a.best.bare, Seconds(t1));
    a.bare->End();
    Drain();
    const auto t2 = std::chrono::steady_clock::now();
    a.limit->Open(sql, kFirstRows);
    a.best.limit = std::min(a.best.limit, Seconds(t2));
    a.limit->Close();
    Drain();
    const auto t3 = std::chrono::steady_clock::now();
    a.peer->Open(QString::fromStdString(sql));
    a.best.peer = std::min(a.best.peer, Seconds(t3));
    a.peer->Close();
}

// Reordering: the open grid is ordered by the run's column, then the bare side fetches.
void MeasureOrder(Archive& a, const char* column) {
    Drain();
    const auto t0 = std::chrono::steady_clock::now();
    a.list->OrderBy(column);
    a.best.Ours(t0, *a.list);
    const std::string sql = a.list->Sql();
    Drain();
    const auto t1 = std::chrono::steady_clock::now();
    a.bare->Fetch(sql);
    a.best.bare = std::min(a.best.bare, Seconds(t1));
    a.bare->End();
    // Its limit: the rows in the new order shown by the open minimal view, and the same layout
    // rows written in one committed transaction.
    a.layout->Read();
    Drain();
    const auto t2 = std::chrono::steady_clock::now();
    a.limit->Reorder(sql, kFirstRows);
    a.layout->Write();
    a.best.limit = std::min(a.best.limit, Seconds(t2));
}

int Run(bool order) {
    std::vector<std::unique_ptr<Archive>> archives;
    for (int launches : {100000, 1000000})
        archives.push_back(std::make_unique<Archive>(launches));
    // A first run of each side on each archive checks the rows and warms the caches.
    for (auto& a : archives) {
        a->list->Open();
        CheckSameRows(*a, kStoredOrder, false);
        if (order) {
            a->limit->Open(a->list->Sql(), kFirstRows);
            for (const char* column : kOrders) {
                a->list->OrderBy(column);
                CheckSameRows(*a, column, true);
            }
        } else {
            a->list->Close();
        }
    }
    // The sizes take turns, so that both see the same load of the machine.
    for (int i = 0; i < kRuns; ++i)
        for (auto& a : archives) {
            if (order)
                MeasureOrder(*a, kOrders[i % 2]);
            else
                MeasureOpen(*a);
        }
    for (auto& a : archives) {
        if (order) {
            // The next run finds the stored ordering as it was.
            a->list->OrderBy(kStoredOrder);
            a->list->Close();
            a->limit->Close();
        }
        std::printf("launches=%d %s ours=%.2f ms (until shown, before the paint: %.2f ms) "
                    "bare-first-%d=%.2f ms ratio=%.2f\n",
                    a->launches, order ? "reorder-by-indexed-column" : "open-to-first-screen",
                    a->best.ours * 1e3, a->best.shown * 1e3, kFirstRows, a->best.bare * 1e3,
                    a->best.ours / a->best.bare);
        if (order)
            std::printf("launches=%d limit (bare fetch in the new order, minimal repaint, %d "
                        "layout rows written and committed)=%.2f ms ours/limit=%.2f\n",
                        a->launches, a->layout->Rows(), a->best.limit * 1e3,
                        a->best.ours / a->best.limit);
        else
            std::printf("launches=%d limit (bare fetch, minimal view painted)=%.2f ms "
                        "ours/limit=%.2f peer (QSqlQueryModel over QIBASE in a QTableView)=%.2f "
                        "ms ours/peer=%.2f\n",
                        a->launches, a->best.limit * 1e3, a->best.ours / a->best.limit,
                        a->best.peer * 1e3, a->best.ours / a->best.peer);
        std::printf("launches=%d best run of ours in steps: %s\n", a->launches,
                    a->best.steps.c_str());
    }
    const Figures& small = archives[0]->best;
    const Figures& big = archives[1]->best;
    std::printf("table size: ours at 1000000 / ours at 100000 = %.2f (within 20%%: %s)\n",
                big.ours / small.ours,
                big.ours <= small.ours * 1.2 && small.ours <= big.ours * 1.2 ? "yes" : "no");
    if (order) {
        bench::PrintRatio(big.ours, big.limit, 1.2);
    } else {
        std::printf("peer: ours/peer=%.3f target<=0.80\n", big.ours / big.peer);
        bench::PrintRatio(big.ours, big.limit, 0.9);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::Main(argc, argv, [] { return Run(BENCH_GRID_ORDER != 0); });
}
