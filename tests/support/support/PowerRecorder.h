// A power backend for tests: performs nothing, records every request, answers "may power off"
// as told and accepts or refuses each request as told (a system refuses one while a program holds
// the shutdown up). Installed with win32::SetPowerBackend, so no test reaches the machine itself.
#pragma once

#include "win32/Power.h"

#include <QStringList>

namespace wmtest {

class PowerRecorder : public win32::PowerBackend {
public:
    PowerRecorder(QStringList *requests, bool may, bool accept = true)
        : requests_(requests), may_(may), accept_(accept)
    {
    }
    bool MayPowerOff() override { return may_; }
    bool PowerOff(bool force) override
    {
        *requests_ << QStringLiteral("poweroff force=%1").arg(force);
        return accept_;
    }
    bool Reboot(bool force) override
    {
        *requests_ << QStringLiteral("reboot force=%1").arg(force);
        return accept_;
    }

private:
    QStringList *requests_;
    bool may_;
    bool accept_;
};

} // namespace wmtest
