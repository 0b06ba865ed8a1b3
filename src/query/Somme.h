#pragma once
// The builder's sums and the extraction of years and months: the quick sum of a result column
// ("So&mma", dialog "Calcolo somma"), the grouped sum that the query view's menu writes into the
// model ("Inserimento somma"), and F8 on the model ("Estrazione anni e mesi"), which turns the
// current row into a computed column with the year or the month of a date field.
//
// Object names, for tests: "CalcSommaForm" ("ComboCampi", "ButtonCalcolaSomma", "ButtonOk"),
// "InsSommaForm" ("ComboCampo", "EditTitolo", "ButtonOk", "ButtonCancel"), "RaggruppaMesiForm"
// ("ComboCampoData", "RadioDato", "EditNomeRisposta", "ButtonOk", "ButtonCancel").

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;
class TDataSet;
class TIBLQueryForm;
class TRadioGroup;

namespace query {

// The three refusals of "Estrazione anni e mesi", in the order they are checked.
extern const QString kSelezionareCampoData;  // "Selezionare un campo data!"
extern const QString kSelezionareDato;       // "Selezionare il dato da estrarre!"
extern const QString kImpostareNomeRisposta; // "Impostare il nome del campo di risposta!"

// The sum of a field (by field number) over every record of the dataset, fetched to its end;
// the current record stays current. Nulls count as nothing.
double SommaColonna(TDataSet& dataset, int campo);

// The condition of the grouped sum, and of the extraction of the year (`mese` false) or the
// month of a date field.
QString CondizioneSomma(const QString& campo, const QString& titolo);
QString CondizioneEstrazione(const QString& campo, bool mese, const QString& nome);

} // namespace query

// "Calcolo somma": the numeric fields of the result; "&Calcola somma" shows the total of the
// chosen one (an empty message for a zero total); "OK" closes.
class TCalcSommaForm : public QDialog {
    Q_OBJECT
public:
    TCalcSommaForm(TDataSet& risposta, QWidget* parent = nullptr);

    QComboBox* ComboCampi; // "Selezionare il campo da sommare:"
    QPushButton* ButtonCalcolaSomma;
    QPushButton* ButtonOk;

    void CalcolaSomma();

private:
    TDataSet& risposta_;
};

// "Inserimento somma": the field to add up and the title of the computed column. "Ok" closes
// only when both are given.
class TInsSommaForm : public QDialog {
    Q_OBJECT
public:
    TInsSommaForm(const QStringList& campi, QWidget* parent = nullptr);

    QComboBox* ComboCampo; // "Campo Da Sommare", sorted, nothing chosen at first
    QLineEdit* EditTitolo; // "Titolo Somma", "Tot" at first
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;
};

// "Estrazione anni e mesi": the date field, the datum to extract and the name of the column.
// "OK" checks them in order and says what is missing; the dialog then stays open.
class TRaggruppaMesiForm : public QDialog {
    Q_OBJECT
public:
    TRaggruppaMesiForm(const QStringList& campiData, QWidget* parent = nullptr);

    QComboBox* ComboCampoData;   // "Selezione campo data", the first preselected
    TRadioGroup* RadioDato;      // "Dato da estrarre:": "Anno", "Mese"; none at first
    QLineEdit* EditNomeRisposta; // "Nome campo di risposta:"
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;
};

// "So&mma" of the result view.
void ButtonSommaClick(TIBLQueryForm& f);
// "Inserisci somma con raggruppamento corrente": the fields of the main table that hold numbers;
// the model row of the chosen field gets the grouped sum (nothing changes when no row has it).
void InserisciSommaClick(TIBLQueryForm& f);
// F8 on a field row of the model: the year or the month of a date field of the model becomes the
// current row's condition.
void RaggruppaMesi(TIBLQueryForm& f);
