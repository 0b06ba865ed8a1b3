/*
 * Extracts the plain text of an RTF document in one pass from left to right, without building a
 * tree. A stack holds the state of each open group, so what a group sets ends with its closing
 * brace. Characters reach the result through one small function, which drops those inside skipped
 * destinations and the substitutes that follow a Unicode character. Control words that yield no
 * text and open no skipped destination are passed over.
 */
#include "RtfInChiaro.h"

#include "Formats.h"

#include <QSet>

#include <vector>

namespace reports {

namespace {

// Destinations whose content is no text of the document.
bool DestinazioneSaltata(const QString& parola) {
    static const QSet<QString> saltate = {
        QStringLiteral("fonttbl"),
        QStringLiteral("colortbl"),
        QStringLiteral("stylesheet"),
        QStringLiteral("info"),
        QStringLiteral("pict"),
        QStringLiteral("object"),
        QStringLiteral("header"),
        QStringLiteral("headerl"),
        QStringLiteral("headerr"),
        QStringLiteral("headerf"),
        QStringLiteral("footer"),
        QStringLiteral("footerl"),
        QStringLiteral("footerr"),
        QStringLiteral("footerf"),
        QStringLiteral("listtable"),
        QStringLiteral("listoverridetable"),
        QStringLiteral("rsidtbl"),
        QStringLiteral("generator"),
        QStringLiteral("xmlnstbl"),
        QStringLiteral("themedata"),
        QStringLiteral("colorschememapping"),
        QStringLiteral("latentstyles"),
        QStringLiteral("datastore"),
        QStringLiteral("fldinst"),
        QStringLiteral("filetbl"),
        QStringLiteral("revtbl"),
        QStringLiteral("pgdsctbl"),
        QStringLiteral("footnote"),
    };
    return saltate.contains(parola);
}

struct Stato {
    bool salta = false; // inside a skipped destination
    int uc = 1;         // fallback characters after \uN
};

} // namespace

QString TestoDaRtf(const QString& rtf) {
    // Text without this exact opening is returned untouched, so plain memos can be passed in as
    // well.
    if (!rtf.startsWith(QLatin1String("{\\rtf")))
        return rtf;
    QString testo;
    // The bottom entry stands for the level outside any group and is never popped, so back() stays
    // valid even with surplus closing braces.
    std::vector<Stato> pila{Stato{}};
    int daSaltare = 0; // fallback characters of the last \uN still to skip
    const int n = int(rtf.size());
    int i = 0;
    // A character of the document, unless a skipped destination or a \uN fallback takes it.
    auto emetti = [&](const QString& t) {
        // Counted before the skip test, so substitutes inside a skipped destination are used up
        // too. Each call uses up one unit, even for the two characters of a line break.
        if (daSaltare > 0) {
            --daSaltare;
            return;
        }
        if (!pila.back().salta)
            testo += t;
    };
    const QString aCapo = QStringLiteral("\r\n");
    while (i < n) {
        const QChar c = rtf[i];
        if (c == QLatin1Char('{')) {
            // A nested group starts as a copy of its parent: inside a skipped destination it is
            // skipped too, and its own changes vanish at the closing brace.
            pila.push_back(pila.back());
            daSaltare = 0;
            ++i;
        } else if (c == QLatin1Char('}')) {
            if (pila.size() > 1)
                pila.pop_back();
            daSaltare = 0;
            ++i;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            ++i; // line breaks of the source are no text
        } else if (c != QLatin1Char('\\')) {
            emetti(QString(c));
            ++i;
        } else if (i + 1 >= n) {
            ++i;
        } else {
            const QChar s = rtf[i + 1];
            if (s.isLetter() && s.unicode() < 128) {
                int j = i + 1;
                while (j < n && rtf[j].unicode() < 128 && rtf[j].isLetter())
                    ++j;
                const QString parola = rtf.mid(i + 1, j - i - 1);
                bool conParametro = false;
                int parametro = 0;
                int k = j;
                if (k < n && (rtf[k] == QLatin1Char('-') || rtf[k].isDigit())) {
                    const bool negativo = rtf[k] == QLatin1Char('-');
                    if (negativo)
                        ++k;
                    long long v = 0;
                    while (k < n && rtf[k].isDigit() && rtf[k].unicode() < 128) {
                        // The cap keeps an endless run of digits from overflowing the 64-bit
                        // value; the lines below then clamp it to the range of int.
                        v = std::min<long long>(v * 10 + rtf[k].digitValue(), 1LL << 40);
                        ++k;
                    }
                    parametro = int(negativo ? -std::min<long long>(v, 1LL << 31)
                                             : std::min<long long>(v, (1LL << 31) - 1));
                    conParametro = k > j + (negativo ? 1 : 0);
                }
                if (k < n && rtf[k] == QLatin1Char(' '))
                    ++k; // the blank that ends a control word belongs to it
                i = k;
                if (parola == QLatin1String("par") || parola == QLatin1String("line")) {
                    emetti(aCapo);
                } else if (parola == QLatin1String("tab")) {
                    emetti(QStringLiteral("\t"));
                } else if (parola == QLatin1String("uc")) {
                    // Holds until the current group closes. A missing number means 1, and a
                    // negative one counts as 0.
                    pila.back().uc = conParametro ? std::max(0, parametro) : 1;
                } else if (parola == QLatin1String("u") && conParametro) {
                    const char16_t u = char16_t(parametro < 0 ? parametro + 65536 : parametro);
                    daSaltare = 0;
                    emetti(QString(QChar(u)));
                    daSaltare = pila.back().uc;
                } else if (parola == QLatin1String("emdash")) {
                    emetti(QString(QChar(0x2014)));
                } else if (parola == QLatin1String("endash")) {
                    emetti(QString(QChar(0x2013)));
                } else if (parola == QLatin1String("bullet")) {
                    emetti(QString(QChar(0x2022)));
                } else if (parola == QLatin1String("lquote")) {
                    emetti(QString(QChar(0x2018)));
                } else if (parola == QLatin1String("rquote")) {
                    emetti(QString(QChar(0x2019)));
                } else if (parola == QLatin1String("ldblquote")) {
                    emetti(QString(QChar(0x201C)));
                } else if (parola == QLatin1String("rdblquote")) {
                    emetti(QString(QChar(0x201D)));
                } else if (DestinazioneSaltata(parola)) {
                    // Marks the group on top of the stack, so the text resumes after its closing
                    // brace.
                    pila.back().salta = true;
                }
                // Every other control word sets formatting only.
            } else if (s == QLatin1Char('\'')) {
                // \'hh: one byte of the document's code page.
                bool ok = false;
                // The two hex digits are decoded as Windows-1252: \'e8 gives "è". If they are no
                // number, the sequence is passed over without output.
                const int byte = rtf.mid(i + 2, 2).toInt(&ok, 16);
                i += 4;
                if (ok) {
                    const QString ch = formats::FromWin1252(QByteArray(1, char(byte)));
                    if (!ch.isEmpty())
                        emetti(ch);
                }
            } else if (s == QLatin1Char('*')) {
                pila.back().salta = true; // a destination the reader need not know
                i += 2;
            } else if (s == QLatin1Char('~')) {
                emetti(QString(QChar(0x00A0)));
                i += 2;
            } else if (s == QLatin1Char('_')) {
                emetti(QString(QChar(0x2011)));
                i += 2;
            } else if (s == QLatin1Char('-')) {
                i += 2; // optional hyphen: not shown
            } else if (s == QLatin1Char('\r') || s == QLatin1Char('\n')) {
                emetti(aCapo); // "\" before a line break is a paragraph
                i += 2;
            } else {
                emetti(QString(s)); // \\ \{ \} and other symbols stand for themselves
                i += 2;
            }
        }
    }
    // The closing paragraph mark of the document is no line of its text.
    if (testo.endsWith(QLatin1String("\r\n")))
        testo.chop(2);
    return testo;
}

} // namespace reports
