// Test doubles for the message boxes and the open-file dialog: each recorder installs the hook for
// its lifetime, records every box or dialog and answers it from a queue (or a default), so that a
// test of a form sees what the user would have seen without any window.
#pragma once

#include "vcl/Dialogs.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <variant>

namespace wmtest {

class MessageBoxRecorder {
public:
    // Without queued answers every box is answered with its default button (OK, Yes).
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    // Queues the answer to the next box: a button caption ("Abbrechen", "&Nein"; "&" is ignored)
    // or an answer number (vcl::IDCANCEL, vcl::mrNo). A caption that the box lacks fails the test.
    MessageBoxRecorder &answer(const QString &caption);
    MessageBoxRecorder &answer(int answer);
    // Answers every box for which no answer is queued.
    void setDefaultAnswer(const QString &caption);
    void setDefaultAnswer(int answer);
    // Runs for every box before it is answered (for instance to let timers run "while it is
    // open"); when it returns a value, that is the answer.
    void setHandler(std::function<std::optional<int>(const vcl::MessageBoxInfo &)> handler);

    const QList<vcl::MessageBoxInfo> &boxes() const { return boxes_; }
    int count() const { return static_cast<int>(boxes_.size()); }
    const vcl::MessageBoxInfo &last() const { return boxes_.constLast(); }
    QStringList texts() const;
    QStringList captions() const;
    int pendingAnswers() const { return static_cast<int>(queue_.size()); }
    void clear() { boxes_.clear(); }

private:
    using Answer = std::variant<int, QString>;
    int respond(const vcl::MessageBoxInfo &info);
    int resolve(const vcl::MessageBoxInfo &info, const Answer &answer);

    vcl::MessageBoxHook previous_;
    QList<vcl::MessageBoxInfo> boxes_;
    std::deque<Answer> queue_;
    std::optional<Answer> default_;
    std::function<std::optional<int>(const vcl::MessageBoxInfo &)> handler_;
};

class OpenDialogRecorder {
public:
    // Without queued answers every dialog is cancelled.
    OpenDialogRecorder();
    ~OpenDialogRecorder();
    OpenDialogRecorder(const OpenDialogRecorder &) = delete;
    OpenDialogRecorder &operator=(const OpenDialogRecorder &) = delete;

    OpenDialogRecorder &choose(const QString &fileName);
    OpenDialogRecorder &cancel();
    // Runs while the dialog is "open", before it is answered.
    std::function<void(const vcl::OpenDialogInfo &)> whileOpen;

    const QList<vcl::OpenDialogInfo> &dialogs() const { return dialogs_; }
    int count() const { return static_cast<int>(dialogs_.size()); }

private:
    vcl::OpenDialogHook previous_;
    QList<vcl::OpenDialogInfo> dialogs_;
    std::deque<std::optional<QString>> queue_;
};

} // namespace wmtest
