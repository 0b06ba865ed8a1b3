/*
 * Builds a throwaway installation for each test and gives access to it. The temporary directory
 * and the environment variables that point at it come first, because the host's set-up code then
 * creates the user database and the archive there; the test's own connections are opened once both
 * files exist. The environment guard keeps the value each variable had before its first change and
 * restores it on destruction, which follows TearDown.
 */
#include "ContextFixture.h"

#include "HostCore.h"
#include "IBX.h"
#include "TabX.h"

#include <QApplication>
#include <QDir>

void EnsureApplication() {
    // These are static because QApplication keeps a reference to argc and argv for as long as it
    // exists.
    static int argc = 1;
    static char name[] = "test_context";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        static QApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("VerdixLanci"));
    }
}

// --- environment

EnvGuard::~EnvGuard() {
    for (const auto& [name, value] : saved_) {
        if (value)
            qputenv(name.c_str(), *value);
        else
            qunsetenv(name.c_str());
    }
}

void EnvGuard::Save(const char* name) {
    // A second change of the same variable must not replace the saved original with a value the
    // test itself set.
    if (saved_.count(name))
        return;
    // An empty optional records that the variable was not set, so the destructor removes it
    // instead of leaving it set to an empty value.
    saved_[name] =
        qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

void EnvGuard::Set(const char* name, const QByteArray& value) {
    Save(name);
    qputenv(name, value);
}

void EnvGuard::Unset(const char* name) {
    Save(name);
    qunsetenv(name);
}

// --- fixture

void ContextFixture::SetUp() {
    EnsureApplication();
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    home_ = dir_->path() + QLatin1Char('/');
    env_.Set("VERDIX_HOME", home_.toUtf8());
    env_.Unset("VERDIX_DORVANE_INI");
    env_.Unset("VERDIX_ISC_PASSWORD");
    env_.Unset("VERDIX_ISC_PASSWORD_FILE");
    hostcore::CreateUserDatabase(home_);
    const QString archivio = home_ + QStringLiteral("dati/archivio.fdb");
    hostcore::CreateArchive(archivio);
    userDb_ = std::make_unique<DbFile>(hostcore::UserDatabasePath(home_));
    archive_ = std::make_unique<DbFile>(archivio);
    messages_ = std::make_unique<MessageRecorder>();
}

void ContextFixture::TearDown() {
    messages_.reset();
    dir_.reset();
}

void ContextFixture::AddUser(int codice, const QString& nome, const QString& ditta,
                             const QString& password, const QVariant& profilo) {
    auto testo = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    userDb_->Exec(QStringLiteral("INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DITTA, "
                                 "PROFILOSICUREZZA) VALUES (:C, :N, :P, :D, :S)"),
                  {codice, nome, testo(password), testo(ditta), profilo});
}

std::unique_ptr<TTabXForm> ContextFixture::NewContext(int user, bool archivio) {
    auto ctx = std::make_unique<TTabXForm>();
    ctx->SetUserPerNum(user);
    if (archivio)
        ctx->ConnettiDatabase0(archive_->Path());
    return ctx;
}
