#pragma once
// The edit page of the launch browser: the form in which a new or existing launch is typed,
// checked and saved, with the lookups of client, item, customer order and recipe and the item's
// description shown as the code is typed.
//
// Also what both launch frames share: which box shows which column, how the boxes are laid out,
// and the read of an item's description.

#include "LanciSql.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <stdexcept>
#include <utility>
#include <vector>

class QComboBox;
class QFrame;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TDataModuleVerdixLanci;
class TDataSource;
class TEditData;
class TTabXForm;

namespace lanci {

// The box of the edit page that shows a column of the launch (the view page uses the same names,
// except "MemoClienteRagSoc" for RAGSOC and no box for SIGLANAZIONE); null for an unknown column.
const char* CasellaColonna(const QString& colonna);

// Places the label buttons and boxes of a launch frame, found by name among its children, in
// the grid of the frame, and sets the tab order of the boxes that take the focus from the
// keyboard to the order of the grid.
void DisponiCaselle(QWidget* frame, QGridLayout* griglia);

// The font of the launch frames: Tahoma, 13 pixels high, when the system has it.
void ImpostaCarattere(QWidget* frame);
// A flat button whose caption labels the box beside it; it never takes the focus.
QToolButton* NuovaEtichetta(QWidget* parent, const char* nome, const QString& testo);
// A box that only shows: read-only, out of the tab order, on the background of the desktop.
void SoloLettura(QWidget* casella);

// DESCRIZIONE1 of that item on the archive of the context, empty when there is none.
QString DescrizioneArticolo(TTabXForm* contesto, const QString& codice, const QString& estensione);

} // namespace lanci

// A save that the archive refused; the message is the one the user is shown.
class EMemorizzazioneLancio : public std::runtime_error {
public:
    explicit EMemorizzazioneLancio(const QString& messaggio);
    const QString& Message() const { return messaggio_; }

private:
    QString messaggio_;
};

class TLanciEdit2Frame : public QWidget {
    Q_OBJECT
public:
    explicit TLanciEdit2Frame(QWidget* parent = nullptr);
    ~TLanciEdit2Frame() override;

    // Set by the browser before Inizializza.
    TTabXForm* Contesto = nullptr;
    TDataModuleVerdixLanci* DataModule = nullptr;
    int TipoOperativita = 0; // 0 MASTER, 1 SLAVE
    TDataSource* SourceLanci;
    QTimer* TimerArticolo;
    // The status the launch had when editing began (empty for a new launch).
    QString StatusIniziale;

    void Inizializza();
    void AbilitaControlli(bool abilitati);
    // Empties the frame for the launch that the browser has just inserted with this ID.
    void SettaPerInserimento(const QString& id);
    // Loads the current launch of the browser's dataset.
    void SettaPerEditazione();
    // Checks the boxes and writes the launch. False, after a warning, when a box or the status
    // is not acceptable; throws EMemorizzazioneLancio when the archive refuses the write (for a
    // new launch its row is then removed).
    bool Memorizza(const QString& id, bool inserimento);

    // The update statement that Memorizza runs for the boxes as they are now: one line per
    // column, ":COLUMN" where a box has a value, "COLUMN=NULL" where it is empty.
    lanci::Istruzione Aggiornamento(const QString& id) const;
    QStringList RigheAggiornamento(const QString& id) const { return Aggiornamento(id).Righe; }

    // --- controls
    QToolButton* ButtonID;
    QLineEdit* EditID;
    QToolButton* ButtonCodiceCliente;
    QLineEdit* EditCodiceCliente;
    QPlainTextEdit* MemoRagSoc;
    QLineEdit* EditIndirizzo;
    QLineEdit* EditCap;
    QLineEdit* EditCitta;
    QLineEdit* EditProvincia;
    QLineEdit* EditNazione;
    QToolButton* ButtonDataCreazione;
    QLineEdit* EditDataCreazione;
    QToolButton* SpeedButton2;
    QLineEdit* EditOperatoreCreazione;
    QToolButton* ButtonDataOraTrasfProd;
    QLineEdit* EditDataOraTrasfProd;
    QToolButton* ButtonOpTrasfProd;
    QLineEdit* EditOpTrasfProd;
    QToolButton* ButtonCodiceArticolo;
    QLineEdit* EditCodiceArticolo;
    QLineEdit* EditEstensioneCodice;
    QLineEdit* EditDescrizioneArticolo;
    QToolButton* ButtonPeso;
    QLineEdit* EditPeso;
    QToolButton* ButtonTolleranzaPiu;
    QLineEdit* EditTolleranzaPiu;
    QToolButton* ButtonTolleranzaMeno;
    QLineEdit* EditTolleranzaMeno;
    QToolButton* ButtonNrColli;
    QLineEdit* EditNColli;
    QToolButton* ButtonLunghezza;
    QLineEdit* EditLunghezza;
    QToolButton* ButtonLarghezza;
    QLineEdit* EditLarghezza;
    QToolButton* ButtonAltezza;
    QLineEdit* EditAltezza;
    QToolButton* ButtonCodiceEAN;
    QLineEdit* EditCodiceEAN;
    QToolButton* ButtonLotto;
    QLineEdit* EditLotto;
    QToolButton* ButtonDescrizione;
    QLineEdit* EditDescrizione;
    QToolButton* ButtonDataProduzione;
    QLineEdit* EditDataProduzione;
    QToolButton* ButtonScadenza;
    TEditData* EditScadenza;
    QToolButton* ButtonStatus;
    QComboBox* ComboStatus;
    QToolButton* ButtonStatus1;
    QFrame* PanelComboStatus1;
    QComboBox* ComboStatus1;
    QToolButton* ButtonRifOrdID;
    QLineEdit* EditRifOrdID;
    QToolButton* ButtonRifOrdLinea;
    QLineEdit* EditRifOrdLinea;
    QToolButton* ButtonRifOrdData;
    TEditData* EditRifOrdData;
    QToolButton* ButtonRifOrdNum;
    QLineEdit* EditRifOrdNum;
    QToolButton* ButtonRifCommessa;
    QLineEdit* EditRifCommessa;
    QToolButton* ButtonRicetta;
    QLineEdit* EditIDRicetta;
    QLineEdit* EditNomeRicetta;
    QToolButton* ButtonNomeScatola;
    QLineEdit* EditNomeScatola;
    QToolButton* ButtonTipoScatola;
    QLineEdit* EditTipoScatola;
    QToolButton* ButtonPosPacco;
    QLineEdit* EditPosPacco;
    QToolButton* ButtonStatoStampante;
    QLineEdit* EditStatoStampante;
    QToolButton* ButtonStatoBilancia;
    QLineEdit* EditStatoBilancia;
    QToolButton* ButtonStatoEspulsore;
    QLineEdit* EditStatoEspulsore;
    QToolButton* ButtonConfNastrino1;
    QLineEdit* EditConfNastrino1;
    QToolButton* ButtonConfNastrino2;
    QLineEdit* EditConfNastrino2;
    QToolButton* ButtonConfNastrino3;
    QLineEdit* EditConfNastrino3;
    QToolButton* ButtonConfNastratrice;
    QLineEdit* EditConfNastratrice;
    QToolButton* ButtonContCartoniLav;
    QLineEdit* EditContCartoniLav;
    QToolButton* ButtonContCartoniScart;
    QLineEdit* EditContCartoniScart;
    QToolButton* ButtonTimerPrePeso;
    QLineEdit* EditTimerPrePeso;
    QToolButton* ButtonTimerPostPeso;
    QLineEdit* EditTimerPostPeso;
    QFrame* PanelPulsanti;
    QPushButton* ButtonMemorizza;
    QPushButton* ButtonAnnulla;

    // --- handlers
    void ButtonCodiceClienteClick();
    void ButtonCodiceArticoloClick();
    void ButtonRifOrdIDClick();
    void ButtonRicettaClick();
    void EditCodiceArticoloChange();
    void TimerArticoloTimer();

private:
    enum class Tipo { Testo, Intero, Data, Lista };
    // One line of the update: the column, how its box is read, and the commas around it.
    struct Voce {
        const char* Colonna;
        Tipo Genere;
        QWidget* Casella;
        bool VirgolaPrima;
        bool VirgolaDopo;
    };
    // A box that must convert before saving, in the order of the checks.
    struct Controllo {
        QLineEdit* Casella;
        bool Data;
        const char* Avviso;
    };
    std::vector<Voce> voci_;
    std::vector<Controllo> controlli_;

    QString TestoCasella(const QWidget* casella) const;
    bool ControllaCaselle();
    bool ControllaStatus();
    void Svuota();
    void Cancella(const QString& id, bool& annullato, QString& errore);
};
