/*
 * Prints a grid through an external report library: it describes the page in a layout text, writes
 * that to a temporary file, and passes the file's path and the grid's SQL to the library in one
 * tagged command. The dialog copies its controls into the shared TQXTGridStampa object, whose
 * members then supply headings, fonts, orientation and column handling. The printed columns and
 * their pixel widths are read from the database on each run and fitted to the page in whole
 * millimetres. The layout file has to exist while the library is called, and it is deleted
 * afterwards on success and on failure.
 */
#include "StQXTGrid.h"

#include "Formats.h"
#include "GridErrors.h"
#include "GridSql.h"
#include "IBX.h"
#include "Library.h"
#include "MessageBox.h"
#include "Paths.h"
#include "RQXTGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace stqxtgrid {

namespace {

// The lines of a block text: a line at depth d is indented by d div 4 TABs and d mod 4 blanks.
class Scrittore {
public:
    // Sets the depth to 1 whatever it was before, so a section starts afresh and the keys straight
    // under its heading are indented by one blank. The heading itself goes in without any indent.
    void Sezione(const QString& nome) {
        righe_ << QLatin1Char('[') + nome + QLatin1Char(']');
        profondita_ = 1;
    }
    // The value is written as given. Values that need quotes must arrive with them, as through
    // Virgolette; keywords such as True, and field names, go in bare.
    void Valore(const QString& chiave, const QString& valore) {
        Riga(chiave + QLatin1Char('=') + valore);
    }
    void Valore(const QString& chiave, int valore) { Valore(chiave, QString::number(valore)); }
    // The name is written at the current depth but the brace one level deeper, level with the keys
    // of the block. Each call needs its own Chiudi, or the lines that follow up to the next
    // Sezione are indented wrongly and the block stays open.
    void Apri(const QString& nome) {
        Riga(QLatin1Char('[') + nome + QLatin1Char(']'));
        ++profondita_;
        Riga(QStringLiteral("{"));
    }
    // The closing brace is written before the depth drops, so that it lines up with the opening
    // one.
    void Chiudi() {
        Riga(QStringLiteral("}"));
        --profondita_;
    }
    void Vuoto(const QString& nome) {
        Apri(nome);
        Chiudi();
    }
    QStringList Righe() const { return righe_; }

private:
    // At depth 3 a line starts with three blanks, at depth 4 with one TAB, at depth 5 with one TAB
    // and one blank.
    void Riga(const QString& testo) {
        righe_ << QString(profondita_ / 4, QLatin1Char('\t')) +
                      QString(profondita_ % 4, QLatin1Char(' ')) + testo;
    }
    QStringList righe_;
    int profondita_ = 0;
};

// Adds the quotes only; the text between them is not altered or escaped.
QString Virgolette(const QString& testo) {
    return QLatin1Char('"') + testo + QLatin1Char('"');
}

// "Line" appears twice on purpose: once as a key holding True and once as a block holding the
// colour and the type of that line. The same pairing is used for "ZebraPattern" in the table.
void Lato(Scrittore& s, const QString& nome, int spaziatura) {
    s.Apri(nome);
    s.Valore(QStringLiteral("Spacing"), spaziatura);
    s.Valore(QStringLiteral("Line"), QStringLiteral("True"));
    s.Apri(QStringLiteral("Line"));
    s.Valore(QStringLiteral("Color"), QStringLiteral("RGB(0,0,0)"));
    s.Valore(QStringLiteral("LineType"), 0);
    s.Chiudi();
    s.Valore(QStringLiteral("LineWidth"), 0);
    s.Chiudi();
}

// The four sides of the standard frame.
void CorniceStandard(Scrittore& s) {
    Lato(s, QStringLiteral("Left"), 1000);
    Lato(s, QStringLiteral("Top"), 500);
    Lato(s, QStringLiteral("Right"), 1000);
    Lato(s, QStringLiteral("Bottom"), 500);
}

// All the keys are written even when predefinito is True, so a default font still carries a size
// and a family. Table cells pass False with the size chosen by the user, while heading and page
// number paragraphs pass True with a fixed 12.
void Carattere(Scrittore& s, bool predefinito, int dimensione, int famiglia, int precisione) {
    s.Apri(QStringLiteral("Font"));
    s.Valore(QStringLiteral("Default"),
             predefinito ? QStringLiteral("True") : QStringLiteral("False"));
    s.Valore(QStringLiteral("FaceName"), Virgolette(QStringLiteral("Arial")));
    s.Valore(QStringLiteral("GdiCharSet"), 0);
    s.Valore(QStringLiteral("Size"), dimensione);
    s.Valore(QStringLiteral("Width"), 0);
    s.Valore(QStringLiteral("Bold"), QStringLiteral("False"));
    s.Valore(QStringLiteral("Italic"), QStringLiteral("False"));
    s.Valore(QStringLiteral("Underline"), QStringLiteral("False"));
    s.Valore(QStringLiteral("Strikeout"), QStringLiteral("False"));
    s.Valore(QStringLiteral("Color"), QStringLiteral("RGB(0,0,0)"));
    s.Valore(QStringLiteral("PitchAndFamily"), famiglia);
    s.Valore(QStringLiteral("OutPrecision"), precisione);
    s.Chiudi();
}

// The body or the heading of the table: one line whose columns are the printed columns.
void Righe(Scrittore& s, const QString& nome, const std::vector<ColonnaStampa>& colonne,
           const std::vector<int>& larghezze, const OpzioniLayout& o, bool intestazione) {
    // The count comes from larghezze, not from colonne: LarghezzeColonne may have dropped columns
    // that do not fit. Since it drops them only from the end, index i means the same column in
    // both vectors, and colonne is never the shorter one.
    const int n = int(larghezze.size());
    s.Apri(nome);
    s.Vuoto(QStringLiteral("Options"));
    s.Apri(QStringLiteral("Lines"));
    s.Apri(QStringLiteral("Line"));
    s.Valore(QStringLiteral("LineID"), 0);
    s.Apri(QStringLiteral("Columns"));
    s.Valore(QStringLiteral("Columns"), n);
    for (int i = 0; i < n; ++i) {
        const ColonnaStampa& c = colonne[size_t(i)];
        // The last column that is printed, which need not be the last one of the grid. When it is
        // forced it takes the remaining space, whatever its own width.
        const bool ultimaForzata = o.ForzaUltimaColonna && i == n - 1;
        s.Apri(QStringLiteral("Column"));
        // The fitted widths are whole millimetres and the layout counts in thousandths, so 45
        // becomes 45000.
        s.Valore(QStringLiteral("Width"), larghezze[size_t(i)] * 1000);
        s.Valore(QStringLiteral("Height"), 10000);
        s.Valore(QStringLiteral("bIsotropic"), QStringLiteral("True"));
        s.Valore(QStringLiteral("PlainTextFormat"), QStringLiteral("True"));
        // Only the heading cells of a vertical page get 1; body cells, and headings on a
        // horizontal page, get 0.
        s.Valore(QStringLiteral("Align"), intestazione && o.Verticale ? 1 : 0);
        s.Valore(QStringLiteral("AlignDecPosition"), -10000);
        s.Valore(QStringLiteral("VAlign"), 0);
        s.Valore(QStringLiteral("Adjusted"), QStringLiteral("False"));
        // The condition groups as (TroncaTesti or ultimaForzata) ? 0 : 1. A forced last column
        // therefore never wraps, even when the user left truncation off, which is what the note in
        // the dialog announces.
        s.Valore(QStringLiteral("LineWrap"), o.TroncaTesti || ultimaForzata ? 0 : 1);
        s.Valore(QStringLiteral("bFill"), QStringLiteral("False"));
        s.Valore(QStringLiteral("BkColor"), QStringLiteral("RGB(224,224,224)"));
        s.Valore(QStringLiteral("Raster"), 1);
        s.Valore(QStringLiteral("FgColor"), QStringLiteral("RGB(0,0,0)"));
        s.Valore(QStringLiteral("SpaceOptimization"), QStringLiteral("True"));
        s.Valore(QStringLiteral("Link.URL"), QString());
        s.Valore(QStringLiteral("WithText"), QStringLiteral("False"));
        s.Apri(QStringLiteral("Frame"));
        s.Valore(QStringLiteral("Default"), QStringLiteral("True"));
        s.Valore(QStringLiteral("Layout"), 1);
        CorniceStandard(s);
        s.Chiudi();
        Carattere(s, false, o.DimensioneFont, 34, 3);
        s.Valore(QStringLiteral("OutputFormatter"), QString());
        s.Valore(QStringLiteral("Direction"), 0);
        // The heading prints a fixed text, so the column name is quoted. The body needs the value
        // of each record, so the field name is written bare, to be read as an expression and not
        // as a literal.
        s.Valore(QStringLiteral("Text"), intestazione ? Virgolette(c.NomeColonna) : c.NomeCampo);
        s.Chiudi();
    }
    s.Chiudi(); // Columns
    s.Apri(QStringLiteral("Options"));
    // Writes the blocks Frame0 to Frame3, all with no extra space.
    for (int i = 0; i < 4; ++i) {
        s.Apri(QStringLiteral("Frame%1").arg(i));
        s.Valore(QStringLiteral("SpaceOut"), 0);
        s.Chiudi();
    }
    s.Valore(QStringLiteral("LFont"), QStringLiteral("default"));
    s.Valore(QStringLiteral("LCondition"), QString());
    s.Valore(QStringLiteral("IgnoreEmpty"), QStringLiteral("TRUE"));
    s.Valore(QStringLiteral("Description"), QStringLiteral("Line Definition  1"));
    s.Valore(QStringLiteral("DisplayInDesigner"), QStringLiteral("TRUE"));
    s.Chiudi(); // Options
    s.Chiudi(); // Line
    s.Chiudi(); // Lines
    s.Chiudi();
}

// Filled by position in TestoLayout, as {text, alignment, wrap, spacing}, so reordering the fields
// would silently change the meaning of those lists.
struct Paragrafo {
    QString testo; // the value of "Text=" as written
    int allineamento = 0;
    int aCapo = 1;
    int spaziatura = 0;
};

// The tail of a text object: its frame and its paragraphs.
void CodaTesto(Scrittore& s, const std::vector<Paragrafo>& paragrafi) {
    // Must follow TestaOggetto and Posizione for the same object: it writes keys at the depth they
    // leave and opens no section of its own.
    s.Valore(QStringLiteral("Direction"), 0);
    s.Valore(QStringLiteral("bFill"), QStringLiteral("False"));
    s.Valore(QStringLiteral("BkColor"), QStringLiteral("RGB(0,0,0)"));
    s.Valore(QStringLiteral("Frame/Layout"), 0);
    s.Valore(QStringLiteral("Frame/Left/Line"), QStringLiteral("False"));
    s.Valore(QStringLiteral("Frame/Top/Line"), QStringLiteral("False"));
    s.Valore(QStringLiteral("Frame/Right/Line"), QStringLiteral("False"));
    s.Valore(QStringLiteral("Frame/Bottom/Line"), QStringLiteral("False"));
    s.Valore(QStringLiteral("bPageWrap"), QStringLiteral("False"));
    s.Valore(QStringLiteral("bBottomAligned"), QStringLiteral("False"));
    s.Apri(QStringLiteral("@Lines"));
    s.Apri(QStringLiteral("Lines"));
    for (const Paragrafo& p : paragrafi) {
        s.Apri(QStringLiteral("Line"));
        // The same default font goes to every paragraph; the font size chosen in the dialog
        // affects the table cells only.
        Carattere(s, true, 12, 0, 4);
        s.Valore(QStringLiteral("Align"), p.allineamento);
        s.Valore(QStringLiteral("Adjusted"), QStringLiteral("False"));
        s.Valore(QStringLiteral("Uneraseable"), QStringLiteral("False"));
        s.Valore(QStringLiteral("LineWrap"), p.aCapo);
        s.Valore(QStringLiteral("PageWrapAllowed"), QStringLiteral("True"));
        s.Valore(QStringLiteral("SpaceOptimization"), QStringLiteral("True"));
        s.Valore(QStringLiteral("Spacing.Paragraph"), p.spaziatura);
        s.Valore(QStringLiteral("Spacing.Line"), 0);
        s.Valore(QStringLiteral("OutputFormatter"), QString());
        s.Valore(QStringLiteral("Text"), p.testo);
        s.Valore(QStringLiteral("Tab"), 0);
        s.Valore(QStringLiteral("TabAlign"), 0);
        s.Chiudi();
    }
    s.Chiudi();
    s.Chiudi();
}

// The keys that every object begins with.
void TestaOggetto(Scrittore& s, int tipo, const QString& nome, int link, int linkTest,
                  bool condizione) {
    // Starting with a section heading also ends the previous object and resets the indent, so the
    // keys that a caller adds next belong to this object until the following section.
    s.Sezione(QStringLiteral("Object"));
    s.Valore(QStringLiteral("ObjectID"), tipo);
    s.Valore(QStringLiteral("ObjectName"), nome);
    s.Valore(QStringLiteral("Locked"), QStringLiteral("FALSE"));
    s.Valore(QStringLiteral("LinkID"), link);
    s.Valore(QStringLiteral("LinkToID"), 0);
    s.Valore(QStringLiteral("LinkMode"), 32);
    s.Valore(QStringLiteral("LinkTest"), linkTest);
    s.Valore(QStringLiteral("LayerID"), 0);
    s.Valore(QStringLiteral("GroupID"), 0);
    s.Valore(QStringLiteral("Identifier"), QString());
    // An object is switched off through this condition and not by leaving it out, so the set of
    // objects in the file stays the same whatever the options are.
    s.Valore(QStringLiteral("Condition"),
             condizione ? QStringLiteral("True") : QStringLiteral("False"));
    s.Valore(QStringLiteral("UserLocked"), QStringLiteral("False"));
    s.Valore(QStringLiteral("WrapBefore"), QStringLiteral("False"));
}

void Posizione(Scrittore& s, int sinistra, int alto, int larghezza, int altezza) {
    s.Valore(QStringLiteral("Position/Left"), sinistra);
    s.Valore(QStringLiteral("Position/Top"), alto);
    s.Valore(QStringLiteral("Position/Width"), larghezza);
    s.Valore(QStringLiteral("Position/Height"), altezza);
}

} // namespace

// Each column is rounded by itself, so a sum can differ from the rounded total: three columns of
// 100 pixels give 26 + 26 + 26 = 78, while 300 pixels at once would give 79.
int Millimetri(int larghezzaPixel) {
    // nearbyint rounds in the default mode, to nearest with halves to even.
    return int(std::nearbyint(double(larghezzaPixel) / 3.7795));
}

std::vector<int> LarghezzeColonne(const std::vector<ColonnaStampa>& colonne, int larghezzaUtile,
                                  bool forzaUltima) {
    // The first pass finds how many leading columns are printed, the second computes their widths.
    // With 195 available, columns of 378, 189 and 378 pixels are 100, 50 and 100 mm: the third
    // would reach 250, so the result is 100 and 50, or 100, 50 and 45 when the last is forced. An
    // empty list gives an empty result.
    size_t n = 0;
    int occupata = 0;
    for (const ColonnaStampa& c : colonne) {
        const int w = Millimetri(c.Larghezza);
        // Filling the space exactly is still accepted. The first column that goes beyond it ends
        // the search, so a narrower one further on is not tried and the grid's column order has no
        // gaps.
        if (occupata + w > larghezzaUtile) {
            // Counts the column that did not fit, so that the second pass can give it what is
            // left. If it is the very first column, it gets the whole width.
            if (forzaUltima)
                ++n;
            break;
        }
        ++n;
        occupata += w;
    }
    std::vector<int> larghezze;
    int prima = 0;
    for (size_t i = 0; i < n; ++i) {
        // A forced last column is also widened when everything fits: 100 and 50 mm in 195 become
        // 100 and 95. The earlier columns were accepted only within the available width, so what
        // remains for this one is not negative.
        const int w =
            forzaUltima && i == n - 1 ? larghezzaUtile - prima : Millimetri(colonne[i].Larghezza);
        larghezze.push_back(w);
        prima += w;
    }
    return larghezze;
}

// Builds the whole file as lines, section by section, without touching the disk or the database.
// The blocks are opened and closed by hand, so an added Apri needs its Chiudi at the matching
// place.
QStringList TestoLayout(const std::vector<ColonnaStampa>& colonne, const OpzioniLayout& o) {
    const bool v = o.Verticale;
    const int utile = v ? kLarghezzaVerticale : kLarghezzaOrizzontale;
    // Computed once and given to both the body and the heading of the table, which keeps the two
    // rows of cells aligned.
    const std::vector<int> larghezze = LarghezzeColonne(colonne, utile, o.ForzaUltimaColonna);
    // Page sizes are in thousandths of a millimetre, so 210000 is 210 mm. The horizontal page is
    // the vertical one with its sides exchanged.
    const int larghezzaPagina = v ? 210000 : 296900;
    const int altezzaPagina = v ? 296900 : 210000;
    const int orientamento = v ? 1 : 2;

    Scrittore s;
    s.Sezione(QStringLiteral("List description"));

    s.Sezione(QStringLiteral("Description"));
    s.Valore(QStringLiteral("Text"), QStringLiteral("? (default)"));
    s.Valore(QStringLiteral("FileVersion"), 6);
    s.Valore(QStringLiteral("Units"), QStringLiteral("SCM-Units"));
    s.Valore(QStringLiteral("Metric"), 0);
    s.Valore(QStringLiteral("TextQuote.Start"), 1);
    s.Valore(QStringLiteral("TextQuote.End"), 1);
    s.Valore(QStringLiteral("RepresentationCode.CondStart"), 171);
    s.Valore(QStringLiteral("RepresentationCode.CondSep"), 166);
    s.Valore(QStringLiteral("RepresentationCode.CondEnd"), 187);
    s.Valore(QStringLiteral("RepresentationCode.Tab"), 247);
    s.Valore(QStringLiteral("RepresentationCode.Ret"), 182);
    s.Valore(QStringLiteral("RepresentationCode.PhantomSpace"), 2);
    s.Valore(QStringLiteral("RepresentationCode.LockNextChar"), 3);
    s.Valore(QStringLiteral("RepresentationCode.ExprSep"), 164);
    s.Valore(QStringLiteral("LCID"), 16);

    s.Sezione(QStringLiteral("Layout"));
    s.Valore(QStringLiteral("P1.Template"), QString());
    s.Valore(QStringLiteral("P2.Template"), QString());
    s.Valore(QStringLiteral("xOffset"), 0);
    s.Valore(QStringLiteral("yOffset"), 0);
    s.Valore(QStringLiteral("xSize"), larghezzaPagina);
    s.Valore(QStringLiteral("ySize"), altezzaPagina);
    // Both page prefixes receive the same size, and the second loop gives both the same paper, so
    // the two page descriptions stay alike. A change for one orientation must go through
    // larghezzaPagina and altezzaPagina to reach them all.
    for (const char* p : {"P1.", "P2."}) {
        const QString pre = QLatin1String(p);
        s.Valore(pre + QStringLiteral("xOffset"), 0);
        s.Valore(pre + QStringLiteral("yOffset"), 0);
        s.Valore(pre + QStringLiteral("xSize"), larghezzaPagina);
        s.Valore(pre + QStringLiteral("ySize"), altezzaPagina);
    }
    for (const char* p : {"P1.", "P2."}) {
        const QString pre = QLatin1String(p);
        s.Valore(pre + QStringLiteral("nPaperFormat"), 9);
        s.Valore(pre + QStringLiteral("xPaperSize"), larghezzaPagina);
        s.Valore(pre + QStringLiteral("yPaperSize"), altezzaPagina);
        s.Valore(pre + QStringLiteral("ForcePaperFormat"), QStringLiteral("TRUE"));
    }
    s.Valore(QStringLiteral("xGrid"), 1000);
    s.Valore(QStringLiteral("yGrid"), 1000);
    s.Valore(QStringLiteral("GridShow"), QStringLiteral("FALSE"));
    s.Valore(QStringLiteral("GridSnap"), QStringLiteral("FALSE"));
    s.Valore(QStringLiteral("PhysicalPage"), QStringLiteral("TRUE"));
    s.Valore(QStringLiteral("P1.PhysicalPage"), QStringLiteral("TRUE"));
    s.Valore(QStringLiteral("P2.PhysicalPage"), QStringLiteral("TRUE"));
    s.Valore(QStringLiteral("Orientation"), orientamento);
    s.Valore(QStringLiteral("P1.Orientation"), orientamento);
    s.Valore(QStringLiteral("P2.Orientation"), orientamento);
    s.Valore(QStringLiteral("EnhancedExpressions"), QStringLiteral("TRUE"));
    s.Valore(QStringLiteral("EnhancedOldExpressions"), QStringLiteral("FALSE"));
    s.Valore(QStringLiteral("Decimals"), 2);
    s.Valore(QStringLiteral("DefFont"),
             QStringLiteral("{(0,0,0),12,-16,0,0,0,400,0,0,0,0,4,0,5,0,Arial}"));
    s.Valore(QStringLiteral("HelpLines.Horizontal"), QString());
    s.Valore(QStringLiteral("HelpLines.Vertical"), QString());
    s.Valore(QStringLiteral("PDF.MaxOutlineDepth"), 2);
    s.Valore(QStringLiteral("DefaultSize.Objecttype1"), QStringLiteral("(0,0,76500,6000)"));
    s.Valore(QStringLiteral("DefaultSize.Objecttype6"),
             v ? QStringLiteral("(0,0,195000,257600)") : QStringLiteral("(0,0,282600,173200)"));
    // Written so by the layouts of this kind, although three objects follow.
    s.Valore(QStringLiteral("ObjectCount"), v ? 2 : 3);

    s.Sezione(QStringLiteral("UserSection"));
    s.Sezione(QStringLiteral("SumVariables"));

    // The objects below refer to this layer through the LayerID of 0 that TestaOggetto writes; the
    // two numbers must stay equal.
    s.Sezione(QStringLiteral("Layer"));
    s.Valore(QStringLiteral("Name"), QStringLiteral("Base"));
    s.Valore(QStringLiteral("Condition"), QString());
    s.Valore(QStringLiteral("WorkspaceColor"), QStringLiteral("(0,0,0)"));
    s.Valore(QStringLiteral("Visible"), QStringLiteral("TRUE"));
    s.Valore(QStringLiteral("LayerID"), 0);

    // The table.
    TestaOggetto(s, 6, QStringLiteral("Table"), 3, v ? -27934 : -17025, true);
    // On a vertical page the table ends at 7300 + 195000 = 202300 of 210000 across and at 21200 +
    // 257600 = 278800 of 296900 down. The page number, placed at 282500, depends on that lower
    // end. These widths and the kLarghezza constants that limit the columns have to be changed
    // together.
    Posizione(s, 7300, 21200, v ? 195000 : 282600, v ? 257600 : 173200);
    s.Valore(QStringLiteral("Direction"), 0);
    s.Valore(QStringLiteral("bFooterOnBottom"), QStringLiteral("False"));
    s.Valore(QStringLiteral("bFillBottom"), QStringLiteral("False"));
    s.Valore(QStringLiteral("DefaultFont"),
             QStringLiteral("{(0,0,0),10,-13,0,0,0,400,0,0,0,0,3,2,1,34,Arial}"));
    s.Valore(QStringLiteral("FgColor"), QStringLiteral("RGB(0,0,0)"));
    s.Valore(QStringLiteral("bFill"), QStringLiteral("False"));
    s.Valore(QStringLiteral("BkColor"), QStringLiteral("RGB(255,255,255)"));
    s.Apri(QStringLiteral("@Tables"));
    s.Apri(QStringLiteral("Tables"));
    s.Apri(QStringLiteral("Table"));
    s.Valore(QStringLiteral("TableID"), QString());
    s.Valore(QStringLiteral("RelationID"), QString());
    s.Apri(QStringLiteral("GroupHeaderLines"));
    s.Valore(QStringLiteral("bConcatDataLines"), QStringLiteral("True"));
    s.Chiudi();
    s.Apri(QStringLiteral("GroupFooterLines"));
    s.Valore(QStringLiteral("bAlsoOnEmptyGroup"), QStringLiteral("False"));
    s.Chiudi();
    s.Apri(QStringLiteral("DataLines"));
    s.Valore(QStringLiteral("bKeepTogether"), QStringLiteral("True"));
    s.Valore(QStringLiteral("bSuppress"), QStringLiteral("False"));
    s.Valore(QStringLiteral("bForceSumCalculation"), QStringLiteral("False"));
    s.Chiudi();
    s.Valore(QStringLiteral("ZebraPattern"), QStringLiteral("False"));
    s.Apri(QStringLiteral("ZebraPattern"));
    s.Valore(QStringLiteral("Color"), QStringLiteral("RGB(0,0,0)"));
    s.Valore(QStringLiteral("Pattern"), 6);
    s.Chiudi();
    s.Apri(QStringLiteral("FooterLines"));
    s.Valore(QStringLiteral("bKeepTogether"), QStringLiteral("False"));
    s.Chiudi();
    s.Valore(QStringLiteral("PageBreakCondition"), QStringLiteral("False"));
    s.Apri(QStringLiteral("DefaultFrame"));
    s.Valore(QStringLiteral("Layout"), 1);
    CorniceStandard(s);
    s.Chiudi();
    // Body and heading are written by the same function with the same widths; the last argument
    // selects field expressions or quoted names.
    Righe(s, QStringLiteral("Body"), colonne, larghezze, o, false);
    Righe(s, QStringLiteral("Header"), colonne, larghezze, o, true);
    s.Vuoto(QStringLiteral("Footer"));
    s.Vuoto(QStringLiteral("GroupHeader"));
    s.Vuoto(QStringLiteral("GroupFooter"));
    s.Chiudi(); // Table
    s.Chiudi(); // Tables
    s.Chiudi(); // @Tables

    // The two heading lines.
    const int aCapo = o.TroncaTesti ? 0 : 1;
    TestaOggetto(s, 1, QStringLiteral("Text"), 5, v ? -13081 : -21085, true);
    // The box ends at 7700 + 10400 = 18100, above the table's top at 21200.
    Posizione(s, 7400, 7700, v ? 194900 : 282500, 10400);
    // The texts typed by the user are quoted here so that they print as literals. The first line
    // carries a paragraph spacing of 1, the second none.
    CodaTesto(s, {{Virgolette(o.Intestazione1), o.Allineamento, aCapo, 1},
                  {Virgolette(o.Intestazione2), o.Allineamento, aCapo, 0}});

    // The page number.
    TestaOggetto(s, 1, QStringLiteral("Text"), 16, v ? -29119 : -19101, o.NumeraPagine);
    // Right-hand end at 125300 + 76500 = 201800 on a vertical page and 213300 + 76500 = 289800 on
    // a horizontal one, close to the table's right edge in both cases.
    Posizione(s, v ? 125300 : 213300, v ? 282500 : 197500, 76500, 6000);
    // Already an expression, with its own quotes around the fixed parts, so it must not go through
    // Virgolette, which would turn the page functions into plain text.
    CodaTesto(s, {{QStringLiteral("\"Pag. \"+Page$()+\" di \"+TotalPages$()"), 2, 1, 0}});

    s.Sezione(QStringLiteral("UserVariables"));
    s.Sezione(QStringLiteral("Parameters"));
    // An empty block is still written inside its wrapper, and both are closed before the lines are
    // returned.
    s.Apri(QStringLiteral("@Parameters"));
    s.Vuoto(QStringLiteral("Parameters"));
    s.Chiudi();
    return s.Righe();
}

QString ComandoStampa(const QString& sql, const QString& percorsoLayout, const QString& titolo,
                      int modo) {
    // Concatenated as it stands: the library reads each tag up to its first closing tag.
    QString c = QStringLiteral("<QXTForm>");
    c += QStringLiteral("<SQLStampa>") + sql + QStringLiteral("</SQLStampa>");
    c += QStringLiteral("<NomeReport>") + percorsoLayout + QStringLiteral("</NomeReport>");
    c += QStringLiteral("<TitoloStampa>Stampa ") + titolo + QStringLiteral("</TitoloStampa>");
    // Mode 0 asks for the preview and mode 1 for the report editor. For other values neither tag
    // is added and the command is left without a direct action.
    if (modo == 0)
        c += QStringLiteral("<AnteprimaDiretta>1</AnteprimaDiretta>");
    else if (modo == 1)
        c += QStringLiteral("<EditaReportDiretto>1</EditaReportDiretto>");
    c += QStringLiteral("</QXTForm>");
    return c;
}

std::vector<ColonnaStampa> ColonneStampa(TIBDatabase* db, int codiceProgetto, int situazione,
                                         int utente) {
    if (!db)
        throw std::runtime_error("Nessun database per le impostazioni della griglia");
    // A transaction of its own keeps this read apart from whatever the grid's data sets have open
    // on the same database.
    TIBTransaction tr;
    tr.SetDefaultDatabase(db);
    TIBSQL q;
    q.Database = db;
    q.Transaction = &tr;
    // The statement arrives with its values already in it, so the text is not to be searched for
    // parameters.
    q.ParamCheck = false;
    // The order here is situation, user, project, unlike the order of this function's own
    // parameters. All three are plain integers, so the compiler would not notice a swap.
    q.SQL << gridsql::SqlColonneStampa({situazione, utente, codiceProgetto});
    q.ExecQuery();
    std::vector<ColonnaStampa> colonne;
    // Rows become columns in the order in which the query returns them, which is the order of
    // printing. The three values fill ColonnaStampa by position, so the query's select list and
    // that structure must agree. Trimming keeps padding out of the quoted heading and out of the
    // field expression.
    for (; !q.Eof(); q.Next())
        colonne.push_back(
            {q.Value(0).toString().trimmed(), q.Value(1).toString().trimmed(), q.Value(2).toInt()});
    q.Close();
    if (tr.InTransaction())
        tr.Commit();
    return colonne;
}

// Only folder names are matched without regard to case; the file name is appended as it is. This
// matters where the file system distinguishes case: if the path says "report" and the disk has
// "Report", the result goes through "Report".
QString PercorsoNativo(const QString& percorso) {
    const QString nativo = paths::ToNative(percorso);
    const QFileInfo info(nativo);
    if (info.dir().exists())
        return nativo;
    // Walk the folders from the root, taking a differently cased name where the exact one is
    // missing.
    const QStringList parti = info.dir().absolutePath().split(QLatin1Char('/'));
    // The leading slash of the absolute path yields an empty first part, which the loop skips
    // because the root is already in place.
    QString fatto = QStringLiteral("/");
    for (const QString& parte : parti) {
        if (parte.isEmpty())
            continue;
        QDir d(fatto);
        // If no entry matches, the name stays as written. The walk goes on and the returned path
        // may not exist, which the caller finds out when it opens the file.
        QString trovato = parte;
        if (!d.exists(parte)) {
            const QStringList voci = d.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& v : voci)
                if (v.compare(parte, Qt::CaseInsensitive) == 0) {
                    trovato = v;
                    break;
                }
        }
        fatto = d.filePath(trovato);
    }
    return QDir(fatto).filePath(info.fileName());
}

} // namespace stqxtgrid

using namespace stqxtgrid;

// ---------------------------------------------------------------------------------------------
// TQXTGridStampa

TQXTGridStampa::TQXTGridStampa(QObject* owner) : QObject(owner) {
    // The name is fixed once, with the time down to the millisecond, so that creating, printing
    // and deleting all address the same file while objects made at different moments use different
    // ones.
    NomeFileLayout = QStringLiteral("StQXTGrid_") +
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")) +
                     QStringLiteral(".LST");
}

// Removes a layout left behind when CreaLayout was called without going through EseguiStampa,
// which deletes its own.
TQXTGridStampa::~TQXTGridStampa() {
    CancellaLayout();
}

// With a base folder the file goes to its "report" subfolder, otherwise directly into the
// program's base directory, which has to end with a separator because the name is simply appended.
// The result goes to the library as it stands; file access here passes it through PercorsoNativo
// first. It is computed anew on each call, so DirectoryBase and NomeFileLayout must not change
// between creating and deleting the file.
QString TQXTGridStampa::PercorsoLayout() const {
    if (!DirectoryBase.isEmpty())
        return paths::WithTrailingSeparator(DirectoryBase) + QStringLiteral("report\\") +
               NomeFileLayout;
    return paths::BaseDirectory() + NomeFileLayout;
}

void TQXTGridStampa::CancellaLayout() {
    const QString f = PercorsoNativo(PercorsoLayout());
    if (QFileInfo::exists(f))
        QFile::remove(f);
}

OpzioniLayout TQXTGridStampa::Opzioni() const {
    OpzioniLayout o;
    o.Intestazione1 = Intestazione1;
    o.Intestazione2 = Intestazione2;
    o.Allineamento = Allineamento;
    // Only the exact word "VERTICALE" gives a vertical page; any other content, an empty string
    // included, gives a horizontal one.
    o.Verticale = Orientamento == QStringLiteral("VERTICALE");
    o.DimensioneFont = DimensioneFont;
    o.NumeraPagine = NumeraPagine;
    o.TroncaTesti = TroncaTesti;
    o.ForzaUltimaColonna = ForzaUltimaColonna;
    return o;
}

// Throws if the columns cannot be read or the file cannot be written. The columns are read before
// the file is opened, so a database error leaves no empty layout on disk.
void TQXTGridStampa::CreaLayout() {
    CancellaLayout();
    const std::vector<ColonnaStampa> colonne =
        ColonneStampa(DatabaseStampa, CodiceProgetto, Situazione, Utente);
    const QString percorso = PercorsoNativo(PercorsoLayout());
    QFile f(percorso);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("Impossibile creare il file %1: %2")
                                     .arg(paths::ToNative(PercorsoLayout()), f.errorString())
                                     .toStdString());
    // The lines are joined with CR LF and the last one gets its own, since join puts separators
    // only between lines. The text is then converted to single-byte Windows-1252.
    const QByteArray testo = formats::ToWin1252(
        TestoLayout(colonne, Opzioni()).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // The flush is part of the check because a full disk may show up only when the buffered bytes
    // are really written.
    if (f.write(testo) != testo.size() || !f.flush()) {
        // Taken before closing and removing, since those calls can replace the error text. The
        // partial file is removed so that no truncated layout remains.
        const QString errore = f.errorString();
        f.close();
        QFile::remove(percorso);
        throw std::runtime_error(QStringLiteral("Impossibile scrivere il file %1: %2")
                                     .arg(paths::ToNative(PercorsoLayout()), errore)
                                     .toStdString());
    }
    f.close();
}

void TQXTGridStampa::EseguiStampa(int modo) {
    // Declared outside the try block so that the library stays loaded until the layout has been
    // deleted and the function ends.
    std::unique_ptr<TLibrary> libreria;
    try {
        CreaLayout();
        // The bytes must outlive the library call, which receives only a pointer to them; they
        // live until the end of the try block.
        const QByteArray comando =
            formats::ToWin1252(ComandoStampa(SQLGriglia, PercorsoLayout(), TitoloGriglia, modo));
        libreria = TLibrary::Load(QStringLiteral("Pamber.dll"));
        // Without the library, or without the exported function inside it, no call is made and the
        // run ends with the removal of the layout.
        if (libreria) {
            Segnalato(
                nullptr,
                [&] {
                    if (auto f = libreria->Function<ShowPamber11UniFormD_t>("ShowPamber11UniFormD"))
                        f(Utente, 0, comando.constData());
                },
                QStringLiteral("Errore nell'accesso alla DLL Pamber:"));
        }
    } catch (...) {
        // The layout is removed before the exception goes on to the caller, here the dialog's
        // click handlers, so a failed run leaves no file behind.
        CancellaLayout();
        throw;
    }
    CancellaLayout();
}

// ---------------------------------------------------------------------------------------------
// TStQXTGridForm

TStQXTGridForm::TStQXTGridForm(QWidget* owner, TQXTGridStampa* stampa)
    : QDialog(owner), stampa_(stampa) {
    // The dialog keeps a plain pointer to stampa, which must not be null and must outlive it. The
    // controls start from fixed defaults and not from the values in stampa, so the first
    // LeggiOpzioni replaces what was there.
    setObjectName(QStringLiteral("StQXTGridForm"));
    setWindowTitle(QStringLiteral("Stampa ") + stampa->TitoloGriglia);
    auto* principale = new QVBoxLayout(this);

    auto* intestazione = new QGroupBox(QStringLiteral("Intestazione"), this);
    auto* gi = new QGridLayout(intestazione);
    EditIntestazione1 = new QLineEdit(intestazione);
    EditIntestazione1->setObjectName(QStringLiteral("EditIntestazione1"));
    EditIntestazione2 = new QLineEdit(intestazione);
    EditIntestazione2->setObjectName(QStringLiteral("EditIntestazione2"));
    gi->addWidget(new QLabel(QStringLiteral("Riga 1:"), intestazione), 0, 0);
    gi->addWidget(EditIntestazione1, 0, 1);
    gi->addWidget(new QLabel(QStringLiteral("Riga 2:"), intestazione), 1, 0);
    gi->addWidget(EditIntestazione2, 1, 1);
    // The item order is the stored value: LeggiOpzioni copies the index, 0 or 1, and it ends up as
    // the "Align" of both heading lines. New alignments must keep that correspondence.
    RadioAllineaIntestazione = new TRadioGroup(
        QStringLiteral("Allineamento"), {QStringLiteral("A sinistra"), QStringLiteral("Centrale")},
        1, intestazione);
    RadioAllineaIntestazione->setObjectName(QStringLiteral("RadioAllineaIntestazione"));
    RadioAllineaIntestazione->SetItemIndex(0);
    gi->addWidget(RadioAllineaIntestazione, 0, 2, 2, 1);
    principale->addWidget(intestazione);

    auto* opzioni = new QGroupBox(QStringLiteral("Opzioni stampa"), this);
    auto* go = new QGridLayout(opzioni);
    // LeggiOpzioni maps the index to a word, 0 to VERTICALE and 1 to ORIZZONTALE, so the items
    // must keep this order.
    RadioOrientamentoPagina =
        new TRadioGroup(QStringLiteral("Orientamento pagina"),
                        {QStringLiteral("Verticale"), QStringLiteral("Orizzontale")}, 2, opzioni);
    RadioOrientamentoPagina->setObjectName(QStringLiteral("RadioOrientamentoPagina"));
    RadioOrientamentoPagina->SetItemIndex(0);
    go->addWidget(RadioOrientamentoPagina, 0, 0, 1, 2);
    CheckNumeraPagine = new QCheckBox(QStringLiteral("Esponi numerazione pagine"), opzioni);
    CheckNumeraPagine->setObjectName(QStringLiteral("CheckNumeraPagine"));
    go->addWidget(CheckNumeraPagine, 1, 0, 1, 2);
    CheckTroncaTesti =
        new QCheckBox(QStringLiteral("Tronca testi che eccedono i bordi in griglia"), opzioni);
    CheckTroncaTesti->setObjectName(QStringLiteral("CheckTroncaTesti"));
    go->addWidget(CheckTroncaTesti, 2, 0, 1, 2);
    CheckForzaUltimaColonna =
        new QCheckBox(QStringLiteral("Forza esposizione ultima colonna"), opzioni);
    CheckForzaUltimaColonna->setObjectName(QStringLiteral("CheckForzaUltimaColonna"));
    CheckForzaUltimaColonna->setChecked(true);
    go->addWidget(CheckForzaUltimaColonna, 3, 0);
    auto* nota = new QLabel(QStringLiteral("(verrà utilizzato tutto lo spazio disponibile in "
                                           "stampa, troncando l'ultima colonna)"),
                            opzioni);
    nota->setWordWrap(true);
    go->addWidget(nota, 3, 1);
    // Three items that LeggiOpzioni translates into sizes 8, 10 and 12; the preselected index 1 is
    // therefore size 10.
    RadioDimensioneFont =
        new TRadioGroup(QStringLiteral("Dimensione font dati"),
                        {QStringLiteral("Piccola (Arial 8)"), QStringLiteral("Media (Arial 10)"),
                         QStringLiteral("Grande (Arial 12)")},
                        1, opzioni);
    RadioDimensioneFont->setObjectName(QStringLiteral("RadioDimensioneFont"));
    RadioDimensioneFont->SetItemIndex(1);
    go->addWidget(RadioDimensioneFont, 4, 0, 1, 2);
    principale->addWidget(opzioni);

    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch();
    ButtonAnteprima = new QPushButton(QStringLiteral("Anteprima"), this);
    ButtonAnteprima->setObjectName(QStringLiteral("ButtonAnteprima"));
    // Enter in the dialog starts the preview. The close button gives up autoDefault so that it
    // does not take over this role when it has the focus.
    ButtonAnteprima->setDefault(true);
    ButtonChiudi = new QPushButton(QStringLiteral("Chiudi"), this);
    ButtonChiudi->setObjectName(QStringLiteral("ButtonChiudi"));
    ButtonChiudi->setAutoDefault(false);
    pulsanti->addWidget(ButtonAnteprima);
    pulsanti->addWidget(ButtonChiudi);
    principale->addLayout(pulsanti);

    MenuDialogo = new QMenu(this);
    MenuDialogo->setObjectName(QStringLiteral("MenuStQXTGrid"));
    Aprieditazionereportassistenzatecnica1 =
        MenuDialogo->addAction(QStringLiteral("Apri editazione report (assistenza tecnica)"));
    Aprieditazionereportassistenzatecnica1->setObjectName(
        QStringLiteral("Aprieditazionereportassistenzatecnica1"));

    connect(ButtonAnteprima, &QPushButton::clicked, this, [this] { ButtonAnteprimaClick(); });
    connect(ButtonChiudi, &QPushButton::clicked, this, [this] { ButtonChiudiClick(); });
    connect(Aprieditazionereportassistenzatecnica1, &QAction::triggered, this,
            [this] { Aprieditazionereportassistenzatecnica1Click(); });
    setSizeGripEnabled(false);
    // The dialog takes the size its layout asks for and cannot be resized by the user.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Shows the technical support entry at the pointer without blocking. Over the two heading boxes
// Qt's own edit menu appears instead, since a QLineEdit handles this event itself.
void TStQXTGridForm::contextMenuEvent(QContextMenuEvent* event) {
    MenuDialogo->popup(event->globalPos());
}

// Copies every control into stampa_, from which Opzioni later builds the layout options. A radio
// group without a checked item leaves the previous value in place.
void TStQXTGridForm::LeggiOpzioni() {
    stampa_->Intestazione1 = EditIntestazione1->text();
    stampa_->Intestazione2 = EditIntestazione2->text();
    const int allineamento = RadioAllineaIntestazione->ItemIndex();
    // Without this check an index of -1 would be stored as 255 in the unsigned byte.
    if (allineamento >= 0)
        stampa_->Allineamento = uint8_t(allineamento);
    switch (RadioOrientamentoPagina->ItemIndex()) {
    case 0:
        stampa_->Orientamento = QStringLiteral("VERTICALE");
        break;
    case 1:
        stampa_->Orientamento = QStringLiteral("ORIZZONTALE");
        break;
    default:
        break;
    }
    stampa_->NumeraPagine = CheckNumeraPagine->isChecked();
    stampa_->TroncaTesti = CheckTroncaTesti->isChecked();
    stampa_->ForzaUltimaColonna = CheckForzaUltimaColonna->isChecked();
    switch (RadioDimensioneFont->ItemIndex()) {
    case 0:
        stampa_->DimensioneFont = 8;
        break;
    case 1:
        stampa_->DimensioneFont = 10;
        break;
    case 2:
        stampa_->DimensioneFont = 12;
        break;
    default:
        break;
    }
}

// The options are copied first because the layout is built from stampa_ and not from the controls.
// The dialog is not closed here, so the user can change something and preview again.
void TStQXTGridForm::ButtonAnteprimaClick() {
    LeggiOpzioni();
    Segnalato(this, [this] { stampa_->EseguiAnteprima(); });
}

// Same sequence as the preview, reached from the context menu; it also starts from the options
// currently shown.
void TStQXTGridForm::Aprieditazionereportassistenzatecnica1Click() {
    LeggiOpzioni();
    Segnalato(this, [this] { stampa_->EseguiEditazione(); });
}

// Nothing is copied on closing: choices made since the last preview or edit are dropped, while
// those already copied stay in stampa_.
void TStQXTGridForm::ButtonChiudiClick() {
    reject();
}
