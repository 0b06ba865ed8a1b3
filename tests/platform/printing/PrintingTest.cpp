// The printing layer against a private CUPS scheduler on 127.0.0.1 whose queues send to a socket
// printer of the test. Without a scheduler that starts and answers, these tests fail.

#include "Printing.h"
#include "QtPrinters.h"

#include "PrivateCupsServer.h"
#include "Process.h"

#include <QDir>
#include <QFile>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace printing;
using namespace testsupport;

namespace {

// Upper limit for a job to travel from the scheduler to the socket printer. It costs time only
// when a job fails to arrive.
const int kJobTimeoutMs = 20000;
// The driver part that the entries of queues without a driver carry.
const QString kRawModel = QStringLiteral("Local Raw Printer");

// Returns a marker for a file that cannot be opened, so a missing file is not mistaken for an
// empty one.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The scheduler is shared by the tests, so a full printer list may contain queues made by others.
// Each test names its queues with its own prefix and filters by it.
QStringList WithPrefix(const QStringList& entries, const QString& prefix) {
    QStringList out;
    for (const QString& e : entries)
        if (e.startsWith(prefix))
            out << e;
    return out;
}

// The titles of the jobs a queue has had, oldest first.
QStringList JobTitles(const char* queue) {
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users and the last argument includes finished ones, as a
    // short job may be complete before the test looks. An error gives a count of -1, which ends up
    // as an empty list.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    QStringList titles;
    for (int i = 0; i < n; ++i)
        titles << QString::fromUtf8(jobs[i].title);
    cupsFreeJobs(n, jobs);
    return titles;
}

// Every test uses the one shared scheduler but has its own socket printer and client scope. The
// queues outlive a test, while the user's lpoptions and the chosen printer are reset before each
// one.
class PrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            // Getting the server may throw. FAIL turns that into a fatal failure carrying the
            // reason, and gtest then skips the test body.
            server_ = &SharedCupsServer();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        client_ = std::make_unique<CupsClientScope>(*server_);
        ASSERT_TRUE(QDir().mkpath(server_->HomeDir() + QStringLiteral("/.cups")));
        WriteLpoptions({}); // no user default, no instances
        // The current printer is state of the process, so an entry set by an earlier test would
        // otherwise still apply. TearDown does the same for whatever runs next.
        RipristinaStampanteCorrente();
    }
    void TearDown() override { RipristinaStampanteCorrente(); }

    QString Lpoptions() const { return server_->HomeDir() + QStringLiteral("/.cups/lpoptions"); }
    void WriteLpoptions(const QByteArray& text) const { WriteTextFile(Lpoptions(), text); }

    // A raw queue on the test's printer (or on uri); its expected entry.
    QString AddRaw(const QString& name, const QString& uri = {}) {
        // An explicit address is for queues that are listed but not printed to; the rest deliver
        // to this test's printer.
        const QString device = uri.isEmpty() ? printer_.DeviceUri() : uri;
        server_->AddRawQueue(name, device);
        return name + QLatin1Char(',') + kRawModel + QLatin1Char(',') + device;
    }
    // A queue with a driver (a PPD whose make and model is "Verdix Label 2.5 (test)"); its
    // expected entry.
    QString AddLabelPrinter(const QString& name) {
        // The position of -E matters: after -p it enables the queue and lets it accept jobs, while
        // before it the option would ask for encryption.
        const ProcessResult r = server_->RunClient(
            QStringLiteral("lpadmin"),
            {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
             printer_.DeviceUri(), QStringLiteral("-P"),
             QStringLiteral(VERDIX_SOURCE_DIR "/tests/platform/printing/VerdixLabel.ppd")});
        // The function returns a value, so the fatal ASSERT form cannot be used here as it is in
        // Reject.
        EXPECT_TRUE(r.Succeeded()) << r.Describe().toStdString();
        // The expected driver stops before the dot of the version, so neither the minor version
        // nor the bracketed suffix of the make and model appears in an entry.
        return name + QStringLiteral(",Verdix Label 2,") + printer_.DeviceUri();
    }
    // Makes the queue refuse new jobs while it remains defined, which sets it apart from a queue
    // that does not exist.
    void Reject(const QString& name) const {
        const ProcessResult r = server_->RunClient(QStringLiteral("cupsreject"), {name});
        ASSERT_TRUE(r.Succeeded()) << r.Describe().toStdString();
    }

    PrivateCupsServer* server_ = nullptr;
    std::unique_ptr<CupsClientScope> client_;
    RawSocketPrinter printer_;
};

// ---------------------------------------------------------------------------------------------
// Printer entries

TEST_F(PrintingTest, EntriesAreNameDriverPortInCupsOrder) {
    // LIST_B is created before LIST_A on purpose: the expected list is ordered by name, not by
    // creation.
    const QString b = AddRaw(QStringLiteral("LIST_B"));
    const QString a = AddRaw(QStringLiteral("LIST_A"), QStringLiteral("socket://127.0.0.1:1"));
    const QString c = AddLabelPrinter(QStringLiteral("LIST_C"));
    AddRaw(QStringLiteral("LIST_D,X")); // a valid queue name that no entry can name
    // A Dest line with a slash defines an instance, a second name for the same queue with its own
    // options. Its entry comes right after that of the queue and has the same driver and port.
    WriteLpoptions("Dest LIST_A/etichette copies=1\n");

    const QStringList expected{
        a,
        QStringLiteral("LIST_A/etichette,") + kRawModel + QStringLiteral(",socket://127.0.0.1:1"),
        b,
        c,
    };
    EXPECT_EQ(WithPrefix(Stampanti(), QStringLiteral("LIST_")), expected);
}

// ---------------------------------------------------------------------------------------------
// The current printer

TEST_F(PrintingTest, CurrentPrinterStartsAsTheUsersCupsDefault) {
    const QString a = AddRaw(QStringLiteral("CUR_A"));
    AddRaw(QStringLiteral("CUR_C,X"));
    // Keeps everything from the first comma on, so the instance is expected with the driver and
    // port of its queue.
    const QString instance = QStringLiteral("CUR_A/etichette") + a.mid(a.indexOf(QLatin1Char(',')));
    struct Case {
        QByteArray lpoptions;
        QString current;
    };
    // Three of the five cases end in the empty entry ",,,": no default at all, a default whose
    // queue does not exist, and one whose name contains the comma that separates the parts.
    const Case cases[] = {
        {"", QStringLiteral(",,,")},
        {"Default CUR_A\n", a},
        {"Default CUR_A/etichette\nDest CUR_A/etichette copies=1\n", instance},
        {"Default CUR_GONE\n", QStringLiteral(",,,")},
        {"Default CUR_C,X\n", QStringLiteral(",,,")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lpoptions.toStdString());
        // The file changes between passes without any reset, so the current printer has to be
        // worked out anew on each call.
        WriteLpoptions(c.lpoptions);
        EXPECT_EQ(StampanteCorrente(), c.current);
    }
}

TEST_F(PrintingTest, SettingTheCurrentPrinterLeavesTheCupsDefaultAlone) {
    const QString a = AddRaw(QStringLiteral("SET_A"));
    const QString b = AddRaw(QStringLiteral("SET_B"));
    ASSERT_NO_THROW(server_->SetUserDefault(QStringLiteral("SET_A")));
    const QByteArray lpoptions = ReadFile(Lpoptions());
    // Makes sure there is something to compare. Without it, two reads of a missing file would both
    // give the marker text and the later equality would pass.
    ASSERT_TRUE(lpoptions.contains("SET_A"));
    ASSERT_EQ(StampanteCorrente(), a);

    ImpostaStampanteCorrente(b);
    EXPECT_EQ(StampanteCorrente(), b);
    {
        // Sets the entry for the length of the block and puts the former state back in its
        // destructor.
        TStampanteCorrenteTemporanea label(a);
        EXPECT_EQ(StampanteCorrente(), a);
    }
    EXPECT_EQ(StampanteCorrente(), b); // the entry set before comes back

    EXPECT_EQ(ReadFile(Lpoptions()), lpoptions);
    // Asks through a separate client program, so the answer comes from CUPS and not from anything
    // this process remembers.
    const ProcessResult lpstat = server_->RunClient(QStringLiteral("lpstat"), {"-d"});
    EXPECT_TRUE(lpstat.output.contains("system default destination: SET_A"))
        << lpstat.Describe().toStdString();

    // Back to following the user's default, which another program may change meanwhile.
    RipristinaStampanteCorrente();
    ASSERT_NO_THROW(server_->SetUserDefault(QStringLiteral("SET_B")));
    EXPECT_EQ(StampanteCorrente(), b);
    {
        // No entry is set at this point, so leaving the block must bring back "none set" and not
        // the printer that was current then. Restoring SET_B as a fixed entry would make the last
        // check fail once the default moves to SET_A.
        TStampanteCorrenteTemporanea label(a);
        EXPECT_EQ(StampanteCorrente(), a);
    }
    ASSERT_NO_THROW(server_->SetUserDefault(QStringLiteral("SET_A")));
    EXPECT_EQ(StampanteCorrente(), a); // still following, not pinned to what it was before
}

// ---------------------------------------------------------------------------------------------
// Pass-through support and raw jobs

TEST_F(PrintingTest, PassThroughSupportNeedsAnExistingDestinationAcceptingRawJobs) {
    const QString raw = AddRaw(QStringLiteral("PT_RAW"));
    const QString label = AddLabelPrinter(QStringLiteral("PT_LABEL"));
    const QString rejecting = AddRaw(QStringLiteral("PT_REJ"));
    Reject(QStringLiteral("PT_REJ"));
    AddRaw(QStringLiteral("PT_D,X"));
    WriteLpoptions("Dest PT_RAW/etichette copies=1\n");
    struct Case {
        QString entry;
        bool supported;
    };
    // The name is what precedes the first comma. "PT_D,X" is therefore read as a queue PT_D with
    // driver X, and no such queue exists even though one called "PT_D,X" does.
    const Case cases[] = {
        {raw, true},
        {QStringLiteral("PT_RAW"), true},                                      // a name alone
        {QStringLiteral("PT_RAW,other driver,socket://elsewhere:9100"), true}, // the name counts
        {label, true},
        {QStringLiteral("PT_RAW/etichette,,"), true},
        {QStringLiteral("PT_RAW/altro,,"), false}, // no such instance
        {rejecting, false},
        {QStringLiteral("PT_NONE,") + kRawModel + QStringLiteral(",socket://127.0.0.1:9100"),
         false},
        {QStringLiteral("PT_D,X"), false},
        {QString(), false},
        {QStringLiteral(",,,"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        EXPECT_EQ(SupportaPassThrough(c.entry), c.supported);
    }
}

TEST_F(PrintingTest, RawJobsCarryExactlyTheBytesSent) {
    const QString raw = AddRaw(QStringLiteral("RAW_Q"));
    const QString label = AddLabelPrinter(QStringLiteral("RAW_LABEL"));
    WriteLpoptions("Dest RAW_Q/etichette copies=1\n");

    // Two rounds of all 256 values, 512 bytes with the zero byte included, so a cut at a zero or
    // any character conversion would show.
    QByteArray everyByte;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 256; ++i)
            everyByte.append(char(i));
    // The spaces behind \xe8 and \x80 also end the hex escapes; a digit directly after one would
    // be read as part of it.
    const QByteArray crlf = "^XA\r\n^FO20,20^FDCaff\xe8 \x80 5\r\n\r\n^FS\r\n^XZ\r\n";
    QByteArray large; // more than a 16-bit count can hold
    for (int line = 0; large.size() < 70000; ++line)
        large += QByteArray("^FO10,") + QByteArray::number(line) + "^FD\xe0\xe8\xec\xf2\xf9^FS\r\n";
    // The loop adds whole lines and stops once it has reached 70000 bytes or more; this trims the
    // excess, so the last line may be cut short.
    large.resize(70000);
    ASSERT_GE(large.size(), 65536);

    struct Case {
        QString entry;
        const char* queue;
        QByteArray data;
    };
    const Case cases[] = {
        {raw, "RAW_Q", everyByte},
        {raw, "RAW_Q", crlf},
        {raw, "RAW_Q", large},
        {QStringLiteral("RAW_Q/etichette") + raw.mid(raw.indexOf(QLatin1Char(','))), "RAW_Q", crlf},
        {label, "RAW_LABEL", everyByte}, // a queue with a driver passes raw data through too
    };
    // Numbers the titles so that each is unique and a title found in the queue cannot belong to an
    // earlier case. At the end it is also the number of jobs the printer should have received.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString() + " " + std::to_string(c.data.size()) + " bytes");
        const QString title = QStringLiteral("Etichetta lancio %1 \u2013 caff\u00e8").arg(++n);
        QString error;
        ASSERT_TRUE(InviaRaw(c.entry, c.data, title, &error)) << error.toStdString();
        // Waiting here before the next case sends keeps each job matched with its own data. A
        // timeout gives an empty optional, reported together with the scheduler's log.
        const std::optional<QByteArray> got = printer_.WaitForJob(kJobTimeoutMs);
        ASSERT_TRUE(got) << server_->ErrorLog().toStdString();
        EXPECT_EQ(got->size(), c.data.size());
        // EXPECT_TRUE on the comparison keeps a failure short, where EXPECT_EQ would print both
        // arrays, up to 70000 bytes each.
        EXPECT_TRUE(*got == c.data);
        EXPECT_TRUE(JobTitles(c.queue).contains(title));
    }
    EXPECT_EQ(printer_.JobsReceived(), n);
}

TEST_F(PrintingTest, RawJobFailuresSayWhy) {
    const QString gone = AddRaw(QStringLiteral("ERR_GONE"));
    const QString rejecting = AddRaw(QStringLiteral("ERR_REJ"));
    Reject(QStringLiteral("ERR_REJ"));
    const QString good = AddRaw(QStringLiteral("ERR_OK"));
    // Chosen from the list, then removed before printing.
    ASSERT_TRUE(Stampanti().contains(gone));
    ASSERT_NO_THROW(server_->RemoveQueue(QStringLiteral("ERR_GONE")));
    // Taken before the failing calls, so the later comparison shows that none of them left a job
    // in the good queue.
    const qsizetype jobsBefore = JobTitles("ERR_OK").size();

    struct Case {
        QString entry;
        QByteArray data;
        QString mentions; // in the error
        // True for the two cases whose error includes the text CUPS gave; the other three are
        // explained in the layer's own words alone.
        bool cupsMessage; // the error carries CUPS's own message
    };
    const Case cases[] = {
        {gone, "N\r\nP1\r\n", QStringLiteral("Stampante \"ERR_GONE\" non trovata"), true},
        {rejecting, "N\r\nP1\r\n",
         QStringLiteral("\"ERR_REJ\" non riuscita: la stampante non accetta lavori"), true},
        {QStringLiteral("ERR_OK/altro,,"), "N\r\nP1\r\n",
         QStringLiteral("Stampante \"ERR_OK/altro\" non trovata"), false},
        {QString(), "N\r\nP1\r\n", QStringLiteral("Nessuna stampante indicata"), false},
        {good, QByteArray(), QStringLiteral("Niente da stampare su \"ERR_OK\""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        QString error;
        EXPECT_FALSE(InviaRaw(c.entry, c.data, QStringLiteral("label"), &error));
        EXPECT_TRUE(error.contains(c.mentions)) << error.toStdString();
        if (c.cupsMessage) {
            // Read straight after the failed call, because a later CUPS request would replace it.
            // The check for an empty text matters, since contains() is true for an empty string
            // and would prove nothing.
            const QString cups = QString::fromUtf8(cupsLastErrorString());
            EXPECT_FALSE(cups.isEmpty() || cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE);
            EXPECT_TRUE(error.contains(cups)) << error.toStdString();
        }
    }
    EXPECT_FALSE(SupportaPassThrough(gone));
    EXPECT_EQ(JobTitles("ERR_OK").size(), jobsBefore); // the empty document made no job

    // The failures leave nothing behind: the next label prints.
    QString error;
    // A full round trip to the printer shows that the earlier failures did not disturb the
    // connection or the queue.
    ASSERT_TRUE(InviaRaw(good, "N\r\nA1\r\n", QStringLiteral("label"), &error))
        << error.toStdString();
    const std::optional<QByteArray> got = printer_.WaitForJob(kJobTimeoutMs);
    ASSERT_TRUE(got) << server_->ErrorLog().toStdString();
    EXPECT_EQ(*got, QByteArray("N\r\nA1\r\n"));
}

// Without a scheduler to ask, the layer answers "nothing" and says so when printing.
TEST_F(PrintingTest, NoServerMeansNoPrinters) {
    // The queue and the default do exist on the running scheduler, so the empty answers below can
    // come only from asking an address where nothing replies.
    const QString entry = AddRaw(QStringLiteral("NOSRV_A"));
    ASSERT_NO_THROW(server_->SetUserDefault(QStringLiteral("NOSRV_A")));
    ClosedPort closed;
    const QByteArray saved = qgetenv("CUPS_SERVER");
    setenv("CUPS_SERVER", QStringLiteral("127.0.0.1:%1").arg(closed.Port()).toLatin1(), 1);
    // Passing null makes CUPS drop the server name it holds and take the default again, which
    // comes from the variable just changed. Without this call the old server could still be asked.
    cupsSetServer(nullptr);

    EXPECT_TRUE(WithPrefix(Stampanti(), QStringLiteral("NOSRV_")).isEmpty());
    EXPECT_EQ(StampanteCorrente(), QStringLiteral(",,,"));
    EXPECT_FALSE(SupportaPassThrough(entry));
    QString error;
    EXPECT_FALSE(InviaRaw(entry, "N\r\n", QStringLiteral("label"), &error));
    // The message must name both the printer and the address that was tried, including the port,
    // so the user can see which of the two to look into.
    EXPECT_TRUE(
        error.contains(QStringLiteral("\"NOSRV_A\"")) &&
        error.contains(
            QStringLiteral("il server di stampa 127.0.0.1:%1 non risponde").arg(closed.Port())))
        << error.toStdString();

    // Puts the process back on the shared scheduler in the same two steps, since the environment
    // outlives this test.
    setenv("CUPS_SERVER", saved.constData(), 1);
    cupsSetServer(nullptr);
}

} // namespace
