// Window positions in STOPOS1 of a real archive, the generated update statements and date
// literals.

#include "Posizioni.h"
#include "DbHelpers.h"
#include "Formats.h"
#include "IBX.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the QApplication on first use and returns the existing one afterwards. The arguments are
// static because QApplication keeps references to them for as long as it lives. If a plain
// QCoreApplication already exists, none is built and the cast gives null, which SetUpTestSuite
// turns into a failure.
QApplication* App() {
    static int argc = 1;
    static char name[] = "test_context";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // This must come before the constructor, which picks the platform plugin. A platform
        // chosen in the environment is kept; offscreen is the fallback for machines without a
        // display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Initialisers depend on this field order: {7, 1, 530} is user 7, situation 1, project 530.
struct Chiave {
    int utente, situazione, progetto;
};

// The tests save and load through Salva and Carica, then check the table with separate SELECTs, so
// they judge what was committed rather than what the widget remembers.
class PosizioniTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(App(), nullptr) << "widgets need a QApplication"; }

    void SetUp() override {
        archivio_.Open(db_);
        tr_.SetDefaultDatabase(&db_);
    }
    // A transaction left running by a test is rolled back while the connection is still open, so
    // no pending work reaches the close.
    void TearDown() override {
        if (tr_.InTransaction())
            tr_.Rollback();
        db_.Close();
    }

    void Esegui(const QString& sql) { testdb::Exec(db_, sql); }

    // One row of a SELECT, read in a transaction of its own (what is committed).
    std::vector<QVariant> Riga(const QString& sql) {
        // Rows after the first are dropped, so a query should select by the full key or be an
        // aggregate.
        const auto righe = testdb::Rows(db_, sql);
        return righe.empty() ? std::vector<QVariant>()
                             : std::vector<QVariant>(righe[0].begin(), righe[0].end());
    }

    // The leading space lets the text follow either an UPDATE or the FROM clause built by Dove.
    static QString Condizione(const Chiave& k) {
        return QStringLiteral(" WHERE CodiceUtente=%1 AND CodiceSituazione=%2 AND "
                              "CodiceProgetto=%3")
            .arg(k.utente)
            .arg(k.situazione)
            .arg(k.progetto);
    }
    static QString Dove(const Chiave& k) { return QStringLiteral(" FROM STOPOS1") + Condizione(k); }
    // PosX, PosY, DimX, DimY of the row, empty when there is none.
    std::vector<QVariant> Posizione(const Chiave& k) {
        return Riga(QStringLiteral("SELECT PosX, PosY, DimX, DimY") + Dove(k));
    }
    // The transaction that wrote the row's current version: it changes with every write.
    qlonglong Versione(const Chiave& k) {
        // -1 means that there is no row, so a comparison with the version of an existing row fails
        // instead of passing by accident.
        const auto r = Riga(QStringLiteral("SELECT RDB$RECORD_VERSION") + Dove(k));
        return r.empty() ? -1 : r[0].toLongLong();
    }
    // COUNT(*) yields one row even on an empty table, which is why the result is indexed without a
    // check.
    int Righe() { return Riga(QStringLiteral("SELECT COUNT(*) FROM STOPOS1"))[0].toInt(); }

    static std::vector<QVariant> Attesa(int x, int y, int w, int h) {
        return {QVariant(x), QVariant(y), QVariant(w), QVariant(h)};
    }
    // Nulls become -99999 because toInt() turns a null into 0, which would look like a stored
    // coordinate of 0.
    static std::vector<int> Interi(const std::vector<QVariant>& r) {
        std::vector<int> out;
        for (const QVariant& v : r)
            out.push_back(v.isNull() ? -99999 : v.toInt());
        return out;
    }

    void Salva(QWidget& w, const Chiave& k) {
        SalvaPosizioneFinestra(&w, k.utente, k.situazione, &db_, k.progetto);
    }
    void Carica(QWidget& w, const Chiave& k) {
        CaricaPosizioneFinestra(&w, k.utente, k.situazione, &db_, k.progetto);
    }

    // Members are destroyed in reverse order: the transaction goes first, then the database, and
    // last the archive they work on.
    testdb::TempArchive archivio_;
    TIBDatabase db_;
    TIBTransaction tr_;
};

// For a window with a frame, pos() includes the frame while width() and height() do not. The tests
// compare values obtained from this same mix.
std::vector<int> Geometria(const QWidget& w) {
    return {w.pos().x(), w.pos().y(), w.width(), w.height()};
}

TEST_F(PosizioniTest, FirstCloseInsertsUnmovedWritesNothingMovedUpdatesThatRowOnly) {
    // The keys differ in the user alone, so a save whose condition left the user out would also
    // touch the other row.
    const Chiave mia{7, 1, 530}, altra{8, 1, 530};
    QWidget w, v;
    w.setGeometry(10, 20, 300, 200);
    v.setGeometry(500, 400, 320, 240);

    Salva(w, mia);
    EXPECT_EQ(Righe(), 1);
    EXPECT_EQ(Interi(Posizione(mia)), (std::vector<int>{10, 20, 300, 200}));
    Salva(v, altra);
    // Taken once both rows exist. From here a changed version reveals a write even when the values
    // written are the same as before.
    const qlonglong versioneMia = Versione(mia), versioneAltra = Versione(altra);

    Salva(w, mia);
    EXPECT_EQ(Versione(mia), versioneMia) << "an unmoved window wrote its row";
    EXPECT_EQ(Righe(), 2);

    struct Caso {
        const char* cosa;
        int x, y, w, h;
    };
    // Each case changes one value from the state before it: x 10 to 15, y 20 to 25, width 300 to
    // 310, height 200 to 210. A change test that ignored one of the four would skip that write and
    // fail here. The order of the cases therefore matters.
    for (const Caso& c : {Caso{"moved", 15, 20, 300, 200}, Caso{"moved down", 15, 25, 300, 200},
                          Caso{"wider", 15, 25, 310, 200}, Caso{"taller", 15, 25, 310, 210}}) {
        SCOPED_TRACE(c.cosa);
        const qlonglong prima = Versione(mia);
        w.setGeometry(c.x, c.y, c.w, c.h);
        Salva(w, mia);
        EXPECT_EQ(Interi(Posizione(mia)), (std::vector<int>{c.x, c.y, c.w, c.h}));
        EXPECT_NE(Versione(mia), prima);
        EXPECT_EQ(Righe(), 2);
        EXPECT_EQ(Versione(altra), versioneAltra);
        EXPECT_EQ(Interi(Posizione(altra)), (std::vector<int>{500, 400, 320, 240}));
    }
}

TEST_F(PosizioniTest, UsersSituationsAndProjectsKeepSeparateRows) {
    // The last three keys differ from the first in one part each: user, situation, project. A key
    // column missing from the condition would merge two rows, giving a count below 4 or a wrong
    // geometry.
    const struct {
        Chiave k;
        int x, y, w, h;
    } casi[] = {
        {{1, 1, 530}, 10, 10, 200, 100},
        {{2, 1, 530}, 20, 30, 210, 110},
        {{1, 2, 530}, 40, 50, 220, 120},
        {{1, 1, 531}, 60, 70, 230, 130},
    };
    for (const auto& c : casi) {
        QWidget w;
        w.setGeometry(c.x, c.y, c.w, c.h);
        Salva(w, c.k);
    }
    EXPECT_EQ(Righe(), 4);
    for (const auto& c : casi) {
        SCOPED_TRACE(testing::Message()
                     << c.k.utente << "/" << c.k.situazione << "/" << c.k.progetto);
        QWidget w;
        // A geometry unlike the four stored ones, so a load that did nothing cannot pass.
        w.setGeometry(0, 0, 50, 50);
        Carica(w, c.k);
        EXPECT_EQ(Geometria(w), (std::vector<int>{c.x, c.y, c.w, c.h}));
    }
}

TEST_F(PosizioniTest, LoadingWithoutARowKeepsTheDesignGeometry) {
    QWidget w;
    w.setGeometry(33, 44, 123, 77);
    Carica(w, {1, 9, 530});
    EXPECT_EQ(Geometria(w), (std::vector<int>{33, 44, 123, 77}));
    // A row whose size was never stored leaves the size alone.
    Esegui(QStringLiteral("INSERT INTO STOPOS1 (CodiceProgetto, CodiceSituazione, CodiceUtente, "
                          "PosX, PosY) VALUES (530, 9, 1, 5, 6)"));
    // PosX and PosY hold 5 and 6 while DimX and DimY are null: the window moves but keeps its 123
    // by 77 size rather than shrinking to zero.
    Carica(w, {1, 9, 530});
    EXPECT_EQ(Geometria(w), (std::vector<int>{5, 6, 123, 77}));
}

TEST_F(PosizioniTest, AShownWindowComesBackWhereItWas) {
    QWidget w;
    w.show();
    w.move(50, 60);
    w.resize(400, 300);
    // Read back from the widget instead of assuming 50, 60, 400, 300, since the platform may
    // adjust a window that is shown.
    const std::vector<int> salvata = Geometria(w);
    Salva(w, {3, 1, 530});
    w.move(0, 0);
    w.resize(100, 100);
    Carica(w, {3, 1, 530});
    EXPECT_EQ(Geometria(w), salvata);
    // Stored again unmoved: nothing to write.
    const qlonglong versione = Versione({3, 1, 530});
    Salva(w, {3, 1, 530});
    EXPECT_EQ(Versione({3, 1, 530}), versione);
}

TEST_F(PosizioniTest, ColumnsBeyondThePositionKeepTheirValuesOnUpdate) {
    Esegui(QStringLiteral("ALTER TABLE STOPOS1 ADD NOTA VARCHAR(20)"));
    const Chiave k{4, 2, 530};
    QWidget w;
    w.setGeometry(10, 20, 300, 200);
    Salva(w, k);
    // These values are set after the insert, so the next save finds a row with data that it does
    // not manage. An update that rewrote the whole row would lose them.
    Esegui(QStringLiteral("UPDATE STOPOS1 SET Info1=5, Info3=6, Info4=1, NOTA='resta'") +
           Condizione(k));

    w.setGeometry(11, 21, 301, 201);
    Salva(w, k);
    const auto r =
        Riga(QStringLiteral("SELECT PosX, PosY, DimX, DimY, Info1, Info3, Info4, NOTA") + Dove(k));
    ASSERT_EQ(r.size(), 8u);
    // The first seven columns are numeric; NOTA, the eighth, is text and is compared apart.
    EXPECT_EQ(Interi({r.begin(), r.begin() + 7}), (std::vector<int>{11, 21, 301, 201, 5, 6, 1}));
    EXPECT_EQ(r[7].toString(), QStringLiteral("resta"));
}

// ---------------------------------------------------------------------------------------------
// Statement builder

TEST_F(PosizioniTest, GeneratedStatementsFollowTheColumnsOfTheQuery) {
    Esegui(QStringLiteral("CREATE TABLE PICCOLA (A INTEGER NOT NULL, B VARCHAR(10), C DATE)"));
    TIBQuery q;
    q.SetDatabase(&db_);
    q.SQL = {QStringLiteral("SELECT * FROM PICCOLA")};
    TIBUpdateSQL u;
    // Text already present must be replaced, not extended: the expected ModifySQL begins directly
    // with UPDATE.
    u.ModifySQL = {QStringLiteral("old text")};
    GeneraSQLAggiornamento(q, QStringLiteral("PICCOLA"), QStringLiteral("UPDATE"), u);
    // The kind is recognised in any case: "UPDATE", "insert" and "Update" are all accepted in this
    // test.
    GeneraSQLAggiornamento(q, QStringLiteral("PICCOLA"), QStringLiteral("insert"), u);
    // One line per column, with a comma after all but the last. There is no WHERE, which the
    // caller has to add before the statement is used.
    EXPECT_EQ(u.ModifySQL, (QStringList{"UPDATE \"PICCOLA\"", "SET", "A=:A,", "B=:B,", "C=:C"}));
    EXPECT_EQ(u.InsertSQL, (QStringList{"INSERT INTO \"PICCOLA\"", "(", "A,", "B,", "C", ")",
                                        "VALUES", "(", ":A,", ":B,", ":C", ")"}));
    // The columns are found without leaving the query open.
    EXPECT_FALSE(q.Active());

    // Columns in the order of the statement; the table name keeps its case.
    TIBQuery parte;
    parte.SetDatabase(&db_);
    parte.SQL = {QStringLiteral("SELECT C, A"), QStringLiteral("FROM PICCOLA")};
    TIBUpdateSQL v;
    GeneraSQLAggiornamento(parte, QStringLiteral("Piccola"), QStringLiteral("Update"), v);
    EXPECT_EQ(v.ModifySQL, (QStringList{"UPDATE \"Piccola\"", "SET", "C=:C,", "A=:A"}));
    EXPECT_TRUE(v.InsertSQL.isEmpty());
    // Another kind changes nothing.
    GeneraSQLAggiornamento(parte, QStringLiteral("Piccola"), QStringLiteral("DELETE"), v);
    EXPECT_EQ(v.ModifySQL.size(), 4);
    EXPECT_TRUE(v.InsertSQL.isEmpty() && v.DeleteSQL.isEmpty());

    // The statements write through the query, with the caller's condition.
    u.ModifySQL << QStringLiteral("WHERE A=:OLD_A");
    q.UpdateObject = &u;
    q.Open();
    // The first Post goes through InsertSQL and the second, after Edit, through ModifySQL, so both
    // generated statements are executed.
    q.Append();
    q.FieldByName(QStringLiteral("A"))->SetAsInteger(1);
    q.FieldByName(QStringLiteral("B"))->SetAsString(QStringLiteral("uno"));
    q.FieldByName(QStringLiteral("C"))->SetAsDate(QDate(2024, 3, 7));
    q.Post();
    q.Edit();
    q.FieldByName(QStringLiteral("B"))->SetAsString(QStringLiteral("primo"));
    q.Post();
    q.Close();
    // Riga reads in a transaction of its own and sees committed rows, so the commit has to come
    // first.
    db_.DefaultTransaction()->Commit();
    const auto r = Riga(QStringLiteral("SELECT A, B, C FROM PICCOLA"));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].toInt(), 1);
    EXPECT_EQ(r[1].toString(), QStringLiteral("primo"));
    EXPECT_EQ(r[2].toDate(), QDate(2024, 3, 7));
}

TEST(DataSQLTest, DatesAreMonthDayYearBetweenApostrophes) {
    const struct {
        QDate data;
        const char* attesa;
    } casi[] = {
        {QDate(2024, 3, 7), "'03/07/2024'"},
        {QDate(1999, 12, 31), "'12/31/1999'"},
        {QDate(2000, 1, 1), "'01/01/2000'"},
    };
    // A reference to the settings shared by the whole process, hence the copy taken below and put
    // back at the end.
    formats::Settings& s = formats::Current();
    const formats::Settings prima = s;
    // The result must keep its slashes even when the current separator is a dash: 7 March 2024 is
    // '03/07/2024' in both rounds, since SQL text may not depend on display settings.
    for (const QChar separatore : {QLatin1Char('/'), QLatin1Char('-')}) {
        s.DateSeparator = separatore;
        for (const auto& c : casi)
            EXPECT_EQ(DataSQL(c.data), QLatin1String(c.attesa))
                << "separator " << separatore.toLatin1();
    }
    s = prima;
}

} // namespace
