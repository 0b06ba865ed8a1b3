// The builder's window on a demo archive: the model grid and its keys, the run and its failures,
// the result view with its drawing, keys and single-record view, the copy of the statement, the
// record count, and the opening from a grid with the folders of the parameter file.

#include "IBLquery.h"
#include "ApriQuery.h"
#include "DataSet.h"
#include "DbHelpers.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBFquer.h"
#include "IBX.h"
#include "IniFile.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "Paths.h"
#include "QtPrinters.h"
#include "QueryTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using query::TModello;
using query::TRigaQuery;

constexpr int kLanci = 1500;

// One demo home for the suite: its archive holds launches, clients and items.
class Builder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        querytest::Applicazione();
        casa_ = new QTemporaryDir;
        ASSERT_TRUE(casa_->isValid());
        ASSERT_EQ(hostcore::InitHome(casa_->path(), true, kLanci), hostcore::InitResult::Created);
        TIBDatabase db;
        hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
        // A small table with a long memo and a few numbers, for the result view.
        testdb::Exec(db, "CREATE TABLE NOTE_PROVA (ID INTEGER NOT NULL PRIMARY KEY, TESTO "
                         "BLOB SUB_TYPE TEXT, IMPORTO DOUBLE PRECISION, NOME VARCHAR(20))");
        testdb::Exec(db, "INSERT INTO NOTE_PROVA VALUES (1, :T, 1234.5, 'uno')",
                     {QString(250, QLatin1Char('x'))});
        testdb::Exec(db, "INSERT INTO NOTE_PROVA VALUES (2, 'breve', 0, 'due')");
    }
    static void TearDownTestSuite() {
        delete casa_;
        casa_ = nullptr;
    }

    void SetUp() override {
        hostcore::OpenDatabase(db_, hostcore::DemoArchivePath(casa_->path()));
        tr_.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr_.SetDefaultDatabase(&db_);
        db_.SetDefaultTransaction(&tr_);
        tr_.StartTransaction();
    }

    std::unique_ptr<TIBLQueryForm> Apri(const QString& tabella = QStringLiteral("VERDIXLANCI")) {
        auto f = std::make_unique<TIBLQueryForm>(&db_, QStringLiteral("DEMO"), casa_->path(),
                                                 casa_->path(), tabella);
        f->show();
        return f;
    }

    static void Tasto(QWidget* w, int tasto) {
        QKeyEvent premuto(QEvent::KeyPress, tasto, Qt::NoModifier);
        QApplication::sendEvent(w, &premuto);
        QKeyEvent rilasciato(QEvent::KeyRelease, tasto, Qt::NoModifier);
        QApplication::sendEvent(w, &rilasciato);
    }

    static void VaiA(TIBLQueryForm& f, const QString& nome) {
        ASSERT_TRUE(f.TabIntTmp->Locate(QStringLiteral("Nome"), nome)) << nome.toStdString();
    }

    static QStringList Righe(const TModello& m) {
        QStringList r;
        for (const TRigaQuery& x : m)
            r << QStringLiteral("%1|%2|%3").arg(x.Nome).arg(x.Mostra).arg(x.Condizione);
        return r;
    }

    static QPushButton* Pulsante(QWidget& f, const char* nome) {
        auto* b = f.findChild<QPushButton*>(QLatin1String(nome));
        EXPECT_NE(b, nullptr) << nome;
        return b;
    }

    static inline QTemporaryDir* casa_ = nullptr;
    // No message of the builder waits for a user: what a test does not expect is seen here.
    MessageRecorder inattesi_;
    void TearDown() override {
        EXPECT_TRUE(inattesi_.Empty()) << inattesi_.Texts().join('\n').toStdString();
    }
    TIBDatabase db_;
    TIBTransaction tr_;
};

TEST_F(Builder, OpensOnTheMainTableWithItsFieldsShown) {
    auto f = Apri();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Query - Ditta: DEMO"));
    EXPECT_EQ(f->size(), QSize(640, 480));
    const TModello m = f->Modello();
    const QStringList campi = testdb::Texts(
        db_, "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
             "'VERDIXLANCI' ORDER BY RDB$FIELD_POSITION");
    ASSERT_EQ(int(m.size()), campi.size());
    for (size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].Numero, int(i) + 1);
        EXPECT_EQ(m[i].Nome, campi[int(i)]);
        EXPECT_EQ(m[i].Mostra, 1);
        EXPECT_TRUE(m[i].Condizione.isEmpty());
    }
    // The query view's buttons and help; the result view's are hidden.
    for (const char* b :
         {"ButtonEseguiInterrogazione", "ButtonSelezionaTutto", "ButtonDeselezionaTutto",
          "ButtonAggiungiTabella", "ButtonEliminaTabella", "ButtonElabAvanzate", "ButtonChiudi"})
        EXPECT_TRUE(Pulsante(*f, b)->isVisible()) << b;
    EXPECT_EQ(Pulsante(*f, "ButtonEliminaTabella")->text(), QStringLiteral("E&limina tabella "));
    EXPECT_FALSE(Pulsante(*f, "ButtonNRec")->isVisible());
    QStringList aiuti;
    for (QLabel* l : f->findChildren<QLabel*>())
        if (l->isVisible())
            aiuti << l->text();
    EXPECT_TRUE(aiuti.contains("F9 Editor condiz.") && aiuti.contains("'gg/mm/aaaa'"));

    // The condition's width follows the grid's.
    for (int larghezza : {640, 900}) {
        f->resize(larghezza, 480);
        QApplication::processEvents();
        EXPECT_EQ(f->TabIntTmp->FieldByName("Condizione")->DisplayWidth,
                  TIBLQueryForm::LarghezzaCondizione(f->DBGridInt->width()))
            << larghezza;
    }
    EXPECT_EQ(TIBLQueryForm::LarghezzaCondizione(630), 51);
    EXPECT_EQ(TIBLQueryForm::LarghezzaCondizione(237), 1);

    // No row is added by the user; the builder's own operations add them.
    const int prima = f->TabIntTmp->RecordCount();
    f->TabIntTmp->Append();
    EXPECT_EQ(f->TabIntTmp->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(f->TabIntTmp->RecordCount(), prima);
}

TEST_F(Builder, KeysActOnFieldRowsAndHeadersKeepTheirRows) {
    auto f = Apri();
    TModello m = f->Modello();
    m.push_back({int16_t(m.back().Numero + 1), "CLIENTI = A", 9, ""});
    m.push_back({int16_t(m.back().Numero + 1), "A.CODICE", 8, "CODICE_CLIENTE"});
    m.push_back({int16_t(m.back().Numero + 1), "A.RAGSOC", 1, ""});
    f->ImpostaModello(m);
    QWidget* griglia = f->DBGridInt;

    // F3 on a header does nothing; on a field it switches the row's code.
    VaiA(*f, "CLIENTI = A");
    Tasto(griglia, Qt::Key_F3);
    VaiA(*f, "LOTTO");
    Tasto(griglia, Qt::Key_F3);
    // F9 opens the editor on any row, but only a field row stores what it gives.
    int aperture = 0;
    ModalHook editor([&](QDialog* d) {
        ++aperture;
        auto* memo = d->findChild<QPlainTextEdit*>();
        EXPECT_NE(memo, nullptr);
        if (memo)
            memo->setPlainText(QStringLiteral("(A.RAGSOC\r\nLIKE 'B%')"));
        return int(QDialog::Accepted);
    });
    VaiA(*f, "CLIENTI = A");
    Tasto(griglia, Qt::Key_F9);
    VaiA(*f, "A.RAGSOC");
    Tasto(griglia, Qt::Key_F9);
    EXPECT_EQ(aperture, 2);
    // F4 opens a parenthesis on an empty condition; F5 appends the field's name.
    VaiA(*f, "STATUS");
    Tasto(griglia, Qt::Key_F4);
    f->DBGridInt->closePersistentEditor(f->DBGridInt->currentIndex());
    Tasto(griglia, Qt::Key_F5);

    const QStringList righe = Righe(f->Modello());
    EXPECT_TRUE(righe.contains("CLIENTI = A|9|"));
    EXPECT_TRUE(righe.contains("LOTTO|0|"));
    EXPECT_TRUE(righe.contains("A.RAGSOC|1|(A.RAGSOCLIKE 'B%')"));
    EXPECT_TRUE(righe.contains("STATUS|1|(STATUS")) << righe.join('\n').toStdString();

    // A condition typed on a link row is not stored; on a field row it is.
    const int colonna = 2; // Nome, M, Condizione
    auto* modello = f->DBGridInt->model();
    VaiA(*f, "A.CODICE");
    EXPECT_FALSE(modello->setData(modello->index(f->TabIntTmp->RecNo() - 1, colonna), "X"));
    VaiA(*f, "PESO");
    EXPECT_TRUE(modello->setData(modello->index(f->TabIntTmp->RecNo() - 1, colonna), "(PESO>1)"));
    const QStringList dopo = Righe(f->Modello());
    EXPECT_TRUE(dopo.contains("A.CODICE|8|CODICE_CLIENTE"));
    EXPECT_TRUE(dopo.contains("PESO|1|(PESO>1)"));

    // A locked query refuses the selection buttons with their message and F3 silently.
    MessageRecorder messaggi;
    f->QueryBloccata = true;
    Pulsante(*f, "ButtonDeselezionaTutto")->click();
    EXPECT_EQ(messaggi.Texts(), QStringList{query::kQueryBloccata});
    VaiA(*f, "PESO");
    Tasto(griglia, Qt::Key_F3);
    EXPECT_TRUE(Righe(f->Modello()).contains("PESO|1|(PESO>1)"));
}

TEST_F(Builder, AFailingRunSaysSoAndStaysOnTheQuery) {
    auto f = Apri();
    const struct {
        const char* caso;
        TModello aggiunte;
        const char* condizioneLotto;
    } casi[] = {
        {"unbalanced quote", {}, "(LOTTO='A)"},
        {"unbalanced parenthesis", {}, "((LOTTO='A')"},
        // The letter after Z is no alias the database takes.
        {"alias after Z",
         {{0, "CLIENTI = [", 9, ""}, {0, "[.CODICE", 8, "CODICE_CLIENTE"}, {0, "[.CITTA", 1, ""}},
         ""},
        // A link between fields of different types.
        {"link of another type", {{0, "CLIENTI = A", 9, ""}, {0, "A.CODICE", 8, "SCADENZA"}}, ""},
    };
    // A joined table that another user drops while the builder is open.
    testdb::Exec(db_, "CREATE TABLE CANCELLATA (CODICE VARCHAR(10))");
    TModello conCancellata = query::RiempiModello({"ID", "LOTTO", "SCADENZA", "CODICE_CLIENTE"});
    for (TRigaQuery r :
         TModello{{0, "CANCELLATA = A", 9, ""}, {0, "A.CODICE", 8, "CODICE_CLIENTE"}}) {
        r.Numero = int16_t(conCancellata.back().Numero + 1);
        conCancellata.push_back(r);
    }
    {
        TIBDatabase altro;
        hostcore::OpenDatabase(altro, hostcore::DemoArchivePath(casa_->path()));
        testdb::Exec(altro, "DROP TABLE CANCELLATA");
    }
    f->ImpostaModello(conCancellata);
    {
        MessageRecorder messaggi;
        Pulsante(*f, "ButtonEseguiInterrogazione")->click();
        ASSERT_EQ(messaggi.Count(), 1);
        EXPECT_TRUE(messaggi.Last().text.startsWith(kVerificaSintassi));
        EXPECT_TRUE(messaggi.Last().text.contains("CANCELLATA"))
            << messaggi.Last().text.toStdString();
        EXPECT_EQ(Righe(f->Modello()), Righe(conCancellata));
    }
    for (const auto& c : casi) {
        TModello m = query::RiempiModello({"ID", "LOTTO", "SCADENZA", "CODICE_CLIENTE"});
        m[1].Condizione = QString::fromUtf8(c.condizioneLotto);
        for (TRigaQuery r : c.aggiunte) {
            r.Numero = int16_t(m.back().Numero + 1);
            m.push_back(r);
        }
        f->ImpostaModello(m);
        MessageRecorder messaggi;
        Pulsante(*f, "ButtonEseguiInterrogazione")->click();
        ASSERT_EQ(messaggi.Count(), 1) << c.caso;
        EXPECT_TRUE(messaggi.Last().text.startsWith(kVerificaSintassi)) << c.caso;
        EXPECT_TRUE(f->DBGridInt->isVisible()) << c.caso;
        EXPECT_FALSE(f->DBGridRisp->isVisible()) << c.caso;
        EXPECT_EQ(Righe(f->Modello()), Righe(m)) << c.caso;
    }
}

TEST_F(Builder, TheResultShowsItsFirstRowsAndCountsThemAll) {
    auto f = Apri();
    Pulsante(*f, "ButtonEseguiInterrogazione")->click();
    ASSERT_TRUE(f->DBGridRisp->isVisible());
    EXPECT_FALSE(f->DBGridInt->isVisible());
    EXPECT_TRUE(Pulsante(*f, "ButtonNRec")->isVisible());
    EXPECT_FALSE(Pulsante(*f, "ButtonEseguiInterrogazione")->isEnabled());
    // Only the first chunk is read to show the screen.
    EXPECT_EQ(f->TabRispTmp->RecordCount(), TDataSet::kFetchChunk);
    MessageRecorder messaggi;
    Pulsante(*f, "ButtonNRec")->click();
    EXPECT_EQ(messaggi.Texts(), QStringList{"Numero record presenti: 1.500"});

    // Back to the query: the model as it was, the result still open.
    Pulsante(*f, "ButtonRitornaQuery")->click();
    EXPECT_TRUE(f->DBGridInt->isVisible());
    EXPECT_TRUE(f->TabRispTmp->Active());
    // F12 runs again from the query view; F11 closes the builder there.
    const auto voce = [&](const char* testo, Qt::Key tasto) {
        for (QAction* a : f->findChildren<QAction*>())
            if (a->text() == QLatin1String(testo)) {
                EXPECT_EQ(a->shortcut(), QKeySequence(tasto));
                return a;
            }
        ADD_FAILURE() << testo;
        return static_cast<QAction*>(nullptr);
    };
    voce("Successiva", Qt::Key_F12)->trigger();
    EXPECT_TRUE(f->DBGridRisp->isVisible());
    voce("Precedente", Qt::Key_F11)->trigger();
    EXPECT_TRUE(f->isVisible());
    Pulsante(*f, "ButtonRitornaQuery")->click();
    voce("Precedente", Qt::Key_F11)->trigger();
    EXPECT_FALSE(f->isVisible());
}

TEST_F(Builder, TheResultGridDrawsGroupedDigitsAndKeepsItsAspectKeys) {
    auto f = Apri(QStringLiteral("NOTE_PROVA"));
    Pulsante(*f, "ButtonEseguiInterrogazione")->click();
    ASSERT_TRUE(f->DBGridRisp->isVisible());
    QTableView* g = f->DBGridRisp;
    auto* modello = g->model();
    const auto colonna = [&](const char* nome) {
        for (int c = 0; c < modello->columnCount(); ++c)
            if (modello->headerData(c, Qt::Horizontal).toString() == QLatin1String(nome))
                return c;
        return -1;
    };
    const int importo = colonna("IMPORTO");
    const int nome = colonna("NOME");
    ASSERT_GE(importo, 0);
    ASSERT_GE(nome, 0);
    const auto testo = [&](int riga, int c) { return f->TestoCella(modello->index(riga, c)); };
    EXPECT_EQ(testo(0, importo), "1234,5");
    EXPECT_FALSE(f->CellaADestra(importo));

    // F5 cycles the grouping of the current column: two decimals, none, plain; zero is empty.
    g->setCurrentIndex(modello->index(0, importo));
    const struct {
        const char* primo;
        const char* secondo;
        bool destra;
    } giri[] = {{"1.234,50", "", true}, {"1.235", "", true}, {"1234,5", "0", false}};
    for (const auto& giro : giri) {
        Tasto(g, Qt::Key_F5);
        EXPECT_EQ(testo(0, importo), giro.primo);
        EXPECT_EQ(testo(1, importo), giro.secondo);
        EXPECT_EQ(f->CellaADestra(importo), giro.destra);
    }
    // On a text column the code changes and the drawing does not.
    g->setCurrentIndex(modello->index(0, nome));
    Tasto(g, Qt::Key_F5);
    EXPECT_EQ(f->FQuer->TipoRaggruppamentoCifre(3), 1);
    EXPECT_EQ(testo(0, nome), "uno");
    // F3 hides columns but never the last visible one.
    g->setCurrentIndex(modello->index(0, importo));
    Tasto(g, Qt::Key_F5); // grouping with two decimals again
    f->TabRispTmp->FieldByName("NOME")->SetDisplayWidth(2);
    EXPECT_EQ(modello->headerData(colonna("NO"), Qt::Horizontal).toString(), "NO");
    for (int i = 0; i < 6; ++i) {
        g->setCurrentIndex(modello->index(0, 0));
        Tasto(g, Qt::Key_F3);
    }
    EXPECT_EQ(modello->columnCount(), 1);
    // F4: every column back with its base width, the grouping kept.
    Tasto(g, Qt::Key_F4);
    EXPECT_EQ(modello->columnCount(), 4);
    EXPECT_EQ(f->TabRispTmp->FieldByName("NOME")->DisplayWidth, 20);
    EXPECT_EQ(testo(0, colonna("IMPORTO")), "1.234,50");
    EXPECT_FALSE(f->LayoutGenerato);
}

TEST_F(Builder, TheSingleRecordViewWrapsMemosAndHidesTheResultButtons) {
    auto f = Apri(QStringLiteral("NOTE_PROVA"));
    Pulsante(*f, "ButtonEseguiInterrogazione")->click();
    f->TabRispTmp->First();
    Tasto(f->DBGridRisp, Qt::Key_F7);
    ASSERT_TRUE(f->VistaSingoloRecord);
    QStringList righe;
    for (f->TabRecTmp->First(); !f->TabRecTmp->Eof(); f->TabRecTmp->Next())
        righe << f->TabRecTmp->FieldByName("NomeCampo")->AsString() + "|" +
                     QString::number(f->TabRecTmp->FieldByName("Dato")->AsString().size());
    EXPECT_EQ(righe,
              (QStringList{"ID|1", "TESTO|100", "TESTO|100", "TESTO|50", "IMPORTO|6", "NOME|3"}));
    EXPECT_EQ(f->LarghezzaMassimaDato, 50); // the memo's last row
    for (const char* b :
         {"ButtonSomma", "ButtonOrdina", "ButtonEsporta", "ButtonGrafico", "ButtonRitornaQuery"})
        EXPECT_FALSE(Pulsante(*f, b)->isVisible()) << b;
    EXPECT_TRUE(Pulsante(*f, "ButtonChiudiRisposta")->isVisible());
    Tasto(f->DBGridRisp, Qt::Key_F7);
    EXPECT_FALSE(f->VistaSingoloRecord);
    EXPECT_TRUE(Pulsante(*f, "ButtonRitornaQuery")->isVisible());
    EXPECT_FALSE(Pulsante(*f, "ButtonChiudiRisposta")->isVisible());
    EXPECT_EQ(f->DBGridRisp->model()->columnCount(), 4);
}

// Codes are kept for the first 256 columns; a result with more shows them all, and the columns
// beyond keep no code (F5 there changes nothing and writes nowhere).
TEST_F(Builder, ColumnsPastTheCodesKeepNone) {
    auto f = Apri();
    TModello m = query::RiempiModello({"ID"});
    for (int i = 0; i < 300; ++i)
        m.push_back({int16_t(i + 2), QStringLiteral("ID"), 0,
                     QStringLiteral("(CALC (ID+%1) AS C%1)").arg(i)});
    f->ImpostaModello(m);
    Pulsante(*f, "ButtonEseguiInterrogazione")->click();
    ASSERT_TRUE(f->DBGridRisp->isVisible());
    ASSERT_EQ(f->TabRispTmp->FieldCount(), 301);
    QTableView* g = f->DBGridRisp;
    for (int c : {255, 300}) {
        g->setCurrentIndex(g->model()->index(0, c));
        Tasto(g, Qt::Key_F5);
    }
    EXPECT_EQ(f->FQuer->TipoRaggruppamentoCifre(255), 1);
    EXPECT_EQ(f->FQuer->TipoRaggruppamentoCifre(300), 0);
    EXPECT_EQ(f->FQuer->CodiceRaggruppa(-1), 0);
}

// A condition typed in the grid stops at its 1024 characters; a longer one is refused whole.
TEST_F(Builder, ATypedConditionStopsAtItsLimit) {
    auto f = Apri();
    VaiA(*f, "LOTTO");
    auto* modello = f->DBGridInt->model();
    const QModelIndex cella = modello->index(f->TabIntTmp->RecNo() - 1, 2);
    f->DBGridInt->setCurrentIndex(cella);
    f->DBGridInt->edit(cella);
    auto* editor = f->DBGridInt->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), query::kLunghezzaCondizione);
    editor->insert(QString(1100, QLatin1Char('a')));
    EXPECT_EQ(editor->text().size(), query::kLunghezzaCondizione);
    MessageRecorder messaggi;
    EXPECT_FALSE(modello->setData(cella, QString(1025, QLatin1Char('b'))));
    EXPECT_EQ(messaggi.Texts(), QStringList{query::kCondizioneTroppoLunga});
    EXPECT_TRUE(modello->setData(cella, QString(1024, QLatin1Char('b'))));
    EXPECT_TRUE(Righe(f->Modello()).contains("LOTTO|1|" + QString(1024, QLatin1Char('b'))));
}

TEST_F(Builder, TheStatementIsCopiedWithItsQuotesDoubled) {
    auto f = Apri();
    TModello m = query::RiempiModello({"ID", "LOTTO"});
    m[1].Condizione = QStringLiteral("ab");
    f->ImpostaModello(m);
    QApplication::clipboard()->clear();
    ModalHook ok([](QDialog* d) {
        d->findChild<QPushButton*>(QStringLiteral("ButtonOk"))->click();
        return d->result();
    });
    MessageRecorder messaggi;
    f->CopiaSqlNelClipboard();
    EXPECT_EQ(messaggi.Texts(), QStringList{"Script SQL copiato!"});
    const QString copiato = QApplication::clipboard()->text();
    EXPECT_TRUE(copiato.contains("LIKE UPPER(''%ab%''))")) << copiato.toStdString();
    EXPECT_TRUE(copiato.startsWith("SELECT\nXX.ID,\nXX.LOTTO\nFROM \n\"VERDIXLANCI\" XX \n"));
    EXPECT_FALSE(f->TabRispTmp->Active());
}

// The grid's door opens the builder on a connection of its own, with the folders of the
// parameter file when the grid gives none, and ends everything when it closes.
TEST_F(Builder, TheDoorOpensTheBuilderWithTheFoldersOfTheParameterFile) {
    QTemporaryDir cartella;
    const QString ini = cartella.filePath("dorvane.ini");
    qputenv("VERDIX_DORVANE_INI", ini.toLocal8Bit());
    IniFile(ini).WriteString("DEMO", "Directory di lavoro", "/srv/lavoro");
    query::InstallaApriFormQuery();

    TIBTable tabella;
    tabella.SetDatabase(&db_);
    tabella.TableName = QStringLiteral("VERDIXLANCI");
    TApriFormQueryArgomenti a;
    a.Tabella = &tabella;
    a.Database = &db_;
    a.Ditta = QStringLiteral("DEMO");
    QString titolo, lavoro, base, fileIni;
    bool altraConnessione = false;
    ModalHook aperta([&](QDialog* d) {
        auto* f = qobject_cast<TIBLQueryForm*>(d);
        EXPECT_NE(f, nullptr);
        if (f) {
            titolo = f->windowTitle();
            lavoro = f->DirectoryLavoro;
            base = f->DirectoryBase;
            fileIni = f->FileIni;
            f->findChild<QPushButton*>("ButtonEseguiInterrogazione")->click();
            altraConnessione = f->TabRispTmp->Active() && f->TabRispTmp->WorkingDatabase() != &db_;
        }
        return int(QDialog::Rejected);
    });
    ApriFormQuery(a);
    EXPECT_EQ(aperta.Calls(), 1);
    EXPECT_EQ(titolo, "Query - Ditta: DEMO");
    EXPECT_EQ(lavoro, "/srv/lavoro");
    EXPECT_EQ(base, paths::BaseDirectory()); // the default "C:\WINDOWS"
    EXPECT_EQ(fileIni, ini);
    EXPECT_TRUE(altraConnessione);
    // The fixed fallback path is read like an empty one.
    EXPECT_EQ(query::FileIniQuery("c:\\windows\\dorvane.ini"), ini);
    EXPECT_EQ(query::FileIniQuery("/altro.ini"), "/altro.ini");
    ImpostaApriFormQuery({});
    qunsetenv("VERDIX_DORVANE_INI");
}

} // namespace
