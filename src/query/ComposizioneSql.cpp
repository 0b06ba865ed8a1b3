/*
 * Turns a range of model rows into the lines of a SELECT statement. Componi copies the range, then
 * passes over it once per clause, so the order of the rows decides the order of columns, joins and
 * conditions. A row's Mostra code says whether it opens a table, links one, or is a field, and its
 * Condizione may hold a filter, a CALC item or an EXTRACT item. The SELECT pass must come before
 * GROUP BY, because it finds the aggregates and counts the simple columns that the last step
 * depends on.
 */
#include "ComposizioneSql.h"

#include <algorithm>

namespace query {

namespace {

const QString kCalc = QStringLiteral("CALC");
const QString kExtract = QStringLiteral("EXTRACT");

bool Calcolo(const QString& condizione) {
    return condizione.toUpper().contains(kCalc);
}

bool Estrazione(const QString& condizione) {
    // CALC wins when a condition holds both words, so a row yields one computed item at most.
    return !Calcolo(condizione) && condizione.toUpper().contains(kExtract);
}

// Both codes open a table's block, which runs to the next such row; 9 becomes a LEFT JOIN and 3 a
// RIGHT JOIN.
bool Intestazione(int16_t codice) {
    return codice == 9 || codice == 3;
}

// The name of a field row in the select and group lists: as it stands when it carries its alias
// ("A.NOME"), else with the main table's.
QString NomeColonna(const QString& nome) {
    return nome.indexOf(QLatin1Char('.')) == 1 ? nome : kAliasPrincipale + QLatin1Char('.') + nome;
}

// The field of a condition: as it stands when it carries an alias, else the main table's.
QString CampoCondizione(const QString& nome) {
    return nome.contains(QLatin1Char('.')) ? nome : kAliasPrincipale + QLatin1Char('.') + nome;
}

// A text to look for in a field, whatever its case.
QString RicercaTesto(const QString& nome, const QString& testo, const TipoMemo& memo) {
    const QString campo = CampoCondizione(nome);
    // An empty callback is allowed and sends every field through the cast. The callback gets the
    // name as the row has it, before the main alias is added.
    if (memo && memo(nome))
        return QStringLiteral("(UPPER(") + campo + QStringLiteral(") LIKE ('%") + testo +
               QStringLiteral("%'))");
    return QStringLiteral("(UPPER (CAST(") + campo +
           QStringLiteral(" AS CHARACTER(256)) ) LIKE UPPER('%") + testo + QStringLiteral("%'))");
}

// The computed item's "(Set)" (any case, the first one) names the main table's column Set.
QString ConSet(QString testo, const QString& tabella) {
    const qsizetype i = testo.indexOf(QLatin1String("(Set)"), 0, Qt::CaseInsensitive);
    if (i >= 0)
        testo.replace(i, 5, QStringLiteral("(\"") + tabella + QStringLiteral("\".\"Set\")"));
    return testo;
}

bool Aggrega(const QString& testo) {
    const QString u = testo.toUpper();
    // The words are matched anywhere in the upper-cased text, so "sum(" counts as well as "SUM(".
    for (const char* f : {"SUM", "COUNT", "MIN", "MAX", "AVG"})
        if (u.contains(QLatin1String(f)))
            return true;
    return false;
}

// A list whose items but the last are followed by ",".
void Elenco(QStringList& righe, const QStringList& voci) {
    for (qsizetype i = 0; i < voci.size(); ++i)
        righe << (i + 1 < voci.size() ? voci[i] + QLatin1Char(',') : voci[i]);
}

// A range that leaves the string gives false, so callers can probe near either end without a
// bounds check.
bool Cifre(const QString& s, qsizetype da, qsizetype quante) {
    if (da < 0 || da + quante > s.size())
        return false;
    for (qsizetype k = da; k < da + quante; ++k)
        if (!s[k].isDigit())
            return false;
    return true;
}

} // namespace

// Takes what follows the first CALC, at most 255 characters, up to the first closing parenthesis
// that was not opened there. In "(CALC(A.X*2))" the scan starts at "(A.X*2))": the first ")"
// closes the inner one, the second finds the count at 0, and "(A.X*2)" is returned. Without such a
// parenthesis the whole rest is returned, and without CALC an empty string.
QString TestoCalcolo(const QString& condizione) {
    const qsizetype inizio = condizione.toUpper().indexOf(kCalc);
    if (inizio < 0)
        return QString();
    const QString dopo = condizione.mid(inizio + kCalc.size(), 255);
    int aperte = 0;
    for (qsizetype i = 0; i < dopo.size(); ++i) {
        if (dopo[i] == QLatin1Char('('))
            ++aperte;
        else if (dopo[i] == QLatin1Char(')') && aperte-- == 0)
            return dopo.left(i);
    }
    return dopo;
}

// Swaps day and month in each quoted date it recognises: '05/03/2024' becomes '03/05/2024'. The
// scan looks for the first slash of a literal, checks the quote and day before it, then the month,
// year and quote after it; text that does not fit stays as it is.
QString ConvertiDate(const QString& condizione) {
    QString s = condizione;
    const QChar apice = QLatin1Char('\'');
    // i is 0-based here: the position counted from 1 is i + 1.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const qsizetype pos = i + 1;
        // Past this test i is at least 3, so the reads at i - 2 and i - 3 stay inside the string.
        if (s[i] != QLatin1Char('/') || pos <= 3 || pos >= s.size() - 6)
            continue;
        qsizetype inizio;
        if (s[i - 2] == apice && Cifre(s, i - 1, 1))
            inizio = i - 2;
        else if (i >= 3 && s[i - 3] == apice && Cifre(s, i - 2, 2))
            inizio = i - 3;
        else
            continue;
        // Month of one or two digits, "/", year of two or four digits, the closing quote.
        qsizetype fine = -1, barra = -1;
        // The digits must be followed by a slash here and by the closing quote below, so only one
        // length of month and of year can fit.
        for (int mese : {2, 1}) {
            const qsizetype b = i + 1 + mese;
            if (!Cifre(s, i + 1, mese) || b >= s.size() || s[b] != QLatin1Char('/'))
                continue;
            for (int anno : {4, 2}) {
                const qsizetype q = b + 1 + anno;
                if (Cifre(s, b + 1, anno) && q < s.size() && s[q] == apice) {
                    fine = q;
                    break;
                }
            }
            if (fine >= 0) {
                barra = b;
                break;
            }
        }
        if (fine < 0)
            continue;
        const QString giorno = s.mid(inizio + 1, i - inizio - 1);
        const QString mese = s.mid(i + 1, barra - i - 1);
        const QString anno = s.mid(barra + 1, fine - barra - 1);
        const QString data =
            apice + mese + QLatin1Char('/') + giorno + QLatin1Char('/') + anno + apice;
        s.replace(inizio, fine - inizio + 1, data);
        // Without this jump a date could be swapped back: '5/12/2024' becomes '12/5/2024', whose
        // first slash now lies one place further on and would match again.
        i = inizio + data.size() - 1; // on after the literal
    }
    return s;
}

TComposizione Componi(const std::vector<TRigaQuery>& tutte, int primo, int ultimo,
                      const QString& tabella, const TipoMemo& memo) {
    TComposizione c;
    std::vector<TRigaQuery> righe;
    // Both ends are inclusive and are clipped to the rows that exist; an inverted range leaves no
    // rows.
    for (int i = std::max(primo, 0); i <= ultimo && i < int(tutte.size()); ++i)
        righe.push_back(tutte[size_t(i)]);

    // SELECT: the shown fields and the computed columns, in row order.
    QStringList voci;
    // Counts the select items that are not CALC results, EXTRACT items included.
    int semplici = 0;
    for (const TRigaQuery& r : righe) {
        if (r.Mostra == 1 || r.Mostra == 6) {
            voci << NomeColonna(r.Nome);
            ++semplici;
        }
        QString calcolato;
        if (Calcolo(r.Condizione)) {
            calcolato = TestoCalcolo(r.Condizione);
            const QString u = calcolato.toUpper();
            if (Aggrega(calcolato))
                c.Raggruppa = true;
            // These items go to the caller in Procedurali instead of the select list, so Colonne
            // does not count them, yet an aggregate in one still sets Raggruppa.
            if (u.contains(QLatin1String("SOMMAPROG")) || u.contains(QLatin1String("INTEROQXT")))
                c.Procedurali << calcolato;
            else
                voci << ConSet(calcolato, tabella);
        } else if (Estrazione(r.Condizione)) {
            calcolato = r.Condizione.toUpper();
            if (Aggrega(calcolato))
                c.Raggruppa = true;
            voci << ConSet(calcolato, tabella);
            ++semplici;
        }
    }
    c.Righe << QStringLiteral("SELECT");
    Elenco(c.Righe, voci);
    c.Colonne = int(voci.size());

    // FROM: the main table, then each joined table nested to the left.
    c.Righe << QStringLiteral("FROM ");
    QStringList join{QLatin1Char('"') + tabella + QStringLiteral("\" ") + kAliasPrincipale +
                     QLatin1Char(' ')};
    int unite = 0;
    for (size_t h = 0; h < righe.size(); ++h) {
        const TRigaQuery& t = righe[h];
        if (!Intestazione(t.Mostra))
            continue;
        // A "P" header is a marker, not a name prefix: the conditions of its rows go into the ON
        // clause instead of WHERE. For other headers the condition is put before the table's name,
        // inside the quotes.
        const bool prima = t.Mostra == 9 && t.Condizione == QLatin1String("P");
        QString riga =
            t.Mostra == 3 ? QStringLiteral("RIGHT JOIN \"") : QStringLiteral("LEFT JOIN \"");
        if (!prima)
            riga += t.Condizione;
        // "CLIENTI = A": the table's name, then a blank and " A", its alias after a blank.
        riga +=
            t.Nome.left(t.Nome.size() - 4) + QLatin1Char('"') + QLatin1Char(' ') + t.Nome.right(2);
        // Opens the first part; each later one closes its predecessor, so X and Y end up as "(X)
        // AND (Y)".
        QString on = QStringLiteral("(");
        const auto aggiungi = [&on](const QString& parte) {
            if (on != QLatin1String("("))
                on += QStringLiteral(") AND (");
            on += parte;
        };
        for (size_t k = h + 1; k < righe.size() && !Intestazione(righe[k].Mostra); ++k) {
            const TRigaQuery& r = righe[k];
            if (r.Mostra == 8) {
                aggiungi(r.Nome + QLatin1Char('=') +
                         (r.Condizione.contains(QLatin1Char('.'))
                              ? QString()
                              : kAliasPrincipale + QLatin1Char('.')) +
                         r.Condizione);
            } else if (prima && (r.Mostra == 0 || r.Mostra == 1)) {
                if (r.Condizione.isEmpty())
                    continue;
                aggiungi(r.Condizione.startsWith(QLatin1Char('('))
                             ? r.Condizione
                             : RicercaTesto(r.Nome, r.Condizione, memo));
            } else if (prima) {
                break; // the block of the "P" header ends here
            }
        }
        on += QLatin1Char(')');
        // From the second join on, all that was joined before is enclosed: the parenthesis opens
        // before the main table and closes after the previous ON. Three tables give "(main JOIN A
        // ON ...) JOIN B ON ...".
        if (++unite > 1) {
            join.first().prepend(QLatin1Char('('));
            join.last() += QLatin1Char(')');
        }
        join << riga << QStringLiteral("ON (") + on + QLatin1Char(')');
    }
    c.Righe << join;

    // WHERE: the conditions of the field rows, outside the "P" blocks.
    QStringList condizioni;
    // Must follow the same block rule as the ON loop above: rows 0, 1 and 8 belong to the "P"
    // block, and the first other row ends it. If the two differed, a filter could appear twice or
    // get lost.
    bool inBloccoP = false;
    for (const TRigaQuery& r : righe) {
        if (Intestazione(r.Mostra)) {
            inBloccoP = r.Mostra == 9 && r.Condizione == QLatin1String("P");
            continue;
        }
        if (inBloccoP && (r.Mostra == 0 || r.Mostra == 1 || r.Mostra == 8))
            continue;
        inBloccoP = false;
        // Rows with code 0 are not selected as columns but still filter the result.
        if (r.Mostra != 0 && r.Mostra != 1 && r.Mostra != 6)
            continue;
        if (r.Condizione.isEmpty() || Calcolo(r.Condizione) || Estrazione(r.Condizione))
            continue;
        QString cond = r.Condizione;
        // A condition without a dot gets the main alias before every occurrence of the field's
        // name, so "(PREZZO > 5)" compares the main table's column.
        if (!cond.contains(QLatin1Char('.')))
            cond.replace(r.Nome, kAliasPrincipale + QLatin1Char('.') + r.Nome);
        cond = cond.startsWith(QLatin1Char('(')) ? ConvertiDate(cond)
                                                 : RicercaTesto(r.Nome, cond, memo);
        condizioni << cond;
    }
    if (!condizioni.isEmpty()) {
        c.Righe << QStringLiteral("WHERE ");
        for (qsizetype i = 0; i < condizioni.size(); ++i)
            c.Righe << QLatin1Char('(') + condizioni[i] +
                           (i + 1 < condizioni.size() ? QStringLiteral(") and")
                                                      : QStringLiteral(")"));
    }

    // GROUP BY: the shown fields, when an aggregate asks for it.
    if (c.Raggruppa && semplici > 0) {
        QStringList gruppo;
        for (const TRigaQuery& r : righe)
            if (r.Mostra == 1 || r.Mostra == 6)
                gruppo << NomeColonna(r.Nome);
        // The list can be empty although semplici is above 0, since EXTRACT items raise that count
        // without adding a name here.
        if (!gruppo.isEmpty()) {
            c.Righe << QStringLiteral("GROUP BY");
            Elenco(c.Righe, gruppo);
        }
    }
    return c;
}

} // namespace query
