#pragma once
// The layout model: what a layout file describes, with its expressions compiled against the
// defined names of one job. Coordinates and sizes are in layout units, 1/1000 mm.
//
// Two forms of file are read into the same model:
// - "FileVersion=6": objects placed by "Position/Left", "/Top", "/Width", "/Height"; a table
//   object holds "[@Tables]" > "[Tables]" > "[Table]" with "[Header]", "[Body]" and "[Footer]"
//   line lists ("[Lines]" > "[Line]" > "[Columns]" > "[Column]"), a "[DefaultFrame]" and per
//   column "[Frame]" and "[Font]" blocks; text objects hold "[@Lines]" > "[Lines]" > "[Line]"
//   paragraphs; "Text=" values are expressions as they stand.
// - "FileVersion=3": objects placed by "Rect=(left,top,right,bottom)"; a list object holds the
//   line blocks "[Columns]", "[Columns1]", ... (body, in that order), "[HeaderColumns]" and
//   "[FooterColumns]" whose item lines describe the columns (",Width=...,Align=...,Text=...");
//   "Frame0=" to "Frame3=" are the left, top, right and bottom lines of the line, "Separator=TRUE"
//   the line after a column; text objects hold item lines in "[Lines]"; expressions stand between
//   the text quote characters of "[Description]" (168 in these files).
// Object kinds: "ObjectID=1" text, "ObjectID=6" table; other objects are skipped with a note.
// Unknown keys and blocks are ignored.
//
// What the files leave open is settled so:
// - a table line wider than its table (a column reaching past the table's right edge, or a table
//   reaching past the page) is scaled down, widths, spacings and fonts alike, so that everything
//   laid out for the written widths still shows; a note says so;
// - "IgnoreEmpty" is read but not applied: a record whose cells are all empty keeps its line;
// - "Height=" of a column (for pictures and bar codes) does not limit the height of a text cell;
// - a "Text=" that is not a valid expression but is one quoted text ("He said "yes"") is that
//   text; one without quotes or parentheses (a field name with blanks) names that field; any
//   other invalid expression prints empty and is reported;
// - an invalid condition counts as true, so that nothing is left out of the print.

#include "Expression.h"
#include "LayoutText.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace printengine {

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    QRgb color = qRgb(0, 0, 0);

    bool operator==(const FontSpec& o) const {
        return family == o.family && pointSize == o.pointSize && bold == o.bold &&
               italic == o.italic && underline == o.underline && strikeout == o.strikeout &&
               color == o.color;
    }
};

enum class Align { Left = 0, Center = 1, Right = 2 };
enum class VAlign { Top = 0, Center = 1, Bottom = 2 };

struct Pen {
    double width = 0; // 0: the thinnest line
    QRgb color = qRgb(0, 0, 0);
    bool operator==(const Pen& o) const { return width == o.width && color == o.color; }
};

struct CellFrame {
    double padLeft = 0, padTop = 0, padRight = 0, padBottom = 0;
    bool left = false, top = false, right = false, bottom = false;
    Pen pen;
};

struct ColumnDef {
    double width = 0;
    Align align = Align::Left;
    VAlign valign = VAlign::Top;
    bool wrap = false;
    int font = 0; // index into Layout::fonts
    CellFrame frame;
    bool fill = false;
    QRgb background = qRgb(255, 255, 255);
    Expression text;
};

struct LineDef {
    std::vector<ColumnDef> columns;
    Expression condition; // empty: always
    int sourceLine = 0;
};

struct TableDef {
    std::vector<LineDef> header;
    std::vector<LineDef> body;
    std::vector<LineDef> footer;
};

struct ParagraphDef {
    int font = 0;
    Align align = Align::Left;
    bool wrap = true;
    double spaceAfter = 0;
    Expression text;
};

struct ObjectDef {
    enum Kind { Text, Table } kind = Text;
    QString name;
    int layer = 0;
    Expression condition; // empty: always
    QRectF rect;
    std::vector<ParagraphDef> paragraphs; // Text
    TableDef table;                       // Table
    int sourceLine = 0;
    bool usesTotalPages = false;
};

struct LayerDef {
    int id = 0;
    QString name;
    Expression condition; // empty: always
};

struct LayoutProblem {
    int line = 0;
    QString message;
};

struct Layout {
    int fileVersion = 0;
    QSizeF firstPageSize; // page 1
    QSizeF otherPageSize; // the following pages
    int orientation = 1;  // 1 portrait, 2 landscape
    std::vector<FontSpec> fonts;
    std::vector<LayerDef> layers;
    std::vector<ObjectDef> objects;
    std::vector<LayoutProblem> errors; // invalid expressions: printed empty, reported
    std::vector<LayoutProblem> notes;  // adjustments and skipped objects, for the designer

    QSizeF pageSize(int page) const { return page <= 1 ? firstPageSize : otherPageSize; }
    int fontIndex(const FontSpec& spec); // the index of an equal font, added when new
    const ObjectDef* firstTable() const;
};

struct LoadError {
    int line = 0;
    QString message;
    QString text() const; // "riga N: message" or the message
};

// Reads a layout text; the expressions are compiled against `symbols` (the names they use get
// slots there). Fails on a text that is not a layout (malformed block structure, no
// "[Description]" with a numeric "FileVersion", no "[Layout]" page size).
std::optional<Layout> LoadLayout(const QString& text, SymbolTable& symbols, LoadError* error);

// "{(r,g,b),size,height,0,0,0,weight,italic,underline,strikeout,...,name}"
std::optional<FontSpec> ParseFontSpec(const QString& text);

} // namespace printengine
