// Profile strings on plain ini files, and TIniFile on them. The file is kept as its bytes, with
// the place of every section header beside them: a write changes, adds or removes only the lines
// of the key or section it is about, so comments, blank lines, other sections and their order
// survive byte for byte. Reading and writing cost time and memory in proportion to the file's
// size: a line is only looked at where a read or write needs it, and a section is found by its
// name's hash before its name is compared. Text is UTF-8, or, where it is no valid UTF-8, the
// Windows code page 1252 that files from Windows are in; a file in that code page gets its new
// lines in it too.
#include "IniFiles.h"

#include "LastError.h"
#include "WholeFiles.h"

#include "files/ReadFile.h"
#include "rtl/Messages.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

namespace win32 {

namespace {

constexpr int MaxValueChars = 2047; // the class library reads through a buffer of 2048

// A section header in the file: where its line starts, and the hash of its name folded as names
// are compared (without regard to case).
struct SectionAt {
    qsizetype header = 0;
    size_t key = 0;
};

struct IniText {
    QByteArray data;                 // the file's bytes
    std::vector<SectionAt> sections; // every header line, in file order
    // The last line ends with a line break. Without one, the text after the last break is the
    // last line, an empty one too.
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

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
}

bool isUtf8(QByteArrayView bytes)
{
    return isAscii(bytes) || files::IsUtf8(QByteArray::fromRawData(bytes.data(), bytes.size()));
}

// Whether a whole file is UTF-8, in pieces that end at a line break (which no UTF-8 sequence
// spans), so that the test never holds a decoded copy of the whole file.
bool isUtf8File(const QByteArray &data)
{
    constexpr qsizetype Piece = 1 << 16;
    for (qsizetype at = 0; at < data.size();) {
        qsizetype end = std::min(data.size(), at + Piece);
        if (end < data.size()) {
            const qsizetype lineEnd = data.indexOf('\n', end);
            end = lineEnd < 0 ? data.size() : lineEnd + 1;
        }
        if (!isUtf8(QByteArrayView(data).sliced(at, end - at)))
            return false;
        at = end;
    }
    return true;
}

QString decodeWith(QByteArrayView bytes, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        text += QChar(u >= 0x80 && u < 0xA0 ? Cp1252High[u - 0x80] : char16_t(u));
    }
    return text;
}

QString decodeText(QByteArrayView bytes)
{
    return isAscii(bytes) ? QString::fromLatin1(bytes) : decodeWith(bytes, isUtf8(bytes));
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

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t';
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

// ---- names ----

// Names match as QString::compare without regard to case does: code point by code point, each
// in its simple case folding. Their hash follows the same rule.
constexpr size_t HashStart = 14695981039346656037ull;

template <typename F>
void forEachCodePoint(QStringView text, F f)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        f(c);
    }
}

size_t hashStep(size_t hash, char32_t c)
{
    return (hash ^ c) * 1099511628211ull;
}

size_t foldedHash(QStringView name)
{
    size_t hash = HashStart;
    forEachCodePoint(name, [&hash](char32_t c) { hash = hashStep(hash, QChar::toCaseFolded(c)); });
    return hash;
}

size_t foldedHashAscii(QByteArrayView name)
{
    size_t hash = HashStart;
    for (const char b : name)
        hash = hashStep(hash, char32_t(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b));
    return hash;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// ---- lines ----

// One line of the file: [begin, end) without its '\n'; next is where the following line starts
// (the end of the file for the last one).
struct LineAt {
    qsizetype begin = 0, end = 0, next = 0;
};

LineAt lineAt(const QByteArray &data, qsizetype begin)
{
    const char *base = data.constData();
    const auto *newline = static_cast<const char *>(std::memchr(base + begin, '\n', size_t(data.size() - begin)));
    const qsizetype end = newline ? newline - base : data.size();
    return {begin, end, newline ? end + 1 : end};
}

// What a line is, with the places of its parts in the file.
struct Parsed {
    enum Kind { Other, Section, Key } kind = Other;
    qsizetype textBegin = 0, textEnd = 0;  // without a '\r' at its end and the first line's byte order mark
    qsizetype nameBegin = 0, nameEnd = 0;  // the section's name or the key, without blanks around it
    qsizetype valueBegin = 0;              // a key's raw value, up to textEnd
};

QByteArrayView span(const QByteArray &data, qsizetype begin, qsizetype end)
{
    return QByteArrayView(data).sliced(begin, end - begin);
}

void trimSpan(const QByteArray &data, qsizetype &begin, qsizetype &end)
{
    while (begin < end && isBlankByte(data[begin]))
        ++begin;
    while (end > begin && isBlankByte(data[end - 1]))
        --end;
}

// The first non-blank character tells the kind: '[' a section header, ';' a comment; otherwise
// a line with '=' is a key. The blanks and the marks are the same bytes in both encodings.
Parsed parseLine(const QByteArray &data, const LineAt &line)
{
    Parsed p;
    p.textBegin = line.begin;
    p.textEnd = line.end;
    if (p.textEnd > p.textBegin && data[p.textEnd - 1] == '\r')
        --p.textEnd;
    if (p.textBegin == 0 && p.textEnd >= 3 && std::memcmp(data.constData(), "\xEF\xBB\xBF", 3) == 0)
        p.textBegin = 3; // byte order mark of editors that write one
    qsizetype first = p.textBegin;
    while (first < p.textEnd && isBlankByte(data[first]))
        ++first;
    if (first == p.textEnd || data[first] == ';')
        return p;
    if (data[first] == '[') {
        p.kind = Parsed::Section;
        p.nameBegin = first + 1;
        const qsizetype close = span(data, p.nameBegin, p.textEnd).indexOf(']');
        p.nameEnd = close < 0 ? p.textEnd : p.nameBegin + close;
        trimSpan(data, p.nameBegin, p.nameEnd);
        return p;
    }
    const qsizetype eq = span(data, p.textBegin, p.textEnd).indexOf('=');
    if (eq < 0)
        return p;
    p.kind = Parsed::Key;
    p.nameBegin = p.textBegin;
    p.nameEnd = p.textBegin + eq;
    trimSpan(data, p.nameBegin, p.nameEnd);
    p.valueBegin = p.textBegin + eq + 1;
    return p;
}

// A section's name reads as its whole line does; a key as the text before its '='.
QString nameOf(const QByteArray &data, const Parsed &p)
{
    const QByteArrayView name = span(data, p.nameBegin, p.nameEnd);
    if (isAscii(name))
        return QString::fromLatin1(name);
    return decodeWith(name, isUtf8(p.kind == Parsed::Section ? span(data, p.textBegin, p.textEnd) : name));
}

size_t nameKey(const QByteArray &data, const Parsed &p)
{
    const QByteArrayView name = span(data, p.nameBegin, p.nameEnd);
    return isAscii(name) ? foldedHashAscii(name) : foldedHash(nameOf(data, p));
}

// A section or key name looked for.
class Wanted {
public:
    explicit Wanted(const QString &name) : text_(trimBlanks(name)), key_(foldedHash(text_))
    {
        ascii_ = std::all_of(text_.begin(), text_.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii_)
            latin1_ = text_.toLatin1();
    }
    size_t Key() const { return key_; }
    bool Matches(const QByteArray &data, const Parsed &p) const
    {
        const QByteArrayView name = span(data, p.nameBegin, p.nameEnd);
        if (ascii_ && isAscii(name))
            return name.compare(latin1_, Qt::CaseInsensitive) == 0;
        return sameName(nameOf(data, p), text_);
    }

private:
    QString text_;
    size_t key_;
    bool ascii_ = false;
    QByteArray latin1_;
};

// ---- the file ----

bool isHeader(const QByteArray &data, const LineAt &line)
{
    qsizetype c = line.begin == 0 && data.startsWith("\xEF\xBB\xBF") ? 3 : line.begin;
    while (c < line.end && isBlankByte(data[c]))
        ++c;
    return c < line.end && data[c] == '[';
}

// The file with the place of every section header, for writes and the memory image; a single
// read does without (findBody on the bytes).
IniText parse(QByteArray data)
{
    IniText ini;
    ini.data = std::move(data);
    const QByteArray &bytes = ini.data;
    ini.endsWithNewline = bytes.endsWith('\n');
    const LineAt first = lineAt(bytes, 0);
    ini.crlf = first.end > 0 && bytes[first.end - 1] == '\r';
    ini.codePage = !isUtf8File(bytes);
    size_t headers = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const LineAt line = lineAt(bytes, at);
        headers += isHeader(bytes, line);
        at = line.next;
    }
    ini.sections.reserve(headers);
    for (qsizetype at = 0; at < bytes.size();) {
        const LineAt line = lineAt(bytes, at);
        if (isHeader(bytes, line))
            ini.sections.push_back({line.begin, nameKey(bytes, parseLine(bytes, line))});
        at = line.next;
    }
    return ini;
}

// Index of the first section of that name, or -1.
int findSection(const IniText &ini, const Wanted &wanted, int from = 0)
{
    for (int i = from; i < int(ini.sections.size()); ++i) {
        const SectionAt &s = ini.sections[size_t(i)];
        if (s.key == wanted.Key() && wanted.Matches(ini.data, parseLine(ini.data, lineAt(ini.data, s.header))))
            return i;
    }
    return -1;
}

// Where the lines of section i (after its header) begin and end.
qsizetype bodyBegin(const IniText &ini, int i)
{
    return lineAt(ini.data, ini.sections[size_t(i)].header).next;
}

qsizetype bodyEnd(const IniText &ini, int i)
{
    return size_t(i) + 1 < ini.sections.size() ? ini.sections[size_t(i) + 1].header : ini.data.size();
}

// The lines of a section after its header: [begin, end) of the file.
struct Body {
    qsizetype begin = 0, end = 0;
};

// The first section of that name in a file without an index, found in one pass over its lines.
std::optional<Body> findBody(const QByteArray &data, const Wanted &wanted)
{
    std::optional<Body> body;
    for (qsizetype at = 0; at < data.size();) {
        const LineAt line = lineAt(data, at);
        if (isHeader(data, line)) {
            if (body) {
                body->end = line.begin;
                return body;
            }
            if (wanted.Matches(data, parseLine(data, line)))
                body = Body{line.next, data.size()};
        }
        at = line.next;
    }
    return body;
}

std::optional<Body> findBody(const IniText &ini, const Wanted &wanted)
{
    const int s = findSection(ini, wanted);
    if (s < 0)
        return std::nullopt;
    return Body{bodyBegin(ini, s), bodyEnd(ini, s)};
}

// Replaces removed bytes at at by inserted; the headers behind move along, those inside go.
void splice(IniText &ini, qsizetype at, qsizetype removed, const QByteArray &inserted)
{
    ini.data.replace(at, removed, inserted);
    auto byHeader = [](const SectionAt &s, qsizetype offset) { return s.header < offset; };
    auto first = std::lower_bound(ini.sections.begin(), ini.sections.end(), at, byHeader);
    first = ini.sections.erase(first, std::lower_bound(first, ini.sections.end(), at + removed, byHeader));
    const qsizetype shift = inserted.size() - removed;
    for (auto it = first; it != ini.sections.end(); ++it)
        it->header += shift;
}

// Removes a line and its line break; the last line of a file that ends without one takes the
// break before it, so the file again ends without one.
void eraseLine(IniText &ini, qsizetype begin)
{
    const LineAt line = lineAt(ini.data, begin);
    if (line.next > line.end || begin == 0)
        splice(ini, begin, line.next - begin, {});
    else
        splice(ini, begin - 1, line.end - begin + 1, {});
}

// Removes section i, its header and its lines, in the same way.
void eraseSection(IniText &ini, int i)
{
    qsizetype begin = ini.sections[size_t(i)].header;
    const qsizetype end = bodyEnd(ini, i);
    if (end == ini.data.size() && !ini.endsWithNewline && begin > 0)
        --begin;
    splice(ini, begin, end - begin, {});
}

QString valueText(QByteArrayView raw)
{
    QString v = trimBlanks(decodeText(raw));
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return cutToMaxChars(v);
}

bool readFile(const QString &fileName, QByteArray &data)
{
    return detail::ReadWholeFile(files::ExistingSpelling(fileName), data);
}

bool readIni(const QString &fileName, IniText &ini)
{
    QByteArray data;
    if (!readFile(fileName, data))
        return false;
    ini = parse(std::move(data));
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
bool lookup(const QByteArray &data, const std::optional<Body> &body, const QString &key, QString &value)
{
    if (!body)
        return false;
    const Wanted wanted(key);
    for (qsizetype at = body->begin; at < body->end;) {
        const LineAt line = lineAt(data, at);
        const Parsed p = parseLine(data, line);
        if (p.kind == Parsed::Key && wanted.Matches(data, p)) {
            value = valueText(span(data, p.valueBegin, p.textEnd));
            return true;
        }
        at = line.next;
    }
    return false;
}

// Each name once, in its first spelling, in file order. Equal names have equal keys: sorting by
// key brings together the few that need comparing, with no folded copy or table of every name.
QStringList firstOfEach(QStringList names, const std::vector<size_t> &keys)
{
    std::vector<qsizetype> order(size_t(names.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype a, qsizetype b) { return keys[size_t(a)] < keys[size_t(b)]; });
    std::vector<bool> repeated(order.size());
    for (size_t a = 0; a < order.size();) {
        size_t b = a + 1;
        while (b < order.size() && keys[size_t(order[b])] == keys[size_t(order[a])])
            ++b;
        for (size_t i = a + 1; i < b; ++i)
            for (size_t j = a; j < i; ++j)
                if (!repeated[size_t(order[j])] && sameName(names[order[i]], names[order[j]])) {
                    repeated[size_t(order[i])] = true;
                    break;
                }
        a = b;
    }
    qsizetype kept = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (repeated[size_t(i)])
            continue;
        if (kept != i)
            names[kept] = std::move(names[i]);
        ++kept;
    }
    names.resize(kept);
    return names;
}

QStringList sectionNames(const IniText &ini)
{
    QStringList names;
    std::vector<size_t> keys;
    names.reserve(qsizetype(ini.sections.size()));
    keys.reserve(ini.sections.size());
    for (const SectionAt &s : ini.sections) {
        names << nameOf(ini.data, parseLine(ini.data, lineAt(ini.data, s.header)));
        keys.push_back(s.key);
    }
    return firstOfEach(std::move(names), keys);
}

QStringList sectionKeys(const QByteArray &data, const std::optional<Body> &body)
{
    if (!body)
        return {};
    QStringList names;
    std::vector<size_t> keys;
    for (qsizetype at = body->begin; at < body->end;) {
        const LineAt line = lineAt(data, at);
        if (const Parsed p = parseLine(data, line); p.kind == Parsed::Key) {
            names << nameOf(data, p);
            keys.push_back(nameKey(data, p));
        }
        at = line.next;
    }
    return firstOfEach(std::move(names), keys);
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
    const Wanted wantedSection(section);
    const int s = findSection(ini, wantedSection);
    if (key.isNull()) {
        if (s < 0)
            return false;
        // Every section of that name goes, so that no later one of it shows through.
        std::vector<int> found;
        for (int i = s; i >= 0; i = findSection(ini, wantedSection, i + 1))
            found.push_back(i);
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            eraseSection(ini, *it);
        return true;
    }
    const Wanted wantedKey(key);
    if (value.isNull()) {
        if (s < 0)
            return false;
        std::vector<qsizetype> found;
        const qsizetype end = bodyEnd(ini, s);
        for (qsizetype at = bodyBegin(ini, s); at < end;) {
            const LineAt line = lineAt(ini.data, at);
            const Parsed p = parseLine(ini.data, line);
            if (p.kind == Parsed::Key && wantedKey.Matches(ini.data, p))
                found.push_back(line.begin);
            at = line.next;
        }
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            eraseLine(ini, *it);
        return !found.empty();
    }
    if (s < 0) {
        const QByteArray header = newLine(ini, u'[' + section + u']');
        QByteArray added;
        if (!ini.data.isEmpty() && !ini.endsWithNewline)
            added += '\n';
        const qsizetype headerAt = ini.data.size() + added.size();
        added += header + '\n' + newLine(ini, key + u'=' + value) + '\n';
        splice(ini, ini.data.size(), 0, added);
        ini.sections.push_back({headerAt, nameKey(ini.data, parseLine(ini.data, lineAt(ini.data, headerAt)))});
        ini.endsWithNewline = true;
        return true;
    }
    const qsizetype end = bodyEnd(ini, s);
    qsizetype lastKey = ini.sections[size_t(s)].header;
    for (qsizetype at = bodyBegin(ini, s); at < end;) {
        const LineAt line = lineAt(ini.data, at);
        const Parsed p = parseLine(ini.data, line);
        at = line.next;
        if (p.kind != Parsed::Key)
            continue;
        lastKey = line.begin;
        if (wantedKey.Matches(ini.data, p)) {
            // A value that reads as the one there (the start-up writes back what it read) leaves
            // the line as it stands; otherwise the key keeps its spelling and the value changes.
            if (valueText(span(ini.data, p.valueBegin, p.textEnd)) == valueText(value.toUtf8()))
                return false;
            splice(ini, line.begin, line.end - line.begin, newLine(ini, nameOf(ini.data, p) + u'=' + value));
            return true;
        }
    }
    // The new key goes after the section's last key (after its header when it has none).
    const LineAt after = lineAt(ini.data, lastKey);
    const QByteArray added = newLine(ini, key + u'=' + value);
    if (after.next > after.end) {
        splice(ini, after.next, 0, added + '\n');
    } else {
        splice(ini, after.end, 0, '\n' + added + '\n');
        ini.endsWithNewline = true;
    }
    return true;
}

} // namespace

QString GetPrivateProfileString(const QString &section, const QString &key, const QString &def,
                                const QString &fileName)
{
    QByteArray data;
    if (!readFile(fileName, data))
        return defaultText(def);
    QString value;
    if (!lookup(data, findBody(data, Wanted(section)), key, value)) {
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
    return detail::WriteFileAtomically(path, ini.data);
}

QStringList GetPrivateProfileSectionNames(const QString &fileName)
{
    IniText ini;
    return readIni(fileName, ini) ? sectionNames(ini) : QStringList();
}

QStringList GetPrivateProfileSectionKeys(const QString &section, const QString &fileName)
{
    QByteArray data;
    return readFile(fileName, data) ? sectionKeys(data, findBody(data, Wanted(section))) : QStringList();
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
    return lookup(d->ini.data, findBody(d->ini, Wanted(section)), ident, value) ? value : defaultText(def);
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
    return !sectionKeys(d->ini.data, findBody(d->ini, Wanted(section))).isEmpty();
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
    if (!detail::WriteFileAtomically(files::ExistingSpelling(fileName_), d->ini.data))
        raiseWriteError(fileName_);
    d->changed = false;
}

} // namespace win32
