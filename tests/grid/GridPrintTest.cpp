// Grid printing: the widths of the printed columns, the layout text as the print engine reads it,
// the command for the print library, and the grid's "Stampa" up to the library call.

#include "GridFixture.h"

#include "FormHelpers.h"
#include "IBX.h"
#include "LayoutModel.h"
#include "LayoutText.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "Paths.h"
#include "QXTGrid.h"
#include "StQXTGrid.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace stqxtgrid;

namespace {

// Numbers the columns from 1, as the checks expect: the second has the field CAMPO2, the title
// "Colonna 2" and the second width in pixels.
std::vector<ColonnaStampa> Colonne(std::initializer_list<int> pixel) {
    std::vector<ColonnaStampa> c;
    int i = 0;
    for (int p : pixel) {
        ++i;
        c.push_back({QStringLiteral("CAMPO%1").arg(i), QStringLiteral("Colonna %1").arg(i), p});
    }
    return c;
}

// attese can be shorter than pixel, because columns that are not printed are missing from the
// result instead of having width 0.
struct CasoLarghezze {
    const char* nome;
    std::vector<int> pixel;
    bool verticale;
    bool forza;
    std::vector<int> attese; // millimetres of the printed columns
};

} // namespace

TEST(GridPrintWidths, MillimetresRoundToNearest) {
    EXPECT_EQ(Millimetri(64), 17);
    EXPECT_EQ(Millimetri(19), 5);
    EXPECT_EQ(Millimetri(0), 0);
    // Just below a whole number: truncation would give 194, one millimetre short of a full
    // portrait line.
    EXPECT_EQ(Millimetri(737), 195); // 194.999...
}

TEST(GridPrintWidths, ColumnsThatFit) {
    // 378 pixels are 100 mm and 359 are 95; the line holds 195 mm in portrait and 282 in
    // landscape. Forcing gives the last printed column what is left: 64 and 19 pixels are 17 and 5
    // mm, and the 5 becomes 195 - 17 = 178. Three columns of 100 in landscape leave 282 - 200 = 82
    // for the third. Once a column fails to fit, the later ones are dropped, even a narrow one of
    // 19 pixels.
    const CasoLarghezze casi[] = {
        {"no visible column", {}, true, true, {}},
        {"first too wide, not forced", {756}, true, false, {}},
        {"first too wide, forced, portrait", {756}, true, true, {195}},
        {"first too wide, forced, landscape", {756}, false, true, {282}},
        {"all fit, forced: the last widened", {64, 19}, true, true, {17, 178}},
        {"all fit, not forced", {64, 19}, true, false, {17, 5}},
        {"exact fit is not cut", {378, 359}, true, false, {100, 95}},
        {"exact fit, forced", {378, 359}, true, true, {100, 95}},
        {"second does not fit, not forced", {378, 378}, true, false, {100}},
        {"second does not fit, forced: it takes the rest", {378, 378}, true, true, {100, 95}},
        {"landscape forced beyond 195 mm", {378, 378, 378}, false, true, {100, 100, 82}},
        {"landscape not forced", {378, 378, 378}, false, false, {100, 100}},
        {"columns after the first that does not fit are left out",
         {378, 756, 19},
         true,
         true,
         {100, 95}},
    };
    for (const CasoLarghezze& c : casi) {
        std::vector<ColonnaStampa> colonne;
        for (int p : c.pixel)
            colonne.push_back({QStringLiteral("X"), QStringLiteral("X"), p});
        EXPECT_EQ(LarghezzeColonne(
                      colonne, c.verticale ? kLarghezzaVerticale : kLarghezzaOrizzontale, c.forza),
                  c.attese)
            << c.nome;
    }
}

namespace {

printengine::LayoutText Leggi(const QStringList& righe) {
    printengine::TextError errore;
    // The lines are joined with CR LF, the separator the layout file has too. A failure to parse
    // is reported here and yields an empty layout, since ASSERT cannot be used in a function that
    // returns a value; the callers then stop at their own ASSERT on the missing section.
    const auto t = printengine::ReadLayoutText(righe.join(QStringLiteral("\r\n")), &errore);
    EXPECT_TRUE(t.has_value()) << errore.line << " " << errore.message.toStdString();
    return t.value_or(printengine::LayoutText());
}

const printengine::LayoutBlock* Tabella(const printengine::LayoutText& t) {
    // The table is the first of the three objects, before the heading and the page number. The
    // returned pointer leads into t, which must therefore outlive it; the callers have to check
    // for null, given when there is no object.
    const auto oggetti = t.sectionsNamed(u"Object");
    EXPECT_EQ(oggetti.size(), 3u);
    return oggetti.empty() ? nullptr : oggetti[0]->path({u"@Tables", u"Tables", u"Table"});
}

// The columns of the body or of the heading.
std::vector<const printengine::LayoutBlock*> ColonneDi(const printengine::LayoutBlock* tabella,
                                                       QStringView parte, QString* conteggio) {
    // Count and blocks are handed back separately so that a test can compare the declared number
    // with the columns really written. On a missing path conteggio stays as it was.
    const printengine::LayoutBlock* c = tabella->path({parte, u"Lines", u"Line", u"Columns"});
    EXPECT_NE(c, nullptr);
    if (!c)
        return {};
    *conteggio = c->value(u"Columns");
    return c->blocksNamed(u"Column");
}

} // namespace

TEST(GridPrintLayout, PortraitTextAsWritten) {
    OpzioniLayout o;
    o.Intestazione1 = QStringLiteral("Prima \"riga\" <a>");
    o.Intestazione2 = QStringLiteral("Seconda");
    o.Allineamento = 1;
    o.ForzaUltimaColonna = false;
    // 17 + 5 = 22 mm do not fill the line, and with ForzaUltimaColonna off the second column stays
    // at 5. Widths are written in thousandths of a millimetre, hence 17000 and 5000.
    const QStringList righe = TestoLayout(Colonne({64, 19}), o);
    // The beginning, and the indentation of a deep line: d div 4 TABs and d mod 4 blanks.
    ASSERT_GE(righe.size(), 5);
    EXPECT_EQ(righe.mid(0, 4),
              (QStringList{QStringLiteral("[List description]"), QStringLiteral("[Description]"),
                           QStringLiteral(" Text=? (default)"), QStringLiteral(" FileVersion=6")}));
    // Two TABs and one blank are depth 9 by that rule.
    EXPECT_TRUE(righe.contains(QStringLiteral("\t\t Width=17000")));
    EXPECT_TRUE(righe.contains(QStringLiteral("\t\t Width=5000")));
    EXPECT_TRUE(righe.contains(QStringLiteral("\t\t[Column]")));
    EXPECT_TRUE(righe.contains(QStringLiteral("\t\t {")));
    // A heading paragraph's keys are at depth 4; the quote and "<" go in unchanged.
    EXPECT_TRUE(righe.contains(QStringLiteral("\tText=\"Prima \"riga\" <a>\"")));
    EXPECT_EQ(righe.mid(righe.size() - 7),
              (QStringList{QStringLiteral("[Parameters]"), QStringLiteral(" [@Parameters]"),
                           QStringLiteral("  {"), QStringLiteral("  [Parameters]"),
                           QStringLiteral("   {"), QStringLiteral("   }"), QStringLiteral("  }")}));

    const printengine::LayoutText t = Leggi(righe);
    const auto* l = t.section(u"Layout");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->value(u"xSize"), QStringLiteral("210000"));
    EXPECT_EQ(l->value(u"ySize"), QStringLiteral("296900"));
    EXPECT_EQ(l->value(u"P2.yPaperSize"), QStringLiteral("296900"));
    EXPECT_EQ(l->value(u"Orientation"), QStringLiteral("1"));
    EXPECT_EQ(l->value(u"P2.Orientation"), QStringLiteral("1"));
    EXPECT_EQ(l->value(u"DefaultSize.Objecttype6"), QStringLiteral("(0,0,195000,257600)"));
    // Three Object sections are written but two are counted: the third, the page number, stays in
    // the text with Condition False. It enters the count when NumeraPagine is set, as the
    // landscape test shows.
    EXPECT_EQ(l->value(u"ObjectCount"), QStringLiteral("2"));

    const auto* tab = Tabella(t);
    ASSERT_NE(tab, nullptr);
    QString n;
    const auto corpo = ColonneDi(tab, u"Body", &n);
    EXPECT_EQ(n, QStringLiteral("2"));
    ASSERT_EQ(corpo.size(), 2u);
    EXPECT_EQ(corpo[0]->value(u"Text"), QStringLiteral("CAMPO1"));
    EXPECT_EQ(corpo[0]->value(u"Width"), QStringLiteral("17000"));
    EXPECT_EQ(corpo[1]->value(u"Width"), QStringLiteral("5000"));
    EXPECT_EQ(corpo[1]->value(u"Align"), QStringLiteral("0"));
    EXPECT_EQ(corpo[1]->value(u"LineWrap"), QStringLiteral("1"));
    EXPECT_EQ(corpo[0]->path({u"Font"})->value(u"Size"), QStringLiteral("10"));
    EXPECT_EQ(corpo[0]->path({u"Frame", u"Top"})->value(u"Spacing"), QStringLiteral("500"));
    const auto testa = ColonneDi(tab, u"Header", &n);
    ASSERT_EQ(testa.size(), 2u);
    // A heading's text is a quoted literal, while the body holds the bare field name. Allineamento
    // reaches the headings and leaves the body at 0.
    EXPECT_EQ(testa[1]->value(u"Text"), QStringLiteral("\"Colonna 2\""));
    EXPECT_EQ(testa[1]->value(u"Align"), QStringLiteral("1"));

    const auto oggetti = t.sectionsNamed(u"Object");
    ASSERT_EQ(oggetti.size(), 3u);
    EXPECT_EQ(oggetti[0]->value(u"LinkTest"), QStringLiteral("-27934"));
    EXPECT_EQ(oggetti[1]->value(u"LinkTest"), QStringLiteral("-13081"));
    EXPECT_EQ(oggetti[2]->value(u"LinkTest"), QStringLiteral("-29119"));
    EXPECT_EQ(oggetti[2]->value(u"Condition"), QStringLiteral("False"));
    const auto paragrafi = oggetti[1]->path({u"@Lines", u"Lines"})->blocksNamed(u"Line");
    ASSERT_EQ(paragrafi.size(), 2u);
    EXPECT_EQ(paragrafi[0]->value(u"Text"), QStringLiteral("\"Prima \"riga\" <a>\""));
    EXPECT_EQ(paragrafi[0]->value(u"Align"), QStringLiteral("1"));
    EXPECT_EQ(paragrafi[0]->value(u"Spacing.Paragraph"), QStringLiteral("1"));
    EXPECT_EQ(paragrafi[1]->value(u"Spacing.Paragraph"), QStringLiteral("0"));
    const auto pagina = oggetti[2]->path({u"@Lines", u"Lines", u"Line"});
    ASSERT_NE(pagina, nullptr);
    EXPECT_EQ(pagina->value(u"Text"), QStringLiteral("\"Pag. \"+Page$()+\" di \"+TotalPages$()"));
    EXPECT_EQ(pagina->value(u"Align"), QStringLiteral("2"));

    // The print engine takes it as a layout.
    printengine::SymbolTable simboli;
    printengine::LoadError errore;
    const auto layout =
        printengine::LoadLayout(righe.join(QStringLiteral("\r\n")), simboli, &errore);
    ASSERT_TRUE(layout.has_value()) << errore.text().toStdString();
    EXPECT_EQ(layout->orientation, 1);
}

TEST(GridPrintLayout, LandscapeForcedLastColumn) {
    OpzioniLayout o;
    o.Verticale = false;
    o.ForzaUltimaColonna = true;
    o.NumeraPagine = true;
    o.DimensioneFont = 12;
    // The columns are 100 mm each, 300 in all, against 282 in landscape: the third is cut to 82
    // and written as 82000.
    const printengine::LayoutText t = Leggi(TestoLayout(Colonne({378, 378, 378}), o));
    const auto* l = t.section(u"Layout");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->value(u"xSize"), QStringLiteral("296900"));
    EXPECT_EQ(l->value(u"P1.xPaperSize"), QStringLiteral("296900"));
    EXPECT_EQ(l->value(u"Orientation"), QStringLiteral("2"));
    EXPECT_EQ(l->value(u"ObjectCount"), QStringLiteral("3"));
    const auto oggetti = t.sectionsNamed(u"Object");
    ASSERT_EQ(oggetti.size(), 3u);
    // The object is 282.6 mm wide while the columns add up to 282, because they are measured in
    // whole millimetres.
    EXPECT_EQ(oggetti[0]->value(u"Position/Width"), QStringLiteral("282600"));
    EXPECT_EQ(oggetti[0]->value(u"LinkTest"), QStringLiteral("-17025"));
    EXPECT_EQ(oggetti[2]->value(u"Condition"), QStringLiteral("True"));
    EXPECT_EQ(oggetti[2]->value(u"Position/Left"), QStringLiteral("213300"));
    const auto* tab = Tabella(t);
    ASSERT_NE(tab, nullptr);
    // Body and heading hold separate column lists, so the same checks run on both: different
    // widths would put the titles out of line with their values.
    for (QStringView parte : {QStringView(u"Body"), QStringView(u"Header")}) {
        QString n;
        const auto c = ColonneDi(tab, parte, &n);
        EXPECT_EQ(n, QStringLiteral("3"));
        ASSERT_EQ(c.size(), 3u);
        EXPECT_EQ(c[2]->value(u"Width"), QStringLiteral("82000"));
        EXPECT_EQ(c[0]->value(u"LineWrap"), QStringLiteral("1"));
        // The forced last column is the one that does not wrap; in the portrait test, with forcing
        // off, the last column still has LineWrap 1.
        EXPECT_EQ(c[2]->value(u"LineWrap"), QStringLiteral("0"));
        EXPECT_EQ(c[0]->value(u"Align"), QStringLiteral("0")); // headings too, in landscape
        EXPECT_EQ(c[0]->path({u"Font"})->value(u"Size"), QStringLiteral("12"));
    }
}

TEST(GridPrintLayout, NoVisibleColumnAndTruncatedTexts) {
    OpzioniLayout o;
    o.TroncaTesti = true;
    // An empty column list still gives a layout that can be read, with all three objects and a
    // table whose two parts declare 0 columns.
    const printengine::LayoutText t = Leggi(TestoLayout({}, o));
    const auto* tab = Tabella(t);
    ASSERT_NE(tab, nullptr);
    for (QStringView parte : {QStringView(u"Body"), QStringView(u"Header")}) {
        QString n;
        EXPECT_TRUE(ColonneDi(tab, parte, &n).empty());
        EXPECT_EQ(n, QStringLiteral("0"));
    }
    const auto oggetti = t.sectionsNamed(u"Object");
    ASSERT_EQ(oggetti.size(), 3u);
    // TroncaTesti switches wrapping off for the heading paragraphs; the page number keeps it.
    for (const auto* p : oggetti[1]->path({u"@Lines", u"Lines"})->blocksNamed(u"Line"))
        EXPECT_EQ(p->value(u"LineWrap"), QStringLiteral("0"));
    EXPECT_EQ(oggetti[2]->path({u"@Lines", u"Lines", u"Line"})->value(u"LineWrap"),
              QStringLiteral("1"));
}

TEST(GridPrintCommand, TextAsConcatenated) {
    // The parts are inserted verbatim: line breaks, backslashes, quotes and "<" pass unchanged,
    // and "Stampa " is put before the title. The last argument picks the closing element,
    // AnteprimaDiretta for 0 and EditaReportDiretto for 1.
    EXPECT_EQ(ComandoStampa(QStringLiteral("SELECT *\r\nFROM T"),
                            QStringLiteral("C:\\b\\report\\x.LST"), QStringLiteral("T<\"1\">"), 0),
              QStringLiteral("<QXTForm><SQLStampa>SELECT *\r\nFROM T</SQLStampa>"
                             "<NomeReport>C:\\b\\report\\x.LST</NomeReport>"
                             "<TitoloStampa>Stampa T<\"1\"></TitoloStampa>"
                             "<AnteprimaDiretta>1</AnteprimaDiretta></QXTForm>"));
    EXPECT_EQ(ComandoStampa(QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("T"), 1),
              QStringLiteral("<QXTForm><SQLStampa>S</SQLStampa><NomeReport>L</NomeReport>"
                             "<TitoloStampa>Stampa T</TitoloStampa>"
                             "<EditaReportDiretto>1</EditaReportDiretto></QXTForm>"));
}

TEST(GridPrintJob, PathOfTheLayout) {
    TQXTGridStampa s;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^StQXTGrid_\\d{17}\\.LST$"))
                    .match(s.NomeFileLayout)
                    .hasMatch())
        << s.NomeFileLayout.toStdString();
    s.DirectoryBase = QStringLiteral("C:\\Bin");
    // A base without a separator at the end gets a backslash; one that ends in "/" gets none. The
    // report folder is followed by a backslash in both, so the second path mixes the separators;
    // the dialog test passes the path through PercorsoNativo() before opening the file. With an
    // empty base the layout goes directly into BaseDirectory(), with no report folder.
    EXPECT_EQ(s.PercorsoLayout(), QStringLiteral("C:\\Bin\\report\\") + s.NomeFileLayout);
    s.DirectoryBase = QStringLiteral("/opt/bin/");
    EXPECT_EQ(s.PercorsoLayout(), QStringLiteral("/opt/bin/report\\") + s.NomeFileLayout);
    s.DirectoryBase.clear();
    EXPECT_EQ(s.PercorsoLayout(), paths::BaseDirectory() + s.NomeFileLayout);
}

// ---------------------------------------------------------------------------------------------
// The grid's "Stampa" on the fixture's ARTICOLI grid. Without the print library in the base
// directory the call is silent; the layout is written and deleted all the same.

class GridPrintTest : public GridTest {};

TEST_F(GridPrintTest, DialogWritesTheVisibleColumnsAndDeletesTheLayout) {
    QTemporaryDir bin;
    // PercorsoLayout() says report in lower case with a backslash, while the folder here is
    // Report: PercorsoNativo() has to find the existing folder even on a file system that tells
    // case apart, which the check on /Report/ confirms.
    ASSERT_TRUE(QDir(bin.path()).mkdir(QStringLiteral("Report"))); // as an installation names it
    Lista l(db_, tr_);
    l.grid->DirectoryBase = bin.path();
    l.Apri();
    ASSERT_GE(l.grid->NumeroColonne(), 3);
    // 64 and 19 pixels are the widths that give 17 and 5 mm. The third field is hidden, so the
    // body's column 2 must come from grid column 3.
    l.grid->SetLarghezzaColonna(0, 64);
    l.grid->SetLarghezzaColonna(1, 19);
    l.query.Fields()[2]->SetVisible(false);
    MessageRecorder messaggi;
    QString testo, percorso, titolo;
    bool cancellato = false;
    // The hook runs inside StampaGriglia(), in place of the modal loop, so the variables it
    // captures by reference are filled when that call returns.
    ModalHook hook([&](QDialog* d) {
        auto* f = qobject_cast<TStQXTGridForm*>(d);
        if (!f)
            return int(QDialog::Rejected);
        titolo = f->windowTitle();
        // Forcing is on by default and could widen the last column; it is switched off so that the
        // widths on paper follow from those on screen.
        EXPECT_TRUE(f->CheckForzaUltimaColonna->isChecked());
        f->CheckForzaUltimaColonna->setChecked(false);
        f->EditIntestazione1->setText(QStringLiteral("Elenco"));
        // The order matters: LeggiOpzioni() takes over what the controls hold now, and
        // CreaLayout() writes the file with it. The file is read before the preview button is
        // clicked, because after the click it has been deleted.
        f->LeggiOpzioni();
        f->Stampa()->CreaLayout();
        percorso = stqxtgrid::PercorsoNativo(f->Stampa()->PercorsoLayout());
        QFile file(percorso);
        if (file.open(QIODevice::ReadOnly))
            testo = printengine::DecodeLayoutFile(file.readAll());
        f->ButtonAnteprima->click();
        cancellato = !QFileInfo::exists(percorso);
        f->ButtonChiudi->click();
        return int(QDialog::Rejected);
    });
    l.grid->StampaGriglia();
    EXPECT_EQ(hook.Calls(), 1);
    EXPECT_EQ(titolo, QStringLiteral("Stampa ARTICOLI"));
    EXPECT_TRUE(percorso.contains(QStringLiteral("/Report/StQXTGrid_"))) << percorso.toStdString();
    EXPECT_TRUE(cancellato);
    EXPECT_TRUE(messaggi.Empty()) << messaggi.Texts().join(QLatin1Char('|')).toStdString();
    const printengine::LayoutText t = Leggi(testo.split(QStringLiteral("\r\n")));
    const auto* tab = Tabella(t);
    ASSERT_NE(tab, nullptr);
    QString n;
    const auto corpo = ColonneDi(tab, u"Body", &n);
    // Every visible column (the third is hidden) in grid order, at its width on screen.
    ASSERT_EQ(corpo.size(), size_t(l.grid->NumeroColonne() - 1));
    EXPECT_EQ(corpo[0]->value(u"Text"), l.grid->CampoColonna(0)->FieldName().toUpper());
    EXPECT_EQ(corpo[0]->value(u"Width"), QStringLiteral("17000"));
    EXPECT_EQ(corpo[1]->value(u"Width"), QStringLiteral("5000"));
    EXPECT_EQ(corpo[2]->value(u"Text"), l.grid->CampoColonna(3)->FieldName().toUpper());
    EXPECT_FALSE(QFileInfo::exists(percorso));
}

TEST_F(GridPrintTest, UnwritableFolderShowsTheErrorAndKeepsTheDialog) {
    Lista l(db_, tr_);
    // Nothing in the test creates this folder, so writing the layout fails.
    l.grid->DirectoryBase = dir_.path() + QStringLiteral("/manca");
    l.Apri();
    MessageRecorder messaggi;
    bool aperto = false;
    ModalHook hook([&](QDialog* d) {
        auto* f = qobject_cast<TStQXTGridForm*>(d);
        if (!f)
            return int(QDialog::Rejected);
        f->ButtonAnteprima->click();
        // Read inside the hook, since the dialog is over once StampaGriglia() returns: the error
        // must leave it open for another try.
        aperto = f->isVisible();
        return int(QDialog::Rejected);
    });
    l.grid->StampaGriglia();
    EXPECT_TRUE(aperto);
    ASSERT_EQ(messaggi.Count(), 1);
    EXPECT_EQ(messaggi.Last().type, MsgType::Error);
    EXPECT_TRUE(messaggi.Last().text.contains(QStringLiteral("StQXTGrid_")))
        << messaggi.Last().text.toStdString();
}

TEST_F(GridPrintTest, OtherViewsAreRefused) {
    TRxMemoryData mem;
    mem.FieldDefs().Add(QStringLiteral("A"), TFieldType::ftString, 10);
    mem.Open();
    TQXTGrid grid;
    grid.SetSorgenteDati(&mem);
    MessageRecorder messaggi;
    ModalHook hook([](QDialog*) { return int(QDialog::Rejected); });
    // Called directly and not through the menu entry, whose visibility depends on the source: the
    // refusal belongs to StampaGriglia() itself and comes before a dialog is run, so the hook
    // counts 0 calls.
    grid.StampaGriglia();
    EXPECT_EQ(hook.Calls(), 0);
    ASSERT_EQ(messaggi.Count(), 1);
    EXPECT_EQ(messaggi.Last().type, MsgType::Warning);
    EXPECT_EQ(messaggi.Last().text,
              QStringLiteral("Funzionalità non disponibile per questo tipo di vista"));
}
