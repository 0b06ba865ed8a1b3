// The transfer of a launch to production, on a demo home: its checks and messages in order, the
// rows it writes in both databases, the refusals that leave both untouched, and the one commit
// over both databases (a failure of the archive side after the production insert keeps neither
// row). One case reaches the production database through a private Firebird server.

#include "Trasferimento.h"

#include "DMVerdixLanci.h"
#include "FormHelpers.h"
#include "HostCore.h"
#include "IBX.h"
#include "MessageBox.h"
#include "PrivateFirebirdServer.h"
#include "QtPrinters.h"
#include "RecordLancio.h"
#include "TabX.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QApplication* App() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_trasferimento";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

const QString kEffettuato = QStringLiteral("Trasferimento effettuato");
const QString kGiaPresente =
    QStringLiteral("Il record corrente è già presente nel DB produz. lanci");
const QString kGiaTrasferito =
    QStringLiteral("Il lancio selezionato ha già i riferimenti di trasferimento in produzione");
const QString kNonTrovato(const QString& percorso) {
    return QStringLiteral("Il DB produz. lanci\r\"") + percorso +
           QStringLiteral("\"\rnon è stato trovato");
}

// A connection of its own to a database (embedded, or a server name with its credentials), for
// preparing rows and reading what the transfer left, each statement committed at once.
class Connessione {
public:
    explicit Connessione(const QString& percorso, const QString& password = {}) {
        if (password.isEmpty()) {
            hostcore::OpenDatabase(db_, percorso);
        } else {
            db_.DatabaseName = percorso;
            db_.Params = {QStringLiteral("user_name=SYSDBA"),
                          QStringLiteral("password=") + password};
            db_.Open();
        }
        t_.Params = {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                     QStringLiteral("nowait")};
        t_.SetDefaultDatabase(&db_);
    }
    void Esegui(const QString& sql) {
        TIBSQL s;
        s.Database = &db_;
        s.ParamCheck = false;
        s.SQL = {sql};
        s.ExecQuery();
        s.Close();
        t_.Commit();
    }
    void Script(const QString& script) { RunSqlScript(db_, script); }
    // The launch's row, column by column (empty when there is none).
    std::vector<QVariant> Riga(int id) {
        TIBSQL s;
        s.Database = &db_;
        s.SQL = {QStringLiteral("SELECT ") + lanci::NomiColonne().join(QLatin1Char(',')) +
                 QStringLiteral(" FROM VERDIXLANCI WHERE ID = ") + QString::number(id)};
        s.ExecQuery();
        std::vector<QVariant> riga;
        if (!s.Eof())
            riga = s.Row();
        s.Close();
        t_.Commit();
        return riga;
    }
    int PrimoId() {
        TIBSQL s;
        s.Database = &db_;
        s.SQL = {QStringLiteral("SELECT MIN(ID) FROM VERDIXLANCI")};
        s.ExecQuery();
        const int id = s.Value(0).toInt();
        s.Close();
        t_.Commit();
        return id;
    }
    TIBDatabase& Db() { return db_; }

private:
    TIBDatabase db_;
    TIBTransaction t_;
};

QVariant ValoreIn(TIBDatabase& db, const QString& sql) {
    TIBSQL s;
    s.Database = &db;
    s.SQL = {sql};
    s.ExecQuery();
    return s.Value(0);
}

int Indice(const char* colonna) {
    return lanci::IndiceColonna(QLatin1String(colonna));
}

// A demo home with a few launches; the launch of the tests has known values and is not
// transferred, and the production database does not hold it.
class Trasferimento : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.path();
        qputenv("VERDIX_HOME", home_.toLocal8Bit());
        hostcore::InitHome(home_, true, 30);
        Riconnetti();
        archivio_ = std::make_unique<Connessione>(hostcore::DemoArchivePath(home_));
        id_ = archivio_->PrimoId();
        ASSERT_GT(id_, 0);
        Prepara(QStringLiteral("NULL"));
        Connessione(Produzione()).Esegui(QStringLiteral("DELETE FROM VERDIXLANCI"));
    }
    void TearDown() override {
        lista_.reset();
        archivio_.reset();
        modulo_.reset();
        contesto_.reset();
        qunsetenv("VERDIX_HOME");
        qunsetenv("VERDIX_ISC_PASSWORD");
    }

    // A new opening: context and data module connect the archive again (an attachment loads
    // the database's commit triggers when it connects).
    void Riconnetti() {
        lista_.reset();
        modulo_.reset();
        contesto_ = std::make_unique<TTabXForm>();
        contesto_->SetUserPerNum(2);
        modulo_ = std::make_unique<TDataModuleVerdixLanci>(nullptr, contesto_.get());
        ASSERT_TRUE(contesto_->IBDatabase1->Connected());
    }

    QString Produzione() const { return hostcore::DemoProductionPath(home_); }

    // The launch untransferred with the given status (an SQL literal), an apostrophe in a text,
    // times with fractions of a second, a date and no production date.
    void Prepara(const QString& status) {
        archivio_->Esegui(
            QStringLiteral("UPDATE VERDIXLANCI SET STATUS = %1, DATAORA_TRASFPROD = NULL, "
                           "OPERATORE_TRASFPROD = NULL, DESCRIZIONE = 'Biscotti d''orzo', "
                           "DATA_CREAZIONE = '2025-03-04 10:11:12.3456', "
                           "DATA_PRODUZIONE = NULL, SCADENZA = '2025-12-31', PESO = 1250 "
                           "WHERE ID = %2")
                .arg(status)
                .arg(id_));
    }

    // The browser's list: the launch of the tests current (or no row at all), read in the
    // context's archive transaction as the browser reads it.
    void ApriLista(bool vuota = false) {
        lista_.reset();
        if (contesto_->IBTransaction1->InTransaction())
            contesto_->IBTransaction1->Rollback(); // a new snapshot
        lista_ = std::make_unique<TIBQuery>();
        lista_->SetDatabase(contesto_->IBDatabase1);
        lista_->SetTransaction(contesto_->IBTransaction1);
        lista_->SQL = {QStringLiteral("SELECT * FROM VERDIXLANCI WHERE ID = ") +
                       QString::number(vuota ? -1 : id_)};
        lista_->Open();
    }
    // The browser's refresh: a new snapshot, the list read again.
    void Aggiorna() {
        ++aggiornamenti_;
        messaggiAlRefresh_ = messaggi_.Count();
        lista_->Close();
        if (contesto_->IBTransaction1->InTransaction())
            contesto_->IBTransaction1->Rollback();
        lista_->Open();
    }
    bool Trasferisci() {
        if (!lista_)
            ApriLista();
        return MettiInProduzione(nullptr, modulo_.get(), lista_.get(), idCorrente_,
                                 [this] { Aggiorna(); });
    }
    void SettaProduzione(const QString& percorso) {
        ASSERT_TRUE(contesto_->SettaValoreTabX(trasferimento::kParametroDB, percorso, false));
    }

    // Both rows as they were before any transfer.
    void VerificaIntatto() {
        const auto riga = archivio_->Riga(id_);
        ASSERT_FALSE(riga.empty());
        EXPECT_TRUE(riga[size_t(Indice("DATAORA_TRASFPROD"))].isNull());
        EXPECT_TRUE(riga[size_t(Indice("OPERATORE_TRASFPROD"))].isNull());
        EXPECT_TRUE(Connessione(Produzione()).Riga(id_).empty());
        EXPECT_EQ(aggiornamenti_, 0);
    }

    QTemporaryDir dir_;
    QString home_;
    MessageRecorder messaggi_;
    std::unique_ptr<TTabXForm> contesto_;
    std::unique_ptr<TDataModuleVerdixLanci> modulo_;
    std::unique_ptr<Connessione> archivio_;
    std::unique_ptr<TIBQuery> lista_;
    int id_ = 0;
    QString idCorrente_;
    int aggiornamenti_ = 0;
    int messaggiAlRefresh_ = -1;
};

} // namespace

// A launch "PRONTO" or without status goes to production with the whole row; the archive row is
// marked with the same time and the operator; a second attempt is refused at the first check.
TEST_F(Trasferimento, ALaunchReadyOrWithoutStatusIsTransferredOnce) {
    for (const char* status : {"'PRONTO'", "NULL"}) {
        SCOPED_TRACE(status);
        Connessione(Produzione()).Esegui(QStringLiteral("DELETE FROM VERDIXLANCI"));
        Prepara(QLatin1String(status));
        messaggi_.Clear();
        aggiornamenti_ = 0;
        ApriLista();
        const QDateTime prima = QDateTime::currentDateTime().addSecs(-1);
        EXPECT_TRUE(Trasferisci());
        const QDateTime dopo = QDateTime::currentDateTime().addSecs(1);
        ASSERT_EQ(messaggi_.Texts(), QStringList{kEffettuato});
        EXPECT_EQ(messaggi_.Last().type, MsgType::Information);
        EXPECT_EQ(aggiornamenti_, 1);
        EXPECT_EQ(messaggiAlRefresh_, 0); // the list is reread before the message
        EXPECT_EQ(idCorrente_, QString::number(id_));

        const auto archivio = archivio_->Riga(id_);
        const auto produzione = Connessione(Produzione()).Riga(id_);
        ASSERT_EQ(produzione.size(), size_t(lanci::NumeroColonne));
        const QDateTime quando = archivio[size_t(Indice("DATAORA_TRASFPROD"))].toDateTime();
        EXPECT_TRUE(quando >= prima && quando <= dopo) << quando.toString().toStdString();
        EXPECT_EQ(quando.time().msec(), 0);
        EXPECT_EQ(archivio[size_t(Indice("OPERATORE_TRASFPROD"))].toInt(), 2);
        EXPECT_EQ(archivio[size_t(Indice("STATUS"))].toString(), QStringLiteral("PRONTO"));
        // Every column as in the archive, the times to the second.
        for (int i = 0; i < lanci::NumeroColonne; ++i) {
            const char* nome = lanci::Colonne()[size_t(i)].Nome;
            QVariant atteso = archivio[size_t(i)];
            if (QLatin1String(nome) == QLatin1String("DATA_CREAZIONE"))
                atteso = QDateTime(QDate(2025, 3, 4), QTime(10, 11, 12));
            EXPECT_EQ(produzione[size_t(i)], atteso) << nome;
        }
        EXPECT_EQ(produzione[size_t(Indice("DESCRIZIONE"))].toString(),
                  QStringLiteral("Biscotti d'orzo"));
        EXPECT_EQ(produzione[size_t(Indice("SCADENZA"))], QVariant(QDate(2025, 12, 31)));
        EXPECT_TRUE(produzione[size_t(Indice("DATA_PRODUZIONE"))].isNull());

        // The refreshed list shows it transferred: refused before anything is opened.
        messaggi_.Clear();
        EXPECT_FALSE(Trasferisci());
        EXPECT_EQ(messaggi_.Texts(), QStringList{kGiaTrasferito});
        EXPECT_EQ(aggiornamenti_, 1);
    }
}

// The checks on the row, in order, each with its warning; nothing is written.
TEST_F(Trasferimento, LaunchesThatCannotGoAreRefusedWithTheirWarning) {
    struct Caso {
        const char* nome;
        const char* modifica; // SET clause on the launch, or null
        bool listaVuota;
        QString messaggio;
    };
    const QString status =
        QStringLiteral("Il lancio selezionato ha uno status che non permette il trasferimento");
    const Caso casi[] = {
        {"lista vuota", nullptr, true, QStringLiteral("Nessun lancio selezionato")},
        {"ora di trasferimento", "DATAORA_TRASFPROD = '2024-01-02 03:04:05'", false,
         kGiaTrasferito},
        {"operatore di trasferimento", "OPERATORE_TRASFPROD = 7", false, kGiaTrasferito},
        {"trasferito e con status", "OPERATORE_TRASFPROD = 7, STATUS = 'LAVORATO'", false,
         kGiaTrasferito},
        {"eliminato", "STATUS = 'ELIMINATO'", false, status},
        {"abortito", "STATUS = 'ABORTITO'", false, status},
        {"lavorato", "STATUS = 'LAVORATO'", false, status},
        {"status in minuscolo", "STATUS = 'pronto'", false, status},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        Prepara(QStringLiteral("NULL"));
        if (c.modifica)
            archivio_->Esegui(QStringLiteral("UPDATE VERDIXLANCI SET %1 WHERE ID = %2")
                                  .arg(QLatin1String(c.modifica))
                                  .arg(id_));
        messaggi_.Clear();
        ApriLista(c.listaVuota);
        EXPECT_FALSE(Trasferisci());
        ASSERT_EQ(messaggi_.Texts(), QStringList{c.messaggio});
        EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
        EXPECT_TRUE(Connessione(Produzione()).Riga(id_).empty());
        EXPECT_EQ(aggiornamenti_, 0);
    }
}

// A launch that another connection is changing fails the probe.
TEST_F(Trasferimento, ALaunchInUseElsewhereIsRefused) {
    ApriLista();
    Connessione altro(hostcore::DemoArchivePath(home_));
    TIBTransaction pendente;
    pendente.Params = {QStringLiteral("concurrency"), QStringLiteral("nowait")};
    pendente.SetDefaultDatabase(&altro.Db());
    TIBSQL s;
    s.Database = &altro.Db();
    s.Transaction = &pendente;
    s.SQL = {QStringLiteral("UPDATE VERDIXLANCI SET PESO = 1 WHERE ID = ") + QString::number(id_)};
    s.ExecQuery();
    EXPECT_FALSE(Trasferisci());
    EXPECT_EQ(messaggi_.Texts(),
              QStringList{QStringLiteral("Attenzione: il lancio selezionato è in uso da parte di "
                                         "un altro utente o è già stato eliminato")});
    pendente.Rollback();
    VerificaIntatto();
}

// The setting naming the production database: missing, or naming no file.
TEST_F(Trasferimento, AMissingOrWrongProductionSettingIsReported) {
    const QString manca = home_ + QStringLiteral("/produzione/manca.fdb");
    const QString cartella = home_ + QStringLiteral("/produzione");
    struct Caso {
        const char* nome;
        QString valore;
        QString messaggio;
    };
    const Caso casi[] = {
        {"vuoto", QString(), QStringLiteral("Manca la configurazione del DB produz. lanci")},
        {"file mancante", manca, kNonTrovato(manca)},
        {"una cartella", cartella, kNonTrovato(cartella)},
    };
    ApriLista();
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        SettaProduzione(c.valore);
        messaggi_.Clear();
        EXPECT_FALSE(Trasferisci());
        ASSERT_EQ(messaggi_.Texts(), QStringList{c.messaggio});
        EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
        VerificaIntatto();
    }
    EXPECT_FALSE(QFileInfo::exists(manca)); // nothing was created in its place
}

// A key that production already holds (put there by other means): refused, the archive row
// untouched, the production row unchanged.
TEST_F(Trasferimento, ALaunchAlreadyInProductionIsRefused) {
    Connessione produzione(Produzione());
    produzione.Esegui(QStringLiteral("INSERT INTO VERDIXLANCI (ID, DESCRIZIONE) VALUES (%1, "
                                     "'altrove')")
                          .arg(id_));
    ApriLista();
    EXPECT_FALSE(Trasferisci());
    ASSERT_EQ(messaggi_.Texts(), QStringList{kGiaPresente});
    EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
    const auto archivio = archivio_->Riga(id_);
    EXPECT_TRUE(archivio[size_t(Indice("DATAORA_TRASFPROD"))].isNull());
    EXPECT_TRUE(archivio[size_t(Indice("OPERATORE_TRASFPROD"))].isNull());
    EXPECT_TRUE(archivio[size_t(Indice("STATUS"))].isNull());
    EXPECT_EQ(produzione.Riga(id_)[size_t(Indice("DESCRIZIONE"))].toString(),
              QStringLiteral("altrove"));
    EXPECT_EQ(aggiornamenti_, 0);
}

// A production database without the launch table: the count fails with the server's error,
// which reaches the caller; nothing is written and the database is let go.
TEST_F(Trasferimento, AProductionDatabaseWithoutTheTableFailsTheCount) {
    const QString vuoto = home_ + QStringLiteral("/produzione/vuoto.fdb");
    {
        TIBDatabase db;
        db.DatabaseName = vuoto;
        db.Params = {QStringLiteral("USER \"SYSDBA\""), QStringLiteral("PASSWORD \"masterkey\"")};
        db.CreateDatabase();
    }
    SettaProduzione(vuoto);
    ApriLista();
    try {
        Trasferisci();
        FAIL() << "the count on a missing table succeeded";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("VERDIXLANCI"))) << e.what();
    }
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
    VerificaIntatto();
    // No connection of the transfer is left on that database.
    TIBDatabase db;
    hostcore::OpenDatabase(db, vuoto);
    TIBTransaction t;
    t.SetDefaultDatabase(&db);
    EXPECT_EQ(ValoreIn(db, QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE "
                                          "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                                          "MON$SYSTEM_FLAG = 0"))
                  .toInt(),
              0);
}

// A write refused by either database, and a refusal of the archive at commit time, after the
// production insert: the error with the flow's prefix, and neither database keeps anything.
TEST_F(Trasferimento, AFailureOnEitherSideLeavesNeitherRow) {
    struct Caso {
        const char* nome;
        bool inArchivio; // the trigger is in the archive, otherwise in production
        const char* trigger;
        QString prefisso;
    };
    const Caso casi[] = {
        {"aggiornamento rifiutato", true,
         "CREATE TRIGGER T_RIFIUTA FOR VERDIXLANCI BEFORE UPDATE AS BEGIN "
         "IF (NEW.DATAORA_TRASFPROD IS NOT NULL) THEN EXCEPTION E_RIFIUTO; END",
         QStringLiteral("Fallito aggiornamento lancio corrente\r")},
        {"inserimento rifiutato", false,
         "CREATE TRIGGER T_RIFIUTA FOR VERDIXLANCI BEFORE INSERT AS BEGIN "
         "EXCEPTION E_RIFIUTO; END",
         QStringLiteral("Trasferimento in produzione fallito:\r")},
        // The archive refuses only when it is about to keep the mark: the production row is
        // written by then and prepared, and must go too.
        {"archivio rifiuta il commit", true,
         "CREATE TRIGGER T_RIFIUTA ON TRANSACTION COMMIT AS BEGIN "
         "IF (EXISTS(SELECT 1 FROM VERDIXLANCI WHERE ID = {ID} AND DATAORA_TRASFPROD IS NOT NULL)) "
         "THEN EXCEPTION E_RIFIUTO; END",
         QStringLiteral("Trasferimento in produzione fallito:\r")},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        Connessione db(c.inArchivio ? hostcore::DemoArchivePath(home_) : Produzione());
        db.Script(QStringLiteral("CREATE EXCEPTION E_RIFIUTO 'rifiutato dal test';\n"
                                 "SET TERM ^ ;\n%1^\nSET TERM ; ^\n")
                      .arg(QString::fromLatin1(c.trigger).replace(QStringLiteral("{ID}"),
                                                                  QString::number(id_))));
        Riconnetti();
        messaggi_.Clear();
        ApriLista();
        EXPECT_FALSE(Trasferisci());
        ASSERT_EQ(messaggi_.Count(), 1);
        EXPECT_EQ(messaggi_.Last().type, MsgType::Error);
        EXPECT_TRUE(messaggi_.Last().text.startsWith(c.prefisso))
            << messaggi_.Last().text.toStdString();
        EXPECT_TRUE(messaggi_.Last().text.contains(QStringLiteral("rifiutato dal test")))
            << messaggi_.Last().text.toStdString();
        VerificaIntatto();
        db.Script(QStringLiteral("DROP TRIGGER T_RIFIUTA;\nDROP EXCEPTION E_RIFIUTO;\n"));
    }
    // Nothing is left pending on either side: the same launch now goes through.
    Riconnetti();
    messaggi_.Clear();
    ApriLista();
    EXPECT_TRUE(Trasferisci());
    EXPECT_EQ(messaggi_.Texts(), QStringList{kEffettuato});
    EXPECT_EQ(Connessione(Produzione()).Riga(id_).size(), size_t(lanci::NumeroColonne));
}

// The production database behind a Firebird server, named the server way.
TEST_F(Trasferimento, TheProductionDatabaseIsReachedThroughAServer) {
    testsupport::PrivateFirebirdServer* server = nullptr;
    try {
        server = &testsupport::SharedFirebirdServer();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    const QString percorso = server->DatabasePath(QStringLiteral("produzione.fdb"));
    const QString nome = server->ConnectionString(percorso);
    {
        TIBDatabase db;
        db.DatabaseName = nome;
        db.Params = {QStringLiteral("USER \"SYSDBA\""),
                     QStringLiteral("PASSWORD \"%1\"").arg(server->Password()),
                     QStringLiteral("PAGE_SIZE 4096")};
        db.CreateDatabase();
        hostcore::RunSchema(db, QStringLiteral("production.sql"));
    }
    qputenv("VERDIX_ISC_PASSWORD", server->Password().toUtf8());
    SettaProduzione(nome);
    ApriLista();
    EXPECT_TRUE(Trasferisci());
    EXPECT_EQ(messaggi_.Texts(), QStringList{kEffettuato});
    const auto riga = Connessione(nome, server->Password()).Riga(id_);
    ASSERT_EQ(riga.size(), size_t(lanci::NumeroColonne));
    EXPECT_EQ(riga[size_t(Indice("STATUS"))].toString(), QStringLiteral("PRONTO"));
    EXPECT_EQ(riga[size_t(Indice("OPERATORE_TRASFPROD"))].toInt(), 2);
    EXPECT_EQ(riga[size_t(Indice("DATAORA_TRASFPROD"))],
              archivio_->Riga(id_)[size_t(Indice("DATAORA_TRASFPROD"))]);
}

// A production server that does not answer: the opening routine's own messages (its server
// question cancelled), and nothing is written.
TEST_F(Trasferimento, AProductionServerThatIsDownStopsTheTransfer) {
    SettaProduzione(QStringLiteral("127.0.0.1/1:/dati/produzione.fdb"));
    ApriLista();
    ModalHook annulla([](QDialog* d) {
        d->findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
        return d->result();
    });
    EXPECT_FALSE(Trasferisci());
    EXPECT_EQ(annulla.Calls(), 1);
    EXPECT_EQ(messaggi_.Texts(),
              (QStringList{QStringLiteral("Non trovato dati.ini"),
                           QStringLiteral("Apertura / creazione del database non riuscita!")}));
    VerificaIntatto();
}
