// Sessions: named sets of lock-retry settings that table objects find by name, and the engine's
// automatic session "Default". Every session lives on the GUI thread.
#include "DBISAM.h"

#include <algorithm>

namespace db {

namespace {

std::vector<TDBISAMSession *> &sessions()
{
    // Never destroyed: sessions that outlive static destruction must still find it.
    static auto *all = new std::vector<TDBISAMSession *>;
    return *all;
}

} // namespace

TDBISAMSession::TDBISAMSession(const QString &sessionName) : SessionName(sessionName)
{
    sessions().push_back(this);
}

TDBISAMSession::~TDBISAMSession()
{
    auto &all = sessions();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

TDBISAMSession *TDBISAMSession::Default()
{
    // Made on first use and kept for the life of the process, as the engine's own session is.
    static TDBISAMSession *session = new TDBISAMSession(QStringLiteral("Default"));
    return session;
}

TDBISAMSession *TDBISAMSession::Find(const QString &sessionName)
{
    if (sessionName.isEmpty() || sessionName.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
        return Default();
    for (TDBISAMSession *session : sessions()) {
        if (session->SessionName.compare(sessionName, Qt::CaseInsensitive) == 0)
            return session;
    }
    return nullptr;
}

} // namespace db
