/*
 * Shows a dialog that collects the options of an export and hands them back through two strings
 * held by reference and through public fields. The constructor builds the controls, loads the
 * stored options of the company and copies them into the controls. The first show then fixes the
 * initial file name, from which EditTipoExportClick derives a new name whenever the kind changes.
 * OK and "Apri Excel" both pass through OKButton, which checks everything before it changes the
 * caller's strings or the INI file, and they differ in the outcome they report.
 */
#include "QIBESP.h"

#include "FormHelpers.h"
#include "Formats.h"
#include "IniFile.h"
#include "MessageBox.h"
#include "Paths.h"
#include "TabX.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace reports {

QString NomeTipoEsportazione(TTipoEsportazione t) {
    switch (t) {
    case TTipoEsportazione::Testo:
        return QStringLiteral("Testo");
    case TTipoEsportazione::IB:
        return QStringLiteral("IB");
    case TTipoEsportazione::Excel:
        return QStringLiteral("Excel");
    case TTipoEsportazione::ExcelX:
        return QStringLiteral("ExcelX");
    case TTipoEsportazione::ExcelL:
        return QStringLiteral("ExcelL");
    case TTipoEsportazione::ExcelLTesto:
        return QStringLiteral("ExcelLTesto");
    }
    // The switch has no default label, so a compiler that checks enum switches can point out a
    // kind without a name. A value cast from outside the enumeration ends here and gives an empty
    // text.
    return {};
}

namespace {

QPushButton* Pulsante(QWidget* parent, const char* nome, const QString& testo) {
    auto* b = new QPushButton(testo, parent);
    b->setObjectName(QLatin1String(nome));
    // Push buttons in a QDialog are auto-default unless told otherwise, and the focused one would
    // then take the Enter key away from OKBtn.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* Campo(QWidget* parent, const char* nome) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(nome));
    return e;
}

QCheckBox* Casella(QWidget* parent, const char* nome, const QString& testo) {
    auto* c = new QCheckBox(testo, parent);
    c->setObjectName(QLatin1String(nome));
    return c;
}

// The name without its extension (the part after the last "." of the file name).
QString SenzaEstensione(const QString& nome) {
    const int punto = int(nome.lastIndexOf(QLatin1Char('.')));
    const int sep =
        int(std::max(nome.lastIndexOf(QLatin1Char('/')), nome.lastIndexOf(QLatin1Char('\\'))));
    // A dot counts only after the last separator: "CLIENTI.CSV" (dot 7, separator -1) gives
    // "CLIENTI", while "dati.v1\CLIENTI" (dot 4, separator 7) stays whole. With neither, both are
    // -1 and the name is returned unchanged.
    return punto > sep ? nome.left(punto) : nome;
}

} // namespace

// Both strings are kept by reference and must outlive the dialog. `nomeFile` works in two
// directions: it supplies the bare name shown at the start and receives folder plus name when
// OKButton succeeds.
TQIBEspForm::TQIBEspForm(QWidget* owner, const QString& ditta, QString& nomeFile,
                         QString& separatore)
    : QDialog(owner), Ditta(ditta), nomeFile_(nomeFile), separatore_(separatore) {
    setObjectName(QStringLiteral("QIBEspForm"));
    setWindowTitle(QStringLiteral("Esporta - Ditta: ") + ditta);

    ButtonNomeFile = Pulsante(this, "ButtonNomeFile", QStringLiteral("Nome del File"));
    EditNomeFile = Campo(this, "EditNomeFile");
    // QLineEdit applies the limit to text set by code too, so a longer initial name is cut to 64
    // characters.
    EditNomeFile->setMaxLength(64);
    ButtonPercorso = Pulsante(this, "ButtonPercorso", QStringLiteral("&Selez.Percorso"));
    EditPercorso = Campo(this, "EditPercorso");
    ButtonEsegExcel = Pulsante(this, "ButtonEsegExcel", QStringLiteral("&Eseguibile Excel"));
    EditEseguibileExcel = Campo(this, "EditEseguibileExcel");
    ButtonExcelPreimpostato =
        Pulsante(this, "ButtonExcelPreimpostato", QStringLiteral("Excel preimpostato"));
    EditExcelPreimpostato = Campo(this, "EditExcelPreimpostato");
    ButtonSeparatore =
        Pulsante(this, "ButtonSeparatore", QStringLiteral("Simbolo di separazione campi"));
    EditSeparatore = Campo(this, "EditSeparatore");
    EditSeparatore->setMaxLength(1);
    ButtonLunghezzaFissa =
        Casella(this, "ButtonLunghezzaFissa", QStringLiteral("Imposta i campi a lunghezza fissa"));
    CheckStampaMemoEstesi =
        Casella(this, "CheckStampaMemoEstesi", QStringLiteral("Esporta campi memo estesi"));
    LabelTag = new QLabel(
        QStringLiteral("Tag (opzionale) per sostituzione ritorno a capo nei memo:"), this);
    LabelTag->setObjectName(QStringLiteral("LabelTag"));
    EditTagSostRitornoCapo = Campo(this, "EditTagSostRitornoCapo");
    CheckRTFInChiaro =
        Casella(this, "CheckRTFInChiaro", QStringLiteral("Esporta memo RTF in chiaro"));
    CheckSaltaIntestazioni = Casella(this, "CheckSaltaIntestazioni",
                                     QStringLiteral("Non riportare le intestazioni colonne"));
    EditTipoExport = new QGroupBox(this);
    EditTipoExport->setObjectName(QStringLiteral("EditTipoExport"));
    auto* gruppo = new QButtonGroup(this);
    auto* voci = new QVBoxLayout(EditTipoExport);
    // The order here is a contract: position, button id, index in VociTipoExport and value of
    // TTipoEsportazione must agree, because OKButton casts the index straight to the enumeration
    // and EditTipoExportClick switches on it.
    const char* testi[] = {"Formato Testo", "Tabella Interbase", "Excel",
                           "Excel X",       "Excel L",           "Excel L testo"};
    for (int i = 0; i < 6; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(testi[i]), EditTipoExport);
        r->setObjectName(QStringLiteral("EditTipoExport%1").arg(i));
        gruppo->addButton(r, i);
        voci->addWidget(r);
        VociTipoExport[size_t(i)] = r;
    }
    // Checked before the signals are connected, so no handler runs. The controls as built already
    // suit the text kind, except CheckRTFInChiaro, which is settled at the end of the constructor.
    VociTipoExport[0]->setChecked(true);
    BitBtnApriExcel = Pulsante(this, "BitBtnApriExcel", QStringLiteral("Apri Excel"));
    OKBtn = Pulsante(this, "OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true);
    CancelBtn = Pulsante(this, "CancelBtn", QStringLiteral("Annulla"));

    auto* griglia = new QGridLayout;
    // Each row ends with the widget that uses r++, so a new row must advance r exactly once, on
    // its last widget.
    int r = 0;
    griglia->addWidget(ButtonNomeFile, r, 0);
    griglia->addWidget(EditNomeFile, r++, 1);
    griglia->addWidget(ButtonPercorso, r, 0);
    griglia->addWidget(EditPercorso, r++, 1);
    griglia->addWidget(ButtonEsegExcel, r, 0);
    griglia->addWidget(EditEseguibileExcel, r++, 1);
    griglia->addWidget(ButtonExcelPreimpostato, r, 0);
    griglia->addWidget(EditExcelPreimpostato, r++, 1);
    griglia->addWidget(ButtonSeparatore, r, 0);
    griglia->addWidget(EditSeparatore, r++, 1);
    griglia->addWidget(ButtonLunghezzaFissa, r++, 0, 1, 2);
    griglia->addWidget(CheckStampaMemoEstesi, r++, 0, 1, 2);
    griglia->addWidget(LabelTag, r, 0);
    griglia->addWidget(EditTagSostRitornoCapo, r++, 1);
    griglia->addWidget(CheckRTFInChiaro, r++, 0, 1, 2);
    griglia->addWidget(CheckSaltaIntestazioni, r++, 0, 1, 2);
    auto* destra = new QVBoxLayout;
    destra->addWidget(EditTipoExport);
    destra->addWidget(BitBtnApriExcel);
    destra->addStretch();
    auto* sopra = new QHBoxLayout;
    sopra->addLayout(griglia, 1);
    sopra->addLayout(destra);
    auto* sotto = new QHBoxLayout;
    sotto->addStretch();
    sotto->addWidget(OKBtn);
    sotto->addWidget(CancelBtn);
    auto* tutto = new QVBoxLayout(this);
    tutto->addLayout(sopra);
    tutto->addLayout(sotto);

    connect(ButtonNomeFile, &QPushButton::clicked, this, [this] { EditNomeFile->setFocus(); });
    connect(ButtonSeparatore, &QPushButton::clicked, this, [this] { EditSeparatore->setFocus(); });
    connect(ButtonPercorso, &QPushButton::clicked, this, [this] { ButtonPercorsoClick(); });
    connect(ButtonEsegExcel, &QPushButton::clicked, this, [this] { ButtonEsegExcelClick(); });
    connect(ButtonExcelPreimpostato, &QPushButton::clicked, this,
            [this] { ButtonExcelPreimpostatoClick(); });
    connect(ButtonLunghezzaFissa, &QCheckBox::clicked, this,
            [this] { ButtonLunghezzaFissaClick(); });
    // Uses toggled rather than clicked, so the handler also runs when code changes the box, as the
    // constructor does below.
    connect(CheckStampaMemoEstesi, &QCheckBox::toggled, this,
            [this] { CheckStampaMemoEstesiClick(); });
    // idClicked reports user clicks and not setChecked, which is why SetItemIndex has to call the
    // handler itself.
    connect(gruppo, &QButtonGroup::idClicked, this, [this](int) { EditTipoExportClick(); });
    connect(BitBtnApriExcel, &QPushButton::clicked, this, [this] { BitBtnApriExcelClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    EditNomeFile->setText(nomeFile_);
    EditSeparatore->setText(separatore_);
    // Has to come before the lines below, which copy the loaded fields into the controls.
    CaricaImpostazioni();
    EditPercorso->setText(DirectoryExport);
    EditEseguibileExcel->setText(ProgrammaExcel);
    CheckStampaMemoEstesi->setChecked(StampaMemoEstesi == QLatin1String("Si"));
    EditTagSostRitornoCapo->setText(TagRitornoCapo);
    // toggled fires only on a change: when the stored value is not "Si" the box stays unchecked
    // without a signal, and this line is what hides the RTF box.
    CheckRTFInChiaro->setVisible(CheckStampaMemoEstesi->isChecked());
}

QString TQIBEspForm::FileIni() {
    return FileIniDorvane(QCoreApplication::applicationFilePath());
}

// Reads from the section named after Ditta, the same one SalvaParametro writes to. The IniFile
// object lives for this one call.
QString TQIBEspForm::CaricaParametro(const QString& chiave) const {
    return IniFile(FileIni()).ReadString(Ditta, chiave);
}

bool TQIBEspForm::SalvaParametro(const QString& chiave, const QString& valore) {
    return IniFile(FileIni()).WriteString(Ditta, chiave, valore);
}

// Needs the controls to exist, since "Excel Preimpostato" goes straight into its edit field. The
// other values stop in the member fields and the constructor shows them.
void TQIBEspForm::CaricaImpostazioni() {
    StampaMemoEstesi = CaricaParametro(QStringLiteral("StampaMemoEstesi"));
    TagRitornoCapo = CaricaParametro(QStringLiteral("StampaMemoEstesiTag"));
    DirectoryExport = CaricaParametro(QStringLiteral("Directory export Query"));
    // The first key with a value wins: the export folder, then the folder of the temporary tables,
    // then the bin folder. If all three are empty, the folder field starts empty.
    if (DirectoryExport.isEmpty())
        DirectoryExport = CaricaParametro(QStringLiteral("Directory tabelle temporanee"));
    if (DirectoryExport.isEmpty())
        DirectoryExport = CaricaParametro(QStringLiteral("Directory bin"));
    ProgrammaExcel = CaricaParametro(QStringLiteral("Programma riferimento Excel"));
    EditExcelPreimpostato->setText(CaricaParametro(QStringLiteral("Excel Preimpostato")));
}

void TQIBEspForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window gets a show event again after being hidden or minimised. Without the flag the
    // dialog would jump back to the centre and FormActivate would take a name already altered by a
    // choice of kind as the initial one.
    if (!attivato_) {
        attivato_ = true;
        CenterOnScreen(this);
        FormActivate();
    }
}

void TQIBEspForm::FormActivate() {
    // EditTipoExportClick builds its names from this copy, so it must be taken before the first
    // choice of kind.
    NomeFileIniziale = EditNomeFile->text();
}

int TQIBEspForm::ItemIndex() const {
    for (int i = 0; i < 6; ++i)
        if (VociTipoExport[size_t(i)]->isChecked())
            return i;
    // A QButtonGroup is exclusive by default and the constructor checks item 0, so one item is
    // normally found; OKButton still turns -1 into the text kind.
    return -1;
}

void TQIBEspForm::SetItemIndex(int i) {
    if (i < 0 || i > 5)
        return;
    // setChecked alone would move the mark but leave the visible controls and the file name as
    // they were for the previous kind.
    VociTipoExport[size_t(i)]->setChecked(true);
    EditTipoExportClick();
}

// Adapts the dialog to the chosen kind in two steps: it shows the controls that matter for it,
// then replaces the name field. Whatever the user typed there is lost when a kind is clicked.
void TQIBEspForm::EditTipoExportClick() {
    const int i = ItemIndex();
    CheckSaltaIntestazioni->setVisible(i == 0);
    const bool testo = i == 0;
    for (QWidget* w :
         std::initializer_list<QWidget*>{ButtonSeparatore, EditSeparatore, ButtonLunghezzaFissa,
                                         CheckStampaMemoEstesi, LabelTag, EditTagSostRitornoCapo})
        w->setVisible(testo);
    // This box depends on two controls, the kind and the memo box, so it is left out of the loop
    // above.
    CheckRTFInChiaro->setVisible(testo && CheckStampaMemoEstesi->isChecked());
    // The table kind (item 1) takes no folder, and OKButton skips the folder check for the same
    // item.
    const bool cartella = i != 1;
    ButtonPercorso->setVisible(cartella);
    EditPercorso->setVisible(cartella);
    EditPercorso->setEnabled(cartella);
    ButtonNomeFile->setText(i == 1 ? QStringLiteral("Nome Tabella")
                                   : QStringLiteral("Nome del File"));
    // Names start from NomeFileIniziale and not from the current text, so changes of kind do not
    // pile up. With "CLIENTI.CSV", Excel gives "CLIENTI.xls", then Excel X gives "CLIENTI.xlsx",
    // and going back to text restores "CLIENTI.CSV".
    switch (i) {
    case 0:
        EditNomeFile->setText(NomeFileIniziale);
        break;
    case 1:
        EditNomeFile->setText(QStringLiteral("EXPORT"));
        break;
    case 2:
    case 4:
    case 5:
        EditNomeFile->setText(SenzaEstensione(NomeFileIniziale) + QStringLiteral(".xls"));
        break;
    case 3:
        EditNomeFile->setText(SenzaEstensione(NomeFileIniziale) + QStringLiteral(".xlsx"));
        break;
    default:
        break;
    }
}

// Swaps ";" and "|" with the state of the box and leaves any other separator alone, so a ","
// survives both clicks. A "|" typed by hand also becomes ";" when the box is cleared.
void TQIBEspForm::ButtonLunghezzaFissaClick() {
    if (ButtonLunghezzaFissa->isChecked()) {
        if (EditSeparatore->text() == QLatin1String(";"))
            EditSeparatore->setText(QStringLiteral("|"));
    } else if (EditSeparatore->text() == QLatin1String("|")) {
        EditSeparatore->setText(QStringLiteral(";"));
    }
}

void TQIBEspForm::CheckStampaMemoEstesiClick() {
    // The same condition as in EditTipoExportClick, tested again here because either control may
    // be the last to change.
    CheckRTFInChiaro->setVisible(CheckStampaMemoEstesi->isChecked() && ItemIndex() == 0);
}

void TQIBEspForm::ButtonPercorsoClick() {
    QFileDialog dialogo(this, QStringLiteral("Selezionare la cartella"),
                        paths::ToNative(EditPercorso->text()));
    dialogo.setObjectName(QStringLiteral("SelezionaCartella"));
    dialogo.setFileMode(QFileDialog::Directory);
    dialogo.setOption(QFileDialog::ShowDirsOnly, true);
    if (ShowModal(&dialogo) != QDialog::Accepted || dialogo.selectedFiles().isEmpty())
        return;
    QString cartella = dialogo.selectedFiles().first();
    // OKButton joins folder and name by plain concatenation, so the folder needs its separator at
    // the end: "/dati/export" becomes "/dati/export\". Uses of the path on disk pass through
    // paths::ToNative.
    if (!cartella.endsWith(QLatin1Char('/')) && !cartella.endsWith(QLatin1Char('\\')))
        cartella += QLatin1Char('\\');
    // Tested before the field and the INI file are touched, so a refused folder leaves both as
    // they were.
    if (!formats::IsWin1252Encodable(cartella)) {
        ShowMessage(MsgType::Warning,
                    QStringLiteral("Il carattere \"%1\" non può essere salvato nelle impostazioni "
                                   "(solo caratteri Windows-1252): scegliere un'altra cartella.")
                        .arg(formats::FirstNonWin1252Character(cartella)),
                    MsgButtons::Ok, this);
        return;
    }
    EditPercorso->setText(cartella);
    // Stored at once, so the choice remains even if the dialog is then cancelled. OKButton does
    // not write this key: a folder typed by hand serves the current export only.
    SalvaParametro(QStringLiteral("Directory export Query"), cartella);
}

void TQIBEspForm::ButtonEsegExcelClick() {
    QFileDialog dialogo(this, QStringLiteral("Eseguibile Excel"));
    dialogo.setObjectName(QStringLiteral("OpenDialogEsegExcel"));
    dialogo.setFileMode(QFileDialog::ExistingFile);
    // Programs here have no extension of their own: every file is offered too.
    dialogo.setNameFilters(
        {QStringLiteral("File exe (*.exe)"), QStringLiteral("Tutti i file (*)")});
    // Unlike the folder, the chosen program only fills the field here; OKButton stores it.
    if (ShowModal(&dialogo) == QDialog::Accepted && !dialogo.selectedFiles().isEmpty())
        EditEseguibileExcel->setText(dialogo.selectedFiles().first());
}

void TQIBEspForm::ButtonExcelPreimpostatoClick() {
    QFileDialog dialogo(this, QStringLiteral("Excel preimpostato"));
    dialogo.setObjectName(QStringLiteral("OpenDialogExcelPreimp"));
    dialogo.setFileMode(QFileDialog::ExistingFile);
    if (ShowModal(&dialogo) == QDialog::Accepted && !dialogo.selectedFiles().isEmpty())
        EditExcelPreimpostato->setText(dialogo.selectedFiles().first());
}

// Works in two phases: all the checks come first, then the results are handed over. A refusal
// therefore leaves the caller's strings, the fields and the INI file unchanged.
bool TQIBEspForm::OKButton() {
    // Returns false so that a check can report, move the focus to the field at fault and leave
    // OKButton in one statement.
    auto rifiuta = [this](QLineEdit* e, const QString& testo) {
        ShowMessage(MsgType::Warning, testo, MsgButtons::Ok, this);
        e->setFocus();
        return false;
    };
    const QString nome = EditNomeFile->text();
    const int tipo = ItemIndex();
    // Trimming serves this test alone: a name of blanks is refused, but blanks around a real name
    // are kept.
    if (nome.trimmed().isEmpty())
        return rifiuta(EditNomeFile, tipo == 1 ? QStringLiteral("Specificare il nome della tabella")
                                               : QStringLiteral("Specificare il nome del file"));
    if (nome.contains(QLatin1Char('/')) || nome.contains(QLatin1Char('\\')))
        return rifiuta(EditNomeFile,
                       QStringLiteral("Il nome del file non può contenere cartelle (\"\\\" o "
                                      "\"/\"): la cartella si sceglie con \"Selez.Percorso\""));
    const struct {
        QLineEdit* e;
        const char* cosa;
    } testi[] = {{EditNomeFile, "nel nome del file"},
                 {EditPercorso, "nella cartella di esportazione"},
                 {EditEseguibileExcel, "nell'eseguibile Excel"},
                 {EditExcelPreimpostato, "nell'Excel preimpostato"},
                 {EditTagSostRitornoCapo, "nel tag del ritorno a capo"}};
    // Stops at the first field in list order that cannot be encoded, so the user sees one message
    // at a time.
    for (const auto& t : testi)
        if (!formats::IsWin1252Encodable(t.e->text()))
            return rifiuta(t.e, QStringLiteral("Il carattere \"%1\" %2 non può essere salvato "
                                               "(solo caratteri Windows-1252)")
                                    .arg(formats::FirstNonWin1252Character(t.e->text()),
                                         QString::fromUtf8(t.cosa)));
    if (tipo != 1 && !QFileInfo(paths::ToNative(EditPercorso->text())).isDir())
        return rifiuta(EditPercorso, QStringLiteral("La cartella di esportazione non esiste:\r") +
                                         EditPercorso->text());

    // For example, "C:\Export\" and "CLIENTI.xls" give "C:\Export\CLIENTI.xls".
    nomeFile_ = EditPercorso->text() + EditNomeFile->text();
    separatore_ = EditSeparatore->text();
    // The index is the enumeration value, for example 3 for ExcelX; max turns "nothing chosen"
    // (-1) into Testo.
    TipoEsportazione = TTipoEsportazione(std::max(0, tipo));
    StampaMemoEstesi =
        CheckStampaMemoEstesi->isChecked() ? QStringLiteral("Si") : QStringLiteral("No");
    TagRitornoCapo = EditTagSostRitornoCapo->text();
    ProgrammaExcel = EditEseguibileExcel->text();
    // These four values come back at the next opening for the same company. The separator and the
    // kind are not stored here.
    SalvaParametro(QStringLiteral("StampaMemoEstesi"), StampaMemoEstesi);
    SalvaParametro(QStringLiteral("StampaMemoEstesiTag"), TagRitornoCapo);
    SalvaParametro(QStringLiteral("Programma riferimento Excel"), ProgrammaExcel);
    SalvaParametro(QStringLiteral("Excel Preimpostato"), EditExcelPreimpostato->text());
    return true;
}

void TQIBEspForm::OKBtnClick() {
    if (!OKButton())
        return;
    // kEsitoOk equals QDialog::Accepted (1), but 2 and 8 match neither Accepted nor Rejected, so
    // results should be compared with the kEsito constants.
    EsitoEsportazione = kEsitoOk;
    done(kEsitoOk);
}

// Esc and the window's close button do not pass here: QDialog then ends with result 0 and
// EsitoEsportazione keeps its initial 0, so a cancelled dialog can show either 0 or 2.
void TQIBEspForm::CancelBtnClick() {
    EsitoEsportazione = kEsitoAnnulla;
    done(kEsitoAnnulla);
}

void TQIBEspForm::BitBtnApriExcelClick() {
    // Checked ahead of OKButton, which would already have filled the caller's strings and saved
    // the options.
    if (EditEseguibileExcel->text().isEmpty()) {
        ShowMessage(MsgType::Warning, QStringLiteral("Impostare prima l'eseguibile Excel"),
                    MsgButtons::Ok, this);
        return;
    }
    if (!OKButton())
        return;
    EsitoEsportazione = kEsitoApriExcel;
    done(kEsitoApriExcel);
}

} // namespace reports
