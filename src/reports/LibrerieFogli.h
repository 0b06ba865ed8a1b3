#pragma once
// The entry points of the spreadsheet libraries of the product family, as the export calls them:
// "Mirtax.dll" (libMirtax.so) writes a spreadsheet file from a statement it runs itself on a
// database file; "Calvoxer.dll" (libCalvoxer.so) turns a delimited text file into an ".xls" file.
// Texts are NUL-ended Windows-1252; an empty text is passed as a null pointer.

#include <cstdint>

extern "C" {
// SQL text, database path, export folder, file name, template path: negative on failure.
using TExportXlsAnsi = int32_t (*)(const char* sql, const char* database, const char* cartella,
                                   const char* nomeFile, const char* modello);
// Source text file, ".xls" file to write, separator: 1 on success.
using TCSVToXLS = int32_t (*)(const char* sorgente, const char* destinazione, char separatore);
// The same and the numeric columns' positions, each followed by ";" ("0;3;5;"): 1 on success.
using TCSVToXLSNum = int32_t (*)(const char* sorgente, const char* destinazione, char separatore,
                                 const char* colonneNumeriche);
}
