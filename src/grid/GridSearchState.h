#pragma once
// The state that the ordering and the search of a grid share: the ordering (one column or
// several), the search's condition, its statement lines and the values of their parameters, the
// host's own parameter parsing while the search has it switched on, and the ordering lines that
// the last opening added to the statement.
//
// The grid holds it as a base, so its members are the grid's own. A step that may fail copies
// the part it changes and puts the copy back when the step is refused: the ordering alone for a
// reordering, the whole of it for a search that reopens the query.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

// One entry of a multi-column ordering.
struct TVoceOrdine {
    QString Campo;      // upper-case field name; empty for an entry that orders nothing
    QString Origine;    // SQL expression to order by
    int Posizione = -1; // column index
    int Verso = 1;      // 1 ascending, 2 descending
};

// The ordering of a grid.
struct TStatoOrdine {
    int16_t ModoOrdine = 0; // 0 not known yet, 1 single column, 2 several columns
    QString CampoOrdine;    // the single ordering: upper-case field name, empty for none
    QString OrigineOrdine;  // its SQL expression
    int PosizioneOrdine = -1;
    int VersoOrdine = 1;                  // 1 ascending, 2 descending
    std::vector<TVoceOrdine> ListaOrdine; // the multi-column ordering
    static constexpr int kMassimoVociOrdine = 32767;

    const TStatoOrdine& Ordine() const { return *this; }
    TStatoOrdine& Ordine() { return *this; }
};

// The ordering together with the search's part of the statement.
class TStatoRicercaOrdine : public TStatoOrdine {
public:
    QString CondizioneRicerca; // the last search's condition line, kept for reorderings

    const TStatoRicercaOrdine& StatoRicerca() const { return *this; }
    TStatoRicercaOrdine& StatoRicerca() { return *this; }

protected:
    // Forgets the search's lines and their values.
    void AzzeraRicerca() {
        CondizioneRicerca.clear();
        righeRicerca_.clear();
        parametriRicerca_.clear();
    }

    // The search's lines in the statement and the values of their parameters, bound at every
    // opening that has the lines; the host's own parameter parsing, kept while the search has
    // it switched on.
    QStringList righeRicerca_;
    QVariantMap parametriRicerca_;
    std::optional<bool> paramCheckHost_;
    // The ordering lines added at the last opening and the SQL they left, so that a host that
    // reopens the query without rebuilding it does not get them twice.
    QStringList sqlDopoOrdine_;
    int righeOrdineAggiunte_ = 0;
};
