/*
 * Exercises the message, dialog and window helpers on live Qt widgets. ShowMessage takes one of
 * two paths: with a MessageRecorder alive it stores the message and returns a prepared answer,
 * otherwise it opens a real modal box that a timer has to press. ModalHook plays the same part for
 * ShowModal, putting a callback in place of the dialog's event loop. Recorders and hooks work for
 * as long as they live, so the scopes in the tests decide which path a call takes. The check of
 * text in edit boxes reports refusals as messages, so it too is observed through a recorder.
 */
#include "FormHelpers.h"
#include "MessageBox.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Creates the one QApplication before the first test of the suite; widgets, fonts and the
// clipboard all need it.
class UiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because QApplication keeps references to these for its whole life, which here
        // lasts until the process ends.
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        // Never destroyed: the input devices that typed keys bring along belong to it and go
        // with the exit handlers, after which Qt's own globals are gone.
        if (!QApplication::instance()) {
            new QApplication(argc, argv);
            // The default message box takes its title from this name, which
            // DefaultShowsAModalMessageBox compares.
            QCoreApplication::setApplicationName(QStringLiteral("VerdixLanci"));
        }
    }
};

// What the real message box showed, read from inside its event loop.
struct SeenBox {
    // Values are copied out, so the checks need no pointer to the box after its event loop has
    // ended.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
};

// Shows one message through the default path and presses `press` (or closes the box when
// `press` is NoButton) as soon as the box is up.
MsgResult ShowAndPress(MsgType type, const QString& text, MsgButtons buttons,
                       QMessageBox::StandardButton press, SeenBox& seen) {
    // ShowMessage blocks until the box closes, so the press has to come from inside its event
    // loop. The timer is started first and looks every 10 ms until the box is the active modal
    // widget.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the press, so no further tick can reach a box that is already closing.
        timer.stop();
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                box->isModal()};
        // Rejecting stands for closing the box without choosing a button; the answer then depends
        // on the button set.
        if (press == QMessageBox::NoButton)
            box->reject();
        else
            box->button(press)->click();
    });
    timer.start();
    return ShowMessage(type, text, buttons);
}

// The windows' font is a real Tahoma (the machine has the fonts-wine files), not a substitute of
// other widths, at the pixel size asked.
TEST_F(UiTest, TahomaIsRegisteredAndUsed) {
    QFont base(QStringLiteral("DejaVu Sans"));
    base.setBold(true);
    const QFont f = CarattereTahoma(base, 13);
    // QFontInfo describes the font that was actually matched, whereas QFont would only repeat the
    // request.
    const QFontInfo info(f);
    EXPECT_EQ(info.family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(info.pixelSize(), 13);
    EXPECT_TRUE(info.bold());
    // Tahoma is narrower than the substitute that a missing family would get.
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    // Size and weight equal those of the tested font, so a difference in width can only come from
    // the family.
    dejaVu.setPixelSize(13);
    dejaVu.setBold(true);
    const QString testo = QStringLiteral("LAVORAZIONE IN CORSO 12345678901234");
    EXPECT_LT(QFontMetrics(f).horizontalAdvance(testo),
              QFontMetrics(dejaVu).horizontalAdvance(testo));
}

} // namespace

TEST_F(UiTest, RecorderKeepsTextsAndAnswersFromTheScript) {
    // The answers are used up in order, one for each message, whatever buttons the message offers.
    MessageRecorder recorder{MsgResult::No, MsgResult::Cancel};
    EXPECT_EQ(ShowMessage(MsgType::Confirmation, QStringLiteral("Eliminare il lancio?"),
                          MsgButtons::YesNo),
              MsgResult::No);
    EXPECT_EQ(ShowMessage(MsgType::Warning, QStringLiteral("Attenzione"), MsgButtons::OkCancel),
              MsgResult::Cancel);
    // Script exhausted: the default answer of each button set.
    EXPECT_EQ(ShowMessage(MsgType::Error, QStringLiteral("Errore\rdettaglio")), MsgResult::Ok);
    // Once the script is empty, the default is the agreeing button: Yes where there is one,
    // otherwise Ok.
    EXPECT_EQ(ShowMessage(MsgType::Confirmation, QStringLiteral("a"), MsgButtons::YesNo),
              MsgResult::Yes);
    EXPECT_EQ(ShowMessage(MsgType::Information, QStringLiteral("b"), MsgButtons::OkCancel),
              MsgResult::Ok);
    EXPECT_EQ(ShowMessage(MsgType::Plain, QStringLiteral("c"), MsgButtons::YesNoCancel),
              MsgResult::Yes);
    EXPECT_EQ(recorder.PendingAnswers(), 0);
    // The recorder keeps the text as passed, carriage return included; only the real box turns it
    // into a line feed.
    EXPECT_EQ(recorder.Texts(), QStringList({"Eliminare il lancio?", "Attenzione",
                                             "Errore\rdettaglio", "a", "b", "c"}));
    ASSERT_EQ(recorder.Count(), 6);
    EXPECT_EQ(recorder.Messages()[0].type, MsgType::Confirmation);
    EXPECT_EQ(recorder.Messages()[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(recorder.Messages()[2].type, MsgType::Error);
    EXPECT_EQ(recorder.Last().type, MsgType::Plain);
    EXPECT_EQ(recorder.Last().buttons, MsgButtons::YesNoCancel);
    recorder.Clear();
    EXPECT_TRUE(recorder.Empty());
    // Asking for the last message of an empty recorder throws, so a test that expected a message
    // cannot read a stale one.
    EXPECT_THROW(recorder.Last(), std::logic_error);
}

TEST_F(UiTest, ResponderAnswersAfterTheScript) {
    MessageRecorder recorder;
    // The queued answer goes first: the first call gets Yes although the responder would say No to
    // that text. Three messages therefore ask the responder only twice.
    recorder.Answer(MsgResult::Yes);
    int asked = 0;
    recorder.SetResponder([&](const RecordedMessage& m) {
        ++asked;
        return m.text == QLatin1String("no") ? MsgResult::No : MsgResult::Cancel;
    });
    EXPECT_EQ(ShowMessage(MsgType::Confirmation, QStringLiteral("no"), MsgButtons::YesNo),
              MsgResult::Yes);
    EXPECT_EQ(ShowMessage(MsgType::Confirmation, QStringLiteral("no"), MsgButtons::YesNo),
              MsgResult::No);
    EXPECT_EQ(ShowMessage(MsgType::Confirmation, QStringLiteral("x"), MsgButtons::YesNoCancel),
              MsgResult::Cancel);
    EXPECT_EQ(asked, 2);
}

TEST_F(UiTest, RecordersNest) {
    MessageRecorder outer;
    {
        // The inner recorder takes over while it lives and hands back to the outer one when
        // destroyed. Its message is not passed on, so the outer list holds only its own.
        MessageRecorder inner{MsgResult::No};
        EXPECT_EQ(ShowMessage(MsgType::Confirmation, QStringLiteral("inner"), MsgButtons::YesNo),
                  MsgResult::No);
        EXPECT_EQ(inner.Texts(), QStringList({"inner"}));
    }
    ShowMessage(MsgType::Information, QStringLiteral("outer"));
    EXPECT_EQ(outer.Texts(), QStringList({"outer"}));
}

TEST_F(UiTest, DefaultShowsAModalMessageBox) {
    SeenBox seen;
    EXPECT_EQ(ShowAndPress(MsgType::Confirmation, QStringLiteral("Eliminare?\rRiga 2"),
                           MsgButtons::YesNo, QMessageBox::No, seen),
              MsgResult::No);
    EXPECT_EQ(seen.title, QStringLiteral("VerdixLanci"));
    // The carriage return in the message has become a line feed, so the box shows two lines.
    EXPECT_EQ(seen.text, QStringLiteral("Eliminare?\nRiga 2"));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(seen.modal);

    // The last two cases close the box without a button: that yields Cancel when the set has one,
    // and No for a plain Yes/No question.
    const struct {
        MsgType type;
        MsgButtons buttons;
        QMessageBox::StandardButton press;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons shown;
        MsgResult result;
    } cases[] = {
        {MsgType::Warning, MsgButtons::Ok, QMessageBox::Ok, QMessageBox::Warning, QMessageBox::Ok,
         MsgResult::Ok},
        {MsgType::Error, MsgButtons::OkCancel, QMessageBox::Cancel, QMessageBox::Critical,
         QMessageBox::Ok | QMessageBox::Cancel, MsgResult::Cancel},
        {MsgType::Information, MsgButtons::YesNoCancel, QMessageBox::Yes, QMessageBox::Information,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, MsgResult::Yes},
        {MsgType::Plain, MsgButtons::OkCancel, QMessageBox::NoButton, QMessageBox::NoIcon,
         QMessageBox::Ok | QMessageBox::Cancel, MsgResult::Cancel},
        {MsgType::Confirmation, MsgButtons::YesNo, QMessageBox::NoButton, QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No, MsgResult::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(ShowAndPress(c.type, QStringLiteral("<b>t</b>"), c.buttons, c.press, seen),
                  c.result);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.shown);
        // Text that looks like markup reaches the box unchanged, neither stripped nor escaped.
        EXPECT_EQ(seen.text, QStringLiteral("<b>t</b>"));
    }
}

TEST_F(UiTest, WindowIconOnlyFromAnExistingImage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("VerdixLanci.png"));
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(png));
    const QString junk = dir.filePath(QStringLiteral("junk.ico"));
    {
        // The inner scope closes the file, so its content is written out before the icon loader
        // reads it.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image");
    }

    QWidget w;
    EXPECT_FALSE(SetWindowIconFromFile(&w, dir.filePath(QStringLiteral("missing.ico"))));
    EXPECT_FALSE(SetWindowIconFromFile(&w, junk));
    EXPECT_FALSE(SetWindowIconFromFile(&w, dir.path()));
    // Three refusals in a row must leave the window without a usable icon. A null icon and one
    // with no sizes both count as none.
    EXPECT_TRUE(w.windowIcon().isNull() || w.windowIcon().availableSizes().isEmpty());
    EXPECT_TRUE(SetWindowIconFromFile(&w, png));
    EXPECT_FALSE(w.windowIcon().availableSizes().isEmpty());
    EXPECT_FALSE(SetWindowIconFromFile(nullptr, png));
}

TEST_F(UiTest, CenterOnScreen) {
    QWidget w;
    w.resize(200, 100);
    w.move(0, 0);
    CenterOnScreen(&w);
    // The available area leaves out panels and taskbars, and the frame geometry includes the title
    // bar, so it is the whole window that is centred.
    const QRect area = w.screen()->availableGeometry();
    const QPoint centre = w.frameGeometry().center();
    // One pixel of slack covers integer rounding: a 200 pixel width starting at 0 spans 0 to 199,
    // and its centre is given as 99.
    EXPECT_LE(std::abs(centre.x() - area.center().x()), 1);
    EXPECT_LE(std::abs(centre.y() - area.center().y()), 1);
    CenterOnScreen(nullptr);
}

TEST_F(UiTest, ModalHookDrivesTheDialog) {
    QDialog dialog;
    bool visibleInside = false;
    {
        // The callback runs while the dialog is shown and modal. Its return value, 2, becomes both
        // the result of ShowModal and that of the dialog, which is hidden again afterwards.
        ModalHook hook([&](QDialog* d) {
            visibleInside = d->isVisible() && d->isModal();
            return 2;
        });
        EXPECT_EQ(ShowModal(&dialog), 2);
        EXPECT_EQ(hook.Calls(), 1);
    }
    EXPECT_TRUE(visibleInside);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 2);

    // Without a hook the real event loop runs until the dialog ends itself.
    QTimer::singleShot(0, &dialog, [&] { dialog.done(1); });
    // The hook's scope has ended, so this call blocks. The zero timer had to be queued beforehand
    // and fires once the loop runs.
    EXPECT_EQ(ShowModal(&dialog), 1);
    EXPECT_EQ(ShowModal(nullptr), QDialog::Rejected);
}

TEST_F(UiTest, BoxesRefuseTextTheArchiveCannotHoldNamingItsFirstCharacter) {
    // The accepted characters, € and Ž among them, exist in Windows-1252; the refused ones do not.
    // Only the first offender is named, so "中山" reports just "中", and "àΩ" passes over the à.
    const struct {
        const char* typed;
        const char* refused; // empty: accepted
    } cases[] = {
        {"via 中山", "中"}, {"ok 😀 ciao", "😀"}, {"àΩ", "Ω"},   {"Māori", "ā"},
        {"5€", ""},         {"città", ""},      {"Žarko", ""}, {"l´uomo", ""},
    };
    QWidget window;
    auto* line = new QLineEdit(&window);
    auto* plain = new QPlainTextEdit(&window);
    auto* rich = new QTextEdit(&window);
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    // Takes the focus away after typing, so that its return to the faulty box can be seen.
    auto* other = new QLineEdit(&window);
    window.show();
    // Focus and key events need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        const QString refused = QString::fromUtf8(c.refused);
        for (QWidget* box : std::initializer_list<QWidget*>{line, plain, rich, combo}) {
            SCOPED_TRACE(typed.toStdString() + " in " + box->metaObject()->className());
            line->clear();
            plain->clear();
            rich->clear();
            combo->clearEditText();
            // Typed as a user types, after a first line in the memos.
            const QString before = box == line || box == combo ? QString() : QStringLiteral("x\n");
            // An editable combo receives its keys through the line edit inside it, so focus and
            // selection are checked there.
            QWidget* target = box == combo ? static_cast<QWidget*>(combo->lineEdit()) : box;
            target->setFocus();
            // The memos keep "x" and a line break, which puts the pasted text on the second line
            // and tests the selection beyond the first. Single-line boxes delete the "x" and start
            // empty.
            QTest::keyClicks(target, QStringLiteral("x"));
            if (!before.isEmpty())
                QTest::keyClick(target, Qt::Key_Return);
            else
                QTest::keyClick(target, Qt::Key_Backspace);
            QApplication::clipboard()->setText(typed); // no key sequence types these
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
            other->setFocus();

            // Created after the typing and the change of focus, so it holds only what the two
            // checks below report.
            MessageRecorder rec;
            EXPECT_EQ(ArchiveCanHold(before + typed), refused.isEmpty());
            EXPECT_EQ(BoxArchiveCanHold(box), refused.isEmpty());
            if (refused.isEmpty()) {
                EXPECT_TRUE(rec.Empty());
                continue;
            }
            // Both checks ran on the same refused text, once as a string and once read from the
            // box, and leave two messages between them.
            ASSERT_EQ(rec.Count(), 2);
            for (const RecordedMessage& m : rec.Messages()) {
                EXPECT_EQ(m.type, MsgType::Warning);
                EXPECT_EQ(m.buttons, MsgButtons::Ok);
                EXPECT_TRUE(m.text.startsWith(
                    QStringLiteral("Il carattere \"%1\" non può essere memorizzato "
                                   "nell'archivio: ")
                        .arg(refused)))
                    << m.text.toStdString();
            }
            // The box has the focus again, on the character to correct.
            EXPECT_TRUE(target->hasFocus());
            QString selected;
            // This branch serves the combo as well, since its target is the inner line edit.
            if (auto* e = qobject_cast<QLineEdit*>(target))
                selected = e->selectedText();
            else if (box == plain)
                selected = plain->textCursor().selectedText();
            else
                selected = rich->textCursor().selectedText();
            // The selection must cover the whole character: the emoji takes two UTF-16 units, and
            // half of it would not compare equal.
            EXPECT_EQ(selected, refused);
        }
    }
    // What is no box passes.
    EXPECT_TRUE(BoxArchiveCanHold(&window));
}
