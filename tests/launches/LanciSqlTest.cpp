// The statements of the launch windows as text: every statement with its exact lines, the
// parameters of those that bind typed text, and the one key converter that all of them share.

#include "LanciSql.h"

#include "Formats.h"
#include "RecordLancio.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Costruisci holds a call instead of a finished list, so the builder runs inside the test's loop,
// next to the comparison that names the case by Nome.
struct CasoRighe {
    const char* Nome;
    std::function<QStringList()> Costruisci;
    QStringList Attese;
};

// The counterpart of CasoRighe for builders that return a lanci::Istruzione, which is text plus
// named values. Parametri is compared as a sequence, so a new case must list its pairs in the
// order in which the builder adds them.
struct CasoIstruzione {
    const char* Nome;
    std::function<lanci::Istruzione()> Costruisci;
    QStringList Attese;
    std::vector<std::pair<QString, QVariant>> Parametri;
};

// Month, day, minute and second have one digit each, so zero padding shows in the result: 7 March
// 2026 at 14:05:09 must come out as '03/07/2026 14:05:09', with the month before the day.
const QDateTime kQuando(QDate(2026, 3, 7), QTime(14, 5, 9));

} // namespace

// The comparison is exact, down to the leading blanks and to commas that open a line instead of
// closing the one before. Moving a comma or an indent in a builder breaks its case even when the
// server would read the same statement.
TEST(LanciSql, StatementsKeepTheirLines) {
    const CasoRighe casi[] = {
        {"SqlPresenzaLancio",
         [] { return lanci::SqlPresenzaLancio(QStringLiteral("42")); },
         {"SELECT", "  ID", "FROM", "  VERDIXLANCI", "WHERE", "  ID=42"}},
        {"SqlProvaDisponibilita",
         [] { return lanci::SqlProvaDisponibilita(QStringLiteral("42")); },
         {"UPDATE VERDIXLANCI SET", "ID=ID", "WHERE", "  ID=42"}},
        {"SqlLetturaCreazione",
         [] { return lanci::SqlLetturaCreazione(QStringLiteral("42")); },
         {"SELECT", "  DATA_CREAZIONE,", "  OPERATORE_CREAZIONE", "FROM", "  VERDIXLANCI", "WHERE",
          "  ID=42"}},
        {"SqlLetturaArticolo",
         [] { return lanci::SqlLetturaArticolo(QStringLiteral("1234")); },
         {"SELECT", "  CODICE,", "  ESTENSIONE,", "  CODICE2", "  ,DESCRIZIONE1", "FROM",
          "  ANAMAG", "WHERE", "  ID=1234"}},
        {"SqlLetturaOrdine",
         [] { return lanci::SqlLetturaOrdine(QStringLiteral("77")); },
         {"SELECT", "  LINEA,", "  DATADOCUMENTO,", "  NDOCUMENTO", "FROM", "  ORDC", "WHERE",
          "  ID=77"}},
        {"SqlLetturaRicetta",
         [] { return lanci::SqlLetturaRicetta(QStringLiteral("5")); },
         {"SELECT", "  NOME_RICETTA", "FROM", "  VERDIXRICETTE", "WHERE", "  ID=5"}},
        {"SqlContaInProduzione",
         [] { return lanci::SqlContaInProduzione(QStringLiteral("42")); },
         {"SELECT", "  COUNT(*) AS TOT", "FROM", "  VERDIXLANCI", "WHERE", "  ID=42"}},
        {"SqlMarcaTrasferito",
         [] { return lanci::SqlMarcaTrasferito(QStringLiteral("42"), kQuando, 9); },
         {"UPDATE VERDIXLANCI SET", "DATAORA_TRASFPROD='03/07/2026 14:05:09',",
          "OPERATORE_TRASFPROD=9", ",STATUS='PRONTO'", "WHERE", "  ID=42"}},
        // The keys of the browser's statements as the grid or the generator give them.
        {"SqlEliminaLancio (hex)",
         [] { return lanci::SqlEliminaLancio(QStringLiteral("$2A")); },
         {"DELETE FROM VERDIXLANCI", "WHERE", "  ID=42"}},
        {"SqlStatusEliminato (leading zeros)",
         [] { return lanci::SqlStatusEliminato(QStringLiteral("0042")); },
         {"UPDATE VERDIXLANCI SET", "STATUS='ELIMINATO'", "WHERE", "  ID=42"}},
    };
    // The last two cases pass keys that are not in plain decimal form. "$2A" is hexadecimal,
    // 2*16+10, and must be written as 42; "0042" is read as decimal, so its zeros vanish and it
    // does not become the octal 34.
    for (const CasoRighe& c : casi)
        EXPECT_EQ(c.Costruisci(), c.Attese) << c.Nome;
}

// Typed text must appear among the parameters and not in the lines. A null extension changes the
// statement itself: it becomes IS NULL with no second parameter, because in SQL a comparison with
// NULL through = is not true for a row whose column is NULL.
TEST(LanciSql, ReadsBindTheirText) {
    const CasoIstruzione casi[] = {
        // The description read replaces apostrophes itself: it gets the boxes as typed.
        {"LetturaDescrizioneArticolo with extension",
         [] {
             // Each apostrophe becomes the acute accent U+00B4, in the code and in the extension
             // alike: L'ART is bound as L´ART and A'1 as A´1.
             return lanci::LetturaDescrizioneArticolo(QStringLiteral("L'ART"),
                                                      QStringLiteral("A'1"));
         },
         {"SELECT", "  DESCRIZIONE1", "FROM", "  ANAMAG", "WHERE", "  CODICE=:CODICE", "  AND",
          "  ESTENSIONE=:ESTENSIONE"},
         {{"CODICE", QStringLiteral("L\u00B4ART")}, {"ESTENSIONE", QStringLiteral("A\u00B41")}}},
        {"LetturaDescrizioneArticolo without extension",
         [] { return lanci::LetturaDescrizioneArticolo(QStringLiteral("ART"), QString()); },
         {"SELECT", "  DESCRIZIONE1", "FROM", "  ANAMAG", "WHERE", "  CODICE=:CODICE", "  AND",
          "  ESTENSIONE IS NULL"},
         {{"CODICE", QStringLiteral("ART")}}},
        // The lookup's own read gets text already replaced and binds it as it comes.
        {"LetturaIdArticolo with extension",
         [] { return lanci::LetturaIdArticolo(QStringLiteral("L'ART"), QStringLiteral("X'")); },
         {"SELECT", "  ID", "FROM", "  ANAMAG", "WHERE", "  CODICE=:CODICE", "  AND",
          "  ESTENSIONE=:ESTENSIONE"},
         {{"CODICE", QStringLiteral("L'ART")}, {"ESTENSIONE", QStringLiteral("X'")}}},
        {"LetturaIdArticolo without extension",
         [] { return lanci::LetturaIdArticolo(QStringLiteral("ART"), QString()); },
         {"SELECT", "  ID", "FROM", "  ANAMAG", "WHERE", "  CODICE=:CODICE", "  AND",
          "  ESTENSIONE IS NULL"},
         {{"CODICE", QStringLiteral("ART")}}},
        {"LetturaCliente",
         [] { return lanci::LetturaCliente(QStringLiteral("C'01")); },
         {"SELECT", "  RAGSOC,", "  INDIRIZZO,", "  CAP,", "  CITTA,", "  PROVINCIA,",
          "  CODICEPAESE", "FROM", "  CLIENTI", "WHERE", "  CODICE=:CODICE"},
         {{"CODICE", QStringLiteral("C'01")}}},
    };
    for (const CasoIstruzione& c : casi) {
        const lanci::Istruzione s = c.Costruisci();
        EXPECT_EQ(s.Righe, c.Attese) << c.Nome;
        // Text and parameters are checked separately, so a value bound under a name that the lines
        // do not use, or left unbound, fails here even though the lines match.
        EXPECT_EQ(s.Parametri, c.Parametri) << c.Nome;
    }
}

TEST(LanciSql, ProductionInsertNamesEveryColumnTwice) {
    const QStringList sql = lanci::SqlInserimentoProduzione();
    const int n = lanci::NumeroColonne;
    // One opening line, n columns, ")", "VALUES(", n values and a closing ")" give 2n+4 lines.
    // This stops the test on a mismatch because the indexes below rely on that size.
    ASSERT_EQ(sql.size(), 2 * n + 4);
    EXPECT_EQ(sql.mid(0, 3), QStringList({"INSERT INTO VERDIXLANCI(", "ID,", "CODICE_CLIENTE,"}));
    // The opening line takes index 0, so the last column is at index n, ")" at n+1, "VALUES(" at
    // n+2 and the first value at n+3.
    EXPECT_EQ(sql.mid(n, 5),
              QStringList({"OPERATORE_TRASFPROD", ")", "VALUES(", ":ID,", ":CODICE_CLIENTE,"}));
    // The last value is at n+3+(n-1) = 2n+2, and the closing bracket follows it. Neither the last
    // column nor the last value has a comma after it.
    EXPECT_EQ(sql.mid(2 * n + 2), QStringList({":OPERATORE_TRASFPROD", ")"}));
    // The k-th value is the parameter of the k-th column, with the same comma after it.
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(sql[n + 3 + k], QLatin1Char(':') + sql[1 + k]) << k;
}

TEST(LanciSql, OneKeyConverterForEveryStatement) {
    const std::pair<const char*, const char*> chiavi[] = {
        {"42", "42"},
        {" 42", "42"},
        {"-7", "-7"},
        {"0x10", "16"},
        {"9223372036854775807", "9223372036854775807"},
    };
    // The converter rewrites the key as a plain decimal number: a leading blank goes, the sign
    // stays, and 0x10 becomes 16. The longest case is the largest signed 64-bit value, 2^63-1,
    // which must pass unchanged.
    for (const auto& [testo, atteso] : chiavi)
        EXPECT_EQ(lanci::ChiaveLancio(QLatin1String(testo)), QLatin1String(atteso)) << testo;

    try {
        lanci::ChiaveLancio(QStringLiteral("1 OR 1=1"));
        // Reached when no exception comes. An exception of another type is not caught below and
        // fails the test by itself.
        ADD_FAILURE() << "no error for a key that is no number";
    } catch (const formats::EConvertError& e) {
        // The message quotes the refused text as it was given, so the wording is part of what
        // callers can show.
        EXPECT_STREQ(e.what(), "'1 OR 1=1' is not a valid integer value");
    }

    // No statement that writes a key is built from a text that is not one.
    const std::pair<const char*, std::function<void(const QString&)>> statements[] = {
        {"SqlPresenzaLancio", [](const QString& id) { lanci::SqlPresenzaLancio(id); }},
        {"SqlProvaDisponibilita", [](const QString& id) { lanci::SqlProvaDisponibilita(id); }},
        {"SqlLetturaCreazione", [](const QString& id) { lanci::SqlLetturaCreazione(id); }},
        {"SqlLetturaArticolo", [](const QString& id) { lanci::SqlLetturaArticolo(id); }},
        {"SqlLetturaOrdine", [](const QString& id) { lanci::SqlLetturaOrdine(id); }},
        {"SqlLetturaRicetta", [](const QString& id) { lanci::SqlLetturaRicetta(id); }},
        {"SqlContaInProduzione", [](const QString& id) { lanci::SqlContaInProduzione(id); }},
        {"SqlMarcaTrasferito",
         [](const QString& id) { lanci::SqlMarcaTrasferito(id, kQuando, 1); }},
    };
    // Each of the five texts goes through each of the eight builders, 40 calls in all.
    // 9223372036854775808 is one more than the largest signed 64-bit value, so it must be refused
    // and not wrap to a negative key. The builders for insert, delete and deleted status get a
    // similar check in LanciTest.cpp.
    for (const char* id : {"", "x", "1.5", "1;DELETE FROM VERDIXLANCI", "9223372036854775808"})
        for (const auto& [nome, costruisci] : statements)
            EXPECT_THROW(costruisci(QLatin1String(id)), formats::EConvertError)
                << nome << " '" << id << "'";
}
