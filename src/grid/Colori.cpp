/*
 * Converts between stored colour numbers and Qt colours. ColoreDaValore admits a database value as
 * a TColor, ColoreQt turns it into something to paint with, looking system indexes up in the
 * application's palette, and ColoreDaQt packs a QColor again.
 */
#include "Colori.h"

#include <QGuiApplication>
#include <QPalette>

std::optional<TColor> ColoreDaValore(const QVariant& valore) {
    if (valore.isNull() || !valore.isValid())
        return std::nullopt;
    bool ok = false;
    // Read as 64 bits so that both forms of a system colour can be told apart: 0x8000000F may
    // arrive as 2147483663 or as -2147483633, and adding 0x100000000 to the latter gives the same
    // 2147483663.
    const qlonglong v = valore.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (v >= 0 && v <= 0xFFFFFF)
        return TColor(v);
    if (v >= 0x80000000LL && v <= 0x800000FFLL)
        return TColor(v);
    // A system colour read back as a signed 32-bit number.
    if (v >= -0x80000000LL && v <= -0x80000000LL + 0xFF)
        return TColor(v + 0x100000000LL);
    return std::nullopt;
}

namespace {

QPalette::ColorRole RuoloDiSistema(unsigned indice) {
    switch (indice) {
    case 1: // desktop
        return QPalette::Dark;
    case 4:  // menu
    case 15: // button face
        return QPalette::Button;
    case 5: // window
        return QPalette::Base;
    case 6:  // window frame
    case 16: // button shadow
        return QPalette::Mid;
    case 7: // menu text
    case 8: // window text
        return QPalette::Text;
    case 13:
        return QPalette::Highlight;
    case 14:
        return QPalette::HighlightedText;
    case 18:
        return QPalette::ButtonText;
    case 20: // button highlight
        return QPalette::Light;
    case 23:
        return QPalette::ToolTipText;
    case 24:
        return QPalette::ToolTipBase;
    default:
        return QPalette::Window;
    }
}

} // namespace

QColor ColoreQt(TColor colore) {
    if (ColoreDiSistema(colore))
        return QGuiApplication::palette().color(RuoloDiSistema(colore & 0xFFu));
    // For example 0x77A4FF gives red 0xFF, green 0xA4 and blue 0x77.
    return QColor(int(colore & 0xFFu), int((colore >> 8) & 0xFFu), int((colore >> 16) & 0xFFu));
}

TColor ColoreDaQt(const QColor& colore) {
    const QColor c = colore.toRgb();
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}
