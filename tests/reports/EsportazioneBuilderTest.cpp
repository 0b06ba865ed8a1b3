// The export from a real builder window on a real archive: the text file read back, the archive
// table, the fallback export, the spreadsheet libraries (stand-ins that record their calls, or
// none), the opening of the file in the spreadsheet program, and the builder locked meanwhile.

#include "DbHelpers.h"
#include "EsportazioneTestSupport.h"
#include "FormHelpers.h"
#include "HostCore.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "IniFile.h"
#include "LocalTable.h"
#include "MessageBox.h"
#include "QIBESP.h"
#include "Reports.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using reports::TQIBEspForm;

QByteArray Leggi(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EsportazioneBuilder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        esportazionetest::Applicazione();
        // Created once for the suite because building an archive is costly compared with opening
        // it. The tests therefore share it, and those that add a table drop it again.
        casa_ = new QTemporaryDir;
        ASSERT_TRUE(casa_->isValid());
        ASSERT_EQ(hostcore::InitHome(casa_->path(), true, 5), hostcore::InitResult::Created);
        TIBDatabase db;
        hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
        testdb::Exec(db, "CREATE TABLE ESPORTA (ID INTEGER, NOME VARCHAR(6), IMPORTO DOUBLE "
                         "PRECISION, NOTE BLOB SUB_TYPE TEXT)");
        // This row has the values that the text file changes: trailing blanks in NOME, and a ';'
        // and a CR LF inside the memo.
        testdb::Exec(db, "INSERT INTO ESPORTA VALUES (1, 'AB  ', 1234.5, :N)",
                     {QString::fromUtf8("uno;due\r\ntre")});
        // The second row covers the other edges: a ';' in a plain text, a zero amount, a null memo
        // and two characters outside ASCII. The text is four characters long, within the six of
        // the column, though it takes seven bytes in UTF-8.
        testdb::Exec(db, "INSERT INTO ESPORTA VALUES (2, :T, 0, NULL)",
                     {QString::fromUtf8("\xE2\x82\xAC"
                                        "à;x")});
    }
    static void TearDownTestSuite() {
        delete casa_;
        casa_ = nullptr;
    }
    void SetUp() override {
        // A new folder for each test, so neither an exported file nor a copied library can be left
        // over from the test before.
        lavoro_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(lavoro_->isValid());
        cartella_ = lavoro_->path() + "/";
        // Both variables are set before the window exists, so whatever the window or its dialogs
        // look up resolves to this test's folder.
        qputenv("VERDIX_DORVANE_INI", (lavoro_->path() + "/dorvane.ini").toUtf8());
        qputenv("VERDIX_HOME", lavoro_->path().toUtf8()); // no library of the family here
        Ini("Directory export Query", cartella_);
        db_.reset(new TIBDatabase);
        hostcore::OpenDatabase(*db_, hostcore::DemoArchivePath(casa_->path()));
        tr_.reset(new TIBTransaction);
        // The database and the transaction are tied to each other in both directions, and the
        // transaction is started before the window receives the database.
        tr_->SetDefaultDatabase(db_.get());
        db_->SetDefaultTransaction(tr_.get());
        tr_->StartTransaction();
        f_ = std::make_unique<TIBLQueryForm>(db_.get(), "DEMO", cartella_, cartella_, "ESPORTA");
        reports::AllestisciEsportazione(*f_);
        f_->show();
    }
    void TearDown() override {
        // Reverse order of creation: the window was given a raw pointer to the database, and so
        // was the transaction, so the database has to go last.
        f_.reset();
        tr_.reset();
        db_.reset();
        qunsetenv("VERDIX_DORVANE_INI");
        qunsetenv("VERDIX_HOME");
        // Set by some tests and not by others. Clearing them here keeps a forced library result
        // from reaching a later test in the same process; clearing an absent variable does
        // nothing.
        qunsetenv("VERDIX_TEST_REGISTRO");
        qunsetenv("VERDIX_TEST_ESITO");
    }
    void Ini(const char* chiave, const QString& valore) {
        // A fatal assertion leaves just this helper, not the test that called it. The same holds
        // for Esegui and Libreria, so a failed preparation is reported and the test still goes on.
        ASSERT_TRUE(IniFile(lavoro_->path() + "/dorvane.ini").WriteString("DEMO", chiave, valore));
    }
    void Esegui(const QStringList& campi = {"ID", "NOME", "IMPORTO", "NOTE"}) {
        f_->ImpostaModello(query::RiempiModello(campi));
        f_->findChild<QPushButton*>("ButtonEseguiInterrogazione")->click();
        // The recorder keeps what earlier steps showed, so a test that runs a model after a
        // message must clear it first.
        ASSERT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    }
    // Presses "&Esporta"; each dialog shown is set by `imposta` (given the how-manieth it is)
    // and confirmed with OK, or with "Apri Excel" when `apri`.
    int Esporta(const std::function<void(TQIBEspForm&, int)>& imposta, bool apri = false) {
        ModalHook hook([&](QDialog* d) {
            auto* e = qobject_cast<TQIBEspForm*>(d);
            // A dialog of another kind is turned down, so an unexpected one cannot leave the test
            // waiting for a user.
            if (!e)
                return int(QDialog::Rejected);
            // The counter belongs to the fixture and is not reset by a second Esporta in the same
            // test. The tests that tell the first dialog (0) from the fallback one (1) call
            // Esporta once.
            imposta(*e, chiamate_++);
            (apri ? e->BitBtnApriExcel : e->OKBtn)->click();
            // The button is really clicked, so the dialog's own checks run, and the result it set
            // itself is handed back instead of a fixed code.
            return e->result();
        });
        f_->findChild<QPushButton*>("ButtonEsporta")->click();
        return hook.Calls();
    }
    // A stand-in library copied into the home under the name of a library of the family.
    void Libreria(const char* finta, const char* nome) {
        // For example "verdix_test_fogli_registra" is taken from libverdix_test_fogli_registra.so
        // and stored as "libMirtax.so", the name the export looks for.
        const QString da =
            QStringLiteral(VERDIX_BINARY_DIR) + "/tests/reports/librerie_finte/lib" + finta + ".so";
        // QFile::copy does not overwrite, so one library name can be installed once in a test.
        ASSERT_TRUE(QFile::copy(da, lavoro_->path() + "/" + nome)) << da.toStdString();
        qputenv("VERDIX_TEST_REGISTRO", (lavoro_->path() + "/registro.txt").toUtf8());
    }
    QByteArray Registro() { return Leggi(lavoro_->path() + "/registro.txt"); }

    static inline QTemporaryDir* casa_ = nullptr;
    // Declared before the database and the window, so the folder is also destroyed after them.
    std::unique_ptr<QTemporaryDir> lavoro_;
    QString cartella_;
    std::unique_ptr<TIBDatabase> db_;
    std::unique_ptr<TIBTransaction> tr_;
    std::unique_ptr<TIBLQueryForm> f_;
    MessageRecorder messaggi_;
    int chiamate_ = 0;
};

TEST_F(EsportazioneBuilder, TextFileFromTheResultStatement) {
    Esegui();
    // Column 2, counted from zero, is IMPORTO. Grouping 1 writes thousands and two decimals
    // right-aligned in ten characters: 1234.5 becomes two blanks and "1.234,50", and zero becomes
    // an empty cell.
    f_->FQuer->SetTipoRaggruppamentoCifre(2, 1);
    // The memo switches reach the dialog through the INI file, so they are written before the
    // button is pressed.
    Ini("StampaMemoEstesi", "Si");
    Ini("StampaMemoEstesiTag", "<BR>");
    // Both start at the opposite of the expected value, so the test also fails if the timer never
    // fires.
    bool bloccato = false, chiuso = true;
    // While the file is written the builder takes no command and cannot be closed.
    QTimer::singleShot(0, f_.get(), [&] {
        // The timer fires the first time events are handled after the button press. The checks
        // hold if that moment falls while the file is being written.
        bloccato = !f_->isEnabled() && f_->property("EsportazioneInCorso").toBool();
        chiuso = f_->close();
    });
    EXPECT_EQ(Esporta([](TQIBEspForm&, int) {}), 1);
    EXPECT_EQ(messaggi_.Texts(), QStringList{"EXPORT SU FILE TERMINATO !!!"});
    EXPECT_TRUE(bloccato);
    EXPECT_FALSE(chiuso);
    EXPECT_TRUE(f_->isVisible());
    EXPECT_TRUE(f_->isEnabled());
    // In the memo ';' becomes ',' and the CR LF becomes the tag, while the ';' of a plain text
    // stays, so the second row has one separator more than the heading. Its zero amount and null
    // memo are both empty. The bytes 80 and E0 are the two non-ASCII characters in Windows-1252.
    const QByteArray atteso = "ID;NOME;IMPORTO;NOTE\r\n"
                              "1;AB;  1.234,50;uno,due<BR>tre\r\n"
                              "2;\x80\xE0;x;;\r\n";
    EXPECT_EQ(Leggi(cartella_ + "ESPORTA.CSV"), atteso);
}

TEST_F(EsportazioneBuilder, AugmentedResultIsReadFromItsLocalTable) {
    f_->ImpostaModello([] {
        auto m = query::RiempiModello({"ID", "NOME"});
        // The calculation is attached to the first field but adds a third column, the running sum
        // of ID: 1, then 1 + 2 = 3.
        m[0].Condizione = "(CALC (SOMMAPROG(ID,ID)) AS Progressiva)";
        return m;
    }());
    f_->findChild<QPushButton*>("ButtonEseguiInterrogazione")->click();
    // This is the premise of the test: with a calculated column the result is a local table, so
    // the export has to read that table and not the statement.
    ASSERT_TRUE(IsLocalDataSet(f_->Risposta())) << messaggi_.Texts().join('\n').toStdString();
    messaggi_.Clear();
    Esporta([](TQIBEspForm& d, int) { d.EditNomeFile->setText("LOCALE.CSV"); });
    EXPECT_EQ(messaggi_.Texts(), QStringList{"EXPORT SU FILE TERMINATO !!!"});
    const QByteArray testo = Leggi(cartella_ + "LOCALE.CSV");
    // The start and the end are compared apart, which leaves out the bytes of the second name.
    EXPECT_TRUE(testo.startsWith("ID;NOME;Progressiva\r\n1;AB;1\r\n2;")) << testo.toStdString();
    EXPECT_TRUE(testo.endsWith(";3\r\n")) << testo.toStdString();
}

TEST_F(EsportazioneBuilder, ArchiveTable) {
    Esegui();
    Esporta([](TQIBEspForm& d, int) {
        // The kind is chosen before the name is typed, because changing the kind writes a name of
        // its own into the field.
        d.SetItemIndex(1);
        d.EditNomeFile->setText("COPIA_ESP");
    });
    EXPECT_EQ(messaggi_.Texts(),
              QStringList{"EXPORT SU TABELLA IN FORMATO INTERBASE TERMINATO !!!"});
    TIBDatabase altro;
    // The second connection sees committed data alone, so the work is committed and the first
    // connection closed before the table is read. TearDown then finds empty pointers, which it can
    // reset again.
    tr_->CommitRetaining();
    f_.reset();
    tr_.reset();
    db_.reset();
    hostcore::OpenDatabase(altro, hostcore::DemoArchivePath(casa_->path()));
    const auto righe =
        testdb::Rows(altro, "SELECT ID, NOME, IMPORTO, NOTE FROM COPIA_ESP ORDER BY ID");
    ASSERT_EQ(righe.size(), 2u);
    // Unlike the text file, the table keeps the trailing blanks, the ';' and the line break as
    // they were.
    EXPECT_EQ(righe[0][1].toString(), "AB  ");
    EXPECT_DOUBLE_EQ(righe[0][2].toDouble(), 1234.5);
    EXPECT_EQ(righe[0][3].toString(), QString::fromUtf8("uno;due\r\ntre"));
    EXPECT_EQ(righe[1][1].toString(), QString::fromUtf8("\xE2\x82\xAC"
                                                        "à;x"));
    // The system tables give one row for each column in its position, with the type code and the
    // length in characters, so the copied table is compared in structure as well as in content.
    const auto tipi = testdb::Rows(
        altro, "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$CHARACTER_LENGTH FROM "
               "RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
               "WHERE RF.RDB$RELATION_NAME = 'COPIA_ESP' ORDER BY RF.RDB$FIELD_POSITION");
    ASSERT_EQ(tipi.size(), 4u);
    EXPECT_EQ(tipi[0][1].toInt(), 8);  // INTEGER
    EXPECT_EQ(tipi[1][1].toInt(), 37); // VARCHAR
    EXPECT_EQ(tipi[1][2].toInt(), 6);
    EXPECT_EQ(tipi[2][1].toInt(), 27);  // DOUBLE PRECISION
    EXPECT_EQ(tipi[3][1].toInt(), 261); // BLOB
    // The archive outlives this test, so a table left here would still be there for the tests that
    // follow.
    testdb::Exec(altro, "DROP TABLE COPIA_ESP");
}

TEST_F(EsportazioneBuilder, TableNameThatIsNoIdentifierIsRefused) {
    Esegui();
    EXPECT_EQ(Esporta([](TQIBEspForm& d, int) {
                  d.SetItemIndex(1);
                  d.EditNomeFile->setText("X; DROP TABLE ESPORTA");
              }),
              1);
    // One message and one dialog: a bad name is refused outright and does not lead to the fallback
    // export.
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_TRUE(messaggi_.Last().text.contains("non è un nome di tabella valido"));
    // Both rows are still there, so the second half of the typed name was not run as a statement.
    EXPECT_EQ(testdb::Scalar(*db_, "SELECT COUNT(*) FROM ESPORTA").toInt(), 2);
}

TEST_F(EsportazioneBuilder, ExistingTableStartsTheFallbackExport) {
    Esegui();
    // With the name already taken, the export cannot create its table, and a second dialog opens
    // in place of an error message.
    testdb::Exec(*db_, "CREATE TABLE GIA_QUI (A INTEGER)");
    const int dialoghi = Esporta([](TQIBEspForm& d, int n) {
        if (n == 0) {
            d.SetItemIndex(1);
            d.EditNomeFile->setText("GIA_QUI");
        } else {
            // The second dialog keeps the kind it opens with; just the file name is changed.
            d.EditNomeFile->setText("RIPIEGO.CSV");
        }
    });
    EXPECT_EQ(dialoghi, 2);
    EXPECT_EQ(messaggi_.Texts(), QStringList{"EXPORT SU FILE TERMINATO !!!"});
    // The fallback writes the result's own visible fields.
    EXPECT_TRUE(
        Leggi(cartella_ + "RIPIEGO.CSV").startsWith("ID;NOME;IMPORTO;NOTE\r\n1;AB;1234,5;"));
    testdb::Exec(*db_, "DROP TABLE GIA_QUI");
}

TEST_F(EsportazioneBuilder, FailingInsertKeepsItsStatement) {
    Esegui();
    QTemporaryDir corrente;
    const QString prima = QDir::currentPath();
    QDir::setCurrent(corrente.path());
    // The statement is replaced after a good run, so the new table can be created from the
    // result's fields while the insert fails on NESSUNO, which is no column.
    f_->TabRispTmp->SQL =
        QStringList{"SELECT ID, NOME, IMPORTO, NOTE FROM ESPORTA", "WHERE NESSUNO = 1"};
    Esporta([](TQIBEspForm& d, int) {
        d.SetItemIndex(1);
        d.EditNomeFile->setText("COPIA_ROTTA");
    });
    // Restored before the first assertion that could leave the test, since the temporary folder is
    // removed at its end and the process must not stay in it.
    QDir::setCurrent(prima);
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_TRUE(messaggi_.Last().text.startsWith("E' avvenuto un errore durante l'esportazione"));
    EXPECT_EQ(messaggi_.Last().buttons, MsgButtons::OkCancel);
    // The failed statement is saved in the current folder with each line ended by CR LF, the
    // INSERT line placed before those of the query.
    EXPECT_EQ(Leggi(corrente.filePath("queryib.sql")),
              "INSERT INTO COPIA_ROTTA \r\nSELECT ID, NOME, IMPORTO, NOTE FROM ESPORTA\r\nWHERE "
              "NESSUNO = 1\r\n");
    // The table was created before its rows were inserted, so it survives the failure and has to
    // be removed.
    testdb::Exec(*db_, "DROP TABLE COPIA_ROTTA");
}

TEST_F(EsportazioneBuilder, FileThatCannotBeWrittenStartsTheFallbackExport) {
    Esegui();
    ASSERT_TRUE(QDir(cartella_).mkdir("OCCUPATO.CSV")); // a folder where the file should go
    const int dialoghi = Esporta([](TQIBEspForm& d, int n) {
        d.EditNomeFile->setText(n == 0 ? "OCCUPATO.CSV" : "ALTRO.CSV");
    });
    EXPECT_EQ(dialoghi, 2);
    // The failed attempt shows no message of its own; the one recorded belongs to the fallback
    // file.
    EXPECT_EQ(messaggi_.Texts(), QStringList{"EXPORT SU FILE TERMINATO !!!"});
    EXPECT_FALSE(Leggi(cartella_ + "ALTRO.CSV").isEmpty());
}

TEST_F(EsportazioneBuilder, SpreadsheetLibraryMissingOrWithoutItsEntry) {
    Esegui();
    Esporta([](TQIBEspForm& d, int) { d.SetItemIndex(2); });
    // Two messages in this order: the precise cause, then the general failure. The text names the
    // library with its .dll name although the file looked for is libMirtax.so.
    EXPECT_EQ(messaggi_.Texts(), (QStringList{"Non trovato il file Mirtax.dll",
                                              "ERRORE NELL' EXPORT SU FILE EXCEL!!!"}));
    messaggi_.Clear();
    // This library loads but lacks the function, so the cause changes from a missing file to a
    // missing entry.
    Libreria("verdix_test_fogli_vuota", "libMirtax.so");
    Esporta([](TQIBEspForm& d, int) { d.SetItemIndex(3); });
    EXPECT_EQ(messaggi_.Texts(),
              (QStringList{"Non trovata funzione ExportXlsXAnsi nel file Mirtax.dll",
                           "ERRORE NELL' EXPORT SU FILE EXCEL!!!"}));
}

TEST_F(EsportazioneBuilder, SpreadsheetLibraryGetsTheStatementAndTheDatabase) {
    Esegui();
    Libreria("verdix_test_fogli_registra", "libMirtax.so");
    Esporta([](TQIBEspForm& d, int) { d.SetItemIndex(2); });
    EXPECT_EQ(messaggi_.Texts(), QStringList{"EXPORT SU FILE EXCEL TERMINATO !!!"});
    // One log line with the arguments split by '|': the function, the statement with its lines
    // joined, the database, the folder, the file name, and a last argument that is null.
    const QByteArray atteso = "ExportXlsAnsi|" + f_->TabRispTmp->SQL.join('\n').toUtf8() + "|" +
                              db_->DatabaseName.toUtf8() + "|" + cartella_.toUtf8() +
                              "|ESPORTA.xls|<null>\n";
    EXPECT_EQ(Registro(), atteso);
    messaggi_.Clear();
    qputenv("VERDIX_TEST_ESITO", "-3");
    Esporta([](TQIBEspForm& d, int) { d.SetItemIndex(3); });
    EXPECT_EQ(messaggi_.Texts(), QStringList{"ERRORE NELL' EXPORT SU FILE EXCEL!!!"});
}

TEST_F(EsportazioneBuilder, ConverterGetsUtf8TextAndTheNumericColumns) {
    Esegui({"ID", "NOME", "IMPORTO"});
    Libreria("verdix_test_fogli_registra", "libCalvoxer.so");
    Esporta([](TQIBEspForm& d, int) { d.SetItemIndex(4); });
    EXPECT_EQ(messaggi_.Texts(), QStringList{"EXPORT SU FILE EXCEL TERMINATO !!!"});
    // The log holds the arguments and then the text the converter was given. "0;2;" lists the
    // numeric columns ID and IMPORTO from zero, with a ';' after each. The text is UTF-8 here, so
    // the first character of the second name takes the three bytes E2 82 AC.
    const QByteArray atteso = "CSVToXLSNum|" + cartella_.toUtf8() + "ESPORTAutf8.csv|" +
                              cartella_.toUtf8() + "ESPORTA.xls|;|0;2;\n" +
                              "ID;NOME;IMPORTO\r\n1;AB;1234,5\r\n2;\xE2\x82\xAC\xC3\xA0;x;0\r\n";
    EXPECT_EQ(Registro(), atteso);
    // The intermediate files go once the converter has been called.
    EXPECT_FALSE(QFileInfo::exists(cartella_ + "ESPORTA.csv"));
    EXPECT_FALSE(QFileInfo::exists(cartella_ + "ESPORTAutf8.csv"));
}

TEST_F(EsportazioneBuilder, ConverterMissingLeavesTheFiles) {
    Esegui({"ID", "NOME"});
    Esporta([](TQIBEspForm& d, int) { d.SetItemIndex(5); });
    EXPECT_EQ(messaggi_.Texts(), QStringList{"Attenzione: file \"Calvoxer.dll\" mancante"});
    // With no converter to call, both intermediate files stay, the plain one and its UTF-8 copy.
    EXPECT_TRUE(QFileInfo::exists(cartella_ + "ESPORTA.csv"));
    EXPECT_EQ(Leggi(cartella_ + "ESPORTAutf8.csv"),
              "ID;NOME\r\n1;AB\r\n2;\xE2\x82\xAC\xC3\xA0;x\r\n");
    messaggi_.Clear();
    Libreria("verdix_test_fogli_vuota", "libCalvoxer.so");
    // The second export runs over the files left by the first and still gets as far as looking for
    // the function, CSVToXLS for kind 5.
    Esporta([](TQIBEspForm& d, int) { d.SetItemIndex(5); });
    EXPECT_EQ(
        messaggi_.Texts(),
        QStringList{"Attenzione: funzione \"CSVToXLS\" non trovata nel file \"Calvoxer.dll\""});
}

TEST_F(EsportazioneBuilder, ApriExcelStartsTheProgramWithTheFile) {
    Esegui();
    const QString script = lavoro_->path() + "/foglio.sh";
    const QString argomenti = lavoro_->path() + "/argomenti.txt";
    {
        // The block closes the script before it is started; Linux refuses to run a file that is
        // still open for writing.
        QFile s(script);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        // The arguments go to a .tmp file that is then renamed, so the awaited file appears
        // complete and is never read half written.
        s.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + argomenti.toUtf8() + ".tmp\"\nmv \"" +
                argomenti.toUtf8() + ".tmp\" \"" + argomenti.toUtf8() + "\"\n");
        s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    Esporta([&](TQIBEspForm& d, int) { d.EditEseguibileExcel->setText(script); }, true);
    EXPECT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    QElapsedTimer t;
    t.start();
    // The program is a separate process, so its output is awaited for up to ten seconds. If it
    // never comes, the comparison below finds empty bytes and fails.
    while (!QFileInfo::exists(argomenti) && t.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(Leggi(argomenti), (cartella_ + "ESPORTA.CSV\n").toUtf8());
    EXPECT_TRUE(QFileInfo::exists(cartella_ + "ESPORTA.CSV"));
}

} // namespace
