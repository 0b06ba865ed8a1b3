// The grid's search: its dialog and the grid's search members.

#include "RQXTGrid.h"

#include "GridErrors.h"
#include "GridOrdering.h"

#include "EditData.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "GridSql.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "Posizioni.h"
#include "QXTGrid.h"
#include "SqlText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <memory>

// ---------------------------------------------------------------------------------------------
// The dialog

namespace {

// Every apostrophe typed or pasted into a box becomes "´" as it arrives.
class TApostrofi : public QValidator {
public:
    using QValidator::QValidator;
    // The text is rewritten in place and then accepted, so the box takes the changed text and no
    // input is refused. The cursor position is left alone, which fits a replacement of one
    // character by one character.
    State validate(QString& input, int&) const override {
        input = ricerca::SenzaApostrofi(input);
        return Acceptable;
    }
};

// Widths in pixels. A fixed width is also the maximum width, so PreparaDate can read this value
// back from EditStringa when it widens the first date box to take its place.
constexpr int kLarghezzaStringa = 220;
constexpr int kLarghezzaData = 100;

} // namespace

// Ten characters are the length of a full date such as 07/03/2024.
QLineEdit* CreaEditData(QWidget* parent) {
    auto* e = new TEditData(parent);
    e->setMaxLength(10);
    return e;
}

// The group and the grid must exist before SetItems fills them, so the buttons are built last. The
// group has no object name at this point: an owner that wants the buttons named after it sets the
// name and then calls SetItems again.
TRadioGroup::TRadioGroup(const QString& titolo, const QStringList& voci, int colonne,
                         QWidget* parent)
    : QGroupBox(titolo, parent), gruppo_(new QButtonGroup(this)), griglia_(new QGridLayout(this)) {
    gruppo_->setExclusive(true);
    connect(gruppo_, &QButtonGroup::idToggled, this, [this](int id, bool acceso) {
        // A change of choice toggles two buttons, the one going off and the one going on.
        // Reporting just the second gives one signal for each change, with the new index.
        if (acceso)
            emit IndiceCambiato(id);
    });
    SetItems(voci, colonne);
}

// Rebuilds the buttons and tries to keep the choice by position. If the old index no longer
// exists, for instance 2 in a list of two entries, SetItemIndex leaves none checked. Checking the
// new button reports IndiceCambiato again, even when the index is the same.
void TRadioGroup::SetItems(const QStringList& voci, int colonne) {
    const int indice = ItemIndex();
    for (QRadioButton* b : voci_) {
        gruppo_->removeButton(b);
        delete b;
    }
    voci_.clear();
    // The column count divides the position below, so it is kept at 1 or more.
    colonne_ = std::max(1, colonne);
    for (int i = 0; i < voci.size(); ++i) {
        auto* b = new QRadioButton(voci[i], this);
        b->setObjectName(objectName() + QLatin1Char('_') + QString::number(i));
        // The button's id is its position in the list, which is what IndiceCambiato reports.
        gruppo_->addButton(b, i);
        // Entries fill the grid row by row: with 3 columns, entry 4 goes to row 1, column 1.
        griglia_->addWidget(b, i / colonne_, i % colonne_);
        voci_.push_back(b);
    }
    SetItemIndex(indice);
}

QStringList TRadioGroup::Items() const {
    QStringList l;
    for (const QRadioButton* b : voci_)
        l << b->text();
    return l;
}

// Answers -1 when no button is checked. SetItemIndex accepts that value back, so a saved index can
// be restored as it was.
int TRadioGroup::ItemIndex() const {
    for (size_t i = 0; i < voci_.size(); ++i)
        if (voci_[i]->isChecked())
            return int(i);
    return -1;
}

// An index outside the list, -1 included, clears the choice instead of being ignored. Clearing
// reports nothing through IndiceCambiato, since no button goes on.
void TRadioGroup::SetItemIndex(int indice) {
    if (indice >= 0 && indice < int(voci_.size())) {
        voci_[size_t(indice)]->setChecked(true);
        return;
    }
    // None checked: an exclusive group does not let its checked button go.
    gruppo_->setExclusive(false);
    for (QRadioButton* b : voci_)
        b->setChecked(false);
    gruppo_->setExclusive(true);
}

QRadioButton* TRadioGroup::Voce(int indice) const {
    return indice >= 0 && indice < int(voci_.size()) ? voci_[size_t(indice)] : nullptr;
}

// Builds the dialog for a text search: the date boxes start hidden, "Esegui" and "Generica"
// disabled. ApriRicerca then adapts it to the column through the Prepara methods and LimitaTesto.
// The dialog runs no search itself; it emits signals that the grid answers.
TRQXTGridForm::TRQXTGridForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RQXTGridForm"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    Label1 = new QLabel(QStringLiteral("Stringa di ricerca"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    EditStringa = new QLineEdit(this);
    EditStringa->setObjectName(QStringLiteral("EditStringa"));
    EditStringa->setFixedWidth(kLarghezzaStringa);
    EditData1 = CreaEditData(this);
    EditData1->setObjectName(QStringLiteral("EditData1"));
    EditData1->setFixedWidth(kLarghezzaData);
    EditData1->hide();
    Label2 = new QLabel(QStringLiteral("e (facoltativo):"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->hide();
    EditData2 = CreaEditData(this);
    EditData2->setObjectName(QStringLiteral("EditData2"));
    EditData2->setFixedWidth(kLarghezzaData);
    EditData2->hide();
    ButtonAggRete = new QToolButton(this);
    ButtonAggRete->setObjectName(QStringLiteral("ButtonAggRete"));
    ButtonAggRete->setText(QStringLiteral("&+"));

    EditTipoRicerca = new TRadioGroup(
        QStringLiteral(" Tipo ricerca "),
        {QStringLiteral(">="), QStringLiteral("LIKE %%"), QStringLiteral("LIKE %")}, 3, this);
    EditTipoRicerca->setObjectName(QStringLiteral("EditTipoRicerca"));
    EditTipoRicerca->SetItems(EditTipoRicerca->Items(), 3); // the buttons take the group's name
    EditTipoRicerca->SetItemIndex(0);
    EditUpper = new QCheckBox(QStringLiteral("Upper"), this);
    EditUpper->setObjectName(QStringLiteral("EditUpper"));
    EditUpper->setChecked(true);

    EditOrdinamento = new TRadioGroup(
        QStringLiteral(" Tipo ordinamento "),
        {QStringLiteral("No"), QStringLiteral("Cresc."), QStringLiteral("Decres.")}, 3, this);
    EditOrdinamento->setObjectName(QStringLiteral("EditOrdinamento"));
    // As for the group above, the second call gives the buttons their names, here
    // EditOrdinamento_0 to EditOrdinamento_2. Items() returns copies of the texts, so they survive
    // the deletion of the old buttons.
    EditOrdinamento->SetItems(EditOrdinamento->Items(), 3);
    EditOrdinamento->SetItemIndex(1);
    ButtonEsegui = new QToolButton(this);
    ButtonEsegui->setObjectName(QStringLiteral("ButtonEsegui"));
    ButtonEsegui->setText(QStringLiteral("Esegui"));
    ButtonEsegui->setEnabled(false);
    EditGenerica = new QCheckBox(QStringLiteral("Generica"), this);
    EditGenerica->setObjectName(QStringLiteral("EditGenerica"));
    EditGenerica->setEnabled(false);

    auto* caselle = new QHBoxLayout;
    caselle->addWidget(EditStringa);
    caselle->addWidget(EditData1);
    caselle->addWidget(Label2);
    caselle->addWidget(EditData2);
    caselle->addWidget(ButtonAggRete);
    caselle->addStretch();
    auto* tipo = new QHBoxLayout;
    tipo->addWidget(EditTipoRicerca, 1);
    tipo->addWidget(EditUpper);
    auto* ordine = new QHBoxLayout;
    ordine->addWidget(EditOrdinamento, 1);
    ordine->addWidget(EditGenerica);
    ordine->addWidget(ButtonEsegui);
    auto* tutto = new QVBoxLayout(this);
    tutto->addWidget(Label1);
    tutto->addLayout(caselle);
    tutto->addLayout(tipo);
    tutto->addLayout(ordine);
    tutto->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog border

    // The event filter sees Enter and Escape in these boxes before the boxes and the dialog do,
    // and turns them into the Invio and Esc signals.
    for (QLineEdit* e : {EditStringa, EditData1, EditData2}) {
        e->setValidator(new TApostrofi(e));
        e->installEventFilter(this);
    }
    // Typing starts a search from this box alone. The date boxes have no such connection: a date
    // search starts from the "+" button or from Enter. In the all-fields mode typing is silent and
    // "Esegui" starts the search.
    connect(EditStringa, &QLineEdit::textChanged, this, [this] {
        if (!Generica())
            emit TestoCambiato();
    });
    connect(ButtonAggRete, &QToolButton::clicked, this, [this] { emit TestoCambiato(); });
    connect(ButtonEsegui, &QToolButton::clicked, this, [this] { emit Esegui(); });
    connect(EditGenerica, &QCheckBox::toggled, this, [this](bool g) { CambiaGenerica(g); });
    ApplicaLimite();
    EditStringa->setFocus();
}

bool TRQXTGridForm::Generica() const {
    return EditGenerica->isChecked();
}

// A numeric column has no "LIKE %" choice. A previous index of 2 becomes 0 here, because SetItems
// on its own would leave no button checked. ApriRicerca calls this after the stored choices have
// been read, so a stored 2 is covered as well.
void TRQXTGridForm::PreparaNumerico() {
    const int indice = EditTipoRicerca->ItemIndex();
    EditTipoRicerca->SetItems({QStringLiteral(">="), QStringLiteral("LIKE %%")}, 2);
    EditTipoRicerca->SetItemIndex(indice == 2 ? 0 : indice);
}

// Puts the two date boxes in the place of the text box and hides the search type, which
// EseguiRicerca sets to index 0 for dates. The data_ flag lets CambiaGenerica bring this
// arrangement back when the all-fields mode is left.
void TRQXTGridForm::PreparaDate() {
    data_ = true;
    EditData1->setFixedWidth(EditStringa->maximumWidth());
    EditStringa->hide();
    EditData1->show();
    EditData2->show();
    Label2->show();
    Label1->setText(QStringLiteral("Inserisci una data compresa tra:"));
    EditTipoRicerca->hide();
    EditData1->setFocus();
}

void TRQXTGridForm::PreparaBlob() {
    // Remembered so that leaving the all-fields mode does not enable the Upper box again.
    blob_ = true;
    EditUpper->setEnabled(false);
}

// Keeps one limit for the search on the column and one for the search on all fields. The mode
// decides which applies, and CambiaGenerica applies it again at each switch.
void TRQXTGridForm::LimitaTesto(int colonna, int tutti) {
    limiteColonna_ = colonna;
    limiteTutti_ = tutti;
    ApplicaLimite();
}

void TRQXTGridForm::ApplicaLimite() {
    // A text cut by the change of mode is no search of its own: the next key or "Esegui" runs it.
    const QSignalBlocker fermo(EditStringa);
    // A shorter limit cuts the text already typed, and a later longer limit does not bring it
    // back: with limits of 10 and 40, a text of 25 characters keeps its first 10 when the user
    // returns to the column search.
    EditStringa->setMaxLength(Generica() ? limiteTutti_ : limiteColonna_);
}

// Runs on the toggled signal, when the checkbox already has its new state, so ApplicaLimite picks
// the limit of the new mode. The signal comes just on a change, so the title and label saved on
// entering are there to be restored on leaving.
void TRQXTGridForm::CambiaGenerica(bool generica) {
    if (generica) {
        EditStringa->show();
        EditData1->hide();
        // The date range means nothing when every column is searched.
        EditData2->hide();
        Label2->hide();
        // Outside the date mode the label already carries this text, so there is nothing to save
        // or to put back.
        if (data_) {
            etichettaMessa_ = Label1->text();
            Label1->setText(QStringLiteral("Stringa di ricerca"));
        }
        EditTipoRicerca->setEnabled(false);
        EditUpper->setEnabled(false);
        ButtonAggRete->setEnabled(false);
        EditOrdinamento->setEnabled(false);
        ButtonEsegui->setEnabled(true);
        ApplicaLimite();
        // Saved at the switch and not at construction, because ApriRicerca sets the title with the
        // column's name after the dialog has been built.
        didascaliaMessa_ = windowTitle();
        setWindowTitle(QStringLiteral("Ricerca su TUTTI i campi"));
        EditStringa->setFocus();
    } else {
        setWindowTitle(didascaliaMessa_);
        EditTipoRicerca->setEnabled(true);
        EditUpper->setEnabled(!blob_);
        ButtonAggRete->setEnabled(true);
        EditOrdinamento->setEnabled(true);
        ButtonEsegui->setEnabled(false);
        ApplicaLimite();
        if (data_) {
            EditStringa->hide();
            EditData1->show();
            EditData2->show();
            Label2->show();
            Label1->setText(etichettaMessa_);
            EditData1->setFocus();
        }
    }
}

// Enter and Escape pressed in one of the three boxes end here, as a signal or as nothing. Other
// keys and other events go on to the base class, so typing and the validator work as usual.
bool TRQXTGridForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress ||
        (watched != EditStringa && watched != EditData1 && watched != EditData2))
        return QDialog::eventFilter(watched, event);
    const int tasto = static_cast<QKeyEvent*>(event)->key();
    const bool invio = tasto == Qt::Key_Return || tasto == Qt::Key_Enter;
    if (!invio && tasto != Qt::Key_Escape)
        return QDialog::eventFilter(watched, event);
    // Swallowed in any case; in the all-fields mode EditStringa reports nothing.
    if (watched != EditStringa || !Generica())
        emit invio ? Invio() : Esc();
    return true;
}

void TRQXTGridForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (CentraAllaComparsa) {
        // Centred at its final size, which the layout gives it when it is shown.
        CentraAllaComparsa = false;
        CenterOnScreen(this);
    }
}

void TRQXTGridForm::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape elsewhere in the dialog neither run nor close anything.
    const int tasto = event->key();
    // The base class would close the dialog on Escape and press a default button on Enter. Escape
    // must pass through the Esc signal instead, since that is how ApriRicerca learns that the
    // search is to be undone.
    if (tasto == Qt::Key_Escape || tasto == Qt::Key_Return || tasto == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// The grid's search members

namespace {

const QString kDataNonValida =
    QStringLiteral("Data non valida: scrivere la data come gg/mm/aaaa (ad esempio 07/03/2024)");
const QString kNumeroNonValido =
    QStringLiteral("Valore non valido: la ricerca \">=\" su un campo numerico vuole un numero");

// Whether `righe` appear, one after the other, among the lines of `sql`.
bool ContieneRighe(const QStringList& sql, const QStringList& righe) {
    return ricerca::PosizioneRighe(sql, righe) >= 0;
}

// The dialog's row in the window-position table, read in a transaction of its own.
struct RigaPosizione {
    // Declared before the query that points to it: members are destroyed in reverse order, so the
    // query goes while its transaction still exists.
    TIBTransaction tr;
    TIBQuery q;
    RigaPosizione(TIBDatabase* db, const QString& tabella, const gridsql::Chiave& k) {
        // The row is written back in it: a row another connection holds is refused at once.
        tr.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr.SetDefaultDatabase(db);
        q.SetDatabase(db);
        q.SetTransaction(&tr);
        q.SQL = gridsql::SqlLeggiPosizione(tabella, k);
    }
};

// The most characters the search on every column can use: the size of the widest text column
// that it searches.
int LunghezzaRicercaGenerica(TDataSet* ds) {
    // Fields without an origin are skipped here as they are in RicercaGenerica, so the limit
    // depends on columns that are really searched. With string columns of 10 and 40 and a string
    // of 200 without an origin, 40 is the size passed on.
    int massima = 0;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        const TField* f = ds->Field(i);
        if (!f->Origin().isEmpty() && f->DataType() == TFieldType::ftString)
            massima = std::max(massima, f->Size());
    }
    return ricerca::LunghezzaRicerca(TFieldType::ftString, massima);
}

// A value that would go to the server: one with a character that the archive cannot hold is
// refused with the message, and the search stops without a sound of its own.
void ControllaValore(const QString& testo, QWidget* finestra) {
    // Called before the query is touched: the exception leaves the statement and the rows as they
    // are.
    if (!ArchiveCanHold(testo, finestra))
        throw TDataSet::EAbort{};
}

// A missing field and a NULL both give no value, which keeps them apart from a stored 0. The
// reader then leaves the dialog's default in place, and the writer sees a difference to store.
std::optional<int> Valore(TDataSet& q, const char* campo) {
    TField* f = q.FindField(QLatin1String(campo));
    if (!f || f->IsNull())
        return std::nullopt;
    return f->AsInteger();
}

} // namespace

// Null when no dialog is open. The searches check this, since they can be called from outside the
// dialog.
TRQXTGridForm* TQXTGrid::DialogoRicerca() const {
    return qobject_cast<TRQXTGridForm*>(FormRicerca.data());
}

QString TQXTGrid::TabellaPosizioni() const {
    return TabellaPosizioneFinestre.isEmpty() ? QStringLiteral("STOPOS1")
                                              : TabellaPosizioneFinestre;
}

// Restores position and choices from the stored row: Info3 is the search type, Info4 the Upper
// box, Info1 the ordering. Each value is checked by itself, so one that is NULL or out of range
// leaves its control at the default. The result tells whether a row exists, and ApriRicerca
// centres the dialog when none does.
bool TQXTGrid::LeggiPosizioneRicerca(TRQXTGridForm* d) {
    TIBDatabase* db = DatabaseSettaggi();
    if (!db)
        return false;
    RigaPosizione r(db, TabellaPosizioni(), ChiaveAspetto());
    r.q.Open();
    const bool trovata = !r.q.IsEmpty();
    if (trovata) {
        r.q.First();
        const auto x = Valore(r.q, "PosX"), y = Valore(r.q, "PosY");
        if (x && y)
            d->move(*x, *y);
        // The dialog still has its three types at this point, since PreparaNumerico runs later;
        // that is why 2 is accepted for a numeric column too.
        if (const auto tipo = Valore(r.q, "Info3"); tipo && *tipo >= 0 && *tipo < 3)
            d->EditTipoRicerca->SetItemIndex(*tipo);
        if (const auto upper = Valore(r.q, "Info4"))
            d->EditUpper->setChecked(*upper == 1);
        if (const auto ordine = Valore(r.q, "Info1"); ordine && *ordine >= 0 && *ordine < 3)
            d->EditOrdinamento->SetItemIndex(*ordine);
    }
    r.q.Close();
    if (r.tr.InTransaction())
        r.tr.Commit();
    return trovata;
}

// Reads the stored row and writes in the same transaction, and just when the row is missing or
// some value differs, so a search that changes nothing leaves the table alone. An error reaches
// ApriRicerca, which closes the dialog and passes it on. Without a settings database nothing is
// stored.
void TQXTGrid::SalvaPosizioneRicerca(TRQXTGridForm* d) {
    TIBDatabase* db = DatabaseSettaggi();
    if (!db)
        return;
    const gridsql::Chiave k = ChiaveAspetto();
    const QString tabella = TabellaPosizioni();
    const int x = d->pos().x(), y = d->pos().y();
    const int tipo = d->EditTipoRicerca->ItemIndex(), ordine = d->EditOrdinamento->ItemIndex();
    const int upper = d->EditUpper->isChecked() ? 1 : 0;
    RigaPosizione r(db, tabella, k);
    TIBQuery& q = r.q;
    q.Open();
    const bool esiste = !q.IsEmpty();
    if (esiste)
        q.First();
    // An empty Valore differs from any number, so a NULL column counts as a change and gets
    // written.
    const auto diverso = [&](const char* campo, int v) { return Valore(q, campo) != v; };
    if (!esiste || diverso("PosX", x) || diverso("PosY", y) || diverso("Info3", tipo) ||
        diverso("Info1", ordine) || diverso("Info4", upper)) {
        // Lives in this block, while the query outlives it. The query's pointer must therefore be
        // cleared on both ways out, after a successful Post and before the exception goes on.
        TIBUpdateSQL aggiornamento;
        q.UpdateObject = &aggiornamento;
        GeneraSQLAggiornamento(q, tabella, QStringLiteral("UPDATE"), aggiornamento);
        GeneraSQLAggiornamento(q, tabella, QStringLiteral("INSERT"), aggiornamento);
        // The key lines tie the UPDATE to this grid's own row. The INSERT needs none: the new row
        // receives its key values below.
        aggiornamento.ModifySQL << gridsql::RigheChiave(k);
        if (esiste) {
            q.Edit();
        } else {
            q.Append();
            q.FieldByName(QStringLiteral("CodiceProgetto"))->SetAsInteger(k.progetto);
            q.FieldByName(QStringLiteral("CodiceSituazione"))->SetAsInteger(k.situazione);
            q.FieldByName(QStringLiteral("CodiceUtente"))->SetAsInteger(k.utente);
        }
        q.FieldByName(QStringLiteral("PosX"))->SetAsInteger(x);
        q.FieldByName(QStringLiteral("PosY"))->SetAsInteger(y);
        q.FieldByName(QStringLiteral("Info3"))->SetAsInteger(tipo);
        q.FieldByName(QStringLiteral("Info4"))->SetAsInteger(upper);
        q.FieldByName(QStringLiteral("Info1"))->SetAsInteger(ordine);
        try {
            q.Post();
        } catch (...) {
            q.Cancel();
            q.UpdateObject = nullptr;
            throw;
        }
        q.UpdateObject = nullptr;
    }
    q.Close();
    if (r.tr.InTransaction())
        r.tr.Commit();
}

// Runs the whole search on the current column: stores the layout, builds and adapts the dialog,
// shows it modally, saves its choices, then undoes the search or leaves it in force. Without an
// open source or a usable current column it ends at once, still telling the host through
// OnFineRicerca.
void TQXTGrid::ApriRicerca() {
    if (OnInizioRicerca)
        OnInizioRicerca(this);
    const auto fine = [this] {
        if (OnFineRicerca)
            OnFineRicerca(this);
    };
    TDataSet* ds = sorgente_.data();
    TField* f = ds && ds->Active() ? CampoColonna(SelectedIndex()) : nullptr;
    if (!f || (tipoTabella_ == 0 && !CampoConsentito(f->FieldName()))) {
        fine();
        return;
    }

    // Nessuno remains when the dialog is closed by neither Enter nor Escape. The rows then stay as
    // the last search left them, because just Annulla undoes it.
    enum class Esito { Nessuno, Invio, Annulla };
    Esito esito = Esito::Nessuno;
    std::unique_ptr<TRQXTGridForm> dialogo;
    QMetaObject::Connection timer;
    // The timer belongs to the grid and outlives the dialog, so it is stopped and disconnected
    // before the dialog is destroyed. The failure path uses this too, where the dialog may not
    // have been built yet.
    const auto chiudi = [&] {
        TimerDiRicerca->stop();
        QObject::disconnect(timer);
        dialogo.reset();
        FormRicerca = nullptr;
    };
    try {
        if (tipoTabella_ == 0)
            MemorizzaAspettoGriglia();
        // The searches close and reopen the query, so they work from these three members and not
        // from the field. A custom decoding of the column takes precedence over its origin.
        CampoRicerca = f->FieldName().toUpper();
        OrigineRicerca = Personalizzati().Origine(CampoRicerca, f->Origin());
        genereRicerca_ = int(ricerca::GenereDi(f->DataType()));

        dialogo = std::make_unique<TRQXTGridForm>(window());
        TRQXTGridForm* d = dialogo.get();
        FormRicerca = d;
        if (tipoTabella_ == 0)
            d->EditGenerica->setEnabled(true);
        // Read before the dialog is adapted to the column, so that PreparaNumerico can correct a
        // stored type that numbers do not offer, and before the signals are connected, so that
        // restoring the choices starts no search.
        const bool posizionato = LeggiPosizioneRicerca(d);
        if (tipoTabella_ == 0) {
            switch (ricerca::Genere(genereRicerca_)) {
            case ricerca::Genere::Numerico:
                d->PreparaNumerico();
                break;
            case ricerca::Genere::Data:
                d->PreparaDate();
                break;
            case ricerca::Genere::Blob:
                d->PreparaBlob();
                break;
            case ricerca::Genere::Testo:
                break;
            }
        }
        if (tipoTabella_ == 0)
            d->LimitaTesto(ricerca::LunghezzaRicerca(f->DataType(), f->Size()),
                           LunghezzaRicercaGenerica(ds));
        d->setFont(font());
        d->setWindowTitle(QStringLiteral("Ricerca su ") + f->DisplayName());
        d->CentraAllaComparsa = !posizionato;

        const auto esegui = [this, d] { Segnalato(d, [this] { EseguiRicerca(); }); };
        // With the timer's 1000 ms, keys pressed at 0, 300 and 700 ms give one search, at 1700 ms.
        // EseguiRicerca stops the timer first, so the timeout does not repeat.
        connect(d, &TRQXTGridForm::TestoCambiato, d, [this, esegui] {
            if (TimerRicerca)
                TimerDiRicerca->start(); // restarts: the search runs after the last key
            else
                esegui();
        });
        timer = connect(TimerDiRicerca, &QTimer::timeout, d, esegui);
        // Enter does not wait for the timer. An unfinished date or number, which a timed search
        // passes over in silence, is told to the user here. The captured outcome is a local of
        // ApriRicerca, which stays alive because ShowModal returns after the dialog has ended.
        connect(d, &TRQXTGridForm::Invio, d, [this, d, &esito, fine] {
            QString motivo;
            if (RicercaIncompleta(&motivo)) {
                ShowMessage(MsgType::Warning, motivo, MsgButtons::Ok, d);
                return;
            }
            if (!Segnalato(d, [this] { EseguiRicerca(); }))
                return; // the dialog stays, with the text to correct
            esito = Esito::Invio;
            d->done(QDialog::Accepted);
            fine();
        });
        connect(d, &TRQXTGridForm::Esc, d, [d, &esito] {
            esito = Esito::Annulla;
            d->done(QDialog::Rejected);
        });
        connect(d, &TRQXTGridForm::Esegui, d,
                [this, d] { Segnalato(d, [this] { RicercaGenerica(); }); });

        ShowModal(d);
        TimerDiRicerca->stop(); // a pending search never runs after the dialog has gone
        QObject::disconnect(timer);

        // The position and the choices must be taken while the dialog exists. The three values
        // kept in the grid are what FiltroRicerca goes on using once it has gone.
        SalvaPosizioneRicerca(d);
        TestoRicerca = d->EditStringa->text();
        RicercaMaiuscole = d->EditUpper->isChecked();
        TipoRicerca = d->EditTipoRicerca->ItemIndex();
        chiudi();

        // Escape: back to the rows without the search, with the grid's own ordering (the dialog
        // has gone, so the opening adds it).
        if (esito == Esito::Annulla) {
            // A query gets its base statement back and is reopened, after the search state has
            // been cleared so that the opening finds no condition. A table or in-memory source
            // stays open and just loses its filter.
            if (auto* q = qobject_cast<TIBQuery*>(ds); q && tipoTabella_ == 0) {
                AzzeraRicerca();
                q->Close();
                q->SQL = SqlBase();
                q->Open();
            } else if (tipoTabella_ == 1 || tipoTabella_ == 2) {
                ds->SetFiltered(false);
            }
        }
    } catch (...) {
        chiudi();
        fine();
        // Cleared for a query alone. The filter of the other sources stays installed after the
        // dialog and reads this name for the records it tests; an empty name would make it refuse
        // them all.
        if (tipoTabella_ == 0)
            CampoRicerca.clear();
        throw;
    }
    fine();
    if (tipoTabella_ == 0) {
        CampoRicerca.clear();
        CaricaAspettoGriglia();
    }
}

// Tells whether the typed values must wait. Empty boxes are complete, as they mean no condition,
// and a second date is not looked at while the first is empty. Numbers are checked for ">=" alone,
// since the LIKE types accept any text. A null `motivo` asks for the answer without the message.
bool TQXTGrid::RicercaIncompleta(QString* motivo) const {
    const TRQXTGridForm* d = DialogoRicerca();
    if (!d || tipoTabella_ != 0 || d->Generica())
        return false;
    const auto genere = ricerca::Genere(genereRicerca_);
    if (genere == ricerca::Genere::Data) {
        const QString prima = d->EditData1->text(), seconda = d->EditData2->text();
        if ((!prima.isEmpty() && !ricerca::DataCompleta(prima)) ||
            (!prima.isEmpty() && !seconda.isEmpty() && !ricerca::DataCompleta(seconda))) {
            if (motivo)
                *motivo = kDataNonValida;
            return true;
        }
    } else if (genere == ricerca::Genere::Numerico && d->EditTipoRicerca->ItemIndex() == 0) {
        const QString testo = d->EditStringa->text();
        if (!testo.isEmpty() && !ricerca::NumeroValido(testo)) {
            if (motivo)
                *motivo = kNumeroNonValido;
            return true;
        }
    }
    return false;
}

// Opens the base statement with the search lines and the ordering added. Because it starts from
// SqlBase, a new search replaces the previous one instead of narrowing it. If the opening fails,
// the statement, ParamCheck and the search state are put back, the query is reopened if it was
// open, and the first error goes to the caller.
void TQXTGrid::RiapriConRicerca(TIBQuery* q, const QStringList& righe,
                                const std::vector<ricerca::Parametro>& parametri,
                                const QString& condizione, const QStringList& ordine) {
    // What the query and the grid had, for a search that the server refuses: nothing is lost
    // then.
    const QStringList sqlPrima = q->SQL;
    const bool aperta = q->Active();
    const bool paramCheckPrima = q->ParamCheck;
    const TStatoRicercaOrdine prima = StatoRicerca();

    q->Close();
    q->SQL = SqlBase() + righe + ordine;
    // The condition, its lines and its parameters must be in place before Open:
    // LegaParametriRicerca runs during the opening and recognises the search's statement by these
    // lines.
    CondizioneRicerca = condizione;
    righeRicerca_ = righe;
    parametriRicerca_.clear();
    for (const ricerca::Parametro& p : parametri)
        parametriRicerca_.insert(p.nome, p.valore);
    // The ordering lines are the search's own: none of an earlier opening is to be taken away.
    sqlDopoOrdine_.clear();
    righeOrdineAggiunte_ = 0;
    try {
        q->Open();
    } catch (...) {
        // A failure of Close, or of the reopening further down, is swallowed in its own handler,
        // so the final rethrow still carries the server's refusal of the search.
        try {
            q->Close();
        } catch (...) {
        }
        q->SQL = sqlPrima;
        q->ParamCheck = paramCheckPrima;
        StatoRicerca() = prima;
        if (aperta) {
            // Opened as it was: the lines of the earlier opening are not taken away now.
            sqlDopoOrdine_.clear();
            righeOrdineAggiunte_ = 0;
            try {
                q->Open();
            } catch (...) {
            }
            StatoRicerca() = prima;
        }
        throw;
    }
    // A later opening that does not rebuild the statement drops them and adds the grid's own.
    if (!ordine.isEmpty()) {
        sqlDopoOrdine_ = q->SQL;
        righeOrdineAggiunte_ = int(ordine.size());
    }
}

// Looks for the search's lines in the statement about to be opened. When they are there it turns
// on parameter parsing and fills in the values; when they have gone it gives the host's ParamCheck
// back, once.
void TQXTGrid::LegaParametriRicerca(TIBQuery* q) {
    if (ContieneRighe(q->SQL, righeRicerca_)) {
        // The host may run its statement without parameter parsing: the search's statement
        // needs it, and gets it back as the host had it when the search has gone.
        if (!paramCheckHost_)
            paramCheckHost_ = q->ParamCheck;
        q->ParamCheck = true;
        TIBParams& p = q->Params();
        for (auto it = parametriRicerca_.cbegin(); it != parametriRicerca_.cend(); ++it)
            if (p.Has(it.key()))
                p.Set(it.key(), it.value());
    } else if (paramCheckHost_) {
        q->ParamCheck = *paramCheckHost_;
        paramCheckHost_.reset();
    }
}

// While the dialog is open its current values are copied first, so the filter follows what the
// user types; afterwards the last copied values serve. A record is refused when no column is being
// searched or the dataset lacks that field.
bool TQXTGrid::FiltroRicerca(TDataSet* ds) {
    if (const TRQXTGridForm* d = DialogoRicerca()) {
        TestoRicerca = d->EditStringa->text();
        RicercaMaiuscole = d->EditUpper->isChecked();
        TipoRicerca = d->EditTipoRicerca->ItemIndex();
    }
    if (CampoRicerca.isEmpty())
        return false;
    TField* f = ds->FindField(CampoRicerca);
    return f && ricerca::Passa(f->AsString(), TestoRicerca, RicercaMaiuscole, TipoRicerca);
}

// The handler stays on the dataset, which may outlive the grid. The guarded pointer makes it let
// the records through once the grid has gone.
void TQXTGrid::InstallaFiltroRicerca(TDataSet* ds) {
    ds->OnFilterRecord = [grid = QPointer<TQXTGrid>(this)](TDataSet* d) {
        return grid ? grid->FiltroRicerca(d) : true;
    };
    // Switched off and on again so that a filter already active is applied afresh with the new
    // text.
    ds->SetFiltered(false);
    ds->SetFiltered(true);
}

// Runs the search of the open dialog according to the source. A query is reopened with a condition
// in its statement; a table or in-memory source is filtered record by record. For a query, empty
// boxes give no condition, so the same path also removes an earlier search.
void TQXTGrid::EseguiRicerca() {
    TimerDiRicerca->stop();
    TRQXTGridForm* d = DialogoRicerca();
    TDataSet* ds = sorgente_.data();
    if (!d || !ds)
        return;
    const QString testo = d->EditStringa->text();

    if (auto* q = qobject_cast<TIBQuery*>(ds); q && tipoTabella_ == 0) {
        // An incomplete date or number waits for the rest of it.
        if (RicercaIncompleta(nullptr))
            return;
        const auto genere = ricerca::Genere(genereRicerca_);
        const QString parola = ricerca::Parola(SqlBase());
        ricerca::Righe condizione;
        if (genere == ricerca::Genere::Data) {
            // The first date decides: without it there is no condition, even when the second box
            // is filled. With the first alone, the second is passed as absent.
            if (const auto prima = ricerca::DataCompleta(d->EditData1->text())) {
                const QString seconda = d->EditData2->text();
                d->EditTipoRicerca->SetItemIndex(0);
                condizione = ricerca::CondizioneDate(
                    parola, OrigineRicerca, *prima,
                    seconda.isEmpty() ? std::nullopt : ricerca::DataCompleta(seconda));
            }
        } else if (!testo.isEmpty()) {
            ControllaValore(testo, d);
            condizione =
                ricerca::Condizione(parola, OrigineRicerca, genere, d->EditTipoRicerca->ItemIndex(),
                                    d->EditUpper->isChecked(), testo);
        }
        // Added just when there is a condition. "Cresc." and "Decres." (1 and 2) order by the
        // searched column, using the Upper choice for text columns alone. "No" keeps the grid's
        // own ordering, except when ModoOrdine is 2 and OrderBy is off.
        QStringList ordine;
        if (!condizione.righe.isEmpty()) {
            const int scelta = d->EditOrdinamento->ItemIndex();
            if (scelta == 1 || scelta == 2)
                ordine << ricerca::RigaOrdinamento(scelta, OrigineRicerca,
                                                   d->EditUpper->isChecked() &&
                                                       genere == ricerca::Genere::Testo);
            else if (ModoOrdine != 2 || OrderBy)
                ordine = OrdinamentoProprio(q);
        }
        // The first line is remembered as the condition; value(0) gives an empty string when there
        // are no lines, which is how a removed search is recorded.
        RiapriConRicerca(q, condizione.righe, condizione.parametri, condizione.righe.value(0),
                         ordine);
        return;
    }

    if (tipoTabella_ == 1) {
        // The filter chooses the rows and the index puts them in the order of the searched column;
        // the cursor then moves to the first row that passes.
        InstallaFiltroRicerca(ds);
        if (auto* t = qobject_cast<TIBTable*>(ds))
            t->SetIndexFieldNames(CampoRicerca);
        ds->First();
        CaricaAspettoGriglia();
    } else if (tipoTabella_ == 2) {
        // An emptied box shows all rows again and leaves the present sort order as it is.
        if (testo.isEmpty()) {
            ds->SetFiltered(false);
            return;
        }
        InstallaFiltroRicerca(ds);
        const int scelta = d->EditOrdinamento->ItemIndex();
        if (auto* m = qobject_cast<TRxMemoryData*>(ds); m && (scelta == 1 || scelta == 2))
            m->SortOnFields(CampoRicerca, true, scelta == 2);
        ds->First();
    }
}

// Searches one text on all columns that have an origin. The check on the text comes first, so a
// refused text neither calls the host's handler nor stores the layout. The dialog is looked up
// again further down, because the host's handler has run in between.
void TQXTGrid::RicercaGenerica() {
    // A text that the archive cannot hold starts no search.
    if (TRQXTGridForm* d = DialogoRicerca(); d && tipoTabella_ == 0)
        ControllaValore(d->EditStringa->text(), d);
    if (OnInizioRicerca)
        OnInizioRicerca(this);
    MemorizzaAspettoGriglia();
    TRQXTGridForm* d = DialogoRicerca();
    auto* q = qobject_cast<TIBQuery*>(sorgente_.data());
    if (!d || !q || tipoTabella_ != 0)
        return;
    // Two parallel lists: a field without an origin is left out of both, so that position n means
    // the same column in each. With fields A, a calculated one and B, position 1 is B in both.
    // Blobs are marked as text.
    QStringList origini;
    std::vector<bool> diTesto;
    for (int i = 0; i < q->FieldCount(); ++i) {
        const TField* f = q->Field(i);
        if (f->Origin().isEmpty())
            continue;
        origini << f->Origin();
        diTesto.push_back(IsTextType(f->DataType()) || f->DataType() == TFieldType::ftBlob);
    }
    const ricerca::Righe r =
        ricerca::RigheGeneriche(SqlBase(), origini, d->EditStringa->text(), diTesto);
    // The condition is not remembered: a later reordering drops this filter.
    RiapriConRicerca(q, r.righe, r.parametri, QString(), {});
}
