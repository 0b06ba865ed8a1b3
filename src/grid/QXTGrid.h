#pragma once
// TQXTGrid: the database grid of every list. A read-only table view over the dataset model, with
// an indicator column (the vertical header), ordering by a double-click on the titles (Ctrl held
// for several columns), per-user column layouts stored in a layout table and applied whenever the
// data opens, per-user grid settings, a guard for large tables and a pop-up menu with search,
// query builder, column halving, layout dialog and printing.
//
// Grid columns are the fields of the dataset in field order, hidden ones included: the column
// index is the field's position. Hidden fields have no section in the view.
//
// Set-up by a host, in this order: give the data source its database and transaction; set
// CodiceProgetto, Utente, Situazione and NomeTabellaGriglia; assign SorgenteDati; then set
// TabellaPiccola, DirectoryBase, Ditta and RicercaAbilitata as wanted; open the data source.
//
// Database errors of the host's calls (assigning the source, opening it, the two layout calls)
// reach the caller. Errors of the user's actions (double-clicks, menu entries) are shown through
// the message function as errors; the grid's state stays as it was before the failing step.
// The grid's writes (the layout, the base appearance) work in transactions of their own that
// never wait on a row another connection holds: such a row is refused at once. A refused write
// reaches the caller as an EIBError whose message is the flow's own text, a carriage return and
// the server's message (kErroreMemorizzazioneAspetto, kErroreRipristinoAspetto).
//
// This unit owns the widget, its model and titles, its menu and the steps of its flows. The
// parts it uses: GridPainting (cells, titles and the flat style), GridMeasures (the process-wide
// measures), GridLayoutStore (the stored layouts), GridOrdering (the ordering and its statement
// lines), GridSearchState (the state that ordering and search share), GridSql and GridSearchSql
// (the statement texts) and GridErrors (how a user's action tells its failure).
//
// Keys: Ctrl+Home goes to the first row, Ctrl+End to the last row of the result, fetching the
// rows not read yet chunk by chunk; when that takes longer than AttesaAvanzamento the progress
// window shows, and Escape there stops the fetching where it is (the rows read stay).

#include "Colori.h"
#include "GridPainting.h"
#include "GridSearchState.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QTimer;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TField;
class TIBDatabase;
class TIBQuery;
class TIBTable;
class TPQXTGridForm;
class TQXTGridModel;
class TRQXTGridForm;
namespace gridordine {
struct Personalizzati;
}
namespace gridsql {
struct Chiave;
}
namespace ricerca {
struct Parametro;
}

using TNotifyEvent = std::function<void(QObject* sender)>;

// The texts that come before the server's message when a write of the grid is refused.
extern const QString kErroreMemorizzazioneAspetto; // storing the layout
extern const QString kErroreRipristinoAspetto;     // removing it for the base appearance

// The ordering and the search's state (ModoOrdine, CampoOrdine, OrigineOrdine, PosizioneOrdine,
// VersoOrdine, ListaOrdine, CondizioneRicerca) are the grid's through its base
// TStatoRicercaOrdine.
class TQXTGrid : public QTableView, public TStatoRicercaOrdine {
    Q_OBJECT
public:
    explicit TQXTGrid(QWidget* parent = nullptr);
    ~TQXTGrid() override;

    // --- published properties
    QStringList SQLIniziale; // base SQL of a query source, without search and ordering
    bool TabellaPiccola = false;
    QString TabellaAspettoGriglia; // "STOASP1" when left empty
    TIBDatabase* DatabaseImpostazioni() const { return databaseImpostazioni_; }
    void SetDatabaseImpostazioni(TIBDatabase* db) { databaseImpostazioni_ = db; }
    int Situazione() const { return situazione_ < 0 ? -situazione_ : situazione_; }
    void SetSituazione(int s) { situazione_ = s; }
    int Utente = 0;
    int TipoTabella() const { return tipoTabella_; } // 0 query, 1 table, 2 in-memory
    int CodiceProgetto = 0;
    QString TabellaPosizioneFinestre; // "STOPOS1" when left empty
    QString TabellaAspettoGriglie;    // "SETGRID" when left empty
    TColor ColoreRecordSelezionato() const { return coloreRecordSelezionato_; }
    QString CampiIndicizzati; // field names separated by ";"
    TDataSet* SorgenteDati() const { return sorgente_.data(); }
    void SetSorgenteDati(TDataSet* dataset); // throws EIBError when the settings cannot be read
    bool OrderBy = true;
    TNotifyEvent OnInizioRicerca;
    TNotifyEvent OnFineRicerca;
    TIBTable* TabellaAppoggio = nullptr;
    QStringList CampiPersonalizzati;
    QStringList CampiPersonalizzatiDecodifica;

    // --- public fields
    QString NomeTabellaGriglia;
    QString DirectoryBase;
    QString FileIni;
    QString Ditta;
    QString DirectoryLavoro;
    bool RicercaAbilitata = true;
    bool OrdinamentoDaTitolo = true;
    bool OrdinePerChiave = true;
    bool RipristinoInCorso = false;
    int Tag = 0;

    // The host's double-click event (a double-click below the titles, or any double-click when
    // ordering by title is off).
    TNotifyEvent OnDblClick;
    // The host menu's own pop-up handler, called first when the menu pops up.
    TNotifyEvent OnPopup;

    // --- the data source of the view: the host's, or one of the grid's own on SorgenteDati
    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const;

    // --- operations for hosts
    // Stores the column layout when the source is open; the stored rows are rewritten only when
    // they differ from the grid's columns.
    void MemorizzaAspettoGriglia();
    // Applies the stored layout when the source is open. On a closed query it appends the last
    // search condition to the statement instead (for a host that rebuilds the statement in its
    // before-open handler).
    void CaricaAspettoGriglia();

    // --- menu entries
    // The search on the current column: the search dialog, shown modally. Errors reach the
    // caller; those of the searches run from the dialog are shown to the user.
    void ApriRicerca();
    void AnnullaRicerca();
    // The searches of the open dialog: on the selected column with the dialog's values, and on
    // every column ("Esegui"). Nothing happens without the dialog. A search that the server
    // refuses leaves the query as it was and reaches the caller.
    void EseguiRicerca();
    void RicercaGenerica();
    void ApriQuery();
    void DimezzaColonna();
    void PersonalizzaGriglia();
    void RipristinaAspettoBase(TPQXTGridForm* dialogo);
    void StampaGriglia();

    // --- moving to the ends of the result (Ctrl+Home, Ctrl+End), in the current column
    void VaiAllaPrimaRiga();
    // Fetches what is left of the result, then selects its last row. A fetch that fails is
    // shown once and ends the fetching; Escape in the progress window stops it; either way the
    // last row read is selected.
    void VaiAllUltimaRiga();
    // Milliseconds of fetching after which the progress window shows.
    int AttesaAvanzamento = 400;

    // The pop-up menu: the host's (with the grid's entries appended after a separator) or the
    // grid's own. Entries by position 0..6, counted among the grid's entries.
    QMenu* PopupMenu() const;
    void SetPopupMenu(QMenu* menuHost);
    QAction* VoceMenu(int posizione) const;
    void PreparaPopup(); // what happens each time the menu pops up

    // --- columns (index = field position)
    int NumeroColonne() const;
    TField* CampoColonna(int colonna) const;
    int LarghezzaColonna(int colonna) const;
    void SetLarghezzaColonna(int colonna, int larghezza);
    TColor ColoreColonna(int colonna) const; // 0: the grid's colour
    void SetColoreColonna(int colonna, TColor colore);
    TColor ColoreTitolo(int colonna) const; // 0: the default title colour
    void SetColoreTitolo(int colonna, TColor colore);
    int SelectedIndex() const; // column of the current cell, -1 when none
    void SetSelectedIndex(int colonna);
    // The view's section of a grid column (-1 when hidden) and back.
    int ColonnaVista(int colonna) const;
    int ColonnaGriglia(int colonnaVista) const;
    // The SQL expression of a field: its custom decoding, else the origin the data-access layer
    // reports, else the field name.
    QString OrigineCampo(const TField* campo) const;

    // The large-table guard: whether a column may be searched or ordered; shows the message and
    // answers false when it may not.
    bool CampoConsentito(const QString& nomeCampo);

    // Ordering by a title double-click, as a double-click on the title of `colonna` (or on a
    // cell when `suTitolo` is false) with the given keyboard state would do it. Errors reach the
    // caller.
    void OrdinaDaDoppioClic(bool suTitolo, int colonna, Qt::KeyboardModifiers tasti);

    // --- internal state, read by the search and printing code and by tests
    QString CampoRicerca;
    QString OrigineRicerca;
    QString TestoRicerca;
    bool RicercaMaiuscole = true;
    int TipoRicerca = 0;
    QPointer<QDialog> FormRicerca;

    TColor ColoreCampiIndicizzati = clYellow;
    TColor ColoreCampoOrdinato = clRed;
    bool TimerRicerca = true;
    bool RicercaF5Sempre = false;
    bool MemPosDisabilitata = false;
    QTimer* TimerDiRicerca = nullptr; // 1000 ms, created stopped

    int SituazioneInterna() const { return situazione_; }
    // The database of the layout, position and settings tables: DatabaseImpostazioni, else the
    // query's or table's own; none for an in-memory source without DatabaseImpostazioni.
    TIBDatabase* DatabaseSettaggi() const;
    QString TabellaAspetto() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Aspetto {
        TColor colore = 0;
        TColor titolo = 0;
    };
    struct AspettoLetto; // the layout rows read before an opening, for the opening's end

    void Loaded();
    void CreaVoci();
    void Aggancia(TDataSet* ds);
    void Sgancia();
    void LeggiImpostazioni();
    void PrimaDiAprire(TDataSet* ds);
    void DopoAperto(TDataSet* ds);
    void AggiungiOrdinamento(TDataSet* ds);
    // The identity of the grid's layouts: situation as held now, user, project.
    gridsql::Chiave ChiaveAspetto() const;
    gridordine::Personalizzati Personalizzati() const;
    void ApplicaAspetto(bool righeDellApertura);
    void Memorizza(bool forza); // the flow's text before a database error
    void ScriviAspetto(bool forza);
    void VaiARiga(int riga);
    void ColoraTitoli();
    void RiapriQuery(bool conCondizione);
    QStringList SqlBase() const;
    void OrdinaInMemoria();
    bool ImpostaIndiceTabella(); // true when the open table was reopened
    void RicostruisciCampiIndicizzati();
    void RipristinaPresentazione();
    void RiapplicaLarghezze();
    // The search (its own source file).
    TRQXTGridForm* DialogoRicerca() const;
    QString TabellaPosizioni() const;
    bool LeggiPosizioneRicerca(TRQXTGridForm* dialogo); // false: no stored row
    void SalvaPosizioneRicerca(TRQXTGridForm* dialogo);
    bool RicercaIncompleta(QString* motivo) const; // a date or number not fully typed yet
    // The lines of the grid's own ordering on the query, from its base statement.
    QStringList OrdinamentoProprio(TIBQuery* q) const;
    void RiapriConRicerca(TIBQuery* q, const QStringList& righe,
                          const std::vector<ricerca::Parametro>& parametri,
                          const QString& condizione, const QStringList& ordine);
    void LegaParametriRicerca(TIBQuery* q); // at every opening of a query source
    bool FiltroRicerca(TDataSet* ds);
    void InstallaFiltroRicerca(TDataSet* ds);
    int LarghezzaDefault(const TField* campo) const;
    TDataSet* DatiVista() const;
    void SincronizzaRiga();

    TDataSource* sorgenteInterna_ = nullptr;
    QPointer<TDataSource> sorgenteHost_;
    TQXTGridModel* modello_ = nullptr;
    QPointer<TDataSet> sorgente_;
    QPointer<TDataSet> agganciato_;
    std::function<void(TDataSet*)> primaBeforeOpen_, primaAfterOpen_;
    TIBDatabase* databaseImpostazioni_ = nullptr;
    int situazione_ = 0;
    int tipoTabella_ = 0;
    TColor coloreRecordSelezionato_ = clBackground;

    QMenu* menuProprio_ = nullptr;
    QPointer<QMenu> menuHost_;
    std::unique_ptr<QAction> separatore_; // before the grid's entries in a host's menu
    std::vector<QAction*> voci_;

    std::map<QString, Aspetto> aspetti_; // by upper-case field name
    std::unique_ptr<AspettoLetto> aspettoLetto_;
    // The rows this grid has just written, with the column sizes they were cut to: while a
    // reordering reopens the query right after storing them, the closing's comparison and the
    // opening's read take them instead of reading them back.
    std::unique_ptr<AspettoLetto> scritto_;
    bool riusaScritto_ = false;
    const AspettoLetto* Scritto(const gridsql::Chiave& k, const QString& tabella) const;
    QString campoSelezionato_; // field of the current cell
    QPoint ultimaPressione_;
    bool sincronizzando_ = false;
    int genereRicerca_ = 0; // ricerca::Genere of the column being searched

    friend class TQXTGridModel;
    // Read at the start of each paint, for the cells.
    TAspettoCelle celle_;
};
