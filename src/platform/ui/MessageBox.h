#pragma once
// The one function through which every modal message of the system is shown. By default it opens
// a modal QMessageBox; while a MessageRecorder is alive the message is recorded instead and
// answered from the recorder's script, so tests read exactly what the user would have been told.

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

class QWidget;

enum class MsgType { Warning, Error, Information, Confirmation, Plain };
enum class MsgButtons { Ok, YesNo, OkCancel, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

// Shows `text` with the icon of `type` (none for Plain) and the application name as caption, and
// returns the button pressed. A "\r" in the text starts a new line. Closing the box without a
// button answers No for YesNo and Cancel for OkCancel and YesNoCancel.
MsgResult ShowMessage(MsgType type, const QString& text, MsgButtons buttons = MsgButtons::Ok,
                      QWidget* parent = nullptr);

struct RecordedMessage {
    MsgType type;
    QString text;
    MsgButtons buttons;
};

// While alive, records every message and answers it: first from the scripted answers in order,
// then from the responder when one is set, else with the default answer of the buttons (Ok for Ok
// and OkCancel, Yes for YesNo and YesNoCancel). Scripted answers are returned as written. Recorders
// nest: the newest one alive receives the messages. Not copyable; one thread (the UI thread).
class MessageRecorder {
public:
    MessageRecorder();
    explicit MessageRecorder(std::initializer_list<MsgResult> answers);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void Answer(MsgResult answer) { answers_.push_back(answer); }
    void Script(std::initializer_list<MsgResult> answers);
    // Called for a message when the script is empty; may inspect the program's state.
    void SetResponder(std::function<MsgResult(const RecordedMessage&)> responder);

    const std::vector<RecordedMessage>& Messages() const { return messages_; }
    QStringList Texts() const;
    int Count() const { return static_cast<int>(messages_.size()); }
    bool Empty() const { return messages_.empty(); }
    const RecordedMessage& Last() const; // precondition: Count() > 0
    int PendingAnswers() const { return static_cast<int>(answers_.size()); }
    void Clear() { messages_.clear(); }

    static MsgResult DefaultAnswer(MsgButtons buttons);

private:
    friend MsgResult ShowMessage(MsgType, const QString&, MsgButtons, QWidget*);
    MsgResult Record(MsgType type, const QString& text, MsgButtons buttons);

    std::vector<RecordedMessage> messages_;
    std::deque<MsgResult> answers_;
    std::function<MsgResult(const RecordedMessage&)> responder_;
    MessageRecorder* previous_ = nullptr;
};
