#include "Lanci.h"

#include "DMVerdixLanci.h"
#include "DataSource.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "IBX.h"
#include "LanciEdit1.h"
#include "LanciEdit2.h"
#include "MessageBox.h"
#include "Paths.h"
#include "Posizioni.h"
#include "QXTGrid.h"
#include "RecordLancio.h"
#include "StampaEtic.h"
#include "TabX.h"
#include "Trasferimento.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kGeneratore = QStringLiteral("IDVERDIXLANCICOUNTER");
const QString kInUso = QStringLiteral("Attenzione: il lancio selezionato è in uso da parte di un "
                                      "altro utente o è già stato eliminato");
const QString kErrorePosizione =
    QStringLiteral("Errore interno durante la memorizzazione della posizione della finestra:");

QWidget* NuovoPannello(QWidget* parent, const char* nome) {
    auto* p = new QWidget(parent);
    p->setObjectName(QLatin1String(nome));
    return p;
}

} // namespace

template <class F> void TLanciForm::Protetto(F&& azione) {
    try {
        azione();
    } catch (const TDataSet::EAbort&) {
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, this);
    }
}

TLanciForm::TLanciForm(QWidget* owner, TDataModuleVerdixLanci* modulo)
    : QWidget(owner, Qt::Window), modulo_(modulo), contesto_(modulo->Contesto()) {
    setObjectName(QStringLiteral("LanciForm"));
    lanci::ImpostaCarattere(this);

    QueryLanci = new TIBQuery(this);
    QueryLanci->setObjectName(QStringLiteral("QueryLanci"));
    QueryLanci->ChunkSize = 1000;
    SourceLanci = new TDataSource(QueryLanci, this);
    SourceLanci->setObjectName(QStringLiteral("SourceLanci"));

    // Empty margins of 8 pixels around the client panel.
    PanelTop = NuovoPannello(this, "PanelTop");
    PanelTop->setFixedHeight(8);
    PanelBottom = NuovoPannello(this, "PanelBottom");
    PanelBottom->setFixedHeight(8);
    PanelLeft = NuovoPannello(this, "PanelLeft");
    PanelLeft->setFixedWidth(8);
    PanelRight = NuovoPannello(this, "PanelRight");
    PanelRight->setFixedWidth(8);
    PanelClient = NuovoPannello(this, "PanelClient");

    NotebookEdit = new QStackedWidget(PanelClient);
    NotebookEdit->setObjectName(QStringLiteral("NotebookEdit"));
    NotebookEdit->setFixedHeight(457);
    auto pagina = [this](const char* nome) {
        auto* p = new QWidget(NotebookEdit);
        p->setObjectName(QLatin1String(nome));
        p->setWindowTitle(QLatin1String(nome));
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        NotebookEdit->addWidget(p);
        return p;
    };
    QWidget* consultazione = pagina("Consultazione");
    LanciEditFrame1 = new TLanciEdit1Frame(consultazione);
    LanciEditFrame1->setObjectName(QStringLiteral("LanciEditFrame1"));
    consultazione->layout()->addWidget(LanciEditFrame1);
    QWidget* inserimento = pagina("Inserimento");
    LanciEditFrame2 = new TLanciEdit2Frame(inserimento);
    LanciEditFrame2->setObjectName(QStringLiteral("LanciEditFrame2"));
    inserimento->layout()->addWidget(LanciEditFrame2);

    GridLanci = new TQXTGrid(PanelClient);
    GridLanci->setObjectName(QStringLiteral("GridLanci"));
    GridLanci->SetDataSource(SourceLanci);

    auto* cliente = new QVBoxLayout(PanelClient);
    cliente->setContentsMargins(0, 0, 0, 0);
    cliente->setSpacing(0);
    cliente->addWidget(NotebookEdit);
    cliente->addWidget(GridLanci, 1);
    auto* centro = new QHBoxLayout;
    centro->setContentsMargins(0, 0, 0, 0);
    centro->setSpacing(0);
    centro->addWidget(PanelLeft);
    centro->addWidget(PanelClient, 1);
    centro->addWidget(PanelRight);
    auto* finestra = new QVBoxLayout(this);
    finestra->setContentsMargins(0, 0, 0, 0);
    finestra->setSpacing(0);
    finestra->addWidget(PanelTop);
    finestra->addLayout(centro, 1);
    finestra->addWidget(PanelBottom);

    // The list's handlers go in before the grid hooks the list, which calls them first.
    QueryLanci->BeforeOpen = [this](TDataSet*) { QueryLanciBeforeOpen(); };
    QueryLanci->BeforeClose = [this](TDataSet*) { QueryLanciBeforeClose(); };
    GridLanci->OnInizioRicerca = [this](QObject*) { GridLanciInizioRicerca(); };
    GridLanci->OnFineRicerca = [this](QObject*) { GridLanciFineRicerca(); };

    auto collega = [this](QPushButton* b, void (TLanciForm::*gestore)()) {
        connect(b, &QPushButton::clicked, this,
                [this, gestore] { Protetto([&] { (this->*gestore)(); }); });
    };
    collega(LanciEditFrame1->ButtonNuovo, &TLanciForm::LanciEditFrame1ButtonNuovoClick);
    collega(LanciEditFrame1->ButtonElimina, &TLanciForm::LanciEditFrame1ButtonEliminaClick);
    collega(LanciEditFrame1->ButtonEdit, &TLanciForm::LanciEditFrame1ButtonEditClick);
    collega(LanciEditFrame1->ButtonStampaEtic, &TLanciForm::LanciEditFrame1ButtonStampaEticClick);
    collega(LanciEditFrame1->ButtonMettiInProd, &TLanciForm::LanciEditFrame1ButtonMettiInProdClick);
    collega(LanciEditFrame1->ButtonChiudi, &TLanciForm::LanciEditFrame1ButtonChiudiClick);
    collega(LanciEditFrame1->ButtonAggiorna, &TLanciForm::LanciEditFrame1ButtonAggiornaClick);
    collega(LanciEditFrame2->ButtonMemorizza, &TLanciForm::LanciEditFrame2ButtonMemorizzaClick);
    collega(LanciEditFrame2->ButtonAnnulla, &TLanciForm::LanciEditFrame2ButtonAnnullaClick);

    resize(932, 633);
    CenterOnScreen(this);

    try {
        Inizializzazione();
    } catch (...) {
        // The window is not made: its list goes with it without calling back into it.
        QueryLanci->BeforeClose = nullptr;
        try {
            QueryLanci->Close();
        } catch (...) {
        }
        throw;
    }
}

TLanciForm::~TLanciForm() {
    // Destroyed without being closed: nothing is stored any more.
    QueryLanci->BeforeClose = nullptr;
    if (ContestoProprio) {
        Libera();
    } else {
        try {
            QueryLanci->Close();
        } catch (...) {
        }
    }
}

void TLanciForm::Libera() noexcept {
    if (!modulo_ && !contesto_)
        return;
    for (QTimer* t : {LanciEditFrame1->TimerArticolo, LanciEditFrame2->TimerArticolo})
        t->stop();
    LanciEditFrame1->Contesto = nullptr;
    LanciEditFrame1->DataModule = nullptr;
    LanciEditFrame2->Contesto = nullptr;
    LanciEditFrame2->DataModule = nullptr;
    // Whatever was to be stored has been by now: the list closes without its handler, which
    // could only fail again on an archive that refuses the layout.
    QueryLanci->BeforeClose = nullptr;
    QueryLanci->ForceClose();
    try {
        QueryLanci->SetTransaction(nullptr);
        QueryLanci->SetDatabase(nullptr);
    } catch (...) {
    }
    // The data module first: its lock transaction works on the context's archive connection.
    delete modulo_;
    modulo_ = nullptr;
    delete contesto_;
    contesto_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Initialisation and the state of the window

void TLanciForm::Inizializzazione() {
    setWindowTitle(QStringLiteral("Verdix Lanci - Utente: ") + contesto_->NomeUser +
                   QStringLiteral(" - Ditta: ") + contesto_->Ditta);
    SetWindowIconFromFile(
        this, paths::ToNative(paths::BaseDirectory() + QStringLiteral("Grafica\\VerdixLanci.ICO")));
    ContestoProprio = false;

    QueryLanci->SetDatabase(contesto_->IBDatabase1);
    QueryLanci->SetTransaction(contesto_->IBTransaction1);
    QueryLanci->ParamCheck = false;

    GridLanci->CodiceProgetto = modulo_->CodiceProgettoLanci;
    GridLanci->Utente = contesto_->NumUser;
    GridLanci->SetSituazione(modulo_->Situazione2);
    GridLanci->NomeTabellaGriglia = QStringLiteral("VERDIXLANCI");
    GridLanci->SetSorgenteDati(QueryLanci);
    GridLanci->TabellaPiccola = true;
    GridLanci->DirectoryBase = contesto_->GetV(QStringLiteral("BinDir"));
    GridLanci->Ditta = contesto_->Ditta;
    GridLanci->RicercaAbilitata = true;

    TipoOperativita = uint8_t(modulo_->TipoOperativitaVerdixLanci());

    LanciEditFrame1->Contesto = contesto_;
    LanciEditFrame1->DataModule = modulo_;
    LanciEditFrame1->SourceLanci->SetDataSet(QueryLanci);
    LanciEditFrame1->TipoOperativita = TipoOperativita;
    LanciEditFrame1->Inizializza();
    LanciEditFrame2->Contesto = contesto_;
    LanciEditFrame2->DataModule = modulo_;
    LanciEditFrame2->SourceLanci->SetDataSet(QueryLanci);
    LanciEditFrame2->TipoOperativita = TipoOperativita;
    LanciEditFrame2->Inizializza();

    SettaggioInterfaccia(0);
    QueryLanci->Open();
    CaricaPosizioneFinestra(this, contesto_->NumUser, modulo_->Situazione1, contesto_->IBDatabase1,
                            modulo_->CodiceProgettoLanci);
}

void TLanciForm::SettaggioInterfaccia(uint8_t stato) {
    // The edit page is filled first: when the launch cannot be read the window stays as it was.
    if (stato == 1)
        LanciEditFrame2->SettaPerInserimento(IDCorrente);
    else if (stato == 2)
        LanciEditFrame2->SettaPerEditazione();
    StatoInterfaccia = stato;
    LanciEditFrame1->AbilitaControlli(false);
    LanciEditFrame2->AbilitaControlli(false);
    if (stato == 0) {
        GridLanci->setEnabled(true);
        NotebookEdit->setCurrentIndex(0);
        LanciEditFrame1->AbilitaControlli(true);
    } else {
        GridLanci->setEnabled(false);
        LanciEditFrame2->AbilitaControlli(true);
        NotebookEdit->setCurrentIndex(1);
    }
    GridLanci->viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// The list

void TLanciForm::QueryLanciBeforeOpen() {
    if (GridLanci->Tag == 1)
        return;
    QueryLanci->SQL = lanci::SqlListaLanci();
    GridLanci->SQLIniziale = QueryLanci->SQL;
    GridLanci->CaricaAspettoGriglia();
}

bool TLanciForm::AspettoDaMemorizzare() const {
    return GridLanci->Tag != 1 && QueryLanci->Active() && !GridLanci->RipristinoInCorso;
}

void TLanciForm::QueryLanciBeforeClose() {
    if (!AspettoDaMemorizzare())
        return;
    // A layout that cannot be stored (rows another window holds, an archive that refuses
    // writes) is told and left as it was: the list closes all the same, and the flow that
    // reopens it goes on.
    try {
        GridLanci->MemorizzaAspettoGriglia();
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, this);
    }
}

void TLanciForm::GridLanciInizioRicerca() {
    GridLanci->Tag = 1;
}

void TLanciForm::GridLanciFineRicerca() {
    GridLanci->Tag = 0;
}

void TLanciForm::Riapri() {
    QueryLanci->Close();
    QueryLanci->Open();
}

void TLanciForm::Seleziona(const QString& id) {
    if (id.isEmpty() || !QueryLanci->Active())
        return;
    const QString chiave = lanci::ChiaveLancio(id);
    // Looking for a launch that is gone would read the whole list: first ask the archive, in the
    // list's own snapshot.
    bool presente = false;
    {
        TIBSQL q;
        q.Database = contesto_->IBDatabase1;
        q.Transaction = contesto_->IBTransaction1;
        q.ParamCheck = false;
        q.SQL = lanci::SqlPresenzaLancio(id);
        q.ExecQuery();
        presente = !q.Eof();
        q.Close();
    }
    if (presente)
        QueryLanci->Locate(QStringLiteral("ID"), QVariant(chiave.toLongLong()));
}

QString TLanciForm::StatusCorrente() const {
    return QueryLanci->FieldByName(QStringLiteral("STATUS"))->AsString();
}

bool TLanciForm::ProvaDisponibilita(const QString& id) {
    if (!modulo_->CheckVerdixLanci(id, true)) {
        ShowMessage(MsgType::Warning, kInUso, MsgButtons::Ok, this);
        return false;
    }
    modulo_->CheckVerdixLanci(QString(), false);
    return true;
}

bool TLanciForm::Esegui(const QStringList& sql, QString& errore) {
    TIBTransaction* t = contesto_->IBTransaction1;
    TIBSQL s;
    s.Database = contesto_->IBDatabase1;
    s.Transaction = t;
    s.ParamCheck = false;
    try {
        s.SQL = sql;
        s.ExecQuery();
        t->CommitRetaining();
        return true;
    } catch (const std::exception& e) {
        errore = ErrorText(e);
        // What the failed statement left pending goes; the list keeps its snapshot.
        try {
            if (t->InTransaction())
                t->RollbackRetaining();
        } catch (const std::exception&) {
        }
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// The buttons of the read-only page

void TLanciForm::LanciEditFrame1ButtonNuovoClick() {
    if (StatoInterfaccia != 0 || !lanci::PuoCreare(lanci::Modo(TipoOperativita)))
        return;
    QString errore;
    bool inserito = false;
    try {
        IDCorrente = contesto_->ValoreGeneratore(kGeneratore);
        inserito = Esegui(lanci::SqlNuovoLancio(IDCorrente, contesto_->NumUser), errore);
    } catch (const std::exception& e) {
        errore = ErrorText(e);
    }
    if (!inserito) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Errore interno durante l'inserimento delnuovo lancio:") +
                        QLatin1Char('\r') + errore,
                    MsgButtons::Ok, this);
        return;
    }
    // The row exists with its key, creation time and operator; the list shows it after the save.
    SettaggioInterfaccia(1);
}

void TLanciForm::LanciEditFrame1ButtonEliminaClick() {
    if (StatoInterfaccia != 0 || !lanci::PuoEliminare(lanci::Modo(TipoOperativita)))
        return;
    if (!QueryLanci->Active() || QueryLanci->IsEmpty()) {
        ShowMessage(MsgType::Warning, QStringLiteral("Nessun lotto selezionato"), MsgButtons::Ok,
                    this);
        return;
    }
    IDCorrente = QueryLanci->FieldByName(QStringLiteral("ID"))->AsString();
    const QString status = StatusCorrente();
    const int posizione = QueryLanci->RecNo();
    if (!ProvaDisponibilita(IDCorrente))
        return;
    if (ShowMessage(MsgType::Confirmation, QStringLiteral("Confermare l'eliminazione del lancio?"),
                    MsgButtons::YesNo, this) != MsgResult::Yes)
        return;
    QString errore;
    if (!status.isEmpty()) {
        // A launch that has been processed is never removed: it is marked deleted.
        if (!Esegui(lanci::SqlStatusEliminato(IDCorrente), errore)) {
            ShowMessage(MsgType::Error,
                        QStringLiteral(
                            "Errore interno durante il settaggio dello status di eliminazione:") +
                            QLatin1Char('\r') + errore,
                        MsgButtons::Ok, this);
            return;
        }
        Riapri();
        Seleziona(IDCorrente);
        return;
    }
    if (!Esegui(lanci::SqlEliminaLancio(IDCorrente), errore)) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Errore interno durante l'eliminazione:") + QLatin1Char('\r') +
                        errore,
                    MsgButtons::Ok, this);
        return;
    }
    Riapri();
    // Back to the place the launch had; after the last one, to the new last launch.
    if (!QueryLanci->IsEmpty()) {
        QueryLanci->SetRecNo(posizione);
        if (QueryLanci->RecNo() != posizione)
            QueryLanci->SetRecNo(QueryLanci->RecordCount());
    }
}

void TLanciForm::LanciEditFrame1ButtonEditClick() {
    if (StatoInterfaccia != 0)
        return;
    if (!QueryLanci->Active() || QueryLanci->IsEmpty()) {
        ShowMessage(MsgType::Warning, QStringLiteral("Nessun lancio selezionato"), MsgButtons::Ok,
                    this);
        return;
    }
    const QString status = StatusCorrente();
    if (TipoOperativita == 0 && !lanci::PuoEditare(lanci::Modo::Master, status)) {
        ShowMessage(MsgType::Warning,
                    QStringLiteral("Record già elavorato: modifiche non consentite"),
                    MsgButtons::Ok, this);
        return;
    }
    if (TipoOperativita != 0 && !lanci::PuoEditare(lanci::Modo::Slave, status)) {
        ShowMessage(MsgType::Warning, QStringLiteral("Modifiche non consentite"), MsgButtons::Ok,
                    this);
        return;
    }
    IDCorrente = QueryLanci->FieldByName(QStringLiteral("ID"))->AsString();
    if (!ProvaDisponibilita(IDCorrente))
        return;
    SettaggioInterfaccia(2);
}

void TLanciForm::LanciEditFrame1ButtonStampaEticClick() {
    if (StatoInterfaccia != 0)
        return;
    if (QueryLanci->Active() && !QueryLanci->IsEmpty())
        IDCorrente = QueryLanci->FieldByName(QStringLiteral("ID"))->AsString();
    StampaEtichettaLancio(this, modulo_, QueryLanci);
}

void TLanciForm::LanciEditFrame1ButtonMettiInProdClick() {
    // The transfer refreshes the list itself, before it says it is done.
    MettiInProduzione(this, modulo_, QueryLanci, IDCorrente,
                      [this] { LanciEditFrame1ButtonAggiornaClick(); });
}

void TLanciForm::LanciEditFrame1ButtonChiudiClick() {
    close();
}

void TLanciForm::LanciEditFrame1ButtonAggiornaClick() {
    if (StatoInterfaccia != 0)
        return;
    QString id;
    if (QueryLanci->Active() && !QueryLanci->IsEmpty())
        id = QueryLanci->FieldByName(QStringLiteral("ID"))->AsString();
    // A new snapshot: what other users committed meanwhile becomes visible.
    QueryLanci->Close();
    TIBTransaction* t = contesto_->IBTransaction1;
    if (t->InTransaction())
        t->Rollback();
    t->StartTransaction();
    QueryLanci->Open();
    Seleziona(id);
}

// ---------------------------------------------------------------------------------------------
// The buttons of the edit page

bool TLanciForm::Memorizzazione() {
    if (StatoInterfaccia == 0)
        return false;
    modulo_->CheckVerdixLanci(QString(), false);
    const bool inserimento = StatoInterfaccia == 1;
    try {
        if (!LanciEditFrame2->Memorizza(IDCorrente, inserimento))
            return false;
    } catch (const EMemorizzazioneLancio& e) {
        ShowMessage(MsgType::Error, e.Message(), MsgButtons::Ok, this);
        // The row of a new launch has gone with the failed save (or the message names it for
        // deletion by hand): there is nothing left to save, so the window goes back to the list.
        if (inserimento)
            SettaggioInterfaccia(0);
        return false;
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, this);
        return false;
    }
    Riapri();
    Seleziona(IDCorrente);
    SettaggioInterfaccia(0);
    return true;
}

void TLanciForm::LanciEditFrame2ButtonMemorizzaClick() {
    Memorizzazione();
}

void TLanciForm::LanciEditFrame2ButtonAnnullaClick() {
    if (StatoInterfaccia == 0)
        return;
    modulo_->CheckVerdixLanci(QString(), false);
    if (StatoInterfaccia == 1) {
        QString errore;
        if (!Esegui(lanci::SqlEliminaLancio(IDCorrente), errore))
            ShowMessage(MsgType::Error,
                        QStringLiteral("Errore interno:") + QLatin1Char('\r') + errore +
                            QStringLiteral("\r\r") +
                            QStringLiteral("cancellare manualmente il record con ID ") + IDCorrente,
                        MsgButtons::Ok, this);
    }
    SettaggioInterfaccia(0);
}

// ---------------------------------------------------------------------------------------------
// Closing

void TLanciForm::closeEvent(QCloseEvent* e) {
    if (StatoInterfaccia == 1 || StatoInterfaccia == 2) {
        ShowMessage(
            MsgType::Warning,
            QStringLiteral("Memorizzare o annullare le modifiche in corso prima di chiudere "
                           "la finestra"),
            MsgButtons::Ok, this);
        e->ignore();
        return;
    }
    // What cannot be stored (an archive that refuses writes, a lost server, rows that another
    // connection holds) is told once, in one message, and the window closes all the same:
    // otherwise such an archive would keep it open for good.
    QStringList errori;
    auto memorizza = [&](const QString& prefisso, auto&& passo) {
        try {
            passo();
        } catch (const TDataSet::EAbort&) {
        } catch (const std::exception& ex) {
            errori << (prefisso.isEmpty() ? ErrorText(ex)
                                          : prefisso + QLatin1Char('\r') + ErrorText(ex));
        }
    };
    if (contesto_ && modulo_)
        memorizza(kErrorePosizione, [&] {
            SalvaPosizioneFinestra(this, contesto_->NumUser, modulo_->Situazione1,
                                   contesto_->IBDatabase1, modulo_->CodiceProgettoLanci);
        });
    // The grid's layout is stored before the list closes, while the archive is still
    // connected, and its failure goes into the same message; the grid's error carries its own
    // text. A layout refused is not stored.
    if (ContestoProprio && AspettoDaMemorizzare())
        memorizza(QString(), [&] { GridLanci->MemorizzaAspettoGriglia(); });
    if (!errori.isEmpty())
        ShowMessage(MsgType::Error, errori.join(QStringLiteral("\r\r")), MsgButtons::Ok, this);
    if (ContestoProprio) {
        Libera();
        setAttribute(Qt::WA_DeleteOnClose);
    }
    e->accept();
}
