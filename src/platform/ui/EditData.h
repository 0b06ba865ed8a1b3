#pragma once
// An edit box for dates typed as day/month/year: after every key it completes what has been typed
// so far (a leading zero for the day and the month, the separators, the century of a two-digit
// year) and selects a part that cannot be a day, a month or a year. A separator typed right after
// another one (the one the box has just added) is not doubled.

#include <QLineEdit>
#include <QString>

class QKeyEvent;

class TEditData : public QLineEdit {
    Q_OBJECT
public:
    explicit TEditData(QWidget* parent = nullptr);

    // What the typing aid makes of a text: a new text with the caret at its end, or a part of the
    // text to select (the text staying as it is).
    struct Esito {
        QString Testo;              // the resulting text
        int InizioSelezione = -1;   // 0-based start of the part to select; -1: no selection
        int LunghezzaSelezione = 0; // characters selected, within the text
        bool Selezione() const { return InizioSelezione >= 0; }
    };
    // The aid applied to a text as it stands after a key: 2 characters complete the day, 5 the
    // month, 8 the year; other lengths are left as they are.
    static Esito AiutoDigitazione(const QString& testo);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
