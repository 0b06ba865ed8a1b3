// The print command as the modules write it.

#include "ComandoStampa.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using pamber::LeggiComando;

// Checks how LeggiComando cuts a print command into its fields. The text between two tags is taken
// as it stands, so line breaks, quotes and even <x> survive inside the SQL. A command without a
// required part gives no value, and the second argument then receives the reason.
TEST(ComandoStampa, ReadsTheTagsAsWritten) {
    QString problema;
    const auto c = LeggiComando(
        QStringLiteral("<QXTForm><SQLStampa>SELECT A\r\nFROM T WHERE B='<x>'</SQLStampa>"
                       "<NomeReport>C:\\bin\\report\\L.LST</NomeReport>"
                       "<TitoloStampa>Stampa \"T\"</TitoloStampa>"
                       "<AnteprimaDiretta>1</AnteprimaDiretta></QXTForm>"),
        problema);
    // The lines below dereference the result, so the test must stop here when there is none.
    ASSERT_TRUE(c.has_value()) << problema.toStdString();
    EXPECT_EQ(c->SQL, QStringLiteral("SELECT A\r\nFROM T WHERE B='<x>'"));
    EXPECT_EQ(c->NomeReport, QStringLiteral("C:\\bin\\report\\L.LST"));
    EXPECT_EQ(c->TitoloStampa, QStringLiteral("Stampa \"T\""));
    // Without an EditaReportDiretto tag the flag stays false.
    EXPECT_FALSE(c->Editazione);
}

TEST(ComandoStampa, DesignerAndMissingParts) {
    struct Caso {
        const char* testo;
        bool valido;
        bool editazione;
        // Compared only for refused commands.
        const char* problema;
    };
    // An SQLStampa tag that is never closed and an empty NomeReport are both reported as missing
    // tags.
    const Caso casi[] = {
        {"<QXTForm><SQLStampa>S</SQLStampa><NomeReport>L</NomeReport>"
         "<EditaReportDiretto>1</EditaReportDiretto></QXTForm>",
         true, true, ""},
        {"<QXTForm><SQLStampa>S</SQLStampa><NomeReport>L</NomeReport>"
         "<EditaReportDiretto>0</EditaReportDiretto></QXTForm>",
         true, false, ""},
        {"<SQLStampa>S</SQLStampa><NomeReport>L</NomeReport>", false, false,
         "manca il tag <QXTForm>"},
        {"<QXTForm><NomeReport>L</NomeReport></QXTForm>", false, false, "manca il tag <SQLStampa>"},
        {"<QXTForm><SQLStampa>S</QXTForm>", false, false, "manca il tag <SQLStampa>"},
        {"<QXTForm><SQLStampa>S</SQLStampa><NomeReport></NomeReport></QXTForm>", false, false,
         "manca il tag <NomeReport>"},
    };
    for (const Caso& c : casi) {
        QString problema;
        const auto r = LeggiComando(QString::fromUtf8(c.testo), problema);
        EXPECT_EQ(r.has_value(), c.valido) << c.testo;
        if (r)
            EXPECT_EQ(r->Editazione, c.editazione) << c.testo;
        else
            EXPECT_EQ(problema, QString::fromUtf8(c.problema)) << c.testo;
    }
}
