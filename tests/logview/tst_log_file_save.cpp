/*
 * Checks SaveLogFile, which writes the store's records to a CSV file. In Ask mode it first shows a
 * save dialog; in Direct mode it writes straight to the data folder under the current file name.
 * Each test builds a Rig with a scratch home folder, settings, a scripted operator that answers
 * dialogs and expects messages, and a filled store. The tests check the dialog request, where the
 * file goes and which settings change. They also check that a cancelled or failed save leaves the
 * old file and folder as they were, and which messages appear when opening, writing or closing
 * fails.
 */
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/settings_file.h"
#include "logs/log_store.h"
#include "logview/log_file_save.h"

#include "support/disk_faults.h"
#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QDir>
#include <QFile>
#include <QTest>


namespace {



// Sets up one save: a scratch home, default settings with a data folder inside it, records
// numbered 0 to records - 1, and a fixed file name. All members are built in declaration order
// before the body runs, so home already exists when DataPath is derived from it.
struct Rig {
    explicit Rig(int records)
    {
        InitGlobals(settings);
        settings.DataPath = home.path(QStringLiteral("data/"));
        QDir().mkpath(settings.DataPath);
        for (int i = 0; i < records; ++i)
            store.setEntry(i, QStringLiteral("@LOAD,60001,2603010000,%1#").arg(i));
        store.setCount(qint16(records));
        controls.FTPFname = QStringLiteral("G0_2602030905_60001_0_000.CSV");
    }
    // Builds the file a save should produce: each entry in Latin-1 followed by CRLF, using the
    // count at the time of the call.
    QByteArray expected() const
    {
        QByteArray bytes;
        for (int i = 0; i < store.count(); ++i)
            bytes += store.entry(i).toLatin1() + "\r\n";
        return bytes;
    }
    bool save(SaveMode mode) { return SaveLogFile(mode, op, settings, store, controls); }

    ScratchHome home;
    AppSettings settings;
    ScriptedOperator op;
    LogStore store;
    MainControls controls;
};

}  // namespace

class TestLogFileSave : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void askModeDialog();
    void askModeIntoAnotherFolder();
    void cancelChangesNothing();
    void directModeReplacesWithoutAsking_data();
    void directModeReplacesWithoutAsking();
    void failedWriteKeepsTheOldFile();
    void failedCloseIsReported();
    void openFailureSaysWhy();
};

void TestLogFileSave::askModeDialog()
{
    Rig rig(3);
    rig.op.answerFileDialog(std::nullopt);
    QVERIFY(!rig.save(SaveMode::Ask));
    // The request the save passed to the file dialog, checked field by field.
    const FileDialogRequest &r = rig.op.fileRequests().first();
    QCOMPARE(r.filter, QStringLiteral("TW Logger File (*.csv)|*.csv"));
    QCOMPARE(r.flags, 0x282806);
    QCOMPARE(r.filterIndex, 1);
    QCOMPARE(r.title, QStringLiteral("Save TW Logger CSV File"));
    QCOMPARE(r.fileName, QStringLiteral("G0_2602030905_60001_0_000.CSV"));
    QCOMPARE(r.initialDir, rig.settings.DataPath);
    QVERIFY(r.cancelError);
}

void TestLogFileSave::askModeIntoAnotherFolder()
{
    Rig rig(4);
    const QString target = rig.home.path(QStringLiteral("other/chosen.csv"));
    QDir().mkpath(rig.home.path(QStringLiteral("other")));
    rig.op.answerFileDialog(target);
    QVERIFY(rig.save(SaveMode::Ask));
    // The file goes where the dialog said, not into DataPath.
    QCOMPARE(readBytes(target), rig.expected());
    const QString folder = rig.home.path(QStringLiteral("other/"));
    // The chosen file's folder, with a trailing slash, becomes DataPath and is also written to the
    // settings file under DEFAULT/path.
    QCOMPARE(rig.settings.DataPath, folder);
    QCOMPARE(ReadSetting(QStringLiteral("DEFAULT"), QStringLiteral("path")), folder);
    QCOMPARE(rig.controls.FTPFname, QStringLiteral("G0_2602030905_60001_0_000.CSV"));  // not changed
    // The next direct save goes to the new folder.
    QVERIFY(rig.save(SaveMode::Direct));
    QCOMPARE(readBytes(folder + rig.controls.FTPFname), rig.expected());
    QVERIFY(rig.op.asked().isEmpty());
}

void TestLogFileSave::cancelChangesNothing()
{
    Rig rig(4);
    const QByteArray settingsBefore = readBytes(rig.home.settingsFile());
    const QString dataBefore = rig.settings.DataPath;
    rig.op.answerFileDialog(std::nullopt);
    QVERIFY(!rig.save(SaveMode::Ask));
    QCOMPARE(rig.settings.DataPath, dataBefore);
    QCOMPARE(readBytes(rig.home.settingsFile()), settingsBefore);
    // No file of any kind, hidden ones included, is left in the data folder.
    QVERIFY(QDir(dataBefore).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(rig.op.asked().isEmpty());
}

void TestLogFileSave::directModeReplacesWithoutAsking_data()
{
    QTest::addColumn<int>("records");
    QTest::newRow("empty set") << 0;
    QTest::newRow("one record") << 1;
    QTest::newRow("many") << 300;
}

void TestLogFileSave::directModeReplacesWithoutAsking()
{
    QFETCH(int, records);
    Rig rig(records);
    const QString target = rig.settings.DataPath + rig.controls.FTPFname;
    // The old file is longer than the new ones for 0 and 1 records, so a save that did not
    // truncate would leave its tail behind.
    writeBytes(target, "an older file that is longer than some of the new ones\r\n");
    QVERIFY(rig.save(SaveMode::Direct));
    QCOMPARE(readBytes(target), rig.expected());
    // There is one CRLF per record, and the empty set gives an empty file.
    QCOMPARE(readBytes(target).count("\r\n"), records);
    QVERIFY(rig.op.asked().isEmpty());
    // Direct mode shows neither a dialog nor a message.
    QVERIFY(rig.op.fileRequests().isEmpty());
}

void TestLogFileSave::failedWriteKeepsTheOldFile()
{
    Rig rig(3000);  // about 100 KiB
    const QString target = rig.settings.DataPath + rig.controls.FTPFname;
    writeBytes(target, "the old file\r\n");
    // Both scripted messages are set up before the save: a file error naming the cause, and the
    // write error.
    rig.op.expect(QStringLiteral("File Error"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("The disk is full."));
    rig.op.expect(QStringLiteral("FILE WRITE ERROR"), MessageStyle::Critical, MsgButton::Ok,
                  QStringLiteral("Error Writing to File!!"));

    // The system refuses file growth past 32 KiB, as a full disk would.
    bool saved = true;
    {
        // The limit lasts only for this scope, so the checks below run without it.
        FileSizeLimit limit(32 * 1024);
        QVERIFY(limit.active());
        saved = rig.save(SaveMode::Direct);
    }

    QVERIFY(!saved);
    QVERIFY(rig.op.done());
    // The old file is untouched, and it is still the only file in the folder.
    QCOMPARE(readBytes(target), QByteArray("the old file\r\n"));
    QCOMPARE(QDir(rig.settings.DataPath).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A set smaller than the file's buffer reaches the disk only when the file is closed: a full disk
// then fails the close, and that is a failed save too.
void TestLogFileSave::failedCloseIsReported()
{
    Rig rig(5);
    const QString target = rig.settings.DataPath + rig.controls.FTPFname;
    writeBytes(target, "the old file\r\n");
    // The file error is expected without a given text.
    rig.op.expect(QStringLiteral("File Error"), MessageStyle::Exclamation, MsgButton::Ok);
    rig.op.expect(QStringLiteral("FILE WRITE ERROR"), MessageStyle::Critical, MsgButton::Ok,
                  QStringLiteral("Error Writing to File!!"));
    // Resetting on both sides keeps this fault and any earlier one away from other saves.
    DiskFaults::reset();
    DiskFaults::fillUnder(rig.settings.DataPath);
    const bool saved = rig.save(SaveMode::Direct);
    DiskFaults::reset();
    QVERIFY(!saved);
    QVERIFY(rig.op.done());
    QCOMPARE(readBytes(target), QByteArray("the old file\r\n"));
}

void TestLogFileSave::openFailureSaysWhy()
{
    Rig rig(2);
    // A folder that was never created.
    rig.settings.DataPath = rig.home.path(QStringLiteral("gone/"));
    rig.op.expect(QStringLiteral("File Error"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("Path doesn't exist.\r\n Accessing: ") + rig.settings.DataPath + rig.controls.FTPFname);
    QVERIFY(!rig.save(SaveMode::Direct));
    QVERIFY(rig.op.done());
}

QTEST_GUILESS_MAIN(TestLogFileSave)
#include "tst_log_file_save.moc"
