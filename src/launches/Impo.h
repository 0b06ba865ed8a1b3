#pragma once
// The settings window of the launch module: the path of the production database into which
// launches are transferred, and the module's operating mode (MASTER or SLAVE). Both are archive
// values common to all users, in TABX.
//
// The window is top-level and owns its data module and the context behind it: closing it, by its
// buttons or by the window's own close, frees the data module and then the context, and the
// window is deleted.

#include "RQXTGrid.h" // TRadioGroup

#include <QString>
#include <QStringList>
#include <QWidget>

class QCloseEvent;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QShowEvent;
class TDataModuleVerdixLanci;
class TTabXForm;

namespace impostazioni {

// The TABX names of the two settings.
inline const QString kDBProduzLanci = QStringLiteral("DBProduzLanci");
inline const QString kTipoOperativita = QStringLiteral("TIPO_OPERATIVITA_VERDIX_LANCI");
// The filter of the file dialog, as the system writes filters: description "|" patterns, the
// patterns separated by ";".
inline const QString kFiltroDB = QStringLiteral("Archivi Interbase (*.gdb;*.fdb)|*.gdb;*.fdb");
// The text shown when "Ok" cannot store the settings.
inline const QString kErroreScrittura =
    QStringLiteral("Errore: impossibile salvare le impostazioni");

// A filter "description|patterns[|description|patterns...]" as QFileDialog name filters: each
// one is the description followed by its patterns between parentheses and separated by blanks,
// so that a dialog with HideNameFilterDetails shows the description alone.
QStringList FiltriDialogo(const QString& filtro);

// The radio group's index for a stored mode: the text as an integer, 0 when it is empty or not a
// number; a number past the last mode selects the last one (SLAVE), a negative one none.
int IndiceTipoOperativita(const QString& memorizzato);
// The modes, in the order of the radio group.
const QStringList& TipiOperativita();

} // namespace impostazioni

class TImpoForm : public QWidget {
    Q_OBJECT
public:
    // Takes the context from the data module and shows the stored settings; owns both from here
    // on. The reads of the settings are not caught: when one fails the constructor throws and
    // the data module and the context stay the caller's.
    TImpoForm(QWidget* owner, TDataModuleVerdixLanci* modulo);
    ~TImpoForm() override;

    QPushButton* ButtonDBProduzLanci;
    QLineEdit* EditDBProduzLanci;
    TRadioGroup* RadioTipoOperativitaVerdixLanci;
    QWidget* PanelBottom;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;

    // Null once the window has closed.
    TDataModuleVerdixLanci* Modulo() const { return modulo_; }
    TTabXForm* Contesto() const { return contesto_; }

    // The file dialog for the production database; a chosen file replaces the path.
    void ButtonDBProduzLanciClick();
    // Stores both settings and closes; when a setting cannot be stored, says so and stays open.
    void ButtonOkClick();
    void ButtonCancelClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    // Enter presses the focused button, or "Ok", the default button.
    void keyPressEvent(QKeyEvent* e) override;
    // Centred on the screen when first shown, once its frame is known.
    void showEvent(QShowEvent* e) override;

private:
    // The data module first: its lock transaction works on the context's archive connection.
    void Libera() noexcept;

    TDataModuleVerdixLanci* modulo_;
    TTabXForm* contesto_;
    bool centrata_ = false;
};
