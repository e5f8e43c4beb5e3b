// Profile strings on plain ini files, and TIniFile on them. The file is kept as its lines of
// bytes: a write changes, adds or removes only the lines of the key or section it is about, so
// comments, blank lines, other sections and their order survive byte for byte. Text is UTF-8,
// or, where it is no valid UTF-8, the Windows code page 1252 that files from Windows are in; a
// file in that code page gets its new lines in it too.
#include "IniFiles.h"

#include "LastError.h"
#include "WholeFiles.h"

#include "files/ReadFile.h"
#include "rtl/Messages.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace win32 {

namespace {

constexpr int MaxValueChars = 2047; // the class library reads through a buffer of 2048

struct Line {
    enum Kind { Other, Section, Key };
    QByteArray raw; // as in the file, without '\n' (a '\r' of a CRLF file stays)
    Kind kind = Other;
    QString name;     // section name or key, trimmed
    QByteArray value; // the raw text after '=' of a key line
};

struct IniText {
    std::vector<Line> lines;
    bool endsWithNewline = false;
    bool crlf = false;
    bool codePage = false; // the file is no valid UTF-8: it is in the Windows code page
};

// ---- text encoding ----

// Code page 1252 from 0x80 to 0x9F; the rest of it is Latin-1. The five bytes it leaves
// undefined stand for the control characters of the same number, as Windows reads them.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeText(const QByteArray &bytes)
{
    if (files::IsUtf8(bytes))
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        text += QChar(u >= 0x80 && u < 0xA0 ? Cp1252High[u - 0x80] : char16_t(u));
    }
    return text;
}

// The text in code page 1252; false when it holds a character the code page lacks.
bool encodeCp1252(const QString &text, QByteArray &bytes)
{
    bytes.clear();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes += char(u);
            continue;
        }
        const char16_t *found = std::find(std::begin(Cp1252High), std::end(Cp1252High), u);
        if (found == std::end(Cp1252High))
            return false;
        bytes += char(0x80 + (found - Cp1252High));
    }
    return true;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString cutToMaxChars(const QString &s)
{
    qsizetype i = 0;
    for (int chars = 0; i < s.size() && chars < MaxValueChars; ++chars)
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    return s.left(i);
}

Line parseLine(const QByteArray &raw, bool first)
{
    Line line;
    line.raw = raw;
    QByteArray text = raw.endsWith('\r') ? raw.chopped(1) : raw;
    if (first && text.startsWith("\xEF\xBB\xBF"))
        text = text.mid(3); // byte order mark of editors that write one
    const QString decoded = trimBlanks(decodeText(text));
    if (decoded.startsWith(u'[')) {
        const qsizetype close = decoded.indexOf(u']');
        line.kind = Line::Section;
        line.name = trimBlanks(decoded.mid(1, close < 0 ? -1 : close - 1));
    } else if (decoded.startsWith(u';')) {
        line.kind = Line::Other;
    } else if (const int eq = text.indexOf('='); eq >= 0) {
        line.kind = Line::Key;
        line.name = trimBlanks(decodeText(text.left(eq)));
        line.value = text.mid(eq + 1);
    }
    return line;
}

IniText parse(const QByteArray &data)
{
    IniText ini;
    if (data.isEmpty())
        return ini;
    QList<QByteArray> raws = data.split('\n');
    if (data.endsWith('\n')) {
        raws.removeLast();
        ini.endsWithNewline = true;
    }
    for (qsizetype i = 0; i < raws.size(); ++i)
        ini.lines.push_back(parseLine(raws[i], i == 0));
    ini.crlf = !raws.isEmpty() && raws.first().endsWith('\r');
    ini.codePage = !files::IsUtf8(data);
    return ini;
}

QByteArray serialize(const IniText &ini)
{
    QByteArray out;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        out += ini.lines[i].raw;
        if (i + 1 < ini.lines.size() || ini.endsWithNewline)
            out += '\n';
    }
    return out;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the first header of section, or -1.
int findSection(const IniText &ini, const QString &section)
{
    const QString wanted = trimBlanks(section);
    for (size_t i = 0; i < ini.lines.size(); ++i)
        if (ini.lines[i].kind == Line::Section && sameName(ini.lines[i].name, wanted))
            return int(i);
    return -1;
}

// One past the last line of the section whose header is at header.
int sectionEnd(const IniText &ini, int header)
{
    int i = header + 1;
    while (i < int(ini.lines.size()) && ini.lines[i].kind != Line::Section)
        ++i;
    return i;
}

QString valueText(const QByteArray &raw)
{
    QString v = trimBlanks(decodeText(raw));
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return cutToMaxChars(v);
}

bool readIni(const QString &fileName, IniText &ini)
{
    QByteArray data;
    if (!detail::ReadWholeFile(files::ExistingSpelling(fileName), data))
        return false;
    ini = parse(data);
    return true;
}

bool hasLineBreak(const QString &s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

QByteArray newLine(const IniText &ini, const QString &text)
{
    QByteArray raw;
    if (!ini.codePage || !encodeCp1252(text, raw))
        raw = text.toUtf8();
    if (ini.crlf)
        raw += '\r';
    return raw;
}

std::mutex writeMutex; // one read-modify-write at a time within the process

QString defaultText(const QString &def)
{
    QString fallback = def;
    while (!fallback.isEmpty() && isBlank(fallback.back()))
        fallback.chop(1);
    return cutToMaxChars(fallback);
}

// The value of key in section; false when the section or key is missing.
bool lookup(const IniText &ini, const QString &section, const QString &key, QString &value)
{
    const int header = findSection(ini, section);
    if (header < 0)
        return false;
    const QString wanted = trimBlanks(key);
    const int end = sectionEnd(ini, header);
    for (int i = header + 1; i < end; ++i)
        if (ini.lines[i].kind == Line::Key && sameName(ini.lines[i].name, wanted)) {
            value = valueText(ini.lines[i].value);
            return true;
        }
    return false;
}

QStringList sectionNames(const IniText &ini)
{
    QStringList names;
    for (const Line &line : ini.lines)
        if (line.kind == Line::Section && !names.contains(line.name, Qt::CaseInsensitive))
            names << line.name;
    return names;
}

QStringList sectionKeys(const IniText &ini, const QString &section)
{
    QStringList keys;
    const int header = findSection(ini, section);
    if (header < 0)
        return keys;
    const int end = sectionEnd(ini, header);
    for (int i = header + 1; i < end; ++i)
        if (ini.lines[i].kind == Line::Key && !keys.contains(ini.lines[i].name, Qt::CaseInsensitive))
            keys << ini.lines[i].name;
    return keys;
}

// A line break would start a new line in the file: another key or section than the caller's.
bool writable(const QString &section, const QString &key, const QString &value)
{
    return !(hasLineBreak(section) || section.contains(u']') || hasLineBreak(key) || key.contains(u'=')
             || trimBlanks(key).startsWith(u'[') || trimBlanks(key).startsWith(u';') || hasLineBreak(value));
}

// Changes the lines of one key or section as WritePrivateProfileString does; false when nothing
// had to change (removing what is not there).
bool applyWrite(IniText &ini, const QString &section, const QString &key, const QString &value)
{
    const int header = findSection(ini, section);
    if (key.isNull()) {
        if (header < 0)
            return false;
        // Every section of that name goes, so that no later one of it shows through.
        for (int h = header; h >= 0; h = findSection(ini, section))
            ini.lines.erase(ini.lines.begin() + h, ini.lines.begin() + sectionEnd(ini, h));
        return true;
    }
    if (value.isNull()) {
        if (header < 0)
            return false;
        const QString wanted = trimBlanks(key);
        bool removed = false;
        for (int i = sectionEnd(ini, header) - 1; i > header; --i)
            if (ini.lines[i].kind == Line::Key && sameName(ini.lines[i].name, wanted)) {
                ini.lines.erase(ini.lines.begin() + i);
                removed = true;
            }
        return removed;
    }
    if (header < 0) {
        ini.lines.push_back(parseLine(newLine(ini, u'[' + section + u']'), ini.lines.empty()));
        ini.lines.push_back(parseLine(newLine(ini, key + u'=' + value), false));
        ini.endsWithNewline = true;
        return true;
    }
    const QString wanted = trimBlanks(key);
    const int end = sectionEnd(ini, header);
    int lastKey = header;
    for (int i = header + 1; i < end; ++i) {
        Line &line = ini.lines[i];
        if (line.kind != Line::Key)
            continue;
        lastKey = i;
        if (sameName(line.name, wanted)) {
            // A value that reads as the one there (the start-up writes back what it read) leaves
            // the line as it stands; otherwise the key keeps its spelling and the value changes.
            if (valueText(line.value) == valueText(value.toUtf8()))
                return false;
            line = parseLine(newLine(ini, line.name + u'=' + value), i == 0);
            return true;
        }
    }
    ini.lines.insert(ini.lines.begin() + lastKey + 1, parseLine(newLine(ini, key + u'=' + value), false));
    if (lastKey + 1 == int(ini.lines.size()) - 1)
        ini.endsWithNewline = true;
    return true;
}


} // namespace

QString GetPrivateProfileString(const QString &section, const QString &key, const QString &def,
                                const QString &fileName)
{
    IniText ini;
    if (!readIni(fileName, ini))
        return defaultText(def);
    QString value;
    if (!lookup(ini, section, key, value)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return defaultText(def);
    }
    return value;
}

bool WritePrivateProfileString(const QString &section, const QString &key, const QString &value,
                               const QString &fileName)
{
    if (!writable(section, key, value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard<std::mutex> lock(writeMutex);
    const QString path = files::ExistingSpelling(fileName);
    IniText ini;
    if (!readIni(path, ini)) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return false; // a folder where the file should be, no rights, a missing folder
    }
    if (!applyWrite(ini, section, key, value)) {
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    return detail::WriteFileAtomically(path, serialize(ini));
}

QStringList GetPrivateProfileSectionNames(const QString &fileName)
{
    IniText ini;
    return readIni(fileName, ini) ? sectionNames(ini) : QStringList();
}

QStringList GetPrivateProfileSectionKeys(const QString &section, const QString &fileName)
{
    IniText ini;
    return readIni(fileName, ini) ? sectionKeys(ini, section) : QStringList();
}

// ---- TIniFile ----

namespace {

int digitOf(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (hex && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (hex && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// A whole number as the class library reads it: optional sign, then decimal digits or "$" and
// hexadecimal digits; out of range or anything else is no number.
bool parseInteger(QString text, int &result)
{
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text = u'$' + text.mid(2);
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    const bool hex = i < text.size() && text[i] == u'$';
    if (hex)
        ++i;
    if (i == text.size())
        return false;
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitOf(text[i], hex);
        if (digit < 0)
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + quint64(digit);
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // Hexadecimal fills the 32 bits: "$FFFFFFFF" is -1.
        const qint32 bits = qint32(quint32(magnitude));
        result = negative ? -bits : bits;
        return true;
    }
    const qint64 signedValue = negative ? -qint64(magnitude) : qint64(magnitude);
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return false;
    result = int(signedValue);
    return true;
}

[[noreturn]] void raiseWriteError(const QString &fileName)
{
    throw EIniFileException(rtl::Fmt(QString::fromUtf8(rtl::msg::IniFileWriteError),
                                     QFileInfo(fileName).absoluteFilePath()));
}

} // namespace

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &def) const
{
    return GetPrivateProfileString(section, ident, def, fileName_);
}

int TIniFile::ReadInteger(const QString &section, const QString &ident, int def) const
{
    int value = 0;
    return parseInteger(ReadString(section, ident, QString()), value) ? value : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    // An empty text is written as an empty value, never as a deletion.
    if (!WritePrivateProfileString(section, ident, value.isNull() ? QStringLiteral("") : value, fileName_))
        raiseWriteError(fileName_);
}

void TIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::ReadSections(QStringList &sections) const
{
    sections = GetPrivateProfileSectionNames(fileName_);
}

void TIniFile::ReadSection(const QString &section, QStringList &idents) const
{
    idents = GetPrivateProfileSectionKeys(section, fileName_);
}

bool TIniFile::SectionExists(const QString &section) const
{
    // A section counts once it holds a key, as the class library sees it through ReadSection.
    return !GetPrivateProfileSectionKeys(section, fileName_).isEmpty();
}

void TIniFile::EraseSection(const QString &section)
{
    if (!WritePrivateProfileString(section, QString(), QString(), fileName_))
        raiseWriteError(fileName_);
}

void TIniFile::DeleteKey(const QString &section, const QString &ident)
{
    WritePrivateProfileString(section, ident, QString(), fileName_);
}

// ---- TMemIniFile ----

struct TMemIniFile::Image {
    IniText ini;
    bool changed = false;
};

TMemIniFile::TMemIniFile(const QString &fileName) : fileName_(fileName), d(std::make_unique<Image>())
{
    readIni(fileName_, d->ini);
}

TMemIniFile::~TMemIniFile() = default;

QString TMemIniFile::ReadString(const QString &section, const QString &ident, const QString &def) const
{
    QString value;
    return lookup(d->ini, section, ident, value) ? value : defaultText(def);
}

int TMemIniFile::ReadInteger(const QString &section, const QString &ident, int def) const
{
    int value = 0;
    return parseInteger(ReadString(section, ident, QString()), value) ? value : def;
}

bool TMemIniFile::ReadBool(const QString &section, const QString &ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    const QString text = value.isNull() ? QStringLiteral("") : value;
    if (!writable(section, ident, text))
        raiseWriteError(fileName_);
    d->changed |= applyWrite(d->ini, section, ident, text);
}

void TMemIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void TMemIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMemIniFile::ReadSections(QStringList &sections) const
{
    sections = sectionNames(d->ini);
}

bool TMemIniFile::SectionExists(const QString &section) const
{
    return !sectionKeys(d->ini, section).isEmpty();
}

void TMemIniFile::EraseSection(const QString &section)
{
    if (!writable(section, QStringLiteral("x"), QString()))
        raiseWriteError(fileName_);
    d->changed |= applyWrite(d->ini, section, QString(), QString());
}

void TMemIniFile::UpdateFile()
{
    if (!d->changed)
        return;
    std::lock_guard<std::mutex> lock(writeMutex);
    // The image is written whole: lines another writer changed since it was read are replaced.
    if (!detail::WriteFileAtomically(files::ExistingSpelling(fileName_), serialize(d->ini)))
        raiseWriteError(fileName_);
    d->changed = false;
}

} // namespace win32
