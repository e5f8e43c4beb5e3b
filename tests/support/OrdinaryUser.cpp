// Root switches its real and effective ids to "nobody" and keeps 0 as its saved id, which is what
// lets it switch back; with a non-zero effective id the kernel also clears its effective
// capabilities, so no right of root remains in force. A program started meanwhile runs wholly as
// "nobody".
#include "support/OrdinaryUser.h"

#include <QDirIterator>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wmtest {

OrdinaryUser::OrdinaryUser(const QStringList &handOver)
{
    if (::geteuid() != 0)
        return;
    const passwd *nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    for (const QString &path : handOver)
        this->handOver(path, uid, gid);

    ::getresuid(&uids_[0], &uids_[1], &uids_[2]);
    ::getresgid(&gids_[0], &gids_[1], &gids_[2]);
    const int count = ::getgroups(0, nullptr);
    groups_.resize(count > 0 ? size_t(count) : 0);
    if (count > 0 && ::getgroups(count, groups_.data()) != count)
        groups_.clear();
    // The groups and the group go first: once the user id is no longer 0 they cannot change.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, 0) != 0) {
        error_ = QStringLiteral("cannot take the group of nobody: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::setgroups(groups_.size(), groups_.data());
        giveBack();
        return;
    }
    if (::setresuid(uid, uid, 0) != 0) {
        error_ = QStringLiteral("cannot become nobody: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::setresgid(gids_[0], gids_[1], gids_[2]);
        ::setgroups(groups_.size(), groups_.data());
        giveBack();
        return;
    }
    switched_ = true;
    // A folder below one that only root may enter (a TMPDIR under /root, say) cannot be handed over.
    for (const QString &path : handOver) {
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK | X_OK) != 0) {
            error_ = QStringLiteral("nobody cannot reach %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
    }
}

OrdinaryUser::~OrdinaryUser()
{
    if (!switched_)
        return;
    // The cases after this one must run as root again; if that fails nothing they show holds.
    if (::setresuid(uids_[0], uids_[1], uids_[2]) != 0 || ::setresgid(gids_[0], gids_[1], gids_[2]) != 0
        || ::setgroups(groups_.size(), groups_.data()) != 0) {
        std::perror("cannot become root again");
        std::abort();
    }
    giveBack();
}

void OrdinaryUser::handOver(const QString &path, uid_t uid, gid_t gid)
{
    auto one = [&](const QString &name) {
        const QByteArray encoded = QFile::encodeName(name);
        struct stat st;
        if (::lstat(encoded.constData(), &st) != 0 || ::lchown(encoded.constData(), uid, gid) != 0)
            return;
        owners_.push_back({encoded, st.st_uid, st.st_gid});
    };
    one(path);
    QDirIterator below(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (below.hasNext())
        one(below.next());
}

void OrdinaryUser::giveBack()
{
    for (const Owner &owner : owners_)
        ::lchown(owner.path.constData(), owner.uid, owner.gid);
    owners_.clear();
}

} // namespace wmtest
