// The commands that drive one table object of a lock test's peer, shared by the peer in another
// session of the test process and the peer in a second process (lock_helper). One line in, one
// line out: "ok", "yes"/"no", or "error <engine error number>".
//   session <retries> <wait ms> | open <path> [exclusive] | close | first | next | edit | post |
//   cancel | append <name> | locktable | unlocktable | islocked
#pragma once

#include "db/DBISAM.h"

#include <sstream>
#include <string>

namespace dbtest {

inline std::string runPeerCommand(db::TDBISAMSession &session, db::TDBISAMTable &table, const std::string &line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    try {
        if (command == "session") {
            in >> session.LockRetryCount >> session.LockWaitTime;
        } else if (command == "open") {
            std::string path, mode;
            in >> path >> mode;
            table.SessionName = session.SessionName;
            table.TableName = QString::fromStdString(path);
            table.Exclusive = mode == "exclusive";
            table.Open();
        } else if (command == "close") {
            table.Close();
        } else if (command == "first") {
            table.First();
        } else if (command == "next") {
            table.Next();
        } else if (command == "edit") {
            table.Edit();
        } else if (command == "post") {
            table.Post();
        } else if (command == "cancel") {
            table.Cancel();
        } else if (command == "append") {
            std::string name;
            in >> name;
            table.Append();
            table.FieldByName(QStringLiteral("Name"))->SetValue(QString::fromStdString(name));
            table.Post();
        } else if (command == "locktable") {
            table.LockTable();
        } else if (command == "unlocktable") {
            table.UnlockTable();
        } else if (command == "islocked") {
            return table.RecordIsLocked() ? "yes" : "no";
        } else {
            return "unknown " + command;
        }
    } catch (const db::EDBISAMEngineError &e) {
        return "error " + std::to_string(e.ErrorCode());
    } catch (const rtl::Exception &e) {
        return "error " + e.Message().toStdString();
    }
    return "ok";
}

} // namespace dbtest
