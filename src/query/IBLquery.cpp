/*
 * Runs the query builder's window, which switches between a view where the model is edited and a
 * view of the result. The model lives in a memory dataset whose handlers refuse new rows and edits
 * of certain rows unless the window itself is writing. Operations on the whole model take a copy
 * through Modello, change it and write it back with ImpostaModello. A run goes through the support
 * form, and the result grid then reads whichever dataset Risposta returns. Key releases on the two
 * grids arrive through eventFilter, and the widths are worked out again whenever a view, font or
 * size changes.
 */
#include "IBLquery.h"

#include "AggiungiTabellaForm.h"
#include "Colori.h"
#include "DataSet.h"
#include "DataSource.h"
#include "DefinizioniTabella.h"
#include "DialoghiQuery.h"
#include "ElabAvanzate.h"
#include "EliminaTabellaForm.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "GridPainting.h"
#include "IBFquer.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "OrdinaTotali.h"
#include "Somme.h"
#include "UtilitaTesto.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace query {

// Gives the width in characters, not pixels. A string takes its declared size, with at least 1 so
// that the column does not vanish; a date takes 10, the length of gg/mm/aaaa. Types not listed,
// memos and blobs among them, get 10.
int LarghezzaBaseCampo(TFieldType tipo, int dimensione) {
    switch (tipo) {
    case TFieldType::ftString:
        return std::max(1, dimensione);
    case TFieldType::ftSmallint:
        return 6;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        return 11;
    case TFieldType::ftLargeint:
        return 15;
    case TFieldType::ftFloat:
        return 10;
    case TFieldType::ftBCD:
        return 18;
    case TFieldType::ftDate:
        return 10;
    case TFieldType::ftTime:
        return 8;
    case TFieldType::ftDateTime:
        return 18;
    case TFieldType::ftBoolean:
        return 5;
    default:
        return 10;
    }
}

} // namespace query

namespace {

// These names are used to create the model's fields and to find them again.
// TIBFQuerForm::LeggiModello spells the same four names itself, so a change here must be made
// there too.
const QString kCampoNumero = QStringLiteral("Numero");
const QString kCampoNome = QStringLiteral("Nome");
const QString kCampoMostra = QStringLiteral("Mostra");
const QString kCampoCondizione = QStringLiteral("Condizione");

// Pixels of a column `caratteri` characters wide in the font: the width of the digit zero for
// each character and a small margin, as the grids of the system measure their columns.
int LarghezzaZero(const QFont& font) {
    return QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
}

// With a zero 7 pixels wide, 21 characters give 21 * 7 + 4 = 151 pixels. A count of 0 or less is
// taken as 1.
int PixelColonna(int zero, int caratteri) {
    return std::max(1, caratteri) * zero + 4;
}

// Measures the font at each call. ApplicaLarghezze measures it once and uses the other overload,
// so a result with many columns does not repeat the measure for each of them.
int PixelColonna(const QFont& font, int caratteri) {
    return PixelColonna(LarghezzaZero(font), caratteri);
}

// The width in characters a result field shows with when nothing else was set.
int LarghezzaBase(const TField& f) {
    return query::LarghezzaBaseCampo(f.DataType(), f.Size());
}

bool Decimale(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftBCD;
}

bool MemoOBlob(TFieldType t) {
    return t == TFieldType::ftMemo || t == TFieldType::ftBlob;
}

// The text of a decimal cell in a column with a grouping type; empty for a zero or a null.
QString TestoRaggruppato(const QVariant& valore, int tipo) {
    if (valore.isNull())
        return QString();
    const double x = valore.toDouble();
    // Any type other than 1 falls to the form without decimals, so callers must first rule out 0,
    // which stands for no grouping.
    return tipo == 1 ? query::FormattaDueDecimali(x) : query::FormattaSenzaDecimali(x);
}

// The cells of both grids: background, one line of black or view text 2 pixels in from the
// left (or from the right) and 2 below the top, and the grid lines, drawn with the view's raw
// glyphs where the text allows it.
class TDelegatoQuery : public QStyledItemDelegate {
public:
    using TSfondo = std::function<std::optional<QColor>(int riga)>;
    using TDestra = std::function<bool(int colonna)>;
    using TTesto = std::function<QString(const QModelIndex&)>;

    TDelegatoQuery(QObject* parent) : QStyledItemDelegate(parent) {}
    // Each of the three hooks may stay unset. The cell then has no colour of its own, is aligned
    // left and shows the model's display text.
    TSfondo Sfondo;
    TDestra Destra;
    TTesto Testo;
    int Massimo = 0; // the editor's length limit; 0: no limit

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool selezionata = option.state.testFlag(QStyle::State_Selected);
        const std::optional<QColor> sfondo = Sfondo ? Sfondo(index.row()) : std::nullopt;
        QColor testo = option.palette.color(QPalette::Text);
        // A row colour wins over the selection, so a selected cell in a coloured row keeps that
        // colour and only the dotted focus frame marks it.
        if (sfondo) {
            p->fillRect(r, *sfondo);
            testo = Qt::black;
        } else if (selezionata) {
            p->fillRect(r, option.palette.color(QPalette::Highlight));
            testo = option.palette.color(QPalette::HighlightedText);
        } else {
            p->fillRect(r, option.palette.color(QPalette::Base));
        }
        const QString s = Testo ? Testo(index) : index.data(Qt::DisplayRole).toString();
        if (!s.isEmpty()) {
            const bool destra = Destra && Destra(index.column());
            const QRect dentro = r.adjusted(2, 2, -2, 0);
            const int allinea = (destra ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
            p->setPen(testo);
            // The raw font is rebuilt only when the view's font differs from the last one drawn,
            // since making it for each cell would be costly. A font change is therefore picked up
            // at the next paint.
            if (option.font != fontGrezzo_ || !grezzo_.isValid()) {
                fontGrezzo_ = option.font;
                grezzo_ = QRawFont::fromFont(option.font);
            }
            p->save();
            // Leaves out the last pixel column and row of the cell, where the grid lines are
            // drawn.
            p->setClipRect(r.adjusted(0, 0, -1, -1));
            if (!griddisegno::RigaDiGlifi(p, dentro, allinea, s, grezzo_, true, glifi_, posizioni_))
                p->drawText(dentro, allinea | Qt::TextSingleLine, s);
            p->restore();
        }
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            // A pen one pixel wide draws one pixel beyond the rectangle's width. In a cell 100
            // pixels wide the frame has width 98 and covers pixels 0 to 98, which leaves pixel 99
            // to the grid line.
            p->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
            p->drawRect(r.adjusted(0, 0, -2, -2));
        }
        // Each cell draws only its right and bottom edges, so neighbours do not draw a line twice.
        // The view's own grid is off for the same reason, see StileGriglia.
        const QColor linee = option.palette.color(QPalette::Mid);
        p->fillRect(QRect(r.right(), r.top(), 1, r.height()), linee);
        p->fillRect(QRect(r.left(), r.bottom(), r.width() - 1, 1), linee);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        // Stops the typing at the limit. The model's setData checks the length again, because text
        // can reach it by other ways than this editor.
        if (auto* e = qobject_cast<QLineEdit*>(w); e && Massimo > 0)
            e->setMaxLength(Massimo);
        return w;
    }

private:
    // Caches filled by paint, which is const. The two vectors are kept between cells so that their
    // memory can be reused.
    mutable QFont fontGrezzo_;
    mutable QRawFont grezzo_;
    mutable std::vector<quint32> glifi_;
    mutable std::vector<QPointF> posizioni_;
};

// The indicator column of both grids: a mark on the current row, as the toolkit's grids show it.
QVariant Indicatore(const TDataSetModel& m, int riga, int ruolo) {
    if (ruolo == Qt::DisplayRole)
        return riga == m.CurrentRow() ? QStringLiteral("\u25B6") : QString();
    if (ruolo == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QVariant();
}

// Repaints the indicator of the row it leaves and of the row it reaches.
void SeguiIndicatore(TDataSetModel* m) {
    // The last row is shared with the lambda, which needs it at the next signal. Moving from row 2
    // to row 5 renews headers 2 and 5. The start value -1 and rows that no longer exist are
    // skipped by the range check.
    auto precedente = std::make_shared<int>(-1);
    QObject::connect(m, &TDataSetModel::currentRowChanged, m, [m, precedente](int riga) {
        for (int r : {*precedente, riga})
            if (r >= 0 && r < m->rowCount())
                emit m->headerDataChanged(Qt::Vertical, r, r);
        *precedente = riga;
    });
}

// The model grid's table model: the condition is typed in its cell and posted at once through
// the dataset, whose handlers refuse edits of headers, links and the lock row.
class TModelloIntModel : public TDataSetModel {
public:
    TModelloIntModel(TDataSource* s, QWidget* finestra, QObject* parent)
        : TDataSetModel(s, parent), finestra_(finestra) {}

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = TDataSetModel::flags(index);
        // Makes the column editable as a whole. Whether a given row accepts the edit is decided
        // later by the dataset's BeforeEdit, when setData calls Edit.
        if (TField* campo = FieldForColumn(index.column());
            campo && campo->FieldName() == kCampoCondizione)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // The editor opens with the same text the cell shows, and setData compares against that
        // text to see whether anything changed.
        if (role == Qt::EditRole)
            role = Qt::DisplayRole;
        return TDataSetModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Vertical)
            return Indicatore(*this, section, role);
        return TDataSetModel::headerData(section, o, role);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole)
            return false;
        TDataSet* ds = DataSet();
        TField* campo = FieldForColumn(index.column());
        if (!ds || !campo || campo->FieldName() != kCampoCondizione)
            return false;
        QString testo = value.toString();
        // Leaving the editor without a change posts nothing and moves no record.
        if (testo == index.data(Qt::DisplayRole).toString())
            return false;
        if (testo.size() > query::kLunghezzaCondizione) {
            ShowMessage(MsgType::Warning, query::kCondizioneTroppoLunga, MsgButtons::Ok, finestra_);
            return false;
        }
        if (!ArchiveCanHold(testo, finestra_))
            return false;
        try {
            // Record numbers start at 1 and grid rows at 0. The record must be the edited one
            // before Edit, because BeforeEdit judges the current row.
            ds->SetRecNo(index.row() + 1);
            ds->Edit();
            if (ds->State() != TDataSetState::dsEdit)
                return false; // a header, link or lock row: refused silently
            campo->SetAsString(testo);
            // Posted at once, so the dataset is back in browse mode and the next run reads the new
            // condition.
            ds->Post();
        } catch (const TDataSet::EAbort&) {
            // Drops the edit that was begun. An abort is a deliberate refusal and stays silent;
            // any other exception is shown in the handler below.
            ds->Cancel();
            return false;
        } catch (const std::exception& e) {
            ds->Cancel();
            ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, finestra_);
            return false;
        }
        return true;
    }

private:
    QWidget* finestra_;
};

// The result grid's model: each title is the field's name cut to its width in characters.
class TRispostaModel : public TDataSetModel {
public:
    using TDataSetModel::TDataSetModel;
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Vertical)
            return Indicatore(*this, section, role);
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            if (TField* f = FieldForColumn(section)) {
                // A name longer than the column's width is cut: DESCRIZIONE with a width of 6
                // becomes DESCRI. A width of 0 or less means no cut.
                const QString nome = f->DisplayName();
                return f->DisplayWidth > 0 && f->DisplayWidth < nome.size()
                           ? nome.left(f->DisplayWidth)
                           : nome;
            }
        return TDataSetModel::headerData(section, o, role);
    }
};

// The grids of the builder look and draw like the toolkit's: flat titles and scroll bars, one
// line per cell, the lines drawn by the cells.
void StileGriglia(QTableView* g) {
    g->setShowGrid(false);
    g->setWordWrap(false);
    // One shared style object serves all the parts. setStyle does not take ownership, so deleting
    // a grid does not delete it.
    TQXTGridStile* stile = TQXTGridStile::Condiviso();
    for (QWidget* parte :
         std::initializer_list<QWidget*>{g->horizontalHeader(), g->verticalHeader(),
                                         g->verticalScrollBar(), g->horizontalScrollBar()})
        parte->setStyle(stile);
}

// Every opening of a result brings its fields back to their base aspect, as fields made anew from
// the statement would be.
void AspettoBase(TDataSet* ds) {
    // Fields() follows the display order, which the user may have changed. A sorted copy is needed
    // also because SetIndex below reorders the list that would otherwise be walked.
    std::vector<TField*> perNumero(ds->Fields().begin(), ds->Fields().end());
    std::sort(perNumero.begin(), perNumero.end(),
              [](TField* a, TField* b) { return a->FieldNo() < b->FieldNo(); });
    // Widths are read by the view as it lays the columns out: set without a notice. Order,
    // visibility and labels go back to the base only when some differ, so a new result
    // costs the views one reset, not two.
    bool diversi = false;
    for (TField* f : perNumero) {
        f->ReadOnly = true;
        f->DisplayWidth = LarghezzaBase(*f);
        diversi =
            diversi || f->Index() != f->FieldNo() || !f->Visible || !f->DisplayLabel.isEmpty();
    }
    if (!diversi)
        return;
    ds->DisableControls();
    // Goes up by field number, so that each field is put in its place after the ones before it.
    // With the order 2, 0, 1, placing 0 first and then 1 gives 0, 1, 2.
    for (TField* f : perNumero) {
        f->SetIndex(f->FieldNo());
        f->Visible = true;
        f->DisplayLabel.clear();
    }
    // Sent while the controls are disabled, so that the views follow all the changes together when
    // EnableControls releases them.
    ds->NotifyFieldsChanged();
    ds->EnableControls();
}

QPushButton* Pulsante(QWidget* parent, const char* nome, const QString& testo) {
    auto* b = new QPushButton(testo, parent);
    b->setObjectName(QLatin1String(nome));
    // Keeps Enter, pressed in a grid of this dialog, from pressing one of the buttons.
    b->setAutoDefault(false);
    return b;
}

QLabel* Etichetta(QWidget* parent, const QString& testo) {
    auto* l = new QLabel(testo, parent);
    return l;
}

} // namespace

static std::vector<std::pair<QString, TIBLQueryForm::TAllestimento>>& Allestimenti() {
    // Built at the first call, so a registration made while other units are still being
    // initialised already finds the list ready.
    static std::vector<std::pair<QString, TIBLQueryForm::TAllestimento>> tutti;
    return tutti;
}

// The pointers own nothing by themselves: the widgets, models, sources and actions have Qt
// parents, and the window's destructor deletes some of them earlier in a set order.
struct TIBLQueryForm::Impl {
    TIBDatabase* database = nullptr;
    bool interno = false; // the builder's own code changes the model: rows may be added
    TDataSource* sorgenteInt = nullptr;
    TDataSource* sorgenteRisp = nullptr;
    TModelloIntModel* modelloInt = nullptr;
    TRispostaModel* modelloRisp = nullptr;
    TDelegatoQuery* delegatoInt = nullptr;
    TDelegatoQuery* delegatoRisp = nullptr;
    QWidget* pannelloQuery = nullptr;
    QWidget* barraAlta = nullptr;
    QWidget* barraBassa = nullptr;
    QWidget* pulsantiQuery = nullptr;
    QMenu* menu = nullptr;
    QAction* precedente = nullptr;
    QAction* successiva = nullptr;
    QAction* copiaSql = nullptr;
    QAction* inserisciSomma = nullptr;
    QPushButton *somma = nullptr, *ordina = nullptr, *grafico = nullptr, *stampa = nullptr,
                *esporta = nullptr, *ritorna = nullptr, *chiudiRisposta = nullptr, *nRec = nullptr;
    QToolButton *singolo = nullptr, *font = nullptr;
    QList<QLabel*> suggerimenti;
    QFont fontDialogo;     // the font dialog's choice, preset at every switch to the result
    int vistaRisposta = 0; // 0 query view, 1 result view
};

TIBLQueryForm::TIBLQueryForm(TIBDatabase* database, const QString& ditta,
                             const QString& directoryLavoro, const QString& directoryBase,
                             const QString& tabella, QWidget* parent)
    : QDialog(parent), d(new Impl) {
    d->database = database;
    Ditta = ditta;
    DirectoryLavoro = directoryLavoro;
    DirectoryBase = directoryBase;
    TabellaPrincipale = tabella;
    setObjectName(QStringLiteral("IBLQueryForm"));
    setWindowTitle(QStringLiteral("Query - Ditta: ") + ditta);
    setFont(CarattereTahoma(font(), 13));
    FontRisposta = font();
    resize(640, 480);

    // Without a database the window still opens, with a null transaction and a model built from no
    // field names.
    TIBTransaction* transazione = database ? database->DefaultTransaction() : nullptr;
    FQuer = new TIBFQuerForm(database, transazione, this);
    FQuer->DirectoryLavoro = directoryLavoro;
    FQuer->setFont(font());

    // --- the model
    TabIntTmp = new TRxMemoryData(this);
    TabIntTmp->setObjectName(QStringLiteral("TabIntTmp"));
    // The definitions must all be in place before CreateTable makes the fields; FieldByName finds
    // them only after that.
    TabIntTmp->FieldDefs().Add(kCampoNumero, TFieldType::ftSmallint);
    TabIntTmp->FieldDefs().Add(kCampoNome, TFieldType::ftString, 40);
    TabIntTmp->FieldDefs().Add(kCampoMostra, TFieldType::ftSmallint);
    TabIntTmp->FieldDefs().Add(kCampoCondizione, TFieldType::ftString, query::kLunghezzaCondizione);
    TabIntTmp->CreateTable();
    TabIntTmp->FieldByName(kCampoNumero)->Visible = false;
    // Nome and Mostra are not typed in: the grid edits only the condition (TModelloIntModel).
    TabIntTmp->FieldByName(kCampoMostra)->DisplayLabel = QStringLiteral("M");
    // Rows can be added only while ImpostaModello has set the flag. Without this a grid or a stray
    // insert could put rows into the model that no table accounts for.
    TabIntTmp->BeforeInsert = [this](TDataSet*) {
        if (!d->interno)
            throw TDataSet::EAbort{};
    };
    TabIntTmp->BeforeEdit = [this](TDataSet* ds) {
        if (d->interno)
            return;
        const int codice = ds->FieldByName(kCampoMostra)->AsInteger();
        // On rows with these codes the edit is aborted before it starts. ScriviRigaCorrente and
        // the grid's setData both rely on this and treat the abort as a silent refusal.
        if (codice == 9 || codice == 3 || codice == 8 || codice == 7)
            throw TDataSet::EAbort{};
    };

    // The single-record view and the aspect snapshot.
    TabRecTmp = new TRxMemoryData(this);
    TabRecTmp->setObjectName(QStringLiteral("TabRecTmp"));
    TabRecTmp->FieldDefs().Add(QStringLiteral("NomeCampo"), TFieldType::ftString, 40);
    TabRecTmp->FieldDefs().Add(QStringLiteral("Dato"), TFieldType::ftString, 100);
    TabRecTmp->CreateTable();
    // One record for each result field, written by SalvaAspetto in this same column order.
    TabAspRTmp = new TRxMemoryData(this);
    TabAspRTmp->setObjectName(QStringLiteral("TabAspRTmp"));
    TabAspRTmp->FieldDefs().Add(QStringLiteral("NCampo"), TFieldType::ftSmallint);
    TabAspRTmp->FieldDefs().Add(QStringLiteral("NomeCampo"), TFieldType::ftString, 40);
    TabAspRTmp->FieldDefs().Add(QStringLiteral("Dim"), TFieldType::ftSmallint);
    TabAspRTmp->FieldDefs().Add(QStringLiteral("Vis"), TFieldType::ftSmallint);
    TabAspRTmp->FieldDefs().Add(QStringLiteral("Pos"), TFieldType::ftSmallint);
    TabAspRTmp->FieldDefs().Add(QStringLiteral("Raggruppa"), TFieldType::ftSmallint);
    TabAspRTmp->CreateTable();

    // The result: every opening brings the fields back to their base aspect.
    TabRispTmp = new TIBQuery(this);
    TabRispTmp->setObjectName(QStringLiteral("TabRispTmp"));
    TabRispTmp->SetDatabase(database);
    if (transazione)
        TabRispTmp->SetTransaction(transazione);
    // Runs at each opening, including the reopening by F4, which is how that key brings back the
    // base aspect.
    TabRispTmp->AfterOpen = AspettoBase;

    // --- the query view
    d->pannelloQuery = new QWidget(this);
    d->pannelloQuery->setObjectName(QStringLiteral("PanelQuery"));
    DBGridInt = new QTableView(d->pannelloQuery);
    DBGridInt->setObjectName(QStringLiteral("DBGridInt"));
    d->sorgenteInt = new TDataSource(TabIntTmp, this);
    d->modelloInt = new TModelloIntModel(d->sorgenteInt, this, this);
    DBGridInt->setHorizontalHeader(new TQXTGridTitoli(Qt::Horizontal, DBGridInt));
    DBGridInt->setVerticalHeader(new TQXTGridTitoli(Qt::Vertical, DBGridInt));
    DBGridInt->setModel(d->modelloInt);
    SeguiIndicatore(d->modelloInt);
    d->delegatoInt = new TDelegatoQuery(DBGridInt);
    d->delegatoInt->Massimo = query::kLunghezzaCondizione;
    d->delegatoInt->Sfondo = [this](int riga) -> std::optional<QColor> {
        // A row past the end of the dataset gets no colour, so a repaint that comes while the
        // model is shorter than the grid reads nothing out of range.
        if (!TabIntTmp->Active() || riga >= TabIntTmp->RecordCount())
            return std::nullopt;
        const int codice =
            TabIntTmp->RowValue(riga, TabIntTmp->FieldByName(kCampoMostra)->FieldNo()).toInt();
        switch (codice) {
        case 1:
            return ColoreQt(clBackground);
        case 6:
            return QColor(0, 255, 255);
        case 9:
        case 3:
            return QColor(255, 0, 0);
        case 8:
            return QColor(255, 255, 0);
        case 7:
            return QColor(255, 0, 255);
        default:
            return std::nullopt;
        }
    };
    DBGridInt->setItemDelegate(d->delegatoInt);
    // Called after the two custom headers are set, because it styles the headers the grid has at
    // that moment.
    StileGriglia(DBGridInt);
    DBGridInt->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGridInt->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing, the platform's edit key or a click on the selected cell opens the editor. Double
    // click is left out, since below it acts as F3.
    DBGridInt->setEditTriggers(QAbstractItemView::AnyKeyPressed |
                               QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    // The delegate starts the text 2 pixels below the top, so 4 more than the font's height leaves
    // the same room below.
    DBGridInt->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    DBGridInt->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGridInt->horizontalHeader()->setHighlightSections(false);
    DBGridInt->installEventFilter(this);
    DBGridInt->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridInt, &QTableView::doubleClicked, this,
            [this](const QModelIndex&) { TastoModello(Qt::Key_F3); });
    // The selection model exists only after setModel, and another setModel would replace it, so
    // this connection must stay after that call.
    connect(DBGridInt->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) {
                if (i.isValid())
                    d->modelloInt->SetCurrentRow(i.row());
            });

    d->pulsantiQuery = new QWidget(d->pannelloQuery);
    auto* colonna = new QVBoxLayout(d->pulsantiQuery);
    colonna->setContentsMargins(4, 0, 0, 0);
    colonna->setSpacing(3);
    QPushButton* esegui =
        Pulsante(d->pulsantiQuery, "ButtonEseguiInterrogazione", QStringLiteral("&Esegui Query"));
    QPushButton* selTutto =
        Pulsante(d->pulsantiQuery, "ButtonSelezionaTutto", QStringLiteral("&Seleziona Tutto"));
    QPushButton* deselTutto =
        Pulsante(d->pulsantiQuery, "ButtonDeselezionaTutto", QStringLiteral("&Deselez. Tutto"));
    QPushButton* aggiungi =
        Pulsante(d->pulsantiQuery, "ButtonAggiungiTabella", QStringLiteral("&Aggiungi tabella"));
    QPushButton* elimina =
        Pulsante(d->pulsantiQuery, "ButtonEliminaTabella", QStringLiteral("E&limina tabella "));
    QPushButton* avanzate =
        Pulsante(d->pulsantiQuery, "ButtonElabAvanzate", QStringLiteral("Elab. a&vanzate"));
    QPushButton* chiudi = Pulsante(d->pulsantiQuery, "ButtonChiudi", QStringLiteral("&Chiudi"));
    for (QPushButton* b : {esegui, selTutto, deselTutto, aggiungi, elimina, avanzate, chiudi})
        colonna->addWidget(b);
    for (const char* aiuto :
         {"F3 Selez/Deselez", "F4 ins.parentesi", "F5 ins.nome campo", "F6 ins. range",
          "F7 ins. formule", "F8 Estr.Anni/Mesi", "F9 Editor condiz.", "F10 Ins. valore",
          "OPERATORI:", "like, IS NULL", "<, >, =, <>", "AND, OR, NOT", "+,-,*,/",
          "FORMATO DATE:", "'gg/mm/aaaa'"})
        colonna->addWidget(Etichetta(d->pulsantiQuery, QString::fromUtf8(aiuto)));
    colonna->addStretch();
    auto* rigaQuery = new QHBoxLayout(d->pannelloQuery);
    rigaQuery->setContentsMargins(0, 0, 0, 0);
    rigaQuery->addWidget(DBGridInt, 1);
    rigaQuery->addWidget(d->pulsantiQuery);

    connect(esegui, &QPushButton::clicked, this, [this] { ButtonEseguiInterrogazioneClick(); });
    connect(selTutto, &QPushButton::clicked, this, [this] { SelezionaTutto(true); });
    connect(deselTutto, &QPushButton::clicked, this, [this] { SelezionaTutto(false); });
    connect(aggiungi, &QPushButton::clicked, this, [this] { AggiungiTabella(); });
    connect(elimina, &QPushButton::clicked, this, [this] { EliminaTabella(); });
    connect(avanzate, &QPushButton::clicked, this, [this] {
        if (OnElabAvanzate)
            OnElabAvanzate(this);
    });
    connect(chiudi, &QPushButton::clicked, this, &QDialog::reject);

    // --- the result view
    d->barraAlta = new QWidget(this);
    d->barraAlta->setObjectName(QStringLiteral("PanelRisposta"));
    auto* alta = new QHBoxLayout(d->barraAlta);
    alta->setContentsMargins(2, 2, 2, 2);
    alta->setSpacing(2);
    d->nRec = Pulsante(d->barraAlta, "ButtonNRec", QStringLiteral("N.Rec."));
    d->somma = Pulsante(d->barraAlta, "ButtonSomma", QStringLiteral("So&mma"));
    d->ordina = Pulsante(d->barraAlta, "ButtonOrdina", QStringLiteral("&Ord./Tot."));
    d->grafico = Pulsante(d->barraAlta, "ButtonGrafico", QStringLiteral("&Grafico"));
    d->stampa = Pulsante(d->barraAlta, "ButtonStampa", QStringLiteral("&Stampa"));
    d->esporta = Pulsante(d->barraAlta, "ButtonEsporta", QStringLiteral("&Esporta"));
    d->ritorna = Pulsante(d->barraAlta, "ButtonRitornaQuery", QStringLiteral("&Ritorna a Query"));
    d->singolo = new QToolButton(d->barraAlta);
    d->singolo->setObjectName(QStringLiteral("ButtonSingoloRecord"));
    d->singolo->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    d->singolo->setToolTip(QStringLiteral("F7"));
    d->font = new QToolButton(d->barraAlta);
    d->font->setObjectName(QStringLiteral("ButtonFont"));
    d->font->setText(QStringLiteral("A"));
    d->chiudiRisposta = Pulsante(d->barraAlta, "ButtonChiudiRisposta", QStringLiteral("&Chiudi"));
    // Shown by MostraUnRecord in place of the buttons that make no sense on a single record.
    d->chiudiRisposta->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{d->nRec, d->somma, d->ordina, d->grafico,
                                                      d->stampa, d->esporta, d->ritorna, d->singolo,
                                                      d->font, d->chiudiRisposta})
        alta->addWidget(w);
    alta->addStretch();
    // The bar fits the window's width: each button as wide as its text needs, no wider.
    for (QPushButton* b : d->barraAlta->findChildren<QPushButton*>()) {
        // A caption measuring 40 pixels gives a button of 56. The ampersand of the shortcut is
        // measured too.
        b->setFixedWidth(QFontMetrics(font()).horizontalAdvance(b->text()) + 16);
    }
    connect(d->nRec, &QPushButton::clicked, this, [this] { NumeroRecord(); });
    connect(d->ritorna, &QPushButton::clicked, this, [this] { RitornaAQuery(); });
    connect(d->singolo, &QToolButton::clicked, this, [this] { MostraUnRecord(); });
    connect(d->font, &QToolButton::clicked, this, [this] { ScegliFont(); });
    connect(d->chiudiRisposta, &QPushButton::clicked, this, &QDialog::reject);
    // Takes the address of the handler because the handlers are still empty here: they are filled
    // near the end of this constructor and may be replaced later. The function is read at each
    // click, and an empty one is skipped.
    const auto aggancia = [this](QPushButton* b, std::function<void(TIBLQueryForm*)>* h) {
        connect(b, &QPushButton::clicked, this, [this, h] {
            if (*h)
                (*h)(this);
        });
    };
    aggancia(d->somma, &OnSomma);
    aggancia(d->ordina, &OnOrdina);
    aggancia(d->grafico, &OnGrafico);
    aggancia(d->stampa, &OnStampa);
    aggancia(d->esporta, &OnEsporta);

    DBGridRisp = new QTableView(this);
    DBGridRisp->setObjectName(QStringLiteral("DBGridRisp"));
    d->sorgenteRisp = new TDataSource(TabRispTmp, this);
    d->modelloRisp = new TRispostaModel(d->sorgenteRisp, this);
    DBGridRisp->setHorizontalHeader(new TQXTGridTitoli(Qt::Horizontal, DBGridRisp));
    DBGridRisp->setVerticalHeader(new TQXTGridTitoli(Qt::Vertical, DBGridRisp));
    DBGridRisp->setModel(d->modelloRisp);
    SeguiIndicatore(d->modelloRisp);
    // Has no Sfondo hook, so a selected cell uses the highlight colours, unlike the coloured rows
    // of the model grid.
    d->delegatoRisp = new TDelegatoQuery(DBGridRisp);
    d->delegatoRisp->Destra = [this](int colonna) { return CellaADestra(colonna); };
    d->delegatoRisp->Testo = [this](const QModelIndex& i) { return TestoCella(i); };
    DBGridRisp->setItemDelegate(d->delegatoRisp);
    StileGriglia(DBGridRisp);
    DBGridRisp->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridRisp->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridRisp->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGridRisp->horizontalHeader()->setSectionsMovable(true);
    DBGridRisp->horizontalHeader()->setHighlightSections(false);
    DBGridRisp->installEventFilter(this);
    connect(DBGridRisp->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) {
                if (i.isValid())
                    d->modelloRisp->SetCurrentRow(i.row());
            });
    // A column dragged elsewhere moves its field; the model then lays the columns out again.
    connect(DBGridRisp->horizontalHeader(), &QHeaderView::sectionMoved, this,
            [this](int logico, int daVisuale, int aVisuale) {
                Q_UNUSED(logico);
                QHeaderView* h = DBGridRisp->horizontalHeader();
                TField* f = d->modelloRisp->FieldForColumn(h->logicalIndex(aVisuale));
                TField* dove = d->modelloRisp->FieldForColumn(daVisuale);
                // The moveSection call below would itself send sectionMoved, and this handler
                // would run again inside itself. The blocker covers the rest of the handler.
                const QSignalBlocker blocca(h);
                h->moveSection(aVisuale, daVisuale);
                if (f && dove) {
                    f->SetIndex(dove->Index());
                    LayoutGenerato = false;
                    ApplicaLarghezze();
                }
            });
    // After a reset the header may hold default widths, so the widths of the fields are applied
    // again.
    connect(d->modelloRisp, &QAbstractItemModel::modelReset, this, [this] { ApplicaLarghezze(); });
    connect(d->modelloRisp, &QAbstractItemModel::columnsInserted, this,
            [this] { ApplicaLarghezze(); });

    d->barraBassa = new QWidget(this);
    auto* bassa = new QHBoxLayout(d->barraBassa);
    bassa->setContentsMargins(4, 2, 4, 2);
    for (const char* aiuto : {"F3: elimina campo", "F4: aspetto base", "F5: raggruppa cifre"}) {
        QLabel* l = Etichetta(d->barraBassa, QString::fromUtf8(aiuto));
        d->suggerimenti << l;
        bassa->addWidget(l);
    }
    bassa->addStretch();

    // Both views sit in the same layout. Hidden widgets take no room, so the view that is shown
    // fills the window.
    auto* tutto = new QVBoxLayout(this);
    tutto->setContentsMargins(4, 4, 4, 4);
    tutto->setSpacing(2);
    tutto->addWidget(d->barraAlta);
    tutto->addWidget(d->pannelloQuery, 1);
    tutto->addWidget(DBGridRisp, 1);
    tutto->addWidget(d->barraBassa);

    // --- the menu of the query view, and its keys
    d->menu = new QMenu(this);
    d->precedente = d->menu->addAction(QStringLiteral("Precedente"));
    d->precedente->setShortcut(QKeySequence(Qt::Key_F11));
    d->successiva = d->menu->addAction(QStringLiteral("Successiva"));
    d->successiva->setShortcut(QKeySequence(Qt::Key_F12));
    d->copiaSql = d->menu->addAction(QStringLiteral("Copia Sql nel clipboard"));
    d->inserisciSomma =
        d->menu->addAction(QStringLiteral("Inserisci somma con raggruppamento corrente"));
    for (QAction* a : {d->precedente, d->successiva}) {
        a->setShortcutContext(Qt::WindowShortcut);
        // Added to the window as well, because a shortcut on an action that is only in a popup
        // menu would not work while that menu is closed.
        addAction(a);
    }
    connect(d->precedente, &QAction::triggered, this, [this] {
        // The shortcuts act on the whole window, so they also fire while the result is shown,
        // where they must do nothing.
        if (d->vistaRisposta == 0)
            reject();
    });
    connect(d->successiva, &QAction::triggered, this, [this] {
        if (d->vistaRisposta == 0)
            ButtonEseguiInterrogazioneClick();
    });
    connect(d->copiaSql, &QAction::triggered, this, [this] { CopiaSqlNelClipboard(); });
    connect(d->inserisciSomma, &QAction::triggered, this, [this] {
        if (OnInserisciSomma)
            OnInserisciSomma(this);
    });
    connect(DBGridInt, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (d->vistaRisposta == 0)
            d->menu->popup(DBGridInt->viewport()->mapToGlobal(p));
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (d->vistaRisposta == 0)
            d->menu->popup(mapToGlobal(p));
    });

    // The model from the main table's fields, sorted by number once.
    std::vector<QString> campi;
    QStringList nomi;
    if (database)
        for (const auto& [nome, tipo] :
             query::DefinizioniSuConnessione(database, transazione)(tabella))
            nomi << nome;
    ImpostaModello(query::RiempiModello(nomi));
    // ImpostaModello writes the rows in the order received. The sort by number comes once after
    // it, and First then puts the cursor on the first row of the sorted model.
    TabIntTmp->SortOnFields(kCampoNumero);
    TabIntTmp->First();

    // The order and totals, the sums and the year and month extraction.
    OnOrdina = [](TIBLQueryForm* f) { ButtonOrdinaClick(*f); };
    OnSomma = [](TIBLQueryForm* f) { ButtonSommaClick(*f); };
    OnInserisciSomma = [](TIBLQueryForm* f) { InserisciSommaClick(*f); };
    OnRaggruppaMesi = [](TIBLQueryForm* f) { RaggruppaMesi(*f); };
    // The advanced menu: locks, side-by-side queries, the visible fields.
    OnElabAvanzate = [](TIBLQueryForm* f) { ElabAvanzate(*f); };

    MostraVistaQuery();
    // Runs after the default handlers are set and both views are built, so a registered setup can
    // replace a handler or find a widget. The setups run in the order of their first registration.
    for (const auto& [nome, allestimento] : Allestimenti())
        if (allestimento)
            allestimento(*this);

    // The result view's widgets are readied now, so the first switch to it only shows them.
    for (QWidget* w : {d->barraAlta, d->barraBassa, static_cast<QWidget*>(DBGridRisp)})
        w->ensurePolished();
    CenterOnScreen(this);
}

TIBLQueryForm::~TIBLQueryForm() {
    // The views and their models go first, while the window is still whole (their signals reach
    // handlers of this window), then the result, the datasets and the support form.
    try {
        // Only the connections that end in this window are cut. The models and sources could
        // otherwise call its handlers while the grids are being deleted.
        for (QObject* o : std::initializer_list<QObject*>{d->modelloRisp, d->modelloInt,
                                                          d->sorgenteRisp, d->sorgenteInt})
            if (o)
                QObject::disconnect(o, nullptr, this, nullptr);
        // Each object goes before the one it reads from: grids first, then the table models, then
        // the data sources.
        delete DBGridRisp;
        delete DBGridInt;
        delete d->modelloRisp;
        delete d->modelloInt;
        delete d->sorgenteRisp;
        delete d->sorgenteInt;
        // ApplicaLarghezze and ApplicaLarghezzeModello test these pointers and return when they
        // are null.
        DBGridRisp = DBGridInt = nullptr;
        // The local result is closed before the archive query is closed and deleted.
        FQuer->ChiudiRispostaLocale();
        if (TabRispTmp)
            TabRispTmp->Close();
        delete TabRispTmp;
        TabRispTmp = nullptr;
    } catch (...) {
    }
    delete d;
}

void TIBLQueryForm::ImpostaAllestimento(const QString& nome, TAllestimento allestimento) {
    auto& tutti = Allestimenti();
    for (auto& [n, a] : tutti)
        if (n == nome) {
            // A name registered twice keeps its first place and takes the new function, so a setup
            // does not run twice. Only windows created afterwards see the change.
            a = std::move(allestimento);
            return;
        }
    tutti.emplace_back(nome, std::move(allestimento));
}

// Ask for it at each use instead of keeping the pointer: a new run can destroy the local result
// and go back to the archive's.
TDataSet* TIBLQueryForm::Risposta() const {
    return FQuer->Risposta(*TabRispTmp);
}

query::TModello TIBLQueryForm::Modello() const {
    return TIBFQuerForm::LeggiModello(*TabIntTmp);
}

void TIBLQueryForm::ImpostaModello(const query::TModello& modello) {
    const int riga = TabIntTmp->RecNo();
    // The earlier value is put back at the end, so a call made while the flag is already set does
    // not clear it too soon.
    const bool prima = d->interno;
    d->interno = true;
    // Emptying and refilling would otherwise repaint the grid for each row. Both the normal path
    // and the catch must enable the controls again, or the grid would stay frozen.
    TabIntTmp->DisableControls();
    try {
        TabIntTmp->EmptyTable();
        for (const query::TRigaQuery& r : modello)
            TabIntTmp->AppendRecord(
                {QVariant(int(r.Numero)), r.Nome, QVariant(int(r.Mostra)), r.Condizione});
    } catch (...) {
        TabIntTmp->EnableControls();
        d->interno = prima;
        throw;
    }
    TabIntTmp->EnableControls();
    d->interno = prima;
    // Keeps the cursor where it was if that row still exists. From row 12 of a model cut to 9 rows
    // it goes to the first.
    if (riga > 0 && riga <= TabIntTmp->RecordCount())
        TabIntTmp->SetRecNo(riga);
    else
        TabIntTmp->First();
    ApplicaLarghezzeModello();
}

// A grid of 630 pixels gives (630 - 230) / 8 = 50, plus 1, so 51 characters. A grid narrower than
// 230 can give zero or less, and callers raise that to 1.
int TIBLQueryForm::LarghezzaCondizione(int larghezzaGriglia) {
    return int(std::trunc((larghezzaGriglia - 230) / 8.0)) + 1;
}

// Like LarghezzaCondizione but with 270 pixels set aside: a grid of 670 gives 400 / 8 + 1 = 51
// characters.
int TIBLQueryForm::LarghezzaDato(int larghezzaGriglia) {
    return int(std::trunc((larghezzaGriglia - 270) / 8.0)) + 1;
}

void TIBLQueryForm::ApplicaLarghezzeModello() {
    if (!DBGridInt || !d->modelloInt)
        return;
    const QFont f = DBGridInt->font();
    const int colNome = d->modelloInt->ColumnForFieldName(kCampoNome);
    const int colMostra = d->modelloInt->ColumnForFieldName(kCampoMostra);
    const int colCond = d->modelloInt->ColumnForFieldName(kCampoCondizione);
    if (colNome >= 0)
        DBGridInt->setColumnWidth(colNome, PixelColonna(f, 21));
    if (colMostra >= 0)
        DBGridInt->setColumnWidth(colMostra, PixelColonna(f, 1));
    if (colCond >= 0) {
        // This column takes the room left by the other two, so it is worked out again whenever the
        // grid is resized.
        const int caratteri = std::max(1, LarghezzaCondizione(DBGridInt->width()));
        TabIntTmp->FieldByName(kCampoCondizione)->DisplayWidth = caratteri;
        DBGridInt->setColumnWidth(colCond, PixelColonna(f, caratteri));
    }
}

void TIBLQueryForm::ApplicaLarghezze() {
    if (!DBGridRisp || !d->modelloRisp)
        return;
    const QFont f = DBGridRisp->font();
    const int zero = LarghezzaZero(f);
    for (int c = 0; c < d->modelloRisp->columnCount(); ++c)
        if (TField* campo = d->modelloRisp->FieldForColumn(c)) {
            // A field without a width of its own falls back to the base width of its type.
            int caratteri = campo->DisplayWidth > 0 ? campo->DisplayWidth : LarghezzaBase(*campo);
            // The value column follows the grid's width instead of the field's, which is why
            // resizeEvent calls this method in the single-record view.
            if (VistaSingoloRecord && campo->FieldName() == QLatin1String("Dato"))
                caratteri = std::max(1, LarghezzaDato(DBGridRisp->width()));
            // The names of the single-record view take the 270 pixels that the values leave.
            if (VistaSingoloRecord && campo->FieldName() == QLatin1String("NomeCampo"))
                DBGridRisp->setColumnWidth(
                    c, std::max(40, 270 - DBGridRisp->verticalHeader()->width() - 4));
            else if (const int w = PixelColonna(zero, caratteri); DBGridRisp->columnWidth(c) != w)
                DBGridRisp->setColumnWidth(c, w);
        }
    // The row height follows the font, which the user can change with ScegliFont.
    DBGridRisp->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 4);
}

// Hides and disables the result side and enables the query side; SettaFormRisposta does the
// reverse. A widget added to one view must be handled in both methods, or it will show in the
// wrong one.
void TIBLQueryForm::MostraVistaQuery() {
    d->vistaRisposta = 0;
    d->barraAlta->hide();
    d->barraBassa->hide();
    DBGridRisp->hide();
    d->pannelloQuery->show();
    DBGridInt->show();
    DBGridInt->setContextMenuPolicy(Qt::CustomContextMenu);
    setContextMenuPolicy(Qt::CustomContextMenu);
    d->pulsantiQuery->setEnabled(true);
    d->barraAlta->setEnabled(false);
    ApplicaLarghezzeModello();
}

void TIBLQueryForm::ButtonEseguiInterrogazioneClick() {
    try {
        // Posts the pending edit before the run. If a handler aborts the post, the edit is dropped
        // and the run goes on with the last posted values.
        TabIntTmp->CheckBrowseMode();
    } catch (const TDataSet::EAbort&) {
        TabIntTmp->Cancel();
    }
    // CopiaSqlNelClipboard leaves this flag set, and with it the statement would be composed but
    // not opened.
    FQuer->CopiaSQL = false;
    const bool ok =
        FQuer->EseguiInterrogazione(*TabIntTmp, *TabRispTmp, TabellaPrincipale, QueryAffiancata);
    // The grid shows the archive's result, or the local one of the procedural functions.
    if (TDataSet* r = Risposta(); r != TabRispTmp) {
        // The local result is already open when it gets here, so its fields are reset by hand. The
        // handler set on the next line takes care of later openings.
        AspettoBase(r);
        r->AfterOpen = AspettoBase;
    }
    // The source is switched only when the dataset really differs, which spares the grid a reset.
    // In the single-record view it stays on the record's own table.
    if (d->sorgenteRisp->DataSet() != Risposta() && !VistaSingoloRecord)
        d->sorgenteRisp->SetDataSet(Risposta());
    // On failure the query view stays up, and EseguiInterrogazione has already shown the error.
    if (ok)
        SettaFormRisposta();
}

void TIBLQueryForm::SettaFormRisposta() {
    d->vistaRisposta = 1;
    d->pannelloQuery->hide();
    DBGridInt->hide();
    DBGridInt->setContextMenuPolicy(Qt::NoContextMenu);
    setContextMenuPolicy(Qt::NoContextMenu);
    d->pulsantiQuery->setEnabled(false);
    d->barraAlta->show();
    d->barraBassa->show();
    DBGridRisp->show();
    d->barraAlta->setEnabled(true);
    for (QLabel* l : d->suggerimenti)
        l->show();
    LayoutGenerato = false;
    TipoLayout = 0;
    // Built at the first switch and kept for the life of the program. Only the font dialog's
    // preset starts from it; the grid uses FontRisposta.
    static const QFont fisso = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(9);
        f.setBold(true);
        return f;
    }();
    d->fontDialogo = fisso;
    // Setting a font makes the widget lay itself out again, so it is set only when it differs.
    if (DBGridRisp->font() != FontRisposta)
        DBGridRisp->setFont(FontRisposta);
    if (DBGridRisp->horizontalHeader()->font() != FontRisposta)
        DBGridRisp->horizontalHeader()->setFont(FontRisposta);
    ApplicaLarghezze();
    // A cell is made current only when there is one to choose and none is current yet. The keys F3
    // and F5 work on the current column.
    if (d->modelloRisp->rowCount() > 0 && d->modelloRisp->columnCount() > 0 &&
        !DBGridRisp->currentIndex().isValid())
        DBGridRisp->setCurrentIndex(d->modelloRisp->index(0, 0));
    // The function keys are caught on the grid, so it must have the focus for them to work at
    // once.
    DBGridRisp->setFocus();
}

void TIBLQueryForm::RitornaAQuery() {
    // MostraUnRecord switches back and forth. Called while the flag is set, it gives the grid its
    // result again before the view is hidden.
    if (VistaSingoloRecord)
        MostraUnRecord(); // back to the result first
    MostraVistaQuery();
    DBGridInt->setFocus();
}

void TIBLQueryForm::SelezionaTutto(bool seleziona) {
    if (QueryBloccata) {
        ShowMessage(MsgType::Warning, query::kQueryBloccata, MsgButtons::Ok, this);
        return;
    }
    // Modello returns a copy, so nothing changes in the grid until ImpostaModello writes it back.
    query::TModello m = Modello();
    query::SelezionaTutto(m, seleziona);
    ImpostaModello(m);
    if (!seleziona)
        TabIntTmp->First();
}

void TIBLQueryForm::AggiungiTabella() {
    if (QueryBloccata) {
        ShowMessage(MsgType::Warning, query::kQueryBloccata, MsgButtons::Ok, this);
        return;
    }
    query::TModello m = Modello();
    // The dialog works on the copy; when it returns false the copy is dropped and the model stays
    // as it was.
    if (query::ChiediTabellaDaAggiungere(this, m, d->database,
                                         d->database ? d->database->DefaultTransaction() : nullptr,
                                         Ditta)) {
        ImpostaModello(m);
        // ImpostaModello has put the cursor back on the old row, so the move to the end must come
        // after it.
        TabIntTmp->Last();
    }
}

void TIBLQueryForm::EliminaTabella() {
    if (QueryBloccata) {
        ShowMessage(MsgType::Warning, query::kQueryBloccata, MsgButtons::Ok, this);
        return;
    }
    query::TModello m = Modello();
    if (query::ChiediTabellaDaEliminare(this, m))
        ImpostaModello(m);
}

// A null pointer means that the field is left alone: F3 passes only the code, the other aids only
// the condition. Returns false when the row refuses the edit, so that the caller does not go on to
// open the cell's editor.
bool TIBLQueryForm::ScriviRigaCorrente(const QString* condizione, const int16_t* codice) {
    try {
        TabIntTmp->Edit();
        if (TabIntTmp->State() != TDataSetState::dsEdit)
            return false; // a header, link or lock row: refused silently
        if (condizione)
            TabIntTmp->FieldByName(kCampoCondizione)->SetAsString(*condizione);
        if (codice)
            TabIntTmp->FieldByName(kCampoMostra)->SetAsInteger(*codice);
        TabIntTmp->Post();
    } catch (const TDataSet::EAbort&) {
        TabIntTmp->Cancel();
        return false;
    }
    return true;
}

void TIBLQueryForm::TastoModello(int tasto) {
    if (!TabIntTmp->Active() || TabIntTmp->IsEmpty() || d->vistaRisposta != 0)
        return;
    const query::TModello m = Modello();
    // Turns the record number, which starts at 1, into an index of the model; with no current
    // record it is negative and the key is ignored.
    const int corrente = TabIntTmp->RecNo() - 1;
    if (corrente < 0 || corrente >= int(m.size()))
        return;
    const query::TRigaQuery riga = m[size_t(corrente)];
    // The aids need a row that stands for a field. F9 alone passes on other rows too, though the
    // dataset can still refuse the write.
    if (tasto != Qt::Key_F9 && !query::RigaCampo(riga))
        return;
    // With a locked query these four keys do nothing and give no message, while F4, F5, F6 and F10
    // still work on the condition.
    const bool rifiutato = QueryBloccata && (tasto == Qt::Key_F3 || tasto == Qt::Key_F7 ||
                                             tasto == Qt::Key_F8 || tasto == Qt::Key_F9);
    if (rifiutato)
        return;
    // Finding the type reads table definitions, so it is left to a lambda that only F6 and F10
    // call.
    const auto genere = [&] {
        return query::Genere(FQuer->DeterminaTipoCampo(m, riga.Nome, TabellaPrincipale));
    };
    query::TEsito esito;
    switch (tasto) {
    case Qt::Key_F3: {
        query::TRigaQuery nuova = riga;
        // Works on a copy of the row, and the new code is written only when the change is
        // accepted.
        if (query::SelezionaRiga(nuova))
            ScriviRigaCorrente(nullptr, &nuova.Mostra);
        return;
    }
    case Qt::Key_F4:
        esito = query::MettiParentesi(riga.Condizione);
        break;
    case Qt::Key_F5:
        esito = query::InserisciNomeCampo(riga);
        break;
    case Qt::Key_F6:
        esito = query::ChiediRange(this, riga, genere());
        break;
    case Qt::Key_F7:
        esito = query::ChiediFormula(this, m, riga);
        break;
    case Qt::Key_F8:
        if (OnRaggruppaMesi)
            OnRaggruppaMesi(this);
        return;
    case Qt::Key_F9:
        esito = query::ChiediCondizione(this, riga.Condizione);
        break;
    case Qt::Key_F10:
        esito = query::ChiediValore(this, riga, genere());
        break;
    default:
        return;
    }
    // The aids without a dialog say their refusal here; the dialogs have said theirs.
    if (!esito.Messaggio.isEmpty() && (tasto == Qt::Key_F4 || tasto == Qt::Key_F5))
        ShowMessage(MsgType::Warning, esito.Messaggio, MsgButtons::Ok, this);
    // No condition means that the aid was cancelled or refused, and the row is left untouched.
    if (!esito.Condizione)
        return;
    if (!ScriviRigaCorrente(&*esito.Condizione, nullptr))
        return;
    // The aid asks for more typing, so the cell's editor is opened on the new text. This comes
    // after the write, because the editor starts from what the cell shows.
    if (esito.Modifica) {
        const int col = d->modelloInt->ColumnForFieldName(kCampoCondizione);
        const QModelIndex i = d->modelloInt->index(corrente, col);
        DBGridInt->setCurrentIndex(i);
        DBGridInt->edit(i);
    }
}

void TIBLQueryForm::TastoRisposta(int tasto) {
    TDataSet* risposta = Risposta();
    if (d->vistaRisposta != 1 || !risposta->Active())
        return;
    switch (tasto) {
    case Qt::Key_F3: {
        if (VistaSingoloRecord)
            return;
        // Counts the visible columns so that the last one cannot be hidden: with nothing left to
        // click, the user could not choose a column again.
        int visibili = 0;
        for (TField* f : risposta->Fields())
            visibili += f->Visible ? 1 : 0;
        TField* f = d->modelloRisp->FieldForColumn(DBGridRisp->currentIndex().column());
        if (visibili > 1 && f) {
            f->SetVisible(false);
            LayoutGenerato = false;
        }
        return;
    }
    case Qt::Key_F4: {
        if (VistaSingoloRecord)
            return;
        try {
            // AfterOpen restores order, widths, visibility and labels. The grouping codes are kept
            // in the support form and are not touched by it.
            risposta->Close();
            risposta->Open();
        } catch (const std::exception& e) {
            ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, this);
        }
        LayoutGenerato = false;
        ApplicaLarghezze();
        return;
    }
    case Qt::Key_F5: {
        if (VistaSingoloRecord)
            return;
        if (TField* f = d->modelloRisp->FieldForColumn(DBGridRisp->currentIndex().column())) {
            // The type goes round 0, 1, 2 and back to 0, since (2 + 1) % 3 = 0. The other digits
            // of the column's code are kept.
            FQuer->SetTipoRaggruppamentoCifre(
                f->FieldNo(), (FQuer->TipoRaggruppamentoCifre(f->FieldNo()) + 1) % 3);
            LayoutGenerato = false;
            // Only the text and alignment of the cells change, not the data or the widths, so a
            // repaint is enough.
            DBGridRisp->viewport()->update();
        }
        return;
    }
    case Qt::Key_F7:
        // The one key that also acts in the single-record view, where it leads back to the full
        // result.
        MostraUnRecord();
        return;
    default:
        return;
    }
}

bool TIBLQueryForm::CellaADestra(int colonna) const {
    // In that view the columns belong to another table, and their field numbers would pick up the
    // grouping codes of unrelated result columns.
    if (VistaSingoloRecord)
        return false;
    TField* f = d->modelloRisp->FieldForColumn(colonna);
    return f && Decimale(f->DataType()) && FQuer->TipoRaggruppamentoCifre(f->FieldNo()) != 0;
}

QString TIBLQueryForm::TestoCella(const QModelIndex& i) const {
    TField* f = d->modelloRisp->FieldForColumn(i.column());
    if (!VistaSingoloRecord && f && Decimale(f->DataType())) {
        const int tipo = FQuer->TipoRaggruppamentoCifre(f->FieldNo());
        // Formats the stored value and not the text already prepared for display, so no digits are
        // lost before the grouping. Other cells show the model's text.
        if (tipo == 1 || tipo == 2)
            return TestoRaggruppato(Risposta()->RowValue(i.row(), f->FieldNo()), tipo);
    }
    return i.data(Qt::DisplayRole).toString();
}

void TIBLQueryForm::ScegliFont() {
    QFontDialog dialogo(d->fontDialogo, this);
    dialogo.setObjectName(QStringLiteral("FontDialog1"));
    if (ShowModal(&dialogo) != QDialog::Accepted)
        return;
    // SettaFormRisposta resets this preset at each switch, while FontRisposta keeps the choice for
    // later results in this window.
    d->fontDialogo = dialogo.selectedFont();
    FontRisposta = dialogo.selectedFont();
    DBGridRisp->setFont(FontRisposta);
    DBGridRisp->horizontalHeader()->setFont(FontRisposta);
    LayoutGenerato = false;
    ApplicaLarghezze();
}

void TIBLQueryForm::NumeroRecord() {
    if (!Risposta()->Active())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The result is fetched in pieces as it is read, so the count is complete only after all
        // the rows have been fetched.
        Risposta()->FetchAll();
    } catch (const std::exception& e) {
        // The wait cursor is a stack: each path must remove the one set above, and does so before
        // the message appears.
        QApplication::restoreOverrideCursor();
        ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, this);
        return;
    }
    QApplication::restoreOverrideCursor();
    const int n = Risposta()->RecordCount();
    ShowMessage(MsgType::Information,
                QStringLiteral("Numero record presenti: ") +
                    formats::FormatFloat(QStringLiteral(",#"), double(n)),
                MsgButtons::Ok, this);
}

void TIBLQueryForm::SalvaAspetto() {
    // Emptied before the check, so a closed result leaves no snapshot of an earlier one.
    TabAspRTmp->EmptyTable();
    if (!Risposta()->Active())
        return;
    std::vector<TField*> perNumero(Risposta()->Fields().begin(), Risposta()->Fields().end());
    std::sort(perNumero.begin(), perNumero.end(),
              [](TField* a, TField* b) { return a->FieldNo() < b->FieldNo(); });
    // The records go by field number, while Pos holds the place on screen: a field numbered 3,
    // hidden and shown sixth, is stored with Vis 0 and Pos 5.
    for (TField* f : perNumero)
        TabAspRTmp->AppendRecord({f->FieldNo(), f->FieldName(), f->DisplayWidth, f->Visible ? 1 : 0,
                                  f->Index(), int(FQuer->CodiceRaggruppa(f->FieldNo()))});
}

void TIBLQueryForm::MostraUnRecord() {
    if (d->vistaRisposta != 1)
        return;
    if (VistaSingoloRecord) {
        // Cleared before the dataset is switched, because the switch resets the grid's model, and
        // the width and cell methods that run then read this flag.
        VistaSingoloRecord = false;
        d->sorgenteRisp->SetDataSet(Risposta());
        for (QWidget* w : std::initializer_list<QWidget*>{d->somma, d->ordina, d->esporta,
                                                          d->grafico, d->ritorna})
            w->show();
        for (QLabel* l : d->suggerimenti)
            l->show();
        d->barraBassa->show();
        d->chiudiRisposta->hide();
        ApplicaLarghezze();
        return;
    }
    if (!Risposta()->Active() || Risposta()->IsEmpty())
        return;
    TabRecTmp->EmptyTable();
    LarghezzaMassimaDato = 0;
    // Follows the order on screen and skips hidden columns, so the record reads like the row of
    // the grid it comes from.
    for (TField* f : Risposta()->Fields()) {
        if (!f->Visible)
            continue;
        const int tipo = FQuer->TipoRaggruppamentoCifre(f->FieldNo());
        QStringList righe;
        if (f->DataType() == TFieldType::ftFloat && (tipo == 1 || tipo == 2)) {
            righe << TestoRaggruppato(f->Value(), tipo);
        } else if (MemoOBlob(f->DataType())) {
            // A memo is split into several rows of at most 100 characters, the size of the Dato
            // field, and each row repeats the field's name.
            const QString testo = f->AsString();
            int da = 0;
            while (da < testo.size()) {
                int consumati = 0;
                righe << query::EstraiRigaMemo(testo, da, 100, &consumati);
                // Ends the loop if a step takes no characters, which would otherwise repeat at the
                // same position for good.
                if (consumati <= 0)
                    break;
                da += consumati;
            }
            // An empty memo still gives one blank row, so its name is shown and the list is not
            // empty when its last entry is read below.
            if (righe.isEmpty())
                righe << QString();
        } else {
            // Cut to the 100 characters that Dato can hold, before the line breaks are replaced.
            righe << query::SostituisciACapo(f->AsString().left(100));
        }
        for (const QString& r : righe)
            TabRecTmp->AppendRecord({f->FieldName(), r});
        LarghezzaMassimaDato = std::max(LarghezzaMassimaDato, int(righe.last().size()));
    }
    TabRecTmp->First();
    // Set before the switch of dataset, for the same reason as on the way back: the reset that
    // follows must already find the new state.
    VistaSingoloRecord = true;
    d->sorgenteRisp->SetDataSet(TabRecTmp);
    for (QWidget* w :
         std::initializer_list<QWidget*>{d->somma, d->ordina, d->esporta, d->grafico, d->ritorna})
        w->hide();
    d->barraBassa->hide();
    d->chiudiRisposta->show();
    ApplicaLarghezze();
}

void TIBLQueryForm::CopiaSqlNelClipboard() {
    try {
        TabIntTmp->CheckBrowseMode();
    } catch (const TDataSet::EAbort&) {
        TabIntTmp->Cancel();
    }
    // With this flag the run stops after filling the query's SQL. The earlier result has been
    // closed by then, and the next normal run clears the flag.
    FQuer->CopiaSQL = true;
    if (!FQuer->EseguiInterrogazione(*TabIntTmp, *TabRispTmp, TabellaPrincipale, QueryAffiancata))
        return;
    FQuer->Memo1->setPlainText(TIBFQuerForm::RaddoppiaApici(TabRispTmp->SQL));
    // The support form puts the text on the clipboard when its Ok button is pressed, so the
    // message appears only after that.
    if (ShowModal(FQuer) == QDialog::Accepted)
        ShowMessage(MsgType::Information, QStringLiteral("Script SQL copiato!"), MsgButtons::Ok,
                    this);
}

void TIBLQueryForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ApplicaLarghezzeModello();
    // Only the single-record view has columns that depend on the grid's width; the columns of the
    // full result keep theirs.
    if (VistaSingoloRecord)
        ApplicaLarghezze();
}

bool TIBLQueryForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        const int tasto = static_cast<QKeyEvent*>(event)->key();
        // The codes from F3 to F10 are consecutive in Qt, so a range test covers them all.
        // Returning true keeps the grid from handling the release as well.
        if (watched == DBGridInt && tasto >= Qt::Key_F3 && tasto <= Qt::Key_F10) {
            TastoModello(tasto);
            return true;
        }
        // Only these four keys mean something on the result; others go on to the grid.
        if (watched == DBGridRisp && (tasto == Qt::Key_F3 || tasto == Qt::Key_F4 ||
                                      tasto == Qt::Key_F5 || tasto == Qt::Key_F7)) {
            TastoRisposta(tasto);
            return true;
        }
    }
    // The layout can resize the grid after the window's own resizeEvent has run, so the condition
    // column is fitted again here with the final width.
    if (event->type() == QEvent::Resize && watched == DBGridInt)
        ApplicaLarghezzeModello();
    return QDialog::eventFilter(watched, event);
}
