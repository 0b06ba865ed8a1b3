/*
 * Checks how VerificaTabella prepares a table for use: a missing one is reported, a free one is
 * opened and emptied, and one that is held or does not have the expected content leads to an
 * alternative name. The fixture makes RIGHET.DB with one line, and tests then hold it from the
 * same process or from a child process that is stopped. What survived is counted through a new
 * connection, which needs the holder to have let go. CreaCartella is tested apart, because it
 * changes the current directory of the whole process.
 */
#include "LocalTables.h"
#include "LocalTestSupport.h"

#include "Process.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using Reason = ELocalTableError::Reason;

// The new name is made of the first five characters, in capitals and without .DB, and a two-digit
// number. RIGHET.DB becomes RIGHE01.DB, and a name that already has such a number counts on from
// it. RIGHE7.DB has only one digit and starts at 01, and after 99 the number simply grows to 100.
// Another extension is taken as part of the name: TAB.DBF gives TAB.D01.DB.
TEST(NomeTabellaAlternativo, NextNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"RIGHET.DB", "RIGHE01.DB"},
        {"RIGHE01.DB", "RIGHE02.DB"},
        {"TESTATT.DB", "TESTA01.DB"},
        {"TESTA01.DB", "TESTA02.DB"},
        {"GRAFTMP.DB", "GRAFT01.DB"},
        {"righe09.db", "RIGHE10.DB"},
        {"RIGHE99.DB", "RIGHE100.DB"},
        {"RIGHE7.DB", "RIGHE01.DB"},
        {"SUMPROG", "SUMPR01.DB"},
        {"AB.DB", "AB01.DB"},
        {"7", "701.DB"},
        {"TAB.DBF", "TAB.D01.DB"},
    };
    for (const auto& [nome, atteso] : cases)
        EXPECT_EQ(NomeTabellaAlternativo(nome), atteso) << nome;
}

class VerificaTabellaTest : public testing::Test {
protected:
    // RIGHET.DB made with one line in it.
    void SetUp() override {
        // Destroyed when SetUp ends, which stores the line and leaves the file free for the test.
        TLocalTable t;
        DefineRighe(t, dir.Stored(), "RIGHET.DB");
        t.CreateTable();
        t.Open();
        AppendRiga(t, 1, 1, "riga");
    }
    // A table named as the system names it before checking it; no definitions, as when it is
    // first checked.
    void Point(TLocalTable& t, const QString& name = "RIGHET.DB") {
        t.DatabaseName = dir.Stored();
        t.TableName = name;
    }
    bool Exists(const QString& name) const { return QFileInfo::exists(dir.File(name)); }
    int Rows(const QString& name) {
        // A connection of its own, so the table must not be held when this is called. RecordCount
        // covers fetched rows only, hence the FetchAll.
        TLocalTable t;
        Point(t, name);
        t.Open();
        t.FetchAll();
        return t.RecordCount();
    }
    LocalFolder dir;
};

TEST_F(VerificaTabellaTest, MissingAndFreeTables) {
    TLocalTable manca;
    Point(manca, "TESTATT.DB");
    EXPECT_EQ(VerificaTabella(manca), TEsitoVerifica::NonEsiste);
    EXPECT_EQ(manca.TableName, "TESTATT.DB");
    EXPECT_FALSE(manca.Active());

    TLocalTable libera;
    Point(libera);
    // A free table keeps its name and is left open, but the line from SetUp is deleted, as the
    // count of 0 below confirms from the file.
    const TEsitoVerifica esito = VerificaTabella(libera);
    EXPECT_EQ(TestoEsitoVerifica(esito), "Esiste Libera");
    EXPECT_EQ(libera.TableName, "RIGHET.DB");
    EXPECT_TRUE(libera.Active());
    EXPECT_TRUE(libera.IsEmpty());
    libera.Close();
    EXPECT_EQ(Rows("RIGHET.DB"), 0);
}

TEST_F(VerificaTabellaTest, TablesHeldByOtherConnectionsLeadToAlternativeNames) {
    TLocalTable altro;
    Point(altro);
    // Being open is enough to hold the table; nothing has to be written first.
    altro.Open();

    // RIGHET.DB held: the first alternative name, which has no file yet.
    TLocalTable prima;
    Point(prima);
    EXPECT_EQ(TestoEsitoVerifica(VerificaTabella(prima)), "Esiste Occupata");
    EXPECT_EQ(prima.TableName, "RIGHE01.DB");
    // There was no file to open under the new name, so the caller has to define, create and open
    // the table, as done further down.
    EXPECT_FALSE(prima.Active());
    EXPECT_FALSE(Exists("RIGHE01.DB"));
    // The held table cannot be made anew under its holder either.
    TLocalTable rifatta;
    DefineRighe(rifatta, dir.Stored(), "RIGHET.DB");
    try {
        rifatta.CreateTable();
        ADD_FAILURE() << "a held table was made anew";
    } catch (const ELocalTableError& e) {
        EXPECT_EQ(e.Why(), Reason::InUse) << e.what();
    }
    DefineRighe(prima, dir.Stored(), "RIGHE01.DB");
    prima.CreateTable();
    prima.Open();
    AppendRiga(prima, 1, 1, "prima");
    // Closed with a line in it, so that the next check finds RIGHE01.DB both free and filled.
    prima.Close();

    // RIGHE01.DB is there and free: it is taken, emptied.
    TLocalTable seconda;
    Point(seconda);
    // The answer is about the name first asked for, so it is EsisteOccupata although the
    // alternative was opened. Because seconda stays open, it holds RIGHE01.DB for the third check.
    EXPECT_EQ(VerificaTabella(seconda), TEsitoVerifica::EsisteOccupata);
    EXPECT_EQ(seconda.TableName, "RIGHE01.DB");
    EXPECT_TRUE(seconda.Active());
    EXPECT_TRUE(seconda.IsEmpty());

    // Both held: RIGHE02.DB.
    TLocalTable terza;
    Point(terza);
    EXPECT_EQ(VerificaTabella(terza), TEsitoVerifica::EsisteOccupata);
    EXPECT_EQ(terza.TableName, "RIGHE02.DB");
    DefineRighe(terza, dir.Stored(), "RIGHE02.DB");
    terza.CreateTable();
    terza.Open();

    // The name differs from the original, so the table is closed and its file deleted.
    EliminaTabellaAlternativa(terza, "RIGHET.DB");
    EXPECT_FALSE(terza.Active());
    EXPECT_FALSE(Exists("RIGHE02.DB"));
    EliminaTabellaAlternativa(seconda, "RIGHET.DB");
    EXPECT_FALSE(Exists("RIGHE01.DB"));
    // The comparison ignores case, so this is the original table: it is neither closed nor
    // deleted.
    EliminaTabellaAlternativa(altro, "righet.db");
    EXPECT_TRUE(altro.Active());
    altro.Close();
    // The held table came through the checks with its line intact, while the free one in the test
    // above was emptied.
    EXPECT_EQ(Rows("RIGHET.DB"), 1);
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"RIGHET.DB"});
}

TEST_F(VerificaTabellaTest, TableHeldByAnotherProcess) {
    // The other process holds the table with its lines committed, or with more pending when it
    // dies, which are lost with it unless enough of them gathered for a commit of their own.
    struct Case {
        int committed, pending, kept;
    };
    const int batch = TLocalTable::kPostsPerCommit;
    // Counting the line from SetUp, the total goes from 1 to 4 and then to 6. In the last case the
    // table commits by itself after kPostsPerCommit posts, so of batch + 5 rows only the last 5
    // are lost.
    const Case cases[] = {{3, 0, 3}, {2, 1, 2}, {0, batch + 5, batch}};
    int rows = Rows("RIGHET.DB");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.committed << " committed, " << c.pending << " pending");
        testsupport::ChildProcess altro;
        QString error;
        const QString log = dir.File("altro.log");
        // The log of the round before already contains "held" and would end the wait below too
        // early.
        QFile::remove(log);
        ASSERT_TRUE(altro.Start(
            LOCALTABLE_HOLDER,
            {dir.Stored(), "RIGHET.DB", QString::number(c.committed), QString::number(c.pending)},
            testsupport::CleanEnvironment(), log, &error))
            << error.toStdString();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ReadFile(log).contains("held")) {
            // A child that failed has written its reason to the log, so the test stops at once and
            // shows it.
            ASSERT_TRUE(altro.Running()) << ReadFile(log).toStdString();
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the other process never held it";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }

        TLocalTable t;
        Point(t);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(VerificaTabella(t), TEsitoVerifica::EsisteOccupata);
        // A held table must be recognised quickly, without a long wait for the lock to be
        // released.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(t.TableName, "RIGHE01.DB");

        // Has to come before the count, since the child sleeps for two minutes and holds the table
        // until it is stopped.
        altro.Stop(0);
        rows += c.kept;
        EXPECT_EQ(Rows("RIGHET.DB"), rows);
    }
    TLocalTable dopo;
    Point(dopo);
    // The stopped process left no lock behind. This check empties the table, so it can only follow
    // the last count.
    EXPECT_EQ(VerificaTabella(dopo), TEsitoVerifica::EsisteLibera);
    dopo.Close();
    // QDir sorts without regard to case by default, which puts altro.log first. No RIGHE01.DB
    // appears, because the check only proposed that name.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), (QStringList{"altro.log", "RIGHET.DB"}));
}

// A SQLite file of the given statements.
QByteArray SqliteFile(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before reading, so that the bytes returned are the finished file.
    sqlite3_close(db);
    return ReadFile(path);
}

TEST_F(VerificaTabellaTest, FilesThatAreNoTableAreLeftAlone) {
    const QString file = dir.File("RIGHET.DB");
    struct Case {
        const char* what;
        std::function<QByteArray()> make;
    };
    // An empty file deserves its own case because SQLite accepts it as a valid database without
    // tables. The last two cases build a real file in place and return its bytes for the
    // comparison.
    const Case cases[] = {
        {"garbage", [&] { return QByteArray(5000, 'x'); }},
        {"empty file", [&] { return QByteArray(); }},
        {"SQLite file without the table",
         [&] {
             return SqliteFile(file,
                               "CREATE TABLE ALTRA (A INTEGER); INSERT INTO ALTRA VALUES (1)");
         }},
        {"table of other fields",
         [&] {
             TLocalTable t;
             Point(t);
             t.FieldDefs().Add("Diversa", TFieldType::ftInteger);
             t.CreateTable();
             return ReadFile(file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, so that the statements of a case do not run on the file left by the one
        // before.
        QFile::remove(file);
        QByteArray bytes = c.make();
        WriteFile(file, bytes);
        TLocalTable t;
        // The definitions are set here, unlike with Point, so that a table of other fields can be
        // told from the expected one.
        DefineRighe(t, dir.Stored(), "RIGHET.DB");
        EXPECT_EQ(VerificaTabella(t), TEsitoVerifica::EsisteOccupata);
        EXPECT_EQ(t.TableName, "RIGHE01.DB");
        EXPECT_FALSE(t.Active());
        // The file must be the same byte for byte: not emptied, converted or replaced.
        EXPECT_EQ(ReadFile(file), bytes);
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"RIGHET.DB"});
    }
}

TEST(CreaCartella, MakesTheFolderCurrentOrAnswersFalse) {
    LocalFolder dir;
    const QString before = QDir::currentPath();
    WriteFile(dir.File("file"), "x");
    // Missing parent folders are made along the way, with either separator. The third path fails
    // because its parent is a regular file, and an empty path names no folder at all.
    const std::pair<QString, bool> cases[] = {
        {dir.Stored() + "QUERY\\RISPTMP\\GRAFTMP", true},
        {dir.Path() + "/STAMPE/TEXT/RIGHET/", true},
        {dir.Stored() + "file\\SOTTO", false},
        {QString(), false},
    };
    for (const auto& [cartella, riesce] : cases) {
        SCOPED_TRACE(cartella.toStdString());
        // Each case starts from the same directory, so a false answer can be checked by its not
        // having moved.
        QDir::setCurrent(before);
        EXPECT_EQ(CreaCartella(cartella), riesce);
        if (riesce) {
            EXPECT_TRUE(QFileInfo(QDir::currentPath()).isDir());
            // Both sides are cleaned, because the path asked for may have backslashes or a slash
            // at the end.
            EXPECT_EQ(QDir::cleanPath(QDir::currentPath()),
                      QDir::cleanPath(QString(cartella).replace('\\', '/')));
        } else {
            EXPECT_EQ(QDir::currentPath(), before);
        }
    }
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow and before the folder goes away.
    QDir::setCurrent(before);
}

} // namespace
