#include "ScheduleFile.h"

#include "db/Engine.h"

#include <QFile>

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
    engine::Transaction transaction(*file_);
    std::vector<QVariant> values(fields.size());
    for (const PackedRow &row : rows) {
        for (size_t i = 0; i < fields.size(); ++i)
            values[i] = row.Value(i, fields[i].type);
        if (!change(values, &row == &rows.front()))
            continue;
        qint64 version = 0;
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
