/*
 * Composes the pages of a print job as lists of fills, rules and text runs, then paints them on a
 * PDF writer, a printer or any painter. The Composer evaluates the layout's conditions and texts
 * against the live symbols, breaks and measures the texts through a FontSet, and moves a cursor
 * down the table of the current page. Rows that do not fit are handed back to the caller as a full
 * page or, on a page with no record yet, split over several. Texts that show the page count wait
 * until finish(), which passes pages and fonts to a Document. Painting then needs neither layout
 * nor symbols.
 */
#include "PageEngine.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextLayout>
#include <QVarLengthArray>

#include <cmath>

namespace printengine {

namespace {

// Layout units per typographic point: 25400 units to the inch over 72 points, about 352.78, so 12
// points are about 4233 units.
constexpr double kPointUnits = 25400.0 / 72.0;
constexpr double kThinLine = 100;    // what a line of width 0 is drawn with: 0.1 mm
constexpr int kReferencePixels = 48; // the size at which text is shaped and measured

QString OneLine(const QString& text) {
    QString t = text;
    for (QChar& c : t)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return t;
}

// The longest start of `text` that fits in `width`.
QString FittingPrefix(const FontSet& fonts, int font, const QString& text, double width) {
    // Binary search on the number of characters kept. Rounding mid up matters: with lo = 3 and hi
    // = 4 it tries 4, whereas rounding down would try 3 for ever. The result is empty when not
    // even one character fits.
    int lo = 0, hi = static_cast<int>(text.size());
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (fonts.width(font, text.left(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A cut between the halves of a surrogate pair would leave a broken character, so the whole
    // pair is dropped.
    if (lo > 0 && lo < text.size() && text[lo - 1].isHighSurrogate())
        --lo;
    return text.left(lo);
}

void TrimRight(QString& s) {
    int n = static_cast<int>(s.size());
    while (n > 0 && s[n - 1].isSpace())
        --n;
    s.truncate(n);
}

// The lines a text takes in `width`: one line cut to the width, or the text wrapped at word
// boundaries (anywhere inside a word longer than the width) with its own line breaks kept.
void BreakText(const FontSet& fonts, int font, const QString& text, double width, bool wrap,
               std::vector<QString>& out) {
    // Callers reuse one vector for several texts, so it is emptied first. An empty text gives no
    // lines at all, and the callers themselves reserve the height of one line for it.
    out.clear();
    if (text.isEmpty())
        return;
    if (!wrap) {
        const bool plain = !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
                           !text.contains(QLatin1Char('\t'));
        const QString t = plain ? text : OneLine(text);
        // The widest character times the length is a cheap upper estimate: 10 characters of at
        // most 3000 units fit in 40000 without being measured. Only when it fails is the text
        // really measured.
        if (t.size() * fonts.maxCharWidth(font) <= width || fonts.width(font, t) <= width)
            out.push_back(t);
        else
            out.push_back(FittingPrefix(fonts, font, t, width));
        return;
    }
    QString normalized = text;
    if (normalized.contains(QLatin1Char('\r'))) {
        // The pairs must go first; replacing single CRs first would turn each CR LF into two line
        // breaks and add an empty line.
        normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    const QStringList paragraphs = normalized.split(QLatin1Char('\n'));
    for (const QString& para : paragraphs) {
        QString p = para;
        p.replace(QLatin1Char('\t'), QLatin1Char(' '));
        // A paragraph that fits skips the costly text layout and keeps its trailing spaces. An
        // empty paragraph also passes here and stays as an empty line, which keeps its height.
        if (p.size() * fonts.maxCharWidth(font) <= width || fonts.width(font, p) <= width) {
            out.push_back(p);
            continue;
        }
        QTextLayout layout(p, fonts.font(font));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The layout works with the font at reference size, so the width is converted to
            // reference pixels. At 10 points the scale is about 73.5, and 50000 units become about
            // 680 pixels.
            line.setLineWidth(width / fonts.scale(font));
            QString piece = p.mid(line.textStart(), line.textLength());
            // The space at which a line was wrapped would count in its width and shift
            // right-aligned or centred text.
            TrimRight(piece);
            out.push_back(piece);
        }
        layout.endLayout();
    }
}

// QPageLayout wants the upright size plus an orientation. A page of 297000 x 210000 units is
// therefore passed as 210 x 297 mm, landscape. The margins are zero because positions count from
// the paper's corner.
QPageLayout PageLayoutFor(const QSizeF& units) {
    const double w = units.width() / 1000.0, h = units.height() / 1000.0;
    const bool landscape = w > h;
    const QPageSize size(landscape ? QSizeF(h, w) : QSizeF(w, h), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Fonts

FontSet::FontSet(const std::vector<FontSpec>& specs) {
    fonts_.reserve(specs.size());
    for (const FontSpec& s : specs) {
        Entry e;
        e.font = QFont(s.family);
        e.font.setPixelSize(kReferencePixels);
        e.font.setBold(s.bold);
        e.font.setItalic(s.italic);
        e.font.setUnderline(s.underline);
        e.font.setStrikeOut(s.strikeout);
        e.font.setHintingPreference(QFont::PreferNoHinting);
        e.font.setKerning(false);
        // Units per reference pixel: 12 points give 12 * 352.78 / 48, about 88.2. The lower limit
        // on the point size keeps the scale positive, which BreakText() and paintPage() need to
        // divide by it.
        e.scale = std::max(0.01, s.pointSize) * kPointUnits / kReferencePixels;
        e.metrics = std::make_unique<QFontMetricsF>(e.font);
        e.ascent = e.metrics->ascent() * e.scale;
        e.lineHeight = e.metrics->lineSpacing() * e.scale;
        e.maxWidth = std::max(1.0, e.metrics->maxWidth() * e.scale);
        fonts_.push_back(std::move(e));
    }
}

double FontSet::width(int i, const QString& text) const {
    const Entry& e = fonts_[static_cast<size_t>(i)];
    // A text is measured once: cells measured to be cut are measured again to be aligned, and
    // the same values recur down a column. The cache is let go when it grows large.
    if (const auto it = e.widths.constFind(text); it != e.widths.constEnd())
        return *it;
    // The whole cache goes at once instead of tracking the age of its entries. Widths are returned
    // by value, so no caller holds on to an entry that is cleared.
    if (e.widths.size() >= kWidthsKept)
        e.widths.clear();
    const double w = e.metrics->horizontalAdvance(text) * e.scale;
    e.widths.insert(text, w);
    return w;
}

// ---------------------------------------------------------------------------------------------
// Document

Document::Document(std::shared_ptr<const FontSet> fonts, std::vector<PageContent> pages,
                   int orientation)
    : fonts_(std::move(fonts)), pages_(std::move(pages)), orientation_(orientation) {}

QStringList Document::pageTexts(int index) const {
    QStringList r;
    for (const TextRun& t : page(index).texts)
        r << t.text;
    return r;
}

// The font has the reference size of 48 pixels, not the printed size, which comes only with the
// scale of the FontSet. A run with an unknown font index gets a default QFont.
QFont Document::fontOf(const TextRun& run) const {
    return fonts_ && run.font >= 0 && run.font < fonts_->count() ? fonts_->font(run.font) : QFont();
}

double UnitsToDevice(const QPaintDevice& device) {
    // An inch is 25400 units, so at 600 dpi a unit is about 0.0236 pixels and a width of 210000
    // units about 4961 pixels. The horizontal resolution serves both axes.
    return device.logicalDpiX() / 25400.0;
}

// Draws fills first, then rules, then texts, so that a cell's background cannot cover its frame or
// its words. The painter's state is saved and restored around it; an index out of range paints
// nothing.
void Document::paintPage(int index, QPainter& painter) const {
    if (index < 0 || index >= pageCount() || !fonts_)
        return;
    const PageContent& p = page(index);
    painter.save();
    for (const Fill& f : p.fills)
        painter.fillRect(f.rect, QColor(f.color));
    QVarLengthArray<QLineF, 256> batch;
    Pen current;
    // Draws the collected lines with the pen in `current`, so it has to run before `current`
    // changes. Consecutive rules with equal pens thus go out in one call, in their original order.
    // The square caps reach half a line width past the ends and close the corners of frames.
    auto flush = [&] {
        if (batch.isEmpty())
            return;
        QPen pen(QColor(current.color));
        pen.setWidthF(current.width > 0 ? current.width : kThinLine);
        pen.setCapStyle(Qt::SquareCap);
        painter.setPen(pen);
        painter.drawLines(batch.constData(), static_cast<int>(batch.size()));
        batch.clear();
    };
    for (const Rule& r : p.rules) {
        if (!(r.pen == current)) {
            flush();
            current = r.pen;
        }
        batch.append(r.line);
    }
    // The last group has no change of pen after it to send it out.
    flush();
    // Each font's scale is applied to this saved transform and not to the previous font's,
    // otherwise the scales would multiply from run to run.
    const QTransform base = painter.transform();
    int font = -1;
    double scale = 0; // none yet: every font's scale is positive
    QRgb color = 0;
    // Makes the first run set its pen even if its colour equals the initial value of `color`.
    bool colorSet = false;
    // The transform changes with the font's scale only: a run is placed by its position in the
    // scaled units, so that consecutive runs in one font share one graphics state.
    for (const TextRun& t : p.texts) {
        if (t.font != font) {
            font = t.font;
            painter.setFont(fonts_->font(font));
            const double s = fonts_->scale(font);
            if (s != scale) {
                scale = s;
                painter.setTransform(QTransform(scale, 0, 0, scale, 0, 0) * base);
            }
        }
        if (!colorSet || t.color != color) {
            color = t.color;
            colorSet = true;
            painter.setPen(QColor(color));
        }
        // The transform multiplies by the scale, so the position is divided by it first: x = 88200
        // at scale 88.2 is drawn at 1000 and lands on 88200 again.
        painter.drawText(QPointF(t.pos.x() / scale, t.pos.y() / scale), t.text);
    }
    painter.restore();
}

bool Document::writePdf(const QString& path, const QString& title, QString* error) const {
    if (pageCount() == 0) {
        if (error)
            *error = QStringLiteral("il documento non ha pagine");
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so every
    // return before that leaves an existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    {
        // Painter and writer live in this inner scope so that both are finished with the file
        // before it is committed.
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Verdix"));
        // The first page starts with painter.begin() and takes the layout set before it. Later
        // pages likewise need their layout set before newPage().
        writer.setPageLayout(PageLayoutFor(pageSize(0)));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("impossibile iniziare il documento PDF");
            file.cancelWriting();
            return false;
        }
        for (int i = 0; i < pageCount(); ++i) {
            if (i > 0) {
                writer.setPageLayout(PageLayoutFor(pageSize(i)));
                writer.newPage();
            }
            // The transform outlives newPage(), so without the reset each page would be scaled on
            // top of the one before.
            painter.resetTransform();
            const double s = UnitsToDevice(writer);
            painter.scale(s, s);
            paintPage(i, painter);
        }
        painter.end();
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool Document::print(QPrinter& printer, int from, int to, QString* error) const {
    if (pageCount() == 0) {
        if (error)
            *error = QStringLiteral("il documento non ha pagine");
        return false;
    }
    // Each bound is corrected by itself: with 5 pages, 3 to 0 prints 3 to 5, and 9 to 2 prints 1
    // to 2.
    if (from <= 0 || from > pageCount())
        from = 1;
    if (to <= 0 || to > pageCount())
        to = pageCount();
    // Puts the origin at the corner of the paper instead of the printable area, matching the
    // positions in the pages.
    printer.setFullPage(true);
    printer.setPageLayout(PageLayoutFor(pageSize(from - 1)));
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = QStringLiteral("impossibile avviare la stampa su \"%1\"")
                         .arg(printer.printerName().isEmpty() ? printer.outputFileName()
                                                              : printer.printerName());
        return false;
    }
    for (int i = from - 1; i < to; ++i) {
        if (i > from - 1) {
            printer.setPageLayout(PageLayoutFor(pageSize(i)));
            printer.newPage();
        }
        painter.resetTransform();
        const double s = UnitsToDevice(printer);
        painter.scale(s, s);
        paintPage(i, painter);
    }
    painter.end();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

void Diagnostics::missingName(const QString& name) {
    // Names differing only in case count as one and are reported in the spelling met first.
    // Messages, below, are compared exactly.
    const QString key = name.toCaseFolded();
    if (seen_.contains(key))
        return;
    seen_.insert(key);
    missing_ << name;
}

void Diagnostics::add(const QString& message) {
    if (seenMessages_.contains(message))
        return;
    seenMessages_.insert(message);
    messages_ << message;
}

// ---------------------------------------------------------------------------------------------
// Composer

struct Composer::PlacedCell {
    // Points into the Layout, which the Composer keeps alive through layout_; rows can therefore
    // outlast a change of page.
    const ColumnDef* def = nullptr;
    double x = 0;
    std::vector<QString> lines;
};

struct Composer::Row {
    // The height of the tallest cell; frames and backgrounds of all cells in the row extend over
    // it.
    double height = 0;
    std::vector<PlacedCell> cells;
};

struct Composer::Deferred {
    // An index and not a pointer, because pages_ may move its elements as it grows. It counts from
    // 0, while pageNumber counts from 1.
    size_t page = 0;
    const ObjectDef* object = nullptr;
    // A copy, so that the text put in at finish() shows the values of the moment the page was
    // begun, not those at the end of the job.
    SymbolTable symbols;
    int pageNumber = 0;
};

// Symbols and diagnostics are held by reference and must outlive the Composer. The fonts are read
// through layout_, since the parameter has already been moved from; this relies on layout_ being
// declared before fonts_.
Composer::Composer(std::shared_ptr<const Layout> layout, const SymbolTable& symbols,
                   Diagnostics& diagnostics)
    : layout_(std::move(layout)), symbols_(symbols), diagnostics_(diagnostics),
      fonts_(std::make_shared<FontSet>(layout_->fonts)) {}

// Defined here because destroying the deferred_ vector needs the complete Deferred type, which the
// header only declares.
Composer::~Composer() = default;

// Builds a context on the live symbols. The page number is the count of pages begun, so a new page
// must be in pages_ before this is called. The total is only the count so far, which is why
// objects showing it are deferred.
EvalContext Composer::context(bool variablesFirst) const {
    EvalContext cx;
    cx.symbols = &symbols_;
    cx.variablesFirst = variablesFirst;
    cx.page = static_cast<int>(pages_.size());
    cx.totalPages = static_cast<int>(pages_.size());
    cx.missing = &diagnostics_;
    return cx;
}

// An object is hidden when a layer with its id has a condition that fails, or when its own
// condition fails. Empty conditions count as fulfilled.
bool Composer::visible(const ObjectDef& o) const {
    const EvalContext cx = context(true);
    for (const LayerDef& l : layout_->layers)
        if (l.id == o.layer && !l.condition.isEmpty() && !l.condition.evaluate(cx).toBool())
            return false;
    return o.condition.isEmpty() || o.condition.evaluate(cx).toBool();
}

void Composer::placeTextObject(const ObjectDef& o, PageContent& page, const EvalContext& cx) {
    double y = o.rect.top();
    std::vector<QString> lines;
    for (const ParagraphDef& p : o.paragraphs) {
        const QString text = p.text.evaluateText(cx);
        BreakText(*fonts_, p.font, text, o.rect.width(), p.wrap, lines);
        const double lh = fonts_->lineHeight(p.font);
        // An empty paragraph still takes up the height of one line.
        if (lines.empty())
            lines.emplace_back();
        const QRgb color = layout_->fonts[static_cast<size_t>(p.font)].color;
        for (const QString& line : lines) {
            if (y >= o.rect.bottom())
                return; // what starts below the object is cut off
            if (!line.isEmpty()) {
                double x = o.rect.left();
                if (p.align != Align::Left) {
                    // With 50000 units of width and a line of 30000, right alignment shifts by
                    // 20000 and centring by 10000.
                    const double free = o.rect.width() - fonts_->width(p.font, line);
                    x += p.align == Align::Right ? free : free / 2;
                }
                page.texts.push_back(
                    TextRun{QPointF(x, y + fonts_->ascent(p.font)), line, p.font, color});
            }
            y += lh;
        }
        y += p.spaceAfter;
    }
}

void Composer::beginPage() {
    closePage();
    PageContent page;
    const int number = static_cast<int>(pages_.size()) + 1;
    page.size = layout_->pageSize(number);
    pages_.push_back(std::move(page));
    pageOpen_ = true;
    recordsOnPage_ = 0;
    table_ = nullptr;
    // The maps hold indexes into the rules of the previous page and would point to wrong rules on
    // the new one.
    verticalAt_.clear();
    horizontalAt_.clear();
    const EvalContext cx = context(true);
    for (const ObjectDef& o : layout_->objects) {
        if (!visible(o))
            continue;
        if (o.kind == ObjectDef::Text) {
            if (o.usesTotalPages)
                deferred_.push_back(Deferred{pages_.size() - 1, &o, symbols_, number});
            else
                placeTextObject(o, pages_.back(), cx);
        } else if (!table_) {
            // The first visible object that is not a text becomes the page's table, and the cursor
            // starts at its top. It is looked for anew on each page, since conditions may give
            // another result there.
            table_ = &o;
            cursor_ = o.rect.top();
        }
    }
    if (!table_)
        return;
    // Table lines are evaluated with variablesFirst off, unlike page objects. Headings do not
    // raise recordsOnPage_, so a record too tall for the room below them is split instead of being
    // refused again on every new page.
    const EvalContext fx = context(false);
    for (const LineDef& line : table_->table.header) {
        if (!line.condition.isEmpty() && !line.condition.evaluate(fx).toBool())
            continue;
        const Row row = layoutLine(line, fx);
        placeRow(row, cursor_);
        cursor_ += row.height;
    }
}

Composer::Row Composer::layoutLine(const LineDef& line, const EvalContext& cx) const {
    Row row;
    row.cells.reserve(line.columns.size());
    double x = table_->rect.left();
    for (const ColumnDef& c : line.columns) {
        PlacedCell cell;
        cell.def = &c;
        cell.x = x;
        // Padding wider than the column would leave a negative width; one unit is the least passed
        // on.
        const double inner = std::max(1.0, c.width - c.frame.padLeft - c.frame.padRight);
        BreakText(*fonts_, c.font, c.text.evaluateText(cx), inner, c.wrap, cell.lines);
        // Three lines of 5000 with 500 of padding above and below make 16000. A cell without text
        // counts as one line.
        const double h = static_cast<double>(std::max<size_t>(1, cell.lines.size())) *
                             fonts_->lineHeight(c.font) +
                         c.frame.padTop + c.frame.padBottom;
        row.height = std::max(row.height, h);
        x += c.width;
        row.cells.push_back(std::move(cell));
    }
    return row;
}

void Composer::placeRow(const Row& row, double top) {
    PageContent& page = pages_.back();
    const double bottom = top + row.height;
    for (const PlacedCell& cell : row.cells) {
        const ColumnDef& c = *cell.def;
        const double right = cell.x + c.width;
        if (c.fill)
            page.fills.push_back(Fill{QRectF(cell.x, top, c.width, row.height), c.background});
        const double lh = fonts_->lineHeight(c.font);
        double y = top + c.frame.padTop;
        if (c.valign != VAlign::Top) {
            // In a row of 16000, one line of 5000 with 1000 of padding in all leaves 10000 free:
            // bottom alignment moves it down by 10000, middle by 5000.
            const double free = row.height - c.frame.padTop - c.frame.padBottom -
                                static_cast<double>(cell.lines.size()) * lh;
            y += c.valign == VAlign::Bottom ? free : free / 2;
        }
        const QRgb color = layout_->fonts[static_cast<size_t>(c.font)].color;
        const double inner = c.width - c.frame.padLeft - c.frame.padRight;
        for (const QString& line : cell.lines) {
            if (!line.isEmpty()) {
                double x = cell.x + c.frame.padLeft;
                if (c.align != Align::Left) {
                    const double free = inner - fonts_->width(c.font, line);
                    x += c.align == Align::Right ? free : free / 2;
                }
                page.texts.push_back(
                    TextRun{QPointF(x, y + fonts_->ascent(c.font)), line, c.font, color});
            }
            y += lh;
        }
        const CellFrame& f = c.frame;
        if (f.top)
            addHorizontal(top, cell.x, right, f.pen);
        if (f.bottom)
            addHorizontal(bottom, cell.x, right, f.pen);
        if (f.left)
            addVertical(cell.x, top, bottom, f.pen);
        if (f.right)
            addVertical(right, top, bottom, f.pen);
    }
}

// Extends the last rule at this height when the pen is equal and the two touch or overlap, with
// one unit of tolerance. Cells from 0 to 30000 and 30000 to 70000 thus give one line from 0 to
// 70000, and the edge shared by two rows is drawn once.
void Composer::addHorizontal(double y, double x1, double x2, const Pen& pen) {
    PageContent& page = pages_.back();
    const qint64 key = std::llround(y);
    const auto it = horizontalAt_.constFind(key);
    if (it != horizontalAt_.constEnd()) {
        Rule& r = page.rules[it.value()];
        const double a = std::min(r.line.x1(), r.line.x2());
        const double b = std::max(r.line.x1(), r.line.x2());
        if (r.pen == pen && x1 <= b + 1 && x2 >= a - 1) {
            r.line = QLineF(std::min(a, x1), r.line.y1(), std::max(b, x2), r.line.y1());
            return;
        }
    }
    // The size before the push is the index of the new rule, which replaces the earlier one at
    // this height as the candidate for merging.
    horizontalAt_.insert(key, page.rules.size());
    page.rules.push_back(Rule{QLineF(x1, y, x2, y), pen});
}

// The same merging down a column edge: rows from 10000 to 15000 and 15000 to 20000 share one
// vertical line.
void Composer::addVertical(double x, double y1, double y2, const Pen& pen) {
    PageContent& page = pages_.back();
    const qint64 key = std::llround(x);
    const auto it = verticalAt_.constFind(key);
    if (it != verticalAt_.constEnd()) {
        Rule& r = page.rules[it.value()];
        const double a = std::min(r.line.y1(), r.line.y2());
        const double b = std::max(r.line.y1(), r.line.y2());
        if (r.pen == pen && y1 <= b + 1 && y2 >= a - 1) {
            r.line = QLineF(r.line.x1(), std::min(a, y1), r.line.x1(), std::max(b, y2));
            return;
        }
    }
    verticalAt_.insert(key, page.rules.size());
    page.rules.push_back(Rule{QLineF(x, y1, x, y2), pen});
}

// Lays out all lines before placing any, so that the group is either placed whole or refused with
// the page unchanged. The caller can then begin a page and repeat the call.
int Composer::placeLines(const std::vector<LineDef>& lines, bool isRecord) {
    const EvalContext cx = context(false);
    std::vector<Row> rows;
    double total = 0;
    for (const LineDef& line : lines) {
        if (!line.condition.isEmpty() && !line.condition.evaluate(cx).toBool())
            continue;
        rows.push_back(layoutLine(line, cx));
        total += rows.back().height;
        if (!multipleLines)
            break;
    }
    // With no line whose condition holds, nothing is placed and no record is counted.
    if (rows.empty())
        return 0;
    // Half a unit of tolerance absorbs rounding in the summed heights. With the bottom at 270000
    // and the cursor at 262000, a group of 10000 does not fit.
    if (cursor_ + total > table_->rect.bottom() + 0.5) {
        if (recordsOnPage_ > 0)
            return kPageFull;
        // Taller than a whole page: divided over as many pages as it needs.
        for (const Row& row : rows)
            if (!placeRowOverPages(row))
                break;
        // Counted after the split, because beginPage() sets the counter to zero; the record then
        // counts on the page where it ended. One call adds one, however many lines it placed.
        if (isRecord)
            ++recordsOnPage_;
        return 0;
    }
    for (const Row& row : rows) {
        placeRow(row, cursor_);
        cursor_ += row.height;
    }
    if (isRecord)
        ++recordsOnPage_;
    return 0;
}

bool Composer::placeRowOverPages(const Row& row) {
    // For each cell, how many of its lines are already on earlier pages.
    std::vector<size_t> next(row.cells.size(), 0);
    for (;;) {
        const double room = table_->rect.bottom() - cursor_;
        Row slice;
        bool more = false;
        for (size_t i = 0; i < row.cells.size(); ++i) {
            const PlacedCell& cell = row.cells[i];
            const ColumnDef& c = *cell.def;
            const double lh = fonts_->lineHeight(c.font);
            const double pads = c.frame.padTop + c.frame.padBottom;
            // Room 20000, padding 1000 and line height 4000 give 4 lines, so a cell of 10 lines
            // takes 4, 4 and 2 on pages with equal room. At least one line is taken even without
            // room, so that the loop always ends.
            const size_t fit = static_cast<size_t>(std::max(1.0, std::floor((room - pads) / lh)));
            const size_t take = std::min(fit, cell.lines.size() - next[i]);
            PlacedCell part;
            part.def = cell.def;
            part.x = cell.x;
            part.lines.assign(cell.lines.begin() + static_cast<std::ptrdiff_t>(next[i]),
                              cell.lines.begin() + static_cast<std::ptrdiff_t>(next[i] + take));
            next[i] += take;
            more = more || next[i] < cell.lines.size();
            // A cell that has run out of lines keeps the height of one, so its frame and
            // background continue beside the longer cells.
            slice.height =
                std::max(slice.height, static_cast<double>(std::max<size_t>(1, take)) * lh + pads);
            slice.cells.push_back(std::move(part));
        }
        placeRow(slice, cursor_);
        cursor_ += slice.height;
        if (!more)
            return true;
        // Replaces table_ and cursor_ and places the headings again, so the room is computed
        // afresh in the next round. The table may be hidden on the new page, hence the check after
        // it.
        beginPage();
        if (!table_) {
            diagnostics_.add(QStringLiteral("pagina %1: la tabella non compare sulla pagina e il "
                                            "resto di un record non è stato stampato")
                                 .arg(pages_.size()));
            return false;
        }
    }
}

int Composer::printFields() {
    if (!pageOpen_)
        beginPage();
    // Returns 0 and not kPageFull, because a new page would not help and a caller repeating the
    // call would go on adding pages.
    if (!table_)
        return 0;
    return placeLines(table_->table.body, true);
}

int Composer::printFieldsEnd() {
    // Once the footer is placed, further calls do nothing. After kPageFull the flag stays false,
    // so the call can be repeated on a new page.
    if (footerDone_)
        return 0;
    if (!pageOpen_)
        beginPage();
    if (!table_) {
        footerDone_ = true;
        return 0;
    }
    const int r = placeLines(table_->table.footer, true);
    if (r == 0)
        footerDone_ = true;
    return r;
}

void Composer::closePage() {
    // Only lowers the flag; the next printFields() or printFieldsEnd() then begins a page by
    // itself.
    pageOpen_ = false;
}

Document Composer::finish() {
    closePage();
    const int total = static_cast<int>(pages_.size());
    // Only now is the total known. Each text is evaluated with the symbols and number of its own
    // page, and its runs follow those already on that page.
    for (const Deferred& d : deferred_) {
        EvalContext cx;
        cx.symbols = &d.symbols;
        cx.variablesFirst = true;
        cx.page = d.pageNumber;
        cx.totalPages = total;
        cx.missing = &diagnostics_;
        placeTextObject(*d.object, pages_[d.page], cx);
    }
    deferred_.clear();
    // The pages are moved out, so this is the last call on a Composer. The fonts are shared, and
    // the Document can outlive it.
    return Document(fonts_, std::move(pages_), layout_->orientation);
}

} // namespace printengine
