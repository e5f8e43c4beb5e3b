// Profile strings with the Windows rules, and the class library's TIniFile on them. Sections and
// keys match without regard to case; writing one key keeps every other line of the file; reading
// trims blanks and one pair of enclosing quotes and stops at 2047 characters; a write replaces the
// file atomically (temporary file, then rename).
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "rtl/Exceptions.h"

namespace win32 {

// The value of key in section, or def when the file, section or key is missing.
QString GetPrivateProfileString(const QString &section, const QString &key, const QString &def,
                                const QString &fileName);
// Writes key = value in section, creating file and section when missing. A null key removes the
// whole section; a null value removes the key. False when the file cannot be written
// (GetLastError tells why).
bool WritePrivateProfileString(const QString &section, const QString &key, const QString &value,
                               const QString &fileName);
QStringList GetPrivateProfileSectionNames(const QString &fileName);
QStringList GetPrivateProfileSectionKeys(const QString &section, const QString &fileName);

// Raised by TIniFile writes: "nach %s kann nicht geschrieben werden" with the file's path.
class EIniFileException : public rtl::Exception {
    using Exception::Exception;
};

class TIniFile {
public:
    explicit TIniFile(const QString &fileName) : fileName_(fileName) {}

    QString ReadString(const QString &section, const QString &ident, const QString &def) const;
    // A whole number, "0x"/"0X" (more than two characters) or "$" for hexadecimal; anything
    // that is no whole number gives def.
    int ReadInteger(const QString &section, const QString &ident, int def) const;
    // ReadInteger(.., def ? 1 : 0) != 0
    bool ReadBool(const QString &section, const QString &ident, bool def) const;
    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteBool(const QString &section, const QString &ident, bool value); // "1" or "0"
    void ReadSections(QStringList &sections) const;
    void ReadSection(const QString &section, QStringList &idents) const;
    bool SectionExists(const QString &section) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);

private:
    QString fileName_;
};

// The same file read once into memory: reads and writes act on the image with the same rules,
// and UpdateFile writes it back in one atomic replace (the grid stores its whole layout so).
class TMemIniFile {
public:
    explicit TMemIniFile(const QString &fileName); // a file that cannot be read gives an empty image
    ~TMemIniFile();

    QString ReadString(const QString &section, const QString &ident, const QString &def) const;
    int ReadInteger(const QString &section, const QString &ident, int def) const;
    bool ReadBool(const QString &section, const QString &ident, bool def) const;
    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, int value);
    void WriteBool(const QString &section, const QString &ident, bool value);
    void ReadSections(QStringList &sections) const;
    bool SectionExists(const QString &section) const;
    void EraseSection(const QString &section);
    // Raises EIniFileException "nach %s kann nicht geschrieben werden" when the file cannot be
    // written; nothing is written when nothing changed.
    void UpdateFile();

private:
    struct Image;
    QString fileName_;
    std::unique_ptr<Image> d;
};

} // namespace win32
