// The spreadsheet library through its entry points, as the module calls it: every file read back
// with a reader of its own and compared with the rows of the database.

#include "Biff8Writer.h"
#include "DbHelpers.h"
#include "LettoriFogli.h"
#include "LocalTable.h"
#include "MirtaxAbi.h"
#include "formats/Decimal.h"
#include "formats/Formats.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <sys/stat.h>

using fogli::Valore;

namespace {

struct Libreria {
    void* h = dlopen(MIRTAX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Libreria() {
        if (h)
            dlclose(h);
    }
    // Gives null both when the library did not load and when the name is not exported. Esporta
    // tests for it before calling.
    ExportXlsAnsi_t Entry(const char* nome) const {
        return h ? reinterpret_cast<ExportXlsAnsi_t>(dlsym(h, nome)) : nullptr;
    }
};

// The entry points take their strings in Windows-1252, so SQL, paths and names all pass through
// here.
QByteArray A(const QString& s) {
    return formats::ToWin1252(s);
}

// What a cell written from a database value reads back as.
Valore Atteso(const QVariant& v) {
    Valore x;
    // A database null is expected as a blank cell, not as an empty text or a zero.
    if (v.isNull())
        return x;
    if (formats::IsDecimalVariant(v) || v.typeId() == QMetaType::Double ||
        formats::IsIntegerVariant(v)) {
        x.tipo = Valore::Numero;
        // The comparison is made in double, which is what the readers return, so a NUMERIC such as
        // 1234.56 is converted here as well.
        x.numero = formats::IsDecimalVariant(v) ? formats::DecimalOf(v)->ToDouble() : v.toDouble();
    } else if (v.typeId() == QMetaType::QDate) {
        const QDate d = v.toDate();
        // Before March 1900 the day numbers of spreadsheets part from the calendar, so such dates
        // are expected as text: 1899-12-31 reads back as "31/12/1899".
        if (d < QDate(1900, 3, 1)) {
            x.tipo = Valore::Testo;
            x.testo = d.toString(QStringLiteral("dd/MM/yyyy"));
        } else {
            x.tipo = Valore::Data;
            x.testo = d.toString(QStringLiteral("yyyy-MM-dd"));
        }
    } else if (v.typeId() == QMetaType::QDateTime) {
        x.tipo = Valore::DataOra;
        x.testo = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    } else if (v.typeId() == QMetaType::QTime) {
        x.tipo = Valore::Ora;
        x.testo = v.toTime().toString(QStringLiteral("hh:mm:ss"));
    } else {
        QString s = v.toString();
        while (s.endsWith(QLatin1Char(' '))) // CHAR columns come without their padding
            s.chop(1);
        x.tipo = Valore::Testo;
        x.testo = s;
    }
    return x;
}

void ConfrontaCella(const Valore& letto, const Valore& atteso, const QString& dove) {
    SCOPED_TRACE(dove.toStdString());
    // A wrong kind ends the check of this cell only; the caller goes on to the next. The text read
    // is added to the message, as it often shows what the cell became.
    ASSERT_EQ(letto.tipo, atteso.tipo) << letto.testo.toStdString();
    if (atteso.tipo == Valore::Numero)
        EXPECT_DOUBLE_EQ(letto.numero, atteso.numero);
    else
        EXPECT_EQ(letto.testo, atteso.testo);
}

// The sheet holds the headings and then exactly the rows, cell by cell.
void ConfrontaFoglio(const fogli::Foglio& f, const QStringList& intestazioni,
                     const std::vector<QVariantList>& righe) {
    // The extra row is the headings. Stopping here on a wrong count also protects the f[0] and f[r
    // + 1] accesses below.
    ASSERT_EQ(f.size(), righe.size() + 1);
    for (int c = 0; c < intestazioni.size(); ++c) {
        ASSERT_LT(size_t(c), f[0].size());
        EXPECT_EQ(f[0][size_t(c)].tipo, Valore::Testo);
        EXPECT_EQ(f[0][size_t(c)].testo, intestazioni[c]);
    }
    for (size_t r = 0; r < righe.size(); ++r)
        for (int c = 0; c < righe[r].size(); ++c) {
            const Valore vuoto;
            // Cells at the end of a row may be absent from what the reader returns when the
            // database value is null; they compare as blank.
            const Valore& letto = size_t(c) < f[r + 1].size() ? f[r + 1][size_t(c)] : vuoto;
            ConfrontaCella(letto, Atteso(righe[r][c]),
                           QStringLiteral("row %1 col %2").arg(r).arg(c));
        }
}

class MirtaxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_NE(lib_.h, nullptr) << dlerror();
        path_ = dir_.filePath(QStringLiteral("archivio.fdb"));
        testdb::CreateEmptyDatabase(db_, path_);
        // One column for each kind of value that Atteso tells apart, plus a text blob and an
        // integer wider than 32 bits.
        testdb::Exec(db_, QStringLiteral(
                              "CREATE TABLE PROVA (ID INTEGER, IMPORTO NUMERIC(15,2), PESO DOUBLE "
                              "PRECISION, DESCRIZIONE VARCHAR(40), CODICE CHAR(6), GIORNO DATE, "
                              "ISTANTE TIMESTAMP, ORA TIME, NOTE BLOB SUB_TYPE 1, GRANDE BIGINT)"));
        // This row fills all the columns. The note contains a line break, which must survive in
        // both formats, and 123456789012 does not fit 32 bits but is exact in a double.
        testdb::Exec(
            db_, QStringLiteral("INSERT INTO PROVA VALUES (1, 1234.56, 0.25, 'Caffè € à', 'AB', "
                                "'2024-03-15', '2024-03-15 13:45:30', '08:30:00', 'riga1' || "
                                "ASCII_CHAR(13) || ASCII_CHAR(10) || 'riga2 €', 123456789012)"));
        // Mostly nulls, with a negative amount below one and a date that falls in the text branch
        // of Atteso.
        testdb::Exec(db_, QStringLiteral("INSERT INTO PROVA (ID, IMPORTO, GIORNO) VALUES "
                                         "(2, -0.05, '1899-12-31')"));
        testdb::Exec(db_, QStringLiteral("INSERT INTO PROVA (ID, DESCRIZIONE, CODICE) VALUES "
                                         "(3, 'Š Ž “x” ; | \"', 'à€')"));
    }

    // An empty folder or database means the fixture's own. An empty statement or file name is
    // passed as a null pointer, which is how the tests try missing arguments.
    int32_t Esporta(const char* entry, const QString& sql, const QString& file,
                    const QString& cartella = QString(), const QString& database = QString()) {
        const auto f = lib_.Entry(entry);
        // EXPECT and not ASSERT, because this function returns a value. The 0 returned after a
        // failure is neither the success code 1 nor one of the negative results the tests expect.
        EXPECT_NE(f, nullptr);
        if (!f)
            return 0;
        // Named variables keep the converted bytes alive until the call is over; the library
        // receives only pointers into them. The default folder is given with its closing slash.
        const QByteArray s = A(sql), d = A(database.isEmpty() ? path_ : database),
                         c = A(cartella.isEmpty() ? dir_.path() + QLatin1Char('/') : cartella),
                         n = A(file);
        return f(s.isEmpty() ? nullptr : s.constData(), d.constData(),
                 c.isEmpty() ? nullptr : c.constData(), n.isEmpty() ? nullptr : n.constData(),
                 nullptr);
    }
    QString File(const QString& n) const { return dir_.filePath(n); }

    QTemporaryDir dir_;
    Libreria lib_;
    QString path_;
    TIBDatabase db_;
};

// The order is fixed because the exported rows are compared by position with those of a separate
// query.
const QString kTutto = QStringLiteral("SELECT * FROM PROVA ORDER BY ID");
const QStringList kIntestazioni = {"ID",     "IMPORTO", "PESO", "DESCRIZIONE", "CODICE",
                                   "GIORNO", "ISTANTE", "ORA",  "NOTE",        "GRANDE"};

TEST_F(MirtaxTest, EveryKindOfCellReadsBackAsTheDatabaseRowsInBothFormats) {
    // Read through the test's own connection, so the expected values do not pass through the
    // library being tested.
    const auto righe = testdb::Rows(db_, kTutto);
    ASSERT_EQ(righe.size(), 3u);
    struct Caso {
        const char* entry;
        const char* file;
        fogli::Cartella (*leggi)(const QString&);
    };
    for (const Caso& k : {Caso{"ExportXlsAnsi", "PROVA.xls", fogli::LeggiXls},
                          Caso{"ExportXlsXAnsi", "PROVA.xlsx", fogli::LeggiXlsx}}) {
        SCOPED_TRACE(k.file);
        ASSERT_EQ(Esporta(k.entry, kTutto, QString::fromLatin1(k.file)), 1);
        const auto c = k.leggi(File(QString::fromLatin1(k.file)));
        ASSERT_EQ(c.fogli.size(), 1u);
        EXPECT_EQ(c.nomi[0], QStringLiteral("Foglio1"));
        ConfrontaFoglio(c.fogli[0], kIntestazioni, righe);
        // No scratch file is left beside the export.
        EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("*.~*")}, QDir::Files),
                  QStringList());
    }
}

TEST_F(MirtaxTest, ZeroRowsGiveTheHeadingsAlone) {
    // No ID is negative, so the result is empty. The alias has an accented letter to show that
    // headings come from the result's column names and keep their characters.
    const QString sql = QStringLiteral("SELECT ID, DESCRIZIONE AS \"Descrizione à\" FROM PROVA "
                                       "WHERE ID < 0");
    ASSERT_EQ(Esporta("ExportXlsAnsi", sql, QStringLiteral("VUOTO.xls")), 1);
    ASSERT_EQ(Esporta("ExportXlsXAnsi", sql, QStringLiteral("VUOTO.xlsx")), 1);
    for (const auto& c : {fogli::LeggiXls(File(QStringLiteral("VUOTO.xls"))),
                          fogli::LeggiXlsx(File(QStringLiteral("VUOTO.xlsx")))}) {
        ASSERT_EQ(c.fogli.size(), 1u);
        // With no expected rows the sheet must have exactly one row, the headings.
        ConfrontaFoglio(c.fogli[0], {"ID", "Descrizione à"}, {});
    }
}

TEST_F(MirtaxTest, XlsContinuesOnAFurtherSheetPastTheRowsOfOne) {
    testdb::Exec(db_, QStringLiteral("CREATE TABLE MOLTE (N INTEGER, T VARCHAR(10))"));
    {
        testdb::OtherUser u(path_); // its statements go as they are, ":I" included
        u.Exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 70000) "
                              "DO BEGIN INSERT INTO MOLTE VALUES (:I, 'r' || :I); I = I + 1; "
                              "END END"));
        // The export connects by itself and sees only committed rows, so the commit must come
        // before it.
        u.t.Commit();
    }
    ASSERT_EQ(Esporta("ExportXlsAnsi", QStringLiteral("SELECT N, T FROM MOLTE ORDER BY N"),
                      QStringLiteral("MOLTE.xls")),
              1);
    const auto c = fogli::LeggiXls(File(QStringLiteral("MOLTE.xls")));
    ASSERT_EQ(c.fogli.size(), 2u);
    EXPECT_EQ(c.nomi, (std::vector<QString>{"Foglio1", "Foglio2"}));
    // Each sheet starts with the headings; the first holds 65 535 rows below them.
    ASSERT_EQ(c.fogli[0].size(), 65536u);
    // 70000 - 65535 = 4465 rows are left for the second sheet, and its headings make 4466.
    ASSERT_EQ(c.fogli[1].size(), 70000u - 65535u + 1u);
    int atteso = 1;
    for (const auto& f : c.fogli) {
        EXPECT_EQ(f[0][0].testo, QStringLiteral("N"));
        // Starts at 1 to pass over the headings, while atteso keeps counting from one sheet to the
        // next.
        for (size_t r = 1; r < f.size(); ++r, ++atteso) {
            ASSERT_EQ(f[r][0].tipo, Valore::Numero);
            ASSERT_EQ(f[r][0].numero, atteso);
            ASSERT_EQ(f[r][1].testo, QStringLiteral("r%1").arg(atteso));
        }
    }
    // Shows that the loops went through all 70000 rows, so they cannot have passed by visiting too
    // few.
    EXPECT_EQ(atteso, 70001);
}

TEST_F(MirtaxTest, BadInputsAreRefusedWithAResultAndLeaveTheFileAsItWas) {
    // An earlier export of the same name, which a failed call must not spoil.
    const QString vecchio = File(QStringLiteral("VECCHIO.xls"));
    {
        // The block closes the file, and so writes its content out, before any export runs.
        QFile f(vecchio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    const QString solaLettura = File(QStringLiteral("LETTURA.xlsx"));
    {
        QFile f(solaLettura);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("read only");
    }
    ASSERT_EQ(::chmod(solaLettura.toUtf8().constData(), 0444), 0);
    struct Caso {
        const char* cosa;
        const char* entry;
        QString sql, file, cartella, database;
        // The results tell the stages apart: -1 for the arguments, -2 for the database, -3 for the
        // statement and -4 for the target file. The test on too many columns adds -5.
        int32_t esito;
    };
    // Never created, so it serves both as a missing folder and, with ".fdb" added, as a missing
    // database.
    const QString manca = File(QStringLiteral("manca"));
    const Caso casi[] = {
        {"no SQL", "ExportXlsAnsi", QString(), "VECCHIO.xls", {}, {}, -1},
        {"no file name", "ExportXlsXAnsi", kTutto, QString(), {}, {}, -1},
        {"a folder in the file name", "ExportXlsAnsi", kTutto, "sub/VECCHIO.xls", {}, {}, -1},
        {"a missing folder", "ExportXlsAnsi", kTutto, "VECCHIO.xls", manca + "/", {}, -4},
        {"a missing database", "ExportXlsAnsi", kTutto, "VECCHIO.xls", {}, manca + ".fdb", -2},
        {"a wrong statement",
         "ExportXlsAnsi",
         "SELECT NIENTE FROM PROVA",
         "VECCHIO.xls",
         {},
         {},
         -3},
        {"no SELECT", "ExportXlsAnsi", "DELETE FROM PROVA", "VECCHIO.xls", {}, {}, -3},
        {"a read-only file", "ExportXlsXAnsi", kTutto, "LETTURA.xlsx", {}, {}, -4},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.cosa);
        EXPECT_EQ(Esporta(k.entry, k.sql, k.file, k.cartella, k.database), k.esito);
    }
    QFile f(vecchio);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Most of the refused calls name this file, including those that fail only at the database or
    // the statement, so it must not be touched before those stages succeed.
    EXPECT_EQ(f.readAll(), QByteArray("earlier"));
    QFile g(solaLettura);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), QByteArray("read only"));
    // The DELETE must be refused without being run, so the three rows are still there.
    EXPECT_EQ(testdb::Scalar(db_, QStringLiteral("SELECT COUNT(*) FROM PROVA")).toInt(), 3);
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("*.~*")}, QDir::Files), QStringList());
}

TEST_F(MirtaxTest, MoreColumnsThanAnXlsSheetHoldsAreRefusedThereOnly) {
    QStringList colonne;
    // Makes "0 AS C0" up to "256 AS C256": 257 columns, one more than the 256 an ".xls" sheet can
    // hold. Each value equals its zero-based position.
    for (int i = 0; i < 257; ++i)
        colonne << QStringLiteral("%1 AS C%1").arg(i);
    // RDB$DATABASE is Firebird's system table of a single row, so the result has one row and the
    // sheet two.
    const QString sql = QStringLiteral("SELECT ") + colonne.join(QStringLiteral(", ")) +
                        QStringLiteral(" FROM RDB$DATABASE");
    EXPECT_EQ(Esporta("ExportXlsAnsi", sql, QStringLiteral("LARGO.xls")), -5);
    EXPECT_FALSE(QFile::exists(File(QStringLiteral("LARGO.xls"))));
    ASSERT_EQ(Esporta("ExportXlsXAnsi", sql, QStringLiteral("LARGO.xlsx")), 1);
    const auto c = fogli::LeggiXlsx(File(QStringLiteral("LARGO.xlsx")));
    ASSERT_EQ(c.fogli[0].size(), 2u);
    ASSERT_EQ(c.fogli[0][1].size(), 257u);
    // The last column is the one past the ".xls" limit; its own number shows that nothing was
    // shifted or dropped.
    EXPECT_EQ(c.fogli[0][1][256].numero, 256);
}

// A result augmented on a local table: the table's file is the database, and the builder keeps
// it held for reading while the result is shown.
TEST_F(MirtaxTest, ALocalTableFileIsExportedFromItsRows) {
    const QString cartella = dir_.filePath(QStringLiteral("SUMPROG"));
    ASSERT_TRUE(QDir().mkpath(cartella));
    TLocalTable t;
    t.DatabaseName = cartella;
    t.TableName = QStringLiteral("SUMPROG.DB");
    t.FieldDefs().Add(QStringLiteral("CODICE"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("NOME"), TFieldType::ftString, 30);
    t.FieldDefs().Add(QStringLiteral("GIORNO"), TFieldType::ftDate);
    t.FieldDefs().Add(QStringLiteral("SOMMA"), TFieldType::ftFloat);
    t.CreateTable();
    t.Open();
    // In the order of CODICE, as the exported query sorts. The second row leaves a text and a date
    // null, which must come back as blank cells.
    const std::vector<QVariantList> righe = {
        {7, QStringLiteral("€ à"), QDate(2023, 1, 31), 10.5},
        {8, QVariant(), QVariant(), 21.0},
    };
    for (const auto& r : righe) {
        t.Append();
        // Values go in by position, so each row must follow the order in which the field
        // definitions were added.
        for (int c = 0; c < r.size(); ++c)
            t.Field(c)->SetValue(r[c]);
        t.Post();
    }
    // The table is closed before the query below opens the same file and holds it.
    t.Close();
    TLocalQuery tenuta;
    tenuta.DatabaseName = cartella;
    tenuta.SQL = QStringList{QStringLiteral("SELECT * FROM SUMPROG.DB")};
    // Set before Open. The query stays open to the end of the test, so both exports run while the
    // file is held.
    tenuta.TieniBloccata = true;
    tenuta.Open();

    // For a local table the database argument is the path of the table file itself, while the
    // statement names the table by its file name.
    const QString file = cartella + QStringLiteral("/SUMPROG.DB");
    const QString sql = QStringLiteral("SELECT * FROM SUMPROG.DB ORDER BY CODICE");
    ASSERT_EQ(Esporta("ExportXlsXAnsi", sql, QStringLiteral("LOCALE.xlsx"), {}, file), 1);
    ASSERT_EQ(Esporta("ExportXlsAnsi", sql, QStringLiteral("LOCALE.xls"), {}, file), 1);
    for (const auto& c : {fogli::LeggiXlsx(File(QStringLiteral("LOCALE.xlsx"))),
                          fogli::LeggiXls(File(QStringLiteral("LOCALE.xls")))}) {
        ASSERT_EQ(c.fogli.size(), 1u);
        ConfrontaFoglio(c.fogli[0], {"CODICE", "NOME", "GIORNO", "SOMMA"}, righe);
    }
}

// The writer alone, on a workbook large enough that its sector list goes beyond the compound
// file's header (about 7 MB) and over several sheets of wide texts.
TEST(Biff8WriterTest, ALargeWorkbookReadsBackWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("grande.xls"));
    // Three sheets of 30000 by 12 make 1080000 cells. Sheet, row and column are part of each text,
    // so no two are equal and sharing repeated strings cannot shrink the file.
    const uint32_t righe = 30000, colonne = 12;
    {
        xls::Biff8Writer w(path.toStdString());
        for (int s = 0; s < 3; ++s) {
            w.NuovoFoglio(u"Foglio" + std::u16string(1, char16_t(u'1' + s)));
            for (uint32_t r = 0; r < righe; ++r)
                for (uint32_t c = 0; c < colonne; ++c) {
                    const std::u16string t = QStringLiteral("%1-%2-%3 testo € lungo abbastanza")
                                                 .arg(s)
                                                 .arg(r)
                                                 .arg(c)
                                                 .toStdU16String();
                    w.Testo(r, c, t.data(), t.size());
                }
        }
        // Closed before the size and the content are read, so the checks below see the finished
        // file.
        w.Close();
    }
    // The header lists 109 allocation sectors of 128 entries, each for a sector of 512 bytes: 109
    // * 128 * 512 = 7143424 bytes. Above 8 MB the list must continue outside the header, which is
    // the case to be tested.
    EXPECT_GT(QFileInfo(path).size(), 8 * 1024 * 1024);
    const auto c = fogli::LeggiXls(path);
    ASSERT_EQ(c.fogli.size(), 3u);
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(c.fogli[size_t(s)].size(), righe);
        // The row count covers the whole sheet; the texts are sampled at the first, middle and
        // last row, in the first and last column.
        for (uint32_t r : {0u, righe / 2, righe - 1})
            for (uint32_t k : {0u, colonne - 1})
                EXPECT_EQ(c.fogli[size_t(s)][r][k].testo,
                          QStringLiteral("%1-%2-%3 testo € lungo abbastanza").arg(s).arg(r).arg(k));
    }
}

} // namespace
