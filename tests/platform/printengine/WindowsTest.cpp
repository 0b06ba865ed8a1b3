// The windows of the engine driven as a user would: options dialog, progress box, preview,
// designer.

#include "EngineTestSupport.h"

#include "Designer.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "LayoutText.h"
#include "MessageBox.h"
#include "PreviewWindow.h"
#include "PrintOptionsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace printengine;
using namespace enginetest;

namespace {

// Turns Qt text into UTF-8 bytes, the form gtest can put into a trace or a failure message.
std::string S(const QString& s) {
    return s.toStdString();
}

// Looks the widget up by object name through the whole tree below w, and the type must match as
// well. A missing widget is recorded as a failure with its name, and null comes back. The failure
// does not stop the caller, so a test that dereferences the result directly relies on the widget
// being there.
template <typename T> T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(c) << name;
    return c;
}

// Goes through QPushButton::click, so a disabled button does nothing, just as it would under a
// mouse. The null check keeps the test running after Child has reported a missing button.
void Click(QWidget* w, const char* name) {
    if (auto* b = Child<QPushButton>(w, name))
        b->click();
}

// A file that cannot be opened gives the same empty array as an empty file, so comparisons with
// earlier contents depend on the file having been written first.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives each test its own temporary directory holding a two-column list layout, plus the records
// to print through it. gtest builds a new fixture object per test, so files and records do not
// carry over from one test to the next.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // directory to write to.
        ASSERT_TRUE(dir.isValid());
        GridOptions o;
        o.heading1 = QStringLiteral("Elenco clienti");
        o.numbering = true;
        o.columns = {{QStringLiteral("CODICE"), QStringLiteral("Codice"), 20},
                     {QStringLiteral("NOME"), QStringLiteral("Nome"), 60}};
        layout = dir.filePath(QStringLiteral("clienti.lst"));
        WriteLayoutFile(layout, WriteGridLayout(o));
        // Numbering starts at 1, so the last record is "Cliente 120". The tests look for that name
        // on the last page to prove that no record was lost.
        for (int i = 1; i <= n; ++i)
            records.push_back(
                {{QStringLiteral("CODICE"), QString::number(i), TL6::TypeNumeric},
                 {QStringLiteral("NOME"), QStringLiteral("Cliente %1").arg(i), TL6::TypeText}});
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Deletes the directory and its contents when the fixture is destroyed, which covers the
    // layouts and every PDF a test writes through path().
    QTemporaryDir dir;
    QString layout;
    // With this layout 120 records fill three pages. The page labels, the page counts and the
    // "Pag. 3 di 3" expected below all rest on this number, so changing it means changing them.
    const int n = 120;
    std::vector<Record> records;
    // Lives for the whole test. Tests that count messages create a further recorder of their own,
    // so their counts start from zero at that point.
    MessageRecorder guard;
};

// Runs one complete print per way of leaving the options dialog: accepted with a PDF, cancelled,
// and refused once before being cancelled. Each case fixes the code returned, whether the file
// exists and how many messages were shown.
TEST_F(WindowsTest, OptionsDialogSendsThePrintWhereTheUserChooses) {
    struct Case {
        const char* name;
        // Operates the open dialog as a user would. The value it returns is handed on by the hook
        // as the outcome of the dialog.
        std::function<int(PrintOptionsDialog*)> drive;
        int expected;
        bool pdfWritten;
        int messages;
    };
    const QString pdf = path(QStringLiteral("scelto.pdf"));
    const Case cases[] = {
        {"PDF file",
         [&](PrintOptionsDialog* d) {
             Child<QRadioButton>(d, "RadioFilePdf")->setChecked(true);
             Child<QLineEdit>(d, "EditFilePdf")->setText(pdf);
             Click(d, "ButtonOK");
             return d->result();
         },
         0, true, 0},
        {"cancelled",
         [&](PrintOptionsDialog* d) {
             Click(d, "ButtonAnnulla");
             return d->result();
         },
         TL6::ErrCancelled, false, 0},
        {"PDF without a file name",
         [&](PrintOptionsDialog* d) {
             Child<QRadioButton>(d, "RadioFilePdf")->setChecked(true);
             Child<QLineEdit>(d, "EditFilePdf")->clear();
             Click(d, "ButtonOK"); // refused: the dialog stays
             // Visibility tells a refusal from an acceptance, since an accepted dialog would have
             // closed. The refusal also accounts for the one message this case expects.
             EXPECT_TRUE(d->isVisible());
             Click(d, "ButtonAnnulla");
             return d->result();
         },
         TL6::ErrCancelled, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path and the PDF case runs first. Without the removal its file would
        // still be there when the cancelled cases check that nothing was written.
        QFile::remove(pdf);
        MessageRecorder messages;
        // Starts as true so that a dialog that never opens fails the check below instead of
        // passing it by default.
        bool copiesShown = true;
        ModalHook hook([&](QDialog* d) {
            auto* options = qobject_cast<PrintOptionsDialog*>(d);
            // EXPECT is used because the fatal ASSERT macros contain a plain return, which does
            // not compile in a lambda that returns int. The cast in the early return is needed
            // too: all return statements of the lambda must deduce the same type.
            EXPECT_TRUE(options);
            if (!options)
                return static_cast<int>(QDialog::Rejected);
            EXPECT_TRUE(Child<QRadioButton>(d, "RadioAnteprima")->isChecked());
            // isHidden reports whether the spin box itself was hidden. isVisible would also be
            // false while a parent is not shown, and would then say nothing about the copies
            // setting.
            copiesShown = !Child<QSpinBox>(d, "SpinCopie")->isHidden();
            return c.drive(options);
        });
        TL6 ll;
        const RunResult r = PrintRecords(ll, layout, records, {});
        ASSERT_EQ(r.start, 0);
        EXPECT_EQ(hook.Calls(), 1);
        EXPECT_FALSE(copiesShown); // the print hides the number of copies
        EXPECT_EQ(r.optionsDialog, c.expected);
        EXPECT_EQ(QFileInfo::exists(pdf), c.pdfWritten);
        EXPECT_EQ(messages.Count(), c.messages);
        // Holds for all three cases: the job is over after a normal end as well as after a cancel.
        EXPECT_FALSE(ll.IsPrinting());
        if (c.pdfWritten) {
            EXPECT_EQ(r.end, 0);
            const QStringList pages = PdfPages(pdf);
            // Stops the case on a page count mismatch before pages.back() is read, because back()
            // on an empty list is undefined.
            ASSERT_EQ(pages.size(), ll.LastDocument()->pageCount());
            EXPECT_TRUE(pages.back().contains(QStringLiteral("Cliente 120")));
            // With the PDF chosen there is nothing left to preview.
            EXPECT_EQ(ll.LlPreviewDisplay(layout, QString(), nullptr), 0);
            EXPECT_EQ(hook.Calls(), 1);
        } else {
            EXPECT_EQ(ll.LlPrint(), TL6::ErrNoJob); // the job ended with the cancel
        }
    }
}

// Starts the job by hand instead of through PrintRecords, because the copies option has to be set
// between the start of the job and the opening of the dialog.
TEST_F(WindowsTest, OptionsDialogShowsTheCopiesUnlessHidden) {
    for (int value : {3, TL6::CopiesHidden}) {
        TL6 ll;
        ASSERT_EQ(ll.LlPrintWithBoxStart(TL6::ProjectList, layout, TL6::PrintToPrinter,
                                         TL6::BoxNone, nullptr, QString()),
                  0);
        ll.LlPrintSetOption(TL6::OptionCopies, value);
        ModalHook hook([&](QDialog* d) {
            // The job was started for the printer, so that choice must be preselected. A disabled
            // printer choice is accepted as well, which keeps the test independent of the printers
            // installed on the machine.
            EXPECT_TRUE(Child<QRadioButton>(d, "RadioStampante")->isChecked() ||
                        !Child<QRadioButton>(d, "RadioStampante")->isEnabled());
            auto* copies = Child<QSpinBox>(d, "SpinCopie");
            EXPECT_EQ(!copies->isHidden(), value != TL6::CopiesHidden);
            // With 3 the spin box must be visible and show 3. With the hidden setting only its
            // absence is checked, as there is no count for the user to read.
            if (value > 0) {
                EXPECT_EQ(copies->value(), value);
            }
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Configurazione parametri di stampa"));
            // No button is clicked here: the value returned by the hook is enough to make
            // LlPrintOptionsDialog report a cancel.
            return static_cast<int>(QDialog::Rejected);
        });
        EXPECT_EQ(
            ll.LlPrintOptionsDialog(nullptr, QStringLiteral("Configurazione parametri di stampa")),
            TL6::ErrCancelled);
        EXPECT_EQ(hook.Calls(), 1);
    }
}

// The job starts with the printer as its target and the user switches to the preview in the
// dialog. The preview must then open by itself when the job ends, without a call to
// LlPreviewDisplay.
TEST_F(WindowsTest, APreviewChosenForADirectPrintOpensAtTheEnd) {
    int previewPages = 0;
    ModalHook hook([&](QDialog* d) {
        // The same hook serves both dialogs in turn. The options dialog comes first and falls
        // through to the lines below; the preview window is the second call, which gives the count
        // of 2.
        if (auto* w = qobject_cast<PreviewWindow*>(d)) {
            previewPages = w->view()->document()->pageCount();
            return static_cast<int>(QDialog::Accepted);
        }
        Child<QRadioButton>(d, "RadioAnteprima")->setChecked(true);
        Click(d, "ButtonOK");
        return d->result();
    });
    TL6 ll;
    const RunResult r = PrintRecords(ll, layout, records, {}, TL6::PrintToPrinter);
    ASSERT_EQ(r.start, 0);
    EXPECT_EQ(r.end, 0);
    EXPECT_EQ(hook.Calls(), 2);
    EXPECT_EQ(previewPages, 3);
    EXPECT_EQ(ll.LlPreviewDisplay(layout, QString(), nullptr), 0); // nothing more to show
    EXPECT_EQ(hook.Calls(), 2);
}

// Drives the job call by call, so the box can be examined while the job is still open.
TEST_F(WindowsTest, ProgressBoxFollowsTheBoxText) {
    TL6 ll;
    ASSERT_EQ(ll.LlPrintWithBoxStart(TL6::ProjectList, layout, TL6::PrintPreview, TL6::BoxProgress,
                                     nullptr, QStringLiteral("Stampa in corso...")),
              0);
    QWidget* box = nullptr;
    // The box is created without a parent, so it can be found among the top-level widgets. The
    // visibility test skips any hidden box of the same name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("BoxStampa") && w->isVisible())
            box = w;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Stampa in corso..."));
    ll.LlPrintSetBoxText(QStringLiteral("Preparazione alla stampa in corso..."), 40);
    EXPECT_EQ(Child<QLabel>(box, "LabelBoxStampa")->text(),
              QStringLiteral("Preparazione alla stampa in corso..."));
    EXPECT_EQ(Child<QProgressBar>(box, "ProgressBoxStampa")->value(), 40);
    // QProgressBar ignores a value outside its range, so passing 250 straight on would leave the
    // bar at 40. Reading 100 shows that the value is limited before it reaches the bar.
    ll.LlPrintSetBoxText(QStringLiteral("Quasi finito"), 250);
    EXPECT_EQ(Child<QProgressBar>(box, "ProgressBoxStampa")->value(), 100);
    // A QPointer turns null when its object is destroyed, so the check at the end can tell a
    // deleted box from a hidden one without touching freed memory. The box must be gone by the
    // time LlPrintEnd returns.
    QPointer<QWidget> watch(box);
    ll.LlPrint();
    ll.LlPrintEnd(0);
    EXPECT_TRUE(watch.isNull());
}

// Walks through the whole preview inside one hook. The values of interest are collected into
// locals while the window is open and compared after it has closed.
TEST_F(WindowsTest, PreviewTurnsPagesZoomsPrintsAndSaves) {
    const QString printed = path(QStringLiteral("stampante.pdf"));
    const QString saved = path(QStringLiteral("salvato.pdf"));
    QStringList labels;
    double zoomBefore = 0, zoomAfter = 0, zoomHundred = 0;
    int inkPixels = 0;
    // This hook is entered again while it is still running: the print and save buttons clicked in
    // the preview branch open the print and file dialogs, and those calls end in the branches
    // above it.
    ModalHook hook([&](QDialog* d) {
        if (qobject_cast<PrintOptionsDialog*>(d)) {
            Click(d, "ButtonOK");
            return d->result();
        }
        if (auto* p = qobject_cast<QPrintDialog*>(d)) {
            // Naming an output file ending in .pdf makes QPrinter write a PDF instead of using a
            // device, so the printed pages can be read back and compared like the saved ones.
            p->printer()->setOutputFileName(printed);
            return static_cast<int>(QDialog::Accepted);
        }
        if (auto* f = qobject_cast<QFileDialog*>(d)) {
            f->selectFile(saved);
            return static_cast<int>(QDialog::Accepted);
        }
        auto* w = qobject_cast<PreviewWindow*>(d);
        EXPECT_TRUE(w);
        if (!w)
            return static_cast<int>(QDialog::Rejected);
        auto* label = Child<QLabel>(w, "LabelPagina");
        labels << label->text();
        // The button states must be read at this point of the walk: going back is impossible on
        // page 1 and going forward on page 3. The five labels collected along the way are pages 1,
        // 2, 3, 2 and 1.
        EXPECT_FALSE(Child<QPushButton>(w, "ButtonPaginaPrecedente")->isEnabled());
        Click(w, "ButtonPaginaSuccessiva");
        labels << label->text();
        Click(w, "ButtonUltimaPagina");
        labels << label->text();
        EXPECT_FALSE(Child<QPushButton>(w, "ButtonPaginaSuccessiva")->isEnabled());
        Click(w, "ButtonPaginaPrecedente");
        labels << label->text();
        Click(w, "ButtonPrimaPagina");
        labels << label->text();

        zoomBefore = w->zoom();
        Click(w, "ButtonZoomPiu");
        zoomAfter = w->zoom();
        auto* combo = Child<QComboBox>(w, "ComboZoom");
        const int hundred = combo->findText(QStringLiteral("100%"));
        combo->setCurrentIndex(hundred);
        // setCurrentIndex does not send activated, which Qt reserves for a choice made by the
        // user, so the test sends it itself to imitate one.
        emit combo->activated(hundred);
        zoomHundred = w->zoom();

        const QImage image = w->view()->grab().toImage();
        // Samples every second pixel in both directions, a quarter of the image, and counts the
        // dark ones. A gray value below 60 takes near-black text and leaves out a light
        // background.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (qGray(image.pixel(x, y)) < 60)
                    ++inkPixels;

        Click(w, "ButtonStampa");
        Click(w, "ButtonSalvaPdf");
        Click(w, "ButtonChiudi");
        return w->result();
    });
    TL6 ll;
    const RunResult r = PrintRecords(ll, layout, records, {});
    ASSERT_EQ(r.start, 0);
    ASSERT_EQ(r.optionsDialog, 0);
    ASSERT_EQ(r.end, 0);
    const int pages = ll.LastDocument()->pageCount();
    ASSERT_EQ(pages, 3);
    // Ending a preview job does not open the window; this call does. The list of exactly five
    // labels also shows that the preview ran once.
    EXPECT_EQ(ll.LlPreviewDisplay(layout, QString(), nullptr), 0);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Pagina 1 di 3"), QStringLiteral("Pagina 2 di 3"),
                                   QStringLiteral("Pagina 3 di 3"), QStringLiteral("Pagina 2 di 3"),
                                   QStringLiteral("Pagina 1 di 3")}));
    EXPECT_GT(zoomAfter, zoomBefore);
    EXPECT_DOUBLE_EQ(zoomHundred, 1.0);
    EXPECT_GT(inkPixels, 100); // the page is drawn
    // Printing and saving must give the same document, so both files go through the same checks:
    // heading on the first page, page total and last record on the third.
    for (const QString& file : {printed, saved}) {
        SCOPED_TRACE(S(file));
        const QStringList text = PdfPages(file);
        ASSERT_EQ(text.size(), pages);
        EXPECT_TRUE(text[0].contains(QStringLiteral("Elenco clienti")));
        EXPECT_TRUE(text[2].contains(QStringLiteral("Pag. 3 di 3")));
        EXPECT_TRUE(text[2].contains(QStringLiteral("Cliente 120")));
    }
    // After the preview files are deleted the preview has nothing more to show.
    EXPECT_EQ(ll.LlPreviewDeleteFiles(layout, QString()), 0);
    // Comparing with the count taken just before avoids depending on how many dialogs the preview
    // opened along the way.
    const int calls = hook.Calls();
    EXPECT_EQ(ll.LlPreviewDisplay(layout, QString(), nullptr), 0);
    EXPECT_EQ(hook.Calls(), calls);
}

// ---- designer -------------------------------------------------------------------------------

class DesignerTest : public WindowsTest {
protected:
    // The base setup has to run first, because path() needs the temporary directory.
    void SetUp() override {
        WindowsTest::SetUp();
        QueryOptions o;
        o.columns = {
            {QStringLiteral("CODICE"), 10, true, false, QStringLiteral("CODICE"), false, QString()},
            {QStringLiteral("NOME"), 30, false, false, QStringLiteral("NOME"), false, QString()}};
        query = path(QStringLiteral("QXTTemp.lst"));
        WriteLayoutFile(query, WriteQueryLayout(o));
    }

    // Installs the handlers that supply sample values for the variables and fields a layout may
    // use. Each handler also records the design flag it was given, so a test can see that the
    // engine asked on behalf of the designer. They capture the fixture, so the TL6 object must not
    // be used after it is gone.
    void Events(TL6& ll) {
        ll.SetOnDefineVariables([this](TL6& e, bool design) {
            designVariables = design;
            e.LlDefineVariableExt(QStringLiteral("Titolo"), QStringLiteral("Titolo di prova"),
                                  TL6::TypeText);
            e.LlDefineVariableExt(QStringLiteral("Note"), QStringLiteral("Note di prova"),
                                  TL6::TypeText);
        });
        ll.SetOnDefineFields([this](TL6& e, bool design) {
            designFields = design;
            e.LlDefineFieldExt(QStringLiteral("CODICE"), QStringLiteral("42"), TL6::TypeNumeric);
            e.LlDefineFieldExt(QStringLiteral("NOME"), QStringLiteral("Esempio Srl"),
                               TL6::TypeText);
            e.LlDefineFieldExt(QStringLiteral("TipoRiga"), QStringLiteral("DETTAGLI"),
                               TL6::TypeText);
        });
        ll.SetDefineVariablesEventEnabled(true);
        ll.SetDefineFieldsEventEnabled(true);
    }

    QString query;
    bool designVariables = false;
    bool designFields = false;
};

// Takes one layout through three states: as loaded, edited but valid, and broken. It checks the
// preview and the status line at each step, then the bytes on disk.
TEST_F(DesignerTest, EditsWithALivePreviewAndSavesIntoTheFile) {
    const QString original = formats::FromWin1252(ReadAll(query));
    QString edited = original;
    // Swaps the variable for a quoted constant and keeps the 0xA8 marks on both sides. The preview
    // must then show "Nota nuova" in place of the sample value "Note di prova".
    edited.replace(QChar(0xA8) + QStringLiteral("Note") + QChar(0xA8),
                   QChar(0xA8) + QStringLiteral("\"Nota nuova\"") + QChar(0xA8));
    QString broken = edited;
    // The five characters are two spaces, the brace, CR and LF, so exactly one closing line
    // disappears and its block stays open.
    broken.remove(static_cast<int>(broken.indexOf(QStringLiteral("  }\r\n"))), 5);
    // A QPlainTextEdit returns its text with plain LF line ends. Converting here gives the same
    // text the editor will hold, which is what the saved file is compared with later.
    broken.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    QStringList seen;
    QString statusGood, statusBroken;
    ModalHook hook([&](QDialog* d) {
        auto* w = qobject_cast<DesignerWindow*>(d);
        EXPECT_TRUE(w);
        if (!w)
            return static_cast<int>(QDialog::Rejected);
        EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("Design Lists")));
        EXPECT_TRUE(Child<QPlainTextEdit>(w, "EditLayout")
                        ->toPlainText()
                        .contains(QStringLiteral("[HeaderColumns]")));
        EXPECT_FALSE(w->isModified());
        statusGood = w->statusText();
        seen = w->previewDocument()->pageTexts(0);
        w->setText(edited);
        EXPECT_TRUE(w->isModified());
        EXPECT_TRUE(w->previewDocument()->pageTexts(0).contains(QStringLiteral("Nota nuova")));
        // Goes through the editor widget this time, the way typing does, where the earlier edit
        // used the window's own setText. The status label is read on the next line without running
        // the event loop, so it must be updated at once.
        Child<QPlainTextEdit>(w, "EditLayout")->setPlainText(broken);
        statusBroken = Child<QLabel>(w, "LabelStato")->text();
        // The last good preview stays while the text is broken.
        EXPECT_TRUE(w->previewDocument()->pageTexts(0).contains(QStringLiteral("Nota nuova")));
        Click(w, "ButtonSalva");
        EXPECT_FALSE(w->isModified());
        Click(w, "ButtonChiudi"); // nothing pending: no question
        EXPECT_FALSE(w->isVisible());
        return w->result();
    });
    TL6 ll;
    Events(ll);
    MessageRecorder messages;
    EXPECT_EQ(ll.LlDefineLayout(nullptr, QStringLiteral("Design Lists"), TL6::ProjectList, query),
              0);
    EXPECT_EQ(hook.Calls(), 1);
    EXPECT_TRUE(designVariables);
    EXPECT_TRUE(designFields);
    EXPECT_TRUE(messages.Empty()) << S(messages.Texts().join(QLatin1Char('\n')));
    EXPECT_EQ(statusGood, QStringLiteral("Report valido."));
    // QStringList::contains compares whole entries, so each of these texts must stand on the page
    // as a piece of its own, not merely inside a longer one.
    for (const char* t :
         {"Titolo di prova", "Note di prova", "CODICE", "NOME", "42", "Esempio Srl"})
        EXPECT_TRUE(seen.contains(QLatin1String(t))) << t;
    EXPECT_TRUE(statusBroken.startsWith(QStringLiteral("Errore: riga"))) << S(statusBroken);
    // Saved as typed, broken or not: nothing typed is lost.
    EXPECT_EQ(ReadAll(query), EncodeLayoutFile(broken));
    // The text had only LF line ends, so finding CRLF shows that saving put them back.
    EXPECT_TRUE(ReadAll(query).contains("\r\n"));
}

// Closes a modified window once for each possible answer to the question and checks two
// independent effects: whether the window went away and whether the file changed.
TEST_F(DesignerTest, AsksBeforeClosingWithPendingChanges) {
    struct Case {
        const char* name;
        MsgResult answer;
        bool closed;
        bool saved;
    };
    const Case cases[] = {{"cancel", MsgResult::Cancel, false, false},
                          {"save", MsgResult::Yes, true, true},
                          {"discard", MsgResult::No, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file, so its bytes are kept both to detect a save and to restore the
        // file at the end of the pass.
        const QByteArray before = ReadAll(query);
        bool visibleAfter = true;
        ModalHook hook([&](QDialog* d) {
            auto* w = qobject_cast<DesignerWindow*>(d);
            w->setText(w->text() + QStringLiteral("\n[Nuova]\n"));
            Click(w, "ButtonChiudi");
            visibleAfter = w->isVisible();
            return w->result();
        });
        // The recorder is given the answer to return, and one is enough because exactly one
        // question is expected.
        MessageRecorder messages({c.answer});
        TL6 ll;
        Events(ll);
        ll.LlDefineLayout(nullptr, QString(), TL6::ProjectList, query);
        ASSERT_EQ(messages.Count(), 1);
        EXPECT_EQ(messages.Last().type, MsgType::Confirmation);
        EXPECT_EQ(messages.Last().buttons, MsgButtons::YesNoCancel);
        EXPECT_TRUE(messages.Last().text.contains(query));
        EXPECT_EQ(!visibleAfter, c.closed);
        EXPECT_EQ(ReadAll(query) != before, c.saved);
        if (c.saved) {
            // The text ended in a single LF after the new section; on disk that has become CRLF.
            EXPECT_TRUE(ReadAll(query).endsWith("[Nuova]\r\n"));
        }
        // Puts the starting contents back after the "save" case. The writer takes text, so the
        // kept bytes are decoded first.
        WriteLayoutFile(query, formats::FromWin1252(before));
    }
}

// Designs a layout from nothing and then prints it with a second engine object, so the only thing
// passed between the two is the saved file.
TEST_F(DesignerTest, CreatesANewLayoutForAMissingFileThatThenPrints) {
    const QString fresh = path(QStringLiteral("nuovo.lst"));
    ModalHook hook([&](QDialog* d) {
        auto* w = qobject_cast<DesignerWindow*>(d);
        EXPECT_EQ(w->statusText(), QStringLiteral("Report valido."));
        EXPECT_TRUE(w->previewDocument()->pageTexts(0).contains(QStringLiteral("Esempio Srl")));
        // Nothing was typed, yet saving must still create the file; the existence check after the
        // designer closes depends on it.
        Click(w, "ButtonSalva");
        Click(w, "ButtonChiudi");
        return w->result();
    });
    TL6 ll;
    Events(ll);
    ASSERT_EQ(ll.LlDefineLayout(nullptr, QString(), TL6::ProjectList, fresh), 0);
    ASSERT_TRUE(QFileInfo::exists(fresh));

    TL6 print;
    print.SetOutputPdf(path(QStringLiteral("nuovo.pdf")));
    // The rows carry the same three fields that Events defined for the designer, since the new
    // layout prints all of them.
    std::vector<Record> rows;
    for (int i = 1; i <= 3; ++i)
        rows.push_back({{QStringLiteral("CODICE"), QString::number(i), TL6::TypeNumeric},
                        {QStringLiteral("NOME"), QStringLiteral("Ditta %1").arg(i), TL6::TypeText},
                        {QStringLiteral("TipoRiga"), QStringLiteral("DETTAGLI"), TL6::TypeText}});
    // Created after the designer has closed, so it sees only messages from the print.
    MessageRecorder messages;
    ASSERT_EQ(PrintRecords(print, fresh, rows, {}).start, 0) << S(print.LastErrorText());
    EXPECT_TRUE(messages.Empty()) << S(messages.Texts().join(QLatin1Char('\n')));
    const QString text = PdfPages(path(QStringLiteral("nuovo.pdf"))).join(QString());
    for (const char* t : {"CODICE", "NOME", "TipoRiga", "Ditta 3", "DETTAGLI", "Pagina 1 di 1"})
        EXPECT_TRUE(text.contains(QLatin1String(t))) << t;
}

TEST_F(DesignerTest, KeepsATextTheFileCannotHold) {
    const QByteArray before = ReadAll(query);
    MessageRecorder messages;
    bool modified = false;
    ModalHook hook([&](QDialog* d) {
        auto* w = qobject_cast<DesignerWindow*>(d);
        // The euro sign exists in Windows-1252 but U+5186 does not, so this text cannot be
        // encoded. The save must then report one error, leave the window marked as modified and
        // leave the file byte for byte as it was.
        w->setText(w->text() + QStringLiteral("\n; prezzo in € e in ") + QChar(0x5186));
        Click(w, "ButtonSalva");
        modified = w->isModified();
        return static_cast<int>(QDialog::Rejected);
    });
    TL6 ll;
    ll.LlDefineLayout(nullptr, QString(), TL6::ProjectList, query);
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Last().type, MsgType::Error);
    EXPECT_TRUE(modified);
    EXPECT_EQ(ReadAll(query), before);
}

} // namespace
