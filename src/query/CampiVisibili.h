#pragma once
// The visible-fields dialog: which fields of each table of the query stand as rows of the model.
// It lists the tables of the query (the main table, then every joined one, left or right, in
// model order); for the tables the user selects it lists their fields with a code each (9 the
// table's header, 2 in use: shown or with a condition, 1 present, 0 absent). The user makes
// absent fields present and present ones absent; fields in use stay. "Aggiorna e chiudi"
// rebuilds the model from the list, numbered from 1, and carries over the rows of the tables
// not selected as they are, so no row of the model is lost.
//
// The rebuild is plain code; TIBCamVisForm is the dialog, CampiVisibili runs it on the builder.
//
// Object names, for tests: "IBCamVisForm" with "DBGridTabelle", "ButtonMostraCampi",
// "ButtonChiudi", the field part "PanelCampi" ("DBGridCampi", "DBNavigator1" with "nbFirst",
// "nbPrior", "nbNext", "nbLast", "ButtonRendiVisibili", "ButtonRendiInvisibili",
// "ButtonAggiorna", "ButtonAnnulla").

#include "ModelloQuery.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class QToolButton;
class TDataSetModel;
class TIBDatabase;
class TIBLQueryForm;
class TIBTransaction;
class TRxMemoryData;

namespace query {

extern const QString kSelezionareTabella; // "Selezionare almeno una tabella per proseguire"

// The codes of the field list.
constexpr int16_t kCampoAssente = 0;
constexpr int16_t kCampoPresente = 1;
constexpr int16_t kCampoInUso = 2;
constexpr int16_t kCampoIntestazione = 9;

// One table of the query: its name, the header's condition (kept, not used), its alias letter
// (empty for the main table) and whether the user selected it.
struct TTabellaVisibile {
    QString Nome;
    QString Percorso;
    QString Lettera;
    bool Selezionata = false;
};
std::vector<TTabellaVisibile> TabelleQuery(const TModello& m, const QString& tabellaPrincipale);

// One row of the field list: a table's header ("TABELLA" or "TABELLA = A") or a field as the
// model names it ("CAMPO" or "A.CAMPO"), with its code.
struct TCampoVisibile {
    QString Nome;
    int16_t Selezione = kCampoAssente;
};
// The code of a field from the first model row of that name that is not a link.
int16_t SelezioneCampo(const TModello& m, const QString& nome);
// The list of the selected tables: each one's header, then its fields in the table's order.
// `illeggibile` gets the first selected table whose fields cannot be read (the list is then
// empty).
std::vector<TCampoVisibile> CampiTabelle(const TModello& m,
                                         const std::vector<TTabellaVisibile>& tabelle,
                                         const DefinizioniTabella& definizioni,
                                         QString* illeggibile = nullptr);

// The new model: for each table in order, a selected one from its part of `campi` (present fields
// as hidden rows without condition, fields in use as the model has them, absent ones left out),
// one not selected from the model's own rows; a joined table keeps its header and links.
TModello RicostruisciModello(const TModello& m, const std::vector<TTabellaVisibile>& tabelle,
                             const std::vector<TCampoVisibile>& campi);

} // namespace query

// "Elaborazione Campi Visibili - Ditta: " + company. It opens at 250 x 300 with the table list;
// "&Mostra campi" grows it to 640 x 480 with the field list. Only "Aggiorna e chiudi" accepts;
// "Annulla e chiudi" and "Ch&iudi" end with 2.
class TIBCamVisForm : public QDialog {
    Q_OBJECT
public:
    TIBCamVisForm(const query::TModello& modello, TIBDatabase* database,
                  TIBTransaction* transazione, const QString& tabellaPrincipale,
                  const QString& ditta, QWidget* parent = nullptr);
    ~TIBCamVisForm() override;

    // The table list (NomeTabella, PercorsoTabella, Lettera, Selezione), the field list
    // (NomeCampo, Selezione) and the new model, filled by "Aggiorna e chiudi".
    TRxMemoryData* TabCVTmp1;
    TRxMemoryData* TabCVTmp2;
    TRxMemoryData* TabIntTmp2;
    bool Aggiornato = false;
    query::TModello NuovoModello() const;

    QTableView* DBGridTabelle;
    QPushButton* ButtonMostraCampi;
    QPushButton* ButtonChiudi;
    QWidget* PanelCampi;
    QTableView* DBGridCampi;
    QWidget* DBNavigator1;
    QPushButton* ButtonRendiVisibili;   // "Rendi tutto vis."
    QPushButton* ButtonRendiInvisibili; // "Rendi tutto invis."
    QPushButton* ButtonAggiorna;        // "Aggiorna e chiudi"
    QPushButton* ButtonAnnulla;         // "Annulla e chiudi"

    // The colour of a row of each list, none for the grid's own.
    static std::optional<QColor> ColoreTabella(int selezione);
    static std::optional<QColor> ColoreCampo(int selezione);

    // F3 or a double-click on the current row of each list.
    void InvertiTabella();
    void InvertiCampo();
    void MostraCampi();
    void RendiTutto(bool presenti);
    void AggiornaEChiudi();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Scrivi(TRxMemoryData* lista, int selezione);
    std::vector<query::TTabellaVisibile> Tabelle() const;
    std::vector<query::TCampoVisibile> Campi() const;

    query::TModello modello_;
    TIBDatabase* database_;
    TIBTransaction* transazione_;
    TDataSetModel* modelloTabelle_ = nullptr;
    TDataSetModel* modelloCampi_ = nullptr;
    bool interno_ = false; // the dialog's own code adds rows to the lists
};

// "&Campi visibili" of the advanced menu (which refuses it on a locked query): the dialog on the
// builder's model; "Aggiorna e chiudi" puts the new model in place of the old one.
void CampiVisibili(TIBLQueryForm& f);
