#include "QXTGrid.h"

#include "ApriFormQuery.h"
#include "AvQXTGr.h"
#include "Avanzamento.h"
#include "DataSource.h"
#include "FormHelpers.h"
#include "GridSql.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "PQXTGrid.h"
#include "RQXTGrid.h"
#include "StQXTGrid.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>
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

// One statement on the settings database in a transaction of its own; the transaction is
// committed by Fine() and rolled back when the step is left by an error.
class Passo {
public:
    enum Genere { Scrittura, Lettura };
    Passo(TIBDatabase* db, const QStringList& sql, Genere genere = Scrittura) {
        // A read needs no snapshot of its own: it sees what is committed when it runs. A write
        // never waits on rows that another connection holds (another window of the same user
        // storing its layout, a user in the layout dialog): it is refused at once.
        if (genere == Lettura)
            tr.Params = {QStringLiteral("isc_tpb_read"), QStringLiteral("isc_tpb_read_committed"),
                         QStringLiteral("isc_tpb_rec_version")};
        else
            tr.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr.SetDefaultDatabase(db);
        q.Database = db;
        q.Transaction = &tr;
        q.SQL = sql;
    }
    void Fine() {
        q.Close();
        if (tr.InTransaction())
            tr.Commit();
    }
    TIBTransaction tr;
    TIBSQL q;
};

int IndiceSenzaMaiuscole(const QStringList& lista, const QString& nome) {
    for (int i = 0; i < lista.size(); ++i)
        if (lista[i].compare(nome, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant ValoreColonna(const TIBSQL& q, const char* nome) {
    const int i = q.FieldIndex(QLatin1String(nome));
    return i < 0 ? QVariant() : q.Value(i);
}

std::optional<int> Intero(const QVariant& v) {
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < INT32_MIN || n > INT32_MAX)
        return std::nullopt;
    return int(n);
}

QString Testo(const QVariant& v) {
    return v.isNull() ? QString() : v.toString().trimmed();
}

// A refused write told as every failed write is: the flow's own text, a carriage return and the
// server's message; the codes stay the server's, so callers can still tell a conflict.
[[noreturn]] void Rifiutata(const QString& prefisso, const EIBError& e) {
    throw EIBError(prefisso + QLatin1Char('\r') + e.Message(), e.SQLState(), e.SQLCode(),
                   e.IBErrorCode(), e.StatusVector());
}

TIBDatabase* DatabaseDi(TDataSet* ds) {
    const auto* d = qobject_cast<const TIBDataSet*>(ds);
    return d ? d->WorkingDatabase() : nullptr;
}

// One stored layout row as read back.
struct RigaAspetto {
    QString nome;
    std::optional<int> larghezza, posizione, ordinamento, visibile;
    QVariant nomeColonna, colore, origine;
};

// One layout row as the grid would write it.
struct RigaNuova {
    QString nome;
    int larghezza = 0;
    int posizione = 0;
    QString nomeColonna;
    std::optional<int> ordinamento;
    int visibile = 1;
    TColor colore = 0;
    QString origine;
};

// A written row as it reads back.
RigaAspetto ComeLetta(const RigaNuova& n) {
    return {n.nome,
            n.larghezza,
            n.posizione,
            n.ordinamento,
            n.visibile,
            QVariant(n.nomeColonna),
            QVariant(qlonglong(n.colore)),
            QVariant(n.origine)};
}

// Whether the grid's columns differ from the stored rows in what calls for writing them again:
// the columns themselves (name, place and width, row by row in position order) or the ordering.
// Titles, colours and visibility are the layout dialog's, which writes them itself; they are not
// compared, so that a grid does not write back what another window of it has changed since.
bool Cambiato(const std::vector<RigaAspetto>& salvate, const std::vector<RigaNuova>& nuove,
              int modoOrdine, const QString& campoOrdine, int versoOrdine,
              const std::vector<TVoceOrdine>& listaOrdine) {
    if (salvate.size() != nuove.size())
        return true;
    for (size_t i = 0; i < nuove.size(); ++i)
        if (salvate[i].nome != nuove[i].nome || salvate[i].posizione != nuove[i].posizione ||
            salvate[i].larghezza != nuove[i].larghezza)
            return true;
    for (const RigaAspetto& s : salvate) {
        if (modoOrdine == 2) {
            // A multi-column ordering is written again at every store.
            for (const TVoceOrdine& v : listaOrdine)
                if (!v.Campo.isEmpty() && v.Campo.compare(s.nome, Qt::CaseInsensitive) == 0)
                    return true;
        } else if (!campoOrdine.isEmpty() &&
                   s.nome.compare(campoOrdine, Qt::CaseInsensitive) == 0 &&
                   s.ordinamento != versoOrdine) {
            return true;
        }
    }
    return false;
}

// The layout rows of an executed statement, every column of each; the columns are looked up once.
std::vector<RigaAspetto> LeggiRighe(TIBSQL& q) {
    const auto colonna = [&](const char* nome) { return q.FieldIndex(QLatin1String(nome)); };
    const int nome = colonna("NOMECAMPO"), larghezza = colonna("LARGHEZZA"),
              posizione = colonna("POSIZIONE"), titolo = colonna("NOMECOLONNA"),
              ordinamento = colonna("ORDINAMENTO"), visibile = colonna("VISIBILE"),
              colore = colonna("COLORECOLONNA"), origine = colonna("ORIGINE");
    const auto valore = [&](int i) { return i < 0 ? QVariant() : q.Value(i); };
    std::vector<RigaAspetto> righe;
    for (; !q.Eof(); q.Next()) {
        RigaAspetto r;
        r.nome = Testo(valore(nome));
        r.larghezza = Intero(valore(larghezza));
        r.posizione = Intero(valore(posizione));
        r.nomeColonna = valore(titolo);
        r.ordinamento = Intero(valore(ordinamento));
        r.visibile = Intero(valore(visibile));
        r.colore = valore(colore);
        r.origine = valore(origine);
        righe.push_back(std::move(r));
    }
    return righe;
}

// The origins of the fields of a statement, from a prepared copy of it (metadata only) in a
// transaction of its own, kept per connection and statement text.
QStringList OriginiBase(TIBDatabase* db, const QStringList& sql, bool paramCheck) {
    struct Voce {
        const TIBDatabase* db;
        const void* collegamento;
        QString nome;
        bool paramCheck;
        QString testo;
        QStringList origini;
    };
    static std::vector<Voce> voci;
    const QString testo = sql.join(QLatin1Char('\n'));
    const void* collegamento = db->Attachment();
    for (const Voce& v : voci)
        if (v.db == db && v.collegamento == collegamento && v.paramCheck == paramCheck &&
            v.nome == db->DatabaseName && v.testo == testo)
            return v.origini;
    QStringList origini;
    Passo copia(db, sql, Passo::Lettura);
    copia.q.ParamCheck = paramCheck;
    copia.q.Prepare();
    for (const TFieldDef& d : copia.q.FieldDefs())
        if (!d.Origin.isEmpty())
            origini << d.Origin;
    copia.Fine();
    if (voci.size() >= 32)
        voci.erase(voci.begin());
    voci.push_back({db, collegamento, db->DatabaseName, paramCheck, testo, origini});
    return origini;
}

} // namespace

// The stored layout as read before an opening, with the identity it was read under.
struct TQXTGrid::AspettoLetto {
    gridsql::Chiave chiave;
    QString tabella;
    std::vector<RigaAspetto> righe;
    int misuraNome = 0, misuraOrigine = 0, misuraTitolo = 25;
};

// The rows just written, when they are those of the identity and table of now.
const TQXTGrid::AspettoLetto* TQXTGrid::Scritto(int situazione, const QString& tabella) const {
    if (!riusaScritto_ || !scritto_)
        return nullptr;
    const gridsql::Chiave& c = scritto_->chiave;
    return c.situazione == situazione && c.utente == Utente && c.progetto == CodiceProgetto &&
                   scritto_->tabella == tabella
               ? scritto_.get()
               : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The view's model: the dataset model with the title and column colours and the indicator.

class TQXTGridModel : public TDataSetModel {
public:
    TQXTGridModel(TDataSource* sorgente, TQXTGrid* grid)
        : TDataSetModel(sorgente, grid), grid_(grid) {}

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Vertical) {
            if (role == Qt::DisplayRole)
                return section == CurrentRow() ? QStringLiteral("\u25B6") : QString();
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignCenter);
            return TDataSetModel::headerData(section, orientation, role);
        }
        if (role == Qt::BackgroundRole) {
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
        if (columnCount() > 0)
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    void AggiornaIndicatore(int prima, int dopo) {
        for (int r : {prima, dopo})
            if (r >= 0 && r < rowCount())
                emit headerDataChanged(Qt::Vertical, r, r);
    }

private:
    TQXTGrid* grid_;
};

// ---------------------------------------------------------------------------------------------
// The cells: background, selection, focus frame and one line of text clipped at the cell's
// edges, drawn straight with the painter (no text layout of the style per cell), and the grid
// lines at the right and bottom edge of each cell, as short solid strokes: a line the whole
// height of the view is split by the raster engine across its worker threads, which costs more
// than drawing it.

// Text that the view's font draws glyph by glyph: printable characters of the Latin scripts,
// each with a glyph of its own in the font. Anything else goes through the full text layout.
bool TestoSemplice(const QString& testo) {
    for (const QChar c : testo) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0x24F)
            return false;
    }
    return true;
}

// One line of simple text in the rectangle, laid out from the font's own advances (kerning
// included) and drawn as one run of glyphs, where the painter would draw it. With `taglia`, text
// that overflows the rectangle is clipped at its edges; without it, text wider than the rectangle
// is left undrawn (the caller shortens it) and a line taller than the rectangle overflows it as
// the painter's would. False when nothing was drawn: the text is not simple, a character has no
// glyph of its own in the font, or it is too wide.
bool RigaDiGlifi(QPainter* p, const QRect& r, int allineamento, const QString& testo,
                 const QRawFont& raw, bool taglia, std::vector<quint32>& glifi,
                 std::vector<QPointF>& posizioni) {
    const int n = int(testo.size());
    if (!raw.isValid() || !TestoSemplice(testo))
        return false;
    glifi.resize(size_t(n));
    int quanti = n;
    if (!raw.glyphIndexesForChars(testo.constData(), n, glifi.data(), &quanti) || quanti != n ||
        std::find(glifi.begin(), glifi.end(), 0u) != glifi.end())
        return false;
    posizioni.resize(size_t(n));
    raw.advancesForGlyphIndexes(glifi.data(), posizioni.data(), n, QRawFont::KernedAdvances);
    qreal x = 0;
    for (QPointF& pos : posizioni) {
        const qreal avanzamento = pos.x();
        pos = QPointF(x, 0);
        x += avanzamento;
    }
    const qreal altezza = raw.ascent() + raw.descent();
    if (!taglia && x > r.width())
        return false;
    const bool esce = taglia && (x > r.width() || altezza > r.height());
    qreal x0 = r.left();
    if (allineamento & Qt::AlignRight)
        x0 = r.left() + r.width() - x;
    else if (allineamento & Qt::AlignHCenter)
        x0 = r.left() + (r.width() - x) / 2;
    qreal y = r.top() + raw.ascent();
    if (allineamento & Qt::AlignBottom)
        y = r.top() + r.height() - raw.descent();
    else if (allineamento & Qt::AlignVCenter)
        y = r.top() + (r.height() - altezza) / 2 + raw.ascent();
    QGlyphRun riga;
    riga.setRawFont(raw);
    riga.setRawData(glifi.data(), posizioni.data(), n);
    if (esce) {
        p->save();
        p->setClipRect(r, Qt::IntersectClip);
    }
    p->drawGlyphRun(QPointF(x0, std::round(y)), riga);
    if (esce)
        p->restore();
    return true;
}

class TQXTGridDelegato : public QStyledItemDelegate {
public:
    explicit TQXTGridDelegato(TQXTGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect r = option.rect;
        const QRect cella = r.adjusted(0, 0, -1, -1);
        const bool selezionata = option.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup gruppo =
            !option.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
            : option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                          : QPalette::Inactive;
        if (selezionata) {
            painter->fillRect(cella, option.palette.brush(gruppo, QPalette::Highlight));
        } else if (const size_t c = size_t(index.column()); c < grid_->sfondiColonne_.size()) {
            if (const TColor colore = grid_->sfondiColonne_[c])
                painter->fillRect(cella, ColoreQt(colore));
        }
        const QString testo = index.data(Qt::DisplayRole).toString();
        if (!testo.isEmpty()) {
            const QVariant allineamento = index.data(Qt::TextAlignmentRole);
            const int a = allineamento.isValid() ? allineamento.toInt()
                                                 : int(Qt::AlignLeft | Qt::AlignVCenter);
            painter->setPen(option.palette.color(gruppo, selezionata ? QPalette::HighlightedText
                                                                     : QPalette::Text));
            const int m = grid_->margineTesto_;
            Testo(painter, cella.adjusted(m, 0, -m, 0), a, testo, option.font);
        }
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            QStyleOptionFocusRect cornice;
            cornice.QStyleOption::operator=(option);
            cornice.rect = cella;
            cornice.backgroundColor =
                option.palette.color(gruppo, selezionata ? QPalette::Highlight : QPalette::Window);
            const QWidget* w = option.widget;
            (w ? w->style() : QApplication::style())
                ->drawPrimitive(QStyle::PE_FrameFocusRect, &cornice, painter, w);
        }
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), grid_->coloreLinee_);
        painter->fillRect(QRect(r.left(), r.bottom(), r.width() - 1, 1), grid_->coloreLinee_);
    }

private:
    // One line of text in the rectangle, clipped at its edges: one run of glyphs when it can, the
    // painter's text layout for the rest and for text in another font than the view's.
    void Testo(QPainter* p, const QRect& r, int allineamento, const QString& testo,
               const QFont& font) const {
        if (font != grid_->font() ||
            !RigaDiGlifi(p, r, allineamento, testo, grid_->fontCelle_, true, glifi_, posizioni_))
            p->drawText(r, allineamento | Qt::TextSingleLine, testo);
    }

    const TQXTGrid* grid_;
    mutable std::vector<quint32> glifi_;
    mutable std::vector<QPointF> posizioni_;
};

// ---------------------------------------------------------------------------------------------
// The titles and the scroll bars of the grid, flat: title backgrounds, groove, buttons and handle
// are filled rectangles with one-pixel edges; title texts are drawn as the cells' text (the base
// style's when they do not fit), arrows are the base style's, and every part lies where the base
// style puts it.

class TQXTGridStile : public QProxyStyle {
public:
    // One for all the grids: each proxy makes a base style of its own. It goes with the
    // application, or with this library if the library is unloaded first (its code goes then).
    static TQXTGridStile* Condiviso() {
        struct Custode {
            QPointer<TQXTGridStile> stile;
            ~Custode() { delete stile.data(); }
        };
        static Custode custode;
        if (!custode.stile) {
            custode.stile = new TQXTGridStile;
            custode.stile->setParent(qApp);
        }
        return custode.stile;
    }

    void drawControl(ControlElement elemento, const QStyleOption* opzione, QPainter* p,
                     const QWidget* w) const override {
        if (elemento == CE_HeaderLabel) {
            // A plain title that fits its section goes out as one run of glyphs, as the cells do;
            // titles with an icon, in bold, disabled or cut short are the base style's.
            const auto* titolo = qstyleoption_cast<const QStyleOptionHeader*>(opzione);
            if (titolo && titolo->icon.isNull() && !titolo->state.testFlag(State_On) &&
                titolo->state.testFlag(State_Enabled)) {
                if (titolo->text.isEmpty())
                    return;
                const QPen penna = p->pen();
                p->setPen(QPen(titolo->palette.brush(QPalette::ButtonText), penna.widthF()));
                const bool fatto =
                    RigaDiGlifi(p, titolo->rect, int(titolo->textAlignment), titolo->text,
                                FontGrezzo(p->font()), false, glifi_, posizioni_);
                p->setPen(penna);
                if (fatto)
                    return;
            }
            QProxyStyle::drawControl(elemento, opzione, p, w);
            return;
        }
        if (elemento != CE_HeaderSection && elemento != CE_HeaderEmptyArea) {
            QProxyStyle::drawControl(elemento, opzione, p, w);
            return;
        }
        // The section's own background (a title colour) arrives as the button colour.
        const QPalette& tavolozza = opzione->palette;
        QColor fondo = tavolozza.color(QPalette::Button);
        if (elemento == CE_HeaderSection && opzione->state.testFlag(State_Sunken))
            fondo = fondo.darker(110);
        const QRect& r = opzione->rect;
        const QColor bordo = tavolozza.color(QPalette::Mid);
        p->fillRect(r, fondo);
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bordo);
        if (elemento == CE_HeaderSection)
            p->fillRect(QRect(r.right(), r.top(), 1, r.height() - 1), bordo);
    }

    void drawComplexControl(ComplexControl controllo, const QStyleOptionComplex* opzione,
                            QPainter* p, const QWidget* w) const override {
        const auto* barra = qstyleoption_cast<const QStyleOptionSlider*>(opzione);
        if (controllo != CC_ScrollBar || !barra) {
            QProxyStyle::drawComplexControl(controllo, opzione, p, w);
            return;
        }
        const QPalette& tavolozza = barra->palette;
        const QPalette::ColorGroup gruppo =
            barra->state.testFlag(State_Enabled) ? QPalette::Active : QPalette::Disabled;
        const QColor solco = tavolozza.color(gruppo, QPalette::Window).darker(108);
        const QColor bordo = tavolozza.color(gruppo, QPalette::Mid);
        const QColor pulsante = tavolozza.color(gruppo, QPalette::Button);
        p->fillRect(barra->rect, solco);
        const auto riquadro = [&](const QRect& r, const QColor& fondo) {
            if (r.width() < 2 || r.height() < 2)
                return;
            p->fillRect(r.adjusted(1, 1, -1, -1), fondo);
            p->fillRect(QRect(r.left(), r.top(), r.width(), 1), bordo);
            p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bordo);
            p->fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), bordo);
            p->fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), bordo);
        };
        const bool orizzontale = barra->orientation == Qt::Horizontal;
        const struct {
            SubControl parte;
            PrimitiveElement freccia;
        } pulsanti[] = {
            {SC_ScrollBarSubLine, orizzontale ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp},
            {SC_ScrollBarAddLine, orizzontale ? PE_IndicatorArrowRight : PE_IndicatorArrowDown},
        };
        for (const auto& b : pulsanti) {
            if (!barra->subControls.testFlag(b.parte))
                continue;
            const QRect r = subControlRect(CC_ScrollBar, barra, b.parte, w);
            const bool premuto =
                barra->activeSubControls.testFlag(b.parte) && barra->state.testFlag(State_Sunken);
            riquadro(r, premuto ? pulsante.darker(115) : pulsante);
            QStyleOption freccia;
            freccia.QStyleOption::operator=(*barra);
            freccia.rect = r.adjusted(3, 3, -3, -3);
            freccia.state &= ~State_Sunken;
            baseStyle()->drawPrimitive(b.freccia, &freccia, p, w);
        }
        if (barra->subControls.testFlag(SC_ScrollBarSlider) && barra->maximum > barra->minimum) {
            const QRect r = subControlRect(CC_ScrollBar, barra, SC_ScrollBarSlider, w);
            const bool preso = barra->activeSubControls.testFlag(SC_ScrollBarSlider) &&
                               barra->state.testFlag(State_Sunken);
            riquadro(r, preso ? pulsante.darker(115) : pulsante);
        }
    }

private:
    // The raw font of the titles' font, made again when that font changes.
    const QRawFont& FontGrezzo(const QFont& font) const {
        if (!grezzo_.isValid() || !(font == fontGrezzo_)) {
            fontGrezzo_ = font;
            grezzo_ = QRawFont::fromFont(font);
        }
        return grezzo_;
    }

    mutable QFont fontGrezzo_;
    mutable QRawFont grezzo_;
    mutable std::vector<quint32> glifi_;
    mutable std::vector<QPointF> posizioni_;
};

// ---------------------------------------------------------------------------------------------
// The titles and the indicator column. Every title is one line in the header's font, and the
// indicator shows one mark: one section measured gives the size of all of them, where the base
// header would measure up to two hundred sections each time its titles change.

class TQXTGridTitoli : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

    // The view asks for it at every change of its geometry (a dozen times while it opens): the
    // measure is kept for as long as what it is made of stays the same.
    QSize sizeHint() const override {
        ensurePolished();
        if (orientation() == Qt::Vertical)
            return {Misura(-1), length()};
        for (int v = 0; v < count(); ++v) {
            const int sezione = logicalIndex(v);
            if (!isSectionHidden(sezione))
                return {length(), Misura(sezione)};
        }
        return {length(), 0};
    }

private:
    // The indicator's width (section -1) or the height of the title of the section. A measure
    // depends on the fonts, the style and the title only: it is taken once for all the grids.
    int Misura(int sezione) const {
        Chiave k;
        k.font = font();
        const QStyle* s = style();
        if (const auto* proxy = qobject_cast<const QProxyStyle*>(s))
            s = proxy->baseStyle(); // the grid's own style measures as its base
        k.stile = s;
        k.nomeStile = s->name();
        if (sezione >= 0 && model()) {
            const Qt::Orientation o = orientation();
            k.testo = model()->headerData(sezione, o, Qt::DisplayRole).toString();
            const QVariant f = model()->headerData(sezione, o, Qt::FontRole);
            k.fontTitolo = f.isValid() ? f.value<QFont>() : QFont();
            k.genere = 1 | (f.isValid() ? 2 : 0) |
                       (model()->headerData(sezione, o, Qt::DecorationRole).isNull() ? 0 : 4) |
                       (isSortIndicatorShown() && sortIndicatorSection() == sezione ? 8 : 0);
        }
        static QHash<Chiave, int> misure;
        if (const auto i = misure.constFind(k); i != misure.constEnd())
            return *i;
        int m = 0;
        if (sezione < 0) {
            QStyleOptionHeader opzione;
            initStyleOption(&opzione);
            opzione.text = QStringLiteral("\u25B6");
            opzione.textAlignment = Qt::AlignCenter;
            m = style()
                    ->sizeFromContents(QStyle::CT_HeaderSection, &opzione, QSize(), this)
                    .width();
        } else {
            m = sectionSizeFromContents(sezione).height();
        }
        if (misure.size() >= 1024)
            misure.clear();
        misure.insert(k, m);
        return m;
    }

    struct Chiave {
        QFont font;
        const QStyle* stile = nullptr;
        QString nomeStile;
        QString testo;
        QFont fontTitolo;
        int genere = 0; // 0 the indicator; 1 a title, | 2 own font, | 4 icon, | 8 sort mark
        bool operator==(const Chiave& o) const {
            return genere == o.genere && stile == o.stile && testo == o.testo && font == o.font &&
                   fontTitolo == o.fontTitolo && nomeStile == o.nomeStile;
        }
        friend size_t qHash(const Chiave& k, size_t seme = 0) {
            return qHashMulti(seme, k.font, k.stile, k.testo, k.genere);
        }
    };
};

// ---------------------------------------------------------------------------------------------
// Ordering state, saved so that a failing step leaves it as it was.

struct TQXTGrid::StatoOrdine {
    int16_t modo;
    QString campo, origine;
    int posizione, verso;
    std::vector<TVoceOrdine> lista;
};

TQXTGrid::StatoOrdine TQXTGrid::SalvaStatoOrdine() const {
    return {ModoOrdine, CampoOrdine, OrigineOrdine, PosizioneOrdine, VersoOrdine, ListaOrdine};
}

void TQXTGrid::RipristinaStatoOrdine(const StatoOrdine& s) {
    ModoOrdine = s.modo;
    CampoOrdine = s.campo;
    OrigineOrdine = s.origine;
    PosizioneOrdine = s.posizione;
    VersoOrdine = s.verso;
    ListaOrdine = s.lista;
}

template <class F> void TQXTGrid::Protetto(F&& azione) {
    try {
        azione();
    } catch (const TDataSet::EAbort&) {
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, this);
    }
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

TQXTGrid::TQXTGrid(QWidget* parent) : QTableView(parent) {
    sorgenteInterna_ = new TDataSource(this);
    modello_ = new TQXTGridModel(sorgenteInterna_, this);
    setHorizontalHeader(new TQXTGridTitoli(Qt::Horizontal, this));
    auto* indicatore = new TQXTGridTitoli(Qt::Vertical, this);
    // As the table's own row header: a click on it selects its row.
    indicatore->setSectionsClickable(true);
    indicatore->setHighlightSections(true);
    setVerticalHeader(indicatore);
    setModel(modello_);

    TimerDiRicerca = new QTimer(this);
    TimerDiRicerca->setObjectName(QStringLiteral("TimerRicerca"));
    TimerDiRicerca->setInterval(1000);
    TimerDiRicerca->setSingleShot(true);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    QHeaderView* titoli = horizontalHeader();
    titoli->setSectionsClickable(false);
    titoli->setSectionsMovable(true);
    titoli->setFirstSectionMovable(true);
    titoli->setHighlightSections(false);
    // Stored widths apply as they are, narrow ones too.
    titoli->setMinimumSectionSize(0);
    titoli->viewport()->installEventFilter(this);
    viewport()->installEventFilter(this);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumWidth(14);
    // One line per cell: rows have one fixed height.
    setWordWrap(false);
    setItemDelegate(new TQXTGridDelegato(this));
    setShowGrid(false); // the cells draw the grid lines
    TQXTGridStile* stile = TQXTGridStile::Condiviso();
    for (QWidget* parte : std::initializer_list<QWidget*>{
             horizontalHeader(), verticalHeader(), verticalScrollBar(), horizontalScrollBar()})
        parte->setStyle(stile);

    connect(titoli, &QHeaderView::sectionResized, this, [this](int sezione, int, int nuova) {
        if (TField* f = modello_->FieldForColumn(sezione))
            f->DisplayWidth = nuova;
    });
    connect(titoli, &QHeaderView::sectionMoved, this, [this](int sezione, int vecchia, int nuova) {
        TField* campo = modello_->FieldForColumn(sezione);
        QHeaderView* h = horizontalHeader();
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
                if (h->visualIndex(sezione) == nuova) {
                    QSignalBlocker blocco(h);
                    h->moveSection(nuova, vecchia);
                }
                TDataSet* ds = DatiVista();
                if (TField* f = ds ? ds->FindField(nome) : nullptr)
                    f->SetIndex(destinazione);
            });
    });
    connect(modello_, &QAbstractItemModel::modelReset, this, [this] {
        RiapplicaLarghezze();
        SincronizzaRiga();
    });
    connect(modello_, &TDataSetModel::currentRowChanged, this, [this](int) { SincronizzaRiga(); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& attuale, const QModelIndex& precedente) {
                modello_->AggiornaIndicatore(precedente.row(), attuale.row());
                if (sincronizzando_ || !attuale.isValid())
                    return;
                if (TField* f = modello_->FieldForColumn(attuale.column()))
                    campoSelezionato_ = f->FieldName();
                if (attuale.row() != modello_->CurrentRow())
                    Protetto([&] { modello_->SetCurrentRow(attuale.row()); });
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
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (v.azione) {
            auto azione = v.azione;
            connect(a, &QAction::triggered, this,
                    [this, azione] { Protetto([&] { (this->*azione)(); }); });
        } else {
            a->setVisible(false);
            a->setEnabled(false);
        }
        addAction(a); // the shortcuts work while the grid has the focus
        voci_.push_back(a);
    }
}

void TQXTGrid::Loaded() {
    menuProprio_ = new QMenu(this);
    menuProprio_->setObjectName(QStringLiteral("MenuGriglia"));
    menuProprio_->addActions(QList<QAction*>(voci_.begin(), voci_.end()));
    CampoOrdine.clear();
    PosizioneOrdine = -1;
    VersoOrdine = 1;
    ModoOrdine = 0;
    ListaOrdine.clear();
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
    if (menuHost_) {
        for (QAction* a : voci_)
            menuHost_->removeAction(a);
        if (separatore_)
            menuHost_->removeAction(separatore_);
    }
    delete separatore_;
    separatore_ = nullptr;
    menuHost_ = menuHost;
    if (menuHost) {
        separatore_ = new QAction(this);
        separatore_->setSeparator(true);
        menuHost->addAction(separatore_);
        menuHost->addActions(QList<QAction*>(voci_.begin(), voci_.end()));
    }
}

QAction* TQXTGrid::VoceMenu(int posizione) const {
    return posizione >= 0 && posizione < int(voci_.size()) ? voci_[size_t(posizione)] : nullptr;
}

void TQXTGrid::PreparaPopup() {
    if (OnPopup)
        OnPopup(this);
    TDataSet* ds = SorgenteDati();
    const bool aperto = ds && ds->Active();
    for (int i = 3; i < 7; ++i)
        voci_[size_t(i)]->setEnabled(aperto);
    voci_[0]->setEnabled(RicercaAbilitata);
    const bool senzaTabella =
        NomeTabellaGriglia.isEmpty() &&
        (tipoTabella_ == 2 || (tipoTabella_ == 0 && gridsql::TabellaDaSql(SQLIniziale).isEmpty()));
    if (senzaTabella)
        voci_[3]->setEnabled(false);
    voci_[6]->setVisible(tipoTabella_ == 0);
}

void TQXTGrid::paintEvent(QPaintEvent* event) {
    QStyleOptionViewItem opzione;
    initViewItemOption(&opzione);
    coloreLinee_ =
        QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &opzione, this)));
    margineTesto_ = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    fontCelle_ = QRawFont::fromFont(font());
    sfondiColonne_.assign(size_t(std::max(0, modello_->columnCount())), 0);
    for (size_t v = 0; v < sfondiColonne_.size(); ++v)
        sfondiColonne_[v] = ColoreColonna(ColonnaGriglia(int(v)));
    QTableView::paintEvent(event);
}

void TQXTGrid::contextMenuEvent(QContextMenuEvent* event) {
    Protetto([&] { PreparaPopup(); });
    PopupMenu()->exec(event->globalPos());
}

// ---------------------------------------------------------------------------------------------
// The data source

void TQXTGrid::SetDataSource(TDataSource* source) {
    sorgenteHost_ = source;
    modello_->SetDataSource(source ? source : sorgenteInterna_);
}

TDataSource* TQXTGrid::DataSource() const {
    return sorgenteHost_ ? sorgenteHost_.data() : sorgenteInterna_;
}

TDataSet* TQXTGrid::DatiVista() const {
    return modello_->DataSet();
}

void TQXTGrid::SetSorgenteDati(TDataSet* dataset) {
    if (dataset)
        sorgente_ = dataset;
    aspettoLetto_.reset();
    Sgancia();
    if (TDataSet* ds = sorgente_.data()) {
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
    if (primaBeforeOpen_)
        primaBeforeOpen_(ds);
    auto* q = qobject_cast<TIBQuery*>(ds);
    // The lines added at the last opening go when the host reopens without rebuilding.
    if (q && righeOrdineAggiunte_ > 0 && q->SQL == sqlDopoOrdine_)
        for (int i = 0; i < righeOrdineAggiunte_; ++i)
            q->SQL.removeLast();
    righeOrdineAggiunte_ = 0;
    sqlDopoOrdine_.clear();

    aspettoLetto_.reset();
    if (TIBDatabase* db = DatabaseSettaggi()) {
        const gridsql::Chiave k{situazione_, Utente, CodiceProgetto};
        const QString tabella = TabellaAspetto();
        // The stored rows are read once: they decide the ordering now and give the layout that
        // the end of the opening applies.
        std::vector<RigaAspetto> righe;
        if (const AspettoLetto* s = Scritto(k.situazione, tabella)) {
            righe = s->righe;
        } else {
            Passo p(db, gridsql::SqlLeggiAspetto(tabella, k, false), Passo::Lettura);
            p.q.ExecQuery();
            righe = LeggiRighe(p.q);
            p.Fine();
        }
        const auto assoluto = [](const RigaAspetto& r) {
            return r.ordinamento ? std::abs(qlonglong(*r.ordinamento)) : 0;
        };
        StatoOrdine s = SalvaStatoOrdine();
        if (s.modo == 0)
            s.modo = std::any_of(righe.begin(), righe.end(),
                                 [&](const RigaAspetto& r) { return assoluto(r) > 2; })
                         ? 2
                         : 1;
        if (s.modo == 1) {
            const auto riga = std::find_if(righe.begin(), righe.end(), [](const RigaAspetto& r) {
                return bool(r.ordinamento);
            });
            if (riga == righe.end()) {
                s.campo.clear();
            } else if (const auto ord = riga->ordinamento; ord != 0) {
                s.verso = (ord == 2 || ord < 0) ? 2 : 1;
                s.campo = riga->nome.toUpper();
                const int i = IndiceSenzaMaiuscole(CampiPersonalizzati, s.campo);
                const QString origine = Testo(riga->origine);
                s.origine = i >= 0               ? CampiPersonalizzatiDecodifica.value(i)
                            : !origine.isEmpty() ? origine
                                                 : s.campo;
                s.posizione = riga->posizione.value_or(-1);
            }
        } else {
            // The rows with an ordering, by its absolute value.
            std::vector<const RigaAspetto*> ordinate;
            for (const RigaAspetto& r : righe)
                if (r.ordinamento)
                    ordinate.push_back(&r);
            std::stable_sort(ordinate.begin(), ordinate.end(),
                             [&](const RigaAspetto* a, const RigaAspetto* b) {
                                 return assoluto(*a) < assoluto(*b);
                             });
            s.lista.clear();
            for (const RigaAspetto* r : ordinate) {
                const auto ord = r->ordinamento;
                TVoceOrdine v;
                v.Campo = r->nome.toUpper();
                if (!ord || *ord == 0 || v.Campo.isEmpty())
                    continue;
                if (int(s.lista.size()) >= kMassimoVociOrdine)
                    break;
                v.Verso = *ord < 1 ? 2 : 1;
                const int i = IndiceSenzaMaiuscole(CampiPersonalizzati, v.Campo);
                const QString origine = Testo(r->origine);
                v.Origine = i >= 0               ? CampiPersonalizzatiDecodifica.value(i)
                            : !origine.isEmpty() ? origine
                                                 : v.Campo;
                v.Posizione = r->posizione.value_or(-1);
                s.lista.push_back(v);
            }
        }
        RipristinaStatoOrdine(s);
        aspettoLetto_ = std::make_unique<AspettoLetto>(AspettoLetto{k, tabella, std::move(righe)});
    }

    if (q && tipoTabella_ == 0 && OrderBy && !FormRicerca)
        AggiungiOrdinamento(q);
    if (q && tipoTabella_ == 0)
        LegaParametriRicerca(q);
}

QStringList TQXTGrid::SqlBase() const {
    if (!SQLIniziale.isEmpty())
        return SQLIniziale;
    auto* q = qobject_cast<TIBQuery*>(sorgente_.data());
    return q ? q->SQL : QStringList();
}

void TQXTGrid::AggiungiOrdinamento(TDataSet* ds) {
    auto* q = static_cast<TIBQuery*>(ds);
    std::vector<gridsql::Ordine> ordini;
    if (ModoOrdine == 2) {
        for (const TVoceOrdine& v : ListaOrdine)
            if (!v.Campo.isEmpty())
                ordini.push_back({v.Origine, v.Verso});
    } else if (!CampoOrdine.isEmpty()) {
        ordini.push_back({OrigineOrdine, VersoOrdine});
    }
    TIBDatabase* db = DatabaseDi(q);
    if (!db)
        return;
    QStringList righe;
    if (!ordini.empty()) {
        // Which expressions the query can order by: the origins of its fields, read from a
        // prepared copy of the base statement (metadata only), and the custom fields.
        // The copy is prepared once per statement text on one connection.
        const QStringList& base = SQLIniziale.isEmpty() ? q->SQL : SQLIniziale;
        const QStringList origini = OriginiBase(db, base, q->ParamCheck);
        const auto utilizzabile = [&](const QString& e) {
            return IndiceSenzaMaiuscole(CampiPersonalizzatiDecodifica, e) >= 0 ||
                   IndiceSenzaMaiuscole(origini, e) >= 0;
        };
        righe = gridsql::RigheOrdinamento(ordini, utilizzabile);
    } else if (OrdinePerChiave && !NomeTabellaGriglia.isEmpty()) {
        QStringList colonne;
        Passo p(db, gridsql::SqlChiavePrimaria(NomeTabellaGriglia), Passo::Lettura);
        p.q.ExecQuery();
        for (; !p.q.Eof(); p.q.Next())
            colonne << Testo(p.q.Value(0));
        p.Fine();
        righe = gridsql::RigheOrdinePerChiave(NomeTabellaGriglia, colonne);
    }
    if (righe.isEmpty())
        return;
    q->SQL << righe;
    sqlDopoOrdine_ = q->SQL;
    righeOrdineAggiunte_ = int(righe.size());
}

void TQXTGrid::DopoAperto(TDataSet* ds) {
    if (primaAfterOpen_)
        primaAfterOpen_(ds);
    if (tipoTabella_ == 0 || tipoTabella_ == 1) {
        ApplicaAspetto(true);
        if (!CampoRicerca.isEmpty())
            if (TField* f = ds->FindField(CampoRicerca))
                SetSelectedIndex(f->Index());
    } else if (tipoTabella_ == 2 && !CampoRicerca.isEmpty()) {
        if (TField* f = ds->FindField(CampoRicerca))
            SetSelectedIndex(f->Index());
    }
    if (tipoTabella_ == 1)
        RicostruisciCampiIndicizzati();
    if (tipoTabella_ == 0 || tipoTabella_ == 1)
        ColoraTitoli();
    if (MemPosDisabilitata && situazione_ > 0) {
        // From now on this grid keeps its layout under the negative code: the user's changes
        // last as long as the grid, and the stored layout stays untouched.
        situazione_ = -situazione_;
        try {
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
    if (!t)
        return;
    QStringList campi;
    for (const TIndexDef& d : t->IndexDefs())
        campi << d.Fields.join(QLatin1Char(';'));
    CampiIndicizzati = campi.join(QLatin1Char(';'));
}

void TQXTGrid::ColoraTitoli() {
    for (auto& [nome, a] : aspetti_)
        a.titolo = 0;
    TDataSet* ds = DatiVista();
    if (ds && (tipoTabella_ == 0 || tipoTabella_ == 1)) {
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
    return ds && ds->Active() ? ds->FieldCount() : 0;
}

TField* TQXTGrid::CampoColonna(int colonna) const {
    TDataSet* ds = DatiVista();
    return ds && colonna >= 0 && colonna < ds->FieldCount() ? ds->Field(colonna) : nullptr;
}

int TQXTGrid::ColonnaVista(int colonna) const {
    TField* f = CampoColonna(colonna);
    return f && f->Visible ? modello_->ColumnForField(f) : -1;
}

int TQXTGrid::ColonnaGriglia(int colonnaVista) const {
    TField* f = modello_->FieldForColumn(colonnaVista);
    return f ? f->Index() : -1;
}

namespace {

// The advance of a text in a font. Every grid that opens measures the titles of its columns, the
// same texts in the same font: each is shaped once.
int Avanzamento(const QFont& font, const QString& testo) {
    static QHash<std::pair<QFont, QString>, int> misure;
    std::pair<QFont, QString> chiave{font, testo};
    if (const auto i = misure.constFind(chiave); i != misure.constEnd())
        return *i;
    if (misure.size() >= 4096)
        misure.clear();
    const int a = QFontMetrics(font).horizontalAdvance(testo);
    misure.insert(std::move(chiave), a);
    return a;
}

} // namespace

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
    const int dati = Avanzamento(font(), QStringLiteral("0")) * caratteri + 4;
    const int titolo = Avanzamento(horizontalHeader()->font(), campo->DisplayName()) + 8;
    return std::clamp(std::max(dati, titolo), 16, 400);
}

int TQXTGrid::LarghezzaColonna(int colonna) const {
    TField* f = CampoColonna(colonna);
    if (!f)
        return 0;
    const int v = ColonnaVista(colonna);
    if (v >= 0)
        return horizontalHeader()->sectionSize(v);
    return f->DisplayWidth > 0 ? f->DisplayWidth : LarghezzaDefault(f);
}

void TQXTGrid::SetLarghezzaColonna(int colonna, int larghezza) {
    TField* f = CampoColonna(colonna);
    if (!f)
        return;
    f->DisplayWidth = std::max(0, larghezza);
    const int v = ColonnaVista(colonna);
    if (v >= 0)
        horizontalHeader()->resizeSection(v, f->DisplayWidth);
}

void TQXTGrid::RiapplicaLarghezze() {
    for (int v = 0; v < modello_->columnCount(); ++v) {
        TField* f = modello_->FieldForColumn(v);
        if (f->DisplayWidth <= 0)
            f->DisplayWidth = LarghezzaDefault(f);
        horizontalHeader()->resizeSection(v, f->DisplayWidth);
    }
}

TColor TQXTGrid::ColoreColonna(int colonna) const {
    TField* f = CampoColonna(colonna);
    if (!f)
        return 0;
    const auto it = aspetti_.find(f->FieldName().toUpper());
    return it == aspetti_.end() ? 0 : it->second.colore;
}

void TQXTGrid::SetColoreColonna(int colonna, TColor colore) {
    if (TField* f = CampoColonna(colonna)) {
        aspetti_[f->FieldName().toUpper()].colore = colore;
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
    if (colonna < 0)
        colonna = 0;
    if (riga < 0 || riga >= modello_->rowCount() || colonna >= modello_->columnCount())
        return;
    const QModelIndex i = modello_->index(riga, colonna);
    if (i == currentIndex())
        return;
    sincronizzando_ = true;
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    sincronizzando_ = false;
}

QString TQXTGrid::OrigineCampo(const TField* campo) const {
    if (!campo)
        return {};
    const int i = IndiceSenzaMaiuscole(CampiPersonalizzati, campo->FieldName());
    if (i >= 0 && i < CampiPersonalizzatiDecodifica.size())
        return CampiPersonalizzatiDecodifica[i];
    return campo->Origin().isEmpty() ? campo->FieldName() : campo->Origin();
}

// ---------------------------------------------------------------------------------------------
// Storing and applying the layout

void TQXTGrid::MemorizzaAspettoGriglia() {
    Memorizza(false);
}

void TQXTGrid::Memorizza(bool forza) {
    try {
        ScriviAspetto(forza);
    } catch (const EIBError& e) {
        Rifiutata(kErroreMemorizzazioneAspetto, e);
    }
}

void TQXTGrid::ScriviAspetto(bool forza) {
    TDataSet* ds = DatiVista();
    if (!ds || !ds->Active())
        return;
    TIBDatabase* db = DatabaseSettaggi();
    if (!db)
        return;
    const gridsql::Chiave k{situazione_, Utente, CodiceProgetto};
    const QString tabella = TabellaAspetto();

    std::vector<RigaAspetto> salvate;
    int misuraNome = 0, misuraOrigine = 0, misuraTitolo = 25;
    if (const AspettoLetto* s = Scritto(k.situazione, tabella)) {
        salvate = s->righe;
        misuraNome = s->misuraNome;
        misuraOrigine = s->misuraOrigine;
        misuraTitolo = s->misuraTitolo;
    } else {
        Passo p(db, gridsql::SqlLeggiAspetto(tabella, k, true), Passo::Lettura);
        p.q.ExecQuery();
        for (const TFieldDef& d : p.q.FieldDefs()) {
            if (d.Name.compare(QLatin1String("NOMECAMPO"), Qt::CaseInsensitive) == 0)
                misuraNome = d.Size;
            else if (d.Name.compare(QLatin1String("ORIGINE"), Qt::CaseInsensitive) == 0)
                misuraOrigine = d.Size;
            else if (d.Name.compare(QLatin1String("NOMECOLONNA"), Qt::CaseInsensitive) == 0 &&
                     d.Size > 0)
                misuraTitolo = std::min(25, d.Size);
        }
        salvate = LeggiRighe(p.q);
        p.Fine();
    }

    const auto taglia = [](const QString& s, int misura) {
        return misura > 0 ? s.left(misura) : s;
    };
    std::vector<RigaNuova> nuove;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Field(i);
        RigaNuova r;
        const QString nome = f->FieldName().toUpper();
        r.nome = taglia(nome, misuraNome);
        r.larghezza = LarghezzaColonna(i);
        r.posizione = i;
        r.nomeColonna = f->DisplayName().left(misuraTitolo);
        if (ModoOrdine == 2) {
            int k = 0;
            for (const TVoceOrdine& v : ListaOrdine) {
                if (v.Campo.isEmpty())
                    continue;
                if (v.Campo.compare(nome, Qt::CaseInsensitive) == 0) {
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
        r.origine = taglia(OrigineCampo(f).toUpper(), misuraOrigine);
        nuove.push_back(r);
    }

    if (!forza && !Cambiato(salvate, nuove, ModoOrdine, CampoOrdine, VersoOrdine, ListaOrdine))
        return;

    aspettoLetto_.reset();
    scritto_.reset();
    Passo w(db, gridsql::SqlCancellaAspetto(tabella, k));
    w.q.ExecQuery();
    TIBSQL ins;
    ins.Database = db;
    ins.Transaction = &w.tr;
    ins.SQL = gridsql::SqlInserisciAspetto(tabella, k);
    ins.Prepare();
    for (const RigaNuova& r : nuove) {
        TIBParams& p = ins.Params();
        p.Set(QStringLiteral("NOMECAMPO"), r.nome);
        p.Set(QStringLiteral("LARGHEZZA"), r.larghezza);
        p.Set(QStringLiteral("POSIZIONE"), r.posizione);
        p.Set(QStringLiteral("NOMECOLONNA"), r.nomeColonna);
        p.Set(QStringLiteral("ORDINAMENTO"), r.ordinamento ? QVariant(*r.ordinamento) : QVariant());
        p.Set(QStringLiteral("VISIBILE"), r.visibile);
        p.Set(QStringLiteral("COLORECOLONNA"), qlonglong(r.colore));
        p.Set(QStringLiteral("ORIGINE"), r.origine);
        ins.ExecQuery();
    }
    ins.Close();
    w.Fine();
    auto scritto = std::make_unique<AspettoLetto>();
    scritto->chiave = k;
    scritto->tabella = tabella;
    scritto->misuraNome = misuraNome;
    scritto->misuraOrigine = misuraOrigine;
    scritto->misuraTitolo = misuraTitolo;
    for (const RigaNuova& n : nuove)
        scritto->righe.push_back(ComeLetta(n));
    scritto_ = std::move(scritto);
}

bool TQXTGrid::ImpostaIndiceTabella() {
    auto* t = qobject_cast<TIBTable*>(sorgente_.data());
    if (!t)
        return false;
    QString campi;
    if (ModoOrdine == 2) {
        QStringList nomi;
        for (const TVoceOrdine& v : ListaOrdine)
            if (!v.Campo.isEmpty())
                nomi << v.Campo;
        campi = nomi.join(QLatin1Char(';'));
    } else {
        campi = CampoOrdine;
    }
    if (campi.isEmpty() || campi.compare(t->IndexFieldNames(), Qt::CaseInsensitive) == 0)
        return false;
    const bool aperta = t->Active();
    t->SetIndexFieldNames(campi); // an open table reopens, and its opening applies the layout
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
    if (!ds->Active()) {
        if (auto* q = qobject_cast<TIBQuery*>(ds);
            q && tipoTabella_ == 0 && !CondizioneRicerca.isEmpty())
            q->SQL << CondizioneRicerca;
        return;
    }
    if (tipoTabella_ == 1 && !FormRicerca && ImpostaIndiceTabella())
        return;

    if (TIBDatabase* db = DatabaseSettaggi()) {
        const gridsql::Chiave k{situazione_, Utente, CodiceProgetto};
        std::vector<RigaAspetto> righe;
        if (righeDellApertura && letto && letto->tabella == TabellaAspetto() &&
            letto->chiave.situazione == k.situazione && letto->chiave.utente == k.utente &&
            letto->chiave.progetto == k.progetto) {
            righe = std::move(letto->righe);
        } else {
            Passo p(db, gridsql::SqlLeggiAspetto(TabellaAspetto(), k, false), Passo::Lettura);
            p.q.ExecQuery();
            righe = LeggiRighe(p.q);
            p.Fine();
        }
        // A row that names a missing field, has an impossible position or a negative width is
        // skipped in both passes; the other rows still apply.
        const auto valida = [&](const RigaAspetto& r) -> TField* {
            TField* f = r.nome.isEmpty() ? nullptr : ds->FindField(r.nome);
            if (!f || !r.posizione || *r.posizione < 0 || *r.posizione >= ds->FieldCount() ||
                (r.larghezza && *r.larghezza < 0))
                return nullptr;
            return f;
        };
        ds->DisableControls();
        for (const RigaAspetto& r : righe)
            if (TField* f = valida(r))
                f->SetIndex(*r.posizione);
        for (const RigaAspetto& r : righe) {
            TField* f = valida(r);
            if (!f)
                continue;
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
            Protetto([&] { OrdinaDaDoppioClic(suTitoli, colonna, me->modifiers()); });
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
        w_->setUpdatesEnabled(false);
    }
    ~SenzaAggiornamenti() { w_->setUpdatesEnabled(!spento_); }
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
    const StatoOrdine prima = SalvaStatoOrdine();
    const bool ctrl = tasti.testFlag(Qt::ControlModifier);
    if (ModoOrdine == 0)
        ModoOrdine = 1;
    if (ctrl && ModoOrdine == 1) {
        // The single ordering becomes the first entry of the list.
        ListaOrdine.clear();
        if (!CampoOrdine.isEmpty())
            ListaOrdine.push_back({CampoOrdine, OrigineOrdine, PosizioneOrdine, VersoOrdine});
        CampoOrdine.clear();
        OrigineOrdine.clear();
        PosizioneOrdine = -1;
        VersoOrdine = 1;
        ModoOrdine = 2;
    } else if (!ctrl && ModoOrdine == 2) {
        const TVoceOrdine primo = ListaOrdine.empty() ? TVoceOrdine() : ListaOrdine.front();
        CampoOrdine = primo.Campo;
        OrigineOrdine = primo.Origine;
        PosizioneOrdine = primo.Posizione;
        VersoOrdine = primo.Verso;
        ListaOrdine.clear();
        ModoOrdine = 1;
    }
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
    StatoOrdine nuovo = SalvaStatoOrdine();
    if (ModoOrdine == 1) {
        nuovo.verso = (nome == CampoOrdine && VersoOrdine == 1) ? 2 : 1;
        nuovo.campo = nome;
        nuovo.origine = origine;
        nuovo.posizione = colonna;
    } else {
        auto it = std::find_if(nuovo.lista.begin(), nuovo.lista.end(), [&](const TVoceOrdine& v) {
            return v.Campo.compare(nome, Qt::CaseInsensitive) == 0;
        });
        if (it != nuovo.lista.end()) {
            it->Verso = it->Verso == 1 ? 2 : 1;
            it->Campo = nome;
            it->Origine = origine;
            it->Posizione = colonna;
        } else if (int(nuovo.lista.size()) < kMassimoVociOrdine) {
            nuovo.lista.push_back({nome, origine, colonna, 1});
        }
    }
    if (tipoTabella_ != 2 && !CampoConsentito(f->FieldName())) {
        RipristinaStatoOrdine(prima);
        return;
    }
    try {
        RipristinaStatoOrdine(nuovo);
        scritto_.reset();
        MemorizzaAspettoGriglia();
        // The grid is painted once, when the new order is in place: what the steps between would
        // scroll and paint (the query closed and reopened, the selected column brought into view)
        // is all painted over.
        const SenzaAggiornamenti unaVolta(viewport());
        if (tipoTabella_ == 0) {
            // The reopening takes the layout just stored instead of reading it back.
            riusaScritto_ = true;
            struct Fine {
                TQXTGrid* g;
                ~Fine() {
                    g->riusaScritto_ = false;
                    g->scritto_.reset();
                }
            } fine{this};
            RiapriQuery(true);
            SetSelectedIndex(colonna);
        } else if (tipoTabella_ == 2) {
            OrdinaInMemoria();
        } else if (tipoTabella_ == 1) {
            ImpostaIndiceTabella();
            CaricaAspettoGriglia();
        }
        ColoraTitoli();
    } catch (...) {
        RipristinaStatoOrdine(prima);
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
        MemorizzaAspettoGriglia();
        TDataSet* ds = sorgente_.data();
        if (ds && tipoTabella_ == 0) {
            CondizioneRicerca.clear();
            righeRicerca_.clear();
            parametriRicerca_.clear();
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
        TIBTransaction* tr = t->Transaction() ? t->Transaction()
                             : DatabaseDi(t)  ? DatabaseDi(t)->DefaultTransaction()
                                              : nullptr;
        if (tr && !tr->InTransaction())
            tr->StartTransaction();
        t->EmptyTable();
        t->Open();
        if (ds->Active()) {
            const TBookmark dove = ds->GetBookmark();
            ds->DisableControls();
            try {
                for (ds->First(); !ds->Eof(); ds->Next()) {
                    t->Append();
                    const int n = std::min(ds->FieldCount(), t->FieldCount());
                    for (int i = 0; i < n; ++i)
                        t->Field(i)->SetAsString(ds->Field(i)->AsString());
                    t->Post();
                }
            } catch (...) {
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
    if (c >= 0)
        SetLarghezzaColonna(c, LarghezzaColonna(c) / 2);
}

void TQXTGrid::PersonalizzaGriglia() {
    // Without a settings database there is no stored layout to customise.
    if (!DatabaseSettaggi())
        return;
    MemorizzaAspettoGriglia();
    TPQXTGridForm dialogo(this, TabellaAspetto(), situazione_, Utente, CodiceProgetto,
                          DatabaseSettaggi());
    QFont carattere = font();
    if (carattere.pointSizeF() > 10)
        carattere.setPointSize(10);
    dialogo.setFont(carattere);
    dialogo.setWindowTitle(QStringLiteral("Personalizzazione Griglia"));
    connect(dialogo.ButtonAspettoBase, &QAbstractButton::clicked, &dialogo,
            [this, &dialogo] { Protetto([&] { RipristinaAspettoBase(&dialogo); }); });
    ShowModal(&dialogo);
    CaricaAspettoGriglia();
}

void TQXTGrid::RipristinaPresentazione() {
    TDataSet* ds = DatiVista();
    aspetti_.clear();
    if (!ds || !ds->Active())
        return;
    ds->DisableControls();
    std::vector<TField*> campi(ds->Fields().begin(), ds->Fields().end());
    std::sort(campi.begin(), campi.end(),
              [](const TField* a, const TField* b) { return a->FieldNo() < b->FieldNo(); });
    for (TField* f : campi) {
        f->SetIndex(f->FieldNo());
        f->DisplayLabel.clear();
        f->DisplayWidth = 0;
        f->Visible = true;
    }
    ds->NotifyFieldsChanged();
    ds->EnableControls();
}

void TQXTGrid::RipristinaAspettoBase(TPQXTGridForm* dialogo) {
    {
        TAvQXTGrForm avviso(this);
        ShowModal(&avviso);
        if (avviso.Risultato != 1)
            return;
    }
    RipristinoInCorso = true;
    try {
        if (dialogo)
            dialogo->Rilascia();
        TDataSet* ds = sorgente_.data();
        const gridsql::Chiave k{situazione_, Utente, CodiceProgetto};
        if (TIBDatabase* db = DatabaseSettaggi()) {
            try {
                Passo p(db, gridsql::SqlCancellaAspetto(TabellaAspetto(), k));
                p.q.ExecQuery();
                TIBSQL posizioni;
                posizioni.Database = db;
                posizioni.Transaction = &p.tr;
                posizioni.SQL = gridsql::SqlCancellaPosizioni(TabellaPosizioneFinestre, k);
                posizioni.ExecQuery();
                p.Fine();
            } catch (const EIBError& e) {
                Rifiutata(kErroreRipristinoAspetto, e);
            }
        }
        // No personalisation is left: the ordering is decided again from the (empty) layout.
        ModoOrdine = 0;
        CampoOrdine.clear();
        OrigineOrdine.clear();
        PosizioneOrdine = -1;
        VersoOrdine = 1;
        ListaOrdine.clear();
        RipristinaPresentazione();
        if (ds && tipoTabella_ == 0) {
            CondizioneRicerca.clear();
            RiapriQuery(false);
        } else if (ds && tipoTabella_ == 1) {
            ds->Close();
            if (auto* t = qobject_cast<TIBTable*>(ds))
                t->SetIndexFieldNames(QString());
            ds->Open();
        } else if (ds && tipoTabella_ == 2) {
            // Closing an in-memory source would drop its rows: it only loses its filter.
            ModoOrdine = 1;
            ds->SetFiltered(false);
        }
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
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        event->accept();
        if (event->key() == Qt::Key_Home)
            Protetto([&] { VaiAllaPrimaRiga(); });
        else
            Protetto([&] { VaiAllUltimaRiga(); });
        return;
    }
    QTableView::keyPressEvent(event);
}

void TQXTGrid::VaiARiga(int riga) {
    if (riga < 0 || riga >= modello_->rowCount() || modello_->columnCount() == 0)
        return;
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
            if (avanzamento->Interrotto())
                break;
        }
        modello_->fetchMore(QModelIndex());
    }
    avanzamento.reset();
    VaiARiga(modello_->rowCount() - 1);
}

void TQXTGrid::StampaGriglia() {
    if (tipoTabella_ != 0) {
        ShowMessage(MsgType::Warning, kMessaggioVistaNonSupportata, MsgButtons::Ok, this);
        return;
    }
    MemorizzaAspettoGriglia();
    auto* q = qobject_cast<TIBQuery*>(sorgente_.data());
    // The job is the grid's; it goes when its dialog has closed, taking its layout file along.
    const std::unique_ptr<TQXTGridStampa> stampa = std::make_unique<TQXTGridStampa>(this);
    stampa->CodiceProgetto = CodiceProgetto;
    // The layout just stored: under the negative code while the layout memory is disabled.
    stampa->Situazione = situazione_;
    stampa->Utente = Utente;
    stampa->TitoloGriglia = NomeTabellaGriglia;
    // The print library runs the text it is given, with no parameters: a search's values go in
    // it as literals.
    stampa->SQLGriglia = q ? ricerca::ConValori(q->SQL, righeRicerca_, parametriRicerca_)
                                 .join(QStringLiteral("\r\n"))
                           : QString();
    stampa->DirectoryBase = DirectoryBase;
    stampa->DatabaseStampa = DatabaseSettaggi();
    TStQXTGridForm dialogo(this, stampa.get());
    dialogo.setFont(font());
    CenterOnScreen(&dialogo);
    ShowModal(&dialogo);
}
