/*
 * Builds and rewrites schedule files through the table engine and keeps a memory copy of the rows
 * read straight from SQLite. FillSchedule takes the definition from an opened file and writes
 * every record in one bulk write; ScheduleWriter reads all records, lets a callback alter each
 * one's values and updates the chosen ones in one transaction. MemorySchedule keeps rows_ sorted
 * by rid, with each path as an offset and length into text_, and tracks the highest change number
 * it has seen in seenChange_. ReadChanged merges only the records whose change number is above
 * that, and falls back to ReadAll when the file has not been read yet or too many records changed.
 */
#include "ScheduleFile.h"

#include "db/Engine.h"

#include <QFile>

#include <algorithm>

using namespace db;

void FillSchedule(const QString &path, int records, const std::function<BenchEntry(int number)> &entry)
{
    engine::Definition definition;
    {
        const auto file = engine::TableFile::Open(path, false);
        definition = file->Def();
    }
    static const char *const days[] = {"MoMiFr", "Jeden Tag", "Sa+So", "Monatlich", "Di"};
    engine::RowList rows;
    rows.reserve(static_cast<size_t>(records));
    for (int i = 1; i <= records; ++i) {
        const BenchEntry e = entry(i);
        // Record numbers run 1..records, and the tenth field repeats i; every third record gets a
        // parameter, and the others get a null.
        rows.emplace_back(i, std::vector<QVariant>{QString::fromLatin1(days[i % 5]), (i % 1440) / 1440.0,
                                                   QString::fromUtf8(e.pfad), e.active ? QStringLiteral("Y") : QStringLiteral("N"),
                                                   e.startzeit, QStringLiteral("N"), QStringLiteral("Standard"),
                                                   i % 3 == 0 ? QVariant(QStringLiteral("--leise")) : QVariant(), QVariant(), i,
                                                   QStringLiteral("N")});
    }
    engine::WriteTableFile(path, true, definition, records, rows);
}

ScheduleWriter::ScheduleWriter(const QString &path) : file_(engine::TableFile::Open(path, false)) {}

ScheduleWriter::~ScheduleWriter() = default;

void ScheduleWriter::Rewrite(const std::function<bool(std::vector<QVariant> &values, bool first)> &change)
{
    PackedRows rows;
    qint64 dataVersion = 0;
    static_cast<void>(file_->ReadAll(rows, dataVersion)); // the bench's files hold no damaged record
    const auto &fields = file_->Def().fields;
    // All updates share this one transaction, so one commit covers every rewritten record.
    engine::Transaction transaction(*file_);
    std::vector<QVariant> values(fields.size());
    for (const PackedRow &row : rows) {
        for (size_t i = 0; i < fields.size(); ++i)
            values[i] = row.Value(i, fields[i].type);
        // first is true only for the lowest rid, because rows keeps the read's order.
        if (!change(values, &row == &rows.front()))
            continue;
        qint64 version = 0;
        // The new version goes unused here.
        file_->Update(row.Bookmark(), values, version);
    }
    transaction.Commit();
}

void ScheduleWriter::RewriteFirst()
{
    Rewrite([](std::vector<QVariant> &, bool first) { return first; });
}

void ScheduleWriter::RewriteAll()
{
    Rewrite([](std::vector<QVariant> &, bool) { return true; });
}

void ScheduleWriter::SetStartWherePfad(const QByteArray &pfad, double startzeit)
{
    Rewrite([&](std::vector<QVariant> &values, bool) {
        if (values[2].toString().toUtf8() != pfad)
            return false;
        values[4] = startzeit;
        return true;
    });
}

QString ColumnText(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

namespace {

// Record number, version, the eleven fields and the change number.
constexpr const char *RowColumns = "rid, ver, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, chg";
// Columns 0 to 12 are rid, ver and c1..c11; column 13, chg, is read separately as the change
// number.
constexpr int FieldColumns = 13;

} // namespace

MemorySchedule::MemorySchedule(const QString &path)
{
    // Without SQLite's per-call mutex, as the table objects open their files.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_prepare_v2(db_, QByteArray("SELECT ") + RowColumns + " FROM wm_records ORDER BY rid", -1, &all_, nullptr);
    sqlite3_prepare_v2(db_, QByteArray("SELECT ") + RowColumns + " FROM wm_records WHERE chg > ?1", -1, &changed_,
                       nullptr);
}

MemorySchedule::~MemorySchedule()
{
    sqlite3_finalize(all_);
    sqlite3_finalize(changed_);
    sqlite3_close(db_);
}

qint64 MemorySchedule::ReadRow(sqlite3_stmt *stmt, Row &row, std::vector<char> &text)
{
    for (int column = 0; column < FieldColumns; ++column) {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_TEXT:
            // Each field feeds touched_ so that its read has an effect.
            touched_ += sqlite3_column_bytes(stmt, column) + sqlite3_column_text(stmt, column)[0];
            break;
        case SQLITE_FLOAT:
            touched_ += static_cast<long>(sqlite3_column_double(stmt, column));
            break;
        case SQLITE_INTEGER:
            touched_ += sqlite3_column_int64(stmt, column);
            break;
        default:
            break;
        }
    }
    row.rid = sqlite3_column_int64(stmt, 0);
    // Column 4 is c3, the path; 5 is c4, active; and 6 is c5, the start.
    const auto *pfad = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 4));
    // The offset is taken before the insert, so it marks where this path starts in text.
    row.pfadAt = static_cast<quint32>(text.size());
    row.pfadSize = static_cast<quint32>(sqlite3_column_bytes(stmt, 4));
    text.insert(text.end(), pfad, pfad + row.pfadSize);
    const auto *aktiv = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 5));
    row.active = sqlite3_column_bytes(stmt, 5) == 1 && aktiv[0] == 'Y';
    row.startzeit = sqlite3_column_double(stmt, 6);
    return sqlite3_column_int64(stmt, FieldColumns);
}

int MemorySchedule::ReadAll()
{
    std::vector<Row> fresh;
    std::vector<char> text;
    // The previous sizes serve as the guess for the room needed, since a full reread usually finds
    // about the same rows.
    fresh.reserve(rows_.size());
    text.reserve(text_.size());
    Row row;
    while (sqlite3_step(all_) == SQLITE_ROW) {
        seenChange_ = std::max(seenChange_, ReadRow(all_, row, text));
        fresh.push_back(row);
    }
    sqlite3_reset(all_);
    rows_.swap(fresh);
    text_.swap(text);
    return static_cast<int>(rows_.size());
}

int MemorySchedule::ReadChanged()
{
    if (rows_.empty())
        return ReadAll();
    // With 100 rows the limit is 13, so a 14th changed row leads to a full read.
    const size_t limit = rows_.size() / 8 + 1;
    std::vector<Row> changed;
    qint64 change = seenChange_;
    sqlite3_bind_int64(changed_, 1, seenChange_);
    Row row;
    while (sqlite3_step(changed_) == SQLITE_ROW) {
        if (changed.size() == limit) {
            sqlite3_reset(changed_);
            // ReadAll sets seenChange_ itself, so the partial result here is dropped.
            return ReadAll();
        }
        // Paths go onto the end of text_, where existing offsets stay valid.
        change = std::max(change, ReadRow(changed_, row, text_));
        changed.push_back(row);
    }
    sqlite3_reset(changed_);
    // seenChange_ moves only after the whole changed set was read.
    seenChange_ = change;
    for (const Row &fresh : changed) {
        // This relies on rows_ being sorted by rid, as ORDER BY rid delivers it; a new rid is
        // inserted at its sorted place.
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), fresh.rid,
                                         [](const Row &r, qint64 rid) { return r.rid < rid; });
        if (at != rows_.end() && at->rid == fresh.rid)
            *at = fresh;
        else
            rows_.insert(at, fresh);
    }
    // Gives the number of changed records, while the fallback gives the total number of rows.
    return static_cast<int>(changed.size());
}
