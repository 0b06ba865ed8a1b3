#pragma once
// The launch browser: every launch of the archive in a searchable grid, above it a notebook with
// the read-only page of the current launch and the page where a launch is typed, and the buttons
// that create, edit, delete and refresh launches, print a launch label and transfer a launch to
// production.
//
// The browser works on VERDIXLANCI through the context's archive connection and its transaction
// IBTransaction1: the list reads in it, every write of the browser and of the edit page is
// committed retaining at once, and the refresh button rolls it back and starts it again so that
// what other users committed becomes visible. Before a launch is edited or deleted the data
// module's availability probe locks its row and releases it at once: no lock is held while the
// user types.
//
// The keys F5, F6, F8 and F9 on the grid run the grid's menu entries "Ricerca su campo Corrente",
// "Annulla ricerca", "Query" and "Dimezza larghezza colonna". The grid gives those entries these
// keys as shortcuts, which act when the key is pressed while the grid has the focus; the browser
// adds no mapping of its own, so that each press runs its entry once.

#include "LanciSql.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class QCloseEvent;
class QStackedWidget;
class TDataModuleVerdixLanci;
class TDataSet;
class TDataSource;
class TIBQuery;
class TLanciEdit1Frame;
class TLanciEdit2Frame;
class TQXTGrid;
class TTabXForm;

class TLanciForm : public QWidget {
    Q_OBJECT
public:
    // Takes the context from the data module and opens the list (Inizializzazione). Database
    // errors of the initialisation leave the constructor: the data module and the context stay
    // the caller's then.
    TLanciForm(QWidget* owner, TDataModuleVerdixLanci* modulo);
    // With ContestoProprio, frees the data module and then the context if the window still has
    // them (it was destroyed without being closed).
    ~TLanciForm() override;

    // --- components
    QWidget* PanelTop;
    QWidget* PanelBottom;
    QWidget* PanelLeft;
    QWidget* PanelRight;
    QWidget* PanelClient;
    QStackedWidget* NotebookEdit; // page 0 "Consultazione", page 1 "Inserimento"
    TLanciEdit1Frame* LanciEditFrame1;
    TLanciEdit2Frame* LanciEditFrame2;
    TQXTGrid* GridLanci;
    TDataSource* SourceLanci;
    TIBQuery* QueryLanci;

    // --- fields
    uint8_t StatoInterfaccia = 0; // 0 browsing, 1 inserting a new launch, 2 editing a launch
    QString IDCorrente;           // the launch being inserted, edited, deleted or printed
    uint8_t TipoOperativita = 0;  // 0 MASTER, 1 SLAVE, read once at initialisation
    // The window owns its data module and context: closing it frees them and destroys the
    // window. Without it closing only hides the window. Set after construction, which clears it.
    bool ContestoProprio = false;

    // Null once the window has freed them.
    TDataModuleVerdixLanci* Modulo() const { return modulo_; }
    TTabXForm* Contesto() const { return contesto_; }

    // --- operations
    void Inizializzazione();
    void SettaggioInterfaccia(uint8_t stato);
    // Saves the launch of the edit page; true when it was saved and the list shows it again.
    bool Memorizzazione();

    // --- button handlers
    void LanciEditFrame1ButtonNuovoClick();
    void LanciEditFrame1ButtonEliminaClick();
    void LanciEditFrame1ButtonEditClick();
    void LanciEditFrame1ButtonStampaEticClick();
    // The transfer to production is not part of this window yet: the button does nothing.
    void LanciEditFrame1ButtonMettiInProdClick();
    void LanciEditFrame1ButtonChiudiClick();
    void LanciEditFrame1ButtonAggiornaClick();
    void LanciEditFrame2ButtonMemorizzaClick();
    void LanciEditFrame2ButtonAnnullaClick();

    // --- grid and list handlers
    void GridLanciInizioRicerca();
    void GridLanciFineRicerca();
    void QueryLanciBeforeOpen();
    // Stores the grid's layout before the list closes; a layout that cannot be stored is shown
    // and the list closes all the same.
    void QueryLanciBeforeClose();

protected:
    // The close handler: refuses while a launch is inserted or edited, stores the window's
    // position and, with ContestoProprio, frees the data module and the context.
    void closeEvent(QCloseEvent* e) override;

private:
    // Runs a handler; a database error that no flow catches is shown as an error.
    template <class F> void Protetto(F&& azione);
    // The probe before an edit or a delete: locks the launch's row and releases it at once.
    // False, after the warning, when another connection holds the row.
    bool ProvaDisponibilita(const QString& id);
    // Runs one statement of the browser in the archive transaction and commits retaining; on a
    // failure rolls back retaining and returns the server's message.
    bool Esegui(const QStringList& sql, QString& errore);
    // Closes and opens the list again.
    void Riapri();
    // Makes the launch with this key the current one, when the list has it; a launch that is no
    // longer in the archive is not looked for.
    void Seleziona(const QString& id);
    QString StatusCorrente() const;
    // The grid's layout is stored when the list closes: not while a search runs, nor while the
    // grid restores its base appearance.
    bool AspettoDaMemorizzare() const;
    // Frees the data module, then the context; the list and the frames let go of them first.
    void Libera() noexcept;

    TDataModuleVerdixLanci* modulo_;
    TTabXForm* contesto_;
};
