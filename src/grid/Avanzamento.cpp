/*
 * Shows a bare progress bar and remembers whether the user closed it. The code only records the
 * request; the running operation has to poll Interrotto() itself.
 */
#include "Avanzamento.h"

#include "FormHelpers.h"

#include <QProgressBar>
#include <QVBoxLayout>

TAvanzamentoForm::TAvanzamentoForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AvanzamentoForm"));
    setWindowTitle(QStringLiteral("Avanzamento"));
    BarraProgresso = new QProgressBar(this);
    BarraProgresso->setObjectName(QStringLiteral("BarraProgresso"));
    BarraProgresso->setRange(0, 100);
    BarraProgresso->setValue(0);
    BarraProgresso->setTextVisible(false);
    BarraProgresso->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BarraProgresso);
    // The window takes exactly the size of the bar, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAvanzamentoForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CenterOnScreen(this);
}

// Qt sends both Escape and the close button of a visible dialog here; nothing sets the flag back
// to false.
void TAvanzamentoForm::reject() {
    interrotto_ = true;
    QDialog::reject();
}
