// A stand-in for the lookup library: it writes the command it receives to the file named by
// VERDIX_TEST_ORTISF_LOG and answers with the text of VERDIX_TEST_ORTISF_ANSWER (nothing when
// the variable is unset).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int32_t
ShowQXTRicercheFormY(int32_t utente, int32_t riservato, const char* comando, char16_t** risultato) {
    if (const char* log = std::getenv("VERDIX_TEST_ORTISF_LOG")) {
        if (FILE* f = std::fopen(log, "wb")) {
            std::fprintf(f, "%d|%d|%s", int(utente), int(riservato), comando);
            std::fclose(f);
        }
    }
    const char* answer = std::getenv("VERDIX_TEST_ORTISF_ANSWER");
    if (answer && risultato) {
        const size_t n = std::strlen(answer);
        auto* out = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
        for (size_t i = 0; i < n; ++i)
            out[i] = char16_t(static_cast<unsigned char>(answer[i]));
        out[n] = 0;
        *risultato = out;
    }
    return 0;
}
