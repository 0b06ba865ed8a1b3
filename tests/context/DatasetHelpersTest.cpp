// The context's dataset helpers on a real archive: a table edited through the archive's default
// transaction, a second connection standing for another user, the save button's tag and glyph.

#include "BitBtn.h"
#include "DbHelpers.h"
#include "HostCore.h"
#include "IBX.h"
#include "MessageBox.h"
#include "Posizioni.h"
#include "QtPrinters.h"
#include "TabX.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Builds the QApplication on the first call and returns the same one afterwards. The argument
// count and array are static because QApplication keeps references to them for its whole life. If
// the process already holds a plain QCoreApplication, nothing is created and the cast yields null,
// which SetUpTestSuite reports as a failure.
QApplication* App() {
    static int argc = 1;
    static char name[] = "test_context";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // Must run before the constructor below, which is when Qt picks its platform plugin. A
        // platform already named in the environment is kept, and an empty value counts as unset.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    // The old value is read in the initializers, before the body overwrites it. Only the name
    // pointer is stored, so the name must outlive the object; a string literal does.
    EnvVar(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    // qgetenv returns an empty array both for an unset variable and for an empty one, so had_
    // decides whether to put the value back or remove the variable.
    ~EnvVar() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Compared whole with the recorded message, so any change of wording or punctuation in the warning
// fails the record lock test.
const QString kConflitto = QStringLiteral(
    "Attenzione: altri utenti stanno lavorando su questo record. Provare ad aggiornare la "
    "griglia. Nel caso in cui questo messaggio riapparisse, provare ad editare il record in un "
    "secondo momento.");

// Selects the branch taken by Apri and serves as the parameter of the TEST_P cases.
enum class Genere { Tabella, Query };

// Becomes the last part of the test name, for example DeletingAsksAndCommits/TIBQuery. GoogleTest
// accepts only letters, digits and underscores here.
std::string NomeGenere(const ::testing::TestParamInfo<Genere>& info) {
    return info.param == Genere::Tabella ? "TIBTable" : "TIBQuery";
}

// A base directory with the images, a context on its user database, an archive with the table
// ARTICOLI (ID key, NOME) and the generator G_ARTICOLI, and a second connection to the archive.
class DatasetHelpersTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is constructed. That matters because pulsante_ is a
    // fixture member: creating the application in SetUp would be too late for it.
    static void SetUpTestSuite() { ASSERT_NE(App(), nullptr) << "widgets need a QApplication"; }

    // The order counts: the variable, the images, the archive and its table are all in place
    // before the context is built and connected. An ASSERT that fails here stops the test body
    // from running, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        env_.emplace("VERDIX_HOME", home_.path());
        hostcore::InstallImages(home_.path());
        archivio_ = home_.filePath(QStringLiteral("dati/archivio.fdb"));
        hostcore::CreateArchive(archivio_);

        hostcore::OpenDatabase(altroDb_, archivio_);
        altroTr_.SetDefaultDatabase(&altroDb_);
        // Concurrency gives this user a snapshot of the data. Nowait makes a lock conflict raise
        // an error at once; both users live in the same thread, so waiting for the other one to
        // finish would hang the test.
        altroTr_.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        RunSqlScript(altroDb_, QStringLiteral("CREATE TABLE ARTICOLI (ID INTEGER NOT NULL PRIMARY "
                                              "KEY, NOME VARCHAR(30));\n"
                                              "CREATE GENERATOR G_ARTICOLI;\nCOMMIT;\n"));

        ctx_ = std::make_unique<TTabXForm>();
        ASSERT_TRUE(ctx_->DatabaseUtentiAperto());
        ASSERT_TRUE(ctx_->ConnettiDatabase0(archivio_));
        ASSERT_TRUE(QFile::exists(ctx_->FileVerde));
        ASSERT_TRUE(QFile::exists(ctx_->FileRosso));
        // Start-up messages are dropped here so that the counts checked in the tests begin at
        // zero.
        messaggi_.Clear();
    }

    // The dataset goes first because it works on the context's IBDatabase1. The other user's
    // transaction is closed before its connection, and a test may leave it open: the rollback
    // discards whatever it still held.
    void TearDown() override {
        dataset_.reset();
        ctx_.reset();
        if (altroTr_.InTransaction())
            altroTr_.Rollback();
        altroDb_.Close();
    }

    // Rows 1..n named "A1".."An", committed.
    void Righe(int n) {
        // arg() replaces both %1 markers, so i=2 inserts the pair (2, 'A2').
        for (int i = 1; i <= n; ++i)
            Altro(QStringLiteral("INSERT INTO ARTICOLI (ID, NOME) VALUES (%1, 'A%1')").arg(i));
        altroTr_.Commit();
    }

    // One statement of the other user, left uncommitted.
    void Altro(const QString& sql) {
        // The statement stays in altroTr_, so the rows it changes remain locked until the test
        // commits or rolls back. A conflict with the context's transaction leaves this method as
        // an EIBError.
        TIBSQL q;
        q.Database = &altroDb_;
        q.Transaction = &altroTr_;
        q.SQL = {sql};
        q.ExecQuery();
    }

    // What is committed: a value read by the other user in a transaction of its own.
    QVariant Letto(const QString& sql) { return testdb::Scalar(altroDb_, sql); }
    // Counts rows, whereas the overload with an argument inserts them. Changes still pending in
    // the context's transaction are not counted, which is how the tests tell a posted change from
    // a committed one.
    int Righe() { return Letto(QStringLiteral("SELECT COUNT(*) FROM ARTICOLI")).toInt(); }
    QString Nome(int id) {
        return Letto(QStringLiteral("SELECT NOME FROM ARTICOLI WHERE ID=%1").arg(id)).toString();
    }

    // The edited dataset, opened through the context as a form opens it.
    TDataSet* Apri(Genere genere) {
        // dataset_ owns the result and the caller gets a plain pointer. A second call replaces the
        // dataset, so earlier pointers become invalid and handlers set on the old one are gone.
        if (genere == Genere::Tabella) {
            auto t = std::make_unique<TIBTable>();
            t->SetDatabase(ctx_->IBDatabase1);
            t->TableName = QStringLiteral("ARTICOLI");
            dataset_ = std::move(t);
        } else {
            auto q = std::make_unique<TIBQuery>();
            q->SetDatabase(ctx_->IBDatabase1);
            q->SQL = {QStringLiteral("SELECT * FROM ARTICOLI ORDER BY ID")};
            GeneraSQLAggiornamento(*q, QStringLiteral("ARTICOLI"), QStringLiteral("UPDATE"),
                                   update_);
            // The condition is appended by hand after the statement is generated. OLD_ID is bound
            // to the key as it was before the edit, so the right row is found even if the key
            // itself was changed.
            update_.ModifySQL << QStringLiteral("WHERE ID=:OLD_ID");
            GeneraSQLAggiornamento(*q, QStringLiteral("ARTICOLI"), QStringLiteral("INSERT"),
                                   update_);
            update_.DeleteSQL = {QStringLiteral("DELETE FROM ARTICOLI WHERE ID=:OLD_ID")};
            // The query refers to update_ without owning it, which is why update_ is declared
            // before dataset_ and so destroyed after it.
            q->UpdateObject = &update_;
            dataset_ = std::move(q);
        }
        ctx_->AggiornaTabella(dataset_.get(), bookmark_, false);
        return dataset_.get();
    }

    // Edits go through the record lock, as the forms install it.
    void Blocca(TDataSet* ds) {
        // Called before the dataset enters edit mode, which lets the handler refuse the edit and
        // leave it browsing. The handler belongs to the dataset object, so it must be installed
        // again after each Apri.
        ds->BeforeEdit = [this](TDataSet* d) {
            ctx_->EventoBeforeEditDataSet(d, &pulsante_, QStringLiteral("ARTICOLI"));
        };
    }

    // Leaves the dataset in edit mode with the new name not yet posted; tests that need it posted
    // call Post themselves. A failing ASSERT returns only from this helper, and the calling test
    // goes on.
    void Rinomina(TDataSet* ds, int id, const QString& nome) {
        ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), id));
        ds->Edit();
        ASSERT_EQ(ds->State(), TDataSetState::dsEdit);
        ds->FieldByName(QStringLiteral("NOME"))->SetAsString(nome);
    }

    int IdCorrente(TDataSet* ds) { return ds->FieldByName(QStringLiteral("ID"))->AsInteger(); }

    // Declared first so that it is destroyed last: the directory disappears only after the
    // databases and the context that use files in it.
    QTemporaryDir home_;
    std::optional<EnvVar> env_;
    QString archivio_;
    // Records the messages shown and answers them with the results queued by Script. Queuing a new
    // answer does not reset the count, so several tests expect 2 after a second question.
    MessageRecorder messaggi_;
    TIBDatabase altroDb_;
    TIBTransaction altroTr_;
    std::unique_ptr<TTabXForm> ctx_;
    TIBUpdateSQL update_;
    std::unique_ptr<TDataSet> dataset_;
    TBookmark bookmark_;
    // Output of the saving calls: true after ChiudiTransEAggiorna has saved an open dataset, false
    // after ChiudiTransazione on a closed one.
    bool valido_ = false;
    // Stands for the form's save button and carries the pending state: Tag 1 with the FileRosso
    // glyph while changes wait to be saved, Tag 0 with FileVerde once they are saved or undone.
    TBitBtn pulsante_;
};

// Each TEST_P on this class runs once with a table and once with a query, while TEST_F cases on
// the base class run once and choose their own kind.
class DatasetHelpersPerGenere : public DatasetHelpersTest,
                                public ::testing::WithParamInterface<Genere> {};

// ---------------------------------------------------------------------------------------------
// The save button

TEST_F(DatasetHelpersTest, GlyphIsKeptOnlyFromAnImageFileThatExists) {
    TBitBtn b;
    EXPECT_TRUE(b.LoadGlyph(ctx_->FileVerde));
    EXPECT_EQ(b.GlyphFile(), ctx_->FileVerde);
    EXPECT_FALSE(b.Glyph().isNull());
    EXPECT_FALSE(b.icon().isNull());

    EXPECT_FALSE(b.LoadGlyph(home_.filePath(QStringLiteral("Grafica/Manca.bmp"))));
    // This file exists and has an image extension, so only its content can make the load fail. It
    // is closed before loading so that the bytes are really on disk.
    QFile nonImmagine(home_.filePath(QStringLiteral("Grafica/Testo.bmp")));
    ASSERT_TRUE(nonImmagine.open(QIODevice::WriteOnly));
    nonImmagine.write("not an image");
    nonImmagine.close();
    EXPECT_FALSE(b.LoadGlyph(nonImmagine.fileName()));
    // Neither failed load replaced the glyph file set earlier.
    EXPECT_EQ(b.GlyphFile(), ctx_->FileVerde);
}

// ---------------------------------------------------------------------------------------------
// Record lock before editing

TEST_P(DatasetHelpersPerGenere, EditingAFreeRecordLocksItAndMarksChangesPending) {
    Righe(3);
    TDataSet* ds = Apri(GetParam());
    Blocca(ds);
    ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), 2));
    ds->Edit();

    EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(messaggi_.Empty());
    EXPECT_EQ(pulsante_.Tag, 1);
    EXPECT_EQ(pulsante_.GlyphFile(), ctx_->FileRosso);
    // The other user cannot touch the record now, and can touch the others.
    EXPECT_THROW(Altro(QStringLiteral("UPDATE ARTICOLI SET NOME='X' WHERE ID=2")), EIBError);
    // Runs in the same transaction as the refused update: the error undid only its own statement,
    // and the lock covers one record, not the table.
    EXPECT_NO_THROW(Altro(QStringLiteral("UPDATE ARTICOLI SET NOME='X' WHERE ID=3")));
}

TEST_P(DatasetHelpersPerGenere, EditingARecordAnotherUserChangedIsRefused) {
    struct Caso {
        const char* cosa;
        bool commit; // the other user's change committed after our snapshot began
    };
    // In the first round the other user still holds the row; in the second the row is free again
    // but newer than our snapshot. Both must be refused with the same warning.
    for (const Caso& c : {Caso{"uncommitted", false}, Caso{"committed meanwhile", true}}) {
        SCOPED_TRACE(c.cosa);
        // Brings both rounds back to the same three rows; in the first round there is nothing to
        // delete yet.
        Altro(QStringLiteral("DELETE FROM ARTICOLI"));
        altroTr_.Commit();
        Righe(3);
        TDataSet* ds = Apri(GetParam());
        Blocca(ds);
        // The button and the recorder outlive the round, so the previous round's state is cleared
        // before it is checked again.
        pulsante_.Tag = 0;
        messaggi_.Clear();
        // Comes after Apri on purpose: the context's snapshot has already begun and still shows
        // 'A2', so only the attempt to lock the record can reveal the change.
        Altro(QStringLiteral("UPDATE ARTICOLI SET NOME='ALTRO' WHERE ID=2"));
        if (c.commit)
            altroTr_.Commit();

        ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), 2));
        ds->Edit();

        // The refusal reaches the user as a message, not as an exception: Edit returns normally
        // and the dataset simply stays in browse mode.
        EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
        ASSERT_EQ(messaggi_.Count(), 1);
        EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
        EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::Ok);
        EXPECT_EQ(messaggi_.Last().text, kConflitto);
        EXPECT_EQ(pulsante_.Tag, 0);
        EXPECT_NE(pulsante_.GlyphFile(), ctx_->FileRosso);
        // The uncommitted round leaves the transaction open. It is rolled back so that the lock
        // does not carry over into the next round.
        if (altroTr_.InTransaction())
            altroTr_.Rollback();
    }
}

// Near 12345678901234 neighbouring doubles are about 0.002 apart, while the two keys differ by
// 0.0001, so both round to the same double.
TEST_F(DatasetHelpersTest, EditingLocksTheRecordOfAnExactNumericKey) {
    // Two keys that one double cannot tell apart: the lock names the record digit for digit,
    // in decimal with a point.
    RunSqlScript(altroDb_,
                 QStringLiteral("CREATE TABLE PESI (PESO NUMERIC(18,4) NOT NULL PRIMARY KEY, "
                                "NOME VARCHAR(10));\nCOMMIT;\n"
                                "INSERT INTO PESI VALUES (12345678901234.5678, 'A');\n"
                                "INSERT INTO PESI VALUES (12345678901234.5677, 'B');\nCOMMIT;\n"));
    auto t = std::make_unique<TIBTable>();
    t->SetDatabase(ctx_->IBDatabase1);
    t->TableName = QStringLiteral("PESI");
    TDataSet* ds = t.get();
    // Ownership moves to the fixture so that TearDown frees the table before the context; ds stays
    // valid because the object itself does not move.
    dataset_ = std::move(t);
    ctx_->AggiornaTabella(ds, bookmark_, false);
    // Blocca cannot be used here, since it names ARTICOLI as the table to lock.
    ds->BeforeEdit = [this](TDataSet* d) {
        ctx_->EventoBeforeEditDataSet(d, &pulsante_, QStringLiteral("PESI"));
    };
    // Locate receives the key with a decimal comma, while the SQL statements need a point. The
    // text used to find the record therefore cannot go into the lock statement as it is.
    ASSERT_TRUE(ds->Locate(QStringLiteral("PESO"), QStringLiteral("12345678901234,5677")));
    ds->Edit();

    EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(pulsante_.Tag, 1);
    // The two updates together prove which row is locked: the key ending in 5677 is refused and
    // its neighbour ending in 5678 goes through.
    EXPECT_THROW(Altro(QStringLiteral("UPDATE PESI SET NOME='X' WHERE PESO=12345678901234.5677")),
                 EIBError);
    EXPECT_NO_THROW(
        Altro(QStringLiteral("UPDATE PESI SET NOME='X' WHERE PESO=12345678901234.5678")));
}

// ---------------------------------------------------------------------------------------------
// Saving, cancelling, refreshing

TEST_F(DatasetHelpersTest, SavingPostsCommitsAndReturnsToTheRecord) {
    Righe(3);
    TDataSet* ds = Apri(Genere::Tabella);
    Blocca(ds);
    Rinomina(ds, 2, QStringLiteral("NUOVO"));

    // The dataset is still in edit mode here, so the call has to post the new name before it
    // commits.
    ctx_->ChiudiTransEAggiorna(ds, bookmark_, valido_, &pulsante_);

    EXPECT_TRUE(valido_);
    // Read over the second connection, so it proves a commit and not just a post.
    EXPECT_EQ(Nome(2), QStringLiteral("NUOVO"));
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(IdCorrente(ds), 2);
    EXPECT_EQ(pulsante_.Tag, 0);
    EXPECT_EQ(pulsante_.GlyphFile(), ctx_->FileVerde);
    // The lock ended with the commit.
    EXPECT_NO_THROW(Altro(QStringLiteral("UPDATE ARTICOLI SET NOME='X' WHERE ID=2")));
}

TEST_F(DatasetHelpersTest, SavingAClosedDatasetOnlyCommits) {
    Righe(1);
    TDataSet* ds = Apri(Genere::Tabella);
    ds->Close();
    // Preset to true so that the false expected below can only come from the call.
    valido_ = true;
    ctx_->ChiudiTransazione(ds, bookmark_, valido_, &pulsante_);
    EXPECT_FALSE(valido_);
    // The transaction is ended and not started again, because there is no open dataset to show.
    EXPECT_FALSE(ctx_->IBTransaction1->InTransaction());
    EXPECT_EQ(pulsante_.GlyphFile(), ctx_->FileVerde);
}

TEST_F(DatasetHelpersTest, RefreshShowsOtherUsersWorkAndSelectsTheFirstIndexOfATable) {
    Righe(3);
    TDataSet* ds = Apri(Genere::Tabella);
    ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), 3));
    // Taken while ID 3 is the third row. After row 0 is added in front it is the fourth, so the
    // bookmark has to follow the record and not its position.
    TBookmark b = ds->GetBookmark();
    Altro(QStringLiteral("INSERT INTO ARTICOLI (ID, NOME) VALUES (0, 'ZERO')"));
    altroTr_.Commit();
    Altro(QStringLiteral("INSERT INTO ARTICOLI (ID, NOME) VALUES (4, 'A4')"));
    altroTr_.Commit();

    ctx_->AggiornaTabella(ds, b, true);
    // Three original rows plus the two the other user committed.
    EXPECT_EQ(ds->RecordCount(), 5);
    EXPECT_EQ(IdCorrente(ds), 3);
    // Valid because Apri builds a TIBTable for Genere::Tabella.
    auto* tabella = static_cast<TIBTable*>(ds);
    ASSERT_FALSE(tabella->IndexDefs().empty());
    EXPECT_EQ(tabella->IndexName, tabella->IndexDefs().front().Name);
    ds->First();
    EXPECT_EQ(IdCorrente(ds), 0); // ordered by the primary key

    // A bookmark of a record that is gone is no error: the dataset stays on its first record.
    Altro(QStringLiteral("DELETE FROM ARTICOLI WHERE ID=3"));
    altroTr_.Commit();
    ctx_->AggiornaTabella(ds, b, true);
    // Five rows less the deleted one; the first by key is now ID 0.
    EXPECT_EQ(ds->RecordCount(), 4);
    EXPECT_EQ(IdCorrente(ds), 0);
}

TEST_F(DatasetHelpersTest, CancelAsksOnlyWhileChangesArePending) {
    Righe(2);
    TDataSet* ds = Apri(Genere::Tabella);
    Blocca(ds);
    Rinomina(ds, 1, QStringLiteral("NUOVO"));
    // Post sends the change to the server inside the open transaction without committing it, so it
    // can still be rolled back.
    ds->Post();

    // Tag 0: nothing asked, nothing undone.
    pulsante_.Tag = 0;
    ctx_->Annulla(ds, bookmark_, &pulsante_, false);
    EXPECT_TRUE(messaggi_.Empty());
    EXPECT_TRUE(ctx_->IBTransaction1->InTransaction());
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NOME"))->AsString(), QStringLiteral("NUOVO"));

    // Pending, answered No: the change stays.
    pulsante_.Tag = 1;
    messaggi_.Script({MsgResult::No});
    ctx_->Annulla(ds, bookmark_, &pulsante_, false);
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().text,
              QStringLiteral("Conferma l'annullamento delle modifiche apportate?"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Confirmation);
    EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::YesNo);
    EXPECT_EQ(pulsante_.Tag, 1);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NOME"))->AsString(), QStringLiteral("NUOVO"));

    // Answered Yes: rolled back, back on the bookmarked record, clean.
    ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), 1));
    bookmark_ = ds->GetBookmark();
    messaggi_.Script({MsgResult::Yes});
    ctx_->Annulla(ds, bookmark_, &pulsante_, true);
    EXPECT_EQ(pulsante_.Tag, 0);
    EXPECT_EQ(pulsante_.GlyphFile(), ctx_->FileVerde);
    EXPECT_EQ(IdCorrente(ds), 1);
    // The original name is back although the new one had been posted, so the whole transaction was
    // undone.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NOME"))->AsString(), QStringLiteral("A1"));
    EXPECT_NO_THROW(Altro(QStringLiteral("UPDATE ARTICOLI SET NOME='X' WHERE ID=1")));
}

TEST_F(DatasetHelpersTest, ClosingWithPendingChangesAsksWhetherToSave) {
    Righe(2);
    TDataSet* ds = Apri(Genere::Tabella);
    Blocca(ds);

    // Tag 0: no question.
    ctx_->Chiudi(ds, &pulsante_);
    EXPECT_TRUE(messaggi_.Empty());

    // Yes: the caller saves; nothing is undone here.
    Rinomina(ds, 1, QStringLiteral("NUOVO"));
    ds->Post();
    messaggi_.Script({MsgResult::Yes});
    // Answering Yes leaves Tag at 1 and the transaction open. The saving is left to the
    // ChiudiTransazione call that follows.
    ctx_->Chiudi(ds, &pulsante_);
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().text, QStringLiteral("Salvare le modifiche apportate?"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Confirmation);
    EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::YesNo);
    EXPECT_EQ(pulsante_.Tag, 1);
    ctx_->ChiudiTransazione(ds, bookmark_, valido_, &pulsante_);
    EXPECT_EQ(Nome(1), QStringLiteral("NUOVO"));

    // No: the changes are rolled back and the transaction starts again.
    ctx_->AggiornaTabella(ds, bookmark_, false);
    Rinomina(ds, 2, QStringLiteral("PERSO"));
    ds->Post();
    messaggi_.Script({MsgResult::No});
    ctx_->Chiudi(ds, &pulsante_);
    // One question from the Yes part and one from this part.
    EXPECT_EQ(messaggi_.Count(), 2);
    EXPECT_TRUE(ctx_->IBTransaction1->InTransaction());
    EXPECT_EQ(pulsante_.Tag, 0);
    EXPECT_EQ(pulsante_.GlyphFile(), ctx_->FileVerde);
    // Commits the restarted transaction before reading. Had the discarded name survived in it,
    // this commit would make it visible and the check below would fail.
    ctx_->IBTransaction1->Commit();
    EXPECT_EQ(Nome(2), QStringLiteral("A2"));
}

TEST_F(DatasetHelpersTest, RefreshFromTheButtonSavesOrDiscardsPendingChanges) {
    // atteso is the name that must end up committed for record 1: the edited one if the user
    // saves, the original one if not.
    struct Caso {
        MsgResult risposta;
        const char* atteso;
    };
    for (const Caso& c : {Caso{MsgResult::Yes, "NUOVO"}, Caso{MsgResult::No, "A1"}}) {
        SCOPED_TRACE(c.atteso);
        Altro(QStringLiteral("DELETE FROM ARTICOLI"));
        altroTr_.Commit();
        Righe(2);
        TDataSet* ds = Apri(Genere::Tabella);
        Blocca(ds);
        Rinomina(ds, 1, QStringLiteral("NUOVO")); // left in edit mode
        messaggi_.Clear();
        messaggi_.Script({c.risposta});

        // The edit has not been posted, so the call must post it or cancel it, depending on the
        // answer, before it can refresh.
        ctx_->AggiornamentoDaPulsante(ds, bookmark_, &pulsante_, valido_);

        ASSERT_EQ(messaggi_.Count(), 1);
        EXPECT_EQ(messaggi_.Last().text,
                  QStringLiteral("Attenzione: sono state fatte delle modifiche che non sono "
                                 "state ancora salvate. Prima di aggiornare la griglia si "
                                 "desidera salvare gli aggiornamenti?"));
        EXPECT_EQ(messaggi_.Last().type, MsgType::Confirmation);
        EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::YesNo);
        EXPECT_EQ(Nome(1), QLatin1String(c.atteso));
        EXPECT_TRUE(ds->Active());
        EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(pulsante_.Tag, 0);
        EXPECT_EQ(pulsante_.GlyphFile(), ctx_->FileVerde);
    }

    // Nothing pending: no question, the refresh shows what others committed.
    messaggi_.Clear();
    Altro(QStringLiteral("INSERT INTO ARTICOLI (ID, NOME) VALUES (9, 'A9')"));
    altroTr_.Commit();
    ctx_->AggiornamentoDaPulsante(dataset_.get(), bookmark_, &pulsante_, valido_);
    EXPECT_TRUE(messaggi_.Empty());
    // The two rows of the last round plus ID 9.
    EXPECT_EQ(dataset_->RecordCount(), 3);
}

// ---------------------------------------------------------------------------------------------
// Deleting and emptying

TEST_P(DatasetHelpersPerGenere, DeletingAsksAndCommits) {
    Righe(3);
    TDataSet* ds = Apri(GetParam());
    ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), 2));

    messaggi_.Script({MsgResult::No});
    EXPECT_FALSE(ctx_->Elimina(ds, bookmark_, &pulsante_, valido_));
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().text, QStringLiteral("Conferma la cacellazione del record?"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Confirmation);
    EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::YesNo);
    // Answering No must leave all three rows committed.
    EXPECT_EQ(Righe(), 3);

    // Positions again, so the second half does not depend on where the refused call left the
    // cursor.
    ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), 2));
    messaggi_.Script({MsgResult::Yes});
    EXPECT_TRUE(ctx_->Elimina(ds, bookmark_, &pulsante_, valido_));
    EXPECT_EQ(messaggi_.Count(), 2);
    EXPECT_EQ(Righe(), 2);
    // The count alone would not show which row went; this checks that it was the selected one.
    EXPECT_TRUE(Letto(QStringLiteral("SELECT ID FROM ARTICOLI WHERE ID=2")).isNull());
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(pulsante_.Tag, 0);
}

TEST_P(DatasetHelpersPerGenere, DeletingFromAnEmptyTableSaysSoAndDeletesNothing) {
    TDataSet* ds = Apri(GetParam());
    // No answer is queued because no question is expected.
    EXPECT_FALSE(ctx_->Elimina(ds, bookmark_, &pulsante_, valido_));
    // Said, and no confirmation asked.
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().text, QStringLiteral("La tabella è vuota"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Information);
    EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::Ok);
    EXPECT_TRUE(ds->Active());
}

TEST_P(DatasetHelpersPerGenere, DeletingARecordAnotherUserDeletedWarns) {
    Righe(3);
    TDataSet* ds = Apri(GetParam());
    ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), 2));
    // Deleted after Apri, so the snapshot still shows the row and the cursor stays on it. The
    // conflict appears only when the context tries to delete it.
    Altro(QStringLiteral("DELETE FROM ARTICOLI WHERE ID=2"));
    altroTr_.Commit();

    messaggi_.Script({MsgResult::Yes});
    EXPECT_FALSE(ctx_->Elimina(ds, bookmark_, &pulsante_, valido_));
    // The confirmation first, then the warning: the user has already agreed when the conflict is
    // found.
    ASSERT_EQ(messaggi_.Count(), 2);
    EXPECT_EQ(messaggi_.Last().text,
              QStringLiteral("Questo record è già stato cancellato da un altro utente in "
                             "un'altra sessione di lavoro"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
    EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::Ok);
    // Only the other user's deletion took effect: 3 - 1 = 2.
    EXPECT_EQ(Righe(), 2);
}

TEST_F(DatasetHelpersTest, DeletingARecordAnotherUserIsEditingWarns) {
    Righe(3);
    TDataSet* ds = Apri(Genere::Tabella);
    ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), 2));
    // Left uncommitted so that the other user still holds the row while Elimina runs.
    Altro(QStringLiteral("UPDATE ARTICOLI SET NOME='ALTRO' WHERE ID=2"));

    messaggi_.Script({MsgResult::Yes});
    EXPECT_FALSE(ctx_->Elimina(ds, bookmark_, &pulsante_, valido_));
    ASSERT_EQ(messaggi_.Count(), 2);
    EXPECT_EQ(messaggi_.Last().text,
              QStringLiteral("Impossibile cancellare questo record, altri utenti stanno "
                             "lavorando su questo record."));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
    // Commits the other user's edit so that it can be read below, showing that the row survived
    // and kept that user's change.
    altroTr_.Commit();
    EXPECT_EQ(Righe(), 3);
    EXPECT_EQ(Nome(2), QStringLiteral("ALTRO"));
}

TEST_P(DatasetHelpersPerGenere, EmptyingTheTableAfterConfirmation) {
    Righe(3);
    TDataSet* ds = Apri(GetParam());

    messaggi_.Script({MsgResult::No});
    ctx_->Azzera(ds, bookmark_, QStringLiteral("ARTICOLI"), &pulsante_, valido_);
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().text, QStringLiteral("Confermare l'azzeramento della tabella?"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Confirmation);
    EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::YesNo);
    EXPECT_EQ(Righe(), 3);

    messaggi_.Script({MsgResult::Yes});
    ctx_->Azzera(ds, bookmark_, QStringLiteral("ARTICOLI"), &pulsante_, valido_);
    EXPECT_EQ(messaggi_.Count(), 2);
    // Read over the other connection, so the emptying was committed by Azzera itself.
    EXPECT_EQ(Righe(), 0);
    EXPECT_TRUE(ds->Active());
    EXPECT_TRUE(ds->IsEmpty());
}

TEST_F(DatasetHelpersTest, EmptyingFailureIsAPlainMessage) {
    Righe(2);
    TDataSet* ds = Apri(Genere::Query);
    // Another user holds a row: the delete cannot go through.
    Altro(QStringLiteral("UPDATE ARTICOLI SET NOME='ALTRO' WHERE ID=1"));
    messaggi_.Script({MsgResult::Yes});
    ctx_->Azzera(ds, bookmark_, QStringLiteral("ARTICOLI"), &pulsante_, valido_);
    ASSERT_EQ(messaggi_.Count(), 2);
    EXPECT_EQ(messaggi_.Last().text, QStringLiteral("Impossibile azzerare la tabella!"));
    EXPECT_EQ(messaggi_.Last().type, MsgType::Plain);
    EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::Ok);
    altroTr_.Commit();
    // Nobody held row 2, yet it is still there: a conflict on one row leaves the whole table as it
    // was.
    EXPECT_EQ(Righe(), 2);
}

// ---------------------------------------------------------------------------------------------
// New keys

TEST_P(DatasetHelpersPerGenere, NewKeyFromTheMaximum) {
    TDataSet* ds = Apri(GetParam());
    // On an empty table MAX(ID) is null, and the new key must come out as 1.
    ctx_->NuovoIntSuMax(ds, bookmark_, &pulsante_, valido_, QStringLiteral("ARTICOLI"));
    EXPECT_EQ(Letto(QStringLiteral("SELECT MAX(ID) FROM ARTICOLI")).toInt(), 1);
    EXPECT_EQ(Righe(), 1);

    // Leaves a gap after 1 and is not yet shown by the dataset. The next key must be 7 + 1 = 8,
    // not 2, which gives the rows 1, 7 and 8.
    Altro(QStringLiteral("INSERT INTO ARTICOLI (ID, NOME) VALUES (7, 'A7')"));
    altroTr_.Commit();
    ctx_->NuovoIntSuMax(ds, bookmark_, &pulsante_, valido_, QStringLiteral("ARTICOLI"));
    EXPECT_FALSE(Letto(QStringLiteral("SELECT ID FROM ARTICOLI WHERE ID=8")).isNull());
    EXPECT_EQ(Righe(), 3);
    EXPECT_EQ(IdCorrente(ds), 8);
    EXPECT_EQ(pulsante_.Tag, 0);
}

TEST_F(DatasetHelpersTest, NewKeyAfterTheLastRecord) {
    TDataSet* ds = Apri(Genere::Tabella);
    // There is no last record to start from yet, and the first key is 1.
    ctx_->NuovoIntSuLast(ds, bookmark_, &pulsante_, valido_);
    EXPECT_FALSE(Letto(QStringLiteral("SELECT ID FROM ARTICOLI WHERE ID=1")).isNull());
    Altro(QStringLiteral("INSERT INTO ARTICOLI (ID, NOME) VALUES (5, 'A5')"));
    altroTr_.Commit();
    // The open dataset was read before row 5 was committed, so the call has to see the new row
    // before it takes the last key: 5 + 1 = 6.
    ctx_->NuovoIntSuLast(ds, bookmark_, &pulsante_, valido_);
    EXPECT_FALSE(Letto(QStringLiteral("SELECT ID FROM ARTICOLI WHERE ID=6")).isNull());
    EXPECT_EQ(Righe(), 3);
    EXPECT_EQ(IdCorrente(ds), 6);
}

TEST_F(DatasetHelpersTest, NewKeyFromAGeneratorIsPendingUntilSaved) {
    TDataSet* ds = Apri(Genere::Tabella);
    // Reading a generator also advances it, so the helper's own key will be the value after this
    // one. With a new generator this read gives 1 and the expected key is 2.
    const int atteso = ctx_->ValoreGeneratore(QStringLiteral("G_ARTICOLI")).toInt() + 1;

    ctx_->NuovoIntSuGeneratore(ds, bookmark_, &pulsante_, valido_, QStringLiteral("G_ARTICOLI"));
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(IdCorrente(ds), atteso);
    EXPECT_EQ(pulsante_.Tag, 1);
    EXPECT_EQ(pulsante_.GlyphFile(), ctx_->FileRosso);
    // The row is posted, as the browse state shows, but not committed: other users see it only
    // after the save below.
    EXPECT_EQ(Righe(), 0);

    ctx_->ChiudiTransEAggiorna(ds, bookmark_, valido_, &pulsante_);
    EXPECT_FALSE(Letto(QStringLiteral("SELECT ID FROM ARTICOLI WHERE ID=%1").arg(atteso)).isNull());
    EXPECT_EQ(pulsante_.Tag, 0);
}

TEST_F(DatasetHelpersTest, NewKeyFromAGeneratorThroughAnInsertStatement) {
    // A negative key sorts before any key the new generator gives, so the first record and the
    // inserted one are surely different.
    Altro(QStringLiteral("INSERT INTO ARTICOLI (ID, NOME) VALUES (-1, 'PRIMO')"));
    altroTr_.Commit();
    TDataSet* ds = Apri(Genere::Tabella);
    ds->Last();
    const int atteso = ctx_->ValoreGeneratore(QStringLiteral("G_ARTICOLI")).toInt() + 1;

    // Only the INTO part is passed. Unlike NuovoIntSuGeneratore, this call commits the row itself
    // and leaves nothing pending.
    ctx_->NuovoIntSuGenSQL(ds, bookmark_, &pulsante_, valido_, QStringLiteral("G_ARTICOLI"),
                           QStringLiteral("INTO ARTICOLI"));
    EXPECT_FALSE(Letto(QStringLiteral("SELECT ID FROM ARTICOLI WHERE ID=%1").arg(atteso)).isNull());
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(IdCorrente(ds), -1); // on the first record
    EXPECT_EQ(pulsante_.Tag, 0);
}

// ---------------------------------------------------------------------------------------------
// Generators

TEST_F(DatasetHelpersTest, GeneratorValuesAreConsecutiveAndAnUnknownOneIsAnError) {
    // This generator is not created by the fixture's script, which makes only G_ARTICOLI.
    const qlonglong primo =
        ctx_->ValoreGeneratore(QStringLiteral("IDVERDIXLANCICOUNTER")).toLongLong();
    const qlonglong secondo =
        ctx_->ValoreGeneratore(QStringLiteral("IDVERDIXLANCICOUNTER")).toLongLong();
    EXPECT_EQ(secondo, primo + 1);
    // Here an unknown name throws, while CheckGeneratore and SetGeneratore answer with false.
    EXPECT_THROW(ctx_->ValoreGeneratore(QStringLiteral("G_NON_ESISTE")), EIBError);
}

TEST_F(DatasetHelpersTest, GeneratorsAreCheckedCreatedAndSet) {
    TDataSet* ds = Apri(Genere::Tabella);
    EXPECT_TRUE(ctx_->CheckGeneratore(ds, QStringLiteral("G_ARTICOLI")));
    EXPECT_FALSE(ctx_->CheckGeneratore(ds, QStringLiteral("G_NUOVO")));

    EXPECT_TRUE(
        ctx_->CreaGeneratore(ds, bookmark_, QStringLiteral("G_NUOVO"), &pulsante_, valido_));
    EXPECT_TRUE(ctx_->CheckGeneratore(ds, QStringLiteral("G_NUOVO")));
    EXPECT_TRUE(ds->Active());
    // Creating a generator that already exists is reported by the return value, not by an
    // exception.
    EXPECT_FALSE(
        ctx_->CreaGeneratore(ds, bookmark_, QStringLiteral("G_NUOVO"), &pulsante_, valido_));

    EXPECT_TRUE(ctx_->SetGeneratore(ds, bookmark_, QStringLiteral("100"), QStringLiteral("G_NUOVO"),
                                    &pulsante_, valido_));
    // ValoreGeneratore advances before it returns, so the first value after setting 100 is 101.
    EXPECT_EQ(ctx_->ValoreGeneratore(QStringLiteral("G_NUOVO")), QStringLiteral("101"));

    // Setting a generator that does not exist fails, and the dataset is refreshed all the same.
    pulsante_.Tag = 1;
    // The dataset is closed and the tag set to 1 beforehand, so that the refresh and the reset can
    // be seen even though the call fails.
    ds->Close();
    EXPECT_FALSE(ctx_->SetGeneratore(ds, bookmark_, QStringLiteral("5"),
                                     QStringLiteral("G_NON_ESISTE"), &pulsante_, valido_));
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(pulsante_.Tag, 0);
    // None of these generator calls, failed ones included, showed the user a message.
    EXPECT_TRUE(messaggi_.Empty());
}

// A new dataset kind needs an enumerator and a value here, and also its own case in Apri and
// NomeGenere, which treat whatever is not Tabella as a query.
INSTANTIATE_TEST_SUITE_P(Datasets, DatasetHelpersPerGenere,
                         ::testing::Values(Genere::Tabella, Genere::Query), NomeGenere);

} // namespace
