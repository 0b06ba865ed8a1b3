// The converter library of the product family: its two entry points.

#include "CalvoxerAbi.h"
#include "Conversione.h"

#include <type_traits>

namespace {
// The separator character as the conversion reads it: a text of one character, none for NUL.
struct Separatore {
    explicit Separatore(char c) : testo{c, '\0'} {}
    const char* Testo() const { return testo[0] ? testo : nullptr; }
    char testo[2];
};
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t
CSVToXLS(const char* sorgente, const char* destinazione, char separatore) {
    return calvoxer::Converti(sorgente, destinazione, Separatore(separatore).Testo(), nullptr);
}

extern "C" __attribute__((visibility("default"))) int32_t CSVToXLSNum(const char* sorgente,
                                                                      const char* destinazione,
                                                                      char separatore,
                                                                      const char* numeriche) {
    return calvoxer::Converti(sorgente, destinazione, Separatore(separatore).Testo(), numeriche);
}

static_assert(std::is_same_v<decltype(&CSVToXLS), CSVToXLS_t>,
              "the entry point is declared as callers look it up");
static_assert(std::is_same_v<decltype(&CSVToXLSNum), CSVToXLSNum_t>,
              "the entry point is declared as callers look it up");
