#pragma once
// A Firebird server of the test's own on 127.0.0.1: a free port, its own configuration, lock and
// temporary directories and its own security database with a random SYSDBA password, all under
// a temporary directory that goes away with the object. The system's server and its security
// database are never touched. The server is set up and run by scripts/firebird-server, the
// script an installation uses for a server of its own.
//
// The configuration reaches the server process only (through its environment); the test
// process keeps the system's client configuration for its own work.

#include "Process.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace testsupport {

class PrivateFirebirdServer {
public:
    PrivateFirebirdServer();
    ~PrivateFirebirdServer(); // stops the server
    PrivateFirebirdServer(const PrivateFirebirdServer&) = delete;
    PrivateFirebirdServer& operator=(const PrivateFirebirdServer&) = delete;

    // Prepares the directories and the security database, starts the server and waits until it
    // listens. Throws std::runtime_error with the reason (and the server's output) on failure.
    void Start();
    // SIGTERM, a few seconds to finish, then SIGKILL. Idempotent.
    void Stop();
    bool Running();

    uint16_t Port() const { return port_; }
    QString User() const { return QStringLiteral("SYSDBA"); }
    QString Password() const { return password_; }
    // "127.0.0.1/PORT:" + a path or an alias known to the server.
    QString ConnectionString(const QString& pathOrAlias) const;
    // A directory for the test's databases, and a path in it.
    QString DataDir() const;
    QString DatabasePath(const QString& fileName) const;
    // Adds "name = path" to the server's databases.conf, which it reads at every attachment.
    void AddAlias(const QString& name, const QString& path);

    // Runs the command-line SQL tool as a client of this server (system client configuration,
    // SYSDBA with this server's password) on a connection string, the script on its input.
    ProcessResult Isql(const QString& connection, const QByteArray& script,
                       int timeoutMs = 30000) const;
    // What the server wrote on its standard output and error.
    QString ServerOutput() const;

private:
    void Prepare();
    void WriteAliases();
    QString Path(const QString& relative) const;

    std::unique_ptr<QTemporaryDir> dir_;
    ChildProcess process_;
    uint16_t port_ = 0;
    QString password_;
    QMap<QString, QString> aliases_;
    int64_t aliasesTime_ = 0; // modification time given to databases.conf, seconds
    bool prepared_ = false;
};

// The server of this test process, started at the first call and stopped at exit. Throws the
// start failure (again at every call) when it could not be started.
PrivateFirebirdServer& SharedFirebirdServer();

} // namespace testsupport
