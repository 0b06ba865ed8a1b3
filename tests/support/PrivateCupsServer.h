#pragma once
// A CUPS scheduler of the test's own on 127.0.0.1, a raw socket "printer" that the test listens
// on, and the client environment that points this process at the scheduler. The system's
// scheduler and its configuration are never touched.

#include "Process.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace testsupport {

class PrivateCupsServer {
public:
    PrivateCupsServer();
    ~PrivateCupsServer(); // stops the scheduler
    PrivateCupsServer(const PrivateCupsServer&) = delete;
    PrivateCupsServer& operator=(const PrivateCupsServer&) = delete;

    // Writes a private configuration, starts cupsd on a free port and waits until it answers.
    // Throws std::runtime_error with the reason (and the scheduler's log) on failure.
    void Start();
    void Stop(); // SIGTERM, a few seconds, SIGKILL; idempotent
    bool Running();

    uint16_t Port() const { return port_; }
    QString ServerAddress() const; // "127.0.0.1:PORT"
    // A home directory for clients: the user's default destination lives in it.
    QString HomeDir() const;
    // The environment of a client program: CUPS_SERVER, HOME, no PRINTER or LPDEST.
    QProcessEnvironment ClientEnvironment() const;

    // A raw queue (no driver, bytes passed unchanged) on a device URI such as
    // "socket://127.0.0.1:PORT", enabled and accepting jobs. Throws on failure.
    void AddRawQueue(const QString& name, const QString& deviceUri);
    void RemoveQueue(const QString& name);
    // The user's default destination ($HOME/.cups/lpoptions of HomeDir()).
    void SetUserDefault(const QString& name);
    // Runs a CUPS client program (lpstat, lpadmin, ...) with ClientEnvironment().
    ProcessResult RunClient(const QString& program, const QStringList& args,
                            int timeoutMs = 30000) const;
    QString ErrorLog() const;

private:
    void Prepare();
    void WriteConfiguration();
    QString Path(const QString& relative) const;

    std::unique_ptr<QTemporaryDir> dir_;
    ChildProcess process_;
    uint16_t port_ = 0;
    bool prepared_ = false;
};

// The scheduler of this test process, started at the first call and stopped at exit. Throws the
// start failure (again at every call) when it could not be started.
PrivateCupsServer& SharedCupsServer();

// Points this process's CUPS client at a server for its lifetime: CUPS_SERVER, HOME set to the
// server's client home, PRINTER and LPDEST removed; the previous values come back afterwards.
// The client library's cached server is reset on both ends.
class CupsClientScope {
public:
    explicit CupsClientScope(const PrivateCupsServer& server);
    ~CupsClientScope();
    CupsClientScope(const CupsClientScope&) = delete;
    CupsClientScope& operator=(const CupsClientScope&) = delete;

private:
    struct Saved {
        const char* name;
        std::optional<QByteArray> value;
    };
    Saved saved_[4] = {{"CUPS_SERVER", {}}, {"HOME", {}}, {"PRINTER", {}}, {"LPDEST", {}}};
};

// A network printer that takes raw data on a TCP port of 127.0.0.1, as label printers do on
// 9100: each connection is one job, complete when the sender closes its side. Connections that
// carry no byte are not jobs.
class RawSocketPrinter {
public:
    RawSocketPrinter(); // listens at once on a free port; throws on failure
    ~RawSocketPrinter();
    RawSocketPrinter(const RawSocketPrinter&) = delete;
    RawSocketPrinter& operator=(const RawSocketPrinter&) = delete;

    uint16_t Port() const { return port_; }
    QString DeviceUri() const; // "socket://127.0.0.1:PORT"
    // The bytes of the next complete job, or nothing after timeoutMs.
    std::optional<QByteArray> WaitForJob(int timeoutMs);
    int JobsReceived() const;

private:
    void Run();

    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<QByteArray> jobs_;
    int received_ = 0;
};

} // namespace testsupport
