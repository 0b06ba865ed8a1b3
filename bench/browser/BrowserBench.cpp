// Opening the launch browser: from the start of an opening (context, data module, window) to the
// grid showing its first rows on the offscreen platform, on demo archives of 1000 and of
// 1 000 000 launches, beside the bare client interface fetching the first 1000 rows of the same
// statement on the same archive in the same run. The window's own cost is measured on an empty
// archive: the opening there shows the window and reads no rows.
//
// Figures, each the best of the runs, the two sides of an archive taking turns:
//   open  the opening until the first rows are shown (window closed and freed outside the time)
//   bare  prepare, open a cursor, fetch 1000 rows, commit, on an attachment kept open
//   empty the opening on the empty archive
// The closing ratio is (open - empty) / bare on the largest archive, target 2; "flat" is open on
// the largest archive over open on the smallest.

#include "BareClient.h"
#include "BenchUtil.h"
#include "DMVerdixLanci.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBX.h"
#include "Lanci.h"
#include "QXTGrid.h"
#include "TabX.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWindow>

#include <firebird/Interface.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kFirstRows = 1000;
constexpr int kRuns = 15;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The bare client interface on one archive: attach once, then per run start, prepare, open a
// cursor, fetch up to `rows` rows into the message buffer and commit.
class Bare {
public:
    explicit Bare(const QString& path) : client_(path, {isc_tpb_concurrency, isc_tpb_nowait}) {}
    // Returns the number of rows read and adds their first column to the checksum.
    long Read(const std::string& sql, long rows) {
        long n = 0;
        checksum_ += client_.Read(sql, rows, &n);
        return n;
    }
    long long Checksum() const { return checksum_; }

private:
    bench::BareClient client_;
    long long checksum_ = 0;
};

// What one opening of the browser showed.
struct Apertura {
    double secondi = 0;
    double contesto = 0, modulo = 0, finestra = 0, mostrata = 0; // seconds from the start
    int righe = 0;                                               // rows the grid shows
    QString sql;         // the list's statement as it was opened
    long long somma = 0; // the keys of the rows shown
};

// One opening on the home: context, data module and window for user 1, shown, until the grid
// shows its rows (or, on an empty archive, until the window is on screen). The window is closed
// and freed afterwards, outside the time.
Apertura Apri(const QString& home) {
    qputenv("VERDIX_HOME", home.toLocal8Bit());
    formats::SetModuleDefaults();
    Apertura a;
    const double t0 = Now();
    auto* contesto = new TTabXForm;
    contesto->SetUserPerNum(1);
    a.contesto = Now() - t0;
    auto* modulo = new TDataModuleVerdixLanci(nullptr, contesto);
    a.modulo = Now() - t0;
    if (!contesto->IBDatabase1->Connected())
        throw std::runtime_error("the archive of " + home.toStdString() + " is not connected");
    QPointer<TLanciForm> form = new TLanciForm(nullptr, modulo);
    form->ContestoProprio = true;
    a.finestra = Now() - t0;
    form->show();
    a.mostrata = Now() - t0;
    QAbstractItemModel* m = form->GridLanci->model();
    const bool vuoto = form->QueryLanci->IsEmpty();
    QElapsedTimer limite;
    limite.start();
    for (;;) {
        QCoreApplication::processEvents();
        const bool esposta = form->windowHandle() && form->windowHandle()->isExposed();
        if (esposta && (vuoto || m->rowCount() > 0))
            break;
        if (limite.elapsed() > 60000)
            throw std::runtime_error("the browser did not show its rows");
    }
    a.secondi = Now() - t0;
    a.righe = m->rowCount();
    a.sql = form->QueryLanci->SQL.join(QLatin1Char('\n'));
    const int id = form->QueryLanci->FieldByName(QStringLiteral("ID"))->FieldNo();
    for (int r = 0; r < a.righe; ++r)
        a.somma += form->QueryLanci->RowValue(r, id).toLongLong();
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!form.isNull())
        throw std::runtime_error("the browser was not freed when it closed");
    return a;
}

void Fasi(const char* nome, const Apertura& a) {
    std::printf("  %s: context=%.2f data-module=%.2f window=%.2f show=%.2f first-rows=%.2f ms\n",
                nome, a.contesto * 1e3, (a.modulo - a.contesto) * 1e3,
                (a.finestra - a.modulo) * 1e3, (a.mostrata - a.finestra) * 1e3,
                (a.secondi - a.mostrata) * 1e3);
}

int Run() {
    const QString vuota = bench::DemoHome(0);
    const int sizes[] = {1000, 1000000};
    QString homes[2];
    for (int i = 0; i < 2; ++i)
        homes[i] = bench::DemoHome(sizes[i]);

    Apri(vuota); // warms the libraries, the fonts and the page cache
    Apertura empty;
    empty.secondi = std::numeric_limits<double>::max();
    for (int i = 0; i < kRuns; ++i) {
        const Apertura a = Apri(vuota);
        if (a.secondi < empty.secondi)
            empty = a;
    }
    std::printf("launches=0 open-empty=%.2f ms rss=%.1f MiB\n", empty.secondi * 1e3,
                bench::ResidentMiB());
    Fasi("empty", empty);

    double open[2] = {0, 0}, bare[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const Apertura prima = Apri(homes[i]);
        Bare b(hostcore::DemoArchivePath(homes[i]));
        const std::string sql = prima.sql.toStdString();
        std::printf("launches=%d statement: %s\n", sizes[i],
                    QString::fromStdString(sql).simplified().toUtf8().constData());
        const long letti = b.Read(sql, kFirstRows);
        if (prima.righe != kFirstRows || letti != kFirstRows || prima.somma != b.Checksum())
            throw std::runtime_error("the browser and the bare fetch read different rows");
        Apertura o;
        o.secondi = std::numeric_limits<double>::max();
        double n = o.secondi;
        for (int r = 0; r < kRuns; ++r) {
            const Apertura a = Apri(homes[i]);
            if (a.secondi < o.secondi)
                o = a;
            const double t0 = Now();
            b.Read(sql, kFirstRows);
            n = std::min(n, Now() - t0);
        }
        open[i] = o.secondi;
        bare[i] = n;
        std::printf("launches=%d first-%d open=%.2f ms bare=%.2f ms open-empty=%.2f ms "
                    "(open-empty)/bare=%.2f rss=%.1f MiB\n",
                    sizes[i], kFirstRows, o.secondi * 1e3, n * 1e3,
                    (o.secondi - empty.secondi) * 1e3, (o.secondi - empty.secondi) / n,
                    bench::ResidentMiB());
        Fasi("list", o);
    }
    std::printf("flat: open(1000000)/open(1000)=%.2f\n", open[1] / open[0]);
    // Within 2x of the bare fetch plus the window's own time: open <= 2 * (bare + empty).
    bench::PrintRatio(open[1], bare[1] + empty.secondi, 2.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::Main(argc, argv, [] { return Run(); });
}
