#pragma once
// The report-job engine: reports described by a small ".rpt" descriptor, printed from local
// tables named at run time. The calls, in the order a caller makes them:
//
//   PEOpenEngine();                                   // once; true when the engine is ready
//   short job = PEOpenPrintJob(path);                 // 0: no job (PEGetErrorText(0) says why)
//   PETableLocation loc;                              // 258 bytes: size + 256-byte location
//   PEFillTableLocation(loc, folder + "/TESTATT.DB", &error);   // refuses more than 255 bytes
//   PESetNthTableLocation(job, 0, &loc);              // table 0 of the descriptor, then 1, ...
//   PESetFormula(job, "Titolo", "'Vendite'");         // kept for the report kinds that read it
//   PEOutputToWindow(job, "STAMPA QUERY", CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
//                    CW_USEDEFAULT, 0, parent);
//   PEStartPrintJob(job, true);                       // reads the tables, prints; see below
//   QWidget* window = PEGetWindowHandle(job);         // the output window, while it is open
//   PEClosePrintJob(job);
//
// Calls that can fail return false (PEOpenPrintJob 0) and leave the reason in PEGetErrorCode and
// PEGetErrorText of the job (of job 0 for PEOpenPrintJob). Everything runs on the UI thread.
//
// The descriptor: a text file of sections and "key=value" lines (a line starting with ";" is a
// comment; keys and section names are read without regard to case; unknown keys are ignored, so
// later kinds add keys of their own). TEXT.rpt:
//
//   [Report]
//   Kind=Text
//   Title=Stampa query
//   Orientation=Portrait
//   Font=Courier New
//   FontSize=8
//   Columns=137
//   Tables=2
//   [Table0]
//   Name=Pagine
//   Fields=NumeroPagina
//   [Table1]
//   Name=Righe
//   Fields=NumeroPagina;NumeroRiga;TipoRiga;Descrizione
//
// A chart report (the chart kinds are registered by the reports library, see GraficoDisegno.h):
//
//   [Report]
//   Kind=StackedBarChart3D
//   Title=Grafico x/y/z in pila 3D
//   Tables=1
//   [Table0]
//   Name=GRAFTMP.DB
//   Fields=Descrizione1;Descrizione2;Valore
//   [Chart]
//   Direction=Vertical
//
// [Report]: "Kind" says what the report draws: Text (below) is built in; other kinds (the
// charts) are added by their library with RegisterReportKind and read their own keys. "Title"
// names the document (the PDF's title, the printer's job); "Orientation" is Portrait or
// Landscape; "Font" is the fixed-pitch font of the text kinds and "FontSize" its largest size in
// points (smaller when the lines need it); "Columns" the characters a line must fit across the
// page; "Tables" how many tables the report reads, each located by the caller. [TableN]: "Name"
// for the messages, "Fields" the fields the report needs, ";"-separated.
//
// The Text kind: table 0 holds one row per page ("NumeroPagina"), table 1 one row per line
// ("NumeroPagina", "NumeroRiga", "Descrizione"). Each page row gives one printed page with the
// lines of that page in the order of "NumeroRiga", in the fixed-pitch font, sized so that the
// widest page's "Columns" characters and the longest page's lines fit the paper.
//
// The chart kinds: table 0 holds one row per value ("Descrizione1" the x description,
// "Descrizione2" the series, "Valore" the value); [Chart] "Direction" lays the x axis
// Horizontal (the default) or Vertical. The formulas "Titolo", "DescrizioneX", "DescrizioneY"
// and "DescrizioneZ" are the chart's title and axis texts. A chart is shown in a window of its
// own rather than as pages (a window kind, RegisterReportWindowKind).
//
// PEStartPrintJob reads the tables (local table files, opened for reading: whoever wrote them
// must have closed them), builds the pages and sends them:
// - to the window of PEOutputToWindow (the default when no output was chosen): the print
//   engine's preview with the given title, from which the pages can be printed or saved as PDF;
//   with waitUntilDone the call returns when the window closes, else at once (the window then
//   belongs to its parent and deletes itself when closed); a window kind's own window likewise,
//   placed where PEOutputToWindow says (CW_USEDEFAULT leaves a value to the window), top-level
//   when no parent is given; PEGetWindowHandle gives the window while it is open;
// - to a PDF file without any window when a printengine::PrintToPdfRedirect is alive (the
//   file is the redirect's next one and the job is recorded there, as the print engine's prints
//   are), or when the environment variable VERDIX_REPORTJOB_PDF names a file (for scripts);
//   a window kind writes that file itself.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace printengine {
class Document;
}

namespace reportjobs {

// The table-location record: a 16-bit size (258) and the location, a zero-terminated text of at
// most 255 bytes in a 256-byte field.
constexpr uint16_t PE_SIZEOF_TABLE_LOCATION = 258;
constexpr int PE_TABLE_LOCATION_LEN = 256;
struct PETableLocation {
    uint16_t StructSize = PE_SIZEOF_TABLE_LOCATION;
    char Location[PE_TABLE_LOCATION_LEN] = {};
};
static_assert(sizeof(PETableLocation) == PE_SIZEOF_TABLE_LOCATION,
              "the table-location record is 258 bytes");

// The default position or size of PEOutputToWindow.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Error codes of PEGetErrorCode.
enum PEError : short {
    PE_ERR_NOERROR = 0,
    PE_ERR_ENGINENOTOPEN = 1,
    PE_ERR_NOSUCHJOB = 2,
    PE_ERR_NOREPORT = 3,    // the descriptor is missing or cannot be read
    PE_ERR_BADREPORT = 4,   // the file is not a descriptor, or of a kind not available
    PE_ERR_BADTABLEN = 5,   // a table number outside the descriptor's tables
    PE_ERR_BADLOCATION = 6, // a location record of the wrong size or without its terminator
    PE_ERR_BADFORMULA = 7,
    PE_ERR_NOLOCATION = 8, // a table the report reads was not located
    PE_ERR_TABLE = 9,      // a table cannot be read or lacks a field the report needs
    PE_ERR_OUTPUT = 10,    // the PDF file cannot be written
    PE_ERR_JOBRUNNING = 11,
};

bool PEOpenEngine();
void PECloseEngine(); // closes every job still open
bool PEEngineOpen();

short PEOpenPrintJob(const QString& reportFilePath);
bool PEClosePrintJob(short printJob);
bool PESetNthTableLocation(short printJob, short tableN, const PETableLocation* location);
bool PESetFormula(short printJob, const QString& formulaName, const QString& formulaString);
bool PEOutputToWindow(short printJob, const QString& title, int left, int top, int width,
                      int height, uint32_t style, QWidget* parentWindow);
bool PEStartPrintJob(short printJob, bool waitUntilDone);
// The window the job's last start opened, while it is open; null without one.
QWidget* PEGetWindowHandle(short printJob);

short PEGetErrorCode(short printJob);
QString PEGetErrorText(short printJob);

// Writes `location` into the record: false, with the record untouched and `error` set, when it
// takes more than 255 bytes (file names are written as the system writes them).
bool PEFillTableLocation(PETableLocation& record, const QString& location, QString* error);

// ---- descriptors and report kinds ----------------------------------------------------------

struct ReportTable {
    QString name;
    QStringList fields;
};

struct ReportDescriptor {
    QString path;
    QString kind; // as written ("Text")
    QString title;
    bool landscape = false;
    QString font = QStringLiteral("Courier New");
    double fontSize = 8;
    int columns = 137;
    std::vector<ReportTable> tables;
    // Every key of every section, lower-cased "section/key" -> value, for the kinds that read
    // keys of their own.
    std::map<QString, QString> values;
    QString value(const QString& section, const QString& key) const;
};

// Reads a descriptor: false, with the error code and text, when it is missing or not one.
bool ReadReportDescriptor(const QString& path, ReportDescriptor* descriptor, short* code,
                          QString* error);

// What a started job hands to its kind: the descriptor, the tables' locations (native paths,
// one per descriptor table), the formulas, and the title of the output.
struct ReportRun {
    const ReportDescriptor& descriptor;
    const std::vector<QString>& locations;
    const std::map<QString, QString>& formulas;
};

// A report kind builds the pages of a run; false with `error` set when it cannot.
using ReportKind =
    std::function<bool(const ReportRun& run, printengine::Document* pages, QString* error)>;

// A kind shown in a window of its own instead of pages: `window` makes the window of a run (not
// yet shown: the engine gives it its title, place and parent, shows it and deletes it when it is
// closed), `pdf` writes the run into a PDF file; each false/null with `error` set when it cannot.
struct ReportWindowKind {
    std::function<QWidget*(const ReportRun& run, QString* error)> window;
    std::function<bool(const ReportRun& run, const QString& pdfFile, QString* error)> pdf;
};

// Makes a kind available to descriptors whose "Kind" is `name` (read without regard to case);
// the Text kind is built in. A later registration under the same name replaces the earlier.
void RegisterReportKind(const QString& name, ReportKind kind);
void RegisterReportKind(const QString& name, ReportWindowKind kind);

// The Text kind's page builder (used by the engine; open for tests).
bool BuildTextPages(const ReportRun& run, printengine::Document* pages, QString* error);

} // namespace reportjobs
