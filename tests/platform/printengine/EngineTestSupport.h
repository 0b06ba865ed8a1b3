#pragma once
// Shared pieces of the print engine tests: the application object, the layout writers that
// produce the texts the system writes (grid layouts and query layouts, line by line), a record
// loop that drives TL6 in the system's order, and pdftotext.

#include "QtPrinters.h"
#include "TL6.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace enginetest {

void EnsureApplication();

// ---- grid layouts (FileVersion 6) ----------------------------------------------------------

struct GridColumn {
    QString field;   // the body text: the field name, bare
    QString heading; // the header text, written between double quotes
    int widthMm = 20;
};

struct GridOptions {
    bool landscape = false;
    QString heading1, heading2;
    int align = 0; // 0 left, 1 centre
    int fontSize = 10;
    bool numbering = false;
    bool truncate = false;
    bool forceLast = false;
    std::vector<GridColumn> columns; // the columns that fit, in order
};

QString WriteGridLayout(const GridOptions& options);

// ---- query layouts (FileVersion 3) ---------------------------------------------------------

struct QueryColumn {
    QString field;
    int displayWidth = 10;
    bool numeric = false;
    bool memo = false;
    QString detail; // the detail expression (the field name, or an Fstr$ of it)
    bool total = false;
    QString totals; // the totals expression ("Totale." + field, or an Fstr$ of it)
};

struct QueryOptions {
    bool landscape = false;
    QString fontName = QStringLiteral("Arial");
    int fontSize = 10;
    bool bold = false;
    bool memoExtended = false;
    bool numbering = true;
    bool singleRecord = false;
    std::vector<QueryColumn> columns;
};

QString WriteQueryLayout(const QueryOptions& options);              // the advanced list layout
QString WriteStandardLayout(const QString& fontName, int fontSize); // the one-column layout

// Writes `text` as the system does (Windows-1252, CR LF).
void WriteLayoutFile(const QString& path, const QString& text);

// ---- printing -------------------------------------------------------------------------------

struct Field {
    QString name;
    QString value;
    int type = TL6::TypeText;
};
using Record = std::vector<Field>;

struct RunResult {
    int start = 0;
    int optionsDialog = 0;
    int end = 0;
    int pageFullAnswers = 0;        // -998 from LlPrintFields
    std::vector<int> recordsBefore; // records placed on the page when -998 came
    std::vector<int> recordOfBreak; // which record got -998
};

// The system's print loop: variables, fields of the first record, start, copies option, options
// dialog, first page, then every record with the -998 retry, the end of the fields, the end.
RunResult PrintRecords(TL6& ll, const QString& layout, const std::vector<Record>& records,
                       const Record& variables, int options = TL6::PrintPreview);

// pdftotext -layout, one string per page.
QStringList PdfPages(const QString& pdf);
// The number of times `needle` occurs in `text`.
int Count(const QString& text, const QString& needle);

} // namespace enginetest
