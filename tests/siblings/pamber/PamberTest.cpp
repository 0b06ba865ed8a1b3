// The print library as the grid and the context call it: a demo home (the base directory of the
// process while the tests run, with the built library copied into it), the launch grid's
// "Stampa" through the library into a PDF file read back with pdftotext, and the dataset print.

#include "DbHelpers.h"
#include "FormHelpers.h"
#include "HostCore.h"
#include "IBX.h"
#include "Library.h"
#include "QXTGrid.h"
#include "QtPrinters.h"
#include "RQXTGrid.h"
#include "SiblingAbi.h"
#include "StQXTGrid.h"
#include "StampaPamber.h"
#include "TabX.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The text of a PDF file as pdftotext lays it out.
QString TestoPdf(const QString& pdf) {
    QProcess p;
    // The final "-" makes pdftotext write to standard output, which is read below.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A missing program, a timeout of 60 seconds or an error exit gives an empty text. A check
    // that some text is absent would pass on it, so such checks need a positive one on the same
    // text beside them.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Closes the message boxes that the library shows while a call runs, keeping their texts.
class Messaggi {
public:
    // A modal message box blocks its caller but runs an event loop of its own, in which this timer
    // still fires. The object must therefore exist before the call that may show a box.
    Messaggi() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The cast leaves other modal windows, such as the grid's print dialog, alone.
            if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Testi << m->text();
                m->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    // One entry for each box closed, in order of appearance; an empty list means that the library
    // showed no message box.
    QStringList Testi;

private:
    QTimer timer_;
};

// Keeps one home directory and one open archive for the whole suite, while each test gets its own
// output folder and PDF path. The tests reach the library through StampaGriglia or by loading it
// themselves, then look at the PDF, the message boxes and the state left behind.
class PamberTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static; the application itself is not deleted by the fixture.
        static int argc = 1;
        static char name[] = "test_pamber";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        dir_ = std::make_unique<QTemporaryDir>();
        const QString home = dir_->path();
        qputenv("VERDIX_HOME", home.toLocal8Bit());
        hostcore::InitHome(home, true, 30);
        // QFile::copy reports failure only by its return value, so it is turned into an exception
        // here instead of surfacing later as a library that does not load.
        if (!QFile::copy(QStringLiteral(PAMBER_LIBRARY), home + QStringLiteral("/libPamber.so")))
            throw std::runtime_error("the print library could not be copied");
        archivio_ = std::make_unique<TIBDatabase>();
        hostcore::OpenDatabase(*archivio_, hostcore::DemoArchivePath(home));
    }
    static void TearDownTestSuite() {
        // The archive was opened on a path derived from the home, so it is released before the
        // directory is deleted.
        archivio_.reset();
        dir_.reset();
        qunsetenv("VERDIX_HOME");
        qunsetenv(pamber::kVariabilePdf);
    }
    void SetUp() override {
        // GoogleTest builds a new fixture object for each test, so the folder starts empty and a
        // PDF of an earlier test cannot satisfy a later check.
        pdf_ = uscita_.filePath(QStringLiteral("stampa.pdf"));
        qputenv(pamber::kVariabilePdf, pdf_.toLocal8Bit());
    }
    void TearDown() override { qunsetenv(pamber::kVariabilePdf); }

    static QString Home() { return dir_->path(); }

    // The first value of the first row.
    static QVariant Scalar(const QString& sql) { return testdb::Scalar(*archivio_, sql); }

    // A query of the archive in a transaction of its own.
    struct Dati {
        explicit Dati(const QStringList& sql) {
            tr.SetDefaultDatabase(archivio_.get());
            q.SetDatabase(archivio_.get());
            q.SetTransaction(&tr);
            q.SQL = sql;
        }
        // Declared before the query so that it is destroyed after it: the query holds a pointer to
        // this transaction.
        TIBTransaction tr;
        TIBQuery q;
    };

    // The library's dataset print, called as the working context of user 1 calls it.
    static void StampaDati(TLibrary& lib, TDataSet& ds) {
        TTabXForm contesto;
        contesto.SetUserPerNum(1);
        // The library function takes the address of a pointer to the context, so the pointer needs
        // a variable of its own that lasts through the call.
        TTabXForm* riferimento = &contesto;
        auto f = lib.Function<StampaDataSetDll>("ShowPamber11FormD");
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(f);
        f(&ds, &riferimento);
    }

    // "Stampa" on a launch grid of user 1, the dialog driven by `passo`; the layout file's path
    // as it was written.
    QString StampaGriglia(const std::function<void(TStQXTGridForm*)>& passo) {
        TIBTransaction tr;
        // A snapshot transaction that reports a lock conflict at once instead of waiting for it.
        tr.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
        tr.SetDefaultDatabase(archivio_.get());
        TIBQuery q;
        q.SetDatabase(archivio_.get());
        q.SetTransaction(&tr);
        // The limit on ID is what the tests rely on: rows 1 to 5 can be printed, row 6 cannot.
        q.SQL << QStringLiteral("SELECT ID, CODICE_CLIENTE, DESCRIZIONE, STATUS")
              << QStringLiteral("FROM VERDIXLANCI") << QStringLiteral("WHERE ID <= 5");
        TQXTGrid grid;
        grid.CodiceProgetto = 530;
        grid.Utente = 1;
        grid.SetSituazione(1);
        grid.NomeTabellaGriglia = QStringLiteral("VERDIXLANCI");
        grid.SetSorgenteDati(&q);
        grid.DirectoryBase = hostcore::DemoBinDirectory(Home());
        q.Open();
        QString layout;
        // The path is copied before `passo` runs because the dialog is out of reach once
        // StampaGriglia returns. A dialog of another type is just rejected and leaves the path
        // empty.
        ModalHook hook([&](QDialog* d) {
            if (auto* f = qobject_cast<TStQXTGridForm*>(d)) {
                layout = stqxtgrid::PercorsoNativo(f->Stampa()->PercorsoLayout());
                passo(f);
            }
            return int(QDialog::Rejected);
        });
        grid.StampaGriglia();
        // One print request must open exactly one dialog.
        EXPECT_EQ(hook.Calls(), 1);
        q.Close();
        return layout;
    }

    QTemporaryDir uscita_;
    QString pdf_;
    static std::unique_ptr<QTemporaryDir> dir_;
    static std::unique_ptr<TIBDatabase> archivio_;
};

std::unique_ptr<QTemporaryDir> PamberTest::dir_;
std::unique_ptr<TIBDatabase> PamberTest::archivio_;

} // namespace

TEST_F(PamberTest, GridPrintReachesThePdf) {
    Messaggi messaggi;
    const QString layout = StampaGriglia([](TStQXTGridForm* f) {
        f->EditIntestazione1->setText(QStringLiteral("Elenco lanci"));
        f->EditIntestazione2->setText(QStringLiteral("Seconda riga"));
        f->ButtonAnteprima->click();
    });
    EXPECT_TRUE(messaggi.Testi.isEmpty()) << messaggi.Testi.join(QLatin1Char('|')).toStdString();
    // An empty path would also pass the next check, which expects the file to be gone.
    EXPECT_FALSE(layout.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(layout)) << "the layout file is deleted after the call";
    ASSERT_TRUE(QFileInfo::exists(pdf_));
    const QString testo = TestoPdf(pdf_);
    EXPECT_TRUE(testo.contains(QStringLiteral("Elenco lanci"))) << testo.toStdString();
    EXPECT_TRUE(testo.contains(QStringLiteral("Seconda riga")));
    // The headings are the grid's captions, the cells the values of the grid's rows.
    // (a narrow cell wraps its heading)
    EXPECT_TRUE(testo.contains(QStringLiteral("DESCRIZIONE"))) << testo.toStdString();
    // Looks for the first 12 characters of CODICE_CLIENTE, since the remaining letters may be on
    // the next line.
    EXPECT_TRUE(testo.contains(QStringLiteral("CODICE_CLIEN")));
    // The first and the last ID that the query admits.
    for (int id : {1, 5}) {
        const QString cliente =
            Scalar(QStringLiteral("SELECT CODICE_CLIENTE FROM VERDIXLANCI WHERE ID=%1").arg(id))
                .toString()
                .trimmed();
        // QString::contains finds an empty string in any text, so an empty code would prove
        // nothing.
        ASSERT_FALSE(cliente.isEmpty());
        EXPECT_TRUE(testo.contains(cliente)) << cliente.toStdString();
    }
    const QString fuori = Scalar(QStringLiteral("SELECT DESCRIZIONE FROM VERDIXLANCI WHERE ID=6"))
                              .toString()
                              .trimmed();
    // The absence of row 6 can be tested only if its description is not empty and no printed row
    // has the same one.
    if (!fuori.isEmpty() &&
        Scalar(QStringLiteral("SELECT COUNT(*) FROM VERDIXLANCI WHERE ID<=5 AND DESCRIZIONE='%1'")
                   .arg(fuori))
                .toInt() == 0) {
        EXPECT_FALSE(testo.contains(fuori)) << "a row the grid does not show is not printed";
    }
}

TEST_F(PamberTest, PageNumbersAndLandscape) {
    Messaggi messaggi;
    StampaGriglia([](TStQXTGridForm* f) {
        f->CheckNumeraPagine->setChecked(true);
        // Index 1 selects landscape, as the page size checked below confirms.
        f->RadioOrientamentoPagina->SetItemIndex(1);
        f->ButtonAnteprima->click();
    });
    EXPECT_TRUE(messaggi.Testi.isEmpty()) << messaggi.Testi.join(QLatin1Char('|')).toStdString();
    const QString testo = TestoPdf(pdf_);
    EXPECT_TRUE(testo.contains(QStringLiteral("Pag. 1 di 1"))) << testo.toStdString();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf_});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString dati = QString::fromUtf8(info.readAllStandardOutput());
    // A4 measures about 595 by 842 points. Asking for "x 595" makes the short side the height, so
    // a portrait page, 595 x 842, does not pass.
    EXPECT_TRUE(dati.contains(QStringLiteral("842")) && dati.contains(QStringLiteral("x 595")))
        << dati.toStdString();
}

TEST_F(PamberTest, PdfInAFolderThatCannotBeWritten) {
    // A folder that is a file: no user, not even the administrator, can write under it.
    const QString cartella = uscita_.filePath(QStringLiteral("file"));
    {
        // Opening for writing creates the file, and the end of the block closes it before the
        // print starts.
        QFile f(cartella);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString pdf = cartella + QStringLiteral("/stampa.pdf");
    // Replaces the path set in SetUp; TearDown clears the variable in either case.
    qputenv(pamber::kVariabilePdf, pdf.toLocal8Bit());
    Messaggi messaggi;
    const QString layout = StampaGriglia([](TStQXTGridForm* f) { f->ButtonAnteprima->click(); });
    EXPECT_FALSE(QFileInfo::exists(pdf));
    // The layout file has to be removed after a failed print too.
    EXPECT_FALSE(QFileInfo::exists(layout));
    // Exactly one message is expected, and the next line reads it by index.
    ASSERT_EQ(messaggi.Testi.size(), 1) << messaggi.Testi.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messaggi.Testi[0].contains(QStringLiteral("stampa.pdf")))
        << messaggi.Testi[0].toStdString();
}

TEST_F(PamberTest, MissingLayoutIsReported) {
    std::unique_ptr<TLibrary> lib = TLibrary::Load(QStringLiteral("Pamber.dll"));
    ASSERT_TRUE(lib) << TLibrary::LastError().toStdString();
    auto f = lib->Function<ShowPamber11UniFormD_t>("ShowPamber11UniFormD");
    ASSERT_TRUE(f);
    // Only the path is built: the file is never created.
    const QString manca = uscita_.filePath(QStringLiteral("manca.LST"));
    Messaggi messaggi;
    // The temporary byte array lives until the end of this full expression, so the pointer passed
    // to the library stays valid for the whole call.
    f(1, 0,
      (QStringLiteral("<QXTForm><SQLStampa>SELECT ID FROM VERDIXLANCI</SQLStampa><NomeReport>") +
       manca + QStringLiteral("</NomeReport><AnteprimaDiretta>1</AnteprimaDiretta></QXTForm>"))
          .toLocal8Bit()
          .constData());
    // Comparing whole lists also proves that no second message follows.
    EXPECT_EQ(messaggi.Testi, QStringList{QStringLiteral("Attenzione: file ") + manca +
                                          QStringLiteral(" non trovato, impossibile continuare")});
    EXPECT_FALSE(QFileInfo::exists(pdf_));
}

TEST_F(PamberTest, DatasetPrintShowsTheVisibleColumns) {
    std::unique_ptr<TLibrary> lib = TLibrary::Load(QStringLiteral("Pamber.dll"));
    ASSERT_TRUE(lib) << TLibrary::LastError().toStdString();
    Dati d(
        {QStringLiteral("SELECT ID, CODICE_CLIENTE, DESCRIZIONE FROM VERDIXLANCI WHERE ID <= 3")});
    TIBQuery& q = d.q;
    q.Open();
    q.FieldByName(QStringLiteral("DESCRIZIONE"))->SetVisible(false);
    q.Next(); // the current record is kept
    const QString nascosta =
        Scalar(QStringLiteral("SELECT DESCRIZIONE FROM VERDIXLANCI WHERE ID=1"))
            .toString()
            .trimmed();
    Messaggi messaggi;
    StampaDati(*lib, q);
    EXPECT_TRUE(messaggi.Testi.isEmpty()) << messaggi.Testi.join(QLatin1Char('|')).toStdString();
    // Next moved the cursor to record 2 before the print. Finding it there again, with the
    // customer of ID 3 on paper, shows that the print reads the other rows and then restores the
    // position.
    EXPECT_EQ(q.RecNo(), 2);
    const QString testo = TestoPdf(pdf_);
    const QString cliente =
        Scalar(QStringLiteral("SELECT CODICE_CLIENTE FROM VERDIXLANCI WHERE ID=3"))
            .toString()
            .trimmed();
    EXPECT_TRUE(testo.contains(cliente)) << testo.toStdString();
    // An empty description is contained in any text and would fail this check without reason.
    if (!nascosta.isEmpty()) {
        EXPECT_FALSE(testo.contains(nascosta)) << testo.toStdString();
    }
    // This second entry point is only looked up, not called.
    EXPECT_TRUE(lib->Function<StampaDataSetDll>("ShowPamber11MemFormD"));
}

TEST_F(PamberTest, FailedDatasetPrintGivesTheDatasetBack) {
    std::unique_ptr<TLibrary> lib = TLibrary::Load(QStringLiteral("Pamber.dll"));
    ASSERT_TRUE(lib) << TLibrary::LastError().toStdString();
    // The divisor is zero for ID 4 alone, and the ordering makes that the fourth row. The first
    // three can be read, so Open succeeds and the error arises inside the print.
    Dati d({QStringLiteral("SELECT ID, 1/(ID-4) AS QUOTA FROM VERDIXLANCI WHERE ID <= 5"),
            QStringLiteral("ORDER BY ID")});
    TIBQuery& q = d.q;
    // Rows fetched one at a time: the fourth fails while the print reads it.
    q.ChunkSize = 1;
    q.Open(); // at the first row
    Messaggi messaggi;
    StampaDati(*lib, q);
    ASSERT_EQ(messaggi.Testi.size(), 1) << messaggi.Testi.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messaggi.Testi[0].startsWith(QStringLiteral("Errore nella stampa")))
        << messaggi.Testi[0].toStdString();
    // After the error the dataset must be as the caller left it: open, on record 1 although the
    // print had moved ahead, and with its controls enabled again.
    EXPECT_TRUE(q.Active());
    EXPECT_EQ(q.RecNo(), 1) << messaggi.Testi[0].toStdString();
    EXPECT_FALSE(q.ControlsDisabled());
}
