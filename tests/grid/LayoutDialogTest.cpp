// The layout dialog driven through the grid's menu entry, the warning before the base
// appearance, and the progress window.

#include "GridFixture.h"

#include "DbHelpers.h"

#include "AvQXTGr.h"
#include "Avanzamento.h"
#include "FormHelpers.h"
#include "HostCore.h"
#include "MessageBox.h"
#include "PQXTGrid.h"

#include <QAction>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// Drives the layout dialog as a user would, then checks the live grid and the stored layout rows.
// The fixture tests open a Lista, install a ModalHook and call Personalizza; the hook's callback
// receives the dialog, works on it and returns its result code. Dialogs opened from inside, such
// as the colour choice or the warning, reach the same callback again, which tells them apart with
// qobject_cast. The hook has to exist before the menu action is triggered, because the dialog runs
// within that call. The last test needs neither grid nor database and covers the auxiliary forms
// alone.
class LayoutDialogTest : public GridTest {
protected:
    // The dialog's row and column of a stored field and column name.
    static QModelIndex Cella(TPQXTGridForm* d, const QString& campo, const QString& colonna) {
        QAbstractItemModel* m = d->DBGrid1->model();
        int c = -1;
        for (int i = 0; i < m->columnCount(); ++i)
            if (m->headerData(i, Qt::Horizontal).toString() == colonna)
                c = i;
        // Column 0 holds the field name, which identifies the row whatever its title or place in
        // the list.
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == campo)
                return m->index(r, c);
        return {};
    }
    // The server refuses the title "VIETATO" for any stored layout row.
    void VietaTitolo() {
        // SET TERM moves the statement end to ^, so the semicolon inside the trigger body does not
        // cut it short. The trigger fires on updates only; inserting a row is not affected.
        RunSqlScript(db_, QStringLiteral(R"(
CREATE EXCEPTION TITOLO_VIETATO 'titolo non ammesso';
SET TERM ^ ;
CREATE TRIGGER STOASP1_VIETATO FOR STOASP1 BEFORE UPDATE AS
BEGIN
  IF (NEW.NOMECOLONNA = 'VIETATO') THEN EXCEPTION TITOLO_VIETATO;
END^
SET TERM ; ^
COMMIT;
)"));
    }
    // Returns once the dialog has closed, so the lines after a call see the finished state.
    static void Personalizza(TQXTGrid& g) {
        g.findChild<QAction*>(QStringLiteral("MenuPersonalizzaGriglia"))->trigger();
    }
};

TEST_F(LayoutDialogTest, EditsInTheListGoBackToTheLayoutAndToTheGridOnChiudi) {
    Lista l(db_, tr_);
    l.Apri();
    // A size other than the dialog's own 10 points shows that the dialog does not take over the
    // grid's font.
    QFont grande = l.grid->font();
    grande.setPointSize(14);
    l.grid->setFont(grande);
    ModalHook hook([&](QDialog* d) {
        auto* f = qobject_cast<TPQXTGridForm*>(d);
        // ASSERT_NE would not compile here: it returns without a value, and this lambda must
        // return an int.
        EXPECT_NE(f, nullptr);
        if (!f)
            return int(QDialog::Rejected);
        EXPECT_EQ(f->windowTitle(), "Personalizzazione Griglia");
        EXPECT_EQ(f->font().pointSize(), 10);
        QAbstractItemModel* m = f->DBGrid1->model();
        EXPECT_EQ(m->rowCount(), 5);
        QStringList titoli;
        for (int i = 0; i < m->columnCount(); ++i)
            titoli << m->headerData(i, Qt::Horizontal).toString();
        // The position, which the dialog's update condition uses to find the row, is not among the
        // columns shown.
        EXPECT_EQ(titoli, (QStringList{"NOMECAMPO", "NOMECOLONNA", "COLORECOLONNA", "VISIBILE"}));
        const QModelIndex campo = Cella(f, "NOME", "NOMECAMPO");
        EXPECT_FALSE(m->flags(campo) & Qt::ItemIsEditable);
        // The flag only keeps the view from opening an editor; the model has to refuse a direct
        // write as well.
        EXPECT_FALSE(m->setData(campo, "ALTRO"));
        EXPECT_TRUE(m->setData(Cella(f, "NOME", "NOMECOLONNA"), "Descrizione"));
        EXPECT_TRUE(m->setData(Cella(f, "NOTE", "VISIBILE"), "0")); // posts the NOME row
        // The NOTE row is still in edit here; Chiudi posts it before the dialog closes.
        QTest::mouseClick(f->ButtonChiudi, Qt::LeftButton);
        return f->result();
    });
    Personalizza(*l.grid);
    EXPECT_EQ(hook.Calls(), 1);
    // -1 means that the column is not on view.
    EXPECT_EQ(l.grid->ColonnaVista(Colonna(*l.grid, "NOTE")), -1);
    EXPECT_EQ(l.grid->CampoColonna(Colonna(*l.grid, "NOME"))->DisplayName(), "Descrizione");
    auto righe = Layout();
    EXPECT_EQ(righe["NOTE"].visibile, 0);
    EXPECT_EQ(righe["NOME"].nomeColonna, "Descrizione");
    EXPECT_EQ(righe["NOME"].posizione, Colonna(*l.grid, "NOME"));

    // A second list has only the stored rows to go by, so this proves that the change was saved
    // and not just applied to the open grid.
    Lista dopo(db_, tr_);
    dopo.Apri();
    EXPECT_EQ(dopo.grid->ColonnaVista(Colonna(*dopo.grid, "NOTE")), -1);
    // Four columns for five fields: the hidden one is left out of the model, not just out of
    // sight.
    EXPECT_EQ(dopo.grid->model()->columnCount(), 4);
}

TEST_F(LayoutDialogTest, ColourButtonsSetAndClearTheColumnColour) {
    Lista l(db_, tr_);
    l.Apri();
    const QColor scelto(10, 20, 30);
    // Builds the callback for either button. The flag is captured by value because the parameter
    // is gone by the time the callback runs.
    const auto driver = [&](bool predefinito) {
        return [&, predefinito](QDialog* d) {
            // The colour dialog opens during the click on SpeedButton1 below, so this branch runs
            // while the outer call is still waiting.
            if (auto* c = qobject_cast<QColorDialog*>(d)) {
                c->setCurrentColor(scelto);
                return int(QDialog::Accepted);
            }
            auto* f = qobject_cast<TPQXTGridForm*>(d);
            // Both buttons act on the current row, so it has to be chosen first.
            f->DBGrid1->setCurrentIndex(Cella(f, "PREZZO", "NOMECOLONNA"));
            QTest::mouseClick(predefinito ? f->ButtonColoreDefault : f->SpeedButton1,
                              Qt::LeftButton);
            const QModelIndex colore = Cella(f, "PREZZO", "COLORECOLONNA");
            if (!predefinito) {
                // 10, 20, 30 are 0A, 14, 1E in hexadecimal; with blue in the high byte that gives
                // 0x1E140A.
                EXPECT_EQ(colore.data(Qt::EditRole).toLongLong(), 0x1E140A);
                // The colour cell is filled with the colour and shows no number.
                f->DBGrid1->clearSelection();
                // The current cell moves to another row, since a highlight would change the pixels
                // read below.
                f->DBGrid1->setCurrentIndex(Cella(f, "NOME", "NOMECAMPO"));
                f->DBGrid1->resize(500, 300);
                const QImage img = f->DBGrid1->viewport()->grab().toImage();
                const QRect r = f->DBGrid1->visualRect(colore);
                EXPECT_EQ(QColor(img.pixel(r.center())), scelto);
                // A second point near the corner shows that the fill covers the cell and not just
                // its middle.
                EXPECT_EQ(QColor(img.pixel(r.left() + 3, r.top() + 3)), scelto);
            } else {
                EXPECT_TRUE(colore.data(Qt::EditRole).toString().isEmpty());
            }
            QTest::mouseClick(f->ButtonChiudi, Qt::LeftButton);
            return f->result();
        };
    };
    {
        ModalHook hook(driver(false));
        Personalizza(*l.grid);
        // One call for the layout dialog and one for the colour dialog inside it.
        EXPECT_EQ(hook.Calls(), 2);
    }
    const int prezzo = Colonna(*l.grid, "PREZZO");
    EXPECT_EQ(l.grid->ColoreColonna(prezzo), TColor(0x1E140A));
    EXPECT_EQ(Layout()["PREZZO"].colore.toLongLong(), 0x1E140A);
    {
        // The block above has ended the first hook, so only this one is in place.
        ModalHook hook(driver(true));
        Personalizza(*l.grid);
    }
    // The grid reports a cleared colour as 0 while the stored row holds NULL; the next line checks
    // that 0 is not written.
    EXPECT_EQ(l.grid->ColoreColonna(prezzo), TColor(0));
    EXPECT_TRUE(Layout()["PREZZO"].colore.isNull());

    // A colour dialog left with Cancel changes nothing.
    ModalHook hook([&](QDialog* d) {
        if (qobject_cast<QColorDialog*>(d))
            return int(QDialog::Rejected);
        auto* f = qobject_cast<TPQXTGridForm*>(d);
        f->DBGrid1->setCurrentIndex(Cella(f, "PREZZO", "NOMECOLONNA"));
        f->SpeedButton1Click();
        // The row must not be left in edit, or Chiudi would post a change nobody made.
        EXPECT_EQ(f->IBQuery1->State(), TDataSetState::dsBrowse);
        QTest::mouseClick(f->ButtonChiudi, Qt::LeftButton);
        return f->result();
    });
    Personalizza(*l.grid);
    EXPECT_EQ(l.grid->ColoreColonna(prezzo), TColor(0));
}

TEST_F(LayoutDialogTest, RowsCannotBeAddedToTheList) {
    Lista l(db_, tr_);
    l.Apri();
    ModalHook hook([&](QDialog* d) {
        auto* f = qobject_cast<TPQXTGridForm*>(d);
        QTableView* v = f->DBGrid1;
        // Row 4 is the last of five. Going down from there, like Insert, is the usual way to add a
        // row in a database grid.
        v->setCurrentIndex(v->model()->index(4, 1));
        QTest::keyClick(v, Qt::Key_Insert);
        QTest::keyClick(v, Qt::Key_Down);
        // The dataset is asked directly too, so the refusal does not depend on the view's key
        // handling.
        f->IBQuery1->Append();
        f->IBQuery1->Insert();
        EXPECT_EQ(v->model()->rowCount(), 5);
        // Browse state shows that no blank row is waiting to be posted.
        EXPECT_EQ(f->IBQuery1->State(), TDataSetState::dsBrowse);
        QTest::mouseClick(f->ButtonChiudi, Qt::LeftButton);
        return f->result();
    });
    Personalizza(*l.grid);
    EXPECT_EQ(Layout().size(), 5u);
}

TEST_F(LayoutDialogTest, BaseAppearanceAsksFirstAndThenDropsEveryPersonalisation) {
    Lista l(db_, tr_);
    l.Apri();
    // Sort order, width and column position are all changed, so that each can be seen to survive a
    // refusal and to go after a confirmation.
    DoppioClicTitolo(*l.grid, "NOME");
    const int nome = Colonna(*l.grid, "NOME");
    l.grid->SetLarghezzaColonna(nome, 222);
    l.grid->horizontalHeader()->moveSection(l.grid->ColonnaVista(Colonna(*l.grid, "NOTE")), 0);
    QCoreApplication::processEvents();
    // Two position rows that differ only in the situation code: 2 belongs to this grid, 1 to
    // another.
    Exec(QStringLiteral("INSERT INTO STOPOS1 (CodiceProgetto, CodiceSituazione, CodiceUtente, "
                        "PosX, PosY) VALUES (530, 2, 7, 10, 10)"));
    Exec(QStringLiteral("INSERT INTO STOPOS1 (CodiceProgetto, CodiceSituazione, CodiceUtente, "
                        "PosX, PosY) VALUES (530, 1, 7, 10, 10)"));
    bool ripristinoVisto = false;
    // The flag is down again when the dialog returns, so it is sampled while the query closes; the
    // OR keeps a single true reading.
    l.query.BeforeClose = [&](TDataSet*) {
        if (l.grid)
            ripristinoVisto |= l.grid->RipristinoInCorso;
    };
    l.grid->MemorizzaAspettoGriglia();

    // The refusal comes first, as it must leave everything in place for the confirmed pass.
    for (const bool conferma : {false, true}) {
        SCOPED_TRACE(conferma);
        const QStringList chiavi = ChiaviRighe();
        QString avviso;
        // No real row count is -1, so the value shows whether the layout branch ran at all.
        int righeDopo = -1;
        ModalHook hook([&](QDialog* d) {
            if (auto* a = qobject_cast<TAvQXTGrForm*>(d)) {
                avviso = a->windowTitle() + "|" + a->Label1->text();
                // 2 is the value for Cancel, so the form counts as refused until OK is pressed.
                EXPECT_EQ(a->Risultato, 2);
                EXPECT_TRUE(a->BitBtn1->isDefault());
                QTest::mouseClick(conferma ? a->BitBtn1 : a->BitBtn2, Qt::LeftButton);
                return a->result();
            }
            auto* f = qobject_cast<TPQXTGridForm*>(d);
            // The warning is opened and answered within this click; the lines below already see
            // the outcome.
            QTest::mouseClick(f->ButtonAspettoBase, Qt::LeftButton);
            righeDopo = f->DBGrid1->model()->rowCount();
            if (conferma) {
                EXPECT_EQ(Cella(f, "NOME", "NOMECAMPO").data().toString(), "NOME");
            }
            QTest::mouseClick(f->ButtonChiudi, Qt::LeftButton);
            return f->result();
        });
        Personalizza(*l.grid);
        EXPECT_EQ(avviso, "Avviso|ATTENZIONE CON QUESTA OPERAZIONE SI PERDONO TUTTE LE "
                          "PERSONALIZZAZIONI DELL'ASPETTO DELLA GRIGLIA.\nPREMERE CANCEL SE NON "
                          "SI STA CAPENDO COSA SI STA FACENDO");
        // The list is full again in both passes; a confirmed reset rebuilds the rows and does not
        // leave the list empty.
        EXPECT_EQ(righeDopo, 5);
        EXPECT_FALSE(l.grid->RipristinoInCorso);
        const auto righe = Layout();
        if (!conferma) {
            EXPECT_EQ(ChiaviRighe(), chiavi);
            EXPECT_EQ(righe.at("NOME").larghezza, 222);
            EXPECT_EQ(righe.at("NOME").ordinamento, 1);
            EXPECT_EQ(righe.at("NOTE").posizione, 0);
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM STOPOS1").toInt(), 2);
            EXPECT_EQ(l.grid->CampoOrdine, "NOME");
            EXPECT_FALSE(ripristinoVisto);
        } else {
            EXPECT_TRUE(ripristinoVisto);
            EXPECT_EQ(righe.size(), 5u);
            EXPECT_EQ(righe.at("CODICE").posizione, 0);
            EXPECT_EQ(righe.at("NOTE").posizione, 4);
            // Only the loss of the chosen width is checked, not the exact default.
            EXPECT_NE(righe.at("NOME").larghezza, 222);
            // An empty optional: the stored row carries no sort order at all, rather than a zero.
            EXPECT_EQ(righe.at("NOME").ordinamento, std::nullopt);
            EXPECT_EQ(Colonna(*l.grid, "NOTE"), 4);
            EXPECT_TRUE(l.grid->CampoOrdine.isEmpty());
            // With no chosen field the query falls back to the order of the primary key.
            EXPECT_EQ(l.query.SQL.last(), "ORDER BY ARTICOLI.VARIANTE,ARTICOLI.CODICE");
            // Only this grid's position rows go.
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM STOPOS1").toInt(), 1);
            EXPECT_EQ(Scalar("SELECT CodiceSituazione FROM STOPOS1").toInt(), 1);
        }
    }
}

TEST_F(LayoutDialogTest, ARefusedPostShowsTheServersMessageAndKeepsTheRowInEdit) {
    VietaTitolo();
    Lista l(db_, tr_);
    l.Apri();
    MessageRecorder rec;
    ModalHook hook([&](QDialog* d) {
        auto* f = qobject_cast<TPQXTGridForm*>(d);
        QAbstractItemModel* m = f->DBGrid1->model();
        // The write succeeds because the trigger acts only when the row is posted; the refusal
        // comes with Chiudi.
        EXPECT_TRUE(m->setData(Cella(f, "NOME", "NOMECOLONNA"), "VIETATO"));
        QTest::mouseClick(f->ButtonChiudi, Qt::LeftButton);
        EXPECT_EQ(rec.Count(), 1);
        EXPECT_EQ(rec.Last().type, MsgType::Error);
        EXPECT_TRUE(rec.Last().text.contains("titolo non ammesso"))
            << rec.Last().text.toStdString();
        // Staying in edit lets the user correct the title in place, as the next steps do.
        EXPECT_EQ(f->IBQuery1->State(), TDataSetState::dsEdit);
        EXPECT_NE(f->result(), QDialog::Accepted);
        EXPECT_TRUE(m->setData(Cella(f, "NOME", "NOMECOLONNA"), "Ammesso"));
        QTest::mouseClick(f->ButtonChiudi, Qt::LeftButton);
        return f->result();
    });
    l.grid->MemorizzaAspettoGriglia();
    Personalizza(*l.grid);
    // Still one message: the second Chiudi went through quietly.
    EXPECT_EQ(rec.Count(), 1);
    EXPECT_EQ(Layout()["NOME"].nomeColonna, "Ammesso");
}

TEST_F(LayoutDialogTest, ClosingTheWindowAfterARefusedPostDropsOnlyThatEdit) {
    VietaTitolo();
    Lista l(db_, tr_);
    l.Apri();
    l.grid->MemorizzaAspettoGriglia();
    // Kept from before the edit, to show that the refused title leaves no trace in the stored row.
    const QString titolo = Layout()["NOME"].nomeColonna;
    MessageRecorder rec;
    ModalHook hook([&](QDialog* d) {
        auto* f = qobject_cast<TPQXTGridForm*>(d);
        QAbstractItemModel* m = f->DBGrid1->model();
        EXPECT_TRUE(m->setData(Cella(f, "NOTE", "NOMECOLONNA"), "Annotazioni"));
        EXPECT_TRUE(m->setData(Cella(f, "NOME", "NOMECOLONNA"), "VIETATO")); // posts NOTE
        // Leaving this way also tries to post the row in edit, hence the one message, but unlike
        // Chiudi it closes the window even when the post fails.
        f->reject(); // Escape, or the window's close button
        EXPECT_EQ(rec.Count(), 1);
        EXPECT_TRUE(rec.Last().text.contains("titolo non ammesso"))
            << rec.Last().text.toStdString();
        EXPECT_FALSE(f->isVisible());
        return f->result();
    });
    Personalizza(*l.grid);
    EXPECT_EQ(hook.Calls(), 1);
    EXPECT_EQ(rec.Count(), 1);
    EXPECT_EQ(Layout()["NOTE"].nomeColonna, "Annotazioni");
    EXPECT_EQ(Layout()["NOME"].nomeColonna, titolo);
    // The grid takes up the posted title although the dialog was not left through Chiudi.
    EXPECT_EQ(l.grid->CampoColonna(Colonna(*l.grid, "NOTE"))->DisplayName(), "Annotazioni");
}

TEST_F(LayoutDialogTest, ARowAnotherConnectionHoldsIsRefusedAtOnceWithTheDialogsText) {
    Lista l(db_, tr_);
    l.Apri();
    l.grid->MemorizzaAspettoGriglia();
    // Another window of the same user is changing the stored row of NOME.
    testdb::OtherUser altro(path_);
    // Setting the title to itself changes no value, yet Firebird writes a new record version and
    // holds the row until that transaction ends.
    altro.Exec(QStringLiteral("UPDATE STOASP1 SET NOMECOLONNA = NOMECOLONNA WHERE CODICEUTENTE = 7 "
                              "AND NOMECAMPO = 'NOME'"));
    MessageRecorder rec;
    ModalHook hook([&](QDialog* d) {
        auto* f = qobject_cast<TPQXTGridForm*>(d);
        EXPECT_TRUE(f->DBGrid1->model()->setData(Cella(f, "NOME", "NOMECOLONNA"), "Denominazione"));
        QElapsedTimer tempo;
        tempo.start();
        QTest::mouseClick(f->ButtonChiudi, Qt::LeftButton);
        // The post must not wait for the lock: the other transaction is rolled back further down
        // on this same thread, so a waiting post would never return.
        EXPECT_LT(tempo.elapsed(), 1000);
        EXPECT_EQ(rec.Count(), 1);
        // The dialog's own text comes first, then a carriage return and the server's message.
        EXPECT_TRUE(rec.Last().text.startsWith(
            QStringLiteral("Errore interno durante la memorizzazione della personalizzazione "
                           "della griglia:\r")))
            << rec.Last().text.toStdString();
        EXPECT_TRUE(rec.Last().text.contains(QStringLiteral("update conflicts")));
        EXPECT_EQ(f->IBQuery1->State(), TDataSetState::dsEdit);
        EXPECT_NE(f->result(), QDialog::Accepted);
        // Once the other lets go, the same edit is stored.
        altro.t.Rollback();
        // The edit was kept after the refusal, so a second click is enough to store it.
        QTest::mouseClick(f->ButtonChiudi, Qt::LeftButton);
        return f->result();
    });
    Personalizza(*l.grid);
    EXPECT_EQ(hook.Calls(), 1);
    EXPECT_EQ(rec.Count(), 1);
    EXPECT_EQ(Layout()["NOME"].nomeColonna, "Denominazione");
}

TEST(AuxiliaryForms, WarningResultAndProgressWindow) {
    // Static, because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "test_grid";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the application outlives every test and the exit handlers.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    for (const bool ok : {true, false}) {
        // A fresh form for each pass, so the result of the first cannot carry over.
        TAvQXTGrForm a;
        ModalHook hook([&](QDialog*) {
            QTest::mouseClick(ok ? a.BitBtn1 : a.BitBtn2, Qt::LeftButton);
            return a.result();
        });
        const int esito = ShowModal(&a);
        // Two separate codes: Risultato is 1 or 2, while the dialog result is 1 or 0, so one
        // cannot stand in for the other.
        EXPECT_EQ(a.Risultato, ok ? 1 : 2);
        EXPECT_EQ(esito, ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(a.BitBtn1->text(), "OK");
        EXPECT_EQ(a.BitBtn2->text(), "Cancel");
    }
    TAvanzamentoForm p;
    EXPECT_EQ(p.windowTitle(), "Avanzamento");
    EXPECT_EQ(p.BarraProgresso->minimum(), 0);
    EXPECT_EQ(p.BarraProgresso->maximum(), 100);
    p.show();
    p.BarraProgresso->setValue(42);
    EXPECT_EQ(p.BarraProgresso->value(), 42);
    EXPECT_FALSE(p.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(p.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Escape, or the close button, asks the operation to stop.
    EXPECT_FALSE(p.Interrotto());
    QTest::keyClick(&p, Qt::Key_Escape);
    // Escape raises the flag and hides the window, but the form still exists and can be asked
    // afterwards.
    EXPECT_TRUE(p.Interrotto());
    EXPECT_FALSE(p.isVisible());
    // A new window, because the flag of the first is already set and would prove nothing about
    // closing.
    TAvanzamentoForm chiusa;
    chiusa.show();
    chiusa.close();
    EXPECT_TRUE(chiusa.Interrotto());
}

} // namespace
