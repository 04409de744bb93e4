/*
 * Reads the collector's command line into CollectOptions, and finds and reads the FTP password
 * file for an unattended run. parseCollectCommandLine checks in a fixed order: parse errors, help,
 * version, the numeric ranges, the password file, the port listing, and then the ports and output
 * folder. It returns at the first check that settles the result, with exit status 2 for every
 * usage error. credentialPasswordFile only locates the systemd credential's file, which
 * readPasswordFile can then read like any other password file.
 */
#include "collect/collect_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

ParsedCommandLine parseCollectCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Collects the logs of one or more soil loggers without a window: for each port a status scan,\n"
        "a download (with retries, the download journal and resume), a log file in the data folder\n"
        "under the usual upload name, read back and compared; then, on request, a clock set, an erase\n"
        "and an upload. Several ports are collected at once.\n"
        "Exit status: 0 when every logger was collected, 1 when some failed, 2 for a usage error."));
    // Help and version are plain options rather than addHelpOption()/addVersionOption(), and
    // parse() is used instead of process(), so nothing is printed and nothing exits here; the
    // caller gets the text and the status.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Write the log files into this folder instead of the data folder."),
                                 QStringLiteral("dir"));
    const QCommandLineOption sync(QStringLiteral("sync-clock"),
                                  QStringLiteral("Set the logger's clock when it differs from this PC's."));
    const QCommandLineOption erase(QStringLiteral("erase"),
                                   QStringLiteral("Erase the logger's logs once the saved file was read back and matched."));
    const QCommandLineOption eraseAfterUpload(
        QStringLiteral("erase-after-upload"),
        QStringLiteral("Send the log file to the FTP server, and erase the logger's logs only once the server\n"
                       "holds the whole file (its size checked), as --erase does after the read-back."));
    const QCommandLineOption upload(QStringLiteral("upload"),
                                    QStringLiteral("Send the log file to the FTP server of the settings file."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print one JSON object per logger."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("No progress on standard error; failures are still told."));
    // With a default value, value() returns "2" when the option is absent, so the range check
    // below always has text to convert.
    const QCommandLineOption retries(QStringLiteral("retries"),
                                     QStringLiteral("Extra rounds of re-sends before a silent logger is given up "
                                                    "(default 2)."),
                                     QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption passwordFile(
        QStringLiteral("password-file"),
        QStringLiteral("Read the FTP password from the first line of this file (readable by its owner only).\n"
                       "Without it: the credential \"ftp-password\" of a systemd service (LoadCredential=),\n"
                       "then the settings file's Password= line, then the keyring."),
        QStringLiteral("file"));
    const QCommandLineOption stall(QStringLiteral("stall-timeout"),
                                   QStringLiteral("Seconds without a sign of life from a logger before it is given up "
                                                  "(default 30)."),
                                   QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption listPorts(
        QStringLiteral("list-ports"),
        QStringLiteral("Print the serial devices present, each by the name that finds it again in any USB "
                       "socket (/dev/serial/by-id/...), and collect nothing. With --json, one object each."));
    const QCommandLineOption newOnly(
        QStringLiteral("new-only"),
        QStringLiteral("Read only the logs the station archive does not hold yet, once the logger's log before\n"
                       "them, read again, is the archive's; otherwise read them all, and say why."));
    parser.addOptions({help, version, out, sync, erase, eraseAfterUpload, upload, passwordFile, json, quiet, retries,
                       stall, listPorts, newOnly});
    parser.addPositionalArgument(QStringLiteral("PORT"),
                                 QStringLiteral("A serial device (/dev/serial/by-id/..., /dev/ttyUSB0) or COMn, "
                                                "mapped through the settings file's [PORTS] section."),
                                 QStringLiteral("PORT..."));

    ParsedCommandLine parsed;
    const QString name = QStringLiteral("logger-collect");
    // parse() fails on an unknown option or an option missing its value; the parser's errorText()
    // leads the message.
    if (!parser.parse(arguments)) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": ") + parser.errorText()
                    + QStringLiteral("\nTry 'logger-collect --help'.\n");
        return parsed;
    }
    if (parser.isSet(help)) {
        // The parser names the program by the path it was started with.
        parsed.text = parser.helpText();
        const QString usage = QStringLiteral("Usage: ");
        // Without a QCoreApplication there are no arguments to read, and the help text stays as
        // the parser wrote it.
        const QString started = QCoreApplication::instance() ? QCoreApplication::arguments().value(0) : QString();
        // For example, started as /usr/bin/logger-collect, the help begins "Usage:
        // /usr/bin/logger-collect", and the path is replaced in place to give "Usage:
        // logger-collect".
        if (!started.isEmpty() && parsed.text.startsWith(usage + started))
            parsed.text.replace(usage.size(), started.size(), name);
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.text = name + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return parsed;
    }
    bool retriesOk = false;
    const int retryRounds = parser.value(retries).toInt(&retriesOk);
    // Text that is not a whole number, such as "2.5", or a value outside 0 to 100 is a usage
    // error; 0 is accepted and means no extra rounds.
    if (!retriesOk || retryRounds < 0 || retryRounds > 100) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": --retries takes a whole number from 0 to 100\n");
        return parsed;
    }
    bool stallOk = false;
    const int stallSeconds = parser.value(stall).toInt(&stallOk);
    // Zero is refused: a logger must be allowed at least one second of silence.
    if (!stallOk || stallSeconds < 1 || stallSeconds > 3600) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": --stall-timeout takes a whole number of seconds from 1 to 3600\n");
        return parsed;
    }
    // An empty value, such as "--password-file=", is a usage error instead of falling back to the
    // other password sources.
    if (parser.isSet(passwordFile) && parser.value(passwordFile).isEmpty()) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": --password-file needs a file\n");
        return parsed;
    }
    // The port listing is settled before ports are required, because it takes none; only --json is
    // carried over, and every other option keeps its default.
    if (parser.isSet(listPorts)) {
        if (!parser.positionalArguments().isEmpty()) {
            parsed.exitStatus = 2;
            parsed.text = name + QStringLiteral(": --list-ports collects nothing: give it no port\n");
            return parsed;
        }
        parsed.options.listPorts = true;
        parsed.options.json = parser.isSet(json);
        parsed.run = true;
        return parsed;
    }
    if (parser.positionalArguments().isEmpty()) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": no port given\nTry 'logger-collect --help'.\n");
        return parsed;
    }
    // Checked only once ports are known to be present, so a missing port is the error reported
    // first.
    if (parser.isSet(out) && parser.value(out).isEmpty()) {
        parsed.exitStatus = 2;
        parsed.text = name + QStringLiteral(": --out needs a folder\n");
        return parsed;
    }

    CollectOptions &o = parsed.options;
    o.ports = parser.positionalArguments();
    o.outDir = parser.value(out);
    o.syncClock = parser.isSet(sync);
    // Read before erase and upload because it turns both on: --erase-after-upload alone leaves
    // erase, upload and eraseAfterUpload all true.
    o.eraseAfterUpload = parser.isSet(eraseAfterUpload);
    o.newOnly = parser.isSet(newOnly);
    o.erase = parser.isSet(erase) || o.eraseAfterUpload;
    o.upload = parser.isSet(upload) || o.eraseAfterUpload;
    o.json = parser.isSet(json);
    o.quiet = parser.isSet(quiet);
    o.retries = retryRounds;
    o.stallSeconds = stallSeconds;
    // Empty when the option is absent, which CollectOptions reads as using the service's
    // credential or the settings.
    o.passwordFile = parser.value(passwordFile);
    parsed.run = true;
    return parsed;
}

bool readPasswordFile(const QString &path, QString *password, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString());
        return false;
    }
    // The file is opened first, so an unreadable file is reported as such; only then are the
    // permissions checked. Only ReadOther is tested.
    if (QFileInfo(path).permissions() & QFileDevice::ReadOther) {
        *error = QStringLiteral("the password file %1 can be read by every user of this machine: make it readable "
                                "by its owner only (chmod 600)")
                     .arg(path);
        return false;
    }
    // The read is capped at 4096 bytes. One trailing '\n' and then one '\r' are removed, so both
    // "\n" and "\r\n" endings go, while spaces stay part of the password.
    QByteArray line = file.readLine(4096);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    // An empty file, or one whose first line is blank, holds no password.
    if (line.isEmpty()) {
        *error = QStringLiteral("the password file %1 holds no password on its first line").arg(path);
        return false;
    }
    *password = QString::fromUtf8(line);
    return true;
}

QString credentialPasswordFile()
{
    // systemd sets CREDENTIALS_DIRECTORY for a service that has credentials. Without it, or
    // without an ftp-password file inside it, the empty text is returned.
    const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (folder.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(QStringLiteral("ftp-password"));
    return QFileInfo::exists(path) ? path : QString();
}
