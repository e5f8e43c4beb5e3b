// Finding and pressing the buttons of real modal windows.
#include "support/Modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

namespace wmtest {

namespace {
// Drops every mnemonic marker, so "&Nein" and "Nein" compare equal.
QString plain(QString s)
{
    s.remove(QLatin1Char('&'));
    return s;
}
} // namespace

QWidget *waitForModal(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // qWait runs the event loop, so the modal window can appear while this waits; the result is
    // null if none appears before the deadline.
    while (!QApplication::activeModalWidget() && !deadline.hasExpired())
        QTest::qWait(5);
    return QApplication::activeModalWidget();
}

bool clickButton(QWidget *window, const QString &text)
{
    if (!window)
        return false;
    const QString wanted = plain(text);
    // Only visible buttons count, and the first match wins.
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (b->isVisible() && plain(b->text()) == wanted) {
            b->click();
            return true;
        }
    return false;
}

ModalDriver::ModalDriver(const QString &buttonText, int afterMs)
    : ModalDriver([buttonText](QWidget *w) { return clickButton(w, buttonText); }, afterMs)
{
}

ModalDriver::ModalDriver(std::function<bool(QWidget *)> action, int afterMs)
    : action_(std::move(action)), afterMs_(afterMs)
{
    // A timer also fires inside the nested event loop of a modal exec(), so the driver acts while
    // the test is blocked.
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
}

void ModalDriver::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // seen_ is a QPointer, so a closed window turns null and a new modal restarts the delay; with
    // afterMs 200 and a window first seen at 1000 ms, the action first runs at 1200 ms or later.
    if (modal != seen_) {
        seen_ = modal;
        seenAt_ = QDateTime::currentMSecsSinceEpoch();
    }
    if (QDateTime::currentMSecsSinceEpoch() - seenAt_ < afterMs_)
        return;
    // Taken before the action, which may close the window.
    title_ = modal->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        text_ = box->text();
    // Tried again until it succeeds (the window may not be ready yet).
    if (action_(modal)) {
        done_ = true;
        timer_.stop();
    }
}

} // namespace wmtest
