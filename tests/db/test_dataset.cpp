// The data-set behaviour that the forms rely on: how a refresh, an append or a move ends a pending
// row, the order of the required check and the before-post handler, new rows and their marking,
// the current row across refreshes, a refresh that arrives inside the row's own post, the
// occasions of BeforeScroll, and the stored form of texts and date-times.
#include "DbTestSupport.h"

#include "rtl/Messages.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace db;
using namespace dbtest;

namespace {

QString fieldRequired(const char *name)
{
    return rtl::Fmt(QString::fromUtf8(rtl::msg::FieldRequired), QString::fromLatin1(name));
}

// Records what a data set tells its controls.
class Recorder : public TDataSetObserver {
public:
    QStringList calls;
    std::function<void()> onUpdateData;
    void ActiveChanged() override { calls << QStringLiteral("active"); }
    void DataSetChanged() override { calls << QStringLiteral("changed"); }
    void DataSetScrolled() override { calls << QStringLiteral("scrolled"); }
    void RecordChanged(TField *field) override
    {
        calls << (field ? QStringLiteral("record:") + field->FieldName() : QStringLiteral("record"));
    }
    void EditingChanged() override { calls << QStringLiteral("editing"); }
    void UpdateData() override
    {
        calls << QStringLiteral("update");
        if (onUpdateData)
            onUpdateData();
    }
};

} // namespace

class TestDataSet : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TDBISAMTable> table;
    int tableNumber = 0;

    TField *field(const char *name) const { return table->FieldByName(QString::fromLatin1(name)); }

private slots:
    void init()
    {
        path = dir.filePath(QStringLiteral("data%1.dat").arg(++tableNumber));
        createTable(path);
        table = openTable(path);
    }
    void cleanup() { table.reset(); }

    // A refresh, an append or CheckBrowseMode first posts a pending row that holds changes and
    // cancels one that holds none.
    void pendingRowIsPostedOrCancelled_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QStringList>("stored");
        const QStringList ops = {QStringLiteral("Refresh"), QStringLiteral("Append"), QStringLiteral("CheckBrowseMode"),
                                 QStringLiteral("Next")};
        for (const QString &op : ops) {
            const QByteArray name = op.toLatin1();
            QTest::newRow(name + ", changed edit") << op << false << true << QStringList{"a*", "b"};
            QTest::newRow(name + ", unchanged edit") << op << false << false << QStringList{"a", "b"};
            QTest::newRow(name + ", changed new row") << op << true << true << QStringList{"a", "b", "neu"};
            QTest::newRow(name + ", unchanged new row") << op << true << false << QStringList{"a", "b"};
        }
    }
    void pendingRowIsPostedOrCancelled()
    {
        QFETCH(QString, operation);
        QFETCH(bool, inserting);
        QFETCH(bool, changed);
        QFETCH(QStringList, stored);
        appendNames(*table, {QStringLiteral("a"), QStringLiteral("b")});
        table->First();
        int posts = 0;
        table->BeforePost = [&posts](TDataSet *) { ++posts; };
        if (inserting) {
            table->Insert();
            if (changed)
                field("Name")->SetValue(QStringLiteral("neu"));
        } else {
            table->Edit();
            if (changed)
                field("Name")->SetValue(QStringLiteral("a*"));
        }
        QCOMPARE(table->Modified(), changed);

        if (operation == QLatin1String("Refresh"))
            table->Refresh();
        else if (operation == QLatin1String("Append"))
            table->Append();
        else if (operation == QLatin1String("CheckBrowseMode"))
            table->CheckBrowseMode();
        else
            table->Next();

        QCOMPARE(posts, changed ? 1 : 0);
        QCOMPARE(storedColumn(path), stored);
        QCOMPARE(table->State(), operation == QLatin1String("Append") ? dsInsert : dsBrowse);
        QCOMPARE(table->RecordIsLocked(), false); // an edit's record lock went with it
    }

    // A new row starts empty and unchanged before AfterInsert runs, whichever way it was begun;
    // default expressions are not applied; writes in AfterInsert mark it changed.
    void newRowIsUnchangedBeforeAfterInsert_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("withRows");
        QTest::newRow("Insert") << "Insert" << true;
        QTest::newRow("Append") << "Append" << true;
        QTest::newRow("Edit without rows") << "Edit" << false;
        QTest::newRow("Insert without rows") << "Insert" << false;
    }
    void newRowIsUnchangedBeforeAfterInsert()
    {
        QFETCH(QString, how);
        QFETCH(bool, withRows);
        // Field objects of the form's kind, one with a default expression.
        table.reset();
        table = std::make_unique<TDBISAMTable>();
        table->TableName = path;
        table->AddField(QStringLiteral("Name"), ftString, 20, true);
        TField *wert = table->AddField(QStringLiteral("Wert"), ftString, 30);
        wert->DefaultExpression = QStringLiteral("'Y'");
        table->Open();
        if (withRows)
            appendNames(*table, {QStringLiteral("a")});

        bool modifiedOnEntry = true;
        QVariant wertOnEntry = QStringLiteral("unset");
        int afterInserts = 0;
        table->AfterInsert = [&](TDataSet *ds) {
            ++afterInserts;
            modifiedOnEntry = ds->Modified();
            wertOnEntry = ds->FieldByName(QStringLiteral("Wert"))->Value();
            ds->FieldByName(QStringLiteral("Wert"))->SetValue(QStringLiteral("N"));
        };
        if (how == QLatin1String("Insert"))
            table->Insert();
        else if (how == QLatin1String("Append"))
            table->Append();
        else
            table->Edit();

        QCOMPARE(afterInserts, 1);
        QCOMPARE(table->State(), dsInsert);
        QCOMPARE(modifiedOnEntry, false);
        QVERIFY(wertOnEntry.isNull());
        QCOMPARE(table->Modified(), true);
        // Being changed, the new row is posted by a refresh, and refused for its empty Name.
        QCOMPARE(libraryError([&] { table->Refresh(); }), fieldRequired("Name"));
        QCOMPARE(table->State(), dsInsert);
    }

    // Edit rereads the record: a change stored by another table object shows at once.
    void editRereadsTheRecord()
    {
        appendNames(*table, {QStringLiteral("a"), QStringLiteral("b")});
        table->First();
        TDBISAMSession other(QStringLiteral("other"));
        auto view = openTable(path, QStringLiteral("other"));
        view->Edit();
        view->FieldByName(QStringLiteral("Wert"))->SetValue(QStringLiteral("von drüben"));
        view->Post();
        QCOMPARE(field("Wert")->AsString(), QString()); // not refreshed yet
        table->Edit();
        QCOMPARE(field("Wert")->AsString(), QStringLiteral("von drüben"));
        QCOMPARE(table->Modified(), false);
        table->Cancel();
        QCOMPARE(field("Wert")->AsString(), QStringLiteral("von drüben"));
    }

    void editWhileEditingDoesNothing()
    {
        appendNames(*table, {QStringLiteral("a")});
        int beforeEdits = 0;
        table->BeforeEdit = [&beforeEdits](TDataSet *) { ++beforeEdits; };
        table->Edit();
        field("Name")->SetValue(QStringLiteral("b"));
        table->Edit();
        QCOMPARE(beforeEdits, 1);
        QCOMPARE(field("Name")->AsString(), QStringLiteral("b"));
        QCOMPARE(table->Modified(), true);
        table->Insert(); // ends the edit by posting it, then begins a new row
        QCOMPARE(table->State(), dsInsert);
        table->Edit();
        QCOMPARE(table->State(), dsInsert);
        QCOMPARE(storedColumn(path), QStringList{"b"});
    }

    // The field objects' own flags are checked in field-object order before BeforePost; the
    // table's own flags after it, by the engine. An auto-increment counts as filled.
    void requiredChecks_data()
    {
        QTest::addColumn<QStringList>("filled");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("engineError");
        QTest::addColumn<bool>("beforePostRan");
        // In the table's order Wert would come before Uhr.
        QTest::newRow("all empty: the first field object") << QStringList{} << fieldRequired("Uhr") << false << false;
        QTest::newRow("the table's flags wait") << QStringList{"Uhr"} << fieldRequired("Wert") << false << false;
        QTest::newRow("table flag checked after BeforePost")
            << QStringList{"Wert", "Uhr"} << QStringLiteral("Name") << true << true;
        QTest::newRow("complete") << QStringList{"Wert", "Uhr", "Name"} << QString() << false << true;
    }
    void requiredChecks()
    {
        QFETCH(QStringList, filled);
        QFETCH(QString, message);
        QFETCH(bool, engineError);
        QFETCH(bool, beforePostRan);
        // Field objects: ID (required, auto-increment), Wert and Uhr required by the field objects,
        // Name required by the table only; the field objects come in another order than the table's.
        table.reset();
        table = std::make_unique<TDBISAMTable>();
        table->TableName = path;
        table->AddField(QStringLiteral("ID"), ftAutoInc, 0, true);
        table->AddField(QStringLiteral("Uhr"), ftTime, 0, true);
        table->AddField(QStringLiteral("Name"), ftString, 20, false);
        table->AddField(QStringLiteral("Wert"), ftString, 30, true);
        table->Open();
        bool ran = false;
        table->BeforePost = [&ran](TDataSet *) { ran = true; };
        table->Append();
        for (const QString &name : filled) {
            TField *f = table->FieldByName(name);
            f->DataType() == ftTime ? f->SetAsDateTime(0.25) : f->SetValue(QStringLiteral("x"));
        }
        try {
            table->Post();
            QVERIFY(message.isEmpty());
            QCOMPARE(table->State(), dsBrowse);
            QCOMPARE(table->FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
        } catch (const EDBISAMEngineError &e) {
            QVERIFY(engineError);
            QCOMPARE(e.ErrorCode(), static_cast<int>(EngineError::RequiredValue));
            QVERIFY2(e.Message().contains(QStringLiteral("Field '%1'").arg(message)), qPrintable(e.Message()));
            QCOMPARE(table->State(), dsInsert);
        } catch (const rtl::EDatabaseError &e) {
            QVERIFY(!engineError);
            QCOMPARE(e.Message(), message);
            QCOMPARE(table->State(), dsInsert);
        }
        QCOMPARE(ran, beforePostRan);
    }

    // A grid pushes its open editor's text at the start of a post, before the required check.
    void updateDataComesBeforeTheRequiredCheck()
    {
        Recorder recorder;
        recorder.onUpdateData = [this] {
            if (field("Name")->IsNull())
                field("Name")->SetValue(QStringLiteral("aus dem Editor"));
        };
        table->AddObserver(&recorder);
        table->Append();
        recorder.calls.clear();
        table->Post();
        table->RemoveObserver(&recorder);
        QCOMPARE(recorder.calls.value(0), QStringLiteral("update"));
        QCOMPARE(storedColumn(path), QStringList{"aus dem Editor"});
    }

    // A posted new row goes to the end of the stored order, gets its auto-increment value and
    // stays the current row.
    void postedNewRowGoesToTheEnd()
    {
        appendNames(*table, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        table->First();
        table->Next();
        table->Insert(); // stands before "b" while it is pending
        QCOMPARE(table->CurrentRow(), 1);
        QVERIFY(table->IsPendingRow(1));
        QCOMPARE(table->RowValue(2, 0).toString(), QStringLiteral("b"));
        field("Name")->SetValue(QStringLiteral("neu"));
        table->Post();
        QCOMPARE(table->RecNo(), 4);
        QCOMPARE(field("Name")->AsString(), QStringLiteral("neu"));
        QCOMPARE(field("ID")->AsInteger(), 4);
        QCOMPARE(storedColumn(path), (QStringList{"a", "b", "c", "neu"}));
        QCOMPARE(storedColumn(path, QStringLiteral("ID")), (QStringList{"1", "2", "3", "4"}));
    }

    // After a refresh the current row stays on its record while that exists, also when another
    // table object added or removed rows before it; a deleted current record gives way to the
    // first record after its place.
    void currentRowSurvivesRefresh()
    {
        appendNames(*table, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        table->First();
        table->MoveBy(2);
        QCOMPARE(field("Name")->AsString(), QStringLiteral("c"));

        TDBISAMSession other(QStringLiteral("other"));
        auto view = openTable(path, QStringLiteral("other"));
        view->First();
        view->Delete(); // "a"
        appendNames(*view, {QStringLiteral("e")});
        table->Refresh();
        QCOMPARE(field("Name")->AsString(), QStringLiteral("c"));
        QCOMPARE(table->RecNo(), 2);
        QCOMPARE(table->RecordCount(), 4);

        view->First();
        view->Next();
        QCOMPARE(view->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("c"));
        view->Delete();
        table->Refresh();
        QCOMPARE(field("Name")->AsString(), QStringLiteral("d"));

        // Editing a record that another table object deleted meanwhile is the engine's error.
        view->Last();
        view->Delete(); // "e"
        table->Last();
        QCOMPARE(field("Name")->AsString(), QStringLiteral("e"));
        QVERIFY(!engineError([&] { table->Edit(); }, EngineError::RecordChanged).isEmpty());
        QCOMPARE(table->State(), dsBrowse);
        QCOMPARE(table->RecordCount(), 2);
        // Nothing follows the deleted record's place: the view is at its end, not back on "d".
        QVERIFY(table->Eof());
        QCOMPARE(field("Name")->AsString(), QStringLiteral("d"));
    }

    // A delete after a question removes the row that was current when it was asked, whatever
    // moved the current row while the question waited; a row gone by then is not replaced by
    // another one.
    void deleteConfirmedTakesTheRowAskedAbout_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QStringList>("left");
        const QStringList withoutB{"a", "c", "d"};
        QTest::newRow("nothing, no") << false << "" << false << false << QStringList{"a", "b", "c", "d"};
        QTest::newRow("nothing, yes") << false << "" << true << true << QStringList{"a", "c", "d"};
        QTest::newRow("an append moves the current row")
            << false << "append" << true << true << QStringList{"a", "c", "d", "neu"};
        QTest::newRow("a move to the last row") << false << "last" << true << true << QStringList{"a", "c", "d"};
        QTest::newRow("the row's own edit is pending") << false << "edit" << true << true << withoutB;
        QTest::newRow("another table object deleted the row, a refresh")
            << false << "deleted elsewhere" << true << false << QStringList{"a", "c", "d"};
        QTest::newRow("the new row still pending") << true << "" << true << true << QStringList{"a", "b", "c", "d"};
        QTest::newRow("the new row posted by a refresh")
            << true << "post" << true << true << QStringList{"a", "b", "c", "d"};
        QTest::newRow("the new row dropped by a refresh")
            << true << "drop" << true << false << QStringList{"a", "b", "c", "d"};
    }
    void deleteConfirmedTakesTheRowAskedAbout()
    {
        QFETCH(bool, newRow);
        QFETCH(QString, meanwhile);
        QFETCH(bool, agree);
        QFETCH(bool, deleted);
        QFETCH(QStringList, left);
        appendNames(*table, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        table->First();
        table->Next();
        if (newRow) {
            table->Insert();
            if (meanwhile != QLatin1String("drop"))
                field("Name")->SetAsString(QStringLiteral("neu"));
        }
        TDBISAMSession other(QStringLiteral("other"));
        auto view = openTable(path, QStringLiteral("other"));
        bool asked = false;
        const bool result = table->DeleteConfirmed([&] {
            asked = true;
            if (meanwhile == QLatin1String("append")) {
                appendNames(*table, {QStringLiteral("neu")});
            } else if (meanwhile == QLatin1String("last")) {
                table->Last();
            } else if (meanwhile == QLatin1String("edit")) {
                table->Edit();
                field("Name")->SetAsString(QStringLiteral("geändert"));
            } else if (meanwhile == QLatin1String("deleted elsewhere")) {
                view->First();
                view->Next();
                view->Delete();
                table->Refresh();
            } else if (meanwhile == QLatin1String("post") || meanwhile == QLatin1String("drop")) {
                table->Refresh();
            }
            return agree;
        });
        QVERIFY(asked);
        QCOMPARE(result, deleted);
        QCOMPARE(table->State(), dsBrowse);
        QCOMPARE(storedColumn(path), left);
    }

    // A refresh or CheckBrowseMode that comes while the row's own before-post handler waits in a
    // message loop leaves the row to that post: it is written exactly once. What another table
    // object stored meanwhile is read once the post has written the row.
    void refreshInsideOwnPostWritesOnce_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::newRow("new row") << true;
        QTest::newRow("edit") << false;
    }
    void refreshInsideOwnPostWritesOnce()
    {
        QFETCH(bool, inserting);
        appendNames(*table, {QStringLiteral("a")});
        int beforePosts = 0;
        int afterPosts = 0;
        TDataSetState stateInside = dsInactive;
        table->AfterPost = [&afterPosts](TDataSet *) { ++afterPosts; };
        const std::unique_ptr<TDBISAMTable> other = openTable(path);
        table->BeforePost = [&](TDataSet *ds) {
            ++beforePosts;
            // A message box's loop: the timers of the tick and of the log viewer run in it.
            QEventLoop loop;
            QTimer::singleShot(0, [&] { appendNames(*other, {QStringLiteral("anderswo")}); });
            QTimer::singleShot(0, [ds] { ds->Refresh(); });
            QTimer::singleShot(0, [ds] { ds->CheckBrowseMode(); });
            QTimer::singleShot(0, [ds] { ds->Next(); });
            QTimer::singleShot(20, [ds, &stateInside, &loop] {
                stateInside = ds->State();
                loop.quit();
            });
            loop.exec();
        };
        if (inserting) {
            table->Append();
            field("Name")->SetValue(QStringLiteral("neu"));
        } else {
            table->Edit();
            field("Name")->SetValue(QStringLiteral("a*"));
        }
        table->Post();
        QCOMPARE(stateInside, inserting ? dsInsert : dsEdit);
        QCOMPARE(beforePosts, 1);
        QCOMPARE(afterPosts, 1);
        QCOMPARE(table->State(), dsBrowse);
        const QStringList stored = inserting ? QStringList{"a", "anderswo", "neu"} : QStringList{"a*", "anderswo"};
        QCOMPARE(storedColumn(path), stored);
        QCOMPARE(table->RecordCount(), stored.size());
        QCOMPARE(field("Name")->AsString(), inserting ? QStringLiteral("neu") : QStringLiteral("a*"));
    }

    // BeforeScroll runs before every change of the current row, and only then.
    void beforeScrollOccasions_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("expected");
        QTest::newRow("Next") << "Next" << 1;
        QTest::newRow("Last") << "Last" << 1;
        QTest::newRow("First") << "First" << 1;
        QTest::newRow("MoveToRow") << "MoveToRow" << 1;
        QTest::newRow("Insert") << "Insert" << 1;
        QTest::newRow("Append") << "Append" << 1;
        QTest::newRow("Delete") << "Delete" << 1;
        QTest::newRow("Cancel of a new row") << "CancelNew" << 2;
        QTest::newRow("Post of a new row") << "PostNew" << 1;
        QTest::newRow("Next from a new row") << "NextFromNew" << 2;
        QTest::newRow("Edit, write, Post") << "EditPost" << 0;
        QTest::newRow("Edit, Cancel") << "EditCancel" << 0;
        QTest::newRow("Refresh") << "Refresh" << 0;
    }
    void beforeScrollOccasions()
    {
        QFETCH(QString, operation);
        QFETCH(int, expected);
        appendNames(*table, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        table->First();
        table->Next();
        int scrolls = 0;
        table->BeforeScroll = [&scrolls](TDataSet *) { ++scrolls; };
        const QString &op = operation;
        if (op == QLatin1String("Next"))
            table->Next();
        else if (op == QLatin1String("Last"))
            table->Last();
        else if (op == QLatin1String("First"))
            table->First();
        else if (op == QLatin1String("MoveToRow"))
            table->MoveToRow(2);
        else if (op == QLatin1String("Insert"))
            table->Insert();
        else if (op == QLatin1String("Append"))
            table->Append();
        else if (op == QLatin1String("Delete"))
            table->Delete();
        else if (op == QLatin1String("CancelNew")) {
            table->Insert();
            table->Cancel();
            QCOMPARE(field("Name")->AsString(), QStringLiteral("b"));
        } else if (op == QLatin1String("PostNew")) {
            table->Append();
            field("Name")->SetValue(QStringLiteral("d"));
            table->Post();
        } else if (op == QLatin1String("NextFromNew")) {
            table->Append();
            field("Name")->SetValue(QStringLiteral("d"));
            table->Next();
        } else if (op == QLatin1String("EditPost")) {
            table->Edit();
            field("Wert")->SetValue(QStringLiteral("w"));
            table->Post();
        } else if (op == QLatin1String("EditCancel")) {
            table->Edit();
            table->Cancel();
        } else {
            table->Refresh();
        }
        QCOMPARE(scrolls, expected);
    }

    // What controls hear: a new row appears as a change of the rows, with its state change first.
    void observersHearInsertPostAndCancel()
    {
        appendNames(*table, {QStringLiteral("a")});
        Recorder recorder;
        table->AddObserver(&recorder);
        table->Append();
        QCOMPARE(recorder.calls, (QStringList{"editing", "changed", "scrolled"}));
        QCOMPARE(table->RowCount(), 2);
        recorder.calls.clear();
        field("Name")->SetValue(QStringLiteral("b"));
        QCOMPARE(recorder.calls, QStringList{"record:Name"});
        recorder.calls.clear();
        table->Cancel();
        QCOMPARE(recorder.calls, (QStringList{"editing", "changed", "scrolled"}));
        QCOMPARE(table->RowCount(), 1);
        recorder.calls.clear();
        table->Close();
        QCOMPARE(recorder.calls, QStringList{"active"});
        table->RemoveObserver(&recorder);
    }

    // The stored form of texts: cut to the size in characters (never inside one), trailing blanks
    // dropped, empty or all-blank stored as no value; read back from the file.
    void textsAreStoredNormalised_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QVariant>("stored");
        const QString fehler = QStringLiteral("Kein Speicher oder Resourcen mehr");
        QTest::newRow("33 characters in 30") << 30 << fehler << QVariant(fehler.left(30));
        QTest::newRow("35 characters in 30") << 30 << QString(35, QLatin1Char('x')) << QVariant(QString(30, QLatin1Char('x')));
        QTest::newRow("umlauts count once") << 5 << QStringLiteral("Grüße aus Köln") << QVariant(QStringLiteral("Grüße"));
        QTest::newRow("cut before a pair") << 2 << QStringLiteral("ab\U0001F600cd") << QVariant(QStringLiteral("ab"));
        QTest::newRow("a pair counts once") << 3 << QStringLiteral("ab\U0001F600cd") << QVariant(QStringLiteral("ab\U0001F600"));
        QTest::newRow("trailing blanks") << 10 << QStringLiteral("  ab   ") << QVariant(QStringLiteral("  ab"));
        QTest::newRow("blanks after the cut") << 3 << QStringLiteral("ab cd") << QVariant(QStringLiteral("ab"));
        QTest::newRow("all blanks") << 10 << QStringLiteral("     ") << QVariant();
        QTest::newRow("empty") << 10 << QString() << QVariant();
    }
    void textsAreStoredNormalised()
    {
        QFETCH(int, size);
        QFETCH(QString, given);
        QFETCH(QVariant, stored);
        table.reset();
        const QString file = dir.filePath(QStringLiteral("text%1.dat").arg(++tableNumber));
        createTable(file, {{"Text", ftString, size, false}, {"ID", ftAutoInc, 0, false}});
        {
            auto t = openTable(file);
            t->Append();
            t->FieldByName(QStringLiteral("Text"))->SetValue(given);
            QCOMPARE(t->FieldByName(QStringLiteral("Text"))->Value(), stored); // as it will be stored
            t->Post();
        }
        auto t = openTable(file);
        QCOMPARE(t->FieldByName(QStringLiteral("Text"))->Value(), stored);
        QCOMPARE(t->FieldByName(QStringLiteral("Text"))->IsNull(), stored.isNull());
    }

    // Date-times: an empty one reads as 0; a time keeps its time of day; a text that is not a
    // date is the class library's conversion error and changes nothing.
    void dateTimeValues()
    {
        table->Append();
        field("Name")->SetValue(QStringLiteral("a"));
        QCOMPARE(field("Zeit")->AsDateTime(), 0.0);
        QVERIFY(field("Zeit")->Value().isNull());
        QCOMPARE(field("Zeit")->AsString(), QString());
        field("Uhr")->SetAsDateTime(45000.75);
        QCOMPARE(field("Uhr")->AsDateTime(), 0.75);
        field("Zeit")->SetAsString(QStringLiteral("24.12.2024 18:30"));
        const double christmas = rtl::EncodeDate(2024, 12, 24) + rtl::EncodeTime(18, 30, 0, 0);
        QCOMPARE(field("Zeit")->AsDateTime(), christmas);
        QVERIFY_THROWS_EXCEPTION(rtl::EConvertError, field("Zeit")->SetAsString(QStringLiteral("morgen")));
        QCOMPARE(field("Zeit")->AsDateTime(), christmas);
        QVERIFY_THROWS_EXCEPTION(rtl::EDatabaseError, field("ID")->SetAsInteger(7));
        table->Post();
        auto again = openTable(path);
        QCOMPARE(again->FieldByName(QStringLiteral("Zeit"))->AsDateTime(), christmas);
        QCOMPARE(again->FieldByName(QStringLiteral("Uhr"))->AsString(), QStringLiteral("18:00:00"));
    }

    // A closed data set refuses row operations with the class library's message.
    void closedDataSet()
    {
        table->Close();
        const QString closed = QString::fromUtf8(rtl::msg::DataSetClosed);
        QCOMPARE(libraryError([&] { table->Append(); }), closed);
        QCOMPARE(libraryError([&] { table->Refresh(); }), closed);
        QCOMPARE(libraryError([&] { table->First(); }), closed);
        QCOMPARE(table->RowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDataSet)
#include "test_dataset.moc"
