// The host: schema scripts, init with demo data, the login, the openings of the module's windows,
// the command line. Every test works on real embedded databases in a temporary directory; the
// opening tests load the built module.

#include "Driver.h"
#include "HostConn.h"
#include "HostCore.h"
#include "HostWindow.h"
#include "IBX.h"
#include "IniFile.h"
#include "LoginDialog.h"
#include "MessageBox.h"
#include "Module.h"
#include "Paths.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStringDecoder>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <vector>

namespace {

using hosttest::Conn;
using hosttest::Rows;

// The order counts, not just the names: the schema test compares this list with the catalog
// position by position, and TransferredLaunchesAreInProduction uses indexOf() on it as an index
// into SELECT * rows. STATUS, for example, is entry 6 here and must be value 6 of each row.
const QStringList LaunchColumns = {"ID",
                                   "CODICE_CLIENTE",
                                   "CODICE_ARTICOLO",
                                   "ESTENSIONE_CODICE",
                                   "DATA_CREAZIONE",
                                   "OPERATORE_CREAZIONE",
                                   "STATUS",
                                   "STATUS1",
                                   "DESCRIZIONE",
                                   "PESO",
                                   "LUNGHEZZA",
                                   "LARGHEZZA",
                                   "ALTEZZA",
                                   "NUMERO_COLLI",
                                   "CODICE_EAN",
                                   "LOTTO",
                                   "SCADENZA",
                                   "DATA_PRODUZIONE",
                                   "RIFORD_ID",
                                   "RIFORD_LINEA",
                                   "RIFORD_DATA",
                                   "RIFORD_NUM",
                                   "RIF_COMMESSA",
                                   "NOME_RICETTA",
                                   "ID_RICETTA",
                                   "TOLLERANZA_PIU",
                                   "TOLLERANZA_MENO",
                                   "NOME_SCATOLA",
                                   "TIPO_SCATOLA",
                                   "POS_PACCO_2",
                                   "STATO_STAMPANTE",
                                   "STATO_BILANCIA",
                                   "STATO_ESPULSORE",
                                   "CONF_NASTRINO_1",
                                   "CONF_NASTRINO_2",
                                   "CONF_NASTRINO_3",
                                   "CONF_NASTRATRICE",
                                   "CONT_CARTONI_LAV",
                                   "CONT_CARTONI_SCART",
                                   "TMER_PRE_PESO",
                                   "TIMER_POST_PESO",
                                   "RAGSOC",
                                   "INDIRIZZO",
                                   "CAP",
                                   "CITTA",
                                   "PROVINCIA",
                                   "SIGLANAZIONE",
                                   "DATAORA_TRASFPROD",
                                   "OPERATORE_TRASFPROD"};

// Each of these must occur somewhere in the label template; their order and number of occurrences
// are not checked.
const QStringList LabelPlaceholders = {"<CODICECLIENTE>",  "<RAGSOC>",
                                       "<INDIRIZZO>",      "<CAP>",
                                       "<CITTA>",          "<PROVINCIA>",
                                       "<SIGLANAZIONE>",   "<CODICEEAN>",
                                       "<DESCRIZIONE>",    "<LOTTO>",
                                       "<SCADENZA>",       "<IDLANCIO>",
                                       "<CODICEARTICOLO>", "<ESTENSIONECODICEARTICOLO>",
                                       "<NUMEROORDINE>",   "<DATAORDINE>",
                                       "<NUMEROCOMMESSA>", "<PESO>"};

// Makes a path absolute with the platform's separators, so that it can be compared as text with
// the paths hostcore builds and stores. Symbolic links are not resolved.
QString Native(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The result of one run of the program. A code of 0 or more is its own exit code, -1 means it
// ended abnormally, and -2 means that waiting for it failed, so neither can be mistaken for a
// refusal by the program.
struct HostRun {
    int code;
    QString out, err;
};

// Runs the program; `input` is its standard input (a script for --drive).
HostRun RunHost(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    // The child starts from the environment of the test run, but draws offscreen, so no display is
    // needed. The two VERDIX variables are taken out so that a value set on the machine cannot
    // steer the run; the arguments alone name the home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("VERDIX_HOME"));
    env.remove(QStringLiteral("VERDIX_DORVANE_INI"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VERDIX_HOST_EXE), args);
    p.write(input);
    // Closing the channel gives the child an end of file once the input is written, so a program
    // reading a script from standard input does not wait for more.
    p.closeWriteChannel();
    // Five minutes, in milliseconds. waitForFinished also returns false when the program could not
    // be started, so -2 covers that case too. The QProcess destructor kills a child that is still
    // running.
    if (!p.waitForFinished(300000))
        return {-2, {}, QStringLiteral("timed out")};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Every file under dir with its size and modification time.
std::map<QString, std::pair<qint64, QDateTime>> FileStamps(const QString& dir) {
    // Keyed by absolute path, so comparing two of these maps shows an added, removed or renamed
    // file as well as a changed one. Directories are not entered, so an empty new directory goes
    // unnoticed.
    std::map<QString, std::pair<qint64, QDateTime>> out;
    // Hidden files are listed too, because a plain QDir::Files would pass over them.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        out[fi.absoluteFilePath()] = {fi.size(), fi.lastModified()};
    }
    return out;
}

// Returns the one application object of the process, made at the first call. A test that builds
// widgets calls this first, because Qt allows no widget before its QApplication.
QApplication& App() {
    // QApplication keeps a reference to argc and the argv pointer for as long as it lives, so
    // these are static rather than locals of the first call.
    static int argc = 1;
    static char name[] = "test_host";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own process-wide objects (the input devices of key events) may be
    // gone by the time a static application object would be destroyed.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// ---------------------------------------------------------------------------------------------
// Schema scripts

TEST(Schema, ScriptsCreateTheTablesWithTheirColumnsInOrder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Neither dati nor produzione exists yet, so the create functions have to make the parent
    // directories themselves.
    const QString archive = tmp.filePath("dati/archivio.fdb");
    const QString production = tmp.filePath("produzione/produzione.fdb");
    hostcore::CreateUserDatabase(tmp.path());
    hostcore::CreateArchive(archive);
    hostcore::CreateProduction(production);

    struct Expected {
        QString table;
        QStringList columns;
        bool exact; // false: these columns come first, further ones may follow
    };
    const std::vector<Expected> user = {
        {"UTENTI",
         {"CODICE", "NOMEUTENTE", "PWDUTENTE", "DITTA", "PROFILOSICUREZZA", "DORVANE"},
         true},
        {"TABDORVANE", {"UTENTE", "INTESTAZIONE", "PARAMETRO", "VALORE", "PROGRESSIVO"}, true},
        {"ZOVRILOGFUNZ", {"IDFINESTRA", "HANDLEFINESTRA"}, false},
    };
    const std::vector<Expected> arch = {
        {"TABX",
         {"CODICE", "CODPROGETTO", "CODSITUAZIONE", "TIPO", "NOME", "NUMERO", "TESTO", "DATA",
          "MEMO", "LIVELLO1", "LIVELLO2", "UTENTE"},
         true},
        // Mixed-case names of the statements are stored upper case (declared unquoted).
        {"STOPOS1",
         {"CODICEPROGETTO", "CODICESITUAZIONE", "CODICEUTENTE", "POSX", "POSY", "DIMX", "DIMY",
          "INFO1", "INFO3", "INFO4"},
         true},
        {"STOASP1",
         {"CODICEPROGETTO", "CODICESITUAZIONE", "CODICEUTENTE", "NOMECAMPO", "LARGHEZZA",
          "POSIZIONE", "NOMECOLONNA", "ORDINAMENTO", "VISIBILE", "COLORECOLONNA", "ORIGINE"},
         true},
        {"SETGRID",
         {"CODICEUTENTE", "CODICEPROGETTO", "COLORERECORDSELEZ", "COLORECAMPIINDIC",
          "COLORECAMPOORD", "ABILITATIMERRIC", "ABILITARICF5SEMPRE"},
         true},
        {"VERDIXLANCI", LaunchColumns, true},
        {"CLIENTI",
         {"CODICE", "RAGSOC", "INDIRIZZO", "CAP", "CITTA", "PROVINCIA", "CODICEPAESE"},
         false},
        {"ANAMAG", {"ID", "CODICE", "ESTENSIONE", "CODICE2", "DESCRIZIONE1"}, false},
        {"ORDC", {"ID", "NDOCUMENTO", "DATADOCUMENTO", "LINEA"}, false},
        {"VERDIXRICETTE", {"ID", "NOME_RICETTA"}, false},
    };
    const std::vector<Expected> prod = {{"VERDIXLANCI", LaunchColumns, true}};

    // Each database is paired with the tables it must hold. The launch table appears in two of the
    // lists with the same columns, since the archive and the production database both carry it.
    const std::pair<QString, const std::vector<Expected>*> databases[] = {
        {hostcore::UserDatabasePath(tmp.path()), &user},
        {archive, &arch},
        {production, &prod},
    };
    for (const auto& [path, tables] : databases) {
        Conn c(path);
        EXPECT_EQ(c.Scalar("SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE").toString(),
                  "WIN1252")
            << qPrintable(path);
        QStringList expectedTables;
        for (const Expected& e : *tables) {
            expectedTables << e.table;
            const QStringList got = c.ColumnNames(e.table);
            if (e.exact) {
                EXPECT_EQ(got, e.columns) << qPrintable(e.table);
            } else {
                // mid() returns fewer names when the table has fewer columns, so a missing column
                // fails here just as a wrong or misplaced one does; columns after the expected
                // ones are ignored.
                EXPECT_EQ(got.mid(0, int(e.columns.size())), e.columns) << qPrintable(e.table);
            }
        }
        // Both lists are sorted because the order of the tables means nothing. Comparing them
        // whole catches a table too many as well as one too few.
        QStringList names = c.db.TableNames();
        names.sort();
        expectedTables.sort();
        EXPECT_EQ(names, expectedTables) << qPrintable(path); // TABSCRIPT is the module's
    }

    // The production table is the archive's, column for column, type for type.
    Conn a(archive), p(production);
    // Column equality covers name, type, length, scale, subtype and character set, and the vectors
    // compare in order. Rows read with SELECT * from the two databases can therefore be compared
    // by position.
    EXPECT_EQ(a.Columns("VERDIXLANCI"), p.Columns("VERDIXLANCI"));
    // The statements of the next test draw their keys from these two generators with GEN_ID, so an
    // archive without them could not take a new setting or launch.
    EXPECT_TRUE(a.db.GeneratorExists("CODICETABXCOUNTER"));
    EXPECT_TRUE(a.db.GeneratorExists("IDVERDIXLANCICOUNTER"));

    // Text columns of the launch are as long as the editor lets a user type.
    const std::map<QString, int> limits = {{"CODICE_CLIENTE", 10},
                                           {"CODICE_ARTICOLO", 30},
                                           {"ESTENSIONE_CODICE", 3},
                                           {"DESCRIZIONE", 30},
                                           {"CODICE_EAN", 13},
                                           {"LOTTO", 25},
                                           {"RIFORD_LINEA", 8},
                                           {"RIFORD_NUM", 12},
                                           {"RIF_COMMESSA", 10},
                                           {"NOME_RICETTA", 20},
                                           {"NOME_SCATOLA", 10},
                                           {"INDIRIZZO", 64},
                                           {"CAP", 10},
                                           {"CITTA", 64},
                                           {"PROVINCIA", 2},
                                           {"SIGLANAZIONE", 2}};
    for (const Conn::Column& col : a.Columns("VERDIXLANCI")) {
        const auto it = limits.find(col.name);
        // Columns without a limit are skipped. A name in the limits that matched no column would
        // go unnoticed here, but the exact column list above already fails when one is renamed.
        if (it != limits.end()) {
            EXPECT_GE(col.length, it->second) << qPrintable(col.name);
        }
    }
}

// Runs statements in the spelling the module uses, with quoted numbers, mixed-case names and line
// breaks, to show that the column types accept them through the server's own conversions. A schema
// change that makes one of these texts fail breaks the module, even if the table still looks
// right.
TEST(Schema, StatementsOfTheModuleRunAsWritten) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString archive = tmp.filePath("archivio.fdb");
    hostcore::CreateArchive(archive);
    hostcore::CreateUserDatabase(tmp.path());
    {
        Conn c(archive);
        // Settings by name: the user compared with a quoted and with a bare number.
        c.Exec("INSERT INTO TABX (CODICE,NOME,TESTO,UTENTE) VALUES(GEN_ID(CODICETABXCOUNTER,1),"
               "'Lanci_StampanteEtic','Zebra,ZDesigner,usb','5')");
        // A full row in table order, values quoted as the project-grouped insert writes them.
        c.Exec("INSERT INTO TABX VALUES(GEN_ID(CODICETABXCOUNTER,1),'530','2','TBX','Larghezza',"
               "'3.5','testo','03/07/2024','memo','1','2','5')");
        // This lookup and the next must find the same row, once with UTENTE compared to the text
        // '5' and once to the number 5. The server converts according to the column, so both
        // spellings have to work.
        EXPECT_EQ(c.Scalar("SELECT TESTO FROM TABX WHERE (NOME='Lanci_StampanteEtic') "
                           "AND(UTENTE='5')")
                      .toString(),
                  "Zebra,ZDesigner,usb");
        EXPECT_EQ(c.Scalar("SELECT TESTO FROM TABX WHERE NOME='Lanci_StampanteEtic' AND "
                           "UTENTE=5")
                      .toString(),
                  "Zebra,ZDesigner,usb");
        const Rows tbx = c.Select("SELECT NUMERO, DATA, CODICE FROM TABX WHERE "
                                  "(CODPROGETTO='530')AND(CODSITUAZIONE='2')AND"
                                  "(NOME='Larghezza')AND(UTENTE='5')");
        ASSERT_EQ(tbx.size(), 1u);
        EXPECT_DOUBLE_EQ(tbx[0][0].toDouble(), 3.5);
        // A date text with slashes is read month first, so '03/07/2024' is 7 March and not 3 July.
        EXPECT_EQ(tbx[0][1].toDate(), QDate(2024, 3, 7));
        // The database is new, so the first insert took 1 from the generator and this row, the
        // second, took 2.
        EXPECT_EQ(tbx[0][2].toInt(), 2);

        // Window positions, layouts and grid settings with the bare mixed-case names.
        c.Exec("INSERT INTO \"STOPOS1\" (CODICEPROGETTO,CODICESITUAZIONE,CODICEUTENTE,POSX,POSY,"
               "DIMX,DIMY) VALUES (530,1,1,10,20,932,633)");
        // Unquoted names such as CodiceSituazione are folded to upper case by the server, while
        // the quoted table name must match its stored spelling exactly. The query works only if
        // everything is stored in upper case.
        EXPECT_EQ(c.Select("SELECT * FROM \"STOPOS1\"\nWHERE (CodiceSituazione=1)\n"
                           "AND (CodiceUtente=1)\nAND (CodiceProgetto=530)")
                      .size(),
                  1u);
        // The values stretch the column types on purpose: the situation is negative, the sort
        // position is negative, and the colour 2147483649 is above 2147483647, the largest signed
        // 32-bit number, so its column needs a wider type.
        c.Exec("INSERT INTO STOASP1(\nCODICEPROGETTO,\nCODICESITUAZIONE,\nCODICEUTENTE,\n"
               "NOMECAMPO,\nLARGHEZZA,\nPOSIZIONE,\nNOMECOLONNA,\nORDINAMENTO,\nVISIBILE,\n"
               "COLORECOLONNA,\nORIGINE\n)\nVALUES(\n530,\n-2,\n1,\n'CODICE_CLIENTE',\n80,\n1,\n"
               "'CODICE_CLIENTE',\n-20,\n1,\n2147483649,\n'VERDIXLANCI.CODICE_CLIENTE'\n)");
        const Rows ord = c.Select(
            "SELECT ABS(Ordinamento) AS ORD,Ordinamento,NomeCampo,Origine,Posizione FROM "
            "\"STOASP1\" WHERE (CodiceSituazione=-2) AND (CodiceUtente=1) AND "
            "(CodiceProgetto=530) AND (Ordinamento IS NOT NULL) AND (ABS(Ordinamento)>'2') "
            "ORDER BY ORD");
        ASSERT_EQ(ord.size(), 1u);
        // Column 0 is the alias ORD with the absolute value 20, which passes the filter against
        // '2'. Column 1 is the stored value, whose sign must survive.
        EXPECT_EQ(ord[0][1].toInt(), -20);
        EXPECT_EQ(ord[0][3].toString(), "VERDIXLANCI.CODICE_CLIENTE");
        c.Exec("INSERT INTO SETGRID (CodiceUtente,CodiceProgetto,AbilitaTimerRic) "
               "VALUES (1,530,1)");
        EXPECT_EQ(c.Scalar("SELECT AbilitaTimerRic FROM \"SETGRID\" WHERE (CodiceUtente=1) "
                           "AND (CodiceProgetto=530)")
                      .toInt(),
                  1);

        // Launch texts keep a trailing blank and the acute accent that replaces apostrophes.
        c.Exec("INSERT INTO VERDIXLANCI(ID,DATA_CREAZIONE,OPERATORE_CREAZIONE) "
               "VALUES(GEN_ID(IDVERDIXLANCICOUNTER,1),CURRENT_TIMESTAMP,1)");
        // arg() replaces both occurrences of %1 with the acute accent. The row has ID 1 because it
        // took the first number of a new generator, and the line break within RAGSOC is part of
        // the stored text.
        c.Exec(QStringLiteral("UPDATE VERDIXLANCI SET STATUS1='LAVORAZIONE IN CORSO ',"
                              "LOTTO='A%1B',RAGSOC='Forno d%1Oro\r\nS.r.l.' WHERE ID=1")
                   .arg(QChar(0x00B4)));
        const Rows l = c.Select("SELECT STATUS1, LOTTO, RAGSOC FROM VERDIXLANCI WHERE ID=1");
        ASSERT_EQ(l.size(), 1u);
        // The blank at the end belongs to the value. A column or a reader that trimmed it would
        // break comparisons with this exact text.
        EXPECT_EQ(l[0][0].toString(), "LAVORAZIONE IN CORSO ");
        EXPECT_EQ(l[0][1].toString(), QStringLiteral("A\u00B4B"));
        EXPECT_EQ(l[0][2].toString(), QStringLiteral("Forno d\u00B4Oro\r\nS.r.l."));
        // A text longer than its editor box is refused by the column.
        EXPECT_THROW(c.Exec("UPDATE VERDIXLANCI SET PROVINCIA='BGX' WHERE ID=1"), EIBError);
        // The refused update undid only itself, so the transaction is still usable and the earlier
        // work can be committed.
        c.tr.Commit();
    }
    {
        Conn u(hostcore::UserDatabasePath(tmp.path()));
        u.Exec("INSERT INTO UTENTI (CODICE,NOMEUTENTE,DITTA) VALUES (5,'mario','DEMO')");
        u.Exec("INSERT INTO ZOVRILOGFUNZ (IDFINESTRA,UTENTE,FUNZIONE) VALUES "
               "(GEN_ID(IDFINESTRACOUNTER,1),5,'ShowLanciFormX')");
        // The smallest signed 64-bit number, written as text as the module does. A window handle
        // is stored as a signed 64-bit value, so the column must hold the whole range without
        // losing a digit or the sign.
        u.Exec("UPDATE ZOVRILOGFUNZ SET HANDLEFINESTRA='-9223372036854775808'\n"
               "WHERE IDFINESTRA='1'");
        EXPECT_EQ(u.Scalar("SELECT HANDLEFINESTRA FROM ZOVRILOGFUNZ WHERE IDFINESTRA=1").toString(),
                  "-9223372036854775808");
        EXPECT_EQ(u.Scalar("SELECT NOMEUTENTE FROM UTENTI\nWHERE (CODICE='5')").toString(),
                  "mario");
        EXPECT_EQ(u.Scalar("SELECT NOMEUTENTE\nFROM UTENTI\nWHERE CODICE=5").toString(), "mario");
    }
}

TEST(Schema, CreateRefusesAnExistingFileAndUnknownScripts) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("a.fdb");
    hostcore::CreateProduction(path);
    // Taken after the first creation. The same size after the refused second one shows that the
    // existing file was not replaced by an archive.
    const qint64 size = QFileInfo(path).size();
    EXPECT_THROW(hostcore::CreateArchive(path), std::runtime_error);
    EXPECT_EQ(QFileInfo(path).size(), size);
    EXPECT_THROW(hostcore::SchemaScript("missing.sql"), std::runtime_error);
    // A name that leads out of the script directory is refused in the same way as a name that does
    // not exist.
    EXPECT_THROW(hostcore::SchemaScript("../CMakeLists.txt"), std::runtime_error);
    // The launch table is included, not copied, into both scripts.
    const QRegularExpression input("^\\s*INPUT\\s", QRegularExpression::MultilineOption);
    // No line starting with INPUT may be left once the script is loaded, since it is expected to
    // be fully expanded. The counts of exactly 1 below show that the launch table was put in, and
    // put in once.
    EXPECT_FALSE(hostcore::SchemaScript("archive.sql").contains(input));
    EXPECT_FALSE(hostcore::SchemaScript("production.sql").contains(input));
    EXPECT_EQ(hostcore::SchemaScript("archive.sql").count("CREATE TABLE VERDIXLANCI"), 1);
    EXPECT_EQ(hostcore::SchemaScript("production.sql").count("CREATE TABLE VERDIXLANCI"), 1);
}

// ---------------------------------------------------------------------------------------------
// init --demo

class DemoHome : public ::testing::Test {
protected:
    // Runs once for the whole suite, so all DemoHome tests share one home and its databases. A
    // test that changes something has to put it back or, like those that open windows, measure
    // from the state it found.
    static void SetUpTestSuite() {
        tmp_ = new QTemporaryDir;
        home_ = Native(tmp_->filePath("home"));
        result_ = hostcore::InitHome(home_, true);
    }
    // Deleting the temporary directory object removes the home with its databases. The connections
    // are locals of the tests, so they are closed by then.
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    static QString archive() { return hostcore::DemoArchivePath(home_); }
    static QString production() { return hostcore::DemoProductionPath(home_); }
    static QString user() { return hostcore::UserDatabasePath(home_); }

    static QTemporaryDir* tmp_;
    static QString home_;
    static hostcore::InitResult result_;
};
QTemporaryDir* DemoHome::tmp_ = nullptr;
QString DemoHome::home_;
// Starts as AlreadyThere so that the check for Created in the first test can pass only if InitHome
// really ran and said so.
hostcore::InitResult DemoHome::result_ = hostcore::InitResult::AlreadyThere;

TEST_F(DemoHome, UsersParametersAndDigest) {
    EXPECT_EQ(result_, hostcore::InitResult::Created);
    EXPECT_EQ(archive(), Native(home_ + "/dati/archivio.fdb"));
    EXPECT_EQ(production(), Native(home_ + "/produzione/produzione.fdb"));
    Conn u(user());
    const Rows users = u.Select(
        "SELECT CODICE, NOMEUTENTE, COALESCE(PWDUTENTE, ''), DITTA FROM UTENTI ORDER BY CODICE");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0][1].toString(), "admin");
    EXPECT_EQ(users[1][1].toString(), "operatore");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(users[size_t(i)][0].toInt(), i + 1);
        EXPECT_EQ(users[size_t(i)][2].toString(), "");
        EXPECT_EQ(users[size_t(i)][3].toString(), "DEMO");
    }

    // Both directories are stored with a slash at the end, so the expected texts carry it as well.
    const QString bin = home_ + "/bin/", temp = home_ + "/tmp/";
    const QStringList names = {"Archivio", "Directory bin", "Directory tabelle temporanee"};
    const QStringList values = {archive(), bin, temp};
    for (int code : {1, 2}) {
        // The parameters belong to one user each and come back in the order of PROGRESSIVO, which
        // must count 1, 2, 3 to match the position in the two lists above.
        const Rows p = u.Select("SELECT INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO FROM "
                                "TABDORVANE WHERE UTENTE=:U ORDER BY PROGRESSIVO",
                                {{"U", code}});
        ASSERT_EQ(p.size(), 3u) << code;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p[size_t(i)][0].toString(), "DEMO");
            EXPECT_EQ(p[size_t(i)][1].toString(), names[i]);
            EXPECT_EQ(p[size_t(i)][2].toString(), values[i]);
            EXPECT_EQ(p[size_t(i)][3].toInt(), i + 1);
        }
        // The DORVANE column repeats the rows just checked as one ini-like text: the company in
        // brackets, then a name=value line for each parameter in the same order, each ended by a
        // line feed. A change to the demo parameters has to reach both places.
        EXPECT_EQ(u.Scalar("SELECT DORVANE FROM UTENTI WHERE CODICE=:U", {{"U", code}}).toString(),
                  "[DEMO]\nArchivio=" + archive() + "\nDirectory bin=" + bin +
                      "\nDirectory tabelle temporanee=" + temp + "\n");
    }
    EXPECT_TRUE(QFileInfo(bin).isDir());
    EXPECT_TRUE(QFileInfo(temp).isDir());
    // The tests that open windows add rows here, so this holds because gtest runs tests in the
    // order they are written by default and this one comes first.
    EXPECT_EQ(u.Scalar("SELECT COUNT(*) FROM ZOVRILOGFUNZ").toInt(), 0);
}

// An environment variable set (or removed, for a null value) for the length of a test.
class EnvFor {
public:
    EnvFor(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)) {
        // Read before the variable is touched. It tells a variable that was not set from one set
        // to an empty text, so the destructor can restore either state.
        had_ = qEnvironmentVariableIsSet(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Restoring in the destructor also works when a failed ASSERT leaves the test early; otherwise
    // the changed variable would reach the tests that follow.
    ~EnvFor() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Keeps the pointer, not a copy of the name, so the text must outlive the object; the tests
    // pass string literals.
    const char* name_;
    QByteArray old_;
    bool had_ = false;
};

TEST_F(DemoHome, BuilderDirectoriesInTheFallbackIniOfTheHome) {
    // The file a program on this home reads: its base directory's dorvane.ini.
    const EnvFor base("VERDIX_HOME", home_.toLocal8Bit());
    // A null value removes the variable, so a path set on the machine cannot take the place of the
    // file in the home.
    const EnvFor fallback("VERDIX_DORVANE_INI", QByteArray());
    const QString file = paths::DorvaneIniFallback();
    // The side that reads the file and the side that writes it work out its path separately; this
    // check ties the two together.
    EXPECT_EQ(Native(file), hostcore::DorvaneIniPath(home_));
    const IniFile ini(file);
    const QString work = ini.ReadString("DEMO", "Directory di lavoro");
    const QString bin = ini.ReadString("DEMO", "Directory bin");
    EXPECT_EQ(work, home_ + "/lavoro/");
    EXPECT_EQ(bin, home_ + "/bin/");
    for (const QString& dir : {work, bin}) {
        EXPECT_TRUE(QFileInfo(dir).isDir()) << qPrintable(dir);
        // The slash after the home matters: without it a neighbour such as home2 would also count
        // as lying inside home.
        EXPECT_TRUE(dir.startsWith(home_ + "/")) << qPrintable(dir);
    }
    // The program directory agrees with the user's parameter of the same name.
    Conn u(user());
    EXPECT_EQ(u.Scalar("SELECT VALORE FROM TABDORVANE WHERE UTENTE=1 AND INTESTAZIONE='DEMO' AND "
                       "PARAMETRO='Directory bin'")
                  .toString(),
              bin);
}

TEST(Init, DemoKeepsTheOtherLinesOfAnExistingFallbackIni) {
    QTemporaryDir tmp;
    const QString home = Native(tmp.filePath("base"));
    ASSERT_TRUE(QDir().mkpath(home));
    {
        // The inner block closes the file, which flushes it to disk, before InitHome reads it.
        QFile f(hostcore::DorvaneIniPath(home));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Three cases in one file: another company with a key of the same name, an old working
        // directory that has to be replaced, and a key the demo does not know, which must survive
        // next to the new values.
        f.write("[ALTRA]\r\nDirectory bin=/srv/altra\r\n[DEMO]\r\nDirectory di lavoro=/vecchia\r\n"
                "Colore=verde\r\n");
    }
    // An ini file alone does not make the directory an existing home, so the result is Created and
    // not AlreadyThere. Three launches keep the load short.
    ASSERT_EQ(hostcore::InitHome(home, true, 3), hostcore::InitResult::Created);
    const IniFile ini(hostcore::DorvaneIniPath(home));
    EXPECT_EQ(ini.ReadString("ALTRA", "Directory bin"), "/srv/altra");
    EXPECT_EQ(ini.ReadString("DEMO", "Colore"), "verde");
    EXPECT_EQ(ini.ReadString("DEMO", "Directory di lavoro"), hostcore::DemoWorkDirectory(home));
    EXPECT_EQ(ini.ReadString("DEMO", "Directory bin"), hostcore::DemoBinDirectory(home));
    // Without the demo there is no company to write for.
    const QString plain = Native(tmp.filePath("plain"));
    ASSERT_EQ(hostcore::InitHome(plain, false), hostcore::InitResult::Created);
    EXPECT_FALSE(QFileInfo::exists(hostcore::DorvaneIniPath(plain)));
}

TEST_F(DemoHome, ArchiveSettingsAndLaunches) {
    Conn a(archive());
    const Rows tabx =
        a.Select("SELECT NOME, TESTO, UTENTE, CODICE, GEN_ID(CODICETABXCOUNTER,0) FROM TABX "
                 "ORDER BY CODICE");
    ASSERT_EQ(tabx.size(), 2u);
    EXPECT_EQ(tabx[0][0].toString(), "DBProduzLanci");
    EXPECT_EQ(tabx[0][1].toString(), production());
    EXPECT_EQ(tabx[1][0].toString(), "TIPO_OPERATIVITA_VERDIX_LANCI");
    EXPECT_EQ(tabx[1][1].toString(), "0");
    for (const auto& r : tabx) {
        EXPECT_TRUE(r[2].isNull());
        // GEN_ID with step 0 reads the generator without moving it. Its value must not be below a
        // code already used, or a later insert would draw that code again.
        EXPECT_LE(r[3].toInt(), r[4].toInt());
    }
    EXPECT_NE(tabx[0][3], tabx[1][3]);

    // A count of n with a lowest ID of 1 and a highest of n means that the IDs run from 1 to n
    // without a gap, given that they are distinct. The fourth value is the generator, read without
    // moving it.
    const Rows ids = a.Select("SELECT COUNT(*), MIN(ID), MAX(ID), "
                              "GEN_ID(IDVERDIXLANCICOUNTER,0) FROM VERDIXLANCI");
    EXPECT_EQ(ids[0][0].toInt(), hostcore::DefaultDemoLaunches);
    EXPECT_EQ(ids[0][1].toInt(), 1);
    EXPECT_EQ(ids[0][2].toInt(), hostcore::DefaultDemoLaunches);
    EXPECT_GE(ids[0][3].toInt(), ids[0][2].toInt());

    // Every status and work status, and nothing else.
    QSet<QString> status, status1;
    // A null and an empty status both turn into an empty text in the set, so the set alone cannot
    // show that both occur. These flags keep them apart.
    bool nullStatus = false, emptyStatus = false;
    for (const auto& r : a.Select("SELECT DISTINCT STATUS, STATUS1 FROM VERDIXLANCI")) {
        nullStatus |= r[0].isNull();
        emptyStatus |= !r[0].isNull() && r[0].toString().isEmpty();
        status << r[0].toString();
        status1 << r[1].toString();
    }
    EXPECT_EQ(status, QSet<QString>({"", "PRONTO", "ELIMINATO", "ABORTITO", "LAVORATO"}));
    // The blank at the end of the second value is part of it, as in the statements test.
    EXPECT_EQ(status1, QSet<QString>({"", "LAVORAZIONE IN CORSO ", "LAV TERMINATA"}));
    EXPECT_TRUE(nullStatus);
    EXPECT_TRUE(emptyStatus);

    // Launches refer to master data that exists and agrees with them.
    const char* orphans[] = {
        "SELECT COUNT(*) FROM VERDIXLANCI L WHERE L.CODICE_CLIENTE IS NOT NULL AND NOT EXISTS "
        "(SELECT 1 FROM CLIENTI C WHERE C.CODICE=L.CODICE_CLIENTE AND C.CAP=L.CAP AND "
        "C.CODICEPAESE=L.SIGLANAZIONE AND REPLACE(C.RAGSOC,'''','\xC2\xB4')=L.RAGSOC)",
        "SELECT COUNT(*) FROM VERDIXLANCI L WHERE L.CODICE_ARTICOLO IS NOT NULL AND NOT EXISTS "
        "(SELECT 1 FROM ANAMAG A WHERE A.CODICE=L.CODICE_ARTICOLO AND A.CODICE2=L.CODICE_EAN "
        "AND A.ESTENSIONE IS NOT DISTINCT FROM L.ESTENSIONE_CODICE)",
        "SELECT COUNT(*) FROM VERDIXLANCI L WHERE L.RIFORD_ID IS NOT NULL AND NOT EXISTS "
        "(SELECT 1 FROM ORDC O WHERE O.ID=L.RIFORD_ID AND O.LINEA=L.RIFORD_LINEA AND "
        "O.NDOCUMENTO=L.RIFORD_NUM AND O.DATADOCUMENTO=L.RIFORD_DATA AND "
        "O.CODICECLIENTE=L.CODICE_CLIENTE AND O.CODICEARTICOLO=L.CODICE_ARTICOLO)",
        "SELECT COUNT(*) FROM VERDIXLANCI L WHERE L.ID_RICETTA IS NOT NULL AND NOT EXISTS "
        "(SELECT 1 FROM VERDIXRICETTE R WHERE R.ID=L.ID_RICETTA AND "
        "R.NOME_RICETTA=L.NOME_RICETTA)",
        // Module-written text holds the acute accent where the master data has an apostrophe.
        "SELECT COUNT(*) FROM VERDIXLANCI WHERE POSITION('''' IN RAGSOC || INDIRIZZO || CITTA "
        "|| DESCRIZIONE) > 0",
        // Transferred launches carry both references; only transferred ones were worked.
        "SELECT COUNT(*) FROM VERDIXLANCI WHERE (DATAORA_TRASFPROD IS NULL) <> "
        "(OPERATORE_TRASFPROD IS NULL) OR (DATAORA_TRASFPROD < DATA_CREAZIONE) OR "
        "(DATAORA_TRASFPROD IS NULL AND STATUS IN ('ABORTITO','LAVORATO'))",
    };
    // Each query counts the launches that break a rule, so 0 is the right answer for all of them.
    // The accent in the first query is written as its two UTF-8 bytes, hence fromUtf8. ESTENSIONE
    // is compared with IS NOT DISTINCT FROM because two nulls must count as equal there, which a
    // plain equals sign would not give.
    for (const char* sql : orphans)
        EXPECT_EQ(a.Scalar(QString::fromUtf8(sql)).toInt(), 0) << sql;
    // Some master data must contain an apostrophe; without one, the checks on its replacement in
    // the launches would have nothing to test.
    EXPECT_GT(a.Scalar("SELECT COUNT(*) FROM CLIENTI WHERE POSITION('''' IN RAGSOC || "
                       "INDIRIZZO || CITTA) > 0")
                  .toInt(),
              0);
    // Character 10 is the line feed: at least one launch must hold a company name of several
    // lines.
    EXPECT_GT(
        a.Scalar("SELECT COUNT(*) FROM VERDIXLANCI WHERE RAGSOC CONTAINING ASCII_CHAR(10)").toInt(),
        0);
    // Unreleased launches where every user column is still empty exist too.
    EXPECT_GT(a.Scalar("SELECT COUNT(*) FROM VERDIXLANCI WHERE CODICE_CLIENTE IS NULL AND "
                       "STATUS IS NULL AND DATA_CREAZIONE IS NOT NULL")
                  .toInt(),
              0);

    // Every EAN has its check digit.
    for (const auto& r : a.Select("SELECT CODICE2 FROM ANAMAG")) {
        const QString ean = r[0].toString();
        // An ASSERT, because the loop and the check below index up to position 12.
        ASSERT_EQ(ean.size(), 13);
        int sum = 0;
        for (int i = 0; i < 12; ++i)
            sum += ean[i].digitValue() * (i % 2 ? 3 : 1);
        // The first twelve digits weigh 1 and 3 in turn, and the last one fills the sum up to a
        // multiple of ten. For 800123456789 the sum is 103, so the check digit is (10 - 3) % 10 =
        // 7. The outer remainder turns 10 into 0 when the sum is already a multiple of ten.
        EXPECT_EQ(ean[12].digitValue(), (10 - sum % 10) % 10) << qPrintable(ean);
    }
    EXPECT_GE(a.Scalar("SELECT COUNT(*) FROM CLIENTI").toInt(), 20);
    EXPECT_GE(a.Scalar("SELECT COUNT(*) FROM ANAMAG WHERE ESTENSIONE IS NOT NULL").toInt(), 1);
    EXPECT_GE(a.Scalar("SELECT COUNT(*) FROM ORDC").toInt(), 100);

    // The search indexes are active after the load.
    EXPECT_EQ(a.Scalar("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$RELATION_NAME='VERDIXLANCI' "
                       "AND RDB$INDEX_INACTIVE=1")
                  .toInt(),
              0);
}

TEST_F(DemoHome, TransferredLaunchesAreInProduction) {
    Conn a(archive()), p(production());
    // Both sides are sorted by ID and have the same columns in the same order, so row i and column
    // c mean the same launch and field in each result.
    const Rows sent = a.Select("SELECT * FROM VERDIXLANCI WHERE DATAORA_TRASFPROD IS NOT NULL "
                               "ORDER BY ID");
    const Rows there = p.Select("SELECT * FROM VERDIXLANCI ORDER BY ID");
    // Without this, two empty results would agree and the loop would check nothing.
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(sent.size(), there.size());
    const int status = int(LaunchColumns.indexOf("STATUS"));
    const int made = int(LaunchColumns.indexOf("DATA_PRODUZIONE"));
    for (size_t i = 0; i < sent.size(); ++i) {
        // In production a launch is still PRONTO, while its archive row may have moved on to
        // another status. That is why STATUS is left out of the comparison below, together with
        // DATA_PRODUZIONE, which only the production side fills.
        EXPECT_EQ(there[i][size_t(status)].toString(), "PRONTO");
        for (int c = 0; c < int(LaunchColumns.size()); ++c)
            if (c != status && c != made) {
                EXPECT_EQ(sent[i][size_t(c)], there[i][size_t(c)])
                    << "ID " << sent[i][0].toInt() << " " << qPrintable(LaunchColumns[c]);
            }
    }
    EXPECT_EQ(
        a.Scalar("SELECT COUNT(*) FROM VERDIXLANCI WHERE DATA_PRODUZIONE IS NOT NULL").toInt(), 0);
    EXPECT_GT(
        p.Scalar("SELECT COUNT(*) FROM VERDIXLANCI WHERE DATA_PRODUZIONE IS NOT NULL").toInt(), 0);
}

TEST_F(DemoHome, ImagesAndLabelTemplate) {
    const std::pair<const char*, bool> glyphs[] = {{"Verde.bmp", true}, {"Rosso.bmp", false}};
    for (const auto& [name, green] : glyphs) {
        const QImage img(home_ + "/Grafica/" + name);
        ASSERT_FALSE(img.isNull()) << name;
        EXPECT_LE(img.width(), 24);
        EXPECT_EQ(img.width(), img.height());
        // Samples a point two pixels below the centre: in a 16 pixel image that is (8, 10).
        const QColor c = img.pixelColor(img.width() / 2, img.height() / 2 + 2);
        // One comparison serves both images: the green one must have more green than red there,
        // and the red one must not.
        EXPECT_EQ(green, c.green() > c.red()) << name;
        // The corner shows the button face, not the disk.
        const QColor corner = img.pixelColor(0, 0);
        EXPECT_EQ(corner.red(), corner.green());
    }
    QImageReader icon(home_ + "/Grafica/VerdixLanci.ICO");
    EXPECT_GE(icon.imageCount(), 1);
    EXPECT_FALSE(icon.read().isNull());

    QFile f(home_ + "/bin/Report/Verdixlanci1.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file must be the template byte for byte. A text-mode write or a conversion to UTF-8 on
    // the way would change it.
    EXPECT_EQ(bytes, hostcore::LabelTemplate());
    // Windows-1252 text: every byte is a character of that code page, and the degree sign is one
    // byte, as the printer receives it.
    EXPECT_TRUE(bytes.contains("n\xB0 "));
    EXPECT_FALSE(bytes.contains("\xC2\xB0"));
    auto decode = QStringDecoder("windows-1252");
    const QString text = decode(bytes);
    EXPECT_FALSE(decode.hasError());
    for (const QString& placeholder : LabelPlaceholders)
        EXPECT_TRUE(text.contains(placeholder)) << qPrintable(placeholder);
}

TEST_F(DemoHome, SecondInitChangesNothingAndSaysSo) {
    // Counts first: attaching a database rewrites its header, so stamps are taken after.
    std::map<QString, int> before;
    for (const QString& db : {archive(), production(), user()}) {
        Conn c(db);
        for (const QString& t : c.db.TableNames())
            before[db + ":" + t] = c.Scalar("SELECT COUNT(*) FROM " + t).toInt();
    }
    // The connections above are closed by now, so nothing writes to the files between these stamps
    // and the second init, other than the init itself.
    const auto stamps = FileStamps(home_);

    EXPECT_EQ(hostcore::InitHome(home_, true), hostcore::InitResult::AlreadyThere);
    // Asks for another number of launches on purpose: a home that is already there ignores it, and
    // the command still ends with 0 because nothing went wrong.
    const HostRun run = RunHost({"init", home_, "--demo", "--launches", "7"});
    EXPECT_EQ(run.code, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.out.contains("already there")) << qPrintable(run.out);
    EXPECT_TRUE(run.out.contains("nothing changed")) << qPrintable(run.out);
    // Must come before the second round of counting, which attaches the databases and so changes
    // the files.
    EXPECT_EQ(FileStamps(home_), stamps);

    std::map<QString, int> after;
    for (const QString& db : {archive(), production(), user()}) {
        Conn c(db);
        for (const QString& t : c.db.TableNames())
            after[db + ":" + t] = c.Scalar("SELECT COUNT(*) FROM " + t).toInt();
    }
    EXPECT_EQ(after, before);
}

TEST_F(DemoHome, SameDataAtEveryRun) {
    QTemporaryDir other;
    const QString home2 = Native(other.filePath("again"));
    ASSERT_EQ(hostcore::InitHome(home2, true), hostcore::InitResult::Created);
    // The settings table is left out because it holds the path of the production database, which
    // differs between the two homes.
    const char* tables[] = {"VERDIXLANCI", "CLIENTI", "ANAMAG", "ORDC", "VERDIXRICETTE"};
    Conn a(archive()), b(hostcore::DemoArchivePath(home2));
    for (const char* t : tables) {
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(t);
        // Whole rows are compared, with their dates and times, so demo data that depended on the
        // clock or on an unseeded random source would fail here.
        EXPECT_EQ(a.Select(sql), b.Select(sql)) << t;
    }
}

TEST_F(DemoHome, ReadUserAndWindowCaption) {
    // Code 0 stands for no particular user and gives the first one, here code 1. A code that does
    // not exist, like 99 below, gives an empty result.
    const auto admin = hostcore::ReadUser(home_, 0);
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->code, 1);
    EXPECT_EQ(admin->name, "admin");
    const auto op = hostcore::ReadUser(home_, 2);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->name, "operatore");
    EXPECT_EQ(op->company, "DEMO");
    EXPECT_FALSE(hostcore::ReadUser(home_, 99));

    // The window needs the application object, which may not exist yet when this test runs alone.
    App();
    HostWindow w(home_, op->name, op->company);
    EXPECT_EQ(w.windowTitle(), "Verdix Lanci - Utente: operatore - Ditta: DEMO");
    EXPECT_FALSE(w.windowIcon().isNull());
    auto* lanci = w.findChild<QPushButton*>("ButtonLanci");
    auto* impo = w.findChild<QPushButton*>("ButtonImpostazioni");
    ASSERT_TRUE(lanci && impo);
    EXPECT_EQ(lanci->text(), "Lanci");
    EXPECT_EQ(impo->text(), "Impostazioni");
}

// A user's password for the length of a test; the demo users have none.
class PasswordFor {
public:
    PasswordFor(const QString& userDb, int user, const QString& password)
        : db_(userDb), user_(user) {
        Set(password);
    }
    // An invalid QVariant writes NULL, the state the demo users start in. It runs when the test
    // ends, after a failed ASSERT too, so the shared home gets its user back without a password.
    ~PasswordFor() { Set(QVariant()); }

private:
    void Set(const QVariant& password) {
        // Each change uses a connection of its own that is closed on return, so none stays open
        // while the login dialog works on the same database.
        Conn c(db_);
        TIBSQL q;
        q.Database = &c.db;
        q.Transaction = &c.tr;
        q.SQL = {"UPDATE UTENTI SET PWDUTENTE=:P WHERE CODICE=:U"};
        q.Params().Set("P", password);
        q.Params().Set("U", user_);
        q.ExecQuery();
        // Other connections see the new password only once it is committed, and Conn does not
        // commit by itself.
        c.tr.Commit();
    }
    QString db_;
    int user_;
};

// The highest opening number recorded so far, 0 when none.
int LastOpening(const QString& userDb) {
    Conn c(userDb);
    // MAX over an empty table is null, so COALESCE makes it 0. Tests take this number before they
    // act and then look only at rows above it, because the shared database keeps the openings of
    // earlier tests.
    return c.Scalar("SELECT COALESCE(MAX(IDFINESTRA), 0) FROM ZOVRILOGFUNZ").toInt();
}

TEST_F(DemoHome, LoginListsTheUsersAndChecksThePassword) {
    App();
    // Collects the messages the dialog shows, so that the test can check their type and text after
    // the click.
    MessageRecorder messages;
    {
        // A user without a stored password logs in with an empty box.
        LoginDialog login(home_);
        login.show();
        ASSERT_EQ(login.ComboUtente->count(), 2);
        EXPECT_EQ(login.ComboUtente->itemText(0), "admin");
        EXPECT_EQ(login.ComboUtente->itemText(1), "operatore");
        EXPECT_EQ(login.EditPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(login.ComboUtente->currentIndex(), 0);
        login.ButtonOK->click();
        EXPECT_EQ(login.result(), QDialog::Accepted);
        ASSERT_TRUE(login.User());
        EXPECT_EQ(login.User()->code, 1);
        EXPECT_EQ(login.User()->company, "DEMO");
        EXPECT_TRUE(messages.Empty()) << qPrintable(messages.Texts().join('|'));
    }

    // Lives until the end of the test, so the user operatore has this password for the whole
    // second dialog and none afterwards.
    const PasswordFor password(user(), 2, "Segreta");
    LoginDialog login(home_);
    login.show();
    login.ComboUtente->setCurrentIndex(1);
    // An empty text, a different case and an added blank: the comparison must be exact, without
    // trimming or ignoring case.
    for (const QString& wrong : {QString(), QString("segreta"), QString("Segreta ")}) {
        login.EditPassword->setText(wrong);
        login.ButtonOK->click();
        ASSERT_EQ(messages.Count(), 1) << qPrintable(wrong);
        EXPECT_EQ(messages.Last().type, MsgType::Warning);
        EXPECT_EQ(messages.Last().text, PasswordErrataText);
        // A refusal keeps the dialog open with no user chosen and empties the password box, so the
        // next attempt starts afresh.
        EXPECT_TRUE(login.isVisible());
        EXPECT_FALSE(login.User());
        EXPECT_TRUE(login.EditPassword->text().isEmpty());
        // Emptied at each turn, so the count of 1 above means one message for this attempt.
        messages.Clear();
    }
    login.EditPassword->setText("Segreta");
    login.ButtonOK->click();
    EXPECT_TRUE(messages.Empty()) << qPrintable(messages.Texts().join('|'));
    EXPECT_EQ(login.result(), QDialog::Accepted);
    ASSERT_TRUE(login.User());
    EXPECT_EQ(login.User()->code, 2);
    EXPECT_EQ(login.User()->name, "operatore");
    // A name nobody has never passes.
    EXPECT_FALSE(hostcore::CheckPassword(home_, "nessuno", ""));
}

TEST_F(DemoHome, ImpostazioniRecordsTheOpeningAndOpensTheSettingsWindow) {
    App();
    const QByteArray oldHome = qgetenv("VERDIX_HOME");
    // Set before the module is loaded and its windows are opened, and put back at the end, so that
    // they work on the home of this test.
    qputenv("VERDIX_HOME", home_.toLocal8Bit());
    QString error;
    // From bin/, as the program finds it: the build puts the module in ../lib.
    auto module = hostcore::VerdixModule::Load(VERDIX_BINARY_DIR "/bin", error);
    ASSERT_TRUE(module) << qPrintable(error);
    // cleanPath resolves the step from bin to ../lib, so the path compared has no dots in it.
    EXPECT_EQ(module->FileName(), QDir::cleanPath(VERDIX_BINARY_DIR "/lib/libVerdixLanci.so"));

    const auto op = hostcore::ReadUser(home_, 2);
    ASSERT_TRUE(op);
    hostcore::HostSession session(home_, *op, *module);
    HostWindow window(home_, op->name, op->company);
    session.Attach(&window);
    window.show();

    // The count starts here because earlier tests may have opened windows in the same database.
    const int lastBefore = LastOpening(user());
    std::vector<hostcore::Opening> openings;
    // The span is a second wider on both sides, so a time stored with less precision than the
    // clock gives still falls inside it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    for (int i = 0; i < 2; ++i) {
        // Two clicks without closing the first window: each must open a window of its own with its
        // own number, instead of bringing the first to the front.
        window.ButtonImpostazioni()->click();
        openings.push_back(session.LastOpening());
    }
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    Conn u(user());
    // The last column reads the generator without moving it, so it shows the last number given out
    // and can be compared with the second opening.
    const Rows rows = u.Select("SELECT IDFINESTRA, HANDLEFINESTRA, UTENTE, FUNZIONE, "
                               "DATAORA_APERTURA, GEN_ID(IDFINESTRACOUNTER, 0) "
                               "FROM ZOVRILOGFUNZ WHERE IDFINESTRA > :LAST ORDER BY IDFINESTRA",
                               {{"LAST", lastBefore}});
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const hostcore::Opening& o = openings[i];
        EXPECT_EQ(rows[i][0].toInt(), o.number);
        EXPECT_EQ(rows[i][2].toInt(), 2);
        EXPECT_EQ(rows[i][3].toString(), "ShowImpoFormX");
        const QDateTime at = rows[i][4].toDateTime();
        EXPECT_TRUE(at >= before && at <= after) << qPrintable(at.toString(Qt::ISODate));
        ASSERT_TRUE(o.window) << i;
        EXPECT_STREQ(o.window->metaObject()->className(), "TImpoForm");
        EXPECT_TRUE(o.window->isVisible());
        // The stored handle is the window's native id, written as a signed 64-bit decimal number.
        EXPECT_EQ(rows[i][1].toString(), QString::number(qint64(o.window->winId())));
    }
    EXPECT_EQ(openings[1].number, openings[0].number + 1);
    EXPECT_EQ(rows[1][5].toInt(), openings[1].number); // the generator gave the numbers
    EXPECT_NE(openings[0].window, openings[1].window);

    // The windows free what they hold when they close.
    for (const hostcore::Opening& o : openings)
        o.window->close();
    // Closing only posts the deletion of the window, and no event loop runs in this test to carry
    // it out, so the posted deletions are delivered here. The window pointers in the openings then
    // read as null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const hostcore::Opening& o : openings)
        EXPECT_FALSE(o.window);
    if (oldHome.isNull())
        qunsetenv("VERDIX_HOME");
    else
        qputenv("VERDIX_HOME", oldHome);
}

TEST_F(DemoHome, ScreenshotOnTheOffscreenPlatform) {
    // "saved FILE: CLASS "TITLE" WxH", and the file holds a PNG of that size.
    auto check = [](const HostRun& run, const QString& file, const char* windowClass) {
        // An ASSERT inside the lambda leaves only the lambda, so the second picture is still
        // checked when the first one fails.
        ASSERT_EQ(run.code, 0) << qPrintable(run.err);
        // The file name is escaped because its dots would otherwise match any character. From a
        // line ending in TImpoForm "Title" 640x480 the groups are TImpoForm, 640 and 480, and the
        // last two must equal the size of the picture read back.
        const auto m = QRegularExpression(QRegularExpression::escape("saved " + file + ": ") +
                                          "(\\w+) \"[^\"]*\" (\\d+)x(\\d+)")
                           .match(run.out);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(run.out);
        EXPECT_EQ(m.captured(1), windowClass);
        QImageReader png(file);
        EXPECT_EQ(png.format(), "png");
        const QImage img = png.read();
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), m.captured(2).toInt());
        EXPECT_EQ(img.height(), m.captured(3).toInt());
        EXPECT_GT(img.width(), 100);
        EXPECT_GT(img.height(), 50);
    };
    const QString impo = tmp_->filePath("impo.png"), host = tmp_->filePath("host.png");
    const int lastBefore = LastOpening(user());
    check(RunHost({"--home", home_, "--user", "1", "--open", "impo", "--screenshot", impo}), impo,
          "TImpoForm");
    // Without --open the picture is of the main window itself.
    check(RunHost({"--home", home_, "--user", "1", "--screenshot", host}), host, "HostWindow");

    Conn u(user());
    const Rows rows = u.Select("SELECT UTENTE, FUNZIONE, HANDLEFINESTRA FROM ZOVRILOGFUNZ "
                               "WHERE IDFINESTRA > :LAST",
                               {{"LAST", lastBefore}});
    ASSERT_EQ(rows.size(), 1u); // the main window alone opens nothing
    EXPECT_EQ(rows[0][0].toInt(), 1);
    EXPECT_EQ(rows[0][1].toString(), "ShowImpoFormX");
    EXPECT_FALSE(rows[0][2].isNull());
}

// Whether a picture shows something: a few colours, none covering nearly all of it.
bool NotBlank(const QImage& img) {
    // Counts the colours of every second pixel in both directions, about a quarter of the picture,
    // which is enough to judge it and faster than reading all of it.
    std::map<QRgb, int> colours;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            ++colours[img.pixel(x, y)];
    int most = 0, all = 0;
    for (const auto& [c, n] : colours) {
        most = std::max(most, n);
        all += n;
    }
    // One colour may cover just under 98 percent. A 300 by 200 picture gives 15000 samples, so the
    // commonest colour must stay below 14700. A picture without pixels has no colours and counts
    // as blank.
    return colours.size() >= 3 && most < all * 98 / 100;
}

TEST_F(DemoHome, QueryBuilderFromTheLaunchGridRunsAndIsSaved) {
    // The builder as it opens, and after "&Esegui Query" with its result painted.
    const QString view = tmp_->filePath("query.png"), result = tmp_->filePath("risposta.png");
    struct Case {
        QStringList extra;
        QString file;
    };
    // Kept outside the loop because the two pictures are compared with each other at the end.
    QImage images[2];
    // The runs differ only in --run and in the file they save to, so a difference between the
    // pictures comes from running the query.
    const Case cases[] = {{{}, view}, {{"--run"}, result}};
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        const HostRun run = RunHost(QStringList{"--home", home_, "--user", "1", "--open", "query"} +
                                    c.extra + QStringList{"--screenshot", c.file});
        ASSERT_EQ(run.code, 0) << qPrintable(run.out + run.err);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        // The answer to --open comes first and names the class of the window, so the test fails
        // here if something else opened.
        EXPECT_EQ(lines[0], "ok open query TIBLQueryForm") << qPrintable(run.out);
        EXPECT_TRUE(run.out.contains("saved " + c.file + ": TIBLQueryForm "))
            << qPrintable(run.out);
        QImageReader png(c.file);
        EXPECT_EQ(png.format(), "png");
        images[i] = png.read();
        ASSERT_FALSE(images[i].isNull()) << qPrintable(c.file);
        EXPECT_GE(images[i].width(), 300);
        EXPECT_GE(images[i].height(), 200);
        EXPECT_TRUE(NotBlank(images[i])) << qPrintable(c.file);
    }
    // The run changed what the window shows: the result view replaced the model.
    EXPECT_NE(images[0], images[1]);
}

TEST_F(DemoHome, QueryBuilderUnderAScriptStaysOpenForIt) {
    // The driver closes the modal windows it did not expect, but not the builder it works on.
    const HostRun run =
        RunHost({"--home", home_, "--user", "1", "--open", "query", "--run", "--drive"},
                "get ButtonNRec\nclick ButtonRitornaQuery\n"
                "get ButtonEseguiInterrogazione\nmessages\nquit\n");
    EXPECT_EQ(run.code, 0) << qPrintable(run.err);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // One answer for --open, then one for each command of the script. The query has already run,
    // so the record count button is reached first, and the button that runs the query after going
    // back. The zero for messages shows that no box appeared along the way.
    const QStringList expected = {"ok open query TIBLQueryForm",
                                  "ok get ButtonNRec N.Rec.",
                                  "ok click ButtonRitornaQuery",
                                  "ok get ButtonEseguiInterrogazione &Esegui Query",
                                  "ok messages 0",
                                  "ok quit"};
    EXPECT_EQ(lines, expected) << qPrintable(run.out);
}

TEST_F(DemoHome, MissingModuleIsAClearErrorAndAFailure) {
    // The program alone in a folder: no module beside it, nor in ../lib, nor on the search path.
    const QString dir = tmp_->filePath("alone/bin");
    // The extra level above bin makes ../lib point to a directory inside the temporary one, where
    // there is nothing.
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString exe = dir + "/verdix-host";
    // QFile::copy carries the permissions over, so the copy can be run.
    ASSERT_TRUE(QFile::copy(VERDIX_HOST_EXE, exe));
    // RunHost is of no use here: it starts the built program in its own place and leaves the
    // library search path alone.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A search path set for the test run could lead the loader to the built module, and the
    // failure wanted here would not happen.
    env.remove("LD_LIBRARY_PATH");
    p.setProcessEnvironment(env);
    p.start(exe, {"--home", home_, "--user", "1", "--open", "impo", "--screenshot",
                  tmp_->filePath("none.png")});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // A failure while running ends with 1, while refused arguments end with 2, as the command line
    // tests show.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains("cannot load the module libVerdixLanci.so")) << qPrintable(err);
    // The message must say where the module was looked for, not just that it is missing.
    EXPECT_TRUE(err.contains(QDir::cleanPath(dir))) << qPrintable(err);
    EXPECT_FALSE(QFileInfo::exists(tmp_->filePath("none.png")));
    QFile::remove(exe);

    QString error;
    // The same failure without the program around it: Load returns an empty pointer and puts the
    // reason into error, including the text of the system's loader.
    EXPECT_FALSE(hostcore::VerdixModule::Load(dir, error));
    EXPECT_TRUE(error.contains(QDir::cleanPath(dir))) << qPrintable(error);
    EXPECT_TRUE(error.contains("libVerdixLanci.so: cannot open shared object file"))
        << qPrintable(error);
}

// ---------------------------------------------------------------------------------------------
// init without demo, failures, the command line

TEST(Init, WithoutDemoOnlyTheUserDatabaseAndImages) {
    QTemporaryDir tmp;
    const QString home = tmp.filePath("base");
    ASSERT_EQ(hostcore::InitHome(home, false), hostcore::InitResult::Created);
    Conn u(hostcore::UserDatabasePath(home));
    // The tables exist but are empty: a plain init creates no user and no parameter.
    EXPECT_EQ(u.Scalar("SELECT COUNT(*) FROM UTENTI").toInt(), 0);
    EXPECT_EQ(u.Scalar("SELECT COUNT(*) FROM TABDORVANE").toInt(), 0);
    EXPECT_TRUE(QFileInfo::exists(home + "/Grafica/VerdixLanci.ICO"));
    EXPECT_FALSE(QFileInfo::exists(home + "/dati"));
    EXPECT_FALSE(QFileInfo::exists(home + "/bin"));
}

TEST(Init, HalfMadeHomeIsRefusedAndLeftAsItWas) {
    QTemporaryDir tmp;
    const QString home = Native(tmp.filePath("base"));
    // An archive without a user database is what an interrupted demo init could leave behind.
    hostcore::CreateArchive(hostcore::DemoArchivePath(home));
    // Taken once the archive is complete, so an equal map afterwards shows that the refused init
    // neither added, changed nor removed a file.
    const auto stamps = FileStamps(home);
    EXPECT_THROW(hostcore::InitHome(home, true), std::runtime_error);
    EXPECT_EQ(FileStamps(home), stamps);
    EXPECT_FALSE(QFileInfo::exists(hostcore::UserDatabasePath(home)));
}

TEST(Cli, InitWithALaunchCount) {
    QTemporaryDir tmp;
    const QString home = Native(tmp.filePath("bench"));
    const HostRun run = RunHost({"init", home, "--demo", "--launches", "25"});
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
    {
        Conn a(hostcore::DemoArchivePath(home));
        EXPECT_EQ(a.Scalar("SELECT COUNT(*) FROM VERDIXLANCI").toInt(), 25);
        // The generator must stand exactly at the last ID, so that the next launch gets 26.
        EXPECT_EQ(a.Scalar("SELECT GEN_ID(IDVERDIXLANCICOUNTER,0) FROM RDB$DATABASE").toInt(), 25);
    }
    // Zero is a valid count and not an error: the home gets its master data but no launches.
    const HostRun none = RunHost({"init", tmp.filePath("zero"), "--demo", "--launches", "0"});
    ASSERT_EQ(none.code, 0) << qPrintable(none.err);
    // Declared after the temporary directory, so it is closed before that directory is removed.
    Conn z(hostcore::DemoArchivePath(tmp.filePath("zero")));
    EXPECT_EQ(z.Scalar("SELECT COUNT(*) FROM VERDIXLANCI").toInt(), 0);
    EXPECT_GT(z.Scalar("SELECT COUNT(*) FROM CLIENTI").toInt(), 0);
}

TEST(Cli, BadArgumentsAreRefused) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("x");
    struct Case {
        QStringList args;
        int code;
    };
    // Code 2 means that the arguments were refused, 1 that they were fine but the work failed.
    // Values out of range are refused like misspelt ones: a negative launch count, a port above
    // 65535, a port left empty after the slash, or one given with a colon instead of a slash.
    const Case cases[] = {
        {{"init"}, 2},
        {{"init", dir, "--demo", "--launches"}, 2},
        {{"init", dir, "--demo", "--launches", "many"}, 2},
        {{"init", dir, "--demo", "--launches", "-3"}, 2},
        {{"init", dir, "--launches", "5"}, 2},
        {{"init", dir, "other"}, 2},
        {{"init", dir, "--bogus"}, 2},
        {{"init", dir, "--demo", "--server"}, 2},
        {{"init", dir, "--demo", "--server", "host:3050"}, 2},
        {{"init", dir, "--demo", "--server", "127.0.0.1/99999"}, 2},
        {{"init", dir, "--demo", "--server", "127.0.0.1/"}, 2},
        {{"--open", "report"}, 2},
        {{"--user", "0"}, 2},
        {{"--home", dir, "--open", "impo"}, 2}, // --open and --screenshot need --user
        {{"--home", dir, "--screenshot", dir + ".png"}, 2},
        {{"--home", dir, "--user", "1", "--run"}, 2}, // --run goes with --open query
        {{"--home", dir, "--user", "1", "--open", "lanci", "--run"}, 2},
        {{"--home", dir}, 1}, // no user database there
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(c.args);
        EXPECT_EQ(run.code, c.code) << qPrintable(c.args.join(' ')) << qPrintable(run.err);
    }
    // All the init cases name this directory, so its absence shows that the arguments are checked
    // before anything is created.
    EXPECT_FALSE(QFileInfo::exists(dir)); // nothing was set up by a refused command
}

// ---------------------------------------------------------------------------------------------
// The scripted mode, on widgets of the test's own

// Keeps the keys it is sent.
class KeyTarget : public QWidget {
public:
    using QWidget::QWidget;
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Turns the key and its modifiers into text, so a plain F5 is kept as "press F5". The
        // prefix lets the test see the release as well as the order of the two.
        keys << "press " + QKeySequence(e->keyCombination()).toString();
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        keys << "release " + QKeySequence(e->keyCombination()).toString();
    }
};

TEST(Driver, CommandsActOnTheWidgetsAndAnswerTheBoxes) {
    App();
    QWidget window;
    window.setObjectName("Finestra");
    auto* edit = new QLineEdit(&window);
    edit->setObjectName("EditA");
    QStringList edited;
    // textEdited is sent for input by a user but not for setText(), so this list shows whether the
    // driver really typed. Only the outer box is connected.
    QObject::connect(edit, &QLineEdit::textEdited, [&](const QString& t) { edited << t; });
    auto* frame = new QWidget(&window);
    frame->setObjectName("Cornice");
    auto* inner = new QLineEdit(frame);
    // The same name as the outer box on purpose: the plain name must reach the outer one, and the
    // path Cornice/EditA the one inside the frame.
    inner->setObjectName("EditA");
    auto* off = new QPushButton("Spento", &window);
    off->setObjectName("ButtonSpento");
    // A disabled button ignores clicks, so the driver has to report it instead of answering ok for
    // nothing.
    off->setEnabled(false);
    auto* pages = new QStackedWidget(&window);
    pages->setObjectName("Pagine");
    // The first page added to a QStackedWidget becomes the current one, which is why "get Pagine"
    // answers Pagina0.
    for (const char* name : {"Pagina0", "Pagina1"}) {
        auto* p = new QWidget;
        p->setObjectName(name);
        pages->addWidget(p);
    }
    auto* keys = new KeyTarget(&window);
    keys->setObjectName("Tasti");
    // A question through the host's message function, and a box of the kind the module shows.
    std::vector<MsgResult> answers;
    auto* ask = new QPushButton("Chiedi", &window);
    ask->setObjectName("ButtonChiedi");
    // The click returns only when the question has been answered, so the driver must supply the
    // answer while its own click command is still running.
    QObject::connect(ask, &QPushButton::clicked, [&] {
        answers.push_back(
            ShowMessage(MsgType::Confirmation, "Procedere?\rSicuro", MsgButtons::YesNo));
    });
    // Not the value of a button, so the check at the end also shows that the box was really shown
    // and closed.
    int boxResult = -1;
    auto* box = new QPushButton("Avvisa", &window);
    box->setObjectName("ButtonAvvisa");
    QObject::connect(box, &QPushButton::clicked, [&] {
        QMessageBox m(QMessageBox::Warning, "Verdix", "Attenzione\nseconda riga",
                      QMessageBox::Ok | QMessageBox::Cancel, &window);
        // exec() runs an event loop of its own until the box is closed. The script cannot send
        // another command meanwhile, so the answer has to be given beforehand.
        boxResult = m.exec();
    });
    // ID is the second column on purpose: the row must be found through the header ID and not
    // through the first column. The value 7 is in row 1.
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({"LOTTO", "ID"});
    for (const char* id : {"5", "7"})
        model.appendRow({new QStandardItem("L"), new QStandardItem(id)});
    auto* list = new QTableView(&window);
    list->setObjectName("Lista");
    list->setModel(&model);
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w :
         std::initializer_list<QWidget*>{edit, frame, off, pages, keys, ask, box, list})
        layout->addWidget(w);
    window.show();

    hostcore::ScriptDriver driver;
    driver.SetWindow(&window);
    struct Case {
        QString command;
        QStringList out;
    };
    // The order matters, because the driver keeps its state between commands. "answer no cancel"
    // lines up two answers: the first question takes no, the box takes cancel, and the second
    // question finds none left and gets its default, yes. "messages" lists the three boxes and
    // empties the record, so the next one reports 0. Both kinds of line break are printed as \r,
    // which keeps each message on one line.
    const Case cases[] = {
        {"set EditA uno due", {"ok set EditA uno due"}},
        {"get EditA", {"ok get EditA uno due"}},
        {"set Cornice/EditA tre", {"ok set Cornice/EditA tre"}},
        {"get Cornice/EditA", {"ok get Cornice/EditA tre"}},
        {"get Pagine", {"ok get Pagine Pagina0"}},
        {"click ButtonSpento", {"error click ButtonSpento: ButtonSpento is disabled"}},
        {"click Manca", {"error click Manca: no widget Manca"}},
        {"click EditA", {"error click EditA: EditA is not a button"}},
        {"key Tasti F5", {"ok key Tasti F5"}},
        {"select 7", {"ok select 7"}},
        {"select 9", {"error select 9: no row with ID 9"}},
        {"answer forse", {"error answer forse: answers are ok, cancel, yes, no"}},
        {"frobnica", {"error frobnica: unknown command"}},
        {"# a comment", {}},
        {"", {}},
        {"answer no cancel", {"ok answer no cancel"}},
        {"click ButtonChiedi", {"ok click ButtonChiedi"}},
        {"click ButtonAvvisa", {"ok click ButtonAvvisa"}},
        {"click ButtonChiedi", {"ok click ButtonChiedi"}}, // nothing scripted: the default
        {"messages",
         {"message confirmation no Procedere?\\rSicuro",
          "message warning cancel Attenzione\\rseconda riga",
          "message confirmation yes "
          "Procedere?\\rSicuro",
          "ok messages 3"}},
        {"messages", {"ok messages 0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driver.Run(c.command), c.out) << qPrintable(c.command);
    EXPECT_EQ(edited, QStringList{"uno due"}); // typed, not merely set
    EXPECT_EQ(inner->text(), "tre");
    EXPECT_EQ(keys->keys, (QStringList{"press F5", "release F5"}));
    EXPECT_EQ(list->currentIndex().row(), 1);
    // The scripted no comes first, then the default of the question nobody answered.
    EXPECT_EQ(answers, (std::vector<MsgResult>{MsgResult::No, MsgResult::Yes}));
    EXPECT_EQ(boxResult, int(QMessageBox::Cancel));
}

TEST(Cli, DriveNeedsAUserAndNoScreenshot) {
    QTemporaryDir tmp;
    // The temporary directory holds no user database, which alone would end with 1. The 2 shows
    // that the arguments are refused before the home is opened.
    for (const QStringList& args :
         {QStringList{"--home", tmp.path(), "--drive"},
          QStringList{"--home", tmp.path(), "--user", "1", "--drive", "--screenshot", "x.png"}}) {
        const HostRun run = RunHost(args);
        EXPECT_EQ(run.code, 2) << qPrintable(args.join(' '));
    }
    const HostRun help = RunHost({"--help"});
    EXPECT_EQ(help.code, 0);
    // The help goes to standard error, though the command succeeds with 0.
    EXPECT_TRUE(help.err.contains("--drive")) << qPrintable(help.err);
    EXPECT_TRUE(help.err.contains("--server HOST[/PORT]")) << qPrintable(help.err);
}

} // namespace
