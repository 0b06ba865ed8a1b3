// The Text kind: the pages of a page table with the lines of a line table, in a fixed-pitch font.

#include "ReportJobs.h"

#include "LocalTable.h"
#include "PageEngine.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

#include <algorithm>
#include <exception>
#include <memory>

namespace reportjobs {

namespace {

constexpr double kPaperShort = 210000; // A4 in layout units (1/1000 mm)
constexpr double kPaperLong = 297000;
constexpr double kMargin = 10000;
constexpr double kProbeSize = 10; // points: the size at which the font is measured

// Opens a located table for reading; throws ELocalTableError.
std::unique_ptr<TLocalTable> OpenTable(const QString& location) {
    const QFileInfo info(location);
    auto table = std::make_unique<TLocalTable>();
    table->DatabaseName = info.absolutePath();
    table->TableName = info.fileName();
    table->Exclusive = false;
    table->Open();
    return table;
}

TField* NeededField(TLocalTable& table, const QString& name, const ReportTable& def) {
    TField* f = table.FindField(name);
    if (!f)
        throw ELocalTableError(ELocalTableError::Reason::NotATable,
                               QStringLiteral("la tabella %1 (%2) non ha il campo %3")
                                   .arg(def.name, table.FileName(), name));
    return f;
}

// The family the lines are drawn with: the descriptor's when it is fixed-pitch here, else the
// system's fixed-pitch font, so the columns of the text stay in line.
QString FixedFamily(const QString& wanted) {
    QFont font(wanted);
    font.setStyleHint(QFont::TypeWriter);
    if (QFontInfo(font).fixedPitch())
        return wanted;
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace

bool BuildTextPages(const ReportRun& run, printengine::Document* pages, QString* error) {
    const ReportDescriptor& d = run.descriptor;
    if (run.locations.size() < 2) {
        if (error)
            *error = QStringLiteral("il report %1 deve leggere due tabelle (pagine e righe)")
                         .arg(QFileInfo(d.path).fileName());
        return false;
    }
    std::vector<int> pageNumbers;
    QHash<int, std::vector<std::pair<double, QString>>> lines;
    try {
        // Both tables are read whole here: the job prints what they hold when it starts.
        auto pageTable = OpenTable(run.locations[0]);
        TField* page = NeededField(*pageTable, QStringLiteral("NumeroPagina"), d.tables[0]);
        pageTable->FetchAll();
        for (int r = 0; r < pageTable->RecordCount(); ++r)
            pageNumbers.push_back(pageTable->RowValue(r, page->FieldNo()).toInt());
        pageTable->Close();

        auto lineTable = OpenTable(run.locations[1]);
        const int linePage =
            NeededField(*lineTable, QStringLiteral("NumeroPagina"), d.tables[1])->FieldNo();
        const int lineNo =
            NeededField(*lineTable, QStringLiteral("NumeroRiga"), d.tables[1])->FieldNo();
        const int text =
            NeededField(*lineTable, QStringLiteral("Descrizione"), d.tables[1])->FieldNo();
        lineTable->FetchAll();
        for (int r = 0; r < lineTable->RecordCount(); ++r)
            lines[lineTable->RowValue(r, linePage).toInt()].emplace_back(
                lineTable->RowValue(r, lineNo).toDouble(), lineTable->RowText(r, text));
        lineTable->Close();
    } catch (const std::exception& e) {
        if (error)
            *error = QStringLiteral("Impossibile leggere le tabelle del report %1:\r%2")
                         .arg(QFileInfo(d.path).fileName(), QString::fromUtf8(e.what()));
        return false;
    }
    std::stable_sort(pageNumbers.begin(), pageNumbers.end());
    int mostLines = 1, widest = d.columns;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        std::stable_sort(it->begin(), it->end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        mostLines = std::max(mostLines, int(it->size()));
        for (const auto& l : *it)
            widest = std::max(widest, int(l.second.size()));
    }

    // The size: the largest, up to the descriptor's, at which the widest line and the longest
    // page fit within the margins.
    const double paperW = d.landscape ? kPaperLong : kPaperShort;
    const double paperH = d.landscape ? kPaperShort : kPaperLong;
    printengine::FontSpec spec;
    spec.family = FixedFamily(d.font);
    spec.pointSize = kProbeSize;
    const printengine::FontSet probe({spec});
    const double charW = std::max(1.0, probe.width(0, QStringLiteral("M")));
    const double lineH = std::max(1.0, probe.lineHeight(0));
    const double fitW = (paperW - 2 * kMargin) / (widest * charW) * kProbeSize;
    const double fitH = (paperH - 2 * kMargin) / (mostLines * lineH) * kProbeSize;
    spec.pointSize = std::max(1.0, std::min({d.fontSize, fitW, fitH}));
    auto fonts =
        std::make_shared<const printengine::FontSet>(std::vector<printengine::FontSpec>{spec});
    const double ascent = fonts->ascent(0), step = fonts->lineHeight(0);

    std::vector<printengine::PageContent> content;
    content.reserve(pageNumbers.size());
    for (int number : pageNumbers) {
        printengine::PageContent p;
        p.size = QSizeF(paperW, paperH);
        const auto it = lines.constFind(number);
        if (it != lines.constEnd()) {
            double y = kMargin + ascent;
            for (const auto& l : *it) {
                printengine::TextRun run;
                run.pos = QPointF(kMargin, y);
                run.text = l.second;
                run.font = 0;
                p.texts.push_back(std::move(run));
                y += step;
            }
        }
        content.push_back(std::move(p));
    }
    *pages = printengine::Document(fonts, std::move(content), d.landscape ? 2 : 1);
    return true;
}

} // namespace reportjobs
