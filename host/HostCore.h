#pragma once
// Set-up of an installation for the host program: the schema scripts of the user database, of a
// company archive and of a production database, the creation of those databases, and the demo
// company with its data. Tests create their databases through these functions too, so every
// table has one definition: the scripts embedded from resources/sql.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TIBDatabase;

namespace hostcore {

// Where things live under a base directory (all absolute, native separators).
QString UserDatabasePath(const QString& home);   // home/user/user.fdb
QString DemoArchivePath(const QString& home);    // home/dati/archivio.fdb
QString DemoProductionPath(const QString& home); // home/produzione/produzione.fdb
QString DemoBinDirectory(const QString& home);   // home/bin/ (with the trailing separator)
QString DemoTempDirectory(const QString& home);  // home/tmp/ (with the trailing separator)
QString DemoWorkDirectory(const QString& home);  // home/lavoro/ (with the trailing separator)
// The fallback parameter file that a program on home reads when no VERDIX_DORVANE_INI is set:
// home/dorvane.ini.
QString DorvaneIniPath(const QString& home);

inline const QString DemoCompany = QStringLiteral("DEMO");
constexpr int DefaultDemoLaunches = 400;

// A schema script of resources/sql ("user.sql", "archive.sql", "production.sql") with every line
// "INPUT file;" replaced by the text of that file of the same folder. Throws std::runtime_error
// for an unknown name.
QString SchemaScript(const QString& name);
// Runs a schema script on a connected database (throws EIBError).
void RunSchema(TIBDatabase& db, const QString& scriptName);

// Create a database file with its schema and leave it closed. The file must not exist yet (a
// std::runtime_error otherwise); missing folders are created. A failed script removes the file
// again. Database errors are thrown as EIBError.
void CreateUserDatabase(const QString& home); // UserDatabasePath(home)
void CreateArchive(const QString& path);
void CreateProduction(const QString& path);

// Opens an existing database (SYSDBA with the administrator password setting, dialect 3, the
// default character set): a file path embedded, a name in server form through that server.
void OpenDatabase(TIBDatabase& db, const QString& path);

// A database name in server form: "host:/path", "host/port:/path", "host:alias" (a drive letter
// "C:\..." is not a host).
bool IsServerName(const QString& name);
// A database of this machine as a server names it: "server:" + path, or the path alone when no
// server is given.
QString ServerName(const QString& server, const QString& path);
// "HOST" or "HOST/PORT" (a port of 1 to 65535), as --server takes it.
bool ValidServer(const QString& server);

// The name of the user database of home: the file, or what home/user/dati.ini says when it names
// a server ("Nome Server" with "PercorsoDatabase": server:PercorsoDatabase/user.fdb; with "Alias":
// server:alias), the way the module reaches it.
QString UserDatabaseName(const QString& home);
// Writes the [CONFIG] keys "Nome Server" and "PercorsoDatabase" of dir/dati.ini: the databases
// of dir are reached through the server, at the path dir has on this machine.
void WriteServerDatiIni(const QString& dir, const QString& server);

struct DemoSummary {
    int users = 0;
    int clients = 0;
    int items = 0;
    int recipes = 0;
    int orderRows = 0;
    int launches = 0;
    int transferred = 0; // launches also written into the production database
};

// Fills the demo company into the databases of home (user database, DemoArchivePath and
// DemoProductionPath, all created and empty): users 1 "admin" and 2 "operatore" of company
// "DEMO" with empty passwords, their parameters and digest, the archive settings, clients,
// items, recipes, customer order rows and `launches` launches in every status, the transferred
// ones also in production. The data is the same at every run (a fixed seed and a fixed calendar).
// Every table is filled through one prepared statement in one transaction per database.
DemoSummary FillDemo(const QString& home, int launches = DefaultDemoLaunches);

// Copies Grafica/Verde.bmp, Grafica/Rosso.bmp and Grafica/VerdixLanci.ICO under home.
void InstallImages(const QString& home);
// Copies the sample label template to binDir/Report/Verdixlanci1.txt.
void InstallLabelTemplate(const QString& binDir);
// Copies the shipped report descriptors (TEXT.rpt, ...) to binDir/Report/; returns their paths.
QStringList InstallReportDescriptors(const QString& binDir);
// The embedded sample label template, as stored (Windows-1252 bytes).
QByteArray LabelTemplate();

enum class InitResult { Created, AlreadyThere };
// Sets up home as a base directory: user/user.fdb and the images; with demo also the demo
// company (its archive, production database, folders, label template and data). A home whose
// user database already exists is left untouched (AlreadyThere). The demo company's section of
// DorvaneIniPath(home) gets "Directory di lavoro" (DemoWorkDirectory) and "Directory bin"
// (DemoBinDirectory), which the query builder reads there, so that its printing and export folders
// lie inside the home; other lines of an existing file stay. A half-made home (an archive
// or production database of the demo already there without a user database) is refused with
// std::runtime_error; whatever a failed set-up created is removed again.
//
// With a server ("HOST" or "HOST/PORT", a Firebird server of this machine) the databases are
// still made here, and then named the server way: a dati.ini beside each of them names the
// server (WriteServerDatiIni), and the user parameter "Archivio" and the TABX value
// "DBProduzLanci" hold ServerName(server, path).
InitResult InitHome(const QString& home, bool demo, int launches = DefaultDemoLaunches,
                    const QString& server = {});

// A user of the user database.
struct UserRow {
    int code = 0;
    QString name;
    QString company;
};
// The user with this number, or the user with the lowest number when user is 0; nothing when
// there is no such row.
std::optional<UserRow> ReadUser(const QString& home, int user);
// Every user, in order of number (the login list).
std::vector<UserRow> ListUsers(const QString& home);
// The user of lowest number with this name; nothing when no user has it.
std::optional<UserRow> UserByName(const QString& home, const QString& name);
// The login check of a user name: false when no user has the name; true when the stored
// password of the first such user (by number) is empty or null, whatever was typed; otherwise
// true exactly when the typed password equals the stored one, case included.
bool CheckPassword(const QString& home, const QString& name, const QString& password);

// Records a function the host is about to open for a user: a new ZOVRILOGFUNZ row with the next
// value of IDFINESTRACOUNTER, the user, the function's name and the current time, committed.
// Returns the row's IDFINESTRA, the opening number handed to the module. Throws EIBError.
int RegisterOpening(const QString& home, int user, const QString& function);

} // namespace hostcore
