#pragma once
// The dialog that joins a further table to the query. It opens small, with the button that picks
// the table from the list of the archive's tables; once a table is chosen it grows to show the
// join: the links between the model's fields and the new table's, the fields to bring into the
// query and the kind of join. "&Riporta" appends the rows through the model's own rules
// (query::AggiungiTabella) and closes the dialog.
//
// Object names, for tests: "IBAggForm" with "ButtonTabellaDaAggiungere", "EditTabella",
// "ButtonChiudi", the join part "PanelJoin" ("ListCampiPrincipale", "ListCampiCollegata",
// "ButtonAggiungiCollegamento", "GridCollegamenti", "ButtonAzzeraCollegamenti", "GridCampi",
// "ButtonSelezionaTutto", "ButtonDeselezionaTutto", "RadioModalitaJoin", "LabelNota",
// "ButtonRiporta", "ButtonAnnulla"); "ListTabForm" with "ListTabelle", "ButtonApri",
// "ButtonAnnulla".

#include "ModelloQuery.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QWidget;
class TIBDatabase;
class TIBTransaction;
class TRadioGroup;

namespace query {

// The user tables of the database in name order, views and system tables left out, read from the
// catalogue in `transazione` (the database's default transaction when none is given).
QStringList TabelleUtente(TIBDatabase* database, TIBTransaction* transazione);

// Runs the dialog; true when rows were appended to `modello`.
bool ChiediTabellaDaAggiungere(QWidget* parent, TModello& modello, TIBDatabase* database,
                               TIBTransaction* transazione, const QString& ditta);

} // namespace query

// The list of the tables to choose from. "Apri" with a table selected, or a double-click on one,
// chooses it (result QDialog::Accepted); "Annulla" ends with 2.
class TListTabForm : public QDialog {
    Q_OBJECT
public:
    TListTabForm(const QStringList& tabelle, QWidget* parent = nullptr);

    QListWidget* ListTabelle;
    QPushButton* ButtonApri;
    QPushButton* ButtonAnnulla;

    // The table chosen; empty when none is selected.
    QString TabellaScelta() const;
};

class TIBAggForm : public QDialog {
    Q_OBJECT
public:
    TIBAggForm(const query::TModello& modello, TIBDatabase* database, TIBTransaction* transazione,
               const QString& ditta, QWidget* parent = nullptr);

    // The model, with the rows of the new table once "&Riporta" added them.
    query::TModello Modello;
    bool Riportata = false;

    // The two columns of the links list: the model's field and the new table's field.
    static constexpr int kColonnaPrincipale = 0; // NomeCampo1
    static constexpr int kColonnaCollegata = 1;  // NomeCampo2
    // The width of the links list's columns, in characters.
    static constexpr int kLarghezzaCollegamento = 27;

    QPushButton* ButtonTabellaDaAggiungere;
    QLineEdit* EditTabella; // read-only: the chosen table
    QPushButton* ButtonChiudi;
    QWidget* PanelJoin;
    QListWidget* ListCampiPrincipale; // "Campi tabella principale"
    QListWidget* ListCampiCollegata;  // "Campi tabella collegata"
    QPushButton* ButtonAggiungiCollegamento;
    QTableWidget* GridCollegamenti;
    QPushButton* ButtonAzzeraCollegamenti;
    QTableWidget* GridCampi; // "Campi da riportare:": the field and its mark (1 or 0)
    QPushButton* ButtonSelezionaTutto;
    QPushButton* ButtonDeselezionaTutto;
    TRadioGroup* RadioModalitaJoin;
    QLabel* LabelNota;
    QPushButton* ButtonRiporta;
    QPushButton* ButtonAnnulla;

    // "Tabella da aggiungere": the list of the tables; the chosen one goes into EditTabella.
    void ScegliTabella();
    // EditTabella changed: a table already joined plainly is refused; another one is opened and
    // the join part shown for it.
    void TabellaCambiata(const QString& tabella);
    // "Aggiungi alla tabella": the pair of the current items of the two field lists.
    void AggiungiCollegamento();
    // "Azzera collegamenti", after "Azzero i collegamenti presenti?".
    void AzzeraCollegamenti();
    // F3 or a double-click on a row of GridCampi.
    void InvertiCampo(int riga);
    void SelezionaCampi(bool seleziona);
    // "&Riporta".
    void Riporta();
    // "&Annulla": back to the small dialog, nothing chosen.
    void Annulla();

    std::vector<query::TCollegamento> Collegamenti() const;
    QStringList CampiScelti() const;
    query::TModoJoin ModoJoin() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MarcaCampo(int riga, bool marcato);
    void MostraJoin(bool mostra);

    TIBDatabase* database_;
    TIBTransaction* transazione_;
};
