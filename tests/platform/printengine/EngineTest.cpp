// TL6 on the layouts the system writes, rendered to PDF and read back with pdftotext.

#include "EngineTestSupport.h"

#include "FormHelpers.h"
#include "Formats.h"
#include "MessageBox.h"
#include "PreviewWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace printengine;
using namespace enginetest;

namespace {

// Gives the text as UTF-8 in a std::string, which gtest's failure streams can print.
std::string S(const QString& s) {
    return s.toStdString();
}

// gtest builds a new fixture object for each test, so each test gets its own folder and files such
// as "grid.lst" in two tests never meet. Members go in reverse order of declaration: the recorder
// first, then the folder with the files in it.
class EngineTest : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, so no test goes on without a
    // folder to write to.
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Hands back the full path, which the tests pass to the engine and later look for in its
    // messages. A name used twice in one test means the same file, as in the loops that write one
    // layout per case.
    QString layoutFile(const QString& name, const QString& text) {
        const QString p = path(name);
        WriteLayoutFile(p, text);
        return p;
    }

    // Builds n records with the cells in a fixed order, which tests rely on when they index them:
    // [3][1] is the description of article 4. With longEvery set, the articles whose number it
    // divides get a long description ending in "fine" and their number: Articles(12, 4) lengthens
    // 4, 8 and 12. With 0 none is long, and the test for 0 comes first because i % 0 is undefined.
    static std::vector<Record> Articles(int n, int longEvery = 0) {
        std::vector<Record> r;
        for (int i = 1; i <= n; ++i) {
            // Three digits with leading zeros keep one name from being the start of another.
            // Without them a search for "Articolo 1" would also find "Articolo 10" and the counts
            // of one would fail.
            QString description = QStringLiteral("Articolo %1").arg(i, 3, 10, QLatin1Char('0'));
            if (longEvery > 0 && i % longEvery == 0)
                description += QStringLiteral(" con una descrizione lunga che non sta in una riga "
                                              "della colonna fine%1")
                                   .arg(i);
            // The amount is 10.25 times the number, a value exact in binary, so article 7 gives
            // 71.75 with no rounding noise in its text.
            r.push_back(
                {{QStringLiteral("ID"), QString::number(i), TL6::TypeNumeric},
                 {QStringLiteral("DESCRIZIONE"), description, TL6::TypeText},
                 {QStringLiteral("IMPORTO"), formats::FloatToStr(i * 10.25), TL6::TypeNumeric}});
        }
        return r;
    }

    // The plain layout that the tests copy and then change. They reach columns by position, [1]
    // for the description and [2] for the amount, so a new order here would change what those
    // tests do. The widths add up to 17 + 60 + 30 = 107 mm, and a width of 60 mm is written to the
    // layout as 60000.
    static GridOptions Grid() {
        GridOptions o;
        o.heading1 = QStringLiteral("Elenco articoli");
        o.heading2 = QStringLiteral("Magazzino centrale");
        o.numbering = true;
        o.columns = {{QStringLiteral("ID"), QStringLiteral("Codice"), 17},
                     {QStringLiteral("DESCRIZIONE"), QStringLiteral("Descrizione"), 60},
                     {QStringLiteral("IMPORTO"), QStringLiteral("Importo"), 30}};
        return o;
    }

    // The base lines of the texts of a page that equal `text`.
    static std::vector<double> BaseLines(const Document& d, int page, const QString& prefix) {
        // A run counts when it begins with the prefix. A description wrapped over several lines
        // therefore gives one entry, that of its first line, and "Articolo" alone gives one entry
        // per record on the page.
        std::vector<double> r;
        for (const TextRun& t : d.page(page).texts)
            if (t.text.startsWith(prefix))
                r.push_back(t.pos.y());
        return r;
    }

    QTemporaryDir dir;
    MessageRecorder guard; // no message box may wait for a click
};

// Prints enough records for at least three pages, then checks the result in two ways: the PDF text
// shows what a reader gets, and the engine's own document gives the exact positions that the page
// capacity is worked out from.
TEST_F(EngineTest, GridPrintPagesHeadingsNumbersAndBreaks) {
    const QString layout = layoutFile(QStringLiteral("StQXTGrid_1.LST"), WriteGridLayout(Grid()));
    const QString pdf = path(QStringLiteral("grid.pdf"));
    const auto records = Articles(130);
    TL6 ll;
    ll.SetOutputPdf(pdf);
    MessageRecorder messages;
    const RunResult r = PrintRecords(ll, layout, records, {});
    ASSERT_EQ(r.start, 0) << S(ll.LastErrorText());
    EXPECT_EQ(r.optionsDialog, 0);
    EXPECT_EQ(r.end, 0);
    EXPECT_TRUE(messages.Empty()) << S(messages.Texts().join(QLatin1Char('\n')));

    const QStringList pages = PdfPages(pdf);
    const Document* doc = ll.LastDocument();
    ASSERT_TRUE(doc);
    ASSERT_GE(pages.size(), 3);
    EXPECT_EQ(pages.size(), doc->pageCount());
    // The engine answers "page full" once for each change of page, and the last page ends without
    // one: three pages mean two answers.
    EXPECT_EQ(r.pageFullAnswers, pages.size() - 1);

    const int total = static_cast<int>(pages.size());
    for (int p = 0; p < total; ++p) {
        SCOPED_TRACE(p + 1);
        const QString& text = pages[p];
        EXPECT_TRUE(text.contains(QStringLiteral("Elenco articoli")));
        EXPECT_TRUE(text.contains(QStringLiteral("Magazzino centrale")));
        EXPECT_TRUE(
            text.contains(QRegularExpression(QStringLiteral("Codice\\s+Descrizione\\s+Importo"))));
        // The total is on page 1 too, although it is known only once all pages are laid out. The
        // count of one also rules out a number printed twice.
        EXPECT_EQ(Count(text, QStringLiteral("Pag. %1 di %2").arg(p + 1).arg(total)), 1);
    }
    // Every record once, in order, with its cells on one line.
    const QString all = pages.join(QString());
    // Starts below any valid index, so a first name at position 0 would pass. A name that is not
    // found gives -1, which is never greater than the last position and so fails as well.
    int at = -1;
    for (int i = 1; i <= 130; ++i) {
        const QString name = QStringLiteral("Articolo %1").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(Count(all, name), 1) << S(name);
        const int next = static_cast<int>(all.indexOf(name));
        EXPECT_GT(next, at) << S(name);
        at = next;
    }
    // Article 7 is worth 7 * 10.25 = 71.75, printed with a decimal comma. Only white space may
    // stand between the three cells, which shows they come from the same row.
    EXPECT_TRUE(
        all.contains(QRegularExpression(QStringLiteral("\\b7\\s+Articolo 007\\s+71,75\\b"))));

    // -998 came when the page was full: every full page holds the same number of records, as
    // many as fit under the heading line, and the refused record opens the next page.
    const std::vector<double> rows = BaseLines(*doc, 0, QStringLiteral("Articolo"));
    ASSERT_GE(rows.size(), 2u);
    // All records here are one line high, so the distance between the first two base lines is the
    // height of any row.
    const double rowHeight = rows[1] - rows[0];
    // 257600 is the height of the table in thousandths of a millimetre. One row height is taken
    // off for the heading line and the rest is divided by the row height; with rows of 5000 that
    // is 252600 / 5000 = 50.52, so 50 records. The small addend keeps a quotient that should be
    // whole, but comes out a hair below, from losing a row in the cast.
    const int fit = static_cast<int>((257600 - rowHeight) / rowHeight + 1e-6);
    // Must be fatal: the loop below uses k + 1 as a page index, which stays in range only if there
    // is one entry fewer than there are pages.
    ASSERT_EQ(r.recordsBefore.size(), static_cast<size_t>(total - 1));
    for (size_t k = 0; k < r.recordsBefore.size(); ++k) {
        EXPECT_EQ(r.recordsBefore[k], fit) << k;
        // recordOfBreak counts from 0 and article numbers from 1. An entry of 50 stands for the
        // record named "Articolo 051", which must be missing from the page that was full and
        // present on the next.
        const QString refused =
            QStringLiteral("Articolo %1").arg(r.recordOfBreak[k] + 1, 3, 10, QLatin1Char('0'));
        EXPECT_FALSE(pages[static_cast<int>(k)].contains(refused));
        EXPECT_TRUE(pages[static_cast<int>(k) + 1].contains(refused));
    }
    EXPECT_EQ(BaseLines(*doc, 0, QStringLiteral("Articolo")).size(), static_cast<size_t>(fit));
}

// Twelve records on a landscape page, with articles 4, 8 and 12 too long for the 30 mm column.
// With truncation on, such a text is cut instead of wrapped.
TEST_F(EngineTest, GridOptionsTruncateForceTheLastColumnAndDropTheNumbers) {
    GridOptions o = Grid();
    o.landscape = true;
    o.truncate = true;
    o.forceLast = true;
    o.numbering = false;
    o.align = 1;
    o.columns = {{QStringLiteral("ID"), QStringLiteral("Codice"), 17},
                 {QStringLiteral("DESCRIZIONE"), QStringLiteral("Descrizione"), 30},
                 {QStringLiteral("IMPORTO"), QStringLiteral("Importo"), 30}};
    const QString layout = layoutFile(QStringLiteral("grid.lst"), WriteGridLayout(o));
    const QString pdf = path(QStringLiteral("grid.pdf"));
    TL6 ll;
    ll.SetOutputPdf(pdf);
    const RunResult r = PrintRecords(ll, layout, Articles(12, 4), {});
    ASSERT_EQ(r.start, 0) << S(ll.LastErrorText());
    const Document* doc = ll.LastDocument();
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 1);
    EXPECT_GT(doc->pageSize(0).width(), doc->pageSize(0).height());
    const QString text = PdfPages(pdf).join(QString());
    EXPECT_FALSE(text.contains(QStringLiteral("Pag.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Articolo 004")));
    EXPECT_FALSE(text.contains(QStringLiteral("fine4"))); // cut at the column's edge
    // The cut text is one line, a start of the description, within its 30 mm column.
    for (const TextRun& t : doc->page(0).texts)
        if (t.text.startsWith(QStringLiteral("Articolo 004"))) {
            // Index 3 is article 4 and cell 1 its description. Being a start of the full text and
            // strictly shorter than it shows that the text was really cut and that nothing was put
            // in place of the missing end.
            EXPECT_TRUE(Articles(12, 4)[3][1].value.startsWith(t.text));
            EXPECT_LT(t.text.size(), Articles(12, 4)[3][1].value.size());
            // The list begins 7300 from the left edge and the code column before this one is 17
            // mm, or 17000, wide. The description may not start left of their sum, 24300.
            EXPECT_GE(t.pos.x(), 7300 + 17000);
        }
    // The heading is centred on the page's width.
    for (const TextRun& t : doc->page(0).texts)
        if (t.text == QStringLiteral("Elenco articoli")) {
            // That is 100 mm from the left edge, far beyond the list's left edge at 7.3 mm, where
            // a heading set to the left would begin.
            EXPECT_GT(t.pos.x(), 100000);
        }
}

TEST_F(EngineTest, WrappingCellsGrowTheirRow) {
    const QString layout = layoutFile(QStringLiteral("grid.lst"), WriteGridLayout(Grid()));
    GridOptions narrow = Grid();
    narrow.columns[1].widthMm = 30;
    // Writes over the file made above, so the print uses the 30 mm column and the descriptions of
    // articles 3 and 6 have to wrap.
    WriteLayoutFile(layout, WriteGridLayout(narrow));
    const QString pdf = path(QStringLiteral("wrap.pdf"));
    TL6 ll;
    ll.SetOutputPdf(pdf);
    const auto records = Articles(6, 3);
    ASSERT_EQ(PrintRecords(ll, layout, records, {}).start, 0) << S(ll.LastErrorText());
    const QString text = PdfPages(pdf).join(QString());
    // Looks for single words because a wrapped description has line ends at places that depend on
    // the font, so a longer phrase might not be found in one piece.
    for (const char* word : {"descrizione", "lunga", "colonna", "fine3", "fine6", "Articolo 004"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
    const Document* doc = ll.LastDocument();
    const std::vector<double> three = BaseLines(*doc, 0, QStringLiteral("Articolo 003"));
    const std::vector<double> four = BaseLines(*doc, 0, QStringLiteral("Articolo 004"));
    const std::vector<double> two = BaseLines(*doc, 0, QStringLiteral("Articolo 002"));
    ASSERT_EQ(three.size(), 1u);
    ASSERT_EQ(four.size(), 1u);
    // Record 2 is one line high, so the step from it to record 3 is the height of a normal row.
    // The step from 3 to 4 is the height of the wrapped row.
    const double normal = three[0] - two[0];
    // The limit lies between two lines and three. If a normal row were 4000 high, two lines would
    // give about 8000 and three about 12000, against a limit of 10000.
    EXPECT_GT(four[0] - three[0], 2.5 * normal); // record 3 took three lines or more
}

// The layout has two kinds of line, chosen by the field TipoRiga: details, and one totals line at
// the end. Title, note and the switch for page numbers are passed as variables, apart from the
// records, and must show on every page.
TEST_F(EngineTest, QueryReportWithDetailsTotalsTitleAndPageNumbers) {
    QueryOptions o;
    // The last two values of a column belong to the totals line: whether the column has a cell
    // there, and the expression that fills it. Only the amount has one here.
    o.columns = {{QStringLiteral("ID"), 6, true, false, QStringLiteral("ID"), false, QString()},
                 {QStringLiteral("DESCRIZIONE"), 30, false, false, QStringLiteral("DESCRIZIONE"),
                  false, QString()},
                 {QStringLiteral("IMPORTO"), 14, true, false,
                  QStringLiteral("Fstr$(IMPORTO,\"---,---,---,--&.##\",1)"), true,
                  QStringLiteral("Fstr$(Totale.IMPORTO,\"---,---,---,--&.##\",1)")}};
    const QString layout = layoutFile(QStringLiteral("QXTTemp.lst"), WriteQueryLayout(o));
    const QString pdf = path(QStringLiteral("query.pdf"));

    std::vector<Record> records;
    double sum = 0;
    for (int i = 1; i <= 70; ++i) {
        const double v = 1000.25 * i;
        records.push_back(
            {{QStringLiteral("ID"), QString::number(i), TL6::TypeNumeric},
             {QStringLiteral("DESCRIZIONE"), QStringLiteral("Voce %1").arg(i), TL6::TypeText},
             {QStringLiteral("IMPORTO"), formats::FloatToStr(v), TL6::TypeNumeric},
             {QStringLiteral("TipoRiga"), QStringLiteral("DETTAGLI"), TL6::TypeText},
             {QStringLiteral("Totale.IMPORTO"), formats::FloatToStr(sum), TL6::TypeNumeric}});
        // Added after the record is stored, so each detail carries the sum of the records before
        // it: record 3 holds 1000.25 + 2000.50 = 3000.75. Only the totals record gets the full
        // sum.
        sum += v;
    }
    // A copy of the last detail with cells 3 and 4 changed: the kind of line and the sum. It still
    // holds "Voce 70", so the later check that this text is printed once also proves that the
    // totals line leaves the description out.
    Record totals = records.back();
    totals[3].value = QStringLiteral("TOTALI");
    totals[4].value = formats::FloatToStr(sum);
    records.push_back(totals);
    const Record variables = {
        {QStringLiteral("NumeraPagine"), QStringLiteral("Si"), TL6::TypeText},
        {QStringLiteral("Titolo"),
         QStringLiteral("Ditta: ACME Tabella: ARTICOLI  Data: 01/02/2024"), TL6::TypeText},
        {QStringLiteral("Note"), QStringLiteral("Note di prova"), TL6::TypeText}};

    TL6 ll;
    ll.SetOutputPdf(pdf);
    MessageRecorder messages;
    const RunResult r = PrintRecords(ll, layout, records, variables);
    ASSERT_EQ(r.start, 0) << S(ll.LastErrorText());
    EXPECT_EQ(r.end, 0);
    EXPECT_TRUE(messages.Empty()) << S(messages.Texts().join(QLatin1Char('\n')));
    const QStringList pages = PdfPages(pdf);
    ASSERT_GE(pages.size(), 2);
    for (int p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Ditta: ACME Tabella: ARTICOLI")));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Note di prova")));
        EXPECT_TRUE(
            pages[p].contains(QRegularExpression(QStringLiteral("ID\\s+DESCRIZIONE\\s+IMPORTO"))));
        // The word boundary keeps "1" from being satisfied by "10" or "12".
        EXPECT_TRUE(
            pages[p].contains(QRegularExpression(QStringLiteral("Pagina n°\\s+%1\\b").arg(p + 1))));
    }
    const QString all = pages.join(QString());
    EXPECT_TRUE(
        all.contains(QRegularExpression(QStringLiteral("\\b7\\s+Voce 7\\s+7\\.001,75\\b"))));
    EXPECT_EQ(Count(all, QStringLiteral("Voce 70")), 1);
    // The totals line: once, after the last detail, the sum through the mask, in bold.
    const QString total = FormatMask(sum, QStringLiteral("---,---,---,--&.##"), 1);
    EXPECT_EQ(total, QStringLiteral("2.485.621,25"));
    EXPECT_EQ(Count(all, total), 1);
    EXPECT_GT(all.indexOf(total), all.indexOf(QStringLiteral("Voce 70")));
    const Document* doc = ll.LastDocument();
    int found = 0;
    // The totals record is the last one sent, so its line has to be on the last page.
    for (const TextRun& t : doc->page(doc->pageCount() - 1).texts)
        if (t.text == total) {
            ++found;
            EXPECT_TRUE(doc->fontOf(t).bold());
        }
    EXPECT_EQ(found, 1);
    // Record 7 is a detail, 7 * 1000.25 = 7001.75. Its font must not be bold, which shows that
    // bold belongs to the totals line and not to the whole column.
    for (const TextRun& t : doc->page(0).texts)
        if (t.text == QStringLiteral("7.001,75")) {
            EXPECT_FALSE(doc->fontOf(t).bold());
        }
}

// Makes the engine calls one by one instead of through PrintRecords, because here the caller
// decides where pages begin: the data has its own page rows, and each starts a page whether or not
// the one before is full.
TEST_F(EngineTest, TextTableReportPrintsWholeLines) {
    const QString layout = layoutFile(QStringLiteral("QXTTemp.lst"),
                                      WriteStandardLayout(QStringLiteral("Courier New"), 8));
    const QString pdf = path(QStringLiteral("text.pdf"));
    const int pagesWanted = 2, perPage = 50;
    struct Line {
        int page;
        int number;
        QString text;
    };
    std::vector<Line> lines;
    for (int p = 1; p <= pagesWanted; ++p)
        for (int n = 1; n <= perPage; ++n) {
            // The start "|P1R01|" is 7 characters. Filling brings the text to 128 and the end mark
            // "FINE101|" adds 8, which makes 136, the full width of the line. Page and number
            // stand at both ends, so a line that is cut or mixed with another cannot match.
            QString t = QStringLiteral("|P%1R%2|").arg(p).arg(n, 2, 10, QLatin1Char('0'));
            while (t.size() < 128)
                t += QStringLiteral("abcdefgh|").left(128 - t.size());
            t += QStringLiteral("FINE%1%2|").arg(p).arg(n, 2, 10, QLatin1Char('0'));
            lines.push_back({p, n, t.left(136)});
        }
    TL6 ll;
    ll.SetOutputPdf(pdf);
    MessageRecorder messages;
    // The order of the text-table print: for each page row, the variables and a page; then the
    // line rows of that page.
    ll.LlDefineVariableStart();
    ll.LlDefineFieldStart();
    ll.LlDefineVariableExt(QStringLiteral("NumeroPagina"), QStringLiteral("1"), TL6::TypeNumeric);
    // Sets all four fields anew for each line. LlPrintFields prints the values defined last, so
    // this must come right before it.
    auto fields = [&](const Line& l) {
        ll.LlDefineFieldExt(QStringLiteral("NumeroPagina"), QString::number(l.page),
                            TL6::TypeNumeric);
        ll.LlDefineFieldExt(QStringLiteral("NumeroRiga"), QString::number(l.number),
                            TL6::TypeNumeric);
        ll.LlDefineFieldExt(QStringLiteral("TipoRiga"), QString(), TL6::TypeNumeric);
        ll.LlDefineFieldExt(QStringLiteral("Descrizione"), l.text, TL6::TypeText);
    };
    // Defines the fields with the first line's values before the job starts. Nothing is printed
    // from them yet; the loop sets them again for each line.
    fields(lines.front());
    ASSERT_EQ(ll.LlPrintWithBoxStart(TL6::ProjectList, layout, TL6::PrintPreview, TL6::BoxProgress,
                                     nullptr, QStringLiteral("Stampa in corso...")),
              0)
        << S(ll.LastErrorText());
    // Options and dialog come after the start because without a running job both calls answer
    // ErrNoJob.
    ll.LlPrintSetOption(TL6::OptionCopies, TL6::CopiesHidden);
    ASSERT_EQ(ll.LlPrintOptionsDialog(nullptr, QString()), 0);
    int pageFull = 0;
    for (int p = 1; p <= pagesWanted; ++p) {
        // The page variable is set before LlPrint so that the page it opens already has the new
        // number.
        ll.LlDefineVariableExt(QStringLiteral("NumeroPagina"), QString::number(p),
                               TL6::TypeNumeric);
        ll.LlPrint();
        for (const Line& l : lines) {
            if (l.page != p)
                continue;
            fields(l);
            // A line refused because the page is full has not been printed. Its fields are still
            // defined, so after a new page the same line is simply tried again; moving on instead
            // would lose it.
            while (ll.LlPrintFields() == TL6::ErrPageFull) {
                ++pageFull;
                ll.LlPrint();
            }
        }
    }
    // Closing the table can also find the page full, so this end is repeated on a new page until
    // it is accepted.
    while (ll.LlPrintFieldsEnd() == TL6::ErrPageFull)
        ll.LlPrint();
    ASSERT_EQ(ll.LlPrintEnd(0), 0);
    EXPECT_EQ(pageFull, 0); // 50 lines fit a page
    EXPECT_TRUE(messages.Empty()) << S(messages.Texts().join(QLatin1Char('\n')));
    EXPECT_FALSE(ll.Notes().isEmpty()); // the 269 mm column was narrowed to the list

    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), pagesWanted);
    for (const Line& l : lines) {
        QString expected = l.text;
        const QString& page = pages[l.page - 1];
        // The whole 136 characters must be found in one piece, on the page the line belongs to. A
        // wrapped line would have a line end inside and fail.
        EXPECT_TRUE(page.contains(expected)) << S(expected);
    }
}

// One way to spoil a good layout. The edit gets the good text and returns the bad one; the
// fragment is a part of the error text that tells this fault from the others, since the cases
// share one error code.
struct BadLayoutCase {
    const char* name;
    std::function<QString(const QString&)> edit; // from a good grid layout
    int expected;
    const char* fragment;
};

TEST_F(EngineTest, RefusesMissingFilesAndTextsThatAreNotLayouts) {
    const QString good = WriteGridLayout(Grid());
    const BadLayoutCase cases[] = {
        {"missing brace",
         [](const QString& t) {
             // Removes the first closing brace after the section's name, so exactly one block
             // stays open and the rest of the text is unchanged.
             QString s = t;
             const int at = static_cast<int>(s.indexOf(QStringLiteral("[ZebraPattern]")));
             const int close = static_cast<int>(s.indexOf(QLatin1Char('}'), at));
             return s.remove(close, 1);
         },
         TL6::ErrBadLayout, "blocco"},
        {"stray brace",
         [](const QString& t) {
             return QString(t).replace(QStringLiteral("[UserVariables]"),
                                       QStringLiteral("}\r\n[UserVariables]"));
         },
         TL6::ErrBadLayout, "senza un blocco aperto"},
        {"not a layout",
         [](const QString&) { return QStringLiteral("Gentile cliente,\r\nsaluti"); },
         TL6::ErrBadLayout, "non è un report"},
        {"no description",
         [](const QString& t) {
             // Only the name of the section changes. The braces still match, so the refusal can
             // only come from the missing section.
             return QString(t).replace(QStringLiteral("[Description]"), QStringLiteral("[Descr]"));
         },
         TL6::ErrBadLayout, "[Description]"},
    };
    for (const BadLayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = layoutFile(QStringLiteral("bad.lst"), c.edit(good));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        // The same QFile is opened again after the print, and opening a file that is still open
        // fails.
        f.close();
        TL6 ll;
        ll.SetOutputPdf(path(QStringLiteral("bad.pdf")));
        const RunResult r = PrintRecords(ll, file, Articles(3), {});
        EXPECT_EQ(r.start, c.expected);
        EXPECT_TRUE(ll.LastErrorText().contains(QString::fromUtf8(c.fragment)))
            << S(ll.LastErrorText());
        EXPECT_TRUE(ll.LastErrorText().contains(file)) << S(ll.LastErrorText());
        EXPECT_FALSE(ll.IsPrinting());
        // A refused start leaves no job behind, so the next call is answered as if no print had
        // been started.
        EXPECT_EQ(ll.LlPrint(), TL6::ErrNoJob);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bad.pdf"))));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before); // the file is left as it was
    }
    // One object serves both calls: after a start that failed, another can be tried. The second
    // path is the folder itself, which exists but is not a file and gets the same answer as a
    // missing one.
    TL6 ll;
    EXPECT_EQ(PrintRecords(ll, path(QStringLiteral("assente.lst")), Articles(1), {}).start,
              TL6::ErrFileNotFound);
    EXPECT_EQ(PrintRecords(ll, dir.path(), Articles(1), {}).start, TL6::ErrFileNotFound);
}

// The grid function changes the options before the layout text is made; the edit changes the
// finished text, for values the options are not used to reach. Either may be nullptr, which gives
// an empty std::function that tests as false and is skipped.
struct BadInputCase {
    const char* name;
    std::function<void(GridOptions&)> grid;
    std::function<QString(const QString&)> edit;
    int messages;        // warnings shown at the end
    const char* message; // what the one message says
    QStringList printed; // texts the PDF still holds
    bool noted;          // an adjustment is noted
};

TEST_F(EngineTest, BadInputIsReportedAndTheRestIsPrinted) {
    const BadInputCase cases[] = {
        {"unknown function",
         [](GridOptions& o) { o.columns[2].field = QStringLiteral("Somma$(IMPORTO)"); },
         nullptr,
         1,
         "funzione sconosciuta \"Somma$\"",
         {QStringLiteral("Articolo 001"), QStringLiteral("Articolo 060"),
          QStringLiteral("Importo")},
         false},
        {"field absent from the data",
         [](GridOptions& o) { o.columns[2].field = QStringLiteral("PREZZO_LISTINO"); },
         nullptr,
         1,
         "\"PREZZO_LISTINO\" non definito",
         {QStringLiteral("Articolo 001"), QStringLiteral("Articolo 060")},
         false},
        {"column wider than the page",
         nullptr,
         [](const QString& t) {
             QString s = t;
             const int body = static_cast<int>(s.indexOf(QStringLiteral("[Body]")));
             // The search starts at the body section so that the width of a body cell is the one
             // replaced. The 11 below is the length of "Width=60000"; the new value is 400 mm,
             // wider than the page.
             const int w = static_cast<int>(s.indexOf(QStringLiteral("Width=60000"), body));
             return s.replace(w, 11, QStringLiteral("Width=400000"));
         },
         0,
         "",
         {QStringLiteral("Articolo 003 con una descrizione lunga che non sta in una riga della "
                         "colonna fine3"),
          QStringLiteral("Articolo 060")},
         true},
    };
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridOptions o = Grid();
        if (c.grid)
            c.grid(o);
        QString text = WriteGridLayout(o);
        if (c.edit)
            text = c.edit(text);
        const QString layout = layoutFile(QStringLiteral("input.lst"), text);
        const QString pdf = path(QStringLiteral("input.pdf"));
        // The cases share one PDF name. Without this, a case that writes nothing could pass on the
        // file of the case before.
        QFile::remove(pdf);
        TL6 ll;
        ll.SetOutputPdf(pdf);
        MessageRecorder messages;
        const RunResult r = PrintRecords(ll, layout, Articles(130, 3), {});
        ASSERT_EQ(r.start, 0) << S(ll.LastErrorText());
        EXPECT_EQ(r.end, 0);
        EXPECT_GE(r.pageFullAnswers, 1);
        ASSERT_EQ(messages.Count(), c.messages) << S(messages.Texts().join(QLatin1Char('\n')));
        if (c.messages > 0) {
            EXPECT_EQ(messages.Last().type, MsgType::Warning);
            // The faulty column is met in 130 records, yet the one warning names the fault a
            // single time instead of once per record.
            EXPECT_EQ(Count(messages.Last().text, QString::fromUtf8(c.message)), 1)
                << S(messages.Last().text);
            EXPECT_TRUE(messages.Last().text.contains(QDir::toNativeSeparators(layout)));
            EXPECT_EQ(ll.Warnings().size(), 1);
        }
        // An adjusted layout is only noted, without a message box: the case with the wide column
        // expects a note and no message.
        EXPECT_EQ(!ll.Notes().isEmpty(), c.noted);
        const QString all = PdfPages(pdf).join(QString());
        for (const QString& t : c.printed)
            EXPECT_TRUE(all.contains(t)) << S(t);
        const Document* doc = ll.LastDocument();
        // No ruled line may end beyond the right edge of its page, which a column left at 400 mm
        // would cause. The larger x is taken because a line may be drawn in either direction.
        for (int p = 0; p < doc->pageCount(); ++p)
            for (const Rule& rule : doc->page(p).rules)
                EXPECT_LE(std::max(rule.line.x1(), rule.line.x2()), doc->pageSize(p).width());
    }
}

TEST_F(EngineTest, ARecordTallerThanAPageIsDividedOverPages) {
    GridOptions o = Grid();
    o.columns[1].widthMm = 20;
    const QString layout = layoutFile(QStringLiteral("tall.lst"), WriteGridLayout(o));
    auto records = Articles(3);
    QString huge;
    for (int i = 0; i < 300; ++i)
        huge += QStringLiteral("parola%1 ").arg(i);
    // Record 2 gets 300 numbered words in a 20 mm column, enough for several pages. The closing
    // word marks the end of the text.
    records[1][1].value = huge + QStringLiteral("ultima");
    TL6 ll;
    ll.SetOutputPdf(path(QStringLiteral("tall.pdf")));
    MessageRecorder messages;
    const RunResult r = PrintRecords(ll, layout, records, {});
    ASSERT_EQ(r.start, 0);
    // The tall record is refused once, because record 1 is already on the page. On a fresh page it
    // is accepted and the engine itself carries it over the following pages, so five or more pages
    // come with a single answer.
    EXPECT_EQ(r.pageFullAnswers, 1); // before the tall record
    EXPECT_TRUE(messages.Empty()) << S(messages.Texts().join(QLatin1Char('\n')));
    const QStringList pages = PdfPages(path(QStringLiteral("tall.pdf")));
    ASSERT_GE(pages.size(), 5);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("10,25"))); // the record before it
    EXPECT_FALSE(pages[0].contains(QStringLiteral("parola0")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("parola0")));
    EXPECT_TRUE(pages.back().contains(QStringLiteral("ultima")));
    EXPECT_TRUE(pages.back().contains(QStringLiteral("30,75"))); // the record after it
    // A multiset keeps repeats, so a word printed on both sides of a page break shows as a count
    // of 2 and a lost one as 0. A plain set would hide the repeats.
    std::multiset<int> words;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("\\bparola(\\d+)\\b")).globalMatch(pages.join(QString()));
    while (it.hasNext())
        words.insert(it.next().captured(1).toInt());
    ASSERT_EQ(words.size(), 300u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(words.count(i), 1u) << i;
    for (int p = 1; p < pages.size(); ++p)
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Descrizion"))) << p; // headings on each page
    const Document* doc = ll.LastDocument();
    for (int p = 0; p < doc->pageCount(); ++p)
        for (const TextRun& t : doc->page(p).texts)
            if (t.text.startsWith(QStringLiteral("parola"))) {
                // The table begins 21200 from the top and is 257600 high, so its lower edge is at
                // 278800.
                EXPECT_LT(t.pos.y(), 21200 + 257600) << p; // nothing below the table
            }
}

TEST_F(EngineTest, APdfThatCannotBeWrittenLeavesThePagesToThePreview) {
    const QString layout = layoutFile(QStringLiteral("grid.lst"), WriteGridLayout(Grid()));
    // An empty file whose name is then used as a folder in the first target. The second target
    // lies in folders that do not exist and are not created.
    QFile plain(path(QStringLiteral("file.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString targets[] = {path(QStringLiteral("file.txt/out.pdf")),
                               path(QStringLiteral("manca/sotto/out.pdf"))};
    for (const QString& target : targets) {
        SCOPED_TRACE(S(target));
        TL6 ll;
        ll.SetOutputPdf(target);
        MessageRecorder messages;
        const RunResult r = PrintRecords(ll, layout, Articles(70), {});
        ASSERT_EQ(r.start, 0);
        // The pages are laid out without trouble and the failure shows only when the job ends. The
        // job still counts as printed for the preview, which is checked next.
        EXPECT_EQ(r.end, TL6::ErrOutput);
        ASSERT_EQ(messages.Count(), 1);
        EXPECT_EQ(messages.Last().type, MsgType::Error);
        EXPECT_TRUE(messages.Last().text.contains(QDir::toNativeSeparators(target)));
        EXPECT_FALSE(QFileInfo::exists(target));
        // Stays -1 if no preview window opens, which no page count can equal. It is declared
        // before the hook because the hook's function writes to it.
        int shown = -1;
        ModalHook hook([&](QDialog* d) {
            if (auto* w = qobject_cast<PreviewWindow*>(d))
                shown = w->view()->document()->pageCount();
            return static_cast<int>(QDialog::Accepted);
        });
        EXPECT_EQ(ll.LlPreviewDisplay(layout, QString(), nullptr), 0);
        EXPECT_EQ(shown, 2);
        EXPECT_EQ(ll.LlPreviewDeleteFiles(layout, QString()), 0);
    }
}

TEST_F(EngineTest, TheRedirectSendsEveryPrintToPdfWithoutDialogs) {
    const QString layout = layoutFile(QStringLiteral("grid.lst"), WriteGridLayout(Grid()));
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    // Set once for the whole test. The TL6 objects below get no PDF path of their own; their jobs
    // and files are read from the redirect afterwards.
    PrintToPdfRedirect redirect(path(QStringLiteral("out")));
    // Would answer any dialog with a refusal. The count of calls proves that none was opened, not
    // even by the request for a preview.
    ModalHook hook([](QDialog*) { return static_cast<int>(QDialog::Rejected); });
    // Five records fit on one page and 80 need two, so the page counts tell the two jobs apart and
    // show that they are kept in order.
    for (int n : {5, 80}) {
        TL6 ll;
        const RunResult r = PrintRecords(ll, layout, Articles(n), {});
        ASSERT_EQ(r.start, 0);
        EXPECT_EQ(r.optionsDialog, 0);
        EXPECT_EQ(ll.LlPreviewDisplay(layout, QString(), nullptr), 0);
    }
    EXPECT_EQ(hook.Calls(), 0);
    ASSERT_EQ(redirect.Jobs().size(), 2u);
    EXPECT_EQ(redirect.Jobs()[0].pages, 1);
    EXPECT_EQ(redirect.Jobs()[1].pages, 2);
    for (const PrintToPdfRedirect::Job& j : redirect.Jobs()) {
        EXPECT_EQ(j.layoutFile, layout);
        // The preview was asked for and is recorded as shown, although no window opened.
        EXPECT_TRUE(j.previewShown);
        EXPECT_EQ(j.result, 0);
        EXPECT_EQ(PdfPages(j.pdfFile).size(), j.pages);
    }
    EXPECT_TRUE(PdfPages(redirect.Jobs()[1].pdfFile)
                    .join(QString())
                    .contains(QStringLiteral("Articolo 080")));
}

TEST_F(EngineTest, OnlyTheFirstMatchingLineWithoutMultipleTableLines) {
    QueryOptions o;
    o.numbering = false;
    o.columns = {{QStringLiteral("ID"), 10, true, false, QStringLiteral("ID"), true,
                  QStringLiteral("\"somma\"")}};
    QString text = WriteQueryLayout(o);
    // Makes the totals line match every record, so each detail satisfies both lines. The total
    // cell is the constant text "somma", which makes that line easy to count.
    text.replace(QStringLiteral("LCondition=TipoRiga='TOTALI'"), QStringLiteral("LCondition=True"));
    const QString layout = layoutFile(QStringLiteral("lines.lst"), text);
    std::vector<Record> records;
    for (int i = 1; i <= 4; ++i)
        records.push_back(
            {{QStringLiteral("ID"), QString::number(i), TL6::TypeNumeric},
             {QStringLiteral("TipoRiga"), QStringLiteral("DETTAGLI"), TL6::TypeText}});
    for (bool multiple : {true, false}) {
        SCOPED_TRACE(multiple);
        TL6 ll;
        ll.SetMultipleTableLines(multiple);
        ll.SetOutputPdf(path(QStringLiteral("lines.pdf")));
        ASSERT_EQ(PrintRecords(ll, layout, records, {}).start, 0);
        // With several lines allowed, each of the 4 records prints its detail and its totals line,
        // giving 4. Otherwise only the first line that matches is printed, the detail, so "somma"
        // never appears.
        EXPECT_EQ(ll.LastDocument()->pageTexts(0).count(QStringLiteral("somma")), multiple ? 4 : 0);
    }
}

TEST_F(EngineTest, CallsOutOfOrderAreRefused) {
    TL6 ll;
    EXPECT_EQ(ll.LlPrint(), TL6::ErrNoJob);
    EXPECT_EQ(ll.LlPrintFields(), TL6::ErrNoJob);
    EXPECT_EQ(ll.LlPrintFieldsEnd(), TL6::ErrNoJob);
    EXPECT_EQ(ll.LlPrintEnd(0), TL6::ErrNoJob);
    EXPECT_EQ(ll.LlPrintSetOption(0, 1), TL6::ErrNoJob);
    EXPECT_EQ(ll.LlPrintSetBoxText(QStringLiteral("x"), 1), TL6::ErrNoJob);
    EXPECT_EQ(ll.LlPrintOptionsDialog(nullptr, QString()), TL6::ErrNoJob);
    // Fields and variables may be defined without a job, so the answer here concerns the name: one
    // of blanks only is refused like an empty one.
    EXPECT_EQ(ll.LlDefineFieldExt(QStringLiteral(" "), QStringLiteral("x"), TL6::TypeText),
              TL6::ErrBadArgument);
    EXPECT_EQ(ll.LlDefineVariableExt(QString(), QStringLiteral("x"), TL6::TypeText),
              TL6::ErrBadArgument);
    const QString layout = layoutFile(QStringLiteral("grid.lst"), WriteGridLayout(Grid()));
    ASSERT_EQ(ll.LlPrintWithBoxStart(TL6::ProjectList, layout, TL6::PrintPreview, TL6::BoxNone,
                                     nullptr, QString()),
              0);
    // The second start is refused without harm to the first job, which goes on to print below.
    EXPECT_EQ(ll.LlPrintWithBoxStart(TL6::ProjectList, layout, TL6::PrintPreview, TL6::BoxNone,
                                     nullptr, QString()),
              TL6::ErrJobRunning);
    EXPECT_EQ(ll.LlDefineLayout(nullptr, QString(), TL6::ProjectList, layout), TL6::ErrJobRunning);
    // Fields printed before the first page start one.
    ll.LlDefineFieldExt(QStringLiteral("ID"), QStringLiteral("77"), TL6::TypeNumeric);
    // LlPrint has not been called, so this call opens page 1 itself before it prints the record.
    EXPECT_EQ(ll.LlPrintFields(), 0);
    EXPECT_EQ(ll.CurrentPage(), 1);
    EXPECT_EQ(ll.LlPrintEnd(0), 0);
    EXPECT_FALSE(ll.IsPrinting());
    // The finished document can still be read after the job has ended, here with no PDF path set.
    ASSERT_TRUE(ll.LastDocument());
    EXPECT_TRUE(ll.LastDocument()->pageTexts(0).contains(QStringLiteral("77")));
}

} // namespace
