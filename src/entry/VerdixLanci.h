#pragma once
// The module's two exports and the opening routine behind them.

#include <cstdint>

#if defined(__GNUC__)
#define VERDIX_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define VERDIX_EXPORT extern "C"
#endif

// Opens the launch browser for the user; always returns 0.
VERDIX_EXPORT int32_t ShowLanciFormX(int32_t utente, int32_t apertura);
// Opens the settings window for the user; always returns 0.
VERDIX_EXPORT int32_t ShowImpoFormX(int32_t utente, int32_t apertura);

class QObject;

namespace verdixlanci {

// The module's application object: owner of every opening's context, data module and window.
// It is a child of the host's application object and is destroyed first thing when that one is
// (or when the module is unloaded); whatever is still open then goes with it: the windows first,
// each freeing its data module and its context.
QObject* Applicazione();

// The opening routines; each returns true when a window was created and shown. A failed opening
// leaves nothing behind. Database errors that nobody catches on the way leave the routine as
// exceptions (the exports stop them).
bool MostraLanciForm(int32_t utente, int32_t apertura);
bool MostraImpoForm(int32_t utente, int32_t apertura);

// Openings alive now (contexts not yet freed), for the host and for tests.
int AperturaAttive();

} // namespace verdixlanci
