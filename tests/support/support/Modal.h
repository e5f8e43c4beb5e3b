// Driving real modal windows in tests: find the active modal window and press one of its buttons,
// or arm a helper that does so as soon as a modal window shows up, from inside its nested loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

namespace wmtest {

// The active modal window (message box, modal form, file dialog), waiting up to timeoutMs while
// the event loop runs. Null when none shows up.
QWidget *waitForModal(int timeoutMs = 5000);

// Clicks the button of window whose text is text ("&" ignored); false when there is none.
bool clickButton(QWidget *window, const QString &text);

// Once a modal window shows (checked every few milliseconds, also inside nested loops), waits
// afterMs and then runs action on it, again on every check until it returns true; the default
// action clicks the button with the given text.
class ModalDriver : public QObject {
public:
    ModalDriver(const QString &buttonText, int afterMs = 0);
    explicit ModalDriver(std::function<bool(QWidget *modal)> action, int afterMs = 0);

    bool done() const { return done_; }
    QString windowTitle() const { return title_; }
    QString text() const { return text_; } // the label text of a message box

private:
    void poll();
    std::function<bool(QWidget *)> action_;
    int afterMs_;
    QTimer timer_;
    QPointer<QWidget> seen_;
    qint64 seenAt_ = 0;
    bool done_ = false;
    QString title_, text_;
};

} // namespace wmtest
