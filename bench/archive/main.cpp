// The station archive at a fleet's scale: builds (once, and keeps) an archive of generated records
// for N loggers logging every 15 minutes for Y years, then prints how long the archive takes for
// what the programs ask of it, and the windows that show it (offscreen): the Stations window's list,
// and one station-year in the plot window beside the plot window of a 15001-record set, measured in
// the same run.
//
//   bench-archive [--loggers N] [--years Y] [--archive PATH]
//
// Without --archive the archive is kept beside the program as archive-<N>x<Y>.sqlite, and a later
// run with the same size uses it again. Each run appends five more collections to the first logger.
#include "app/stations_form.h"
#include "archive/archive_path.h"
#include "archive/archive_plot_source.h"
#include "archive/station_archive.h"
#include "archive/station_health.h"
#include "bench_support.h"
#include "ground/settings_file.h"
#include "logs/log_store.h"
#include "logview/log_readings.h"
#include "logview/plot_form.h"
#include "record_generator.h"

#include <QApplication>
#include <QChartView>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Records in one collection set: the generated history goes into the archive as sets of this size,
// and each fresh merge below is one set.
constexpr int kSetSize = 15001;
// Records per logger per day at one reading every 15 minutes: 24 × 4 = 96.
constexpr int kPerDay = 96;
// Time of the first generated record of every logger; the station-year measured below is counted
// in years from it.
const QDateTime kHistoryStart(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC);

// Pads to at least three digits: 7 gives ST007 and 42 gives ST042, while 1000 keeps all four
// digits as ST1000.
QString loggerId(int n) { return QStringLiteral("ST%1").arg(n, 3, 10, QLatin1Char('0')); }

// Latin-1 strings of records[from, from + count), cut short at the end of the vector, so the last
// set of a history may hold fewer than count; with 35040 records, from = 30002 gives 5038 strings.
QStringList toStrings(const std::vector<QByteArray> &records, size_t from, size_t count)
{
    QStringList list;
    list.reserve(qsizetype(count));
    for (size_t i = from; i < from + count && i < records.size(); ++i)
        list.append(QString::fromLatin1(records[i]));
    return list;
}

// Only the logger ID and the collection time vary; identity, firmware and a zero clock drift are
// the same in every collection the benchmark makes.
Collection collectionOf(const QString &id, const QDateTime &at)
{
    Collection c;
    c.loggerId = id;
    c.collectedAt = at;
    c.identity = QStringLiteral("bench station");
    c.firmware = QStringLiteral("V2.31");
    c.clockDriftSeconds = 0;
    return c;
}

// The size on disk also counts the write-ahead log beside the file; QFileInfo reports 0 for a file
// that is absent, so a missing log adds nothing.
qint64 diskBytes(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

}  // namespace

// The plot window opened, shown and drawn until every line is in place, then closed.
template <typename Make>
double plotWindow(Make make, PlotSet *shown = nullptr)
{
    // The timed span covers building the form, one pass of events, a repaint of each chart and
    // also destroying the form, since the unique_ptr goes out of scope at the end of the lambda.
    return timed([&] {
        std::unique_ptr<PlotForm> form = make();
        form->show();
        // There is only one event pass: if the lines are not laid out by then, a warning is
        // printed and the time is still recorded.
        QApplication::processEvents();
        if (!form->laidOut())
            std::fprintf(stderr, "the plot lines were not drawn within the measured time\n");
        // repaint() paints each chart at once, so the drawing falls inside the timed span rather
        // than in a later event.
        for (QChartView *view : form->views())
            view->viewport()->repaint();
        // The plot set is copied out before the form is destroyed, for the point counts printed at
        // the end.
        if (shown)
            *shown = form->plotSet();
    });
}

int main(int argc, char **argv)
{
    // This is set before QApplication is built, because the platform is chosen then; a platform
    // the caller already named is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the station archive at scale."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("loggers"), QStringLiteral("Loggers in the archive (100)."), QStringLiteral("N"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("years"), QStringLiteral("Years of records per logger (10)."), QStringLiteral("Y"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("archive"), QStringLiteral("The archive file to build or use."), QStringLiteral("PATH")});
    parser.process(app);
    // toInt gives 0 for text that is not a number, so such input is refused by the check below.
    const int loggers = parser.value(QStringLiteral("loggers")).toInt();
    const int years = parser.value(QStringLiteral("years")).toInt();
    if (loggers < 1 || years < 1) {
        std::fprintf(stderr, "--loggers and --years take a number of 1 or more\n");
        return 2;
    }
    // With 100 loggers and 10 years the default is archive-100x10.sqlite in the program's folder,
    // so a run of another size builds a file of its own.
    const QString path = parser.isSet(QStringLiteral("archive"))
                             ? parser.value(QStringLiteral("archive"))
                             : QCoreApplication::applicationDirPath() + QStringLiteral("/archive-%1x%2.sqlite").arg(loggers).arg(years);
    // Ten years from 2015-01-01 span 3653 days, since 2016, 2020 and 2024 are leap years, so each
    // logger gets 3653 × 96 = 350688 records.
    const int perLogger = int(kHistoryStart.daysTo(kHistoryStart.addYears(years))) * kPerDay;

    StationArchive archive;
    if (!archive.open(path)) {
        std::fprintf(stderr, "%s\n", qPrintable(archive.error()));
        return 1;
    }
    auto stations = archive.stations();
    if (!stations) {
        std::fprintf(stderr, "%s\n", qPrintable(archive.error()));
        return 1;
    }
    // Only a short archive is extended. New loggers start at the present count, so a build that
    // stopped partway goes on with the next ID. An archive holding more loggers than asked for is
    // used as it stands.
    if (stations->size() < loggers) {
        std::printf("building %s: %d loggers x %d years (%d records each) ...\n", qPrintable(path), loggers, years, perLogger);
        std::fflush(stdout);
        QElapsedTimer building;
        building.start();
        for (int n = int(stations->size()); n < loggers; ++n) {
            const QString id = loggerId(n);
            // Each logger's history is generated with its own seed, n + 1.
            const std::vector<QByteArray> history = generateRecords(quint32(n + 1), perLogger, id.toLatin1(), kHistoryStart);
            // A history goes in as several collections of at most kSetSize records: 350688 records
            // make 23 full sets and one set of 5665.
            for (size_t from = 0; from < history.size(); from += kSetSize) {
                // The collection time is the wall clock at the merge, not the time of the records
                // the collection holds.
                const MergeResult r = archive.addCollection(collectionOf(id, QDateTime::currentDateTime()),
                                                            toStrings(history, from, kSetSize), 0);
                if (!r.ok) {
                    std::fprintf(stderr, "%s\n", qPrintable(r.error));
                    return 1;
                }
            }
            std::printf("  %s done, %.0f s so far\n", qPrintable(id), double(building.elapsed()) / 1000.0);
            std::fflush(stdout);
        }
        std::printf("built in %.1f s\n", double(building.elapsed()) / 1000.0);
        // The stations are read again so that the summaries include the loggers just added.
        stations = archive.stations();
    }
    // The record count over every station is printed below and is also mixed into the seeds of the
    // fresh sets.
    qint64 total = 0;
    for (const StationSummary &s : *stations)
        total += s.records;
    std::printf("archive: %s, %lld loggers, %lld records, %.1f MB\n", qPrintable(path), qlonglong(stations->size()),
                qlonglong(total), double(diskBytes(path)) / 1e6);

    // Fresh collections of the first logger: each the 15001 records that follow its last one.
    std::vector<double> mergeMs, againMs;
    // The fresh sets continue the first logger's history. Each starts 900 s after lastReading, and
    // lastReading then moves on by 15001 × 900 s, so the next set follows on from this one.
    QDateTime lastReading = stations->at(0).lastReading;
    const QString firstId = stations->at(0).loggerId;
    for (int run = 0; run < 5; ++run) {
        // The seed depends on the archive's total and on the run number, so runs against an
        // archive that has grown use different seeds.
        const std::vector<QByteArray> next = generateRecords(quint32(1000 + total % 1000 + run), kSetSize,
                                                             firstId.toLatin1(), lastReading.addSecs(900));
        const QStringList set = toStrings(next, 0, kSetSize);
        lastReading = lastReading.addSecs(qint64(kSetSize) * 900);
        MergeResult fresh, again;
        mergeMs.push_back(timed([&] { fresh = archive.addCollection(collectionOf(firstId, QDateTime::currentDateTime()), set, 0); }));
        // A fresh set must be added whole: a single record that is not counted as added fails the
        // run.
        if (!fresh.ok || fresh.added != kSetSize) {
            std::fprintf(stderr, "a fresh set was not merged whole: %s (%d added)\n", qPrintable(fresh.error), fresh.added);
            return 1;
        }
        // Merging the identical set a second time times the path where every record is found
        // already held; all 15001 must be counted as held.
        againMs.push_back(timed([&] { again = archive.addCollection(collectionOf(firstId, QDateTime::currentDateTime()), set, 0); }));
        if (!again.ok || again.alreadyHeld != kSetSize) {
            std::fprintf(stderr, "the same set again was not found held: %s\n", qPrintable(again.error));
            return 1;
        }
    }

    std::vector<double> listMs, yearMs, gapsMs;
    qsizetype listed = 0, yearRecords = 0, gapCount = 0;
    // The station at index size / 2, for example 50 of 100; it is copied here because stations is
    // not read again.
    const StationSummary middle = stations->at(stations->size() / 2);
    // The station-year starts Y / 2 years after 2015, so it lies inside the generated history: 10
    // years give 2020-01-01 UTC and 1 year gives 2015-01-01.
    const QDateTime yearFrom(QDate(kHistoryStart.date().year() + years / 2, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 5; ++i) {
        // Each of the five passes times the list, the station-year's records and its gaps; the
        // sizes printed at the end come from the last pass.
        listMs.push_back(timed([&] { listed = archive.stations()->size(); }));
        yearMs.push_back(timed([&] { yearRecords = archive.records(middle.loggerId, yearFrom, yearFrom.addYears(1))->size(); }));
        gapsMs.push_back(timed([&] { gapCount = archive.gaps(middle.loggerId, yearFrom, yearFrom.addYears(1))->gaps.size(); }));
    }

    // The windows. The Stations window finds the archive through the settings: a scratch settings
    // folder names it.
    QTemporaryDir scratch;
    // This must come before WriteSetting, so that the archive path is written into the scratch
    // folder, where the Stations window also reads its settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path()));
    WriteSetting(QString::fromLatin1(kArchiveSection), QString::fromLatin1(kArchivePathKey), path);
    BenchOperator op;
    LogStore store;
    {
        // The set for the set plot window: LogStore::Capacity generated records from a fixed seed,
        // stored in order, with the count set to the number stored.
        int i = 0;
        for (const QByteArray &r : generateRecords(7, LogStore::Capacity, "60001", QDateTime(QDate(2026, 3, 1), QTime(0, 0))))
            store.setEntry(i++, QString::fromLatin1(r));
        store.setCount(qint16(i));
    }
    // A second, read-only handle on the same file, used for the health marks while the writing
    // handle stays open.
    StationArchive reader;
    if (!reader.openForReading(path)) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.error()));
        return 1;
    }
    const qint64 yearPlotFrom = ArchivePlotSource::plotTime(yearFrom);
    const qint64 yearPlotTo = ArchivePlotSource::plotTime(yearFrom.addYears(1));
    // Each call opens a new source for the middle station. A source that fails to open is
    // reported, and the window is still built from it.
    auto stationPlot = [&](qint64 from, qint64 to) {
        auto source = std::make_unique<ArchivePlotSource>(path, middle.loggerId);
        if (!source->open())
            std::fprintf(stderr, "%s\n", qPrintable(source->error()));
        return std::make_unique<PlotForm>(std::move(source), from, to, op, scratch.path());
    };
    std::vector<double> windowMs, marksMs, setPlotMs, yearPlotMs, yearCurvesMs, yearHealthMs;
    qsizetype rows = 0;
    PlotSet setShown, yearShown;
    for (int i = 0; i < 5; ++i) {
        // One timer serves both figures. windowMs is read once the window is shown and its table
        // painted; marksMs is read after listComplete and so includes that time too.
        QElapsedTimer window;
        window.start();
        {
            // The block destroys the Stations window after both readings, so closing it is not
            // counted.
            StationsForm form(op, scratch.path());
            form.show();
            QApplication::processEvents();
            form.table()->viewport()->repaint();
            windowMs.push_back(double(window.nsecsElapsed()) / 1e6);
            rows = form.table()->rowCount();
            while (!form.listComplete())
                QApplication::processEvents();
            marksMs.push_back(double(window.nsecsElapsed()) / 1e6);
        }
        // The set window and the station-year window are measured in turn within the same pass, so
        // both face the same conditions.
        setPlotMs.push_back(plotWindow([&] { return std::make_unique<PlotForm>(store, op, scratch.path()); }, &setShown));
        yearPlotMs.push_back(plotWindow([&] { return stationPlot(yearPlotFrom, yearPlotTo); }, &yearShown));
        // Opening the source and reading the year thinned to 770 columns, with no window, gives
        // the data cost apart from the drawing.
        yearCurvesMs.push_back(timed([&] {
            ArchivePlotSource source(path, middle.loggerId);
            if (!source.open() || !source.read(yearPlotFrom, yearPlotTo, 770))
                std::fprintf(stderr, "%s\n", qPrintable(source.error()));
        }));
        // The health marks are computed from the read-only handle.
        yearHealthMs.push_back(timed([&] {
            if (!stationHealth(reader, middle.loggerId, yearFrom, yearFrom.addYears(1)))
                std::fprintf(stderr, "%s\n", qPrintable(reader.error()));
        }));
    }
    // A station's whole history, once: the plot window and the health marks.
    PlotSet historyShown;
    // This runs once only: the window spans the whole history and ends 60 s past the last reading,
    // so that reading lies inside it.
    const double historyPlotMs = plotWindow(
        [&] { return stationPlot(ArchivePlotSource::plotTime(middle.firstReading), ArchivePlotSource::plotTime(middle.lastReading.addSecs(60))); },
        &historyShown);
    // Here a failure is not reported; the time is printed anyway.
    const double historyHealthMs = timed([&] { stationHealth(reader, middle.loggerId, middle.firstReading, middle.lastReading.addSecs(60)); });

    // The writing handle is closed so that the open below times a fresh open of the existing file.
    // Its summaries then count the five fresh sets as well, 75005 more records.
    archive.close();
    StationArchive reopened;
    const double openMs = timed([&] { reopened.open(path); });
    auto after = reopened.stations();
    qint64 totalAfter = 0;
    for (const StationSummary &s : *after)
        totalAfter += s.records;

    // median sorts a copy and takes the element at size / 2, which is the third of five.
    std::printf("merge of a fresh %d-record set, median of 5:  %8.1f ms (%.1f - %.1f)\n", kSetSize, median(mergeMs),
                *std::min_element(mergeMs.begin(), mergeMs.end()), *std::max_element(mergeMs.begin(), mergeMs.end()));
    std::printf("merge of the same set again (all held), median of 5:  %8.1f ms\n", median(againMs));
    std::printf("stations list (%lld stations), median of 5:  %8.2f ms\n", qlonglong(listed), median(listMs));
    std::printf("one station-year (%lld records), median of 5: %8.1f ms\n", qlonglong(yearRecords), median(yearMs));
    std::printf("gaps of one station-year (%lld found), median of 5: %8.1f ms\n", qlonglong(gapCount), median(gapsMs));
    std::printf("open of the archive:                     %8.1f ms\n", openMs);
    const double setPlot = median(setPlotMs), yearPlot = median(yearPlotMs);
    std::printf("Stations window shown with its list (%lld stations), median of 5: %8.1f ms (goal <= 200 ms)\n",
                qlonglong(rows), median(windowMs));
    std::printf("  ... and every station's health marks (last 30 days) filled in, median of 5: %8.1f ms\n", median(marksMs));
    std::printf("plot window of the 15001-record set, median of 5: %8.1f ms (%lld battery points)\n", setPlot,
                qlonglong(setShown.curve(Reading::Battery)->pointCount()));
    // The ratio is the station-year's median plot time divided by the set's median plot time.
    std::printf("plot window of one station-year (%d records, %lld battery points), median of 5: %8.1f ms = %.1f x "
                "the set's (goal <= 300 ms and <= 10x)\n",
                yearShown.records, qlonglong(yearShown.curve(Reading::Battery)->pointCount()), yearPlot, yearPlot / setPlot);
    std::printf("  the station-year's curves alone, read from the archive and thinned to 770 columns, median of 5: %8.1f ms\n",
                median(yearCurvesMs));
    std::printf("health marks of one station-year, median of 5: %8.1f ms\n", median(yearHealthMs));
    std::printf("plot window of one station's whole history (%d records, %lld battery points), once: %8.1f ms\n",
                historyShown.records, qlonglong(historyShown.curve(Reading::Battery)->pointCount()), historyPlotMs);
    std::printf("health marks of one station's whole history, once: %8.1f ms\n", historyHealthMs);
    // Bytes per record are taken over the reopened count, so the fresh sets are included.
    std::printf("on disk: %.1f bytes per record (%lld bytes, %lld records)\n", double(diskBytes(path)) / double(totalAfter),
                qlonglong(diskBytes(path)), qlonglong(totalAfter));
    return 0;
}
