// logger-collect as a real process against simulated loggers on pseudo-terminals.
#include "archive/station_archive.h"
#include "fake_ftp_server.h"
#include "ground/upload_name.h"
#include "logger_simulator.h"
#include "record_generator.h"
#include "record_generator.h"
#include "support/file_bytes.h"
#include "support/raw_archive.h"
#include "support/scratch_home.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Outcome of one logger-collect run: the exit code, or -1 when the process did not end normally (a
// crash, or a kill after the time-out), and everything it wrote on stdout and stderr.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Builds the bytes a saved log file must hold: each record the simulator lists, in order, followed
// by CR LF. records() is read at call time, so records added while the logger was read or after it
// (logDuringDownload, logMore) are included, and records stay listed after an erase even when
// logCount() is 0.
QByteArray logFileBytes(const LoggerSimulator &sim)
{
    QByteArray bytes;
    for (const QByteArray &record : sim.records())
        bytes += record + "\r\n";
    return bytes;
}

}  // namespace

class TestLoggerCollect : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchHome> m_home;

    // Output folder inside the scratch home, passed as --out; it need not exist before a run, and
    // savedFiles() then reports it as empty.
    QString outDir() const { return m_home->path(QStringLiteral("out")); }

    // Starts the binary at LOGGER_COLLECT_PATH and waits up to 120 s. On a time-out it kills the
    // process and waits for it, so the Run then carries -1 and any comparison with an expected
    // exit code fails. extraEnv is applied after the defaults, so a test can put back a variable
    // removed here, such as CREDENTIALS_DIRECTORY.
    Run collect(const QStringList &arguments, const QMap<QString, QString> &extraEnv = {})
    {
        QProcess process;
        // No session bus: the password comes from the settings file, and no keyring is touched.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        // Removed so that a credentials directory of the environment running the tests never
        // supplies a password; only the credential row of passwordOfAnUnattendedRun passes one in.
        env.remove(QStringLiteral("CREDENTIALS_DIRECTORY"));
        for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LOGGER_COLLECT_PATH), arguments);
        Run run;
        if (!process.waitForFinished(120'000)) {
            process.kill();
            process.waitForFinished();
        }
        // After a crash exitCode() has no meaning, so it is mapped to -1, a value no test expects.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Output is read only once the process has ended; QProcess keeps all of it buffered until
        // then.
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    // The FTP account of the settings file; no Password= line when `password` is null.
    bool writeAccount(const QString &server, const QString &user, const QString &password,
                      const QString &extra = QString())
    {
        QString text = QStringLiteral("[FTP SETTINGS]\nServer=%1\nUsername=%2\n").arg(server, user);
        // isNull, not isEmpty: an empty but non-null password still writes an empty Password=
        // line, so only QString() leaves the password out.
        if (!password.isNull())
            text += QStringLiteral("Password=%1\n").arg(password);
        // `extra` follows the account lines in the same section, as the CAFile= line of
        // uploadsOverTls does; the whole settings file is written again each time.
        return writeBytes(m_home->settingsFile(), (text + extra).toUtf8());
    }

    static QStringList fixtureServer()
    {
        // "port root user password tls_port ca_file" of the test's FTP server on 127.0.0.1.
        QFile info(qEnvironmentVariable("FTP_TEST_INFO"));
        // An unset or unreadable FTP_TEST_INFO gives an empty list, which is why callers check the
        // size before indexing.
        if (!info.open(QIODevice::ReadOnly))
            return {};
        // The fields are split on single blanks and known only by position: [0] port, [1] root
        // folder, [2] user, [3] password, [4] TLS port, [5] CA file.
        return QString::fromLatin1(info.readAll()).trimmed().split(QLatin1Char(' '));
    }

    static QString lastLine(const QByteArray &text)
    {
        // The trimmed text's last line; tests assert on it because the program's final message for
        // a port comes last on stderr.
        return QString::fromLocal8Bit(text.trimmed().split('\n').last());
    }

    static QStringList savedFiles(const QString &dir)
    {
        // Plain files only, sorted by name; a folder that does not exist yields an empty list,
        // which the tests read as nothing saved.
        return QDir(dir).entryList(QDir::Files, QDir::Name);
    }

private Q_SLOTS:
    // QTest calls init before each test function and before each data row, so every case gets its
    // own scratch home and no file, journal or archive of one case reaches the next.
    void init() { m_home = std::make_unique<ScratchHome>(); }
    // Dropping the ScratchHome here ends its lifetime before the next init creates a fresh one.
    void cleanup() { m_home.reset(); }

    void collectsOneLoggerEndToEnd()
    {
        SimOptions options;
        options.records = 57;
        // The logger's clock runs 10800 s ahead; the reported drift must lie within 60 s of that,
        // leaving room for the time the run takes.
        options.clockOffsetSeconds = 3 * 3600;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());

        // Without --sync-clock the drift is only measured, so clock_set stays false; without
        // --erase or --upload those stay false too.
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--out"), outDir(), sim.devicePath()});
        QCOMPARE(run.exitCode, 0);
        const QStringList files = savedFiles(outDir());
        QCOMPARE(files.size(), 1);
        // The logger's reported ID, 60001 for the default simulator, sits between underscores in
        // the saved file's name.
        QVERIFY2(files[0].contains(QLatin1String("_60001_")), qPrintable(files[0]));
        // The file holds the records exactly, each ended by CR LF, with no header or trailer.
        QCOMPARE(readBytes(outDir() + QLatin1Char('/') + files[0]), logFileBytes(sim));

        // With --json and a single port, stdout is one JSON object on one line.
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("port")).toString(), sim.devicePath());
        QCOMPARE(o.value(QLatin1String("id")).toString(), QStringLiteral("60001"));
        QCOMPARE(o.value(QLatin1String("firmware")).toString(), QStringLiteral("V2.14"));
        QCOMPARE(o.value(QLatin1String("records")).toInt(), 57);
        QCOMPARE(o.value(QLatin1String("file")).toString(), outDir() + QLatin1Char('/') + files[0]);
        QVERIFY(std::abs(o.value(QLatin1String("clock_drift_s")).toDouble() - 3 * 3600) <= 60);
        QCOMPARE(o.value(QLatin1String("clock_set")).toBool(), false);
        QCOMPARE(o.value(QLatin1String("erased")).toBool(), false);
        QCOMPARE(o.value(QLatin1String("uploaded")).toBool(), false);
        // On success the error key is there with a null value.
        QVERIFY(o.value(QLatin1String("error")).isNull());
        QCOMPARE(sim.commandCount(QStringLiteral("*CLEAR")), 0);
        QCOMPARE(sim.logCount(), 57);  // nothing erased unasked
    }

    // A cable's stable name is a link to a name the system gives it; it is taken as it is given.
    void collectsThroughAStableName()
    {
        LoggerSimulator sim;
        QVERIFY(sim.start());
        // A small /dev tree inside the scratch home, so the links need no system rights.
        const QString byId = m_home->path(QStringLiteral("dev/serial/by-id"));
        QVERIFY(QDir().mkpath(byId));
        QVERIFY(QFile::link(sim.devicePath(), m_home->path(QStringLiteral("dev/ttyUSB0"))));
        const QString cable = byId + QStringLiteral("/usb-Acme_Logger_Cable_A1B2-if00-port0");
        // A relative target, resolved from dev/serial/by-id: "../../ttyUSB0" leads to dev/ttyUSB0,
        // which in turn links to the pseudo-terminal, a chain of two links.
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), cable));

        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--out"), outDir(), cable});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        // The port is reported as given on the command line, not as the pseudo-terminal the links
        // resolve to.
        QCOMPARE(o.value(QLatin1String("port")).toString(), cable);
        QCOMPARE(o.value(QLatin1String("records")).toInt(), int(sim.records().size()));
        QCOMPARE(savedFiles(outDir()).size(), 1);
    }

    void setsAClockThatDiffers()
    {
        SimOptions options;
        options.records = 3;
        // The logger runs 600 s behind, so the drift must be near -600: abs(drift + 600) <= 60.
        options.clockOffsetSeconds = -600;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());

        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--sync-clock"), QStringLiteral("--out"),
                                 outDir(), sim.devicePath()});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        QVERIFY(std::abs(o.value(QLatin1String("clock_drift_s")).toDouble() + 600) <= 60);
        QCOMPARE(o.value(QLatin1String("clock_set")).toBool(), true);
        // After --sync-clock the simulator's clock must be within 120 s of this computer's clock.
        QVERIFY(std::abs(sim.loggerClock().secsTo(QDateTime::currentDateTime())) < 120);
    }

    void erasesOnlyAfterTheReadBack()
    {
        LoggerSimulator sim;
        QVERIFY(sim.start());

        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--erase"), QStringLiteral("--out"),
                                 outDir(), sim.devicePath()});
        QCOMPARE(run.exitCode, 0);
        const QStringList commands = sim.commands();
        // Exactly one erase command reaches the logger, however the run went.
        QCOMPARE(commands.count(QStringLiteral("*CLEAR#")), 1);
        // The erase is the last thing said: after every record was asked for and the file was saved.
        QCOMPARE(commands.last(), QStringLiteral("*CLEAR#"));
        // logCount() is what the logger still holds; after the erase it is 0, while records()
        // still lists what was logged.
        QCOMPARE(sim.logCount(), 0);
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("erased")).toBool(), true);
        // The file named in the JSON holds every record, so the erase came after a complete save.
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), logFileBytes(sim));
    }

    void collectsWhatIsLoggedDuringTheDownloadBeforeErasing()
    {
        SimOptions options;
        options.records = 40;
        options.logDuringDownload = 2;  // the station logs two readings while it is read
        // Together with logDuringDownload, two readings are added partway through the read, once
        // 20 records have gone out.
        options.logAfterRecords = 20;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());

        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--erase"), QStringLiteral("--out"), outDir(),
                                 sim.devicePath()});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        // 40 records at the scan plus the 2 logged during the read make 42: the second count
        // before the erase brings the new ones in.
        QCOMPARE(o.value(QLatin1String("records")).toInt(), 42);
        QCOMPARE(savedFiles(outDir()).size(), 1);  // the one file, written again with the whole set
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), logFileBytes(sim));
        // The erase is still the last command, after the extra records were read and the file
        // written again.
        QCOMPARE(sim.commands().last(), QStringLiteral("*CLEAR#"));
        QVERIFY(sim.commandCount(QStringLiteral("*LOAD?#")) >= 3);  // the scan, then a count before each erase try
        QCOMPARE(sim.logCount(), 0);
    }

    // A logger that passes what a set can hold while it is read is reported, and keeps every record.
    void neverErasesPastACountItCannotTake()
    {
        SimOptions options;
        options.records = 14999;
        options.logDuringDownload = 3;  // 15002 by the time the count is asked again
        options.logAfterRecords = 100;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--erase"), QStringLiteral("--out"), outDir(),
                                 sim.devicePath()});
        // A count the program cannot take ends the run with exit code 1 and no erase, yet the file
        // is still written.
        QCOMPARE(run.exitCode, 1);
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("erased")).toBool(), false);
        QVERIFY2(o.value(QLatin1String("error")).toString().contains(QLatin1String("15002")), run.out.constData());
        QCOMPARE(sim.commandCount(QStringLiteral("*CLEAR#")), 0);
        QCOMPARE(sim.logCount(), 15002);
        // What was read is saved all the same.
        QByteArray first;
        // Expected file: only the first 14999 records, the ones read before the count grew to
        // 15002.
        for (int i = 0; i < 14999; ++i)
            first += sim.records()[size_t(i)] + "\r\n";
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), first);
    }

    // An answer held back on the line while later requests are answered is no later record.
    void answerOutOfOrderKeepsEveryRecordInItsPlace()
    {
        SimOptions options;
        options.records = 80;
        // A slow line at 9600 baud, so the held-back answer and the repeated request overlap on
        // the wire.
        options.baud = 9600;
        options.holdBackRecord = 40;
        options.holdBackMs = 1500;  // the request goes out again at 800 ms and is answered at once
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--erase"), QStringLiteral("--out"), outDir(),
                                 sim.devicePath()});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("records")).toInt(), 80);
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), logFileBytes(sim));
        // Record 40 is asked for twice, the first request whose answer was held back and the
        // repeat, yet the file still has each record once and in order.
        QCOMPARE(sim.commandCount(QStringLiteral("*EVENT,40#")), 2);
        QCOMPARE(sim.logCount(), 0);
    }

    void neverReplacesAnotherLoggersFile()
    {
        // Two stations that were given the same ID write files of the same name.
        std::vector<std::unique_ptr<LoggerSimulator>> sims;
        // Two loggers with the default ID but different seeds, so their records differ while their
        // file names can match.
        for (int i = 0; i < 2; ++i) {
            SimOptions options;
            options.seed = quint32(i + 1);
            // 20 and 30 records, so a file of the wrong logger would not compare equal.
            options.records = 20 + 10 * i;
            sims.push_back(std::make_unique<LoggerSimulator>(options));
            QVERIFY(sims.back()->start());
        }
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--erase"), QStringLiteral("--out"), outDir(),
                                 sims[0]->devicePath(), sims[1]->devicePath()});
        // Exit code 1: one of the two ports failed, though the other was collected.
        QCOMPARE(run.exitCode, 1);
        // Only one file exists: the second logger did not replace the first one's file.
        QCOMPARE(savedFiles(outDir()).size(), 1);
        int collected = 0;
        for (const QByteArray &line : run.out.trimmed().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // Each JSON line names its port, which picks the simulator it belongs to; which logger
            // ends up saved is not assumed.
            const auto &sim = o.value(QLatin1String("port")).toString() == sims[0]->devicePath() ? *sims[0] : *sims[1];
            if (o.value(QLatin1String("error")).isNull()) {
                ++collected;
                QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), logFileBytes(sim));
                QCOMPARE(sim.logCount(), 0);
            } else {
                QVERIFY(o.value(QLatin1String("error")).toString().contains(QLatin1String("exists already")));
                // The logger whose file was refused was never erased, so its records can still be
                // collected.
                QCOMPARE(sim.commandCount(QStringLiteral("*CLEAR")), 0);  // its records are still in the logger
            }
        }
        // Exactly one of the two lines reports success.
        QCOMPARE(collected, 1);
    }

    void aSecondRunInTheSameMinute_data()
    {
        // "same" leaves the first run's file as it is; "fewer" and "other" overwrite it before the
        // second run.
        QTest::addColumn<QString>("present");  // what the earlier run's file holds when the second run comes
        // True only for the "same" row: only an identical file counts as this run's own
        // collection.
        QTest::addColumn<bool>("sameCollection");
        QTest::newRow("the same records") << "same" << true;
        QTest::newRow("a record fewer") << "fewer" << false;
        QTest::newRow("another logger's records") << "other" << false;
    }

    // The upload name is per minute: a second run in the minute of the first finds the file there.
    // Holding exactly what it collected, the file is that same collection and the run goes on from
    // it; anything else is not its to replace.
    void aSecondRunInTheSameMinute()
    {
        QFETCH(QString, present);
        QFETCH(bool, sameCollection);
        SimOptions options;
        options.records = 12;
        // A copy with another seed: the same 12 records in count, but other content.
        SimOptions otherOptions = options;
        otherOptions.seed = 2;
        // Never started: only its records() are used, to write another logger's file.
        const LoggerSimulator other(otherOptions);

        // Folder of the download journals under the scratch home's state directory.
        const QString journals = m_home->stateDir() + QStringLiteral("/logger-utility");
        const QString minuteFormat = QStringLiteral("yyMMddHHmm");
        // The name comes from this computer's clock: a pair of runs that the turn of a minute parted
        // is tried again, and only a second run that began and ended in the first one's minute counts.
        for (int pair = 0; pair < 3; ++pair) {
            QVERIFY(QDir(outDir()).removeRecursively());
            // A new simulator for each pair, with all 12 records, since the second run of an
            // earlier pair may have erased its logger.
            LoggerSimulator sim(options);  // a fresh logger: a pair that did not count may have erased the last
            QVERIFY(sim.start());
            // The "other" row is only meaningful if the two record sets differ.
            QVERIFY(other.records() != sim.records());
            const Run first = collect({QStringLiteral("--json"), QStringLiteral("--out"), outDir(), sim.devicePath()});
            QCOMPARE(first.exitCode, 0);
            const QString file = QJsonDocument::fromJson(first.out.trimmed()).object().value(QLatin1String("file")).toString();
            // The second underscore field of the name is the minute:
            // "G0_2406020930_60001_0_000.CSV" gives "2406020930", ten characters like yyMMddHHmm.
            const QString minute = file.section(QLatin1Char('/'), -1).section(QLatin1Char('_'), 1, 1);
            QCOMPARE(minute.size(), minuteFormat.size());
            QByteArray bytes = logFileBytes(sim);
            if (present == QLatin1String("fewer"))
                bytes.chop(sim.records().back().size() + 2);
            else if (present == QLatin1String("other"))
                bytes = logFileBytes(other);
            if (present != QLatin1String("same"))
                QVERIFY(writeBytes(file, bytes));
            // Taken so the check below can prove the second run did not write the file again, even
            // with equal contents.
            const QDateTime modified = QFileInfo(file).lastModified();

            // The minute is read before and after the second run; both must equal the first file's
            // minute, otherwise the second run could have chosen a name of its own and the pair
            // proves nothing.
            const QString before = QDateTime::currentDateTime().toString(minuteFormat);
            const Run again = collect({QStringLiteral("--json"), QStringLiteral("--erase"), QStringLiteral("--out"),
                                       outDir(), sim.devicePath()});
            const QString after = QDateTime::currentDateTime().toString(minuteFormat);
            // Such a pair is skipped and a new one is tried; the loop allows three.
            if (before != minute || after != minute)
                continue;

            // The file is left exactly as it was, either way.
            QCOMPARE(savedFiles(outDir()), QStringList{file.section(QLatin1Char('/'), -1)});
            QCOMPARE(readBytes(file), bytes);
            QCOMPARE(QFileInfo(file).lastModified(), modified);
            const QJsonObject o = QJsonDocument::fromJson(again.out.trimmed()).object();
            if (sameCollection) {
                QVERIFY2(again.exitCode == 0, again.err.constData());
                QVERIFY(o.value(QLatin1String("error")).isNull());
                QCOMPARE(o.value(QLatin1String("file")).toString(), file);
                QCOMPARE(o.value(QLatin1String("records")).toInt(), 12);
                // The file was read back and holds the set: the journal went, and the erase came.
                QCOMPARE(o.value(QLatin1String("erased")).toBool(), true);
                QCOMPARE(sim.logCount(), 0);
                // The second run completed the collection, so no journal file is left behind.
                QVERIFY(QDir(journals).entryList(QDir::Files).isEmpty());
            } else {
                QCOMPARE(again.exitCode, 1);
                // Exact last stderr line: the port, then the full path of the file that was
                // already there.
                QCOMPARE(lastLine(again.err),
                         QStringLiteral("logger-collect: %1: %2 exists already (another logger with the same ID, or a "
                                        "collection earlier this minute): it was left as it is, and nothing was erased")
                             .arg(sim.devicePath(), file));
                // The second run names no file, since it saved none of its own.
                QVERIFY(o.value(QLatin1String("file")).isNull());
                QCOMPARE(o.value(QLatin1String("erased")).toBool(), false);
                QCOMPARE(sim.commandCount(QStringLiteral("*CLEAR")), 0);
                QCOMPARE(sim.logCount(), 12);
            }
            // The first pair that stayed in one minute decides the row.
            return;
        }
        QFAIL("no second run fell into the minute of the first in three tries");
    }

    void ignoresTheLoggersAttentionSignal()
    {
        SimOptions options;
        options.records = 30;
        options.noise = "&";  // before every reply
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--out"), outDir(), sim.devicePath()});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        // The attention characters are left out of the saved records: the file matches the plain
        // records.
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), logFileBytes(sim));
    }

    void keepsTheLoggersControlCharactersOffTheTerminal()
    {
        SimOptions options;
        options.records = 3;
        options.id = "SN000\x1b\x9b" "01";  // an ID that would clear a terminal if printed as it is
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        const Run run = collect({QStringLiteral("--out"), outDir(), sim.devicePath()});
        QCOMPARE(run.exitCode, 0);
        // The reported ID drops the first four characters, as SN0060001 is reported as 60001
        // elsewhere; each of the two control bytes appears as a '?'.
        QVERIFY2(run.out.contains("logger 0??01, 3 records"), run.out.constData());
        // Every byte on stdout and stderr must be 0x20 or above, or a newline.
        for (const QByteArray &text : {run.out, run.err})
            for (const char c : text)
                QVERIFY(uchar(c) >= 0x20 || c == '\n');
    }

    void resumesADownloadThatBrokeOffInAnEarlierRun()
    {
        SimOptions options;
        options.records = 80;
        {
            LoggerSimulator first(options);
            QVERIFY(first.start());
            // The simulator hangs up once 30 records have been sent.
            first.setHangUpAfterRecords(30);
            const Run broken = collect({QStringLiteral("--json"), QStringLiteral("--out"), outDir(), first.devicePath()});
            QCOMPARE(broken.exitCode, 1);
            const QJsonObject o = QJsonDocument::fromJson(broken.out.trimmed()).object();
            // The error mentions the lost connection.
            QVERIFY2(o.value(QLatin1String("error")).toString().contains(QLatin1String("lost")),
                     qPrintable(o.value(QLatin1String("error")).toString()));
            // A broken download saves no file of its own.
            QVERIFY(savedFiles(outDir()).isEmpty());
        }
        const QString journals = m_home->stateDir() + QStringLiteral("/logger-utility");
        // One journal file remains, keeping what was read before the line was lost.
        QCOMPARE(QDir(journals).entryList(QDir::Files).size(), 1);

        // The same logger, plugged in again.
        LoggerSimulator again(options);
        QVERIFY(again.start());
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--erase"), QStringLiteral("--out"), outDir(),
                                 again.devicePath()});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        const int resumedFrom = o.value(QLatin1String("resumed_from")).toInt();
        // The journal may end at record 29 or 30, depending on whether the last answer arrived
        // before the hang-up.
        QVERIFY2(resumedFrom >= 29 && resumedFrom <= 30, qPrintable(QString::number(resumedFrom)));
        // Only the last record held is read again, then the rest; and the last one once more, in the
        // check before the erase.
        const QStringList events = again.commands().filter(QStringLiteral("*EVENT,"));
        QCOMPARE(events.first(), QStringLiteral("*EVENT,%1#").arg(resumedFrom - 1));
        // Worked example: resumed from 30 gives EVENT,29, then 30 to 79 (50 requests), then 79
        // again, 52 requests, that is 80 - 30 + 2.
        QCOMPARE(events.size(), 80 - resumedFrom + 2);
        QCOMPARE(events.last(), QStringLiteral("*EVENT,79#"));
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), logFileBytes(again));
        QCOMPARE(o.value(QLatin1String("erased")).toBool(), true);
        QVERIFY(QDir(journals).entryList(QDir::Files).isEmpty());  // saved: the journal has gone
    }

    // An unchanged logger that logged more since its last collection: only the new records are read,
    // after the archive's last one was read again and found the same.
    void collectsOnlyTheNewLogsOfAnUnchangedLogger()
    {
        SimOptions options;
        options.records = 120;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        const QStringList args{QStringLiteral("--json"), QStringLiteral("--new-only"), QStringLiteral("--out"), outDir(),
                               sim.devicePath()};
        // The archive starts empty, so the first run reads all 120 records and archives them.
        const Run first = collect(args);
        QCOMPARE(first.exitCode, 0);
        QJsonObject o = QJsonDocument::fromJson(first.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("records")).toInt(), 120);
        QCOMPARE(o.value(QLatin1String("first_index")).toInt(), 0);
        QVERIFY2(o.value(QLatin1String("new_logs")).toString().contains(QLatin1String("the archive holds no logs")),
                 qPrintable(o.value(QLatin1String("new_logs")).toString()));
        QCOMPARE(o.value(QLatin1String("archived")).toBool(), true);

        // The logger now holds 150 records, of which 120 are archived.
        sim.logMore(30);
        // Only commands sent after this point belong to the second run.
        const qsizetype sentBefore = sim.commands().size();
        // Another folder: a file of the same minute is another collection's, never written over.
        QStringList withErase = args;
        // Index 3 is the outDir after --json, --new-only and --out; it is replaced before --erase
        // is prepended, since prepending shifts every index by one.
        withErase[3] = outDir() + QStringLiteral("/second");
        withErase.prepend(QStringLiteral("--erase"));
        const Run second = collect(withErase);
        QVERIFY2(second.exitCode == 0, second.out.constData());
        o = QJsonDocument::fromJson(second.out.trimmed()).object();
        // Only the 30 new records are read, starting at index 120.
        QCOMPARE(o.value(QLatin1String("records")).toInt(), 30);
        QCOMPARE(o.value(QLatin1String("first_index")).toInt(), 120);
        QCOMPARE(o.value(QLatin1String("new_logs")).toString(), QStringLiteral("120 logs already in the archive"));
        QCOMPARE(o.value(QLatin1String("archived")).toBool(), true);
        QCOMPARE(o.value(QLatin1String("erased")).toBool(), true);
        QByteArray newLines;
        for (int i = 120; i < 150; ++i)
            newLines += sim.records()[size_t(i)] + "\r\n";
        // The file holds records 120 to 149 alone, not the archived ones.
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), newLines);
        // The archive's last record read again, the 30 new ones, and the set's last one in the
        // check before the erase: nothing else.
        QStringList expected{QStringLiteral("*EVENT,119#")};
        for (int i = 120; i < 150; ++i)
            expected << QStringLiteral("*EVENT,%1#").arg(i);
        expected << QStringLiteral("*EVENT,149#");
        // The exact EVENT list proves no archived record other than 119 was read again.
        QCOMPARE(sim.commands().mid(sentBefore).filter(QStringLiteral("*EVENT,")), expected);
    }

    // The same with the simulator program, which logs more when it is told to.
    void newOnlyAgainstTheSimulatorProgram()
    {
        QProcess logger;
        // The separate simulator program starts with 60 records and logs 12 more whenever it gets
        // a signal.
        logger.start(QStringLiteral(LOGGER_SIM_PATH),
                     {QStringLiteral("--records"), QStringLiteral("60"), QStringLiteral("--log-on-signal"), QStringLiteral("12")});
        QVERIFY(logger.waitForStarted());
        // Reads one line of the simulator's stdout, waiting up to 10 s for each chunk; an empty
        // string means it said nothing in time.
        const auto line = [&logger] {
            while (!logger.canReadLine())
                if (!logger.waitForReadyRead(10'000))
                    return QString();
            return QString::fromLocal8Bit(logger.readLine()).trimmed();
        };
        // The simulator program first prints the device path it serves.
        const QString device = line();
        QVERIFY(!device.isEmpty());
        // Stops the simulator on every way out of the test, including an early return from a
        // failed check.
        const auto guard = qScopeGuard([&logger] {
            logger.terminate();
            logger.waitForFinished();
        });
        // The first run fills the archive with the 60 records, in plain text output.
        QCOMPARE(collect({QStringLiteral("--new-only"), QStringLiteral("--out"), outDir(), device}).exitCode, 0);

        // SIGUSR1 tells the simulator program to log its 12 more records, which it confirms as "72
        // records".
        QCOMPARE(::kill(pid_t(logger.processId()), SIGUSR1), 0);
        QCOMPARE(line(), QStringLiteral("72 records"));
        // A folder of its own, so a file of the first run's minute is not found there.
        const Run second = collect({QStringLiteral("--json"), QStringLiteral("--new-only"), QStringLiteral("--out"),
                                    outDir() + QStringLiteral("/second"), device});
        QVERIFY2(second.exitCode == 0, second.out.constData());
        const QJsonObject o = QJsonDocument::fromJson(second.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("first_index")).toInt(), 60);
        QCOMPARE(o.value(QLatin1String("records")).toInt(), 12);
        QByteArray expected;
        // Records regenerated with the arguments the simulator program is expected to use; only
        // indexes 60 to 71 are compared.
        const std::vector<QByteArray> all = generateRecords(1, 72, "60001", QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        for (size_t i = 60; i < all.size(); ++i)
            expected += all[i] + "\r\n";
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), expected);
    }

    void nothingNewIsNoFailure()
    {
        SimOptions options;
        options.records = 40;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        const QStringList args{QStringLiteral("--json"), QStringLiteral("--new-only"), QStringLiteral("--out"), outDir(),
                               sim.devicePath()};
        QCOMPARE(collect(args).exitCode, 0);
        // A second folder, for the same reason as in the test above: a file of the same minute
        // would otherwise be there already.
        QStringList elsewhere = args;
        elsewhere[3] = outDir() + QStringLiteral("/second");
        const Run again = collect(elsewhere);
        QCOMPARE(again.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(again.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("records")).toInt(), 0);
        // With nothing new, the run exits 0, reports 0 records and saves no file.
        QCOMPARE(o.value(QLatin1String("new_logs")).toString(), QStringLiteral("no new logs"));
        QVERIFY(o.value(QLatin1String("file")).isNull());
        QVERIFY(savedFiles(outDir() + QStringLiteral("/second")).isEmpty());
    }

    // The archive is a copy: one that cannot be used is told, and the logger is collected and
    // erased as it would be without it.
    void damagedArchiveNeverStopsACollection()
    {
        SimOptions options;
        options.records = 50;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        // The archive's default place under the scratch home's data directory.
        const QString archive = m_home->dataDir() + QStringLiteral("/logger-utility/archive.sqlite");
        QVERIFY(QDir().mkpath(QFileInfo(archive).absolutePath()));
        // 8192 identical bytes, which no database can read.
        QVERIFY(writeBytes(archive, QByteArray(8192, '\x33')));
        // With the archive unreadable, --new-only cannot know what is new, so all 50 records are
        // read, saved and erased.
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--erase"), QStringLiteral("--new-only"),
                                 QStringLiteral("--out"), outDir(), sim.devicePath()});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("records")).toInt(), 50);
        QCOMPARE(o.value(QLatin1String("erased")).toBool(), true);
        // archived is false and archive_error gives the reason, while the collection itself
        // succeeded.
        QCOMPARE(o.value(QLatin1String("archived")).toBool(), false);
        QVERIFY2(o.value(QLatin1String("archive_error")).toString().contains(QLatin1String("is damaged")),
                 qPrintable(o.value(QLatin1String("archive_error")).toString()));
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), logFileBytes(sim));
        // The damaged file is left byte for byte as it was.
        QCOMPARE(readBytes(archive), QByteArray(8192, '\x33'));
    }

    void failsWithAReasonNamingThePort_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        // A simulator that never replies.
        QTest::newRow("silent logger") << "silent" << "the logger does not answer";
        // A port path that does not exist in the scratch home.
        QTest::newRow("missing port") << "missing" << "cannot open the port";
        // A size limit is no full disk, and the line says it once, without a box's punctuation.
        QTest::newRow("file size limit") << "full" << "file size limit of 1000 bytes";
        // 15001 records, more than the program accepts in one set.
        QTest::newRow("more logs than a set holds") << "15001" << "cannot take";
    }

    void failsWithAReasonNamingThePort()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        SimOptions options;
        // Only the "silent" row silences the simulator; the others answer normally.
        options.silent = fault == QLatin1String("silent");
        if (fault == QLatin1String("15001"))
            options.records = 15001;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        // The "missing" row gives a path that was never created; the started simulator is not used
        // there.
        const QString port = fault == QLatin1String("missing") ? m_home->path(QStringLiteral("no-such-tty"))
                                                                : sim.devicePath();
        Run run;
        {
            // The child inherits the limit: its log file cannot grow past 1000 bytes.
            std::unique_ptr<FileSizeLimit> limit;
            if (fault == QLatin1String("full")) {
                // The folder is made before the limit, so the failure comes from writing the file,
                // not from creating the folder.
                QVERIFY(QDir().mkpath(outDir()));
                limit = std::make_unique<FileSizeLimit>(1000);
                QVERIFY(limit->active());
            }
            // --retries 0 makes a failure final at the first try; --erase is given to show nothing
            // is erased after one.
            run = collect({QStringLiteral("--erase"), QStringLiteral("--retries"), QStringLiteral("0"),
                           QStringLiteral("--out"), outDir(), port});
        }
        QCOMPARE(run.exitCode, 1);
        // The last stderr line is the final message, naming the port and the reason.
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        const QString last = QString::fromLocal8Bit(lines.last());
        QVERIFY2(last.startsWith(QStringLiteral("logger-collect: ") + port + QStringLiteral(": ")), qPrintable(last));
        QVERIFY2(last.contains(reason), qPrintable(last));
        // Each of these fragments would show a message joined from parts or carried over from
        // another wording; none may appear.
        for (const char *noise : {".;", "!!", "..", "disk is full", "\r"})
            QVERIFY2(!last.contains(QLatin1String(noise)), qPrintable(last));
        // Without --json, stdout stays empty when the only port fails.
        QVERIFY(run.out.isEmpty());
        QCOMPARE(sim.commandCount(QStringLiteral("*CLEAR")), 0);  // nothing erased after a failure
        QVERIFY(savedFiles(outDir()).isEmpty());                 // and no partial file left behind
    }

    void collectsThreeLoggersAtOnceWhileOneIsSilent()
    {
        // Three loggers, each with its own seed, ID and record count; the second one is silent,
        // all at 9600 baud.
        std::vector<std::unique_ptr<LoggerSimulator>> sims;
        for (int i = 0; i < 3; ++i) {
            SimOptions options;
            options.seed = quint32(i + 1);
            options.records = 40 + i;
            // IDs SN0060001 to SN0060003, reported as 60001 to 60003.
            options.id = QByteArray("SN006000") + QByteArray::number(i + 1);
            options.silent = i == 1;
            options.baud = 9600;
            sims.push_back(std::make_unique<LoggerSimulator>(options));
            QVERIFY(sims.back()->start());
        }
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--retries"), QStringLiteral("0"),
                                 QStringLiteral("--out"), outDir(), sims[0]->devicePath(), sims[1]->devicePath(),
                                 sims[2]->devicePath()});
        // Exit code 1 because one of the three ports failed.
        QCOMPARE(run.exitCode, 1);
        QMap<QString, QJsonObject> byPort;
        for (const QByteArray &line : run.out.trimmed().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // Keyed by port; a size of 3 shows one JSON line for each port.
            byPort.insert(o.value(QLatin1String("port")).toString(), o);
        }
        QCOMPARE(byPort.size(), 3);
        for (int i : {0, 2}) {
            const QJsonObject o = byPort.value(sims[size_t(i)]->devicePath());
            QVERIFY(o.value(QLatin1String("error")).isNull());
            QCOMPARE(o.value(QLatin1String("id")).toString(), QStringLiteral("6000%1").arg(i + 1));
            // The two answering loggers are saved in full, despite the silent one.
            QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), logFileBytes(*sims[size_t(i)]));
        }
        const QJsonObject silent = byPort.value(sims[1]->devicePath());
        QVERIFY(silent.value(QLatin1String("error")).toString().contains(QLatin1String("does not answer")));
        QVERIFY(silent.value(QLatin1String("file")).isNull());
    }

    void uploads_data()
    {
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<QString>("user");  // empty: the server's usual account
        QTest::newRow("accepted") << true << QString();
        QTest::newRow("login refused") << false << QString();
        // The "norename" account is refused a rename, so the file must be stored under its final
        // name at once.
        QTest::newRow("rename refused, stored directly") << true << QStringLiteral("norename");
    }

    void uploads()
    {
        QFETCH(bool, rightPassword);
        QFETCH(QString, user);
        // "port root user password ..." of the test's FTP server on 127.0.0.1.
        QFile info(qEnvironmentVariable("FTP_TEST_INFO"));
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QStringList server = QString::fromLatin1(info.readAll()).trimmed().split(QLatin1Char(' '));
        // At least port, root, user and password.
        QVERIFY(server.size() >= 4);
        QVERIFY(writeBytes(m_home->settingsFile(),
                           QStringLiteral("[FTP SETTINGS]\nServer=127.0.0.1:%1\nUsername=%2\nPassword=%3\n")
                               .arg(server[0], user.isEmpty() ? server[2] : user,
                                    rightPassword ? server[3].trimmed() : QStringLiteral("wrong"))
                               .toLatin1()));
        SimOptions options;
        // An upload name of each row's own.
        options.id = QByteArray("SN00610") + QByteArray::number(QTest::currentDataTag()[0] == 'a' ? 1
                                                                 : QTest::currentDataTag()[0] == 'l' ? 2 : 3);
        LoggerSimulator sim(options);
        QVERIFY(sim.start());

        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--upload"), QStringLiteral("--out"),
                                 outDir(), sim.devicePath()});
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        const QString name = o.value(QLatin1String("file")).toString().section(QLatin1Char('/'), -1);
        // A file is saved locally even when the upload is refused, so its name is known in both
        // cases.
        QVERIFY(!name.isEmpty());
        // Uploads land in the gprs folder under the server's root.
        const QString arrived = server[1] + QStringLiteral("/gprs/") + name;
        if (rightPassword) {
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(o.value(QLatin1String("uploaded")).toBool(), true);
            QCOMPARE(readBytes(arrived), logFileBytes(sim));
        } else {
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(o.value(QLatin1String("uploaded")).toBool(), false);
            const QString err = QString::fromLocal8Bit(run.err.trimmed().split('\n').last());
            QVERIFY2(err.startsWith(QStringLiteral("logger-collect: ") + sim.devicePath() + QStringLiteral(": upload")),
                     qPrintable(err));
            // The server's refusal of the login shows in the final message.
            QVERIFY2(err.contains(QLatin1String("login failure")), qPrintable(err));
            // Nothing reached the server with the wrong password.
            QVERIFY(!QFile::exists(arrived));
        }
    }

    void refusesAWrongCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Exit code 2 for each wrong command line, 0 for --help and --version.
        QTest::newRow("no port") << QStringList{} << 2;
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("/dev/null")} << 2;
        QTest::newRow("bad retries") << QStringList{QStringLiteral("--retries"), QStringLiteral("x"),
                                                     QStringLiteral("/dev/null")} << 2;
        QTest::newRow("list-ports with a port")
            << QStringList{QStringLiteral("--list-ports"), QStringLiteral("/dev/null")} << 2;
        QTest::newRow("archive-only with a port")
            << QStringList{QStringLiteral("--archive-only"), QStringLiteral("/tmp"), QStringLiteral("/dev/null")} << 2;
        QTest::newRow("archive-only with an erase")
            << QStringList{QStringLiteral("--archive-only"), QStringLiteral("/tmp"), QStringLiteral("--erase")} << 2;
        QTest::newRow("archive without archive-only")
            << QStringList{QStringLiteral("--archive"), QStringLiteral("/tmp/a.sqlite"), QStringLiteral("/dev/null")} << 2;
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0;
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0;
    }

    void refusesAWrongCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const Run run = collect(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // A wrong command line is reported on stderr with the program's name; --help and --version
        // print on stdout.
        if (exitCode == 2)
            QVERIFY(run.err.startsWith("logger-collect: "));
        else
            QVERIFY(run.out.contains("logger-collect"));
        if (arguments == QStringList{QStringLiteral("--help")})
            QVERIFY2(run.out.startsWith("Usage: logger-collect [options]"), run.out.left(80).constData());
    }

    // A folder of earlier log files into the station archive: no port, one line a file, and the
    // exit status says whether every file is in the archive.
    void importsAFolderIntoTheArchive()
    {
        const QString folder = m_home->path(QStringLiteral("old logs"));
        // An archive path set in the settings file, in a folder that does not exist yet.
        const QString archivePath = m_home->path(QStringLiteral("stations/archive.sqlite"));
        QVERIFY(writeBytes(m_home->settingsFile(), "[ARCHIVE]\nPath=" + archivePath.toUtf8() + "\n"));
        // Bytes of `count` records of logger `id`, starting at midnight of the given day in May
        // 2024, each followed by CR LF.
        auto records = [](const char *id, int count, int day) {
            QByteArray bytes;
            for (const QByteArray &r : generateRecords(5, count, id, QDateTime(QDate(2024, 5, day), QTime(0, 0))))
                bytes += r + "\r\n";
            return bytes;
        };
        // Full path of a file named as an upload of logger `id` on the given day of June 2024 at
        // 09:30.
        auto name = [&folder](const char *id, int day) {
            return folder + QLatin1Char('/') + uploadFileName(QDateTime(QDate(2024, 6, day), QTime(9, 30)), QLatin1String(id));
        };
        QVERIFY(writeBytes(name("60001", 2), records("60001", 100, 1)));
        // 150 records from the same start: the first 100 equal the earlier file, so 50 are new.
        QVERIFY(writeBytes(name("60001", 9), records("60001", 150, 1)));  // goes on from the first
        QVERIFY(writeBytes(name("60002", 3), records("60002", 70, 1)));
        // A name that gives no logger ID, so it is skipped.
        QVERIFY(writeBytes(folder + QStringLiteral("/field day.csv"), records("60003", 5, 1)));
        QVERIFY(writeBytes(name("60004", 4), records("60004", 3, 1) + "Date,Time,Moisture 1\r\n"));

        Run run = collect({QStringLiteral("--archive-only"), folder});
        // Exit code 1: one of the five files did not get into the archive.
        QCOMPARE(run.exitCode, 1);  // a file is not in the archive
        const QList<QByteArray> out = run.out.trimmed().split('\n');
        // Three file lines and a summary; the skipped and failed files are told on stderr.
        QCOMPARE(out.size(), 4);
        QCOMPARE(out[0], QFileInfo(name("60001", 2)).fileName().toUtf8() + ": 100 logs of logger 60001, 100 added");
        QCOMPARE(out[1], QFileInfo(name("60002", 3)).fileName().toUtf8() + ": 70 logs of logger 60002, 70 added");
        QCOMPARE(out[2], QFileInfo(name("60001", 9)).fileName().toUtf8() + ": 150 logs of logger 60001, 50 added, 100 already held");
        // 220 added = 100 + 70 + 50; 100 already held from the earlier 60001 file; 3 of 5 in the
        // archive.
        QCOMPARE(QString::fromUtf8(out[3]), QStringLiteral("3 of 5 files in %1 are in the archive %2: 220 logs added, 100 held "
                                                           "already; 1 skipped; 1 failed").arg(folder, archivePath));
        QVERIFY2(run.err.contains("logger-collect: " + QFileInfo(name("60004", 4)).fileName().toUtf8()
                                  + ": not imported: line 4 is not a log record: \"Date,Time,Moisture 1\"\n"),
                 run.err.constData());
        QVERIFY2(run.err.contains("logger-collect: field day.csv: skipped: its name gives no logger ID"), run.err.constData());
        QVERIFY2(run.err.contains("importing " + QFileInfo(name("60002", 3)).fileName().toUtf8() + " (2 of 5)\n"), run.err.constData());
        {
            StationArchive archive;
            QVERIFY(archive.open(archivePath));
            const auto stations = archive.stations();
            // Two stations, 60001 and 60002, with 150 and 70 records; the failed file added
            // nothing.
            QCOMPARE(stations->size(), 2);
            QCOMPARE(stations->at(0).records, 150);
            QCOMPARE(stations->at(1).records, 70);
        }

        // Again, as JSON: nothing added.
        run = collect({QStringLiteral("--archive-only"), folder, QStringLiteral("--json"), QStringLiteral("--quiet")});
        // Still exit code 1, since the broken file fails again.
        QCOMPARE(run.exitCode, 1);
        QStringList results;
        int added = 0;
        for (const QByteArray &line : run.out.trimmed().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            results << o.value(QLatin1String("result")).toString();
            added += o.value(QLatin1String("added")).toInt();
        }
        // One JSON line for each of the five files, in name order, now including the failed and
        // skipped ones.
        QCOMPARE(results, QStringList({"held", "held", "failed", "held", "skipped"}));
        QCOMPARE(added, 0);
        // The third line is the failed file.
        const QJsonObject failed = QJsonDocument::fromJson(run.out.trimmed().split('\n')[2]).object();
        QCOMPARE(failed.value(QLatin1String("file")).toString(), name("60004", 4));
        QCOMPARE(failed.value(QLatin1String("id")).toString(), QStringLiteral("60004"));
        QVERIFY(failed.value(QLatin1String("error")).toString().startsWith(QStringLiteral("line 4 is not a log record")));
        // --quiet drops the progress lines from stderr.
        QVERIFY2(!run.err.contains("importing"), run.err.constData());  // quiet: failures only

        // The broken file mended, and a new one: the archive is held by another program.
        QVERIFY(writeBytes(name("60004", 4), records("60004", 3, 1)));
        QVERIFY(QFile::remove(folder + QStringLiteral("/field day.csv")));
        {
            // A second connection holds the write lock while the import runs, as another program
            // would.
            RawConnection other(archivePath);
            QVERIFY(other.holdWriteLock());
            // A write that changes nothing, made inside the held lock.
            QVERIFY(other.exec(QStringLiteral("UPDATE loggers SET records = records")));
            run = collect({QStringLiteral("--archive-only"), folder});
        }
        // Exit code 3: the archive could not be used.
        QCOMPARE(run.exitCode, 3);
        // The two files already held are reported, then the run stops at the first write.
        QCOMPARE(run.out.count('\n'), 2);  // the two files held, each told once
        // 170 held = 100 + 70; the two files still to read are named as not read.
        QVERIFY2(run.err.contains(QStringLiteral("logger-collect: 2 of 4 files in %1 are in the archive %2: 0 logs added, 170 held "
                                                 "already; stopped, 2 not read: The archive %2 is locked by another program. "
                                                 "Nothing of this set was added to it.\n")
                                      .arg(folder, archivePath)
                                      .toUtf8()),
                 run.err.constData());

        // And once it let go, the rest goes in: every file is in the archive.
        run = collect({QStringLiteral("--archive-only"), folder, QStringLiteral("--archive"), archivePath});
        QCOMPARE(run.exitCode, 0);
        // 3 added from the mended file; 320 held = 100 + 70 + 150.
        QVERIFY2(run.out.endsWith(QStringLiteral("4 of 4 files in %1 are in the archive %2: 3 logs added, 320 held already\n")
                                      .arg(folder, archivePath)
                                      .toUtf8()),
                 run.out.constData());
    }

    void importNamesAnArchiveItCannotUse_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("message");
        // A relative path, refused as an archive.
        QTest::newRow("relative path in the settings") << QByteArray("[ARCHIVE]\nPath=archive.sqlite\n") << "is not a full path";
        // The notes file, put in place of <notes>, is plain text and not an archive.
        QTest::newRow("a file that is no archive") << QByteArray("[ARCHIVE]\nPath=<notes>\n") << "is damaged";
    }
    void importNamesAnArchiveItCannotUse()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, message);
        const QString notes = m_home->path(QStringLiteral("notes.txt"));
        QVERIFY(writeBytes(notes, "not a database, and it stays as it is\n"));
        QVERIFY(writeBytes(m_home->settingsFile(), settings.replace("<notes>", notes.toUtf8())));
        // A single file named as an upload, so the import has something to read.
        QVERIFY(writeBytes(m_home->path(QStringLiteral("logs/G0_2406020930_60001_0_000.CSV")),
                           "@LOAD,60001,2405010000,7FFF27104000000100009C40,6B6400010AFF,00C8003A2D7B#\r\n"));
        const Run run = collect({QStringLiteral("--archive-only"), m_home->path(QStringLiteral("logs"))});
        // Exit code 3: no file is imported when the archive cannot be used.
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.startsWith("logger-collect: "), run.err.constData());
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QVERIFY(run.out.isEmpty());
        // The file named as the archive is left exactly as it was.
        QCOMPARE(readBytes(notes), QByteArray("not a database, and it stays as it is\n"));
    }

    void namesNoFileAfterAFailedSave()
    {
        SimOptions options;
        options.records = 100;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        QVERIFY(QDir().mkpath(outDir()));
        Run run;
        {
            // 100 records need more than 1000 bytes, so the save fails; the limit ends at the
            // block's close.
            FileSizeLimit limit(1000);
            QVERIFY(limit.active());
            run = collect({QStringLiteral("--json"), QStringLiteral("--out"), outDir(), sim.devicePath()});
        }
        QCOMPARE(run.exitCode, 1);
        // The partly written file is not left in the folder.
        QVERIFY(savedFiles(outDir()).isEmpty());
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        // The JSON still has the file key, with a null value, rather than naming the file that
        // failed.
        QVERIFY(o.contains(QLatin1String("file")));
        QVERIFY(o.value(QLatin1String("file")).isNull());
        QVERIFY(o.value(QLatin1String("error")).toString().contains(QLatin1String("file size limit")));
    }

    void erasesOnlyOnceTheServerHoldsTheFile_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("erased");
        QTest::newRow("the server takes the file") << "ok" << true;
        // Modes of the test FTP server that break off or cut short the stored file, or leave its
        // size unknown.
        QTest::newRow("the server breaks the store off") << "abort-store=100" << false;
        QTest::newRow("the server keeps part of it") << "short-store=100" << false;
        QTest::newRow("the server cannot tell the size") << "no-size" << false;
    }

    // --erase-after-upload: the logger keeps its records until the file is safe in two places.
    void erasesOnlyOnceTheServerHoldsTheFile()
    {
        QFETCH(QString, mode);
        QFETCH(bool, erased);
        // The server runs in the row's mode and accepts the password "pw".
        FakeFtpServer server(mode, QStringLiteral("pw"));
        QVERIFY(server.port() > 0);
        QVERIFY(writeAccount(QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("u"),
                             QStringLiteral("pw")));
        SimOptions options;
        options.records = 20;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--erase-after-upload"), QStringLiteral("--out"),
                                 outDir(), sim.devicePath()});
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("erased")).toBool(), erased);
        // Exit code 0 only when the erase happened; every failed upload row ends with 1.
        QCOMPARE(run.exitCode, erased ? 0 : 1);
        // The file is saved and read back either way.
        QCOMPARE(readBytes(o.value(QLatin1String("file")).toString()), logFileBytes(sim));
        if (erased) {
            const QString name = o.value(QLatin1String("file")).toString().section(QLatin1Char('/'), -1);
            // The server's copy equals the logger's records before the erase came.
            QCOMPARE(readBytes(server.file(name)), logFileBytes(sim));
            QCOMPARE(sim.logCount(), 0);
            const QStringList sent = sim.commands();
            QCOMPARE(sent.last(), QStringLiteral("*CLEAR#"));
        } else {
            QCOMPARE(sim.commandCount(QStringLiteral("*CLEAR#")), 0);
            // Without a confirmed upload the logger keeps all 20 records.
            QCOMPARE(sim.logCount(), 20);
        }
    }

    void uploadOutlastsTheStallWatch()
    {
        // The server answers the store later than the logger may stay silent (8 s here, to keep
        // the test short; 30 s by default): the upload is bounded by its own request time-out,
        // not by the logger's stall watch. The logger itself answers in far less than 8 s.
        FakeFtpServer server(QStringLiteral("delay-final=10"), QStringLiteral("pw"));
        QVERIFY(server.port() > 0);
        QVERIFY(writeAccount(QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("u"),
                             QStringLiteral("pw")));
        SimOptions options;
        options.records = 20;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        // --stall-timeout 8 against a server that holds back its final answer for 10.
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--upload"), QStringLiteral("--stall-timeout"),
                                 QStringLiteral("8"), QStringLiteral("--out"), outDir(), sim.devicePath()});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        QCOMPARE(o.value(QLatin1String("uploaded")).toBool(), true);
        // The upload was checked after the store, as well as done.
        QCOMPARE(o.value(QLatin1String("upload_checked")).toBool(), true);
        const QString name = o.value(QLatin1String("file")).toString().section(QLatin1Char('/'), -1);
        QCOMPARE(readBytes(server.file(name)), logFileBytes(sim));
        // No leftover with a .part suffix remains on the server.
        QVERIFY(!QFile::exists(server.file(name + QStringLiteral(".part"))));
    }

    void passwordOfAnUnattendedRun_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("error");  // empty: uploads
        QTest::newRow("--password-file") << "option" << QString();
        QTest::newRow("systemd credential") << "credential" << QString();
        QTest::newRow("settings file") << "settings" << QString();
        // No password anywhere: the upload fails with exactly this advice.
        QTest::newRow("nowhere") << "none"
                                 << "upload failed: no FTP password (the keyring cannot be read); give it in a file "
                                    "readable by this user only, with --password-file FILE or systemd's "
                                    "LoadCredential=ftp-password:FILE";
        // %1 is filled with the password file's path below.
        QTest::newRow("password file others can read")
            << "readable" << "the password file %1 can be read by every user of this machine";
    }

    void passwordOfAnUnattendedRun()
    {
        // No session bus, as under a systemd timer: the password comes from where the manual says,
        // exactly as written there, and never a default.
        QFETCH(QString, where);
        QFETCH(QString, error);
        // Blanks at both ends, to show the password is used exactly as written in the file.
        const QString password = QStringLiteral(" pass word with blanks ");
        FakeFtpServer server(QStringLiteral("ok"), password);
        QVERIFY(server.port() > 0);
        const QString fileWithPassword = m_home->path(QStringLiteral("credentials/ftp-password"));
        // The file ends in a newline, which must not become part of the password.
        QVERIFY(writeBytes(fileWithPassword, password.toUtf8() + "\n"));
        // Only the "readable" row lets others read the file; every other row keeps it to the
        // owner.
        QVERIFY(QFile::setPermissions(fileWithPassword, where == QLatin1String("readable")
                                                            ? QFileDevice::ReadOwner | QFileDevice::ReadOther
                                                            : QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The settings file holds no blanks at the ends of a value: that row's password has none.
        const QString inSettings = QStringLiteral("pass word without blanks");
        FakeFtpServer settingsServer(QStringLiteral("ok"), inSettings);
        const bool settings = where == QLatin1String("settings");
        // The settings row points at its own server and puts its password in the file; every other
        // row has no Password= line.
        QVERIFY(writeAccount(QStringLiteral("127.0.0.1:%1").arg(settings ? settingsServer.port() : server.port()),
                             QStringLiteral("u"), settings ? inSettings : QString()));
        QStringList arguments{QStringLiteral("--json"), QStringLiteral("--upload"), QStringLiteral("--out"), outDir()};
        QMap<QString, QString> env;
        // The "readable" row passes the file too, so it must be refused because of its
        // permissions.
        if (where == QLatin1String("option") || where == QLatin1String("readable"))
            arguments << QStringLiteral("--password-file") << fileWithPassword;
        if (where == QLatin1String("credential"))
            env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), m_home->path(QStringLiteral("credentials")));
        SimOptions options;
        options.records = 5;
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        // The port goes last, after the options.
        const Run run = collect(arguments << sim.devicePath(), env);
        // The server the run should have reached for this row.
        const FakeFtpServer &used = settings ? settingsServer : server;
        if (error.isEmpty()) {
            QVERIFY2(run.exitCode == 0, run.err.constData());
            const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
            QCOMPARE(o.value(QLatin1String("uploaded")).toBool(), true);
            const QString name = o.value(QLatin1String("file")).toString().section(QLatin1Char('/'), -1);
            QCOMPARE(readBytes(used.file(name)), logFileBytes(sim));
            // The password was sent once, and accepted.
            QCOMPARE(used.count(QStringLiteral("PASS")), 1);
        } else {
            QVERIFY(run.exitCode != 0);
            const QString last = lastLine(run.err);
            QVERIFY2(last.contains(error.arg(fileWithPassword)), qPrintable(last));
            QCOMPARE(used.count(QStringLiteral("PASS")), 0);  // no stand-in was tried
            // Nothing was stored either.
            QCOMPARE(used.count(QStringLiteral("STOR")), 0);
        }
        // Nothing moved anywhere: the settings file has no password it did not have.
        QCOMPARE(readBytes(m_home->settingsFile()).contains("Password="), settings);
    }

    void uploadsOverTls_data()
    {
        QTest::addColumn<bool>("caFile");
        QTest::newRow("with CAFile=") << true;
        QTest::newRow("without") << false;
    }

    void uploadsOverTls()
    {
        QFETCH(bool, caFile);
        // The test's own FTP server with a TLS port and a CA file.
        const QStringList server = fixtureServer();
        QVERIFY(server.size() >= 6);
        QVERIFY(writeAccount(QStringLiteral("ftps://127.0.0.1:%1").arg(server[4]), server[2], server[3],
                             caFile ? QStringLiteral("CAFile=%1\n").arg(server[5]) : QString()));
        SimOptions options;
        options.records = 5;
        // A separate ID for each row, so their uploads have different names.
        options.id = caFile ? QByteArray("SN0061104") : QByteArray("SN0061105");
        LoggerSimulator sim(options);
        QVERIFY(sim.start());
        const Run run = collect({QStringLiteral("--json"), QStringLiteral("--upload"), QStringLiteral("--out"), outDir(),
                                 sim.devicePath()});
        const QJsonObject o = QJsonDocument::fromJson(run.out.trimmed()).object();
        const QString name = o.value(QLatin1String("file")).toString().section(QLatin1Char('/'), -1);
        QVERIFY(!name.isEmpty());
        if (caFile) {
            QVERIFY2(run.exitCode == 0, run.err.constData());
            QCOMPARE(readBytes(server[1] + QStringLiteral("/gprs/") + name), logFileBytes(sim));
        } else {
            QCOMPARE(run.exitCode, 1);
            const QString last = lastLine(run.err);
            // Without the CA file, the server's certificate is refused before anything is stored.
            QVERIFY2(last.startsWith(QStringLiteral("logger-collect: %1: upload failed: the server's certificate is "
                                                    "not trusted: ")
                                         .arg(sim.devicePath())),
                     qPrintable(last));
            // The file did not reach the server.
            QVERIFY(!QFile::exists(server[1] + QStringLiteral("/gprs/") + name));
        }
    }
};

// QTest's main without a GUI application.
QTEST_GUILESS_MAIN(TestLoggerCollect)
#include "tst_logger_collect.moc"
