#pragma once
// The modal lookup window: a search box per search field above a TQXTGrid on the table. Typing
// in a box searches on the server one second after the last key, or at once on Enter; Enter on
// the list (or in a box with nothing new to search), a double-click on a row or "&OK" chooses
// the current row; Escape, "&Annulla" or closing give up. The window keeps its position under
// the command's window situation and the grid its layout under the grid situation.

#include "Comando.h"
#include "Ricerca.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QVariant>

class QLineEdit;
class QPushButton;
class QTimer;
class TField;
enum class TFieldType;
class TIBQuery;
class TQXTGrid;
class TTabXForm;

namespace ortisf {

class TQXTRicercheForm : public QDialog {
    Q_OBJECT
public:
    TQXTRicercheForm(TTabXForm* contesto, const Comando& comando, const NomiVerificati& nomi,
                     QWidget* parent = nullptr);
    ~TQXTRicercheForm() override;

    // Restores the window position, opens the list with the grid's stored layout and ordering,
    // selects the focus column and makes the row of the start position current. Database
    // errors reach the caller.
    void Apri();
    // The value of the returned column of the chosen row; empty until a row is chosen.
    QString Scelta() const { return scelta_; }

    // Runs the search of the boxes now (what the timer and Enter do).
    void Cerca();
    // Chooses the current row and closes the window; nothing happens on an empty list.
    void Scegli();
    // Whether a box holds text that the list does not reflect yet.
    bool RicercaInAttesa() const;

    void done(int risultato) override;

    QList<QLineEdit*> EditRicerca; // one per search field, in the command's order
    TQXTGrid* GridRicerca;
    TIBQuery* QueryRicerca;
    QTimer* TimerRicerca;
    QPushButton* ButtonOk;
    QPushButton* ButtonAnnulla;

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PreparaSql();
    void Riapri();
    void Posiziona();
    bool TrovaRiga(TField* campo, const QVariant& valore);
    template <class F> void Protetto(F&& azione);

    TTabXForm* contesto_;
    Comando comando_;
    NomiVerificati nomi_;
    QStringList applicati_;           // the texts the list was last opened with
    QHash<QString, TFieldType> tipi_; // kinds of the table's columns, by stored name
    bool filtroPosizione_ = false;
    bool chiusa_ = false;
    QString scelta_;
};

} // namespace ortisf
