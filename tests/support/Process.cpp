/*
 * Starts programs in process groups of their own, collects their output or logs it, and finds out
 * whether a server really listens on its port. Both the run-to-completion and the background paths
 * go through one fork and exec routine, which reports an exec failure to the caller through a
 * pipe. Both also end in the same step, which kills the rest of the group before the child is
 * reaped. Waiting is done against steady-clock deadlines. Port checks read /proc, so a server can
 * be recognised without connecting to it.
 */
#include "Process.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, because poll takes a negative timeout as "wait forever". Less than a whole
// millisecond left also counts as 0, which callers treat as expired.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// The argument and environment vectors of execve, built before fork: the child of a threaded
// process may only make async-signal-safe calls.
struct ExecImage {
    std::vector<std::string> strings;
    std::vector<char*> argv, envp;

    ExecImage(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        strings.push_back(QFile::encodeName(program).toStdString());
        for (const QString& a : args)
            strings.push_back(a.toLocal8Bit().toStdString());
        const size_t argc = strings.size();
        const QStringList keys = env.keys();
        for (const QString& k : keys)
            strings.push_back((k + QLatin1Char('=') + env.value(k)).toLocal8Bit().toStdString());
        // Pointers are taken once all strings are in place, since a growing vector may move them.
        // With two arguments and three variables argc is 3: strings 0 to 2 go to argv and 3 to 5
        // to envp.
        for (size_t i = 0; i < strings.size(); ++i)
            (i < argc ? argv : envp).push_back(strings[i].data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
};

// Runs in the forked child: own process group, death with the parent, the given standard
// descriptors, nothing else inherited. Reports a failed exec through errorFd.
[[noreturn]] void ExecChild(const ExecImage& image, pid_t parent, int stdinFd, int stdoutFd,
                            int errorFd) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come. A changed parent id
    // reveals that case.
    if (getppid() != parent)
        _exit(127);
    // The signal mask and ignored signals survive exec. A blocked SIGTERM inherited from the test
    // would keep a server from reacting to Stop.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // The copies made by dup2 lack the close-on-exec flag, so these three stay open in the new
    // program while the originals close.
    dup2(stdinFd, 0);
    dup2(stdoutFd, 1);
    dup2(stdoutFd, 2);
    // Keep the error pipe (close-on-exec) above the standard descriptors, close the rest.
    int keep = fcntl(errorFd, F_DUPFD_CLOEXEC, 3);
    // dup2 drops close-on-exec, so the flag is set again. Without it the program would hold the
    // pipe open and the parent's read would block for as long as it ran.
    if (keep > 3) {
        dup2(keep, 3);
        fcntl(3, F_SETFD, FD_CLOEXEC);
    }
    // Where the close_range call is unavailable, the loop closes descriptors up to 4095 instead.
    if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0) {
        for (int fd = 4; fd < 4096; ++fd)
            close(fd);
    }
    execve(image.argv[0], image.argv.data(), image.envp.data());
    // Saved before write, which may change errno.
    int e = errno;
    ssize_t ignored = write(3, &e, sizeof e);
    (void)ignored;
    _exit(127);
}

// Forks and execs; returns the pid, or -1 with *error set. The child's standard input and
// output are the given descriptors, which the caller closes afterwards.
pid_t Spawn(const QString& program, const QStringList& args, const QProcessEnvironment& env,
            int stdinFd, int stdoutFd, QString* error) {
    ExecImage image(program, args, env);
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        ExecChild(image, parent, stdinFd, stdoutFd, errPipe[1]);
    // The parent must drop its own write end, or the read below would never reach end of file.
    close(errPipe[1]);
    if (pid < 0) {
        *error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        close(errPipe[0]);
        return -1;
    }
    // Also set here, so that the group exists before any kill of ours.
    setpgid(pid, pid);
    int childErrno = 0;
    ssize_t n;
    // Zero bytes mean that exec succeeded and closed the pipe, or that the child exited before
    // trying; a whole int is the errno of a failed exec. Spawn therefore does not return while the
    // exec is still pending.
    do {
        n = read(errPipe[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(errPipe[0]);
    if (n == sizeof childErrno) {
        // The failed child is reaped here, because the caller gets no pid to wait for.
        waitpid(pid, nullptr, 0);
        *error = QStringLiteral("cannot run %1: %2")
                     .arg(program, QString::fromLocal8Bit(strerror(childErrno)));
        return -1;
    }
    return pid;
}

// Kills what is left of the group of a child that has ended but is not reaped yet (its zombie
// keeps the group id reserved), then reaps it.
int KillGroupAndReap(pid_t pid) {
    // After a timeout the program itself may still be running. This signal then ends it too, and
    // waitpid blocks until it has.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Whether the child has ended, without reaping it.
bool HasEnded(pid_t pid) {
    // While the child runs, waitid succeeds without filling in a pid, so the zeroed si_pid tells
    // "still running" from "ended". WNOWAIT leaves the zombie for KillGroupAndReap.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

QString DescribeStatus(int status) {
    if (WIFEXITED(status))
        return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(status);
}

} // namespace

QString ProcessResult::Describe() const {
    // A timeout is tested before signal and exit code, which keep their defaults in that case.
    QString state;
    if (!started)
        state = error;
    else if (timedOut)
        state = QStringLiteral("timed out");
    else if (signal)
        state = QStringLiteral("ended by signal %1").arg(signal);
    else
        state = QStringLiteral("exit code %1").arg(exitCode);
    return state + QStringLiteral("; output: ") + QString::fromLocal8Bit(output).trimmed();
}

QProcessEnvironment CleanEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList keys = env.keys();
    for (const QString& k : keys) {
        if (k.startsWith(QLatin1String("FIREBIRD")) || k == QLatin1String("ISC_USER") ||
            k == QLatin1String("ISC_PASSWORD") || k == QLatin1String("CUPS_SERVER") ||
            k == QLatin1String("PRINTER") || k == QLatin1String("LPDEST"))
            env.remove(k);
    }
    return env;
}

// Input and output are served by one poll loop. Writing all input first could deadlock with a
// program that fills the output pipe before it has read everything.
ProcessResult RunProcess(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env, int timeoutMs, const QByteArray& input) {
    ProcessResult r;
    // Standard input is a socket pair, so that writing to a program that ended without reading
    // gives EPIPE instead of SIGPIPE.
    int in[2], out[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        r.error = QStringLiteral("socketpair failed");
        return r;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        r.error = QStringLiteral("pipe failed");
        return r;
    }
    pid_t pid = Spawn(program, args, env, in[0], out[1], &r.error);
    // The child has its own copies. Keeping out[1] open here would prevent end of file on out[0].
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return r;
    }
    r.started = true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int writeFd = in[1];
    qsizetype written = 0;
    // Closing at once gives the program an immediate end of input.
    if (input.isEmpty()) {
        close(writeFd);
        writeFd = -1;
    }
    bool outputOpen = true;
    // Ends at end of file, not at the program's exit. A background process that keeps the output
    // open holds the loop until the timeout, and the result then counts as timed out.
    while (outputOpen) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            r.timedOut = true;
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {writeFd, POLLOUT, 0}};
        int rc = poll(fds, writeFd >= 0 ? 2 : 1, left);
        if (rc < 0 && errno != EINTR)
            break;
        if (rc <= 0)
            continue;
        // Any event leads to a read, including a hang-up: buffered bytes come out first, then 0
        // ends the loop.
        if (fds[0].revents) {
            char buf[8192];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0)
                r.output.append(buf, n);
            else if (n == 0 || errno != EINTR)
                outputOpen = false;
        }
        if (writeFd >= 0 && fds[1].revents) {
            // Sends what fits without blocking and goes on from written at the next round. When
            // all is sent, closing gives the program its end of input. An error such as EPIPE
            // drops the rest of the input without failing the run.
            ssize_t n = send(writeFd, input.constData() + written, size_t(input.size() - written),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written += n;
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                close(writeFd);
                writeFd = -1;
            }
        }
    }
    if (writeFd >= 0)
        close(writeFd);
    close(out[0]);
    // The output is closed once every process of the group has ended or closed it; wait for the
    // program itself within what is left of the timeout.
    while (!r.timedOut && !HasEnded(pid)) {
        if (MillisecondsLeft(deadline) == 0)
            r.timedOut = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Also removes background processes that the program left in its group.
    const int status = KillGroupAndReap(pid);
    // After a timeout the status would only show our own SIGKILL, so exitCode stays -1 and signal
    // 0.
    if (!r.timedOut) {
        if (WIFEXITED(status))
            r.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            r.signal = WTERMSIG(status);
    }
    return r;
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Start(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env, const QString& logFile, QString* error) {
    // An object holds one child at a time; a previous one is killed without grace.
    Stop(0);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Appending keeps the output of earlier starts in the same log.
    int log = open(QFile::encodeName(logFile).constData(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (devNull < 0 || log < 0) {
        *error = QStringLiteral("cannot open %1").arg(logFile);
        if (devNull >= 0)
            close(devNull);
        if (log >= 0)
            close(log);
        return false;
    }
    pid_ = Spawn(program, args, env, devNull, log, error);
    close(devNull);
    close(log);
    // After a failed spawn pid_ is -1, which the other methods take as "not started", so these
    // resets do no harm.
    reaped_ = false;
    status_ = 0;
    return pid_ > 0;
}

bool ChildProcess::Running() {
    if (pid_ <= 0 || reaped_)
        return false;
    if (!HasEnded(pid_))
        return true;
    // Noticing the end also kills whatever is left of the group. The pid may be reused after
    // reaping, and reaped_ keeps later calls from signalling it.
    status_ = KillGroupAndReap(pid_);
    reaped_ = true;
    return false;
}

QString ChildProcess::ExitDescription() const {
    if (pid_ <= 0)
        return QStringLiteral("not started");
    // Reflects the last Running or Stop call: a child that ended since then is still described as
    // running.
    if (!reaped_)
        return QStringLiteral("running");
    return DescribeStatus(status_);
}

void ChildProcess::Stop(int graceMs) {
    if (pid_ <= 0 || reaped_)
        return;
    // The whole group gets SIGTERM, but the wait is for the program itself; members that outlast
    // it get SIGKILL below. With graceMs 0 the kill comes at once.
    if (graceMs > 0 && !HasEnded(pid_)) {
        kill(-pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
        while (!HasEnded(pid_) && MillisecondsLeft(deadline) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status_ = KillGroupAndReap(pid_);
    reaped_ = true;
}

uint16_t FreeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("cannot bind a port of 127.0.0.1");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

namespace {

// The inodes of the listening TCP sockets on 127.0.0.1:port, read from /proc/net/tcp
// ("sl local_address rem_address st ... inode"; 0100007F is 127.0.0.1, state 0A is LISTEN).
QByteArrayList ListeningInodes(uint16_t port) {
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    QByteArrayList inodes;
    if (!tcp.open(QIODevice::ReadOnly))
        return inodes;
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lines = tcp.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // The inode is the tenth field. The heading and the empty last line fail these tests.
        if (f.size() > 9 && f[1] == local && f[3] == "0A")
            inodes.append(f[9]);
    }
    return inodes;
}

// Socket descriptors appear as links to "socket:[inode]". The brackets make the match exact, so
// inode 123 does not match 4123. The end is compared because Qt may put a directory before the
// link text. If the descriptors cannot be listed, the answer is false.
bool OwnsOneOf(pid_t pid, const QByteArrayList& inodes) {
    QDir fdDir(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList fds = fdDir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        const QByteArray target = QFile::encodeName(QFile::symLinkTarget(fdDir.filePath(fd)));
        for (const QByteArray& inode : inodes) {
            if (target.endsWith("socket:[" + inode + "]"))
                return true;
        }
    }
    return false;
}

} // namespace

bool ProcessListensOn(pid_t pid, uint16_t port) {
    const QByteArrayList inodes = ListeningInodes(port);
    return !inodes.isEmpty() && OwnsOneOf(pid, inodes);
}

// The listener must belong to the child's own pid. A script that runs its server as a subprocess
// would be reported as Taken, so it has to exec the server. The socket is checked before the
// deadline, so even a timeout of 0 gives one look.
ListenResult WaitUntilListening(ChildProcess& child, uint16_t port, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!child.Running())
            return ListenResult::Exited;
        const QByteArrayList inodes = ListeningInodes(port);
        if (!inodes.isEmpty())
            return OwnsOneOf(child.Pid(), inodes) ? ListenResult::Listening : ListenResult::Taken;
        if (MillisecondsLeft(deadline) == 0)
            return ListenResult::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QString Describe(ListenResult r) {
    switch (r) {
    case ListenResult::Listening:
        return QStringLiteral("listening");
    case ListenResult::Taken:
        return QStringLiteral("port taken");
    case ListenResult::Exited:
        return QStringLiteral("ended");
    case ListenResult::TimedOut:
        break;
    }
    return QStringLiteral("not listening");
}

ClosedPort::ClosedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error("cannot bind a port of 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() {
    close(fd_);
}

QString RandomPassword(int length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    // sizeof counts the terminating zero: 63 minus 2 gives 61, the index of the last of the 62
    // characters, and the range includes both ends.
    std::uniform_int_distribution<int> pick(0, int(sizeof alphabet) - 2);
    QString s;
    for (int i = 0; i < length; ++i)
        s.append(QLatin1Char(alphabet[pick(rd)]));
    return s;
}

std::unique_ptr<QTemporaryDir> OwnedTemporaryDir(const QString& prefix) {
    const QString ownerFile = QStringLiteral("owner.pid");
    QDir temp = QDir::temp();
    // Six question marks match the six characters that QTemporaryDir puts in place of XXXXXX.
    const QStringList stale = temp.entryList({prefix + QStringLiteral("-??????")}, QDir::Dirs);
    for (const QString& name : stale) {
        QFile owner(temp.filePath(name + QLatin1Char('/') + ownerFile));
        // A directory without a readable owner file is left alone; another process may have just
        // created it and not yet written its pid.
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const pid_t pid = owner.readAll().trimmed().toInt(&ok);
        owner.close();
        // Signal 0 merely tests for existence. ESRCH is required because EPERM means a live
        // process of another user, and pid must be positive because 0 and negative values address
        // groups. If a dead owner's pid has been reused, the directory stays for now.
        if (ok && pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            QDir(temp.filePath(name)).removeRecursively();
    }
    auto dir = std::make_unique<QTemporaryDir>(temp.filePath(prefix + QStringLiteral("-XXXXXX")));
    // An invalid directory is returned as it is, without an owner file, so callers have to check
    // isValid.
    if (dir->isValid())
        WriteTextFile(dir->filePath(ownerFile), QByteArray::number(getpid()));
    return dir;
}

void WriteTextFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    // A short write counts as a failure, just like a file that cannot be opened.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace testsupport
