/*
 * Stores one replaceable routine and forwards opening requests to it.
 */
#include "ApriFormQuery.h"

namespace {

TApriFormQueryFunzione& Installata() {
    static TApriFormQueryFunzione funzione;
    return funzione;
}

} // namespace

void ImpostaApriFormQuery(TApriFormQueryFunzione funzione) {
    Installata() = std::move(funzione);
}

void ApriFormQuery(const TApriFormQueryArgomenti& argomenti) {
    // Calling an empty std::function would throw std::bad_function_call, hence the test.
    if (const TApriFormQueryFunzione& f = Installata())
        f(argomenti);
}
