/*
 * Shows the two archive settings of the launch module and writes them back. The constructor builds
 * the controls and fills them last; "Ok" stores path and mode and then closes, "Cancel" closes
 * without storing. Both end in closeEvent, which frees the data module and the context through
 * Libera, and the destructor calls it again for a window deleted without being closed. The
 * functions at the top convert stored text and filter strings into what the widgets take.
 */
#include "Impo.h"

#include "DMVerdixLanci.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "MessageBox.h"
#include "Paths.h"
#include "RQXTGrid.h"
#include "TabX.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace impostazioni {

QStringList FiltriDialogo(const QString& filtro) {
    const QStringList parti = filtro.split(QLatin1Char('|'));
    QStringList filtri;
    for (int i = 0; i + 1 < parti.size(); i += 2) {
        const QStringList modelli = parti[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        filtri << parti[i] + QStringLiteral(" (") + modelli.join(QLatin1Char(' ')) +
                      QLatin1Char(')');
    }
    return filtri;
}

// The position in this list is the number stored in the archive, so reordering it would change the
// meaning of values already saved. The list is built once and lives as long as the program, which
// makes the returned reference safe to keep.
const QStringList& TipiOperativita() {
    static const QStringList tipi = {QStringLiteral("MASTER"), QStringLiteral("SLAVE")};
    return tipi;
}

int IndiceTipoOperativita(const QString& memorizzato) {
    const int indice = formats::TryStrToInt(memorizzato).value_or(0);
    // With two modes the last index is 1: "7" gives 1, "-3" gives -1 and empty text gives 0. The
    // cast gives std::min two arguments of the same type.
    return indice < 0 ? -1 : std::min(indice, int(TipiOperativita().size()) - 1);
}

} // namespace impostazioni

// ---------------------------------------------------------------------------------------------
// The window

namespace {

QPushButton* NuovoPulsante(QWidget* parent, const char* nome, const QString& testo, int larghezza,
                           int altezza) {
    auto* b = new QPushButton(testo, parent);
    b->setObjectName(QLatin1String(nome));
    b->setFixedSize(larghezza, altezza);
    // Without auto-default a focused button does not take Enter for itself; the key goes up to the
    // window, where keyPressEvent decides.
    b->setAutoDefault(false);
    return b;
}

void ImpostaCarattere(QWidget* w) {
    w->setFont(CarattereTahoma(w->font(), 13));
}

} // namespace

// The module must not be null, since its context is read at once.
TImpoForm::TImpoForm(QWidget* owner, TDataModuleVerdixLanci* modulo)
    : QWidget(owner, Qt::Window), modulo_(modulo), contesto_(modulo->Contesto()) {
    setObjectName(QStringLiteral("ImpoForm"));
    // close() is enough to get rid of the window; no caller has to delete it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    ImpostaCarattere(this);
    setWindowTitle(QStringLiteral("Impostazioni - Utente: ") + contesto_->NomeUser +
                   QStringLiteral(" - Ditta: ") + contesto_->Ditta);
    SetWindowIconFromFile(
        this, paths::ToNative(paths::BaseDirectory() + QStringLiteral("Grafica\\VerdixLanci.ICO")));

    ButtonDBProduzLanci =
        NuovoPulsante(this, "ButtonDBProduzLanci", QStringLiteral("&DB produz. lanci"), 116, 21);
    ButtonDBProduzLanci->setFlat(true);
    EditDBProduzLanci = new QLineEdit(this);
    EditDBProduzLanci->setObjectName(QStringLiteral("EditDBProduzLanci"));
    EditDBProduzLanci->setFixedSize(644, 24);

    RadioTipoOperativitaVerdixLanci = new TRadioGroup(
        QStringLiteral("Tipo operatività Verdix Lanci"), impostazioni::TipiOperativita(), 2, this);
    RadioTipoOperativitaVerdixLanci->setObjectName(
        QStringLiteral("RadioTipoOperativitaVerdixLanci"));
    RadioTipoOperativitaVerdixLanci->setFixedSize(300, 105);

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    PanelBottom->setFixedHeight(54);
    ButtonOk = NuovoPulsante(PanelBottom, "ButtonOk", QStringLiteral("Ok"), 75, 28);
    ButtonOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    // Qt acts on a default button by itself only inside a QDialog. This is a plain QWidget, so
    // keyPressEvent has to give Enter its effect.
    ButtonOk->setDefault(true);
    ButtonCancel = NuovoPulsante(PanelBottom, "ButtonCancel", QStringLiteral("Cancel"), 75, 28);
    ButtonCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    connect(ButtonDBProduzLanci, &QPushButton::clicked, this,
            [this] { ButtonDBProduzLanciClick(); });
    connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    // The path's row at the top left, the mode centred below it, the buttons at the bottom.
    auto* riga = new QHBoxLayout;
    riga->setContentsMargins(8, 8, 8, 0);
    riga->setSpacing(4);
    riga->addWidget(ButtonDBProduzLanci, 0, Qt::AlignVCenter);
    riga->addWidget(EditDBProduzLanci, 0, Qt::AlignVCenter);
    riga->addStretch(1);
    auto* centro = new QHBoxLayout;
    centro->addStretch(1);
    centro->addWidget(RadioTipoOperativitaVerdixLanci);
    centro->addStretch(1);
    auto* bottoni = new QHBoxLayout(PanelBottom);
    bottoni->setContentsMargins(0, 0, 0, 12);
    bottoni->setSpacing(8);
    bottoni->addStretch(1);
    bottoni->addWidget(ButtonOk, 0, Qt::AlignBottom);
    bottoni->addWidget(ButtonCancel, 0, Qt::AlignBottom);
    bottoni->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(riga);
    layout->addSpacing(16);
    layout->addLayout(centro);
    layout->addStretch(1);
    layout->addWidget(PanelBottom);

    resize(800, 277);
    // A first placing, made before the window has a frame; showEvent repeats it once the window is
    // shown.
    CenterOnScreen(this);

    // If one of these reads throws, the destructor does not run, because the object was never
    // completed. Libera is therefore not called and the caller still has both objects to free.
    EditDBProduzLanci->setText(contesto_->ValoreTabX(impostazioni::kDBProduzLanci, false));
    RadioTipoOperativitaVerdixLanci->SetItemIndex(impostazioni::IndiceTipoOperativita(
        contesto_->ValoreTabX(impostazioni::kTipoOperativita, false)));
}

TImpoForm::~TImpoForm() {
    Libera();
}

// May be called more than once: the pointers are cleared after deletion, and deleting null does
// nothing. The usual sequence is closeEvent first, then the destructor.
void TImpoForm::Libera() noexcept {
    delete modulo_;
    modulo_ = nullptr;
    delete contesto_;
    contesto_ = nullptr;
}

void TImpoForm::ButtonDBProduzLanciClick() {
    QFileDialog dialogo(this, QStringLiteral("Apri"));
    dialogo.setObjectName(QStringLiteral("OpenDialogDBProduzLanci"));
    // Qt wants this option set before the dialog's other properties, so it comes first.
    dialogo.setOption(QFileDialog::DontUseNativeDialog);
    dialogo.setOption(QFileDialog::HideNameFilterDetails);
    dialogo.setAcceptMode(QFileDialog::AcceptOpen);
    dialogo.setFileMode(QFileDialog::ExistingFile);
    dialogo.setNameFilters(impostazioni::FiltriDialogo(impostazioni::kFiltroDB));
    const QFileInfo attuale(paths::ToNative(EditDBProduzLanci->text()));
    // The dialog starts in the folder of the current path only when that folder exists; otherwise
    // it keeps its own starting folder. For "C:/Dati/prod.fdb" the folder tested is "C:/Dati", and
    // the file itself may be missing.
    if (!EditDBProduzLanci->text().isEmpty() && attuale.absoluteDir().exists())
        dialogo.setDirectory(attuale.absolutePath());
    if (ShowModal(&dialogo) != QDialog::Accepted)
        return;
    const QStringList scelti = dialogo.selectedFiles();
    // Only the box changes here; the archive is not written until "Ok".
    if (!scelti.isEmpty() && !scelti.first().isEmpty())
        EditDBProduzLanci->setText(QFileInfo(scelti.first()).absoluteFilePath());
}

// The path is written first, and a refusal there skips the mode. The mode is saved as its index,
// so choosing SLAVE stores "1". A launch window that is already open keeps the mode it read when
// it was created.
void TImpoForm::ButtonOkClick() {
    if (!contesto_ || !BoxArchiveCanHold(EditDBProduzLanci))
        return;
    // A setting that cannot be stored (the archive refused the write) keeps the window open, so
    // the user can try again or give up with "Cancel".
    const bool scritto = contesto_->SettaValoreTabX(impostazioni::kDBProduzLanci,
                                                    EditDBProduzLanci->text(), false) &&
                         contesto_->SettaValoreTabX(
                             impostazioni::kTipoOperativita,
                             QString::number(RadioTipoOperativitaVerdixLanci->ItemIndex()), false);
    if (!scritto) {
        ShowMessage(MsgType::Error, impostazioni::kErroreScrittura, MsgButtons::Ok, this);
        return;
    }
    // After this the context is gone and contesto_ is null, so nothing that needs the archive may
    // follow.
    close();
}

void TImpoForm::ButtonCancelClick() {
    close();
}

void TImpoForm::closeEvent(QCloseEvent* e) {
    // Freed here because Qt deletes a closed window only later, from the event loop; the module
    // and context should not wait for that.
    Libera();
    e->accept();
}

void TImpoForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Once only, so that a window hidden and shown again stays where the user moved it.
    if (!centrata_) {
        centrata_ = true;
        CenterOnScreen(this);
    }
}

void TImpoForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // With the focus in the path box or on a mode the cast gives null and "Ok" is pressed;
        // with the focus on "Cancel", Enter cancels.
        auto* focale = qobject_cast<QPushButton*>(focusWidget());
        (focale && focale->isEnabled() ? focale : ButtonOk)->click();
        // The click may have closed the window and freed its module and context. The window object
        // itself is still there, since its deletion is deferred, but only the event is used from
        // here on.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
