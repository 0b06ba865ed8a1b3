#pragma once
// The launch record: one row of VERDIXLANCI, the one definition that the editor, the transfer to
// production and the label use. Columns in table order, with how each value is typed and written;
// the statuses; the MASTER and SLAVE rules.

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace lanci {

enum class Genere {
    Testo,     // quoted literal, apostrophes replaced by "´", empty box writes NULL
    Intero,    // bare number, accepted only when the text converts to an integer; empty: NULL
    Data,      // typed day/month/year, written as a quoted "mm/dd/yyyy"; empty: NULL
    Timestamp, // set by the server or by the module, never typed
};

struct Colonna {
    const char* Nome;
    Genere Tipo;
    int Limite;       // maximum length of the editor's box; 0 when the box has none
    bool SoloLettura; // shown only, never written by the editor
};

constexpr int NumeroColonne = 49;

// The 49 columns in table order (also the order of the row written into production).
const std::array<Colonna, NumeroColonne>& Colonne();
// Position (0-based) of a column by name; -1 when it is not a launch column.
int IndiceColonna(const QString& nome);
QStringList NomiColonne();

// Statuses exactly as stored.
inline const QString StatoVuoto;
inline const QString StatoPronto = QStringLiteral("PRONTO");
inline const QString StatoEliminato = QStringLiteral("ELIMINATO");
inline const QString StatoAbortito = QStringLiteral("ABORTITO");
inline const QString StatoLavorato = QStringLiteral("LAVORATO");
// Work statuses (STATUS1); the first has its trailing blank.
inline const QString Stato1InCorso = QStringLiteral("LAVORAZIONE IN CORSO ");
inline const QString Stato1Terminata = QStringLiteral("LAV TERMINATA");

QStringList Stati();  // "", "PRONTO", "ELIMINATO", "ABORTITO", "LAVORATO"
QStringList Stati1(); // "", "LAVORAZIONE IN CORSO ", "LAV TERMINATA"

enum class Modo { Master = 0, Slave = 1 };

// Who may do what in each mode.
bool PuoCreare(Modo m);                         // MASTER only
bool PuoEliminare(Modo m);                      // MASTER only
bool PuoEditare(Modo m, const QString& status); // MASTER: empty; SLAVE: "PRONTO"
bool PuoCambiareStatus1(Modo m);                // SLAVE only
// Whether a save may write `nuovo` where the launch had `iniziale` (an unchanged status is
// always allowed): MASTER only from empty to empty or "PRONTO"; SLAVE only from "PRONTO" to
// "PRONTO", "ABORTITO" or "LAVORATO".
bool TransizioneAmmessa(Modo m, const QString& iniziale, const QString& nuovo);
bool PuoTrasferire(const QString& status); // empty or "PRONTO"

// A launch counts as transferred when either transfer column holds a value.
bool ContaComeTrasferito(const QString& dataOraTrasfProd, const QString& operatoreTrasfProd);

} // namespace lanci
