// The builder's dialogs driven as the user drives them: the editing aids of F6, F7, F9 and F10,
// and the dialogs that add and remove joined tables on a real archive.

#include "DialoghiQuery.h"
#include "AggiungiTabellaForm.h"
#include "Colori.h"
#include "DbHelpers.h"
#include "EditData.h"
#include "EliminaTabellaForm.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "MessageBox.h"
#include "QtPrinters.h"
#include "QueryTestSupport.h"
#include "RQXTGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace query;

// Expected both for values in the wrong order and for a date that does not exist.
constexpr const char* kRangeErrato = "Impostare correttamente i valori del range";

// Widgets cannot be created without a QApplication, so it is obtained once before the first test
// of the suite. TabelleTest inherits this set-up.
class DialoghiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { querytest::Applicazione(); }
};

// Numero is 0 here. Tests that check numbering build their rows with explicit numbers or with
// RiempiModello.
TRigaQuery R(const char* nome, int16_t codice, const char* condizione = "") {
    return {0, QString::fromUtf8(nome), codice, QString::fromUtf8(condizione)};
}

// The search goes through all levels of children by object name. A missing widget is recorded as a
// failure that does not stop the test, and null is returned, which Clic checks before it uses the
// pointer.
template <class T> T* Figlio(QWidget* w, const char* nome) {
    T* f = w->findChild<T*>(QLatin1String(nome));
    if (!f)
        ADD_FAILURE() << "no " << nome << " in " << w->objectName().toStdString();
    return f;
}

// The button gets real mouse events instead of a direct call of its slot, so the test goes through
// the same path as the user's click.
void Clic(QWidget* w, const char* pulsante) {
    if (auto* b = Figlio<QPushButton>(w, pulsante))
        QTest::mouseClick(b, Qt::LeftButton);
}

// A double-click as the system delivers it: press, release, double-click, release.
void DoppioClic(QWidget* w, const QPoint& punto) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, punto);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, punto);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, punto);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, punto);
}

QStringList Voci(const QListWidget* l) {
    QStringList v;
    for (int i = 0; i < l->count(); ++i)
        v << l->item(i)->text();
    return v;
}

// Each row becomes one text such as "7|CLIENTI = B|9|P", so two models can be compared as string
// lists and a failure prints readable rows.
QStringList Righe(const TModello& m) {
    QStringList n;
    for (const TRigaQuery& r : m)
        n << QStringLiteral("%1|%2|%3|%4")
                 .arg(r.Numero)
                 .arg(r.Nome)
                 .arg(r.Mostra)
                 .arg(r.Condizione);
    return n;
}

// ---------------------------------------------------------------------------------------------
// F6, F7, F9, F10

TEST_F(DialoghiTest, RangeTakesTheTypedValuesAndRefusesAWrongOrder) {
    // Numbers go into the condition bare, texts and dates between apostrophes. An empty final
    // value drops its half together with the AND, and two empty values give neither a condition
    // nor a message. An apostrophe in a text is replaced by an acute accent, since it would
    // otherwise close the quoted value.
    const struct {
        const char* caso;
        TGenereCampo genere;
        const char* iniziale;
        const char* finale;
        bool ok;
        const char* condizione; // nullptr: none
        const char* messaggio;
        const char* mostrataIniziale; // the initial box's text after OK
    } casi[] = {
        {"numbers in order", TGenereCampo::Numero, "1", "5", true, "(PESO>=1)AND(PESO<=5)", "",
         "1"},
        {"9 to 10 compared as text", TGenereCampo::Numero, "9", "10", true, nullptr, kRangeErrato,
         "9"},
        {"a text keeps the replaced apostrophe", TGenereCampo::Testo, "O'B", "", true,
         "(PESO>='O\u00B4B')", "", "O\u00B4B"},
        {"a date is shown and written normalised", TGenereCampo::Data, "1/2/24", "", true,
         "(PESO>='01/02/2024')", "", "01/02/2024"},
        {"a date that is none", TGenereCampo::Data, "31/02/2024", "", true, nullptr, kRangeErrato,
         "31/02/2024"},
        {"no value", TGenereCampo::Numero, "", "", true, nullptr, "", ""},
        {"cancelled", TGenereCampo::Numero, "1", "5", false, nullptr, "", "1"},
    };
    // The row already has a condition, and none of the expected results contains PESO>0: the range
    // replaces the old condition instead of extending it.
    const TRigaQuery peso = R("PESO", 1, "(PESO>0)");
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        const bool date = c.genere == TGenereCampo::Data;
        MessageRecorder rec;
        QString mostrata;
        // The hook has to exist before ChiediRange is called, because that call returns only once
        // the modal dialog has been driven and closed. The lambda's return value serves as the
        // dialog's result.
        ModalHook hook([&](QDialog* d) {
            EXPECT_EQ(d->objectName(), "RangeForm");
            EXPECT_EQ(d->windowTitle(), "Range Valori");
            EXPECT_EQ(Figlio<QLabel>(d, "Label1")->text(), "Inserisci i valori dell' intervallo");
            EXPECT_EQ(Figlio<QLabel>(d, "Label3")->text(), "finale  :");
            // The form holds two pairs of boxes, one for dates and one for everything else. The
            // field's kind decides which pair is visible, and the check below makes sure that the
            // other one is hidden.
            auto* da = Figlio<QLineEdit>(d, date ? "EditDataIniziale" : "EditIniziale");
            auto* a = Figlio<QLineEdit>(d, date ? "EditDataFinale" : "EditFinale");
            EXPECT_TRUE(da->isVisible());
            EXPECT_FALSE(
                Figlio<QLineEdit>(d, date ? "EditIniziale" : "EditDataIniziale")->isVisible());
            EXPECT_EQ(date, qobject_cast<TEditData*>(da) != nullptr);
            if (date) {
                da->setText(QString::fromUtf8(c.iniziale)); // as the date box completed it
                a->setText(QString::fromUtf8(c.finale));
            } else {
                QTest::keyClicks(da, QString::fromUtf8(c.iniziale));
                QTest::keyClicks(a, QString::fromUtf8(c.finale));
            }
            Clic(d, c.ok ? "ButtonOk" : "ButtonCancel");
            // This holds for the refused ranges too: OK closes the dialog even then, and the
            // refusal reaches the caller as a message without a condition.
            EXPECT_FALSE(d->isVisible());
            // Read while the dialog still exists, because it belongs to ChiediRange and may be
            // gone when that returns.
            mostrata = da->text();
            return d->result();
        });
        const TEsito e = ChiediRange(nullptr, peso, c.genere);
        EXPECT_EQ(hook.Calls(), 1);
        const std::optional<QString> attesa =
            c.condizione ? std::optional<QString>(QString::fromUtf8(c.condizione)) : std::nullopt;
        EXPECT_EQ(e.Condizione, attesa);
        EXPECT_EQ(e.Messaggio, QString::fromUtf8(c.messaggio));
        // The same text is expected twice, in the returned Messaggio and in the message box the
        // user saw. An empty one means that no box was opened.
        EXPECT_EQ(rec.Texts(),
                  *c.messaggio ? QStringList{QString::fromUtf8(c.messaggio)} : QStringList{});
        EXPECT_EQ(mostrata, QString::fromUtf8(c.mostrataIniziale));
    }
}

TEST_F(DialoghiTest, FormulaOffersTheModelFieldsAndWritesTheCalculation) {
    // Of these codes the dialog offers 1 and 0, the shown and hidden fields. Joined tables (9 and
    // 3), links (8) and the row with code 6 are left out, which leaves ID, PESO and A.RAGSOC.
    const TModello m{
        R("ID", 1),       R("PESO", 0),  R("CLIENTI = A", 9), R("A.CODICE", 8, "ID"),
        R("A.RAGSOC", 1), R("UNITO", 6), R("ZONE = B", 3),    R("B.ZONA", 8, "A.ZONA")};
    // The dialog wraps the formula in "(CALC (" and "))", nine characters in all. With a formula
    // eight short of the limit the result is one character too long.
    const QString lunga(kLunghezzaCondizione - 8, QLatin1Char('1'));
    const struct {
        const char* caso;
        QString formula; // typed before "Aggiungi campo alla formula" adds PESO
        bool aggiungiPeso;
        const char* nome;
        std::optional<QString> condizione;
        QString messaggio;
    } casi[] = {
        {"with a name", "SUM(", true, "TOTALE", QStringLiteral("(CALC (SUM(PESO)) AS TOTALE)"), ""},
        {"without a name", "ID*2", false, "", QStringLiteral("(CALC (ID*2))"), ""},
        {"empty formula", "", false, "X", std::nullopt, QStringLiteral("Formula non impostata!")},
        {"a result beyond the condition's length", lunga, false, "", std::nullopt,
         kCondizioneTroppoLunga},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        MessageRecorder rec;
        ModalHook hook([&](QDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Inserisci Formule");
            auto* combo = Figlio<QComboBox>(d, "ComboCampi");
            QStringList voci;
            for (int i = 0; i < combo->count(); ++i)
                voci << combo->itemText(i);
            EXPECT_EQ(voci, (QStringList{"ID", "PESO", "A.RAGSOC"}));
            // The field of the row passed in, m[4], is preselected rather than the first of the
            // list.
            EXPECT_EQ(combo->currentText(), "A.RAGSOC");
            EXPECT_EQ(Figlio<QPushButton>(d, "ButtonAggiungiCampo")->text(),
                      "Aggiungi campo alla formula");
            auto* formula = Figlio<QLineEdit>(d, "EditFormula");
            formula->setText(c.formula);
            if (c.aggiungiPeso) {
                // Index 1 is PESO. The button adds its name to "SUM(", and the parenthesis typed
                // afterwards must land behind it to give SUM(PESO), so the cursor has to be left
                // after the inserted name.
                combo->setCurrentIndex(1);
                Clic(d, "ButtonAggiungiCampo");
                QTest::keyClicks(formula, ")");
            }
            QTest::keyClicks(Figlio<QLineEdit>(d, "EditNomeRisposta"), QString::fromUtf8(c.nome));
            Clic(d, "ButtonOk");
            return d->result();
        });
        // A refused formula comes back without a condition and with its message, so the caller can
        // tell it from a cancelled dialog, which leaves both empty.
        const TEsito e = ChiediFormula(nullptr, m, m[4]);
        EXPECT_EQ(e.Condizione, c.condizione);
        EXPECT_EQ(e.Messaggio, c.messaggio);
        EXPECT_EQ(rec.Texts(), c.messaggio.isEmpty() ? QStringList{} : QStringList{c.messaggio});
    }
    // Cancel gives nothing, whatever was typed.
    ModalHook annulla([](QDialog* d) {
        // The formula is a valid one, so the missing result can come only from the Cancel button.
        Figlio<QLineEdit>(d, "EditFormula")->setText("ID+1");
        Clic(d, "ButtonCancel");
        return d->result();
    });
    const TEsito e = ChiediFormula(nullptr, m, m[0]);
    EXPECT_FALSE(e.Condizione.has_value());
    EXPECT_TRUE(e.Messaggio.isEmpty());
}

TEST_F(DialoghiTest, FormulaHelpPanelHoldsEveryLine) {
    // The form is built but never shown. findChildren reads the labels of its help panel all the
    // same, because it does not depend on visibility.
    TFormuleForm f({"ID"}, "ID");
    QStringList testi;
    for (const QLabel* l : f.PanelAiuto->findChildren<QLabel*>())
        testi << l->text();
    // Each text is listed once here. contains() cannot tell one label from two, so the texts that
    // must appear twice are counted after the loop.
    const char* const attese[] = {
        "fra numeri:",
        "x+y",
        "x-y",
        "x/y",
        "x*y",
        "fra date:",
        "x+n",
        "x-n",
        "fra stringhe:",
        "UPPER()",
        "Funzioni:",
        "SUM",
        "COUNT",
        "MIN",
        "MAX",
        "AVG",
        "SUMNOGROUP",
        "SOMMAPROG",
        "Funzioni procedurali:*",
        "INTEROQXT",
        "* Le funzioni procedurali non sono implementate avvalendosi del solo motore",
        "SQL. Presentano pertanto dei limiti:",
        "- Non sono abbinabili ad altre funzioni in una espressione;",
        "- Il campo a cui si applica la funzione procedurale deve risultare",
        "selezionato;",
        "- In generale si consiglia di usare una funzione procedurale da sola ",
        "nell'ambito di una query e usare altre funzioni nelle query successive.",
        "Parametri SOMMAPROG: (CampoDaSommare,CampoOrdinamento1,..CampoOrdinamentoN)"};
    for (const char* a : attese)
        EXPECT_TRUE(testi.contains(QString::fromUtf8(a))) << a;
    // Both operator rows list x+y, and the two procedural functions stand in both lists.
    EXPECT_EQ(testi.count("x+y"), 2);
    EXPECT_EQ(testi.count("SOMMAPROG"), 2);
}

TEST_F(DialoghiTest, ConditionEditorStripsLineBreaksAndStopsAtItsLength) {
    // One recorder covers both halves of the test, and the check at the end shows that a paste too
    // long for the limit is cut without a message.
    MessageRecorder rec;
    {
        // This hook lives in its own block, so it is gone before the second one is installed.
        ModalHook hook([](QDialog* d) {
            EXPECT_EQ(d->windowTitle(), "EDITAZIONE CONDIZIONE QUERY");
            auto* memo = Figlio<QPlainTextEdit>(d, "MemoCondizione");
            EXPECT_EQ(memo->toPlainText(), "(A=1)");
            // The keys are sent without moving the cursor, and the expected result has them after
            // "(A=1)", so the dialog must open with the cursor at the end of the text.
            QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, "OR");
            // A line break may come from a key or from inserted text, as "\\n" or "\\r\\n". OK
            // removes both kinds and puts nothing in their place, not even a blank, hence
            // "(A=1)OR(B=2)".
            memo->insertPlainText("\r\n(B=2)");
            Clic(d, "ButtonOk");
            return d->result();
        });
        EXPECT_EQ(ChiediCondizione(nullptr, "(A=1)").Condizione,
                  std::optional<QString>("(A=1)OR(B=2)"));
    }
    // Pasting over a selection and at the end, then typing, never pass 1024 characters.
    const QString quasi(kLunghezzaCondizione - 10, QLatin1Char('x'));
    // The text starts 10 characters below the limit. Of the 30 pasted characters 10 fit, and the
    // two typed afterwards find no room.
    ModalHook hook([&](QDialog* d) {
        auto* memo = Figlio<QPlainTextEdit>(d, "MemoCondizione");
        QApplication::clipboard()->setText(QString(30, QLatin1Char('y')));
        memo->moveCursor(QTextCursor::End);
        memo->paste();
        EXPECT_EQ(memo->toPlainText(), quasi + QString(10, QLatin1Char('y')));
        QTest::keyClicks(memo, "zz");
        EXPECT_EQ(memo->toPlainText().size(), kLunghezzaCondizione);
        // A selection of 5 leaves room for 5 of the pasted characters.
        QTextCursor c = memo->textCursor();
        // Replacing a selection first frees its length: 5 characters go and 5 of the 30 pasted
        // ones come in, so the total stays at the limit.
        c.setPosition(0);
        c.setPosition(5, QTextCursor::KeepAnchor);
        memo->setTextCursor(c);
        memo->paste();
        EXPECT_EQ(memo->toPlainText(),
                  QString(5, QLatin1Char('y')) + quasi.mid(5) + QString(10, QLatin1Char('y')));
        Clic(d, "ButtonOk");
        return d->result();
    });
    const TEsito e = ChiediCondizione(nullptr, quasi);
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(e.Condizione.has_value());
    EXPECT_EQ(e.Condizione->size(), kLunghezzaCondizione);
    EXPECT_TRUE(rec.Empty());
}

TEST_F(DialoghiTest, ValueDialogDependsOnTheFieldType) {
    // The kind of field selects the dialog, its label and the quoting: a number stays bare, a text
    // or date is put between apostrophes. The date box adds the slashes itself, so the eight
    // digits 01022024 end up as 01/02/2024.
    const struct {
        const char* caso;
        TGenereCampo genere;
        const char* dialogo;
        const char* etichetta;
        const char* digitato;
        bool ok;
        std::optional<QString> condizione;
    } casi[] = {
        {"number", TGenereCampo::Numero, "PuxIn1Form", "Inserisci il valore:", "12", true,
         QStringLiteral("(LOTTO=12)")},
        {"text, apostrophe replaced", TGenereCampo::Testo, "PuxIn1Form",
         "Inserisci il valore:", "O'NEIL", true, QStringLiteral("(LOTTO='O\u00B4NEIL')")},
        {"date typed as digits", TGenereCampo::Data, "PuxDataForm",
         "Inserisci la data:", "01022024", true, QStringLiteral("(LOTTO='01/02/2024')")},
        {"cancelled", TGenereCampo::Testo, "PuxIn1Form", "Inserisci il valore:", "X", false,
         std::nullopt},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        const bool data = c.genere == TGenereCampo::Data;
        ModalHook hook([&](QDialog* d) {
            EXPECT_EQ(d->objectName(), c.dialogo);
            EXPECT_EQ(Figlio<QLabel>(d, "Label1")->text(), c.etichetta);
            auto* box = Figlio<QLineEdit>(d, data ? "EditData" : "Edit1");
            // The comparison works both ways: a date must be entered in a TEditData, and the other
            // kinds must not be.
            EXPECT_EQ(data, qobject_cast<TEditData*>(box) != nullptr);
            // The row already has the condition "vecchia", yet the box opens empty, and the new
            // condition takes nothing from the old one.
            EXPECT_TRUE(box->text().isEmpty());
            QTest::keyClicks(box, QString::fromUtf8(c.digitato));
            Clic(d, c.ok ? "ButtonOk" : "ButtonCancel");
            return d->result();
        });
        const TEsito e = ChiediValore(nullptr, R("LOTTO", 1, "vecchia"), c.genere);
        EXPECT_EQ(e.Condizione, c.condizione);
        EXPECT_TRUE(e.Messaggio.isEmpty());
    }
}

// Every dialog keeps OK from accepting a text that the archive cannot hold, names the character
// and accepts the corrected text; the dialogs take the parent's font size.
TEST_F(DialoghiTest, TextTheArchiveCannotHoldKeepsTheDialogOpen) {
    // The window is the parent passed to each dialog. Its unusual font size of 17 pixels is what
    // the hook looks for, so a dialog that keeps its own default font fails.
    QWidget finestra;
    QFont carattere = finestra.font();
    carattere.setPixelSize(17);
    finestra.setFont(carattere);
    const TRigaQuery riga = R("LOTTO", 1);
    const TModello m{riga};
    const struct {
        // The four dialogs take different arguments, so each call is wrapped in a function without
        // parameters. The lambdas refer to the locals above, which outlive the loop.
        const char* caso;
        const char* casella;
        std::function<TEsito()> chiedi;
        const char* condizione;
    } casi[] = {
        {"range", "EditIniziale", [&] { return ChiediRange(&finestra, riga, TGenereCampo::Testo); },
         "(LOTTO>='A')"},
        {"formula", "EditFormula", [&] { return ChiediFormula(&finestra, m, riga); }, "(CALC (A))"},
        {"condition", "MemoCondizione", [&] { return ChiediCondizione(&finestra, ""); }, "A"},
        {"value", "Edit1", [&] { return ChiediValore(&finestra, riga, TGenereCampo::Testo); },
         "(LOTTO='A')"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        MessageRecorder rec;
        ModalHook hook([&](QDialog* d) {
            EXPECT_EQ(d->font().pixelSize(), 17);
            // Looked up as a plain QWidget because the condition dialog uses a QPlainTextEdit
            // where the others have a QLineEdit. The helper below picks the right setter.
            QWidget* box = Figlio<QWidget>(d, c.casella);
            const auto scrivi = [box](const QString& t) {
                if (auto* l = qobject_cast<QLineEdit*>(box))
                    l->setText(t);
                else
                    qobject_cast<QPlainTextEdit*>(box)->setPlainText(t);
            };
            // The A can be stored and the ideograph cannot, so the message has to name the second
            // character and not simply the first one.
            scrivi(QStringLiteral("A\u4E2D"));
            Clic(d, "ButtonOk");
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(rec.Texts(),
                      QStringList{formats::UnstorableCharacterMessage(QStringLiteral("\u4E2D"))});
            // The correction is made in the same open dialog, which shows that the refusal left it
            // usable and that the next OK checks the text again.
            scrivi("A");
            Clic(d, "ButtonOk");
            return d->result();
        });
        EXPECT_EQ(c.chiedi().Condizione, std::optional<QString>(QString::fromUtf8(c.condizione)));
        // Still one message after the second OK, so the corrected text was accepted in silence.
        EXPECT_EQ(rec.Count(), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Adding and removing joined tables

class TabelleTest : public DialoghiTest {
protected:
    // Google Test builds a new fixture object for each test, so each one opens its own archive_
    // member and the tables created in one test do not reach the next. The connection is opened
    // before the transaction is bound to it.
    void SetUp() override {
        archivio_.Open(db_);
        // The transaction works on a snapshot of the data and reports a lock conflict at once
        // instead of waiting, so a test cannot hang on a lock.
        tr_.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr_.SetDefaultDatabase(&db_);
    }

    // Runs the add-table dialog; `guida` drives it, and `tabella` is what the list of tables
    // chooses each time it is opened (by double-click when `doppioClic`).
    bool Aggiungi(TModello& m, const std::function<void(TIBAggForm*)>& guida) {
        // One hook serves two dialogs. The click on "ButtonTabellaDaAggiungere" inside guida opens
        // the list of tables modally, so this lambda is entered again while its first call is
        // still running, and the cast tells the two apart.
        ModalHook hook([&](QDialog* d) {
            if (auto* l = qobject_cast<TListTabForm*>(d)) {
                if (primaDellaScelta)
                    primaDellaScelta(l);
                const auto trovate = l->ListTabelle->findItems(tabella, Qt::MatchExactly);
                if (trovate.isEmpty()) {
                    // The list is cancelled after the failure is recorded. Left open, it would
                    // keep the modal call from returning.
                    ADD_FAILURE() << "no table " << tabella.toStdString();
                    Clic(l, "ButtonAnnulla");
                    return l->result();
                }
                QListWidget* lista = l->ListTabelle;
                // visualItemRect gives coordinates of the viewport, so the clicks below go to the
                // viewport and not to the list itself.
                const QRect cella = lista->visualItemRect(trovate.first());
                // A double-click chooses the table and closes the list by itself, while a single
                // click just selects it and needs "ButtonApri".
                if (doppioClic) {
                    DoppioClic(lista->viewport(), cella.center());
                } else {
                    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, cella.center());
                    Clic(l, "ButtonApri");
                }
                return l->result();
            }
            auto* f = qobject_cast<TIBAggForm*>(d);
            EXPECT_NE(f, nullptr);
            if (f)
                guida(f);
            return d->result();
        });
        return ChiediTabellaDaAggiungere(nullptr, m, &db_, &tr_, QStringLiteral("Prova"));
    }

    // The pair of the two lists' items with these names, added to the links.
    static void Collega(TIBAggForm* f, const QString& principale, const QString& collegato) {
        // The button links the current items of the two lists, so both have to be set before it is
        // clicked.
        for (auto [lista, nome] : {std::pair{f->ListCampiPrincipale, principale},
                                   std::pair{f->ListCampiCollegata, collegato}}) {
            const auto i = lista->findItems(nome, Qt::MatchExactly);
            // A fatal assertion leaves only this function, which is why it returns void. The
            // calling test goes on without the link.
            ASSERT_FALSE(i.isEmpty()) << nome.toStdString();
            lista->setCurrentItem(i.first());
        }
        Clic(f, "ButtonAggiungiCollegamento");
    }
    static int RigaCampo(TIBAggForm* f, const QString& campo) {
        for (int r = 0; r < f->GridCampi->rowCount(); ++r)
            if (f->GridCampi->item(r, 0)->text() == campo)
                return r;
        // Row 0 is returned after the failure so that callers can go on with a usable index.
        ADD_FAILURE() << "no field " << campo.toStdString();
        return 0;
    }
    static QStringList Collegamenti(TIBAggForm* f) {
        QStringList l;
        for (const TCollegamento& c : f->Collegamenti())
            l << c.Principale + "=" + c.Collegato;
        return l;
    }

    // Members are destroyed in reverse order, so the transaction goes first, then the connection
    // and last the archive they work on. Keep this order when adding members.
    testdb::TempArchive archivio_;
    TIBDatabase db_;
    TIBTransaction tr_;
    // These three are read each time the list opens, so a test can change them inside guida to
    // choose another table the next time.
    QString tabella = QStringLiteral("CLIENTI");
    bool doppioClic = false;
    std::function<void(TListTabForm*)> primaDellaScelta;
};

TEST_F(TabelleTest, TheListHoldsTheUserTablesInNameOrderWithoutViews) {
    // The names are picked for the two ends of the alphabet: ZZ_PROVA must be listed, and AA_VISTA
    // would come near the top if views were not left out.
    testdb::Exec(db_, "CREATE TABLE ZZ_PROVA (X INTEGER)");
    testdb::Exec(db_, "CREATE VIEW AA_VISTA AS SELECT CODICE FROM CLIENTI");
    TModello m = RiempiModello({"ID", "CODICE_CLIENTE"});
    const TModello prima = m;
    QStringList elencate;
    // Runs while the list is open and before the choice, the one moment at which its contents and
    // the empty selection can be checked.
    primaDellaScelta = [&](TListTabForm* l) {
        elencate = Voci(l->ListTabelle);
        // "Apri" with nothing selected chooses nothing.
        Clic(l, "ButtonApri");
        EXPECT_TRUE(l->isVisible());
    };
    doppioClic = true;
    const bool aggiunta = Aggiungi(m, [&](TIBAggForm* f) {
        EXPECT_EQ(f->windowTitle(), "Aggiungi tabella - Ditta: Prova");
        EXPECT_FALSE(f->PanelJoin->isVisible());
        // The small height is kept for comparison, because choosing a table both shows PanelJoin
        // and enlarges the dialog.
        const int piccola = f->height();
        Clic(f, "ButtonTabellaDaAggiungere");
        EXPECT_EQ(f->EditTabella->text(), "CLIENTI");
        EXPECT_TRUE(f->EditTabella->isReadOnly());
        EXPECT_TRUE(f->PanelJoin->isVisible());
        EXPECT_GT(f->height(), piccola);
        EXPECT_EQ(Voci(f->ListCampiPrincipale), (QStringList{"ID", "CODICE_CLIENTE"}));
        // The fields come in the order of the table's definition, not by name: RAGSOC stands
        // before INDIRIZZO.
        EXPECT_EQ(Voci(f->ListCampiCollegata).mid(0, 3),
                  (QStringList{"CODICE", "RAGSOC", "INDIRIZZO"}));
        EXPECT_EQ(f->RadioModalitaJoin->ItemIndex(), 0);
        EXPECT_EQ(f->RadioModalitaJoin->Items(),
                  (QStringList{"Left", "Right (con buchi)", "Left (con condizioni prima)"}));
        EXPECT_EQ(f->LabelNota->text(),
                  "Nota: nel terzo caso le condizioni prima possono filtrare vari record in "
                  "tabella2, aumentando il numero buchi finale sui campi provenienti da tabella2");
        // "&Annulla" goes back to the small dialog; "Ch&iudi" adds nothing.
        Clic(f, "ButtonAnnulla");
        EXPECT_FALSE(f->PanelJoin->isVisible());
        EXPECT_TRUE(f->EditTabella->text().isEmpty());
        Clic(f, "ButtonChiudi");
    });
    EXPECT_FALSE(aggiunta);
    // Compared with the copy taken before the dialog, so a model changed while choosing and not
    // put back would be noticed.
    EXPECT_EQ(Righe(m), Righe(prima));
    EXPECT_TRUE(elencate.contains("CLIENTI"));
    EXPECT_TRUE(elencate.contains("ANAMAG"));
    EXPECT_TRUE(elencate.contains("ZZ_PROVA"));
    EXPECT_FALSE(elencate.contains("AA_VISTA"));
    EXPECT_TRUE(std::is_sorted(elencate.begin(), elencate.end()));
    // These prefixes mark the database's own tables, which must not be offered for a join.
    for (const QString& t : elencate)
        EXPECT_FALSE(t.startsWith("RDB$") || t.startsWith("MON$") || t.startsWith("SEC$"))
            << t.toStdString();
}

TEST_F(TabelleTest, RiportaChecksTheChoiceAndAppendsTheJoinedRows) {
    // The rows already use numbers 1 to 6 and the alias A, so the table added below must start at
    // number 7 with alias B.
    TModello m{{1, "ID", 1, ""},
               {2, "CODICE_CLIENTE", 1, ""},
               {3, "CODICE_ARTICOLO", 0, ""},
               {4, "ANAMAG = A", 9, ""},
               {5, "A.CODICE", 8, "CODICE_ARTICOLO"},
               {6, "A.DESCRIZIONE", 1, ""}};
    MessageRecorder rec;
    const QColor evidenziato = ColoreQt(clBackground);
    const bool aggiunta = Aggiungi(m, [&](TIBAggForm* f) {
        // Expects a refusal: the dialog stays open and shows exactly this message. Clearing the
        // recorder first keeps messages of earlier steps out of the comparison.
        const auto riporta = [&](const char* atteso) {
            rec.Clear();
            Clic(f, "ButtonRiporta");
            EXPECT_TRUE(f->isVisible());
            EXPECT_EQ(rec.Texts(), QStringList{QString::fromUtf8(atteso)});
        };
        Clic(f, "ButtonTabellaDaAggiungere");
        // This link is made so that a later step can show that choosing another table discards it.
        Collega(f, "CODICE_CLIENTE", "CODICE");
        // A table already joined plainly is refused and the choice cleared.
        tabella = "ANAMAG";
        // The model holds "ANAMAG = A" with code 9 and no "P", which counts as a plain left join.
        // The refusal comes as soon as the table is chosen, before any link or field.
        Clic(f, "ButtonTabellaDaAggiungere");
        EXPECT_EQ(rec.Texts(), QStringList{"Tabella gia presente nella Query!"});
        EXPECT_TRUE(f->EditTabella->text().isEmpty());
        // The checks run in a fixed order, table, then links, then fields. Each step of the test
        // supplies one more of them to reach the next message.
        riporta("Si prega di scegliere una tabella da collegare!!");

        tabella = "CLIENTI";
        Clic(f, "ButtonTabellaDaAggiungere");
        EXPECT_TRUE(f->Collegamenti().empty()); // a new table starts without links
        riporta("Si prega di creare almeno un collegamento!!");

        // The same pair twice is one link; "Azzera collegamenti" asks first.
        Collega(f, "CODICE_CLIENTE", "CODICE");
        Collega(f, "CODICE_CLIENTE", "CODICE");
        // The left side may be a field of a table joined earlier, not just one of the main table.
        Collega(f, "A.DESCRIZIONE", "RAGSOC");
        EXPECT_EQ(Collegamenti(f), (QStringList{"CODICE_CLIENTE=CODICE", "A.DESCRIZIONE=RAGSOC"}));
        EXPECT_EQ(f->GridCollegamenti->horizontalHeaderItem(0)->text(), "NomeCampo1");
        EXPECT_EQ(f->GridCollegamenti->horizontalHeaderItem(1)->text(), "NomeCampo2");
        rec.Clear();
        // The answers are used in order: the first click gets No and keeps both links, the second
        // gets Yes and empties the list.
        rec.Script({MsgResult::No, MsgResult::Yes});
        Clic(f, "ButtonAzzeraCollegamenti");
        EXPECT_EQ(Collegamenti(f), (QStringList{"CODICE_CLIENTE=CODICE", "A.DESCRIZIONE=RAGSOC"}));
        Clic(f, "ButtonAzzeraCollegamenti");
        EXPECT_TRUE(f->Collegamenti().empty());
        EXPECT_EQ(rec.Texts(), (QStringList{"Azzero i collegamenti presenti?",
                                            "Azzero i collegamenti presenti?"}));
        // The links have just been emptied, so one is made again. Otherwise the check for links
        // would answer before the one for fields.
        Collega(f, "CODICE_CLIENTE", "CODICE");
        riporta("Si prega di scegliere almeno un campo da visualizzare!!");

        // F3 and a double-click toggle a field; the chosen ones are painted.
        const int ragsoc = RigaCampo(f, "RAGSOC"), citta = RigaCampo(f, "CITTA");
        // F3 acts on the current row, so the cell has to be set before the key is sent.
        f->GridCampi->setCurrentCell(ragsoc, 0);
        QTest::keyClick(f->GridCampi, Qt::Key_F3);
        const QRect cella = f->GridCampi->visualItemRect(f->GridCampi->item(citta, 0));
        DoppioClic(f->GridCampi->viewport(), cella.center());
        EXPECT_EQ(f->CampiScelti(), (QStringList{"RAGSOC", "CITTA"}));
        EXPECT_EQ(f->GridCampi->item(ragsoc, 0)->background().color(), evidenziato);
        // Besides the colour, a chosen field carries the text 1 in the second column.
        EXPECT_EQ(f->GridCampi->item(ragsoc, 1)->text(), "1");
        // The first row was never toggled, so it must have no brush at all rather than one in
        // another colour.
        EXPECT_EQ(f->GridCampi->item(0, 0)->background().style(), Qt::NoBrush);
        f->GridCampi->setCurrentCell(ragsoc, 0); // the double-click moved to CITTA
        QTest::keyClick(f->GridCampi, Qt::Key_F3);
        EXPECT_EQ(f->CampiScelti(), QStringList{"CITTA"});
        Clic(f, "ButtonSelezionaTutto");
        // The same fields as in the list for links and in the same order, so both are filled from
        // one definition of the table.
        EXPECT_EQ(f->CampiScelti(), Voci(f->ListCampiCollegata));
        Clic(f, "ButtonDeselezionaTutto");
        EXPECT_TRUE(f->CampiScelti().isEmpty());
        EXPECT_EQ(f->GridCampi->item(citta, 0)->background().style(), Qt::NoBrush);
        // Two fields are chosen again after the deselection, this time through the method and not
        // through key or mouse, which were covered above.
        f->InvertiCampo(ragsoc);
        f->InvertiCampo(citta);

        // Index 2 is the left join with conditions before. It gives code 9 like the plain one, and
        // the "P" in the condition column of the table row tells them apart.
        QTest::mouseClick(f->RadioModalitaJoin->Voce(2), Qt::LeftButton);
        rec.Clear();
        Clic(f, "ButtonRiporta");
        EXPECT_TRUE(rec.Empty());
        EXPECT_FALSE(f->isVisible());
    });
    EXPECT_TRUE(aggiunta);
    // The new rows follow the six old ones: first the table with its alias, then one row for the
    // link, then the chosen fields, each with code 1 and an empty condition.
    EXPECT_EQ(Righe(m).mid(6), (QStringList{"7|CLIENTI = B|9|P", "8|B.CODICE|8|CODICE_CLIENTE",
                                            "9|B.RAGSOC|1|", "10|B.CITTA|1|"}));
}

// A table joined as a plain left join is refused; joined otherwise it may be joined again, with
// the next alias.
TEST_F(TabelleTest, AJoinedTableComesBackUnlessItIsJoinedPlainly) {
    // The same model goes through all four steps, so the numbers and aliases expected in one step
    // follow from the rows added by the one before.
    TModello m = RiempiModello({"ID", "CODICE_CLIENTE"});
    const struct {
        // Index 2 writes code 9 with "P", index 1 code 3 and index 0 code 9 with an empty
        // condition. After the third step the plain join exists and the fourth choice is refused.
        // Its index plays no part, because the refusal comes before a mode can be picked.
        int modo;          // the index of "Modalità Join"
        QStringList righe; // the rows added; none: refused
    } passi[] = {
        {2, {"3|CLIENTI = A|9|P", "4|A.CODICE|8|CODICE_CLIENTE", "5|A.RAGSOC|1|"}},
        {1, {"6|CLIENTI = B|3|", "7|B.CODICE|8|CODICE_CLIENTE", "8|B.RAGSOC|1|"}},
        {0, {"9|CLIENTI = C|9|", "10|C.CODICE|8|CODICE_CLIENTE", "11|C.RAGSOC|1|"}},
        {2, {}},
    };
    for (const auto& p : passi) {
        SCOPED_TRACE(p.modo);
        MessageRecorder rec;
        const QStringList prima = Righe(m);
        const bool aggiunta = Aggiungi(m, [&](TIBAggForm* f) {
            Clic(f, "ButtonTabellaDaAggiungere");
            if (p.righe.isEmpty()) {
                EXPECT_EQ(rec.Texts(), QStringList{"Tabella gia presente nella Query!"});
                EXPECT_TRUE(f->EditTabella->text().isEmpty());
                Clic(f, "ButtonChiudi");
                return;
            }
            Collega(f, "CODICE_CLIENTE", "CODICE");
            f->InvertiCampo(RigaCampo(f, "RAGSOC"));
            f->RadioModalitaJoin->SetItemIndex(p.modo);
            Clic(f, "ButtonRiporta");
        });
        EXPECT_EQ(aggiunta, !p.righe.isEmpty());
        // The earlier rows are part of the comparison, so a join that renumbered or changed them
        // would fail here.
        EXPECT_EQ(Righe(m), prima + p.righe);
    }
}

TEST_F(TabelleTest, ATableDroppedMeanwhileIsNotJoined) {
    // Made by another connection: the builder's has never used it, so it may go.
    testdb::DbFile(archivio_.Path())
        .Exec("CREATE TABLE TEMPORANEA (CODICE VARCHAR(10), NOTA VARCHAR(20))");
    TModello m = RiempiModello({"ID", "CODICE_CLIENTE"});
    const TModello prima = m;
    MessageRecorder rec;
    tabella = "TEMPORANEA";
    // The drop happens while the list is open: the table has been read into it and can still be
    // clicked, but is gone when the dialog opens it.
    primaDellaScelta = [&](TListTabForm*) {
        testdb::OtherUser altro(archivio_.Path());
        altro.Exec("DROP TABLE TEMPORANEA");
        // Without the commit the drop would remain invisible to the builder's connection.
        altro.t.Commit();
    };
    const bool aggiunta = Aggiungi(m, [&](TIBAggForm* f) {
        Clic(f, "ButtonTabellaDaAggiungere");
        // The failed choice takes the dialog back to its small form with an empty table name, so
        // nothing can be joined from it.
        EXPECT_TRUE(f->EditTabella->text().isEmpty());
        EXPECT_FALSE(f->PanelJoin->isVisible());
        Clic(f, "ButtonChiudi");
    });
    EXPECT_FALSE(aggiunta);
    EXPECT_EQ(Righe(m), Righe(prima));
    // An assertion, because Last() needs at least one recorded message.
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Last().type, MsgType::Error);
    EXPECT_EQ(rec.Last().text, "Impossibile aprire la tabella TEMPORANEA: potrebbe essere stata "
                               "eliminata da un altro utente.");
}

TEST_F(DialoghiTest, RemovingATableAsksAndRefusesOneThatAnotherLinksTo) {
    // Row 7 links B.ZONA to A.ZONA, so A cannot go while B is there. B is used by no other table,
    // and its removal takes rows 6, 7 and 8, which leaves the first five.
    const TModello iniziale{{1, "ID", 1, ""},           {2, "CODICE_CLIENTE", 0, ""},
                            {3, "CLIENTI = A", 9, ""},  {4, "A.CODICE", 8, "CODICE_CLIENTE"},
                            {5, "A.ZONA", 1, ""},       {6, "ZONE = B", 3, ""},
                            {7, "B.ZONA", 8, "A.ZONA"}, {8, "B.NOME", 1, ""}};
    const QString rifiuto =
        QStringLiteral("Cancellazione Impossibile: la tabella da eliminare\rha un collegamento "
                       "con una tabella presente nella query!");
    const QString conferma = QStringLiteral("Elimino la tabella e gli elementi ad essa collegata?");
    // The refused case expects a single message: the link is checked before the question is asked,
    // so the user is not asked to confirm something impossible.
    const struct {
        const char* caso;
        int riga; // of the list; -1: Cancel
        MsgResult risposta;
        bool eliminata;
        QStringList messaggi;
        int righeRimaste; // the first rows of the model, the only ones left
    } casi[] = {
        {"linked to by another", 0, MsgResult::Ok, false, {rifiuto}, 8},
        {"confirmation cancelled", 1, MsgResult::Cancel, false, {conferma}, 8},
        {"confirmed", 1, MsgResult::Ok, true, {conferma}, 5},
        {"dialog cancelled", -1, MsgResult::Ok, false, {}, 8},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        TModello m = iniziale;
        // The answer is loaded in advance, since the message box opens while the call below is
        // still running.
        MessageRecorder rec{c.risposta};
        ModalHook hook([&](QDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Elimina tabella collegata");
            auto* lista = Figlio<QListWidget>(d, "ListTabelle");
            // The list shows the rows of joined tables, code 9 and code 3 alike, under the names
            // they have in the model. Links and fields do not appear.
            EXPECT_EQ(Voci(lista), (QStringList{"CLIENTI = A", "ZONE = B"}));
            if (c.riga < 0) {
                Clic(d, "ButtonCancel");
            } else {
                lista->setCurrentRow(c.riga);
                Clic(d, "ButtonOk");
            }
            return d->result();
        });
        EXPECT_EQ(ChiediTabellaDaEliminare(nullptr, m), c.eliminata);
        EXPECT_EQ(rec.Texts(), c.messaggi);
        if (!c.messaggi.isEmpty()) {
            // The question offers OK and Cancel, whereas the refusal is a plain notice with OK.
            EXPECT_EQ(rec.Last().buttons,
                      c.messaggi[0] == conferma ? MsgButtons::OkCancel : MsgButtons::Ok);
        }
        // Where nothing is removed, righeRimaste is 8, the whole model, so the same comparison
        // also proves that it was left unchanged.
        EXPECT_EQ(Righe(m), Righe(iniziale).mid(0, c.righeRimaste));
    }
}

} // namespace
