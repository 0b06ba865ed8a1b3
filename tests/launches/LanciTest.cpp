// The launch browser, driven through its real widgets on a demo archive of 30 launches: the
// layout and accelerators, new, save, cancel, delete, edit, refresh and closing, the availability
// probe against a second connection standing for another user, the grid's function keys and a
// running search, the operating mode, the server's refusals, and the transfer to production.

#include "Lanci.h"

#include "DBControls.h"
#include "DMVerdixLanci.h"
#include "DbHelpers.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBX.h"
#include "Impo.h"
#include "LanciEdit1.h"
#include "LanciEdit2.h"
#include "MessageBox.h"
#include "QXTGrid.h"
#include "QtPrinters.h"
#include "StampaEtic.h"
#include "TabX.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// One application for the tests with widgets, never destroyed: it outlives the exit handlers,
// after which Qt's own globals are gone.
QApplication* App() {
    // Qt allows one application object per process, so later calls reuse the first.
    if (!QCoreApplication::instance()) {
        // QApplication keeps a reference to argc and goes on using argv, so both must live as long
        // as it does; locals without static would dangle once this function returns.
        static int argc = 1;
        static char nome[] = "test_launches";
        static char* argv[] = {nome, nullptr};
        new QApplication(argc, argv);
    }
    // The cast gives null when the existing instance is a plain QCoreApplication, which cannot
    // show widgets; SetUpTestSuite asserts on that.
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Delivers the deletions queued by deleteLater, for all objects. The tests do not run a main event
// loop, so without this call such objects could outlive the check that expects them gone.
void EliminaDifferiti() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const QString kInUso = QStringLiteral("Attenzione: il lancio selezionato è in uso da parte di un "
                                      "altro utente o è già stato eliminato");
// Only the start of the message: the server's own text follows the carriage return, so tests
// compare with startsWith.
const QString kSalvataggio = QStringLiteral("Errore interno durante il salvataggio dei dati:\r");

// Another user of the archive: a connection of its own. Its writes stay pending until Salva or
// Annulla; its reads see what is committed now.
struct AltroUtente : testdb::OtherUser {
    using OtherUser::OtherUser;
    // Leaves the transaction open. After an UPDATE the server therefore keeps the row held against
    // other writers, which is how tests imitate a launch in use.
    void Esegui(const QString& sql) { Exec(sql); }
    // The commit covers the whole open transaction, so it also publishes writes left pending by
    // earlier Esegui calls.
    void Salva(const QString& sql) {
        Esegui(sql);
        t.Commit();
    }
    // The check allows a call with nothing pending, as after a Salva.
    void Annulla() {
        if (t.InTransaction())
            t.Rollback();
    }
    // The first column of every row of a read, in a snapshot of its own.
    QVariantList Colonna(const QString& sql) {
        QVariantList r;
        for (const QVariantList& riga : testdb::Rows(db, sql))
            r << riga.value(0);
        return r;
    }
    // With no row the result is an invalid QVariant, which reads as null, as 0 or as an empty
    // text.
    QVariant Valore(const QString& sql) { return Colonna(sql).value(0); }
    // An empty optional means that no committed row has this key, which is how tests tell a
    // removed launch from one whose columns are null.
    std::optional<QVariantMap> Riga(const QString& id) {
        return testdb::Record(db, QStringLiteral("SELECT * FROM VERDIXLANCI WHERE ID=") + id);
    }
    // The key of the launch at a 1-based place of the list ordered by key; its status set and
    // committed (nullptr: NULL).
    QString Lancio(int posizione, const char* status) {
        // ROWS n TO n is 1-based and includes both ends, so it returns exactly the n-th row. The
        // order is the one the browser's list uses, so on an unfiltered list the place equals the
        // RecNo of the launch in the grid.
        const QString id =
            Valore(QStringLiteral("SELECT ID FROM VERDIXLANCI ORDER BY ID ROWS %1 TO %1")
                       .arg(posizione))
                .toString();
        // Passing nullptr writes the word NULL without quotes; any other status is written as a
        // quoted literal. The commit makes the status visible to a browser opened or refreshed
        // afterwards, not to a list already open.
        Salva(
            QStringLiteral("UPDATE VERDIXLANCI SET STATUS=") +
            (status ? QStringLiteral("'%1'").arg(QLatin1String(status)) : QStringLiteral("NULL")) +
            QStringLiteral(" WHERE ID=") + id);
        return id;
    }
};

// Gives each test its own temporary home with a fresh demo archive, a second connection that sees
// what is really committed, and a browser opened on request through Apri. Tests prepare rows and
// settings through altro_ first, then call Apri, then press buttons and compare the widgets with
// the archive.
class LanciFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(App(), nullptr); }

    void SetUp() override {
        formats::SetModuleDefaults();
        // A fatal failure here keeps GoogleTest from running the test body, which would otherwise
        // work on an archive that was not created.
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.path();
        // Set before any TTabXForm is built, since the tests give that class no path of their own.
        qputenv("VERDIX_HOME", home_.toLocal8Bit());
        // The archive starts with 30 launches, and tests count on that number: 30 rows in the
        // grid, 31 after one is saved, 29 after one is deleted.
        hostcore::InitHome(home_, true, 30);
        // Comes after InitHome because the connection needs the archive file to exist.
        altro_.emplace(hostcore::DemoArchivePath(home_));
    }

    // Takes things down from the user to the used: the form works on the data module, which works
    // on the context. Queued deletions are delivered next, while the environment is still in
    // place, and the second connection closes before the temporary directory is removed.
    void TearDown() override {
        form_.reset();
        modulo_.reset();
        contesto_.reset();
        EliminaDifferiti();
        altro_.reset();
        qunsetenv("VERDIX_HOME");
    }

    // A browser for user 1 on a context and data module that the test keeps; shown offscreen.
    TLanciForm& Apri() {
        // The old objects are released by hand before new ones are built. Assigning straight to
        // contesto_ would destroy the old context while the old module and form still pointed to
        // it. This also lets a test call Apri repeatedly, for example once per case.
        form_.reset();
        modulo_.reset();
        contesto_.reset();
        contesto_ = std::make_unique<TTabXForm>();
        // The user is set before the module and the form are built on the context. Tests rely on
        // the number 1 in OPERATORE_CREAZIONE, in OPERATORE_TRASFPROD and in the stored position
        // and layout.
        contesto_->SetUserPerNum(1);
        modulo_ = std::make_unique<TDataModuleVerdixLanci>(nullptr, contesto_.get());
        EXPECT_TRUE(contesto_->IBDatabase1->Connected());
        form_ = std::make_unique<TLanciForm>(nullptr, modulo_.get());
        form_->show();
        return *form_;
    }

    // Valid only after Apri; before it there is no form to refer to.
    TLanciForm& F() { return *form_; }
    TQXTGrid* Griglia() { return form_->GridLanci; }

    // Searches the whole form by object name, so it finds buttons of both pages, including the
    // page not shown. On a wrong name it records a failure and returns null, which callers must
    // check.
    QPushButton* Bottone(const char* nome) {
        auto* b = form_->findChild<QPushButton*>(QLatin1String(nome));
        EXPECT_NE(b, nullptr) << nome;
        return b;
    }
    // Clicks a button as the user would: it must be on screen and enabled.
    void Premi(const char* nome) {
        QPushButton* b = Bottone(nome);
        if (!b)
            return;
        // A simulated click is sent straight to the widget, so a button on the hidden page would
        // not be noticed without these checks. They record a failure but do not stop the test.
        EXPECT_TRUE(b->isVisible()) << nome;
        EXPECT_TRUE(b->isEnabled()) << nome;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Looks only inside the edit page. The read-only page has an EditID and an EditLotto too, so a
    // search from the form could return the wrong one.
    QLineEdit* Casella(const char* nome) {
        auto* e = form_->LanciEditFrame2->findChild<QLineEdit*>(QLatin1String(nome));
        EXPECT_NE(e, nullptr) << nome;
        return e;
    }
    // Types at the cursor and does not empty the box first; tests that replace a value call
    // clear() before it.
    void Digita(const char* casella, const QString& testo) {
        if (QLineEdit* e = Casella(casella))
            QTest::keyClicks(e, testo);
    }

    // The view's section of the ID column and the text of a grid row in it.
    int SezioneId() {
        // A field's index in the query and its section in the view are different numbers, so the
        // grid is asked to translate. The section is looked up at each call instead of being kept.
        return Griglia()->ColonnaVista(
            form_->QueryLanci->FieldByName(QStringLiteral("ID"))->Index());
    }
    QString IdRiga(int riga) {
        return Griglia()->model()->index(riga, SezioneId()).data().toString();
    }
    // The launch the grid shows as selected.
    QString IdSelezionato() {
        // Without a current row the result is an empty string, which matches no key.
        const QModelIndex i = Griglia()->currentIndex();
        return i.isValid() ? IdRiga(i.row()) : QString();
    }
    // Every key the grid shows, fetching all its rows.
    QStringList IdGriglia() {
        // The model loads rows in steps and rowCount counts only those loaded. Without this loop,
        // sizes and searches would depend on how many rows happened to be fetched.
        QAbstractItemModel* m = Griglia()->model();
        while (m->canFetchMore(QModelIndex()))
            m->fetchMore(QModelIndex());
        QStringList r;
        for (int i = 0; i < m->rowCount(); ++i)
            r << IdRiga(i);
        return r;
    }
    // Selects the launch in the grid, as a click on its row would.
    void Seleziona(const QString& id) {
        // Fails when the launch is not in the list. An ASSERT in a helper leaves only the helper,
        // so the test itself goes on after the recorded failure.
        const int riga = int(IdGriglia().indexOf(id));
        ASSERT_GE(riga, 0) << id.toStdString();
        Griglia()->setCurrentIndex(Griglia()->model()->index(riga, SezioneId()));
        // Confirms that the query moved along with the grid, because the buttons and the detail
        // page work on the current record.
        ASSERT_EQ(form_->QueryLanci->FieldByName(QStringLiteral("ID"))->AsString(), id);
    }
    // The value of a column for every row the grid shows.
    QStringList ColonnaGriglia(const QString& campo) {
        const int sezione = Griglia()->ColonnaVista(form_->QueryLanci->FieldByName(campo)->Index());
        // Called for its side effect of loading all the rows; the keys it returns are not used.
        IdGriglia();
        QStringList r;
        for (int i = 0; i < Griglia()->model()->rowCount(); ++i)
            r << Griglia()->model()->index(i, sezione).data().toString();
        return r;
    }
    // Counts through the second connection, so rows the browser has not committed are not
    // included.
    int Lanci() {
        return altro_->Valore(QStringLiteral("SELECT COUNT(*) FROM VERDIXLANCI")).toInt();
    }
    // A step of 0 reads the generator without moving it. Generators work outside transactions in
    // this database, so the number read is the current one even if the insert that used it was
    // undone.
    qlonglong Generatore() {
        return altro_
            ->Valore(QStringLiteral("SELECT GEN_ID(IDVERDIXLANCICOUNTER,0) FROM RDB$DATABASE"))
            .toLongLong();
    }
    void Modo(const char* valore) {
        // Removing the row before inserting keeps a single setting under this name, however often
        // a test changes the mode. Tests call this before Apri, since the form is expected to know
        // its mode as soon as it is open.
        altro_->Salva(
            QStringLiteral("DELETE FROM TABX WHERE NOME='TIPO_OPERATIVITA_VERDIX_LANCI'"));
        altro_->Salva(
            QStringLiteral("INSERT INTO TABX (CODICE,NOME,TESTO) VALUES "
                           "(GEN_ID(CODICETABXCOUNTER,1),'TIPO_OPERATIVITA_VERDIX_LANCI','") +
            QLatin1String(valore) + QStringLiteral("')"));
    }
    // The stored position and size of the browser for user 1.
    QVariantList Posizione() {
        // When nothing is stored the four entries are null, so tests take a null first entry to
        // mean that no position was saved.
        QVariantList r;
        for (const char* c : {"PosX", "PosY", "DimX", "DimY"})
            r << altro_->Valore(
                QStringLiteral("SELECT %1 FROM STOPOS1 WHERE CodiceProgetto=530 AND "
                               "CodiceSituazione=1 AND CodiceUtente=1")
                    .arg(QLatin1String(c)));
        return r;
    }

    QTemporaryDir dir_;
    QString home_;
    // Collects the messages the windows show and gives the answers queued with Answer, so a
    // question does not wait for a user.
    MessageRecorder messaggi_;
    // Optional because the connection can be made only once SetUp has created the archive.
    std::optional<AltroUtente> altro_;
    // These three are declared in order of dependence. Members are destroyed in reverse, so form,
    // module and context would go in the right order even without the resets in TearDown.
    std::unique_ptr<TTabXForm> contesto_;
    std::unique_ptr<TDataModuleVerdixLanci> modulo_;
    std::unique_ptr<TLanciForm> form_;
};

// ---------------------------------------------------------------------------------------------
// Statements

TEST(LanciSql, StatementsOfTheBrowser) {
    // The condition ID IS NOT NULL holds for every keyed row. It is there to give the statement a
    // WHERE, so that a search can append a line such as AND (STATUS='PRONTO') directly.
    EXPECT_EQ(lanci::SqlListaLanci(),
              QStringList({"SELECT", "  *", "FROM", "  VERDIXLANCI", "WHERE", "  ID IS NOT NULL"}));
    // The creation time is taken from the server through CURRENT_TIMESTAMP, while the key and the
    // operator are written as bare numbers.
    EXPECT_EQ(
        lanci::SqlNuovoLancio(QStringLiteral("42"), 7),
        QStringList({"INSERT INTO VERDIXLANCI(", "ID,", "DATA_CREAZIONE,", "OPERATORE_CREAZIONE",
                     ")", "VALUES(", "42,", "CURRENT_TIMESTAMP,", "7", ")"}));
    EXPECT_EQ(lanci::SqlStatusEliminato(QStringLiteral("42")),
              QStringList({"UPDATE VERDIXLANCI SET", "STATUS='ELIMINATO'", "WHERE", "  ID=42"}));
    EXPECT_EQ(lanci::SqlEliminaLancio(QStringLiteral(" 42")),
              QStringList({"DELETE FROM VERDIXLANCI", "WHERE", "  ID=42"}));
}

// The delete, the deleted status and the insert write the key into their text, so a key that is
// not a whole number must raise an error before any statement exists. The empty text counts as no
// number, which matters when no launch is current.
TEST(LanciSql, OnlyNumbersStandForAKey) {
    for (const char* id : {"", "1 OR 1=1", "1;DELETE FROM VERDIXLANCI", "x", "1.5"}) {
        EXPECT_THROW(lanci::SqlEliminaLancio(QLatin1String(id)), formats::EConvertError) << id;
        EXPECT_THROW(lanci::SqlStatusEliminato(QLatin1String(id)), formats::EConvertError) << id;
        EXPECT_THROW(lanci::SqlNuovoLancio(QLatin1String(id), 1), formats::EConvertError) << id;
    }
}

// ---------------------------------------------------------------------------------------------
// The window

TEST_F(LanciFormTest, OpensWithItsLayoutCaptionsAndTheList) {
    Apri();
    EXPECT_EQ(F().windowTitle(), QStringLiteral("Verdix Lanci - Utente: admin - Ditta: DEMO"));
    EXPECT_EQ(F().size(), QSize(932, 633));
    // The fixture keeps the context and the module, so the form must not consider them its own;
    // otherwise closing it would free objects that the unique_ptr members also free.
    EXPECT_FALSE(F().ContestoProprio);
    EXPECT_EQ(F().StatoInterfaccia, 0);
    EXPECT_EQ(F().TipoOperativita, 0);
    EXPECT_EQ(F().NotebookEdit->height(), 457);
    // Page 0 is for consultation and page 1 for entry. Later tests rely on these positions when
    // they compare currentIndex with 0 and 1.
    EXPECT_EQ(F().NotebookEdit->currentWidget()->objectName(), QStringLiteral("Consultazione"));
    EXPECT_EQ(F().NotebookEdit->widget(1)->objectName(), QStringLiteral("Inserimento"));
    EXPECT_TRUE(F().LanciEditFrame1->isVisible());
    EXPECT_FALSE(F().LanciEditFrame2->isVisible());
    for (const char* p : {"PanelTop", "PanelBottom"})
        EXPECT_EQ(F().findChild<QWidget*>(QLatin1String(p))->height(), 8) << p;
    for (const char* p : {"PanelLeft", "PanelRight"})
        EXPECT_EQ(F().findChild<QWidget*>(QLatin1String(p))->width(), 8) << p;

    // In browsing state the save and cancel buttons exist on the hidden page but are disabled,
    // while the buttons of the shown page are enabled. ButtonAggiorna has no text, so it has no
    // accelerator either.
    const struct {
        const char* nome;
        const char* testo;
        bool abilitato;
    } bottoni[] = {
        {"ButtonNuovo", "&Nuovo", true},
        {"ButtonElimina", "&Elimina", true},
        {"ButtonEdit", "Edit &X", true},
        {"ButtonStampaEtic", "&Stampa etic.", true},
        {"ButtonMettiInProd", "Metti in &prod.", true},
        {"ButtonChiudi", "&Chiudi", true},
        {"ButtonAggiorna", "", true},
        {"ButtonMemorizza", "&Memorizza", false},
        {"ButtonAnnulla", "&Annulla", false},
    };
    for (const auto& b : bottoni) {
        QPushButton* p = Bottone(b.nome);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->text(), QString::fromUtf8(b.testo)) << b.nome;
        EXPECT_EQ(p->isEnabled(), b.abilitato) << b.nome;
    }

    // The grid: its set-up, every launch of the archive, the base statement and its ordering.
    EXPECT_TRUE(Griglia()->isEnabled());
    EXPECT_EQ(Griglia()->CodiceProgetto, 530);
    // The grid's layout is stored under situation 2 and the window's position under situation 1,
    // both within project 530, so the two do not overwrite each other.
    EXPECT_EQ(Griglia()->Situazione(), 2);
    EXPECT_EQ(Griglia()->Utente, 1);
    EXPECT_EQ(Griglia()->NomeTabellaGriglia, QStringLiteral("VERDIXLANCI"));
    EXPECT_TRUE(Griglia()->TabellaPiccola);
    EXPECT_EQ(Griglia()->SorgenteDati(), F().QueryLanci);
    EXPECT_EQ(Griglia()->DirectoryBase, contesto_->GetV(QStringLiteral("BinDir")));
    EXPECT_EQ(Griglia()->SQLIniziale, lanci::SqlListaLanci());
    // The ordering is in the query's text but not in SQLIniziale. A search can therefore append
    // its condition to the base lines, which would be invalid SQL after an ORDER BY.
    EXPECT_EQ(F().QueryLanci->SQL, lanci::SqlListaLanci() + QStringList{"ORDER BY VERDIXLANCI.ID"});
    const QStringList id = IdGriglia();
    EXPECT_EQ(id.size(), 30);
    EXPECT_EQ(id.size(), Lanci());
    // The detail page follows the current launch.
    Seleziona(id[3]);
    EXPECT_EQ(F().LanciEditFrame1->EditID->text(), id[3]);
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(LanciFormTest, AcceleratorsReachTheButtonsOfTheShownPage) {
    Apri();
    F().activateWindow();
    // Qt delivers shortcuts to the active window only, so the keys below would be lost before this
    // point.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    const qlonglong prima = Generatore();
    QTest::keyClick(&F(), Qt::Key_N, Qt::AltModifier);
    // A button's shortcut in Qt starts an animated click, whose release comes a moment later from
    // a timer. The state has to be awaited, while a direct mouse click takes effect at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return F().StatoInterfaccia == 1; }, 5000));
    EXPECT_EQ(F().IDCorrente, QString::number(prima + 1));
    QTest::keyClick(&F(), Qt::Key_M, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return F().StatoInterfaccia == 0; }, 5000));
    // The saved launch must be the selected one, because the next accelerator edits the current
    // launch. Its status is still null, which the default mode allows to be edited.
    EXPECT_EQ(IdSelezionato(), QString::number(prima + 1));
    // "Edit &X" on a launch never processed.
    QTest::keyClick(&F(), Qt::Key_X, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return F().StatoInterfaccia == 2; }, 5000));
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------------------------
// New, save and cancel

TEST_F(LanciFormTest, NewThenCancelLeavesNoRowButUsesTheKey) {
    Apri();
    const int righe = Lanci();
    // Read before the button is pressed, so the expected keys can be worked out: prima+1 for this
    // launch and prima+2 for the one after the cancel.
    const qlonglong prima = Generatore();
    Premi("ButtonNuovo");
    ASSERT_EQ(F().StatoInterfaccia, 1);
    const QString id = QString::number(prima + 1);
    EXPECT_EQ(F().IDCorrente, id);
    EXPECT_EQ(F().NotebookEdit->currentIndex(), 1);
    // The grid is blocked during entry, so the current launch cannot change underneath the edit
    // page.
    EXPECT_FALSE(Griglia()->isEnabled());
    EXPECT_FALSE(Bottone("ButtonNuovo")->isEnabled());
    EXPECT_TRUE(Bottone("ButtonMemorizza")->isEnabled());
    EXPECT_EQ(Casella("EditID")->text(), id);
    EXPECT_FALSE(Casella("EditDataCreazione")->text().isEmpty());
    EXPECT_EQ(Casella("EditOperatoreCreazione")->text(), QStringLiteral("1"));
    // The placeholder is committed at once; the list does not show it yet.
    const auto riga = altro_->Riga(id);
    // The row is visible from the second connection, which proves it is committed and not just
    // pending in the browser.
    ASSERT_TRUE(riga.has_value());
    EXPECT_EQ(riga->value(QStringLiteral("OPERATORE_CREAZIONE")).toInt(), 1);
    EXPECT_FALSE(riga->value(QStringLiteral("DATA_CREAZIONE")).isNull());
    EXPECT_FALSE(IdGriglia().contains(id));

    // Something is typed before the cancel so that the page has changes to throw away; no question
    // is expected about them.
    Digita("EditLotto", QStringLiteral("PROVA"));
    Premi("ButtonAnnulla");
    EXPECT_EQ(F().StatoInterfaccia, 0);
    EXPECT_EQ(F().NotebookEdit->currentIndex(), 0);
    EXPECT_TRUE(Griglia()->isEnabled());
    EXPECT_FALSE(altro_->Riga(id).has_value());
    EXPECT_EQ(Lanci(), righe);
    // Cancelling removes the row but does not give the key back, so gaps in the keys are normal.
    EXPECT_EQ(Generatore(), prima + 1);
    // The next launch takes the next key.
    Premi("ButtonNuovo");
    EXPECT_EQ(F().IDCorrente, QString::number(prima + 2));
    Premi("ButtonAnnulla");
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(LanciFormTest, NewThenSaveShowsTheLaunchSelectedWithApostrophesReplaced) {
    Apri();
    Premi("ButtonNuovo");
    const QString id = F().IDCorrente;
    Digita("EditLotto", QStringLiteral("A'B"));
    Digita("EditDescrizione", QStringLiteral("d'oro"));
    // Typed as text but stored in a number column, as the toInt comparison below shows.
    Digita("EditPeso", QStringLiteral("1250"));
    Premi("ButtonMemorizza");
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(F().StatoInterfaccia, 0);
    EXPECT_TRUE(Griglia()->isEnabled());
    EXPECT_EQ(IdSelezionato(), id);
    // The 30 launches of the demo archive plus the one just saved.
    EXPECT_EQ(IdGriglia().size(), 31);
    // The replaced character is checked both on the read-only page and in the archive, so the user
    // sees what was stored and not what was typed.
    EXPECT_EQ(F().LanciEditFrame1->EditLotto->text(), QStringLiteral("A´B"));
    const auto riga = altro_->Riga(id);
    ASSERT_TRUE(riga.has_value());
    EXPECT_EQ(riga->value(QStringLiteral("LOTTO")).toString(), QStringLiteral("A´B"));
    EXPECT_EQ(riga->value(QStringLiteral("DESCRIZIONE")).toString(), QStringLiteral("d´oro"));
    EXPECT_EQ(riga->value(QStringLiteral("PESO")).toInt(), 1250);
}

// Types a text one character at a time as a keyboard delivers it (a character beyond the Basic
// Multilingual Plane comes as one key with its surrogate pair).
void DigitaOgniCarattere(QWidget* w, const QString& testo) {
    for (qsizetype i = 0; i < testo.size(); ++i) {
        // Two code units are taken when a high surrogate has a unit after it, otherwise one. The
        // emoji 😀 thus goes out as one event with two units; the index then skips the extra one,
        // since the loop itself adds only 1.
        const qsizetype n = testo[i].isHighSurrogate() && i + 1 < testo.size() ? 2 : 1;
        const QString c = testo.mid(i, n);
        i += n - 1;
        // The key code says nothing here: the widget inserts the text carried by the event. This
        // is how characters without a key of their own can be typed.
        QKeyEvent giu(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c);
        QApplication::sendEvent(w, &giu);
        QKeyEvent su(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c);
        QApplication::sendEvent(w, &su);
    }
}

// The characters expected to be stored (€, à, Ž, ´) all belong to Windows-1252, and the refused
// ones (中, 😀, Ω, ā) do not. The refusal must come before any write, so even a valid box filled in
// the same entry stays null in the archive.
TEST_F(LanciFormTest, ATextTheArchiveCannotHoldIsRefusedOnSaveAndNothingIsWritten) {
    const struct {
        const char* casella; // a box of the edit page, or the memo
        const char* colonna;
        const char* testo;
        const char* rifiutato; // empty: stored as typed
    } casi[] = {
        {"EditLotto", "LOTTO", "L中1", "中"},
        {"EditDescrizione", "DESCRIZIONE", "olio 😀 extra", "😀"},
        {"MemoRagSoc", "RAGSOC", "Ditta Ω", "Ω"},
        {"EditCitta", "CITTA", "Māori", "ā"},
        {"EditLotto", "LOTTO", "5€", ""},
        {"EditDescrizione", "DESCRIZIONE", "città", ""},
        {"MemoRagSoc", "RAGSOC", "Žarko", ""},
        {"EditCitta", "CITTA", "l´aquila", ""},
    };
    Apri();
    for (const auto& c : casi) {
        SCOPED_TRACE(c.testo);
        const QString testo = QString::fromUtf8(c.testo);
        const QString rifiutato = QString::fromUtf8(c.rifiutato);
        messaggi_.Clear();
        Premi("ButtonNuovo");
        const QString id = F().IDCorrente;
        // Looked up as a plain QWidget because one of the boxes is the memo, which the helper for
        // line edits would not find.
        auto* casella = F().LanciEditFrame2->findChild<QWidget*>(QString::fromLatin1(c.casella));
        ASSERT_NE(casella, nullptr);
        Digita("EditNomeScatola", QStringLiteral("SC1")); // a box that the archive holds
        DigitaOgniCarattere(casella, testo);
        Premi("ButtonMemorizza");
        const auto riga = altro_->Riga(id);
        // The row exists in both outcomes, since the new launch is committed with its creation
        // columns as soon as the button is pressed. What differs is whether the typed columns are
        // filled.
        ASSERT_TRUE(riga.has_value());
        if (rifiutato.isEmpty()) {
            EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
            EXPECT_EQ(F().StatoInterfaccia, 0);
            EXPECT_EQ(riga->value(QLatin1String(c.colonna)).toString(), testo);
            continue;
        }
        ASSERT_EQ(messaggi_.Count(), 1);
        EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
        // Only the start is compared. It must name the offending character itself, and for 😀 that
        // means both surrogate units together.
        EXPECT_TRUE(messaggi_.Last().text.startsWith(
            QStringLiteral("Il carattere \"%1\" non può essere memorizzato nell'archivio: ")
                .arg(rifiutato)))
            << messaggi_.Last().text.toStdString();
        // The page stays with everything typed, the box with the focus; nothing was written.
        EXPECT_EQ(F().StatoInterfaccia, 1);
        // The focus goes back to the box at fault, so the user can correct it without searching.
        EXPECT_EQ(F().focusWidget(), casella);
        EXPECT_TRUE(riga->value(QLatin1String(c.colonna)).isNull());
        EXPECT_TRUE(riga->value(QStringLiteral("NOME_SCATOLA")).isNull());
        EXPECT_EQ(Casella("EditNomeScatola")->text(), QStringLiteral("SC1"));
        // Returns to browsing so that the next case can press ButtonNuovo again, and removes the
        // row of this case.
        Premi("ButtonAnnulla");
        EXPECT_FALSE(altro_->Riga(id).has_value());
    }
}

TEST_F(LanciFormTest, AnEmptyLaunchSavedKeepsOnlyItsCreationColumns) {
    Apri();
    Premi("ButtonNuovo");
    const QString id = F().IDCorrente;
    Premi("ButtonMemorizza");
    ASSERT_EQ(F().StatoInterfaccia, 0);
    const auto riga = altro_->Riga(id);
    ASSERT_TRUE(riga.has_value());
    // Fixes the number of columns, so the loop below is known to cover the full table. A column
    // added to VERDIXLANCI must be reflected here.
    ASSERT_EQ(riga->size(), 49);
    for (auto it = riga->begin(); it != riga->end(); ++it) {
        const bool creazione = it.key() == QLatin1String("ID") ||
                               it.key() == QLatin1String("DATA_CREAZIONE") ||
                               it.key() == QLatin1String("OPERATORE_CREAZIONE");
        // Null must coincide exactly with not being a creation column: the three creation columns
        // have values, and boxes left blank are stored as NULL and not as empty texts or zeros.
        EXPECT_EQ(it.value().isNull(), !creazione) << it.key().toStdString();
    }
    EXPECT_EQ(IdSelezionato(), id);
}

// ---------------------------------------------------------------------------------------------
// Delete

TEST_F(LanciFormTest, DeleteMarksProcessedLaunchesAndRemovesTheOthers) {
    enum class Dopo { IlLancio, StessoPosto, Precedente }; // what the list selects afterwards
    // A launch with status PRONTO or LAVORATO is kept and marked ELIMINATO, while one without
    // status is really deleted. Each case states both the effect in the archive and the selection
    // expected in the list.
    const struct Caso {
        const char* nome;
        int posizione; // in the list ordered by key; 0: the last launch
        const char* status;
        MsgResult risposta;
        bool rimane;       // the row is still in the archive
        const char* stato; // its status afterwards
        Dopo dopo;
    } casi[] = {
        {"ready launch", 5, "PRONTO", MsgResult::Yes, true, "ELIMINATO", Dopo::IlLancio},
        {"worked launch", 6, "LAVORATO", MsgResult::Yes, true, "ELIMINATO", Dopo::IlLancio},
        {"new launch", 7, nullptr, MsgResult::Yes, false, nullptr, Dopo::StessoPosto},
        {"new launch, not confirmed", 8, nullptr, MsgResult::No, true, nullptr, Dopo::IlLancio},
        {"last launch", 0, nullptr, MsgResult::Yes, false, nullptr, Dopo::Precedente},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // Counted inside the loop because earlier cases shrink the list: the third case removes
        // one of 30 launches, so the last place is 29 when the fifth case runs.
        const int posizione = c.posizione ? c.posizione : Lanci();
        const QString id = altro_->Lancio(posizione, c.status);
        Apri();
        const int righe = int(IdGriglia().size());
        Seleziona(id);
        EXPECT_EQ(F().QueryLanci->RecNo(), posizione);
        messaggi_.Clear();
        // The answer is queued before the press because the question is asked and answered within
        // the click.
        messaggi_.Answer(c.risposta);
        Premi("ButtonElimina");
        EXPECT_EQ(messaggi_.Texts(), QStringList{"Confermare l'eliminazione del lancio?"});
        EXPECT_EQ(F().IDCorrente, id);
        const auto riga = altro_->Riga(id);
        ASSERT_EQ(riga.has_value(), c.rimane);
        if (riga) {
            // For the refused confirmation both stato and status are null; that gives an empty
            // string, which equals the text of a NULL column.
            EXPECT_EQ(riga->value(QStringLiteral("STATUS")).toString(),
                      QLatin1String(c.stato ? c.stato : c.status));
        }
        // A launch marked deleted stays in the list, selected; a removed one leaves its place to
        // the launch after it, or to the one before when it was the last.
        const QStringList dopo = IdGriglia();
        EXPECT_EQ(dopo.size(), c.rimane ? righe : righe - 1);
        // Places are 1-based and the list index is 0-based. After deleting place 7 the old eighth
        // launch is at place 7, index 6. After deleting the last of 29 the selection moves to
        // place 28, index 27.
        switch (c.dopo) {
        case Dopo::IlLancio:
            EXPECT_EQ(IdSelezionato(), id);
            break;
        case Dopo::StessoPosto:
            EXPECT_EQ(F().QueryLanci->RecNo(), posizione);
            EXPECT_EQ(IdSelezionato(), dopo.value(posizione - 1));
            break;
        case Dopo::Precedente:
            EXPECT_EQ(F().QueryLanci->RecNo(), posizione - 1);
            EXPECT_EQ(IdSelezionato(), dopo.value(posizione - 2));
            break;
        }
        // The detail page must show the new status without a separate refresh by the user.
        if (c.stato) {
            EXPECT_EQ(F().LanciEditFrame1->ComboStatus->text(), QLatin1String(c.stato));
        }
        // The probe released the row: another user can change it.
        if (riga) {
            EXPECT_NO_THROW(altro_->Salva(QStringLiteral("UPDATE VERDIXLANCI SET LOTTO=LOTTO "
                                                         "WHERE ID=") +
                                          id));
        }
    }
}

TEST_F(LanciFormTest, AnEmptyListRefusesDeleteEditAndLabel) {
    // Emptied before the browser opens, so it starts with no current record at all.
    altro_->Salva(QStringLiteral("DELETE FROM VERDIXLANCI"));
    Apri();
    const struct {
        const char* bottone;
        const char* avviso;
    } casi[] = {{"ButtonElimina", "Nessun lotto selezionato"},
                {"ButtonEdit", "Nessun lancio selezionato"},
                {"ButtonStampaEtic", "Nessun lancio selezionato"}};
    // Catches dialogs that would open modally and closes them as rejected. The call count at the
    // end proves that the warning replaced the dialog instead of preceding it.
    ModalHook nessunDialogo([](QDialog*) { return int(QDialog::Rejected); });
    for (const auto& c : casi) {
        messaggi_.Clear();
        Premi(c.bottone);
        ASSERT_EQ(messaggi_.Count(), 1) << c.bottone;
        EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
        EXPECT_EQ(messaggi_.Last().text, QLatin1String(c.avviso));
        EXPECT_EQ(F().StatoInterfaccia, 0);
    }
    EXPECT_EQ(nessunDialogo.Calls(), 0);
}

TEST_F(LanciFormTest, TheLabelButtonAsksForThePrinterOfTheCurrentLaunch) {
    Apri();
    const QString id = IdGriglia().value(2);
    Seleziona(id);
    QString classe;
    ModalHook dialogo([&](QDialog* d) {
        // The class is read while the dialog is alive, through its meta object, so the test needs
        // no pointer to it later. Returning Rejected ends it as a cancel, so nothing is printed.
        classe = QLatin1String(d->metaObject()->className());
        return int(QDialog::Rejected);
    });
    Premi("ButtonStampaEtic");
    EXPECT_EQ(dialogo.Calls(), 1);
    EXPECT_EQ(classe, QStringLiteral("TStampaEticForm"));
    EXPECT_EQ(F().IDCorrente, id);
    EXPECT_TRUE(messaggi_.Empty());
}

// ---------------------------------------------------------------------------------------------
// Edit, the operating mode and the probe

TEST_F(LanciFormTest, EditIsRefusedForLaunchesTheModeDoesNotAllow) {
    // In mode 0 only a launch without status can be edited, and in mode 1 only one with PRONTO.
    // The refusal text differs by mode, so the two sets of cases cannot be merged.
    const struct Caso {
        const char* modo;
        const char* status;
        const char* avviso; // nullptr: the edit page opens
    } casi[] = {
        {"0", nullptr, nullptr},
        {"0", "PRONTO", "Record già elavorato: modifiche non consentite"},
        {"0", "ELIMINATO", "Record già elavorato: modifiche non consentite"},
        {"0", "LAVORATO", "Record già elavorato: modifiche non consentite"},
        {"1", "PRONTO", nullptr},
        {"1", "LAVORATO", "Modifiche non consentite"},
        {"1", "ABORTITO", "Modifiche non consentite"},
        {"1", nullptr, "Modifiche non consentite"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::string(c.modo) + " " + (c.status ? c.status : "NULL"));
        // The mode and the status are committed before Apri, so each case starts with a window
        // that has read both. All cases reuse place 4, whose status is overwritten each time.
        Modo(c.modo);
        const QString id = altro_->Lancio(4, c.status);
        Apri();
        Seleziona(id);
        messaggi_.Clear();
        Premi("ButtonEdit");
        if (c.avviso) {
            EXPECT_EQ(messaggi_.Texts(), QStringList{QString::fromUtf8(c.avviso)});
            EXPECT_EQ(F().StatoInterfaccia, 0);
            EXPECT_EQ(F().NotebookEdit->currentIndex(), 0);
            continue;
        }
        EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(F().StatoInterfaccia, 2);
        EXPECT_EQ(F().IDCorrente, id);
        EXPECT_EQ(F().NotebookEdit->currentIndex(), 1);
        EXPECT_FALSE(Griglia()->isEnabled());
        EXPECT_EQ(Casella("EditID")->text(), id);
        // Cancelling an edit must leave the row in place, unlike cancelling a new launch, which
        // deletes it.
        Premi("ButtonAnnulla");
        EXPECT_EQ(F().StatoInterfaccia, 0);
        // Cancelling an edit writes nothing.
        EXPECT_TRUE(altro_->Riga(id).has_value());
    }
}

TEST_F(LanciFormTest, ALaunchAnotherUserHoldsCannotBeEditedOrDeleted) {
    // A null status in the default mode allows editing, so any refusal below comes from the lock
    // and not from the mode.
    const QString id = altro_->Lancio(3, nullptr);
    Apri();
    Seleziona(id);
    // The update is left uncommitted, so the server holds the row for the other connection.
    altro_->Esegui(QStringLiteral("UPDATE VERDIXLANCI SET LOTTO='ALTRO' WHERE ID=") + id);
    for (const char* bottone : {"ButtonEdit", "ButtonElimina"}) {
        messaggi_.Clear();
        Premi(bottone);
        // Refused at once, before any question.
        EXPECT_EQ(messaggi_.Texts(), QStringList{kInUso}) << bottone;
        EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
        EXPECT_EQ(F().StatoInterfaccia, 0);
    }
    EXPECT_TRUE(altro_->Riga(id).has_value());
    // Once the other user lets it go, the launch can be edited.
    altro_->Annulla();
    messaggi_.Clear();
    Premi("ButtonEdit");
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
    // The same window succeeds after the rollback, so the refusal left no state behind in the
    // browser.
    EXPECT_EQ(F().StatoInterfaccia, 2);
    // No lock is held while the user types: the other user can change the row meanwhile.
    EXPECT_NO_THROW(altro_->Salva(QStringLiteral("UPDATE VERDIXLANCI SET CAP='1' WHERE ID=") + id));
}

TEST_F(LanciFormTest, TheSlaveModeStoredInTheSettingsDisablesNewAndDelete) {
    // The settings window, on an opening of its own, stores the mode.
    auto* contesto = new TTabXForm;
    contesto->SetUserPerNum(1);
    // The pointer is guarded because the window is expected to delete itself after OK; the test
    // must not touch it after that.
    QPointer<TImpoForm> impo =
        new TImpoForm(nullptr, new TDataModuleVerdixLanci(nullptr, contesto));
    impo->show();
    QRadioButton* slave = nullptr;
    // The option is found by its caption, since the test has no member to reach it by. When
    // several match, the last one is used.
    for (QRadioButton* r : impo->findChildren<QRadioButton*>())
        if (r->text() == QLatin1String("SLAVE"))
            slave = r;
    ASSERT_NE(slave, nullptr);
    slave->click();
    QTest::mouseClick(impo->ButtonOk, Qt::LeftButton);
    // Carries out the queued deletions, so the guarded pointer tells whether the window has really
    // gone.
    EliminaDifferiti();
    EXPECT_TRUE(impo.isNull());
    const QVariantList tipo = altro_->Colonna(
        QStringLiteral("SELECT TESTO FROM TABX WHERE NOME='TIPO_OPERATIVITA_VERDIX_LANCI'"));
    // Exactly one row must carry this name: saving the settings may not add a second value beside
    // an older one.
    ASSERT_EQ(tipo.size(), 1);
    EXPECT_EQ(tipo[0].toString(), QStringLiteral("1"));

    Apri();
    EXPECT_EQ(F().TipoOperativita, 1);
    // Only creating and deleting are blocked in this mode; editing stays available because the
    // mode still allows it for launches with PRONTO.
    const struct {
        const char* nome;
        bool abilitato;
    } bottoni[] = {{"ButtonNuovo", false},     {"ButtonElimina", false},    {"ButtonEdit", true},
                   {"ButtonStampaEtic", true}, {"ButtonMettiInProd", true}, {"ButtonChiudi", true}};
    for (const auto& b : bottoni)
        EXPECT_EQ(Bottone(b.nome)->isEnabled(), b.abilitato) << b.nome;
    // Still so after an edit, when the read-only page is enabled again.
    const QString id = altro_->Lancio(2, "PRONTO");
    // The status was changed after the window opened, so the list must be read again before the
    // launch counts as PRONTO for the edit button.
    Premi("ButtonAggiorna");
    Seleziona(id);
    Premi("ButtonEdit");
    ASSERT_EQ(F().StatoInterfaccia, 2);
    EXPECT_TRUE(F().LanciEditFrame2->ComboStatus1->isEnabled());
    Premi("ButtonAnnulla");
    // Leaving the edit page enables the buttons again, and that step must apply the mode too. A
    // plain enabling of all of them would bring back new and delete.
    for (const auto& b : bottoni)
        EXPECT_EQ(Bottone(b.nome)->isEnabled(), b.abilitato) << b.nome;
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------------------------
// Refresh, the grid's keys and a running search

TEST_F(LanciFormTest, RefreshShowsWhatAnotherUserCommittedAndKeepsTheSelection) {
    Apri();
    const QString scelto = IdGriglia().value(9);
    Seleziona(scelto);
    // The key comes from the same generator the browser uses, moved by 1, so it cannot collide
    // with a launch created later.
    const QString nuovo =
        altro_->Valore(QStringLiteral("SELECT GEN_ID(IDVERDIXLANCICOUNTER,1) FROM RDB$DATABASE"))
            .toString();
    altro_->Salva(QStringLiteral("INSERT INTO VERDIXLANCI(ID,DATA_CREAZIONE,OPERATORE_CREAZIONE) "
                                 "VALUES(") +
                  nuovo + QStringLiteral(",CURRENT_TIMESTAMP,2)"));
    altro_->Salva(QStringLiteral("UPDATE VERDIXLANCI SET LOTTO='CAMBIATO' WHERE ID=") + scelto);
    // The open list does not change by itself when another user commits, so the change seen after
    // the refresh is due to the button.
    EXPECT_FALSE(IdGriglia().contains(nuovo));
    Premi("ButtonAggiorna");
    EXPECT_TRUE(IdGriglia().contains(nuovo));
    // The selection is kept by key, so it does not depend on how many rows the second read
    // returns.
    EXPECT_EQ(IdSelezionato(), scelto);
    EXPECT_EQ(F().LanciEditFrame1->EditLotto->text(), QStringLiteral("CAMBIATO"));
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(LanciFormTest, ARefreshWhileAnotherWindowHoldsTheLayoutStillRefreshes) {
    const QString id = altro_->Lancio(4, nullptr);
    Apri();
    // Stores the layout once so that STOASP1 has rows for this user; without them the update below
    // would hold nothing.
    Griglia()->MemorizzaAspettoGriglia();
    // Another window of the same user is storing its layout, uncommitted.
    AltroUtente finestra(hostcore::DemoArchivePath(home_));
    // Setting the column to its own value changes nothing but still makes the server hold the rows
    // until the rollback.
    finestra.Esegui(QStringLiteral("UPDATE STOASP1 SET LARGHEZZA=LARGHEZZA WHERE CODICEUTENTE=1"));
    // A width changed by 40 gives the refresh a layout to store, so it runs into the held rows.
    Griglia()->SetLarghezzaColonna(0, Griglia()->LarghezzaColonna(0) + 40);
    altro_->Salva(QStringLiteral("UPDATE VERDIXLANCI SET LOTTO='RINNOVATO' WHERE ID=") + id);
    Seleziona(id);
    messaggi_.Clear();
    QElapsedTimer tempo;
    tempo.start();
    Premi("ButtonAggiorna");
    // The limit makes sure that storing gives up at once on held rows; a wait for the other window
    // would exceed it.
    EXPECT_LT(tempo.elapsed(), 2000);
    // The layout is left as it was, told once; the list is read again all the same.
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().type, MsgType::Error);
    EXPECT_TRUE(messaggi_.Last().text.startsWith(kErroreMemorizzazioneAspetto + QLatin1Char('\r')))
        << messaggi_.Last().text.toStdString();
    EXPECT_TRUE(F().QueryLanci->Active());
    EXPECT_EQ(IdSelezionato(), id);
    // The new lot proves that the list was read again even though storing the layout had failed.
    EXPECT_EQ(F().QueryLanci->FieldByName(QStringLiteral("LOTTO"))->AsString(), "RINNOVATO");
    finestra.Annulla();
}

TEST_F(LanciFormTest, FunctionKeysOnTheGridRunTheirEntryOncePerPress) {
    Apri();
    F().activateWindow();
    Griglia()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    ASSERT_TRUE(Griglia()->hasFocus());
    const int lotto = F().QueryLanci->FieldByName(QStringLiteral("LOTTO"))->Index();
    // F9 acts on the selected column, so the lot column is selected first and given a width that
    // is easy to follow.
    Griglia()->SetSelectedIndex(lotto);
    Griglia()->SetLarghezzaColonna(lotto, 200);
    QTest::keyClick(Griglia(), Qt::Key_F9);
    // Each press halves the width: 200, then 100, then 50. If the key reached the entry twice, the
    // first press would already give 50.
    EXPECT_EQ(Griglia()->LarghezzaColonna(lotto), 100);
    QTest::keyClick(Griglia(), Qt::Key_F9);
    EXPECT_EQ(Griglia()->LarghezzaColonna(lotto), 50);

    // A search as the grid runs one: bracketed, its condition added to the base statement.
    const QString condizione = QStringLiteral("AND (STATUS='PRONTO')");
    // The two handlers bracket the search by setting Tag to 1 and back to 0. The query is closed
    // before its text is replaced, and CondizioneRicerca is set before reopening, since later
    // refreshes take the condition from there.
    Griglia()->OnInizioRicerca(Griglia());
    EXPECT_EQ(Griglia()->Tag, 1);
    F().QueryLanci->Close();
    F().QueryLanci->SQL = Griglia()->SQLIniziale;
    F().QueryLanci->SQL << condizione;
    Griglia()->CondizioneRicerca = condizione;
    F().QueryLanci->Open();
    Griglia()->OnFineRicerca(Griglia());
    EXPECT_EQ(Griglia()->Tag, 0);
    const int pronti = altro_
                           ->Valore(QStringLiteral("SELECT COUNT(*) FROM VERDIXLANCI WHERE "
                                                   "STATUS='PRONTO'"))
                           .toInt();
    // Both limits matter: with no match or with all 30 matching, the comparison below could not
    // show that the condition filters.
    ASSERT_GT(pronti, 0);
    ASSERT_LT(pronti, 30);
    // The expected list has one PRONTO per matching launch, so a single comparison checks both the
    // number of rows and each status.
    EXPECT_EQ(ColonnaGriglia(QStringLiteral("STATUS")),
              QStringList(pronti, QStringLiteral("PRONTO")));
    // Refreshing and saving reopen the list on the same condition.
    Premi("ButtonAggiorna");
    EXPECT_EQ(ColonnaGriglia(QStringLiteral("STATUS")),
              QStringList(pronti, QStringLiteral("PRONTO")));
    EXPECT_TRUE(F().QueryLanci->SQL.contains(condizione));

    // F6 cancels the search: one reopening, every launch again.
    int aperture = 0;
    // The signal comes for closings too, so only the true values are counted. Cancelling the
    // search must reopen the list once; a second opening would mean the statement was run twice.
    const QMetaObject::Connection conta =
        QObject::connect(F().QueryLanci, &TDataSet::activeChanged, &F(),
                         [&](bool attiva) { aperture += attiva ? 1 : 0; });
    // The function key must reach the grid, and the click on the refresh button may have moved the
    // focus.
    Griglia()->setFocus();
    ASSERT_TRUE(Griglia()->hasFocus());
    QTest::keyClick(Griglia(), Qt::Key_F6);
    // The handler refers to a local variable by reference while the form lives longer than this
    // test body, so it is disconnected right after use.
    QObject::disconnect(conta);
    EXPECT_EQ(aperture, 1);
    EXPECT_EQ(IdGriglia().size(), 30);
    EXPECT_FALSE(F().QueryLanci->SQL.contains(condizione));
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------------------------
// Closing

TEST_F(LanciFormTest, ClosingIsRefusedWhileALaunchIsInsertedOrEdited) {
    const QString id = altro_->Lancio(1, nullptr);
    Apri();
    Seleziona(id);
    // Covers both busy states, 1 after new and 2 after edit, since either would lose typed data on
    // closing.
    for (const char* bottone : {"ButtonNuovo", "ButtonEdit"}) {
        Premi(bottone);
        ASSERT_NE(F().StatoInterfaccia, 0) << bottone;
        messaggi_.Clear();
        // close() returns false when the window refuses the event, so the refusal is checked at
        // its source as well as by visibility.
        EXPECT_FALSE(F().close()) << bottone;
        EXPECT_EQ(messaggi_.Texts(),
                  QStringList{"Memorizzare o annullare le modifiche in corso prima di chiudere la "
                              "finestra"});
        EXPECT_TRUE(F().isVisible());
        // A refused closing must not store the position either; it is written only by the closing
        // that succeeds.
        EXPECT_TRUE(Posizione().value(0).isNull());
        Premi("ButtonAnnulla");
    }
    // Browsing again: the window closes (only hidden: it does not own its context) and its
    // position is stored; a new browser comes back there.
    F().move(40, 50);
    F().resize(900, 600);
    // Read back instead of assuming 40, 50, because the window system may place the window
    // differently from what was asked.
    const QPoint dove = F().pos();
    messaggi_.Clear();
    Premi("ButtonChiudi");
    EXPECT_FALSE(F().isVisible());
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Posizione(), QVariantList({dove.x(), dove.y(), 900, 600}));
    // The connection must survive the closing because the fixture, not the form, owns the context.
    EXPECT_TRUE(contesto_->IBDatabase1->Connected());
    // Builds a new context, module and form, so the position below can come only from the archive.
    Apri();
    EXPECT_EQ(F().pos(), dove);
    EXPECT_EQ(F().size(), QSize(900, 600));
}

TEST_F(LanciFormTest, AnOwningWindowFreesTheDataModuleThenTheContextWhenItCloses) {
    // Plain pointers, because the form takes both objects over once ContestoProprio is true. The
    // guarded pointers turn null when each is deleted, so the test can watch without owning.
    auto* contesto = new TTabXForm;
    contesto->SetUserPerNum(1);
    auto* modulo = new TDataModuleVerdixLanci(nullptr, contesto);
    QPointer<TTabXForm> pc = contesto;
    QPointer<TDataModuleVerdixLanci> pm = modulo;
    QPointer<TLanciForm> form = new TLanciForm(nullptr, modulo);
    form->ContestoProprio = true;
    form->show();
    QStringList liberati;
    // The order matters because the module is built on the context; destroying the context first
    // would leave the module with a dangling pointer.
    QObject::connect(modulo, &QObject::destroyed, [&] {
        liberati << QStringLiteral("modulo");
        EXPECT_FALSE(pc.isNull()); // the context goes after the data module
    });
    QObject::connect(contesto, &QObject::destroyed,
                     [&] { liberati << QStringLiteral("contesto"); });

    // While a launch is being entered nothing is freed.
    QTest::mouseClick(form->LanciEditFrame1->ButtonNuovo, Qt::LeftButton);
    ASSERT_EQ(form->StatoInterfaccia, 1);
    EXPECT_FALSE(form->close());
    // A refused closing must not have queued a deletion either; delivering the queue here would
    // bring it to light.
    EliminaDifferiti();
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(pm.isNull());
    EXPECT_FALSE(pc.isNull());
    QTest::mouseClick(form->LanciEditFrame2->ButtonAnnulla, Qt::LeftButton);

    messaggi_.Clear();
    QTest::mouseClick(form->LanciEditFrame1->ButtonChiudi, Qt::LeftButton);
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
    // Module and context are already gone when the click returns, whereas the form itself goes
    // only with the queued deletions delivered next.
    EXPECT_EQ(liberati, QStringList({"modulo", "contesto"}));
    EliminaDifferiti();
    EXPECT_TRUE(form.isNull());
    // The position is stored through the form's own connection, so this also shows that it was
    // written before the context was freed.
    EXPECT_FALSE(Posizione().value(0).isNull());
}

TEST_F(LanciFormTest, ClosingOverAnArchiveThatRefusesTheWritesShowsOneMessageAndStillFrees) {
    // An opening as the entry point makes it: the window owns its data module and context.
    struct Apertura {
        // Guarded pointers only, so the result can be copied out of the lambda and checked after
        // the window has freed everything.
        QPointer<TTabXForm> contesto;
        QPointer<TDataModuleVerdixLanci> modulo;
        QPointer<TLanciForm> form;
    };
    const auto apri = [] {
        Apertura a;
        auto* contesto = new TTabXForm;
        contesto->SetUserPerNum(1);
        auto* modulo = new TDataModuleVerdixLanci(nullptr, contesto);
        a.contesto = contesto;
        a.modulo = modulo;
        a.form = new TLanciForm(nullptr, modulo);
        a.form->ContestoProprio = true;
        a.form->show();
        return a;
    };
    // Reads the widths of the browser's grid in order of position, so the first entry belongs to
    // the first column and two readings can be compared directly.
    const auto larghezze = [this] {
        return altro_->Colonna(QStringLiteral(
            "SELECT LARGHEZZA FROM STOASP1 WHERE CODICEPROGETTO=530 AND CODICESITUAZIONE=2 AND "
            "CODICEUTENTE=1 ORDER BY POSIZIONE"));
    };
    // A first closing stores the position and the layout.
    {
        // Closing once normally creates the rows in both tables. The first case needs rows to
        // hold, and both cases need stored values to compare with afterwards.
        Apertura a = apri();
        a.form->move(30, 40);
        QTest::mouseClick(a.form->LanciEditFrame1->ButtonChiudi, Qt::LeftButton);
        EliminaDifferiti();
        ASSERT_TRUE(a.form.isNull());
    }
    const QVariantList posizione = Posizione();
    const QVariantList colonne = larghezze();
    ASSERT_FALSE(posizione.value(0).isNull());
    ASSERT_FALSE(colonne.isEmpty());

    // The cases run in this order and the second undoes the first: its rollback releases the held
    // rows, so the later refusals come from the triggers and not from the locks.
    const struct {
        const char* caso;
        std::function<void()> prepara;
        const char* testoServer;
    } casi[] = {
        {"rows held by another connection",
         [this] {
             // Both updates stay pending in one transaction, so the position and the layout are
             // held at the same time.
             altro_->Esegui(QStringLiteral("UPDATE STOPOS1 SET PosX=PosX WHERE CodiceUtente=1"));
             altro_->Esegui(
                 QStringLiteral("UPDATE STOASP1 SET LARGHEZZA=LARGHEZZA WHERE CODICEUTENTE=1"));
         },
         "update conflicts"},
        {"an archive that refuses writes",
         [this] {
             altro_->Annulla();
             altro_->Salva(
                 QStringLiteral("CREATE EXCEPTION E_SOLA_LETTURA 'archivio in sola lettura'"));
             // One trigger per table, named after it, raises the exception on every insert, update
             // or delete. Reading still works, so the window can open normally.
             for (const char* tabella : {"STOPOS1", "STOASP1"})
                 altro_->Salva(QStringLiteral("CREATE TRIGGER %1_SOLA_LETTURA FOR %1 BEFORE "
                                              "INSERT OR UPDATE OR DELETE AS BEGIN EXCEPTION "
                                              "E_SOLA_LETTURA; END")
                                   .arg(QLatin1String(tabella)));
         },
         "archivio in sola lettura"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        c.prepara();
        Apertura a = apri();
        // Both the position and the layout are to be written.
        a.form->move(posizione[0].toInt() + 25, posizione[1].toInt() + 15);
        // The width and the position are changed so that both have to be written; an unchanged
        // value might not be stored and so would not fail.
        a.form->GridLanci->SetLarghezzaColonna(0, colonne[0].toInt() + 33);
        messaggi_.Clear();
        QElapsedTimer tempo;
        tempo.start();
        QTest::mouseClick(a.form->LanciEditFrame1->ButtonChiudi, Qt::LeftButton);
        EXPECT_LT(tempo.elapsed(), 2000);
        // Two writes fail but the user sees a single message that joins them. The closing must go
        // on to the second write after the first has failed.
        ASSERT_EQ(messaggi_.Count(), 1) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
        const QString testo = messaggi_.Last().text;
        EXPECT_EQ(messaggi_.Last().type, MsgType::Error);
        EXPECT_TRUE(testo.startsWith(QStringLiteral(
            "Errore interno durante la memorizzazione della posizione della finestra:\r")))
            << testo.toStdString();
        EXPECT_TRUE(testo.contains(kErroreMemorizzazioneAspetto + QLatin1Char('\r')))
            << testo.toStdString();
        // The server's text must appear twice, once for the position and once for the layout, so
        // neither cause is swallowed.
        EXPECT_EQ(testo.count(QLatin1String(c.testoServer)), 2) << testo.toStdString();
        // The window has closed and freed what it owns.
        EXPECT_TRUE(a.modulo.isNull());
        // Checked before the queued deletions are delivered: what the window owns is freed during
        // the closing itself, even after errors.
        EXPECT_TRUE(a.contesto.isNull());
        EliminaDifferiti();
        EXPECT_TRUE(a.form.isNull());
        // Nothing was written.
        EXPECT_EQ(Posizione(), posizione);
        // Equal to the values of the first closing, so a partly written layout would be noticed
        // too.
        EXPECT_EQ(larghezze(), colonne);
    }
}

TEST_F(LanciFormTest, AWindowDestroyedUnclosedStillFreesWhatItOwns) {
    auto* contesto = new TTabXForm;
    contesto->SetUserPerNum(1);
    QPointer<TTabXForm> pc = contesto;
    auto* form = new TLanciForm(nullptr, new TDataModuleVerdixLanci(nullptr, contesto));
    form->ContestoProprio = true;
    // Deleted without close(), so the freeing has to come from the destructor and not from the
    // closing.
    delete form;
    EXPECT_TRUE(pc.isNull());
}

// In C++ the destructor of an object does not run when its constructor throws. The form must
// therefore leave the module and the context untouched on failure, so that the unique_ptr members
// can still free them once.
TEST_F(LanciFormTest, AFailedInitialisationLeavesTheDataModuleAndContextToTheCaller) {
    // The window position is read last, with the list already open.
    altro_->Salva(QStringLiteral("DROP TABLE STOPOS1"));
    contesto_ = std::make_unique<TTabXForm>();
    contesto_->SetUserPerNum(1);
    modulo_ = std::make_unique<TDataModuleVerdixLanci>(nullptr, contesto_.get());
    // The table dropped above makes the constructor fail near its end, so the form has already
    // used the module and opened the list by then.
    EXPECT_THROW(TLanciForm(nullptr, modulo_.get()), EIBError);
    // Both still work.
    EXPECT_TRUE(contesto_->IBDatabase1->Connected());
    // The probe runs on the same module, which shows that the failed form left its connection
    // usable.
    EXPECT_TRUE(modulo_->CheckVerdixLanci(altro_->Lancio(1, nullptr), true));
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------------------------
// The server refuses

TEST_F(LanciFormTest, AServerErrorDuringTheSaveIsShownAndANewLaunchLeavesNoRow) {
    altro_->Salva(QStringLiteral("CREATE EXCEPTION E_LOTTO_RIFIUTATO 'lotto rifiutato'"));
    // The trigger refuses only the lot GUASTO. Other updates pass, including those that leave the
    // lot null, because a comparison with NULL is not true; so the test can still prepare rows and
    // save valid text.
    altro_->Salva(QStringLiteral("CREATE TRIGGER VERDIXLANCI_RIFIUTO FOR VERDIXLANCI BEFORE UPDATE "
                                 "AS BEGIN IF (NEW.LOTTO = 'GUASTO') THEN EXCEPTION "
                                 "E_LOTTO_RIFIUTATO; END"));
    const QString esistente = altro_->Lancio(6, nullptr);
    Apri();
    // The outcome differs by origin: a failed new launch is removed and the browser returns to
    // state 0, whereas a failed edit stays in state 2 with its row unchanged.
    const struct {
        const char* bottone;
        bool rimane;   // the launch's row is there afterwards
        uint8_t stato; // the browser's state afterwards
    } casi[] = {{"ButtonNuovo", false, 0}, {"ButtonEdit", true, 2}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.bottone);
        Seleziona(esistente);
        Premi(c.bottone);
        const QString id = F().IDCorrente;
        ASSERT_NE(F().StatoInterfaccia, 0);
        // Taken after the button and before the save, so for the edited launch it is the exact row
        // that must still be there afterwards.
        const auto prima = altro_->Riga(id);
        // The existing launch may already have a lot, and Digita would add to it; the trigger
        // compares the whole value.
        Casella("EditLotto")->clear();
        Digita("EditLotto", QStringLiteral("GUASTO"));
        messaggi_.Clear();
        Premi("ButtonMemorizza");
        ASSERT_EQ(messaggi_.Count(), 1);
        EXPECT_EQ(messaggi_.Last().type, MsgType::Error);
        EXPECT_TRUE(messaggi_.Last().text.startsWith(kSalvataggio))
            << messaggi_.Last().text.toStdString();
        EXPECT_TRUE(messaggi_.Last().text.contains(QStringLiteral("lotto rifiutato")));
        EXPECT_EQ(F().StatoInterfaccia, c.stato);
        const auto dopo = altro_->Riga(id);
        ASSERT_EQ(dopo.has_value(), c.rimane);
        if (dopo) {
            EXPECT_EQ(*dopo, *prima);
        }
        // True only for the edited launch, which keeps its page. The second save proves that the
        // failed one left the browser able to write.
        if (F().StatoInterfaccia != 0) {
            // The page keeps what was typed; a valid save then goes through.
            EXPECT_EQ(Casella("EditLotto")->text(), QStringLiteral("GUASTO"));
            Casella("EditLotto")->clear();
            Digita("EditLotto", QStringLiteral("BUONO"));
            messaggi_.Clear();
            Premi("ButtonMemorizza");
            EXPECT_TRUE(messaggi_.Empty())
                << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(F().StatoInterfaccia, 0);
            EXPECT_EQ(altro_->Riga(id)->value(QStringLiteral("LOTTO")).toString(),
                      QStringLiteral("BUONO"));
        }
        // The window closes without objection because both cases end in state 0, and the next case
        // starts on a new one.
        EXPECT_TRUE(F().close());
        Apri();
    }
}

// An UPDATE that matches no row is not an error for the server, so the probe cannot tell a
// vanished launch from a free one. The save and the delete must notice it themselves and report it
// instead of ending silently.
TEST_F(LanciFormTest, ALaunchDeletedByAnotherUserWhileShownCannotBeSavedOrDeleted) {
    const QString id = altro_->Lancio(8, nullptr);
    Apri();
    Seleziona(id);
    altro_->Salva(QStringLiteral("DELETE FROM VERDIXLANCI WHERE ID=") + id);
    // The list still shows it; the probe finds no row to hold, so the edit page opens.
    EXPECT_TRUE(IdGriglia().contains(id));
    Premi("ButtonEdit");
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(F().StatoInterfaccia, 2);
    Digita("EditLotto", QStringLiteral("X"));
    Premi("ButtonMemorizza");
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().type, MsgType::Error);
    EXPECT_TRUE(messaggi_.Last().text.startsWith(kSalvataggio))
        << messaggi_.Last().text.toStdString();
    // Some explanation must follow the fixed opening, even though the server itself raised no
    // error to quote.
    EXPECT_GT(messaggi_.Last().text.size(), kSalvataggio.size());
    // The page stays open so that what was typed is not lost; leaving it takes an explicit cancel.
    EXPECT_EQ(F().StatoInterfaccia, 2);
    Premi("ButtonAnnulla");
    EXPECT_EQ(F().StatoInterfaccia, 0);

    messaggi_.Clear();
    Seleziona(id);
    Premi("ButtonElimina");
    // The question comes first because the probe lets the vanished launch through; the error
    // follows once the deletion is attempted.
    ASSERT_EQ(messaggi_.Count(), 2);
    EXPECT_EQ(messaggi_.Messages()[0].text,
              QStringLiteral("Confermare l'eliminazione del lancio?"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Error);
    EXPECT_TRUE(messaggi_.Last().text.startsWith(
        QStringLiteral("Errore interno durante l'eliminazione:\r")));
    EXPECT_EQ(F().StatoInterfaccia, 0);
    EXPECT_FALSE(altro_->Riga(id).has_value());
    // The refresh lets the list catch up, and the browser works on.
    Premi("ButtonAggiorna");
    EXPECT_FALSE(IdGriglia().contains(id));
    // 30 launches less the one the other user deleted. The new launch saved below brings the list
    // back to 30.
    EXPECT_EQ(IdGriglia().size(), 29);
    messaggi_.Clear();
    Premi("ButtonNuovo");
    Premi("ButtonMemorizza");
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(IdGriglia().size(), 30);
}

// ---------------------------------------------------------------------------------------------
// The transfer to production

// A ready launch not yet transferred goes to the demo production database through the button;
// the list is reread with the launch marked and still selected; a second press is refused.
TEST_F(LanciFormTest, TheTransferButtonSendsTheSelectedLaunchOnceAndShowsItMarked) {
    const QString id = altro_->Lancio(5, "PRONTO");
    // The demo launch may already carry transfer marks, which would make the button refuse it, so
    // both are cleared.
    altro_->Salva(QStringLiteral("UPDATE VERDIXLANCI SET DATAORA_TRASFPROD=NULL, "
                                 "OPERATORE_TRASFPROD=NULL WHERE ID=") +
                  id);
    const QString produzione = hostcore::DemoProductionPath(home_);
    // Removes a possible row with the same key, so the count of 1 below is the work of the button.
    // The connection is a temporary and closes at the end of the statement.
    AltroUtente(produzione).Salva(QStringLiteral("DELETE FROM VERDIXLANCI WHERE ID=") + id);

    Apri();
    Seleziona(id);
    const int riga = int(IdGriglia().indexOf(id));
    // Confirms that the list starts without the mark, so finding it later shows that the list was
    // read again.
    ASSERT_TRUE(ColonnaGriglia(QStringLiteral("OPERATORE_TRASFPROD")).value(riga).isEmpty());
    Premi("ButtonMettiInProd");
    ASSERT_EQ(messaggi_.Texts().join(QLatin1Char('|')), QStringLiteral("Trasferimento effettuato"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Information);

    // The archive row is marked for user 1, and the production row holds the same values.
    const std::optional<QVariantMap> archivio = altro_->Riga(id);
    ASSERT_TRUE(archivio.has_value());
    const QVariant quando = archivio->value(QStringLiteral("DATAORA_TRASFPROD"));
    ASSERT_FALSE(quando.isNull());
    // The moment is kept in whole seconds, which is also the precision that SqlMarcaTrasferito
    // writes. Both databases must get the same truncated value for the comparison below to hold.
    EXPECT_EQ(quando.toDateTime().time().msec(), 0);
    EXPECT_EQ(archivio->value(QStringLiteral("OPERATORE_TRASFPROD")).toInt(), 1);
    // The transfer sets PRONTO in the archive again, so the status of a ready launch does not
    // change.
    EXPECT_EQ(archivio->value(QStringLiteral("STATUS")).toString(), QStringLiteral("PRONTO"));
    {
        // The scope closes this connection before the second press, so it cannot get in the way of
        // the button's own work on the production database.
        AltroUtente db(produzione);
        const std::optional<QVariantMap> trasferito = db.Riga(id);
        ASSERT_TRUE(trasferito.has_value());
        EXPECT_EQ(
            db.Valore(QStringLiteral("SELECT COUNT(*) FROM VERDIXLANCI WHERE ID=") + id).toInt(),
            1);
        // Compared as text, since the same column may come back from the two databases as
        // different variant types.
        for (const char* c : {"ID", "LOTTO", "DESCRIZIONE", "STATUS", "OPERATORE_TRASFPROD"})
            EXPECT_EQ(trasferito->value(QLatin1String(c)).toString(),
                      archivio->value(QLatin1String(c)).toString())
                << c;
        EXPECT_EQ(trasferito->value(QStringLiteral("DATAORA_TRASFPROD")).toDateTime(),
                  quando.toDateTime());
    }

    // The refreshed list shows the marks, on the same launch.
    EXPECT_EQ(IdSelezionato(), id);
    EXPECT_EQ(F().QueryLanci->FieldByName(QStringLiteral("ID"))->AsString(), id);
    EXPECT_EQ(F().IDCorrente, id);
    // The row is looked up again by key, because the list has been read anew since the first
    // lookup.
    const int dopo = int(IdGriglia().indexOf(id));
    ASSERT_GE(dopo, 0);
    EXPECT_EQ(ColonnaGriglia(QStringLiteral("OPERATORE_TRASFPROD")).value(dopo),
              QStringLiteral("1"));
    EXPECT_FALSE(ColonnaGriglia(QStringLiteral("DATAORA_TRASFPROD")).value(dopo).isEmpty());
    EXPECT_EQ(ColonnaGriglia(QStringLiteral("STATUS")).value(dopo), QStringLiteral("PRONTO"));

    // A second press is refused, and nothing changes.
    messaggi_.Clear();
    Premi("ButtonMettiInProd");
    EXPECT_EQ(messaggi_.Texts().join(QLatin1Char('|')),
              QStringLiteral(
                  "Il lancio selezionato ha già i riferimenti di trasferimento in produzione"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
    // An unchanged moment shows that the refusal came before any new mark; a repeated transfer
    // would have written a later time.
    EXPECT_EQ(altro_->Riga(id)->value(QStringLiteral("DATAORA_TRASFPROD")), quando);
    // Still one row, so the second press did not insert the launch into production again.
    EXPECT_EQ(AltroUtente(produzione)
                  .Valore(QStringLiteral("SELECT COUNT(*) FROM VERDIXLANCI WHERE ID=") + id)
                  .toInt(),
              1);
    EXPECT_EQ(IdSelezionato(), id);
}

} // namespace
