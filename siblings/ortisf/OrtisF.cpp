// The lookup library of the product family: its one entry point.

#include "OrtisFAbi.h"
#include "Ricerca.h"

#include <QString>

#include <cstdlib>
#include <cstring>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) int32_t
ShowQXTRicercheFormY(int32_t utente, int32_t /*riservato*/, const char* comando,
                     char16_t** risultato) {
    try {
        if (!comando)
            return 0;
        const QString scelto = ortisf::Esegui(utente, QByteArray(comando));
        if (scelto.isEmpty() || !risultato)
            return 0;
        // The caller owns the text and releases it with free().
        const size_t n = size_t(scelto.size());
        auto* testo = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
        if (!testo)
            return 0;
        std::memcpy(testo, scelto.utf16(), n * sizeof(char16_t));
        testo[n] = u'\0';
        *risultato = testo;
        return 1;
    } catch (...) {
        // Nothing crosses the boundary of the library.
        return 0;
    }
}

static_assert(std::is_same_v<decltype(&ShowQXTRicercheFormY), ShowQXTRicercheFormY_t>,
              "the entry point is declared as the modules call it");
