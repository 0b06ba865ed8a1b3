// A grid print of 10 000 rows into a PDF file through the print engine, beside the same rows
// written as plain text lines into a PDF file with QPainter alone, in the same run.
//
// "ours": the layout that the grid's "Stampa" writes for four visible columns (portrait, forced
// last column, page numbers), loaded by the print engine, the rows defined as fields one after
// the other with a new page on every full page, and the pages written into a PDF file. "baseline":
// the same rows, each one line of text with its four values, drawn with QPainter on a QPdfWriter
// in the same font, as many lines a page as the engine put on its pages. The rows are made up in
// memory beforehand, so neither side touches a database. The sides take turns; the best of each
// is kept; the figure is pages per second.

#include "BenchUtil.h"
#include "Formats.h"
#include "LayoutText.h"
#include "StQXTGrid.h"
#include "TL6.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kRuns = 7;

struct Row {
    QString id, cliente, descrizione, stato;
};

std::vector<Row> MakeRows() {
    std::vector<Row> rows;
    rows.reserve(kRows);
    const char* stati[] = {"PRONTO", "LAVORATO", "ABORTITO", ""};
    for (int i = 1; i <= kRows; ++i)
        rows.push_back({QString::number(i),
                        QStringLiteral("C%1").arg(i % 97, 5, 10, QLatin1Char('0')),
                        QStringLiteral("Articolo di prova numero %1").arg(i * 7919 % 100000),
                        QLatin1String(stati[i % 4])});
    return rows;
}

int Ours(const std::vector<Row>& rows, const QString& layout, const QString& pdf) {
    TL6 ll;
    ll.SetOutputPdf(pdf);
    ll.LlDefineVariableStart();
    ll.LlDefineFieldStart();
    auto define = [&](const Row& r) {
        ll.LlDefineFieldExt(QStringLiteral("ID"), r.id, TL6::TypeNumeric);
        ll.LlDefineFieldExt(QStringLiteral("CODICE_CLIENTE"), r.cliente, TL6::TypeText);
        ll.LlDefineFieldExt(QStringLiteral("DESCRIZIONE"), r.descrizione, TL6::TypeText);
        ll.LlDefineFieldExt(QStringLiteral("STATUS"), r.stato, TL6::TypeText);
    };
    define(rows.front());
    if (ll.LlPrintWithBoxStart(TL6::ProjectList, layout, TL6::PrintPreview, TL6::BoxNone, nullptr,
                               QString()) != 0)
        throw std::runtime_error(ll.LastErrorText().toStdString());
    ll.LlPrintOptionsDialog(nullptr, QString());
    ll.LlPrint();
    for (const Row& r : rows) {
        define(r);
        while (ll.LlPrintFields() == TL6::ErrPageFull)
            ll.LlPrint();
    }
    while (ll.LlPrintFieldsEnd() == TL6::ErrPageFull)
        ll.LlPrint();
    if (ll.LlPrintEnd(0) != 0)
        throw std::runtime_error(ll.LastErrorText().toStdString());
    return ll.LastDocument() ? ll.LastDocument()->pageCount() : 0;
}

int Baseline(const std::vector<Row>& rows, int linesPerPage, const QString& pdf) {
    QPdfWriter writer(pdf);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(600);
    QPainter p(&writer);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(10);
    p.setFont(font);
    const double lineHeight = p.fontMetrics().height() * 1.2;
    int line = 0, pages = 1;
    for (const Row& r : rows) {
        if (line == linesPerPage) {
            writer.newPage();
            ++pages;
            line = 0;
        }
        p.drawText(QPointF(300, 300 + lineHeight * (line + 1)),
                   r.id + QLatin1Char(' ') + r.cliente + QLatin1Char(' ') + r.descrizione +
                       QLatin1Char(' ') + r.stato);
        ++line;
    }
    p.end();
    return pages;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    formats::SetModuleDefaults();
    QTemporaryDir dir;
    const QString layout = dir.filePath(QStringLiteral("griglia.LST"));
    {
        stqxtgrid::OpzioniLayout o;
        o.Intestazione1 = QStringLiteral("Elenco lanci");
        o.ForzaUltimaColonna = true;
        o.NumeraPagine = true;
        const std::vector<stqxtgrid::ColonnaStampa> colonne = {
            {QStringLiteral("ID"), QStringLiteral("ID"), 60},
            {QStringLiteral("CODICE_CLIENTE"), QStringLiteral("Cliente"), 100},
            {QStringLiteral("DESCRIZIONE"), QStringLiteral("Descrizione"), 300},
            {QStringLiteral("STATUS"), QStringLiteral("Stato"), 120}};
        QFile f(layout);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(printengine::EncodeLayoutFile(
            stqxtgrid::TestoLayout(colonne, o).join(QStringLiteral("\n"))));
    }
    const std::vector<Row> rows = MakeRows();
    const QString pdfOurs = dir.filePath(QStringLiteral("ours.pdf"));
    const QString pdfBase = dir.filePath(QStringLiteral("base.pdf"));

    int pagesOurs = Ours(rows, layout, pdfOurs); // warm-up, and the page count
    const int linesPerPage = (kRows + pagesOurs - 1) / pagesOurs;
    int pagesBase = Baseline(rows, linesPerPage, pdfBase);
    const bench::Pair t = bench::BestOfBoth(
        kRuns, [&] { pagesOurs = Ours(rows, layout, pdfOurs); },
        [&] { pagesBase = Baseline(rows, linesPerPage, pdfBase); });
    const double ppsOurs = pagesOurs / t.a;
    const double ppsBase = pagesBase / t.b;
    std::printf("rows=%d pages_ours=%d pages_baseline=%d lines_per_page=%d\n", kRows, pagesOurs,
                pagesBase, linesPerPage);
    std::printf(
        "ours: %.3f s, %.1f pages/s; baseline (QPainter text lines): %.3f s, %.1f pages/s\n", t.a,
        ppsOurs, t.b, ppsBase);
    std::printf("pdf bytes: ours=%lld baseline=%lld\n", QFile(pdfOurs).size(),
                QFile(pdfBase).size());
    // Time per page, ours over the baseline's.
    bench::PrintRatio(1.0 / ppsOurs, 1.0 / ppsBase, 2.0);
    return 0;
}
