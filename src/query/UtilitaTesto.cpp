/*
 * Cuts a memo into lines of a given width and shapes texts and numbers for display, through
 * functions without state: a caller that wraps a text carries the position itself.
 */
#include "UtilitaTesto.h"

#include "Formats.h"

#include <algorithm>

namespace query {

namespace {

bool FineRiga(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

QString EstraiRigaMemo(const QString& testo, int da, int larghezza, int* consumati) {
    const int n = int(testo.size());
    int i = std::max(da, 0);
    QString riga;
    while (i < n && larghezza > 0) {
        const QChar c = testo[i];
        if (FineRiga(c)) {
            ++i;
            if (c == QLatin1Char('\r') && i < n && testo[i] == QLatin1Char('\n'))
                ++i;
            break;
        }
        // With "uno due tre" and width 6, the blank at 3 would need 3 + 1 + 3 = 7 characters: the
        // line is "uno", 4 characters are used and the next call starts at "due".
        if (c == QLatin1Char(' ')) {
            int parola = 0;
            for (int k = i + 1;
                 k < n && parola < larghezza && testo[k] != QLatin1Char(' ') && !FineRiga(testo[k]);
                 ++k)
                ++parola;
            if (parola > 0 && riga.size() + 1 + parola > larghezza) {
                ++i; // the blank ends the line
                break;
            }
        }
        riga += c;
        ++i;
        if (riga.size() >= larghezza)
            break;
    }
    // Counted from the start after clamping, so a negative `da` counts as 0. A width of 0 or less
    // uses nothing, and a loop over the text would not advance.
    if (consumati)
        *consumati = i - std::max(da, 0);
    return riga;
}

QString AllineaADestra(const QString& testo, int larghezza) {
    return testo.size() >= larghezza ? testo.left(larghezza)
                                     : QString(larghezza - testo.size(), QLatin1Char(' ')) + testo;
}

QString FormattaDueDecimali(double x) {
    // Only an exact zero is left empty: 0.004 is still formatted.
    return x == 0 ? QString() : formats::FormatN(x, 2);
}

QString FormattaSenzaDecimali(double x) {
    return x == 0 ? QString() : formats::FormatN(x, 0);
}

QString SostituisciACapo(QString testo) {
    testo.replace(QLatin1Char('\r'), QLatin1Char(' '));
    testo.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return testo;
}

} // namespace query
