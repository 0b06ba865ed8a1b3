#pragma once
// The conversion of a delimited text file (UTF-8, lines ending in LF or CR LF, no quoting) into
// an ".xls" workbook: one cell per field, row for row; past 65 536 lines a further sheet.

#include <cstdint>
#include <string>
#include <vector>

namespace calvoxer {

// Results of the entry points: 1 done, anything else a failure.
enum Esito : int32_t {
    kFatto = 1,
    kArgomenti = 0,      // a text missing or empty
    kPercorsoLungo = -1, // a path beyond kMaxPercorso characters
    kSorgente = -2,      // the text file cannot be read
    kDestinazione = -3,  // the workbook cannot be written
    kElencoErrato = -4,  // the list of numeric columns is not positions each followed by ";"
    kTroppeColonne = -5, // a line with more fields than a sheet has columns
    kInterno = -9,
};

constexpr size_t kMaxPercorso = 128;

// The positions of "0;3;5;"; nullopt-like failure as false. An empty list gives no positions.
bool LeggiElenco(const char* elenco, std::vector<bool>& numeriche);

// A field of a numeric column as a number read with the text-conversion settings: blanks around
// it and thousands separators left out ("  1.234,56" is 1234.56). False when it is no number.
bool LeggiNumero(const char* s, size_t n, double& valore);

// Texts in Windows-1252 (the paths), null for an empty text; `numeriche` null writes every cell
// as text. Never throws.
int32_t Converti(const char* sorgente, const char* destinazione, const char* separatore,
                 const char* numeriche) noexcept;

} // namespace calvoxer
