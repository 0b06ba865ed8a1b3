/*
 * Lets the user pick a joined table and removes it from the model passed in. The dialog only lists
 * names and returns the chosen one; ChiediTabellaDaEliminare does the rest in a fixed order:
 * choice, check, confirmation, removal. Each way out before the removal returns false.
 */
#include "EliminaTabellaForm.h"

#include "DialoghiQuery.h"

#include "FormHelpers.h"
#include "MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace query {

bool ChiediTabellaDaEliminare(QWidget* parent, TModello& modello) {
    TEliminaTabellaForm f(TabelleEliminabili(modello), parent);
    if (ShowModal(&f) != QDialog::Accepted)
        return false;
    const QString tabella = f.TabellaScelta();
    if (tabella.isEmpty())
        return false;
    // Checked before the confirmation, so the user is not asked to confirm a removal that would
    // then be refused. An empty text means that the table may go.
    const QString rifiuto = ControllaEliminazione(modello, tabella);
    if (!rifiuto.isEmpty()) {
        ShowMessage(MsgType::Warning, rifiuto, MsgButtons::Ok, parent);
        return false;
    }
    if (ShowMessage(MsgType::Confirmation,
                    QStringLiteral("Elimino la tabella e gli elementi ad essa collegata?"),
                    MsgButtons::OkCancel, parent) != MsgResult::Ok)
        return false;
    // The caller writes its copy of the model back only on true, so this call must stay after all
    // the exits above.
    EliminaTabella(modello, tabella);
    return true;
}

} // namespace query

TEliminaTabellaForm::TEliminaTabellaForm(const QStringList& tabelle, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("EliminaTabellaForm"));
    setWindowTitle(QStringLiteral("Elimina tabella collegata"));
    setFont(query::CarattereDialogo(parent));
    auto* etichetta = new QLabel(QStringLiteral("Tabella da eliminare"), this);
    etichetta->setObjectName(QStringLiteral("Label1"));
    ListTabelle = new QListWidget(this);
    ListTabelle->setObjectName(QStringLiteral("ListTabelle"));
    ListTabelle->setSelectionMode(QAbstractItemView::SingleSelection);
    ListTabelle->addItems(tabelle);
    // The first table starts selected, so OK works at once. With an empty list nothing is selected
    // and OK does nothing.
    if (!tabelle.isEmpty())
        ListTabelle->setCurrentRow(0);
    ButtonOk = new QPushButton(QStringLiteral("OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        if (!TabellaScelta().isEmpty())
            accept();
    });
    // Like Escape, 2 is not Accepted and counts as a cancel.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(2); });

    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch(1);
    pulsanti->addWidget(ButtonOk);
    pulsanti->addWidget(ButtonCancel);
    pulsanti->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(etichetta);
    layout->addWidget(ListTabelle, 1);
    layout->addLayout(pulsanti);
    resize(320, 240);
}

QString TEliminaTabellaForm::TabellaScelta() const {
    // The current item can be deselected with Ctrl and click while it stays current, so both
    // conditions are needed.
    const QListWidgetItem* i = ListTabelle->currentItem();
    return i && i->isSelected() ? i->text() : QString();
}
