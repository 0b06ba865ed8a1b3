// The grid's search: the condition and ordering lines, typing with and without the timer, Enter,
// Escape and the close box, the all-fields mode, dates and numbers typed in part, the row filter
// of table and in-memory sources, the dialog's position and choices, and a search that lasts
// through the host's reopenings until it is cancelled.

#include "GridFixture.h"

#include "FormHelpers.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "RQXTGrid.h"
#include "StQXTGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

using ricerca::Genere;

// The tests compare this text whole with the recorded message, accents and spacing included, so
// rewording it in the grid fails ARefusedColumnOpensNoDialog even when the refusal itself still
// works.
const QString kRifiuto = QStringLiteral(
    "Attenzione: Non è possibile eseguire la ricerca su un campo non indicizzato di una tabella "
    "di grandi dimensioni");
const QString kDataNonValida =
    QStringLiteral("Data non valida: scrivere la data come gg/mm/aaaa (ad esempio 07/03/2024)");
const QString kNumeroNonValido =
    QStringLiteral("Valore non valido: la ricerca \">=\" su un campo numerico vuole un numero");
const QString kBaseConWhere = QStringLiteral("SELECT * FROM ARTICOLI WHERE PREZZO > 0");

// A line as written with its values between apostrophes, turned into the line the grid builds:
// each literal becomes a parameter (RICERCA, then RICERCA_INIZIO) with the literal's type and
// length, bound to the literal's text.
ricerca::Righe ConParametro(const QString& conLetterali) {
    // The pattern takes whatever lies between two apostrophes, so an expected value cannot contain
    // one. The tables write "´" there, which is also the character the grid puts in place of a
    // typed apostrophe.
    static const QRegularExpression letterale(QStringLiteral("'([^']*)'"));
    ricerca::Righe r;
    QString riga = conLetterali;
    // Each replacement removes the literal it matched, so the next round's search finds the
    // following one. The order of the names therefore decides the binding: in "LIKE 'Ab%' AND ...
    // STARTING WITH 'Ab'", RICERCA takes "Ab%" with VARCHAR(3) and RICERCA_INIZIO takes "Ab" with
    // VARCHAR(2). A line with one literal leaves the loop at the second round with one parameter.
    for (const QString& nome : {ricerca::kParametro, ricerca::kParametroInizio}) {
        const QRegularExpressionMatch m = letterale.match(riga);
        if (!m.hasMatch())
            break;
        // The value is stored without its apostrophes, and the same capture gives the VARCHAR
        // length. The length counts QString characters, not bytes: "DELL´O%" gives 7, although "´"
        // takes two bytes in UTF-8.
        r.parametri.push_back({nome, m.captured(1)});
        riga.replace(
            m.capturedStart(), m.capturedLength(),
            QStringLiteral("CAST(:%1 AS VARCHAR(%2))").arg(nome).arg(m.captured(1).size()));
    }
    r.righe << riga;
    return r;
}

// The same for a date line: each 'mm/dd/yyyy' becomes RICERCA, then RICERCA2, bound to the date.
ricerca::Righe ConDate(const QString& conLetterali) {
    static const QRegularExpression letterale(QStringLiteral("'(\\d\\d)/(\\d\\d)/(\\d{4})'"));
    ricerca::Righe r;
    QString riga = conLetterali;
    const QString nomi[] = {ricerca::kParametro, ricerca::kParametroFine};
    for (const QString& nome : nomi) {
        const QRegularExpressionMatch m = letterale.match(riga);
        if (!m.hasMatch())
            break;
        // The literal has the month first while QDate wants year, month, day, hence the captures
        // in the order 3, 1, 2: '03/07/2024' is 7 March 2024. The bound value is a QDate and not a
        // text, so the comparison in ConfrontaRighe is between dates.
        r.parametri.push_back(
            {nome, QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt())});
        // Unlike the text values, a date parameter stands bare in the line, with no CAST around it
        // and no length to work out.
        riga.replace(m.capturedStart(), m.capturedLength(), QLatin1Char(':') + nome);
    }
    r.righe << riga;
    return r;
}

// Parameters are compared by position, so a builder that returns the right pairs in another order
// fails here. `caso` is printed with each failure, because one test runs a whole table of cases
// through this function.
void ConfrontaRighe(const ricerca::Righe& ottenute, const ricerca::Righe& attese,
                    const std::string& caso) {
    EXPECT_EQ(ottenute.righe, attese.righe) << caso;
    // This has to be an ASSERT: the loop below indexes both vectors with the expected size, and a
    // shorter result would be read past its end. It returns from this function alone, so the
    // calling test goes on with its next case.
    ASSERT_EQ(ottenute.parametri.size(), attese.parametri.size()) << caso;
    for (size_t i = 0; i < attese.parametri.size(); ++i) {
        EXPECT_EQ(ottenute.parametri[i].nome, attese.parametri[i].nome) << caso;
        EXPECT_EQ(ottenute.parametri[i].valore, attese.parametri[i].valore) << caso;
    }
}

// Waits, handling events, until the condition holds; false when it has not within 5 s.
bool Attendi(const std::function<bool()>& condizione) {
    // The condition is tried before the clock is looked at, so one that already holds returns at
    // once. Events must be processed between the tries because a QTimer fires from the event loop;
    // with sleeps alone the search timer would not expire and the wait would run to its limit.
    QElapsedTimer t;
    t.start();
    while (!condizione()) {
        if (t.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

TEST(SearchLines, ConditionLinesOfTextNumericAndBlobColumns) {
    // The two bases differ in what decides the first word of the condition: without a WHERE the
    // line opens with "WHERE", with one it opens with "AND". The second base is in lower case, so
    // the keyword must be recognised whatever its case.
    const QStringList senzaWhere{QStringLiteral("SELECT"), QStringLiteral("  *"),
                                 QStringLiteral("FROM"), QStringLiteral("  ARTICOLI")};
    const QStringList conWhere{QStringLiteral("select *"), QStringLiteral("from articoli"),
                               QStringLiteral("where prezzo > 0")};
    // In `tipo`, 0 is ">=", 1 is "contains" and 2 is "begins with". With type 2 the STARTING WITH
    // part stops at the first wildcard: "a_b" gives 'A'. When the text opens with a wildcard, as
    // "%b" does, nothing is left to start with, so that part and its parameter are both absent.
    const struct {
        bool where;
        Genere genere;
        int tipo;
        bool maiuscole;
        const char* testo;
        const char* attesa; // the line with its value as a literal
    } casi[] = {
        {false, Genere::Testo, 1, true, "ab", "WHERE(UPPER(ARTICOLI.NOME) LIKE '%AB%')"},
        {true, Genere::Testo, 1, true, "ab", "AND(UPPER(ARTICOLI.NOME) LIKE '%AB%')"},
        {false, Genere::Testo, 0, true, "ab", "WHERE(UPPER(ARTICOLI.NOME) >= 'AB')"},
        // "Begins with" also names the text before the first wildcard, for the index.
        {false, Genere::Testo, 2, false, "Ab",
         "WHERE(ARTICOLI.NOME LIKE 'Ab%' AND ARTICOLI.NOME STARTING WITH 'Ab')"},
        // The apostrophe becomes "´"; "%" and "_" stay wildcards.
        {false, Genere::Testo, 2, true, "dell'o",
         "WHERE(UPPER(ARTICOLI.NOME) LIKE 'DELL´O%' AND UPPER(ARTICOLI.NOME) STARTING WITH "
         "'DELL´O')"},
        {false, Genere::Testo, 1, false, "a%b_c", "WHERE(ARTICOLI.NOME LIKE '%a%b_c%')"},
        {true, Genere::Testo, 2, true, "a_b",
         "AND(UPPER(ARTICOLI.NOME) LIKE 'A_B%' AND UPPER(ARTICOLI.NOME) STARTING WITH 'A')"},
        {false, Genere::Testo, 2, true, "%b", "WHERE(UPPER(ARTICOLI.NOME) LIKE '%B%')"},
        {false, Genere::Blob, 2, true, "ab", "WHERE(ARTICOLI.MEMO LIKE 'ab%')"},
        // Upper case one character at a time: "ß" stays one character.
        {false, Genere::Testo, 0, true, "straße", "WHERE(UPPER(ARTICOLI.NOME) >= 'STRAßE')"},
        // Numbers and blobs are never upper-cased; a decimal comma becomes a point.
        {false, Genere::Numerico, 0, true, "1,5", "WHERE(ARTICOLI.PREZZO >= '1.5')"},
        {true, Genere::Numerico, 1, true, "2", "AND(ARTICOLI.PREZZO LIKE '%2%')"},
        {false, Genere::Numerico, 0, true, "1a", "WHERE(ARTICOLI.PREZZO >= '1a')"},
        {false, Genere::Blob, 1, true, "ab", "WHERE(ARTICOLI.MEMO LIKE '%ab%')"},
    };
    for (const auto& c : casi) {
        // The table holds UTF-8 text such as "ß" and "´", so it is decoded explicitly. Read as
        // Latin-1, each of those would become two characters and the expected VARCHAR lengths
        // would be wrong.
        const QString testo = QString::fromUtf8(c.testo);
        const QString espressione = c.genere == Genere::Numerico ? QStringLiteral("ARTICOLI.PREZZO")
                                    : c.genere == Genere::Blob   ? QStringLiteral("ARTICOLI.MEMO")
                                                                 : QStringLiteral("ARTICOLI.NOME");
        // Parola chooses the joining word from the base statement and Condizione builds the line
        // with it; ConParametro turns the readable expectation into the same form. Text and bound
        // values are thus checked together for each case.
        ConfrontaRighe(ricerca::Condizione(ricerca::Parola(c.where ? conWhere : senzaWhere),
                                           espressione, c.genere, c.tipo, c.maiuscole, testo),
                       ConParametro(QString::fromUtf8(c.attesa)), c.attesa);
    }

    const QDate prima(2024, 3, 7), seconda(2024, 3, 9);
    ConfrontaRighe(ricerca::CondizioneDate(QStringLiteral("WHERE"), QStringLiteral("ARTICOLI.DATA"),
                                           prima, std::nullopt),
                   ConDate(QStringLiteral("WHERE(ARTICOLI.DATA >= '03/07/2024')")), "one date");
    // The second date adds another bracketed comparison on the same line, with its own "AND",
    // rather than a second line. Both bounds include their date, and the second one is bound as
    // RICERCA2.
    ConfrontaRighe(ricerca::CondizioneDate(QStringLiteral("AND"), QStringLiteral("ARTICOLI.DATA"),
                                           prima, seconda),
                   ConDate(QStringLiteral("AND(ARTICOLI.DATA >= '03/07/2024')AND(ARTICOLI.DATA "
                                          "<= '03/09/2024')")),
                   "two dates");
}

TEST(SearchLines, OrderingAllFieldsLinesAndWhatCountsAsADate) {
    // The codes are those of the dialog's ordering choice: 1 ascending, 2 descending, 0 no line at
    // all. UPPER goes around the column when the flag is set, so that the order ignores case in
    // the same way as the condition.
    const struct {
        int ordinamento;
        bool maiuscoleTesto;
        const char* attesa;
    } ordini[] = {
        {1, true, "ORDER BY UPPER(ARTICOLI.NOME)"},
        {1, false, "ORDER BY ARTICOLI.NOME"},
        {2, true, "ORDER BY UPPER(ARTICOLI.NOME) DESC"},
        {2, false, "ORDER BY ARTICOLI.NOME DESC"},
        {0, true, ""},
    };
    for (const auto& o : ordini)
        EXPECT_EQ(ricerca::RigaOrdinamento(o.ordinamento, QStringLiteral("ARTICOLI.NOME"),
                                           o.maiuscoleTesto),
                  QString::fromLatin1(o.attesa))
            << o.attesa;

    const QStringList origini{QStringLiteral("ARTICOLI.CODICE"), QStringLiteral("ARTICOLI.NOME")};
    // The length is that of the value after the replacement and the upper-casing: "dell'o" becomes
    // "DELL´O", six characters.
    const QString p = QStringLiteral("CAST(:RICERCA AS VARCHAR(6))");
    for (const auto& [base, parola] :
         {std::pair{QStringList{QStringLiteral("SELECT * FROM ARTICOLI")}, "WHERE("},
          std::pair{QStringList{QStringLiteral("SELECT * FROM ARTICOLI"),
                                QStringLiteral("where prezzo > 0")},
                    "AND("}}) {
        // The result is one line that opens the bracket, one line for each column and one that
        // closes it. The first column has no "OR" and the following ones do, which keeps the whole
        // alternative in one group behind the "WHERE(" or "AND(".
        const ricerca::Righe r = ricerca::RigheGeneriche(base, origini, QStringLiteral("dell'o"));
        EXPECT_EQ(r.righe, (QStringList{QString::fromLatin1(parola),
                                        "(ARTICOLI.CODICE CONTAINING " + p + ")",
                                        "OR(ARTICOLI.NOME CONTAINING " + p + ")", ")"}));
        // Both column lines name the same RICERCA, so a single bound value serves them all,
        // however many columns the grid has.
        ASSERT_EQ(r.parametri.size(), 1u);
        EXPECT_EQ(r.parametri[0].valore, QString::fromUtf8("DELL´O"));
    }
    // With no columns to search, no line is produced. An opening and a closing bracket with
    // nothing between them would not be valid SQL.
    EXPECT_TRUE(ricerca::RigheGeneriche({"SELECT 1 FROM RDB$DATABASE"}, {}, "x").righe.isEmpty());

    // A date counts when it has two digits for day and month, four for the year, and exists in the
    // calendar, so 31/02/2024 fails. The first accepted day is 31/12/1899, one day after the
    // refused 30/12/1899. A trailing blank is enough to refuse the text.
    const struct {
        const char* testo;
        bool data;
    } date[] = {{"07/03/2024", true},   {"31/12/1899", true}, {"30/12/1899", false},
                {"7/3/2024", false},    {"07/03/24", false},  {"31/02/2024", false},
                {"07/03/2024 ", false}, {"", false}};
    for (const auto& d : date)
        EXPECT_EQ(ricerca::DataCompleta(QString::fromLatin1(d.testo)).has_value(), d.data)
            << d.testo;

    // These are the rules for rows filtered in the program, with the same type codes as the SQL
    // lines. Type 0 compares in order, so "Dado" passes for "C" while "Bullone" does not, and an
    // equal text passes. An empty search text lets an empty field through.
    const struct {
        const char* campo;
        const char* cercato;
        bool maiuscole;
        int tipo;
        bool passa;
    } filtri[] = {
        {"Vite", "vi", true, 2, true},    {"Vite", "vi", false, 2, false},
        {"Bullone", "LL", true, 1, true}, {"Bullone", "LL", false, 1, false},
        {"Dado", "C", false, 0, true},    {"Bullone", "C", false, 0, false},
        {"Dado", "Dado", false, 0, true}, {"", "", false, 2, true},
    };
    for (const auto& f : filtri)
        EXPECT_EQ(ricerca::Passa(QString::fromLatin1(f.campo), QString::fromLatin1(f.cercato),
                                 f.maiuscole, f.tipo),
                  f.passa)
            << f.campo << " " << f.cercato << " " << f.tipo;
}

// Widens the ARTICOLI of the base fixture with a date, a timestamp and a text blob, and adds a
// sixth row whose name holds "´" and an accented letter. That row has no dates, so no date search
// finds it. Tests that expect six rows rely on it.
class SearchTest : public GridTest {
protected:
    // The base SetUp runs first because the script needs its database and its ARTICOLI rows.
    // Inside the script the first COMMIT has to come before the updates: Firebird does not let
    // statements use the new columns until the change of the table is committed.
    void SetUp() override {
        GridTest::SetUp();
        RunSqlScript(db_, QString::fromUtf8(R"(
ALTER TABLE ARTICOLI ADD DATA DATE, ADD ISTANTE TIMESTAMP, ADD MEMO BLOB SUB_TYPE TEXT;
COMMIT;
UPDATE ARTICOLI SET DATA = '2024-03-01', ISTANTE = '2024-03-01 08:00:00' WHERE NOME = 'Vite';
UPDATE ARTICOLI SET DATA = '2024-03-05', ISTANTE = '2024-03-07 00:00:00' WHERE NOME = 'Dado';
UPDATE ARTICOLI SET DATA = '2024-03-07', ISTANTE = '2024-03-07 10:30:00' WHERE NOME = 'Rondella';
UPDATE ARTICOLI SET DATA = '2024-03-09', ISTANTE = '2024-03-09 00:00:00' WHERE NOME = 'Bullone';
UPDATE ARTICOLI SET DATA = '2024-03-15', ISTANTE = '2024-03-09 18:00:00' WHERE NOME = 'Chiodo';
INSERT INTO ARTICOLI (CODICE, VARIANTE, NOME, PREZZO, NOTE, MEMO)
    VALUES ('E', 1, 'Dell´Orto città', 15, 'vite', 'vite del 50%');
COMMIT;
)"));
    }

    // The timer of the user's settings row: AbilitaTimerRic (read when the source is assigned).
    void Timer(bool acceso) {
        // The tests that switch the timer off call this before they build their Host, since the
        // setting is not read again at each search. Without the row the grid has TimerRicerca on,
        // as WithTheTimerTheSearchRunsOnceAfterTheLastKey asserts.
        Exec(QStringLiteral("INSERT INTO SETGRID VALUES (7, 530, NULL, NULL, NULL, %1, 0)")
                 .arg(acceso ? 1 : 0));
    }

    // Opens the search on the field and lets `azioni` work the dialog; the number of dialogs
    // shown.
    static int Ricerca(TQXTGrid& grid, const QString& campo,
                       const std::function<void(TRQXTGridForm&)>& azioni) {
        // ApriRicerca searches the selected column, so the selection must come before the call.
        // The hook must exist by then too, because the modal dialog runs inside ApriRicerca and
        // `azioni` works it while that call is still in progress.
        grid.SetSelectedIndex(Colonna(grid, campo));
        ModalHook hook([&](QDialog* d) {
            auto* f = qobject_cast<TRQXTGridForm*>(d);
            EXPECT_NE(f, nullptr);
            // EXPECT_NE records the failure and goes on, so the pointer needs its own test before
            // it is used.
            if (f)
                azioni(*f);
            return d->result();
        });
        grid.ApriRicerca();
        // A refused search opens nothing and gives 0, which is how ARefusedColumnOpensNoDialog
        // tells a refusal from a dialog that was opened and closed.
        return hook.Calls();
    }

    // The dialog's row of STOPOS1 (situation 2, user 7, project 530): PosX, PosY, Info3, Info4,
    // Info1 and the record version; empty without a row.
    QVariantList RigaPosizione() {
        // The list has seven values, and the tests use their positions: DimX is at 5 and the
        // record version at 6. Firebird's RDB$RECORD_VERSION changes when another transaction
        // updates the row, even with equal values, so an unchanged version shows that nothing was
        // written.
        const auto righe = testdb::Rows(
            db_, QStringLiteral("SELECT PosX, PosY, Info3, Info4, Info1, DimX, RDB$RECORD_VERSION "
                                "FROM STOPOS1 WHERE CodiceProgetto=530 AND CodiceSituazione=2 AND "
                                "CodiceUtente=7"));
        return righe.empty() ? QVariantList() : righe.front();
    }
};

// A host that brackets the grid's searches as the launch browser does (its tag 1 from the start
// to the end of a search), and records the events.
struct Host : Lista {
    // The indexed fields listed here are what lets the tests search all these columns without the
    // refusal. A test that wants the refusal, or another table, changes the grid's properties
    // after building the Host and before calling Apri.
    explicit Host(TIBDatabase& db, TIBTransaction& tr) : Lista(db, tr) {
        grid->CampiIndicizzati =
            QStringLiteral("NOME;PREZZO;CODICE;VARIANTE;NOTE;DATA;ISTANTE;MEMO");
        // Both handlers set Tag to a fixed value instead of counting up and down. This matters
        // because starts and ends do not come in pairs: Enter gives two ends for one start, and an
        // all-fields search followed by a normal one gives two starts for one end.
        grid->OnInizioRicerca = [this](QObject*) {
            grid->Tag = 1;
            eventi << QStringLiteral("inizio");
        };
        grid->OnFineRicerca = [this](QObject*) {
            grid->Tag = 0;
            eventi << QStringLiteral("fine");
        };
    }
    QStringList eventi;
};

TEST_F(SearchTest, TypingWithoutTheTimerRunsOneQueryPerKeyWithTheApostropheReplaced) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    ASSERT_FALSE(h.grid->TimerRicerca);
    // Taken after the first opening, so the differences below count just the reopenings that the
    // dialog causes.
    const int prima = h.apertureHost;
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        f.EditTipoRicerca->SetItemIndex(2);
        QTest::keyClicks(f.EditStringa, "del");
        // Three keys, three reopenings. The choice of the search type made just before, with the
        // box still empty, is not among them, otherwise the count would be four.
        EXPECT_EQ(h.apertureHost, prima + 3);
        QTest::keyClicks(f.EditStringa, "l'o");
        EXPECT_EQ(f.EditStringa->text(), QString::fromUtf8("dell´o"));
        EXPECT_EQ(h.apertureHost, prima + 6);
        EXPECT_EQ(Valori(h.query, "NOME"), QStringList{QString::fromUtf8("Dell´Orto città")});
        // The typed "dell'o" has become "DELL´O": with the closing "%" it has 7 characters for
        // LIKE, without it 6 for STARTING WITH. The ordering is the dialog's initial one,
        // ascending on the upper-case name.
        EXPECT_EQ(h.query.SQL,
                  h.base + QStringList({"WHERE(UPPER(ARTICOLI.NOME) LIKE CAST(:RICERCA AS "
                                        "VARCHAR(7)) AND UPPER(ARTICOLI.NOME) STARTING WITH "
                                        "CAST(:RICERCA_INIZIO AS VARCHAR(6)))",
                                        "ORDER BY UPPER(ARTICOLI.NOME)"}));
        EXPECT_EQ(h.query.Params().Get("RICERCA"), QString::fromUtf8("DELL´O%"));
        // Pasted text gets "´" too, and is one change of the box.
        f.EditStringa->clear();
        // Emptying the box is itself a change and reopens the query, so the count is taken again
        // here to leave the paste alone in the next difference.
        const int dopoCancellato = h.apertureHost;
        QGuiApplication::clipboard()->setText(QStringLiteral("dell'orto"));
        QTest::keyClick(f.EditStringa, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(f.EditStringa->text(), QString::fromUtf8("dell´orto"));
        EXPECT_EQ(h.apertureHost, dopoCancellato + 1);
        EXPECT_EQ(Valori(h.query, "NOME"), QStringList{QString::fromUtf8("Dell´Orto città")});
        f.close();
    });
    // The host's statement runs without parameter parsing; the search's with it.
    EXPECT_TRUE(h.query.ParamCheck);
    // Many queries ran while the dialog was open, yet the host sees one start and one end: the
    // events enclose the dialog and not the single query.
    EXPECT_EQ(h.eventi, (QStringList{"inizio", "fine"}));
}

TEST_F(SearchTest, WildcardsApostrophesAndLongTextsReachTheServerAsValues) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    const QString lungo = QStringLiteral("una descrizione molto più lunga della colonna");
    // The wildcards keep their meaning inside a bound value: "d_d" finds "Dado", and "o%o" finds
    // the two names with an "o" on either side of something, CHIODO and DELL´ORTO CITTÀ. A lone
    // "%" matches every name.
    const struct {
        int tipo;
        QString testo;
        QStringList nomi; // ascending on the upper-case name
    } casi[] = {
        {2, QStringLiteral("d_d"), {"Dado"}},
        {2, QStringLiteral("dell'"), {QString::fromUtf8("Dell´Orto città")}},
        {1, QStringLiteral("o%o"), {"Chiodo", QString::fromUtf8("Dell´Orto città")}},
        {1,
         QStringLiteral("%"),
         {"Bullone", "Chiodo", "Dado", QString::fromUtf8("Dell´Orto città"), "Rondella", "Vite"}},
        {1, lungo, {}},
        {0, lungo, {}},
        {2, lungo, {}},
    };
    MessageRecorder rec;
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        for (const auto& c : casi) {
            f.EditTipoRicerca->SetItemIndex(c.tipo);
            f.EditStringa->setText(c.testo);
            EXPECT_EQ(Valori(h.query, "NOME"), c.nomi) << c.testo.toStdString();
        }
        f.close();
    });
    // A statement refused by the server would appear as a message, and the rows alone might not
    // reveal it. The empty recorder shows that each text was accepted.
    EXPECT_TRUE(rec.Empty()) << rec.Texts().join(" | ").toStdString();
}

TEST_F(SearchTest, WithTheTimerTheSearchRunsOnceAfterTheLastKey) {
    Host h(db_, tr_);
    h.Apri();
    ASSERT_TRUE(h.grid->TimerRicerca);
    const int prima = h.apertureHost;
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        // The two keys come faster than the timer's delay, so the second arrives while the first
        // is still pending. No query may have run yet, and the timer must be active.
        QTest::keyClicks(f.EditStringa, "ro");
        EXPECT_EQ(h.apertureHost, prima);
        EXPECT_TRUE(h.grid->TimerDiRicerca->isActive());
        EXPECT_TRUE(Attendi([&] { return h.apertureHost > prima; }));
        // Attendi stops at the first reopening; the exact count then shows that the two keys were
        // joined into one search and did not queue two.
        EXPECT_EQ(h.apertureHost, prima + 1);
        EXPECT_FALSE(h.grid->TimerDiRicerca->isActive());
        EXPECT_EQ(Valori(h.query, "NOME"), (QStringList{"Rondella", "Vite"}));
        // "&+" acts as a change of the text.
        f.ButtonAggRete->click();
        // The timer is left running on purpose when the dialog closes. The checks after the dialog
        // then prove that closing stops it and that the pending search adds no reopening.
        EXPECT_TRUE(h.grid->TimerDiRicerca->isActive());
        f.close();
    });
    // A pending search never runs after the dialog has gone.
    EXPECT_FALSE(h.grid->TimerDiRicerca->isActive());
    EXPECT_EQ(h.apertureHost, prima + 1);
}

TEST_F(SearchTest, EnterEscapeAndTheCloseBox) {
    Timer(false);
    // Enter gives "fine" twice, once more than the other two ways of closing, so the host's
    // handler for the end must bear being called again. Escape is the way out that also drops the
    // condition.
    const struct {
        const char* chiusura;
        bool condizioneResta;
        QStringList eventi;
    } casi[] = {
        {"Enter", true, {"inizio", "fine", "fine"}},
        {"Escape", false, {"inizio", "fine"}},
        {"close box", true, {"inizio", "fine"}},
    };
    for (const auto& c : casi) {
        // A new host for each way of closing: its event list starts empty, and no condition left
        // by the previous case can reach the next one.
        Host h(db_, tr_);
        h.Apri();
        const QString modo = QString::fromLatin1(c.chiusura);
        Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
            QTest::keyClicks(f.EditStringa, "d");
            if (modo == "Enter")
                QTest::keyClick(f.EditStringa, Qt::Key_Return);
            else if (modo == "Escape")
                QTest::keyClick(f.EditStringa, Qt::Key_Escape);
            else
                f.close();
            EXPECT_FALSE(f.isVisible()) << c.chiusura;
        });
        EXPECT_EQ(h.eventi, c.eventi) << c.chiusura;
        // However the dialog is closed, the searched field is released, while the text "d" stays
        // in the grid. After Escape the remembered text therefore does not mean that a search is
        // in force; CondizioneRicerca tells that.
        EXPECT_TRUE(h.grid->CampoRicerca.isEmpty()) << c.chiusura;
        EXPECT_EQ(h.grid->TestoRicerca, "d") << c.chiusura;
        if (c.condizioneResta) {
            // The initial type is ">=", so "d" leaves the names from "D" onwards in upper case:
            // Bullone and Chiodo drop out and the other four stay, sorted by name.
            EXPECT_EQ(h.grid->CondizioneRicerca,
                      "WHERE(UPPER(ARTICOLI.NOME) >= CAST(:RICERCA AS VARCHAR(1)))")
                << c.chiusura;
            EXPECT_EQ(
                Valori(h.query, "NOME"),
                (QStringList{"Dado", QString::fromUtf8("Dell´Orto città"), "Rondella", "Vite"}))
                << c.chiusura;
        } else {
            // Back to the base statement, in the grid's own order.
            EXPECT_TRUE(h.grid->CondizioneRicerca.isEmpty());
            EXPECT_EQ(h.query.SQL,
                      h.base + QStringList{"ORDER BY ARTICOLI.VARIANTE,ARTICOLI.CODICE"});
            EXPECT_EQ(Valori(h.query, "NOME").size(), 6);
            EXPECT_FALSE(h.query.ParamCheck);
        }
    }
}

TEST_F(SearchTest, AllFieldsModeFiltersOnEveryColumnWithAnOrigin) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    const int prima = h.apertureHost;
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        EXPECT_EQ(f.windowTitle(), "Ricerca su NOME");
        // "Esegui" belongs to the all-fields mode: it is disabled here, enabled by the tick and
        // disabled again when the tick is removed. In that mode it is what starts the search.
        EXPECT_FALSE(f.ButtonEsegui->isEnabled());
        ASSERT_TRUE(f.EditGenerica->isEnabled());
        f.EditGenerica->click();
        EXPECT_EQ(f.windowTitle(), "Ricerca su TUTTI i campi");
        for (QWidget* w : std::initializer_list<QWidget*>{f.EditTipoRicerca, f.EditUpper,
                                                          f.ButtonAggRete, f.EditOrdinamento})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(f.ButtonEsegui->isEnabled());
        // Typing, Enter and Escape do nothing in this mode.
        QTest::keyClicks(f.EditStringa, "vite");
        QTest::keyClick(f.EditStringa, Qt::Key_Return);
        QTest::keyClick(f.EditStringa, Qt::Key_Escape);
        EXPECT_TRUE(f.isVisible());
        // Still the count from before the dialog: neither the tick nor the text nor the two keys
        // reopened the query.
        EXPECT_EQ(h.apertureHost, prima);

        f.ButtonEsegui->click();
        EXPECT_EQ(h.apertureHost, prima + 1);
        // NOME is "Vite", NOTE "vite" and MEMO "vite del 50%": every field with an origin.
        EXPECT_EQ(Valori(h.query, "CODICE"), (QStringList{"B", "E"}));
        const QString p = QStringLiteral("CAST(:RICERCA AS VARCHAR(4))");
        const QStringList sql = h.query.SQL;
        ASSERT_GT(sql.size(), h.base.size() + 2);
        EXPECT_EQ(sql.mid(0, h.base.size()), h.base);
        EXPECT_EQ(sql[h.base.size()], "WHERE(");
        EXPECT_EQ(sql[h.base.size() + 1], "(ARTICOLI.CODICE CONTAINING " + p + ")");
        EXPECT_EQ(sql[h.base.size() + 3], "OR(ARTICOLI.NOME CONTAINING " + p + ")");
        EXPECT_EQ(sql.last(), ")");
        // One line for each field, plus the opening and the closing one. This holds because every
        // column here has an origin and "vite" is plain text that number and date columns can be
        // compared with too; a text such as "città" would leave those columns out.
        EXPECT_EQ(sql.size(), h.base.size() + 2 + h.query.FieldCount());
        // The all-fields filter lives just in the current statement and is not kept as the grid's
        // condition. That is why it does not outlast the next rebuilding of the statement, as
        // TheAllFieldsFilterGoesWithTheNextReordering checks.
        EXPECT_TRUE(h.grid->CondizioneRicerca.isEmpty());

        // Unticked: typing searches the single column again.
        f.EditGenerica->click();
        EXPECT_EQ(f.windowTitle(), "Ricerca su NOME");
        EXPECT_TRUE(f.EditOrdinamento->isEnabled());
        EXPECT_FALSE(f.ButtonEsegui->isEnabled());
        f.EditTipoRicerca->SetItemIndex(1);
        f.EditStringa->setText(QStringLiteral("ull"));
        // One reopening for "Esegui" and one for the new text. Removing the tick and choosing
        // another type caused none, although the box still held "vite".
        EXPECT_EQ(h.apertureHost, prima + 2);
        EXPECT_EQ(Valori(h.query, "NOME"), QStringList{"Bullone"});
        f.close();
    });
    EXPECT_EQ(h.eventi, (QStringList{"inizio", "inizio", "fine"}));
}

// The timer stays on in this test: "Esegui" searches at once, without waiting for it, so the rows
// are already there when the dialog closes.
TEST_F(SearchTest, TheAllFieldsFilterGoesWithTheNextReordering) {
    Host h(db_, tr_);
    h.Apri();
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        f.EditGenerica->click();
        f.EditStringa->setText(QStringLiteral("vite"));
        f.ButtonEsegui->click();
        f.close();
    });
    EXPECT_EQ(Valori(h.query, "CODICE"), (QStringList{"B", "E"}));
    DoppioClicTitolo(*h.grid, "NOME");
    EXPECT_EQ(Valori(h.query, "NOME").size(), 6);
    // ParamCheck goes back to false together with the filter: the statement is again the host's
    // own, which is run without looking for parameters in it.
    EXPECT_FALSE(h.query.ParamCheck);
}

TEST_F(SearchTest, ASearchLastsThroughTheHostsReopeningsUntilItIsCancelled) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        f.EditTipoRicerca->SetItemIndex(1);
        f.EditOrdinamento->SetItemIndex(2);
        QTest::keyClicks(f.EditStringa, "on");
        // Both names contain "ON", and the descending choice puts Rondella first. The opposite
        // order after the reopenings below shows which ordering is then in use.
        EXPECT_EQ(Valori(h.query, "NOME"), (QStringList{"Rondella", "Bullone"}));
        f.close();
    });
    const QString condizione =
        QStringLiteral("WHERE(UPPER(ARTICOLI.NOME) LIKE CAST(:RICERCA AS VARCHAR(4)))");
    ASSERT_EQ(h.grid->CondizioneRicerca, condizione);
    // What lasts is the condition and not the dialog's ordering: after a reopening by the host the
    // rows follow the grid's own order, variant and code, instead of the descending name.
    const QStringList conRicerca =
        h.base + QStringList{condizione, "ORDER BY ARTICOLI.VARIANTE,ARTICOLI.CODICE"};

    // Refresh: the transaction rolls back and starts again; the host rebuilds its statement and
    // the grid adds the search and its own ordering.
    tr_.Rollback();
    // The rollback ended the transaction, so a new one has to be started before the host can open
    // its statement again.
    tr_.StartTransaction();
    h.Apri();
    EXPECT_EQ(h.query.SQL, conRicerca);
    EXPECT_EQ(Valori(h.query, "NOME"), (QStringList{"Bullone", "Rondella"}));
    // Save and delete: a write committed retaining, then the list closed and opened.
    {
        TIBSQL w;
        w.Database = &db_;
        w.Transaction = &tr_;
        w.SQL << QStringLiteral("UPDATE ARTICOLI SET NOME = 'Bullone lungo' WHERE NOME = "
                                "'Bullone'");
        w.ExecQuery();
        // Committing with retaining keeps the transaction usable, so the list can be closed and
        // opened without starting another. The renamed "Bullone lungo" still contains "ON" and
        // must still be found.
        tr_.CommitRetaining();
    }
    h.query.Close();
    h.Apri();
    EXPECT_EQ(h.query.SQL, conRicerca);
    EXPECT_EQ(Valori(h.query, "NOME"), (QStringList{"Bullone lungo", "Rondella"}));
    // A title ordering keeps it as well.
    DoppioClicTitolo(*h.grid, "NOME");
    // The title changes the ordering line alone: the condition stays in front of it, and its value
    // is bound again at the reopening.
    EXPECT_EQ(h.query.SQL, h.base + QStringList({condizione, "ORDER BY ARTICOLI.NOME"}));
    EXPECT_EQ(Valori(h.query, "NOME"), (QStringList{"Bullone lungo", "Rondella"}));

    // The list still holds the events of the dialog above; emptying it leaves those of
    // AnnullaRicerca alone in the comparison.
    h.eventi.clear();
    h.grid->AnnullaRicerca();
    EXPECT_EQ(h.eventi, (QStringList{"inizio", "fine"}));
    EXPECT_TRUE(h.grid->CondizioneRicerca.isEmpty());
    EXPECT_EQ(Valori(h.query, "NOME").size(), 6);
    EXPECT_FALSE(h.query.ParamCheck);
    tr_.Rollback();
    tr_.StartTransaction();
    h.Apri();
    // The cancelled condition must not return with a new opening, while the ordering chosen by the
    // title, which is not part of the search, stays.
    EXPECT_EQ(h.query.SQL, h.base + QStringList{"ORDER BY ARTICOLI.NOME"});
}

TEST_F(SearchTest, ClearingTheBoxShowsEveryRowAndAReorderingDoesNotBringTheConditionBack) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        QTest::keyClicks(f.EditStringa, "v");
        EXPECT_EQ(Valori(h.query, "NOME"), QStringList{"Vite"});
        QTest::keyClick(f.EditStringa, Qt::Key_Backspace);
        // With an empty box the statement is the host's base alone, without even an ordering line.
        // The ordering comes back with the title's double click below.
        EXPECT_EQ(h.query.SQL, h.base);
        EXPECT_EQ(Valori(h.query, "NOME").size(), 6);
        f.close();
    });
    EXPECT_TRUE(h.grid->CondizioneRicerca.isEmpty());
    DoppioClicTitolo(*h.grid, "NOME");
    EXPECT_EQ(h.query.SQL, h.base + QStringList{"ORDER BY ARTICOLI.NOME"});
}

TEST_F(SearchTest, TheOrderingChoiceNoTakesTheGridsOwnUsableOrdering) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    // The first double click orders by price ascending and the second turns it to descending. This
    // gives the grid an ordering of its own, different from the one by name that the dialog would
    // use.
    DoppioClicTitolo(*h.grid, "PREZZO");
    DoppioClicTitolo(*h.grid, "PREZZO");
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        f.EditOrdinamento->SetItemIndex(0);
        QTest::keyClicks(f.EditStringa, "d");
        EXPECT_EQ(h.query.SQL,
                  h.base + QStringList({"WHERE(UPPER(ARTICOLI.NOME) >= CAST(:RICERCA AS "
                                        "VARCHAR(1)))",
                                        "ORDER BY ARTICOLI.PREZZO DESC"}));
        // By name the first row from "D" onwards would be Dado; Vite at the top shows that the
        // price ordering was really applied and not just written.
        EXPECT_EQ(Valori(h.query, "NOME").first(), "Vite");
        f.close();
    });
}

TEST_F(SearchTest, DateColumnsSearchFromTheFirstDateAndUpToTheSecond) {
    Host h(db_, tr_);
    h.Apri();
    // The sample dates sit on the limits. In ISTANTE, Bullone is at midnight of 9 March and Chiodo
    // at 18:00 of the same day: "up to 09/03/2024" takes the first and leaves out the second. Two
    // different articles share the code "A", which is why it appears twice.
    const struct {
        const char* campo;
        const char* prima;
        const char* seconda;
        QStringList codici; // in the search's order: ascending on the column
    } casi[] = {
        {"DATA", "07/03/2024", "", {"C", "A", "D"}},
        {"DATA", "05/03/2024", "09/03/2024", {"A", "C", "A"}},
        // Up to the second date's first instant when the column holds times.
        {"ISTANTE", "07/03/2024", "09/03/2024", {"A", "C", "A"}},
        {"ISTANTE", "08/03/2024", "", {"A", "D"}},
    };
    for (const auto& c : casi) {
        Ricerca(*h.grid, c.campo, [&](TRQXTGridForm& f) {
            // isVisibleTo asks whether the widget would show inside the dialog, so the answer
            // depends on what the search form chose for a date column and not on the state of the
            // dialog itself.
            EXPECT_TRUE(f.EditData1->isVisibleTo(&f));
            EXPECT_TRUE(f.EditData2->isVisibleTo(&f));
            EXPECT_TRUE(f.Label2->isVisibleTo(&f));
            EXPECT_FALSE(f.EditStringa->isVisibleTo(&f));
            EXPECT_FALSE(f.EditTipoRicerca->isVisibleTo(&f));
            EXPECT_EQ(f.Label1->text(), "Inserisci una data compresa tra:");
            EXPECT_EQ(f.EditData1->width(), f.EditStringa->width());
            QTest::keyClicks(f.EditData1, c.prima);
            // An empty second date types nothing, and the search then has just its lower bound.
            // Enter in this box runs the search at once, so the test needs no wait even with the
            // timer on.
            QTest::keyClicks(f.EditData2, c.seconda);
            QTest::keyClick(f.EditData2, Qt::Key_Return);
        });
        EXPECT_EQ(Valori(h.query, "CODICE"), c.codici) << c.campo << " " << c.prima;
    }
}

// The print library gets the statement as text and runs it with no parameters: a searched grid
// prints the rows it shows.
TEST_F(SearchTest, ThePrintOfASearchedGridCarriesTheSearchedValues) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    // Opens the print dialog, takes the statement prepared for the print and rejects the dialog,
    // so nothing is printed. If no print dialog came up the text would stay empty and the checks
    // on the rows would fail.
    const auto stampata = [&] {
        QString sql;
        ModalHook hook([&](QDialog* d) {
            if (auto* f = qobject_cast<TStQXTGridForm*>(d))
                sql = f->Stampa()->SQLGriglia;
            return int(QDialog::Rejected);
        });
        h.grid->StampaGriglia();
        return sql;
    };
    const auto codici = [&](const QString& sql) {
        TIBSQL q;
        q.Database = &db_;
        q.Transaction = &tr_;
        // Parsing is off so that the text is run as it stands. A parameter name left in it would
        // then reach the server and fail, instead of being taken for an unbound parameter on this
        // side.
        q.ParamCheck = false;
        // The statement travels as one text with its lines joined by "\r\n"; splitting on the same
        // pair gives back the original lines.
        q.SQL = sql.split(QStringLiteral("\r\n"));
        q.ExecQuery();
        QStringList v;
        for (; !q.Eof(); q.Next())
            v << q.FieldByName(QStringLiteral("CODICE")).toString().trimmed();
        q.Close();
        return v;
    };
    const struct {
        const char* campo;
        int tipo;
        const char* testo;
        const char* data1;
        const char* data2;
    } casi[] = {
        {"NOME", 2, "dell'", "", ""}, // LIKE and STARTING WITH, the apostrophe as "´"
        {"NOME", 1, "o", "", ""},
        {"DATA", 0, "", "05/03/2024", "09/03/2024"}, // RICERCA and RICERCA2
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.campo + std::string(" ") + c.testo + c.data1);
        Ricerca(*h.grid, c.campo, [&](TRQXTGridForm& f) {
            // A first date that is not an empty string marks the date case. The early return
            // leaves just the lambda, after Enter has run the search; the checks below are shared
            // by both kinds of search.
            if (*c.data1) {
                QTest::keyClicks(f.EditData1, c.data1);
                QTest::keyClicks(f.EditData2, c.data2);
                QTest::keyClick(f.EditData2, Qt::Key_Return);
                return;
            }
            f.EditTipoRicerca->SetItemIndex(c.tipo);
            QTest::keyClicks(f.EditStringa, c.testo);
            f.close();
        });
        // These two ASSERTs make sure that a search is in force and shows some rows. Otherwise a
        // print without any condition, or two empty lists, could pass the comparison.
        ASSERT_FALSE(h.grid->CondizioneRicerca.isEmpty());
        const QStringList mostrati = Valori(h.query, "CODICE");
        ASSERT_FALSE(mostrati.isEmpty());
        const QString sql = stampata();
        // None of the searched values has a colon in it, so a colon in the text would be a
        // parameter that was not replaced.
        EXPECT_FALSE(sql.contains(QLatin1Char(':'))) << sql.toStdString();
        EXPECT_EQ(codici(sql), mostrati) << sql.toStdString();
    }
    // Without a search the statement goes as it is.
    h.grid->AnnullaRicerca();
    EXPECT_EQ(stampata(), h.query.SQL.join(QStringLiteral("\r\n")));
}

TEST(SearchLines, ValuesAsLiteralsOnlyInTheSearchsLines) {
    // The names are chosen to be confused: RICERCA is the beginning of RICERCA2, one ":RICERCA"
    // stands inside a literal, and ALTRO has no value in the map.
    const QStringList righe{QStringLiteral("AND(A = :RICERCA AND B <= :RICERCA2)"),
                            QStringLiteral("OR(C = ':RICERCA' OR D = :ALTRO)")};
    const QStringList sql = QStringList{QStringLiteral("SELECT * FROM T WHERE X = :RICERCA")} +
                            righe + QStringList{QStringLiteral("ORDER BY A")};
    const QVariantMap valori{{QStringLiteral("RICERCA"), QStringLiteral("it's")},
                             {QStringLiteral("RICERCA2"), QDate(2024, 3, 9)}};
    // The first line also names :RICERCA but belongs to the host, so it stays as it is. In the
    // search's lines the text becomes 'it''s', with its apostrophe doubled, and the date becomes
    // '2024-03-09'. The quoted ':RICERCA' and the unknown :ALTRO are left alone.
    EXPECT_EQ(
        ricerca::ConValori(sql, righe, valori),
        (QStringList{"SELECT * FROM T WHERE X = :RICERCA", "AND(A = 'it''s' AND B <= '2024-03-09')",
                     "OR(C = ':RICERCA' OR D = :ALTRO)", "ORDER BY A"}));
    // Lines that are not there together: nothing changes.
    EXPECT_EQ(ricerca::ConValori(sql, {righe[1], righe[0]}, valori), sql);
    EXPECT_EQ(ricerca::ConValori(sql, {}, valori), sql);
}

TEST_F(SearchTest, DatesAndNumbersTypedInPartGetAClearMessageAndLoseNothing) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    const struct {
        const char* campo;
        const char* casella; // the box typed into
        const char* testo;
        QString messaggio;
    } casi[] = {
        {"DATA", "EditData1", "07/03", kDataNonValida},
        {"ISTANTE", "EditData1", "31/02/2024", kDataNonValida},
        {"DATA", "EditData2", "1/4", kDataNonValida},
        {"PREZZO", "EditStringa", "x1", kNumeroNonValido},
    };
    for (const auto& c : casi) {
        // Statement and count are taken before each dialog, so each case is measured against the
        // state it found. No case changes them, which is itself part of what is checked.
        const QStringList sql = h.query.SQL;
        const int aperture = h.apertureHost;
        MessageRecorder rec;
        Ricerca(*h.grid, c.campo, [&](TRQXTGridForm& f) {
            // The first date is filled in complete and valid, so that the message can come only
            // from the unfinished second one.
            if (QString::fromLatin1(c.casella) == "EditData2")
                QTest::keyClicks(f.EditData1, "01/03/2024");
            auto* casella = f.findChild<QLineEdit*>(QString::fromLatin1(c.casella));
            // Inside the lambda this returns from the lambda and not from the test; the checks
            // after Ricerca still run.
            ASSERT_NE(casella, nullptr);
            QTest::keyClicks(casella, c.testo);
            // What the box holds once typed (a date box completes what is typed as it goes).
            const QString scritto = casella->text();
            EXPECT_FALSE(scritto.isEmpty()) << c.testo;
            f.ButtonAggRete->click();
            EXPECT_EQ(h.apertureHost, aperture) << c.testo;
            QTest::keyClick(casella, Qt::Key_Return);
            // The dialog stays, with what was typed.
            EXPECT_TRUE(f.isVisible()) << c.testo;
            EXPECT_EQ(casella->text(), scritto);
            f.close();
        });
        // One message for the whole dialog: typing, the "&+" button, Enter and the closing
        // together must not repeat it.
        EXPECT_EQ(rec.Texts(), QStringList{c.messaggio}) << c.testo;
        EXPECT_EQ(h.apertureHost, aperture) << c.testo;
        EXPECT_EQ(h.query.SQL, sql) << c.testo;
        EXPECT_EQ(Valori(h.query, "NOME").size(), 6);
    }
}

TEST_F(SearchTest, NumericColumnsCompareAsNumbersWithTwoSearchTypes) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    Ricerca(*h.grid, "PREZZO", [&](TRQXTGridForm& f) {
        // A numeric column offers two types where a text column has three; index 2, "begins with",
        // does not exist here. That is why a stored 2 has to be brought back to 0 further down.
        EXPECT_EQ(f.EditTipoRicerca->Items(), (QStringList{">=", "LIKE %%"}));
        EXPECT_EQ(f.EditTipoRicerca->Columns(), 2);
        QTest::keyClicks(f.EditStringa, "9");
        // As numbers: 10 >= 9, which as texts would not be.
        EXPECT_EQ(Valori(h.query, "NOME").size(), 6);
        f.EditStringa->setText(QStringLiteral("99,5"));
        // The decimal comma has become a point in the bound value, which is still a text. No price
        // reaches 99.5, so the empty result shows that the value was compared as a number.
        EXPECT_EQ(h.query.Params().Get("RICERCA"), "99.5");
        EXPECT_TRUE(Valori(h.query, "NOME").isEmpty());
        f.close();
    });
    // A stored search type "LIKE %" becomes ">=" on a numeric column.
    Exec("UPDATE STOPOS1 SET Info3 = 2 WHERE CodiceUtente = 7");
    Ricerca(*h.grid, "PREZZO", [&](TRQXTGridForm& f) {
        EXPECT_EQ(f.EditTipoRicerca->ItemIndex(), 0);
        f.close();
    });
}

TEST_F(SearchTest, AConditionTheServerRefusesIsShownAndLosesNothing) {
    Timer(false);
    Host h(db_, tr_);
    // The two lists go together by position: NOTE is searched through the expression
    // ARTICOLI.NESSUNA, a column the table does not have. The statement opens normally, and the
    // server refuses it when a condition on NOTE is added.
    h.grid->CampiPersonalizzati << QStringLiteral("NOTE");
    h.grid->CampiPersonalizzatiDecodifica << QStringLiteral("ARTICOLI.NESSUNA");
    h.Apri();
    // A search that works comes first, so that the refused one has something to lose: its rows,
    // its statement and its condition.
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        QTest::keyClicks(f.EditStringa, "v");
        f.close();
    });
    const QStringList sql = h.query.SQL;
    const QString condizione = h.grid->CondizioneRicerca;
    MessageRecorder rec;
    Ricerca(*h.grid, "NOTE", [&](TRQXTGridForm& f) {
        QTest::keyClicks(f.EditStringa, "x");
        EXPECT_EQ(rec.Count(), 1);
        // EXPECT_EQ does not stop the test, so the count is looked at again before the last
        // message is read.
        if (rec.Count() == 1) {
            EXPECT_TRUE(rec.Last().text.contains("NESSUNA")) << rec.Last().text.toStdString();
        }
        // The refused statement has been put back as it was and opened again: the list is active
        // with the earlier "v" search, and the dialog stays open even after Enter.
        EXPECT_TRUE(h.query.Active());
        EXPECT_EQ(h.query.SQL, sql);
        EXPECT_EQ(Valori(h.query, "NOME"), QStringList{"Vite"});
        QTest::keyClick(f.EditStringa, Qt::Key_Return);
        EXPECT_TRUE(f.isVisible());
        f.close();
    });
    EXPECT_EQ(h.grid->CondizioneRicerca, condizione);
    EXPECT_EQ(Valori(h.query, "NOME"), QStringList{"Vite"});
}

TEST_F(SearchTest, TheDialogComesBackWhereTheUserLeftItWithTheLastChoices) {
    Host h(db_, tr_);
    h.Apri();
    ASSERT_TRUE(RigaPosizione().isEmpty());
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        // First time: centred, with the initial choices.
        const QRect area = f.screen()->availableGeometry();
        // One pixel of tolerance, because QRect::center works in whole numbers and an even size
        // has no exact middle.
        EXPECT_LE(std::abs(f.frameGeometry().center().x() - area.center().x()), 1);
        EXPECT_LE(std::abs(f.frameGeometry().center().y() - area.center().y()), 1);
        EXPECT_EQ(f.EditTipoRicerca->ItemIndex(), 0);
        EXPECT_TRUE(f.EditUpper->isChecked());
        EXPECT_EQ(f.EditOrdinamento->ItemIndex(), 1);
        EXPECT_FALSE(f.ButtonEsegui->isEnabled());
        f.move(123, 145);
        // The choices are made by clicking the items, as a user would, while other tests set the
        // index directly.
        f.EditTipoRicerca->Voce(2)->click();
        f.EditUpper->click();
        f.EditOrdinamento->Voce(2)->click();
        f.close();
    });
    QVariantList riga = RigaPosizione();
    ASSERT_EQ(riga.size(), 7);
    // Position 123, 145; Info3 = 2 is the search type, Info4 = 0 the unticked "Upper", Info1 = 2
    // the descending order.
    EXPECT_EQ(riga.mid(0, 5), (QVariantList{123, 145, 2, 0, 2}));
    EXPECT_TRUE(riga[5].isNull());
    // Other columns of the row keep their values; a dialog closed unmoved writes nothing.
    Exec("UPDATE STOPOS1 SET DimX = 77");
    // Read after the update of DimX, since that statement changes the version as well. From here
    // on, a different version would mean that the dialog wrote its row.
    const QVariant versione = RigaPosizione().value(6);
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        EXPECT_EQ(f.pos(), QPoint(123, 145));
        EXPECT_EQ(f.EditTipoRicerca->ItemIndex(), 2);
        EXPECT_FALSE(f.EditUpper->isChecked());
        EXPECT_EQ(f.EditOrdinamento->ItemIndex(), 2);
        f.close();
    });
    EXPECT_EQ(RigaPosizione().value(6), versione);
    Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
        f.EditUpper->click();
        f.close();
    });
    riga = RigaPosizione();
    // Just the fourth value has changed, from 0 to 1, and the 77 put in DimX has survived: the
    // dialog updates its own columns and does not rewrite the row.
    EXPECT_EQ(riga.mid(0, 6), (QVariantList{123, 145, 2, 1, 2, 77}));
    EXPECT_EQ(h.grid->TipoRicerca, 2);
    EXPECT_TRUE(h.grid->RicercaMaiuscole);
}

TEST_F(SearchTest, ARefusedColumnOpensNoDialog) {
    Host h(db_, tr_);
    h.grid->CampiIndicizzati = QStringLiteral("CODICE");
    h.Apri();
    MessageRecorder rec;
    EXPECT_EQ(Ricerca(*h.grid, "NOME", [](TRQXTGridForm&) {}), 0);
    EXPECT_EQ(rec.Texts(), QStringList{kRifiuto});
    // The refusal comes after the start event, and the end event still follows, so a host that
    // marks the search with its Tag is not left marked.
    EXPECT_EQ(h.eventi, (QStringList{"inizio", "fine"}));
    EXPECT_TRUE(h.grid->CampoRicerca.isEmpty());
    EXPECT_TRUE(RigaPosizione().isEmpty());
}

TEST_F(SearchTest, TableAndInMemorySourcesFilterTheirRows) {
    TIBTable t;
    t.SetDatabase(&db_);
    t.SetTransaction(&tr_);
    t.TableName = QStringLiteral("ARTICOLI");
    TRxMemoryData m;
    m.FieldDefs().Add(QStringLiteral("NOME"), TFieldType::ftString, 20);
    m.FieldDefs().Add(QStringLiteral("PREZZO"), TFieldType::ftInteger);
    m.CreateTable();
    // "vite" and "Vela" start with the same letter in different case, and "Vela" is appended last.
    // The first checks the "Upper" choice, the second shows that the filtered rows are also
    // sorted.
    for (const auto& [n, p] :
         {std::pair{"vite", 30}, {"Dado", 10}, {"bullone", 10}, {"Chiodo", 20}, {"Vela", 5}})
        m.AppendRecord({QString::fromLatin1(n), p});

    for (TDataSet* ds : std::initializer_list<TDataSet*>{&t, &m}) {
        const bool tabella = ds == &t;
        TQXTGrid grid;
        grid.CodiceProgetto = 530;
        grid.Utente = 7;
        grid.SetSituazione(2);
        grid.SetSorgenteDati(ds);
        // Set after the source, because assigning the source reads the user's setting and would
        // overwrite a value given earlier.
        grid.TimerRicerca = false;
        grid.resize(900, 300);
        grid.show();
        ds->Open();
        Ricerca(grid, "NOME", [&](TRQXTGridForm& f) {
            EXPECT_FALSE(f.EditGenerica->isEnabled());
            f.EditTipoRicerca->SetItemIndex(2);
            QTest::keyClicks(f.EditStringa, "v");
            if (tabella) {
                // For a table the ordering is done through its index fields, while the in-memory
                // rows are checked by their order alone.
                EXPECT_EQ(t.IndexFieldNames(), "NOME");
                EXPECT_EQ(Valori(t, "NOME"), (QStringList{"Vite"}));
            } else {
                EXPECT_EQ(Valori(m, "NOME"), (QStringList{"Vela", "vite"}));
            }
            // Without "Upper" the case counts.
            f.EditUpper->click();
            f.ButtonAggRete->click();
            // The text is still "v": with the case counting, the table's "Vite" no longer matches
            // and its list is empty, while the in-memory "vite" still does.
            EXPECT_EQ(Valori(*ds, "NOME"), tabella ? QStringList{} : QStringList{"vite"});
            // "Upper" is ticked again and the filter run once more before closing, so the counts
            // after the dialog, 1 and 2, are those of the search that ignores case.
            f.EditUpper->click();
            f.ButtonAggRete->click();
            f.close();
        });
        // The close box keeps the filter, with the last values.
        EXPECT_EQ(grid.CampoRicerca, "NOME");
        EXPECT_EQ(Valori(*ds, "NOME").size(), tabella ? 1 : 2);
        Ricerca(grid, "NOME", [&](TRQXTGridForm& f) {
            f.EditTipoRicerca->SetItemIndex(2);
            QTest::keyClicks(f.EditStringa, "c");
            EXPECT_EQ(Valori(*ds, "NOME"), QStringList{"Chiodo"});
            QTest::keyClick(f.EditStringa, Qt::Key_Escape);
        });
        // Escape removes the filter altogether, including the one left by the previous dialog: all
        // six rows of the table and all five in memory are back.
        EXPECT_FALSE(ds->Filtered());
        EXPECT_EQ(Valori(*ds, "NOME").size(), tabella ? 6 : 5);

        Ricerca(grid, "NOME", [&](TRQXTGridForm& f) {
            QTest::keyClicks(f.EditStringa, "d");
            f.close();
        });
        EXPECT_TRUE(ds->Filtered());
        grid.AnnullaRicerca();
        EXPECT_FALSE(ds->Filtered());
        ds->Close();
    }
}

// Whether a message is the refusal of a text that names `carattere`.
bool Rifiuto(const QString& messaggio, const QString& carattere) {
    // The comparison covers the beginning up to the colon; whatever explanation follows is not
    // checked.
    return messaggio.startsWith(
        QStringLiteral("Il carattere \"%1\" non può essere memorizzato nell'archivio: ")
            .arg(carattere));
}

TEST_F(SearchTest, TextTheArchiveCannotHoldIsRefusedAndSearchesNothing) {
    Timer(false);
    // In "vite😀" the message must name the single character refused and not the whole text. That
    // character takes two QChars in a QString, so it has to be kept whole.
    const struct {
        const char* testo;
        const char* rifiutato; // empty: searched
    } casi[] = {
        {"中", "中"}, {"vite😀", "😀"}, {"Ω", "Ω"}, {"€", ""}, {"città", ""}, {"Ž", ""}, {"´", ""},
    };
    // How the search is run: typing in one column, Enter, and "Esegui" on every column.
    enum class Modo { Digitando, Invio, Generica };
    for (const Modo modo : {Modo::Digitando, Modo::Invio, Modo::Generica}) {
        for (const auto& c : casi) {
            const QString testo = QString::fromUtf8(c.testo);
            const QString rifiutato = QString::fromUtf8(c.rifiutato);
            SCOPED_TRACE(testo.toStdString() + " mode " + std::to_string(int(modo)));
            Host h(db_, tr_);
            h.Apri();
            const QStringList sql = h.query.SQL;
            MessageRecorder rec;
            // Declared outside the lambda but set inside it, after the type and the mode are
            // chosen, so that what follows is compared with the state just before the paste.
            int aperture = 0;
            Ricerca(*h.grid, "NOME", [&](TRQXTGridForm& f) {
                f.EditTipoRicerca->SetItemIndex(1);
                if (modo == Modo::Generica)
                    f.EditGenerica->click();
                aperture = h.apertureHost;
                // Pasted: no key sequence types these characters.
                QGuiApplication::clipboard()->setText(testo);
                QTest::keyClick(f.EditStringa, Qt::Key_V, Qt::ControlModifier);
                if (modo == Modo::Invio)
                    QTest::keyClick(f.EditStringa, Qt::Key_Return);
                if (modo == Modo::Generica)
                    f.ButtonEsegui->click();
                if (!rifiutato.isEmpty()) {
                    EXPECT_EQ(h.apertureHost, aperture);
                    EXPECT_EQ(h.query.SQL, sql);
                    // The dialog stays with the text to correct.
                    EXPECT_TRUE(f.isVisible());
                    EXPECT_EQ(f.EditStringa->text(), testo);
                } else {
                    // Just "greater", because the number of reopenings depends on the mode: with
                    // Enter the paste has already run a search of its own.
                    EXPECT_GT(h.apertureHost, aperture);
                    // In the all-fields mode the value has no "%" around it, because CONTAINING
                    // already looks anywhere in the column; LIKE needs them for type 1.
                    EXPECT_EQ(h.query.Params().Get("RICERCA").toString(),
                              modo == Modo::Generica ? ricerca::Maiuscole(testo)
                                                     : "%" + ricerca::Maiuscole(testo) + "%");
                }
                // An accepted Enter has already closed the dialog; in the other cases it is still
                // open and must be closed for Ricerca to return.
                if (f.isVisible())
                    f.close();
            });
            if (rifiutato.isEmpty()) {
                EXPECT_TRUE(rec.Empty()) << rec.Texts().join(" | ").toStdString();
                continue;
            }
            // Enter refuses again what the paste refused.
            ASSERT_EQ(rec.Count(), modo == Modo::Invio ? 2 : 1)
                << rec.Texts().join(" | ").toStdString();
            for (const RecordedMessage& m : rec.Messages()) {
                EXPECT_EQ(m.type, MsgType::Warning);
                EXPECT_TRUE(Rifiuto(m.text, rifiutato)) << m.text.toStdString();
            }
            EXPECT_EQ(Valori(h.query, "NOME").size(), 6);
        }
    }
}

TEST_F(SearchTest, ThePasteIsCutAtTheSizeOfTheSearchedColumn) {
    Timer(false);
    Host h(db_, tr_);
    h.Apri();
    // Longer than the longest VARCHAR Firebird accepts, 32765 bytes, so a text that was not cut
    // could not even be declared as a parameter.
    const QString lungo = QString(33000, QLatin1Char('x'));
    MessageRecorder rec;
    Ricerca(*h.grid, "CODICE", [&](TRQXTGridForm& f) {
        QGuiApplication::clipboard()->setText(QStringLiteral("A") + lungo);
        QTest::keyClick(f.EditStringa, Qt::Key_V, Qt::ControlModifier);
        // CODICE is VARCHAR(10).
        EXPECT_EQ(f.EditStringa->text(), QStringLiteral("A") + lungo.left(9));
        EXPECT_TRUE(h.query.Active());
        // On every column the widest text column counts: NOME, VARCHAR(30).
        f.EditGenerica->click();
        f.EditStringa->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("vite") + lungo);
        QTest::keyClick(f.EditStringa, Qt::Key_V, Qt::ControlModifier);
        // The four letters of "vite" and 26 of the "x" make the 30 characters of NOME, the new
        // limit once the search covers all the columns.
        EXPECT_EQ(f.EditStringa->text(), QStringLiteral("vite") + lungo.left(26));
        f.ButtonEsegui->click();
        EXPECT_TRUE(h.query.Active());
        EXPECT_TRUE(Valori(h.query, "NOME").isEmpty());
        // Back to the one column: what is longer than it is cut.
        f.EditGenerica->click();
        // The limit falls back to the 10 characters of CODICE and applies to the text already in
        // the box: four letters and six "x" are left.
        EXPECT_EQ(f.EditStringa->text(), QStringLiteral("vitexxxxxx"));
        f.close();
    });
    EXPECT_TRUE(rec.Empty()) << rec.Texts().join(" | ").toStdString();
    // A numeric column has no size: the box takes what the server takes as a text.
    Ricerca(*h.grid, "PREZZO", [&](TRQXTGridForm& f) {
        EXPECT_EQ(f.EditStringa->maxLength(), ricerca::kLunghezzaMassima);
        f.close();
    });
}

// The launch grid: every column of VERDIXLANCI, numbers and dates among them.
TEST_F(SearchTest, EveryColumnOfTheLaunchGridIsSearchedForAnyTextTheArchiveHolds) {
    RunSqlScript(db_, QString::fromUtf8(R"(
INSERT INTO VERDIXLANCI (ID, DESCRIZIONE, PESO, CITTA, LOTTO, DATA_CREAZIONE, SCADENZA)
    VALUES (1, 'Olio extra', 500, 'Città di Castello', 'L1', '2024-03-01 08:00:00', '2024-06-01');
INSERT INTO VERDIXLANCI (ID, DESCRIZIONE, PESO, CITTA, LOTTO)
    VALUES (2, 'Prezzo 5 €', 250, 'Roma', 'L´2');
INSERT INTO VERDIXLANCI (ID, DESCRIZIONE, PESO, CITTA, LOTTO)
    VALUES (3, 'Vino Žilavka', 1500, 'CITTÀ NUOVA', 'L3');
COMMIT;
)"));
    Timer(false);
    Host h(db_, tr_);
    h.base = QStringList{"SELECT", "  *", "FROM", "  VERDIXLANCI"};
    h.grid->NomeTabellaGriglia = QStringLiteral("VERDIXLANCI");
    // DESCRIZIONE is not among the indexed fields that Host lists, and a column that is not
    // indexed is refused on a large table. Declaring the table small lets the dialog open.
    h.grid->TabellaPiccola = true;
    h.Apri();
    // `numeri` is true for the plain texts and false for those with an accented letter, "€" or
    // "´", which number and date columns cannot hold. The apostrophe of "l'2" counts as the "´" it
    // becomes. "150" finds the weight 1500 in row 3 but not the 250 of row 2.
    const struct {
        const char* testo;
        QStringList id;
        bool numeri; // the number and date columns are searched too
    } casi[] = {
        {"città", {"1", "3"}, false},                        // either case of the accented letter
        {"€", {"2"}, false},          {"l'2", {"2"}, false}, // the apostrophe typed becomes "´"
        {"´", {"2"}, false},          {"ž", {"3"}, false},   {"150", {"3"}, true}, // PESO 1500
        {"2024-06", {"1"}, true},                                                  // SCADENZA
        {"nessuno", {}, true},
    };
    MessageRecorder rec;
    Ricerca(*h.grid, "DESCRIZIONE", [&](TRQXTGridForm& f) {
        EXPECT_EQ(f.EditStringa->maxLength(), 30); // DESCRIZIONE
        f.EditGenerica->click();
        EXPECT_EQ(f.EditStringa->maxLength(), 255); // RAGSOC
        for (const auto& c : casi) {
            SCOPED_TRACE(c.testo);
            f.EditStringa->clear();
            QGuiApplication::clipboard()->setText(QString::fromUtf8(c.testo));
            QTest::keyClick(f.EditStringa, Qt::Key_V, Qt::ControlModifier);
            f.ButtonEsegui->click();
            EXPECT_EQ(Valori(h.query, "ID"), c.id);
            const QString sql = h.query.SQL.join(QLatin1Char('\n'));
            EXPECT_TRUE(sql.contains("(VERDIXLANCI.CODICE_CLIENTE CONTAINING "));
            EXPECT_TRUE(sql.contains("OR(VERDIXLANCI.CITTA CONTAINING "));
            // Together with the row checks, this shows that the number and date columns are left
            // out of the statement itself for texts they cannot hold, and are there for all the
            // others.
            EXPECT_EQ(sql.contains("OR(VERDIXLANCI.PESO CONTAINING "), c.numeri);
            EXPECT_EQ(sql.contains("OR(VERDIXLANCI.SCADENZA CONTAINING "), c.numeri);
        }
        f.close();
    });
    EXPECT_TRUE(rec.Empty()) << rec.Texts().join(" | ").toStdString();
}

TEST(SearchLines, AllFieldsLinesLeaveOutColumnsThatCannotHoldTheValue) {
    const QStringList origini{"T.ID", "T.NOME", "T.DATA"};
    // One flag for each origin, in the same order: here T.NOME alone is a text column.
    const std::vector<bool> diTesto{false, true, false};
    const QString p4 = QStringLiteral("CAST(:RICERCA AS VARCHAR(4))");
    ricerca::Righe r = ricerca::RigheGeneriche({"SELECT * FROM T"}, origini, "città", diTesto);
    // T.ID has been left out, so T.NOME is now the first line and has no "OR". Putting it
    // according to the original position would leave the bracket starting with "OR".
    EXPECT_EQ(r.righe,
              (QStringList{"WHERE(", "(T.NOME CONTAINING CAST(:RICERCA AS VARCHAR(5)))", ")"}));
    ASSERT_EQ(r.parametri.size(), 1u);
    EXPECT_EQ(r.parametri[0].valore, QString::fromUtf8("CITTÀ"));
    r = ricerca::RigheGeneriche({"SELECT * FROM T"}, origini, "2024", diTesto);
    EXPECT_EQ(r.righe, (QStringList{"WHERE(", "(T.ID CONTAINING " + p4 + ")",
                                    "OR(T.NOME CONTAINING " + p4 + ")",
                                    "OR(T.DATA CONTAINING " + p4 + ")", ")"}));
    // No column can hold the value: nothing matches, and no parameter is left.
    r = ricerca::RigheGeneriche({"SELECT * FROM T WHERE X"}, {"T.ID"}, "€", {false});
    // A condition that is false for each row keeps the brackets valid and shows an empty list.
    // With no line at all, as when there are no origins, the search would show all the rows
    // instead.
    EXPECT_EQ(r.righe, (QStringList{"AND(", "(1=0)", ")"}));
    EXPECT_TRUE(r.parametri.empty());
}

} // namespace
