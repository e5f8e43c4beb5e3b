// Repair: rebuilds a damaged table file from whatever can still be read of it. SQLite first rolls
// back a change that a crash left half done; then the file's bytes are scanned page by page for
// the layout and for every whole record (PageScan.cpp), so that neither a lost first page nor a
// damaged root or interior page costs a record that is still there. Nothing is made up: a record
// that does not read whole is left out, never mended. The rebuilt file replaces the old one as
// every whole-file write does; a file in which nothing can be read stays as it is.
#include "Engine.h"

#include "files/ReadFile.h"

#include <QFile>
#include <QSet>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace db::engine {

namespace {

// What SQLite itself can still tell of the file.
struct SchemaView {
    bool haveDefinition = false;
    Definition definition;
    int format = 0;
    bool foreign = false;      // a readable SQLite file of another program
    qint64 lastAutoInc = -1;   // -1: unreadable
    bool recordsEmpty = false; // the records table reads whole and holds nothing
};

QVariant scalar(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    QVariant value;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_INTEGER:
            value = static_cast<qlonglong>(sqlite3_column_int64(stmt, 0));
            break;
        case SQLITE_NULL:
            break;
        default:
            value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
        }
    }
    sqlite3_finalize(stmt);
    return value;
}

// The definition view's layout, held against its checksum where it has one.
bool readDefinition(sqlite3 *db, Definition &definition)
{
    sqlite3_stmt *stmt = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT * FROM wm_definition", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
        const QByteArray json(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
        std::optional<QByteArray> sum;
        if (sqlite3_column_count(stmt) > 1)
            sum = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)), sqlite3_column_bytes(stmt, 1));
        found = ParseSchemaDefinition(json, sum, definition);
    }
    sqlite3_finalize(stmt);
    return found;
}

SchemaView readThroughSqlite(const QString &path)
{
    SchemaView view;
    sqlite3 *db = nullptr;
    // Opening read-write lets SQLite roll back a transaction that a crash left half done.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
        // Lets SQLite read the schema of a file that is shorter than its header says (cut
        // short); nothing here writes the schema.
        sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
        const QVariant application = scalar(db, "PRAGMA application_id");
        view.foreign = !application.isNull() && application.toLongLong() != TableApplicationId;
        view.format = scalar(db, "PRAGMA user_version").toInt();
        view.haveDefinition = !view.foreign && readDefinition(db, view.definition);
        const QVariant last = scalar(db, "SELECT value FROM wm_meta WHERE key = 'last_autoinc'");
        if (!last.isNull())
            view.lastAutoInc = last.toLongLong();
        sqlite3_stmt *count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM wm_records", -1, &count, nullptr) == SQLITE_OK)
            view.recordsEmpty = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int64(count, 0) == 0;
        sqlite3_finalize(count);
    }
    sqlite3_close_v2(db);
    return view;
}

// Records are kept only once for each key of a unique index; the first in stored order stays.
// An auto-increment value names an entry across table objects, so it is kept unique as well.
void keepUniqueKeys(RowList &rows, const Definition &definition)
{
    const auto &fields = definition.fields;
    std::vector<std::vector<size_t>> keys;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type == ftAutoInc)
            keys.push_back({i});
    }
    std::vector<bool> caseBlind(keys.size(), false);
    for (const TIndexDef &index : definition.indexes) {
        if (!(index.Options & (ixPrimary | ixUnique)))
            continue;
        std::vector<size_t> columns;
        for (const QString &name : index.Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
                    columns.push_back(i);
            }
        }
        keys.push_back(columns);
        caseBlind.push_back(index.Options & ixCaseInsensitive);
    }
    for (size_t k = 0; k < keys.size(); ++k) {
        QSet<QString> seen;
        RowList kept;
        for (auto &row : rows) {
            QString key;
            bool hasNull = false;
            for (size_t column : keys[k]) {
                const QVariant &value = row.second[column];
                hasNull = hasNull || value.isNull();
                QString part = value.toString();
                key += (caseBlind[k] ? part.toCaseFolded() : part) + QChar(0);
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

void RepairTableFile(const QString &path, const QString &sessionName, const Definition *knownDefinition)
{
    CheckTableFile(path);
    // A file that shows no trace of a table (no table file header, no layout) is left as it is,
    // without even a lock file beside it.
    QByteArray bytes;
    auto readBytes = [&] {
        if (!files::ReadWholeFile(path, bytes))
            Raise(EngineError::AccessDenied, path, QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(strerror(errno))));
    };
    readBytes();
    Definition copy;
    int copyPageSize = 0;
    bool tableHeader = true;
    try {
        CheckTableHeader(path, EngineError::RepairFailed);
    } catch (const EDBISAMEngineError &) {
        tableHeader = false;
    }
    // Records that hold their checksums under the caller's layout are such a trace too.
    if (!tableHeader && !FindLayoutCopy(bytes, copy, copyPageSize) && !FindSchemaDefinition(bytes, copy) &&
        (!knownDefinition || ScanTableBytes(bytes, nullptr, 0, knownDefinition).rows.empty()))
        Raise(EngineError::RepairFailed, path, QStringLiteral(" (it is not a table file)"));
    const auto locks = TakeExclusive(path, sessionName);

    const SchemaView schema = readThroughSqlite(path);
    readBytes(); // as the rollback of a half-done change left it
    ScanResult scan =
        ScanTableBytes(bytes, schema.haveDefinition ? &schema.definition : nullptr, schema.format, knownDefinition);
    if (!scan.haveDefinition || (schema.foreign && scan.format != 2))
        Raise(EngineError::RepairFailed, path, QStringLiteral(" (it is not a table file, or its layout is lost)"));
    if (scan.rows.empty() && !schema.recordsEmpty)
        Raise(EngineError::RepairFailed, path, QStringLiteral(" (no record can be read)"));

    keepUniqueKeys(scan.rows, scan.definition);
    qint64 lastAutoInc = std::max<qint64>({0, schema.lastAutoInc, scan.lastAutoInc});
    for (size_t i = 0; i < scan.definition.fields.size(); ++i) {
        if (scan.definition.fields[i].type != ftAutoInc)
            continue;
        for (const auto &row : scan.rows)
            lastAutoInc = std::max<qint64>(lastAutoInc, row.second[i].toLongLong());
    }

    // A journal left by the damaged file must never be applied to the new one.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        ::unlink(QFile::encodeName(path + QLatin1String(suffix)).constData());
    WriteTableFile(path, true, scan.definition, lastAutoInc, scan.rows);
}

} // namespace db::engine
