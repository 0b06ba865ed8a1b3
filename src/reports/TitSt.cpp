// The print dialog and the print command of the builder's result view.

#include "TitSt.h"

#include "DataSet.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "Gentabst.h"
#include "IBLquery.h"
#include "IniFile.h"
#include "MessageBox.h"
#include "Paths.h"
#include "Reports.h"
#include "TabX.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace reports {

namespace {

const QString kFiltroLst = QStringLiteral("File report (*.lst)|*.lst|Tutti i file (*.*)|*.*");
const QString kFiltroRpt =
    QStringLiteral("File report di stampa veloce (*.rpt)|*.rpt|Tutti i file (*.*)|*.*");

// "Descrizione (*.x)|*.x|..." as the file dialog's name filters.
QStringList Filtri(const QString& filtro) {
    // kFiltroLst splits into four pieces, and those at 0 and 2 are kept: "File report (*.lst)" and
    // "Tutti i file (*.*)". Qt reads the pattern from the parentheses, so the bare patterns
    // between them are not needed.
    const QStringList parti = filtro.split(QLatin1Char('|'));
    QStringList r;
    for (int i = 0; i + 1 < parti.size(); i += 2)
        r << parti[i];
    return r;
}

// A folder as text for comparison: native, upper case, with a trailing separator.
QString CartellaConfronto(const QString& cartella) {
    // Windows folders do not differ by case, and cleanPath drops a trailing separator except at a
    // root, hence the check before adding one. "c:/app/report" and "C:/App/Report/" both become
    // "C:/APP/REPORT/".
    QString c = QDir::cleanPath(paths::ToNative(cartella)).toUpper();
    if (!c.endsWith(QLatin1Char('/')))
        c += QLatin1Char('/');
    return c;
}

TStampaTesto& SostitutoTesto() {
    // Being local, the object is built at first use, so a substitute can be set even while other
    // static objects are still being initialised.
    static TStampaTesto s;
    return s;
}

} // namespace

void ImpostaStampaTesto(TStampaTesto sostituto) {
    // Replaces the former substitute. With an empty one, ButtonStampaClick goes back to
    // StampaTabellaTesto.
    SostitutoTesto() = std::move(sostituto);
}

// ---- TRadioGroup -----------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& titolo, const QStringList& voci, QWidget* parent)
    : QWidget(parent), gruppo_(new QButtonGroup(this)) {
    auto* box = new QGroupBox(titolo, this);
    auto* esterno = new QVBoxLayout(this);
    esterno->setContentsMargins(0, 0, 0, 0);
    esterno->addWidget(box);
    auto* l = new QVBoxLayout(box);
    for (int i = 0; i < voci.size(); ++i) {
        auto* b = new QRadioButton(voci[i], box);
        b->setObjectName(QStringLiteral("%1Item%2").arg(objectName()).arg(i));
        // The button's id is its position in the list, which lets ItemIndex return checkedId
        // directly.
        gruppo_->addButton(b, i);
        l->addWidget(b);
    }
    // idClicked follows a click, by the user or through ClickItem, and not a setChecked from code.
    // SetItemIndex therefore changes the choice without running the handlers.
    connect(gruppo_, &QButtonGroup::idClicked, this, &TRadioGroup::clicked);
}

int TRadioGroup::ItemIndex() const {
    // Gives -1 when no button is checked.
    return gruppo_->checkedId();
}

void TRadioGroup::SetItemIndex(int indice) {
    if (QAbstractButton* b = gruppo_->button(indice)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
    // are cleared. An index without a button, such as -1 or 7, ends up here and leaves nothing
    // chosen.
    gruppo_->setExclusive(false);
    for (QAbstractButton* b : gruppo_->buttons())
        b->setChecked(false);
    gruppo_->setExclusive(true);
}

void TRadioGroup::ClickItem(int indice) {
    if (QAbstractButton* b = gruppo_->button(indice))
        b->click();
}

// ---- TTitStForm ------------------------------------------------------------------------------

QString TTitStForm::FileIni() {
    // The constructor and OKBtnClick both take the path from here, so options are read from the
    // file they were saved in.
    return paths::ToNative(FileIniDorvane(QCoreApplication::applicationFilePath()));
}

TTitStForm::TTitStForm(QWidget* owner, QString& note, const QString& ditta, bool& numeraPagine,
                       QString& titolo)
    : QDialog(owner), note_(note), numeraPagine_(numeraPagine), titolo_(titolo) {
    setObjectName(QStringLiteral("TitStForm"));
    setWindowTitle(QStringLiteral("Dialog"));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                   ~Qt::WindowContextHelpButtonHint);
    // The company name is the INI section, so each company keeps its own print options.
    SezioneIni = ditta;

    // Names a widget and hands it back with its own type. The widgets have the dialog as parent,
    // so Qt deletes them with it.
    auto crea = [this](auto* w, const char* nome) {
        w->setObjectName(QLatin1String(nome));
        return w;
    };
    EditTitolo = crea(new QLineEdit(this), "EditTitolo");
    EditNoteDefault = crea(new QLineEdit(this), "EditNoteDefault");
    RadioGroup1 = new TRadioGroup(QStringLiteral("Tipo report:"),
                                  {QStringLiteral("Avanzato personalizzabile"),
                                   QStringLiteral("Semplice personalizzabile"),
                                   QStringLiteral("Semplice/Veloce")},
                                  this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    CheckNumeraPagine =
        crea(new QCheckBox(QStringLiteral("Numera pagine"), this), "CheckNumeraPagine");
    CheckStampaMemoEstesi = crea(new QCheckBox(QStringLiteral("Stampa campi memo estesi"), this),
                                 "CheckStampaMemoEstesi");
    RadioGroup2 = new TRadioGroup(
        QString(), {QStringLiteral("Stampa Verticale"), QStringLiteral("Stampa Orizzontale")},
        this);
    RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    LabelNumeroRigheStQuery = crea(new QLabel(QStringLiteral("Numero righe per pagina:"), this),
                                   "LabelNumeroRigheStQuery");
    EditNumeroRigheStQuery = crea(new QLineEdit(this), "EditNumeroRigheStQuery");
    EditNomeReport = crea(new QLineEdit(this), "EditNomeReport");
    ButtonSfoglia = crea(new QPushButton(QStringLiteral("Sfoglia"), this), "ButtonSfoglia");
    ButtonFontStampa = crea(new QPushButton(QStringLiteral("Font"), this), "ButtonFontStampa");
    ButtonEditReport =
        crea(new QPushButton(QStringLiteral("Edita report"), this), "ButtonEditReport");
    OKBtn = crea(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    CancelBtn = crea(new QPushButton(QStringLiteral("Annulla"), this), "CancelBtn");
    OKBtn->setDefault(true);

    auto* g = new QGridLayout(this);
    int r = 0;
    g->addWidget(new QLabel(QStringLiteral("Titolo:"), this), r, 0);
    g->addWidget(EditTitolo, r++, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Note def.:"), this), r, 0);
    g->addWidget(EditNoteDefault, r++, 1, 1, 3);
    g->addWidget(RadioGroup1, r, 0, 2, 2);
    g->addWidget(CheckNumeraPagine, r, 2, 1, 2);
    g->addWidget(CheckStampaMemoEstesi, r + 1, 2, 1, 2);
    r += 2;
    g->addWidget(RadioGroup2, r, 0, 1, 2);
    g->addWidget(LabelNumeroRigheStQuery, r, 2);
    g->addWidget(EditNumeroRigheStQuery, r++, 3);
    g->addWidget(new QLabel(QStringLiteral("Nome file report:"), this), r, 0);
    g->addWidget(EditNomeReport, r, 1);
    g->addWidget(ButtonSfoglia, r, 2);
    g->addWidget(ButtonFontStampa, r++, 3);
    auto* pulsanti = new QHBoxLayout;
    pulsanti->addWidget(ButtonEditReport);
    pulsanti->addStretch();
    pulsanti->addWidget(OKBtn);
    pulsanti->addWidget(CancelBtn);
    g->addLayout(pulsanti, r, 0, 1, 4);

    // The initial state: the title passed in and the company's print options.
    const IniFile ini(FileIni());
    EditTitolo->setText(titolo_);
    EditNoteDefault->setText(ini.ReadString(SezioneIni, QStringLiteral("NoteStampaDefault")));
    // A stored number outside 0 to 2 leaves no kind chosen; ItemIndex is then -1 and the print
    // command stops without printing.
    RadioGroup1->SetItemIndex(ini.ReadInteger(SezioneIni, QStringLiteral("TipoStampa"), 0));
    CheckNumeraPagine->setChecked(true);
    StampaMemoEstesi =
        ini.ReadString(SezioneIni, QStringLiteral("StampaMemoEstesi"), QStringLiteral("No"));
    CheckStampaMemoEstesi->setChecked(StampaMemoEstesi == QLatin1String("Si"));
    RadioGroup2->SetItemIndex(ini.ReadInteger(SezioneIni, QStringLiteral("OrientamentoStampa"), 0));
    RigheStampa =
        ini.ReadString(SezioneIni, QStringLiteral("RigheStampaQuery"), QStringLiteral("50"));
    EditNumeroRigheStQuery->setText(RigheStampa);
    ReportScelto = ini.ReadString(SezioneIni, QStringLiteral("ReportQuery"));

    // Both fonts must be set before RadioGroup1Click, which copies the advanced one into
    // FontDialogo for kind 0 and puts Courier New there for kind 1. Arial 10 therefore lasts only
    // when neither is selected.
    FontAvanzato = QFont(QStringLiteral("Arial"));
    FontAvanzato.setPointSize(8);
    FontDialogo = QFont(QStringLiteral("Arial"));
    FontDialogo.setPointSize(10);
    // Called by hand, because SetItemIndex above sends no click and the controls would not yet fit
    // the chosen kind.
    RadioGroup1Click();
    // Must follow RadioGroup1Click, which empties this box for kinds 0 and 1 and writes TEXT for
    // kind 2; set earlier, the saved report name would be lost.
    EditNomeReport->setText(ReportScelto);

    connect(RadioGroup1, &TRadioGroup::clicked, this, [this] { RadioGroup1Click(); });
    // The orientation is written into the generated layout, so the owner has to hear of a change.
    connect(RadioGroup2, &TRadioGroup::clicked, this, [this] {
        if (OnOpzioni)
            OnOpzioni();
    });
    for (QCheckBox* c : {CheckNumeraPagine, CheckStampaMemoEstesi})
        connect(c, &QCheckBox::clicked, this, [this] {
            if (OnOpzioni)
                OnOpzioni();
        });
    connect(ButtonSfoglia, &QPushButton::clicked, this, [this] { ButtonSfogliaClick(); });
    connect(ButtonFontStampa, &QPushButton::clicked, this, [this] {
        // With a handler set, its owner opens the font dialog and can react to the result;
        // otherwise the dialog opens it by itself.
        if (OnFontStampa)
            OnFontStampa();
        else
            EseguiFontDialog();
    });
    connect(ButtonEditReport, &QPushButton::clicked, this, [this] {
        if (OnEditReport)
            OnEditReport();
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

TTitStForm::~TTitStForm() = default;

void TTitStForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EditTitolo->setFocus();
}

void TTitStForm::RadioGroup1Click() {
    const int tipo = RadioGroup1->ItemIndex();
    // Kinds 1 and 2 are the text tables, the only ones with a number of rows per page.
    const bool testo = tipo == 1 || tipo == 2;
    if (tipo == 0) {
        ButtonFontStampa->show();
        ButtonEditReport->show();
        EditNomeReport->clear();
        FontDialogo = FontAvanzato;
        RadioGroup2->show();
    } else if (testo) {
        ButtonFontStampa->hide();
        ButtonEditReport->hide();
    }
    LabelNumeroRigheStQuery->setVisible(testo);
    EditNumeroRigheStQuery->setVisible(testo);
    if (tipo == 1) {
        EditNomeReport->clear();
        // The branch for the text kinds has just hidden the font button. Kind 1 needs it back,
        // while kind 2 leaves it hidden, so this must stay below that branch.
        ButtonFontStampa->show();
        QFont courier(QStringLiteral("Courier New"));
        courier.setPointSize(8);
        FontDialogo = courier;
        RadioGroup2->hide();
    } else if (tipo == 2) {
        EditNomeReport->setText(QStringLiteral("TEXT"));
        RadioGroup2->hide();
    }
}

void TTitStForm::ButtonSfogliaClick() {
    QFileDialog dialogo(this);
    dialogo.setObjectName(QStringLiteral("OpenDialog1"));
    dialogo.setFileMode(QFileDialog::ExistingFile);
    dialogo.setNameFilters(Filtri(RadioGroup1->ItemIndex() == 2 ? kFiltroRpt : kFiltroLst));
    dialogo.setDirectory(CartellaIniziale);
    if (ShowModal(&dialogo) != QDialog::Accepted || dialogo.selectedFiles().isEmpty())
        return;
    const QFileInfo scelto(dialogo.selectedFiles().constFirst());
    // Only the file's name is kept, and the print command rebuilds the path under its Report
    // folder. A file chosen elsewhere would not be found again, or one of the same name would be
    // printed in its place.
    if (CartellaConfronto(scelto.absolutePath()) != CartellaConfronto(CartellaIniziale)) {
        ShowMessage(MsgType::Warning,
                    QStringLiteral("Attenzione: Sono ammessi report presenti nella directory ") +
                        CartellaIniziale,
                    MsgButtons::Ok, this);
        return;
    }
    // Only the last extension goes, as the print command adds ".lst" again: "vendite.2.lst" is
    // kept as "vendite.2".
    ReportScelto = scelto.completeBaseName();
    EditNomeReport->setText(ReportScelto);
}

bool TTitStForm::EseguiFontDialog() {
    QFontDialog dialogo(FontDialogo, this);
    dialogo.setObjectName(QStringLiteral("FontDialog1"));
    if (ShowModal(&dialogo) != QDialog::Accepted)
        return false;
    // The choice is stored only on acceptance, and the returned true tells the print command that
    // the generated layout is out of date.
    FontDialogo = dialogo.selectedFont();
    return true;
}

void TTitStForm::OKBtnClick() {
    // What the boxes hold goes into the INI file and the report: it must be Windows-1252 text.
    for (QLineEdit* e : {EditTitolo, EditNoteDefault, EditNomeReport, EditNumeroRigheStQuery})
        if (!BoxArchiveCanHold(e))
            return;
    // The row count stays text here, even if it is no number; the print command converts it and
    // falls back to 50.
    RigheStampa = EditNumeroRigheStQuery->text();
    ReportScelto = EditNomeReport->text();
    StampaMemoEstesi =
        CheckStampaMemoEstesi->isChecked() ? QStringLiteral("Si") : QStringLiteral("No");
    IniFile ini(FileIni());
    ini.WriteString(SezioneIni, QStringLiteral("RigheStampaQuery"), RigheStampa);
    ini.WriteString(SezioneIni, QStringLiteral("ReportQuery"), ReportScelto);
    ini.WriteString(SezioneIni, QStringLiteral("NoteStampaDefault"), EditNoteDefault->text());
    ini.WriteString(SezioneIni, QStringLiteral("StampaMemoEstesi"), StampaMemoEstesi);
    ini.WriteInteger(SezioneIni, QStringLiteral("TipoStampa"), RadioGroup1->ItemIndex());
    ini.WriteInteger(SezioneIni, QStringLiteral("OrientamentoStampa"), RadioGroup2->ItemIndex());
    // From here on the caller's own variables change, through the references taken in the
    // constructor.
    note_ = EditNoteDefault->text();
    numeraPagine_ = CheckNumeraPagine->isChecked();
    titolo_ = EditTitolo->text();
    // The print command goes on only when this is 1, so it must be set before the dialog closes.
    EsitoDialogo = 1;
    accept();
}

void TTitStForm::CancelBtnClick() {
    EsitoDialogo = 2;
    reject();
}

// ---- the print command -----------------------------------------------------------------------

namespace {

void CopiaFont(const QFont& da, QFont& a) {
    a.setFamily(da.family());
    // A font sized in pixels has no positive point size and is copied by its pixels. Attributes
    // not listed here keep the target's values.
    if (da.pointSizeF() > 0)
        a.setPointSizeF(da.pointSizeF());
    else
        a.setPixelSize(da.pixelSize());
    a.setBold(da.bold());
    a.setItalic(da.italic());
    a.setUnderline(da.underline());
    a.setStrikeOut(da.strikeOut());
}

} // namespace

void ButtonStampaClick(TIBLQueryForm& f) {
    TStatoStampaQuery& s = f.Stampa;
    // An empty base folder, or one left at C:\WINDOWS, is replaced by the current folder with a
    // closing separator. The report paths below are built on it.
    if (f.DirectoryBase.isEmpty() || f.DirectoryBase == QLatin1String("C:\\WINDOWS"))
        f.DirectoryBase = QDir::currentPath() + QLatin1Char('/');
    // Forces the width into 45 to 100: 30 becomes 45 and 120 becomes 100.
    s.LarghezzaValoreRecord = std::clamp(s.LarghezzaValoreRecord, 45, 100);
    s.TitoloReport = QStringLiteral("Ditta: ") + f.Ditta + QStringLiteral(" Tabella: ") +
                     f.TabellaPrincipale + QStringLiteral("  Data: ") +
                     formats::DateToStr(QDate::currentDate());
    // The notes start empty and are filled through the dialog's reference on OK. The dialog shows
    // the company's saved default notes instead.
    s.NoteReport.clear();

    TTitStForm dialogo(&f, s.NoteReport, f.Ditta, s.NumerazioneTesto, s.TitoloReport);
    dialogo.setFont(f.font());
    dialogo.CartellaIniziale = PercorsoSotto(f.DirectoryBase, QStringLiteral("Report"));
    // The handlers refer to the dialog that owns them, so they last no longer than it does.
    dialogo.OnEditReport = [&f, &dialogo] { ButtonEditReportClick(f, dialogo); };
    dialogo.OnFontStampa = [&f, &dialogo] {
        if (dialogo.EseguiFontDialog())
            f.LayoutGenerato = false;
    };
    // The layout on disk holds the options as they were when it was written, so a changed one
    // forces it to be generated again.
    dialogo.OnOpzioni = [&f] { f.LayoutGenerato = false; };

    // A font chosen with the builder's own font button is the start of the advanced one.
    if (f.FontRisposta != f.font()) {
        CopiaFont(f.FontRisposta, dialogo.FontAvanzato);
        // FontDialogo follows at once only when the advanced kind is showing. For the others the
        // new font waits in FontAvanzato until that kind is clicked.
        if (dialogo.RadioGroup1->ItemIndex() == 0)
            dialogo.FontDialogo = dialogo.FontAvanzato;
    }
    // The dialog's edit button can generate a layout while the dialog is open, and that reads
    // FontReport, so it must be filled beforehand. The copy after closing picks up the final
    // choice.
    CopiaFont(dialogo.FontDialogo, s.FontReport);
    ShowModal(&dialogo);
    CopiaFont(dialogo.FontDialogo, s.FontReport);

    const int tipo = dialogo.RadioGroup1->ItemIndex();
    // A layout belongs to one report kind. This comparison and the option copies below also run
    // after a cancel, which is only sorted out afterwards.
    if (tipo != f.TipoLayout) {
        f.TipoLayout = tipo;
        f.LayoutGenerato = false;
    }
    s.OpzioneNumeraPagine = dialogo.CheckNumeraPagine->isChecked();
    s.OpzioneMemoEstesi = dialogo.CheckStampaMemoEstesi->isChecked();
    if (dialogo.EsitoDialogo != 1)
        return;

    if (tipo == 1 || tipo == 2) {
        // Text that is not a number, such as "abc", gives 50 rows.
        const int righe = formats::TryStrToInt(dialogo.RigheStampa).value_or(50);
        // A substitute set through ImpostaStampaTesto takes the place of the built-in text report
        // and receives the same arguments.
        if (SostitutoTesto())
            SostitutoTesto()(f, tipo, dialogo.EditNomeReport->text(), s.OpzioneMemoEstesi, righe);
        else
            reports::StampaTabellaTesto(f, tipo, dialogo.EditNomeReport->text(),
                                        s.OpzioneMemoEstesi, righe);
        return;
    }
    // With no kind chosen the index is -1, and nothing is printed.
    if (tipo != 0)
        return;
    const QString temporaneo =
        PercorsoSotto(f.DirectoryBase, QStringLiteral("Report\\QXTTemp.lst"));
    const QString nome = dialogo.EditNomeReport->text();
    if (!nome.isEmpty()) {
        const QString percorso = PercorsoSotto(f.DirectoryBase, QStringLiteral("Report\\") + nome +
                                                                    QStringLiteral(".lst"));
        // An existing named report is printed as it stands. If it is absent, the user may accept
        // the standard layout, which is then written afresh to the temporary file and not under
        // the given name.
        if (QFileInfo(percorso).isFile()) {
            StampaReportLstAvanzato(f, 512, percorso, &dialogo);
        } else if (ShowMessage(MsgType::Information,
                               QStringLiteral("Report di tipo LST non trovato. Stampo con "
                                              "tracciati standard?"),
                               MsgButtons::YesNo, &f) == MsgResult::Yes) {
            if (CreaFileLSTAvanzato(f, temporaneo, &dialogo))
                StampaReportLstAvanzato(f, 512, temporaneo, &dialogo);
        }
        return;
    }
    // Without a name the temporary layout is written only if it is out of date. One already opened
    // in the designer from this dialog is printed with its edits, and after the print the flag is
    // cleared for the next time.
    if (!f.LayoutGenerato && !CreaFileLSTAvanzato(f, temporaneo, &dialogo))
        return;
    StampaReportLstAvanzato(f, 512, temporaneo, &dialogo);
}

void AllestisciStampa(TIBLQueryForm& f) {
    // Ties the form's print event to this command. Exceptions derived from std::exception are
    // shown as a message here instead of travelling on into Qt's event handling, which does not
    // support them.
    f.OnStampa = [](TIBLQueryForm* form) {
        try {
            ButtonStampaClick(*form);
        } catch (const std::exception& e) {
            ShowMessage(MsgType::Error, QString::fromUtf8(e.what()), MsgButtons::Ok, form);
        }
    };
}

} // namespace reports
