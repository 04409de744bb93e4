// logger-sim: a field logger on a pseudo-terminal, for the demo, the tests and the benchmarks.
#include "logger_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

// Parses the options, starts the simulator, prints the device path and then waits for signals
// until told to stop.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("logger-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates a soil logger on a pseudo-terminal and prints the device path to open.\n"
        "It answers identity, clock, log count, record, clear, restore and clock-set commands\n"
        "with realistic records that are the same for the same seed. It runs until interrupted."));
    parser.addHelpOption();
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the records (default 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption records(QStringLiteral("records"),
                                     QStringLiteral("Number of stored logs (default 57, at most 15001)."),
                                     QStringLiteral("n"), QStringLiteral("57"));
    const QCommandLineOption id(QStringLiteral("id"),
                                QStringLiteral("Identity field; its last five characters are the logger ID "
                                               "(default SN0060001)."),
                                QStringLiteral("text"), QStringLiteral("SN0060001"));
    const QCommandLineOption offset(QStringLiteral("clock-offset"),
                                    QStringLiteral("Logger clock minus PC clock, in seconds (default 0)."),
                                    QStringLiteral("seconds"), QStringLiteral("0"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing."));
    const QCommandLineOption drop(QStringLiteral("drop"), QStringLiteral("Leave out every n-th reply."),
                                  QStringLiteral("n"));
    const QCommandLineOption garble(QStringLiteral("garble"),
                                    QStringLiteral("Garble the command word of every n-th reply."),
                                    QStringLiteral("n"));
    const QCommandLineOption split(QStringLiteral("split"),
                                   QStringLiteral("Send every reply in n pieces, a few ms apart."),
                                   QStringLiteral("n"));
    const QCommandLineOption noise(QStringLiteral("noise"), QStringLiteral("Send this text before every reply."),
                                   QStringLiteral("text"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Pace both directions at this line rate, e.g. 9600 "
                                                 "(default: as fast as possible)."),
                                  QStringLiteral("rate"));
    const QCommandLineOption attention(QStringLiteral("attention"),
                                       QStringLiteral("Send the attention signal \"&\" this long after the start."),
                                       QStringLiteral("ms"));
    const QCommandLineOption late(QStringLiteral("late"),
                                  QStringLiteral("Answer the first request for record n only after it was sent "
                                                 "again, then answer both."),
                                  QStringLiteral("n"));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make a symbolic link to the device here."),
                                  QStringLiteral("path"));
    const QCommandLineOption faults(QStringLiteral("faults"),
                                    QStringLiteral("Records with the faults of a station in trouble: a moisture "
                                                   "sensor that reads 0 for a while, a short temperature field, "
                                                   "a date that cannot be read."));
    const QCommandLineOption holdBack(QStringLiteral("hold-back"),
                                      QStringLiteral("Hold the first answer to record n back for ms milliseconds "
                                                     "while later requests are answered (n:ms)."),
                                      QStringLiteral("n:ms"));
    const QCommandLineOption logOnSignal(QStringLiteral("log-on-signal"),
                                         QStringLiteral("Log n more records each time the signal USR1 comes, as the "
                                                        "logger would over the next hours."),
                                         QStringLiteral("n"));
    parser.addOptions({seed, records, id, offset, silent, drop, garble, split, noise, baud, attention, late, link, faults,
                       holdBack, logOnSignal});
    parser.process(app);

    SimOptions options;
    // An unreadable seed becomes 0, since toUInt returns 0 on failure.
    options.seed = parser.value(seed).toUInt();
    // Unreadable or negative counts become 0 and larger ones 15001: "--records 20000" stores
    // 15001.
    options.records = std::clamp(parser.value(records).toInt(), 0, 15001);
    options.id = parser.value(id).toLatin1();
    options.clockOffsetSeconds = parser.value(offset).toLongLong();
    options.silent = parser.isSet(silent);
    options.faults = parser.isSet(faults);
    // Options left unset read as an empty string, so these become 0, the struct's own default.
    options.dropEvery = parser.value(drop).toInt();
    options.garbleEvery = parser.value(garble).toInt();
    // "--split 0" or a negative count still sends each reply whole, as one piece.
    options.splitPieces = parser.isSet(split) ? std::max(1, parser.value(split).toInt()) : 1;
    options.noise = parser.value(noise).toLatin1();
    options.baud = parser.value(baud).toInt();
    // Unset keeps -1, the struct's default, so no attention signal is sent.
    options.attentionAfterMs = parser.isSet(attention) ? parser.value(attention).toInt() : -1;
    options.lateRecord = parser.isSet(late) ? parser.value(late).toInt() : -1;
    if (parser.isSet(holdBack)) {
        // "12:500" holds record 12 back 500 ms; "12" alone gives 0 ms, since the missing part
        // reads as empty.
        const QStringList parts = parser.value(holdBack).split(QLatin1Char(':'));
        options.holdBackRecord = parts.value(0).toInt();
        options.holdBackMs = parts.value(1).toInt();
    }

    // Wait for the end in sigwait, so the signals must be blocked before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);
    // A thread inherits the signal mask of the thread that creates it, so the simulator's thread,
    // started below, never takes these signals and sigwait here receives them all, SIGUSR1
    // included.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    LoggerSimulator sim(options);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "logger-sim: %s\n", qPrintable(error));
        return 1;
    }
    const QString linkPath = parser.value(link);
    if (!linkPath.isEmpty()) {
        // QFile::link does not overwrite, so a file or link left at this path would make it fail.
        QFile::remove(linkPath);
        if (!QFile::link(sim.devicePath(), linkPath)) {
            std::fprintf(stderr, "logger-sim: cannot link %s\n", qPrintable(linkPath));
            return 1;
        }
    }
    // The path is printed only once the pseudo-terminal is open and any link is in place, so
    // whoever reads this line can open the device at once; the flush is needed because a piped
    // stdout is fully buffered.
    std::printf("%s\n", qPrintable(sim.devicePath()));
    std::fflush(stdout);

    // Unset reads as 0: SIGUSR1 then wakes the loop but logs nothing.
    const int logMore = parser.value(logOnSignal).toInt();
    int received = 0;
    // Only SIGUSR1 keeps the loop going; SIGINT, SIGTERM, SIGHUP or a failing sigwait ends it.
    while (sigwait(&stopSignals, &received) == 0 && received == SIGUSR1) {
        if (logMore > 0) {
            sim.logMore(logMore);
            std::printf("%d records\n", sim.logCount());  // told once they are there
            std::fflush(stdout);
        }
    }
    // Stopped before the link is removed, so the link never points at a path while the simulator
    // still serves it.
    sim.stop();
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    return 0;
}
