// A table file on SQLite: finding it by a case-blind name, checking it, its stored definition,
// reading all rows in one statement, and writing each change as one durable transaction.
//
// Durability: rollback journal (journal_mode DELETE) with synchronous EXTRA, so every committed
// change is in the table file itself once the commit returns (a plain copy of the file holds it),
// and the journal's removal, which is the commit, survives a crash too.
#include "Engine.h"

#include "files/AtomicFile.h"
#include "files/ReadFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace db::engine {

namespace {

constexpr int DefinitionFormat = 1; // of the definition's JSON
constexpr int FileFormat = 2;       // of the file: records with change numbers and checksums
constexpr int PageSize = 4096;
// Deletes are remembered for this many changes; a reader further behind reads everything.
constexpr qint64 DeletesKept = 10000;
// Each connection that takes this value waits up to five seconds for a lock held by another
// connection before a statement fails as busy, rather than failing at once.
constexpr int BusyTimeoutMs = 5000;       // other connections hold the file only for one statement
// ValidateDefinition accepts string field sizes from 1 to this value and checks the size of no
// other field type.
constexpr int MaxTextSize = 8192;

// Fields map to columns by position, so field 0 is "c1" and field 2 is "c3". The field names
// themselves stay out of the SQL text, so a name may hold any character.
QByteArray columnName(size_t field) { return "c" + QByteArray::number(static_cast<qulonglong>(field + 1)); }

} // namespace

// For a count of 3 this gives "c1, c2, c3", and for 0 an empty list. Every statement built from it
// binds field i at parameter i + 2, after the bookmark at ?1.
QByteArray TableFile::ColumnList(size_t count)
{
    QByteArray list;
    for (size_t i = 0; i < count; ++i)
        list += (i ? ", " : "") + columnName(i);
    return list;
}

namespace {

// The declared column type for each field type. Bind, Column and PackCurrent use the same three
// branches (text, real, integer), so a new field type must be handled the same way in all four
// places.
const char *columnType(TFieldType type)
{
    switch (type) {
    case ftString:
        return "TEXT";
    case ftTime:
    case ftDateTime:
        return "REAL";
    default:
        return "INTEGER";
    }
}

// Only the last path component, used as the table's name in the RequiredValue error.
QString fileNameOf(const QString &path) { return QFileInfo(path).fileName(); }

} // namespace

// ---- file names ----

QString ResolveTablePath(const QString &databaseName, const QString &tableName)
{
    // An absolute table name, or an empty database name, is used as given. Otherwise the table
    // name is joined under the database folder, so "data" and "Orders" give "data/Orders".
    const QString given = QDir::isAbsolutePath(tableName) || databaseName.isEmpty()
                              ? tableName
                              : QDir(databaseName).filePath(tableName);
    return files::ExistingSpelling(given);
}

// There are two distinct errors. A missing parent folder raises FolderNotFound with the folder's
// path. A path that does not exist, or that names a directory, FIFO or device, raises
// TableNotFound.
void CheckTableFile(const QString &path)
{
    const QFileInfo info(path);
    if (!QFileInfo(info.path()).isDir())
        Raise(EngineError::FolderNotFound, info.path());
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        Raise(EngineError::TableNotFound, path);
}

// Reads the raw header without opening SQLite, so a file that is not a table is turned away before
// SQLite touches it. The caller picks the error. TableCorrupt carries no detail; any other error
// gets " (it is not a table file)".
void CheckTableHeader(const QString &path, EngineError onMismatch)
{
    const int fd = files::OpenRegularFile(path);
    if (fd < 0) {
        // A directory, or an entry that cannot be opened as a regular file, counts as no table.
        // Any other failure is reported as AccessDenied with the system's text.
        if (errno == EISDIR || errno == EINVAL)
            Raise(EngineError::TableNotFound, path);
        Raise(EngineError::AccessDenied, path, QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    // The SQLite header: its magic text, and at offset 68 the application id (big-endian).
    unsigned char header[72] = {};
    // A file shorter than 72 bytes gives a short count and fails the check below, even though the
    // zeroed buffer would otherwise compare.
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    // Bytes 68 to 71 are read most significant first, so the bytes 00 00 01 02 give 258.
    const quint32 application = (quint32(header[68]) << 24) | (quint32(header[69]) << 16) |
                                (quint32(header[70]) << 8) | quint32(header[71]);
    // Sixteen bytes are compared: the fifteen characters of the literal plus its terminating NUL.
    // This matches the 16-byte string at the start of every SQLite database.
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0 ||
        application != quint32(TableApplicationId))
        Raise(onMismatch, path, onMismatch == EngineError::TableCorrupt ? QString() : QStringLiteral(" (it is not a table file)"));
}

// ---- the definition ----

namespace {

// These names are what the definition JSON stores. Any other type is written as "unknown", which
// typeFromName reads back as ftUnknown and ParseDefinition rejects, so only these four types
// survive a round trip.
const char *typeName(TFieldType type)
{
    switch (type) {
    case ftString:
        return "string";
    case ftTime:
        return "time";
    case ftDateTime:
        return "datetime";
    case ftAutoInc:
        return "autoinc";
    default:
        return "unknown";
    }
}

// The match is exact and case-sensitive against the names typeName writes. Anything else gives
// ftUnknown.
TFieldType typeFromName(const QString &name)
{
    for (TFieldType type : {ftString, ftTime, ftDateTime, ftAutoInc}) {
        if (name == QLatin1String(typeName(type)))
            return type;
    }
    return ftUnknown;
}

// The comparison ignores case and returns the first match, or -1 when no field matches.
// ValidateDefinition relies on the first-match rule to find duplicate names.
int fieldIndex(const Definition &definition, const QString &name)
{
    for (size_t i = 0; i < definition.fields.size(); ++i) {
        if (definition.fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The text "Name; City ;" gives ["Name", "City"]. Blank and whitespace-only parts are dropped, so
// ";" names no field.
QStringList indexFields(const TIndexDef &index)
{
    QStringList names;
    for (const QString &part : index.Fields.split(QLatin1Char(';'))) {
        if (!part.trimmed().isEmpty())
            names << part.trimmed();
    }
    return names;
}

} // namespace

// The checks run in order and the first failure is raised. Create, restructure and repair with a
// known layout call this before any file is touched, and Write relies on it: every index field
// must exist.
void ValidateDefinition(const Definition &definition, const QString &path)
{
    auto invalid = [&path](const QString &why) { Raise(EngineError::InvalidDefinition, path, why); };
    if (definition.fields.empty())
        invalid(QStringLiteral("a table needs at least one field"));
    int autoIncs = 0;
    for (size_t i = 0; i < definition.fields.size(); ++i) {
        const FieldDefinition &field = definition.fields[i];
        if (field.name.trimmed().isEmpty())
            invalid(QStringLiteral("field %1 has no name").arg(i + 1));
        // Because fieldIndex returns the first case-blind match, the fields "Id" and "ID" at
        // positions 0 and 1 make the lookup for position 1 return 0, which is reported as a name
        // used twice.
        if (fieldIndex(definition, field.name) != static_cast<int>(i))
            invalid(QStringLiteral("the field name '%1' is used twice").arg(field.name));
        if (field.type == ftUnknown)
            invalid(QStringLiteral("field '%1' has no type").arg(field.name));
        if (field.type == ftString && (field.size < 1 || field.size > MaxTextSize))
            invalid(QStringLiteral("the size of field '%1' must lie between 1 and %2").arg(field.name).arg(MaxTextSize));
        // The counter grows only on auto-increment fields, so the second one found fails. Insert
        // and Update fill at most one value per field of that type.
        if (field.type == ftAutoInc && ++autoIncs > 1)
            invalid(QStringLiteral("a table holds at most one auto-increment field"));
    }
    int primaries = 0;
    for (const TIndexDef &index : definition.indexes) {
        const QStringList names = indexFields(index);
        if (names.isEmpty())
            invalid(QStringLiteral("an index names no field"));
        for (const QString &name : names) {
            if (fieldIndex(definition, name) < 0)
                invalid(QStringLiteral("an index names the field '%1', which the table does not have").arg(name));
        }
        // Both ixPrimary and ixUnique become a UNIQUE index in Write, but only ixPrimary is
        // limited to one per table.
        if ((index.Options & ixPrimary) && ++primaries > 1)
            invalid(QStringLiteral("a table has at most one primary index"));
    }
    // A file whose JSON lacks this property parses to 512 in ParseDefinition, so only an explicit
    // zero or negative value fails here.
    if (definition.properties.BlobBlockSize <= 0)
        invalid(QStringLiteral("the BLOB block size must be positive"));
    // This is reported as NotSupported, not as an invalid definition, so callers can tell the two
    // cases apart.
    if (definition.properties.Encrypted)
        Raise(EngineError::NotSupported, path, QStringLiteral("encryption"));
}

// Produces compact JSON. QJsonObject keeps its keys sorted, so two equal definitions give
// identical bytes; CheckLayoutCopy compares definitions by this text. Encrypted and
// LastAutoIncValue are not stored here, and the last auto-increment value lives in wm_meta
// instead.
QByteArray DefinitionJson(const Definition &definition)
{
    QJsonArray fields;
    for (const FieldDefinition &field : definition.fields) {
        // A non-string field's size is written as 0, so a size set on such a field does not
        // survive storage.
        fields.append(QJsonObject{{QStringLiteral("name"), field.name},
                                  {QStringLiteral("type"), QLatin1String(typeName(field.type))},
                                  {QStringLiteral("size"), field.type == ftString ? field.size : 0},
                                  {QStringLiteral("required"), field.required},
                                  {QStringLiteral("description"), field.description},
                                  {QStringLiteral("default"), field.defaultValue}});
    }
    QJsonArray indexes;
    for (const TIndexDef &index : definition.indexes) {
        indexes.append(QJsonObject{{QStringLiteral("name"), index.Name},
                                   {QStringLiteral("fields"), index.Fields},
                                   {QStringLiteral("options"), static_cast<int>(index.Options)},
                                   {QStringLiteral("compression"), static_cast<int>(index.Compression)}});
    }
    const TTableProperties &p = definition.properties;
    const QJsonObject properties{{QStringLiteral("language"), p.LanguageID},
                                 {QStringLiteral("sort"), p.SortID},
                                 {QStringLiteral("major"), p.UserMajorVersion},
                                 {QStringLiteral("minor"), p.UserMinorVersion},
                                 {QStringLiteral("description"), p.Description},
                                 {QStringLiteral("blobBlockSize"), p.BlobBlockSize}};
    const QJsonObject root{{QStringLiteral("format"), DefinitionFormat},
                           {QStringLiteral("fields"), fields},
                           {QStringLiteral("indexes"), indexes},
                           {QStringLiteral("properties"), properties}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The result is built in a local copy and moved into the output only when every check passes, so a
// false return leaves the caller's definition as it was. Missing keys read as 0, empty or false.
bool ParseDefinition(const QByteArray &json, Definition &definition)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    // A document of any other definition format is rejected as a whole rather than read in part.
    if (root.value(QStringLiteral("format")).toInt() != DefinitionFormat)
        return false;
    Definition result;
    for (const QJsonValue &value : root.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject field = value.toObject();
        FieldDefinition def;
        def.name = field.value(QStringLiteral("name")).toString();
        def.type = typeFromName(field.value(QStringLiteral("type")).toString());
        def.size = field.value(QStringLiteral("size")).toInt();
        def.required = field.value(QStringLiteral("required")).toBool();
        def.description = field.value(QStringLiteral("description")).toString();
        def.defaultValue = field.value(QStringLiteral("default")).toString();
        // Field rules are checked here, but index contents are not: an index naming a missing
        // field parses without complaint.
        if (def.name.isEmpty() || def.type == ftUnknown)
            return false;
        result.fields.push_back(def);
    }
    for (const QJsonValue &value : root.value(QStringLiteral("indexes")).toArray()) {
        const QJsonObject index = value.toObject();
        TIndexDef def;
        def.Name = index.value(QStringLiteral("name")).toString();
        def.Fields = index.value(QStringLiteral("fields")).toString();
        def.Options = static_cast<TIndexOptions>(index.value(QStringLiteral("options")).toInt());
        def.Compression = static_cast<TIndexCompression>(index.value(QStringLiteral("compression")).toInt());
        result.indexes.push_back(def);
    }
    const QJsonObject p = root.value(QStringLiteral("properties")).toObject();
    result.properties.LanguageID = p.value(QStringLiteral("language")).toInt();
    result.properties.SortID = p.value(QStringLiteral("sort")).toInt();
    result.properties.UserMajorVersion = p.value(QStringLiteral("major")).toInt();
    result.properties.UserMinorVersion = p.value(QStringLiteral("minor")).toInt();
    result.properties.Description = p.value(QStringLiteral("description")).toString();
    // The value 512 applies only when the key is absent or not a number.
    result.properties.BlobBlockSize = p.value(QStringLiteral("blobBlockSize")).toInt(512);
    // A definition without fields is rejected even when the JSON is otherwise well formed.
    if (result.fields.empty())
        return false;
    definition = std::move(result);
    return true;
}

// ---- the table file ----

TableFile::~TableFile()
{
    // The background check holds its own connection to this path. Waiting for it before closing
    // keeps its thread from outliving the object that started it.
    if (contentCheck_.valid())
        contentCheck_.wait(); // never left running on a file this object no longer holds
    // Every statement made by Prepare is finalized here, before the close. With statements left
    // open, sqlite3_close_v2 would only mark the connection for closing later.
    for (sqlite3_stmt *stmt : statements_)
        sqlite3_finalize(stmt);
    if (db_)
        sqlite3_close_v2(db_);
}

// Each prepared statement is kept in statements_ and finalized by the destructor, so callers only
// reset them. Extended result codes are on, so masking with 0xff gives the primary code.
sqlite3_stmt *TableFile::Prepare(const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.constData(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, nullptr);
    // A missing table, view or index (for example wm_layout, or the wm_records_chg index that
    // INDEXED BY names) fails preparation with SQLITE_ERROR. Busy and I/O errors go through
    // RaiseSqlite instead.
    if (rc != SQLITE_OK) {
        // A table file that lacks what every table file has is not one of ours.
        if ((rc & 0xff) == SQLITE_ERROR)
            Raise(EngineError::TableCorrupt, path_, QStringLiteral(" (%1)").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
        RaiseSqlite(rc, db_, path_);
    }
    statements_.push_back(stmt);
    return stmt;
}

// For statements without result rows. Any failure is raised through RaiseSqlite with this file's
// path.
void TableFile::Exec(const char *sql)
{
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        RaiseSqlite(rc, db_, path_);
}

// Returns SQLITE_ROW or SQLITE_DONE. On any other code, the extended error is read before the
// reset, so the reset cannot change the code that is raised, and the statement is left reusable.
int TableFile::Step(sqlite3_stmt *stmt)
{
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(db_);
        sqlite3_reset(stmt);
        RaiseSqlite(code, db_, path_);
    }
    return rc;
}

// A null value binds SQL NULL whatever the type. SQLITE_TRANSIENT makes SQLite copy the text,
// which is needed because utf8 is destroyed at the end of its block.
void TableFile::Bind(sqlite3_stmt *stmt, int column, const QVariant &value, TFieldType type)
{
    if (value.isNull()) {
        sqlite3_bind_null(stmt, column);
        return;
    }
    // Times and datetimes bind as doubles, and every other type, auto-increment included, as a
    // 64-bit integer, matching columnType.
    switch (type) {
    case ftString: {
        const QByteArray utf8 = value.toString().toUtf8();
        sqlite3_bind_text(stmt, column, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        break;
    }
    case ftTime:
    case ftDateTime:
        sqlite3_bind_double(stmt, column, value.toDouble());
        break;
    default:
        sqlite3_bind_int64(stmt, column, value.toLongLong());
        break;
    }
}

// The reading counterpart of Bind: SQL NULL becomes an invalid QVariant, and the stored text is
// decoded from UTF-8 with its byte count, so embedded NULs are kept.
QVariant TableFile::Column(sqlite3_stmt *stmt, int column, TFieldType type)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return {};
    switch (type) {
    case ftString: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
    }
    case ftTime:
    case ftDateTime:
        return sqlite3_column_double(stmt, column);
    default:
        return sqlite3_column_int(stmt, column);
    }
}

namespace {

// SQLite's quick check of a whole file, on a connection of its own: "ok" or what it found.
QString checkStructure(const QByteArray &name)
{
    // Runs on a read-only connection of its own, so it can run on another thread while the table's
    // connection reads. If the file cannot be opened, the verdict stays "the file cannot be read".
    // Finalizing and closing null handles do nothing.
    sqlite3 *db = nullptr;
    QString verdict = QStringLiteral("the file cannot be read");
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, BusyTimeoutMs);
        sqlite3_exec(db, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
        sqlite3_stmt *check = nullptr;
        // quick_check(1) stops at the first problem and returns "ok" when it finds none. If
        // preparing or stepping fails, SQLite's error message becomes the verdict.
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
        else
            verdict = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(check);
    }
    sqlite3_close_v2(db);
    return verdict;
}

} // namespace

std::unique_ptr<TableFile> TableFile::Open(const QString &path, bool checkContents)
{
    // Open runs in order: connect, confirm the application id, read and check the definition, set
    // durability, bring format 1 up to format 2, check the layout copy, then prepare every
    // statement the object later uses. Any Raise on the way frees the partly built object.
    std::unique_ptr<TableFile> file(new TableFile);
    file->path_ = path;
    const QByteArray name = QFile::encodeName(path);
    // A table object's connection is used by one thread only (the GUI thread): no mutex needed.
    int rc = sqlite3_open_v2(name.constData(), &file->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // RaiseSqlite receives the handle even when the open failed, so SQLite's message can be
    // reported.
    if (rc != SQLITE_OK)
        RaiseSqlite(rc, file->db_, path);
    sqlite3_extended_result_codes(file->db_, 1);
    sqlite3_busy_timeout(file->db_, BusyTimeoutMs);
    // A file that the process may not write is opened read-only by SQLite, with no error at open
    // time. It is refused here, before any write can fail halfway.
    if (sqlite3_db_readonly(file->db_, "main") == 1)
        Raise(EngineError::AccessDenied, path, QStringLiteral(" (the file cannot be written)"));
    // SQLite then checks cell sizes as it reads pages, so some damaged pages fail with an error
    // instead of returning wrong data.
    file->Exec("PRAGMA cell_size_check = ON");

    // The caller's header check already compared the application id. This repeats the test through
    // SQLite on the open connection.
    sqlite3_stmt *stmt = file->Prepare("PRAGMA application_id");
    if (file->Step(stmt) != SQLITE_ROW || sqlite3_column_int(stmt, 0) != TableApplicationId)
        Raise(EngineError::TableCorrupt, path, QStringLiteral(" (not a table file)"));
    sqlite3_reset(stmt);

    // The definition, and its checksum as a second column where the file has one.
    stmt = file->Prepare("SELECT * FROM wm_definition");
    // A definition view that exists but yields no row is treated as damage, not as an empty table.
    if (file->Step(stmt) != SQLITE_ROW)
        Raise(EngineError::TableCorrupt, path, QStringLiteral(" (no definition)"));
    const QByteArray json(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
    std::optional<QByteArray> sum;
    // A view with a single column comes from a file written before the checksum existed. sum then
    // stays empty, and CheckLayoutCopy compares the two copies of the layout instead.
    if (sqlite3_column_count(stmt) > 1)
        sum = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)), sqlite3_column_bytes(stmt, 1));
    sqlite3_reset(stmt);
    // The JSON and its optional checksum are handed over together. A false return leaves the file
    // unusable as a table.
    if (!ParseSchemaDefinition(json, sum, file->definition_))
        Raise(EngineError::TableCorrupt, path, QStringLiteral(" (unreadable definition)"));

    // These settings are made only after the file has proved to be a table, so a foreign database
    // is not changed.
    file->Exec("PRAGMA journal_mode = DELETE");
    file->Exec("PRAGMA synchronous = EXTRA");
    // Deleted and rewritten records leave no old copy in the file that a page scan could take
    // for a live one.
    file->Exec("PRAGMA secure_delete = ON");

    stmt = file->Prepare("PRAGMA user_version");
    // user_version holds the file format. A missing row reads as 0, which the check below rejects
    // as unknown.
    const int format = file->Step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_reset(stmt);
    // A format 1 file is checked synchronously before Upgrade writes to it. checkContents is then
    // cleared, so no second, background check runs on it.
    if (format == 1) {
        // Nothing is written into a file before its structure has been checked.
        if (checkContents) {
            const QString verdict = checkStructure(name);
            if (verdict != QLatin1String("ok"))
                Raise(EngineError::TableCorrupt, path, QStringLiteral(" (%1)").arg(verdict));
            checkContents = false;
        }
        file->Upgrade();
    }
    else if (format != FileFormat)
        Raise(EngineError::TableCorrupt, path, QStringLiteral(" (file format %1 is not known)").arg(format));
    // The comparison runs only when the view carried no checksum, but the layout copy must exist
    // and be readable in every case.
    file->CheckLayoutCopy(!sum);

    // The statements below depend on the column numbering fixed by this count: rid at 0, ver at 1,
    // fields from 2 to count + 1, chg at count + 2 and sum at count + 3. PackCurrent reads all of
    // these positions.
    const size_t count = file->definition_.fields.size();
    const QByteArray columns = ColumnList(count);
    // Every read takes the change number and the checksum along, to check the record.
    file->selectAll_ = file->Prepare("SELECT rid, ver, " + columns + ", chg, sum FROM wm_records ORDER BY rid");
    // At most as many records as the highest bookmark, nor more than the file's pages can hold
    // (a record takes more than 32 bytes): both known without reading the records.
    file->rowsAtMost_ = file->Prepare("SELECT min(coalesce((SELECT max(rid) FROM wm_records), 0), "
                                      "(SELECT page_count * page_size / 32 FROM pragma_page_count, pragma_page_size))");
    // Uses the same column order as selectAll_, so PackCurrent serves both statements.
    file->selectRow_ = file->Prepare("SELECT rid, ver, " + columns + ", chg, sum FROM wm_records WHERE rid = ?1");
    // Yields up to two rows. The first column is 1 for 'change' and 0 for 'full_read_below', so
    // ReadAll tells them apart by that flag rather than by row order.
    file->selectChange_ = file->Prepare("SELECT key = 'change', value FROM wm_meta WHERE key IN ('change', 'full_read_below')");
    file->selectChanged_ = file->Prepare("SELECT rid, ver, " + columns +
                                         ", chg, sum FROM wm_records INDEXED BY wm_records_chg WHERE chg > ?1");
    // Gives the bookmarks deleted since a given change number. Entries older than the pruning
    // point are gone, which is why full_read_below exists.
    file->selectDeleted_ = file->Prepare("SELECT rid FROM wm_deleted WHERE chg > ?1");
    // Every field is written, the auto-increment value too (unchanged), so that the checksum
    // covers what is stored.
    QByteArray sets;
    // With three fields the update reads c1 = ?2, c2 = ?3, c3 = ?4, ver = ?5, chg = ?6, sum = ?7,
    // with the bookmark at ?1. Update binds by exactly these numbers.
    for (size_t i = 0; i < count; ++i)
        sets += columnName(i) + " = ?" + QByteArray::number(static_cast<qulonglong>(i + 2)) + ", ";
    const QByteArray last = QByteArray::number(static_cast<qulonglong>(count + 2));
    const QByteArray afterLast = QByteArray::number(static_cast<qulonglong>(count + 3));
    const QByteArray sumParameter = QByteArray::number(static_cast<qulonglong>(count + 4));
    file->update_ = file->Prepare("UPDATE wm_records SET " + sets + "ver = ?" + last + ", chg = ?" + afterLast +
                                  ", sum = ?" + sumParameter + " WHERE rid = ?1");
    // The insert uses the same numbering as the update: bookmark ?1, fields ?2 onward, then ver,
    // chg and sum.
    QByteArray params;
    for (size_t i = 0; i < count; ++i)
        params += ", ?" + QByteArray::number(static_cast<qulonglong>(i + 2));
    file->insert_ = file->Prepare("INSERT INTO wm_records (rid, " + columns + ", ver, chg, sum) VALUES (?1" + params +
                                  ", ?" + last + ", ?" + afterLast + ", ?" + sumParameter + ")");
    file->delete_ = file->Prepare("DELETE FROM wm_records WHERE rid = ?1");
    // The bookmark that AUTOINCREMENT would give, taken beforehand so that the checksum covers it.
    file->nextRid_ = file->Prepare("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'wm_records'), 0), "
                                   "coalesce((SELECT max(rid) FROM wm_records), 0)) + 1");
    // Raises the file's change counter and returns the new value in one statement. NextChange must
    // run it inside a write transaction so the number matches the write it labels.
    file->nextChange_ = file->Prepare("UPDATE wm_meta SET value = value + 1 WHERE key = 'change' RETURNING value");
    file->addDeleted_ = file->Prepare("INSERT INTO wm_deleted (chg, rid) VALUES (?1, ?2)");
    file->pruneDeleted_ = file->Prepare("DELETE FROM wm_deleted WHERE chg < ?1");
    // Takes the maximum, so a full_read_below value can only rise.
    file->raiseFullReadBelow_ =
        file->Prepare("UPDATE wm_meta SET value = max(value, ?1) WHERE key = 'full_read_below'");
    file->dataVersion_ = file->Prepare("PRAGMA data_version");
    file->lastAutoInc_ = file->Prepare("SELECT value FROM wm_meta WHERE key = 'last_autoinc'");
    file->setAutoInc_ = file->Prepare("UPDATE wm_meta SET value = ?1 WHERE key = 'last_autoinc'");
    // std::async with launch::async starts the check on another thread at once, with its own copy
    // of the encoded name. AwaitContentCheck or the destructor collects it.
    if (checkContents) {
        // The check reads the whole file, as the first read does: the two go side by side, and
        // the read waits for the check before anything of the table is used.
        file->contentCheck_ = std::async(std::launch::async, [name] { return checkStructure(name); });
    }
    return file;
}

// get() consumes the future, after which valid() is false. Only the first call waits and can
// raise, and later calls return at once.
void TableFile::AwaitContentCheck()
{
    if (!contentCheck_.valid())
        return;
    const QString verdict = contentCheck_.get();
    if (verdict != QLatin1String("ok"))
        Raise(EngineError::TableCorrupt, path_, QStringLiteral(" (%1)").arg(verdict));
}

// The order is bookmark, version, each field value and then the change number. PackCurrent hashes
// in the same order, and any difference would make every record read as damaged. Values beyond the
// end of the vector count as null.
qint64 TableFile::Checksum(qint64 bookmark, qint64 version, qint64 change, const std::vector<QVariant> &values) const
{
    const auto &fields = definition_.fields;
    RecordHash hash;
    hash.AddInteger(bookmark);
    hash.AddInteger(version);
    for (size_t i = 0; i < fields.size(); ++i)
        hash.AddValue(i < values.size() ? values[i] : QVariant(), fields[i].type);
    hash.AddInteger(change);
    return hash.Result();
}

void TableFile::CheckLayoutCopy(bool compare)
{
    // Table files carry a second copy of the layout here. A missing row leaves the text empty,
    // which FindLayoutCopy is then given.
    sqlite3_stmt *stmt = Prepare("SELECT copy FROM wm_layout");
    QByteArray text;
    if (Step(stmt) == SQLITE_ROW)
        text = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
    sqlite3_reset(stmt);
    Definition copy;
    int pageSize = 0;
    if (!FindLayoutCopy(text, copy, pageSize))
        Raise(EngineError::TableCorrupt, path_, QStringLiteral(" (the second copy of its layout is damaged)"));
    // A view without a checksum, in a file written before it had one, is held against the copy.
    if (compare && DefinitionJson(copy) != DefinitionJson(definition_))
        Raise(EngineError::TableCorrupt, path_, QStringLiteral(" (the two copies of its layout differ)"));
}

// Brings a format 1 file to format 2 in place. Each existing record gets change number 0 and a
// checksum computed with change 0, as PackCurrent expects from the new chg default.
void TableFile::Upgrade()
{
    // Whoever opens a format 1 file first brings it to format 2, all in one transaction; another
    // opener waits for that and then finds format 2.
    Transaction transaction(*this);
    sqlite3_stmt *format = Prepare("PRAGMA user_version");
    // The format is read again inside the write transaction. A second opener that waited on the
    // lock finds 2 and leaves without changes.
    const bool stillOld = Step(format) == SQLITE_ROW && sqlite3_column_int(format, 0) == 1;
    sqlite3_reset(format);
    if (!stillOld)
        return;
    Exec("ALTER TABLE wm_records ADD COLUMN chg INTEGER NOT NULL DEFAULT 0");
    Exec("ALTER TABLE wm_records ADD COLUMN sum INTEGER");
    const auto &fields = definition_.fields;
    sqlite3_stmt *select = Prepare("SELECT rid, ver, " + ColumnList(fields.size()) + " FROM wm_records");
    sqlite3_stmt *setSum = Prepare("UPDATE wm_records SET sum = ?2 WHERE rid = ?1");
    std::vector<QVariant> values(fields.size());
    // This rewrites every record's checksum in one transaction; a failure anywhere rolls back all
    // of them along with the schema changes.
    while (Step(select) == SQLITE_ROW) {
        for (size_t i = 0; i < fields.size(); ++i)
            values[i] = Column(select, static_cast<int>(i + 2), fields[i].type);
        const qint64 bookmark = sqlite3_column_int64(select, 0);
        sqlite3_bind_int64(setSum, 1, bookmark);
        sqlite3_bind_int64(setSum, 2, Checksum(bookmark, sqlite3_column_int64(select, 1), 0, values));
        Step(setSum);
        sqlite3_reset(setSum);
    }
    sqlite3_reset(select);
    Exec("CREATE INDEX wm_records_chg ON wm_records (chg)");
    Exec("CREATE TABLE wm_deleted (chg INTEGER PRIMARY KEY, rid INTEGER NOT NULL)");
    // The new counters start at 0, which agrees with the chg value of 0 given to every record
    // above.
    Exec("INSERT INTO wm_meta VALUES ('change', 0), ('full_read_below', 0)");
    sqlite3_stmt *pageSize = Prepare("PRAGMA page_size");
    const int size = Step(pageSize) == SQLITE_ROW ? sqlite3_column_int(pageSize, 0) : PageSize;
    sqlite3_reset(pageSize);
    Exec("CREATE TABLE wm_layout (copy TEXT)");
    sqlite3_stmt *copy = Prepare("INSERT INTO wm_layout VALUES (?1)");
    const QByteArray text = LayoutCopy(definition_, size);
    sqlite3_bind_text(copy, 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    Step(copy);
    sqlite3_reset(copy);
    // The format number is stamped last, inside the same transaction, so a file reads as format 2
    // only once all of the above is in place.
    Exec(QByteArray("PRAGMA user_version = " + QByteArray::number(FileFormat)).constData());
    transaction.Commit();
}

// Builds a complete table file at path, a temporary file from WriteTableFile, while errors name
// tablePath. Rows keep their bookmarks and get version 1, change 0 and a fresh checksum.
void TableFile::Write(const QString &path, const QString &tablePath, const Definition &definition, qint64 lastAutoInc,
                      const RowList &rows)
{
    std::unique_ptr<TableFile> file(new TableFile);
    file->path_ = tablePath;
    file->definition_ = definition;
    const QByteArray name = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &file->db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
        RaiseSqlite(rc, file->db_, tablePath);
    sqlite3_extended_result_codes(file->db_, 1);
    // A new file only becomes the table by the rename after it is complete and synced, so it
    // needs no journal of its own.
    file->Exec("PRAGMA journal_mode = OFF");
    file->Exec("PRAGMA synchronous = OFF");
    // The page size takes effect only while the database is still empty, so it is set before the
    // first table is created.
    file->Exec(QByteArray("PRAGMA page_size = " + QByteArray::number(PageSize)).constData());
    file->Exec(QByteArray("PRAGMA application_id = " + QByteArray::number(TableApplicationId)).constData());
    file->Exec(QByteArray("PRAGMA user_version = " + QByteArray::number(FileFormat)).constData());
    file->Exec("BEGIN");

    const auto &fields = definition.fields;
    // AUTOINCREMENT makes SQLite track the highest bookmark ever used in sqlite_sequence, which
    // nextRid_ reads so that deleted bookmarks are not handed out again.
    QByteArray create = "CREATE TABLE wm_records (rid INTEGER PRIMARY KEY AUTOINCREMENT, ver INTEGER NOT NULL DEFAULT 1";
    for (size_t i = 0; i < fields.size(); ++i)
        create += ", " + columnName(i) + " " + columnType(fields[i].type);
    file->Exec((create + ", chg INTEGER NOT NULL DEFAULT 0, sum INTEGER)").constData());
    file->Exec("CREATE INDEX wm_records_chg ON wm_records (chg)");
    file->Exec("CREATE TABLE wm_meta (key TEXT PRIMARY KEY, value INTEGER)");
    // Only last_autoinc carries a value over. The change counter and full_read_below restart at 0
    // for the new file.
    file->Exec(QByteArray("INSERT INTO wm_meta VALUES ('last_autoinc', " + QByteArray::number(lastAutoInc) +
                          "), ('change', 0), ('full_read_below', 0)")
                   .constData());
    file->Exec("CREATE TABLE wm_deleted (chg INTEGER PRIMARY KEY, rid INTEGER NOT NULL)");
    // The definition lives in the schema itself: a string literal, quotes doubled, and its checksum.
    QByteArray json = DefinitionJson(definition);
    // The checksum is taken over the JSON as stored, before quotes are doubled for the SQL
    // literal: "it's" in a description becomes "it''s" only in the SQL text.
    const QByteArray sum = DefinitionSum(json);
    json.replace('\'', "''");
    file->Exec(("CREATE VIEW wm_definition AS SELECT '" + json + "' AS definition, '" + sum + "' AS sum").constData());

    // Indexes are named wm_index_1, wm_index_2 and so on, in the definition's order. Their own
    // names stay in the JSON alone.
    int number = 0;
    for (const TIndexDef &index : definition.indexes) {
        QByteArray columns;
        for (const QString &fieldName : indexFields(index)) {
            // The field's column is found case-blind, as ValidateDefinition found it.
            const auto at = static_cast<size_t>(fieldIndex(definition, fieldName));
            columns += (columns.isEmpty() ? "" : ", ") + columnName(at);
            // NOCASE is applied only to text columns. A case-insensitive option on a number or
            // time field is ignored, while DESC applies to any column.
            if ((index.Options & ixCaseInsensitive) && fields[at].type == ftString)
                columns += " COLLATE NOCASE";
            if (index.Options & ixDescending)
                columns += " DESC";
        }
        // Primary and unique indexes both become UNIQUE, so writing rows with duplicate keys fails
        // the whole file.
        const bool unique = index.Options & (ixPrimary | ixUnique);
        file->Exec(QByteArray((unique ? "CREATE UNIQUE INDEX wm_index_" : "CREATE INDEX wm_index_") +
                              QByteArray::number(++number) + " ON wm_records (" + columns + ")")
                       .constData());
    }

    QByteArray params;
    for (size_t i = 0; i < fields.size(); ++i)
        params += ", ?" + QByteArray::number(static_cast<qulonglong>(i + 2));
    const QByteArray sumParameter = QByteArray::number(static_cast<qulonglong>(fields.size() + 2));
    // ver and chg are left to their column defaults of 1 and 0, which matches the checksum
    // computed below with version 1 and change 0.
    sqlite3_stmt *insert = file->Prepare("INSERT INTO wm_records (rid, " + ColumnList(fields.size()) +
                                         ", sum) VALUES (?1" + params + ", ?" + sumParameter + ")");
    for (const auto &[bookmark, values] : rows) {
        sqlite3_bind_int64(insert, 1, bookmark);
        for (size_t i = 0; i < fields.size(); ++i)
            file->Bind(insert, static_cast<int>(i + 2), i < values.size() ? values[i] : QVariant(), fields[i].type);
        sqlite3_bind_int64(insert, static_cast<int>(fields.size() + 2), file->Checksum(bookmark, 1, 0, values));
        file->Step(insert);
        sqlite3_reset(insert);
    }

    // The second copy of the definition goes last, on a page far from the schema on page 1.
    file->Exec("CREATE TABLE wm_layout (copy TEXT)");
    // The copy is written with the same PageSize the file was created with.
    sqlite3_stmt *copy = file->Prepare("INSERT INTO wm_layout VALUES (?1)");
    const QByteArray text = LayoutCopy(definition, PageSize);
    sqlite3_bind_text(copy, 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    file->Step(copy);
    sqlite3_reset(copy);
    // The single transaction begun above ends here, so an error anywhere before it leaves the
    // temporary file without committed content.
    file->Exec("COMMIT");
}

// DoChangedSinceRead compares this with the value saved by the last ReadAll. ReadAll takes it
// inside its read transaction, so the saved value matches the rows read.
qint64 TableFile::DataVersion()
{
    Step(dataVersion_);
    const qint64 version = sqlite3_column_int64(dataVersion_, 0);
    sqlite3_reset(dataVersion_);
    return version;
}

// A file without a last_autoinc row gives 0.
qint64 TableFile::LastAutoInc()
{
    const qint64 value = Step(lastAutoInc_) == SQLITE_ROW ? sqlite3_column_int64(lastAutoInc_, 0) : 0;
    sqlite3_reset(lastAutoInc_);
    return value;
}

// Reads the current row of a statement with the selectAll_ column order. It returns false, and
// leaves row untouched, when the stored checksum does not match what was read; the builder is
// reused from row to row.
bool TableFile::PackCurrent(sqlite3_stmt *stmt, PackedRow::Builder &builder, PackedRow &row)
{
    // The values are packed and added to the record's checksum in one pass over the columns, as
    // they are stored (texts as their bytes).
    const auto &fields = definition_.fields;
    const qint64 bookmark = sqlite3_column_int64(stmt, 0);
    const qint64 version = sqlite3_column_int64(stmt, 1);
    RecordHash hash;
    hash.AddInteger(bookmark);
    hash.AddInteger(version);
    builder.Begin(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const int column = static_cast<int>(i + 2);
        if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
            builder.AddNull();
            hash.AddNull();
            continue;
        }
        switch (fields[i].type) {
        case ftString: {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
            const int bytes = sqlite3_column_bytes(stmt, column);
            builder.AddText(text, bytes);
            hash.AddText(text, bytes);
            break;
        }
        case ftTime:
        case ftDateTime: {
            const double value = sqlite3_column_double(stmt, column);
            builder.AddNumber(value);
            hash.AddReal(value);
            break;
        }
        default: {
            const qint64 value = sqlite3_column_int64(stmt, column);
            builder.AddInteger(value);
            hash.AddInteger(value);
            break;
        }
        }
    }
    const int change = static_cast<int>(fields.size() + 2);
    hash.AddInteger(sqlite3_column_int64(stmt, change));
    // An empty sum reads as 0, so a record without a checksum passes only if its hash happens to
    // be 0.
    if (sqlite3_column_int64(stmt, change + 1) != hash.Result()) // an empty sum reads as 0
        return false;
    row = builder.Finish(bookmark, version);
    return true;
}

// damaged_ stays sorted and free of duplicates. Adding 5 to {3, 9} gives {3, 5, 9}, and adding 9
// again changes nothing.
void TableFile::NoteDamaged(qint64 bookmark)
{
    const auto at = std::lower_bound(damaged_.begin(), damaged_.end(), bookmark);
    if (at == damaged_.end() || *at != bookmark)
        damaged_.insert(at, bookmark);
}

// Removes the bookmark if it is present; one that is absent is ignored.
void TableFile::NoteSound(qint64 bookmark)
{
    const auto at = std::lower_bound(damaged_.begin(), damaged_.end(), bookmark);
    if (at != damaged_.end() && *at == bookmark)
        damaged_.erase(at);
}

// Lets a second object on the same file take over the change number and the damaged list of
// another. Its next ReadAll then reads only what changed, provided the caller has also given it
// the other object's rows.
void TableFile::ContinueFrom(const TableFile &other)
{
    seenChange_ = other.seenChange_;
    damaged_ = other.damaged_;
}

// Rebuilds all rows into a new vector and swaps it in only at the end, so a failure part way
// leaves the caller's rows as they were. Damaged records are skipped and their bookmarks
// collected.
void TableFile::ReadEverything(PackedRows &rows, std::vector<qint64> &damaged)
{
    PackedRow::Builder builder;
    PackedRows fresh;
    // Room for every row at once: growing the rows step by step costs a large table's first read
    // a tenth of its time.
    const qint64 atMost = Step(rowsAtMost_) == SQLITE_ROW ? sqlite3_column_int64(rowsAtMost_, 0) : 0;
    sqlite3_reset(rowsAtMost_);
    // rowsAtMost_ can fall short of the count when bookmarks have been reused or pages
    // undercounted, so the current row count is also a floor; pushing beyond the reserve still
    // grows the vector.
    fresh.reserve(std::max<qsizetype>(rows.size(), std::max<qint64>(atMost, 0)));
    PackedRow row;
    while (Step(selectAll_) == SQLITE_ROW) {
        if (PackCurrent(selectAll_, builder, row))
            fresh.push_back(std::move(row));
        else
            damaged.push_back(sqlite3_column_int64(selectAll_, 0));
    }
    sqlite3_reset(selectAll_);
    // With 100000 slots reserved and 20000 rows read, 100000 exceeds 41024, so the spare room is
    // given back.
    if (fresh.capacity() > 2 * fresh.size() + 1024)
        fresh.shrink_to_fit(); // far fewer records than bookmarks: many were deleted
    rows.swap(fresh);
}

// Returns only damaged records not reported before. The rows are read in full or by change, and
// seenChange_ and damaged_ are updated, all inside one read transaction.
std::vector<qint64> TableFile::ReadAll(PackedRows &rows, qint64 &dataVersion)
{
    // One read transaction: the version, the change number and the rows belong to the same
    // state of the file.
    std::vector<qint64> damaged; // found by this read
    bool everything = false;
    // A deferred BEGIN takes only a read lock, so other connections can keep reading while this
    // read runs.
    Exec("BEGIN");
    try {
        // Left by an error, the read's statements are reset and its transaction rolled back.
        auto abandon = qScopeGuard([this] {
            for (sqlite3_stmt *stmt : {selectAll_, selectChange_, selectChanged_, selectDeleted_})
                sqlite3_reset(stmt);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        });
        dataVersion = DataVersion();
        qint64 change = 0, fullReadBelow = 0;
        while (Step(selectChange_) == SQLITE_ROW) {
            const bool isChange = sqlite3_column_int(selectChange_, 0) != 0;
            (isChange ? change : fullReadBelow) = sqlite3_column_int64(selectChange_, 1);
        }
        sqlite3_reset(selectChange_);
        // A full read is taken when there are no rows yet, nothing has been seen, the deletes the
        // object needs were pruned, the counter is below what was seen (as after the file was
        // replaced), or the change read gives up. A read at change 50 with full_read_below at 120
        // takes the full read.
        if (rows.empty() || seenChange_ < 0 || seenChange_ < fullReadBelow || seenChange_ > change ||
            !ReadChanges(rows, change, damaged)) {
            // ReadChanges may have collected damage before giving up, and the full read finds all
            // of it again.
            damaged.clear();
            ReadEverything(rows, damaged);
            everything = true;
        }
        seenChange_ = change;
        abandon.dismiss();
    } catch (...) {
        // If the background check found the file damaged, its TableCorrupt is raised here in place
        // of the read's own error.
        AwaitContentCheck(); // the check's verdict says more than the read's failure
        throw;
    }
    // The check is awaited only after the read has finished and committed, so the read and the
    // check run side by side.
    Exec("COMMIT");
    AwaitContentCheck();
    // What is news: damaged records not known before. A full read knows every damaged record.
    std::sort(damaged.begin(), damaged.end());
    std::vector<qint64> news;
    // With {4} already known and {4, 7} found, the news is {7}.
    std::set_difference(damaged.begin(), damaged.end(), damaged_.begin(), damaged_.end(), std::back_inserter(news));
    // A full read has seen every record, so its list replaces the known one. A change read only
    // adds to the known list.
    if (everything)
        damaged_ = std::move(damaged);
    else
        for (const qint64 bookmark : damaged)
            NoteDamaged(bookmark);
    return news;
}

// Applies the records written and deleted since seenChange_ to rows, which stay sorted by
// bookmark. It returns false, with rows untouched, when there are too many changes; ReadAll then
// falls back to a full read.
bool TableFile::ReadChanges(PackedRows &rows, qint64 change, std::vector<qint64> &damaged)
{
    if (change == seenChange_)
        return true;
    // The records written since the last read, found by their change numbers (an index), and
    // the deletes since then; a read of a few records costs several times a row of the full read,
    // so with more than one record in eight to read, the full read is taken instead.
    const size_t limit = rows.size() / 8 + 1;
    std::vector<PackedRow> changed;
    PackedRow::Builder builder;
    PackedRow row;
    std::vector<qint64> soundAgain; // written since, and sound
    sqlite3_bind_int64(selectChanged_, 1, seenChange_);
    while (Step(selectChanged_) == SQLITE_ROW) {
        // With 800 rows the limit is 101. Once 101 records have been read and another is waiting,
        // the read gives up.
        if (changed.size() + damaged.size() == limit) {
            sqlite3_reset(selectChanged_);
            return false;
        }
        if (PackCurrent(selectChanged_, builder, row)) {
            soundAgain.push_back(row.Bookmark());
            changed.push_back(std::move(row));
        } else {
            damaged.push_back(sqlite3_column_int64(selectChanged_, 0));
        }
    }
    sqlite3_reset(selectChanged_);
    // These records were rewritten with valid checksums, so they no longer count as damaged.
    for (const qint64 bookmark : soundAgain)
        NoteSound(bookmark);
    // selectChanged_ returns rows in change order, and the merge below needs them in bookmark
    // order.
    std::sort(changed.begin(), changed.end(),
              [](const PackedRow &a, const PackedRow &b) { return a.Bookmark() < b.Bookmark(); });
    std::vector<qint64> deleted;
    sqlite3_bind_int64(selectDeleted_, 1, seenChange_);
    while (Step(selectDeleted_) == SQLITE_ROW)
        deleted.push_back(sqlite3_column_int64(selectDeleted_, 0));
    sqlite3_reset(selectDeleted_);
    // A deleted record cannot stay damaged, so its bookmark leaves the damaged list.
    for (const qint64 bookmark : deleted)
        NoteSound(bookmark);
    // A record written damaged goes from the rows as a deleted one does.
    deleted.insert(deleted.end(), damaged.begin(), damaged.end());

    // Rows are in stored order, which is the order of their bookmarks.
    auto find = [&rows](qint64 bookmark) {
        // Finds the position of a bookmark in rows by binary search, using the bookmark order the
        // rows keep.
        return std::lower_bound(rows.begin(), rows.end(), bookmark,
                                [](const PackedRow &row, qint64 b) { return row.Bookmark() < b; });
    };
    std::vector<PackedRow> added;
    // A changed record replaces its old row in place. One not yet present goes to added.
    for (PackedRow &row : changed) {
        const auto at = find(row.Bookmark());
        if (at != rows.end() && at->Bookmark() == row.Bookmark())
            *at = std::move(row);
        else
            added.push_back(std::move(row));
    }
    std::sort(deleted.begin(), deleted.end());
    // Bookmarks that are not in rows are dropped, such as a record inserted and deleted between
    // two reads.
    deleted.erase(std::remove_if(deleted.begin(), deleted.end(),
                                 [&](qint64 bookmark) {
                                     const auto at = find(bookmark);
                                     return at == rows.end() || at->Bookmark() != bookmark;
                                 }),
                  deleted.end());
    // The common case, with no deletes and only higher bookmarks, appends without copying the
    // rows.
    if (deleted.empty() && (added.empty() || rows.empty() || added.front().Bookmark() > rows.back().Bookmark())) {
        for (PackedRow &row : added)
            rows.push_back(std::move(row)); // new records come after all others
        return true;
    }
    // Deletes, or records that came back in the middle (as a repair leaves none): one pass.
    PackedRows merged;
    // Copies rows and added into one list in bookmark order in a single pass, leaving out deleted
    // bookmarks.
    merged.reserve(rows.size() + added.size());
    auto next = added.begin();
    for (PackedRow &row : rows) {
        while (next != added.end() && next->Bookmark() < row.Bookmark())
            merged.push_back(std::move(*next++));
        if (!std::binary_search(deleted.begin(), deleted.end(), row.Bookmark()))
            merged.push_back(std::move(row));
    }
    while (next != added.end())
        merged.push_back(std::move(*next++));
    rows.swap(merged);
    return true;
}

// Reads one record for an edit. It returns Missing when no record has the bookmark, and Damaged
// (also noted in damaged_) on a bad checksum; values and version are set only when the record is
// Found.
TableFile::RowRead TableFile::ReadRow(qint64 bookmark, std::vector<QVariant> &values, qint64 &version)
{
    const auto &fields = definition_.fields;
    sqlite3_bind_int64(selectRow_, 1, bookmark);
    if (Step(selectRow_) != SQLITE_ROW) {
        sqlite3_reset(selectRow_);
        return RowRead::Missing;
    }
    PackedRow::Builder builder;
    PackedRow row;
    const bool sound = PackCurrent(selectRow_, builder, row);
    sqlite3_reset(selectRow_);
    if (!sound) {
        NoteDamaged(bookmark);
        return RowRead::Damaged;
    }
    version = row.Version();
    values.clear();
    for (size_t i = 0; i < fields.size(); ++i)
        values.push_back(row.Value(i, fields[i].type));
    return RowRead::Found;
}

// Brings values to exactly one per field, padding with null or dropping extras, then converts each
// to its field's type and size. Auto-increment fields are exempt from the required check because
// Insert fills them afterwards.
void TableFile::Normalise(std::vector<QVariant> &values) const
{
    const auto &fields = definition_.fields;
    values.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDefinition &field = fields[i];
        values[i] = NormaliseFieldValue(field.type, field.size, values[i]);
        if (field.required && field.type != ftAutoInc && values[i].isNull())
            Raise(EngineError::RequiredValue, field.name, fileNameOf(path_));
    }
}

// A value of 0 or less means the 'change' row is absent. The second step runs the statement to its
// end before the reset; callers hold a write transaction around it.
qint64 TableFile::NextChange()
{
    const qint64 change = Step(nextChange_) == SQLITE_ROW ? sqlite3_column_int64(nextChange_, 0) : 0;
    Step(nextChange_);
    sqlite3_reset(nextChange_);
    if (change <= 0)
        Raise(EngineError::TableCorrupt, path_, QStringLiteral(" (no change counter)"));
    return change;
}

// Normalising comes before the transaction, so a required-value error writes nothing. Inside the
// transaction, the stored record is checked, given version + 1, a new change number and a
// checksum, and committed.
void TableFile::Update(qint64 bookmark, std::vector<QVariant> &values, qint64 &version)
{
    Normalise(values);
    const auto &fields = definition_.fields;
    // One durable transaction: the record with its new write count, change number and checksum.
    Transaction transaction(*this);
    sqlite3_bind_int64(selectRow_, 1, bookmark);
    const bool found = Step(selectRow_) == SQLITE_ROW;
    PackedRow::Builder builder;
    PackedRow stored;
    // A record whose stored checksum fails is never given a new one.
    const bool sound = found && PackCurrent(selectRow_, builder, stored);
    sqlite3_reset(selectRow_);
    // The record was deleted by someone else since it was read.
    if (!found)
        Raise(EngineError::RecordChanged, path_);
    if (!sound) {
        NoteDamaged(bookmark);
        Raise(EngineError::TableCorrupt, path_, DamagedRecordDetail());
    }
    // A record stored at version 3 is written back as 4. The caller's version is updated only
    // after the commit succeeds.
    const qint64 newVersion = stored.Version() + 1;
    // The auto-increment value is the table's: the stored one stays whatever the row holds.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type == ftAutoInc)
            values[i] = stored.Value(i, ftAutoInc);
    }
    const qint64 change = NextChange();
    const int count = static_cast<int>(fields.size());
    sqlite3_bind_int64(update_, 1, bookmark);
    for (size_t i = 0; i < fields.size(); ++i)
        Bind(update_, static_cast<int>(i + 2), values[i], fields[i].type);
    sqlite3_bind_int64(update_, count + 2, newVersion);
    sqlite3_bind_int64(update_, count + 3, change);
    sqlite3_bind_int64(update_, count + 4, Checksum(bookmark, newVersion, change, values));
    Step(update_);
    sqlite3_reset(update_);
    // Bindings are cleared so that none of this row's values remain on the statement for the next
    // write.
    sqlite3_clear_bindings(update_);
    transaction.Commit();
    version = newVersion;
}

// The next auto-increment value and the bookmark are taken inside the write transaction, so
// concurrent inserts from other connections cannot get the same numbers. A rollback also undoes
// the raised last_autoinc.
qint64 TableFile::Insert(std::vector<QVariant> &values, qint64 &version)
{
    Normalise(values);
    const auto &fields = definition_.fields;
    Transaction transaction(*this);
    qint64 last = LastAutoInc();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type != ftAutoInc)
            continue;
        // Values are stored as int, so the counter stops at INT_MAX. With the stored value at 41,
        // the record gets 42 and the stored value becomes 42.
        if (last >= INT_MAX)
            Raise(EngineError::WriteFailed, path_, QStringLiteral(" (no auto-increment value is left)"));
        values[i] = static_cast<int>(++last);
        sqlite3_bind_int64(setAutoInc_, 1, last);
        Step(setAutoInc_);
        sqlite3_reset(setAutoInc_);
    }
    // With sqlite_sequence at 10 after the records with bookmarks 9 and 10 were deleted, and the
    // highest remaining bookmark 8, the next bookmark is 11.
    Step(nextRid_);
    const qint64 bookmark = sqlite3_column_int64(nextRid_, 0);
    sqlite3_reset(nextRid_);
    const qint64 change = NextChange();
    const int count = static_cast<int>(fields.size());
    sqlite3_bind_int64(insert_, 1, bookmark);
    for (size_t i = 0; i < fields.size(); ++i)
        Bind(insert_, static_cast<int>(i + 2), values[i], fields[i].type);
    sqlite3_bind_int64(insert_, count + 2, 1);
    sqlite3_bind_int64(insert_, count + 3, change);
    sqlite3_bind_int64(insert_, count + 4, Checksum(bookmark, 1, change, values));
    Step(insert_);
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    transaction.Commit();
    version = 1;
    return bookmark;
}

// Deletes one record, logs its bookmark in wm_deleted under a new change number, and prunes the
// log beyond DeletesKept. All of this happens in one transaction.
void TableFile::Delete(qint64 bookmark)
{
    Transaction transaction(*this);
    sqlite3_bind_int64(delete_, 1, bookmark);
    Step(delete_);
    sqlite3_reset(delete_);
    // No row was removed: another connection deleted the record first.
    if (sqlite3_changes(db_) == 0)
        Raise(EngineError::RecordChanged, path_);
    NoteSound(bookmark);
    // Readers learn of the delete from wm_deleted; those that have not looked for a long time
    // read everything instead.
    const qint64 change = NextChange();
    sqlite3_bind_int64(addDeleted_, 1, change);
    sqlite3_bind_int64(addDeleted_, 2, bookmark);
    Step(addDeleted_);
    sqlite3_reset(addDeleted_);
    // At change 10500, entries below 500 are forgotten, and full_read_below is raised to 500, so a
    // reader whose last change is below 500 takes a full read.
    const qint64 forgetBelow = change - DeletesKept;
    if (forgetBelow > 0) {
        sqlite3_bind_int64(pruneDeleted_, 1, forgetBelow);
        Step(pruneDeleted_);
        sqlite3_reset(pruneDeleted_);
        if (sqlite3_changes(db_) > 0) {
            sqlite3_bind_int64(raiseFullReadBelow_, 1, forgetBelow);
            Step(raiseFullReadBelow_);
            sqlite3_reset(raiseFullReadBelow_);
        }
    }
    transaction.Commit();
}

// Empties the records and the delete log. Setting full_read_below to the new change number sends
// every reader that read before this point to a full read, which then finds the table empty.
void TableFile::DeleteAll()
{
    Transaction transaction(*this);
    Exec("DELETE FROM wm_records");
    Exec("DELETE FROM wm_deleted");
    damaged_.clear();
    const qint64 change = NextChange();
    sqlite3_bind_int64(raiseFullReadBelow_, 1, change);
    Step(raiseFullReadBelow_);
    sqlite3_reset(raiseFullReadBelow_);
    transaction.Commit();
}

// Nested use joins the caller's transaction: with one already open, this object neither begins nor
// commits, and the outer transaction decides. BEGIN IMMEDIATE takes the write lock at once,
// waiting up to the busy timeout.
Transaction::Transaction(TableFile &file) : file_(file)
{
    if (!sqlite3_get_autocommit(file_.db_))
        return; // inside a transaction of the caller's
    file_.Exec("BEGIN IMMEDIATE");
    open_ = true;
}

// An object destroyed without Commit, as when a Raise unwinds through it, rolls its writes back.
Transaction::~Transaction()
{
    if (open_)
        sqlite3_exec(file_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Commit runs only on a transaction this object began. The open_ flag is cleared only after the
// commit succeeds, so a failed commit is still rolled back by the destructor.
void Transaction::Commit()
{
    if (!open_)
        return;
    file_.Exec("COMMIT");
    open_ = false;
}

} // namespace db::engine

namespace db::engine {

// Writes the whole table into a temporary file and then puts it at path. When replace is false, an
// existing table makes the step fail with EEXIST, reported as TableExists; a directory or invalid
// entry is reported as TableNotFound.
void WriteTableFile(const QString &path, bool replace, const Definition &definition, qint64 lastAutoInc,
                    const RowList &rows)
{
    files::AtomicWriteOptions options;
    options.failIfExists = !replace;
    files::AtomicReplacement replacement(path, options);
    auto raise = [&](int error) {
        if (error == EEXIST)
            Raise(EngineError::TableExists, path);
        if (error == EISDIR || error == EINVAL)
            Raise(EngineError::TableNotFound, path);
        Raise(EngineError::WriteFailed, path, QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(strerror(error))));
    };
    if (!replacement.Begin())
        raise(replacement.Errno());
    // The temporary file is written as a complete table, with errors naming the table's own path,
    // before Commit puts it in place.
    TableFile::Write(QFile::decodeName(replacement.TempPath()), path, definition, lastAutoInc, rows);
    if (!replacement.Commit())
        raise(replacement.Errno());
}

} // namespace db::engine
