// The settings window: its layout, the stored values it shows, "Ok" and "Cancel", the file
// dialog for the production database, a write the archive refuses, and closing, which frees the
// data module and then the context. Each test works on a demo home of its own.

#include "Impo.h"

#include "DMVerdixLanci.h"
#include "DbHelpers.h"
#include "FormHelpers.h"
#include "HostCore.h"
#include "IBX.h"
#include "MessageBox.h"
#include "QtPrinters.h"
#include "RQXTGrid.h"
#include "TabX.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Names of the two TABX rows the window shows and stores.
const QString kDB = QStringLiteral("DBProduzLanci");
const QString kTipo = QStringLiteral("TIPO_OPERATIVITA_VERDIX_LANCI");

// One application for the tests with widgets, never destroyed: it outlives the exit handlers,
// after which Qt's own globals are gone.
QApplication* App() {
    // QApplication keeps references to argc and argv for as long as it lives, so they are static.
    // An instance that already exists is reused.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_launches";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

void EliminaDifferiti() {
    // Objects released with deleteLater() wait for an event loop, which these tests do not run.
    // Delivering the deferred deletions by hand, for all receivers, lets a test see whether the
    // window is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A connection of the test's own to the demo archive, as another user of it would have.
struct Archivio : testdb::OtherUser {
    using OtherUser::OtherUser;
    // Runs a statement in the open transaction, which is left as it is.
    void Esegui(const QString& sql) { Exec(sql); }
    void Salva(const QString& sql) {
        Esegui(sql);
        t.Commit();
    }
    // TESTO of every common row of the name, in a fresh snapshot; a null text as nullopt.
    QList<std::optional<QString>> Testi(const QString& nome) {
        // A snapshot opened earlier would not show what the window has committed since, so any
        // open transaction is ended first.
        if (t.InTransaction())
            t.Commit();
        TIBSQL s;
        s.Database = &db;
        s.Transaction = &t;
        s.SQL = {QStringLiteral("SELECT TESTO FROM TABX WHERE NOME=:N AND UTENTE IS NULL "
                                "ORDER BY CODICE")};
        s.Params().Set(QStringLiteral("N"), nome);
        s.ExecQuery();
        QList<std::optional<QString>> testi;
        // Null and empty texts are kept apart: nullopt for null, an empty string for an empty
        // text. A missing row adds nothing to the list.
        for (; !s.Eof(); s.Next())
            testi << (s.Value(0).isNull() ? std::nullopt
                                          : std::optional<QString>(s.Value(0).toString()));
        s.Close();
        // Leaves no transaction open, so this reader cannot get in the way of the window's next
        // write.
        t.Commit();
        return testi;
    }
    // Sets the common value of the name as the tests need it: nullopt removes its rows, "NULL"
    // leaves one row with a null text.
    void Imposta(const QString& nome, const std::optional<QString>& testo) {
        // Removes the rows of the name for every user, whereas Testi() reads just those without a
        // user. The name goes into the statement unescaped, so it must not contain an apostrophe.
        Esegui(QStringLiteral("DELETE FROM TABX WHERE NOME='") + nome + QLatin1Char('\''));
        if (testo) {
            TIBSQL s;
            s.Database = &db;
            s.Transaction = &t;
            // CODICE takes the next value of the generator, so the new row does not reuse a number
            // already drawn from it.
            s.SQL = {QStringLiteral("INSERT INTO TABX (CODICE,NOME,TESTO,UTENTE) "
                                    "VALUES (GEN_ID(CODICETABXCOUNTER,1),:N,:T,NULL)")};
            s.Params().Set(QStringLiteral("N"), nome);
            // The text "NULL" is a marker for a null field, so these four letters cannot be stored
            // as a real value through this helper.
            s.Params().Set(QStringLiteral("T"),
                           *testo == QLatin1String("NULL") ? QVariant() : QVariant(*testo));
            s.ExecQuery();
        }
        // Also reached for nullopt, when the deletion alone has to be made permanent.
        t.Commit();
    }
};

// Marks a value as present: Uno("") is a row with an empty text, while nullopt is no row at all.
std::optional<QString> Uno(const QString& s) {
    return s;
}

class ImpoForm : public ::testing::Test {
protected:
    // The application must exist before any widget, and the home must be filled before the test's
    // own connection opens the archive in it.
    void SetUp() override {
        App();
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.path();
        qputenv("VERDIX_HOME", home_.toLocal8Bit());
        hostcore::InitHome(home_, true, 5);
        archivio_.emplace(hostcore::DemoArchivePath(home_));
    }
    // A test that left its window open has it deleted here, and with it the module and context. If
    // the window is already gone the pointer is null and the delete does nothing. The test's own
    // connection is closed last.
    void TearDown() override {
        delete form_.data();
        EliminaDifferiti();
        archivio_.reset();
        qunsetenv("VERDIX_HOME");
    }

    // A window on a context and data module of its own for user 1, as an opening makes it.
    TImpoForm* Apri() {
        // Context and module are created with plain new because the window takes them over and
        // frees them. The fixture keeps only QPointers, which turn null at destruction, and must
        // not delete either object itself.
        auto* contesto = new TTabXForm;
        contesto->SetUserPerNum(1);
        auto* modulo = new TDataModuleVerdixLanci(nullptr, contesto);
        contesto_ = contesto;
        modulo_ = modulo;
        Segui(contesto, "contesto");
        Segui(modulo, "modulo");
        form_ = new TImpoForm(nullptr, modulo);
        return form_;
    }
    // Notes when the object is destroyed.
    void Segui(QObject* o, const char* nome) {
        // The names are appended in the order of destruction, which is what the tests compare. The
        // lambda uses the fixture, so the followed objects must die before it does; TearDown sees
        // to that by deleting the window.
        QObject::connect(o, &QObject::destroyed, [this, nome] { liberati_ << nome; });
    }
    // The window closed: it freed the data module, then the context, and went.
    void AttendiChiusa() {
        // Checked before the deferred deletions run: module and context must be gone as soon as
        // closing returns, while the window itself may still be waiting for its own deletion.
        EXPECT_EQ(liberati_, (QStringList{QStringLiteral("modulo"), QStringLiteral("contesto")}));
        EXPECT_TRUE(contesto_.isNull());
        EXPECT_TRUE(modulo_.isNull());
        EliminaDifferiti();
        EXPECT_TRUE(form_.isNull());
    }
    QRadioButton* Voce(int i) { return form_->RadioTipoOperativitaVerdixLanci->Voce(i); }

    QTemporaryDir dir_;
    QString home_;
    MessageRecorder messaggi_;
    std::optional<Archivio> archivio_;
    QPointer<TImpoForm> form_;
    QPointer<TTabXForm> contesto_;
    QPointer<TDataModuleVerdixLanci> modulo_;
    QStringList liberati_;
};

} // namespace

TEST_F(ImpoForm, LayoutCaptionAndControls) {
    TImpoForm* f = Apri();
    f->show();
    EXPECT_EQ(f->objectName(), QStringLiteral("ImpoForm"));
    EXPECT_TRUE(f->isWindow());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Impostazioni - Utente: admin - Ditta: DEMO"));
    EXPECT_FALSE(f->windowIcon().isNull());
    EXPECT_EQ(f->font().pixelSize(), 13);
    EXPECT_EQ(f->size(), QSize(800, 277));
    const QRect schermo = f->screen()->availableGeometry();
    // One pixel of tolerance, because the centre of an even size is rounded down: a width of 800
    // starting at 0 has its centre at 399.
    EXPECT_LE(std::abs(f->frameGeometry().center().x() - schermo.center().x()), 1);
    EXPECT_LE(std::abs(f->frameGeometry().center().y() - schermo.center().y()), 1);

    // Every control under its own name, as the tests and the host's scripts find it.
    for (const char* nome :
         {"ButtonDBProduzLanci", "EditDBProduzLanci", "RadioTipoOperativitaVerdixLanci",
          "PanelBottom", "ButtonOk", "ButtonCancel"})
        EXPECT_NE(f->findChild<QWidget*>(QLatin1String(nome)), nullptr) << nome;

    const QRect pulsante = f->ButtonDBProduzLanci->geometry();
    const QRect edit = f->EditDBProduzLanci->geometry();
    EXPECT_EQ(f->ButtonDBProduzLanci->text(), QStringLiteral("&DB produz. lanci"));
    EXPECT_TRUE(f->ButtonDBProduzLanci->isFlat());
    EXPECT_EQ(pulsante.size(), QSize(116, 21));
    EXPECT_LT(pulsante.left(), 16);
    EXPECT_LT(pulsante.top(), 16);
    EXPECT_EQ(edit.size(), QSize(644, 24));
    EXPECT_GT(edit.left(), pulsante.right());
    EXPECT_EQ(edit.center().y(), pulsante.center().y());

    TRadioGroup* radio = f->RadioTipoOperativitaVerdixLanci;
    EXPECT_EQ(radio->title(), QStringLiteral("Tipo operatività Verdix Lanci"));
    EXPECT_EQ(radio->size(), QSize(300, 105));
    // The same rounding applies: a 300 pixel group starting at 250 has its centre at 399, against
    // 800 / 2 = 400.
    EXPECT_LE(std::abs(radio->geometry().center().x() - f->width() / 2), 1);
    EXPECT_GT(radio->geometry().top(), edit.bottom());
    EXPECT_EQ(radio->Columns(), 2);
    ASSERT_EQ(radio->Items(), (QStringList{QStringLiteral("MASTER"), QStringLiteral("SLAVE")}));
    // Two columns: the items side by side.
    EXPECT_EQ(Voce(0)->y(), Voce(1)->y());
    EXPECT_GT(Voce(1)->x(), Voce(0)->geometry().right());

    const QRect pannello = f->PanelBottom->geometry();
    // The panel fills the full width at the bottom edge: with a height of 277 it starts at 277 -
    // 54 = 223.
    EXPECT_EQ(pannello, QRect(0, f->height() - 54, f->width(), 54));
    EXPECT_GT(pannello.top(), radio->geometry().bottom());
    struct Bottone {
        QPushButton* b;
        const char* testo;
    } bottoni[] = {{f->ButtonOk, "Ok"}, {f->ButtonCancel, "Cancel"}};
    for (const Bottone& b : bottoni) {
        EXPECT_EQ(b.b->text(), QLatin1String(b.testo));
        EXPECT_EQ(b.b->parentWidget(), f->PanelBottom);
        EXPECT_EQ(b.b->size(), QSize(75, 28));
        EXPECT_FALSE(b.b->icon().isNull()) << b.testo;
        EXPECT_GT(b.b->y(), 54 - 28 - 28) << b.testo; // in the panel's lower part
    }
    // Being the default button, Ok is what Enter in the path field presses.
    EXPECT_TRUE(f->ButtonOk->isDefault());
    EXPECT_FALSE(f->ButtonCancel->isDefault());
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
}

TEST_F(ImpoForm, ShowsTheStoredValues) {
    const std::optional<QString> nessuno;
    // Stored path and mode, then what the window must show. A missing row, a null text and an
    // empty text all give an empty field and item 0. For the mode, 7 is past the end and selects
    // the last item, -3 selects none, and text that is no number, even the caption "SLAVE",
    // selects item 0.
    struct Caso {
        std::optional<QString> percorso, tipo;
        QString edit;
        int indice;
    } casi[] = {
        {nessuno, nessuno, QString(), 0},
        {Uno("NULL"), Uno("NULL"), QString(), 0},
        {Uno("C:\\Produzione\\LANCI.FDB"), Uno("1"), "C:\\Produzione\\LANCI.FDB", 1},
        {Uno("srv:/dati/prod´s.fdb"), Uno("0"), "srv:/dati/prod´s.fdb", 0},
        {Uno(""), Uno(""), QString(), 0},
        {nessuno, Uno("7"), QString(), 1},
        {nessuno, Uno("-3"), QString(), -1},
        {nessuno, Uno("abc"), QString(), 0},
        {nessuno, Uno("SLAVE"), QString(), 0},
    };
    for (const Caso& c : casi) {
        const std::string nome =
            c.percorso.value_or("-").toStdString() + " / " + c.tipo.value_or("-").toStdString();
        archivio_->Imposta(kDB, c.percorso);
        archivio_->Imposta(kTipo, c.tipo);
        TImpoForm* f = Apri();
        EXPECT_EQ(f->EditDBProduzLanci->text(), c.edit) << nome;
        EXPECT_EQ(f->RadioTipoOperativitaVerdixLanci->ItemIndex(), c.indice) << nome;
        // With index -1 neither button is checked, so both comparisons expect false.
        EXPECT_EQ(Voce(0)->isChecked(), c.indice == 0) << nome;
        EXPECT_EQ(Voce(1)->isChecked(), c.indice == 1) << nome;
        // Deleting the window also frees its module and context, which adds two names to the list;
        // it is emptied so that the next case starts clean.
        delete f;
        liberati_.clear();
    }
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
}

TEST_F(ImpoForm, OkStoresBothValuesForAllUsersAndCloses) {
    const std::optional<QString> nessuno;
    // An apostrophe in the path is stored as an acute accent. An empty path over an existing row
    // stores an empty text, but where no row exists yet the new one holds null. With no item
    // selected, a stored -3 is rewritten as -1, which a data module then reads as mode 1.
    struct Caso {
        const char* nome;
        std::optional<QString> percorsoPrima, tipoPrima;
        QString scritto; // typed into the path; "SLAVE"/"MASTER"/none chosen below
        int scelta;      // item clicked, -1 to leave the radio group as it was shown
        bool conInvio;   // Enter in the path instead of clicking "Ok"
        std::optional<QString> percorso, tipo;
        int modo; // the mode a data module opened afterwards reads
    } casi[] = {
        {"slave", Uno("C:\\vecchio.fdb"), Uno("0"), "/srv/produzione/lanci.fdb", 1, false,
         Uno("/srv/produzione/lanci.fdb"), Uno("1"), 1},
        {"master", Uno("x"), Uno("1"), "D:\\Prod\\lanci.fdb", 0, false, Uno("D:\\Prod\\lanci.fdb"),
         Uno("0"), 0},
        {"apostrophe", Uno("x"), Uno("0"), "D:\\Prod's\\lanci.fdb", -1, false,
         Uno("D:\\Prod´s\\lanci.fdb"), Uno("0"), 0},
        {"empty path over a value", Uno("x"), Uno("0"), "", -1, false, Uno(""), Uno("0"), 0},
        {"empty path, no rows yet", nessuno, nessuno, "", -1, false, Uno("NULL"), Uno("0"), 0},
        {"nothing selected", Uno("x"), Uno("-3"), "x", -1, false, Uno("x"), Uno("-1"), 1},
        {"enter", Uno("x"), Uno("0"), "/srv/invio.fdb", 1, true, Uno("/srv/invio.fdb"), Uno("1"),
         1},
    };
    auto leggi = [&](const QString& nome) {
        const auto testi = archivio_->Testi(nome);
        EXPECT_EQ(testi.size(), 1) << nome.toStdString();
        return testi.isEmpty()             ? std::optional<QString>(QStringLiteral("<none>"))
               : testi.first().has_value() ? testi.first()
                                           : Uno(QStringLiteral("NULL"));
    };
    for (const Caso& c : casi) {
        archivio_->Imposta(kDB, c.percorsoPrima);
        archivio_->Imposta(kTipo, c.tipoPrima);
        TImpoForm* f = Apri();
        f->show();
        f->EditDBProduzLanci->setText(c.scritto);
        // A click takes the same route as a user's choice; -1 leaves the selection that came from
        // the archive.
        if (c.scelta >= 0)
            Voce(c.scelta)->click();
        if (c.conInvio) {
            // sendEvent delivers the key before it returns, so on the next check the values are
            // already stored and the window closed, just as after a click.
            f->EditDBProduzLanci->setFocus();
            QKeyEvent invio(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(f->EditDBProduzLanci, &invio);
        } else {
            f->ButtonOk->click();
        }
        // Read over the test's own connection, so the values are seen only if the window has
        // committed them.
        EXPECT_EQ(leggi(kDB), c.percorso) << c.nome;
        EXPECT_EQ(leggi(kTipo), c.tipo) << c.nome;
        AttendiChiusa();
        liberati_.clear();

        // User 2 on a new context must read the same mode, which shows that the value was stored
        // for all users and not for user 1. Here there is no window to take ownership: both
        // objects are local, and the module, declared later, is destroyed before its context.
        TTabXForm dopo;
        dopo.SetUserPerNum(2);
        TDataModuleVerdixLanci modulo(nullptr, &dopo);
        EXPECT_EQ(modulo.TipoOperativitaVerdixLanci(), c.modo) << c.nome;
    }
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
}

TEST_F(ImpoForm, EnterOnAFocusedButtonPressesThatButton) {
    archivio_->Imposta(kDB, Uno("prima"));
    TImpoForm* f = Apri();
    f->show();
    f->EditDBProduzLanci->setText(QStringLiteral("dopo"));
    // Ok is the default button, but the focused one must win: Enter on Cancel has to close without
    // storing "dopo". The keypad key is used here, the main Return key in the test of "Ok".
    f->ButtonCancel->setFocus();
    QKeyEvent invio(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    QApplication::sendEvent(f->ButtonCancel, &invio);
    AttendiChiusa();
    EXPECT_EQ(archivio_->Testi(kDB), (QList<std::optional<QString>>{Uno("prima")}));
}

TEST_F(ImpoForm, CancelAndTheWindowsOwnCloseStoreNothing) {
    // Both ways of closing run through the same steps and must leave the same result.
    const std::function<void(TImpoForm*)> modi[] = {
        [](TImpoForm* f) { f->ButtonCancel->click(); },
        [](TImpoForm* f) { f->close(); },
    };
    for (const auto& chiudi : modi) {
        archivio_->Imposta(kDB, Uno("C:\\Prod\\lanci.fdb"));
        archivio_->Imposta(kTipo, Uno("0"));
        TImpoForm* f = Apri();
        f->show();
        // Path and mode are both changed first, so storing either of them would show up in the
        // comparison below.
        f->EditDBProduzLanci->setText(QStringLiteral("/altro.fdb"));
        Voce(1)->click();
        chiudi(f);
        AttendiChiusa();
        liberati_.clear();
        EXPECT_EQ(archivio_->Testi(kDB),
                  (QList<std::optional<QString>>{Uno("C:\\Prod\\lanci.fdb")}));
        // The clicked item would have stored "1"; the old "0" must still be there.
        EXPECT_EQ(archivio_->Testi(kTipo), (QList<std::optional<QString>>{Uno("0")}));
    }
    EXPECT_TRUE(messaggi_.Empty());
}

TEST_F(ImpoForm, DeletingTheWindowFreesTheDataModuleThenTheContext) {
    Apri();
    // The window is never shown or closed here, so the release has to work from its destruction
    // alone, and in the same order.
    delete form_.data();
    AttendiChiusa();
}

TEST_F(ImpoForm, FileDialogForTheProductionDatabase) {
    const QString cartella = home_ + QStringLiteral("/produzione");
    const QString scelto = cartella + QStringLiteral("/scelto.fdb");
    // The dialog accepts existing files only, so the choice has to be on disk; an empty file is
    // enough.
    QFile file(scelto);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // This path lies in the same produzione folder, which is why the dialog is expected to open
    // there.
    const QString iniziale = hostcore::DemoProductionPath(home_);

    struct Caso {
        const char* nome;
        bool accetta;
        QString atteso;
    } casi[] = {{"chosen", true, QDir::cleanPath(scelto)}, {"cancelled", false, iniziale}};
    for (const Caso& c : casi) {
        archivio_->Imposta(kDB, Uno(iniziale));
        TImpoForm* f = Apri();
        f->show();
        ASSERT_EQ(f->EditDBProduzLanci->text(), iniziale);
        // Set up before the click, because the click returns only after the dialog has been
        // answered. The handler checks the dialog, plays the user and returns the dialog's result.
        ModalHook risposta([&](QDialog* d) {
            auto* fd = qobject_cast<QFileDialog*>(d);
            EXPECT_NE(fd, nullptr);
            if (!fd)
                return int(QDialog::Rejected);
            EXPECT_EQ(fd->parentWidget(), f);
            EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptOpen);
            EXPECT_EQ(fd->fileMode(), QFileDialog::ExistingFile);
            EXPECT_EQ(fd->nameFilters(),
                      QStringList{QStringLiteral("Archivi Interbase (*.gdb;*.fdb) (*.gdb *.fdb)")});
            EXPECT_TRUE(fd->testOption(QFileDialog::HideNameFilterDetails));
            EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
            // It starts where the current path is.
            EXPECT_EQ(QDir(fd->directory()).canonicalPath(), QDir(cartella).canonicalPath());
            if (!c.accetta)
                return int(QDialog::Rejected);
            // The result is read back after accept() instead of being assumed: if the dialog
            // turned the file down, the test would see it.
            fd->selectFile(scelto);
            d->accept(); // the dialog's own check of the chosen file
            return fd->result();
        });
        f->ButtonDBProduzLanci->click();
        EXPECT_EQ(risposta.Calls(), 1) << c.nome;
        // A cancelled dialog leaves the path as it was; a chosen file replaces it in the field
        // only.
        EXPECT_EQ(QDir::cleanPath(f->EditDBProduzLanci->text()), c.atteso) << c.nome;
        EXPECT_TRUE(f->isVisible()) << c.nome;
        // Nothing is stored until "Ok".
        EXPECT_EQ(archivio_->Testi(kDB), (QList<std::optional<QString>>{Uno(iniziale)})) << c.nome;
        // In the cancelled case too, Ok writes the path in the field, which is still the initial
        // one.
        f->ButtonOk->click();
        const auto memorizzati = archivio_->Testi(kDB);
        ASSERT_EQ(memorizzati.size(), 1) << c.nome;
        EXPECT_EQ(QDir::cleanPath(memorizzati.first().value_or(QString())), c.atteso) << c.nome;
        AttendiChiusa();
        liberati_.clear();
    }
}

TEST_F(ImpoForm, AWriteTheArchiveRefusesIsReportedAndTheWindowStaysOpen) {
    archivio_->Imposta(kDB, Uno("C:\\prima.fdb"));
    archivio_->Imposta(kTipo, Uno("0"));
    TImpoForm* f = Apri();
    f->show();
    f->EditDBProduzLanci->setText(QStringLiteral("C:\\dopo.fdb"));
    Voce(1)->click();

    // Another user is changing the row of the path and has not committed yet.
    Archivio altro(hostcore::DemoArchivePath(home_));
    // Setting the field to itself changes no data but still locks the row until the transaction
    // ends.
    altro.Esegui(QStringLiteral("UPDATE TABX SET TESTO=TESTO WHERE NOME='DBProduzLanci'"));
    f->ButtonOk->click();
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().type, MsgType::Error);
    EXPECT_EQ(messaggi_.Last().text, QStringLiteral("Errore: impossibile salvare le impostazioni"));
    EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::Ok);
    // If the failed Ok had scheduled the window for deletion, it would disappear here.
    EliminaDifferiti();
    ASSERT_FALSE(form_.isNull());
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(modulo_.isNull());
    EXPECT_FALSE(contesto_.isNull());
    EXPECT_TRUE(liberati_.isEmpty());
    EXPECT_EQ(f->EditDBProduzLanci->text(), QStringLiteral("C:\\dopo.fdb"));
    // Only the path row was locked, yet the mode must stay "0" as well: the two values are stored
    // together or not at all.
    EXPECT_EQ(archivio_->Testi(kTipo), (QList<std::optional<QString>>{Uno("0")}));

    // Once the other user lets go, "Ok" stores both and closes.
    altro.t.Rollback();
    // The same window is used again with its input intact. The message count stays at 1, so the
    // second attempt raised nothing new.
    f->ButtonOk->click();
    EXPECT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(archivio_->Testi(kDB), (QList<std::optional<QString>>{Uno("C:\\dopo.fdb")}));
    EXPECT_EQ(archivio_->Testi(kTipo), (QList<std::optional<QString>>{Uno("1")}));
    AttendiChiusa();
}

TEST_F(ImpoForm, APathTheArchiveCannotHoldIsRefusedAndTheWindowStaysOpen) {
    archivio_->Imposta(kDB, Uno("C:\\prima.fdb"));
    archivio_->Imposta(kTipo, Uno("0"));
    TImpoForm* f = Apri();
    f->show();
    // Each of these characters must be refused and named in the warning. The emoji takes two
    // UTF-16 units, so it also checks that the character is quoted whole and not cut in half.
    for (const char* rifiutato : {"中", "😀", "Ω"}) {
        messaggi_.Clear();
        const QString percorso =
            QString::fromUtf8("C:\\Dati %1\\lanci.fdb").arg(QString::fromUtf8(rifiutato));
        f->EditDBProduzLanci->setText(percorso);
        Voce(1)->click();
        f->ButtonOk->click();
        ASSERT_EQ(messaggi_.Count(), 1) << rifiutato;
        EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
        // Only the start is compared; what follows the colon is left open.
        EXPECT_TRUE(messaggi_.Last().text.startsWith(
            QStringLiteral("Il carattere \"%1\" non può essere memorizzato nell'archivio: ")
                .arg(QString::fromUtf8(rifiutato))))
            << messaggi_.Last().text.toStdString();
        EliminaDifferiti();
        ASSERT_FALSE(form_.isNull());
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->EditDBProduzLanci->text(), percorso);
        // Neither value may change, although a different mode had been clicked as well: the
        // refusal must come without a partial save.
        EXPECT_EQ(archivio_->Testi(kDB), (QList<std::optional<QString>>{Uno("C:\\prima.fdb")}));
        EXPECT_EQ(archivio_->Testi(kTipo), (QList<std::optional<QString>>{Uno("0")}));
    }
    // What the archive holds is stored as typed.
    messaggi_.Clear();
    // The accented letters, the euro sign and the acute accent come back unchanged. The window is
    // still the one from the loop with its second item selected, which is why the mode is now
    // stored as "1".
    const QString percorso = QString::fromUtf8("C:\\Città€ Ž´\\lanci.fdb");
    f->EditDBProduzLanci->setText(percorso);
    f->ButtonOk->click();
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
    EXPECT_EQ(archivio_->Testi(kDB), (QList<std::optional<QString>>{Uno(percorso)}));
    EXPECT_EQ(archivio_->Testi(kTipo), (QList<std::optional<QString>>{Uno("1")}));
    AttendiChiusa();
}

TEST(ImpoFiltri, DialogFiltersAndStoredModes) {
    // The input alternates captions and patterns, separated by "|". Each pair becomes one entry
    // with the patterns in brackets, separated by spaces instead of semicolons: "Testo|*.txt"
    // gives "Testo (*.txt)". An empty input gives no entries.
    EXPECT_EQ(
        impostazioni::FiltriDialogo(QStringLiteral("Archivi Interbase (*.gdb;*.fdb)|*.gdb;*.fdb")),
        QStringList{QStringLiteral("Archivi Interbase (*.gdb;*.fdb) (*.gdb *.fdb)")});
    EXPECT_EQ(impostazioni::FiltriDialogo(QStringLiteral("Testo|*.txt|Tutti|*.*")),
              (QStringList{QStringLiteral("Testo (*.txt)"), QStringLiteral("Tutti (*.*)")}));
    EXPECT_TRUE(impostazioni::FiltriDialogo(QString()).isEmpty());

    // A number past the last mode selects the last one, a negative one none.
    struct Caso {
        // "12" is cut down to 1 and " 1" is read despite the space, while "1,0" is no integer and
        // gives 0. Negative numbers differ from the data module's reading: here -1 selects
        // nothing, there it means mode 1.
        const char* testo;
        int indice;
    } casi[] = {{"", 0},    {"0", 0},   {"1", 1}, {" 1", 1}, {"12", 1},
                {"-1", -1}, {"-7", -1}, {"x", 0}, {"1,0", 0}};
    for (const Caso& c : casi)
        EXPECT_EQ(impostazioni::IndiceTipoOperativita(QLatin1String(c.testo)), c.indice) << c.testo;
}
