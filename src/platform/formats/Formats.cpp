/*
 * Turns typed text into numbers, dates and times and back, and converts between QString and
 * Windows-1252 bytes. Separators and patterns are read at each call from one shared Settings
 * object, returned by Current(), so a change there affects both reading and writing. Numbers are
 * formatted through Digits, a string of decimal digits with a point position, which doubles and
 * exact Decimals both become before rounding, grouping and masks are applied. Date patterns are
 * interpreted by AppendFormatted. The Try functions return an empty optional on bad input, and
 * their throwing partners raise EConvertError.
 */
#include "Formats.h"

#include <QStringList>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace formats {

// The object is created at the first call, so it can be used during static initialisation. The
// reference is writable: settings are changed through it.
Settings& Current() {
    static Settings settings;
    return settings;
}

// Assigns into the existing object, so references already obtained from Current() stay valid and
// see the defaults.
void SetModuleDefaults() {
    Current() = Settings{};
}

namespace {

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Only the plain space counts as a blank; a tab or a no-break space makes the readers refuse the
// text.
void SkipBlanks(const QString& s, int& pos) {
    while (pos < s.size() && s[pos] == QLatin1Char(' '))
        ++pos;
}

// Reads the common integer grammar into a magnitude and a sign. Decimal magnitudes are limited to
// `decimalLimit` (the magnitude of the most negative value); hexadecimal ones to `hexLimit` and
// are later taken as two's complement, as the original conversion does ("$FFFFFFFF" is -1).
struct ScannedInt {
    bool negative = false;
    bool hex = false;
    uint64_t magnitude = 0;
};

// Accepts leading blanks, one sign, then plain digits or a "$" or "0x" prefix with hexadecimal
// ones. The digits must run to the end of the text, so trailing blanks are refused, unlike in
// TryStrToFloat. The result is the bare magnitude; the callers apply the sign and the final range
// check, because "-2147483648" is valid for 32 bits and "2147483648" is not.
std::optional<ScannedInt> ScanInteger(const QString& s, uint64_t decimalLimit, uint64_t hexLimit) {
    ScannedInt r;
    int pos = 0;
    SkipBlanks(s, pos);
    if (pos < s.size() && (s[pos] == QLatin1Char('+') || s[pos] == QLatin1Char('-'))) {
        r.negative = s[pos] == QLatin1Char('-');
        ++pos;
    }
    if (pos < s.size() && s[pos] == QLatin1Char('$')) {
        r.hex = true;
        ++pos;
    } else if (pos + 1 < s.size() && s[pos] == QLatin1Char('0') &&
               (s[pos + 1] == QLatin1Char('x') || s[pos + 1] == QLatin1Char('X'))) {
        r.hex = true;
        pos += 2;
    }
    const int first = pos;
    if (r.hex) {
        for (; pos < s.size(); ++pos) {
            const int h = HexValue(s[pos]);
            if (h < 0)
                return std::nullopt;
            // Tested before multiplying, so the magnitude cannot wrap even when the limit is the
            // full 64 bits. With limit 0xFFFFFFFF, a magnitude of 0x0FFFFFFF still takes one more
            // F, and nothing after it.
            if (r.magnitude > (hexLimit - static_cast<uint64_t>(h)) / 16)
                return std::nullopt;
            r.magnitude = r.magnitude * 16 + static_cast<uint64_t>(h);
        }
    } else {
        for (; pos < s.size(); ++pos) {
            if (!IsDigit(s[pos]))
                return std::nullopt;
            const auto digit = static_cast<uint64_t>(s[pos].unicode() - u'0');
            if (r.magnitude > (decimalLimit - digit) / 10)
                return std::nullopt;
            r.magnitude = r.magnitude * 10 + digit;
        }
    }
    if (pos == first)
        return std::nullopt;
    return r;
}

} // namespace

std::optional<int32_t> TryStrToInt(const QString& s) {
    const auto r = ScanInteger(s, 2147483648ULL, 0xFFFFFFFFULL);
    if (!r)
        return std::nullopt;
    int64_t v;
    // The cast to 32 bits gives the two's complement value, and the 64-bit v lets the sign be
    // applied without overflow: "-$FFFFFFFF" is 1, while "-$80000000" becomes 2147483648 and fails
    // the range check.
    if (r->hex)
        v = static_cast<int32_t>(static_cast<uint32_t>(r->magnitude));
    else
        v = static_cast<int64_t>(r->magnitude);
    if (r->negative)
        v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(v);
}

int32_t StrToInt(const QString& s) {
    if (const auto v = TryStrToInt(s))
        return *v;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s).toStdString());
}

std::optional<int64_t> TryStrToInt64(const QString& s) {
    const auto r = ScanInteger(s, 9223372036854775808ULL, std::numeric_limits<uint64_t>::max());
    if (!r)
        return std::nullopt;
    if (r->hex) {
        const auto v = static_cast<int64_t>(r->magnitude);
        if (!r->negative)
            return v;
        // The negation of this value does not fit, so "-$8000000000000000" is refused.
        if (v == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        return -v;
    }
    if (r->negative) {
        // 2^63 is valid only as a negative number and is returned directly, because it cannot be
        // held as a positive int64_t and then negated.
        if (r->magnitude == 9223372036854775808ULL)
            return std::numeric_limits<int64_t>::min();
        return -static_cast<int64_t>(r->magnitude);
    }
    if (r->magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return static_cast<int64_t>(r->magnitude);
}

QString IntToStr(int64_t v) {
    return QString::number(v);
}

// ---------------------------------------------------------------------------------------------
// Floating point

namespace {

// The power of ten of the first significant digit of a number in C notation ("0.05e3" -> 1).
long DecimalMagnitude(const std::string& ascii) {
    size_t i = ascii[0] == '-' ? 1 : 0;
    long position = 0; // power of ten of the digit at i, before the exponent
    long integerDigits = 0;
    for (size_t j = i; j < ascii.size() && ascii[j] >= '0' && ascii[j] <= '9'; ++j)
        ++integerDigits;
    // For "0.05e3" one integer digit puts position at 0, the two zeros bring it to -2, where the 5
    // stands, and the exponent 3 makes the result 1.
    position = integerDigits - 1;
    long magnitude = 0;
    bool found = false;
    for (; i < ascii.size() && ascii[i] != 'e'; ++i) {
        if (ascii[i] == '.')
            continue;
        if (ascii[i] != '0') {
            magnitude = position;
            found = true;
            break;
        }
        --position;
    }
    if (!found)
        return 0;
    const auto e = ascii.find('e');
    if (e != std::string::npos) {
        long exponent = 0;
        const char* first = ascii.data() + e + 1;
        if (*first == '+')
            ++first;
        const auto res = std::from_chars(first, ascii.data() + ascii.size(), exponent);
        if (res.ec != std::errc()) // beyond any magnitude: only its sign matters
            return *first == '-' ? -1000000 : 1000000;
        magnitude += exponent;
    }
    return magnitude;
}

} // namespace

// Rewrites the text in C notation and leaves the conversion to std::from_chars, which ignores the
// locale. Only digits, signs, the separator and an exponent get through, so words such as "inf"
// are refused. With a comma as separator "5," and ",5" are both numbers, but the comma alone is
// not. Thousands separators are not skipped.
std::optional<double> TryStrToFloat(const QString& s) {
    const QChar sep = Current().DecimalSeparator;
    std::string ascii;
    ascii.reserve(static_cast<size_t>(s.size()));
    int pos = 0;
    SkipBlanks(s, pos);
    if (pos < s.size() && (s[pos] == QLatin1Char('+') || s[pos] == QLatin1Char('-'))) {
        // A plus sign is dropped because std::from_chars does not accept one at the start.
        if (s[pos] == QLatin1Char('-'))
            ascii += '-';
        ++pos;
    }
    int mantissaDigits = 0;
    for (; pos < s.size() && IsDigit(s[pos]); ++pos, ++mantissaDigits)
        ascii += static_cast<char>(s[pos].unicode());
    if (pos < s.size() && s[pos] == sep) {
        ascii += '.';
        for (++pos; pos < s.size() && IsDigit(s[pos]); ++pos, ++mantissaDigits)
            ascii += static_cast<char>(s[pos].unicode());
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (pos < s.size() && (s[pos] == QLatin1Char('e') || s[pos] == QLatin1Char('E'))) {
        ascii += 'e';
        ++pos;
        if (pos < s.size() && (s[pos] == QLatin1Char('+') || s[pos] == QLatin1Char('-'))) {
            ascii += static_cast<char>(s[pos].unicode());
            ++pos;
        }
        int exponentDigits = 0;
        for (; pos < s.size() && IsDigit(s[pos]); ++pos, ++exponentDigits)
            ascii += static_cast<char>(s[pos].unicode());
        if (exponentDigits == 0)
            return std::nullopt;
    }
    SkipBlanks(s, pos);
    if (pos != s.size())
        return std::nullopt;
    double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // Both directions report the same error, so the magnitude tells them apart: "1e-400" has
    // magnitude -400 and reads as zero, "1e400" is refused. The sign survives, so "-1e-400" gives
    // -0.0.
    if (res.ec == std::errc::result_out_of_range) {
        // Too small to represent reads as zero; too large is refused.
        if (DecimalMagnitude(ascii) < 0)
            return ascii[0] == '-' ? -0.0 : 0.0;
        return std::nullopt;
    }
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    return v;
}

double StrToFloat(const QString& s) {
    if (const auto v = TryStrToFloat(s))
        return *v;
    throw EConvertError(
        QStringLiteral("'%1' is not a valid floating point value").arg(s).toStdString());
}

namespace {

// A non-negative finite value as decimal digits: value = 0.<digits> * 10^pointPos, i.e. the first
// `pointPos` digits are the integer part. `digits` has no leading or trailing zeros; empty for 0.
struct Digits {
    std::string digits;
    int pointPos = 0;
};

// Fifteen significant digits survive a trip through a double, so showing no more hides the binary
// noise: 0.1 + 0.2 is written as 0.3.
constexpr int kSignificantDigits = 15;

Digits ToDigits(double absValue) {
    Digits d;
    if (absValue == 0)
        return d;
    char buf[64];
    // 1234.5 is written as "1.23450000000000e+03"; the digits without the point are trimmed to
    // "12345", and pointPos is 3 + 1 = 4.
    const auto res = std::to_chars(buf, buf + sizeof buf, absValue, std::chars_format::scientific,
                                   kSignificantDigits - 1);
    const std::string text(buf, res.ptr);
    const auto e = text.find('e');
    d.digits += text[0];
    if (e > 2)
        d.digits += text.substr(2, e - 2);
    d.pointPos = std::stoi(text.substr(e + 1)) + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Rounds half away from zero so that `decimals` digits remain after the point.
void RoundTo(Digits& d, int decimals) {
    // keep is how many leading digits survive. 9.99 at one decimal is "999" with pointPos 1, so
    // keep is 2; the dropped 9 carries through both kept digits, a 1 is inserted and pointPos
    // becomes 2, which trims to "1", that is 10. The sign is held elsewhere, so negative values
    // round away from zero too.
    const long keep = static_cast<long>(d.pointPos) + decimals;
    if (keep >= static_cast<long>(d.digits.size()))
        return;
    // Below zero the value is under a tenth of the last decimal kept, so it becomes zero. At
    // exactly zero the first digit still decides: 0.05 at one decimal becomes 0.1.
    if (keep < 0) {
        d.digits.clear();
        d.pointPos = 0;
        return;
    }
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = static_cast<int>(keep) - 1;
        for (; i >= 0; --i) {
            if (d.digits[static_cast<size_t>(i)] == '9') {
                d.digits[static_cast<size_t>(i)] = '0';
            } else {
                ++d.digits[static_cast<size_t>(i)];
                break;
            }
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.pointPos;
        }
    }
    // Restores the rule that Digits has no trailing zeros; the formatters rely on empty digits to
    // recognise zero and leave out its minus sign.
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.pointPos = 0;
}

// Empty when the value is below 1, so that each caller decides whether to show a "0". Places past
// the stored digits are zeros: "12" with pointPos 4 gives "1200".
QString IntegerDigits(const Digits& d) {
    QString r;
    for (int i = 0; i < d.pointPos; ++i)
        r += QLatin1Char(i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)]
                                                               : '0');
    return r;
}

// Cuts without rounding, so RoundTo must have run first if digits are to be dropped. A negative
// pointPos gives leading zeros: "5" with pointPos -1 and count 2 gives "05".
QString FractionDigits(const Digits& d, int count) {
    QString r;
    for (int i = 0; i < count; ++i) {
        const int index = d.pointPos + i;
        r += QLatin1Char(index >= 0 && index < static_cast<int>(d.digits.size())
                             ? d.digits[static_cast<size_t>(index)]
                             : '0');
    }
    return r;
}

// Expects bare digits without a sign, because it counts places from the right: a separator goes in
// wherever the digits still to come are a multiple of three, so 1234567 is cut before the 2 and
// before the 5. A null separator turns grouping off.
QString Grouped(const QString& digits) {
    const QChar sep = Current().ThousandSeparator;
    if (sep.isNull() || digits.size() <= 3)
        return digits;
    QString r;
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            r += sep;
        r += digits[i];
    }
    return r;
}

std::optional<QString> NonFiniteText(double v) {
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return std::nullopt;
}

} // namespace

QString FloatToStr(double v) {
    if (const auto t = NonFiniteText(v))
        return *t;
    const Digits d = ToDigits(std::fabs(v));
    if (d.digits.empty())
        return QStringLiteral("0");
    QString r;
    if (v < 0)
        r += QLatin1Char('-');
    const QChar sep = Current().DecimalSeparator;
    const int n = static_cast<int>(d.digits.size());
    // Plain notation covers pointPos from -4 to 15. 0.00001 has pointPos -4 and stays plain,
    // 0.000001 becomes "1E-6"; 1e14 is written out in full and 1e15 becomes "1E15".
    if (d.pointPos > kSignificantDigits || d.pointPos < -4) {
        // Scientific: one digit before the separator, exponent without a plus sign.
        r += QLatin1Char(d.digits[0]);
        if (n > 1) {
            r += sep;
            r += QString::fromLatin1(d.digits.data() + 1, n - 1);
        }
        r += QLatin1Char('E');
        r += QString::number(d.pointPos - 1);
        return r;
    }
    const QString integer = IntegerDigits(d);
    r += integer.isEmpty() ? QStringLiteral("0") : integer;
    const int fraction = n - d.pointPos;
    if (fraction > 0) {
        r += sep;
        r += FractionDigits(d, fraction);
    }
    return r;
}

namespace {

// The magnitude of an exact value as digits.
Digits ToDigits(const Decimal& v) {
    Digits d;
    // Works for INT64_MIN, which cannot be negated. Unlike the double overload this one keeps all
    // the digits: 1250 units at scale 2 give "125" with pointPos 2.
    const uint64_t magnitude = v.units < 0 ? uint64_t(-(v.units + 1)) + 1 : uint64_t(v.units);
    if (magnitude == 0)
        return d;
    d.digits = std::to_string(magnitude);
    d.pointPos = static_cast<int>(d.digits.size()) - v.scale;
    size_t lead = 0;
    while (d.digits[lead] == '0')
        ++lead;
    d.digits.erase(0, lead);
    d.pointPos -= static_cast<int>(lead);
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

QString FormatDigits(Digits d, bool negative, int decimals) {
    decimals = std::max(0, std::min(decimals, 18));
    RoundTo(d, decimals);
    QString r;
    // Decided after rounding and only if a digit is left, so -0.004 at two decimals reads as a
    // zero without a minus.
    if (negative && !d.digits.empty())
        r += QLatin1Char('-');
    const QString integer = IntegerDigits(d);
    r += integer.isEmpty() ? QStringLiteral("0") : Grouped(integer);
    if (decimals > 0) {
        r += Current().DecimalSeparator;
        r += FractionDigits(d, decimals);
    }
    return r;
}

} // namespace

QString FormatN(double v, int decimals) {
    if (const auto t = NonFiniteText(v))
        return *t;
    return FormatDigits(ToDigits(std::fabs(v)), v < 0, decimals);
}

QString FormatN(const Decimal& v, int decimals) {
    return FormatDigits(ToDigits(v), v.units < 0, decimals);
}

QString DecimalToStr(const Decimal& v) {
    return DecimalText(v, Current().DecimalSeparator);
}

std::optional<Decimal> TryStrToDecimal(const QString& s, int scale) {
    return DecimalFromText(s, Current().DecimalSeparator, scale);
}

namespace {

bool IsQuote(QChar c) {
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Splits a mask into its ";" sections, quotes respected.
QStringList MaskSections(const QString& mask) {
    // At most three sections come out; after two splits a further ";" stays in the third. There is
    // at least one, even for an empty mask, so FormatMasked can read sections[0] without a check.
    // Quotes are kept, since FormatSection has to recognise them again.
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (IsQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char(';') && sections.size() < 2) {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// One section of a display mask: "0" digit shown always, "#" digit shown when significant, the
// first "." places the decimal separator, a "," anywhere asks for thousands grouping, "E+"/"E-"
// followed by "0"s asks for scientific notation; quoted text and other characters are copied.
QString FormatSection(const QString& mask, const Digits& absValue, bool minus) {
    // The mask is walked twice: first to count the placeholders, then to write the text. Rounding
    // and padding depend on the whole mask, and the integer part is written at the first
    // placeholder, so the counts must be complete by then. Both walks must agree on what is quoted
    // and where the point and the exponent mark stand.
    int intPlaces = 0, intZeros = 0, fracMin = 0, fracMax = 0, expDigits = 0;
    bool seenPoint = false, seenZeroInInt = false, thousands = false, scientific = false;
    bool expAlwaysSign = false;
    {
        QChar quote;
        for (int i = 0; i < mask.size(); ++i) {
            const QChar c = mask[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (IsQuote(c)) {
                quote = c;
            } else if (scientific) {
                if (c == QLatin1Char('0'))
                    ++expDigits;
            } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
                if (seenPoint) {
                    ++fracMax;
                    // fracMin reaches to the last "0" after the point, so "0.0#0" forces all three
                    // decimals.
                    if (c == QLatin1Char('0'))
                        fracMin = fracMax;
                } else {
                    ++intPlaces;
                    if (c == QLatin1Char('0'))
                        seenZeroInInt = true;
                    // From the first "0" on, each integer placeholder forces a digit: "#,##0"
                    // forces one, "0,000" four.
                    if (seenZeroInInt)
                        ++intZeros;
                }
            } else if (c == QLatin1Char('.')) {
                seenPoint = true;
            } else if (c == QLatin1Char(',')) {
                thousands = true;
            } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < mask.size() &&
                       (mask[i + 1] == QLatin1Char('+') || mask[i + 1] == QLatin1Char('-'))) {
                scientific = true;
                expAlwaysSign = mask[i + 1] == QLatin1Char('+');
                ++i;
            }
        }
    }

    Digits d = absValue;
    QString integer;
    int exponent = 0;
    if (scientific) {
        const int places = std::max(1, intPlaces);
        if (!d.digits.empty()) {
            // Moves the point so that the mask's integer places stand before it and puts the
            // difference in the exponent: 12345 with "0.00E+00" has pointPos 5 and places 1,
            // giving exponent 4 and 1.23 after rounding.
            exponent = d.pointPos - places;
            d.pointPos = places;
            RoundTo(d, fracMax);
            if (d.pointPos > places) { // 9.99 -> 10.0: move one digit into the exponent
                ++exponent;
                d.pointPos = places;
            }
        }
        integer = IntegerDigits(d);
        if (integer.isEmpty())
            integer = QStringLiteral("0");
        while (integer.size() < intZeros)
            integer.prepend(QLatin1Char('0'));
    } else {
        // Rounding comes before the integer digits are taken because a carry can add one: 9.99
        // with "0.0" becomes 10.0.
        RoundTo(d, fracMax);
        integer = IntegerDigits(d);
        while (integer.size() < intZeros)
            integer.prepend(QLatin1Char('0'));
        // Grouping follows the zero padding so that the added zeros are grouped as well: 5 with
        // "0,000" is padded to "0005" and then split after the first zero.
        if (thousands)
            integer = Grouped(integer);
    }
    // Starts from the full count of decimals and takes back only zeros in optional places: 2.5
    // with "0.00#" starts as "500" and ends as "50".
    QString fraction = FractionDigits(d, fracMax);
    while (fraction.size() > fracMin && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);

    QString out;
    // The minus stands before everything in the section, literal text included, and is left out
    // when rounding has left zero.
    if (minus && !d.digits.empty())
        out += QLatin1Char('-');
    bool integerDone = false, pointDone = false, exponentDone = false;
    int fracIndex = 0;
    QChar quote;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
        } else if (exponentDone && c == QLatin1Char('0')) {
            // exponent digits already written
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            // The first placeholder writes the whole integer part, however many digits it has, and
            // the other integer placeholders write nothing. After the point each placeholder takes
            // one digit.
            if (!pointDone) {
                if (!integerDone)
                    out += integer;
                integerDone = true;
            } else if (fracIndex < fraction.size()) {
                out += fraction[fracIndex++];
            }
        } else if (c == QLatin1Char(',')) {
            // grouping flag, never printed itself
        } else if (c == QLatin1Char('.') && !pointDone && !exponentDone) {
            // A mask that starts with "." has no integer placeholder, so the integer part is
            // written here: 12.5 with ".00" keeps its 12.
            if (!integerDone)
                out += integer;
            integerDone = true;
            pointDone = true;
            // With no decimals left the separator goes too: 3 with "0.##" is just "3".
            if (!fraction.isEmpty())
                out += Current().DecimalSeparator;
        } else if (scientific && !exponentDone &&
                   (c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < mask.size() &&
                   (mask[i + 1] == QLatin1Char('+') || mask[i + 1] == QLatin1Char('-'))) {
            out += c;
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (expAlwaysSign)
                out += QLatin1Char('+');
            QString digits = QString::number(std::abs(exponent));
            // A mask without a "0" after the sign still gets one exponent digit, and an exponent
            // longer than the mask asks for is not cut.
            while (digits.size() < std::max(1, expDigits))
                digits.prepend(QLatin1Char('0'));
            out += digits;
            exponentDone = true;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

namespace {

QString FormatMasked(const QString& mask, const Digits& magnitude, bool negative) {
    const QStringList sections = MaskSections(mask);
    // Zero is judged before rounding: 0.001 with "0.00;;zero" still has a digit, so it uses the
    // first section and shows as a zero with two decimals. An empty section counts as absent.
    if (magnitude.digits.empty() && sections.size() > 2 && !sections[2].isEmpty())
        return FormatSection(sections[2], Digits{}, false);
    // This section gets no automatic minus; the mask shows the sign in its own way, as in
    // "0.00;(0.00)", where -5 appears in parentheses.
    if (negative && sections.size() > 1 && !sections[1].isEmpty())
        return FormatSection(sections[1], magnitude, false);
    return FormatSection(sections[0], magnitude, negative);
}

} // namespace

QString FormatFloat(const QString& mask, double v) {
    if (const auto t = NonFiniteText(v))
        return *t;
    // From 1e18 up the mask is ignored and FloatToStr writes the value in scientific form.
    if (mask.isEmpty() || std::fabs(v) >= 1e18)
        return FloatToStr(v);
    return FormatMasked(mask, ToDigits(std::fabs(v)), v < 0);
}

QString FormatFloat(const QString& mask, const Decimal& v) {
    if (mask.isEmpty())
        return DecimalToStr(v);
    return FormatMasked(mask, ToDigits(v), v.units < 0);
}

// ---------------------------------------------------------------------------------------------
// Dates and times

namespace {

enum class DateOrder { DMY, MDY, YMD };

// The first d, m or y found decides, so "dd/mm/yyyy" is DMY; a format with none of them counts as
// DMY.
DateOrder OrderOf(const QString& format) {
    for (const QChar c : format) {
        const QChar l = c.toLower();
        if (l == QLatin1Char('d'))
            return DateOrder::DMY;
        if (l == QLatin1Char('m'))
            return DateOrder::MDY;
        if (l == QLatin1Char('y'))
            return DateOrder::YMD;
    }
    return DateOrder::DMY;
}

// Reads 1..maxDigits decimal digits after optional blanks.
bool ScanNumber(const QString& s, int& pos, int maxDigits, int& value, int& length) {
    SkipBlanks(s, pos);
    value = 0;
    length = 0;
    while (pos < s.size() && IsDigit(s[pos])) {
        // One digit too many fails the read instead of leaving the rest for the next field, so
        // "123/4" is not taken as 12.
        if (length == maxDigits)
            return false;
        value = value * 10 + (s[pos].unicode() - u'0');
        ++length;
        ++pos;
    }
    return length > 0;
}

// The blanks are consumed even when the character is not found, so a caller that carries on after
// false must restore its position.
bool ScanChar(const QString& s, int& pos, QChar c) {
    SkipBlanks(s, pos);
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Day, month and year in the order of the short date format. With only two numbers the year is
// the current one; a year of one or two digits is taken in the current century.
std::optional<QDate> ScanDate(const QString& s, int& pos) {
    const Settings& st = Current();
    const DateOrder order = OrderOf(st.ShortDateFormat);
    int n1, n2, n3, l1, l2, l3;
    const int max1 = order == DateOrder::YMD ? 4 : 2;
    if (!ScanNumber(s, pos, max1, n1, l1) || !ScanChar(s, pos, st.DateSeparator))
        return std::nullopt;
    // The clock is read only for a date that needs it: it costs a look at the time zone.
    const auto currentYear = [] { return QDate::currentDate().year(); };
    int y, m, d;
    int yearLength = 4;
    {
        if (!ScanNumber(s, pos, 2, n2, l2))
            return std::nullopt;
        const int save = pos;
        if (ScanChar(s, pos, st.DateSeparator)) {
            if (!ScanNumber(s, pos, order == DateOrder::YMD ? 2 : 4, n3, l3))
                return std::nullopt;
            switch (order) {
            case DateOrder::DMY:
                d = n1, m = n2, y = n3, yearLength = l3;
                break;
            case DateOrder::MDY:
                m = n1, d = n2, y = n3, yearLength = l3;
                break;
            case DateOrder::YMD:
                y = n1, m = n2, d = n3, yearLength = l1;
                break;
            }
        } else {
            // Gives back the blanks that ScanChar skipped; TryStrToDateTime needs to find one
            // between the date and the time.
            pos = save;
            y = currentYear();
            // Two numbers are day and month in DMY order, month and day in the other two orders:
            // "5/3" is 5 March or 3 May. In YMD order a first number of more than two digits can
            // only be a year, so the date is refused as incomplete.
            if (order == DateOrder::DMY)
                d = n1, m = n2;
            else
                m = n1, d = n2;
            if (order == DateOrder::YMD && l1 > 2)
                return std::nullopt;
        }
    }
    // 24 becomes 2024 when read between 2000 and 2099; a year of three digits is used as written.
    if (yearLength <= 2)
        y += (currentYear() / 100) * 100;
    if (y < 1 || !QDate::isValid(y, m, d))
        return std::nullopt;
    return QDate(y, m, d);
}

std::optional<QTime> ScanTime(const QString& s, int& pos) {
    // Hours and minutes are required, seconds are optional. The 24-hour clock is assumed: an "am",
    // a "pm" or a fraction of a second is left unread, and the callers then refuse the text
    // through AtEnd.
    const QChar sep = Current().TimeSeparator;
    int h, m, sec = 0, l;
    if (!ScanNumber(s, pos, 2, h, l) || !ScanChar(s, pos, sep) || !ScanNumber(s, pos, 2, m, l))
        return std::nullopt;
    const int save = pos;
    if (ScanChar(s, pos, sep)) {
        if (!ScanNumber(s, pos, 2, sec, l))
            return std::nullopt;
    } else {
        pos = save;
    }
    if (!QTime::isValid(h, m, sec))
        return std::nullopt;
    return QTime(h, m, sec);
}

// pos is a copy, so the caller's position does not move; TryStrToDateTime looks at the character
// there right after this check.
bool AtEnd(const QString& s, int pos) {
    SkipBlanks(s, pos);
    return pos == s.size();
}

} // namespace

std::optional<QDate> TryStrToDate(const QString& s) {
    int pos = 0;
    const auto d = ScanDate(s, pos);
    if (!d || !AtEnd(s, pos))
        return std::nullopt;
    return d;
}

QDate StrToDate(const QString& s) {
    if (const auto d = TryStrToDate(s))
        return *d;
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(s).toStdString());
}

std::optional<QTime> TryStrToTime(const QString& s) {
    int pos = 0;
    const auto t = ScanTime(s, pos);
    if (!t || !AtEnd(s, pos))
        return std::nullopt;
    return t;
}

std::optional<QDateTime> TryStrToDateTime(const QString& s) {
    int pos = 0;
    const auto d = ScanDate(s, pos);
    if (!d)
        return std::nullopt;
    if (AtEnd(s, pos))
        return WallClock(*d, QTime(0, 0));
    // The index is in range because AtEnd has just found something other than blanks from pos on.
    if (s[pos] != QLatin1Char(' '))
        return std::nullopt;
    const auto t = ScanTime(s, pos);
    if (!t || !AtEnd(s, pos))
        return std::nullopt;
    return WallClock(*d, *t);
}

QDateTime WallClock(const QDate& d, const QTime& t) {
    if (WallClockUtcScope::Active())
        return QDateTime(d, t, Qt::UTC);
    // A local time that a clock change skips can be invalid as a QDateTime; the same date and time
    // are then kept as UTC. The result stands for what a clock shows, so use its date and time
    // fields and do not treat it as an instant.
    QDateTime locale(d, t);
    if (locale.isValid() || !d.isValid() || !t.isValid())
        return locale;
    return QDateTime(d, t, Qt::UTC);
}

QString DateToStr(const QDate& d) {
    // FormatDate would write an invalid date as 30/12/1899, so it is caught here and gives empty
    // text.
    if (!d.isValid())
        return QString();
    return FormatDate(Current().ShortDateFormat, d);
}

QString TimeToStr(const QTime& t) {
    if (!t.isValid())
        return QString();
    return FormatDateTime(Current().LongTimeFormat, QDateTime(QDate(1899, 12, 30), t));
}

QString DateTimeToStr(const QDateTime& dt) {
    if (!dt.isValid())
        return QString();
    // The "c" token leaves the time out at midnight, so such a value reads as a date alone.
    return FormatDateTime(QStringLiteral("c"), dt);
}

namespace {

// The names are Italian whatever the system language, and are indexed by month() - 1.
const char* const kShortMonths[] = {"gen", "feb", "mar", "apr", "mag", "giu",
                                    "lug", "ago", "set", "ott", "nov", "dic"};
const char* const kLongMonths[] = {"gennaio",   "febbraio", "marzo",    "aprile",
                                   "maggio",    "giugno",   "luglio",   "agosto",
                                   "settembre", "ottobre",  "novembre", "dicembre"};
// Monday first, as QDate::dayOfWeek counts (1 = Monday).
const char* const kShortDays[] = {"lun", "mar", "mer", "gio", "ven", "sab", "dom"};
// These names have accented letters and are read with fromUtf8; the other three tables are ASCII
// and go through QLatin1String.
const char* const kLongDays[] = {"lunedì",  "martedì", "mercoledì", "giovedì",
                                 "venerdì", "sabato",  "domenica"};

QString Padded(int v, int width) {
    if (v >= 0)
        return QString::number(v).rightJustified(width, QLatin1Char('0'));
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

bool HasAmPm(const QString& pattern) {
    // Read in place: the patterns are formatted for every date shown.
    return pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
           pattern.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
           pattern.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
}

// Walks the pattern one run of equal letters at a time, ignoring case, and appends each piece to
// out. "c", "t" and runs of five or more "d" expand to another pattern by a recursive call; depth
// stops this after two levels, because a ShortDateFormat or LongTimeFormat containing such a token
// would otherwise call itself without end. The date must be valid, since its month and weekday
// index the name tables; FormatDateTime and FormatDate see to that.
void AppendFormatted(QString& out, const QString& pattern, const QDate& date, const QTime& time,
                     int depth) {
    const Settings& st = Current();
    // Found before the loop because the marker usually follows the hours it affects. A nested
    // pattern decides this for itself.
    const bool twelveHour = HasAmPm(pattern);
    QChar lastToken = QLatin1Char(' ');
    int i = 0;
    const int n = pattern.size();
    while (i < n) {
        const QChar c = pattern[i];
        if (IsQuote(c)) {
            // Quoted text is copied without its quotes; with no closing quote it runs to the end
            // of the pattern.
            int j = i + 1;
            while (j < n && pattern[j] != c)
                ++j;
            out += pattern.mid(i + 1, j - i - 1);
            i = j < n ? j + 1 : n;
            continue;
        }
        if (c == QLatin1Char('/')) {
            out += st.DateSeparator;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += st.TimeSeparator;
            ++i;
            continue;
        }
        QChar token = c.toUpper();
        if (token < QLatin1Char('A') || token > QLatin1Char('Z')) {
            out += c;
            ++i;
            continue;
        }
        int count = 1;
        while (i + count < n && pattern[i + count].toUpper() == token)
            ++count;
        // After hours an "m" means minutes: in "dd/mm/yyyy hh:mm" the first is the month and the
        // second the minutes. Separators and quoted text leave lastToken alone, so the rule works
        // across the ":".
        if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
            token = QLatin1Char('N');
        lastToken = token;
        switch (token.unicode()) {
        case u'D':
            if (count == 1)
                out += QString::number(date.day());
            else if (count == 2)
                out += Padded(date.day(), 2);
            else if (count == 3)
                out += QLatin1String(kShortDays[date.dayOfWeek() - 1]);
            else if (count == 4)
                out += QString::fromUtf8(kLongDays[date.dayOfWeek() - 1]);
            else if (depth < 2)
                AppendFormatted(
                    out, count == 5 ? st.ShortDateFormat : QStringLiteral("dddd d mmmm yyyy"), date,
                    time, depth + 1);
            break;
        case u'M':
            if (count == 1)
                out += QString::number(date.month());
            else if (count == 2)
                out += Padded(date.month(), 2);
            else if (count == 3)
                out += QLatin1String(kShortMonths[date.month() - 1]);
            else
                out += QLatin1String(kLongMonths[date.month() - 1]);
            break;
        case u'Y':
            if (count <= 2)
                out += Padded(date.year() % 100, 2);
            else
                out += Padded(date.year(), 4);
            break;
        case u'H': {
            int h = time.hour();
            if (twelveHour) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += count == 1 ? QString::number(h) : Padded(h, 2);
            break;
        }
        case u'N':
            out += count == 1 ? QString::number(time.minute()) : Padded(time.minute(), 2);
            break;
        case u'S':
            out += count == 1 ? QString::number(time.second()) : Padded(time.second(), 2);
            break;
        case u'Z':
            out += count < 3 ? QString::number(time.msec()) : Padded(time.msec(), 3);
            break;
        case u'T':
            if (depth < 2)
                AppendFormatted(out, count == 1 ? QStringLiteral("hh:nn") : st.LongTimeFormat, date,
                                time, depth + 1);
            break;
        case u'C':
            if (depth < 2) {
                AppendFormatted(out, st.ShortDateFormat, date, time, depth + 1);
                if (time != QTime(0, 0)) {
                    out += QLatin1Char(' ');
                    AppendFormatted(out, st.LongTimeFormat, date, time, depth + 1);
                }
            }
            count = 1;
            break;
        case u'A': {
            // The first two forms copy the marker from the pattern and so keep its case: after
            // noon "AM/PM" gives "PM" and "am/pm" gives "pm"; "ampm" gives capitals. count is set
            // to the marker's length, because the run counted above covers only its first letter.
            const QString rest = pattern.mid(i);
            const bool pm = time.hour() >= 12;
            if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
                QString word = pm ? rest.mid(3, 2) : rest.left(2);
                out += word;
                count = 5;
            } else if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
                out += pm ? rest[2] : rest[0];
                count = 3;
            } else if (rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive)) {
                out += pm ? QStringLiteral("PM") : QStringLiteral("AM");
                count = 4;
            } else {
                out += c;
                count = 1;
            }
            break;
        }
        default:
            // Letters without a meaning here are copied one by one.
            out += c;
            // Without this a run such as "xx" would be skipped after writing one letter.
            count = 1;
            break;
        }
        i += count;
    }
}

} // namespace

QString FormatDateTime(const QString& pattern, const QDateTime& dt) {
    // An invalid value formats as day zero of the original platform, 30/12/1899 00:00.
    const QDate date = dt.date().isValid() ? dt.date() : QDate(1899, 12, 30);
    const QTime time = dt.time().isValid() ? dt.time() : QTime(0, 0);
    QString out;
    AppendFormatted(out, pattern, date, time, 0);
    return out;
}

QString FormatDate(const QString& pattern, const QDate& d) {
    const QDate date = d.isValid() ? d : QDate(1899, 12, 30);
    QString out;
    AppendFormatted(out, pattern, date, QTime(0, 0), 0);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Windows-1252

namespace {

// Bytes 0x80..0x9F; the five bytes without a character keep their C1 code point.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Makes both directions plain array lookups. The encoding table takes 64 KB, so Win1252() builds
// one shared instance at first use.
struct Tables {
    std::array<char16_t, 256> decode{};
    // Byte for each BMP code point; 0 means "not encodable" except for U+0000 itself.
    std::array<unsigned char, 65536> encode{};
    Tables() {
        for (int b = 0; b < 256; ++b)
            decode[static_cast<size_t>(b)] =
                b >= 0x80 && b <= 0x9F ? kHighControls[b - 0x80] : static_cast<char16_t>(b);
        // Inverts decode, so each byte encodes back from the character it decodes to. U+0080 is
        // not encodable, as byte 0x80 stands for the euro sign U+20AC, while U+0081 goes to byte
        // 0x81.
        for (int b = 0; b < 256; ++b)
            encode[decode[static_cast<size_t>(b)]] = static_cast<unsigned char>(b);
    }
};

const Tables& Win1252() {
    static const Tables tables;
    return tables;
}

} // namespace

QByteArray ToWin1252(const QString& s) {
    const Tables& t = Win1252();
    // One UTF-16 unit gives at most one byte, so this size is enough; truncate removes the excess
    // that surrogate pairs leave.
    QByteArray out(s.size(), Qt::Uninitialized);
    char* dst = out.data();
    const char16_t* src = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    qsizetype written = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        const unsigned char b = t.encode[c];
        if (b != 0 || c == 0) {
            dst[written++] = static_cast<char>(b);
            continue;
        }
        // A surrogate pair is one character and becomes one "?".
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1]))
            ++i;
        dst[written++] = '?';
    }
    out.truncate(written);
    return out;
}

QString FromWin1252(const QByteArray& bytes) {
    const Tables& t = Win1252();
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const unsigned char* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = t.decode[src[i]];
    return out;
}

QString FirstNonWin1252Character(const QString& s) {
    const Tables& t = Win1252();
    const char16_t* c = reinterpret_cast<const char16_t*>(s.utf16());
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        const unsigned char b = t.encode[c[i]];
        // Stricter than ToWin1252: the five byte values without a Windows-1252 character count as
        // unstorable here, although ToWin1252 would write them. U+0081 is therefore reported.
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        if ((b != 0 || c[i] == 0) && !undefined)
            continue;
        const bool pair =
            QChar::isHighSurrogate(c[i]) && i + 1 < n && QChar::isLowSurrogate(c[i + 1]);
        return s.mid(i, pair ? 2 : 1);
    }
    return {};
}

QString UnstorableCharacterMessage(const QString& character) {
    // Expects what FirstNonWin1252Character returns: two units are read as a surrogate pair, one
    // as itself, and empty text gives code 0.
    const char32_t code = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1])
                          : character.isEmpty() ? 0
                                                : character[0].unicode();
    const QString hex =
        QString::number(uint(code), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QStringLiteral("Il carattere \"%1\" non può essere memorizzato nell'archivio: "
                          "l'archivio accetta solo i caratteri dell'Europa occidentale "
                          "(Windows-1252). Togliere il carattere o sostituirlo (codice U+%2).")
        .arg(character, hex);
}

// Agrees with ToWin1252 and not with FirstNonWin1252Character: the five code points kept for bytes
// without a character pass. False means that ToWin1252 would replace something with "?".
bool IsWin1252Encodable(const QString& s) {
    const Tables& t = Win1252();
    for (const QChar c : s)
        if (t.encode[c.unicode()] == 0 && c.unicode() != 0)
            return false;
    return true;
}

// Each comma becomes a point and nothing is validated, so the text must come without thousands
// separators: "1.234,5" turns into "1.234.5".
QString ToSqlNumber(const QString& typed) {
    QString r = typed.trimmed();
    r.replace(QLatin1Char(','), QLatin1Char('.'));
    return r;
}

} // namespace formats
