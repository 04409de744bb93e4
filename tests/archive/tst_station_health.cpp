/*
 * Tests the health summary of a station over a time range: record counts, gaps, sensor runs,
 * battery and radio figures, collections, marks and report lines. It also tests the range helpers
 * of a station summary, the plot source that reads the archive with its holes, and CSV export of a
 * station's readings. `initTestCase` writes the archive once, into a temporary directory, with a
 * separate `StationArchive` that goes out of scope before `m_archive` opens the same file for
 * reading. Every later test reads that file. The helpers build raw `@LOAD` records whose faults
 * sit at known places i, each logged at `t(i)`, so expected values can be written as places.
 */
#include "archive/archive_plot_source.h"
#include "archive/station_archive.h"
#include "archive/station_health.h"
#include "archive/station_readings_export.h"
#include "logview/log_readings.h"
#include "logview/readings_export.h"

#include "support/file_bytes.h"
#include "support/scripted_operator.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Time of place 0 of the T1 records, in UTC; `runs` turns times back into places relative to it.
const QDateTime kStart(QDate(2021, 3, 1), QTime(0, 0), Qt::UTC);

// Place i as a time, 900 s (a quarter hour) apart, with the product formed in 64 bits: t(96) is
// one day on, and t(384) is kStart plus four days.
QDateTime t(int i) { return kStart.addSecs(qint64(i) * 900); }

// Uppercase hex padded with zeros to at least `digits` (a longer value is not cut): hex(123, 2)
// gives "7B", and hex(40000, 4) gives "9C40".
QString hex(int value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper(); }

// A record at `when` with six moisture and six temperature raw values, RSSI and battery.
QString record(const QDateTime &when, const std::array<int, 6> &moisture, const std::array<int, 6> &temperature,
               int rssi, int battery, const QString &id = QStringLiteral("T1"))
{
    // The moisture values take four hex digits each (24 in all), and the temperatures two each (12
    // in all).
    QString m, tt;
    for (int v : moisture)
        m += hex(v, 4);
    for (int v : temperature)
        tt += hex(v, 2);
    // The identity, the minute of the reading as yyMMddHHmm, both sensor fields and a constant run
    // of characters precede RSSI and battery, with '#' ending the record; the battery byte is in
    // tenths of a volt, so 123 reads as 12.3 V.
    return QStringLiteral("@LOAD,%1,%2,%3,%4,00C8003A%5%6#")
        .arg(id, when.toString(QStringLiteral("yyMMddHHmm")), m, tt, hex(rssi, 2), hex(battery, 2));
}

// Four days of T1 every quarter of an hour, with known faults (by the record's place i):
//   holes: 10-13 and 250 never logged;
//   Moisture 2 reads 0 at 50-59, Moisture 3 at 70-72 (too short a run to mark), Moisture 1 at
//   195-205 except 200, whose moisture field is a digit short;
//   Moisture 4 reads 40000 (below 0 %) at 100-119, Temperature 6 reads 255 at 300-309;
//   RSSI 10 at 0-9, 60 at 20-29, else 40; battery 11.0 V at 150, no status reading at 151,
//   else 12.3 V.
// Collected in three sets: the records before 200 (clock 2 min behind), the rest after an erase
// (clock not read), and a record that claims the time of 300 again (clock 6 min 40 s ahead).
QString t1(int i)
{
    // Every reading starts healthy; the range checks below then put the listed faults at their
    // places, and index 0 is Moisture 1.
    std::array<int, 6> m{0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000};
    std::array<int, 6> temp{100, 100, 100, 100, 100, 100};
    if (i >= 50 && i <= 59)
        m[1] = 0;
    if (i >= 70 && i <= 72)
        m[2] = 0;
    if (i >= 195 && i <= 205)
        m[0] = 0;
    if (i >= 100 && i <= 119)
        m[3] = 40000;
    if (i >= 300 && i <= 309)
        temp[5] = 255;
    // RSSI is 10 for places 0-9, 60 for 20-29 and 40 elsewhere, which the radio figures check as
    // lowest, highest and typical.
    const int rssi = i <= 9 ? 10 : i >= 20 && i <= 29 ? 60 : 40;
    // A battery byte of 0 at place 151 stands for the record without a status reading; the health
    // tests count it as neither a battery nor a radio reading.
    const int battery = i == 150 ? 110 : i == 151 ? 0 : 123;
    QString r = record(t(i), m, temp, rssi, battery);
    if (i == 200)
        r.remove(r.indexOf(QLatin1Char(',') , 15) + 1, 1);  // the moisture field loses a digit
    return r;
}

// Builds the metadata of one collection, where `drift` nullopt means the clock was not read; the
// report shows -120 as "2 min behind" and 400 as "6 min 40 s ahead".
Collection collection(const QString &id, const QDateTime &at, std::optional<qint64> drift)
{
    Collection c;
    c.loggerId = id;
    c.collectedAt = at;
    c.identity = QStringLiteral("SOIL-6 station");
    c.firmware = QStringLiteral("V2.31");
    c.clockDriftSeconds = drift;
    return c;
}

// Writes three T1 collections and one D1 collection; the QVERIFY macros return from this void
// helper on failure.
void fillArchive(StationArchive &archive)
{
    QStringList a, b;
    for (int i = 0; i < 384; ++i) {
        // Skipping places 10-13 and 250 leaves 379 of the 384 places logged.
        if ((i >= 10 && i <= 13) || i == 250)
            continue;
        (i < 200 ? a : b).append(t1(i));
    }
    // The first set holds places 0-199 less the four-record hole, 196 records, which the
    // collection count checks.
    QVERIFY(archive.addCollection(collection(QStringLiteral("T1"), QDateTime(QDate(2021, 3, 3), QTime(10, 0)), -120), a, 0).ok);
    // The second set holds places 200-383 less place 250, 183 records.
    QVERIFY(archive.addCollection(collection(QStringLiteral("T1"), QDateTime(QDate(2021, 3, 5), QTime(9, 30)), std::nullopt), b, 0).ok);
    // Same time and readings as place 300 but RSSI 41 instead of 40, so the merge counts it as
    // conflicting, and the archive then holds 380 records for T1.
    QString again = record(t(300), {0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000}, {100, 100, 100, 100, 100, 255}, 41, 123);
    const MergeResult conflict =
        archive.addCollection(collection(QStringLiteral("T1"), QDateTime(QDate(2021, 3, 6), QTime(8, 0)), 400), {again}, 7);
    QVERIFY(conflict.ok);
    QCOMPARE(conflict.conflicting, 1);

    // D1 logs once a day, its battery falling a tenth of a volt a day from 12.9 V.
    QStringList daily;
    // 31 records, one at noon on each day, with the battery byte going from 129 down to 99, that
    // is 9.9 V on day 30: a straight fall of 0.1 V a day, or 3.0 V per 30 days.
    for (int d = 0; d <= 30; ++d)
        daily.append(record(kStart.addDays(d).addSecs(12 * 3600), {0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000},
                            {100, 100, 100, 100, 100, 100}, 40, 129 - d, QStringLiteral("D1")));
    QVERIFY(archive.addCollection(collection(QStringLiteral("D1"), QDateTime(QDate(2021, 4, 1), QTime(9, 0)), 0), daily, 0).ok);
}

// "Moisture 4 out of range 100-119 20": a run by the places of its first and last record.
QStringList runs(const StationHealth &h)
{
    // Places come from whole quarter hours since kStart, so times off the 900 s grid would be
    // rounded toward zero.
    QStringList list;
    for (const SensorRun &r : h.sensorRuns)
        list << QStringLiteral("%1 %2 %3-%4 %5")
                    .arg(readingName(r.reading),
                         r.kind == SensorRun::Kind::NoReading ? QStringLiteral("no reading") : QStringLiteral("out of range"))
                    .arg(kStart.secsTo(r.from) / 900)
                    .arg(kStart.secsTo(r.to) / 900)
                    .arg(r.records);
    return list;
}

}  // namespace

// The fixture shares one archive file among all tests; `m_dir` removes it when the object is
// destroyed, and `m_archive` is the reader the health tests use.
class TestStationHealth : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    StationArchive m_archive;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("archive.sqlite"));
        {
            StationArchive writer;
            QVERIFY(writer.open(m_path));
            fillArchive(writer);
        }
        QVERIFY2(m_archive.openForReading(m_path), qPrintable(m_archive.error()));
    }

    void healthOfTheWholeHistory()
    {
        // The range ends at t(384), which is excluded, so it covers every place.
        const auto h = stationHealth(m_archive, QStringLiteral("T1"), kStart, kStart.addDays(4));
        QVERIFY2(h, qPrintable(m_archive.error()));
        // 379 logged places plus the conflicting second record for place 300.
        QCOMPARE(h->records, 380);
        QCOMPARE(h->firstReading, t(0));
        QCOMPARE(h->lastReading, t(383));

        QCOMPARE(h->gaps.intervalSeconds, 900);
        QCOMPARE(h->gaps.gaps.size(), 2);
        // The hole at 10-13 is bounded by places 9 and 14; with the single hole at 250, 4 + 1 = 5
        // readings are missing.
        QCOMPARE(h->gaps.gaps[0].lastBefore, t(9));
        QCOMPARE(h->gaps.gaps[0].firstAfter, t(14));
        QCOMPARE(h->gaps.gaps[0].missing, 4);
        QCOMPARE(h->gaps.gaps[1].lastBefore, t(249));
        QCOMPARE(h->gaps.gaps[1].firstAfter, t(251));
        QCOMPARE(h->missingReadings, 5);

        // The record claiming 300's time again reads 255 too: one run of eleven records.
        QCOMPARE(runs(*h), QStringList({"Moisture 2 no reading 50-59 10", "Moisture 4 out of range 100-119 20",
                                        "Moisture 1 no reading 195-199 5", "Moisture 1 no reading 201-205 5",
                                        "Temperature 6 out of range 300-309 11"}));
        // The 3-record Moisture 3 run at 70-72 is not in the list, and no run is held back from
        // it.
        QCOMPARE(h->sensorRunsNotListed, 0);

        // 380 records less record 151, which has no status reading; the radio count below drops
        // that record as well.
        QCOMPARE(h->battery.readings, 379);
        QCOMPARE(h->battery.minimum, 11.0);
        QCOMPARE(h->battery.minimumAt, t(150));
        QCOMPARE(h->battery.last, 12.3);
        // The dip at place 150 lies before the middle of the range, so the fitted slope comes out
        // positive.
        QVERIFY(h->battery.voltsPer30Days && *h->battery.voltsPer30Days > 0);  // one dip before the middle
        QCOMPARE(h->radio.readings, 379);
        QCOMPARE(h->radio.minimum, 10);
        QCOMPARE(h->radio.typical, 40);
        QCOMPARE(h->radio.maximum, 60);

        // Collections come in the order collected; the drift of -120 gives no mark below, while
        // 400 does.
        QCOMPARE(h->collections.size(), 3);
        QCOMPARE(h->collections[0].collection.clockDriftSeconds, std::optional<qint64>(-120));
        QCOMPARE(h->collections[0].count, 196);
        QCOMPARE(h->collections[1].collection.clockDriftSeconds, std::nullopt);
        QCOMPARE(h->collections[2].collection.clockDriftSeconds, std::optional<qint64>(400));

        QCOMPARE(healthMarks(*h), QStringList({"2 gaps (5 readings missing)", "Moisture 1 no reading",
                                               "Moisture 2 no reading", "Moisture 4 out of range",
                                               "Temperature 6 out of range", "battery low (11.0 V)",
                                               "clock 6 min 40 s ahead"}));
        const QStringList report = healthReport(*h);
        // The first five report lines name the excluded end t(384), then the first and last
        // readings, then each gap by the times of t(9)/t(14) and t(249)/t(251).
        QCOMPARE(report.mid(0, 5),
                 QStringList({"Station T1, 2021-03-01 00:00 to 2021-03-05 00:00: 380 records.",
                              "First reading 2021-03-01 00:00, last 2021-03-04 23:45.",
                              "Logging interval 15 min; 2 gaps (5 readings missing).",
                              "    no readings between 2021-03-01 02:15 and 2021-03-01 03:30: 4 missing",
                              "    no readings between 2021-03-03 14:15 and 2021-03-03 14:45: 1 missing"}));
        // t(100) is 25 h after the start and t(119) is 29 h 45 min after it.
        QVERIFY(report.contains(QStringLiteral("    Moisture 4 out of range from 2021-03-02 01:00 to 2021-03-02 05:45: 20 records")));
        QVERIFY(report.contains(QStringLiteral("Radio signal: lowest 10 %, typical 40 %, highest 60 %.")));
        QVERIFY(report.contains(QStringLiteral("    2021-03-03 10:00: 2 min behind, 196 records")));
        QVERIFY(report.contains(QStringLiteral("    2021-03-05 09:30: not read, 183 records")));
        QVERIFY(report.contains(QStringLiteral("    2021-03-06 08:00: 6 min 40 s ahead, 1 record")));
        const QString battery = report.filter(QStringLiteral("Battery:")).value(0);
        // t(150) is 37.5 h after the start; only the sign and first digit of the trend are
        // checked.
        QVERIFY2(battery.startsWith(QStringLiteral("Battery: lowest 11.0 V at 2021-03-02 13:30, last 12.3 V, trend +0.")),
                 qPrintable(battery));
    }

    // Each row gives a place range, the records and gaps expected inside it, and its listed runs.
    void healthOfPartOfTheHistory_data()
    {
        QTest::addColumn<int>("from");  // places of records, `to` not included
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("gaps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the second day") << 96 << 192 << 96 << 0 << QStringList{"Moisture 4 out of range 100-119 20"};
        // A run cut by the range counts only the records inside it, here 105-114.
        QTest::newRow("a run cut by the range") << 105 << 115 << 10 << 0 << QStringList{"Moisture 4 out of range 105-114 10"};
        // Only places 117-119 of the Moisture 4 run fall inside this range, three records, too few
        // to list.
        QTest::newRow("too little of a run") << 117 << 130 << 13 << 0 << QStringList{};
        // Places 0-229 less the hole at 10-13 give 226 records and one gap; the hole at 250 lies
        // outside.
        QTest::newRow("over a hole and a short field") << 0 << 230 << 226 << 1
                                                       << QStringList{"Moisture 2 no reading 50-59 10",
                                                                      "Moisture 4 out of range 100-119 20",
                                                                      "Moisture 1 no reading 195-199 5",
                                                                      "Moisture 1 no reading 201-205 5"};
        // The range lies wholly inside the hole, so no record is found and the empty-case checks
        // below run.
        QTest::newRow("nothing logged") << 10 << 14 << 0 << 0 << QStringList{};
    }
    void healthOfPartOfTheHistory()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, records);
        QFETCH(int, gaps);
        QFETCH(QStringList, expected);
        const auto h = stationHealth(m_archive, QStringLiteral("T1"), t(from), t(to));
        QVERIFY(h);
        QCOMPARE(h->records, records);
        QCOMPARE(h->gaps.gaps.size(), gaps);
        QCOMPARE(runs(*h), expected);
        // With no records there is no battery reading and no trend, the only mark is "no
        // readings", and the report says so.
        if (records == 0) {
            QCOMPARE(h->battery.readings, 0);
            QVERIFY(!h->battery.voltsPer30Days);
            QCOMPARE(healthMarks(*h), QStringList({"no readings"}));
            QVERIFY(healthReport(*h).contains(QStringLiteral("Battery: no reading.")));
        }
    }

    void batteryTrendIsTheLeastSquaresSlope()
    {
        // A year from kStart covers all 31 daily D1 records.
        const auto h = stationHealth(m_archive, QStringLiteral("D1"), kStart, kStart.addYears(1));
        QVERIFY(h);
        QCOMPARE(h->records, 31);
        QCOMPARE(h->gaps.intervalSeconds, 86400);
        QCOMPARE(h->gaps.gaps.size(), 0);
        QCOMPARE(h->battery.minimum, 9.9);
        QCOMPARE(h->battery.minimumAt, kStart.addDays(30).addSecs(12 * 3600));
        QVERIFY(h->battery.voltsPer30Days);
        // The readings fall exactly linearly, so the least-squares slope must be -3.0 V per 30
        // days to within rounding.
        QVERIFY2(qAbs(*h->battery.voltsPer30Days + 3.0) < 1e-9, qPrintable(QString::number(*h->battery.voltsPer30Days, 'g', 17)));
        QCOMPARE(healthMarks(*h), QStringList({"battery low (9.9 V)", "battery falling (-3.00 V per 30 days)"}));
        // Readings of one time only: no slope.
        const auto one = stationHealth(m_archive, QStringLiteral("D1"), kStart, kStart.addDays(1));
        QCOMPARE(one->records, 1);
        QVERIFY(!one->battery.voltsPer30Days);
    }

    void unknownStationAndClosedArchive()
    {
        // An unknown station yields an empty summary rather than a failure; only the closed
        // archive makes `stationHealth` fail and set the error.
        const auto h = stationHealth(m_archive, QStringLiteral("nobody"), kStart, kStart.addYears(1));
        QVERIFY(h);
        QCOMPARE(h->records, 0);
        QCOMPARE(h->collections.size(), 0);
        StationArchive closed;
        QVERIFY(!stationHealth(closed, QStringLiteral("T1"), kStart, kStart.addYears(1)));
        QCOMPARE(closed.error(), QStringLiteral("The archive is not open."));
    }

    void rangesOfAStation()
    {
        const QList<StationSummary> stations = *m_archive.stations();
        QCOMPARE(stations.size(), 2);
        // Index 1 holds T1, as the loggerId check confirms; D1 is the other entry.
        const StationSummary &t1 = stations[1];
        QCOMPARE(t1.loggerId, QStringLiteral("T1"));
        QCOMPARE(wholeHistory(t1).from, t(0));
        // The whole history ends a minute past the last reading, whose time is to the minute, so
        // that reading lies inside a range whose end is excluded.
        QCOMPARE(wholeHistory(t1).to, t(383).addSecs(60));
        // One day back from the last reading is 96 places before place 383.
        QCOMPARE(lastDays(t1, 1).from, t(383 - 96));
        QCOMPARE(lastYear(t1).from, t(0));  // shorter than a year
        // An empty summary gives an invalid start, not a range.
        QVERIFY(!wholeHistory(StationSummary{}).from.isValid());
    }

    void plotSourceReadsTheRangeWithItsGaps()
    {
        // The plot source opens the archive file by its path, apart from `m_archive`.
        ArchivePlotSource source(m_path, QStringLiteral("T1"));
        QVERIFY2(source.open(), qPrintable(source.error()));
        QCOMPARE(source.title(), QStringLiteral("Plots of station T1"));
        const auto extent = source.extent();
        QVERIFY(extent);
        QCOMPARE(extent->first, ArchivePlotSource::plotTime(t(0)));
        QCOMPARE(extent->second, ArchivePlotSource::plotTime(t(383)));
        // `loggerTime` turns a plot time back into a logger time with the same time of day as
        // t(0).
        QCOMPARE(ArchivePlotSource::loggerTime(extent->first).time(), t(0).time());

        // More buckets than records: every reading, the curve ended at each hole and each reading
        // missing (Moisture 2: 0-9, 14-49, 60-199, 201-249 and 251-383; the two records of 300
        // read the same, one point).
        const qint64 from = ArchivePlotSource::plotTime(t(0)), to = ArchivePlotSource::plotTime(t(384));
        // 10000 buckets are more than the 380 records, so every reading is a point.
        const auto full = source.read(from, to, 10000);
        QVERIFY2(full, qPrintable(source.error()));
        QCOMPARE(full->records, 380);
        // Moisture1 + 1 is Moisture 2.
        const PlotCurve &m2 = *full->curve(Reading::Moisture1 + 1);
        QCOMPARE(m2.segments.size(), size_t(5));
        // 10 + 36 + 140 + 49 + 133 = 368 points: the 384 places less the five holes, the ten zero
        // readings at 50-59 and place 200's short field.
        QCOMPARE(m2.pointCount(), 10 + 36 + 140 + 49 + 133);
        QCOMPARE(m2.segments[1].front().x(), double(ArchivePlotSource::plotTime(t(14))));
        // The battery has a reading at every record, yet the holes still end its curve.
        QCOMPARE(full->curve(Reading::Battery)->segments.size(), size_t(3));

        // Four buckets: at most two points a bucket for each piece between holes, the same gaps.
        const auto thin = source.read(from, to, 4);
        QVERIFY(thin);
        QCOMPARE(thin->records, 380);
        QCOMPARE(thin->curve(Reading::Moisture1 + 1)->segments.size(), size_t(5));
        // At most two points a bucket for each of the four buckets, plus two spare, for 12 points
        // in all.
        QVERIFY(thin->curve(Reading::Battery)->pointCount() <= 2 * (4 + 2));
        double low = 1e9;
        for (const auto &s : thin->curve(Reading::Battery)->segments)
            for (const QPointF &p : s)
                low = std::min(low, p.y());
        QCOMPARE(low, 0.0);  // the record without a status reading is still drawn as it reads

        // Only the range asked for.
        const auto day = source.read(ArchivePlotSource::plotTime(t(96)), ArchivePlotSource::plotTime(t(192)), 1000);
        // The range t(96) to t(192), end excluded, holds exactly the 96 records of the second day.
        QCOMPARE(day->records, 96);
        QCOMPARE(day->firstTime, ArchivePlotSource::plotTime(t(96)));

        // A path with no file makes `open` fail, with the error naming the missing archive, and
        // `read` then fails as well.
        ArchivePlotSource missing(m_dir.filePath(QStringLiteral("none.sqlite")), QStringLiteral("T1"));
        QVERIFY(!missing.open());
        QVERIFY(missing.error().startsWith(QStringLiteral("There is no archive at")));
        QVERIFY(!missing.read(from, to, 10));
    }

    void exportWritesTheRangesRecords()
    {
        ScriptedOperator op;
        const QString path = m_dir.filePath(QStringLiteral("T1-readings.csv"));
        op.answerFileDialog(path);
        // Exports places 201-210; t(211) is excluded.
        QVERIFY(exportStationReadings(op, m_archive, QStringLiteral("T1"), t(201), t(211), m_dir.path()));
        const FileDialogRequest request = op.fileRequests().front();
        QCOMPARE(request.title, QStringLiteral("Export Readings"));
        // Both dates are 210303, since t(201) is 02:15 and t(211) is 04:45 on the same day.
        QCOMPARE(request.fileName, QStringLiteral("T1-210303-210303-readings.csv"));
        QCOMPARE(request.initialDir, m_dir.path());
        // Places in the logger: the second set began at 0 after the erase, with record 200.
        QByteArray expected = readingsCsvHeader() + "\r\n";
        for (int i = 201; i < 211; ++i) {
            appendReadingsCsvRow(expected, i - 200, t1(i));
            expected += "\r\n";
        }
        QCOMPARE(readBytes(path), expected);
        // The first row after the header is that of place 201, at 02:15.
        QVERIFY(expected.contains("\r\n2,T1,2021-03-03T02:15:00,"));
        // A successful export asks the operator nothing beyond the file dialog.
        QVERIFY(op.asked().isEmpty());

        // Cancelled: nothing written, nothing said.
        op.answerFileDialog(std::nullopt);
        // Cancelling the dialog returns false and leaves the file of the first export untouched.
        QVERIFY(!exportStationReadings(op, m_archive, QStringLiteral("T1"), t(0), t(10), m_dir.path()));
        QCOMPARE(readBytes(path), expected);
        QVERIFY(op.asked().isEmpty());
    }

    void exportOfUnreadableRecordsLeavesTheOldFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("old.csv"));
        // An earlier file stands at the target path, so the test can show that a failed export
        // keeps it.
        writeBytes(path, "an earlier file\r\n");
        StationArchive closed;
        ScriptedOperator op;
        op.expect(QStringLiteral("Export Readings"), MessageStyle::Critical, MsgButton::Ok);
        // Reading from a closed archive fails, so the export shows a single critical message with
        // an Ok button and returns false.
        QVERIFY(!writeStationReadingsCsv(op, closed, QStringLiteral("T1"), t(0), t(10), path));
        QVERIFY(op.done());
        QCOMPARE(op.asked().front().text, QStringLiteral("The readings of station T1 could not be read from the archive:\r"
                                                         "The archive is not open.\rNothing was exported; an earlier "
                                                         "file of that name is unchanged."));
        QCOMPARE(readBytes(path), QByteArray("an earlier file\r\n"));
        // The two files are old.csv and the CSV of the earlier export test, which runs first; a
        // hidden temporary file would also match "*.csv*".
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*.csv*")}, QDir::Files | QDir::Hidden).size(), 2);  // no temporary left
    }

    void fileNameOfAStationsRange_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "60001" << "60001-210301-210302-readings.csv";
        // The dots, the slash and the space of the ID each become '_'.
        QTest::newRow("a path in the ID") << "../a b" << "___a_b-210301-210302-readings.csv";
        // An empty ID is written as "station".
        QTest::newRow("no ID") << "" << "station-210301-210302-readings.csv";
    }
    void fileNameOfAStationsRange()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        // The second date is 210302 although the range ends at 2021-03-03 00:00, which it
        // excludes.
        QCOMPARE(stationReadingsFileName(id, kStart, kStart.addDays(2)), expected);
    }
};

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestStationHealth)
#include "tst_station_health.moc"
