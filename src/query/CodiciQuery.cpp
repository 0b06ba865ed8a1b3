/*
 * Packs and unpacks a column's code by plain decimal arithmetic; the readers reduce the code to
 * its last five digits first, and the total check applies them to a dataset's visible fields.
 */
#include "CodiciQuery.h"

#include "DataSet.h"

namespace query {

namespace {

// The last five digits of a code.
int Cifre(int codice) {
    // The remainder is taken before the sign goes, so even the lowest int negates without
    // overflow.
    const int c = codice % 100000;
    return c < 0 ? -c : c;
}

} // namespace

int EstraiPosizioneOrdinamento(int codice) {
    return Cifre(codice) / 100 % 100;
}

bool EstraiStampaTotale(int codice) {
    return Cifre(codice) / 10 % 10 == 1;
}

int TipoRaggruppamento(int codice) {
    return Cifre(codice) % 10;
}

int AggTipoRaggruppamento(int codice, int tipo) {
    return codice - codice % 10 + tipo % 10;
}

bool InChiave(int codice) {
    return Cifre(codice) >= 100;
}

bool ChiaveDecrescente(int codice) {
    return Cifre(codice) > 9999;
}

// Descending, place 3, total and grouping 2 give 10000 + 300 + 10 + 2 = 10312.
int ComponiCodice(bool decrescente, int posizione, bool totale, int tipo) {
    const bool chiave = posizione > 0;
    return (chiave && decrescente ? 10000 : 0) + (chiave ? posizione % 100 * 100 : 0) +
           (totale ? 10 : 0) + tipo % 10;
}

bool ControlloSuTotali(const TCodici& codici, const TDataSet& dataset) {
    for (const TField* f : dataset.Fields())
        if (f->Visible && f->FieldNo() >= 0 && f->FieldNo() < kColonneCodici &&
            EstraiStampaTotale(codici[size_t(f->FieldNo())]))
            return true;
    return false;
}

} // namespace query
