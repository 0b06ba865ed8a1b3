// The chart of a query result: from "&Visualizza" to the chart window painted, for a result of
// 10 000 launches, beside the bare work it is made of, in the same run.
//
// "ours": the builder's result freshly run (not timed), the chart dialog on it with x
// CODICE_CLIENTE, y PESO, the additional value field LUNGHEZZA, "Ordina", kind x/y/z "Normale";
// timed: the click on "&Visualizza" (the rest of the result fetched, the chart table made and
// filled, the report job through the engine reading the table, the window made) and the window
// painted once. "baseline": the bare fetch of the same rows (the builder's statement read to its
// end through the bare client), the bare SQLite insert of the chart table's rows (taken once
// beforehand) into a fresh file with a prepared statement in one transaction, and Qt Charts
// drawing the same summed series (the bars of the two value fields by client) in a chart view of
// the window's size. The sides take turns; the best of each is kept.

#include "BareClient.h"
#include "BenchUtil.h"
#include "DataSet.h"
#include "Formats.h"
#include "Grafico.h"
#include "GraficoDisegno.h"
#include "HostCore.h"
#include "IBLquery.h"
#include "IBX.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QValueAxis>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kRuns = 5;

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void InsertRows(const QString& file, const std::vector<grafico::TRigaGrafico>& rows) {
    QFile::remove(file);
    sqlite3* db = nullptr;
    Check(sqlite3_open(QFile::encodeName(file).constData(), &db), db);
    Check(sqlite3_exec(db,
                       "CREATE TABLE GRAFTMP (Descrizione1 VARCHAR(20), Descrizione2 VARCHAR(20), "
                       "Valore DOUBLE); BEGIN",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO GRAFTMP VALUES (?, ?, ?)", -1, &st, nullptr), db);
    for (const grafico::TRigaGrafico& r : rows) {
        const QByteArray x = r.X.toUtf8(), s = r.Serie.toUtf8();
        sqlite3_bind_text(st, 1, x.constData(), int(x.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 3, r.Valore);
        Check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// Qt Charts alone: the bars of the summed series by category, drawn once.
void DrawChart(const grafico::TDatiGrafico& data) {
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Senza titolo "));
    auto* bars = new QBarSeries;
    for (int s = 0; s < data.Serie.size(); ++s) {
        auto* set = new QBarSet(data.Serie[s]);
        for (double v : data.Valori[size_t(s)])
            set->append(v);
        bars->append(set);
    }
    chart->addSeries(bars);
    auto* x = new QBarCategoryAxis;
    x->append(data.Categorie);
    auto* y = new QValueAxis;
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    QChartView view(chart);
    view.setRenderHint(QPainter::Antialiasing);
    view.resize(550, 320);
    if (view.grab().isNull())
        throw std::runtime_error("the chart was not drawn");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    formats::SetModuleDefaults();
    return bench::Main(argc, argv, [] {
        const QString archive = bench::ArchivePath(kRows);
        QTemporaryDir dir;
        // The bin directory with the chart reports as shipped.
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin + QStringLiteral("/report"));
        const QDir shipped(QStringLiteral(VERDIX_CARTELLA_REPORT));
        for (const QString& f : shipped.entryList({QStringLiteral("QGr*")}, QDir::Files))
            QFile::copy(shipped.filePath(f), bin + QStringLiteral("/report/") + f);
        const QString work = dir.filePath(QStringLiteral("lavoro"));
        QDir().mkpath(work);

        TIBDatabase db;
        hostcore::OpenDatabase(db, archive);
        TIBTransaction tr;
        tr.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr.SetDefaultDatabase(&db);
        db.SetDefaultTransaction(&tr);
        tr.StartTransaction();
        TIBLQueryForm f(&db, QStringLiteral("DEMO"), work + "/", bin + "/",
                        QStringLiteral("VERDIXLANCI"));
        f.show();

        const QString table = work + QStringLiteral("/QUERY/RISPTMP/GRAFTMP");
        int categories = 0;
        int fetchedBefore = 0; // the result's rows already read when "&Visualizza" is clicked
        // One chart: the result run anew and the dialog set (not timed), then the click and the
        // painting (timed).
        auto ours = [&]() -> double {
            // Back to the query view, where "&Esegui Query" runs (its button is disabled in the
            // result view): the result is opened anew with its first rows only.
            f.RitornaAQuery();
            f.findChild<QPushButton*>(QStringLiteral("ButtonEseguiInterrogazione"))->click();
            reports::TGraficoForm g(&f, f.Ditta, f.DirectoryBase, f.DirectoryLavoro, f.Risposta());
            g.EditDescrizione1->setCurrentIndex(g.EditDescrizione1->findText("CODICE_CLIENTE"));
            g.EditValore->setCurrentIndex(g.EditValore->findText("PESO"));
            g.ButtonCampiValoriAggiuntivi->click();
            for (int i = 0; i < g.ListBox2->count(); ++i)
                g.ListBox2->item(i)->setSelected(g.ListBox2->item(i)->text() == "LUNGHEZZA");
            g.ButtonOK->click();
            g.RadioGroup2->SetItemIndex(0);
            g.RadioGroup4->SetItemIndex(0);
            fetchedBefore = f.Risposta()->RecordCount();
            QElapsedTimer t;
            t.start();
            g.ButtonVisualizza->click();
            auto* w = qobject_cast<grafico::TFinestraGrafico*>(g.UltimoGrafico.data());
            if (!w || w->Immagine().isNull())
                throw std::runtime_error("no chart window");
            const double s = double(t.nsecsElapsed()) / 1e9;
            categories = int(w->Dati().Categorie.size());
            if (f.Risposta()->RecordCount() != kRows || w->Dati().Serie.size() != 2)
                throw std::runtime_error("the chart is not of the whole result");
            delete w;
            return s;
        };
        ours();
        const std::vector<grafico::TRigaGrafico> rows =
            grafico::LeggiRigheTabella(table, QStringLiteral("GRAFTMP.DB"));
        if (int(rows.size()) != 2 * kRows)
            throw std::runtime_error("the chart table is not of the whole result");
        const grafico::TDatiGrafico summed = grafico::RaggruppaRighe(rows);
        const std::string sql = f.TabRispTmp->SQL.join(QLatin1Char('\n')).toStdString();

        bench::BareClient client(archive, {isc_tpb_concurrency, isc_tpb_nowait, isc_tpb_read});
        long read = 0;
        const QString sqliteFile = dir.filePath(QStringLiteral("graftmp.sqlite"));
        // The baseline's steps, each the best of the runs.
        double fetch = 1e9, insert = 1e9, draw = 1e9;
        auto baseline = [&]() -> double {
            QElapsedTimer t;
            t.start();
            client.Read(sql, -1, &read);
            const qint64 t1 = t.nsecsElapsed();
            InsertRows(sqliteFile, rows);
            const qint64 t2 = t.nsecsElapsed();
            DrawChart(summed);
            const qint64 t3 = t.nsecsElapsed();
            fetch = std::min(fetch, double(t1) / 1e9);
            insert = std::min(insert, double(t2 - t1) / 1e9);
            draw = std::min(draw, double(t3 - t2) / 1e9);
            return double(t3) / 1e9;
        };
        double bestOurs = 1e9, bestBase = 1e9;
        for (int i = 0; i < kRuns; ++i) {
            bestOurs = std::min(bestOurs, ours());
            bestBase = std::min(bestBase, baseline());
        }
        std::printf("rows=%d table_rows=%zu categories=%d series=2 rows_read=%ld "
                    "result_rows_read_before_click=%d\n",
                    kRows, rows.size(), categories, read, fetchedBefore);
        std::printf("ours (Visualizza to chart painted): %.3f s; baseline (bare fetch + SQLite "
                    "insert + Qt Charts drawing): %.3f s\n",
                    bestOurs, bestBase);
        std::printf("baseline steps: fetch %.3f s, SQLite insert %.3f s, Qt Charts %.3f s\n", fetch,
                    insert, draw);
        bench::PrintRatio(bestOurs, bestBase, 1.5);
        return 0;
    });
}
