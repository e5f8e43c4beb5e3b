// A power backend for tests: performs nothing, records every request and answers "may power
// off" as told. Installed with win32::SetPowerBackend, so no test reaches the machine itself.
#pragma once

#include "win32/Power.h"

#include <QStringList>

namespace wmtest {

class PowerRecorder : public win32::PowerBackend {
public:
    PowerRecorder(QStringList *requests, bool may) : requests_(requests), may_(may) {}
    bool MayPowerOff() override { return may_; }
    bool PowerOff(bool force) override
    {
        *requests_ << QStringLiteral("poweroff force=%1").arg(force);
        return true;
    }
    bool Reboot(bool force) override
    {
        *requests_ << QStringLiteral("reboot force=%1").arg(force);
        return true;
    }

private:
    QStringList *requests_;
    bool may_;
};

} // namespace wmtest
