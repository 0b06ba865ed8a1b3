/*
 * Drives the launch edit frame and the view frame against a demo archive that the fixture sets up
 * in a temporary home for each test. One query on VERDIXLANCI, opened in the context's
 * transaction, feeds both frames; tests fill boxes, press label buttons and call Memorizza, then
 * read the row back through a connection of their own, so that they judge what was committed. The
 * order of calls counts: a placeholder row is inserted before SettaPerInserimento, and the query
 * is reopened and placed on the row before SettaPerEditazione. Warnings from the frames collect in
 * a shared recorder, which tests clear between cases. Tables near the top and in the middle list
 * boxes, columns, warnings and values, and several tests walk the same table, so a changed box has
 * to be changed there too.
 */
#include "DBControls.h"
#include "DMVerdixLanci.h"
#include "DataSource.h"
#include "DbHelpers.h"
#include "EditData.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBX.h"
#include "LanciEdit1.h"
#include "LanciEdit2.h"
#include "MessageBox.h"
#include "QtPrinters.h"
#include "RecordLancio.h"
#include "TabX.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVariantMap>
#include <qtestsupport_core.h>
#include <qtestsupport_widgets.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace {

// One application for the tests with widgets, never destroyed: it outlives the exit handlers,
// after which Qt's own globals are gone.
QApplication* App() {
    // Qt allows one application object per process, so an existing one is looked for first and
    // later calls get the same object back.
    if (!QApplication::instance()) {
        // Static because QApplication keeps a reference to argc and the argv pointer as long as it
        // lives; ordinary locals would be gone once this function returned. The array ends in
        // null, as the one given to main does.
        static int argc = 1;
        static char nome[] = "test_launches";
        static char* argv[] = {nome, nullptr};
        new QApplication(argc, argv);
    }
    // The cast gives null when the existing instance is a plain QCoreApplication, which cannot
    // carry widgets; SetUpTestSuite turns that into a failure.
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Types the text into a box one key at a time.
void Digita(QWidget* w, const QString& testo) {
    // The events are sent straight to the widget, which therefore needs neither the focus nor a
    // visible window. The key code is the upper-case character, which for Latin letters and digits
    // is also the Qt::Key value ('a' gives 0x41, Qt::Key_A), while the text part keeps the
    // character as it was typed.
    for (const QChar c : testo) {
        QKeyEvent giu(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &giu);
        QKeyEvent su(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &su);
    }
}

// First line of the error thrown when the server rejects a save. A carriage return follows it,
// then the server's own text.
const QString kErroreSalvataggio =
    QStringLiteral("Errore interno durante il salvataggio dei dati:");
// First line used instead when the row of a new launch could not be deleted after the failed save;
// such a message ends with the ID of the row to remove by hand.
const QString kErroreAnnullamento = QStringLiteral("Errore interno durante l'annullamento:");

// The edit frame (and, when asked, the view frame) on a demo archive, driven as the browser
// drives them: its query on VERDIXLANCI in the context's transaction, the MASTER mode.
class LanciEdit : public ::testing::Test {
protected:
    // Runs before the first test of the suite, because Qt aborts when a widget is constructed
    // without a QApplication. The derived fixture inherits it and finds the application already
    // there.
    static void SetUpTestSuite() { ASSERT_NE(App(), nullptr); }

    // Builds outward from the archive: home, context, data module, query, frame. Each step uses
    // earlier ones, so the order cannot be shuffled. A failed ASSERT leaves only this function,
    // but gtest then skips the test body and still calls TearDown.
    void SetUp() override {
        formats::SetModuleDefaults();
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.path();
        // Set before the context is made, so that the whole setup runs with this test's own home.
        qputenv("VERDIX_HOME", home_.toLocal8Bit());
        hostcore::InitHome(home_, true, 30);
        contesto_ = std::make_unique<TTabXForm>();
        // The same number that NuovoLancio writes into OPERATORE_CREAZIONE.
        contesto_->SetUserPerNum(1);
        modulo_ = std::make_unique<TDataModuleVerdixLanci>(nullptr, contesto_.get());
        ASSERT_TRUE(contesto_->IBDatabase1->Connected());
        query_ = std::make_unique<TIBQuery>();
        query_->SetDatabase(contesto_->IBDatabase1);
        // The list shares the transaction in which Esegui writes, so a reopened query sees those
        // rows.
        query_->SetTransaction(contesto_->IBTransaction1);
        // The statement has no parameters, so its text need not be searched for colons.
        query_->ParamCheck = false;
        query_->SQL = {QStringLiteral("SELECT"), QStringLiteral("  *"),
                       QStringLiteral("FROM"),   QStringLiteral("  VERDIXLANCI"),
                       QStringLiteral("WHERE"),  QStringLiteral("  ID IS NOT NULL")};
        query_->Open();
        edit_ = std::make_unique<TLanciEdit2Frame>();
        // Context, module, data set and mode are all assigned before Inizializza, and the controls
        // are enabled only after it.
        edit_->Contesto = contesto_.get();
        edit_->DataModule = modulo_.get();
        edit_->SourceLanci->SetDataSet(query_.get());
        // 0 is the MASTER mode. Tests of the other mode set 1 here themselves before they load a
        // launch.
        edit_->TipoOperativita = 0;
        edit_->Inizializza();
        edit_->AbilitaControlli(true);
    }

    // Releases in the reverse order of SetUp: the frames hold plain pointers to the query, the
    // module and the context, and the query points to the context's database and transaction, so
    // the context goes last. Resetting an empty pointer does nothing, which keeps this valid after
    // a SetUp that stopped half way.
    void TearDown() override {
        vista_.reset();
        edit_.reset();
        query_.reset();
        modulo_.reset();
        contesto_.reset();
        // The environment belongs to the process, so a variable left set would reach the next
        // test. The two ORTISF variables are set only by the lookup fixture; removing one that is
        // not set has no effect.
        qunsetenv("VERDIX_HOME");
        qunsetenv("VERDIX_TEST_ORTISF_LOG");
        qunsetenv("VERDIX_TEST_ORTISF_ANSWER");
    }

    // Path of the archive under this test's home, for connections opened apart from the context's.
    QString Archivio() const { return hostcore::DemoArchivePath(home_); }

    // Made on first use, so that tests of the edit page alone have no second frame reacting to
    // moves of the query. It shares query_ with the edit frame: one Locate moves the current row
    // under both.
    TLanciEdit1Frame& Vista() {
        if (!vista_) {
            vista_ = std::make_unique<TLanciEdit1Frame>();
            vista_->Contesto = contesto_.get();
            vista_->DataModule = modulo_.get();
            vista_->SourceLanci->SetDataSet(query_.get());
            vista_->Inizializza();
        }
        return *vista_;
    }

    // Finds a line edit by object name at any depth of the frame. ASSERT cannot be used in a
    // function that returns a value, so a missing box is reported here by name and null goes back
    // to the caller.
    QLineEdit* Box(const char* nome) const {
        QLineEdit* e = edit_->findChild<QLineEdit*>(QLatin1String(nome));
        EXPECT_NE(e, nullptr) << nome;
        return e;
    }

    // A statement in the context's transaction, committed as the module commits.
    void Esegui(const QString& sql) {
        // CommitRetaining makes the change visible to other connections but keeps the transaction
        // open, so query_ stays active; in IBX a plain Commit would close it.
        TIBSQL s;
        s.Database = contesto_->IBDatabase1;
        s.Transaction = contesto_->IBTransaction1;
        // The text is complete as passed. With the check on, a colon inside a literal, such as
        // those in the time 08:09:10 used further down, could be taken for the start of a
        // parameter.
        s.ParamCheck = false;
        s.SQL = {sql};
        s.ExecQuery();
        contesto_->IBTransaction1->CommitRetaining();
    }

    // The placeholder row of a new launch, inserted as the browser inserts it.
    QString NuovoLancio() {
        // The ID is drawn from the generator before the insert, so the caller knows the key of the
        // row. Only the ID and the two creation columns are named; the rest is left for Memorizza
        // to write.
        const QString id = contesto_->ValoreGeneratore(QStringLiteral("IDVERDIXLANCICOUNTER"));
        Esegui(QStringLiteral("INSERT INTO VERDIXLANCI(ID,DATA_CREAZIONE,OPERATORE_CREAZIONE) "
                              "VALUES(") +
               id + QStringLiteral(",CURRENT_TIMESTAMP,1)"));
        return id;
    }

    // The first launch matching the condition, the current one of the query.
    QString Lancio(const QString& condizione) {
        // Gives an empty string when no row matches. The order by ID makes the choice repeatable
        // on the same data. The query itself is not moved by this: a test that needs the row as
        // the current one goes on with Locate or Modifica.
        TIBSQL s;
        s.Database = contesto_->IBDatabase1;
        s.Transaction = contesto_->IBTransaction1;
        s.SQL = {QStringLiteral("SELECT FIRST 1 ID FROM VERDIXLANCI WHERE ") + condizione +
                 QStringLiteral(" ORDER BY ID")};
        s.ExecQuery();
        if (s.Eof())
            return QString();
        return s.AsString(QStringLiteral("ID"));
    }

    // Opens the launch for editing as the browser does.
    void Modifica(const QString& id) {
        // Runs the SELECT again, since rows that Esegui or Memorizza wrote after the last opening
        // would be absent or out of date in the rows already fetched. If the ID is not found, the
        // ASSERT leaves before the frame is loaded.
        query_->Close();
        query_->Open();
        ASSERT_TRUE(query_->Locate(QStringLiteral("ID"), id.toInt()));
        edit_->SettaPerEditazione();
    }

    // A row as another connection reads it: what was committed.
    std::optional<QVariantMap> Riga(const QString& id) const {
        // Opens the archive by its path, outside the context's transaction, so a change not yet
        // committed does not show. An empty optional means that the row does not exist, which the
        // tests of failed saves use to see whether it was deleted.
        return testdb::DbFile(Archivio())
            .Record(QStringLiteral("SELECT * FROM VERDIXLANCI WHERE ID=") + id);
    }

    // Columns whose values differ between two readings of a row.
    static QStringList Differenze(const QVariantMap& a, const QVariantMap& b) {
        // Null is compared apart from the value because a null QString equals an empty one: a
        // LOTTO that went from NULL to an empty string is reported only thanks to the second
        // condition. The names come from the first map, which is enough as both readings select
        // the same columns.
        QStringList r;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (it.value() != b.value(it.key()) ||
                it.value().isNull() != b.value(it.key()).isNull())
                r << it.key();
        return r;
    }

    // Declared first so that it is destroyed last: members go in reverse order, and the directory
    // is deleted with its contents when this object goes.
    QTemporaryDir dir_;
    QString home_;
    // Collects the text, type and buttons of each message the frames raise. Tests clear it before
    // a save so that a count of 1 refers to that save.
    MessageRecorder messaggi_;
    // Listed in the order of creation, so that the destructors alone would also go from the frames
    // back to the context.
    std::unique_ptr<TTabXForm> contesto_;
    std::unique_ptr<TDataModuleVerdixLanci> modulo_;
    std::unique_ptr<TIBQuery> query_;
    std::unique_ptr<TLanciEdit2Frame> edit_;
    // Null until Vista() is called for the first time.
    std::unique_ptr<TLanciEdit1Frame> vista_;
};

// A second user on the same archive, with a transaction of its own.
struct AltroUtente : testdb::OtherUser {
    using OtherUser::OtherUser;
    // The caller brackets this with StartTransaction and Rollback on t. A row updated in between
    // stays locked against the context's transaction.
    void Esegui(const QString& sql) { Exec(sql); }
};

// What a click on the label button leads to: nothing the tests look for, the focus on the box, or
// a lookup. The page test clicks only the Fuoco buttons; the Ricerca ones are clicked in the
// lookup fixture, which first puts the lookup library in place.
enum class Azione { Nessuna, Fuoco, Ricerca };

// One box of the edit page. Names are Qt object names, so renaming a widget in the frame means
// changing its row in the table.
struct CasellaAttesa {
    const char* casella;
    int limite; // 0: none
    // Null when the box has no label button; etichetta is then null as well, and the button checks
    // are skipped for that row.
    const char* pulsante;
    // UTF-8, as "N° Colli" requires. The ampersand marks the accelerator; the view page shows the
    // same caption without it.
    const char* etichetta;
    Azione azione;
};

// The boxes of the edit page with their limits and label buttons.
const CasellaAttesa kCaselle[] = {
    {"EditID", 0, "ButtonID", "ID", Azione::Nessuna},
    {"EditCodiceCliente", 10, "ButtonCodiceCliente", "&Cliente", Azione::Ricerca},
    {"EditIndirizzo", 64, nullptr, nullptr, Azione::Nessuna},
    {"EditCap", 10, nullptr, nullptr, Azione::Nessuna},
    {"EditCitta", 64, nullptr, nullptr, Azione::Nessuna},
    {"EditProvincia", 2, nullptr, nullptr, Azione::Nessuna},
    {"EditNazione", 2, nullptr, nullptr, Azione::Nessuna},
    {"EditDataCreazione", 0, "ButtonDataCreazione", "Data-ora creazione", Azione::Nessuna},
    {"EditOperatoreCreazione", 0, "SpeedButton2", "Op. creazione", Azione::Nessuna},
    {"EditDataOraTrasfProd", 0, "ButtonDataOraTrasfProd", "Data-ora trasf. prod.", Azione::Nessuna},
    {"EditOpTrasfProd", 0, "ButtonOpTrasfProd", "Op. trasf. prod.", Azione::Nessuna},
    {"EditCodiceArticolo", 30, "ButtonCodiceArticolo", "&Articolo", Azione::Ricerca},
    {"EditEstensioneCodice", 3, nullptr, nullptr, Azione::Nessuna},
    {"EditDescrizioneArticolo", 0, nullptr, nullptr, Azione::Nessuna},
    {"EditPeso", 0, "ButtonPeso", "Peso", Azione::Fuoco},
    {"EditTolleranzaPiu", 0, "ButtonTolleranzaPiu", "Toll. +", Azione::Fuoco},
    {"EditTolleranzaMeno", 0, "ButtonTolleranzaMeno", "Toll. -", Azione::Fuoco},
    {"EditNColli", 0, "ButtonNrColli", "N° Colli", Azione::Fuoco},
    {"EditLunghezza", 0, "ButtonLunghezza", "Lunghezza", Azione::Fuoco},
    {"EditLarghezza", 0, "ButtonLarghezza", "Larghezza", Azione::Fuoco},
    {"EditAltezza", 0, "ButtonAltezza", "Altezza", Azione::Fuoco},
    {"EditCodiceEAN", 13, "ButtonCodiceEAN", "Codice EAN", Azione::Fuoco},
    {"EditLotto", 25, "ButtonLotto", "Lotto", Azione::Fuoco},
    {"EditDescrizione", 30, "ButtonDescrizione", "Descrizione", Azione::Fuoco},
    {"EditDataProduzione", 0, "ButtonDataProduzione", "Data-ora produzione", Azione::Nessuna},
    {"EditScadenza", 0, "ButtonScadenza", "Scadenza", Azione::Fuoco},
    {"EditRifOrdID", 0, "ButtonRifOrdID", "Rif. &Ord. ID", Azione::Ricerca},
    {"EditRifOrdLinea", 8, "ButtonRifOrdLinea", "Rif. Ord. Linea", Azione::Fuoco},
    {"EditRifOrdData", 0, "ButtonRifOrdData", "Rif. Ord. Data", Azione::Fuoco},
    {"EditRifOrdNum", 12, "ButtonRifOrdNum", "Rif. Ord. Num.", Azione::Fuoco},
    {"EditRifCommessa", 10, "ButtonRifCommessa", "Rif. Commessa", Azione::Fuoco},
    {"EditIDRicetta", 0, "ButtonRicetta", "&Ricetta", Azione::Ricerca},
    {"EditNomeRicetta", 20, nullptr, nullptr, Azione::Nessuna},
    {"EditNomeScatola", 10, "ButtonNomeScatola", "Nome scatola", Azione::Fuoco},
    {"EditTipoScatola", 8, "ButtonTipoScatola", "Tipo scatola", Azione::Fuoco},
    {"EditPosPacco", 12, "ButtonPosPacco", "Pos. pacco 2", Azione::Fuoco},
    {"EditStatoStampante", 0, "ButtonStatoStampante", "Stato stampante", Azione::Fuoco},
    {"EditStatoBilancia", 0, "ButtonStatoBilancia", "Stato bilancia", Azione::Fuoco},
    {"EditStatoEspulsore", 0, "ButtonStatoEspulsore", "Stato espulsore", Azione::Fuoco},
    {"EditConfNastrino1", 0, "ButtonConfNastrino1", "Conf. nastrino 1", Azione::Fuoco},
    {"EditConfNastrino2", 0, "ButtonConfNastrino2", "Conf. nastrino 2", Azione::Fuoco},
    {"EditConfNastrino3", 0, "ButtonConfNastrino3", "Conf. nastrino 3", Azione::Fuoco},
    {"EditConfNastratrice", 0, "ButtonConfNastratrice", "Conf. nastratrice", Azione::Fuoco},
    {"EditContCartoniLav", 0, "ButtonContCartoniLav", "Cont. cartoni lav.", Azione::Fuoco},
    {"EditContCartoniScart", 0, "ButtonContCartoniScart", "Cont. cartoni scart.", Azione::Fuoco},
    {"EditTimerPrePeso", 0, "ButtonTimerPrePeso", "Timer pre-peso", Azione::Fuoco},
    {"EditTimerPostPeso", 0, "ButtonTimerPostPeso", "Timer post-peso", Azione::Fuoco},
};

// Boxes that show data but take no typing. The page test expects exactly these to be read-only and
// out of the tab order, so a box that changes sides has to be added or removed here.
const char* const kSoloLettura[] = {
    "EditID",          "EditDataCreazione",       "EditOperatoreCreazione", "EditDataOraTrasfProd",
    "EditOpTrasfProd", "EditDescrizioneArticolo", "EditDataProduzione"};

// Compares the contents, not the pointers, since two equal literals need not share an address. n
// is the number of entries, because the array arrives as a bare pointer.
bool InElenco(const char* nome, const char* const* elenco, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (qstrcmp(nome, elenco[i]) == 0)
            return true;
    return false;
}

TEST_F(LanciEdit, TheEditPageHasEveryBoxWithItsLimitAndItsLabelButton) {
    // The window has to be shown and active before anything is checked: isVisible and focusWidget
    // give useful answers only then. If activation fails the test stops here.
    edit_->show();
    edit_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(edit_.get()));
    for (const CasellaAttesa& c : kCaselle) {
        QLineEdit* e = Box(c.casella);
        if (!e)
            continue;
        // 32767 is the default maximum length of a QLineEdit, so a 0 in the table means that the
        // frame sets no limit: EditPeso must answer 32767, EditLotto 25.
        EXPECT_EQ(e->maxLength(), c.limite ? c.limite : 32767) << c.casella;
        const bool sola = InElenco(c.casella, kSoloLettura, std::size(kSoloLettura));
        EXPECT_EQ(e->isReadOnly(), sola) << c.casella;
        // Only the tab bit of the policy is looked at; whether a read-only box accepts the focus
        // by a click is left open.
        EXPECT_EQ(bool(e->focusPolicy() & Qt::TabFocus), !sola) << c.casella;
        if (!c.pulsante)
            continue;
        auto* b = edit_->findChild<QToolButton*>(QLatin1String(c.pulsante));
        ASSERT_NE(b, nullptr) << c.pulsante;
        EXPECT_EQ(b->text(), QString::fromUtf8(c.etichetta)) << c.pulsante;
        EXPECT_TRUE(b->autoRaise()) << c.pulsante;
        if (c.azione == Azione::Fuoco) {
            // The focus is first parked on a box that is no Fuoco target, so finding it on the
            // wanted box afterwards proves that the click moved it.
            Box("EditCodiceCliente")->setFocus();
            b->click();
            EXPECT_EQ(QApplication::focusWidget(), e) << c.pulsante;
        }
    }
    // The date boxes have to be of the date edit class; the cast gives null for a plain QLineEdit.
    EXPECT_NE(qobject_cast<TEditData*>(Box("EditScadenza")), nullptr);
    EXPECT_NE(qobject_cast<TEditData*>(Box("EditRifOrdData")), nullptr);
    // The country box is hidden from the user but still takes part in loading, lookup and saving,
    // as the tests on SIGLANAZIONE show.
    EXPECT_TRUE(edit_->EditNazione->isHidden());
    EXPECT_TRUE(edit_->EditCodiceArticolo->isVisible());

    // The two lists, their label buttons leading to them.
    EXPECT_EQ(edit_->ComboStatus->count(), 5);
    // The empty first item lets the user choose no status, which is saved as NULL.
    const QStringList stati = {QString(), QStringLiteral("PRONTO"), QStringLiteral("ELIMINATO"),
                               QStringLiteral("ABORTITO"), QStringLiteral("LAVORATO")};
    // value(i) gives an empty string past the end of the expected list, so an extra item in the
    // combo cannot cause a read out of range.
    for (int i = 0; i < edit_->ComboStatus->count(); ++i)
        EXPECT_EQ(edit_->ComboStatus->itemText(i), stati.value(i));
    // The trailing blank of the second text is part of the stored value. Trimming it here or in
    // the frame would break the match with rows already saved.
    const QStringList stati1 = {QString(), QStringLiteral("LAVORAZIONE IN CORSO "),
                                QStringLiteral("LAV TERMINATA")};
    ASSERT_EQ(edit_->ComboStatus1->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(edit_->ComboStatus1->itemText(i), stati1.value(i));
    EXPECT_EQ(edit_->ComboStatus1->parentWidget(), edit_->PanelComboStatus1);
    EXPECT_EQ(edit_->ButtonStatus->text(), QStringLiteral("Status"));
    EXPECT_EQ(edit_->ButtonStatus1->text(), QStringLiteral("Status 1"));
    edit_->ButtonStatus->click();
    EXPECT_EQ(QApplication::focusWidget(), edit_->ComboStatus);
    EXPECT_EQ(edit_->ButtonMemorizza->text(), QStringLiteral("&Memorizza"));
    EXPECT_EQ(edit_->ButtonAnnulla->text(), QStringLiteral("&Annulla"));
    EXPECT_EQ(edit_->ButtonMemorizza->parentWidget(), edit_->PanelPulsanti);
    // Milliseconds between a change of the item's code or extension and the reading of its
    // description.
    EXPECT_EQ(edit_->TimerArticolo->interval(), 200);
}

TEST_F(LanciEdit, EnablingFollowsTheModeOnBothPages) {
    struct Caso {
        int modo;
        bool abilitati;
    };
    // Both modes, each with the controls enabled and disabled.
    for (const Caso c : {Caso{0, true}, Caso{0, false}, Caso{1, true}, Caso{1, false}}) {
        // The mode is set once, before the frames are first enabled.
        TLanciEdit2Frame e;
        // These frames have no context and no data set: only the enabling logic is tried.
        e.TipoOperativita = c.modo;
        // The opposite state is applied first, so that the checked state comes from a real change
        // and not from the way the widgets were created. With abilitati true the frame is first
        // disabled and then enabled.
        e.AbilitaControlli(!c.abilitati);
        e.AbilitaControlli(c.abilitati);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 e.ButtonMemorizza, e.ButtonAnnulla, e.ButtonCodiceCliente, e.ButtonCodiceArticolo,
                 e.ButtonRifOrdID, e.ButtonRicetta})
            EXPECT_EQ(w->isEnabled(), c.abilitati) << w->objectName().toStdString() << c.modo;
        // STATUS1 is the line's: never offered in MASTER mode.
        for (QWidget* w :
             std::initializer_list<QWidget*>{e.ButtonStatus1, e.ComboStatus1, e.PanelComboStatus1})
            EXPECT_EQ(w->isEnabled(), c.modo == 1) << w->objectName().toStdString() << c.modo;

        TLanciEdit1Frame v;
        v.TipoOperativita = c.modo;
        v.AbilitaControlli(!c.abilitati);
        v.AbilitaControlli(c.abilitati);
        for (QPushButton* b :
             {v.ButtonEdit, v.ButtonChiudi, v.ButtonStampaEtic, v.ButtonMettiInProd})
            EXPECT_EQ(b->isEnabled(), c.abilitati) << b->objectName().toStdString() << c.modo;
        // Creating and deleting belong to mode 0: in mode 1 both buttons stay disabled even when
        // abilitati is true.
        for (QPushButton* b : {v.ButtonNuovo, v.ButtonElimina})
            EXPECT_EQ(b->isEnabled(), c.abilitati && c.modo == 0)
                << b->objectName().toStdString() << c.modo;
        // The refresh button must stay usable in all four cases, also when the other commands are
        // disabled.
        EXPECT_TRUE(v.ButtonAggiorna->isEnabled());
    }
}

TEST_F(LanciEdit, TheViewPageShowsEveryColumnOfTheCurrentLaunchAndItsItem) {
    // The view is built before the query moves, so the Locate below also tests that the page
    // follows the current row.
    TLanciEdit1Frame& v = Vista();
    const std::pair<QPushButton*, const char*> comandi[] = {
        {v.ButtonNuovo, "&Nuovo"},
        {v.ButtonElimina, "&Elimina"},
        {v.ButtonEdit, "Edit &X"},
        {v.ButtonStampaEtic, "&Stampa etic."},
        {v.ButtonMettiInProd, "Metti in &prod."},
        {v.ButtonChiudi, "&Chiudi"}};
    for (const auto& [b, testo] : comandi) {
        EXPECT_EQ(b->text(), QString::fromUtf8(testo));
        EXPECT_EQ(b->parentWidget(), v.PanelPulsanti);
    }
    // This button shows an icon only, hence the empty text and the fixed size.
    EXPECT_TRUE(v.ButtonAggiorna->text().isEmpty());
    EXPECT_FALSE(v.ButtonAggiorna->icon().isNull());
    EXPECT_EQ(v.ButtonAggiorna->size(), QSize(28, 28));
    // The label buttons carry the captions of the edit page without accelerators.
    for (const CasellaAttesa& c : kCaselle) {
        if (!c.pulsante)
            continue;
        auto* b = v.findChild<QToolButton*>(QLatin1String(c.pulsante));
        ASSERT_NE(b, nullptr) << c.pulsante;
        // The expected caption is derived from the shared table: "Rif. &Ord. ID" becomes "Rif.
        // Ord. ID".
        EXPECT_EQ(b->text(), QString::fromUtf8(c.etichetta).remove(QLatin1Char('&'))) << c.pulsante;
    }

    // Asks for a launch with a transfer time, an expiry date and an item code, so that the
    // comparison of these columns is made on real values and not on blanks.
    const QString id = Lancio(QStringLiteral("DATAORA_TRASFPROD IS NOT NULL AND SCADENZA IS NOT "
                                             "NULL AND CODICE_ARTICOLO IS NOT NULL"));
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(query_->Locate(QStringLiteral("ID"), id.toInt()));
    for (const lanci::Colonna& c : lanci::Colonne()) {
        const QString nome = QLatin1String(c.Nome);
        QWidget* w = v.CasellaColonna(nome);
        // The one column without a box on the view page: both the frame's own search and a search
        // by object name must come back empty. Any other column without a box fails the ASSERT
        // below.
        if (nome == QLatin1String("SIGLANAZIONE")) {
            EXPECT_EQ(w, nullptr);
            EXPECT_EQ(v.findChild<QWidget*>(QStringLiteral("EditNazione")), nullptr);
            continue;
        }
        ASSERT_NE(w, nullptr) << c.Nome;
        // The expected text comes from the same query that feeds the page, so it belongs to the
        // row now current.
        const QString testo = query_->FieldByName(nome)->AsString();
        EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus) << c.Nome;
        if (auto* e = qobject_cast<TDBEdit*>(w)) {
            // lanci::CasellaColonna gives the object name for a column, the same mapping used for
            // the edit page, while the frame's CasellaColonna gives the widget itself.
            EXPECT_EQ(e->objectName(), QLatin1String(lanci::CasellaColonna(nome)));
            EXPECT_EQ(e->DataField(), nome);
            EXPECT_TRUE(e->isReadOnly());
            EXPECT_EQ(e->text(), testo) << c.Nome;
        } else {
            // A widget that is no line edit must be the memo of the client's name, which can run
            // over several lines.
            auto* m = qobject_cast<TDBMemo*>(w);
            ASSERT_NE(m, nullptr) << c.Nome;
            EXPECT_EQ(m->objectName(), QStringLiteral("MemoClienteRagSoc"));
            EXPECT_EQ(m->DataField(), QStringLiteral("RAGSOC"));
            // The column stores line breaks as CR LF while QPlainTextEdit returns LF alone, so
            // carriage returns are dropped on both sides before comparing.
            EXPECT_EQ(m->toPlainText().remove(QLatin1Char('\r')),
                      QString(testo).remove(QLatin1Char('\r')));
        }
    }

    // The item's description comes 200 ms after the last change, and a move clears it at once.
    const QString codice = query_->FieldByName(QStringLiteral("CODICE_ARTICOLO"))->AsString();
    const QString estensione = query_->FieldByName(QStringLiteral("ESTENSIONE_CODICE"))->AsString();
    const QString atteso = lanci::DescrizioneArticolo(contesto_.get(), codice, estensione);
    // Must not be empty, or the wait that follows would be satisfied at once by a box still blank.
    ASSERT_FALSE(atteso.isEmpty());
    // qWaitFor keeps the event loop running until the condition holds or its default time limit is
    // reached. Without a running loop the timer could not fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.EditDescrizioneArticolo->text() == atteso; }));
    // A different item code is needed, so that the move really asks for another description.
    const QString altro = Lancio(QStringLiteral("CODICE_ARTICOLO IS NOT NULL AND "
                                                "CODICE_ARTICOLO <> '") +
                                 codice + QStringLiteral("'"));
    ASSERT_FALSE(altro.isEmpty());
    ASSERT_TRUE(query_->Locate(QStringLiteral("ID"), altro.toInt()));
    // No events have been handled since the Locate, so these two checks see what the move itself
    // did: the old description gone and the timer started.
    EXPECT_TRUE(v.EditDescrizioneArticolo->text().isEmpty());
    EXPECT_TRUE(v.TimerArticolo->isActive());
    const QString nuovo = lanci::DescrizioneArticolo(
        contesto_.get(), query_->FieldByName(QStringLiteral("CODICE_ARTICOLO"))->AsString(),
        query_->FieldByName(QStringLiteral("ESTENSIONE_CODICE"))->AsString());
    // The new description is not known to be filled, so the wait is for the timer to stop and not
    // for a text to appear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !v.TimerArticolo->isActive(); }));
    EXPECT_EQ(v.EditDescrizioneArticolo->text(), nuovo);
    EXPECT_TRUE(messaggi_.Empty());
}

TEST_F(LanciEdit, PreparingANewLaunchEmptiesTheFrameAndShowsItsCreation) {
    // A finished launch is loaded first to give the frame something to clear. The two asserts make
    // sure of it: without a lot and an initial status, finding them empty afterwards would prove
    // nothing.
    Modifica(Lancio(QStringLiteral("STATUS = 'LAVORATO' AND LOTTO IS NOT NULL")));
    ASSERT_FALSE(Box("EditLotto")->text().isEmpty());
    ASSERT_EQ(edit_->StatusIniziale, QStringLiteral("LAVORATO"));
    const QString id = NuovoLancio();
    edit_->SettaPerInserimento(id);
    // The creation time was set by the server through CURRENT_TIMESTAMP, so the expected text is
    // made from the committed row and not from the clock of the test.
    const auto riga = Riga(id);
    ASSERT_TRUE(riga);
    const QString creazione = riga->value(QStringLiteral("DATA_CREAZIONE"))
                                  .toDateTime()
                                  .toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    // Goes through the line edits found in the frame instead of a list of names, so a box added
    // later is covered as well. Only the three boxes named here may hold text.
    for (QLineEdit* e : edit_->findChildren<QLineEdit*>()) {
        const QString n = e->objectName();
        if (n == QLatin1String("EditID"))
            EXPECT_EQ(e->text(), id);
        else if (n == QLatin1String("EditDataCreazione"))
            EXPECT_EQ(e->text(), creazione);
        else if (n == QLatin1String("EditOperatoreCreazione"))
            EXPECT_EQ(e->text(), QStringLiteral("1"));
        else
            EXPECT_TRUE(e->text().isEmpty()) << n.toStdString();
    }
    EXPECT_TRUE(edit_->MemoRagSoc->toPlainText().isEmpty());
    // -1 means that no item is selected, which differs from index 0, the empty item.
    EXPECT_EQ(edit_->ComboStatus->currentIndex(), -1);
    EXPECT_EQ(edit_->ComboStatus1->currentIndex(), -1);
    // Memorizza weighs the chosen status against this one, so the LAVORATO of the launch shown
    // before must not survive into the new one.
    EXPECT_TRUE(edit_->StatusIniziale.isEmpty());
}

TEST_F(LanciEdit, AnEmptyNewLaunchIsSavedWithEveryUserColumnNull) {
    const QString id = NuovoLancio();
    edit_->SettaPerInserimento(id);
    // The second argument says that the launch is new: if the server then rejects the save, its
    // placeholder row is deleted. With false the row is left in place.
    ASSERT_TRUE(edit_->Memorizza(id, true));
    EXPECT_TRUE(messaggi_.Empty());
    const auto riga = Riga(id);
    ASSERT_TRUE(riga);
    // Counts the columns open to the user. The total must match the number of entries in Valori(),
    // so a column added on one side only makes a test fail.
    int utente = 0;
    for (const lanci::Colonna& c : lanci::Colonne()) {
        if (c.SoloLettura)
            continue;
        ++utente;
        EXPECT_TRUE(riga->value(QLatin1String(c.Nome)).isNull()) << c.Nome;
    }
    EXPECT_EQ(utente, 43);
    // The update must leave alone what the placeholder insert wrote.
    EXPECT_EQ(riga->value(QStringLiteral("ID")).toString(), id);
    EXPECT_EQ(riga->value(QStringLiteral("OPERATORE_CREAZIONE")).toInt(), 1);
    EXPECT_FALSE(riga->value(QStringLiteral("DATA_CREAZIONE")).isNull());
}

// Makes one text of the lines, so that gtest prints both statements in full when they differ.
std::string Unite(const QStringList& righe) {
    return righe.join(QLatin1Char('\n')).toStdString();
}

// The update for empty boxes, line by line.
QStringList RigheVuote(const QString& id) {
    // An empty box puts NULL straight into the text and needs no parameter. Lines are compared
    // character by character, so the place of the commas counts: NOME_RICETTA has none at its end
    // because the ID_RICETTA line starts with one, and the TOLLERANZA_PIU and RAGSOC lines do the
    // same. TMER_PRE_PESO is spelled as the column is; changing it breaks the save.
    return {"UPDATE VERDIXLANCI SET",
            "CODICE_CLIENTE=NULL,",
            "CODICE_ARTICOLO=NULL,",
            "ESTENSIONE_CODICE=NULL,",
            "STATUS=NULL,",
            "STATUS1=NULL,",
            "DESCRIZIONE=NULL,",
            "PESO=NULL,",
            "LUNGHEZZA=NULL,",
            "LARGHEZZA=NULL,",
            "ALTEZZA=NULL,",
            "NUMERO_COLLI=NULL,",
            "CODICE_EAN=NULL,",
            "LOTTO=NULL,",
            "SCADENZA=NULL,",
            "RIFORD_ID=NULL,",
            "RIFORD_LINEA=NULL,",
            "RIFORD_DATA=NULL,",
            "RIFORD_NUM=NULL,",
            "RIF_COMMESSA=NULL,",
            "NOME_RICETTA=NULL",
            ",ID_RICETTA=NULL",
            ",TOLLERANZA_PIU=NULL,",
            "TOLLERANZA_MENO=NULL,",
            "NOME_SCATOLA=NULL,",
            "TIPO_SCATOLA=NULL,",
            "POS_PACCO_2=NULL,",
            "STATO_STAMPANTE=NULL,",
            "STATO_BILANCIA=NULL,",
            "STATO_ESPULSORE=NULL,",
            "CONF_NASTRINO_1=NULL,",
            "CONF_NASTRINO_2=NULL,",
            "CONF_NASTRINO_3=NULL,",
            "CONF_NASTRATRICE=NULL,",
            "CONT_CARTONI_LAV=NULL,",
            "CONT_CARTONI_SCART=NULL,",
            "TMER_PRE_PESO=NULL,",
            "TIMER_POST_PESO=NULL",
            ",RAGSOC=NULL,",
            "INDIRIZZO=NULL,",
            "CAP=NULL,",
            "CITTA=NULL,",
            "PROVINCIA=NULL,",
            "SIGLANAZIONE=NULL",
            "WHERE",
            "  ID=" + id};
}

// The same with every box holding a value: a parameter for each.
QStringList RighePiene(const QString& id) {
    // Each parameter has the name of its column, which lets a test look up a bound value by
    // column. The ID stays in the text here too. The commas sit as in RigheVuote, so the two lists
    // have to be changed together.
    return {"UPDATE VERDIXLANCI SET",
            "CODICE_CLIENTE=:CODICE_CLIENTE,",
            "CODICE_ARTICOLO=:CODICE_ARTICOLO,",
            "ESTENSIONE_CODICE=:ESTENSIONE_CODICE,",
            "STATUS=:STATUS,",
            "STATUS1=:STATUS1,",
            "DESCRIZIONE=:DESCRIZIONE,",
            "PESO=:PESO,",
            "LUNGHEZZA=:LUNGHEZZA,",
            "LARGHEZZA=:LARGHEZZA,",
            "ALTEZZA=:ALTEZZA,",
            "NUMERO_COLLI=:NUMERO_COLLI,",
            "CODICE_EAN=:CODICE_EAN,",
            "LOTTO=:LOTTO,",
            "SCADENZA=:SCADENZA,",
            "RIFORD_ID=:RIFORD_ID,",
            "RIFORD_LINEA=:RIFORD_LINEA,",
            "RIFORD_DATA=:RIFORD_DATA,",
            "RIFORD_NUM=:RIFORD_NUM,",
            "RIF_COMMESSA=:RIF_COMMESSA,",
            "NOME_RICETTA=:NOME_RICETTA",
            ",ID_RICETTA=:ID_RICETTA",
            ",TOLLERANZA_PIU=:TOLLERANZA_PIU,",
            "TOLLERANZA_MENO=:TOLLERANZA_MENO,",
            "NOME_SCATOLA=:NOME_SCATOLA,",
            "TIPO_SCATOLA=:TIPO_SCATOLA,",
            "POS_PACCO_2=:POS_PACCO_2,",
            "STATO_STAMPANTE=:STATO_STAMPANTE,",
            "STATO_BILANCIA=:STATO_BILANCIA,",
            "STATO_ESPULSORE=:STATO_ESPULSORE,",
            "CONF_NASTRINO_1=:CONF_NASTRINO_1,",
            "CONF_NASTRINO_2=:CONF_NASTRINO_2,",
            "CONF_NASTRINO_3=:CONF_NASTRINO_3,",
            "CONF_NASTRATRICE=:CONF_NASTRATRICE,",
            "CONT_CARTONI_LAV=:CONT_CARTONI_LAV,",
            "CONT_CARTONI_SCART=:CONT_CARTONI_SCART,",
            "TMER_PRE_PESO=:TMER_PRE_PESO,",
            "TIMER_POST_PESO=:TIMER_POST_PESO",
            ",RAGSOC=:RAGSOC,",
            "INDIRIZZO=:INDIRIZZO,",
            "CAP=:CAP,",
            "CITTA=:CITTA,",
            "PROVINCIA=:PROVINCIA,",
            "SIGLANAZIONE=:SIGLANAZIONE",
            "WHERE",
            "  ID=" + id};
}

// One column followed from box to row. digitato and scritto differ where saving converts: C'01 is
// stored as C´01, and 31/12/2025 as a date.
struct Valore {
    const char* colonna;
    QString digitato;
    QVariant scritto; // the value bound and stored
};

// A value for every box of a user column.
std::vector<Valore> Valori() {
    // Each value has to pass the checks, or Memorizza would refuse the launch. STATUS is PRONTO
    // because no other status may be given to a new launch in mode 0. The type of scritto counts
    // as well: 2 for TIPO_SCATOLA is an int, "10" for RIFORD_LINEA a string. The zero of
    // STATO_BILANCIA checks that 0 is not taken for an empty box, and the -5 of TOLLERANZA_MENO
    // that a sign is accepted. The line feed in RAGSOC is stored as CR LF.
    return {
        {"CODICE_CLIENTE", "C'01", QStringLiteral("C´01")},
        {"CODICE_ARTICOLO", "ART'1", QStringLiteral("ART´1")},
        {"ESTENSIONE_CODICE", "X'", QStringLiteral("X´")},
        {"STATUS", "PRONTO", QString("PRONTO")},
        {"STATUS1", "LAV TERMINATA", QString("LAV TERMINATA")},
        {"DESCRIZIONE", "Olio d'oliva", QStringLiteral("Olio d´oliva")},
        {"PESO", "1000", 1000},
        {"LUNGHEZZA", "300", 300},
        {"LARGHEZZA", "200", 200},
        {"ALTEZZA", "100", 100},
        {"NUMERO_COLLI", "12", 12},
        {"CODICE_EAN", "8001234567890", QString("8001234567890")},
        {"LOTTO", "L'24", QStringLiteral("L´24")},
        {"SCADENZA", "31/12/2025", QDate(2025, 12, 31)},
        {"RIFORD_ID", "77", 77},
        {"RIFORD_LINEA", "10", QString("10")},
        {"RIFORD_DATA", "01/02/2024", QDate(2024, 2, 1)},
        {"RIFORD_NUM", "ORD'9", QStringLiteral("ORD´9")},
        {"RIF_COMMESSA", "COM1", QString("COM1")},
        {"NOME_RICETTA", "RIC'A", QStringLiteral("RIC´A")},
        {"ID_RICETTA", "5", 5},
        {"TOLLERANZA_PIU", "15", 15},
        {"TOLLERANZA_MENO", "-5", -5},
        {"NOME_SCATOLA", "SC'1", QStringLiteral("SC´1")},
        {"TIPO_SCATOLA", "2", 2},
        {"POS_PACCO_2", "3", 3},
        {"STATO_STAMPANTE", "1", 1},
        {"STATO_BILANCIA", "0", 0},
        {"STATO_ESPULSORE", "4", 4},
        {"CONF_NASTRINO_1", "6", 6},
        {"CONF_NASTRINO_2", "7", 7},
        {"CONF_NASTRINO_3", "8", 8},
        {"CONF_NASTRATRICE", "9", 9},
        {"CONT_CARTONI_LAV", "40", 40},
        {"CONT_CARTONI_SCART", "2", 2},
        {"TMER_PRE_PESO", "300", 300},
        {"TIMER_POST_PESO", "200", 200},
        {"RAGSOC", "Ditta d'Italia\nSede", QStringLiteral("Ditta d´Italia\r\nSede")},
        {"INDIRIZZO", "Via dell'Orto 1", QStringLiteral("Via dell´Orto 1")},
        {"CAP", "20100", QString("20100")},
        {"CITTA", "Sant'Angelo", QStringLiteral("Sant´Angelo")},
        {"PROVINCIA", "MI", QString("MI")},
        {"SIGLANAZIONE", "IT", QString("IT")},
    };
}

// Reaches the widget through the name mapped to the column and writes by kind of widget. For a
// list, a text that is not among its items gives index -1, which clears the selection. The ASSERT
// leaves only this function.
void Scrivi(TLanciEdit2Frame& f, const QString& colonna, const QString& testo) {
    QWidget* w = f.findChild<QWidget*>(QLatin1String(lanci::CasellaColonna(colonna)));
    ASSERT_NE(w, nullptr) << colonna.toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(testo);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(testo);
    else if (auto* l = qobject_cast<QComboBox*>(w))
        l->setCurrentIndex(l->findText(testo));
}

TEST_F(LanciEdit, EveryBoxIsWrittenIntoItsColumnThroughTheUpdateLines) {
    const QString id = NuovoLancio();
    edit_->SettaPerInserimento(id);
    // Checked while the boxes are still empty, so that the differences found afterwards come from
    // the values written and nothing else.
    EXPECT_EQ(Unite(edit_->RigheAggiornamento(id)), Unite(RigheVuote(id)));
    EXPECT_TRUE(edit_->Aggiornamento(id).Parametri.empty());

    const std::vector<Valore> valori = Valori();
    // The same 43 that the test of the empty launch counts in lanci::Colonne, which shows that the
    // table leaves no user column out.
    ASSERT_EQ(valori.size(), 43u);
    for (const Valore& v : valori)
        Scrivi(*edit_, QLatin1String(v.colonna), v.digitato);
    // The statement is examined before Memorizza runs, so a wrong text shows up as such and not
    // only as a server error.
    const lanci::Istruzione s = edit_->Aggiornamento(id);
    EXPECT_EQ(Unite(s.Righe), Unite(RighePiene(id)));
    // Turned into a map because parameters are looked up by name; their order is not part of the
    // check.
    std::map<QString, QVariant> legati(s.Parametri.begin(), s.Parametri.end());
    ASSERT_EQ(legati.size(), valori.size());
    for (const Valore& v : valori) {
        const QVariant& b = legati[QLatin1String(v.colonna)];
        // Comparing variants does not tell numeric types apart, as an int and a qlonglong of the
        // same value are equal, so the type is checked on its own.
        EXPECT_EQ(b.typeId(), v.scritto.typeId()) << v.colonna;
        EXPECT_EQ(b, v.scritto) << v.colonna;
    }

    ASSERT_TRUE(edit_->Memorizza(id, true));
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
    const auto riga = Riga(id);
    ASSERT_TRUE(riga);
    for (const Valore& v : valori) {
        const QVariant letto = riga->value(QLatin1String(v.colonna));
        // Integers are compared by value as 64-bit numbers, whatever integer width the reading
        // connection returns for the column.
        if (v.scritto.typeId() == QMetaType::Int)
            EXPECT_EQ(letto.toLongLong(), v.scritto.toLongLong()) << v.colonna;
        else
            EXPECT_EQ(letto, v.scritto) << v.colonna;
    }
}

struct Verifica {
    const char* casella;
    // True for a date box, false for an integer box; it decides which bad text the test puts in.
    bool data;
    const char* avviso;
};

// The boxes that must convert, in the order they are checked.
const Verifica kVerifiche[] = {
    {"EditPeso", false, "Specificare un peso valido"},
    {"EditNColli", false, "Specificare un N° Colli valido"},
    {"EditLunghezza", false, "Specificare una lunghezza valida"},
    {"EditLarghezza", false, "Specificare una larghezza valida"},
    {"EditAltezza", false, "Specificare un'altezza valida"},
    {"EditScadenza", true, "Specificare una scadenza valida"},
    {"EditRifOrdID", false, "Specificare un Rif. Ord. ID valido"},
    {"EditRifOrdData", true, "Specificare una Rif. Ord. Data valida"},
    {"EditIDRicetta", false, "Specificare un ID Ricetta valido"},
    {"EditTolleranzaPiu", false, "Specificare una Toll. + valida"},
    {"EditTolleranzaMeno", false, "Specificare una Toll. - valida"},
    {"EditTipoScatola", false, "Specificare un Tipo scatola valido"},
    {"EditPosPacco", false, "Specificare una Pos. pacco 2 valida"},
    {"EditStatoStampante", false, "Specificare uno Stato stampante valido"},
    {"EditStatoBilancia", false, "Specificare uno Stato bilancia valido"},
    {"EditStatoEspulsore", false, "Specificare uno Stato espulsore valido"},
    {"EditConfNastrino1", false, "Specificare un Conf. nastrino 1 valido"},
    {"EditConfNastrino2", false, "Specificare un Conf. nastrino 2 valido"},
    {"EditConfNastrino3", false, "Specificare un Conf. nastrino 3 valido"},
    {"EditConfNastratrice", false, "Specificare un Conf. nastratrice valido"},
    {"EditContCartoniLav", false, "Specificare un Cont. cartoni lav. valido"},
    {"EditContCartoniScart", false, "Specificare un Cont. cartoni scart. valido"},
    {"EditTimerPrePeso", false, "Specificare un Timer pre-peso valido"},
    {"EditTimerPostPeso", false, "Specificare un Timer post-peso valido"},
};

// A box that is not in the table gives an empty string, which cannot match a real warning, so a
// mistyped name makes the test fail.
QString AvvisoDi(const QString& casella) {
    for (const Verifica& v : kVerifiche)
        if (casella == QLatin1String(v.casella))
            return QString::fromUtf8(v.avviso);
    return QString();
}

TEST_F(LanciEdit, InvalidBoxesAreRefusedOneAtATimeInOrderAndNothingIsWritten) {
    const QString id = Lancio(QStringLiteral("STATUS = 'LAVORATO'"));
    Modifica(id);
    const auto prima = Riga(id);
    ASSERT_TRUE(prima);
    // A valid change made next to the bad ones: it must stay out of the row as long as a box is
    // refused, and be saved at the end.
    Box("EditLotto")->setText(QStringLiteral("NUOVO"));
    // The bad texts go in all at once. 31/02/2024 has the right form but is no day of the
    // calendar, and 12a starts like a number but is none.
    for (const Verifica& v : kVerifiche)
        Box(v.casella)->setText(v.data ? QStringLiteral("31/02/2024") : QStringLiteral("12a"));
    // Each round expects the warning of the first bad box still left and then empties that box, so
    // the next save gets one step further: with EditPeso cleared, it stops at EditNColli. If the
    // order of the checks and of the table differ, the wrong warning appears.
    for (const Verifica& v : kVerifiche) {
        messaggi_.Clear();
        EXPECT_FALSE(edit_->Memorizza(id, false)) << v.casella;
        ASSERT_EQ(messaggi_.Count(), 1) << v.casella;
        EXPECT_EQ(messaggi_.Last().text, QString::fromUtf8(v.avviso));
        EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
        EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::Ok);
        // The frame keeps everything typed.
        EXPECT_EQ(Box(v.casella)->text(),
                  v.data ? QStringLiteral("31/02/2024") : QStringLiteral("12a"));
        EXPECT_EQ(Box("EditLotto")->text(), QStringLiteral("NUOVO"));
        // An empty box is valid and is saved as NULL, so clearing is enough to get past it.
        Box(v.casella)->clear();
    }
    // Read after all the refusals: had one of the saves written anything, the changed columns
    // would be listed here.
    EXPECT_EQ(Differenze(*prima, *Riga(id)), QStringList());

    messaggi_.Clear();
    // With no bad box left the save goes through. The status is still the LAVORATO that was
    // loaded, and an unchanged status is accepted.
    EXPECT_TRUE(edit_->Memorizza(id, false));
    EXPECT_TRUE(messaggi_.Empty());
    EXPECT_EQ(Riga(id)->value(QStringLiteral("LOTTO")).toString(), QStringLiteral("NUOVO"));
}

TEST_F(LanciEdit, AnInvalidBoxOnANewLaunchKeepsItsRowAndSavingLeavesTheBoxBeingTypedIn) {
    // The focus is checked below, so the window has to be active.
    edit_->show();
    edit_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(edit_.get()));
    const QString id = NuovoLancio();
    edit_->SettaPerInserimento(id);
    Box("EditPeso")->setText(QStringLiteral("12a"));
    // The focus sits on a box other than the bad one, as when the user presses the accelerator of
    // the save button while still typing.
    Box("EditLotto")->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Box("EditLotto"));
    EXPECT_FALSE(edit_->Memorizza(id, true));
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().text, QStringLiteral("Specificare un peso valido"));
    // The focus went on to the next box in tab order before the boxes were read.
    EXPECT_EQ(QApplication::focusWidget(), Box("EditPeso"));
    // A warning is not a server error: the placeholder row stays even though the launch is new,
    // and the user can correct the box and save again.
    EXPECT_TRUE(Riga(id));
}

TEST_F(LanciEdit, IntegersAreThirtyTwoBitAsTheStandardConversionReadsThem) {
    struct Caso {
        const char* casella;
        const char* colonna;
        const char* testo;
        // nullopt means that the text must be refused.
        std::optional<qint64> valore;
    };
    // Tries the two bounds of a 32-bit integer and the numbers just past them. A leading blank is
    // accepted, and so is hexadecimal after a $: $1F is 16 + 15 = 31. A trailing blank, a decimal
    // comma and an exponent are refused. The 123456789012 for EditPosPacco has exactly the 12
    // characters that box allows, so it arrives whole and is refused for its size and not for its
    // length.
    const Caso casi[] = {
        {"EditPeso", "PESO", "2147483647", 2147483647LL},
        {"EditPeso", "PESO", "-2147483648", -2147483648LL},
        {"EditPeso", "PESO", "2147483648", std::nullopt},
        {"EditPeso", "PESO", "-2147483649", std::nullopt},
        {"EditPeso", "PESO", "99999999999", std::nullopt},
        {"EditPeso", "PESO", " 42", 42},
        {"EditPeso", "PESO", "$1F", 31},
        {"EditPeso", "PESO", "42 ", std::nullopt},
        {"EditPeso", "PESO", "4,2", std::nullopt},
        {"EditPeso", "PESO", "1e3", std::nullopt},
        {"EditTipoScatola", "TIPO_SCATOLA", "12345678", 12345678},
        {"EditPosPacco", "POS_PACCO_2", "123456789012", std::nullopt},
        {"EditTimerPostPeso", "TIMER_POST_PESO", "-1", -1},
        {"EditRifOrdID", "RIFORD_ID", "2147483648", std::nullopt},
    };
    const QString id = NuovoLancio();
    for (const Caso& c : casi) {
        // The same row serves all cases; preparing the frame again empties the box filled by the
        // case before.
        edit_->SettaPerInserimento(id);
        // Read anew each time because accepted cases change the row: once -2147483648 is saved,
        // the refused 2147483648 must leave exactly that value.
        const auto prima = Riga(id);
        messaggi_.Clear();
        Box(c.casella)->setText(QLatin1String(c.testo));
        // Passed as an existing launch, so the row would outlive a failed save and serve the next
        // case.
        const bool salvato = edit_->Memorizza(id, false);
        EXPECT_EQ(salvato, c.valore.has_value()) << c.testo;
        const auto dopo = Riga(id);
        ASSERT_TRUE(dopo);
        if (c.valore) {
            EXPECT_TRUE(messaggi_.Empty()) << c.testo;
            EXPECT_EQ(dopo->value(QLatin1String(c.colonna)).toLongLong(), *c.valore) << c.testo;
        } else {
            ASSERT_EQ(messaggi_.Count(), 1) << c.testo;
            EXPECT_EQ(messaggi_.Last().text, AvvisoDi(QLatin1String(c.casella))) << c.testo;
            EXPECT_EQ(Differenze(*prima, *dopo), QStringList()) << c.testo;
        }
    }
}

TEST_F(LanciEdit, DatesAreCheckedInTheShortDateFormatAndStoredAsDates) {
    // Integer division gives the first year of the century: 2031 / 100 * 100 is 2000, so the
    // two-digit year 24 is expected as 2024.
    const int secolo = QDate::currentDate().year() / 100 * 100;
    // Refused are days outside the calendar, such as 29/02/2023 or month 13, a date of zeros,
    // other orders or separators, and a date followed by a time. Accepted are 29/02/2024, a leap
    // day, one-digit days and months, and two-digit years.
    const struct {
        const char* testo;
        QDate data; // invalid: refused
    } casi[] = {
        {"31/02/2024", QDate()},
        {"00/00/0000", QDate()},
        {"29/02/2023", QDate()},
        {"32/01/2024", QDate()},
        {"15/13/2024", QDate()},
        {"2024-03-15", QDate()},
        {"15/03/2024 10:00", QDate()},
        {"15.03.2024", QDate()},
        {"29/02/2024", QDate(2024, 2, 29)},
        {"15/03/2024", QDate(2024, 3, 15)},
        {"1/1/2024", QDate(2024, 1, 1)},
        {"15/03/24", QDate(secolo + 24, 3, 15)},
    };
    const std::pair<const char*, const char*> caselle[] = {{"EditScadenza", "SCADENZA"},
                                                           {"EditRifOrdData", "RIFORD_DATA"}};
    const QString id = NuovoLancio();
    for (const auto& [casella, colonna] : caselle) {
        for (const auto& c : casi) {
            edit_->SettaPerInserimento(id);
            const auto prima = Riga(id);
            messaggi_.Clear();
            Box(casella)->setText(QLatin1String(c.testo));
            // The validity of the expected date doubles as the expected result of the save: a
            // default QDate is invalid, so the save must return false.
            EXPECT_EQ(edit_->Memorizza(id, false), c.data.isValid()) << casella << c.testo;
            const auto dopo = Riga(id);
            ASSERT_TRUE(dopo);
            if (c.data.isValid()) {
                EXPECT_EQ(dopo->value(QLatin1String(colonna)).toDate(), c.data) << c.testo;
            } else {
                ASSERT_EQ(messaggi_.Count(), 1) << c.testo;
                EXPECT_EQ(messaggi_.Last().text, AvvisoDi(QLatin1String(casella)));
                // Compared with the reading taken just before, since an earlier case may have left
                // a valid date in the row.
                EXPECT_EQ(Differenze(*prima, *dopo), QStringList()) << c.testo;
            }
        }
    }
}

TEST_F(LanciEdit, ApostrophesTypedInTextBoxesAreStoredAsAcuteAccents) {
    const QString id = NuovoLancio();
    edit_->SettaPerInserimento(id);
    // Typed key by key, to show that the apostrophe is accepted at the keyboard and not filtered
    // there.
    Digita(Box("EditLotto"), QStringLiteral("A'B"));
    Digita(Box("EditCodiceCliente"), QStringLiteral("C'1"));
    Digita(Box("EditDescrizione"), QStringLiteral("l'olio d'oliva"));
    Digita(edit_->MemoRagSoc, QStringLiteral("Ditta d'Italia"));
    // A real Return key carries the text CR. In the memo it starts a new line, which is stored as
    // CR LF.
    QKeyEvent invio(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(edit_->MemoRagSoc, &invio);
    Digita(edit_->MemoRagSoc, QStringLiteral("Sede"));
    // The box still shows the apostrophe, so the replacement takes place on saving and not while
    // typing.
    ASSERT_EQ(Box("EditLotto")->text(), QStringLiteral("A'B"));
    ASSERT_TRUE(edit_->Memorizza(id, true));
    const auto riga = Riga(id);
    ASSERT_TRUE(riga);
    // One character takes the place of one, so a text that just fits its box keeps its length.
    EXPECT_EQ(riga->value(QStringLiteral("LOTTO")).toString(), QStringLiteral("A´B"));
    EXPECT_EQ(riga->value(QStringLiteral("CODICE_CLIENTE")).toString(), QStringLiteral("C´1"));
    EXPECT_EQ(riga->value(QStringLiteral("DESCRIZIONE")).toString(),
              QStringLiteral("l´olio d´oliva"));
    EXPECT_EQ(riga->value(QStringLiteral("RAGSOC")).toString(),
              QStringLiteral("Ditta d´Italia\r\nSede"));

    // Reading the launch back shows the accent.
    Modifica(id);
    EXPECT_EQ(Box("EditLotto")->text(), QStringLiteral("A´B"));
    // The stored CR LF comes back as a single line feed in the memo.
    EXPECT_EQ(edit_->MemoRagSoc->toPlainText(), QStringLiteral("Ditta d´Italia\nSede"));
}

TEST_F(LanciEdit, TextsStopAtTheLimitOfTheirBoxAndTheColumnHoldsThem) {
    const std::pair<const char*, const char*> caselle[] = {
        {"EditCodiceCliente", "CODICE_CLIENTE"},
        {"EditIndirizzo", "INDIRIZZO"},
        {"EditCap", "CAP"},
        {"EditCitta", "CITTA"},
        {"EditProvincia", "PROVINCIA"},
        {"EditNazione", "SIGLANAZIONE"},
        {"EditCodiceArticolo", "CODICE_ARTICOLO"},
        {"EditEstensioneCodice", "ESTENSIONE_CODICE"},
        {"EditCodiceEAN", "CODICE_EAN"},
        {"EditLotto", "LOTTO"},
        {"EditDescrizione", "DESCRIZIONE"},
        {"EditRifOrdLinea", "RIFORD_LINEA"},
        {"EditRifOrdNum", "RIFORD_NUM"},
        {"EditRifCommessa", "RIF_COMMESSA"},
        {"EditNomeRicetta", "NOME_RICETTA"},
        {"EditNomeScatola", "NOME_SCATOLA"},
    };
    // 36 letters and digits, without an apostrophe, which saving would change and so spoil the
    // comparison.
    const QString alfabeto = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    const QString id = NuovoLancio();
    edit_->SettaPerInserimento(id);
    std::map<QString, QString> attesi;
    for (const auto& [casella, colonna] : caselle) {
        // The limit is taken from the column table of the program, so this test also shows that
        // box and table agree.
        const int limite = lanci::Colonne()[size_t(lanci::IndiceColonna(colonna))].Limite;
        ASSERT_GT(limite, 0) << colonna;
        // Builds a text four characters longer than the limit. For a limit of 64 the alphabet is
        // added twice, giving 72 characters, and cut to 68; the box must ignore the last four
        // keys.
        QString lungo;
        while (lungo.size() < limite + 4)
            lungo += alfabeto;
        lungo.truncate(limite + 4);
        Digita(Box(casella), lungo);
        EXPECT_EQ(Box(casella)->text(), lungo.left(limite)) << casella;
        attesi[QLatin1String(colonna)] = lungo.left(limite);
    }
    // A number box with a limit stops there too.
    Digita(Box("EditTipoScatola"), QStringLiteral("1234567890"));
    EXPECT_EQ(Box("EditTipoScatola")->text(), QStringLiteral("12345678"));
    // The memo has no limit of its own: a name as long as the column is kept whole.
    const QString nome(255, QLatin1Char('N'));
    // 255 is the longest name that can be saved; a later test shows that one of 256 is rejected by
    // the server.
    edit_->MemoRagSoc->setPlainText(nome);

    ASSERT_TRUE(edit_->Memorizza(id, true));
    const auto riga = Riga(id);
    ASSERT_TRUE(riga);
    for (const auto& [colonna, testo] : attesi)
        EXPECT_EQ(riga->value(colonna).toString(), testo) << colonna.toStdString();
    EXPECT_EQ(riga->value(QStringLiteral("TIPO_SCATOLA")).toInt(), 12345678);
    EXPECT_EQ(riga->value(QStringLiteral("RAGSOC")).toString(), nome);
}

TEST_F(LanciEdit, TheStatusChangesThatEachModeAllows) {
    struct Caso {
        int modo;
        const char* iniziale;
        const char* nuovo;
        bool ammesso;
    };
    // Mode 0 may give PRONTO to a launch without a status; mode 1 may take PRONTO to LAVORATO or
    // ABORTITO. Leaving the status as it was is accepted in either mode. The remaining rows are
    // refused, among them emptying a status already set and giving a first status in mode 1.
    const Caso casi[] = {
        {0, "", "PRONTO", true},
        {0, "", "ELIMINATO", false},
        {0, "", "ABORTITO", false},
        {0, "", "LAVORATO", false},
        {0, "", "", true},
        {0, "PRONTO", "", false},
        {0, "PRONTO", "PRONTO", true},
        {0, "LAVORATO", "PRONTO", false},
        {1, "PRONTO", "LAVORATO", true},
        {1, "PRONTO", "ABORTITO", true},
        {1, "PRONTO", "PRONTO", true},
        {1, "PRONTO", "", false},
        {1, "PRONTO", "ELIMINATO", false},
        {1, "", "PRONTO", false},
        {1, "LAVORATO", "ABORTITO", false},
    };
    const QString id = Lancio(QStringLiteral("STATUS = 'LAVORATO'"));
    for (const Caso& c : casi) {
        const QString iniziale = QLatin1String(c.iniziale), nuovo = QLatin1String(c.nuovo);
        // The starting status is written by SQL because the frame itself would refuse many of the
        // steps back. An empty one becomes NULL.
        Esegui(QStringLiteral("UPDATE VERDIXLANCI SET STATUS=") +
               (iniziale.isEmpty() ? QStringLiteral("NULL") : "'" + iniziale + "'") +
               QStringLiteral(" WHERE ID=") + id);
        // The mode is set before the launch is loaded, so that loading and saving both run under
        // it.
        edit_->TipoOperativita = c.modo;
        Modifica(id);
        EXPECT_EQ(edit_->StatusIniziale, iniziale);
        // An empty text finds the empty first item, index 0, so here no status is a choice made in
        // the list.
        edit_->ComboStatus->setCurrentIndex(edit_->ComboStatus->findText(nuovo));
        messaggi_.Clear();
        EXPECT_EQ(edit_->Memorizza(id, false), c.ammesso) << c.modo << c.iniziale << c.nuovo;
        const QVariant status = Riga(id)->value(QStringLiteral("STATUS"));
        if (c.ammesso) {
            EXPECT_TRUE(messaggi_.Empty());
            // The empty item must be stored as NULL and not as an empty string.
            EXPECT_EQ(status.isNull(), nuovo.isEmpty());
            EXPECT_EQ(status.toString(), nuovo);
        } else {
            ASSERT_EQ(messaggi_.Count(), 1);
            EXPECT_EQ(messaggi_.Last().text,
                      QStringLiteral("Questa modifica dello status non è consentita"));
            EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
            // After a refusal the row still has the status set by SQL. For a NULL this compares an
            // empty text with an empty one.
            EXPECT_EQ(status.toString(), iniziale);
        }
    }
}

TEST_F(LanciEdit, ListValuesAreWrittenExactlyAndValuesNotInTheListBecomeNull) {
    const QString id = Lancio(QStringLiteral("STATUS = 'LAVORATO'"));
    // Mode 1, because STATUS1 can be chosen only there. The status is set to PRONTO so that it can
    // be saved unchanged in this mode.
    edit_->TipoOperativita = 1;
    Esegui(QStringLiteral("UPDATE VERDIXLANCI SET STATUS='PRONTO', STATUS1=NULL WHERE ID=") + id);
    Modifica(id);
    // Index 1 is the text with the trailing blank, which must arrive in the column with the blank
    // kept.
    edit_->ComboStatus1->setCurrentIndex(1);
    ASSERT_TRUE(edit_->Memorizza(id, false));
    EXPECT_EQ(Riga(id)->value(QStringLiteral("STATUS1")).toString(),
              QStringLiteral("LAVORAZIONE IN CORSO "));

    // Without its trailing blank the value is not an item of the list.
    Esegui(QStringLiteral("UPDATE VERDIXLANCI SET STATUS1='LAVORAZIONE IN CORSO' WHERE ID=") + id);
    Modifica(id);
    // The text is looked up exactly, so the missing blank leaves the list without a selection, and
    // an unselected list is saved as NULL.
    EXPECT_EQ(edit_->ComboStatus1->currentIndex(), -1);
    ASSERT_TRUE(edit_->Memorizza(id, false));
    EXPECT_TRUE(Riga(id)->value(QStringLiteral("STATUS1")).isNull());

    // Nor is a status outside the five.
    edit_->TipoOperativita = 0;
    Esegui(QStringLiteral("UPDATE VERDIXLANCI SET STATUS='XYZ' WHERE ID=") + id);
    Modifica(id);
    EXPECT_EQ(edit_->ComboStatus->currentIndex(), -1);
    EXPECT_TRUE(edit_->StatusIniziale.isEmpty());
    // With nothing selected the initial status counts as empty too. The save therefore sees a step
    // from empty to empty, which mode 0 accepts.
    ASSERT_TRUE(edit_->Memorizza(id, false));
    EXPECT_TRUE(Riga(id)->value(QStringLiteral("STATUS")).isNull());
}

TEST_F(LanciEdit, LoadingALaunchShowsEveryColumnAndSavingItUnchangedKeepsTheRow) {
    // Picks a launch on which the line has already worked, so that the columns it fills are loaded
    // with values as well.
    const QString id = Lancio(QStringLiteral("STATUS = 'LAVORATO' AND STATUS1 IS NOT NULL AND "
                                             "DATAORA_TRASFPROD IS NOT NULL"));
    ASSERT_FALSE(id.isEmpty());
    // Adds what the launch found may lack: a name on two lines, joined by CR LF through
    // ASCII_CHAR, a production time with seconds and a country code. The checks after the loop
    // name these values.
    Esegui(QStringLiteral("UPDATE VERDIXLANCI SET RAGSOC='Prima riga'||ASCII_CHAR(13)||"
                          "ASCII_CHAR(10)||'Seconda riga', DATA_PRODUZIONE='2024-03-15 "
                          "08:09:10', SIGLANAZIONE='IT' WHERE ID=") +
           id);
    Modifica(id);
    const auto prima = Riga(id);
    ASSERT_TRUE(prima);
    for (const lanci::Colonna& c : lanci::Colonne()) {
        const QString nome = QLatin1String(c.Nome);
        // On this page SIGLANAZIONE has a box too, so a missing widget is an error for any column.
        QWidget* w = edit_->findChild<QWidget*>(QLatin1String(lanci::CasellaColonna(nome)));
        ASSERT_NE(w, nullptr) << c.Nome;
        const QVariant valore = prima->value(nome);
        // The text of the query is the expected one, except for the two timestamps below, which
        // are formatted from the committed value with day first and seconds included.
        QString atteso = query_->FieldByName(nome)->AsString();
        if (nome == QLatin1String("DATA_CREAZIONE") || nome == QLatin1String("DATA_PRODUZIONE"))
            atteso = valore.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        // Tests the expectation itself: for date columns the query's text must already be in the
        // dd/MM/yyyy form. A null date gives an empty text on both sides.
        if (c.Tipo == lanci::Genere::Data) {
            EXPECT_EQ(atteso, valore.toDate().toString(QStringLiteral("dd/MM/yyyy"))) << c.Nome;
        }
        // The memo is neither a line edit nor a list; it is checked after the loop.
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(e->text(), atteso) << c.Nome;
        } else if (auto* l = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(l->currentText(), atteso) << c.Nome;
        }
    }
    EXPECT_EQ(edit_->EditDataProduzione->text(), QStringLiteral("15/03/2024 08:09:10"));
    EXPECT_EQ(edit_->MemoRagSoc->toPlainText(), QStringLiteral("Prima riga\nSeconda riga"));
    EXPECT_EQ(edit_->EditNazione->text(), QStringLiteral("IT"));
    EXPECT_EQ(edit_->StatusIniziale, QStringLiteral("LAVORATO"));

    // The save writes the user columns back from the boxes, so each value must survive the way to
    // text and back. A column that does not is named in the list of differences.
    ASSERT_TRUE(edit_->Memorizza(id, false));
    EXPECT_TRUE(messaggi_.Empty());
    EXPECT_EQ(Differenze(*prima, *Riga(id)), QStringList());
}

TEST_F(LanciEdit, AServerErrorOnANewLaunchIsReportedAndItsRowRemoved) {
    const QString id = NuovoLancio();
    edit_->SettaPerInserimento(id);
    edit_->MemoRagSoc->setPlainText(QString(300, QLatin1Char('R'))); // past the column
    Box("EditLotto")->setText(QStringLiteral("L1"));
    // A plain try block, because the message has to be examined as well as the type.
    try {
        edit_->Memorizza(id, true);
        ADD_FAILURE() << "the save did not fail";
    } catch (const EMemorizzazioneLancio& e) {
        // The message is built as heading, carriage return and server text; the word looked for
        // next comes from the server's part.
        EXPECT_TRUE(e.Message().startsWith(kErroreSalvataggio + QLatin1Char('\r')))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QLatin1String("truncation"))) << e.what();
    }
    // The deletion of the placeholder row was committed too, since it is seen from another
    // connection.
    EXPECT_FALSE(Riga(id).has_value());
    // The failure travels as an exception only; showing it is left to the caller.
    EXPECT_TRUE(messaggi_.Empty());
    // The browser's list keeps its context and the next launch saves.
    EXPECT_TRUE(query_->Active());
    const QString altro = NuovoLancio();
    edit_->SettaPerInserimento(altro);
    Box("EditLotto")->setText(QStringLiteral("L2"));
    ASSERT_TRUE(edit_->Memorizza(altro, true));
    EXPECT_EQ(Riga(altro)->value(QStringLiteral("LOTTO")).toString(), QStringLiteral("L2"));
}

TEST_F(LanciEdit, AServerErrorOnAnExistingLaunchLeavesItAsItWas) {
    const QString id = Lancio(QStringLiteral("STATUS = 'LAVORATO'"));
    Modifica(id);
    const auto prima = Riga(id);
    // One character more than the 255 that the column takes, so the boxes pass the checks and the
    // error comes from the server.
    edit_->MemoRagSoc->setPlainText(QString(256, QLatin1Char('R')));
    Box("EditLotto")->setText(QStringLiteral("CAMBIATO"));
    // The inner handler looks at the message and throws again, so that EXPECT_THROW can still
    // check the type.
    EXPECT_THROW(
        {
            try {
                edit_->Memorizza(id, false);
            } catch (const EMemorizzazioneLancio& e) {
                EXPECT_TRUE(e.Message().startsWith(kErroreSalvataggio + QLatin1Char('\r')));
                throw;
            }
        },
        EMemorizzazioneLancio);
    const auto dopo = Riga(id);
    ASSERT_TRUE(dopo);
    // The valid LOTTO is not kept either: the update is a single statement and fails as a whole.
    EXPECT_EQ(Differenze(*prima, *dopo), QStringList());
}

TEST_F(LanciEdit, ANewLaunchThatCannotBeRemovedEitherIsNamedInTheError) {
    const QString id = NuovoLancio();
    edit_->SettaPerInserimento(id);
    // The second user changes the row and leaves the transaction open. The lock stops the update
    // of the save and then also the deletion meant to clean up after it, which is the only way to
    // the second error text.
    AltroUtente altro(Archivio());
    altro.t.StartTransaction();
    altro.Esegui(QStringLiteral("UPDATE VERDIXLANCI SET LOTTO='ALTRO' WHERE ID=") + id);
    Box("EditLotto")->setText(QStringLiteral("MIO"));
    try {
        edit_->Memorizza(id, true);
        ADD_FAILURE() << "the save did not fail";
    } catch (const EMemorizzazioneLancio& e) {
        // The end of the message: two carriage returns and the request to delete the row by hand,
        // with its ID.
        const QString coda = QStringLiteral("\r\rCancellare manualmente il record con ID ") + id;
        EXPECT_TRUE(e.Message().startsWith(kErroreAnnullamento + QLatin1Char('\r')))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith(coda)) << e.Message().toStdString();
        // Longer than heading, separator and tail together, so some text describing the error must
        // stand between them.
        EXPECT_GT(e.Message().size(), kErroreAnnullamento.size() + 1 + coda.size());
    }
    // Rolled back before the row is read. The row must still exist with LOTTO null: ALTRO was
    // undone and MIO was never written.
    altro.t.Rollback();
    const auto riga = Riga(id);
    ASSERT_TRUE(riga);
    EXPECT_TRUE(riga->value(QStringLiteral("LOTTO")).isNull());
}

// Fixture for the lookup buttons. A fake lookup library in the test's home replies with the text
// of one environment variable and logs the request in the file named by another, so a test decides
// the answer and can then examine the question.
class LanciEditRicerche : public LanciEdit {
protected:
    void SetUp() override {
        // Comes first because it creates home_, the context and the frame used below.
        LanciEdit::SetUp();
        const QString dest = home_ + QStringLiteral("/libOrtisF.so");
        // The macro is joined to the file name as neighbouring literals, so the build has to
        // define it with its quotes. QFile::copy does not overwrite, which is no obstacle in a
        // home made new for each test.
        ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_ORTISF_DIR "/libOrtisF.so"), dest));
        log_ = home_ + QStringLiteral("/ortisf.log");
        qputenv("VERDIX_TEST_ORTISF_LOG", log_.toLocal8Bit());
        edit_->show();
        edit_->activateWindow();
        // Many of these tests check where the focus ends, which needs an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(edit_.get()));
        // Each lookup test starts on an empty new launch already loaded in the frame.
        id_ = NuovoLancio();
        edit_->SettaPerInserimento(id_);
    }
    void Risposta(const QString& valore) {
        // Latin-1 is enough, as the answers used are codes and numbers.
        qputenv("VERDIX_TEST_ORTISF_ANSWER", valore.toLatin1());
    }
    QString Comando() const {
        // A log that does not exist gives an empty string, which is how a test sees that no lookup
        // was asked. The request is written in Windows-1252 and decoded before comparing.
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? formats::FromWin1252(f.readAll()) : QString();
    }
    // The first row of a read on the archive, by column.
    QVariantMap Prima(const QString& sql) {
        // Reads in the context's transaction, unlike Riga. No row gives an empty map, which the
        // callers assert against before using it.
        TIBSQL s;
        s.Database = contesto_->IBDatabase1;
        s.Transaction = contesto_->IBTransaction1;
        s.SQL = {sql};
        s.ExecQuery();
        QVariantMap r;
        if (!s.Eof())
            for (int i = 0; i < s.FieldCount(); ++i)
                r[s.FieldDefs()[size_t(i)].Name] = s.Value(i);
        return r;
    }
    // The path of the request log, and the ID of the placeholder launch loaded in SetUp.
    QString log_, id_;
};

TEST_F(LanciEditRicerche, TheClientLookupCopiesTheChosenClient) {
    Risposta(QStringLiteral("C00002"));
    Digita(Box("EditCodiceCliente"), QStringLiteral("C'0"));
    edit_->ButtonCodiceCliente->click();
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
    const QString comando = Comando();
    EXPECT_TRUE(comando.contains(QStringLiteral("<NomeTabella>CLIENTI</NomeTabella>")));
    // 0x00B4 is the acute accent: the apostrophe typed is replaced in the request just as it is on
    // saving, so the search uses the form in which texts are stored.
    EXPECT_TRUE(comando.contains(QStringLiteral("<ValoreCampo>C") + QChar(0x00B4) +
                                 QStringLiteral("0</ValoreCampo>")))
        << comando.toStdString();
    // The expected values are read from the client table itself, so the test does not depend on
    // what the demo data says about this client.
    const QVariantMap cliente = Prima(QStringLiteral(
        "SELECT RAGSOC, INDIRIZZO, CAP, CITTA, PROVINCIA, CODICEPAESE FROM CLIENTI WHERE "
        "CODICE='C00002'"));
    ASSERT_FALSE(cliente.isEmpty());
    const QString ragsoc = cliente.value(QStringLiteral("RAGSOC")).toString();
    // The name must run over more than one line, or the conversion of line breaks would not be
    // tried at all.
    ASSERT_TRUE(ragsoc.contains(QLatin1String("\r\n")));
    EXPECT_EQ(Box("EditCodiceCliente")->text(), QStringLiteral("C00002"));
    EXPECT_EQ(edit_->MemoRagSoc->toPlainText(), QString(ragsoc).replace("\r\n", "\n"));
    EXPECT_EQ(Box("EditIndirizzo")->text(), cliente.value(QStringLiteral("INDIRIZZO")).toString());
    EXPECT_EQ(Box("EditCap")->text(), cliente.value(QStringLiteral("CAP")).toString());
    EXPECT_EQ(Box("EditCitta")->text(), cliente.value(QStringLiteral("CITTA")).toString());
    EXPECT_EQ(Box("EditProvincia")->text(), cliente.value(QStringLiteral("PROVINCIA")).toString());
    // The country has different column names in the two tables: CODICEPAESE of the client ends up
    // in SIGLANAZIONE of the launch, by way of the hidden box.
    EXPECT_EQ(Box("EditNazione")->text(), cliente.value(QStringLiteral("CODICEPAESE")).toString());

    // What the launch keeps of the client is what the client table holds.
    ASSERT_TRUE(edit_->Memorizza(id_, true));
    const auto riga = Riga(id_);
    EXPECT_EQ(riga->value(QStringLiteral("CODICE_CLIENTE")).toString(), QStringLiteral("C00002"));
    // The name went from CR LF to LF in the memo and back again, and must equal the client's text
    // exactly.
    EXPECT_EQ(riga->value(QStringLiteral("RAGSOC")).toString(), ragsoc);
    EXPECT_EQ(riga->value(QStringLiteral("SIGLANAZIONE")).toString(),
              cliente.value(QStringLiteral("CODICEPAESE")).toString());
}

TEST_F(LanciEditRicerche, TheItemLookupWritesTheItemAndKeepsATypedDescription) {
    // Asks for an item with an extension and a description of more than 30 characters, so that
    // both the copy of the extension and the cut are really tried.
    const QVariantMap articolo = Prima(QStringLiteral(
        "SELECT FIRST 1 ID, CODICE, ESTENSIONE, CODICE2, DESCRIZIONE1 FROM ANAMAG WHERE "
        "ESTENSIONE IS NOT NULL AND CHAR_LENGTH(DESCRIZIONE1) > 30 ORDER BY ID"));
    ASSERT_FALSE(articolo.isEmpty());
    // For items the answer is the row's ID and not its code, unlike the client lookup, which
    // answers with the code.
    Risposta(articolo.value(QStringLiteral("ID")).toString());
    Box("EditDescrizione")->setText(QStringLiteral("Scritta a mano"));
    // The focus starts elsewhere, so that finding it on the code box shows the lookup put it
    // there.
    Box("EditLotto")->setFocus();
    edit_->ButtonCodiceArticolo->click();
    EXPECT_EQ(Box("EditCodiceArticolo")->text(),
              articolo.value(QStringLiteral("CODICE")).toString());
    EXPECT_EQ(Box("EditEstensioneCodice")->text(),
              articolo.value(QStringLiteral("ESTENSIONE")).toString());
    EXPECT_EQ(Box("EditCodiceEAN")->text(), articolo.value(QStringLiteral("CODICE2")).toString());
    EXPECT_EQ(Box("EditDescrizione")->text(), QStringLiteral("Scritta a mano"));
    EXPECT_EQ(QApplication::focusWidget(), Box("EditCodiceArticolo"));

    // An empty description takes the first 30 characters of the item's.
    Box("EditDescrizione")->clear();
    // At this second click the boxes hold the code and extension written by the first, which is
    // why the request checked below can name the ID of that item.
    edit_->ButtonCodiceArticolo->click();
    // 30 is also the limit of the description box.
    EXPECT_EQ(Box("EditDescrizione")->text(),
              articolo.value(QStringLiteral("DESCRIZIONE1")).toString().left(30));
    // The lookup started from the item the boxes named.
    EXPECT_TRUE(Comando().contains(QStringLiteral("<ValoreCampo>") +
                                   articolo.value(QStringLiteral("ID")).toString() +
                                   QStringLiteral("</ValoreCampo>")));
    EXPECT_TRUE(messaggi_.Empty());
}

TEST_F(LanciEditRicerche, TheOrderAndRecipeLookupsWriteTheChosenRow) {
    const QVariantMap ordine = Prima(QStringLiteral(
        "SELECT FIRST 1 ID, LINEA, DATADOCUMENTO, NDOCUMENTO FROM ORDC ORDER BY ID DESC"));
    ASSERT_FALSE(ordine.isEmpty());
    Risposta(ordine.value(QStringLiteral("ID")).toString());
    Box("EditLotto")->setFocus();
    edit_->ButtonRifOrdID->click();
    EXPECT_EQ(Box("EditRifOrdID")->text(), ordine.value(QStringLiteral("ID")).toString());
    EXPECT_EQ(Box("EditRifOrdLinea")->text(), ordine.value(QStringLiteral("LINEA")).toString());
    // The date column is written in the box in the form that the check on saving accepts.
    EXPECT_EQ(Box("EditRifOrdData")->text(),
              ordine.value(QStringLiteral("DATADOCUMENTO")).toDate().toString("dd/MM/yyyy"));
    EXPECT_EQ(Box("EditRifOrdNum")->text(), ordine.value(QStringLiteral("NDOCUMENTO")).toString());
    EXPECT_EQ(QApplication::focusWidget(), Box("EditRifOrdID"));

    const QVariantMap ricetta =
        Prima(QStringLiteral("SELECT FIRST 1 ID, NOME_RICETTA FROM VERDIXRICETTE ORDER BY ID"));
    ASSERT_FALSE(ricetta.isEmpty());
    Risposta(ricetta.value(QStringLiteral("ID")).toString());
    // Done on the same launch, with the order's boxes still filled, so that one save below writes
    // the results of both lookups.
    edit_->ButtonRicetta->click();
    EXPECT_EQ(Box("EditIDRicetta")->text(), ricetta.value(QStringLiteral("ID")).toString());
    EXPECT_EQ(Box("EditNomeRicetta")->text(),
              ricetta.value(QStringLiteral("NOME_RICETTA")).toString());

    ASSERT_TRUE(edit_->Memorizza(id_, true));
    const auto riga = Riga(id_);
    EXPECT_EQ(riga->value(QStringLiteral("RIFORD_DATA")).toDate(),
              ordine.value(QStringLiteral("DATADOCUMENTO")).toDate());
    EXPECT_EQ(riga->value(QStringLiteral("ID_RICETTA")).toString(),
              ricetta.value(QStringLiteral("ID")).toString());
    EXPECT_TRUE(messaggi_.Empty());
}

TEST_F(LanciEditRicerche, ALookupOfATextTheArchiveCannotHoldIsRefusedBeforeItIsAsked) {
    Risposta(QStringLiteral("C00002"));
    // The button is given as a pointer to a member of the frame and is resolved with ->* on the
    // live one. The extension has no button of its own: it is read together with the code by the
    // item's button.
    const struct {
        const char* casella;
        QToolButton* TLanciEdit2Frame::*pulsante;
    } casi[] = {
        {"EditCodiceCliente", &TLanciEdit2Frame::ButtonCodiceCliente},
        {"EditCodiceArticolo", &TLanciEdit2Frame::ButtonCodiceArticolo},
        {"EditEstensioneCodice", &TLanciEdit2Frame::ButtonCodiceArticolo},
        {"EditRifOrdID", &TLanciEdit2Frame::ButtonRifOrdID},
        {"EditIDRicetta", &TLanciEdit2Frame::ButtonRicetta},
    };
    for (const auto& c : casi) {
        messaggi_.Clear();
        Box(c.casella)->clear();
        // The letter A can be stored, while 中 has no place in Windows-1252; the warning names that
        // character.
        Digita(Box(c.casella), QString::fromUtf8("A中"));
        (edit_.get()->*c.pulsante)->click();
        ASSERT_EQ(messaggi_.Count(), 1) << c.casella;
        EXPECT_TRUE(messaggi_.Last().text.startsWith(
            QString::fromUtf8("Il carattere \"中\" non può essere memorizzato")))
            << c.casella;
        EXPECT_TRUE(Comando().isEmpty()) << c.casella; // the lookup was not asked
        // The focus goes to the box with the bad text, which for the item's button may be the code
        // or the extension.
        EXPECT_EQ(QApplication::focusWidget(), Box(c.casella));
        // Emptied so that the next case is refused because of its own box: code and extension
        // share a button.
        Box(c.casella)->clear();
    }
    // A valid client was ready as the answer, so an address here would mean that the lookup had
    // gone through after all.
    EXPECT_TRUE(Box("EditIndirizzo")->text().isEmpty());

    // The item's description of such a code is none, found without asking the archive.
    messaggi_.Clear();
    Digita(Box("EditCodiceArticolo"), QString::fromUtf8("中"));
    // The timer also runs for a code that cannot be stored; the checks that follow want an empty
    // description and no warning.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !edit_->TimerArticolo->isActive(); }));
    EXPECT_TRUE(edit_->EditDescrizioneArticolo->text().isEmpty());
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
}

TEST_F(LanciEditRicerche, ALookupWithoutAChoiceOrWithAKeyNotFoundChangesNoBox) {
    struct Caso {
        QToolButton* pulsante;
        QWidget* fuocoSeNonTrovato; // null: the focus stays where it was
    };
    // The item and order lookups move the focus to their own box when the key is not found; the
    // client and recipe lookups leave it alone.
    const Caso casi[] = {
        {edit_->ButtonCodiceCliente, nullptr},
        {edit_->ButtonCodiceArticolo, edit_->EditCodiceArticolo},
        {edit_->ButtonRifOrdID, edit_->EditRifOrdID},
        {edit_->ButtonRicetta, nullptr},
    };
    // A snapshot of the line edits as name=text, followed by the memo, so that a failed comparison
    // shows which box changed.
    auto testi = [this] {
        QStringList r;
        for (QLineEdit* e : edit_->findChildren<QLineEdit*>())
            r << e->objectName() + QLatin1Char('=') + e->text();
        r << edit_->MemoRagSoc->toPlainText();
        return r;
    };
    // An empty answer means that the user closed the lookup without choosing; 999999 is a key that
    // no table is expected to hold.
    for (const char* risposta : {"", "999999"}) {
        for (const Caso& c : casi) {
            Risposta(QLatin1String(risposta));
            edit_->SettaPerInserimento(id_);
            // The boxes are filled with recognisable texts, so that clearing one would be noticed
            // as well as overwriting it.
            Box("EditCodiceCliente")->setText(QStringLiteral("C1"));
            Box("EditCodiceArticolo")->setText(QStringLiteral("A1"));
            Box("EditRifOrdID")->setText(QStringLiteral("1"));
            Box("EditIDRicetta")->setText(QStringLiteral("2"));
            Box("EditDescrizione")->setText(QStringLiteral("D"));
            edit_->MemoRagSoc->setPlainText(QStringLiteral("M"));
            const QStringList prima = testi();
            Box("EditLotto")->setFocus();
            c.pulsante->click();
            EXPECT_EQ(testi(), prima) << c.pulsante->objectName().toStdString() << risposta;
            // The first character of an empty answer is the terminating zero, which counts as
            // false: without a choice the focus is expected to stay on EditLotto for each button.
            QWidget* fuoco = *risposta ? c.fuocoSeNonTrovato : nullptr;
            EXPECT_EQ(QApplication::focusWidget(), fuoco ? fuoco : Box("EditLotto"))
                << c.pulsante->objectName().toStdString() << risposta;
        }
    }
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
}

TEST_F(LanciEdit, TheItemDescriptionFollowsCodeAndExtensionAfterTheTimer) {
    TIBSQL s;
    s.Database = contesto_->IBDatabase1;
    s.Transaction = contesto_->IBTransaction1;
    // Two items are needed, one with an extension and one without, because a description belongs
    // to the code and extension together.
    s.SQL = {QStringLiteral("SELECT FIRST 1 CODICE, ESTENSIONE, DESCRIZIONE1 FROM ANAMAG WHERE "
                            "ESTENSIONE IS NOT NULL ORDER BY ID")};
    s.ExecQuery();
    ASSERT_FALSE(s.Eof());
    const QString codice = s.AsString(QStringLiteral("CODICE"));
    const QString estensione = s.AsString(QStringLiteral("ESTENSIONE"));
    const QString descrizione = s.AsString(QStringLiteral("DESCRIZIONE1"));
    s.SQL = {QStringLiteral("SELECT FIRST 1 CODICE, DESCRIZIONE1 FROM ANAMAG WHERE ESTENSIONE IS "
                            "NULL ORDER BY ID")};
    s.ExecQuery();
    ASSERT_FALSE(s.Eof());
    const QString codiceSemplice = s.AsString(QStringLiteral("CODICE"));
    const QString descrizioneSemplice = s.AsString(QStringLiteral("DESCRIZIONE1"));
    s.Close();

    edit_->SettaPerInserimento(NuovoLancio());
    // Lets the event loop run until the timer has stopped; the description is read only then.
    auto fermo = [this] {
        return QTest::qWaitFor([this] { return !edit_->TimerArticolo->isActive(); });
    };
    QLineEdit* descr = edit_->EditDescrizioneArticolo;

    // Each key is a change of its own and empties the description again; the text is checked once
    // the timer has run out after the last one.
    Digita(Box("EditCodiceArticolo"), codiceSemplice);
    EXPECT_TRUE(edit_->TimerArticolo->isActive());
    ASSERT_TRUE(fermo());
    EXPECT_EQ(descr->text(), descrizioneSemplice);

    // A change empties the description at once and reads it again later.
    Digita(Box("EditEstensioneCodice"), QStringLiteral("Z"));
    EXPECT_TRUE(descr->text().isEmpty());
    EXPECT_TRUE(edit_->TimerArticolo->isActive());
    ASSERT_TRUE(fermo());
    EXPECT_TRUE(descr->text().isEmpty()); // no such item

    // Between these two lines the boxes hold the new code with the old extension. No events are
    // handled in between, so only the final pair is looked up.
    Box("EditCodiceArticolo")->setText(codice);
    Box("EditEstensioneCodice")->setText(estensione);
    ASSERT_TRUE(fermo());
    EXPECT_EQ(descr->text(), descrizione);

    // The recipe name's box restarts it too.
    Box("EditNomeRicetta")->setText(QStringLiteral("R"));
    EXPECT_TRUE(descr->text().isEmpty());
    ASSERT_TRUE(fermo());
    EXPECT_EQ(descr->text(), descrizione);

    // An apostrophe in the code is no error; an empty code reads nothing.
    Box("EditCodiceArticolo")->setText(QStringLiteral("A'B"));
    ASSERT_TRUE(fermo());
    EXPECT_TRUE(descr->text().isEmpty());
    Box("EditCodiceArticolo")->clear();
    ASSERT_TRUE(fermo());
    EXPECT_TRUE(descr->text().isEmpty());
    // Neither the unknown codes nor the empty one may raise a message: the description is looked
    // up while the user types.
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
}

} // namespace
