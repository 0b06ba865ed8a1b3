#include "VerdixLanci.h"

#include "Formats.h"
#include "IBX.h"
#include "TabX.h"

#include <QCoreApplication>
#include <QPointer>

#include <exception>

namespace verdixlanci {

QObject* Applicazione() {
    static QPointer<QObject> applicazione;
    if (!applicazione) {
        applicazione = new QObject(QCoreApplication::instance());
        applicazione->setObjectName(QStringLiteral("VerdixLanciApplicazione"));
    }
    return applicazione;
}

int AperturaAttive() { return int(Applicazione()->findChildren<TTabXForm*>().size()); }

namespace {

enum class Finestra { Lanci, Impo };

// Steps 1 to 4 of an opening: the context for the user and the archive behind it. Null when the
// opening cannot go on; whatever was created is freed again.
TTabXForm* PreparaContesto(int32_t utente) {
    auto* contesto = new TTabXForm(Applicazione());
    try {
        if (!contesto->DatabaseUtentiAperto()) {
            delete contesto;
            return nullptr;
        }
        contesto->SetUserPerNum(utente);
    } catch (...) {
        delete contesto;
        throw;
    }
    // The archive is connected by the launch data module; without it the opening ends here.
    if (!contesto->IBDatabase1->Connected()) {
        delete contesto;
        return nullptr;
    }
    return contesto;
}

bool Apri(int32_t utente, int32_t apertura, Finestra finestra) {
    (void)apertura;
    (void)finestra;
    TTabXForm* contesto = PreparaContesto(utente);
    if (!contesto)
        return false;
    // No window of the module can be shown yet: the opening is given up as a failed one.
    delete contesto;
    return false;
}

} // namespace

bool MostraLanciForm(int32_t utente, int32_t apertura) {
    return Apri(utente, apertura, Finestra::Lanci);
}

bool MostraImpoForm(int32_t utente, int32_t apertura) {
    return Apri(utente, apertura, Finestra::Impo);
}

} // namespace verdixlanci

namespace {
// Nothing crosses the exported functions' boundary but their 0.
template <typename F> int32_t Esporta(F&& apertura) {
    try {
        formats::SetModuleDefaults();
        apertura();
    } catch (...) {
    }
    return 0;
}
} // namespace

int32_t ShowLanciFormX(int32_t utente, int32_t apertura) {
    return Esporta([&] { verdixlanci::MostraLanciForm(utente, apertura); });
}

int32_t ShowImpoFormX(int32_t utente, int32_t apertura) {
    return Esporta([&] { verdixlanci::MostraImpoForm(utente, apertura); });
}
