// Log file and log table benchmark, each measured side by side in one run:
//  - loading a 15001-line log file into the store, and saving it, as multiples of `cp` of the
//    same file (goal <= 10x);
//  - building and showing the table of 15001 records (offscreen) as a fraction of an eager
//    QTableWidget fill of the same cell texts (goal <= 1/20).
#include "ground/clock.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/operator.h"
#include "logger/logger_session.h"
#include "logger/serial_com_port.h"
#include "logs/log_file_commands.h"
#include "logs/log_store.h"
#include "logview/grid_form.h"
#include "logview/log_cells.h"
#include "logview/log_file_save.h"
#include "record_generator.h"
#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    // The offscreen platform is set only when the caller has chosen none, and it must be set
    // before QApplication is constructed, which reads it at start.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRuns = 7;

    QTemporaryDir dir;
    // Points the configuration folder into the temporary folder, so any configuration the commands
    // read or write stays inside it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    const QString source = dir.filePath(QStringLiteral("logs.csv"));
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        // Writes LogStore::Capacity generated records, each ended by CR LF, so the file has
        // exactly as many lines as the store can hold; the check after the runs relies on this.
        for (const QByteArray &record :
             generateRecords(7, LogStore::Capacity, "60001", QDateTime(QDate(2026, 3, 1), QTime(0, 0))))
            file.write(record + "\r\n");
    }
    // The size is read after the block has closed the file, so every written byte is counted.
    const qint64 bytes = QFileInfo(source).size();

    BenchOperator op;
    op.openPath = source;
    SystemClock clock;
    AppSettings settings;
    settings.DataPath = dir.path() + QLatin1Char('/');
    // Thirteen entries with a placeholder first, so the month names sit at indexes 1 to 12.
    settings.MonthNames = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    LogStore store;
    MainControls controls;
    SerialComPort port([](int) { return QString(); });
    LoggerSession session(port, op, clock, settings, store, controls);
    LogFileCommands files(op, clock, settings, store, controls, session);
    controls.FTPFname = QStringLiteral("saved.csv");

    std::vector<double> cp, load, save;
    // Each run times cp, load and save one after another, so the three medians come from runs made
    // under the same conditions; the copy is overwritten every run.
    for (int i = 0; i < kRuns; ++i) {
        const QString copy = dir.filePath(QStringLiteral("copy.csv"));
        cp.push_back(timed([&] { QProcess::execute(QStringLiteral("cp"), {source, copy}); }));
        load.push_back(timed([&] { files.OpenFile_Click(); }));
        save.push_back(timed([&] { SaveLogFile(SaveMode::Direct, op, settings, store, controls); }));
    }
    // The ratios mean nothing if the load stopped early, so a store short of Capacity records ends
    // the benchmark with status 1.
    if (store.count() != LogStore::Capacity) {
        std::fprintf(stderr, "the load did not take every line\n");
        return 1;
    }
    // Medians of seven runs; for example cp 2 ms and load 15 ms print 7.50 x cp, within the 10x
    // goal.
    const double cpMs = median(cp), loadMs = median(load), saveMs = median(save);
    std::printf("log file: %d lines, %lld bytes (median of %d runs)\n", int(store.count()),
                static_cast<long long>(bytes), kRuns);
    std::printf("  cp %.2f ms; load %.2f ms = %.2f x cp; save %.2f ms = %.2f x cp (goal <= 10x)\n", cpMs, loadMs,
                loadMs / cpMs, saveMs, saveMs / cpMs);

    std::vector<double> lazy, eager;
    for (int i = 0; i < 3; ++i) {
        lazy.push_back(timed([&] {
            // The form is built, shown and destroyed inside the timed lambda, so all of these
            // count in its time.
            GridForm form(store, settings.MonthNames);
            form.show();
            QApplication::processEvents();
            // repaint paints synchronously, so the time includes the drawing of the visible rows
            // and not only a scheduled update.
            form.grid()->viewport()->repaint();
        }));
        eager.push_back(timed([&] {
            // The baseline makes one QTableWidgetItem for every cell, store.count() times
            // LogColumnCount items, from the same texts logRowTexts gives the lazy table.
            QTableWidget table(store.count(), LogColumnCount);
            for (int r = 0; r < store.count(); ++r) {
                const LogRow row = logRowTexts(r, store.entry(r), settings.MonthNames);
                for (int c = 0; c < LogColumnCount; ++c) {
                    auto *item = new QTableWidgetItem(row[size_t(c)]);
                    item->setTextAlignment(Qt::AlignCenter);
                    table.setItem(r, c, item);
                }
            }
            table.show();
            QApplication::processEvents();
            table.viewport()->repaint();
        }));
    }
    const double lazyMs = median(lazy), eagerMs = median(eager);
    // The ratio is printed as 1/N with N = eager / lazy; eager 400 ms and lazy 10 ms print 1/40,
    // which meets the 1/20 goal.
    std::printf("log table: %d rows; shown in %.2f ms; eager QTableWidget fill %.2f ms; ratio 1/%.0f (goal <= 1/20)\n",
                int(store.count()), lazyMs, eagerMs, eagerMs / lazyMs);
    return 0;
}
