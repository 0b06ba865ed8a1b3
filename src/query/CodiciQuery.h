#pragma once
// The readers of a result column's code (the Raggruppa code that the support form keeps for each
// of the first 256 columns). A code is read as a decimal number of five digits A B C D E, padded
// on the left with zeros; digits beyond the last five do not count:
//   A      1 when the order key is descending (every key column carries it), else 0;
//   B C    the column's place in the order key, 01..31, or 00 when it is not in the key;
//   D      1 when a total of the column is printed at the end;
//   E      the digit grouping: 0 none, 1 thousands with two decimals, 2 thousands, no decimals.
// A code of 100 or more puts the column in the key; a code above 9999 makes the key descending.

#include <array>
#include <cstdint>

class TDataSet;

namespace query {

// The result columns that keep a code.
constexpr int kColonneCodici = 256;
using TCodici = std::array<int16_t, kColonneCodici>;

// The longest order key.
constexpr int kMassimoChiave = 31;

// B C: the column's place in the order key (1..31), 0 when it is not in it.
int EstraiPosizioneOrdinamento(int codice);
// D: a total of the column is printed at the end.
bool EstraiStampaTotale(int codice);
// E: the digit grouping (0, 1 or 2; other digits are read as they stand).
int TipoRaggruppamento(int codice);
// The code with its digit grouping replaced by `tipo` (0..9); the other digits stay.
int AggTipoRaggruppamento(int codice, int tipo);
// A code of 100 or more: the column is in the order key.
bool InChiave(int codice);
// A code above 9999: the order key is descending.
bool ChiaveDecrescente(int codice);
// The code of a column: A from `decrescente` when the column is in the key (`posizione` 1..31),
// B C from `posizione` (0: not in the key), D from `totale`, E from `tipo`.
int ComponiCodice(bool decrescente, int posizione, bool totale, int tipo);

// Whether some visible field of `dataset` carries the mark for a total at the end in its code
// (addressed by the field's number); fields past the coded columns carry none.
bool ControlloSuTotali(const TCodici& codici, const TDataSet& dataset);

} // namespace query
