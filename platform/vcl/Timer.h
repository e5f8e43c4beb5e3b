// The timer component: fires OnTimer every Interval milliseconds while enabled. Switching it on
// or changing the interval starts the interval afresh. Like every timer of the program it keeps
// firing inside nested loops (message boxes, modal forms), but never re-enters its own handler.
#pragma once

#include "Classes.h"

#include <QTimer>

namespace vcl {

class TTimer : public QObject {
public:
    explicit TTimer(QObject *owner = nullptr);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    void SetName(const QString &name) { setObjectName(name); }

    TNotifyEvent OnTimer;

private:
    void update();
    QTimer timer_;
    bool enabled_ = true;
    int interval_ = 1000;
};

} // namespace vcl
