// Ordering: by the primary key by default, by a double-click on a title (Ctrl held for several
// columns), read back from the stored layout, and the guard of large tables.

#include "GridFixture.h"

#include "MemoryData.h"
#include "MessageBox.h"

#include <QHeaderView>
#include <QTest>

namespace {

const QString kRifiuto = QStringLiteral(
    "Attenzione: Non è possibile eseguire la ricerca su un campo non indicizzato di una tabella "
    "di grandi dimensioni");
// Title colours by role: kRosso marks the sole or first ordering column, kRossoChiaro the second,
// kArancioChiaro the third, and kGiallo an indexed column that takes no part in the ordering.
const QColor kRosso(255, 0, 0), kGiallo(255, 255, 0), kRossoChiaro(243, 180, 180),
    kArancioChiaro(255, 164, 119);

class GridOrderingTest : public GridTest {
protected:
    // A layout row written as another session of the grid would have left it.
    void Riga(const QString& nome, int posizione, const QString& ordinamento,
              const QString& origine = QString(), int situazione = 2) {
        // The values 530, situazione and 7 must match the project, situation and user of the grid
        // that is to find the row. ordinamento goes in without quotes, so the text NULL becomes an
        // SQL NULL. Chained arg() calls fill the lowest remaining number, which ties their order
        // to %1 to %5; nome fills both places of %2.
        Exec(QStringLiteral("INSERT INTO STOASP1 VALUES (530, %1, 7, '%2', 80, %3, '%2', %4, 1, "
                            "0, '%5')")
                 .arg(situazione)
                 .arg(nome)
                 .arg(posizione)
                 .arg(ordinamento)
                 .arg(origine.isEmpty() ? QStringLiteral("ARTICOLI.") + nome : origine));
    }
    // A missing row and a row with a null ORDINAMENTO both give nullopt, so a check against
    // nullopt says that the column is not ordered by, not that it has no row.
    std::optional<int> Ordinamento(const QString& campo) {
        const auto l = Layout();
        const auto it = l.find(campo);
        return it == l.end() ? std::nullopt : it->second.ordinamento;
    }
};

TEST_F(GridOrderingTest, WithoutStoredOrderingTheTwoColumnPrimaryKeyOrdersInKeyOrder) {
    Lista l(db_, tr_);
    l.Apri();
    EXPECT_EQ(l.query.SQL, l.base + QStringList{"ORDER BY ARTICOLI.VARIANTE,ARTICOLI.CODICE"});
    EXPECT_EQ(Valori(l.query, "NOME"),
              (QStringList{"Bullone", "Rondella", "Dado", "Vite", "Chiodo"}));

    // With OrdinePerChiave off no ordering line is added on opening. OrderBy off goes further: the
    // double-click is remembered in CampoOrdine, yet the statement stays as the base.
    Lista senza(db_, tr_);
    senza.grid->OrdinePerChiave = false;
    senza.Apri();
    EXPECT_EQ(senza.query.SQL, senza.base);

    Lista nessuna(db_, tr_);
    nessuna.grid->OrderBy = false;
    nessuna.Apri();
    DoppioClicTitolo(*nessuna.grid, "NOME");
    EXPECT_EQ(nessuna.query.SQL, nessuna.base);
    EXPECT_EQ(nessuna.grid->CampoOrdine, "NOME");
}

TEST_F(GridOrderingTest, ACustomFieldOrdersByItsDecoding) {
    for (const bool personalizzato : {true, false}) {
        SCOPED_TRACE(personalizzato);
        // Cleared once for both values of volta: the first pass stores its ordering through the
        // double-click, and the second, on a new grid, finds it in the layout. Clearing inside the
        // inner loop would leave the second pass with nothing to read.
        Exec(QStringLiteral("DELETE FROM STOASP1"));
        for (int volta = 0; volta < 2; ++volta) {
            Lista l(db_, tr_);
            l.base = QStringList{QStringLiteral("SELECT ARTICOLI.*, 100 - PREZZO AS RESTO"),
                                 QStringLiteral("FROM ARTICOLI")};
            if (personalizzato) {
                l.grid->CampiPersonalizzati = QStringList{QStringLiteral("RESTO")};
                l.grid->CampiPersonalizzatiDecodifica =
                    QStringList{QStringLiteral("(100 - ARTICOLI.PREZZO)")};
            }
            // RESTO is not an indexed column, so without this flag the large table guard would
            // refuse the double-click.
            l.grid->TabellaPiccola = true;
            l.Apri();
            if (volta == 0)
                DoppioClicTitolo(*l.grid, "RESTO"); // the second time it comes from the layout
            if (personalizzato) {
                // The base has two lines, so mid(2) is what the grid added. RESTO falls as the
                // price rises, which puts Bullone, the dearest article, first. The layout keeps
                // the decoding in origine, from which the second pass orders.
                EXPECT_EQ(l.query.SQL.mid(2), (QStringList{"ORDER BY (100 - ARTICOLI.PREZZO)"}));
                EXPECT_EQ(Valori(l.query, "NOME").first(), "Bullone");
                EXPECT_EQ(Layout()["RESTO"].origine, "(100 - ARTICOLI.PREZZO)");
            } else {
                // Its name is no expression of the query: no ordering line at all.
                EXPECT_EQ(l.query.SQL, l.base);
                EXPECT_EQ(l.grid->CampoOrdine, "RESTO");
            }
        }
    }
}

TEST_F(GridOrderingTest, AHostReopeningWithoutRebuildingGetsTheOrderingOnce) {
    TIBQuery q;
    q.SetDatabase(&db_);
    q.SetTransaction(&tr_);
    q.SQL = QStringList{QStringLiteral("SELECT * FROM ARTICOLI")};
    TQXTGrid grid;
    grid.NomeTabellaGriglia = QStringLiteral("ARTICOLI");
    grid.SetSorgenteDati(&q);
    // The statement is not restored between the openings, so the line added by the first is still
    // there at the next. Adding without looking would end with four lines instead of two.
    for (int i = 0; i < 3; ++i) {
        q.Open();
        q.Close();
    }
    EXPECT_EQ(q.SQL, (QStringList{"SELECT * FROM ARTICOLI",
                                  "ORDER BY ARTICOLI.VARIANTE,ARTICOLI.CODICE"}));
}

TEST_F(GridOrderingTest, TitleDoubleClicksOrderOneColumnAscendingDescendingAscending) {
    Lista l(db_, tr_);
    l.Apri();
    const QStringList crescente{"Bullone", "Chiodo", "Dado", "Rondella", "Vite"};
    QStringList decrescente = crescente;
    std::reverse(decrescente.begin(), decrescente.end());
    // righe refers to the two lists above instead of copying them, so they must outlive the table
    // and be complete, the reversal included, before the loop. The third step shows that the cycle
    // has no unordered state: 1, 2, then 1 again.
    const struct {
        const QStringList& righe;
        int verso;
        const char* riga;
    } passi[] = {{crescente, 1, "ORDER BY ARTICOLI.NOME"},
                 {decrescente, 2, "ORDER BY ARTICOLI.NOME DESC"},
                 {crescente, 1, "ORDER BY ARTICOLI.NOME"}};
    for (const auto& p : passi) {
        DoppioClicTitolo(*l.grid, "NOME");
        EXPECT_EQ(l.grid->ModoOrdine, 1);
        EXPECT_EQ(l.grid->CampoOrdine, "NOME");
        EXPECT_EQ(l.grid->VersoOrdine, p.verso);
        EXPECT_EQ(l.query.SQL, l.base + QStringList{QLatin1String(p.riga)});
        EXPECT_EQ(Valori(l.query, "NOME"), p.righe);
        EXPECT_EQ(Ordinamento("NOME"), p.verso);
        EXPECT_EQ(Ordinamento("PREZZO"), std::nullopt);
        EXPECT_EQ(l.grid->SelectedIndex(), Colonna(*l.grid, "NOME"));
        EXPECT_EQ(ColoreTitoloVista(*l.grid, "NOME"), kRosso);
        EXPECT_EQ(ColoreTitoloVista(*l.grid, "PREZZO"), kGiallo); // indexed
        EXPECT_FALSE(ColoreTitoloVista(*l.grid, "NOTE").isValid());
    }
}

// The view is held back from painting while the query reopens in the new order: afterwards it
// paints again, also when the reopening failed, and a view the host keeps from painting stays so.
TEST_F(GridOrderingTest, AfterAReorderingTheViewPaintsAsBefore) {
    Lista l(db_, tr_);
    l.Apri();
    QWidget* vista = l.grid->viewport();
    DoppioClicTitolo(*l.grid, "NOME");
    EXPECT_EQ(l.query.SQL.last(), "ORDER BY ARTICOLI.NOME");
    EXPECT_TRUE(vista->updatesEnabled());

    // Disabling updates on the grid reaches its viewport, a child widget, so both are off when the
    // double-click arrives, and the reordering has to leave them that way.
    l.grid->setUpdatesEnabled(false);
    DoppioClicTitolo(*l.grid, "PREZZO");
    EXPECT_EQ(l.query.SQL.last(), "ORDER BY ARTICOLI.PREZZO");
    EXPECT_FALSE(vista->updatesEnabled());
    l.grid->setUpdatesEnabled(true);

    // The reopening fails: the error is shown, the view paints.
    l.base = QStringList{QStringLiteral("SELECT * FROM MANCANTE")};
    MessageRecorder rec;
    DoppioClicTitolo(*l.grid, "CODICE");
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Last().type, MsgType::Error);
    EXPECT_TRUE(vista->updatesEnabled());
}

TEST_F(GridOrderingTest, CtrlDoubleClicksBuildAMultiColumnOrderingAPlainOneEndsIt) {
    Lista l(db_, tr_);
    l.Apri();
    for (const char* campo : {"PREZZO", "NOME", "CODICE"})
        DoppioClicTitolo(*l.grid, campo, Qt::ControlModifier);
    EXPECT_EQ(l.grid->ModoOrdine, 2);
    // Each further column gets a line of its own that starts with its comma. The layout stores the
    // place times ten, so PREZZO, NOME and CODICE give 10, 20 and 30; a negative sign means
    // descending, as -20 for NOME below.
    EXPECT_EQ(l.query.SQL.mid(l.base.size()),
              (QStringList{"ORDER BY ARTICOLI.PREZZO", ",ARTICOLI.NOME", ",ARTICOLI.CODICE"}));
    // Chiodo and Dado share the lowest price, so their order shows the second column at work:
    // making NOME descending further down swaps these two.
    EXPECT_EQ(Valori(l.query, "NOME"),
              (QStringList{"Chiodo", "Dado", "Rondella", "Vite", "Bullone"}));
    EXPECT_EQ(Ordinamento("PREZZO"), 10);
    EXPECT_EQ(Ordinamento("NOME"), 20);
    EXPECT_EQ(Ordinamento("CODICE"), 30);
    EXPECT_EQ(Ordinamento("VARIANTE"), std::nullopt);
    EXPECT_EQ(ColoreTitoloVista(*l.grid, "PREZZO"), kRosso);
    EXPECT_EQ(ColoreTitoloVista(*l.grid, "NOME"), kRossoChiaro);
    EXPECT_EQ(ColoreTitoloVista(*l.grid, "CODICE"), kArancioChiaro);
    EXPECT_EQ(ColoreTitoloVista(*l.grid, "VARIANTE"), kGiallo);

    // A further Ctrl double-click on NOME makes it descending.
    DoppioClicTitolo(*l.grid, "NOME", Qt::ControlModifier);
    EXPECT_EQ(l.query.SQL.mid(l.base.size()),
              (QStringList{"ORDER BY ARTICOLI.PREZZO", ",ARTICOLI.NOME DESC", ",ARTICOLI.CODICE"}));
    EXPECT_EQ(Valori(l.query, "NOME").first(2), (QStringList{"Dado", "Chiodo"}));
    EXPECT_EQ(Ordinamento("NOME"), -20);

    // A plain double-click orders by the clicked column alone.
    DoppioClicTitolo(*l.grid, "CODICE");
    // Leaving the multi-column mode empties ListaOrdine and takes the ordering of the dropped
    // columns out of the layout; CODICE goes from 30, third place, to 1, the value for a single
    // ascending column.
    EXPECT_EQ(l.grid->ModoOrdine, 1);
    EXPECT_TRUE(l.grid->ListaOrdine.empty());
    EXPECT_EQ(l.query.SQL.mid(l.base.size()), (QStringList{"ORDER BY ARTICOLI.CODICE"}));
    EXPECT_EQ(Ordinamento("CODICE"), 1);
    EXPECT_EQ(Ordinamento("PREZZO"), std::nullopt);
    EXPECT_EQ(Ordinamento("NOME"), std::nullopt);
    EXPECT_EQ(ColoreTitoloVista(*l.grid, "CODICE"), kRosso);
    EXPECT_EQ(ColoreTitoloVista(*l.grid, "PREZZO"), kGiallo);
    EXPECT_EQ(ColoreTitoloVista(*l.grid, "NOME"), kGiallo);
}

TEST_F(GridOrderingTest, TheFirstCtrlDoubleClickKeepsTheSingleOrderingFirst) {
    Lista l(db_, tr_);
    l.Apri();
    DoppioClicTitolo(*l.grid, "PREZZO");
    DoppioClicTitolo(*l.grid, "PREZZO"); // descending
    DoppioClicTitolo(*l.grid, "NOME", Qt::ControlModifier);
    // The single ordering is converted rather than dropped: the stored 2 for descending PREZZO
    // becomes -10, first place with its direction kept, and NOME enters second with 20.
    EXPECT_EQ(l.query.SQL.mid(l.base.size()),
              (QStringList{"ORDER BY ARTICOLI.PREZZO DESC", ",ARTICOLI.NOME"}));
    EXPECT_EQ(Ordinamento("PREZZO"), -10);
    EXPECT_EQ(Ordinamento("NOME"), 20);
}

TEST_F(GridOrderingTest, ANewGridOrdersAsTheStoredLayoutSays) {
    // righe gives field and ORDINAMENTO as SQL text, in screen order. Values 1 and 2 mean a single
    // column, signed tens a place among several. ordine is what follows the base, empty for no
    // ordering line, and a null origineNome leaves the default expression of Riga().
    const struct {
        const char* nome;
        std::vector<std::pair<const char*, const char*>> righe; // field, ORDINAMENTO
        int16_t modo;
        QStringList ordine;
        const char* origineNome = nullptr;
    } casi[] = {
        {"single descending",
         {{"NOME", "2"}, {"PREZZO", "NULL"}},
         1,
         {"ORDER BY ARTICOLI.NOME DESC"}},
        {"multi",
         {{"PREZZO", "-10"}, {"NOME", "20"}, {"CODICE", "NULL"}},
         2,
         {"ORDER BY ARTICOLI.PREZZO DESC", ",ARTICOLI.NOME"}},
        {"multi in ordering order",
         {{"NOME", "30"}, {"CODICE", "0"}, {"PREZZO", "10"}},
         2,
         {"ORDER BY ARTICOLI.PREZZO", ",ARTICOLI.NOME"}},
        {"a zero orders nothing",
         {{"NOME", "0"}},
         1,
         {"ORDER BY ARTICOLI.VARIANTE,ARTICOLI.CODICE"}},
        // An expression that is no longer a column of the query is left out.
        {"unusable expression", {{"NOME", "1"}}, 1, {}, "ALTRA.NOME"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Exec(QStringLiteral("DELETE FROM STOASP1"));
        // Screen position follows the row order, while the ordering follows the stored value: in
        // the third case PREZZO is shown last with 10 and still comes before NOME with 30.
        int pos = 0;
        for (const auto& [campo, ord] : c.righe)
            Riga(QLatin1String(campo), pos++, QLatin1String(ord),
                 c.origineNome ? QLatin1String(c.origineNome) : QString());
        Lista l(db_, tr_);
        l.Apri();
        EXPECT_EQ(l.grid->ModoOrdine, c.modo);
        // The last two cases differ in their fallback: a stored zero gives way to the primary key,
        // while an unusable expression leaves the query with no ordering line.
        EXPECT_EQ(l.query.SQL.mid(l.base.size()), c.ordine);
    }
}

TEST_F(GridOrderingTest, TheLargeTableGuardRefusesColumnsThatAreNotIndexed) {
    // One permission is enough: a listed name, compared without regard to case, TabellaPiccola, or
    // the SETGRID row.
    const struct {
        const char* nome;
        const char* indicizzati;
        bool piccola, f5, consentito;
    } casi[] = {
        {"empty list", "", false, false, false},
        {"not listed", "CODICE;VARIANTE", false, false, false},
        {"listed in another case", "codice;nome", false, false, true},
        {"small table", "", true, false, true},
        {"settings allow every column", "", false, true, true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Exec(QStringLiteral("DELETE FROM SETGRID"));
        if (c.f5)
            Exec(QStringLiteral("INSERT INTO SETGRID VALUES (7, 530, 0, 0, 0, 1, 1)"));
        Exec(QStringLiteral("DELETE FROM STOASP1"));
        Lista l(db_, tr_);
        l.grid->CampiIndicizzati = QLatin1String(c.indicizzati);
        l.grid->TabellaPiccola = c.piccola;
        l.Apri();
        // Taken after opening, so it already holds the primary key ordering; a refusal must leave
        // even that line untouched.
        const QStringList sql = l.query.SQL;
        MessageRecorder rec;
        DoppioClicTitolo(*l.grid, "NOME");
        // With Ctrl the click hits the column already ordered by: it moves to the multi-column
        // list and turns descending at once, hence mode 2 with a single line. When refused, each
        // of the two clicks gives its own message.
        DoppioClicTitolo(*l.grid, "NOME", Qt::ControlModifier);
        if (c.consentito) {
            EXPECT_TRUE(rec.Empty());
            EXPECT_EQ(l.grid->ModoOrdine, 2);
            EXPECT_EQ(l.query.SQL.mid(l.base.size()), (QStringList{"ORDER BY ARTICOLI.NOME DESC"}));
        } else {
            ASSERT_EQ(rec.Count(), 2);
            EXPECT_EQ(rec.Messages()[0].type, MsgType::Plain);
            EXPECT_EQ(rec.Messages()[0].text, kRifiuto);
            // Nothing changed: no ordering, no mode switch, nothing stored, same statement.
            EXPECT_EQ(l.grid->ModoOrdine, 1);
            EXPECT_TRUE(l.grid->CampoOrdine.isEmpty());
            EXPECT_TRUE(l.grid->ListaOrdine.empty());
            EXPECT_TRUE(Layout().empty());
            EXPECT_EQ(l.query.SQL, sql);
        }
    }
}

TEST_F(GridOrderingTest, InMemorySourceSortsInMemoryWithoutTheGuard) {
    TRxMemoryData m;
    m.FieldDefs().Add(QStringLiteral("NOME"), TFieldType::ftString, 20);
    m.FieldDefs().Add(QStringLiteral("PREZZO"), TFieldType::ftInteger);
    m.CreateTable();
    // Names in mixed case: by character codes Chiodo and Dado would come before bullone, so the
    // expected lists show a sort that ignores case. Price 10 occurs twice, which lets NOME decide
    // between bullone and Dado in the last check.
    for (const auto& [n, p] :
         {std::pair{"vite", 30}, {"Dado", 10}, {"bullone", 10}, {"Chiodo", 20}})
        m.AppendRecord({QString::fromLatin1(n), p});
    TQXTGrid grid;
    grid.SetSorgenteDati(&m);
    grid.resize(600, 300);
    grid.show();
    MessageRecorder rec;
    DoppioClicTitolo(grid, "NOME");
    EXPECT_EQ(Valori(m, "NOME"), (QStringList{"bullone", "Chiodo", "Dado", "vite"}));
    DoppioClicTitolo(grid, "NOME");
    EXPECT_EQ(Valori(m, "NOME"), (QStringList{"vite", "Dado", "Chiodo", "bullone"}));
    EXPECT_EQ(ColoreTitoloVista(grid, "NOME"), kRosso);
    DoppioClicTitolo(grid, "PREZZO");
    DoppioClicTitolo(grid, "NOME", Qt::ControlModifier);
    EXPECT_EQ(Valori(m, "NOME"), (QStringList{"bullone", "Dado", "Chiodo", "vite"}));
    EXPECT_EQ(ColoreTitoloVista(grid, "PREZZO"), kRosso);
    EXPECT_EQ(ColoreTitoloVista(grid, "NOME"), kRossoChiaro);
    EXPECT_TRUE(rec.Empty());
}

TEST_F(GridOrderingTest, TableSourceOrdersThroughItsIndexFields) {
    TIBTable t;
    t.SetDatabase(&db_);
    t.SetTransaction(&tr_);
    t.TableName = QStringLiteral("ARTICOLI");
    TQXTGrid grid;
    // Project, user and situation identify the stored layout. grid2 gets the same three values
    // further down; with others it would not find the ordering that this grid saves.
    grid.CodiceProgetto = 530;
    grid.Utente = 7;
    grid.SetSituazione(2);
    grid.SetSorgenteDati(&t);
    grid.resize(900, 300);
    grid.show();
    t.Open();
    // Opening the table has filled the list from its indexes; it is sorted here because the order
    // of the names is not part of the check. PREZZO is missing from it, which is why the
    // double-click on PREZZO is refused below.
    QStringList indicizzati = grid.CampiIndicizzati.split(';');
    indicizzati.sort();
    EXPECT_EQ(indicizzati, (QStringList{"CODICE", "NOME", "VARIANTE"}));
    EXPECT_EQ(ColoreTitoloVista(grid, "CODICE"), kGiallo);

    DoppioClicTitolo(grid, "NOME");
    EXPECT_EQ(t.IndexFieldNames(), "NOME");
    EXPECT_EQ(Valori(t, "NOME"), (QStringList{"Bullone", "Chiodo", "Dado", "Rondella", "Vite"}));
    EXPECT_EQ(ColoreTitoloVista(grid, "NOME"), kRosso);
    EXPECT_EQ(Layout()["NOME"].ordinamento, 1);

    MessageRecorder rec;
    DoppioClicTitolo(grid, "PREZZO");
    EXPECT_EQ(rec.Texts(), QStringList{kRifiuto});
    EXPECT_EQ(t.IndexFieldNames(), "NOME");

    // A new grid on the table takes the stored ordering when the table opens.
    t.Close();
    // Nothing in the test sets IndexFieldNames on this second table, so NOME has to come from the
    // stored layout.
    TIBTable t2;
    t2.SetDatabase(&db_);
    t2.SetTransaction(&tr_);
    t2.TableName = QStringLiteral("ARTICOLI");
    TQXTGrid grid2;
    grid2.CodiceProgetto = 530;
    grid2.Utente = 7;
    grid2.SetSituazione(2);
    grid2.SetSorgenteDati(&t2);
    t2.Open();
    EXPECT_EQ(t2.IndexFieldNames(), "NOME");
    EXPECT_EQ(Valori(t2, "NOME").first(), "Bullone");
}

TEST_F(GridOrderingTest, CellDoubleClicksAndDisabledTitleOrderingGoToTheHost) {
    Lista l(db_, tr_);
    l.Apri();
    int host = 0;
    l.grid->OnDblClick = [&](QObject* sender) {
        EXPECT_EQ(sender, l.grid.get());
        ++host;
    };
    const QRect cella = l.grid->visualRect(l.grid->model()->index(1, 2));
    QTest::mouseDClick(l.grid->viewport(), Qt::LeftButton, Qt::NoModifier, cella.center());
    EXPECT_EQ(host, 1);
    EXPECT_TRUE(l.grid->CampoOrdine.isEmpty());

    // With ordering from titles off, a double-click on a title takes the same way as one on a
    // cell: the host is called and neither CampoOrdine nor the layout changes.
    l.grid->OrdinamentoDaTitolo = false;
    DoppioClicTitolo(*l.grid, "NOME");
    EXPECT_EQ(host, 2);
    EXPECT_TRUE(l.grid->CampoOrdine.isEmpty());
    EXPECT_TRUE(Layout().empty());
}

} // namespace
