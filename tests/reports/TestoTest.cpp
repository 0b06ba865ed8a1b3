// The text-table report on a real archive: the text lines of a result (cells, widths, the 137
// cut, grouped numbers, memo lines, totals), their paging into the page and line tables, the
// alternative tables of a second user, and the two prints, through the print engine and through
// the report-job engine, read back from PDF with pdftotext.

#include "Gentabst.h"

#include "DbHelpers.h"
#include "FormHelpers.h"
#include "HostCore.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "LocalTable.h"
#include "MessageBox.h"
#include "ModelloQuery.h"
#include "TL6.h"
#include "TestoTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using reports::TGenTabStForm;

// Splits the pdftotext output at form feeds. pdftotext puts one after each page, so the split
// leaves a blank piece after the last page, dropped here so that the list has one entry per page.
// When the program fails or takes longer than 30 seconds, the list is a single line saying so,
// which shows up in the output of a failed comparison.
QStringList PagineDelPdf(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {QStringLiteral("pdftotext failed")};
    QStringList pagine = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pagine.isEmpty() && pagine.last().trimmed().isEmpty())
        pagine.removeLast();
    return pagine;
}

// The non-empty lines of a PDF's text with their blanks made single, for comparing prints made
// in different fonts.
QStringList RigheNormalizzate(const QString& pdf) {
    static const QRegularExpression spazi(QStringLiteral("\\s+"));
    QStringList r;
    for (const QString& pagina : PagineDelPdf(pdf))
        for (QString riga : pagina.split(QLatin1Char('\n'))) {
            // Any run of blanks becomes one and the ends are trimmed, so "|1          |Voce 1
            // |  1.234,50|" compares as "|1 |Voce 1 | 1.234,50|". Column widths are therefore not
            // tested through this function; the tests on the line table do that.
            riga = riga.replace(spazi, QStringLiteral(" ")).trimmed();
            if (!riga.isEmpty())
                r << riga;
        }
    return r;
}

// Builds one archive for the whole suite and gives each test its own connection, work folder and
// message recorder. Tests only read the archive, so their order does not matter, while the print
// tables go under the work folder and start from nothing each time.
class Testo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testotest::Applicazione();
        casa_ = new QTemporaryDir;
        ASSERT_TRUE(casa_->isValid());
        ASSERT_EQ(hostcore::InitHome(casa_->path(), true, 5), hostcore::InitResult::Created);
        TIBDatabase db;
        hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
        testdb::Exec(db, "CREATE TABLE VOCI (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(20), "
                         "IMPORTO DOUBLE PRECISION)");
        // Row 1 has a value that needs grouping and decimals, row 2 a zero, and the others their
        // own number, so that each line and the totals can be worked out by hand. Fifty rows are
        // enough to spill onto a second page of 50 lines.
        for (int i = 1; i <= 50; ++i)
            testdb::Exec(db, "INSERT INTO VOCI VALUES (:I, :N, :V)",
                         {i, QStringLiteral("Voce %1").arg(i),
                          i == 1 ? QVariant(1234.5) : (i == 2 ? QVariant(0.0) : QVariant(i))});
        testdb::Exec(db, "CREATE TABLE VUOTA (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(8))");
        testdb::Exec(db, "CREATE TABLE MEMO (ID INTEGER NOT NULL PRIMARY KEY, NOTE BLOB SUB_TYPE "
                         "TEXT)");
        // Three short lines with CR LF between them: the memo test needs the line ends to tell the
        // extended form from the single-line one.
        testdb::Exec(db, "INSERT INTO MEMO VALUES (7, :T)",
                     {QStringLiteral("alfa\r\nbeta\r\ngamma")});
        testdb::Exec(db, "CREATE TABLE LARGA (A VARCHAR(60), B VARCHAR(60), C VARCHAR(60))");
        // Three full cells of 60 would need 184 characters with their bars, well past the 137
        // limit, and a different letter in each shows where the cut falls.
        testdb::Exec(db, "INSERT INTO LARGA VALUES (:A, :B, :C)",
                     {QString(60, 'a'), QString(60, 'b'), QString(60, 'c')});
    }
    static void TearDownTestSuite() {
        delete casa_;
        casa_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(lavoro_.isValid());
        // Database and transaction are tied to each other before StartTransaction, which needs to
        // know the database it works on.
        tr_.SetDefaultDatabase(&db_);
        hostcore::OpenDatabase(db_, hostcore::DemoArchivePath(casa_->path()));
        db_.SetDefaultTransaction(&tr_);
        tr_.StartTransaction();
    }

    // A builder on `tabella` with its result shown, its print state set as the print command
    // sets it.
    std::unique_ptr<TIBLQueryForm> Risultato(const QString& tabella, const QStringList& campi,
                                             bool numerazione = true) {
        // The form gets the test's own folder as its work directory, which is where the print
        // tables appear under STAMPE/TEXT. The query runs by clicking the form's own button, as a
        // user would, and any message it raises fails the test before a print is tried.
        auto f =
            std::make_unique<TIBLQueryForm>(&db_, QStringLiteral("DEMO"), lavoro_.path(),
                                            hostcore::DemoBinDirectory(casa_->path()), tabella);
        f->show();
        f->ImpostaModello(query::RiempiModello(campi));
        f->findChild<QPushButton*>("ButtonEseguiInterrogazione")->click();
        EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
        f->Stampa.TitoloReport = QStringLiteral("Titolo della prova");
        f->Stampa.NoteReport = QStringLiteral("Note della prova");
        f->Stampa.NumerazioneTesto = numerazione;
        return f;
    }

    // The lines of the line table, page by page.
    static std::vector<QStringList> Pagine(TGenTabStForm& g) {
        // Page numbers start at 1, so page p goes into element p - 1. The rows must come in page
        // and line order: each line number is checked against the count already collected for its
        // page, which catches gaps, duplicates and lines out of order. A page number with no lines
        // would show as an empty list.
        std::vector<QStringList> pagine;
        TLocalTable& r = *g.TabRigheT;
        r.FetchAll();
        const int np = r.FieldByName("NumeroPagina")->FieldNo();
        const int nr = r.FieldByName("NumeroRiga")->FieldNo();
        const int d = r.FieldByName("Descrizione")->FieldNo();
        for (int i = 0; i < r.RecordCount(); ++i) {
            const int p = r.RowValue(i, np).toInt();
            if (int(pagine.size()) < p)
                pagine.resize(size_t(p));
            QStringList& righe = pagine[size_t(p - 1)];
            EXPECT_EQ(r.RowValue(i, nr).toInt(), righe.size() + 1) << "page " << p;
            righe << r.RowValue(i, d).toString();
        }
        return pagine;
    }

    // Static because the suite's setup and teardown run without a test object; each test reaches
    // the same archive through it.
    static inline QTemporaryDir* casa_ = nullptr;
    // Members are destroyed in reverse order, so the transaction goes before its database and this
    // folder goes last.
    QTemporaryDir lavoro_;
    TIBDatabase db_;
    TIBTransaction tr_;
    MessageRecorder messaggi_;
};

// A cell adds its text and a closing bar, and the text is shortened so that the bar still fits in
// position 137. From 127 characters, a cell of 10 keeps 9: 127 + 9 + 1 = 137. At 136 only a bar
// would fit, so the line stays as it is, as it does at 137.
TEST(TestoCelle, CellsStopTheLineAt137) {
    const struct {
        int lunghezza; // of the line before the cell
        int cella;
        int attesa;
    } casi[] = {{1, 10, 12},   {126, 10, 137}, {127, 10, 137}, {130, 40, 137},
                {135, 5, 137}, {136, 5, 136},  {137, 1, 137}};
    for (const auto& c : casi) {
        QString riga = "|" + QString(c.lunghezza - 1, 'x');
        reports::AggiungiCella(riga, QString(c.cella, 'c'));
        EXPECT_EQ(riga.size(), c.attesa) << c.lunghezza << "+" << c.cella;
        // Only lines that grew are checked for the ending: a shortened cell must still show some
        // text and be closed by its bar.
        if (c.attesa > c.lunghezza) {
            EXPECT_TRUE(riga.endsWith("c|")) << c.lunghezza << "+" << c.cella;
        }
    }
}

// With numbering, a page of 50 lines is 5 headings, 43 data lines, a dash line and the page
// number; without it, the last two become data lines, making 45.
TEST_F(Testo, PagesHoldTheHeadingsTheirLinesAndTheNumber) {
    const struct {
        bool numerazione;
        int datiPrimaPagina;
    } casi[] = {{true, 43}, {false, 45}};
    for (const auto& c : casi) {
        auto f = Risultato("VOCI", {"ID", "NOME", "IMPORTO"}, c.numerazione);
        // IMPORTO grouped with two decimals.
        f->FQuer->CodiciRaggruppa[2] = int16_t(query::ComponiCodice(false, 0, false, 1));
        auto g = reports::GeneraTabelleTesto(*f, false, 50);
        const auto pagine = Pagine(*g);
        ASSERT_EQ(pagine.size(), 2u) << c.numerazione;
        EXPECT_EQ(g->TabTestatT->RecordCount(), 2);
        const QString intestazione = "|ID         |NOME                |IMPORTO   |";
        // The dash line is as wide as the heading, 45 characters here: cells of 11, 20 and 10 plus
        // four bars.
        const QString trattini(intestazione.size(), '-');
        for (size_t p = 0; p < 2; ++p) {
            const QStringList& righe = pagine[p];
            ASSERT_EQ(righe.size(), 50) << c.numerazione << " page " << p + 1;
            EXPECT_EQ(righe.mid(0, 5), (QStringList{"Titolo della prova", "Note della prova", "",
                                                    intestazione, trattini}));
            if (c.numerazione) {
                EXPECT_EQ(righe[48], trattini);
                EXPECT_EQ(righe[49], QStringLiteral("Pagina N° %1").arg(p + 1));
            }
        }
        const QStringList& prima = pagine[0];
        EXPECT_EQ(prima[5], "|1          |Voce 1              |  1.234,50|");
        // Row 2 holds 0.0, and a zero in this column prints as an empty cell, not as 0,00.
        EXPECT_EQ(prima[6], "|2          |Voce 2              |          |");
        // The last data line of page 1, index 47 or 49. Negative widths pad on the right, so "Voce
        // " plus 15 makes the 20 of NOME; the amount, such as 43,00, is aligned right in 10.
        EXPECT_EQ(prima[5 + c.datiPrimaPagina - 1],
                  QStringLiteral("|%1|Voce %2|")
                          .arg(QString::number(c.datiPrimaPagina), -11)
                          .arg(c.datiPrimaPagina, -15) +
                      QStringLiteral("%1|").arg(QString::number(c.datiPrimaPagina) + ",00", 10));
        // The rest of the rows on page 2, then blank lines that keep the cell bars.
        const QStringList& seconda = pagine[1];
        // Page 2 gets 7 rows with numbering and 5 without, so row 50 is at index 11 or 9 and the
        // filler starts just after it.
        const int resto = 50 - c.datiPrimaPagina;
        EXPECT_TRUE(seconda[5 + resto - 1].startsWith("|50         |Voce 50"));
        EXPECT_EQ(seconda[5 + resto], "|           |                    |          |");
    }
}

TEST_F(Testo, TotalsAndAnEmptyResult) {
    {
        // A page of 100 lines keeps all the rows and the totals together, so the indexes below
        // need no page arithmetic.
        auto f = Risultato("VOCI", {"ID", "NOME", "IMPORTO"});
        // The third argument asks for the column's total. The fourth is what differs in the
        // output: 0 prints 1.275 for ID, 1 prints 2.506,50 for IMPORTO. NOME has no code set and
        // its totals cell stays blank.
        f->FQuer->CodiciRaggruppa[0] = int16_t(query::ComponiCodice(false, 0, true, 0));
        f->FQuer->CodiciRaggruppa[2] = int16_t(query::ComponiCodice(false, 0, true, 1));
        auto g = reports::GeneraTabelleTesto(*f, false, 100);
        const auto pagine = Pagine(*g);
        ASSERT_EQ(pagine.size(), 1u);
        // 5 headings, 50 rows, the dash line and the totals: 1 + ... + 50 = 1275 for ID,
        // 1234.5 + 0 + (3 + ... + 50) = 2506.5 for IMPORTO.
        const QStringList& righe = pagine[0];
        EXPECT_EQ(righe[55], QString(righe[3].size(), '-'));
        EXPECT_EQ(righe[56], "|1.275      |                    |  2.506,50|");
        // The running sum stays readable in the form's print state after the tables are made, as a
        // number and not as formatted text.
        EXPECT_DOUBLE_EQ(double(f->Stampa.Accumulatori[0]), 1275.0);
    }
    // An empty result gives one page: the headings, blank lines and the page number.
    auto f = Risultato("VUOTA", {"ID", "NOME"});
    auto g = reports::GeneraTabelleTesto(*f, false, 50);
    const auto pagine = Pagine(*g);
    ASSERT_EQ(pagine.size(), 1u);
    ASSERT_EQ(pagine[0].size(), 50);
    EXPECT_EQ(pagine[0][5], "|           |        |");
    // Index 47 is the last of the 43 data lines; 48 is the dash line and 49 the page number, so
    // the filler reaches exactly to the footer.
    EXPECT_EQ(pagine[0][47], "|           |        |");
    EXPECT_EQ(pagine[0][49], "Pagina N° 1");
}

TEST_F(Testo, MemoRowsAndTheCutAt137) {
    {
        // The NOTE cell is 10 wide. Extended memos take one line per memo line, with ID only on
        // the first. Otherwise CR and LF each become a blank and the text is cut: "alfa", two
        // blanks and "beta" fill the 10, and "gamma" is lost.
        auto f = Risultato("MEMO", {"ID", "NOTE"});
        const struct {
            bool memoEstesi;
            QStringList righe;
        } casi[] = {
            {true,
             {"|7          |alfa      |", "|           |beta      |", "|           |gamma     |"}},
            {false, {"|7          |alfa  beta|"}},
        };
        for (const auto& c : casi) {
            auto g = reports::GeneraTabelleTesto(*f, c.memoEstesi, 50);
            // One line more than expected is read, and it must be blank, which proves that the
            // memo produced no further lines.
            EXPECT_EQ(Pagine(*g)[0].mid(5, c.righe.size() + 1),
                      c.righe + QStringList{"|           |          |"})
                << c.memoEstesi;
        }
    }
    auto f = Risultato("LARGA", {"A", "B", "C"});
    auto g = reports::GeneraTabelleTesto(*f, false, 50);
    // The first two cells and their bars take 1 + 60 + 1 + 60 + 1 = 123 characters, which leaves
    // 13 for the third before its bar at 137.
    const QString attesa =
        "|" + QString(60, 'a') + "|" + QString(60, 'b') + "|" + QString(13, 'c') + "|";
    ASSERT_EQ(attesa.size(), 137);
    // The line is built 137 long but comes back from the table with 136, so the closing bar is
    // missing from the stored text.
    EXPECT_EQ(Pagine(*g)[0][5], attesa.left(136));
}

// Another user printing at the same time holds the standard tables: this print takes the next
// names and deletes them at the end; the standard ones stay.
TEST_F(Testo, TablesHeldElsewhereMoveToAlternativeNames) {
    auto f = Risultato("VOCI", {"ID", "NOME"});
    reports::GeneraTabelleTesto(*f, false, 50).reset(); // the standard tables now exist
    const QString testate = lavoro_.filePath("STAMPE/TEXT/TESTATT");
    const QString righe = lavoro_.filePath("STAMPE/TEXT/RIGHET");
    // These two stay open until the test ends; while they do, the standard names count as taken
    // and the next print must choose others.
    TLocalTable altraTestata, altreRighe;
    altraTestata.DatabaseName = testate;
    altraTestata.TableName = "TESTATT.DB";
    altreRighe.DatabaseName = righe;
    altreRighe.TableName = "RIGHET.DB";
    altraTestata.Open();
    altreRighe.Open();

    auto g = reports::GeneraTabelleTesto(*f, false, 50);
    EXPECT_EQ(g->TabTestatT->TableName, "TESTA01.DB");
    EXPECT_EQ(g->TabRigheT->TableName, "RIGHE01.DB");
    EXPECT_EQ(Pagine(*g).size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(righe + "/RIGHE01.DB"));
    // Destroying the result is what deletes the alternative tables, so their files are checked for
    // existence before this and for absence after it.
    g.reset();
    EXPECT_FALSE(QFileInfo::exists(testate + "/TESTA01.DB"));
    EXPECT_FALSE(QFileInfo::exists(righe + "/RIGHE01.DB"));
    EXPECT_TRUE(QFileInfo::exists(testate + "/TESTATT.DB"));
    EXPECT_TRUE(QFileInfo::exists(righe + "/RIGHET.DB"));
}

// The standard tables of an earlier print are taken again under their names and hold only the
// new lines, in files that keep the fields and the key of the tables.
TEST_F(Testo, TheStandardTablesComeBackEmpty) {
    // The first print leaves two pages, 100 lines and 2 headers, in the standard tables. The
    // second, of an empty result, makes one page, so any leftover would raise the counts of 50 and
    // 1 checked below.
    auto f = Risultato("VOCI", {"ID", "NOME"});
    reports::GeneraTabelleTesto(*f, false, 50).reset();
    auto vuota = Risultato("VUOTA", {"ID", "NOME"});
    auto g = reports::GeneraTabelleTesto(*vuota, false, 50);
    EXPECT_EQ(g->TabTestatT->TableName, "TESTATT.DB");
    EXPECT_EQ(g->TabRigheT->TableName, "RIGHET.DB");
    // The result is released first, so that the tables are read from their files by a new reader
    // and not through the objects that wrote them.
    g.reset();

    TLocalTable righe;
    righe.DatabaseName = lavoro_.filePath("STAMPE/TEXT/RIGHET");
    righe.TableName = "RIGHET.DB";
    righe.Open();
    righe.FetchAll();
    EXPECT_EQ(righe.RecordCount(), 50); // one page of the empty result
    EXPECT_EQ(righe.PrimaryIndexFields, "NumeroPagina;NumeroRiga");
    QStringList campi;
    for (TField* c : righe.Fields())
        campi << c->FieldName();
    EXPECT_EQ(campi, QStringList({"NumeroPagina", "NumeroRiga", "TipoRiga", "Descrizione"}));
    EXPECT_EQ(righe.FieldByName("Descrizione")->Size(), reports::kLunghezzaDescrizione);
    TLocalTable testate;
    testate.DatabaseName = lavoro_.filePath("STAMPE/TEXT/TESTATT");
    testate.TableName = "TESTATT.DB";
    testate.Open();
    testate.FetchAll();
    EXPECT_EQ(testate.RecordCount(), 1);
}

// Both kinds to PDF show the same lines; the generated layout counts as the simple one; a
// missing layout or descriptor is told.
TEST_F(Testo, BothKindsPrintTheSameLines) {
    // The total on IMPORTO puts the totals line into both prints too, so the comparison covers it.
    auto f = Risultato("VOCI", {"ID", "NOME", "IMPORTO"});
    f->FQuer->CodiciRaggruppa[2] = int16_t(query::ComponiCodice(false, 0, true, 1));
    QTemporaryDir uscita;
    // While this object lives, prints become PDF files in the folder and are listed as jobs in the
    // order made. The folder is declared first so that it outlives the redirect.
    printengine::PrintToPdfRedirect redirect(uscita.path());
    // Kind 1 with an empty layout name makes the engine's layout itself: the form is marked as
    // having a generated one, and QXTTemp.lst appears in the Report folder.
    reports::StampaTabellaTesto(*f, 1, QString(), false, 50);
    ASSERT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    EXPECT_TRUE(f->LayoutGenerato);
    EXPECT_EQ(f->TipoLayout, 1);
    EXPECT_TRUE(QFileInfo::exists(
        QDir(hostcore::DemoBinDirectory(casa_->path())).filePath("Report/QXTTemp.lst")));
    reports::StampaTabellaTesto(*f, 2, QStringLiteral("TEXT"), false, 50);
    ASSERT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    ASSERT_EQ(redirect.Jobs().size(), 2u);
    EXPECT_EQ(redirect.Jobs()[0].pages, 2);
    EXPECT_EQ(redirect.Jobs()[1].pages, 2);
    const QStringList uno = RigheNormalizzate(redirect.Jobs()[0].pdfFile);
    const QStringList due = RigheNormalizzate(redirect.Jobs()[1].pdfFile);
    EXPECT_EQ(uno, due);
    EXPECT_TRUE(uno.contains("|1 |Voce 1 | 1.234,50|")) << uno.join('\n').toStdString();
    EXPECT_TRUE(uno.contains("Pagina N° 2"));
    // The title is counted twice because it is repeated at the top of both pages.
    EXPECT_EQ(uno.count("Titolo della prova"), 2);

    // A name that does not exist stops each kind with one message: a fixed text for kind 2, one
    // naming the file for kind 1. The recorder is cleared in between so that the second count
    // starts at zero, and the job count must still be 2, since neither attempt printed.
    reports::StampaTabellaTesto(*f, 2, QStringLiteral("NONCE"), false, 50);
    EXPECT_EQ(messaggi_.Texts(), QStringList{reports::kErroreMotoreReport});
    messaggi_.Clear();
    reports::StampaTabellaTesto(*f, 1, QStringLiteral("NONCE"), false, 50);
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_TRUE(messaggi_.Last().text.startsWith("Attenzione: file "));
    EXPECT_TRUE(messaggi_.Last().text.endsWith(" non trovato, impossibile continuare"));
    EXPECT_EQ(redirect.Jobs().size(), 2u);
}

} // namespace
