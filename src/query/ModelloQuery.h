#pragma once
// The query model and the operations that edit it, apart from the windows: the rows filled from
// the main table, the selection of fields, the editing aids of the function keys (parentheses,
// field name, range, formula, condition editor, value), the type of a field of the main or of a
// joined table, and the adding and removing of joined tables with their checks. The windows call
// these and show what they return; a refused operation leaves the model as it was.

#include "ComposizioneSql.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

enum class TFieldType;

namespace query {

// The longest condition of a row.
constexpr int kLunghezzaCondizione = 1024;

// "Attenzione: operazione non possibile, la Query è bloccata!"
extern const QString kQueryBloccata;
// An editing aid whose result would not fit in a condition.
extern const QString kCondizioneTroppoLunga;

using TModello = std::vector<TRigaQuery>;

// One row per field of the main table, in the order of its definitions: Numero from 1, shown,
// no condition.
TModello RiempiModello(const QStringList& campi);

// A field row (code 0, 1 or 6), on which the editing aids act.
bool RigaCampo(const TRigaQuery& r);

// F3: code 1 becomes 0 and 0 becomes 1; false (nothing done) on any other row.
bool SelezionaRiga(TRigaQuery& r);
// "&Seleziona Tutto" (every 0 becomes 1) and "&Deselez. Tutto" (every 1 becomes 0).
void SelezionaTutto(TModello& m, bool seleziona);

// The result of an editing aid: the new condition, or the message that refuses it.
struct TEsito {
    std::optional<QString> Condizione;
    QString Messaggio;     // empty when nothing is to be said
    bool Modifica = false; // the grid enters editing mode on the cell
};

// F4: "(" for an empty condition or in front of one that does not begin with it (editing mode),
// ")" after one that does.
TEsito MettiParentesi(const QString& condizione);
// F5: the row's name appended to its condition.
TEsito InserisciNomeCampo(const TRigaQuery& r);

// The kinds of field the aids tell apart.
enum class TGenereCampo { Nessuno, Numero, Data, Testo, Memo };
TGenereCampo Genere(std::optional<TFieldType> tipo);

// F6: the range from `iniziale` to `finale` (either may be empty) on the row's field. Dates are
// checked and written back as their short date text; two plain values must be in order as
// texts. No value: nothing changes.
TEsito InserisciRange(const TRigaQuery& r, TGenereCampo genere, const QString& iniziale,
                      const QString& finale);
// F7: "(CALC (formula) AS nome)"; an empty formula is refused with "Formula non impostata!".
TEsito InserisciFormula(const QString& formula, const QString& nomeRisposta);
// F9: the text of the condition editor with its line breaks removed.
TEsito EditorCondizione(const QString& testo);
// F10: "(F=v)" for a number, "(F='v')" for any other type.
TEsito InserisciValore(const TRigaQuery& r, TGenereCampo genere, const QString& valore);

// The field definitions of a table by name: each field's name and type; empty when the table
// cannot be read.
using DefinizioniTabella =
    std::function<std::vector<std::pair<QString, TFieldType>>(const QString& tabella)>;

// The type of a field as the model names it: from the main table's definitions for a name
// without a dot; for "A.CAMPO" from the table of the nearest header above the row of that name.
std::optional<TFieldType> DeterminaTipoCampo(const TModello& m, const QString& nome,
                                             const QString& tabellaPrincipale,
                                             const DefinizioniTabella& definizioni);

// --- joined tables

enum class TModoJoin { Left, Right, LeftConCondizioniPrima };

// "Tabella gia presente nella Query!" when the table already stands as a plain left join.
QString ControllaTabellaDaAggiungere(const TModello& m, const QString& tabella);

// The alias of the next joined table: the letter after the last row's, "A." when it has none.
QString ProssimoAlias(const TModello& m);

// One link: a field of the model (main or joined side) and the field of the new table.
struct TCollegamento {
    QString Principale;
    QString Collegato;
};

// "&Riporta": checks the choice and appends the header, the links and the chosen fields; the
// message of the first check that fails, empty when the rows were added.
QString AggiungiTabella(TModello& m, const QString& tabella,
                        const std::vector<TCollegamento>& collegamenti, const QStringList& campi,
                        TModoJoin modo);

// The headers that "E&limina tabella " offers: plain and right joins alike.
QStringList TabelleEliminabili(const TModello& m);
// The refusal when another table is linked to the header `nome`; empty when it may go.
QString ControllaEliminazione(const TModello& m, const QString& nome);
// Removes the header and the rows of its alias.
void EliminaTabella(TModello& m, const QString& nome);

} // namespace query
