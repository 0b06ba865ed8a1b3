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

const int kListenTimeoutMs = 5000;
const int kStartAttempts = 6;

// The installed server and the files a private configuration directory needs, found in the
// file lists of the Debian packages.
struct FirebirdInstallation {
    QString server, isql, messages, intlLibrary, intlConf, pluginsConf;
};

const FirebirdInstallation& Installation() {
    static const FirebirdInstallation inst = [] {
        ProcessResult r = RunProcess(
            QStringLiteral("/usr/bin/dpkg"),
            {QStringLiteral("-L"), QStringLiteral("firebird3.0-server"),
             QStringLiteral("firebird3.0-server-core"), QStringLiteral("firebird3.0-common"),
             QStringLiteral("firebird3.0-utils"), QStringLiteral("libfbclient2")},
            CleanEnvironment(), 30000);
        FirebirdInstallation f;
        const QStringList lines = QString::fromLocal8Bit(r.output).split(QLatin1Char('\n'));
        auto pick = [&](QString& field, const QString& suffix) {
            for (const QString& line : lines) {
                const QString path = line.trimmed();
                if (field.isEmpty() && path.startsWith(QLatin1Char('/')) && path.endsWith(suffix) &&
                    QFileInfo(path).isFile())
                    field = path;
            }
        };
        pick(f.server, QStringLiteral("/sbin/firebird"));
        pick(f.isql, QStringLiteral("/bin/isql-fb"));
        pick(f.messages, QStringLiteral("/firebird.msg"));
        pick(f.intlLibrary, QStringLiteral("/intl/libfbintl.so"));
        pick(f.intlConf, QStringLiteral("/intl/fbintl.conf"));
        pick(f.pluginsConf, QStringLiteral("/plugins.conf"));
        return f;
    }();
    return inst;
}

void Require(bool ok, const QString& what) {
    if (!ok)
        throw std::runtime_error(("private Firebird server: " + what).toStdString());
}

} // namespace

PrivateFirebirdServer::PrivateFirebirdServer() = default;

PrivateFirebirdServer::~PrivateFirebirdServer() {
    Stop();
}

QString PrivateFirebirdServer::Path(const QString& relative) const {
    return dir_->filePath(relative);
}

QString PrivateFirebirdServer::DataDir() const {
    return Path(QStringLiteral("data"));
}

QString PrivateFirebirdServer::DatabasePath(const QString& fileName) const {
    return QDir(DataDir()).filePath(fileName);
}

QString PrivateFirebirdServer::ConnectionString(const QString& pathOrAlias) const {
    return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(pathOrAlias);
}

QProcessEnvironment PrivateFirebirdServer::ServerEnvironment() const {
    QProcessEnvironment env = CleanEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), Path(QStringLiteral("conf")));
    env.insert(QStringLiteral("FIREBIRD_LOCK"), Path(QStringLiteral("lock")));
    env.insert(QStringLiteral("FIREBIRD_TMP"), Path(QStringLiteral("tmp")));
    return env;
}

void PrivateFirebirdServer::WriteConfiguration() {
    const QString conf = QStringLiteral("RemoteServicePort = %1\n"
                                        "RemoteBindAddress = 127.0.0.1\n"
                                        "SecurityDatabase = %2\n"
                                        "AuthServer = Srp\n"
                                        "UserManager = Srp\n")
                             .arg(port_)
                             .arg(Path(QStringLiteral("data/security3.fdb")));
    WriteTextFile(Path(QStringLiteral("conf/firebird.conf")), conf.toLocal8Bit());
    QString aliases = QStringLiteral("# Aliases of the test's databases.\n");
    for (auto it = aliases_.cbegin(); it != aliases_.cend(); ++it)
        aliases += it.key() + QStringLiteral(" = ") + it.value() + QLatin1Char('\n');
    const QString file = Path(QStringLiteral("conf/databases.conf"));
    WriteTextFile(file, aliases.toLocal8Bit());
    // The server reads the file again when its modification time, in whole seconds, differs
    // from the last one it saw: two writes within one second must not look alike.
    struct stat st;
    const QByteArray name = QFile::encodeName(file);
    if (stat(name.constData(), &st) == 0 && st.st_mtim.tv_sec <= aliasesTime_) {
        const timespec times[2] = {{aliasesTime_ + 1, 0}, {aliasesTime_ + 1, 0}};
        utimensat(AT_FDCWD, name.constData(), times, 0);
        st.st_mtim.tv_sec = aliasesTime_ + 1;
    }
    aliasesTime_ = st.st_mtim.tv_sec;
}

void PrivateFirebirdServer::Prepare() {
    const FirebirdInstallation& inst = Installation();
    Require(!inst.server.isEmpty() && !inst.isql.isEmpty() && !inst.messages.isEmpty() &&
                !inst.intlLibrary.isEmpty() && !inst.intlConf.isEmpty() &&
                !inst.pluginsConf.isEmpty(),
            QStringLiteral("the Firebird server packages are not installed"));
    dir_ = OwnedTemporaryDir(QStringLiteral("verdix-fb"));
    Require(dir_->isValid(), QStringLiteral("cannot create a temporary directory"));
    QDir root(dir_->path());
    for (const char* sub : {"conf/intl", "lock", "tmp", "data"})
        Require(root.mkpath(QLatin1String(sub)), QStringLiteral("cannot create %1").arg(sub));
    // The character sets library is copied: loaded through a link, it finds no character set
    // beyond the built-in ones.
    Require(QFile::copy(inst.pluginsConf, Path(QStringLiteral("conf/plugins.conf"))) &&
                QFile::copy(inst.intlLibrary, Path(QStringLiteral("conf/intl/libfbintl.so"))) &&
                QFile::copy(inst.intlConf, Path(QStringLiteral("conf/intl/fbintl.conf"))) &&
                QFile::link(inst.messages, Path(QStringLiteral("conf/firebird.msg"))),
            QStringLiteral("cannot copy the server's files"));
    password_ = RandomPassword();
    WriteConfiguration();

    // The security database is made embedded under the private configuration, so the user goes
    // into it and not into the system's one; the last query fails unless it holds the user.
    const QByteArray script = QStringLiteral("create database '%1' user 'SYSDBA';\n"
                                             "create or alter user SYSDBA password '%2' "
                                             "using plugin Srp;\n"
                                             "commit;\n"
                                             "select 'USERS=' || count(*) from plg$srp "
                                             "where plg$user_name = 'SYSDBA';\n")
                                  .arg(Path(QStringLiteral("data/security3.fdb")), password_)
                                  .toLocal8Bit();
    ProcessResult r = RunProcess(inst.isql, {QStringLiteral("-q"), QStringLiteral("-b")},
                                 ServerEnvironment(), 60000, script);
    Require(r.Succeeded() && r.output.contains("USERS=1"),
            QStringLiteral("creating the security database failed: ") + r.Describe());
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
        WriteConfiguration();
        QString error;
        if (!process_.Start(Installation().server, {}, ServerEnvironment(),
                            Path(QStringLiteral("server.log")), &error))
            Require(false, error);
        const ListenResult r = WaitUntilListening(process_, port_, kListenTimeoutMs);
        if (r == ListenResult::Listening)
            return;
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
    Require(prepared_, QStringLiteral("AddAlias before Start"));
    aliases_.insert(name, path);
    WriteConfiguration();
}

ProcessResult PrivateFirebirdServer::Isql(const QString& connection, const QByteArray& script,
                                          int timeoutMs) const {
    QProcessEnvironment env = CleanEnvironment();
    env.insert(QStringLiteral("ISC_USER"), User());
    env.insert(QStringLiteral("ISC_PASSWORD"), password_);
    QStringList args{QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"),
                     QStringLiteral("UTF8")};
    if (!connection.isEmpty())
        args << connection;
    return RunProcess(Installation().isql, args, env, timeoutMs, script);
}

QString PrivateFirebirdServer::ServerOutput() const {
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
