// Downloads that end badly, with real processes: the program killed outright, the logger gone
// mid-download, a disk that is full. The program runs as tests/app/session_child, the logger as
// the simulator, in this process or as the logger-sim program.
#include "ground/number_text.h"
#include "ground/settings_file.h"
#include "logs/download_journal.h"

#include "logger_simulator.h"
#include "record_generator.h"
#include "fake_ftp_server.h"
#include "support/file_bytes.h"
#include "support/scratch_home.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

const QString kEraseQuestion = QStringLiteral("ASK\tMessage\t36\tAll Logs downloaded from Logger");

QByteArray lines(const std::vector<QByteArray> &records)
{
    QByteArray out;
    for (const QByteArray &r : records)
        out += r + "\r\n";
    return out;
}

// The program in a child process.
class Program {
public:
    explicit Program(const QStringList &arguments = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SESSION_CHILD_PATH), arguments);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The next line that starts with `prefix`; lines before it are kept in seen(). Empty on time-out.
    QString waitFor(const QString &prefix, int ms = 30'000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                m_seen.append(line);
                if (line.startsWith(prefix))
                    return line;
            }
            const qint64 left = ms - timer.elapsed();
            if (left <= 0 || m_process.state() == QProcess::NotRunning) {
                qWarning() << "waited for" << prefix << "; last lines:" << m_seen.mid(std::max<qsizetype>(0, m_seen.size() - 6));
                return {};
            }
            m_process.waitForReadyRead(int(std::min<qint64>(left, 200)));
        }
    }
    void say(const QString &line) { m_process.write(line.toUtf8() + '\n'); }

    // A status scan, then the download: true once the download has begun.
    bool scanAndDownload()
    {
        say(QStringLiteral("scan"));
        if (waitFor(QStringLiteral("STATUS\tScanning Complete.")).isEmpty())
            return false;
        say(QStringLiteral("download"));
        return !waitFor(QStringLiteral("DONE\tdownload")).isEmpty();
    }

    // Save, with `path` typed into the save dialog.
    bool save(const QString &path)
    {
        say(QStringLiteral("save"));
        if (waitFor(QStringLiteral("SAVEAS")).isEmpty())
            return false;
        say(path);
        return !waitFor(QStringLiteral("SAVED")).isEmpty();
    }
    // In the list of unsaved downloads, shown now: the line of set i, once "recover i" was said.
    QString recover(int i)
    {
        if (waitFor(QStringLiteral("UNSAVED\t")).isEmpty())
            return {};
        const QString line = waitFor(QStringLiteral("SET\t%1\t").arg(i));
        say(QStringLiteral("recover %1").arg(i));
        return line;
    }
    void killOutright()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished();
    }
    bool finished(int ms = 10'000) { return m_process.waitForFinished(ms); }
    QProcess &process() { return m_process; }
    const QStringList &seen() const { return m_seen; }

private:
    QProcess m_process;
    QStringList m_seen;
};

// The logger-sim program, reached through a link that stays the same when it is started again.
class SimProgram {
public:
    SimProgram(const QString &link, const QStringList &arguments)
    {
        m_process.start(QStringLiteral(LOGGER_SIM_PATH), arguments + QStringList{QStringLiteral("--link"), link});
        started = m_process.waitForStarted() && m_process.waitForReadyRead(5000);
    }
    ~SimProgram() { stop(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished();
    }
    bool started = false;

private:
    QProcess m_process;
};

// A scratch home whose COM1 is a simulated logger in this process.
struct LoggerOnCom1 {
    explicit LoggerOnCom1(SimOptions options = {}) : sim(std::move(options))
    {
        started = sim.start();
        WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), sim.devicePath());
    }
    ScratchHome home;
    LoggerSimulator sim;
    bool started = false;
};

QStringList journals()
{
    return QDir(DownloadJournal::folder()).entryList({QStringLiteral("journal_*.csv")}, QDir::Files);
}

}  // namespace

class TestDownloadSafety : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedAtTheEraseQuestionRecoversEverything();
    void killedMidDownloadKeepsWhatWasWritten();
    void loggerStoppedMidDownloadResumes();
    void anotherLoggerOnTheCableIsNotResumedNorErased();
    void saveAfterTheEraseKeepsTheErasedSet();
    void eraseAfterUpload_data();
    void eraseAfterUpload();
    void fullDiskOffersNoErase();
    void unusableSettingsFileIsLeftAlone();
};

void TestDownloadSafety::killedAtTheEraseQuestionRecoversEverything()
{
    SimOptions options;
    options.records = 300;
    LoggerOnCom1 rig(options);
    QVERIFY(rig.started);
    ScratchHome &home = rig.home;
    LoggerSimulator &sim = rig.sim;

    {
        Program first;
        QVERIFY(!first.waitFor(QStringLiteral("READY")).isEmpty());
        QVERIFY(first.scanAndDownload());
        QVERIFY(!first.waitFor(kEraseQuestion).isEmpty());
        first.killOutright();  // a crash or a power cut while the question is open
        QCOMPARE(first.process().exitStatus(), QProcess::CrashExit);
    }
    QCOMPARE(journals().size(), 1);
    QCOMPARE(sim.commandCount(QStringLiteral("*CLEAR#")), 0);

    {
        // Left for later, the set stays where it is.
        Program later;
        QVERIFY(!later.waitFor(QStringLiteral("ASK\tMessage\t36\t1 downloaded set was never saved to a file."))
                     .isEmpty());
        later.say(QStringLiteral("No"));
        QVERIFY(!later.waitFor(QStringLiteral("READY")).isEmpty());
        later.say(QStringLiteral("quit"));
        QVERIFY(!later.waitFor(QStringLiteral("END")).isEmpty());
        QVERIFY(later.finished());
    }
    QCOMPARE(journals().size(), 1);

    // Asked about once: the next start says nothing, and the File menu lists it.
    Program second;
    QVERIFY(!second.waitFor(QStringLiteral("READY")).isEmpty());
    QVERIFY(second.seen().filter(QStringLiteral("ASK\t")).isEmpty());
    second.say(QStringLiteral("unsaved"));
    const QString listed = second.recover(0);
    QVERIFY2(listed.contains(QStringLiteral("300 logs from logger 60001, downloaded ")), qPrintable(listed));
    QVERIFY2(listed.endsWith(QStringLiteral(", complete")), qPrintable(listed));
    QVERIFY(!second.waitFor(QStringLiteral("STATUS\tRecovered 300 logs from logger 60001")).isEmpty());
    QVERIFY(!second.waitFor(QStringLiteral("DONE\tunsaved")).isEmpty());

    // Saved, the set is the logger's byte for byte, and its journal has done its work.
    const QString saved = home.path(QStringLiteral("recovered.csv"));
    QVERIFY(second.save(saved));
    QCOMPARE(readBytes(saved), lines(sim.records()));
    QVERIFY(journals().isEmpty());

    // Nothing unsaved is left, so Quit asks nothing.
    second.say(QStringLiteral("quit"));
    QVERIFY(!second.waitFor(QStringLiteral("END")).isEmpty());
    QVERIFY(second.finished());
}

// Killed before the set was complete: what reached the journal (at least once a second) comes
// back at the next start, and the download goes on from there.
void TestDownloadSafety::killedMidDownloadKeepsWhatWasWritten()
{
    SimOptions options;
    options.records = 60;
    options.baud = 9600;  // about eleven records a second
    LoggerOnCom1 rig(options);
    QVERIFY(rig.started);
    ScratchHome &home = rig.home;
    LoggerSimulator &sim = rig.sim;
    {
        Program first;
        QVERIFY(!first.waitFor(QStringLiteral("READY")).isEmpty());
        QVERIFY(first.scanAndDownload());
        QVERIFY(!first.waitFor(QStringLiteral("STATUS\tLoading log 30 of")).isEmpty());
        first.killOutright();
    }
    const QList<JournalInfo> left = DownloadJournal::pending();
    QCOMPARE(left.size(), 1);
    const int kept = left.first().records;
    QVERIFY2(kept >= 1 && kept < 60, qPrintable(QString::number(kept)));
    QCOMPARE(readBytes(left.first().path), lines({sim.records().begin(), sim.records().begin() + kept}));

    Program second;
    QVERIFY(!second.waitFor(QStringLiteral("ASK\tMessage\t36\t1 downloaded set was never saved to a file."))
                 .isEmpty());
    second.say(QStringLiteral("Yes"));
    const QString listed = second.recover(0);
    QVERIFY2(listed.contains(QStringLiteral("%1 from logger 60001, downloaded ").arg(logsText(kept))),
             qPrintable(listed));
    QVERIFY2(listed.endsWith(QStringLiteral(", broken off")), qPrintable(listed));
    QVERIFY(!second.waitFor(QStringLiteral("READY")).isEmpty());
    QVERIFY(second.scanAndDownload());
    QVERIFY(!second.waitFor(QStringLiteral("STATUS\tResuming download at log %1 of 60").arg(kept)).isEmpty());
    QVERIFY(!second.waitFor(kEraseQuestion).isEmpty());
    second.say(QStringLiteral("No"));
    const QString saved = home.path(QStringLiteral("season.csv"));
    QVERIFY(second.save(saved));
    QCOMPARE(readBytes(saved), lines(sim.records()));
    QCOMPARE(sim.commandCount(QStringLiteral("*EVENT,0#")), 1);
}

void TestDownloadSafety::loggerStoppedMidDownloadResumes()
{
    ScratchHome home;
    const QString link = home.path(QStringLiteral("logger"));
    auto sim = std::make_unique<SimProgram>(link, QStringList{"--records", "300", "--baud", "9600"});
    QVERIFY(sim->started);
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), link);

    Program program;
    QVERIFY(!program.waitFor(QStringLiteral("READY")).isEmpty());
    QVERIFY(program.scanAndDownload());
    QVERIFY(!program.waitFor(QStringLiteral("STATUS\tLoading log 20 of")).isEmpty());
    sim->stop();  // the logger goes away mid-download
    const QString lost = program.waitFor(QStringLiteral("ASK\tWarning\t48\tThe connection to the logger was lost"));
    QVERIFY(!lost.isEmpty());
    const qsizetype at = lost.indexOf(QStringLiteral("\\r")) + 2;
    const int held = lost.mid(at, lost.indexOf(QLatin1Char(' '), at) - at).toInt();
    QVERIFY2(held >= 20 && held < 300, qPrintable(lost));
    program.say(QStringLiteral("Ok"));

    // The same logger again, on a new line under the same name, and no longer paced.
    sim = std::make_unique<SimProgram>(link, QStringList{"--records", "300"});
    QVERIFY(sim->started);
    QVERIFY(program.scanAndDownload());
    QVERIFY(!program.waitFor(QStringLiteral("STATUS\tResuming download at log %1 of 300").arg(held)).isEmpty());
    QVERIFY(program.seen().contains(
        QStringLiteral("STATUS\tChecking the last log held before resuming: log %1 of 300").arg(held - 1)));
    QVERIFY(!program.waitFor(kEraseQuestion).isEmpty());
    program.say(QStringLiteral("No"));

    const QString saved = home.path(QStringLiteral("season.csv"));
    QVERIFY(program.save(saved));
    QCOMPARE(readBytes(saved), lines(generateRecords(1, 300, "60001", QDateTime(QDate(2026, 3, 1), QTime(0, 0)))));
    QVERIFY(journals().isEmpty());
}

// The logger is erased and scanned again (its count is 0 now) before the set is saved: the save
// writes the set that was downloaded, and only then does its journal go.
void TestDownloadSafety::saveAfterTheEraseKeepsTheErasedSet()
{
    LoggerOnCom1 rig;
    QVERIFY(rig.started);
    Program program;
    QVERIFY(!program.waitFor(QStringLiteral("READY")).isEmpty());
    QVERIFY(program.scanAndDownload());
    QVERIFY(!program.waitFor(kEraseQuestion).isEmpty());
    program.say(QStringLiteral("Yes"));
    QVERIFY(!program.waitFor(QStringLiteral("STATUS\tAll Logs Cleared")).isEmpty());
    QCOMPARE(rig.sim.logCount(), 0);
    program.say(QStringLiteral("scan"));
    QVERIFY(!program.waitFor(QStringLiteral("STATUS\tScanning Complete.")).isEmpty());
    QCOMPARE(journals().size(), 1);

    program.say(QStringLiteral("quit"));
    QVERIFY(!program.waitFor(QStringLiteral("ASK\tMessage\t54\t57 logs downloaded")).isEmpty());
    program.say(QStringLiteral("Save"));
    QVERIFY(!program.waitFor(QStringLiteral("SAVEAS")).isEmpty());
    const QString saved = rig.home.path(QStringLiteral("erased-set.csv"));
    program.say(saved);
    QVERIFY(!program.waitFor(QStringLiteral("END")).isEmpty());
    QVERIFY(program.finished());
    QCOMPARE(readBytes(saved), lines(rig.sim.records()));
    QVERIFY(journals().isEmpty());
}

void TestDownloadSafety::eraseAfterUpload_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("offered");
    QTest::newRow("the server holds the file") << "ok" << true;
    QTest::newRow("the server keeps part of it") << "short-store=100" << false;
}

// With EraseAfterUpload=1 the erase is offered only once the server holds the whole file.
void TestDownloadSafety::eraseAfterUpload()
{
    QFETCH(QString, mode);
    QFETCH(bool, offered);
    LoggerOnCom1 rig;
    QVERIFY(rig.started);
    FakeFtpServer server(mode, QStringLiteral("pw"));
    QVERIFY(server.port() > 0);
    WriteSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Server"), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    WriteSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Username"), QStringLiteral("u"));
    WriteSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Password"), QStringLiteral("pw"));
    WriteSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("EraseAfterUpload"), QStringLiteral("1"));

    Program program;
    QVERIFY(!program.waitFor(QStringLiteral("READY")).isEmpty());
    QVERIFY(program.scanAndDownload());
    QVERIFY(!program.waitFor(QStringLiteral("STATUS\tLoading Complete: the erase is offered once the file is on the server"))
                 .isEmpty());
    program.say(QStringLiteral("upload"));
    if (offered) {
        QVERIFY(!program.waitFor(QStringLiteral("ASK\tMessage\t36\tThe file is on the server and on this computer."))
                     .isEmpty());
        program.say(QStringLiteral("Yes"));
        QVERIFY(!program.waitFor(QStringLiteral("STATUS\tAll Logs Cleared")).isEmpty());
        QCOMPARE(rig.sim.logCount(), 0);
    } else {
        QVERIFY(!program.waitFor(QStringLiteral("ASK\tMessage\t48\t")).isEmpty());  // what went wrong
        program.say(QStringLiteral("Ok"));
        QVERIFY(!program.waitFor(QStringLiteral("STATUS\tFile not sent")).isEmpty());
        QCOMPARE(rig.sim.logCount(), 57);
    }
    for (const QString &line : program.seen())
        QVERIFY2(!line.startsWith(kEraseQuestion), "the erase was offered before the upload");
    program.say(QStringLiteral("quit"));
    QVERIFY(!program.waitFor(QStringLiteral("END")).isEmpty());
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), offered ? 1 : 0);
}

// The cable moves to another logger after a download broke off: nothing of it is taken for the
// first logger's, nothing is erased, and the first logger's records stay in their journal.
void TestDownloadSafety::anotherLoggerOnTheCableIsNotResumedNorErased()
{
    ScratchHome home;
    const QString link = home.path(QStringLiteral("logger"));
    auto first = std::make_unique<SimProgram>(link, QStringList{"--records", "57", "--baud", "9600"});
    QVERIFY(first->started);
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), link);

    Program program;
    QVERIFY(!program.waitFor(QStringLiteral("READY")).isEmpty());
    QVERIFY(program.scanAndDownload());
    QVERIFY(!program.waitFor(QStringLiteral("STATUS\tLoading log 20 of")).isEmpty());
    first->stop();  // the cable is pulled ...
    QVERIFY(!program.waitFor(QStringLiteral("ASK\tWarning\t48\tThe connection to the logger was lost")).isEmpty());
    program.say(QStringLiteral("Ok"));
    const QList<JournalInfo> kept = DownloadJournal::pending();  // let go: the download is over
    QCOMPARE(kept.size(), 0);  // still held by the program, which keeps the set

    // ... and put into another logger with the same number of logs, under the same name.
    SimOptions options;
    options.records = 57;
    options.id = "SN0060002";
    LoggerSimulator second(options);
    QVERIFY(second.start());
    QFile::remove(link);
    QVERIFY(QFile::link(second.devicePath(), link));
    program.say(QStringLiteral("download"));
    const QString refused = program.waitFor(QStringLiteral("ASK\tMessage\t48\tNothing was downloaded"));
    QVERIFY2(refused.contains(QStringLiteral("logger 60002 answers on the port now, not logger 60001")),
             qPrintable(refused));
    program.say(QStringLiteral("Ok"));
    QVERIFY(program.seen().contains(QStringLiteral("STATUS\tNothing downloaded: Get Logger Status first")));
    QCOMPARE(second.commandCount(QStringLiteral("*EVENT,")), 0);
    QCOMPARE(second.commandCount(QStringLiteral("*CLEAR#")), 0);
    QCOMPARE(second.logCount(), 57);

    program.say(QStringLiteral("quit"));
    QVERIFY(!program.waitFor(QStringLiteral("ASK\tMessage\t54\t")).isEmpty());
    program.say(QStringLiteral("Discard"));
    QVERIFY(program.finished());
    const QList<JournalInfo> left = DownloadJournal::pending();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().loggerId, QStringLiteral("60001"));
    QVERIFY(left.first().records >= 20);
    QCOMPARE(readBytes(left.first().path),
             lines(generateRecords(1, left.first().records, "60001", QDateTime(QDate(2026, 3, 1), QTime(0, 0)))));
}

void TestDownloadSafety::fullDiskOffersNoErase()
{
    LoggerOnCom1 rig;
    QVERIFY(rig.started);
    LoggerSimulator &sim = rig.sim;

    Program program({QStringLiteral("--file-size-limit"), QStringLiteral("2000")});
    QVERIFY(!program.waitFor(QStringLiteral("READY")).isEmpty());
    QVERIFY(program.scanAndDownload());
    // Told as soon as the journal cannot take a record, and the program is not killed for it.
    const QString early = program.waitFor(QStringLiteral("ASK\tWarning\t48\tThe download journal cannot be written"));
    QVERIFY2(early.contains(QStringLiteral("file size limit")), qPrintable(early));
    program.say(QStringLiteral("Ok"));
    // The station archive cannot be written either, and no journal is claimed to keep the logs.
    const QString archive = program.waitFor(QStringLiteral("ASK\tMessage\t48\tThe logs were downloaded, but the station"));
    QVERIFY2(archive.contains(QStringLiteral("file size limit")), qPrintable(archive));
    QVERIFY2(!archive.contains(QStringLiteral("journal")), qPrintable(archive));
    program.say(QStringLiteral("Ok"));
    const QString warning = program.waitFor(QStringLiteral("ASK\tMessage\t48\tThe logs were left"));
    QVERIFY2(warning.contains(QStringLiteral("The logs were left in the logger")), qPrintable(warning));
    QVERIFY2(warning.contains(QStringLiteral("file size limit")), qPrintable(warning));
    program.say(QStringLiteral("Ok"));

    // Ending the program offers the unsaved logs a save first.
    program.say(QStringLiteral("quit"));
    const QString unsaved = program.waitFor(QStringLiteral("ASK\tMessage\t54\t"));
    QVERIFY2(unsaved.contains(QStringLiteral("57 logs downloaded from logger 60001 have not been saved")),
             qPrintable(unsaved));
    // The journal holds only part of them: Discard does not pretend it keeps them.
    QVERIFY2(unsaved.contains(QStringLiteral("Discard goes on without saving, and the logs are lost")), qPrintable(unsaved));
    QVERIFY2(!unsaved.contains(QStringLiteral("stay in the download journal")), qPrintable(unsaved));
    program.say(QStringLiteral("Discard"));
    QVERIFY(!program.waitFor(QStringLiteral("END")).isEmpty());
    QVERIFY(program.finished());
    for (const QString &line : program.seen())
        QVERIFY2(!line.startsWith(kEraseQuestion), "the erase question was asked");
    QCOMPARE(sim.commandCount(QStringLiteral("*CLEAR#")), 0);
    QCOMPARE(sim.logCount(), 57);
}

// A settings file that cannot be used: one warning at start, the defaults, and the file as it was.
void TestDownloadSafety::unusableSettingsFileIsLeftAlone()
{
    ScratchHome home;
    const QByteArray garbage = QByteArray("[DEFAULT]\nComport=1\n") + QByteArray(64, '\0');
    QVERIFY(writeBytes(home.settingsFile(), garbage));
    Program program;
    const QString warning = program.waitFor(QStringLiteral("ASK\tMessage\t48\tThe settings file "));
    QVERIFY2(warning.contains(QStringLiteral("it holds bytes that are not text")), qPrintable(warning));
    program.say(QStringLiteral("Ok"));
    // Whether the first serial port opens depends on the machine; either way the program goes on.
    const QString next = program.waitFor(QStringLiteral("READY"), 5000);
    if (next.isEmpty() && program.seen().last().startsWith(QStringLiteral("ASK\tWarning\t21\t")))
        program.say(QStringLiteral("Cancel"));
    else
        program.say(QStringLiteral("quit"));
    QVERIFY(!program.waitFor(QStringLiteral("END")).isEmpty());
    QVERIFY(program.finished());
    int warnings = 0;
    for (const QString &line : program.seen())
        warnings += line.startsWith(QStringLiteral("ASK\tMessage\t48\tThe settings file ")) ? 1 : 0;
    QCOMPARE(warnings, 1);
    QCOMPARE(readBytes(home.settingsFile()), garbage);
}

QTEST_GUILESS_MAIN(TestDownloadSafety)
#include "tst_download_safety.moc"
