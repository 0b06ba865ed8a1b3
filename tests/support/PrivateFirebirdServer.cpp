/*
 * Runs a throwaway Firebird server as a child process and gives tests what they need to connect to
 * it. The first start prepares a temporary directory through the server script, with a random
 * password. Each start then tries fresh ports until the child itself is seen listening.
 * Preparation happens once per object, so a stopped server can be started again with the same
 * password, data and aliases but on another port. Failures surface as exceptions that carry the
 * collected output, and the shared instance remembers its failure.
 */
#include "PrivateFirebirdServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

// Applies to each attempt, so six silent attempts spend about 30 seconds waiting, plus the time to
// stop each child.
const int kListenTimeoutMs = 5000;
const int kStartAttempts = 6;

// The script that sets up and runs a server of its own (scripts/firebird-server): the tests'
// servers are made the way an installation makes its own.
QString ServerScript() {
    return QStringLiteral(VERDIX_FIREBIRD_SERVER_SCRIPT);
}

// The command-line SQL tool, found in the file list of its Debian package.
const QString& IsqlProgram() {
    // The package is queried once per process, and an empty result is kept too. With an empty path
    // RunProcess reports that the program could not be run.
    static const QString isql = [] {
        const ProcessResult r = RunProcess(
            QStringLiteral("/usr/bin/dpkg"),
            {QStringLiteral("-L"), QStringLiteral("firebird3.0-utils")}, CleanEnvironment(), 30000);
        for (const QString& line : QString::fromLocal8Bit(r.output).split(QLatin1Char('\n'))) {
            const QString path = line.trimmed();
            if (path.startsWith(QLatin1Char('/')) &&
                path.endsWith(QStringLiteral("/bin/isql-fb")) && QFileInfo(path).isFile())
                return path;
        }
        return QString();
    }();
    return isql;
}

void Require(bool ok, const QString& what) {
    if (!ok)
        throw std::runtime_error(("private Firebird server: " + what).toStdString());
}

} // namespace

PrivateFirebirdServer::PrivateFirebirdServer() = default;

// Stopping here ends the server before the members are destroyed, so its files are still in place
// while it shuts down.
PrivateFirebirdServer::~PrivateFirebirdServer() {
    Stop();
}

// Dereferences dir_, which is null until Prepare has created the directory; the path helpers built
// on this share that precondition.
QString PrivateFirebirdServer::Path(const QString& relative) const {
    return dir_->filePath(relative);
}

QString PrivateFirebirdServer::DataDir() const {
    return Path(QStringLiteral("data"));
}

QString PrivateFirebirdServer::DatabasePath(const QString& fileName) const {
    return QDir(DataDir()).filePath(fileName);
}

// Uses the port of the latest start, so a string kept across a stop and a new start may name an
// old port.
QString PrivateFirebirdServer::ConnectionString(const QString& pathOrAlias) const {
    return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(pathOrAlias);
}

void PrivateFirebirdServer::WriteAliases() {
    QString aliases = QStringLiteral("# Aliases of the test's databases.\n");
    // The whole file is rewritten from the map, so it holds one line for each name.
    for (auto it = aliases_.cbegin(); it != aliases_.cend(); ++it)
        aliases += it.key() + QStringLiteral(" = ") + it.value() + QLatin1Char('\n');
    const QString file = Path(QStringLiteral("conf/databases.conf"));
    WriteTextFile(file, aliases.toLocal8Bit());
    // The server reads the file again when its modification time, in whole seconds, differs
    // from the last one it saw: two writes within one second must not look alike.
    struct stat st;
    const QByteArray name = QFile::encodeName(file);
    // If the last recorded time is 100 and this write also falls in second 100, the file is set to
    // 101; a third write in that second gets 102.
    if (stat(name.constData(), &st) == 0 && st.st_mtim.tv_sec <= aliasesTime_) {
        const timespec times[2] = {{aliasesTime_ + 1, 0}, {aliasesTime_ + 1, 0}};
        utimensat(AT_FDCWD, name.constData(), times, 0);
        st.st_mtim.tv_sec = aliasesTime_ + 1;
    }
    aliasesTime_ = st.st_mtim.tv_sec;
}

void PrivateFirebirdServer::Prepare() {
    Require(QFileInfo(ServerScript()).isExecutable(),
            QStringLiteral("no server script ") + ServerScript());
    dir_ = OwnedTemporaryDir(QStringLiteral("verdix-fb"));
    Require(dir_->isValid(), QStringLiteral("cannot create a temporary directory"));
    Require(QDir(dir_->path()).mkpath(QStringLiteral("data")),
            QStringLiteral("cannot create data"));
    // The script makes the configuration and the security database, whose SYSDBA password is
    // the administrator password setting it is given: a random one of this server's own.
    password_ = RandomPassword();
    QProcessEnvironment env = CleanEnvironment();
    env.remove(QStringLiteral("VERDIX_ISC_PASSWORD_FILE"));
    env.insert(QStringLiteral("VERDIX_ISC_PASSWORD"), password_);
    // The port passed here is provisional: Start passes a new one at each attempt.
    const ProcessResult r = RunProcess(
        ServerScript(), {QStringLiteral("--prepare"), dir_->path(), QString::number(FreeTcpPort())},
        env, 60000);
    Require(r.Succeeded(), QStringLiteral("setting up the server failed: ") + r.Describe());
    WriteAliases();
    // Set last, so that after a failed preparation the next Start begins again with a new
    // directory and password.
    prepared_ = true;
}

void PrivateFirebirdServer::Start() {
    if (Running())
        return;
    if (!prepared_)
        Prepare();
    QString failures;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = FreeTcpPort();
        // The script writes the port into the configuration and becomes the server.
        QString error;
        // A script that cannot be run ends the start at once, since another port would not help.
        if (!process_.Start(ServerScript(), {dir_->path(), QString::number(port_)},
                            CleanEnvironment(), Path(QStringLiteral("server.log")), &error))
            Require(false, error);
        const ListenResult r = WaitUntilListening(process_, port_, kListenTimeoutMs);
        if (r == ListenResult::Listening)
            return;
        // After a timeout or a taken port the child may still be running. Stopping it first reaps
        // it, so ExitDescription below gives an exit status instead of "running".
        process_.Stop();
        failures += QStringLiteral("\nport %1: %2 (%3)")
                        .arg(port_)
                        .arg(Describe(r))
                        .arg(process_.ExitDescription());
    }
    port_ = 0;
    Require(false, QStringLiteral("the server did not start:") + failures +
                       QStringLiteral("\noutput: ") + ServerOutput());
}

void PrivateFirebirdServer::Stop() {
    process_.Stop();
}

bool PrivateFirebirdServer::Running() {
    return process_.Running();
}

void PrivateFirebirdServer::AddAlias(const QString& name, const QString& path) {
    // The directory must exist, but the server need not be running. Adding a name again replaces
    // its path.
    Require(prepared_, QStringLiteral("AddAlias before Start"));
    aliases_.insert(name, path);
    WriteAliases();
}

ProcessResult PrivateFirebirdServer::Isql(const QString& connection, const QByteArray& script,
                                          int timeoutMs) const {
    QProcessEnvironment env = CleanEnvironment();
    // The credentials travel in the environment and so stay out of the argument list.
    env.insert(QStringLiteral("ISC_USER"), User());
    env.insert(QStringLiteral("ISC_PASSWORD"), password_);
    QStringList args{QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"),
                     QStringLiteral("UTF8")};
    // Without a connection string the tool starts unattached, and the script has to connect by
    // itself.
    if (!connection.isEmpty())
        args << connection;
    return RunProcess(IsqlProgram(), args, env, timeoutMs, script);
}

QString PrivateFirebirdServer::ServerOutput() const {
    // Returns nothing before preparation. The log is opened for appending, so it gathers the
    // output of all attempts and restarts in this directory.
    if (!dir_)
        return {};
    QFile f(Path(QStringLiteral("server.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).trimmed();
}

PrivateFirebirdServer& SharedFirebirdServer() {
    static std::string failure;
    static std::unique_ptr<PrivateFirebirdServer> server;
    // A recorded failure blocks further attempts, so later callers get the same message at once
    // instead of waiting through the retries again.
    if (!server && failure.empty()) {
        auto s = std::make_unique<PrivateFirebirdServer>();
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

} // namespace testsupport
