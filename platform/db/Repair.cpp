// Repair: rebuilds a damaged table file from whatever can still be read of it. The definition
// lives in the schema page, so layout and properties come back whenever the file opens at all;
// records are read in stored order, and a damaged stretch of the record tree is stepped over by
// seeking past it. The rebuilt file replaces the old one by a rename.
#include "Engine.h"

#include <QFile>
#include <QSet>

#include <sqlite3.h>

#include <climits>
#include <unistd.h>

namespace db::engine {

namespace {

// The damaged file, opened as little as reading needs.
class DamagedFile {
public:
    explicit DamagedFile(const QString &path) : path_(path)
    {
        const QByteArray name = QFile::encodeName(path);
        const int rc = sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            if ((rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_PERM)
                RaiseSqlite(rc, db_, path);
            Raise(EngineError::RepairFailed, path);
        }
        sqlite3_busy_timeout(db_, 5000);
        sqlite3_exec(db_, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
        // Lets SQLite read a file that is shorter than its header says (cut short); nothing here
        // writes the schema.
        sqlite3_exec(db_, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
    }
    ~DamagedFile()
    {
        for (sqlite3_stmt *stmt : statements_)
            sqlite3_finalize(stmt);
        sqlite3_close_v2(db_);
    }
    DamagedFile(const DamagedFile &) = delete;
    DamagedFile &operator=(const DamagedFile &) = delete;

    sqlite3_stmt *Prepare(const QByteArray &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
            return nullptr;
        statements_.push_back(stmt);
        return stmt;
    }

    // The first column of the first row of a query, or null when it cannot be read.
    QVariant Scalar(const QByteArray &sql)
    {
        sqlite3_stmt *stmt = Prepare(sql);
        if (!stmt)
            return {};
        QVariant value;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            switch (sqlite3_column_type(stmt, 0)) {
            case SQLITE_INTEGER:
                value = static_cast<qlonglong>(sqlite3_column_int64(stmt, 0));
                break;
            case SQLITE_NULL:
                break;
            default:
                value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                   sqlite3_column_bytes(stmt, 0));
            }
        }
        sqlite3_reset(stmt);
        return value;
    }

private:
    QString path_;
    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> statements_;
};

// Every record that can be read, in stored order.
RowList salvageRecords(DamagedFile &file, const Definition &definition)
{
    RowList rows;
    const auto &fields = definition.fields;
    sqlite3_stmt *select = file.Prepare("SELECT rid, " + TableFile::ColumnList(fields.size()) +
                                        " FROM wm_records WHERE rid >= ?1 ORDER BY rid");
    if (!select)
        return rows; // the records table itself is lost; the layout still comes back

    // A seek that lands in a readable place answers a row or the end; one into damage fails.
    auto readableFrom = [select](qint64 from) {
        sqlite3_reset(select);
        sqlite3_bind_int64(select, 1, from);
        const int rc = sqlite3_step(select);
        sqlite3_reset(select);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };
    qint64 limit = file.Scalar("SELECT seq FROM sqlite_sequence WHERE name = 'wm_records'").toLongLong();
    if (limit <= 0)
        limit = file.Scalar("SELECT max(rid) FROM wm_records").toLongLong();
    limit = limit > 0 ? limit + 1 : (qint64(1) << 50);

    qint64 next = LLONG_MIN;
    for (int stretches = 0; stretches < 100000; ++stretches) {
        sqlite3_reset(select);
        sqlite3_bind_int64(select, 1, next);
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            const qint64 bookmark = sqlite3_column_int64(select, 0);
            if (bookmark < next)
                continue; // out of order: a damaged page
            std::vector<QVariant> values(fields.size());
            for (size_t i = 0; i < fields.size(); ++i) {
                try {
                    values[i] = NormaliseFieldValue(fields[i].type, fields[i].size,
                                                    TableFile::Column(select, static_cast<int>(i + 1), fields[i].type));
                } catch (const rtl::Exception &) {
                    values[i] = QVariant();
                }
            }
            rows.emplace_back(bookmark, std::move(values));
            if (bookmark == LLONG_MAX)
                return rows;
            next = bookmark + 1;
        }
        sqlite3_reset(select);
        if (rc == SQLITE_DONE)
            break;
        // Damage at or after next: find the first place after it that reads again, first by
        // doubling steps, then by halving the last gap.
        qint64 bad = next == LLONG_MIN ? 0 : next;
        qint64 good = 0;
        bool found = false;
        for (qint64 step = 1; bad < limit && step < (qint64(1) << 52); step *= 2) {
            const qint64 probe = std::min(bad + step, limit);
            if (readableFrom(probe)) {
                good = probe;
                found = true;
                break;
            }
            bad = probe;
        }
        if (!found)
            break;
        while (good - bad > 1) {
            const qint64 middle = bad + (good - bad) / 2;
            if (readableFrom(middle))
                good = middle;
            else
                bad = middle;
        }
        next = good;
    }
    return rows;
}

// A damaged page can hand back records that break the table's unique indexes: a repeated or
// missing auto-increment value gets a new one, a repeated key of another unique index loses the
// later record (it cannot be stored beside the first).
void restoreUniqueness(RowList &rows, const Definition &definition, qint64 &lastAutoInc)
{
    const auto &fields = definition.fields;
    int autoInc = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type == ftAutoInc)
            autoInc = static_cast<int>(i);
    }
    if (autoInc >= 0) {
        for (const auto &row : rows) {
            const QVariant &id = row.second[static_cast<size_t>(autoInc)];
            if (!id.isNull())
                lastAutoInc = std::max(lastAutoInc, id.toLongLong());
        }
        QSet<qint64> seen;
        for (auto &row : rows) {
            QVariant &id = row.second[static_cast<size_t>(autoInc)];
            if (id.isNull() || seen.contains(id.toLongLong()))
                id = static_cast<int>(++lastAutoInc);
            seen.insert(id.toLongLong());
        }
    }
    for (const TIndexDef &index : definition.indexes) {
        if (!(index.Options & (ixPrimary | ixUnique)))
            continue;
        std::vector<size_t> columns;
        bool coversAutoInc = false;
        for (const QString &name : index.Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
                    columns.push_back(i);
                    coversAutoInc = coversAutoInc || static_cast<int>(i) == autoInc;
                }
            }
        }
        if (coversAutoInc)
            continue;
        QSet<QString> seen;
        RowList kept;
        for (auto &row : rows) {
            QString key;
            bool hasNull = false;
            for (size_t column : columns) {
                const QVariant &value = row.second[column];
                hasNull = hasNull || value.isNull();
                QString part = value.toString();
                if (index.Options & ixCaseInsensitive)
                    part = part.toCaseFolded();
                key += part + QChar(0);
            }
            if (!hasNull && seen.contains(key))
                continue;
            seen.insert(key);
            kept.push_back(std::move(row));
        }
        rows = std::move(kept);
    }
}

} // namespace

void RepairTableFile(const QString &path, const QString &sessionName)
{
    CheckTableFile(path);
    CheckTableHeader(path, EngineError::RepairFailed);
    const auto locks = TakeExclusive(path, sessionName);

    Definition definition;
    qint64 lastAutoInc = 0;
    RowList rows;
    {
        // Opening read-write lets SQLite roll back a transaction that a crash left half done.
        DamagedFile file(path);
        const QVariant application = file.Scalar("PRAGMA application_id");
        if (application.isNull() || application.toLongLong() != TableApplicationId)
            Raise(EngineError::RepairFailed, path, QStringLiteral(" (not a table file)"));
        const QVariant json = file.Scalar("SELECT definition FROM wm_definition");
        if (json.isNull() || !ParseDefinition(json.toByteArray(), definition))
            Raise(EngineError::RepairFailed, path, QStringLiteral(" (its definition is lost)"));
        lastAutoInc = std::max<qint64>(0, file.Scalar("SELECT value FROM wm_meta WHERE key = 'last_autoinc'").toLongLong());
        rows = salvageRecords(file, definition);
    }
    restoreUniqueness(rows, definition, lastAutoInc);

    // A journal left by the damaged file must never be applied to the new one.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        ::unlink(QFile::encodeName(path + QLatin1String(suffix)).constData());
    WriteTableFile(path, true, definition, lastAutoInc, rows);
}

} // namespace db::engine
