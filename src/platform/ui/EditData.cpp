#include "EditData.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

// The number formed by the digits of a text, every other character left out; no digit reads as 0.
int Cifre(const QString& s) {
    int n = 0;
    for (const QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            n = n * 10 + (c.unicode() - '0');
    return n;
}

QString DueCifre(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

TEditData::Esito Seleziona(const QString& testo, int inizio, int lunghezza) {
    TEditData::Esito e;
    e.Testo = testo;
    e.InizioSelezione = inizio;
    e.LunghezzaSelezione = std::max(0, std::min<int>(lunghezza, int(testo.size()) - inizio));
    return e;
}

TEditData::Esito Testo(const QString& testo) {
    TEditData::Esito e;
    e.Testo = testo;
    return e;
}

} // namespace

TEditData::TEditData(QWidget* parent) : QLineEdit(parent) {}

TEditData::Esito TEditData::AiutoDigitazione(const QString& testo) {
    switch (testo.size()) {
    case 2: {
        const int giorno = Cifre(testo);
        if (giorno >= 1 && giorno <= 31)
            return Testo(DueCifre(giorno) + QLatin1Char('/'));
        return Seleziona(testo, 0, int(testo.size()));
    }
    case 5: {
        const int mese = Cifre(testo.mid(3, 2));
        if (mese >= 10 && mese <= 12)
            return Testo(testo + QLatin1Char('/'));
        if (mese >= 1 && mese <= 9)
            return Testo(testo.left(3) + DueCifre(mese) + QLatin1Char('/'));
        return Seleziona(testo, 3, 3);
    }
    case 8: {
        // A year is two decimal digits here; a sign or a blank cannot start one.
        const QString anno = testo.mid(6, 2);
        const bool numero = std::all_of(anno.begin(), anno.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (!numero)
            return Seleziona(testo, 6, 3);
        const int n = anno.toInt();
        if (n == 19 || n == 20) // the first half of a four-digit year being typed
            return Testo(testo);
        return Testo(testo.left(6) + QString::number(n >= 50 ? 1900 + n : 2000 + n));
    }
    default:
        return Testo(testo);
    }
}

void TEditData::keyPressEvent(QKeyEvent* event) {
    // "15" has become "15/": the "/" the user types next would read as the first character of the
    // month ("15//1" completing to "15/01/" while a month of 10 to 12 is being typed).
    const int c = cursorPosition();
    if (event->text() == QLatin1String("/") && !hasSelectedText() && c > 0 &&
        text().at(c - 1) == QLatin1Char('/')) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TEditData::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Cancel:
        return;
    default:
        break;
    }
    const Esito e = AiutoDigitazione(text());
    if (e.Selezione()) {
        setSelection(e.InizioSelezione, e.LunghezzaSelezione);
    } else if (e.Testo != text()) {
        // Only a completed text moves the caret: a key that changed nothing (Home, a modifier
        // released after a selection with the keyboard) leaves caret and selection where they are.
        setText(e.Testo);
        setCursorPosition(int(e.Testo.size()));
    }
}
