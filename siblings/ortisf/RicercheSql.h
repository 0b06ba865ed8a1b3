#pragma once
// The statements of the lookup window, as lists of lines with their parameters. Names taken from
// the command are looked up in the system tables by bound parameters and only the names found
// there are written into a statement, as quoted identifiers; every value typed or given is bound.

#include "DataSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

namespace ortisf {

// The longest name the system tables can hold, and the longest text a condition can compare.
constexpr int kLunghezzaMassimaNome = 63;
constexpr int kLunghezzaMassimaTesto = 32765;

// A user table or view by name (bound as :NOME, at most kLunghezzaMassimaNome characters): its
// stored name.
QStringList SqlTabella();
// The columns of a table (bound as :TABELLA), in column order.
QStringList SqlColonne();
// The first column of every active index of a table (bound as :TABELLA).
QStringList SqlColonneIndicizzate();
// Whether a table has more rows than `righe`: a row comes back only then.
QStringList SqlOltreRighe(const QString& tabella, int righe);
// Whether a row has the column equal to :VALORE; a text value goes as a text of its own length
// (`lunghezza`), any other with a negative one.
QStringList SqlEsisteRiga(const QString& tabella, const QString& colonna, qsizetype lunghezza);
// ":NAME" as a text of `lunghezza` characters, whatever the size of what it is compared with.
QString ParametroTesto(const QString& parametro, qsizetype lunghezza);

// The name as stored among `nomi`: the one written exactly so, else the one equal to it in upper
// case, as the server reads a name without quotes; empty when there is none.
QString NomeMemorizzato(const QStringList& nomi, const QString& nome);

// A search on one column: what the user typed in its box.
struct Filtro {
    QString colonna; // stored name
    TFieldType tipo = TFieldType::ftString;
    QString testo;
    bool esatto = false; // text columns: equality with the text, not a prefix
};

struct Condizioni {
    QStringList righe; // "WHERE ...", then "  AND ..." for each further condition
    std::vector<std::pair<QString, QVariant>> parametri;
};

// The conditions of the searches whose text is not blank, each on its own parameter (prefix
// "R" and the filter's index from 1):
// - text columns: the column in upper case STARTING WITH the text in upper case; a text with "%"
//   in it is a pattern instead, still matched from the start of the column ("%giorgio" finds
//   the names that hold "giorgio" anywhere; LIKE with "%" for any text, "_" and "\" standing
//   for themselves);
//   an exact filter compares the column with the text as it is;
// - numbers, dates and times: equality with the value the text reads as (dates as day/month/
//   year, a date and time column compared by its date); a text that cannot be such a value
//   finds nothing;
// - any other kind: equality with the text.
Condizioni CondizioniRicerca(const std::vector<Filtro>& filtri);

// The value of a text for a column of the kind, as CondizioniRicerca reads it for an equality;
// invalid when the text cannot be one.
QVariant ValorePerTipo(TFieldType tipo, const QString& testo);

// The lines of the list: "SELECT", "  *", "FROM", the quoted table, then the conditions.
QStringList SqlLista(const QString& tabella, const QStringList& condizioni);

} // namespace ortisf
