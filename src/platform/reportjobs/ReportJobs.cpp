/*
 * Runs report jobs addressed by number: a descriptor file becomes a job, table locations and
 * formulas are attached to it, and starting it produces the output. A registry of kinds, found by
 * the name in the descriptor, supplies either a page builder, whose pages go to a PDF file or the
 * print engine's preview, or a window of its own. The engine must be open before a job can be, and
 * each table needs a location before the start. Jobs and kinds live in one process-wide Engine
 * without a lock. Errors are stored in the job, or in the engine when opening fails, for
 * PEGetErrorCode and PEGetErrorText.
 */
#include "ReportJobs.h"

#include "FormHelpers.h"
#include "PageEngine.h"
#include "PreviewWindow.h"
#include "TL6.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRect>
#include <QRegularExpression>
#include <QWidget>

#include <cstring>
#include <memory>

namespace reportjobs {

namespace {

struct Job {
    ReportDescriptor descriptor;
    // Parallel to descriptor.tables and sized when the job is opened; an empty string means that
    // the table has not been set.
    std::vector<QString> locations;
    std::map<QString, QString> formulas;
    bool toWindow = false;
    QString windowTitle;
    // Where PEOutputToWindow puts the window: left, top, width, height.
    int place[4] = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    // Becomes null if the caller's window is destroyed before the start, and the report window
    // then opens without a parent.
    QPointer<QWidget> parent;
    QPointer<QWidget> window; // the window of the last start, while it is open
    // True only around the call of a kind's builder. Meanwhile PEClosePrintJob,
    // PESetNthTableLocation and PEStartPrintJob refuse the job, so code reached from the builder
    // cannot close or restart it through them.
    bool running = false;
    short errorCode = PE_ERR_NOERROR;
    QString errorText;
};

// A report kind: pages, or a window of its own.
struct Kind {
    ReportKind pages;
    ReportWindowKind window;
    // KindFor returns an empty Kind for an unknown name, and its callers test for that with this
    // operator.
    explicit operator bool() const { return bool(pages) || bool(window.window); }
};

struct Engine {
    bool open = false;
    // Not reset by PECloseEngine, so a number from before the close is not handed out again at
    // once.
    short nextJob = 1;
    std::map<short, std::unique_ptr<Job>> jobs;
    // The error of the last PEOpenPrintJob, read as the error of job 0.
    short openError = PE_ERR_NOERROR;
    QString openErrorText;
    std::map<QString, Kind> kinds; // by lower-cased name
};

// Built at the first call, so kinds can be registered from static initializers whatever their
// order.
Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// The pointer belongs to the map and is valid until the job is removed. Number 0 is never issued,
// so it gives null like an unknown job.
Job* FindJob(short printJob) {
    Engine& e = TheEngine();
    const auto it = e.jobs.find(printJob);
    return it == e.jobs.end() ? nullptr : it->second.get();
}

// Returns false so that a caller can record the error and leave in one statement.
bool Fail(Job& job, short code, const QString& text) {
    job.errorCode = code;
    job.errorText = text;
    return false;
}

// Clears what an earlier failed call left, so that a stale error is not read after a success.
void Succeed(Job& job) {
    job.errorCode = PE_ERR_NOERROR;
    job.errorText.clear();
}

Kind KindFor(const QString& name) {
    Engine& e = TheEngine();
    // The built-in kind is added only while the map is empty. A registration that did not come
    // through here first would fill the map and keep "text" from ever being added.
    if (e.kinds.empty())
        e.kinds[QStringLiteral("text")] = Kind{&BuildTextPages, {}};
    const auto it = e.kinds.find(name.toLower());
    return it == e.kinds.end() ? Kind() : it->second;
}

// Places a window where PEOutputToWindow said: each CW_USEDEFAULT value left as it is.
void Place(QWidget& window, const int (&place)[4]) {
    // moveLeft and moveTop keep the size, while setWidth and setHeight keep the position, so each
    // value acts alone: a window at 50,40 sized 800 by 600 with only left given as 100 ends at
    // 100,40 with the same size.
    QRect g = window.geometry();
    if (place[0] != CW_USEDEFAULT)
        g.moveLeft(place[0]);
    if (place[1] != CW_USEDEFAULT)
        g.moveTop(place[1]);
    if (place[2] != CW_USEDEFAULT)
        g.setWidth(place[2]);
    if (place[3] != CW_USEDEFAULT)
        g.setHeight(place[3]);
    window.setGeometry(g);
}

// A live redirect wins over the environment variable, and an empty result means that the report
// goes to a window. The variable names one path, so successive reports go to the same file unless
// it is changed.
QString PdfOutput(printengine::PrintToPdfRedirect* redirect) {
    if (redirect)
        return redirect->NextPdfPath();
    if (const QByteArray env = qgetenv("VERDIX_REPORTJOB_PDF"); !env.isEmpty())
        return QFile::decodeName(env);
    return QString();
}

// The start of a job whose kind shows a window of its own: the PDF file when one is asked for,
// else the window.
bool StartWindowJob(Job& job, const ReportWindowKind& kind, bool waitUntilDone) {
    const ReportRun run{job.descriptor, job.locations, job.formulas};
    QString error;
    printengine::PrintToPdfRedirect* redirect = printengine::PrintToPdfRedirect::Active();
    if (const QString pdf = PdfOutput(redirect); !pdf.isEmpty()) {
        job.running = true;
        // The pdf function is optional. Without one this is false and no builder has filled in the
        // error, so the text is supplied below.
        const bool written = kind.pdf && kind.pdf(run, pdf, &error);
        job.running = false;
        if (!kind.pdf)
            error = QStringLiteral("il report non si scrive in un file PDF");
        if (redirect) {
            printengine::PrintToPdfRedirect::Job record;
            record.layoutFile = job.descriptor.path;
            record.pdfFile = written ? pdf : QString();
            // The pdf function reports no page count, so a written file is recorded as 1 page and
            // a failed one as 0.
            record.pages = written ? 1 : 0;
            record.result = written ? 0 : PE_ERR_OUTPUT;
            redirect->Record(record);
        }
        if (!written)
            return Fail(job, PE_ERR_OUTPUT,
                        QStringLiteral("Impossibile scrivere il file PDF \"%1\":\r%2")
                            .arg(QDir::toNativeSeparators(pdf), error));
        Succeed(job);
        return true;
    }

    job.running = true;
    QWidget* window = kind.window(run, &error);
    job.running = false;
    if (!window)
        return Fail(job, PE_ERR_TABLE, error);
    // Qt::Window keeps the report a top-level window instead of embedding it in the parent.
    // Changing the parent hides a widget, so this has to come before show().
    if (job.parent)
        window->setParent(job.parent, window->windowFlags() | Qt::Window);
    // Closing must destroy the window: the wait below ends on its destroyed signal, and job.window
    // becomes null the same way.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(job.toWindow && !job.windowTitle.isEmpty() ? job.windowTitle
                                                                      : job.descriptor.title);
    Place(*window, job.place);
    job.window = window;
    QPointer<QWidget> shown = window;
    window->show();
    if (waitUntilDone) {
        QEventLoop loop;
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        // A window already closed or hidden by now might never send the signal to this loop, so
        // the wait starts only while it is visible.
        if (shown && shown->isVisible())
            loop.exec();
    }
    Succeed(job);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Descriptors

QString ReportDescriptor::value(const QString& section, const QString& key) const {
    // Keys are stored as "section/key" in lower case, so Report and Kind are looked up as
    // "report/kind". A missing key and an empty value look the same to the caller.
    const auto it = values.find(section.toLower() + QLatin1Char('/') + key.toLower());
    return it == values.end() ? QString() : it->second;
}

// Parses into a local descriptor and moves it out only at the end, so a failure leaves the
// caller's descriptor untouched. Each output pointer may be null; with a null descriptor the call
// only checks the file.
bool ReadReportDescriptor(const QString& path, ReportDescriptor* descriptor, short* code,
                          QString* error) {
    auto fail = [&](short c, const QString& text) {
        if (code)
            *code = c;
        if (error)
            *error = text;
        return false;
    };
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir())
        return fail(
            PE_ERR_NOREPORT,
            QStringLiteral("report \"%1\" non trovato").arg(QDir::toNativeSeparators(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(PE_ERR_NOREPORT, QStringLiteral("impossibile leggere il report \"%1\": %2")
                                         .arg(QDir::toNativeSeparators(path), file.errorString()));
    // Checked before reading, so that a huge file chosen by mistake is not loaded into memory.
    // Exactly 1 MiB is still accepted.
    if (file.size() > 1024 * 1024)
        return fail(PE_ERR_BADREPORT, QStringLiteral("\"%1\" non è un report (file troppo grande)")
                                          .arg(QDir::toNativeSeparators(path)));
    const QString text = QString::fromUtf8(file.readAll());

    ReportDescriptor d;
    d.path = info.absoluteFilePath();
    QString section;
    bool sawReport = false;
    int lineNo = 0;
    // The pair \r\n comes first in the pattern so that it counts as one line end; otherwise the
    // line numbers in the messages would be too high.
    for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        ++lineNo;
        line = line.trimmed();
        // A semicolon starts a comment only at the beginning of a line; inside a value it is kept,
        // as the Fields lists need.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(PE_ERR_BADREPORT, QStringLiteral("\"%1\" non è un report: riga %2")
                                                  .arg(QDir::toNativeSeparators(path))
                                                  .arg(lineNo));
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            sawReport = sawReport || section == QLatin1String("report");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Refuses a line without "=", one with nothing before it, and a pair placed before the
        // first section. Only the first "=" splits, so "Title=A=B" gives the value "A=B".
        if (eq <= 0 || section.isEmpty())
            return fail(PE_ERR_BADREPORT, QStringLiteral("\"%1\" non è un report: riga %2")
                                              .arg(QDir::toNativeSeparators(path))
                                              .arg(lineNo));
        // A repeated key keeps its last value, and a section that appears twice is merged.
        d.values[section + QLatin1Char('/') + line.left(eq).trimmed().toLower()] =
            line.mid(eq + 1).trimmed();
    }
    d.kind = d.value(QStringLiteral("Report"), QStringLiteral("Kind"));
    if (!sawReport || d.kind.isEmpty())
        return fail(PE_ERR_BADREPORT, QStringLiteral("\"%1\" non è un report: manca [Report] Kind")
                                          .arg(QDir::toNativeSeparators(path)));
    d.title = d.value(QStringLiteral("Report"), QStringLiteral("Title"));
    // Only the last suffix is dropped: "vendite.2.rpt" gives "vendite.2".
    if (d.title.isEmpty())
        d.title = info.completeBaseName();
    const QString orientation = d.value(QStringLiteral("Report"), QStringLiteral("Orientation"));
    d.landscape = orientation.compare(QLatin1String("Landscape"), Qt::CaseInsensitive) == 0;
    if (const QString f = d.value(QStringLiteral("Report"), QStringLiteral("Font")); !f.isEmpty())
        d.font = f;
    bool ok = false;
    if (const double s =
            d.value(QStringLiteral("Report"), QStringLiteral("FontSize")).toDouble(&ok);
        ok && s > 0)
        d.fontSize = s;
    if (const int c = d.value(QStringLiteral("Report"), QStringLiteral("Columns")).toInt(&ok);
        ok && c > 0)
        d.columns = c;
    // The count is required: a missing key reads as an empty string, which is not a number, so a
    // report without tables must say Tables=0. The limit is 64.
    const int tables = d.value(QStringLiteral("Report"), QStringLiteral("Tables")).toInt(&ok);
    if (!ok || tables < 0 || tables > 64)
        return fail(PE_ERR_BADREPORT,
                    QStringLiteral("\"%1\" non è un report: numero di tabelle non valido")
                        .arg(QDir::toNativeSeparators(path)));
    // Sections count from 0: Tables=2 reads [Table0] and [Table1]. The same index is the tableN of
    // PESetNthTableLocation.
    for (int t = 0; t < tables; ++t) {
        const QString s = QStringLiteral("Table%1").arg(t);
        ReportTable table;
        table.name = d.value(s, QStringLiteral("Name"));
        if (table.name.isEmpty())
            table.name = s;
        // Empty parts are skipped, so "codice; nome;" gives the two fields "codice" and "nome".
        for (const QString& f :
             d.value(s, QStringLiteral("Fields")).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            table.fields << f.trimmed();
        d.tables.push_back(table);
    }
    if (descriptor)
        *descriptor = std::move(d);
    if (code)
        *code = PE_ERR_NOERROR;
    return true;
}

void RegisterReportKind(const QString& name, ReportKind kind) {
    KindFor(QString()); // the built-in kinds first
    // Replaces a kind already held under this name, "text" included. Jobs already open use the new
    // one, because PEStartPrintJob looks the kind up again.
    TheEngine().kinds[name.toLower()] = Kind{std::move(kind), {}};
}

void RegisterReportKind(const QString& name, ReportWindowKind kind) {
    KindFor(QString());
    // An entry holds one form only, so a window kind registered over a page kind removes the page
    // builder.
    TheEngine().kinds[name.toLower()] = Kind{{}, std::move(kind)};
}

// ---------------------------------------------------------------------------------------------
// The calls

bool PEOpenEngine() {
    TheEngine().open = true;
    return true;
}

bool PEEngineOpen() {
    return TheEngine().open;
}

void PECloseEngine() {
    Engine& e = TheEngine();
    // The registered kinds are kept, so a reopened engine needs no new registration.
    e.jobs.clear();
    e.open = false;
}

// Returns 0 on failure, with the reason left in the engine as the error of job 0. Each call first
// clears the reason of the previous one.
short PEOpenPrintJob(const QString& reportFilePath) {
    Engine& e = TheEngine();
    e.openError = PE_ERR_NOERROR;
    e.openErrorText.clear();
    if (!e.open) {
        e.openError = PE_ERR_ENGINENOTOPEN;
        e.openErrorText = QStringLiteral("motore dei report non aperto");
        return 0;
    }
    auto job = std::make_unique<Job>();
    if (!ReadReportDescriptor(reportFilePath, &job->descriptor, &e.openError, &e.openErrorText))
        return 0;
    // Checked here so that an unavailable kind fails at opening, before the caller sets tables and
    // formulas.
    if (!KindFor(job->descriptor.kind)) {
        e.openError = PE_ERR_BADREPORT;
        e.openErrorText = QStringLiteral("report \"%1\": tipo \"%2\" non disponibile")
                              .arg(QDir::toNativeSeparators(reportFilePath), job->descriptor.kind);
        return 0;
    }
    job->locations.resize(job->descriptor.tables.size());
    // Job numbers go round within the positive shorts, skipping those still open.
    short number = 0;
    // 32767 tries visit each positive short once, so failing means that all are in use. After
    // 32767 comes 1; if job 1 is still open, 2 is tried next.
    for (int tries = 0; tries < 32767 && number == 0; ++tries) {
        const short candidate = e.nextJob;
        e.nextJob = e.nextJob == 32767 ? short(1) : short(e.nextJob + 1);
        if (!e.jobs.count(candidate))
            number = candidate;
    }
    if (number == 0) {
        e.openError = PE_ERR_JOBRUNNING;
        e.openErrorText = QStringLiteral("troppi report aperti");
        return 0;
    }
    e.jobs[number] = std::move(job);
    return number;
}

bool PEClosePrintJob(short printJob) {
    Engine& e = TheEngine();
    const auto it = e.jobs.find(printJob);
    if (it == e.jobs.end() || it->second->running)
        return false;
    // Destroys the Job but not its window, which the job only points to.
    e.jobs.erase(it);
    return true;
}

bool PEFillTableLocation(PETableLocation& record, const QString& location, QString* error) {
    // The record holds bytes, so the encoded length is what counts: in UTF-8 an accented letter
    // takes two. One byte is kept for the terminator, and an embedded zero is refused because it
    // would cut the path short when read back.
    const QByteArray bytes = QFile::encodeName(location);
    if (bytes.size() > PE_TABLE_LOCATION_LEN - 1 || bytes.contains('\0')) {
        if (error)
            *error = QStringLiteral("Il percorso della tabella \"%1\" è di %2 caratteri: ne sono "
                                    "ammessi al massimo %3.")
                         .arg(location)
                         .arg(bytes.size())
                         .arg(PE_TABLE_LOCATION_LEN - 1);
        return false;
    }
    record.StructSize = PE_SIZEOF_TABLE_LOCATION;
    // Clearing the whole field supplies the terminator that PESetNthTableLocation looks for and
    // removes the rest of a longer path from a reused record.
    std::memset(record.Location, 0, sizeof record.Location);
    std::memcpy(record.Location, bytes.constData(), size_t(bytes.size()));
    return true;
}

bool PESetNthTableLocation(short printJob, short tableN, const PETableLocation* location) {
    Job* job = FindJob(printJob);
    if (!job)
        return false;
    if (job->running)
        return Fail(*job, PE_ERR_JOBRUNNING, QStringLiteral("report in corso di stampa"));
    if (tableN < 0 || size_t(tableN) >= job->locations.size())
        return Fail(*job, PE_ERR_BADTABLEN,
                    QStringLiteral("il report non ha la tabella %1").arg(tableN));
    // The size acts as a mark that the record was filled in for this layout, as
    // PEFillTableLocation does.
    if (!location || location->StructSize != PE_SIZEOF_TABLE_LOCATION)
        return Fail(*job, PE_ERR_BADLOCATION,
                    QStringLiteral("posizione della tabella %1 non valida").arg(tableN));
    // The search stops at the end of the field, so a record without a terminator is refused
    // instead of being read past its end.
    const void* end = std::memchr(location->Location, 0, sizeof location->Location);
    if (!end)
        return Fail(*job, PE_ERR_BADLOCATION,
                    QStringLiteral("posizione della tabella %1 senza terminatore").arg(tableN));
    const auto length = static_cast<const char*>(end) - location->Location;
    // Backslashes become "/" first, so a path written with either separator ends in the platform's
    // form. An empty path is accepted here, but PEStartPrintJob then reports the table as not set.
    job->locations[size_t(tableN)] = QDir::toNativeSeparators(
        QFile::decodeName(QByteArray(location->Location, int(length))).replace('\\', '/'));
    Succeed(*job);
    return true;
}

bool PESetFormula(short printJob, const QString& formulaName, const QString& formulaString) {
    Job* job = FindJob(printJob);
    if (!job)
        return false;
    if (formulaName.trimmed().isEmpty())
        return Fail(*job, PE_ERR_BADFORMULA, QStringLiteral("nome di formula vuoto"));
    // The name is trimmed and lower-cased, so setting "Totale" and then "totale" keeps only the
    // second string; the string itself is stored as given.
    job->formulas[formulaName.trimmed().toLower()] = formulaString;
    Succeed(*job);
    return true;
}

bool PEOutputToWindow(short printJob, const QString& title, int left, int top, int width,
                      int height, uint32_t, QWidget* parentWindow) {
    Job* job = FindJob(printJob);
    if (!job)
        return false;
    // Only stores the title and place for PEStartPrintJob. It does not select the output: a
    // requested PDF file still takes precedence, and a job without this call also opens a window,
    // titled from the descriptor.
    job->toWindow = true;
    job->windowTitle = title;
    job->place[0] = left;
    job->place[1] = top;
    job->place[2] = width;
    job->place[3] = height;
    job->parent = parentWindow;
    Succeed(*job);
    return true;
}

// Checks the job, has the kind build its output, then writes a PDF file or shows a window.
// waitUntilDone matters only for a window; the builder and the PDF file are finished on return in
// either case.
bool PEStartPrintJob(short printJob, bool waitUntilDone) {
    Job* job = FindJob(printJob);
    if (!job)
        return false;
    if (job->running)
        return Fail(*job, PE_ERR_JOBRUNNING, QStringLiteral("report già in corso di stampa"));
    for (size_t t = 0; t < job->locations.size(); ++t)
        if (job->locations[t].isEmpty())
            return Fail(*job, PE_ERR_NOLOCATION,
                        QStringLiteral("tabella %1 (%2) del report non impostata")
                            .arg(t)
                            .arg(job->descriptor.tables[t].name));
    // Held as a copy, so registering the same name again while the builder runs does not destroy
    // the function being executed.
    const Kind kind = KindFor(job->descriptor.kind);
    if (!kind)
        return Fail(
            *job, PE_ERR_BADREPORT,
            QStringLiteral("tipo di report \"%1\" non disponibile").arg(job->descriptor.kind));
    if (kind.window.window)
        return StartWindowJob(*job, kind.window, waitUntilDone);

    // Shared so that a preview that outlives this call can keep the pages.
    auto document = std::make_shared<printengine::Document>();
    QString error;
    {
        job->running = true;
        const ReportRun run{job->descriptor, job->locations, job->formulas};
        const bool built = kind.pages(run, document.get(), &error);
        job->running = false;
        if (!built)
            return Fail(*job, PE_ERR_TABLE, error);
    }
    const QString title = job->descriptor.title;

    printengine::PrintToPdfRedirect* redirect = printengine::PrintToPdfRedirect::Active();
    const QString pdf = PdfOutput(redirect);
    if (!pdf.isEmpty()) {
        // A report without pages writes no file and is not an error: a redirect records it with 0
        // pages, result 0 and no file name.
        const bool written = document->pageCount() > 0 && document->writePdf(pdf, title, &error);
        if (redirect) {
            printengine::PrintToPdfRedirect::Job record;
            record.layoutFile = job->descriptor.path;
            record.pdfFile = written ? pdf : QString();
            record.pages = document->pageCount();
            record.result = written || document->pageCount() == 0 ? 0 : PE_ERR_OUTPUT;
            redirect->Record(record);
        }
        if (!written && document->pageCount() > 0)
            return Fail(*job, PE_ERR_OUTPUT,
                        QStringLiteral("Impossibile scrivere il file PDF \"%1\":\r%2")
                            .arg(QDir::toNativeSeparators(pdf), error));
        Succeed(*job);
        return true;
    }

    // The window: the print engine's preview, with the caller's title.
    const QString windowTitle =
        job->toWindow && !job->windowTitle.isEmpty() ? job->windowTitle : title;
    if (waitUntilDone) {
        // Declared after the document and so destroyed before it, which keeps the pages valid for
        // as long as this window exists.
        printengine::PreviewWindow window(*document, title, job->parent);
        window.setWindowTitle(windowTitle);
        Place(window, job->place);
        ShowModal(&window);
    } else {
        // The document lives as long as its window.
        auto* window = new printengine::PreviewWindow(*document, title, job->parent);
        window->setWindowTitle(windowTitle);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // The handler does nothing; its captured pointer holds the pages until Qt drops the
        // connection with the destroyed window. Without the capture they would be freed when this
        // function returns.
        QObject::connect(window, &QObject::destroyed, [document]() {});
        Place(*window, job->place);
        job->window = window;
        window->show();
    }
    Succeed(*job);
    return true;
}

// Gives null for an unknown job and for a window that has since been destroyed. A page preview
// that the start waited for is not stored, so it cannot be fetched here.
QWidget* PEGetWindowHandle(short printJob) {
    const Job* job = FindJob(printJob);
    return job ? job->window.data() : nullptr;
}

// Reading does not clear the error; it stays until a later call on the job, or the next opening
// for job 0, replaces it.
short PEGetErrorCode(short printJob) {
    if (printJob == 0)
        return TheEngine().openError;
    const Job* job = FindJob(printJob);
    return job ? job->errorCode : short(PE_ERR_NOSUCHJOB);
}

QString PEGetErrorText(short printJob) {
    if (printJob == 0)
        return TheEngine().openErrorText;
    const Job* job = FindJob(printJob);
    return job ? job->errorText : QStringLiteral("report %1 non aperto").arg(printJob);
}

} // namespace reportjobs
