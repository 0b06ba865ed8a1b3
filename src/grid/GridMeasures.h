#pragma once
// The measures that every grid of the process takes again and again with the same inputs: the
// advance of a text in a font (the default column widths) and the sizes of the header sections
// (the title height, the indicator's width). Each is taken once and kept, process-wide, under
// the values it is made of: a font by its description, a style by its class and name, the text
// itself. Nothing is keyed by the address of an object, which a later object may take over.

#include <QFont>
#include <QHash>
#include <QString>

#include <functional>

class QStyle;

namespace gridmisure {

// A font as a value: its full description (family, size, weight, style and the rest).
QString ChiaveFont(const QFont& font);
// A style as a value: its class and its name.
QString ChiaveStile(const QStyle* stile);

// The advance of a text in a font.
int Avanzamento(const QFont& font, const QString& testo);

// What the size of a header section depends on.
struct ChiaveSezione {
    QString font;       // the header's font
    QString stile;      // the style that measures it
    QString testo;      // the title; empty for the indicator
    QString fontTitolo; // the title's own font, when it has one
    int genere = 0;     // 0 the indicator; 1 a title, | 2 own font, | 4 icon, | 8 sort mark
    bool operator==(const ChiaveSezione& o) const {
        return genere == o.genere && testo == o.testo && font == o.font &&
               fontTitolo == o.fontTitolo && stile == o.stile;
    }
};
size_t qHash(const ChiaveSezione& k, size_t seme = 0);

// The measure kept under `k`; `misura` takes it the first time.
int MisuraSezione(const ChiaveSezione& k, const std::function<int()>& misura);

} // namespace gridmisure
