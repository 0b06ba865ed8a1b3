/*
 * Exercises the data module of the launches against a demo archive laid out afresh for each
 * fixture test in a temporary home. The fixture builds that home and a context, and Modulo()
 * creates the module on first use, so a test can prepare things before construction. Lookup tests
 * copy a substitute library into the home, steer it through environment variables and read back
 * the command it logged. Warnings land in a recorder instead of being answered by hand, and a
 * second connection plays the concurrent user for the row probe.
 */
#include "DMVerdixLanci.h"
#include "DbHelpers.h"
#include "HostCore.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "QtPrinters.h"
#include "TabX.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Compared as a whole, line break included.
const QString kArchivioMancante =
    QStringLiteral("Attenzione: l'archivio non è stato trovato.\nImpossibile procedere");

// A demo home with a few launches, the base directory of the process while the test runs.
class DataModule : public ::testing::Test {
protected:
    // The home is filled before the context exists, and the module is left to Modulo() because its
    // construction already opens the archive. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.path();
        qputenv("VERDIX_HOME", home_.toLocal8Bit());
        hostcore::InitHome(home_, true, 30);
        contesto_ = std::make_unique<TTabXForm>();
        contesto_->SetUserPerNum(1);
    }
    // The module goes first because it was built on a raw pointer to the context. Environment
    // variables belong to the whole process, so they are cleared here even when a test stopped
    // early at a failed ASSERT.
    void TearDown() override {
        modulo_.reset();
        contesto_.reset();
        qunsetenv("VERDIX_HOME");
        qunsetenv("VERDIX_TEST_ORTISF_LOG");
        qunsetenv("VERDIX_TEST_ORTISF_ANSWER");
    }
    // Creates the module on the first call and returns the same one afterwards. Warnings raised by
    // construction are therefore recorded at the first call, not in SetUp.
    TDataModuleVerdixLanci& Modulo() {
        if (!modulo_)
            modulo_ = std::make_unique<TDataModuleVerdixLanci>(nullptr, contesto_.get());
        return *modulo_;
    }
    QString Archivio() const { return hostcore::DemoArchivePath(home_); }
    // Call it after Modulo(), since the query runs on the context's database, which is connected
    // once the module is built. MIN yields one row even for an empty table; its null would become
    // 0 here.
    int PrimoLancio() {
        TIBSQL s;
        s.Database = contesto_->IBDatabase1;
        s.SQL = {QStringLiteral("SELECT MIN(ID) FROM VERDIXLANCI")};
        s.ExecQuery();
        return s.Value(0).toInt();
    }
    // QFile::copy refuses to overwrite, hence the removal first. The target name is the same for
    // both test libraries, so the module finds whichever was copied last. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    void CopiaOrtisF(const char* cartella) {
        const QString dest = home_ + QStringLiteral("/libOrtisF.so");
        QFile::remove(dest);
        ASSERT_TRUE(QFile::copy(QLatin1String(cartella) + QStringLiteral("/libOrtisF.so"), dest));
    }

    // Members are destroyed in reverse order, so the directory holding the archive goes last,
    // after everything that may have it open.
    QTemporaryDir dir_;
    QString home_;
    MessageRecorder messaggi_;
    std::unique_ptr<TTabXForm> contesto_;
    std::unique_ptr<TDataModuleVerdixLanci> modulo_;
};

// A second user: its own attachment to the same archive, in a snapshot transaction.
struct AltroUtente : testdb::OtherUser {
    using OtherUser::OtherUser;
    // Leaves the change uncommitted: the row stays locked until the test ends the transaction
    // through t.
    void Esegui(const QString& sql) { Exec(sql); }
};

} // namespace

TEST_F(DataModule, ConstructionLoadsThePathsAndConnectsTheArchive) {
    TDataModuleVerdixLanci& m = Modulo();
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(contesto_->IBDatabase1->Connected());
    // Both sides are cleaned, so doubled separators or "." parts make no difference.
    EXPECT_EQ(QDir::cleanPath(contesto_->GetV(QStringLiteral("Archivio"))),
              QDir::cleanPath(Archivio()));
    EXPECT_FALSE(contesto_->GetV(QStringLiteral("BinDir")).isEmpty());
    EXPECT_FALSE(contesto_->GetV(QStringLiteral("TabTempDir")).isEmpty());
    // The lock transaction is already open after construction, before any probe has run.
    EXPECT_TRUE(m.TransactionLockVerdixLanci->InTransaction());
    EXPECT_EQ(m.CodiceProgettoLanci, 530);
    EXPECT_EQ(m.Situazione1, 1);
    EXPECT_EQ(m.Situazione10, 10);

    // An entry already in memory is not loaded again.
    TDataModuleVerdixLanci secondo(nullptr, contesto_.get());
    // Each comparison adds 1 for a match, so this counts the entries named Archivio; a second load
    // would make it 2.
    int archivi = 0;
    for (contesto_->MemTabX->First(); !contesto_->MemTabX->Eof(); contesto_->MemTabX->Next())
        archivi += contesto_->MemTabX->FieldByName(QStringLiteral("Nome"))->AsString() ==
                   QStringLiteral("Archivio");
    EXPECT_EQ(archivi, 1);
}

TEST_F(DataModule, AMissingArchiveWarnsAndLeavesTheModuleDisconnected) {
    // An empty path, a file that does not exist, and a directory in place of a file.
    const QString casi[] = {QString(), home_ + QStringLiteral("/manca.fdb"), home_};
    for (const QString& percorso : casi) {
        // Each case needs a fresh context with the path set before the module is built, because
        // construction reads it and keeps an entry already in memory. The module is local to the
        // loop body, so it is gone before the next pass replaces the context it points to.
        contesto_ = std::make_unique<TTabXForm>();
        contesto_->SetUserPerNum(1);
        contesto_->SettaParametro(QStringLiteral("Archivio"), percorso);
        messaggi_.Clear();
        TDataModuleVerdixLanci m(nullptr, contesto_.get());
        EXPECT_FALSE(contesto_->IBDatabase1->Connected()) << percorso.toStdString();
        ASSERT_EQ(messaggi_.Count(), 1) << percorso.toStdString();
        EXPECT_EQ(messaggi_.Last().text, kArchivioMancante);
        EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
        // Construction stops short: the project code stays 0 instead of 530, and no lock
        // transaction is open.
        EXPECT_EQ(m.CodiceProgettoLanci, 0);
        EXPECT_FALSE(m.TransactionLockVerdixLanci->InTransaction());
    }
}

TEST_F(DataModule, ProbeFailsAtOnceOnARowAnotherUserChangedAndPassesAfterItsCommit) {
    TDataModuleVerdixLanci& m = Modulo();
    const QString id = QString::number(PrimoLancio());
    AltroUtente altro(Archivio());
    altro.Esegui(QStringLiteral("UPDATE VERDIXLANCI SET LOTTO='L-ALTRO' WHERE ID=") + id);
    // The other user's update is still uncommitted, so the probe must return false at once instead
    // of waiting for that transaction to end.
    EXPECT_FALSE(m.CheckVerdixLanci(id, true));
    altro.t.Commit();
    EXPECT_TRUE(m.CheckVerdixLanci(id, true));
    // Held by the probe until the next call releases it.
    EXPECT_THROW(altro.Esegui(QStringLiteral("UPDATE VERDIXLANCI SET LOTTO='X' WHERE ID=") + id),
                 EIBError);
    // Ends the transaction in which the update failed, so the retry below runs in a new one.
    altro.t.Rollback();
    // An empty key with false only releases the lock held so far and returns true; the same empty
    // key with true is refused in the next test.
    EXPECT_TRUE(m.CheckVerdixLanci(QString(), false));
    EXPECT_NO_THROW(
        altro.Esegui(QStringLiteral("UPDATE VERDIXLANCI SET LOTTO='X' WHERE ID=") + id));
    altro.t.Rollback();
    // A conflict is told by the return value alone; the probe shows no message.
    EXPECT_TRUE(messaggi_.Empty());
}

TEST_F(DataModule, ProbeTwiceInARowMissingRowsAndKeysThatAreNoNumbers) {
    TDataModuleVerdixLanci& m = Modulo();
    const QString id = QString::number(PrimoLancio());
    // The second probe of the same row must not collide with the lock left by the first.
    EXPECT_TRUE(m.CheckVerdixLanci(id, true));
    EXPECT_TRUE(m.CheckVerdixLanci(id, true));
    // A row that does not exist counts as free, so the probe passes.
    EXPECT_TRUE(m.CheckVerdixLanci(QStringLiteral("987654"), true));
    // A key that is not a whole number fails and is never run as part of a condition.
    EXPECT_FALSE(m.CheckVerdixLanci(QStringLiteral("1 OR 1=1"), true));
    EXPECT_FALSE(m.CheckVerdixLanci(QString(), true));
}

TEST_F(DataModule, OperatingModeFromTheCommonSetting) {
    TDataModuleVerdixLanci& m = Modulo();
    struct Caso {
        const char* valore;
        // The text is read as an integer: 0 or unreadable text gives 0, and other numbers give 1,
        // negative ones included. A leading space is accepted.
        int modo;
    } casi[] = {{"0", 0}, {"", 0}, {"1", 1}, {"7", 1}, {"-1", 1}, {"SLAVE", 0}, {" 1", 1}};
    for (const Caso& c : casi) {
        // One module serves all the cases, so a mode remembered from the first call would fail at
        // "1".
        ASSERT_TRUE(contesto_->SettaValoreTabX(QStringLiteral("TIPO_OPERATIVITA_VERDIX_LANCI"),
                                               QLatin1String(c.valore), false));
        EXPECT_EQ(m.TipoOperativitaVerdixLanci(), c.modo) << c.valore;
    }
    // With the row gone, the mode falls back to 0, as for an empty text.
    TIBSQL s;
    s.Database = contesto_->IBDatabase1;
    s.SQL = {QStringLiteral("DELETE FROM TABX WHERE NOME='TIPO_OPERATIVITA_VERDIX_LANCI'")};
    s.ExecQuery();
    EXPECT_EQ(m.TipoOperativitaVerdixLanci(), 0);
}

TEST(LookupCommand, TextsOfTheFourLookups) {
    // Successive arg() calls fill the lowest placeholder left: %1 becomes CLIENTI, %2 becomes 3
    // and %3 becomes 4.
    const QString testa = QStringLiteral("<QXTForm><NomeTabella>%1</NomeTabella>"
                                         "<CodiceProgettoForm>530</CodiceProgettoForm>"
                                         "<SituazioneForm>%2</SituazioneForm>"
                                         "<CodiceProgetto>530</CodiceProgetto>"
                                         "<SituazioneQXTGrid>%3</SituazioneQXTGrid>");
    const QString clienti =
        testa.arg("CLIENTI").arg(3).arg(4) +
        "<CampiRic><CampoRic><Nome>CODICE</Nome><Etichetta>Codice</Etichetta></CampoRic>"
        "<CampoRic><Nome>RAGSOC</Nome><Etichetta>Rag. Soc.</Etichetta></CampoRic></CampiRic>"
        "<FocusIniziale>CODICE</FocusIniziale>"
        "<CampiRitorno><CampoRitorno>CODICE</CampoRitorno></CampiRitorno>";
    EXPECT_EQ(lanci::ComandoRicerca("CLIENTI", 3, 4,
                                    {{"CODICE", "Codice"}, {"RAGSOC", "Rag. Soc."}}, "CODICE",
                                    "CODICE", "CODICE", QString()),
              clienti + "</QXTForm>");
    // A value in the last argument adds the PosizionaCampo block just before the closing tag; the
    // empty one above leaves the block out entirely.
    EXPECT_EQ(lanci::ComandoRicerca("CLIENTI", 3, 4,
                                    {{"CODICE", "Codice"}, {"RAGSOC", "Rag. Soc."}}, "CODICE",
                                    "CODICE", "CODICE", "D´A1"),
              clienti + "<PosizionaCampo><Campo><NomeCampo>CODICE</NomeCampo><ValoreCampo>D´A1"
                        "</ValoreCampo></Campo></PosizionaCampo></QXTForm>");
}

TEST_F(DataModule, LookupsSendTheirCommandsAndReturnTheChoice) {
    TDataModuleVerdixLanci& m = Modulo();
    CopiaOrtisF(FAKE_ORTISF_DIR);
    const QString log = home_ + QStringLiteral("/ortisf.log");
    qputenv("VERDIX_TEST_ORTISF_LOG", log.toLocal8Bit());
    qputenv("VERDIX_TEST_ORTISF_ANSWER", "C042");
    // The substitute library truncates its log at each call, so this returns the latest command
    // only.
    auto comando = [&] {
        QFile f(log);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromLatin1(f.readAll());
    };

    EXPECT_EQ(m.RicercaClienti(QString()), QStringLiteral("C042"));
    // The prefix is the library's first two arguments: user 1, as set in the fixture, and 0.
    EXPECT_TRUE(comando().startsWith(QStringLiteral("1|0|<QXTForm><NomeTabella>CLIENTI<")));
    EXPECT_FALSE(comando().contains(QStringLiteral("PosizionaCampo")));

    EXPECT_EQ(m.RicercaRicetta(QStringLiteral("12")), QStringLiteral("C042"));
    EXPECT_TRUE(comando().contains(QStringLiteral("<SituazioneForm>7</SituazioneForm>")));
    EXPECT_TRUE(comando().endsWith(QStringLiteral(
        "<NomeCampo>ID</NomeCampo><ValoreCampo>12</ValoreCampo></Campo></PosizionaCampo>"
        "</QXTForm>")));

    m.RicercaOrdC(QString());
    EXPECT_TRUE(comando().contains(QStringLiteral(
        "<CampoRic><Nome>DATADOCUMENTO</Nome><Etichetta>Data</Etichetta></CampoRic>")));

    // Without an answer the library leaves the result pointer untouched. The lookup then returns
    // an empty string, not the code it started from, and stays silent.
    qunsetenv("VERDIX_TEST_ORTISF_ANSWER");
    EXPECT_EQ(m.RicercaClienti(QStringLiteral("C001")), QString());
    EXPECT_TRUE(messaggi_.Empty());
}

TEST_F(DataModule, ItemLookupStartsFromTheItemOfCodeAndExtension) {
    TDataModuleVerdixLanci& m = Modulo();
    {
        TIBSQL s;
        s.Database = contesto_->IBDatabase1;
        s.Transaction = contesto_->IBTransaction1;
        s.SQL = {QStringLiteral("INSERT INTO ANAMAG (ID,CODICE,ESTENSIONE) VALUES (:ID,:C,:E)")};
        // Two items share a code and differ by extension, null against "B"; the third has an empty
        // extension that is not null.
        const struct {
            int id;
            const char* codice;
            QVariant estensione;
        } righe[] = {{90001, "ZZ-1", QVariant()},
                     {90002, "ZZ-1", QStringLiteral("B")},
                     {90003, "ZZ-2", QString(QLatin1String(""))}};
        for (const auto& r : righe) {
            s.Params().Set(QStringLiteral("ID"), r.id);
            s.Params().Set(QStringLiteral("C"), QLatin1String(r.codice));
            s.Params().Set(QStringLiteral("E"), r.estensione);
            s.ExecQuery();
        }
        // Makes the rows permanent while keeping the context's transaction open.
        contesto_->IBTransaction1->CommitRetaining();
    }
    CopiaOrtisF(FAKE_ORTISF_DIR);
    const QString log = home_ + QStringLiteral("/ortisf.log");
    qputenv("VERDIX_TEST_ORTISF_LOG", log.toLocal8Bit());
    // Extracts the text between the ValoreCampo tags; 13 is the length of the opening tag.
    // "(none)" tells a command without a position from one with an empty value.
    auto posizione = [&]() -> QString {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        const QString c = QString::fromLatin1(f.readAll());
        const int i = c.indexOf(QStringLiteral("<ValoreCampo>"));
        if (i < 0)
            return QStringLiteral("(none)");
        return c.mid(i + 13, c.indexOf(QStringLiteral("</ValoreCampo>")) - i - 13);
    };
    // Code and extension are resolved to the item's ID, which becomes the position: a null
    // extension picks 90001, "B" picks 90002.
    m.RicercaAnaMag(QStringLiteral("ZZ-1"), QString());
    EXPECT_EQ(posizione(), QStringLiteral("90001"));
    m.RicercaAnaMag(QStringLiteral("ZZ-1"), QStringLiteral("B"));
    EXPECT_EQ(posizione(), QStringLiteral("90002"));
    // An empty but not null extension is not an item without extension.
    m.RicercaAnaMag(QStringLiteral("ZZ-2"), QString());
    EXPECT_EQ(posizione(), QStringLiteral("(none)"));
    // The quotes are part of the code being sought, so no item matches.
    m.RicercaAnaMag(QStringLiteral("ZZ-1' OR '1'='1"), QString());
    EXPECT_EQ(posizione(), QStringLiteral("(none)"));
}

TEST_F(DataModule, MissingLibraryOrEntryIsReportedAndGivesNoChoice) {
    TDataModuleVerdixLanci& m = Modulo();
    // Makes sure no library is in the home before the first lookup.
    QFile::remove(home_ + QStringLiteral("/libOrtisF.so"));
    EXPECT_EQ(m.RicercaClienti(QStringLiteral("C001")), QString());
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().text, QStringLiteral("Attenzione: file \"OrtisF.dll\" mancante"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);

    // The same module tries again after the first failure. This library loads but lacks the entry,
    // so a different message follows; the recorder is not cleared, hence the count of 2.
    CopiaOrtisF(FAKE_ORTISF_NOENTRY_DIR);
    EXPECT_EQ(m.RicercaRicetta(QStringLiteral("1")), QString());
    ASSERT_EQ(messaggi_.Count(), 2);
    EXPECT_EQ(messaggi_.Last().text,
              QStringLiteral("Attenzione: funzione \"ShowQXTRicercheFormY\" non trovata nel file "
                             "\"OrtisF.dll\""));
}
