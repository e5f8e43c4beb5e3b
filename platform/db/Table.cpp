// TDBISAMTable: a data set on a table file. Opening takes the open lock (shared, or exclusive),
// editing a record its record lock; every post, delete and empty is one durable transaction.
// Creating and restructuring write a complete new file beside the table and rename it into place.
#include "DBISAM.h"
#include "Engine.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace db {

using namespace engine;

struct TDBISAMTable::Impl {
    QString path;
    std::unique_ptr<LockFile> locks;
    std::unique_ptr<TableFile> file;
    qint64 dataVersion = -1;
    int tableLocks = 0; // LockTable calls not yet undone by UnlockTable
    // A table this object has just created stays its own until it restructures the table, opens
    // it, or is freed: another program that finds the new file waits for its layout.
    std::unique_ptr<LockFile> creationLock;
};

namespace {

Definition definitionFrom(const TFieldDefs &fields, const TIndexDefs &indexes)
{
    Definition definition;
    for (const TFieldDef &field : fields)
        definition.fields.push_back({field.Name, field.DataType, field.DataType == ftString ? field.Size : 0,
                                     field.Required, {}, {}});
    for (const TIndexDef &index : indexes)
        definition.indexes.push_back(index);
    definition.properties = TTableProperties{}; // the engine's own defaults for a new table
    return definition;
}

} // namespace

TDBISAMTable::TDBISAMTable() : d(std::make_unique<Impl>()) {}

TDBISAMTable::~TDBISAMTable() { CloseSilently(); }

QString TDBISAMTable::FullPath() const { return ResolveTablePath(DatabaseName, TableName); }

bool TDBISAMTable::Exists() const
{
    struct stat st; // a regular file: a FIFO or device named like the table is none
    return ::stat(QFile::encodeName(FullPath()).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- opening, reading, writing ----

void TDBISAMTable::DoOpen(std::vector<StoredField> &layout)
{
    if (!TDBISAMSession::Find(SessionName))
        Raise(EngineError::SessionNotFound, SessionName);
    d->creationLock.reset();
    const QString path = FullPath();
    CheckTableFile(path);
    CheckTableHeader(path, EngineError::TableCorrupt); // before the lock file appears beside it
    auto locks = std::make_unique<LockFile>(path);
    const bool exclusive = Exclusive;
    if (!WithRetries(SessionName, [&] { return locks->TryOpenLock(exclusive); }))
        Raise(EngineError::TableInUse, path,
              exclusive ? QStringLiteral(" (it cannot be opened exclusively)") : QStringLiteral(" (it is opened exclusively)"));
    auto file = TableFile::Open(path, true);
    layout.clear();
    for (const FieldDefinition &field : file->Def().fields)
        layout.push_back({field.name, field.type, field.size, field.required});
    d->path = path;
    d->locks = std::move(locks);
    d->file = std::move(file);
    d->dataVersion = -1;
    d->tableLocks = 0;
}

void TDBISAMTable::DoClose()
{
    d->file.reset();
    d->locks.reset(); // closing the descriptor drops every lock it held
    d->tableLocks = 0;
    d->dataVersion = -1;
}

void TDBISAMTable::DoReadAll(std::vector<PackedRow> &rows) { d->file->ReadAll(rows, d->dataVersion); }

bool TDBISAMTable::DoChangedSinceRead() { return d->file->DataVersion() != d->dataVersion; }

bool TDBISAMTable::DoReadRow(TBookmark bookmark, StoredRow &row)
{
    row.bookmark = bookmark;
    return d->file->ReadRow(bookmark, row.values, row.version);
}

void TDBISAMTable::DoRaiseRecordDeleted() { Raise(EngineError::RecordChanged, d->path); }

void TDBISAMTable::DoLockRecord(TBookmark bookmark)
{
    if (d->tableLocks > 0)
        return; // the table lock covers it
    LockFile &locks = *d->locks;
    if (!WithRetries(SessionName, [&] { return locks.TryRecordLock(bookmark); }))
        Raise(locks.TableLockedElsewhere() ? EngineError::TableLocked : EngineError::RecordLocked, d->path);
}

void TDBISAMTable::DoUnlockRecord(TBookmark bookmark)
{
    if (d->tableLocks > 0 || !d->locks)
        return; // under the table lock the byte stays locked until UnlockTable
    d->locks->UnlockRecord(bookmark);
}

void TDBISAMTable::DoUpdateRow(StoredRow &row) { d->file->Update(row.bookmark, row.values, row.version); }

TDataSet::TBookmark TDBISAMTable::DoInsertRow(StoredRow &row)
{
    LockFile &locks = *d->locks;
    const bool ownTableLock = d->tableLocks > 0;
    if (!ownTableLock && !WithRetries(SessionName, [&] { return locks.TryWriteLock(); }))
        Raise(EngineError::TableLocked, d->path);
    try {
        const TBookmark bookmark = d->file->Insert(row.values, row.version);
        if (!ownTableLock)
            locks.UnlockWrite();
        return bookmark;
    } catch (...) {
        if (!ownTableLock)
            locks.UnlockWrite();
        throw;
    }
}

void TDBISAMTable::DoDeleteRow(TBookmark bookmark) { d->file->Delete(bookmark); }

// ---- locks ----

void TDBISAMTable::LockTable()
{
    CheckActive();
    if (d->tableLocks == 0) {
        LockFile &locks = *d->locks;
        if (!WithRetries(SessionName, [&] { return locks.TryTableLock(); }))
            Raise(EngineError::TableLocked, d->path);
    }
    ++d->tableLocks;
}

void TDBISAMTable::UnlockTable()
{
    if (!Active() || d->tableLocks == 0)
        return;
    if (--d->tableLocks == 0)
        d->locks->UnlockTable(LockedBookmark()); // a pending edit keeps its record lock
}

bool TDBISAMTable::RecordIsLocked() const
{
    CheckActive();
    const TBookmark bookmark = CurrentBookmark();
    if (bookmark == 0)
        return false; // no stored record: a table without rows, or a new row
    if (d->tableLocks > 0 || LockedBookmark() == bookmark)
        return true;
    return d->locks->RecordLockedElsewhere(bookmark);
}

// ---- definitions and properties ----

void TDBISAMTable::CreateTable()
{
    const QString existing = FullPath();
    const QFileInfo info(existing);
    if (!QFileInfo(info.path()).isDir())
        Raise(EngineError::FolderNotFound, info.path());
    if (info.exists())
        Raise(EngineError::TableExists, existing);
    // A new table keeps the spelling it was given (FullPath found no other).
    const Definition definition = definitionFrom(FieldDefs, IndexDefs);
    ValidateDefinition(definition, existing);
    // An exclusive table object keeps the new table to itself until it restructures or opens it
    // (or is freed), so that another program finds it only with its layout complete. Another
    // program creating the same table right now is waited for; its table then exists.
    d->creationLock.reset();
    std::unique_ptr<LockFile> lock;
    if (Exclusive) {
        lock = TakeExclusive(existing, SessionName);
        if (QFileInfo::exists(existing))
            Raise(EngineError::TableExists, existing);
    }
    WriteTableFile(existing, false, definition, 0, {});
    d->creationLock = std::move(lock);
}

void TDBISAMTable::RestructureTable(int languageId, int sortId, int userMajorVersion, int userMinorVersion,
                                    bool encrypted, const QString &password, const QString &description,
                                    int blobBlockSize, int lastAutoIncValue, bool suppressBackups)
{
    Q_UNUSED(password); // only an encrypted table would have one, and encryption is refused
    const QString path = FullPath();
    if (Active())
        Raise(EngineError::TableIsOpen, path);
    CheckTableFile(path);
    CheckTableHeader(path, EngineError::TableCorrupt);

    Definition definition;
    for (const TRestructureFieldDef &field : RestructureFieldDefs)
        definition.fields.push_back({field.Name, field.DataType, field.DataType == ftString ? field.Size : 0,
                                     field.Required, field.Description, field.DefaultValue});
    for (const TIndexDef &index : RestructureIndexDefs)
        definition.indexes.push_back(index);
    TTableProperties &p = definition.properties;
    p.LanguageID = languageId;
    p.SortID = sortId;
    p.UserMajorVersion = userMajorVersion;
    p.UserMinorVersion = userMinorVersion;
    p.Encrypted = encrypted;
    p.Description = description;
    p.BlobBlockSize = blobBlockSize;
    ValidateDefinition(definition, path); // before the table is touched

    const std::unique_ptr<LockFile> locks =
        d->creationLock ? std::move(d->creationLock) : TakeExclusive(path, SessionName);
    auto old = TableFile::Open(path, true);
    std::vector<int> sourceField; // new field -> old field, -1 for a new one
    for (const TRestructureFieldDef &field : RestructureFieldDefs) {
        const int from = field.FieldNo - 1;
        sourceField.push_back(from >= 0 && from < static_cast<int>(old->Def().fields.size()) ? from : -1);
    }

    // Records keep their values by field number, brought to the new types and sizes.
    std::vector<PackedRow> oldRows;
    qint64 dataVersion = 0;
    old->ReadAll(oldRows, dataVersion);
    qint64 last = old->LastAutoInc();
    RowList rows;
    rows.reserve(oldRows.size());
    int autoInc = -1;
    for (size_t i = 0; i < definition.fields.size(); ++i) {
        if (definition.fields[i].type == ftAutoInc)
            autoInc = static_cast<int>(i);
    }
    for (const PackedRow &oldRow : oldRows) {
        std::vector<QVariant> values(definition.fields.size());
        for (size_t i = 0; i < values.size(); ++i) {
            if (sourceField[i] < 0)
                continue;
            const FieldDefinition &field = definition.fields[i];
            try {
                const auto from = static_cast<size_t>(sourceField[i]);
                values[i] = NormaliseFieldValue(field.type, field.size, oldRow.Value(from, old->Def().fields[from].type));
            } catch (const rtl::Exception &) {
                values[i] = QVariant(); // a value the new type cannot hold
            }
        }
        if (autoInc >= 0) {
            QVariant &id = values[static_cast<size_t>(autoInc)];
            if (id.isNull())
                id = static_cast<int>(++last); // a field that became auto-increment numbers its records
            last = std::max(last, id.toLongLong());
        }
        rows.emplace_back(oldRow.Bookmark(), std::move(values));
    }
    if (lastAutoIncValue != -1)
        last = lastAutoIncValue;
    old.reset();

    if (!suppressBackups) {
        // The previous file stays beside the table as "<file>.old".
        const QByteArray backup = QFile::encodeName(path + QStringLiteral(".old"));
        ::unlink(backup.constData());
        if (::link(QFile::encodeName(path).constData(), backup.constData()) != 0)
            Raise(EngineError::WriteFailed, path + QStringLiteral(".old"),
                  QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    WriteTableFile(path, true, definition, last, rows);
}

namespace {

// The stored definition and the last auto-increment value of a table, read under a shared open
// lock when the object does not have the table open.
Definition readDefinition(TableFile *openFile, const QString &path, const QString &sessionName, qint64 &lastAutoInc,
                          std::unique_ptr<LockFile> &creationLock)
{
    creationLock.reset();
    if (openFile) {
        lastAutoInc = openFile->LastAutoInc();
        return openFile->Def();
    }
    CheckTableFile(path);
    CheckTableHeader(path, EngineError::TableCorrupt);
    LockFile locks(path);
    if (!WithRetries(sessionName, [&locks] { return locks.TryOpenLock(false); }))
        Raise(EngineError::TableInUse, path, QStringLiteral(" (it is opened exclusively)"));
    const auto file = TableFile::Open(path, false);
    lastAutoInc = file->LastAutoInc();
    return file->Def();
}

} // namespace

void TDBISAMTable::UpdateFieldDefs()
{
    qint64 last = 0;
    const Definition definition = readDefinition(Active() ? d->file.get() : nullptr, FullPath(), SessionName, last, d->creationLock);
    FieldDefs.Clear();
    for (const FieldDefinition &field : definition.fields)
        FieldDefs.Add(field.name, field.type, field.size, field.required);
}

void TDBISAMTable::UpdateIndexDefs()
{
    qint64 last = 0;
    const Definition definition = readDefinition(Active() ? d->file.get() : nullptr, FullPath(), SessionName, last, d->creationLock);
    IndexDefs.Clear();
    for (const TIndexDef &index : definition.indexes)
        IndexDefs.DefList<TIndexDef>::Add(index);
}

TTableProperties TDBISAMTable::GetTableProperties() const
{
    qint64 last = 0;
    const Definition definition = readDefinition(Active() ? d->file.get() : nullptr, FullPath(), SessionName, last, d->creationLock);
    TTableProperties properties = definition.properties;
    properties.LastAutoIncValue = static_cast<int>(last);
    return properties;
}

// ---- repair and empty ----

void TDBISAMTable::RepairTable()
{
    const QString path = FullPath();
    if (Active())
        Raise(EngineError::TableIsOpen, path);
    d->creationLock.reset();
    RepairTableFile(path, SessionName);
}

void TDBISAMTable::EmptyTable()
{
    if (!Active() || !Exclusive)
        Raise(EngineError::NotExclusive, Active() ? d->path : FullPath());
    if (InsidePost())
        return;
    if (State() != dsBrowse)
        Cancel(); // the pending row would go with the rest
    d->file->DeleteAll();
    ClearRows();
}

} // namespace db
