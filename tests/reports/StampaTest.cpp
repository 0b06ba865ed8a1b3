// Printing of the builder's result: the print dialog and its options file, the dispatch of the
// report kinds, the advanced layout text, the advanced print read back from PDF, its errors and
// the designer's round trip.

#include "TitSt.h"

#include "CodiciQuery.h"
#include "DataSet.h"
#include "DbHelpers.h"
#include "Designer.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "IniFile.h"
#include "LayoutText.h"
#include "MessageBox.h"
#include "Reports.h"
#include "StampaTestSupport.h"
#include "TL6.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using printengine::LayoutBlock;
using printengine::PrintToPdfRedirect;
using printengine::TextError;
using reports::TTitStForm;

// A file that cannot be opened reads as empty bytes, the same as an empty file, so a caller sees
// no difference between the two.
QByteArray LeggiFile(const QString& percorso) {
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Column lines ("  ,Width=...") and frame lines of one block of the list object.
struct Blocco {
    // Item values as the parser gives them, in layout order; Larghezze cuts the widths out of
    // them.
    QStringList colonne;
    // Counts the values whose key begins with "Frame", whatever they hold.
    int cornici = 0;
};

// Parses the text with the print engine's own reader and collects one named block of the object
// whose ObjectID is 6. A text that does not parse fails the test here; a missing object or block
// just gives an empty Blocco, which the callers' comparisons then reject.
Blocco LeggiBlocco(const QString& testo, const QString& nome) {
    Blocco b;
    TextError errore;
    const auto t = printengine::ReadLayoutText(testo, &errore);
    if (!t) {
        ADD_FAILURE() << errore.message.toStdString();
        return b;
    }
    const LayoutBlock* elenco = nullptr;
    // The loop does not stop at a match, so with several objects of ID 6 the last one would be
    // taken.
    for (const LayoutBlock* o : t->sectionsNamed(u"Object"))
        if (o->value(u"ObjectID") == QLatin1String("6"))
            elenco = o;
    if (!elenco)
        return b;
    if (const LayoutBlock* x = elenco->block(nome)) {
        for (const auto& i : x->items)
            b.colonne << i.value;
        for (const auto& v : x->values)
            b.cornici += v.key.startsWith(QLatin1String("Frame")) ? 1 : 0;
    }
    return b;
}

// An item value begins with a comma after blanks, so section 0 is the blank part and section 1 the
// width: "  ,Width=6000,..." gives "Width=6000".
QStringList Larghezze(const Blocco& b) {
    QStringList r;
    for (const QString& c : b.colonne)
        r << c.section(QLatin1Char(','), 1, 1);
    return r;
}

// The home folder, its options file and the demo archive are shared by the whole suite, while the
// connection, the transaction, the program folder and the PDF folder are new for each test. A test
// that changes the archive or the options file must therefore reckon with the tests after it.
class Stampa : public ::testing::Test {
protected:
    // Runs once, before the first test. The home must be created before the demo archive inside it
    // can be opened, and the tables must exist before a builder is opened on them.
    static void SetUpTestSuite() {
        stampatest::Applicazione();
        casa_ = new QTemporaryDir;
        ASSERT_TRUE(casa_->isValid());
        ASSERT_EQ(hostcore::InitHome(casa_->path(), true, 20), hostcore::InitResult::Created);
        // Points the program to the same options file that Ini() returns, so the tests and the
        // dialog read and write one file.
        qputenv("VERDIX_DORVANE_INI", QDir(casa_->path()).filePath("dorvane.ini").toLocal8Bit());
        TIBDatabase db;
        hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
        // Both tables have the same columns, but only PROVA_STAMPA gets rows; PROVA_VUOTA stays
        // empty for the test of an empty result.
        for (const char* t : {"PROVA_STAMPA", "PROVA_VUOTA"})
            testdb::Exec(db, QStringLiteral("CREATE TABLE %1 (ID INTEGER NOT NULL PRIMARY KEY, "
                                            "NOME VARCHAR(20), IMPORTO DOUBLE PRECISION)")
                                 .arg(QLatin1String(t)));
        // The three amounts add up to 1234.5 + 2469 + 0.25 = 3703.75, which the print tests look
        // for as "3.703,75". Changing a row here means changing those expectations.
        testdb::Exec(db, "INSERT INTO PROVA_STAMPA VALUES (1, 'uno', 1234.5)");
        testdb::Exec(db, "INSERT INTO PROVA_STAMPA VALUES (2, 'due', 2469)");
        testdb::Exec(db, "INSERT INTO PROVA_STAMPA VALUES (3, 'tre', 0.25)");
        testdb::Exec(db, "CREATE TABLE PROVA_LARGA (A VARCHAR(2), B VARCHAR(3), C VARCHAR(40), "
                         "D VARCHAR(40))");
        testdb::Exec(db, "INSERT INTO PROVA_LARGA VALUES ('a', 'b', 'c', 'd')");
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the folder from disk, with the archive and the
        // options file in it.
        delete casa_;
        casa_ = nullptr;
    }

    // Opens this test's own connection and ties the database and the transaction to each other
    // before the transaction starts.
    void SetUp() override {
        hostcore::OpenDatabase(db_, hostcore::DemoArchivePath(casa_->path()));
        tr_.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr_.SetDefaultDatabase(&db_);
        db_.SetDefaultTransaction(&tr_);
        tr_.StartTransaction();
        // A new program folder for each test keeps a QXTTemp.lst or a named report left by one
        // test from being found by the next.
        bin_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(QDir(bin_->path()).mkpath("Report"));
        // The options file outlives the single test, so the section is emptied here; otherwise the
        // dialog would start from values that an earlier test saved with OK.
        IniFile(Ini()).EraseSection(QStringLiteral("DEMO_STAMPA"));
    }

    static QString Ini() { return QDir(casa_->path()).filePath("dorvane.ini"); }

    // A builder on `tabella` with its result shown; IMPORTO carries a total and grouping 1.
    std::unique_ptr<TIBLQueryForm> Apri(const QString& tabella = QStringLiteral("PROVA_STAMPA"),
                                        bool totale = true) {
        // The form gets the program folder twice, both times with a closing slash, since
        // QTemporaryDir gives its path without one.
        auto f = std::make_unique<TIBLQueryForm>(&db_, QStringLiteral("DEMO_STAMPA"),
                                                 bin_->path() + "/", bin_->path() + "/", tabella);
        reports::AllestisciStampa(*f);
        f->show();
        // The result exists only once the query has been run, and the lines below as well as the
        // callers use Risposta().
        f->findChild<QPushButton*>("ButtonEseguiInterrogazione")->click();
        // An ASSERT cannot be used here, because it returns without a value and this method
        // returns the form.
        EXPECT_TRUE(f->Risposta() && f->Risposta()->Active());
        // Slot 2 is IMPORTO, counting ID as 0. The third argument asks for the total and the last
        // is the grouping, as the expected texts of the field expressions show.
        if (totale && f->FQuer)
            f->FQuer->CodiciRaggruppa[2] = int16_t(query::ComponiCodice(false, 0, true, 1));
        // The font is fixed so that the generated layout, which is compared byte for byte with a
        // stored file, does not depend on the form's default font.
        QFont arial(QStringLiteral("Arial"));
        arial.setPointSize(10);
        f->Stampa.FontReport = arial;
        return f;
    }

    // Presses "&Stampa" with the dialog driven by `scelta` (which presses OK or Cancel), the
    // designer by `designer`; prints go to PDF files.
    void Premi(TIBLQueryForm& f, const std::function<void(TTitStForm&)>& scelta,
               const std::function<void(printengine::DesignerWindow&)>& designer = {}) {
        // The hook answers the modal windows for as long as it lives, that is, until OnStampa has
        // returned. It may be entered again from inside itself: when `scelta` presses the designer
        // button, the designer window arrives here while the print dialog is still being handled.
        ModalHook hook([&](QDialog* d) {
            if (auto* t = qobject_cast<TTitStForm*>(d)) {
                scelta(*t);
                // Passes on the result left by the button that `scelta` pressed, so OK and Cancel
                // take their real paths.
                return t->result();
            }
            if (auto* w = qobject_cast<printengine::DesignerWindow*>(d)) {
                if (designer)
                    designer(*w);
                return int(QDialog::Accepted);
            }
            // A window that no test foresees is a failure, and it is rejected so that the run can
            // go on instead of waiting for a user.
            ADD_FAILURE() << "unexpected window " << d->objectName().toStdString();
            return int(QDialog::Rejected);
        });
        f.OnStampa(&f);
    }

    // Text of the i-th print. An index past the end gives an empty string, on which a "does not
    // contain" check would pass, so the tests assert the number of jobs first.
    QString Pdf(size_t i) const {
        return i < pdf_->Jobs().size() ? stampatest::TestoPdf(pdf_->Jobs()[i].pdfFile) : QString();
    }

    static inline QTemporaryDir* casa_ = nullptr;
    // Members are destroyed in reverse order, so the transaction goes before its database and the
    // PDF redirect before the folder it writes to.
    TIBDatabase db_;
    TIBTransaction tr_;
    std::unique_ptr<QTemporaryDir> bin_;
    QTemporaryDir cartellaPdf_;
    std::unique_ptr<PrintToPdfRedirect> pdf_ =
        std::make_unique<PrintToPdfRedirect>(cartellaPdf_.path());
};

// Compares the whole file byte for byte, so line ends, encoding and order of the blocks count as
// much as the values.
TEST_F(Stampa, LayoutTextOfASmallResultIsTheExpectedFile) {
    auto f = Apri();
    const QString percorso = bin_->path() + "/Nuova/QXTTemp.lst"; // its folder is made
    ASSERT_TRUE(reports::CreaFileLSTAvanzato(*f, percorso));
    EXPECT_EQ(LeggiFile(percorso),
              LeggiFile(QStringLiteral(VERDIX_SOURCE_DIR
                                       "/tests/reports/dati/StampaAvanzataPiccola.lst")));
    // Marks that a freshly generated layout is waiting; after a print the flag is down again, as
    // the advanced print test checks.
    EXPECT_TRUE(f->LayoutGenerato);
    EXPECT_EQ(f->TipoLayout, 0);
    EXPECT_TRUE(f->Stampa.TotaliPresenti);
}

TEST_F(Stampa, ColumnsAreDroppedAtTheUsableWidthInEveryBlock) {
    // Widths: A (2 characters) 20000, B (3) 6000, C and D (40) 80000 each: D reaches 186000.
    auto f = Apri(QStringLiteral("PROVA_LARGA"), false);
    // The second argument chooses the page: false is portrait, true landscape.
    const QString verticale = reports::TestoLSTAvanzato(*f, false);
    for (const char* nome : {"Columns", "Columns1", "HeaderColumns"}) {
        const Blocco b = LeggiBlocco(verticale, QLatin1String(nome));
        EXPECT_EQ(Larghezze(b), QStringList({"Width=20000", "Width=6000", "Width=80000"})) << nome;
        // Four frames beside three columns: D loses its column for lack of room but keeps its
        // frame, because frames follow the visible fields and not the columns that fit.
        EXPECT_EQ(b.cornici, 4) << nome;
    }
    // The same 186000 that is too wide for portrait fits the landscape page, so D is kept.
    const Blocco orizzontale = LeggiBlocco(reports::TestoLSTAvanzato(*f, true), "Columns");
    EXPECT_EQ(orizzontale.colonne.size(), 4);
    // A narrower first column lets the last one in: each block sums its own columns.
    f->Risposta()->FieldByName("C")->DisplayWidth = 30;
    // C falls from 80000 to 60000, that is 30 characters at 2000 each, and the sum becomes 20000 +
    // 6000 + 60000 + 80000 = 166000. The portrait limit thus lies between 166000 and 186000.
    const QString stretto = reports::TestoLSTAvanzato(*f, false);
    EXPECT_EQ(Larghezze(LeggiBlocco(stretto, "HeaderColumns")),
              QStringList({"Width=20000", "Width=6000", "Width=60000", "Width=80000"}));
    // A hidden field is neither a column nor a frame.
    f->Risposta()->FieldByName("A")->Visible = false;
    const Blocco senzaA = LeggiBlocco(reports::TestoLSTAvanzato(*f, false), "Columns");
    EXPECT_EQ(Larghezze(senzaA), QStringList({"Width=6000", "Width=60000", "Width=80000"}));
    EXPECT_EQ(senzaA.cornici, 3);
}

// On the amount, grouping 1 gives two fixed decimals, 2 none and 0 up to six optional ones. The
// integer stays a bare name with grouping 0, and the text field ignores the grouping. The "TOTALI"
// section puts "Totale." before the name.
TEST_F(Stampa, FieldExpressionsFollowTypeAndGrouping) {
    auto f = Apri();
    TField* importo = f->Risposta()->FieldByName("IMPORTO");
    TField* id = f->Risposta()->FieldByName("ID");
    TField* nome = f->Risposta()->FieldByName("NOME");
    const struct {
        TField* campo;
        int raggruppa;
        const char* tipo;
        const char* atteso;
    } casi[] = {
        {importo, 1, "DETTAGLI", "Fstr$(IMPORTO,\"---,---,---,--&.##\",1)"},
        {importo, 2, "TOTALI", "Fstr$(Totale.IMPORTO,\"---,---,---,---\",1)"},
        {importo, 0, "DETTAGLI", "Fstr$(IMPORTO,\"---,---,---,--&.######\",1)"},
        {id, 0, "DETTAGLI", "ID"},
        {id, 2, "DETTAGLI", "Fstr$(ID,\"---,---,---,---\",1)"},
        {nome, 1, "TOTALI", "Totale.NOME"},
    };
    for (const auto& c : casi) {
        // The code is written again for each case, always without the total flag, so the "Totale."
        // prefix in the expected texts can come only from the section name.
        f->FQuer->CodiciRaggruppa[size_t(c.campo->FieldNo())] =
            int16_t(query::ComponiCodice(false, 0, false, c.raggruppa));
        EXPECT_EQ(reports::FormattazioneCampoReportLSTAvanzato(*f, *c.campo, c.tipo),
                  QString::fromUtf8(c.atteso))
            << c.atteso;
    }
}

TEST_F(Stampa, DialogStartsFromTheOptionsFileAndWritesThemOnOk) {
    // The values must be in the file before the dialog is built, since its constructor is what
    // reads them.
    IniFile ini(Ini());
    ini.WriteString("DEMO_STAMPA", "NoteStampaDefault", "note salvate");
    ini.WriteString("DEMO_STAMPA", "StampaMemoEstesi", "Si");
    ini.WriteInteger("DEMO_STAMPA", "TipoStampa", 1);
    ini.WriteInteger("DEMO_STAMPA", "OrientamentoStampa", 1);
    ini.WriteString("DEMO_STAMPA", "RigheStampaQuery", "40");
    ini.WriteString("DEMO_STAMPA", "ReportQuery", "Mio");
    QString note, titolo = QStringLiteral("Il titolo");
    bool numera = false;
    TTitStForm d(nullptr, note, QStringLiteral("DEMO_STAMPA"), numera, titolo);
    d.show();
    EXPECT_EQ(d.EditTitolo->text(), "Il titolo");
    EXPECT_EQ(d.EditNoteDefault->text(), "note salvate");
    EXPECT_EQ(d.RadioGroup1->ItemIndex(), 1);
    EXPECT_EQ(d.RadioGroup2->ItemIndex(), 1);
    // The box starts checked although `numera` was passed as false: the variable carries the
    // answer out and does not set the starting state.
    EXPECT_TRUE(d.CheckNumeraPagine->isChecked());
    EXPECT_TRUE(d.CheckStampaMemoEstesi->isChecked());
    EXPECT_EQ(d.EditNumeroRigheStQuery->text(), "40");
    EXPECT_EQ(d.EditNomeReport->text(), "Mio"); // after the kind's own empty name

    // The kinds: what each shows and the font it starts the font dialog from.
    const struct {
        int tipo;
        bool font, edita, orientamento, righe;
        const char* nome;
        const char* famiglia;
    } casi[] = {
        {0, true, true, true, false, "", "Arial"},
        {1, true, false, false, true, "", "Courier New"},
        {2, false, false, false, true, "TEXT", "Courier New"},
    };
    for (const auto& c : casi) {
        // A name that belongs to no kind is put in first, so the check proves that choosing a kind
        // replaces the name, even with an empty one.
        d.EditNomeReport->setText("x");
        d.RadioGroup1->ClickItem(c.tipo);
        EXPECT_EQ(d.ButtonFontStampa->isVisible(), c.font) << c.tipo;
        EXPECT_EQ(d.ButtonEditReport->isVisible(), c.edita) << c.tipo;
        EXPECT_EQ(d.RadioGroup2->isVisible(), c.orientamento) << c.tipo;
        EXPECT_EQ(d.EditNumeroRigheStQuery->isVisible(), c.righe) << c.tipo;
        EXPECT_EQ(d.LabelNumeroRigheStQuery->isVisible(), c.righe) << c.tipo;
        EXPECT_EQ(d.EditNomeReport->text(), QLatin1String(c.nome)) << c.tipo;
        EXPECT_EQ(d.FontDialogo.family(), QLatin1String(c.famiglia)) << c.tipo;
    }

    d.EditNoteDefault->setText("nuove note");
    d.EditTitolo->setText("Altro titolo");
    d.CheckNumeraPagine->setChecked(false);
    d.CheckStampaMemoEstesi->setChecked(false);
    // The loop has left the dialog on kind 2, which hides the orientation, yet the value set here
    // is still expected in the file. The same kind explains the "2" and the "TEXT" read back
    // below.
    d.RadioGroup2->SetItemIndex(0);
    d.EditNumeroRigheStQuery->setText("30");
    d.OKBtn->click();
    // EsitoDialogo is 1 after OK and 2 after Cancel; it stays 0 while the dialog has not been
    // closed by either.
    EXPECT_EQ(d.EsitoDialogo, 1);
    EXPECT_EQ(note, "nuove note");
    EXPECT_EQ(titolo, "Altro titolo");
    EXPECT_FALSE(numera);
    const IniFile letto(Ini());
    EXPECT_EQ(letto.ReadString("DEMO_STAMPA", "NoteStampaDefault"), "nuove note");
    EXPECT_EQ(letto.ReadString("DEMO_STAMPA", "StampaMemoEstesi"), "No");
    EXPECT_EQ(letto.ReadString("DEMO_STAMPA", "TipoStampa"), "2");
    EXPECT_EQ(letto.ReadString("DEMO_STAMPA", "OrientamentoStampa"), "0");
    EXPECT_EQ(letto.ReadString("DEMO_STAMPA", "RigheStampaQuery"), "30");
    EXPECT_EQ(letto.ReadString("DEMO_STAMPA", "ReportQuery"), "TEXT");
}

TEST_F(Stampa, DialogRefusesTextTheFileCannotHoldAndCancelWritesNothing) {
    QString note, titolo;
    bool numera = false;
    {
        // The recorder takes the message in place of a user, so that its text and count can be
        // checked.
        MessageRecorder m;
        TTitStForm d(nullptr, note, QStringLiteral("DEMO_STAMPA"), numera, titolo);
        // The title has two characters outside plain ASCII; the message must quote the second one,
        // so that the user can find it.
        d.EditTitolo->setText(QStringLiteral("Titolo \u20ac \u4e2d"));
        d.OKBtn->click();
        // A refused title leaves the dialog undecided, so the user can correct it or, as here,
        // cancel.
        EXPECT_EQ(d.EsitoDialogo, 0);
        ASSERT_EQ(m.Count(), 1);
        EXPECT_TRUE(m.Last().text.contains(QStringLiteral("\u4e2d")))
            << m.Last().text.toStdString();
        d.CancelBtn->click();
        EXPECT_EQ(d.EsitoDialogo, 2);
    }
    // SetUp erased the section, so finding it here would mean that the refused OK or the Cancel
    // had written something.
    EXPECT_FALSE(IniFile(Ini()).SectionExists("DEMO_STAMPA"));
    EXPECT_TRUE(titolo.isEmpty());
}

TEST_F(Stampa, SfogliaTakesOnlyReportsOfTheReportFolder) {
    QString note, titolo;
    bool numera = false;
    TTitStForm d(nullptr, note, QStringLiteral("DEMO_STAMPA"), numera, titolo);
    d.CartellaIniziale = bin_->path() + "/Report";
    QTemporaryDir altrove;
    // Both files really exist, so only their folder can make the difference between the accepted
    // and the refused one.
    for (const QString& p : {bin_->path() + "/Report/Scelto.lst", altrove.filePath("Fuori.lst")}) {
        QFile x(p);
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    }
    // Presses the browse button and answers the file window with `file`. The window is recognised
    // by its object name, and Rejected is returned if another kind of dialog comes up.
    auto scegli = [&](const QString& file) {
        ModalHook hook([&](QDialog* dlg) {
            auto* fd = qobject_cast<QFileDialog*>(dlg);
            EXPECT_NE(fd, nullptr);
            if (!fd)
                return int(QDialog::Rejected);
            EXPECT_EQ(fd->objectName(), "OpenDialog1");
            fd->selectFile(file);
            return int(QDialog::Accepted);
        });
        d.ButtonSfogliaClick();
    };
    MessageRecorder m;
    scegli(altrove.filePath("Fuori.lst"));
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Last().text,
              "Attenzione: Sono ammessi report presenti nella directory " + d.CartellaIniziale);
    EXPECT_EQ(d.EditNomeReport->text(), "");
    scegli(bin_->path() + "/Report/Scelto.lst");
    // Still the one message from the refused file: the second choice raised none. The name is then
    // kept without folder and extension.
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(d.ReportScelto, "Scelto");
    EXPECT_EQ(d.EditNomeReport->text(), "Scelto");
}

TEST_F(Stampa, TextKindsGoToTheTextTableReport) {
    auto f = Apri();
    struct Chiamata {
        int tipo;
        QString nome;
        bool memo;
        int righe;
    };
    std::vector<Chiamata> chiamate;
    // Puts a recorder in place of the text table print, so the test sees which arguments the
    // dispatch hands over without printing.
    reports::ImpostaStampaTesto(
        [&](TIBLQueryForm&, int tipo, const QString& nome, bool memo, int righe) {
            chiamate.push_back({tipo, nome, memo, righe});
        });
    for (int tipo : {1, 2})
        Premi(*f, [&](TTitStForm& d) {
            d.RadioGroup1->ClickItem(tipo);
            d.EditNumeroRigheStQuery->setText("33");
            d.CheckStampaMemoEstesi->setChecked(tipo == 2);
            d.OKBtn->click();
        });
    // The third round is cancelled and must add no call, which is why two are expected after three
    // presses.
    Premi(*f, [&](TTitStForm& d) {
        d.RadioGroup1->ClickItem(1);
        d.CancelBtn->click();
    });
    // The recorder refers to the local `chiamate`, so it is removed before the checks: a failing
    // ASSERT returns at once and would leave it installed with a dangling reference.
    reports::ImpostaStampaTesto({});
    ASSERT_EQ(chiamate.size(), 2u);
    EXPECT_EQ(chiamate[0].tipo, 1);
    EXPECT_EQ(chiamate[0].nome, "");
    EXPECT_FALSE(chiamate[0].memo);
    EXPECT_EQ(chiamate[0].righe, 33);
    EXPECT_EQ(chiamate[1].tipo, 2);
    EXPECT_EQ(chiamate[1].nome, "TEXT");
    EXPECT_TRUE(chiamate[1].memo);
    EXPECT_TRUE(pdf_->Jobs().empty());
    EXPECT_EQ(f->TipoLayout, 1); // the last kind chosen, also when cancelled
}

TEST_F(Stampa, AdvancedPrintShowsHeadingsRowsTotalsAndPageNumbers) {
    auto f = Apri();
    Premi(*f, [](TTitStForm& d) {
        d.RadioGroup1->ClickItem(0);
        // The layout encloses texts in the diaeresis sign and literals in quotes, so notes holding
        // both show that they are escaped on the way to the file and come out unchanged in print.
        d.EditNoteDefault->setText("Le note \"tra virgolette\" \u00a8");
        d.OKBtn->click();
    });
    ASSERT_EQ(pdf_->Jobs().size(), 1u);
    EXPECT_TRUE(pdf_->Jobs()[0].layoutFile.endsWith("Report/QXTTemp.lst"))
        << pdf_->Jobs()[0].layoutFile.toStdString();
    const QString t = Pdf(0);
    // Blanks are collapsed before the search, so a text of several words is found even where the
    // PDF breaks it. "3.703,75" appears in no row and can come only from the totals.
    for (const char* atteso :
         {"ID", "NOME", "IMPORTO", "uno", "due", "tre", "1.234,50", "2.469,00", "0,25", "3.703,75",
          "Pagina n° 1", "Tabella: PROVA_STAMPA", "Le note \"tra virgolette\" \u00a8"})
        EXPECT_TRUE(t.simplified().contains(QString::fromUtf8(atteso))) << atteso << "\n"
                                                                        << t.toStdString();
    EXPECT_EQ(f->Stampa.TitoloReport, "Ditta: DEMO_STAMPA Tabella: PROVA_STAMPA  Data: " +
                                          formats::DateToStr(QDate::currentDate()));
    EXPECT_FALSE(f->LayoutGenerato);
    // The print walks through the result, and afterwards the grid must be live again and stand on
    // the first record.
    EXPECT_FALSE(f->Risposta()->ControlsDisabled());
    EXPECT_EQ(f->Risposta()->RecNo(), 1);
}

TEST_F(Stampa, EmptyResultWithTotalsPrintsTheTotalsRowAlone) {
    auto f = Apri(QStringLiteral("PROVA_VUOTA"));
    Premi(*f, [](TTitStForm& d) {
        d.RadioGroup1->ClickItem(0);
        d.OKBtn->click();
    });
    ASSERT_EQ(pdf_->Jobs().size(), 1u);
    const QString t = Pdf(0);
    EXPECT_TRUE(t.contains("IMPORTO")) << t.toStdString();
    // Exactly one zero amount: the total of IMPORTO. A second would mean that a blank detail row
    // had been printed.
    EXPECT_EQ(t.count("0,00"), 1) << t.toStdString();
}

TEST_F(Stampa, SingleRecordViewNeverTotals) {
    // Apri has set a total on IMPORTO, so its absence below is due to the single record view and
    // not to a missing code.
    auto f = Apri();
    f->MostraUnRecord();
    ASSERT_TRUE(f->VistaSingoloRecord);
    const QString testo = reports::TestoLSTAvanzato(*f, false);
    EXPECT_FALSE(testo.contains("[Columns1]"));
    EXPECT_TRUE(testo.contains("[Columns]"));
    // Seven is a mark: a print with totals would zero the accumulators or add to them, so finding
    // it unchanged proves that neither happened.
    f->Stampa.Accumulatori.fill(7);
    Premi(*f, [](TTitStForm& d) {
        d.RadioGroup1->ClickItem(0);
        d.OKBtn->click();
    });
    ASSERT_EQ(pdf_->Jobs().size(), 1u);
    EXPECT_FALSE(f->Stampa.TotaliPresenti);
    EXPECT_EQ(f->Stampa.Accumulatori[2], 7); // never zeroed nor added to
    const QString t = Pdf(0);
    EXPECT_TRUE(t.contains("NomeCampo") && t.contains("IMPORTO")) << t.toStdString();
    EXPECT_FALSE(t.contains("3.703,75")) << t.toStdString();
}

TEST_F(Stampa, MissingNamedReportAsksAndFallsBackOnYes) {
    auto f = Apri();
    const QString domanda =
        QStringLiteral("Report di tipo LST non trovato. Stampo con tracciati standard?");
    for (MsgResult risposta : {MsgResult::No, MsgResult::Yes}) {
        // A new recorder for each answer, so the count starts from zero and one question per press
        // is expected.
        MessageRecorder m{risposta};
        Premi(*f, [](TTitStForm& d) {
            d.RadioGroup1->ClickItem(0);
            d.EditNomeReport->setText("Manca");
            d.OKBtn->click();
        });
        ASSERT_EQ(m.Count(), 1);
        EXPECT_EQ(m.Last().text, domanda);
        EXPECT_EQ(m.Last().buttons, MsgButtons::YesNo);
    }
    ASSERT_EQ(pdf_->Jobs().size(), 1u); // No printed nothing
    EXPECT_TRUE(pdf_->Jobs()[0].layoutFile.endsWith("QXTTemp.lst"));
    EXPECT_TRUE(Pdf(0).contains("3.703,75"));
}

TEST_F(Stampa, StartErrorsAreReportedAndPrintNothing) {
    auto f = Apri();
    const QString nonLayout = bin_->path() + "/Report/Rotto.lst";
    {
        QFile x(nonLayout);
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
        x.write("questo non e' un report\r\n");
    }
    const QString manca = bin_->path() + "/Report/Manca.lst";
    MessageRecorder m;
    // Calls the print directly, without the dialog, to reach the two start errors: a file that is
    // no layout, then a file that does not exist. The messages are expected in this order.
    reports::StampaReportLstAvanzato(*f, 512, nonLayout);
    reports::StampaReportLstAvanzato(*f, 512, manca);
    EXPECT_EQ(m.Texts(),
              QStringList({"Attenzione: il file " + nonLayout +
                               " non è un report valido per questa query\r\nSugg.: controllare "
                               "i campi con totali alla fine.",
                           "Attenzione: file " + manca + " non trovato, impossibile continuare"}));
    EXPECT_TRUE(pdf_->Jobs().empty());
    // Neither early exit may leave the result's controls disabled, or the grid would stay frozen
    // after the error.
    EXPECT_FALSE(f->Risposta()->ControlsDisabled());
    // A report folder that cannot be made (a file stands in its place): an error, no print.
    const QString bloccato = bin_->path() + "/Bloccata";
    {
        QFile x(bloccato);
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    }
    // Lowered by hand first, so the check at the end shows that a failed creation does not raise
    // it.
    f->LayoutGenerato = false;
    EXPECT_FALSE(reports::CreaFileLSTAvanzato(*f, bloccato + "/QXTTemp.lst"));
    // The two start errors plus the one for the folder, since the same recorder is still at work.
    EXPECT_EQ(m.Count(), 3);
    EXPECT_FALSE(f->LayoutGenerato);
}

TEST_F(Stampa, DesignedTemporaryLayoutIsUsedOnceThenRegenerated) {
    auto f = Apri();
    // The designer saves the temporary layout with the title object printing a fixed text.
    auto modifica = [](printengine::DesignerWindow& w) {
        QString t = w.text();
        const QString da = QStringLiteral("Text=\u00a8Titolo\u00a8");
        // Makes sure there is something to replace; without it an altered layout would be saved
        // unchanged and the failure would show only in the PDF. It leaves just this lambda, not
        // the test.
        ASSERT_TRUE(t.contains(da));
        // The title variable becomes a quoted literal inside the same delimiters, so the designed
        // print can be told from a regenerated one by its text.
        t.replace(da, QStringLiteral("Text=\u00a8\"MODIFICATO NEL DESIGNER\"\u00a8"));
        w.setText(t);
        ASSERT_TRUE(w.save());
    };
    auto stampa = [](TTitStForm& d) {
        d.RadioGroup1->ClickItem(0);
        d.OKBtn->click();
    };
    // A first print makes the advanced kind the current one; then the designer, then OK.
    Premi(*f, stampa);
    Premi(
        *f,
        [](TTitStForm& d) {
            d.RadioGroup1->ClickItem(0);
            // The designer opens and saves while the print dialog is still up; the OK that follows
            // must print the saved file and not generate it again.
            d.ButtonEditReport->click();
            d.OKBtn->click();
        },
        modifica);
    Premi(*f, stampa);
    ASSERT_EQ(pdf_->Jobs().size(), 3u);
    EXPECT_FALSE(Pdf(0).contains("MODIFICATO NEL DESIGNER"));
    EXPECT_TRUE(Pdf(1).contains("MODIFICATO NEL DESIGNER")) << Pdf(1).toStdString();
    EXPECT_FALSE(Pdf(2).contains("MODIFICATO NEL DESIGNER"));
    // The third print shows the usual title again, so the designed layout was spent by the second
    // one.
    EXPECT_TRUE(Pdf(2).contains("Ditta: DEMO_STAMPA"));
}

TEST_F(Stampa, InstallationHooksThePrintButton) {
    // Comes before the form is built. The form is made directly and not through Apri, so
    // AllestisciStampa is not called on it here and the installation alone must account for the
    // handler.
    reports::InstallaReport();
    TIBLQueryForm f(&db_, QStringLiteral("DEMO_STAMPA"), bin_->path() + "/", bin_->path() + "/",
                    QStringLiteral("PROVA_STAMPA"));
    EXPECT_TRUE(bool(f.OnStampa));
}

} // namespace
