// The export through the real spreadsheet libraries of the family, copied from the build into the
// home where the module looks them up: every spreadsheet kind read back with readers of their own
// and compared with the database rows, "€" and "à" kept by each, the augmented result exported
// from its local table by each kind; and the dialog's folder choice saved at once, a read-only
// file left as it is.

#include "DbHelpers.h"
#include "EsportazioneTestSupport.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "IniFile.h"
#include "LettoriFogli.h"
#include "LocalTable.h"
#include "MessageBox.h"
#include "QIBESP.h"
#include "Reports.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using fogli::Valore;
using reports::TQIBEspForm;

// Exports through the real spreadsheet libraries and reads the files back with independent
// readers. SetUp copies the libraries into the test's folder, which is also the home and the
// export folder, before the window is created. The spreadsheet tests loop over kTipi, export the
// same result once for each kind, and compare it cell by cell with the database rows or the
// running sums, by number, date or text as the kind stores them. The other two tests watch the
// folder setting and a read-only target. Row 0 of a sheet is the heading, so database row r is
// found at r + 1.
QByteArray Leggi(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A row or column beyond what the reader returned counts as an empty cell, so a sheet that leaves
// out a blank cell at the end of a row is read without going out of range. The empty value is
// static because a reference to it is returned.
const Valore& Cella(const fogli::Foglio& f, size_t riga, size_t colonna) {
    static const Valore vuota;
    return riga < f.size() && colonna < f[riga].size() ? f[riga][colonna] : vuota;
}

class EsportazioneFogli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        esportazionetest::Applicazione();
        casa_ = new QTemporaryDir;
        ASSERT_TRUE(casa_->isValid());
        ASSERT_EQ(hostcore::InitHome(casa_->path(), true, 5), hostcore::InitResult::Created);
        TIBDatabase db;
        hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
        testdb::Exec(db, "CREATE TABLE FOGLI (ID INTEGER, NOME VARCHAR(10), IMPORTO DOUBLE "
                         "PRECISION, GIORNO DATE)");
        // The three rows spread the edges: non-ASCII characters with a blank in the middle, then a
        // negative fraction with a null date, then a null name with a zero amount and a date
        // before 2000.
        testdb::Exec(db, "INSERT INTO FOGLI VALUES (1, :N, 1234.5, '2024-03-15')",
                     {QString::fromUtf8("\xE2\x82\xAC"
                                        "à b")});
        testdb::Exec(db, "INSERT INTO FOGLI VALUES (2, 'AB', -0.25, NULL)");
        testdb::Exec(db, "INSERT INTO FOGLI VALUES (3, NULL, 0, '1999-12-31')");
    }
    static void TearDownTestSuite() {
        delete casa_;
        casa_ = nullptr;
    }
    void SetUp() override {
        lavoro_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(lavoro_->isValid());
        cartella_ = lavoro_->path() + "/";
        qputenv("VERDIX_DORVANE_INI", (lavoro_->path() + "/dorvane.ini").toUtf8());
        qputenv("VERDIX_HOME", lavoro_->path().toUtf8());
        // A library that was not built stops SetUp here, with the path it was expected at.
        for (const char* nome : {"libMirtax.so", "libCalvoxer.so"}) {
            const QString da = QStringLiteral(VERDIX_BINARY_DIR "/lib/") + nome;
            ASSERT_TRUE(QFile::copy(da, cartella_ + nome)) << da.toStdString();
        }
        Ini("Directory export Query", cartella_);
        // The window keeps using the database, so it is created last and released first in
        // TearDown.
        db_.reset(new TIBDatabase);
        hostcore::OpenDatabase(*db_, hostcore::DemoArchivePath(casa_->path()));
        tr_.reset(new TIBTransaction);
        tr_->SetDefaultDatabase(db_.get());
        db_->SetDefaultTransaction(tr_.get());
        tr_->StartTransaction();
        f_ = std::make_unique<TIBLQueryForm>(db_.get(), "DEMO", cartella_, cartella_, "FOGLI");
        reports::AllestisciEsportazione(*f_);
        f_->show();
    }
    void TearDown() override {
        f_.reset();
        tr_.reset();
        db_.reset();
        qunsetenv("VERDIX_DORVANE_INI");
        qunsetenv("VERDIX_HOME");
    }
    void Ini(const char* chiave, const QString& valore) {
        ASSERT_TRUE(IniFile(lavoro_->path() + "/dorvane.ini").WriteString("DEMO", chiave, valore));
    }
    // A new IniFile is opened at each call, so the answer is what the file holds at that moment,
    // even while a dialog is open.
    QString LeggiIni(const char* chiave) {
        return IniFile(lavoro_->path() + "/dorvane.ini").ReadString("DEMO", chiave);
    }
    void Esegui(const query::TModello& modello) {
        f_->ImpostaModello(modello);
        f_->findChild<QPushButton*>("ButtonEseguiInterrogazione")->click();
        ASSERT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    }
    // Presses "&Esporta": each export dialog is set by `imposta` and confirmed with OK; any
    // other dialog is handed to `altro`, when set.
    int Esporta(const std::function<void(TQIBEspForm&, int)>& imposta,
                const std::function<int(QDialog*)>& altro = {}) {
        // The count starts again at each call and leaves out dialogs of other kinds, so `imposta`
        // gets 0 for the first export dialog and 1 for the fallback one.
        int n = 0;
        ModalHook hook([&](QDialog* d) {
            auto* e = qobject_cast<TQIBEspForm*>(d);
            // Without a handler, a dialog of another kind is rejected.
            if (!e)
                return altro ? altro(d) : int(QDialog::Rejected);
            imposta(*e, n++);
            e->OKBtn->click();
            return e->result();
        });
        f_->findChild<QPushButton*>("ButtonEsporta")->click();
        return n;
    }

    static inline QTemporaryDir* casa_ = nullptr;
    std::unique_ptr<QTemporaryDir> lavoro_;
    QString cartella_;
    std::unique_ptr<TIBDatabase> db_;
    std::unique_ptr<TIBTransaction> tr_;
    std::unique_ptr<TIBLQueryForm> f_;
    MessageRecorder messaggi_;
};

// The kinds of the dialog that write a spreadsheet, and how each keeps the cells: the library
// writes numbers and dates as such; the converter of the text file writes the numeric columns as
// numbers ("Excel L") or every cell as text ("Excel L testo").
struct Tipo {
    // The position in the dialog's list of kinds, passed to SetItemIndex.
    int indice;
    const char* file;
    // The reader that matches the format of the file, so the test loop needs no case for xls or
    // xlsx.
    fogli::Cartella (*leggi)(const QString&);
    // Whether ID and IMPORTO must come back as numbers; otherwise they are compared as text.
    bool numeri;
    // Whether a date must come back as a date cell; otherwise it is the text of
    // formats::DateToStr.
    bool date;
};
// Three of the kinds write to the same FOGLI.xls, by two different routes. Kind 4 sits in between:
// numbers stay numbers, but dates are text, since the converter is told about numeric columns
// alone.
const Tipo kTipi[] = {{2, "FOGLI.xls", fogli::LeggiXls, true, true},
                      {3, "FOGLI.xlsx", fogli::LeggiXlsx, true, true},
                      {4, "FOGLI.xls", fogli::LeggiXls, true, false},
                      {5, "FOGLI.xls", fogli::LeggiXls, false, false}};

TEST_F(EsportazioneFogli, EveryKindReadBackEqualsTheDatabaseRows) {
    Esegui(query::RiempiModello({"ID", "NOME", "IMPORTO", "GIORNO"}));
    // The expected values are read from the archive and not written out here, and ordered by ID so
    // that row r of the query matches row r + 1 of the sheet.
    const auto righe =
        testdb::Rows(*db_, "SELECT ID, NOME, IMPORTO, GIORNO FROM FOGLI ORDER BY ID");
    ASSERT_EQ(righe.size(), 3u);
    for (const Tipo& t : kTipi) {
        SCOPED_TRACE(t.indice);
        messaggi_.Clear();
        // Without this, the FOGLI.xls of the previous kind could be read in place of one that was
        // never written.
        QFile::remove(cartella_ + t.file);
        Esporta([&](TQIBEspForm& d, int) { d.SetItemIndex(t.indice); });
        EXPECT_EQ(messaggi_.Texts(), QStringList{"EXPORT SU FILE EXCEL TERMINATO !!!"});
        const fogli::Cartella c = t.leggi(cartella_ + t.file);
        ASSERT_FALSE(c.fogli.empty());
        const fogli::Foglio& f = c.fogli[0];
        // One heading row and three data rows, so four in all.
        ASSERT_EQ(f.size(), righe.size() + 1);
        const char* intestazioni[] = {"ID", "NOME", "IMPORTO", "GIORNO"};
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(Cella(f, 0, k).tipo, Valore::Testo);
            EXPECT_EQ(Cella(f, 0, k).testo, intestazioni[k]);
        }
        for (size_t r = 0; r < righe.size(); ++r) {
            SCOPED_TRACE(r);
            const QVariantList& atteso = righe[r];
            // Columns 0 and 2 are ID and IMPORTO. The row with -0.25 and the one with zero show
            // that neither the sign nor a zero is lost.
            for (size_t k : {size_t(0), size_t(2)}) {
                const Valore& v = Cella(f, r + 1, k);
                if (t.numeri) {
                    EXPECT_EQ(v.tipo, Valore::Numero);
                    EXPECT_DOUBLE_EQ(v.numero, atteso[int(k)].toDouble());
                } else {
                    EXPECT_EQ(v.tipo, Valore::Testo);
                    EXPECT_EQ(v.testo, VariantText(atteso[int(k)]));
                }
            }
            const Valore& nome = Cella(f, r + 1, 1);
            // A null may come back as an absent cell or as an empty text, so just two things are
            // required: no text, and not a number such as 0.
            if (atteso[1].isNull()) {
                EXPECT_TRUE(nome.testo.isEmpty());
                EXPECT_NE(nome.tipo, Valore::Numero);
            } else {
                EXPECT_EQ(nome.tipo, Valore::Testo);
                EXPECT_EQ(nome.testo, atteso[1].toString()); // "€" and "à" as they were
            }
            const Valore& giorno = Cella(f, r + 1, 3);
            // As for the name, a null date must be blank and must not turn into a date cell.
            if (atteso[3].isNull()) {
                EXPECT_TRUE(giorno.testo.isEmpty());
                EXPECT_NE(giorno.tipo, Valore::Data);
            } else if (t.date) {
                // The reader gives the text of a date cell as year, month and day, so the first
                // row is compared with "2024-03-15".
                EXPECT_EQ(giorno.tipo, Valore::Data);
                EXPECT_EQ(giorno.testo, atteso[3].toDate().toString("yyyy-MM-dd"));
            } else {
                EXPECT_EQ(giorno.tipo, Valore::Testo);
                EXPECT_EQ(giorno.testo, formats::DateToStr(atteso[3].toDate()));
            }
        }
    }
    // The converter's intermediate files are gone.
    EXPECT_FALSE(QFileInfo::exists(cartella_ + "FOGLI.csv"));
    EXPECT_FALSE(QFileInfo::exists(cartella_ + "FOGLIutf8.csv"));
}

TEST_F(EsportazioneFogli, AugmentedResultIsExportedFromItsLocalTableByEveryKind) {
    Esegui([] {
        auto m = query::RiempiModello({"ID", "NOME"});
        // The calculation adds the column Progressiva, which turns the result into a local table;
        // the check after the run makes sure of it.
        m[0].Condizione = "(CALC (SOMMAPROG(ID,ID)) AS Progressiva)";
        return m;
    }());
    ASSERT_TRUE(IsLocalDataSet(f_->Risposta()));
    Esporta([](TQIBEspForm& d, int) { d.EditNomeFile->setText("LOCALE.CSV"); });
    // The text file has the first name in Windows-1252, as bytes 80 and E0, while the null name of
    // the third row leaves nothing between its two separators.
    EXPECT_EQ(Leggi(cartella_ + "LOCALE.CSV"), "ID;NOME;Progressiva\r\n"
                                               "1;\x80\xE0 b;1\r\n"
                                               "2;AB;3\r\n"
                                               "3;;6\r\n");
    for (const Tipo& t : kTipi) {
        SCOPED_TRACE(t.indice);
        messaggi_.Clear();
        QFile::remove(cartella_ + t.file);
        Esporta([&](TQIBEspForm& d, int) { d.SetItemIndex(t.indice); });
        EXPECT_EQ(messaggi_.Texts(), QStringList{"EXPORT SU FILE EXCEL TERMINATO !!!"});
        const fogli::Cartella c = t.leggi(cartella_ + t.file);
        ASSERT_FALSE(c.fogli.empty());
        const fogli::Foglio& f = c.fogli[0];
        ASSERT_EQ(f.size(), 4u);
        EXPECT_EQ(Cella(f, 0, 2).testo, "Progressiva");
        EXPECT_EQ(Cella(f, 1, 1).testo, QString::fromUtf8("\xE2\x82\xAC"
                                                          "à b"));
        // The running sums of the IDs 1, 2 and 3: 1, then 1 + 2 = 3, then 3 + 3 = 6.
        const double progressive[] = {1, 3, 6};
        for (size_t r = 0; r < 3; ++r) {
            const Valore& v = Cella(f, r + 1, 2);
            // A text cell has to hold the sum without decimals, "3" and not "3,0", which
            // QString::number gives for a whole double.
            if (t.numeri)
                EXPECT_DOUBLE_EQ(v.numero, progressive[r]);
            else
                EXPECT_EQ(v.testo, QString::number(progressive[r]));
        }
    }
}

TEST_F(EsportazioneFogli, ChosenFolderIsSavedAtOnce) {
    Esegui(query::RiempiModello({"ID"}));
    QTemporaryDir altra;
    QString mostrata, salvata;
    // One hook answers both dialogs. The click on ButtonPercorso opens the folder dialog while the
    // export dialog is still being handled, so this function is entered a second time and returns
    // before the next line runs.
    ModalHook hook([&](QDialog* d) {
        if (auto* e = qobject_cast<TQIBEspForm*>(d)) {
            e->ButtonPercorso->click();
            mostrata = e->EditPercorso->text();
            // Read before Cancel is clicked, which shows that the folder was saved at the choice
            // and not when the dialog closed.
            salvata = LeggiIni("Directory export Query");
            e->CancelBtn->click();
            return e->result();
        }
        auto* scelta = qobject_cast<QFileDialog*>(d);
        // The object name tells the folder choice from another file dialog; anything else is
        // rejected, and the folder comparisons then fail.
        if (!scelta || scelta->objectName() != "SelezionaCartella")
            return int(QDialog::Rejected);
        scelta->setDirectory(altra.path());
        scelta->selectFile(altra.path());
        return int(QDialog::Accepted);
    });
    f_->findChild<QPushButton*>("ButtonEsporta")->click();
    EXPECT_EQ(hook.Calls(), 2);
    // The chosen folder gets a backslash at its end, both in the field and in the INI file.
    EXPECT_EQ(mostrata, altra.path() + "\\");
    // Saved when chosen, and kept though the dialog was then cancelled.
    EXPECT_EQ(salvata, altra.path() + "\\");
    EXPECT_EQ(LeggiIni("Directory export Query"), altra.path() + "\\");
    EXPECT_TRUE(messaggi_.Empty());
}

TEST_F(EsportazioneFogli, ReadOnlyFileIsLeftAsItIs) {
    Esegui(query::RiempiModello({"ID", "NOME"}));
    {
        // The block closes the file, so its content is on disk before the permissions are taken
        // away.
        QFile f(cartella_ + "FOGLI.CSV");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PRIMA\r\n");
    }
    ASSERT_TRUE(QFile::setPermissions(cartella_ + "FOGLI.CSV", QFileDevice::ReadOwner |
                                                                   QFileDevice::ReadGroup |
                                                                   QFileDevice::ReadOther));
    // The file is refused; the fallback export then asks for another one.
    const int dialoghi = Esporta([](TQIBEspForm& d, int n) {
        // The first dialog keeps the name it proposes, FOGLI.CSV, which is the protected file.
        if (n > 0)
            d.EditNomeFile->setText("ALTRO.CSV");
    });
    EXPECT_EQ(dialoghi, 2);
    // The content is unchanged, so the file was neither emptied nor replaced before the refusal.
    EXPECT_EQ(Leggi(cartella_ + "FOGLI.CSV"), "PRIMA\r\n");
    // The refusal shows no message; the one recorded comes from ALTRO.CSV.
    EXPECT_EQ(messaggi_.Texts(), QStringList{"EXPORT SU FILE TERMINATO !!!"});
    EXPECT_TRUE(Leggi(cartella_ + "ALTRO.CSV").startsWith("ID;NOME\r\n1;"));
}

} // namespace
