/*
 * Runs the data grid, a table view over a dataset whose column order, widths, titles, colours and
 * ordering are stored per situation, user and project. It hooks the dataset's opening: beforehand
 * it reads the stored rows, derives the ordering from them and extends the query; afterwards it
 * applies the same rows to the fields. A new ordering is stored first, and then the source is
 * reopened or sorted. The kind of source, 0 for a query, 1 for a table, 2 for in-memory data,
 * selects the path. Fields hold the arrangement and the view follows them, while row selection
 * passes both ways between view and dataset.
 */
#include "QXTGrid.h"

#include "ApriFormQuery.h"
#include "AvQXTGr.h"
#include "Avanzamento.h"
#include "DataSource.h"
#include "FormHelpers.h"
#include "GridErrors.h"
#include "GridLayoutStore.h"
#include "GridMeasures.h"
#include "GridOrdering.h"
#include "GridPainting.h"
#include "GridSql.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "PQXTGrid.h"
#include "RQXTGrid.h"
#include "StQXTGrid.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

const QString kErroreMemorizzazioneAspetto =
    QStringLiteral("Errore interno durante la memorizzazione dell'aspetto della griglia:");
const QString kErroreRipristinoAspetto =
    QStringLiteral("Errore interno durante il ripristino dell'aspetto base della griglia:");

namespace {

const QString kMessaggioNonIndicizzato = QStringLiteral(
    "Attenzione: Non è possibile eseguire la ricerca su un campo non indicizzato di una tabella "
    "di grandi dimensioni");
const QString kMessaggioVistaNonSupportata =
    QStringLiteral("Funzionalità non disponibile per questo tipo di vista");

TIBDatabase* DatabaseDi(TDataSet* ds) {
    // A dataset that is no TIBDataSet, or none at all, gives null, which the callers take as
    // having no database to read or write.
    const auto* d = qobject_cast<const TIBDataSet*>(ds);
    return d ? d->WorkingDatabase() : nullptr;
}

} // namespace

using aspetto::Intero;
using aspetto::Passo;
using aspetto::RigaAspetto;
using aspetto::RigaNuova;
using aspetto::Testo;
using aspetto::ValoreColonna;

// The stored layout as read before an opening, with the identity it was read under.
struct TQXTGrid::AspettoLetto {
    // Compared with the identity of the moment before the rows are used, because situazione_ can
    // change sign between the reading and the use.
    gridsql::Chiave chiave;
    QString tabella;
    std::vector<RigaAspetto> righe;
    // The sizes to which ScriviAspetto cuts its texts. The rows read before an opening leave them
    // at their initial values, so that copy is not used for writing.
    aspetto::Misure misure;
};

gridsql::Chiave TQXTGrid::ChiaveAspetto() const {
    return {situazione_, Utente, CodiceProgetto};
}

gridordine::Personalizzati TQXTGrid::Personalizzati() const {
    return {CampiPersonalizzati, CampiPersonalizzatiDecodifica};
}

// The rows just written, when they are those of the identity and table of now.
const TQXTGrid::AspettoLetto* TQXTGrid::Scritto(const gridsql::Chiave& k,
                                                const QString& tabella) const {
    // Reuse is switched on just for the reopening that follows an ordering by title. At other
    // times the rows are read from the database, where they may have changed since. The pointer
    // belongs to scritto_ and is lost when that is reset.
    if (!riusaScritto_ || !scritto_)
        return nullptr;
    return scritto_->chiave == k && scritto_->tabella == tabella ? scritto_.get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The view's model: the dataset model with the title and column colours and the indicator.

class TQXTGridModel : public TDataSetModel {
public:
    TQXTGridModel(TDataSource* sorgente, TQXTGrid* grid)
        : TDataSetModel(sorgente, grid), grid_(grid) {}

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Vertical) {
            // The row header shows an arrow on the dataset's current row and an empty text on the
            // others, which also keeps the usual row numbers away.
            if (role == Qt::DisplayRole)
                return section == CurrentRow() ? QStringLiteral("\u25B6") : QString();
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignCenter);
            return TDataSetModel::headerData(section, orientation, role);
        }
        if (role == Qt::BackgroundRole) {
            // A section counts shown columns, while colours are found through the field's index,
            // so the number is converted first. Colour 0 stands for none and gives no brush, and
            // the style's own background remains.
            const TColor c = grid_->ColoreTitolo(grid_->ColonnaGriglia(section));
            return c ? QVariant(QBrush(ColoreQt(c))) : QVariant();
        }
        return TDataSetModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::BackgroundRole && index.isValid()) {
            const TColor c = grid_->ColoreColonna(grid_->ColonnaGriglia(index.column()));
            return c ? QVariant(QBrush(ColoreQt(c))) : QVariant();
        }
        return TDataSetModel::data(index, role);
    }

    void AggiornaTitoli() {
        // A model without columns has no range of sections to announce.
        if (columnCount() > 0)
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    void AggiornaIndicatore(int prima, int dopo) {
        // Two rows change at a time, the one that loses the arrow and the one that gets it. A
        // missing current row is -1 and is passed over.
        for (int r : {prima, dopo})
            if (r >= 0 && r < rowCount())
                emit headerDataChanged(Qt::Vertical, r, r);
    }

private:
    TQXTGrid* grid_;
};

// ---------------------------------------------------------------------------------------------
// Creation and destruction

TQXTGrid::TQXTGrid(QWidget* parent) : QTableView(parent) {
    // Feeds the view as long as the host has not set a data source of its own; SetSorgenteDati
    // puts the dataset into it.
    sorgenteInterna_ = new TDataSource(this);
    modello_ = new TQXTGridModel(sorgenteInterna_, this);
    setHorizontalHeader(new TQXTGridTitoli(Qt::Horizontal, this));
    auto* indicatore = new TQXTGridTitoli(Qt::Vertical, this);
    // As the table's own row header: a click on it selects its row.
    indicatore->setSectionsClickable(true);
    indicatore->setHighlightSections(true);
    setVerticalHeader(indicatore);
    // setModel creates the selection model to which the handlers below are connected, so it has to
    // come before them.
    setModel(modello_);

    TimerDiRicerca = new QTimer(this);
    TimerDiRicerca->setObjectName(QStringLiteral("TimerRicerca"));
    TimerDiRicerca->setInterval(1000);
    TimerDiRicerca->setSingleShot(true);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    QHeaderView* titoli = horizontalHeader();
    // Ordering starts from the double-click caught in eventFilter, so single clicks on a title
    // need no handling.
    titoli->setSectionsClickable(false);
    titoli->setSectionsMovable(true);
    titoli->setFirstSectionMovable(true);
    titoli->setHighlightSections(false);
    // Stored widths apply as they are, narrow ones too.
    titoli->setMinimumSectionSize(0);
    // Mouse events of a scroll area arrive at its viewport, so the filter watches the two
    // viewports and not the header and the table themselves.
    titoli->viewport()->installEventFilter(this);
    viewport()->installEventFilter(this);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumWidth(14);
    // One line per cell: rows have one fixed height.
    setWordWrap(false);
    // The delegate is given the address of celle_, which paintEvent fills again before each
    // painting.
    setItemDelegate(new TQXTGridDelegato(&celle_, this));
    setShowGrid(false); // the cells draw the grid lines
    // setStyle does not take ownership, so one style object can serve both headers and both scroll
    // bars.
    TQXTGridStile* stile = TQXTGridStile::Condiviso();
    for (QWidget* parte : std::initializer_list<QWidget*>{
             horizontalHeader(), verticalHeader(), verticalScrollBar(), horizontalScrollBar()})
        parte->setStyle(stile);

    connect(titoli, &QHeaderView::sectionResized, this, [this](int sezione, int, int nuova) {
        // Drags by the user and resizeSection calls from code both end here, so the field follows
        // the width on screen and a later storing finds it.
        if (TField* f = modello_->FieldForColumn(sezione))
            f->DisplayWidth = nuova;
    });
    connect(titoli, &QHeaderView::sectionMoved, this, [this](int sezione, int vecchia, int nuova) {
        TField* campo = modello_->FieldForColumn(sezione);
        QHeaderView* h = horizontalHeader();
        // The neighbour on the side the section came from now has the field index the moved field
        // must take. With A B C D and A dragged from 0 to 2, the header shows B C A D; the
        // neighbour at 1 is C, whose field index is still 2, and moving A there gives B C A D. A
        // field index is used because hidden fields count in it and not in the header.
        TField* vicino =
            modello_->FieldForColumn(h->logicalIndex(nuova > vecchia ? nuova - 1 : nuova + 1));
        if (!campo || !vicino)
            return;
        const int destinazione = vicino->Index();
        // The field moves, and the view follows the fields: the section goes back to its place
        // (after the header has finished with the drag).
        QTimer::singleShot(
            0, this, [this, sezione, nuova, vecchia, nome = campo->FieldName(), destinazione] {
                QHeaderView* h = horizontalHeader();
                // By the time the timer fires the header may have been rebuilt; a section that is
                // no longer at the dropped place is left alone.
                if (h->visualIndex(sezione) == nuova) {
                    // Moving the section back emits sectionMoved again, which without the block
                    // would start another move of the field.
                    QSignalBlocker blocco(h);
                    h->moveSection(nuova, vecchia);
                }
                // The dataset and the field are looked up again by name, since the source may have
                // been closed or replaced before the timer fires.
                TDataSet* ds = DatiVista();
                if (TField* f = ds ? ds->FindField(nome) : nullptr)
                    f->SetIndex(destinazione);
            });
    });
    connect(modello_, &QAbstractItemModel::modelReset, this, [this] {
        // A reset gives the header fresh sections and clears the current index, so the widths and
        // the current cell are put back from the fields and the dataset.
        RiapplicaLarghezze();
        SincronizzaRiga();
    });
    connect(modello_, &TDataSetModel::currentRowChanged, this, [this](int) { SincronizzaRiga(); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& attuale, const QModelIndex& precedente) {
                modello_->AggiornaIndicatore(precedente.row(), attuale.row());
                // SincronizzaRiga raises the flag while it moves the view to the dataset's record.
                // Without this test, that move would be sent back to the dataset and would
                // overwrite the selected field.
                if (sincronizzando_ || !attuale.isValid())
                    return;
                if (TField* f = modello_->FieldForColumn(attuale.column()))
                    campoSelezionato_ = f->FieldName();
                // Moving along the same row changes only the selected field; the dataset is moved
                // when the row is another one.
                if (attuale.row() != modello_->CurrentRow())
                    Segnalato(this, [&] { modello_->SetCurrentRow(attuale.row()); });
            });

    CreaVoci();
    Loaded();
}

TQXTGrid::~TQXTGrid() {
    // The dataset may outlive the grid: it gets its own handlers back.
    Sgancia();
    // The models and the data source go with the base widget, when this object is no longer a
    // grid: nothing of theirs may reach the grid's handlers then.
    disconnect(modello_, nullptr, this, nullptr);
    disconnect(selectionModel(), nullptr, this, nullptr);
    disconnect(horizontalHeader(), nullptr, this, nullptr);
}

void TQXTGrid::CreaVoci() {
    struct Voce {
        const char* nome;
        const char* testo;
        QKeySequence tasto;
        void (TQXTGrid::*azione)();
    };
    // The places in this list are fixed: PreparaPopup and VoceMenu address the entries by number,
    // from 0 for the search to 6 for printing. A new entry in the middle would shift the ones
    // after it.
    const Voce voci[] = {
        {"MenuRicercaCampoCorrente", "Ricerca su campo Corrente", QKeySequence(Qt::Key_F5),
         &TQXTGrid::ApriRicerca},
        {"MenuAnnullaRicerca", "Annulla ricerca", QKeySequence(Qt::Key_F6),
         &TQXTGrid::AnnullaRicerca},
        {"MenuRicercaChiave", "Ricerca su chiave ", QKeySequence(Qt::Key_F7), nullptr},
        {"MenuQuery", "Query", QKeySequence(Qt::Key_F8), &TQXTGrid::ApriQuery},
        {"MenuDimezzaColonna", "Dimezza larghezza colonna", QKeySequence(Qt::Key_F9),
         &TQXTGrid::DimezzaColonna},
        {"MenuPersonalizzaGriglia", "Personalizza Griglia", QKeySequence(),
         &TQXTGrid::PersonalizzaGriglia},
        {"MenuStampa", "Stampa", QKeySequence(), &TQXTGrid::StampaGriglia},
    };
    for (const Voce& v : voci) {
        auto* a = new QAction(QString::fromUtf8(v.testo), this);
        a->setObjectName(QLatin1String(v.nome));
        a->setShortcut(v.tasto);
        // The keys work just within this grid and its children, so two grids in one window can
        // both use F5 to F9.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (v.azione) {
            // Copied out of v, because the array is local and gone when the action is triggered.
            auto azione = v.azione;
            connect(a, &QAction::triggered, this,
                    [this, azione] { Segnalato(this, [&] { (this->*azione)(); }); });
        } else {
            // An entry without an action is hidden but kept, so the numbers of the entries after
            // it do not move.
            a->setVisible(false);
            a->setEnabled(false);
        }
        addAction(a); // the shortcuts work while the grid has the focus
        voci_.push_back(a);
    }
}

void TQXTGrid::Loaded() {
    // Needs voci_ to be filled, so the constructor calls CreaVoci first. The same actions can
    // later be shown in a host's menu as well, since a menu does not own actions added this way.
    menuProprio_ = new QMenu(this);
    menuProprio_->setObjectName(QStringLiteral("MenuGriglia"));
    menuProprio_->addActions(QList<QAction*>(voci_.begin(), voci_.end()));
    Ordine() = TStatoOrdine();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// ---------------------------------------------------------------------------------------------
// Pop-up menu

QMenu* TQXTGrid::PopupMenu() const {
    return menuHost_ ? menuHost_.data() : menuProprio_;
}

void TQXTGrid::SetPopupMenu(QMenu* menuHost) {
    if (menuHost_ == menuHost)
        return;
    // The entries and the separator are taken out of the former menu, and what the host has put
    // there itself stays.
    if (menuHost_) {
        for (QAction* a : voci_)
            menuHost_->removeAction(a);
        if (separatore_)
            menuHost_->removeAction(separatore_.get());
    }
    separatore_.reset();
    menuHost_ = menuHost;
    if (menuHost) {
        // Adding an action to a menu does not give the menu ownership, so the grid keeps the
        // separator and makes a new one for each menu.
        separatore_ = std::make_unique<QAction>();
        separatore_->setSeparator(true);
        menuHost->addAction(separatore_.get());
        menuHost->addActions(QList<QAction*>(voci_.begin(), voci_.end()));
    }
}

QAction* TQXTGrid::VoceMenu(int posizione) const {
    return posizione >= 0 && posizione < int(voci_.size()) ? voci_[size_t(posizione)] : nullptr;
}

void TQXTGrid::PreparaPopup() {
    // The host's handler runs first, so the states set below prevail over what it did to the same
    // entries.
    if (OnPopup)
        OnPopup(this);
    TDataSet* ds = SorgenteDati();
    const bool aperto = ds && ds->Active();
    // Query, halving, customising and printing, entries 3 to 6, need an open dataset.
    for (int i = 3; i < 7; ++i)
        voci_[size_t(i)]->setEnabled(aperto);
    voci_[0]->setEnabled(RicercaAbilitata);
    // The query entry needs a table name, either given in NomeTabellaGriglia or, for a query,
    // found between quotes in SQLIniziale. A table source brings its own, so the test does not
    // concern it.
    const bool senzaTabella =
        NomeTabellaGriglia.isEmpty() &&
        (tipoTabella_ == 2 || (tipoTabella_ == 0 && gridsql::TabellaDaSql(SQLIniziale).isEmpty()));
    if (senzaTabella)
        voci_[3]->setEnabled(false);
    // StampaGriglia turns down other kinds of source, so they do not get the entry.
    voci_[6]->setVisible(tipoTabella_ == 0);
}

void TQXTGrid::paintEvent(QPaintEvent* event) {
    QStyleOptionViewItem opzione;
    initViewItemOption(&opzione);
    celle_.linee =
        QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &opzione, this)));
    celle_.margine = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    celle_.font = font();
    celle_.grezzo = QRawFont::fromFont(celle_.font);
    // The backgrounds are listed by view column, hence the conversion to the field's column.
    // Gathering them and the font measures here spares the delegate from looking them up for each
    // cell; the base painting that reads them must therefore come last.
    celle_.sfondi.assign(size_t(std::max(0, modello_->columnCount())), 0);
    for (size_t v = 0; v < celle_.sfondi.size(); ++v)
        celle_.sfondi[v] = ColoreColonna(ColonnaGriglia(int(v)));
    QTableView::paintEvent(event);
}

void TQXTGrid::contextMenuEvent(QContextMenuEvent* event) {
    // A failure in the host's handler is shown to the user, and the menu still opens afterwards.
    Segnalato(this, [&] { PreparaPopup(); });
    PopupMenu()->exec(event->globalPos());
}

// ---------------------------------------------------------------------------------------------
// The data source

void TQXTGrid::SetDataSource(TDataSource* source) {
    sorgenteHost_ = source;
    // A null source returns the view to the internal one, so the model is not left without any.
    modello_->SetDataSource(source ? source : sorgenteInterna_);
}

TDataSource* TQXTGrid::DataSource() const {
    return sorgenteHost_ ? sorgenteHost_.data() : sorgenteInterna_;
}

TDataSet* TQXTGrid::DatiVista() const {
    // This is the dataset on display. It can differ from sorgente_, the one the grid hooks and
    // reopens, when the host has set a data source of its own.
    return modello_->DataSet();
}

void TQXTGrid::SetSorgenteDati(TDataSet* dataset) {
    // A null argument keeps the dataset already set and just renews its hooks and the settings.
    if (dataset)
        sorgente_ = dataset;
    aspettoLetto_.reset();
    // The hooks go before new ones are taken. Otherwise a second call with the same dataset would
    // save the grid's own handlers as the host's, and PrimaDiAprire would call itself without end.
    Sgancia();
    if (TDataSet* ds = sorgente_.data()) {
        // A class that is none of the three leaves tipoTabella_ as it was.
        const QString classe = ds->ClassName();
        if (classe == QLatin1String("TIBQuery"))
            tipoTabella_ = 0;
        else if (classe == QLatin1String("TIBTable"))
            tipoTabella_ = 1;
        else if (classe == QLatin1String("TRxMemoryData"))
            tipoTabella_ = 2;
        Aggancia(ds);
    }
    sorgenteInterna_->SetDataSet(sorgente_.data());
    if (TabellaAspettoGriglia.isEmpty())
        TabellaAspettoGriglia = QStringLiteral("STOASP1");
    if (TabellaPosizioneFinestre.isEmpty())
        TabellaPosizioneFinestre = QStringLiteral("STOPOS1");
    if (TabellaAspettoGriglie.isEmpty())
        TabellaAspettoGriglie = QStringLiteral("SETGRID");
    LeggiImpostazioni();
}

void TQXTGrid::Aggancia(TDataSet* ds) {
    // The host's handlers are kept so that the grid's can call them first and Sgancia can put them
    // back.
    primaBeforeOpen_ = ds->BeforeOpen;
    primaAfterOpen_ = ds->AfterOpen;
    ds->BeforeOpen = [this](TDataSet* d) { PrimaDiAprire(d); };
    ds->AfterOpen = [this](TDataSet* d) { DopoAperto(d); };
    agganciato_ = ds;
}

void TQXTGrid::Sgancia() {
    if (agganciato_) {
        agganciato_->BeforeOpen = primaBeforeOpen_;
        agganciato_->AfterOpen = primaAfterOpen_;
    }
    agganciato_ = nullptr;
    primaBeforeOpen_ = nullptr;
    primaAfterOpen_ = nullptr;
}

TIBDatabase* TQXTGrid::DatabaseSettaggi() const {
    // A settings database given to the grid wins over the source's own. When neither exists the
    // result is null, and layouts are neither read nor stored.
    if (databaseImpostazioni_)
        return databaseImpostazioni_;
    return DatabaseDi(sorgente_.data());
}

QString TQXTGrid::TabellaAspetto() const {
    return TabellaAspettoGriglia.isEmpty() ? QStringLiteral("STOASP1") : TabellaAspettoGriglia;
}

void TQXTGrid::LeggiImpostazioni() {
    TIBDatabase* db = DatabaseSettaggi();
    if (!db || !db->Connected())
        return;
    // The values are collected in locals and reach the members after the reading is complete, so a
    // failed read leaves the settings as they were. When the user has no row, these defaults
    // apply: timer on, F5 everywhere off.
    TColor selezionato = clBackground, indicizzati = clYellow, ordinato = clRed;
    bool timer = true, f5 = false;
    {
        Passo p(db, gridsql::SqlImpostazioni(TabellaAspettoGriglie, Utente, CodiceProgetto),
                Passo::Lettura);
        p.q.ExecQuery();
        if (!p.q.Eof()) {
            // 0, null and values that are no colour leave the default.
            auto colore = [&](const char* colonna, TColor predefinito) {
                const TColor c = ColoreDaValore(ValoreColonna(p.q, colonna)).value_or(0);
                return c ? c : predefinito;
            };
            selezionato = colore("COLORERECORDSELEZ", clBackground);
            indicizzati = colore("COLORECAMPIINDIC", clYellow);
            ordinato = colore("COLORECAMPOORD", clRed);
            // Once a row exists, anything but 1 switches the option off, so an empty value differs
            // from a missing row, which leaves the timer on.
            timer = Intero(ValoreColonna(p.q, "ABILITATIMERRIC")) == 1;
            f5 = Intero(ValoreColonna(p.q, "ABILITARICF5SEMPRE")) == 1;
        }
        p.Fine();
    }
    coloreRecordSelezionato_ = selezionato;
    ColoreCampiIndicizzati = indicizzati;
    ColoreCampoOrdinato = ordinato;
    TimerRicerca = timer;
    RicercaF5Sempre = f5;

    // This parameter is optional: if it cannot be read, the layout memory counts as enabled and
    // the setup goes on. An error in the settings row above, in contrast, goes to the caller.
    try {
        Passo p(db, gridsql::SqlMemPosDisabilitata(Utente), Passo::Lettura);
        p.q.ExecQuery();
        if (!p.q.Eof()) {
            bool ok = false;
            const int v = Testo(p.q.Value(0)).toInt(&ok);
            MemPosDisabilitata = ok && v == 1;
        }
        p.Fine();
    } catch (...) {
        MemPosDisabilitata = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening

void TQXTGrid::PrimaDiAprire(TDataSet* ds) {
    // The host may rebuild the SQL in its own handler, so that runs before the text is compared
    // and extended.
    if (primaBeforeOpen_)
        primaBeforeOpen_(ds);
    // Null for other kinds of source, which skip the SQL steps. For a query the whole text must
    // equal what the grid left last time before its lines are cut: of three host lines and two
    // ordering lines, the last two go. Any difference means the host has set a new text, whose
    // last lines are its own.
    auto* q = qobject_cast<TIBQuery*>(ds);
    // The lines added at the last opening go when the host reopens without rebuilding.
    if (q && righeOrdineAggiunte_ > 0 && q->SQL == sqlDopoOrdine_)
        for (int i = 0; i < righeOrdineAggiunte_; ++i)
            q->SQL.removeLast();
    // Forgotten in either case; AggiungiOrdinamento counts afresh if it adds lines this time.
    righeOrdineAggiunte_ = 0;
    sqlDopoOrdine_.clear();

    aspettoLetto_.reset();
    if (TIBDatabase* db = DatabaseSettaggi()) {
        const gridsql::Chiave k = ChiaveAspetto();
        const QString tabella = TabellaAspetto();
        // The stored rows are read once: they decide the ordering now and give the layout that
        // the end of the opening applies.
        std::vector<RigaAspetto> righe;
        if (const AspettoLetto* s = Scritto(k, tabella))
            righe = s->righe;
        else
            righe = aspetto::Leggi(db, tabella, k);
        // The ordering has to be settled here, before the query's text is extended with it below.
        gridordine::DaAspetto(Ordine(), righe, Personalizzati());
        // The rows are kept with their key and table, so that ApplicaAspetto can check after the
        // opening that they still belong to the grid's identity.
        aspettoLetto_ = std::make_unique<AspettoLetto>();
        aspettoLetto_->chiave = k;
        aspettoLetto_->tabella = tabella;
        aspettoLetto_->righe = std::move(righe);
    }

    if (q && tipoTabella_ == 0 && OrderBy && !FormRicerca)
        AggiungiOrdinamento(q);
    // Comes after the ordering lines, when the statement's text is complete.
    if (q && tipoTabella_ == 0)
        LegaParametriRicerca(q);
}

QStringList TQXTGrid::SqlBase() const {
    // The host's own statement is preferred, because the query's text may already have been
    // extended. A source that is no query gives an empty list.
    if (!SQLIniziale.isEmpty())
        return SQLIniziale;
    auto* q = qobject_cast<TIBQuery*>(sorgente_.data());
    return q ? q->SQL : QStringList();
}

QStringList TQXTGrid::OrdinamentoProprio(TIBQuery* q) const {
    // The base statement is the host's: its fields are read with the host's parameter parsing,
    // also while a search has it switched on.
    return gridordine::Righe(Ordine(), DatabaseDi(q), SqlBase(),
                             paramCheckHost_.value_or(q->ParamCheck), Personalizzati());
}

void TQXTGrid::AggiungiOrdinamento(TDataSet* ds) {
    // The cast is unchecked: the argument must be a TIBQuery, as it is in the one call from
    // PrimaDiAprire.
    auto* q = static_cast<TIBQuery*>(ds);
    TIBDatabase* db = DatabaseDi(q);
    if (!db)
        return;
    QStringList righe;
    // An ordering chosen by the user comes first; the primary key serves when there is none, the
    // option is on and the table's name is known. Otherwise the text stays as it is and no added
    // lines are counted.
    if (!gridordine::Ordini(Ordine()).empty())
        righe = OrdinamentoProprio(q);
    else if (OrdinePerChiave && !NomeTabellaGriglia.isEmpty())
        righe = gridordine::RighePerChiave(db, NomeTabellaGriglia);
    if (righe.isEmpty())
        return;
    q->SQL << righe;
    // Copied after the append, because PrimaDiAprire compares the query's text with the extended
    // one.
    sqlDopoOrdine_ = q->SQL;
    righeOrdineAggiunte_ = int(righe.size());
}

void TQXTGrid::DopoAperto(TDataSet* ds) {
    // What the host does to the fields at opening comes first, and the stored layout is applied
    // over it.
    if (primaAfterOpen_)
        primaAfterOpen_(ds);
    if (tipoTabella_ == 0 || tipoTabella_ == 1) {
        // True lets the layout use the rows PrimaDiAprire has just read. The search field is
        // selected afterwards, because applying the layout changes the indexes of the fields.
        ApplicaAspetto(true);
        if (!CampoRicerca.isEmpty())
            if (TField* f = ds->FindField(CampoRicerca))
                SetSelectedIndex(f->Index());
    } else if (tipoTabella_ == 2 && !CampoRicerca.isEmpty()) {
        if (TField* f = ds->FindField(CampoRicerca))
            SetSelectedIndex(f->Index());
    }
    // The list of indexed fields has to be current before ColoraTitoli uses it.
    if (tipoTabella_ == 1)
        RicostruisciCampiIndicizzati();
    if (tipoTabella_ == 0 || tipoTabella_ == 1)
        ColoraTitoli();
    // The sign makes this happen once per grid: 12 becomes -12, and later openings find a negative
    // code.
    if (MemPosDisabilitata && situazione_ > 0) {
        // From now on this grid keeps its layout under the negative code: the user's changes
        // last as long as the grid, and the stored layout stays untouched.
        situazione_ = -situazione_;
        try {
            // Forced, so that rows exist under the negative code whatever the comparison would
            // say. If the writing fails the sign goes back, and the next opening tries again.
            Memorizza(true);
        } catch (...) {
            situazione_ = -situazione_;
            throw;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Titles

void TQXTGrid::RicostruisciCampiIndicizzati() {
    auto* t = qobject_cast<TIBTable*>(sorgente_.data());
    // For a query or in-memory data the list stays as the host has set it.
    if (!t)
        return;
    QStringList campi;
    // The fields of composite indexes are listed one by one with the rest: indexes on COD and on
    // ANNO, NUM give COD;ANNO;NUM, so NUM counts as indexed too.
    for (const TIndexDef& d : t->IndexDefs())
        campi << d.Fields.join(QLatin1Char(';'));
    CampiIndicizzati = campi.join(QLatin1Char(';'));
}

void TQXTGrid::ColoraTitoli() {
    // Clears the title colours and leaves the cell colours, which are part of the stored layout.
    for (auto& [nome, a] : aspetti_)
        a.titolo = 0;
    TDataSet* ds = DatiVista();
    if (ds && (tipoTabella_ == 0 || tipoTabella_ == 1)) {
        // The indexed fields are coloured first, so that a field which is also ordered ends up
        // with the ordering colour.
        for (const QString& nome : CampiIndicizzati.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (TField* f = ds->FindField(nome.trimmed()))
                SetColoreTitolo(f->Index(), ColoreCampiIndicizzati);
    }
    const int n = NumeroColonne();
    if (ModoOrdine == 2) {
        int k = 0;
        for (const TVoceOrdine& v : ListaOrdine) {
            if (v.Campo.isEmpty())
                continue;
            if (v.Posizione >= 0 && v.Posizione < n)
                SetColoreTitolo(v.Posizione, k == 0   ? ColoreCampoOrdinato
                                             : k == 1 ? kColoreSecondoOrdine
                                                      : kColoreAltriOrdini);
            // The rank advances even when the entry's column is out of range and nothing was
            // coloured, so the second entry still gets the second colour. Entries without a field
            // take no rank.
            ++k;
        }
    } else if (!CampoOrdine.isEmpty() && PosizioneOrdine >= 0 && PosizioneOrdine < n) {
        SetColoreTitolo(PosizioneOrdine, ColoreCampoOrdinato);
    }
    modello_->AggiornaTitoli();
}

// ---------------------------------------------------------------------------------------------
// Columns

int TQXTGrid::NumeroColonne() const {
    TDataSet* ds = DatiVista();
    // A closed dataset counts as having no columns, which makes the callers' range checks fail.
    return ds && ds->Active() ? ds->FieldCount() : 0;
}

TField* TQXTGrid::CampoColonna(int colonna) const {
    TDataSet* ds = DatiVista();
    return ds && colonna >= 0 && colonna < ds->FieldCount() ? ds->Field(colonna) : nullptr;
}

int TQXTGrid::ColonnaVista(int colonna) const {
    // Grid columns are field indexes and include hidden fields; view columns leave them out. With
    // A, a hidden B and C, the field C is grid column 2 and view column 1, while B gives -1.
    TField* f = CampoColonna(colonna);
    return f && f->Visible ? modello_->ColumnForField(f) : -1;
}

int TQXTGrid::ColonnaGriglia(int colonnaVista) const {
    TField* f = modello_->FieldForColumn(colonnaVista);
    return f ? f->Index() : -1;
}

int TQXTGrid::LarghezzaDefault(const TField* campo) const {
    int caratteri = 10;
    switch (campo->DataType()) {
    case TFieldType::ftString:
        caratteri = std::clamp(campo->Size(), 1, 40);
        break;
    case TFieldType::ftSmallint:
        caratteri = 6;
        break;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        caratteri = 11;
        break;
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
        caratteri = 12;
        break;
    case TFieldType::ftTime:
        caratteri = 8;
        break;
    case TFieldType::ftDateTime:
        caratteri = 19;
        break;
    case TFieldType::ftBoolean:
        caratteri = 5;
        break;
    default:
        break;
    }
    // The data and the title each ask for a width and the larger wins, within 16 and 400. Ten
    // characters at 7 pixels need 74, a title of 90 pixels needs 98, so the column gets 98.
    const int dati = gridmisure::Avanzamento(font(), QStringLiteral("0")) * caratteri + 4;
    const int titolo =
        gridmisure::Avanzamento(horizontalHeader()->font(), campo->DisplayName()) + 8;
    return std::clamp(std::max(dati, titolo), 16, 400);
}

int TQXTGrid::LarghezzaColonna(int colonna) const {
    TField* f = CampoColonna(colonna);
    if (!f)
        return 0;
    const int v = ColonnaVista(colonna);
    if (v >= 0)
        return horizontalHeader()->sectionSize(v);
    // A hidden column has no section, so its width comes from the field. This way storing the
    // layout keeps it for when the column is shown again.
    return f->DisplayWidth > 0 ? f->DisplayWidth : LarghezzaDefault(f);
}

void TQXTGrid::SetLarghezzaColonna(int colonna, int larghezza) {
    TField* f = CampoColonna(colonna);
    if (!f)
        return;
    // Negative widths become 0. The field is set directly because a hidden column has no section
    // that would report the change.
    f->DisplayWidth = std::max(0, larghezza);
    const int v = ColonnaVista(colonna);
    if (v >= 0)
        horizontalHeader()->resizeSection(v, f->DisplayWidth);
}

void TQXTGrid::RiapplicaLarghezze() {
    for (int v = 0; v < modello_->columnCount(); ++v) {
        TField* f = modello_->FieldForColumn(v);
        // A width of 0 marks a field that has none yet, as RipristinaPresentazione leaves it. The
        // computed default is written into the field, so later resets use the same value.
        if (f->DisplayWidth <= 0)
            f->DisplayWidth = LarghezzaDefault(f);
        horizontalHeader()->resizeSection(v, f->DisplayWidth);
    }
}

TColor TQXTGrid::ColoreColonna(int colonna) const {
    TField* f = CampoColonna(colonna);
    if (!f)
        return 0;
    // Colours are kept under the upper-case field name, so they stay with the field when it moves
    // to another position.
    const auto it = aspetti_.find(f->FieldName().toUpper());
    return it == aspetti_.end() ? 0 : it->second.colore;
}

void TQXTGrid::SetColoreColonna(int colonna, TColor colore) {
    if (TField* f = CampoColonna(colonna)) {
        aspetti_[f->FieldName().toUpper()].colore = colore;
        // The cell colours are collected at each painting, so a repaint is enough to show the new
        // one.
        viewport()->update();
    }
}

TColor TQXTGrid::ColoreTitolo(int colonna) const {
    TField* f = CampoColonna(colonna);
    if (!f)
        return 0;
    const auto it = aspetti_.find(f->FieldName().toUpper());
    return it == aspetti_.end() ? 0 : it->second.titolo;
}

void TQXTGrid::SetColoreTitolo(int colonna, TColor colore) {
    if (TField* f = CampoColonna(colonna)) {
        aspetti_[f->FieldName().toUpper()].titolo = colore;
        modello_->AggiornaTitoli();
    }
}

int TQXTGrid::SelectedIndex() const {
    TDataSet* ds = DatiVista();
    if (!ds || !ds->Active())
        return -1;
    // The selected column is remembered by field name and so survives a reopening or a move. If
    // the field is gone, the first shown column takes its place.
    if (TField* f = ds->FindField(campoSelezionato_))
        return f->Index();
    TField* primo = modello_->FieldForColumn(0);
    return primo ? primo->Index() : -1;
}

void TQXTGrid::SetSelectedIndex(int colonna) {
    if (TField* f = CampoColonna(colonna)) {
        campoSelezionato_ = f->FieldName();
        SincronizzaRiga();
    }
}

void TQXTGrid::SincronizzaRiga() {
    const int riga = modello_->CurrentRow();
    int colonna = ColonnaVista(SelectedIndex());
    // A hidden selected field shows as the first column in the view, without being forgotten as
    // the selected one.
    if (colonna < 0)
        colonna = 0;
    if (riga < 0 || riga >= modello_->rowCount() || colonna >= modello_->columnCount())
        return;
    const QModelIndex i = modello_->index(riga, colonna);
    if (i == currentIndex())
        return;
    // The flag tells the currentChanged handler that the move comes from the dataset, so the
    // handler leaves the record and the selected field alone.
    sincronizzando_ = true;
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    sincronizzando_ = false;
}

QString TQXTGrid::OrigineCampo(const TField* campo) const {
    if (!campo)
        return {};
    return Personalizzati().Origine(campo->FieldName(), campo->Origin());
}

// ---------------------------------------------------------------------------------------------
// Storing and applying the layout

void TQXTGrid::MemorizzaAspettoGriglia() {
    Memorizza(false);
}

void TQXTGrid::Memorizza(bool forza) {
    try {
        // A refusal by the server is passed on with the grid's own text for storing; other
        // exceptions go through unchanged.
        ScriviAspetto(forza);
    } catch (const EIBError& e) {
        aspetto::Rifiutata(kErroreMemorizzazioneAspetto, e);
    }
}

void TQXTGrid::ScriviAspetto(bool forza) {
    TDataSet* ds = DatiVista();
    if (!ds || !ds->Active())
        return;
    TIBDatabase* db = DatabaseSettaggi();
    if (!db)
        return;
    const gridsql::Chiave k = ChiaveAspetto();
    const QString tabella = TabellaAspetto();

    // The stored rows serve two ends: they are compared with the new ones to avoid a needless
    // write, and the sizes that come with them limit the new texts.
    std::vector<RigaAspetto> salvate;
    aspetto::Misure misure;
    if (const AspettoLetto* s = Scritto(k, tabella)) {
        salvate = s->righe;
        misure = s->misure;
    } else {
        salvate = aspetto::LeggiPerPosizione(db, tabella, k, misure);
    }

    // A size of 0 or less counts as unknown and leaves the text whole. Cutting before the
    // comparison keeps a name longer than its column from looking changed at each storing.
    const auto taglia = [](const QString& s, int misura) {
        return misura > 0 ? s.left(misura) : s;
    };
    std::vector<RigaNuova> nuove;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Field(i);
        RigaNuova r;
        const QString nome = f->FieldName().toUpper();
        r.nome = taglia(nome, misure.nome);
        r.larghezza = LarghezzaColonna(i);
        // Positions are field indexes, so they run from 0 without gaps or repeats, hidden fields
        // included. The layout dialog relies on this to find a row by its position.
        r.posizione = i;
        r.nomeColonna = f->DisplayName().left(misure.titolo);
        if (ModoOrdine == 2) {
            int k = 0;
            for (const TVoceOrdine& v : ListaOrdine) {
                if (v.Campo.isEmpty())
                    continue;
                if (v.Campo.compare(nome, Qt::CaseInsensitive) == 0) {
                    // The rank times ten, negative for descending: a first column ascending is 10,
                    // a second one descending is -20. Values beyond 2 are thus set apart from the
                    // single ordering, which is stored as a plain 1 or 2.
                    r.ordinamento = 10 * (k + 1) * (v.Verso == 2 ? -1 : 1);
                    break;
                }
                ++k;
            }
        } else if (!CampoOrdine.isEmpty() && CampoOrdine.compare(nome, Qt::CaseInsensitive) == 0) {
            r.ordinamento = VersoOrdine;
        }
        r.visibile = f->Visible ? 1 : 0;
        r.colore = ColoreColonna(i);
        r.origine = taglia(OrigineCampo(f).toUpper(), misure.origine);
        nuove.push_back(r);
    }

    if (!forza && !aspetto::Cambiato(salvate, nuove, Ordine()))
        return;

    // Both copies in memory describe the rows about to be replaced. They go before the writing, so
    // that after a failure no old or half-true copy can be taken for the stored layout.
    aspettoLetto_.reset();
    scritto_.reset();
    aspetto::Scrivi(db, tabella, k, nuove);
    auto scritto = std::make_unique<AspettoLetto>();
    scritto->chiave = k;
    scritto->tabella = tabella;
    scritto->misure = misure;
    for (const RigaNuova& n : nuove)
        scritto->righe.push_back(aspetto::ComeLetta(n));
    // Kept once the writing has succeeded, in the same form as rows that were read, so that a
    // reopening can use them.
    scritto_ = std::move(scritto);
}

bool TQXTGrid::ImpostaIndiceTabella() {
    auto* t = qobject_cast<TIBTable*>(sorgente_.data());
    if (!t)
        return false;
    const QString campi = gridordine::CampiIndice(Ordine());
    // An unchanged index needs no reopening. This test also ends the circle: setting the index
    // reopens the table, the opening applies the layout, and that comes back here with the index
    // already in place.
    if (campi.isEmpty() || campi.compare(t->IndexFieldNames(), Qt::CaseInsensitive) == 0)
        return false;
    const bool aperta = t->Active();
    t->SetIndexFieldNames(campi); // an open table reopens, and its opening applies the layout
    // True means that the table was reopened and that its opening has applied the layout, so the
    // caller can stop.
    return aperta;
}

void TQXTGrid::CaricaAspettoGriglia() {
    // A host's call reads the stored rows as they are now.
    aspettoLetto_.reset();
    ApplicaAspetto(false);
}

void TQXTGrid::ApplicaAspetto(bool righeDellApertura) {
    // The rows read before this opening, when they were read under the grid's identity of now.
    std::unique_ptr<AspettoLetto> letto = std::move(aspettoLetto_);
    TDataSet* ds = sorgente_.data();
    if (!ds)
        return;
    // A closed source has no fields to arrange. A query gets the last search condition added to
    // its text, ready for its next opening.
    if (!ds->Active()) {
        if (auto* q = qobject_cast<TIBQuery*>(ds);
            q && tipoTabella_ == 0 && !CondizioneRicerca.isEmpty())
            q->SQL << CondizioneRicerca;
        return;
    }
    if (tipoTabella_ == 1 && !FormRicerca && ImpostaIndiceTabella())
        return;

    if (TIBDatabase* db = DatabaseSettaggi()) {
        const gridsql::Chiave k = ChiaveAspetto();
        std::vector<RigaAspetto> righe;
        if (righeDellApertura && letto && letto->tabella == TabellaAspetto() && letto->chiave == k)
            righe = std::move(letto->righe);
        else
            righe = aspetto::Leggi(db, TabellaAspetto(), k);
        // A row that names a missing field, has an impossible position or a negative width is
        // skipped in both passes; the other rows still apply.
        const auto valida = [&](const RigaAspetto& r) -> TField* {
            // Positions are checked against the fields of now, since the stored rows may date from
            // a statement with other columns.
            TField* f = r.nome.isEmpty() ? nullptr : ds->FindField(r.nome);
            if (!f || !r.posizione || *r.posizione < 0 || *r.posizione >= ds->FieldCount() ||
                (r.larghezza && *r.larghezza < 0))
                return nullptr;
            return f;
        };
        // The view is held back while the fields change one by one, and it hears of the result
        // once, from the notification at the end.
        ds->DisableControls();
        // Each SetIndex shifts the fields between the old and the new place. With A B C and rows C
        // at 0, A at 1, B at 2, the first step gives C A B and the others change nothing. The
        // second pass finds fields by name, so their new places do not matter to it.
        for (const RigaAspetto& r : righe)
            if (TField* f = valida(r))
                f->SetIndex(*r.posizione);
        for (const RigaAspetto& r : righe) {
            TField* f = valida(r);
            if (!f)
                continue;
            // A missing width leaves the field's own, and a missing visibility counts as visible.
            if (r.larghezza)
                f->DisplayWidth = *r.larghezza;
            f->DisplayLabel = Testo(r.nomeColonna);
            aspetti_[f->FieldName().toUpper()].colore = ColoreDaValore(r.colore).value_or(0);
            f->Visible = r.visibile.value_or(1) != 0;
        }
        ds->NotifyFieldsChanged();
        ds->EnableControls();
    }

    if (ModoOrdine != 2 && !CampoOrdine.isEmpty()) {
        if (auto* m = qobject_cast<TRxMemoryData*>(ds); m && tipoTabella_ == 2)
            m->SortOnFields(CampoOrdine, true, VersoOrdine == 2);
        if (PosizioneOrdine >= 0 && PosizioneOrdine < NumeroColonne())
            SetColoreTitolo(PosizioneOrdine, ColoreCampoOrdinato);
    }
    if (tipoTabella_ == 1) {
        RicostruisciCampiIndicizzati();
        ColoraTitoli();
    }
}

// ---------------------------------------------------------------------------------------------
// The large-table guard and ordering by title

bool TQXTGrid::CampoConsentito(const QString& nomeCampo) {
    // Small tables may be searched and ordered by any field, and so may large ones when the F5
    // option is on. In the other cases the field must be in the index list; the message is shown
    // here, so callers just stop on false.
    if (TabellaPiccola || RicercaF5Sempre)
        return true;
    for (const QString& nome : CampiIndicizzati.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (nome.trimmed().compare(nomeCampo, Qt::CaseInsensitive) == 0)
            return true;
    ShowMessage(MsgType::Plain, kMessaggioNonIndicizzato, MsgButtons::Ok, this);
    return false;
}

bool TQXTGrid::eventFilter(QObject* watched, QEvent* event) {
    QHeaderView* titoli = horizontalHeader();
    const bool suTitoli = watched == titoli->viewport();
    // The filter is installed on two viewports; events of other objects go straight to the base
    // class.
    if (!suTitoli && watched != viewport())
        return QTableView::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        ultimaPressione_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(event);
        // A double-click stands for its second press.
        ultimaPressione_ = me->position().toPoint();
        if (me->button() == Qt::LeftButton) {
            const int sezione = suTitoli ? titoli->logicalIndexAt(ultimaPressione_)
                                         : columnAt(ultimaPressione_.x());
            const int colonna = ColonnaGriglia(sezione);
            // A double-click on a cell goes the same way, with suTitoli false: it sets the
            // ordering mode and reaches the host's handler, but orders nothing.
            Segnalato(this, [&] { OrdinaDaDoppioClic(suTitoli, colonna, me->modifiers()); });
            // The title's own double-click (fitting the width) does not apply.
            if (suTitoli)
                return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}

namespace {

// Updates of a widget and its children held back for as long as it lives; then the whole widget
// is painted again. A widget whose updates were turned off by itself stays off; one that only
// followed its parent follows it again.
class SenzaAggiornamenti {
public:
    explicit SenzaAggiornamenti(QWidget* w)
        : w_(w), spento_(w->testAttribute(Qt::WA_ForceUpdatesDisabled)) {
        // Qt repaints the whole widget when updates come back on, so nothing changed in between is
        // lost from the screen.
        w_->setUpdatesEnabled(false);
    }
    ~SenzaAggiornamenti() { w_->setUpdatesEnabled(!spento_); }
    // A copy would restore the updates twice, the first time too early.
    SenzaAggiornamenti(const SenzaAggiornamenti&) = delete;
    SenzaAggiornamenti& operator=(const SenzaAggiornamenti&) = delete;

private:
    QWidget* w_;
    bool spento_;
};

} // namespace

void TQXTGrid::OrdinaDaDoppioClic(bool suTitolo, int colonna, Qt::KeyboardModifiers tasti) {
    if (!OrdinamentoDaTitolo) {
        if (OnDblClick)
            OnDblClick(this);
        return;
    }
    // Taken before the mode changes, because a column that is turned down must undo that change
    // too.
    const TStatoOrdine prima = Ordine();
    gridordine::CambiaModo(Ordine(), tasti.testFlag(Qt::ControlModifier));
    if (!suTitolo) {
        if (OnDblClick)
            OnDblClick(this);
        return;
    }
    TField* f = CampoColonna(colonna);
    if (!f)
        return;
    const QString nome = f->FieldName().toUpper();
    const QString origine = OrigineCampo(f);
    // The new ordering is worked out in a copy and becomes the grid's after the field has been
    // allowed.
    TStatoOrdine nuovo = Ordine();
    gridordine::Alterna(nuovo, nome, origine, colonna);
    // In-memory rows are sorted without the server, so the guard for large tables does not concern
    // them.
    if (tipoTabella_ != 2 && !CampoConsentito(f->FieldName())) {
        Ordine() = prima;
        return;
    }
    try {
        Ordine() = std::move(nuovo);
        // Dropped first, so that scritto_ afterwards holds what this call wrote, or nothing when
        // the layout was found unchanged. In that case the reopening reads the rows again.
        scritto_.reset();
        // Storing comes before the reopening, because PrimaDiAprire takes the ordering from the
        // stored rows; one kept just in memory could be replaced by the former one.
        MemorizzaAspettoGriglia();
        // The grid is painted once, when the new order is in place: what the steps between would
        // scroll and paint (the query closed and reopened, the selected column brought into view)
        // is all painted over.
        const SenzaAggiornamenti unaVolta(viewport());
        if (tipoTabella_ == 0) {
            // The reopening takes the layout just stored instead of reading it back.
            riusaScritto_ = true;
            // The destructor ends the reuse also when the reopening throws, so later openings go
            // back to reading the database.
            struct Fine {
                TQXTGrid* g;
                ~Fine() {
                    g->riusaScritto_ = false;
                    g->scritto_.reset();
                }
            } fine{this};
            RiapriQuery(true);
            // The reopening puts the fields back at their stored positions, so the number still
            // means the column that was double-clicked.
            SetSelectedIndex(colonna);
        } else if (tipoTabella_ == 2) {
            OrdinaInMemoria();
        } else if (tipoTabella_ == 1) {
            // The result is not needed: the layout is loaded afterwards whether or not the table
            // was reopened.
            ImpostaIndiceTabella();
            CaricaAspettoGriglia();
        }
        ColoraTitoli();
    } catch (...) {
        // The ordering in memory goes back to what it was before the double-click, mode included,
        // and the caller shows the error.
        Ordine() = prima;
        throw;
    }
}

void TQXTGrid::OrdinaInMemoria() {
    auto* m = qobject_cast<TRxMemoryData*>(sorgente_.data());
    if (!m || !m->Active())
        return;
    if (ModoOrdine == 2) {
        QString campi;
        bool discendente = false;
        for (const TVoceOrdine& v : ListaOrdine) {
            if (v.Campo.isEmpty())
                continue;
            // SortOnFields takes one direction for the whole list, and the first entry gives it: A
            // descending and B ascending become "A;B;", sorted descending.
            if (campi.isEmpty())
                discendente = v.Verso == 2;
            campi += v.Campo + QLatin1Char(';');
        }
        if (!campi.isEmpty())
            m->SortOnFields(campi, true, discendente);
    } else if (!CampoOrdine.isEmpty()) {
        m->SortOnFields(CampoOrdine, true, VersoOrdine == 2);
    }
}

void TQXTGrid::RiapriQuery(bool conCondizione) {
    auto* q = qobject_cast<TIBQuery*>(sorgente_.data());
    if (!q)
        return;
    q->Close();
    // With SQLIniziale set, the text starts again without the former condition and ordering. Just
    // the condition is added here, because it must stand before the ORDER BY, which PrimaDiAprire
    // appends during Open.
    q->SQL = SqlBase();
    if (conCondizione && !CondizioneRicerca.isEmpty())
        q->SQL << CondizioneRicerca;
    q->Open();
}

// ---------------------------------------------------------------------------------------------
// Menu entries

// ApriRicerca, EseguiRicerca and RicercaGenerica: RQXTGrid.cpp.

void TQXTGrid::AnnullaRicerca() {
    if (OnInizioRicerca)
        OnInizioRicerca(this);
    try {
        // The reopening applies the stored layout, so widths and moves the user has made since the
        // last storing have to be saved first.
        MemorizzaAspettoGriglia();
        TDataSet* ds = sorgente_.data();
        if (ds && tipoTabella_ == 0) {
            // Cleared before the query reopens, because the opening binds the values of the
            // search's parameters.
            AzzeraRicerca();
            RiapriQuery(false);
        } else if (ds && tipoTabella_ == 1) {
            ds->SetFiltered(false);
            CaricaAspettoGriglia();
        } else if (ds && tipoTabella_ == 2) {
            ds->SetFiltered(false);
        }
    } catch (...) {
        // The host's bracket of the search closes whatever happened.
        if (OnFineRicerca)
            OnFineRicerca(this);
        throw;
    }
    if (OnFineRicerca)
        OnFineRicerca(this);
}

void TQXTGrid::ApriQuery() {
    TDataSet* ds = sorgente_.data();
    if (!ds)
        return;
    TApriFormQueryArgomenti a;
    a.DirectoryBase = DirectoryBase;
    a.FileIni = FileIni;
    a.EseguiSubito = 0;
    a.Ditta = Ditta;
    a.DirectoryLavoro = DirectoryLavoro;
    if (auto* q = qobject_cast<TIBQuery*>(ds); q && tipoTabella_ == 0) {
        const QString nome =
            NomeTabellaGriglia.isEmpty() ? gridsql::TabellaDaSql(SQLIniziale) : NomeTabellaGriglia;
        if (nome.isEmpty())
            return;
        // The query form works on a table, so one is opened for the time of the call, in the
        // query's own transaction, where it sees the same data. It is a local object: the form
        // must have finished with it when ApriFormQuery returns.
        TIBTable tabella;
        tabella.SetDatabase(DatabaseDi(q));
        tabella.SetTransaction(q->Transaction());
        tabella.TableName = nome;
        tabella.Open();
        a.Tabella = &tabella;
        a.Database = DatabaseDi(&tabella);
        a.Utente = Utente;
        ApriFormQuery(a);
        tabella.Close();
    } else if (auto* t = qobject_cast<TIBTable*>(ds); t && tipoTabella_ == 1) {
        a.Tabella = t;
        a.Database = DatabaseDi(t);
        ApriFormQuery(a);
    } else if (tipoTabella_ == 2 && TabellaAppoggio) {
        // The rows of the in-memory source go into the support table, field by field as text.
        TIBTable* t = TabellaAppoggio;
        t->Close();
        // The support table's own transaction is preferred, then its database's default one. It is
        // started before the table is emptied, so that emptying and filling belong together.
        TIBTransaction* tr = t->Transaction() ? t->Transaction()
                             : DatabaseDi(t)  ? DatabaseDi(t)->DefaultTransaction()
                                              : nullptr;
        if (tr && !tr->InTransaction())
            tr->StartTransaction();
        t->EmptyTable();
        t->Open();
        if (ds->Active()) {
            // Keeps the user's place in the source, since the copy runs through all its rows.
            const TBookmark dove = ds->GetBookmark();
            ds->DisableControls();
            try {
                for (ds->First(); !ds->Eof(); ds->Next()) {
                    t->Append();
                    // Fields are paired by position and the longer side's surplus is ignored:
                    // eight source fields and six table columns copy the first six.
                    const int n = std::min(ds->FieldCount(), t->FieldCount());
                    for (int i = 0; i < n; ++i)
                        t->Field(i)->SetAsString(ds->Field(i)->AsString());
                    t->Post();
                }
            } catch (...) {
                // Without this a failed copy would leave the view cut off from its dataset.
                ds->EnableControls();
                throw;
            }
            if (!dove.IsEmpty())
                ds->GotoBookmark(dove);
            ds->EnableControls();
        }
        if (tr && tr->InTransaction())
            tr->CommitRetaining();
        a.Tabella = t;
        a.Database = DatabaseDi(t);
        ApriFormQuery(a);
    }
}

void TQXTGrid::DimezzaColonna() {
    const int c = SelectedIndex();
    // The division drops the remainder: a width of 75 becomes 37, and repeated halving ends at 0.
    if (c >= 0)
        SetLarghezzaColonna(c, LarghezzaColonna(c) / 2);
}

void TQXTGrid::PersonalizzaGriglia() {
    // Without a settings database there is no stored layout to customise.
    if (!DatabaseSettaggi())
        return;
    // The dialog works on stored rows, so the present widths, order and titles have to be written
    // before it reads them.
    MemorizzaAspettoGriglia();
    TPQXTGridForm dialogo(this, TabellaAspetto(), ChiaveAspetto(), DatabaseSettaggi());
    QFont carattere = font();
    if (carattere.pointSizeF() > 10)
        carattere.setPointSize(10);
    dialogo.setFont(carattere);
    dialogo.setWindowTitle(QStringLiteral("Personalizzazione Griglia"));
    // The dialog is also the context of the connection, so the handler ends with it and cannot use
    // the captured reference afterwards.
    connect(dialogo.ButtonAspettoBase, &QAbstractButton::clicked, &dialogo,
            [this, &dialogo] { Segnalato(this, [&] { RipristinaAspettoBase(&dialogo); }); });
    ShowModal(&dialogo);
    // Done however the dialog was closed, because its other ways of closing save as well. The rows
    // are read anew and not taken from a copy.
    CaricaAspettoGriglia();
}

void TQXTGrid::RipristinaPresentazione() {
    TDataSet* ds = DatiVista();
    aspetti_.clear();
    if (!ds || !ds->Active())
        return;
    ds->DisableControls();
    // A copy of the list, because SetIndex rearranges the dataset's own while the loop runs.
    std::vector<TField*> campi(ds->Fields().begin(), ds->Fields().end());
    std::sort(campi.begin(), campi.end(),
              [](const TField* a, const TField* b) { return a->FieldNo() < b->FieldNo(); });
    for (TField* f : campi) {
        f->SetIndex(f->FieldNo());
        f->DisplayLabel.clear();
        // With 0 the default width is worked out again when the model is reset.
        f->DisplayWidth = 0;
        f->Visible = true;
    }
    ds->NotifyFieldsChanged();
    ds->EnableControls();
}

void TQXTGrid::RipristinaAspettoBase(TPQXTGridForm* dialogo) {
    {
        // The inner block destroys the warning before the work begins. Any result but 1 leaves
        // everything as it is.
        TAvQXTGrForm avviso(this);
        ShowModal(&avviso);
        if (avviso.Risultato != 1)
            return;
    }
    // Raised for the whole restoring and lowered on both ways out, the normal one and the one by
    // exception.
    RipristinoInCorso = true;
    try {
        if (dialogo)
            dialogo->Rilascia();
        TDataSet* ds = sorgente_.data();
        if (TIBDatabase* db = DatabaseSettaggi()) {
            try {
                aspetto::Cancella(db, TabellaAspetto(), TabellaPosizioneFinestre, ChiaveAspetto());
            } catch (const EIBError& e) {
                aspetto::Rifiutata(kErroreRipristinoAspetto, e);
            }
        }
        // No personalisation is left: the ordering is decided again from the (empty) layout.
        Ordine() = TStatoOrdine();
        RipristinaPresentazione();
        if (ds && tipoTabella_ == 0) {
            CondizioneRicerca.clear();
            RiapriQuery(false);
        } else if (ds && tipoTabella_ == 1) {
            // The table is closed before its index is cleared, since changing the index of an open
            // table reopens it; this way it opens once.
            ds->Close();
            if (auto* t = qobject_cast<TIBTable*>(ds))
                t->SetIndexFieldNames(QString());
            ds->Open();
        } else if (ds && tipoTabella_ == 2) {
            // Closing an in-memory source would drop its rows: it only loses its filter.
            ModoOrdine = 1;
            ds->SetFiltered(false);
        }
        // Forced, to write the base layout in place of the deleted rows. The dialog, which cannot
        // add rows itself, then has a list to show again.
        Memorizza(true);
        if (dialogo)
            dialogo->CaricaGriglia();
    } catch (...) {
        RipristinoInCorso = false;
        throw;
    }
    RipristinoInCorso = false;
}

// ---------------------------------------------------------------------------------------------
// The ends of the result

void TQXTGrid::keyPressEvent(QKeyEvent* event) {
    // The table's own Ctrl+End would stop at the last row fetched so far, so these two keys are
    // handled here.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        event->accept();
        if (event->key() == Qt::Key_Home)
            Segnalato(this, [&] { VaiAllaPrimaRiga(); });
        else
            Segnalato(this, [&] { VaiAllUltimaRiga(); });
        return;
    }
    QTableView::keyPressEvent(event);
}

void TQXTGrid::VaiARiga(int riga) {
    if (riga < 0 || riga >= modello_->rowCount() || modello_->columnCount() == 0)
        return;
    // The move keeps to the current column, or to the selected field's when there is no current
    // cell, and falls back to the first column if that one is hidden.
    int colonna =
        currentIndex().isValid() ? currentIndex().column() : ColonnaVista(SelectedIndex());
    if (colonna < 0 || colonna >= modello_->columnCount())
        colonna = 0;
    const QModelIndex i = modello_->index(riga, colonna);
    // The selection moves the dataset to the row (the grid's current-row handler).
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    scrollTo(i);
}

void TQXTGrid::VaiAllaPrimaRiga() {
    TDataSet* ds = DatiVista();
    if (ds && ds->Active())
        VaiARiga(0);
}

void TQXTGrid::VaiAllUltimaRiga() {
    TDataSet* ds = DatiVista();
    if (!ds || !ds->Active())
        return;
    QElapsedTimer tempo;
    tempo.start();
    std::unique_ptr<TAvanzamentoForm> avanzamento;
    // One chunk at a time through the model, which tells the user of a failed fetch once; the
    // dataset then has nothing more to give.
    while (modello_->canFetchMore(QModelIndex())) {
        // The window appears after a first wait, so a short reading does not make it flash.
        if (!avanzamento && tempo.elapsed() >= AttesaAvanzamento) {
            avanzamento = std::make_unique<TAvanzamentoForm>(window());
            // The rows left are not known (the result is not counted beforehand): the bar
            // shows that the reading goes on.
            avanzamento->BarraProgresso->setRange(0, 0);
            // Modal, so that while the rows come in the user can only stop it.
            avanzamento->setWindowModality(Qt::ApplicationModal);
            avanzamento->show();
        }
        if (avanzamento) {
            QCoreApplication::processEvents(); // the window is painted and hears Escape
            // Stopping keeps the rows already fetched, and the move below goes to the last of
            // them.
            if (avanzamento->Interrotto())
                break;
        }
        modello_->fetchMore(QModelIndex());
    }
    avanzamento.reset();
    // An empty result gives -1, which VaiARiga turns down.
    VaiARiga(modello_->rowCount() - 1);
}

void TQXTGrid::StampaGriglia() {
    if (tipoTabella_ != 0) {
        ShowMessage(MsgType::Warning, kMessaggioVistaNonSupportata, MsgButtons::Ok, this);
        return;
    }
    // Printing takes its columns from the stored layout, so what is on screen is stored first.
    MemorizzaAspettoGriglia();
    auto* q = qobject_cast<TIBQuery*>(sorgente_.data());
    // The job is the grid's; it goes when its dialog has closed, taking its layout file along.
    const std::unique_ptr<TQXTGridStampa> stampa = std::make_unique<TQXTGridStampa>(this);
    // The layout just stored: under the negative code while the layout memory is disabled.
    const gridsql::Chiave k = ChiaveAspetto();
    stampa->CodiceProgetto = k.progetto;
    stampa->Situazione = k.situazione;
    stampa->Utente = k.utente;
    stampa->TitoloGriglia = NomeTabellaGriglia;
    // The print library runs the text it is given, with no parameters: a search's values go in
    // it as literals.
    stampa->SQLGriglia = q ? ricerca::ConValori(q->SQL, righeRicerca_, parametriRicerca_)
                                 .join(QStringLiteral("\r\n"))
                           : QString();
    stampa->DirectoryBase = DirectoryBase;
    stampa->DatabaseStampa = DatabaseSettaggi();
    // Declared after the job it points to, so it is destroyed before it.
    TStQXTGridForm dialogo(this, stampa.get());
    dialogo.setFont(font());
    CenterOnScreen(&dialogo);
    ShowModal(&dialogo);
}
