#pragma once
// The warning shown before a grid's base appearance is restored. Its result is 2 when it is
// created and 1 after "OK".

#include <QDialog>

class QLabel;
class QPushButton;

class TAvQXTGrForm : public QDialog {
    Q_OBJECT
public:
    explicit TAvQXTGrForm(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Label1;
    QPushButton* BitBtn1; // "OK", default
    QPushButton* BitBtn2; // "Cancel"
    int Risultato = 2;

protected:
    void showEvent(QShowEvent* event) override;
};
