// The table engine: sessions, table objects on table files, their creation and restructure, locks,
// repair and emptying, and the engine's errors. A table file is one SQLite database holding the
// records in stored order (insertion order), the field and index definitions and the table
// properties. Locks are open-file-description locks on a lock file beside the table, so they
// conflict between two table objects of one process and between processes, and vanish with a crash.
#pragma once

#include "DataSet.h"

#include <QString>
#include <memory>
#include <vector>

namespace db {

// The engine's error numbers (ours). Texts are kept with them in one table in Engine errors.
enum class EngineError {
    TableNotFound = 11010,     // the table file does not exist (or is a folder)
    AccessDenied = 11013,      // the table file or its folder cannot be opened or written
    TableCorrupt = 8961,       // the file is not a readable table
    RecordLocked = 10258,      // a record lock held elsewhere, after the session's retries
    TableLocked = 10241,       // a table lock held elsewhere, after the session's retries
    TableInUse = 10253,        // an exclusive open held elsewhere, or other opens block one
    NotExclusive = 10259,      // the operation needs the table opened exclusively
    RecordChanged = 8708,      // the record was deleted by another table object or program
    TableExists = 13060,       // CreateTable over an existing table
    RequiredValue = 9732,      // the table's own required flag refused an empty field
    InvalidDefinition = 10023, // field or index definitions that cannot be created
    RepairFailed = 8965,       // nothing of the file could be read
    WriteFailed = 11014,       // the disk refused a write (full, read-only)
    FolderNotFound = 11009,    // the table's folder does not exist (or is a file)
    KeyViolation = 9729,       // a unique index already holds the key
    TableIsOpen = 10232,       // restructure or repair through a table object that is open
    SessionNotFound = 11276,   // SessionName names no session
    NotSupported = 10027,      // a table property this engine does not offer (encryption)
};

// "DBISAM Engine Error # " + number + " " + text; the text names the table file or field (detail)
// and, for some errors, a second detail such as the table or the system's reason.
class EDBISAMEngineError : public rtl::EDatabaseError {
public:
    EDBISAMEngineError(EngineError code, const QString &detail, const QString &detail2 = {});
    int ErrorCode() const { return code_; }

private:
    int code_;
};

enum TIndexOption : unsigned {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
};
using TIndexOptions = unsigned;

enum TIndexCompression { icNone, icDuplicateByte, icTrailingByte, icFull };

struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
};

struct TIndexDef {
    QString Name;
    QString Fields; // field names separated by ';'
    TIndexOptions Options = 0;
    TIndexCompression Compression = icNone;
};

struct TRestructureFieldDef {
    int FieldNo = 0; // 1-based
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
    QString Description;
    QString DefaultValue;
};

template <typename T> class DefList {
public:
    void Clear() { items_.clear(); }
    void Add(const T &item) { items_.push_back(item); }
    int Count() const { return static_cast<int>(items_.size()); }
    const T &operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<T> items_;
};

class TFieldDefs : public DefList<TFieldDef> {
public:
    void Add(const QString &name, TFieldType type, int size, bool required)
    {
        DefList::Add(TFieldDef{name, type, size, required});
    }
};

class TIndexDefs : public DefList<TIndexDef> {
public:
    void Add(const QString &name, const QString &fields, TIndexOptions options)
    {
        DefList::Add(TIndexDef{name, fields, options, icNone});
    }
};

class TRestructureFieldDefs : public DefList<TRestructureFieldDef> {
public:
    void Add(int fieldNo, const QString &name, TFieldType type, int size, bool required,
             const QString &description = {}, const QString &defaultValue = {})
    {
        DefList::Add(TRestructureFieldDef{fieldNo, name, type, size, required, description, defaultValue});
    }
};

class TRestructureIndexDefs : public DefList<TIndexDef> {
public:
    void Add(const QString &name, const QString &fields, TIndexOptions options, TIndexCompression compression)
    {
        DefList::Add(TIndexDef{name, fields, options, compression});
    }
};

// The table properties that a restructure sets and that can be read back.
struct TTableProperties {
    int LanguageID = 0;
    int SortID = 0;
    int UserMajorVersion = 0;
    int UserMinorVersion = 0;
    bool Encrypted = false;
    QString Password;
    QString Description;
    int BlobBlockSize = 512;
    int LastAutoIncValue = 0;
};

// The layout a program makes a table with: its fields (FieldNo unused), indexes and properties
// (LastAutoIncValue unused).
struct TTableLayout {
    TRestructureFieldDefs Fields;
    TRestructureIndexDefs Indexes;
    TTableProperties Properties;
};

// A named session: its lock retry settings apply to every table object that names it (looked up
// by name at each lock, so a change applies at once).
class TDBISAMSession {
public:
    explicit TDBISAMSession(const QString &sessionName = {});
    ~TDBISAMSession();
    TDBISAMSession(const TDBISAMSession &) = delete;
    TDBISAMSession &operator=(const TDBISAMSession &) = delete;

    QString SessionName;
    int LockRetryCount = 15;
    int LockWaitTime = 100; // milliseconds between retries

    // These decide nothing here: every refresh notices every change made by other table objects
    // and programs, every table object opens its own file, and a table keeps its own language.
    void SetStrictChangeDetection(bool) {}
    void SetLanguageID(int) {}
    void SetSortID(int) {}
    void SetKeepConnections(bool) {}
    void SetActive(bool) {}

    // The session of that name; the engine's automatic session "Default" always exists.
    static TDBISAMSession *Find(const QString &sessionName);
    static TDBISAMSession *Default();
};

class TDBISAMTable : public TDataSet {
public:
    TDBISAMTable();
    ~TDBISAMTable() override;

    QString DatabaseName; // the folder; may stay empty when TableName holds a full path
    QString TableName;    // file name or full path; matched without regard to case in its folder
    QString SessionName;  // empty: "Default"
    bool Exclusive = false;
    // A field's display label is always its name, and a new row always starts empty.
    void SetAutoDisplayLabels(bool) {}
    void SetCopyOnAppend(bool) {}

    TFieldDefs FieldDefs;
    TIndexDefs IndexDefs;
    TRestructureFieldDefs RestructureFieldDefs;
    TRestructureIndexDefs RestructureIndexDefs;

    // The data file this object names, after the case-blind match (the given spelling when no
    // file matches).
    QString FullPath() const;
    bool Exists() const;

    // Creates the table from FieldDefs and IndexDefs with the engine's default properties.
    void CreateTable();
    // Rebuilds the table to RestructureFieldDefs and RestructureIndexDefs with these properties;
    // record values follow FieldNo (the old field's number; 0 for a new, empty field).
    // lastAutoIncValue -1 keeps the current value. Needs this object closed and the table to itself.
    // Encryption is refused (NotSupported): nothing here could keep a password secret. Without
    // suppressBackups the previous file stays beside the table as "<file>.old".
    void RestructureTable(int languageId, int sortId, int userMajorVersion, int userMinorVersion,
                          bool encrypted, const QString &password, const QString &description,
                          int blobBlockSize, int lastAutoIncValue, bool suppressBackups);
    // Read-back of the stored definitions and properties (open or closed).
    void UpdateFieldDefs();  // fills FieldDefs from the file
    void UpdateIndexDefs();  // fills IndexDefs from the file
    TTableProperties GetTableProperties() const;

    // Rebuilds a damaged table from what can still be read, with its layout, properties and
    // auto-increment values, and replaces the file atomically. Needs this object closed and the
    // table to itself; raises RepairFailed when nothing of the file can be read.
    void RepairTable();
    // The same, for a file whose own layout cannot be read any more: its records are then read by
    // knownLayout, the layout the program makes the table with, and each is kept only where its
    // checksum holds (so a layout that is not the file's keeps nothing).
    void RepairTable(const TTableLayout &knownLayout);
    // Deletes every record at once in one transaction; needs this object to have the table open
    // exclusively (NotExclusive otherwise). A pending row is cancelled. Auto-increment values go on
    // counting from where they were.
    void EmptyTable();

    // A table lock covers every record lock: while one table object holds it, every other sees
    // every record as locked and can neither edit, delete nor add records. Calls nest: the lock
    // goes with the last UnlockTable. Taking it waits by the session's retries (TableLocked).
    void LockTable();
    void UnlockTable();
    // Never waits. True while this object holds the current record's lock or the table lock, or
    // another table object or program holds the record's lock; a trial lock is released at once.
    // False without a current stored record (empty table, a new row).
    bool RecordIsLocked() const;

protected:
    void DoOpen(std::vector<StoredField> &layout) override;
    void DoClose() override;
    void DoReadAll(PackedRows &rows) override;
    void DoReportDamage() override;
    bool DoChangedSinceRead() override;
    TRowRead DoReadRow(TBookmark bookmark, StoredRow &row) override;
    [[noreturn]] void DoRaiseRecordDeleted() override;
    [[noreturn]] void DoRaiseRecordDamaged() override;
    void DoLockRecord(TBookmark bookmark) override;
    void DoUnlockRecord(TBookmark bookmark) override;
    void DoUpdateRow(StoredRow &row) override;
    TBookmark DoInsertRow(StoredRow &row) override;
    void DoDeleteRow(TBookmark bookmark) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace db
