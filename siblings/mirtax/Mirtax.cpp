// The spreadsheet library of the product family: its two entry points.

#include "EsportaFoglio.h"
#include "MirtaxAbi.h"

#include <type_traits>

// C linkage keeps the name unmangled and default visibility exports it, so that callers can find
// it by name at run time.
extern "C" __attribute__((visibility("default"))) int32_t
ExportXlsAnsi(const char* sql, const char* database, const char* cartella, const char* file,
              const char* modello) {
    return mirtax::Esporta(mirtax::TipoFile::Xls, sql, database, cartella, file, modello);
}

extern "C" __attribute__((visibility("default"))) int32_t
ExportXlsXAnsi(const char* sql, const char* database, const char* cartella, const char* file,
               const char* modello) {
    return mirtax::Esporta(mirtax::TipoFile::Xlsx, sql, database, cartella, file, modello);
}

// Callers cast the looked-up symbol to this type, so a changed parameter has to fail here at
// compile time.
static_assert(std::is_same_v<decltype(&ExportXlsAnsi), ExportXlsAnsi_t>,
              "the entry point is declared as callers look it up");
// Both entry points share one signature, hence the same typedef.
static_assert(std::is_same_v<decltype(&ExportXlsXAnsi), ExportXlsAnsi_t>,
              "the entry point is declared as callers look it up");
