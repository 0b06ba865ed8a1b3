/*
 * Prints the label of one launch by filling a text template with the record's values and sending
 * the result to a printer as raw bytes. StampaEtichettaLancio is the way in from the browser: it
 * runs the dialog, takes the printer and the clipboard option from it, and hands both to
 * StampaEtichetta. There the template file goes through TestoModello, Compila and
 * BytesPerStampante before the job is sent. The printer and the template are checked before that,
 * so a refused job has sent nothing. The dialog stores the chosen printer for the user before it
 * closes.
 */
#include "StampaEtic.h"

#include "DMVerdixLanci.h"
#include "DataSet.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "MessageBox.h"
#include "Paths.h"
#include "Printing.h"
#include "TabX.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace etichetta {

const QList<Segnaposto>& Segnaposti() {
    // Built once, at the first call, and shared by Compila and TestoAiuto, so a placeholder added
    // here is both replaced and listed in the help. The order has an effect: a DESCRIZIONE whose
    // text contains "<LOTTO>" has that part replaced too, because LOTTO comes later, while "<CAP>"
    // in it would stay.
    static const QList<Segnaposto> segnaposti = {
        {"<CODICECLIENTE>", "CODICE_CLIENTE"},
        {"<RAGSOC>", "RAGSOC"},
        {"<INDIRIZZO>", "INDIRIZZO"},
        {"<CAP>", "CAP"},
        {"<CITTA>", "CITTA"},
        {"<PROVINCIA>", "PROVINCIA"},
        {"<SIGLANAZIONE>", "SIGLANAZIONE"},
        {"<CODICEEAN>", "CODICE_EAN"},
        {"<DESCRIZIONE>", "DESCRIZIONE"},
        {"<LOTTO>", "LOTTO"},
        {"<SCADENZA>", "SCADENZA"},
        {"<IDLANCIO>", "ID"},
        {"<CODICEARTICOLO>", "CODICE_ARTICOLO"},
        {"<ESTENSIONECODICEARTICOLO>", "ESTENSIONE_CODICE"},
        {"<NUMEROORDINE>", "RIFORD_NUM"},
        {"<DATAORDINE>", "RIFORD_DATA"},
        {"<NUMEROCOMMESSA>", "RIF_COMMESSA"},
        {"<PESO>", "PESO"},
    };
    return segnaposti;
}

QString TestoModello(const QByteArray& file) {
    QByteArray righe;
    // Two spare bytes cover the CR LF added to a last line that had no line end. A file with bare
    // LF line ends grows by one byte a line and may go beyond this.
    righe.reserve(file.size() + 2);
    const qsizetype n = file.size();
    qsizetype inizio = 0;
    while (inizio < n) {
        qsizetype fine = inizio;
        while (fine < n && file[fine] != '\r' && file[fine] != '\n')
            ++fine;
        righe.append(file.constData() + inizio, fine - inizio);
        righe.append("\r\n");
        // Steps over the line end, counting CR LF as one. For "A\r\nB" the first line stops at 1
        // and the next starts at 3; "B" then runs to the end of the file, where there is nothing
        // to skip. Two line ends in a row give an empty line, and an empty file gives an empty
        // text.
        if (fine < n)
            fine += file[fine] == '\r' && fine + 1 < n && file[fine + 1] == '\n' ? 2 : 1;
        inizio = fine;
    }
    // Every byte has its character (formats::FromWin1252), so the text keeps the file's bytes.
    return formats::FromWin1252(righe);
}

QString Compila(const QString& modello, TDataSet* lancio) {
    QString testo = modello;
    for (const Segnaposto& s : Segnaposti()) {
        // The column is read before the template is searched, so each column of the list must
        // exist in the dataset even when the template does not use its placeholder.
        QString valore = lancio->FieldByName(QLatin1String(s.colonna))->AsString();
        if (qstrcmp(s.colonna, "RAGSOC") == 0) {
            // CR LF goes first so that a line break becomes one blank; replacing the single
            // characters first would leave two.
            valore.replace(QLatin1String("\r\n"), QLatin1String(" "));
            valore.replace(QLatin1Char('\r'), QLatin1Char(' '));
            valore.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        testo.replace(QLatin1String(s.testo), valore, Qt::CaseSensitive);
    }
    return testo;
}

QByteArray BytesPerStampante(const QString& testo) {
    return formats::ToWin1252(testo);
}

QString TestoAiuto() {
    QStringList righe = {QStringLiteral("Nome report:"), QStringLiteral("\"Verdixlanci1.txt\""),
                         QString(), QStringLiteral("Elenco variabili riconosciute:")};
    for (const Segnaposto& s : Segnaposti())
        righe << QStringLiteral("- ") + QLatin1String(s.testo);
    // Lines are separated by a lone CR, as in the other messages of this dialog.
    return righe.join(QLatin1Char('\r'));
}

} // namespace etichetta

namespace {

void Avviso(const QString& testo, QWidget* parent = nullptr) {
    ShowMessage(MsgType::Warning, testo, MsgButtons::Ok, parent);
}

void Errore(const QString& testo) {
    ShowMessage(MsgType::Error, testo, MsgButtons::Ok);
}

QString NomeStampante(const QString& voce) {
    // The part before the first comma: "Zebra,raw,usb" gives "Zebra", and an entry without a comma
    // is returned whole.
    return voce.section(QLatin1Char(','), 0, 0);
}

// Whether CUPS lists the printer that the entry names (its driver and port may have changed).
bool StampanteElencata(const QString& voce) {
    const QString nome = NomeStampante(voce);
    // An entry with an empty name part identifies no printer and must not match a listed one by
    // accident.
    if (nome.isEmpty())
        return false;
    for (const QString& v : printing::Stampanti())
        if (NomeStampante(v) == nome)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The dialog

TStampaEticForm::TStampaEticForm(QWidget* owner, TDataModuleVerdixLanci* modulo)
    : QDialog(owner), modulo_(modulo) {
    setObjectName(QStringLiteral("StampaEticForm"));
    // A title bar with the help button alone.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowContextHelpButtonHint);
    TTabXForm* contesto = modulo_->Contesto();
    setWindowTitle(QStringLiteral("Stampa etichetta lancio - Utente: ") + contesto->NomeUser +
                   QStringLiteral(" - Ditta: ") + contesto->Ditta);
    SetWindowIconFromFile(
        this, paths::ToNative(paths::BaseDirectory() + QStringLiteral("Grafica\\VerdixLanci.ICO")));

    ButtonStampante = new QPushButton(QStringLiteral("Stampante"), this);
    ButtonStampante->setObjectName(QStringLiteral("ButtonStampante"));
    ButtonStampante->setFlat(true);
    // The buttons other than Ok are kept out of the auto-default mechanism, so Enter goes to Ok
    // even while one of them has the focus.
    ButtonStampante->setAutoDefault(false);
    ButtonHelp = new QPushButton(QStringLiteral("?"), this);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    ButtonHelp->setFlat(true);
    ButtonHelp->setAutoDefault(false);
    ComboStampante = new QComboBox(this);
    ComboStampante->setObjectName(QStringLiteral("ComboStampante"));
    ComboStampante->setEditable(false);
    ComboStampante->setMinimumContentsLength(48);
    ComboStampante->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CheckCopiaSuClipboard = new QCheckBox(
        QStringLiteral("Copia su clipboard l'ultimo script inviato alla stampante"), this);
    CheckCopiaSuClipboard->setObjectName(QStringLiteral("CheckCopiaSuClipboard"));
    CheckCopiaSuClipboard->setChecked(false);
    ButtonOk = new QPushButton(QStringLiteral("Ok"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAutoDefault(false);

    connect(ButtonStampante, &QPushButton::clicked, this, [this] { ButtonStampanteClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
    connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    auto* riga = new QHBoxLayout;
    riga->addWidget(ButtonStampante);
    riga->addWidget(ComboStampante, 1);
    riga->addWidget(ButtonHelp);
    auto* bottoni = new QHBoxLayout;
    bottoni->addStretch(1);
    bottoni->addWidget(ButtonOk);
    bottoni->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(riga);
    layout->addWidget(CheckCopiaSuClipboard);
    layout->addLayout(bottoni);
    // The dialog keeps the size its contents ask for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The list must be filled before the stored entry is looked up in it. The whole entry is
    // compared, so a printer whose driver or port has changed is not found: the index becomes -1,
    // nothing is selected, and the user has to choose again before Ok is accepted.
    CaricaStampanti();
    const QString memorizzata = contesto->ValoreTabX(etichetta::kParametroStampante, true);
    ComboStampante->setCurrentIndex(
        ComboStampante->findText(memorizzata, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

TStampaEticForm::~TStampaEticForm() = default;

void TStampaEticForm::CaricaStampanti() {
    ComboStampante->clear();
    // The combo box selects the first item added to an empty list. With the blank entry in that
    // place no real printer is selected by default.
    ComboStampante->addItem(QString());
    ComboStampante->addItems(printing::Stampanti());
}

QString TStampaEticForm::StampanteScelta() const {
    return ComboStampante->currentText();
}

bool TStampaEticForm::CopiaSuClipboard() const {
    return CheckCopiaSuClipboard->isChecked();
}

void TStampaEticForm::ButtonStampanteClick() {
    ComboStampante->setFocus();
}

void TStampaEticForm::ButtonHelpClick() {
    ShowMessage(MsgType::Information, etichetta::TestoAiuto(), MsgButtons::Ok, this);
}

void TStampaEticForm::ButtonOkClick() {
    const QString scelta = StampanteScelta();
    // With nothing chosen the dialog stays open, and the stored value is left as it was.
    if (scelta.isEmpty()) {
        Avviso(QStringLiteral("Specificare una stampante"), this);
        return;
    }
    // Stored before the dialog closes, and thus before printing: the choice is remembered even if
    // the label then fails.
    modulo_->Contesto()->SettaValoreTabX(etichetta::kParametroStampante, scelta, true);
    accept();
}

void TStampaEticForm::ButtonCancelClick() {
    reject();
}

void TStampaEticForm::showEvent(QShowEvent* event) {
    // The base class places the dialog relative to its parent when it is shown, so the centring
    // has to come after it.
    QDialog::showEvent(event);
    CenterOnScreen(this);
}

// ---------------------------------------------------------------------------------------------
// Printing

bool StampaEtichetta(TDataModuleVerdixLanci* modulo, const QString& stampante,
                     bool copiaSuClipboard, TDataSet* lancio) {
    // The chosen printer becomes the module's current one; the previous one comes back when this
    // returns, also through an exception.
    std::optional<printing::TStampanteCorrenteTemporanea> corrente;
    // The optional stays empty when the printer is already the current one, and then there is
    // nothing to restore at the end.
    if (printing::StampanteCorrente() != stampante)
        corrente.emplace(stampante);
    // Read back after the switch; the checks, the messages and the job below use this value rather
    // than the parameter.
    const QString scelta = printing::StampanteCorrente();

    // Asked of the chosen printer itself, never of one used earlier.
    if (!printing::SupportaPassThrough(scelta)) {
        // A printer removed since it was chosen (or a print server that does not answer) is
        // told apart from one that does not take raw data.
        if (!StampanteElencata(scelta))
            Avviso(QStringLiteral("La stampante selezionata\r") + scelta +
                   QStringLiteral("\rnon è disponibile"));
        else
            Avviso(QStringLiteral("La stampante selezionata\r") + scelta +
                   QStringLiteral("\rnon supporta i comandi Escape"));
        return false;
    }

    const QString percorso =
        modulo->Contesto()->GetV(QStringLiteral("BinDir")) + etichetta::kModello;
    QFile file(paths::ToNative(percorso));
    // Refuses a missing file and also a directory of that name. The message shows the path as
    // composed, while the file is opened through its native form.
    if (!QFileInfo(file.fileName()).isFile()) {
        Avviso(QStringLiteral("File report\r\"") + percorso + QStringLiteral("\"\rnon trovato"));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Errore(QStringLiteral("Impossibile leggere il file report\r\"") + percorso +
               QStringLiteral("\"\r") + file.errorString());
        return false;
    }
    const QByteArray contenuto = file.readAll();
    // readAll returns whatever it could read and reports a failure through error() alone. Without
    // this test a partly read template would be printed as if it were complete.
    if (file.error() != QFileDevice::NoError) {
        Errore(QStringLiteral("Impossibile leggere il file report\r\"") + percorso +
               QStringLiteral("\"\r") + file.errorString());
        return false;
    }
    file.close();

    // The values are filled in while the template is still text and the conversion to bytes comes
    // last, so template and values go through the same encoding.
    const QByteArray dati = etichetta::BytesPerStampante(
        etichetta::Compila(etichetta::TestoModello(contenuto), lancio));
    const TField* id = lancio->FindField(QStringLiteral("ID"));
    // Shown as the title of the print job: launch 1234 gives "Etichetta lancio 1234".
    const QString titolo = QStringLiteral("Etichetta lancio ") + (id ? id->AsString() : QString());
    // One raw job holding exactly these bytes, however many they are.
    QString motivo;
    if (!printing::InviaRaw(scelta, dati, titolo, &motivo)) {
        Errore(QStringLiteral("Errore durante l'invio dell'etichetta alla stampante\r") + scelta +
               QStringLiteral("\r") + motivo);
        return false;
    }

    // The text is decoded from the bytes sent, so a character that the printer got as "?" is "?"
    // here too. Without a GUI application there is no clipboard to write to, and the copy is
    // skipped.
    if (copiaSuClipboard && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(formats::FromWin1252(dati));
    return true;
}

bool StampaEtichettaLancio(QWidget* browser, TDataModuleVerdixLanci* modulo, TDataSet* queryLanci) {
    // A closed dataset counts as empty too, so the dialog opens only when there is a record to
    // print.
    if (!queryLanci || queryLanci->IsEmpty()) {
        Avviso(QStringLiteral("Nessun lancio selezionato"), browser);
        return false;
    }
    QString stampante;
    bool copia = false;
    {
        // The dialog lives in this block alone: its two choices are copied out and it is destroyed
        // before printing starts.
        TStampaEticForm dialogo(browser, modulo);
        if (ShowModal(&dialogo) != QDialog::Accepted)
            return false;
        stampante = dialogo.StampanteScelta();
        copia = dialogo.CopiaSuClipboard();
    }
    // StampaEtichetta has already told the user why it failed, so no second message is shown.
    if (!StampaEtichetta(modulo, stampante, copia, queryLanci))
        return false;
    ShowMessage(MsgType::Information, QStringLiteral("Stampa effettuata"), MsgButtons::Ok, browser);
    return true;
}
