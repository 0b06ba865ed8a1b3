// The builder's order and totals, sums and extraction of years and months on a demo archive:
// the digits of the column codes, the order dialog and the reordering of the result with its
// aspect, the quick sum, the grouped sum written into the model, and F8.

#include "CodiciQuery.h"
#include "DbHelpers.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "OrdinaTotali.h"
#include "QueryTestSupport.h"
#include "RQXTGrid.h"
#include "Somme.h"
#include "UtilitaTesto.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using query::TModello;
using query::TRigaQuery;

// Passed to InitHome as the size of the demo archive, and expected again as the row count of
// VERDIXLANCI in the quick sum's test, so both sides follow when it changes.
constexpr int kLanci = 1200; // more than one chunk of rows

// One demo archive in a temporary directory serves the whole suite, while every test opens its own
// connection and transaction on it. The expected figures are tied to the five rows of TOT_PROVA,
// so a test that needs to change data or structure should make a table of its own, as the one on
// CALO_PROVA does.
class Totali : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        querytest::Applicazione();
        casa_ = new QTemporaryDir;
        ASSERT_TRUE(casa_->isValid());
        // Created, and not just a success, is required: the rows and tables below must go into a
        // new archive.
        ASSERT_EQ(hostcore::InitHome(casa_->path(), true, kLanci), hostcore::InitResult::Created);
        TIBDatabase db;
        hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
        // Rows stored out of key order, so that database order and key order differ; SALDO adds
        // up to zero.
        testdb::Exec(db, "CREATE TABLE TOT_PROVA (ID INTEGER NOT NULL PRIMARY KEY, NOME "
                         "VARCHAR(20), IMPORTO DOUBLE PRECISION, QTA SMALLINT, PREZZO "
                         "NUMERIC(12,2), SALDO DOUBLE PRECISION, NOTA BLOB SUB_TYPE TEXT, GIORNO "
                         "DATE, ORA TIME, MOMENTO TIMESTAMP, GRANDE BIGINT)");
        // The values are chosen together. Both "beta" rows have IMPORTO 10.5, so only ID can
        // separate them in a key; the sums are 123.25 for IMPORTO, 19 for QTA, 111.50 for PREZZO
        // and 12.25 - 12.25 = 0 for SALDO. GIORNO and MOMENTO fall in different months or years,
        // which tells a wrong date field apart. Changing a row means recomputing the literals in
        // several tests.
        const char* righe[] = {
            "(4, 'beta', 10.5, 3, 7.25, 12.25, 'n', '03/15/2024', '10:00', '12/31/2023 "
            "23:00:00', 1)",
            "(2, 'alfa', 99, 1, 1.10, -12.25, NULL, '11/02/2023', '11:00', '01/01/2024 "
            "08:00:00', 2)",
            "(7, 'beta', 10.5, 8, 0.65, 0, NULL, '03/01/2024', '12:00', '06/30/2024 "
            "12:00:00', 3)",
            "(1, 'gamma', 0.25, 2, 100, 0, NULL, '07/20/2022', '13:00', '02/29/2024 "
            "00:00:00', 4)",
            "(5, 'alfa', 3, 5, 2.5, 0, NULL, '01/31/2024', '14:00', '03/03/2021 "
            "10:00:00', 5)",
        };
        for (const char* r : righe)
            testdb::Exec(db, QStringLiteral("INSERT INTO TOT_PROVA VALUES ") + r);
    }
    // Clearing the pointer after the delete leaves no dangling static behind the suite.
    static void TearDownTestSuite() {
        delete casa_;
        casa_ = nullptr;
    }

    void SetUp() override {
        hostcore::OpenDatabase(db_, hostcore::DemoArchivePath(casa_->path()));
        // Snapshot isolation, with lock conflicts reported at once: a test that collides with
        // another connection fails instead of hanging.
        tr_.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        // The transaction and the database are tied to each other before the start, so that the
        // builder and the helpers that receive only the database work in this transaction.
        tr_.SetDefaultDatabase(&db_);
        db_.SetDefaultTransaction(&tr_);
        tr_.StartTransaction();
    }
    void TearDown() override {
        // Tests that expect a message declare a MessageRecorder of their own for that stretch, and
        // this one must still be empty at the end. The texts are printed, so a failure names the
        // message that came up.
        EXPECT_TRUE(inattesi_.Empty()) << inattesi_.Texts().join('\n').toStdString();
    }

    // The builder on a table, run once: the result view is shown.
    std::unique_ptr<TIBLQueryForm> Esegui(const QString& tabella = QStringLiteral("TOT_PROVA"),
                                          const TModello* modello = nullptr) {
        // The caller owns the form. Tests keep it in a local, so it goes away before the fixture's
        // database and transaction, which it works on.
        auto f = std::make_unique<TIBLQueryForm>(&db_, QStringLiteral("DEMO"), casa_->path(),
                                                 casa_->path(), tabella);
        // The form reaches the dialogs through these handlers, which are set before anything is
        // clicked. Each one is a plain function taking the form, so the tests go through the same
        // entry points as the buttons.
        f->OnOrdina = [](TIBLQueryForm* q) { ButtonOrdinaClick(*q); };
        f->OnSomma = [](TIBLQueryForm* q) { ButtonSommaClick(*q); };
        f->OnInserisciSomma = [](TIBLQueryForm* q) { InserisciSommaClick(*q); };
        f->OnRaggruppaMesi = [](TIBLQueryForm* q) { RaggruppaMesi(*q); };
        f->show();
        if (modello)
            f->ImpostaModello(*modello);
        // The model has to be in place before this click, because the run composes the statement
        // from it.
        Pulsante(*f, "ButtonEseguiInterrogazione")->click();
        EXPECT_TRUE(f->DBGridRisp->isVisible());
        return f;
    }

    static QPushButton* Pulsante(QWidget& w, const char* nome) {
        // The search goes by object name, not by caption, so renaming a button in the form breaks
        // the tests while rewording its label does not.
        auto* b = w.findChild<QPushButton*>(QLatin1String(nome));
        EXPECT_NE(b, nullptr) << nome;
        return b;
    }

    static QStringList Voci(const QListWidget* l) {
        QStringList v;
        for (int i = 0; i < l->count(); ++i)
            v << l->item(i)->text();
        return v;
    }

    // A double-click on an entry as the user gives it: press, release, double-click, release.
    static void DoppioClic(QListWidget* l, const QString& voce) {
        // Exactly one match is required: with duplicates the click could land on the wrong entry,
        // and with none there is no item to point at.
        const QList<QListWidgetItem*> trovate = l->findItems(voce, Qt::MatchExactly);
        ASSERT_EQ(trovate.size(), 1) << voce.toStdString();
        // Scrolling comes before the position is read, because visualItemRect gives viewport
        // coordinates that depend on the scroll position. An entry further down the list of 49
        // fields would otherwise be clicked outside the visible area.
        l->scrollToItem(trovate.first());
        const QPoint p = l->visualItemRect(trovate.first()).center();
        QWidget* v = l->viewport();
        // The first press selects the entry. It cannot be left out, since the dialog moves only
        // what is selected. The events go to the viewport because that is the widget in which an
        // item view receives the mouse.
        QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, p);
    }

    // A click on a radio item where its circle is: the item may be wider than its text.
    static void Scegli(TRadioGroup* gruppo, int voce) {
        QRadioButton* b = gruppo->Voce(voce);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
    }

    // "&Ord./Tot." with the dialog driven by `azioni`, which ends it with one of its buttons.
    static void Ordina(TIBLQueryForm& f, const std::function<void(TOrdinaTotForm&)>& azioni) {
        // The hook is alive while the click below runs and gets the dialog that the click opens.
        // It hands back the result set by the button that `azioni` pressed, so the form sees the
        // same outcome as with a user.
        ModalHook hook([&](QDialog* d) {
            auto* o = qobject_cast<TOrdinaTotForm*>(d);
            EXPECT_NE(o, nullptr);
            if (o)
                azioni(*o);
            return d->result();
        });
        Pulsante(f, "ButtonOrdina")->click();
        // Without this count a button that opened no dialog would pass unnoticed, as none of the
        // checks inside `azioni` would have run.
        EXPECT_EQ(hook.Calls(), 1);
    }

    // The last lines of the result's statement.
    static QStringList Coda(const TIBLQueryForm& f, int quante) {
        return f.TabRispTmp->SQL.mid(f.TabRispTmp->SQL.size() - quante);
    }

    // A column of the result, every row, as text.
    static QStringList Colonna(TIBLQueryForm& f, const char* campo) {
        TIBQuery& r = *f.TabRispTmp;
        // Rows arrive in chunks; fetching them all first makes the loop cover the whole result and
        // not only its first part.
        r.FetchAll();
        QStringList v;
        // RowText is addressed by the field's number in the statement, which stays the same when
        // the user moves the column on screen.
        const int n = r.FieldByName(campo)->FieldNo();
        for (int i = 0; i < r.RecordCount(); ++i)
            v << r.RowText(i, n);
        return v;
    }

    // Codes are indexed by the field's number in the statement, counted from zero, so the lookup
    // by name holds for moved and hidden columns too.
    static int16_t Codice(const TIBLQueryForm& f, const char* campo) {
        return f.FQuer->CodiceRaggruppa(f.TabRispTmp->FieldByName(campo)->FieldNo());
    }

    static void Tasto(QWidget* w, int tasto) {
        // Sending the event straight to the widget delivers it at once and needs no keyboard
        // focus, which a test window may not have.
        QKeyEvent premuto(QEvent::KeyPress, tasto, Qt::NoModifier);
        QApplication::sendEvent(w, &premuto);
        QKeyEvent rilasciato(QEvent::KeyRelease, tasto, Qt::NoModifier);
        QApplication::sendEvent(w, &rilasciato);
    }

    static inline QTemporaryDir* casa_ = nullptr;
    // No message of the builder waits for a user: what a test does not expect is seen here.
    MessageRecorder inattesi_;
    // Declared before the transaction, which keeps a pointer to it: members are destroyed in
    // reverse order, so the transaction goes first.
    TIBDatabase db_;
    TIBTransaction tr_;
};

// A code packs several settings into decimal digits. The units are the grouping type, a tens digit
// of 1 asks for a total, the next two digits are the position in the key, and the ten-thousands
// digit marks a descending key. So 13110 reads as descending, position 31, total, type 0.
TEST(CodiciQuery, TheDigitsOfACode) {
    const struct {
        int codice;
        int posizione;
        bool totale;
        int tipo;
        bool chiave;
        bool decrescente;
    } casi[] = {
        {0, 0, false, 0, false, false},     {2, 0, false, 2, false, false},
        {12, 0, true, 2, false, false},     {99, 0, false, 9, false, false},
        {100, 1, false, 0, true, false},    {311, 3, true, 1, true, false},
        {3101, 31, false, 1, true, false},  {9999, 99, false, 9, true, false},
        {10000, 0, false, 0, true, true},   {10212, 2, true, 2, true, true},
        {13110, 31, true, 0, true, true},   {123101, 31, false, 1, true, true},
        {200100, 1, false, 0, true, false},
    };
    // The odd cases fix the edges. 99 asks for no total, as its tens digit is 9 and not 1; 10000
    // counts as in the key although its position is 0, because everything from 100 up does; 200100
    // is not descending, as its ten-thousands digit is 0. The last two codes do not fit in 16
    // bits, unlike the highest one a key of 31 fields can give, 13119.
    for (const auto& c : casi) {
        EXPECT_EQ(query::EstraiPosizioneOrdinamento(c.codice), c.posizione) << c.codice;
        EXPECT_EQ(query::EstraiStampaTotale(c.codice), c.totale) << c.codice;
        EXPECT_EQ(query::TipoRaggruppamento(c.codice), c.tipo) << c.codice;
        EXPECT_EQ(query::InChiave(c.codice), c.chiave) << c.codice;
        EXPECT_EQ(query::ChiaveDecrescente(c.codice), c.decrescente) << c.codice;
    }
    // Setting the type replaces the units digit and leaves the others alone: 311 with type 2
    // becomes 312, and 10212 with type 0 becomes 10210.
    const struct {
        int codice, tipo, atteso;
    } tipi[] = {{0, 1, 1}, {10212, 0, 10210}, {311, 2, 312}, {13112, 1, 13111}};
    for (const auto& t : tipi)
        EXPECT_EQ(query::AggTipoRaggruppamento(t.codice, t.tipo), t.atteso) << t.codice;
    // The order and totals' own codes: A only for a key column.
    EXPECT_EQ(query::ComponiCodice(true, 2, true, 1), 10211);
    // With position 0 the descending mark is dropped: what remains is 10 for the total plus 1 for
    // the type. The line above keeps it, 10000 + 200 + 10 + 1.
    EXPECT_EQ(query::ComponiCodice(true, 0, true, 1), 11);
    EXPECT_EQ(query::ComponiCodice(false, 31, false, 2), 3102);

    // A total is asked for by a visible marked field; a hidden one or one past the codes counts
    // for nothing.
    TRxMemoryData ds;
    for (const char* n : {"A", "B"})
        ds.FieldDefs().Add(QLatin1String(n), TFieldType::ftFloat);
    ds.CreateTable();
    // The braces set every code to zero, so the first check starts from no mark at all.
    query::TCodici codici{};
    EXPECT_FALSE(query::ControlloSuTotali(codici, ds));
    // Index 1 is field B, and the tens digit of 12 is the mark. Hiding B below leaves the code as
    // it is and only takes away its effect.
    codici[1] = 12;
    EXPECT_TRUE(query::ControlloSuTotali(codici, ds));
    ds.FieldByName("B")->Visible = false;
    EXPECT_FALSE(query::ControlloSuTotali(codici, ds));
    codici[0] = 102; // in the key, no total
    EXPECT_FALSE(query::ControlloSuTotali(codici, ds));
}

TEST_F(Totali, ADescendingKeyOfThreeFieldsOrdersTheResult) {
    auto f = Esegui();
    // A copy of the statement before any order is set. The checks compare against it, so they hold
    // whatever the composed SELECT looks like.
    const QStringList base = f->TabRispTmp->SQL;
    Ordina(*f, [](TOrdinaTotForm& o) {
        EXPECT_EQ(o.windowTitle(), "Ordinamento e Totali");
        // The memo is no key field; the big integer and the text are no total fields.
        EXPECT_EQ(Voci(o.ListCampiDisponibili),
                  (QStringList{"ID", "NOME", "IMPORTO", "QTA", "PREZZO", "SALDO", "GIORNO", "ORA",
                               "MOMENTO", "GRANDE"}));
        EXPECT_EQ(Voci(o.ListCampiNumerici),
                  (QStringList{"ID", "IMPORTO", "QTA", "PREZZO", "SALDO"}));
        EXPECT_TRUE(Voci(o.ListChiave).isEmpty());
        EXPECT_TRUE(Voci(o.ListCampiTotali).isEmpty());
        EXPECT_EQ(o.RadioCriterio->Items(), (QStringList{"Crescente", "Decrescente"}));
        EXPECT_EQ(o.RadioCriterio->ItemIndex(), 0);
        // The order of the double-clicks is the order of the key, and it differs from the order of
        // the columns: ID is the first column and the last key field.
        for (const char* c : {"NOME", "IMPORTO", "ID"})
            DoppioClic(o.ListCampiDisponibili, c);
        DoppioClic(o.ListCampiNumerici, "QTA");
        Scegli(o.RadioCriterio, 1);
        EXPECT_EQ(Voci(o.ListChiave), (QStringList{"NOME", "IMPORTO", "ID"}));
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    EXPECT_EQ(f->TabRispTmp->SQL.mid(0, base.size()), base);
    // The key is written as column positions counted from 1, so NOME, IMPORTO and ID become 2, 3
    // and 1. The separator stays on the line of the field before it, and the direction is a single
    // line at the end.
    EXPECT_EQ(f->TabRispTmp->SQL.mid(base.size()),
              (QStringList{"ORDER BY", "2, ", "3, ", "1", "DESCENDING"}));
    EXPECT_TRUE(f->FQuer->Ordinata);
    EXPECT_FALSE(f->LayoutGenerato);
    // Each key column carries the descending mark with its own position: 10000 + 1 * 100 for NOME,
    // then 200 and 300.
    EXPECT_EQ(Codice(*f, "NOME"), 10100);
    EXPECT_EQ(Codice(*f, "IMPORTO"), 10200);
    EXPECT_EQ(Codice(*f, "ID"), 10300);
    // QTA is marked for a total only: 10, without the descending mark, because it is not in the
    // key.
    EXPECT_EQ(Codice(*f, "QTA"), 10);
    EXPECT_EQ(Codice(*f, "PREZZO"), 0);
    // The database applies the descending order to the last key column only.
    EXPECT_EQ(Colonna(*f, "ID"), testdb::Texts(db_, "SELECT ID FROM TOT_PROVA ORDER BY NOME, "
                                                    "IMPORTO, ID DESC"));
    // Traced on the rows: "alfa" has 3 (ID 5) before 99 (ID 2), the two "beta" rows tie on 10.5
    // and come as 7 and 4 by descending ID, and "gamma" closes with ID 1.
    EXPECT_EQ(Colonna(*f, "ID"), (QStringList{"5", "2", "7", "4", "1"}));
}

TEST_F(Totali, AggiornaAgainReplacesTheOrderLinesAndAnEmptyKeyRemovesThem) {
    auto f = Esegui();
    const QStringList base = f->TabRispTmp->SQL;
    Ordina(*f, [](TOrdinaTotForm& o) {
        for (const char* c : {"NOME", "IMPORTO", "ID"})
            DoppioClic(o.ListCampiDisponibili, c);
        Scegli(o.RadioCriterio, 1);
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    // The dialog shows the key again; the last key field leaves it for the end of the list.
    Ordina(*f, [](TOrdinaTotForm& o) {
        EXPECT_EQ(Voci(o.ListChiave), (QStringList{"NOME", "IMPORTO", "ID"}));
        EXPECT_EQ(o.RadioCriterio->ItemIndex(), 1);
        DoppioClic(o.ListChiave, "NOME");
        EXPECT_EQ(Voci(o.ListCampiDisponibili).last(), "NOME");
        Scegli(o.RadioCriterio, 0);
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    // The new lines take the place of the old ones instead of following them, and an ascending key
    // has no direction line.
    EXPECT_EQ(f->TabRispTmp->SQL, base + QStringList({"ORDER BY", "3, ", "1"}));
    // With NOME gone the others move up, IMPORTO from position 2 to 1 and ID from 3 to 2, and the
    // descending mark disappears from both.
    EXPECT_EQ(Codice(*f, "IMPORTO"), 100);
    EXPECT_EQ(Codice(*f, "ID"), 200);
    EXPECT_EQ(Codice(*f, "NOME"), 0);
    // By IMPORTO the rows are 0.25, 3, 10.5, 10.5 and 99; the tie is settled by ascending ID, 4
    // before 7.
    EXPECT_EQ(Colonna(*f, "ID"), (QStringList{"1", "5", "4", "7", "2"}));

    // "Ch&iudi" changes nothing.
    Ordina(*f, [](TOrdinaTotForm& o) {
        DoppioClic(o.ListChiave, "ID");
        QTest::mouseClick(o.ButtonChiudi, Qt::LeftButton);
    });
    EXPECT_EQ(f->TabRispTmp->SQL, base + QStringList({"ORDER BY", "3, ", "1"}));
    // The double-click had already taken ID out of the list in the dialog; its code stays at
    // position 2 because codes are written only on "Aggiorna".
    EXPECT_EQ(Codice(*f, "ID"), 200);

    // The key emptied: the statement as composed, its rows in database order.
    Ordina(*f, [](TOrdinaTotForm& o) {
        DoppioClic(o.ListChiave, "IMPORTO");
        DoppioClic(o.ListChiave, "ID");
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    EXPECT_EQ(f->TabRispTmp->SQL, base);
    EXPECT_FALSE(f->FQuer->Ordinata);
    EXPECT_TRUE(f->TabRispTmp->Active());
    const QStringList naturale = testdb::Texts(db_, "SELECT XX.ID FROM TOT_PROVA XX");
    // The literal order makes sure that this differs from the order by ID. If the two were equal,
    // the check on the next line could not tell a removed key from one on ID.
    EXPECT_EQ(naturale, (QStringList{"4", "2", "7", "1", "5"}));
    EXPECT_EQ(Colonna(*f, "ID"), naturale);

    // A new run drops the order lines and the dialog brings the kept key back.
    Ordina(*f, [](TOrdinaTotForm& o) {
        DoppioClic(o.ListCampiDisponibili, "QTA");
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    // Going back and running again composes the statement anew. The codes outlive this, which is
    // why the dialog can still show QTA, but the order counts again only after "Aggiorna".
    Pulsante(*f, "ButtonRitornaQuery")->click();
    Pulsante(*f, "ButtonEseguiInterrogazione")->click();
    EXPECT_EQ(f->TabRispTmp->SQL, base);
    EXPECT_FALSE(f->FQuer->Ordinata);
    Ordina(*f, [](TOrdinaTotForm& o) {
        EXPECT_EQ(Voci(o.ListChiave), QStringList{"QTA"});
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    // QTA is the fourth column, and a key of one field has no separator.
    EXPECT_EQ(f->TabRispTmp->SQL, base + QStringList({"ORDER BY", "4"}));
}

TEST_F(Totali, ReorderingKeepsTheAspectAndTheDigitGrouping) {
    auto f = Esegui();
    TIBQuery& r = *f->TabRispTmp;
    QTableView* g = f->DBGridRisp;
    // The user's aspect: GIORNO hidden, NOME three characters wide, MOMENTO moved first, and
    // digit grouping on IMPORTO (1) and QTA (2).
    r.FieldByName("GIORNO")->SetVisible(false);
    r.FieldByName("NOME")->SetDisplayWidth(3);
    r.FieldByName("MOMENTO")->SetIndex(0);
    const auto raggruppa = [&](const char* campo, int volte) {
        // The column is found by its header, since GIORNO is hidden and MOMENTO has moved: a
        // position in the grid is no longer the field's number. F5 acts on the current column, and
        // each press here moves its grouping one type on.
        for (int c = 0; c < g->model()->columnCount(); ++c)
            if (g->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(campo)) {
                g->setCurrentIndex(g->model()->index(0, c));
                for (int i = 0; i < volte; ++i)
                    Tasto(g, Qt::Key_F5);
                return;
            }
        ADD_FAILURE() << campo;
    };
    raggruppa("IMPORTO", 1);
    raggruppa("QTA", 2);
    // One line per field, in display order, so comparing two lists covers position, label, width
    // and visibility together. The names go in with a single arg call, so a percent sign in one of
    // them would not be taken for a placeholder.
    const auto aspetto = [&] {
        QStringList a;
        for (const TField* c : r.Fields())
            a << QStringLiteral("%1|%2|%3|%4")
                     .arg(c->FieldName(), c->DisplayName())
                     .arg(c->DisplayWidth)
                     .arg(c->Visible);
        return a;
    };
    const QStringList prima = aspetto();
    Ordina(*f, [](TOrdinaTotForm& o) {
        DoppioClic(o.ListCampiDisponibili, "IMPORTO");
        DoppioClic(o.ListCampiNumerici, "QTA");
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    ASSERT_TRUE(f->FQuer->Ordinata);
    QStringList atteso = prima;
    atteso.replaceInStrings("NOME|NOME|3", "NOME|NOM|3"); // the label is cut to the width
    EXPECT_EQ(aspetto(), atteso);
    EXPECT_EQ(r.Fields().front()->FieldName(), "MOMENTO");
    // One column fewer than the fields, because GIORNO is hidden and the grid leaves it out.
    EXPECT_EQ(g->model()->columnCount(), r.FieldCount() - 1);
    EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), "MOMENTO");
    // The digits combine: position 1 in an ascending key plus grouping type 1 gives 101, and for
    // QTA a total plus type 2 gives 12. Reordering must not reset the units digit chosen with F5.
    EXPECT_EQ(Codice(*f, "IMPORTO"), 101);
    EXPECT_EQ(Codice(*f, "QTA"), 12);
    EXPECT_EQ(f->FQuer->TipoRaggruppamentoCifre(r.FieldByName("IMPORTO")->FieldNo()), 1);
    // The grid draws the grouping after the reopening: ID 1 comes first (IMPORTO 0,25).
    EXPECT_EQ(f->TestoCella(g->model()->index(0, 3)), "0,25");
    EXPECT_EQ(g->model()->headerData(3, Qt::Horizontal).toString(), "IMPORTO");

    // The totals are what printing asks about.
    EXPECT_TRUE(query::ControlloSuTotali(f->FQuer->CodiciRaggruppa, r));
    // Emptying the key reopens too, and the aspect comes back the same way.
    Ordina(*f, [](TOrdinaTotForm& o) {
        DoppioClic(o.ListChiave, "IMPORTO");
        DoppioClic(o.ListCampiTotali, "QTA");
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    EXPECT_FALSE(f->FQuer->Ordinata);
    EXPECT_EQ(aspetto(), atteso);
    // Leaving the key and the totals clears only those digits; the grouping types 1 and 2 remain.
    EXPECT_EQ(Codice(*f, "IMPORTO"), 1);
    EXPECT_EQ(Codice(*f, "QTA"), 2);
    EXPECT_FALSE(query::ControlloSuTotali(f->FQuer->CodiciRaggruppa, r));
}

TEST_F(Totali, TheKeyTakesThirtyOneFieldsAndRefusesTheNext) {
    auto f = Esegui(QStringLiteral("VERDIXLANCI"));
    const QStringList base = f->TabRispTmp->SQL;
    Ordina(*f, [&](TOrdinaTotForm& o) {
        QListWidget* disponibili = o.ListCampiDisponibili;
        ASSERT_EQ(disponibili->count(), 49);
        // A double-click with nothing selected moves nothing (the entry under the mouse is
        // current, not selected).
        disponibili->setCurrentRow(0);
        // setCurrentRow selects the entry as well, so the selection is cleared after it.
        disponibili->clearSelection();
        const QPoint p = disponibili->visualItemRect(disponibili->item(0)).center();
        // A bare double-click event is built by hand. The helper used elsewhere begins with a
        // press, which would select the entry and defeat the case.
        QMouseEvent doppio(QEvent::MouseButtonDblClick, p, disponibili->viewport()->mapToGlobal(p),
                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(disponibili->viewport(), &doppio);
        EXPECT_EQ(o.ListChiave->count(), 0);
        EXPECT_EQ(disponibili->count(), 49);
        // The names are taken before any move, because the list shrinks with each double-click and
        // its row numbers shift.
        const QStringList campi = Voci(disponibili);
        for (int i = 0; i < 31; ++i)
            DoppioClic(disponibili, campi[i]);
        EXPECT_EQ(o.ListChiave->count(), 31);
        // Declared only now, so it holds just the refusal; a message during the first 31 moves
        // would be caught by the fixture's recorder.
        MessageRecorder messaggi;
        DoppioClic(disponibili, campi[31]);
        EXPECT_EQ(messaggi.Texts(), QStringList{query::kTroppiCampiChiave});
        EXPECT_EQ(messaggi.Last().type, MsgType::Warning);
        EXPECT_EQ(o.ListChiave->count(), 31);
        // The refused field stays at the head of the available ones: it is neither moved nor lost.
        EXPECT_EQ(Voci(disponibili), campi.mid(31));
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    QStringList righe{"ORDER BY"};
    for (int i = 1; i <= 31; ++i)
        righe << QString::number(i) + (i < 31 ? ", " : "");
    EXPECT_EQ(f->TabRispTmp->SQL, base + righe);
    EXPECT_TRUE(f->TabRispTmp->Active());
    // Codes count from zero, so index 30 is the 31st field with 31 * 100 = 3100, and index 31 is
    // the refused one.
    EXPECT_EQ(f->FQuer->CodiceRaggruppa(30), 3100);
    EXPECT_EQ(f->FQuer->CodiceRaggruppa(31), 0);
}

TEST_F(Totali, AKeyOnAColumnDroppedMeanwhileLeavesCodesAndResultAsTheyWere) {
    testdb::Exec(db_, "CREATE TABLE CALO_PROVA (ID INTEGER, A INTEGER, B INTEGER)");
    testdb::Exec(db_, "INSERT INTO CALO_PROVA VALUES (1, 20, 5)");
    testdb::Exec(db_, "INSERT INTO CALO_PROVA VALUES (2, 10, 6)");
    // The commit makes the new table and its rows visible to the second connection used further
    // down, and the restart gives the builder a transaction to work in.
    tr_.Commit();
    tr_.StartTransaction();
    auto f = Esegui(QStringLiteral("CALO_PROVA"));
    Ordina(*f, [](TOrdinaTotForm& o) {
        DoppioClic(o.ListCampiDisponibili, "A");
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    ASSERT_EQ(Colonna(*f, "ID"), (QStringList{"2", "1"}));
    // B gets a grouping type, so the comparison of codes after the failure covers that digit as
    // well as the key.
    f->FQuer->SetTipoRaggruppamentoCifre(2, 1);
    const QStringList righe = f->TabRispTmp->SQL;
    const query::TCodici codici = f->FQuer->CodiciRaggruppa;
    {
        TIBDatabase altro;
        hostcore::OpenDatabase(altro, hostcore::DemoArchivePath(casa_->path()));
        // The column goes away through another connection while the result is open. The dialog,
        // working on the fields of that result, still offers B, and the fault shows only when the
        // database is given the new order.
        testdb::Exec(altro, "ALTER TABLE CALO_PROVA DROP B");
    }
    MessageRecorder messaggi;
    Ordina(*f, [](TOrdinaTotForm& o) {
        // The new key is B alone. Changing both fields means that codes written too early would
        // show up in the comparison below.
        DoppioClic(o.ListCampiDisponibili, "B");
        DoppioClic(o.ListChiave, "A");
        QTest::mouseClick(o.ButtonAggiorna, Qt::LeftButton);
    });
    ASSERT_EQ(messaggi.Count(), 1);
    EXPECT_EQ(messaggi.Last().type, MsgType::Error);
    // The message is the fixed text, a carriage return and then the database's own explanation,
    // whose wording is not compared; only its presence is checked through the length.
    EXPECT_TRUE(messaggi.Last().text.startsWith(kVerificaSintassi + "\r"))
        << messaggi.Last().text.toStdString();
    EXPECT_GT(messaggi.Last().text.size(), kVerificaSintassi.size() + 1); // the server's words
    EXPECT_EQ(f->FQuer->CodiciRaggruppa, codici);
    EXPECT_EQ(f->TabRispTmp->SQL, righe);
    // The earlier order is still in force: the statement by A is open again, so A = 10 (ID 2)
    // comes before A = 20 (ID 1), and the values of B can still be read.
    EXPECT_TRUE(f->FQuer->Ordinata);
    ASSERT_TRUE(f->TabRispTmp->Active());
    EXPECT_EQ(Colonna(*f, "ID"), (QStringList{"2", "1"}));
    EXPECT_EQ(Colonna(*f, "B"), (QStringList{"6", "5"}));
}

TEST_F(Totali, TheQuickSumAddsEveryRecordAndShowsNothingForZero) {
    // Over more rows than the first chunk, the current record kept.
    {
        auto f = Esegui(QStringLiteral("VERDIXLANCI"));
        // Summing has to run through all the records, so the cursor is put on a row that is
        // neither the first nor the last to show that it comes back.
        f->TabRispTmp->SetRecNo(7);
        MessageRecorder messaggi;
        ModalHook hook([&](QDialog* d) {
            auto* s = qobject_cast<TCalcSommaForm*>(d);
            EXPECT_NE(s, nullptr);
            if (!s)
                return 0;
            EXPECT_EQ(s->windowTitle(), "Calcolo somma");
            EXPECT_EQ(s->ComboCampi->currentText(), "ID");
            s->ComboCampi->setCurrentIndex(s->ComboCampi->findText("PESO"));
            // The sum is shown while the dialog is open, and "Ok" then closes it; the two clicks
            // are separate steps.
            QTest::mouseClick(s->ButtonCalcolaSomma, Qt::LeftButton);
            QTest::mouseClick(s->ButtonOk, Qt::LeftButton);
            return s->result();
        });
        Pulsante(*f, "ButtonSomma")->click();
        const double atteso = testdb::Scalar(db_, "SELECT SUM(PESO) FROM VERDIXLANCI").toDouble();
        // A zero total would give an empty message and leave the comparison with nothing to prove.
        ASSERT_NE(atteso, 0);
        EXPECT_EQ(messaggi.Texts(), QStringList{query::FormattaDueDecimali(atteso)});
        EXPECT_EQ(messaggi.Last().type, MsgType::Information);
        // The count equals the whole table, which shows that the sum went past the first chunk.
        EXPECT_EQ(f->TabRispTmp->RecordCount(), kLanci);
        EXPECT_EQ(f->TabRispTmp->RecNo(), 7);
    }
    // The numeric fields in the result's order; a total of zero is an empty message.
    auto f = Esegui();
    // The texts have a decimal comma and two digits, so the QTA total 3 + 1 + 8 + 2 + 5 reads
    // "19,00". For SALDO a message is still shown, with empty text.
    const struct {
        const char* campo;
        const char* testo;
    } casi[] = {{"IMPORTO", "123,25"}, {"PREZZO", "111,50"}, {"QTA", "19,00"}, {"SALDO", ""}};
    for (const auto& c : casi) {
        // A new recorder in every round, so the list compared below holds the message of this
        // field only.
        MessageRecorder messaggi;
        ModalHook hook([&](QDialog* d) {
            auto* s = qobject_cast<TCalcSommaForm*>(d);
            EXPECT_NE(s, nullptr);
            if (!s)
                return 0;
            QStringList voci;
            for (int i = 0; i < s->ComboCampi->count(); ++i)
                voci << s->ComboCampi->itemText(i);
            EXPECT_EQ(voci, (QStringList{"ID", "IMPORTO", "QTA", "PREZZO", "SALDO"}));
            s->ComboCampi->setCurrentIndex(s->ComboCampi->findText(c.campo));
            QTest::mouseClick(s->ButtonCalcolaSomma, Qt::LeftButton);
            QTest::mouseClick(s->ButtonOk, Qt::LeftButton);
            return s->result();
        });
        Pulsante(*f, "ButtonSomma")->click();
        EXPECT_EQ(messaggi.Texts(), QStringList{c.testo}) << c.campo;
    }
}

TEST_F(Totali, AnInsertedSumOnAHiddenFieldIsComputedWhenRun) {
    // Only NOME shown: the sum groups by it.
    TModello m = query::RiempiModello({"ID", "NOME", "IMPORTO", "QTA"});
    m[0].Mostra = 0;
    m[2].Mostra = 0;
    m[3].Mostra = 0;
    // Built by hand and not with Esegui, because the sum is inserted on the builder's page before
    // anything has been run.
    auto f = std::make_unique<TIBLQueryForm>(&db_, QStringLiteral("DEMO"), casa_->path(),
                                             casa_->path(), QStringLiteral("TOT_PROVA"));
    f->OnInserisciSomma = [](TIBLQueryForm* q) { InserisciSommaClick(*q); };
    f->show();
    f->ImpostaModello(m);
    int giri = 0;
    ModalHook hook([&](QDialog* d) {
        auto* s = qobject_cast<TInsSommaForm*>(d);
        EXPECT_NE(s, nullptr);
        if (!s)
            return 0;
        ++giri;
        EXPECT_EQ(s->windowTitle(), "Inserimento somma");
        QStringList voci;
        for (int i = 0; i < s->ComboCampo->count(); ++i)
            voci << s->ComboCampo->itemText(i);
        // In alphabetical order, and taken from the table and not the model: GRANDE, PREZZO and
        // SALDO are offered though the model lacks them. GRANDE is accepted here, unlike in the
        // quick sum.
        EXPECT_EQ(voci, (QStringList{"GRANDE", "ID", "IMPORTO", "PREZZO", "QTA", "SALDO"}));
        EXPECT_EQ(s->ComboCampo->currentIndex(), -1);
        EXPECT_EQ(s->EditTitolo->text(), "Tot");
        auto* spiegazione = s->findChild<QLabel*>("LabelSpiegazione");
        EXPECT_EQ(spiegazione ? spiegazione->text() : QString(),
                  "Il raggruppamento corrente è legato \nal numero di campi evidenziati.\n"
                  "Otteremo una somma per ogni linea \ndi raggruppamento. Più sono e più \n"
                  "variano i valori dei campi evidenziati \npiù linee di raggruppamento \n"
                  "saranno presenti nella rispota \ndella query");
        // "Ok" needs both the field and the title.
        QTest::mouseClick(s->ButtonOk, Qt::LeftButton);
        EXPECT_TRUE(s->isVisible());
        s->ComboCampo->setCurrentIndex(s->ComboCampo->findText("IMPORTO"));
        // The two refusals are tried one at a time: first the default title without a field, then
        // the field without a title.
        s->EditTitolo->clear();
        QTest::mouseClick(s->ButtonOk, Qt::LeftButton);
        EXPECT_TRUE(s->isVisible());
        QTest::keyClicks(s->EditTitolo, "Somma'Imp");
        QTest::mouseClick(s->ButtonOk, Qt::LeftButton);
        EXPECT_FALSE(s->isVisible());
        return s->result();
    });
    // The action is found by its caption, so a reworded menu entry would trigger nothing; the
    // count of rounds below catches that.
    for (QAction* a : f->findChildren<QAction*>())
        if (a->text() == "Inserisci somma con raggruppamento corrente")
            a->trigger();
    ASSERT_EQ(giri, 1);
    const TModello dopo = f->Modello();
    // The sum goes into the row of the chosen field. The apostrophe typed in the title comes out
    // as an acute accent, which does not act as a string quote in SQL.
    EXPECT_EQ(dopo[2].Condizione, QString::fromUtf8("(Calc (Sum(IMPORTO)) as Somma´Imp)"));
    EXPECT_EQ(dopo[2].Mostra, 0);

    // Run with a title the database takes: one sum per NOME.
    m[2].Condizione = QStringLiteral("(Calc (Sum(IMPORTO)) as TotImp)");
    // `m` still has the hidden flags set at the start, so this replaces the whole model and only
    // the condition differs.
    f->ImpostaModello(m);
    Pulsante(*f, "ButtonEseguiInterrogazione")->click();
    ASSERT_TRUE(f->DBGridRisp->isVisible());
    TIBQuery& r = *f->TabRispTmp;
    r.FetchAll();
    QStringList righe;
    for (int i = 0; i < r.RecordCount(); ++i)
        righe << r.RowText(i, 0) + "|" + r.RowText(i, 1);
    QStringList attese;
    for (const QVariantList& v :
         testdb::Rows(db_, "SELECT NOME, SUM(IMPORTO) FROM TOT_PROVA GROUP BY NOME"))
        attese << VariantText(v[0]) + "|" + VariantText(v[1]);
    // NOME and the sum: ID and QTA are hidden and have no condition, while IMPORTO is hidden too
    // but its condition still yields a column.
    EXPECT_EQ(r.FieldCount(), 2);
    // The database folds an alias without quotes to upper case, so TotImp comes back as TOTIMP.
    EXPECT_EQ(r.Fields()[1]->FieldName(), "TOTIMP");
    EXPECT_EQ(righe, attese);
    // Literal figures next to the database's own: 99 + 3 for "alfa", 10.5 + 10.5 for "beta", and
    // the single 0.25 of "gamma".
    EXPECT_EQ(righe, (QStringList{"alfa|102", "beta|21", "gamma|0,25"}));
}

TEST_F(Totali, F8ChecksItsChoicesAndExtractsTheYearOrTheMonth) {
    auto f = std::make_unique<TIBLQueryForm>(&db_, QStringLiteral("DEMO"), casa_->path(),
                                             casa_->path(), QStringLiteral("TOT_PROVA"));
    f->OnRaggruppaMesi = [](TIBLQueryForm* q) { RaggruppaMesi(*q); };
    f->show();
    TModello m = query::RiempiModello(
        {"ID", "NOME", "IMPORTO", "GIORNO", "ORA", "MOMENTO", "QTA", "PREZZO"});
    m[3].Mostra = 0; // a hidden date field is offered too
    f->ImpostaModello(m);
    const auto f8 = [&](const char* riga, const std::function<void(TRaggruppaMesiForm&)>& az) {
        // F8 works on the current row of the model, so the row is located first; the extraction is
        // written into that row, whatever date field is then chosen.
        ASSERT_TRUE(f->TabIntTmp->Locate("Nome", riga));
        ModalHook hook([&](QDialog* d) {
            auto* s = qobject_cast<TRaggruppaMesiForm*>(d);
            EXPECT_NE(s, nullptr);
            if (s)
                az(*s);
            return d->result();
        });
        Tasto(f->DBGridInt, Qt::Key_F8);
        EXPECT_EQ(hook.Calls(), 1);
    };
    f8("IMPORTO", [](TRaggruppaMesiForm& s) {
        EXPECT_EQ(s.windowTitle(), "Estrazione anni e mesi");
        QStringList voci;
        for (int i = 0; i < s.ComboCampoData->count(); ++i)
            voci << s.ComboCampoData->itemText(i);
        // Only fields that hold a date are offered; ORA, a plain time, has no year or month.
        EXPECT_EQ(voci, (QStringList{"GIORNO", "MOMENTO"}));
        EXPECT_EQ(s.ComboCampoData->currentText(), "GIORNO");
        EXPECT_EQ(s.RadioDato->Items(), (QStringList{"Anno", "Mese"}));
        EXPECT_EQ(s.RadioDato->ItemIndex(), -1);
        EXPECT_TRUE(s.EditNomeRisposta->text().isEmpty());
        MessageRecorder messaggi;
        // Each "Ok" lacks one thing more than the checks before it have settled: no field, then no
        // choice of year or month, then no name. The order of the three messages is the order of
        // the checks.
        s.ComboCampoData->setCurrentIndex(-1);
        QTest::mouseClick(s.ButtonOk, Qt::LeftButton);
        s.ComboCampoData->setCurrentIndex(0);
        QTest::mouseClick(s.ButtonOk, Qt::LeftButton);
        // Choosing fills an empty name, and only an empty one.
        Scegli(s.RadioDato, 1);
        EXPECT_EQ(s.EditNomeRisposta->text(), "Mese");
        Scegli(s.RadioDato, 0);
        EXPECT_EQ(s.EditNomeRisposta->text(), "Mese");
        s.EditNomeRisposta->clear();
        QTest::mouseClick(s.ButtonOk, Qt::LeftButton);
        EXPECT_EQ(messaggi.Texts(),
                  (QStringList{query::kSelezionareCampoData, query::kSelezionareDato,
                               query::kImpostareNomeRisposta}));
        EXPECT_TRUE(s.isVisible());
        Scegli(s.RadioDato, 1);
        EXPECT_EQ(s.EditNomeRisposta->text(), "Mese");
        QTest::mouseClick(s.ButtonOk, Qt::LeftButton);
        EXPECT_FALSE(s.isVisible());
    });
    f8("QTA", [](TRaggruppaMesiForm& s) {
        s.ComboCampoData->setCurrentIndex(1);
        Scegli(s.RadioDato, 0);
        QTest::mouseClick(s.ButtonOk, Qt::LeftButton);
    });
    // A cancelled dialog changes nothing.
    f8("PREZZO", [](TRaggruppaMesiForm& s) {
        // The choice fills in the name, so the dialog could be confirmed at this point; only
        // "Cancel" keeps the row's condition empty.
        Scegli(s.RadioDato, 0);
        QTest::mouseClick(s.ButtonCancel, Qt::LeftButton);
    });
    const TModello dopo = f->Modello();
    // The chosen date field goes inside the EXTRACT and the answer's name becomes the alias. The
    // text lands in the rows of IMPORTO and QTA, where the cursor stood when F8 was pressed.
    EXPECT_EQ(dopo[2].Condizione, "(EXTRACT (MONTH from GIORNO)) AS Mese");
    EXPECT_EQ(dopo[6].Condizione, "(EXTRACT (YEAR from MOMENTO)) AS Anno");
    EXPECT_TRUE(dopo[7].Condizione.isEmpty());

    // Run: the extractions are columns of their own.
    Pulsante(*f, "ButtonEseguiInterrogazione")->click();
    ASSERT_TRUE(f->DBGridRisp->isVisible());
    TIBQuery& r = *f->TabRispTmp;
    r.FetchAll();
    QStringList righe;
    // The columns are looked up by their upper-case names, as the aliases Mese and Anno are not
    // quoted in the statement.
    for (int i = 0; i < r.RecordCount(); ++i)
        righe << r.RowText(i, r.FieldByName("ID")->FieldNo()) + "|" +
                     r.RowText(i, r.FieldByName("MESE")->FieldNo()) + "|" +
                     r.RowText(i, r.FieldByName("ANNO")->FieldNo());
    QStringList attese;
    for (const QVariantList& v :
         testdb::Rows(db_, "SELECT ID, EXTRACT(MONTH FROM GIORNO), EXTRACT(YEAR FROM MOMENTO) "
                           "FROM TOT_PROVA"))
        attese << VariantText(v[0]) + "|" + VariantText(v[1]) + "|" + VariantText(v[2]);
    EXPECT_EQ(righe, attese);
    // The row with ID 2 has GIORNO in November 2023 and MOMENTO in January 2024, so "11" and
    // "2024" appear together only if each extraction reads its own field.
    EXPECT_TRUE(righe.contains("2|11|2024"));
}

} // namespace
