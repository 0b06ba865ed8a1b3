#pragma once
// The entry points of libCalvoxer.so ("Calvoxer.dll" to the module), as callers look them up:
// plain C functions, NUL-ended Windows-1252 texts, an empty text passed as a null pointer.
// Arguments: the path of the text file (UTF-8 content), the path of the ".xls" file to write,
// the separator (one character; NUL counts as missing) and, for "CSVToXLSNum", the positions of
// the numeric columns, each followed by ";" ("0;3;5;"). Result: 1 when the file is written;
// otherwise 0 a text missing, -1 a path beyond 128 characters, -2 the text file cannot be read,
// -3 the workbook cannot be written, -4 a malformed list, -5 more fields than a sheet's columns.

#include <cstdint>

extern "C" {
typedef int32_t (*CSVToXLS_t)(const char* sorgente, const char* destinazione, char separatore);
typedef int32_t (*CSVToXLSNum_t)(const char* sorgente, const char* destinazione, char separatore,
                                 const char* numeriche);
}
