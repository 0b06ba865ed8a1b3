// The text helpers of the result view and the text-table report.

#include "UtilitaTesto.h"
#include "Formats.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The successive lines of a memo, each call from where the previous one stopped.
QStringList Righe(const QString& testo, int larghezza) {
    QStringList righe;
    for (int da = 0; da < testo.size();) {
        int usati = 0;
        righe << query::EstraiRigaMemo(testo, da, larghezza, &usati);
        if (usati <= 0)
            break;
        da += usati;
    }
    return righe;
}

TEST(UtilitaTesto, MemoLinesWrapAtWordsBreaksAndTheWidth) {
    const struct {
        QString testo;
        int larghezza;
        QStringList righe;
    } casi[] = {
        // A text without blanks is cut at the width: 250 characters in 100, 100 and 50.
        {QString(250, QLatin1Char('x')),
         100,
         {QString(100, QLatin1Char('x')), QString(100, QLatin1Char('x')),
          QString(50, QLatin1Char('x'))}},
        // The blank before a word that would not fit ends the line and is consumed.
        {QStringLiteral("uno due tre quattro"), 8, {"uno due", "tre", "quattro"}},
        // A word that fits exactly stays on the line, which is then cut at the width: the next
        // line starts with the blank that followed it.
        {QStringLiteral("ab cd ef"), 5, {"ab cd", " ef"}},
        // Line breaks end the line; CR LF is one break, an empty line is a line.
        {QStringLiteral("riga uno\r\n\r\nriga tre\nquattro"),
         20,
         {"riga uno", "", "riga tre", "quattro"}},
        // A word longer than the width is cut there.
        {QStringLiteral("a lunghissimaparola b"), 6, {"a", "lunghi", "ssimap", "arola", "b"}},
    };
    for (const auto& c : casi)
        EXPECT_EQ(Righe(c.testo, c.larghezza), c.righe) << c.testo.toStdString();

    int usati = -1;
    EXPECT_EQ(query::EstraiRigaMemo(QStringLiteral("abc"), 3, 10, &usati), QString());
    EXPECT_EQ(usati, 0);
}

TEST(UtilitaTesto, AlignmentNumbersAndLineBreaks) {
    formats::SetModuleDefaults();
    EXPECT_EQ(query::AllineaADestra(QStringLiteral("12"), 5), QStringLiteral("   12"));
    EXPECT_EQ(query::AllineaADestra(QStringLiteral("123456"), 4), QStringLiteral("1234"));
    EXPECT_EQ(query::AllineaADestra(QString(), 2), QStringLiteral("  "));

    EXPECT_EQ(query::FormattaDueDecimali(0), QString());
    EXPECT_EQ(query::FormattaDueDecimali(1234567.891), QStringLiteral("1.234.567,89"));
    EXPECT_EQ(query::FormattaDueDecimali(-0.5), QStringLiteral("-0,50"));
    EXPECT_EQ(query::FormattaSenzaDecimali(0), QString());
    EXPECT_EQ(query::FormattaSenzaDecimali(1234567.5), QStringLiteral("1.234.568"));

    EXPECT_EQ(query::SostituisciACapo(QStringLiteral("a\r\nb\nc\rd")), QStringLiteral("a  b c d"));
}

} // namespace
