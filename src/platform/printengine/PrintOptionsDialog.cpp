/*
 * Asks where a print goes and returns the answer as a PrintOptions value. The constructor fills
 * the controls from the options it is given and keeps a copy; after the dialog was accepted, the
 * caller reads options(), which puts the choices on top of that copy. The three radio buttons
 * drive the state: each toggle runs updateEnabled, so only the fields of the chosen target can be
 * edited. TL6::LlPrintOptionsDialog shows the dialog and stores the result in the running job.
 */
#include "PrintOptionsDialog.h"

#include "FormHelpers.h"
#include "MessageBox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace printengine {

// The radio buttons are set before their signals are connected, so the first updateEnabled has to
// be called by hand at the end.
PrintOptionsDialog::PrintOptionsDialog(const PrintOptions& options, const QStringList& printers,
                                       const QString& title, QWidget* parent)
    : QDialog(parent), initial_(options) {
    setObjectName(QStringLiteral("OpzioniStampaForm"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Opzioni di stampa") : title);

    auto* group = new QGroupBox(QStringLiteral("Destinazione"), this);
    // The three buttons share the group box as parent, which makes them exclude one another.
    preview_ = new QRadioButton(QStringLiteral("Anteprima a video"), group);
    preview_->setObjectName(QStringLiteral("RadioAnteprima"));
    printer_ = new QRadioButton(QStringLiteral("Stampante"), group);
    printer_->setObjectName(QStringLiteral("RadioStampante"));
    pdf_ = new QRadioButton(QStringLiteral("File PDF"), group);
    pdf_->setObjectName(QStringLiteral("RadioFilePdf"));

    printers_ = new QComboBox(group);
    printers_->setObjectName(QStringLiteral("ComboStampante"));
    printers_->addItems(printers);
    // A printer name that isn't in the list gives -1 and leaves the list on its own first choice.
    const int current = printers.indexOf(options.printerName);
    if (current >= 0)
        printers_->setCurrentIndex(current);
    copies_ = new QSpinBox(group);
    copies_->setObjectName(QStringLiteral("SpinCopie"));
    copies_->setRange(1, 999);
    // Zero or negative copies become 1, and the spin box limits larger values to 999.
    copies_->setValue(std::max(1, options.copies));
    auto* copiesLabel = new QLabel(QStringLiteral("Copie:"), group);
    // Hiding the field doesn't drop the number: options() still returns the value set here.
    copies_->setVisible(options.copiesShown);
    copiesLabel->setVisible(options.copiesShown);

    pdfPath_ = new QLineEdit(options.pdfPath, group);
    pdfPath_->setObjectName(QStringLiteral("EditFilePdf"));
    auto* browseButton = new QPushButton(QStringLiteral("Sfoglia..."), group);
    browseButton->setObjectName(QStringLiteral("ButtonSfogliaPdf"));
    browseButton->setAutoDefault(false);

    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(printers_, 1);
    printerRow->addWidget(copiesLabel);
    printerRow->addWidget(copies_);
    auto* pdfRow = new QHBoxLayout;
    pdfRow->addWidget(pdfPath_, 1);
    pdfRow->addWidget(browseButton);

    auto* g = new QVBoxLayout(group);
    g->addWidget(preview_);
    g->addWidget(printer_);
    g->addLayout(printerRow);
    g->addWidget(pdf_);
    g->addLayout(pdfRow);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    // Enter confirms the dialog. The other push buttons give up auto-default so that they can't
    // take over that role.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Annulla"), this);
    cancel->setObjectName(QStringLiteral("ButtonAnnulla"));
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    switch (options.target) {
    case OutputTarget::Preview:
        preview_->setChecked(true);
        break;
    case OutputTarget::Printer:
        printer_->setChecked(true);
        break;
    case OutputTarget::Pdf:
        pdf_->setChecked(true);
        break;
    }
    // With no printers installed, the printer choice can't be selected.
    if (printers.isEmpty())
        printer_->setEnabled(false);

    // A switch between two buttons toggles both, so updateEnabled runs twice; it only reads the
    // current state, so this does no harm.
    for (QRadioButton* r : {preview_, printer_, pdf_})
        connect(r, &QRadioButton::toggled, this, [this] { updateEnabled(); });
    connect(browseButton, &QPushButton::clicked, this, &PrintOptionsDialog::browse);
    // Goes to this class's accept, which checks the file name before the dialog may close.
    connect(ok, &QPushButton::clicked, this, &PrintOptionsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    updateEnabled();
}

// The browse button is left out on purpose of use: it stays enabled with any target, because
// picking a file there also selects the PDF choice.
void PrintOptionsDialog::updateEnabled() {
    printers_->setEnabled(printer_->isChecked());
    copies_->setEnabled(printer_->isChecked());
    pdfPath_->setEnabled(pdf_->isChecked());
}

void PrintOptionsDialog::browse() {
    QFileDialog dialog(this, QStringLiteral("File PDF"));
    dialog.setObjectName(QStringLiteral("DialogFilePdf"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Documenti PDF (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // Starts from the name already entered, so browsing again doesn't lose it.
    if (!pdfPath_->text().isEmpty())
        dialog.selectFile(pdfPath_->text());
    if (ShowModal(&dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        pdfPath_->setText(dialog.selectedFiles().constFirst());
        // Selecting the button fires toggled, and updateEnabled then opens the path field for
        // editing.
        pdf_->setChecked(true);
    }
}

PrintOptions PrintOptionsDialog::options() const {
    // Starting from the initial options carries over what has no control of its own, such as
    // copiesShown.
    PrintOptions o = initial_;
    // Preview is the fallback when neither of the other two buttons is checked.
    o.target = pdf_->isChecked()       ? OutputTarget::Pdf
               : printer_->isChecked() ? OutputTarget::Printer
                                       : OutputTarget::Preview;
    // Printer, copies and path are returned whatever the target is, so the caller must look at
    // target first. With an empty printer list the name is empty.
    o.printerName = printers_->currentText();
    o.copies = copies_->value();
    o.pdfPath = pdfPath_->text().trimmed();
    return o;
}

void PrintOptionsDialog::accept() {
    // A path of blanks counts as empty, in line with the trimming in options(). Returning without
    // the base call keeps the dialog open for another try. The path isn't checked for the other
    // two targets.
    if (pdf_->isChecked() && pdfPath_->text().trimmed().isEmpty()) {
        ShowMessage(MsgType::Warning, QStringLiteral("Indicare il nome del file PDF."),
                    MsgButtons::Ok, this);
        return;
    }
    QDialog::accept();
}

} // namespace printengine
