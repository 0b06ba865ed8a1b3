/*
 * Converts exact decimal values, held as a 64-bit count of units and a scale, to and from text,
 * doubles, integers and QVariants. Doubles and floats are first written as their shortest text,
 * and DecimalFromText does the parsing, rounding and overflow checks for them; integers go through
 * Rescaled. DecimalText is the way back and also gives the text of a Decimal inside a QVariant.
 * Conversions that can fail return an empty optional, not a clamped value. The QVariant converters
 * are registered at load or at the first DecimalVariant call, whichever comes first.
 */
#include "Decimal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace formats {

namespace {

// The index is the exponent, 0 to kMaxScale. 10^18 is the largest power of ten an int64_t holds,
// so a scale must pass ValidScale before it is used as an index.
constexpr int64_t kPow10[] = {1LL,
                              10LL,
                              100LL,
                              1000LL,
                              10000LL,
                              100000LL,
                              1000000LL,
                              10000000LL,
                              100000000LL,
                              1000000000LL,
                              10000000000LL,
                              100000000000LL,
                              1000000000000LL,
                              10000000000000LL,
                              100000000000000LL,
                              1000000000000000LL,
                              10000000000000000LL,
                              100000000000000000LL,
                              1000000000000000000LL};

bool ValidScale(int scale) {
    return scale >= 0 && scale <= Decimal::kMaxScale;
}

// Absolute value that also works for INT64_MIN, whose negation does not fit: -(v + 1) is 2^63 - 1,
// and the 1 is added back in unsigned arithmetic.
uint64_t Magnitude(int64_t v) {
    return v < 0 ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
}

bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The value as the text of a C number ("-12.5"), for the exact conversion to double.
std::string PlainText(const Decimal& d) {
    return DecimalText(d, QLatin1Char('.')).toStdString();
}

} // namespace

double Decimal::ToDouble() const {
    // Up to 2^53 both the units and the power of ten are exact doubles, and one division is
    // correctly rounded; beyond, the text is read, which rounds once too.
    if (ValidScale(scale) && Magnitude(units) <= (uint64_t(1) << 53))
        return double(units) / double(kPow10[scale]);
    // A scale out of range ends up here as well, and DecimalText then reads the units as a whole
    // number.
    const std::string text = PlainText(*this);
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

int Compare(const Decimal& a, const Decimal& b) {
    // If either scale is out of range the units are compared as they stand, which keeps kPow10
    // from being indexed outside its bounds.
    if (a.scale == b.scale || !ValidScale(a.scale) || !ValidScale(b.scale))
        return a.units < b.units ? -1 : (a.units > b.units ? 1 : 0);
    // Integer parts first, then the decimals aligned to kMaxScale digits; both parts carry the
    // sign of the value, so they compare in the same order as the values.
    const int64_t ia = a.units / kPow10[a.scale], ib = b.units / kPow10[b.scale];
    if (ia != ib)
        return ia < ib ? -1 : 1;
    // A remainder is below 10^scale, so the aligned value stays below 10^18 and cannot overflow.
    // 15 at scale 1 and 150 at scale 2 both give 1 and then 5 * 10^17, hence equal.
    const int64_t fa = (a.units % kPow10[a.scale]) * kPow10[Decimal::kMaxScale - a.scale];
    const int64_t fb = (b.units % kPow10[b.scale]) * kPow10[Decimal::kMaxScale - b.scale];
    return fa < fb ? -1 : (fa > fb ? 1 : 0);
}

std::optional<Decimal> Rescaled(const Decimal& d, int scale) {
    if (!ValidScale(scale) || !ValidScale(d.scale))
        return std::nullopt;
    if (scale == d.scale)
        return d;
    if (scale > d.scale) {
        int64_t units = 0;
        if (__builtin_mul_overflow(d.units, kPow10[scale - d.scale], &units))
            return std::nullopt;
        return Decimal{units, scale};
    }
    const int64_t p = kPow10[d.scale - scale];
    int64_t q = d.units / p;
    const int64_t r = d.units % p;
    // The remainder has the sign of the units, hence Magnitude. 125 at scale 1 going to scale 0
    // gives q 12 and r 5, and 5 * 2 >= 10 makes 13; -125 gives -13.
    if (Magnitude(r) * 2 >= uint64_t(p))
        q += d.units < 0 ? -1 : 1; // cannot overflow: q is at most INT64_MAX / 10
    return Decimal{q, scale};
}

std::optional<Decimal> DecimalFromText(const QString& s, QChar separator, int scale) {
    if (scale != -1 && !ValidScale(scale))
        return std::nullopt;
    const int n = int(s.size());
    int i = 0;
    while (i < n && s[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        negative = s[i++] == QLatin1Char('-');
    std::string mantissa; // significant digits, without leading zeros
    // digits also counts the leading zeros that mantissa leaves out, so "0" is a number while a
    // lone separator is refused.
    int digits = 0, decimals = 0;
    for (; i < n && IsAsciiDigit(s[i]); ++i, ++digits)
        if (!(mantissa.empty() && s[i] == QLatin1Char('0')))
            mantissa += char(s[i].unicode());
    if (i < n && s[i] == separator) {
        for (++i; i < n && IsAsciiDigit(s[i]); ++i, ++digits, ++decimals)
            if (!(mantissa.empty() && s[i] == QLatin1Char('0')))
                mantissa += char(s[i].unicode());
    }
    if (digits == 0)
        return std::nullopt;
    long exponent = 0;
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
            negativeExponent = s[i++] == QLatin1Char('-');
        const int first = i;
        for (; i < n && IsAsciiDigit(s[i]); ++i) {
            exponent = exponent * 10 + (s[i].unicode() - u'0');
            // The cap keeps the exponent from overflowing a long; a larger one is refused whatever
            // its sign.
            if (exponent > 100000)
                return std::nullopt;
        }
        if (i == first)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    while (i < n && s[i] == QLatin1Char(' '))
        ++i;
    if (i != n)
        return std::nullopt;

    // value = mantissa * 10^power
    const long power = exponent - decimals;
    // With no scale asked, just enough decimals are taken: "1,5E-3" has mantissa 15, one decimal
    // and power -4, so it becomes 15 units at scale 4. A positive power gives scale 0.
    if (scale < 0)
        scale = int(std::clamp(-power, 0L, long(Decimal::kMaxScale)));
    const long shift = power + scale; // units = mantissa * 10^shift
    bool roundUp = false;
    if (shift < 0) {
        const auto drop = size_t(-shift);
        // Dropping more digits than there are leaves less than a tenth of a unit, which is zero.
        // Dropping exactly all of them still looks at the first: 0.05 at scale 1 has mantissa "5"
        // and drop 1, and rounds up to 0.1.
        if (drop > mantissa.size()) {
            mantissa.clear();
        } else {
            roundUp = mantissa[mantissa.size() - drop] >= '5';
            mantissa.resize(mantissa.size() - drop);
        }
    }
    // 2^63, the magnitude of INT64_MIN. The loops let it through, and it is refused for a positive
    // value only after rounding.
    constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
    uint64_t m = 0;
    for (const char c : mantissa) {
        const auto digit = uint64_t(c - '0');
        if (m > (kLimit - digit) / 10)
            return std::nullopt;
        m = m * 10 + digit;
    }
    // Stopping when m is 0 accepts a zero with a large exponent without running through all the
    // shifts.
    for (long k = 0; k < shift && m != 0; ++k) {
        if (m > kLimit / 10)
            return std::nullopt;
        m *= 10;
    }
    if (roundUp)
        ++m;
    if (m > kLimit || (m == kLimit && !negative))
        return std::nullopt;
    const int64_t units =
        m == kLimit ? std::numeric_limits<int64_t>::min() : (negative ? -int64_t(m) : int64_t(m));
    return Decimal{units, scale};
}

std::optional<Decimal> DecimalFromDouble(double v, int scale) {
    if (!std::isfinite(v))
        return std::nullopt;
    char buf[64];
    // The shortest text may be in exponent form, such as "1e+20", which DecimalFromText reads too.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return DecimalFromText(QString::fromLatin1(buf, res.ptr - buf), QLatin1Char('.'), scale);
}

std::optional<Decimal> DecimalFromInteger(int64_t v, int scale) {
    return Rescaled(Decimal{v, 0}, scale);
}

QString DecimalText(const Decimal& d, QChar separator) {
    const int scale = ValidScale(d.scale) ? d.scale : 0;
    QString digits = QString::number(Magnitude(d.units));
    // Pads so that at least one digit stands before the point: 5 units at scale 2 become "005",
    // written as "0", the separator and "05".
    if (digits.size() <= scale)
        digits.prepend(QString(scale + 1 - digits.size(), QLatin1Char('0')));
    QString text = d.units < 0 ? QStringLiteral("-") : QString();
    text += QStringView(digits).left(digits.size() - scale);
    qsizetype end = digits.size();
    while (end > digits.size() - scale && digits[end - 1] == QLatin1Char('0'))
        --end;
    if (end > digits.size() - scale) {
        text += separator;
        text += QStringView(digits).mid(digits.size() - scale, end - (digits.size() - scale));
    }
    return text;
}

namespace {

// The conversions of a Decimal in a QVariant, registered once however many libraries of the
// process carry this code.
bool RegisterConversions() {
    static const bool registered = [] {
        const QMetaType from = QMetaType::fromType<Decimal>();
        if (!QMetaType::hasRegisteredConverterFunction(from, QMetaType::fromType<double>()))
            QMetaType::registerConverter<Decimal, double>(
                [](const Decimal& d) { return d.ToDouble(); });
        // Rounds half away from zero, so 12.5 reads as 13. For a scale out of range Rescaled is
        // empty and the raw units are given.
        if (!QMetaType::hasRegisteredConverterFunction(from, QMetaType::fromType<qlonglong>()))
            QMetaType::registerConverter<Decimal, qlonglong>(
                [](const Decimal& d) { return qlonglong(Rescaled(d, 0).value_or(d).units); });
        if (!QMetaType::hasRegisteredConverterFunction(from, QMetaType::fromType<int>()))
            QMetaType::registerConverter<Decimal, int>(
                [](const Decimal& d) { return int(Rescaled(d, 0).value_or(d).units); });
        if (!QMetaType::hasRegisteredConverterFunction(from, QMetaType::fromType<QString>()))
            QMetaType::registerConverter<Decimal, QString>(
                [](const Decimal& d) { return DecimalText(d, QLatin1Char('.')); });
        return true;
    }();
    return registered;
}

[[maybe_unused]] const bool kRegisteredAtLoad = RegisterConversions();

} // namespace

QVariant DecimalVariant(const Decimal& d) {
    // Covers a call from another unit's static initialiser that runs before kRegisteredAtLoad is
    // set up.
    RegisterConversions();
    return QVariant::fromValue(d);
}

bool IsDecimalVariant(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<Decimal>();
}

// bool is not in the list, so DecimalOf gives nothing for it.
bool IsIntegerVariant(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

std::optional<Decimal> DecimalOf(const QVariant& v, int scale) {
    if (IsIntegerVariant(v)) {
        // toLongLong would turn a value above INT64_MAX into a negative one.
        if (v.metaType().id() == QMetaType::ULongLong &&
            v.toULongLong() > uint64_t(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return DecimalFromInteger(v.toLongLong(), std::max(scale, 0));
    }
    switch (v.metaType().id()) {
    case QMetaType::Double:
        return DecimalFromDouble(v.toDouble(), scale);
    case QMetaType::Float: {
        // The float's own shortest text: 0.1f is 0.1, not the double it widens to.
        const float f = v.toFloat();
        if (!std::isfinite(f))
            return std::nullopt;
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, f);
        return DecimalFromText(QString::fromLatin1(buf, res.ptr - buf), QLatin1Char('.'), scale);
    }
    default:
        break;
    }
    if (IsDecimalVariant(v)) {
        const Decimal d = v.value<Decimal>();
        return scale < 0 ? std::optional<Decimal>(d) : Rescaled(d, scale);
    }
    return std::nullopt;
}

} // namespace formats
