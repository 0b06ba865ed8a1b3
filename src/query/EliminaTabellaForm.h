#pragma once
// The dialog that takes a joined table out of the query: the list of the joined tables, then the
// model's own check (no other table may be linked to it) and the user's confirmation before its
// rows go.
//
// Object names, for tests: "EliminaTabellaForm" with "ListTabelle", "ButtonOk", "ButtonCancel".

#include "ModelloQuery.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidget;
class QPushButton;
class QWidget;

namespace query {

// Runs the dialog; true when the chosen table's rows were removed from `modello`.
bool ChiediTabellaDaEliminare(QWidget* parent, TModello& modello);

} // namespace query

// "Elimina tabella collegata": OK with a table selected accepts; Cancel ends with 2.
class TEliminaTabellaForm : public QDialog {
    Q_OBJECT
public:
    TEliminaTabellaForm(const QStringList& tabelle, QWidget* parent = nullptr);

    QListWidget* ListTabelle; // "Tabella da eliminare"
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;

    // The header chosen; empty when none is selected.
    QString TabellaScelta() const;
};
