// The query model's editing: selection, the function keys' aids, field types over joined tables,
// adding and removing joined tables.

#include "ModelloQuery.h"
#include "DataSet.h"
#include "Formats.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using namespace query;

TRigaQuery R(const char* nome, int16_t codice, const char* condizione = "") {
    return {0, QString::fromUtf8(nome), codice, QString::fromUtf8(condizione)};
}

QStringList Nomi(const TModello& m) {
    QStringList n;
    for (const TRigaQuery& r : m)
        n << QStringLiteral("%1|%2|%3|%4")
                 .arg(r.Numero)
                 .arg(r.Nome)
                 .arg(r.Mostra)
                 .arg(r.Condizione);
    return n;
}

TEST(ModelloQuery, FilledFromTheMainTableAndSelected) {
    TModello m = RiempiModello({"ID", "LOTTO", "NOTE"});
    EXPECT_EQ(Nomi(m), (QStringList{"1|ID|1|", "2|LOTTO|1|", "3|NOTE|1|"}));
    EXPECT_TRUE(SelezionaRiga(m[1]));
    EXPECT_EQ(m[1].Mostra, 0);
    EXPECT_TRUE(SelezionaRiga(m[1]));
    EXPECT_EQ(m[1].Mostra, 1);
    // Headers, links and the fixed fields of a side-by-side block do not change.
    for (int16_t codice : {9, 3, 8, 7, 6}) {
        TRigaQuery r = R("X", codice);
        EXPECT_FALSE(SelezionaRiga(r)) << codice;
        EXPECT_EQ(r.Mostra, codice);
    }
    m.push_back(R("CLIENTI = A", 9));
    SelezionaTutto(m, false);
    EXPECT_EQ(Nomi(m), (QStringList{"1|ID|0|", "2|LOTTO|0|", "3|NOTE|0|", "0|CLIENTI = A|9|"}));
    SelezionaTutto(m, true);
    EXPECT_EQ(m[0].Mostra, 1);
    EXPECT_EQ(m[3].Mostra, 9);
}

TEST(ModelloQuery, EditingAidsWriteTheirConditions) {
    formats::SetModuleDefaults();
    const TRigaQuery peso = R("PESO", 1), data = R("SCADENZA", 1), lotto = R("LOTTO", 1, "(LOTTO=");
    const struct {
        const char* caso;
        TEsito esito;
        const char* condizione; // nullptr: the condition is not touched
        const char* messaggio;
        bool modifica;
    } casi[] = {
        {"parentheses on an empty condition", MettiParentesi(""), "(", "", true},
        {"parentheses closing", MettiParentesi("(A=1"), "(A=1)", "", false},
        {"parentheses opening", MettiParentesi("A=1"), "(A=1", "", true},
        {"field name appended", InserisciNomeCampo(lotto), "(LOTTO=LOTTO", "", false},
        {"numeric range", InserisciRange(peso, TGenereCampo::Numero, "1", "5"),
         "(PESO>=1)AND(PESO<=5)", "", false},
        {"numeric range from", InserisciRange(peso, TGenereCampo::Numero, "1", ""), "(PESO>=1)", "",
         false},
        {"numeric range to", InserisciRange(peso, TGenereCampo::Numero, "", "5"), "(PESO<=5)", "",
         false},
        {"a range compared as text: 9 to 10 is refused",
         InserisciRange(peso, TGenereCampo::Numero, "9", "10"), nullptr,
         "Impostare correttamente i valori del range", false},
        {"a text range is quoted", InserisciRange(lotto, TGenereCampo::Testo, "A", "C"),
         "(LOTTO>='A')AND(LOTTO<='C')", "", false},
        {"a date range is written back as dates",
         InserisciRange(data, TGenereCampo::Data, "1/2/2024", "15/3/24"),
         "(SCADENZA>='01/02/2024')AND(SCADENZA<='15/03/2024')", "", false},
        {"a date that is none", InserisciRange(data, TGenereCampo::Data, "31/02/2024", ""), nullptr,
         "Impostare correttamente i valori del range", false},
        {"no value: nothing", InserisciRange(peso, TGenereCampo::Numero, "", ""), nullptr, "",
         false},
        {"formula with a name", InserisciFormula("PESO*2", "DOPPIO"), "(CALC (PESO*2) AS DOPPIO)",
         "", false},
        {"formula without a name", InserisciFormula("SUM(PESO)", ""), "(CALC (SUM(PESO)))", "",
         false},
        {"empty formula", InserisciFormula("", "X"), nullptr, "Formula non impostata!", false},
        {"condition editor without line breaks", EditorCondizione("(A=1\r\nAND\nB=2)"),
         "(A=1ANDB=2)", "", false},
        {"number value", InserisciValore(peso, TGenereCampo::Numero, "12"), "(PESO=12)", "", false},
        {"text value", InserisciValore(lotto, TGenereCampo::Testo, "L1"), "(LOTTO='L1')", "",
         false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        if (c.condizione)
            EXPECT_EQ(c.esito.Condizione, std::optional<QString>(QString::fromUtf8(c.condizione)));
        else
            EXPECT_FALSE(c.esito.Condizione.has_value());
        EXPECT_EQ(c.esito.Messaggio, QString::fromUtf8(c.messaggio));
        EXPECT_EQ(c.esito.Modifica, c.modifica);
    }
}

// An aid whose result would pass the condition's length is refused, never cut.
TEST(ModelloQuery, AnAidThatWouldPassTheLengthIsRefused) {
    const TRigaQuery r{1, QStringLiteral("LOTTO"), 1, QString(1020, QLatin1Char('x'))};
    const TEsito e = InserisciNomeCampo(r);
    EXPECT_FALSE(e.Condizione.has_value());
    EXPECT_EQ(e.Messaggio, kCondizioneTroppoLunga);
    EXPECT_TRUE(InserisciNomeCampo({1, QStringLiteral("ABCD"), 1, r.Condizione})
                    .Condizione.has_value()); // exactly 1024
    EXPECT_FALSE(EditorCondizione(QString(1025, QLatin1Char('y'))).Condizione.has_value());
}

TEST(ModelloQuery, FieldTypesComeFromTheirOwnTable) {
    const TModello m{R("ID", 1),
                     R("CODICE_CLIENTE", 0),
                     R("CLIENTI = A", 9),
                     R("A.CODICE", 8, "CODICE_CLIENTE"),
                     R("A.DATA", 1),
                     R("ORDC = B", 3),
                     R("B.NUMERO", 8, "ID"),
                     R("B.DATA", 1)};
    const DefinizioniTabella def = [](const QString& t) {
        std::vector<std::pair<QString, TFieldType>> d;
        if (t == QLatin1String("VERDIXLANCI"))
            d = {{"ID", TFieldType::ftInteger}, {"CODICE_CLIENTE", TFieldType::ftString}};
        else if (t == QLatin1String("CLIENTI"))
            d = {{"CODICE", TFieldType::ftString}, {"DATA", TFieldType::ftDateTime}};
        else if (t == QLatin1String("ORDC"))
            d = {{"NUMERO", TFieldType::ftInteger}, {"DATA", TFieldType::ftDate}};
        return d;
    };
    const QString principale = QStringLiteral("VERDIXLANCI");
    EXPECT_EQ(DeterminaTipoCampo(m, "ID", principale, def), TFieldType::ftInteger);
    EXPECT_EQ(DeterminaTipoCampo(m, "A.DATA", principale, def), TFieldType::ftDateTime);
    EXPECT_EQ(DeterminaTipoCampo(m, "B.DATA", principale, def), TFieldType::ftDate);
    EXPECT_EQ(DeterminaTipoCampo(m, "MANCA", principale, def), std::nullopt);
    EXPECT_EQ(DeterminaTipoCampo(m, "C.DATA", principale, def), std::nullopt);
    EXPECT_EQ(Genere(TFieldType::ftDateTime), TGenereCampo::Data);
    EXPECT_EQ(Genere(TFieldType::ftBCD), TGenereCampo::Testo);
    EXPECT_EQ(Genere(TFieldType::ftSmallint), TGenereCampo::Numero);
    EXPECT_EQ(Genere(TFieldType::ftBlob), TGenereCampo::Memo);
}

TEST(ModelloQuery, JoinedTablesAreAddedWithTheirChecksAndTheNextAlias) {
    TModello m = RiempiModello({"ID", "CODICE_CLIENTE"});
    const std::vector<TCollegamento> link{{"CODICE_CLIENTE", "CODICE"}};
    EXPECT_EQ(AggiungiTabella(m, "", link, {"RAGSOC"}, TModoJoin::Left),
              "Si prega di scegliere una tabella da collegare!!");
    EXPECT_EQ(AggiungiTabella(m, "CLIENTI", {}, {"RAGSOC"}, TModoJoin::Left),
              "Si prega di creare almeno un collegamento!!");
    EXPECT_EQ(AggiungiTabella(m, "CLIENTI", link, {}, TModoJoin::Left),
              "Si prega di scegliere almeno un campo da visualizzare!!");
    EXPECT_EQ(m.size(), 2u);

    EXPECT_EQ(AggiungiTabella(m, "CLIENTI", link, {"RAGSOC", "CITTA"}, TModoJoin::Left), "");
    EXPECT_EQ(Nomi(m),
              (QStringList{"1|ID|1|", "2|CODICE_CLIENTE|1|", "3|CLIENTI = A|9|",
                           "4|A.CODICE|8|CODICE_CLIENTE", "5|A.RAGSOC|1|", "6|A.CITTA|1|"}));
    // The same table as a plain left join again is refused; with the other modes it comes again.
    EXPECT_EQ(ControllaTabellaDaAggiungere(m, "CLIENTI"), "Tabella gia presente nella Query!");
    EXPECT_EQ(ControllaTabellaDaAggiungere(m, "ORDC"), "");
    EXPECT_EQ(AggiungiTabella(m, "CLIENTI", {{"A.CODICE", "CODICE"}}, {"CAP"},
                              TModoJoin::LeftConCondizioniPrima),
              "");
    EXPECT_EQ(AggiungiTabella(m, "CLIENTI", {{"ID", "ID"}}, {"CAP"}, TModoJoin::Right), "");
    const QStringList n = Nomi(m);
    EXPECT_EQ(n.mid(6), (QStringList{"7|CLIENTI = B|9|P", "8|B.CODICE|8|A.CODICE", "9|B.CAP|1|",
                                     "10|CLIENTI = C|3|", "11|C.ID|8|ID", "12|C.CAP|1|"}));
    // Past Z the next character code follows (the database refuses such an alias when it runs).
    EXPECT_EQ(ProssimoAlias({R("Z.CAP", 1)}), "[.");
    EXPECT_EQ(ProssimoAlias({R("ID", 1)}), "A.");
}

TEST(ModelloQuery, AJoinedTableGoesUnlessAnotherIsLinkedToIt) {
    TModello m = RiempiModello({"ID", "CODICE_CLIENTE"});
    ASSERT_EQ(
        AggiungiTabella(m, "CLIENTI", {{"CODICE_CLIENTE", "CODICE"}}, {"ZONA"}, TModoJoin::Left),
        "");
    ASSERT_EQ(AggiungiTabella(m, "ZONE", {{"A.ZONA", "ZONA"}}, {"NOME"}, TModoJoin::Right), "");
    EXPECT_EQ(TabelleEliminabili(m), (QStringList{"CLIENTI = A", "ZONE = B"}));
    EXPECT_EQ(ControllaEliminazione(m, "CLIENTI = A"),
              "Cancellazione Impossibile: la tabella da eliminare\rha un collegamento con una "
              "tabella presente nella query!");
    EXPECT_EQ(ControllaEliminazione(m, "ZONE = B"), "");
    EliminaTabella(m, "ZONE = B");
    EXPECT_EQ(ControllaEliminazione(m, "CLIENTI = A"), "");
    EliminaTabella(m, "CLIENTI = A");
    EXPECT_EQ(Nomi(m), (QStringList{"1|ID|1|", "2|CODICE_CLIENTE|1|"}));
}

} // namespace
