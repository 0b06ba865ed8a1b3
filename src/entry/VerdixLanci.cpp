#include "VerdixLanci.h"

#include "ApriQuery.h"
#include "DMVerdixLanci.h"
#include "Formats.h"
#include "IBX.h"
#include "Impo.h"
#include "Lanci.h"
#include "Reports.h"
#include "TabX.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace verdixlanci {

namespace {

// The application object. Windows are top-level widgets, which cannot be children of an object
// that is not a widget: it keeps them apart and deletes them before its children, so that each
// window frees its own data module and context. What an opening left without a window goes
// after them, data modules before contexts.
class TApplicazione : public QObject {
public:
    explicit TApplicazione(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("VerdixLanciApplicazione"));
    }
    ~TApplicazione() override {
        const QList<QPointer<QWidget>> finestre = finestre_;
        finestre_.clear();
        for (const QPointer<QWidget>& f : finestre)
            delete f.data();
        for (TDataModuleVerdixLanci* m :
             findChildren<TDataModuleVerdixLanci*>(Qt::FindDirectChildrenOnly))
            delete m;
    }
    void Adotta(QWidget* finestra) {
        finestre_.removeAll(QPointer<QWidget>());
        finestre_.append(finestra);
    }

private:
    QList<QPointer<QWidget>> finestre_;
};

QPointer<TApplicazione> g_applicazione;

void LiberaApplicazione() {
    delete g_applicazione.data();
}

// The host's application object runs this first when it is destroyed, while windows can still
// be destroyed properly; unloading the module does the same and takes the routine back.
struct Scaricamento {
    ~Scaricamento() {
        qRemovePostRoutine(LiberaApplicazione);
        LiberaApplicazione();
    }
} g_scaricamento;

TApplicazione* Applicazione_() {
    if (!g_applicazione) {
        g_applicazione = new TApplicazione(QCoreApplication::instance());
        static bool registrata = false;
        if (!registrata && QCoreApplication::instance()) {
            qAddPostRoutine(LiberaApplicazione);
            registrata = true;
        }
    }
    return g_applicazione;
}

} // namespace

QObject* Applicazione() {
    return Applicazione_();
}

int AperturaAttive() {
    return int(Applicazione()->findChildren<TTabXForm*>().size());
}

namespace {

// Steps 1 to 4 of an opening: the context for the user, and the data module that connects the
// archive. False when the opening cannot go on; whatever was created is freed again, the data
// module first (its lock transaction works on the context's archive connection).
struct Apertura {
    TTabXForm* contesto = nullptr;
    TDataModuleVerdixLanci* modulo = nullptr;
    void Libera() {
        delete modulo;
        modulo = nullptr;
        delete contesto;
        contesto = nullptr;
    }
};

bool Prepara(Apertura& a, int32_t utente) {
    try {
        a.contesto = new TTabXForm(Applicazione());
        // Without the user database the context has said so; its reads would only fail.
        if (!a.contesto->DatabaseUtentiAperto()) {
            a.Libera();
            return false;
        }
        a.contesto->SetUserPerNum(utente);
        a.modulo = new TDataModuleVerdixLanci(Applicazione(), a.contesto);
    } catch (...) {
        a.Libera();
        throw;
    }
    if (!a.contesto->IBDatabase1->Connected()) {
        a.Libera();
        return false;
    }
    return true;
}

// What the routine needs of a kind of window.
struct TipoFinestra {
    // Creates the window on the data module, from which it takes the context; the window frees
    // both when it closes. Null when the kind has no window.
    QWidget* (*Crea)(TDataModuleVerdixLanci* modulo);
    // Run once the window is registered with the host, before it is shown.
    void (*Registrata)(QWidget* finestra);
};

QWidget* CreaImpoForm(TDataModuleVerdixLanci* modulo) {
    return new TImpoForm(nullptr, modulo);
}

QWidget* CreaLanciForm(TDataModuleVerdixLanci* modulo) {
    return new TLanciForm(nullptr, modulo);
}

// The browser's own initialisation clears ContestoProprio; set only after it, the flag makes
// closing the browser free its data module and its context.
void LanciFormRegistrata(QWidget* finestra) {
    static_cast<TLanciForm*>(finestra)->ContestoProprio = true;
}

const TipoFinestra kLanciForm = {CreaLanciForm, LanciFormRegistrata};
const TipoFinestra kImpoForm = {CreaImpoForm, nullptr};

bool Apri(int32_t utente, int32_t apertura, const TipoFinestra& tipo) {
    Apertura a;
    if (!Prepara(a, utente))
        return false;
    QWidget* finestra = nullptr;
    try {
        if (tipo.Crea)
            finestra = tipo.Crea(a.modulo);
    } catch (...) {
        a.Libera();
        throw;
    }
    if (!finestra) {
        a.Libera();
        return false;
    }
    // From here on the window owns the data module and the context.
    Applicazione_()->Adotta(finestra);
    // The handle exists from now on, before the window is shown.
    a.contesto->ScritturaHandleDiApertura(apertura, int64_t(finestra->winId()));
    if (tipo.Registrata)
        tipo.Registrata(finestra);
    finestra->show();
    return true;
}

} // namespace

bool MostraLanciForm(int32_t utente, int32_t apertura) {
    return Apri(utente, apertura, kLanciForm);
}

bool MostraImpoForm(int32_t utente, int32_t apertura) {
    return Apri(utente, apertura, kImpoForm);
}

} // namespace verdixlanci

namespace {
// Nothing crosses the exported functions' boundary but their 0.
template <typename F> int32_t Esporta(F&& apertura) {
    try {
        formats::SetModuleDefaults();
        // The grids of the module open the query builder through their query entry.
        query::InstallaApriFormQuery();
        reports::InstallaReport();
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
