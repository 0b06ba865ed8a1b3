// The converter library of the product family: its two entry points.

#include "CalvoxerAbi.h"
#include "Conversione.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int32_t
CSVToXLS(const char* sorgente, const char* destinazione, const char* separatore) {
    return calvoxer::Converti(sorgente, destinazione, separatore, nullptr);
}

extern "C" __attribute__((visibility("default"))) int32_t CSVToXLSNum(const char* sorgente,
                                                                      const char* destinazione,
                                                                      const char* separatore,
                                                                      const char* numeriche) {
    return calvoxer::Converti(sorgente, destinazione, separatore, numeriche);
}

static_assert(std::is_same_v<decltype(&CSVToXLS), CSVToXLS_t>,
              "the entry point is declared as callers look it up");
static_assert(std::is_same_v<decltype(&CSVToXLSNum), CSVToXLSNum_t>,
              "the entry point is declared as callers look it up");
