/*
 * Builds the read-only page of a launch: captions, data-aware boxes bound to SourceLanci, and a
 * panel of command buttons whose clicks are left to the owner of the frame. The boxes take their
 * text from the current record of that data source, so no code here copies field values. The
 * item's description comes from a query instead: a change in certain boxes clears it and restarts
 * TimerArticolo, whose tick runs lanci::DescrizioneArticolo with the code and extension then
 * shown. Contesto must be set before that lookup can run, and TipoOperativita before
 * AbilitaControlli is called. Box names and grid positions come from the lanci helpers shared with
 * the edit page.
 */
#include "LanciEdit1.h"

#include "DBControls.h"
#include "DataSource.h"
#include "IBX.h"
#include "LanciEdit2.h"
#include "MessageBox.h"
#include "RecordLancio.h"
#include "TabX.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// The width equals that of PanelPulsanti, so a button fills the panel from edge to edge; change
// the two together.
QPushButton* NuovoComando(QWidget* parent, const char* nome, const QString& testo) {
    auto* b = new QPushButton(testo, parent);
    b->setObjectName(QLatin1String(nome));
    b->setFixedSize(100, 28);
    return b;
}

} // namespace

// The order inside matters: captions and boxes exist before DisponiCaselle looks them up by object
// name, and the change signals are connected last, so that nothing done to the boxes while the
// page is being built can start the timer.
TLanciEdit1Frame::TLanciEdit1Frame(QWidget* parent)
    : QWidget(parent), SourceLanci(new TDataSource(this)), TimerArticolo(new QTimer(this)) {
    setObjectName(QStringLiteral("LanciEdit1Frame"));
    lanci::ImpostaCarattere(this);
    TimerArticolo->setObjectName(QStringLiteral("TimerArticolo"));
    TimerArticolo->setInterval(200);

    // The label buttons: the captions of the edit page, without accelerators, and no action.
    const std::pair<const char*, const char*> etichette[] = {
        {"ButtonID", "ID"},
        {"ButtonCodiceCliente", "Cliente"},
        {"ButtonDataCreazione", "Data-ora creazione"},
        {"SpeedButton2", "Op. creazione"},
        {"ButtonDataOraTrasfProd", "Data-ora trasf. prod."},
        {"ButtonOpTrasfProd", "Op. trasf. prod."},
        {"ButtonCodiceArticolo", "Articolo"},
        {"ButtonPeso", "Peso"},
        {"ButtonTolleranzaPiu", "Toll. +"},
        {"ButtonTolleranzaMeno", "Toll. -"},
        {"ButtonNrColli", "N° Colli"},
        {"ButtonLunghezza", "Lunghezza"},
        {"ButtonLarghezza", "Larghezza"},
        {"ButtonAltezza", "Altezza"},
        {"ButtonCodiceEAN", "Codice EAN"},
        {"ButtonLotto", "Lotto"},
        {"ButtonDescrizione", "Descrizione"},
        {"ButtonDataProduzione", "Data-ora produzione"},
        {"ButtonScadenza", "Scadenza"},
        {"ButtonStatus", "Status"},
        {"ButtonStatus1", "Status 1"},
        {"ButtonRifOrdID", "Rif. Ord. ID"},
        {"ButtonRifOrdLinea", "Rif. Ord. Linea"},
        {"ButtonRifOrdData", "Rif. Ord. Data"},
        {"ButtonRifOrdNum", "Rif. Ord. Num."},
        {"ButtonRifCommessa", "Rif. Commessa"},
        {"ButtonRicetta", "Ricetta"},
        {"ButtonNomeScatola", "Nome scatola"},
        {"ButtonTipoScatola", "Tipo scatola"},
        {"ButtonPosPacco", "Pos. pacco 2"},
        {"ButtonStatoStampante", "Stato stampante"},
        {"ButtonStatoBilancia", "Stato bilancia"},
        {"ButtonStatoEspulsore", "Stato espulsore"},
        {"ButtonConfNastrino1", "Conf. nastrino 1"},
        {"ButtonConfNastrino2", "Conf. nastrino 2"},
        {"ButtonConfNastrino3", "Conf. nastrino 3"},
        {"ButtonConfNastratrice", "Conf. nastratrice"},
        {"ButtonContCartoniLav", "Cont. cartoni lav."},
        {"ButtonContCartoniScart", "Cont. cartoni scart."},
        {"ButtonTimerPrePeso", "Timer pre-peso"},
        {"ButtonTimerPostPeso", "Timer post-peso"},
    };
    // The captions go through fromUtf8 because "N° Colli" holds a character outside ASCII; read as
    // Latin-1, its two UTF-8 bytes would show as two characters.
    for (const auto& [nome, testo] : etichette)
        lanci::NuovaEtichetta(this, nome, QString::fromUtf8(testo));

    // The object name comes from the shared column table, for example "PESO" gives "EditPeso".
    // DisponiCaselle places the box by that name and CasellaColonna finds it again, so a column
    // passed here must have an entry in the table.
    auto casella = [this](const char* colonna) {
        auto* e = new TDBEdit(this);
        e->setObjectName(QLatin1String(lanci::CasellaColonna(QLatin1String(colonna))));
        e->SetDataSource(SourceLanci);
        e->SetDataField(QLatin1String(colonna));
        lanci::SoloLettura(e);
        return e;
    };
    EditID = casella("ID");
    EditCodiceCliente = casella("CODICE_CLIENTE");
    // Built by hand because the shared table gives RAGSOC the name of the edit page's memo. This
    // one has a name of its own, which DisponiCaselle lists beside the other.
    MemoClienteRagSoc = new TDBMemo(this);
    MemoClienteRagSoc->setObjectName(QStringLiteral("MemoClienteRagSoc"));
    MemoClienteRagSoc->SetDataSource(SourceLanci);
    MemoClienteRagSoc->SetDataField(QStringLiteral("RAGSOC"));
    MemoClienteRagSoc->setFixedHeight(42);
    lanci::SoloLettura(MemoClienteRagSoc);
    EditIndirizzo = casella("INDIRIZZO");
    EditCap = casella("CAP");
    EditCitta = casella("CITTA");
    EditProvincia = casella("PROVINCIA");
    EditDataCreazione = casella("DATA_CREAZIONE");
    EditOperatoreCreazione = casella("OPERATORE_CREAZIONE");
    EditDataOraTrasfProd = casella("DATAORA_TRASFPROD");
    EditOpTrasfProd = casella("OPERATORE_TRASFPROD");
    EditCodiceArticolo = casella("CODICE_ARTICOLO");
    EditEstensioneCodice = casella("ESTENSIONE_CODICE");
    // A plain box without a data source: its text is set by TimerArticoloTimer, not by the current
    // record.
    EditDescrizioneArticolo = new QLineEdit(this);
    EditDescrizioneArticolo->setObjectName(QStringLiteral("EditDescrizioneArticolo"));
    EditDescrizioneArticolo->setReadOnly(true);
    lanci::SoloLettura(EditDescrizioneArticolo);
    EditPeso = casella("PESO");
    EditTolleranzaPiu = casella("TOLLERANZA_PIU");
    EditTolleranzaMeno = casella("TOLLERANZA_MENO");
    EditNColli = casella("NUMERO_COLLI");
    EditLunghezza = casella("LUNGHEZZA");
    EditLarghezza = casella("LARGHEZZA");
    EditAltezza = casella("ALTEZZA");
    EditCodiceEAN = casella("CODICE_EAN");
    EditLotto = casella("LOTTO");
    EditDescrizione = casella("DESCRIZIONE");
    EditDataProduzione = casella("DATA_PRODUZIONE");
    EditScadenza = casella("SCADENZA");
    ComboStatus = casella("STATUS");
    ComboStatus1 = casella("STATUS1");
    EditRifOrdID = casella("RIFORD_ID");
    EditRifOrdLinea = casella("RIFORD_LINEA");
    EditRifOrdData = casella("RIFORD_DATA");
    EditRifOrdNum = casella("RIFORD_NUM");
    EditRifCommessa = casella("RIF_COMMESSA");
    EditIDRicetta = casella("ID_RICETTA");
    EditNomeRicetta = casella("NOME_RICETTA");
    EditNomeScatola = casella("NOME_SCATOLA");
    EditTipoScatola = casella("TIPO_SCATOLA");
    EditPosPacco = casella("POS_PACCO_2");
    EditStatoStampante = casella("STATO_STAMPANTE");
    EditStatoBilancia = casella("STATO_BILANCIA");
    EditStatoEspulsore = casella("STATO_ESPULSORE");
    EditConfNastrino1 = casella("CONF_NASTRINO_1");
    EditConfNastrino2 = casella("CONF_NASTRINO_2");
    EditConfNastrino3 = casella("CONF_NASTRINO_3");
    EditConfNastratrice = casella("CONF_NASTRATRICE");
    EditContCartoniLav = casella("CONT_CARTONI_LAV");
    EditContCartoniScart = casella("CONT_CARTONI_SCART");
    EditTimerPrePeso = casella("TMER_PRE_PESO");
    EditTimerPostPeso = casella("TIMER_POST_PESO");

    PanelPulsanti = new QFrame(this);
    PanelPulsanti->setObjectName(QStringLiteral("PanelPulsanti"));
    PanelPulsanti->setFixedWidth(100);
    ButtonNuovo = NuovoComando(PanelPulsanti, "ButtonNuovo", QStringLiteral("&Nuovo"));
    ButtonElimina = NuovoComando(PanelPulsanti, "ButtonElimina", QStringLiteral("&Elimina"));
    ButtonEdit = NuovoComando(PanelPulsanti, "ButtonEdit", QStringLiteral("Edit &X"));
    ButtonStampaEtic =
        NuovoComando(PanelPulsanti, "ButtonStampaEtic", QStringLiteral("&Stampa etic."));
    ButtonMettiInProd =
        NuovoComando(PanelPulsanti, "ButtonMettiInProd", QStringLiteral("Metti in &prod."));
    ButtonChiudi = NuovoComando(PanelPulsanti, "ButtonChiudi", QStringLiteral("&Chiudi"));
    ButtonAggiorna = new QPushButton(PanelPulsanti);
    ButtonAggiorna->setObjectName(QStringLiteral("ButtonAggiorna"));
    ButtonAggiorna->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ButtonAggiorna->setFixedSize(28, 28);
    auto* colonna = new QVBoxLayout(PanelPulsanti);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    for (QPushButton* b : {ButtonNuovo, ButtonElimina, ButtonEdit, ButtonStampaEtic,
                           ButtonMettiInProd, ButtonChiudi})
        colonna->addWidget(b);
    colonna->addWidget(ButtonAggiorna, 0, Qt::AlignRight);
    colonna->addStretch(1);

    auto* principale = new QHBoxLayout(this);
    principale->setContentsMargins(4, 4, 0, 4);
    auto* griglia = new QGridLayout;
    // Must follow the creation of the last caption and box: a name that is not found among the
    // frame's children is skipped without any message.
    lanci::DisponiCaselle(this, griglia);
    principale->addLayout(griglia, 1);
    principale->addWidget(PanelPulsanti);

    // Moving to another launch changes some of these boxes: the description follows.
    for (QLineEdit* e :
         {static_cast<QLineEdit*>(EditCodiceArticolo),
          static_cast<QLineEdit*>(EditEstensioneCodice), static_cast<QLineEdit*>(EditIndirizzo),
          static_cast<QLineEdit*>(EditCitta), static_cast<QLineEdit*>(EditProvincia),
          static_cast<QLineEdit*>(EditIDRicetta)})
        connect(e, &QLineEdit::textChanged, this, [this] { EditCodiceArticoloChange(); });
    // An exception must not leave a slot and travel through Qt's event loop, so a failed lookup
    // ends here as a message. TimerArticoloTimer has stopped the timer by then, so the tick does
    // not come back while the message is open.
    connect(TimerArticolo, &QTimer::timeout, this, [this] {
        try {
            TimerArticoloTimer();
        } catch (const std::exception& e) {
            ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, this);
        }
    });
}

TLanciEdit1Frame::~TLanciEdit1Frame() {
    // The boxes let go of the data source as the children are destroyed, which changes their
    // texts: by then this frame is no longer one to notify.
    for (TDBEdit* e : findChildren<TDBEdit*>())
        e->disconnect(this);
    TimerArticolo->stop();
}

void TLanciEdit1Frame::Inizializza() {}

// ButtonAggiorna is not in the list and keeps the state it has.
void TLanciEdit1Frame::AbilitaControlli(bool abilitati) {
    for (QPushButton* b : {ButtonNuovo, ButtonElimina, ButtonEdit, ButtonChiudi, ButtonStampaEtic,
                           ButtonMettiInProd})
        b->setEnabled(abilitati);
    // Comes after the loop because it overrides it: with TipoOperativita 1, a call with true
    // enables the other four buttons and still leaves ButtonNuovo and ButtonElimina disabled.
    if (TipoOperativita != 0) {
        ButtonNuovo->setEnabled(false);
        ButtonElimina->setEnabled(false);
    }
}

// Two columns are settled before the shared table is asked, since its answer for them fits only
// the edit page. Letter case is ignored, and a column unknown to the table gives null, so callers
// must check the result.
QWidget* TLanciEdit1Frame::CasellaColonna(const QString& colonna) const {
    if (colonna.compare(QLatin1String("RAGSOC"), Qt::CaseInsensitive) == 0)
        return MemoClienteRagSoc;
    if (colonna.compare(QLatin1String("SIGLANAZIONE"), Qt::CaseInsensitive) == 0)
        return nullptr;
    const char* nome = lanci::CasellaColonna(colonna);
    return nome ? findChild<QWidget*>(QLatin1String(nome), Qt::FindDirectChildrenOnly) : nullptr;
}

// Stopping and starting again postpones the lookup until 200 ms after the last change. When
// another launch becomes current, several of the connected boxes may change in a row, yet one
// query runs: changes at 0, 5 and 10 ms lead to a single tick at about 210 ms. The old description
// is cleared at once, so it is never shown beside a new code.
void TLanciEdit1Frame::EditCodiceArticoloChange() {
    TimerArticolo->stop();
    EditDescrizioneArticolo->clear();
    TimerArticolo->start();
}

// The stop turns the repeating timer into a single tick per change, and it comes first so that it
// holds on the early return and when the query throws. With an empty code, no context or a closed
// database the description stays empty, as EditCodiceArticoloChange left it.
void TLanciEdit1Frame::TimerArticoloTimer() {
    TimerArticolo->stop();
    if (EditCodiceArticolo->text().isEmpty() || !Contesto || !Contesto->IBDatabase1->Connected())
        return;
    EditDescrizioneArticolo->setText(lanci::DescrizioneArticolo(
        Contesto, EditCodiceArticolo->text(), EditEstensioneCodice->text()));
}
