/*
 * Builds and opens the databases of a host installation, and lays out the files around them.
 * Schema scripts embedded as resources are expanded into one text and run on a freshly created
 * Firebird file, while images, report descriptors and the label template are copied out to disk.
 * InitHome ties these steps together and creates the user database after the other files, because
 * its presence is what marks a home as finished. The later functions read that user database or
 * add to it, each over a connection of its own, and find it through UserDatabaseName, which may
 * point to a server instead of the local file. Failures travel as exceptions, and the creating
 * functions remove their files before passing them on.
 */
#include "HostCore.h"

#include "Demo.h"
#include "IBX.h"
#include "IniFile.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <stdexcept>
#include <utility>

// Stands outside namespace hostcore because Q_INIT_RESOURCE cannot be used inside a namespace.
// Calling it repeatedly does no harm, so each reader of a resource calls it first.
static void InitResources() {
    // The resources live in this static library; make sure the linker keeps them.
    Q_INIT_RESOURCE(verdix_host_resources);
}

namespace hostcore {

namespace {

QString Absolute(const QString& path) {
    // cleanPath also strips a trailing separator, which is why the directory functions below
    // append one again: "/srv/v" with "bin" gives "/srv/v/bin", then "/srv/v/bin/".
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString Under(const QString& home, const QString& relative) {
    return Absolute(QDir(home).absoluteFilePath(relative));
}

QByteArray ReadResource(const QString& path) {
    InitResources();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("missing resource " + path).toStdString());
    return f.readAll();
}

// Overwrites an existing target. The resource is read before the target is opened, so a missing
// resource does not truncate a file that is already there. The result of mkpath is not looked at:
// a folder that could not be made shows up as a failed open.
void CopyResource(const QString& resource, const QString& target) {
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QByteArray bytes = ReadResource(resource);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + target).toStdString());
}

// Replaces INPUT lines recursively. SchemaScript starts at depth 0 and each nested file adds one,
// so depths 0 to 4 are accepted and a script that includes itself ends with an exception at depth
// 5 instead of recursing without end.
QString ExpandScript(const QString& name, int depth) {
    if (depth > 4)
        throw std::runtime_error(("schema scripts include each other: " + name).toStdString());
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        throw std::runtime_error(("not a schema script: " + name).toStdString());
    InitResources();
    QFile f(QStringLiteral(":/verdix/sql/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("no schema script " + name).toStdString());
    const QString text = QString::fromUtf8(f.readAll());
    // The INPUT statement must have the line to itself: "  input tables.sql ;" captures
    // "tables.sql", whereas a comment after the semicolon makes the line pass through as ordinary
    // text. The closing \s* also absorbs a carriage return left over from splitting at "\n".
    static const QRegularExpression input(QStringLiteral("^\\s*INPUT\\s+([^\\s;]+)\\s*;\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const auto m = input.match(line);
        out << (m.hasMatch() ? ExpandScript(m.captured(1), depth + 1) : line);
    }
    return out.join(QLatin1Char('\n'));
}

void CreateWithSchema(const QString& path, const QString& script) {
    const QString file = Absolute(path);
    if (QFileInfo::exists(file))
        throw std::runtime_error(("database exists already: " + file).toStdString());
    // Expanded before anything is written, so an unknown script name fails without leaving a
    // folder or a database file behind.
    const QString text = SchemaScript(script);
    QDir().mkpath(QFileInfo(file).absolutePath());
    try {
        // Declared inside the try block, so the database object is already destroyed when the
        // handler deletes the file.
        TIBDatabase db;
        db.DatabaseName = file;
        // Creation takes these parameters as SQL clauses, unlike the "name=value" form that
        // OpenDatabase uses for attaching.
        db.Params = {QStringLiteral("USER \"SYSDBA\""), QStringLiteral("PAGE_SIZE 4096")};
        db.SQLDialect = 3;
        db.CreateDatabase();
        RunSqlScript(db, text);
        db.Close();
    } catch (...) {
        // Only reached for a file this call was creating, since an existing one was refused above.
        QFile::remove(file);
        throw;
    }
}

} // namespace

QString UserDatabasePath(const QString& home) {
    return Under(home, QStringLiteral("user/user.fdb"));
}
QString DemoArchivePath(const QString& home) {
    return Under(home, QStringLiteral("dati/archivio.fdb"));
}
QString DemoProductionPath(const QString& home) {
    return Under(home, QStringLiteral("produzione/produzione.fdb"));
}
QString DemoBinDirectory(const QString& home) {
    return Under(home, QStringLiteral("bin")) + QDir::separator();
}
QString DemoTempDirectory(const QString& home) {
    return Under(home, QStringLiteral("tmp")) + QDir::separator();
}
QString DemoWorkDirectory(const QString& home) {
    return Under(home, QStringLiteral("lavoro")) + QDir::separator();
}
QString DorvaneIniPath(const QString& home) {
    return Under(home, QStringLiteral("dorvane.ini"));
}

QString SchemaScript(const QString& name) {
    return ExpandScript(name, 0);
}

void RunSchema(TIBDatabase& db, const QString& scriptName) {
    RunSqlScript(db, SchemaScript(scriptName));
}

void CreateUserDatabase(const QString& home) {
    CreateWithSchema(UserDatabasePath(home), QStringLiteral("user.sql"));
}

void CreateArchive(const QString& path) {
    CreateWithSchema(path, QStringLiteral("archive.sql"));
}

void CreateProduction(const QString& path) {
    CreateWithSchema(path, QStringLiteral("production.sql"));
}

void OpenDatabase(TIBDatabase& db, const QString& path) {
    // A server name must stay as it is: Absolute would take "host:/path" for a relative path and
    // put the current directory in front of it.
    db.DatabaseName = IsServerName(path) ? path : Absolute(path);
    // An embedded attachment ignores the password; a server checks it.
    db.Params = {QStringLiteral("user_name=SYSDBA"),
                 QStringLiteral("password=") + paths::AdminPassword()};
    db.SQLDialect = 3;
    db.Open();
}

bool IsServerName(const QString& name) {
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    // The colon must have at least two characters before it. "db:/x" has it at index 2 and is a
    // server name, "C:\x" has it at index 1 and is a drive, and a name without a colon gives -1. A
    // path starting with a slash is a file even if a colon follows later.
    return colon > 1 && !name.startsWith(QLatin1Char('/')) && !name.startsWith(QLatin1Char('\\'));
}

QString ServerName(const QString& server, const QString& path) {
    return server.isEmpty() ? path : server + QLatin1Char(':') + path;
}

bool ValidServer(const QString& server) {
    // Group 3 holds the port digits without the slash. "host" passes with no port and "host/3050"
    // gives 3050, while "host/0" and "host/70000" match the pattern but fail the range check. Five
    // digits at most keep toInt from overflowing. An empty string does not match, so callers
    // handle "no server" themselves.
    static const QRegularExpression form(QStringLiteral("^([A-Za-z0-9._-]+)(/([0-9]{1,5}))?$"));
    const auto m = form.match(server);
    if (!m.hasMatch())
        return false;
    if (m.captured(3).isEmpty())
        return true;
    const int port = m.captured(3).toInt();
    return port >= 1 && port <= 65535;
}

namespace {

const QString kConfig = QStringLiteral("CONFIG");

QString DatiIni(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("dati.ini"));
}

// The query builder has no working context: it reads the company's working and program
// directories from the fallback parameter file. A file that is already there keeps its other
// lines; a new one is removed again when the set-up fails.
void WriteDemoDirectories(const QString& home, QStringList& created) {
    if (!QDir().mkpath(DemoWorkDirectory(home)))
        throw std::runtime_error(("cannot create " + DemoWorkDirectory(home)).toStdString());
    const QString file = DorvaneIniPath(home);
    // Noted only when the file is new, and before it is written, so the cleanup in InitHome
    // removes a partly written file but spares one that the home already had.
    if (!QFileInfo::exists(file))
        created << file;
    IniFile ini(file);
    if (!ini.WriteString(DemoCompany, QStringLiteral("Directory di lavoro"),
                         DemoWorkDirectory(home)) ||
        !ini.WriteString(DemoCompany, QStringLiteral("Directory bin"), DemoBinDirectory(home)))
        throw std::runtime_error(("cannot write " + file + ": " + ini.ErrorString()).toStdString());
}

} // namespace

QString UserDatabaseName(const QString& home) {
    const QString file = UserDatabasePath(home);
    const IniFile ini(DatiIni(QFileInfo(file).absolutePath()));
    // The settings are tried in order: without a server the local file is used, an alias wins over
    // a path, and a server with neither falls back to the local file.
    const QString server = ini.ReadString(kConfig, QStringLiteral("Nome Server"));
    if (server.isEmpty())
        return file;
    const QString alias = ini.ReadString(kConfig, QStringLiteral("Alias"));
    if (!alias.isEmpty())
        return ServerName(server, alias);
    QString dir = ini.ReadString(kConfig, QStringLiteral("PercorsoDatabase"));
    if (dir.isEmpty())
        return file;
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    // Server "srv" with "/v/user" gives "srv:/v/user/user.fdb". The separator added above is
    // needed because WriteServerDatiIni stores the folder without one.
    return ServerName(server, QDir::toNativeSeparators(QDir::fromNativeSeparators(dir)) +
                                  QFileInfo(file).fileName());
}

void WriteServerDatiIni(const QString& dir, const QString& server) {
    IniFile ini(DatiIni(dir));
    if (!ini.WriteString(kConfig, QStringLiteral("Nome Server"), server) ||
        !ini.WriteString(kConfig, QStringLiteral("PercorsoDatabase"), Absolute(dir)))
        throw std::runtime_error(("cannot write " + DatiIni(dir)).toStdString());
}

void InstallImages(const QString& home) {
    for (const char* name : {"Verde.bmp", "Rosso.bmp", "VerdixLanci.ICO"})
        CopyResource(QStringLiteral(":/verdix/images/") + QLatin1String(name),
                     Under(home, QStringLiteral("Grafica/") + QLatin1String(name)));
}

void InstallLabelTemplate(const QString& binDir) {
    CopyResource(QStringLiteral(":/verdix/demo/Verdixlanci1.txt"),
                 Under(binDir, QStringLiteral("Report/Verdixlanci1.txt")));
}

QStringList InstallReportDescriptors(const QString& binDir) {
    // The list comes from the embedded folder itself, so a descriptor added to the resources is
    // installed without a change here.
    QStringList installed;
    for (const QString& name : QDir(QStringLiteral(":/verdix/report")).entryList(QDir::Files)) {
        const QString target = Under(binDir, QStringLiteral("Report/") + name);
        CopyResource(QStringLiteral(":/verdix/report/") + name, target);
        installed << target;
    }
    return installed;
}

QByteArray LabelTemplate() {
    return ReadResource(QStringLiteral(":/verdix/demo/Verdixlanci1.txt"));
}

InitResult InitHome(const QString& home, bool demo, int launches, const QString& server) {
    const QString base = Absolute(home);
    // Checked before the test for a finished home, so a malformed server name throws even when
    // there would be nothing to set up.
    if (!server.isEmpty() && !ValidServer(server))
        throw std::invalid_argument(("not a server name: " + server).toStdString());
    if (QFileInfo::exists(UserDatabasePath(base)))
        return InitResult::AlreadyThere;
    if (demo) {
        // Checked before the try block: these files belong to an earlier set-up, and the cleanup
        // below must not get to delete them.
        for (const QString& p : {DemoArchivePath(base), DemoProductionPath(base)})
            if (QFileInfo::exists(p))
                throw std::runtime_error(
                    (p + " exists already without a user database: remove it or choose another "
                         "folder")
                        .toStdString());
    }
    // Has to be taken before mkpath creates the folder, since it decides how much a failure may
    // delete.
    const bool homeExisted = QFileInfo::exists(base);
    QStringList created; // files to remove again when the set-up fails
    try {
        if (!QDir().mkpath(base))
            throw std::runtime_error(("cannot create " + base).toStdString());
        if (demo) {
            // The long part first: a set-up interrupted here leaves no user database, so the
            // home is not taken for a finished one.
            created << DemoArchivePath(base);
            CreateArchive(DemoArchivePath(base));
            created << DemoProductionPath(base);
            CreateProduction(DemoProductionPath(base));
            FillDemoArchive(base, launches, server);
            QDir().mkpath(DemoTempDirectory(base));
            // Each path is listed before its file is made, so that a copy failing halfway is
            // cleaned up as well.
            created << Under(DemoBinDirectory(base), QStringLiteral("Report/Verdixlanci1.txt"));
            InstallLabelTemplate(DemoBinDirectory(base));
            for (const QString& name :
                 QDir(QStringLiteral(":/verdix/report")).entryList(QDir::Files))
                created << Under(DemoBinDirectory(base), QStringLiteral("Report/") + name);
            InstallReportDescriptors(DemoBinDirectory(base));
            WriteDemoDirectories(base, created);
        }
        for (const char* name : {"Verde.bmp", "Rosso.bmp", "VerdixLanci.ICO"})
            created << Under(base, QStringLiteral("Grafica/") + QLatin1String(name));
        InstallImages(base);
        if (!server.isEmpty()) {
            // Written before the user database, whose presence marks a finished home.
            QStringList dirs{QFileInfo(UserDatabasePath(base)).absolutePath()};
            if (demo)
                dirs << QFileInfo(DemoArchivePath(base)).absolutePath()
                     << QFileInfo(DemoProductionPath(base)).absolutePath();
            for (const QString& dir : dirs) {
                // The user folder may not exist yet at this point, because CreateUserDatabase
                // makes it only afterwards.
                QDir().mkpath(dir);
                created << DatiIni(dir);
                WriteServerDatiIni(dir, server);
            }
        }
        // Listed before creation so that a failure while filling the users removes the database
        // too. If it stayed, the next run would return AlreadyThere for an incomplete home.
        created << UserDatabasePath(base);
        CreateUserDatabase(base);
        if (demo)
            FillDemoUsers(base, server);
    } catch (...) {
        // A home that this call made goes as a whole. In a folder that existed before, only the
        // listed files are deleted, and folders created on the way remain.
        if (!homeExisted)
            QDir(base).removeRecursively();
        else
            for (const QString& f : created)
                QFile::remove(f);
        throw;
    }
    return InitResult::Created;
}

namespace {

// One read of the user database in a read-only snapshot of its own: the statement's lines, its
// parameters, and what to do with each row (false stops the read).
void ReadUsers(const QString& home, const QStringList& sql,
               const std::vector<std::pair<QString, QVariant>>& params,
               const std::function<bool(const TIBSQL&)>& row) {
    TIBDatabase db;
    OpenDatabase(db, UserDatabaseName(home));
    TIBTransaction tr;
    tr.Params = {QStringLiteral("isc_tpb_read"), QStringLiteral("isc_tpb_concurrency")};
    tr.SetDefaultDatabase(&db);
    {
        // The inner block destroys the statement before the transaction ends and the database
        // closes. The same order is kept in RegisterOpening.
        TIBSQL q;
        q.Database = &db;
        q.Transaction = &tr;
        q.SQL = sql;
        for (const auto& [name, value] : params)
            q.Params().Set(name, value);
        q.ExecQuery();
        // Eof is tested before the callback, so an empty result never calls it. When the callback
        // returns false, the loop ends without fetching another row.
        for (; !q.Eof() && row(q); q.Next()) {
        }
        q.Close();
    }
    // Nothing was written, so a rollback is enough to end the snapshot.
    tr.Rollback();
    db.Close();
}

UserRow UserOf(const TIBSQL& q) {
    return UserRow{q.FieldByName(QStringLiteral("CODICE")).toInt(),
                   q.FieldByName(QStringLiteral("NOMEUTENTE")).toString(),
                   q.FieldByName(QStringLiteral("DITTA")).toString()};
}

const QString kSelectUsers = QStringLiteral("SELECT CODICE, NOMEUTENTE, DITTA FROM UTENTI");

} // namespace

std::optional<UserRow> ReadUser(const QString& home, int user) {
    std::optional<UserRow> found;
    auto first = [&](const TIBSQL& q) {
        found = UserOf(q);
        return false;
    };
    // 0 stands for "no particular user": the rows are then ordered by CODICE and the callback
    // stops after the first, which gives the lowest number.
    if (user != 0)
        ReadUsers(home, {kSelectUsers, QStringLiteral("WHERE CODICE=:CODICE")},
                  {{QStringLiteral("CODICE"), user}}, first);
    else
        ReadUsers(home, {kSelectUsers, QStringLiteral("ORDER BY CODICE")}, {}, first);
    return found;
}

std::vector<UserRow> ListUsers(const QString& home) {
    std::vector<UserRow> users;
    ReadUsers(home, {kSelectUsers, QStringLiteral("ORDER BY CODICE")}, {}, [&](const TIBSQL& q) {
        users.push_back(UserOf(q));
        return true;
    });
    return users;
}

std::optional<UserRow> UserByName(const QString& home, const QString& name) {
    std::optional<UserRow> found;
    ReadUsers(
        home,
        {kSelectUsers, QStringLiteral("WHERE NOMEUTENTE=:NOME"), QStringLiteral("ORDER BY CODICE")},
        {{QStringLiteral("NOME"), name}}, [&](const TIBSQL& q) {
            // Names may repeat, so stopping after the first row of the ordered result picks the
            // lowest number.
            found = UserOf(q);
            return false;
        });
    return found;
}

bool CheckPassword(const QString& home, const QString& name, const QString& password) {
    // The optional tells an unknown name, for which the callback never runs, from a user whose
    // stored password is empty.
    std::optional<QString> stored;
    ReadUsers(home,
              {QStringLiteral("SELECT PWDUTENTE FROM UTENTI"),
               QStringLiteral("WHERE NOMEUTENTE=:NOME"), QStringLiteral("ORDER BY CODICE")},
              {{QStringLiteral("NOME"), name}}, [&](const TIBSQL& q) {
                  stored = q.FieldByName(QStringLiteral("PWDUTENTE")).toString();
                  return false;
              });
    if (!stored)
        return false;
    return stored->isEmpty() || *stored == password;
}

int RegisterOpening(const QString& home, int user, const QString& function) {
    TIBDatabase db;
    OpenDatabase(db, UserDatabaseName(home));
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    int opening = 0;
    {
        TIBSQL next;
        next.Database = &db;
        next.Transaction = &tr;
        // RDB$DATABASE has exactly one row, so the generator advances once. Generators work
        // outside transaction control: two hosts opening at the same time get different numbers,
        // and a failed insert leaves a gap instead of giving the number out again.
        next.SQL = {QStringLiteral("SELECT GEN_ID(IDFINESTRACOUNTER, 1) FROM RDB$DATABASE")};
        next.ExecQuery();
        opening = next.Value(0).toInt();
        next.Close();

        TIBSQL insert;
        insert.Database = &db;
        insert.Transaction = &tr;
        insert.SQL = {
            QStringLiteral("INSERT INTO ZOVRILOGFUNZ (IDFINESTRA, UTENTE, FUNZIONE, "
                           "DATAORA_APERTURA)"),
            QStringLiteral("VALUES (:IDFINESTRA, :UTENTE, :FUNZIONE, CURRENT_TIMESTAMP)")};
        insert.Params().Set(QStringLiteral("IDFINESTRA"), opening);
        insert.Params().Set(QStringLiteral("UTENTE"), user);
        insert.Params().Set(QStringLiteral("FUNZIONE"), function);
        insert.ExecQuery();
    }
    // Committed before the number is returned, so other connections can already see the row when
    // the caller uses it.
    tr.Commit();
    db.Close();
    return opening;
}

} // namespace hostcore
