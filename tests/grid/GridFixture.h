#pragma once
// An archive made by the host's set-up code in a fresh temporary directory, with a small table
// ARTICOLI (primary key VARIANTE, CODICE; an index on NOME), and a grid over a query on it set up
// as the launch browser sets up its list.

#include "DbHelpers.h"
#include "IBX.h"
#include "QXTGrid.h"
#include "QtPrinters.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

// One stored layout row.
struct RigaSalvata {
    int larghezza = 0;
    int posizione = 0;
    QString nomeColonna;
    std::optional<int> ordinamento;
    int visibile = 0;
    QVariant colore;
    QString origine;
};

class GridTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;

    // One statement in a transaction of its own, committed.
    void Exec(const QString& sql) { testdb::Exec(db_, sql); }
    QVariant Scalar(const QString& sql) { return testdb::Scalar(db_, sql); }
    // The stored layout of project 530, user 7 and the situation, by field name.
    std::map<QString, RigaSalvata> Layout(int situazione = 2);
    // The RDB$DB_KEY of every layout row: a rewrite changes them.
    QStringList ChiaviRighe(int situazione = 2);

    QTemporaryDir dir_;
    QString path_;
    TIBDatabase db_;
    TIBTransaction tr_; // the host's archive transaction
};

// A host window with its grid on a query of ARTICOLI. Its before-open handler rebuilds the
// statement unless a search is running (Tag 1), fills SQLIniziale and lets the grid append the
// search condition, as the launch browser does.
struct Lista {
    Lista(TIBDatabase& db, TIBTransaction& tr, int situazione = 2);
    void Apri();

    QStringList base{QStringLiteral("SELECT"), QStringLiteral("  *"), QStringLiteral("FROM"),
                     QStringLiteral("  ARTICOLI")};
    TIBQuery query;
    std::unique_ptr<TQXTGrid> grid;
    int apertureHost = 0; // the host's own after-open handler ran
};

// Every value of a column of an open dataset, in row order (fetches everything: small tables).
QStringList Valori(TDataSet& ds, const QString& campo);
// Double-clicks the title of a field, with the given keys held.
void DoppioClicTitolo(TQXTGrid& grid, const QString& campo,
                      Qt::KeyboardModifiers tasti = Qt::NoModifier);
// The field's grid column.
int Colonna(TQXTGrid& grid, const QString& campo);
// The title colour that the view's model gives the field's title (invalid: the default).
QColor ColoreTitoloVista(TQXTGrid& grid, const QString& campo);
