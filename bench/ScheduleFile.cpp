#include "ScheduleFile.h"

#include <QFile>

void FillSchedule(const QString &path, int records, const std::function<BenchEntry(int number)> &entry)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO wm_records (c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, 'N', 'Standard', ?6, NULL, ?7, 'N')",
                       -1, &insert, nullptr);
    static const char *const days[] = {"MoMiFr", "Jeden Tag", "Sa+So", "Monatlich", "Di"};
    for (int i = 1; i <= records; ++i) {
        const BenchEntry e = entry(i);
        sqlite3_bind_text(insert, 1, days[i % 5], -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 2, (i % 1440) / 1440.0);
        sqlite3_bind_text(insert, 3, e.pfad.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, e.active ? "Y" : "N", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 5, e.startzeit);
        if (i % 3 == 0)
            sqlite3_bind_text(insert, 6, "--leise", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(insert, 6);
        sqlite3_bind_int(insert, 7, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "UPDATE wm_meta SET value = (SELECT count(*) FROM wm_records) WHERE key = 'last_autoinc'", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

QString ColumnText(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}
