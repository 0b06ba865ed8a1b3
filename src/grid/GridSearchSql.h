#pragma once
// The statement lines that a search adds to a query source, and the checks of the values typed
// for them. No widgets and no connection here: the lines are built and tested as text.
//
// A search on a query source adds one condition line to the query's base SQL (and, if asked, an
// ordering line) and reopens the query. The typed value never becomes statement text: the lines
// name the parameters RICERCA (and RICERCA2, the second date of a date range), which the grid
// binds on the query. A text value keeps the "´" that replaces every apostrophe (stored values
// hold "´" where users typed an apostrophe) and stands in the line as
// "CAST(:RICERCA AS VARCHAR(n))", n being its length: the parameter then has the type and length
// that a literal of the same text would have, so a value longer than the column compares as a
// literal would instead of being refused, and an index on the expression still applies to ">=".
// In the "LIKE" searches "%" and "_" typed by the user keep their meaning of wildcards; in the
// search on every column (CONTAINING) they are plain characters. The server uses no index for a
// pattern in a parameter, so "begins with" on a text column also says
// "STARTING WITH CAST(:RICERCA_INIZIO AS VARCHAR(m))" with the text before the first wildcard,
// which selects the same rows and lets an index on the expression find them.

#include "DataSet.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace ricerca {

// The names of the search parameters.
inline const QString kParametro = QStringLiteral("RICERCA");
inline const QString kParametroFine = QStringLiteral("RICERCA2");
inline const QString kParametroInizio = QStringLiteral("RICERCA_INIZIO");

// How a column is searched: numbers, dates, blobs, or as text (everything else).
enum class Genere { Testo, Numerico, Data, Blob };
Genere GenereDi(TFieldType tipo);

// "WHERE", or "AND" when a line of the base SQL, upper-cased, contains "WHERE".
QString Parola(const QStringList& sqlIniziale);
// Every apostrophe replaced by "´".
QString SenzaApostrofi(const QString& testo);
// Upper case one character at a time (a character never becomes two).
QString Maiuscole(const QString& testo);
// A parameter standing for a text value: "CAST(:RICERCA AS VARCHAR(n))".
QString Segnaposto(const QString& valore, const QString& nome = kParametro);

struct Parametro {
    QString nome;
    QVariant valore;
};
// Lines with the parameters that they name.
struct Righe {
    QStringList righe;
    std::vector<Parametro> parametri;
};

// The condition line of a text, numeric or blob column. tipoRicerca: 0 ">=", 1 "LIKE %%",
// 2 "LIKE %". maiuscole applies to text columns only: the expression becomes "UPPER(...)" and
// the value is upper-cased. The value is the typed text with "´" for every apostrophe (a number
// typed with the decimal comma is written with a point).
Righe Condizione(const QString& parola, const QString& espressione, Genere genere, int tipoRicerca,
                 bool maiuscole, const QString& testo);
// The condition line of a date column: from the first date on, up to the second when given.
Righe CondizioneDate(const QString& parola, const QString& espressione, const QDate& prima,
                     const std::optional<QDate>& seconda);
// The ordering line of the choice "Cresc." (1) or "Decres." (2); empty for "No" (0).
QString RigaOrdinamento(int ordinamento, const QString& espressione, bool maiuscoleTesto);
// The lines of the search on every column: "WHERE(" or "AND(", one CONTAINING line per origin,
// ")". No lines when there is no origin. The value is upper-cased, "´" for every apostrophe.
// diTesto tells, origin by origin, whether the column holds text (text columns and blobs; an
// origin without an entry counts as text). The server compares any other column (numbers,
// dates, times, booleans) in its written form, which is made of ASCII characters only, and
// refuses to convert a value with any other character for it: such a value can never be found
// there, so those columns are left out of its lines. With every column left out the condition
// is "(1=0)": nothing can match.
Righe RigheGeneriche(const QStringList& sqlIniziale, const QStringList& origini,
                     const QString& testo, const std::vector<bool>& diTesto = {});

// The most characters a search box takes where no column size limits it: a value of the
// largest text the server takes as a parameter (32765 bytes of Windows-1252), with room for the
// two wildcards of "LIKE %%".
constexpr int kLunghezzaMassima = 32763;
// The most characters that the search of a column can use: the size of a text column, else
// kLunghezzaMassima.
int LunghezzaRicerca(TFieldType tipo, int dimensione);

// A date as the date boxes hold it: valid, after 30/12/1899 and written with exactly 10
// characters ("dd/mm/yyyy"); nothing otherwise.
std::optional<QDate> DataCompleta(const QString& testo);
// Whether a number typed in a box can be compared with a numeric column.
bool NumeroValido(const QString& testo);

// The row filter of table and in-memory sources: the field's text compared with the search text
// as tipoRicerca says (0 greater or equal, 1 contains, 2 begins with), both upper-cased when
// maiuscole is set.
bool Passa(const QString& testoCampo, const QString& testoRicerca, bool maiuscole, int tipoRicerca);

// The statement as a program that takes no parameters must receive it: in the search's lines
// (where they stand together in `sql`), each ":NAME" of `valori` becomes its value written as an
// SQL literal (text and dates between apostrophes, an apostrophe doubled). Other lines, quoted
// text and names without a value are left as they are.
QStringList ConValori(const QStringList& sql, const QStringList& righe, const QVariantMap& valori);

// Where `righe` start, one after the other, among the lines of `sql`; -1 when they do not.
qsizetype PosizioneRighe(const QStringList& sql, const QStringList& righe);

} // namespace ricerca
