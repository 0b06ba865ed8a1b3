/*
 * Turns the text of a layout into a Layout of layers, text objects and tables with their
 * expressions compiled. LoadLayout has the text read into a tree of blocks, and a Loader walks
 * that tree: header and quote characters first, then page sizes and default font, then layers,
 * then objects, since each step uses what the earlier ones stored. Lines and columns come in two
 * notations, nested blocks or one-line items, and both end in the same structures. Fonts are
 * shared through Layout::fontIndex and held as indexes. Fatal faults return nothing with a
 * LoadError; lesser ones are listed in the layout's errors or notes.
 */
#include "LayoutModel.h"

#include "Formats.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cmath>

namespace printengine {

namespace {

// A layout unit is a thousandth of a millimetre, so an inch has 25400 units and a point about
// 352.78; 6 points make about 2117 units.
constexpr double kPointUnits = 25400.0 / 72.0; // layout units in one point
constexpr double kMaxPageUnits = 2000000;      // 2 m

// An empty value and one that is neither TRUE, FALSE nor a whole number both give the default; any
// non-zero number is true, so "-1" is true while "yes" leaves the default.
bool ToBool(const QString& v, bool defaultValue = false) {
    const QString t = v.trimmed();
    if (t.isEmpty())
        return defaultValue;
    if (t.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok ? n != 0 : defaultValue;
}

double ToDouble(const QString& v, double defaultValue = 0) {
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : defaultValue;
}

// A whole number read from a value, kept within a range that any count or code of a layout fits.
int ToInt(const QString& v, int defaultValue) {
    // Read as a real first, so "2.9" gives 2 and not the default. The clamp comes before the cast
    // because converting a double outside the range of int is undefined.
    const double d = ToDouble(v, defaultValue);
    return static_cast<int>(std::max(-1.0e9, std::min(1.0e9, d)));
}

// "(a,b,c,...)" -> the numbers; empty when malformed.
std::vector<double> NumberList(const QString& v) {
    // "RGB(255,0,0)" and "(255,0,0)" both give 255, 0, 0. One unreadable or empty element, as in
    // "(1,,2)", discards the whole list, so callers need only test the size they expect.
    QString t = v.trimmed();
    if (t.startsWith(QLatin1String("RGB"), Qt::CaseInsensitive))
        t = t.mid(3).trimmed();
    if (!t.startsWith(QLatin1Char('(')) || !t.endsWith(QLatin1Char(')')))
        return {};
    std::vector<double> r;
    for (const QString& part : t.mid(1, t.size() - 2).split(QLatin1Char(','))) {
        bool ok = false;
        const double d = part.trimmed().toDouble(&ok);
        if (!ok)
            return {};
        r.push_back(d);
    }
    return r;
}

std::optional<QRgb> ToColor(const QString& v) {
    const auto n = NumberList(v);
    if (n.size() != 3)
        return std::nullopt;
    // Components are clamped to 0..255 before they are cut to whole numbers: "(300,-5,12.7)"
    // becomes 255, 0, 12.
    auto c = [](double x) { return static_cast<int>(std::max(0.0, std::min(255.0, x))); };
    return qRgb(c(n[0]), c(n[1]), c(n[2]));
}

Align ToAlign(const QString& v) {
    const int a = ToInt(v, 0);
    return a == 1 ? Align::Center : (a == 2 ? Align::Right : Align::Left);
}

// Takes off one outer pair of double quotes and leaves any inside; the size test keeps a lone
// quote character from counting as both ends.
QString Unquote(const QString& v) {
    const QString t = v.trimmed();
    if (t.size() >= 2 && t.front() == QLatin1Char('"') && t.back() == QLatin1Char('"'))
        return t.mid(1, t.size() - 2);
    return t;
}

// Splits an item line at the commas that are outside quotes, parentheses and braces.
std::vector<QString> SplitItems(const QString& line, QChar quoteStart, QChar quoteEnd) {
    // The quotes stay in the parts, because the readers of each value strip them later.
    // Width=10,Space=(1,2,3,4),Text="a,b" gives three parts: the commas in the parentheses and in
    // the string do not split.
    std::vector<QString> parts;
    QString current;
    int depth = 0;
    bool inQuote = false;
    QChar inString;
    for (QChar c : line) {
        // Tested before anything else, so that inside the layout's own quotes a double quote, a
        // parenthesis or a comma is plain text. It also lets the same character open and close:
        // the second one meets this branch and not the opening test below.
        if (inQuote) {
            if (c == quoteEnd)
                inQuote = false;
            current += c;
            continue;
        }
        if (!inString.isNull()) {
            if (c == inString)
                inString = QChar();
            current += c;
            continue;
        }
        if (c == quoteStart) {
            inQuote = true;
        } else if (c == QLatin1Char('"')) {
            inString = c;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('{')) {
            // One counter serves parentheses and braces, without checking that they pair up. A
            // stray closing one at depth 0 is kept as text; going below zero would stop later
            // commas from splitting.
            ++depth;
        } else if ((c == QLatin1Char(')') || c == QLatin1Char('}')) && depth > 0) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            if (!current.trimmed().isEmpty())
                parts.push_back(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    // The last part has no comma after it, so it is added here. An unclosed quote or parenthesis
    // makes the rest of the line part of it.
    if (!current.trimmed().isEmpty())
        parts.push_back(current.trimmed());
    return parts;
}

// Attributes of one item line in the order written. Names compare without regard to case and the
// first of two equal names wins, whereas the last bare "{...}" element replaces earlier ones.
struct Attributes {
    std::vector<std::pair<QString, QString>> values;
    QString fontSpec; // a bare "{...}" element

    QString get(const char* key, const QString& defaultValue = QString()) const {
        for (const auto& kv : values)
            if (kv.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return kv.second;
        return defaultValue;
    }
    bool has(const char* key) const {
        for (const auto& kv : values)
            if (kv.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

Attributes ParseAttributes(const QString& line, QChar quoteStart, QChar quoteEnd) {
    Attributes a;
    for (const QString& part : SplitItems(line, quoteStart, quoteEnd)) {
        if (part.startsWith(QLatin1Char('{'))) {
            a.fontSpec = part;
            continue;
        }
        // Only the first "=" divides name from value, so Text=a=b keeps "a=b". Elements with no
        // "=" or with nothing before it are dropped.
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0)
            a.values.emplace_back(part.left(eq).trimmed(), part.mid(eq + 1));
    }
    return a;
}

// The quote characters are written as decimal codes of one Windows-1252 byte: "34" gives the
// double quote. A missing or out-of-range code gives the null QChar, which stands for no quote
// character.
QChar QuoteFromCode(const QString& v) {
    bool ok = false;
    const int code = v.trimmed().toInt(&ok);
    if (!ok || code <= 0 || code > 255)
        return QChar();
    return formats::FromWin1252(QByteArray(1, static_cast<char>(code))).at(0);
}

// Builds one Layout from one tree. It keeps references to the tree and the symbol table, so both
// must outlive it, and load() moves the result out, so an instance serves for a single call.
class Loader {
public:
    Loader(const LayoutText& text, SymbolTable& symbols) : text_(text), symbols_(symbols) {}

    std::optional<Layout> load(LoadError* error) {
        const LayoutBlock* description = text_.section(u"Description");
        bool versionOk = false;
        const int version =
            description ? description->value(u"FileVersion").trimmed().toInt(&versionOk) : 0;
        if (!description || !versionOk || version <= 0)
            return fail(error, description ? description->line : 0,
                        QStringLiteral("manca la sezione [Description] con FileVersion: non è "
                                       "un report"));
        layout_.fileVersion = version;
        quoteStart_ = QuoteFromCode(description->value(u"TextQuote.Start"));
        quoteEnd_ = QuoteFromCode(description->value(u"TextQuote.End"));
        // With only a start code given, the same character also closes. The quotes must be set
        // before any item line is split or any expression unquoted.
        if (quoteEnd_.isNull())
            quoteEnd_ = quoteStart_;

        const LayoutBlock* page = text_.section(u"Layout");
        if (!page)
            return fail(error, 0, QStringLiteral("manca la sezione [Layout]: non è un report"));
        layout_.orientation = ToInt(page->value(u"Orientation"), 1);
        const bool landscape = layout_.orientation == 2;
        // Sizes fall back in steps: P1 or P2 values for the first or other pages, then xSize and
        // ySize, then A4 turned according to the orientation.
        const QSizeF a4 = landscape ? QSizeF(297000, 210000) : QSizeF(210000, 297000);
        const QSizeF size(ToDouble(page->value(u"xSize"), a4.width()),
                          ToDouble(page->value(u"ySize"), a4.height()));
        layout_.firstPageSize = QSizeF(ToDouble(page->value(u"P1.xSize"), size.width()),
                                       ToDouble(page->value(u"P1.ySize"), size.height()));
        layout_.otherPageSize = QSizeF(ToDouble(page->value(u"P2.xSize"), size.width()),
                                       ToDouble(page->value(u"P2.ySize"), size.height()));
        // Each side must be above 1 mm and below 2 m. All fatal checks come before the first
        // expression is compiled, so a refused layout adds no names to the symbol table.
        for (const QSizeF& s : {layout_.firstPageSize, layout_.otherPageSize})
            if (!(s.width() > 1000 && s.height() > 1000 && s.width() < kMaxPageUnits &&
                  s.height() < kMaxPageUnits))
                return fail(error, page->line,
                            QStringLiteral("dimensione della pagina non valida (%1 x %2)")
                                .arg(s.width())
                                .arg(s.height()));
        // Used as it is, at 12 points, when DefFont is absent or unreadable. It has to be
        // registered before the objects, whose fonts fall back on its index.
        FontSpec def;
        def.pointSize = 12;
        if (const auto f = ParseFontSpec(page->value(u"DefFont")))
            def = *f;
        defaultFont_ = layout_.fontIndex(def);

        for (const LayoutBlock* l : text_.sectionsNamed(u"Layer")) {
            LayerDef layer;
            layer.id = ToInt(l->value(u"LayerID"), 0);
            layer.name = l->value(u"Name");
            layer.condition =
                condition(l, u"Condition", QStringLiteral("livello %1").arg(layer.name));
            layout_.layers.push_back(std::move(layer));
        }
        // Objects come last because tables need the page sizes to know their room and every object
        // may inherit the default font.
        for (const LayoutBlock* o : text_.sectionsNamed(u"Object"))
            object(*o);
        // The move is explicit because a member returned by name would be copied.
        return std::move(layout_);
    }

private:
    static std::optional<Layout> fail(LoadError* error, int line, const QString& message) {
        if (error)
            *error = LoadError{line, message};
        return std::nullopt;
    }

    // Removes only the layout's own quotes. Double quotes within them stay, so the compiler can
    // still tell a constant text from a name.
    QString unquoteExpression(const QString& v) const {
        const QString t = v.trimmed();
        if (!quoteStart_.isNull() && t.size() >= 2 && t.front() == quoteStart_ &&
            t.back() == quoteEnd_)
            return t.mid(1, t.size() - 2);
        return t;
    }

    // `errors` receives expressions that could not be compiled, `notes` the objects ignored and
    // the lines reduced; neither stops the loading.
    void problem(std::vector<LayoutProblem>& list, int line, const QString& message) {
        list.push_back(LayoutProblem{line, message});
    }

    // Tries the source as an expression, then as a constant, then as a plain name. Only a source
    // that fails all three is recorded as an error, and its text becomes the empty expression.
    Expression text(const QString& rawSource, int line, const QString& where) {
        const QString source = unquoteExpression(rawSource);
        QString err;
        Expression e = Expression::Compile(source, symbols_, &err);
        if (err.isEmpty())
            return e;
        const QString t = source.trimmed();
        // Catches a constant the compiler refuses, such as "tubo 2" nero" with a quote inside:
        // only the outer pair is removed and the rest is shown as written.
        if (t.size() >= 2 && t.front() == QLatin1Char('"') && t.back() == QLatin1Char('"'))
            return Expression::Literal(t.mid(1, t.size() - 2));
        // Without quotes or parentheses the source is taken for one name, which is how a field
        // called Prezzo unitario is reached. A mistyped formula such as "A +" therefore also
        // becomes a name, and turns up as missing at evaluation, not as an error here.
        static const QRegularExpression notAName(QStringLiteral("[\"'()]"));
        if (!t.contains(notAName))
            return Expression::Reference(t, symbols_);
        problem(layout_.errors, line,
                QStringLiteral("%1: %2 nell'espressione %3").arg(where, err, source));
        return Expression();
    }

    // An absent key gives the empty expression, the same result as a condition that fails to
    // compile.
    Expression condition(const LayoutBlock* b, QStringView key, const QString& where) {
        const LayoutValue* v = b->find(key);
        if (!v)
            return Expression();
        return conditionText(v->value, v->line, where);
    }

    // Unlike text(), there is no fallback to a constant or a name: a condition that does not
    // compile is always reported, and `e` is then empty.
    Expression conditionText(const QString& raw, int line, const QString& where) {
        const QString source = unquoteExpression(raw);
        QString err;
        Expression e = Expression::Compile(source, symbols_, &err);
        if (!err.isEmpty())
            problem(layout_.errors, line,
                    QStringLiteral("%1: %2 nella condizione %3 (considerata vera)")
                        .arg(where, err, source));
        return e;
    }

    // Lays the keys of a block over the inherited font; whatever is absent or unreadable keeps the
    // inherited value, and Default=TRUE ignores the rest of the block.
    int fontFromBlock(const LayoutBlock* f, int inherited) {
        if (!f || ToBool(f->value(u"Default"), false))
            return inherited;
        // A copy, not a reference: the inherited entry is shared by other columns, and fontIndex
        // may move the vector when it adds a font.
        FontSpec s = layout_.fonts[static_cast<size_t>(inherited)];
        if (f->has(u"FaceName"))
            s.family = Unquote(f->value(u"FaceName"));
        const double size = ToDouble(f->value(u"Size"), 0);
        if (size > 0)
            s.pointSize = size;
        s.bold = ToBool(f->value(u"Bold"), s.bold);
        s.italic = ToBool(f->value(u"Italic"), s.italic);
        s.underline = ToBool(f->value(u"Underline"), s.underline);
        s.strikeout = ToBool(f->value(u"Strikeout"), s.strikeout);
        if (const auto c = ToColor(f->value(u"Color")))
            s.color = *c;
        return layout_.fontIndex(s);
    }

    // A readable specification replaces the inherited font as a whole, without merging single
    // properties; an empty or malformed one keeps the inherited index.
    int fontFromSpec(const QString& spec, int inherited) {
        if (const auto f = ParseFontSpec(spec))
            return layout_.fontIndex(*f);
        return inherited;
    }

    static CellFrame FrameFromBlock(const LayoutBlock* frame) {
        CellFrame f;
        if (!frame)
            return f;
        // A frame has a single pen, taken from the first side with a line in the order left, top,
        // right, bottom. With a top line of 200 and a bottom line of 500, both are drawn at 200.
        // Padding is read for every side present, with or without a line.
        bool penSet = false;
        auto side = [&](const char16_t* name, double& pad, bool& line) {
            const LayoutBlock* s = frame->block(QStringView(name));
            if (!s)
                return;
            pad = std::max(0.0, ToDouble(s->value(u"Spacing"), 0));
            line = ToBool(s->value(u"Line"), false);
            if (line && !penSet) {
                penSet = true;
                f.pen.width = std::max(0.0, ToDouble(s->value(u"LineWidth"), 0));
                // "Line" is looked up twice under the same side: as a value it says whether the
                // line is drawn, as a nested block it holds the colour.
                if (const LayoutBlock* l = s->block(u"Line"))
                    if (const auto c = ToColor(l->value(u"Color")))
                        f.pen.color = *c;
            }
        };
        side(u"Left", f.padLeft, f.left);
        side(u"Top", f.padTop, f.top);
        side(u"Right", f.padRight, f.right);
        side(u"Bottom", f.padBottom, f.bottom);
        return f;
    }

    QRectF objectRect(const LayoutBlock& o) {
        // Rect gives two corners, Position a corner and a size: "(10000,20000,60000,50000)" is
        // 50000 wide and 30000 high. A Rect that is present but malformed gives an empty
        // rectangle, which object() rejects, without trying Position.
        if (o.has(u"Rect")) {
            const auto n = NumberList(o.value(u"Rect"));
            if (n.size() == 4)
                return QRectF(QPointF(n[0], n[1]), QPointF(n[2], n[3]));
            return QRectF();
        }
        return QRectF(ToDouble(o.value(u"Position/Left")), ToDouble(o.value(u"Position/Top")),
                      ToDouble(o.value(u"Position/Width")), ToDouble(o.value(u"Position/Height")));
    }

    void object(const LayoutBlock& o) {
        const int id = ToInt(o.value(u"ObjectID"), -1);
        ObjectDef obj;
        obj.name = o.value(u"ObjectName");
        obj.sourceLine = o.line;
        obj.layer = ToInt(o.value(u"LayerID"), 0);
        obj.rect = objectRect(o);
        const QString where = QStringLiteral("oggetto %1").arg(obj.name);
        // Types 1 and 6 are the ones read, as text and as table; a missing ObjectID gives -1 and
        // is noted too. Leaving before the condition is compiled keeps ignored objects from adding
        // names or errors.
        if (id != 1 && id != 6) {
            problem(layout_.notes, o.line,
                    QStringLiteral("oggetto %1 di tipo %2 non gestito: ignorato")
                        .arg(obj.name)
                        .arg(id));
            return;
        }
        // Also turns away a Rect whose corners are swapped, since its width or height is then
        // negative.
        if (!(obj.rect.width() > 0 && obj.rect.height() > 0)) {
            problem(layout_.notes, o.line,
                    QStringLiteral("oggetto %1 senza dimensioni valide: ignorato").arg(obj.name));
            return;
        }
        obj.condition = condition(&o, u"Condition", where);
        if (id == 1) {
            obj.kind = ObjectDef::Text;
            textObject(o, obj, where);
        } else {
            obj.kind = ObjectDef::Table;
            tableObject(o, obj, where);
        }
        // Must follow textObject, which fills the paragraphs looked at here.
        obj.usesTotalPages = obj.condition.usesTotalPages();
        for (const ParagraphDef& p : obj.paragraphs)
            obj.usesTotalPages = obj.usesTotalPages || p.text.usesTotalPages();
        layout_.objects.push_back(std::move(obj));
    }

    void textObject(const LayoutBlock& o, ObjectDef& obj, const QString& where) {
        const int objectFont = fontFromSpec(o.value(u"Font"), defaultFont_);
        // The nested blocks take precedence; the one-line items further down are read only when
        // these are absent.
        if (const LayoutBlock* lines = o.path({u"@Lines", u"Lines"})) {
            for (const LayoutBlock* l : lines->blocksNamed(u"Line")) {
                ParagraphDef p;
                p.font = fontFromBlock(l->block(u"Font"), objectFont);
                p.align = ToAlign(l->value(u"Align"));
                p.wrap = ToBool(l->value(u"LineWrap"), true);
                // Spacing is written in points and negative values count as zero.
                p.spaceAfter =
                    std::max(0.0, ToDouble(l->value(u"Spacing.Paragraph"), 0)) * kPointUnits;
                const LayoutValue* t = l->find(u"Text");
                p.text = t ? text(t->value, t->line, where) : Expression();
                obj.paragraphs.push_back(std::move(p));
            }
            return;
        }
        if (const LayoutBlock* lines = o.block(u"Lines")) {
            for (const LayoutValue& item : lines->items) {
                const Attributes a = ParseAttributes(item.value, quoteStart_, quoteEnd_);
                ParagraphDef p;
                // A bare "{...}" element wins over a Font attribute, and the object's font serves
                // when neither can be read.
                p.font = a.fontSpec.isEmpty() ? fontFromSpec(a.get("Font"), objectFont)
                                              : fontFromSpec(a.fontSpec, objectFont);
                p.align = ToAlign(a.get("Align"));
                p.wrap = ToBool(a.get("LineWrap"), true);
                p.text = text(a.get("Text"), item.line, where);
                obj.paragraphs.push_back(std::move(p));
            }
        }
    }

    void tableObject(const LayoutBlock& o, ObjectDef& obj, const QString& where) {
        QString fontText = o.value(u"DefaultFont");
        if (fontText.isEmpty())
            fontText = o.value(u"Font");
        const int tableFont = fontFromSpec(fontText, defaultFont_);
        // Room from the left edge to the nearest of the object's right edge and the two page
        // widths. With left 10000, right 250000 and pages 210000 wide, 200000 remain.
        const double available = std::min({obj.rect.right(), layout_.firstPageSize.width(),
                                           layout_.otherPageSize.width()}) -
                                 obj.rect.left();
        if (const LayoutBlock* table = o.path({u"@Tables", u"Tables", u"Table"})) {
            const CellFrame defaultFrame = FrameFromBlock(table->block(u"DefaultFrame"));
            auto lines = [&](const char16_t* part, std::vector<LineDef>& out) {
                const LayoutBlock* ls = table->path({QStringView(part), u"Lines"});
                if (!ls)
                    return;
                for (const LayoutBlock* l : ls->blocksNamed(u"Line")) {
                    LineDef line = lineV6(*l, tableFont, defaultFrame, where);
                    fit(line, available, where);
                    out.push_back(std::move(line));
                }
            };
            lines(u"Header", obj.table.header);
            lines(u"Body", obj.table.body);
            lines(u"Footer", obj.table.footer);
            return;
        }
        // The anchors keep the three names apart: without "^", HeaderColumns1 would match as a
        // body line.
        static const QRegularExpression body(QStringLiteral("^Columns\\d*$"),
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression header(QStringLiteral("^HeaderColumns\\d*$"),
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression footer(QStringLiteral("^FooterColumns\\d*$"),
                                               QRegularExpression::CaseInsensitiveOption);
        // Lines follow the order of the blocks, not the digits in their names: a Columns2 met
        // before Columns1 stays first.
        for (const LayoutBlock& b : o.blocks) {
            std::vector<LineDef>* out = nullptr;
            if (body.match(b.name).hasMatch())
                out = &obj.table.body;
            else if (header.match(b.name).hasMatch())
                out = &obj.table.header;
            else if (footer.match(b.name).hasMatch())
                out = &obj.table.footer;
            if (!out)
                continue;
            LineDef line = lineV3(b, tableFont, where);
            fit(line, available, where);
            out->push_back(std::move(line));
        }
    }

    LineDef lineV6(const LayoutBlock& l, int tableFont, const CellFrame& defaultFrame,
                   const QString& where) {
        LineDef line;
        line.sourceLine = l.line;
        const LayoutBlock* options = l.block(u"Options");
        // A condition under Options comes before one written directly in the line.
        const LayoutValue* cond = options ? options->find(u"LCondition") : nullptr;
        if (!cond)
            cond = l.find(u"LCondition");
        if (cond)
            line.condition = conditionText(cond->value, cond->line, where);
        int lineFont = tableFont;
        if (options)
            lineFont = fontFromSpec(options->value(u"LFont"), tableFont);
        const LayoutBlock* columns = l.block(u"Columns");
        if (!columns)
            return line;
        int index = 0;
        for (const LayoutBlock* c : columns->blocksNamed(u"Column")) {
            ++index;
            ColumnDef col;
            col.width = std::max(0.0, ToDouble(c->value(u"Width"), 0));
            col.align = ToAlign(c->value(u"Align"));
            // Clamped to 0..2 before the cast, so that a stray number cannot become a value
            // outside the enumeration's handled range.
            col.valign =
                static_cast<VAlign>(std::max(0, std::min(2, ToInt(c->value(u"VAlign"), 0))));
            col.wrap = ToBool(c->value(u"LineWrap"), true);
            col.fill = ToBool(c->value(u"bFill"), false);
            if (const auto bk = ToColor(c->value(u"BkColor")))
                col.background = *bk;
            const LayoutBlock* frame = c->block(u"Frame");
            // A frame block counts only when it says Default=FALSE; a missing key reads as true
            // and gives the table's frame.
            col.frame = (!frame || ToBool(frame->value(u"Default"), true)) ? defaultFrame
                                                                           : FrameFromBlock(frame);
            col.font = fontFromBlock(c->block(u"Font"), lineFont);
            const LayoutValue* t = c->find(u"Text");
            col.text =
                t ? text(t->value, t->line, QStringLiteral("%1, colonna %2").arg(where).arg(index))
                  : Expression();
            line.columns.push_back(std::move(col));
        }
        return line;
    }

    LineDef lineV3(const LayoutBlock& b, int tableFont, const QString& where) {
        LineDef line;
        line.sourceLine = b.line;
        if (const LayoutValue* cond = b.find(u"LCondition"))
            line.condition = conditionText(cond->value, cond->line, where);
        const int lineFont = fontFromSpec(b.value(u"LFont"), tableFont);
        // Frame0 to Frame3 are left, top, right and bottom. They share one pen, and here the last
        // side shown sets its width, so widths of 100 on Frame0 and 300 on Frame3 give 300.
        bool frame[4] = {false, false, false, false};
        Pen framePen;
        for (int i = 0; i < 4; ++i) {
            const LayoutValue* f = b.find(QStringLiteral("Frame%1").arg(i));
            if (!f)
                continue;
            const Attributes a = ParseAttributes(f->value, quoteStart_, quoteEnd_);
            frame[i] = ToBool(a.get("Show"), false);
            if (frame[i])
                framePen.width = std::max(0.0, ToDouble(a.get("Width"), 0));
        }
        const int count = static_cast<int>(b.items.size());
        for (int i = 0; i < count; ++i) {
            const LayoutValue& item = b.items[static_cast<size_t>(i)];
            const Attributes a = ParseAttributes(item.value, quoteStart_, quoteEnd_);
            ColumnDef col;
            col.width = std::max(0.0, ToDouble(a.get("Width"), 0));
            col.align = ToAlign(a.get("Align"));
            col.wrap = ToBool(a.get("Fit"), false);
            // Left, top, right and bottom padding; a list of any other length leaves the frame's
            // own defaults.
            const auto space = NumberList(a.get("Space"));
            if (space.size() == 4) {
                col.frame.padLeft = std::max(0.0, space[0]);
                col.frame.padTop = std::max(0.0, space[1]);
                col.frame.padRight = std::max(0.0, space[2]);
                col.frame.padBottom = std::max(0.0, space[3]);
            }
            const bool separator = ToBool(a.get("Separator"), false);
            // The outer frame is spread over the cells: left on the first column, right on the
            // last, top and bottom on all. A separator is the right line of a column and is
            // dropped on the last one, where Frame2 decides.
            col.frame.left = i == 0 && frame[0];
            col.frame.top = frame[1];
            col.frame.right = (i == count - 1 && frame[2]) || (separator && i < count - 1);
            col.frame.bottom = frame[3];
            col.frame.pen = framePen;
            // The pen belongs to the whole cell, so a wider separator thickens its other lines as
            // well: 100 for the frame and 300 for SepWidth give 300.
            if (separator && i < count - 1)
                col.frame.pen.width = std::max(framePen.width, ToDouble(a.get("SepWidth"), 0));
            col.font = !a.fontSpec.isEmpty() ? fontFromSpec(a.fontSpec, lineFont)
                                             : fontFromSpec(a.get("Font"), lineFont);
            col.text = text(a.get("Text"), item.line,
                            QStringLiteral("%1, colonna %2").arg(where).arg(i + 1));
            line.columns.push_back(std::move(col));
        }
        return line;
    }

    // Scales a line that is wider than the room of its table.
    void fit(LineDef& line, double available, const QString& where) {
        double total = 0;
        for (const ColumnDef& c : line.columns)
            total += c.width;
        // The half unit absorbs rounding in the written widths, and a table starting beyond the
        // page edge has no room to scale to and is left alone.
        if (available <= 0 || total <= available + 0.5)
            return;
        // 250000 units in 200000 give 0.8: a column of 50000 becomes 40000 and a 10 point font 8.
        // Vertical padding shrinks too, keeping the cell's proportions; pen widths stay.
        const double f = available / total;
        for (ColumnDef& c : line.columns) {
            c.width *= f;
            c.frame.padLeft *= f;
            c.frame.padRight *= f;
            c.frame.padTop *= f;
            c.frame.padBottom *= f;
            // The scaled size is registered as a font of its own, since changing the shared entry
            // would shrink every other cell that uses it.
            FontSpec s = layout_.fonts[static_cast<size_t>(c.font)];
            s.pointSize *= f;
            c.font = layout_.fontIndex(s);
        }
        // Widths are divided by 1000 to show millimetres. Rounding the percentage down keeps a
        // line reduced by a trace from being reported as 100%.
        problem(layout_.notes, line.sourceLine,
                QStringLiteral("%1: la riga è larga %2 mm, più dei %3 mm disponibili; ridotta al "
                               "%4%")
                    .arg(where)
                    .arg(total / 1000.0, 0, 'f', 1)
                    .arg(available / 1000.0, 0, 'f', 1)
                    .arg(std::floor(f * 100)));
    }

    const LayoutText& text_;
    SymbolTable& symbols_;
    Layout layout_;
    QChar quoteStart_;
    QChar quoteEnd_;
    int defaultFont_ = 0;
};

} // namespace

// Equal fonts share one entry. Entries are appended and never reordered here, so indexes already
// handed out stay good, but references into `fonts` may not survive a call.
int Layout::fontIndex(const FontSpec& spec) {
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i] == spec)
            return static_cast<int>(i);
    fonts.push_back(spec);
    return static_cast<int>(fonts.size() - 1);
}

// The pointer leads into `objects` and holds only until that vector changes; null when the layout
// has no table.
const ObjectDef* Layout::firstTable() const {
    for (const ObjectDef& o : objects)
        if (o.kind == ObjectDef::Table)
            return &o;
    return nullptr;
}

QString LoadError::text() const {
    return line > 0 ? QStringLiteral("riga %1: %2").arg(line).arg(message) : message;
}

// Reads "{(r,g,b),size,height,...,family}". In {(0,0,0),10,-13,0,0,0,700,1,0,0,Arial} the items
// after the colour give 10 points, bold from item 5 (600 or more) and italic from item 6; items 7
// and 8 are underline and strikeout.
std::optional<FontSpec> ParseFontSpec(const QString& text) {
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('{')) || !t.endsWith(QLatin1Char('}')))
        return std::nullopt;
    const QString inner = t.mid(1, t.size() - 2);
    const int close = inner.indexOf(QLatin1Char(')'));
    if (!inner.startsWith(QLatin1Char('(')) || close < 0)
        return std::nullopt;
    FontSpec s;
    if (const auto c = ToColor(inner.left(close + 1)))
        s.color = *c;
    QString rest = inner.mid(close + 1);
    if (rest.startsWith(QLatin1Char(',')))
        rest.remove(0, 1);
    const QStringList items = rest.split(QLatin1Char(','));
    if (items.size() < 2)
        return std::nullopt;
    // The last item is the family, so it is never read as a number; positions missing from a short
    // list count as 0.
    auto num = [&](int i) { return i < items.size() - 1 ? ToDouble(items[i], 0) : 0.0; };
    s.family = items.back().trimmed();
    if (s.family.isEmpty())
        s.family = QStringLiteral("Arial");
    s.pointSize = num(0);
    if (s.pointSize <= 0) {
        // With no point size the height is used, its sign ignored, as pixels at 96 to the inch:
        // -16 gives 12 points. When both are zero the size is 10.
        const double height = std::fabs(num(1));
        s.pointSize = height > 0 ? height * 72.0 / 96.0 : 10;
    }
    s.bold = num(5) >= 600;
    s.italic = num(6) != 0;
    s.underline = num(7) != 0;
    s.strikeout = num(8) != 0;
    return s;
}

// `error` may be null. It is written only on failure, so the returned optional is what tells
// success; a layout can also load with entries in its `errors`.
std::optional<Layout> LoadLayout(const QString& text, SymbolTable& symbols, LoadError* error) {
    TextError te;
    const auto tree = ReadLayoutText(text, &te);
    if (!tree) {
        if (error)
            *error = LoadError{te.line, te.message};
        return std::nullopt;
    }
    return Loader(*tree, symbols).load(error);
}

} // namespace printengine
