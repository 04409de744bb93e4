// logger-collect: collects soil loggers without a window, for cron, timers and scripts.
#include "archive/download_archive.h"
#include "collect/collect_options.h"
#include "collect/collect_report.h"
#include "collect/logger_collection.h"
#include "collect/port_listing.h"
#include "ground/clock.h"
#include "ground/globals.h"
#include "ground/ftp_password.h"
#include "ground/password_keeper.h"
#include "ground/process_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Text is converted to the local 8-bit encoding and flushed at once, so lines on stdout and stderr
// appear in the order they were written, even when the streams go to pipes or files.
void put(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Asks the terminal on stderr for its width and leaves one column spare so the bar never wraps;
// when the ioctl fails or the terminal has 20 columns or fewer, it uses 79.
int terminalWidth()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col - 1;
    return 79;
}

}  // namespace

int main(int argc, char *argv[])
{
    setUpProcess();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("logger-collect"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LOGGER_VERSION));

    const ParsedCommandLine parsed = parseCollectCommandLine(QCoreApplication::arguments());
    // Help, version or a parse error: the text goes to stdout when the exit status is 0, and to
    // stderr otherwise.
    if (!parsed.run) {
        put(parsed.exitStatus == 0 ? stdout : stderr, parsed.text);
        return parsed.exitStatus;
    }
    const CollectOptions &options = parsed.options;
    // Listing ports ends the run without collecting anything, with status 0 even when no device is
    // found.
    if (options.listPorts) {
        const QList<SerialDevice> devices = SystemSerialDevices().devices();
        if (options.json)
            put(stdout, QString::fromUtf8(portListJson(devices)));
        else if (devices.isEmpty())
            put(stderr, QStringLiteral("logger-collect: no serial devices found\n"));
        else
            put(stdout, portListText(devices));
        return 0;
    }

    AppSettings settings;
    // The keyring is asked only when an upload needs the password, never just to collect, and
    // only read: nobody is there to be told a default was used, or to answer its prompts.
    SystemKeyring keyring;
    FtpPassword password(settings);
    password.setUnattended(true);
    password.setKeeper(&keyring);
    InitGlobals(settings, &password);
    // A password handed over by the operator wins over the settings file and the keyring.
    const QString passwordFile = options.passwordFile.isEmpty() ? credentialPasswordFile() : options.passwordFile;
    // The password file is read only when uploads are asked for; if it cannot be read, the run
    // stops with status 2 before any logger is touched.
    if (options.upload && !passwordFile.isEmpty()) {
        QString value;
        QString error;
        if (!readPasswordFile(passwordFile, &value, &error)) {
            put(stderr, QStringLiteral("logger-collect: ") + error + QLatin1Char('\n'));
            return 2;
        }
        password.provide(value);
    }
    // The output folder is made before any collection starts; if it cannot be made, the run exits
    // with status 1.
    if (!options.outDir.isEmpty() && !QDir().mkpath(options.outDir)) {
        put(stderr, QStringLiteral("logger-collect: cannot create the folder %1\n").arg(options.outDir));
        return 1;
    }

    SystemClock clock;
    // A terminal on stderr gets one redrawn bar for all loggers; anything else gets a plain line
    // at each phase change.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    QList<LoggerCollection *> collections;
    // Counts the collections not yet finished; the last one to finish quits the event loop.
    int running = 0;
    // One archive for the run: its collections merge one after another, never against each other.
    const std::unique_ptr<DownloadArchive> archive = DownloadArchive::fromSettings();
    for (const QString &port : options.ports) {
        auto *c = new LoggerCollection(port, collectDevice(port, settings), options, settings, clock,
                                      options.upload ? &password : nullptr, &app);
        c->stallTimeoutMs = options.stallSeconds * 1000;
        c->archive = archive.get();
        collections << c;
        ++running;
        if (!options.quiet && !terminal) {
            QObject::connect(c, &LoggerCollection::phaseChanged, c, [c, port](LoggerCollection::Phase phase) {
                if (phase != LoggerCollection::Phase::Done)
                    put(stderr, phaseLine(port, phase, *c) + QLatin1Char('\n'));
            });
        }
        // The bar's line is cleared first so a result never lands in the middle of it; failures
        // always go to stderr, while stdout gets JSON for every logger, or the plain line for
        // collected ones only.
        QObject::connect(c, &LoggerCollection::finished, &app, [&running, c, &options, terminal] {
            const CollectResult &r = c->result();
            if (terminal && !options.quiet)
                put(stderr, QStringLiteral("\r\033[K"));
            if (!r.ok())
                put(stderr, QStringLiteral("logger-collect: ") + resultLine(r) + QLatin1Char('\n'));
            if (options.json)
                put(stdout, QString::fromUtf8(resultJson(r)) + QLatin1Char('\n'));
            else if (r.ok())
                put(stdout, resultLine(r) + QLatin1Char('\n'));
            if (--running == 0)
                QCoreApplication::quit();
        });
    }

    // Every 200 ms the bar is redrawn over itself: "\r" returns to the line's start and "\033[K"
    // erases the rest of it.
    QTimer bar;
    if (terminal && !options.quiet) {
        QObject::connect(&bar, &QTimer::timeout, &app, [&collections] {
            put(stderr, QStringLiteral("\r\033[K") + progressBar(collections, terminalWidth()));
        });
        bar.start(200);
    }

    // Every collection starts at once; each runs on its own port at its own pace.
    for (LoggerCollection *c : collections)
        QTimer::singleShot(0, c, &LoggerCollection::start);
    QCoreApplication::exec();
    if (terminal && !options.quiet)
        put(stderr, QStringLiteral("\r\033[K"));

    // The status is 0 only when every logger's result has no error.
    bool allCollected = true;
    for (const LoggerCollection *c : collections)
        allCollected = allCollected && c->result().ok();
    return allCollected ? 0 : 1;
}
