/*
 * Checks the conversions between text and integers, floats, exact decimals, dates, times and
 * Windows-1252 bytes. The tests mostly run a table of inputs through one function and name the row
 * in a trace, so a failure shows its input. Parsers come in two forms: the Try one gives an empty
 * optional for text it refuses, the other throws EConvertError with that text in the message.
 * Separators and date formats come from one shared settings object, which some tests change in
 * place; the fixture resets it around each test, so the order of the tests does not matter.
 */
#include "Formats.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace formats;

namespace {

class FormatsTest : public ::testing::Test {
protected:
    // Reset on both sides: before, so a test does not depend on what ran earlier, and after, so a
    // changed separator does not reach tests outside this fixture.
    void SetUp() override { SetModuleDefaults(); }
    void TearDown() override { SetModuleDefaults(); }
};

// For texts beyond ASCII. Reading these literals as Latin-1 would turn each UTF-8 byte into a
// character of its own.
QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The local time zone of the process set to one with daylight saving, for the scope.
class FusoOrario {
public:
    explicit FusoOrario(const char* zona) {
        // The old value is copied into a string because the pointer from getenv may no longer hold
        // after setenv.
        if (const char* tz = std::getenv("TZ"))
            prima_ = tz;
        setenv("TZ", zona, 1);
        // The C library caches the zone, so it is told to read TZ again after each change.
        tzset();
    }
    // A variable that was not set is removed again. Setting it to an empty text would not be the
    // same, since that means UTC.
    ~FusoOrario() {
        if (prima_)
            setenv("TZ", prima_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all.
    std::optional<std::string> prima_;
};

} // namespace

TEST_F(FormatsTest, IntegersAcceptedAsTheStandardConversionReadsThem) {
    // Hexadecimal is read as a bit pattern, so $FFFFFFFF gives -1, and leading zeros do not count
    // towards its length. The lowest value is written as a subtraction because 2147483648 does not
    // fit an int literal.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"   42", 42},
        {"+7", 7},
        {"-13", -13},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$FF", 255},
        {"$ff", 255},
        {"0x1A", 26},
        {"0X1a", 26},
        {"-$10", -16},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"$00000000000001", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = TryStrToInt(QString::fromLatin1(c.text));
        // Asserted, because reading the value of an empty optional on the next line is undefined.
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.value);
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.text)), c.value);
    }
}

TEST_F(FormatsTest, IntegersRefused) {
    // Leading spaces are allowed but not trailing ones, and a tab is not a space. $100000000 needs
    // 33 bits. The last text is a digit of another script, so only ASCII digits count; it is also
    // why these texts are read as UTF-8.
    for (const char* text :
         {"",    " ",   "12a",  "12 ",        "1 2",        "- 5",         "+-1",
          "--1", "1.5", "12,0", "1e3",        "2147483648", "-2147483649", "99999999999999999999",
          "$",   "0x",  "$G1",  "$100000000", "x10",        "\t5",         "٣"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryStrToInt(QString::fromUtf8(text)).has_value());
    }
}

TEST_F(FormatsTest, StrToIntThrowsWithTheOriginalText) {
    try {
        StrToInt(QStringLiteral("12a"));
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // The message quotes the text exactly as it was given.
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
}

TEST_F(FormatsTest, Integers64) {
    // An optional compared with a value is unequal when empty, so these lines need no separate
    // has_value check.
    EXPECT_EQ(TryStrToInt64(QStringLiteral("9223372036854775807")), INT64_MAX);
    EXPECT_EQ(TryStrToInt64(QStringLiteral("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(TryStrToInt64(QStringLiteral(" 3000000000")), 3000000000LL);
    // Sixteen hexadecimal digits fill all 64 bits and give -1. The seventeenth digit below goes
    // past them and is refused.
    EXPECT_EQ(TryStrToInt64(QStringLiteral("$FFFFFFFFFFFFFFFF")), -1);
    EXPECT_FALSE(TryStrToInt64(QStringLiteral("9223372036854775808")).has_value());
    EXPECT_FALSE(TryStrToInt64(QStringLiteral("-9223372036854775809")).has_value());
    EXPECT_FALSE(TryStrToInt64(QStringLiteral("$10000000000000000")).has_value());
    EXPECT_FALSE(TryStrToInt64(QString()).has_value());
    EXPECT_EQ(IntToStr(-1234567890123LL), QStringLiteral("-1234567890123"));
}

TEST_F(FormatsTest, FloatsReadWithTheDecimalComma) {
    // Spaces are allowed on both sides here, unlike for integers. Values too small for a double
    // become zero: 0,0001e-320 is 1e-324, less than half of the smallest double. The negative one
    // may come out as -0, which compares equal to 0.
    const struct {
        const char* text;
        double value;
    } valid[] = {
        {"3,5", 3.5}, {" -0,25 ", -0.25}, {"+2,", 2.0},         {",5", 0.5},
        {"7", 7.0},   {"1E3", 1000},      {"1,5e-2", 0.015},    {"2e+2", 200},
        {"0,1", 0.1}, {"1e-400", 0.0},    {"0,0001e-320", 0.0}, {"-1e-99999999999999999999", 0.0},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.text);
        const auto v = TryStrToFloat(QString::fromLatin1(c.text));
        ASSERT_TRUE(v.has_value());
        EXPECT_DOUBLE_EQ(*v, c.value);
    }
    // Too large is refused where too small was not: 1000e306 is 1e309, beyond the largest double.
    // Thousand separators are not read back, and neither are the names for infinity and
    // not-a-number.
    for (const char* text :
         {"", " ", "3.5", "1.000,5", "1,2,3", "e3", ",", "1E", "1E+", "abc", "--1", "1 ,5", "1e999",
          "1000e306", "1e99999999999999999999", "INF", "NAN", "0x10"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryStrToFloat(QString::fromLatin1(text)).has_value());
    }
    EXPECT_THROW(StrToFloat(QStringLiteral("3.5")), EConvertError);
}

TEST_F(FormatsTest, FloatsFollowTheSettings) {
    // The change takes effect at once, and the comma stops being accepted: there is one decimal
    // separator at a time.
    Current().DecimalSeparator = QLatin1Char('.');
    EXPECT_EQ(TryStrToFloat(QStringLiteral("3.5")), 3.5);
    EXPECT_FALSE(TryStrToFloat(QStringLiteral("3,5")).has_value());
    EXPECT_EQ(FloatToStr(3.5), QStringLiteral("3.5"));
    SetModuleDefaults();
    EXPECT_EQ(FloatToStr(3.5), QStringLiteral("3,5"));
}

TEST_F(FormatsTest, FloatToStrShortestWithFifteenDigits) {
    // Fifteen significant digits hide the binary noise: 0.1 + 0.2 is slightly above 0.3 and still
    // gives "0,3". A whole number of fifteen digits is written out, while 1e15, with sixteen, goes
    // to exponent form; on the small side the change comes between 0.00001 and 0.000001.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {3.5, "3,5"},
        {-3.5, "-3,5"},
        {100, "100"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {1234567.25, "1234567,25"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {1e16, "1E16"},
        {1e20, "1E20"},
        {0.00001, "0,00001"},
        {-0.000001, "-1E-6"},
        {1.5e-7, "1,5E-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStr(c.value), QString::fromLatin1(c.text));
    }
    // These values have no more than fifteen significant digits, so the text loses nothing and
    // reads back as the same double.
    for (double v : {0.1, 2.675, 1e-3, 98765.4321, -17.125, 6.02214076e23, 1.7976931348623e308}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(StrToFloat(FloatToStr(v)), v);
    }
}

TEST_F(FormatsTest, DatesReadDayMonthYear) {
    // Two-digit years belong to the current century. Integer division cuts the year down, 2024 to
    // 20 and then 2000, so 99 becomes 2099 and not 1999. With four digits, 0024 is really the year
    // 24.
    const int century = QDate::currentDate().year() / 100 * 100;
    const struct {
        const char* text;
        QDate date;
    } valid[] = {
        {"29/02/2024", QDate(2024, 2, 29)},      {"1/2/2024", QDate(2024, 2, 1)},
        {" 05/03/2024 ", QDate(2024, 3, 5)},     {"31/12/1899", QDate(1899, 12, 31)},
        {"01/02/24", QDate(century + 24, 2, 1)}, {"01/02/99", QDate(century + 99, 2, 1)},
        {"01/02/0024", QDate(24, 2, 1)},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.text);
        const auto d = TryStrToDate(QString::fromLatin1(c.text));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(*d, c.date);
    }
    // Days and months take one or two digits and the year no more than four. The date must exist
    // in the calendar, the separator must be the set one, and nothing may follow, not even a time.
    for (const char* text :
         {"", "31/02/2024", "00/00/0000", "29/02/2023", "32/01/2024", "12/13/2024", "0/1/2024",
          "1/0/2024", "2024-02-01", "01/02/", "01/02/2024x", "001/02/2024", "01/02/20245",
          "01.02.2024", "01/02/2024 12:00"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryStrToDate(QString::fromLatin1(text)).has_value());
    }
    try {
        StrToDate(QStringLiteral("31/02/2024"));
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'31/02/2024' is not a valid date");
    }
}

TEST_F(FormatsTest, DayAndMonthAloneTakeTheCurrentYear) {
    // 15 June exists in every year, so the result does not depend on when the test runs.
    const auto d = TryStrToDate(QStringLiteral("15/06"));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->day(), 15);
    EXPECT_EQ(d->month(), 6);
    EXPECT_EQ(d->year(), QDate::currentDate().year());
}

TEST_F(FormatsTest, DateOrderFollowsTheShortDateFormat) {
    Current().ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    EXPECT_EQ(TryStrToDate(QStringLiteral("02/29/2024")), QDate(2024, 2, 29));
    // The order is strict: 29 is not tried as the day once the format puts the month first.
    EXPECT_FALSE(TryStrToDate(QStringLiteral("29/02/2024")).has_value());
    EXPECT_EQ(DateToStr(QDate(2024, 2, 29)), QStringLiteral("02/29/2024"));
    // The slash in the format stands for the date separator of the settings, so with '-' the same
    // format reads and writes 2024-02-29.
    Current().ShortDateFormat = QStringLiteral("yyyy/MM/dd");
    Current().DateSeparator = QLatin1Char('-');
    EXPECT_EQ(TryStrToDate(QStringLiteral("2024-02-29")), QDate(2024, 2, 29));
    EXPECT_EQ(DateToStr(QDate(2024, 2, 29)), QStringLiteral("2024-02-29"));
}

TEST_F(FormatsTest, TimesAndDateTimes) {
    // Seconds may be left out and count as zero, and single digits are accepted.
    EXPECT_EQ(TryStrToTime(QStringLiteral("08:05:09")), QTime(8, 5, 9));
    EXPECT_EQ(TryStrToTime(QStringLiteral("8:5")), QTime(8, 5));
    EXPECT_EQ(TryStrToTime(QStringLiteral("23:59:59")), QTime(23, 59, 59));
    // Hours and minutes are both required, so "12" alone is refused, as is a separator with
    // nothing after it.
    for (const char* text :
         {"", "24:00", "12:60", "12:00:60", "12", "12:00:", "12:00:00x", "12.00", "123:00"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryStrToTime(QString::fromLatin1(text)).has_value());
    }
    EXPECT_EQ(TryStrToDateTime(QStringLiteral("29/02/2024 13:45:10")),
              QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10)));
    EXPECT_EQ(TryStrToDateTime(QStringLiteral("29/02/2024 13:45")),
              QDateTime(QDate(2024, 2, 29), QTime(13, 45)));
    // The time part is optional and then means midnight. The date part is not: "10:00" alone is
    // among the refused texts below.
    EXPECT_EQ(TryStrToDateTime(QStringLiteral("29/02/2024")),
              QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    for (const char* text : {"29/02/2024T13:45", "31/02/2024 10:00", "29/02/2024 25:00",
                             "29/02/2024 10:00 x", "10:00"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryStrToDateTime(QString::fromLatin1(text)).has_value());
    }
}

TEST_F(FormatsTest, DateAndTimeToText) {
    EXPECT_EQ(DateToStr(QDate(2024, 3, 5)), QStringLiteral("05/03/2024"));
    // An invalid date gives an empty text and no error.
    EXPECT_EQ(DateToStr(QDate()), QString());
    EXPECT_EQ(TimeToStr(QTime(8, 5, 9)), QStringLiteral("08:05:09"));
    // At midnight the time is left out. Reading the short text back gives midnight again, so
    // nothing is lost.
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 5), QTime(0, 0))),
              QStringLiteral("05/03/2024"));
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 5), QTime(8, 5, 9))),
              QStringLiteral("05/03/2024 08:05:09"));
    const QDate d(2023, 12, 31);
    EXPECT_EQ(StrToDate(DateToStr(d)), d);
}

TEST_F(FormatsTest, TimesSkippedByTheLocalClockKeepTheirDateAndTime) {
    // Held for the whole test, because the zone is consulted each time a local time is built or
    // read.
    const FusoOrario roma("Europe/Rome");
    const QDate cambio(2026, 3, 29); // 02:00 becomes 03:00
    // Checks the premise first: without the zone's data 02:30 would be an ordinary time and the
    // test would prove nothing.
    ASSERT_FALSE(QDateTime(cambio, QTime(2, 30)).isValid()) << "the zone has no daylight saving";
    // 02:30 does not exist on the local clock that night. The value must still be valid and show
    // the date and time that were typed, not be moved by an hour or refused.
    const auto letto = TryStrToDateTime(QStringLiteral("29/03/2026 02:30"));
    ASSERT_TRUE(letto.has_value());
    ASSERT_TRUE(letto->isValid());
    EXPECT_EQ(letto->date(), cambio);
    EXPECT_EQ(letto->time(), QTime(2, 30));
    EXPECT_EQ(DateTimeToStr(*letto), QStringLiteral("29/03/2026 02:30:00"));
    // Times the clock does show stay local.
    const QDateTime prima = WallClock(cambio, QTime(1, 59)), dopo = WallClock(cambio, QTime(3, 0));
    EXPECT_EQ(prima.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(dopo.timeSpec(), Qt::LocalTime);
    // One real minute passes between 01:59 and 03:00 across the change. Times not tied to the zone
    // would be 61 minutes apart.
    EXPECT_EQ(prima.secsTo(dopo), 60);
    // The special handling is for skipped times only; a missing date still gives an invalid
    // result.
    EXPECT_FALSE(WallClock(QDate(), QTime(2, 30)).isValid());
}

TEST_F(FormatsTest, FormatDateTimePatterns) {
    // Month 3 and minute 7 differ, so a mix-up between the two meanings of "m" shows in the text.
    const QDateTime dt(QDate(2024, 3, 5), QTime(8, 7, 9, 45));
    // "m" is the month, except after an hour, where it is the minute: "hh:mm dd/mm" gives 08:07
    // 05/03. Letters count the same in either case, quoted text is copied as it is, and "c" gives
    // the short date with the long time. Day and month names are Italian.
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"dd/mm/yyyy hh:nn:ss", "05/03/2024 08:07:09"},
        {"mm/dd/yyyy", "03/05/2024"},
        {"mm/dd/yyyy hh:nn:ss", "03/05/2024 08:07:09"},
        {"yyyymmddhhnnsszzz", "20240305080709045"},
        {"dd/mm/yyyy", "05/03/2024"},
        {"hh:nn:ss", "08:07:09"},
        {"hh:mm", "08:07"},
        {"h:m", "8:7"},
        {"hh:mm dd/mm", "08:07 05/03"},
        {"d/m/yy", "5/3/24"},
        {"DD/MM/YYYY", "05/03/2024"},
        {"ddd dddd mmm mmmm", "mar martedì mar marzo"},
        {"'dd' \"mm\" yyyy", "dd mm 2024"},
        {"z s n", "45 9 7"},
        {"c", "05/03/2024 08:07:09"},
        {"h am/pm", "8 am"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), dt), QString::fromUtf8(c.text));
    }
    // On the twelve-hour clock the hour 0 is written as 12. The marker follows the case used in
    // the pattern, as the next check shows with PM.
    EXPECT_EQ(FormatDateTime(QStringLiteral("hh am/pm"), QDateTime(QDate(2024, 1, 1), QTime(0, 5))),
              QStringLiteral("12 am"));
    EXPECT_EQ(
        FormatDateTime(QStringLiteral("hh AM/PM"), QDateTime(QDate(2024, 1, 1), QTime(15, 0))),
        QStringLiteral("03 PM"));
    EXPECT_EQ(FormatDate(QStringLiteral("mm/dd/yyyy"), QDate(2024, 12, 1)),
              QStringLiteral("12/01/2024"));
}

TEST_F(FormatsTest, PatternSeparatorsComeFromTheSettings) {
    // The slash and the colon in a pattern are placeholders, so the patterns stay the same while
    // the output changes.
    Current().DateSeparator = QLatin1Char('-');
    Current().TimeSeparator = QLatin1Char('.');
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"),
                             QDateTime(QDate(2024, 3, 5), QTime(8, 7, 9))),
              QStringLiteral("05-03-2024 08.07.09"));
}

TEST_F(FormatsTest, FormatNRoundsHalfAwayFromZeroAndGroups) {
    // Halves are judged on the decimal text and not on the stored double: 2.675 lies slightly
    // below its text, and would give 2,67, but must give 2,68. A carry happens before grouping, so
    // 999.995 becomes 1.000,00, and a value that rounds to zero loses its minus.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1234567.891, 2, "1.234.567,89"},
        {-0.5, 0, "-1"},
        {0.5, 0, "1"},
        {1.5, 0, "2"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {2.675, 2, "2,68"},
        {1.005, 2, "1,01"},
        {999.995, 2, "1.000,00"},
        {999999.5, 0, "1.000.000"},
        {0, 2, "0,00"},
        {-0.004, 2, "0,00"},
        {-1234.5, 0, "-1.235"},
        {123, 0, "123"},
        {1234, 0, "1.234"},
        {123456, 2, "123.456,00"},
        {0.05, 1, "0,1"},
        {-1234567.891, 2, "-1.234.567,89"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatN(c.value, c.decimals), QString::fromLatin1(c.text));
    }
}

TEST_F(FormatsTest, FormatFloatMasks) {
    // Each row of texts below follows this order: positive, negative, fraction, zero.
    const double values[] = {1234, -1234, 0.5, 0};
    // Sections separated by semicolons serve positive, negative and zero values. A negative
    // section brings its own sign, so the brackets carry no minus; an empty one falls back to the
    // first section with a minus. "#" writes no needless zero, which is why zero under "#.##"
    // gives an empty text and 0.5 gives ",5".
    const struct {
        const char* mask;
        const char* texts[4];
    } cases[] = {
        {"0", {"1234", "-1234", "1", "0"}},
        {"0.00", {"1234,00", "-1234,00", "0,50", "0,00"}},
        {"#.##", {"1234", "-1234", ",5", ""}},
        {"#,##0.00", {"1.234,00", "-1.234,00", "0,50", "0,00"}},
        {"#,##0.00;(#,##0.00)", {"1.234,00", "(1.234,00)", "0,50", "0,00"}},
        {"#,##0.00;;Zero", {"1.234,00", "-1.234,00", "0,50", "Zero"}},
        {"0.000E+00", {"1,234E+03", "-1,234E+03", "5,000E-01", "0,000E+00"}},
        {"#.###E-0", {"1,234E3", "-1,234E3", "5E-1", "0E0"}},
        {",#", {"1.234", "-1.234", "1", ""}},
        {"\"EUR \"#,##0.00", {"EUR 1.234,00", "-EUR 1.234,00", "EUR 0,50", "EUR 0,00"}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(values[i]));
            EXPECT_EQ(FormatFloat(QString::fromLatin1(c.mask), values[i]),
                      QString::fromLatin1(c.texts[i]));
        }
    }
    EXPECT_EQ(FormatFloat(QStringLiteral(",#"), 1234567), QStringLiteral("1.234.567"));
    EXPECT_EQ(FormatFloat(QStringLiteral("#.##"), 3.14159), QStringLiteral("3,14"));
    EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), 2.675), QStringLiteral("2,68"));
    // Rounding 9.96 to one decimal gives 10.0, so the mantissa goes back to 1,0 and the exponent
    // rises by one.
    EXPECT_EQ(FormatFloat(QStringLiteral("0.0E+00"), 9.96), QStringLiteral("1,0E+01"));
    // An empty mask gives the same text as FloatToStr.
    EXPECT_EQ(FormatFloat(QString(), 3.5), QStringLiteral("3,5"));
}

// ---------------------------------------------------------------------------------------------
// Exact values

TEST_F(FormatsTest, ExactValuesToTextAndBackDigitForDigit) {
    // The value is units divided by ten to the scale: -5 at scale 2 is -0,05. The lowest 64-bit
    // number is included because it has no positive counterpart, so simply dropping its sign would
    // overflow. The long values have more digits than a double can hold.
    const struct {
        int64_t units;
        int scale;
        const char* text;
    } cases[] = {
        {123456789012345678LL, 4, "12345678901234,5678"},
        {-123456789012345678LL, 4, "-12345678901234,5678"},
        {999999999999999999LL, 0, "999999999999999999"},
        {123456789012345678LL, 18, "0,123456789012345678"},
        {-5, 2, "-0,05"}, // between -1 and 0: the minus and the leading zero both stay
        {-1, 18, "-0,000000000000000001"},
        {0, 0, "0"},
        {-7, 0, "-7"},
        {std::numeric_limits<int64_t>::min(), 0, "-9223372036854775808"},
        {std::numeric_limits<int64_t>::max(), 4, "922337203685477,5807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Decimal d{c.units, c.scale};
        EXPECT_EQ(DecimalToStr(d), QString::fromLatin1(c.text));
        // The scale is passed in, so the units come back unchanged even where the text alone would
        // suggest another scale.
        const auto back = TryStrToDecimal(QString::fromLatin1(c.text), c.scale);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->units, c.units);
        EXPECT_EQ(back->scale, c.scale);
    }
    // Decimals that are zero at the end are not written; a text keeps the decimals it has.
    EXPECT_EQ(DecimalToStr({1250, 2}), QStringLiteral("12,5"));
    EXPECT_EQ(DecimalToStr({0, 4}), QStringLiteral("0"));
    EXPECT_EQ(DecimalToStr({-500, 3}), QStringLiteral("-0,5"));
    // With no scale given, the three written decimals set it, including the zero at the end: the
    // units are -50, not -5 at scale 2.
    const auto natural = TryStrToDecimal(QStringLiteral(" -0,050 "));
    ASSERT_TRUE(natural.has_value());
    EXPECT_EQ(natural->units, -50);
    EXPECT_EQ(natural->scale, 3);
    // The separator follows the settings.
    Current().DecimalSeparator = QLatin1Char('.');
    // The minus and the leading zero stay whatever the separator is.
    EXPECT_EQ(DecimalToStr({-5, 2}), QStringLiteral("-0.05"));
    EXPECT_EQ(TryStrToDecimal(QStringLiteral("1.5"), 1)->units, 15);
}

TEST_F(FormatsTest, ExactValuesReadRoundingHalfAwayFromZeroAndRefuseWhatDoesNotFit) {
    // Empty units mean that the text is refused. Rounding starts from the digits as written: 0,285
    // at scale 2 is 28.5 units and becomes 29. The largest 64-bit number still fits, and one unit
    // more is refused, not cut or wrapped.
    const struct {
        const char* text;
        int scale;
        std::optional<int64_t> units;
    } cases[] = {
        {"0,285", 2, 29},
        {"-0,285", 2, -29},
        {"1,005", 2, 101}, // the text, not the double below it
        {"-0,004", 2, 0},
        {"12,5", 0, 13},
        {"-12,5", 0, -13},
        {"2,5E-3", 4, 25},
        {"1,5E2", 0, 150},
        {"+7", 3, 7000},
        {",5", 1, 5},
        {"0,1234567890123456789", 18, 123456789012345679LL},
        {"922337203685477,5807", 4, std::numeric_limits<int64_t>::max()},
        {"922337203685477,5808", 4, std::nullopt}, // one unit beyond 64 bits
        {"99999999999999999999", 0, std::nullopt},
        {"12.5", 1, std::nullopt}, // the point is not the decimal separator here
        {"1.234,5", 1, std::nullopt},
        {"1,2,3", 1, std::nullopt},
        {"", 0, std::nullopt},
        {"-", 0, std::nullopt},
        {"abc", 0, std::nullopt},
        {"1E", 0, std::nullopt},
        {"1", 19, std::nullopt}, // no such scale
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " scale " + std::to_string(c.scale));
        const auto d = TryStrToDecimal(QString::fromLatin1(c.text), c.scale);
        // Compares the two outcomes first, so a wrongly accepted text fails as clearly as a
        // wrongly refused one.
        ASSERT_EQ(d.has_value(), c.units.has_value());
        if (d) {
            EXPECT_EQ(d->units, *c.units);
            EXPECT_EQ(d->scale, c.scale);
        }
    }
    // Without a scale more than 18 decimals are rounded to 18.
    const auto tiny = TryStrToDecimal(QStringLiteral("0,0000000000000000015"));
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->units, 2);
    EXPECT_EQ(tiny->scale, 18);

    // Doubles as their shortest text; rescaling rounds the same way and refuses an overflow.
    EXPECT_EQ(DecimalFromDouble(0.285, 2)->units, 29);
    EXPECT_EQ(DecimalFromDouble(-2.5, 0)->units, -3);
    // With no scale the shortest text of the double decides: "0.1" has one decimal, although the
    // stored value has many more digits.
    EXPECT_EQ(DecimalFromDouble(0.1)->scale, 1);
    // A value too large for 64 bits and one that is no number both give an empty result, not an
    // arbitrary one.
    EXPECT_FALSE(DecimalFromDouble(1e300, 0).has_value());
    EXPECT_FALSE(DecimalFromDouble(std::nan(""), 2).has_value());
    // Dropping two decimals leaves 1234567890123456.78 units, which round up to 1234567890123457.
    EXPECT_EQ(Rescaled({123456789012345678LL, 4}, 2)->units, 1234567890123457LL);
    EXPECT_EQ(Rescaled({-125, 2}, 1)->units, -13);
    EXPECT_EQ(Rescaled({15, 1}, 3)->units, 1500);
    // Ten times these units is 9223372036854775810, three more than the largest 64-bit number.
    EXPECT_FALSE(Rescaled({922337203685477581LL, 0}, 1).has_value());
}

TEST_F(FormatsTest, ExactValuesCompareExactlyAcrossScalesAndActAsNumbersInAVariant) {
    // The two differ by 0.0001, while doubles of this size are about 0.002 apart. A comparison
    // that went through double would call them equal.
    const Decimal a{123456789012345678LL, 4}, b{123456789012345677LL, 4};
    ASSERT_EQ(a.ToDouble(), b.ToDouble()); // one double for both
    EXPECT_LT(b, a);
    EXPECT_NE(a, b);
    // Equality is about the value and not the form: 1.5 and 1.50 are equal although units and
    // scale both differ.
    EXPECT_EQ((Decimal{15, 1}), (Decimal{150, 2}));
    EXPECT_LT((Decimal{-15, 1}), (Decimal{-12, 1}));
    EXPECT_LT((Decimal{-5, 1}), (Decimal{3, 1}));
    EXPECT_LT((Decimal{-1, 18}), (Decimal{0, 0}));
    // The difference is a single unit at scale 18, far below what a double can tell near 1.
    EXPECT_GT((Decimal{1, 0}), (Decimal{999999999999999999LL, 18}));
    EXPECT_LT((Decimal{-2, 0}), (Decimal{-1999999999999999999LL, 18}));
    EXPECT_EQ(a.ToDouble(), 12345678901234.5678);
    EXPECT_EQ((Decimal{-5, 2}).ToDouble(), -0.05);

    const QVariant v = DecimalVariant(a);
    EXPECT_TRUE(IsDecimalVariant(v));
    EXPECT_TRUE(v.canConvert<double>());
    EXPECT_EQ(v.toDouble(), 12345678901234.5678);
    EXPECT_EQ(v.toString(), QStringLiteral("12345678901234.5678")); // a point, as statements want
    // Converting to a whole number rounds halves away from zero like the rest: -2.5 gives -3,
    // where a plain cast would give -2.
    EXPECT_EQ(DecimalVariant({-25, 1}).toLongLong(), -3);
    EXPECT_EQ(DecimalVariant({24, 1}).toInt(), 2);
    // Variants compare by the exact value too, so another scale does not matter, and the neighbour
    // one unit below is still different.
    EXPECT_EQ(v, DecimalVariant({1234567890123456780LL, 5}));
    EXPECT_NE(v, DecimalVariant(b));
    EXPECT_EQ(QVariant::compare(DecimalVariant(b), v), QPartialOrdering::Less);
    // A number in a variant, whatever its kind, gives its exact value.
    EXPECT_EQ(DecimalOf(QVariant(qlonglong(42)), 2)->units, 4200);
    // A float is taken by its own shortest text, "0.1". Widened to double first, it would show
    // digits such as 0.10000000149.
    EXPECT_EQ(DecimalOf(QVariant(0.1f))->units, 1);
    EXPECT_EQ(DecimalOf(v, 2)->units, 1234567890123457LL);
    // A text is not a number here even when it holds only digits, and an empty variant is not
    // zero.
    EXPECT_FALSE(DecimalOf(QVariant(QStringLiteral("12"))).has_value());
    EXPECT_FALSE(DecimalOf(QVariant()).has_value());
}

TEST_F(FormatsTest, ExactValuesFormattedWithEveryDigitGroupedAndRounded) {
    // No digit may be lost on the way, as would happen through a double. More decimals than the
    // scale are filled with zeros, and fewer are rounded, with the carry reaching the grouping:
    // 999.95 to one decimal gives 1.000,0.
    const struct {
        int64_t units;
        int scale, decimals;
        const char* text;
    } cases[] = {
        {123456789012345678LL, 4, 4, "12.345.678.901.234,5678"},
        {123456789012345678LL, 4, 2, "12.345.678.901.234,57"},
        {-123456789012345678LL, 4, 0, "-12.345.678.901.235"},
        {999999999999999999LL, 0, 0, "999.999.999.999.999.999"},
        {999999999999999999LL, 0, 2, "999.999.999.999.999.999,00"},
        {123456789012345678LL, 18, 18, "0,123456789012345678"},
        {-5, 2, 1, "-0,1"},
        {-4, 2, 1, "0,0"}, // rounds to zero: no minus
        {-5, 2, 3, "-0,050"},
        {99995, 2, 1, "1.000,0"},
        {0, 0, 2, "0,00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatN(Decimal{c.units, c.scale}, c.decimals), QString::fromLatin1(c.text));
    }
    // Masks read the exact value as they read a double.
    const Decimal big{123456789012345678LL, 4};
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), big),
              QStringLiteral("12.345.678.901.234,57"));
    EXPECT_EQ(FormatFloat(QStringLiteral("0.0000"), big), QStringLiteral("12345678901234,5678"));
    EXPECT_EQ(FormatFloat(QStringLiteral(",#"), Decimal{999999999999999999LL, 0}),
              QStringLiteral("999.999.999.999.999.999"));
    // The negative section supplies the brackets, so no minus is added, as with a double.
    EXPECT_EQ(FormatFloat(QStringLiteral("0.00;(0.00)"), Decimal{-5, 2}), QStringLiteral("(0,05)"));
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00;;Zero"), Decimal{0, 2}), QStringLiteral("Zero"));
    EXPECT_EQ(FormatFloat(QStringLiteral("0.000E+00"), Decimal{-1234, 0}),
              QStringLiteral("-1,234E+03"));
    // An empty mask gives the plain text with the decimals the value needs, and no grouping.
    EXPECT_EQ(FormatFloat(QString(), Decimal{-5, 2}), QStringLiteral("-0,05"));
}

TEST_F(FormatsTest, SqlNumbers) {
    // The text is trimmed and the comma becomes the point that SQL expects. An empty text stays
    // empty and does not become 0.
    EXPECT_EQ(ToSqlNumber(QStringLiteral("3,5")), QStringLiteral("3.5"));
    EXPECT_EQ(ToSqlNumber(QStringLiteral("  -1,25 ")), QStringLiteral("-1.25"));
    EXPECT_EQ(ToSqlNumber(QStringLiteral("7")), QStringLiteral("7"));
    EXPECT_EQ(ToSqlNumber(QString()), QString());
}

TEST_F(FormatsTest, Win1252EveryByteRoundTrips) {
    // Some bytes have no character in the code page. They turn into the control character of the
    // same number, so no byte is lost on the way there and back.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const QString text = FromWin1252(all);
    // One character for each byte, so positions in the text are byte values and the slices below
    // can use them as such.
    ASSERT_EQ(text.size(), 256);
    EXPECT_TRUE(IsWin1252Encodable(text));
    EXPECT_EQ(ToWin1252(text), all);
    // The high range as the code page defines it.
    EXPECT_EQ(text.mid(0x80, 32), Q("€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ"));
    // From 0xA0 up the code page agrees with Latin-1: the byte is the code point.
    EXPECT_EQ(text.mid(0xA0),
              Q("\u00A0¡¢£¤¥¦§¨©ª«¬\u00AD®¯°±²³´µ¶·¸¹º»¼½¾¿"
                "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞßàáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ"));
}

TEST_F(FormatsTest, Win1252Encoding) {
    EXPECT_EQ(ToWin1252(Q("€")), QByteArray("\x80"));
    // The hexadecimal escape takes every hexadecimal digit after it; it stops here because "u" is
    // not one.
    EXPECT_EQ(ToWin1252(Q("l´uomo")), QByteArray("l\xB4uomo"));
    EXPECT_EQ(ToWin1252(Q("città")), QByteArray("citt\xE0"));
    EXPECT_EQ(ToWin1252(Q("a→b")), QByteArray("a?b"));
    // The symbol takes two UTF-16 units but counts as one character, so one question mark replaces
    // it and not two.
    EXPECT_EQ(ToWin1252(Q("a😀b")), QByteArray("a?b"));
    // The byte 0x80 belongs to the euro sign, so the control character with that number has no
    // byte and is replaced.
    EXPECT_EQ(ToWin1252(QString(QChar(0x80))), QByteArray("?"));
    EXPECT_EQ(ToWin1252(QString(QChar(0xD800))), QByteArray("?"));
    // Built by length, because a literal would end at the zero byte and give an empty array. A
    // zero character is kept like any other.
    EXPECT_EQ(ToWin1252(QString(QChar(0))), QByteArray(1, '\0'));
    EXPECT_FALSE(IsWin1252Encodable(Q("a→b")));
    EXPECT_FALSE(IsWin1252Encodable(QString(QChar(0x80))));
    EXPECT_TRUE(IsWin1252Encodable(Q("Perché 5€")));
    EXPECT_EQ(FromWin1252(QByteArray("Perch\xE9 5\x80")), Q("Perché 5€"));
}

TEST_F(FormatsTest, TheFirstCharacterTheArchiveCannotHoldAndItsMessage) {
    // This check is stricter than IsWin1252Encodable: U+0090 passes there, as part of the round
    // trip of all bytes, but is reported here. The result is the whole character, so a surrogate
    // pair comes back as two units and a lone surrogate as one.
    const struct {
        QString text;
        QString first; // empty: Windows-1252 holds every character
    } cases[] = {
        {Q("ab中c→"), Q("中")},
        {Q("ok😀中"), Q("😀")}, // the whole surrogate pair
        {Q("àΩ"), Q("Ω")},
        {Q("ā"), Q("ā")},
        {Q("x") + QChar(0xD800) + Q("y"), QString(QChar(0xD800))}, // a lone surrogate
        {Q("x") + QChar(0x0090), QString(QChar(0x0090))},          // a byte with no character
        {Q("€ à Ž ´ œ ÿ \u00A0"), {}},
        {QString(QChar(0)), {}},
        {QString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstNonWin1252Character(c.text), c.first) << c.text.toStdString();
    // Every character of the code page is held.
    QByteArray all;
    // The five bytes left out are those to which the code page gives no character; with them the
    // result would not be empty.
    for (int b = 0; b < 256; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            all += static_cast<char>(b);
    EXPECT_EQ(FirstNonWin1252Character(FromWin1252(all)), QString());

    // The message names the character both as itself and by its code, because one such as U+0090
    // shows nothing on screen.
    EXPECT_EQ(UnstorableCharacterMessage(Q("中")),
              Q("Il carattere \"中\" non può essere memorizzato nell'archivio: l'archivio accetta "
                "solo i caratteri dell'Europa occidentale (Windows-1252). Togliere il carattere o "
                "sostituirlo (codice U+4E2D)."));
    EXPECT_TRUE(UnstorableCharacterMessage(Q("😀")).startsWith(Q("Il carattere \"😀\" non può")));
    // The code is that of the whole character, joined from its two surrogates, with five digits
    // where needed. Small codes are filled up to four, as in U+0090.
    EXPECT_TRUE(UnstorableCharacterMessage(Q("😀")).endsWith(Q("(codice U+1F600).")));
    EXPECT_TRUE(UnstorableCharacterMessage(QString(QChar(0x90))).endsWith(Q("(codice U+0090).")));
}

TEST_F(FormatsTest, OneSettingsObjectResetToTheModuleValues) {
    // The address is kept to show that the reset writes into the same object, so a reference held
    // by other code stays valid and sees the new values.
    Settings* first = &Current();
    Current().DecimalSeparator = QLatin1Char('.');
    Current().ShortDateFormat = QStringLiteral("yyyy/MM/dd");
    EXPECT_EQ(&Current(), first);
    // Formatting reads the settings at each call, so the changed separator shows without any
    // further step.
    EXPECT_EQ(FormatN(1.5, 1), QStringLiteral("1.5"));
    SetModuleDefaults();
    EXPECT_EQ(&Current(), first);
    EXPECT_EQ(Current().DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(Current().ThousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(Current().DateSeparator, QLatin1Char('/'));
    EXPECT_EQ(Current().ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(Current().TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(Current().LongTimeFormat, QStringLiteral("hh:nn:ss"));
}
