#pragma once
// Colours as the grid stores them: a 32-bit value with red in the low byte and blue in the high
// byte (0x00BBGGRR), or a system colour (0x800000nn, nn the index of the system colour). The one
// place where such a value becomes a QColor and back.

#include <QColor>
#include <QVariant>

#include <cstdint>
#include <optional>

using TColor = uint32_t;

constexpr TColor clRed = 0x000000FF;
constexpr TColor clYellow = 0x0000FFFF;
constexpr TColor clBackground = 0x80000001; // the desktop background
constexpr TColor clWindow = 0x80000005;
constexpr TColor clBtnFace = 0x8000000F;

// Light red (red 243, green 180, blue 180) and light orange (red 255, green 164, blue 119): the
// titles of the second and of every further ordering column.
constexpr TColor kColoreSecondoOrdine = 0xB4B4F3;
constexpr TColor kColoreAltriOrdini = 0x77A4FF;

constexpr bool ColoreDiSistema(TColor c) {
    return (c & 0xFF000000u) == 0x80000000u;
}

// A stored number as a colour: an RGB value (0 to 0xFFFFFF) or a system colour (0x80000000 to
// 0x800000FF, also accepted as the negative 32-bit number it is on the platform). Anything else,
// and a null or non-numeric value, is no colour.
std::optional<TColor> ColoreDaValore(const QVariant& valore);

// The colour to paint with; system colours come from the application's palette.
QColor ColoreQt(TColor colore);
// An opaque QColor as a stored colour.
TColor ColoreDaQt(const QColor& colore);
