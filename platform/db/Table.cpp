// TDBISAMTable: a data set on a table file. Opening takes the open lock (shared, or exclusive),
// editing a record its record lock; every post, delete and empty is one durable transaction.
// Creating and restructuring write a complete new file beside the table and rename it into place.
#include "DBISAM.h"
#include "Engine.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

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
    bool read = false;      // the open's read is done
    bool unreported = false; // a refresh left out damaged records and has not raised it yet
    dev_t device = 0;
    ino_t inode = 0;
    // At the open: another table object of this thread on the same file, whose read and check
    // this one takes over.
    TDBISAMTable *continueFrom = nullptr;
};

namespace {

// The open table objects, so that a second one on a file reads only what the first has not
// read. Only those of one thread are shared: a data set belongs to its thread.
struct OpenView {
    TDBISAMTable *table;
    std::thread::id thread;
    dev_t device;
    ino_t inode;
};
std::mutex viewsMutex;
std::vector<OpenView> &openViews()
{
    static auto *views = new std::vector<OpenView>; // never destroyed: tables may outlive statics
    return *views;
}
// The damaged records of each open file that a table object of this process has raised its error
// for: the program hears of each once, from whichever table object finds it first (the tick's
// refresh or the grid's), and the others leave it out without a word.
std::map<std::pair<dev_t, ino_t>, std::set<qint64>> &reportedDamage()
{
    static auto *reported = new std::map<std::pair<dev_t, ino_t>, std::set<qint64>>;
    return *reported;
}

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

// The stored definition of a restructure's fields and indexes (properties left to the caller).
Definition definitionFrom(const TRestructureFieldDefs &fields, const TRestructureIndexDefs &indexes)
{
    Definition definition;
    for (const TRestructureFieldDef &field : fields)
        definition.fields.push_back({field.Name, field.DataType, field.DataType == ftString ? field.Size : 0,
                                     field.Required, field.Description, field.DefaultValue});
    for (const TIndexDef &index : indexes)
        definition.indexes.push_back(index);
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
    // Under the open lock the file is no longer replaced (a repair or restructure needs the table
    // to itself): the file that another table object of this thread has open and has read, and
    // checked at its open, is this one.
    struct stat st = {};
    const bool identified = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    TDBISAMTable *other = nullptr;
    if (identified) {
        const std::lock_guard<std::mutex> guard(viewsMutex);
        for (const OpenView &view : openViews()) {
            if (view.thread == std::this_thread::get_id() && view.device == st.st_dev && view.inode == st.st_ino) {
                other = view.table;
                break;
            }
        }
    }
    auto file = TableFile::Open(path, other == nullptr);
    layout.clear();
    for (const FieldDefinition &field : file->Def().fields)
        layout.push_back({field.name, field.type, field.size, field.required});
    d->path = path;
    d->locks = std::move(locks);
    d->file = std::move(file);
    d->dataVersion = -1;
    d->tableLocks = 0;
    d->read = false;
    d->unreported = false;
    d->device = st.st_dev;
    d->inode = st.st_ino;
    d->continueFrom = other;
}

void TDBISAMTable::DoClose()
{
    {
        const std::lock_guard<std::mutex> guard(viewsMutex);
        auto &views = openViews();
        views.erase(std::remove_if(views.begin(), views.end(), [this](const OpenView &view) { return view.table == this; }),
                    views.end());
        const bool lastOfItsFile = std::none_of(views.begin(), views.end(), [this](const OpenView &view) {
            return view.device == d->device && view.inode == d->inode;
        });
        if (d->read && lastOfItsFile)
            reportedDamage().erase({d->device, d->inode});
    }
    d->file.reset();
    d->locks.reset(); // closing the descriptor drops every lock it held
    d->tableLocks = 0;
    d->dataVersion = -1;
    d->read = false;
    d->unreported = false;
    d->continueFrom = nullptr;
}

void TDBISAMTable::DoReadAll(PackedRows &rows)
{
    if (d->read) {
        // A refresh: damaged records are left out, and the error comes once the rows are in place.
        const std::vector<qint64> damaged = d->file->ReadAll(rows, d->dataVersion);
        if (!damaged.empty()) {
            const std::lock_guard<std::mutex> guard(viewsMutex);
            auto &reported = reportedDamage()[{d->device, d->inode}];
            for (const qint64 bookmark : damaged)
                d->unreported = reported.insert(bookmark).second || d->unreported;
        }
        return;
    }
    // The open's read. A second table object on a file starts from the rows of the first and
    // reads only what changed since; a record found damaged fails the open as a damaged table.
    TDBISAMTable *other = std::exchange(d->continueFrom, nullptr);
    if (other) {
        const std::lock_guard<std::mutex> guard(viewsMutex);
        const auto &views = openViews();
        if (std::none_of(views.begin(), views.end(), [other](const OpenView &view) { return view.table == other; }))
            other = nullptr; // closed meanwhile
    }
    if (other) {
        rows = other->StoredRows();
        d->file->ContinueFrom(*other->d->file);
    }
    if (!d->file->ReadAll(rows, d->dataVersion).empty() || !d->file->KnownDamaged().empty())
        Raise(EngineError::TableCorrupt, d->path, DamagedRecordDetail());
    d->read = true;
    if (d->device == 0 && d->inode == 0)
        return; // the file could not be told apart from others: this object shares nothing
    const std::lock_guard<std::mutex> guard(viewsMutex);
    openViews().push_back({this, std::this_thread::get_id(), d->device, d->inode});
}

void TDBISAMTable::DoReportDamage()
{
    if (std::exchange(d->unreported, false))
        Raise(EngineError::TableCorrupt, d->path, DamagedRecordDetail());
}

bool TDBISAMTable::DoChangedSinceRead() { return d->file->DataVersion() != d->dataVersion; }

TDataSet::TRowRead TDBISAMTable::DoReadRow(TBookmark bookmark, StoredRow &row)
{
    row.bookmark = bookmark;
    switch (d->file->ReadRow(bookmark, row.values, row.version)) {
    case TableFile::RowRead::Found:
        return TRowRead::Found;
    case TableFile::RowRead::Damaged: {
        // Raised now, by the edit: the other table objects need not raise it again.
        const std::lock_guard<std::mutex> guard(viewsMutex);
        reportedDamage()[{d->device, d->inode}].insert(bookmark);
        return TRowRead::Damaged;
    }
    default:
        return TRowRead::Deleted;
    }
}

void TDBISAMTable::DoRaiseRecordDeleted() { Raise(EngineError::RecordChanged, d->path); }

void TDBISAMTable::DoRaiseRecordDamaged() { Raise(EngineError::TableCorrupt, d->path, DamagedRecordDetail()); }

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
    // The write lock goes on every way out; a table lock of this object keeps covering the table.
    const auto unlock = qScopeGuard([&] {
        if (!ownTableLock)
            locks.UnlockWrite();
    });
    return d->file->Insert(row.values, row.version);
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
        // Waiting ends as soon as the table is there: the copy that made it may hold it open.
        lock = std::make_unique<LockFile>(existing);
        bool appeared = false;
        const bool locked = WithRetries(SessionName, [&] {
            appeared = QFileInfo::exists(existing);
            return appeared || lock->TryOpenLock(true);
        });
        if (appeared || QFileInfo::exists(existing))
            Raise(EngineError::TableExists, existing);
        if (!locked)
            Raise(EngineError::TableInUse, existing, QStringLiteral(" (it is needed exclusively)"));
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

    Definition definition = definitionFrom(RestructureFieldDefs, RestructureIndexDefs);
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
    PackedRows oldRows;
    qint64 dataVersion = 0;
    // Damaged records would be lost, or signed anew: the restructure does not begin.
    if (!old->ReadAll(oldRows, dataVersion).empty())
        Raise(EngineError::TableCorrupt, path, DamagedRecordDetail());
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

void TDBISAMTable::RepairTable(const TTableLayout &knownLayout)
{
    const QString path = FullPath();
    if (Active())
        Raise(EngineError::TableIsOpen, path);
    Definition known = definitionFrom(knownLayout.Fields, knownLayout.Indexes);
    known.properties = knownLayout.Properties;
    ValidateDefinition(known, path);
    d->creationLock.reset();
    RepairTableFile(path, SessionName, &known);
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
