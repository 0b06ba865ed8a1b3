// The pop-up menu: its entries, their preparation, halving, the query builder entry, printing
// and cancelling a search.

#include "GridFixture.h"

#include "ApriFormQuery.h"
#include "FormHelpers.h"
#include "MemoryData.h"
#include "MessageBox.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QTest>

namespace {

class GridMenuTest : public GridTest {
protected:
    // The handlers registered below capture locals of the test body by reference. TearDown runs
    // after the body has returned, so a handler left in place would refer to destroyed objects
    // when a later test triggers the Query entry.
    void TearDown() override { ImpostaApriFormQuery(nullptr); }
};

// Searches by object name among the grid's descendants, whichever menu shows the entry. An unknown
// name gives null, and the callers use the result unchecked.
QAction* Voce(TQXTGrid& g, const char* nome) {
    return g.findChild<QAction*>(QLatin1String(nome));
}

TEST_F(GridMenuTest, SevenEntriesInOrderWithTheirShortcutsOwnMenuOrTheHosts) {
    TQXTGrid g;
    // A row's place in the table is the index VoceMenu() takes. The blank at the end of "Ricerca
    // su chiave " belongs to the expected text, and an empty tasto stands for no shortcut, because
    // an empty QKeySequence converts to an empty string.
    const struct {
        const char* nome;
        const char* testo;
        const char* tasto;
    } voci[] = {{"MenuRicercaCampoCorrente", "Ricerca su campo Corrente", "F5"},
                {"MenuAnnullaRicerca", "Annulla ricerca", "F6"},
                {"MenuRicercaChiave", "Ricerca su chiave ", "F7"},
                {"MenuQuery", "Query", "F8"},
                {"MenuDimezzaColonna", "Dimezza larghezza colonna", "F9"},
                {"MenuPersonalizzaGriglia", "Personalizza Griglia", ""},
                {"MenuStampa", "Stampa", ""}};
    QList<QAction*> proprie = g.PopupMenu()->actions();
    ASSERT_EQ(proprie.size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(voci[i].nome);
        EXPECT_EQ(proprie[i], g.VoceMenu(i));
        EXPECT_EQ(proprie[i]->objectName(), voci[i].nome);
        EXPECT_EQ(proprie[i]->text(), QString::fromUtf8(voci[i].testo));
        EXPECT_EQ(proprie[i]->shortcut().toString(), voci[i].tasto);
    }
    EXPECT_FALSE(g.VoceMenu(2)->isVisible());
    EXPECT_FALSE(g.VoceMenu(2)->isEnabled());
    EXPECT_EQ(g.editTriggers(), QAbstractItemView::NoEditTriggers);

    QMenu host;
    host.addAction(QStringLiteral("Del host"));
    g.SetPopupMenu(&host);
    EXPECT_EQ(g.PopupMenu(), &host);
    const QList<QAction*> tutte = host.actions();
    // Nine is the host's own entry, a separator and the seven of the grid. The comparison of
    // mid(2) with proprie is by pointer: the same QAction objects appear in the host's menu, not
    // copies.
    ASSERT_EQ(tutte.size(), 9);
    EXPECT_EQ(tutte[0]->text(), "Del host");
    EXPECT_TRUE(tutte[1]->isSeparator());
    EXPECT_EQ(tutte.mid(2), proprie);
}

TEST_F(GridMenuTest, PreparationFollowsTheSourceAndItsSettings) {
    Lista l(db_, tr_);
    TQXTGrid& g = *l.grid;
    QStringList chiamate;
    // Records the state of the Query entry at the moment the host's handler is called. Over two
    // preparations, closed then open, a handler called last would give off, on; called first it
    // gives on, off.
    g.OnPopup = [&](QObject*) { chiamate << (g.VoceMenu(3)->isEnabled() ? "on" : "off"); };
    // One digit per entry, index 0 on the left: "1101111" means that all but the key search entry,
    // index 2, are enabled.
    const auto abilitate = [&] {
        QString s;
        for (int i = 0; i < 7; ++i)
            s += g.VoceMenu(i)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    };
    g.PreparaPopup(); // closed source
    EXPECT_EQ(abilitate(), "1100000");
    l.Apri();
    g.PreparaPopup();
    EXPECT_EQ(abilitate(), "1101111");
    EXPECT_TRUE(g.VoceMenu(6)->isVisible());
    // The host's handler runs first: it saw the entry as the previous preparation left it.
    EXPECT_EQ(chiamate, (QStringList{"on", "off"}));

    g.RicercaAbilitata = false;
    g.NomeTabellaGriglia.clear(); // the base statement names no table in double quotes
    g.PreparaPopup();
    // Index 0 went off with RicercaAbilitata, index 3 (Query) for want of a table name. A quoted
    // name in SQLIniziale brings index 3 back while the search stays off.
    EXPECT_EQ(abilitate(), "0100111");
    g.SQLIniziale = QStringList{QStringLiteral("SELECT * FROM \"ARTICOLI\"")};
    g.PreparaPopup();
    EXPECT_EQ(abilitate(), "0101111");

    TRxMemoryData m;
    m.FieldDefs().Add(QStringLiteral("A"), TFieldType::ftInteger);
    m.CreateTable();
    g.SetSorgenteDati(&m);
    g.RicercaAbilitata = true;
    g.PreparaPopup();
    // SQLIniziale still names ARTICOLI here, yet the Query entry is off: an in-memory source needs
    // NomeTabellaGriglia, as the next preparation shows.
    EXPECT_EQ(abilitate(), "1100110"); // a hidden entry is disabled too
    EXPECT_FALSE(g.VoceMenu(6)->isVisible());
    g.NomeTabellaGriglia = QStringLiteral("APPOGGIO");
    g.PreparaPopup();
    EXPECT_EQ(abilitate(), "1101110");
}

TEST_F(GridMenuTest, PrintingIsOnlyForQuerySources) {
    Lista l(db_, tr_);
    l.Apri();
    MessageRecorder rec;
    {
        // A query grid opens the print dialog; closing it prints nothing.
        ModalHook chiudi([](QDialog*) { return int(QDialog::Rejected); });
        Voce(*l.grid, "MenuStampa")->trigger();
        EXPECT_EQ(chiudi.Calls(), 1);
    }
    EXPECT_TRUE(rec.Empty());
    TRxMemoryData m;
    m.FieldDefs().Add(QStringLiteral("A"), TFieldType::ftInteger);
    m.CreateTable();
    l.grid->SetSorgenteDati(&m);
    // PreparaPopup() is not called in this test, so what is checked is the refusal behind the
    // entry, not its hiding.
    Voce(*l.grid, "MenuStampa")->trigger();
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Last().type, MsgType::Warning);
    EXPECT_EQ(rec.Last().text,
              QString::fromUtf8("Funzionalità non disponibile per questo tipo di vista"));
}

TEST_F(GridMenuTest, HalvingTheSelectedColumnRoundsDown) {
    Lista l(db_, tr_);
    l.Apri();
    const int nome = Colonna(*l.grid, "NOME");
    // The entry acts on the selected column, so the selection comes first. From the odd width 151
    // the steps are 75, 37 and 18; rounding up would already give 76 at the first.
    l.grid->SetSelectedIndex(nome);
    l.grid->SetLarghezzaColonna(nome, 151);
    Voce(*l.grid, "MenuDimezzaColonna")->trigger();
    EXPECT_EQ(l.grid->LarghezzaColonna(nome), 75);
    Voce(*l.grid, "MenuDimezzaColonna")->trigger();
    EXPECT_EQ(l.grid->LarghezzaColonna(nome), 37);
    // The shortcut works while the grid has the focus, once per key press.
    l.grid->activateWindow();
    l.grid->setFocus();
    // Activation is asynchronous, and the shortcut needs an active window: a key sent too early
    // could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(l.grid.get()));
    QTest::keyClick(l.grid.get(), Qt::Key_F9);
    EXPECT_EQ(l.grid->LarghezzaColonna(nome), 18);
    EXPECT_EQ(
        l.grid->LarghezzaColonna(Colonna(*l.grid, "PREZZO")),
        l.grid->horizontalHeader()->sectionSize(l.grid->ColonnaVista(Colonna(*l.grid, "PREZZO"))));
}

// What the builder's handler saw, copied while it runs, so that the later checks do not depend on
// the state of the table by then. The start value -1 of esegui differs from the expected 0 and
// shows a field left unfilled.
struct Consegna {
    QString tabella, classe;
    bool aperta = false;
    QStringList nomi;
    std::optional<int32_t> utente;
    QString directory, ditta;
    int esegui = -1;
};

TEST_F(GridMenuTest, QueryHandsAnOpenTableToTheBuilder) {
    std::vector<Consegna> consegne;
    ImpostaApriFormQuery([&](const TApriFormQueryArgomenti& a) {
        Consegna c;
        auto* t = qobject_cast<TIBTable*>(a.Tabella);
        // A failed ASSERT leaves the lambda, not the test: nothing is appended then, and the size
        // check further down stops the test.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(a.Database, &db_);
        c.tabella = t->TableName;
        c.aperta = t->Active();
        if (c.aperta)
            c.nomi = Valori(*t, "NOME");
        c.utente = a.Utente;
        c.directory = a.DirectoryBase;
        c.ditta = a.Ditta;
        c.esegui = a.EseguiSubito;
        consegne.push_back(c);
    });
    Lista l(db_, tr_);
    l.grid->DirectoryBase = QStringLiteral("/bin/ditta");
    l.grid->Ditta = QStringLiteral("DEMO");
    l.Apri();
    Voce(*l.grid, "MenuQuery")->trigger();
    // Without a table name the first quoted name after FROM of the base statement is used.
    l.grid->NomeTabellaGriglia.clear();
    l.base = QStringList{QStringLiteral("SELECT * FROM \"ARTICOLI\" WHERE PREZZO > 15")};
    l.query.Close();
    l.Apri();
    Voce(*l.grid, "MenuQuery")->trigger();

    TIBTable t;
    t.SetDatabase(&db_);
    t.SetTransaction(&tr_);
    t.TableName = QStringLiteral("ARTICOLI");
    TQXTGrid tg;
    tg.SetSorgenteDati(&t);
    t.Open();
    Voce(tg, "MenuQuery")->trigger();
    EXPECT_TRUE(t.Active());

    ASSERT_EQ(consegne.size(), 3u);
    const QStringList tutti{"Bullone", "Rondella", "Dado", "Vite", "Chiodo"};
    EXPECT_EQ(consegne[0].tabella, "ARTICOLI");
    EXPECT_TRUE(consegne[0].aperta);
    EXPECT_EQ(consegne[0].nomi.size(), 5);
    EXPECT_EQ(consegne[0].utente, 7);
    EXPECT_EQ(consegne[0].directory, "/bin/ditta");
    EXPECT_EQ(consegne[0].ditta, "DEMO");
    EXPECT_EQ(consegne[0].esegui, 0);
    EXPECT_EQ(consegne[1].tabella, "ARTICOLI");
    EXPECT_EQ(consegne[1].nomi.size(), 5); // the whole table, not the query's rows
    // tg was given no Utente, and the missing value arrives as nullopt rather than as 0.
    EXPECT_EQ(consegne[2].utente, std::nullopt);
    EXPECT_TRUE(consegne[2].aperta);
}

TEST_F(GridMenuTest, QueryOnAnInMemorySourceFillsTheSupportTable) {
    Exec(QStringLiteral("CREATE TABLE APPOGGIO (NOME VARCHAR(30), PREZZO INTEGER)"));
    Exec(QStringLiteral("INSERT INTO APPOGGIO VALUES ('vecchio', 1)"));
    TRxMemoryData m;
    // The fields are called N and P, those of the support table NOME and PREZZO: values are
    // carried over by position, not by name. The row 'vecchio' must be gone from the table handed
    // to the builder.
    m.FieldDefs().Add(QStringLiteral("N"), TFieldType::ftString, 30);
    m.FieldDefs().Add(QStringLiteral("P"), TFieldType::ftInteger);
    m.CreateTable();
    m.AppendRecord({QStringLiteral("uno"), 11});
    m.AppendRecord({QStringLiteral("due"), 22});
    // Filling the support table has to read both records, which moves the current row; the check
    // at the end expects record 2 again.
    m.SetRecNo(2);
    TIBTransaction trAppoggio;
    trAppoggio.SetDefaultDatabase(&db_);
    TIBTable appoggio;
    appoggio.SetDatabase(&db_);
    appoggio.SetTransaction(&trAppoggio);
    appoggio.TableName = QStringLiteral("APPOGGIO");
    TQXTGrid g;
    g.TabellaAppoggio = &appoggio;
    g.SetSorgenteDati(&m);
    QStringList visti;
    ImpostaApriFormQuery([&](const TApriFormQueryArgomenti& a) {
        EXPECT_EQ(a.Tabella, &appoggio);
        for (const QString& n : Valori(*a.Tabella, "NOME"))
            visti << n;
    });
    Voce(g, "MenuQuery")->trigger();
    EXPECT_EQ(visti, (QStringList{"uno", "due"}));
    EXPECT_TRUE(trAppoggio.InTransaction()); // committed and kept open
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT COUNT(*) FROM APPOGGIO WHERE PREZZO IN (11, 22)")).toInt(),
        2);
    EXPECT_EQ(m.RecNo(), 2);
}

TEST_F(GridMenuTest, CancellingTheSearchReopensOnTheBaseStatement) {
    Lista l(db_, tr_);
    QStringList eventi;
    l.grid->OnInizioRicerca = [&](QObject*) {
        l.grid->Tag = 1;
        eventi << "inizio";
    };
    l.grid->OnFineRicerca = [&](QObject*) {
        l.grid->Tag = 0;
        eventi << "fine";
    };
    l.Apri();
    // A search left its condition: reordering keeps it.
    l.grid->CondizioneRicerca = QStringLiteral("WHERE (ARTICOLI.PREZZO >= 20)");
    // The condition was set by hand, with no search run, so the reordering must take it from
    // CondizioneRicerca. It must not raise the two events that the cancelling below does raise.
    DoppioClicTitolo(*l.grid, "NOME");
    EXPECT_EQ(Valori(l.query, "NOME"), (QStringList{"Bullone", "Rondella", "Vite"}));
    EXPECT_TRUE(eventi.isEmpty());

    Voce(*l.grid, "MenuAnnullaRicerca")->trigger();
    EXPECT_EQ(eventi, (QStringList{"inizio", "fine"}));
    EXPECT_TRUE(l.grid->CondizioneRicerca.isEmpty());
    // Cancelling removes the condition but not the ordering by NOME chosen before.
    EXPECT_EQ(l.query.SQL, l.base + QStringList{"ORDER BY ARTICOLI.NOME"});
    EXPECT_EQ(Valori(l.query, "NOME").size(), 5);
    EXPECT_EQ(l.grid->Tag, 0);
}

} // namespace
