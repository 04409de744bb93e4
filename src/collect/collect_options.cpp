#include "collect/collect_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

ParsedCommandLine parseCollectCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Collects the logs of one or more soil loggers without a window: for each port a status scan,\n"
        "a download (with retries, the download journal and resume), a log file in the data folder\n"
        "under the usual upload name, read back and compared; then, on request, a clock set, an erase\n"
        "and an upload. Several ports are collected at once.\n"
        "Exit status: 0 when every logger was collected, 1 when some failed, 2 for a usage error."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Write the log files into this folder instead of the data folder."),
                                 QStringLiteral("dir"));
    const QCommandLineOption sync(QStringLiteral("sync-clock"),
                                  QStringLiteral("Set the logger's clock when it differs from this PC's."));
    const QCommandLineOption erase(QStringLiteral("erase"),
                                   QStringLiteral("Erase the logger's logs once the saved file was read back and matched."));
    const QCommandLineOption upload(QStringLiteral("upload"),
                                    QStringLiteral("Send the log file to the FTP server of the settings file."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print one JSON object per logger."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("No progress on standard error; failures are still told."));
    const QCommandLineOption retries(QStringLiteral("retries"),
                                     QStringLiteral("Extra rounds of re-sends before a silent logger is given up "
                                                    "(default 2)."),
                                     QStringLiteral("n"), QStringLiteral("2"));
    parser.addOptions({help, version, out, sync, erase, upload, json, quiet, retries});
    parser.addPositionalArgument(QStringLiteral("PORT"),
                                 QStringLiteral("A serial device (/dev/ttyUSB0) or COMn, mapped through the "
                                                "settings file's [PORTS] section."),
                                 QStringLiteral("PORT..."));

    ParsedCommandLine parsed;
    const QString name = QStringLiteral("logger-collect");
    if (!parser.parse(arguments)) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": ") + parser.errorText()
                    + QStringLiteral("\nTry 'logger-collect --help'.\n");
        return parsed;
    }
    if (parser.isSet(help)) {
        parsed.text = parser.helpText();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.text = name + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return parsed;
    }
    bool retriesOk = false;
    const int retryRounds = parser.value(retries).toInt(&retriesOk);
    if (!retriesOk || retryRounds < 0 || retryRounds > 100) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": --retries takes a whole number from 0 to 100\n");
        return parsed;
    }
    if (parser.positionalArguments().isEmpty()) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": no port given\nTry 'logger-collect --help'.\n");
        return parsed;
    }
    if (parser.isSet(out) && parser.value(out).isEmpty()) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": --out needs a folder\n");
        return parsed;
    }

    CollectOptions &o = parsed.options;
    o.ports = parser.positionalArguments();
    o.outDir = parser.value(out);
    o.syncClock = parser.isSet(sync);
    o.erase = parser.isSet(erase);
    o.upload = parser.isSet(upload);
    o.json = parser.isSet(json);
    o.quiet = parser.isSet(quiet);
    o.retries = retryRounds;
    parsed.run = true;
    return parsed;
}
