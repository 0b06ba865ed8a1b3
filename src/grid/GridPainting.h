#pragma once
// Cell and title painting for the views of the toolkit: one line of text laid out from the
// font's own advances and drawn as one run of glyphs, the cells (background, selection, focus
// frame, text and the grid lines at their right and bottom edge) and the flat style of titles
// and scroll bars. What a view's cells are painted with is read once at the start of each
// paint (TAspettoCelle), not per cell.

#include "Colori.h"

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QPointF>
#include <QProxyStyle>
#include <QRawFont>
#include <QStyledItemDelegate>

#include <vector>

class QPainter;
class QRect;

namespace griddisegno {

// Text that the view's font draws glyph by glyph: printable characters of the Latin scripts,
// each with a glyph of its own in the font. Anything else goes through the full text layout.
bool TestoSemplice(const QString& testo);

// One line of simple text in the rectangle, laid out from the font's own advances (kerning
// included) and drawn as one run of glyphs, where the painter would draw it. With `taglia`, text
// that overflows the rectangle is clipped at its edges; without it, text wider than the rectangle
// is left undrawn (the caller shortens it) and a line taller than the rectangle overflows it as
// the painter's would. False when nothing was drawn: the text is not simple, a character has no
// glyph of its own in the font, or it is too wide. `glifi` and `posizioni` are working space.
bool RigaDiGlifi(QPainter* p, const QRect& r, int allineamento, const QString& testo,
                 const QRawFont& raw, bool taglia, std::vector<quint32>& glifi,
                 std::vector<QPointF>& posizioni);

} // namespace griddisegno

// What the cells of a view are painted with, read by the view at the start of each paint: the
// style's grid line colour and text margin, the view's font and its raw glyphs, and the
// background of each view column (0: the view's own).
struct TAspettoCelle {
    QColor linee;
    int margine = 0;
    QFont font;
    QRawFont grezzo;
    std::vector<TColor> sfondi;
};

// The cells: background, selection, focus frame and one line of text clipped at the cell's
// edges, drawn straight with the painter (no text layout of the style per cell), and the grid
// lines at the right and bottom edge of each cell, as short solid strokes: a line the whole
// height of the view is split by the raster engine across its worker threads, which costs more
// than drawing it.
class TQXTGridDelegato : public QStyledItemDelegate {
public:
    // `aspetto` is the view's, filled before each paint; it outlives the delegate.
    TQXTGridDelegato(const TAspettoCelle* aspetto, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    // One line of text in the rectangle, clipped at its edges: one run of glyphs when it can, the
    // painter's text layout for the rest and for text in another font than the view's.
    void Testo(QPainter* p, const QRect& r, int allineamento, const QString& testo,
               const QFont& font) const;

    const TAspettoCelle* aspetto_;
    mutable std::vector<quint32> glifi_;
    mutable std::vector<QPointF> posizioni_;
};

// The titles and the scroll bars, flat: title backgrounds, groove, buttons and handle are
// filled rectangles with one-pixel edges; title texts are drawn as the cells' text (the base
// style's when they do not fit), arrows are the base style's, and every part lies where the base
// style puts it.
class TQXTGridStile : public QProxyStyle {
public:
    // One for all the views: each proxy makes a base style of its own. It goes with the
    // application, or with this library if the library is unloaded first (its code goes then).
    static TQXTGridStile* Condiviso();

    void drawControl(ControlElement elemento, const QStyleOption* opzione, QPainter* p,
                     const QWidget* w) const override;
    void drawComplexControl(ComplexControl controllo, const QStyleOptionComplex* opzione,
                            QPainter* p, const QWidget* w) const override;

private:
    // The raw font of the titles' font, made again when that font changes.
    const QRawFont& FontGrezzo(const QFont& font) const;

    mutable QFont fontGrezzo_;
    mutable QRawFont grezzo_;
    mutable std::vector<quint32> glifi_;
    mutable std::vector<QPointF> posizioni_;
};

// The titles and the indicator column of a view. Every title is one line in the header's font,
// and the indicator shows one mark ("\u25B6" on the current row, nothing on the others): one
// section measured gives the size of all of them, where the base header would measure up to two
// hundred sections each time its titles change. The measures are kept for all the views.
class TQXTGridTitoli : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

    // The view asks for it at every change of its geometry (a dozen times while it opens): the
    // measure is kept for as long as what it is made of stays the same.
    QSize sizeHint() const override;

private:
    // The indicator's width (section -1) or the height of the title of the section. A measure
    // depends on the fonts, the style and the title only: it is taken once for all the grids.
    int Misura(int sezione) const;
    int Prendi(int sezione) const;
};
