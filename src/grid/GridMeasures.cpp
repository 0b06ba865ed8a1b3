/*
 * Keeps text widths and header sizes in process-wide tables, so that repeated measuring becomes a
 * lookup. ChiaveFont and ChiaveStile supply the value keys. The tables are plain statics without a
 * lock, so the functions belong on one thread.
 */
#include "GridMeasures.h"

#include <QFontMetrics>
#include <QStyle>

#include <utility>

namespace gridmisure {

QString ChiaveFont(const QFont& font) {
    // The description is built anew for each font; the grids ask for the same few fonts over
    // and over, the last one is kept.
    static QFont ultimo;
    static QString chiave;
    static bool valida = false;
    if (!valida || !(font == ultimo)) {
        ultimo = font;
        chiave = font.key();
        valida = true;
    }
    return chiave;
}

QString ChiaveStile(const QStyle* stile) {
    if (!stile)
        return {};
    return QLatin1String(stile->metaObject()->className()) + QLatin1Char('/') + stile->name();
}

int Avanzamento(const QFont& font, const QString& testo) {
    static QHash<std::pair<QString, QString>, int> misure;
    std::pair<QString, QString> chiave{ChiaveFont(font), testo};
    if (const auto i = misure.constFind(chiave); i != misure.constEnd())
        return *i;
    // A full table is emptied as a whole, which bounds its memory; later calls simply measure
    // again.
    if (misure.size() >= 4096)
        misure.clear();
    const int a = QFontMetrics(font).horizontalAdvance(testo);
    misure.insert(std::move(chiave), a);
    return a;
}

// fontTitolo is left out of the hash. Keys that differ only there collide, and operator== still
// tells them apart.
size_t qHash(const ChiaveSezione& k, size_t seme) {
    return qHashMulti(seme, k.font, k.stile, k.testo, k.genere);
}

int MisuraSezione(const ChiaveSezione& k, const std::function<int()>& misura) {
    static QHash<ChiaveSezione, int> misure;
    if (const auto i = misure.constFind(k); i != misure.constEnd())
        return *i;
    // Measured before the table is changed, so an exception from misura stores nothing.
    const int m = misura();
    if (misure.size() >= 1024)
        misure.clear();
    misure.insert(k, m);
    return m;
}

} // namespace gridmisure
