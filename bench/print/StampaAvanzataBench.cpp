// The advanced report of the query builder: 10 000 result rows of the launch table's first eight
// columns printed into a PDF file, beside the bare fetch of the same rows plus their cells drawn
// as plain text with QPainter into a PDF file, in the same run.
//
// "ours": the builder's result (its run, as "&Esegui Query" does), the generated list layout,
// the print loop through the print engine (fields per row, new pages, the totals row of ID) and
// the PDF file. "baseline": the same statement read to its end through the bare client, and the
// same cells, taken once beforehand, each row one line of text on a QPdfWriter, as many lines a
// page as the engine put on its pages. The sides take turns; the best of each is kept.

#include "BareClient.h"
#include "BenchUtil.h"
#include "CodiciQuery.h"
#include "DataSet.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "TL6.h"
#include "TitSt.h"

#include <QApplication>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kColumns = 8;
constexpr int kRuns = 5;

int Baseline(const std::vector<QString>& lines, int linesPerPage, const QString& pdf) {
    QPdfWriter writer(pdf);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(600);
    QPainter p(&writer);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(10);
    p.setFont(font);
    const double lineHeight = p.fontMetrics().height() * 1.2;
    int line = 0, pages = 1;
    for (const QString& l : lines) {
        if (line == linesPerPage) {
            writer.newPage();
            ++pages;
            line = 0;
        }
        p.drawText(QPointF(300, 300 + lineHeight * (line + 1)), l);
        ++line;
    }
    p.end();
    return pages;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    formats::SetModuleDefaults();
    return bench::Main(argc, argv, [] {
        const QString archive = bench::ArchivePath(kRows);
        bench::DemoHome(kRows);
        QTemporaryDir dir;
        TIBDatabase db;
        hostcore::OpenDatabase(db, archive);
        TIBTransaction tr;
        tr.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr.SetDefaultDatabase(&db);
        db.SetDefaultTransaction(&tr);
        tr.StartTransaction();
        TIBLQueryForm f(&db, QStringLiteral("DEMO"), dir.path() + "/", dir.path() + "/",
                        QStringLiteral("VERDIXLANCI"));
        f.show();
        QFont arial(QStringLiteral("Arial"));
        arial.setPointSize(10);
        f.Stampa.FontReport = arial;

        QStringList names;
        const QString layout = dir.filePath(QStringLiteral("Report/QXTTemp.lst"));
        printengine::PrintToPdfRedirect redirect(dir.path());
        auto ours = [&] {
            f.findChild<QPushButton*>(QStringLiteral("ButtonEseguiInterrogazione"))->click();
            TDataSet* ds = f.Risposta();
            for (int i = kColumns; i < ds->FieldCount(); ++i)
                ds->Field(i)->Visible = false;
            f.FQuer->CodiciRaggruppa[0] = int16_t(query::ComponiCodice(false, 0, true, 2));
            if (!reports::CreaFileLSTAvanzato(f, layout))
                throw std::runtime_error("layout not written");
            reports::StampaReportLstAvanzato(f, 512, layout);
            if (ds->RecordCount() != kRows)
                throw std::runtime_error("wrong row count");
        };
        ours();
        TDataSet* ds = f.Risposta();
        for (int i = 0; i < kColumns; ++i)
            names << ds->Field(i)->FieldName();
        std::vector<QString> lines;
        lines.reserve(kRows);
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList cells;
            for (int i = 0; i < kColumns; ++i)
                cells << ds->Field(i)->AsString();
            lines.push_back(cells.join(QLatin1Char(' ')));
        }
        const int pagesOurs = redirect.Jobs().back().pages;
        const int linesPerPage = (kRows + pagesOurs - 1) / pagesOurs;
        const std::string sql =
            "SELECT " + names.join(QStringLiteral(", ")).toStdString() + " FROM VERDIXLANCI";
        const QString pdfBase = dir.filePath(QStringLiteral("base.pdf"));
        bench::BareClient client(archive, {isc_tpb_concurrency, isc_tpb_nowait, isc_tpb_read});
        long read = 0;
        int pagesBase = 0;
        auto baseline = [&] {
            client.Read(sql, -1, &read);
            pagesBase = Baseline(lines, linesPerPage, pdfBase);
        };
        const bench::Pair t = bench::BestOfBoth(kRuns, ours, baseline);
        std::printf("rows=%d columns=%d pages_ours=%d pages_baseline=%d rows_read=%ld\n", kRows,
                    kColumns, pagesOurs, pagesBase, read);
        std::printf("ours (run, layout, print to PDF): %.3f s; baseline (bare fetch + QPainter "
                    "text to PDF): %.3f s\n",
                    t.a, t.b);
        bench::PrintRatio(t.a, t.b, 2.0);
        return 0;
    });
}
