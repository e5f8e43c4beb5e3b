// How long a failure's mail holds up the window when the mail server is slow. The main form on a
// schedule with one due entry whose file is missing, a recipient set and every failure mailed;
// sendmail is a stand-in that reads the mail and then takes as long as a slow server (a sleep).
// For each run: how long the tick takes, and how late an event posted just before the tick (a
// click on the window) is delivered; beside them the same tick without a recipient, and the mail
// sent the way that waits for sendmail (MAPISendMail), taken in turns with them.
// Usage: bench_mail [--server-seconds S] [--runs R]   (default 2 s, 7 runs)
#include "scheduler/Actions.h"
#include "scheduler/ProgramFolder.h"
#include "scheduler/Ukadenzor.h"

#include "htmlhelp/HtmlHelp.h"

#include "mapi/Mapi.h"
#include "rtl/Clock.h"
#include "tables/UtblTimer.h"
#include "tables/utbllog.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "win32/Power.h"

#include "ScheduleFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QByteArray Missing = "/nirgends/fehlt.sh";

// Receives the posted event and notes when it came.
class Receiver : public QObject {
public:
    QElapsedTimer sincePost;
    qint64 deliveredNs = -1;
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        deliveredNs = sincePost.nsecsElapsed();
        return true;
    }
};

struct Series {
    std::vector<double> ms;
    void print(const char *what) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-58s %10.2f %10.2f %10.2f\n", what, sorted.front(), sorted[sorted.size() / 2], sorted.back());
    }
};

void waitForMails()
{
    while (mapi::MailsUnderWay() > 0) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApplication(argc, argv);
    win32::SetPowerBackend(win32::MakeRefusingPowerBackend()); // nothing here may power anything off
    double serverSeconds = 2;
    int runs = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--server-seconds") == 0)
            serverSeconds = std::atof(argv[i + 1]);
        else if (qstrcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString sendmail = folder + QStringLiteral("sendmail");
    {
        QFile f(sendmail);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\ncat > /dev/null\nsleep " + QByteArray::number(serverSeconds) + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    mapi::SetSendmailPathForTesting(sendmail);

    CreateTimerTable(folder);
    CreateLogTable(folder);
    const QString path = folder + QStringLiteral("timer.dat");
    FillSchedule(path, 1, [](int) { return BenchEntry{Missing, true, rtl::Now() - 0.01}; });
    QFile ini(folder + QStringLiteral("Wendelmark.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[App]\naktiviert=1\nmail=0\nmailadresse=ops@example.org\n");
    ini.close();

    SetProgramFolderForTesting(dir.path());
    vcl::TApplication app;
    app.SetTitle(QStringLiteral("Wendelmark"));
    vcl::SetMessageBoxHook([](const vcl::MessageBoxInfo &info) {
        std::fprintf(stderr, "message: %s\n", qPrintable(info.Text));
        return vcl::IDOK;
    });
    app.CreateForm(frmKadenzor);
    TfrmKadenzor *form = frmKadenzor;
    form->Timer->SetInterval(24 * 3600 * 1000); // only the measured ticks run
    ScheduleWriter writer(path);
    Receiver receiver;

    Series mailedTick, mailedDelivery, plainTick, plainDelivery, waited;
    for (int run = 0; run < runs; ++run) {
        for (const bool mailed : {true, false}) {
            form->edMail->SetText(mailed ? QStringLiteral("ops@example.org") : QString());
            writer.SetStartWherePfad(Missing, rtl::Now() - 0.01);
            receiver.deliveredNs = -1;
            receiver.sincePost.start();
            QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
            QElapsedTimer tick;
            tick.start();
            form->TimerTimer(form->Timer);
            (mailed ? mailedTick : plainTick).ms.push_back(tick.nsecsElapsed() / 1e6);
            while (receiver.deliveredNs < 0)
                QCoreApplication::processEvents();
            (mailed ? mailedDelivery : plainDelivery).ms.push_back(receiver.deliveredNs / 1e6);
            waitForMails();
        }
        QString result;
        QElapsedTimer send;
        send.start();
        actions::SendMail(QStringLiteral("Fehler in Wendelmark"), QStringLiteral("Computer : x"), QStringLiteral("x"),
                          QStringLiteral("x"), QStringLiteral("ops@example.org"), QStringLiteral("ops@example.org"),
                          QString(), QString(), false, result, 0);
        waited.ms.push_back(send.nsecsElapsed() / 1e6);
    }

    std::printf("sendmail takes %.1f s; %d runs; %d log records\n\n", serverSeconds, runs, form->tblLog->RecordCount());
    std::printf("%-58s %10s %10s %10s\n", "", "min ms", "median ms", "max ms");
    mailedTick.print("tick, the failure mailed");
    mailedDelivery.print("  a click posted before it, delivered after");
    plainTick.print("tick, the failure not mailed (floor)");
    plainDelivery.print("  a click posted before it, delivered after");
    waited.print("the mail sent waiting for sendmail (MAPISendMail)");

    form->Free();
    delete HelpHook;
    HelpHook = nullptr;
    vcl::SetMessageBoxHook(nullptr);
    SetProgramFolderForTesting(QString());
    return 0;
}
