/*
 * Holds the column table of a launch and the rules on its status, with no database access and no
 * state that changes. Column lookups and name lists are derived from the one table, so its order
 * decides both the positions and the row written to production. The rules are pure functions of
 * the mode and of the texts passed in, so callers must supply the current status themselves.
 */
#include "RecordLancio.h"

namespace lanci {

const std::array<Colonna, NumeroColonne>& Colonne() {
    using G = Genere;
    // Built once, on the first call, and shared by reference afterwards. Row order is significant:
    // moving a row changes what IndiceColonna returns and the order of the production insert.
    // NumeroColonne must grow with the table: too many rows do not compile, while too few leave
    // trailing entries with a null name.
    static const std::array<Colonna, NumeroColonne> colonne = {{
        {"ID", G::Intero, 0, true},
        {"CODICE_CLIENTE", G::Testo, 10, false},
        {"CODICE_ARTICOLO", G::Testo, 30, false},
        {"ESTENSIONE_CODICE", G::Testo, 3, false},
        {"DATA_CREAZIONE", G::Timestamp, 0, true},
        {"OPERATORE_CREAZIONE", G::Intero, 0, true},
        {"STATUS", G::Testo, 0, false},
        {"STATUS1", G::Testo, 0, false},
        {"DESCRIZIONE", G::Testo, 30, false},
        {"PESO", G::Intero, 0, false},
        {"LUNGHEZZA", G::Intero, 0, false},
        {"LARGHEZZA", G::Intero, 0, false},
        {"ALTEZZA", G::Intero, 0, false},
        {"NUMERO_COLLI", G::Intero, 0, false},
        {"CODICE_EAN", G::Testo, 13, false},
        {"LOTTO", G::Testo, 25, false},
        {"SCADENZA", G::Data, 0, false},
        {"DATA_PRODUZIONE", G::Timestamp, 0, true},
        {"RIFORD_ID", G::Intero, 0, false},
        {"RIFORD_LINEA", G::Testo, 8, false},
        {"RIFORD_DATA", G::Data, 0, false},
        {"RIFORD_NUM", G::Testo, 12, false},
        {"RIF_COMMESSA", G::Testo, 10, false},
        {"NOME_RICETTA", G::Testo, 20, false},
        {"ID_RICETTA", G::Intero, 0, false},
        {"TOLLERANZA_PIU", G::Intero, 0, false},
        {"TOLLERANZA_MENO", G::Intero, 0, false},
        {"NOME_SCATOLA", G::Testo, 10, false},
        {"TIPO_SCATOLA", G::Intero, 8, false},
        {"POS_PACCO_2", G::Intero, 12, false},
        {"STATO_STAMPANTE", G::Intero, 0, false},
        {"STATO_BILANCIA", G::Intero, 0, false},
        {"STATO_ESPULSORE", G::Intero, 0, false},
        {"CONF_NASTRINO_1", G::Intero, 0, false},
        {"CONF_NASTRINO_2", G::Intero, 0, false},
        {"CONF_NASTRINO_3", G::Intero, 0, false},
        {"CONF_NASTRATRICE", G::Intero, 0, false},
        {"CONT_CARTONI_LAV", G::Intero, 0, false},
        {"CONT_CARTONI_SCART", G::Intero, 0, false},
        {"TMER_PRE_PESO", G::Intero, 0, false},
        {"TIMER_POST_PESO", G::Intero, 0, false},
        {"RAGSOC", G::Testo, 0, false},
        {"INDIRIZZO", G::Testo, 64, false},
        {"CAP", G::Testo, 10, false},
        {"CITTA", G::Testo, 64, false},
        {"PROVINCIA", G::Testo, 2, false},
        {"SIGLANAZIONE", G::Testo, 2, false},
        {"DATAORA_TRASFPROD", G::Timestamp, 0, true},
        {"OPERATORE_TRASFPROD", G::Intero, 0, true},
    }};
    return colonne;
}

// Case is ignored, so "peso" and "PESO" both give 9. Check for -1 before using the result as an
// index.
int IndiceColonna(const QString& nome) {
    const auto& c = Colonne();
    for (int i = 0; i < NumeroColonne; ++i)
        if (nome.compare(QLatin1String(c[i].Nome), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList NomiColonne() {
    QStringList r;
    for (const Colonna& c : Colonne())
        r << QLatin1String(c.Nome);
    return r;
}

QStringList Stati() {
    return {StatoVuoto, StatoPronto, StatoEliminato, StatoAbortito, StatoLavorato};
}

QStringList Stati1() {
    return {QString(), Stato1InCorso, Stato1Terminata};
}

bool PuoCreare(Modo m) {
    return m == Modo::Master;
}
bool PuoEliminare(Modo m) {
    return m == Modo::Master;
}

// The two modes never share an editable status: MASTER works on a launch until it has one, SLAVE
// takes over at PRONTO. Once it is ABORTITO, LAVORATO or ELIMINATO neither may edit it.
bool PuoEditare(Modo m, const QString& status) {
    return m == Modo::Master ? status.isEmpty() : status == StatoPronto;
}

bool PuoCambiareStatus1(Modo m) {
    return m == Modo::Slave;
}

// The equality test comes first so that a save which leaves the status alone passes in both modes,
// even from ELIMINATO.
bool TransizioneAmmessa(Modo m, const QString& iniziale, const QString& nuovo) {
    if (iniziale == nuovo)
        return true;
    // MASTER cannot take a status back: from PRONTO to empty is refused, as iniziale is no longer
    // empty.
    if (m == Modo::Master)
        return iniziale.isEmpty() && (nuovo.isEmpty() || nuovo == StatoPronto);
    // PRONTO to LAVORATO passes, LAVORATO to PRONTO does not. ELIMINATO is no permitted target in
    // either mode; SqlStatusEliminato sets it without going through this rule.
    return iniziale == StatoPronto &&
           (nuovo == StatoPronto || nuovo == StatoAbortito || nuovo == StatoLavorato);
}

// PRONTO is accepted too, so the status that SqlMarcaTrasferito leaves behind does not by itself
// bar another transfer; ContaComeTrasferito tells whether one took place.
bool PuoTrasferire(const QString& status) {
    return status.isEmpty() || status == StatoPronto;
}

// Only emptiness is tested, so an operator of "0" counts as a value.
bool ContaComeTrasferito(const QString& dataOraTrasfProd, const QString& operatoreTrasfProd) {
    return !dataOraTrasfProd.isEmpty() || !operatoreTrasfProd.isEmpty();
}

} // namespace lanci
