// Inside the table engine (not for callers): the table file on SQLite with its stored definition,
// the lock file, the case-blind file-name match and the error helpers. DBISAM.h is the interface.
#pragma once

#include "DBISAM.h"
#include "PackedRow.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db::engine {

// The file header's application id of a table file of this engine ("WMTB").
inline constexpr int TableApplicationId = 0x574D5442;

// ---- errors ----

[[noreturn]] void Raise(EngineError code, const QString &detail, const QString &detail2 = {});
// The detail of TableCorrupt for records that fail their checksums.
inline QString DamagedRecordDetail() { return QStringLiteral(" (a record does not match its checksum)"); }
// An SQLite failure as the engine's error for the table file at path.
[[noreturn]] void RaiseSqlite(int rc, sqlite3 *db, const QString &path);

// ---- file names ----

// folder + name, where the name is matched without regard to case among the folder's entries
// (an exact match wins). Without a match the name keeps the spelling given.
QString ResolveTablePath(const QString &databaseName, const QString &tableName);
// The data file exists as a regular file. Raises FolderNotFound for a missing folder and
// TableNotFound for a missing file, a folder, a FIFO or a device (none of which may be opened:
// a FIFO would block).
void CheckTableFile(const QString &path);
// The data file starts as a table file does; raises TableCorrupt otherwise. Reads nothing else.
void CheckTableHeader(const QString &path, EngineError onMismatch);

// ---- the stored definition ----

struct FieldDefinition {
    QString name;
    TFieldType type = ftUnknown;
    int size = 0;
    bool required = false;
    QString description;
    QString defaultValue;
};

struct Definition {
    std::vector<FieldDefinition> fields;
    std::vector<TIndexDef> indexes;
    TTableProperties properties; // LastAutoIncValue is kept apart (it changes with every insert)
};

// Raises InvalidDefinition for an unusable definition (names, types, sizes, index fields).
void ValidateDefinition(const Definition &definition, const QString &path);

// ---- the table file ----

// Rows to write into a new table file: each with its bookmark (stored order) and its values.
using RowList = std::vector<std::pair<qint64, std::vector<QVariant>>>;

// One SQLite connection on a table file. Layout (format 2):
//   wm_records   rid = stored order and bookmark, ver = how often the record was written,
//                c1..cN = fields 1..N, chg = the change number of its last write, sum = the
//                checksum of all of these (RecordChecksum), written in the same statement;
//   wm_meta      last_autoinc, change (the last change number given), full_read_below (readers
//                that last saw an older change number must read everything);
//   wm_deleted   the change number and bookmark of each recent delete;
//   wm_definition  a view whose SQL text in the schema page holds the definition as JSON and
//                the JSON's checksum (DefinitionSum; files written before it came have none);
//   wm_layout    a second copy of the definition (LayoutCopy) on a page of its own, for a file
//                whose first page is lost.
// A copy of the layout that fails its checksum is never used; opening such a file fails, so that
// it is repaired from the other copy (or the layout the program gives).
// Format 1 files (no chg, sum, wm_deleted, wm_layout) are brought to format 2 when opened.
//
// Every record is checked against its checksum whenever it is read; a record that fails is
// damaged: it is never given to a reader, and no write computes a new checksum over it.
class TableFile {
public:
    enum class RowRead { Found, Missing, Damaged };

    // Opens an existing table file read-write; raises the engine's errors. checkContents: the
    // file's structure is checked as well (SQLite's quick check), on a connection of its own
    // beside the first read, which waits for it and raises TableCorrupt when it fails.
    static std::unique_ptr<TableFile> Open(const QString &path, bool checkContents);
    // Writes a complete table file at path (a new, empty file), rows with their bookmarks; errors
    // name tablePath, the table the file is made for.
    static void Write(const QString &path, const QString &tablePath, const Definition &definition,
                      qint64 lastAutoInc, const RowList &rows);
    // A stored value of a field as the data set holds it.
    static QVariant Column(sqlite3_stmt *stmt, int column, TFieldType type);
    // Column names of the records table, "c1, c2, ...".
    static QByteArray ColumnList(size_t count);
    ~TableFile();

    const Definition &Def() const { return definition_; }

    qint64 DataVersion();
    qint64 LastAutoInc();
    // Every sound stored row in stored order in place of rows (the rows of this file's last read,
    // or none), and the data version they were read at. Only the records written and deleted since
    // the last read are read (by their change numbers), unless so many changed that one full read
    // is cheaper: a refresh costs what changed, not what the table holds. A record that fails its
    // checksum is left out (and taken out of rows); the result names those found damaged that
    // this file had not found damaged before.
    [[nodiscard]] std::vector<qint64> ReadAll(PackedRows &rows, qint64 &dataVersion);
    // The bookmarks of the records found damaged by the reads so far (and not written or deleted
    // since).
    const std::vector<qint64> &KnownDamaged() const { return damaged_; }
    // Continues from the read of another connection on the same file in this process: rows, as
    // that one's reader holds them, are what it read at its last change number, so the next ReadAll
    // reads only what changed since.
    void ContinueFrom(const TableFile &other);
    RowRead ReadRow(qint64 bookmark, std::vector<QVariant> &values, qint64 &version);
    // Each write gives back the record's new version. Update raises TableCorrupt for a stored
    // record that fails its checksum.
    void Update(qint64 bookmark, std::vector<QVariant> &values, qint64 &version);
    qint64 Insert(std::vector<QVariant> &values, qint64 &version);
    void Delete(qint64 bookmark);
    void DeleteAll();
    // The next change number, counted within the write transaction that is open.
    qint64 NextChange();

    // Raises RequiredValue for the first empty field that the table itself requires, and brings
    // values to the stored sizes.
    void Normalise(std::vector<QVariant> &values) const;

private:
    TableFile() = default;
    void Upgrade(); // format 1 -> 2, in one transaction
    // Raises TableCorrupt when the second copy of the layout fails its checksum, or, with
    // compare (a view without a checksum of its own), differs from the view's.
    void CheckLayoutCopy(bool compare);
    qint64 Checksum(qint64 bookmark, qint64 version, qint64 change, const std::vector<QVariant> &values) const;
    sqlite3_stmt *Prepare(const QByteArray &sql);
    void Exec(const char *sql);
    void Bind(sqlite3_stmt *stmt, int column, const QVariant &value, TFieldType type);
    // The current row of a "rid, ver, c1.., chg, sum" statement, packed into row; false (row
    // untouched) when it fails its checksum.
    bool PackCurrent(sqlite3_stmt *stmt, PackedRow::Builder &builder, PackedRow &row);
    void ReadEverything(PackedRows &rows, std::vector<qint64> &damaged);
    // false: read everything instead
    bool ReadChanges(PackedRows &rows, qint64 change, std::vector<qint64> &damaged);
    void NoteDamaged(qint64 bookmark);
    void NoteSound(qint64 bookmark);
    int Step(sqlite3_stmt *stmt);

    QString path_;
    sqlite3 *db_ = nullptr;
    Definition definition_;
    std::vector<sqlite3_stmt *> statements_;
    sqlite3_stmt *selectAll_ = nullptr;
    sqlite3_stmt *rowsAtMost_ = nullptr;
    sqlite3_stmt *selectRow_ = nullptr;
    sqlite3_stmt *selectChange_ = nullptr;
    sqlite3_stmt *selectChanged_ = nullptr;
    sqlite3_stmt *selectDeleted_ = nullptr;
    // The check of the file's structure, running beside the first read: "ok" or what it found.
    std::future<QString> contentCheck_;
    void AwaitContentCheck(); // raises TableCorrupt for a check that failed
    qint64 seenChange_ = -1; // the change number of the last read, -1 before it
    std::vector<qint64> damaged_; // sorted
    sqlite3_stmt *update_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    sqlite3_stmt *delete_ = nullptr;
    sqlite3_stmt *nextRid_ = nullptr;
    sqlite3_stmt *nextChange_ = nullptr;
    sqlite3_stmt *addDeleted_ = nullptr;
    sqlite3_stmt *pruneDeleted_ = nullptr;
    sqlite3_stmt *raiseFullReadBelow_ = nullptr;
    sqlite3_stmt *dataVersion_ = nullptr;
    sqlite3_stmt *lastAutoInc_ = nullptr;
    sqlite3_stmt *setAutoInc_ = nullptr;
    friend class Transaction;
};

// One write transaction: BEGIN IMMEDIATE ... COMMIT; rolled back when not committed. Inside a
// transaction that is already open it does nothing, so that many writes can share one commit.
class Transaction {
public:
    explicit Transaction(TableFile &file);
    ~Transaction();
    void Commit();

private:
    TableFile &file_;
    bool open_ = false;
};

// Reads a definition back from the JSON of the definition view; false when it is not one.
bool ParseDefinition(const QByteArray &json, Definition &definition);
QByteArray DefinitionJson(const Definition &definition);
// The checksum of a definition's JSON, as the view and the second copy carry it (hexadecimal).
QByteArray DefinitionSum(const QByteArray &json);
// The definition of the view: its JSON and its checksum, which files written before the view
// carried one lack (nullopt). False when the JSON fails its checksum or is no definition.
bool ParseSchemaDefinition(const QByteArray &json, const std::optional<QByteArray> &sum, Definition &definition);

// ---- record checksums (Checksum.cpp) ----

// A 64-bit checksum over a record's values in their stored form: integers, reals (a time or
// date-time is a real even where SQLite keeps a whole number as an integer), texts as UTF-8 bytes
// and empty values. Values are added in the order of the record's columns.
// Defined here, inline: every read checks every record with it.
class RecordHash {
public:
    void AddNull() { Word(NullTag); }
    void AddInteger(qint64 value)
    {
        Word(IntegerTag);
        Word(static_cast<quint64>(value));
    }
    void AddReal(double value)
    {
        if (std::isnan(value)) { // SQLite stores no NaN: it keeps an empty value
            AddNull();
            return;
        }
        if (value == 0)
            value = 0; // -0.0 comes back from the file as 0.0
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        Word(RealTag);
        Word(bits);
    }
    void AddText(const char *utf8, qint64 bytes)
    {
        Word(TextTag | static_cast<quint64>(bytes));
        qint64 at = 0;
        for (; at + 8 <= bytes; at += 8) {
            quint64 word;
            std::memcpy(&word, utf8 + at, sizeof word);
            Word(word);
        }
        if (at < bytes) {
            quint64 word = 0;
            std::memcpy(&word, utf8 + at, static_cast<size_t>(bytes - at));
            Word(word);
        }
    }
    // A value as the data set holds it, for a field of this type.
    void AddValue(const QVariant &value, TFieldType type);
    qint64 Result() const { return static_cast<qint64>(Mix(state_ ^ count_, Finisher)); }

private:
    static constexpr quint64 Multiplier = 0x9E3779B97F4A7C15ULL;
    static constexpr quint64 Finisher = 0xD6E8FEB86659FD93ULL;
    // Each value starts with a word naming its kind, so that no two different records feed the
    // same words (an empty text is not an empty value, the integer 0 not the real 0).
    static constexpr quint64 NullTag = 0x4E554C4CULL, IntegerTag = 0x494E5447ULL << 32,
                             RealTag = 0x5245414CULL << 32, TextTag = 0x54455854ULL << 32;
    static quint64 Mix(quint64 a, quint64 b)
    {
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        return static_cast<quint64>(product) ^ static_cast<quint64>(product >> 64);
    }
    void Word(quint64 word)
    {
        state_ = Mix(state_ ^ word, Multiplier) + 0x632BE59BD9B4E019ULL;
        ++count_;
    }
    quint64 state_ = 0x5157454E44454C4DULL;
    quint64 count_ = 0;
};

// The second copy of the definition kept in wm_layout: a marked, checksummed text that a page
// scan finds without SQLite's help, with the page size of the file.
QByteArray LayoutCopy(const Definition &definition, int pageSize);
// Finds a sound layout copy in the bytes of a file; false when there is none.
bool FindLayoutCopy(const QByteArray &bytes, Definition &definition, int &pageSize);

// ---- page scan (PageScan.cpp) ----

// What a scan of a damaged table file's bytes found: every whole record of the table on any
// table-leaf page, whether or not the file's tree still reaches that page. format 2 records count
// only with a sound checksum; every record must also keep the table's own rules (required fields
// filled, values of their field's type, texts without NUL bytes, an auto-increment value above 0).
struct ScanResult {
    bool haveDefinition = false;
    Definition definition;
    int format = 0;
    qint64 lastAutoInc = -1; // -1: not found
    RowList rows;            // in stored order, one per bookmark (its latest write)
    int rejected = 0;        // cells shaped like a record of the table that were not whole
};
// The definition in the schema's SQL text, found in the bytes of a file without SQLite (whose
// header may be damaged); false when there is none.
bool FindSchemaDefinition(const QByteArray &bytes, Definition &definition);
// schemaDefinition: the definition that SQLite could still read from the schema, or null;
// schemaFormat: the format that the file header gives, or 0 when unknown; knownDefinition: the
// definition the table was made with, tried only when the file has none left (its records then
// count only with a sound checksum, so a wrong definition finds none), or null.
ScanResult ScanTableBytes(const QByteArray &bytes, const Definition *schemaDefinition, int schemaFormat,
                          const Definition *knownDefinition = nullptr);

// ---- locks ----

// The lock file beside a table file and the open-file-description locks on it. Each LockFile
// opens its own descriptor, so two of them conflict also inside one process. Byte 0 is the open
// lock (shared for an ordinary open, exclusive for an exclusive one); from byte 8 on lies the
// table lock's range: byte 8 is taken shared while a new record is written, record b is byte 16 + b.
class LockFile {
public:
    explicit LockFile(const QString &tablePath); // raises AccessDenied
    ~LockFile();
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    bool TryOpenLock(bool exclusive);
    bool TryRecordLock(qint64 bookmark);
    void UnlockRecord(qint64 bookmark);
    bool TryTableLock();
    void UnlockTable(qint64 keepRecord); // keepRecord: a record lock of this object that stays
    bool TryWriteLock();                 // for writing a new record
    void UnlockWrite();
    bool RecordLockedElsewhere(qint64 bookmark) const;
    bool TableLockedElsewhere() const;

private:
    int fd_ = -1;
};

// Tries once, then again LockRetryCount times, LockWaitTime milliseconds apart.
bool WithRetries(const QString &sessionName, const std::function<bool()> &attempt);
// Holds a table to itself for a restructure or repair: the exclusive open lock, with retries.
std::unique_ptr<LockFile> TakeExclusive(const QString &path, const QString &sessionName);

// ---- whole files ----

// Writes a complete table file beside path and renames it into place: only where nothing is yet
// (a new table; TableExists otherwise) or over the table (replace; the caller holds it
// exclusively), with the rules of the system's atomic file writes (a replaced file keeps its mode
// and owner; file systems without the no-replace rename are served).
void WriteTableFile(const QString &path, bool replace, const Definition &definition, qint64 lastAutoInc,
                    const RowList &rows);
// Rebuilds the table file from what can still be read of it (Repair.cpp). knownDefinition, when
// given, is the definition the caller makes the table with: used only where no layout can be
// read from the file.
void RepairTableFile(const QString &path, const QString &sessionName, const Definition *knownDefinition = nullptr);

} // namespace db::engine
