/*
 * Shows a modal message and turns the pressed button into the program's own result type, or hands
 * the message to a recorder when one is alive. A single global pointer decides between the two:
 * recorders put themselves in it when built and restore the one before when destroyed. A recorded
 * message is stored first and answered afterwards, so no window opens on that path. Scripted
 * answers are used up one at a time before the responder or the default is consulted.
 */
#include "MessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <stdexcept>

namespace {

// Newest live recorder, the head of a chain linked by previous_; null means that real boxes are
// shown. It does not own the recorder.
MessageRecorder* g_recorder = nullptr;

QMessageBox::Icon IconOf(MsgType type) {
    switch (type) {
    case MsgType::Warning:
        return QMessageBox::Warning;
    case MsgType::Error:
        return QMessageBox::Critical;
    case MsgType::Information:
        return QMessageBox::Information;
    case MsgType::Confirmation:
        return QMessageBox::Question;
    case MsgType::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

QString DisplayText(const QString& text) {
    QString t = text;
    // The pair must go before the lone "\r": in the other order "a\r\nb" would become "a\n\nb",
    // with an empty line between.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

MsgResult ShowBox(MsgType type, const QString& text, MsgButtons buttons, QWidget* parent) {
    QMessageBox box(parent);
    box.setIcon(IconOf(type));
    box.setWindowTitle(QCoreApplication::applicationName());
    // With Qt's automatic format, a text that looks like HTML would be rendered as markup instead
    // of being shown as written.
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText(text));
    QMessageBox::StandardButtons set;
    QMessageBox::StandardButton first = QMessageBox::Ok;
    // The answer for a box that ends with no known button; `first` is the button that Enter
    // presses at the start. Each case below overrides only what differs from Ok.
    MsgResult closed = MsgResult::Ok;
    switch (buttons) {
    case MsgButtons::Ok:
        set = QMessageBox::Ok;
        break;
    case MsgButtons::YesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        first = QMessageBox::Yes;
        closed = MsgResult::No;
        break;
    case MsgButtons::OkCancel:
        set = QMessageBox::Ok | QMessageBox::Cancel;
        closed = MsgResult::Cancel;
        break;
    case MsgButtons::YesNoCancel:
        set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        first = QMessageBox::Yes;
        closed = MsgResult::Cancel;
        break;
    }
    box.setStandardButtons(set);
    box.setDefaultButton(first);
    box.exec();
    // With no clicked button the lookup gives NoButton, which falls to the default branch.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
        return MsgResult::Ok;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    default:
        return closed;
    }
}

} // namespace

MsgResult ShowMessage(MsgType type, const QString& text, MsgButtons buttons, QWidget* parent) {
    if (g_recorder)
        return g_recorder->Record(type, text, buttons);
    return ShowBox(type, text, buttons, parent);
}

MessageRecorder::MessageRecorder() : previous_(g_recorder) {
    g_recorder = this;
}

// The delegated constructor has finished before Script runs, so if Script throws, the destructor
// still unlinks this recorder.
MessageRecorder::MessageRecorder(std::initializer_list<MsgResult> answers) : MessageRecorder() {
    Script(answers);
}

MessageRecorder::~MessageRecorder() {
    // Recorders end in reverse order of creation; an out-of-order end still unlinks this one.
    if (g_recorder == this) {
        g_recorder = previous_;
        return;
    }
    for (MessageRecorder* r = g_recorder; r; r = r->previous_) {
        if (r->previous_ == this) {
            r->previous_ = previous_;
            break;
        }
    }
}

void MessageRecorder::Script(std::initializer_list<MsgResult> answers) {
    // Added behind the answers still pending, not in place of them.
    answers_.insert(answers_.end(), answers.begin(), answers.end());
}

// An empty function removes the responder, and the default answers apply again.
void MessageRecorder::SetResponder(std::function<MsgResult(const RecordedMessage&)> responder) {
    responder_ = std::move(responder);
}

QStringList MessageRecorder::Texts() const {
    QStringList texts;
    for (const RecordedMessage& m : messages_)
        texts << m.text;
    return texts;
}

// The reference points into messages_, so it must not be kept across a further message or a
// Clear().
const RecordedMessage& MessageRecorder::Last() const {
    if (messages_.empty())
        throw std::logic_error("MessageRecorder::Last: no message recorded");
    return messages_.back();
}

MsgResult MessageRecorder::DefaultAnswer(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
        return MsgResult::Yes;
    case MsgButtons::Ok:
    case MsgButtons::OkCancel:
        break;
    }
    return MsgResult::Ok;
}

MsgResult MessageRecorder::Record(MsgType type, const QString& text, MsgButtons buttons) {
    // Stored before the answer is sought, so a responder that looks at Messages() finds the
    // current message as the last one.
    messages_.push_back(RecordedMessage{type, text, buttons});
    if (!answers_.empty()) {
        // Returned without a check against `buttons`: a scripted Cancel answers a YesNo message
        // with Cancel.
        const MsgResult answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    if (responder_)
        return responder_(messages_.back());
    return DefaultAnswer(buttons);
}
