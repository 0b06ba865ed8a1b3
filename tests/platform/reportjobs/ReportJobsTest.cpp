// The report-job engine: descriptors, the table-location record, the Text kind printed from real
// local tables to PDF (read back with pdftotext) and to its window.

#include "ReportJobs.h"

#include "FormHelpers.h"
#include "Formats.h"
#include "LocalTable.h"
#include "PreviewWindow.h"
#include "TL6.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace reportjobs;

// The argument count and vector are static because QApplication keeps references to them for its
// whole life. A later call finds the existing instance and only sets the format defaults again.
void Applicazione() {
    static int argc = 1;
    static char nome[] = "test_reportjobs";
    static char* argv[] = {nome, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    formats::SetModuleDefaults();
}

// The path is joined by literal concatenation at compile time, so VERDIX_RESOURCES_DIR has to
// expand to a string literal.
QString TestoRpt() {
    return QStringLiteral(VERDIX_RESOURCES_DIR "/report/TEXT.rpt");
}

// pdftotext -layout, one string per page.
QStringList PagineDelPdf(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A failure comes back as a one-entry list holding its reason, so a caller's check on page
    // count or content fails and can print it. A program that never starts also ends up here,
    // since the wait returns false.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {QStringLiteral("pdftotext failed")};
    QStringList pagine = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so the split yields one empty piece too many:
    // "a\fb\f" gives three parts, and two remain. Only the last part is dropped, so a blank page
    // in the middle still counts.
    if (!pagine.isEmpty() && pagine.last().trimmed().isEmpty())
        pagine.removeLast();
    return pagine;
}

// Each test gets its own fixture object, hence an empty temporary folder and a freshly opened
// engine. The application is shared by the whole suite.
class ReportJobs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Applicazione(); }
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body.
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(PEOpenEngine());
    }
    // This also runs after a test that closed the engine itself, so closing twice has to be
    // harmless.
    void TearDown() override { PECloseEngine(); }

    // A page table and a line table (written out of order) in the temporary folder.
    void Tabelle(const std::vector<std::vector<QString>>& pagine) {
        TLocalTable p;
        p.DatabaseName = dir_.path();
        p.TableName = QStringLiteral("TESTATT.DB");
        p.FieldDefs().Add(QStringLiteral("NumeroPagina"), TFieldType::ftSmallint);
        p.PrimaryIndexFields = QStringLiteral("NumeroPagina");
        p.CreateTable();
        p.Open();
        TLocalTable r;
        r.DatabaseName = dir_.path();
        r.TableName = QStringLiteral("RIGHET.DB");
        r.FieldDefs().Add(QStringLiteral("NumeroPagina"), TFieldType::ftSmallint);
        r.FieldDefs().Add(QStringLiteral("NumeroRiga"), TFieldType::ftFloat);
        r.FieldDefs().Add(QStringLiteral("TipoRiga"), TFieldType::ftSmallint);
        r.FieldDefs().Add(QStringLiteral("Descrizione"), TFieldType::ftString, 136);
        // The key is page first, then line, so line numbers may repeat from one page to the next.
        r.PrimaryIndexFields = QStringLiteral("NumeroPagina;NumeroRiga");
        r.CreateTable();
        r.Open();
        // Both loops count down so that storage order is the reverse of key order. Pages of three
        // lines and one line are appended as (2,1), (1,3), (1,2), (1,1); only reading by key puts
        // them right.
        for (int n = int(pagine.size()); n >= 1; --n) {
            p.Append();
            p.Field(0)->SetAsInteger(n);
            p.Post();
            const auto& righe = pagine[size_t(n - 1)];
            for (int i = int(righe.size()); i >= 1; --i) {
                r.Append();
                r.Field(0)->SetAsInteger(n);
                r.Field(1)->SetAsFloat(i);
                // Field 2, TipoRiga, is skipped, so the rows are posted without a value for it.
                r.Field(3)->SetAsString(righe[size_t(i - 1)]);
                r.Post();
            }
        }
        p.Close();
        r.Close();
    }

    // A job on TEXT.rpt with both tables located.
    short Lavoro() {
        // Job 0 means that opening failed; the error is then read under number 0, as there is no
        // job to ask.
        const short job = PEOpenPrintJob(TestoRpt());
        EXPECT_NE(job, 0) << PEGetErrorText(0).toStdString();
        // The index follows the table order of the descriptor: 0 is the page table, 1 the line
        // table. The checks are EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        for (short n = 0; n < 2; ++n) {
            PETableLocation l;
            QString errore;
            EXPECT_TRUE(PEFillTableLocation(l, dir_.filePath(n == 0 ? "TESTATT.DB" : "RIGHET.DB"),
                                            &errore));
            EXPECT_TRUE(PESetNthTableLocation(job, n, &l)) << PEGetErrorText(job).toStdString();
        }
        return job;
    }

    // Destroyed after TearDown, so the folder and its tables outlast the engine's closing.
    QTemporaryDir dir_;
};

TEST_F(ReportJobs, OpeningRefusesWhatIsNoDescriptor) {
    auto scrivi = [&](const char* nome, const QByteArray& testo) {
        // The file closes when the lambda returns, so its bytes are on disk before the engine
        // reads them.
        QFile f(dir_.filePath(QLatin1String(nome)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testo);
        return f.fileName();
    };
    // A missing path or a folder counts as no report, while a file with the wrong content is a bad
    // report. The binary case passes its length because its first byte is zero and would otherwise
    // end the string.
    const struct {
        QString percorso;
        short codice;
    } casi[] = {
        {dir_.filePath("MANCA.rpt"), PE_ERR_NOREPORT},
        {dir_.path(), PE_ERR_NOREPORT},
        {scrivi("LISTA.rpt", "[List description]\r\n[Description]\r\n Text=Report\r\n"),
         PE_ERR_BADREPORT},
        {scrivi("BINARIO.rpt", QByteArray("\x00\x01\x02", 3)), PE_ERR_BADREPORT},
        {scrivi("TIPO.rpt", "[Report]\nKind=Torta\nTables=0\n"), PE_ERR_BADREPORT},
        {scrivi("TABELLE.rpt", "[Report]\nKind=Text\nTables=molte\n"), PE_ERR_BADREPORT},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(PEOpenPrintJob(c.percorso), 0) << c.percorso.toStdString();
        EXPECT_EQ(PEGetErrorCode(0), c.codice) << c.percorso.toStdString();
        EXPECT_FALSE(PEGetErrorText(0).isEmpty());
    }
    // The shipped descriptor opens, with its two tables; a closed engine opens nothing.
    ReportDescriptor d;
    short codice = -1;
    ASSERT_TRUE(ReadReportDescriptor(TestoRpt(), &d, &codice, nullptr));
    EXPECT_EQ(d.kind, "Text");
    ASSERT_EQ(d.tables.size(), 2u);
    EXPECT_TRUE(d.tables[1].fields.contains("Descrizione"));
    // Closing here, before TearDown, lets the next open fail for the engine's state and not for
    // the file, which was just read correctly.
    PECloseEngine();
    EXPECT_EQ(PEOpenPrintJob(TestoRpt()), 0);
    EXPECT_EQ(PEGetErrorCode(0), PE_ERR_ENGINENOTOPEN);
}

TEST_F(ReportJobs, TheLocationRecordHoldsAtMost255Bytes) {
    EXPECT_EQ(sizeof(PETableLocation), 258u);
    // The lengths sit on both sides of the limit: 255 characters plus the terminator fill 256
    // bytes, and 256 characters would leave no room for it.
    const struct {
        int lunghezza;
        bool accettato;
    } casi[] = {{1, true}, {255, true}, {256, false}, {400, false}};
    for (const auto& c : casi) {
        PETableLocation l;
        std::memset(l.Location, 'x', sizeof l.Location); // no terminator: untouched on refusal
        QString errore;
        const QString percorso = QString(c.lunghezza, QLatin1Char('a'));
        EXPECT_EQ(PEFillTableLocation(l, percorso, &errore), c.accettato) << c.lunghezza;
        if (c.accettato) {
            // Building the QByteArray reads up to the first zero, so this checks the terminator as
            // well as the path.
            EXPECT_EQ(QByteArray(l.Location), percorso.toLatin1());
        } else {
            EXPECT_TRUE(errore.contains("255")) << errore.toStdString();
            // No zero byte anywhere shows that a refused path is not stored cut short and
            // terminated.
            EXPECT_EQ(std::memchr(l.Location, 0, sizeof l.Location), nullptr);
        }
    }
    // The engine refuses a record of another size, one without its terminator, a table the
    // report does not have, and a job that is not open.
    const short job = PEOpenPrintJob(TestoRpt());
    ASSERT_NE(job, 0);
    PETableLocation buono;
    ASSERT_TRUE(PEFillTableLocation(buono, dir_.filePath("TESTATT.DB"), nullptr));
    PETableLocation misura = buono;
    misura.StructSize = 256;
    PETableLocation senzaFine;
    std::memset(senzaFine.Location, 'x', sizeof senzaFine.Location);
    // The report has tables 0 and 1, so 2 and -1 are the nearest indexes outside the range.
    const struct {
        short tabella;
        const PETableLocation* record;
        short codice;
    } rifiuti[] = {{0, &misura, PE_ERR_BADLOCATION},
                   {0, &senzaFine, PE_ERR_BADLOCATION},
                   {0, nullptr, PE_ERR_BADLOCATION},
                   {2, &buono, PE_ERR_BADTABLEN},
                   {-1, &buono, PE_ERR_BADTABLEN}};
    for (const auto& r : rifiuti) {
        EXPECT_FALSE(PESetNthTableLocation(job, r.tabella, r.record));
        EXPECT_EQ(PEGetErrorCode(job), r.codice);
    }
    EXPECT_FALSE(PESetNthTableLocation(short(job + 1), 0, &buono));
    EXPECT_TRUE(PEClosePrintJob(job));
    // A job number is no longer valid once closed, so the second close reports failure.
    EXPECT_FALSE(PEClosePrintJob(job));
}

TEST_F(ReportJobs, TextPagesGoToPdfWithTheirLinesInOrder) {
    Tabelle({{"|Titolo", "|riga uno|", "|riga due|"}, {"|Titolo", "|riga tre|"}});
    const short job = Lavoro();
    // While this object lives, print jobs go to PDF files in the folder and are listed in Jobs().
    printengine::PrintToPdfRedirect redirect(dir_.path());
    EXPECT_TRUE(PESetFormula(job, "Titolo", "'x'"));
    EXPECT_FALSE(PESetFormula(job, " ", "'x'"));
    ASSERT_TRUE(PEStartPrintJob(job, true)) << PEGetErrorText(job).toStdString();
    ASSERT_EQ(redirect.Jobs().size(), 1u);
    EXPECT_EQ(redirect.Jobs()[0].pages, 2);
    const QStringList pagine = PagineDelPdf(redirect.Jobs()[0].pdfFile);
    // If pdftotext failed, the list has one entry, and the assertion prints its message before
    // pagine[1] is touched.
    ASSERT_EQ(pagine.size(), 2) << pagine.join("\f").toStdString();
    const QString p1 = pagine[0], p2 = pagine[1];
    // The rows were stored last first, so rising positions in the page text come from the line
    // number and not from the order of writing.
    EXPECT_LT(p1.indexOf("|Titolo"), p1.indexOf("|riga uno|"));
    EXPECT_LT(p1.indexOf("|riga uno|"), p1.indexOf("|riga due|"));
    EXPECT_FALSE(p1.contains("riga tre"));
    EXPECT_TRUE(p2.contains("|riga tre|"));
    EXPECT_TRUE(PEClosePrintJob(job));
}

TEST_F(ReportJobs, TheWindowIsTheStartsEndAndAPdfTargetNeedsNoWindow) {
    Tabelle({{"|uno|"}});
    {
        const short job = Lavoro();
        ASSERT_TRUE(PEOutputToWindow(job, "STAMPA QUERY", CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, 0, nullptr));
        QString titolo;
        int pagine = 0;
        // The hook is called in place of the dialog's own event loop, so the window can be
        // inspected without anyone closing it. The page count stays 0 unless the dialog really is
        // a PreviewWindow.
        ModalHook hook([&](QDialog* d) {
            titolo = d->windowTitle();
            if (auto* w = qobject_cast<printengine::PreviewWindow*>(d))
                pagine = w->view()->document()->pageCount();
            return int(QDialog::Rejected);
        });
        // The hook answers Rejected, yet the start succeeds: how the preview is closed does not
        // decide the job's result.
        EXPECT_TRUE(PEStartPrintJob(job, true));
        EXPECT_EQ(hook.Calls(), 1);
        EXPECT_EQ(titolo, "STAMPA QUERY");
        EXPECT_EQ(pagine, 1);
    }
    // The environment's PDF file: no window at all.
    const QString pdf = dir_.filePath("script.pdf");
    qputenv("VERDIX_REPORTJOB_PDF", QFile::encodeName(pdf));
    const short job = Lavoro();
    // This hook answers any window that should appear, so a wrong path shows up as a call count
    // and does not block the test.
    ModalHook nessuna([](QDialog*) { return int(QDialog::Rejected); });
    const bool ok = PEStartPrintJob(job, true);
    // Unset before the checks, because the variable belongs to the process and would redirect
    // later jobs too.
    qunsetenv("VERDIX_REPORTJOB_PDF");
    EXPECT_TRUE(ok);
    EXPECT_EQ(nessuna.Calls(), 0);
    EXPECT_TRUE(PagineDelPdf(pdf).value(0).contains("|uno|"));
    // A PDF file that cannot be written is an error of the job.
    qputenv("VERDIX_REPORTJOB_PDF", "/proc/verdix-non-scrivibile/x.pdf");
    // The job that just printed is started again; a failed output is then reported under its own
    // number.
    EXPECT_FALSE(PEStartPrintJob(job, true));
    qunsetenv("VERDIX_REPORTJOB_PDF");
    EXPECT_EQ(PEGetErrorCode(job), PE_ERR_OUTPUT);
    EXPECT_TRUE(PEGetErrorText(job).startsWith("Impossibile scrivere il file PDF"));
}

TEST_F(ReportJobs, TablesMissingOrNotLocatedStopTheStart) {
    const short job = PEOpenPrintJob(TestoRpt());
    ASSERT_NE(job, 0);
    EXPECT_FALSE(PEStartPrintJob(job, true));
    EXPECT_EQ(PEGetErrorCode(job), PE_ERR_NOLOCATION);
    for (short n = 0; n < 2; ++n) {
        PETableLocation l;
        // Filling and setting a location do not look for the file, so NONCE.DB is accepted here
        // and fails only when the start needs the table.
        ASSERT_TRUE(PEFillTableLocation(l, dir_.filePath("NONCE.DB"), nullptr));
        ASSERT_TRUE(PESetNthTableLocation(job, n, &l));
    }
    ModalHook nessuna([](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_FALSE(PEStartPrintJob(job, true));
    EXPECT_EQ(PEGetErrorCode(job), PE_ERR_TABLE);
    EXPECT_TRUE(PEGetErrorText(job).contains("NONCE.DB")) << PEGetErrorText(job).toStdString();
    EXPECT_EQ(nessuna.Calls(), 0);
}

} // namespace
