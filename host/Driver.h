#pragma once
// The scripted mode of the host (--drive): commands read from standard input, one a line, act on
// the widgets of the windows the host and the module show, as a user would; message boxes are
// answered from the script. Every command ends with one line on standard output, "ok COMMAND
// [RESULT]" or "error COMMAND: REASON", so that a program driving the host can wait for it.
//
//   click NAME          clicks the button NAME (visible and enabled)
//   set NAME TEXT       puts TEXT into the field NAME as if typed (an edit, memo, list or spin box)
//   get NAME            "ok get NAME TEXT": what the widget NAME shows (for a notebook, the name
//                       of its current page)
//   select VALUE        makes current the row of the visible list whose "ID" column is VALUE
//   key NAME KEY        presses and releases KEY ("F5", "Ctrl+F", "Return") on the widget NAME
//   answer A [A ...]    the answers for the next message boxes, in order: ok, cancel, yes, no
//                       (a box without a scripted answer gets its default: ok or yes)
//   messages            one line "message TYPE ANSWER TEXT" for every box shown since the last
//                       "messages" (TYPE warning, error, information, confirmation, plain, or
//                       dialog for another modal window, which is closed), then "ok messages N"
//   quit                ends the program
//
// NAME is an object name, or names separated by "/" to look inside a widget
// ("LanciEditFrame2/EditLotto"); the windows the module opened are looked into first, then every
// other window. Line breaks in texts are written "\r", the system's own line break. Empty lines
// and lines starting with "#" are skipped.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class MessageRecorder;
class QDialog;
class QSocketNotifier;
class QWidget;

namespace hostcore {

class ScriptDriver : public QObject {
    Q_OBJECT
public:
    // Watches the application's message boxes and the host's own messages from now on.
    explicit ScriptDriver(QObject* parent = nullptr);
    ~ScriptDriver() override;

    // The window the script works on first (the one the module opened).
    void SetWindow(QWidget* window) { window_ = window; }
    // Modal windows of this class (or derived from it) are worked on by the script, not closed
    // when they are shown.
    void KeepOpen(const char* className) { keepOpen_ << QByteArray(className); }
    // Starts reading commands from standard input; its end ends the program like "quit".
    void Start();
    // Runs one command line and returns its output lines (the last one "ok …" or "error …").
    QStringList Run(const QString& line);

    // The system's text with its line breaks written "\r".
    static QString Escape(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Answer { Ok, Cancel, Yes, No };
    struct Shown {
        QString type, answer, text;
    };

    void ReadInput();
    void Execute(const QString& line);
    QWidget* Find(const QString& name, QString& why) const;
    Answer NextAnswer(bool yesNo);
    void AnswerBox(QWidget* box);

    QPointer<QWidget> window_;
    QSocketNotifier* input_ = nullptr;
    QByteArray pending_;
    std::deque<Answer> answers_;
    std::vector<Shown> shown_;
    std::unique_ptr<MessageRecorder> recorder_;
    QList<QByteArray> keepOpen_;
};

// --- The query builder of the launch browser (--open query)

// The builder's class, and the object names the host works with.
inline constexpr const char* QueryBuilderClass = "TIBLQueryForm";

// Opens the query builder from the launch grid of `browser` (the grid's "Query" entry, as F8
// does) and, once the builder is on the screen, calls `shown` with it from inside the builder's
// modal run; returns when the builder has closed. False, with the reason in `error`, when no
// builder was shown: no launch grid, or the text of the box shown in its place. With
// `closeBoxes` a message box shown before the builder is closed (its text is the reason);
// without, it is left to whoever answers it.
bool OpenQueryBuilder(QWidget* browser, const std::function<void(QDialog*)>& shown, bool closeBoxes,
                      QString& error);

// Presses "&Esegui Query" on the builder and waits until its result grid has painted. Empty
// when it has, else the reason: the text of the box that the run showed (closed here with
// `closeBoxes`, else left to whoever answers it), or that no result was painted.
QString RunQuery(QDialog* builder, bool closeBoxes);

} // namespace hostcore
