// The opening routine behind the two exports, linked into the test: failed openings leave
// nothing behind, the settings window and the launch browser are registered with the host before
// they are shown and free their opening when they close, openings are independent of each other,
// the text-conversion settings are set at every call, and the module's application object takes
// with it whatever is still open.

#include "EntryFixture.h"

#include "DMVerdixLanci.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBX.h"
#include "Impo.h"
#include "Lanci.h"
#include "LanciEdit1.h"
#include "LanciEdit2.h"
#include "MessageBox.h"
#include "RQXTGrid.h"
#include "TabX.h"
#include "VerdixLanci.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

namespace {

const QString kArchivioMancante =
    QStringLiteral("Attenzione: l'archivio non è stato trovato.\nImpossibile procedere");

// Every dialog of the database location routine answered with Cancel.
int Annulla(QDialog* d) {
    if (auto* b = d->findChild<QPushButton*>(QStringLiteral("CancelBtn")))
        b->click();
    else
        d->reject();
    return d->result();
}

using Export = int32_t (*)(int32_t, int32_t);
using Routine = bool (*)(int32_t, int32_t);

struct Funzione {
    const char* nome;
    Export esporta;
    Routine routine;
};
const Funzione kLanci = {"lanci", ShowLanciFormX, verdixlanci::MostraLanciForm};
const Funzione kImpo = {"impo", ShowImpoFormX, verdixlanci::MostraImpoForm};

int Moduli() {
    return int(verdixlanci::Applicazione()->findChildren<TDataModuleVerdixLanci*>().size());
}

class Entry : public DemoHome {
protected:
    void SetUp() override {
        DemoHome::SetUp();
        dialoghi_.emplace(Annulla);
    }
    void TearDown() override {
        // Whatever a test left open goes with the module's application object.
        delete verdixlanci::Applicazione();
        RunDeferredDeletes();
        dialoghi_.reset();
        DemoHome::TearDown();
    }
    // No window of either kind, no context, no data module.
    void NienteAperto(const std::string& caso) {
        EXPECT_TRUE(Windows(QStringLiteral("ImpoForm")).isEmpty()) << caso;
        EXPECT_TRUE(Windows(QStringLiteral("LanciForm")).isEmpty()) << caso;
        EXPECT_EQ(verdixlanci::AperturaAttive(), 0) << caso;
        EXPECT_EQ(Moduli(), 0) << caso;
    }
    TImpoForm* UnicaImpo() {
        const auto w = Windows(QStringLiteral("ImpoForm"));
        EXPECT_EQ(w.size(), 1);
        return w.size() == 1 ? qobject_cast<TImpoForm*>(w.first()) : nullptr;
    }
    TLanciForm* UnicoLanci() {
        const auto w = Windows(QStringLiteral("LanciForm"));
        EXPECT_EQ(w.size(), 1);
        return w.size() == 1 ? qobject_cast<TLanciForm*>(w.first()) : nullptr;
    }

    MessageRecorder messaggi_;
    std::optional<ModalHook> dialoghi_;
};

// --- failed openings

// What an opening that cannot go on does: the messages it shows, and whether the routine lets a
// database error out (the exports stop it).
struct Esito {
    QStringList messaggi;
    bool solleva = false;
};

struct Fallimento {
    const char* nome;
    // Brings the installation into the state of the case, again before every call (the base
    // directory may be moved to another folder).
    std::function<void(const QString& home, const DbFile& utenti, const DbFile& archivio)> prepara;
    int utente;
    Esito esito; // the same for the settings window and the browser
};

void PrintTo(const Fallimento& f, std::ostream* os) {
    *os << f.nome;
}

// A new, empty base directory beside the demo one, which the context is then pointed at.
QString AltraBase(const QString& home) {
    const QString altra = home + QStringLiteral("/altra");
    QDir(altra).removeRecursively();
    QDir().mkpath(altra);
    qputenv("VERDIX_HOME", altra.toLocal8Bit());
    return altra;
}

const Fallimento kFallimenti[] = {
    {"UnknownUser", [](const QString&, const DbFile&, const DbFile&) {}, 99, {{kArchivioMancante}}},
    {"ArchiveParameterNamesAMissingFile",
     [](const QString& home, const DbFile& utenti, const DbFile&) {
         utenti.Exec(QStringLiteral("UPDATE TABDORVANE SET VALORE = :V WHERE PARAMETRO = "
                                    "'Archivio'"),
                     {home + QStringLiteral("/dati/manca.fdb")});
     },
     1,
     {{kArchivioMancante}}},
    {"NoArchiveParameter",
     [](const QString&, const DbFile& utenti, const DbFile&) {
         utenti.Exec(QStringLiteral("DELETE FROM TABDORVANE WHERE PARAMETRO = 'Archivio'"));
     },
     1,
     {{kArchivioMancante}}},
    {"UserDatabaseCannotBeMade",
     [](const QString& home, const DbFile&, const DbFile&) {
         // "user" is a regular file: no folder, no database can be made there.
         QFile file(AltraBase(home) + QStringLiteral("/user"));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
     },
     1,
     {{QStringLiteral("Non trovato dati.ini"),
       QStringLiteral("Apertura / creazione del database non riuscita!"),
       QStringLiteral("Errore inizializzazione database utenti")}}},
    {"UserDatabaseWithoutItsTables",
     // The context makes an empty user database, whose first read of a user fails.
     [](const QString& home, const DbFile&, const DbFile&) { AltraBase(home); },
     1,
     {{QStringLiteral("Effettuata creazione data base")}, true}},
    {"ArchiveIsNoDatabase",
     [](const QString& home, const DbFile&, const DbFile&) {
         QFile file(hostcore::DemoArchivePath(home));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write(QByteArray(8192, 'x'));
     },
     1,
     // The file is there: its cause is told, nothing is created and no server is asked for.
     {{QStringLiteral("Impossibile aprire il database %ARCHIVIO%: il file esiste ma non può "
                      "essere aperto\rfile %ARCHIVIO% is not a valid database"),
       QStringLiteral("Errore apertura archivio")}}},
    {"SettingsCannotBeRead",
     // The archive opens, but the first read of the settings fails, in the settings window and
     // in the browser alike: neither shows a word, and the routine lets the error out.
     [](const QString&, const DbFile&, const DbFile& archivio) {
         if (!archivio
                  .Rows(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE "
                                       "RDB$RELATION_NAME = 'TABX'"))
                  .empty())
             archivio.Exec(QStringLiteral("DROP TABLE TABX"));
     },
     1,
     {{}, true}},
};

class FailedOpening : public Entry, public ::testing::WithParamInterface<Fallimento> {};

} // namespace

TEST_P(FailedOpening, LeavesNothingBehindAndReturnsZero) {
    const Fallimento& c = GetParam();
    RecordOpening(7);
    for (const Funzione& f : {kImpo, kLanci}) {
        const Esito& atteso = c.esito;
        for (const bool esportata : {true, false}) {
            const std::string caso = f.nome + std::string(esportata ? ", export" : ", routine");
            qputenv("VERDIX_HOME", Home().toLocal8Bit());
            c.prepara(Home(), UserDb(), Archive());
            if (HasFatalFailure())
                return;
            messaggi_.Clear();
            if (esportata)
                EXPECT_EQ(f.esporta(c.utente, 7), 0) << caso;
            else if (atteso.solleva)
                EXPECT_ANY_THROW(f.routine(c.utente, 7)) << caso;
            else
                EXPECT_FALSE(f.routine(c.utente, 7)) << caso;
            QStringList attesi = atteso.messaggi;
            attesi.replaceInStrings(QStringLiteral("%ARCHIVIO%"),
                                    hostcore::DemoArchivePath(Home()));
            EXPECT_EQ(messaggi_.Texts(), attesi) << caso;
            NienteAperto(caso);
        }
    }
    qputenv("VERDIX_HOME", Home().toLocal8Bit());
    EXPECT_TRUE(HandleOf(7).isNull());
}

INSTANTIATE_TEST_SUITE_P(Entry, FailedOpening, ::testing::ValuesIn(kFallimenti),
                         [](const auto& info) { return std::string(info.param.nome); });

// --- the settings window

TEST_F(Entry, TheSettingsWindowIsRegisteredBeforeItIsShown) {
    RecordOpening(41);
    RecordOpening(42);

    // Reads the host's record the moment the window becomes visible.
    struct AllaComparsa : QObject {
        const DemoHome* casa;
        std::function<QVariant()> leggi;
        QList<QVariant> letti;
        QList<WId> finestre;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && o->objectName() == QLatin1String("ImpoForm")) {
                letti << leggi();
                finestre << static_cast<QWidget*>(o)->winId();
            }
            return false;
        }
    } filtro;
    filtro.leggi = [this] { return HandleOf(41); };
    qApp->installEventFilter(&filtro);
    EXPECT_EQ(ShowImpoFormX(1, 41), 0);
    qApp->removeEventFilter(&filtro);

    TImpoForm* f = UnicaImpo();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->isModal());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Impostazioni - Utente: admin - Ditta: DEMO"));
    EXPECT_EQ(verdixlanci::AperturaAttive(), 1);
    EXPECT_EQ(Moduli(), 1);
    const QString handle = QString::number(qint64(f->winId()));
    ASSERT_EQ(filtro.letti.size(), 1);
    EXPECT_EQ(filtro.letti.first().toString(), handle);
    EXPECT_EQ(filtro.finestre.first(), f->winId());
    EXPECT_EQ(HandleOf(41).toString(), handle);
    EXPECT_TRUE(HandleOf(42).isNull());
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();

    // The window owns its opening: closing it frees the data module and the context.
    f->close();
    NienteAperto("closed");
}

TEST_F(Entry, TwoOpeningsOfTheSameUserAreIndependent) {
    RecordOpening(51);
    RecordOpening(52);
    EXPECT_EQ(ShowImpoFormX(1, 51), 0);
    EXPECT_EQ(ShowImpoFormX(1, 52), 0);
    auto finestre = Windows(QStringLiteral("ImpoForm"));
    ASSERT_EQ(finestre.size(), 2);
    auto* primo = qobject_cast<TImpoForm*>(finestre[0]);
    auto* secondo = qobject_cast<TImpoForm*>(finestre[1]);
    ASSERT_TRUE(primo && secondo);
    if (HandleOf(51).toString() != QString::number(qint64(primo->winId())))
        std::swap(primo, secondo);
    EXPECT_EQ(HandleOf(51).toString(), QString::number(qint64(primo->winId())));
    EXPECT_EQ(HandleOf(52).toString(), QString::number(qint64(secondo->winId())));
    EXPECT_NE(primo->winId(), secondo->winId());

    // Each its own context, data module and connections.
    EXPECT_EQ(verdixlanci::AperturaAttive(), 2);
    EXPECT_EQ(Moduli(), 2);
    EXPECT_NE(primo->Contesto(), secondo->Contesto());
    EXPECT_NE(primo->Modulo(), secondo->Modulo());
    EXPECT_EQ(primo->Modulo()->Contesto(), primo->Contesto());
    EXPECT_EQ(secondo->Modulo()->Contesto(), secondo->Contesto());
    EXPECT_NE(primo->Contesto()->IBDatabase1->Attachment(),
              secondo->Contesto()->IBDatabase1->Attachment());
    EXPECT_NE(primo->Contesto()->IBDatabaseUser->Attachment(),
              secondo->Contesto()->IBDatabaseUser->Attachment());

    // Closing one leaves the other working.
    QPointer<TImpoForm> resta = secondo;
    primo->ButtonCancel->click();
    EXPECT_EQ(verdixlanci::AperturaAttive(), 1);
    EXPECT_EQ(Windows(QStringLiteral("ImpoForm")).size(), 1);
    ASSERT_FALSE(resta.isNull());
    ASSERT_TRUE(resta->Contesto() && resta->Contesto()->IBDatabase1->Connected());
    resta->EditDBProduzLanci->setText(QStringLiteral("/srv/produzione.fdb"));
    resta->RadioTipoOperativitaVerdixLanci->Voce(1)->click();
    resta->ButtonOk->click();
    EXPECT_EQ(Archive().Scalar(QStringLiteral("SELECT TESTO FROM TABX WHERE NOME = "
                                              "'TIPO_OPERATIVITA_VERDIX_LANCI'")),
              QVariant(QStringLiteral("1")));
    EXPECT_EQ(Archive().Scalar(QStringLiteral("SELECT TESTO FROM TABX WHERE NOME = "
                                              "'DBProduzLanci'")),
              QVariant(QStringLiteral("/srv/produzione.fdb")));
    NienteAperto("both closed");
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
}

// --- the launch browser

namespace {

// Records in the list, in order, the destruction of the window's data module and context, for
// as long as the listener lives.
void Liberazioni(TLanciForm* f, QStringList& liberati, QObject* ascolto) {
    QObject::connect(f->Modulo(), &QObject::destroyed, ascolto,
                     [&liberati] { liberati << QStringLiteral("modulo"); });
    QObject::connect(f->Contesto(), &QObject::destroyed, ascolto,
                     [&liberati] { liberati << QStringLiteral("contesto"); });
}

} // namespace

TEST_F(Entry, TheBrowserIsRegisteredBeforeItIsShownAndFreesItsOpeningOnClosing) {
    for (const bool esportata : {true, false}) {
        const std::string caso = esportata ? "export" : "routine";
        const int apertura = esportata ? 61 : 62;
        RecordOpening(apertura);

        // Reads the host's record and the window's flag the moment the window becomes visible.
        struct AllaComparsa : QObject {
            std::function<QVariant()> leggi;
            QList<QVariant> letti;
            QList<WId> finestre;
            QList<bool> proprio;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Show && o->objectName() == QLatin1String("LanciForm")) {
                    letti << leggi();
                    finestre << static_cast<QWidget*>(o)->winId();
                    auto* f = qobject_cast<TLanciForm*>(o);
                    proprio << (f && f->ContestoProprio);
                }
                return false;
            }
        } filtro;
        filtro.leggi = [this, apertura] { return HandleOf(apertura); };
        qApp->installEventFilter(&filtro);
        if (esportata)
            EXPECT_EQ(ShowLanciFormX(1, apertura), 0) << caso;
        else
            EXPECT_TRUE(verdixlanci::MostraLanciForm(1, apertura)) << caso;
        qApp->removeEventFilter(&filtro);

        TLanciForm* f = UnicoLanci();
        ASSERT_NE(f, nullptr) << caso;
        EXPECT_TRUE(f->isVisible()) << caso;
        EXPECT_FALSE(f->isModal()) << caso;
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Verdix Lanci - Utente: admin - Ditta: DEMO"))
            << caso;
        EXPECT_TRUE(f->ContestoProprio) << caso;
        EXPECT_EQ(verdixlanci::AperturaAttive(), 1) << caso;
        EXPECT_EQ(Moduli(), 1) << caso;
        ASSERT_NE(f->Modulo(), nullptr) << caso;
        EXPECT_EQ(f->Modulo()->Contesto(), f->Contesto()) << caso;
        EXPECT_EQ(f->Contesto()->NumUser, 1) << caso;
        EXPECT_EQ(f->StatoInterfaccia, 0) << caso;
        const QString handle = QString::number(qint64(f->winId()));
        ASSERT_EQ(filtro.letti.size(), 1) << caso;
        EXPECT_EQ(filtro.letti.first().toString(), handle) << caso;
        EXPECT_EQ(filtro.finestre.first(), f->winId()) << caso;
        EXPECT_EQ(filtro.proprio, QList<bool>{true}) << caso;
        EXPECT_EQ(HandleOf(apertura).toString(), handle) << caso;

        // Closing frees the data module, then the context, and destroys the window.
        QStringList liberati;
        QObject ascolto;
        Liberazioni(f, liberati, &ascolto);
        QPointer<TLanciForm> finestra = f;
        if (esportata)
            f->LanciEditFrame1->ButtonChiudi->click();
        else
            f->close();
        EXPECT_EQ(liberati, (QStringList{QStringLiteral("modulo"), QStringLiteral("contesto")}))
            << caso;
        NienteAperto(caso + ", closed");
        EXPECT_TRUE(finestra.isNull()) << caso;
    }
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
}

TEST_F(Entry, TwoBrowsersOfTheSameUserAreIndependent) {
    RecordOpening(71);
    RecordOpening(72);
    EXPECT_EQ(ShowLanciFormX(1, 71), 0);
    EXPECT_EQ(ShowLanciFormX(1, 72), 0);
    auto finestre = Windows(QStringLiteral("LanciForm"));
    ASSERT_EQ(finestre.size(), 2);
    auto* primo = qobject_cast<TLanciForm*>(finestre[0]);
    auto* secondo = qobject_cast<TLanciForm*>(finestre[1]);
    ASSERT_TRUE(primo && secondo);
    if (HandleOf(71).toString() != QString::number(qint64(primo->winId())))
        std::swap(primo, secondo);
    EXPECT_EQ(HandleOf(71).toString(), QString::number(qint64(primo->winId())));
    EXPECT_EQ(HandleOf(72).toString(), QString::number(qint64(secondo->winId())));
    EXPECT_NE(primo->winId(), secondo->winId());

    // Each its own context, data module and connections, and each owns them.
    EXPECT_TRUE(primo->ContestoProprio);
    EXPECT_TRUE(secondo->ContestoProprio);
    EXPECT_EQ(verdixlanci::AperturaAttive(), 2);
    EXPECT_EQ(Moduli(), 2);
    EXPECT_NE(primo->Contesto(), secondo->Contesto());
    EXPECT_NE(primo->Modulo(), secondo->Modulo());
    EXPECT_EQ(primo->Modulo()->Contesto(), primo->Contesto());
    EXPECT_EQ(secondo->Modulo()->Contesto(), secondo->Contesto());
    EXPECT_NE(primo->Contesto()->IBDatabase1->Attachment(),
              secondo->Contesto()->IBDatabase1->Attachment());
    EXPECT_NE(primo->Contesto()->IBDatabaseUser->Attachment(),
              secondo->Contesto()->IBDatabaseUser->Attachment());

    // The second starts a new launch; the first closes meanwhile, freeing only its own opening.
    QPointer<TLanciForm> resta = secondo;
    secondo->LanciEditFrame1->ButtonNuovo->click();
    ASSERT_EQ(secondo->StatoInterfaccia, 1);
    const QString id = secondo->IDCorrente;
    ASSERT_FALSE(id.isEmpty());
    const QString conta = QStringLiteral("SELECT COUNT(*) FROM VERDIXLANCI WHERE ID = ") + id;
    EXPECT_EQ(Archive().Scalar(conta).toInt(), 1);
    QStringList liberati;
    QObject ascolto;
    Liberazioni(primo, liberati, &ascolto);
    primo->LanciEditFrame1->ButtonChiudi->click();
    EXPECT_EQ(liberati, (QStringList{QStringLiteral("modulo"), QStringLiteral("contesto")}));
    EXPECT_EQ(verdixlanci::AperturaAttive(), 1);
    EXPECT_EQ(Moduli(), 1);
    EXPECT_EQ(Windows(QStringLiteral("LanciForm")).size(), 1);
    ASSERT_FALSE(resta.isNull());
    ASSERT_TRUE(resta->Contesto() && resta->Contesto()->IBDatabase1->Connected());
    EXPECT_EQ(resta->StatoInterfaccia, 1);

    // The second goes on working on its own connection: its cancellation removes the new row.
    resta->LanciEditFrame2->ButtonAnnulla->click();
    EXPECT_EQ(resta->StatoInterfaccia, 0);
    EXPECT_EQ(Archive().Scalar(conta).toInt(), 0);
    resta->LanciEditFrame1->ButtonChiudi->click();
    NienteAperto("both closed");
    EXPECT_TRUE(resta.isNull());
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('|').toStdString();
}

TEST_F(Entry, TextConversionSettingsAreSetAtEveryCall) {
    struct Caso {
        const char* nome;
        Export esporta;
        int utente;
    } casi[] = {{"impo", ShowImpoFormX, 1},
                {"lanci", ShowLanciFormX, 1},
                {"impo, failed", ShowImpoFormX, 99},
                {"lanci, failed", ShowLanciFormX, 99},
                {"impo again", ShowImpoFormX, 1}};
    for (const Caso& c : casi) {
        formats::Settings& s = formats::Current();
        s.DecimalSeparator = QLatin1Char('.');
        s.ThousandSeparator = QLatin1Char(',');
        s.DateSeparator = QLatin1Char('-');
        s.ShortDateFormat = QStringLiteral("yyyy-MM-dd");
        s.TimeSeparator = QLatin1Char('.');
        s.LongTimeFormat = QStringLiteral("hh.nn");
        EXPECT_EQ(c.esporta(c.utente, 0), 0) << c.nome;
        EXPECT_EQ(s.DecimalSeparator, QLatin1Char(',')) << c.nome;
        EXPECT_EQ(s.ThousandSeparator, QLatin1Char('.')) << c.nome;
        EXPECT_EQ(s.DateSeparator, QLatin1Char('/')) << c.nome;
        EXPECT_EQ(s.ShortDateFormat, QStringLiteral("dd/MM/yyyy")) << c.nome;
        EXPECT_EQ(s.TimeSeparator, QLatin1Char(':')) << c.nome;
        EXPECT_EQ(s.LongTimeFormat, QStringLiteral("hh:nn:ss")) << c.nome;
    }
    EXPECT_EQ(Windows(QStringLiteral("ImpoForm")).size(), 2);
    EXPECT_EQ(Windows(QStringLiteral("LanciForm")).size(), 1);
}

TEST_F(Entry, TheApplicationObjectTakesWhatIsStillOpenWithIt) {
    QObject* applicazione = verdixlanci::Applicazione();
    EXPECT_EQ(applicazione->parent(), QCoreApplication::instance());
    EXPECT_EQ(verdixlanci::Applicazione(), applicazione);
    ASSERT_EQ(ShowImpoFormX(1, 0), 0);
    ASSERT_EQ(ShowLanciFormX(1, 0), 0);
    TImpoForm* f = UnicaImpo();
    ASSERT_NE(f, nullptr);
    TLanciForm* l = UnicoLanci();
    ASSERT_NE(l, nullptr);
    QPointer<TImpoForm> finestra = f;
    QPointer<TLanciForm> browser = l;
    QStringList liberati;
    QStringList liberatiBrowser;
    QObject ascolto;
    QObject::connect(f->Modulo(), &QObject::destroyed, &ascolto, [&] { liberati << "modulo"; });
    QObject::connect(f->Contesto(), &QObject::destroyed, &ascolto, [&] { liberati << "contesto"; });
    Liberazioni(l, liberatiBrowser, &ascolto);
    for (QObject* o : {static_cast<QObject*>(f->Modulo()), static_cast<QObject*>(f->Contesto()),
                       static_cast<QObject*>(l->Modulo()), static_cast<QObject*>(l->Contesto())})
        EXPECT_EQ(o->parent(), applicazione);
    EXPECT_EQ(verdixlanci::AperturaAttive(), 2);

    delete applicazione;
    EXPECT_TRUE(finestra.isNull());
    EXPECT_TRUE(browser.isNull());
    EXPECT_EQ(liberati, (QStringList{QStringLiteral("modulo"), QStringLiteral("contesto")}));
    EXPECT_EQ(liberatiBrowser, (QStringList{QStringLiteral("modulo"), QStringLiteral("contesto")}));
    // The next call makes a new one.
    EXPECT_NE(verdixlanci::Applicazione(), nullptr);
    NienteAperto("after");
}
