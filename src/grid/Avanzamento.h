#pragma once
// The progress window of long operations: one bar from 0 to 100. The caller creates it, shows it
// without waiting, sets the bar's position to the percentage done and frees it at the end.

#include <QDialog>

class QProgressBar;

class TAvanzamentoForm : public QDialog {
    Q_OBJECT
public:
    explicit TAvanzamentoForm(QWidget* parent = nullptr);

    QProgressBar* BarraProgresso;

protected:
    void showEvent(QShowEvent* event) override;
};
