// The schedule and log tables as created: fields, index and properties read back from the files,
// an existing table left alone, the tables' own required fields, the log's numbering and the cut
// of a long failure text, and a creation that fails changing nothing.
#include "tables/UtblTimer.h"
#include "tables/utbllog.h"

#include "db/DBISAM.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace db;

namespace {

// One expected field definition: the stored name, the engine type, the size (0 in every entry
// whose type carries no length) and whether the table itself demands a value.
struct Expected {
    const char *name;
    TFieldType type;
    int size;
    bool required;
};

// The schedule table's eleven fields in file order. layoutIndexAndProperties compares by position,
// so a reordered entry fails just as a changed one does. Only the first four are required.
const Expected TimerFields[] = {
    {"Wochentag", ftString, 15, true},   {"Uhrzeit", ftTime, 0, true},        {"Pfad", ftString, 200, true},
    {"Aktiv", ftString, 1, true},        {"Startzeit", ftDateTime, 0, false}, {"Intervall", ftString, 1, false},
    {"WindowState", ftString, 30, false}, {"Paramter", ftString, 50, false},  {"operation", ftString, 15, false},
    {"ID", ftAutoInc, 0, false},         {"nacholen", ftString, 1, false},
};

// The log table's four fields in file order. ID and Pfad are required, and ID is also the key of
// the log's single index.
const Expected LogFields[] = {
    {"ID", ftAutoInc, 0, true},
    {"Pfad", ftString, 250, true},
    {"Fehler", ftString, 30, false},
    {"Zeit", ftDateTime, 0, false},
};

// Includes hidden entries, leaves out . and .., and sorts by name. Two listings are therefore
// equal as QStringLists exactly when the folder holds the same names.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Opens the table file at path for record access and hands ownership to the caller. Callers that
// later read the file's bytes keep the object in an inner block, so it is destroyed first.
std::unique_ptr<TDBISAMTable> open(const QString &path)
{
    auto table = std::make_unique<TDBISAMTable>();
    table->TableName = path;
    table->Open();
    return table;
}

} // namespace

// Each test works in its own numbered subfolder of one temporary directory. That directory lives
// as long as the test object, so files made by one test never meet another's.
class TestTables : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Raised by every folder() call, so successive calls give p1, p2, p3 and so on.
    int number = 0;

    // A program folder, given as the start-up gives it: with its trailing separator.
    QString folder()
    {
        // The third call, for example, gives <temp>/p3, and the caller receives "<temp>/p3/".
        const QString path = dir.filePath(QStringLiteral("p%1").arg(++number));
        QDir().mkpath(path);
        return path + QLatin1Char('/');
    }

private slots:
    // Runs the layout check once per table; each row is named after the file its creator makes.
    void layoutIndexAndProperties_data()
    {
        QTest::addColumn<bool>("log");
        QTest::newRow("timer.dat") << false;
        QTest::newRow("log.dat") << true;
    }
    void layoutIndexAndProperties()
    {
        QFETCH(bool, log);
        const QString programFolder = folder();
        // The creators take the folder with its trailing separator and choose the file name
        // themselves, which the next line mirrors.
        log ? CreateLogTable(programFolder) : CreateTimerTable(programFolder);
        const QString name = log ? QStringLiteral("log.dat") : QStringLiteral("timer.dat");
        QVERIFY(QFileInfo(programFolder + name).isFile());

        TDBISAMTable table;
        table.TableName = programFolder + name;
        // Reads the definitions from the file without opening the table for records.
        table.UpdateFieldDefs();
        const Expected *expected = log ? LogFields : TimerFields;
        // Must match the lengths of LogFields (4) and TimerFields (11), or the loop reads past the
        // chosen array.
        const int count = log ? 4 : 11;
        QCOMPARE(table.FieldDefs.Count(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(table.FieldDefs[i].Name, QString::fromLatin1(expected[i].name));
            QCOMPARE(table.FieldDefs[i].DataType, expected[i].type);
            QCOMPARE(table.FieldDefs[i].Size, expected[i].size);
            QCOMPARE(table.FieldDefs[i].Required, expected[i].required);
        }
        // The log has one unnamed, primary, unique, uncompressed index on ID. The schedule table
        // has no index at all.
        table.UpdateIndexDefs();
        if (log) {
            QCOMPARE(table.IndexDefs.Count(), 1);
            QCOMPARE(table.IndexDefs[0].Name, QString());
            QCOMPARE(table.IndexDefs[0].Fields, QStringLiteral("ID"));
            QCOMPARE(table.IndexDefs[0].Options, TIndexOptions(ixPrimary | ixUnique));
            QCOMPARE(table.IndexDefs[0].Compression, icNone);
        } else {
            QCOMPARE(table.IndexDefs.Count(), 0);
        }
        // Both tables share these properties except Description, which is "timer" for the schedule
        // and empty for the log. LastAutoIncValue is 0 because no record has been added yet.
        const TTableProperties p = table.GetTableProperties();
        QCOMPARE(p.LanguageID, 1031);
        QCOMPARE(p.SortID, 0);
        QCOMPARE(p.UserMajorVersion, 1);
        QCOMPARE(p.UserMinorVersion, 0);
        QCOMPARE(p.Encrypted, false);
        QCOMPARE(p.Password, QString());
        QCOMPARE(p.Description, log ? QString() : QStringLiteral("timer"));
        QCOMPARE(p.BlobBlockSize, 512);
        QCOMPARE(p.LastAutoIncValue, 0);
        // Nothing but the data file and the engine's lock file: no backup of the restructure.
        QCOMPARE(entries(programFolder), (QStringList{name, name + QStringLiteral(".lck")}));
    }

    // A folder that already holds the table (in any spelling) keeps it and its records.
    void existingTableIsLeftAlone_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::newRow("same name") << "timer.dat";
        QTest::newRow("other capitals") << "Timer.DAT";
    }
    // Builds a schedule table holding one record, places it under the row's spelling and checks
    // that a second creation leaves both the bytes and the folder listing untouched.
    void existingTableIsLeftAlone()
    {
        QFETCH(QString, existing);
        const QString programFolder = folder();
        QDir().mkpath(programFolder + QStringLiteral("tmp"));
        // Made in tmp/ and moved in, so the program folder already holds the table under the row's
        // spelling before CreateTimerTable is ever called on that folder.
        CreateTimerTable(programFolder + QStringLiteral("tmp/"));
        QVERIFY(QFile::rename(programFolder + QStringLiteral("tmp/timer.dat"), programFolder + existing));
        {
            // The inner block destroys the table object before the file is read below.
            auto table = open(programFolder + existing);
            table->Append();
            table->FieldByName(QStringLiteral("Wochentag"))->SetValue(QStringLiteral("Mo"));
            table->FieldByName(QStringLiteral("Uhrzeit"))->SetAsDateTime(0.5);
            table->FieldByName(QStringLiteral("Pfad"))->SetValue(QStringLiteral("/bin/true"));
            table->FieldByName(QStringLiteral("Aktiv"))->SetValue(QStringLiteral("Y"));
            table->Post();
        }
        QFile file(programFolder + existing);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // Taken before creation, so the later comparison also catches any added file, such as a
        // lower-case timer.dat appearing beside Timer.DAT.
        const QStringList entriesBefore = entries(programFolder);

        CreateTimerTable(programFolder);

        QCOMPARE(entries(programFolder), entriesBefore);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares whole files, so any rewrite of header or records would show.
        QVERIFY(file.readAll() == before);
        // Opened under the lower-case name: in both rows this must reach the one existing file
        // with its single record.
        QCOMPARE(open(programFolder + QStringLiteral("timer.dat"))->RecordCount(), 1);
    }

    // The table's own required fields refuse a schedule record without them (the engine's error,
    // naming the field); Startzeit and the other fields may stay empty.
    void scheduleRequiredFields_data()
    {
        // Each row leaves one required field unset. The last row leaves none and expects the post
        // to succeed.
        QTest::addColumn<QString>("empty");
        QTest::newRow("Wochentag") << "Wochentag";
        QTest::newRow("Uhrzeit") << "Uhrzeit";
        QTest::newRow("Pfad") << "Pfad";
        QTest::newRow("Aktiv") << "Aktiv";
        QTest::newRow("all required filled") << "";
    }
    void scheduleRequiredFields()
    {
        QFETCH(QString, empty);
        const QString programFolder = folder();
        CreateTimerTable(programFolder);
        auto table = open(programFolder + QStringLiteral("timer.dat"));
        // Field objects made by the open carry the table's flags; the table's own check is what
        // is tested here, so they are cleared.
        for (int i = 0; i < table->FieldCount(); ++i)
            table->Fields(i)->Required = false;
        table->Append();
        const QStringList filled = {QStringLiteral("Wochentag"), QStringLiteral("Uhrzeit"), QStringLiteral("Pfad"),
                                    QStringLiteral("Aktiv")};
        for (const QString &name : filled) {
            if (name == empty)
                continue;
            TField *field = table->FieldByName(name);
            // Uhrzeit is the only ftTime among the four and takes 0.25 as a date-time. The string
            // fields take "Y", which also fits Aktiv's size of 1.
            field->DataType() == ftTime ? field->SetAsDateTime(0.25) : field->SetValue(QStringLiteral("Y"));
        }
        if (empty.isEmpty()) {
            table->Post();
            // The first record of a new table gets ID 1 without the test setting it.
            QCOMPARE(table->FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
            QVERIFY(table->FieldByName(QStringLiteral("Startzeit"))->IsNull());
            // An unset Startzeit reads both as null and as date-time 0.0.
            QCOMPARE(table->FieldByName(QStringLiteral("Startzeit"))->AsDateTime(), 0.0);
            return;
        }
        // The post must throw; reaching QFAIL means the refusal did not happen.
        try {
            table->Post();
            QFAIL("the post was not refused");
        } catch (const EDBISAMEngineError &e) {
            QCOMPARE(e.ErrorCode(), static_cast<int>(EngineError::RequiredValue));
            QVERIFY2(e.Message().startsWith(QStringLiteral("DBISAM Engine Error # ")), qPrintable(e.Message()));
            // The message must name the empty field in single quotes, for example 'Pfad'.
            QVERIFY2(e.Message().contains(QStringLiteral("'%1'").arg(empty)), qPrintable(e.Message()));
        }
        // A refused post leaves the record in insert state. Cancel then discards it, so the table
        // stays empty.
        QCOMPARE(table->State(), dsInsert);
        table->Cancel();
        QCOMPARE(table->RecordCount(), 0);
    }

    // A log record given only Pfad, Fehler and Zeit gets its ID from the table; a failure text of
    // 35 characters is stored as its first 30.
    void logRecordNumberingAndCut()
    {
        const QString programFolder = folder();
        CreateLogTable(programFolder);
        auto table = open(programFolder + QStringLiteral("log.dat"));
        // Exactly 35 characters, as the next line checks, so an edit to the text cannot quietly
        // change what the 30-character cut is tested against.
        const QString long35 = QStringLiteral("Die Datei wurde nicht gefunden: 123");
        QCOMPARE(long35.size(), 35);
        // Two posts with ID never set must yield IDs 1 and then 2.
        for (int i = 0; i < 2; ++i) {
            table->Append();
            table->FieldByName(QStringLiteral("Pfad"))->SetValue(QStringLiteral("/opt/programm"));
            table->FieldByName(QStringLiteral("Fehler"))->SetValue(long35);
            table->FieldByName(QStringLiteral("Zeit"))->SetAsDateTime(45000.5);
            table->Post();
            QCOMPARE(table->FieldByName(QStringLiteral("ID"))->AsInteger(), i + 1);
        }
        // Closing and reopening makes the following reads come from the file.
        table->Close();
        table->Open();
        table->Last();
        // Fehler has size 30, so the 35-character text comes back as its first 30 characters.
        QCOMPARE(table->FieldByName(QStringLiteral("Fehler"))->AsString(), long35.left(30));
        QCOMPARE(table->FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
        // The table's counter holds the last ID it handed out, 2.
        QCOMPARE(table->GetTableProperties().LastAutoIncValue, 2);
    }

    // A folder that cannot hold the table: the engine's error reaches the caller and nothing is
    // created; a later call in a usable folder works.
    void failedCreationChangesNothing_data()
    {
        // Two unusable targets: a folder that was never made, and a regular file standing where
        // the folder should be.
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("a file instead of the folder") << "file";
    }
    void failedCreationChangesNothing()
    {
        QFETCH(QString, problem);
        const QString parent = folder();
        // fehlt/ is never created, so the "missing" row uses this path as it is.
        QString programFolder = parent + QStringLiteral("fehlt/");
        if (problem == QLatin1String("file")) {
            QFile file(parent + QStringLiteral("datei"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            programFolder = parent + QStringLiteral("datei/");
        }
        // In the "file" row this listing already includes datei, so the later comparison catches
        // only entries that the failed calls added.
        const QStringList before = entries(parent);
        for (auto create : {&CreateTimerTable, &CreateLogTable}) {
            try {
                create(programFolder);
                QFAIL("no error");
            } catch (const EDBISAMEngineError &e) {
                QCOMPARE(e.ErrorCode(), static_cast<int>(EngineError::FolderNotFound));
                // cleanPath drops the trailing separator, so ".../fehlt/" is looked for in the
                // message as ".../fehlt".
                QVERIFY2(e.Message().contains(QDir::cleanPath(programFolder)), qPrintable(e.Message()));
            }
        }
        QCOMPARE(entries(parent), before);
        // Creation in a usable folder still works after both failures in the same test.
        CreateLogTable(parent);
        QVERIFY(QFileInfo(parent + QStringLiteral("log.dat")).isFile());
    }
};

QTEST_GUILESS_MAIN(TestTables)
#include "test_tables.moc"
