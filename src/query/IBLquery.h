#pragma once
// TIBLQueryForm: the query builder's window. The query view shows the model (one row per field,
// joined table, link or marker) with its buttons and the help of the function keys; the result
// view shows the result of the run with its buttons, the single-record view and the copy of the
// statement. The model's editing rules are plain code (ModelloQuery); the statement is composed
// and opened by the support form (TIBFQuerForm).
//
// Object names, for tests and for the host's scripted opening: the model grid "DBGridInt", the
// result grid "DBGridRisp", the buttons by their system names ("ButtonEseguiInterrogazione",
// "ButtonSelezionaTutto", "ButtonDeselezionaTutto", "ButtonAggiungiTabella",
// "ButtonEliminaTabella", "ButtonElabAvanzate", "ButtonChiudi", "ButtonNRec", "ButtonSomma",
// "ButtonOrdina", "ButtonGrafico", "ButtonStampa", "ButtonEsporta", "ButtonRitornaQuery",
// "ButtonSingoloRecord", "ButtonFont", "ButtonChiudiRisposta").

#include "ModelloQuery.h"

#include <QDialog>
#include <QFont>
#include <QPointer>

#include <array>
#include <functional>

class QLabel;
class QModelIndex;
class QMenu;
class QPushButton;
class QTableView;
class QWidget;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TIBDatabase;
class TIBFQuerForm;
class TIBQuery;
class TIBTransaction;
class TRxMemoryData;
enum class TFieldType;

// The print state that the builder keeps for its reports (all set when the builder opens):
// the title and notes rebuilt at each print, the options of the print dialog, the running totals
// of the print loop (one per result column position), and the width of the value column of the
// single-record view. `LayoutGenerato` and `TipoLayout` are the builder's own (below).
struct TStatoStampaQuery {
    QString TitoloReport, NoteReport;
    bool NumerazioneTesto = false;
    QFont FontReport;
    bool OpzioneMemoEstesi = false;
    bool OpzioneNumeraPagine = true;
    bool TotaliPresenti = false;
    std::array<long double, 256> Accumulatori{};
    int LarghezzaValoreRecord = 100;
};

namespace query {
// The width in characters that a result field of this type and size shows with when nothing else
// was set (a text its size, the numbers, dates and times their usual written width).
int LarghezzaBaseCampo(TFieldType tipo, int dimensione);
} // namespace query

class TIBLQueryForm : public QDialog {
    Q_OBJECT
public:
    // `database` is the builder's own connection (its default transaction started), `tabella`
    // the main table's name.
    TIBLQueryForm(TIBDatabase* database, const QString& ditta, const QString& directoryLavoro,
                  const QString& directoryBase, const QString& tabella, QWidget* parent = nullptr);
    ~TIBLQueryForm() override;

    // Kept from the opening for printing and export.
    QString Ditta, DirectoryLavoro, DirectoryBase, FileIni, TestoEsportazione;
    uint8_t EseguiSubito = 0;
    QString TabellaPrincipale;

    bool QueryBloccata = false;
    bool QueryAffiancata = false;
    bool VistaSingoloRecord = false;
    // The print layout matches the result's aspect; cleared whenever the aspect changes.
    bool LayoutGenerato = false;
    int TipoLayout = 0; // the print state, reset at every switch to the result
    // The widest value of the last single-record view, in characters (100 before the first).
    int LarghezzaMassimaDato = 100;
    TStatoStampaQuery Stampa;

    TRxMemoryData* TabIntTmp = nullptr;
    // The result as the archive returns it; Risposta() is the one to read: this one, or the
    // local table's query that the procedural functions made of it.
    TIBQuery* TabRispTmp = nullptr;
    TDataSet* Risposta() const;
    TRxMemoryData* TabRecTmp = nullptr;
    TRxMemoryData* TabAspRTmp = nullptr;
    TIBFQuerForm* FQuer = nullptr;
    QFont FontRisposta;

    // The model as plain rows, and a whole model put in place by the builder's own code.
    query::TModello Modello() const;
    void ImpostaModello(const query::TModello& modello);

    // The buttons of the result view that later steps connect (sums, order, chart, print,
    // export): each runs the handler set here, when one is set.
    std::function<void(TIBLQueryForm*)> OnSomma, OnOrdina, OnGrafico, OnStampa, OnEsporta,
        OnElabAvanzate;
    // F8 in the model (years and months) and the menu's sum with the current grouping.
    std::function<void(TIBLQueryForm*)> OnRaggruppaMesi, OnInserisciSomma;

    // What the libraries built on the builder add to every builder window when it is made (the
    // print, export and chart buttons' handlers): each installed function runs at the end of the
    // constructor, in the order of installation. Installing under a name already used replaces it.
    using TAllestimento = std::function<void(TIBLQueryForm&)>;
    static void ImpostaAllestimento(const QString& nome, TAllestimento allestimento);

    // The operations of the buttons, keys and menu entries.
    void ButtonEseguiInterrogazioneClick();
    void SettaFormRisposta();
    void RitornaAQuery();
    void MostraUnRecord();
    void CopiaSqlNelClipboard();
    void NumeroRecord();
    void TastoModello(int tasto);  // F3..F10 on the current model row
    void TastoRisposta(int tasto); // F3, F4, F5, F7 in the result grid
    void SalvaAspetto();
    // Width of the Condizione column in characters for the grid's width.
    static int LarghezzaCondizione(int larghezzaGriglia);
    static int LarghezzaDato(int larghezzaGriglia);
    // What a cell of the result grid shows, and whether it is drawn from the right edge (a
    // decimal column with digit grouping).
    QString TestoCella(const QModelIndex& cella) const;
    bool CellaADestra(int colonna) const;

    QTableView* DBGridInt = nullptr;
    QTableView* DBGridRisp = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MostraVistaQuery();
    void ApplicaLarghezzeModello();
    void ApplicaLarghezze();
    void SelezionaTutto(bool seleziona);
    void AggiungiTabella();
    void EliminaTabella();
    void ScegliFont();
    // Writes the condition and/or the code of the current model row; false when the row refuses
    // the edit (a header, link or lock row).
    bool ScriviRigaCorrente(const QString* condizione, const int16_t* codice);

    struct Impl;
    Impl* d;
};
