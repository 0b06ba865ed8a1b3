#pragma once
// The layout dialog of the data grid: the stored columns of one grid layout, whose title,
// visibility and colour the user edits in place. Rows are written back one by one as they are
// posted, through a modify statement keyed by column position, in the dialog's own transaction,
// which "Chiudi" commits. Rows are never inserted or deleted here.

#include "GridSql.h"
#include "IBX.h"

#include <QDialog>

#include <memory>

class QColorDialog;
class QPushButton;
class QTableView;
class TDataSetModel;
class TDataSource;

class TPQXTGridForm : public QDialog {
    Q_OBJECT
public:
    // Binds the query and the transaction to the database and loads the list (throws EIBError
    // when the layout table cannot be read).
    TPQXTGridForm(QWidget* owner, const QString& tabellaAspetto, int situazione, int utente,
                  int progetto, TIBDatabase* database);
    TPQXTGridForm(QWidget* owner, const QString& tabellaAspetto, const gridsql::Chiave& chiave,
                  TIBDatabase* database);
    ~TPQXTGridForm() override;

    QTableView* DBGrid1;
    QPushButton* SpeedButton1;        // "Cambia Colore"
    QPushButton* ButtonColoreDefault; // "Colore Default"
    QPushButton* ButtonAspettoBase;   // "Aspetto Base": its handler is the grid's
    QPushButton* ButtonChiudi;        // "Ch&iudi"
    QColorDialog* ColorDialog1;
    TIBUpdateSQL IBUpdateSQL1;
    std::unique_ptr<TIBTransaction> IBTransaction1;
    // The list goes before its transaction (declared after it), which rolls back what "Chiudi"
    // did not commit, and before its modify statements.
    std::unique_ptr<TIBQuery> IBQuery1;
    TDataSource* DataSource1;

    // (Re)loads the list of the layout rows.
    void CaricaGriglia();
    // Closes the list and rolls back the dialog's transaction (before the grid rewrites its
    // layout).
    void Rilascia();

    void SpeedButton1Click();
    void ButtonColoreDefaultClick();
    void ButtonChiudiClick(); // posts, commits, closes; a failed post keeps the dialog open

    // Closing the window in any other way (Escape, the window's close button) saves as "Chiudi"
    // does, but always closes: a row whose post is refused loses its edit, and when the commit
    // is refused too nothing is kept (each refusal is shown first).
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool Registra(); // posts the row being edited; false (message shown) when refused
    bool Commit();   // commits the dialog's transaction; false (message shown) when refused
    void SeguiRiga(int riga);

    QString tabella_;
    gridsql::Chiave chiave_;
    TDataSetModel* modelloDati_ = nullptr;
    bool chiusura_ = false;
};
