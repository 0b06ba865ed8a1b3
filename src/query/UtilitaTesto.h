#pragma once
// Text helpers of the toolkit that the result view, the text-table report and the exports share:
// wrapped lines of a memo, right alignment in a width, numbers with thousands separators, line
// breaks made blanks. Numbers follow the text-conversion settings of the formats library.

#include <QString>

namespace query {

// The next wrapped line of a memo text from index `da` (0-based) for a width of `larghezza`
// characters, and in `consumati` how many characters it used. The line ends at the end of the
// text, at a line break (CR, CR LF or LF, consumed), at a blank after which the next word (counted
// up to the width) would no longer fit (the blank consumed), or when it reaches the width (cut
// there). Repeated calls, each from where the previous one stopped, give the successive lines.
QString EstraiRigaMemo(const QString& testo, int da, int larghezza, int* consumati);

// A shorter text padded with blanks on the left; a longer one keeps its first `larghezza`
// characters.
QString AllineaADestra(const QString& testo, int larghezza);

// Empty for 0, else the number with thousands separators and two decimals ("%.2n").
QString FormattaDueDecimali(double x);
// Empty for 0, else the number with thousands separators and no decimals ("%.0n").
QString FormattaSenzaDecimali(double x);

// Every CR and every LF becomes a blank.
QString SostituisciACapo(QString testo);

} // namespace query
