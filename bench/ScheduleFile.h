// What both benchmarks need of a schedule file beside the table objects: filling timer.dat at
// once, writing records as another program would (through the table engine, so that the file
// stays what the engine writes: checksums, change numbers), reading a text column the way a
// direct reader does, and the rows held in memory that the floors of the measurements walk.
#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <vector>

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

// The floor under a table object's view of the schedule: the rows in memory as plain values, in
// the order of their bookmarks, brought up to date as cheaply as the sqlite3 C library allows:
// every field of the records written since the last read (found by the engine's change numbers),
// or of every record when more than one in eight was written. Every field is read; what the
// tick's walk needs is kept: the start, whether active, and the path's bytes in one store.
class MemorySchedule {
public:
    struct Row {
        qint64 rid = 0;
        double startzeit = 0;
        bool active = false;
        quint32 pfadAt = 0, pfadSize = 0;
    };

    explicit MemorySchedule(const QString &path);
    ~MemorySchedule();
    MemorySchedule(const MemorySchedule &) = delete;
    MemorySchedule &operator=(const MemorySchedule &) = delete;

    // Reads what was written since the last call (at the first, everything); how many records.
    int ReadChanged();
    std::vector<Row> &Rows() { return rows_; }
    // The path's UTF-8 bytes, valid until the next read.
    QByteArray Pfad(const Row &row) const { return QByteArray::fromRawData(text_.data() + row.pfadAt, row.pfadSize); }

private:
    // Every field of the current row; gives the record's change number.
    qint64 ReadRow(sqlite3_stmt *stmt, Row &row, std::vector<char> &text);
    int ReadAll();

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *all_ = nullptr;
    sqlite3_stmt *changed_ = nullptr;
    std::vector<Row> rows_;
    std::vector<char> text_; // the paths; a rewritten row's old path stays until the next full read
    qint64 seenChange_ = -1;
    long touched_ = 0; // fields that are read but not kept, so that their reads stay
};
