#pragma once
// The read-only page of the launch browser: every column of the current launch in a data-aware
// box, the item's description, and the panel with the browser's command buttons.

#include <QWidget>

class QFrame;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TDBEdit;
class TDBMemo;
class TDataModuleVerdixLanci;
class TDataSource;
class TTabXForm;

class TLanciEdit1Frame : public QWidget {
    Q_OBJECT
public:
    explicit TLanciEdit1Frame(QWidget* parent = nullptr);
    ~TLanciEdit1Frame() override;

    // Set by the browser before Inizializza.
    TTabXForm* Contesto = nullptr;
    TDataModuleVerdixLanci* DataModule = nullptr;
    int TipoOperativita = 0; // 0 MASTER, 1 SLAVE
    TDataSource* SourceLanci;
    QTimer* TimerArticolo;

    void Inizializza();
    void AbilitaControlli(bool abilitati);

    // The box of a column of the launch (TDBEdit, or TDBMemo for RAGSOC); null when none.
    QWidget* CasellaColonna(const QString& colonna) const;

    // --- controls: one data-aware box per column (no box for SIGLANAZIONE)
    TDBEdit* EditID;
    TDBEdit* EditCodiceCliente;
    TDBMemo* MemoClienteRagSoc;
    TDBEdit* EditIndirizzo;
    TDBEdit* EditCap;
    TDBEdit* EditCitta;
    TDBEdit* EditProvincia;
    TDBEdit* EditDataCreazione;
    TDBEdit* EditOperatoreCreazione;
    TDBEdit* EditDataOraTrasfProd;
    TDBEdit* EditOpTrasfProd;
    TDBEdit* EditCodiceArticolo;
    TDBEdit* EditEstensioneCodice;
    QLineEdit* EditDescrizioneArticolo;
    TDBEdit* EditPeso;
    TDBEdit* EditTolleranzaPiu;
    TDBEdit* EditTolleranzaMeno;
    TDBEdit* EditNColli;
    TDBEdit* EditLunghezza;
    TDBEdit* EditLarghezza;
    TDBEdit* EditAltezza;
    TDBEdit* EditCodiceEAN;
    TDBEdit* EditLotto;
    TDBEdit* EditDescrizione;
    TDBEdit* EditDataProduzione;
    TDBEdit* EditScadenza;
    TDBEdit* ComboStatus;
    TDBEdit* ComboStatus1;
    TDBEdit* EditRifOrdID;
    TDBEdit* EditRifOrdLinea;
    TDBEdit* EditRifOrdData;
    TDBEdit* EditRifOrdNum;
    TDBEdit* EditRifCommessa;
    TDBEdit* EditIDRicetta;
    TDBEdit* EditNomeRicetta;
    TDBEdit* EditNomeScatola;
    TDBEdit* EditTipoScatola;
    TDBEdit* EditPosPacco;
    TDBEdit* EditStatoStampante;
    TDBEdit* EditStatoBilancia;
    TDBEdit* EditStatoEspulsore;
    TDBEdit* EditConfNastrino1;
    TDBEdit* EditConfNastrino2;
    TDBEdit* EditConfNastrino3;
    TDBEdit* EditConfNastratrice;
    TDBEdit* EditContCartoniLav;
    TDBEdit* EditContCartoniScart;
    TDBEdit* EditTimerPrePeso;
    TDBEdit* EditTimerPostPeso;

    QFrame* PanelPulsanti;
    QPushButton* ButtonNuovo;
    QPushButton* ButtonElimina;
    QPushButton* ButtonEdit;
    QPushButton* ButtonStampaEtic;
    QPushButton* ButtonMettiInProd;
    QPushButton* ButtonChiudi;
    QPushButton* ButtonAggiorna;

    // --- handlers
    void EditCodiceArticoloChange();
    void TimerArticoloTimer();
};
