// The table engine's files: case-blind names, the errors for bad input (each leaving the folder
// as it was), restructure with the read-back of fields, indexes and properties, and emptying.
#include "DbTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace db;
using namespace dbtest;

// Every slot works in its own numbered subfolder of one temporary directory, so tables, lock files
// and backups from one test never show up in another test's folder listing.
class TestEngine : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Counts the subfolders handed out so far; freshFolder raises it before use, so names are
    // never reused within one run.
    int number = 0;

    QString freshFolder()
    {
        // The pre-increment makes the first call give "f1" and the second "f2".
        const QString folder = dir.filePath(QStringLiteral("f%1").arg(++number));
        // The folder must exist before a table is created in it; a missing folder is its own error
        // case in badInput.
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    // "Timer.DAT" reaches "timer.dat"; a new table keeps the spelling it was given.
    void namesAreMatchedWithoutCase()
    {
        const QString folder = freshFolder();
        createTable(folder + QStringLiteral("/timer.dat"));
        TDBISAMTable table;
        // The folder and the table name are set apart here, with a trailing slash; the name is
        // spelled differently from the file on disk.
        table.DatabaseName = folder + QLatin1Char('/');
        table.TableName = QStringLiteral("Timer.DAT");
        QVERIFY(table.Exists());
        // FullPath resolves to the spelling found on disk, not the one that was asked for.
        QCOMPARE(table.FullPath(), folder + QStringLiteral("/timer.dat"));
        table.Open();
        appendNames(table, {QStringLiteral("a")});
        // A third spelling still reads the row appended through the second one.
        QCOMPARE(storedColumn(folder + QStringLiteral("/TIMER.dat")), QStringList{"a"});

        // Another spelling of an existing table is that table, not a second one.
        QVERIFY(!engineError([&] { createTable(folder + QStringLiteral("/TIMER.DAT")); }, EngineError::TableExists)
                     .isEmpty());
        // A new file keeps the mixed case it was given, so "Log.DAT" must appear in the listing
        // exactly like that.
        createTable(folder + QStringLiteral("/Log.DAT"));
        QVERIFY(folderEntries(folder).contains(QStringLiteral("Log.DAT")));
    }

    // Each bad input is a clear engine error naming the file, and nothing in the folder changes.
    void badInput_data()
    {
        // "setup" says what to put in the folder first, "operation" which call to make, and "code"
        // the engine error that call must raise.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("code");
        QTest::newRow("open in a missing folder") << "missing folder" << "open" << int(EngineError::FolderNotFound);
        QTest::newRow("create in a missing folder") << "missing folder" << "create" << int(EngineError::FolderNotFound);
        // A plain file standing where a directory is expected counts as a missing folder, not as a
        // missing table.
        QTest::newRow("create where a file is the folder") << "file as folder" << "create" << int(EngineError::FolderNotFound);
        QTest::newRow("open a missing table") << "nothing" << "open" << int(EngineError::TableNotFound);
        // A directory named like the table is no table when opening, but it does block creating
        // one.
        QTest::newRow("open a folder") << "folder" << "open" << int(EngineError::TableNotFound);
        QTest::newRow("create over a folder") << "folder" << "create" << int(EngineError::TableExists);
        QTest::newRow("open a text file") << "text" << "open" << int(EngineError::TableCorrupt);
        QTest::newRow("open an empty file") << "empty" << "open" << int(EngineError::TableCorrupt);
        QTest::newRow("open another program's database") << "foreign" << "open" << int(EngineError::TableCorrupt);
        QTest::newRow("repair a text file") << "text" << "repair" << int(EngineError::RepairFailed);
        QTest::newRow("repair a missing table") << "nothing" << "repair" << int(EngineError::TableNotFound);
        QTest::newRow("restructure a text file") << "text" << "restructure" << int(EngineError::TableCorrupt);
        QTest::newRow("read back from a folder") << "folder" << "properties" << int(EngineError::TableNotFound);
        QTest::newRow("encrypted restructure") << "table" << "encrypt" << int(EngineError::NotSupported);
        // The next three rows start from an empty folder; the table definition itself is bad, so
        // creation must fail before it writes anything.
        QTest::newRow("field defined twice") << "nothing" << "twice" << int(EngineError::InvalidDefinition);
        QTest::newRow("text without a size") << "nothing" << "no size" << int(EngineError::InvalidDefinition);
        QTest::newRow("index on a missing field") << "nothing" << "bad index" << int(EngineError::InvalidDefinition);
        QTest::newRow("unknown session") << "table" << "session" << int(EngineError::SessionNotFound);
    }
    void badInput()
    {
        QFETCH(QString, setup);
        QFETCH(QString, operation);
        QFETCH(int, code);
        QString folder = freshFolder();
        const QString tablePath = folder + QStringLiteral("/t.dat");
        QString path = tablePath;
        if (setup == QLatin1String("missing folder")) {
            // Two missing directory levels; the error should name the file or this folder path.
            path = folder + QStringLiteral("/nicht/da/t.dat");
        } else if (setup == QLatin1String("file as folder")) {
            // The file is created empty and closed when it goes out of scope; "datei" then stands
            // where a directory should be.
            QFile file(folder + QStringLiteral("/datei"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            path = folder + QStringLiteral("/datei/t.dat");
        } else if (setup == QLatin1String("folder")) {
            // mkpath on the table path itself makes a directory called t.dat.
            QDir().mkpath(tablePath);
        } else if (setup == QLatin1String("text") || setup == QLatin1String("empty")) {
            QFile file(tablePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Only "text" writes lines; "empty" leaves a zero-byte file.
            if (setup == QLatin1String("text"))
                file.write(QByteArray("Wochentag;Uhrzeit;Pfad\nMo;08:00;/bin/true\n").repeated(100));
        } else if (setup == QLatin1String("foreign")) {
            QFile file(tablePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 16 header bytes plus 4080 zero bytes give a 4096-byte file that starts like another
            // program's database.
            file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0'));
        } else if (setup == QLatin1String("table")) {
            createTable(tablePath);
        }
        // Snapshots of the listing and the table bytes; both are compared after the failing call
        // to prove nothing was written.
        const QStringList before = folderEntries(folder);
        QByteArray contentBefore;
        // Only a regular file is read, so the folder, missing and "nothing" setups leave
        // contentBefore empty.
        if (QFileInfo(tablePath).isFile()) {
            QFile file(tablePath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            contentBefore = file.readAll();
        }

        TDBISAMTable table;
        table.TableName = path;
        // A valid layout from the shared helper, so each create fails only because of what its row
        // adds.
        for (const FieldSpec &f : standardLayout())
            table.FieldDefs.Add(QString::fromLatin1(f.name), f.type, f.size, f.required);
        // Source field 1 renamed "Name", size 20, required; without it the restructure rows would
        // have no definition to apply.
        table.RestructureFieldDefs.Add(1, QStringLiteral("Name"), ftString, 20, true);
        const auto run = [&] {
            if (operation == QLatin1String("open")) {
                table.Open();
            } else if (operation == QLatin1String("create")) {
                table.CreateTable();
            } else if (operation == QLatin1String("repair")) {
                table.RepairTable();
            } else if (operation == QLatin1String("restructure")) {
                // Arguments as read back in restructureAndReadBack: language 1031, sort 0, version
                // 1.0, not encrypted, no password, no description, blob block 512, -1 to keep the
                // auto-increment value, true for no backup.
                table.RestructureTable(1031, 0, 1, 0, false, {}, {}, 512, -1, true);
            } else if (operation == QLatin1String("properties")) {
                table.GetTableProperties();
            } else if (operation == QLatin1String("encrypt")) {
                table.RestructureTable(1031, 0, 1, 0, true, QStringLiteral("geheim"), {}, 512, -1, true);
            } else if (operation == QLatin1String("twice")) {
                // Adds a field called "name" on top of the standard layout; this row expects an
                // invalid definition.
                table.FieldDefs.Add(QStringLiteral("name"), ftString, 5, false);
                table.CreateTable();
            } else if (operation == QLatin1String("no size")) {
                // A string field of size 0 is the "text without a size" case.
                table.FieldDefs.Add(QStringLiteral("Leer"), ftString, 0, false);
                table.CreateTable();
            } else if (operation == QLatin1String("bad index")) {
                // The primary index names "Nummer", which this row expects to be missing from the
                // layout.
                table.IndexDefs.Add(QString(), QStringLiteral("Nummer"), ixPrimary);
                table.CreateTable();
            } else if (operation == QLatin1String("session")) {
                // No session of this name is created anywhere in this test.
                table.SessionName = QStringLiteral("gibt es nicht");
                table.Open();
            }
        };
        // engineError runs the call and gives back the message; an empty message fails the next
        // check.
        const QString message = engineError(run, EngineError(code));
        QVERIFY(!message.isEmpty());
        // The message must start with the fixed prefix and the numeric code, e.g. "DBISAM Engine
        // Error # " followed by the code and a space.
        QVERIFY2(message.startsWith(QStringLiteral("DBISAM Engine Error # %1 ").arg(code)), qPrintable(message));
        // A session error concerns the session, so only the other rows must name the file or its
        // folder.
        if (operation != QLatin1String("session"))
            QVERIFY2(message.contains(QFileInfo(path).fileName()) || message.contains(QFileInfo(path).path()),
                     qPrintable(message));
        // A failed call must leave the table closed.
        QVERIFY(!table.Active());
        QCOMPARE(folderEntries(folder), before);
        // An empty or missing file has no bytes to compare; the listing check above covers it.
        if (!contentBefore.isEmpty()) {
            QFile file(tablePath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == contentBefore);
        }
    }

    // Restructure sets the layout and the properties; records keep their values by field number,
    // cut to new sizes; -1 keeps the last auto-increment value, another value sets it.
    void restructureAndReadBack()
    {
        const QString folder = freshFolder();
        const QString path = folder + QStringLiteral("/r.dat");
        createTable(path);
        {
            auto table = openTable(path);
            appendNames(*table, {QStringLiteral("erster Eintrag"), QStringLiteral("zweiter Eintrag")});
            TTableProperties defaults = table->GetTableProperties();
            // Two appends used the auto-increment values 1 and 2.
            QCOMPARE(defaults.LastAutoIncValue, 2);
            QCOMPARE(defaults.LanguageID, 0);
            // Restructure needs the table closed and to itself.
            TDBISAMTable other;
            other.TableName = path;
            QVERIFY(!engineError([&] { table->RestructureTable(1031, 0, 1, 0, false, {}, {}, 512, -1, true); },
                                 EngineError::TableIsOpen)
                         .isEmpty());
            // One retry 5 ms apart makes the expected TableInUse arrive quickly while *table still
            // holds the file.
            TDBISAMSession impatient(QStringLiteral("impatient"));
            impatient.LockRetryCount = 1;
            impatient.LockWaitTime = 5;
            other.SessionName = QStringLiteral("impatient");
            other.RestructureFieldDefs.Add(1, QStringLiteral("Name"), ftString, 20, true);
            QVERIFY(!engineError([&] { other.RestructureTable(1031, 0, 1, 0, false, {}, {}, 512, -1, true); },
                                 EngineError::TableInUse)
                         .isEmpty());
        }

        TDBISAMTable table;
        table.TableName = path;
        // Source field 1 stays "Name" but is cut to 7 characters, so "zweiter Eintrag" becomes
        // "zweiter".
        table.RestructureFieldDefs.Add(1, QStringLiteral("Name"), ftString, 7, true);
        table.RestructureFieldDefs.Add(5, QStringLiteral("ID"), ftAutoInc, 0, false);
        // Source number 0 adds a field with no old counterpart, so it starts with no values.
        table.RestructureFieldDefs.Add(0, QStringLiteral("Neu"), ftDateTime, 0, false);
        table.RestructureIndexDefs.Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique, icNone);
        // Version 3.2, a description, blob blocks of 1024, -1 keeps the last auto-increment value
        // at 2, and true keeps no backup file.
        table.RestructureTable(1031, 0, 3, 2, false, {}, QStringLiteral("Beschreibung"), 1024, -1, true);

        // The definitions are read back from the file, replacing the ones set before the
        // restructure.
        table.UpdateFieldDefs();
        QCOMPARE(table.FieldDefs.Count(), 3);
        QCOMPARE(table.FieldDefs[0].Name, QStringLiteral("Name"));
        QCOMPARE(table.FieldDefs[0].Size, 7);
        QCOMPARE(table.FieldDefs[0].Required, true);
        QCOMPARE(table.FieldDefs[1].DataType, ftAutoInc);
        QCOMPARE(table.FieldDefs[2].DataType, ftDateTime);
        QCOMPARE(table.FieldDefs[2].Size, 0);
        table.UpdateIndexDefs();
        QCOMPARE(table.IndexDefs.Count(), 1);
        // The primary index has an empty name, as it was defined.
        QCOMPARE(table.IndexDefs[0].Name, QString());
        QCOMPARE(table.IndexDefs[0].Fields, QStringLiteral("ID"));
        QCOMPARE(table.IndexDefs[0].Options, TIndexOptions(ixPrimary | ixUnique));
        QCOMPARE(table.IndexDefs[0].Compression, icNone);
        TTableProperties p = table.GetTableProperties();
        QCOMPARE(p.LanguageID, 1031);
        QCOMPARE(p.SortID, 0);
        QCOMPARE(p.UserMajorVersion, 3);
        QCOMPARE(p.UserMinorVersion, 2);
        QCOMPARE(p.Encrypted, false);
        QCOMPARE(p.Description, QStringLiteral("Beschreibung"));
        QCOMPARE(p.BlobBlockSize, 1024);
        QCOMPARE(p.LastAutoIncValue, 2);
        QCOMPARE(storedColumn(path), (QStringList{"erster", "zweiter"}));
        QCOMPARE(storedColumn(path, QStringLiteral("ID")), (QStringList{"1", "2"}));
        // Only the table and its lock file remain after a restructure without a backup.
        QCOMPARE(folderEntries(folder), (QStringList{"r.dat", "r.dat.lck"})); // no backup kept

        table.RestructureFieldDefs.Clear();
        table.RestructureFieldDefs.Add(1, QStringLiteral("Name"), ftString, 7, true);
        // After the first restructure the layout is Name, ID, Neu, so ID is now source field 2;
        // Neu is left out of this layout.
        table.RestructureFieldDefs.Add(2, QStringLiteral("ID"), ftAutoInc, 0, false);
        // 100 replaces the last auto-increment value, and false keeps the old file as a backup.
        table.RestructureTable(1031, 0, 3, 2, false, {}, {}, 512, 100, false);
        QCOMPARE(table.GetTableProperties().LastAutoIncValue, 100);
        QVERIFY(folderEntries(folder).contains(QStringLiteral("r.dat.old"))); // the kept backup
        auto open = openTable(path);
        appendNames(*open, {QStringLiteral("dritter")});
        // Counting goes on from the value that was set: 100 + 1 = 101.
        QCOMPARE(open->FieldByName(QStringLiteral("ID"))->AsInteger(), 101);
    }

    // Emptying needs the exclusive open; the error names the table; auto-increment goes on.
    void emptyTable()
    {
        const QString path = freshFolder() + QStringLiteral("/log.dat");
        createTable(path);
        {
            auto shared = openTable(path);
            appendNames(*shared, {QStringLiteral("a"), QStringLiteral("b")});
            // A shared open is refused; the message must carry the table's full path.
            const QString message = engineError([&] { shared->EmptyTable(); }, EngineError::NotExclusive);
            QVERIFY2(message.contains(QStringLiteral("table '%1' must be opened exclusively").arg(path)), qPrintable(message));
            QCOMPARE(shared->RecordCount(), 2);
        }
        // The scope closed the shared table; the file still holds both rows.
        QCOMPARE(storedColumn(path).size(), 2);
        // The third argument asks for the exclusive open that EmptyTable needs.
        auto exclusive = openTable(path, {}, true);
        exclusive->Last();
        // A pending edit is left open on purpose: EmptyTable must drop it and go back to browsing.
        exclusive->Edit();
        exclusive->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("geändert"));
        exclusive->EmptyTable();
        QCOMPARE(exclusive->State(), dsBrowse);
        QCOMPARE(exclusive->RecordCount(), 0);
        QVERIFY(exclusive->Eof() && exclusive->Bof());
        appendNames(*exclusive, {QStringLiteral("c")});
        // Rows a and b used 1 and 2, and emptying does not reset the counter, so c gets 3.
        QCOMPARE(exclusive->FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
        // Closing the table first lets storedColumn read the file afterwards.
        exclusive.reset();
        QCOMPARE(storedColumn(path), QStringList{"c"});
    }

    // A unique index refuses a second record with the same key; the row stays pending.
    void uniqueIndex()
    {
        const QString path = freshFolder() + QStringLiteral("/u.dat");
        // The third argument indexes "Name", which the test expects to be unique.
        createTable(path, {{"Name", ftString, 10, false}, {"ID", ftAutoInc, 0, false}}, QStringLiteral("Name"));
        auto table = openTable(path);
        appendNames(*table, {QStringLiteral("a")});
        table->Append();
        table->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("a"));
        // The duplicate "a" is refused at post time.
        QVERIFY(!engineError([&] { table->Post(); }, EngineError::KeyViolation).isEmpty());
        // The row stays in insert mode, so the same pending row can be corrected and posted again.
        QCOMPARE(table->State(), dsInsert);
        table->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("b"));
        table->Post();
        QCOMPARE(storedColumn(path), (QStringList{"a", "b"}));
        // The failed insert used no auto-increment value.
        QCOMPARE(storedColumn(path, QStringLiteral("ID")), (QStringList{"1", "2"}));
    }
};

// Runs the slots with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
