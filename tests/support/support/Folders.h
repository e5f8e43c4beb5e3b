// Small fixtures for tests that touch files or the clock: a temporary folder that can stand in for
// the program folder, switching the current folder for a while, and a fixed clock.
#pragma once

#include "rtl/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace wmtest {

class TempFolder {
public:
    TempFolder();
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }              // without a trailing separator
    QString withSeparator() const { return dir_.path() + QLatin1Char('/'); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Writes a file (creating its folders); returns its full path.
    QString write(const QString &name, const QByteArray &content = {}) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;

private:
    QTemporaryDir dir_;
};

// Writes bytes to path, replacing what was there; the test fails when it cannot.
void writeBytes(const QString &path, const QByteArray &bytes);
// The bytes of path, or "<missing>" when it cannot be read.
QByteArray readBytes(const QString &path);

// Writes a program (a script with its "#!" line) that its owner may run, creating its folders;
// gives its path, or an empty text when it could not be written.
QString writeProgram(const QString &path, const QByteArray &content);

// Makes path the process's current folder until destroyed.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString &path);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder &) = delete;
    CurrentFolder &operator=(const CurrentFolder &) = delete;

private:
    QString previous_;
};

// Fixes the clock at a moment until destroyed; then the clock follows the system time again.
class FixedClock {
public:
    explicit FixedClock(rtl::TDateTime now);
    ~FixedClock();
    FixedClock(const FixedClock &) = delete;
    FixedClock &operator=(const FixedClock &) = delete;
    void set(rtl::TDateTime now);
    void advanceSeconds(double seconds);
};

} // namespace wmtest
