#pragma once
// The label of a launch: the dialog that picks the label printer, the template filled with the
// launch's values, and the raw job that sends it to the printer.
//
// The label printer is a CUPS destination; its entry is "name,driver,port" (printing/Printing.h).
// The user's choice is kept in TABX as the per-user value "Lanci_StampanteEtic". While a label is
// sent the chosen printer is the module's current printer; the user's CUPS default is never
// changed, so other programs keep printing where they did.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QPushButton;
class TDataModuleVerdixLanci;
class TDataSet;

namespace etichetta {

// The name of the per-user TABX value holding the chosen printer entry.
inline const QString kParametroStampante = QStringLiteral("Lanci_StampanteEtic");
// The template, under the company's program directory, as the system composes it.
inline const QString kModello = QStringLiteral("Report\\Verdixlanci1.txt");

// A placeholder of the template and the launch column whose text replaces it.
struct Segnaposto {
    const char* testo;
    const char* colonna;
};
// The placeholders, in the order they are replaced.
const QList<Segnaposto>& Segnaposti();

// The template's text: every line of the file followed by CR LF, the last one too. Lines end at
// CR LF, LF or a lone CR.
//
// The file is Windows-1252 text. A file that is not (one holding the five bytes Windows-1252 leaves
// undefined, or UTF-8 text) is not refused: every byte is read as the Windows-1252 character of
// that value, the five undefined ones as the control character of the same code, and written back
// the same way, so the template's bytes reach the printer unchanged whatever they are.
QString TestoModello(const QByteArray& file);

// The text with every placeholder replaced, in order, by the text of its column in the current
// record of `lancio` (empty for NULL; dates in the short date format; line breaks of the company
// name turned into blanks). Each replacement works on the result of the previous ones; matching
// is exact and case-sensitive. A missing column throws std::runtime_error.
QString Compila(const QString& modello, TDataSet* lancio);

// The bytes sent to the printer: the text in Windows-1252, characters outside it as "?".
QByteArray BytesPerStampante(const QString& testo);

// The text of the dialog's "?" button.
QString TestoAiuto();

} // namespace etichetta

// The dialog that picks the label printer. Its result is QDialog::Accepted after "Ok" (the entry
// then stored for the user) and QDialog::Rejected after "Cancel".
class TStampaEticForm : public QDialog {
    Q_OBJECT
public:
    TStampaEticForm(QWidget* owner, TDataModuleVerdixLanci* modulo);
    ~TStampaEticForm() override;

    QPushButton* ButtonStampante;
    QPushButton* ButtonHelp;
    QComboBox* ComboStampante;
    QCheckBox* CheckCopiaSuClipboard;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;

    // Fills the list: an empty entry, then one entry per CUPS destination.
    void CaricaStampanti();
    // The chosen entry (the text of the list; empty when nothing is selected).
    QString StampanteScelta() const;
    bool CopiaSuClipboard() const;

    void ButtonStampanteClick();
    void ButtonHelpClick();
    void ButtonOkClick();
    void ButtonCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDataModuleVerdixLanci* modulo_;
};

// Prints the label of the current record of `lancio` on the printer of the entry `stampante`,
// and with `copiaSuClipboard` puts the text sent on the clipboard. Shows its own warnings and
// errors; true when the label was sent. The module's current printer is the chosen one while the
// label is sent and is what it was before when this returns, whatever happened.
bool StampaEtichetta(TDataModuleVerdixLanci* modulo, const QString& stampante,
                     bool copiaSuClipboard, TDataSet* lancio);

// The browser's "Stampa etic." button on its list `queryLanci`: with a launch in the list, asks
// for the printer and prints the current launch's label; "Stampa effettuata" when it was sent.
// True when a label was sent.
bool StampaEtichettaLancio(QWidget* browser, TDataModuleVerdixLanci* modulo, TDataSet* queryLanci);
