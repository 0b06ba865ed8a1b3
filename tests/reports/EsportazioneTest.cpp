// The cells, headings and lines of the text export, the rich-text reader, the row count with its
// fallback, and the export dialog's switches and settings.

#include "DbHelpers.h"
#include "EsportazioneTestSupport.h"
#include "EsportazioneTesto.h"
#include "FormHelpers.h"
#include "HostCore.h"
#include "IBX.h"
#include "IniFile.h"
#include "MessageBox.h"
#include "QIBESP.h"
#include "RtfInChiaro.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using reports::TColonnaTesto;
using reports::TOpzioniTesto;

// Checks the parts of the export without the builder window: cells, headings and lines from
// hand-made columns, plain text from rich text, the row count and the file written from a real
// table, and the dialog alone over a small INI file. Most tests are tables of cases run by one
// loop, with the name or input of the case printed on failure. The database tests share one
// archive of 250 rows and only read it; each dialog test gets a new folder and INI file. A dialog
// reads its settings when it is built, so the INI file is written first.
TColonnaTesto Colonna(TFieldType tipo, int larghezza, int raggruppamento = 0,
                      const char* nome = "C") {
    TColonnaTesto c;
    c.Nome = QString::fromUtf8(nome);
    c.Tipo = tipo;
    c.Larghezza = larghezza;
    c.Raggruppamento = raggruppamento;
    return c;
}

TEST(EsportazioneTesto, CellsAsTheFileWritesThem) {
    esportazionetest::Applicazione();
    // Five option sets built on one another: memoTag, memoFissa and rtf start as copies of memo,
    // so each differs from it in one switch and a failing case points at that switch.
    TOpzioniTesto base;
    TOpzioniTesto fissa;
    fissa.LunghezzaFissa = true;
    TOpzioniTesto memo;
    memo.MemoEstesi = true;
    TOpzioniTesto memoTag = memo;
    memoTag.TagACapo = QStringLiteral("<BR>");
    TOpzioniTesto memoFissa = memo;
    memoFissa.LunghezzaFissa = true;
    TOpzioniTesto rtf = memo;
    rtf.RtfInChiaro = true;
    const auto S = TFieldType::ftString;
    const auto M = TFieldType::ftMemo;
    const auto F = TFieldType::ftFloat;
    // A few cases in numbers. CR LF in a text gives two blanks, one for each character. Grouping 1
    // makes 1234.5 "1.234,50", eight characters, so two blanks fill the width of ten; grouping 2
    // makes 1234.4 "1.234", with five blanks. A grouped zero is empty, or four blanks at a fixed
    // width of four. The width cuts a plain text but not a whole memo, which fixed length can
    // still pad.
    const struct {
        const char* caso;
        TColonnaTesto colonna;
        QVariant valore;
        TOpzioniTesto opzioni;
        QString atteso;
    } casi[] = {
        {"trailing blanks dropped", Colonna(S, 6), "AB  ", base, "AB"},
        {"padded to the width", Colonna(S, 6), "AB  ", fissa, "AB    "},
        {"cut to the width", Colonna(S, 6), "ABCDEFGH", base, "ABCDEF"},
        {"separator kept in a text", Colonna(S, 6), "a;b", base, "a;b"},
        {"line breaks of a text are blanks", Colonna(S, 10), "x\r\ny", base, "x  y"},
        {"null text", Colonna(S, 4), QVariant(), fissa, "    "},
        {"memo not whole is a text", Colonna(M, 10), "x;y\r\nz", base, "x;y  z"},
        {"whole memo: ';' made ','", Colonna(M, 3), "x;y\r\nzzzz", memo, "x,y\r\nzzzz"},
        {"whole memo with the tag", Colonna(M, 3), "x;y\r\nz", memoTag, "x,y<BR>z"},
        {"whole memo never cut", Colonna(M, 3), "abcdef", memoFissa, "abcdef"},
        {"whole memo padded", Colonna(M, 8), "ab", memoFissa, "ab      "},
        {"rich-text memo in plain text", Colonna(M, 3), "{\\rtf1 uno;\\par due}", rtf,
         "uno,\r\ndue"},
        {"grouping 1", Colonna(F, 10, 1), 1234.5, base, "  1.234,50"},
        {"grouping 2", Colonna(F, 10, 2), 1234.4, base, "     1.234"},
        {"grouping 1 of zero is empty", Colonna(F, 10, 1), 0.0, base, ""},
        {"grouping 1 of zero, fixed", Colonna(F, 4, 1), 0.0, fissa, "    "},
        {"no grouping", Colonna(F, 10), 1234.5, base, "1234,5"},
        {"integer", Colonna(TFieldType::ftInteger, 11), 42, base, "42"},
        {"date", Colonna(TFieldType::ftDate, 10), QDate(2024, 2, 1), base, "01/02/2024"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(reports::TestoCella(c.colonna, c.valore, c.opzioni), c.atteso) << c.caso;
}

TEST(EsportazioneTesto, SeparatorsAndHeadings) {
    TOpzioniTesto o;
    o.Separatore = QStringLiteral("|");
    // The widths are chosen against the names: "NOME" fits its four exactly, "CITTA" has to lose
    // two letters, and the third column has no name.
    const std::vector<TColonnaTesto> colonne = {Colonna(TFieldType::ftString, 4, 0, "NOME"),
                                                Colonna(TFieldType::ftString, 3, 0, "CITTA"),
                                                Colonna(TFieldType::ftString, 5, 0, "")};
    // The separator stands between cells and not after the last one. A null last value leaves its
    // cell empty, but the separator before it stays, so the number of columns can still be
    // counted.
    EXPECT_EQ(reports::RigaValori(colonne, {"a", "b", "c"}, o), "a|b|c");
    EXPECT_EQ(reports::RigaValori(colonne, {"a", "b", QVariant()}, o), "a|b|");
    // The heading is the name cut to the width; an empty one is left out.
    EXPECT_EQ(reports::RigaIntestazioni(colonne, o), "NOME|CIT|");
    o.LunghezzaFissa = true;
    // With fixed length even the missing heading takes its five characters, so the headings stay
    // in line with the values below.
    EXPECT_EQ(reports::RigaIntestazioni(colonne, o), "NOME|CIT|     ");
    // The width of a default field is raised to the length of its name.
    TFieldDef id, descrizione;
    id.Name = "ID";
    id.DataType = TFieldType::ftInteger;
    descrizione.Name = "DESCRIZIONE_LUNGA";
    descrizione.DataType = TFieldType::ftString;
    // A size of 3 is shorter than the name's 17 characters, so the name decides the width. For the
    // integer field it is the other way round: its width of 11 is more than the two letters of
    // "ID".
    descrizione.Size = 3;
    const auto cols = reports::ColonneDaCampi({id, descrizione});
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].Larghezza, 11);
    EXPECT_EQ(cols[1].Larghezza, 17);
}

TEST(EsportazioneTesto, RichTextSamples) {
    const struct {
        const char* rtf;
        const char* atteso;
    } casi[] = {
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0 Ciao\\par "
         "mondo\\par}",
         "Ciao\r\nmondo"},
        {"{\\rtf1 a\\tab b\\line c}", "a\tb\r\nc"},
        {"{\\rtf1 caf\\'e8 \\'80}", "caf\xC3\xA8 \xE2\x82\xAC"},
        {"{\\rtf1\\uc1 x\\u8364?y}", "x\xE2\x82\xACy"},
        {"{\\rtf1\\uc2 x\\u-3913??y}", "x\xEF\x82\xB7y"},
        {"{\\rtf1{\\*\\generator Riched20;}{\\info{\\author Io}}testo}", "testo"},
        {"{\\rtf1 \\{a\\}\\\\}", "{a}\\"},
        {"{\\rtf1 {\\b grassetto} normale}", "grassetto normale"},
        {"{\\rtf1\\pard\\plain\\fs20 riga\\par\r\n}", "riga"},
        {"testo semplice\r\nsu due righe", "testo semplice\r\nsu due righe"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(reports::TestoDaRtf(QString::fromUtf8(c.rtf)), QString::fromUtf8(c.atteso))
            << c.rtf;
    // This function also replaces the acute accent U+00B4, used as an apostrophe, with a plain
    // one.
    EXPECT_EQ(reports::EsportaRTFInChiaro(QString::fromUtf8("{\\rtf1 l\xC2\xB4uno}")), "l'uno");
}

class EsportazioneDatabase : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        esportazionetest::Applicazione();
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        db_ = new TIBDatabase;
        testdb::CreateEmptyDatabase(*db_, dir_->filePath("conta.fdb"));
        testdb::Exec(*db_, "CREATE TABLE T (ID INTEGER, NOME VARCHAR(10))");
        // 250 rows are more than the hundred steps of a percentage, so several rows share one
        // value. Odd rows have two non-ASCII characters and even rows an "x", which makes a wrong
        // encoding show on every second line.
        for (int i = 1; i <= 250; ++i)
            testdb::Exec(*db_, "INSERT INTO T VALUES (:I, :N)",
                         {i, QString::fromUtf8(i % 2 ? "\xE2\x82\xAC"
                                                       "à"
                                                     : "x")});
    }
    static void TearDownTestSuite() {
        // The database is closed before the folder with its file is removed.
        delete db_;
        delete dir_;
    }
    static inline QTemporaryDir* dir_ = nullptr;
    static inline TIBDatabase* db_ = nullptr;
};

TEST_F(EsportazioneDatabase, CountsWithTheCountOrByReadingEveryRow) {
    TIBTransaction tr;
    tr.SetDefaultDatabase(db_);
    // IDs run from 1 to 250, so leaving out the first 50 gives 200. The statement is passed as
    // separate lines.
    EXPECT_EQ(reports::ContaRighe(db_, &tr, {"SELECT ID FROM T", "WHERE ID > 50"}), 200);
    // A statement that cannot stand inside the count is read to its end.
    EXPECT_EQ(reports::ContaRighe(db_, &tr, {"SELECT ID FROM T WITH LOCK"}), 250);
}

TEST_F(EsportazioneDatabase, FileBytesAndProgress) {
    TIBTransaction tr;
    tr.SetDefaultDatabase(db_);
    const QStringList sql{"SELECT ID, NOME FROM T ORDER BY ID"};
    // The source comes first because the columns are taken from its fields.
    auto sorgente = reports::SorgenteArchivio(db_, &tr, sql);
    const auto colonne = reports::ColonneDaCampi(sorgente->Campi());
    std::vector<int> passi;
    const QString file = dir_->filePath("t.csv");
    // The 250 passed in is the total for the percentage; the 250 compared is the number of rows
    // written.
    EXPECT_EQ(reports::ScriviFileTesto(file, *sorgente, colonne, TOpzioniTesto{}, 250,
                                       [&](int p) { passi.push_back(p); }),
              250);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray byte = f.readAll();
    QByteArray atteso = "ID;NOME\r\n";
    for (int i = 1; i <= 250; ++i)
        atteso += QByteArray::number(i) + ";" + (i % 2 ? QByteArray("\x80\xE0") : "x") + "\r\n";
    // The whole file is compared byte by byte, including the CR LF after the last row and the
    // single bytes 80 and E0 for the two non-ASCII characters.
    EXPECT_EQ(byte, atteso);
    // The bar moves when its percentage changes, not at every row.
    ASSERT_FALSE(passi.empty());
    EXPECT_EQ(passi.back(), 100);
    // Strictly growing values mean that no percentage is reported twice. From 0 to 100 there are
    // at most 101 of them, however many rows are written.
    for (size_t i = 1; i < passi.size(); ++i)
        EXPECT_GT(passi[i], passi[i - 1]);
    EXPECT_LE(passi.size(), 101u);

    // Headings skipped, no row: an empty file.
    auto vuota = reports::SorgenteArchivio(db_, &tr, {"SELECT ID FROM T WHERE ID < 0"});
    // The same path is used again, so a size of zero also shows that the previous content was
    // cleared.
    TOpzioniTesto salta;
    salta.SaltaIntestazioni = true;
    EXPECT_EQ(
        reports::ScriviFileTesto(file, *vuota, reports::ColonneDaCampi(vuota->Campi()), salta), 0);
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

// The dialog on its own, over an INI file of the test.
class DialogoEsportazione : public ::testing::Test {
protected:
    void SetUp() override {
        esportazionetest::Applicazione();
        ASSERT_TRUE(dir_.isValid());
        ini_ = dir_.filePath("dorvane.ini");
        // Set before a test builds its dialog, which finds its INI file through this variable.
        qputenv("VERDIX_DORVANE_INI", ini_.toUtf8());
    }
    void TearDown() override { qunsetenv("VERDIX_DORVANE_INI"); }
    void Scrivi(const char* chiave, const QString& valore) {
        ASSERT_TRUE(IniFile(ini_).WriteString("DEMO", QString::fromUtf8(chiave), valore));
    }
    // A member of each test's own fixture object, so settings written by one test are not seen by
    // the next.
    QTemporaryDir dir_;
    QString ini_;
    MessageRecorder messaggi_;
};

TEST_F(DialogoEsportazione, KindsChangeTheNameAndTheControls) {
    QString nome = "CLIENTI.CSV", sep = ";";
    reports::TQIBEspForm d(nullptr, "DEMO", nome, sep);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Esporta - Ditta: DEMO");
    // The order matters, since all cases use one dialog. Kind 3 changes the extension to xlsx and
    // kind 2 to xls; kind 1 puts a table name in the field. The last case goes back to 0 and
    // expects "CLIENTI.CSV", so the first name must survive the change to a table.
    const struct {
        int voce;
        const char* nome;
        const char* pulsante;
        bool separatore, cartella, salta;
    } casi[] = {
        {3, "CLIENTI.xlsx", "Nome del File", false, true, false},
        {2, "CLIENTI.xls", "Nome del File", false, true, false},
        {4, "CLIENTI.xls", "Nome del File", false, true, false},
        {5, "CLIENTI.xls", "Nome del File", false, true, false},
        {1, "EXPORT", "Nome Tabella", false, false, false},
        {0, "CLIENTI.CSV", "Nome del File", true, true, true},
    };
    for (const auto& c : casi) {
        d.SetItemIndex(c.voce);
        EXPECT_EQ(d.EditNomeFile->text(), c.nome) << c.voce;
        EXPECT_EQ(d.ButtonNomeFile->text(), c.pulsante) << c.voce;
        EXPECT_EQ(d.EditSeparatore->isVisible(), c.separatore) << c.voce;
        // The fixed-length button follows the separator field: both make sense for the text file
        // alone.
        EXPECT_EQ(d.ButtonLunghezzaFissa->isVisible(), c.separatore) << c.voce;
        EXPECT_EQ(d.EditPercorso->isVisible(), c.cartella) << c.voce;
        EXPECT_EQ(d.EditPercorso->isEnabled(), c.cartella) << c.voce;
        EXPECT_EQ(d.CheckSaltaIntestazioni->isVisible(), c.salta) << c.voce;
    }
    // Fixed length turns ";" into "|" and back; another separator stays.
    d.ButtonLunghezzaFissa->click();
    EXPECT_EQ(d.EditSeparatore->text(), "|");
    d.ButtonLunghezzaFissa->click();
    EXPECT_EQ(d.EditSeparatore->text(), ";");
    d.EditSeparatore->setText("#");
    d.ButtonLunghezzaFissa->click();
    // The swap applies to ';' and '|' alone, so a separator chosen by the user is not overwritten.
    EXPECT_EQ(d.EditSeparatore->text(), "#");
}

TEST_F(DialogoEsportazione, SettingsReadAndSaved) {
    // The first folder that is not empty wins, in the order export, temporary tables, bin. Each
    // case empties one more of them, so the next in line has to appear.
    const struct {
        const char *esporta, *temporanee, *bin, *attesa;
    } cartelle[] = {
        {"/e/", "/t/", "/b/", "/e/"}, {"", "/t/", "/b/", "/t/"}, {"", "", "/b/", "/b/"}};
    for (const auto& c : cartelle) {
        Scrivi("Directory export Query", c.esporta);
        Scrivi("Directory tabelle temporanee", c.temporanee);
        Scrivi("Directory bin", c.bin);
        QString nome = "X.CSV", sep = ";";
        reports::TQIBEspForm d(nullptr, "DEMO", nome, sep);
        EXPECT_EQ(d.EditPercorso->text(), c.attesa);
    }
    Scrivi("StampaMemoEstesi", "Si");
    Scrivi("StampaMemoEstesiTag", "<BR>");
    Scrivi("Programma riferimento Excel", "/usr/bin/foglio");
    QString nome = "X.CSV", sep = ";";
    // Built after the settings are written. `nome` and `sep` are passed by name because the dialog
    // also returns its answers through them.
    reports::TQIBEspForm d(nullptr, "DEMO", nome, sep);
    d.show();
    EXPECT_TRUE(d.CheckStampaMemoEstesi->isChecked());
    EXPECT_TRUE(d.CheckRTFInChiaro->isVisible());
    EXPECT_EQ(d.EditTagSostRitornoCapo->text(), "<BR>");
    EXPECT_EQ(d.EditEseguibileExcel->text(), "/usr/bin/foglio");
    d.CheckStampaMemoEstesi->click();
    // The rich-text option concerns whole memos, so it disappears when they are switched off.
    EXPECT_FALSE(d.CheckRTFInChiaro->isVisible());

    // OK checks that the folder exists, so a real one is typed.
    d.EditPercorso->setText(dir_.path() + "/");
    d.EditExcelPreimpostato->setText("/m/modello.xls");
    d.EditSeparatore->setText("|");
    d.OKBtn->click();
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    EXPECT_EQ(d.result(), reports::kEsitoOk);
    // On OK the name comes back with the folder in front of it, ready to be opened.
    EXPECT_EQ(nome, dir_.path() + "/X.CSV");
    EXPECT_EQ(sep, "|");
    IniFile ini(ini_);
    // The box was on when read and clicked once, so "No" shows that the changed state was saved.
    EXPECT_EQ(ini.ReadString("DEMO", "StampaMemoEstesi"), "No");
    EXPECT_EQ(ini.ReadString("DEMO", "Excel Preimpostato"), "/m/modello.xls");
    // The last case of the loop above left this key empty, so it would now hold the typed folder
    // if OK had saved it.
    EXPECT_EQ(ini.ReadString("DEMO", "Directory export Query"),
              ""); // only Selez.Percorso writes it
}

TEST_F(DialogoEsportazione, BadInputIsRefusedAndTheDialogStays) {
    // Each case has one fault and is otherwise valid, so its message can come from that fault
    // alone. An empty `cartella` stands for the test's own folder. The third case puts a character
    // outside Windows-1252 in the program's path.
    const struct {
        const char* caso;
        const char* nome;
        QString cartella;
        const char* programma;
        const char* messaggio; // the start of the message
    } casi[] = {
        {"folder in the name", "sotto/X.CSV", {}, "", "Il nome del file non può contenere"},
        {"missing folder", "X.CSV", "/non/esiste/", "", "La cartella di esportazione non esiste"},
        {"not Windows-1252", "X.CSV", {}, "/usr/bin/\xE2\x98\x83", "Il carattere"},
        {"empty name", "", {}, "", "Specificare il nome del file"},
    };
    for (const auto& c : casi) {
        messaggi_.Clear();
        QString nome = QString::fromUtf8(c.nome), sep = ";";
        reports::TQIBEspForm d(nullptr, "DEMO", nome, sep);
        d.EditPercorso->setText(c.cartella.isEmpty() ? dir_.path() + "/" : c.cartella);
        d.EditEseguibileExcel->setText(QString::fromUtf8(c.programma));
        d.OKBtn->click();
        ASSERT_EQ(messaggi_.Count(), 1) << c.caso;
        EXPECT_TRUE(messaggi_.Last().text.startsWith(QString::fromUtf8(c.messaggio)))
            << c.caso << ": " << messaggi_.Last().text.toStdString();
        // The outcome stays 0 and the caller's name is unchanged, so a refused OK has no effect
        // outside the dialog.
        EXPECT_EQ(d.EsitoEsportazione, 0) << c.caso;
        EXPECT_EQ(nome, QString::fromUtf8(c.nome)) << c.caso;
    }
    // "Apri Excel" needs the program first.
    messaggi_.Clear();
    QString nome = "X.CSV", sep = ";";
    reports::TQIBEspForm d(nullptr, "DEMO", nome, sep);
    d.EditPercorso->setText(dir_.path() + "/");
    // No program is set in this test's INI file, so the field is empty and the button must stop
    // with a message.
    d.BitBtnApriExcel->click();
    EXPECT_EQ(messaggi_.Texts(), QStringList{"Impostare prima l'eseguibile Excel"});
    d.EditEseguibileExcel->setText("/bin/true");
    // The same dialog goes on once the field is filled, which shows that the refusal left it open
    // and usable.
    d.BitBtnApriExcel->click();
    EXPECT_EQ(d.EsitoEsportazione, reports::kEsitoApriExcel);
}

} // namespace
