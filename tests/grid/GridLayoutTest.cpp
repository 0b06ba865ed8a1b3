// Column layouts: stored, left alone when unchanged, rewritten when changed, applied when the
// data opens, bad rows skipped, layout memory disabled, a missing layout table; measures
// of titles and widths following the font.

#include "GridFixture.h"

#include "DbHelpers.h"

#include "HostCore.h"
#include "MessageBox.h"

#include <QBrush>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QHeaderView>

#include <ibase.h>

#include <algorithm>

namespace {

class GridLayoutTest : public GridTest {
protected:
    void Riga(const QString& nome, int posizione, int larghezza, const QString& titolo = {},
              int visibile = 1, qlonglong colore = 0, int situazione = 2) {
        Exec(QStringLiteral("INSERT INTO STOASP1 VALUES (530, %1, 7, '%2', %3, %4, '%5', NULL, "
                            "%6, %7, 'ARTICOLI.%2')")
                 .arg(situazione)
                 .arg(nome)
                 .arg(larghezza)
                 .arg(posizione)
                 .arg(titolo.isEmpty() ? nome : titolo)
                 .arg(visibile)
                 .arg(colore));
    }
};

TEST_F(GridLayoutTest, StoringWritesOneRowPerColumnAndRewritesOnlyWhenSomethingChanged) {
    Lista l(db_, tr_);
    l.Apri();
    TQXTGrid& g = *l.grid;
    g.MemorizzaAspettoGriglia();
    auto righe = Layout();
    ASSERT_EQ(righe.size(), 5u);
    const int nome = Colonna(g, "NOME");
    EXPECT_EQ(righe["NOME"].posizione, nome);
    EXPECT_EQ(righe["NOME"].larghezza, g.LarghezzaColonna(nome));
    EXPECT_GT(righe["NOME"].larghezza, 0);
    EXPECT_EQ(righe["NOME"].nomeColonna, "NOME");
    EXPECT_EQ(righe["NOME"].visibile, 1);
    EXPECT_EQ(righe["NOME"].colore.toLongLong(), 0);
    EXPECT_EQ(righe["NOME"].origine, "ARTICOLI.NOME");
    EXPECT_EQ(righe["NOME"].ordinamento, std::nullopt);

    const QStringList chiavi = ChiaviRighe();
    g.MemorizzaAspettoGriglia();
    EXPECT_EQ(ChiaviRighe(), chiavi); // unchanged: not rewritten

    // A width changed by the user, as the header reports it.
    g.horizontalHeader()->resizeSection(g.ColonnaVista(nome), 123);
    EXPECT_EQ(g.LarghezzaColonna(nome), 123);
    g.MemorizzaAspettoGriglia();
    EXPECT_NE(ChiaviRighe(), chiavi);
    EXPECT_EQ(Layout()["NOME"].larghezza, 123);

    // A column dragged to the front: the field moves and the positions follow.
    const int prezzo = Colonna(g, "PREZZO");
    g.horizontalHeader()->moveSection(g.ColonnaVista(prezzo), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Colonna(g, "PREZZO"), 0);
    EXPECT_EQ(g.model()->headerData(0, Qt::Horizontal).toString(), "PREZZO");
    EXPECT_EQ(g.horizontalHeader()->visualIndex(0), 0);
    g.MemorizzaAspettoGriglia();
    righe = Layout();
    EXPECT_EQ(righe["PREZZO"].posizione, 0);
    EXPECT_EQ(righe["CODICE"].posizione, 1);
    EXPECT_EQ(righe["NOME"].larghezza, 123);
}

TEST_F(GridLayoutTest, WhatAnotherWindowChangedIsKeptUnlessColumnsOrOrderingDiffer) {
    Lista l(db_, tr_);
    l.Apri();
    TQXTGrid& g = *l.grid;
    g.MemorizzaAspettoGriglia();
    // The layout dialog of another window of the same grid gave NOME a title and a colour.
    Exec(QStringLiteral("UPDATE STOASP1 SET NOMECOLONNA='Descrizione', COLORECOLONNA=255, "
                        "VISIBILE=0 WHERE NOMECAMPO='NOME'"));
    const QStringList chiavi = ChiaviRighe();
    g.MemorizzaAspettoGriglia(); // as at this window's close: its columns are as stored
    EXPECT_EQ(ChiaviRighe(), chiavi);
    EXPECT_EQ(Layout()["NOME"].nomeColonna, "Descrizione");
    EXPECT_EQ(Layout()["NOME"].colore.toLongLong(), 255);
    EXPECT_EQ(Layout()["NOME"].visibile, 0);

    // The ordering column stored with another direction than the grid's is a change.
    DoppioClicTitolo(g, "CODICE");
    ASSERT_EQ(Layout()["CODICE"].ordinamento, 1);
    Exec(QStringLiteral("UPDATE STOASP1 SET ORDINAMENTO=2 WHERE NOMECAMPO='CODICE'"));
    g.MemorizzaAspettoGriglia();
    EXPECT_EQ(Layout()["CODICE"].ordinamento, 1);
}

TEST_F(GridLayoutTest, TheStoredLayoutIsAppliedWhenTheDataOpens) {
    Riga("NOME", 0, 150, "Descrizione", 1, 0x00FF00);
    Riga("CODICE", 1, 60);
    Riga("VARIANTE", 2, 40);
    Riga("PREZZO", 3, 70);
    Riga("NOTE", 4, 90, "Note", 0);
    Lista l(db_, tr_);
    l.Apri();
    TQXTGrid& g = *l.grid;
    EXPECT_EQ(Colonna(g, "NOME"), 0);
    EXPECT_EQ(Colonna(g, "PREZZO"), 3);
    EXPECT_EQ(g.LarghezzaColonna(0), 150);
    EXPECT_EQ(g.horizontalHeader()->sectionSize(g.ColonnaVista(0)), 150);
    EXPECT_EQ(g.model()->headerData(0, Qt::Horizontal).toString(), "Descrizione");
    EXPECT_EQ(g.ColoreColonna(0), TColor(0x00FF00));
    EXPECT_EQ(g.model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
              QColor(0, 255, 0));
    EXPECT_FALSE(g.model()->index(0, 1).data(Qt::BackgroundRole).isValid());
    // The hidden column has no section, but keeps its place and width in the layout.
    EXPECT_EQ(g.ColonnaVista(4), -1);
    EXPECT_EQ(g.model()->columnCount(), 4);
    EXPECT_EQ(g.LarghezzaColonna(4), 90);
    const QStringList chiavi = ChiaviRighe();
    g.MemorizzaAspettoGriglia();
    EXPECT_EQ(ChiaviRighe(), chiavi);
}

TEST_F(GridLayoutTest, BadRowsAreSkippedAndTheOthersStillApply) {
    Riga("SPARITO", 0, 99); // the field no longer exists
    Riga("NOME", 1, 140);
    Riga("PREZZO", 99, 77); // impossible position
    Riga("CODICE", 3, -5);  // negative width
    Riga("NOTE", 4, 60, "Annotazioni");
    Riga("VARIANTE", -1, 55); // impossible position
    Lista l(db_, tr_);
    MessageRecorder rec;
    l.Apri();
    TQXTGrid& g = *l.grid;
    EXPECT_EQ(Colonna(g, "NOME"), 1);
    EXPECT_EQ(g.LarghezzaColonna(1), 140);
    EXPECT_EQ(Colonna(g, "NOTE"), 4);
    EXPECT_EQ(g.LarghezzaColonna(4), 60);
    EXPECT_EQ(g.CampoColonna(4)->DisplayName(), "Annotazioni");
    EXPECT_NE(g.LarghezzaColonna(Colonna(g, "PREZZO")), 77);
    EXPECT_GT(g.LarghezzaColonna(Colonna(g, "CODICE")), 0);
    EXPECT_NE(g.LarghezzaColonna(Colonna(g, "VARIANTE")), 55);
    EXPECT_EQ(g.NumeroColonne(), 5);
    EXPECT_TRUE(rec.Empty());
    // Storing replaces the bad rows with the grid's columns.
    g.MemorizzaAspettoGriglia();
    const auto righe = Layout();
    EXPECT_EQ(righe.size(), 5u);
    EXPECT_EQ(righe.count("SPARITO"), 0u);
    EXPECT_GT(righe.at("CODICE").larghezza, 0);
}

TEST_F(GridLayoutTest, WithLayoutMemoryDisabledChangesLastAsLongAsTheGrid) {
    Riga("CODICE", 0, 60);
    Riga("VARIANTE", 1, 40);
    Riga("NOME", 2, 150);
    Riga("PREZZO", 3, 70);
    Riga("NOTE", 4, 90);
    Exec(QStringLiteral("INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES "
                        "(1, 'DisabilitaMemPosGriglie', '1', 7)"));
    const QStringList positivo = ChiaviRighe(2);
    for (int volta = 0; volta < 2; ++volta) {
        SCOPED_TRACE(volta);
        Lista l(db_, tr_);
        l.Apri();
        TQXTGrid& g = *l.grid;
        EXPECT_EQ(g.SituazioneInterna(), -2);
        EXPECT_EQ(g.Situazione(), 2);
        const int nome = Colonna(g, "NOME");
        EXPECT_EQ(g.LarghezzaColonna(nome), 150); // the stored width, whatever the last session did
        EXPECT_EQ(Layout(-2).size(), 5u);
        g.SetLarghezzaColonna(nome, 33);
        DoppioClicTitolo(g, "PREZZO"); // stores the layout and reopens
        EXPECT_EQ(g.LarghezzaColonna(Colonna(g, "NOME")), 33);
        EXPECT_EQ(Layout(-2)["NOME"].larghezza, 33);
        EXPECT_EQ(Layout(-2)["PREZZO"].ordinamento, 1);
        EXPECT_EQ(g.Situazione(), 2);
    }
    EXPECT_EQ(ChiaviRighe(2), positivo);
    EXPECT_EQ(Layout(2)["NOME"].larghezza, 150);
    EXPECT_EQ(Layout(2)["PREZZO"].ordinamento, std::nullopt);
}

TEST_F(GridLayoutTest, AMissingLayoutTableReachesTheErrorDisplayAndChangesNothing) {
    Lista l(db_, tr_);
    l.Apri();
    DoppioClicTitolo(*l.grid, "NOME");
    const QStringList sql = l.query.SQL;
    l.grid->TabellaAspettoGriglia = QStringLiteral("MANCANTE");
    MessageRecorder rec;
    DoppioClicTitolo(*l.grid, "PREZZO");
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Last().type, MsgType::Error);
    EXPECT_TRUE(rec.Last().text.contains("MANCANTE")) << rec.Last().text.toStdString();
    EXPECT_EQ(l.grid->CampoOrdine, "NOME");
    EXPECT_EQ(l.grid->VersoOrdine, 1);
    EXPECT_TRUE(l.query.Active());
    EXPECT_EQ(l.query.SQL, sql);

    // Opening with the table missing fails in the caller's hands; the mode stays undecided.
    Lista m(db_, tr_);
    m.grid->TabellaAspettoGriglia = QStringLiteral("MANCANTE");
    EXPECT_THROW(m.Apri(), EIBError);
    EXPECT_FALSE(m.query.Active());
    EXPECT_EQ(m.grid->ModoOrdine, 0);
}

TEST_F(GridLayoutTest, AStoreOverRowsAnotherConnectionHoldsIsRefusedAtOnceWithTheFlowsText) {
    Lista l(db_, tr_);
    l.Apri();
    l.grid->MemorizzaAspettoGriglia();
    const int prima = Layout().at("NOME").larghezza;
    // Another window of the same user is storing its layout: it holds the rows, uncommitted.
    testdb::OtherUser altro(path_);
    altro.Exec(QStringLiteral("UPDATE STOASP1 SET LARGHEZZA = LARGHEZZA WHERE CODICEUTENTE = 7"));

    l.grid->SetLarghezzaColonna(Colonna(*l.grid, "NOME"), 177);
    const QString prefisso = kErroreMemorizzazioneAspetto + QLatin1Char('\r');
    QElapsedTimer tempo;
    tempo.start();
    try {
        l.grid->MemorizzaAspettoGriglia();
        ADD_FAILURE() << "stored over rows another connection holds";
    } catch (const EIBError& e) {
        EXPECT_LT(tempo.elapsed(), 1000);
        EXPECT_TRUE(e.HasCode(isc_update_conflict)) << e.what();
        EXPECT_TRUE(e.Message().startsWith(prefisso)) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("update conflicts"))) << e.what();
    }
    // An ordering by the user stores the layout: refused the same way, told once, and the
    // ordering stays as it was.
    MessageRecorder rec;
    tempo.restart();
    DoppioClicTitolo(*l.grid, "PREZZO");
    EXPECT_LT(tempo.elapsed(), 1000);
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Last().type, MsgType::Error);
    EXPECT_TRUE(rec.Last().text.startsWith(prefisso)) << rec.Last().text.toStdString();
    EXPECT_TRUE(l.grid->CampoOrdine.isEmpty());

    altro.t.Rollback();
    EXPECT_EQ(Layout().at("NOME").larghezza, prima);
    // Once the other lets go, the layout is stored.
    l.grid->MemorizzaAspettoGriglia();
    EXPECT_EQ(Layout().at("NOME").larghezza, 177);
}

TEST_F(GridLayoutTest, ASeparateSettingsDatabaseKeepsTheLayouts) {
    const testdb::TempArchive altra(QStringLiteral("impostazioni.fdb"));
    TIBDatabase impostazioni;
    altra.Open(impostazioni);
    {
        Lista l(db_, tr_);
        l.grid->SetDatabaseImpostazioni(&impostazioni);
        l.grid->SetSorgenteDati(&l.query);
        l.Apri();
        DoppioClicTitolo(*l.grid, "NOME");
        EXPECT_EQ(l.query.SQL.last(), "ORDER BY ARTICOLI.NOME");
    }
    EXPECT_TRUE(Layout().empty());
    EXPECT_EQ(testdb::Scalar(impostazioni, QStringLiteral("SELECT COUNT(*) FROM STOASP1 WHERE "
                                                          "ORDINAMENTO=1 AND NOMECAMPO='NOME'"))
                  .toInt(),
              1);
}

// Title heights, the indicator's width and default column widths are measured once for every
// grid: a grid in another font gets its own measures, and a grid in the first font the first ones.
TEST_F(GridLayoutTest, TitleMeasuresAndDefaultWidthsFollowTheFont) {
    struct Misure {
        int titoli, indicatore, nome;
    };
    const int grande = 3 * std::max(QFont().pointSize(), 8);
    const auto misura = [&](int punti) {
        Lista l(db_, tr_);
        if (punti > 0) {
            QFont f = l.grid->font();
            f.setPointSize(punti);
            l.grid->setFont(f);
        }
        l.Apri();
        TQXTGrid& g = *l.grid;
        return Misure{g.horizontalHeader()->sizeHint().height(),
                      g.verticalHeader()->sizeHint().width(),
                      g.LarghezzaColonna(Colonna(g, "NOME"))};
    };
    const Misure prima = misura(0);
    const Misure grandi = misura(grande);
    EXPECT_GT(grandi.titoli, prima.titoli);
    EXPECT_GT(grandi.indicatore, prima.indicatore);
    EXPECT_GT(grandi.nome, prima.nome);
    const Misure ancora = misura(0);
    EXPECT_EQ(ancora.titoli, prima.titoli);
    EXPECT_EQ(ancora.indicatore, prima.indicatore);
    EXPECT_EQ(ancora.nome, prima.nome);

    // The titles of an open grid change font.
    Lista l(db_, tr_);
    l.Apri();
    QHeaderView* titoli = l.grid->horizontalHeader();
    QFont f = titoli->font();
    f.setPointSize(grande);
    titoli->setFont(f);
    EXPECT_EQ(titoli->sizeHint().height(), grandi.titoli);
}

// Users share the layout table: what one user's grid stores or rewrites leaves the rows of the
// other users, and of its own other situations, as they were.
TEST_F(GridLayoutTest, StoringOneUsersLayoutLeavesTheOtherUsersRows) {
    auto altre = [this] {
        QStringList righe;
        for (const QVariantList& r : testdb::Rows(
                 db_, QStringLiteral("SELECT CODICEUTENTE, CODICESITUAZIONE, NOMECAMPO, LARGHEZZA, "
                                     "ORDINAMENTO, RDB$DB_KEY FROM STOASP1 WHERE NOT "
                                     "(CODICEUTENTE=7 AND CODICESITUAZIONE=2) ORDER BY 1, 2, 3")))
            righe << QStringLiteral("%1/%2/%3/%4/%5/%6")
                         .arg(r[0].toInt())
                         .arg(r[1].toInt())
                         .arg(r[2].toString())
                         .arg(r[3].toInt())
                         .arg(r[4].toString())
                         .arg(QString::fromLatin1(r[5].toByteArray().toHex()));
        return righe;
    };
    for (const char* campo : {"CODICE", "NOME", "VARIANTE", "PREZZO", "NOTE"})
        Exec(QStringLiteral("INSERT INTO STOASP1 VALUES (530, 2, 8, '%1', 55, 0, '%1', 1, 1, 0, "
                            "'ARTICOLI.%1')")
                 .arg(QLatin1String(campo)));
    Riga("NOME", 0, 77, {}, 1, 0, 3); // user 7, another situation
    const QStringList prima = altre();
    ASSERT_EQ(prima.size(), 6);

    Lista l(db_, tr_);
    l.Apri();
    TQXTGrid& g = *l.grid;
    g.MemorizzaAspettoGriglia();
    const int nome = Colonna(g, "NOME");
    g.horizontalHeader()->resizeSection(g.ColonnaVista(nome), 140);
    g.MemorizzaAspettoGriglia();   // a rewrite of user 7's rows
    DoppioClicTitolo(g, "CODICE"); // an ordering stored
    ASSERT_EQ(Layout()["NOME"].larghezza, 140);
    ASSERT_EQ(Layout()["CODICE"].ordinamento, 1);
    l.query.Close();
    EXPECT_EQ(altre(), prima);
}

} // namespace
