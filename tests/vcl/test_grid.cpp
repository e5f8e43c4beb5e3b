// The data-aware grid, the data source and the navigator on a real table in a temporary folder:
// the model, in-place editing with posting and dropping of rows, the keys (Insert, Ctrl+Del, Esc,
// Down), check, button and pop-up columns, custom drawing, sorting, layout storage, dropped files
// through the window procedure, dragging rows, and the navigator's delete question.
#include "db/DBISAM.h"
#include "support/Folders.h"
#include "support/MessageBoxes.h"
#include "vcl/CheckList.h"
#include "vcl/DataControls.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Grid.h"
#include "vcl/StdControls.h"
#include "win32/Drop.h"
#include "win32/IniFiles.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QTimeEdit>
#include <QLineEdit>
#include <QMimeData>
#include <QtTest>

using namespace vcl;

namespace {

// A schedule-like table: the grid's columns as the main window describes them.
class TfrmGridHost : public TForm {
public:
    // The whole form is built here, so every column exists and is bound to DataSource1 before any
    // data set is attached; init() attaches the table afterwards.
    explicit TfrmGridHost(QWidget *owner = nullptr) : TForm(owner) { FormDescription(); }

    // Created with the form or the grid as owner and never deleted by the tests themselves; after
    // form->Free() these pointers must not be used until a new form is made.
    TdxDBGrid *dxDBGrid1;
    TdxDBGridMaskColumn *dxDBGrid1ID;
    TdxDBGridPopupColumn *dxDBGrid1Wochentag;
    TdxDBGridTimeColumn *dxDBGrid1Uhrzeit;
    TdxDBGridButtonColumn *dxDBGrid1Pfad;
    TdxDBGridCheckColumn *dxDBGrid1Intervall;
    TdxDBGridCheckColumn *dxDBGrid1Aktiv;
    TdxDBGridPickColumn *dxDBGrid1WindowState;
    TDBNavigator *DBNavigator1;
    TDataSource *DataSource1;
    // The pop-up control of the Wochentag column; it stays hidden on the form until a drop-down
    // moves it into the pop-up window, and CloseUp puts it back hidden.
    TRzCheckList *chkWochentag;

private:
    // The order matters: DataSource1 exists before the grid and navigator that take it, and
    // chkWochentag exists before SetPopupControl receives it. The columns are created in the order
    // the Col enum assumes, so the creation order gives each column its model index.
    void FormDescription()
    {
        SetBounds(10, 10, 731, 479);
        DataSource1 = new TDataSource(this);
        chkWochentag = new TRzCheckList(this);
        chkWochentag->SetBounds(0, 0, 89, 137);
        chkWochentag->SetItems({"Montag", "Dienstag", "Mittwoch"});
        chkWochentag->SetVisible(false);
        dxDBGrid1 = new TdxDBGrid(this);
        dxDBGrid1->SetName(QStringLiteral("dxDBGrid1"));
        dxDBGrid1->SetAlign(alClient);
        dxDBGrid1->SetDataSource(DataSource1);
        dxDBGrid1->SetPreviewFieldName(QStringLiteral("Pfad"));
        dxDBGrid1->SetDragMode(dmAutomatic);
        // edgoEditing is what lets typing, Insert and Space change rows; the test without editing
        // leaves it out. edgoStoreToIniFile lets the layout test write and read the ini file.
        dxDBGrid1->SetOptionsBehavior({edgoAutoSort, edgoEditing, edgoEnterShowEditor, edgoImmediateEditor,
                                       edgoStoreToIniFile, edgoTabs, edgoTabThrough, edgoVertThrough});
        // With edgoPreview and the preview field Pfad, each row gets an extra line below its data
        // line, which is why a row's visualRect is taller than CellRect. edgoShowButtonAlways
        // draws the Pfad buttons in every row, not only the focused one.
        dxDBGrid1->SetOptionsView({edgoBandHeaderWidth, edgoPreview, edgoShowButtonAlways, edgoUseBitmap});
        dxDBGrid1ID = new TdxDBGridMaskColumn(dxDBGrid1);
        dxDBGrid1ID->SetName(QStringLiteral("dxDBGrid1ID"));
        dxDBGrid1ID->SetFieldName(QStringLiteral("ID"));
        dxDBGrid1ID->SetWidth(58);
        // ID is model column 0 but hidden, so every visible index is one less than the column
        // index: Pfad has Index 3 and VisibleIndex 2.
        dxDBGrid1ID->SetVisible(false);
        dxDBGrid1Wochentag = new TdxDBGridPopupColumn(dxDBGrid1);
        dxDBGrid1Wochentag->SetName(QStringLiteral("dxDBGrid1Wochentag"));
        dxDBGrid1Wochentag->SetFieldName(QStringLiteral("Wochentag"));
        dxDBGrid1Wochentag->SetWidth(94);
        dxDBGrid1Wochentag->SetPopupControl(chkWochentag);
        dxDBGrid1Wochentag->SetPopupFormBorderStyle(pbsSysPanel);
        dxDBGrid1Uhrzeit = new TdxDBGridTimeColumn(dxDBGrid1);
        dxDBGrid1Uhrzeit->SetName(QStringLiteral("dxDBGrid1Uhrzeit"));
        dxDBGrid1Uhrzeit->SetFieldName(QStringLiteral("Uhrzeit"));
        dxDBGrid1Uhrzeit->SetCaption(QStringLiteral("Zeit/Intervall"));
        dxDBGrid1Uhrzeit->SetWidth(68);
        dxDBGrid1Pfad = new TdxDBGridButtonColumn(dxDBGrid1);
        dxDBGrid1Pfad->SetName(QStringLiteral("dxDBGrid1Pfad"));
        dxDBGrid1Pfad->SetFieldName(QStringLiteral("Pfad"));
        dxDBGrid1Pfad->SetCaption(QStringLiteral("Aktion"));
        dxDBGrid1Pfad->SetWidth(190);
        // The ellipsis button is reported as index 0; the down button added next is index 1, and
        // its true flag makes it the one Alt+Down fires.
        dxDBGrid1Pfad->AddButton(bkEllipsis);
        dxDBGrid1Pfad->AddButton(bkDown, true);
        dxDBGrid1Intervall = new TdxDBGridCheckColumn(dxDBGrid1);
        dxDBGrid1Intervall->SetName(QStringLiteral("dxDBGrid1Intervall"));
        dxDBGrid1Intervall->SetFieldName(QStringLiteral("Intervall"));
        dxDBGrid1Intervall->SetWidth(43);
        // The check box shows checked for a stored "Y" and unchecked for "N", and a toggle writes
        // the opposite string back.
        dxDBGrid1Intervall->SetValueChecked(QStringLiteral("Y"));
        dxDBGrid1Intervall->SetValueUnchecked(QStringLiteral("N"));
        dxDBGrid1Aktiv = new TdxDBGridCheckColumn(dxDBGrid1);
        dxDBGrid1Aktiv->SetName(QStringLiteral("dxDBGrid1Aktiv"));
        dxDBGrid1Aktiv->SetFieldName(QStringLiteral("Aktiv"));
        dxDBGrid1Aktiv->SetWidth(30);
        // A width below 20 is raised to 20; the layout test sets 10 and reads back 20.
        dxDBGrid1Aktiv->SetMinWidth(20);
        dxDBGrid1Aktiv->SetValueChecked(QStringLiteral("Y"));
        dxDBGrid1Aktiv->SetValueUnchecked(QStringLiteral("N"));
        dxDBGrid1WindowState = new TdxDBGridPickColumn(dxDBGrid1);
        dxDBGrid1WindowState->SetName(QStringLiteral("dxDBGrid1WindowState"));
        dxDBGrid1WindowState->SetFieldName(QStringLiteral("WindowState"));
        dxDBGrid1WindowState->SetWidth(85);
        // Four entries; the pick-editor test chooses entry 2, "minimiert".
        dxDBGrid1WindowState->SetItems({"Standard", "maximiert", "minimiert", "versteckt"});
        DBNavigator1 = new TDBNavigator(this);
        DBNavigator1->SetDataSource(DataSource1);
        DBNavigator1->SetBounds(0, 402, 731, 25);
        DBNavigator1->SetAlign(alBottom);
    }
};

// Model column numbers in creation order, cID being the hidden 0. They stay valid only while no
// column has been moved with SetIndex.
enum Col { cID, cWochentag, cUhrzeit, cPfad, cIntervall, cAktiv, cWindowState };

} // namespace

// For each test, init() creates a fresh application, temporary folder, table of three rows
// "/bin/a", "/bin/b" and "/bin/c", and form; cleanup() tears them down again.
class TestGrid : public QObject {
    Q_OBJECT

    std::unique_ptr<wmtest::TempFolder> dir;
    std::unique_ptr<db::TDBISAMTable> table;
    TfrmGridHost *form = nullptr;
    TdxDBGrid *grid = nullptr;
    std::unique_ptr<TApplication> app;

    QString tablePath() const { return dir->file(QStringLiteral("timer.dat")); }

    // The field order in the file differs from the grid's column order, since columns find their
    // field by FieldName. The fourth argument marks Wochentag, Uhrzeit, Pfad and Aktiv as needing
    // a value, which the failed-post test relies on.
    void makeTable(const QStringList &paths)
    {
        db::TDBISAMTable def;
        def.TableName = tablePath();
        def.FieldDefs.Add(QStringLiteral("Wochentag"), db::ftString, 15, true);
        def.FieldDefs.Add(QStringLiteral("Uhrzeit"), db::ftTime, 0, true);
        def.FieldDefs.Add(QStringLiteral("Pfad"), db::ftString, 200, true);
        def.FieldDefs.Add(QStringLiteral("Aktiv"), db::ftString, 1, true);
        def.FieldDefs.Add(QStringLiteral("Intervall"), db::ftString, 1, false);
        def.FieldDefs.Add(QStringLiteral("WindowState"), db::ftString, 30, false);
        def.FieldDefs.Add(QStringLiteral("ID"), db::ftAutoInc, 0, false);
        def.CreateTable();
        // The definition object only creates the file; a separate object opens it and becomes the
        // data set shared by the grid and the navigator.
        table = std::make_unique<db::TDBISAMTable>();
        table->TableName = tablePath();
        table->Open();
        for (const QString &p : paths) {
            table->Append();
            table->FieldByName(QStringLiteral("Wochentag"))->SetAsString(QStringLiteral("Mo"));
            // A time is a fraction of a day, so 0.5 is noon and shows as "12:00:00" in the Uhrzeit
            // cell.
            table->FieldByName(QStringLiteral("Uhrzeit"))->SetAsDateTime(0.5);
            table->FieldByName(QStringLiteral("Pfad"))->SetAsString(p);
            table->FieldByName(QStringLiteral("Aktiv"))->SetAsString(QStringLiteral("Y"));
            table->FieldByName(QStringLiteral("Intervall"))->SetAsString(QStringLiteral("N"));
            table->Post();
        }
        // Leaves the data set on the first row, where the navigator test expects First to be
        // disabled.
        table->First();
    }

    // A fresh look at what the file holds.
    QStringList stored(const QString &field) const
    {
        // A second table object reads only what has been posted to the file, so it tells a pending
        // edit in table apart from a stored one.
        db::TDBISAMTable t;
        t.TableName = tablePath();
        t.Open();
        QStringList values;
        for (t.First(); !t.Eof(); t.Next())
            values << t.FieldByName(field)->AsString();
        return values;
    }

    // Key clicks go to the focus widget, so the window must be active before the grid takes focus.
    void showForm()
    {
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(form));
        grid->setFocus();
    }

    // Setting the current index moves the data set too, so field() afterwards reads the newly
    // focused record.
    void focusCell(int row, int column) { grid->setCurrentIndex(grid->model()->index(row, column)); }

    QString cell(int row, int column) const
    {
        // EditRole gives the cell's text as the field holds it, e.g. "12:00:00" for 0.5.
        return grid->model()->index(row, column).data(Qt::EditRole).toString();
    }

    // Null when no editor is open or the open one is not a line edit, such as the time and pick
    // editors.
    QLineEdit *lineEditor() const { return qobject_cast<QLineEdit *>(grid->InplaceEditor()); }

    // Reads the current record of the shared data set, unposted changes included, unlike stored().
    db::TField *field(const char *name) const { return table->FieldByName(QLatin1String(name)); }

private slots:
    // The application comes first because the widgets need it; its title is the caption the
    // message boxes are expected to carry. The table exists before the form so the data set can be
    // attached right after construction.
    void init()
    {
        app = std::make_unique<TApplication>();
        app->SetTitle(QStringLiteral("Wendelmark"));
        dir = std::make_unique<wmtest::TempFolder>();
        makeTable({"/bin/a", "/bin/b", "/bin/c"});
        form = CreateForm<TfrmGridHost>(nullptr);
        grid = form->dxDBGrid1;
        form->DataSource1->SetDataSet(table.get());
    }

    // The form goes first so the grid never outlives its data set, and the application goes last
    // after everything that uses it.
    void cleanup()
    {
        if (form)
            form->Free();
        form = nullptr;
        table.reset();
        dir.reset();
        app.reset();
    }

    // The tester checks every model signal along the way: 3 rows, Insert makes 4, Cancel gives
    // back 3, deleting the last leaves 2, an appended and posted row makes 3 again, Close empties
    // the model and Open restores 3. The sort, the hiding and the move run under the tester too.
    // The column count of 7 includes the hidden ID.
    void theModelFollowsTheDataSetUnderTheModelTester()
    {
        QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(grid->model()->columnCount(), 7);
        table->Insert();
        QCOMPARE(grid->model()->rowCount(), 4);
        table->Cancel();
        table->Last();
        table->Delete();
        QCOMPARE(grid->model()->rowCount(), 2);
        table->Append();
        field("Wochentag")->SetAsString(QStringLiteral("Di"));
        field("Uhrzeit")->SetAsDateTime(0.25);
        field("Pfad")->SetAsString(QStringLiteral("/bin/z"));
        field("Aktiv")->SetAsString(QStringLiteral("N"));
        table->Post();
        table->Refresh();
        form->dxDBGrid1Pfad->SetSorted(csDown);
        form->dxDBGrid1Uhrzeit->SetVisible(false);
        form->dxDBGrid1WindowState->SetIndex(1);
        table->Close();
        QCOMPARE(grid->model()->rowCount(), 0);
        table->Open();
        QCOMPARE(grid->model()->rowCount(), 3);
    }

    // Hidden columns are skipped, and a header shows the field name unless a caption was set.
    void headersCaptionsAndColumnPositions()
    {
        QStringList headers;
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (!grid->isColumnHidden(i))
                headers << grid->model()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Wochentag", "Zeit/Intervall", "Aktion", "Intervall", "Aktiv", "WindowState"}));
        QCOMPARE(form->dxDBGrid1Pfad->Index(), 3);
        QCOMPARE(form->dxDBGrid1Pfad->VisibleIndex(), 2);
        QCOMPARE(grid->VisibleColumns(2), form->dxDBGrid1Pfad);
        QCOMPARE(cell(1, cPfad), QStringLiteral("/bin/b"));
        QCOMPARE(cell(0, cUhrzeit), QStringLiteral("12:00:00"));

        // The cell rectangle in client coordinates lies under the header, one data line high.
        showForm();
        focusCell(1, cPfad);
        // CellRect takes a visible index: Index() 3 minus 1 for the hidden ID gives 2.
        const QRect r = grid->CellRect(grid->FocusedNode(), form->dxDBGrid1Pfad->Index() - 1);
        const QRect view = grid->visualRect(grid->model()->index(1, cPfad));
        // visualRect is in viewport coordinates; CellRect is in the grid's client coordinates,
        // shifted by the viewport offset less the frame and placed below the header.
        QCOMPARE(r.left(), view.left() + grid->viewport()->x() - grid->frameWidth());
        QCOMPARE(r.top(), view.top() + grid->horizontalHeader()->height());
        QVERIFY(r.height() < view.height()); // the preview line is not part of it
        QCOMPARE(r.width(), 190);
        QCOMPARE(grid->FocusedField()->FieldName(), QStringLiteral("Pfad"));
    }

    // The typed key replaces the whole text rather than appending, so "x", then "yz", store "xyz"
    // over "/bin/a". Down posts the row and moves focus to row 1.
    void typingPutsTheRowInEditStateAndMovingAwayPostsIt()
    {
        showForm();
        focusCell(0, cPfad);
        QCOMPARE(table->State(), db::dsBrowse);
        QTest::keyClick(grid, Qt::Key_X); // a key opens the editor with it
        QVERIFY(lineEditor());
        QCOMPARE(lineEditor()->text(), QStringLiteral("x"));
        QCOMPARE(table->State(), db::dsEdit);
        QTest::keyClicks(lineEditor(), QStringLiteral("yz"));
        QTest::keyClick(lineEditor(), Qt::Key_Down);
        QCOMPARE(table->State(), db::dsBrowse);
        QCOMPARE(grid->FocusedNumber(), 1);
        QCOMPARE(stored(QStringLiteral("Pfad")), (QStringList{"xyz", "/bin/b", "/bin/c"}));
    }

    // A row begun by code while a cell is being typed in: the typed text is posted with its row,
    // the editor closes and the new row stays (a view that hides a focused editor steps on to
    // the next cell, which would leave the row just begun).
    void aRowBegunByCodeWhileTypingStays()
    {
        // Row 1 is being typed in, so its text "x" is what gets posted in place of "/bin/b", and
        // the appended row becomes focused row 3.
        showForm();
        focusCell(1, cPfad);
        QTest::keyClick(grid, Qt::Key_X);
        QVERIFY(lineEditor());
        table->Append();
        QCOMPARE(table->State(), db::dsInsert);
        QVERIFY(!grid->Editing());
        QCOMPARE(grid->FocusedNumber(), 3);
        QCOMPARE(stored(QStringLiteral("Pfad")), (QStringList{"/bin/a", "x", "/bin/c"}));
    }

    // Enter opens an editor without entering edit state. An Edit() with nothing changed is dropped
    // on leaving, not posted, and the file stays as it was. RecNo counts from 1, so focused row 2
    // is RecNo 3.
    void anEditWithoutChangesIsDroppedAndAnOpenEditorStartsNone()
    {
        showForm();
        focusCell(0, cPfad);
        QTest::keyClick(grid, Qt::Key_Return); // Enter shows the editor
        QVERIFY(lineEditor());
        QCOMPARE(table->State(), db::dsBrowse);
        table->Edit();
        focusCell(2, cPfad);
        QCOMPARE(table->State(), db::dsBrowse);
        QCOMPARE(table->RecNo(), 3);
        QCOMPARE(stored(QStringLiteral("Pfad")), (QStringList{"/bin/a", "/bin/b", "/bin/c"}));
    }

    // Insert on row 1 puts an empty row at 1 and pushes "/bin/b" to row 2, giving 4 rows until Esc
    // cancels the insert.
    void insertBeginsARowBeforeTheFocusedOneAndEscDropsIt()
    {
        showForm();
        focusCell(1, cPfad);
        QTest::keyClick(grid, Qt::Key_Insert);
        QCOMPARE(table->State(), db::dsInsert);
        QCOMPARE(grid->model()->rowCount(), 4);
        QCOMPARE(grid->FocusedNumber(), 1);
        QCOMPARE(cell(1, cPfad), QString());
        QCOMPARE(cell(2, cPfad), QStringLiteral("/bin/b"));
        QTest::keyClick(grid, Qt::Key_Escape);
        QCOMPARE(table->State(), db::dsBrowse);
        QCOMPARE(grid->model()->rowCount(), 3);
    }

    // The first Esc closes only the editor and gives back the field's old value while the row
    // stays in edit state; the second Esc cancels the row itself.
    void escTakesBackTheEditorFirstThenTheRow()
    {
        showForm();
        focusCell(0, cPfad);
        QTest::keyClick(grid, Qt::Key_Q);
        QCOMPARE(table->State(), db::dsEdit);
        QTest::keyClick(lineEditor(), Qt::Key_Escape);
        QVERIFY(!grid->Editing());
        QCOMPARE(table->State(), db::dsEdit);
        QCOMPARE(field("Pfad")->AsString(), QStringLiteral("/bin/a"));
        QTest::keyClick(grid, Qt::Key_Escape);
        QCOMPARE(table->State(), db::dsBrowse);
        QCOMPARE(cell(0, cPfad), QStringLiteral("/bin/a"));
    }

    // Down tries to post the new row; the empty required Wochentag makes it fail, so the error box
    // appears with the application title as caption, and the row stays inserted and focused at 0.
    void aFailedPostKeepsTheRowAndShowsTheError()
    {
        wmtest::MessageBoxRecorder boxes;
        showForm();
        focusCell(0, cPfad);
        QTest::keyClick(grid, Qt::Key_Insert);
        field("Aktiv")->SetAsString(QStringLiteral("Y")); // as the insert defaults do: a changed row
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Feld 'Wochentag' muß einen Wert haben")});
        QCOMPARE(boxes.last().Caption, QStringLiteral("Wendelmark"));
        QCOMPARE(table->State(), db::dsInsert);
        QCOMPARE(grid->FocusedNumber(), 0);
    }

    // Only IDCANCEL keeps the row; OK and any other answer such as IDABORT delete it.
    void ctrlDelAsksTheGridsOwnQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("OK deletes") << IDOK << 2;
        QTest::newRow("Cancel keeps") << IDCANCEL << 3;
        QTest::newRow("any other answer deletes") << IDABORT << 2;
    }
    // Row 1 holds "/bin/b", so a deletion must leave exactly that path out of the file.
    void ctrlDelAsksTheGridsOwnQuestion()
    {
        QFETCH(int, answer);
        QFETCH(int, rowsAfter);
        wmtest::MessageBoxRecorder boxes;
        boxes.answer(answer);
        showForm();
        focusCell(1, cPfad);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().Text, QStringLiteral("Delete record?"));
        QCOMPARE(boxes.last().Caption, QStringLiteral("Confirm"));
        QCOMPARE(boxes.last().Icon, TMsgBoxIcon::Question);
        QCOMPARE(boxes.last().ButtonCaptions(), (QStringList{"OK", "Cancel"}));
        QCOMPARE(stored(QStringLiteral("Pfad")).size(), rowsAfter);
        if (rowsAfter == 2)
            QVERIFY(!stored(QStringLiteral("Pfad")).contains(QStringLiteral("/bin/b")));
    }

    // A click opens the cell's editor, and Ctrl+Del reaches the editor then: it deletes the row
    // after the same question, whatever kind of editor is open, and never a word of the text.
    void ctrlDelInAnOpenEditorDeletesTheRow_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        const QStringList all{"/bin/a", "/bin/b", "/bin/c"}, withoutB{"/bin/a", "/bin/c"};
        QTest::newRow("text editor, OK") << int(cPfad) << QString() << IDOK << withoutB;
        QTest::newRow("text editor with a typed change, OK") << int(cPfad) << "neu" << IDOK << withoutB;
        QTest::newRow("text editor with a typed change, Cancel")
            << int(cPfad) << "neu" << IDCANCEL << QStringList{"/bin/a", "/bin/bneu", "/bin/c"};
        QTest::newRow("time editor, OK") << int(cUhrzeit) << QString() << IDOK << withoutB;
        QTest::newRow("pick list, OK") << int(cWindowState) << QString() << IDOK << withoutB;
        QTest::newRow("pop-up column, OK") << int(cWochentag) << QString() << IDOK << withoutB;
        QTest::newRow("text editor, Cancel") << int(cPfad) << QString() << IDCANCEL << all;
    }
    // The click lands in the data line near its top-left, above the preview line, and with
    // edgoImmediateEditor it opens the editor, which takes the focus.
    void ctrlDelInAnOpenEditorDeletesTheRow()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        wmtest::MessageBoxRecorder boxes;
        boxes.answer(answer);
        showForm();
        const QRect r = grid->visualRect(grid->model()->index(1, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.top() + 6));
        QVERIFY(grid->Editing());
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && editor != grid);
        if (!typed.isEmpty()) {
            // End moves to the end of the text, so "neu" is appended and gives "/bin/bneu" in the
            // Cancel case.
            QTest::keyClick(editor, Qt::Key_End);
            QTest::keyClicks(editor, typed);
        }
        QTest::keyClick(editor, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Delete record?")});
        if (answer == IDCANCEL)
            table->Post(); // the row with whatever was typed stays; nothing else changed
        QCOMPARE(stored(QStringLiteral("Pfad")), left);
        QCOMPARE(grid->model()->rowCount(), left.size());
    }

    // Reaching the last row with Down does not begin an appended row; the focus and data set stay
    // put.
    void downOnTheLastRowAddsNothing()
    {
        showForm();
        focusCell(2, cPfad);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(table->State(), db::dsBrowse);
        QCOMPARE(grid->FocusedNumber(), 2);
    }

    // Space toggles Aktiv of row 0 from "Y" to "N" and starts an edit. The click then posts row 0
    // and toggles Intervall of row 1 from "N" to "Y", which table->Post() writes, giving the
    // stored lists below.
    void checkColumnsShowAndStoreTheirValues()
    {
        showForm();
        QCOMPARE(grid->model()->index(0, cAktiv).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(grid->model()->index(0, cIntervall).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        focusCell(0, cAktiv);
        QTest::keyClick(grid, Qt::Key_Space);
        QCOMPARE(table->State(), db::dsEdit);
        QCOMPARE(field("Aktiv")->AsString(), QStringLiteral("N"));
        // A click on the check box of another row posts this one and toggles that one.
        const QRect r = grid->visualRect(grid->model()->index(1, cIntervall));
        // The click is on the check box in the middle of the data line, not in the preview line
        // below it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(r.center().x(), r.top() + 6));
        QCOMPARE(grid->FocusedNumber(), 1);
        QCOMPARE(field("Intervall")->AsString(), QStringLiteral("Y"));
        table->Post();
        QCOMPARE(stored(QStringLiteral("Aktiv")), (QStringList{"N", "Y", "Y"}));
        QCOMPARE(stored(QStringLiteral("Intervall")), (QStringList{"N", "Y", "N"}));
    }

    // Setting the time puts the row in edit state, but the field gets the value only when the cell
    // is left. setCurrentIndex alone does not write the pick list; the activated signal, as sent
    // by a user choice, does.
    void pickAndTimeEditorsWriteTheirFields()
    {
        showForm();
        focusCell(0, cUhrzeit);
        grid->ShowEditor();
        auto *time = qobject_cast<QTimeEdit *>(grid->InplaceEditor());
        QVERIFY(time);
        time->setTime(QTime(7, 30, 15));
        QCOMPARE(table->State(), db::dsEdit);
        focusCell(0, cWindowState); // leaving the cell takes the editor's time
        QCOMPARE(field("Uhrzeit")->AsDateTime(), rtl::EncodeTime(7, 30, 15, 0));
        grid->ShowEditor();
        auto *combo = qobject_cast<QComboBox *>(grid->InplaceEditor());
        QVERIFY(combo);
        QCOMPARE(combo->count(), 4);
        combo->setCurrentIndex(2);
        emit combo->activated(2);
        QCOMPARE(field("WindowState")->AsString(), QStringLiteral("minimiert"));
    }

    // The handler gets the column as sender and the button index. The first click, 24 pixels from
    // the right edge, hits button 0 and focuses row 2; the second, 8 pixels from the right, hits
    // the rightmost button 1; Alt+Down in the editor fires button 1 again. That gives {0, 1, 1}.
    void buttonColumnReportsWhichButton()
    {
        QList<int> pressed;
        form->dxDBGrid1Pfad->OnButtonClick = [&](TObject *sender, int index) {
            QCOMPARE(sender, form->dxDBGrid1Pfad);
            pressed << index;
        };
        showForm();
        // The buttons show in every row; a click on one focuses its row first.
        const QRect r = grid->visualRect(grid->model()->index(2, cPfad));
        const int top = r.top() + 6;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(r.left() + r.width() - 24, top));
        QCOMPARE(grid->FocusedNumber(), 2);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(r.left() + r.width() - 8, top));
        grid->ShowEditor();
        QTest::keyClick(lineEditor(), Qt::Key_Down, Qt::AltModifier); // the default button
        QCOMPARE(pressed, (QList<int>{0, 1, 1}));
    }

    // "changed" returns text unlike the field's "Mo", so the editor takes it and the row is in
    // edit. "unchanged" returns "Mo", so no edit starts. "refused" clears accept, so "Fr" is
    // thrown away and the field keeps "Mo".
    void popupCloseUpTakesATextAsTypedOnlyWhenItDiffers_data()
    {
        QTest::addColumn<QString>("returned");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("fieldAfter");
        QTest::newRow("changed") << "MoMi" << true << true << "MoMi";
        QTest::newRow("unchanged") << "Mo" << true << false << "Mo";
        QTest::newRow("refused") << "Fr" << false << false << "Mo";
    }
    // OnInitPopup runs once before the pop-up control is shown, with the data set on focused row 1
    // (RecNo 2). CloseUp(true) hands the cell's current text, "Mo", to OnCloseUp, which may
    // replace it or refuse it.
    void popupCloseUpTakesATextAsTypedOnlyWhenItDiffers()
    {
        QFETCH(QString, returned);
        QFETCH(bool, accept);
        QFETCH(bool, editing);
        QFETCH(QString, fieldAfter);
        showForm();
        focusCell(1, cWochentag);
        int inits = 0;
        QString passedIn;
        form->dxDBGrid1Wochentag->OnInitPopup = [&](TObject *sender) {
            QCOMPARE(sender, form->dxDBGrid1Wochentag);
            QCOMPARE(table->RecNo(), 2); // the data set stands on the edited row
            QVERIFY(!form->chkWochentag->isVisible());
            ++inits;
        };
        form->dxDBGrid1Wochentag->OnCloseUp = [&](TObject *, QString &text, bool &acc) {
            passedIn = text;
            text = returned;
            acc = accept;
        };
        grid->DropDown();
        QCOMPARE(inits, 1);
        QVERIFY(grid->PopupOpen());
        QVERIFY(form->chkWochentag->isVisible());
        QVERIFY(form->chkWochentag->window() != form); // in the pop-up window
        grid->CloseUp(true);
        QVERIFY(!grid->PopupOpen());
        QCOMPARE(passedIn, QStringLiteral("Mo"));
        QCOMPARE(form->chkWochentag->parentWidget(), form); // back where it was, hidden
        QVERIFY(!form->chkWochentag->Visible());
        QCOMPARE(table->State(), editing ? db::dsEdit : db::dsBrowse);
        QCOMPARE(field("Wochentag")->AsString(), fieldAfter);
        QCOMPARE(lineEditor()->text(), fieldAfter);
    }

    // Any click outside the pop-up, here on the navigator, closes it through the same CloseUp
    // path, so OnCloseUp runs exactly once.
    void aClickOutsideThePopupClosesItThroughCloseUp()
    {
        showForm();
        focusCell(0, cWochentag);
        int closeUps = 0;
        form->dxDBGrid1Wochentag->OnCloseUp = [&](TObject *, QString &, bool &) { ++closeUps; };
        grid->DropDown();
        QVERIFY(grid->PopupOpen());
        QTest::mouseClick(form->DBNavigator1, Qt::LeftButton);
        QVERIFY(!grid->PopupOpen());
        QCOMPARE(closeUps, 1);
    }

    // Row 0 is changed before the form shows, so the first paint already sees "Neustart hart". The
    // focus is put on another row and column, so neither checked Pfad cell is drawn as focused.
    void customDrawSetsColoursOfTheCell()
    {
        table->First();
        table->Edit();
        field("Pfad")->SetAsString(QStringLiteral("Neustart hart"));
        table->Post();
        QList<bool> focusedSeen;
        form->dxDBGrid1Pfad->OnCustomDrawCell = [&](TObject *, QPainter *, const QRect &, TdxTreeListNode *,
                                                    TdxDBGridColumn *, bool, bool focused, bool, QString &text,
                                                    TColor &color, TFont *font, Qt::Alignment &, bool &) {
            focusedSeen << focused;
            if (text == QLatin1String("Neustart hart")) {
                // Set as a TColor; the pixel check below expects it to appear as QColor(255, 51,
                // 51).
                color = 3355647;
                font->SetColor(clWhite);
            }
        };
        showForm();
        focusCell(1, cWochentag);
        const QImage shot = grid->viewport()->grab().toImage();
        const QRect hard = grid->visualRect(grid->model()->index(0, cPfad));
        const QRect plain = grid->visualRect(grid->model()->index(2, cPfad));
        // x + 150 lies inside the 190-pixel cell, and top + 3 lies in its data line.
        QCOMPARE(shot.pixelColor(hard.left() + 150, hard.top() + 3), QColor(255, 51, 51));
        QVERIFY(shot.pixelColor(plain.left() + 150, plain.top() + 3) != QColor(255, 51, 51));
        // Somewhere in the red cell the text is drawn in white.
        bool white = false;
        for (int x = hard.left() + 2; x < hard.left() + 80 && !white; ++x)
            for (int y = hard.top() + 2; y < hard.top() + 16 && !white; ++y)
                white = shot.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY(white);
        QVERIFY(!focusedSeen.isEmpty());
    }

    // The first header click sorts ascending and the second descending, so "/bin/c" is on top. The
    // focused record "/bin/a" follows to view row 2, and the data set keeps standing on it; the
    // file order does not change.
    void aHeaderClickSortsTheViewNotTheTable()
    {
        showForm();
        focusCell(0, cPfad); // on "/bin/a"
        const int section = cPfad;
        const QRect header(grid->horizontalHeader()->sectionViewportPosition(section), 0,
                           grid->horizontalHeader()->sectionSize(section), grid->horizontalHeader()->height());
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, header.center()); // up
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, header.center()); // down
        QCOMPARE(form->dxDBGrid1Pfad->Sorted(), csDown);
        QCOMPARE(cell(0, cPfad), QStringLiteral("/bin/c"));
        QCOMPARE(cell(2, cPfad), QStringLiteral("/bin/a"));
        QCOMPARE(grid->FocusedNumber(), 2); // the focus stays on its record
        QCOMPARE(field("Pfad")->AsString(), QStringLiteral("/bin/a"));
        focusCell(0, cPfad);
        QCOMPARE(field("Pfad")->AsString(), QStringLiteral("/bin/c"));
        QCOMPARE(stored(QStringLiteral("Pfad")), (QStringList{"/bin/a", "/bin/b", "/bin/c"}));
    }

    // Only a change of column is reported, with the model column number; moving to another row in
    // the same column reports nothing.
    void changingTheFocusedColumnIsReported()
    {
        QList<int> columns;
        grid->OnChangeColumn = [&](TObject *, TdxTreeListNode *node, int column) {
            QVERIFY(node);
            columns << column;
        };
        showForm();
        focusCell(0, cPfad);
        focusCell(0, cAktiv);
        focusCell(1, cAktiv); // another row, the same column
        QCOMPARE(columns, (QList<int>{cPfad, cAktiv}));
    }

    // The current folder is the temporary one so the relative ini name resolves there. The file
    // starts with an unrelated [App] section and a stale column section; writing keeps the first
    // and drops the second.
    void theLayoutIsStoredAndReadBackBesideOtherSections()
    {
        wmtest::CurrentFolder here(dir->path());
        const QString ini = dir->write(QStringLiteral("wendelmark.ini"),
                                       "[App]\r\nmail=1\r\n[\\Gitter\\Columns\\gone]\r\nWidth=5\r\n");
        grid->SetIniFileName(QStringLiteral("wendelmark.ini"));
        grid->SetIniSectionName(QStringLiteral("Gitter"));
        form->dxDBGrid1Pfad->SetWidth(250);
        form->dxDBGrid1Aktiv->SetWidth(10); // below its MinWidth 20
        form->dxDBGrid1Intervall->SetVisible(false);
        form->dxDBGrid1WindowState->SetIndex(1);
        form->dxDBGrid1Uhrzeit->SetSorted(csUp);
        // The grid writes its layout as it is freed: widths with Aktiv raised to its MinWidth 20,
        // visibility, column order and sorting.
        form->Free(); // the grid writes its layout as it goes
        form = nullptr;

        QStringList sections;
        win32::TIniFile(ini).ReadSections(sections);
        QVERIFY(sections.contains(QStringLiteral("App")));
        QVERIFY(sections.contains(QStringLiteral("\\Gitter")));
        QVERIFY(sections.contains(QStringLiteral("\\Gitter\\Band\\Band0")));
        QVERIFY(sections.contains(QStringLiteral("\\Gitter\\Columns\\dxDBGrid1Pfad")));
        QVERIFY(!sections.contains(QStringLiteral("\\Gitter\\Columns\\gone")));
        QCOMPARE(win32::TIniFile(ini).ReadString(QStringLiteral("App"), QStringLiteral("mail"), {}), QStringLiteral("1"));

        // A new form starts with the designed width 190; only Loaded() reads the stored layout
        // back, after the ini name and section are set. The moved WindowState is then model column
        // 1, so the Col enum no longer fits this form.
        form = CreateForm<TfrmGridHost>(nullptr);
        grid = form->dxDBGrid1;
        grid->SetIniFileName(QStringLiteral("wendelmark.ini"));
        grid->SetIniSectionName(QStringLiteral("Gitter"));
        QCOMPARE(form->dxDBGrid1Pfad->Width(), 190);
        grid->Loaded(); // as when the form has been built
        form->DataSource1->SetDataSet(table.get());
        QCOMPARE(form->dxDBGrid1Pfad->Width(), 250);
        QCOMPARE(form->dxDBGrid1Aktiv->Width(), 20);
        QVERIFY(!form->dxDBGrid1Intervall->Visible());
        QCOMPARE(form->dxDBGrid1WindowState->Index(), 1);
        QCOMPARE(form->dxDBGrid1Uhrzeit->Sorted(), csUp);
        QCOMPARE(grid->Columns(1), form->dxDBGrid1WindowState);
        QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("WindowState"));
    }

    void droppedFilesReachTheWindowProcedureAsADropHandle()
    {
        const QStringList files{dir->write(QStringLiteral("eins.txt")), dir->write(QStringLiteral("zwei ä.txt"))};
        QStringList received;
        int messages = 0;
        const TWindowProcedure saved = grid->WindowProc;
        grid->WindowProc = [&](win32::TMessage &m) {
            ++messages;
            if (m.Msg == win32::WM_DROPFILES) {
                const auto drop = static_cast<win32::HDROP>(m.WParam);
                const win32::UINT n = win32::DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
                for (win32::UINT i = 0; i < n; ++i) {
                    QByteArray name(int(win32::DragQueryFileA(drop, i, nullptr, 0)) + 1, '\0');
                    win32::DragQueryFileA(drop, i, name.data(), win32::UINT(name.size()));
                    received << QString::fromUtf8(name.constData());
                }
            }
            saved(m); // the grid's own handling releases the drop
        };
        showForm();
        auto drop = [&] {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1])});
            const QPoint at = grid->viewport()->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grid->viewport(), &enter);
            QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grid->viewport(), &dropEvent);
            return dropEvent.isAccepted();
        };
        // Before DragAcceptFiles the viewport refuses the drop and no message is sent; afterwards
        // one WM_DROPFILES arrives, and the grid's own handling leaves no drop handle alive.
        QVERIFY(!drop()); // not registered for dropped files
        QCOMPARE(messages, 0);
        DragAcceptFiles(grid, true);
        QVERIFY(drop());
        QCOMPARE(messages, 1);
        QCOMPARE(received, files);
        QCOMPARE(win32::LiveDropHandles(), 0);
    }

    // NewControlDragData makes the drag data the grid uses for its own rows. OnDragOver gets
    // acceptance preset to true and the grid as source; whatever it leaves in acc decides whether
    // the move event is accepted.
    void rowsCanBeDraggedOverTheGrid()
    {
        showForm();
        bool accept = true;
        TObject *source = nullptr;
        grid->OnDragOver = [&](TObject *sender, TObject *src, int, int, TDragState, bool &acc) {
            QCOMPARE(sender, grid);
            QVERIFY(acc); // preset
            source = src;
            acc = accept;
        };
        auto over = [&] {
            std::unique_ptr<QMimeData> data(NewControlDragData(grid));
            const QPoint at = grid->viewport()->rect().center();
            QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grid->viewport(), &enter);
            QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grid->viewport(), &move);
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(grid->viewport(), &leave);
            return move.isAccepted();
        };
        QVERIFY(over());
        QCOMPARE(source, grid);
        accept = false;
        QVERIFY(!over());
        // With dmAutomatic the model marks its cells as draggable.
        QVERIFY(grid->model()->flags(grid->model()->index(0, cPfad)) & Qt::ItemIsDragEnabled);
    }

    // Without edgoEditing, typing, Enter, Insert and Space change nothing, and no editor or edit
    // state appears. edgoCanDelete with edgoConfirmDelete still lets Ctrl+Del ask once and delete
    // row 0, "/bin/a".
    void withoutEditingNoCellChangesButRowsCanBeDeleted()
    {
        wmtest::MessageBoxRecorder boxes;
        grid->SetOptionsBehavior({edgoAutoSort, edgoEnterShowEditor, edgoImmediateEditor});
        grid->SetOptionsDB({edgoCancelOnExit, edgoCanDelete, edgoCanNavigation, edgoConfirmDelete});
        showForm();
        focusCell(0, cPfad);
        QTest::keyClick(grid, Qt::Key_X);
        QTest::keyClick(grid, Qt::Key_Return);
        QTest::keyClick(grid, Qt::Key_Insert);
        focusCell(0, cAktiv);
        QTest::keyClick(grid, Qt::Key_Space);
        QVERIFY(!grid->Editing());
        QCOMPARE(table->State(), db::dsBrowse);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(stored(QStringLiteral("Pfad")), (QStringList{"/bin/b", "/bin/c"}));
    }

    void navigatorDeletesUnlessTheAnswerIsAbbrechen_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("OK") << "OK" << 2;
        QTest::newRow("Abbrechen") << "Abbrechen" << 3;
    }
    // The navigator asks its own German question with OK and Abbrechen; the answer is given by
    // caption, and only "Abbrechen" keeps the row.
    void navigatorDeletesUnlessTheAnswerIsAbbrechen()
    {
        QFETCH(QString, answer);
        QFETCH(int, rowsAfter);
        wmtest::MessageBoxRecorder boxes;
        boxes.answer(answer);
        TDBNavigator *nav = form->DBNavigator1;
        QCOMPARE(nav->ButtonHint(nbFirst), QStringLiteral("Erster Datensatz"));
        QCOMPARE(nav->ButtonHint(nbRefresh), QStringLiteral("Daten aktualisieren"));
        QCOMPARE(nav->Button(nbDelete)->toolTip(), QStringLiteral("Datensatz löschen"));
        nav->Button(nbDelete)->click();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().Text, QStringLiteral("Datensatz löschen?"));
        QCOMPARE(boxes.last().Caption, QStringLiteral("Bestätigung"));
        QCOMPARE(boxes.last().ButtonCaptions(), (QStringList{"OK", "Abbrechen"}));
        QCOMPARE(stored(QStringLiteral("Pfad")).size(), rowsAfter);
    }

    // Buttons left out of the visible set are hidden, yet BtnClick still runs them, as nbEdit and
    // nbCancel show. Enabling follows the data set: First is off on the first row, Last is off
    // after moving to RecNo 3 (the grid follows to row 2), and in edit state Post and Cancel are
    // on while Edit is off.
    void navigatorButtonsFollowTheDataSet()
    {
        TDBNavigator *nav = form->DBNavigator1;
        nav->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbRefresh});
        QVERIFY(nav->Button(nbInsert)->isHidden());
        QVERIFY(!nav->ButtonEnabled(nbPost));
        QVERIFY(!nav->ButtonEnabled(nbFirst)); // on the first row
        QVERIFY(nav->ButtonEnabled(nbNext));
        nav->BtnClick(nbLast);
        QCOMPARE(table->RecNo(), 3);
        QVERIFY(!nav->ButtonEnabled(nbLast));
        QCOMPARE(grid->FocusedNumber(), 2); // the grid follows
        nav->BtnClick(nbEdit);
        QVERIFY(nav->ButtonEnabled(nbPost));
        QVERIFY(nav->ButtonEnabled(nbCancel));
        QVERIFY(!nav->ButtonEnabled(nbEdit));
        nav->BtnClick(nbCancel);
        QCOMPARE(table->State(), db::dsBrowse);
    }
};

QTEST_MAIN(TestGrid)
#include "test_grid.moc"
