// What both benchmarks need of a schedule file beside the table engine: filling timer.dat
// straight through SQLite, and reading a text column the way a direct reader does.
#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <functional>

// The three fields that decide whether an entry runs; the others get fixed, realistic values.
struct BenchEntry {
    QByteArray pfad;
    bool active = true;
    double startzeit = 0;
};

// Appends records entries to the table file at path in one transaction. The engine's layout is
// known here (records in wm_records, field n in column cn, field 10 the ID), as a direct reader
// needs it anyway.
void FillSchedule(const QString &path, int records, const std::function<BenchEntry(int number)> &entry);

QString ColumnText(sqlite3_stmt *stmt, int column);
