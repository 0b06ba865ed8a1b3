#pragma once
// The print options dialog (object name "OpzioniStampaForm"): where the print goes
// ("RadioAnteprima", "RadioStampante" with "ComboStampante" and "SpinCopie", "RadioFilePdf" with
// "EditFilePdf" and "ButtonSfogliaPdf"), "ButtonOK" and "ButtonAnnulla". OK with the PDF choice and
// no file name is refused with a message.

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace printengine {

enum class OutputTarget { Preview, Printer, Pdf };

struct PrintOptions {
    OutputTarget target = OutputTarget::Preview;
    QString printerName;
    int copies = 1;
    bool copiesShown = true;
    QString pdfPath;
};

class PrintOptionsDialog : public QDialog {
    Q_OBJECT
public:
    PrintOptionsDialog(const PrintOptions& options, const QStringList& printers,
                       const QString& title, QWidget* parent = nullptr);

    PrintOptions options() const;

    void accept() override;

private:
    void updateEnabled();
    void browse();

    PrintOptions initial_;
    QRadioButton* preview_ = nullptr;
    QRadioButton* printer_ = nullptr;
    QRadioButton* pdf_ = nullptr;
    QComboBox* printers_ = nullptr;
    QSpinBox* copies_ = nullptr;
    QLineEdit* pdfPath_ = nullptr;
};

} // namespace printengine
