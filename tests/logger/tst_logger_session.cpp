#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/settings_file.h"
#include "logger/logger_session.h"
#include "ground/number_text.h"
#include "ground/protocol.h"
#include "logger/serial_com_port.h"
#include "ground/upload_name.h"
#include "logs/log_store.h"

#include "logger_simulator.h"
#include "support/disk_faults.h"
#include "support/file_bytes.h"
#include "support/fixed_clock.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"
#include "support/session_rig.h"

#include <QScopeGuard>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QString kMessage = QStringLiteral("Message");
const QString kEraseQuestion = QStringLiteral("All Logs downloaded from Logger\rErase Logs in Logger? ");
const QString kLeftInLogger = QStringLiteral("The logs were left in the logger");
const QString kIdentityReply = QStringLiteral("@VER,SM6,SMLOGFW:V2.14,SN0060001#");  // the simulator's
const QDateTime kPcTime = SessionRig::PcTime;

using Rig = SessionRig;

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

class TestLoggerSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusScan();
    void clockColour_data();
    void clockColour();
    void download_data();
    void download();
    void attentionLeadsToDownloadAndErase();
    void eraseTakesWhatWasLoggedMeanwhile_data();
    void eraseTakesWhatWasLoggedMeanwhile();
    void lostEraseAnswerIsAskedAbout_data();
    void lostEraseAnswerIsAskedAbout();
    void scanDuringTheEraseQuestion();
    void attentionWithOneLogAsksNothing();
    void silentLoggerIsAskedAbout_data();
    void silentLoggerIsAskedAbout();
    void yesStartsANewSeries();
    void noSecondQuestionWhileOneIsOpen();
    void limitZeroOnlyStopsTheTimer();
    void idleResendsGiveUpAfterTheirTries();
    void realTimerGivesUpAfterTwoSendings();
    void unreliableLine_data();
    void unreliableLine();
    void abortMidDownload();
    void clearAndRestore();
    void clearLogsOnASetTheLoggerNoLongerHolds();
    void restoreCountIsTheLoggersOwn();
    void syncTime();
    void farEndClosesMidDownload();
    void journalThatCannotBeWritten_data();
    void journalThatCannotBeWritten();
    void lateAnswerAfterTheResend_data();
    void lateAnswerAfterTheResend();
    void abortWhileAnAnswerIsLate();
    void copyFromBeforeIsNotTakenIntoTheNextSet();
    void resumeAfterTheLineWasLost();
    void resumeFindsAnotherSet();
    void resumeAfterNoToTheNoResponseQuestion();
    void portThatCannotOpen();
    void portInUseSaysSo();
    void missingDeviceIsNamedWithWhatIsPresent_data();
    void missingDeviceIsNamedWithWhatIsPresent();
    void lineSettings_data();
    void lineSettings();
    void countsTheStoreCannotHold_data();
    void countsTheStoreCannotHold();
    void clockLine();
};

void TestLoggerSession::statusScan()
{
    SimOptions options;
    options.fixedClock = kPcTime;
    Rig rig(options);
    QVERIFY(rig.started);
    QVERIFY(rig.session.OpenComPort());
    rig.session.LoggerStatusButton_Click();
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("Scanning Logger..."));
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("Scanning Complete."); }));

    QCOMPARE(rig.sim.commands(), (QStringList{"*VER?#", "*TIME?#", "*LOAD?#"}));
    QCOMPARE(rig.controls.TXText.text(), QStringLiteral("*VER?#*TIME?#*LOAD?#"));
    QCOMPARE(rig.controls.LoggerIDBox, QStringLiteral("60001"));
    QCOMPARE(rig.settings.LoggerID, QStringLiteral("60001"));
    QCOMPARE(ReadSetting(QStringLiteral("LOGGER"), QStringLiteral("ID")), QStringLiteral("60001"));
    QCOMPARE(rig.controls.LoggerFW, QStringLiteral("V2.14"));
    QCOMPARE(rig.controls.LoggerTimeDate, QStringLiteral("09:05-03/02/2026"));
    QCOMPARE(rig.controls.LogQty, QStringLiteral("57"));
    QCOMPARE(int(rig.store.count()), 57);
    QCOMPARE(int(rig.session.conversation().restoreCount), 57);
    QCOMPARE(int(rig.session.conversation().state), int(ConversationState::Idle));
    QCOMPARE(int(rig.session.conversation().retryLimit), 0);
    QVERIFY(!rig.session.replyTimer().isActive());
    QVERIFY(rig.controls.FetchLogs.enabled);
    QVERIFY(!rig.controls.LoggerStatusButton.enabled);  // stays off after a scan
    QVERIFY(rig.controls.UndoErase.visible);
    QVERIFY(rig.controls.SyncTime.visible);
    QVERIFY(rig.op.asked().isEmpty());  // no "&" came, so no download question
    // Receive display refresh.
    rig.session.RXTimer_Timer();
    QCOMPARE(rig.controls.RXText, QStringLiteral("@VER,SM6,SMLOGFW:V2.14,SN0060001#@TIME,2602030905#@LOAD?,57#"));
}

void TestLoggerSession::clockColour_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("red");
    QTest::newRow("same minute") << 0 << false;
    QTest::newRow("seconds apart, same minute") << 15 << false;
    QTest::newRow("one minute ahead") << 60 << true;
    QTest::newRow("one minute behind") << -60 << true;
}

void TestLoggerSession::clockColour()
{
    QFETCH(int, offset);
    QFETCH(bool, red);
    SimOptions options;
    options.fixedClock = kPcTime;
    options.clockOffsetSeconds = offset;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    QCOMPARE(rig.controls.LoggerTimeDateColour, red ? MainControls::Colour::Red : MainControls::Colour::Black);
    QCOMPARE(rig.controls.SyncTime.enabled, red);
    QVERIFY(rig.controls.SyncTime.visible);
}

void TestLoggerSession::download_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("startLine");  // the status line as the download starts
    QTest::addColumn<QString>("fifthLine");  // ... and while the sixth record is asked for
    QTest::newRow("none") << 0 << "" << "";
    QTest::newRow("one") << 1 << "Loading log 0 of  1" << "";
    QTest::newRow("57") << 57 << "Loading log 0 of  57" << "Loading log 5 of  57";
    QTest::newRow("300") << 300 << "Loading log 0 of  300" << "Loading log 5 of  300";
}

void TestLoggerSession::download()
{
    QFETCH(int, records);
    QFETCH(QString, startLine);
    QFETCH(QString, fifthLine);
    SimOptions options;
    options.records = records;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    if (records == 0) {
        QVERIFY(!rig.controls.FetchLogs.enabled);
        return;
    }
    QVERIFY(rig.controls.FetchLogs.enabled);
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QCOMPARE(rig.controls.FetchLogsCaption, QStringLiteral("Abort Download"));
    QCOMPARE(rig.controls.StatusLine, startLine);
    // Nothing saves the set while the download adds to it.
    QVERIFY(!rig.controls.SaveFile.enabled && !rig.controls.SaveMenuItem.enabled && !rig.controls.SaveSummary.enabled);
    QStringList lines{rig.controls.StatusLine};  // every status line the window is told to show
    QObject::connect(&rig.controls, &MainControls::changed, &rig.controls, [&] {
        if (lines.last() != rig.controls.StatusLine)
            lines.append(rig.controls.StatusLine);
    });
    QVERIFY(rig.downloaded());
    QCOMPARE(lines.value(0), startLine);
    if (!fifthLine.isEmpty())
        QCOMPARE(lines.value(5), fifthLine);
    QCOMPARE(lines.size(), records + 1);  // one line per record asked for, then "Loading Complete"

    rig.verifyStored(records);
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,")), records);
    QCOMPARE(rig.controls.FetchLogsCaption, QStringLiteral("Download Logs"));
    QCOMPARE(rig.controls.FTPFname, uploadFileName(kPcTime, QStringLiteral("60001")));
    QCOMPARE(rig.controls.FTPFname, QStringLiteral("G0_2602030905_60001_0_000.CSV"));
    for (const auto *button : {&rig.controls.SaveFile, &rig.controls.SaveMenuItem, &rig.controls.SaveSummary,
                               &rig.controls.Gridbutton, &rig.controls.SyncTime, &rig.controls.LoggerStatusButton,
                               &rig.controls.ClearCMD})
        QVERIFY(button->enabled);
    QVERIFY(!rig.session.replyTimer().isActive());
    QVERIFY(rig.op.done());
    QCOMPARE(rig.sim.logCount(), records);  // not erased

    // Every record is in the journal, a log file of the user's own named for the logger.
    const QString journal = rig.session.set().journalPath();
    QCOMPARE(QFileInfo(journal).absolutePath(), rig.home.stateDir() + QStringLiteral("/logger-utility"));
    QVERIFY(QFileInfo(journal).fileName().startsWith(QStringLiteral("journal_60001_")));
    QCOMPARE(readBytes(journal), rig.recordLines(records));
    QCOMPARE(modeOf(journal), 0600);
    QCOMPARE(modeOf(QFileInfo(journal).absolutePath()), 0700);
    QCOMPARE(rig.session.set().unsaved(), records);
    // A file that holds anything but exactly the set leaves the journal where it is.
    const QString shorter = rig.home.path(QStringLiteral("shorter.csv"));
    QVERIFY(writeBytes(shorter, rig.recordLines(records - 1)));
    QVERIFY(!rig.session.setSavedTo(shorter));
    QVERIFY(QFileInfo::exists(journal));
    const QString saved = rig.home.path(QStringLiteral("saved.csv"));
    QVERIFY(writeBytes(saved, rig.recordLines(records)));
    QVERIFY(rig.session.setSavedTo(saved));
    QVERIFY(!QFileInfo::exists(journal));
    QCOMPARE(rig.session.set().unsaved(), 0);

    // The traffic displays keep the last 2000 characters sent and 5000 received.
    // The download asks who the logger is before the first record.
    QString sent = QStringLiteral("*VER?#*TIME?#*LOAD?#*VER?#");
    for (int i = 0; i < records; ++i)
        sent += QStringLiteral("*EVENT,%1#").arg(i);
    QCOMPARE(rig.controls.TXText.text(), sent.right(2000));
    QCOMPARE(rig.session.conversation().receiveLog.size(), std::min<qsizetype>(5000, rig.sim.bytesSent()));
    QVERIFY(rig.session.conversation().receiveLog.text().endsWith(QString::fromLatin1(rig.sim.records().back())));
}

void TestLoggerSession::attentionLeadsToDownloadAndErase()
{
    SimOptions options;
    options.records = 5;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes,
                  QStringLiteral("Zezudavav Logger ID:60001 Found \rDownload logs? "));
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, kEraseQuestion);
    rig.passLateAnswersAlways();
    rig.sim.sendAttention();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Cleared"); }));
    QVERIFY(rig.op.done());
    QVERIFY(rig.session.conversation().autoScan);
    rig.verifyStored(5);
    QCOMPARE(rig.sim.logCount(), 0);
    QCOMPARE(rig.sim.commands().last(), QStringLiteral("*CLEAR#"));
    QVERIFY(rig.controls.UndoErase.visible);
    QVERIFY(!rig.controls.LoggerStatusButton.enabled);
    QVERIFY(rig.controls.ClearCMD.enabled);
}

void TestLoggerSession::eraseTakesWhatWasLoggedMeanwhile_data()
{
    QTest::addColumn<int>("loggedMeanwhile");  // how the logger's count moves during the download
    QTest::addColumn<QString>("countAnswer");  // "at once", "late" (after it is asked again), "never"
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("leftInLogger");
    QTest::newRow("nothing new") << 0 << "at once" << 5 << 0;
    QTest::newRow("two logged during the download") << 2 << "at once" << 7 << 0;
    QTest::newRow("two logged, the count asked twice and answered twice") << 2 << "late" << 7 << 0;
    QTest::newRow("nothing new, the count asked twice and answered twice") << 0 << "late" << 5 << 0;
    QTest::newRow("the count fell") << -2 << "at once" << 5 << 3;
    QTest::newRow("no answer to the count") << 0 << "never" << 5 << 5;
}

// The logger goes on logging while it is read: the erase that follows a download erases nothing
// that was not read.
void TestLoggerSession::eraseTakesWhatWasLoggedMeanwhile()
{
    QFETCH(int, loggedMeanwhile);
    QFETCH(QString, countAnswer);
    QFETCH(int, stored);
    QFETCH(int, leftInLogger);
    SimOptions options;
    options.records = 5;
    options.logDuringDownload = loggedMeanwhile;
    options.logAfterRecords = loggedMeanwhile > 0 ? 3 : 5;  // a fall comes after the last record
    if (countAnswer == QLatin1String("late"))
        options.lateCount = 2;  // the scan asked the first
    Rig rig(options);
    rig.passLateAnswersAlways();
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, kEraseQuestion);
    if (countAnswer == QLatin1String("never"))
        rig.op.then([&] { rig.sim.setSilent(true); });
    if (loggedMeanwhile > 0)  // asked again once the new ones are in
        rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, kEraseQuestion);
    if (loggedMeanwhile < 0)
        rig.op.expect(kMessage, MessageStyle::Exclamation, MsgButton::Ok,
                      QStringLiteral("The logger now counts 3 logs, and 5 were downloaded: its logs were left in it.\r"
                                     "Get Logger Status and download again before erasing."));
    rig.session.FetchLogs_Click();
    if (countAnswer != QLatin1String("at once")) {
        // A silent logger leaves the identity asked first unanswered; a late count is the second.
        if (countAnswer == QLatin1String("never"))  // the scan's, the download's, the erase's
            QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(QStringLiteral("*VER?#")) == 3; }));
        else
            QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(QStringLiteral("*LOAD?#")) == 2; }));
        // Nothing may start a conversation that the count's answer would land in.
        QVERIFY(!rig.controls.LoggerStatusButton.enabled);
        QVERIFY(!rig.controls.FetchLogs.enabled);
        QVERIFY(!rig.controls.SyncTime.enabled);
        QVERIFY(!rig.controls.ClearCMD.enabled);
        rig.session.ReplyTimeout_Timer();  // asked again
    }
    if (countAnswer == QLatin1String("never")) {
        rig.op.expect(kMessage, MessageStyle::InformationYesNo, MsgButton::No);
        rig.session.ReplyTimeout_Timer();
        QCOMPARE(rig.session.conversation().state, ConversationState::Idle);
        QVERIFY(rig.controls.LoggerStatusButton.enabled);
        QVERIFY(rig.controls.FetchLogs.enabled);
        // The answer comes after all, when nothing waits for it any more: it erases nothing and
        // is not taken for a scan's.
        const QString shown = rig.controls.StatusLine;
        rig.sim.sendRaw("@VER,SM6,SMLOGFW:V2.14,SN0060001#");
        QVERIFY(rig.waitFor([&] { return rig.session.conversation().receiveLog.text().endsWith(QLatin1String("SN0060001#")); }));
        QCOMPARE(rig.session.conversation().state, ConversationState::Idle);
        QCOMPARE(rig.controls.StatusLine, shown);
    } else if (leftInLogger == 0) {
        QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Cleared"); }));
    } else {
        QVERIFY(rig.waitFor([&] { return rig.op.done(); }));
        QCOMPARE(rig.controls.StatusLine, QStringLiteral("Logs left in the logger"));
        QVERIFY(rig.controls.LoggerStatusButton.enabled);
    }
    QVERIFY(rig.op.done());
    rig.verifyStored(stored);
    QCOMPARE(rig.session.set().held(), stored);
    QCOMPARE(readBytes(rig.session.set().journalPath()), rig.recordLines(stored));
    QCOMPARE(rig.sim.logCount(), leftInLogger);
    const QStringList sent = rig.sim.commands();
    const qsizetype erase = sent.indexOf(QStringLiteral("*CLEAR#"));
    QCOMPARE(erase >= 0, leftInLogger == 0);
    QCOMPARE(sent.count(QStringLiteral("*CLEAR#")), leftInLogger == 0 ? 1 : 0);
    if (erase >= 0)
        QCOMPARE(sent.at(erase - 1), QStringLiteral("*LOAD?#"));  // counted just before
    if (erase >= 0 && countAnswer == QLatin1String("at once"))  // who it is, its count, its last record
        QCOMPARE(sent.mid(erase - 4, 3), (QStringList{QStringLiteral("*VER?#"), QStringLiteral("*LOAD?#"),
                                                      QStringLiteral("*EVENT,%1#").arg(stored - 1)}));
    if (countAnswer == QLatin1String("late") && loggedMeanwhile == 0)  // a late answer is not taken for the erase
        QCOMPARE(sent.count(QStringLiteral("*LOAD?#")), 5);
    if (leftInLogger == 0) {  // Undo Erase puts back everything the logger held
        rig.session.UndoErase_Click();
        QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Restored"); }));
        QCOMPARE(rig.sim.logCount(), stored);
    }
}

// The logger's "&" comes while the erase question is open and starts a scan: the count asked for
// the erase would land in that scan, so nothing is erased, and the scan ends as any other.
void TestLoggerSession::scanDuringTheEraseQuestion()
{
    SimOptions options;
    options.records = 5;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, kEraseQuestion)
        .then([&] { rig.session.LoggerStatusButton_Click(); });
    rig.op.expect(kMessage, MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("The logs were left in the logger: it was asked for something else while the "
                                 "question was open.\rGet Logger Status and download again before erasing."));
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.op.done() && rig.controls.StatusLine == QLatin1String("Scanning Complete."); }));
    QCOMPARE(rig.session.conversation().state, ConversationState::Idle);
    QVERIFY(rig.controls.ClearCMD.enabled);  // nothing held back for a count that never comes
    QVERIFY(rig.controls.UndoErase.enabled);
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), 0);
    QCOMPARE(rig.sim.logCount(), 5);
    rig.verifyStored(5);
}

void TestLoggerSession::lostEraseAnswerIsAskedAbout_data()
{
    QTest::addColumn<bool>("checkAgain");
    QTest::newRow("left as it is") << false;
    QTest::newRow("checked again") << true;
}

// The logger erases but its answer is lost: the erase is not sent again by itself (records logged
// in between would go with it); the operator is told and decides. Checking again asks the logger
// what it holds, and finds it erased.
void TestLoggerSession::lostEraseAnswerIsAskedAbout()
{
    QFETCH(bool, checkAgain);
    SimOptions options;
    options.records = 5;
    // The scan's 3, the download's identity and 5 records, then identity, count, last record and
    // count again: the 14th answer is the erase's.
    options.dropEvery = 14;
    Rig rig(options);
    rig.passLateAnswersAlways();
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(QStringLiteral("*CLEAR#")) == 1; }));
    rig.op.expect(kMessage, MessageStyle::InformationYesNo, checkAgain ? MsgButton::Yes : MsgButton::No,
                  QStringLiteral("No Response From Zezudavav Logger to the erase.\rAsk the logger again what it "
                                 "holds, and erase it only if it still holds exactly the logs that were read?"));
    rig.session.ReplyTimeout_Timer();
    QVERIFY(rig.op.done());
    if (checkAgain) {
        QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Cleared"); }));
        const QStringList sent = rig.sim.commands();
        QCOMPARE(sent.mid(sent.size() - 2), (QStringList{QStringLiteral("*VER?#"), QStringLiteral("*LOAD?#")}));
    }
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), 1);
    QVERIFY(rig.controls.LoggerStatusButton.enabled || checkAgain);
    QCOMPARE(rig.session.conversation().state, ConversationState::Idle);
    rig.verifyStored(5);
    // The conversation is over: what the operator does next is not sent again and again.
    const BoundedText &received = rig.session.conversation().receiveLog;
    const qint64 before = received.total();
    rig.session.SyncTime_Click();
    QVERIFY(rig.waitFor([&] { return received.total() > before && received.text().endsWith(QLatin1Char('#')); }));
    QVERIFY(!rig.session.replyTimer().isActive());
}

void TestLoggerSession::attentionWithOneLogAsksNothing()
{
    SimOptions options;
    options.records = 1;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    rig.sim.sendAttention();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("Scanning Complete."); }));
    QTest::qWait(100);
    QVERIFY(rig.op.asked().isEmpty());
    QVERIFY(rig.controls.FetchLogs.enabled);
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT")), 0);
}

void TestLoggerSession::silentLoggerIsAskedAbout_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<QStringList>("answered");  // replies that come before the logger falls silent
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("command");
    const QString identity = QStringLiteral("@VER,SM6,SMLOGFW:V2.14,SN0060001#");
    const QString clock = QStringLiteral("@TIME,2602030905#");
    const QString record = QStringLiteral("@LOAD,60001,2602030905,7FFF27104000000100009C40,6B6400010AFF,00C8003A2D7B#");
    QTest::newRow("identity request, limit 5") << false << QStringList() << 5 << "*VER?#";
    QTest::newRow("clock request, limit 5") << false << QStringList{identity} << 5 << "*TIME?#";
    QTest::newRow("log count request, limit 2") << false << QStringList{identity, clock} << 2 << "*LOAD?#";
    QTest::newRow("first record request, limit 2") << true << QStringList() << 2 << "*EVENT,0#";
    QTest::newRow("second record request, limit 4") << true << QStringList{record} << 4 << "*EVENT,1#";
    QString later = record;  // three records of three quarters of an hour: no logger sends one twice
    later.replace(QLatin1String("2602030905"), QLatin1String("2602030920"));
    QString last = record;
    last.replace(QLatin1String("2602030905"), QLatin1String("2602030935"));
    QTest::newRow("later record request, limit 4") << true << QStringList{record, later, last} << 4 << "*EVENT,3#";
}

void TestLoggerSession::silentLoggerIsAskedAbout()
{
    QFETCH(bool, download);
    QFETCH(QStringList, answered);
    QFETCH(int, limit);
    QFETCH(QString, command);
    Rig rig;
    QVERIFY(rig.session.OpenComPort());
    if (download) {
        QVERIFY(rig.scan());
        rig.sim.setSilent(true);
        rig.session.FetchLogs_Click();
        answered.prepend(kIdentityReply);  // the logger said who it is before it fell silent
    } else {
        rig.sim.setSilent(true);
        rig.session.LoggerStatusButton_Click();
    }
    for (const QString &reply : answered) {
        rig.session.conversation().replyBuffer = reply;
        rig.session.DispatchReply(QLatin1Char('#'));
    }
    QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(command) == 1; }));
    for (int expiry = 1; expiry < limit; ++expiry) {
        rig.session.ReplyTimeout_Timer();
        QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(command) == 1 + expiry; }));
    }
    rig.op.expect(kMessage, MessageStyle::InformationYesNo, MsgButton::No,
                  QStringLiteral("No Response From Zezudavav Logger\rRetry?"));
    rig.session.ReplyTimeout_Timer();
    QVERIFY(rig.op.done());
    QTest::qWait(50);
    QCOMPARE(rig.sim.commandCount(command), limit);  // sent L times in all
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("No Response From Zezudavav Logger"));
    QCOMPARE(rig.controls.FetchLogsCaption, QStringLiteral("Download Logs"));
    QVERIFY(rig.controls.LoggerStatusButton.enabled);
    QVERIFY(!rig.session.replyTimer().isActive());
    QVERIFY(rig.port.portOpen());  // reopened after the question
}

void TestLoggerSession::yesStartsANewSeries()
{
    Rig rig;
    QVERIFY(rig.session.OpenComPort());
    rig.silentScanUpToTheQuestion();
    rig.op.expect(kMessage, MessageStyle::InformationYesNo, MsgButton::Yes).then([&] { rig.sim.setSilent(false); });
    rig.session.ReplyTimeout_Timer();
    QCOMPARE(int(rig.session.conversation().retryCount), 0);
    QVERIFY(rig.session.replyTimer().isActive());
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("Scanning Complete."); }));
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*VER?#")), 6);
}

void TestLoggerSession::noSecondQuestionWhileOneIsOpen()
{
    Rig rig;
    QVERIFY(rig.session.OpenComPort());
    rig.silentScanUpToTheQuestion();
    rig.op.expect(kMessage, MessageStyle::InformationYesNo, MsgButton::No).then([&] {
        // Expiries while the question is open are ignored: no second question, nothing sent.
        rig.session.ReplyTimeout_Timer();
        rig.session.ReplyTimeout_Timer();
    });
    rig.session.ReplyTimeout_Timer();
    QVERIFY(rig.op.done());
    QCOMPARE(rig.op.asked().size(), 1);
    // Everything sent goes into the transmit display at once; the logger may read it later.
    QCOMPARE(rig.controls.TXText.text().count(QStringLiteral("*VER?#")), 5);
    QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(QStringLiteral("*VER?#")) == 5; }));
}

void TestLoggerSession::limitZeroOnlyStopsTheTimer()
{
    Rig rig;
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.session.replyTimer().start();
    rig.session.ReplyTimeout_Timer();
    QVERIFY(!rig.session.replyTimer().isActive());
    QTest::qWait(50);
    QCOMPARE(rig.sim.commands().size(), 3);
}

void TestLoggerSession::idleResendsGiveUpAfterTheirTries()
{
    Rig rig;
    QVERIFY(rig.session.OpenComPort());
    rig.sim.setSilent(true);
    Conversation &conv = rig.session.conversation();
    conv.retryLimit = 3;
    conv.state = ConversationState::Idle;
    conv.command = QStringLiteral("*TIME?#");
    for (int i = 0; i < 6; ++i)
        rig.session.ReplyTimeout_Timer();
    // Sent again as often as a conversation would, then given up on quietly: nobody waits for it.
    QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(QStringLiteral("*TIME?#")) == 2; }));
    QCOMPARE(conv.retryLimit, 0);
    QVERIFY(!rig.session.replyTimer().isActive());
    QVERIFY(rig.op.asked().isEmpty());
    // An erase is never sent again by the reply timer, whatever the command slot holds.
    conv.retryLimit = 3;
    conv.command = QStringLiteral("*CLEAR#");
    for (int i = 0; i < 2; ++i)
        rig.session.ReplyTimeout_Timer();
    rig.session.SendCommand();
    QTest::qWait(50);
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), 0);
}

void TestLoggerSession::realTimerGivesUpAfterTwoSendings()
{
    Rig rig;
    rig.session.replyTimer().setInterval(LoggerSession::ReplyInterval);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.sim.setSilent(true);
    bool asked = false;
    rig.op.expect(kMessage, MessageStyle::InformationYesNo, MsgButton::No).then([&] { asked = true; });
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return asked; }));
    // The download's first question, who the logger is, went out twice (once for the scan before).
    QCOMPARE(rig.controls.TXText.text().count(QStringLiteral("*VER?#")), 3);
    QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(QStringLiteral("*VER?#")) == 3; }));
}

void TestLoggerSession::unreliableLine_data()
{
    QTest::addColumn<int>("split");
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<int>("garbleEvery");
    QTest::addColumn<int>("dropEvery");
    QTest::newRow("split in pieces") << 7 << QByteArray() << 0 << 0;
    QTest::newRow("noise before @") << 1 << QByteArray("zz~\x01") << 0 << 0;
    QTest::newRow("split and noise") << 3 << QByteArray("x,y") << 0 << 0;
    QTest::newRow("garbled replies") << 1 << QByteArray() << 4 << 0;
    QTest::newRow("dropped replies") << 1 << QByteArray() << 0 << 5;
}

void TestLoggerSession::unreliableLine()
{
    QFETCH(int, split);
    QFETCH(QByteArray, noise);
    QFETCH(int, garbleEvery);
    QFETCH(int, dropEvery);
    SimOptions options;
    options.records = 12;
    options.splitPieces = split;
    options.noise = noise;
    options.garbleEvery = garbleEvery;
    options.dropEvery = dropEvery;
    Rig rig(options);
    rig.session.replyTimer().setInterval(100);  // lost replies are asked for again soon
    // How often the replies of a busy machine miss a period is a matter of timing: the operator
    // says Retry whenever asked.
    rig.op.whenever(kMessage, MessageStyle::InformationYesNo, MsgButton::Yes,
                    QStringLiteral("No Response From Zezudavav Logger\rRetry?"));
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    QCOMPARE(rig.controls.LoggerIDBox, QStringLiteral("60001"));
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.downloaded());
    rig.verifyStored(12);
    QVERIFY(rig.op.done());
}

void TestLoggerSession::abortMidDownload()
{
    SimOptions options;
    options.records = 2000;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.session.conversation().downloadIndex >= 20; }));
    const int requested = rig.session.conversation().downloadIndex + 1;  // one request is in flight
    rig.session.FetchLogs_Click();  // abort
    QCOMPARE(rig.controls.FetchLogsCaption, QStringLiteral("Download Logs"));
    QCOMPARE(int(rig.session.conversation().state), int(ConversationState::Idle));
    // The request in flight is answered and stored; nothing more is asked for.
    QVERIFY(rig.waitFor([&] { return rig.session.conversation().downloadIndex == requested; }));
    QTest::qWait(100);
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,")), requested);
    QCOMPARE(rig.controls.StatusLine, QString());
    for (int i = 0; i < requested; ++i)
        QCOMPARE(rig.store.entry(i).toLatin1(), rig.sim.records()[size_t(i)]);
    QVERIFY(rig.store.entry(requested).isEmpty());
    QVERIFY(rig.op.asked().isEmpty());
    QVERIFY(!rig.session.replyTimer().isActive());
}

void TestLoggerSession::clearAndRestore()
{
    Rig rig;
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    // Nothing of the logger is kept on this computer: the operator is asked first, and No erases nothing.
    const QString question = QStringLiteral("Logger 60001 holds 57 logs. They are not all kept on this computer: "
                                            "erased, they are lost.\rErase them anyway?");
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, question);
    rig.session.ClearCMD_Click();
    QVERIFY(rig.waitFor([&] { return rig.op.done(); }));
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("Logs left in the logger"));
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), 0);
    QVERIFY(rig.controls.ClearCMD.enabled);
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, question);
    rig.session.ClearCMD_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Cleared"); }));
    QVERIFY(rig.controls.UndoErase.visible);
    QCOMPARE(rig.sim.logCount(), 0);

    QVERIFY(rig.scan());
    QCOMPARE(int(rig.store.count()), 0);
    QVERIFY(!rig.controls.FetchLogs.enabled);
    QCOMPARE(int(rig.session.conversation().restoreCount), 57);  // from the first scan that found logs

    rig.session.UndoErase_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Restored"); }));
    QCOMPARE(rig.sim.commands().last(), QStringLiteral("*RESTORE,57#"));
    QVERIFY(!rig.controls.UndoErase.visible);
    QVERIFY(rig.controls.LoggerStatusButton.enabled);
    QCOMPARE(rig.sim.logCount(), 57);
}

// Clear Logs on a set already erased from the logger, which has since logged as many new records:
// the same logger and the same count, but not the same records. Its last record, read again, tells
// them apart, and nothing is erased.
void TestLoggerSession::clearLogsOnASetTheLoggerNoLongerHolds()
{
    SimOptions options;
    options.records = 5;
    Rig rig(options);
    rig.passLateAnswersAlways();
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Cleared"); }));
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), 1);

    rig.sim.refill(5);
    rig.op.expect(kMessage, MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("Nothing was erased: the logger's last log is not the last one downloaded: it was "
                                 "erased or refilled since the set was read.\rGet Logger Status and download again "
                                 "before erasing."));
    rig.session.ClearCMD_Click();
    QVERIFY(rig.waitFor([&] { return rig.op.done(); }));
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("Logs left in the logger"));
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), 1);
    QCOMPARE(rig.sim.logCount(), 5);
    QCOMPARE(rig.sim.commands().last(), QStringLiteral("*EVENT,4#"));
}

// Two loggers read in one run: Undo Erase puts back the count of the logger on the line, not the
// count of the first logger the run read.
void TestLoggerSession::restoreCountIsTheLoggersOwn()
{
    Rig rig;  // logger 60001 with 57 logs
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    SimOptions options;
    options.records = 9;
    options.id = "SN0060002";
    LoggerSimulator other(options);
    QVERIFY(other.start());
    rig.settings.PortDevices.insert(2, other.devicePath());
    rig.settings.ComPortNumber = 2;
    QVERIFY(rig.session.OpenComPort());
    rig.session.LoggerStatusButton_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("Scanning Complete."); }));
    QCOMPARE(rig.controls.LoggerIDBox, QStringLiteral("60002"));
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes,
                  QStringLiteral("Logger 60002 holds 9 logs. They are not all kept on this computer: erased, they "
                                 "are lost.\rErase them anyway?"));
    rig.session.ClearCMD_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Cleared"); }));
    rig.session.UndoErase_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Restored"); }));
    QCOMPARE(other.commands().last(), QStringLiteral("*RESTORE,9#"));
    QCOMPARE(other.logCount(), 9);
    QCOMPARE(rig.sim.logCount(), 57);
}

void TestLoggerSession::syncTime()
{
    SimOptions options;
    options.fixedClock = QDateTime(QDate(2025, 7, 1), QTime(12, 0));
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    QCOMPARE(rig.controls.LoggerTimeDateColour, MainControls::Colour::Red);
    QVERIFY(rig.controls.SyncTime.enabled);

    rig.session.SyncTime_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.LoggerTimeDate == QLatin1String("09:05-03/02/2026"); }));
    QCOMPARE(rig.sim.commands().last(), QStringLiteral("*TIME,2602030905#"));
    QCOMPARE(rig.controls.LoggerTimeDateColour, MainControls::Colour::Black);
    QVERIFY(!rig.controls.SyncTime.enabled);
    QTest::qWait(50);
    QCOMPARE(rig.sim.commands().size(), 4);  // a clock reply while idle sends nothing
    QCOMPARE(int(rig.session.conversation().state), int(ConversationState::Idle));
}

void TestLoggerSession::farEndClosesMidDownload()
{
    SimOptions options;
    options.records = 200;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.sim.setHangUpAfterRecords(50);
    rig.op.expect(QStringLiteral("Warning"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("The connection to the logger was lost during the download.\r"
                                 "50 of 200 logs were received; they are kept in the download journal.\r"
                                 "Connect the logger again, press Get Logger Status, then Download Logs: the download "
                                 "goes on from log 50."));
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.op.done(); }));
    QVERIFY(!rig.port.portOpen());
    QCOMPARE(rig.session.set().held(), 50);
    QCOMPARE(rig.controls.FetchLogsCaption, QStringLiteral("Download Logs"));
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("Connection to the logger lost"));
    QVERIFY(rig.controls.LoggerStatusButton.enabled);
    QVERIFY(!rig.session.replyTimer().isActive());
    // The records so far are on the disk already.
    QCOMPARE(readBytes(rig.session.set().journalPath()), rig.recordLines(50));

    // Idle with the device gone: no busy loop.
    const double cpuBefore = cpuSeconds();
    QTest::qWait(500);
    QVERIFY2(cpuSeconds() - cpuBefore < 0.25, "the event loop spins after the device went away");

    for (int i = 0; i < 50; ++i)
        QCOMPARE(rig.store.entry(i).toLatin1(), rig.sim.records()[size_t(i)]);
    QCOMPARE(int(rig.store.count()), 200);

    // The reply timer has nothing left to do; a scan tries to reopen the port, whose device is
    // gone, and the operator gives up.
    rig.session.ReplyTimeout_Timer();
    rig.settings.PortDevices.insert(1, rig.home.path(QStringLiteral("unplugged")));
    rig.op.expect(QStringLiteral("Warning"), MessageStyle::CriticalRetry, MsgButton::Cancel,
                  QStringLiteral("Coms Port not available!"));
    rig.session.LoggerStatusButton_Click();
    QVERIFY(rig.op.ended());
}

void TestLoggerSession::journalThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("attention");
    QTest::newRow("folder cannot be made") << "folder" << false;
    QTest::newRow("disk full") << "full" << false;
    QTest::newRow("disk full, download after the logger's call") << "full" << true;
    QTest::newRow("the journal cannot be forced to the disk") << "sync" << false;
}

// With the records not safe on the disk, the logger is not offered for erasing.
void TestLoggerSession::journalThatCannotBeWritten()
{
    QFETCH(QString, failure);
    QFETCH(bool, attention);
    Rig rig;
    QVERIFY(rig.session.OpenComPort());
    if (!attention)
        QVERIFY(rig.scan());

    std::unique_ptr<FileSizeLimit> limit;
    DiskFaults::reset();
    const auto noFaults = qScopeGuard([] { DiskFaults::reset(); });
    if (failure == QLatin1String("sync")) {
        DiskFaults::failSyncsUnder(DownloadJournal::folder() + QStringLiteral("journal_"));
    } else if (failure == QLatin1String("folder")) {
        QVERIFY(writeBytes(rig.home.path(QStringLiteral("not-a-folder")), "x"));
        qputenv("XDG_STATE_HOME", QFile::encodeName(rig.home.path(QStringLiteral("not-a-folder/state"))));
    } else {
        limit = std::make_unique<FileSizeLimit>(1000);  // the settings file fits, 57 records do not
        QVERIFY(limit->active());
    }

    if (attention)
        rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes,
                      QStringLiteral("Zezudavav Logger ID:60001 Found \rDownload logs? "));
    // A write that fails is told at once, and again when the set is complete.
    if (failure != QLatin1String("sync"))
        rig.op.expect(QStringLiteral("Warning"), MessageStyle::Exclamation, MsgButton::Ok);
    rig.op.expect(kMessage, MessageStyle::Exclamation, MsgButton::Ok);
    if (attention)
        rig.sim.sendAttention();
    else
        rig.session.FetchLogs_Click();
    QVERIFY(rig.downloaded());
    QVERIFY(rig.op.done());
    const QString warning = rig.op.asked().last().text;
    QVERIFY2(warning.startsWith(kLeftInLogger), qPrintable(warning));
    const QString why = failure == QLatin1String("folder") ? QStringLiteral("Not a directory")
                      : failure == QLatin1String("sync")   ? QStringLiteral("to the disk failed")
                                                           : QStringLiteral("file size limit");
    QVERIFY2(warning.contains(why), qPrintable(warning));
    rig.verifyStored(57);
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), 0);
    QCOMPARE(rig.sim.logCount(), 57);
    QCOMPARE(rig.session.set().unsaved(), 57);
    if (failure == QLatin1String("full")) {
        // What the journal holds are whole records, none cut in half.
        const QByteArray held = readBytes(rig.session.set().journalPath());
        QVERIFY(held.size() <= 1000);
        QCOMPARE(held, rig.recordLines(int(held.count('\n'))));
    }
}

void TestLoggerSession::lateAnswerAfterTheResend_data()
{
    QTest::addColumn<int>("late");
    QTest::newRow("first record") << 0;
    QTest::newRow("a middle record") << 5;
    QTest::newRow("last record") << 11;
}

// The answer to a request comes after the request was sent again, so two answers come for it:
// the second must not be stored as the next record.
void TestLoggerSession::lateAnswerAfterTheResend()
{
    QFETCH(int, late);
    SimOptions options;
    options.records = 12;
    options.lateRecord = late;
    Rig rig(options);
    rig.session.replyTimer().setInterval(100);
    // On a busy machine any answer may miss a period or several: the operator says Retry.
    rig.op.whenever(kMessage, MessageStyle::InformationYesNo, MsgButton::Yes,
                    QStringLiteral("No Response From Zezudavav Logger\rRetry?"));
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.downloaded());
    QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(QStringLiteral("*EVENT,%1#").arg(late)) >= 2; }));
    QTest::qWait(100);  // room for a stray answer to do harm
    rig.verifyStored(12);
    QVERIFY(rig.store.entry(12).isEmpty());
    QCOMPARE(readBytes(rig.session.set().journalPath()), rig.recordLines(12));
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,12#")), 0);  // nothing asked past the set
    QVERIFY(rig.op.done());
}

// An answer that comes after an abort is kept at its own index, its twin is not kept at the
// next, and the next download goes on after it.
void TestLoggerSession::abortWhileAnAnswerIsLate()
{
    SimOptions options;
    options.records = 30;
    options.lateRecord = 10;
    Rig rig(options);  // the reply timer is driven by hand: the abort comes before any re-send
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(QStringLiteral("*EVENT,10#")) == 1; }));
    rig.session.FetchLogs_Click();  // abort while the answer is held back
    rig.session.ReplyTimeout_Timer();  // the request goes out again: both answers come
    QVERIFY(rig.waitFor([&] { return rig.session.set().held() == 11; }));
    QTest::qWait(100);
    QCOMPARE(rig.session.set().held(), 11);
    QVERIFY(rig.store.entry(11).isEmpty());
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,11#")), 0);

    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.lateAnswersPass());
    QVERIFY(rig.downloaded());
    rig.verifyStored(30);
    QVERIFY(rig.statusLines().contains(QStringLiteral("Checking the last log held before resuming: log 10 of 30")));
    QVERIFY(rig.statusLines().contains(QStringLiteral("Resuming download at log 11 of 30")));
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,0#")), 1);
    QCOMPARE(readBytes(rig.session.set().journalPath()), rig.recordLines(30));
}

// A copy of a record that the line still holds comes just as the next download begins: it is not
// taken for the new set's first record.
void TestLoggerSession::copyFromBeforeIsNotTakenIntoTheNextSet()
{
    SimOptions options;
    options.records = 12;
    options.copyRecord = 11;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.downloaded());

    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
    rig.session.FetchLogs_Click();
    const QString last = QString::fromLatin1(rig.sim.records()[11]);
    QVERIFY(rig.waitFor([&] { return rig.session.conversation().receiveLog.text().count(last) == 2; }));
    QVERIFY(rig.lateAnswersPass());
    QVERIFY(rig.downloaded());
    rig.verifyStored(12);
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,0#")), 2);
}

void TestLoggerSession::resumeAfterTheLineWasLost()
{
    SimOptions options;
    options.records = 120;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.sim.setHangUpAfterRecords(40);
    rig.op.expect(QStringLiteral("Warning"), MessageStyle::Exclamation, MsgButton::Ok);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.op.done(); }));
    QCOMPARE(rig.session.set().held(), 40);

    // The same logger on a new line.
    LoggerSimulator again(options);
    QVERIFY(again.start());
    rig.settings.PortDevices.insert(1, again.devicePath());
    QVERIFY(rig.scan());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.lateAnswersPass());
    QVERIFY(rig.downloaded());
    rig.verifyStored(120);
    QCOMPARE(again.commandCount(QStringLiteral("*EVENT,0#")), 0);
    QCOMPARE(again.commandCount(QStringLiteral("*EVENT,39#")), 1);  // the last one held, read again
    QCOMPARE(again.commandCount(QStringLiteral("*EVENT,")), 81);
    QVERIFY(rig.statusLines().contains(QStringLiteral("Resuming download at log 40 of 120")));
    QCOMPARE(readBytes(rig.session.set().journalPath()), rig.recordLines(120));
}

// The logger answers to the same ID but holds other records now (erased and refilled, or
// another unit): the download starts from the first, and the records held stay in their journal.
void TestLoggerSession::resumeFindsAnotherSet()
{
    SimOptions options;
    options.records = 60;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.session.conversation().downloadIndex >= 20; }));
    rig.session.FetchLogs_Click();  // abort
    QVERIFY(rig.waitFor([&] { return !rig.session.replyTimer().isActive(); }));  // the last answer is in
    const int held = rig.session.set().held();
    const QString firstJournal = rig.session.set().journalPath();

    SimOptions other = options;
    other.seed = 2;
    other.records = 45;
    LoggerSimulator replaced(other);
    QVERIFY(replaced.start());
    rig.settings.PortDevices.insert(1, replaced.devicePath());
    QVERIFY(rig.scan());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.lateAnswersPass());  // before the last record held is read again
    QVERIFY(rig.lateAnswersPass());  // before the first is read, once the logs were found changed
    QVERIFY(rig.downloaded());
    QCOMPARE(int(rig.store.count()), 45);
    for (int i = 0; i < 45; ++i)
        QCOMPARE(rig.store.entry(i).toLatin1(), replaced.records()[size_t(i)]);
    QVERIFY(rig.statusLines().contains(
        QStringLiteral("The logger's logs have changed since the last download: loading all logs from the first")));
    QCOMPARE(replaced.commandCount(QStringLiteral("*EVENT,0#")), 1);
    QVERIFY(rig.session.set().journalPath() != firstJournal);
    QCOMPARE(readBytes(firstJournal), rig.recordLines(held));
}

void TestLoggerSession::resumeAfterNoToTheNoResponseQuestion()
{
    SimOptions options;
    options.records = 50;
    Rig rig(options);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    rig.sim.setSilentAfterRecords(15);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.sim.commandCount(QStringLiteral("*EVENT,15#")) == 1; }));
    QCOMPARE(rig.session.set().held(), 15);
    // The silent logger is given up on.
    for (int expiry = 1; expiry < 4; ++expiry)
        rig.session.ReplyTimeout_Timer();
    rig.op.expect(kMessage, MessageStyle::InformationYesNo, MsgButton::No);
    rig.session.ReplyTimeout_Timer();
    QVERIFY(rig.op.done());
    QCOMPARE(rig.controls.FetchLogsCaption, QStringLiteral("Download Logs"));

    rig.sim.setSilentAfterRecords(-1);
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
    rig.session.FetchLogs_Click();
    // The answers owed to the request given up on are awaited first, for a few reply periods: any
    // of them would otherwise be taken for the record read again.
    QVERIFY(rig.waitFor([&] { return rig.session.conversation().state == ConversationState::Downloading; }));
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,14#")), 1);
    for (int period = 0; period < LoggerSession::LatePeriods; ++period) {
        QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,14#")), 1);
        rig.session.ReplyTimeout_Timer();
    }
    QVERIFY(rig.downloaded());
    rig.verifyStored(50);
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,0#")), 1);
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*EVENT,14#")), 2);  // read again before going on
    QVERIFY(rig.statusLines().contains(QStringLiteral("Resuming download at log 15 of 50")));
}

void TestLoggerSession::portThatCannotOpen()
{
    Rig rig;
    rig.settings.ComPortNumber = 2;
    rig.settings.PortDevices.insert(2, rig.home.path(QStringLiteral("no-such-device")));
    rig.op.expect(QStringLiteral("Warning"), MessageStyle::CriticalRetry, MsgButton::Retry,
                  QStringLiteral("Coms Port not available!"));
    rig.op.onSelectComPort([&] { rig.settings.ComPortNumber = 1; });
    QVERIFY(rig.session.OpenComPort());
    QCOMPARE(rig.op.comPortChoices(), 1);
    QVERIFY(rig.port.portOpen());
    QCOMPARE(int(rig.port.commPort()), 1);

    rig.settings.ComPortNumber = 2;
    rig.op.expect(QStringLiteral("Warning"), MessageStyle::CriticalRetry, MsgButton::Cancel);
    QVERIFY(!rig.session.OpenComPort());
    QVERIFY(rig.op.ended());
    rig.session.conversation().command = QStringLiteral("*VER?#");
    rig.session.SendCommand();  // writing to the closed port must not end anything
    QVERIFY(!rig.port.portOpen());
}

void TestLoggerSession::portInUseSaysSo()
{
    Rig rig;
    QVERIFY(rig.session.OpenComPort());
    SerialComPort other([&](int) { return rig.sim.devicePath(); });
    QVERIFY(other.setSettings(LoggerSession::LineSettings));
    QVERIFY(!other.setPortOpen(true));  // the first one holds it
    QVERIFY(other.openFailureHint().endsWith(QStringLiteral("Another program is using the port.")));
    QVERIFY(!other.openFailureHint().contains(QStringLiteral("dialout")));
}

void TestLoggerSession::missingDeviceIsNamedWithWhatIsPresent_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("Get Logger Status") << "status";
    QTest::newRow("a download") << "download";
    QTest::newRow("a device there that cannot be opened") << "fails";
}

void TestLoggerSession::missingDeviceIsNamedWithWhatIsPresent()
{
    QFETCH(QString, when);
    Rig rig;
    // A /dev of the test's own: the logger's cable, by its stable name, and another adapter.
    const QString dev = rig.home.path(QStringLiteral("dev"));
    QVERIFY(QDir(dev).mkpath(QStringLiteral("by-id")));
    const QString cable = dev + QStringLiteral("/by-id/usb-Acme_Logger_Cable_A1B2-if00-port0");
    const QString other = dev + QStringLiteral("/by-id/usb-Acme_Other_Cable_C3-if00-port0");
    QVERIFY(QFile::link(rig.sim.devicePath(), dev + QStringLiteral("/ttyUSB0")));
    QVERIFY(QFile::link(QStringLiteral("../ttyUSB0"), cable));
    QVERIFY(writeBytes(dev + QStringLiteral("/ttyUSB1"), QByteArray()));  // no serial port at all
    QVERIFY(QFile::link(QStringLiteral("../ttyUSB1"), other));
    FolderSerialDevices devices(dev);
    rig.session.presentDevices = [&] { return devices.devices(); };
    rig.settings.PortDevices.insert(1, when == QLatin1String("fails") ? other : cable);

    LoggerSimulator replugged;
    if (when == QLatin1String("download")) {
        QVERIFY(rig.scan());
        // The cable is pulled: the line goes, and udev takes its node away.
        rig.sim.hangUp();
        QTRY_VERIFY(!rig.port.portOpen());
        QVERIFY(QFile::remove(dev + QStringLiteral("/ttyUSB0")));
        // ... and plugged into another socket while the question is open: a new name, the same
        // stable name.
        rig.op.expect(QStringLiteral("Warning"), MessageStyle::CriticalRetry, MsgButton::Retry);
        rig.op.onSelectComPort([&] {
            QVERIFY(replugged.start());
            QVERIFY(QFile::remove(cable));
            QVERIFY(QFile::link(replugged.devicePath(), dev + QStringLiteral("/ttyUSB2")));
            QVERIFY(QFile::link(QStringLiteral("../ttyUSB2"), cable));
        });
        rig.session.FetchLogs_Click();
        rig.session.ReplyTimeout_Timer();  // no answer on a closed port: the port is opened again
    } else {
        QVERIFY(QFile::remove(dev + QStringLiteral("/ttyUSB0")));  // pulled before the scan
        rig.op.expect(QStringLiteral("Warning"), MessageStyle::CriticalRetry, MsgButton::Cancel);
        rig.session.LoggerStatusButton_Click();
    }
    QVERIFY(rig.op.done());
    const QString text = rig.op.asked().value(0).text;
    if (when == QLatin1String("fails")) {
        // A device that is there is no missing device: the question stays as it was.
        QCOMPARE(text, QStringLiteral("Coms Port not available!"));
        return;
    }
    QCOMPARE(text, QStringLiteral("Coms Port not available!\r\rCOM 1 is ") + cable
                       + QStringLiteral(", which is not there: the device is unplugged, or the system has given "
                                        "it another name.\rSerial devices present:\r")
                       + other + QStringLiteral(" (") + dev + QStringLiteral("/ttyUSB1)\rRetry to choose the device "
                                                                           "for COM 1."));
    if (when == QLatin1String("download")) {
        // The same cable in another socket is found again by its stable name.
        QVERIFY(rig.port.portOpen());
        rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::No, kEraseQuestion);
        QVERIFY(rig.downloaded());
        QCOMPARE(int(rig.store.count()), rig.sim.logCount());
    } else {
        QVERIFY(rig.op.ended());
    }
}

void TestLoggerSession::lineSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("understood");
    QTest::newRow("the logger's") << "9600,n,8,1" << true;
    QTest::newRow("even parity, two stop bits") << "19200,E,7,2" << true;
    QTest::newRow("no parity letter") << "9600,,8,1" << false;
    QTest::newRow("parity word") << "9600,none,8,1" << false;
    QTest::newRow("nine data bits") << "9600,n,9,1" << false;
    QTest::newRow("too few parts") << "9600,n,8" << false;
}

void TestLoggerSession::lineSettings()
{
    QFETCH(QString, settings);
    QFETCH(bool, understood);
    SerialComPort port([](int) { return QString(); });
    QCOMPARE(port.setSettings(settings), understood);
}

void TestLoggerSession::countsTheStoreCannotHold_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("restore");  // the restore count after a further scan that finds 33 logs
    QTest::newRow("15000") << "@LOAD?,15000#" << 15000 << true << 15000;
    QTest::newRow("15001 keeps the old count") << "@LOAD?,15001#" << 7 << false << 33;
    QTest::newRow("40000 keeps the old count") << "@LOAD?,40000#" << 7 << false << 33;
    QTest::newRow("negative keeps the old count") << "@LOAD?,-3#" << 7 << false << 33;
    QTest::newRow("not a number reads 0") << "@LOAD?,abc#" << 0 << true << 33;
    QTest::newRow("half to even") << "@LOAD?,12.5#" << 12 << true << 12;
}

void TestLoggerSession::countsTheStoreCannotHold()
{
    QFETCH(QString, reply);
    QFETCH(int, count);
    QFETCH(bool, taken);
    Rig rig;
    rig.store.setCount(7);
    rig.session.conversation().replyBuffer = reply;
    rig.session.DispatchReply(QLatin1Char('#'));
    QCOMPARE(int(rig.store.count()), count);
    QCOMPARE(rig.controls.UndoErase.visible, taken);
    QCOMPARE(rig.controls.FetchLogs.enabled, count != 0);
    QCOMPARE(rig.controls.LogQty, ExtractParm(reply, 2));

    // The restore count is set once, by the first count that is taken and not 0.
    QFETCH(int, restore);
    rig.session.conversation().replyBuffer = QStringLiteral("@LOAD?,33#");
    rig.session.DispatchReply(QLatin1Char('#'));
    QCOMPARE(int(rig.session.conversation().restoreCount), restore);
}

void TestLoggerSession::clockLine()
{
    Rig rig;
    rig.clock.set(QDateTime(QDate(2026, 2, 3), QTime(14, 5, 33)));
    rig.session.WakeTimer_Timer();
    QVERIFY(rig.controls.ClockLine.startsWith(QStringLiteral("14:05-33 ")));
    QCOMPARE(rig.controls.ClockLine.mid(9), QLocale::system().toString(QDate(2026, 2, 3), QLocale::LongFormat));
}

QTEST_GUILESS_MAIN(TestLoggerSession)
#include "tst_logger_session.moc"
