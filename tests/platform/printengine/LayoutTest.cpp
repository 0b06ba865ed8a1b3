// The layout text reader, the expressions and the layout model, on the texts the system writes.

#include "EngineTestSupport.h"

#include "Expression.h"
#include "Formats.h"
#include "LayoutModel.h"
#include "LayoutText.h"

#include <gtest/gtest.h>

using namespace printengine;
using namespace enginetest;

namespace {

// GoogleTest writes failure messages to a std::ostream, which has no operator for QString, so
// texts are converted to UTF-8 std::string first.
std::string S(const QString& s) {
    return s.toStdString();
}

// ---- block text -----------------------------------------------------------------------------

TEST(LayoutTextTest, ReadsSectionsNestedBlocksAndItems) {
    const QString text = QStringLiteral("[List description]\r\n"
                                        "[Description]\r\n"
                                        " FileVersion=3\r\n"
                                        "[Object]\r\n"
                                        " ObjectID=6\r\n"
                                        " [Columns]\r\n"
                                        "  {\r\n"
                                        "  ,Width=2000,Text=x\r\n"
                                        "  ,Width=3000,Text=y\r\n"
                                        "  Frame0=,Show=TRUE\r\n"
                                        "  [Inner]\r\n"
                                        "\t {\r\n"
                                        "\t Key=a=b\r\n"
                                        "\t }\r\n"
                                        "  }\r\n"
                                        " After=1\r\n"
                                        "[Object]\r\n");
    TextError error;
    const auto t = ReadLayoutText(text, &error);
    ASSERT_TRUE(t) << S(error.message);
    ASSERT_EQ(t->sections.size(), 4u);
    EXPECT_EQ(t->sections[0].name, QStringLiteral("List description"));
    // Names are matched without regard to case, for sections and keys alike, and as a whole:
    // "description" must not find [List description].
    EXPECT_EQ(t->section(u"description")->value(u"fileversion"), QStringLiteral("3"));
    const auto objects = t->sectionsNamed(u"Object");
    ASSERT_EQ(objects.size(), 2u);
    const LayoutBlock* columns = objects[0]->block(u"Columns");
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->line, 6);
    // Lines that begin with a comma are kept in order as items, comma included. Frame0=,Show=TRUE
    // begins with a key, so it goes to the values instead and the item count stays at two.
    ASSERT_EQ(columns->items.size(), 2u);
    EXPECT_EQ(columns->items[1].value, QStringLiteral(",Width=3000,Text=y"));
    EXPECT_EQ(columns->value(u"Frame0"), QStringLiteral(",Show=TRUE"));
    // The first equals sign ends the key, and later ones are part of the value: Key=a=b gives
    // "a=b".
    EXPECT_EQ(objects[0]->path({u"Columns", u"Inner"})->value(u"Key"), QStringLiteral("a=b"));
    EXPECT_EQ(objects[0]->value(u"After"), QStringLiteral("1"));
    EXPECT_TRUE(objects[1]->values.empty());
}

TEST(LayoutTextTest, IndentationCarriesNoMeaning) {
    const QString indented = WriteGridLayout(GridOptions{});
    // The flat copy loses the leading blanks and also the carriage returns, as it is joined with
    // bare line feeds. Structure must therefore come from names and braces, whichever line ending
    // is used.
    QStringList flat;
    for (const QString& l : indented.split(QStringLiteral("\r\n")))
        flat << l.trimmed();
    TextError e1, e2;
    const auto a = ReadLayoutText(indented, &e1);
    const auto b = ReadLayoutText(flat.join(QLatin1Char('\n')), &e2);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->sections.size(), b->sections.size());
    // The table lies three blocks deep, so a nesting error in the flat copy would show up as a
    // null path or as different counts.
    const LayoutBlock* table =
        a->sectionsNamed(u"Object")[0]->path({u"@Tables", u"Tables", u"Table"});
    const LayoutBlock* table2 =
        b->sectionsNamed(u"Object")[0]->path({u"@Tables", u"Tables", u"Table"});
    ASSERT_TRUE(table && table2);
    EXPECT_EQ(table->blocks.size(), table2->blocks.size());
    EXPECT_EQ(table->values.size(), table2->values.size());
}

// Expected failure of a reader or loader call. The line is 1-based, with 0 where the error has no
// line of its own, and the fragment is a part of the Italian message, not the whole of it.
struct MalformedCase {
    const char* name;
    const char* text;
    int line;
    const char* fragment;
};

TEST(LayoutTextTest, RefusesTextsThatAreNotLayouts) {
    const MalformedCase cases[] = {
        {"empty", "", 0, "non inizia con una sezione"},
        {"plain text", "Caro cliente,\nle scriviamo", 1, "non inizia con una sezione"},
        {"keys first", "Text=1\n[Layout]", 1, "non inizia con una sezione"},
        {"block left open", "[Object]\n [Lines]\n  {\n  ,Text=a\n", 0,
         "blocco [Lines] aperto alla riga 2"},
        {"brace missing before the next section",
         "[Object]\n [A]\n  {\n  [B]\n   {\n   }\n[Layer]\n", 7, "blocco [A] aperto alla riga 2"},
        {"closing brace without block", "[Layout]\n xSize=1\n }\n", 3, "senza un blocco aperto"},
        {"opening brace without name", "[Layout]\n xSize=1\n {\n", 3, "non preceduta"},
        {"block outside a section", "[A]\n{\n}\n", 1, "non è dentro una sezione"},
    };
    for (const MalformedCase& c : cases) {
        // A fresh error for each case, so that a line or message left by the previous one cannot
        // satisfy the checks.
        TextError error;
        EXPECT_FALSE(ReadLayoutText(QString::fromUtf8(c.text), &error)) << c.name;
        EXPECT_EQ(error.line, c.line) << c.name;
        EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.fragment)))
            << c.name << ": " << S(error.message);
    }
    TextError error;
    // This case cannot go in the table: its texts are C strings, which end at the first null
    // character, so the null and what follows would never reach the reader.
    EXPECT_FALSE(ReadLayoutText(QStringLiteral("[A]") + QChar(0) + QStringLiteral("x"), &error));
    EXPECT_TRUE(error.message.contains(QStringLiteral("nulli")));
}

TEST(LayoutTextTest, FilesAreWindows1252WithCrLf) {
    const QString text = QStringLiteral("[A]\n Text=") + QChar(0xA8) + QStringLiteral("Titolo n°") +
                         QChar(0xA8) + QStringLiteral("\n");
    // The text has bare line feeds, each of which must become CR LF. The characters 0xA8 and °
    // take one byte each in Windows-1252 (A8 and B0), where UTF-8 would need two.
    const QByteArray bytes = EncodeLayoutFile(text);
    EXPECT_TRUE(bytes.contains("\r\n Text=\xA8Titolo n\xB0\xA8\r\n"));
    EXPECT_FALSE(bytes.contains("\r\r"));
    // Decoding restores the characters but keeps the CR LF pairs, so the round trip equals the
    // text with its line ends converted, not the text as it was passed in.
    EXPECT_EQ(DecodeLayoutFile(bytes),
              QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

// ---- expressions ----------------------------------------------------------------------------

class Recorder : public MissingNameSink {
public:
    // Names are appended in the order they are reported, and repeats are kept, so a test can also
    // see a name that is reported twice.
    void missingName(const QString& name) override { names << name; }
    QStringList names;
};

// The expected text is the full result in the evaluation test, but just a fragment of the error
// message in the test of invalid expressions.
struct ExprCase {
    const char* source;
    const char* expected;
};

class ExpressionTest : public ::testing::Test {
protected:
    // The formats are set before any value is evaluated, since the expected texts rely on a
    // decimal comma, points between thousands and day/month/year dates. NOME is defined both as a
    // field and as a variable, with different values, so that the search order can be seen.
    void SetUp() override {
        formats::SetModuleDefaults();
        symbols.define(SymbolTable::Field, QStringLiteral("TipoRiga"), QStringLiteral("DETTAGLI"),
                       kTypeText);
        symbols.define(SymbolTable::Field, QStringLiteral("IMPORTO"), QStringLiteral("1234,5"),
                       kTypeNumeric);
        // Values are stored as text. This one has a decimal point and IMPORTO a decimal comma, and
        // both must be read as numbers.
        symbols.define(SymbolTable::Field, QStringLiteral("Totale.IMPORTO"),
                       QStringLiteral("-98765.432"), kTypeNumeric);
        symbols.define(SymbolTable::Field, QStringLiteral("VUOTO"), QString(), kTypeNumeric);
        symbols.define(SymbolTable::Field, QStringLiteral("DATA"), QStringLiteral("45000"),
                       kTypeDate);
        symbols.define(SymbolTable::Field, QStringLiteral("ATTIVO"), QStringLiteral("True"),
                       kTypeBoolean);
        symbols.define(SymbolTable::Field, QStringLiteral("NOME"), QStringLiteral("Rossi"),
                       kTypeText);
        symbols.define(SymbolTable::Variable, QStringLiteral("NOME"), QStringLiteral("variabile"),
                       kTypeText);
        symbols.define(SymbolTable::Variable, QStringLiteral("Titolo"), QStringLiteral("Ditta: X"),
                       kTypeText);
    }

    // Compiles and evaluates in one step, and fails the test if compilation gives an error, so it
    // suits valid expressions alone. Names without a definition are added to `missing`, which is
    // not cleared between calls. The default page 3 of 7 is what the page number cases expect.
    QString eval(const char* source, bool variablesFirst = false, int page = 3, int total = 7) {
        QString error;
        const Expression e = Expression::Compile(QString::fromUtf8(source), symbols, &error);
        EXPECT_TRUE(error.isEmpty()) << source << ": " << S(error);
        EvalContext cx;
        cx.symbols = &symbols;
        cx.variablesFirst = variablesFirst;
        cx.page = page;
        cx.totalPages = total;
        cx.missing = &missing;
        return e.evaluateText(cx);
    }

    // GoogleTest builds a new fixture for each test, so definitions cleared or names recorded in
    // one test do not reach the next.
    SymbolTable symbols;
    Recorder missing;
};

TEST_F(ExpressionTest, EvaluatesWhatTheLayoutsWrite) {
    // A bare name gives its stored text unchanged, so Totale.IMPORTO keeps its point, while a
    // computed number is written with a comma: 1234,5 + 1 gives 1235,5. A plus sign with a text
    // operand joins instead of adding. Fstr$ leaves an empty number empty, not 0,00, and passes
    // the text Rossi through. str$(Page(),2,0) pads 3 to two places, hence the two blanks after
    // n°. DATA is a day count from 30 December 1899, so 45000 is 15/03/2023.
    const ExprCase cases[] = {
        {"IMPORTO", "1234,5"},
        {"importo", "1234,5"},
        {"Totale.IMPORTO", "-98765.432"},
        {"\"Pag. \"+Page$()+\" di \"+TotalPages$()", "Pag. 3 di 7"},
        {"\"Pagina n° \"+str$(Page(),2,0)", "Pagina n°  3"},
        {"Fstr$(IMPORTO,\"---,---,---,--&.##\",1)", "1.234,50"},
        {"Fstr$(Totale.IMPORTO,\"---,---,---,--&.##\",1)", "-98.765,43"},
        {"Fstr$(IMPORTO,\"---,---,---,---\",1)", "1.235"},
        {"Fstr$(IMPORTO,\"---,---,---,--&.######\",1)", "1.234,500000"},
        {"Fstr$(VUOTO,\"---,---,---,--&.##\",1)", ""},
        {"Fstr$(NOME,\"---,---,---,--&.##\",1)", "Rossi"},
        {"TipoRiga='DETTAGLI'", "True"},
        {"TipoRiga='TOTALI'", "False"},
        {"TipoRiga<>'TOTALI'", "True"},
        {"Page() = 1", "False"},
        {"Page() <> 1", "True"},
        {"IMPORTO > 1000", "True"},
        {"IMPORTO + 1", "1235,5"},
        {"IMPORTO * 2 - 1", "2468"},
        {"NOME + \" \" + IMPORTO", "Rossi 1234,5"},
        {"DATA", "15/03/2023"},
        {"ATTIVO", "True"},
        {"True", "True"},
        {"not False and (1 < 2 or 0)", "True"},
        {"str$(IMPORTO)", "1234,5"},
        {"str$(2.5,6,2)", "  2,50"},
        {"\"\"", ""},
        {"'a,b' + \"c\"", "a,bc"},
        {"NOME", "Rossi"},
        {"Fstr$(5,\"#\",99999999999999999999)", "5"},
    };
    for (const ExprCase& c : cases)
        EXPECT_EQ(eval(c.source), QString::fromUtf8(c.expected)) << c.source;
    // Out-of-range widths and decimals are held to their limits.
    EXPECT_EQ(eval("str$(7,-99999999999999999999,-99999999999999999999) + \"|\""),
              QStringLiteral("7") + QString(999, QLatin1Char(' ')) + QStringLiteral("|"));
    // VUOTO is defined with no text, and an empty value must not be reported as a missing name. In
    // the case just above, the negative width pads on the right and is held to 1000: one digit and
    // 999 blanks.
    EXPECT_TRUE(missing.names.isEmpty());
}

TEST_F(ExpressionTest, PageObjectsReadVariablesFirstAndTablesFieldsFirst) {
    // The flag sets which table is searched first, not which one is searched: a name absent from
    // the first is still found in the other, as Titolo shows.
    EXPECT_EQ(eval("NOME", true), QStringLiteral("variabile"));
    EXPECT_EQ(eval("NOME", false), QStringLiteral("Rossi"));
    EXPECT_EQ(eval("Titolo", false), QStringLiteral("Ditta: X")); // no field of that name
}

TEST_F(ExpressionTest, UndefinedNamesAreEmptyAndReported) {
    EXPECT_EQ(eval("\"<\" + MANCA + \">\""), QStringLiteral("<>"));
    // The comparison is with the entire list, so one use of an undefined name in one evaluation
    // must be reported exactly once.
    EXPECT_EQ(missing.names, QStringList{QStringLiteral("MANCA")});
    // Clearing the fields takes IMPORTO away, and there is no variable of that name to fall back
    // on. The recorder has to be emptied too, or MANCA would still be in its list.
    symbols.clear(SymbolTable::Field);
    missing.names.clear();
    EXPECT_EQ(eval("IMPORTO"), QString());
    EXPECT_EQ(missing.names, QStringList{QStringLiteral("IMPORTO")});
}

TEST_F(ExpressionTest, RefusesInvalidExpressionsWithTheReason) {
    const ExprCase cases[] = {
        {"Foo$(IMPORTO)", "funzione sconosciuta \"Foo$\""},
        {"Fstr$(IMPORTO)", "numero di argomenti errato per Fstr$"},
        {"Page(1)", "numero di argomenti errato per Page"},
        {"(1+2", "manca la \")\""},
        {"'abc", "stringa non chiusa"},
        {"1 +", "espressione incompleta"},
        {"a # b", "carattere non ammesso \"#\""},
        {"a b", "simbolo inatteso \"b\""},
    };
    for (const ExprCase& c : cases) {
        // Compile is called directly here, because eval() treats a compile error as a test
        // failure.
        QString error;
        const Expression e = Expression::Compile(QString::fromUtf8(c.source), symbols, &error);
        // A refused expression comes back empty, not half built. The layout loader's handling of
        // bad columns and conditions is checked through the same isEmpty().
        EXPECT_TRUE(e.isEmpty()) << c.source;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << c.source << ": " << S(error);
    }
}

TEST(FormatMaskTest, WritesNumbersThroughTheMasks) {
    formats::SetModuleDefaults();
    // With flag 0 the result is padded to the mask's length, 10 blanks and 8 characters for the 18
    // of the first mask; flag 1 drops the blanks. An & forces a digit, so 42 through &&&& is 0042
    // and zero shows as 0,00, while a mask without one writes zero as nothing. Rounding comes
    // before the sign, so -0.004 loses its minus, and it carries: 999999.5 becomes 1.000.000. A
    // number of 13 digits is written in full although the mask has 12 places.
    struct Case {
        double v;
        const char* mask;
        int flags;
        const char* expected;
    } const cases[] = {
        {1234.5, "---,---,---,--&.##", 1, "1.234,50"},
        {1234.5, "---,---,---,--&.##", 0, "          1.234,50"},
        {0, "---,---,---,--&.##", 1, "0,00"},
        {0.004, "---,---,---,--&.##", 1, "0,00"},
        {-0.004, "---,---,---,--&.##", 1, "0,00"},
        {-1234567.891, "---,---,---,--&.##", 1, "-1.234.567,89"},
        {0, "---,---,---,---", 1, ""},
        {999999.5, "---,---,---,---", 1, "1.000.000"},
        {12.3456789, "---,---,---,--&.######", 1, "12,345679"},
        {1234567890123.0, "---,---,---,--&.##", 1, "1.234.567.890.123,00"},
        {-5, "##&", 0, " -5"},
        {42, "&&&&", 0, "0042"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMask(c.v, QString::fromUtf8(c.mask), c.flags),
                  QString::fromUtf8(c.expected))
            << c.v << " " << c.mask;
}

// ---- layout model ---------------------------------------------------------------------------

TEST(LayoutModelTest, ReadsGridLayoutsInBothOrientations) {
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        GridOptions o;
        o.landscape = landscape;
        o.heading1 = QStringLiteral("Lanci");
        o.heading2 = QStringLiteral("Riga 2");
        o.align = 1;
        o.fontSize = 8;
        // Numbering is switched on in landscape alone, so that the two passes cover both states of
        // the page number's condition.
        o.numbering = landscape;
        o.forceLast = true;
        o.columns = {{QStringLiteral("ID"), QStringLiteral("Codice"), 17},
                     {QStringLiteral("DESCRIZIONE"), QStringLiteral("Descrizione"), 60},
                     {QStringLiteral("NOTE"), QStringLiteral("Note"), 30}};
        SymbolTable symbols;
        LoadError error;
        const auto layout = LoadLayout(WriteGridLayout(o), symbols, &error);
        ASSERT_TRUE(layout) << S(error.text());
        EXPECT_EQ(layout->fileVersion, 6);
        // The model's lengths are in thousandths of a millimetre: 296900 is 296.9 mm, and a column
        // of 17 mm becomes 17000.
        EXPECT_EQ(layout->firstPageSize,
                  landscape ? QSizeF(296900, 210000) : QSizeF(210000, 296900));
        // Orientation is 1 for portrait and 2 for landscape.
        EXPECT_EQ(layout->orientation, landscape ? 2 : 1);
        EXPECT_TRUE(layout->errors.empty());
        EXPECT_TRUE(layout->notes.empty());
        ASSERT_EQ(layout->objects.size(), 3u);
        const ObjectDef& table = layout->objects[0];
        ASSERT_EQ(table.kind, ObjectDef::Table);
        EXPECT_EQ(table.rect, landscape ? QRectF(7300, 21200, 282600, 173200)
                                        : QRectF(7300, 21200, 195000, 257600));
        ASSERT_EQ(table.table.body.size(), 1u);
        ASSERT_EQ(table.table.header.size(), 1u);
        const auto& body = table.table.body[0].columns;
        const auto& header = table.table.header[0].columns;
        ASSERT_EQ(body.size(), 3u);
        EXPECT_EQ(body[0].width, 17000);
        // The forced last column ignores its own 30 mm and takes what the others leave of the
        // table's whole millimetres. They use 17 + 60 = 77, so it gets 195 - 77 = 118 mm in
        // portrait and 282 - 77 = 205 mm in landscape.
        EXPECT_EQ(body[2].width, (landscape ? 282 - 77 : 195 - 77) * 1000);
        EXPECT_TRUE(body[0].wrap);
        EXPECT_FALSE(body[2].wrap); // the forced last column is cut, not wrapped
        EXPECT_EQ(body[0].align, Align::Left);
        // The same align = 1 centres the column heading in portrait but not in landscape, whereas
        // the page heading below is centred in both.
        EXPECT_EQ(header[0].align, landscape ? Align::Left : Align::Center);
        // Columns and paragraphs hold an index into the layout's list of fonts, not a font of
        // their own.
        EXPECT_EQ(layout->fonts[static_cast<size_t>(body[1].font)].pointSize, 8);
        EXPECT_EQ(body[0].frame.padLeft, 1000);
        EXPECT_EQ(body[0].frame.padTop, 500);
        EXPECT_TRUE(body[0].frame.left && body[0].frame.top && body[0].frame.right &&
                    body[0].frame.bottom);
        EXPECT_TRUE(table.table.body[0].condition.isEmpty());

        const ObjectDef& heading = layout->objects[1];
        ASSERT_EQ(heading.paragraphs.size(), 2u);
        EXPECT_EQ(heading.paragraphs[0].align, Align::Center);
        // The heading is a quoted literal, so it evaluates in a context that has no symbol table.
        EXPECT_EQ(heading.paragraphs[0].text.evaluateText(EvalContext{}), QStringLiteral("Lanci"));
        // The page heading stays at 12 points; the font size option of 8 applies to the table.
        EXPECT_EQ(layout->fonts[static_cast<size_t>(heading.paragraphs[0].font)].pointSize, 12);
        const ObjectDef& number = layout->objects[2];
        // The page number object is in the layout even when numbering is off, and is still marked
        // as needing the total. Its condition alone decides whether it prints, as the last check
        // of the loop shows.
        EXPECT_TRUE(number.usesTotalPages);
        EXPECT_EQ(number.paragraphs[0].align, Align::Right);
        EvalContext cx;
        cx.page = 1;
        EXPECT_EQ(number.condition.evaluate(cx).toBool(), landscape);
    }
}

TEST(LayoutModelTest, ReadsQueryLayouts) {
    QueryOptions o;
    o.fontSize = 9;
    o.columns = {
        {QStringLiteral("CODICE"), 2, false, false, QStringLiteral("CODICE"), false, QString()},
        {QStringLiteral("IMPORTO"), 12, true, false,
         QStringLiteral("Fstr$(IMPORTO,\"---,---,---,--&.##\",1)"), true,
         QStringLiteral("Fstr$(Totale.IMPORTO,\"---,---,---,--&.##\",1)")},
        {QStringLiteral("NOTE"), 40, false, true, QStringLiteral("NOTE"), false, QString()}};
    o.memoExtended = true;
    SymbolTable symbols;
    LoadError error;
    const auto layout = LoadLayout(WriteQueryLayout(o), symbols, &error);
    ASSERT_TRUE(layout) << S(error.text());
    EXPECT_EQ(layout->fileVersion, 3);
    EXPECT_EQ(layout->firstPageSize, QSizeF(210000, 296300));
    ASSERT_EQ(layout->layers.size(), 3u);
    EvalContext first, second;
    first.page = 1;
    // Two contexts that differ in nothing but the page: layer 1 holds on page 1 and not on page 2,
    // where layer 2 holds.
    second.page = 2;
    EXPECT_TRUE(layout->layers[1].condition.evaluate(first).toBool());
    EXPECT_FALSE(layout->layers[1].condition.evaluate(second).toBool());
    EXPECT_TRUE(layout->layers[2].condition.evaluate(second).toBool());
    EXPECT_TRUE(layout->errors.empty());

    const ObjectDef* list = layout->firstTable();
    ASSERT_TRUE(list);
    // The rectangle is given by its two corners, not by a corner and a size: it is 182 mm wide and
    // 242 mm high.
    EXPECT_EQ(list->rect, QRectF(QPointF(11600, 27400), QPointF(193600, 269400)));
    ASSERT_EQ(list->table.body.size(), 2u); // details and totals
    ASSERT_EQ(list->table.header.size(), 1u);
    const LineDef& details = list->table.body[0];
    const LineDef& totals = list->table.body[1];
    ASSERT_EQ(details.columns.size(), 3u);
    // The display width of 12 gives 24000, which is 2 mm a character. At that rate a width of 2
    // would give 4000, but the column is 20000 wide, so the width is not simply proportional for
    // narrow fields.
    EXPECT_EQ(details.columns[0].width, 20000);
    EXPECT_EQ(details.columns[1].width, 24000);
    EXPECT_EQ(details.columns[1].align, Align::Right);
    EXPECT_FALSE(details.columns[0].wrap);
    EXPECT_TRUE(details.columns[2].wrap); // a memo with extended memos: Fit=1
    EXPECT_EQ(details.columns[0].frame.padLeft, 1000);
    // The first column draws both its sides and the last one just its right side, so the line
    // shared with the neighbour on the left is not drawn twice.
    EXPECT_TRUE(details.columns[0].frame.left && details.columns[0].frame.right);
    EXPECT_TRUE(details.columns[2].frame.right && !details.columns[2].frame.left);
    EXPECT_EQ(layout->fonts[static_cast<size_t>(details.columns[0].font)].pointSize, 9);
    EXPECT_FALSE(layout->fonts[static_cast<size_t>(details.columns[0].font)].bold);
    EXPECT_TRUE(layout->fonts[static_cast<size_t>(totals.columns[1].font)].bold);

    // The symbols are defined after the layout was loaded: expressions keep names and look up the
    // values when evaluated. TipoRiga chooses between the two body lines, so with TOTALI the
    // details line must be false and the totals line true.
    symbols.define(SymbolTable::Field, QStringLiteral("TipoRiga"), QStringLiteral("TOTALI"),
                   kTypeText);
    symbols.define(SymbolTable::Field, QStringLiteral("Totale.IMPORTO"), QStringLiteral("1234,5"),
                   kTypeNumeric);
    EvalContext cx;
    cx.symbols = &symbols;
    EXPECT_FALSE(details.condition.evaluate(cx).toBool());
    EXPECT_TRUE(totals.condition.evaluate(cx).toBool());
    EXPECT_EQ(totals.columns[1].text.evaluateText(cx), QStringLiteral("1.234,50"));
    // A column without a total evaluates to a single blank in the totals line, not to an empty
    // text.
    EXPECT_EQ(totals.columns[0].text.evaluateText(cx), QStringLiteral(" "));
    EXPECT_EQ(list->table.header[0].columns[2].text.evaluateText(cx), QStringLiteral("NOTE"));

    // page number, title, notes
    ASSERT_EQ(layout->objects.size(), 4u);
    // Page 4 is padded to two places, which gives the second blank in the expected text.
    cx.page = 4;
    EXPECT_EQ(layout->objects[1].paragraphs[0].text.evaluateText(cx),
              QStringLiteral("Pagina n°  4"));
    EXPECT_EQ(layout->objects[1].rect, QRectF(QPointF(161600, 276700), QPointF(188500, 284100)));
    EXPECT_EQ(layout->fonts[static_cast<size_t>(layout->objects[2].paragraphs[0].font)].pointSize,
              12);
}

TEST(LayoutModelTest, ScalesALineWiderThanItsTable) {
    SymbolTable symbols;
    LoadError error;
    const auto layout =
        LoadLayout(WriteStandardLayout(QStringLiteral("Courier New"), 8), symbols, &error);
    ASSERT_TRUE(layout) << S(error.text());
    const ObjectDef* list = layout->firstTable();
    ASSERT_TRUE(list);
    const ColumnDef& c = list->table.body[0].columns[0];
    // The line is 269 mm wide and its table 184.7 mm, a factor of about 0.687. Width, font size
    // and padding all shrink by it, so 8 points become about 5.49 and a padding of 1000 about 687.
    const double f = 184700.0 / 269000.0;
    EXPECT_NEAR(c.width, 184700, 0.5);
    EXPECT_NEAR(layout->fonts[static_cast<size_t>(c.font)].pointSize, 8 * f, 1e-9);
    EXPECT_NEAR(c.frame.padLeft, 1000 * f, 1e-6);
    // Scaling is recorded as a note, not as an error. The check accepts either decimal separator,
    // so it does not depend on the one in force.
    ASSERT_EQ(layout->notes.size(), 1u);
    EXPECT_TRUE(layout->notes[0].message.contains(QStringLiteral("269,0 mm")) ||
                layout->notes[0].message.contains(QStringLiteral("269.0 mm")))
        << S(layout->notes[0].message);
}

TEST(LayoutModelTest, ReadsHeadingsAndNamesThatAreNotExpressions) {
    GridOptions o;
    // Headings are written between double quotes, so the inner quotes would end the literal early
    // if they were read as plain expression text. The field name has a blank, and Compile refuses
    // two names in a row, as "a b" shows above. The loader has to accept both without reporting an
    // error.
    o.heading1 = QStringLiteral("Listino \"2024\" <interno>");
    o.columns = {{QStringLiteral("RAGIONE SOCIALE"), QStringLiteral("Ragione \"sociale\""), 40}};
    SymbolTable symbols;
    LoadError error;
    const auto layout = LoadLayout(WriteGridLayout(o), symbols, &error);
    ASSERT_TRUE(layout) << S(error.text());
    EXPECT_TRUE(layout->errors.empty());
    // The name was not yet in the symbol table when the layout was loaded, so the loader must have
    // kept RAGIONE SOCIALE as one name without looking it up.
    symbols.define(SymbolTable::Field, QStringLiteral("RAGIONE SOCIALE"), QStringLiteral("Bianchi"),
                   kTypeText);
    EvalContext cx;
    cx.symbols = &symbols;
    const ObjectDef& table = layout->objects[0];
    EXPECT_EQ(table.table.body[0].columns[0].text.evaluateText(cx), QStringLiteral("Bianchi"));
    EXPECT_EQ(table.table.header[0].columns[0].text.evaluateText(cx),
              QStringLiteral("Ragione \"sociale\""));
    EXPECT_EQ(layout->objects[1].paragraphs[0].text.evaluateText(cx),
              QStringLiteral("Listino \"2024\" <interno>"));
}

TEST(LayoutModelTest, RefusesTextsWithoutTheLayoutSections) {
    const MalformedCase cases[] = {
        {"no description", "[Layout]\n xSize=1000\n", 0, "[Description]"},
        {"version not a number", "[Description]\n FileVersion=sei\n[Layout]\n", 1, "FileVersion"},
        {"no page section", "[Description]\n FileVersion=3\n", 0, "[Layout]"},
        {"page of no size", "[Description]\n FileVersion=3\n[Layout]\n xSize=0\n", 3,
         "dimensione della pagina"},
        {"malformed blocks", "[Description]\n FileVersion=3\n[Object]\n [Lines]\n  {\n", 0,
         "blocco [Lines]"},
    };
    for (const MalformedCase& c : cases) {
        SymbolTable symbols;
        LoadError error;
        EXPECT_FALSE(LoadLayout(QString::fromUtf8(c.text), symbols, &error)) << c.name;
        EXPECT_EQ(error.line, c.line) << c.name;
        EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.fragment)))
            << c.name << ": " << S(error.message);
    }
}

TEST(LayoutModelTest, ReportsInvalidExpressionsAndKeepsTheRest) {
    GridOptions o;
    // Conta$ is no known function, so the first column's text cannot compile, while the second is
    // valid and must survive.
    o.columns = {{QStringLiteral("Conta$(ID)"), QStringLiteral("Id"), 20},
                 {QStringLiteral("NOME"), QStringLiteral("Nome"), 20}};
    QString text = WriteGridLayout(o);
    // The unclosed string makes the condition invalid. The replacement changes each empty
    // LCondition in the text, so more than one line may report it, and the check below asks for at
    // least two errors instead of an exact number.
    text.replace(QStringLiteral("LCondition=\r\n"), QStringLiteral("LCondition=TipoRiga='A\r\n"));
    SymbolTable symbols;
    LoadError error;
    const auto layout = LoadLayout(text, symbols, &error);
    ASSERT_TRUE(layout) << S(error.text());
    ASSERT_GE(layout->errors.size(), 2u);
    QStringList messages;
    for (const LayoutProblem& p : layout->errors) {
        // Each problem must name a real line of the text, as lines count from 1.
        EXPECT_GT(p.line, 0);
        messages << p.message;
    }
    const QString all = messages.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("funzione sconosciuta \"Conta$\""))) << S(all);
    // The message says that the condition is taken as true: a line whose condition cannot be read
    // is printed, not dropped. The model holds it as an empty expression, the same as for a line
    // written without a condition.
    EXPECT_TRUE(all.contains(QStringLiteral("considerata vera"))) << S(all);
    const ObjectDef& table = layout->objects[0];
    EXPECT_TRUE(table.table.body[0].columns[0].text.isEmpty());
    EXPECT_FALSE(table.table.body[0].columns[1].text.isEmpty());
    EXPECT_TRUE(table.table.body[0].condition.isEmpty());
}

TEST(FontSpecTest, ReadsTheFontTexts) {
    // The colour comes first, then the point size and the height, with the weight, italic,
    // underline and strikeout further on. A weight of 700 is bold, and a flag counts as set for
    // values other than 1, as the 255 for italic shows. The stated size of 10 wins over the
    // height, which would give 12.
    const auto a = ParseFontSpec(
        QStringLiteral("{(255,0,16),10,-16,0,0,0,700,255,1,0,0,0,0,0,0,Courier New}"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->family, QStringLiteral("Courier New"));
    EXPECT_EQ(a->pointSize, 10);
    EXPECT_TRUE(a->bold);
    EXPECT_TRUE(a->italic);
    EXPECT_TRUE(a->underline);
    EXPECT_FALSE(a->strikeout);
    EXPECT_EQ(a->color, qRgb(255, 0, 16));
    const auto b = ParseFontSpec(QStringLiteral("{(0,0,0),0,-16,0,0,0,400,0,0,0,0,0,0,0,0,Arial}"));
    ASSERT_TRUE(b);
    // With a point size of 0 the height is used instead: 16 pixels * 72 / 96 = 12 points, with the
    // sign ignored.
    EXPECT_EQ(b->pointSize, 12); // from the height at 96 dots per inch
    // A text without braces is refused, and so is one in braces that lacks the other parts,
    // instead of giving a font with default values.
    EXPECT_FALSE(ParseFontSpec(QStringLiteral("Arial 10")));
    EXPECT_FALSE(ParseFontSpec(QStringLiteral("{Arial}")));
}

} // namespace
