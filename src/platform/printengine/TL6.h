#pragma once
// TL6: the print engine as the reports call it. One object runs one job at a time; the job is
// the object itself, so the calls take no job handle.
//
// A print, in the order of the calls:
//
//   TL6 ll(owner);
//   ll.LlDefineVariableStart();                      // forget the variables
//   ll.LlDefineVariableExt("Titolo", title, TL6::TypeText);
//   ll.LlDefineFieldStart();                         // forget the fields
//   ll.LlDefineFieldExt("IMPORTO", "1234,5", TL6::TypeNumeric);   // first record
//   int r = ll.LlPrintWithBoxStart(TL6::ProjectList, path, TL6::PrintPreview, TL6::BoxProgress,
//                                  window, "Stampa in corso...");
//   // r: 0, ErrFileNotFound (-22) or ErrBadLayout (the text is not a layout; LastErrorText())
//   ll.LlPrintSetOption(TL6::OptionCopies, TL6::CopiesHidden);
//   if (ll.LlPrintOptionsDialog(window, "Configurazione parametri di stampa") != 0)
//       return;                                      // cancelled; the job is over
//   ll.LlPrint();                                    // page 1
//   for each record:
//       ll.LlPrintSetBoxText("Preparazione alla stampa in corso...", percent);
//       define the fields (LlDefineFieldExt overwrites a defined name)
//       while (ll.LlPrintFields() == TL6::ErrPageFull)   // -998: nothing printed, page full
//           { define the variables again; ll.LlPrint(); }   // next page, then the same record
//   while (ll.LlPrintFieldsEnd() == TL6::ErrPageFull)
//       ll.LlPrint();
//   ll.LlPrintEnd(0);                                // the pages go out (printer or PDF) or
//                                                    // wait for the preview
//   ll.LlPreviewDisplay(path, QString(), window);    // the preview window, modal
//   ll.LlPreviewDeleteFiles(path, QString());
//
// Every call returns 0 or a negative error code. Values are given as text with a type code:
// TypeText, TypeNumeric (the number as text, "," or "." as decimal separator), TypeDate (a day
// number, days since 30/12/1899, as text; empty for no date) and TypeBoolean. Names are matched
// without regard to case; table lines read the fields first and page objects the variables first.
//
// Where the options dialog lets the user send the print: the preview (the default with
// PrintPreview), a printer with a number of copies, or a PDF file. SetOutputPdf() and a live
// PrintToPdfRedirect send it to a PDF file without any dialog. A preview chosen for a print
// started without PrintPreview opens in LlPrintEnd, since such a caller does not ask for it.
//
// Problems that do not stop a print are shown once, in one warning, when the print ends, and are
// kept in Warnings(): names used by the layout but not defined (printed empty) and invalid
// expressions (printed empty). Adjustments the engine makes to a layout (a line wider than its
// table scaled to fit) are kept in Notes() without a message. A record taller than a page is
// divided over pages. A PDF file or a printer that cannot be written is reported with an error
// message; the pages stay available to LlPreviewDisplay, which then shows them whatever the
// target was, so the print can still be saved or printed elsewhere.
//
// The designer: LlDefineLayout() opens the layout text in the designer window (see Designer.h).
// With the define events enabled it first calls LlDefineVariableStart, the variables handler,
// LlDefineFieldStart and the fields handler with design = true, so the preview shows sample
// values. The designer saves into the same file.
//
// The windows (options dialog, preview, designer) are shown through ShowModal, so a ModalHook can
// drive them; the progress box is a plain window shown only under a QApplication.

#include "Expression.h"
#include "PageEngine.h"
#include "PrintOptionsDialog.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace printengine {

class ProgressBox;

class TL6 : public QObject {
    Q_OBJECT
public:
    // Results.
    static constexpr int Ok = 0;
    static constexpr int ErrNoJob = -1;           // a print call outside a print
    static constexpr int ErrJobRunning = -2;      // a start while a print is running
    static constexpr int ErrBadArgument = -3;     // an empty name
    static constexpr int ErrFileNotFound = -22;   // the layout file does not exist
    static constexpr int ErrBadLayout = -23;      // the file is not a layout
    static constexpr int ErrCannotRead = -24;     // the layout file cannot be read
    static constexpr int ErrOutput = -30;         // the printer or the PDF file failed
    static constexpr int ErrCancelled = -99;      // the options dialog was cancelled
    static constexpr int ErrPageFull = kPageFull; // -998: start a new page and repeat

    // Type codes.
    static constexpr int TypeText = kTypeText;
    static constexpr int TypeNumeric = kTypeNumeric;
    static constexpr int TypeDate = kTypeDate;
    static constexpr int TypeBoolean = kTypeBoolean;

    // Project types (a list is the only kind; the layout says the rest).
    static constexpr int ProjectList = 2;
    // Options of LlPrintWithBoxStart.
    static constexpr int PrintToPrinter = 0x0100;
    static constexpr int PrintPreview = 0x0200; // 512
    static constexpr int PrintToFile = 0x0400;  // a PDF file
    // Box types: 0 none, any other value a progress box.
    static constexpr int BoxNone = 0;
    static constexpr int BoxProgress = 2;
    // LlPrintSetOption: the number of copies; CopiesHidden keeps 1 copy and hides the choice.
    static constexpr int OptionCopies = 0;
    static constexpr int CopiesHidden = -32768;

    enum class DialogStyle { Standard, Office97 };

    using DefineHandler = std::function<void(TL6& engine, bool design)>;

    explicit TL6(QObject* parent = nullptr);
    ~TL6() override;

    // Appearance settings that the reports make; kept, with no effect on the output except
    // MultipleTableLines (off: only the first table line whose condition holds is printed).
    void SetButtons3D(bool on) { buttons3D_ = on; }
    bool Buttons3D() const { return buttons3D_; }
    void SetButtonsWithBitmaps(bool on) { buttonsWithBitmaps_ = on; }
    bool ButtonsWithBitmaps() const { return buttonsWithBitmaps_; }
    void SetDialogBoxMode(DialogStyle style) { dialogStyle_ = style; }
    DialogStyle DialogBoxMode() const { return dialogStyle_; }
    void SetMultipleTableLines(bool on) { multipleTableLines_ = on; }
    bool MultipleTableLines() const { return multipleTableLines_; }

    // The define events of the designer.
    void SetOnDefineVariables(DefineHandler handler) { onVariables_ = std::move(handler); }
    void SetOnDefineFields(DefineHandler handler) { onFields_ = std::move(handler); }
    void SetDefineVariablesEventEnabled(bool on) { variablesEvent_ = on; }
    void SetDefineFieldsEventEnabled(bool on) { fieldsEvent_ = on; }

    int LlDefineVariableStart();
    int LlDefineVariableExt(const QString& name, const QString& contents, int type,
                            const QString& para = QString());
    int LlDefineFieldStart();
    int LlDefineFieldExt(const QString& name, const QString& contents, int type,
                         const QString& para = QString());

    int LlPrintWithBoxStart(int projectType, const QString& layoutFile, int options, int boxType,
                            QWidget* parent, const QString& boxTitle);
    int LlPrintSetOption(int option, int value);
    int LlPrintOptionsDialog(QWidget* parent, const QString& title);
    int LlPrint();
    int LlPrintSetBoxText(const QString& text, int percent);
    int LlPrintFields();
    int LlPrintFieldsEnd();
    int LlPrintEnd(int pages = 0); // `pages` is accepted and not used
    int LlPreviewDisplay(const QString& layoutFile, const QString& tempPath, QWidget* parent);
    int LlPreviewDeleteFiles(const QString& layoutFile, const QString& tempPath);
    int LlDefineLayout(QWidget* parent, const QString& title, int projectType,
                       const QString& layoutFile);

    // Sends every following print of this object to that PDF file without the options dialog;
    // an empty path goes back to the dialog.
    void SetOutputPdf(const QString& path) { outputPdf_ = path; }

    // The state of the last call and job.
    QString LastErrorText() const { return lastError_; }
    QStringList Warnings() const { return warnings_; }
    QStringList Notes() const { return notes_; } // adjustments made to the layout
    bool IsPrinting() const { return job_ != nullptr; }
    int CurrentPage() const;              // pages begun in the running print
    const Document* LastDocument() const; // the pages of the last finished print
    const SymbolTable& Symbols() const { return symbols_; }

private:
    struct Job;

    int noJob();
    void endJob();

    SymbolTable symbols_;
    std::unique_ptr<Job> job_;
    std::optional<Document> document_;
    bool previewPending_ = false;
    QString documentTitle_;
    QString outputPdf_;
    QString lastError_;
    QStringList warnings_;
    QStringList notes_;
    bool buttons3D_ = true;
    bool buttonsWithBitmaps_ = false;
    DialogStyle dialogStyle_ = DialogStyle::Standard;
    bool multipleTableLines_ = true;
    DefineHandler onVariables_;
    DefineHandler onFields_;
    bool variablesEvent_ = false;
    bool fieldsEvent_ = false;
};

// While alive, every print of every TL6 goes to a PDF file of its own in `folder` ("job1.pdf",
// "job2.pdf", ...) without the options dialog, the printer or the preview window, and is
// recorded. Redirects nest: the newest one alive receives the prints. The designer is not
// affected (drive it with a ModalHook).
class PrintToPdfRedirect {
public:
    struct Job {
        QString layoutFile;
        QString pdfFile;
        int pages = 0;
        int result = 0; // of LlPrintEnd
        QStringList warnings;
        bool previewShown = false; // LlPreviewDisplay was called for it
    };

    explicit PrintToPdfRedirect(const QString& folder);
    ~PrintToPdfRedirect();
    PrintToPdfRedirect(const PrintToPdfRedirect&) = delete;
    PrintToPdfRedirect& operator=(const PrintToPdfRedirect&) = delete;

    const std::vector<Job>& Jobs() const { return jobs_; }
    QString Folder() const { return folder_; }

    static PrintToPdfRedirect* Active();

    // For the other engines that print through a redirect (the report-job engine): the file of
    // their next print, and its record once printed.
    QString NextPdfPath() { return nextPath(); }
    void Record(const Job& job) { jobs_.push_back(job); }

private:
    friend class TL6;
    QString nextPath();

    QString folder_;
    std::vector<Job> jobs_;
    int issued_ = 0;
    PrintToPdfRedirect* previous_ = nullptr;
};

} // namespace printengine

using printengine::TL6;
