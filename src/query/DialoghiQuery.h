#pragma once
// The dialogs of the builder's editing aids: the range (F6), the formula (F7), the condition
// editor (F9) and the value (F10), with one function per aid that the builder's window calls on
// the current model row. Each function runs its dialog modally (ShowModal), turns what the user
// gave into the row's new condition through the model's own rules (ModelloQuery) and returns it;
// a refusal is shown to the user (ShowMessage) and returned in TEsito::Messaggio. Text that the
// archive's character set cannot hold keeps the dialog open on OK.
//
// Object names, for tests: "RangeForm" ("EditIniziale", "EditFinale", or the date boxes
// "EditDataIniziale", "EditDataFinale"), "FormuleForm" ("ComboCampi", "ButtonAggiungiCampo",
// "EditFormula", "EditNomeRisposta", the help panel "PanelAiuto"), "EditCondForm"
// ("MemoCondizione"), "PuxDataForm" ("EditData"), "PuxIn1Form" ("Edit1"); every one has "ButtonOk"
// and "ButtonCancel".

#include "ModelloQuery.h"

#include <QDialog>
#include <QFont>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QWidget;
class TEditData;

namespace query {

// The font of the builder's dialogs: Tahoma at the pixel size of the parent's font (13 pixels,
// the builder window's, without a parent).
QFont CarattereDialogo(const QWidget* parent);

// F6 "Range Valori". Empty TEsito (no Condizione, no Messaggio) when cancelled or nothing given.
TEsito ChiediRange(QWidget* parent, const TRigaQuery& riga, TGenereCampo genere);
// F7 "Inserisci Formule": the formula and the optional name of the result column.
TEsito ChiediFormula(QWidget* parent, const TModello& modello, const TRigaQuery& riga);
// F9 "EDITAZIONE CONDIZIONE QUERY": the condition edited in a memo of at most 1024 characters.
TEsito ChiediCondizione(QWidget* parent, const QString& condizione);
// F10: the date dialog for date and date-time fields, else the value dialog; both start empty.
TEsito ChiediValore(QWidget* parent, const TRigaQuery& riga, TGenereCampo genere);

} // namespace query

// A memo that takes at most a number of characters: typing stops at the limit and a paste or a
// drop brings in only what still fits.
class TMemoLimitato : public QPlainTextEdit {
    Q_OBJECT
public:
    TMemoLimitato(int massimo, QWidget* parent = nullptr);
    int Massimo() const { return massimo_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Characters that may still come in, the selection (which they replace) counted as free.
    int Spazio() const;
    void Taglia();

    int massimo_;
    bool tagliando_ = false;
};

// "Range Valori": two plain boxes, or two date boxes for a date field.
class TRangeForm : public QDialog {
    Q_OBJECT
public:
    TRangeForm(bool date, QWidget* parent = nullptr);

    QLabel* Label1; // "Inserisci i valori dell' intervallo"
    QLabel* Label2; // "iniziale:"
    QLabel* Label3; // "finale  :"
    QLineEdit* EditIniziale;
    QLineEdit* EditFinale;
    TEditData* EditDataIniziale;
    TEditData* EditDataFinale;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;

    // The two values of the boxes shown.
    QString Iniziale() const;
    QString Finale() const;
    // Shows each date as its short date text in its box, when it is one (done by OK).
    void NormalizzaDate();

private:
    bool date_;
};

// "Inserisci Formule".
class TFormuleForm : public QDialog {
    Q_OBJECT
public:
    TFormuleForm(const QStringList& campi, const QString& campo, QWidget* parent = nullptr);

    QComboBox* ComboCampi;
    QPushButton* ButtonAggiungiCampo; // "Aggiungi campo alla formula"
    QLineEdit* EditFormula;           // "Formula:"
    QLineEdit* EditNomeRisposta;      // "Nome campo di risposta:"
    QWidget* PanelAiuto;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;
};

// "EDITAZIONE CONDIZIONE QUERY".
class TEditCondForm : public QDialog {
    Q_OBJECT
public:
    TEditCondForm(const QString& condizione, QWidget* parent = nullptr);

    TMemoLimitato* MemoCondizione;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;
};

// The date dialog: "Inserisci la data:" over a date box.
class TPuxDataForm : public QDialog {
    Q_OBJECT
public:
    explicit TPuxDataForm(QWidget* parent = nullptr);

    QLabel* Label1;
    TEditData* EditData;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;
};

// The value dialog: "Inserisci il valore:" over a plain box.
class TPuxIn1Form : public QDialog {
    Q_OBJECT
public:
    explicit TPuxIn1Form(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;
};
