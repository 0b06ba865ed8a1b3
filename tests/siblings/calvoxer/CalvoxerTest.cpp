// The converter library through its entry points: text files (UTF-8, as the system's converter
// program leaves them) into ".xls", read back with an independent reader.

#include "CalvoxerAbi.h"
#include "Conversione.h"
#include "LettoriFogli.h"
#include "formats/Formats.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <sys/stat.h>

using fogli::Valore;

namespace {

// Loads the library at run time and owns the handle, so the pointers from Testo and Num are valid
// only while this object lives. RTLD_NOW resolves functions at load, so an unresolved one gives a
// null handle instead of failing in the middle of a test.
struct Libreria {
    void* h = dlopen(CALVOXER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Libreria() {
        if (h)
            dlclose(h);
    }
    CSVToXLS_t Testo() const { return reinterpret_cast<CSVToXLS_t>(dlsym(h, "CSVToXLS")); }
    CSVToXLSNum_t Num() const { return reinterpret_cast<CSVToXLSNum_t>(dlsym(h, "CSVToXLSNum")); }
};

class CalvoxerTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests call Testo() and Num()
    // without checking them for null again.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_NE(lib_.h, nullptr) << dlerror();
        ASSERT_NE(lib_.Testo(), nullptr);
        ASSERT_NE(lib_.Num(), nullptr);
    }
    QString File(const QString& n) const { return dir_.filePath(n); }
    // ASSERT needs a function returning void, and a failure leaves only this helper. The QFile
    // destructor flushes and closes the file on return, so the bytes are there for the next
    // reader.
    void Scrivi(const QString& n, const QByteArray& dati) const {
        QFile f(File(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dati);
    }
    // The text file as the export leaves it: Windows-1252, then through the system's converter.
    void ScriviConvertito(const QString& n, const QString& testo) const {
        Scrivi(n + QStringLiteral(".ansi"), formats::ToWin1252(testo));
        QProcess p;
        // The output file must be set before start(). If iconv cannot be started, waitForFinished
        // returns false and the helper fails there, before the exit code is looked at.
        p.setStandardOutputFile(File(n));
        p.start(QStringLiteral("iconv"),
                {QStringLiteral("-f"), QStringLiteral("WINDOWS-1252"), QStringLiteral("-t"),
                 QStringLiteral("UTF-8"), File(n + QStringLiteral(".ansi"))});
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0);
    }
    // Returns the bytes by value. A temporary passed straight into a library call lives until that
    // call has ended.
    QByteArray P(const QString& n) const { return File(n).toUtf8(); }

    // Members are destroyed in reverse order: the library is unloaded first and the folder is
    // removed after it.
    QTemporaryDir dir_;
    Libreria lib_;
};

// The rows hold leading zeros, characters of Windows-1252 beyond Latin-1, padding before a number,
// empty fields in the middle and at the end, and text in a column that is otherwise numeric.
const QString kCsv = QStringLiteral("CODICE;DESCRIZIONE;IMPORTO;NOTE\r\n"
                                    "0012;Caffè € à Š “x”;  1.234,56;\r\n"
                                    "7;;-0,5;a|b\r\n"
                                    "8;testo;n.d.;ultima\r\n");

TEST_F(CalvoxerTest, EveryCellIsTextOrTheListedColumnsAreNumbers) {
    ScriviConvertito(QStringLiteral("in.csv"), kCsv);
    ASSERT_EQ(lib_.Testo()(P("in.csv"), P("testo.xls"), ';'), 1);
    // The list holds zero-based positions, each closed by ";". "0;2;" makes CODICE and IMPORTO
    // numeric and leaves the other two columns as text.
    ASSERT_EQ(lib_.Num()(P("in.csv"), P("num.xls"), ';', "0;2;"), 1);
    const auto testo = fogli::LeggiXls(File(QStringLiteral("testo.xls")));
    const auto num = fogli::LeggiXls(File(QStringLiteral("num.xls")));
    ASSERT_EQ(testo.fogli.size(), 1u);
    ASSERT_EQ(num.fogli.size(), 1u);
    // The text ends with a line break; without SkipEmptyParts the empty piece after it would count
    // as a fifth row.
    const QStringList righe = kCsv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const auto& t = testo.fogli[0];
    const auto& n = num.fogli[0];
    ASSERT_EQ(t.size(), size_t(righe.size()));
    ASSERT_EQ(n.size(), size_t(righe.size()));
    for (int r = 0; r < righe.size(); ++r) {
        const QStringList campi = righe[r].split(QLatin1Char(';'));
        for (int c = 0; c < campi.size(); ++c) {
            SCOPED_TRACE(QStringLiteral("row %1 col %2").arg(r).arg(c).toStdString());
            const Valore vuoto;
            // An empty field at the end may lie beyond the cells the reader returned. The default
            // Valore, Vuoto with no text, stands in for it instead of an index out of range.
            const Valore& x = size_t(c) < t[size_t(r)].size() ? t[size_t(r)][size_t(c)] : vuoto;
            // As text, every field stands as it was written; an empty one is a blank cell.
            EXPECT_EQ(x.tipo, campi[c].isEmpty() ? Valore::Vuoto : Valore::Testo);
            EXPECT_EQ(x.testo, campi[c]);
        }
    }
    // As numbers: the listed columns read with the decimal "," and the thousands "."; the
    // headings and what is no number stay text.
    struct Atteso {
        size_t r, c;
        Valore::Tipo tipo;
        double numero;
        const char* testo;
    };
    // "0012" becomes 12 because column 0 is listed, while "n.d." in listed column 2 stays text.
    // "a|b" sits in column 3, which is not listed.
    for (const Atteso& a :
         {Atteso{0, 0, Valore::Testo, 0, "CODICE"}, Atteso{0, 2, Valore::Testo, 0, "IMPORTO"},
          Atteso{1, 0, Valore::Numero, 12, ""}, Atteso{1, 1, Valore::Testo, 0, "Caffè € à Š “x”"},
          Atteso{1, 2, Valore::Numero, 1234.56, ""}, Atteso{2, 2, Valore::Numero, -0.5, ""},
          Atteso{2, 3, Valore::Testo, 0, "a|b"}, Atteso{3, 2, Valore::Testo, 0, "n.d."}}) {
        SCOPED_TRACE(QStringLiteral("row %1 col %2").arg(a.r).arg(a.c).toStdString());
        ASSERT_LT(a.c, n[a.r].size());
        const Valore& x = n[a.r][a.c];
        EXPECT_EQ(x.tipo, a.tipo);
        if (a.tipo == Valore::Numero)
            EXPECT_DOUBLE_EQ(x.numero, a.numero);
        else
            EXPECT_EQ(x.testo, QString::fromUtf8(a.testo));
    }
}

// The input has no headings, so 65536 lines fill the first sheet and 70000 - 65536 = 4464 go on
// the second.
TEST_F(CalvoxerTest, PastTheRowsOfOneSheetTheLinesGoOnAFurtherSheet) {
    QByteArray csv;
    const int linee = 70000;
    for (int i = 1; i <= linee; ++i)
        csv += QByteArray::number(i) + ";r" + QByteArray::number(i) + "\r\n";
    Scrivi(QStringLiteral("molte.csv"), csv);
    ASSERT_EQ(lib_.Num()(P("molte.csv"), P("molte.xls"), ';', "0;"), 1);
    const auto c = fogli::LeggiXls(File(QStringLiteral("molte.xls")));
    ASSERT_EQ(c.fogli.size(), 2u);
    ASSERT_EQ(c.fogli[0].size(), 65536u);
    ASSERT_EQ(c.fogli[1].size(), size_t(linee - 65536));
    // One counter runs across both sheets, so a line lost, repeated or swapped at the break shows
    // up at once.
    int atteso = 1;
    for (const auto& f : c.fogli)
        for (const auto& riga : f) {
            // A cell read as text keeps numero at 0, and atteso starts at 1, so this comparison
            // also fails if the column was not converted.
            ASSERT_EQ(riga[0].numero, atteso);
            ASSERT_EQ(riga[1].testo, QStringLiteral("r%1").arg(atteso));
            ++atteso;
        }
}

TEST_F(CalvoxerTest, BadInputsGetAResultAndWriteNothing) {
    Scrivi(QStringLiteral("in.csv"), "A;B\r\n1;2\r\n");
    Scrivi(QStringLiteral("fisso.xls"), "earlier");
    ASSERT_EQ(::chmod(P("fisso.xls").constData(), 0444), 0);
    // A path of 129 characters, one more than the limit, and one of exactly 128.
    const QString base = File(QString());
    // The padding fills what the folder and the four characters of ".xls" leave. With a folder
    // path of 20 characters, 105 letters are added: 20 + 105 + 4 = 129.
    const QString lungo = base + QString(129 - base.size() - 4, QLatin1Char('x')) + ".xls";
    const QString giusto = base + QString(128 - base.size() - 4, QLatin1Char('y')) + ".xls";
    ASSERT_EQ(lungo.size(), 129);
    ASSERT_EQ(giusto.size(), 128);
    struct Caso {
        const char* cosa;
        QByteArray sorgente, destinazione;
        char separatore;
        const char* elenco;
        int32_t esito;
    };
    // The cases aimed at out.xls share one target. A single check after the loop shows that none
    // of them created it.
    const QByteArray in = P("in.csv"), out = P("out.xls");
    const Caso casi[] = {
        {"a path over 128 characters", in, lungo.toUtf8(), ';', "0;", -1},
        {"a missing source", P("manca.csv"), out, ';', "0;", -2},
        {"a missing folder", in, P("manca/out.xls"), ';', "0;", -3},
        {"a read-only target", in, P("fisso.xls"), ';', "0;", -3},
        {"a list without its last \";\"", in, out, ';', "0;1", -4},
        {"a list with no position", in, out, ';', "0;x;", -4},
        {"no separator", in, out, '\0', "0;", 0},
        {"no target", in, QByteArray(), ';', "0;", 0},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.cosa);
        // An empty destinazione stands for a null pointer, which is how the "no target" case
        // reaches the library.
        EXPECT_EQ(lib_.Num()(k.sorgente.constData(),
                             k.destinazione.isEmpty() ? nullptr : k.destinazione.constData(),
                             k.separatore, k.elenco),
                  k.esito);
    }
    EXPECT_EQ(lib_.Testo()(in.constData(), lungo.toUtf8().constData(), ';'), -1);
    EXPECT_FALSE(QFile::exists(lungo));
    EXPECT_FALSE(QFile::exists(File(QStringLiteral("out.xls"))));
    // The refused call must neither replace nor truncate the read-only file, so its earlier
    // content is compared.
    QFile f(File(QStringLiteral("fisso.xls")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier"));
    // The limit itself is accepted.
    ASSERT_EQ(lib_.Testo()(in.constData(), giusto.toUtf8().constData(), ';'), 1);
    EXPECT_EQ(fogli::LeggiXls(giusto).fogli.at(0).at(1).at(1).testo, QStringLiteral("2"));
}

// LeggiNumero is called directly, not through the loaded library, and without the fixture, so this
// test sets the module defaults itself.
TEST(CalvoxerNumeri, FieldsReadWithTheTextConversionSettings) {
    formats::SetModuleDefaults();
    struct Caso {
        const char* testo;
        bool numero;
        double valore;
    };
    // Blanks around a number and repeated thousands points are accepted. An empty or blank field,
    // a second decimal comma and a letter after the digits are not numbers.
    for (const Caso& k :
         {Caso{"1.234,56", true, 1234.56}, Caso{"   12", true, 12}, Caso{"-0,05 ", true, -0.05},
          Caso{"1.234.567", true, 1234567}, Caso{"", false, 0}, Caso{"  ", false, 0},
          Caso{"abc", false, 0}, Caso{"1,2,3", false, 0}, Caso{"12a", false, 0}}) {
        SCOPED_TRACE(k.testo);
        // The value is compared only when the field is a number, so the test asks nothing of v
        // after a refusal.
        double v = -1;
        EXPECT_EQ(calvoxer::LeggiNumero(k.testo, std::strlen(k.testo), v), k.numero);
        if (k.numero) {
            EXPECT_DOUBLE_EQ(v, k.valore);
        }
    }
}

} // namespace
