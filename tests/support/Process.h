#pragma once
// Child processes and local TCP ports for the private test servers.
//
// Every child runs in a process group of its own and is killed when the test process dies, so a
// crashed or aborted test leaves no server behind. Only 127.0.0.1 is ever used.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <cstdint>
#include <memory>

namespace testsupport {

// What a finished program left behind.
struct ProcessResult {
    bool started = false;  // false: the program could not be run (error says why)
    bool timedOut = false; // killed after the timeout
    int exitCode = -1;     // -1 unless it exited normally
    int signal = 0;        // the signal that ended it, if any
    QByteArray output;     // standard output and standard error, interleaved
    QString error;

    bool Succeeded() const { return started && !timedOut && exitCode == 0; }
    // One line for a failure message: program state and its output.
    QString Describe() const;
};

// This process's environment without the variables that point a program at a particular
// database server, printing server or user (FIREBIRD*, ISC_USER, ISC_PASSWORD, CUPS_SERVER,
// PRINTER, LPDEST): the base of every child's environment.
QProcessEnvironment CleanEnvironment();

// Runs program to its end: input on its standard input, output collected; after timeoutMs the
// whole process group is killed and timedOut is set.
ProcessResult RunProcess(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env, int timeoutMs = 30000,
                         const QByteArray& input = {});

// A program running in the background (a server). Standard input is /dev/null, standard output
// and error go to a log file. The destructor stops it. The kernel kills it when the thread that
// started it ends, so start servers from the test's main thread.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False with *error set when the program cannot be run.
    bool Start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& logFile, QString* error);
    pid_t Pid() const { return pid_; }
    // Whether it is still running; a child that ended is reaped and its status kept.
    bool Running();
    QString ExitDescription() const; // "exit code 1", "signal 9", "running"
    // SIGTERM to its process group, up to graceMs for it to end, then SIGKILL. Idempotent.
    void Stop(int graceMs = 5000);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// A port of 127.0.0.1 that is free at the moment of the call (bound to port 0 and released).
// Another process may take it before it is used: callers retry with a new port.
uint16_t FreeTcpPort();

// Whether process pid has a listening TCP socket on 127.0.0.1:port (read from /proc).
bool ProcessListensOn(pid_t pid, uint16_t port);

enum class ListenResult { Listening, Taken, Exited, TimedOut };
// Waits until the child listens on 127.0.0.1:port, another process is found listening there
// (Taken), the child ends, or timeoutMs pass.
ListenResult WaitUntilListening(ChildProcess& child, uint16_t port, int timeoutMs);
QString Describe(ListenResult r); // "listening", "port taken", "ended", "not listening"

// A port of 127.0.0.1 where nothing listens and nothing can start listening while this object
// lives: the port is bound without listen(), so connections to it are refused at once.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Random letters and digits from the kernel's generator.
QString RandomPassword(int length = 16);

// A new temporary directory "<prefix>-XXXXXX" that records this process as its owner. Directories
// of the same prefix left by processes that died without cleaning up are removed first.
std::unique_ptr<QTemporaryDir> OwnedTemporaryDir(const QString& prefix);

// Writes text to a file, replacing it; throws std::runtime_error on failure.
void WriteTextFile(const QString& path, const QByteArray& text);

} // namespace testsupport
