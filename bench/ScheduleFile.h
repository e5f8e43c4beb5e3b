// What both benchmarks need of a schedule file beside the table objects: filling timer.dat at
// once, writing records as another program would (through the table engine, so that the file
// stays what the engine writes: checksums, change numbers), and reading a text column the way a
// direct reader does.
#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace db::engine {
class TableFile;
}

// The three fields that decide whether an entry runs; the others get fixed, realistic values.
struct BenchEntry {
    QByteArray pfad;
    bool active = true;
    double startzeit = 0;
};

// Replaces the (new, empty) table file at path by one with records entries, written at once
// through the engine's bulk writer. A direct reader knows the layout: records in wm_records,
// field n in column cn, field 10 the ID.
void FillSchedule(const QString &path, int records, const std::function<BenchEntry(int number)> &entry);

// Another program's connection to the schedule: it rewrites records through the engine, many in
// one commit.
class ScheduleWriter {
public:
    explicit ScheduleWriter(const QString &path);
    ~ScheduleWriter();
    void RewriteFirst();                       // one record written again
    void RewriteAll();                         // every record written again
    void SetStartWherePfad(const QByteArray &pfad, double startzeit); // those entries fall due again

private:
    void Rewrite(const std::function<bool(std::vector<QVariant> &values, bool first)> &change);
    std::unique_ptr<db::engine::TableFile> file_;
};

QString ColumnText(sqlite3_stmt *stmt, int column);
