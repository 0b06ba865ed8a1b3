// Statement texts of the grid and the colour conversions: no connection, no widgets.

#include "GridSql.h"
#include "Colori.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace gridsql;

// Compares the grid's generated SQL with literal expected lines, and checks the conversions
// between stored colour values, TColor and QColor. The statement builders take a table name and
// mostly a Chiave, and return a QStringList that is compared whole or by chosen lines, so a
// changed line break fails just like a changed condition. Colours are checked on the way in, from
// a QVariant that may hold no colour, and on the way to and from Qt. The tests share no state and
// can run in any order.
TEST(GridSql, LayoutStatementsCarryTheInternalSituationCodeAndQuoteTheTableAfterFrom) {
    // Situation, user, project. Three different numbers make swapped codes show up in the text.
    const Chiave k{-2, 7, 530};
    EXPECT_EQ(
        SqlLeggiAspetto(QStringLiteral("STOASP1"), k, true),
        (QStringList{"SELECT * FROM \"STOASP1\"", "WHERE (CodiceSituazione=-2)",
                     "AND (CodiceUtente=7)", "AND (CodiceProgetto=530)", "ORDER BY Posizione"}));
    // ABS makes the sign irrelevant: 3 and -3 pass the condition, 2 and -2 do not.
    EXPECT_EQ(SqlDecidiModoOrdine(QStringLiteral("STOASP1"), k).mid(4),
              (QStringList{"AND (Ordinamento IS NOT NULL)", "AND (ABS(Ordinamento)>'2')"}));
    EXPECT_EQ(SqlOrdineMultiplo(QStringLiteral("STOASP1"), k).first(),
              "SELECT ABS(Ordinamento) AS ORD,Ordinamento,NomeCampo,Origine,Posizione FROM "
              "\"STOASP1\"");
    // ORD is the alias of ABS(Ordinamento) from the first line, so 1, -2, 3 come out in that order
    // instead of -2 first.
    EXPECT_EQ(SqlOrdineMultiplo(QStringLiteral("STOASP1"), k).last(),
              "AND (Ordinamento IS NOT NULL) ORDER BY ORD");
    // The insert names the table bare and writes the three codes as literals.
    const QStringList ins = SqlInserisciAspetto(QStringLiteral("STOASP1"), k);
    EXPECT_EQ(ins.first(), "INSERT INTO STOASP1(");
    // The values follow as project, situation, user, which is not the member order of Chiave; the
    // column list before them must match.
    EXPECT_EQ(ins.mid(13, 4), (QStringList{"VALUES(", "530,", "-2,", "7,"}));
    EXPECT_EQ(ins.last(2), (QStringList{":ORIGINE", ")"}));
    EXPECT_EQ(SqlCancellaPosizioni(QStringLiteral("STOPOS1"), k),
              (QStringList{"DELETE FROM STOPOS1", "WHERE", "  CODICESITUAZIONE=-2", "  AND",
                           "  CODICEUTENTE=7", "  AND", "  CODICEPROGETTO=530"}));
    EXPECT_EQ(SqlMemPosDisabilitata(7).last(), "  UTENTE=7");
    EXPECT_EQ(SqlImpostazioni(QStringLiteral("SETGRID"), 7, 530),
              (QStringList{"SELECT * FROM \"SETGRID\"", "WHERE (CodiceUtente=7)",
                           "AND (CodiceProgetto=530)"}));
}

TEST(GridSql, OrderingLinesKeepOnlyUsableExpressionsOneLineEach) {
    const auto usabile = [](const QString& e) { return e != QLatin1String("X.ASSENTE"); };
    // The empty expression is dropped although the predicate accepts it. T.A is the first one left
    // and opens the clause; 2 adds DESC, 1 adds nothing.
    EXPECT_EQ(
        RigheOrdinamento({{"X.ASSENTE", 1}, {"T.A", 2}, {"", 1}, {"T.B", 1}, {"T.C", 2}}, usabile),
        (QStringList{"ORDER BY T.A DESC", ",T.B", ",T.C DESC"}));
    // No lines at all, so a bare ORDER BY cannot end up in the statement.
    EXPECT_TRUE(RigheOrdinamento({{"X.ASSENTE", 1}}, usabile).isEmpty());
    // Firebird pads names in its system tables with blanks, so they are trimmed before the table
    // prefix is added.
    EXPECT_EQ(RigheOrdinePerChiave(QStringLiteral("ARTICOLI"), {"VARIANTE   ", " CODICE"}),
              (QStringList{"ORDER BY ARTICOLI.VARIANTE,ARTICOLI.CODICE"}));
    EXPECT_TRUE(RigheOrdinePerChiave(QStringLiteral("ARTICOLI"), {}).isEmpty());
}

TEST(GridSql, TableNameIsTheFirstQuotedNameAfterTheFirstFrom) {
    // "X" is quoted but stands before FROM, so it is passed over. An unquoted name or a missing
    // closing quote gives an empty result.
    const struct {
        QStringList sql;
        QString tabella;
    } casi[] = {
        {{"SELECT *", "FROM \"ARTICOLI\" A", "JOIN \"ALTRO\" B ON 1=1"}, "ARTICOLI"},
        {{"SELECT \"X\" AS K", "from", "  \"Tab Mista\""}, "Tab Mista"},
        {{"SELECT", "  *", "FROM", "  VERDIXLANCI"}, ""},
        {{"SELECT 1 FROM \"APERTA"}, ""},
        {{}, ""},
    };
    for (const auto& c : casi)
        EXPECT_EQ(TabellaDaSql(c.sql), c.tabella) << c.sql.join(' ').toStdString();
}

TEST(GridSql, ATableNameInsideALiteralHasItsApostrophesDoubled) {
    const QStringList sql = SqlChiavePrimaria(QStringLiteral("L'ELENCO"));
    EXPECT_EQ(sql.size(), 7);
    // An undoubled apostrophe would end the literal after L.
    EXPECT_EQ(sql.value(4), "WHERE (A.RDB$RELATION_NAME='L''ELENCO')");
    EXPECT_EQ(SqlChiavePrimaria(QStringLiteral("ARTICOLI")).value(4),
              "WHERE (A.RDB$RELATION_NAME='ARTICOLI')");
}

TEST(GridSql, LayoutDialogStatementsAreKeyedByPosition) {
    const Chiave k{2, 7, 530};
    EXPECT_EQ(SqlListaDialogo(QStringLiteral("STOASP1"), k).first(),
              "SELECT NomeCampo, NomeColonna, ColoreColonna, Visibile, Posizione FROM \"STOASP1\"");
    // The position stays a parameter, so one text serves every row of the list.
    EXPECT_EQ(CondizioneModificaDialogo(k),
              (QStringList{"WHERE (CodiceSituazione=2)", "AND(CodiceUtente=7)",
                           "AND(Posizione=:Posizione)", "AND(CodiceProgetto=530)"}));
}

TEST(Colori, StoredValuesAreColoursOnlyWithinTheirRanges) {
    // 0xFFFFFF is the last plain colour and 0x1000000 is already refused.
    const struct {
        QVariant valore;
        std::optional<TColor> colore;
    } casi[] = {
        {QVariant(0), TColor(0)},
        {QVariant(qlonglong(0xB4B4F3)), TColor(0xB4B4F3)},
        {QVariant(qlonglong(0xFFFFFF)), TColor(0xFFFFFF)},
        {QVariant(qlonglong(0x80000001)), clBackground},
        {QVariant(qlonglong(-2147483647)), clBackground}, // 0x80000001 as a signed number
        {QVariant(qlonglong(0x1000000)), std::nullopt},
        {QVariant(qlonglong(-1)), std::nullopt},
        {QVariant(qlonglong(0x80000100)), std::nullopt},
        {QVariant(qlonglong(0x7FFFFFFFFFLL)), std::nullopt},
        {QVariant(QStringLiteral("rosso")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    // An empty optional differs from TColor(0), so black is not mistaken for no colour.
    for (const auto& c : casi)
        EXPECT_EQ(ColoreDaValore(c.valore), c.colore) << c.valore.toString().toStdString();
}

TEST(Colori, BlueIsTheHighByte) {
    EXPECT_EQ(ColoreQt(kColoreSecondoOrdine), QColor(243, 180, 180));
    EXPECT_EQ(ColoreQt(kColoreAltriOrdini), QColor(255, 164, 119));
    EXPECT_EQ(ColoreQt(clRed), QColor(255, 0, 0));
    EXPECT_EQ(ColoreQt(clYellow), QColor(255, 255, 0));
    // Red 1 lands in the low byte, green 2 in the middle, blue 3 on top.
    EXPECT_EQ(ColoreDaQt(QColor(1, 2, 3)), TColor(0x030201));
}
