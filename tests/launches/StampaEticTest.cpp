// The label of a launch: the template filled from a launch of a demo archive, the printer dialog,
// and the raw job that reaches a socket printer through a private CUPS scheduler on 127.0.0.1.
// Without a scheduler that starts and answers, the label tests fail.

#include "StampaEtic.h"

#include "DMVerdixLanci.h"
#include "DataSet.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBX.h"
#include "MessageBox.h"
#include "Printing.h"
#include "PrivateCupsServer.h"
#include "QtPrinters.h"
#include "TabX.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace testsupport;

namespace {

// Checks how a label template becomes the bytes a printer receives, first as plain text conversion
// and then through real print queues. The fixture builds a fresh demo home for each test, fills
// one launch with known values, writes the template file and leaves an open query on that launch.
// Tests then drive the dialog, the button routine or the print routine itself, and read the job
// back from a socket printer belonging to the test. The scheduler is borrowed rather than owned,
// so queue names carry a prefix for each test and the user's default printer is cleared at the
// start. Most results are compared byte for byte, because the text passes through Windows-1252 on
// its way.
const int kJobTimeoutMs = 20000;
// The middle field of a printer entry. AddRaw builds its expected entries with it, so it must
// equal the model text that the dialog lists for a raw queue.
const QString kRawModel = QStringLiteral("Local Raw Printer");
// The TABX name under which the dialog stores the chosen printer, one row for each user.
const QString kParametro = QStringLiteral("Lanci_StampanteEtic");

// Never destroyed: a static one would go after Qt's own globals at exit.
QApplication* App() {
    if (!QCoreApplication::instance()) {
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static and not locals of this call.
        static int argc = 1;
        static char name[] = "test_launches";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    // Gives null when the existing instance is a plain QCoreApplication; SetUp asserts on that
    // before any widget is made.
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// A file that cannot be opened gives "<missing>" and not an empty array, so a comparison of
// lpoptions before and after tells a vanished file from an empty one.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ASSERT macros only leave this function, not the test that calls it. A caller that must stop
// on a failed write wraps the call in ASSERT_NO_FATAL_FAILURE.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Keeps the order of the entries. The scheduler may list queues of other tests too, so the
// dialog's list is narrowed to one test's prefix before it is compared.
QStringList WithPrefix(const QStringList& entries, const QString& prefix) {
    QStringList out;
    for (const QString& e : entries)
        if (e.startsWith(prefix))
            out << e;
    return out;
}

QString Joined(const MessageRecorder& m) {
    return m.Texts().join(QStringLiteral(" | "));
}

// The launch as the tests fill it: a company name on two lines, apostrophes, "€".
using Valori = QList<std::pair<QString, QVariant>>;
// The keys are column names of VERDIXLANCI, which Riempi uses both in its SET clause and as
// parameter names. They differ from the placeholders: RIFORD_NUM fills <NUMEROORDINE>, and
// RIF_COMMESSA fills <NUMEROCOMMESSA>.
Valori LancioNoto() {
    return {
        {"CODICE_CLIENTE", QStringLiteral("C'01")},
        {"RAGSOC", QStringLiteral("Caffè D'Amico €\r\nS.r.l.")},
        {"INDIRIZZO", QStringLiteral("Via dell'Orso 5")},
        {"CAP", QStringLiteral("20121")},
        {"CITTA", QStringLiteral("Milano")},
        {"PROVINCIA", QStringLiteral("MI")},
        {"SIGLANAZIONE", QStringLiteral("IT")},
        {"CODICE_EAN", QStringLiteral("8001234567895")},
        {"DESCRIZIONE", QStringLiteral("Biscotti al caffè")},
        {"LOTTO", QStringLiteral("L2025/07")},
        {"SCADENZA", QDate(2025, 12, 31)},
        {"CODICE_ARTICOLO", QStringLiteral("ART-001")},
        {"ESTENSIONE_CODICE", QStringLiteral("A")},
        {"RIFORD_NUM", QStringLiteral("2025/123")},
        {"RIFORD_DATA", QDate(2025, 6, 30)},
        {"RIF_COMMESSA", QStringLiteral("CM-9")},
        {"PESO", 1250},
    };
}

// `base` with the values of `altri` in place of its own.
Valori Con(Valori base, const Valori& altri) {
    // A column already in the list keeps its place and takes the new value; an unknown one is
    // appended. No column is therefore added twice, which matters because Riempi turns each pair
    // into one assignment of the UPDATE.
    for (const auto& [colonna, valore] : altri) {
        auto it = std::find_if(base.begin(), base.end(),
                               [&](const auto& v) { return v.first == colonna; });
        if (it != base.end())
            it->second = valore;
        else
            base.append({colonna, valore});
    }
    return base;
}

// Every placeholder on a line of its own; what the known launch makes of it (Windows-1252).
const QByteArray kModelloCompleto = "^XA\r\n"
                                    "1 <CODICECLIENTE>\r\n"
                                    "2 <RAGSOC>\r\n"
                                    "3 <INDIRIZZO>\r\n"
                                    "4 <CAP>\r\n"
                                    "5 <CITTA>\r\n"
                                    "6 <PROVINCIA>\r\n"
                                    "7 <SIGLANAZIONE>\r\n"
                                    "8 <CODICEEAN>\r\n"
                                    "9 <DESCRIZIONE>\r\n"
                                    "10 <LOTTO>\r\n"
                                    "11 <SCADENZA>\r\n"
                                    "12 <IDLANCIO>\r\n"
                                    "13 <CODICEARTICOLO>\r\n"
                                    "14 <ESTENSIONECODICEARTICOLO>\r\n"
                                    "15 <NUMEROORDINE>\r\n"
                                    "16 <DATAORDINE>\r\n"
                                    "17 <NUMEROCOMMESSA>\r\n"
                                    "18 <PESO>\r\n"
                                    "^XZ"; // no line break after the last line
// The id is the one value not fixed by LancioNoto. In Windows-1252 "è" is the byte E8 and "€" is
// 80; the CR LF inside the company name becomes a single space, dates come out as day/month/year,
// and the last line gains the CR LF that the template lacks.
QByteArray CompletoAtteso(int id) {
    return "^XA\r\n"
           "1 C'01\r\n"
           "2 Caff\xe8 D'Amico \x80 S.r.l.\r\n"
           "3 Via dell'Orso 5\r\n"
           "4 20121\r\n"
           "5 Milano\r\n"
           "6 MI\r\n"
           "7 IT\r\n"
           "8 8001234567895\r\n"
           "9 Biscotti al caff\xe8\r\n"
           "10 L2025/07\r\n"
           "11 31/12/2025\r\n"
           "12 " +
           QByteArray::number(id) +
           "\r\n"
           "13 ART-001\r\n"
           "14 A\r\n"
           "15 2025/123\r\n"
           "16 30/06/2025\r\n"
           "17 CM-9\r\n"
           "18 1250\r\n"
           "^XZ\r\n";
}

// ---------------------------------------------------------------------------------------------
// Texts without a launch

TEST(EtichettaTesto, TemplateLinesEndWithCrLfAndItsBytesPassThrough) {
    QByteArray everyByte; // the five bytes Windows-1252 leaves undefined among them
    // CR and LF are left out because they would be rewritten as line breaks. The other 254 values,
    // NUL included, must come back as they were, followed by one CR LF: 256 bytes in all.
    for (int i = 0; i < 256; ++i)
        if (i != '\r' && i != '\n')
            everyByte.append(char(i));
    struct Caso {
        QByteArray file, sent;
    };
    // CR LF, a lone LF and a lone CR each count as one break. LF CR counts as two, so "A\n\rB"
    // gains an empty line between A and B. A break at the end of the file adds no further line,
    // and an empty file sends nothing at all.
    const Caso casi[] = {
        {"A\r\nB", "A\r\nB\r\n"},
        {"A\r\nB\r\n", "A\r\nB\r\n"},
        {"A\nB\n", "A\r\nB\r\n"},
        {"A\rB", "A\r\nB\r\n"},
        {"A\n\rB", "A\r\n\r\nB\r\n"},
        {"A\r\n\r\n\r\nB", "A\r\n\r\n\r\nB\r\n"},
        {"", ""},
        {"\r\n", "\r\n"},
        {everyByte, everyByte + "\r\n"},
        {"Caff\xc3\xa8 \xe2\x82\xac\n", "Caff\xc3\xa8 \xe2\x82\xac\r\n"}, // UTF-8, as bytes
    };
    for (const Caso& c : casi) {
        // The trace shows the input in hexadecimal because some cases hold control bytes and NUL.
        SCOPED_TRACE(c.file.toHex().toStdString());
        EXPECT_EQ(etichetta::BytesPerStampante(etichetta::TestoModello(c.file)), c.sent);
    }
    // Values outside Windows-1252 are sent as "?".
    EXPECT_EQ(etichetta::BytesPerStampante(QStringLiteral("€ → è \U0001F600.")),
              QByteArray("\x80 ? \xe8 ?."));
}

// ---------------------------------------------------------------------------------------------
// With a demo archive and the private print server

class Etichetta : public ::testing::Test {
protected:
    // The order matters: scheduler and printer state first, then the demo home, then the context
    // and data module that work on it, and last the launch and the template. A fatal failure here
    // makes gtest skip the test body, but TearDown still runs, and its resets do nothing on
    // pointers that are still null.
    void SetUp() override {
        ASSERT_NE(App(), nullptr);
        try {
            server_ = &SharedCupsServer();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        client_ = std::make_unique<CupsClientScope>(*server_);
        ASSERT_TRUE(QDir().mkpath(server_->HomeDir() + QStringLiteral("/.cups")));
        // The scheduler's home is not the fixture's own, so a default chosen by an earlier test
        // could still be in this file. Emptying it gives each test the same start.
        WriteFile(Lpoptions(), QByteArray()); // no user default
        printing::RipristinaStampanteCorrente();
        // Counts the fixtures set up in this process, giving ETI1_, ETI2_ and so on. TearDown does
        // not remove the queues, so a fresh prefix keeps a test from meeting the queues of the one
        // before.
        static int serie = 0;
        prefisso_ = QStringLiteral("ETI%1_").arg(++serie);

        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.path();
        qputenv("VERDIX_HOME", home_.toLocal8Bit());
        hostcore::InitHome(home_, true, 30);
        contesto_ = std::make_unique<TTabXForm>();
        // The user number selects whose TABX row holds the stored printer. Memorizzata(1) and the
        // DELETE for UTENTE=1 further down depend on this value.
        contesto_->SetUserPerNum(1);
        modulo_ = std::make_unique<TDataModuleVerdixLanci>(nullptr, contesto_.get());
        ASSERT_TRUE(contesto_->IBDatabase1->Connected()) << Joined(messaggi_).toStdString();
        // Paths are made by plain concatenation with "Report", so the value has to end with its
        // separator.
        binDir_ = contesto_->GetV(QStringLiteral("BinDir"));
        ASSERT_FALSE(binDir_.isEmpty());
        ASSERT_TRUE(QDir().mkpath(binDir_ + QStringLiteral("Report")));

        TIBSQL s;
        s.Database = contesto_->IBDatabase1;
        s.SQL = {QStringLiteral("SELECT MIN(ID) FROM VERDIXLANCI")};
        s.ExecQuery();
        // MIN over an empty table is NULL, which toInt turns into 0; the check that follows then
        // stops the test instead of letting it update no row.
        id_ = s.Value(0).toInt();
        ASSERT_GT(id_, 0);
        ASSERT_NO_FATAL_FAILURE(Riempi(LancioNoto()));
        ASSERT_NO_FATAL_FAILURE(Modello(kModelloCompleto));
        // Drops whatever was recorded while connecting, so that the message counts in the tests
        // start from zero.
        messaggi_.Clear();
    }
    // Released from the user to the used: the query works on the database and transaction of the
    // context, and the data module was built on the context, so the context goes after both. The
    // current printer is state of the whole process and is reset for the next test.
    void TearDown() override {
        query_.reset();
        modulo_.reset();
        contesto_.reset();
        client_.reset();
        printing::RipristinaStampanteCorrente();
        qunsetenv("VERDIX_HOME");
    }

    QString Lpoptions() const { return server_->HomeDir() + QStringLiteral("/.cups/lpoptions"); }
    QString PercorsoModello() const { return binDir_ + QStringLiteral("Report/Verdixlanci1.txt"); }
    void Modello(const QByteArray& bytes) { WriteFile(PercorsoModello(), bytes); }

    // A raw queue on the test's printer (or on uri); its entry.
    QString AddRaw(const QString& nome, const QString& uri = {}) {
        const QString device = uri.isEmpty() ? printer_.DeviceUri() : uri;
        server_->AddRawQueue(prefisso_ + nome, device);
        return prefisso_ + nome + QLatin1Char(',') + kRawModel + QLatin1Char(',') + device;
    }
    void Rimuovi(const QString& nome) { server_->RemoveQueue(prefisso_ + nome); }
    // After cupsreject the queue still exists and is listed but takes no new jobs, which is a
    // different failure from a queue removed with Rimuovi.
    void Rifiuta(const QString& nome) {
        const ProcessResult r =
            server_->RunClient(QStringLiteral("cupsreject"), {prefisso_ + nome});
        ASSERT_TRUE(r.Succeeded()) << r.Describe().toStdString();
    }

    // Writes the given columns of the test's launch, commits, and leaves the list on it.
    void Riempi(const Valori& valori) {
        // Builds "RAGSOC=:RAGSOC,CAP=:CAP" and so on, and passes the values as parameters.
        // Apostrophes need no doubling this way, and a null QVariant is how a test asks for a NULL
        // column. Columns that are not given keep what they had.
        QStringList assegnazioni;
        for (const auto& [colonna, valore] : valori)
            assegnazioni << colonna + QStringLiteral("=:") + colonna;
        TIBSQL s;
        s.Database = contesto_->IBDatabase1;
        s.SQL = {QStringLiteral("UPDATE VERDIXLANCI SET ") + assegnazioni.join(QLatin1Char(',')),
                 QStringLiteral("WHERE ID=:ID")};
        for (const auto& [colonna, valore] : valori)
            s.Params().Set(colonna, valore);
        s.Params().Set(QStringLiteral("ID"), id_);
        s.ExecQuery();
        ASSERT_EQ(s.RowsAffected(), 1);
        // The retaining commit makes the change permanent but keeps the transaction usable. The
        // list is opened again afterwards because the old query still holds the row as it was
        // before the update.
        contesto_->IBTransaction1->CommitRetaining();
        Lista(QStringLiteral("ID IS NOT NULL"));
    }
    // The browser's list with a condition, on the test's launch when it is in it.
    void Lista(const QString& condizione) {
        // Replaces the previous query, so a pointer taken from query_ earlier is no longer valid
        // after this call.
        query_ = std::make_unique<TIBQuery>();
        query_->SetDatabase(contesto_->IBDatabase1);
        query_->SetTransaction(contesto_->IBTransaction1);
        // The condition goes into the SQL as plain text; without this the query would look for
        // parameters in it.
        query_->ParamCheck = false;
        query_->SQL = {QStringLiteral("SELECT * FROM VERDIXLANCI WHERE ") + condizione};
        query_->Open();
        // The result is ignored on purpose of the empty case: with "ID < 0" there is no row to
        // find, and the query stays open without a current one.
        query_->Locate(QStringLiteral("ID"), id_);
    }
    // Fills the text from the row on which query_ stands, so Riempi or Lista must have run before.
    QString Compilato(const QByteArray& modello) {
        return etichetta::Compila(etichetta::TestoModello(modello), query_.get());
    }
    // The user's stored printer, read from TABX itself.
    std::optional<QString> Memorizzata(int utente) {
        // Goes to the table directly, so the check does not lean on the routines that the dialog
        // uses. No row gives nullopt, which differs from a row with an empty text.
        TIBSQL s;
        s.Database = contesto_->IBDatabase1;
        s.SQL = {QStringLiteral("SELECT TESTO FROM TABX WHERE NOME=:NOME AND UTENTE=:UTENTE")};
        s.Params().Set(QStringLiteral("NOME"), kParametro);
        s.Params().Set(QStringLiteral("UTENTE"), utente);
        s.ExecQuery();
        if (s.Eof())
            return std::nullopt;
        return s.AsString(QStringLiteral("TESTO"));
    }
    // Shown without a modal loop, so the test can click and then look at visibility, focus and
    // result itself. The caller owns the dialog, which refers to modulo_ and must go before it.
    std::unique_ptr<TStampaEticForm> Dialogo() {
        auto d = std::make_unique<TStampaEticForm>(nullptr, modulo_.get());
        d->show();
        return d;
    }
    // Calls the print routine without the dialog. On success it shows no message; "Stampa
    // effettuata" comes from StampaEtichettaLancio.
    bool Stampa(const QString& entry, bool clipboard) {
        return StampaEtichetta(modulo_.get(), entry, clipboard, query_.get());
    }

    QTemporaryDir dir_;
    QString home_, binDir_, prefisso_;
    int id_ = 0;
    MessageRecorder messaggi_;
    PrivateCupsServer* server_ = nullptr;
    std::unique_ptr<CupsClientScope> client_;
    // One socket printer for each test, so JobsReceived counts this test's jobs alone.
    RawSocketPrinter printer_;
    std::unique_ptr<TTabXForm> contesto_;
    std::unique_ptr<TDataModuleVerdixLanci> modulo_;
    std::unique_ptr<TIBQuery> query_;
};

// ---------------------------------------------------------------------------------------------
// Filling the template

TEST_F(Etichetta, PlaceholdersTakeTheLaunchValuesInOrder) {
    struct Caso {
        const char* cosa;
        Valori valori; // over the known launch
        QByteArray modello, atteso;
    };
    // In "line breaks", CR LF, LF and CR give one space each and LF CR gives two, hence "A B C D
    // E"; the address shows that other columns keep their breaks. In "order", the customer code
    // becomes "<PESO>" before the weight has its turn and ends as 1250, while "<CAP>" arrives
    // through <NUMEROCOMMESSA> when the turn of CAP has passed. Names match exactly, so the column
    // name <CODICE_EAN> is left alone.
    const Caso casi[] = {
        {"all eighteen", {}, kModelloCompleto, CompletoAtteso(id_)},
        {"twice", {}, "<PESO> g, tara <PESO>", "1250 g, tara 1250\r\n"},
        {"case", {}, "<peso> <Peso> <PESO> <ragsoc>", "<peso> <Peso> 1250 <ragsoc>\r\n"},
        {"line breaks", {{"RAGSOC", "A\r\nB\nC\rD\n\rE"}}, "[<RAGSOC>]", "[A B C D  E]\r\n"},
        {"only the company name", {{"INDIRIZZO", "Via\r\nX"}}, "<INDIRIZZO>", "Via\r\nX\r\n"},
        {"no expiry", {{"SCADENZA", QVariant()}}, "Scad.:<SCADENZA>;", "Scad.:;\r\n"},
        {"null text",
         {{"LOTTO", QVariant()}, {"RIFORD_DATA", QVariant()}},
         "<LOTTO>|<DATAORDINE>",
         "|\r\n"},
        // A value holding a later placeholder gets it replaced; an earlier one stays.
        {"order",
         {{"CODICE_CLIENTE", "<PESO>"}, {"RIF_COMMESSA", "<CAP>"}},
         "<CODICECLIENTE> <NUMEROCOMMESSA>",
         "1250 <CAP>\r\n"},
        {"unknown", {}, "<CLIENTE> <CODICE_EAN> <IDLANCIO", "<CLIENTE> <CODICE_EAN> <IDLANCIO\r\n"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        // Starts from the full known launch in every case. The update touches only the columns it
        // is given, so a NULL or a changed text from the case before would otherwise remain.
        ASSERT_NO_FATAL_FAILURE(Riempi(Con(LancioNoto(), c.valori)));
        EXPECT_EQ(etichetta::BytesPerStampante(Compilato(c.modello)), c.atteso);
    }
    EXPECT_TRUE(messaggi_.Empty()) << Joined(messaggi_).toStdString();
}

// ---------------------------------------------------------------------------------------------
// The dialog

TEST_F(Etichetta, DialogListsTheCupsPrintersAndSelectsTheStoredOne) {
    // Created in the order B, A, C, while the dialog is expected to show A, B, C: the check on the
    // list also covers its sorting.
    const QString b = AddRaw(QStringLiteral("B"));
    const QString a = AddRaw(QStringLiteral("A"), QStringLiteral("socket://127.0.0.1:1"));
    const QString c = AddRaw(QStringLiteral("C"));
    // With true the value belongs to the user of the context; with false, as used below, it is the
    // common one.
    ASSERT_TRUE(contesto_->SettaValoreTabX(kParametro, b, true));

    {
        std::unique_ptr<TStampaEticForm> d = Dialogo();
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Stampa etichetta lancio - Utente: admin - "
                                                   "Ditta: DEMO"));
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("ComboStampante"));
        auto* check = d->findChild<QCheckBox*>(QStringLiteral("CheckCopiaSuClipboard"));
        ASSERT_TRUE(combo && check);
        for (const char* nome : {"ButtonStampante", "ButtonHelp", "ButtonOk", "ButtonCancel"})
            EXPECT_NE(d->findChild<QPushButton*>(QLatin1String(nome)), nullptr) << nome;
        EXPECT_EQ(d->ButtonStampante->text(), QStringLiteral("Stampante"));
        EXPECT_EQ(d->ButtonHelp->text(), QStringLiteral("?"));
        EXPECT_EQ(check->text(),
                  QStringLiteral("Copia su clipboard l'ultimo script inviato alla stampante"));
        EXPECT_FALSE(check->isChecked());
        EXPECT_FALSE(d->CopiaSuClipboard());

        QStringList voci;
        for (int i = 0; i < combo->count(); ++i)
            voci << combo->itemText(i);
        ASSERT_FALSE(voci.isEmpty());
        EXPECT_EQ(voci.first(), QString());
        // Only the queues with this test's prefix are compared, since others may be listed too.
        // The blank first entry is checked separately and stands for no printer.
        EXPECT_EQ(WithPrefix(voci, prefisso_), (QStringList{a, b, c}));
        EXPECT_EQ(combo->currentText(), b);
        EXPECT_EQ(d->StampanteScelta(), b);
    }

    // Removed since it was chosen: no selection.
    ASSERT_NO_THROW(Rimuovi(QStringLiteral("B")));
    {
        std::unique_ptr<TStampaEticForm> d = Dialogo();
        // A stored printer that is gone gives index -1, not 0: the blank entry is not chosen in
        // its place.
        EXPECT_EQ(d->ComboStampante->currentIndex(), -1);
        EXPECT_EQ(d->StampanteScelta(), QString());
        EXPECT_GT(d->ComboStampante->findText(a), 0);
        EXPECT_EQ(d->ComboStampante->findText(b), -1);
    }

    // Another user's choice and the common value are not this user's.
    {
        // A second context on the same archive, acting as user 2; the block ends its connection
        // before the dialog is opened again.
        TTabXForm altro;
        altro.SetUserPerNum(2);
        ASSERT_TRUE(altro.ConnettiDatabase0(hostcore::DemoArchivePath(home_)));
        ASSERT_TRUE(altro.SettaValoreTabX(kParametro, c, true));
    }
    ASSERT_TRUE(contesto_->SettaValoreTabX(kParametro, a, false));
    TIBSQL s;
    s.Database = contesto_->IBDatabase1;
    // Leaves only the choice of user 2 and the common value in the table. Queues A and C both
    // still exist, so taking either value by mistake would show up as a selection. The name is
    // written out here and must stay equal to kParametro.
    s.SQL = {QStringLiteral("DELETE FROM TABX WHERE NOME='Lanci_StampanteEtic' AND UTENTE=1")};
    s.ExecQuery();
    contesto_->IBTransaction1->CommitRetaining();
    {
        std::unique_ptr<TStampaEticForm> d = Dialogo();
        EXPECT_EQ(d->StampanteScelta(), QString());
    }
    EXPECT_TRUE(messaggi_.Empty()) << Joined(messaggi_).toStdString();
}

TEST_F(Etichetta, DialogButtons) {
    const QString a = AddRaw(QStringLiteral("A"));
    std::unique_ptr<TStampaEticForm> d = Dialogo();
    ASSERT_EQ(d->StampanteScelta(), QString());

    // "?": the placeholders, as information.
    d->ButtonHelp->click();
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().type, MsgType::Information);
    EXPECT_EQ(messaggi_.Last().text,
              QStringLiteral("Nome report:\r\"Verdixlanci1.txt\"\r\rElenco variabili riconosciute:"
                             "\r- <CODICECLIENTE>\r- <RAGSOC>\r- <INDIRIZZO>\r- <CAP>\r- <CITTA>"
                             "\r- <PROVINCIA>\r- <SIGLANAZIONE>\r- <CODICEEAN>\r- <DESCRIZIONE>"
                             "\r- <LOTTO>\r- <SCADENZA>\r- <IDLANCIO>\r- <CODICEARTICOLO>"
                             "\r- <ESTENSIONECODICEARTICOLO>\r- <NUMEROORDINE>\r- <DATAORDINE>"
                             "\r- <NUMEROCOMMESSA>\r- <PESO>"));
    messaggi_.Clear();

    // "Stampante": the focus goes to the list.
    d->ButtonOk->setFocus();
    d->ButtonStampante->click();
    // focusWidget tells which child would have the focus even when the window is not active, so
    // this does not depend on the desktop.
    EXPECT_EQ(d->focusWidget(), d->ComboStampante);

    // "Ok" without a printer: a warning, and the dialog stays open.
    d->ButtonOk->click();
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_EQ(messaggi_.Last().type, MsgType::Warning);
    EXPECT_EQ(messaggi_.Last().text, QStringLiteral("Specificare una stampante"));
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(Memorizzata(1));

    // "Ok" with a printer stores it for the user and accepts.
    d->ComboStampante->setCurrentIndex(d->ComboStampante->findText(a));
    d->ButtonOk->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(Memorizzata(1), a);
    // Still the one warning from before: a successful "Ok" adds no message.
    EXPECT_EQ(messaggi_.Count(), 1);

    // "Cancel" stores nothing.
    d = Dialogo();
    EXPECT_EQ(d->StampanteScelta(), a);
    // Picks the blank entry before cancelling, so a dialog that stored its state anyway would
    // replace A.
    d->ComboStampante->setCurrentIndex(0);
    d->ButtonCancel->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(Memorizzata(1), a);
}

// ---------------------------------------------------------------------------------------------
// The button and the label

TEST_F(Etichetta, ButtonSendsTheFilledTemplateRawAndCopiesIt) {
    const QString a = AddRaw(QStringLiteral("A"));
    // An entry longer than 127 characters works like any other.
    const QString lunga = AddRaw(QStringLiteral("L").repeated(100));
    ASSERT_GT(lunga.size(), 127);
    const QByteArray atteso = CompletoAtteso(id_);
    struct Caso {
        QString entry;
        bool copia;
    };
    const Caso casi[] = {{a, true}, {a, false}, {lunga, true}};
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.entry.toStdString() + (c.copia ? " copy" : " no copy"));
        messaggi_.Clear();
        // A marker: it survives when the copy is not asked for and is replaced by the label when
        // it is.
        QGuiApplication::clipboard()->setText(QStringLiteral("prima"));
        // Installed before the call, because the button routine opens the dialog modally and would
        // otherwise wait for a user. The hook does what the user would do and hands back the
        // dialog's result.
        ModalHook hook([&](QDialog* dialog) {
            auto* d = qobject_cast<TStampaEticForm*>(dialog);
            EXPECT_NE(d, nullptr);
            if (!d)
                return int(QDialog::Rejected);
            d->ComboStampante->setCurrentIndex(d->ComboStampante->findText(c.entry));
            d->CheckCopiaSuClipboard->setChecked(c.copia);
            d->ButtonOk->click();
            return d->result();
        });
        EXPECT_TRUE(StampaEtichettaLancio(nullptr, modulo_.get(), query_.get()));
        EXPECT_EQ(hook.Calls(), 1);
        ASSERT_EQ(messaggi_.Count(), 1) << Joined(messaggi_).toStdString();
        EXPECT_EQ(messaggi_.Last().type, MsgType::Information);
        EXPECT_EQ(messaggi_.Last().text, QStringLiteral("Stampa effettuata"));

        // The scheduler delivers on its own time after the job is accepted, hence the wait. Taking
        // the job here also keeps it from being mistaken for that of the next case.
        const std::optional<QByteArray> arrivato = printer_.WaitForJob(kJobTimeoutMs);
        ASSERT_TRUE(arrivato) << server_->ErrorLog().toStdString();
        EXPECT_EQ(*arrivato, atteso);
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  c.copia ? formats::FromWin1252(atteso) : QStringLiteral("prima"));
        EXPECT_EQ(Memorizzata(1), c.entry);
        EXPECT_EQ(Dialogo()->StampanteScelta(), c.entry);
    }
    EXPECT_EQ(printer_.JobsReceived(), 3);
}

TEST_F(Etichetta, ButtonStopsOnAnEmptyListAndOnCancel) {
    AddRaw(QStringLiteral("A"));
    struct Caso {
        const char* cosa;
        QString condizione;
        int dialoghi;
        QStringList messaggi;
    };
    // An empty list is refused before any dialog opens, so the hook must not be called; a
    // cancelled dialog is called once and gives no message.
    const Caso casi[] = {
        {"empty list", QStringLiteral("ID < 0"), 0, {QStringLiteral("Nessun lancio selezionato")}},
        {"cancel", QStringLiteral("ID IS NOT NULL"), 1, {}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        messaggi_.Clear();
        Lista(c.condizione);
        ModalHook hook([&](QDialog* dialog) {
            auto* d = qobject_cast<TStampaEticForm*>(dialog);
            // The first entry after the blank one, so there is a real choice that "Cancel" has to
            // discard.
            d->ComboStampante->setCurrentIndex(1);
            d->ButtonCancel->click();
            return d->result();
        });
        EXPECT_FALSE(StampaEtichettaLancio(nullptr, modulo_.get(), query_.get()));
        EXPECT_EQ(hook.Calls(), c.dialoghi);
        EXPECT_EQ(messaggi_.Texts(), c.messaggi);
    }
    EXPECT_FALSE(Memorizzata(1));
    // Nothing went out: the next label is the first job.
    Lista(QStringLiteral("ID IS NOT NULL"));
    // A template unlike the one in use during the cases: had one of them printed, its label would
    // arrive first and differ from "N".
    ASSERT_NO_FATAL_FAILURE(Modello("N\r\n"));
    ASSERT_TRUE(Stampa(prefisso_ + QStringLiteral("A"), false)) << Joined(messaggi_).toStdString();
    const std::optional<QByteArray> arrivato = printer_.WaitForJob(kJobTimeoutMs);
    ASSERT_TRUE(arrivato);
    EXPECT_EQ(*arrivato, QByteArray("N\r\n"));
    EXPECT_EQ(printer_.JobsReceived(), 1);
}

TEST_F(Etichetta, TemplateBytesReachThePrinterUnchangedWhateverTheirSize) {
    const QString a = AddRaw(QStringLiteral("A"));
    QByteArray grande, grandeAtteso; // more than a 16-bit count can hold
    for (int riga = 0; grandeAtteso.size() < 70000; ++riga) {
        grande += "^FO10," + QByteArray::number(riga) + "^FD<PESO> \xe0\xe8\xec^FS\r\n";
        grandeAtteso += "^FO10," + QByteArray::number(riga) + "^FD1250 \xe0\xe8\xec^FS\r\n";
    }
    struct Caso {
        const char* cosa;
        QByteArray modello, atteso;
    };
    // The length 15 is given because a NUL would end the literal. The template has 5 + 6 + 4 bytes
    // and the result 5 + 4 + 4 + 2, so both come to 15. The expected text is split before "1250"
    // since the digits would otherwise be read as part of the escape \x9d. In the UTF-8 case the
    // template keeps its two bytes for "è", while the value from the database is sent as one.
    const Caso casi[] = {
        // The five bytes without a character, and a NUL; no line break at the end.
        {"undefined bytes", QByteArray("\x81\x8d\x8f\x90\x9d<PESO>\x80\xff\x00.", 15),
         QByteArray("\x81\x8d\x8f\x90\x9d"
                    "1250\x80\xff\x00.\r\n",
                    15)},
        {"UTF-8", "Caff\xc3\xa8 <RAGSOC>\n", "Caff\xc3\xa8 Caff\xe8 D'Amico \x80 S.r.l.\r\n"},
        {"large", grande, grandeAtteso},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        messaggi_.Clear();
        ASSERT_NO_FATAL_FAILURE(Modello(c.modello));
        ASSERT_TRUE(Stampa(a, true)) << Joined(messaggi_).toStdString();
        const std::optional<QByteArray> arrivato = printer_.WaitForJob(kJobTimeoutMs);
        ASSERT_TRUE(arrivato) << server_->ErrorLog().toStdString();
        EXPECT_EQ(arrivato->size(), c.atteso.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing some 70000 bytes; the sizes
        // above give the first hint.
        EXPECT_TRUE(*arrivato == c.atteso);
        // The clipboard holds text, so it is encoded again to show that no byte was lost on the
        // way, NUL and undefined ones included.
        EXPECT_TRUE(etichetta::BytesPerStampante(QGuiApplication::clipboard()->text()) == c.atteso);
        EXPECT_TRUE(messaggi_.Empty()) << Joined(messaggi_).toStdString();
    }
    EXPECT_GE(grandeAtteso.size(), 65536);
}

TEST_F(Etichetta, FailuresWarnSendNothingAndLeaveTheCurrentPrinterAsItWas) {
    const QString buona = AddRaw(QStringLiteral("OK"));
    const QString rifiuta = AddRaw(QStringLiteral("REJ"));
    ASSERT_NO_FATAL_FAILURE(Rifiuta(QStringLiteral("REJ")));
    // The entry is taken while the queue exists and used after its removal, as happens with a
    // printer stored earlier.
    const QString sparita = AddRaw(QStringLiteral("GONE"));
    ASSERT_NO_THROW(Rimuovi(QStringLiteral("GONE")));
    // The message shows the path with a backslash before the file name, as the print routine
    // composes it, while the tests write the same file with a slash.
    const QString modelloComposto = binDir_ + QStringLiteral("Report\\Verdixlanci1.txt");
    const QString nonTrovato =
        QStringLiteral("File report\r\"") + modelloComposto + QStringLiteral("\"\rnon trovato");

    struct Caso {
        const char* cosa;
        QString entry;
        std::function<void()> prepara;
        MsgType tipo;
        QString messaggio; // empty: checked by `contiene`
        QString contiene;
    };
    // The order of the cases counts, because each preparation builds on the state left by the one
    // before: the first two run with the template in place, then it is deleted, replaced by a
    // folder, and finally turned into an empty file.
    const Caso casi[] = {
        {"rejecting",
         rifiuta,
         [] {},
         MsgType::Warning,
         QStringLiteral("La stampante selezionata\r") + rifiuta +
             QStringLiteral("\rnon supporta i comandi Escape"),
         {}},
        {"removed",
         sparita,
         [] {},
         MsgType::Warning,
         QStringLiteral("La stampante selezionata\r") + sparita +
             QStringLiteral("\rnon è disponibile"),
         {}},
        {"no template",
         buona,
         [&] { QFile::remove(PercorsoModello()); },
         MsgType::Warning,
         nonTrovato,
         {}},
        {"template is a folder",
         buona,
         [&] {
             QFile::remove(PercorsoModello());
             QDir().mkpath(PercorsoModello());
         },
         MsgType::Warning,
         nonTrovato,
         {}},
        {"empty template",
         buona,
         [&] {
             // The folder made by the previous case has to go before a file can take its name.
             QDir(PercorsoModello()).removeRecursively();
             Modello(QByteArray());
         },
         MsgType::Error,
         {},
         QStringLiteral("Errore durante l'invio dell'etichetta alla stampante\r") + buona +
             QStringLiteral("\rNiente da stampare su \"") + prefisso_ + QStringLiteral("OK\"")},
    };

    // The user's default and the lpoptions file stay; the module's current printer comes back.
    ASSERT_NO_THROW(server_->SetUserDefault(prefisso_ + QStringLiteral("OK")));
    const QByteArray lpoptions = ReadFile(Lpoptions());
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        c.prepara();
        messaggi_.Clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("prima"));
        // An entry with a name and two empty fields that matches no queue of the test. It only has
        // to be recognisable when it comes back.
        const QString altra = QStringLiteral("ALTRA,,");
        printing::ImpostaStampanteCorrente(altra);
        QString correnteDurante;
        // Runs while the message is being shown. It records that the chosen printer is still the
        // current one at that moment, so the earlier printer is put back only after the failure
        // has been reported.
        messaggi_.SetResponder([&](const RecordedMessage&) {
            correnteDurante = printing::StampanteCorrente();
            return MsgResult::Ok;
        });
        EXPECT_FALSE(Stampa(c.entry, true));
        ASSERT_EQ(messaggi_.Count(), 1);
        EXPECT_EQ(messaggi_.Last().type, c.tipo);
        if (c.messaggio.isEmpty())
            EXPECT_TRUE(messaggi_.Last().text.startsWith(c.contiene))
                << messaggi_.Last().text.toStdString();
        else
            EXPECT_EQ(messaggi_.Last().text, c.messaggio);
        EXPECT_EQ(correnteDurante, c.entry);
        EXPECT_EQ(printing::StampanteCorrente(), altra);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("prima"));
        // The responder writes to a variable of this loop pass, so it is taken away before that
        // variable ends.
        messaggi_.SetResponder(nullptr);
    }
    EXPECT_EQ(ReadFile(Lpoptions()), lpoptions);

    // Nothing went out: the next label is the first job the printer gets.
    ASSERT_NO_FATAL_FAILURE(Modello("A<PESO>"));
    messaggi_.Clear();
    ASSERT_TRUE(Stampa(buona, false)) << Joined(messaggi_).toStdString();
    const std::optional<QByteArray> arrivato = printer_.WaitForJob(kJobTimeoutMs);
    ASSERT_TRUE(arrivato) << server_->ErrorLog().toStdString();
    EXPECT_EQ(*arrivato, QByteArray("A1250\r\n"));
    EXPECT_EQ(printer_.JobsReceived(), 1);
}

TEST_F(Etichetta, TheCurrentPrinterComesBackAndTheCupsDefaultStays) {
    const QString a = AddRaw(QStringLiteral("A"));
    // The devices of DEF and ALT differ from the test's printer, so a label sent to the current or
    // default queue instead of the chosen one would not arrive at printer_.
    const QString def = AddRaw(QStringLiteral("DEF"), QStringLiteral("socket://127.0.0.1:1"));
    const QString altro = AddRaw(QStringLiteral("ALT"), QStringLiteral("socket://127.0.0.1:2"));
    ASSERT_NO_THROW(server_->SetUserDefault(prefisso_ + QStringLiteral("DEF")));
    const QByteArray lpoptions = ReadFile(Lpoptions());
    ASSERT_NO_FATAL_FAILURE(Modello("<IDLANCIO>"));
    const QByteArray atteso = QByteArray::number(id_) + "\r\n";

    struct Caso {
        const char* cosa;
        std::optional<QString> impostata; // nothing: following the user's default
        QString dopo;
    };
    const Caso casi[] = {
        {"following the CUPS default", std::nullopt, def},
        {"set to another printer", altro, altro},
        {"already the chosen one", a, a},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        // Each case begins by following the user's default again; a printer set by the case before
        // would otherwise still be in force.
        printing::RipristinaStampanteCorrente();
        if (c.impostata)
            printing::ImpostaStampanteCorrente(*c.impostata);
        messaggi_.Clear();
        ASSERT_TRUE(Stampa(a, false)) << Joined(messaggi_).toStdString();
        const std::optional<QByteArray> arrivato = printer_.WaitForJob(kJobTimeoutMs);
        ASSERT_TRUE(arrivato) << server_->ErrorLog().toStdString();
        EXPECT_EQ(*arrivato, atteso);
        EXPECT_EQ(printing::StampanteCorrente(), c.dopo);
        EXPECT_EQ(ReadFile(Lpoptions()), lpoptions);
        // Asks a separate program, which sees only what CUPS itself holds and not this process's
        // current printer.
        const ProcessResult lpstat = server_->RunClient(QStringLiteral("lpstat"), {"-d"});
        EXPECT_TRUE(lpstat.output.contains(
            QStringLiteral("system default destination: %1DEF").arg(prefisso_).toUtf8()))
            << lpstat.Describe().toStdString();
    }
    // Still following the user's default, which another program may change.
    printing::RipristinaStampanteCorrente();
    // With DEF as default, printing on A must bring back the state of following, not the name DEF.
    // After the default moves to ALT the current printer has to be ALT; a restored fixed name
    // would still give DEF.
    ASSERT_TRUE(Stampa(a, false));
    ASSERT_TRUE(printer_.WaitForJob(kJobTimeoutMs));
    ASSERT_NO_THROW(server_->SetUserDefault(prefisso_ + QStringLiteral("ALT")));
    EXPECT_EQ(printing::StampanteCorrente(), altro);
}

} // namespace
