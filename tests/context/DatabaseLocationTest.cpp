// Opening and creating databases through "dati.ini": embedded in a local directory, through a
// private Firebird server on 127.0.0.1 by alias, by network path and by the server the user names,
// shared directories translated into the server's own paths, and the server dialog.

#include "ContextFixture.h"

#include "DatabaseLocation.h"
#include "FormHelpers.h"
#include "IBX.h"
#include "IniFile.h"
#include "Paths.h"
#include "PrivateFirebirdServer.h"
#include "Process.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

const QString kCreato = QStringLiteral("Effettuata creazione data base");
const QString kNonTrovato = QStringLiteral("Non trovato dati.ini");
const QString kNonRiuscita = QStringLiteral("Apertura / creazione del database non riuscita!");
// The top-level domain ".invalid" is reserved and does not resolve, so an attempt on this server
// fails at the name lookup on whatever machine the tests run.
const QString kNessunServer = QStringLiteral("vx-nohost.invalid");

// Dialog answers.
int Annulla(QDialog* d) {
    d->findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
    return d->result();
}
// Closing the window is a third outcome beside OK and Cancel: the dialog ends with 0 here, where
// the Cancel button gives 2.
int ChiudiSenzaPulsante(QDialog* d) {
    d->close();
    return d->result();
}
// The two texts are captured by value because the returned function runs later, when the dialog
// opens, and by then the temporaries passed in may be gone.
std::function<int(QDialog*)> Conferma(const QString& server, const QString& lettera) {
    return [server, lettera](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(server);
        d->findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(lettera);
        d->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
        return d->result();
    };
}

// What one call of Apri left behind, copied out before its connection and recorders are destroyed.
// The page size and dialect stay 0 when no connection was made.
struct Esito {
    bool ok = false;
    bool connesso = false;
    QString nome; // the name of the last attempt
    QStringList messaggi;
    int dialoghi = 0;
    int pageSize = 0, dialetto = 0; // of the open database
};

class PosizioneTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(dir_.isValid());
        // A password left in the environment of the machine could let a connection succeed that a
        // test expects to fail, so both sources are cleared and a test that needs one sets it
        // itself.
        env_.Unset("VERDIX_ISC_PASSWORD");
        env_.Unset("VERDIX_ISC_PASSWORD_FILE");
        // Nothing may land in the current directory: it is a folder of the test's own.
        cwd_ = QDir::currentPath();
        QDir().mkpath(Percorso(QStringLiteral("cwd")));
        QDir::setCurrent(Percorso(QStringLiteral("cwd")));
    }
    void TearDown() override {
        // Hidden entries are listed too, so a database or INI file written through a relative path
        // by mistake fails the test. A test that must put something there sets permettiCwd_
        // beforehand.
        EXPECT_TRUE(QDir(Percorso(QStringLiteral("cwd")))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty() ||
                    permettiCwd_);
        // The process has to leave the temporary directory here, since dir_ removes it when the
        // fixture is destroyed, after TearDown.
        QDir::setCurrent(cwd_);
    }

    QString Percorso(const QString& rel) const { return dir_.path() + QLatin1Char('/') + rel; }
    // A new directory of the test, with its trailing "/".
    QString Cartella(const QString& rel) const {
        const QString p = Percorso(rel);
        EXPECT_TRUE(QDir().mkpath(p));
        return p + QLatin1Char('/');
    }
    // The file is flushed and closed when f goes out of scope, so the code under test reads the
    // whole text. A failed assertion returns from this function only; the calling test goes on.
    static void Scrivi(const QString& file, const QByteArray& testo) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testo);
    }
    // The marker tells a file that is missing from one that is there but empty, which lets a
    // single comparison also check that no file was created.
    static QByteArray Leggi(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<manca>");
    }
    // The page size differs from the 4096 that the tests expect of a database created by
    // ApriOCreaDatabase. The connection is closed again so that the file is free for the call
    // under test.
    static void CreaEmbedded(const QString& file) {
        TIBDatabase db;
        db.DatabaseName = file;
        db.Params = {QStringLiteral("USER \"SYSDBA\""), QStringLiteral("PAGE_SIZE 8192")};
        db.CreateDatabase();
        db.Close();
    }

    // Runs one opening and gathers its effects. The recorder and the dialog hook must be in place
    // before the call, as messages and the server question come up during it. The default answer
    // cancels, so a dialog that a case did not expect is still counted in dialoghi and makes its
    // comparison with 0 fail.
    Esito Apri(const QString& dir, const QString& file,
               std::function<int(QDialog*)> dialogo = Annulla, const QString& password = {}) {
        Esito e;
        MessageRecorder messaggi;
        ModalHook hook(std::move(dialogo));
        TIBDatabase conn;
        e.ok = ApriOCreaDatabase(conn, dir, file, nullptr, password);
        e.connesso = conn.Connected();
        e.nome = conn.DatabaseName;
        e.messaggi = messaggi.Texts();
        e.dialoghi = hook.Calls();
        // The page size and dialect are asked of the open database itself through its monitoring
        // table. Query and transaction live in this inner block, so they are finished and gone
        // before the connection is destroyed.
        if (e.connesso) {
            TIBTransaction tr;
            tr.SetDefaultDatabase(&conn);
            TIBSQL q;
            q.Database = &conn;
            q.Transaction = &tr;
            q.SQL = QStringList{QStringLiteral("SELECT MON$PAGE_SIZE, MON$SQL_DIALECT FROM "
                                               "MON$DATABASE")};
            q.ExecQuery();
            e.pageSize = q.Value(0).toInt();
            e.dialetto = q.Value(1).toInt();
            q.Close();
            tr.Commit();
        }
        return e;
    }

    QTemporaryDir dir_;
    EnvGuard env_;
    QString cwd_;
    bool permettiCwd_ = false;
};

// --- translation of shared directories and connection names

TEST_F(PosizioneTest, SharedDirectoriesAreTranslatedIntoTheServersPaths) {
    struct Caso {
        QString directory, percorsoNelServer;
        QString percorso;
        bool conNome, fallito;
    };
    // A share named by one letter is taken as a drive: "\\SRV\C\Dati\" gives "SRV:C:\Dati\", with
    // the separators kept as written. A longer share name needs the path in the server, which
    // takes the place of everything after the host: "\\SRV\Archivi\Dati\" with "E:\Archivi\" gives
    // "SRV:E:\Archivi\", without "Dati". When that path is empty the result is empty too and
    // Fallito is set.
    const Caso casi[] = {
        {"\\\\SRV\\C\\Dati\\", "", "SRV:C:\\Dati\\", false, false},
        {"\\\\SRV\\C\\", "", "SRV:C:\\", false, false},
        {"\\\\127.0.0.1/3050\\D\\Arch\\Sub\\", "", "127.0.0.1/3050:D:\\Arch\\Sub\\", false, false},
        {"//SRV/C/Dati/", "", "SRV:C:/Dati/", false, false},
        {"\\\\SRV\\Archivi\\Dati\\", "E:\\Archivi\\", "SRV:E:\\Archivi\\", true, false},
        {"//SRV/Archivi/", "/srv/archivi/", "SRV:/srv/archivi/", true, false},
        {"\\\\SRV\\Archivi\\Dati\\", "", "", true, true},
    };
    for (const Caso& c : casi) {
        // A recorder for each case makes the count below that case's own: one message for a failed
        // translation, none otherwise.
        MessageRecorder messaggi;
        const PercorsoUNC r = TraduciPercorsoUNC(c.directory, c.percorsoNelServer);
        EXPECT_EQ(r.Percorso, c.percorso) << c.directory.toStdString();
        EXPECT_EQ(r.ConNome, c.conNome) << c.directory.toStdString();
        EXPECT_EQ(r.Fallito, c.fallito) << c.directory.toStdString();
        EXPECT_EQ(messaggi.Count(), c.fallito ? 1 : 0) << c.directory.toStdString();
    }
    MessageRecorder messaggi;
    // The failing case is repeated on its own to check the wording, which must name the share, and
    // that the message is a plain one and not an error.
    TraduciPercorsoUNC(QStringLiteral("\\\\SRV\\Archivi\\Dati\\"), QString());
    ASSERT_EQ(messaggi.Count(), 1);
    EXPECT_EQ(messaggi.Last().type, MsgType::Plain);
    EXPECT_EQ(
        messaggi.Last().text,
        QStringLiteral("Attenzione: il disco con gli archivi è stato condiviso in rete con un "
                       "nome - Archivi - e non con la lettera che lo identifica. Si consiglia "
                       "di correggere la condivisione oppure di correggere manualmente la "
                       "sezione Percorso Nel Server nel file Dati.ini accanto al database"));
}

TEST_F(PosizioneTest, ConnectionNames) {
    struct Caso {
        QString path, server, lettera, atteso;
    };
    const Caso casi[] = {
        {"/dati\\user\\user.fdb", "", "", "/dati/user/user.fdb"},
        {"SRV:C:\\Dati\\user.fdb", "", "", "SRV:C:\\Dati\\user.fdb"}, // already on a server
        // A path on this kind of server, joined to its file name the system's way.
        {"127.0.0.1/3051:/srv/dati\\archivio.fdb", "", "", "127.0.0.1/3051:/srv/dati/archivio.fdb"},
        {"SRV:archivio", "", "", "SRV:archivio"},
        {"C:\\Dati\\user.fdb", "SRV", "D", "SRV:D:\\Dati\\user.fdb"},
        {"C:\\Dati\\user.fdb", "SRV", "", "SRV:C:\\Dati\\user.fdb"},
        {"/srv/dati\\user.fdb", "127.0.0.1/3051", "D", "127.0.0.1/3051:/srv/dati/user.fdb"},
        {"archivio", "SRV", "", "SRV:archivio"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(NomeConnessione(c.path, c.server, c.lettera), c.atteso) << c.path.toStdString();
}

// --- local directories, embedded

TEST_F(PosizioneTest, LocalDirectoriesThroughDatiIni) {
    enum class Db { Manca, Esiste };
    struct Caso {
        const char* nome;
        QByteArray datiIni; // empty: no dati.ini
        const char* nomeIni;
        Db db;
        std::function<int(QDialog*)> dialogo;
        bool atteso;
        QStringList messaggi;
        int dialoghi;
        bool localeDopo; // the database file is there afterwards
    };
    // Without a dati.ini the outcome depends on the file alone: one that exists is opened
    // silently, a missing one is created and announced with kCreato. In the network path case
    // localeDopo is false, which checks that the failure does not end in a database created
    // locally, and no dialog is expected either.
    const Caso casi[] = {
        {"esistente", {}, "dati.ini", Db::Esiste, Annulla, true, {}, 0, true},
        {"creato", {}, "dati.ini", Db::Manca, Annulla, true, {kCreato}, 0, true},
        {"chiavi ignote e righe rotte",
         "spazzatura\r\n[CONFIG]\r\nQualcosa=1\r\nriga senza uguale\r\n=vuoto\r\n[ALTRO]\r\n"
         "Nome Server=" +
             kNessunServer.toUtf8() + "\r\nAlias=a\r\n",
         "dati.ini",
         Db::Esiste,
         Annulla,
         true,
         {},
         0,
         true},
        // The alias cannot be reached: the directory itself is tried next.
        {"alias irraggiungibile",
         "[CONFIG]\r\nNome Server=" + kNessunServer.toUtf8() + "\r\nAlias=archivio\r\n",
         "dati.ini",
         Db::Manca,
         Annulla,
         true,
         {kCreato},
         0,
         true},
        // A network path is the only attempt, even when it fails; the name's case does not matter.
        {"percorso di rete",
         "[config]\r\nnome server=" + kNessunServer.toUtf8() + "\r\nPercorsoDatabase=/srv/dati\r\n",
         "DATI.INI",
         Db::Manca,
         Annulla,
         false,
         {},
         0,
         false},
    };
    int n = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // Each case gets a numbered directory of its own; a database left by an earlier case would
        // turn a creation into a plain opening and the creation message would not appear.
        const QString dir = Cartella(QStringLiteral("locale%1").arg(++n));
        const QString ini = dir + QLatin1String(c.nomeIni);
        if (!c.datiIni.isEmpty())
            Scrivi(ini, c.datiIni);
        if (c.db == Db::Esiste)
            CreaEmbedded(dir + QStringLiteral("user.fdb"));

        const Esito e = Apri(dir, QStringLiteral("user.fdb"), c.dialogo);
        EXPECT_EQ(e.ok, c.atteso);
        EXPECT_EQ(e.connesso, c.atteso);
        EXPECT_EQ(e.messaggi, c.messaggi);
        EXPECT_EQ(e.dialoghi, c.dialoghi);
        EXPECT_EQ(QFileInfo::exists(dir + QStringLiteral("user.fdb")), c.localeDopo);
        if (c.atteso) {
            EXPECT_EQ(e.nome, dir + QStringLiteral("user.fdb"));
            EXPECT_EQ(e.dialetto, 3);
        }
        // The page size is checked only where the code under test made the database, because the
        // files prepared by CreaEmbedded have pages of 8192 bytes.
        if (c.db == Db::Manca && c.atteso) {
            EXPECT_EQ(e.pageSize, 4096);
        }
        // dati.ini is read, never written here.
        EXPECT_EQ(Leggi(ini), c.datiIni.isEmpty() ? QByteArray("<manca>") : c.datiIni);
        // The names are matched without regard to case, so a second file spelled "dati.ini"
        // written beside the "DATI.INI" of the last case would be counted and give 2 instead of 1.
        EXPECT_EQ(
            QDir(dir).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::IgnoreCase).size(),
            c.datiIni.isEmpty() ? 0 : 1);
    }
}

TEST_F(PosizioneTest, ADirectoryThatCannotHoldADatabaseEndsWithTheServerQuestion) {
    // A plain file stands where the path needs a folder, so neither "sotto" nor a database below
    // it can be created, whatever rights the process has.
    Scrivi(Percorso(QStringLiteral("file")), "x");
    // The question cancelled or closed without a button names no server.
    for (const auto& risposta : {std::function<int(QDialog*)>(Annulla),
                                 std::function<int(QDialog*)>(ChiudiSenzaPulsante)}) {
        const Esito e = Apri(Percorso(QStringLiteral("file/sotto/")), QString(), risposta);
        EXPECT_FALSE(e.ok);
        EXPECT_FALSE(e.connesso);
        // The order matters: the first message belongs to the question about the server, the
        // second is the final failure once the answer has named none.
        EXPECT_EQ(e.messaggi, (QStringList{kNonTrovato, kNonRiuscita}));
        EXPECT_EQ(e.dialoghi, 1);
        EXPECT_EQ(e.nome, Percorso(QStringLiteral("file/sotto/archivio.fdb"))); // the default name
    }
}

// Another process of the embedded engine holding a database file: the command-line SQL tool,
// attached to it and waiting for input. Gone with the object.
class FileTenuto {
public:
    // The sleeping command keeps the tool's input open without sending anything. With an input at
    // its end the tool would quit at once and release the database. The constructor returns only
    // when the file is really held, so the caller can test against it straight away.
    explicit FileTenuto(const QString& file) {
        const QString comando =
            QStringLiteral("sleep 600 | exec isql-fb -q -u SYSDBA '%1'").arg(file);
        QString errore;
        if (!figlio_.Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), comando},
                           testsupport::CleanEnvironment(), file + QStringLiteral(".log"), &errore))
            throw std::runtime_error(errore.toStdString());
        // Attached once one of its processes has the file open.
        const QString bersaglio = QFileInfo(file).canonicalFilePath();
        // With 2000 rounds of 10 ms the wait lasts at least 20 seconds before it gives up. It ends
        // sooner when the child has exited, and in both cases the constructor throws, so a test
        // cannot run with the file free.
        for (int i = 0; i < 2000 && figlio_.Running(); ++i) {
            if (Aperto(bersaglio))
                return;
            QThread::msleep(10);
        }
        throw std::runtime_error("the SQL tool did not attach to " + file.toStdString());
    }

private:
    // Looks through the open descriptors of the other processes for a link to the file. The
    // comparison is on text, which is why the caller passes the canonical path. Entries of /proc
    // that are not numbers convert to 0 and are skipped, and so is this process, whose own use of
    // the file would prove nothing about the tool.
    static bool Aperto(const QString& file) {
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QDir fd(QStringLiteral("/proc/%1/fd").arg(pid));
            if (pid.toInt() <= 0 || pid.toInt() == int(QCoreApplication::applicationPid()))
                continue;
            for (const QFileInfo& f :
                 fd.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (f.symLinkTarget() == file)
                    return true;
        }
        return false;
    }
    testsupport::ChildProcess figlio_;
};

TEST_F(PosizioneTest, AFileThatIsThereButCannotBeOpenedIsReportedWithItsCause) {
    // Root opens any file whatever its mode: the files below cannot be opened by anyone.
    enum class Come { NonDatabase, Cartella, Tenuto };
    struct Caso {
        const char* nome;
        Come come;
        const char* motivo; // a part of the server's message
    };
    // An empty motivo is contained in whatever text is reported, so the first two cases only
    // require that some cause is given. The third also pins the engine's own wording.
    const Caso casi[] = {
        {"non è un database", Come::NonDatabase, ""},
        {"una cartella al posto del file", Come::Cartella, ""},
        {"tenuto da un altro processo", Come::Tenuto,
         "Database already opened with engine instance, incompatible with current"},
    };
    // The file gives a drive letter but no server. In that state the server question would be
    // asked if the code got that far, so a dialog count of 0 below shows that it stopped earlier.
    const QByteArray datiIni = "[CONFIG]\r\nLettera Disco Server=D\r\n";
    int n = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const QString dir = Cartella(QStringLiteral("esistente%1").arg(++n));
        const QString file = dir + QStringLiteral("user.fdb");
        Scrivi(dir + QStringLiteral("dati.ini"), datiIni);
        // Declared outside the branch so that the other process holds the file until the end of
        // this round, past the checks below.
        std::unique_ptr<FileTenuto> tenuto;
        if (c.come == Come::NonDatabase)
            Scrivi(file, QByteArray(8192, 'x'));
        if (c.come == Come::Cartella) {
            ASSERT_TRUE(QDir().mkpath(file));
        }
        if (c.come == Come::Tenuto) {
            // The database is created and closed here before the tool attaches; a connection still
            // open in this process would get in the way of the tool's own.
            CreaEmbedded(file);
            tenuto = std::make_unique<FileTenuto>(file);
        }
        const QByteArray prima = c.come == Come::NonDatabase ? Leggi(file) : QByteArray();
        // The listing is taken after the case is fully prepared, including the tool's log file, so
        // a difference found later comes from the call under test.
        const QStringList elenco = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        MessageRecorder messaggi;
        ModalHook hook(Annulla);
        TIBDatabase conn;
        EXPECT_FALSE(ApriOCreaDatabase(conn, dir, QStringLiteral("user.fdb")));
        EXPECT_FALSE(conn.Connected());
        // Only the cause: no creation, no question about the server.
        EXPECT_EQ(hook.Calls(), 0);
        ASSERT_EQ(messaggi.Count(), 1) << messaggi.Texts().join('|').toStdString();
        EXPECT_EQ(messaggi.Last().type, MsgType::Error);
        const QString testo = messaggi.Last().text;
        const QString inizio = QStringLiteral("Impossibile aprire il database ") + file +
                               QStringLiteral(": il file esiste ma non può essere aperto\r");
        EXPECT_TRUE(testo.startsWith(inizio)) << testo.toStdString();
        // After the fixed opening, which ends with a carriage return, something other than blanks
        // must follow: the cause itself, without which the user could not tell a damaged file from
        // a busy one.
        EXPECT_FALSE(testo.mid(inizio.size()).trimmed().isEmpty()) << testo.toStdString();
        EXPECT_TRUE(testo.contains(QLatin1String(c.motivo))) << testo.toStdString();
        // Everything stays as it was.
        EXPECT_EQ(Leggi(dir + QStringLiteral("dati.ini")), datiIni);
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), elenco);
        // (A database held by another program is that program's to write.)
        if (c.come == Come::NonDatabase) {
            EXPECT_EQ(Leggi(file), prima);
        }
    }
}

TEST_F(PosizioneTest, SharedDirectoriesWithoutDatiIni) {
    struct Caso {
        QString directory;
        QString nome; // of the one attempt, empty when none is made
        QStringList messaggi;
        int dialoghi;
    };
    const QString consiglio = QStringLiteral(
        "Attenzione: il disco con gli archivi è stato condiviso in rete con un nome - Archivi - e "
        "non con la lettera che lo identifica. Si consiglia di correggere la condivisione oppure "
        "di "
        "correggere manualmente la sezione Percorso Nel Server nel file Dati.ini accanto al "
        "database");
    const Caso casi[] = {
        {"\\\\" + kNessunServer + "\\C\\Dati\\",
         kNessunServer + ":C:\\Dati\\user.fdb",
         {kNonTrovato, kNonRiuscita},
         1},
        {"//" + kNessunServer + "/C/Dati/",
         kNessunServer + ":C:/Dati/user.fdb",
         {kNonTrovato, kNonRiuscita},
         1},
        {"\\\\" + kNessunServer + "\\Archivi\\Dati\\", QString(), {consiglio}, 0},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.directory.toStdString());
        const Esito e = Apri(c.directory, QStringLiteral("user.fdb"));
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.nome, c.nome);
        EXPECT_EQ(e.messaggi, c.messaggi);
        EXPECT_EQ(e.dialoghi, c.dialoghi);
    }
}

// --- the server dialog

TEST_F(PosizioneTest, TheTwoFieldDialog) {
    // These are the texts of the bare form. ChiediServer replaces the title, the prompt and the
    // content of the first field before it shows the dialog, which a later test compares.
    TPuxIn2Form form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dialog"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Inserisci data e numero:"));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("Edit1"));
    EXPECT_EQ(form.Edit2->text(), QString());
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_LT(form.Edit1->geometry().right(), form.Edit2->geometry().left()); // side by side
    EXPECT_EQ(form.Edit1->y(), form.Edit2->y());

    struct Caso {
        std::function<int(QDialog*)> azione;
        int esito;
    };
    // The form keeps three outcomes apart in Esito: 1 for OK, 2 for Cancel and 0 when the window
    // is closed without either button.
    const Caso casi[] = {{Conferma(QStringLiteral("a"), QStringLiteral("b")), 1},
                         {Annulla, 2},
                         {ChiudiSenzaPulsante, 0}};
    for (const Caso& c : casi) {
        TPuxIn2Form f;
        QWidget* fuoco = nullptr;
        ModalHook hook([&](QDialog* d) {
            // The focus is read while the dialog is open and before the answer closes it. The
            // first field must have it, so that the user can type the server at once.
            fuoco = d->focusWidget();
            return c.azione(d);
        });
        ShowModal(&f);
        EXPECT_EQ(f.Esito, c.esito);
        EXPECT_EQ(fuoco, f.Edit1);
    }
}

TEST_F(PosizioneTest, TheServerQuestionAsksOnlyWithoutAServerAndWritesWhatWasTyped) {
    // An untouched form gives the label's normal height, the reference for the shift checked at
    // the end of this test.
    const TPuxIn2Form standard;
    struct Caso {
        const char* nome;
        QByteArray datiIni;
        std::function<int(QDialog*)> risposta;
        QString server, lettera;
        int dialoghi;
        QStringList chiavi; // of [CONFIG] afterwards
    };
    // Only a missing server leads to the question: a letter alone, as in the last case, does not
    // prevent it. An empty letter is not written, so "senza lettera" leaves a single key. On
    // cancel nothing is added to the file, and the letter F it already held is still returned with
    // an empty server.
    const Caso casi[] = {
        {"dal file",
         "[CONFIG]\r\nNome Server=SRV\r\nLettera Disco Server=E\r\n",
         Annulla,
         "SRV",
         "E",
         0,
         {"Nome Server", "Lettera Disco Server"}},
        {"senza lettera", {}, Conferma("SRV2", ""), "SRV2", "", 1, {"Nome Server"}},
        {"con lettera",
         {},
         Conferma("SRV3", "D"),
         "SRV3",
         "D",
         1,
         {"Nome Server", "Lettera Disco Server"}},
        {"annullato",
         "[CONFIG]\r\nLettera Disco Server=F\r\n",
         Annulla,
         "",
         "F",
         1,
         {"Lettera Disco Server"}},
    };
    int n = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const QString dir = Cartella(QStringLiteral("chiedi%1").arg(++n));
        if (!c.datiIni.isEmpty())
            Scrivi(dir + QStringLiteral("dati.ini"), c.datiIni);
        MessageRecorder messaggi;
        QString titolo, prompt, edit1;
        QFont font;
        int y = 0;
        // The look of the dialog is copied out while it is open, before the answer ends it. The
        // cast relies on ChiediServer showing a TPuxIn2Form and no other dialog.
        ModalHook hook([&](QDialog* d) {
            auto* f = static_cast<TPuxIn2Form*>(d);
            titolo = f->windowTitle();
            prompt = f->Label1->text();
            edit1 = f->Edit1->text();
            font = f->font();
            y = f->Label1->y();
            return c.risposta(d);
        });
        const DatiServer d = ChiediServer(dir, nullptr);
        EXPECT_EQ(d.NomeServer, c.server);
        EXPECT_EQ(d.LetteraDisco, c.lettera);
        EXPECT_EQ(hook.Calls(), c.dialoghi);
        EXPECT_EQ(messaggi.Texts(), c.dialoghi ? QStringList{kNonTrovato} : QStringList{});
        // The key names are compared in order, so this checks both what was written and that
        // nothing else was added. In the cases that start without a dati.ini the answer creates
        // it.
        EXPECT_EQ(IniFile(dir + QStringLiteral("dati.ini")).ReadSection(QStringLiteral("CONFIG")),
                  c.chiavi);
        if (c.dialoghi) {
            EXPECT_EQ(titolo, kNonTrovato);
            EXPECT_EQ(prompt, QStringLiteral("Inserire il nome del computer e la lettera della "
                                             "sua\nunità disco dove risulta ospitato (o sarà "
                                             "ospitato) il database"));
            EXPECT_EQ(edit1, QString());
            EXPECT_EQ(font.family(), QStringLiteral("Arial"));
            EXPECT_EQ(font.pointSize(), 8);
            EXPECT_FALSE(font.bold() || font.italic());
            // The prompt set by ChiediServer takes two lines where the form's own text takes one,
            // and the label sits 10 pixels higher than on the bare form.
            EXPECT_EQ(y, standard.Label1->y() - 10);
        }
    }
}

// --- through a Firebird server

class ServerTest : public PosizioneTest {
protected:
    // An exception from starting the server becomes a fatal failure of the set-up, after which the
    // framework skips the test body; the tests can therefore use server_ without checking it for
    // null.
    void SetUp() override {
        PosizioneTest::SetUp();
        try {
            server_ = &testsupport::SharedFirebirdServer();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        nome_ = QStringLiteral("127.0.0.1/%1").arg(server_->Port());
    }
    // A directory of the server's own, for this test.
    QString CartellaServer(const QString& rel) const {
        // The server and its data folder are shared between tests, so the test's name is part of
        // the folder, as in "ANetworkPathIsReachedThroughTheServer_rete". Without it two tests
        // could meet in the same databases.
        const QString p =
            server_->DataDir() + QLatin1Char('/') +
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QLatin1Char('_') + rel;
        EXPECT_TRUE(QDir().mkpath(p));
        return p + QLatin1Char('/');
    }
    // A database made through the server; `tieni` keeps a connection to it open.
    void CreaSulServer(const QString& file, TIBDatabase* tieni = nullptr) const {
        TIBDatabase proprio;
        // With a connection passed in, the database is created on that one and left open, and the
        // caller decides how long it lasts. Otherwise a local connection is used and closed before
        // the return.
        TIBDatabase& db = tieni ? *tieni : proprio;
        db.DatabaseName = server_->ConnectionString(file);
        db.Params = {QStringLiteral("USER \"SYSDBA\""),
                     QStringLiteral("PASSWORD \"%1\"").arg(server_->Password())};
        db.CreateDatabase();
        if (!tieni)
            db.Close();
    }
    QByteArray Ini(const QString& righe) const {
        return ("[CONFIG]\r\n" + righe + "\r\n").toUtf8();
    }

    testsupport::PrivateFirebirdServer* server_ = nullptr;
    QString nome_;
};

TEST_F(ServerTest, AnAliasThatConnectsIsTheOnlyAttempt) {
    const QString dati = CartellaServer(QStringLiteral("alias"));
    CreaSulServer(dati + QStringLiteral("archivio_alias.fdb"));
    server_->AddAlias(QStringLiteral("vx_archivio_alias"),
                      dati + QStringLiteral("archivio_alias.fdb"));
    const QString dir = Cartella(QStringLiteral("client"));
    // The network path leads nowhere on purpose: had it been tried in place of the alias, the
    // opening would have failed. The file name passed below is empty as well, so the name that
    // connects can come only from the alias.
    Scrivi(dir + QStringLiteral("dati.ini"),
           Ini(QStringLiteral("Nome Server=%1\r\nAlias=vx_archivio_alias\r\n"
                              "PercorsoDatabase=/non/esiste")
                   .arg(nome_)));
    const Esito e = Apri(dir, QString(), Annulla, server_->Password());
    EXPECT_TRUE(e.ok);
    EXPECT_TRUE(e.connesso);
    EXPECT_EQ(e.nome, nome_ + QStringLiteral(":vx_archivio_alias"));
    EXPECT_TRUE(e.messaggi.isEmpty());
    // Nothing but the dati.ini may be in the client's folder, which shows that no local database
    // was made along the way.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("dati.ini")});
}

TEST_F(ServerTest, ANetworkPathIsReachedThroughTheServer) {
    const QString dati = CartellaServer(QStringLiteral("rete"));
    const QString dir = Cartella(QStringLiteral("client"));
    // The path is written without its final slash, yet the expected name below has one before
    // "user.fdb": the code has to join folder and file itself.
    Scrivi(
        dir + QStringLiteral("dati.ini"),
        Ini(QStringLiteral("Nome Server=%1\r\nPercorsoDatabase=%2").arg(nome_, dati.chopped(1))));
    struct Caso {
        const char* nome;
        bool passwordInAmbiente;
        QString password;
        bool atteso;
        QStringList messaggi;
    };
    // The order of the cases matters. The first creates the database, with the password taken from
    // the environment; the second finds it and opens it with the password passed as an argument;
    // the third fails on a wrong password without a message or a dialog.
    const Caso casi[] = {
        {"creato", true, {}, true, {kCreato}},
        {"aperto", false, server_->Password(), true, {}},
        {"password errata", false, QStringLiteral("sbagliata"), false, {}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // A guard for each round puts the environment back before the next case, so the wrong
        // password is not tried while the right one is still set there.
        EnvGuard env;
        if (c.passwordInAmbiente)
            env.Set("VERDIX_ISC_PASSWORD", server_->Password().toUtf8());
        const Esito e = Apri(dir, QStringLiteral("user.fdb"), Annulla, c.password);
        EXPECT_EQ(e.ok, c.atteso);
        EXPECT_EQ(e.connesso, c.atteso);
        EXPECT_EQ(e.nome, nome_ + QLatin1Char(':') + dati + QStringLiteral("user.fdb"));
        EXPECT_EQ(e.messaggi, c.messaggi);
        EXPECT_EQ(e.dialoghi, 0);
        if (c.atteso) {
            EXPECT_EQ(e.pageSize, 4096);
        }
        // This holds for the refused password too: the failed opening must leave the existing
        // database in place.
        EXPECT_TRUE(QFileInfo::exists(dati + QStringLiteral("user.fdb")));
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("dati.ini")});
}

TEST_F(ServerTest, TheServerNamedInTheDialogIsUsedAndWritten) {
    struct Caso {
        const char* nome;
        QString lettera;
        QStringList chiavi;
    };
    const Caso casi[] = {
        {"senza lettera", QString(), {QStringLiteral("Nome Server")}},
        {"con lettera",
         QStringLiteral("D"),
         {QStringLiteral("Nome Server"), QStringLiteral("Lettera Disco Server")}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // The file is a link to a folder that is not there: this process can neither open nor
        // create it. While the question is open the database appears behind the server, which
        // keeps it open.
        const QString dir = CartellaServer(QString::fromUtf8(c.nome).replace(' ', '_'));
        const QString altrove = dir + QStringLiteral("altrove/");
        ASSERT_TRUE(
            QFile::link(altrove + QStringLiteral("user.fdb"), dir + QStringLiteral("user.fdb")));
        // Declared before the call so that the connection opened inside the dialog answer outlives
        // it. The server then has the database open while the code under test connects through it.
        TIBDatabase tenuto;
        const auto conferma = Conferma(nome_, c.lettera);
        const Esito e = Apri(
            dir, QStringLiteral("user.fdb"),
            [&](QDialog* d) {
                // Creating the folder makes the link lead somewhere, and the server, which runs on
                // this same machine, can create the database behind it. This happens before the
                // answer is given, so the attempt that follows finds it.
                EXPECT_TRUE(QDir().mkpath(altrove));
                CreaSulServer(altrove + QStringLiteral("user.fdb"), &tenuto);
                return conferma(d);
            },
            server_->Password());
        EXPECT_TRUE(e.ok);
        EXPECT_TRUE(e.connesso);
        // The letter D of the second case does not show in the name, because the path starts with
        // "/" and has no drive to replace. It is still written to the file, as checked below.
        EXPECT_EQ(e.nome, nome_ + QLatin1Char(':') + dir + QStringLiteral("user.fdb"));
        // No creation message is expected: by the time the server is named the database exists and
        // is merely opened.
        EXPECT_EQ(e.messaggi, QStringList{kNonTrovato});
        EXPECT_EQ(e.dialoghi, 1);
        const IniFile ini(dir + QStringLiteral("dati.ini"));
        EXPECT_EQ(ini.ReadSection(QStringLiteral("CONFIG")), c.chiavi);
        EXPECT_EQ(ini.ReadString(QStringLiteral("CONFIG"), QStringLiteral("Nome Server")), nome_);
        // A key that is not in the file reads as an empty text, which is what the case without a
        // letter expects.
        EXPECT_EQ(ini.ReadString(QStringLiteral("CONFIG"), QStringLiteral("Lettera Disco Server")),
                  c.lettera);
    }
}

TEST_F(ServerTest, ANamedShareGoesToThePathInTheServer) {
    // A share reached as "\\host/port\Archivi\": its dati.ini is found, as every path of the
    // system, relative to the current directory.
    const QString share = QStringLiteral("\\\\%1\\Archivi\\").arg(nome_);
    const QString locale = QDir::currentPath() + QLatin1Char('/') + paths::ToNative(share);
    ASSERT_TRUE(QDir().mkpath(locale));
    // The share's folder has just been made inside the current directory, so the check in TearDown
    // that it is empty has to be lifted.
    permettiCwd_ = true;
    const QString dati = CartellaServer(QStringLiteral("condivisa"));
    struct Caso {
        const char* nome;
        QString percorsoNelServer;
        bool atteso;
        QStringList messaggi;
    };
    // The first case creates the database and the second opens the same one, so their order
    // matters. In the last the folder is missing on the server, and the failure has its own
    // message about the network path, without the general one and without a question about the
    // server.
    const Caso casi[] = {
        {"creato", dati, true, {kCreato}},
        {"aperto", dati, true, {}},
        {"percorso inesistente",
         dati + QStringLiteral("manca/"),
         false,
         {QStringLiteral("Errore: nonostante le configurazioni, il particolare percorso di rete "
                         "sta rendendo impossibile l'attivazione del database")}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // The file is written again in each round because the path in the server changes from case
        // to case.
        Scrivi(locale + QStringLiteral("dati.ini"),
               Ini(QStringLiteral("Percorso Nel Server=") + c.percorsoNelServer));
        const Esito e = Apri(share, QStringLiteral("user.fdb"), Annulla, server_->Password());
        EXPECT_EQ(e.ok, c.atteso);
        // The share name "Archivi" is gone from the name: the path in the server takes its place
        // and is joined directly to the file name, so it must end with a slash.
        EXPECT_EQ(e.nome,
                  nome_ + QLatin1Char(':') + c.percorsoNelServer + QStringLiteral("user.fdb"));
        EXPECT_EQ(e.messaggi, c.messaggi);
        EXPECT_EQ(e.dialoghi, 0);
    }
    EXPECT_TRUE(QFileInfo::exists(dati + QStringLiteral("user.fdb")));
}

} // namespace
