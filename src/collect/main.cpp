// logger-collect: collects soil loggers without a window, for cron, timers and scripts.
#include "archive/archive_path.h"
#include "archive/download_archive.h"
#include "archive/log_file_import.h"
#include "archive/station_archive.h"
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

void put(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int terminalWidth()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col - 1;
    return 79;
}

// Exit statuses beside 0 (all done), 1 (some logger or file failed) and 2 (usage).
constexpr int kArchiveUnusable = 3;

// --archive-only: a folder of log files into the station archive; no port is opened.
int importIntoArchive(const CollectOptions &options)
{
    const QString prefix = QStringLiteral("logger-collect: ");
    QString path = options.archivePath;
    if (path.isEmpty()) {
        const ArchiveLocation where = archiveLocation();
        if (where.path.isEmpty()) {
            put(stderr, prefix + where.problem + QLatin1Char('\n'));
            return kArchiveUnusable;
        }
        path = where.path;
    }
    StationArchive archive;
    if (!archive.open(path)) {
        put(stderr, prefix + archive.error() + QStringLiteral(" Nothing was imported.\n"));
        return kArchiveUnusable;
    }

    const bool terminal = isatty(STDERR_FILENO) == 1;
    const bool showProgress = !options.quiet;
    // Each file is told once it is done, the progress before the next.
    auto tell = [&](const FileImportResult &r) {
        if (terminal && showProgress)
            put(stderr, QStringLiteral("\r\033[K"));
        const bool failed = r.outcome == FileImportOutcome::Skipped || r.outcome == FileImportOutcome::Failed;
        if (failed)
            put(stderr, prefix + importLine(r) + QLatin1Char('\n'));
        if (options.json)
            put(stdout, QString::fromUtf8(importJson(r)) + QLatin1Char('\n'));
        else if (!failed)
            put(stdout, importLine(r) + QLatin1Char('\n'));
    };
    LogFileImport import(archive);
    const FolderImportSummary summary =
        import.importFolder(options.importFolder, [&](const FolderImportProgress &at) {
            if (at.lastDone)
                tell(*at.lastDone);
            if (!showProgress || at.file.isEmpty())
                return true;
            if (terminal)
                put(stderr, QStringLiteral("\r\033[K") + importProgressBar(at, terminalWidth()));
            else
                put(stderr, importProgressLine(at) + QLatin1Char('\n'));
            return true;
        });
    if (terminal && showProgress)
        put(stderr, QStringLiteral("\r\033[K"));
    const QString totals = importSummaryLine(summary) + QLatin1Char('\n');
    if (!summary.error.isEmpty())
        put(stderr, prefix + totals);
    else if (!options.json)
        put(stdout, totals);
    else if (showProgress)
        put(stderr, totals);

    if (summary.archiveStopped)
        return kArchiveUnusable;
    return summary.complete() ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    setUpProcess();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("logger-collect"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LOGGER_VERSION));

    const ParsedCommandLine parsed = parseCollectCommandLine(QCoreApplication::arguments());
    if (!parsed.run) {
        put(parsed.exitStatus == 0 ? stdout : stderr, parsed.text);
        return parsed.exitStatus;
    }
    const CollectOptions &options = parsed.options;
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

    if (!options.importFolder.isEmpty())
        return importIntoArchive(options);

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
    if (options.upload && !passwordFile.isEmpty()) {
        QString value;
        QString error;
        if (!readPasswordFile(passwordFile, &value, &error)) {
            put(stderr, QStringLiteral("logger-collect: ") + error + QLatin1Char('\n'));
            return 2;
        }
        password.provide(value);
    }
    if (!options.outDir.isEmpty() && !QDir().mkpath(options.outDir)) {
        put(stderr, QStringLiteral("logger-collect: cannot create the folder %1\n").arg(options.outDir));
        return 1;
    }

    SystemClock clock;
    const bool terminal = isatty(STDERR_FILENO) == 1;
    QList<LoggerCollection *> collections;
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

    bool allCollected = true;
    for (const LoggerCollection *c : collections)
        allCollected = allCollected && c->result().ok();
    return allCollected ? 0 : 1;
}
