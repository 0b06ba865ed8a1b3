/*
 * Paints grid cells, header titles and scroll bars with plain fills and single glyph runs, and
 * measures header sections. Cells and titles both try RigaDiGlifi first; when it refuses a text,
 * cells fall back on QPainter::drawText and titles on the base style. The delegate reads colours,
 * margin and fonts through a pointer to the view's TAspettoCelle, which has to be filled before
 * painting starts. Delegate and style reuse mutable glyph buffers, so one object cannot paint from
 * two threads at once.
 */
#include "GridPainting.h"

#include "GridMeasures.h"

#include <QApplication>
#include <QGlyphRun>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace griddisegno {

// Accepts 0x20 to 0x7E and 0xA0 to 0x24F. Surrogates lie above that, so in accepted text each
// QChar is a whole character, as RigaDiGlifi needs. Empty text passes; its callers here filter it
// out beforehand.
bool TestoSemplice(const QString& testo) {
    for (const QChar c : testo) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0x24F)
            return false;
    }
    return true;
}

bool RigaDiGlifi(QPainter* p, const QRect& r, int allineamento, const QString& testo,
                 const QRawFont& raw, bool taglia, std::vector<quint32>& glifi,
                 std::vector<QPointF>& posizioni) {
    const int n = int(testo.size());
    if (!raw.isValid() || !TestoSemplice(testo))
        return false;
    glifi.resize(size_t(n));
    int quanti = n;
    // `quanti` goes in as the room in the buffer and comes back as the glyph count, which must
    // equal n to match glyphs with characters. Index 0 is the font's missing glyph: one is enough
    // to refuse the line.
    if (!raw.glyphIndexesForChars(testo.constData(), n, glifi.data(), &quanti) || quanti != n ||
        std::find(glifi.begin(), glifi.end(), 0u) != glifi.end())
        return false;
    posizioni.resize(size_t(n));
    raw.advancesForGlyphIndexes(glifi.data(), posizioni.data(), n, QRawFont::KernedAdvances);
    qreal x = 0;
    // The buffer arrives holding advances and is turned in place into pen positions: advances 7, 5
    // and 6 become 0, 7 and 12, and x ends as the line's width, 18.
    for (QPointF& pos : posizioni) {
        const qreal avanzamento = pos.x();
        pos = QPointF(x, 0);
        x += avanzamento;
    }
    const qreal altezza = raw.ascent() + raw.descent();
    // Tested before the painter is touched, because false promises the caller that nothing was
    // drawn.
    if (!taglia && x > r.width())
        return false;
    const bool esce = taglia && (x > r.width() || altezza > r.height());
    qreal x0 = r.left();
    // Left plus width is used because QRect::right() is one pixel less. Centred text 60 wide in a
    // width of 50 starts 5 pixels before the rectangle, and the clip cuts both ends.
    if (allineamento & Qt::AlignRight)
        x0 = r.left() + r.width() - x;
    else if (allineamento & Qt::AlignHCenter)
        x0 = r.left() + (r.width() - x) / 2;
    // y is the baseline, not the top of the line: with height 20, ascent 11 and descent 3,
    // centring gives 3 + 11, so 14 below the top.
    qreal y = r.top() + raw.ascent();
    if (allineamento & Qt::AlignBottom)
        y = r.top() + r.height() - raw.descent();
    else if (allineamento & Qt::AlignVCenter)
        y = r.top() + (r.height() - altezza) / 2 + raw.ascent();
    QGlyphRun riga;
    riga.setRawFont(raw);
    // setRawData does not copy: the run points into the two buffers, which must stay unchanged
    // until drawGlyphRun is done.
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

} // namespace griddisegno

using griddisegno::RigaDiGlifi;

// ---------------------------------------------------------------------------------------------
// The cells

TQXTGridDelegato::TQXTGridDelegato(const TAspettoCelle* aspetto, QObject* parent)
    : QStyledItemDelegate(parent), aspetto_(aspetto) {}

void TQXTGridDelegato::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QRect r = option.rect;
    const QRect cella = r.adjusted(0, 0, -1, -1);
    const bool selezionata = option.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup gruppo =
        !option.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
        : option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                      : QPalette::Inactive;
    if (selezionata) {
        painter->fillRect(cella, option.palette.brush(gruppo, QPalette::Highlight));
    } else if (const size_t c = size_t(index.column()); c < aspetto_->sfondi.size()) {
        // Colour 0 paints nothing, so whatever the view has drawn beneath stays visible.
        if (const TColor colore = aspetto_->sfondi[c])
            painter->fillRect(cella, ColoreQt(colore));
    }
    const QString testo = index.data(Qt::DisplayRole).toString();
    if (!testo.isEmpty()) {
        const QVariant allineamento = index.data(Qt::TextAlignmentRole);
        const int a =
            allineamento.isValid() ? allineamento.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
        painter->setPen(
            option.palette.color(gruppo, selezionata ? QPalette::HighlightedText : QPalette::Text));
        const int m = aspetto_->margine;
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
    // The bottom stroke stops a pixel short so that the corner is painted once. In a 100 by 20
    // cell at the origin, the strokes cover x 99, y 0 to 19, and y 19, x 0 to 98; `cella` leaves
    // both free.
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), aspetto_->linee);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width() - 1, 1), aspetto_->linee);
}

void TQXTGridDelegato::Testo(QPainter* p, const QRect& r, int allineamento, const QString& testo,
                             const QFont& font) const {
    // `grezzo` belongs to the view's font, so a cell with another font must not use its glyphs.
    // Overflow is clipped, not refused, so a refusal comes from the characters or the raw font;
    // drawText then clips at the rectangle too.
    if (font != aspetto_->font ||
        !RigaDiGlifi(p, r, allineamento, testo, aspetto_->grezzo, true, glifi_, posizioni_))
        p->drawText(r, allineamento | Qt::TextSingleLine, testo);
}

// ---------------------------------------------------------------------------------------------
// The flat titles and scroll bars

TQXTGridStile* TQXTGridStile::Condiviso() {
    // Settles which owner deletes the style. If the application goes first, it deletes its child
    // and the QPointer turns null, so nothing is deleted here; otherwise this destructor deletes
    // the style, which removes itself from its parent.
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

void TQXTGridStile::drawControl(ControlElement elemento, const QStyleOption* opzione, QPainter* p,
                                const QWidget* w) const {
    if (elemento == CE_HeaderLabel) {
        // A plain title that fits its section goes out as one run of glyphs, as the cells do;
        // titles with an icon, in bold, disabled or cut short are the base style's.
        const auto* titolo = qstyleoption_cast<const QStyleOptionHeader*>(opzione);
        if (titolo && titolo->icon.isNull() && !titolo->state.testFlag(State_On) &&
            titolo->state.testFlag(State_Enabled)) {
            if (titolo->text.isEmpty())
                return;
            // The pen is put back in both outcomes, since the base style may still have to draw
            // this title.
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

void TQXTGridStile::drawComplexControl(ComplexControl controllo, const QStyleOptionComplex* opzione,
                                       QPainter* p, const QWidget* w) const {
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
    // The sides leave out the top and bottom rows: a 10 by 10 box has an 8 by 8 fill and sides 8
    // high. Below 2 pixels there is no room for two edges.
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
        // This class does not override subControlRect, so the base style decides the geometry and
        // the drawn parts match the areas that answer the mouse.
        const QRect r = subControlRect(CC_ScrollBar, barra, b.parte, w);
        const bool premuto =
            barra->activeSubControls.testFlag(b.parte) && barra->state.testFlag(State_Sunken);
        riquadro(r, premuto ? pulsante.darker(115) : pulsante);
        QStyleOption freccia;
        freccia.QStyleOption::operator=(*barra);
        freccia.rect = r.adjusted(3, 3, -3, -3);
        // The darker fill already shows the press; left set, the flag could make the base style
        // draw a pressed arrow too.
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

// The reference is to the one cached font, so a later call with a different font changes what it
// refers to.
const QRawFont& TQXTGridStile::FontGrezzo(const QFont& font) const {
    if (!grezzo_.isValid() || !(font == fontGrezzo_)) {
        fontGrezzo_ = font;
        grezzo_ = QRawFont::fromFont(font);
    }
    return grezzo_;
}

// ---------------------------------------------------------------------------------------------
// The titles and the indicator column

QSize TQXTGridTitoli::sizeHint() const {
    // Polishing can change the font and the style, and both enter the key that Misura builds.
    ensurePolished();
    if (orientation() == Qt::Vertical)
        return {Misura(-1), length()};
    // Takes the first visible section in visual order as the measure for all titles; with none
    // visible, the height is 0.
    for (int v = 0; v < count(); ++v) {
        const int sezione = logicalIndex(v);
        if (!isSectionHidden(sezione))
            return {length(), Misura(sezione)};
    }
    return {length(), 0};
}

// The key must hold whatever the measure depends on: anything more that Prendi comes to read has
// to be added here, or a measure taken for another state could be returned.
int TQXTGridTitoli::Misura(int sezione) const {
    gridmisure::ChiaveSezione k;
    k.font = gridmisure::ChiaveFont(font());
    const QStyle* s = style();
    if (const auto* proxy = qobject_cast<const QProxyStyle*>(s))
        s = proxy->baseStyle(); // the grid's own style measures as its base
    k.stile = gridmisure::ChiaveStile(s);
    if (sezione >= 0 && model()) {
        const Qt::Orientation o = orientation();
        k.testo = model()->headerData(sezione, o, Qt::DisplayRole).toString();
        const QVariant f = model()->headerData(sezione, o, Qt::FontRole);
        if (f.isValid())
            k.fontTitolo = gridmisure::ChiaveFont(f.value<QFont>());
        // Bit flags: 1 a title, 2 a font of its own, 4 an icon, 8 the sort arrow. A sorted title
        // with its own font and no icon gives 11.
        k.genere = 1 | (f.isValid() ? 2 : 0) |
                   (model()->headerData(sezione, o, Qt::DecorationRole).isNull() ? 0 : 4) |
                   (isSortIndicatorShown() && sortIndicatorSection() == sezione ? 8 : 0);
    }
    return gridmisure::MisuraSezione(k, [&] { return Prendi(sezione); });
}

int TQXTGridTitoli::Prendi(int sezione) const {
    int m = 0;
    if (sezione < 0) {
        QStyleOptionHeader opzione;
        initStyleOption(&opzione);
        opzione.text = QStringLiteral("\u25B6");
        opzione.textAlignment = Qt::AlignCenter;
        m = style()->sizeFromContents(QStyle::CT_HeaderSection, &opzione, QSize(), this).width();
    } else {
        m = sectionSizeFromContents(sezione).height();
    }
    return m;
}
