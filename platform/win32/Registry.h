// The class library's TRegistry over the one key the program uses: the local machine's
// \Software\Microsoft\Windows\CurrentVersion\Run. Here that key is the system-wide XDG autostart
// folder (the first folder of $XDG_CONFIG_DIRS, default /etc/xdg, followed by /autostart); each
// value is a desktop entry "<value name>.desktop" there, and the value's text is its Exec line.
// Every other key does not exist.
#pragma once

#include "Win32Types.h"

#include "rtl/Exceptions.h"

#include <QString>

#include <cstdint>

namespace win32 {

using HKEY = std::uintptr_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_NOTIFY = 0x0010;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// "Ungültiger Datentyp für '%s'" and "Konnte Daten für '%s' nicht setzen", with the value name.
class ERegistryException : public rtl::Exception {
    using Exception::Exception;
};

// The folder that stands for HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run.
QString AutostartFolder();

class TRegistry {
public:
    // The root starts as HKEY_CURRENT_USER and the access as KEY_ALL_ACCESS, as in the class library.
    TRegistry() = default;
    explicit TRegistry(DWORD access) : access_(access) {}
    ~TRegistry() { CloseKey(); }
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    void SetRootKey(HKEY root); // closes an open key

    // key: from the root when it begins with a backslash, else below the open key. With an access
    // that may write (KEY_ALL_ACCESS), the open needs write access to the autostart folder, as the
    // hive needs it on Windows; canCreate makes the folder when it is missing. False when the key
    // cannot be opened; the registry then has no open key.
    bool OpenKey(const QString &key, bool canCreate);
    void CloseKey();
    bool HasCurrentKey() const { return open_; }

    // The text of a string value. A missing value, or no open key, gives the empty text; a value
    // of another type raises "Ungültiger Datentyp für '%s'".
    QString ReadString(const QString &name);
    // Stores a string value; raises "Konnte Daten für '%s' nicht setzen" when it cannot.
    void WriteString(const QString &name, const QString &value);
    bool DeleteValue(const QString &name);
    bool ValueExists(const QString &name);
    TRegDataType GetDataType(const QString &name);

private:
    HKEY root_ = HKEY_CURRENT_USER;
    DWORD access_ = KEY_ALL_ACCESS;
    bool open_ = false;
    bool writable_ = false;
};

} // namespace win32
