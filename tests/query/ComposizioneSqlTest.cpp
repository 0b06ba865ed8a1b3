// The statement of a query model, as text: one case per model, with the lines the database gets.

#include "ComposizioneSql.h"
#include "DataSet.h"
#include "DbHelpers.h"
#include "DefinizioniTabella.h"
#include "HostCore.h"
#include "IBX.h"
#include "QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using query::Componi;
using query::TComposizione;
using query::TRigaQuery;

// Numero stays 0 because the expected texts depend on a row's place in the vector. The codes used
// below are 1 for a shown field, 0 for a hidden one, 9 for a left join, 3 for a right join and 8
// for a link. In a link row the condition holds the field on the other side of the join.
TRigaQuery R(const char* nome, int16_t codice, const char* condizione = "") {
    return {0, QString::fromUtf8(nome), codice, QString::fromUtf8(condizione)};
}

// NOTE is the memo of the main table, A.NOTE the one of a joined table.
bool Memo(const QString& campo) {
    // Componi asks this for a field it searches for a text. True gives UPPER on the bare column,
    // false the CAST to CHARACTER(256) inside UPPER, as the NOTE and NOME cases show.
    return campo == QLatin1String("NOTE") || campo == QLatin1String("A.NOTE");
}

// The last index passed to Componi is inclusive, hence size minus one. An empty vector would pass
// -1.
TComposizione Tutte(const std::vector<TRigaQuery>& righe) {
    return Componi(righe, 0, int(righe.size()) - 1, QStringLiteral("ARTICOLI"), Memo);
}

// A case fails on a difference of one space, because attese is compared whole, line by line.
// Raggruppa is true in the cases that expect a GROUP BY, so the others leave it at its default.
struct Caso {
    const char* nome;
    std::vector<TRigaQuery> righe;
    QStringList attese;
    bool raggruppa = false;
};

TEST(Composizione, ModelsGiveTheirStatementLineByLine) {
    // The trailing spaces here and in principale belong to the expected lines. The joined case
    // with two tables puts its opening parenthesis in front of principale.
    const QString from = QStringLiteral("FROM ");
    const QString principale = QStringLiteral("\"ARTICOLI\" XX ");
    // A comma ends each select item except the last, and "and" ends each condition except the
    // last. In the nested join the parenthesis opened before the main table is closed by the third
    // one at the end of the first ON, so the second LEFT JOIN applies to the result of the first.
    const std::vector<Caso> casi = {
        {"main table only",
         {R("CODICE", 1), R("NOME", 1), R("PREZZO", 1)},
         {"SELECT", "XX.CODICE,", "XX.NOME,", "XX.PREZZO", from, principale}},
        {"a text searched in a text field and in a memo",
         {R("CODICE", 1), R("NOME", 1, "mario"), R("NOTE", 0, "urgente")},
         {"SELECT", "XX.CODICE,", "XX.NOME", from, principale, "WHERE ",
          "((UPPER (CAST(XX.NOME AS CHARACTER(256)) ) LIKE UPPER('%mario%'))) and",
          "((UPPER(XX.NOTE) LIKE ('%urgente%')))"}},
        {"a condition in parentheses with a date, the field without its alias",
         {R("CODICE", 1), R("DATA", 0, "(DATA>'25/12/2026')")},
         {"SELECT", "XX.CODICE", from, principale, "WHERE ", "((XX.DATA>'12/25/2026'))"}},
        {"two conditions",
         {R("CODICE", 1, "(CODICE>10)"), R("PREZZO", 1, "(PREZZO<5)")},
         {"SELECT", "XX.CODICE,", "XX.PREZZO", from, principale, "WHERE ", "((XX.CODICE>10)) and",
          "((XX.PREZZO<5))"}},
        {"a hidden field's calculation still adds its column",
         {R("CODICE", 1), R("PREZZO", 0, "(CALC PREZZO*1.22)")},
         {"SELECT", "XX.CODICE,", " PREZZO*1.22", from, principale}},
        {"a sum after its field, grouped by the shown fields",
         {R("NOME", 1), R("PREZZO", 1, "(CALC SUM(PREZZO))")},
         {"SELECT", "XX.NOME,", "XX.PREZZO,", " SUM(PREZZO)", from, principale, "GROUP BY",
          "XX.NOME,", "XX.PREZZO"},
         true},
        {"two joined tables nest to the left",
         {R("CODICE", 1), R("CLIENTE", 0), R("CLIENTI = A", 9), R("A.CODICE", 8, "CLIENTE"),
          R("A.RAGSOC", 1), R("ZONE = B", 9), R("B.ZONA", 8, "A.ZONA"), R("B.NOME", 1)},
         {"SELECT", "XX.CODICE,", "A.RAGSOC,", "B.NOME", from, "(" + principale,
          "LEFT JOIN \"CLIENTI\"  A", "ON ((A.CODICE=XX.CLIENTE)))", "LEFT JOIN \"ZONE\"  B",
          "ON ((B.ZONA=A.ZONA))"}},
        {"conditions before the join (\"P\") go into its ON, not into WHERE",
         {R("CODICE", 1, "(CODICE>1)"), R("CLIENTE", 0), R("CLIENTI = A", 9, "P"),
          R("A.CODICE", 8, "CLIENTE"), R("A.RAGSOC", 1, "rossi"),
          R("A.CITTA", 0, "(A.CITTA='Parma')"), R("A.NOTE", 0, "vip")},
         {"SELECT", "XX.CODICE,", "A.RAGSOC", from, principale, "LEFT JOIN \"CLIENTI\"  A",
          "ON ((A.CODICE=XX.CLIENTE) AND ((UPPER (CAST(A.RAGSOC AS CHARACTER(256)) ) LIKE "
          "UPPER('%rossi%'))) AND ((A.CITTA='Parma')) AND ((UPPER(A.NOTE) LIKE ('%vip%'))))",
          "WHERE ", "((XX.CODICE>1))"}},
        {"a right join with two links",
         {R("CODICE", 1), R("CLIENTI = A", 3), R("A.CODICE", 8, "CODICE"), R("A.DITTA", 8, "DITTA"),
          R("A.RAGSOC", 1)},
         {"SELECT", "XX.CODICE,", "A.RAGSOC", from, principale, "RIGHT JOIN \"CLIENTI\"  A",
          "ON ((A.CODICE=XX.CODICE) AND (A.DITTA=XX.DITTA))"}},
        {"no shown field: no select item",
         {R("CODICE", 0), R("NOME", 0)},
         {"SELECT", from, principale}},
        {"an extraction is a column of its own, upper-cased",
         {R("DATA", 0, "extract(year from data)"), R("NOME", 1)},
         {"SELECT", "EXTRACT(YEAR FROM DATA),", "XX.NOME", from, principale}},
        {"(Set) in a calculation names the main table's column Set",
         {R("CODICE", 1), R("NOME", 0, "(calc COUNT(set))")},
         {"SELECT", "XX.CODICE,", " COUNT(\"ARTICOLI\".\"Set\")", from, principale, "GROUP BY",
          "XX.CODICE"},
         true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const TComposizione r = Tutte(c.righe);
        EXPECT_EQ(r.Righe, c.attese);
        EXPECT_EQ(r.Raggruppa, c.raggruppa);
        // None of these cases uses a procedural function, so an entry here would mean that an
        // ordinary calculation was taken for one.
        EXPECT_TRUE(r.Procedurali.isEmpty());
    }
}

// A procedural function is left out of the statement and asked of the step that computes it.
TEST(Composizione, ProceduralCalculationsAreLeftOutAndRecorded) {
    // The two calculations write CALC and Calc, so the keyword must be recognised in either case.
    // Both rows are hidden and have no column of their own in the statement.
    const TComposizione r = Tutte({R("NOME", 1), R("PREZZO", 0, "(CALC SOMMAPROG(PREZZO))"),
                                   R("CODICE", 0, "(Calc InteroQxt(CODICE))")});
    EXPECT_EQ(r.Righe, (QStringList{"SELECT", "XX.NOME", "FROM ", "\"ARTICOLI\" XX "}));
    // The recorded text starts right after CALC, so the blank that follows the keyword is kept.
    EXPECT_EQ(r.Procedurali, (QStringList{" SOMMAPROG(PREZZO)", " InteroQxt(CODICE)"}));
    // Colonne counts the select items of the statement: NOME is one, and the two recorded
    // calculations add nothing.
    EXPECT_EQ(r.Colonne, 1);
}

// Only the rows of the range take part (one block of side-by-side queries).
TEST(Composizione, OnlyTheRangeOfRowsTakesPart) {
    // Row 0 carries a condition on purpose: if the lower bound were ignored, XX.CODICE>1 would
    // turn up in WHERE as well as in the select list.
    const std::vector<TRigaQuery> righe{R("CODICE", 1, "(CODICE>1)"), R("NOME", 1),
                                        R("PREZZO", 1, "(PREZZO>2)")};
    EXPECT_EQ(Componi(righe, 1, 2, QStringLiteral("ARTICOLI"), Memo).Righe,
              (QStringList{"SELECT", "XX.NOME,", "XX.PREZZO", "FROM ", "\"ARTICOLI\" XX ", "WHERE ",
                           "((XX.PREZZO>2))"}));
}

// In "(CALC SUM(PREZZO))" the first closing parenthesis matches the one after SUM, and the second
// closes more than was opened after CALC, so the text stops before it. The same count drops " and
// more" in the second case. Without an outer parenthesis the text runs to the end, and without
// CALC it is empty.
TEST(Composizione, TheCalculationEndsAtTheParenthesisThatClosesMoreThanItOpened) {
    const struct {
        const char* condizione;
        const char* testo;
    } casi[] = {
        {"(CALC SUM(PREZZO))", " SUM(PREZZO)"},
        {"(calc (A+B)*(C+D)) and more", " (A+B)*(C+D)"},
        {"CALC PREZZO*2", " PREZZO*2"},
        {"(NOME='x')", ""},
    };
    for (const auto& c : casi)
        EXPECT_EQ(query::TestoCalcolo(QString::fromUtf8(c.condizione)), QString::fromUtf8(c.testo))
            << c.condizione;
    // At most 255 characters are taken after CALC.
    const QString lunga = QStringLiteral("CALC ") + QString(300, QLatin1Char('A'));
    // After CALC come one blank and 300 letters. The limit of 255 counts the blank too, which
    // leaves 254 letters.
    EXPECT_EQ(query::TestoCalcolo(lunga), QLatin1Char(' ') + QString(254, QLatin1Char('A')));
}

// The user writes day/month/year, while the database reads a date with slashes as month/day/year.
// Day and month change places with their digits as typed, so '5/3/2024' becomes '3/5/2024' without
// added zeros, and a year of two digits stays as it is.
TEST(Composizione, DatesOfTheUserSwapDayAndMonth) {
    const struct {
        const char* scritta;
        const char* inviata;
    } casi[] = {
        {"(DATA='5/3/2024' OR X=1)", "(DATA='3/5/2024' OR X=1)"},
        {"(DATA BETWEEN '01/02/2023' AND '15/03/23' )",
         "(DATA BETWEEN '02/01/2023' AND '03/15/23' )"},
        {"(DATA>'25/12/2026')", "(DATA>'12/25/2026')"},
        // Not dates: a division, a slash without a quoted day, a year of three digits.
        {"(PREZZO/2>'10' AND A=1)", "(PREZZO/2>'10' AND A=1)"},
        {"(X='ab/12/2023' OR Y=2)", "(X='ab/12/2023' OR Y=2)"},
        {"(DATA='01/02/202' OR Y=2)", "(DATA='01/02/202' OR Y=2)"},
        // Too near the end of the condition for the scan.
        {"(D='1/2/23')", "(D='1/2/23')"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(query::ConvertiDate(QString::fromUtf8(c.scritta)), QString::fromUtf8(c.inviata))
            << c.scritta;
}

// A composed statement run on a demo archive returns the rows of the same query written by hand:
// the launches joined with their clients, a condition before the join, a date condition as the
// user types it and a text searched without regard to case.
TEST(Composizione, TheStatementReturnsTheRowsOfTheHandWrittenQuery) {
    QTemporaryDir dir;
    // db is declared after dir and so destroyed before it, which puts the end of the connection
    // ahead of the removal of the directory.
    ASSERT_TRUE(dir.isValid());
    // An assertion, because without a newly created archive the rest of the test has nothing to
    // query.
    ASSERT_EQ(hostcore::InitHome(dir.path(), true, 60), hostcore::InitResult::Created);
    TIBDatabase db;
    hostcore::OpenDatabase(db, hostcore::DemoArchivePath(dir.path()));

    // STATUS is searched with a lower-case "at" and must match like '%AT%'. The date '1/6/2023' is
    // the first of June, which the hand-written query gives as 2023-06-01. The "P" row sends the
    // CITTA condition into the ON.
    const std::vector<TRigaQuery> righe{
        R("ID", 1, "(ID<50)"),
        R("CODICE_CLIENTE", 0),
        R("LOTTO", 1),
        R("SCADENZA", 0, "(SCADENZA>'1/6/2023' OR SCADENZA IS NULL)"),
        R("STATUS", 0, "at"),
        R("CLIENTI = A", 9, "P"),
        R("A.CODICE", 8, "CODICE_CLIENTE"),
        R("A.CITTA", 0, "(A.CITTA<>'Nessuna')"),
        R("A.RAGSOC", 1),
    };
    const TComposizione c =
        Componi(righe, 0, int(righe.size()) - 1, QStringLiteral("VERDIXLANCI"), Memo);
    // ORDER BY 1 is added to both statements because SQL promises no row order without it, and the
    // two results are compared in order.
    const QString composta = c.Righe.join(QLatin1Char('\n')) + QStringLiteral(" ORDER BY 1");
    // CITTA is tested in the ON, so a launch without a matching client keeps its row with a null
    // RAGSOC. Tested in WHERE, it would lose that row.
    const QString aMano = QStringLiteral(
        "SELECT L.ID, L.LOTTO, C.RAGSOC FROM VERDIXLANCI L LEFT JOIN CLIENTI C ON "
        "C.CODICE = L.CODICE_CLIENTE AND C.CITTA <> 'Nessuna' WHERE L.ID < 50 AND "
        "(L.SCADENZA > '2023-06-01' OR L.SCADENZA IS NULL) AND UPPER(L.STATUS) LIKE '%AT%' "
        "ORDER BY 1");
    const auto attese = testdb::Rows(db, aMano);
    // Two empty results would compare equal and prove nothing, so a minimum of rows is required
    // first.
    ASSERT_GT(attese.size(), 3u);
    EXPECT_LT(attese.size(), 50u);
    EXPECT_EQ(testdb::Rows(db, composta), attese) << composta.toStdString();

    // The types of the model's fields come from their own tables on the same connection.
    const query::DefinizioniTabella definizioni = query::DefinizioniSuConnessione(&db);
    const QString principale = QStringLiteral("VERDIXLANCI");
    EXPECT_EQ(query::DeterminaTipoCampo(righe, "SCADENZA", principale, definizioni),
              TFieldType::ftDate);
    EXPECT_EQ(query::DeterminaTipoCampo(righe, "ID", principale, definizioni),
              TFieldType::ftInteger);
    // The alias A leads through the row "CLIENTI = A" to the table that defines RAGSOC, whereas a
    // name without an alias is looked up in the main table.
    EXPECT_EQ(query::DeterminaTipoCampo(righe, "A.RAGSOC", principale, definizioni),
              TFieldType::ftString);
    // A known alias with a field its table lacks gives no type rather than a default one.
    EXPECT_EQ(query::DeterminaTipoCampo(righe, "A.MANCA", principale, definizioni), std::nullopt);
    EXPECT_TRUE(definizioni(QStringLiteral("NON_ESISTE")).empty());
    // A double quote would end a quoted table name early. Such a name gives no definitions, just
    // like a table that does not exist.
    EXPECT_TRUE(definizioni(QStringLiteral("X\" OR 1=1 --")).empty());
}

} // namespace
