#pragma once
// An exact decimal number: the value of a NUMERIC or DECIMAL column, a 64-bit count of units of
// 10^-scale as the database keeps it, carried exactly from the fetch to the screen and back into
// a statement. Floating-point columns stay doubles.
//
// In a QVariant it converts to double, qlonglong, int and QString (digits with a point, as
// statements want numbers), so toDouble(), canConvert<double>() and toString() work on it; two
// of them compare exactly, whatever their scales.

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace formats {

struct Decimal {
    static constexpr int kMaxScale = 18;

    int64_t units = 0; // the value times 10^scale
    int scale = 0;     // digits after the point, 0..kMaxScale

    double ToDouble() const;
};

// -1, 0 or 1; 1.5 (scale 1) equals 1.50 (scale 2).
int Compare(const Decimal& a, const Decimal& b);
inline bool operator==(const Decimal& a, const Decimal& b) {
    return Compare(a, b) == 0;
}
inline bool operator!=(const Decimal& a, const Decimal& b) {
    return Compare(a, b) != 0;
}
inline bool operator<(const Decimal& a, const Decimal& b) {
    return Compare(a, b) < 0;
}
inline bool operator>(const Decimal& a, const Decimal& b) {
    return Compare(a, b) > 0;
}
inline bool operator<=(const Decimal& a, const Decimal& b) {
    return Compare(a, b) <= 0;
}
inline bool operator>=(const Decimal& a, const Decimal& b) {
    return Compare(a, b) >= 0;
}

// The value with `scale` digits after the point, rounded half away from zero; empty when it
// does not fit in 64 bits or the scale is outside 0..kMaxScale.
std::optional<Decimal> Rescaled(const Decimal& d, int scale);

// Text to an exact value: optional blanks, a sign, digits with `separator` before the decimals,
// an optional exponent ("1,5E-3"), optional blanks. With a scale of 0..kMaxScale the value is
// rounded half away from zero to it; with -1 it keeps the decimals it has (rounded to
// kMaxScale beyond). Empty when the text is no such number or the value does not fit.
std::optional<Decimal> DecimalFromText(const QString& s, QChar separator, int scale = -1);
// A double as its shortest round-trip decimal text reads (0.285 is 0.285, not 0.28499...).
std::optional<Decimal> DecimalFromDouble(double v, int scale = -1);
std::optional<Decimal> DecimalFromInteger(int64_t v, int scale = 0);

// Digits with `separator` before the decimals; decimals that are zero at the end are left out,
// "0" for zero ("-0,05", "12345678901234,5678", "12,5" for 12.50).
QString DecimalText(const Decimal& d, QChar separator);

// Whether the QVariant holds one of Qt's integer types (any width, signed or not).
bool IsIntegerVariant(const QVariant& v);

QVariant DecimalVariant(const Decimal& d);
bool IsDecimalVariant(const QVariant& v);
// The exact value of a number in a QVariant (a Decimal, an integer, a double or a float),
// rescaled when a scale is given; empty for anything else and for what does not fit.
std::optional<Decimal> DecimalOf(const QVariant& v, int scale = -1);

} // namespace formats

Q_DECLARE_METATYPE(formats::Decimal)
