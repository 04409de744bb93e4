/*
 * Drives the main window's log-file commands through Rig, which wires settings, log store,
 * controls, a logger session and LogFileCommands over a scratch home. A scripted operator answers
 * the file dialogs and message boxes, and a fixed clock sets the time. Tests open files by queuing
 * a dialog answer and clicking Open, then check the store, the controls, the saved settings and
 * the boxes shown. They cover loading and saving back byte for byte, the open dialog's settings, a
 * smaller file after a larger set, the remembered folder, refused or cancelled choices, missing
 * and failing files, a file larger than the store takes, and New clearing everything.
 */
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/settings_file.h"
#include "logger/logger_session.h"
#include "logger/serial_com_port.h"
#include "ground/upload_name.h"
#include "logs/log_file_commands.h"
#include "logs/log_store.h"
#include "logview/log_file_save.h"

#include "support/failing_reads.h"
#include "support/file_bytes.h"
#include "support/fixed_clock.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QDir>

#include <cerrno>
#include <QFile>
#include <QTest>

namespace {

// The clock is fixed at this time, so the expected upload name is uploadFileName(kPcTime,
// "60000").
const QDateTime kPcTime(QDate(2026, 2, 3), QTime(9, 5, 41));



// Builds n CR LF-ended records numbered from 0 after the tag. For example, n = 2 with "r" gives
// records ending ",r0,00,00#" and ",r1,00,00#". Different tags let tests tell two files apart
// after a save.
QByteArray logLines(int n, const char *tag = "r")
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes += "@LOAD,60001,2603010000," + QByteArray(tag) + QByteArray::number(i) + ",00,00#\r\n";
    return bytes;
}

// The main window's logic for log files, with everything it touches.
struct Rig {
    // Members are built in declaration order, so home, settings, op, clock, store, controls and
    // port all exist before session and files, which take them. The body then runs InitGlobals and
    // points DataPath at a created "data/" folder under the scratch home.
    Rig()
    {
        InitGlobals(settings);
        settings.DataPath = home.path(QStringLiteral("data/"));
        QDir().mkpath(settings.DataPath);
    }
    ScratchHome home;
    AppSettings settings;
    ScriptedOperator op;
    FixedClock clock{kPcTime};
    LogStore store;
    MainControls controls;
    SerialComPort port{[](int) { return QString(); }};
    LoggerSession session{port, op, clock, settings, store, controls};
    LogFileCommands files{op, clock, settings, store, controls, session};

    // Queues the path as the dialog's answer, then clicks Open, which asks for a file and consumes
    // that answer.
    void open(const QString &path)
    {
        op.answerFileDialog(path);
        files.OpenFile_Click();
    }
};

}  // namespace

class TestLogFileCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadAndSaveAgainIsTheSame_data();
    void loadAndSaveAgainIsTheSame();
    void openDialogAsItShouldBe();
    void smallerFileAfterALargerSet();
    void folderIsRemembered();
    void twoDotsAreRefused();
    void cancelChangesNothing();
    void missingFile();
    void moreLinesThanTheStoreHolds();
    void readErrorKeepsTheLinesReadSoFar();
    void newEmptiesEverything();
};

void TestLogFileCommands::loadAndSaveAgainIsTheSame_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one record") << logLines(1);
    QTest::newRow("two records") << logLines(2);
    QTest::newRow("200 records") << logLines(200);
    QTest::newRow("odd lines are kept as they are") << QByteArray("not a record\r\n\r\n;x=1,\xe9\r\n");
}

// LogQty is a blank followed by the number of CR LF pairs. The empty row gives " 0", and the
// odd-lines row gives " 3". The direct save writes to DataPath + FTPFname and must reproduce the
// loaded bytes exactly, without any box.
void TestLogFileCommands::loadAndSaveAgainIsTheSame()
{
    QFETCH(QByteArray, content);
    Rig rig;
    const QString in = rig.home.path(QStringLiteral("data/in.csv"));
    writeBytes(in, content);
    rig.open(in);
    QCOMPARE(rig.controls.LogQty, QStringLiteral(" %1").arg(content.count("\r\n")));
    QVERIFY(rig.controls.SaveFile.enabled && rig.controls.SaveMenuItem.enabled && rig.controls.Gridbutton.enabled
            && rig.controls.SaveSummary.enabled);
    QCOMPARE(rig.controls.FTPFname, uploadFileName(kPcTime, QStringLiteral("60000")));

    QVERIFY(SaveLogFile(SaveMode::Direct, rig.op, rig.settings, rig.store, rig.controls));
    QCOMPARE(readBytes(rig.settings.DataPath + rig.controls.FTPFname), content);
    QVERIFY(rig.op.asked().isEmpty());
}

// An empty answer is enough here, since only the recorded dialog request is checked, field by
// field. The flags value is compared as it stands.
void TestLogFileCommands::openDialogAsItShouldBe()
{
    Rig rig;
    rig.open(QString());
    QCOMPARE(rig.op.fileRequests().size(), 1);
    const FileDialogRequest &r = rig.op.fileRequests().first();
    QCOMPARE(r.filter, QStringLiteral("Cronned Logfile(*.csv)|*.csv"));
    QCOMPARE(r.flags, 0x80004);
    QCOMPARE(r.filterIndex, 1);
    QCOMPARE(r.title, QStringLiteral("Open Existing File"));
    QCOMPARE(r.initialDir, rig.settings.DataPath);
    QCOMPARE(r.fileName, QString());
    QVERIFY(!r.cancelError);
}

// Loading 50 records after 200 must leave a count of 50 and a save holding only the small file's
// records, so no entry from the larger set reaches the save. Loading a file must also leave the
// logger conversation Idle.
void TestLogFileCommands::smallerFileAfterALargerSet()
{
    Rig rig;
    writeBytes(rig.home.path(QStringLiteral("data/big.csv")), logLines(200, "big"));
    writeBytes(rig.home.path(QStringLiteral("data/small.csv")), logLines(50, "small"));
    rig.open(rig.home.path(QStringLiteral("data/big.csv")));
    rig.open(rig.home.path(QStringLiteral("data/small.csv")));
    QCOMPARE(rig.controls.LogQty, QStringLiteral(" 50"));
    QCOMPARE(int(rig.store.count()), 50);
    QVERIFY(SaveLogFile(SaveMode::Direct, rig.op, rig.settings, rig.store, rig.controls));
    QCOMPARE(readBytes(rig.settings.DataPath + rig.controls.FTPFname), logLines(50, "small"));
    QCOMPARE(int(rig.session.conversation().state), int(ConversationState::Idle));
}

// Picking a file in another folder makes that folder, with a trailing slash, the DataPath, the
// PathBox text, and the "path" key of section "DEFAULT".
void TestLogFileCommands::folderIsRemembered()
{
    Rig rig;
    const QString other = rig.home.path(QStringLiteral("elsewhere/a.csv"));
    writeBytes(other, logLines(3));
    rig.open(other);
    const QString folder = rig.home.path(QStringLiteral("elsewhere/"));
    QCOMPARE(rig.settings.DataPath, folder);
    QCOMPARE(rig.controls.PathBox, folder);
    QCOMPARE(ReadSetting(QStringLiteral("DEFAULT"), QStringLiteral("path")), folder);
}

// A dot in the folder name as well as in the file name is refused with a critical box, and the
// dialog is shown again. The second answer, a name with no extension, is accepted, giving two
// dialog requests and two loaded records.
void TestLogFileCommands::twoDotsAreRefused()
{
    Rig rig;
    const QString dotted = rig.home.path(QStringLiteral("logs.old/a.csv"));
    writeBytes(dotted, logLines(3));
    rig.op.answerFileDialog(dotted);
    rig.op.expect(QStringLiteral("NEW FILE ERROR"), MessageStyle::Critical, MsgButton::Ok,
                  QStringLiteral("Invalid filename!!"));
    const QString plain = rig.home.path(QStringLiteral("plain/noext"));
    writeBytes(plain, logLines(2));
    rig.op.answerFileDialog(plain);  // the dialog comes back; a name without extension is fine
    // Both queued answers are consumed by this single click, because the refusal reopens the
    // dialog within the same command.
    rig.files.OpenFile_Click();
    QVERIFY(rig.op.done());
    QCOMPARE(rig.op.fileRequests().size(), 2);
    QCOMPARE(int(rig.store.count()), 2);
}

// A cancelled dialog, given as nullopt, leaves the store, the Save button and the settings file
// byte for byte as they were, and shows no box.
void TestLogFileCommands::cancelChangesNothing()
{
    Rig rig;
    rig.store.setEntry(0, QStringLiteral("@LOAD,kept#"));
    rig.store.setCount(1);
    const QByteArray settingsBefore = readBytes(rig.home.settingsFile());
    rig.op.answerFileDialog(std::nullopt);
    rig.files.OpenFile_Click();
    QVERIFY(rig.op.asked().isEmpty());
    QCOMPARE(int(rig.store.count()), 1);
    QCOMPARE(rig.store.entry(0), QStringLiteral("@LOAD,kept#"));
    QVERIFY(!rig.controls.SaveFile.enabled);
    QCOMPARE(readBytes(rig.home.settingsFile()), settingsBefore);
}

// The missing file brings up the file channel's "File Not Found." box. Nothing is enabled, and
// LogQty stays empty.
void TestLogFileCommands::missingFile()
{
    Rig rig;
    const QString missing = rig.home.path(QStringLiteral("data/none.csv"));
    rig.op.expect(QStringLiteral("File Error"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("File Not Found.\r\n Accessing: ") + missing);
    rig.open(missing);
    QVERIFY(rig.op.done());
    QVERIFY(!rig.controls.SaveFile.enabled);
    QCOMPARE(rig.controls.LogQty, QString());
}

// The file has 15003 records, but the load stops at 15001, filling entries 0 to 15000. The message
// box is expected to mention 15001, and the last stored entry is the record tagged r15000.
void TestLogFileCommands::moreLinesThanTheStoreHolds()
{
    Rig rig;
    const QString big = rig.home.path(QStringLiteral("data/huge.csv"));
    writeBytes(big, logLines(15003));
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok);
    rig.open(big);
    QVERIFY(rig.op.done());
    QVERIFY(rig.op.asked().first().text.contains(QStringLiteral("15001")));
    QCOMPARE(int(rig.store.count()), 15001);
    QCOMPARE(rig.controls.LogQty, QStringLiteral(" 15001"));
    QCOMPARE(rig.store.entry(15000), QStringLiteral("@LOAD,60001,2603010000,r15000,00,00#"));
}

// FailingReads lets exactly the bytes of three lines through and then fails with EIO. Two boxes
// are expected: the channel's "File Error" box with its text unchecked, then "FILE READ ERROR".
// The three lines read so far stay, and the Save controls are enabled for them.
void TestLogFileCommands::readErrorKeepsTheLinesReadSoFar()
{
    Rig rig;
    // Preset so the test can show that a failed read does not compute a new upload name.
    rig.controls.FTPFname = QStringLiteral("G0_2601010000_60000_0_000.CSV");  // left by an earlier open
    const QString path = rig.home.path(QStringLiteral("data/bad.csv"));
    QVERIFY(writeBytes(path, logLines(5)));
    FailingReads device(path, logLines(3).size(), EIO);  // three whole lines, then the device fails
    QVERIFY(device.active());
    rig.op.expect(QStringLiteral("File Error"), MessageStyle::Exclamation, MsgButton::Ok);
    rig.op.expect(QStringLiteral("FILE READ ERROR"), MessageStyle::Critical, MsgButton::Ok,
                  QStringLiteral("Error reading line from file!!"));
    rig.open(path);
    QVERIFY(rig.op.done());
    QVERIFY(device.failures() > 0);
    QCOMPARE(int(rig.store.count()), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rig.store.entry(i), QStringLiteral("@LOAD,60001,2603010000,r%1,00,00#").arg(i));
    QVERIFY(rig.store.entry(3).isEmpty());
    QCOMPARE(rig.controls.LogQty, QStringLiteral(" 3"));
    for (const MainControls::Button *on : {&rig.controls.SaveFile, &rig.controls.SaveMenuItem,
                                           &rig.controls.Gridbutton, &rig.controls.SaveSummary})
        QVERIFY(on->enabled);
    QCOMPARE(rig.controls.FTPFname, QStringLiteral("G0_2601010000_60000_0_000.CSV"));  // no new upload name
}

// New is clicked after a load, with the controls and the conversation deliberately set to
// non-default values.
void TestLogFileCommands::newEmptiesEverything()
{
    Rig rig;
    writeBytes(rig.home.path(QStringLiteral("data/a.csv")), logLines(20));
    rig.open(rig.home.path(QStringLiteral("data/a.csv")));
    MainControls &c = rig.controls;
    c.StatusLine = QStringLiteral("x");
    c.LoggerIDBox = c.LoggerFW = c.LoggerTimeDate = QStringLiteral("y");
    c.LoggerTimeDateColour = MainControls::Colour::Red;
    c.TXText.append(QStringLiteral("*VER?#"));
    c.RXText = QStringLiteral("@VER#");
    c.FetchLogs.enabled = c.SyncTime.enabled = c.ClearCMD.enabled = true;
    c.LoggerStatusButton.enabled = false;
    Conversation &conv = rig.session.conversation();
    conv.autoScan = true;
    conv.downloadIndex = 7;
    conv.state = ConversationState::Downloading;
    conv.receiveLog.append(QStringLiteral("@VER#"));

    rig.files.NewButton_Click();

    // Every one of the Capacity slots is checked, not just the count, so no stale record can
    // survive in the store.
    for (int i = 0; i < LogStore::Capacity; ++i)
        QVERIFY(rig.store.entry(i).isEmpty());
    QCOMPARE(int(rig.store.count()), 0);
    for (const QString *text : {&c.StatusLine, &c.LoggerIDBox, &c.LoggerFW, &c.LoggerTimeDate, &c.LogQty,
                                &c.FTPFname, &c.RXText})
        QVERIFY(text->isEmpty());
    QCOMPARE(c.TXText.size(), 0);
    QCOMPARE(conv.receiveLog.size(), 0);
    QCOMPARE(c.LoggerTimeDateColour, MainControls::Colour::Black);
    QVERIFY(!conv.autoScan);
    QCOMPARE(int(conv.downloadIndex), 0);
    QCOMPARE(int(conv.state), int(ConversationState::Idle));
    for (const MainControls::Button *off : {&c.SaveFile, &c.SaveMenuItem, &c.SaveSummary, &c.ClearCMD, &c.FetchLogs,
                                            &c.SyncTime, &c.Gridbutton})
        QVERIFY(!off->enabled);
    // LoggerStatusButton, disabled beforehand, must be enabled again, and OpenFile must be enabled
    // as well.
    QVERIFY(c.LoggerStatusButton.enabled);
    QVERIFY(c.OpenFile.enabled);
}

QTEST_GUILESS_MAIN(TestLogFileCommands)
#include "tst_log_file_commands.moc"
