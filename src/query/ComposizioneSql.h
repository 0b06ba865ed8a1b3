#pragma once
// The statement of a query model: the rows of the model (one per field, joined table, link or
// marker) turned into the lines of one SELECT for the database, apart from any window, so that it
// is tested as text.
//
// The main table's alias is "XX", a joined table's a letter. A row's code says what it is:
//   0 field not shown, 1 field shown, 6 shown field of the first block of side-by-side queries,
//   9 header of a table joined with LEFT JOIN (also the header of a side-by-side block),
//   3 header of a table joined with RIGHT JOIN, 8 join link, 7 lock row or end of a block.
// A header's name is "TABLE = A"; a "P" in its condition puts the conditions of the rows that
// follow it into its join ("Left (con condizioni prima)"). A link's name is the joined field
// ("A.CODICE"), its condition the field it links to (a main-table field, or "B.CODICE").
//
// The query builder runs the SQL its user composes: conditions reach the database as they are
// written, with only the rewritings below (the main table's alias put before the row's own field,
// the text-search patterns, the day and month of a 'gg/mm/aaaa' literal swapped).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace query {

// The main table's alias.
inline const QString kAliasPrincipale = QStringLiteral("XX");

// One row of the query model.
struct TRigaQuery {
    int16_t Numero = 0;
    QString Nome;
    int16_t Mostra = 0; // the row's code (above)
    QString Condizione;
};

// What composition gives: the lines of the statement, and what it asks of the steps that follow.
struct TComposizione {
    QStringList Righe;
    bool Raggruppa = false; // an aggregate was found: GROUP BY added when a plain column exists
    // The calculations that name a procedural function (SOMMAPROG, INTEROQXT): left out of the
    // statement, for the procedural step that computes them.
    QStringList Procedurali;
    int Colonne = 0; // select items written
};

// Whether a field of the model (as the row names it: "NOME" or "A.NOME") is a memo or a blob,
// whose text search takes no CAST.
using TipoMemo = std::function<bool(const QString& nomeCampo)>;

// The statement of rows primo..ultimo (0-based, inclusive) of `righe` over the main table
// `tabella`.
TComposizione Componi(const std::vector<TRigaQuery>& righe, int primo, int ultimo,
                      const QString& tabella, const TipoMemo& memo);

// A condition written in parentheses with its 'gg/mm/aaaa' literals turned into 'mm/gg/aaaa'
// (day of one or two digits, month of one or two, year of two or four); other slashes stay.
QString ConvertiDate(const QString& condizione);

// The text a calculation ("... CALC <text>") puts in the select list: at most 255 characters
// after "CALC", up to the ")" that closes more parentheses than were opened; empty when the
// condition holds no calculation.
QString TestoCalcolo(const QString& condizione);

} // namespace query
