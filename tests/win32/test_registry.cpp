// The local machine's Run key as the system-wide XDG autostart folder.
#include "win32/LastError.h"
#include "win32/Registry.h"

#include "support/Folders.h"
#include "support/OrdinaryUser.h"

#include <QtTest>

#include <sys/stat.h>

using namespace win32;
using wmtest::readBytes;
using wmtest::writeBytes;

namespace {

// Leading backslash, as the application opens the key; switchOnReadBackAndOff shows that lower
// case and a trailing backslash open it too.
const QString Run = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Reads the autostart value the way the start-up does: full access, no create, the open's
// result not looked at.
QString startupRead()
{
    // The default access of TRegistry is the full access the start-up uses;
    // noWriteAccessToAnExistingEntry relies on that to get an empty result.
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A failed open is not checked, because ReadString on a registry with no current key gives an
    // empty string, as otherKeysDoNotExist shows.
    reg.OpenKey(Run, false);
    return reg.ReadString("WendelMark");
}

} // namespace

// Every test works on a temporary folder that comes first in XDG_CONFIG_DIRS, so the system's
// /etc/xdg is named but never written.
class TestRegistry : public QObject {
    Q_OBJECT

    QTemporaryDir base;
    QString config;    // the first folder of XDG_CONFIG_DIRS; its name holds a blank
    QString autostart; // config + "/autostart"
    // The value name becomes the file name with ".desktop" appended; valueTypes shows that a file
    // in another case still counts as the value.
    QString entry() const { return autostart + "/WendelMark.desktop"; }

private slots:
    void initTestCase()
    {
        // As the first entry of XDG_CONFIG_DIRS, this folder wins over /etc/xdg, as the "first of
        // several" row of folderFromTheEnvironment shows.
        config = base.filePath("xdg config");
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config + ":/etc/xdg"));
    }

    void init()
    {
        // Removing the whole config folder clears what an earlier test left there, including a
        // regular file standing where the autostart folder should be.
        QDir(config).removeRecursively();
        QVERIFY(QDir().mkpath(config + "/autostart"));
        // The folder is recreated for every test, since several tests remove it or replace it with
        // a file.
        autostart = config + "/autostart";
    }

    void folderFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("dirs");
        QTest::addColumn<QString>("folder");
        // Unset and empty both fall back to /etc/xdg.
        QTest::newRow("unset") << QByteArray() << "/etc/xdg/autostart";
        QTest::newRow("empty") << QByteArray("") << "/etc/xdg/autostart";
        QTest::newRow("first of several") << QByteArray("/opt/a b/:/etc/xdg") << "/opt/a b/autostart";
        // Empty and relative entries are passed over until the first absolute folder:
        // "::rel/dir:/srv/x" gives /srv/x/autostart.
        QTest::newRow("relative and empty entries skipped") << QByteArray("::rel/dir:/srv/x") << "/srv/x/autostart";
    }
    void folderFromTheEnvironment()
    {
        QFETCH(QByteArray, dirs);
        QFETCH(QString, folder);
        // The value set in initTestCase is saved so the later tests still write into the temporary
        // folder.
        const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
        if (dirs.isNull())
            qunsetenv("XDG_CONFIG_DIRS");
        else
            qputenv("XDG_CONFIG_DIRS", dirs);
        QCOMPARE(AutostartFolder(), folder);
        qputenv("XDG_CONFIG_DIRS", saved);
    }

    void switchOnReadBackAndOff()
    {
        // A quoted path with a blank, stored unchanged as the Exec text.
        const QString value = "\"/opt/Wendel Mark/Wendelmark\"";
        {
            TRegistry reg;
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            // Opening with create succeeds even though no entry exists yet; the key is the folder,
            // not a file.
            QVERIFY(reg.OpenKey(Run, true));
            reg.WriteString("WendelMark", value);
            reg.CloseKey();
        }
        // A new entry gets exactly these four lines, and the quotes given in the value appear
        // unchanged in the Exec line.
        QCOMPARE(readBytes(entry()), QByteArray("[Desktop Entry]\nType=Application\nName=WendelMark\n"
                                                "Exec=\"/opt/Wendel Mark/Wendelmark\"\n"));
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(entry()).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0644u); // every session must be able to read it
        // The start-up reading path, with full access and no create, finds the value just written.
        QCOMPARE(startupRead(), value);

        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Key path and value name are matched without regard to case, and a trailing backslash is
        // ignored.
        QVERIFY(reg.OpenKey("\\software\\microsoft\\windows\\currentversion\\run\\", false));
        QVERIFY(reg.ValueExists("wendelmark"));
        // A proper application entry with an Exec line counts as a string value.
        QCOMPARE(reg.GetDataType("WendelMark"), TRegDataType::rdString);
        // Deleting the value removes the entry file itself rather than emptying it.
        QVERIFY(reg.DeleteValue("WendelMark"));
        QVERIFY(!QFile::exists(entry()));
        QVERIFY(!reg.DeleteValue("WendelMark")); // already gone: nothing happens
        // The failed delete sets ERROR_FILE_NOT_FOUND as the last error.
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
        QCOMPARE(startupRead(), QString());
        // Hidden names are listed too, so a leftover temporary or backup file would fail this
        // check.
        QCOMPARE(QDir(autostart).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void createsTheFolderOnlyWhenAsked()
    {
        // The folder is gone entirely, standing for a key that does not exist yet.
        QDir(autostart).removeRecursively();
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Without create, a missing folder means a missing key, and the open must not create the
        // folder as a side effect.
        QVERIFY(!reg.OpenKey(Run, false));
        QVERIFY(!QFileInfo(autostart).exists());
        // With create, the missing folder is made and the key opens.
        QVERIFY(reg.OpenKey(Run, true));
        QVERIFY(QFileInfo(autostart).isDir());
    }

    void noWriteAccess()
    {
        // A regular file where the folder should be: nobody, not even root, can write there.
        QDir(autostart).removeRecursively();
        // A file in the folder's place cannot be turned into a folder, so creating fails for every
        // user.
        writeBytes(autostart, "[Desktop Entry]\nType=Application\nExec=x\n");
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        QVERIFY(!reg.OpenKey(Run, true));
        QVERIFY(!reg.OpenKey(Run, false));
        // With no current key, reading yields an empty string rather than an exception.
        QCOMPARE(reg.ReadString("WendelMark"), QString());
        try {
            // Writing with no open key throws ERegistryException; the message is compared word for
            // word below.
            reg.WriteString("WendelMark", "\"/x\"");
            QFAIL("no error raised");
        } catch (const ERegistryException &e) {
            QCOMPARE(e.Message(), QString("Konnte Daten für 'WendelMark' nicht setzen"));
        }
        // Deleting with no open key fails as well.
        QVERIFY(!reg.DeleteValue("WendelMark"));
        // None of the failed calls removed or replaced the file.
        QVERIFY(QFileInfo(autostart).isFile());
    }

    void noWriteAccessToAnExistingEntry()
    {
        const wmtest::OrdinaryUser user({base.path()}); // root would write into any folder
        // The test cannot run as root, since root could write into the protected folder; when no
        // ordinary user can be set up, the helper's error message is reported.
        QVERIFY2(user.isValid(), qPrintable(user.error()));
        writeBytes(entry(), "[Desktop Entry]\nType=Application\nExec=\"/old/Wendelmark\"\n");
        // Without its write bit the folder still lists and reads, but a full-access open of the
        // key fails.
        QFile::setPermissions(autostart, QFile::ReadOwner | QFile::ExeOwner);
        // The full-access open fails, so the start-up reads nothing, as without write access to
        // the hive; a read-only open still sees the entry.
        QCOMPARE(startupRead(), QString());
        // KEY_READ asks only for reading, so the same folder opens.
        TRegistry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        QVERIFY(reg.OpenKey(Run, false));
        QCOMPARE(reg.ReadString("WendelMark"), QString("\"/old/Wendelmark\""));
        // The write bit is restored so that init can remove the folder before the next test.
        QFile::setPermissions(autostart, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void otherKeysDoNotExist_data()
    {
        // The root key is carried as an integer in the data column and passed to SetRootKey as
        // such.
        QTest::addColumn<quintptr>("root");
        QTest::addColumn<QString>("key");
        QTest::newRow("current user's Run") << quintptr(HKEY_CURRENT_USER) << Run;
        QTest::newRow("a key above Run") << quintptr(HKEY_LOCAL_MACHINE) << "\\Software\\Microsoft";
        QTest::newRow("a key below Run") << quintptr(HKEY_LOCAL_MACHINE) << Run + "\\Sub";
        QTest::newRow("another key") << quintptr(HKEY_LOCAL_MACHINE) << "\\Software\\Wendelmark";
    }
    void otherKeysDoNotExist()
    {
        QFETCH(quintptr, root);
        QFETCH(QString, key);
        TRegistry reg;
        reg.SetRootKey(root);
        // Only the local machine's Run key exists; even with create requested, none of these keys
        // is made.
        QVERIFY(!reg.OpenKey(key, true));
        // A failed open leaves no current key behind.
        QVERIFY(!reg.HasCurrentKey());
        QCOMPARE(reg.ReadString("WendelMark"), QString());
    }

    void relativeKeyBelowTheOpenOne()
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // \Software alone does not open, since only the full Run path exists.
        QVERIFY(reg.OpenKey("\\Software", false) == false);
        // The failed open above left no current key, so this path without a leading backslash
        // resolves against the root.
        QVERIFY(reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Run", false)); // from the root
        QVERIFY(!reg.OpenKey("Run", false)); // below Run there is nothing
    }

    void valueTypes_data()
    {
        QTest::addColumn<QByteArray>("content");  // null: a folder of that name
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        // The types are carried as ints because the column is an int column; rdUnknown marks a
        // value that does not exist.
        const int text = int(TRegDataType::rdString), other = int(TRegDataType::rdBinary),
                  none = int(TRegDataType::rdUnknown);
        // Comments, blanks around '=', other keys and an Exec in another group do not matter; only
        // the Exec line in the [Desktop Entry] group gives the text.
        QTest::newRow("hand-written entry")
            << QByteArray("# made by hand\n[Desktop Entry]\nName=W\nExec = /usr/bin/wm --flag\nType=Application\n"
                          "X-GNOME-Autostart-enabled=true\n[Desktop Action x]\nExec=other\n")
            << "WendelMark.desktop" << text << "/usr/bin/wm --flag";
        // A file whose name differs only in case is taken as the value.
        QTest::newRow("name in other case") << QByteArray("[Desktop Entry]\nType=Application\nExec=a\n")
                                            << "wendelmark.desktop" << text << "a";
        QTest::newRow("empty Exec is an empty text") << QByteArray("[Desktop Entry]\nType=Application\nExec=\n")
                                                     << "WendelMark.desktop" << text << "";
        // Hidden=true makes the entry count as deleted: the type is rdUnknown and the value does
        // not exist.
        QTest::newRow("hidden entry counts as deleted")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=a\nHidden=true\n") << "WendelMark.desktop" << none << "";
        // The next rows give a file that exists but is no usable application entry; it counts as
        // binary data, so it exists yet cannot be read as text.
        QTest::newRow("no desktop entry") << QByteArray("just text\n") << "WendelMark.desktop" << other << "";
        QTest::newRow("a link, no application") << QByteArray("[Desktop Entry]\nType=Link\nURL=http://x\n")
                                                << "WendelMark.desktop" << other << "";
        QTest::newRow("no Exec line") << QByteArray("[Desktop Entry]\nType=Application\nName=x\n")
                                      << "WendelMark.desktop" << other << "";
        QTest::newRow("Exec only in another group")
            << QByteArray("[Desktop Entry]\nType=Application\n[Other]\nExec=x\n") << "WendelMark.desktop" << other << "";
        // Exec text that is not valid UTF-8 makes the value binary.
        QTest::newRow("not UTF-8") << QByteArray("[Desktop Entry]\nType=Application\nExec=\xff\xfe\n")
                                   << "WendelMark.desktop" << other << "";
        // A null byte array stands for a folder with the entry's name.
        QTest::newRow("a folder") << QByteArray() << "WendelMark.desktop" << other << "";
    }
    void valueTypes()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, fileName);
        QFETCH(int, type);
        QFETCH(QString, text);
        // A null array asks for a folder, an empty one for an empty file.
        if (content.isNull())
            QVERIFY(QDir(autostart).mkdir(fileName));
        else
            writeBytes(autostart + "/" + fileName, content);

        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        QVERIFY(reg.OpenKey(Run, false));
        QCOMPARE(int(reg.GetDataType("WendelMark")), type);
        // Every type except rdUnknown means the value exists, binary ones included.
        QCOMPARE(reg.ValueExists("WendelMark"), type != int(TRegDataType::rdUnknown));
        // Reading a binary value as a string throws, with the message compared word for word.
        if (type == int(TRegDataType::rdBinary)) {
            try {
                reg.ReadString("WendelMark");
                QFAIL("no error raised");
            } catch (const ERegistryException &e) {
                QCOMPARE(e.Message(), QString("Ungültiger Datentyp für 'WendelMark'"));
            }
        } else {
            QCOMPARE(reg.ReadString("WendelMark"), text);
        }
        // Writing makes whatever stood there a proper entry (a folder cannot be replaced).
        if (!content.isNull()) {
            // The write turns whatever file stood there into an entry that reads back as the new
            // text.
            reg.WriteString("WendelMark", "\"/new\"");
            QCOMPARE(reg.ReadString("WendelMark"), QString("\"/new\""));
            // The file keeps its existing name, even one in another case, and no second file
            // appears.
            QCOMPARE(QDir(autostart).entryList(QDir::Files), QStringList{fileName});
        } else {
            // A folder cannot be replaced by a file, so the write throws.
            QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.WriteString("WendelMark", "\"/new\""));
        }
    }

    // Writing the value sets the Exec line of an existing entry and keeps every other line: what
    // a desktop wrote there (the autostart switched off, a delay, where it runs) stays.
    void writingKeepsWhatTheDesktopAdded_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // Only the Exec line changes; the disabled autostart, the delay and the translated name
        // stay untouched.
        QTest::newRow("switched off in the desktop's settings")
            << QByteArray("[Desktop Entry]\nType=Application\nName=Wendelmark\nName[de]=Wendelmark Zeitplaner\n"
                          "Exec=\"/old/Wendelmark\"\nX-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-Delay=30\n"
                          "OnlyShowIn=GNOME;XFCE;\n")
            << QByteArray("[Desktop Entry]\nType=Application\nName=Wendelmark\nName[de]=Wendelmark Zeitplaner\n"
                          "Exec=\"/new/Wendelmark\"\nX-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-Delay=30\n"
                          "OnlyShowIn=GNOME;XFCE;\n");
        // CR LF line ends are kept; Type and Name are added before Exec, the blanks around '=' are
        // dropped, and the Exec of the other group is left alone.
        QTest::newRow("comments, CR LF, another group")
            << QByteArray("# by the admin\r\n[Desktop Entry]\r\nExec = /old\r\nNoDisplay=true\r\n\r\n"
                          "[Desktop Action x]\r\nExec=other\r\n")
            << QByteArray("# by the admin\r\n[Desktop Entry]\r\nType=Application\r\nName=WendelMark\r\n"
                          "Exec=\"/new/Wendelmark\"\r\nNoDisplay=true\r\n\r\n[Desktop Action x]\r\nExec=other\r\n");
        // Ticking the box means autostart on: a deleted or foreign entry becomes the value.
        QTest::newRow("hidden, a link, two Exec lines")
            << QByteArray("[Desktop Entry]\nType=Link\nHidden=true\nExec=/a\nHidden=false\nExec=/b\nComment=x")
            << QByteArray("[Desktop Entry]\nName=WendelMark\nType=Application\nExec=\"/new/Wendelmark\"\n"
                          "Hidden=false\nComment=x\n");
    }
    void writingKeepsWhatTheDesktopAdded()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        writeBytes(entry(), before);
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The entry exists before the open, so the open finds it rather than making anything.
        QVERIFY(reg.OpenKey(Run, true));
        reg.WriteString("WendelMark", "\"/new/Wendelmark\"");
        // Byte for byte: lines outside the Exec line that the write does not need to change must
        // come back unchanged.
        QCOMPARE(readBytes(entry()), after);
        QCOMPARE(reg.ReadString("WendelMark"), QString("\"/new/Wendelmark\""));
    }

    void anyTextRoundTrips_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("quoted path with blanks") << "\"/opt/Wendel Mark/bin/Wendelmark\"";
        QTest::newRow("dollar and backquote in quotes") << "\"/opt/a$b`c/Wendelmark\"";
        QTest::newRow("backslash in quotes") << "\"/opt/a\\b/Wendelmark\"";
        // Percent signs must come back as given, not taken as field codes.
        QTest::newRow("percent signs") << "/x %U 100%% 5%";
        QTest::newRow("blanks at both ends") << "  /x  ";
        // Line breaks inside the value must not start new lines or groups in the file.
        QTest::newRow("line breaks") << "/x\n[Desktop Entry]\nExec=/evil\r\n";
        QTest::newRow("unbalanced quote") << "\"/x \\ y";
        QTest::newRow("umlauts") << "\"/home/jürgen/Wendelmark\"";
        // An empty value is written and reads back as an empty text, not as a missing value.
        QTest::newRow("empty") << "";
    }
    void anyTextRoundTrips()
    {
        QFETCH(QString, value);
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        QVERIFY(reg.OpenKey(Run, true));
        // The entry is written anew for each row, since init cleared the folder.
        reg.WriteString("WendelMark", value);
        // The exact text returns, including blanks at both ends and line breaks, so whatever
        // escaping the file uses is undone on reading.
        QCOMPARE(reg.ReadString("WendelMark"), value);
        // The text never adds a line to the entry.
        QCOMPARE(readBytes(entry()).count('\n'), 4);
    }

    void escapedForTheAutostart()
    {
        // What an autostart implementation reads from the Exec line is the quoted path itself.
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        QVERIFY(reg.OpenKey(Run, true));
        // A dollar sign and a percent sign inside the quoted path.
        reg.WriteString("WendelMark", "\"/opt/a$b/100%/Wendelmark\"");
        // In the file the dollar sign is preceded by two backslashes and the percent sign is
        // doubled, so the Exec line reads back as the quoted path.
        QVERIFY(readBytes(entry()).contains("Exec=\"/opt/a\\\\$b/100%%/Wendelmark\"\n"));
    }

    void badValueNames()
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        QVERIFY(reg.OpenKey(Run, true));
        // A name with a path separator or dots could point outside the autostart folder, so
        // writing it throws.
        QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.WriteString("../escape", "x"));
        // An empty name would give a file named only ".desktop", so it is refused too.
        QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.WriteString("", "x"));
        QCOMPARE(reg.ReadString("../escape"), QString());
        // No file was made next to the autostart folder.
        QVERIFY(!QFile::exists(config + "/escape.desktop"));
    }
};

// No GUI application object is created; QCoreApplication is enough for these file and environment
// checks.
QTEST_GUILESS_MAIN(TestRegistry)
#include "test_registry.moc"
