// The message-box and open-dialog recorders.
#include "support/MessageBoxes.h"

#include <QTest>

namespace wmtest {

MessageBoxRecorder::MessageBoxRecorder()
{
    // The lambda captures this; the hook it replaces is kept in previous_ so that nested recorders
    // hand back to the outer one.
    previous_ = vcl::SetMessageBoxHook([this](const vcl::MessageBoxInfo &info) { return respond(info); });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    // Restoring the hook here, before the members go, means no box reaches a destroyed recorder.
    vcl::SetMessageBoxHook(std::move(previous_));
}

MessageBoxRecorder &MessageBoxRecorder::answer(const QString &caption)
{
    queue_.emplace_back(caption);
    return *this;
}

MessageBoxRecorder &MessageBoxRecorder::answer(int answer)
{
    queue_.emplace_back(answer);
    return *this;
}

void MessageBoxRecorder::setDefaultAnswer(const QString &caption)
{
    default_ = Answer(caption);
}

void MessageBoxRecorder::setDefaultAnswer(int answer)
{
    default_ = Answer(answer);
}

void MessageBoxRecorder::setHandler(std::function<std::optional<int>(const vcl::MessageBoxInfo &)> handler)
{
    handler_ = std::move(handler);
}

QStringList MessageBoxRecorder::texts() const
{
    QStringList list;
    for (const auto &b : boxes_)
        list << b.Text;
    return list;
}

QStringList MessageBoxRecorder::captions() const
{
    QStringList list;
    for (const auto &b : boxes_)
        list << b.Caption;
    return list;
}

// An int answer passes through unchanged; a caption is looked up with AnswerFor, where 0 means no
// button has that caption.
int MessageBoxRecorder::resolve(const vcl::MessageBoxInfo &info, const Answer &answer)
{
    if (const int *number = std::get_if<int>(&answer))
        return *number;
    const QString &caption = std::get<QString>(answer);
    const int result = info.AnswerFor(caption);
    if (result == 0) {
        const QString message = QStringLiteral("message box \"%1\" has no button \"%2\" (it has: %3)")
                                    .arg(info.Text, caption, info.ButtonCaptions().join(QLatin1String(", ")));
        // The failure is recorded, but the code that showed the box keeps running, so it gets the
        // box's escape answer as if cancelled.
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        return info.EscapeAnswer;
    }
    return result;
}

int MessageBoxRecorder::respond(const vcl::MessageBoxInfo &info)
{
    // Every box is recorded first, even those the handler answers.
    boxes_.append(info);
    // The order is the handler, then the front of the queue, then the default, then the box's own
    // DefaultAnswer; a handler that returns nullopt consumes nothing from the queue.
    if (handler_)
        if (const std::optional<int> answer = handler_(info))
            return *answer;
    if (!queue_.empty()) {
        // Copied before pop_front, which would leave a reference to the front dangling.
        const Answer next = queue_.front();
        queue_.pop_front();
        return resolve(info, next);
    }
    if (default_)
        return resolve(info, *default_);
    return info.DefaultAnswer;
}

OpenDialogRecorder::OpenDialogRecorder()
{
    previous_ = vcl::SetOpenDialogHook([this](const vcl::OpenDialogInfo &info) -> std::optional<QString> {
        dialogs_.append(info);
        // whileOpen runs before the queue is read, so it may call choose() or cancel() to answer
        // this very dialog.
        if (whileOpen)
            whileOpen(info);
        if (queue_.empty())
            return std::nullopt;
        // A queued cancel() is nullopt, which gives the same result as an empty queue.
        const std::optional<QString> next = queue_.front();
        queue_.pop_front();
        return next;
    });
}

OpenDialogRecorder::~OpenDialogRecorder()
{
    vcl::SetOpenDialogHook(std::move(previous_));
}

OpenDialogRecorder &OpenDialogRecorder::choose(const QString &fileName)
{
    queue_.emplace_back(fileName);
    return *this;
}

OpenDialogRecorder &OpenDialogRecorder::cancel()
{
    queue_.emplace_back(std::nullopt);
    return *this;
}

} // namespace wmtest
