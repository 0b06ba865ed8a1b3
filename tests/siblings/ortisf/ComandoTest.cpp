// Reading the lookup commands, as text.

#include "Comando.h"
#include "DMVerdixLanci.h"
#include "LookupFixture.h"

namespace {

// Parses a command that must be good. ASSERT cannot be used here, since it returns without a value
// and this function returns a Comando. After a failed parse the caller goes on with a
// default-constructed command, so the test reports the parser's problem instead of dereferencing
// an empty optional.
ortisf::Comando Leggi(const QString& testo) {
    QString problema;
    const auto c = ortisf::LeggiComando(testo, problema);
    EXPECT_TRUE(c.has_value()) << problema.toStdString();
    return c.value_or(ortisf::Comando());
}

// The counterpart of Leggi for commands that must be refused. If the parser accepts one, the
// failure is recorded and whatever text it left in problema is still returned, so the caller's
// comparison runs too.
QString Problema(const QString& testo) {
    QString problema;
    EXPECT_FALSE(ortisf::LeggiComando(testo, problema).has_value());
    return problema;
}

// Flattens the search fields to "Nome:Etichetta" in command order, so that one list comparison
// covers names, labels and their sequence. A field without a label keeps the colon: ID alone gives
// "ID:".
QStringList Nomi(const ortisf::Comando& c) {
    QStringList l;
    for (const ortisf::CampoRic& f : c.CampiRic)
        l << f.Nome + QLatin1Char(':') + f.Etichetta;
    return l;
}

} // namespace

// Writer and reader are checked against each other: each text comes from lanci::ComandoRicerca and
// must parse back to the arguments given to it. The project code 530 is not among those arguments,
// so its two checks pin what the writer puts in by itself.
TEST(Comando, ReadsTheCommandsOfTheLaunchModule) {
    const struct {
        QString testo;
        QString tabella;
        int situazioneForm, situazioneGriglia;
        QStringList campi;
        QString focus, ritorno, posizione, valore;
    } casi[] = {
        {lanci::ComandoRicerca(QStringLiteral("CLIENTI"), 3, 4,
                               {{QStringLiteral("CODICE"), QStringLiteral("Codice")},
                                {QStringLiteral("RAGSOC"), QStringLiteral("Rag. Soc.")}},
                               QStringLiteral("CODICE"), QStringLiteral("CODICE"),
                               QStringLiteral("CODICE"), QStringLiteral("C00012")),
         QStringLiteral("CLIENTI"),
         3,
         4,
         {QStringLiteral("CODICE:Codice"), QStringLiteral("RAGSOC:Rag. Soc.")},
         QStringLiteral("CODICE"),
         QStringLiteral("CODICE"),
         QStringLiteral("CODICE"),
         QStringLiteral("C00012")},
        {lanci::ComandoRicerca(QStringLiteral("ORDC"), 9, 10,
                               {{QStringLiteral("ID"), QStringLiteral("ID")},
                                {QStringLiteral("DATADOCUMENTO"), QStringLiteral("Data")}},
                               QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("ID"),
                               QString()),
         QStringLiteral("ORDC"),
         9,
         10,
         {QStringLiteral("ID:ID"), QStringLiteral("DATADOCUMENTO:Data")},
         QStringLiteral("ID"),
         QStringLiteral("ID"),
         QString(),
         QString()},
        // Values are pasted in unchanged: markup characters and quotes are theirs.
        {lanci::ComandoRicerca(QStringLiteral("CLIENTI"), 3, 4,
                               {{QStringLiteral("RAGSOC"), QStringLiteral("Rag. Soc. & <c>")}},
                               QString(), QStringLiteral("CODICE"), QStringLiteral("RAGSOC"),
                               QStringLiteral("Bruno & C. <srl> d´Oro \"x\"")),
         QStringLiteral("CLIENTI"),
         3,
         4,
         {QStringLiteral("RAGSOC:Rag. Soc. & <c>")},
         QString(),
         QStringLiteral("CODICE"),
         QStringLiteral("RAGSOC"),
         QStringLiteral("Bruno & C. <srl> d´Oro \"x\"")},
    };
    for (const auto& caso : casi) {
        // Adds the command text to the failures of this round, since the checks below are shared
        // by the whole table.
        SCOPED_TRACE(caso.testo.toStdString());
        const ortisf::Comando c = Leggi(caso.testo);
        EXPECT_EQ(c.NomeTabella, caso.tabella);
        EXPECT_EQ(c.CodiceProgettoForm, 530);
        EXPECT_EQ(c.CodiceProgetto, 530);
        EXPECT_EQ(c.SituazioneForm, caso.situazioneForm);
        EXPECT_EQ(c.SituazioneQXTGrid, caso.situazioneGriglia);
        EXPECT_EQ(Nomi(c), caso.campi);
        EXPECT_EQ(c.FocusIniziale, caso.focus);
        EXPECT_EQ(c.CampoRitorno, caso.ritorno);
        // A position exists exactly when the start value is not empty. The ORDC command names ID
        // as start column but gives no value, so HaPosizione() is false, the block below is
        // skipped, and its expected column can stay empty.
        EXPECT_EQ(c.HaPosizione(), !caso.valore.isEmpty());
        if (c.HaPosizione()) {
            EXPECT_EQ(c.CampoPosizione, caso.posizione);
            EXPECT_EQ(c.ValorePosizione, caso.valore);
        }
    }
}

// The text is written by hand because the launch module does not produce these forms: blanks and
// both kinds of line end between tags, an extra Versione tag, a field without Etichetta and two
// return columns.
TEST(Comando, ToleratesBlanksBetweenTagsAndTagsItDoesNotKnow) {
    const ortisf::Comando c = Leggi(QStringLiteral(
        "  <QXTForm>\r\n  <NomeTabella> ANAMAG </NomeTabella>\n"
        "  <CodiceProgettoForm>530</CodiceProgettoForm><SituazioneForm> 5 </SituazioneForm>\n"
        "  <Versione>2</Versione>\n"
        "  <CodiceProgetto>530</CodiceProgetto><SituazioneQXTGrid>6</SituazioneQXTGrid>\n"
        "  <CampiRic>\n    <CampoRic><Nome>ID</Nome></CampoRic>\n  </CampiRic>\n"
        "  <FocusIniziale></FocusIniziale>\n"
        "  <CampiRitorno><CampoRitorno>ID</CampoRitorno><CampoRitorno>CODICE</CampoRitorno>"
        "</CampiRitorno>\n"
        "  <PosizionaCampo><Campo><NomeCampo>ID</NomeCampo><ValoreCampo></ValoreCampo></Campo>"
        "</PosizionaCampo>\n</QXTForm>\n"));
    // Blanks around a value are dropped: " ANAMAG " becomes "ANAMAG", and " 5 " below still reads
    // as the number 5.
    EXPECT_EQ(c.NomeTabella, QStringLiteral("ANAMAG"));
    EXPECT_EQ(c.SituazioneForm, 5);
    EXPECT_EQ(c.SituazioneQXTGrid, 6);
    // A field without a label is labelled by its name where it is shown.
    EXPECT_EQ(Nomi(c), QStringList{QStringLiteral("ID:")});
    EXPECT_TRUE(c.FocusIniziale.isEmpty());
    // The first returned column is the one returned.
    EXPECT_EQ(c.CampoRitorno, QStringLiteral("ID"));
    // An empty start value is no start position.
    EXPECT_FALSE(c.HaPosizione());
}

// Apart from the first, the cases start from one valid command and damage it in one way, so the
// message expected can only come from that damage. The whole message is compared, wording
// included.
TEST(Comando, NamesWhatIsWrongWithAMalformedCommand) {
    const QString base = lanci::ComandoRicerca(
        QStringLiteral("CLIENTI"), 3, 4, {{QStringLiteral("CODICE"), QStringLiteral("Codice")}},
        QStringLiteral("CODICE"), QStringLiteral("CODICE"), QStringLiteral("CODICE"),
        QStringLiteral("C1"));
    // Checks that the text to replace is there, because replace() on a missing text changes
    // nothing and the case would then test a valid command. Every occurrence is replaced, so prima
    // has to be specific: "</CodiceProgetto>" with its bracket does not touch
    // "</CodiceProgettoForm>".
    const auto con = [&](const char* prima, const char* dopo) {
        QString t = base;
        EXPECT_TRUE(t.contains(QLatin1String(prima))) << prima;
        return t.replace(QLatin1String(prima), QString::fromUtf8(dopo));
    };
    // Some cases sit on a limit. Stray text is quoted up to 40 characters, which is why that
    // message breaks off inside "<Etichetta". "5 30" keeps its inner blank and is no number, and
    // 99999999999 has only digits but exceeds the 2147483647 of a 32-bit integer. A Nome holding
    // one blank counts as empty, not as missing.
    const struct {
        QString testo;
        QString problema;
    } casi[] = {
        {QStringLiteral("<QXTForm>"), QStringLiteral("il tag <QXTForm> non è chiuso")},
        {con("</CodiceProgetto>", ""), QStringLiteral("il tag <CodiceProgetto> non è chiuso")},
        {con("<CampiRic>", "<CampiRic>x"),
         QStringLiteral("testo fuori dai tag: \"x<CampoRic><Nome>CODICE</Nome><Etichetta\"")},
        {con("<CodiceProgetto>530<", "<CodiceProgetto>5 30<"),
         QStringLiteral("il valore di <CodiceProgetto> non è un numero intero: \"5 30\"")},
        {con("<CodiceProgettoForm>530<", "<CodiceProgettoForm>99999999999<"),
         QStringLiteral("il valore di <CodiceProgettoForm> non è un numero intero: "
                        "\"99999999999\"")},
        {con("<Nome>CODICE</Nome>", "<Nome> </Nome>"), QStringLiteral("il tag <Nome> è vuoto")},
        {con("<CampoRitorno>CODICE</CampoRitorno>", ""),
         QStringLiteral("manca il tag <CampoRitorno> in <CampiRitorno>")},
        {con("<Campo><NomeCampo>CODICE</NomeCampo>", "<Campo>"),
         QStringLiteral("manca il tag <NomeCampo> in <Campo>")},
        {con("<PosizionaCampo><Campo>", "<PosizionaCampo><Riga>")
             .replace(QStringLiteral("</Campo></PosizionaCampo>"),
                      QStringLiteral("</Riga></PosizionaCampo>")),
         QStringLiteral("manca il tag <Campo> in <PosizionaCampo>")},
        {con("<CampiRic>", "<Campi>")
             .replace(QStringLiteral("</CampiRic>"), QStringLiteral("</Campi>")),
         QStringLiteral("manca il tag <CampiRic>")},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.testo.toStdString());
        EXPECT_EQ(Problema(caso.testo), caso.problema);
    }
}
