// The private test servers, used the way the product uses real ones: the database layer against
// a Firebird server on 127.0.0.1, raw jobs through a CUPS scheduler to a socket printer.
// Without a server that starts and answers, these tests fail.

#include "PrivateCupsServer.h"
#include "PrivateFirebirdServer.h"
#include "Process.h"
#include "QtPrinters.h"

#include "IBX.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstring>

using namespace testsupport;

namespace {

// Runs real child processes, Firebird servers and CUPS schedulers and checks what comes back from
// them. The process tests need no server; the two lifetime tests build and destroy a server of
// their own, because they look at what is left afterwards. The Firebird and CUPS fixtures borrow a
// shared server in SetUp and turn an exception there into a failure. Tests on a shared server use
// database files and queue names of their own, so that they do not meet each other's data.
const int kJobTimeoutMs = 20000;

// ---------------------------------------------------------------------------------------------
// Child processes

TEST(RunProcessTest, ReportsExitCodeOutputAndTimeout) {
    struct Case {
        const char* script;
        QByteArray input;
        int timeoutMs;
        bool timedOut;
        int exitCode;
        QByteArray output;
    };
    // The first row shows that input bytes pass unchanged, the 0xe9 and the CR LF included, and
    // that stderr lands in the same output after stdout. In the second, 200000 bytes are more than
    // a default Linux pipe holds (64 KiB), so the writer is left with unread input when the child
    // exits, and must still report exit code 0. The third is cut off after 300 ms of a 30 s sleep
    // and has exit code -1.
    const Case cases[] = {
        {"cat; echo err >&2; exit 3", "in\xe9\r\n", 10000, false, 3, "in\xe9\r\nerr\n"},
        {"exit 0", QByteArray(200000, 'x'), 10000, false, 0, ""}, // input never read
        {"sleep 30", {}, 300, true, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ProcessResult r =
            RunProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QLatin1String(c.script)},
                       CleanEnvironment(), c.timeoutMs, c.input);
        EXPECT_TRUE(r.started) << r.error.toStdString();
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.output, c.output);
    }
    // A program that cannot be started is reported through started and an error that names its
    // path, not through an exception.
    ProcessResult missing =
        RunProcess(QStringLiteral("/nonexistent/program"), {}, CleanEnvironment(), 1000);
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(missing.error.contains(QLatin1String("/nonexistent/program")));
}

// Gone, or a zombie waiting for its new parent to reap it.
bool ProcessGone(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The line reads like "4711 (sleep) Z 1 ...". The name in parentheses may itself hold spaces
    // or a ')', so the search runs from the end. Here the last ')' is at index 11 and the state
    // letter at 13, which is close + 2.
    const qsizetype close = text.lastIndexOf(')');
    // Text without a ')' counts as gone: the process can end between the open and the read, which
    // then yields nothing.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The shell leaves a sleep in the background, prints its pid and waits, so the timeout strikes
// while both run. Killing the shell alone would leave the sleep alive.
TEST(RunProcessTest, TimeoutKillsTheWholeProcessGroup) {
    ProcessResult r = RunProcess(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; wait")},
                                 CleanEnvironment(), 500);
    EXPECT_TRUE(r.timedOut);
    bool ok = false;
    // The output written before the timeout must survive it, as the pid is read from there. A
    // failed conversion stops the test, since 0 would not name the sleep.
    const pid_t background = r.output.trimmed().toInt(&ok);
    ASSERT_TRUE(ok) << r.output.toStdString();
    // A killed process disappears with some delay, so this polls for up to 5 s (500 times 10 ms).
    // That is well short of the 30 s after which the sleep would end by itself and hide a missed
    // kill.
    for (int i = 0; i < 500 && !ProcessGone(background); ++i)
        usleep(10000);
    EXPECT_TRUE(ProcessGone(background));
}

// The child never listens on anything; what differs is who holds the port and whether the child
// stays alive.
TEST(RunProcessTest, WaitUntilListeningTellsWhoHoldsThePort) {
    RawSocketPrinter someoneElse; // listens on its port
    ClosedPort nobody;
    struct Case {
        const char* script;
        uint16_t port;
        ListenResult expected;
    };
    // In the first row this test process holds the port while the child sleeps, so an open port
    // alone must not pass for the child's. In the second the child ends before anyone listens; in
    // the third it lives through the 300 ms without listening.
    const Case cases[] = {
        {"sleep 30", someoneElse.Port(), ListenResult::Taken},
        {"exit 0", nobody.Port(), ListenResult::Exited},
        {"sleep 30", nobody.Port(), ListenResult::TimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ChildProcess child;
        QString error;
        ASSERT_TRUE(child.Start(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QLatin1String(c.script)}, CleanEnvironment(),
                                QStringLiteral("/dev/null"), &error))
            << error.toStdString();
        EXPECT_EQ(WaitUntilListening(child, c.port, 300), c.expected);
        // Stop is also called for the child that ran "exit 0" and may have ended already; Running
        // has to be false either way.
        child.Stop(0);
        EXPECT_FALSE(child.Running());
    }
}

// A server object that goes out of scope leaves neither a process nor its directory.
template <typename Server> void ExpectNothingLeftAfter(QString (*dirOf)(const Server&)) {
    // These outlive the inner block because they are checked after the server's destructor has
    // run.
    pid_t pid = -1;
    uint16_t port = 0;
    QString dir;
    {
        Server server;
        server.Start();
        // A failed ASSERT returns from the function it stands in, which is why this helper returns
        // void and is the last thing its callers do.
        ASSERT_TRUE(server.Running());
        port = server.Port();
        dir = dirOf(server);
        ASSERT_TRUE(QFileInfo(dir).isDir());
        // The pid of the one process that listens on the port.
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            // /proc also has directories that are no processes, such as "sys"; their names fail
            // the conversion and are skipped.
            const int p = entry.toInt(&numeric);
            if (numeric && ProcessListensOn(p, port))
                pid = p;
        }
        ASSERT_GT(pid, 0);
    }
    // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so
    // this also requires that the server process was reaped.
    const int rc = kill(pid, 0);
    // Copied at once, before the assertions can change errno. The value matters because kill also
    // fails with EPERM for a process that does exist.
    const int error = errno;
    EXPECT_NE(rc, 0);
    EXPECT_EQ(error, ESRCH);
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST(ServerLifetimeTest, FirebirdServerEndsWithItsObject) {
    // path() of the data directory is its parent, so the check covers the directory around the
    // data as well. The lambda captures nothing, which lets it convert to the plain function
    // pointer.
    ExpectNothingLeftAfter<PrivateFirebirdServer>(
        [](const PrivateFirebirdServer& s) { return QFileInfo(s.DataDir()).path(); });
}

TEST(ServerLifetimeTest, CupsServerEndsWithItsObject) {
    ExpectNothingLeftAfter<PrivateCupsServer>(
        [](const PrivateCupsServer& s) { return QFileInfo(s.HomeDir()).path(); });
}

// ---------------------------------------------------------------------------------------------
// Firebird server

class FirebirdServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            // Only borrowed: the fixture is made anew for each test, the server is not. After the
            // FAIL below, gtest skips the test body, so no test runs with a null server_.
            server_ = &SharedFirebirdServer();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    // Call this before Open on a database that exists. The entries have the form name=value,
    // unlike the SQL clauses that CreateDatabase puts into the same Params.
    void SetCredentials(TIBDatabase& db) const {
        db.LoginPrompt = false;
        db.Params = QStringList{QStringLiteral("user_name=SYSDBA"),
                                QStringLiteral("password=") + server_->Password()};
    }

    // Creates a database on the server with one table T (ID, S WIN1252) and leaves it connected.
    void CreateDatabase(TIBDatabase& db, const QString& fileName) const {
        db.DatabaseName = server_->ConnectionString(server_->DatabasePath(fileName));
        db.SQLDialect = 3;
        // These are clauses of the CREATE DATABASE statement, hence the keywords and quotes. They
        // stay in db afterwards, so the tests reconnect with a new TIBDatabase and SetCredentials.
        db.Params = QStringList{QStringLiteral("USER \"SYSDBA\""),
                                QStringLiteral("PASSWORD \"%1\"").arg(server_->Password()),
                                QStringLiteral("PAGE_SIZE 4096")};
        db.CreateDatabase();
        Exec(db, QStringLiteral("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, "
                                "S VARCHAR(20) CHARACTER SET WIN1252)"));
    }

    // Runs one statement and commits it, so that other connections and later transactions see the
    // result. Values are bound by position: the first goes to the parameter that Params lists
    // first, as text does to :S in the insert below.
    static void Exec(TIBDatabase& db, const QString& sql, const QVariantList& values = {}) {
        TIBTransaction tr;
        tr.SetDefaultDatabase(&db);
        tr.StartTransaction();
        TIBSQL q;
        q.Database = &db;
        q.Transaction = &tr;
        q.SQL = QStringList{sql};
        for (int i = 0; i < values.size(); ++i)
            q.Params().Set(q.Params().Name(i), values[i]);
        q.ExecQuery();
        q.Close();
        tr.Commit();
    }

    // ID -> S of every row of T, in a transaction of its own.
    static QMap<int, QString> Rows(TIBDatabase& db) {
        TIBTransaction tr;
        tr.SetDefaultDatabase(&db);
        tr.StartTransaction();
        TIBSQL q;
        q.Database = &db;
        q.Transaction = &tr;
        q.SQL = QStringList{QStringLiteral("SELECT ID, S FROM T ORDER BY ID")};
        q.ExecQuery();
        // value() on a missing ID gives an empty QString, so a row that was not found fails a
        // comparison with the expected text.
        QMap<int, QString> rows;
        for (; !q.Eof(); q.Next())
            rows.insert(q.FieldByName(QStringLiteral("ID")).toInt(),
                        q.FieldByName(QStringLiteral("S")).toString());
        q.Close();
        tr.Commit();
        return rows;
    }

    PrivateFirebirdServer* server_ = nullptr;
};

TEST_F(FirebirdServerTest, CreatesReconnectsAndKeepsWin1252Text) {
    // The accented e, the acute accent and the euro sign each take one byte in WIN1252 but two,
    // two and three in UTF-8.
    const QString text = QStringLiteral("Caff\u00e8 l\u00b4 5\u20ac");
    {
        TIBDatabase db;
        ASSERT_NO_THROW(CreateDatabase(db, QStringLiteral("created.fdb")));
        EXPECT_TRUE(db.Connected());
        // Closed here so that the second TIBDatabase has to attach to an existing file with its
        // own credentials.
        db.Close();
    }
    // The server made the file where it was told to.
    EXPECT_TRUE(QFileInfo(server_->DatabasePath(QStringLiteral("created.fdb"))).isFile());

    TIBDatabase db;
    db.DatabaseName =
        server_->ConnectionString(server_->DatabasePath(QStringLiteral("created.fdb")));
    SetCredentials(db);
    ASSERT_NO_THROW(db.Open());
    Exec(db, QStringLiteral("INSERT INTO T (ID, S) VALUES (1, :S)"), {text});
    EXPECT_EQ(Rows(db).value(1), text);

    // One byte a character: the text travelled and is stored as WIN1252.
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    TIBSQL q;
    q.Database = &db;
    q.Transaction = &tr;
    q.SQL = QStringList{QStringLiteral("SELECT OCTET_LENGTH(S) AS N FROM T WHERE ID = 1")};
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    // The text has 11 characters, so 11 bytes are expected; stored as UTF-8 it would take 15.
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).toInt(), text.size());
    q.Close();
    tr.Commit();
}

TEST_F(FirebirdServerTest, ReachesDatabasesByAlias) {
    for (const char* file : {"aliased1.fdb", "aliased2.fdb"}) {
        TIBDatabase db;
        ASSERT_NO_THROW(CreateDatabase(db, QLatin1String(file)));
        // Row 7 of each file holds the file's own name, which later tells which database an alias
        // led to.
        Exec(db, QStringLiteral("INSERT INTO T (ID, S) VALUES (7, :S)"), {QLatin1String(file)});
    }
    // Added while the server runs, one right after the other: it reads its aliases again at
    // an attachment when the file changed.
    server_->AddAlias(QStringLiteral("archivio_uno"),
                      server_->DatabasePath(QStringLiteral("aliased1.fdb")));
    server_->AddAlias(QStringLiteral("archivio_due"),
                      server_->DatabasePath(QStringLiteral("aliased2.fdb")));
    // Tried in the reverse of the order they were added, so that a mix-up between the two aliases
    // shows in row 7.
    for (const char* alias : {"archivio_due", "archivio_uno"}) {
        SCOPED_TRACE(alias);
        TIBDatabase db;
        db.DatabaseName = server_->ConnectionString(QLatin1String(alias));
        SetCredentials(db);
        ASSERT_NO_THROW(db.Open());
        EXPECT_EQ(Rows(db).value(7), QLatin1String(alias) == QLatin1String("archivio_uno")
                                         ? QStringLiteral("aliased1.fdb")
                                         : QStringLiteral("aliased2.fdb"));
    }
}

TEST_F(FirebirdServerTest, ConnectionFailuresCarryTheServersError) {
    {
        TIBDatabase db;
        ASSERT_NO_THROW(CreateDatabase(db, QStringLiteral("guarded.fdb")));
    }
    ClosedPort nobody;
    const QString path = server_->DatabasePath(QStringLiteral("guarded.fdb"));
    struct Case {
        QString database, password, sqlState, message;
    };
    // The first row reaches the server and is refused at login; the prefix makes the password
    // wrong whatever the real one is. The second has the right password but a port where nobody
    // listens, so it fails before any login. The SQLSTATE tells the two apart: class 28 is
    // authorization, class 08 the connection.
    const Case cases[] = {
        {server_->ConnectionString(path), QStringLiteral("wrong") + server_->Password(),
         QStringLiteral("28000"), QStringLiteral("Your user name and password are not defined")},
        {QStringLiteral("127.0.0.1/%1:%2").arg(nobody.Port()).arg(path), server_->Password(),
         QStringLiteral("08006"),
         QStringLiteral("Unable to complete network request to host \"127.0.0.1\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database.toStdString());
        TIBDatabase db;
        db.DatabaseName = c.database;
        db.LoginPrompt = false;
        db.Params = QStringList{QStringLiteral("user_name=SYSDBA"),
                                QStringLiteral("password=") + c.password};
        try {
            db.Open();
            // Reached only when Open did not throw; the failure is recorded and the loop goes on
            // with the next case.
            ADD_FAILURE() << "connected";
        } catch (const EIBError& e) {
            EXPECT_EQ(e.SQLState(), c.sqlState);
            EXPECT_TRUE(e.Message().contains(c.message)) << e.Message().toStdString();
        }
        EXPECT_FALSE(db.Connected());
    }
}

TEST_F(FirebirdServerTest, ConnectionsShareTheDatabase) {
    {
        TIBDatabase db;
        ASSERT_NO_THROW(CreateDatabase(db, QStringLiteral("shared.fdb")));
    }
    const QString name =
        server_->ConnectionString(server_->DatabasePath(QStringLiteral("shared.fdb")));
    TIBDatabase a, b;
    a.DatabaseName = b.DatabaseName = name;
    SetCredentials(a);
    SetCredentials(b);
    ASSERT_NO_THROW(a.Open());
    ASSERT_NO_THROW(b.Open());

    // Exec commits before Rows starts a transaction on the other connection, so the new row is
    // visible there. The second pair checks the opposite direction.
    Exec(a, QStringLiteral("INSERT INTO T (ID, S) VALUES (1, 'from a')"));
    EXPECT_EQ(Rows(b).value(1), QStringLiteral("from a"));
    Exec(b, QStringLiteral("INSERT INTO T (ID, S) VALUES (2, 'from b')"));
    EXPECT_EQ(Rows(a).value(2), QStringLiteral("from b"));

    // Another process reads the same file through the server while both are attached.
    ProcessResult r = server_->Isql(name, "SET LIST ON;\nSELECT LIST(S, '|') AS ALL_S FROM "
                                          "(SELECT S FROM T ORDER BY ID);\n");
    ASSERT_TRUE(r.Succeeded()) << r.Describe().toStdString();
    // Both rows come back joined in one value in ID order; contains passes over whatever else isql
    // prints around it.
    EXPECT_TRUE(r.output.contains("from a|from b")) << r.output.toStdString();
}

// ---------------------------------------------------------------------------------------------
// CUPS scheduler

class CupsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            server_ = &SharedCupsServer();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        // The CUPS calls in these tests pass CUPS_HTTP_DEFAULT, which names no server, so this
        // object is kept for the whole test. It is made only once a server is there, as FAIL has
        // returned otherwise.
        client_ = std::make_unique<CupsClientScope>(*server_);
    }

    // Sends data as one raw job; the job id, 0 on failure (with the client library's message).
    static int SendRaw(const char* queue, const QByteArray& data) {
        // The calls must come in this order: create the job, open its document, write the data,
        // finish. Only a failed creation returns 0; a failure in a later step is recorded by its
        // EXPECT and the id is returned all the same.
        const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue, "raw test", 0, nullptr);
        if (job <= 0) {
            ADD_FAILURE() << "cupsCreateJob: " << cupsLastErrorString();
            return 0;
        }
        // The raw format keeps filters from converting the data. The final 1 marks the last
        // document, so the scheduler need not wait for more. HTTP "continue" means that it is
        // ready to receive the data.
        EXPECT_EQ(cupsStartDocument(CUPS_HTTP_DEFAULT, queue, job, "data", CUPS_FORMAT_RAW, 1),
                  HTTP_STATUS_CONTINUE)
            << cupsLastErrorString();
        // The length is passed explicitly, so a zero byte does not end the data.
        EXPECT_EQ(cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())),
                  HTTP_STATUS_CONTINUE)
            << cupsLastErrorString();
        EXPECT_EQ(cupsFinishDocument(CUPS_HTTP_DEFAULT, queue), IPP_STATUS_OK)
            << cupsLastErrorString();
        return job;
    }

    PrivateCupsServer* server_ = nullptr;
    std::unique_ptr<CupsClientScope> client_;
};

TEST_F(CupsServerTest, RawJobsArriveUnchanged) {
    RawSocketPrinter printer;
    ASSERT_NO_THROW(server_->AddRawQueue(QStringLiteral("RAW_JOBS"), printer.DeviceUri()));
    // Holds every byte value once, NUL and the line ends included, then a label with bytes above
    // 0x7f. A text conversion or a line-end translation on the way would change it.
    QByteArray first;
    for (int i = 0; i < 256; ++i)
        first.append(char(i));
    first.append("\r\n^XA^FDCaff\xe8 5\x80^FS^XZ\r\n");
    const QByteArray second = "N\r\nA50,0,0,1,1,1,N,\"\xb4\"\r\nP1\r\n";

    ASSERT_GT(SendRaw("RAW_JOBS", first), 0);
    ASSERT_GT(SendRaw("RAW_JOBS", second), 0);
    // One connection a job, in the order sent.
    std::optional<QByteArray> got = printer.WaitForJob(kJobTimeoutMs);
    // The scheduler's log goes into the message, because a job that never arrives leaves no other
    // trace here.
    ASSERT_TRUE(got) << server_->ErrorLog().toStdString();
    EXPECT_EQ(*got, first);
    got = printer.WaitForJob(kJobTimeoutMs);
    ASSERT_TRUE(got) << server_->ErrorLog().toStdString();
    EXPECT_EQ(*got, second);
    // Two jobs sent, two received: neither was split or sent again by this point.
    EXPECT_EQ(printer.JobsReceived(), 2);
}

TEST_F(CupsServerTest, DestinationsListRawQueuesAndTheUsersDefault) {
    RawSocketPrinter printer;
    ASSERT_NO_THROW(server_->AddRawQueue(QStringLiteral("LABELS_A"), printer.DeviceUri()));
    ASSERT_NO_THROW(server_->AddRawQueue(QStringLiteral("LABELS_B"), printer.DeviceUri()));
    ASSERT_NO_THROW(server_->SetUserDefault(QStringLiteral("LABELS_B")));

    cups_dest_t* dests = nullptr;
    // The list covers all destinations, which on the shared server can include RAW_JOBS from
    // another test. So the loop picks its two queues by name and does not compare n.
    const int n = cupsGetDests(&dests);
    int seen = 0;
    for (int i = 0; i < n; ++i) {
        const cups_dest_t& d = dests[i];
        const bool b = std::strcmp(d.name, "LABELS_B") == 0;
        if (!b && std::strcmp(d.name, "LABELS_A") != 0)
            continue;
        ++seen;
        SCOPED_TRACE(d.name);
        const char* model = cupsGetOption("printer-make-and-model", d.num_options, d.options);
        const char* uri = cupsGetOption("device-uri", d.num_options, d.options);
        // cupsGetOption returns null for an option that is not there; the string checks below need
        // both.
        ASSERT_TRUE(model && uri);
        // The model name that CUPS gives a local queue without a driver.
        EXPECT_STREQ(model, "Local Raw Printer");
        EXPECT_EQ(QString::fromUtf8(uri), printer.DeviceUri());
        // b is true for LABELS_B alone, so this checks both that it is the default and that
        // LABELS_A is not.
        EXPECT_EQ(d.is_default != 0, b);
    }
    cupsFreeDests(n, dests);
    // Without this count the test would pass even if neither queue were listed.
    EXPECT_EQ(seen, 2);

    ASSERT_NO_THROW(server_->RemoveQueue(QStringLiteral("LABELS_A")));
    EXPECT_EQ(cupsGetNamedDest(CUPS_HTTP_DEFAULT, "LABELS_A", nullptr), nullptr);
    // LABELS_B must outlast the removal of its neighbour. The destination returned belongs to the
    // caller and is freed as a list of one.
    cups_dest_t* b = cupsGetNamedDest(CUPS_HTTP_DEFAULT, "LABELS_B", nullptr);
    EXPECT_NE(b, nullptr);
    cupsFreeDests(1, b);
}

} // namespace
