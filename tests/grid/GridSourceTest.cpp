// Assigning the data source: the kind of source, the hooks on its events, the settings read from
// SETGRID and TABX.

#include "GridFixture.h"

#include "MemoryData.h"
#include "MessageBox.h"

namespace {

class GridSourceTest : public GridTest {};

TEST_F(GridSourceTest, KindTableNamesAndHandlersChainedAndGivenBack) {
    int prima = 0, dopo = 0;
    TIBQuery q;
    q.SetDatabase(&db_);
    q.SetTransaction(&tr_);
    q.SQL = QStringList{QStringLiteral("SELECT * FROM ARTICOLI")};
    q.BeforeOpen = [&](TDataSet*) { ++prima; };
    q.AfterOpen = [&](TDataSet* ds) {
        // The host's handler runs before the grid applies anything.
        EXPECT_TRUE(ds->Active());
        ++dopo;
    };
    TIBTable t;
    TRxMemoryData m;
    {
        TQXTGrid grid;
        EXPECT_TRUE(grid.TabellaAspettoGriglia.isEmpty());
        grid.NomeTabellaGriglia = QStringLiteral("ARTICOLI");
        grid.SetSorgenteDati(&m);
        EXPECT_EQ(grid.TipoTabella(), 2);
        grid.SetSorgenteDati(&t);
        EXPECT_EQ(grid.TipoTabella(), 1);
        grid.SetSorgenteDati(&q);
        EXPECT_EQ(grid.TipoTabella(), 0);
        grid.SetSorgenteDati(nullptr); // keeps the current source
        EXPECT_EQ(grid.SorgenteDati(), &q);
        EXPECT_EQ(grid.TabellaAspettoGriglia, "STOASP1");
        EXPECT_EQ(grid.TabellaPosizioneFinestre, "STOPOS1");
        EXPECT_EQ(grid.TabellaAspettoGriglie, "SETGRID");

        q.Open();
        EXPECT_EQ(prima, 1);
        EXPECT_EQ(dopo, 1);
        EXPECT_EQ(q.SQL.last(), "ORDER BY ARTICOLI.VARIANTE,ARTICOLI.CODICE");
        q.Close();

        // Another source: the query gets its own handlers back.
        grid.SetSorgenteDati(&m);
        q.SQL = QStringList{QStringLiteral("SELECT * FROM ARTICOLI")};
        q.Open();
        EXPECT_EQ(prima, 2);
        EXPECT_EQ(q.SQL.size(), 1);
        q.Close();
        grid.SetSorgenteDati(&q);
    }
    // The grid is gone: the query still opens, with its own handlers only.
    q.Open();
    EXPECT_EQ(prima, 3);
    EXPECT_EQ(dopo, 3);
    EXPECT_EQ(q.SQL.size(), 1);
}

TEST_F(GridSourceTest, SettingsRowOfTheUserAndProject) {
    const struct {
        const char* riga; // VALUES of SETGRID, or nothing
        TColor selezionato, indicizzati, ordinato;
        bool timer, f5;
    } casi[] = {
        {nullptr, clBackground, clYellow, clRed, true, false},
        {"(7, 530, 65280, 1193046, 0, 0, 1)", 0x00FF00, 0x123456, clRed, false, true},
        {"(7, 530, NULL, NULL, NULL, NULL, NULL)", clBackground, clYellow, clRed, false, false},
        // Values that are no colour keep the defaults; the rest of the row still applies.
        {"(7, 530, -5, 33554431, 99999999999, 1, 0)", clBackground, clYellow, clRed, true, false},
        {"(7, 530, 2147483649, 255, 65535, 1, 1)", 0x80000001, 0xFF, 0xFFFF, true, true},
        {"(8, 530, 255, 255, 255, 0, 1)", clBackground, clYellow, clRed, true, false},
        {"(7, 531, 255, 255, 255, 0, 1)", clBackground, clYellow, clRed, true, false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.riga ? c.riga : "no row");
        Exec(QStringLiteral("DELETE FROM SETGRID"));
        if (c.riga)
            Exec(QStringLiteral("INSERT INTO SETGRID VALUES ") + QLatin1String(c.riga));
        Lista l(db_, tr_);
        EXPECT_EQ(l.grid->ColoreRecordSelezionato(), c.selezionato);
        EXPECT_EQ(l.grid->ColoreCampiIndicizzati, c.indicizzati);
        EXPECT_EQ(l.grid->ColoreCampoOrdinato, c.ordinato);
        EXPECT_EQ(l.grid->TimerRicerca, c.timer);
        EXPECT_EQ(l.grid->RicercaF5Sempre, c.f5);
    }
}

TEST_F(GridSourceTest, LayoutMemoryDisabledOnlyWhenTheUsersTabxTextIsOne) {
    const struct {
        const char* testo;
        int utente;
        bool disabilitata;
    } casi[] = {
        {"1", 7, true}, {" 1 ", 7, true}, {"0", 7, false}, {"si", 7, false}, {"1", 8, false}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.testo);
        Exec(QStringLiteral("DELETE FROM TABX"));
        Exec(QStringLiteral("INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES "
                            "(1, 'DisabilitaMemPosGriglie', '%1', %2)")
                 .arg(QLatin1String(c.testo))
                 .arg(c.utente));
        Lista l(db_, tr_);
        EXPECT_EQ(l.grid->MemPosDisabilitata, c.disabilitata);
    }
    // A failing read of the parameter is ignored and leaves layout memory on.
    Exec(QStringLiteral("DROP TABLE TABX"));
    Lista l(db_, tr_);
    EXPECT_FALSE(l.grid->MemPosDisabilitata);
}

TEST_F(GridSourceTest, MissingSettingsTableReachesTheCallerAndKeepsTheSettings) {
    Exec(QStringLiteral("INSERT INTO SETGRID VALUES (7, 530, 0, 255, 0, 0, 1)"));
    Lista l(db_, tr_);
    ASSERT_TRUE(l.grid->RicercaF5Sempre);
    Exec(QStringLiteral("DROP TABLE SETGRID"));
    EXPECT_THROW(l.grid->SetSorgenteDati(&l.query), EIBError);
    EXPECT_TRUE(l.grid->RicercaF5Sempre);
    EXPECT_EQ(l.grid->ColoreCampiIndicizzati, TColor(255));
    EXPECT_FALSE(l.grid->TimerRicerca);
}

} // namespace
