// The builder's advanced operations on a real archive and real windows: the lock with its key,
// the side-by-side blocks and their UNION against the database, the advanced menu and the
// visible-fields dialog.

#include "BloccaQuery.h"
#include "CampiVisibili.h"
#include "DataSet.h"
#include "DbHelpers.h"
#include "ElabAvanzate.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "QtPrinters.h"
#include "QueryAffiancate.h"

#include "Colori.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using query::TModello;
using query::TRigaQuery;

// --- the scrambled key, apart from any window

// The scrambled forms of stored keys: they must keep validating, so the masks never change.
TEST(ChiaveQuery, ScramblesEachCharacterAsItsWindows1252Byte) {
    // The expected texts are stored output, so they pin the exact scrambling and not just the fact
    // that a key validates against itself. A number does not depend on its character alone: the
    // leading "a" gives 154 in "abcdef" but 158 in "abc". The empty key gives an empty text, which
    // as a lock row's condition is also how a lock without a key looks.
    const struct {
        const char* chiave;
        const char* criptata;
    } casi[] = {
        {"abcdef", "154 157 156 159 154 153"},
        {"qwerty", "142 140 138 153 143 130"},
        {"k3y!Z9", "132 220 134 206 149 230"},
        {"€àèìòù", "79 63 23 23 25 6"}, // "€" is byte 128, "à" 224, ...
        {"abc", "158 157 156"},
        {"", ""},
    };
    for (const auto& c : casi) {
        const QString chiave = QString::fromUtf8(c.chiave);
        EXPECT_EQ(query::CriptaChiave(chiave), QLatin1String(c.criptata)) << c.chiave;
        EXPECT_TRUE(query::ValidaChiave(chiave, QLatin1String(c.criptata))) << c.chiave;
    }
    // A near miss: "abcdeg" differs from the key behind this text in its last character alone, so
    // a check that stopped early would let it through.
    EXPECT_FALSE(query::ValidaChiave("abcdeg", "154 157 156 159 154 153"));
}

// Every bit of every character reaches the text: no two keys of one length scramble alike.
TEST(ChiaveQuery, DifferentKeysNeverScrambleAlike) {
    // The key is varied as bytes rather than as QChars, so that the loop walks exactly the values
    // the scrambling works on.
    const QByteArray base = formats::ToWin1252(QStringLiteral("abcdef"));
    QSet<QString> testi;
    int chiavi = 0;
    // The byte starts at 1 because a zero byte is no typed character. One position changes at a
    // time, so two variants differ in one or two places, the closest pairs a collision could hide
    // in.
    for (int posizione = 0; posizione < base.size(); ++posizione)
        for (int byte = 1; byte < 256; ++byte) {
            QByteArray b = base;
            b[posizione] = char(byte);
            const QString chiave = formats::FromWin1252(b);
            if (!formats::IsWin1252Encodable(chiave) || formats::ToWin1252(chiave) != b)
                continue; // a byte that Windows-1252 leaves undefined
            // The base key turns up once at each of the six positions, when `byte` equals the
            // character already there. It is inserted into the set again without effect and must
            // not be counted, or the total would come out six too high.
            if (b != base)
                ++chiavi;
            testi.insert(query::CriptaChiave(chiave));
        }
    // If the five undefined bytes of Windows-1252 are skipped, each position leaves 250 bytes, 249
    // of them different from the base. That makes 6 x 249 = 1494 variants, and 1495 texts with the
    // base. A smaller set means that two keys gave the same text.
    EXPECT_EQ(testi.size(), chiavi + 1); // the variants and the base, all different
}

// --- the builder

class Avanzate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static and not locals of this function.
        static int argc = 1;
        static char nome[] = "test_query";
        static char* argv[] = {nome, nullptr};
        // Never destroyed: the application outlives every test and the exit handlers.
        if (!QApplication::instance())
            new QApplication(argc, argv);
        formats::SetModuleDefaults();
        // The archive is created once for the whole suite and the tests share its tables. They run
        // SELECTs on them and change nothing, so the rows inserted here can be relied on by number
        // in each test.
        archivio_ = new testdb::TempArchive;
        TIBDatabase db;
        archivio_->Open(db);
        testdb::Exec(db, "CREATE TABLE PEZZI (ID INTEGER NOT NULL PRIMARY KEY, COLORE "
                         "VARCHAR(10), NUM INTEGER, CODCLI VARCHAR(10), NOTE VARCHAR(20))");
        testdb::Exec(db, "CREATE TABLE CLIPROVA (CODICE VARCHAR(10), RAGSOC VARCHAR(30))");
        // The rows are chosen for the UNION tests. Pieces 1 and 2 have the same COLORE, NUM and
        // CODCLI, so a query showing those fields must return them as one row. Pieces 4 and 5
        // share NUM 9 but belong to different customers, and piece 5 has a null NOTE.
        for (const char* riga : {"INSERT INTO PEZZI VALUES (1, 'ROSSO', 5, 'C1', 'uno')",
                                 "INSERT INTO PEZZI VALUES (2, 'ROSSO', 5, 'C1', 'due')",
                                 "INSERT INTO PEZZI VALUES (3, 'VERDE', 7, 'C2', 'tre')",
                                 "INSERT INTO PEZZI VALUES (4, 'BLU', 9, 'C1', 'quattro')",
                                 "INSERT INTO PEZZI VALUES (5, 'GIALLO', 9, 'C3', NULL)",
                                 "INSERT INTO CLIPROVA VALUES ('C1', 'Alfa')",
                                 "INSERT INTO CLIPROVA VALUES ('C2', 'Beta')",
                                 "INSERT INTO CLIPROVA VALUES ('C3', 'Gamma')"})
            testdb::Exec(db, QString::fromUtf8(riga));
    }
    static void TearDownTestSuite() {
        delete archivio_;
        archivio_ = nullptr;
    }

    // Each test gets its own connection and transaction on the shared archive. The two components
    // are made each other's default before the transaction starts, because a transaction has to
    // know its database when it begins.
    void SetUp() override {
        archivio_->Open(db_);
        // With nowait, a lock conflict is reported at once as an error; a waiting transaction
        // could hang the test run instead.
        tr_.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr_.SetDefaultDatabase(&db_);
        db_.SetDefaultTransaction(&tr_);
        tr_.StartTransaction();
    }
    void TearDown() override {
        // A test that expects a message declares its own MessageRecorder, which takes the messages
        // while it is in scope. What reaches this outer one was therefore not foreseen by the
        // test, and its text is printed in the failure.
        EXPECT_TRUE(inattesi_.Empty()) << inattesi_.Texts().join('\n').toStdString();
    }

    // A builder on PEZZI whose "Elab. a&vanzate" runs the advanced menu, with `m` as its model
    // (every field shown when empty).
    std::unique_ptr<TIBLQueryForm> Apri(const TModello& m = {}) {
        // The form receives a pointer to `db_`, so it must be destroyed before the fixture.
        // Holding it in a local of the test body guarantees that.
        auto f = std::make_unique<TIBLQueryForm>(&db_, QStringLiteral("DEMO"), archivio_->Dir(),
                                                 archivio_->Dir(), QStringLiteral("PEZZI"));
        f->OnElabAvanzate = [](TIBLQueryForm* q) { ElabAvanzate(*q); };
        if (!m.empty())
            f->ImpostaModello(m);
        // The form has to be shown because isVisible() on a child widget is false while its window
        // is hidden, and Esegui and the dialogs' checks depend on it.
        f->show();
        return f;
    }

    // The rows numbered from 1.
    static TModello Numera(TModello m) {
        // The model arrives by value, so the caller's copy keeps its numbers. The first row gets
        // 1, which matches the numbering the builder gives to its own rows.
        for (size_t i = 0; i < m.size(); ++i)
            m[i].Numero = int16_t(i + 1);
        return m;
    }
    // ID hidden, COLORE and NUM shown, CODCLI and NOTE hidden; COLORE holds `colore`.
    static TModello Colori(const QString& colore) {
        // The third value of a row is its code: 0 is a hidden field and 1 a shown one. Further
        // down, 9 and 3 head a left-joined and a right-joined table, 8 is the field that links a
        // joined table, 6 is a shown field fixed by a side-by-side block, and 7 is the lock row. A
        // 9 whose condition is "UNION" starts a further block.
        return Numera({{0, "ID", 0, ""},
                       {0, "COLORE", 1, "(COLORE='" + colore + "')"},
                       {0, "NUM", 1, ""},
                       {0, "CODCLI", 0, ""},
                       {0, "NOTE", 0, ""}});
    }

    // Turns a model into texts so that a failed comparison prints readable rows. A shown COLORE
    // becomes "COLORE|1|(COLORE='ROSSO')", and with `numeri` its number goes in front, as in
    // "2|COLORE|1|(COLORE='ROSSO')". Leave the numbers out where gaps or renumbering are not the
    // point of the check.
    static QStringList Righe(const TModello& m, bool numeri = false) {
        QStringList r;
        for (const TRigaQuery& x : m)
            r << (numeri ? QString::number(x.Numero) + "|" : QString()) +
                     QStringLiteral("%1|%2|%3").arg(x.Nome).arg(x.Mostra).arg(x.Condizione);
        return r;
    }

    static QPushButton* Pulsante(QWidget& f, const char* nome) {
        auto* b = f.findChild<QPushButton*>(QLatin1String(nome));
        // EXPECT and not ASSERT, since an ASSERT needs a function that returns void. The failure
        // names the button that was looked for.
        EXPECT_NE(b, nullptr) << nome;
        return b;
    }

    static void Tasto(QWidget* w, int tasto) {
        // sendEvent delivers the event directly and returns after the handler has run, so the
        // caller can check the effect on the next line. It does not take ownership, which is why
        // the events can live on the stack.
        QKeyEvent premuto(QEvent::KeyPress, tasto, Qt::NoModifier);
        QApplication::sendEvent(w, &premuto);
        QKeyEvent rilasciato(QEvent::KeyRelease, tasto, Qt::NoModifier);
        QApplication::sendEvent(w, &rilasciato);
    }

    // "Elab. a&vanzate" of the builder: `voce` is pressed in the menu, and every further dialog
    // goes to `dialogo` (its result ends it).
    static void Menu(TIBLQueryForm& f, const char* voce,
                     const std::function<void(QDialog*)>& dialogo = {}) {
        // The hook stands in for the user in front of each modal dialog, and the value it returns
        // becomes the dialog's result. It lives as long as this call, so outside Menu another
        // hook, or none, is in force.
        ModalHook hook([&](QDialog* d) {
            if (auto* menu = qobject_cast<TElabAvanForm*>(d)) {
                // A refused command leaves the menu's result at 0, which the hook hands back to
                // end the menu. An accepted command lets the builder go on, and the next dialog
                // comes back through this same hook.
                menu->findChild<QPushButton*>(QLatin1String(voce))->click();
                return menu->result();
            }
            if (dialogo)
                dialogo(d);
            return d->result();
        });
        // The click returns after the menu and the dialog behind it have both closed. Callers can
        // therefore look at the model right after Menu, and `dialogo` may capture their locals by
        // reference.
        Pulsante(f, "ButtonElabAvanzate")->click();
    }

    // "&Blocca Query" through the menu, with `azioni` on the lock dialog.
    static void Blocca(TIBLQueryForm& f, const std::function<void(TBloccaQForm&)>& azioni) {
        // The ASSERT inside the lambda leaves just the lambda, and if no dialog opens the lambda
        // does not run at all. This flag turns both cases into a failure instead of a test that
        // passes without having checked anything.
        bool visto = false;
        Menu(f, "ButtonBloccaQuery", [&](QDialog* d) {
            auto* b = qobject_cast<TBloccaQForm*>(d);
            ASSERT_NE(b, nullptr);
            visto = true;
            azioni(*b);
        });
        EXPECT_TRUE(visto);
    }
    static void BloccoSemplice(TIBLQueryForm& f) {
        Blocca(f, [](TBloccaQForm& b) {
            b.CheckBoxQueryBloccata->click();
            b.ButtonOk->click();
        });
        // An ASSERT in a helper returns from the helper and not from the test, so a failure here
        // is recorded while the test body carries on.
        ASSERT_TRUE(f.QueryBloccata);
    }

    // A condition typed into the grid on the n-th row (from 0) named `nome`.
    static bool Scrivi(TIBLQueryForm& f, const QString& nome, int occorrenza,
                       const QString& testo) {
        // The position in the model is used as the grid row, so both must list the rows in the
        // same order. Column 2 of the grid holds the condition.
        const TModello m = f.Modello();
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i].Nome == nome && occorrenza-- == 0) {
                auto* modello = f.DBGridInt->model();
                return modello->setData(modello->index(int(i), 2), testo);
            }
        ADD_FAILURE() << nome.toStdString();
        return false;
    }

    // The rows of an open dataset as "a|b|..." texts, sorted.
    static QStringList Righe(TDataSet& ds) {
        QStringList r;
        // All rows must be fetched before RecordCount is read, so that the loop covers the whole
        // result and not just the part the grid has asked for.
        ds.FetchAll();
        for (int i = 0; i < ds.RecordCount(); ++i) {
            QStringList celle;
            for (int c = 0; c < ds.FieldCount(); ++c)
                celle << ds.RowValue(i, c).toString();
            r << celle.join('|');
        }
        // The tests check which rows come back and not their order, so both this list and the one
        // from Attese are sorted before they are compared.
        r.sort();
        return r;
    }
    // Runs the statement directly on the database and formats the rows like the dataset version of
    // Righe. This gives the builder's result a reference that does not pass through the builder. A
    // null value becomes an empty cell.
    QStringList Attese(const QString& sql) {
        QStringList r;
        for (const QVariantList& riga : testdb::Rows(db_, sql)) {
            QStringList celle;
            for (const QVariant& v : riga)
                celle << v.toString();
            r << celle.join('|');
        }
        r.sort();
        return r;
    }

    // "&Esegui Query" pressed: true when the result view shows the result.
    static bool Esegui(TIBLQueryForm& f) {
        f.findChild<QPushButton*>("ButtonEseguiInterrogazione")->click();
        // The visibility is read before going back, since RitornaAQuery leaves the result view.
        // Going back lets the same builder be edited and run again, while the rows in TabRispTmp
        // stay readable for the caller.
        const bool mostrata = f.DBGridRisp->isVisible();
        if (mostrata)
            f.RitornaAQuery();
        return mostrata;
    }

    // Static because SetUpTestSuite fills it before the first fixture object exists.
    // TearDownTestSuite resets it to null after the delete.
    static inline testdb::TempArchive* archivio_ = nullptr;
    MessageRecorder inattesi_; // no message of the builder waits for a user
    TIBDatabase db_;
    // Declared after `db_` and so destroyed before it: the transaction refers to the database and
    // must go first.
    TIBTransaction tr_;
};

// --- the lock

TEST_F(Avanzate, TheLockDialogShowsTheLockTheModelCarries) {
    auto f = Apri();
    const TModello base = f->Modello();
    // The three states of the lock. Without a lock the key box is hidden, with a simple lock it
    // appears unchecked, and with a key lock both boxes are frozen and the key panel is open. A
    // key lock can thus be undone just after the key has been accepted.
    const struct {
        const char* caso;
        const char* chiave; // the lock row's condition; null: no lock
        bool bloccataAbilitata, conChiaveVisibile, conChiave, conChiaveAbilitata, pannello;
    } casi[] = {
        {"none", nullptr, true, false, false, true, false},
        {"simple", "", true, true, false, true, false},
        {"key", "142 140 138 153 143 130", false, true, true, false, true},
    };
    for (const auto& c : casi) {
        TModello m = base;
        if (c.chiave)
            m.push_back({int16_t(m.back().Numero + 1), "QUERY BLOCCATA", 7, c.chiave});
        f->ImpostaModello(m);
        // The flag is set by hand together with the lock row, because the two describe one state
        // and the dialog must meet them in agreement.
        f->QueryBloccata = c.chiave != nullptr;
        Blocca(*f, [&](TBloccaQForm& b) {
            EXPECT_EQ(b.windowTitle(), "Elaborazione Blocco/Sblocco query - Ditta: DEMO");
            EXPECT_EQ(b.CheckBoxQueryBloccata->isChecked(), c.chiave != nullptr) << c.caso;
            EXPECT_EQ(b.CheckBoxQueryBloccata->isEnabled(), c.bloccataAbilitata) << c.caso;
            EXPECT_EQ(b.CheckBoxBloccoConChiave->isVisible(), c.conChiaveVisibile) << c.caso;
            EXPECT_EQ(b.CheckBoxBloccoConChiave->isChecked(), c.conChiave) << c.caso;
            EXPECT_EQ(b.CheckBoxBloccoConChiave->isEnabled(), c.conChiaveAbilitata) << c.caso;
            EXPECT_EQ(b.PanelChiave->isVisible(), c.pannello) << c.caso;
            // The limit holds for setText too: QLineEdit cuts longer text, so the tests use keys
            // of at most six characters.
            EXPECT_EQ(b.EditChiave->maxLength(), 6);
            b.ButtonCancel->click();
        });
        EXPECT_EQ(Righe(f->Modello(), true), Righe(m, true)) << c.caso;
    }
    // The boxes follow each other's clicks.
    f->ImpostaModello(base);
    f->QueryBloccata = false;
    // Each click depends on the one before. Checking the key box freezes the lock box, so the lock
    // cannot be removed while a key is being asked for. The way back is to uncheck the key box
    // first and the lock box after it.
    Blocca(*f, [&](TBloccaQForm& b) {
        b.CheckBoxQueryBloccata->click();
        EXPECT_TRUE(b.CheckBoxBloccoConChiave->isVisible());
        b.CheckBoxBloccoConChiave->click();
        EXPECT_TRUE(b.PanelChiave->isVisible());
        EXPECT_FALSE(b.CheckBoxQueryBloccata->isEnabled());
        b.CheckBoxBloccoConChiave->click();
        EXPECT_FALSE(b.PanelChiave->isVisible());
        EXPECT_TRUE(b.CheckBoxQueryBloccata->isEnabled());
        b.CheckBoxQueryBloccata->click();
        EXPECT_FALSE(b.CheckBoxBloccoConChiave->isVisible());
        b.ButtonCancel->click();
    });
}

TEST_F(Avanzate, TheLockTransitionsWriteTheLockRowAndTheFlag) {
    auto f = Apri();
    const TModello base = f->Modello();
    const QString qwerty = query::CriptaChiave("qwerty");
    const auto clic = [](QCheckBox* c) { c->click(); };
    using Azioni = std::function<void(TBloccaQForm&)>;
    // `blocchi` tells the three outcomes apart: an empty list means no lock row, a single empty
    // text a simple lock, and a single scrambled text a key lock. A refused or cancelled change
    // must leave the outcome that matches `iniziale`.
    const struct {
        const char* caso;
        const char* iniziale; // the lock row's condition; null: no lock
        Azioni azioni;
        QStringList messaggi;
        QStringList blocchi; // the conditions of the lock rows after it
        bool bloccata;
    } casi[] = {
        {"none to simple",
         nullptr,
         [&](TBloccaQForm& b) {
             clic(b.CheckBoxQueryBloccata);
             b.ButtonOk->click();
         },
         {},
         {""},
         true},
        {"none to key",
         nullptr,
         [&](TBloccaQForm& b) {
             clic(b.CheckBoxQueryBloccata);
             clic(b.CheckBoxBloccoConChiave);
             b.EditChiave->setText("abcdef");
             b.ButtonOk->click();
         },
         {},
         {query::CriptaChiave("abcdef")},
         true},
        {"none to key of three characters",
         nullptr,
         [&](TBloccaQForm& b) {
             clic(b.CheckBoxQueryBloccata);
             clic(b.CheckBoxBloccoConChiave);
             b.EditChiave->setText("abc");
             b.ButtonOk->click();
         },
         {query::kChiaveNonValida},
         {},
         false},
        {"none to key of six equal characters",
         nullptr,
         [&](TBloccaQForm& b) {
             clic(b.CheckBoxQueryBloccata);
             clic(b.CheckBoxBloccoConChiave);
             b.EditChiave->setText("aaaaaa");
             b.ButtonOk->click();
         },
         {query::kChiaveNonValida},
         {},
         false},
        {"none to key without a key",
         nullptr,
         [&](TBloccaQForm& b) {
             clic(b.CheckBoxQueryBloccata);
             clic(b.CheckBoxBloccoConChiave);
             b.ButtonOk->click();
         },
         {query::kChiaveNonValida},
         {},
         false},
        {"none to key the archive cannot hold",
         nullptr,
         [&](TBloccaQForm& b) {
             clic(b.CheckBoxQueryBloccata);
             clic(b.CheckBoxBloccoConChiave);
             b.EditChiave->setText(QString::fromUtf8("abc✓ef"));
             b.ButtonOk->click();
         },
         {formats::UnstorableCharacterMessage(QString::fromUtf8("✓"))},
         {},
         false},
        {"none to simple, cancelled",
         nullptr,
         [&](TBloccaQForm& b) {
             clic(b.CheckBoxQueryBloccata);
             b.ButtonCancel->click();
         },
         {},
         {},
         false},
        {"simple to none",
         "",
         [&](TBloccaQForm& b) {
             clic(b.CheckBoxQueryBloccata);
             b.ButtonOk->click();
         },
         {},
         {},
         false},
        {"simple to key of three characters",
         "",
         [&](TBloccaQForm& b) {
             // The rule for a new key depends on the starting state. From no lock, "abc" is
             // refused for its length; from a simple lock the same "abc" is stored. The next case
             // shows that repeating one character is refused on this path as well.
             clic(b.CheckBoxBloccoConChiave);
             b.EditChiave->setText("abc");
             b.ButtonOk->click();
         },
         {},
         {query::CriptaChiave("abc")},
         true},
        {"simple to key of one repeated character",
         "",
         [&](TBloccaQForm& b) {
             clic(b.CheckBoxBloccoConChiave);
             b.EditChiave->setText("zzz");
             b.ButtonOk->click();
         },
         {query::kChiaveNonValida},
         {""},
         true},
        {"simple kept", "", [&](TBloccaQForm& b) { b.ButtonOk->click(); }, {}, {""}, true},
        {"key to simple, key accepted",
         "142 140 138 153 143 130",
         [&](TBloccaQForm& b) {
             // The order matters: the key must be accepted before the key box can be clicked, and
             // the key box must be cleared before the lock box is enabled. Clicks on a disabled
             // box have no effect.
             b.EditChiave->setText("qwerty");
             b.ButtonAccettaChiave->click();
             clic(b.CheckBoxBloccoConChiave);
             b.ButtonOk->click();
         },
         {},
         {""},
         true},
        {"key to none, key accepted",
         "142 140 138 153 143 130",
         [&](TBloccaQForm& b) {
             b.EditChiave->setText("qwerty");
             b.ButtonAccettaChiave->click();
             clic(b.CheckBoxBloccoConChiave);
             clic(b.CheckBoxQueryBloccata);
             b.ButtonOk->click();
         },
         {},
         {},
         false},
        {"key to none, key accepted, cancelled",
         "142 140 138 153 143 130",
         [&](TBloccaQForm& b) {
             b.EditChiave->setText("qwerty");
             b.ButtonAccettaChiave->click();
             clic(b.CheckBoxBloccoConChiave);
             clic(b.CheckBoxQueryBloccata);
             b.ButtonCancel->click();
         },
         {},
         {qwerty},
         true},
        // The boxes stay disabled without the key: OK keeps the key lock.
        {"key with a wrong key",
         "142 140 138 153 143 130",
         [&](TBloccaQForm& b) {
             b.EditChiave->setText("qwertz");
             b.ButtonAccettaChiave->click();
             clic(b.CheckBoxBloccoConChiave);
             clic(b.CheckBoxQueryBloccata);
             b.ButtonOk->click();
         },
         {query::kChiaveErrata},
         {qwerty},
         true},
    };
    for (const auto& c : casi) {
        TModello m = base;
        if (c.iniziale)
            m.push_back({int16_t(m.back().Numero + 1), "QUERY BLOCCATA", 7, c.iniziale});
        f->ImpostaModello(m);
        f->QueryBloccata = c.iniziale != nullptr;
        // Starts from the first row, so that the check at the end of the loop proves the dialog
        // moved the builder and did not merely find it already on the last row.
        f->TabIntTmp->First();
        MessageRecorder messaggi;
        Blocca(*f, c.azioni);
        EXPECT_EQ(messaggi.Texts(), c.messaggi) << c.caso;
        // The expected model is built from the untouched base and not from the starting model. An
        // old lock row left beside the new one, or a lock row with a wrong number, therefore shows
        // up as a difference.
        TModello atteso = base;
        for (const QString& chiave : c.blocchi)
            atteso.push_back({int16_t(base.back().Numero + 1), "QUERY BLOCCATA", 7, chiave});
        EXPECT_EQ(Righe(f->Modello(), true), Righe(atteso, true)) << c.caso;
        EXPECT_EQ(f->QueryBloccata, c.bloccata) << c.caso;
        // After the dialog the builder stands on the last row.
        EXPECT_EQ(f->TabIntTmp->RecNo(), f->TabIntTmp->RecordCount()) << c.caso;
    }
}

TEST_F(Avanzate, AKeyLockIsAcceptedOnlyWithItsOwnSixCharacters) {
    TModello m = Colori("ROSSO");
    query::MettiBloccoConChiave(m, QStringLiteral("k3y!Z9"));
    auto f = Apri(m);
    f->QueryBloccata = true;
    // The cases also fix the order of the checks. "k3y!✓" has five characters but is reported for
    // the character that cannot be stored, not for its length. "kkkkkk" has the right length and
    // is reported for its equal characters, before any comparison with the stored key.
    const struct {
        const char* chiave;
        QString messaggio; // empty: accepted
    } casi[] = {
        {"k3y!Z9", ""},
        {"k3y!Z8", query::kChiaveErrata},
        {"K3Y!Z9", query::kChiaveErrata},
        {"9Z!y3k", query::kChiaveErrata},
        {"3y!Z9k", query::kChiaveErrata}, // the same characters turned round
        {"", query::kInserireChiave},
        {"k3y", query::kChiaveSeiCaratteri},
        {"kkkkkk", query::kChiaveCaratteriUguali},
        {"k3y!Z\xc5\x93", query::kChiaveErrata}, // "œ" is a byte of Windows-1252
        {"k3y!\xe2\x9c\x93", formats::UnstorableCharacterMessage(QString::fromUtf8("✓"))},
    };
    for (const auto& c : casi) {
        MessageRecorder messaggi;
        Blocca(*f, [&](TBloccaQForm& b) {
            b.EditChiave->setText(QString::fromUtf8(c.chiave));
            b.ButtonAccettaChiave->click();
            const bool accettata = c.messaggio.isEmpty();
            EXPECT_EQ(b.ChiaveAccettata(), accettata) << c.chiave;
            EXPECT_EQ(b.CheckBoxBloccoConChiave->isEnabled(), accettata) << c.chiave;
            // Once accepted, the key is frozen: the field becomes read-only and the button goes
            // off, while the key box comes on. After a refusal the field stays editable for
            // another attempt.
            EXPECT_EQ(b.EditChiave->isReadOnly(), accettata) << c.chiave;
            EXPECT_EQ(b.ButtonAccettaChiave->isEnabled(), !accettata) << c.chiave;
            if (accettata) {
                EXPECT_EQ(b.EditChiave->palette().color(QPalette::Base), ColoreQt(clBackground));
            }
            b.ButtonCancel->click();
        });
        EXPECT_EQ(messaggi.Texts(),
                  c.messaggio.isEmpty() ? QStringList() : QStringList{c.messaggio})
            << c.chiave;
        // Accepting a key changes the dialog and not the model, so after Cancel the lock row is
        // the same for right and wrong keys alike.
        EXPECT_EQ(Righe(f->Modello(), true), Righe(m, true)) << c.chiave;
    }
    // A new key is accepted at once, with its message; six equal characters are refused there
    // too.
    f->ImpostaModello(Colori("ROSSO"));
    f->QueryBloccata = false;
    MessageRecorder messaggi;
    // The refused "777777" leaves the field and the button usable, which is what allows "abcdef"
    // to be tried in the same dialog. The two messages must arrive in that order.
    Blocca(*f, [&](TBloccaQForm& b) {
        b.CheckBoxQueryBloccata->click();
        b.CheckBoxBloccoConChiave->click();
        b.EditChiave->setText("777777");
        b.ButtonAccettaChiave->click();
        b.EditChiave->setText("abcdef");
        b.ButtonAccettaChiave->click();
        EXPECT_TRUE(b.ChiaveAccettata());
        b.ButtonCancel->click();
    });
    EXPECT_EQ(messaggi.Texts(),
              (QStringList{query::kChiaveCaratteriUguali, query::kNuovaChiaveCorretta}));
}

// A simple lock turned into a key lock takes a short key, which "&Accetta chiave" (six
// characters) can never accept again: the lock stays as long as the builder.
TEST_F(Avanzate, AShortKeyFromASimpleLockCanNeverBeAcceptedAgain) {
    auto f = Apri(Colori("ROSSO"));
    BloccoSemplice(*f);
    Blocca(*f, [](TBloccaQForm& b) {
        b.CheckBoxBloccoConChiave->click();
        b.EditChiave->setText("abc");
        b.ButtonOk->click();
    });
    const TModello bloccato = f->Modello();
    ASSERT_EQ(bloccato.back().Condizione, query::CriptaChiave("abc"));
    // Three ways to try the short key: as it is, repeated to six characters, and filled up with
    // spaces. The first has the wrong length, while the other two have six characters but do not
    // match the stored text.
    for (const char* chiave : {"abc", "abcabc", "abc   "}) {
        MessageRecorder messaggi;
        Blocca(*f, [&](TBloccaQForm& b) {
            b.EditChiave->setText(QLatin1String(chiave));
            b.ButtonAccettaChiave->click();
            EXPECT_FALSE(b.ChiaveAccettata()) << chiave;
            b.CheckBoxBloccoConChiave->click(); // disabled: nothing happens
            b.ButtonOk->click();
        });
        // One message in total: the refusal by the accept button. The OK that follows is silent
        // and keeps the lock row as it was.
        EXPECT_EQ(messaggi.Count(), 1) << chiave;
        EXPECT_EQ(Righe(f->Modello(), true), Righe(bloccato, true)) << chiave;
        EXPECT_TRUE(f->QueryBloccata);
    }
}

// Locking and unlocking without a key leaves the model exactly as it was; meanwhile the builder
// refuses every change of the query's structure.
TEST_F(Avanzate, ALockedQueryRefusesChangesAndUnlocksToTheSameModel) {
    TModello m = Colori("ROSSO");
    // With these gaps the last row is number 12, so the lock row must become 13. Numbering by
    // position would give it 6, and renumbering on unlock would lose the 9 and the 12.
    m[3].Numero = 9; // a gap left by a removal
    m[4].Numero = 12;
    auto f = Apri(m);
    BloccoSemplice(*f);
    TModello bloccato = m;
    bloccato.push_back({13, "QUERY BLOCCATA", 7, ""});
    EXPECT_EQ(Righe(f->Modello(), true), Righe(bloccato, true));

    int dialoghi = 0, mesi = 0;
    f->OnRaggruppaMesi = [&](TIBLQueryForm*) { ++mesi; };
    // Counts the dialogs the function keys might open. On an unlocked query such a dialog would
    // wait for a user, so the hook also keeps the test from hanging if the lock fails to stop a
    // key.
    ModalHook nessuno([&](QDialog* d) {
        ++dialoghi;
        return d->result();
    });
    ASSERT_TRUE(f->TabIntTmp->Locate("Nome", "NUM"));
    for (int tasto : {Qt::Key_F3, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9})
        Tasto(f->DBGridInt, tasto);
    EXPECT_EQ(dialoghi, 0);
    EXPECT_EQ(mesi, 0);
    for (const char* b : {"ButtonSelezionaTutto", "ButtonDeselezionaTutto", "ButtonAggiungiTabella",
                          "ButtonEliminaTabella"}) {
        MessageRecorder messaggi;
        Pulsante(*f, b)->click();
        EXPECT_EQ(messaggi.Texts(), QStringList{query::kQueryBloccata}) << b;
    }
    {
        // Menu installs its own hook for the time of the call, so the advanced menu opened here
        // does not add to `dialoghi`.
        MessageRecorder messaggi;
        Menu(*f, "ButtonCampiVisibili");
        EXPECT_EQ(messaggi.Texts(), QStringList{query::kQueryBloccata});
    }
    // The lock row itself cannot be edited. Conditions on the fields stay writable under the lock,
    // which the side-by-side tests below depend on.
    EXPECT_FALSE(Scrivi(*f, "QUERY BLOCCATA", 0, "X"));
    EXPECT_EQ(Righe(f->Modello(), true), Righe(bloccato, true));

    Blocca(*f, [](TBloccaQForm& b) {
        b.CheckBoxQueryBloccata->click();
        b.ButtonOk->click();
    });
    EXPECT_FALSE(f->QueryBloccata);
    EXPECT_EQ(Righe(f->Modello(), true), Righe(m, true));
}

// --- side-by-side queries

TEST_F(Avanzate, TwoBlocksReturnTheRowsOfBothValuesOnce) {
    auto f = Apri(Colori("ROSSO"));
    BloccoSemplice(*f);
    ASSERT_TRUE(f->TabIntTmp->Locate("Nome", "NUM"));
    // NUM is neither the first nor the last row, so a rebuild of the rows that lost the position
    // would be noticed.
    const int corrente = f->TabIntTmp->RecNo();
    Menu(*f, "ButtonQueryAffiancata");
    EXPECT_TRUE(f->QueryAffiancata);
    EXPECT_EQ(f->TabIntTmp->RecNo(), corrente); // the current row is kept
    // Block 1's shown fields are fixed; the copy is block 1 as it was, ending with "UNION".
    EXPECT_EQ(Righe(f->Modello(), true),
              (QStringList{"1|ID|0|", "2|COLORE|6|(COLORE='ROSSO')", "3|NUM|6|", "4|CODCLI|0|",
                           "5|NOTE|0|", "6|QUERY BLOCCATA|7|", "7|PEZZI|9|UNION", "8|ID|0|",
                           "9|COLORE|1|(COLORE='ROSSO')", "10|NUM|1|", "11|CODCLI|0|", "12|NOTE|0|",
                           "13|QUERY BLOCCATA|7|UNION"}));
    // Occurrence 1 is the COLORE of the second block; the first block goes on asking for ROSSO.
    ASSERT_TRUE(Scrivi(*f, "COLORE", 1, "(COLORE='VERDE')"));

    ASSERT_TRUE(Esegui(*f)) << f->FQuer->UltimoErrore.toStdString();
    // Pieces 1 and 2 both give "ROSSO|5", and UNION without ALL drops the duplicate. Two ROSSO
    // rows here would mean that the blocks were joined some other way.
    const QStringList attese = Attese("SELECT COLORE, NUM FROM PEZZI WHERE COLORE = 'ROSSO' UNION "
                                      "SELECT COLORE, NUM FROM PEZZI WHERE COLORE = 'VERDE'");
    EXPECT_EQ(attese, (QStringList{"ROSSO|5", "VERDE|7"}));
    EXPECT_EQ(Righe(*f->TabRispTmp), attese);
}

TEST_F(Avanzate, AddingAndRemovingABlockLeavesBlockOneAsItWas) {
    auto f = Apri(Colori("ROSSO"));
    BloccoSemplice(*f);
    // Taken after the lock and before the block. The last comparison of the test therefore also
    // proves that the shown fields of block 1 went from 6 back to 1.
    const TModello prima = f->Modello();
    Menu(*f, "ButtonQueryAffiancata");
    ASSERT_TRUE(f->QueryAffiancata);
    const TModello affiancato = f->Modello();
    // Cancel keeps the block.
    {
        // The recorder answers each question with the value it is built with, here as if the user
        // had pressed Cancel.
        MessageRecorder messaggi{MsgResult::Cancel};
        Menu(*f, "ButtonTogliQueryAffiancata");
        EXPECT_EQ(messaggi.Texts(), QStringList{"Elimino l'ultima query affiancata?"});
        EXPECT_EQ(messaggi.Last().buttons, MsgButtons::OkCancel);
    }
    EXPECT_EQ(Righe(f->Modello(), true), Righe(affiancato, true));
    EXPECT_TRUE(f->QueryAffiancata);
    {
        MessageRecorder messaggi{MsgResult::Ok};
        Menu(*f, "ButtonTogliQueryAffiancata");
        EXPECT_EQ(messaggi.Count(), 1);
    }
    EXPECT_FALSE(f->QueryAffiancata);
    EXPECT_TRUE(f->QueryBloccata);
    EXPECT_EQ(Righe(f->Modello(), true), Righe(prima, true));
}

// Joined tables travel with each block: every block composes the same join with its own
// conditions.
TEST_F(Avanzate, ABlockWithAJoinedTableComposesAndRuns) {
    // NUM is hidden but carries a condition: it filters the rows without becoming a column. The
    // A.CODICE row with code 8 holds the link, so its "CODCLI" becomes the ON clause and not a
    // filter.
    TModello m = Numera({{0, "ID", 0, ""},
                         {0, "COLORE", 1, ""},
                         {0, "NUM", 0, "(NUM=5)"},
                         {0, "CODCLI", 0, ""},
                         {0, "CLIPROVA = A", 9, ""},
                         {0, "A.CODICE", 8, "CODCLI"},
                         {0, "A.RAGSOC", 1, ""}});
    auto f = Apri(m);
    BloccoSemplice(*f);
    Menu(*f, "ButtonQueryAffiancata");
    ASSERT_TRUE(f->QueryAffiancata);
    const TModello affiancato = f->Modello();
    // Block 1 has seven field rows and its lock row, at indexes 0 to 7. Index 8 is the heading
    // that starts the second block, so the copy begins at index 9.
    const QStringList secondo = Righe(TModello(affiancato.begin() + 9, affiancato.end()));
    EXPECT_EQ(secondo,
              (QStringList{"ID|0|", "COLORE|1|", "NUM|0|(NUM=5)", "CODCLI|0|", "CLIPROVA = A|9|",
                           "A.CODICE|8|CODCLI", "A.RAGSOC|1|", "QUERY BLOCCATA|7|UNION"}));
    ASSERT_TRUE(Scrivi(*f, "NUM", 1, "(NUM=9)"));
    ASSERT_TRUE(Esegui(*f)) << f->FQuer->UltimoErrore.toStdString();
    const QStringList attese =
        Attese("SELECT P.COLORE, C.RAGSOC FROM PEZZI P LEFT JOIN CLIPROVA C ON C.CODICE = P.CODCLI "
               "WHERE P.NUM = 5 UNION SELECT P.COLORE, C.RAGSOC FROM PEZZI P LEFT JOIN CLIPROVA C "
               "ON C.CODICE = P.CODCLI WHERE P.NUM = 9");
    // NUM 5 gives pieces 1 and 2, which collapse into "ROSSO|Alfa". NUM 9 gives pieces 4 and 5,
    // whose customers C1 and C3 are Alfa and Gamma.
    EXPECT_EQ(attese, (QStringList{"BLU|Alfa", "GIALLO|Gamma", "ROSSO|Alfa"}));
    EXPECT_EQ(Righe(*f->TabRispTmp), attese);
}

// Removing the last of three blocks leaves two side by side; removing again ends the mode.
TEST_F(Avanzate, ThreeBlocksThenOneRemovedStillRunAsTwo) {
    auto f = Apri(Colori("ROSSO"));
    BloccoSemplice(*f);
    Menu(*f, "ButtonQueryAffiancata");
    Menu(*f, "ButtonQueryAffiancata");
    ASSERT_TRUE(Scrivi(*f, "COLORE", 1, "(COLORE='VERDE')"));
    ASSERT_TRUE(Scrivi(*f, "COLORE", 2, "(COLORE='BLU')"));
    ASSERT_TRUE(Esegui(*f)) << f->FQuer->UltimoErrore.toStdString();
    EXPECT_EQ(Righe(*f->TabRispTmp), (QStringList{"BLU|9", "ROSSO|5", "VERDE|7"}));

    MessageRecorder conferme; // OK to every confirmation
    Menu(*f, "ButtonTogliQueryAffiancata");
    EXPECT_TRUE(f->QueryAffiancata);
    const TModello due = f->Modello();
    // Block 1 has 6 rows with its lock, and each further block has 7: a heading, five fields and a
    // lock row. Three blocks make 20 rows, and removing the last one leaves 13.
    ASSERT_EQ(due.size(), 13u);
    EXPECT_EQ(due[1].Mostra, 6); // block 1 stays fixed
    // The lock row of the last block must still say "UNION", as it did when this block was the
    // last one to be added.
    EXPECT_EQ(due.back().Condizione, "UNION");
    ASSERT_TRUE(Esegui(*f)) << f->FQuer->UltimoErrore.toStdString();
    EXPECT_EQ(Righe(*f->TabRispTmp), (QStringList{"ROSSO|5", "VERDE|7"}));

    Menu(*f, "ButtonTogliQueryAffiancata");
    EXPECT_FALSE(f->QueryAffiancata);
    // The expected single query has its shown fields at 1 again. The 6 is cleared when the last
    // side-by-side block goes, and not by the first removal.
    TModello uno = Colori("ROSSO");
    uno.push_back({6, "QUERY BLOCCATA", 7, ""});
    EXPECT_EQ(Righe(f->Modello(), true), Righe(uno, true));
    EXPECT_EQ(conferme.Count(), 2);
}

// A block the database refuses stops the run there: the result stays closed, its statement is
// the refused block's, the model is unchanged and the server's words are kept for the message.
TEST_F(Avanzate, ABlockTheDatabaseRefusesStopsTheRun) {
    const struct {
        const char* caso;
        int blocco;
    } casi[] = {{"first block", 0}, {"second block", 1}};
    for (const auto& c : casi) {
        auto f = Apri(Colori("ROSSO"));
        BloccoSemplice(*f);
        Menu(*f, "ButtonQueryAffiancata");
        ASSERT_TRUE(Scrivi(*f, "COLORE", 1, "(COLORE='VERDE')"));
        // The missing closing quote leaves the text literal open, so the server refuses the
        // statement when it is prepared. For the second block this overwrites the valid VERDE
        // condition written just before.
        ASSERT_TRUE(Scrivi(*f, "COLORE", c.blocco, "(COLORE='GIALLO)"));
        const TModello prima = f->Modello();
        MessageRecorder messaggi;
        EXPECT_FALSE(Esegui(*f)) << c.caso;
        EXPECT_FALSE(f->FQuer->UltimoErrore.isEmpty()) << c.caso;
        ASSERT_EQ(messaggi.Count(), 1) << c.caso;
        // The user sees the builder's fixed sentence, a carriage return, and then the server's
        // text exactly as UltimoErrore holds it.
        EXPECT_EQ(messaggi.Last().text, kVerificaSintassi + "\r" + f->FQuer->UltimoErrore)
            << c.caso;
        EXPECT_FALSE(f->TabRispTmp->Active()) << c.caso;
        const QString sql = f->TabRispTmp->SQL.join('\n');
        EXPECT_TRUE(sql.contains("'GIALLO)")) << c.caso;
        // Looks for a line equal to "UNION". None may be there, because in a normal run the blocks
        // are sent one at a time and SQL holds just the statement that failed.
        EXPECT_FALSE(f->TabRispTmp->SQL.contains("UNION")) << c.caso;
        EXPECT_EQ(Righe(f->Modello(), true), Righe(prima, true)) << c.caso;
    }
}

// In copy mode the statements of every block are written with "UNION" between them, nothing is
// opened, and the text is the statement the database runs.
TEST_F(Avanzate, TheCopiedStatementHoldsEveryBlockWithUnionLines) {
    auto f = Apri(Colori("ROSSO"));
    BloccoSemplice(*f);
    Menu(*f, "ButtonQueryAffiancata");
    ASSERT_TRUE(Scrivi(*f, "COLORE", 1, "(COLORE='VERDE')"));
    // Confirms the dialog that opens on the way to the copy; without a hook it would wait for a
    // user.
    ModalHook ok([](QDialog* d) {
        d->findChild<QPushButton*>("ButtonOk")->click();
        return d->result();
    });
    MessageRecorder messaggi;
    f->CopiaSqlNelClipboard();
    EXPECT_EQ(messaggi.Texts(), QStringList{"Script SQL copiato!"});
    EXPECT_TRUE(f->FQuer->CopiaSQL);
    EXPECT_FALSE(f->TabRispTmp->Active());
    const QStringList righe = f->TabRispTmp->SQL;
    // One separator for two blocks. The split at this line lets each half be checked alone, so
    // that a condition which slipped into the wrong block is found.
    ASSERT_EQ(righe.count("UNION"), 1);
    const qsizetype unione = righe.indexOf("UNION");
    const QString primo = righe.mid(0, unione).join('\n');
    const QString secondo = righe.mid(unione + 1).join('\n');
    EXPECT_TRUE(primo.startsWith("SELECT\nXX.COLORE,\nXX.NUM\nFROM")) << primo.toStdString();
    EXPECT_TRUE(primo.contains("'ROSSO'") && !primo.contains("'VERDE'"));
    EXPECT_TRUE(secondo.startsWith("SELECT\nXX.COLORE,\nXX.NUM\nFROM"));
    EXPECT_TRUE(secondo.contains("'VERDE'") && !secondo.contains("'ROSSO'"));
    // The doubled form is for pasting the statement inside a quoted text: 'VERDE' becomes
    // ''VERDE''.
    EXPECT_TRUE(TIBFQuerForm::RaddoppiaApici(righe).contains("''VERDE''"));
    // Runs the copied text itself, which proves that the lines joined together are one valid
    // statement and not just similar to it.
    EXPECT_EQ(Attese(righe.join('\n')), (QStringList{"ROSSO|5", "VERDE|7"}));
}

TEST_F(Avanzate, AddingWithoutAShownFieldWarnsAndStaysSingle) {
    TModello m = Colori("ROSSO");
    // COLORE keeps its condition but is no longer shown. A condition alone does not count as a
    // field to display, so the block must be refused.
    for (TRigaQuery& r : m)
        r.Mostra = 0;
    auto f = Apri(m);
    BloccoSemplice(*f);
    const TModello bloccato = f->Modello();
    MessageRecorder messaggi;
    Menu(*f, "ButtonQueryAffiancata");
    EXPECT_EQ(messaggi.Texts(), QStringList{"Selezionare almeno un campo da visualizzare!"});
    EXPECT_FALSE(f->QueryAffiancata);
    EXPECT_EQ(Righe(f->Modello(), true), Righe(bloccato, true));
}

// --- the advanced menu

TEST_F(Avanzate, TheMenuRefusesWhatTheFlagsForbid) {
    // These cases use the menu without a builder: it decides from the two flags alone and leaves
    // the chosen command in `Comando`. A case with a message must leave that text empty, so the
    // builder has nothing to act on.
    const struct {
        const char* pulsante;
        bool bloccata, affiancata;
        QString messaggio; // empty: the command is handed back
        QString comando;
    } casi[] = {
        {"ButtonCampiVisibili", false, false, "", "CampiVisibili"},
        {"ButtonCampiVisibili", true, false, query::kQueryBloccata, ""},
        {"ButtonBloccaQuery", true, false, "", "BloccaQuery"},
        {"ButtonBloccaQuery", true, true,
         "Attenzione: operazione non possibile, la Query è affiancata!", ""},
        {"ButtonQueryAffiancata", false, false,
         "Attenzione: operazione non possibile, la Query deve essere bloccata!", ""},
        {"ButtonQueryAffiancata", true, true, "", "QueryAffiancata"},
        {"ButtonTogliQueryAffiancata", true, false,
         "Attenzione: operazione non possibile, la Query deve avere almeno un affiancamento!", ""},
        {"ButtonTogliQueryAffiancata", true, true, "", "TogliQueryAffiancata"},
        {"ButtonPassaPrecedente", false, false,
         "Attenzione: operazione non possibile, la Query non è successiva!", ""},
        {"ButtonPassaPrecedente", true, true,
         "Attenzione: operazione non possibile, la Query non è successiva!", ""},
        {"ButtonPassaSuccessiva", true, true, "", "PassaSuccessiva"},
        {"ButtonEliminaSuccessiva", false, false,
         "Attenzione: operazione non possibile, nessuna query successiva presente!", ""},
    };
    for (const auto& c : casi) {
        TElabAvanForm menu(c.bloccata, c.affiancata, "DEMO");
        // Shown without exec, so the test keeps control and can tell a menu that closed itself
        // from one that stayed open after a refusal.
        menu.show();
        MessageRecorder messaggi;
        Pulsante(menu, c.pulsante)->click();
        const bool rifiutato = !c.messaggio.isEmpty();
        EXPECT_EQ(messaggi.Texts(), rifiutato ? QStringList{c.messaggio} : QStringList())
            << c.pulsante;
        EXPECT_EQ(menu.isVisible(), rifiutato) << c.pulsante; // a refusal keeps it open
        EXPECT_EQ(menu.result(), rifiutato ? 0 : int(QDialog::Accepted)) << c.pulsante;
        EXPECT_EQ(menu.Comando, c.comando) << c.pulsante;
    }
    TElabAvanForm menu(true, true, "DEMO");
    menu.show();
    EXPECT_EQ(menu.windowTitle(), "Elaborazioni avanzate - Ditta: DEMO");
    QStringList testi;
    for (QPushButton* b : menu.findChildren<QPushButton*>())
        testi << b->text();
    // The third caption is empty because the menu was built directly here. When it is opened
    // through the builder the button has a text, which the next test checks.
    EXPECT_EQ(testi, (QStringList{"&Campi visibili", "&Blocca Query", "", "&Togli query affiancata",
                                  "Passa a query &precedente", "Passa a query &successiva",
                                  "&Elimina query successiva", "Ch&iudi"}));
    menu.ButtonChiudi->click();
    EXPECT_FALSE(menu.isVisible());
    // Closing gives 2, distinct from the 0 of a menu still open after a refusal and from Accepted,
    // which comes with a command.
    EXPECT_EQ(menu.result(), 2);
    EXPECT_TRUE(menu.Comando.isEmpty());
}

TEST_F(Avanzate, TheBuilderActsOnTheMenusCommand) {
    auto f = Apri(Colori("ROSSO"));
    const TModello m = f->Modello();
    QString didascalia;
    {
        // Uses its own hook and not Menu, because the caption must be read while the menu is open
        // and before the click that closes it.
        ModalHook hook([&](QDialog* d) {
            didascalia = d->findChild<QPushButton*>("ButtonQueryAffiancata")->text();
            d->findChild<QPushButton*>("ButtonPassaSuccessiva")->click();
            return d->result();
        });
        MessageRecorder messaggi;
        Pulsante(*f, "ButtonElabAvanzate")->click();
        // The menu hands this command back without objection. The refusal comes from the builder,
        // which knows that it is not working on the historical archive.
        EXPECT_EQ(messaggi.Texts(),
                  QStringList{"Operazione possibile solo in modalità Archivio Storico"});
    }
    EXPECT_EQ(didascalia, "Affiancamento tramite UNION");
    // "Ch&iudi" and a refused button do nothing to the builder.
    for (const char* voce : {"ButtonChiudi", "ButtonTogliQueryAffiancata"}) {
        // The refused button gives a message, which this recorder takes so that the check in
        // TearDown stays satisfied. The close button gives none, so the number of messages is not
        // compared here.
        MessageRecorder messaggi;
        int dialoghi = 0;
        Menu(*f, voce, [&](QDialog*) { ++dialoghi; });
        EXPECT_EQ(dialoghi, 0) << voce;
        EXPECT_EQ(Righe(f->Modello(), true), Righe(m, true)) << voce;
        EXPECT_FALSE(f->QueryBloccata || f->QueryAffiancata) << voce;
    }
}

// --- the visible-fields dialog

// PEZZI with CODCLI and NOTE absent, COLORE hidden with a condition, a left-joined CLIPROVA (A)
// with a present field and a right-joined CLIPROVA (B) with a shown one; numbers with gaps.
TModello ModelloCampi() {
    // The numbers jump from 3 to 7 and from 9 to 12, so a rebuild that renumbers can be told from
    // a cancel that leaves the rows alone. The joined tables have different letters, which keep
    // their equal field names apart.
    return {{1, "ID", 1, ""},
            {2, "COLORE", 0, "(COLORE='ROSSO')"},
            {3, "NUM", 0, ""},
            {7, "CLIPROVA = A", 9, ""},
            {8, "A.CODICE", 8, "CODCLI"},
            {9, "A.RAGSOC", 0, ""},
            {12, "CLIPROVA = B", 3, ""},
            {13, "B.CODICE", 8, "CODCLI"},
            {14, "B.RAGSOC", 1, ""}};
}

QStringList Elenco(TRxMemoryData& lista, const QStringList& campi) {
    QStringList r;
    for (int i = 0; i < lista.RecordCount(); ++i) {
        QStringList celle;
        for (const QString& c : campi)
            celle << lista.RowText(i, lista.FieldByName(c)->FieldNo());
        r << celle.join('|');
    }
    return r;
}

// A cell without a background colour gives an empty QVariant and so an invalid QColor. That is why
// the test compares an absent field with QColor().
QColor Colore(QTableView* g, int riga) {
    return g->model()->data(g->model()->index(riga, 0), Qt::BackgroundRole).value<QColor>();
}

TEST_F(Avanzate, TheVisibleFieldsDialogListsTablesAndFieldsWithTheirCodes) {
    auto f = Apri(ModelloCampi());
    bool visto = false;
    Menu(*f, "ButtonCampiVisibili", [&](QDialog* d) {
        auto* cv = qobject_cast<TIBCamVisForm*>(d);
        ASSERT_NE(cv, nullptr);
        visto = true;
        EXPECT_EQ(cv->windowTitle(), "Elaborazione Campi Visibili - Ditta: DEMO");
        EXPECT_EQ(cv->size(), QSize(250, 300));
        EXPECT_EQ(Elenco(*cv->TabCVTmp1, {"NomeTabella", "Lettera", "Selezione"}),
                  (QStringList{"PEZZI||0", "CLIPROVA|A|0", "CLIPROVA|B|0"}));
        QTableView* tabelle = cv->DBGridTabelle;
        QStringList titoli;
        for (int c = 0; c < tabelle->model()->columnCount(); ++c)
            titoli << tabelle->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(titoli, (QStringList{"NomeTabella", "L", "S"}));
        {
            MessageRecorder messaggi;
            cv->ButtonMostraCampi->click();
            EXPECT_EQ(messaggi.Texts(),
                      QStringList{"Selezionare almeno una tabella per proseguire"});
            EXPECT_FALSE(cv->PanelCampi->isVisible());
        }
        // F3 and a double-click select; F3 again deselects.
        for (int riga : {0, 1, 2}) {
            tabelle->setCurrentIndex(tabelle->model()->index(riga, 0));
            Tasto(tabelle, Qt::Key_F3);
        }
        // Row 2 is still current after the loop, so this F3 takes its selection off again and the
        // double-click puts it back. All three tables end up selected.
        Tasto(tabelle, Qt::Key_F3);
        emit tabelle->doubleClicked(tabelle->model()->index(2, 0));
        EXPECT_EQ(Elenco(*cv->TabCVTmp1, {"Selezione"}), (QStringList{"1", "1", "1"}));
        EXPECT_EQ(Colore(tabelle, 0), ColoreQt(clBackground));
        // No row is added from outside the dialog.
        cv->TabCVTmp1->Append();
        EXPECT_EQ(cv->TabCVTmp1->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(cv->TabCVTmp1->RecordCount(), 3);

        cv->ButtonMostraCampi->click();
        EXPECT_EQ(cv->size(), QSize(640, 480));
        EXPECT_TRUE(cv->PanelCampi->isVisible());
        EXPECT_FALSE(cv->ButtonMostraCampi->isVisible() || cv->ButtonChiudi->isVisible());
        EXPECT_FALSE(tabelle->isEnabled());
        // The codes of this list are not those of the model. 9 is a table heading, 2 a field in
        // use, 1 a field present but unused, and 0 an absent one. COLORE is hidden but has a
        // condition, so it is 2. A.CODICE is in the model just as a link, so it is listed as 0.
        const QStringList campi{"PEZZI|9",    "ID|2",           "COLORE|2",       "NUM|1",
                                "CODCLI|0",   "NOTE|0",         "CLIPROVA = A|9", "A.CODICE|0",
                                "A.RAGSOC|1", "CLIPROVA = B|9", "B.CODICE|0",     "B.RAGSOC|2"};
        EXPECT_EQ(Elenco(*cv->TabCVTmp2, {"NomeCampo", "Selezione"}), campi);
        QTableView* g = cv->DBGridCampi;
        const struct {
            int riga;
            QColor colore;
        } colori[] = {{0, QColor(255, 0, 0)},
                      {1, QColor(0, 255, 0)},
                      {3, ColoreQt(clBackground)},
                      {4, QColor()}};
        for (const auto& c : colori)
            EXPECT_EQ(Colore(g, c.riga), c.colore) << c.riga;
        // F3 and a double-click switch absent and present; headers and fields in use stay.
        for (int riga : {0, 1, 3, 4}) {
            g->setCurrentIndex(g->model()->index(riga, 0));
            Tasto(g, Qt::Key_F3);
        }
        emit g->doubleClicked(g->model()->index(5, 0));
        EXPECT_EQ(Elenco(*cv->TabCVTmp2, {"Selezione"}).mid(0, 6),
                  (QStringList{"9", "2", "2", "0", "1", "1"}));
        // The navigator moves through the list; "Rendi tutto" keeps the current row.
        auto* ultimo = cv->DBNavigator1->findChild<QToolButton*>("nbLast");
        auto* primo = cv->DBNavigator1->findChild<QToolButton*>("nbFirst");
        auto* successivo = cv->DBNavigator1->findChild<QToolButton*>("nbNext");
        auto* precedente = cv->DBNavigator1->findChild<QToolButton*>("nbPrior");
        ASSERT_TRUE(ultimo && primo && successivo && precedente);
        ultimo->click();
        // RecNo counts from 1 and grid rows from 0, so record 12 is grid row 11. Checking both
        // shows that the grid follows the list when the navigator moves it.
        EXPECT_EQ(cv->TabCVTmp2->RecNo(), 12);
        EXPECT_EQ(g->currentIndex().row(), 11);
        precedente->click();
        // Turns the absent fields into present ones and leaves the headings at 9 and the fields in
        // use at 2. The opposite button below changes the 1s back to 0 under the same rule.
        cv->ButtonRendiVisibili->click();
        EXPECT_EQ(cv->TabCVTmp2->RecNo(), 11);
        EXPECT_EQ(Elenco(*cv->TabCVTmp2, {"Selezione"}),
                  (QStringList{"9", "2", "2", "1", "1", "1", "9", "1", "1", "9", "1", "2"}));
        primo->click();
        successivo->click();
        EXPECT_EQ(cv->TabCVTmp2->RecNo(), 2);
        cv->ButtonRendiInvisibili->click();
        EXPECT_EQ(cv->TabCVTmp2->RecNo(), 2);
        EXPECT_EQ(Elenco(*cv->TabCVTmp2, {"Selezione"}),
                  (QStringList{"9", "2", "2", "0", "0", "0", "9", "0", "0", "9", "0", "2"}));
        cv->ButtonAnnulla->click();
    });
    EXPECT_TRUE(visto);
    // The codes were changed many times, but just in the dialog's own lists. After Annulla the
    // model must be the same down to the gaps in its numbers.
    EXPECT_EQ(Righe(f->Modello(), true), Righe(ModelloCampi(), true));
}

TEST_F(Avanzate, UpdateAndCloseRebuildsTheModelNumberedFromOne) {
    using Azioni = std::function<void(TIBCamVisForm&)>;
    // Selects the tables of these rows of the list and shows their fields.
    const auto mostra = [](TIBCamVisForm& cv, std::initializer_list<int> righe) {
        // F3 toggles, so each row must be listed once; a row given twice would end up deselected.
        for (int r : righe) {
            cv.DBGridTabelle->setCurrentIndex(cv.DBGridTabelle->model()->index(r, 0));
            Tasto(cv.DBGridTabelle, Qt::Key_F3);
        }
        cv.ButtonMostraCampi->click();
    };
    const auto inverti = [](TIBCamVisForm& cv, const char* campo) {
        // Locate moves the list's current record and F3 acts on that record, so the grid needs no
        // index of its own here. A misspelt field name fails at once instead of toggling the wrong
        // row.
        ASSERT_TRUE(cv.TabCVTmp2->Locate("NomeCampo", QLatin1String(campo))) << campo;
        Tasto(cv.DBGridCampi, Qt::Key_F3);
    };
    const QStringList invariato = Righe(ModelloCampi());
    const struct {
        const char* caso;
        Azioni azioni;
        QStringList righe;
    } casi[] = {
        // Every absent field of the main table becomes a hidden row; fields in use keep their
        // code and condition; the joined tables are carried over as they are.
        {"main table, all present",
         [&](TIBCamVisForm& cv) {
             // The tables of rows 1 and 2 are not selected, so their fields do not appear in the
             // list and the button cannot touch them. CODCLI and NOTE come in after NUM, in the
             // order of the table's columns.
             mostra(cv, {0});
             cv.ButtonRendiVisibili->click();
             cv.ButtonAggiorna->click();
         },
         {"ID|1|", "COLORE|0|(COLORE='ROSSO')", "NUM|0|", "CODCLI|0|", "NOTE|0|", "CLIPROVA = A|9|",
          "A.CODICE|8|CODCLI", "A.RAGSOC|0|", "CLIPROVA = B|3|", "B.CODICE|8|CODCLI",
          "B.RAGSOC|1|"}},
        // A field with a condition is in use even when hidden: it cannot be made absent.
        {"main table, all absent",
         [&](TIBCamVisForm& cv) {
             mostra(cv, {0});
             cv.ButtonRendiInvisibili->click();
             inverti(cv, "COLORE");
             cv.ButtonAggiorna->click();
         },
         {"ID|1|", "COLORE|0|(COLORE='ROSSO')", "CLIPROVA = A|9|", "A.CODICE|8|CODCLI",
          "A.RAGSOC|0|", "CLIPROVA = B|3|", "B.CODICE|8|CODCLI", "B.RAGSOC|1|"}},
        {"joined field made absent",
         [&](TIBCamVisForm& cv) {
             // The link row A.CODICE survives although the field list shows that field as absent.
             // The rebuild keeps link rows apart from the chosen fields, or the join would lose
             // its condition.
             mostra(cv, {1});
             inverti(cv, "A.RAGSOC");
             cv.ButtonAggiorna->click();
         },
         {"ID|1|", "COLORE|0|(COLORE='ROSSO')", "NUM|0|", "CLIPROVA = A|9|", "A.CODICE|8|CODCLI",
          "CLIPROVA = B|3|", "B.CODICE|8|CODCLI", "B.RAGSOC|1|"}},
        // A right-joined table is rebuilt like a left-joined one; the rows before it stay.
        {"right-joined table",
         [&](TIBCamVisForm& cv) {
             mostra(cv, {2});
             // Making B.CODICE present adds a plain hidden row after the link row of the same
             // name, so the two roles of the field stand side by side. The heading keeps its code
             // 3.
             inverti(cv, "B.CODICE");
             cv.ButtonAggiorna->click();
         },
         {"ID|1|", "COLORE|0|(COLORE='ROSSO')", "NUM|0|", "CLIPROVA = A|9|", "A.CODICE|8|CODCLI",
          "A.RAGSOC|0|", "CLIPROVA = B|3|", "B.CODICE|8|CODCLI", "B.CODICE|0|", "B.RAGSOC|1|"}},
        {"cancelled after changes",
         [&](TIBCamVisForm& cv) {
             mostra(cv, {0, 1, 2});
             cv.ButtonRendiVisibili->click();
             inverti(cv, "A.RAGSOC");
             cv.ButtonAnnulla->click();
         },
         invariato},
        {"closed from the table list",
         [&](TIBCamVisForm& cv) {
             cv.DBGridTabelle->setCurrentIndex(cv.DBGridTabelle->model()->index(0, 0));
             Tasto(cv.DBGridTabelle, Qt::Key_F3);
             cv.ButtonChiudi->click();
         },
         invariato},
    };
    for (const auto& c : casi) {
        // A new builder for each case, so that a model rebuilt by one case is not the starting
        // point of the next.
        auto f = Apri(ModelloCampi());
        Menu(*f, "ButtonCampiVisibili", [&](QDialog* d) {
            auto* cv = qobject_cast<TIBCamVisForm*>(d);
            ASSERT_NE(cv, nullptr);
            c.azioni(*cv);
        });
        const TModello m = f->Modello();
        // Compared without numbers first, so that a wrong row and a wrong number give separate
        // failures.
        EXPECT_EQ(Righe(m), c.righe) << c.caso;
        // Rows equal to the starting ones mark the cases that were cancelled or closed. There the
        // original numbers with their gaps must be intact, while after an update the rows must run
        // from 1 without gaps.
        if (c.righe == invariato) {
            EXPECT_EQ(Righe(m, true), Righe(ModelloCampi(), true)) << c.caso;
        } else {
            for (size_t i = 0; i < m.size(); ++i)
                EXPECT_EQ(m[i].Numero, int(i) + 1) << c.caso;
        }
    }
}

} // namespace
