#pragma once
// The layout engine: a Composer turns a Layout and the defined names into pages, a Document holds
// the finished pages and paints them. Plain C++ over Qt Gui types (fonts, metrics, QPainter); no
// widgets, so it runs under a QGuiApplication.
//
// Pages are lists of drawing items in layout units (1/1000 mm) from the paper's top-left corner.
// paintPage() draws one page in the painter's current coordinates; the caller scales them (see
// UnitsToDevice), which is all that differs between the preview, the printer and a PDF file.
//
// Composition follows the print calls: beginPage() closes the current page and starts the next
// one (its page objects and the table's heading lines are placed at once, text objects that show
// the page count when the count is known); printFields() places the table lines whose condition
// holds for the current fields, or places nothing and returns kPageFull when they do not fit below
// the lines already on the page; printFieldsEnd() places the footer lines the same way; finish()
// closes the last page. Lines taller than a whole page, on a page holding no record yet, are
// divided over as many pages as they need (the following pages begun here, with the variables
// of the moment), so a caller that starts a new page on kPageFull always moves on.

#include "LayoutModel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLineF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;
class QPrinter;

namespace printengine {

constexpr int kPageFull = -998;

struct TextRun {
    QPointF pos; // left end of the base line
    QString text;
    int font = 0;
    QRgb color = qRgb(0, 0, 0);
};

struct Rule {
    QLineF line;
    Pen pen;
};

struct Fill {
    QRectF rect;
    QRgb color = qRgb(255, 255, 255);
};

struct PageContent {
    QSizeF size;
    std::vector<Fill> fills;
    std::vector<Rule> rules;
    std::vector<TextRun> texts;
};

// The fonts of a job with their metrics in layout units. Text is shaped and measured with each
// font at one small reference size, whose glyphs the font engine caches, and scaled to the
// wanted size (outlines without hinting scale exactly): a text run is drawn with font(i) under
// the painter's transform scaled by scale(i).
class FontSet {
public:
    explicit FontSet(const std::vector<FontSpec>& specs);
    int count() const { return static_cast<int>(fonts_.size()); }
    const QFont& font(int i) const { return fonts_[static_cast<size_t>(i)].font; }
    double scale(int i) const { return fonts_[static_cast<size_t>(i)].scale; }
    double ascent(int i) const { return fonts_[static_cast<size_t>(i)].ascent; }
    double lineHeight(int i) const { return fonts_[static_cast<size_t>(i)].lineHeight; }
    double maxCharWidth(int i) const { return fonts_[static_cast<size_t>(i)].maxWidth; }
    double width(int i, const QString& text) const;

private:
    struct Entry {
        QFont font;
        std::unique_ptr<QFontMetricsF> metrics;
        double scale = 1, ascent = 0, lineHeight = 0, maxWidth = 0;
        mutable QHash<QString, double> widths; // text -> width, in layout units
    };
    static constexpr int kWidthsKept = 50000;
    std::vector<Entry> fonts_;
};

class Document {
public:
    Document() = default;
    Document(std::shared_ptr<const FontSet> fonts, std::vector<PageContent> pages, int orientation);

    int pageCount() const { return static_cast<int>(pages_.size()); }
    const PageContent& page(int index) const { return pages_[static_cast<size_t>(index)]; }
    QSizeF pageSize(int index) const { return pages_[static_cast<size_t>(index)].size; }
    // All the texts of a page in drawing order (for tests and searching).
    QStringList pageTexts(int index) const;
    // The font a text run is drawn with.
    QFont fontOf(const TextRun& run) const;

    // Paints page `index` (0-based) in layout units.
    void paintPage(int index, QPainter& painter) const;

    // Writes the pages into a PDF file; the file is replaced only when the whole document was
    // written. False with `error` set when it cannot be written.
    bool writePdf(const QString& path, const QString& title, QString* error) const;
    // Prints pages from..to (1-based, inclusive; 0 for all) on a configured printer.
    bool print(QPrinter& printer, int from, int to, QString* error) const;

private:
    std::shared_ptr<const FontSet> fonts_;
    std::vector<PageContent> pages_;
    int orientation_ = 1;
};

// Scale from layout units to the device's pixels.
double UnitsToDevice(const QPaintDevice& device);

// What a job reports after the print: names found undefined, invalid expressions, lines placed
// beyond the room of a page.
class Diagnostics : public MissingNameSink {
public:
    void missingName(const QString& name) override;
    void add(const QString& message);
    const QStringList& missingNames() const { return missing_; }
    const QStringList& messages() const { return messages_; }
    bool empty() const { return missing_.isEmpty() && messages_.isEmpty(); }

private:
    QStringList missing_;
    QSet<QString> seen_;
    QStringList messages_;
    QSet<QString> seenMessages_;
};

class Composer {
public:
    Composer(std::shared_ptr<const Layout> layout, const SymbolTable& symbols,
             Diagnostics& diagnostics);
    ~Composer();

    void beginPage();
    int printFields();
    int printFieldsEnd();
    Document finish();

    int pageCount() const { return static_cast<int>(pages_.size()); }
    // Lines placed so far on the current page (headings excluded).
    int recordsOnPage() const { return recordsOnPage_; }
    bool multipleLines = true; // every line whose condition holds, not only the first

private:
    struct PlacedCell;
    struct Row;
    struct Deferred;

    bool visible(const ObjectDef& o) const;
    void placeTextObject(const ObjectDef& o, PageContent& page, const EvalContext& cx);
    Row layoutLine(const LineDef& line, const EvalContext& cx) const;
    void placeRow(const Row& row, double top);
    bool placeRowOverPages(const Row& row);
    int placeLines(const std::vector<LineDef>& lines, bool isRecord);
    void closePage();
    void addHorizontal(double y, double x1, double x2, const Pen& pen);
    void addVertical(double x, double y1, double y2, const Pen& pen);
    EvalContext context(bool variablesFirst) const;

    std::shared_ptr<const Layout> layout_;
    const SymbolTable& symbols_;
    Diagnostics& diagnostics_;
    std::shared_ptr<FontSet> fonts_;
    std::vector<PageContent> pages_;
    std::vector<Deferred> deferred_;
    bool pageOpen_ = false;
    const ObjectDef* table_ = nullptr; // the table of the current page
    double cursor_ = 0;
    int recordsOnPage_ = 0;
    bool footerDone_ = false;
    // Line merging on the current page: the last rule at each x (vertical) and y (horizontal).
    QHash<qint64, size_t> verticalAt_;
    QHash<qint64, size_t> horizontalAt_;
};

} // namespace printengine
