/*
 * Exercises the stations window against a scratch archive that fillArchive fills. The tests cover
 * the table of stations with their health marks, the health text of a chosen station over a range,
 * the plot and CSV export of that range, and the message for each kind of archive that cannot be
 * used. Each test builds a Setup, which points the settings at an archive path inside a scratch
 * home. It then fills or spoils that archive and opens a StationsForm with the scripted operator
 * and a data folder. Where the form should only read, the archive's bytes are compared before and
 * after.
 */
#include "app/stations_form.h"
#include "archive/archive_path.h"
#include "archive/archive_plot_source.h"
#include "archive/station_archive.h"
#include "ground/settings_file.h"
#include "logview/log_readings.h"
#include "logview/plot_form.h"
#include "logview/readings_export.h"
#include "record_generator.h"

#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QChartView>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

namespace {

// Every date in these tests is built from this UTC start, so day index 10 lands on 2021-03-11.
const QDateTime kStart(QDate(2021, 3, 1), QTime(0, 0), Qt::UTC);
constexpr int kSet = 960;  // ten days at a quarter of an hour

// Gives the time of a reading: the index-th quarter-hour of the given day after kStart. For
// example, at(31, 95) is 2021-04-01 00:00 plus 95 × 900 s, which is 23:45, the last reading of the
// third set.
QDateTime at(int day, int index = 0) { return kStart.addDays(day).addSecs(qint64(index) * 900); }

// Turns the generated byte records into the string list that addCollection takes, one Latin-1
// string for each record.
QStringList strings(const std::vector<QByteArray> &records)
{
    QStringList list;
    for (const QByteArray &r : records)
        list.append(QString::fromLatin1(r));
    return list;
}

// Describes one collection of a logger. The drift is shown in the health text as "12 s ahead" for
// 12, "30 s behind" for -30 and "6 min 40 s ahead" for 400. The collection is at 09:30 on the
// given day, so day 33 gives the 2021-04-03 09:30 listed as the last collection.
Collection collection(const QString &id, int day, std::optional<qint64> drift)
{
    Collection c;
    c.loggerId = id;
    c.collectedAt = QDateTime(kStart.date().addDays(day), QTime(9, 30));
    c.identity = QStringLiteral("SOIL-6 station");
    c.firmware = QStringLiteral("V2.31");
    c.clockDriftSeconds = drift;
    return c;
}

// 60001: three sets of ten days, collected after each, erased each time; the second set has the
// faults of a station in trouble (Moisture 2 reads 0 for 96 records from its 320th, the date of
// its 640th cannot be read, which leaves a hole of one reading), and the logger stood still for
// two days before the third.
// 60002: a set of 300 records of its own.
void fillArchive(const QString &path)
{
    StationArchive archive;
    QVERIFY2(archive.open(path), qPrintable(archive.error()));
    // The second set starts on day 10, right after the first set's last reading on day 9. The two
    // sets therefore join with no gap, and the faults are put in before the set is stored.
    std::vector<QByteArray> second = generateRecords(12, kSet, "60001", at(10));
    addStationFaults(second);
    QVERIFY(archive.addCollection(collection(QStringLiteral("60001"), 10, 12), strings(generateRecords(11, kSet, "60001", at(0))), 0).ok);
    QVERIFY(archive.addCollection(collection(QStringLiteral("60001"), 20, -30), strings(second), 0).ok);
    // The third set starts on day 22, two days after the second set ended at 2021-03-20 23:45.
    // Those two days are the 192 missing readings in the health text.
    QVERIFY(archive.addCollection(collection(QStringLiteral("60001"), 33, 400), strings(generateRecords(13, kSet, "60001", at(22))), 0).ok);
    // 60002 has 300 readings from day 1 with no faults and no drift, so its health shows no gap
    // and no clock mark.
    QVERIFY(archive.addCollection(collection(QStringLiteral("60002"), 5, 0), strings(generateRecords(21, 300, "60002", at(1))), 0).ok);
}

// The archive of the tests, named in the settings of a scratch home.
struct Setup {
    // home is declared first, so the scratch home exists before its path is used here. Only the
    // setting is written; no archive file is made.
    Setup()
    {
        path = home.path(QStringLiteral("stations/archive.sqlite"));
        WriteSetting(QString::fromLatin1(kArchiveSection), QString::fromLatin1(kArchivePathKey), path);
    }
    ScratchHome home;
    QString path;
    ScriptedOperator op;
};

// Finds a button by its object name, or gives null if the form has none by that name.
QPushButton *button(StationsForm &form, const char *name) { return form.findChild<QPushButton *>(QLatin1String(name)); }

// Assumes the cell has an item; for an empty cell item() gives null.
QString cell(StationsForm &form, int row, int column) { return form.table()->item(row, column)->text(); }

}  // namespace

class TestStationsForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsEveryStationWithItsHealth();
    void choosingAStationShowsItsHealthOverTheRange();
    void plotOpensOnTheRangeOverSeveralSets();
    void exportWritesTheRangesRecords();
    void unusableArchiveIsSaid_data();
    void unusableArchiveIsSaid();
};

void TestStationsForm::listsEveryStationWithItsHealth()
{
    Setup setup;
    fillArchive(setup.path);
    // Taken before the form opens, and compared with the bytes once the form has closed.
    const QByteArray bytes = readBytes(setup.path);
    StationsForm form(setup.op, setup.home.path(QStringLiteral("data")));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Stations"));
    QCOMPARE(form.message(), QStringLiteral("2 stations in the archive %1.").arg(setup.path));
    QTableWidget *table = form.table();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(cell(form, 0, StationsForm::IdColumn), QStringLiteral("60001"));
    // The latest of the three collections of 60001, the one on day 33.
    QCOMPARE(cell(form, 0, StationsForm::CollectedColumn), QStringLiteral("2021-04-03 09:30"));
    // 3 × 960 = 2880 records, less the one whose date cannot be read, which is counted apart.
    QCOMPARE(cell(form, 0, StationsForm::RecordsColumn), QStringLiteral("2879 (+1 undated)"));
    QCOMPARE(cell(form, 0, StationsForm::FirstColumn), QStringLiteral("2021-03-01 00:00"));
    QCOMPARE(cell(form, 0, StationsForm::LastColumn), QStringLiteral("2021-04-01 23:45"));
    QCOMPARE(cell(form, 1, StationsForm::IdColumn), QStringLiteral("60002"));
    QCOMPARE(cell(form, 1, StationsForm::RecordsColumn), QStringLiteral("300"));
    QCOMPARE(table->horizontalHeaderItem(StationsForm::HealthColumn)->text(), QStringLiteral("Health, last 30 days"));

    // The marks come in after the list, station by station.
    QTRY_VERIFY(form.listComplete());
    // The QTRY_VERIFY above polls until the marks of every row are in, since they arrive after the
    // list.
    const QString health = cell(form, 0, StationsForm::HealthColumn);
    // 193 = 1 + 192: one for the hole that the undated reading at index 640 leaves, and 2 × 96 for
    // the two days the logger stood still.
    QVERIFY2(health.startsWith(QStringLiteral("2 gaps (193 readings missing); ")), qPrintable(health));
    QVERIFY2(health.contains(QStringLiteral("Moisture 2 no reading")), qPrintable(health));
    // The clock mark is the drift of the latest collection: 400 s, which is 6 min 40 s.
    QVERIFY2(health.endsWith(QStringLiteral("clock 6 min 40 s ahead")), qPrintable(health));
    const QString other = cell(form, 1, StationsForm::HealthColumn);
    QVERIFY2(!other.contains(QStringLiteral("gap")) && !other.contains(QStringLiteral("clock")), qPrintable(other));
    // Nothing chosen: nothing to plot or export.
    QVERIFY(!button(form, "PlotButton")->isEnabled());
    QVERIFY(!button(form, "ExportButton")->isEnabled());
    form.close();
    QCOMPARE(readBytes(setup.path), bytes);  // only read
}

void TestStationsForm::choosingAStationShowsItsHealthOverTheRange()
{
    Setup setup;
    fillArchive(setup.path);
    StationsForm form(setup.op, setup.home.path(QStringLiteral("data")));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.table()->selectRow(0);  // as a click does
    // A chosen row is enough to enable plotting.
    QVERIFY(button(form, "PlotButton")->isEnabled());
    // Its last year is its whole history: up to a minute past the last reading.
    QCOMPARE(form.range(), std::pair(at(0), at(31, 95).addSecs(60)));
    QCOMPARE(form.findChild<QDateTimeEdit *>(QStringLiteral("RangeFrom"))->dateTime(), at(0));
    const QStringList lines = form.healthText().split(QLatin1Char('\n'));
    // Trace of the hole: the second set starts at 2021-03-11 00:00, and its reading at index 640
    // falls 640 × 15 min = 160 h later, at 2021-03-17 16:00. With that reading undated, 15:45 and
    // 16:15 stand 30 min apart, so one reading is missing. The stop runs from 2021-03-20 23:45 to
    // 2021-03-23 00:00, so 192 are missing.
    QCOMPARE(lines.mid(0, 5),
             QStringList({"Station 60001, 2021-03-01 00:00 to 2021-04-01 23:46: 2879 records.",
                          "First reading 2021-03-01 00:00, last 2021-04-01 23:45.",
                          "Logging interval 15 min; 2 gaps (193 readings missing).",
                          "    no readings between 2021-03-17 15:45 and 2021-03-17 16:15: 1 missing",
                          "    no readings between 2021-03-20 23:45 and 2021-03-23 00:00: 192 missing"}));
    // Indices 320 to 415 of the second set, both included, make up the 96 records of the run.
    const QString run = QStringLiteral("    Moisture 2 no reading from %1 to %2: 96 records")
                            .arg(at(10, 320).toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                                 at(10, 415).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    QVERIFY2(lines.contains(run), qPrintable(form.healthText()));
    // One line for each collection, each with its drift and its 960 records.
    QVERIFY(lines.contains(QStringLiteral("Logger clock at each collection (3 collections):")));
    QVERIFY(lines.contains(QStringLiteral("    2021-03-11 09:30: 12 s ahead, 960 records")));
    QVERIFY(lines.contains(QStringLiteral("    2021-03-21 09:30: 30 s behind, 960 records")));
    QVERIFY(lines.contains(QStringLiteral("    2021-04-03 09:30: 6 min 40 s ahead, 960 records")));

    // Another range: only its records count.
    form.setRange(at(2), at(3));
    // One whole day inside the first set. The end at 2021-03-04 00:00 is left out: counting it
    // would give 97 records.
    QVERIFY(form.healthText().startsWith(QStringLiteral("Station 60001, 2021-03-03 00:00 to 2021-03-04 00:00: 96 records.")));
    QVERIFY(form.healthText().contains(QStringLiteral("; 0 gaps (0 readings missing).")));
    form.setRange(at(3), at(2));
    // An end before the start gives no health marks, only this message.
    QCOMPARE(form.healthText(), QStringLiteral("The range is empty: its end must come after its start."));
    // Typed in and ended with Enter: the range typed, and its marks.
    auto *from = form.findChild<QDateTimeEdit *>(QStringLiteral("RangeFrom"));
    from->setFocus();
    from->setDateTime(at(1));
    // Enter applies the typed date. The end stays at(2) from the reversed setRange call above, so
    // the range becomes day 1 to day 2.
    QTest::keyClick(from, Qt::Key_Return);
    QCOMPARE(form.range(), std::pair(at(1), at(2)));
    QVERIFY2(form.healthText().startsWith(QStringLiteral("Station 60001, 2021-03-02 00:00 to 2021-03-03 00:00: 96 records.")),
             qPrintable(form.healthText()));
    // Goes back to the station's whole history, as it was when the station was chosen.
    button(form, "WholeHistory")->click();
    QCOMPARE(form.range(), std::pair(at(0), at(31, 95).addSecs(60)));

    form.selectStation(QStringLiteral("60002"));
    // Choosing another station resets the range to that station's whole history: 299 quarter-hours
    // after day 1, plus the minute.
    QCOMPARE(form.range(), std::pair(at(1), at(1, 299).addSecs(60)));
    QVERIFY(form.healthText().startsWith(QStringLiteral("Station 60002, ")));
}

void TestStationsForm::plotOpensOnTheRangeOverSeveralSets()
{
    Setup setup;
    fillArchive(setup.path);
    StationsForm form(setup.op, setup.home.path(QStringLiteral("data")));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.selectStation(QStringLiteral("60001"));
    button(form, "PlotButton")->click();
    // The plot window is found as a child of the form, by its object name.
    auto *plot = form.findChild<PlotForm *>(QStringLiteral("PlotForm"));
    QVERIFY(plot);
    QVERIFY(QTest::qWaitForWindowExposed(plot));
    // Polled so that the chart's plot area has its final width before it is measured.
    QTRY_VERIFY(plot->laidOut());
    QVERIFY(!plot->isModal());
    QCOMPARE(plot->windowTitle(), QStringLiteral("Plots of station 60001"));
    // The plot's time axis spans the same range as the form, in ArchivePlotSource's time units.
    QCOMPARE(plot->timeRange(), std::pair(ArchivePlotSource::plotTime(at(0)), ArchivePlotSource::plotTime(at(31, 95).addSecs(60))));
    // Every record of the three sets, thinned to the width: at most two points a column and piece.
    const PlotSet &whole = plot->plotSet();
    QCOMPARE(whole.records, 2879);
    const PlotCurve &battery = *whole.curve(Reading::Battery);
    // The plot area's width in pixels is taken as the number of columns the curves are thinned to.
    const int columns = int(plot->views().front()->chart()->plotArea().width());
    // The lower bound checks that thinning still leaves more than half as many points as there are
    // columns.
    QVERIFY2(battery.pointCount() <= 2 * 2 * columns && battery.pointCount() > columns / 2,
             qPrintable(QString::number(battery.pointCount())));
    // The reading whose date cannot be read and the two days the logger stood still are gaps in
    // the curve.
    QCOMPARE(battery.segments.size(), size_t(3));
    QVERIFY(battery.segments[0].back().x() <= double(ArchivePlotSource::plotTime(at(10, 639))));
    QVERIFY(battery.segments[1].front().x() >= double(ArchivePlotSource::plotTime(at(10, 641))));
    QVERIFY(battery.segments[1].back().x() <= double(ArchivePlotSource::plotTime(at(19, 95))));
    QVERIFY(battery.segments[2].front().x() >= double(ArchivePlotSource::plotTime(at(22))));
    // A month is marked by the week.
    QVERIFY(!plot->timeMarks().isEmpty());
    // dayOfWeek 1 is Monday, so every mark must fall on a Monday.
    for (const auto &[time, label] : plot->timeMarks())
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(time).date().dayOfWeek(), 1);
    plot->close();
    // Closing the plot removes it, so no PlotForm child is left afterwards.
    QTRY_VERIFY(!form.findChild<PlotForm *>());

    // A day: every reading of it.
    form.setRange(at(2), at(3));
    // openPlot opens the plot for the current range and returns it, without the button.
    PlotForm *day = form.openPlot();
    QVERIFY(day);
    QTRY_VERIFY(day->laidOut());
    QCOMPARE(day->plotSet().records, 96);
    // 96 points for 96 records: a single day is not thinned.
    QCOMPARE(day->plotSet().curve(Reading::Battery)->pointCount(), 96);
    QCOMPARE(day->timeRange(), std::pair(ArchivePlotSource::plotTime(at(2)), ArchivePlotSource::plotTime(at(3))));
}

void TestStationsForm::exportWritesTheRangesRecords()
{
    Setup setup;
    fillArchive(setup.path);
    StationsForm form(setup.op, setup.home.path(QStringLiteral("data")));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.selectStation(QStringLiteral("60001"));
    // Day 12 is 2021-03-13, which lies inside the second set; that set starts on day 10.
    form.setRange(at(12), at(13));
    const QString path = setup.home.path(QStringLiteral("day.csv"));
    // The scripted operator answers the save dialog with this path and records the request.
    setup.op.answerFileDialog(path);
    button(form, "ExportButton")->click();
    QCOMPARE(setup.op.fileRequests().size(), 1);
    // The range covers only 2021-03-13, so the name carries that date twice, after the station.
    QCOMPARE(setup.op.fileRequests().front().fileName, QStringLiteral("60001-210313-210313-readings.csv"));
    // The dialog opens in the data folder that the form was given.
    QCOMPARE(setup.op.fileRequests().front().initialDir, setup.home.path(QStringLiteral("data")));
    const QList<QByteArray> lines = readBytes(path).split('\n');
    QCOMPARE(lines.size(), 1 + 96 + 1);  // the header, a row a record, and the last line's end
    // Rows end in \r\n, so splitting on \n leaves a \r on each line.
    QCOMPARE(lines.front(), readingsCsvHeader() + '\r');
    // The second set's records 192 onwards: places 193 on in the logger.
    QVERIFY2(lines[1].startsWith("193,60001,2021-03-13T00:00:00,"), lines[1].constData());
    // The last row is place 288 = 192 + 96, at 23:45.
    QVERIFY2(lines[96].startsWith("288,60001,2021-03-13T23:45:00,"), lines[96].constData());
    // No message box was put to the operator during the export.
    QVERIFY(setup.op.asked().isEmpty());
}

void TestStationsForm::unusableArchiveIsSaid_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing" << "There is no archive at %1 yet: it is made when the first set is collected into it.";
    // Only the start of the message is fixed; every row is checked with startsWith.
    QTest::newRow("damaged") << "damaged" << "The archive %1 is damaged: ";
    QTest::newRow("locked") << "locked" << "The archive %1 is locked by another program.";
    QTest::newRow("empty") << "empty" << "The archive %1 holds no stations yet.";
    // This message has no %1; the path it names is the relative one from the settings.
    QTest::newRow("setting not a full path") << "relative" << "The archive path \"stations.sqlite\" in the settings file is not a full path";
}

void TestStationsForm::unusableArchiveIsSaid()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    Setup setup;
    // Connection name of the second holder of the archive, needed to remove it at the end.
    const QString name = QStringLiteral("holder");
    if (kind == QLatin1String("damaged")) {
        // 8192 bytes of one repeated value: a file at the archive path that is not an SQLite
        // database.
        QVERIFY(writeBytes(setup.path, QByteArray(8192, '\xA5')));
    } else if (kind == QLatin1String("locked")) {
        fillArchive(setup.path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(setup.path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // In SQLite's exclusive locking mode, a lock taken by a transaction is kept after the
        // transaction ends, until the connection closes.
        QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(q.exec(QStringLiteral("COMMIT")));  // the lock stays with it
    } else if (kind == QLatin1String("empty")) {
        StationArchive archive;
        // The archive is opened with nothing added, so it holds no stations.
        QVERIFY(archive.open(setup.path));
    } else if (kind == QLatin1String("relative")) {
        // The settings now name a relative path, so the form never looks at setup.path.
        WriteSetting(QString::fromLatin1(kArchiveSection), QString::fromLatin1(kArchivePathKey), QStringLiteral("stations.sqlite"));
    }
    // Read before the form opens. Whatever the kind, the form must leave these bytes as they were.
    const QByteArray bytes = readBytes(setup.path);
    {
        // The form lives inside this block, so it is gone before the bytes are compared and before
        // the holder's connection is closed.
        StationsForm form(setup.op, setup.home.path(QStringLiteral("data")));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY2(form.message().startsWith(message.arg(setup.path)), qPrintable(form.message()));
        QCOMPARE(form.table()->rowCount(), 0);
        // With nothing to list, the list is complete at once, without any wait.
        QVERIFY(form.listComplete());
        QVERIFY(!button(form, "PlotButton")->isEnabled());
        QVERIFY(!button(form, "ExportButton")->isEnabled());
        // Called directly as well as through the disabled buttons: each returns nothing.
        QVERIFY(!form.openPlot());
        QVERIFY(!form.exportReadings());
        QVERIFY(setup.op.asked().isEmpty());
    }
    QCOMPARE(readBytes(setup.path), bytes);
    if (kind == QLatin1String("locked")) {
        // Closing and removing the connection releases the exclusive lock.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

QTEST_MAIN(TestStationsForm)
#include "tst_stations_form.moc"
