// What the tests of the schedule share: the clock's moment, entries stored as an earlier run or
// another program would have stored them, reading a stored field back through a table object of
// its own, putting the grid's view on an entry, running a tick, driving the grid with the mouse
// and keys, and a second process that edits entries under their locks (the test program itself,
// started with --peer <table>; its main hands that over to runPeer).
#pragma once

#include "KadenzorFixture.h"

#include "db/DBISAM.h"
#include "tables/UtblTimer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QtTest>

#include <iostream>
#include <string>

namespace wmtest {

constexpr double Second = 1.0 / 86400;
// Wednesday 13 March 2024, 13:00: the clock of the tests.
constexpr rtl::TDateTime Now0 = 45364.0 + 13.0 / 24;
// Where "Jeden Tag" at 12:00 moves on to from Now0: Thursday 14 March 2024, 12:00.
constexpr rtl::TDateTime NextNoon = 45365.5;

// A schedule entry as stored; by default a fixed-time entry for every day at 12:00.
struct Entry {
    Entry(const QString &pfad, const QVariant &startzeit) : pfad(pfad), startzeit(startzeit) {}
    Entry &withAktiv(const QString &value) { return aktiv = value, *this; }
    Entry &withNacholen(const QVariant &value) { return nacholen = value, *this; }
    Entry &withWochentag(const QString &value) { return wochentag = value, *this; }
    Entry &withParamter(const QVariant &value) { return paramter = value, *this; }
    Entry &withUhrzeit(rtl::TDateTime value) { return uhrzeit = value, *this; }
    Entry &withIntervall(const QVariant &value) { return intervall = value, *this; }
    Entry &withWindowState(const QVariant &value) { return windowState = value, *this; }

    QString pfad;
    QVariant startzeit; // null: empty
    QString aktiv = QStringLiteral("Y");
    QVariant nacholen;
    QString wochentag = QStringLiteral("Jeden Tag");
    QVariant paramter;
    rtl::TDateTime uhrzeit = 0.5;
    QVariant intervall = QStringLiteral("N");
    QVariant windowState = QStringLiteral("Standard");
};

// Appends entries to timer.dat in folder (created when missing), as an earlier run or another
// program would have; gives their IDs.
inline QList<int> storeEntries(const QString &folder, const QList<Entry> &entries)
{
    if (!QFileInfo::exists(folder + QStringLiteral("timer.dat")))
        CreateTimerTable(folder);
    db::TDBISAMTable table;
    table.TableName = folder + QStringLiteral("timer.dat");
    table.Open();
    QList<int> ids;
    for (const Entry &e : entries) {
        table.Append();
        table.FieldByName(QStringLiteral("Wochentag"))->SetValue(e.wochentag);
        table.FieldByName(QStringLiteral("Uhrzeit"))->SetAsDateTime(e.uhrzeit);
        table.FieldByName(QStringLiteral("Pfad"))->SetValue(e.pfad);
        table.FieldByName(QStringLiteral("Aktiv"))->SetValue(e.aktiv);
        table.FieldByName(QStringLiteral("Intervall"))->SetValue(e.intervall);
        table.FieldByName(QStringLiteral("WindowState"))->SetValue(e.windowState);
        table.FieldByName(QStringLiteral("Startzeit"))->SetValue(e.startzeit);
        table.FieldByName(QStringLiteral("Paramter"))->SetValue(e.paramter);
        table.FieldByName(QStringLiteral("nacholen"))->SetValue(e.nacholen);
        table.Post();
        ids << table.FieldByName(QStringLiteral("ID"))->AsInteger();
    }
    return ids;
}


// A field of the stored entry, read through a table object of its own.
inline QVariant stored(const QString &folder, int id, const QString &field)
{
    db::TDBISAMSession session(QStringLiteral("check"));
    db::TDBISAMTable table;
    table.TableName = folder + QStringLiteral("timer.dat");
    table.SessionName = QStringLiteral("check");
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
        if (table.FieldByName(QStringLiteral("ID"))->AsInteger() == id)
            return table.FieldByName(field)->Value();
    return QStringLiteral("<no entry %1>").arg(id);
}

// Puts the grid's view on the entry with that ID.
inline bool gridTo(TfrmKadenzor *f, int id)
{
    for (f->tblTimer->First(); !f->tblTimer->Eof(); f->tblTimer->Next())
        if (f->tblTimerID->AsInteger() == id)
            return true;
    return false;
}

// One tick, called as the timer calls it: an error goes to the default error handler.
inline void tick(TfrmKadenzor *f)
{
    vcl::Fire(f->Timer, f->Timer->OnTimer, f->Timer);
}

// ---- the grid, as the user drives it ----

// Starts the main form, shown, with the grid focused. Its timer never fires by itself: the
// tests run each tick themselves.
inline TfrmKadenzor *startShownForm(KadenzorStart &s)
{
    TfrmKadenzor *f = s.start();
    f->Timer->SetInterval(24 * 3600 * 1000);
    f->Show();
    if (!QTest::qWaitForWindowExposed(f))
        return nullptr;
    f->dxDBGrid1->setFocus();
    return f;
}

inline void clickNavigator(TfrmKadenzor *f, vcl::TNavigateBtn button)
{
    QTest::mouseClick(f->DBNavigator1->Button(button), Qt::LeftButton);
}

inline QRect cellRect(TfrmKadenzor *f, int row, vcl::TdxDBGridColumn *column)
{
    return f->dxDBGrid1->visualRect(f->dxDBGrid1->model()->index(row, column->Index()));
}

// A click near the left end of a cell.
inline void clickCell(TfrmKadenzor *f, int row, vcl::TdxDBGridColumn *column)
{
    const QRect r = cellRect(f, row, column);
    QTest::mouseClick(f->dxDBGrid1->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.top() + 6));
}

// A click on button i of a cell (drawn at the cell's right end, in every row).
inline void clickCellButton(TfrmKadenzor *f, int row, vcl::TdxDBGridColumn *column, int button)
{
    const QRect r = cellRect(f, row, column);
    const int fromRight = (column->ButtonCount() - button) * 16 - 8;
    QTest::mouseClick(f->dxDBGrid1->viewport(), Qt::LeftButton, {}, QPoint(r.right() - fromRight, r.top() + 8));
}

// A click on a column's header, which sorts the grid by it (a second click turns the order).
inline void clickHeader(TfrmKadenzor *f, vcl::TdxDBGridColumn *column)
{
    QHeaderView *header = f->dxDBGrid1->horizontalHeader();
    const int x = header->sectionViewportPosition(column->Index()) + 10;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

// Types text into the focused row's cell of column, as the user does: the first key opens the
// cell's editor, the rest go to the editor.
inline void typeInto(TfrmKadenzor *f, vcl::TdxDBGridColumn *column, const QString &text)
{
    f->dxDBGrid1->SetFocusedColumn(column->Index());
    QTest::keyClicks(f->dxDBGrid1, text.left(1));
    QTest::keyClicks(f->dxDBGrid1->InplaceEditor(), text.mid(1));
}

// The grid's row of the entry with that ID; -1 when the grid does not show it.
inline int gridRowOf(TfrmKadenzor *f, int id)
{
    QAbstractItemModel *model = f->dxDBGrid1->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, f->dxDBGrid1ID->Index()).data(Qt::UserRole).toInt() == id)
            return row;
    return -1;
}

// A cell's value as the grid shows it (the stored value, or the pending one).
inline QVariant gridValue(TfrmKadenzor *f, int row, vcl::TdxDBGridColumn *column)
{
    return f->dxDBGrid1->model()->index(row, column->Index()).data(Qt::UserRole);
}

// ---- the second process ----

// Commands, one a line, each answered "ok" or "error <message>":
//   edit <id> | append | setnum <field> <number> | settext <field> <text> | post | cancel
inline int runPeer(const QString &tablePath)
{
    db::TDBISAMSession session(QStringLiteral("peer"));
    db::TDBISAMTable table;
    table.TableName = tablePath;
    table.SessionName = QStringLiteral("peer");
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(u' ');
        const QString &command = words[0];
        try {
            if (!table.Active())
                table.Open();
            if (command == u"edit") {
                table.Refresh();
                table.First();
                while (!table.Eof() && table.FieldByName(QStringLiteral("ID"))->AsInteger() != words[1].toInt())
                    table.Next();
                table.Edit();
            } else if (command == u"append") {
                table.Append();
            } else if (command == u"setnum") {
                table.FieldByName(words[1])->SetValue(words[2].toDouble());
            } else if (command == u"settext") {
                table.FieldByName(words[1])->SetValue(words.mid(2).join(u' '));
            } else if (command == u"post") {
                table.Post();
            } else if (command == u"cancel") {
                table.Cancel();
            } else if (command == u"delete") {
                table.Delete();
            } else if (command == u"quit") {
                return 0;
            }
            std::cout << "ok" << std::endl;
        } catch (const rtl::Exception &e) {
            std::cout << "error " << e.Message().toStdString() << std::endl;
        }
    }
    return 0;
}

class Peer {
public:
    explicit Peer(const QString &folder)
    {
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setArguments({QStringLiteral("--peer"), folder + QStringLiteral("timer.dat")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        process_.waitForStarted();
    }
    ~Peer()
    {
        process_.write("quit\n");
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    QString run(const QString &command)
    {
        process_.write(command.toUtf8() + '\n');
        QDeadlineTimer deadline(10000);
        while (!process_.canReadLine() && !deadline.hasExpired())
            process_.waitForReadyRead(100);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Appends an entry for every day at 12:00 as the other program; its answers joined.
    QString append(const QString &pfad, rtl::TDateTime startzeit, const QString &aktiv = QStringLiteral("Y"))
    {
        QStringList answers;
        for (const QString &command :
             {QStringLiteral("append"), QStringLiteral("settext Wochentag Jeden Tag"), QStringLiteral("setnum Uhrzeit 0.5"),
              QStringLiteral("settext Pfad ") + pfad, QStringLiteral("settext Aktiv ") + aktiv,
              QStringLiteral("settext Intervall N"), QStringLiteral("setnum Startzeit %1").arg(startzeit, 0, 'g', 17),
              QStringLiteral("post")})
            answers << run(command);
        answers.removeDuplicates();
        return answers.join(u' ');
    }

private:
    QProcess process_;
};

} // namespace wmtest
