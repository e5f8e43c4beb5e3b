// What the tests of the schedule share: entries stored as an earlier run or another program would
// have stored them, reading a stored field back through a table object of its own, putting the
// grid's view on an entry, and a second process that edits entries under their locks (the test
// program itself, started with --peer <table>; its main hands that over to runPeer).
#pragma once

#include "scheduler/Ukadenzor.h"

#include "db/DBISAM.h"
#include "tables/UtblTimer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <iostream>
#include <string>

namespace wmtest {

// A schedule entry as stored; by default a fixed-time entry for every day at 12:00.
struct Entry {
    Entry(const QString &pfad, const QVariant &startzeit) : pfad(pfad), startzeit(startzeit) {}
    Entry &withAktiv(const QString &value) { return aktiv = value, *this; }
    Entry &withNacholen(const QVariant &value) { return nacholen = value, *this; }
    Entry &withWochentag(const QString &value) { return wochentag = value, *this; }
    Entry &withParamter(const QVariant &value) { return paramter = value, *this; }
    Entry &withUhrzeit(rtl::TDateTime value) { return uhrzeit = value, *this; }
    Entry &withIntervall(const QVariant &value) { return intervall = value, *this; }

    QString pfad;
    QVariant startzeit; // null: empty
    QString aktiv = QStringLiteral("Y");
    QVariant nacholen;
    QString wochentag = QStringLiteral("Jeden Tag");
    QVariant paramter;
    rtl::TDateTime uhrzeit = 0.5;
    QVariant intervall = QStringLiteral("N");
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
        table.FieldByName(QStringLiteral("WindowState"))->SetValue(QStringLiteral("Standard"));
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

// ---- the second process ----

// Commands, one a line, each answered "ok" or "error <message>":
//   edit <id> | setnum <field> <number> | settext <field> <text> | post | cancel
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

private:
    QProcess process_;
};

} // namespace wmtest
