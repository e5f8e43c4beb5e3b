// The Run key as XDG autostart entries. A value is a desktop entry file; its type is "string"
// when it is an application entry with an Exec line, and "another type" when the file is no
// desktop entry an autostart would run (not UTF-8, no [Desktop Entry] group, no Type=Application,
// no Exec line, or a folder of that name). An entry with Hidden=true is a deleted entry for the
// autostart, so it counts as no value. Writing a value sets the Exec line and keeps the rest of
// an existing entry.
#include "Registry.h"

#include "LastError.h"
#include "WholeFiles.h"

#include "files/ReadFile.h"
#include "rtl/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

const QString RunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

QString normaliseKey(QString key)
{
    key.replace(u'/', u'\\');
    const QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    return parts.join(u'\\');
}

bool validValueName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(0)) && name != u"."
           && name != u"..";
}

// ---- Exec line escaping ----
// The value text is what the Exec key means; the file holds it escaped so that any text
// round-trips: "%" doubled, `"`-quoted parts with their reserved characters escaped, then the
// escapes of a desktop entry string (a line break can never start a new line in the file).

// The escapes of a desktop entry string value.
QString escapeString(const QString &s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\\')
            out += u"\\\\";
        else if (c == u'\n')
            out += u"\\n";
        else if (c == u'\r')
            out += u"\\r";
        else if (c == u'\t')
            out += u"\\t";
        else if (c == u' ' && (i == 0 || i == s.size() - 1))
            out += u"\\s"; // blanks at either end would be trimmed away
        else
            out += c;
    }
    return out;
}

QString execFromValue(const QString &value)
{
    QString quoted;
    bool inQuotes = false;
    for (QChar c : value) {
        if (c == u'"')
            inQuotes = !inQuotes;
        else if (inQuotes && (c == u'`' || c == u'$' || c == u'\\'))
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return escapeString(quoted);
}

QString valueFromExec(const QString &exec)
{
    QString unescaped;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == u'\\' && i + 1 < exec.size()) {
            const QChar n = exec[++i];
            if (n == u's')
                unescaped += u' ';
            else if (n == u'n')
                unescaped += u'\n';
            else if (n == u't')
                unescaped += u'\t';
            else if (n == u'r')
                unescaped += u'\r';
            else if (n == u'\\')
                unescaped += u'\\';
            else
                unescaped += QString(c) + n;
        } else {
            unescaped += c;
        }
    }
    QString out;
    bool inQuotes = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (c == u'"') {
            inQuotes = !inQuotes;
            out += c;
        } else if (inQuotes && c == u'\\' && i + 1 < unescaped.size()
                   && QStringView(u"`$\\\"").contains(unescaped[i + 1])) {
            out += unescaped[++i];
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            out += u'%';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// ---- the entries ----

struct Entry {
    enum State { Missing, Text, OtherType, Hidden } state = Missing;
    QString text;
    QString path; // the file that holds the value, when it exists
};

QString entryPath(const QString &folder, const QString &name)
{
    // Value names do not depend on case; an existing entry keeps its spelling.
    const QString wanted = name + QStringLiteral(".desktop");
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (names.contains(wanted))
        return folder + u'/' + wanted;
    for (const QString &n : names)
        if (n.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder + u'/' + n;
    return folder + u'/' + wanted;
}

Entry lookup(const QString &folder, const QString &name)
{
    Entry entry;
    if (!validValueName(name))
        return entry;
    entry.path = entryPath(folder, name);
    QFileInfo info(entry.path);
    if (!info.exists() && !info.isSymLink())
        return entry;
    if (!info.isFile()) {
        entry.state = Entry::OtherType;
        return entry;
    }
    QByteArray data;
    if (!detail::ReadWholeFile(entry.path, data)) {
        entry.state = Entry::OtherType;
        return entry;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (utf8.hasError()) {
        entry.state = Entry::OtherType;
        return entry;
    }
    bool inMainGroup = false, sawMainGroup = false, haveExec = false;
    QString type, exec, hidden;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            inMainGroup = trimmed == u"[Desktop Entry]" && !sawMainGroup;
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"Type")
            type = value;
        else if (key == u"Exec") {
            exec = value;
            haveExec = true;
        } else if (key == u"Hidden")
            hidden = value;
    }
    if (!sawMainGroup || type != u"Application" || !haveExec) {
        entry.state = Entry::OtherType;
        return entry;
    }
    if (hidden == u"true") {
        entry.state = Entry::Hidden;
        return entry;
    }
    entry.state = Entry::Text;
    entry.text = valueFromExec(exec);
    return entry;
}

// The entry in data with its Exec line set to exec; every other line stays as it was, so that
// what a desktop added (a switch that turns the autostart off, a delay, the desktops it runs in)
// survives. Type and Name are added when missing; a Type other than Application and Hidden=true
// go, so that the entry reads back as the value just written. Data that is no UTF-8 text is no
// entry to keep: a new one replaces it.
QByteArray withExec(const QByteArray &data, const QString &name, const QString &exec)
{
    const QByteArray execLine = "Exec=" + exec.toUtf8();
    QByteArrayList lines;
    if (files::IsUtf8(data) && !data.isEmpty()) {
        lines = data.split('\n');
        if (data.endsWith('\n'))
            lines.removeLast();
    }

    qsizetype header = -1, end = lines.size(), firstGroup = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray t = lines[i].trimmed();
        if (!t.startsWith('['))
            continue;
        if (firstGroup < 0)
            firstGroup = i;
        if (header < 0 && t == "[Desktop Entry]")
            header = i;
        else if (header >= 0 && end == lines.size())
            end = i;
    }
    if (header < 0) {
        const qsizetype at = firstGroup < 0 ? lines.size() : firstGroup;
        const QByteArrayList entry{"[Desktop Entry]", "Type=Application", "Name=" + escapeString(name).toUtf8(),
                                   execLine};
        for (qsizetype i = 0; i < entry.size(); ++i)
            lines.insert(at + i, entry[i]);
    } else {
        const QByteArray cr = lines[header].endsWith('\r') ? "\r" : "";
        bool haveType = false, haveName = false, haveExec = false;
        for (qsizetype i = header + 1; i < end;) {
            const QByteArray &line = lines[i];
            const qsizetype eq = line.indexOf('=');
            const QByteArray key = eq < 0 || line.trimmed().startsWith('#') ? QByteArray() : line.left(eq).trimmed();
            const QByteArray value = line.mid(eq + 1).trimmed();
            const QByteArray lineCr = line.endsWith('\r') ? "\r" : "";
            if ((key == "Exec" && haveExec) || (key == "Hidden" && value == "true")) {
                lines.removeAt(i);
                --end;
                continue;
            }
            if (key == "Exec") {
                lines[i] = execLine + lineCr;
                haveExec = true;
            } else if (key == "Type") {
                if (value != "Application")
                    lines[i] = "Type=Application" + lineCr;
                haveType = true;
            } else if (key == "Name") {
                haveName = true;
            }
            ++i;
        }
        QByteArrayList missing;
        if (!haveType)
            missing << "Type=Application" + cr;
        if (!haveName)
            missing << "Name=" + escapeString(name).toUtf8() + cr;
        if (!haveExec)
            missing << execLine + cr;
        for (qsizetype i = 0; i < missing.size(); ++i)
            lines.insert(header + 1 + i, missing[i]);
    }
    return lines.join('\n') + '\n';
}

bool isFolder(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool mayWriteIn(const QString &folder)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool makeFolder(const QString &folder)
{
    // Every missing folder on the way, as a new key below existing ones.
    const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString &p : parts) {
        path += u'/' + p;
        if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0 && errno != EEXIST) {
            SetLastErrorFromErrno(errno, path);
            return false;
        }
    }
    if (!isFolder(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

} // namespace

QString AutostartFolder()
{
    QString base = QStringLiteral("/etc/xdg");
    // Relative entries are invalid in the list and are skipped.
    const QStringList dirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS")).split(u':', Qt::SkipEmptyParts);
    for (const QString &d : dirs)
        if (d.startsWith(u'/')) {
            base = d;
            break;
        }
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/autostart");
}

void TRegistry::SetRootKey(HKEY root)
{
    CloseKey();
    root_ = root;
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    QString path = normaliseKey(key);
    if (!key.startsWith(u'\\') && !key.startsWith(u'/') && open_)
        path = normaliseKey(RunKey + u'\\' + path); // below the Run key there is nothing
    CloseKey();
    if (root_ != HKEY_LOCAL_MACHINE || path.compare(RunKey, Qt::CaseInsensitive) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const bool wantsWrite = (access_ & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
    const QString folder = AutostartFolder();
    if (!isFolder(folder)) {
        if (!canCreate || !wantsWrite) {
            SetLastError(QFileInfo::exists(folder) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
            return false;
        }
        if (!makeFolder(folder))
            return false;
    }
    if (wantsWrite && !mayWriteIn(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    open_ = true;
    writable_ = wantsWrite;
    SetLastError(ERROR_SUCCESS);
    return true;
}

void TRegistry::CloseKey()
{
    open_ = false;
    writable_ = false;
}

QString TRegistry::ReadString(const QString &name)
{
    if (!open_)
        return QString();
    const Entry entry = lookup(AutostartFolder(), name);
    if (entry.state == Entry::OtherType)
        throw ERegistryException(rtl::Fmt(QString::fromUtf8(rtl::msg::InvalidRegType), name));
    return entry.state == Entry::Text ? entry.text : QString();
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    const auto fail = [&] {
        throw ERegistryException(rtl::Fmt(QString::fromUtf8(rtl::msg::RegSetDataFailed), name));
    };
    if (!open_ || !writable_ || !validValueName(name)) {
        SetLastError(open_ && validValueName(name) ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        fail();
    }
    const QString path = entryPath(AutostartFolder(), name);
    QByteArray old;
    if (QFileInfo(path).isFile() && !detail::ReadWholeFile(path, old))
        fail();
    const QByteArray content = withExec(old, name, execFromValue(value));
    files::AtomicWriteOptions options;
    options.newFileMode = 0644; // every user's session reads the system-wide entries
    options.ignoreUmask = true;
    if (!detail::WriteFileAtomically(path, content, options))
        fail();
}

bool TRegistry::DeleteValue(const QString &name)
{
    if (!open_ || !writable_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const Entry entry = lookup(AutostartFolder(), name);
    if (entry.state == Entry::Missing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (::unlink(QFile::encodeName(entry.path).constData()) != 0) {
        SetLastErrorFromErrno(errno, entry.path);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool TRegistry::ValueExists(const QString &name)
{
    if (!open_)
        return false;
    const Entry::State state = lookup(AutostartFolder(), name).state;
    return state == Entry::Text || state == Entry::OtherType;
}

TRegDataType TRegistry::GetDataType(const QString &name)
{
    if (!open_)
        return TRegDataType::rdUnknown;
    switch (lookup(AutostartFolder(), name).state) {
    case Entry::Text:
        return TRegDataType::rdString;
    case Entry::OtherType:
        return TRegDataType::rdBinary;
    default:
        return TRegDataType::rdUnknown;
    }
}

} // namespace win32
