/*
 * Builds layout files as text for a print engine, runs a print job with them and reads the text of
 * a PDF back, so that tests can check columns, pages and breaks. A test sets up the application
 * first, gets a layout string from one of the Write functions and stores it with WriteLayoutFile.
 * PrintRecords then takes the engine through one job and notes where pages broke, and PdfPages
 * splits a PDF's text by page. Two notations are produced: the grid layout nests brace blocks
 * through DepthWriter, while the query layouts append ready-made lines to one string list.
 */
#include "EngineTestSupport.h"

#include "Formats.h"

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace enginetest {

// Can be called from several tests: the QApplication is created only when none exists yet, while
// the module defaults are set again on every call. An application made elsewhere keeps its own
// name, because the name is set only in the branch that creates one.
void EnsureApplication() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are static
    // rather than locals that would vanish on return. The name is a writable array because argv
    // takes char*, and the list ends with a null pointer as in main.
    static int argc = 1;
    static char name[] = "test_printengine";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the printing support registers clean-up routines that must not run
    // during the exit handlers, after the statics they use are gone.
    static QApplication* app = nullptr;
    if (!QApplication::instance()) {
        app = new QApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("VerdixLanci"));
    }
    (void)app;
    formats::SetModuleDefaults();
}

namespace {

// Lines at nesting depth d: (d div 4) TABs and (d mod 4) spaces.
class DepthWriter {
public:
    // Appends one line without a line ending; text() adds those at the end. Depth 3 gives three
    // spaces, depth 4 a single TAB, and depth 6 a TAB followed by two spaces.
    void line(int depth, const QString& text) {
        lines_ << QString(depth / 4, QLatin1Char('\t')) + QString(depth % 4, QLatin1Char(' ')) +
                      text;
    }
    void keys(int depth, const QStringList& keys) {
        for (const QString& k : keys)
            line(depth, k);
    }
    // "[name]" at `depth`, "{" and the content at depth + 1, "}".
    void block(int depth, const QString& name, const std::function<void(int)>& content) {
        line(depth, QStringLiteral("[%1]").arg(name));
        line(depth + 1, QStringLiteral("{"));
        // An empty function, passed as nullptr, gives a block with nothing between its braces. The
        // content gets the depth of the braces, not one deeper, so its lines start in the same
        // column as "{" and "}".
        if (content)
            content(depth + 1);
        line(depth + 1, QStringLiteral("}"));
    }
    // Joining puts CR LF between the lines only, so one more is added to end the last line as
    // well.
    QString text() const { return lines_.join(QLatin1String("\r\n")) + QStringLiteral("\r\n"); }

private:
    QStringList lines_;
};

// Writes the four border blocks of a frame at depth d. Left and right get a spacing of 1000, top
// and bottom 500. The enclosing "Frame" or "DefaultFrame" block and its Layout key are the
// caller's job.
void StandardFrame(DepthWriter& w, int d) {
    for (const char* side : {"Left", "Top", "Right", "Bottom"}) {
        // The QLatin1String wrappers make this compare characters; comparing the bare const char*
        // values would compare addresses.
        const bool horizontal = QLatin1String(side) == QLatin1String("Left") ||
                                QLatin1String(side) == QLatin1String("Right");
        // block() runs its content function before it returns, so these nested lambdas can capture
        // locals such as `horizontal` and the writer by reference.
        w.block(d, QLatin1String(side), [&](int e) {
            w.line(e, horizontal ? QStringLiteral("Spacing=1000") : QStringLiteral("Spacing=500"));
            w.line(e, QStringLiteral("Line=True"));
            w.block(e, QStringLiteral("Line"), [&](int f) {
                w.keys(f, {QStringLiteral("Color=RGB(0,0,0)"), QStringLiteral("LineType=0")});
            });
            w.line(e, QStringLiteral("LineWidth=0"));
        });
    }
}

// Writes the "Columns" block and the "Options" block of one table line. It is called once for the
// data line and once for the header line with the same options, so both get the same column
// widths; `header` changes only the alignment and the text.
void GridColumns(DepthWriter& w, int d, const GridOptions& o, bool header) {
    // Width in millimetres shared out among the columns. It matches the table object's
    // Position/Width of 282600 or 195000 to the whole millimetre, since the file counts in
    // thousandths of a millimetre.
    const int usable = o.landscape ? 282 : 195;
    const int n = static_cast<int>(o.columns.size());
    w.block(d, QStringLiteral("Columns"), [&](int e) {
        w.line(e, QStringLiteral("Columns=%1").arg(n));
        int used = 0;
        for (int i = 0; i < n; ++i) {
            const GridColumn& c = o.columns[static_cast<size_t>(i)];
            const bool forced = o.forceLast && i == n - 1;
            // With forceLast the last column ignores its own widthMm and takes what the earlier
            // ones leave. In portrait, columns of 30 and 50 mm before it leave 195 - 80 = 115,
            // written as Width=115000. `used` must therefore be updated for each column in order.
            const int width = forced ? usable - used : c.widthMm;
            used += width;
            w.block(e, QStringLiteral("Column"), [&](int f) {
                w.line(f, QStringLiteral("Width=%1").arg(width * 1000));
                w.keys(f, {QStringLiteral("Height=10000"), QStringLiteral("bIsotropic=True"),
                           QStringLiteral("PlainTextFormat=True")});
                // Only portrait header cells get 1; data cells and landscape headers get 0.
                w.line(f, QStringLiteral("Align=%1").arg(header && !o.landscape ? 1 : 0));
                w.keys(f, {QStringLiteral("AlignDecPosition=-10000"), QStringLiteral("VAlign=0"),
                           QStringLiteral("Adjusted=False")});
                // The stretched last column never wraps, even when truncate is off; the other
                // columns follow the truncate option alone.
                w.line(f, QStringLiteral("LineWrap=%1").arg(o.truncate || forced ? 0 : 1));
                w.keys(f,
                       {QStringLiteral("bFill=False"), QStringLiteral("BkColor=RGB(224,224,224)"),
                        QStringLiteral("Raster=1"), QStringLiteral("FgColor=RGB(0,0,0)"),
                        QStringLiteral("SpaceOptimization=True"), QStringLiteral("Link.URL="),
                        QStringLiteral("WithText=False")});
                w.block(f, QStringLiteral("Frame"), [&](int g) {
                    w.keys(g, {QStringLiteral("Default=True"), QStringLiteral("Layout=1")});
                    StandardFrame(w, g);
                });
                w.block(f, QStringLiteral("Font"), [&](int g) {
                    w.keys(g,
                           {QStringLiteral("Default=False"), QStringLiteral("FaceName=\"Arial\""),
                            QStringLiteral("GdiCharSet=0"),
                            QStringLiteral("Size=%1").arg(o.fontSize), QStringLiteral("Width=0"),
                            QStringLiteral("Bold=False"), QStringLiteral("Italic=False"),
                            QStringLiteral("Underline=False"), QStringLiteral("Strikeout=False"),
                            QStringLiteral("Color=RGB(0,0,0)"), QStringLiteral("PitchAndFamily=34"),
                            QStringLiteral("OutPrecision=3")});
                });
                w.keys(f, {QStringLiteral("OutputFormatter="), QStringLiteral("Direction=0")});
                // Text holds an expression. A heading is put in double quotes to make it a string
                // constant, while a field name stays bare so that the engine looks up the field's
                // value for each record.
                w.line(f, header ? QStringLiteral("Text=\"%1\"").arg(c.heading)
                                 : QStringLiteral("Text=%1").arg(c.field));
            });
        }
    });
    w.block(d, QStringLiteral("Options"), [&](int e) {
        for (int i = 0; i < 4; ++i)
            w.block(e, QStringLiteral("Frame%1").arg(i),
                    [&](int f) { w.line(f, QStringLiteral("SpaceOut=0")); });
        w.keys(e, {QStringLiteral("LFont=default"), QStringLiteral("LCondition="),
                   QStringLiteral("IgnoreEmpty=TRUE"),
                   QStringLiteral("Description=Line Definition  1"),
                   QStringLiteral("DisplayInDesigner=TRUE")});
    });
}

// One paragraph of a text object. The defaults suit a wrapped paragraph with no extra spacing, and
// each member maps to one key in TextTail.
struct Paragraph {
    QString text; // the quoted text or expression, as written after "Text="
    int align = 0;
    int lineWrap = 1;
    int spacing = 0;
};

// Writes the rest of a text object, from its fill and frame keys to its paragraphs. The caller
// must have just written the "[Object]" line and the object's position keys, because these lines
// carry no object name and belong to whichever section was opened last.
void TextTail(DepthWriter& w, const std::vector<Paragraph>& paragraphs) {
    w.keys(1, {QStringLiteral("Direction=0"), QStringLiteral("bFill=False"),
               QStringLiteral("BkColor=RGB(0,0,0)"), QStringLiteral("Frame/Layout=0"),
               QStringLiteral("Frame/Left/Line=False"), QStringLiteral("Frame/Top/Line=False"),
               QStringLiteral("Frame/Right/Line=False"), QStringLiteral("Frame/Bottom/Line=False"),
               QStringLiteral("bPageWrap=False"), QStringLiteral("bBottomAligned=False")});
    // "@Lines" wraps a "Lines" block, which holds one "Line" block per paragraph in the order of
    // the vector. The table and the parameters use the same pair of an "@" name around the plain
    // name.
    w.block(1, QStringLiteral("@Lines"), [&](int d) {
        w.block(d, QStringLiteral("Lines"), [&](int e) {
            for (const Paragraph& p : paragraphs) {
                w.block(e, QStringLiteral("Line"), [&](int f) {
                    w.block(f, QStringLiteral("Font"), [&](int g) {
                        w.keys(
                            g,
                            {QStringLiteral("Default=True"), QStringLiteral("FaceName=\"Arial\""),
                             QStringLiteral("GdiCharSet=0"), QStringLiteral("Size=12"),
                             QStringLiteral("Width=0"), QStringLiteral("Bold=False"),
                             QStringLiteral("Italic=False"), QStringLiteral("Underline=False"),
                             QStringLiteral("Strikeout=False"), QStringLiteral("Color=RGB(0,0,0)"),
                             QStringLiteral("PitchAndFamily=0"), QStringLiteral("OutPrecision=4")});
                    });
                    w.line(f, QStringLiteral("Align=%1").arg(p.align));
                    w.keys(f,
                           {QStringLiteral("Adjusted=False"), QStringLiteral("Uneraseable=False")});
                    w.line(f, QStringLiteral("LineWrap=%1").arg(p.lineWrap));
                    w.keys(f, {QStringLiteral("PageWrapAllowed=True"),
                               QStringLiteral("SpaceOptimization=True")});
                    w.line(f, QStringLiteral("Spacing.Paragraph=%1").arg(p.spacing));
                    w.keys(f,
                           {QStringLiteral("Spacing.Line=0"), QStringLiteral("OutputFormatter=")});
                    // The text goes in unchanged. Callers quote constants themselves, which lets
                    // the page number pass a composed expression through the same path.
                    w.line(f, QStringLiteral("Text=%1").arg(p.text));
                    w.keys(f, {QStringLiteral("Tab=0"), QStringLiteral("TabAlign=0")});
                });
            }
        });
    });
}

} // namespace

// Returns a complete grid layout: description, page setup, a base layer, then the table, the
// two-line heading and the page number, and last the empty variable and parameter sections.
// Nothing is written to disk here. Top-level sections are plain lines at depth 0 with keys at
// depth 1; braces start only at the "@" blocks.
QString WriteGridLayout(const GridOptions& o) {
    DepthWriter w;
    const bool l = o.landscape;
    // Sheet size in thousandths of a millimetre, A4 in both cases. Landscape swaps the two sides
    // and also changes the orientation value, so the three strings must stay in step.
    const QString x = l ? QStringLiteral("296900") : QStringLiteral("210000");
    const QString y = l ? QStringLiteral("210000") : QStringLiteral("296900");
    const QString orientation = l ? QStringLiteral("2") : QStringLiteral("1");
    w.line(0, QStringLiteral("[List description]"));
    w.line(0, QStringLiteral("[Description]"));
    w.keys(1, {QStringLiteral("Text=? (default)"), QStringLiteral("FileVersion=6"),
               QStringLiteral("Units=SCM-Units"), QStringLiteral("Metric=0"),
               QStringLiteral("TextQuote.Start=1"), QStringLiteral("TextQuote.End=1"),
               QStringLiteral("RepresentationCode.CondStart=171"),
               QStringLiteral("RepresentationCode.CondSep=166"),
               QStringLiteral("RepresentationCode.CondEnd=187"),
               QStringLiteral("RepresentationCode.Tab=247"),
               QStringLiteral("RepresentationCode.Ret=182"),
               QStringLiteral("RepresentationCode.PhantomSpace=2"),
               QStringLiteral("RepresentationCode.LockNextChar=3"),
               QStringLiteral("RepresentationCode.ExprSep=164"), QStringLiteral("LCID=16")});
    w.line(0, QStringLiteral("[Layout]"));
    w.keys(1, {QStringLiteral("P1.Template="), QStringLiteral("P2.Template="),
               QStringLiteral("xOffset=0"), QStringLiteral("yOffset=0"),
               QStringLiteral("xSize=") + x, QStringLiteral("ySize=") + y});
    // P1 and P2 get identical sizes here and identical paper settings in the next loop, so both
    // page definitions describe the same sheet.
    for (const char* p : {"P1", "P2"})
        w.keys(1, {QStringLiteral("%1.xOffset=0").arg(QLatin1String(p)),
                   QStringLiteral("%1.yOffset=0").arg(QLatin1String(p)),
                   QStringLiteral("%1.xSize=%2").arg(QLatin1String(p), x),
                   QStringLiteral("%1.ySize=%2").arg(QLatin1String(p), y)});
    for (const char* p : {"P1", "P2"})
        w.keys(1, {QStringLiteral("%1.nPaperFormat=9").arg(QLatin1String(p)),
                   QStringLiteral("%1.xPaperSize=%2").arg(QLatin1String(p), x),
                   QStringLiteral("%1.yPaperSize=%2").arg(QLatin1String(p), y),
                   QStringLiteral("%1.ForcePaperFormat=TRUE").arg(QLatin1String(p))});
    // The default size for object type 6 equals the size given to the table object further down;
    // change the two together.
    w.keys(1, {QStringLiteral("xGrid=1000"),
               QStringLiteral("yGrid=1000"),
               QStringLiteral("GridShow=FALSE"),
               QStringLiteral("GridSnap=FALSE"),
               QStringLiteral("PhysicalPage=TRUE"),
               QStringLiteral("P1.PhysicalPage=TRUE"),
               QStringLiteral("P2.PhysicalPage=TRUE"),
               QStringLiteral("Orientation=") + orientation,
               QStringLiteral("P1.Orientation=") + orientation,
               QStringLiteral("P2.Orientation=") + orientation,
               QStringLiteral("EnhancedExpressions=TRUE"),
               QStringLiteral("EnhancedOldExpressions=FALSE"),
               QStringLiteral("Decimals=2"),
               QStringLiteral("DefFont={(0,0,0),12,-16,0,0,0,400,0,0,0,0,4,0,5,0,Arial}"),
               QStringLiteral("HelpLines.Horizontal="),
               QStringLiteral("HelpLines.Vertical="),
               QStringLiteral("PDF.MaxOutlineDepth=2"),
               QStringLiteral("DefaultSize.Objecttype1=(0,0,76500,6000)"),
               l ? QStringLiteral("DefaultSize.Objecttype6=(0,0,282600,173200)")
                 : QStringLiteral("DefaultSize.Objecttype6=(0,0,195000,257600)"),
               l ? QStringLiteral("ObjectCount=3") : QStringLiteral("ObjectCount=2")});
    w.line(0, QStringLiteral("[UserSection]"));
    w.line(0, QStringLiteral("[SumVariables]"));
    w.line(0, QStringLiteral("[Layer]"));
    w.keys(1, {QStringLiteral("Name=Base"), QStringLiteral("Condition="),
               QStringLiteral("WorkspaceColor=(0,0,0)"), QStringLiteral("Visible=TRUE"),
               QStringLiteral("LayerID=0")});

    w.line(0, QStringLiteral("[Object]"));
    // The table starts at 7300 from the left and 21200 from the top, below the heading, which
    // covers 7700 to 7700 + 10400 = 18100. In landscape its lower edge is 21200 + 173200 = 194400,
    // above the page number at 197500. In portrait it is 278800, with the page number at 282500.
    w.keys(1,
           {QStringLiteral("ObjectID=6"),
            QStringLiteral("ObjectName=Table"),
            QStringLiteral("Locked=FALSE"),
            QStringLiteral("LinkID=3"),
            QStringLiteral("LinkToID=0"),
            QStringLiteral("LinkMode=32"),
            l ? QStringLiteral("LinkTest=-17025") : QStringLiteral("LinkTest=-27934"),
            QStringLiteral("LayerID=0"),
            QStringLiteral("GroupID=0"),
            QStringLiteral("Identifier="),
            QStringLiteral("Condition=True"),
            QStringLiteral("UserLocked=False"),
            QStringLiteral("WrapBefore=False"),
            QStringLiteral("Position/Left=7300"),
            QStringLiteral("Position/Top=21200"),
            l ? QStringLiteral("Position/Width=282600") : QStringLiteral("Position/Width=195000"),
            l ? QStringLiteral("Position/Height=173200") : QStringLiteral("Position/Height=257600"),
            QStringLiteral("Direction=0"),
            QStringLiteral("bFooterOnBottom=False"),
            QStringLiteral("bFillBottom=False"),
            QStringLiteral("DefaultFont={(0,0,0),10,-13,0,0,0,400,0,0,0,0,3,2,1,34,Arial}"),
            QStringLiteral("FgColor=RGB(0,0,0)"),
            QStringLiteral("bFill=False"),
            QStringLiteral("BkColor=RGB(255,255,255)")});
    w.block(1, QStringLiteral("@Tables"), [&](int d) {
        w.block(d, QStringLiteral("Tables"), [&](int e) {
            w.block(e, QStringLiteral("Table"), [&](int f) {
                w.keys(f, {QStringLiteral("TableID="), QStringLiteral("RelationID=")});
                w.block(f, QStringLiteral("GroupHeaderLines"),
                        [&](int g) { w.line(g, QStringLiteral("bConcatDataLines=True")); });
                w.block(f, QStringLiteral("GroupFooterLines"),
                        [&](int g) { w.line(g, QStringLiteral("bAlsoOnEmptyGroup=False")); });
                w.block(f, QStringLiteral("DataLines"), [&](int g) {
                    w.keys(g,
                           {QStringLiteral("bKeepTogether=True"), QStringLiteral("bSuppress=False"),
                            QStringLiteral("bForceSumCalculation=False")});
                });
                w.line(f, QStringLiteral("ZebraPattern=False"));
                w.block(f, QStringLiteral("ZebraPattern"), [&](int g) {
                    w.keys(g, {QStringLiteral("Color=RGB(0,0,0)"), QStringLiteral("Pattern=6")});
                });
                w.block(f, QStringLiteral("FooterLines"),
                        [&](int g) { w.line(g, QStringLiteral("bKeepTogether=False")); });
                w.line(f, QStringLiteral("PageBreakCondition=False"));
                w.block(f, QStringLiteral("DefaultFrame"), [&](int g) {
                    w.line(g, QStringLiteral("Layout=1"));
                    StandardFrame(w, g);
                });
                // The body is written before the header. Both branches hold an empty "Options"
                // block and exactly one line, whose columns come from GridColumns.
                for (bool header : {false, true}) {
                    w.block(f, header ? QStringLiteral("Header") : QStringLiteral("Body"),
                            [&](int g) {
                                w.block(g, QStringLiteral("Options"), nullptr);
                                w.block(g, QStringLiteral("Lines"), [&](int h) {
                                    w.block(h, QStringLiteral("Line"), [&](int i) {
                                        w.line(i, QStringLiteral("LineID=0"));
                                        GridColumns(w, i, o, header);
                                    });
                                });
                            });
                }
                // The table has no footer or group lines, but their blocks are still written,
                // empty.
                for (const char* name : {"Footer", "GroupHeader", "GroupFooter"})
                    w.block(f, QLatin1String(name), nullptr);
            });
        });
    });

    w.line(0, QStringLiteral("[Object]"));
    w.keys(1,
           {QStringLiteral("ObjectID=1"), QStringLiteral("ObjectName=Text"),
            QStringLiteral("Locked=FALSE"), QStringLiteral("LinkID=5"),
            QStringLiteral("LinkToID=0"), QStringLiteral("LinkMode=32"),
            l ? QStringLiteral("LinkTest=-21085") : QStringLiteral("LinkTest=-13081"),
            QStringLiteral("LayerID=0"), QStringLiteral("GroupID=0"), QStringLiteral("Identifier="),
            QStringLiteral("Condition=True"), QStringLiteral("UserLocked=False"),
            QStringLiteral("WrapBefore=False"), QStringLiteral("Position/Left=7400"),
            QStringLiteral("Position/Top=7700"),
            l ? QStringLiteral("Position/Width=282500") : QStringLiteral("Position/Width=194900"),
            QStringLiteral("Position/Height=10400")});
    // Truncation applies to the headings as well as to the table cells. The page number below
    // always keeps wrapping on.
    const int wrap = o.truncate ? 0 : 1;
    // Both headings become quoted constants and share one alignment. Only the first asks for
    // paragraph spacing, which separates it from the second.
    TextTail(w, {Paragraph{QStringLiteral("\"%1\"").arg(o.heading1), o.align, wrap, 1},
                 Paragraph{QStringLiteral("\"%1\"").arg(o.heading2), o.align, wrap, 0}});

    w.line(0, QStringLiteral("[Object]"));
    // The page number object is always present; the numbering option only switches its Condition
    // between True and False. WriteQueryLayout differs here, as it leaves the object out
    // altogether.
    w.keys(1,
           {QStringLiteral("ObjectID=1"), QStringLiteral("ObjectName=Text"),
            QStringLiteral("Locked=FALSE"), QStringLiteral("LinkID=16"),
            QStringLiteral("LinkToID=0"), QStringLiteral("LinkMode=32"),
            l ? QStringLiteral("LinkTest=-19101") : QStringLiteral("LinkTest=-29119"),
            QStringLiteral("LayerID=0"), QStringLiteral("GroupID=0"), QStringLiteral("Identifier="),
            o.numbering ? QStringLiteral("Condition=True") : QStringLiteral("Condition=False"),
            QStringLiteral("UserLocked=False"), QStringLiteral("WrapBefore=False"),
            l ? QStringLiteral("Position/Left=213300") : QStringLiteral("Position/Left=125300"),
            l ? QStringLiteral("Position/Top=197500") : QStringLiteral("Position/Top=282500"),
            QStringLiteral("Position/Width=76500"), QStringLiteral("Position/Height=6000")});
    // This is an expression made of two string constants and two function calls joined with +, so
    // it has no outer quotes like those around the headings. On page 1 of 3 it reads "Pag. 1 di
    // 3".
    TextTail(w, {Paragraph{QStringLiteral("\"Pag. \"+Page$()+\" di \"+TotalPages$()"), 2, 1, 0}});

    w.line(0, QStringLiteral("[UserVariables]"));
    w.line(0, QStringLiteral("[Parameters]"));
    w.block(1, QStringLiteral("@Parameters"),
            [&](int d) { w.block(d, QStringLiteral("Parameters"), nullptr); });
    return w.text();
}

// ---- query layouts --------------------------------------------------------------------------

namespace {

// Must agree with the TextQuote.Start and TextQuote.End values of 168 that QueryHead writes. It
// becomes the single byte 168 only when the text is saved as Windows-1252; UTF-8 would store it as
// two bytes.
const QChar kQuote(0xA8); // character 168 of the Windows Latin-1 code page

// Encloses an expression in the layout's own quote characters. Attributes on a column line are
// separated by commas, and an expression such as str$(Page(),2,0) has commas of its own, so the
// quotes mark where it begins and ends.
QString Quoted(const QString& expression) {
    return kQuote + expression + kQuote;
}

// Builds a font value in which only size, height, weight and name vary. `tail` must begin and end
// with a comma, because the name follows it directly. Arial at size 10, bold, with height "-11"
// and the totals tail gives {(0,0,0),10,-11,0,0,0,700,0,0,0,0,3,2,1,34,Arial}.
QString FontText(const QString& name, int size, bool bold, const char* height, const char* tail) {
    return QStringLiteral("{(0,0,0),") + QString::number(size) + QLatin1Char(',') +
           QLatin1String(height) + QStringLiteral(",0,0,0,") + QString::number(bold ? 700 : 400) +
           QLatin1String(tail) + name + QLatin1Char('}');
}

// Writes the description and page setup shared by the two query layouts. `width` is the longer
// side of the sheet: it becomes xSize in landscape but ySize in portrait, and the other side is
// fixed at 210000. The entries of `created` come without indentation and get their leading space
// here.
void QueryHead(QStringList& l, const QString& text, bool landscape, const char* width,
               const QStringList& created) {
    l << QStringLiteral("[List description]") << QStringLiteral("[Description]")
      << QStringLiteral(" Text=") + text << QStringLiteral(" FileVersion=3")
      << QStringLiteral(" Units=SCM-Units") << QStringLiteral(" TextQuote.Start=168")
      << QStringLiteral(" TextQuote.End=168");
    for (const QString& c : created)
        l << QStringLiteral(" ") + c;
    const QString x = landscape ? QLatin1String(width) : QStringLiteral("210000");
    const QString y = landscape ? QStringLiteral("210000") : QLatin1String(width);
    const QString o = landscape ? QStringLiteral("2") : QStringLiteral("1");
    l << QStringLiteral("[Layout]") << QStringLiteral(" P1.Template=")
      << QStringLiteral(" P2.Template=") << QStringLiteral(" xOffset=0")
      << QStringLiteral(" yOffset=0") << QStringLiteral(" xSize=") + x
      << QStringLiteral(" ySize=") + y << QStringLiteral(" P1.xOffset=0")
      << QStringLiteral(" P1.yOffset=0") << QStringLiteral(" P1.xSize=") + x
      << QStringLiteral(" P1.ySize=") + y << QStringLiteral(" P2.xOffset=0")
      << QStringLiteral(" P2.yOffset=0") << QStringLiteral(" P2.xSize=") + x
      << QStringLiteral(" P2.ySize=") + y << QStringLiteral(" xGrid=1000")
      << QStringLiteral(" yGrid=1000") << QStringLiteral(" GridShow=FALSE")
      << QStringLiteral(" GridSnap=FALSE") << QStringLiteral(" PhysicalPage=TRUE")
      << QStringLiteral(" P1.PhysicalPage=TRUE") << QStringLiteral(" P2.PhysicalPage=TRUE")
      << QStringLiteral(" Orientation=") + o << QStringLiteral(" P1.Orientation=") + o
      << QStringLiteral(" P2.Orientation=") + o << QStringLiteral(" EnhancedExpressions=TRUE")
      << QStringLiteral(" EnhancedOldExpressions=FALSE") << QStringLiteral(" Decimals=2")
      << QStringLiteral(" DefFont={(0,0,0),12,-16,0,0,0,400,0,0,0,0,0,0,0,0,Arial}");
}

// Writes three layers: one without a condition, one for page 1 and one for all other pages. The
// objects in these layouts use LayerID=0, so they belong to the first and are not tied to a page
// number.
void Layers(QStringList& l) {
    l << QStringLiteral("[Layer]") << QStringLiteral(" Name=Base") << QStringLiteral(" Condition=")
      << QStringLiteral(" WorkspaceColor=(0,0,0)") << QStringLiteral(" Visible=TRUE")
      << QStringLiteral(" LayerID=0");
    l << QStringLiteral("[Layer]") << QStringLiteral(" Name=First Page")
      << QStringLiteral(" Condition=Page() = 1") << QStringLiteral(" WorkspaceColor=(0,128,64)")
      << QStringLiteral(" Visible=TRUE") << QStringLiteral(" LayerID=1");
    l << QStringLiteral("[Layer]") << QStringLiteral(" Name=Following Pages")
      << QStringLiteral(" Condition=Page() <> 1") << QStringLiteral(" WorkspaceColor=(0,0,255)")
      << QStringLiteral(" Visible=TRUE") << QStringLiteral(" LayerID=2");
}

// Maps one hundred numbered user variables to names, in two runs of fifty. The left side is not
// padded but the right side has two digits, so the first run goes from User1=@User01 to
// User50=@User50.
void UserVariables(QStringList& l) {
    l << QStringLiteral("[UserVariables]");
    for (int i = 1; i <= 50; ++i)
        l << QStringLiteral(" User%1=@User%2").arg(i).arg(i, 2, 10, QLatin1Char('0'));
    // The second run continues the numbers on the left but starts again at 1 on the right:
    // User51=@Utente01 up to User100=@Utente50.
    for (int i = 1; i <= 50; ++i)
        l << QStringLiteral(" User%1=@Utente%2").arg(i + 50).arg(i, 2, 10, QLatin1Char('0'));
}

// Appends a text object with a single line. `rect` is the finished text with its parentheses, and
// `expression` is passed without layout quotes, since Quoted adds them. A string constant still
// needs its own double quotes; a bare word such as Titolo is read as a name.
void TextObject(QStringList& l, const QString& rect, const QString& expression) {
    l << QStringLiteral("[Object]") << QStringLiteral(" ObjectID=1")
      << QStringLiteral(" ObjectName=Testo") << QStringLiteral(" Identifier=")
      << QStringLiteral(" Rect=") + rect << QStringLiteral(" FgColor=(0,0,0)")
      << QStringLiteral(" BkColor=(255,255,255)") << QStringLiteral(" Locked=FALSE")
      << QStringLiteral(" UserLocked=FALSE") << QStringLiteral(" Condition=")
      << QStringLiteral(" LinkID=3") << QStringLiteral(" LinkToID=0")
      << QStringLiteral(" LinkMode=32") << QStringLiteral(" LinkTest=-15880")
      << QStringLiteral(" LayerID=0") << QStringLiteral(" GroupID=0")
      << QStringLiteral(" bWYSIWYGDialog=TRUE") << QStringLiteral(" bPageWrap=FALSE")
      << QStringLiteral(" [Lines]") << QStringLiteral("  {")
      << QStringLiteral("  ,OptimSpaces=TRUE,Text=") + Quoted(expression) << QStringLiteral("  }");
}

// Ends every line with CR LF, including the last, as DepthWriter::text does for the grid layout.
QString Join(const QStringList& l) {
    return l.join(QLatin1String("\r\n")) + QStringLiteral("\r\n");
}

} // namespace

// Returns a query layout with a table of detail, totals and header lines, followed by the text
// objects and user variables. Sections inside an object are indented by one space and their
// contents by two, in contrast to the depth scheme of the grid layout.
QString WriteQueryLayout(const QueryOptions& o) {
    QStringList l;
    // The creator-program values of these keys are placeholders; the engine does not read them.
    QueryHead(l, QStringLiteral("Report"), o.landscape, "296300",
              {QStringLiteral("Created=08/09/1999, 08:59:15"),
               QStringLiteral("CreatedByApp=CORVEX.EXE [1.00]"),
               QStringLiteral("CreatedByDLL=ENGINE.DLL [6.042]"),
               QStringLiteral("LastModified=09/09/1999, 10:37:37"),
               QStringLiteral("LastModifiedByApp=TARVO.EXE []"),
               QStringLiteral("LastModifiedByDLL=ENGINE.DLL [6.042]")});
    l << QStringLiteral("[UserSection]") << QStringLiteral("[SumVariables]");
    // Gives Sum1=@Sum01;F; up to Sum50=@Sum50;F;, with two digits only on the right.
    for (int i = 1; i <= 50; ++i)
        l << QStringLiteral(" Sum%1=@Sum%2;F;").arg(i).arg(i, 2, 10, QLatin1Char('0'));
    Layers(l);

    const QString font = FontText(o.fontName, o.fontSize, o.bold, "-16", ",0,0,0,0,0,0,0,0,");
    // The totals font is bold whatever the options say, and differs from the detail font in its
    // height and tail values too.
    const QString totalsFont = FontText(o.fontName, o.fontSize, true, "-11", ",0,0,0,0,3,2,1,34,");
    // Has to equal the width of the table's Rect below, which lists edges rather than sizes:
    // 269400 - 11600 = 257800 in landscape and 193600 - 11600 = 182000 in portrait.
    const int usable = o.landscape ? 257800 : 182000;
    l << QStringLiteral("[Object]") << QStringLiteral(" ObjectID=6")
      << QStringLiteral(" ObjectName=Elenco") << QStringLiteral(" Identifier=")
      << (o.landscape ? QStringLiteral(" Rect=(11600,27400,269400,193600)")
                      : QStringLiteral(" Rect=(11600,27400,193600,269400)"))
      << QStringLiteral(" FgColor=(0,0,0)") << QStringLiteral(" BkColor=(255,255,128)")
      << QStringLiteral(" Locked=FALSE") << QStringLiteral(" UserLocked=FALSE")
      << QStringLiteral(" Condition=") << QStringLiteral(" LinkID=4")
      << QStringLiteral(" LinkToID=0") << QStringLiteral(" LinkMode=32")
      << QStringLiteral(" LinkTest=-1948") << QStringLiteral(" LayerID=0")
      << QStringLiteral(" GroupID=0") << QStringLiteral(" Font=") + font
      << QStringLiteral(" bFooterOnBottom=FALSE") << QStringLiteral(" bFillBottom=FALSE")
      << QStringLiteral(" bTransparent=TRUE");
    l << QStringLiteral(" [ColumnsX]") << QStringLiteral("  {")
      << QStringLiteral("  bStripes=FALSE") << QStringLiteral("  StripesRaster=2")
      << QStringLiteral("  StripesRasterColor=(255,255,0)")
      << QStringLiteral("  bWrapAllowed=FALSE") << QStringLiteral("  }");

    bool totalsPresent = false;
    for (const QueryColumn& c : o.columns)
        totalsPresent = totalsPresent || c.total;
    // Column width from the display width in characters, at 2000 per character. Widths under 3 get
    // a fixed 20000 instead, so a 2-character column is wider than a 3-character one, which gets
    // 6000; 15 characters give 30000.
    auto width = [](const QueryColumn& c) {
        return c.displayWidth < 3 ? 20000 : c.displayWidth * 2000;
    };
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i)
            l << QStringLiteral("  Frame%1=,Show=TRUE,Width=0,SpaceOut=0").arg(i);
    };
    // Writes one line definition of the table: a cell for each column that fits, the frames, then
    // the condition under which the line prints. `body` supplies the attributes after the width,
    // so all line types share the same widths and stop at the same column.
    auto lineBlock = [&](const QString& name, const QString& condition,
                         const std::function<QString(const QueryColumn&)>& body) {
        l << QStringLiteral(" [%1]").arg(name) << QStringLiteral("  {");
        int sum = 0;
        for (const QueryColumn& c : o.columns) {
            sum += width(c);
            // The first column that brings the sum up to the usable width is dropped along with
            // all columns after it, even narrower ones. In portrait, widths of 80000, 80000 and
            // 40000 reach 200000 at the third, so two cells are written. An exact fit of 182000 is
            // dropped as well.
            if (sum >= usable)
                break;
            l << QStringLiteral("  ,Width=%1").arg(width(c)) + body(c);
        }
        frames(static_cast<int>(o.columns.size()));
        l << QStringLiteral("  LFont=default") << QStringLiteral("  LCondition=") + condition
          << QStringLiteral("  IgnoreEmpty=1") << QStringLiteral("  }");
    };
    // Ends with "Text=", so the quoted expression has to be appended right after it, as the last
    // attribute of the cell.
    const QString space = QStringLiteral(",Space=(1000,500,1000,500),bRTF=FALSE,Text=");
    // The detail and totals lines are told apart by the value of TipoRiga, so the data must supply
    // it for either condition to hold. Numeric cells get an extra Align, and memo cells get Fit=1
    // when memoExtended is on.
    lineBlock(QStringLiteral("Columns"), QStringLiteral("TipoRiga='DETTAGLI'"),
              [&](const QueryColumn& c) {
                  return QString(c.numeric ? QStringLiteral(",Align=2") : QString()) +
                         (o.memoExtended && c.memo
                              ? QStringLiteral(",Separator=TRUE,Fit=1,SepWidth=0,Expression=TRUE")
                              : QStringLiteral(",Separator=TRUE,SepWidth=0,Expression=TRUE")) +
                         space + Quoted(c.detail);
              });
    // A single-record layout has no totals line at all, so a row marked TOTALI matches no line
    // definition in it.
    if (!o.singleRecord)
        lineBlock(QStringLiteral("Columns1"), QStringLiteral("TipoRiga='TOTALI'"),
                  [&](const QueryColumn& c) {
                      QString s =
                          QString(c.numeric ? QStringLiteral(",Align=2") : QString()) +
                          QStringLiteral(",Separator=TRUE,SepWidth=0,Expression=TRUE, Font=") +
                          totalsFont;
                      // Columns without a total still need a cell to keep the later ones in place,
                      // so they print a constant holding one blank.
                      return s + space +
                             (totalsPresent && c.total ? Quoted(c.totals)
                                                       : Quoted(QStringLiteral("\" \"")));
                  });
    // The column title is the field name in double quotes, which makes it a constant; unquoted, it
    // would be evaluated as the field. The condition is empty, so the header does not depend on
    // TipoRiga.
    lineBlock(QStringLiteral("HeaderColumns"), QString(), [&](const QueryColumn& c) {
        return QStringLiteral(",Separator=TRUE,SepWidth=0,Expression=TRUE") + space +
               Quoted(QStringLiteral("\"%1\"").arg(c.field));
    });
    l << QStringLiteral(" [GroupColumnsX]") << QStringLiteral("  {")
      << QStringLiteral("  DataLineMustFollow=TRUE") << QStringLiteral("  }");

    // Without numbering the object is not written. The rectangle moves with the orientation to
    // stay below the table, whose lower edge is 193600 in landscape and 269400 in portrait.
    if (o.numbering)
        TextObject(l,
                   o.landscape ? QStringLiteral("(242500,196700,269400,204100)")
                               : QStringLiteral("(161600,276700,188500,284100)"),
                   QStringLiteral("\"Pagina n° \"+str$(Page(),2,0)"));
    // Title and notes keep the same rectangles in both orientations, above the table's top edge at
    // 27400.
    TextObject(l, QStringLiteral("(12200,7900,194400,13400)"), QStringLiteral("Titolo"));
    TextObject(l, QStringLiteral("(12200,17000,194400,25400)"), QStringLiteral("Note"));
    UserVariables(l);
    return Join(l);
}

// Returns a fixed portrait layout whose table has a single column showing Descrizione. Only the
// font name and size vary, and no title, notes or page number objects are written.
QString WriteStandardLayout(const QString& fontName, int fontSize) {
    QStringList l;
    QueryHead(l, QStringLiteral("Stampa Query"), false, "296900",
              {QStringLiteral("Created=20/09/1999, 15:48:25"),
               QStringLiteral("CreatedByApp=CORVEX.EXE [1.00]"),
               QStringLiteral("CreatedByDLL=ENGINE.DLL [6.042]"),
               QStringLiteral("CreatedByUser=ADMINISTRATOR on PUX6"),
               QStringLiteral("LastModified=20/01/2000, 17:46:46"),
               QStringLiteral("LastModifiedByApp=LUMBEX.EXE []"),
               QStringLiteral("LastModifiedByDLL=ENGINE.DLL [6.042]"),
               QStringLiteral("LastModifiedByUser=ADMINISTRATOR on PUX6")});
    l << QStringLiteral("[UserSection]") << QStringLiteral("[SumVariables]");
    for (int i = 1; i <= 25; ++i)
        l << QStringLiteral(" Sum%1=@Sum%2;F;").arg(i).arg(i, 2, 10, QLatin1Char('0'));
    // From 26 on the names change to @Summe. No padding is needed with two-digit numbers, and one
    // arg call fills both places of %1: Sum26=@Summe26;F;.
    for (int i = 26; i <= 50; ++i)
        l << QStringLiteral(" Sum%1=@Summe%1;F;").arg(i);
    Layers(l);
    l << QStringLiteral("[Object]") << QStringLiteral(" ObjectID=6")
      << QStringLiteral(" ObjectName=Elenco") << QStringLiteral(" Identifier=")
      << QStringLiteral(" Rect=(12000,6000,196700,276700)")
      << QStringLiteral(" FgColor=(255,255,255)") << QStringLiteral(" BkColor=(255,255,255)")
      << QStringLiteral(" Locked=FALSE") << QStringLiteral(" UserLocked=FALSE")
      << QStringLiteral(" Condition=") << QStringLiteral(" LinkID=14")
      << QStringLiteral(" LinkToID=0") << QStringLiteral(" LinkMode=32")
      << QStringLiteral(" LinkTest=-26860") << QStringLiteral(" LayerID=0")
      << QStringLiteral(" GroupID=0")
      << QStringLiteral(" Font=") + FontText(fontName, fontSize, false, "-16", ",0,0,0,0,0,0,0,0,")
      << QStringLiteral(" bFooterOnBottom=FALSE") << QStringLiteral(" bFillBottom=FALSE")
      << QStringLiteral(" bTransparent=TRUE");
    l << QStringLiteral(" [ColumnsX]") << QStringLiteral("  {")
      << QStringLiteral("  bStripes=FALSE") << QStringLiteral("  StripesRaster=1")
      << QStringLiteral("  StripesRasterColor=(192,192,192)")
      << QStringLiteral("  bWrapAllowed=FALSE") << QStringLiteral("  }");
    l << QStringLiteral(" [Columns]") << QStringLiteral("  {")
      << QStringLiteral("  ,Width=269000,Separator=TRUE,SepWidth=0,Expression=TRUE,Space=(1000,500,"
                        "1000,500),bRTF=FALSE,Text=") +
             Quoted(QStringLiteral("Descrizione"));
    for (int i = 0; i < 4; ++i)
        l << QStringLiteral("  Frame%1=,Show=TRUE,Width=0,SpaceOut=0").arg(i);
    l << QStringLiteral("  LFont=default") << QStringLiteral("  LCondition=")
      << QStringLiteral("  IgnoreEmpty=1") << QStringLiteral("  }");
    l << QStringLiteral(" [GroupColumnsX]") << QStringLiteral("  {")
      << QStringLiteral("  DataLineMustFollow=TRUE") << QStringLiteral("  }");
    UserVariables(l);
    return Join(l);
}

// Saves a layout in the single-byte encoding that the quote character relies on. It returns void
// because ASSERT_TRUE needs that. A failed open ends only this function, so a test that must stop
// there has to check for a fatal failure itself.
void WriteLayoutFile(const QString& path, const QString& text) {
    QFile f(path);
    // Opened without the Text flag, so the CR LF pairs already in the string reach the disk
    // unchanged on every platform.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(formats::ToWin1252(text));
}

// ---- printing -------------------------------------------------------------------------------

namespace {

// Passes each entry of a record to the engine, either as variables or as table fields. The names,
// values and types are the same in form; only the call differs.
void Define(TL6& ll, const Record& r, bool variables) {
    for (const Field& f : r) {
        if (variables)
            ll.LlDefineVariableExt(f.name, f.value, f.type);
        else
            ll.LlDefineFieldExt(f.name, f.value, f.type);
    }
}

} // namespace

// Runs a whole print job and collects the return codes and page breaks. Codes are handed back
// rather than asserted, so a test can also expect a failure. With no records the job still prints
// a page and closes the table, but sends no table line.
RunResult PrintRecords(TL6& ll, const QString& layout, const std::vector<Record>& records,
                       const Record& variables, int options) {
    RunResult r;
    ll.LlDefineVariableStart();
    Define(ll, variables, true);
    ll.LlDefineFieldStart();
    // Defines the fields before the job starts, using the first record's values; the loop defines
    // that record again before printing it. The check is needed because front() on an empty vector
    // is undefined.
    if (!records.empty())
        Define(ll, records.front(), false);
    r.start = ll.LlPrintWithBoxStart(TL6::ProjectList, layout, options, TL6::BoxProgress, nullptr,
                                     QStringLiteral("Stampa in corso..."));
    // No page is begun when the start fails, and the later members of the result stay as they were
    // constructed.
    if (r.start != 0)
        return r;
    ll.LlPrintSetOption(TL6::OptionCopies, TL6::CopiesHidden);
    r.optionsDialog =
        ll.LlPrintOptionsDialog(nullptr, QStringLiteral("Configurazione parametri di stampa"));
    if (r.optionsDialog != 0)
        return r;
    ll.LlPrint();
    int counter = 1;
    int onPage = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        // Progress in percent, rounded to the nearest whole number by adding 0.5 before the cast.
        // The 100.0 makes the division floating point: three records show 33, 67 and 100.
        ll.LlPrintSetBoxText(QStringLiteral("Preparazione alla stampa in corso..."),
                             static_cast<int>(counter * 100.0 / records.size() + 0.5));
        ++counter;
        Define(ll, records[i], false);
        int result = ll.LlPrintFields();
        // A page-full answer means the current record is still to be printed, so a new page is
        // begun and the same record is sent again. Its fields are not defined anew, since they
        // still hold this record's values; only the variables are.
        while (result == TL6::ErrPageFull) {
            ++r.pageFullAnswers;
            // Notes how many records the finished page took and the index of the one that did not
            // fit. If three of five records fit, both lists get 3, and the count starts again with
            // record 3 on the new page. The last page's count is not stored, as no break follows
            // it.
            r.recordsBefore.push_back(onPage);
            r.recordOfBreak.push_back(static_cast<int>(i));
            onPage = 0;
            Define(ll, variables, true);
            ll.LlPrint();
            result = ll.LlPrintFields();
        }
        ++onPage;
    }
    // Closing the table can also run out of room, and each such answer needs another page before
    // trying again. These breaks are not added to pageFullAnswers or to the two lists.
    while (ll.LlPrintFieldsEnd() == TL6::ErrPageFull)
        ll.LlPrint();
    r.end = ll.LlPrintEnd(0);
    return r;
}

// Returns the text of a PDF with one entry per page, using the external pdftotext program, which
// must be on the path. On failure it records a test failure and returns an empty list, so callers
// should check the size before indexing.
QStringList PdfPages(const QString& pdf) {
    QProcess p;
    // The final "-" sends the text to standard output instead of a file, and -layout keeps words
    // roughly where they stand on the page, so columns stay side by side.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // waitForFinished is also false when the program could not be started or took over 60 seconds.
    // The exit code is looked at only after a normal wait.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        // ADD_FAILURE is used because it lets the function go on and return a value; the fatal
        // assertions work only in functions returning void.
        ADD_FAILURE() << "pdftotext failed on " << pdf.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // Each page ends with a form feed, so the split leaves an empty piece after the last one:
    // "A\fB\f" gives "A", "B" and "". Only that piece is removed, so a blank page, even at the
    // end, still counts.
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Counts case-sensitively and includes overlapping matches, as QString::count does: "aa" is found
// twice in "aaa". The cast gives a plain int whatever integer type Qt returns.
int Count(const QString& text, const QString& needle) {
    return static_cast<int>(text.count(needle));
}

} // namespace enginetest
