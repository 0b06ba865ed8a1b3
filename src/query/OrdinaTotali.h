#pragma once
// "&Ord./Tot." of the result view: the dialog "Ordinamento e Totali" that sets the order key and
// the columns with a total at the end, and the reordering of the result that follows. The key
// and the totals live in the codes of the result columns (CodiciQuery); the order lines are
// added at the end of the result's statement, which is reopened, and the aspect that the user
// gave the result (widths, hidden columns, order of the columns) is put back afterwards.
//
// Object names, for tests: "OrdinaTotForm" with "ListCampiDisponibili", "ListChiave",
// "ListCampiNumerici", "ListCampiTotali", "RadioCriterio", "ButtonAggiorna", "ButtonChiudi".

#include "CodiciQuery.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QFont;
class QListWidget;
class QPushButton;
class TDataSet;
class TIBLQueryForm;
class TRadioGroup;

namespace query {

// "Attenzione: Troppi campi in Chiave di ordinamento"
extern const QString kTroppiCampiChiave;

// The statement's lines without its order lines: from the last line back to, and including, the
// last line that contains "ORDER BY"; the lines as they are when none does.
QStringList SenzaOrdinamento(const QStringList& righe);
// The order lines for the statement's column numbers (from 1) in key order: "ORDER BY", one line
// per column, each but the last followed by ", ", then "DESCENDING" when asked.
QStringList RigheOrdinamento(const std::vector<int>& colonne, bool decrescente);
// The statement's column numbers (field number + 1) of the key columns of `risposta`, in key
// position order 1..31.
std::vector<int> ColonneChiave(const TCodici& codici, const TDataSet& risposta);

} // namespace query

class TOrdinaTotForm : public QDialog {
    Q_OBJECT
public:
    // The lists of the fields of `risposta` that keep a code, as `codici` place them.
    TOrdinaTotForm(const TDataSet& risposta, const query::TCodici& codici, const QFont& font,
                   QWidget* parent = nullptr);

    QListWidget* ListCampiDisponibili; // "Campi disponibili:"
    QListWidget* ListChiave;           // "Chiave:"
    QListWidget* ListCampiNumerici;    // "Campi numerici:"
    QListWidget* ListCampiTotali;      // "Campi con totali:"
    TRadioGroup* RadioCriterio;        // "Criterio di ordinamento:"
    QPushButton* ButtonAggiorna;       // "&Aggiorna": result 1
    QPushButton* ButtonChiudi;         // "Ch&iudi": result 2

    // The double-click of a list: its selected entry goes to the end of the paired list; nothing
    // without a selection. The key refuses a field when it already holds more than 30.
    void SpostaSelezionato(QListWidget* lista);

    // The codes as "&Aggiorna" writes them: for every field of the result, A B C from its place
    // in "Chiave:" and the chosen order, D from "Campi con totali:", E kept; other codes kept.
    query::TCodici Codici(const query::TCodici& codici) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<int> campi_; // the field numbers of the coded fields
};

// "&Ord./Tot.": the snapshot of the aspect, the dialog, and after "&Aggiorna" the new codes and
// the statement reordered (or put back in database order when the key was emptied); the aspect
// of the snapshot is given back in every case. When the reordered statement cannot be opened the
// message of the run with the server's words is shown, and the codes and the result stay as they
// were.
void ButtonOrdinaClick(TIBLQueryForm& f);

// Gives the result's fields the aspect of the snapshot TabAspRTmp: width, label cut to the
// width, visibility and position, by field name; then the grid lays its columns out again.
void RipristinaAspetto(TIBLQueryForm& f);
