// Runs a test case as an ordinary user, so that the rights of files and folders hold as they do for
// everyone who runs the tests. CI runs the suite as root, who reads and writes anything: there the
// process becomes "nobody" until the object is destroyed. As any other user nothing changes.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

namespace wmtest {

class OrdinaryUser {
public:
    // Hands each of the given files and folders, with everything below it, to the ordinary user
    // (they were made by the test as root), then switches to that user.
    explicit OrdinaryUser(const QStringList &handOver = {});
    // Switches back and gives what was handed over to its owners again.
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

    bool isValid() const { return error_.isEmpty(); }
    QString error() const { return error_; } // why the switch failed, or what the user cannot reach

private:
    struct Owner {
        QByteArray path;
        uid_t uid;
        gid_t gid;
    };
    void handOver(const QString &path, uid_t uid, gid_t gid);
    void giveBack();

    bool switched_ = false;
    uid_t uids_[3] = {};        // root's real, effective and saved ids, to switch back to
    gid_t gids_[3] = {};
    std::vector<gid_t> groups_; // and its supplementary groups
    std::vector<Owner> owners_;
    QString error_;
};

} // namespace wmtest
