/*
 * Tests the functions that turn log records into plot curves: buildPlotSet over a LogStore, and
 * PlotSetBuilder fed record by record, with or without time buckets. It also tests nearestPoint,
 * drawnPoints thinning, the panel table and valueAxis rounding. describe() writes a curve's
 * segments as hhmm=value lists joined by '|', so one expected string shows both the values and
 * where a line breaks. The data-driven rows cover each kind of gap: raw 0, wrong field length, bad
 * or empty dates, empty entries and the clock going back. One test changes TZ to check times
 * across daylight-saving changes, and puts it back afterwards.
 */
#include "logs/log_store.h"
#include "logview/log_readings.h"
#include "logview/plot_series.h"

#include <QDateTime>
#include <QTest>

#include <ctime>

namespace {

const QString kM = QStringLiteral("7FFF27104000000100009C40");  // 32767 10000 16384 1 0 40000
const QString kT = QStringLiteral("6B6400010AFF");              // 107 100 0 1 10 255
const QString kS = QStringLiteral("00C8003A2D7B");              // PS 200, RG 58, RSSI 45, battery 123

// The defaults give a full record; tests replace one field at a time to make a gap in just that
// channel.
QString record(const QString &dateTime, const QString &moisture = kM, const QString &temperature = kT,
               const QString &status = kS)
{
    return QStringLiteral("@LOAD,60001,%1,%2,%3,%4#").arg(dateTime, moisture, temperature, status);
}

// "hhmm=value,hhmm=value|hhmm=value": the points of each segment, on 5 March 2009.
QString describe(const PlotCurve &curve)
{
    QStringList segments;
    for (const QList<QPointF> &s : curve.segments) {
        QStringList points;
        for (const QPointF &p : s)
            points << QDateTime::fromMSecsSinceEpoch(qint64(p.x())).toString(QStringLiteral("yyMMddHHmm")).mid(6)
                          + QLatin1Char('=') + QString::number(p.y());
        segments << points.join(QLatin1Char(','));
    }
    return segments.join(QLatin1Char('|'));
}

// Local time on 5 March 2009 in epoch milliseconds, the form in which the curves' x values are
// compared.
qint64 at(int hour, int minute) { return QDateTime(QDate(2009, 3, 5), QTime(hour, minute)).toMSecsSinceEpoch(); }

}  // namespace

class TestPlotSeries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void points_data();
    void points();
    void panelsAndUnits();
    void onlyTheSetCounts();
    void nearestReading();
    void drawnPointsKeepEachColumnsExtremes();
    void bucketsKeepEachSlicesExtremesAndGaps();
    void builderWithoutBucketsIsTheSetsCurves();
    void timesAcrossAClockChange_data();
    void timesAcrossAClockChange();
    void valueAxisIsRound_data();
    void valueAxisIsRound();
};

void TestPlotSeries::points_data()
{
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<int>("reading");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("undated");

    // One record at 14:07; each row below reads one channel from it.
    const QStringList example = {record(QStringLiteral("0903051407"))};
    QTest::newRow("moisture 32767") << example << Reading::Moisture1 << "1407=0" << 1 << 0;
    // Later moisture channels are counted up from Moisture1, and likewise from Temperature1 below.
    QTest::newRow("moisture 10000") << example << Reading::Moisture1 + 1 << "1407=69.48" << 1 << 0;
    QTest::newRow("moisture 16384") << example << Reading::Moisture1 + 2 << "1407=50" << 1 << 0;
    // Raw 0 means no reading, so the curve is empty while the record still counts as shown.
    QTest::newRow("moisture raw 0: no point") << example << Reading::Moisture1 + 4 << "" << 1 << 0;
    QTest::newRow("moisture 40000") << example << Reading::Moisture1 + 5 << "1407=-22.07" << 1 << 0;
    QTest::newRow("temperature 107") << example << Reading::Temperature1 << "1407=21.4" << 1 << 0;
    QTest::newRow("temperature raw 0: no point") << example << Reading::Temperature1 + 2 << "" << 1 << 0;
    QTest::newRow("temperature 255") << example << Reading::Temperature1 + 5 << "1407=51" << 1 << 0;
    QTest::newRow("rain gauge") << example << Reading::RainGauge << "1407=58" << 1 << 0;
    QTest::newRow("battery") << example << Reading::Battery << "1407=12.3" << 1 << 0;
    QTest::newRow("radio signal") << example << Reading::Rssi << "1407=45" << 1 << 0;

    const QString m0 = QStringLiteral("0000") + kM.mid(4);
    // Only the 14:15 moisture value is missing, so that curve splits into 14:00 and 14:30–14:45
    // while all four records count.
    QTest::newRow("raw 0 between readings is a gap")
        << QStringList{record(QStringLiteral("0903051400")), record(QStringLiteral("0903051415"), m0),
                       record(QStringLiteral("0903051430")), record(QStringLiteral("0903051445"))}
        << Reading::Moisture1 << "1400=0|1430=0,1445=0" << 4 << 0;
    QTest::newRow("raw 0 leaves the other channels whole")
        << QStringList{record(QStringLiteral("0903051400")), record(QStringLiteral("0903051415"), m0),
                       record(QStringLiteral("0903051430"))}
        << Reading::Moisture1 + 1 << "1400=69.48,1415=69.48,1430=69.48" << 3 << 0;
    // A field one character too short or too long is a gap in its own channels only; the status
    // readings stay whole, as the next rows show.
    QTest::newRow("short moisture field is a gap")
        << QStringList{record(QStringLiteral("0903051400")), record(QStringLiteral("0903051415"), kM.left(23)),
                       record(QStringLiteral("0903051430"))}
        << Reading::Moisture1 + 1 << "1400=69.48|1430=69.48" << 3 << 0;
    QTest::newRow("long temperature field is a gap")
        << QStringList{record(QStringLiteral("0903051400")), record(QStringLiteral("0903051415"), kM, kT + QLatin1Char('0')),
                       record(QStringLiteral("0903051430"))}
        << Reading::Temperature1 << "1400=21.4|1430=21.4" << 3 << 0;
    QTest::newRow("short field leaves the other curves whole")
        << QStringList{record(QStringLiteral("0903051400")), record(QStringLiteral("0903051415"), kM.left(23)),
                       record(QStringLiteral("0903051430"))}
        << Reading::Battery << "1400=12.3,1415=12.3,1430=12.3" << 3 << 0;
    // The bad dates are month 13, day 32, 30 February, hour 24, minute 60, too few digits, a
    // letter O and an empty string. Each such record is dropped, counted as undated, and breaks
    // the line.
    for (const char *bad : {"0913051415", "0903321415", "0902301415", "0903052415", "0903051460", "09030514", "09O3051415", ""})
        QTest::addRow("bad date %s: left out, a gap in every curve", bad)
            << QStringList{record(QStringLiteral("0903051400")), record(QString::fromLatin1(bad)),
                           record(QStringLiteral("0903051430"))}
            << Reading::Battery << "1400=12.3|1430=12.3" << 2 << 1;
    // Month 00 and minute 99: with no record dated, nothing is shown and both count as undated.
    QTest::newRow("only bad dates")
        << QStringList{record(QStringLiteral("0900051400")), record(QStringLiteral("0903051499"))}
        << Reading::Moisture1 << "" << 0 << 2;
    // An empty entry is not counted as a record but still breaks the line.
    QTest::newRow("empty entry is a gap")
        << QStringList{record(QStringLiteral("0903051400")), QString(), record(QStringLiteral("0903051430"))}
        << Reading::Rssi << "1400=45|1430=45" << 2 << 0;
    // A time earlier than the one before starts a new segment, so 15:00 followed by 14:30 splits
    // there.
    QTest::newRow("clock set back starts a new line")
        << QStringList{record(QStringLiteral("0903051400")), record(QStringLiteral("0903051500")),
                       record(QStringLiteral("0903051430")), record(QStringLiteral("0903051445"))}
        << Reading::Rssi << "1400=45,1500=45|1430=45,1445=45" << 4 << 0;
    // Equal times do not split the line; only a step backwards does.
    QTest::newRow("same time twice stays one line")
        << QStringList{record(QStringLiteral("0903051400")), record(QStringLiteral("0903051400"))}
        << Reading::Rssi << "1400=45,1400=45" << 2 << 0;
    QTest::newRow("no status field: zeros, as the table shows")
        << QStringList{QStringLiteral("@LOAD,60001,0903051400,%1,%2#").arg(kM, kT)}
        << Reading::Battery << "1400=0" << 1 << 0;
}

void TestPlotSeries::points()
{
    QFETCH(QStringList, records);
    QFETCH(int, reading);
    QFETCH(QString, expected);
    QFETCH(int, shown);
    QFETCH(int, undated);

    LogStore store;
    for (int i = 0; i < records.size(); ++i)
        store.setEntry(i, records[i]);
    store.setCount(qint16(records.size()));
    const PlotSet set = buildPlotSet(store);
    const PlotCurve *curve = set.curve(reading);
    QVERIFY(curve);
    QCOMPARE(describe(*curve), expected);
    QCOMPARE(set.records, shown);
    QCOMPARE(set.undated, undated);
    // A gap ends a line but must never leave an empty segment behind.
    for (const QList<QPointF> &segment : curve->segments)
        QVERIFY(!segment.isEmpty());
}

void TestPlotSeries::panelsAndUnits()
{
    const QList<PlotPanel> &panels = plotPanels();
    QCOMPARE(panels.size(), 5);
    QStringList described;
    for (const PlotPanel &p : panels) {
        QStringList names;
        for (int r : p.readings)
            names << readingName(r);
        described << p.title + QStringLiteral(" (") + p.unit + QStringLiteral("): ") + names.join(QStringLiteral(", "));
    }
    QCOMPARE(described,
             QStringList({QStringLiteral("Soil moisture (%): Moisture 1, Moisture 2, Moisture 3, Moisture 4, Moisture 5, Moisture 6"),
                          QStringLiteral("Soil temperature (°C): Temperature 1, Temperature 2, Temperature 3, Temperature 4, "
                                         "Temperature 5, Temperature 6"),
                          QStringLiteral("Rain gauge (count): Rain gauge"), QStringLiteral("Battery (V): Battery"),
                          QStringLiteral("Radio signal (%): RSSI")}));
    LogStore store;
    // An empty store still yields one curve per reading, 6 + 6 + 1 + 1 + 1 = 15.
    QCOMPARE(buildPlotSet(store).curves.size(), size_t(15));
}

void TestPlotSeries::onlyTheSetCounts()
{
    LogStore store;
    store.setEntry(0, record(QStringLiteral("0903051500")));
    store.setEntry(1, QString());
    store.setEntry(2, record(QStringLiteral("0903051400")));
    store.setEntry(3, record(QStringLiteral("0903051300")));  // a leftover past the set
    store.setCount(3);
    // Only the first three entries count; the empty one is tallied apart. The times run from 14:00
    // to 15:00 even though the entries are out of order.
    const PlotSet set = buildPlotSet(store);
    QCOMPARE(set.records, 2);
    QCOMPARE(set.emptyEntries, 1);
    QCOMPARE(set.undated, 0);
    QCOMPARE(set.firstTime, at(14, 0));
    QCOMPARE(set.lastTime, at(15, 0));
    QCOMPARE(set.curve(Reading::Battery)->pointCount(), 2);
}

void TestPlotSeries::nearestReading()
{
    LogStore store;
    const QString m0 = QStringLiteral("0000") + kM.mid(4);
    store.setEntry(0, record(QStringLiteral("0903051400")));
    // At 14:15 the first moisture field is changed so that it reads 50 (checked below); at 14:30
    // it is raw 0, a gap that makes two segments.
    store.setEntry(1, record(QStringLiteral("0903051415"), QStringLiteral("4000") + kM.mid(4)));
    store.setEntry(2, record(QStringLiteral("0903051430"), m0));
    store.setEntry(3, record(QStringLiteral("0903051500")));
    store.setCount(4);
    const PlotSet set = buildPlotSet(store);
    const PlotCurve &moisture = *set.curve(Reading::Moisture1);
    QCOMPARE(moisture.segments.size(), size_t(2));
    // 14:16 is one minute from the 14:15 reading.
    QCOMPARE(nearestPoint(moisture, double(at(14, 16))), QPointF(double(at(14, 15)), 50));
    // 14:30 has no reading: the nearest is the one before the gap, not a zero.
    QCOMPARE(nearestPoint(moisture, double(at(14, 31))), QPointF(double(at(14, 15)), 50));
    // 14:50 is 20 minutes from 14:15 but 10 from 15:00, so 15:00 is nearest.
    QCOMPARE(nearestPoint(moisture, double(at(14, 50))), QPointF(double(at(15, 0)), 0));
    // Times before the first reading or after the last go to the end points.
    QCOMPARE(nearestPoint(moisture, double(at(9, 0))), QPointF(double(at(14, 0)), 0));
    QCOMPARE(nearestPoint(moisture, double(at(23, 0))), QPointF(double(at(15, 0)), 0));
    const PlotSet none = buildPlotSet(LogStore());
    // An empty curve has no nearest point.
    QVERIFY(!nearestPoint(*none.curve(Reading::Battery), 0.0));
}

void TestPlotSeries::drawnPointsKeepEachColumnsExtremes()
{
    QList<QPointF> segment;
    for (int i = 0; i < 10000; ++i)
        segment.append(QPointF(i, (i * 7919) % 1000));  // jumps about between 0 and 999
    // 2000 .. 3999 over 100 columns: 20 readings a column.
    const QList<QPointF> drawn = drawnPoints(segment, 2000, 3999, 100);
    // At most a low and a high per column, plus one point beyond each end.
    QVERIFY(drawn.size() <= 2 * 100 + 2);
    QCOMPARE(drawn.front(), segment[1999]);  // the line runs on past both ends
    QCOMPARE(drawn.back(), segment[4000]);
    // For each column, the extremes of its 20 source points must appear among the drawn points
    // that fall in that column.
    for (int c = 0; c < 100; ++c) {
        double low = 1e9, high = -1e9, drawnLow = 1e9, drawnHigh = -1e9;
        for (int i = 2000 + 20 * c; i < 2000 + 20 * (c + 1); ++i) {
            low = std::min(low, segment[i].y());
            high = std::max(high, segment[i].y());
        }
        for (const QPointF &p : drawn)
            if (p.x() >= 2000 + 20 * c && p.x() < 2000 + 20 * (c + 1)) {
                drawnLow = std::min(drawnLow, p.y());
                drawnHigh = std::max(drawnHigh, p.y());
            }
        QCOMPARE(drawnLow, low);
        QCOMPARE(drawnHigh, high);
    }
    // Drawn x values strictly increase, so no point is repeated.
    for (qsizetype i = 1; i < drawn.size(); ++i)
        QVERIFY(drawn[i - 1].x() < drawn[i].x());
    // Few readings in the range: all of them, and outside the segment nothing.
    QCOMPARE(drawnPoints(segment, 10, 20, 100), segment.mid(9, 13));
    QVERIFY(drawnPoints(segment, 20000, 30000, 100).size() == 1);  // only the last one, to the left
}

void TestPlotSeries::bucketsKeepEachSlicesExtremesAndGaps()
{
    // Twenty records a quarter of an hour apart from 14:00, in four slices of five; the battery
    // moves about, Moisture 1 has no reading at 17:00, and a hole in the logging comes before 17:45.
    const int battery[20] = {120, 125, 118, 121, 122, 119, 119, 130, 119, 119,
                             121, 121, 121, 121, 121, 110, 111, 112, 113, 114};
    PlotSetBuilder builder;
    // Five hours in four buckets of 75 minutes: the slices start at 14:00, 15:15, 16:30 and 17:45,
    // with five records each.
    builder.setBuckets(at(14, 0), at(19, 0), 4);
    for (int i = 0; i < 20; ++i) {
        // breakCurves before record 15 stands for the hole in the logging, so every curve starts a
        // new segment at 17:45.
        if (i == 15)
            builder.breakCurves();
        const QString when = QDateTime::fromMSecsSinceEpoch(at(14, 0) + qint64(i) * 900 * 1000).toString(QStringLiteral("yyMMddHHmm"));
        // The battery value takes the last two upper-case hex digits of the status field; 120
        // appears as 12 in the curve.
        const QString status = QStringLiteral("00C8003A2D") + QStringLiteral("%1").arg(battery[i], 2, 16, QLatin1Char('0')).toUpper();
        builder.addRecord(record(when, i == 12 ? QStringLiteral("0000") + kM.mid(4) : kM, kT, status));
    }
    const PlotSet set = builder.finish();
    QCOMPARE(set.records, 20);
    QCOMPARE(set.firstTime, at(14, 0));
    QCOMPARE(set.lastTime, at(18, 45));
    // Each slice's lowest and highest in time order; a slice of one value gives one point.
    QCOMPARE(describe(*set.curve(Reading::Battery)),
             QStringLiteral("1415=12.5,1430=11.8,1515=11.9,1545=13,1630=12.1|1745=11,1845=11.4"));
    // The missing reading and the hole end the curve within their slices.
    QCOMPARE(describe(*set.curve(Reading::Moisture1)), QStringLiteral("1400=0,1515=0,1630=0|1715=0|1745=0"));
}

void TestPlotSeries::builderWithoutBucketsIsTheSetsCurves()
{
    LogStore store;
    for (int i = 0; i < 6; ++i)
        store.setEntry(i, record(QDateTime::fromMSecsSinceEpoch(at(14, 0) + qint64(i) * 900 * 1000).toString(QStringLiteral("yyMMddHHmm")),
                                 i == 2 ? QStringLiteral("0000") + kM.mid(4) : kM));
    store.setCount(6);
    PlotSetBuilder builder;
    // Without setBuckets the builder keeps every point, so feeding it the stored entries one by
    // one must match buildPlotSet.
    for (int i = 0; i < 6; ++i)
        builder.addRecord(store.entry(i));
    const PlotSet built = builder.finish(), snapshot = buildPlotSet(store);
    QCOMPARE(built.records, snapshot.records);
    for (const PlotCurve &c : snapshot.curves)
        QCOMPARE(describe(*built.curve(c.reading)), describe(c));
    // The raw 0 at 14:30 splits Moisture 1 into two segments.
    QCOMPARE(describe(*built.curve(Reading::Moisture1)), QStringLiteral("1400=0,1415=0|1445=0,1500=0,1515=0"));
}

void TestPlotSeries::timesAcrossAClockChange_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("day");
    QTest::newRow("summer time begins") << QByteArray("Europe/Berlin") << QDate(2021, 3, 28);
    QTest::newRow("summer time ends") << QByteArray("Europe/Berlin") << QDate(2021, 10, 31);
    QTest::newRow("half an hour") << QByteArray("Australia/Lord_Howe") << QDate(2021, 4, 4);
    QTest::newRow("no change") << QByteArray("UTC") << QDate(2021, 3, 28);
}

void TestPlotSeries::timesAcrossAClockChange()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, day);
    // Saves TZ and whether it was set at all, so the environment can be restored exactly; tzset
    // makes the C library use the new zone.
    const QByteArray old = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    tzset();
    // Three days of readings round the change: each at the time the zone's rules give it, read on
    // its own.
    PlotSetBuilder builder;
    std::vector<qint64> expected;
    // Steps of 15 minutes in UTC over three days around the change, so the wall-clock strings
    // include the times a zone skips or repeats.
    for (QDateTime t(day.addDays(-1), QTime(0, 0), Qt::UTC); t < QDateTime(day.addDays(2), QTime(0, 0), Qt::UTC); t = t.addSecs(900)) {
        builder.addRecord(record(t.toString(QStringLiteral("yyMMddHHmm"))));
        // LoggedTime converts each wall time on its own; the builder's times must equal these one
        // by one.
        expected.push_back(LoggedTime{t.date(), t.time()}.msecsSinceEpoch());
    }
    const PlotSet set = builder.finish();
    // TZ is restored before the comparisons, so a failing check does not leave the zone changed.
    if (had)
        qputenv("TZ", old);
    else
        qunsetenv("TZ");
    tzset();
    std::vector<qint64> times;
    for (const QList<QPointF> &s : set.curve(Reading::Battery)->segments)
        for (const QPointF &p : s)
            times.push_back(qint64(p.x()));
    QCOMPARE(times.size(), expected.size());
    QVERIFY(times == expected);
}

void TestPlotSeries::valueAxisIsRound_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<double>("axisLow");
    QTest::addColumn<double>("axisHigh");
    QTest::addColumn<double>("step");
    QTest::newRow("six moistures") << 25.5 << 38.7 << 4 << 20.0 << 40.0 << 5.0;
    // The high end rounds up to the next step, so 12.6 becomes 12.75.
    QTest::newRow("battery") << 12.2 << 12.6 << 2 << 12.0 << 12.75 << 0.25;
    // A flat line gets one step of room on each side.
    QTest::newRow("one value all along") << 133.0 << 133.0 << 2 << 132.0 << 134.0 << 1.0;
    // A low above the high stands for no readings, and the axis still gets a range of -1 to 2.
    QTest::newRow("no readings") << 1.0 << 0.0 << 2 << -1.0 << 2.0 << 1.0;
}

void TestPlotSeries::valueAxisIsRound()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, ticks);
    QFETCH(double, axisLow);
    QFETCH(double, axisHigh);
    QFETCH(double, step);
    const ValueAxis axis = valueAxis(low, high, ticks);
    QCOMPARE(axis.low, axisLow);
    QCOMPARE(axis.high, axisHigh);
    QCOMPARE(axis.step, step);
}

// No window is needed, so the GUI-less main is enough.
QTEST_GUILESS_MAIN(TestPlotSeries)
#include "tst_plot_series.moc"

