#pragma once
// The export of a statement's rows into a spreadsheet file: ".xls" through our own writer, a
// further sheet (with the headings again) past 65 536 rows; ".xlsx" in constant memory, a
// further sheet past 1 048 576 rows. The file is written under a scratch name beside the target
// and renamed when complete, so a failure leaves a file of the same name as it was.

#include "Sorgente.h"

#include <cstdint>

namespace mirtax {

enum class TipoFile { Xls, Xlsx };

// Texts in Windows-1252, null for an empty one. `modello` (a template) is accepted and not used:
// the sheets are written from the rows alone. Returns an Esito; never throws.
int32_t Esporta(TipoFile tipo, const char* sql, const char* database, const char* cartella,
                const char* file, const char* modello) noexcept;

// The sheet writers on their own, for callers that have rows of their own (and for the
// measurements): they write the headings and every row of `sorgente` to `path` (UTF-8).
// Throw EMirtax.
void ScriviXls(Sorgente& sorgente, const std::string& path);
void ScriviXlsx(Sorgente& sorgente, const std::string& path);

} // namespace mirtax
