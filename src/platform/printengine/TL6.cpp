/*
 * Runs a report print from data definitions to preview, printer or PDF. Names and values collect
 * in symbols_; LlPrintWithBoxStart loads the layout and creates the job, the LlPrint calls feed
 * its composer, and LlPrintEnd takes the finished document, outputs it and ends the job. A
 * non-null job_ means a print is running, and the calls that need one return ErrNoJob without it.
 * The document stays after the job so that LlPreviewDisplay can show it. An active
 * PrintToPdfRedirect sends jobs to numbered PDF files instead and records their results.
 */
#include "TL6.h"

#include "Designer.h"
#include "FormHelpers.h"
#include "LayoutText.h"
#include "MessageBox.h"
#include "PreviewWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QVBoxLayout>

namespace printengine {

namespace {

// The newest live redirect, not owned. Older ones hang behind it through previous_.
PrintToPdfRedirect* g_redirect = nullptr;

} // namespace

// The progress box of a running print: a title, the text of the last LlPrintSetBoxText and a
// progress bar. Repainted only when the percentage changes, so the print loop stays cheap.
class ProgressBox : public QWidget {
public:
    // The window flags leave a title bar without the usual system buttons, and the box doesn't
    // take the focus when it appears.
    ProgressBox(QWidget* parent, const QString& title)
        : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
        setObjectName(QStringLiteral("BoxStampa"));
        setWindowTitle(title);
        setAttribute(Qt::WA_ShowWithoutActivating);
        label_ = new QLabel(title, this);
        label_->setObjectName(QStringLiteral("LabelBoxStampa"));
        label_->setMinimumWidth(320);
        bar_ = new QProgressBar(this);
        bar_->setObjectName(QStringLiteral("ProgressBoxStampa"));
        bar_->setRange(0, 100);
        bar_->setValue(0);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label_);
        layout->addWidget(bar_);
    }

    void set(const QString& text, int percent) {
        percent = std::max(0, std::min(percent, 100));
        if (text == label_->text() && percent == bar_->value())
            return;
        // Has to be worked out before setValue, which would make the two percentages equal.
        const bool repaintNow = percent != bar_->value();
        label_->setText(text);
        bar_->setValue(percent);
        // repaint draws at once instead of waiting for the event loop, which may not run while the
        // caller is busy printing.
        if (repaintNow && isVisible())
            repaint();
    }

    QString text() const { return label_->text(); }
    int percent() const { return bar_->value(); }

private:
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

// Everything that belongs to one running print. The composer is declared after the layout and the
// diagnostics it is built from, so it is destroyed before them. The parent and the box are guarded
// pointers that turn null if the widget is deleted elsewhere.
struct TL6::Job {
    QString layoutFile;
    int options = 0;
    std::shared_ptr<const Layout> layout;
    Diagnostics diagnostics;
    std::unique_ptr<Composer> composer;
    PrintOptions output;
    bool redirected = false;
    QPointer<QWidget> parent;
    QPointer<ProgressBox> box;
};

TL6::TL6(QObject* parent) : QObject(parent) {}

TL6::~TL6() {
    endJob();
}

// Shared answer of the calls that need a running print: sets the error text and returns the code
// to pass on.
int TL6::noJob() {
    lastError_ = QStringLiteral("nessuna stampa in corso");
    return ErrNoJob;
}

// Does nothing without a job. The box needs its own delete because the job holds only a guarded
// pointer to it; if its parent has already deleted it, that pointer is null.
void TL6::endJob() {
    if (job_ && job_->box)
        delete job_->box.data();
    job_.reset();
}

int TL6::CurrentPage() const {
    return job_ ? job_->composer->pageCount() : 0;
}

// Null until a print has ended. The pointer is good only until the next print starts, because
// LlPrintWithBoxStart discards the document.
const Document* TL6::LastDocument() const {
    return document_ ? &*document_ : nullptr;
}

// Clears the variables only; the fields stay defined until LlDefineFieldStart.
int TL6::LlDefineVariableStart() {
    symbols_.clear(SymbolTable::Variable);
    return Ok;
}

int TL6::LlDefineVariableExt(const QString& name, const QString& contents, int type,
                             const QString&) {
    // Trimming serves the test alone: a name of blanks is refused, and any other is stored as
    // given.
    if (name.trimmed().isEmpty()) {
        lastError_ = QStringLiteral("nome di variabile vuoto");
        return ErrBadArgument;
    }
    symbols_.define(SymbolTable::Variable, name, contents, type);
    return Ok;
}

int TL6::LlDefineFieldStart() {
    symbols_.clear(SymbolTable::Field);
    return Ok;
}

int TL6::LlDefineFieldExt(const QString& name, const QString& contents, int type, const QString&) {
    if (name.trimmed().isEmpty()) {
        lastError_ = QStringLiteral("nome di campo vuoto");
        return ErrBadArgument;
    }
    symbols_.define(SymbolTable::Field, name, contents, type);
    return Ok;
}

// Loads the layout, chooses the output target and creates the job. Each failure returns before
// job_ and document_ are touched, so a failed start leaves no job behind and keeps the previous
// document, though the old warnings and notes are gone.
int TL6::LlPrintWithBoxStart(int, const QString& layoutFile, int options, int boxType,
                             QWidget* parent, const QString& boxTitle) {
    if (job_) {
        lastError_ = QStringLiteral("una stampa è già in corso");
        return ErrJobRunning;
    }
    lastError_.clear();
    warnings_.clear();
    notes_.clear();
    const QFileInfo info(layoutFile);
    if (layoutFile.isEmpty() || !info.exists() || info.isDir()) {
        lastError_ = QStringLiteral("file \"%1\" non trovato").arg(layoutFile);
        return ErrFileNotFound;
    }
    QFile file(layoutFile);
    if (!file.open(QIODevice::ReadOnly)) {
        lastError_ =
            QStringLiteral("impossibile leggere \"%1\": %2").arg(layoutFile, file.errorString());
        return ErrCannotRead;
    }
    const QString text = DecodeLayoutFile(file.readAll());
    LoadError error;
    auto layout = LoadLayout(text, symbols_, &error);
    if (!layout) {
        lastError_ =
            QStringLiteral("\"%1\" non è un report valido: %2").arg(layoutFile, error.text());
        return ErrBadLayout;
    }
    auto job = std::make_unique<Job>();
    job->layoutFile = layoutFile;
    job->options = options;
    job->parent = parent;
    // Notes are only kept for the caller, while errors in a layout that could still be loaded go
    // to the diagnostics and reach the user as warnings in LlPrintEnd. Both loops must run before
    // the layout is moved away below.
    for (const LayoutProblem& p : layout->notes)
        notes_ << QStringLiteral("riga %1: %2").arg(p.line).arg(p.message);
    for (const LayoutProblem& p : layout->errors)
        job->diagnostics.add(QStringLiteral("riga %1: %2").arg(p.line).arg(p.message));
    job->layout = std::make_shared<const Layout>(std::move(*layout));
    job->composer = std::make_unique<Composer>(job->layout, symbols_, job->diagnostics);
    job->composer->multipleLines = multipleTableLines_;

    PrintOptions& out = job->output;
    // The default PDF lies beside the layout under the same base name: "/reports/a.b.txt" gives
    // "/reports/a.b.pdf".
    out.pdfPath =
        QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".pdf"));
    // The first match wins: an active redirect, then a fixed output path, then the caller's
    // preview flag, then its file flag, and the printer if none applies. nextPath uses up a
    // number, so it is called once per job.
    if (PrintToPdfRedirect* r = PrintToPdfRedirect::Active()) {
        job->redirected = true;
        out.target = OutputTarget::Pdf;
        out.pdfPath = r->nextPath();
    } else if (!outputPdf_.isEmpty()) {
        out.target = OutputTarget::Pdf;
        out.pdfPath = outputPdf_;
    } else if (options & PrintPreview) {
        out.target = OutputTarget::Preview;
    } else if (options & PrintToFile) {
        out.target = OutputTarget::Pdf;
    } else {
        out.target = OutputTarget::Printer;
    }

    // The old document goes only now, when nothing can fail any more.
    document_.reset();
    previewPending_ = false;
    documentTitle_ = info.completeBaseName();
    // Widgets need a QApplication; under a plain core application the cast gives null and the
    // print runs without a box.
    if (boxType != BoxNone && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        job->box = new ProgressBox(parent, boxTitle);
        job->box->show();
    }
    job_ = std::move(job);
    return Ok;
}

// Only the copies option has an effect; others are accepted and ignored. Values of zero or below
// count as one copy, and CopiesHidden also hides the field in the options dialog.
int TL6::LlPrintSetOption(int option, int value) {
    if (!job_)
        return noJob();
    if (option == OptionCopies) {
        job_->output.copiesShown = value != CopiesHidden;
        job_->output.copies = value > 0 ? value : 1;
    }
    return Ok;
}

int TL6::LlPrintOptionsDialog(QWidget* parent, const QString& title) {
    if (!job_)
        return noJob();
    // The target is already settled in these cases, so the user isn't asked.
    if (job_->redirected || !outputPdf_.isEmpty())
        return Ok;
    // Filled in first so that the dialog opens with the default printer selected.
    if (job_->output.printerName.isEmpty())
        job_->output.printerName = QPrinterInfo::defaultPrinterName();
    PrintOptionsDialog dialog(job_->output, QPrinterInfo::availablePrinterNames(), title, parent);
    if (ShowModal(&dialog) != QDialog::Accepted) {
        lastError_ = QStringLiteral("stampa annullata");
        // Cancelling ends the whole print; later print calls then return ErrNoJob.
        endJob();
        return ErrCancelled;
    }
    job_->output = dialog.options();
    return Ok;
}

int TL6::LlPrint() {
    if (!job_)
        return noJob();
    job_->composer->beginPage();
    return Ok;
}

int TL6::LlPrintSetBoxText(const QString& text, int percent) {
    if (!job_)
        return noJob();
    if (job_->box)
        job_->box->set(text, percent);
    return Ok;
}

// Passes on the composer's own return code, which the caller must check, as with LlPrintFieldsEnd.
int TL6::LlPrintFields() {
    if (!job_)
        return noJob();
    return job_->composer->printFields();
}

int TL6::LlPrintFieldsEnd() {
    if (!job_)
        return noJob();
    return job_->composer->printFieldsEnd();
}

// Finishes the document, outputs it, reports problems and ends the job. The job reference stays
// valid until endJob at the very end, so no path may return before that.
int TL6::LlPrintEnd(int) {
    if (!job_)
        return noJob();
    Job& job = *job_;
    // Hidden first, so that it doesn't stand beside the windows and messages that follow.
    if (job.box)
        job.box->hide();
    // Stored in the object, not the job, because the preview and LastDocument use it after the job
    // is gone.
    document_ = job.composer->finish();
    int result = Ok;
    QString failure;
    switch (job.output.target) {
    case OutputTarget::Preview:
        // A print started without the preview option calls no LlPreviewDisplay: the preview the
        // user chose opens here.
        if (job.options & PrintPreview) {
            // The caller asked for a preview, so the window waits for its LlPreviewDisplay.
            previewPending_ = true;
        } else if (!job.redirected && document_->pageCount() > 0) {
            PreviewWindow window(*document_, documentTitle_, job.parent);
            ShowModal(&window);
        }
        break;
    case OutputTarget::Pdf:
        // An empty document writes no file and counts as success.
        if (document_->pageCount() > 0) {
            QString error;
            if (!document_->writePdf(job.output.pdfPath, documentTitle_, &error))
                failure = QStringLiteral("Impossibile scrivere il file PDF \"%1\":\r%2")
                              .arg(QDir::toNativeSeparators(job.output.pdfPath), error);
        }
        break;
    case OutputTarget::Printer:
        if (document_->pageCount() > 0) {
            QPrinter printer(QPrinter::HighResolution);
            // The name is still empty if the options dialog was never shown.
            if (job.output.printerName.isEmpty())
                job.output.printerName = QPrinterInfo::defaultPrinterName();
            if (!job.output.printerName.isEmpty())
                printer.setPrinterName(job.output.printerName);
            printer.setCopyCount(std::max(1, job.output.copies));
            printer.setDocName(documentTitle_);
            QString error;
            if (!printer.isValid())
                failure = QStringLiteral("La stampante \"%1\" non è disponibile.")
                              .arg(job.output.printerName);
            else if (!document_->print(printer, 0, 0, &error))
                failure = QStringLiteral("Stampa non riuscita: %1").arg(error);
        }
        break;
    }
    if (!failure.isEmpty()) {
        result = ErrOutput;
        lastError_ = failure;
        // A failed output turns into a pending preview, so the composed pages aren't lost:
        // LlPreviewDisplay can still show them. A redirected job has no preview to offer.
        previewPending_ = !job.redirected;
        ShowMessage(MsgType::Error,
                    failure + (job.redirected ? QString()
                                              : QStringLiteral("\rLe pagine restano "
                                                               "disponibili nell'anteprima.")));
    }

    // Missing names come first, then the other messages. Warnings don't change the result: a print
    // with warnings alone still returns Ok.
    for (const QString& n : job.diagnostics.missingNames())
        warnings_ << QStringLiteral("campo o variabile \"%1\" non definito nei dati: stampato "
                                    "vuoto")
                         .arg(n);
    warnings_ << job.diagnostics.messages();
    if (!warnings_.isEmpty())
        ShowMessage(MsgType::Warning,
                    QStringLiteral("Il report \"%1\" è stato stampato con questi problemi:\r%2")
                        .arg(QDir::toNativeSeparators(job.layoutFile),
                             QStringLiteral("- ") + warnings_.join(QStringLiteral("\r- "))));

    if (job.redirected) {
        // Asked again because the redirect that supplied the path may have ended since the job
        // started.
        if (PrintToPdfRedirect* r = PrintToPdfRedirect::Active()) {
            PrintToPdfRedirect::Job record;
            record.layoutFile = job.layoutFile;
            // The path is recorded only if a file was really written, so it is empty after a
            // failure or for a document without pages.
            record.pdfFile =
                document_->pageCount() > 0 && result == Ok ? job.output.pdfPath : QString();
            record.pages = document_->pageCount();
            record.result = result;
            record.warnings = warnings_;
            r->jobs_.push_back(record);
        }
    }
    endJob();
    return result;
}

// Under a redirect no window opens; the call is only noted on the latest job record. Otherwise the
// pending flag stays set, so a second call shows the same pages again. Having nothing to show also
// returns Ok.
int TL6::LlPreviewDisplay(const QString&, const QString&, QWidget* parent) {
    if (PrintToPdfRedirect* r = PrintToPdfRedirect::Active()) {
        if (!r->jobs_.empty())
            r->jobs_.back().previewShown = true;
        return Ok;
    }
    if (!document_ || !previewPending_)
        return Ok;
    PreviewWindow window(*document_, documentTitle_, parent);
    ShowModal(&window);
    return Ok;
}

// Deletes no file, since the pages are held in memory. It only withdraws the pending preview;
// LastDocument still returns the document.
int TL6::LlPreviewDeleteFiles(const QString&, const QString&) {
    previewPending_ = false;
    return Ok;
}

// Opens the designer on a layout file. It is refused during a print because the callbacks below
// refill the symbol table that the print was started with.
int TL6::LlDefineLayout(QWidget* parent, const QString& title, int, const QString& layoutFile) {
    if (job_) {
        lastError_ = QStringLiteral("una stampa è in corso");
        return ErrJobRunning;
    }
    // The old names are cleared before the callback defines the current ones. Without a callback,
    // the names defined so far remain in use.
    if (variablesEvent_ && onVariables_) {
        LlDefineVariableStart();
        onVariables_(*this, true);
    }
    if (fieldsEvent_ && onFields_) {
        LlDefineFieldStart();
        onFields_(*this, true);
    }
    QString text;
    // A file that exists but can't be read is an error. Treating it as new would put an empty
    // design in its place.
    if (QFileInfo::exists(layoutFile)) {
        QFile file(layoutFile);
        if (!file.open(QIODevice::ReadOnly)) {
            lastError_ = QStringLiteral("impossibile leggere \"%1\": %2")
                             .arg(layoutFile, file.errorString());
            ShowMessage(MsgType::Error,
                        QStringLiteral("Impossibile aprire il report \"%1\":\r%2")
                            .arg(QDir::toNativeSeparators(layoutFile), file.errorString()));
            return ErrCannotRead;
        }
        text = DecodeLayoutFile(file.readAll());
    } else {
        // A missing file starts a new layout from the defined field names, so this must come after
        // the field callback.
        text = NewLayoutText(symbols_.definedNames(SymbolTable::Field));
    }
    DesignerWindow window(layoutFile, text, symbols_, title, parent);
    ShowModal(&window);
    return Ok;
}

// ---------------------------------------------------------------------------------------------

PrintToPdfRedirect::PrintToPdfRedirect(const QString& folder)
    : folder_(folder), previous_(g_redirect) {
    g_redirect = this;
}

// Normally the newest redirect ends first and the one before it becomes active again. If an older
// one ends early, it is taken out of the chain: with A, B and C created in that order, deleting B
// makes C point to A, and C stays active.
PrintToPdfRedirect::~PrintToPdfRedirect() {
    if (g_redirect == this) {
        g_redirect = previous_;
        return;
    }
    for (PrintToPdfRedirect* r = g_redirect; r; r = r->previous_) {
        if (r->previous_ == this) {
            r->previous_ = previous_;
            break;
        }
    }
}

PrintToPdfRedirect* PrintToPdfRedirect::Active() {
    return g_redirect;
}

// The counter goes up before it is used, so a redirect never hands out the same name twice: after
// job4.pdf comes job5.pdf.
QString PrintToPdfRedirect::nextPath() {
    return QDir(folder_).filePath(QStringLiteral("job%1.pdf").arg(++issued_));
}

} // namespace printengine
