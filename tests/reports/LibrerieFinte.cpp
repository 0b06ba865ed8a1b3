// A stand-in for the spreadsheet libraries in the tests. With its entries, each call appends one
// line to the file that VERDIX_TEST_REGISTRO names: the entry's name and its arguments separated
// by "|" (a null pointer written "<null>"), then, for the converters, the bytes of the source file;
// it returns the number in VERDIX_TEST_ESITO (1 when unset). Without them it exports one symbol
// that no caller looks for.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

#ifdef CON_ENTRATE
std::string Testo(const char* s) {
    return s ? std::string(s) : std::string("<null>");
}

int32_t Registra(const std::string& riga, const char* sorgente) {
    const char* registro = std::getenv("VERDIX_TEST_REGISTRO");
    if (registro) {
        if (FILE* f = std::fopen(registro, "ab")) {
            std::fputs(riga.c_str(), f);
            std::fputc('\n', f);
            if (sorgente) {
                if (FILE* s = std::fopen(sorgente, "rb")) {
                    char buf[4096];
                    size_t n;
                    while ((n = std::fread(buf, 1, sizeof buf, s)) > 0)
                        std::fwrite(buf, 1, n, f);
                    std::fclose(s);
                }
            }
            std::fclose(f);
        }
    }
    const char* esito = std::getenv("VERDIX_TEST_ESITO");
    return esito ? int32_t(std::atoi(esito)) : 1;
}
#endif

} // namespace

extern "C" {
#ifdef CON_ENTRATE
__attribute__((visibility("default"))) int32_t ExportXlsAnsi(const char* sql, const char* db,
                                                             const char* cartella, const char* nome,
                                                             const char* modello) {
    return Registra("ExportXlsAnsi|" + Testo(sql) + "|" + Testo(db) + "|" + Testo(cartella) + "|" +
                        Testo(nome) + "|" + Testo(modello),
                    nullptr);
}
__attribute__((visibility("default"))) int32_t ExportXlsXAnsi(const char* sql, const char* db,
                                                              const char* cartella,
                                                              const char* nome,
                                                              const char* modello) {
    return Registra("ExportXlsXAnsi|" + Testo(sql) + "|" + Testo(db) + "|" + Testo(cartella) + "|" +
                        Testo(nome) + "|" + Testo(modello),
                    nullptr);
}
__attribute__((visibility("default"))) int32_t CSVToXLS(const char* sorgente,
                                                        const char* destinazione, char sep) {
    return Registra("CSVToXLS|" + Testo(sorgente) + "|" + Testo(destinazione) + "|" +
                        std::string(1, sep),
                    sorgente);
}
__attribute__((visibility("default"))) int32_t
CSVToXLSNum(const char* sorgente, const char* destinazione, char sep, const char* colonne) {
    return Registra("CSVToXLSNum|" + Testo(sorgente) + "|" + Testo(destinazione) + "|" +
                        std::string(1, sep) + "|" + Testo(colonne),
                    sorgente);
}
#else
__attribute__((visibility("default"))) int32_t NessunaEntrata() {
    return 0;
}
#endif
}
