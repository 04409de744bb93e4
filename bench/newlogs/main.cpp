// The second collection of an unchanged logger, timed: logger-collect --new-only as a real process
// against a simulated logger paced at 9600 baud, which holds 15000 records: the 14904 of its first
// collection and 96 logged since. The first collection is made unpaced (its time is not the point),
// and fills the station archive. Prints the time of the second collection, the records it asked
// for, and the line time a full read of the logger would take, computed from the characters a
// request and its record take at 9600 baud.
#include "logger_simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kCharSeconds = 10.0 / 9600.0;

QJsonObject collect(const QStringList &arguments, double *seconds)
{
    QProcess collector;
    QElapsedTimer timer;
    timer.start();
    collector.start(QStringLiteral(LOGGER_COLLECT_PATH), arguments);
    if (!collector.waitForFinished(30 * 60 * 1000) || collector.exitCode() != 0) {
        std::fprintf(stderr, "logger-collect failed (%d): %s%s\n", collector.exitCode(),
                     collector.readAllStandardOutput().constData(), collector.readAllStandardError().constData());
        return {};
    }
    *seconds = double(timer.nsecsElapsed()) / 1e9;
    return QJsonDocument::fromJson(collector.readAllStandardOutput().trimmed()).object();
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int logged = argc > 2 ? std::max(1, std::atoi(argv[2])) : 96;
    const int held = (argc > 1 ? std::max(2, std::atoi(argv[1])) : 15000) - logged;

    QTemporaryDir scratch;
    qputenv("HOME", scratch.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (scratch.path() + QStringLiteral("/state")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/data")).toLocal8Bit());

    // The first visit: the logger as it was, read whole.
    SimOptions first;
    first.records = held;
    LoggerSimulator before(first);
    if (!before.start())
        return 1;
    double firstSeconds = 0;
    const QJsonObject one = collect({QStringLiteral("--quiet"), QStringLiteral("--json"), QStringLiteral("--new-only"),
                                     QStringLiteral("--out"), scratch.path() + QStringLiteral("/first"),
                                     before.devicePath()},
                                    &firstSeconds);
    if (one.value(QLatin1String("records")).toInt() != held || !one.value(QLatin1String("archived")).toBool()) {
        std::fprintf(stderr, "the first collection did not fill the archive\n");
        return 1;
    }

    // The second visit: the same logger (the same series of records), `logged` more, at 9600 baud.
    SimOptions second = first;
    second.records = held + logged;
    second.baud = 9600;
    LoggerSimulator after(second);
    if (!after.start())
        return 1;
    double seconds = 0;
    const QJsonObject two = collect({QStringLiteral("--quiet"), QStringLiteral("--json"), QStringLiteral("--new-only"),
                                     QStringLiteral("--out"), scratch.path() + QStringLiteral("/second"),
                                     after.devicePath()},
                                    &seconds);
    const int read = two.value(QLatin1String("records")).toInt();
    const int asked = int(after.commands().filter(QStringLiteral("*EVENT,")).size());

    // A full read at 9600 baud: every record's request and reply on the line, one after another.
    double fullLine = 0;
    for (int i = 0; i < held + logged; ++i)
        fullLine += double(QByteArray("*EVENT,").size() + QByteArray::number(i).size() + 1
                           + after.records()[size_t(i)].size())
                  * kCharSeconds;

    std::printf("first collection, %d records unpaced: %.2f s\n", held, firstSeconds);
    std::printf("second collection at 9600 baud, %d records of which %d new: %.2f s (goal < 15 s)\n", held + logged,
                logged, seconds);
    std::printf("  records in the set: %d; record requests sent: %d (%s)\n", read, asked,
                qPrintable(two.value(QLatin1String("new_logs")).toString()));
    std::printf("  a full read of %d records at 9600 baud takes at least %.0f s of line time: %.0fx the second "
                "collection\n",
                held + logged, fullLine, fullLine / seconds);
    return read == logged && seconds < 15.0 ? 0 : 1;
}
