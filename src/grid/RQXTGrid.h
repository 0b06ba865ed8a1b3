#pragma once
// The grid's search dialog TRQXTGridForm. The statement lines that a search adds to a query
// source are GridSearchSql's; the grid's search members (TQXTGrid::ApriRicerca, EseguiRicerca,
// RicercaGenerica, AnnullaRicerca) use them and the dialog. Nothing here opens a connection.

#include "DataSet.h"
#include "GridSearchSql.h"

#include <QDate>
#include <QDialog>
#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

// The date box of the search dialog. Dates are typed as dd/mm/yyyy.
QLineEdit* CreaEditData(QWidget* parent);

// A group of radio buttons laid out in columns, with the index of the checked one (-1: none).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& titolo, const QStringList& voci, int colonne, QWidget* parent);

    // New items; the checked index stays when it is still an item, else none is checked.
    void SetItems(const QStringList& voci, int colonne);
    QStringList Items() const;
    int Columns() const { return colonne_; }
    int ItemIndex() const;
    void SetItemIndex(int indice); // an index out of range checks none
    QRadioButton* Voce(int indice) const;

signals:
    void IndiceCambiato(int indice);

private:
    QButtonGroup* gruppo_;
    QGridLayout* griglia_;
    std::vector<QRadioButton*> voci_;
    int colonne_ = 1;
};

// The search dialog. The grid creates it, prepares it for the column, shows it modally and
// frees it; what a search does is the grid's. The dialog reports the user's actions:
// TestoCambiato (typing in EditStringa, or "&+"), Invio and Esc (Enter and Escape in EditStringa
// or a date box), Esegui ("Esegui"). In the all-fields mode ("Generica") typing, Enter and
// Escape in EditStringa report nothing. Escape elsewhere in the dialog does not close it; the
// close box does.
class TRQXTGridForm : public QDialog {
    Q_OBJECT
public:
    explicit TRQXTGridForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* EditStringa;
    TRadioGroup* EditTipoRicerca;
    QCheckBox* EditUpper;
    QToolButton* ButtonAggRete;
    TRadioGroup* EditOrdinamento;
    QLineEdit* EditData1;
    QLineEdit* EditData2;
    QLabel* Label2;
    QToolButton* ButtonEsegui;
    QCheckBox* EditGenerica;

    // The search types of a numeric column: ">=" and "LIKE %%" (an index of 2 becomes 0).
    void PreparaNumerico();
    // A date column: the two date boxes in place of EditStringa, the first with the focus.
    void PreparaDate();
    // A blob column: no "Upper".
    void PreparaBlob();
    // The most characters EditStringa takes when one column is searched and when every column
    // is ("Generica"); a longer text, typed or pasted, is cut there.
    void LimitaTesto(int colonna, int tutti);
    bool ColonnaData() const { return data_; }
    bool Generica() const;
    // Centred on the screen when it is shown (when no stored position placed it).
    bool CentraAllaComparsa = false;

signals:
    void TestoCambiato();
    void Invio();
    void Esc();
    void Esegui();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CambiaGenerica(bool generica);

    void ApplicaLimite();

    bool data_ = false;
    bool blob_ = false;
    int limiteColonna_ = ricerca::kLunghezzaMassima;
    int limiteTutti_ = ricerca::kLunghezzaMassima;
    QString didascaliaMessa_;
    QString etichettaMessa_;
};
