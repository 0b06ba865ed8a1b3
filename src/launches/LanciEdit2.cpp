/*
 * Holds the page where a launch is typed, together with the lanci helpers that name, place and
 * style the boxes of both launch pages. SettaPerInserimento or SettaPerEditazione fills the boxes
 * first and records the starting status; lookup buttons may then fill groups of boxes from the
 * archive. Memorizza checks the boxes, has Aggiornamento turn them into one UPDATE driven by the
 * voci_ table, and commits it. Even a new launch is saved by an update, because its row already
 * exists by then, and Cancella removes that row if the save fails. All database work goes through
 * the context's single transaction IBTransaction1, always committed or rolled back retaining.
 */
#include "LanciEdit2.h"

#include "DMVerdixLanci.h"
#include "DataSource.h"
#include "EditData.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "IBX.h"
#include "MessageBox.h"
#include "RecordLancio.h"
#include "TabX.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace {

// Used both when a new launch shows its creation time and when an existing launch is loaded, so
// the two ways into the page show timestamps alike.
const QString kFormatoTimestamp = QStringLiteral("dd/mm/yyyy hh:nn:ss");

// What the platform does with an error that leaves an event handler: it tells the user.
template <class F> void Protetto(QWidget* finestra, F&& azione) {
    // Wraps the slots that may reach the database, since Qt does not support exceptions passing
    // through its event loop. What the action did before it threw stays done: boxes already filled
    // keep their new text.
    try {
        azione();
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, finestra);
    }
}

void Avviso(QWidget* finestra, const QString& testo) {
    ShowMessage(MsgType::Warning, testo, MsgButtons::Ok, finestra);
}

// A read on the archive in the context's transaction.
void PreparaLettura(TIBSQL& q, TTabXForm* c, const QStringList& sql) {
    // The statement joins the transaction the rest of the page writes in and does not commit it.
    // Callers bind parameters, or switch ParamCheck off, after this call and before ExecQuery.
    q.Database = c->IBDatabase1;
    q.Transaction = c->IBTransaction1;
    q.SQL = sql;
}

// The memo keeps line feeds; the archive keeps the system's carriage return and line feed.
QString DaMemo(const QString& testo) {
    // Expects bare line feeds, which is what toPlainText gives: "A\nB" becomes "A\r\nB". Text that
    // already had carriage returns would end up with two of them.
    QString t = testo;
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t;
}
// The inverse of DaMemo, applied to archive text before it enters the memo, so that loading and
// saving an unchanged text gives back the same line ends.
QString AMemo(const QString& testo) {
    QString t = testo;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t;
}

// Leaves the box being typed in for the next control in tab order, as pressing Tab would.
void SpostaFuocoAvanti() {
    // With nothing focused there is no box to leave.
    QWidget* f = QApplication::focusWidget();
    if (!f)
        return;
    // The focus chain is a ring, so the walk ends when it comes back to the starting widget; if no
    // other control qualifies, the focus stays where it is. Controls that are hidden, disabled, in
    // another window or not reachable by Tab are passed over, so the hidden EditNazione is never
    // chosen.
    for (QWidget* w = f->nextInFocusChain(); w && w != f; w = w->nextInFocusChain()) {
        if (w->window() == f->window() && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisible()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// A text the frame puts in a box is shown from its beginning.
void Mostra(QLineEdit* casella, const QString& testo) {
    // setText leaves the cursor at the end, which would scroll a long text to its tail. It also
    // emits textChanged when the text differs, so showing a new item code through here starts the
    // description lookup too.
    casella->setText(testo);
    casella->setCursorPosition(0);
}

// The match is exact, letter case included. A text that is not in the list gives -1, which
// setCurrentIndex takes as no selection, so currentText is then empty.
int IndiceVoce(const QComboBox* lista, const QString& testo) {
    for (int i = 0; i < lista->count(); ++i)
        if (lista->itemText(i) == testo)
            return i;
    return -1;
}

// A limit of 0 means that none is set here. Where there is one, QLineEdit applies it to setText as
// well as to typing: with a limit of 2, a longer text put in by a lookup is cut to two characters.
QLineEdit* NuovaCasella(QWidget* parent, const char* nome, int limite) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(nome));
    if (limite > 0)
        e->setMaxLength(limite);
    return e;
}

TEditData* NuovaData(QWidget* parent, const char* nome) {
    auto* e = new TEditData(parent);
    e->setObjectName(QLatin1String(nome));
    return e;
}

// setReadOnly blocks the typing, while lanci::SoloLettura only changes the look and the focus;
// both calls are needed.
QLineEdit* NuovaSoloLettura(QWidget* parent, const char* nome) {
    QLineEdit* e = NuovaCasella(parent, nome, 0);
    e->setReadOnly(true);
    lanci::SoloLettura(e);
    return e;
}

QPushButton* NuovoPulsante(QWidget* parent, const char* nome, const QString& testo) {
    auto* b = new QPushButton(testo, parent);
    b->setObjectName(QLatin1String(nome));
    b->setFixedSize(100, 28);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// What both frames share

namespace lanci {

// The one place that ties a column to the object name of its box; both pages and DisponiCaselle
// depend on these names. Letter case is ignored. The returned pointer refers to a string literal
// and stays valid, and a column without an entry gives null.
const char* CasellaColonna(const QString& colonna) {
    // The size is written out, so it has to change with the entries: one too many does not
    // compile, and one too few leaves a pair of null pointers at the end.
    static const std::array<std::pair<const char*, const char*>, 49> caselle = {{
        {"ID", "EditID"},
        {"CODICE_CLIENTE", "EditCodiceCliente"},
        {"CODICE_ARTICOLO", "EditCodiceArticolo"},
        {"ESTENSIONE_CODICE", "EditEstensioneCodice"},
        {"DATA_CREAZIONE", "EditDataCreazione"},
        {"OPERATORE_CREAZIONE", "EditOperatoreCreazione"},
        {"STATUS", "ComboStatus"},
        {"STATUS1", "ComboStatus1"},
        {"DESCRIZIONE", "EditDescrizione"},
        {"PESO", "EditPeso"},
        {"LUNGHEZZA", "EditLunghezza"},
        {"LARGHEZZA", "EditLarghezza"},
        {"ALTEZZA", "EditAltezza"},
        {"NUMERO_COLLI", "EditNColli"},
        {"CODICE_EAN", "EditCodiceEAN"},
        {"LOTTO", "EditLotto"},
        {"SCADENZA", "EditScadenza"},
        {"DATA_PRODUZIONE", "EditDataProduzione"},
        {"RIFORD_ID", "EditRifOrdID"},
        {"RIFORD_LINEA", "EditRifOrdLinea"},
        {"RIFORD_DATA", "EditRifOrdData"},
        {"RIFORD_NUM", "EditRifOrdNum"},
        {"RIF_COMMESSA", "EditRifCommessa"},
        {"NOME_RICETTA", "EditNomeRicetta"},
        {"ID_RICETTA", "EditIDRicetta"},
        {"TOLLERANZA_PIU", "EditTolleranzaPiu"},
        {"TOLLERANZA_MENO", "EditTolleranzaMeno"},
        {"NOME_SCATOLA", "EditNomeScatola"},
        {"TIPO_SCATOLA", "EditTipoScatola"},
        {"POS_PACCO_2", "EditPosPacco"},
        {"STATO_STAMPANTE", "EditStatoStampante"},
        {"STATO_BILANCIA", "EditStatoBilancia"},
        {"STATO_ESPULSORE", "EditStatoEspulsore"},
        {"CONF_NASTRINO_1", "EditConfNastrino1"},
        {"CONF_NASTRINO_2", "EditConfNastrino2"},
        {"CONF_NASTRINO_3", "EditConfNastrino3"},
        {"CONF_NASTRATRICE", "EditConfNastratrice"},
        {"CONT_CARTONI_LAV", "EditContCartoniLav"},
        {"CONT_CARTONI_SCART", "EditContCartoniScart"},
        {"TMER_PRE_PESO", "EditTimerPrePeso"},
        {"TIMER_POST_PESO", "EditTimerPostPeso"},
        {"RAGSOC", "MemoRagSoc"},
        {"INDIRIZZO", "EditIndirizzo"},
        {"CAP", "EditCap"},
        {"CITTA", "EditCitta"},
        {"PROVINCIA", "EditProvincia"},
        {"SIGLANAZIONE", "EditNazione"},
        {"DATAORA_TRASFPROD", "EditDataOraTrasfProd"},
        {"OPERATORE_TRASFPROD", "EditOpTrasfProd"},
    }};
    for (const auto& [c, casella] : caselle)
        if (colonna.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return casella;
    return nullptr;
}

// One table serves both pages: a name the frame does not have is skipped, so entries may list the
// variants of either page. The captions and boxes must exist already and carry their object names.
void DisponiCaselle(QWidget* frame, QGridLayout* griglia) {
    // Three groups a row, each a label button and its boxes; a group may span the ones after it.
    struct Posto {
        // The grid has six columns, two for each group: the caption sits in column 2 * gruppo and
        // the boxes share the one after it. Unused places in caselle are null and end the list.
        int riga, gruppo, estensione;
        const char* pulsante;
        std::array<const char*, 6> caselle;
    };
    static const Posto posti[] = {
        {0, 0, 1, "ButtonID", {"EditID"}},
        {0, 1, 1, "ButtonDataCreazione", {"EditDataCreazione"}},
        {0, 2, 1, "SpeedButton2", {"EditOperatoreCreazione"}},
        {1, 0, 1, "ButtonCodiceCliente", {"EditCodiceCliente"}},
        {1, 1, 1, "ButtonDataOraTrasfProd", {"EditDataOraTrasfProd"}},
        {1, 2, 1, "ButtonOpTrasfProd", {"EditOpTrasfProd"}},
        {2, 0, 3, nullptr, {"MemoRagSoc", "MemoClienteRagSoc"}},
        {3,
         0,
         3,
         nullptr,
         {"EditIndirizzo", "EditCap", "EditCitta", "EditProvincia", "EditNazione"}},
        {4, 0, 1, "ButtonCodiceArticolo", {"EditCodiceArticolo", "EditEstensioneCodice"}},
        {4, 1, 2, nullptr, {"EditDescrizioneArticolo"}},
        {5, 0, 1, "ButtonDescrizione", {"EditDescrizione"}},
        {5, 1, 1, "ButtonCodiceEAN", {"EditCodiceEAN"}},
        {5, 2, 1, "ButtonLotto", {"EditLotto"}},
        {6, 0, 1, "ButtonPeso", {"EditPeso"}},
        {6, 1, 1, "ButtonTolleranzaPiu", {"EditTolleranzaPiu"}},
        {6, 2, 1, "ButtonTolleranzaMeno", {"EditTolleranzaMeno"}},
        {7, 0, 1, "ButtonNrColli", {"EditNColli"}},
        {7, 1, 1, "ButtonLunghezza", {"EditLunghezza"}},
        {7, 2, 1, "ButtonLarghezza", {"EditLarghezza"}},
        {8, 0, 1, "ButtonAltezza", {"EditAltezza"}},
        {8, 1, 1, "ButtonScadenza", {"EditScadenza"}},
        {8, 2, 1, "ButtonDataProduzione", {"EditDataProduzione"}},
        {9, 0, 1, "ButtonStatus", {"ComboStatus"}},
        {9, 1, 1, "ButtonStatus1", {"PanelComboStatus1", "ComboStatus1"}},
        {10, 0, 1, "ButtonRifOrdID", {"EditRifOrdID"}},
        {10, 1, 1, "ButtonRifOrdLinea", {"EditRifOrdLinea"}},
        {10, 2, 1, "ButtonRifOrdData", {"EditRifOrdData"}},
        {11, 0, 1, "ButtonRifOrdNum", {"EditRifOrdNum"}},
        {11, 1, 1, "ButtonRicetta", {"EditIDRicetta", "EditNomeRicetta"}},
        {11, 2, 1, "ButtonRifCommessa", {"EditRifCommessa"}},
        {12, 0, 1, "ButtonNomeScatola", {"EditNomeScatola"}},
        {12, 1, 1, "ButtonTipoScatola", {"EditTipoScatola"}},
        {12, 2, 1, "ButtonPosPacco", {"EditPosPacco"}},
        {13, 0, 1, "ButtonStatoStampante", {"EditStatoStampante"}},
        {13, 1, 1, "ButtonStatoBilancia", {"EditStatoBilancia"}},
        {13, 2, 1, "ButtonStatoEspulsore", {"EditStatoEspulsore"}},
        {14, 0, 1, "ButtonConfNastrino1", {"EditConfNastrino1"}},
        {14, 1, 1, "ButtonConfNastrino2", {"EditConfNastrino2"}},
        {14, 2, 1, "ButtonConfNastrino3", {"EditConfNastrino3"}},
        {15, 0, 1, "ButtonConfNastratrice", {"EditConfNastratrice"}},
        {15, 1, 1, "ButtonContCartoniLav", {"EditContCartoniLav"}},
        {15, 2, 1, "ButtonContCartoniScart", {"EditContCartoniScart"}},
        {16, 0, 1, "ButtonTimerPrePeso", {"EditTimerPrePeso"}},
        {16, 1, 1, "ButtonTimerPostPeso", {"EditTimerPostPeso"}},
    };
    // Boxes of a few characters keep a width of their own beside the wider ones.
    static const std::pair<const char*, int> larghezze[] = {
        {"EditEstensioneCodice", 44}, {"EditCap", 72},       {"EditProvincia", 32},
        {"EditNazione", 32},          {"EditIDRicetta", 48},
    };
    // Only direct children are placed, because a widget inside a panel belongs to that panel's
    // layout. ComboStatus1 is placed itself on the read-only page; on the edit page it lies inside
    // PanelComboStatus1, so the panel is placed in its stead.
    auto figlio = [frame](const char* nome) {
        return frame->findChild<QWidget*>(QLatin1String(nome), Qt::FindDirectChildrenOnly);
    };

    griglia->setHorizontalSpacing(2);
    griglia->setVerticalSpacing(2);
    QWidget* precedente = nullptr;
    for (const Posto& p : posti) {
        if (p.pulsante)
            if (QWidget* b = figlio(p.pulsante))
                griglia->addWidget(b, p.riga, 2 * p.gruppo);
        auto* riga = new QHBoxLayout;
        riga->setSpacing(2);
        for (const char* nome : p.caselle) {
            // The first null marks the end of the names; the remaining places are null as well.
            if (!nome)
                break;
            if (QWidget* w = figlio(nome)) {
                for (const auto& [n, larghezza] : larghezze)
                    if (qstrcmp(n, nome) == 0)
                        w->setFixedWidth(larghezza);
                riga->addWidget(w);
            }
            // Tab order: the boxes in the order of the grid, wherever they sit in the frame.
            QWidget* w = frame->findChild<QWidget*>(QLatin1String(nome));
            // Searches nested children too, so the status combo inside its panel gets its turn.
            // Boxes styled by SoloLettura take focus by click only and are left out, as is the
            // panel itself, and precedente then links the previous eligible box directly to the
            // next one.
            if (w && (w->focusPolicy() & Qt::TabFocus)) {
                if (precedente)
                    QWidget::setTabOrder(precedente, w);
                precedente = w;
            }
        }
        // A group that spans others also covers their caption columns. With extension 1 the boxes
        // take one column; the item's description, group 1 with extension 2, starts at column 3
        // and spans 3, so it fills columns 3 to 5; the company name, group 0 with extension 3,
        // fills columns 1 to 5.
        griglia->addLayout(riga, p.riga, 2 * p.gruppo + 1, 1, 2 * p.estensione - 1);
    }
    // Only the box columns 1, 3 and 5 share the spare width; the caption columns stay as wide as
    // their text.
    for (int c = 1; c < 6; c += 2)
        griglia->setColumnStretch(c, 1);
    // The table uses rows 0 to 16. The empty row after them takes the spare height, which would
    // otherwise spread the rows apart; a new row of boxes must move this number on.
    griglia->setRowStretch(17, 1);
}

void ImpostaCarattere(QWidget* frame) {
    frame->setFont(CarattereTahoma(frame->font(), 13));
}

// Without a focus policy of its own, a click on the caption does not take the focus from the box
// being typed in. An ampersand in the text makes the next letter an Alt shortcut, so "&Cliente"
// answers to Alt+C.
QToolButton* NuovaEtichetta(QWidget* parent, const char* nome, const QString& testo) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(nome));
    b->setText(testo);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

// Tab passes over the box, but a click still focuses it, so its text can be selected and copied.
// The window colour as background marks it as not editable; this function does not itself prevent
// typing.
void SoloLettura(QWidget* casella) {
    casella->setFocusPolicy(Qt::ClickFocus);
    QPalette p = casella->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    casella->setPalette(p);
}

// Used by the delayed lookup of both pages. Database errors leave it for the caller to show.
QString DescrizioneArticolo(TTabXForm* contesto, const QString& codice, const QString& estensione) {
    // A code that the archive cannot hold names no item.
    if (!formats::FirstNonWin1252Character(codice + estensione).isEmpty())
        return {};
    const Istruzione s = LetturaDescrizioneArticolo(codice, estensione);
    TIBSQL q;
    PreparaLettura(q, contesto, s.Righe);
    for (const auto& [nome, valore] : s.Parametri)
        q.Params().Set(nome, valore);
    q.ExecQuery();
    // No matching item gives an empty text, the same result as for a code the archive cannot hold.
    return q.Eof() ? QString() : q.AsString(QStringLiteral("DESCRIZIONE1"));
}

} // namespace lanci

// The message is kept as a QString next to the std::runtime_error text, so accented letters reach
// the user without a conversion back from UTF-8.
EMemorizzazioneLancio::EMemorizzazioneLancio(const QString& messaggio)
    : std::runtime_error(messaggio.toStdString()), messaggio_(messaggio) {}

// ---------------------------------------------------------------------------------------------
// The frame

TLanciEdit2Frame::TLanciEdit2Frame(QWidget* parent)
    : QWidget(parent), SourceLanci(new TDataSource(this)), TimerArticolo(new QTimer(this)) {
    setObjectName(QStringLiteral("LanciEdit2Frame"));
    lanci::ImpostaCarattere(this);
    TimerArticolo->setObjectName(QStringLiteral("TimerArticolo"));
    TimerArticolo->setInterval(200);

    using lanci::NuovaEtichetta;
    ButtonID = NuovaEtichetta(this, "ButtonID", QStringLiteral("ID"));
    EditID = NuovaSoloLettura(this, "EditID");
    ButtonDataCreazione =
        NuovaEtichetta(this, "ButtonDataCreazione", QStringLiteral("Data-ora creazione"));
    EditDataCreazione = NuovaSoloLettura(this, "EditDataCreazione");
    SpeedButton2 = NuovaEtichetta(this, "SpeedButton2", QStringLiteral("Op. creazione"));
    EditOperatoreCreazione = NuovaSoloLettura(this, "EditOperatoreCreazione");
    ButtonCodiceCliente = NuovaEtichetta(this, "ButtonCodiceCliente", QStringLiteral("&Cliente"));
    EditCodiceCliente = NuovaCasella(this, "EditCodiceCliente", 10);
    ButtonDataOraTrasfProd =
        NuovaEtichetta(this, "ButtonDataOraTrasfProd", QStringLiteral("Data-ora trasf. prod."));
    EditDataOraTrasfProd = NuovaSoloLettura(this, "EditDataOraTrasfProd");
    ButtonOpTrasfProd =
        NuovaEtichetta(this, "ButtonOpTrasfProd", QStringLiteral("Op. trasf. prod."));
    EditOpTrasfProd = NuovaSoloLettura(this, "EditOpTrasfProd");

    MemoRagSoc = new QPlainTextEdit(this);
    MemoRagSoc->setObjectName(QStringLiteral("MemoRagSoc"));
    MemoRagSoc->setTabChangesFocus(true);
    MemoRagSoc->setFixedHeight(42);
    EditIndirizzo = NuovaCasella(this, "EditIndirizzo", 64);
    EditCap = NuovaCasella(this, "EditCap", 10);
    EditCitta = NuovaCasella(this, "EditCitta", 64);
    EditProvincia = NuovaCasella(this, "EditProvincia", 2);
    EditNazione = NuovaCasella(this, "EditNazione", 2);
    // The country has no visible box, yet the widget takes part in everything else:
    // SettaPerEditazione loads it, the client lookup replaces it, and Aggiornamento saves its text
    // as SIGLANAZIONE. Removing it because it is invisible would lose that column.
    EditNazione->hide();

    ButtonCodiceArticolo =
        NuovaEtichetta(this, "ButtonCodiceArticolo", QStringLiteral("&Articolo"));
    EditCodiceArticolo = NuovaCasella(this, "EditCodiceArticolo", 30);
    EditEstensioneCodice = NuovaCasella(this, "EditEstensioneCodice", 3);
    EditDescrizioneArticolo = NuovaSoloLettura(this, "EditDescrizioneArticolo");
    // Stricter than the other read-only boxes: not even a click focuses it, since its text is
    // derived and may be cleared and refilled at any change of the code.
    EditDescrizioneArticolo->setFocusPolicy(Qt::NoFocus);

    ButtonDescrizione = NuovaEtichetta(this, "ButtonDescrizione", QStringLiteral("Descrizione"));
    EditDescrizione = NuovaCasella(this, "EditDescrizione", 30);
    ButtonCodiceEAN = NuovaEtichetta(this, "ButtonCodiceEAN", QStringLiteral("Codice EAN"));
    EditCodiceEAN = NuovaCasella(this, "EditCodiceEAN", 13);
    ButtonLotto = NuovaEtichetta(this, "ButtonLotto", QStringLiteral("Lotto"));
    EditLotto = NuovaCasella(this, "EditLotto", 25);
    ButtonPeso = NuovaEtichetta(this, "ButtonPeso", QStringLiteral("Peso"));
    EditPeso = NuovaCasella(this, "EditPeso", 0);
    ButtonTolleranzaPiu = NuovaEtichetta(this, "ButtonTolleranzaPiu", QStringLiteral("Toll. +"));
    EditTolleranzaPiu = NuovaCasella(this, "EditTolleranzaPiu", 0);
    ButtonTolleranzaMeno = NuovaEtichetta(this, "ButtonTolleranzaMeno", QStringLiteral("Toll. -"));
    EditTolleranzaMeno = NuovaCasella(this, "EditTolleranzaMeno", 0);
    ButtonNrColli = NuovaEtichetta(this, "ButtonNrColli", QStringLiteral("N° Colli"));
    EditNColli = NuovaCasella(this, "EditNColli", 0);
    ButtonLunghezza = NuovaEtichetta(this, "ButtonLunghezza", QStringLiteral("Lunghezza"));
    EditLunghezza = NuovaCasella(this, "EditLunghezza", 0);
    ButtonLarghezza = NuovaEtichetta(this, "ButtonLarghezza", QStringLiteral("Larghezza"));
    EditLarghezza = NuovaCasella(this, "EditLarghezza", 0);
    ButtonAltezza = NuovaEtichetta(this, "ButtonAltezza", QStringLiteral("Altezza"));
    EditAltezza = NuovaCasella(this, "EditAltezza", 0);
    ButtonScadenza = NuovaEtichetta(this, "ButtonScadenza", QStringLiteral("Scadenza"));
    EditScadenza = NuovaData(this, "EditScadenza");
    ButtonDataProduzione =
        NuovaEtichetta(this, "ButtonDataProduzione", QStringLiteral("Data-ora produzione"));
    EditDataProduzione = NuovaSoloLettura(this, "EditDataProduzione");

    ButtonStatus = NuovaEtichetta(this, "ButtonStatus", QStringLiteral("Status"));
    ComboStatus = new QComboBox(this);
    ComboStatus->setObjectName(QStringLiteral("ComboStatus"));
    ComboStatus->addItems(lanci::Stati());
    ComboStatus->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboStatus->setMinimumContentsLength(10);
    ButtonStatus1 = NuovaEtichetta(this, "ButtonStatus1", QStringLiteral("Status 1"));
    // The combo sits in a panel of its own, so it is not a direct child of the frame. Code that
    // looks for it by name has to search nested children, as SettaPerEditazione does.
    PanelComboStatus1 = new QFrame(this);
    PanelComboStatus1->setObjectName(QStringLiteral("PanelComboStatus1"));
    ComboStatus1 = new QComboBox(PanelComboStatus1);
    ComboStatus1->setObjectName(QStringLiteral("ComboStatus1"));
    ComboStatus1->addItems(lanci::Stati1());
    ComboStatus1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboStatus1->setMinimumContentsLength(10);
    auto* pannello = new QHBoxLayout(PanelComboStatus1);
    pannello->setContentsMargins(0, 0, 0, 0);
    pannello->addWidget(ComboStatus1);

    ButtonRifOrdID = NuovaEtichetta(this, "ButtonRifOrdID", QStringLiteral("Rif. &Ord. ID"));
    EditRifOrdID = NuovaCasella(this, "EditRifOrdID", 0);
    ButtonRifOrdLinea =
        NuovaEtichetta(this, "ButtonRifOrdLinea", QStringLiteral("Rif. Ord. Linea"));
    EditRifOrdLinea = NuovaCasella(this, "EditRifOrdLinea", 8);
    ButtonRifOrdData = NuovaEtichetta(this, "ButtonRifOrdData", QStringLiteral("Rif. Ord. Data"));
    EditRifOrdData = NuovaData(this, "EditRifOrdData");
    ButtonRifOrdNum = NuovaEtichetta(this, "ButtonRifOrdNum", QStringLiteral("Rif. Ord. Num."));
    EditRifOrdNum = NuovaCasella(this, "EditRifOrdNum", 12);
    ButtonRifCommessa = NuovaEtichetta(this, "ButtonRifCommessa", QStringLiteral("Rif. Commessa"));
    EditRifCommessa = NuovaCasella(this, "EditRifCommessa", 10);
    ButtonRicetta = NuovaEtichetta(this, "ButtonRicetta", QStringLiteral("&Ricetta"));
    EditIDRicetta = NuovaCasella(this, "EditIDRicetta", 0);
    EditNomeRicetta = NuovaCasella(this, "EditNomeRicetta", 20);
    ButtonNomeScatola = NuovaEtichetta(this, "ButtonNomeScatola", QStringLiteral("Nome scatola"));
    EditNomeScatola = NuovaCasella(this, "EditNomeScatola", 10);
    ButtonTipoScatola = NuovaEtichetta(this, "ButtonTipoScatola", QStringLiteral("Tipo scatola"));
    EditTipoScatola = NuovaCasella(this, "EditTipoScatola", 8);
    ButtonPosPacco = NuovaEtichetta(this, "ButtonPosPacco", QStringLiteral("Pos. pacco 2"));
    EditPosPacco = NuovaCasella(this, "EditPosPacco", 12);
    ButtonStatoStampante =
        NuovaEtichetta(this, "ButtonStatoStampante", QStringLiteral("Stato stampante"));
    EditStatoStampante = NuovaCasella(this, "EditStatoStampante", 0);
    ButtonStatoBilancia =
        NuovaEtichetta(this, "ButtonStatoBilancia", QStringLiteral("Stato bilancia"));
    EditStatoBilancia = NuovaCasella(this, "EditStatoBilancia", 0);
    ButtonStatoEspulsore =
        NuovaEtichetta(this, "ButtonStatoEspulsore", QStringLiteral("Stato espulsore"));
    EditStatoEspulsore = NuovaCasella(this, "EditStatoEspulsore", 0);
    ButtonConfNastrino1 =
        NuovaEtichetta(this, "ButtonConfNastrino1", QStringLiteral("Conf. nastrino 1"));
    EditConfNastrino1 = NuovaCasella(this, "EditConfNastrino1", 0);
    ButtonConfNastrino2 =
        NuovaEtichetta(this, "ButtonConfNastrino2", QStringLiteral("Conf. nastrino 2"));
    EditConfNastrino2 = NuovaCasella(this, "EditConfNastrino2", 0);
    ButtonConfNastrino3 =
        NuovaEtichetta(this, "ButtonConfNastrino3", QStringLiteral("Conf. nastrino 3"));
    EditConfNastrino3 = NuovaCasella(this, "EditConfNastrino3", 0);
    ButtonConfNastratrice =
        NuovaEtichetta(this, "ButtonConfNastratrice", QStringLiteral("Conf. nastratrice"));
    EditConfNastratrice = NuovaCasella(this, "EditConfNastratrice", 0);
    ButtonContCartoniLav =
        NuovaEtichetta(this, "ButtonContCartoniLav", QStringLiteral("Cont. cartoni lav."));
    EditContCartoniLav = NuovaCasella(this, "EditContCartoniLav", 0);
    ButtonContCartoniScart =
        NuovaEtichetta(this, "ButtonContCartoniScart", QStringLiteral("Cont. cartoni scart."));
    EditContCartoniScart = NuovaCasella(this, "EditContCartoniScart", 0);
    ButtonTimerPrePeso =
        NuovaEtichetta(this, "ButtonTimerPrePeso", QStringLiteral("Timer pre-peso"));
    EditTimerPrePeso = NuovaCasella(this, "EditTimerPrePeso", 0);
    ButtonTimerPostPeso =
        NuovaEtichetta(this, "ButtonTimerPostPeso", QStringLiteral("Timer post-peso"));
    EditTimerPostPeso = NuovaCasella(this, "EditTimerPostPeso", 0);

    PanelPulsanti = new QFrame(this);
    PanelPulsanti->setObjectName(QStringLiteral("PanelPulsanti"));
    PanelPulsanti->setFixedWidth(100);
    ButtonMemorizza = NuovoPulsante(PanelPulsanti, "ButtonMemorizza", QStringLiteral("&Memorizza"));
    ButtonAnnulla = NuovoPulsante(PanelPulsanti, "ButtonAnnulla", QStringLiteral("&Annulla"));
    auto* colonna = new QVBoxLayout(PanelPulsanti);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    colonna->addWidget(ButtonMemorizza);
    colonna->addWidget(ButtonAnnulla);
    colonna->addStretch(1);

    auto* principale = new QHBoxLayout(this);
    principale->setContentsMargins(4, 4, 0, 4);
    auto* griglia = new QGridLayout;
    lanci::DisponiCaselle(this, griglia);
    principale->addLayout(griglia, 1);
    principale->addWidget(PanelPulsanti);
    // EditTimerPostPeso is the last box in the placement table, so Tab goes from it to the two
    // buttons. These calls have to follow DisponiCaselle, which sets the order of the boxes before
    // it.
    QWidget::setTabOrder(EditTimerPostPeso, ButtonMemorizza);
    QWidget::setTabOrder(ButtonMemorizza, ButtonAnnulla);

    // The label buttons that only lead to their box.
    const std::pair<QToolButton*, QWidget*> fuochi[] = {
        {ButtonPeso, EditPeso},
        {ButtonTolleranzaPiu, EditTolleranzaPiu},
        {ButtonTolleranzaMeno, EditTolleranzaMeno},
        {ButtonNrColli, EditNColli},
        {ButtonLunghezza, EditLunghezza},
        {ButtonLarghezza, EditLarghezza},
        {ButtonAltezza, EditAltezza},
        {ButtonCodiceEAN, EditCodiceEAN},
        {ButtonLotto, EditLotto},
        {ButtonDescrizione, EditDescrizione},
        {ButtonScadenza, EditScadenza},
        {ButtonStatus, ComboStatus},
        {ButtonStatus1, ComboStatus1},
        {ButtonRifOrdLinea, EditRifOrdLinea},
        {ButtonRifOrdData, EditRifOrdData},
        {ButtonRifOrdNum, EditRifOrdNum},
        {ButtonRifCommessa, EditRifCommessa},
        {ButtonNomeScatola, EditNomeScatola},
        {ButtonTipoScatola, EditTipoScatola},
        {ButtonPosPacco, EditPosPacco},
        {ButtonStatoStampante, EditStatoStampante},
        {ButtonStatoBilancia, EditStatoBilancia},
        {ButtonStatoEspulsore, EditStatoEspulsore},
        {ButtonConfNastrino1, EditConfNastrino1},
        {ButtonConfNastrino2, EditConfNastrino2},
        {ButtonConfNastrino3, EditConfNastrino3},
        {ButtonConfNastratrice, EditConfNastratrice},
        {ButtonContCartoniLav, EditContCartoniLav},
        {ButtonContCartoniScart, EditContCartoniScart},
        {ButtonTimerPrePeso, EditTimerPrePeso},
        {ButtonTimerPostPeso, EditTimerPostPeso},
    };
    // The box is the context object of the connection, so the connection ends with the box and the
    // lambda cannot run on a destroyed widget.
    for (const auto& [pulsante, casella] : fuochi) {
        QWidget* c = casella;
        connect(pulsante, &QToolButton::clicked, c, [c] { c->setFocus(Qt::OtherFocusReason); });
    }
    connect(ButtonCodiceCliente, &QToolButton::clicked, this,
            [this] { Protetto(this, [this] { ButtonCodiceClienteClick(); }); });
    connect(ButtonCodiceArticolo, &QToolButton::clicked, this,
            [this] { Protetto(this, [this] { ButtonCodiceArticoloClick(); }); });
    connect(ButtonRifOrdID, &QToolButton::clicked, this,
            [this] { Protetto(this, [this] { ButtonRifOrdIDClick(); }); });
    connect(ButtonRicetta, &QToolButton::clicked, this,
            [this] { Protetto(this, [this] { ButtonRicettaClick(); }); });
    for (QLineEdit* e : {EditCodiceArticolo, EditEstensioneCodice, EditNomeRicetta})
        connect(e, &QLineEdit::textChanged, this, [this] { EditCodiceArticoloChange(); });
    connect(TimerArticolo, &QTimer::timeout, this,
            [this] { Protetto(this, [this] { TimerArticoloTimer(); }); });

    using T = Tipo;
    // Each entry gives the column, how its text is bound, its box, and whether a comma precedes or
    // follows its line in the UPDATE. The flags must leave exactly one comma between neighbours:
    // NOME_RICETTA has none, ID_RICETTA brings one before it, TOLLERANZA_PIU one before and one
    // after. The last entry must not end with a comma. Columns shown in read-only boxes, such as
    // ID, DATA_CREAZIONE and DATA_PRODUZIONE, have no entry, so saving never writes them.
    voci_ = {
        {"CODICE_CLIENTE", T::Testo, EditCodiceCliente, false, true},
        {"CODICE_ARTICOLO", T::Testo, EditCodiceArticolo, false, true},
        {"ESTENSIONE_CODICE", T::Testo, EditEstensioneCodice, false, true},
        {"STATUS", T::Lista, ComboStatus, false, true},
        {"STATUS1", T::Lista, ComboStatus1, false, true},
        {"DESCRIZIONE", T::Testo, EditDescrizione, false, true},
        {"PESO", T::Intero, EditPeso, false, true},
        {"LUNGHEZZA", T::Intero, EditLunghezza, false, true},
        {"LARGHEZZA", T::Intero, EditLarghezza, false, true},
        {"ALTEZZA", T::Intero, EditAltezza, false, true},
        {"NUMERO_COLLI", T::Intero, EditNColli, false, true},
        {"CODICE_EAN", T::Testo, EditCodiceEAN, false, true},
        {"LOTTO", T::Testo, EditLotto, false, true},
        {"SCADENZA", T::Data, EditScadenza, false, true},
        {"RIFORD_ID", T::Intero, EditRifOrdID, false, true},
        {"RIFORD_LINEA", T::Testo, EditRifOrdLinea, false, true},
        {"RIFORD_DATA", T::Data, EditRifOrdData, false, true},
        {"RIFORD_NUM", T::Testo, EditRifOrdNum, false, true},
        {"RIF_COMMESSA", T::Testo, EditRifCommessa, false, true},
        {"NOME_RICETTA", T::Testo, EditNomeRicetta, false, false},
        {"ID_RICETTA", T::Intero, EditIDRicetta, true, false},
        {"TOLLERANZA_PIU", T::Intero, EditTolleranzaPiu, true, true},
        {"TOLLERANZA_MENO", T::Intero, EditTolleranzaMeno, false, true},
        {"NOME_SCATOLA", T::Testo, EditNomeScatola, false, true},
        {"TIPO_SCATOLA", T::Intero, EditTipoScatola, false, true},
        {"POS_PACCO_2", T::Intero, EditPosPacco, false, true},
        {"STATO_STAMPANTE", T::Intero, EditStatoStampante, false, true},
        {"STATO_BILANCIA", T::Intero, EditStatoBilancia, false, true},
        {"STATO_ESPULSORE", T::Intero, EditStatoEspulsore, false, true},
        {"CONF_NASTRINO_1", T::Intero, EditConfNastrino1, false, true},
        {"CONF_NASTRINO_2", T::Intero, EditConfNastrino2, false, true},
        {"CONF_NASTRINO_3", T::Intero, EditConfNastrino3, false, true},
        {"CONF_NASTRATRICE", T::Intero, EditConfNastratrice, false, true},
        {"CONT_CARTONI_LAV", T::Intero, EditContCartoniLav, false, true},
        {"CONT_CARTONI_SCART", T::Intero, EditContCartoniScart, false, true},
        {"TMER_PRE_PESO", T::Intero, EditTimerPrePeso, false, true},
        {"TIMER_POST_PESO", T::Intero, EditTimerPostPeso, false, false},
        {"RAGSOC", T::Testo, MemoRagSoc, true, true},
        {"INDIRIZZO", T::Testo, EditIndirizzo, false, true},
        {"CAP", T::Testo, EditCap, false, true},
        {"CITTA", T::Testo, EditCitta, false, true},
        {"PROVINCIA", T::Testo, EditProvincia, false, true},
        {"SIGLANAZIONE", T::Testo, EditNazione, false, false},
    };
    // Boxes whose text has to convert, in the order they are checked; the flag is true for a date
    // and false for an integer. Every Intero and Data entry of voci_ has its line here, and a new
    // one needs one too, or its bad text would be noticed only when the statement is run.
    controlli_ = {
        {EditPeso, false, "Specificare un peso valido"},
        {EditNColli, false, "Specificare un N° Colli valido"},
        {EditLunghezza, false, "Specificare una lunghezza valida"},
        {EditLarghezza, false, "Specificare una larghezza valida"},
        {EditAltezza, false, "Specificare un'altezza valida"},
        {EditScadenza, true, "Specificare una scadenza valida"},
        {EditRifOrdID, false, "Specificare un Rif. Ord. ID valido"},
        {EditRifOrdData, true, "Specificare una Rif. Ord. Data valida"},
        {EditIDRicetta, false, "Specificare un ID Ricetta valido"},
        {EditTolleranzaPiu, false, "Specificare una Toll. + valida"},
        {EditTolleranzaMeno, false, "Specificare una Toll. - valida"},
        {EditTipoScatola, false, "Specificare un Tipo scatola valido"},
        {EditPosPacco, false, "Specificare una Pos. pacco 2 valida"},
        {EditStatoStampante, false, "Specificare uno Stato stampante valido"},
        {EditStatoBilancia, false, "Specificare uno Stato bilancia valido"},
        {EditStatoEspulsore, false, "Specificare uno Stato espulsore valido"},
        {EditConfNastrino1, false, "Specificare un Conf. nastrino 1 valido"},
        {EditConfNastrino2, false, "Specificare un Conf. nastrino 2 valido"},
        {EditConfNastrino3, false, "Specificare un Conf. nastrino 3 valido"},
        {EditConfNastratrice, false, "Specificare un Conf. nastratrice valido"},
        {EditContCartoniLav, false, "Specificare un Cont. cartoni lav. valido"},
        {EditContCartoniScart, false, "Specificare un Cont. cartoni scart. valido"},
        {EditTimerPrePeso, false, "Specificare un Timer pre-peso valido"},
        {EditTimerPostPeso, false, "Specificare un Timer post-peso valido"},
    };
}

TLanciEdit2Frame::~TLanciEdit2Frame() = default;

void TLanciEdit2Frame::Inizializza() {}

// Governs the two commands and the four lookup buttons; the boxes themselves are not touched.
void TLanciEdit2Frame::AbilitaControlli(bool abilitati) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{ButtonMemorizza, ButtonAnnulla, ButtonCodiceCliente,
                                         ButtonCodiceArticolo, ButtonRifOrdID, ButtonRicetta})
        w->setEnabled(abilitati);
    // Applies whatever the argument is: in MASTER mode the second status is always disabled after
    // this call, even with true. TipoOperativita must therefore be set before the first call. In
    // SLAVE mode these controls are left as they are.
    if (TipoOperativita == 0) {
        ButtonStatus1->setEnabled(false);
        ComboStatus1->setEnabled(false);
        PanelComboStatus1->setEnabled(false);
    }
}

// Both ways of filling the page start here, so a box that the new launch does not fill cannot show
// text from the previous one.
void TLanciEdit2Frame::Svuota() {
    // Restricted to the frame's own boxes, so a line edit nested inside another control is not
    // cleared behind that control's back. The read-only boxes are emptied as well.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e->parent() == this)
            e->clear();
    MemoRagSoc->clear();
    ComboStatus->setCurrentIndex(-1);
    ComboStatus1->setCurrentIndex(-1);
}

// Expects the row of the new launch to be in the archive already: creation time and operator are
// read back from it. If the row is not found, those two boxes stay empty and only the key is
// shown.
void TLanciEdit2Frame::SettaPerInserimento(const QString& id) {
    Svuota();
    Mostra(EditID, id);
    TIBSQL q;
    PreparaLettura(q, Contesto, lanci::SqlLetturaCreazione(id));
    // No parameter is bound to this statement, so the scan for parameter names is switched off and
    // a colon in the text is not taken for one.
    q.ParamCheck = false;
    q.ExecQuery();
    if (!q.Eof()) {
        const QVariant creazione = q.FieldByName(QStringLiteral("DATA_CREAZIONE"));
        if (!creazione.isNull())
            Mostra(EditDataCreazione,
                   formats::FormatDateTime(kFormatoTimestamp, creazione.toDateTime()));
        Mostra(EditOperatoreCreazione, q.AsString(QStringLiteral("OPERATORE_CREAZIONE")));
    }
    // A new launch starts from an empty status, matching the unselected combo. Leaving it
    // unselected passes ControllaStatus as no change; choosing a status is judged as a transition
    // from empty.
    StatusIniziale.clear();
}

// Copies the current record of SourceLanci into the boxes. They are not bound to it, so what is
// typed reaches the archive only through Memorizza. With no data set, a closed one or an empty
// one, the page stays blank.
void TLanciEdit2Frame::SettaPerEditazione() {
    Svuota();
    TDataSet* ds = SourceLanci->DataSet();
    if (ds && ds->Active() && !ds->IsEmpty()) {
        for (const lanci::Colonna& c : lanci::Colonne()) {
            const QString nome = QLatin1String(c.Nome);
            TField* f = ds->FindField(nome);
            // The search includes nested children because of the combo in its panel. Each column
            // listed by Colonne needs an entry in CasellaColonna: a null name would make findChild
            // match the first widget it meets instead of none.
            QWidget* w = findChild<QWidget*>(QLatin1String(lanci::CasellaColonna(nome)));
            if (!f || !w)
                continue;
            QString testo;
            if (nome == QLatin1String("DATA_CREAZIONE") || nome == QLatin1String("DATA_PRODUZIONE"))
                testo = f->IsNull() ? QString()
                                    : formats::FormatDateTime(kFormatoTimestamp, f->AsDateTime());
            else
                testo = f->AsString();
            // The kind of control decides how the text goes in: line edits from their beginning,
            // the memo with its line ends converted, a combo by the index of the matching entry.
            if (auto* e = qobject_cast<QLineEdit*>(w))
                Mostra(e, testo);
            else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
                m->setPlainText(AMemo(testo));
            else if (auto* l = qobject_cast<QComboBox*>(w))
                l->setCurrentIndex(IndiceVoce(l, testo));
        }
    }
    // Read back from the combo rather than from the field, so that ControllaStatus later compares
    // two texts from the same source. A stored status that is not in the list counts as empty on
    // both sides.
    StatusIniziale = ComboStatus->currentText();
}

// The counterpart of the filling in SettaPerEditazione, with the memo's line ends turned back into
// the archive's form. Any other kind of control gives an empty text, which Aggiornamento writes as
// NULL.
QString TLanciEdit2Frame::TestoCasella(const QWidget* casella) const {
    if (auto* e = qobject_cast<const QLineEdit*>(casella))
        return e->text();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(casella))
        return DaMemo(m->toPlainText());
    if (auto* l = qobject_cast<const QComboBox*>(casella))
        return l->currentText();
    return QString();
}

// Writes every column of voci_, changed or not, so a save replaces whatever those columns held in
// the archive. With PESO "250" and LOTTO empty, the lines are "PESO=:PESO," with the integer 250
// bound, and "LOTTO=NULL,". It only builds the statement; Memorizza runs it.
lanci::Istruzione TLanciEdit2Frame::Aggiornamento(const QString& id) const {
    lanci::Istruzione s;
    s.Righe << QStringLiteral("UPDATE VERDIXLANCI SET");
    for (const Voce& v : voci_) {
        const QString colonna = QLatin1String(v.Colonna);
        const QString testo = TestoCasella(v.Casella);
        QString riga = v.VirgolaPrima ? QStringLiteral(",") : QString();
        // An empty box means no value: the column becomes NULL and gets no parameter, so neither
        // an empty text nor a zero is stored.
        if (testo.isEmpty()) {
            riga += colonna + QStringLiteral("=NULL");
        } else {
            riga += colonna + QStringLiteral("=:") + colonna;
            QVariant valore;
            switch (v.Genere) {
            case Tipo::Testo:
                valore = SostituisciApici(testo);
                break;
            case Tipo::Lista:
                valore = testo;
                break;
            case Tipo::Intero:
                // A box that does not convert goes as typed, for the server to refuse.
                if (const auto n = formats::TryStrToInt(testo))
                    valore = int(*n);
                else
                    valore = testo;
                break;
            case Tipo::Data:
                // Like the integers, a date that does not convert is bound as typed. Memorizza
                // runs ControllaCaselle first, so on that path the conversion has already
                // succeeded once.
                if (const auto d = formats::TryStrToDate(testo))
                    valore = *d;
                else
                    valore = testo;
                break;
            }
            s.Parametri.emplace_back(colonna, valore);
        }
        if (v.VirgolaDopo)
            riga += QLatin1Char(',');
        s.Righe << riga;
    }
    // The key is written into the statement through ChiaveLancio, so it is not among the
    // parameters. This condition limits the update to one launch and has to stay the last part.
    s.Righe << QStringLiteral("WHERE") << QStringLiteral("  ID=") + lanci::ChiaveLancio(id);
    return s;
}

// Stops at the first box that does not convert, so the user sees one warning at a time: with "12a"
// as weight and a wrong expiry date, only the weight is reported.
bool TLanciEdit2Frame::ControllaCaselle() {
    for (const Controllo& c : controlli_) {
        const QString testo = c.Casella->text();
        // An empty box is valid, because it is saved as NULL.
        if (testo.isEmpty())
            continue;
        const bool valido = c.Data ? formats::TryStrToDate(testo).has_value()
                                   : formats::TryStrToInt(testo).has_value();
        if (!valido) {
            Avviso(this, QString::fromUtf8(c.Avviso));
            return false;
        }
    }
    return true;
}

// Keeping the status is always allowed and never asks for the rules; only a real change is put to
// TransizioneAmmessa.
bool TLanciEdit2Frame::ControllaStatus() {
    const QString nuovo = ComboStatus->currentText();
    if (nuovo == StatusIniziale)
        return true;
    // The same change may be allowed in one mode and refused in the other, so the mode goes along
    // with both texts. A TipoOperativita other than 0 counts as Slave.
    const lanci::Modo modo = TipoOperativita == 0 ? lanci::Modo::Master : lanci::Modo::Slave;
    if (lanci::TransizioneAmmessa(modo, StatusIniziale, nuovo))
        return true;
    Avviso(this, QStringLiteral("Questa modifica dello status non è consentita"));
    return false;
}

// Reports its outcome through the two references instead of throwing, because it runs while a
// failed save is being handled. When it succeeds, errore is not written, so callers must look at
// annullato first.
void TLanciEdit2Frame::Cancella(const QString& id, bool& annullato, QString& errore) {
    TIBTransaction* t = Contesto->IBTransaction1;
    TIBSQL del;
    del.Database = Contesto->IBDatabase1;
    del.Transaction = t;
    del.ParamCheck = false;
    try {
        del.SQL = lanci::SqlEliminaLancio(id);
        del.ExecQuery();
        // Retaining keeps the transaction open after the commit, so the data sets that share it
        // need not be opened again.
        t->CommitRetaining();
        annullato = true;
    } catch (const std::exception& e) {
        annullato = false;
        // Names the key, because when the delete fails the row stays in the archive and somebody
        // has to remove it by hand.
        errore = QStringLiteral("Errore interno durante l'annullamento:") + QLatin1Char('\r') +
                 ErrorText(e) + QStringLiteral("\r\r") +
                 QStringLiteral("Cancellare manualmente il record con ID ") + id;
        // A failure of the rollback is swallowed on purpose: the error worth showing is the first
        // one, already stored in errore.
        try {
            if (t->InTransaction())
                t->RollbackRetaining();
        } catch (const std::exception&) {
        }
    }
}

// Has three outcomes: true once the update is committed; false when a check refused the input,
// with nothing written and the boxes untouched, so that typing can go on; and an
// EMemorizzazioneLancio when the database failed. A refused check does not delete the row of a new
// launch, only a failed update does.
bool TLanciEdit2Frame::Memorizza(const QString& id, bool inserimento) {
    // Clicking a button that does not take the focus, or using a shortcut, can leave the cursor in
    // a box. Moving on first lets that box do its work on losing the focus before its text is
    // checked and read.
    SpostaFuocoAvanti();
    if (!ControllaCaselle())
        return false;
    // Every box's text must be one the archive can hold: none is written with a character lost.
    for (const Voce& v : voci_)
        if (!BoxArchiveCanHold(v.Casella))
            return false;
    if (!ControllaStatus())
        return false;

    TIBTransaction* t = Contesto->IBTransaction1;
    bool riuscito = false;
    QString errore;
    {
        // The inner block destroys the statement before Cancella starts its own work in the same
        // transaction.
        TIBSQL upd;
        upd.Database = Contesto->IBDatabase1;
        upd.Transaction = t;
        try {
            // Built inside the try, so an error while composing the statement takes the same path
            // as one from the server.
            const lanci::Istruzione s = Aggiornamento(id);
            upd.SQL = s.Righe;
            // Parameters are bound by name, and they exist only once the SQL text is set, so this
            // has to come after it. Columns written as NULL have none.
            for (const auto& [nome, valore] : s.Parametri)
                upd.Params().Set(nome, valore);
            upd.ExecQuery();
            t->CommitRetaining();
            riuscito = true;
        } catch (const std::exception& e) {
            errore = QStringLiteral("Errore interno durante il salvataggio dei dati:") +
                     QLatin1Char('\r') + ErrorText(e);
            // Undoes the failed update but keeps the transaction going. An error here is ignored
            // so that it does not hide the message composed above.
            try {
                if (t->InTransaction())
                    t->RollbackRetaining();
            } catch (const std::exception&) {
            }
        }
    }
    if (!riuscito && inserimento) {
        // The row the browser inserted for the new launch must not stay behind.
        bool annullato = false;
        QString erroreAnnullamento;
        Cancella(id, annullato, erroreAnnullamento);
        // If the clean-up fails too, its message replaces the save error, because it tells the
        // user which row to remove. With both steps failing only that text is shown; with the
        // clean-up succeeding the save error remains.
        if (!annullato)
            errore = erroreAnnullamento;
    }
    // Thrown only after the rollback and the clean-up, so whoever catches it finds the transaction
    // ready for further work.
    if (!riuscito)
        throw EMemorizzazioneLancio(errore);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lookups

void TLanciEdit2Frame::ButtonCodiceClienteClick() {
    // Without the data module there is no search and without the context no archive to read, so
    // the click has no effect.
    if (!DataModule || !Contesto)
        return;
    // The lookup searches the typed text: one the archive cannot hold is refused here.
    if (!BoxArchiveCanHold(EditCodiceCliente))
        return;
    const QString codice = DataModule->RicercaClienti(SostituisciApici(EditCodiceCliente->text()));
    // An empty key means that the search returned no client; the boxes keep what was typed.
    if (codice.isEmpty())
        return;
    const lanci::Istruzione s = lanci::LetturaCliente(codice);
    TIBSQL q;
    PreparaLettura(q, Contesto, s.Righe);
    for (const auto& [nome, valore] : s.Parametri)
        q.Params().Set(nome, valore);
    q.ExecQuery();
    // The read comes before any box is changed, so a client that is not found leaves the old code
    // and address together instead of mixing two clients.
    if (q.Eof())
        return;
    // The chosen client's code goes with its name and address, so that what is saved names the
    // client whose address the launch carries.
    Mostra(EditCodiceCliente, codice);
    MemoRagSoc->setPlainText(AMemo(q.AsString(QStringLiteral("RAGSOC"))));
    Mostra(EditIndirizzo, q.AsString(QStringLiteral("INDIRIZZO")));
    Mostra(EditCap, q.AsString(QStringLiteral("CAP")));
    Mostra(EditCitta, q.AsString(QStringLiteral("CITTA")));
    Mostra(EditProvincia, q.AsString(QStringLiteral("PROVINCIA")));
    // Goes into the hidden country box, the only way for a changed client to change SIGLANAZIONE.
    Mostra(EditNazione, q.AsString(QStringLiteral("CODICEPAESE")));
}

void TLanciEdit2Frame::ButtonCodiceArticoloClick() {
    if (!DataModule || !Contesto)
        return;
    // Both boxes are passed to the search, so both have to be text the archive can hold.
    if (!BoxArchiveCanHold(EditCodiceArticolo) || !BoxArchiveCanHold(EditEstensioneCodice))
        return;
    const QString id = DataModule->RicercaAnaMag(SostituisciApici(EditCodiceArticolo->text()),
                                                 SostituisciApici(EditEstensioneCodice->text()));
    if (id.isEmpty())
        return;
    // A key that is no number names no item: the boxes stay as they are.
    if (formats::TryStrToInt64(id)) {
        TIBSQL q;
        PreparaLettura(q, Contesto, lanci::SqlLetturaArticolo(id));
        // The key was checked to be a number and no parameter is bound, so the statement runs with
        // the scan for parameter names off.
        q.ParamCheck = false;
        q.ExecQuery();
        if (!q.Eof()) {
            // Changing the code or the extension restarts the timer, so the item's description
            // follows by itself a moment later.
            Mostra(EditCodiceArticolo, q.AsString(QStringLiteral("CODICE")));
            Mostra(EditEstensioneCodice, q.AsString(QStringLiteral("ESTENSIONE")));
            Mostra(EditCodiceEAN, q.AsString(QStringLiteral("CODICE2")));
            // A description typed by the user is kept; only an empty one is filled, cut to the 30
            // characters the box accepts. The EAN code, by contrast, is replaced every time.
            if (EditDescrizione->text().isEmpty())
                Mostra(EditDescrizione, q.AsString(QStringLiteral("DESCRIZIONE1")).left(30));
        }
    }
    // Reached even when the item was not found, so after a completed search the cursor is back in
    // the code box.
    EditCodiceArticolo->setFocus(Qt::OtherFocusReason);
}

void TLanciEdit2Frame::ButtonRifOrdIDClick() {
    if (!DataModule || !Contesto)
        return;
    if (!BoxArchiveCanHold(EditRifOrdID))
        return;
    const QString id = DataModule->RicercaOrdC(SostituisciApici(EditRifOrdID->text()));
    if (id.isEmpty())
        return;
    // As for the items, only a numeric key leads to a query; any other leaves the four order boxes
    // unchanged and just returns the focus.
    if (formats::TryStrToInt64(id)) {
        TIBSQL q;
        PreparaLettura(q, Contesto, lanci::SqlLetturaOrdine(id));
        q.ParamCheck = false;
        q.ExecQuery();
        if (!q.Eof()) {
            // The key and the three details are set together from one row, so the reference never
            // mixes two orders. The date goes in as text and is parsed again by ControllaCaselle
            // when the launch is saved.
            Mostra(EditRifOrdID, id);
            Mostra(EditRifOrdLinea, q.AsString(QStringLiteral("LINEA")));
            Mostra(EditRifOrdData, q.AsString(QStringLiteral("DATADOCUMENTO")));
            Mostra(EditRifOrdNum, q.AsString(QStringLiteral("NDOCUMENTO")));
        }
    }
    EditRifOrdID->setFocus(Qt::OtherFocusReason);
}

void TLanciEdit2Frame::ButtonRicettaClick() {
    if (!DataModule || !Contesto)
        return;
    if (!BoxArchiveCanHold(EditIDRicetta))
        return;
    const QString id = DataModule->RicercaRicetta(SostituisciApici(EditIDRicetta->text()));
    if (id.isEmpty())
        return;
    // Unlike the item and order lookups, this one returns without moving the focus when the key is
    // not a number or the recipe is not found, and leaves it alone after success as well.
    if (!formats::TryStrToInt64(id))
        return;
    TIBSQL q;
    PreparaLettura(q, Contesto, lanci::SqlLetturaRicetta(id));
    q.ParamCheck = false;
    q.ExecQuery();
    if (q.Eof())
        return;
    // Number and name are replaced as a pair, so the launch does not keep the name of one recipe
    // with the number of another.
    Mostra(EditIDRicetta, id);
    Mostra(EditNomeRicetta, q.AsString(QStringLiteral("NOME_RICETTA")));
}

// ---------------------------------------------------------------------------------------------
// The item's description

void TLanciEdit2Frame::EditCodiceArticoloChange() {
    // Every change starts the 200 ms wait anew, so fast typing costs one query: keys at 0, 120 and
    // 240 ms give one lookup at about 440 ms. The old description disappears at the first key.
    TimerArticolo->stop();
    EditDescrizioneArticolo->clear();
    TimerArticolo->start();
}

void TLanciEdit2Frame::TimerArticoloTimer() {
    // Stopped before anything else, so the tick runs once per pause even if the lookup throws and
    // its message stays open.
    TimerArticolo->stop();
    // The timer can also fire after Svuota has emptied the boxes or before the context is set; the
    // description then stays empty and no query is run.
    if (EditCodiceArticolo->text().isEmpty() || !Contesto || !Contesto->IBDatabase1->Connected())
        return;
    Mostra(EditDescrizioneArticolo, lanci::DescrizioneArticolo(Contesto, EditCodiceArticolo->text(),
                                                               EditEstensioneCodice->text()));
}
