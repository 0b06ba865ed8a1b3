#pragma once
// The export of the builder's result: the dialog TQIBEspForm, where the user picks the kind of
// export and its options (kept per company in the fallback INI file), and the builder's export
// operations (TEsportazioneQuery): the text file, the archive table, the spreadsheet files through
// the libraries of the product family, and the opening of the exported file in the spreadsheet
// program.
//
// Object names of the dialog are the control names below ("EditNomeFile", "EditTipoExport", ...);
// the radio buttons of the kinds are "EditTipoExport0".."EditTipoExport5".

#include "EsportazioneTesto.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>

class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDataSet;
class TIBLQueryForm;

namespace reports {

// The kinds of export, in the order of the dialog's items.
enum class TTipoEsportazione { Testo = 0, IB, Excel, ExcelX, ExcelL, ExcelLTesto };
// "Testo", "IB", "Excel", "ExcelX", "ExcelL", "ExcelLTesto".
QString NomeTipoEsportazione(TTipoEsportazione t);

// The dialog's outcomes.
constexpr int kEsitoOk = 1, kEsitoAnnulla = 2, kEsitoApriExcel = 8;

class TQIBEspForm : public QDialog {
    Q_OBJECT
public:
    // Fills, on OK, `nomeFile` (folder + file name) and `separatore`.
    TQIBEspForm(QWidget* owner, const QString& ditta, QString& nomeFile, QString& separatore);

    QPushButton* ButtonNomeFile;
    QLineEdit* EditNomeFile;
    QPushButton* ButtonPercorso;
    QLineEdit* EditPercorso;
    QPushButton* ButtonEsegExcel;
    QLineEdit* EditEseguibileExcel;
    QPushButton* ButtonExcelPreimpostato;
    QLineEdit* EditExcelPreimpostato;
    QPushButton* ButtonSeparatore;
    QLineEdit* EditSeparatore;
    QCheckBox* ButtonLunghezzaFissa;
    QCheckBox* CheckStampaMemoEstesi;
    QLabel* LabelTag;
    QLineEdit* EditTagSostRitornoCapo;
    QCheckBox* CheckRTFInChiaro;
    QCheckBox* CheckSaltaIntestazioni;
    QGroupBox* EditTipoExport;
    std::array<QRadioButton*, 6> VociTipoExport{};
    QPushButton* BitBtnApriExcel;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    QString Ditta;
    QString NomeFileIniziale;
    QString DirectoryExport;
    QString ProgrammaExcel;
    QString StampaMemoEstesi; // "Si" or "No"
    QString TagRitornoCapo;
    TTipoEsportazione TipoEsportazione = TTipoEsportazione::Testo;
    int EsitoEsportazione = 0;

    // The item of EditTipoExport (0..5), and choosing one as a click would.
    int ItemIndex() const;
    void SetItemIndex(int i);

    void CaricaImpostazioni();
    QString CaricaParametro(const QString& chiave) const;
    bool SalvaParametro(const QString& chiave, const QString& valore);
    // The INI file of the options.
    static QString FileIni();

    void FormActivate();
    void EditTipoExportClick();
    void ButtonLunghezzaFissaClick();
    void CheckStampaMemoEstesiClick();
    void ButtonPercorsoClick();
    void ButtonEsegExcelClick();
    void ButtonExcelPreimpostatoClick();
    // Checks what was typed and hands it to the caller; false, after a message, when something
    // cannot be used (the dialog stays open).
    bool OKButton();
    void OKBtnClick();
    void CancelBtnClick();
    void BitBtnApriExcelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString& nomeFile_;
    QString& separatore_;
    bool attivato_ = false;
};

// The builder's export operations on one builder window.
class TEsportazioneQuery {
public:
    explicit TEsportazioneQuery(TIBLQueryForm& form);
    ~TEsportazioneQuery();

    // "&Esporta": EsportaNuovo, and EsportaVecchio when it raises any error.
    void ButtonEsportaClick();
    void EsportaNuovo();
    void EsportaVecchio();
    // The archive table `nomeTabella` made from the result; 1 when done.
    int CreaCopiaTabellaExport(const QString& tipo, const QString& nomeTabella,
                               const QString& cartella);
    static QString EsportaRTFInChiaro(const QString& testo);
    // Runs `programma` with `parametri` (no shell) in `cartella`, its output and errors appended
    // to `uscita`, and waits for it; throws std::runtime_error when the file cannot be opened or
    // the program cannot be started.
    static void ExecuteCommandAndAppendToFile(const QString& programma,
                                              const QStringList& parametri, const QString& uscita,
                                              const QString& cartella);
    QString CaricaParametro(const QString& chiave) const;

    // While an export writes its file: the builder takes no command and cannot be closed.
    bool EsportazioneInCorso() const { return inCorso_; }

    QString NomeFileExport; // preset file name; empty: the main table's name + ".CSV"

private:
    struct Dialogo;
    void ScriviTesto(const QString& percorso, const TOpzioniTesto& o, int esito,
                     TTipoEsportazione tipo, std::vector<TFieldDef>* campi);
    void EsportaFoglio(TQIBEspForm& d, TTipoEsportazione tipo, int esito);
    bool ConvertiTesto(TQIBEspForm& d, TTipoEsportazione tipo, int esito, QString& percorso,
                       const std::vector<TFieldDef>& campi);
    void ApriExcel(const QString& percorso);
    void Blocca(bool blocca);

    TIBLQueryForm& f_;
    bool inCorso_ = false;
    QObject* filtro_ = nullptr;
};

} // namespace reports
