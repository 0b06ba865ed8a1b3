#pragma once
// The statements of the data grid and of its layout dialog, as lists of lines. No widgets and no
// connection here: what the grid sends to the server is built and tested as text.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace gridsql {

// The identity of one grid's layouts: situation code as held internally (negative while layout
// memory is disabled), user and project.
struct Chiave {
    int situazione = 0;
    int utente = 0;
    int progetto = 0;
    bool operator==(const Chiave& o) const {
        return situazione == o.situazione && utente == o.utente && progetto == o.progetto;
    }
    bool operator!=(const Chiave& o) const { return !(*this == o); }
};

// A name as a quoted identifier: "NAME", with inner double quotes doubled.
QString Quotato(const QString& nome);
// Text as the inside of a quoted literal: apostrophes doubled.
QString Letterale(const QString& testo);

// "WHERE (CodiceSituazione=s)", "AND (CodiceUtente=u)", "AND (CodiceProgetto=p)".
QStringList RigheChiave(const Chiave& k);

// The settings row of a user and project.
QStringList SqlImpostazioni(const QString& tabella, int utente, int progetto);
// The "DisabilitaMemPosGriglie" parameter of a user in TABX.
QStringList SqlMemPosDisabilitata(int utente);

// Layout rows: all of them ("SELECT * FROM"), ordered by position when asked.
QStringList SqlLeggiAspetto(const QString& tabella, const Chiave& k, bool perPosizione);
// Rows that decide multi-column ordering (an ORDINAMENTO beyond 2 in absolute value).
QStringList SqlDecidiModoOrdine(const QString& tabella, const Chiave& k);
// Rows with an ordering.
QStringList SqlOrdineSingolo(const QString& tabella, const Chiave& k);
// Rows with an ordering, in ordering order, for multi-column ordering.
QStringList SqlOrdineMultiplo(const QString& tabella, const Chiave& k);
QStringList SqlCancellaAspetto(const QString& tabella, const Chiave& k);
// The insert of one layout row, with the parameters NOMECAMPO to ORIGINE.
QStringList SqlInserisciAspetto(const QString& tabella, const Chiave& k);
// The window-position rows of the grid (its search dialog).
QStringList SqlCancellaPosizioni(const QString& tabella, const Chiave& k);
// The primary-key columns of a table, in key order; the name goes in a literal, escaped.
QStringList SqlChiavePrimaria(const QString& tabella);
// The search dialog's row in the window-position table.
QStringList SqlLeggiPosizione(const QString& tabella, const Chiave& k);
// The visible columns of a stored layout in position order, for printing: name, title, width.
QStringList SqlColonneStampa(const Chiave& k);

// One entry of an ordering: expression and direction (1 ascending, 2 descending).
struct Ordine {
    QString espressione;
    int verso = 1;
};
// The ordering lines: "ORDER BY e1[ DESC]", then ",e2[ DESC]", ... for the entries whose
// expression is usable; nothing when none is.
QStringList RigheOrdinamento(const std::vector<Ordine>& ordini,
                             const std::function<bool(const QString&)>& utilizzabile);
// "ORDER BY T.A,T.B" from the primary-key columns of table T (blanks removed from the names);
// nothing without columns.
QStringList RigheOrdinePerChiave(const QString& tabella, const QStringList& colonne);

// The name between the first pair of double quotes after the first FROM of a statement (FROM in
// any letter case); empty when there is none.
QString TabellaDaSql(const QStringList& sql);

// The list of the layout dialog and the condition of its modify statement.
QStringList SqlListaDialogo(const QString& tabella, const Chiave& k);
QStringList CondizioneModificaDialogo(const Chiave& k);

} // namespace gridsql
