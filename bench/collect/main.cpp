// Collector benchmark: logger-collect as a real process collecting 8 simulated loggers at once,
// each paced at 9600 baud on its own pseudo-terminal. For every logger it prints the median time
// from one record request to the next against that record's wire time (request and reply, 10 bits
// a character at 9600 baud), and for the collector its CPU time (user + system) per record.
#include "logger_simulator.h"

#include "ground/protocol.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

constexpr int kLoggers = 8;
constexpr int kRecords = 200;
// At 10 bits per character and 9600 baud, one character takes about 1.04 ms.
constexpr double kCharSeconds = 10.0 / 9600.0;

// Returns the middle value for an odd count and the mean of the middle two for an even one: {1, 3,
// 4, 9} gives 3.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The first argument is the logger count and the second the records each. atoi gives 0 for
    // non-numbers, which is raised to 1 logger; at least 2 records leave each logger one pair of
    // record requests to time.
    const int loggers = argc > 1 ? std::max(1, std::atoi(argv[1])) : kLoggers;
    const int records = argc > 2 ? std::max(2, std::atoi(argv[2])) : kRecords;

    QTemporaryDir scratch;
    // The collector process inherits these variables, so its settings and state land in the
    // scratch folder.
    qputenv("HOME", scratch.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (scratch.path() + QStringLiteral("/state")).toLocal8Bit());

    std::vector<std::unique_ptr<LoggerSimulator>> sims;
    QStringList arguments{QStringLiteral("--quiet"), QStringLiteral("--json"), QStringLiteral("--out"),
                          scratch.path() + QStringLiteral("/out")};
    for (int i = 0; i < loggers; ++i) {
        SimOptions options;
        options.seed = quint32(i + 1);
        options.records = records;
        // IDs run from SN0060010 for the first logger upward.
        options.id = QByteArray("SN00600") + QByteArray::number(10 + i);
        options.baud = 9600;
        sims.push_back(std::make_unique<LoggerSimulator>(options));
        QString error;
        if (!sims.back()->start(&error)) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
            return 1;
        }
        // Each simulator's device path becomes one more argument of the collector.
        arguments << sims.back()->devicePath();
    }

    rusage before{};
    // RUSAGE_CHILDREN covers children that have ended and been waited for, so the difference taken
    // around the run is the collector's CPU.
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess collector;
    collector.start(QStringLiteral(LOGGER_COLLECT_PATH), arguments);
    if (!collector.waitForFinished(30 * 60 * 1000) || collector.exitCode() != 0) {
        std::fprintf(stderr, "logger-collect failed (%d): %s\n", collector.exitCode(),
                     collector.readAllStandardError().constData());
        return 1;
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime)
                     - seconds(before.ru_stime);

    std::printf("%d loggers x %d records at 9600 baud, collected at once by logger-collect\n", loggers, records);
    bool allWithin = true;
    for (int i = 0; i < loggers; ++i) {
        const LoggerSimulator &sim = *sims[size_t(i)];
        const QStringList commands = sim.commands();
        const auto times = sim.commandTimes();
        std::vector<double> ratios;
        std::vector<double> measured;
        // From the request of record k to the request of record k+1: one request and one reply.
        for (int c = 0; c + 1 < commands.size(); ++c) {
            if (!commands[c].startsWith(QLatin1String("*EVENT,")) || !commands[c + 1].startsWith(QLatin1String("*EVENT,")))
                continue;
            // "*EVENT,12" followed by one last character gives k = 12: mid(7) drops the prefix and
            // chopped(1) drops the last character.
            const int k = commands[c].mid(7).chopped(1).toInt();
            // The span from request k to request k+1 holds record k's reply and the next request,
            // so both lengths count toward its wire time.
            const double wire = double(commands[c + 1].size() + sim.records()[size_t(k)].size()) * kCharSeconds;
            const double took = std::chrono::duration<double>(times[size_t(c + 1)] - times[size_t(c)]).count();
            ratios.push_back(took / wire);
            measured.push_back(took);
        }
        const double m = median(ratios);
        allWithin = allWithin && m <= 1.01;
        std::printf("  logger %d: median record %.2f ms, %.4f x its wire time (goal <= 1.01)\n", i + 1,
                    median(measured) * 1000, m);
    }
    // Divides by every requested record across all loggers.
    const int total = loggers * records;
    std::printf("collector CPU (user + sys): %.3f s for %d records = %.1f us per record\n", cpu, total,
                cpu / total * 1e6);
    std::printf("every logger within 1%% of its wire time: %s\n", allWithin ? "yes" : "no");
    return 0;
}
