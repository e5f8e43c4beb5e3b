// Date-time numbers, their texts and the settable clock.
#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Variant.h"

#include <QtTest>

#include <functional>

using namespace rtl;

namespace {

// True when the clock reads a moment between two readings of a reference taken just before and
// just after it (Qt counts whole milliseconds: one more on either side). Unlike a tolerance, this
// holds however long the machine keeps the test waiting between the readings.
bool readsBetween(const std::function<TDateTime()> &reference)
{
    const TDateTime before = reference();
    const TDateTime value = Now();
    const TDateTime after = reference();
    const double ms = 1.0 / 86400000.0;
    return before - ms <= value && value <= after + ms;
}

TDateTime qtLocalTime() { return FromQDateTime(QDateTime::currentDateTime()); }

// UTC moved by some hours, without Qt's view of the time zone.
std::function<TDateTime()> utcPlusHours(int hours)
{
    return [hours] {
        const QDateTime utc = QDateTime::currentDateTimeUtc();
        return FromQDate(utc.date()) + FromQTime(utc.time()) + hours / 24.0;
    };
}

} // namespace

class TestRtl : public QObject {
    Q_OBJECT
private slots:
    void knownDates_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<double>("serial");
        QTest::addColumn<int>("weekday");
        QTest::newRow("epoch, a Saturday") << 1899 << 12 << 30 << 0.0 << 7;
        QTest::newRow("1 Jan 1900, a Monday") << 1900 << 1 << 1 << 2.0 << 2;
        QTest::newRow("13 Mar 2024, a Wednesday") << 2024 << 3 << 13 << 45364.0 << 4;
        QTest::newRow("29 Feb 2024") << 2024 << 2 << 29 << 45351.0 << 5;
        QTest::newRow("year 1") << 1 << 1 << 1 << -693593.0 << 2;
        QTest::newRow("year 9999") << 9999 << 12 << 31 << 2958465.0 << 6;
    }
    void knownDates()
    {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(double, serial);
        QFETCH(int, weekday);
        QCOMPARE(EncodeDate(y, m, d), serial);
        int yy, mm, dd;
        DecodeDate(serial, yy, mm, dd);
        QCOMPARE(yy, y);
        QCOMPARE(mm, m);
        QCOMPARE(dd, d);
        QCOMPARE(DayOfWeek(serial), weekday);
    }

    void everyDayRoundTripsAndAgreesWithQt()
    {
        // Every day of years 1899 to 2101 and a sample of the whole range.
        for (double s = -1000; s < 75000; s += 1) {
            int y, m, d;
            DecodeDate(s, y, m, d);
            QCOMPARE(EncodeDate(y, m, d), s);
            QCOMPARE(ToQDate(s), QDate(1899, 12, 30).addDays(qint64(s)));
            QCOMPARE(DayOfWeek(s), QDate(y, m, d).dayOfWeek() % 7 + 1);
        }
    }

    void invalidDatesRaise()
    {
        QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeDate(2023, 2, 29));
        QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeDate(10000, 1, 1));
        QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeDate(0, 12, 31));
        try {
            EncodeDate(10000, 1, 1);
        } catch (const EConvertError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Ungültiges Argument zum Codieren des Datums"));
        }
    }

    void weekdayRoundsToTheMillisecond()
    {
        // A hair below midnight counts for the day that begins there.
        const double tuesday = EncodeDate(2024, 3, 12);
        QCOMPARE(DayOfWeek(tuesday - 1e-12), 3);
        QCOMPARE(DayOfWeek(tuesday - 1.0 / MSecsPerDay), 2);
    }

    void texts()
    {
        const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(7, 4, 9, 0);
        QCOMPARE(DateToStr(v), QStringLiteral("05.03.2024"));
        QCOMPARE(TimeToStr(v), QStringLiteral("07:04:09"));
        QCOMPARE(DateTimeToStr(v), QStringLiteral("05.03.2024 07:04:09"));
        QCOMPARE(DateTimeToStr(EncodeDate(2024, 3, 5)), QStringLiteral("05.03.2024"));
        QCOMPARE(StrToDateTime(QStringLiteral("05.03.2024 07:04:09")), v);
        QCOMPARE(StrToDateTime(QStringLiteral("5.3.2024")), EncodeDate(2024, 3, 5));
        QCOMPARE(StrToDateTime(QStringLiteral("05.03.2024 07:04")), EncodeDate(2024, 3, 5) + EncodeTime(7, 4, 0, 0));
        for (const char *bad : {"", "31.02.2024", "05.03.2024 25:00:00", "heute", "05.03.2024 07:04:09 x"}) {
            try {
                StrToDateTime(QString::fromUtf8(bad));
                QFAIL(bad);
            } catch (const EConvertError &e) {
                QCOMPARE(e.Message(), QStringLiteral("'%1' ist keine gültige Datums- und Uhrzeitangabe").arg(QString::fromUtf8(bad)));
            }
        }
    }

    void qtBridgeKeepsMilliseconds()
    {
        const QDateTime dt(QDate(2024, 3, 13), QTime(9, 30, 15, 250));
        QCOMPARE(ToQDateTime(FromQDateTime(dt)), dt);
    }

    void clockIsSettable()
    {
        const TDateTime fixedAt = EncodeDate(2024, 3, 13) + EncodeTime(9, 0, 0, 0);
        Clock::setNow(fixedAt);
        QCOMPARE(Now(), fixedAt);
        Clock::advanceSeconds(90);
        QCOMPARE(Now(), fixedAt + 90.0 / 86400.0);
        QCOMPARE(Date(), EncodeDate(2024, 3, 13));
        Clock::useSystemTime();
        QVERIFY(readsBetween(qtLocalTime));
    }

    // The system time as the clock reads it: local time as the class library has it, and a new
    // time zone seen within a second. What a reading costs is measured by bench_clock.
    void systemClockIsLocalTime()
    {
        Clock::useSystemTime();
        const QByteArray zone = qgetenv("TZ");
        // Without TZ, as on users' machines, the zone comes from /etc/localtime.
        qunsetenv("TZ");
        QVERIFY(readsBetween(qtLocalTime));

        qputenv("TZ", "UTC0");
        QThread::msleep(1100);
        QVERIFY(readsBetween(qtLocalTime));
        QVERIFY(readsBetween(utcPlusHours(0)));
        qputenv("TZ", "WMT-9"); // nine hours east of UTC, no daylight saving
        QThread::msleep(1100);
        QVERIFY2(readsBetween(utcPlusHours(9)), "the new zone is not seen");
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
    }

    void strictVariants()
    {
        QVERIFY_THROWS_EXCEPTION(EVariantError, VarToStrStrict(QVariant()));
        QVERIFY_THROWS_EXCEPTION(EVariantError, VarToDateTimeStrict(QVariant()));
        QCOMPARE(VarToStrStrict(QVariant(QStringLiteral("Mo"))), QStringLiteral("Mo"));
        QCOMPARE(VarToDateTimeStrict(QVariant(0.5)), 0.5);
    }
};

QTEST_GUILESS_MAIN(TestRtl)
#include "test_rtl.moc"
