/*
 * Gives the windows their common font, icon and position, checks typed text against the
 * Windows-1252 character set, and runs dialogs modally. The text check for a box first reads the
 * text out of whichever kind of box it is, then relies on the plain text check for the warning,
 * and finally puts the user back on the refused character. Modal runs share one global pointer to
 * the newest live hook; hooks form a chain through it, and with no hook a dialog runs its normal
 * event loop.
 */
#include "FormHelpers.h"

#include "Formats.h"
#include "MessageBox.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

namespace {
ModalHook* g_hook = nullptr;

const QString kTahoma = QStringLiteral("Tahoma");

bool TahomaDisponibile() {
    // Worked out once, at the first call, and kept for the life of the process, a failure
    // included. The font database needs the QGuiApplication to exist by then.
    static const bool disponibile = [] {
        if (QFontDatabase::families().contains(kTahoma, Qt::CaseInsensitive))
            return true;
        const QDir cartella(QStringLiteral("/usr/share/wine/fonts"));
        bool registrato = false;
        // The `|=` does not short-circuit, so each matching file is registered even after one has
        // succeeded.
        for (const QString& file :
             cartella.entryList({QStringLiteral("tahoma*.ttf")}, QDir::Files, QDir::Name))
            registrato |= QFontDatabase::addApplicationFont(cartella.filePath(file)) >= 0;
        // A file may load and still carry another family name, so the family list is asked again.
        return registrato && QFontDatabase::families().contains(kTahoma, Qt::CaseInsensitive);
    }();
    return disponibile;
}
} // namespace

QFont CarattereTahoma(const QFont& base, int pixelSize) {
    QFont f = base;
    if (TahomaDisponibile())
        f.setFamily(kTahoma);
    f.setPixelSize(pixelSize);
    return f;
}

bool ArchiveCanHold(const QString& text, QWidget* parent) {
    const QString refused = formats::FirstNonWin1252Character(text);
    if (refused.isEmpty())
        return true;
    ShowMessage(MsgType::Warning, formats::UnstorableCharacterMessage(refused), MsgButtons::Ok,
                parent);
    return false;
}

bool BoxArchiveCanHold(QWidget* box) {
    auto* combo = qobject_cast<QComboBox*>(box);
    QLineEdit* line = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(box);
    auto* plain = qobject_cast<QPlainTextEdit*>(box);
    auto* rich = qobject_cast<QTextEdit*>(box);
    // A combo that is not editable has no line edit, so like other widgets it is checked as an
    // empty text.
    const QString text = line    ? line->text()
                         : plain ? plain->toPlainText()
                         : rich  ? rich->toPlainText()
                                 : QString();
    if (ArchiveCanHold(text, box))
        return true;
    // Back to the box, on the character to correct.
    const QString refused = formats::FirstNonWin1252Character(text);
    // The refused character is the first of its kind, so its first occurrence is the right one: in
    // "ab→c" this gives 2, and the selection runs from 2 to 3.
    const int at = int(text.indexOf(refused));
    box->setFocus(Qt::OtherFocusReason);
    if (line) {
        line->setSelection(at, int(refused.size()));
    } else {
        QTextCursor c = plain ? plain->textCursor() : rich->textCursor();
        c.setPosition(at);
        c.setPosition(at + int(refused.size()), QTextCursor::KeepAnchor);
        if (plain)
            plain->setTextCursor(c);
        else
            rich->setTextCursor(c);
    }
    return false;
}

bool SetWindowIconFromFile(QWidget* window, const QString& path) {
    if (!window || path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const QIcon icon(path);
    // An icon built from a file name is not null even when the image cannot be decoded; the empty
    // size list reveals that.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return false;
    window->setWindowIcon(icon);
    return true;
}

void CenterOnScreen(QWidget* window) {
    if (!window)
        return;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // frameGeometry() includes decorations only once the window is shown; the move target is the
    // frame's top-left either way.
    window->move(area.x() + (area.width() - frame.width()) / 2,
                 area.y() + (area.height() - frame.height()) / 2);
}

int ShowModal(QDialog* dialog) {
    if (!dialog)
        return QDialog::Rejected;
    if (g_hook) {
        ModalHook* hook = g_hook;
        // Counted before the hook runs, so a hook that reads Calls() already finds itself
        // included.
        ++hook->calls_;
        dialog->setModal(true);
        dialog->show();
        const int result = hook->hook_(dialog);
        dialog->hide();
        // The hook's return value wins over any result the dialog was given while it ran, so
        // result() and the returned code agree.
        dialog->setResult(result);
        return result;
    }
    return dialog->exec();
}

ModalHook::ModalHook(std::function<int(QDialog*)> hook)
    : hook_(std::move(hook)), previous_(g_hook) {
    g_hook = this;
}

ModalHook::~ModalHook() {
    if (g_hook == this) {
        g_hook = previous_;
        return;
    }
    // A hook that ends before a newer one is taken out of the middle of the chain, so that the
    // newer one does not later restore a dangling pointer.
    for (ModalHook* h = g_hook; h; h = h->previous_) {
        if (h->previous_ == this) {
            h->previous_ = previous_;
            break;
        }
    }
}
