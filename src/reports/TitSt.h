#pragma once
// Printing of the query builder's result: the print dialog (TTitStForm), the print command of the
// result view's "&Stampa" and the advanced report, whose list layout is generated from the result
// columns, printed through the print engine with running totals and a totals row, and opened in
// the engine's designer through "Edita report".
//
// Object names of the dialog, for tests: "EditTitolo", "EditNoteDefault", "RadioGroup1",
// "CheckNumeraPagine", "CheckStampaMemoEstesi", "RadioGroup2", "EditNumeroRigheStQuery",
// "LabelNumeroRigheStQuery", "EditNomeReport", "ButtonSfoglia", "ButtonFontStampa",
// "ButtonEditReport", "OKBtn", "CancelBtn"; the file dialog "OpenDialog1" and the font dialog
// "FontDialog1" (both run through ShowModal).

#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDataSet;
class TField;
class TIBLQueryForm;
namespace printengine {
class TL6;
}

namespace reports {

// A group of radio buttons read and set by item index, like the toolkit's radio groups.
class TRadioGroup : public QWidget {
    Q_OBJECT
public:
    TRadioGroup(const QString& titolo, const QStringList& voci, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int indice); // no button checked for an index out of range
    // Clicks the item's button as the user would (the click signal follows).
    void ClickItem(int indice);
signals:
    void clicked(int indice);

private:
    QButtonGroup* gruppo_;
};

// The print dialog. It reads its initial state from the company's section of the fallback INI
// file and writes it back on OK; the notes, the numbering flag and the title go back through the
// caller's references.
class TTitStForm : public QDialog {
    Q_OBJECT
public:
    TTitStForm(QWidget* owner, QString& note, const QString& ditta, bool& numeraPagine,
               QString& titolo);
    ~TTitStForm() override;

    QLineEdit* EditTitolo = nullptr;
    QLineEdit* EditNoteDefault = nullptr;
    TRadioGroup* RadioGroup1 = nullptr;
    QCheckBox* CheckNumeraPagine = nullptr;
    QCheckBox* CheckStampaMemoEstesi = nullptr;
    TRadioGroup* RadioGroup2 = nullptr;
    QLabel* LabelNumeroRigheStQuery = nullptr;
    QLineEdit* EditNumeroRigheStQuery = nullptr;
    QLineEdit* EditNomeReport = nullptr;
    QPushButton* ButtonSfoglia = nullptr;
    QPushButton* ButtonFontStampa = nullptr;
    QPushButton* ButtonEditReport = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The font dialog's font (what FontDialog1 starts from and gives back).
    QFont FontDialogo;
    // The folder the file dialog opens in and to which the choice is held.
    QString CartellaIniziale;

    QString SezioneIni;
    QString ReportScelto;
    QString StampaMemoEstesi; // "Si" or "No"
    QString RigheStampa;
    QFont FontAvanzato;
    int EsitoDialogo = 0; // 1 OK, 2 Cancel

    // The file of the print options (the fallback INI file).
    static QString FileIni();

    void RadioGroup1Click();
    void ButtonSfogliaClick();
    // Runs FontDialog1 on FontDialogo; true when the user confirmed a font.
    bool EseguiFontDialog();
    void OKBtnClick();
    void CancelBtnClick();

    // The handlers the print command hooks to the dialog's controls.
    std::function<void()> OnEditReport, OnFontStampa, OnOpzioni;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString& note_;
    bool& numeraPagine_;
    QString& titolo_;
};

// The print command of the result view ("&Stampa").
void ButtonStampaClick(TIBLQueryForm& f);

// The advanced layout text of the current result: written to `percorso` (its folder made when
// missing) in Windows-1252 with CR LF line ends. `dialogo` gives the orientation (portrait when
// null). False, after an error message, when the file cannot be written.
bool CreaFileLSTAvanzato(TIBLQueryForm& f, const QString& percorso,
                         const TTitStForm* dialogo = nullptr);
// The same text, for a given orientation.
QString TestoLSTAvanzato(TIBLQueryForm& f, bool orizzontale);

// The engine expression of a field for the detail line ("DETTAGLI") or the totals line
// ("TOTALI").
QString FormattazioneCampoReportLSTAvanzato(TIBLQueryForm& f, const TField& campo,
                                            const QString& tipo);

// The three variables and the fields of the current row, as the print and the designer define
// them. `dialogo` gives the numbering flag as it is now (the print state's when null).
void ReportDefineVariablesLSTAvanzata(TIBLQueryForm& f, printengine::TL6& ll,
                                      const TTitStForm* dialogo);
void ReportDefineFieldsLSTAvanzata(TIBLQueryForm& f, printengine::TL6& ll, bool design);

// The dataset the reports print: the single-record dataset in that view, else the result.
TDataSet* DatasetStampa(TIBLQueryForm& f);

// Prints the advanced report with the layout at `percorso`; `opzioni` is the engine's print
// option (512: the preview).
void StampaReportLstAvanzato(TIBLQueryForm& f, int opzioni, const QString& percorso,
                             const TTitStForm* dialogo = nullptr);

// "Edita report": the designer on the named layout, or on the temporary one.
void ButtonEditReportClick(TIBLQueryForm& f, TTitStForm& dialogo);

// What the print command runs for the text-table kinds (1 and 2): the text-table report unless a
// replacement is set (tests record the call through it).
using TStampaTesto = std::function<void(TIBLQueryForm& f, int tipo, const QString& nomeReport,
                                        bool memoEstesi, int righePerPagina)>;
void ImpostaStampaTesto(TStampaTesto sostituto);

} // namespace reports
