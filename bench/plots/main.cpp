// Plot window and readings export benchmark, each measured side by side in one run:
//  - the plot window with 15001 records, built and shown (offscreen), as a multiple of the log
//    table window's own open time (goal <= 10x and <= 250 ms), and the curve building alone;
//  - exporting the 15001 records as decoded CSV, as a multiple of `cp` of the log file
//    (goal <= 10x).
#include "ground/message_box.h"
#include "ground/operator.h"
#include "logs/log_store.h"
#include "logview/grid_form.h"
#include "logview/plot_form.h"
#include "logview/plot_series.h"
#include "logview/readings_export.h"
#include "record_generator.h"
#include "bench_support.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRuns = 7;

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("logs.csv"));
    // The store is filled directly with the same records written to the file, so the plot and
    // export runs need no file loader.
    LogStore store;
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        int i = 0;
        for (const QByteArray &record :
             generateRecords(7, LogStore::Capacity, "60001", QDateTime(QDate(2026, 3, 1), QTime(0, 0)))) {
            file.write(record + "\r\n");
            // Entry i gets the record as Latin-1 text without its CR LF.
            store.setEntry(i++, QString::fromLatin1(record));
        }
        // The count is set once, after the loop; LogStore::Capacity records fit in qint16.
        store.setCount(qint16(i));
    }
    const MonthTable months = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    BenchOperator op;

    std::vector<double> table, plots, build;
    qsizetype points = 0;
    // Each run times the log table, the plot window and the curve building alone, so the plot
    // window is compared with a table opened under the same conditions.
    for (int i = 0; i < kRuns; ++i) {
        table.push_back(timed([&] {
            GridForm form(store, months);
            form.show();
            QApplication::processEvents();
            form.grid()->viewport()->repaint();
        }));
        plots.push_back(timed([&] {
            PlotForm form(store, op, dir.path());
            form.show();
            QApplication::processEvents();
            // A window whose lines are not yet laid out is only reported; its time is still
            // recorded.
            if (!form.laidOut())
                std::fprintf(stderr, "the plot lines were not drawn within the measured time\n");
            for (QChartView *view : form.views())
                view->viewport()->repaint();
        }));
        build.push_back(timed([&] {
            const PlotSet set = buildPlotSet(store);
            // Reset on every run, so the printed total is the point count of one build, not a sum
            // over seven.
            points = 0;
            for (const PlotCurve &c : set.curves)
                points += c.pointCount();
        }));
    }
    const double tableMs = median(table), plotsMs = median(plots), buildMs = median(build);
    std::printf("plots: %d records, %lld points in 15 curves (median of %d runs)\n", int(store.count()),
                static_cast<long long>(points), kRuns);
    // For example a table shown in 20 ms and a plot window in 150 ms print 7.5 x the table, within
    // both goals.
    std::printf("  log table shown %.2f ms; plot window shown %.2f ms = %.1f x the table (goal <= 10x, <= 250 ms)\n",
                tableMs, plotsMs, plotsMs / tableMs);
    std::printf("  curves built alone %.2f ms\n", buildMs);

    std::vector<double> cp, exported;
    const QString csv = dir.filePath(QStringLiteral("readings.csv"));
    for (int i = 0; i < kRuns; ++i) {
        const QString copy = dir.filePath(QStringLiteral("copy.csv"));
        cp.push_back(timed([&] { QProcess::execute(QStringLiteral("cp"), {source, copy}); }));
        exported.push_back(timed([&] {
            // A failed export is reported, yet its time is still kept among the runs.
            if (!writeReadingsCsv(op, store, csv))
                std::fprintf(stderr, "the export failed\n");
        }));
    }
    const double cpMs = median(cp), exportMs = median(exported);
    // The CSV size is read after the loop, from the file written by the last export.
    std::printf("export: log file %lld bytes, CSV %lld bytes\n", static_cast<long long>(QFileInfo(source).size()),
                static_cast<long long>(QFileInfo(csv).size()));
    std::printf("  cp %.2f ms; export %.2f ms = %.2f x cp (goal <= 10x)\n", cpMs, exportMs, exportMs / cpMs);
    return 0;
}
