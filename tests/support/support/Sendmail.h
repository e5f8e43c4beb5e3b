// A sendmail stand-in that keeps every mail it is given and then waits at a gate until the test
// lets it through, so that a mail stays under way for exactly as long as a test wants. The gate
// is a FIFO that the stand-in reads one line from; each line the test writes lets one run pass.
#pragma once

#include "support/Folders.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace wmtest {

class GatedSendmail {
public:
    // A sender that waits for its mail (the fault some tests look for) would wait at the gate for
    // ever; after openAfterMs the gate opens for good by itself, so that such a test fails rather
    // than hangs. No test that passes comes near it.
    explicit GatedSendmail(int openAfterMs = 30000);
    ~GatedSendmail();
    GatedSendmail(const GatedSendmail &) = delete;
    GatedSendmail &operator=(const GatedSendmail &) = delete;

    QString program() const { return program_; }

    struct Mail {
        QStringList args;
        QByteArray message;
        QString body() const; // the text part, decoded
    };
    // Runs that have read their whole mail (passed or waiting at the gate).
    int started() const;
    // The mails of the runs that have passed the gate, in the order they passed.
    QList<Mail> passed() const;
    // Lets count more runs through, waiting ones and those still to come, and waits (the event
    // loop running) until as many have passed in all; false when they do not within timeoutMs.
    bool letPass(int count, int timeoutMs = 20000);
    // Waits, the event loop running, until count runs have started.
    bool waitStarted(int count, int timeoutMs = 20000) const;

private:
    void openForGood();

    TempFolder folder_;
    QString program_;
    int gate_ = -1; // held open for reading and writing, so that neither side's open waits
    int letThrough_ = 0;
    std::mutex mutex_;
    std::condition_variable ending_;
    bool ended_ = false;
    std::thread watchdog_;
};

} // namespace wmtest
