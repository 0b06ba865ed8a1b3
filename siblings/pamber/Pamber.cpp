// The print library of the product family: its three entry points.

#include "SiblingAbi.h"
#include "StQXTGrid.h"
#include "StampaPamber.h"

#include <QByteArray>

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int32_t
ShowPamber11UniFormD(int32_t utente, int32_t /*riservato*/, const char* comando) {
    // StampaPamber.cpp already reports std::exception failures from the print itself; this catch
    // stops whatever else escapes. The result is 0 even for a null command, so it does not tell
    // the caller whether anything was printed.
    try {
        if (comando)
            pamber::EseguiComando(utente, QByteArray(comando));
    } catch (...) {
        // Nothing crosses the boundary of the library.
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ShowPamber11FormD(TDataSet* dataset,
                                                                            TTabXForm** contesto) {
    try {
        // The context arrives as a pointer to a pointer; a null outer one means printing without a
        // context.
        pamber::StampaDataSet(dataset, contesto ? *contesto : nullptr);
    } catch (...) {
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t
ShowPamber11MemFormD(TDataSet* dataset, TTabXForm** contesto) {
    try {
        pamber::StampaDataSet(dataset, contesto ? *contesto : nullptr);
    } catch (...) {
    }
    return 0;
}

// An extern "C" symbol carries no parameter types, so a changed signature would still link; these
// checks stop the build instead.
static_assert(std::is_same_v<decltype(&ShowPamber11UniFormD), ShowPamber11UniFormD_t>,
              "the entry point is declared as the grid calls it");
static_assert(std::is_same_v<decltype(&ShowPamber11FormD), StampaDataSetDll>,
              "the entry point is declared as the context calls it");
static_assert(std::is_same_v<decltype(&ShowPamber11MemFormD), StampaDataSetDll>,
              "the entry point is declared as the context calls it");
