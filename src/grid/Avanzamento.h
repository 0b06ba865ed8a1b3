#pragma once
// The progress window of long operations: one bar from 0 to 100. The caller creates it, shows it
// without waiting, sets the bar's position to the percentage done and frees it at the end.
// Escape, or the window's close button, asks the operation to stop: the window hides and
// Interrotto() answers true; the caller stops at its next step.

#include <QDialog>

class QProgressBar;

class TAvanzamentoForm : public QDialog {
    Q_OBJECT
public:
    explicit TAvanzamentoForm(QWidget* parent = nullptr);

    QProgressBar* BarraProgresso;
    bool Interrotto() const { return interrotto_; }
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool interrotto_ = false;
};
