#pragma once
// A demo home shared by the lookup tests (the base directory of the process while they run, with
// the built lookup library copied into it), a larger table GRANDE of the archive, and a director
// that drives the modal windows the library shows while its call is running.

#include "DbHelpers.h"
#include "IBX.h"
#include "QtPrinters.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemModel;
class QLineEdit;
class QTableView;
class QTemporaryDir;
class QWidget;

// Runs steps on the modal window of the moment while a call is blocked in that window's loop.
// A step gets the window and answers true when it is done; one that is not done within a
// generous bound fails the test and closes every window, so the call returns. A modal window
// that shows up when no step is left is a failure too, and is closed.
class Regia {
public:
    using Passo = std::function<bool(QWidget* finestra)>;
    Regia();
    ~Regia();
    void Aggiungi(const QString& descrizione, Passo passo);
    void Avvia();
    void Ferma();
    // Forgets the steps and the windows met, for the next call.
    void Azzera();
    // Every step ran.
    bool Completa() const { return prossimo_ >= passi_.size(); }
    // The object names of the modal windows met, in order (a message box as "QMessageBox").
    QStringList Viste;

private:
    void Battito();
    struct Voce {
        QString descrizione;
        Passo passo;
    };
    std::vector<Voce> passi_;
    size_t prossimo_ = 0;
    qint64 inizioPasso_ = -1;
    QTimer timer_;
    QList<QPointer<QWidget>> viste_;
};

// What the lookup handed back.
struct Risposta {
    bool restituita = false; // the library stored a text
    QString valore;
};

class LookupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Calls the library loaded by its system name, for the user, with the command as
    // Windows-1252 text, while the director drives what it shows.
    Risposta Chiama(const QString& comando, int utente = 1);

    static QString Home();
    static TIBDatabase& Archivio();
    // One statement in a transaction of its own, committed; the first value of the first row.
    static QVariant Scalar(const QString& sql) { return testdb::Scalar(Archivio(), sql); }
    static void Exec(const QString& sql) { testdb::Exec(Archivio(), sql); }
    // Every value of the first column.
    static QStringList Colonna(const QString& sql) { return testdb::Texts(Archivio(), sql); }

    Regia regia_;

private:
    static std::unique_ptr<QTemporaryDir> dir_;
    static std::unique_ptr<TIBDatabase> archivio_;
};

// Views of the lookup window, as a user sees it.
QTableView* Griglia(QWidget* finestra);
QLineEdit* Casella(QWidget* finestra, const QString& colonna);
// The grid's column whose title is `titolo`; -1 when none.
int ColonnaDi(QTableView* griglia, const QString& titolo);
// The texts of a column for the rows the grid shows.
QStringList Valori(QTableView* griglia, const QString& titolo);
// The text of a column in the current row; empty when there is none.
QString Corrente(QTableView* griglia, const QString& titolo);
// Replaces a box's text as typed, without Enter.
void Scrivi(QLineEdit* casella, const QString& testo);
