/*
 * Runs a cupsd of the test's own on a loopback port, with its configuration, spool and logs in a
 * temporary directory, and offers a socket printer that collects what it is sent. Start prepares
 * the directory once, then tries ports until lpstat gets an answer; the queue methods run the CUPS
 * command-line tools against that port. CupsClientScope points libcups in the test process at the
 * same server. A queue added with RawSocketPrinter's DeviceUri sends its jobs to that printer's
 * thread, and WaitForJob takes them in order of arrival.
 */
#include "PrivateCupsServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cups/cups.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

namespace {

// Allowed for each attempt: six attempts can spend up to 30 seconds waiting for the port alone.
const int kListenTimeoutMs = 5000;
const int kStartAttempts = 6;
const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
const QString kSystemServerBin = QStringLiteral("/usr/lib/cups");

void Require(bool ok, const QString& what) {
    if (!ok)
        throw std::runtime_error(("private CUPS server: " + what).toStdString());
}

} // namespace

PrivateCupsServer::PrivateCupsServer() = default;

// Ends the scheduler while the directory it writes to still exists.
PrivateCupsServer::~PrivateCupsServer() {
    Stop();
}

// Needs dir_, which Prepare sets, so HomeDir and ClientEnvironment can be used only once Start has
// been called.
QString PrivateCupsServer::Path(const QString& relative) const {
    return dir_->filePath(relative);
}

// Holds for the current run only: Start picks a new port each time it launches the scheduler, so
// an address kept across a Stop and Start goes stale.
QString PrivateCupsServer::ServerAddress() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString PrivateCupsServer::HomeDir() const {
    return Path(QStringLiteral("home"));
}

// CUPS_SERVER sends the tools to this scheduler instead of the system's, and the private HOME
// keeps the user's own CUPS settings out of the test.
QProcessEnvironment PrivateCupsServer::ClientEnvironment() const {
    QProcessEnvironment env = CleanEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), ServerAddress());
    env.insert(QStringLiteral("HOME"), HomeDir());
    return env;
}

// Written again for each attempt because the port is part of it. The policy asks for no
// authentication, so lpadmin can change queues without a password prompt; only the loopback
// address is listened on.
void PrivateCupsServer::WriteConfiguration() {
    const QString conf = QStringLiteral("Listen 127.0.0.1:%1\n"
                                        "LogLevel warn\n"
                                        "Browsing No\n"
                                        "BrowseLocalProtocols none\n"
                                        "WebInterface No\n"
                                        "DefaultAuthType None\n"
                                        "<Location />\n"
                                        "  Order allow,deny\n"
                                        "  Allow 127.0.0.1\n"
                                        "</Location>\n"
                                        "<Policy default>\n"
                                        "  JobPrivateAccess default\n"
                                        "  JobPrivateValues default\n"
                                        "  SubscriptionPrivateAccess default\n"
                                        "  SubscriptionPrivateValues default\n"
                                        "  <Limit All>\n"
                                        "    Order deny,allow\n"
                                        "  </Limit>\n"
                                        "</Policy>\n")
                             .arg(port_);
    WriteTextFile(Path(QStringLiteral("root/cupsd.conf")), conf.toLocal8Bit());
}

// Lays out the directories and cups-files.conf, which do not depend on the port and so serve every
// later start.
void PrivateCupsServer::Prepare() {
    Require(QFileInfo(kCupsd).isExecutable(), QStringLiteral("cupsd is not installed"));
    dir_ = OwnedTemporaryDir(QStringLiteral("verdix-cups"));
    Require(dir_->isValid(), QStringLiteral("cannot create a temporary directory"));
    // Backends run as the scheduler's unprivileged user when it runs as root: it must reach the
    // spool below this directory.
    chmod(QFile::encodeName(dir_->path()).constData(), 0755);
    QDir root(dir_->path());
    for (const char* sub : {"root", "bin", "spool/tmp", "cache", "state", "log", "home"})
        Require(root.mkpath(QLatin1String(sub)), QStringLiteral("cannot create %1").arg(sub));
    // The programs directory: links to the installed backends, filters and helpers.
    const QStringList entries =
        QDir(kSystemServerBin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        Require(QFile::link(QDir(kSystemServerBin).filePath(e), Path(QStringLiteral("bin/") + e)),
                QStringLiteral("cannot link %1").arg(e));
    // The paths go in through a single arg() call, which replaces all markers in one pass: a
    // percent sign inside a path is not mistaken for a marker. %7, the log directory, is used
    // three times.
    const QString files = QStringLiteral("ServerRoot %1\n"
                                         "ServerBin %2\n"
                                         "RequestRoot %3\n"
                                         "TempDir %4\n"
                                         "CacheDir %5\n"
                                         "StateDir %6\n"
                                         "AccessLog %7/access_log\n"
                                         "ErrorLog %7/error_log\n"
                                         "PageLog %7/page_log\n"
                                         "Printcap %8\n")
                              .arg(Path(QStringLiteral("root")), Path(QStringLiteral("bin")),
                                   Path(QStringLiteral("spool")), Path(QStringLiteral("spool/tmp")),
                                   Path(QStringLiteral("cache")), Path(QStringLiteral("state")),
                                   Path(QStringLiteral("log")), Path(QStringLiteral("printcap")));
    WriteTextFile(Path(QStringLiteral("root/cups-files.conf")), files.toLocal8Bit());
    // Set last, so that after a failure halfway the next Start prepares everything again.
    prepared_ = true;
}

// Returns once the scheduler answers, or throws with the reason for each failed attempt and the
// log. Does nothing when it is already running.
void PrivateCupsServer::Start() {
    if (Running())
        return;
    if (!prepared_)
        Prepare();
    QString failures;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Another process can take the port between this call and cupsd's own bind, hence a new
        // port on each attempt.
        port_ = FreeTcpPort();
        WriteConfiguration();
        QString error;
        // A program that cannot be launched at all throws at once, since another port would not
        // help.
        if (!process_.Start(kCupsd,
                            {QStringLiteral("-f"), QStringLiteral("-c"),
                             Path(QStringLiteral("root/cupsd.conf")), QStringLiteral("-s"),
                             Path(QStringLiteral("root/cups-files.conf"))},
                            CleanEnvironment(), Path(QStringLiteral("log/cupsd.out")), &error))
            Require(false, error);
        ListenResult r = WaitUntilListening(process_, port_, kListenTimeoutMs);
        if (r == ListenResult::Listening) {
            // Listening comes before the scheduler has loaded its state: ask it.
            for (int i = 0; i < 100 && process_.Running(); ++i) {
                // Up to 100 questions with 50 ms between them, about 5 seconds of pauses plus the
                // time lpstat takes; the loop ends early if the scheduler dies.
                ProcessResult s = RunClient(QStringLiteral("lpstat"), {QStringLiteral("-r")}, 5000);
                if (s.Succeeded() && s.output.contains("scheduler is running"))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        // Reached when the port never opened or lpstat got no good answer. The process must be
        // gone before the next attempt rewrites its configuration and uses the same directories.
        process_.Stop();
        failures +=
            QStringLiteral("\nport %1: %2 (%3)")
                .arg(port_)
                .arg(r == ListenResult::Listening ? QStringLiteral("not answering") : Describe(r))
                .arg(process_.ExitDescription());
    }
    port_ = 0;
    Require(false, QStringLiteral("the scheduler did not start:") + failures +
                       QStringLiteral("\nlog: ") + ErrorLog());
}

void PrivateCupsServer::Stop() {
    process_.Stop();
}

bool PrivateCupsServer::Running() {
    return process_.Running();
}

// Looks in /usr/sbin first, where lpadmin usually lives and which an ordinary user's PATH may
// lack. If nothing is found the bare name is passed on, so the failure shows up in the
// ProcessResult.
ProcessResult PrivateCupsServer::RunClient(const QString& program, const QStringList& args,
                                           int timeoutMs) const {
    const QString path = QStandardPaths::findExecutable(
        program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return RunProcess(path.isEmpty() ? program : path, args, ClientEnvironment(), timeoutMs);
}

void PrivateCupsServer::AddRawQueue(const QString& name, const QString& deviceUri) {
    // No model: a raw queue. -E after -p enables the queue and lets it accept jobs.
    ProcessResult r =
        RunClient(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"),
                                              QStringLiteral("-v"), deviceUri});
    Require(r.Succeeded(), QStringLiteral("lpadmin -p %1: ").arg(name) + r.Describe());
}

void PrivateCupsServer::RemoveQueue(const QString& name) {
    ProcessResult r = RunClient(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
    Require(r.Succeeded(), QStringLiteral("lpadmin -x %1: ").arg(name) + r.Describe());
}

// For an ordinary user lpoptions keeps the default in a file below HOME, here the private one, so
// the real user's default stays as it was.
void PrivateCupsServer::SetUserDefault(const QString& name) {
    ProcessResult r = RunClient(QStringLiteral("lpoptions"), {QStringLiteral("-d"), name});
    Require(r.Succeeded(), QStringLiteral("lpoptions -d %1: ").arg(name) + r.Describe());
}

// Joins the process's captured output and the scheduler's own log, skipping a file that cannot be
// opened. Before Prepare there is no directory and the result is empty.
QString PrivateCupsServer::ErrorLog() const {
    if (!dir_)
        return {};
    QString text;
    for (const char* name : {"log/cupsd.out", "log/error_log"}) {
        QFile f(Path(QLatin1String(name)));
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(f.readAll());
    }
    return text.trimmed();
}

// One server for the whole test program, started at the first call and stopped when statics are
// destroyed.
PrivateCupsServer& SharedCupsServer() {
    static std::string failure;
    static std::unique_ptr<PrivateCupsServer> server;
    // A failed start is remembered and its message thrown again on later calls, so that each test
    // does not wait through all the attempts anew.
    if (!server && failure.empty()) {
        auto s = std::make_unique<PrivateCupsServer>();
        try {
            s->Start();
            server = std::move(s);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!server)
        throw std::runtime_error(failure);
    return *server;
}

// The server must be running already: its address is read once, here.
CupsClientScope::CupsClientScope(const PrivateCupsServer& server) {
    // A variable that is not set leaves `value` empty, which the destructor tells apart from one
    // set to an empty text.
    for (Saved& s : saved_) {
        if (const char* v = getenv(s.name))
            s.value = QByteArray(v);
    }
    setenv("CUPS_SERVER", server.ServerAddress().toLocal8Bit().constData(), 1);
    setenv("HOME", QFile::encodeName(server.HomeDir()).constData(), 1);
    // Either of these names a default printer and would win over the one chosen with
    // SetUserDefault.
    unsetenv("PRINTER");
    unsetenv("LPDEST");
    cupsSetServer(nullptr); // read CUPS_SERVER again, drop a cached connection
}

CupsClientScope::~CupsClientScope() {
    for (const Saved& s : saved_) {
        if (s.value)
            setenv(s.name, s.value->constData(), 1);
        else
            unsetenv(s.name);
    }
    // Makes libcups forget the private server, now that the environment is the old one again.
    cupsSetServer(nullptr);
}

// The port is left at 0 in the zeroed address, so the kernel picks a free one, and getsockname
// reads back which.
RawSocketPrinter::RawSocketPrinter() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        listen(listenFd_, 16) != 0 || pipe2(wakeFd_, O_CLOEXEC) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed by hand.
        // pipe2 comes last in the chain: if it fails, there are no pipe ends to close.
        if (listenFd_ >= 0)
            close(listenFd_);
        throw std::runtime_error("raw socket printer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because Run uses the socket and the pipe at once.
    thread_ = std::thread([this] { Run(); });
}

// A byte in the pipe wakes the thread from a poll that has no timeout. The descriptors are closed
// only after the join, as the thread may be using them until then.
RawSocketPrinter::~RawSocketPrinter() {
    char c = 'q';
    ssize_t ignored = write(wakeFd_[1], &c, 1);
    (void)ignored;
    thread_.join();
    close(listenFd_);
    close(wakeFd_[0]);
    close(wakeFd_[1]);
}

QString RawSocketPrinter::DeviceUri() const {
    return QStringLiteral("socket://127.0.0.1:%1").arg(port_);
}

// Runs on the printer's thread. `open` belongs to it alone and needs no lock; jobs_ and received_
// are shared with the test's thread and are touched under mutex_.
void RawSocketPrinter::Run() {
    // fds[0] wakes the loop to end, fds[1] accepts, the rest are connections being read.
    std::map<int, QByteArray> open;
    for (;;) {
        // Built anew each round, since connections come and go.
        std::vector<pollfd> fds{{wakeFd_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const auto& c : open)
            fds.push_back({c.first, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            // A connection accepted now is not in fds yet and is first read in the next round.
            // Accepting before the closes below also means that its number cannot be one still
            // listed in fds.
            int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                open.emplace(c, QByteArray());
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            // Tests for any event, not just POLLIN: a hang-up or an error must also reach read, or
            // poll would report it again without end.
            if (!fds[i].revents)
                continue;
            const int fd = fds[i].fd;
            char buf[16384];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                // A job can arrive in many pieces; they are joined until the sender closes.
                open[fd].append(buf, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // End of the connection: one job, unless nothing came.
            QByteArray data = std::move(open[fd]);
            open.erase(fd);
            close(fd);
            // A connection that sent nothing, such as a mere probe of the port, is not counted as
            // a job.
            if (!data.isEmpty()) {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs_.push_back(std::move(data));
                ++received_;
                arrived_.notify_all();
            }
        }
    }
    // Connections still open when the printer ends are closed and their data dropped.
    for (const auto& c : open)
        close(c.first);
}

// Takes the oldest job out of the queue, waiting up to timeoutMs for one; nullopt when none came.
// The condition is checked before waiting, so a job that arrived earlier is returned at once.
std::optional<QByteArray> RawSocketPrinter::WaitForJob(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !jobs_.empty(); }))
        return std::nullopt;
    QByteArray job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

// Counts jobs since construction, including those WaitForJob has already taken: after two arrivals
// and one taken it is still 2.
int RawSocketPrinter::JobsReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

} // namespace testsupport
