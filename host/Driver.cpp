/*
 * Drives a Qt application by text commands from standard input, replying on standard output with
 * one "ok" or "error" line per command. ReadInput() cuts the bytes into lines, Execute() prints
 * what Run() returns, and Run() finds widgets by object name and acts on them. Boxes that open
 * meanwhile arrive through the application's event filter or the message recorder; both routes
 * draw on one queue of answers and add to one list, which the "messages" command prints and
 * empties. OpenQueryBuilder() and RunQuery() stand apart from that state: the first hands over the
 * builder while its modal loop runs, which is when the second can press its button and wait for a
 * painted result.
 */
#include "Driver.h"

#include "MessageBox.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace hostcore {

namespace {

// Both overloads give the same words, so the "messages" list reads alike whether a box was a Qt
// widget or a message of the host: Critical becomes "error" and Question "confirmation", as for
// MsgType.
QString TypeOf(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Warning:
        return QStringLiteral("warning");
    case QMessageBox::Critical:
        return QStringLiteral("error");
    case QMessageBox::Information:
        return QStringLiteral("information");
    case QMessageBox::Question:
        return QStringLiteral("confirmation");
    case QMessageBox::NoIcon:
        // Leaves the switch for the "plain" below it, which also serves a value outside the listed
        // ones.
        break;
    }
    return QStringLiteral("plain");
}

QString TypeOf(MsgType type) {
    switch (type) {
    case MsgType::Warning:
        return QStringLiteral("warning");
    case MsgType::Error:
        return QStringLiteral("error");
    case MsgType::Information:
        return QStringLiteral("information");
    case MsgType::Confirmation:
        return QStringLiteral("confirmation");
    case MsgType::Plain:
        break;
    }
    return QStringLiteral("plain");
}

// The widget's own text, as the user reads it.
QString TextOf(QWidget* w) {
    // The casts are tried in turn and the first that fits decides. The caller has already checked
    // that w is not null.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        return e->toPlainText();
    if (auto* e = qobject_cast<QTextEdit*>(w))
        return e->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    // The text of a spin box includes its prefix and suffix, unlike its value.
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        return s->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    // Text as it was set, so the "&" that marks a shortcut letter is part of it.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    // Stacks and tabs have no text of their own; the object name of the current page tells a
    // script which page is up, and an empty string means there is no page.
    if (auto* s = qobject_cast<QStackedWidget*>(w))
        return s->currentWidget() ? s->currentWidget()->objectName() : QString();
    if (auto* t = qobject_cast<QTabWidget*>(w))
        return t->currentWidget() ? t->currentWidget()->objectName() : QString();
    return w->windowTitle();
}

// Puts text into an input widget as typing would (the edit's text-edited signals fire).
bool SetTextOf(QWidget* w, const QString& text) {
    // The whole content is selected first, so the insertion replaces the old text instead of
    // adding to it. For an empty text the selection is just deleted.
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setFocus();
        e->selectAll();
        if (text.isEmpty())
            e->del();
        else
            e->insert(text);
        return true;
    }
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        e->setPlainText(text);
        return true;
    }
    if (auto* e = qobject_cast<QTextEdit*>(w)) {
        e->setPlainText(text);
        return true;
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        // An editable combo box takes any text. A fixed one takes only the exact text of one of
        // its items; otherwise nothing changes and false makes the "set" command report an error.
        if (c->isEditable()) {
            c->setEditText(text);
            return true;
        }
        const int i = c->findText(text);
        if (i < 0)
            return false;
        c->setCurrentIndex(i);
        return true;
    }
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
        // The inner edit of a spin box is not publicly accessible, so it is looked up as a child
        // widget.
        if (auto* line = s->findChild<QLineEdit*>()) {
            line->selectAll();
            line->insert(text);
        }
        // Turns the typed text into the value at once; otherwise that would wait for Return or for
        // the loss of focus.
        s->interpretText();
        return true;
    }
    return false;
}

// The first widget named `name` under `root` (itself included), a visible one when there are
// several.
QWidget* Named(QWidget* root, const QString& name) {
    // The root goes in front of its descendants, so it wins when it carries the name itself and is
    // visible.
    QList<QWidget*> found;
    if (root->objectName() == name)
        found << root;
    found << root->findChildren<QWidget*>(name);
    for (QWidget* w : found)
        if (w->isVisible())
            return w;
    // A hidden match is still returned when no visible one exists. That lets "click" and "set" say
    // "is not visible" instead of "no widget", and lets "get" read hidden widgets.
    return found.isEmpty() ? nullptr : found.first();
}

// The column whose title is "ID".
int IdColumn(const QAbstractItemModel* m) {
    // The title is compared without regard to case, so "Id" matches too, and the leftmost match
    // wins. The result is -1 when there is none, which "select" takes as a list to pass over.
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal, Qt::DisplayRole)
                .toString()
                .compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

} // namespace

ScriptDriver::ScriptDriver(QObject* parent)
    : QObject(parent), recorder_(std::make_unique<MessageRecorder>()) {
    // The module shows its boxes with the application's widgets, which this filter sees; the
    // host's own messages come through the message function and its recorder.
    qApp->installEventFilter(this);
    recorder_->SetResponder([this](const RecordedMessage& m) {
        // Decides only what an empty queue yields: Yes for boxes that ask yes or no, Ok for the
        // others.
        const bool yesNo = m.buttons == MsgButtons::YesNo || m.buttons == MsgButtons::YesNoCancel;
        Answer a = NextAnswer(yesNo);
        // Fits the answer to the buttons the message has. An Ok-only message uses up a queued
        // answer and still reports "ok"; a queued "cancel" on a yes/no message counts as Yes,
        // since only No is kept there. A script must therefore queue one answer for each message,
        // including plain notices.
        if (m.buttons == MsgButtons::Ok)
            a = Answer::Ok;
        else if (m.buttons == MsgButtons::YesNo && a != Answer::No)
            a = Answer::Yes;
        else if (m.buttons == MsgButtons::OkCancel && a != Answer::Cancel)
            a = Answer::Ok;
        // Indexed by the value of the answer, so the words must stay in the order of the Answer
        // enumerators.
        static const char* const names[] = {"ok", "cancel", "yes", "no"};
        shown_.push_back({TypeOf(m.type), QLatin1String(names[int(a)]), m.text});
        switch (a) {
        case Answer::Ok:
            return MsgResult::Ok;
        case Answer::Cancel:
            return MsgResult::Cancel;
        case Answer::Yes:
            return MsgResult::Yes;
        case Answer::No:
            break;
        }
        return MsgResult::No;
    });
}

ScriptDriver::~ScriptDriver() {
    // The driver may outlive the application object, in which case there is no filter left to
    // remove.
    if (qApp)
        qApp->removeEventFilter(this);
}

// Keeps a text of several lines on one output line. The pair "\r\n" is reduced first, or it would
// count as two breaks: "a\r\nb" becomes "a\nb" and then a, backslash, r, b.
QString ScriptDriver::Escape(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1String("\\r"));
    return t;
}

// Nothing is read here: the commands come in once the application's event loop runs and the
// notifier fires.
void ScriptDriver::Start() {
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, [this] { ReadInput(); });
}

void ScriptDriver::ReadInput() {
    char buf[4096];
    // One read for each activation. Input beyond the 4096 bytes stays in the descriptor and makes
    // the notifier fire again.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // Nothing was read but the input is not over; the notifier is still enabled and will call
    // again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // Zero is the end of the input, and any other read error is treated the same way.
    const bool end = n <= 0;
    if (!end)
        pending_.append(buf, int(n));
    // A command runs to its end before the next one is read, also while a box it opened keeps
    // an event loop of its own going.
    input_->setEnabled(false);
    qsizetype nl;
    // Only whole lines are taken: after "click A\nge" the click runs and "ge" waits for the next
    // read. Decoding a line at a time also keeps a UTF-8 character intact when two reads split it.
    while ((nl = pending_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending_.left(nl));
        // Removed before it runs, so the buffer already holds only what follows while the command
        // is at work.
        pending_.remove(0, nl + 1);
        Execute(line);
    }
    if (end) {
        // A last line without a line break still counts as a command. The notifier stays disabled
        // afterwards, as an ended input would keep firing it.
        if (!pending_.isEmpty())
            Execute(QString::fromUtf8(pending_));
        pending_.clear();
        QCoreApplication::exit(0);
        return;
    }
    input_->setEnabled(true);
}

void ScriptDriver::Execute(const QString& line) {
    for (const QString& out : Run(line)) {
        std::fputs(qPrintable(out + QLatin1Char('\n')), stdout);
    }
    // Output to a pipe is buffered; without the flush a script waiting for the reply before its
    // next command would hang.
    std::fflush(stdout);
}

// A name may be a path: in "Panel/Edit" the part Edit is looked for only below the widget Panel,
// which tells apart equal names in different places. On failure the result is null and why holds
// the reason.
QWidget* ScriptDriver::Find(const QString& name, QString& why) const {
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        why = QStringLiteral("no name");
        return nullptr;
    }
    QList<QWidget*> roots;
    // The driver's own window comes first, even when hidden, so its widgets win over equal names
    // in other windows. Of those, only the visible ones are searched.
    if (window_)
        roots << window_.data();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window_ && w->isVisible())
            roots << w;
    for (QWidget* root : roots) {
        QWidget* w = root;
        // Each part starts from the widget the part before it found. A missing part leaves w null
        // and the search goes on with the next root.
        for (const QString& part : parts)
            if (!(w = Named(w, part)))
                break;
        if (w)
            return w;
    }
    why = QStringLiteral("no widget ") + name;
    return nullptr;
}

// Takes the oldest queued answer, whatever kind of box is asking; yesNo matters only when the
// queue is empty. Fitting the answer to the buttons is left to the callers.
ScriptDriver::Answer ScriptDriver::NextAnswer(bool yesNo) {
    if (answers_.empty())
        return yesNo ? Answer::Yes : Answer::Ok;
    const Answer a = answers_.front();
    answers_.pop_front();
    return a;
}

bool ScriptDriver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Windows of the classes in keepOpen_, or derived from them, are left open for the script
        // to work with.
        const bool kept = std::any_of(keepOpen_.begin(), keepOpen_.end(), [w](const QByteArray& c) {
            return w->inherits(c.constData());
        });
        // Message boxes count whether modal or not, other dialogs only when modal. Widgets
        // embedded in a window are passed over.
        if (w->isWindow() && !kept &&
            (qobject_cast<QMessageBox*>(w) || (qobject_cast<QDialog*>(w) && w->isModal()))) {
            // Answered from the box's own event loop, once it runs.
            QPointer<QWidget> box = w;
            // The box may be closed or deleted before the timer fires, hence the guarded pointer
            // and the visibility check.
            QTimer::singleShot(0, this, [this, box] {
                if (box && box->isVisible())
                    AnswerBox(box);
            });
        }
    }
    // The event is only watched, so it still reaches the widget.
    return QObject::eventFilter(watched, event);
}

void ScriptDriver::AnswerBox(QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // A dialog that is no message box is recorded by class and title and then rejected. It takes
    // nothing from the queue, so the answers stay in step with the message boxes.
    if (!box) {
        shown_.push_back(
            {QStringLiteral("dialog"), QStringLiteral("close"),
             QLatin1String(w->metaObject()->className()) + QLatin1Char(' ') + w->windowTitle()});
        static_cast<QDialog*>(w)->reject();
        return;
    }
    // The presence of a Yes button makes Yes the default when no answer is queued.
    const bool yesNo = box->button(QMessageBox::Yes) != nullptr;
    const Answer a = NextAnswer(yesNo);
    struct Choice {
        Answer answer;
        QMessageBox::StandardButton button;
        const char* name;
    };
    static const Choice choices[] = {{Answer::Ok, QMessageBox::Ok, "ok"},
                                     {Answer::Cancel, QMessageBox::Cancel, "cancel"},
                                     {Answer::Yes, QMessageBox::Yes, "yes"},
                                     {Answer::No, QMessageBox::No, "no"}};
    QAbstractButton* pressed = nullptr;
    QString name;
    for (const Choice& c : choices)
        if (c.answer == a && (pressed = box->button(c.button))) {
            name = QLatin1String(c.name);
            break;
        }
    if (!pressed) {
        // An answer the box has no button for: its default button.
        pressed = box->defaultButton();
        for (const Choice& c : choices)
            if (pressed && box->button(c.button) == pressed)
                name = QLatin1String(c.name);
    }
    // Recorded before the click, which closes the box and may run code that shows the next one;
    // the list keeps the order of appearance.
    shown_.push_back({TypeOf(box->icon()), name, box->text()});
    if (pressed)
        pressed->click();
    else
        box->reject();
}

// Carries out one command and returns its output lines. Blank lines and lines starting with "#"
// give none; the others end in one "ok" or "error" line that repeats the command, so a script can
// match replies to what it sent.
QStringList ScriptDriver::Run(const QString& line) {
    const QString command = line.trimmed();
    if (command.isEmpty() || command.startsWith(QLatin1Char('#')))
        return {};
    const QString verb = command.section(QLatin1Char(' '), 0, 0);
    // For "set EditName John Smith" the verb is "set", arg1 is "EditName" and arg2 is "John
    // Smith", inner spaces kept. With "set EditName" alone arg2 is empty, which clears the field.
    const QString rest = command.section(QLatin1Char(' '), 1).trimmed();
    const QString arg1 = rest.section(QLatin1Char(' '), 0, 0);
    const QString arg2 = rest.section(QLatin1Char(' '), 1);
    QStringList out;
    QString why;
    auto fail = [&](const QString& reason) {
        out << QStringLiteral("error ") + command + QStringLiteral(": ") + reason;
    };
    auto ok = [&](const QString& result = {}) {
        // Let what the command posted happen (deferred deletions, zero timers) before it
        // counts as done.
        QCoreApplication::processEvents();
        // processEvents() does not carry out deferred deletions by itself, so they are sent
        // explicitly. Otherwise the next command could still find a widget that is on its way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        out << QStringLiteral("ok ") + command +
                   (result.isNull() ? QString() : QLatin1Char(' ') + result);
    };

    if (verb == QLatin1String("click")) {
        QWidget* w = Find(arg1, why);
        auto* b = qobject_cast<QAbstractButton*>(w);
        if (!w)
            fail(why);
        else if (!b)
            fail(arg1 + QStringLiteral(" is not a button"));
        else if (!b->isVisible() || !b->isEnabled())
            fail(arg1 + (b->isVisible() ? QStringLiteral(" is disabled")
                                        : QStringLiteral(" is not visible")));
        else {
            // The button's handlers run inside this call. If they open a modal box, the call
            // returns only after the box is answered, so "ok" comes after the whole exchange.
            b->click();
            ok();
        }
    } else if (verb == QLatin1String("set")) {
        QWidget* w = Find(arg1, why);
        if (!w)
            fail(why);
        else if (!w->isVisible() || !w->isEnabled())
            fail(arg1 + (w->isVisible() ? QStringLiteral(" is disabled")
                                        : QStringLiteral(" is not visible")));
        else if (!SetTextOf(w, arg2))
            fail(arg1 + QStringLiteral(" takes no such text"));
        else
            ok();
    } else if (verb == QLatin1String("get")) {
        QWidget* w = Find(arg1, why);
        if (!w)
            fail(why);
        else
            ok(Escape(TextOf(w)));
    } else if (verb == QLatin1String("select")) {
        QAbstractItemView* view = nullptr;
        int column = -1;
        QList<QWidget*> roots;
        if (window_)
            roots << window_.data();
        // The driver's window may appear here a second time, which changes nothing: the first
        // fitting view ends the search.
        roots << QApplication::topLevelWidgets();
        for (QWidget* root : roots) {
            for (QAbstractItemView* v : root->findChildren<QAbstractItemView*>())
                if (v->isVisible() && v->model() && (column = IdColumn(v->model())) >= 0) {
                    view = v;
                    break;
                }
            if (view)
                break;
        }
        if (!view) {
            fail(QStringLiteral("no list with an ID column"));
        } else {
            QAbstractItemModel* m = view->model();
            int row = -1;
            for (int r = 0;; ++r) {
                // Models may load their rows in portions. With 100 rows loaded and r at 100, more
                // are fetched; if the count then stays at 100 the search ends, which also stops a
                // model that promises rows but delivers none.
                if (r >= m->rowCount()) {
                    if (!m->canFetchMore(QModelIndex()))
                        break;
                    m->fetchMore(QModelIndex());
                    if (r >= m->rowCount())
                        break;
                }
                // Compares the displayed text with everything after the verb, so the ID must be
                // written as the list shows it.
                if (m->index(r, column).data().toString() == rest) {
                    row = r;
                    break;
                }
            }
            if (row < 0) {
                fail(QStringLiteral("no row with ID ") + rest);
            } else {
                view->setCurrentIndex(m->index(row, column));
                ok();
            }
        }
    } else if (verb == QLatin1String("key")) {
        QWidget* w = Find(arg1, why);
        const QKeySequence seq(arg2);
        if (!w) {
            fail(why);
        } else if (seq.isEmpty()) {
            fail(QStringLiteral("no key ") + arg2);
        } else {
            // Only the first combination of a sequence is sent: "Ctrl+K, Ctrl+C" sends Ctrl+K
            // alone. The events carry no text, so they act as keys and do not type letters; "set"
            // is there for text.
            const QKeyCombination k = seq[0];
            QKeyEvent press(QEvent::KeyPress, k.key(), k.keyboardModifiers());
            QKeyEvent release(QEvent::KeyRelease, k.key(), k.keyboardModifiers());
            QCoreApplication::sendEvent(w, &press);
            QCoreApplication::sendEvent(w, &release);
            ok();
        }
    } else if (verb == QLatin1String("answer")) {
        // Gathered apart from the real queue, so a line with one wrong word adds nothing: "answer
        // yes maybe" fails and leaves the queue as it was.
        std::deque<Answer> given;
        bool valid = !rest.isEmpty();
        for (const QString& a : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (a == QLatin1String("ok"))
                given.push_back(Answer::Ok);
            else if (a == QLatin1String("cancel"))
                given.push_back(Answer::Cancel);
            else if (a == QLatin1String("yes"))
                given.push_back(Answer::Yes);
            else if (a == QLatin1String("no"))
                given.push_back(Answer::No);
            else
                valid = false;
        }
        if (!valid) {
            fail(QStringLiteral("answers are ok, cancel, yes, no"));
        } else {
            // Added behind the answers still waiting, so several "answer" commands build up one
            // sequence.
            answers_.insert(answers_.end(), given.begin(), given.end());
            ok();
        }
    } else if (verb == QLatin1String("messages")) {
        for (const Shown& s : shown_)
            out << QStringLiteral("message ") + s.type + QLatin1Char(' ') + s.answer +
                       QLatin1Char(' ') + Escape(s.text);
        const int n = int(shown_.size());
        // Emptied before ok() lets events run; a box shown during that time is kept for the next
        // "messages" command.
        shown_.clear();
        ok(QString::number(n));
    } else if (verb == QLatin1String("quit")) {
        out << QStringLiteral("ok quit");
        // Only asks the event loop to end. Control first goes back to Execute(), which still
        // prints the reply.
        QCoreApplication::exit(0);
    } else {
        fail(QStringLiteral("unknown command"));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The query builder of the launch browser

namespace {

// The texts of the message boxes shown while it lives; with `close`, each box is closed from its
// own event loop with its default button, as a user pressing Return would.
class BoxWatch : public QObject {
public:
    // Watches the whole application, since the boxes are created by code that this object has no
    // pointer to.
    explicit BoxWatch(bool close) : close_(close) { qApp->installEventFilter(this); }
    ~BoxWatch() override {
        if (qApp)
            qApp->removeEventFilter(this);
    }
    const QStringList& Texts() const { return texts_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* box = qobject_cast<QMessageBox*>(static_cast<QWidget*>(watched));
            if (box && box->isWindow()) {
                // Noted as the box appears and already reduced to one line, so the texts can be
                // joined into an error message.
                texts_ << ScriptDriver::Escape(box->text());
                if (close_) {
                    QPointer<QMessageBox> b = box;
                    // The box is the timer's context, so the call is dropped if the box is deleted
                    // first.
                    QTimer::singleShot(0, box, [b] {
                        if (!b || !b->isVisible())
                            return;
                        // Without a default button the escape button is tried, and a box with
                        // neither is rejected, so closing does not depend on how the box was set
                        // up.
                        if (QAbstractButton* d = b->defaultButton())
                            d->click();
                        else if (QAbstractButton* e = b->escapeButton())
                            e->click();
                        else
                            b->reject();
                    });
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool close_;
    QStringList texts_;
};

// Whether a widget's Paint event has come since it was watched.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* w) : target_(w) { w->installEventFilter(this); }
    ~PaintWatch() override {
        // The watched widget can be gone before the watcher, for instance when the builder closes
        // during a query.
        if (target_)
            target_->removeEventFilter(this);
    }
    bool Painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_ && event->type() == QEvent::Paint)
            painted_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> target_;
    bool painted_ = false;
};

// The builder when it is shown: the modal window first, then every top-level window.
QDialog* ShownBuilder() {
    QWidgetList candidates;
    if (QWidget* modal = QApplication::activeModalWidget())
        candidates << modal;
    candidates << QApplication::topLevelWidgets();
    // The class is tested by name through the meta-object, which needs no declaration of the
    // builder here.
    for (QWidget* w : candidates)
        if (w->isVisible() && w->inherits(QueryBuilderClass))
            if (auto* d = qobject_cast<QDialog*>(w))
                return d;
    return nullptr;
}

// Lets the platform put a window on the screen: a bounded number of turns.
void WaitExposed(const QPointer<QWidget>& w) {
    // Each turn takes about 10 ms of events plus 5 ms of sleep, so 200 turns make roughly 3
    // seconds. Running out of turns is not reported, and handling events can delete the window, so
    // the caller must check it again.
    for (int turn = 0; turn < 200 && w; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed())
            return;
        QThread::msleep(5);
    }
}

} // namespace

// Returns true once the builder has appeared, and only after it has closed again, because the menu
// entry runs it modally. All work with the open builder therefore belongs in shown. On false,
// error holds the reason.
bool OpenQueryBuilder(QWidget* browser, const std::function<void(QDialog*)>& shown, bool closeBoxes,
                      QString& error) {
    // The browser's grid is "GridLanci"; any grid of the browser serves when it is named
    // otherwise.
    QWidget* grid = browser->findChild<QWidget*>(QStringLiteral("GridLanci"));
    if (!grid || !grid->inherits("TQXTGrid")) {
        grid = nullptr;
        for (QWidget* w : browser->findChildren<QWidget*>())
            if (w->inherits("TQXTGrid")) {
                grid = w;
                break;
            }
    }
    QAction* entry = nullptr;
    if (grid)
        for (QAction* a : grid->actions())
            if (a->objectName() == QLatin1String("MenuQuery"))
                entry = a;
    if (!entry || !entry->isEnabled()) {
        error = grid ? QStringLiteral("the launch grid has no Query entry")
                     : QStringLiteral("no launch grid in ") +
                           QLatin1String(browser->metaObject()->className());
        return false;
    }

    // Collects what the application says if it refuses to open the builder; those texts become the
    // error below.
    BoxWatch boxes(closeBoxes);
    bool seen = false;
    // What a late call would find: nothing, once this function has returned.
    const auto waiting = std::make_shared<bool>(true);
    // The builder runs modally inside the entry's action: a timer of this loop's thread finds it
    // from within the builder's own event loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QPointer<QWidget> builder = ShownBuilder();
        if (!builder)
            return;
        // The builder is needed once; further ticks would call shown again for the same window.
        poll.stop();
        seen = true;
        // Called from a fresh event of the builder's loop, not from inside this timer.
        QTimer::singleShot(0, builder, [builder, &shown, waiting] {
            if (!*waiting)
                return;
            WaitExposed(builder);
            // Everything is tested again because waiting for the window handled events, during
            // which the builder may have closed.
            if (*waiting && builder && builder->isVisible())
                shown(static_cast<QDialog*>(builder.data()));
        });
    });
    // Must be running before the trigger, which blocks until the builder is closed.
    poll.start();
    entry->trigger();
    // Needed when no builder appeared and the timer is still ticking.
    poll.stop();
    *waiting = false;
    if (seen)
        return true;
    error = boxes.Texts().isEmpty() ? QStringLiteral("no window")
                                    : boxes.Texts().join(QLatin1Char(' '));
    return false;
}

// Presses the query button and waits for the result. An empty string means success; otherwise the
// text tells what was missing or what the boxes said.
QString RunQuery(QDialog* builder, bool closeBoxes) {
    auto* button =
        builder->findChild<QAbstractButton*>(QStringLiteral("ButtonEseguiInterrogazione"));
    auto* grid = builder->findChild<QAbstractItemView*>(QStringLiteral("DBGridRisp"));
    if (!button || !grid)
        return QStringLiteral("the builder has no ") +
               (button ? QStringLiteral("DBGridRisp")
                       : QStringLiteral("ButtonEseguiInterrogazione"));
    // A disabled button would ignore the click, and the wait below would then last its full minute
    // for nothing.
    if (!button->isVisible() || !button->isEnabled())
        return QStringLiteral("ButtonEseguiInterrogazione is not available");
    QPointer<QDialog> window = builder;
    QPointer<QAbstractItemView> result = grid;
    // Item views paint on their viewport, so that is the widget to watch. Both watchers are in
    // place before the click, so what happens during it counts too.
    PaintWatch painted(grid->viewport());
    BoxWatch boxes(closeBoxes);
    button->click();
    // A box shown during the click is taken as the query's outcome, and there is no wait for a
    // result.
    if (!boxes.Texts().isEmpty())
        return boxes.Texts().join(QLatin1Char(' '));
    // The result's first screen: the grid shown and its viewport painted, within a minute.
    QElapsedTimer elapsed;
    elapsed.start();
    while (window && result && elapsed.elapsed() < 60000) {
        if (result->isVisible() && painted.Painted())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep keeps the loop from using a full processor while nothing is painted yet.
        if (!painted.Painted())
            QThread::msleep(2);
    }
    // Has to come before the tests below, which use the grid.
    if (!window || !result)
        return QStringLiteral("the builder closed while it ran");
    // Catches boxes that came up during the wait; their text says more than "no result was shown".
    if (!boxes.Texts().isEmpty())
        return boxes.Texts().join(QLatin1Char(' '));
    if (!result->isVisible() || !painted.Painted())
        return QStringLiteral("no result was shown");
    return QString();
}

} // namespace hostcore
