// Two users on one archive: two host programs, each driven through its scripted mode, on one home
// whose databases a private Firebird server serves, as two people at two desks would work. The
// test's own connections through the same server read what is committed and stand for a third
// program changing a row at the same moment.

#include "HostConn.h"
#include "HostCore.h"
#include "IBX.h"
#include "PrivateFirebirdServer.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kInUso = QStringLiteral("Attenzione: il lancio selezionato è in uso da parte di un "
                                      "altro utente o è già stato eliminato");

// The environment of a program of this test: the administrator password is the server's.
QProcessEnvironment Environment(const QString& password) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("VERDIX_HOME"));
    env.remove(QStringLiteral("VERDIX_ISC_PASSWORD_FILE"));
    env.insert(QStringLiteral("VERDIX_ISC_PASSWORD"), password);
    return env;
}

// A host program in its scripted mode, for one user, on the launch browser.
class DrivenHost {
public:
    DrivenHost(const QString& home, int user, const QString& password) {
        process_.setProcessEnvironment(Environment(password));
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(VERDIX_HOST_EXE),
                       {QStringLiteral("--home"), home, QStringLiteral("--user"),
                        QString::number(user), QStringLiteral("--open"), QStringLiteral("lanci"),
                        QStringLiteral("--drive")});
        opened_ = ReadLine();
    }
    ~DrivenHost() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.write("quit\n");
        process_.closeWriteChannel();
        if (!process_.waitForFinished(60000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    DrivenHost(const DrivenHost&) = delete;
    DrivenHost& operator=(const DrivenHost&) = delete;

    // The line the opening printed.
    const QString& Opened() const { return opened_; }

    // Sends one command and returns its last line ("ok …" or "error …"); the lines before it
    // are kept in Before().
    QString Do(const QString& command) {
        before_.clear();
        process_.write((command + QLatin1Char('\n')).toUtf8());
        for (;;) {
            const QString line = ReadLine();
            if (line.isNull())
                return QStringLiteral("<no answer to ") + command + QStringLiteral(">: ") +
                       QString::fromLocal8Bit(process_.readAllStandardError()).right(2000);
            if (line.startsWith(QStringLiteral("ok ") + command) ||
                line.startsWith(QStringLiteral("error ") + command))
                return line;
            before_ << line;
        }
    }
    const QStringList& Before() const { return before_; }

    // The texts of the message boxes shown since the last call, "TYPE ANSWER TEXT" each.
    QStringList Messages() {
        const QString last = Do(QStringLiteral("messages"));
        EXPECT_TRUE(last.startsWith(QStringLiteral("ok messages"))) << qPrintable(last);
        QStringList out;
        for (const QString& l : before_)
            out << l.mid(int(qstrlen("message ")));
        return out;
    }
    // What a widget shows.
    QString Get(const QString& name) {
        const QString prefix = QStringLiteral("ok get ") + name;
        const QString last = Do(QStringLiteral("get ") + name);
        EXPECT_TRUE(last.startsWith(prefix)) << qPrintable(last);
        return last.mid(prefix.size() + 1);
    }

private:
    // One line of its output, null when none comes in a generous time or the program ended.
    QString ReadLine() {
        QElapsedTimer t;
        t.start();
        while (!process_.canReadLine()) {
            if (t.elapsed() > 120000 ||
                (process_.state() == QProcess::NotRunning && !process_.canReadLine()))
                return QString();
            process_.waitForReadyRead(1000);
        }
        return QString::fromUtf8(process_.readLine()).chopped(1);
    }

    QProcess process_;
    QString opened_;
    QStringList before_;
};

using hosttest::Conn;

class TwoHosts : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            server_ = &testsupport::SharedFirebirdServer();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        oldPassword_ = qgetenv("VERDIX_ISC_PASSWORD");
        qputenv("VERDIX_ISC_PASSWORD", server_->Password().toUtf8());
        ASSERT_TRUE(tmp_.isValid());
        home_ = QDir::toNativeSeparators(tmp_.filePath(QStringLiteral("home")));
        server = QStringLiteral("127.0.0.1/%1").arg(server_->Port());
        // The set-up itself works on the files; the server opens them afterwards.
        QProcess init;
        init.setProcessEnvironment(Environment(server_->Password()));
        init.setProcessChannelMode(QProcess::MergedChannels);
        init.start(QStringLiteral(VERDIX_HOST_EXE),
                   {QStringLiteral("init"), home_, QStringLiteral("--demo"),
                    QStringLiteral("--launches"), QStringLiteral("30"), QStringLiteral("--server"),
                    server});
        ASSERT_TRUE(init.waitForFinished(300000));
        ASSERT_EQ(init.exitCode(), 0) << init.readAll().toStdString();
    }
    void TearDown() override {
        if (oldPassword_.isNull())
            qunsetenv("VERDIX_ISC_PASSWORD");
        else
            qputenv("VERDIX_ISC_PASSWORD", oldPassword_);
    }
    QString Archive() const {
        return hostcore::ServerName(server, hostcore::DemoArchivePath(home_));
    }
    QString Production() const {
        return hostcore::ServerName(server, hostcore::DemoProductionPath(home_));
    }
    // Inserts a launch through a host's "&Nuovo" and "&Memorizza" with this lot; its ID.
    int NewLaunch(DrivenHost& h, const QString& lot) {
        const int before = Conn(Archive())
                               .Scalar(QStringLiteral("SELECT GEN_ID(IDVERDIXLANCICOUNTER, 0) "
                                                      "FROM RDB$DATABASE"))
                               .toInt();
        EXPECT_EQ(h.Do(QStringLiteral("click ButtonNuovo")), "ok click ButtonNuovo");
        EXPECT_EQ(h.Get(QStringLiteral("NotebookEdit")), "Inserimento");
        EXPECT_EQ(h.Do(QStringLiteral("set LanciEditFrame2/EditLotto ") + lot),
                  "ok set LanciEditFrame2/EditLotto " + lot);
        EXPECT_EQ(h.Do(QStringLiteral("click ButtonMemorizza")), "ok click ButtonMemorizza");
        EXPECT_EQ(h.Messages(), QStringList());
        EXPECT_EQ(h.Get(QStringLiteral("NotebookEdit")), "Consultazione");
        return before + 1;
    }

    testsupport::PrivateFirebirdServer* server_ = nullptr;
    QTemporaryDir tmp_;
    QString home_, server;
    QByteArray oldPassword_;
};

TEST_F(TwoHosts, TheHomeIsNamedTheServerWay) {
    // The user database through its dati.ini; the archive and the production database by name.
    EXPECT_EQ(hostcore::UserDatabaseName(home_),
              server + QLatin1Char(':') + hostcore::UserDatabasePath(home_));
    Conn user(hostcore::UserDatabaseName(home_));
    EXPECT_EQ(user.Scalar(QStringLiteral("SELECT VALORE FROM TABDORVANE WHERE UTENTE=2 AND "
                                         "PARAMETRO='Archivio'"))
                  .toString(),
              Archive());
    Conn archive(Archive());
    EXPECT_EQ(archive.Scalar(QStringLiteral("SELECT TESTO FROM TABX WHERE NOME='DBProduzLanci'"))
                  .toString(),
              Production());
    EXPECT_EQ(archive.Scalar(QStringLiteral("SELECT COUNT(*) FROM VERDIXLANCI")).toInt(), 30);
    EXPECT_EQ(Conn(Production()).Scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE")), 1);
    // The server's password is not written into any file of the home.
    for (const QString& dir :
         {QStringLiteral("user"), QStringLiteral("dati"), QStringLiteral("produzione")}) {
        QFile ini(QDir(home_).filePath(dir + QStringLiteral("/dati.ini")));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << qPrintable(dir);
        const QByteArray text = ini.readAll();
        EXPECT_TRUE(text.contains(("Nome Server=" + server).toUtf8())) << text.toStdString();
        EXPECT_FALSE(text.contains(server_->Password().toUtf8()));
    }
}

TEST_F(TwoHosts, TheProbeRefusesOnlyARowBeingChangedAndSavesAreSeenAfterARefresh) {
    DrivenHost a(home_, 1, server_->Password());
    DrivenHost b(home_, 2, server_->Password());
    ASSERT_EQ(a.Opened(), "ok open lanci TLanciForm");
    ASSERT_EQ(b.Opened(), "ok open lanci TLanciForm");

    // A save by one is seen by the other after a refresh, not before.
    const int id = NewLaunch(a, QStringLiteral("LOTTO-A"));
    const QString sid = QString::number(id);
    EXPECT_EQ(Conn(Archive())
                  .Scalar(QStringLiteral("SELECT LOTTO FROM VERDIXLANCI WHERE ID=") + sid)
                  .toString(),
              "LOTTO-A");
    EXPECT_EQ(b.Do("select " + sid), "error select " + sid + ": no row with ID " + sid);
    EXPECT_EQ(b.Do("click ButtonAggiorna"), "ok click ButtonAggiorna");
    EXPECT_EQ(b.Do("select " + sid), "ok select " + sid);
    EXPECT_EQ(b.Get("LanciEditFrame1/EditLotto"), "LOTTO-A");

    // One user on the edit page holds nothing: the other may edit the same launch.
    EXPECT_EQ(a.Do("select " + sid), "ok select " + sid);
    EXPECT_EQ(a.Do("click ButtonEdit"), "ok click ButtonEdit");
    EXPECT_EQ(a.Get("NotebookEdit"), "Inserimento");
    EXPECT_EQ(b.Do("click ButtonEdit"), "ok click ButtonEdit");
    EXPECT_EQ(b.Messages(), QStringList());
    EXPECT_EQ(b.Get("NotebookEdit"), "Inserimento");
    EXPECT_EQ(b.Do("click ButtonAnnulla"), "ok click ButtonAnnulla");
    EXPECT_EQ(a.Do("click ButtonAnnulla"), "ok click ButtonAnnulla");

    // A change not yet committed by another program: edit, delete and transfer are refused at
    // once, and nothing is written.
    {
        Conn other(Archive());
        other.Exec("UPDATE VERDIXLANCI SET LOTTO='ALTRO' WHERE ID=" + sid);
        for (const char* button : {"ButtonEdit", "ButtonElimina", "ButtonMettiInProd"}) {
            SCOPED_TRACE(button);
            QElapsedTimer t;
            t.start();
            EXPECT_EQ(b.Do(QStringLiteral("click ") + QLatin1String(button)),
                      QStringLiteral("ok click ") + QLatin1String(button));
            EXPECT_LT(t.elapsed(), 20000); // refused, not waited for
            EXPECT_EQ(b.Messages(), QStringList{"warning ok " + kInUso});
            EXPECT_EQ(b.Get("NotebookEdit"), "Consultazione");
        }
        other.tr.Rollback();
    }
    Conn after(Archive());
    EXPECT_EQ(after.Scalar("SELECT LOTTO FROM VERDIXLANCI WHERE ID=" + sid).toString(), "LOTTO-A");
    EXPECT_TRUE(after.Scalar("SELECT DATAORA_TRASFPROD FROM VERDIXLANCI WHERE ID=" + sid).isNull());
    // The deletion asks first; answered No, the launch stays.
    EXPECT_EQ(b.Do("answer no"), "ok answer no");
    EXPECT_EQ(b.Do("click ButtonElimina"), "ok click ButtonElimina");
    EXPECT_EQ(b.Messages(), QStringList{"confirmation no Confermare l'eliminazione del lancio?"});
    EXPECT_EQ(Conn(Archive()).Scalar("SELECT COUNT(*) FROM VERDIXLANCI WHERE ID=" + sid).toInt(),
              1);
    // Once the other program has let go, the same launch may be edited again.
    EXPECT_EQ(b.Do("click ButtonEdit"), "ok click ButtonEdit");
    EXPECT_EQ(b.Messages(), QStringList());
    EXPECT_EQ(b.Get("NotebookEdit"), "Inserimento");
    EXPECT_EQ(b.Do("click ButtonAnnulla"), "ok click ButtonAnnulla");
}

TEST_F(TwoHosts, ATransferThroughTheServerKeepsBothRowsOrNeither) {
    DrivenHost a(home_, 1, server_->Password());
    DrivenHost b(home_, 2, server_->Password());
    ASSERT_EQ(a.Opened(), "ok open lanci TLanciForm");
    ASSERT_EQ(b.Opened(), "ok open lanci TLanciForm");

    // Both rows.
    const QString kept = QString::number(NewLaunch(a, QStringLiteral("LOTTO-P")));
    EXPECT_EQ(a.Do("select " + kept), "ok select " + kept);
    EXPECT_EQ(a.Do("click ButtonMettiInProd"), "ok click ButtonMettiInProd");
    EXPECT_EQ(a.Messages(), QStringList{"information ok Trasferimento effettuato"});
    {
        Conn archive(Archive()), production(Production());
        EXPECT_EQ(archive.Scalar("SELECT STATUS FROM VERDIXLANCI WHERE ID=" + kept).toString(),
                  "PRONTO");
        EXPECT_EQ(
            archive.Scalar("SELECT OPERATORE_TRASFPROD FROM VERDIXLANCI WHERE ID=" + kept).toInt(),
            1);
        EXPECT_EQ(production.Scalar("SELECT LOTTO FROM VERDIXLANCI WHERE ID=" + kept).toString(),
                  "LOTTO-P");
        EXPECT_EQ(archive.Scalar("SELECT DATAORA_TRASFPROD FROM VERDIXLANCI WHERE ID=" + kept),
                  production.Scalar("SELECT DATAORA_TRASFPROD FROM VERDIXLANCI WHERE ID=" + kept));
    }
    // The other user sees it transferred after a refresh, and cannot transfer it again.
    EXPECT_EQ(b.Do("click ButtonAggiorna"), "ok click ButtonAggiorna");
    EXPECT_EQ(b.Do("select " + kept), "ok select " + kept);
    EXPECT_EQ(b.Do("click ButtonMettiInProd"), "ok click ButtonMettiInProd");
    EXPECT_EQ(b.Messages(), QStringList{"warning ok Il lancio selezionato ha già i riferimenti di "
                                        "trasferimento in produzione"});

    // Neither row: the production insert is refused (another program is inserting the same key
    // there and has not committed), so the archive is not marked either.
    const QString refused = QString::number(NewLaunch(b, QStringLiteral("LOTTO-N")));
    {
        Conn other(Production());
        other.Exec("INSERT INTO VERDIXLANCI (ID, LOTTO) VALUES (" + refused + ", 'ALTRO')");
        EXPECT_EQ(b.Do("select " + refused), "ok select " + refused);
        EXPECT_EQ(b.Do("click ButtonMettiInProd"), "ok click ButtonMettiInProd");
        const QStringList m = b.Messages();
        ASSERT_EQ(m.size(), 1);
        EXPECT_TRUE(m[0].startsWith("error ok Trasferimento in produzione fallito:\\r"))
            << qPrintable(m[0]);
        EXPECT_GT(m[0].size(), int(qstrlen("error ok Trasferimento in produzione fallito:\\r")));
        other.tr.Rollback();
    }
    Conn archive(Archive()), production(Production());
    EXPECT_EQ(production.Scalar("SELECT COUNT(*) FROM VERDIXLANCI WHERE ID=" + refused).toInt(), 0);
    EXPECT_TRUE(
        archive.Scalar("SELECT DATAORA_TRASFPROD FROM VERDIXLANCI WHERE ID=" + refused).isNull());
    EXPECT_TRUE(
        archive.Scalar("SELECT OPERATORE_TRASFPROD FROM VERDIXLANCI WHERE ID=" + refused).isNull());
    EXPECT_EQ(archive.Scalar("SELECT COALESCE(STATUS, '') FROM VERDIXLANCI WHERE ID=" + refused)
                  .toString(),
              "");
    // Once the other program has let go, the same launch goes to production.
    EXPECT_EQ(b.Do("click ButtonMettiInProd"), "ok click ButtonMettiInProd");
    EXPECT_EQ(b.Messages(), QStringList{"information ok Trasferimento effettuato"});
    EXPECT_EQ(
        Conn(Production()).Scalar("SELECT LOTTO FROM VERDIXLANCI WHERE ID=" + refused).toString(),
        "LOTTO-N");
}

} // namespace
