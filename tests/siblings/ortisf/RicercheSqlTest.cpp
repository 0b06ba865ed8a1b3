// The statements of the lookup window, as text.

#include "RicercheSql.h"
#include "Formats.h"
#include "LookupFixture.h"

#include <QDate>

using ortisf::Filtro;

// Compares the SQL text and bound parameters built by the ortisf lookup functions with exact
// expected values; no statement is run. CondizioniRicerca turns a list of filters into WHERE lines
// plus named parameters, and SqlLista puts such lines under a SELECT. SqlEsisteRiga and
// SqlOltreRighe build the probes, and NomeMemorizzato finds the stored spelling of a name. The
// comparison is literal, so a change of spacing, quoting or parameter numbering in the builders
// fails here.
TEST(RicercheSql, EachSearchIsOneBoundCondition) {
    // The VARCHAR length in a text case is the length of the bound value, not of the typed text.
    // For %a_b\c, six characters, the typed % stays a wildcard, the underscore and the backslash
    // each gain an escape and a % is added at the end: 6 + 2 + 1 gives VARCHAR(9).
    const struct {
        // The optional fourth value, true for c1, asks for equality and keeps the case as typed;
        // the other accepted text cases are upper-cased on both sides.
        Filtro filtro;
        QString riga;
        // Input that does not fit the column type gives WHERE (1=0), a search without rows, and
        // binds nothing. So 2147483648 is refused for ftInteger but bound for ftLargeint, and
        // -32769 falls one below the ftSmallint range.
        QVariant valore; // invalid: no parameter
    } casi[] = {
        {{QStringLiteral("RAGSOC"), TFieldType::ftString, QStringLiteral("oleif")},
         QStringLiteral("WHERE (UPPER(\"RAGSOC\") STARTING WITH CAST(:R1 AS VARCHAR(5)))"),
         QStringLiteral("OLEIF")},
        {{QStringLiteral("RAGSOC"), TFieldType::ftString, QStringLiteral("d'oro")},
         QStringLiteral("WHERE (UPPER(\"RAGSOC\") STARTING WITH CAST(:R1 AS VARCHAR(5)))"),
         QStringLiteral("D'ORO")},
        {{QStringLiteral("RAGSOC"), TFieldType::ftString, QStringLiteral("%a_b\\c")},
         QStringLiteral("WHERE (UPPER(\"RAGSOC\") LIKE CAST(:R1 AS VARCHAR(9)) ESCAPE '\\')"),
         QStringLiteral("%A\\_B\\\\C%")},
        {{QStringLiteral("CODICE"), TFieldType::ftString, QStringLiteral("c1"), true},
         QStringLiteral("WHERE (\"CODICE\"=CAST(:R1 AS VARCHAR(2)))"),
         QStringLiteral("c1")},
        {{QStringLiteral("ID"), TFieldType::ftInteger, QStringLiteral(" 42 ")},
         QStringLiteral("WHERE (\"ID\"=:R1)"),
         QVariant(qlonglong(42))},
        {{QStringLiteral("ID"), TFieldType::ftInteger, QStringLiteral("4 OR 1=1")},
         QStringLiteral("WHERE (1=0)"),
         QVariant()},
        {{QStringLiteral("ID"), TFieldType::ftInteger, QStringLiteral("2147483648")},
         QStringLiteral("WHERE (1=0)"),
         QVariant()},
        {{QStringLiteral("ID"), TFieldType::ftLargeint, QStringLiteral("2147483648")},
         QStringLiteral("WHERE (\"ID\"=:R1)"),
         QVariant(qlonglong(2147483648LL))},
        {{QStringLiteral("N"), TFieldType::ftSmallint, QStringLiteral("-32769")},
         QStringLiteral("WHERE (1=0)"),
         QVariant()},
        {{QStringLiteral("CODICE"), TFieldType::ftString,
          QString(ortisf::kLunghezzaMassimaTesto + 1, QLatin1Char('x'))},
         QStringLiteral("WHERE (1=0)"),
         QVariant()},
        {{QStringLiteral("PESO"), TFieldType::ftFloat, QStringLiteral("2,5")},
         QStringLiteral("WHERE (\"PESO\"=:R1)"),
         QVariant(2.5)},
        // An exact column is searched with every typed digit.
        {{QStringLiteral("PESO"), TFieldType::ftBCD, QStringLiteral("12345678901234,5678")},
         QStringLiteral("WHERE (\"PESO\"=:R1)"),
         formats::DecimalVariant({123456789012345678LL, 4})},
        {{QStringLiteral("PESO"), TFieldType::ftBCD, QStringLiteral("12.5")},
         QStringLiteral("WHERE (1=0)"),
         QVariant()},
        {{QStringLiteral("DATADOCUMENTO"), TFieldType::ftDate, QStringLiteral("07/03/2024")},
         QStringLiteral("WHERE (\"DATADOCUMENTO\"=:R1)"),
         QVariant(QDate(2024, 3, 7))},
        {{QStringLiteral("DATA_CREAZIONE"), TFieldType::ftDateTime, QStringLiteral("07/03/2024")},
         QStringLiteral("WHERE (CAST(\"DATA_CREAZIONE\" AS DATE)=:R1)"),
         QVariant(QDate(2024, 3, 7))},
        {{QStringLiteral("DATADOCUMENTO"), TFieldType::ftDate, QStringLiteral("ieri")},
         QStringLiteral("WHERE (1=0)"),
         QVariant()},
        // A name is a quoted identifier whatever it holds.
        {{QStringLiteral("A\"B"), TFieldType::ftString, QStringLiteral("x")},
         QStringLiteral("WHERE (UPPER(\"A\"\"B\") STARTING WITH CAST(:R1 AS VARCHAR(1)))"),
         QStringLiteral("X")},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.riga.toStdString());
        const ortisf::Condizioni c = ortisf::CondizioniRicerca({caso.filtro});
        EXPECT_EQ(c.righe, QStringList{caso.riga});
        if (caso.valore.isValid()) {
            // Stops the test here on a wrong count, since the next lines index the first element.
            ASSERT_EQ(c.parametri.size(), 1u);
            EXPECT_EQ(c.parametri[0].first, QStringLiteral("R1"));
            EXPECT_EQ(c.parametri[0].second, caso.valore);
        } else {
            EXPECT_TRUE(c.parametri.empty());
        }
    }
}

TEST(RicercheSql, BlankSearchesAddNothingAndTheOthersAreJoinedWithAnd) {
    // Parameters are numbered by position in the filter list, blank ones included: ID is 1 and
    // NOTA is 3, both skipped, so CODICE binds R2 and LINEA binds R4.
    const ortisf::Condizioni c = ortisf::CondizioniRicerca(
        {{QStringLiteral("ID"), TFieldType::ftInteger, QStringLiteral("  ")},
         {QStringLiteral("CODICE"), TFieldType::ftString, QStringLiteral("a")},
         {QStringLiteral("NOTA"), TFieldType::ftString, QString()},
         {QStringLiteral("LINEA"), TFieldType::ftString, QStringLiteral("10")}});
    // The keyword depends on the lines already written, not on the position: CODICE is the second
    // filter but the first one kept, so it gets WHERE.
    EXPECT_EQ(
        c.righe,
        (QStringList{
            QStringLiteral("WHERE (UPPER(\"CODICE\") STARTING WITH CAST(:R2 AS VARCHAR(1)))"),
            QStringLiteral("  AND (UPPER(\"LINEA\") STARTING WITH CAST(:R4 AS VARCHAR(2)))")}));
    ASSERT_EQ(c.parametri.size(), 2u);
    EXPECT_EQ(c.parametri[0].first, QStringLiteral("R2"));
    EXPECT_EQ(c.parametri[1].first, QStringLiteral("R4"));
    EXPECT_TRUE(ortisf::CondizioniRicerca({}).righe.isEmpty());
}

TEST(RicercheSql, ListAndProbesQuoteTheStoredNames) {
    EXPECT_EQ(ortisf::SqlLista(QStringLiteral("CLIENTI"), {QStringLiteral("WHERE (1=0)")}),
              (QStringList{QStringLiteral("SELECT"), QStringLiteral("  *"), QStringLiteral("FROM"),
                           QStringLiteral("  \"CLIENTI\""), QStringLiteral("WHERE (1=0)")}));
    // A length of zero or more would not be proved by this case alone; 3 gives a cast to
    // VARCHAR(3), and the quote inside X"Y is doubled.
    EXPECT_EQ(ortisf::SqlEsisteRiga(QStringLiteral("Dati"), QStringLiteral("X\"Y"), 3),
              (QStringList{QStringLiteral("SELECT FIRST 1 1 FROM \"Dati\""),
                           QStringLiteral("WHERE \"X\"\"Y\"=CAST(:VALORE AS VARCHAR(3))")}));
    // With -1 as the length the value is compared without a cast, as for the ID column here.
    EXPECT_EQ(ortisf::SqlEsisteRiga(QStringLiteral("T"), QStringLiteral("ID"), -1),
              (QStringList{QStringLiteral("SELECT FIRST 1 1 FROM \"T\""),
                           QStringLiteral("WHERE \"ID\"=:VALORE")}));
    // Skipping 10000 rows and taking one returns a row only when the table holds at least 10001.
    EXPECT_EQ(ortisf::SqlOltreRighe(QStringLiteral("GRANDE"), 10000),
              QStringList{QStringLiteral("SELECT FIRST 1 SKIP 10000 1 FROM \"GRANDE\"")});
}

TEST(RicercheSql, StoredNameIsTheExactOneElseTheUpperCaseOne) {
    // Nota and NOTA differ only in case, so the list shows the order of the two attempts: Nota is
    // found as it is, while nota has no exact match and becomes NOTA.
    const QStringList nomi{QStringLiteral("CODICE"), QStringLiteral("Nota"),
                           QStringLiteral("NOTA")};
    const struct {
        QString nome, atteso;
    } casi[] = {
        {QStringLiteral("CODICE"), QStringLiteral("CODICE")},
        {QStringLiteral("codice"), QStringLiteral("CODICE")},
        {QStringLiteral("Nota"), QStringLiteral("Nota")},
        {QStringLiteral("nota"), QStringLiteral("NOTA")},
        {QStringLiteral("CODICE "), QString()},
        {QStringLiteral("\"CODICE\""), QString()},
        {QString(), QString()},
    };
    // An empty result means that no stored name matches. The name is neither trimmed nor unquoted
    // first, so a trailing space or surrounding quotes make it unknown.
    for (const auto& caso : casi)
        EXPECT_EQ(ortisf::NomeMemorizzato(nomi, caso.nome), caso.atteso) << caso.nome.toStdString();
}
