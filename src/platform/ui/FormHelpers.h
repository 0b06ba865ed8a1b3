#pragma once
// Small helpers shared by the windows of the system.

#include <QString>

#include <functional>

class QDialog;
class QFont;
class QWidget;

// The font of the system's windows, Tahoma, on `base` with the given pixel size. Tahoma is taken
// from the fonts the machine knows (the set-up links the files of the Debian package fonts-wine
// into the local font folder), else those files are registered with the application at the first
// call. `base` keeps its family when no Tahoma can be had.
QFont CarattereTahoma(const QFont& base, int pixelSize);

// Sets the window icon from an image file; does nothing and returns false when the file does not
// exist or cannot be read as an image.
bool SetWindowIconFromFile(QWidget* window, const QString& path);

// Moves a top-level window so that its frame is centred in the available area of its screen.
void CenterOnScreen(QWidget* window);

// Whether the archive can hold a typed text. When it cannot, a warning (OK button) names the
// first character that it cannot hold, and false is returned: the caller then writes or searches
// nothing.
bool ArchiveCanHold(const QString& text, QWidget* parent = nullptr);
// The same check of what a box holds (a line edit, a plain or rich text memo, an editable list);
// a refused box gets the focus back with the refused character selected. Other widgets pass.
bool BoxArchiveCanHold(QWidget* box);

// Runs a dialog modally and returns QDialog::exec()'s result (QDialog::Accepted or a done() code).
// While a ModalHook is alive the hook runs instead of the event loop: it gets the dialog, already
// shown, and returns the result, so tests can drive modal dialogs without timers.
int ShowModal(QDialog* dialog);

class ModalHook {
public:
    explicit ModalHook(std::function<int(QDialog*)> hook);
    ~ModalHook();
    ModalHook(const ModalHook&) = delete;
    ModalHook& operator=(const ModalHook&) = delete;
    int Calls() const { return calls_; }

private:
    friend int ShowModal(QDialog*);
    std::function<int(QDialog*)> hook_;
    ModalHook* previous_ = nullptr;
    int calls_ = 0;
};
