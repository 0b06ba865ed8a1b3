#include "EditData.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// One application for the tests with widgets, never destroyed: it outlives the exit handlers,
// after which Qt's own globals are gone.
QApplication* App() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char nome[] = "test_launches";
        static char* argv[] = {nome, nullptr};
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// One key pressed and released on the box, as the keyboard would deliver it.
void Tasto(QWidget* w, int tasto, const QString& testo = QString()) {
    QKeyEvent giu(QEvent::KeyPress, tasto, Qt::NoModifier, testo);
    QApplication::sendEvent(w, &giu);
    QKeyEvent su(QEvent::KeyRelease, tasto, Qt::NoModifier, testo);
    QApplication::sendEvent(w, &su);
}

// Types the characters one key at a time; "\b" is Backspace, "\x7f" Delete, "<" and ">" the
// arrow keys.
void Digita(QWidget* w, const QString& tasti) {
    for (const QChar c : tasti) {
        if (c == QLatin1Char('\b'))
            Tasto(w, Qt::Key_Backspace);
        else if (c == QChar(0x7f))
            Tasto(w, Qt::Key_Delete);
        else if (c == QLatin1Char('<'))
            Tasto(w, Qt::Key_Left);
        else if (c == QLatin1Char('>'))
            Tasto(w, Qt::Key_Right);
        else
            Tasto(w, c.toUpper().unicode(), QString(c));
    }
}

struct CasoAiuto {
    const char* testo;
    const char* risultato; // the text after the aid
    int inizio;            // selection start, -1 for none
    int lunghezza;
};

// The aid on the text as it stands after a key.
const CasoAiuto kCasiAiuto[] = {
    // day: two characters
    {"7/", "07/", -1, 0},
    {"15", "15/", -1, 0},
    {"31", "31/", -1, 0},
    {"01", "01/", -1, 0},
    {"1a", "01/", -1, 0}, // only the digits count
    {"00", "00", 0, 2},
    {"32", "32", 0, 2},
    {"ab", "ab", 0, 2}, // no digit reads as 0
    // month: five characters
    {"15/3/", "15/03/", -1, 0},
    {"15/03", "15/03/", -1, 0},
    {"15/1/", "15/01/", -1, 0},
    {"15/10", "15/10/", -1, 0},
    {"15/12", "15/12/", -1, 0},
    {"15-3-", "15-03/", -1, 0}, // the first three characters are kept as typed
    {"15/13", "15/13", 3, 2},
    {"15/00", "15/00", 3, 2},
    {"15/ab", "15/ab", 3, 2},
    // year: eight characters
    {"15/03/24", "15/03/2024", -1, 0},
    {"15/03/00", "15/03/2000", -1, 0},
    {"15/03/49", "15/03/2049", -1, 0},
    {"15/03/50", "15/03/1950", -1, 0},
    {"15/03/99", "15/03/1999", -1, 0},
    {"15/03/19", "15/03/19", -1, 0}, // the start of 19xx
    {"15/03/20", "15/03/20", -1, 0}, // the start of 20xx
    {"15/03/x4", "15/03/x4", 6, 2},
    {"15/03/-1", "15/03/-1", 6, 2},
    // other lengths
    {"", "", -1, 0},
    {"1", "1", -1, 0},
    {"15/", "15/", -1, 0},
    {"15/0", "15/0", -1, 0},
    {"15/03/", "15/03/", -1, 0},
    {"15/03/2", "15/03/2", -1, 0},
    {"15/03/202", "15/03/202", -1, 0},
    {"15/03/2024", "15/03/2024", -1, 0},
};

TEST(EditData, TheAidCompletesDayMonthAndYearOrSelectsWhatCannotBeOne) {
    for (const CasoAiuto& c : kCasiAiuto) {
        const TEditData::Esito e = TEditData::AiutoDigitazione(QString::fromLatin1(c.testo));
        EXPECT_EQ(e.Testo, QString::fromLatin1(c.risultato)) << c.testo;
        EXPECT_EQ(e.InizioSelezione, c.inizio) << c.testo;
        EXPECT_EQ(e.Selezione() ? e.LunghezzaSelezione : 0, c.lunghezza) << c.testo;
    }
}

struct CasoDigitazione {
    const char* iniziale; // the text before the keys
    const char* tasti;
    const char* testo;     // what the box shows
    const char* selezione; // the selected text
    int cursore;           // caret position
};

const CasoDigitazione kCasiDigitazione[] = {
    {"", "7/", "07/", "", 3},
    {"", "15/3/", "15/03/", "", 6},
    {"", "15/03/24", "15/03/2024", "", 10},
    {"", "15/03/19", "15/03/19", "", 8},
    {"", "15/03/1999", "15/03/1999", "", 10},
    {"", "15032024", "15/03/2024", "", 10},
    {"", "1510", "15/10/", "", 6},
    {"", "15/10/2024", "15/10/2024", "", 10}, // a separator typed after the added one
    {"", "15//", "15/", "", 3},               // is not doubled
    {"", "7//", "07/", "", 3},
    {"", "32", "32", "32", 2},
    {"", "005/", "05/", "", 3}, // the selected "00" is replaced by the next key
    {"", "15/13", "15/13", "13", 5},
    {"", "15/03/xy", "15/03/xy", "xy", 8},
    // Backspace, Delete and the arrows leave the text as they made it.
    {"", "15\b", "15", "", 2},
    {"", "15\b<", "15", "", 1},
    {"", "15\b<>", "15", "", 2},
    {"15/03/", "\b\b\b\b", "15", "", 2},
    {"150", "<\x7f", "15", "", 2},
};

TEST(EditData, TypingInTheBoxAppliesTheAidAfterEveryKey) {
    ASSERT_NE(App(), nullptr);
    for (const CasoDigitazione& c : kCasiDigitazione) {
        TEditData box;
        box.setText(QString::fromLatin1(c.iniziale));
        Digita(&box, QString::fromLatin1(c.tasti));
        EXPECT_EQ(box.text(), QString::fromLatin1(c.testo)) << c.iniziale << " + " << c.tasti;
        EXPECT_EQ(box.selectedText(), QString::fromLatin1(c.selezione))
            << c.iniziale << " + " << c.tasti;
        EXPECT_EQ(box.cursorPosition(), c.cursore) << c.iniziale << " + " << c.tasti;
    }
}

TEST(EditData, KeysThatChangeNothingStillCompleteButTheCancelKeyDoesNot) {
    ASSERT_NE(App(), nullptr);
    const struct {
        int tasto;
        const char* testo;
    } casi[] = {
        {Qt::Key_Shift, "15/"}, {Qt::Key_Home, "15/"},     {Qt::Key_Cancel, "15"},
        {Qt::Key_Delete, "15"}, {Qt::Key_Backspace, "15"}, {Qt::Key_Left, "15"},
        {Qt::Key_Right, "15"},
    };
    for (const auto& c : casi) {
        TEditData box;
        box.setText(QStringLiteral("15"));
        box.setCursorPosition(2);
        QKeyEvent su(QEvent::KeyRelease, c.tasto, Qt::NoModifier);
        QApplication::sendEvent(&box, &su);
        EXPECT_EQ(box.text(), QString::fromLatin1(c.testo)) << c.tasto;
    }

    // A key that leaves a finished date as it is does not move the caret.
    TEditData box;
    box.setText(QStringLiteral("15/03/2024"));
    box.setCursorPosition(2);
    QKeyEvent su(QEvent::KeyRelease, Qt::Key_Home, Qt::NoModifier);
    QApplication::sendEvent(&box, &su);
    EXPECT_EQ(box.cursorPosition(), 2);
}

} // namespace
