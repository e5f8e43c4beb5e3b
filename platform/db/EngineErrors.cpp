// The engine's errors: one table of numbers and texts, and the mapping of SQLite's failures onto
// them. %1 is the table file or field concerned, %2 a second detail (a table, the system's reason).
#include "Engine.h"

#include <sqlite3.h>

namespace db {

namespace {

// One entry of the message table: an engine error code and its text, with %1 and %2 as the places
// for the two details.
struct ErrorText {
    EngineError code;
    const char *text;
};

constexpr ErrorText ErrorTexts[] = {
    {EngineError::TableNotFound, "The table file '%1' does not exist or is not a file"},
    {EngineError::FolderNotFound, "The folder '%1' of the table does not exist or is not a folder"},
    {EngineError::AccessDenied, "Access to the table file '%1' is denied%2"},
    {EngineError::TableCorrupt, "The table file '%1' is damaged or is not a table%2"},
    {EngineError::RecordLocked, "The record is locked by another table object or program in table '%1'"},
    {EngineError::TableLocked, "The table '%1' is locked by another table object or program"},
    {EngineError::TableInUse, "The table '%1' is in use by another table object or program%2"},
    {EngineError::NotExclusive, "Operation not allowed: table '%1' must be opened exclusively"},
    {EngineError::RecordChanged, "The record has been deleted by another table object or program in table '%1'"},
    {EngineError::TableExists, "A file or folder named '%1' already exists"},
    {EngineError::RequiredValue, "Field '%1' of table '%2' must have a value"},
    {EngineError::InvalidDefinition, "Invalid definition for table '%1': %2"},
    {EngineError::RepairFailed, "The table file '%1' cannot be repaired: nothing of it can be read%2"},
    {EngineError::WriteFailed, "Cannot write to the table file '%1'%2"},
    {EngineError::KeyViolation, "Duplicate key in a unique index of table '%1'"},
    {EngineError::TableIsOpen, "The table '%1' must be closed for this operation"},
    {EngineError::SessionNotFound, "The session '%1' does not exist"},
    {EngineError::NotSupported, "Table '%1': %2 is not supported"},
};

// Builds the full message. The code is looked up by a linear scan of ErrorTexts. The details are
// then put into the text.
QString buildMessage(EngineError code, const QString &detail, const QString &detail2)
{
    // A code that has no entry in the table still gets a message, with both placeholders, so the
    // details are not lost.
    QString text = QStringLiteral("Unknown error for '%1'%2");
    for (const ErrorText &entry : ErrorTexts) {
        if (entry.code == code) {
            text = QString::fromUtf8(entry.text);
            break;
        }
    }
    // Placed one after the other, so a "%" in a file name is never read as a placeholder.
    const qsizetype first = text.indexOf(QLatin1String("%1"));
    if (first >= 0)
        text.replace(first, 2, detail);
    // The search for %2 starts after the inserted detail. For example, with detail "x%2", the text
    // "...'%1' is denied%2" becomes "...'x%2' is denied%2". The search then begins past "x%2", so
    // only the trailing placeholder receives detail2.
    const qsizetype second = text.indexOf(QLatin1String("%2"), first >= 0 ? first + detail.size() : 0);
    if (second >= 0)
        text.replace(second, 2, detail2);
    // Every message is prefixed with the numeric value of the code, so callers can tell errors
    // apart by number as well as by text.
    return QStringLiteral("DBISAM Engine Error # %1 ").arg(static_cast<int>(code)) + text;
}

} // namespace

// The numeric code is kept beside the text, so a handler can test it without parsing the message.
EDBISAMEngineError::EDBISAMEngineError(EngineError code, const QString &detail, const QString &detail2)
    : rtl::EDatabaseError(buildMessage(code, detail, detail2)), code_(static_cast<int>(code))
{
}

namespace engine {

void Raise(EngineError code, const QString &detail, const QString &detail2)
{
    throw EDBISAMEngineError(code, detail, detail2);
}

void RaiseSqlite(int rc, sqlite3 *db, const QString &path)
{
    // With a connection, SQLite's last message for that connection is used. Without one (for
    // example, when no handle exists yet), the generic text for the result code is used.
    const QString reason = QStringLiteral(" (%1)").arg(
        QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    // Only the low byte is compared here, so an extended result code (SQLITE_CORRUPT_VTAB, for
    // instance) falls under its primary code. Raise never returns, so no case falls through into
    // the next one.
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        Raise(EngineError::TableCorrupt, path, reason);
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        Raise(EngineError::AccessDenied, path, reason);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // A busy or locked file is reported without SQLite's reason, as the table's lock error.
        Raise(EngineError::TableLocked, path);
    case SQLITE_CONSTRAINT:
        // The full extended code is checked here, so only unique and primary-key violations become
        // KeyViolation. Other constraint failures, such as NOT NULL or CHECK, are reported as
        // write failures with the reason.
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            Raise(EngineError::KeyViolation, path);
        Raise(EngineError::WriteFailed, path, reason);
    default:
        Raise(EngineError::WriteFailed, path, reason);
    }
}

} // namespace engine

} // namespace db
