// Watching a started copy of the program from outside: whether it has come as far as opening its
// log table, and how much memory it has taken at most.
#pragma once

#include "db/DBISAM.h"

#include <QDir>
#include <QFile>

namespace wmtest {

// True while another program holds log.dat in folder exclusively; tried once, without retries.
inline bool LogHeldElsewhere(const QString &folder)
{
    db::TDBISAMSession probe(QStringLiteral("probe"));
    probe.LockRetryCount = 0;
    db::TDBISAMTable table;
    table.TableName = QDir(folder).filePath(QStringLiteral("log.dat"));
    table.SessionName = QStringLiteral("probe");
    try {
        table.Open();
        table.Close();
        return false;
    } catch (const db::EDBISAMEngineError &e) {
        return e.ErrorCode() == int(db::EngineError::TableInUse);
    }
}

// The highest resident memory of a running process so far, in kB; -1 when it cannot be read.
inline qint64 PeakResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace wmtest
