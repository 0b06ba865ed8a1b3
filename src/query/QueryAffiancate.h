#pragma once
// Side-by-side queries: a locked query (block 1, its rows up to its lock row) followed by copies
// of itself, each introduced by a header row (code 9, the main table's name, "UNION") and ended by
// a copy of the lock row whose condition is "UNION". The copies select the same columns as block
// 1 (whose field selection the lock keeps) and differ only in their conditions; the result is the
// UNION of the statements of all blocks.
//
// A block copies block 1's rows as they are, joined tables included (their headers, links and
// fields), so each block composes the same joins with its own conditions. Removing the last block
// ends side-by-side mode only when block 1 is left alone; with more blocks the mode (and the
// fixed code 6 of block 1's shown fields) stays.

#include "ModelloQuery.h"

#include <QString>

#include <utility>
#include <vector>

class TIBFQuerForm;
class TIBLQueryForm;
class TIBQuery;

namespace query {

// The condition of a block's header and of its end row, and the line between two statements.
extern const QString kUnione;                  // "UNION"
extern const QString kSelezionareUnCampo;      // "Selezionare almeno un campo da visualizzare!"
extern const QString kEliminoUltimaAffiancata; // "Elimino l'ultima query affiancata?"

// "Affiancamento tramite UNION": gives code 6 to block 1's shown fields and appends the header
// and a copy of block 1 as it was. Without a shown field (code 1) anywhere it returns
// kSelezionareUnCampo and changes nothing; empty when the block was added.
QString AggiungiUnioneQuery(TModello& m, const QString& tabellaPrincipale);

// The blocks of the model: the first and the last row (0-based, inclusive) of each, in order. A
// block ends at a row with code 7; the header after it is no part of the next block. A model
// without such a row is one block of all its rows.
std::vector<std::pair<int, int>> BlocchiAffiancati(const TModello& m);

// "&Togli query affiancata": removes the last block with its header. True while more than one
// block is left (side by side goes on); false when block 1 is alone again, and then its fields
// with code 6 go back to code 1. A model of a single block is left as it is (false).
bool EliminaUltimaQueryAffiancata(TModello& m);

} // namespace query

// The builder's addition of a block (it requires QueryBloccata): the warning without a shown
// field, else the block added, QueryAffiancata set and the current row kept. True when added.
bool AggiungiUnioneQuery(TIBLQueryForm& f);
// The builder's removal of the last block (it requires QueryAffiancata), after the confirmation
// kEliminoUltimaAffiancata: QueryAffiancata stays set while more than one block is left. True
// when a block was removed.
bool EliminaUltimaQueryAffiancata(TIBLQueryForm& f);

// Composes and opens the side-by-side result: each block's rows through the support form's
// Interroga (which opens the block's statement, so a block the database refuses stops the run),
// then the statements of all blocks with a line "UNION" between them as the result's statement,
// opened unless fq.CopiaSQL is set. False when a block or the whole failed; the server's words
// are then in fq.UltimoErrore.
bool InterrogaAffiancate(TIBFQuerForm& fq, const query::TModello& m, TIBQuery& risposta,
                         const QString& tabella);
