/*
 * Gives each grid test its own archive holding a small ARTICOLI table, and reads back what a grid
 * stored or shows. SetUp creates and opens the archive; a Lista then puts a query and a grid on
 * it, and its before-open handler rebuilds the statement. The layout readers use transactions of
 * their own, so they see only what the grid has committed.
 */
#include "GridFixture.h"

#include "HostCore.h"
#include "MemoryData.h"

#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QTest>

void GridTest::SetUpTestSuite() {
    // Static because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "test_grid";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the application outlives every test and the exit handlers.
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

void GridTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("archivio.fdb"));
    hostcore::CreateArchive(path_);
    hostcore::OpenDatabase(db_, path_);
    // With nowait, a lock held by another transaction raises an error at once instead of blocking
    // the test.
    tr_.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
    tr_.SetDefaultDatabase(&db_);
    // Rows go in out of key order, so sorting shows: by VARIANTE, CODICE the names run Bullone,
    // Rondella, Dado, Vite, Chiodo. Dado and Chiodo share the price 10, a tie when ordering by
    // PREZZO.
    RunSqlScript(db_, QStringLiteral(R"(
CREATE TABLE ARTICOLI (
    CODICE   VARCHAR(10) NOT NULL,
    VARIANTE INTEGER NOT NULL,
    NOME     VARCHAR(30),
    PREZZO   INTEGER,
    NOTE     VARCHAR(20),
    CONSTRAINT PK_ARTICOLI PRIMARY KEY (VARIANTE, CODICE));
CREATE INDEX IX_ARTICOLI_NOME ON ARTICOLI (NOME);
COMMIT;
INSERT INTO ARTICOLI VALUES ('B', 2, 'Vite', 30, 'x');
INSERT INTO ARTICOLI VALUES ('A', 2, 'Dado', 10, 'y');
INSERT INTO ARTICOLI VALUES ('C', 1, 'Rondella', 20, 'z');
INSERT INTO ARTICOLI VALUES ('A', 1, 'Bullone', 40, 'w');
INSERT INTO ARTICOLI VALUES ('D', 3, 'Chiodo', 10, 'v');
COMMIT;
)"));
}

std::map<QString, RigaSalvata> GridTest::Layout(int situazione) {
    std::map<QString, RigaSalvata> righe;
    TIBTransaction t;
    t.SetDefaultDatabase(&db_);
    TIBSQL q;
    q.Database = &db_;
    q.Transaction = &t;
    q.SQL << QStringLiteral("SELECT NOMECAMPO, LARGHEZZA, POSIZIONE, NOMECOLONNA, ORDINAMENTO, "
                            "VISIBILE, COLORECOLONNA, ORIGINE FROM STOASP1 WHERE "
                            "CODICEPROGETTO=530 AND CODICEUTENTE=7 AND CODICESITUAZIONE=%1")
                 .arg(situazione);
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        RigaSalvata r;
        r.larghezza = q.Value(1).toInt();
        r.posizione = q.Value(2).toInt();
        r.nomeColonna = q.Value(3).toString();
        // A NULL stays nullopt; toInt would turn it into 0 and hide that the column has no
        // ordering.
        if (!q.Value(4).isNull())
            r.ordinamento = q.Value(4).toInt();
        r.visibile = q.Value(5).toInt();
        r.colore = q.Value(6);
        r.origine = q.Value(7).toString();
        // Keyed by field name: a second row for the same field would replace the first, so the
        // map's size counts distinct fields.
        righe[q.Value(0).toString()] = r;
    }
    q.Close();
    t.Commit();
    return righe;
}

QStringList GridTest::ChiaviRighe(int situazione) {
    QStringList chiavi;
    TIBTransaction t;
    t.SetDefaultDatabase(&db_);
    TIBSQL q;
    q.Database = &db_;
    q.Transaction = &t;
    q.SQL << QStringLiteral("SELECT RDB$DB_KEY FROM STOASP1 WHERE CODICEPROGETTO=530 AND "
                            "CODICEUTENTE=7 AND CODICESITUAZIONE=%1 ORDER BY POSIZIONE")
                 .arg(situazione);
    for (q.ExecQuery(); !q.Eof(); q.Next())
        chiavi << q.Value(0).toByteArray().toHex();
    q.Close();
    t.Commit();
    return chiavi;
}

Lista::Lista(TIBDatabase& db, TIBTransaction& tr, int situazione) {
    query.SetDatabase(&db);
    query.SetTransaction(&tr);
    query.ParamCheck = false;
    // The handler captures this and uses grid, so a Lista must stay where it was built, and the
    // query must not open before the grid exists.
    query.BeforeOpen = [this](TDataSet*) {
        if (grid->Tag == 1)
            return;
        // Starting from base again keeps conditions added at an earlier opening from piling up.
        query.SQL = base;
        grid->SQLIniziale = base;
        grid->CaricaAspettoGriglia();
    };
    query.AfterOpen = [this](TDataSet*) { ++apertureHost; };
    grid = std::make_unique<TQXTGrid>();
    grid->setObjectName(QStringLiteral("GridArticoli"));
    // Project 530 and user 7 must match the values fixed in Layout and ChiaviRighe, or those find
    // no rows.
    grid->CodiceProgetto = 530;
    grid->Utente = 7;
    grid->SetSituazione(situazione);
    grid->NomeTabellaGriglia = QStringLiteral("ARTICOLI");
    grid->SetSorgenteDati(&query);
    grid->CampiIndicizzati = QStringLiteral("NOME;PREZZO;CODICE;VARIANTE");
    grid->resize(1400, 300);
    grid->show();
}

void Lista::Apri() {
    query.Open();
}

QStringList Valori(TDataSet& ds, const QString& campo) {
    QStringList v;
    const TBookmark b = ds.GetBookmark();
    for (ds.First(); !ds.Eof(); ds.Next())
        v << ds.FieldByName(campo)->AsString();
    // The loop leaves the dataset past its last row; the bookmark brings back the row that was
    // current.
    if (!b.IsEmpty())
        ds.GotoBookmark(b);
    return v;
}

int Colonna(TQXTGrid& grid, const QString& campo) {
    TField* f = grid.SorgenteDati()->FindField(campo);
    return f ? f->Index() : -1;
}

void DoppioClicTitolo(TQXTGrid& grid, const QString& campo, Qt::KeyboardModifiers tasti) {
    const int sezione = grid.ColonnaVista(Colonna(grid, campo));
    // A missing or hidden field gives a negative section. The assertion leaves only this helper,
    // so the calling test goes on.
    ASSERT_GE(sezione, 0) << campo.toStdString();
    QHeaderView* h = grid.horizontalHeader();
    // The middle of the title, away from the resize edges: a section at 100, 60 wide, in a header
    // 20 high gives (130, 10).
    const QPoint punto(h->sectionViewportPosition(sezione) + h->sectionSize(sezione) / 2,
                       h->height() / 2);
    QTest::mouseDClick(h->viewport(), Qt::LeftButton, tasti, punto);
}

QColor ColoreTitoloVista(TQXTGrid& grid, const QString& campo) {
    const QVariant v = grid.model()->headerData(grid.ColonnaVista(Colonna(grid, campo)),
                                                Qt::Horizontal, Qt::BackgroundRole);
    return v.isValid() ? v.value<QBrush>().color() : QColor();
}
