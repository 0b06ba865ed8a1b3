#pragma once
// The stored column layouts of the grids (the layout table, "STOASP1" unless a grid names
// another): reading a layout's rows, telling whether the grid's columns differ from them,
// writing them again and removing them with the search dialog's window positions. Each
// statement runs on the settings database in a transaction of its own; reads never wait and
// writes never wait on a row that another connection holds. No widgets here: the grid turns its
// columns into rows and the rows back into columns.

#include "Colori.h"
#include "GridSearchState.h"
#include "GridSql.h"
#include "IBX.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace aspetto {

// One statement on the settings database in a transaction of its own; the transaction is
// committed by Fine() and rolled back when the step is left by an error.
class Passo {
public:
    enum Genere { Scrittura, Lettura };
    Passo(TIBDatabase* db, const QStringList& sql, Genere genere = Scrittura);
    void Fine();
    TIBTransaction tr;
    TIBSQL q;
};

// The value of a column of the current row; invalid when the statement has no such column.
QVariant ValoreColonna(const TIBSQL& q, const char* nome);
// A stored integer: none for null, a value that is no number or one beyond 32 bits.
std::optional<int> Intero(const QVariant& v);
// A stored text without its padding; empty for null.
QString Testo(const QVariant& v);

// A refused write told as every failed write is: the flow's own text, a carriage return and the
// server's message; the codes stay the server's, so callers can still tell a conflict.
[[noreturn]] void Rifiutata(const QString& prefisso, const EIBError& e);

// One stored layout row as read back.
struct RigaAspetto {
    QString nome;
    std::optional<int> larghezza, posizione, ordinamento, visibile;
    QVariant nomeColonna, colore, origine;
};

// One layout row as the grid would write it.
struct RigaNuova {
    QString nome;
    int larghezza = 0;
    int posizione = 0;
    QString nomeColonna;
    std::optional<int> ordinamento;
    int visibile = 1;
    TColor colore = 0;
    QString origine;
};

// A written row as it reads back.
RigaAspetto ComeLetta(const RigaNuova& n);

// The sizes of the table's text columns that the written rows are cut to (0: not cut).
struct Misure {
    int nome = 0;
    int origine = 0;
    int titolo = 25;
};

// Whether the grid's columns differ from the stored rows in what calls for writing them again:
// the columns themselves (name, place and width, row by row in position order) or the ordering.
// Titles, colours and visibility are the layout dialog's, which writes them itself; they are not
// compared, so that a grid does not write back what another window of it has changed since.
bool Cambiato(const std::vector<RigaAspetto>& salvate, const std::vector<RigaNuova>& nuove,
              const TStatoOrdine& ordine);

// The stored rows of a layout, as the table gives them.
std::vector<RigaAspetto> Leggi(TIBDatabase* db, const QString& tabella, const gridsql::Chiave& k);
// The stored rows of a layout in position order, with the sizes of the table's text columns.
std::vector<RigaAspetto> LeggiPerPosizione(TIBDatabase* db, const QString& tabella,
                                           const gridsql::Chiave& k, Misure& misure);
// Replaces the stored rows of a layout with `nuove`, in one transaction.
void Scrivi(TIBDatabase* db, const QString& tabella, const gridsql::Chiave& k,
            const std::vector<RigaNuova>& nuove);
// Removes the stored rows of a layout and the window positions of its grid, in one transaction.
void Cancella(TIBDatabase* db, const QString& tabella, const QString& tabellaPosizioni,
              const gridsql::Chiave& k);

} // namespace aspetto
