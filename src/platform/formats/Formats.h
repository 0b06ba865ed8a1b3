#pragma once
// The module's text-conversion settings and every conversion of numbers, dates and times to and
// from text. Nothing here reads the C or Qt locale.

#include "Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace formats {

struct Settings {
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char('.');
    QChar DateSeparator = QLatin1Char('/');
    QString ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    QChar TimeSeparator = QLatin1Char(':');
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
};

// The one settings object of the process.
Settings& Current();
// What every export call does first: decimal ",", thousands ".", date "/", "dd/MM/yyyy",
// time ":", "hh:nn:ss".
void SetModuleDefaults();

// A conversion that cannot be made ("'12a' is not a valid integer value").
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text to 32-bit integer as the original platform's standard conversion reads it: optional
// blanks before, a sign, decimal digits, or "$"/"0x" hexadecimal; nothing after; within range.
std::optional<int32_t> TryStrToInt(const QString& s);
int32_t StrToInt(const QString& s); // throws EConvertError
std::optional<int64_t> TryStrToInt64(const QString& s);
// Text to float with the decimal separator of the settings (thousands separators refused).
std::optional<double> TryStrToFloat(const QString& s);
double StrToFloat(const QString& s);
QString FloatToStr(double v); // shortest round-trip text with the decimal separator
QString IntToStr(int64_t v);
// Exact values (NUMERIC and DECIMAL columns) to and from text with the decimal separator of the
// settings: "12345678901234,5678", "-0,05"; decimals that are zero at the end are left out. With
// a scale of 0..18 the text is rounded half away from zero to it; -1 keeps its own decimals.
// Empty when the text is no number or the value does not fit in 64 bits.
std::optional<Decimal> TryStrToDecimal(const QString& s, int scale = -1);
QString DecimalToStr(const Decimal& v);

// Dates and times with the settings' short date and long time formats.
std::optional<QDate> TryStrToDate(const QString& s);
QDate StrToDate(const QString& s);
std::optional<QTime> TryStrToTime(const QString& s);
std::optional<QDateTime> TryStrToDateTime(const QString& s); // date, optionally a blank and time
// A stored date and time (no time zone) as a local date and time; a time that the local clock
// skips at a daylight saving change keeps its date and time, marked as UTC, instead of becoming
// invalid.
QDateTime WallClock(const QDate& d, const QTime& t);
// While one exists on this thread, WallClock gives the date and time marked as UTC without asking
// the local clock: for code that copies stored values on (its date and time fields are the same),
// where a time-zone lookup for every value would cost more than the copy.
class WallClockUtcScope {
public:
    WallClockUtcScope() noexcept { ++depth(); }
    ~WallClockUtcScope() { --depth(); }
    WallClockUtcScope(const WallClockUtcScope&) = delete;
    WallClockUtcScope& operator=(const WallClockUtcScope&) = delete;
    static bool Active() noexcept { return depth() > 0; }

private:
    static int& depth() noexcept {
        static thread_local int d = 0;
        return d;
    }
};
QString DateToStr(const QDate& d);
QString TimeToStr(const QTime& t);
QString DateTimeToStr(const QDateTime& dt); // time left out when it is midnight

// Patterns in the original platform's notation: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s
// ss z zzz, "/" for the date separator, ":" for the time separator, text in quotes literal.
// "mm" right after "h"/"hh" means minutes. Examples: "dd/mm/yyyy hh:nn:ss", "mm/dd/yyyy",
// "yyyymmddhhnnsszzz".
QString FormatDateTime(const QString& pattern, const QDateTime& dt);
QString FormatDate(const QString& pattern, const QDate& d);

// Numbers as "%.2n", "%.0n" format them (thousands separators, decimal separator) and as the
// display masks ",#", "#,##0.00", "0.00" of the grids and reports.
QString FormatN(double v, int decimals);
QString FormatFloat(const QString& mask, double v);
// The same for exact values, digit for digit: nothing is lost beyond 15 digits.
QString FormatN(const Decimal& v, int decimals);
QString FormatFloat(const QString& mask, const Decimal& v);

// Windows-1252 ("ANSI") text: the database character set and the encoding of INI, layout,
// template and export files. Characters outside it become "?".
QByteArray ToWin1252(const QString& s);
QString FromWin1252(const QByteArray& bytes);
bool IsWin1252Encodable(const QString& s);
// The first character of `s` that the archive's character set (Windows-1252) cannot hold, or
// empty when it holds them all. A character beyond the Basic Multilingual Plane (an emoji) is
// one character: its surrogate pair is returned whole. The five bytes that Windows-1252 leaves
// undefined are no characters either: the server turns them into nothing, so their code points
// (U+0081, U+008D, U+008F, U+0090, U+009D) are not held.
QString FirstNonWin1252Character(const QString& s);
// The one message that refuses a text for the archive, naming that character and its code.
QString UnstorableCharacterMessage(const QString& character);

// Number with a decimal point, as statements want it ("3,5" -> "3.5").
QString ToSqlNumber(const QString& typed);

} // namespace formats
