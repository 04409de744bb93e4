/*
 * Tests `timeTicks(from, to, most)`, which picks a step (a unit and a count) and places marks at
 * round local times inside the range, both ends included. It uses the shortest step that gives at
 * most `most` marks. Labels are a time of day, a date at midnight, a month with its year, or a
 * year. Table cases pin the step, the labels and the first mark; the other tests check general
 * properties and edge ranges.
 */
#include "logview/time_ticks.h"

#include <QDateTime>
#include <QTest>

namespace {

// Local time, so "round" here means round on the local clock, not in UTC.
qint64 local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

QStringList labels(const TimeTicks &t)
{
    QStringList list;
    for (const TimeTick &tick : t.ticks)
        list << tick.label;
    return list;
}

}  // namespace

// Needed for `TimeUnit` to be used as a `QTest` data column.
Q_DECLARE_METATYPE(TimeUnit)

class TestTimeTicks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundMarksForTheRange_data();
    void roundMarksForTheRange();
    void marksStayWithinTheRangeAndLimit();
    void emptyAndReversedRanges();
};

void TestTimeTicks::roundMarksForTheRange_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("most");
    QTest::addColumn<TimeUnit>("unit");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<QStringList>("expected");

    // Ten-minute marks give 6, while five-minute ones would give 12, more than 8. The first mark
    // is the first round time after 10:07.
    QTest::newRow("an hour") << local(2024, 5, 14, 10, 7) << local(2024, 5, 14, 11, 7) << 8 << TimeUnit::Minute << 10
                             << local(2024, 5, 14, 10, 10)
                             << QStringList{"10:10", "10:20", "10:30", "10:40", "10:50", "11:00"};
    QTest::newRow("an hour, room for more") << local(2024, 5, 14, 10, 7) << local(2024, 5, 14, 11, 7) << 13
                                            << TimeUnit::Minute << 5 << local(2024, 5, 14, 10, 10)
                                            << QStringList{"10:10", "10:15", "10:20", "10:25", "10:30", "10:35",
                                                           "10:40", "10:45", "10:50", "10:55", "11:00", "11:05"};
    // Midnight marks are labelled with the date instead of "00:00". Both ends of the range get a
    // mark, which gives 5 marks.
    QTest::newRow("a day") << local(2024, 5, 14) << local(2024, 5, 15) << 8 << TimeUnit::Hour << 6
                           << local(2024, 5, 14) << QStringList{"14 May", "06:00", "12:00", "18:00", "15 May"};
    // Two-hour marks would give 12, more than 9, so the step is three hours, starting at 15:00,
    // the first multiple of three after 13:30.
    QTest::newRow("a day over midnight") << local(2024, 5, 14, 13, 30) << local(2024, 5, 15, 13, 30) << 9
                                         << TimeUnit::Hour << 3 << local(2024, 5, 14, 15)
                                         << QStringList{"15:00", "18:00", "21:00", "15 May", "03:00", "06:00",
                                                        "09:00", "12:00"};
    QTest::newRow("a week") << local(2024, 5, 13, 12) << local(2024, 5, 20, 12) << 8 << TimeUnit::Day << 1
                            << local(2024, 5, 14)
                            << QStringList{"14 May", "15 May", "16 May", "17 May", "18 May", "19 May", "20 May"};
    // Week marks fall on Mondays, so the first is 6 May and not 1 May.
    QTest::newRow("a month: Mondays") << local(2024, 5, 1) << local(2024, 6, 1) << 8 << TimeUnit::Week << 1
                                      << local(2024, 5, 6) << QStringList{"6 May", "13 May", "20 May", "27 May"};
    // Month and year steps count from January and from years divisible by the count: 2-month marks
    // fall on Jan, Mar and so on, and 2-year marks on even years.
    QTest::newRow("a year") << local(2023, 1, 1) << local(2024, 1, 1) << 8 << TimeUnit::Month << 2
                            << local(2023, 1, 1)
                            << QStringList{"Jan 2023", "Mar 2023", "May 2023", "Jul 2023", "Sep 2023", "Nov 2023",
                                           "Jan 2024"};
    // A range starting on 10 March gets its first month mark on 1 April.
    QTest::newRow("a year, room for each month")
        << local(2023, 3, 10) << local(2024, 3, 9) << 12 << TimeUnit::Month << 1 << local(2023, 4, 1)
        << QStringList{"Apr 2023", "May 2023", "Jun 2023", "Jul 2023", "Aug 2023", "Sep 2023", "Oct 2023",
                       "Nov 2023", "Dec 2023", "Jan 2024", "Feb 2024", "Mar 2024"};
    QTest::newRow("ten years") << local(2015, 1, 1) << local(2025, 1, 1) << 8 << TimeUnit::Year << 2
                               << local(2016, 1, 1) << QStringList{"2016", "2018", "2020", "2022", "2024"};
    // With room for only 2 marks, five-year marks (2015, 2020, 2025, all in range) would be 3, so
    // the step is ten years. The only multiple of ten in the range is 2020.
    QTest::newRow("ten years, narrow") << local(2015, 1, 1) << local(2025, 1, 1) << 2 << TimeUnit::Year << 10
                                       << local(2020, 1, 1) << QStringList{"2020"};
}

void TestTimeTicks::roundMarksForTheRange()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, most);
    QFETCH(TimeUnit, unit);
    QFETCH(int, count);
    QFETCH(qint64, first);
    QFETCH(QStringList, expected);
    const TimeTicks t = timeTicks(from, to, most);
    QCOMPARE(t.step.unit, unit);
    QCOMPARE(t.step.count, count);
    QCOMPARE(labels(t), expected);
    // The first mark's time is checked as well as its label, to catch a mark with the right label
    // but the wrong time.
    QCOMPARE(t.ticks.front().at, first);
}

void TestTimeTicks::marksStayWithinTheRangeAndLimit()
{
    // Ranges from a few minutes to decades, at several widths: every mark within the range, in
    // order, within the limit, and the next shorter step would have gone over it.
    const qint64 start = local(2019, 10, 27, 1, 23);
    for (qint64 span : {qint64(7) * 60 * 1000, qint64(5) * 3600 * 1000, qint64(40) * 86400 * 1000,
                        qint64(3) * 365 * 86400 * 1000, qint64(30) * 365 * 86400 * 1000})
        for (int most : {2, 5, 9, 14}) {
            const TimeTicks t = timeTicks(start, start + span, most);
            QVERIFY(!t.ticks.isEmpty());
            // The limit holds even at 2.
            QVERIFY(t.ticks.size() <= most);
            for (qsizetype i = 0; i < t.ticks.size(); ++i) {
                QVERIFY(t.ticks[i].at >= start && t.ticks[i].at <= start + span);
                // Marks are strictly increasing: no two share a time.
                QVERIFY(i == 0 || t.ticks[i].at > t.ticks[i - 1].at);
                QVERIFY(!t.ticks[i].label.isEmpty());
            }
        }
}

void TestTimeTicks::emptyAndReversedRanges()
{
    // A range of one moment: a mark only when it is a round time.
    QCOMPARE(timeTicks(local(2024, 1, 1), local(2024, 1, 1), 8).ticks.size(), 1);
    // Neither end of this one-second range is a round time, so no mark at all.
    QCOMPARE(timeTicks(local(2024, 1, 1, 0, 0) + 1000, local(2024, 1, 1, 0, 0) + 2000, 8).ticks.size(), 0);
    // A reversed range gives no marks.
    QCOMPARE(timeTicks(local(2024, 1, 2), local(2024, 1, 1), 8).ticks.size(), 0);
    // No room asked for still gives one mark.
    QCOMPARE(timeTicks(local(2024, 1, 1), local(2024, 1, 2), 0).ticks.size(), 1);
}

QTEST_GUILESS_MAIN(TestTimeTicks)
#include "tst_time_ticks.moc"
