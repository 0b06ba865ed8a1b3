#pragma once
// The entry points of libMirtax.so ("Mirtax.dll" to the module), as callers look them up:
// plain C functions, NUL-ended Windows-1252 texts, an empty text passed as a null pointer.
// Arguments: the SQL of the result, the database (a file path, a server name "host:path" or a
// local table file), the export folder, the file name, the template path. Result: 1 when the
// file is written, negative on failure (-1 a text missing or a file name with a folder in it,
// -2 the database cannot be opened, -3 the statement is no SELECT or fails, -4 the folder is
// missing or the file cannot be written, -5 more columns than a ".xls" sheet holds).

#include <cstdint>

extern "C" {
// "ExportXlsAnsi" writes ".xls", "ExportXlsXAnsi" writes ".xlsx".
typedef int32_t (*ExportXlsAnsi_t)(const char* sql, const char* database, const char* cartella,
                                   const char* file, const char* modello);
}
