// Next start times: one table of rules and bases with the start that each must give (day codes
// and whole-day texts, intervals, monthly dates at a month's end, an empty start), the errors
// that leave the row alone, the rules that would never move an entry on, the base of a start that
// has passed, and a randomised check of the rules' invariants.
#include "scheduler/NextStart.h"
#include "tables/UtblTimer.h"

#include "db/DBISAM.h"
#include "rtl/Exceptions.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using rtl::TDateTime;

namespace {

// Turns "yyyy-MM-dd HH:mm:ss" text into a TDateTime: the day count from EncodeDate plus the
// fraction of a day from EncodeTime, with milliseconds zero. Text that does not parse trips the
// assert in debug builds.
TDateTime at(const char *text)
{
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    Q_ASSERT(dt.isValid());
    return rtl::EncodeDate(dt.date().year(), dt.date().month(), dt.date().day()) +
           rtl::EncodeTime(dt.time().hour(), dt.time().minute(), dt.time().second(), 0);
}

// Time of day as a fraction of a day, as the Uhrzeit field holds it. For interval rules the same
// value is the interval length: clock(2, 0) is 2/24, so a base of 10:15:30 gives 12:15:30.
QVariant clock(int h, int m) { return rtl::EncodeTime(h, m, 0, 0); }

// Empty QVariant, written to a field to leave it empty.
const QVariant Null;

} // namespace

// All tests share one timer table file in a temporary folder; each test only fills a pending row
// and never posts it.
class TestNextStart : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Opened once in initTestCase and shared by every test function.
    std::unique_ptr<db::TDBISAMTable> table;

    // Puts a pending row holding the rule in the table, as the grid does while a row is edited.
    void setRule(const QVariant &weekday, const QVariant &interval, const QVariant &timeOfDay)
    {
        // Starts a new row that is never posted. The functions under test are given the table and
        // read the rule from this pending record.
        table->Insert();
        table->FieldByName(QStringLiteral("Wochentag"))->SetValue(weekday);
        table->FieldByName(QStringLiteral("Intervall"))->SetValue(interval);
        table->FieldByName(QStringLiteral("Uhrzeit"))->SetValue(timeOfDay);
    }

private slots:
    // The temporary folder is checked first, since its path is empty when it could not be made.
    // CreateTimerTable gets the folder with a trailing separator and leaves timer.dat there.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        CreateTimerTable(dir.path() + QLatin1Char('/'));
        table = std::make_unique<db::TDBISAMTable>();
        table->TableName = dir.filePath(QStringLiteral("timer.dat"));
        table->Open();
    }
    // Runs after every data row and drops the pending row left by setRule, so no row reaches the
    // file and the next Insert starts afresh.
    void cleanup()
    {
        if (table->State() == db::dsInsert)
            table->Cancel();
    }

    // Base and expected are day counts passed as doubles; 2024-03-13 is a Wednesday and serves as
    // the usual base.
    void rules_data()
    {
        QTest::addColumn<QVariant>("weekday");
        QTest::addColumn<QVariant>("interval");
        QTest::addColumn<QVariant>("timeOfDay");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("expected");

        // The two Intervall texts: "Y" asks for an interval, "N" for a fixed time of day.
        const QVariant fixed = QStringLiteral("N");
        const QVariant every = QStringLiteral("Y");
        const QString mwf = QStringLiteral("MoMiFr");
        auto row = [](const char *name, const QVariant &w, const QVariant &i, const QVariant &t, TDateTime b,
                      TDateTime e) { QTest::newRow(name) << w << i << t << b << e; };

        // Day rules, intervals and monthly dates, each from a base on either side of its time.
        row("Mo Mi Fr, after Wednesday's time", mwf, fixed, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-15 08:00:00"));
        row("Mo Mi Fr, before Wednesday's time", mwf, fixed, clock(8, 0), at("2024-03-13 07:00:00"), at("2024-03-13 08:00:00"));
        // A fixed candidate must lie strictly after the base: Wednesday 08:00 from Wednesday 08:00
        // moves on to Friday.
        row("fixed candidate equal to the base is passed over", mwf, fixed, clock(8, 0), at("2024-03-13 08:00:00"), at("2024-03-15 08:00:00"));
        row("Mo one week on", QStringLiteral("Mo"), fixed, clock(8, 0), at("2024-03-11 09:00:00"), at("2024-03-18 08:00:00"));
        row("Sonntag", QStringLiteral("Sonntag"), fixed, clock(23, 30), at("2024-03-17 23:45:00"), at("2024-03-24 23:30:00"));
        row("Mo-Fr over the weekend", QStringLiteral("Mo-Fr"), fixed, clock(8, 0), at("2024-03-15 09:00:00"), at("2024-03-18 08:00:00"));
        row("Sa+So", QStringLiteral("Sa+So"), fixed, clock(8, 0), at("2024-03-15 09:00:00"), at("2024-03-16 08:00:00"));
        // Friday 23:50 plus 30 minutes is Saturday 00:20, which is not allowed. The start moves by
        // whole days to Monday and keeps 00:20.
        row("interval skips the weekend", QStringLiteral("MoDiMiDoFr"), every, clock(0, 30), at("2024-03-15 23:50:00"), at("2024-03-18 00:20:00"));
        row("interval every day", QStringLiteral("Jeden Tag"), every, clock(2, 0), at("2024-03-12 10:15:30"), at("2024-03-12 12:15:30"));
        // Monday 23:00 plus two hours is Tuesday 01:00; whole days are added until the next
        // Monday, at 01:00.
        row("interval to the next allowed day", QStringLiteral("Mo"), every, clock(2, 0), at("2024-03-11 23:00:00"), at("2024-03-18 01:00:00"));
        // Monthly keeps the base's day of the month and falls back to the month's last day. 31
        // January gives 29 February in a leap year and 28 February otherwise.
        row("monthly into a leap February", QStringLiteral("Monatlich"), fixed, clock(8, 0), at("2024-01-31 10:00:00"), at("2024-02-29 08:00:00"));
        row("monthly into February", QStringLiteral("Monatlich"), fixed, clock(8, 0), at("2023-01-31 10:00:00"), at("2023-02-28 08:00:00"));
        // The day cut to 28 in February is not restored: the next month also gets the 28th.
        row("monthly keeps the cut day", QStringLiteral("Monatlich"), fixed, clock(8, 0), at("2023-02-28 08:00:01"), at("2023-03-28 08:00:00"));
        row("monthly over the year end", QStringLiteral("Monatlich"), fixed, clock(6, 0), at("2024-12-15 20:00:00"), at("2025-01-15 06:00:00"));
        // Monthly always moves a month, even when today's time would still lie ahead.
        row("monthly although today's time is ahead", QStringLiteral("Monatlich"), fixed, clock(8, 0), at("2024-05-10 07:00:00"), at("2024-06-10 08:00:00"));
        row("monthly into April", QStringLiteral("Monatlich"), fixed, clock(8, 0), at("2024-03-31 10:00:00"), at("2024-04-30 08:00:00"));

        // Rule texts.
        row("lower-case monatlich allows no day (fixed)", QStringLiteral("monatlich"), fixed, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-13 09:00:00"));
        row("lower-case monatlich allows no day (interval)", QStringLiteral("monatlich"), every, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-13 09:00:00"));
        // "Monatlich" with text before or after it is not monthly: the text is searched for day
        // codes, and its leading "Mo" allows Monday (next row).
        row("Monatlich followed by Fr is a day rule", QStringLiteral("MonatlichFr"), fixed, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-15 08:00:00"));
        row("Monatlich after a blank allows Monday", QStringLiteral(" Monatlich"), fixed, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-18 08:00:00"));
        row("Monatlich ignores the interval flag", QStringLiteral("Monatlich"), every, clock(8, 0), at("2024-05-10 07:00:00"), at("2024-06-10 08:00:00"));
        row("Montag", QStringLiteral("Montag"), fixed, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-18 08:00:00"));
        row("codes joined by a plus", QStringLiteral("Di+Do"), fixed, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-14 08:00:00"));
        row("all seven codes", QStringLiteral("MoDiMiDoFrSaSo"), fixed, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-14 08:00:00"));
        // "Y" makes an interval; "N", lower-case "y" and an empty field all give fixed starts.
        row("Intervall N is fixed", QStringLiteral("Jeden Tag"), fixed, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-14 08:00:00"));
        row("Intervall y is fixed", QStringLiteral("Jeden Tag"), QStringLiteral("y"), clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-14 08:00:00"));
        row("Intervall empty is fixed", QStringLiteral("Jeden Tag"), Null, clock(8, 0), at("2024-03-13 09:00:00"), at("2024-03-14 08:00:00"));

        // Intervals of zero and candidates on midnight.
        row("zero interval on an allowed day gives the base", QStringLiteral("Jeden Tag"), every, clock(0, 0), at("2024-03-13 09:00:00"), at("2024-03-13 09:00:00"));
        row("zero interval moves to the next allowed day", QStringLiteral("Mo"), every, clock(0, 0), at("2024-03-10 10:00:00"), at("2024-03-11 10:00:00"));
        // Monday 22:00 plus two hours is exactly midnight, which already counts as Tuesday and is
        // allowed.
        row("interval landing on midnight counts for the new day", QStringLiteral("Di"), every, clock(2, 0), at("2024-03-11 22:00:00"), at("2024-03-12 00:00:00"));

        // An empty start time is the base 0, 30 December 1899.
        row("base 0, every day 08:00", QStringLiteral("Jeden Tag"), fixed, clock(8, 0), 0.0, at("1899-12-30 08:00:00"));
        // Base 0 is itself 00:00, so the equal candidate is passed over and the next day's
        // midnight follows.
        row("base 0, every day 00:00", QStringLiteral("Jeden Tag"), fixed, clock(0, 0), 0.0, at("1899-12-31 00:00:00"));
        // 30 December 1899 is a Saturday, so the first Monday is 1 January 1900.
        row("base 0, Monday", QStringLiteral("Mo"), fixed, clock(8, 0), 0.0, at("1900-01-01 08:00:00"));
        row("base 0, interval", QStringLiteral("Jeden Tag"), every, clock(8, 0), 0.0, at("1899-12-30 08:00:00"));
        row("base 0, monthly", QStringLiteral("Monatlich"), fixed, clock(8, 0), 0.0, at("1900-01-30 08:00:00"));
    }
    // The two day counts are compared within half a millisecond. Sums of day fractions can differ
    // in their last bits even when both show the same time. On failure both are printed as text.
    void rules()
    {
        QFETCH(QVariant, weekday);
        QFETCH(QVariant, interval);
        QFETCH(QVariant, timeOfDay);
        QFETCH(double, base);
        QFETCH(double, expected);
        setRule(weekday, interval, timeOfDay);
        const TDateTime result = CalcNextStart(*table, base);
        QVERIFY2(std::abs(result - expected) < 0.5 / rtl::MSecsPerDay,
                 qPrintable(rtl::DateTimeToStr(result) + QStringLiteral(" != ") + rtl::DateTimeToStr(expected)));
    }

    // The messages are compared word for word. The last row fails because the next month would lie
    // past year 9999, which EncodeDate refuses.
    void errorsLeaveTheRowAlone_data()
    {
        QTest::addColumn<QVariant>("weekday");
        QTest::addColumn<QVariant>("timeOfDay");
        QTest::addColumn<double>("base");
        QTest::addColumn<QString>("message");
        const QString varCast = QStringLiteral("Ungültige Variant-Typumwandlung");
        QTest::newRow("no weekday rule") << Null << clock(8, 0) << at("2024-03-13 09:00:00") << varCast;
        QTest::newRow("no time") << QVariant(QStringLiteral("Mo")) << Null << at("2024-03-13 09:00:00") << varCast;
        QTest::newRow("no time, no day") << QVariant(QStringLiteral("xyz")) << Null << at("2024-03-13 09:00:00") << varCast;
        QTest::newRow("no time, monthly") << QVariant(QStringLiteral("Monatlich")) << Null << at("2024-03-13 09:00:00") << varCast;
        QTest::newRow("monthly beyond 9999") << QVariant(QStringLiteral("Monatlich")) << clock(8, 0)
                                             << at("9999-12-15 10:00:00")
                                             << QStringLiteral("Ungültiges Argument zum Codieren des Datums");
    }
    // Startzeit is set to the base before the call. After the exception both it and Wochentag must
    // still hold what was written, so a failed computation changes no field. The interval is
    // always "N" here.
    void errorsLeaveTheRowAlone()
    {
        QFETCH(QVariant, weekday);
        QFETCH(QVariant, timeOfDay);
        QFETCH(double, base);
        QFETCH(QString, message);
        setRule(weekday, QStringLiteral("N"), timeOfDay);
        table->FieldByName(QStringLiteral("Startzeit"))->SetAsDateTime(base);
        try {
            CalcNextStart(*table, base);
            QFAIL("no error raised");
        } catch (const rtl::Exception &e) {
            QCOMPARE(e.Message(), message);
        }
        QCOMPARE(table->FieldByName(QStringLiteral("Startzeit"))->AsDateTime(), base);
        QCOMPARE(table->FieldByName(QStringLiteral("Wochentag"))->Value(), weekday);
    }

    // Rules that would never move their entry on, as the post and the tick find them; the
    // computation gives the base back for each of these from a base on the rule's own day.
    void ruleFaults_data()
    {
        // The fault travels as an int, so the column needs no registered enum type.
        QTest::addColumn<QVariant>("weekday");
        QTest::addColumn<QVariant>("interval");
        QTest::addColumn<QVariant>("timeOfDay");
        QTest::addColumn<int>("fault");
        const QVariant fixed = QStringLiteral("N");
        const QVariant every = QStringLiteral("Y");
        const int none = int(TRuleFault::None), noDay = int(TRuleFault::NoDay), zero = int(TRuleFault::ZeroInterval);
        auto row = [](const char *name, const QVariant &w, const QVariant &i, const QVariant &t, int f) {
            QTest::newRow(name) << w << i << t << f;
        };
        // Any text without a case-sensitive day code is NoDay, whatever the interval. A code
        // inside other text ("xMoy") is enough.
        row("a typo", QStringLiteral("xyz"), fixed, clock(8, 0), noDay);
        row("a day name in small letters", QStringLiteral("montag"), fixed, clock(8, 0), noDay);
        row("monatlich in small letters", QStringLiteral("monatlich"), every, clock(8, 0), noDay);
        row("the word Intervall", QStringLiteral("Intervall"), fixed, clock(0, 1), noDay);
        row("no weekday rule", Null, fixed, clock(8, 0), noDay);
        row("no day, interval of zero", QStringLiteral("xyz"), every, clock(0, 0), noDay);
        // A zero interval is only a fault on day rules. A missing Uhrzeit counts as zero, and
        // Monatlich ignores the interval entirely.
        row("interval of zero every day", QStringLiteral("Jeden Tag"), every, clock(0, 0), zero);
        row("interval of zero on one day", QStringLiteral("Mi"), every, clock(0, 0), zero);
        row("interval without a length", QStringLiteral("Mo-Fr"), every, Null, zero);
        row("fixed time of midnight", QStringLiteral("Jeden Tag"), fixed, clock(0, 0), none);
        row("interval of a minute", QStringLiteral("Jeden Tag"), every, clock(0, 1), none);
        row("Montag", QStringLiteral("Montag"), fixed, clock(8, 0), none);
        row("a code inside other text", QStringLiteral("xMoy"), fixed, clock(8, 0), none);
        row("Monatlich", QStringLiteral("Monatlich"), fixed, clock(8, 0), none);
        row("Monatlich with an interval of zero", QStringLiteral("Monatlich"), every, clock(0, 0), none);
    }
    // CalcNextStart is called only when both weekday and time are set, because the error rows show
    // that a missing one raises. Every ZeroInterval row allows Wednesday, so from Wednesday 09:00
    // the base itself must come back.
    void ruleFaults()
    {
        QFETCH(QVariant, weekday);
        QFETCH(QVariant, interval);
        QFETCH(QVariant, timeOfDay);
        QFETCH(int, fault);
        setRule(weekday, interval, timeOfDay);
        QCOMPARE(int(FindRuleFault(*table)), fault);
        const TDateTime wednesday = at("2024-03-13 09:00:00");
        if (fault != int(TRuleFault::None) && !weekday.isNull() && !timeOfDay.isNull())
            QCOMPARE(CalcNextStart(*table, wednesday), wednesday);
    }

    // The base of an entry whose start has passed: the old start only when it catches up missed
    // starts and has one.
    void nextStartBase_data()
    {
        // Only "Y" in nacholen, together with a set Startzeit, gives the old start. Lower-case
        // "y", "N" or an empty field give now. Values pass through unchanged, so exact comparison
        // is used.
        QTest::addColumn<QVariant>("nacholen");
        QTest::addColumn<QVariant>("startzeit");
        QTest::addColumn<double>("base");
        const TDateTime now = at("2024-03-13 13:00:00"), old = at("2024-03-11 12:00:00");
        QTest::newRow("Y, a start") << QVariant(QStringLiteral("Y")) << QVariant(old) << old;
        QTest::newRow("Y, no start") << QVariant(QStringLiteral("Y")) << Null << now;
        QTest::newRow("N, a start") << QVariant(QStringLiteral("N")) << QVariant(old) << now;
        QTest::newRow("y, a start") << QVariant(QStringLiteral("y")) << QVariant(old) << now;
        QTest::newRow("empty, a start") << Null << QVariant(old) << now;
    }
    void nextStartBase()
    {
        QFETCH(QVariant, nacholen);
        QFETCH(QVariant, startzeit);
        QFETCH(double, base);
        setRule(QStringLiteral("Jeden Tag"), QStringLiteral("N"), clock(12, 0));
        table->FieldByName(QStringLiteral("nacholen"))->SetValue(nacholen);
        table->FieldByName(QStringLiteral("Startzeit"))->SetValue(startzeit);
        QCOMPARE(NextStartBase(*table, at("2024-03-13 13:00:00")), base);
    }

    // Invariants over many random rules and bases, so that faults the table does not reach show.
    void randomRulesKeepTheirInvariants()
    {
        // Codes in list order, Monday to Sunday.
        static const char *codes[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
        static const char *wholeTexts[] = {"Sonntag", "Montag",    "Dienstag", "Mittwoch", "Donnerstag",
                                           "Freitag", "Samstag", "Jeden Tag", "Mo-Fr",    "Sa+So"};
        // Weekday bits of the whole texts, by weekday number 1 (Sunday) to 7 (Saturday).
        static const unsigned wholeBits[] = {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFE, 0x7C, 0x82};
        // Same bit layout as wholeBits, with bit n for weekday number n: Mo is bit 2 (0x04) and So
        // is bit 1 (0x02). Mo-Fr, 0x7C, is bits 2 to 6.
        static const unsigned codeBits[] = {0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x02};

        // A fixed seed makes a failing case come back on every run.
        QRandomGenerator rng(20241214);
        for (int n = 0; n < 20000; ++n) {
            QString rule;
            unsigned days = 0;
            // One rule in four is a whole text. Codes found inside it are added to its bits as
            // well, so days matches what a case-sensitive code search finds.
            if (rng.bounded(4) == 0) {
                const int k = rng.bounded(10);
                rule = QString::fromLatin1(wholeTexts[k]);
                days = wholeBits[k];
                for (int c = 0; c < 7; ++c)
                    if (rule.contains(QLatin1String(codes[c])))
                        days |= codeBits[c];
            } else {
                // Otherwise each code is taken with chance 1/3, in list order. With none taken,
                // "x" stands in; it holds no code, so days is 0.
                for (int c = 0; c < 7; ++c)
                    if (rng.bounded(3) == 0) {
                        rule += QLatin1String(codes[c]);
                        days |= codeBits[c];
                    }
                if (rule.isEmpty())
                    rule = QStringLiteral("x");
            }
            const bool interval = rng.bounded(2) == 0;
            // Now and then an interval of zero.
            const TDateTime timeOfDay = rng.bounded(50) == 0 ? 0.0 : rng.bounded(86400000) / rtl::MSecsPerDay;
            const TDateTime base = rng.bounded(2958000.0);

            setRule(rule, interval ? QStringLiteral("Y") : QStringLiteral("N"), timeOfDay);
            const TDateTime result = CalcNextStart(*table, base);
            const TRuleFault fault = FindRuleFault(*table);
            // The fault is read while the row is still pending, then the row is dropped so the
            // next iteration's Insert starts a fresh one.
            table->Cancel();

            const QString where = QStringLiteral("%1 %2 %3 from %4 gave %5")
                                      .arg(rule, interval ? QStringLiteral("interval") : QStringLiteral("fixed"),
                                           rtl::TimeToStr(timeOfDay), rtl::DateTimeToStr(base),
                                           rtl::DateTimeToStr(result));
            QVERIFY2(result >= base, qPrintable(where));
            // A rule without a fault always moves its entry on.
            QVERIFY2((fault == TRuleFault::None) == (days != 0 && !(interval && timeOfDay == 0)), qPrintable(where));
            if (fault == TRuleFault::None)
                QVERIFY2(result > base, qPrintable(where));
            // Without an allowed day the base must come back exactly, and the day and time checks
            // below do not apply.
            if (days == 0) {
                QVERIFY2(result == base, qPrintable(where));
                continue;
            }
            // DayOfWeek numbers Sunday as 1, matching the bit layout, so the result has to fall on
            // an allowed day.
            QVERIFY2(days & (1u << rtl::DayOfWeek(result)), qPrintable(where));
            // A fixed rule lands strictly after the base, at most a week on, at exactly the rule's
            // time of day down to the millisecond. The 1e-9 absorbs rounding of the day
            // difference.
            if (!interval) {
                QVERIFY2(result > base, qPrintable(where));
                QVERIFY2(result - base <= 7.0 + 1e-9, qPrintable(where));
                int h1, m1, s1, ms1, h2, m2, s2, ms2;
                rtl::DecodeTime(result, h1, m1, s1, ms1);
                rtl::DecodeTime(timeOfDay, h2, m2, s2, ms2);
                QVERIFY2(h1 == h2 && m1 == m2 && s1 == s2 && ms1 == ms2, qPrintable(where));
            } else {
                // An interval is less than a day, and then up to a week of whole days reaches an
                // allowed day. For Mo every two hours from Monday 23:00, the result is the next
                // Monday 01:00, 6 days 2 hours on.
                QVERIFY2(result - base < 7.0 + 1.0, qPrintable(where));
            }
        }
    }
};

// Runs without a GUI application; only the table and the computation are under test.
QTEST_GUILESS_MAIN(TestNextStart)
#include "test_nextstart.moc"
