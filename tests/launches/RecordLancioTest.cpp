/*
 * Checks the launch record rules against literal expected values and against real database files.
 * One test creates an archive and a production database in a temporary directory and reads their
 * columns back from the Firebird system tables; the others call the lookup and rule functions
 * directly. Most rule tests loop over a local table of cases and stream the case into the failure
 * message, so a broken row can be identified. The tests share no state and can run in any order.
 */
#include "RecordLancio.h"
#include "DbHelpers.h"
#include "HostCore.h"
#include "QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lanci;

namespace {

// Firebird pads system names with blanks, so each is trimmed before comparison. Sorting by field
// position makes the result reflect the table's column order, which the caller compares as well as
// the names.
QStringList ColonneTabella(const QString& path) {
    QStringList r;
    for (const QString& nome : testdb::DbFile(path).Texts(
             QStringLiteral("SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS\n"
                            "WHERE RDB$RELATION_NAME='VERDIXLANCI'\n"
                            "ORDER BY RDB$FIELD_POSITION")))
        r << nome.trimmed();
    return r;
}

} // namespace

TEST(RecordLancio, TheTablesOfArchiveAndProductionMatchTheRecordColumnForColumn) {
    QTemporaryDir dir;
    // Stops here if the directory could not be created, since both database paths depend on it.
    // The directory and its files are removed when dir goes out of scope.
    ASSERT_TRUE(dir.isValid());
    const QString archivio = dir.filePath(QStringLiteral("archivio.fdb"));
    const QString produzione = dir.filePath(QStringLiteral("produzione.fdb"));
    hostcore::CreateArchive(archivio);
    hostcore::CreateProduction(produzione);
    EXPECT_EQ(ColonneTabella(archivio), NomiColonne());
    EXPECT_EQ(ColonneTabella(produzione), NomiColonne());
    EXPECT_EQ(NomiColonne().size(), NumeroColonne);
}

TEST(RecordLancio, ColumnsKnowTheirKindsAndEditorLimits) {
    struct Caso {
        const char* nome;
        Genere tipo;
        int limite;
        bool soloLettura;
    } casi[] = {
        {"ID", Genere::Intero, 0, true},
        {"CODICE_CLIENTE", Genere::Testo, 10, false},
        {"DATA_CREAZIONE", Genere::Timestamp, 0, true},
        {"SCADENZA", Genere::Data, 0, false},
        {"TIPO_SCATOLA", Genere::Intero, 8, false},
        {"POS_PACCO_2", Genere::Intero, 12, false},
        {"TMER_PRE_PESO", Genere::Intero, 0, false},
        {"RAGSOC", Genere::Testo, 0, false},
        {"SIGLANAZIONE", Genere::Testo, 2, false},
        {"OPERATORE_TRASFPROD", Genere::Intero, 0, true},
    };
    for (const Caso& c : casi) {
        const int i = IndiceColonna(QLatin1String(c.nome));
        // Must be an ASSERT: an unknown name gives -1, which cast to size_t would index far beyond
        // the end of Colonne().
        ASSERT_GE(i, 0) << c.nome;
        const Colonna& col = Colonne()[size_t(i)];
        EXPECT_EQ(col.Tipo, c.tipo) << c.nome;
        EXPECT_EQ(col.Limite, c.limite) << c.nome;
        EXPECT_EQ(col.SoloLettura, c.soloLettura) << c.nome;
    }
    EXPECT_EQ(IndiceColonna(QStringLiteral("TIMER_PRE_PESO")), -1);
    EXPECT_EQ(Colonne().front().Nome, std::string("ID"));
    EXPECT_EQ(Colonne().back().Nome, std::string("OPERATORE_TRASFPROD"));
}

TEST(RecordLancio, StatusesAreStoredExactly) {
    EXPECT_EQ(Stato1InCorso, QStringLiteral("LAVORAZIONE IN CORSO "));
    // The trailing blank is part of the stored value: 20 visible positions plus one blank make 21,
    // so trimming it would break equality.
    EXPECT_EQ(Stato1InCorso.size(), 21);
    EXPECT_EQ(Stati(), (QStringList{QString(), "PRONTO", "ELIMINATO", "ABORTITO", "LAVORATO"}));
    EXPECT_EQ(Stati1(), (QStringList{QString(), "LAVORAZIONE IN CORSO ", "LAV TERMINATA"}));
}

TEST(RecordLancio, WhoMayDoWhatInEachMode) {
    EXPECT_TRUE(PuoCreare(Modo::Master));
    EXPECT_FALSE(PuoCreare(Modo::Slave));
    EXPECT_TRUE(PuoEliminare(Modo::Master));
    EXPECT_FALSE(PuoEliminare(Modo::Slave));
    EXPECT_FALSE(PuoCambiareStatus1(Modo::Master));
    EXPECT_TRUE(PuoCambiareStatus1(Modo::Slave));

    // The lower-case "pronto" row shows that matching is case-sensitive: it is refused everywhere,
    // while "PRONTO" is editable by Slave and transferable.
    struct Caso {
        const char* status;
        bool master, slave, trasferibile;
    } casi[] = {
        {"", true, false, true},
        {"PRONTO", false, true, true},
        {"ELIMINATO", false, false, false},
        {"ABORTITO", false, false, false},
        {"LAVORATO", false, false, false},
        {"pronto", false, false, false},
    };
    for (const Caso& c : casi) {
        const QString s = QLatin1String(c.status);
        EXPECT_EQ(PuoEditare(Modo::Master, s), c.master) << c.status;
        EXPECT_EQ(PuoEditare(Modo::Slave, s), c.slave) << c.status;
        EXPECT_EQ(PuoTrasferire(s), c.trasferibile) << c.status;
    }
}

TEST(RecordLancio, StatusChangesAllowedOnSave) {
    // Saving an unchanged status can pass even where PuoEditare refuses: Master may go from PRONTO
    // to PRONTO. Slave may close a PRONTO record as ABORTITO or LAVORATO, but cannot leave
    // LAVORATO for ABORTITO.
    struct Caso {
        Modo modo;
        const char* da;
        const char* a;
        bool ammessa;
    } casi[] = {
        {Modo::Master, "", "", true},
        {Modo::Master, "", "PRONTO", true},
        {Modo::Master, "", "LAVORATO", false},
        {Modo::Master, "", "ELIMINATO", false},
        {Modo::Master, "PRONTO", "", false},
        {Modo::Master, "PRONTO", "PRONTO", true},
        {Modo::Master, "PRONTO", "ABORTITO", false},
        {Modo::Slave, "PRONTO", "PRONTO", true},
        {Modo::Slave, "PRONTO", "ABORTITO", true},
        {Modo::Slave, "PRONTO", "LAVORATO", true},
        {Modo::Slave, "PRONTO", "ELIMINATO", false},
        {Modo::Slave, "PRONTO", "", false},
        {Modo::Slave, "", "PRONTO", false},
        {Modo::Slave, "LAVORATO", "ABORTITO", false},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(TransizioneAmmessa(c.modo, QLatin1String(c.da), QLatin1String(c.a)), c.ammessa)
            << int(c.modo) << " " << c.da << " -> " << c.a;
}

// One filled value is enough, whichever argument holds it; only the pair of empty strings counts
// as not transferred.
TEST(RecordLancio, TransferredWhenEitherTransferColumnHoldsAValue) {
    EXPECT_FALSE(ContaComeTrasferito(QString(), QString()));
    EXPECT_TRUE(ContaComeTrasferito(QStringLiteral("01/02/2024 10:00:00"), QString()));
    EXPECT_TRUE(ContaComeTrasferito(QString(), QStringLiteral("2")));
}
