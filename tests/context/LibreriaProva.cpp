// A library with the entry points that the working context calls in the libraries of the product
// family: a function taking one integer, and the two print entries taking a dataset and a
// reference to the caller's context. Each call is recorded, and the test reads the record back
// through the functions below; the print entries throw when the test asks them to.

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {
int32_t g_chiamate = 0;
int32_t g_argomento = 0;
const char* g_funzione = "";
void* g_dataset = nullptr;
void* g_contesto = nullptr;
int32_t g_errore = 0;

int32_t Stampa(const char* funzione, void* dataset, void** contesto) {
    ++g_chiamate;
    g_funzione = funzione;
    g_dataset = dataset;
    g_contesto = contesto ? *contesto : nullptr;
    if (g_errore)
        throw std::runtime_error("stampa non riuscita");
    return 0;
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t VxProvaAvvia(int32_t argomento) {
    ++g_chiamate;
    g_funzione = "VxProvaAvvia";
    g_argomento = argomento;
    return 0;
}

__attribute__((visibility("default"))) int32_t ShowPamber11FormD(void* dataset, void** contesto) {
    return Stampa("ShowPamber11FormD", dataset, contesto);
}

__attribute__((visibility("default"))) int32_t ShowPamber11MemFormD(void* dataset,
                                                                    void** contesto) {
    return Stampa("ShowPamber11MemFormD", dataset, contesto);
}

// --- for the tests
__attribute__((visibility("default"))) int32_t VxProvaChiamate() {
    return g_chiamate;
}
__attribute__((visibility("default"))) int32_t VxProvaArgomento() {
    return g_argomento;
}
__attribute__((visibility("default"))) const char* VxProvaFunzione() {
    return g_funzione;
}
__attribute__((visibility("default"))) void* VxProvaDataSet() {
    return g_dataset;
}
__attribute__((visibility("default"))) void* VxProvaContesto() {
    return g_contesto;
}
__attribute__((visibility("default"))) void VxProvaErrore(int32_t errore) {
    g_errore = errore;
}
}
