// Profile strings and TIniFile: the Windows reading rules, writes that keep every other line
// and the write failures. The atomic replacement of the file itself is tested with the file
// helpers (tests/files).
#include "win32/IniFiles.h"
#include "win32/LastError.h"

#include "support/Folders.h"
#include "support/OrdinaryUser.h"

#include <QtTest>

#include <optional>

using namespace win32;
using wmtest::readBytes;
using wmtest::writeBytes;

namespace {

// A file as people leave them: comments, blank lines, odd spacing, other sections, a byte that
// is no UTF-8, and a layout section of the grid beside the settings.
const QByteArray fixture = "; Wendelmark settings\n"
                           "[App]\n"
                           "minimized = 0\n"
                           "Mail=1\n"
                           "; the address below\n"
                           "mailadresse=\"ops@example.org\"\n"
                           "\n"
                           "[\\Gitter\\Spalte1]\n"
                           "Width=37\n"
                           "Caption=Gr\xf6\xdf" "e\n";

} // namespace

class TestIniFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Every slot uses this one path in the test's temporary folder; init deletes the file before
    // each test function so no content carries over.
    QString ini() const { return dir.filePath("Wendelmark.ini"); }

private slots:
    void init() { QFile::remove(ini()); }

    void reading_data()
    {
        // Each row writes content as raw bytes, then reads key of section with def as the default
        // and expects expected.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("expected");
        QTest::newRow("case of section and key") << QByteArray("[app]\nMAIL=1\n") << "App" << "mail" << "d" << "1";
        QTest::newRow("blanks and tabs around") << QByteArray("[App]\n \tmail  =  a b \t\n") << "App" << "mail" << "d" << "a b";
        QTest::newRow("blanks around the section name") << QByteArray("[ App ]\nmail=1\n") << "App" << "mail" << "d" << "1";
        // Blanks outside the quotes go first, then one matching pair of quotes is taken off, so
        // the blanks inside stay.
        QTest::newRow("double quotes keep inner blanks") << QByteArray("[App]\nk= \"  a b \" \n") << "App" << "k" << "d" << "  a b ";
        QTest::newRow("single quotes") << QByteArray("[App]\nk='q'\n") << "App" << "k" << "d" << "q";
        QTest::newRow("only one pair of quotes") << QByteArray("[App]\nk=\"\"a\"\"\n") << "App" << "k" << "d" << "\"a\"";
        // Quotes come off only when both ends carry the same kind; a lone quote also stays as it
        // is.
        QTest::newRow("mixed quotes stay") << QByteArray("[App]\nk=\"a'\n") << "App" << "k" << "d" << "\"a'";
        QTest::newRow("a lone quote stays") << QByteArray("[App]\nk=\"\n") << "App" << "k" << "d" << "\"";
        // A key that is present but empty gives the empty string, not the default.
        QTest::newRow("empty value is no default") << QByteArray("[App]\nk=\n") << "App" << "k" << "d" << "";
        QTest::newRow("equals sign inside the value") << QByteArray("[App]\nk=a=b\n") << "App" << "k" << "d" << "a=b";
        QTest::newRow("missing key gives default") << QByteArray("[App]\nx=1\n") << "App" << "k" << "def" << "def";
        QTest::newRow("default loses trailing blanks") << QByteArray("[App]\n") << "App" << "k" << "def  " << "def";
        QTest::newRow("missing section") << QByteArray("[Other]\nk=1\n") << "App" << "k" << "d" << "d";
        QTest::newRow("key of another section") << QByteArray("[Other]\nk=1\n[App]\n") << "App" << "k" << "d" << "d";
        // Matching ignores case and the first match in the file wins, both for keys and for
        // repeated sections.
        QTest::newRow("first of two keys") << QByteArray("[App]\nk=1\nK=2\n") << "App" << "k" << "d" << "1";
        QTest::newRow("first of two sections") << QByteArray("[App]\nk=1\n[APP]\nk=2\n") << "App" << "k" << "d" << "1";
        QTest::newRow("comment is no key") << QByteArray("[App]\n;k=1\n") << "App" << "k" << "d" << "d";
        QTest::newRow("CRLF file") << QByteArray("[App]\r\nk=1\r\n") << "App" << "k" << "d" << "1";
        // A leading UTF-8 byte order mark is not taken as part of the first section name.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[App]\nk=1\n") << "App" << "k" << "d" << "1";
        QTest::newRow("no newline at the end") << QByteArray("[App]\nk=1") << "App" << "k" << "d" << "1";
        QTest::newRow("UTF-8 value") << QByteArray("[App]\nk=Gr\xc3\xb6\xc3\x9f" "e\n") << "App" << "k" << "d" << "Größe";
        // A line that is not valid UTF-8 is read in the Windows code page: the row expects byte
        // 0x80 as the euro sign and 0x81 as U+0081.
        QTest::newRow("Windows code page value") << QByteArray("[App]\nk=m\xfcller@example.org \x80 \x81\n") << "App" << "k"
                                                 << "d" << "müller@example.org € \u0081";
        // Case is ignored for non-ASCII letters too, whether the names are stored in UTF-8 or in
        // the code page.
        QTest::newRow("UTF-8 names in other capitals") << QByteArray("[\xc3\x84RGER]\n\xc3\x96L=1\n") << "ärger" << "öl" << "d"
                                                       << "1";
        QTest::newRow("Windows code page names") << QByteArray("[Gr\xf6\xdf" "e]\nH\xf6he=1\n") << "Größe" << "höhe" << "d"
                                                 << "1";
    }
    void reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, def);
        QFETCH(QString, expected);
        writeBytes(ini(), content);
        QCOMPARE(GetPrivateProfileString(section, key, def, ini()), expected);
        // The profile function and TIniFile must give the same answer for every row.
        QCOMPARE(TIniFile(ini()).ReadString(section, key, def), expected);
    }

    void missingFileGivesDefault()
    {
        // Reading never creates the file; the default comes back and the last error tells that the
        // file was missing.
        QCOMPARE(TIniFile(ini()).ReadString("App", "mailadresse", ""), QString(""));
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
        QVERIFY(!QFile::exists(ini()));
    }

    void readingStopsAt2047Characters()
    {
        const QString longValue = QString(3000, u'x');
        // Value k is quoted and 3000 long; it comes back as 2047 x, so the quotes are taken off
        // before the cut, else the result would start with a quote.
        writeBytes(ini(), "[App]\nk=\"" + longValue.toUtf8() + "\"\nexact=" + QByteArray(2047, 'y')
                              + "\nwide=" + QByteArray(2046, 'z') + "\xf0\x9f\x98\x80" "tail\n");
        TIniFile f(ini());
        QCOMPARE(f.ReadString("App", "k", ""), QString(2047, u'x'));
        // Exactly 2047 characters are returned whole.
        QCOMPARE(f.ReadString("App", "exact", ""), QString(2047, u'y'));
        // A character outside the basic plane counts once and is never cut in half.
        QCOMPARE(f.ReadString("App", "wide", ""), QString(2046, u'z') + QString::fromUtf8("\xf0\x9f\x98\x80"));
        // The default obeys the same limit: 2100 characters come back as 2047.
        QCOMPARE(f.ReadString("App", "missing", QString(2100, u'd')), QString(2047, u'd'));
    }

    void writesKeepEveryOtherLine_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // null: delete
        QTest::addColumn<QByteArray>("expected");

        // The key is found in another case, yet the line keeps the file's spelling Mail and only
        // its value changes.
        QByteArray changed = fixture;
        changed.replace("Mail=1\n", "Mail=0\n");
        QTest::newRow("existing key, other case") << fixture << "app" << "mail" << "0" << changed;

        changed = fixture;
        // An empty value leaves the key in place; the rewritten line drops the quotes and does not
        // take the given spelling MailAdresse.
        changed.replace("mailadresse=\"ops@example.org\"\n", "mailadresse=\n");
        QTest::newRow("empty value keeps the key") << fixture << "App" << "MailAdresse" << "" << changed;

        changed = fixture;
        // A new key goes right after the last key of its section, ahead of the blank line and the
        // next section.
        changed.replace("mailadresse=\"ops@example.org\"\n", "mailadresse=\"ops@example.org\"\naktiviert=1\n");
        QTest::newRow("new key after the section's last key") << fixture << "App" << "aktiviert" << "1" << changed;

        QTest::newRow("new section at the end") << fixture << "Neu" << "k" << "v" << fixture + "[Neu]\nk=v\n";
        // A last line without a newline gets one before the new section is added.
        QTest::newRow("new section, no newline at the end")
            << QByteArray("[App]\nk=1") << "Neu" << "k" << "v" << QByteArray("[App]\nk=1\n[Neu]\nk=v\n");
        // A section header as the last line, without a newline, still takes the new key below it.
        QTest::newRow("key into an empty section at the end")
            << QByteArray("[A]\nx=1\n[App]") << "App" << "k" << "v" << QByteArray("[A]\nx=1\n[App]\nk=v\n");

        changed = fixture;
        changed.replace("Width=37\n", "Width=46\n");
        // Section names with backslashes match without regard to case like any other name.
        QTest::newRow("section name with backslashes") << fixture << "\\gitter\\spalte1" << "width" << "46" << changed;

        // New lines take the file's line ending; an LF file gets LF.
        QTest::newRow("CRLF file gets CRLF lines")
            << QByteArray("[App]\r\nk=1\r\n") << "App" << "n" << "2" << QByteArray("[App]\r\nk=1\r\nn=2\r\n");

        changed = fixture;
        changed.replace("minimized = 0\n", "");
        // A null value removes the key's whole line; deleting a key that is absent leaves the
        // bytes as they were and still counts as success.
        QTest::newRow("delete a key") << fixture << "APP" << "Minimized" << QString() << changed;
        QTest::newRow("delete a missing key") << fixture << "App" << "nope" << QString() << fixture;
    }
    void writesKeepEveryOtherLine()
    {
        QFETCH(QByteArray, original);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        writeBytes(ini(), original);
        // Every row must succeed; the raw bytes then show which lines changed.
        QVERIFY(WritePrivateProfileString(section, key, value, ini()));
        QCOMPARE(readBytes(ini()), expected);
    }

    // A file in the Windows code page stays in it: the lines a write does not change keep their
    // bytes, a changed line is written in the code page where it can be, and writing a key the
    // value it has leaves its line as it stands.
    void aFileInTheWindowsCodePageStaysSo()
    {
        const QByteArray original = "; Einstellungen f\xfcr Wendelmark\n[App]\nmail = 1\n"
                                    "mailadresse = \"m\xfcller@example.org\"\n[\\Gitter\\Spalte1]\nCaption=Gr\xf6\xdf" "e\n";
        writeBytes(ini(), original);
        TIniFile f(ini());
        // The quoted code page value reads back as text without the quotes.
        QCOMPARE(f.ReadString("App", "mailadresse", ""), QString("müller@example.org"));
        // What the start-up writes back.
        f.WriteBool("App", "mail", true);
        f.WriteString("App", "mailadresse", "müller@example.org");
        // Writing the values already held leaves even the blanks around the equals sign and the
        // quotes untouched, byte for byte.
        QCOMPARE(readBytes(ini()), original);

        f.WriteString("App", "mailadresse", "jürgen@example.org");
        f.WriteString("App", "minimized", "ä");
        QByteArray changed = original;
        // A changed line is rewritten as key=value without blanks or quotes, still in the code
        // page, and the new key follows the section's last key.
        changed.replace("mailadresse = \"m\xfcller@example.org\"\n", "mailadresse=j\xfcrgen@example.org\nminimized=\xe4\n");
        QCOMPARE(readBytes(ini()), changed);
        QCOMPARE(f.ReadString("App", "mailadresse", ""), QString("jürgen@example.org"));

        // A character the code page lacks: that line is UTF-8, and every line still reads right.
        f.WriteString("App", "mailadresse", "łukasz@example.org");
        changed.replace("mailadresse=j\xfcrgen@example.org\n", "mailadresse=\xc5\x82ukasz@example.org\n");
        // Only the rewritten line holds UTF-8 bytes; the lines around it keep their code page
        // bytes.
        QCOMPARE(readBytes(ini()), changed);
        QCOMPARE(f.ReadString("App", "mailadresse", ""), QString("łukasz@example.org"));
        // Reading still copes with a file that now mixes UTF-8 and code page lines.
        QCOMPARE(f.ReadString("App", "minimized", ""), QString("ä"));
        QCOMPARE(f.ReadString("\\Gitter\\Spalte1", "Caption", ""), QString("Größe"));

        // A UTF-8 file stays UTF-8.
        writeBytes(ini(), "[App]\nmailadresse=m\xc3\xbcller@example.org\n");
        f.WriteString("App", "minimized", "ä");
        // The new line follows the file's UTF-8 rather than the code page.
        QCOMPARE(readBytes(ini()), QByteArray("[App]\nmailadresse=m\xc3\xbcller@example.org\nminimized=\xc3\xa4\n"));
    }

    // A name that differs only in capitals is the same file, as on the system the forms were
    // designed for: the settings and the grid's layout share one file. The exact name wins when
    // both exist; a new file takes the name given.
    void aNameInOtherCapitalsIsTheSameFile()
    {
        QTemporaryDir base;
        // Two names that differ only in the case of their first letter.
        const QString settings = base.filePath("Wendelmark.ini"), layout = base.filePath("wendelmark.ini");
        // Reading through a name that does not exist yet gives the default and creates nothing.
        QCOMPARE(TIniFile(layout).ReadString("App", "mail", "none"), QString("none"));
        TIniFile(settings).WriteBool("App", "mail", true);
        // The lower-case name finds the file written under the other name.
        QCOMPARE(TIniFile(layout).ReadString("App", "mail", "none"), QString("1"));
        TIniFile(layout).WriteString("\\Gitter", "ColumnCount", "10");
        // The memory image loads the same file through the lower-case name and sees the earlier
        // writes.
        TMemIniFile memory(layout);
        QVERIFY(memory.ReadBool("App", "mail", false));
        memory.WriteInteger("\\Gitter\\Band\\Band0", "Width", 700);
        memory.UpdateFile();
        // After all writes through either name only one file exists, under the name it was created
        // with.
        QCOMPARE(QDir(base.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Wendelmark.ini"});
        QCOMPARE(readBytes(settings), QByteArray("[App]\nmail=1\n[\\Gitter]\nColumnCount=10\n[\\Gitter\\Band\\Band0]\nWidth=700\n"));
        // Section names come back in file order, with their stored case.
        QCOMPARE(GetPrivateProfileSectionNames(layout), (QStringList{"App", "\\Gitter", "\\Gitter\\Band\\Band0"}));

        // Now a second file with the exact lower-case name exists, so each name reads its own
        // file.
        writeBytes(layout, "[App]\nmail=0\n");
        QCOMPARE(TIniFile(layout).ReadString("App", "mail", "none"), QString("0"));
        QCOMPARE(TIniFile(settings).ReadString("App", "mail", "none"), QString("1"));
    }

    void firstWriteCreatesTheFile()
    {
        TIniFile f(ini());
        // The first write creates the file with its section header; later keys are appended in
        // call order, and booleans are stored as 1 and 0.
        f.WriteBool("App", "mail", true);
        QCOMPARE(readBytes(ini()), QByteArray("[App]\nmail=1\n"));
        f.WriteBool("App", "minimized", false);
        f.WriteString("App", "mailadresse", "a@b.c");
        QCOMPARE(readBytes(ini()), QByteArray("[App]\nmail=1\nminimized=0\nmailadresse=a@b.c\n"));
        QVERIFY(f.ReadBool("App", "mail", false));
        QVERIFY(!f.ReadBool("App", "minimized", true));
    }

    void sectionsAndErase()
    {
        // The fixture gets an empty section Leer and a second App section spelled app.
        writeBytes(ini(), fixture + "[Leer]\n[app]\nextra=1\n");
        TIniFile f(ini());
        QStringList names;
        f.ReadSections(names);
        // A repeated section is listed once, with the spelling of its first occurrence, and the
        // empty Leer is listed too.
        QCOMPARE(names, (QStringList{"App", "\\Gitter\\Spalte1", "Leer"}));
        QStringList keys;
        f.ReadSection("APP", keys);
        // Keys come only from the first App section: extra from the second one is missing.
        QCOMPARE(keys, (QStringList{"minimized", "Mail", "mailadresse"}));
        QVERIFY(f.SectionExists("\\gitter\\spalte1"));
        // A section without keys is listed by ReadSections but does not count as existing.
        QVERIFY(!f.SectionExists("Leer"));
        QVERIFY(!f.SectionExists("Nirgends"));

        // Erasing takes every section of that name, so no second one shows through.
        f.EraseSection("App");
        // Both App sections go together with the comment and blank line inside them, while the
        // comment before the first section stays.
        QCOMPARE(readBytes(ini()), QByteArray("; Wendelmark settings\n"
                                              "[\\Gitter\\Spalte1]\nWidth=37\nCaption=Gr\xf6\xdf" "e\n[Leer]\n"));
        QCOMPARE(f.ReadString("App", "extra", "gone"), QString("gone"));
        // Deleting in a section that is not there is no error; an exception here would fail the
        // test.
        f.DeleteKey("Nirgends", "x");
        f.EraseSection("Nirgends");
    }

    // The memory image reads like the file, touches the file only at UpdateFile, and then keeps
    // every line it did not change.
    void memoryImageWritesOnce()
    {
        writeBytes(ini(), fixture);
        TMemIniFile m(ini());
        // Reads from the image ignore case just as reads from the file do.
        QCOMPARE(m.ReadString("app", "MAILADRESSE", ""), QString("ops@example.org"));
        QCOMPARE(m.ReadInteger("\\Gitter\\Spalte1", "width", 0), 37);
        QVERIFY(m.ReadBool("App", "mail", false));
        m.EraseSection("\\Gitter\\Spalte1");
        m.WriteInteger("\\Gitter\\Spalte2", "Width", 53);
        m.WriteBool("App", "minimized", true);
        // Until UpdateFile the file keeps its bytes despite three changes.
        QCOMPARE(readBytes(ini()), fixture);
        m.UpdateFile();
        // The minimized line is rewritten in place without blanks, the erased section is gone and
        // the new one is appended at the end.
        QCOMPARE(readBytes(ini()), QByteArray("; Wendelmark settings\n"
                                              "[App]\n"
                                              "minimized=1\n"
                                              "Mail=1\n"
                                              "; the address below\n"
                                              "mailadresse=\"ops@example.org\"\n"
                                              "\n"
                                              "[\\Gitter\\Spalte2]\nWidth=53\n"));

        // A folder where the file should be: the image cannot be written back.
        QTemporaryDir base;
        QVERIFY(QDir().mkpath(base.filePath("Wendelmark.ini")));
        TMemIniFile bad(base.filePath("Wendelmark.ini"));
        // A folder in the file's place reads as an empty image, so the default comes back.
        QCOMPARE(bad.ReadString("App", "mail", "none"), QString("none"));
        bad.WriteBool("App", "mail", true);
        // Writing back must fail with EIniFileException, and the folder stays as it was.
        QVERIFY_THROWS_EXCEPTION(EIniFileException, bad.UpdateFile());
        QVERIFY(QFileInfo(base.filePath("Wendelmark.ini")).isDir());
    }

    void failedWrites_data()
    {
        QTest::addColumn<QString>("relativePath"); // below the temporary folder
        QTest::addColumn<bool>("makeFolderThere");
        QTest::addColumn<bool>("makeFileForFolder");
        QTest::addColumn<bool>("readOnlyFolder");
        // The last error WritePrivateProfileString must leave for this row.
        QTest::addColumn<DWORD>("error");
        QTest::newRow("folder missing") << "missing/Wendelmark.ini" << false << false << false << ERROR_PATH_NOT_FOUND;
        QTest::newRow("a folder where the file should be") << "Wendelmark.ini" << true << false << false << ERROR_ACCESS_DENIED;
        // A plain file stands where a folder of the path should be, which counts as a missing
        // path.
        QTest::newRow("a file where the folder should be") << "plain/Wendelmark.ini" << false << true << false << ERROR_PATH_NOT_FOUND;
        QTest::newRow("no rights in the folder") << "ro/Wendelmark.ini" << false << false << true << ERROR_ACCESS_DENIED;
    }
    void failedWrites()
    {
        QFETCH(QString, relativePath);
        QFETCH(bool, makeFolderThere);
        QFETCH(bool, makeFileForFolder);
        QFETCH(bool, readOnlyFolder);
        QFETCH(DWORD, error);
        QTemporaryDir base;
        const QString path = base.filePath(relativePath);
        if (makeFolderThere)
            QVERIFY(QDir().mkpath(path));
        if (makeFileForFolder)
            writeBytes(base.filePath("plain"), "not a folder");
        std::optional<wmtest::OrdinaryUser> user; // root would write into any folder
        if (readOnlyFolder) {
            // The read-only case runs as an ordinary user for the temporary folder and needs a
            // file that already holds mail=1.
            user.emplace(QStringList{base.path()});
            QVERIFY2(user->isValid(), qPrintable(user->error()));
            QVERIFY(QDir().mkpath(base.filePath("ro")));
            writeBytes(path, "[App]\nmail=1\n");
            // The folder loses its write right while the file inside it already exists.
            QFile::setPermissions(base.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
        }
        // Bytes before the failed writes, to show afterwards that neither write changed the file.
        const QByteArray before = readBytes(path);

        // A changed value each time: writing the value that a key already holds leaves the file alone.
        SetLastError(0);
        // The profile function reports the failure by returning false.
        QVERIFY(!WritePrivateProfileString("App", "mail", "0", path));
        QCOMPARE(GetLastError(), error);

        TIniFile f(path);
        try {
            // TIniFile turns the same failure into EIniFileException instead of a return value.
            f.WriteBool("App", "mail", false);
            QFAIL("no error raised");
        } catch (const EIniFileException &e) {
            // The message names the absolute path of the file.
            QCOMPARE(e.Message(), "nach " + QFileInfo(path).absoluteFilePath() + " kann nicht geschrieben werden");
        }
        QCOMPARE(readBytes(path), before);
        if (readOnlyFolder) {
            // Rights come back so the temporary folder can be removed, and the folder must hold no
            // file but the original, so a failed write leaves nothing behind.
            QFile::setPermissions(base.filePath("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(QDir(base.filePath("ro")).entryList(QDir::Files | QDir::Hidden), QStringList{"Wendelmark.ini"});
        }
    }

    void relativeNameInTheMessageIsMadeFull()
    {
        const QString old = QDir::currentPath();
        // Run in the test folder so that a bare name is relative to it.
        QVERIFY(QDir::setCurrent(dir.path()));
        // A folder with the file's name makes the write fail.
        QDir().mkdir("wendelmark.ini");
        try {
            TIniFile("wendelmark.ini").WriteString("Gitter", "x", "1");
            QFAIL("no error raised");
        } catch (const EIniFileException &e) {
            // The message shows the name made absolute against the current folder.
            QCOMPARE(e.Message(), "nach " + dir.filePath("wendelmark.ini") + " kann nicht geschrieben werden");
        }
        // Clean up and restore the working folder so later tests see the old one.
        QDir().rmdir("wendelmark.ini");
        QDir::setCurrent(old);
    }

    void lineBreaksNeverReachTheFile_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // A line break in a value would add lines of its own, here a second App header and key.
        QTest::newRow("value with LF") << "App" << "mailadresse" << "a@b.c\n[App]\nminimized=1";
        QTest::newRow("value with CR") << "App" << "mailadresse" << "a@b.c\rx";
        // An equals sign in a key or a closing bracket in a section name would read back as a
        // different key or section.
        QTest::newRow("key with equals sign") << "App" << "a=b" << "1";
        QTest::newRow("section with bracket") << "App]x" << "k" << "1";
    }
    void lineBreaksNeverReachTheFile()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        writeBytes(ini(), fixture);
        // Each is refused before anything is written: the exception, ERROR_INVALID_PARAMETER and
        // the unchanged fixture all show it.
        QVERIFY_THROWS_EXCEPTION(EIniFileException, TIniFile(ini()).WriteString(section, key, value));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        QCOMPARE(readBytes(ini()), fixture);
    }

    void flags_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("def");
        QTest::addColumn<int>("expected");
        // Numbers may be decimal with a sign or hexadecimal after 0x, 0X or $, and are read after
        // the blanks and quotes are taken off.
        QTest::newRow("0x1") << QByteArray("f=0x1") << 0 << 1;
        QTest::newRow("0X1F") << QByteArray("f=0X1F") << 0 << 31;
        QTest::newRow("5") << QByteArray("f=5") << 0 << 5;
        QTest::newRow("$10") << QByteArray("f=$10") << 0 << 16;
        QTest::newRow("-7") << QByteArray("f=-7") << 0 << -7;
        QTest::newRow("+3") << QByteArray("f=+3") << 0 << 3;
        QTest::newRow("0") << QByteArray("f=0") << 1 << 0;
        QTest::newRow("blanks and quotes go first") << QByteArray("f= \"12\" ") << 0 << 12;
        // Hexadecimal is read as 32 bits, so $FFFFFFFF wraps to -1, while a value past 32 bits
        // gives the default.
        QTest::newRow("$FFFFFFFF is -1") << QByteArray("f=$FFFFFFFF") << 0 << -1;
        // Words, empty values, a prefix without digits, trailing characters and fractions are no
        // number and give the default.
        QTest::newRow("ja") << QByteArray("f=ja") << 7 << 7;
        QTest::newRow("true") << QByteArray("f=true") << 7 << 7;
        QTest::newRow("empty") << QByteArray("f=") << 7 << 7;
        QTest::newRow("0x alone") << QByteArray("f=0x") << 7 << 7;
        QTest::newRow("$ alone") << QByteArray("f=$") << 7 << 7;
        QTest::newRow("5x") << QByteArray("f=5x") << 7 << 7;
        QTest::newRow("1.5") << QByteArray("f=1.5") << 7 << 7;
        QTest::newRow("too large") << QByteArray("f=99999999999") << 7 << 7;
        QTest::newRow("hex too large") << QByteArray("f=0x100000000") << 7 << 7;
        QTest::newRow("missing") << QByteArray("other=1") << 7 << 7;
    }
    void flags()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, def);
        QFETCH(int, expected);
        writeBytes(ini(), "[App]\n" + line + "\n");
        TIniFile f(ini());
        QCOMPARE(f.ReadInteger("App", "f", def), expected);
        // ReadBool follows ReadInteger: any number other than 0 is true, and where the default is
        // used, the default decides.
        QCOMPARE(f.ReadBool("App", "f", def != 0), expected != 0);
    }
};

QTEST_GUILESS_MAIN(TestIniFiles)
#include "test_inifiles.moc"
