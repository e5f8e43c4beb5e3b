// Temporary folders, the current folder and the fixed clock for tests.
#include "support/Folders.h"

#include "rtl/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace wmtest {

TempFolder::TempFolder()
{
    // The folder and every file written into it are deleted when the TempFolder is destroyed.
    dir_.setAutoRemove(true);
}

QString TempFolder::write(const QString &name, const QByteArray &content) const
{
    const QString path = file(name);
    // Creates any missing parent folders, so a name such as "sub/a.txt" can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // When the file cannot be opened nothing is written, but the path is still returned.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return path;
}

QByteArray TempFolder::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TempFolder::exists(const QString &name) const
{
    return QFileInfo::exists(file(name));
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // On failure these macros mark the test failed and return from this helper only, so the
    // calling test keeps running.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A marker instead of empty bytes, so that an absent file differs from an empty one in a
    // comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString writeProgram(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as failure, like a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return QString();
    // Closing flushes the content before the permissions change and before anything runs the
    // script.
    f.close();
    // Owner read, write and execute only.
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ? path : QString();
}

CurrentFolder::CurrentFolder(const QString &path) : previous_(QDir::currentPath())
{
    // The result is not checked; the destructor restores previous_ in any case.
    QDir::setCurrent(path);
}

CurrentFolder::~CurrentFolder()
{
    QDir::setCurrent(previous_);
}

FixedClock::FixedClock(rtl::TDateTime now)
{
    rtl::Clock::setNow(now);
}

FixedClock::~FixedClock()
{
    // This is unconditional, so when FixedClocks are nested the inner one's destruction returns to
    // system time while the outer still exists.
    rtl::Clock::useSystemTime();
}

void FixedClock::set(rtl::TDateTime now)
{
    rtl::Clock::setNow(now);
}

void FixedClock::advanceSeconds(double seconds)
{
    rtl::Clock::advanceSeconds(seconds);
}

} // namespace wmtest
