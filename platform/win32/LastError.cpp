// The per-thread last error, the errno translation and the table of system texts.
#include "LastError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace win32 {

namespace {

// Each thread keeps its own code, so a failure set on one thread never changes what GetLastError
// returns on another; a new thread starts at ERROR_SUCCESS.
thread_local DWORD lastError = ERROR_SUCCESS;

// One entry of the text table; findText returns the text of the first entry whose code matches.
struct SystemText {
    DWORD code;
    const char *text;
};

// The system's own texts for the codes this layer can set, in the system's language (German).
constexpr SystemText systemTexts[] = {
    {ERROR_SUCCESS, "Der Vorgang wurde erfolgreich beendet."},
    {ERROR_INVALID_FUNCTION, "Unzulässige Funktion."},
    {ERROR_FILE_NOT_FOUND, "Die angegebene Datei wurde nicht gefunden."},
    {ERROR_PATH_NOT_FOUND, "Der angegebene Pfad wurde nicht gefunden."},
    {ERROR_TOO_MANY_OPEN_FILES, "Zu viele Dateien sind geöffnet."},
    {ERROR_ACCESS_DENIED, "Zugriff verweigert"},
    {ERROR_INVALID_HANDLE, "Das Handle ist ungültig."},
    {ERROR_NOT_ENOUGH_MEMORY, "Für diesen Befehl ist nicht genügend Speicher verfügbar."},
    {ERROR_BAD_FORMAT, "Es wurde versucht, ein Programm mit einem falschen Format zu laden."},
    {ERROR_INVALID_DATA, "Die Daten sind unzulässig."},
    {ERROR_WRITE_PROTECT, "Der Datenträger ist schreibgeschützt."},
    {ERROR_GEN_FAILURE, "Ein an das System angeschlossenes Gerät funktioniert nicht."},
    {ERROR_SHARING_VIOLATION,
     "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird."},
    {ERROR_NOT_SUPPORTED, "Die Anforderung wird nicht unterstützt."},
    {ERROR_FILE_EXISTS, "Die Datei ist bereits vorhanden."},
    {ERROR_INVALID_PARAMETER, "Falscher Parameter."},
    {ERROR_BUFFER_OVERFLOW, "Der Dateiname ist zu lang."},
    {ERROR_DISK_FULL, "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."},
    {ERROR_INSUFFICIENT_BUFFER, "Der an einen Systemaufruf übergebene Datenbereich ist zu klein."},
    {ERROR_INVALID_NAME, "Die Syntax für den Dateinamen, Verzeichnisnamen oder die Datenträgerbezeichnung ist falsch."},
    {ERROR_DIR_NOT_EMPTY, "Das Verzeichnis ist nicht leer."},
    {ERROR_BAD_EXE_FORMAT, "Die Anwendung ist keine zulässige ausführbare Datei."},
    {ERROR_FILENAME_EXCED_RANGE, "Der Dateiname oder die Erweiterung ist zu lang."},
    {ERROR_DIRECTORY, "Der Verzeichnisname ist ungültig."},
    {ERROR_MR_MID_NOT_FOUND, "Zu dieser Meldungsnummer ist kein Meldungstext vorhanden."},
    {ERROR_IO_DEVICE, "Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt werden."},
    {ERROR_NO_ASSOCIATION, "Der angegebenen Datei ist keine Anwendung zugeordnet."},
    {ERROR_NOT_ALL_ASSIGNED, "Nicht alle Berechtigungen oder Gruppen, auf die verwiesen wird, sind dem Aufrufer zugewiesen."},
    {ERROR_NO_SUCH_PRIVILEGE, "Die angegebene Berechtigung ist nicht vorhanden."},
    {ERROR_PRIVILEGE_NOT_HELD, "Der Client besitzt nicht die erforderliche Berechtigung."},
    {ERROR_NO_SYSTEM_RESOURCES, "Nicht genügend Systemressourcen, um den angeforderten Dienst auszuführen."},
    {ERROR_TIMEOUT, "Der Vorgang wurde wegen Zeitüberschreitung beendet."},
};

// Searches the table from the start; null when the code has no text, which FormatMessageA turns
// into ERROR_MR_MID_NOT_FOUND.
const char *findText(DWORD code)
{
    for (const SystemText &t : systemTexts)
        if (t.code == code)
            return t.text;
    return nullptr;
}

} // namespace

DWORD GetLastError()
{
    // Reads only the calling thread's value.
    return lastError;
}

void SetLastError(DWORD code)
{
    lastError = code;
}

// Maps a POSIX errno to the nearest system code. Several errno values share one code (EACCES,
// EPERM and EISDIR all give ERROR_ACCESS_DENIED), and any value not listed becomes
// ERROR_GEN_FAILURE, so the mapping cannot be reversed.
DWORD ErrorFromErrno(int err)
{
    // Zero maps to ERROR_SUCCESS, so passing errno after a call that succeeded clears the error.
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case E2BIG:
    case EAGAIN:
        return ERROR_NO_SYSTEM_RESOURCES;
    case ENOEXEC:
    case ELIBBAD:
        return ERROR_BAD_FORMAT;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
        return ERROR_INVALID_NAME;
    case EIO:
        return ERROR_IO_DEVICE;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Sets the code from ErrorFromErrno, but tells a missing file from a missing folder for ENOENT.
void SetLastErrorFromErrno(int err, const QString &path)
{
    DWORD code = ErrorFromErrno(err);
    // Only ENOENT with a path is refined. For "/a/b/x.ini" with "/a/b" absent, stat on the folder
    // fails and the code becomes ERROR_PATH_NOT_FOUND; with "/a/b" present it stays
    // ERROR_FILE_NOT_FOUND.
    if (err == ENOENT && !path.isEmpty()) {
        // absolutePath resolves a relative name against the current directory before the folder is
        // tested.
        const QString folder = QFileInfo(path).absolutePath();
        struct stat st;
        // A folder path that exists but is no directory also counts as a missing path.
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            code = ERROR_PATH_NOT_FOUND;
    }
    SetLastError(code);
}

// Only FORMAT_MESSAGE_FROM_SYSTEM is accepted; the source, language and argument parameters are
// ignored. Returns the number of bytes written without the terminator, or 0 with the last error
// set.
DWORD FormatMessageA(DWORD flags, const void *, DWORD messageId, DWORD, char *buffer, DWORD size,
                     void *)
{
    // Clearing first leaves the caller an empty string on every failure where a buffer was given.
    if (buffer && size > 0)
        buffer[0] = '\0';
    if (flags != FORMAT_MESSAGE_FROM_SYSTEM || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char *text = findText(messageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // A CR LF is appended to the table text.
    const QByteArray message = QByteArray(text) + "\r\n";
    // Room is needed for the terminator as well, counted in bytes. A 20-byte text becomes 22 bytes
    // with CR LF and needs a size of at least 23; a size of 22 fails with
    // ERROR_INSUFFICIENT_BUFFER.
    if (DWORD(message.size()) + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Copies the terminating zero too.
    std::memcpy(buffer, message.constData(), size_t(message.size()) + 1);
    // Success leaves the last error as it was.
    return DWORD(message.size());
}

} // namespace win32
