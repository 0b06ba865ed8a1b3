// Reading a result larger than one chunk: Ctrl+End to its last row and Ctrl+Home to its first,
// the progress window and its Escape, and a server error on a later row while the user scrolls.

#include "GridFixture.h"

#include "Avanzamento.h"
#include "MessageBox.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

namespace {

constexpr int kRighe = 4500; // four full chunks and a half

class GridFetchTest : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        RunSqlScript(db_, QStringLiteral(R"(
CREATE TABLE NUMERI (ID INTEGER NOT NULL PRIMARY KEY, TESTO VARCHAR(10));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < %1) DO BEGIN I = I + 1; INSERT INTO NUMERI VALUES (:I, 'N' || :I); END
END^
SET TERM ; ^
COMMIT;
)")
                              .arg(kRighe));
    }

    // A grid over NUMERI with the given select list, opened.
    std::unique_ptr<Lista> ListaNumeri(const QString& colonne = QStringLiteral("  *")) {
        auto l = std::make_unique<Lista>(db_, tr_);
        l->base = {QStringLiteral("SELECT"), colonne, QStringLiteral("FROM"),
                   QStringLiteral("  NUMERI")};
        l->grid->NomeTabellaGriglia = QStringLiteral("NUMERI");
        l->Apri();
        return l;
    }

    static int Id(Lista& l) { return l.query.FieldByName(QStringLiteral("ID"))->AsInteger(); }
    static void Ctrl(Lista& l, Qt::Key tasto) {
        QTest::keyClick(l.grid.get(), tasto, Qt::ControlModifier);
    }
};

} // namespace

TEST_F(GridFetchTest, CtrlEndReachesTheLastRowOfTheResultAndCtrlHomeTheFirst) {
    auto l = ListaNumeri();
    QAbstractItemModel* m = l->grid->model();
    ASSERT_EQ(m->rowCount(), 1000);
    const int testo = l->grid->ColonnaVista(Colonna(*l->grid, "TESTO"));
    l->grid->setCurrentIndex(m->index(5, testo));
    MessageRecorder rec;

    Ctrl(*l, Qt::Key_End);
    EXPECT_EQ(m->rowCount(), kRighe);
    EXPECT_FALSE(m->canFetchMore(QModelIndex()));
    EXPECT_EQ(l->grid->currentIndex().row(), kRighe - 1);
    EXPECT_EQ(l->grid->currentIndex().column(), testo);
    EXPECT_EQ(Id(*l), kRighe);

    Ctrl(*l, Qt::Key_Home);
    EXPECT_EQ(l->grid->currentIndex().row(), 0);
    EXPECT_EQ(l->grid->currentIndex().column(), testo);
    EXPECT_EQ(Id(*l), 1);
    EXPECT_TRUE(rec.Empty()) << rec.Texts().join('|').toStdString();
}

TEST_F(GridFetchTest, EscapeInTheProgressWindowStopsAtAChunkWithTheRowsKept) {
    auto l = ListaNumeri();
    l->grid->AttesaAvanzamento = 0; // the window shows before the first chunk
    QAbstractItemModel* m = l->grid->model();
    bool vista = false, modale = false;
    // The user presses Escape once the second chunk has come in.
    QObject::connect(m, &QAbstractItemModel::rowsInserted, l->grid.get(), [&] {
        auto* p = l->grid->findChild<TAvanzamentoForm*>();
        if (vista || !p || m->rowCount() < 2000)
            return;
        vista = p->isVisible();
        modale = p->isModal();
        QTest::keyClick(p, Qt::Key_Escape);
    });
    Ctrl(*l, Qt::Key_End);
    EXPECT_TRUE(vista);
    EXPECT_TRUE(modale);
    EXPECT_TRUE(l->grid->findChildren<TAvanzamentoForm*>().isEmpty());
    // It stopped on the last row of the second chunk. Showing that row at the bottom, the view
    // may read one more chunk, as scrolling there would; the rest stays unread.
    EXPECT_EQ(l->grid->currentIndex().row(), 1999);
    EXPECT_EQ(Id(*l), 2000);
    EXPECT_EQ(m->rowCount() % 1000, 0);
    EXPECT_GE(m->rowCount(), 2000);
    EXPECT_LE(m->rowCount(), 3000);
    EXPECT_TRUE(m->canFetchMore(QModelIndex()));

    // Not stopped, it goes on from there to the end.
    QObject::disconnect(m, &QAbstractItemModel::rowsInserted, l->grid.get(), nullptr);
    Ctrl(*l, Qt::Key_End);
    EXPECT_EQ(m->rowCount(), kRighe);
    EXPECT_EQ(Id(*l), kRighe);
}

TEST_F(GridFetchTest, AServerErrorWhileScrollingIsShownOnceAndTheRowsStay) {
    // The server fails on the row with ID 1500, in the second chunk (natural order: no sort
    // evaluates the rows beforehand).
    auto l = std::make_unique<Lista>(db_, tr_);
    l->base = {QStringLiteral("SELECT"), QStringLiteral("  ID, 1 / (ID - 1500) AS Q"),
               QStringLiteral("FROM"), QStringLiteral("  NUMERI")};
    l->grid->NomeTabellaGriglia = QStringLiteral("NUMERI");
    l->grid->OrdinePerChiave = false;
    l->Apri();
    QAbstractItemModel* m = l->grid->model();
    ASSERT_EQ(m->rowCount(), 1000);
    MessageRecorder rec;
    for (int i = 0; i < 3; ++i) {
        QScrollBar* barra = l->grid->verticalScrollBar();
        barra->setValue(barra->maximum());
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(rec.Count(), 1) << rec.Texts().join('|').toStdString();
    EXPECT_EQ(rec.Last().type, MsgType::Error);
    EXPECT_TRUE(rec.Last().text.contains(QStringLiteral("divi"), Qt::CaseInsensitive))
        << rec.Last().text.toStdString();
    EXPECT_EQ(m->rowCount(), 1499);
    EXPECT_FALSE(m->canFetchMore(QModelIndex()));
    EXPECT_EQ(m->index(1498, l->grid->ColonnaVista(Colonna(*l->grid, "ID"))).data().toString(),
              QStringLiteral("1499"));

    // Ctrl+End goes to the last row read, without asking the server again.
    Ctrl(*l, Qt::Key_End);
    EXPECT_EQ(l->grid->currentIndex().row(), 1498);
    EXPECT_EQ(Id(*l), 1499);
    EXPECT_EQ(rec.Count(), 1);
}
