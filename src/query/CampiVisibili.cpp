/*
 * Lets the user pick tables of the query and then choose which of their fields the model carries.
 * TabelleQuery fills the table list TabCVTmp1; MostraCampi turns the marked tables into the field
 * list TabCVTmp2 through CampiTabelle; AggiornaEChiudi passes both lists to RicostruisciModello
 * and stores the result in TabIntTmp2, from which CampiVisibili takes the new model. The marks on
 * the tables must not change once the fields are shown, because the rebuild matches field groups
 * to marked tables by position. Fields that are in use are shown but cannot be removed here.
 */
#include "CampiVisibili.h"

#include "Colori.h"
#include "DataSet.h"
#include "DataSource.h"
#include "DefinizioniTabella.h"
#include "DialoghiQuery.h"
#include "FormHelpers.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace query {

const QString kSelezionareTabella = QStringLiteral("Selezionare almeno una tabella per proseguire");

namespace {

// Splits and joins header names. TabelleQuery and NomeIntestazione must use the same text, blanks
// included, or RicostruisciModello no longer finds the header rows.
const QString kSeparatore = QStringLiteral(" = ");

// A row with one of these codes opens the block of a joined table, which runs to the next such row
// or to the end of the model. The rows before the first one belong to the main table.
bool Intestazione(const TRigaQuery& r) {
    return r.Mostra == 9 || r.Mostra == 3;
}

// The first row of that name that is not a link; null when there is none.
const TRigaQuery* RigaDelCampo(const TModello& m, const QString& nome) {
    // The pointer returned leads into `m` and holds only while the model is not changed. When a
    // name occurs twice, the later row is not seen.
    for (const TRigaQuery& r : m)
        if (r.Mostra != 8 && r.Nome == nome)
            return &r;
    return nullptr;
}

// Rebuilds the name of the header row: "ORDINI" with letter "B" gives "ORDINI = B". The main table
// has no letter and gives its bare name.
QString NomeIntestazione(const TTabellaVisibile& t) {
    return t.Lettera.isEmpty() ? t.Nome : t.Nome + kSeparatore + t.Lettera;
}

// The rows of a selected table's part of the field list, as model rows.
void DaElenco(TModello& nuovo, const TModello& m, const std::vector<TCampoVisibile>& parte) {
    // Absent fields are skipped, which is how a field leaves the model. The rows get number 0 for
    // now; RicostruisciModello numbers them at the end.
    for (const TCampoVisibile& c : parte) {
        if (c.Selezione == kCampoPresente) {
            nuovo.push_back({0, c.Nome, 0, QString()});
        } else if (c.Selezione == kCampoInUso) {
            // A field in use takes its code and condition from the old model, since the field list
            // holds only names and marks. A present field had code 0 and no condition, so a fresh
            // row loses nothing.
            const TRigaQuery* r = RigaDelCampo(m, c.Nome);
            nuovo.push_back({0, c.Nome, r ? r->Mostra : int16_t(0), r ? r->Condizione : QString()});
        }
    }
}

} // namespace

// Reads the tables back from the model's header rows. The main table has no header row, so it is
// put first by hand; RicostruisciModello relies on its being at index 0.
std::vector<TTabellaVisibile> TabelleQuery(const TModello& m, const QString& tabellaPrincipale) {
    std::vector<TTabellaVisibile> tabelle;
    tabelle.push_back({tabellaPrincipale, QString(), QString(), false});
    for (const TRigaQuery& r : m) {
        if (!Intestazione(r))
            continue;
        // "ORDINI = B" gives the name "ORDINI" and the letter "B", the last character. The
        // header's condition is carried as the table's path.
        const qsizetype uguale = r.Nome.indexOf(kSeparatore);
        tabelle.push_back({uguale < 0 ? r.Nome : r.Nome.left(uguale), r.Condizione,
                           r.Nome.isEmpty() ? QString() : QString(r.Nome.back()), false});
    }
    return tabelle;
}

// Sorts a field by what would be lost without its row. Code 0 with no condition is merely present,
// while code 0 with a condition is in use and so protected from the toggles. Any other code
// without a condition counts as absent.
int16_t SelezioneCampo(const TModello& m, const QString& nome) {
    const TRigaQuery* r = RigaDelCampo(m, nome);
    if (!r)
        return kCampoAssente;
    if (r->Mostra == 1 || r->Mostra == 6 || !r->Condizione.isEmpty())
        return kCampoInUso;
    return r->Mostra == 0 ? kCampoPresente : kCampoAssente;
}

// Lists the fields of the selected tables, each group opened by a heading row. The order is that
// of the table definitions, not of the model, and the rebuilt rows of a selected table take it
// over.
std::vector<TCampoVisibile> CampiTabelle(const TModello& m,
                                         const std::vector<TTabellaVisibile>& tabelle,
                                         const DefinizioniTabella& definizioni,
                                         QString* illeggibile) {
    std::vector<TCampoVisibile> campi;
    for (const TTabellaVisibile& t : tabelle) {
        if (!t.Selezionata)
            continue;
        const auto definiti = definizioni(t.Nome);
        // No definitions means the table could not be read. The whole list is given up, not just
        // this table, because its missing fields would otherwise be dropped in the rebuild.
        // `illeggibile` may be null.
        if (definiti.empty()) {
            if (illeggibile)
                *illeggibile = t.Nome;
            return {};
        }
        // The heading is added for every selected table, and RicostruisciModello counts on that to
        // tell the groups apart.
        campi.push_back({NomeIntestazione(t), kCampoIntestazione});
        // Fields of a joined table are looked up with their letter, as in "B.DATA"; those of the
        // main table have no prefix.
        const QString prefisso = t.Lettera.isEmpty() ? QString() : t.Lettera + QLatin1Char('.');
        for (const auto& d : definiti) {
            const QString nome = prefisso + d.first;
            campi.push_back({nome, SelezioneCampo(m, nome)});
        }
    }
    return campi;
}

// Walks the tables and writes each block anew, from the field list when selected and from the old
// rows otherwise. Example: the rows are CODICE, NOME, "ORDINI = B", a link and B.DATA; only ORDINI
// is selected, with B.DATA unmarked and B.TOTALE marked. The first two rows are copied, then the
// header and its link, then B.TOTALE is added, and the five rows are numbered 1 to 5.
TModello RicostruisciModello(const TModello& m, const std::vector<TTabellaVisibile>& tabelle,
                             const std::vector<TCampoVisibile>& campi) {
    // The part of the field list of each selected table, in list order.
    std::vector<std::vector<TCampoVisibile>> parti;
    // A heading opens a new group and the rows after it fall into that group. Rows before any
    // heading belong to no table and are ignored.
    for (const TCampoVisibile& c : campi) {
        if (c.Selezione == kCampoIntestazione)
            parti.emplace_back();
        else if (!parti.empty())
            parti.back().push_back(c);
    }
    size_t parte = 0;
    // Hands out the groups one by one, so `tabelle` and `campi` must come from the same selection.
    // The empty list is static because a reference to it is returned.
    const auto prossimaParte = [&]() -> const std::vector<TCampoVisibile>& {
        static const std::vector<TCampoVisibile> nessuna;
        return parte < parti.size() ? parti[parte++] : nessuna;
    };

    TModello nuovo;
    const size_t n = m.size();
    for (size_t t = 0; t < tabelle.size(); ++t) {
        const TTabellaVisibile& tabella = tabelle[t];
        size_t da = 0; // the first model row after the table's header and links
        // The main table has no header to look for: its rows start at 0.
        if (t > 0) {
            const QString nome = NomeIntestazione(tabella);
            size_t h = 1;
            while (h < n && !(Intestazione(m[h]) && m[h].Nome == nome))
                ++h;
            if (h >= n)
                continue; // not in the model: nothing of it to carry
            nuovo.push_back(m[h]);
            da = h + 1;
            // The links right after the header are copied whether or not the table is selected.
            // They describe the join and do not appear in the field list.
            while (da < n && m[da].Mostra == 8)
                nuovo.push_back(m[da++]);
        }
        if (tabella.Selezionata) {
            DaElenco(nuovo, m, prossimaParte());
        } else {
            // An unselected table keeps its rows untouched, with their order, codes and
            // conditions, up to the next header.
            for (size_t k = da; k < n && !Intestazione(m[k]); ++k)
                nuovo.push_back(m[k]);
        }
    }
    // Rows copied from the old model still carry their old numbers and new ones carry 0, so all
    // are renumbered from 1.
    for (size_t i = 0; i < nuovo.size(); ++i)
        nuovo[i].Numero = int16_t(i + 1);
    return nuovo;
}

} // namespace query

namespace {

const QString kNomeTabella = QStringLiteral("NomeTabella");
const QString kPercorsoTabella = QStringLiteral("PercorsoTabella");
const QString kLettera = QStringLiteral("Lettera");
const QString kSelezione = QStringLiteral("Selezione");
const QString kNomeCampo = QStringLiteral("NomeCampo");
// As long as the model's Nome.
constexpr int kLunghezzaNome = 40;

// A list whose rows take the colour of their code.
class TListaColorata : public TDataSetModel {
public:
    using TColore = std::optional<QColor> (*)(int);
    TListaColorata(TDataSource* s, TColore colore, QObject* parent)
        : TDataSetModel(s, parent), colore_(colore) {}

    QVariant data(const QModelIndex& index, int role) const override {
        // The colour depends on the row's mark and not on the column, so a whole row is tinted.
        // Other roles go to the base class.
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
            TDataSet* ds = DataSet();
            TField* f = ds ? ds->FindField(kSelezione) : nullptr;
            // A missing field, an invalid index or a row beyond the data gets no colour of its
            // own, and the view falls back on its default.
            if (!f || !index.isValid() || index.row() >= ds->RecordCount())
                return {};
            const std::optional<QColor> c =
                colore_(ds->RowValue(index.row(), f->FieldNo()).toInt());
            if (!c)
                return {};
            // Text on a tinted row is forced to black, so it does not take a light text colour
            // from the palette.
            return role == Qt::BackgroundRole ? QVariant(*c) : QVariant(QColor(Qt::black));
        }
        return TDataSetModel::data(index, role);
    }

private:
    TColore colore_;
};

QPushButton* Pulsante(QWidget* parent, const char* nome, const QString& testo) {
    auto* b = new QPushButton(testo, parent);
    b->setObjectName(QLatin1String(nome));
    // Without this, Enter in the dialog could press one of these buttons, as push buttons in a
    // QDialog are auto-default.
    b->setAutoDefault(false);
    return b;
}

QTableView* Griglia(QWidget* parent, const char* nome, TDataSetModel* modello) {
    auto* g = new QTableView(parent);
    g->setObjectName(QLatin1String(nome));
    // The model must be set before selectionModel() is used below, since setting it is what
    // creates the selection model.
    g->setModel(modello);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 4);
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The grid and its dataset stand on the same row, whichever moves.
    QObject::connect(g->selectionModel(), &QItemSelectionModel::currentChanged, modello,
                     [modello](const QModelIndex& i) {
                         // Comparing the rows stops the two connections from calling each other
                         // without end: the echo finds both sides on the same row and does
                         // nothing.
                         if (i.isValid() && i.row() != modello->CurrentRow())
                             modello->SetCurrentRow(i.row());
                     });
    QObject::connect(modello, &TDataSetModel::currentRowChanged, g, [g, modello](int riga) {
        // Keeps the user's column when the dataset moves. Without a current cell the column is -1,
        // which max turns into 0.
        if (riga >= 0 && riga != g->currentIndex().row())
            g->setCurrentIndex(modello->index(riga, std::max(0, g->currentIndex().column())));
    });
    return g;
}

// A width for that many digits plus 8 pixels of margin, at least one digit: with digits 7 pixels
// wide, 15 characters give 113.
int PixelCaratteri(const QWidget* w, int caratteri) {
    return std::max(1, caratteri) * w->fontMetrics().horizontalAdvance(QLatin1Char('0')) + 8;
}

} // namespace

TIBCamVisForm::TIBCamVisForm(const query::TModello& modello, TIBDatabase* database,
                             TIBTransaction* transazione, const QString& tabellaPrincipale,
                             const QString& ditta, QWidget* parent)
    : QDialog(parent), modello_(modello), database_(database), transazione_(transazione) {
    setObjectName(QStringLiteral("IBCamVisForm"));
    setWindowTitle(QStringLiteral("Elaborazione Campi Visibili - Ditta: ") + ditta);
    setFont(query::CarattereDialogo(parent));

    // The lists take rows from this dialog's own code only.
    const auto soloInterno = [this](TDataSet*) {
        if (!interno_)
            throw TDataSet::EAbort{};
    };
    TabCVTmp1 = new TRxMemoryData(this);
    TabCVTmp1->setObjectName(QStringLiteral("TabCVTmp1"));
    // The definitions must be complete before CreateTable, and the display settings come after it
    // because they act on the created fields.
    TabCVTmp1->FieldDefs().Add(kNomeTabella, TFieldType::ftString, kLunghezzaNome);
    TabCVTmp1->FieldDefs().Add(kPercorsoTabella, TFieldType::ftString, 255);
    TabCVTmp1->FieldDefs().Add(kLettera, TFieldType::ftString, 1);
    TabCVTmp1->FieldDefs().Add(kSelezione, TFieldType::ftSmallint);
    TabCVTmp1->CreateTable();
    TabCVTmp1->FieldByName(kPercorsoTabella)->Visible = false;
    TabCVTmp1->FieldByName(kLettera)->DisplayLabel = QStringLiteral("L");
    TabCVTmp1->FieldByName(kLettera)->DisplayWidth = 1;
    TabCVTmp1->FieldByName(kSelezione)->DisplayLabel = QStringLiteral("S");
    TabCVTmp1->FieldByName(kSelezione)->DisplayWidth = 1;
    TabCVTmp1->BeforeInsert = soloInterno;

    TabCVTmp2 = new TRxMemoryData(this);
    TabCVTmp2->setObjectName(QStringLiteral("TabCVTmp2"));
    TabCVTmp2->FieldDefs().Add(kNomeCampo, TFieldType::ftString, kLunghezzaNome);
    TabCVTmp2->FieldDefs().Add(kSelezione, TFieldType::ftSmallint);
    TabCVTmp2->CreateTable();
    TabCVTmp2->BeforeInsert = soloInterno;

    // Holds the rebuilt model in the layout that LeggiModello reads. It has no insert guard, so
    // AggiornaEChiudi can fill it without interno_.
    TabIntTmp2 = new TRxMemoryData(this);
    TabIntTmp2->setObjectName(QStringLiteral("TabIntTmp2"));
    TabIntTmp2->FieldDefs().Add(QStringLiteral("Numero"), TFieldType::ftSmallint);
    TabIntTmp2->FieldDefs().Add(QStringLiteral("Nome"), TFieldType::ftString, kLunghezzaNome);
    TabIntTmp2->FieldDefs().Add(QStringLiteral("Mostra"), TFieldType::ftSmallint);
    TabIntTmp2->FieldDefs().Add(QStringLiteral("Condizione"), TFieldType::ftString,
                                query::kLunghezzaCondizione);
    TabIntTmp2->CreateTable();

    // The table list.
    auto* sinistra = new QWidget(this);
    auto* etichettaTabelle = new QLabel(QStringLiteral("TABELLE QUERY:"), sinistra);
    etichettaTabelle->setObjectName(QStringLiteral("LabelTabelle"));
    modelloTabelle_ =
        new TListaColorata(new TDataSource(TabCVTmp1, this), &TIBCamVisForm::ColoreTabella, this);
    DBGridTabelle = Griglia(sinistra, "DBGridTabelle", modelloTabelle_);
    ButtonMostraCampi = Pulsante(sinistra, "ButtonMostraCampi", QStringLiteral("&Mostra campi"));
    ButtonChiudi = Pulsante(sinistra, "ButtonChiudi", QStringLiteral("Ch&iudi"));
    auto* pulsantiTabelle = new QHBoxLayout;
    pulsantiTabelle->addWidget(ButtonMostraCampi);
    pulsantiTabelle->addWidget(ButtonChiudi);
    auto* colonnaSinistra = new QVBoxLayout(sinistra);
    colonnaSinistra->setContentsMargins(0, 0, 0, 0);
    colonnaSinistra->addWidget(etichettaTabelle);
    colonnaSinistra->addWidget(DBGridTabelle, 1);
    colonnaSinistra->addLayout(pulsantiTabelle);

    // The field list, shown by "&Mostra campi".
    PanelCampi = new QWidget(this);
    PanelCampi->setObjectName(QStringLiteral("PanelCampi"));
    auto* etichettaCampi = new QLabel(QStringLiteral("CAMPI TABELLE SELEZIONATE:"), PanelCampi);
    etichettaCampi->setObjectName(QStringLiteral("LabelCampi"));
    modelloCampi_ =
        new TListaColorata(new TDataSource(TabCVTmp2, this), &TIBCamVisForm::ColoreCampo, this);
    DBGridCampi = Griglia(PanelCampi, "DBGridCampi", modelloCampi_);
    DBNavigator1 = new QWidget(PanelCampi);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto* navigatore = new QHBoxLayout(DBNavigator1);
    navigatore->setContentsMargins(0, 0, 0, 0);
    navigatore->setSpacing(0);
    // Makes one navigation button. The inner lambda copies `azione`, because the buttons are
    // clicked long after this constructor's locals are gone; the lambdas passed below capture
    // nothing and so convert to function pointers.
    const auto mossa = [&](const char* nome, const char* testo, void (*azione)(TDataSet*)) {
        auto* b = new QToolButton(DBNavigator1);
        b->setObjectName(QLatin1String(nome));
        b->setText(QLatin1String(testo));
        navigatore->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, azione] { azione(TabCVTmp2); });
    };
    mossa("nbFirst", "|<", [](TDataSet* ds) { ds->First(); });
    mossa("nbPrior", "<", [](TDataSet* ds) { ds->Prior(); });
    mossa("nbNext", ">", [](TDataSet* ds) { ds->Next(); });
    mossa("nbLast", ">|", [](TDataSet* ds) { ds->Last(); });
    navigatore->addStretch(1);
    ButtonRendiVisibili =
        Pulsante(PanelCampi, "ButtonRendiVisibili", QStringLiteral("Rendi tutto vis."));
    ButtonRendiInvisibili =
        Pulsante(PanelCampi, "ButtonRendiInvisibili", QStringLiteral("Rendi tutto invis."));
    ButtonAggiorna = Pulsante(PanelCampi, "ButtonAggiorna", QStringLiteral("Aggiorna e chiudi"));
    ButtonAnnulla = Pulsante(PanelCampi, "ButtonAnnulla", QStringLiteral("Annulla e chiudi"));
    auto* pulsantiCampi = new QVBoxLayout;
    for (QPushButton* b :
         {ButtonRendiVisibili, ButtonRendiInvisibili, ButtonAggiorna, ButtonAnnulla})
        pulsantiCampi->addWidget(b);
    pulsantiCampi->addStretch(1);
    auto* griglia = new QGridLayout(PanelCampi);
    griglia->setContentsMargins(0, 0, 0, 0);
    griglia->addWidget(etichettaCampi, 0, 0);
    griglia->addWidget(DBGridCampi, 1, 0);
    griglia->addLayout(pulsantiCampi, 1, 1);
    griglia->addWidget(DBNavigator1, 2, 0);
    PanelCampi->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(sinistra, 2);
    layout->addWidget(PanelCampi, 5);

    // The filter receives the grids' keys, through which F3 reaches eventFilter.
    for (QTableView* g : {DBGridTabelle, DBGridCampi})
        g->installEventFilter(this);
    // A double-click acts on the row it was made on.
    connect(DBGridTabelle, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        modelloTabelle_->SetCurrentRow(i.row());
        InvertiTabella();
    });
    connect(DBGridCampi, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        modelloCampi_->SetCurrentRow(i.row());
        InvertiCampo();
    });
    connect(ButtonMostraCampi, &QPushButton::clicked, this, [this] { MostraCampi(); });
    connect(ButtonChiudi, &QPushButton::clicked, this, [this] { done(2); });
    connect(ButtonRendiVisibili, &QPushButton::clicked, this, [this] { RendiTutto(true); });
    connect(ButtonRendiInvisibili, &QPushButton::clicked, this, [this] { RendiTutto(false); });
    connect(ButtonAggiorna, &QPushButton::clicked, this, [this] { AggiornaEChiudi(); });
    connect(ButtonAnnulla, &QPushButton::clicked, this, [this] { done(2); });

    // Every table starts unmarked, with 0. The flag is raised only for this loop, so the guard is
    // in force again before the user can act.
    interno_ = true;
    for (const query::TTabellaVisibile& t : query::TabelleQuery(modello_, tabellaPrincipale))
        TabCVTmp1->AppendRecord({t.Nome, t.Percorso, t.Lettera, 0});
    interno_ = false;
    TabCVTmp1->First();

    DBGridTabelle->setColumnWidth(0, PixelCaratteri(this, 15));
    for (int c : {1, 2})
        DBGridTabelle->setColumnWidth(c, PixelCaratteri(this, 1));
    DBGridCampi->setColumnWidth(0, PixelCaratteri(this, 30));
    DBGridCampi->setColumnWidth(1, PixelCaratteri(this, 2));
    resize(250, 300);
    CenterOnScreen(this);
}

TIBCamVisForm::~TIBCamVisForm() {
    // The grids go before the lists they show.
    try {
        // Left to QObject, the children would be deleted in the order they were created, the
        // datasets before the grids. Deleting a grid here also takes it off the parent's list, so
        // it is not deleted twice. Nothing may escape from a destructor, hence the catch.
        delete DBGridTabelle;
        delete DBGridCampi;
        DBGridTabelle = DBGridCampi = nullptr;
    } catch (...) {
    }
}

std::optional<QColor> TIBCamVisForm::ColoreTabella(int selezione) {
    if (selezione == 1)
        return ColoreQt(clBackground);
    return std::nullopt;
}

// An absent field falls to the default and stays uncoloured, so a toggle to present shows as a
// change of background.
std::optional<QColor> TIBCamVisForm::ColoreCampo(int selezione) {
    switch (selezione) {
    case query::kCampoPresente:
        return ColoreQt(clBackground);
    case query::kCampoInUso:
        return QColor(0, 255, 0); // lime
    case query::kCampoIntestazione:
        return QColor(255, 0, 0);
    default:
        return std::nullopt;
    }
}

// Writes the mark of the list's current record, so callers must first stand on the right row. It
// edits and never inserts, so the BeforeInsert guard does not fire.
void TIBCamVisForm::Scrivi(TRxMemoryData* lista, int selezione) {
    lista->Edit();
    lista->FieldByName(kSelezione)->SetAsInteger(selezione);
    lista->Post();
}

void TIBCamVisForm::InvertiTabella() {
    // Once the field list is shown the table grid is disabled, and this test keeps the marks as
    // they were when that list was built.
    if (!DBGridTabelle->isEnabled() || TabCVTmp1->IsEmpty())
        return;
    Scrivi(TabCVTmp1, TabCVTmp1->FieldByName(kSelezione)->AsInteger() == 1 ? 0 : 1);
}

void TIBCamVisForm::InvertiCampo() {
    if (TabCVTmp2->IsEmpty())
        return;
    const int s = TabCVTmp2->FieldByName(kSelezione)->AsInteger();
    // Swaps absent and present only. Headings and fields in use fall through unchanged, so neither
    // a group boundary nor a used field can be lost by a toggle.
    if (s == query::kCampoAssente || s == query::kCampoPresente)
        Scrivi(TabCVTmp2, s == query::kCampoAssente ? query::kCampoPresente : query::kCampoAssente);
}

// Reads the rows by index and leaves the current record alone, so the grid does not move. The
// order of the list is kept, with the main table first.
std::vector<query::TTabellaVisibile> TIBCamVisForm::Tabelle() const {
    std::vector<query::TTabellaVisibile> t;
    const int nome = TabCVTmp1->FieldByName(kNomeTabella)->FieldNo();
    const int percorso = TabCVTmp1->FieldByName(kPercorsoTabella)->FieldNo();
    const int lettera = TabCVTmp1->FieldByName(kLettera)->FieldNo();
    const int selezione = TabCVTmp1->FieldByName(kSelezione)->FieldNo();
    for (int r = 0; r < TabCVTmp1->RecordCount(); ++r)
        t.push_back({TabCVTmp1->RowText(r, nome), TabCVTmp1->RowText(r, percorso),
                     TabCVTmp1->RowText(r, lettera),
                     TabCVTmp1->RowValue(r, selezione).toInt() == 1});
    return t;
}

// Heading rows are included on purpose: RicostruisciModello needs them to split the list by table.
std::vector<query::TCampoVisibile> TIBCamVisForm::Campi() const {
    std::vector<query::TCampoVisibile> c;
    const int nome = TabCVTmp2->FieldByName(kNomeCampo)->FieldNo();
    const int selezione = TabCVTmp2->FieldByName(kSelezione)->FieldNo();
    for (int r = 0; r < TabCVTmp2->RecordCount(); ++r)
        c.push_back(
            {TabCVTmp2->RowText(r, nome), int16_t(TabCVTmp2->RowValue(r, selezione).toInt())});
    return c;
}

// Moves the dialog to its second stage, which ends only by closing it. Both checks come before any
// change, so after a refusal the user can still alter the marks.
void TIBCamVisForm::MostraCampi() {
    const std::vector<query::TTabellaVisibile> tabelle = Tabelle();
    if (std::none_of(tabelle.begin(), tabelle.end(),
                     [](const query::TTabellaVisibile& t) { return t.Selezionata; })) {
        ShowMessage(MsgType::Warning, query::kSelezionareTabella, MsgButtons::Ok, this);
        return;
    }
    QString illeggibile;
    const std::vector<query::TCampoVisibile> campi = query::CampiTabelle(
        modello_, tabelle, query::DefinizioniSuConnessione(database_, transazione_), &illeggibile);
    // A table dropped meanwhile has no fields to list: its rows would all be lost.
    if (!illeggibile.isEmpty()) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Impossibile aprire la tabella ") + illeggibile +
                        QStringLiteral(": potrebbe essere stata eliminata da un altro utente."),
                    MsgButtons::Ok, this);
        return;
    }
    // With the controls disabled the grid is not refreshed for each appended row; the flag lets
    // the appends through the guard.
    TabCVTmp2->DisableControls();
    interno_ = true;
    TabCVTmp2->EmptyTable();
    for (const query::TCampoVisibile& c : campi)
        TabCVTmp2->AppendRecord({c.Nome, int(c.Selezione)});
    interno_ = false;
    TabCVTmp2->EnableControls();
    TabCVTmp2->First();

    ButtonMostraCampi->hide();
    ButtonChiudi->hide();
    // Freezes the choice of tables, since AggiornaEChiudi reads the marks again and they must
    // match the groups now listed.
    DBGridTabelle->setEnabled(false);
    PanelCampi->show();
    resize(640, 480);
    CenterOnScreen(this);
    DBGridCampi->setFocus();
}

// Turns every absent field into a present one, or the reverse. Rows with another mark differ from
// `da` and are passed over, so headings and fields in use survive "Rendi tutto invis.".
void TIBCamVisForm::RendiTutto(bool presenti) {
    const int da = presenti ? query::kCampoAssente : query::kCampoPresente;
    const int a = presenti ? query::kCampoPresente : query::kCampoAssente;
    // The loop moves the current record, so the position is saved and restored. Only marks are
    // edited, which means the same number still points to the same row.
    const int riga = TabCVTmp2->RecNo();
    TabCVTmp2->DisableControls();
    for (TabCVTmp2->First(); !TabCVTmp2->Eof(); TabCVTmp2->Next())
        if (TabCVTmp2->FieldByName(kSelezione)->AsInteger() == da)
            Scrivi(TabCVTmp2, a);
    if (riga > 0)
        TabCVTmp2->SetRecNo(riga);
    TabCVTmp2->EnableControls();
}

// Works from the model given at the start plus the two lists. It can be reached only after
// MostraCampi, as its button sits in the panel that MostraCampi shows.
void TIBCamVisForm::AggiornaEChiudi() {
    const query::TModello nuovo = query::RicostruisciModello(modello_, Tabelle(), Campi());
    TabIntTmp2->EmptyTable();
    for (const query::TRigaQuery& r : nuovo)
        TabIntTmp2->AppendRecord(
            {QVariant(int(r.Numero)), r.Nome, QVariant(int(r.Mostra)), r.Condizione});
    // Tells CampiVisibili that TabIntTmp2 holds a result to take over.
    Aggiornato = true;
    accept();
}

// Has rows to return only after AggiornaEChiudi has filled the dataset.
query::TModello TIBCamVisForm::NuovoModello() const {
    return TIBFQuerForm::LeggiModello(*TabIntTmp2);
}

bool TIBCamVisForm::eventFilter(QObject* watched, QEvent* event) {
    // Acts when F3 is released and consumes that event; other events go on to the base class.
    if (event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F3) {
        if (watched == DBGridTabelle) {
            InvertiTabella();
            return true;
        }
        if (watched == DBGridCampi) {
            InvertiCampo();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Runs the dialog on the builder's model and writes the result back only after "Aggiorna e
// chiudi".
void CampiVisibili(TIBLQueryForm& f) {
    // A locked query is left alone. The rebuild would also drop the lock row when the last table
    // is selected, as that row is not one of the table's fields.
    if (f.QueryBloccata)
        return;
    try {
        // A pending edit is ended before the model is taken, and cancelled when ending it is
        // aborted.
        f.TabIntTmp->CheckBrowseMode();
    } catch (const TDataSet::EAbort&) {
        f.TabIntTmp->Cancel();
    }
    TIBCamVisForm dialogo(f.Modello(), f.TabRispTmp->Database(), f.TabRispTmp->Transaction(),
                          f.TabellaPrincipale, f.Ditta, &f);
    // The new model is read while the dialog still exists, because the dataset that holds it is
    // the dialog's child.
    if (ShowModal(&dialogo) == QDialog::Accepted && dialogo.Aggiornato)
        f.ImpostaModello(dialogo.NuovoModello());
}
