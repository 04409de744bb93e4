/*
 * Drives the main window in this process against a simulated logger on COM1, inside a scratch home
 * whose settings file the tests write before building the window, with a fixed clock so every time
 * shown is known. Controls are looked up by object name, and state is read back through logic():
 * settings, port, session, store and controls. Each modal dialog is answered by a ModalScript that
 * is set up before the click or trigger that opens it and checked with done() afterwards. Changes
 * that land later through the event loop are awaited with settle(). Archive tests point the
 * ARCHIVE path into the scratch home and read the result back through StationArchive.
 */
#include "app/coms_box.h"
#include "archive/station_archive.h"
#include "ground/password_keeper.h"
#include "app/main_form.h"
#include "app/stations_form.h"
#include "archive/archive_path.h"
#include "ground/ftp_password.h"
#include "ground/settings_file.h"
#include "ground/upload_name.h"
#include "logview/grid_form.h"
#include "logview/log_table_model.h"
#include "logview/plot_form.h"

#include "logger_simulator.h"
#include "record_generator.h"
#include "support/file_bytes.h"
#include "support/fixed_clock.h"
#include "support/keyring_calls.h"
#include "support/modal_script.h"
#include "support/scratch_home.h"

#include <QAccessible>
#include <QFile>
#include <QFileDialog>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTableView>
#include <QPushButton>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

namespace {

// The PC time every window sees. The clock box is expected to start "09:05-41 ", and the FTP name
// of a download to carry 2602030905 (yy mm dd hh mm of this time, not the logger's).
const QDateTime kPcTime(QDate(2026, 2, 3), QTime(9, 5, 41));

// A scratch settings folder whose COM1 is the simulator.
struct Setup {
    // Members are built in declaration order, so the scratch home exists before the simulator is
    // made, and before the body maps COM1 in its settings file to the simulator's device path.
    explicit Setup(SimOptions options = {}) : sim(std::move(options))
    {
        // False when the simulator could not start. Tests that talk to the logger check it; tests
        // that only look at the window's controls do not.
        started = sim.start();
        WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), sim.devicePath());
    }
    ScratchHome home;
    LoggerSimulator sim;
    bool started = false;
    // Handed to each MainForm, so dates and times shown on screen and put into file names come
    // from kPcTime.
    FixedClock clock{kPcTime};
};

// Looks a control up by its object name among all descendants of the window. On a miss it logs the
// name and returns nullptr, so the log tells which control was absent before the caller uses the
// pointer.
template <typename T>
T *child(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no control named %s", name);
    return found;
}

// The name that assistive technology reads for a widget. Empty when Qt gives no accessible
// interface for it.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Types a name into a file dialog and presses Enter, as an operator would.
void typeFileName(QFileDialog *dialog, const QString &name)
{
    // The name field of Qt's widget-based file dialog. QVERIFY here returns only from this helper,
    // not from the test that called it.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(name);
    // Return accepts the dialog through its own handling, as the Open or Save button would, so the
    // typed path is checked by the dialog like an operator's.
    QTest::keyClick(edit, Qt::Key_Return);
}

// Runs the event loop while it polls, so queued signals and timers can change the window. True as
// soon as the condition holds, false after `ms` (ten seconds by default).
bool settle(const std::function<bool()> &condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }

}  // namespace

// QtTest runs these slots in declared order, and each `_data` slot supplies rows to the slot of
// the same name that follows it.
class TestMainForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void startState();
    void startUpUsesTheTestsOwnKeyring();
    void labelsNameTheirBoxes_data();
    void labelsNameTheirBoxes();
    void portThatCannotOpenRetries();
    void portThatCannotOpenCancelEnds();
    void missingDeviceIsChosenAgainInTheDialog();
    void comsBoxSelectsTheCurrentPort();
    void comsBoxTest_data();
    void comsBoxTest();
    void comsBoxOkAndCancel();
    void activationShowsThePort();
    void quitAndExitEndTheProgram_data();
    void quitAndExitEndTheProgram();
    void readsALoggerEndToEnd();
    void openAndSaveThroughTheFileDialogs();
    void tableStaysAsItWasWhileTheLoggerIsRead();
    void fileFilters_data();
    void fileFilters();
    void ftpSettingsFromTheEditMenu();
    void plotsAndExportGoWithViewLogs();
    void importLogFolderFillsTheArchive();
    void importLogFolderStopsWhenCancelIsPressed();
    void loadOffersTheFileToTheArchive();
    void newLogsOnlyIsKeptInTheSettings();
    void stationsFromTheToolsMenu();
};

// Runs once before all other slots; if it fails, none of the tests of this class are run.
void TestMainForm::initTestCase()
{
    // The window reads and writes the system keyring: it must be the one the wrapper made.
    QVERIFY2(qEnvironmentVariable("LOGGER_TEST_KEYRING") == QLatin1String("private"),
             "run me through with_keyring.sh, never against the keyring of the person at the desk");
}

// The keyring entry is removed first, so the password found afterwards can only have come from
// this window putting the default in.
void TestMainForm::startUpUsesTheTestsOwnKeyring()
{
    Setup setup;
    SystemKeyring keyring;
    QVERIFY(removeNow(keyring));
    MainForm window(setup.clock);
    QVERIFY(window.load());
    // The keyring is asked when the password is first needed: the default goes into this one.
    QSignalSpy ready(&window.logic().password, &FtpPassword::ready);
    // The spy is made before need(), so a ready signal sent during need() is still counted. need()
    // returning true means the password was at hand already, and there is nothing to wait for.
    if (!window.logic().password.need())
        QVERIFY(ready.wait(30000));
    QString kept;
    // Polled, because the keyring write may only finish after ready has been sent.
    QVERIFY(QTest::qWaitFor([&] { return readNow(keyring, &kept) == PasswordKeeper::Read::Found; }, 30000));
    QCOMPARE(kept, window.logic().settings.FTPPassword);
    // An empty value in the file shows the password was kept in the keyring and not written into
    // the settings file.
    QCOMPARE(ReadSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Password")), QString());
}

// A fresh window against a live simulator: only three buttons usable, menus in their idle state,
// the port open and the wake timer running once load() has returned.
void TestMainForm::startState()
{
    Setup setup;
    QVERIFY(setup.started);
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Data Loggor Utility Program Version 1.5"));
    QStringList enabled;
    // Texts of the enabled buttons, sorted so the order findChildren returns them in does not
    // matter.
    for (QPushButton *b : window.findChildren<QPushButton *>())
        if (b->isEnabled())
            enabled.append(b->text());
    enabled.sort();
    QCOMPARE(enabled, (QStringList{"Get Logger Status", "Open CSV File", "Quit"}));
    QVERIFY(!child<QAction>(window, "SaveMenuItem")->isEnabled());
    QVERIFY(!child<QAction>(window, "UndoErase")->isVisible());
    QVERIFY(child<QAction>(window, "NewButton")->isEnabled());
    QCOMPARE(child<QAction>(window, "LoadLogs")->text(), QStringLiteral("Load Logs from Logger"));
    QCOMPARE(child<QLineEdit>(window, "ComBox")->text(), QStringLiteral("1"));
    // With no path in the settings, the data path is a folder under the scratch home, and it ends
    // in a slash.
    QCOMPARE(child<QLineEdit>(window, "PathBox")->text(), setup.home.home() + QStringLiteral("/Zezudavav Logger/Data/"));
    QCOMPARE(child<QPushButton>(window, "FetchLogs")->toolTip(), QStringLiteral("Download Logs from Logger"));
    QVERIFY(window.logic().port.portOpen());
    QVERIFY(window.logic().session.wakeTimer().isActive());
    QVERIFY(child<QLineEdit>(window, "StatusBox_1")->text().startsWith(QStringLiteral("09:05-41 ")));
    // "Load Logs from Logger" does nothing.
    child<QAction>(window, "LoadLogs")->trigger();
    // Gives a command that the menu item might have sent time to reach the simulator before the
    // check.
    QTest::qWait(50);
    QVERIFY(setup.sim.commands().isEmpty());
}

// Each row pairs a box's object name with the accessible name it must report.
void TestMainForm::labelsNameTheirBoxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("name");
    QTest::newRow("SN") << "LoggerIDBox" << "SN:";
    QTest::newRow("time") << "LoggerTimeDate" << "Time & Date:";
    QTest::newRow("firmware") << "LoggerFW" << "Firmware:";
    QTest::newRow("quantity") << "LogQty" << "Qty. of Logs:";
    QTest::newRow("FTP name") << "FTPFname" << "FTP Filename:";
    QTest::newRow("path") << "PathBox" << "File Path:";
    QTest::newRow("port") << "ComBox" << "ComPort:";
    QTest::newRow("status line") << "StatusBox_0" << "Status line";
    QTest::newRow("clock") << "StatusBox_1" << "Clock";
}

// No load() or show(): the names must be in place as soon as the window is constructed.
void TestMainForm::labelsNameTheirBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, name);
    Setup setup;
    MainForm window(setup.clock);
    QWidget *widget = window.findChild<QWidget *>(box);
    QVERIFY(widget);
    QCOMPARE(accessibleName(widget), name);
}

// Comport 3 points at a path that does not exist, so load() cannot open it. Retry opens the port
// dialog, where index 0 (COM 1, the simulator) is chosen. The port then opens, and the choice is
// written back to the settings file as "1".
void TestMainForm::portThatCannotOpenRetries()
{
    Setup setup;
    WriteSetting(QStringLiteral("DEFAULT"), QStringLiteral("Comport"), QStringLiteral("3"));  // nothing there
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM3"), setup.home.path(QStringLiteral("absent")));
    MainForm window(setup.clock);
    ModalScript script;
    script.answer(QStringLiteral("Coms Port not available!"), QMessageBox::Retry)
        .handle(QStringLiteral("ComsBox"), [](QWidget *dialog) {
            dialog->findChild<QComboBox *>(QStringLiteral("ComsCombo"))->setCurrentIndex(0);
            dialog->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
        });
    // The script is ready before load(), because load() is what raises the port question.
    QVERIFY(window.load());
    QVERIFY(script.done());
    QVERIFY(window.logic().port.portOpen());
    QCOMPARE(int(window.logic().settings.ComPortNumber), 1);
    QCOMPARE(ReadSetting(QStringLiteral("DEFAULT"), QStringLiteral("Comport")), QStringLiteral("1"));
}

// Cancel at the port question ends the program. The end hook is replaced so the test process stays
// alive and only records that it was called.
void TestMainForm::portThatCannotOpenCancelEnds()
{
    Setup setup;
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), setup.home.path(QStringLiteral("absent")));
    MainForm window(setup.clock);
    bool ended = false;
    window.windowOperator().onEndProgram = [&] { ended = true; };
    ModalScript script;
    script.answer(QStringLiteral("Coms Port not available!"), QMessageBox::Cancel);
    QVERIFY(!window.load());
    QVERIFY(ended);
    QVERIFY(script.done());
    QVERIFY(!window.logic().session.wakeTimer().isActive());  // ended before the clock started
}

// A device folder of the test's own: ttyUSB4 links to the simulator, the B2 cable name links to it
// through a relative path, and COM1 names the A1 cable, which is not there.
void TestMainForm::missingDeviceIsChosenAgainInTheDialog()
{
    Setup setup;
    // A /dev of the test's own: the simulator on a cable of its own, COM1 mapped to one not there.
    const QString dev = setup.home.path(QStringLiteral("dev"));
    QVERIFY(QDir(dev).mkpath(QStringLiteral("by-id")));
    const QString gone = dev + QStringLiteral("/by-id/usb-Acme_Logger_Cable_A1-if00-port0");
    const QString cable = dev + QStringLiteral("/by-id/usb-Acme_Logger_Cable_B2-if00-port0");
    QVERIFY(QFile::link(setup.sim.devicePath(), dev + QStringLiteral("/ttyUSB4")));
    // A relative link target is resolved from the link's own folder, by-id, so "../ttyUSB4"
    // reaches dev/ttyUSB4.
    QVERIFY(QFile::link(QStringLiteral("../ttyUSB4"), cable));
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), gone);
    // Set into logic() before load(), so both the port question and the dialog list devices from
    // this folder and not from the machine's.
    FolderSerialDevices devices(dev);
    MainForm window(setup.clock);
    window.logic().devices = &devices;

    ModalScript script;
    script.answer(QStringLiteral("Coms Port not available!"), QMessageBox::Retry)
        .handle(QStringLiteral("ComsBox"), [](QWidget *dialog) {
            auto *list = dialog->findChild<QListWidget *>(QStringLiteral("DeviceList"));
            QCOMPARE(list->count(), 1);
            list->setCurrentRow(0);
            dialog->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
        });
    QVERIFY(window.load());
    QVERIFY(script.done());
    // The first question seen names the missing device, then lists each device present by its
    // stable name, with the device it resolves to in brackets.
    const QString asked = script.seen().value(0);
    QVERIFY2(asked.contains(QStringLiteral("COM 1 is ") + gone + QStringLiteral(", which is not there")),
             qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("Serial devices present:\n") + cable + QStringLiteral(" (") + dev
                            + QStringLiteral("/ttyUSB4)\n")),
             qPrintable(asked));
    // The cable chosen is opened, and kept by its stable name.
    QVERIFY(window.logic().port.portOpen());
    // The setting keeps the by-id name and not ttyUSB4, so the same cable is found again even if
    // its number changes.
    QCOMPARE(ReadSetting(QStringLiteral("PORTS"), QStringLiteral("COM1")), cable);
    child<QPushButton>(window, "LoggerStatusButton")->click();
    // A status scan through the chosen cable proves the opened port reaches the simulator.
    QVERIFY(settle([&] { return window.logic().controls.StatusLine == QLatin1String("Scanning Complete."); }));
}

// The dialog is built straight from the window's parts, without load().
void TestMainForm::comsBoxSelectsTheCurrentPort()
{
    Setup setup;
    MainForm window(setup.clock);
    window.logic().settings.ComPortNumber = 7;
    ComsBox box(window.logic().port, window.logic().settings, *window.logic().devices, window.windowOperator(),
                &window);
    auto *combo = box.findChild<QComboBox *>(QStringLiteral("ComsCombo"));
    // 32 entries, COM 1 to COM 32. The index is the port number minus one, so port 7 selects index
    // 6.
    QCOMPARE(combo->count(), 32);
    QCOMPARE(combo->itemText(0), QStringLiteral("COM 1"));
    QCOMPARE(combo->itemText(31), QStringLiteral("COM 32"));
    QCOMPARE(combo->currentIndex(), 6);
    QCOMPARE(box.windowTitle(), QStringLiteral("COM Port Selection"));
    // Whether this machine has a /dev/ttyS6 is its own business.
    QVERIFY(box.findChild<QLabel *>(QStringLiteral("PortDevice"))->text().startsWith(QStringLiteral("COM 7 is /dev/ttyS6")));
}

// Index 0 is COM 1, the simulator; index 4 is COM 5, which the test maps to a path that does not
// exist.
void TestMainForm::comsBoxTest_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    QTest::newRow("the simulator") << 0 << "Coms Port is Available!";
    QTest::newRow("absent") << 4 << "Port not available!";
}

void TestMainForm::comsBoxTest()
{
    QFETCH(int, index);
    QFETCH(QString, message);
    Setup setup;
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM5"), setup.home.path(QStringLiteral("absent")));
    MainForm window(setup.clock);
    QVERIFY(window.load());
    // Closed before the dialog is made. After Test Coms the port must still be closed, and the
    // stored port still 1.
    window.logic().port.setPortOpen(false);  // closed while the dialog is open
    ComsBox box(window.logic().port, window.logic().settings, *window.logic().devices, window.windowOperator(),
                &window);
    box.findChild<QComboBox *>(QStringLiteral("ComsCombo"))->setCurrentIndex(index);
    ModalScript script;
    script.answer(message, QMessageBox::Ok);
    box.findChild<QPushButton *>(QStringLiteral("TestComs"))->click();
    QVERIFY(script.done());
    QCOMPARE(int(window.logic().settings.ComPortNumber), 1);  // a test changes nothing
    QCOMPARE(ReadSetting(QStringLiteral("DEFAULT"), QStringLiteral("Comport")), QStringLiteral("1"));
    QVERIFY(!window.logic().port.portOpen());
}

// Port 12 is index 11. Reopening it fails, and Cancel at that question ends the program, which the
// replaced hook records.
void TestMainForm::comsBoxOkAndCancel()
{
    Setup setup;
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();
    // OK on port 12 stores " 12"; the port is then reopened, fails, and the operator gives up.
    bool ended = false;
    window.windowOperator().onEndProgram = [&] { ended = true; };
    {
        // Kept in its own block, so this script is done with before the second one is set up.
        ModalScript script;
        script.handle(QStringLiteral("ComsBox"), [](QWidget *dialog) {
                  dialog->findChild<QComboBox *>(QStringLiteral("ComsCombo"))->setCurrentIndex(11);
                  dialog->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
              })
            .answer(QStringLiteral("Coms Port not available!"), QMessageBox::Cancel);
        child<QAction>(window, "SelComPort")->trigger();
        QVERIFY(script.done());
    }
    QVERIFY(ended);
    QCOMPARE(int(window.logic().settings.ComPortNumber), 12);
    QCOMPARE(ReadSetting(QStringLiteral("DEFAULT"), QStringLiteral("Comport")), QStringLiteral("12"));
    // The number is written in the plain number form, with its leading blank.
    QVERIFY(readBytes(setup.home.settingsFile()).contains("\nComport= 12\n"));
    // The port box is refreshed later through the event loop, so it is waited for.
    QVERIFY(settle([&] { return child<QLineEdit>(window, "ComBox")->text() == QLatin1String("12"); }));

    // Cancel changes nothing, and the chosen port is opened again.
    window.logic().settings.ComPortNumber = 1;
    ModalScript cancel;
    cancel.handle(QStringLiteral("ComsBox"), [](QWidget *dialog) {
        dialog->findChild<QComboBox *>(QStringLiteral("ComsCombo"))->setCurrentIndex(20);
        dialog->findChild<QPushButton *>(QStringLiteral("Cancelbutton"))->click();
    });
    child<QAction>(window, "SelComPort")->trigger();
    QVERIFY(cancel.done());
    QCOMPARE(int(window.logic().settings.ComPortNumber), 1);
    QVERIFY(window.logic().port.portOpen());
}

// The port box is refilled from the settings whenever the window is activated. Sending the event
// directly avoids needing real window focus in the test run.
void TestMainForm::activationShowsThePort()
{
    Setup setup;
    WriteSetting(QStringLiteral("DEFAULT"), QStringLiteral("Comport"), QStringLiteral("5"));
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM5"), setup.sim.devicePath());
    MainForm window(setup.clock);
    QVERIFY(window.load());
    QVERIFY(settle([&] { return child<QLineEdit>(window, "ComBox")->text() == QLatin1String("5"); }));
    // Changed in memory only, without touching the file, so the box can only show 9 if it reads
    // the live settings on activation.
    window.logic().settings.ComPortNumber = 9;
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    QVERIFY(settle([&] { return child<QLineEdit>(window, "ComBox")->text() == QLatin1String("9"); }));
}

void TestMainForm::quitAndExitEndTheProgram_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("Quit button") << "QuitButton";
    QTest::newRow("Exit menu item") << "ExitButton";
}

// Quit is a button and Exit a menu item, so the control is looked for as each type in turn.
void TestMainForm::quitAndExitEndTheProgram()
{
    QFETCH(QString, control);
    Setup setup;
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();
    int ended = 0;
    window.windowOperator().onEndProgram = [&] { ++ended; };
    // Records any dialog that opens. An empty seen() shows the program ended without asking first.
    ModalScript none;  // at once: no question first
    if (auto *button = window.findChild<QPushButton *>(control))
        button->click();
    else if (auto *item = window.findChild<QAction *>(control))
        item->trigger();
    else
        QFAIL("no such control");
    // Exactly once: the end hook is not called twice by a single press.
    QCOMPARE(ended, 1);
    QVERIFY(none.seen().isEmpty());
}

// Status scan then download of 25 records. The logger's clock is set one hour after the PC's, so
// its time shows 10:05 and the box is drawn in red.
void TestMainForm::readsALoggerEndToEnd()
{
    SimOptions options;
    options.records = 25;
    options.fixedClock = kPcTime.addSecs(3600);
    Setup setup(options);
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(child<QPushButton>(window, "LoggerStatusButton"), Qt::LeftButton);
    QVERIFY(settle([&] { return child<QLineEdit>(window, "StatusBox_0")->text() == QLatin1String("Scanning Complete."); }));
    QCOMPARE(child<QLineEdit>(window, "LoggerIDBox")->text(), QStringLiteral("60001"));
    QCOMPARE(child<QLineEdit>(window, "LoggerFW")->text(), QStringLiteral("V2.14"));
    QCOMPARE(child<QLineEdit>(window, "LoggerTimeDate")->text(), QStringLiteral("10:05-03/02/2026"));
    QCOMPARE(child<QLineEdit>(window, "LoggerTimeDate")->palette().color(QPalette::Text), QColor(Qt::red));
    QCOMPARE(child<QLineEdit>(window, "LogQty")->text(), QStringLiteral("25"));
    QVERIFY(child<QPushButton>(window, "FetchLogs")->isEnabled());
    QVERIFY(child<QPushButton>(window, "SyncTime")->isEnabled());
    QVERIFY(!child<QPushButton>(window, "LoggerStatusButton")->isEnabled());
    QVERIFY(child<QAction>(window, "UndoErase")->isVisible());
    // One line per command.
    QCOMPARE(child<QPlainTextEdit>(window, "TXText")->toPlainText(), QStringLiteral("*VER?#\n*TIME?#\n*LOAD?#\n"));

    ModalScript script;
    // No keeps the logs in the logger; the set stays only in the window's store.
    script.answer(QStringLiteral("All Logs downloaded from Logger\nErase Logs in Logger?"), QMessageBox::No);
    QTest::mouseClick(child<QPushButton>(window, "FetchLogs"), Qt::LeftButton);
    QVERIFY(settle([&] { return script.done(); }));
    // "Loading Complete" is drawn before the erase question; "Clear Logs" is enabled only after
    // the answer, so that is the state to wait for.
    const char *const doneButtons[] = {"SaveFile", "SaveSummary", "Gridbutton", "SyncTime", "LoggerStatusButton",
                                       "ClearCMD"};
    QVERIFY(settle([&] {
        for (const char *name : doneButtons)
            if (!child<QPushButton>(window, name)->isEnabled())
                return false;
        return true;
    }));
    QCOMPARE(child<QLineEdit>(window, "StatusBox_0")->text(), QStringLiteral("Loading Complete"));
    QCOMPARE(child<QPushButton>(window, "FetchLogs")->text(), QStringLiteral("Download Logs"));
    QVERIFY(child<QAction>(window, "SaveMenuItem")->isEnabled());
    // "2602030905" is kPcTime as yy mm dd hh mm, so the name is built from the PC's clock, not the
    // logger's 10:05, followed by the logger ID 60001.
    QCOMPARE(child<QLineEdit>(window, "FTPFname")->text(), QStringLiteral("G0_2602030905_60001_0_000.CSV"));
    QCOMPARE(int(window.logic().store.count()), 25);
    for (int i = 0; i < 25; ++i)
        QCOMPARE(window.logic().store.entry(i).toLatin1(), setup.sim.records()[size_t(i)]);
    QVERIFY(window.logic().session.set().archivedAs() > 0);  // in the station archive before the question
    QVERIFY(!child<QProgressBar>(window, "DownloadProgress")->isVisible());
}

// Opens a two-record file through the Open dialog, then saves it through the Save dialog under a
// new name, and compares the bytes of the two files.
void TestMainForm::openAndSaveThroughTheFileDialogs()
{
    Setup setup;
    const QString folder = setup.home.path(QStringLiteral("logs"));
    QDir().mkpath(folder);
    QFile in(folder + QStringLiteral("/day1.csv"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write("@LOAD,60001,2603010000,7FFF27104000000100009C40,6B6400010AFF,00C8003A2D7B#\r\n"
             "@LOAD,60001,2603010015,7FFF27104000000100009C40,6B6400010AFF,00C8003A2D7B#\r\n");
    in.close();
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();

    QStringList filters;
    QString title;
    {
        ModalScript script;
        script.handle(QStringLiteral("DialogBox"), [&](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            filters = dialog->nameFilters();
            title = dialog->windowTitle();
            typeFileName(dialog, folder + QStringLiteral("/day1.csv"));
        });
        child<QPushButton>(window, "OpenFile")->click();
        QVERIFY(script.done());
    }
    QCOMPARE(title, QStringLiteral("Open Existing File"));
    QCOMPARE(filters, QStringList{QStringLiteral("Cronned Logfile(*.csv)")});
    // The count is shown with a leading blank, the same plain number form as " 12" in the settings
    // file.
    QVERIFY(settle([&] { return child<QLineEdit>(window, "LogQty")->text() == QLatin1String(" 2"); }));
    // Opening a file moves the data path to that file's folder, with a trailing slash.
    QCOMPARE(child<QLineEdit>(window, "PathBox")->text(), folder + QLatin1Char('/'));
    QVERIFY(child<QPushButton>(window, "Gridbutton")->isEnabled());

    QString proposed;
    {
        ModalScript script;
        script.handle(QStringLiteral("DialogBox"), [&](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            proposed = dialog->selectedFiles().value(0);
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            typeFileName(dialog, folder + QStringLiteral("/copy.csv"));
        });
        // The save asks before creating a file that does not exist yet; Yes lets it go ahead.
        script.answer(QStringLiteral("%1/copy.csv").arg(folder), QMessageBox::Yes);  // create it?
        child<QPushButton>(window, "SaveSummary")->click();
        QVERIFY(script.done());
    }
    QCOMPARE(title, QStringLiteral("Save TW Logger CSV File"));
    QCOMPARE(filters, QStringList{QStringLiteral("TW Logger File (*.csv)")});
    // The name the Save dialog proposes is the FTP file name shown in the window.
    QCOMPARE(QFileInfo(proposed).fileName(), child<QLineEdit>(window, "FTPFname")->text());
    QFile out(folder + QStringLiteral("/copy.csv"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QFile again(folder + QStringLiteral("/day1.csv"));
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), again.readAll());
}

// Opens a two-record file and shows it in the grid. While the grid is up, the logger announces
// itself and a full 25-record download runs behind it. The grid must still show the two rows it
// was opened with.
void TestMainForm::tableStaysAsItWasWhileTheLoggerIsRead()
{
    SimOptions options;
    options.records = 25;
    Setup setup(options);
    const QString file = setup.home.path(QStringLiteral("day1.csv"));
    QVERIFY(writeBytes(file, "@LOAD,60001,2603010000,7FFF27104000000100009C40,6B6400010AFF,00C8003A2D7B#\r\n"
                             "@LOAD,60001,2603010015,7FFF27104000000100009C40,6B6400010AFF,00C8003A2D7B#\r\n"));
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();
    {
        ModalScript script;
        script.handle(QStringLiteral("DialogBox"), [&](QWidget *dialog) {
            typeFileName(qobject_cast<QFileDialog *>(dialog), file);
        });
        child<QPushButton>(window, "OpenFile")->click();
        QVERIFY(script.done());
    }
    QVERIFY(settle([&] { return child<QPushButton>(window, "Gridbutton")->isEnabled(); }));
    // The texts each opened row should show, taken from the store with the same row formatter,
    // before the download replaces the store.
    LogRow opened[2];
    for (int r = 0; r < 2; ++r)
        opened[r] = logRowTexts(r, window.logic().store.entry(r), window.logic().settings.MonthNames);

    // While the table is open the logger announces itself: a scan, the download and the erase
    // question all run behind it.
    QList<LogRow> shown;
    int rows = 0;
    ModalScript script;
    script
        .handle(QStringLiteral("GridForm"), [&](QWidget *widget) {
            auto *form = qobject_cast<GridForm *>(widget);
            // Closes the grid on every way out of the handler, including the early return a failed
            // QVERIFY makes from this lambda, so the modal grid never blocks the test.
            const auto close = qScopeGuard([form] { form->reject(); });
            setup.sim.sendAttention();
            // The download has finished once the store holds all 25 records, the last one matches
            // the simulator's, and Clear Logs is enabled, which happens only after the erase
            // question is answered.
            const bool downloaded = settle([&] {
                return window.logic().store.count() == 25
                    && window.logic().store.entry(24).toLatin1() == setup.sim.records()[24]
                    && child<QPushButton>(window, "ClearCMD")->isEnabled();
            });
            QVERIFY(downloaded);
            form->grid()->scrollToBottom();
            rows = form->model()->rowCount();
            for (int r = 0; r < rows; ++r) {
                LogRow row;
                for (int c = 0; c < LogColumnCount; ++c)
                    row[size_t(c)] = form->model()->index(r, c).data().toString();
                shown.append(row);
            }
        })
        .answer(QStringLiteral("Zezudavav Logger ID:60001 Found"), QMessageBox::Yes)
        .answer(QStringLiteral("All Logs downloaded from Logger"), QMessageBox::No);
    child<QPushButton>(window, "Gridbutton")->click();
    QVERIFY(script.done());
    QCOMPARE(rows, 2);
    QCOMPARE(shown.size(), 2);
    for (int r = 0; r < 2; ++r)
        QCOMPARE(shown[r], opened[r]);
    // The second record's time field ends in 0015, shown as 00h15.
    QCOMPARE(shown[1][3], QStringLiteral("00h15"));
}

// Filter strings in description|pattern pairs become Qt name filters. The pattern is added in
// brackets unless the description already holds it, and ';' between patterns becomes a space:
// "Data (*.csv;*.txt)|*.csv;*.txt" turns into "Data (*.csv *.txt)".
void TestMainForm::fileFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("pattern in the description") << "TW Logger File (*.csv)|*.csv" << QStringList{"TW Logger File (*.csv)"};
    QTest::newRow("pattern right after the words") << "Cronned Logfile(*.csv)|*.csv"
                                                   << QStringList{"Cronned Logfile(*.csv)"};
    QTest::newRow("description alone") << "Logs|*.csv" << QStringList{"Logs (*.csv)"};
    QTest::newRow("other words in brackets") << "Logs (old)|*.csv" << QStringList{"Logs (old) (*.csv)"};
    QTest::newRow("two patterns") << "Data (*.csv;*.txt)|*.csv;*.txt" << QStringList{"Data (*.csv *.txt)"};
    QTest::newRow("two filters") << "Logs|*.csv|All files (*.*)|*.*" << QStringList{"Logs (*.csv)", "All files (*.*)"};
}

void TestMainForm::fileFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    QCOMPARE(qtFileFilters(filter), shown);
}

void TestMainForm::ftpSettingsFromTheEditMenu()
{
    Setup setup;
    MainForm window(setup.clock);
    // Set before load(), so the window never reaches the system keyring during this test.
    NoKeyring none;
    window.logic().keyring = &none;
    QVERIFY(window.load());
    ModalScript script;
    script.handle(QStringLiteral("ServerForm"), [](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("FTPunBox"))->setText(QStringLiteral("field-team"));
        dialog->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    });
    child<QAction>(window, "FTPSettings")->trigger();
    QVERIFY(script.done());
    // OK stores the user name both in memory and in the settings file.
    QCOMPARE(window.logic().settings.FTPUser, QStringLiteral("field-team"));
    QCOMPARE(ReadSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Username")), QStringLiteral("field-team"));
}

// The grid button, both plot controls and the export item are enabled and disabled together. The
// store is filled directly and notify() pushes the new control state to the widgets.
void TestMainForm::plotsAndExportGoWithViewLogs()
{
    Setup setup;
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto state = [&] {
        return QList<bool>{child<QPushButton>(window, "Gridbutton")->isEnabled(),
                           child<QPushButton>(window, "ViewPlots")->isEnabled(),
                           child<QAction>(window, "ViewPlotsMenuItem")->isEnabled(),
                           child<QAction>(window, "ExportReadings")->isEnabled()};
    };
    QCOMPARE(state(), QList<bool>({false, false, false, false}));
    QCOMPARE(child<QPushButton>(window, "ViewPlots")->text(), QStringLiteral("View Plots"));
    QCOMPARE(child<QAction>(window, "ExportReadings")->text(), QStringLiteral("Export Readings…"));

    MainFormLogic &logic = window.logic();
    logic.store.setEntry(0, QStringLiteral("@LOAD,60001,2603010000,7FFF27104000000100009C40,6B6400010AFF,00C8003A2D7B#"));
    logic.store.setCount(1);
    logic.controls.Gridbutton.enabled = true;
    logic.controls.notify();
    QVERIFY(settle([&] { return state() == QList<bool>({true, true, true, true}); }));

    child<QAction>(window, "ViewPlotsMenuItem")->trigger();
    auto *plots = window.findChild<PlotForm *>(QStringLiteral("PlotForm"));
    QVERIFY(plots);
    QVERIFY(QTest::qWaitForWindowExposed(plots));
    QVERIFY(!plots->isModal());
    QCOMPARE(plots->plotSet().records, 1);

    // New empties the set and disables all four controls, but the open plot window keeps the one
    // record it was opened with.
    child<QAction>(window, "NewButton")->trigger();  // the set goes; the open plots stay as they were
    QVERIFY(settle([&] { return state() == QList<bool>({false, false, false, false}); }));
    QCOMPARE(plots->plotSet().records, 1);
    plots->close();  // deleted on close
    QVERIFY(settle([&] { return !window.findChild<PlotForm *>(); }));
}

namespace {

// `count` generated records for logger `id`, each followed by CRLF, as a log file holds them.
QByteArray logBytes(const char *id, int count)
{
    QByteArray bytes;
    for (const QByteArray &r : generateRecords(3, count, id, QDateTime(QDate(2026, 1, 10), QTime(0, 0))))
        bytes += r + "\r\n";
    return bytes;
}

// What the archive holds, per logger.
QMap<QString, qint64> archived(const QString &path)
{
    // Empty when the archive cannot be opened or lists no stations, so a missing archive compares
    // equal to an empty map.
    QMap<QString, qint64> held;
    StationArchive archive;
    if (!archive.open(path))
        return held;
    if (const auto stations = archive.stations())
        for (const StationSummary &s : *stations)
            held.insert(s.loggerId, s.records);
    return held;
}

// Sees each progress dialog shown, and may press its Cancel at once: the press is taken in at the
// task's next step, as a press while it reads a file would be.
class ProgressWatch : public QObject {
public:
    // An application-wide filter sees the events of every object, so a progress dialog is caught
    // wherever it is created.
    explicit ProgressWatch(bool cancel) : m_cancel(cancel) { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    QStringList shown;  // "title, modality"

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QProgressDialog *>(watched);
        if (event->type() != QEvent::Show || !dialog)
            return false;
        // Each shown dialog's title and whether it is window modal, for the test to compare.
        shown << dialog->windowTitle() + (dialog->windowModality() == Qt::WindowModal ? ", window modal" : ", not modal");
        // The Cancel button is a default progress dialog's only push button. The click is queued,
        // so it runs on a later pass of the event loop, after the dialog is shown, when the task
        // next processes events.
        if (auto *cancel = dialog->findChild<QPushButton *>(); m_cancel && cancel)
            QMetaObject::invokeMethod(cancel, &QPushButton::click, Qt::QueuedConnection);
        // False lets the Show event go on to the dialog as usual.
        return false;
    }

private:
    bool m_cancel;
};

}  // namespace

// Three CSV files: two named from a date and a logger ID, and notes.csv, whose name gives no ID.
// The import adds 30 + 20 = 50 logs, skips one file, and reports it in a single message.
void TestMainForm::importLogFolderFillsTheArchive()
{
    Setup setup;
    const QString archive = setup.home.path(QStringLiteral("stations/archive.sqlite"));
    WriteSetting(QStringLiteral("ARCHIVE"), QStringLiteral("Path"), archive);
    const QString folder = setup.home.path(QStringLiteral("old logs"));
    QVERIFY(writeBytes(folder + QLatin1Char('/') + uploadFileName(kPcTime.addDays(-9), QStringLiteral("60001")), logBytes("60001", 30)));
    QVERIFY(writeBytes(folder + QLatin1Char('/') + uploadFileName(kPcTime.addDays(-8), QStringLiteral("60002")), logBytes("60002", 20)));
    QVERIFY(writeBytes(folder + QStringLiteral("/notes.csv"), "a note\r\n"));
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();

    QAction *item = child<QAction>(window, "ImportLogFolder");
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Import Log Folder…"));
    QString title;
    QString startedIn;
    {
        ModalScript script;
        script.letBe(QStringLiteral("ProgressDialog"));
        script.handle(QStringLiteral("DialogBox"), [&](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            title = dialog->windowTitle();
            startedIn = dialog->directory().absolutePath();
            QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            typeFileName(dialog, folder);
        });
        script.answer(QStringLiteral("2 of 3 CSV files in %1 are in the station archive %2.\n50 logs added.\n1 file skipped.\n"
                                     "notes.csv: skipped: its name gives no logger ID")
                          .arg(folder, archive),
                      QMessageBox::Ok);
        ProgressWatch progress(false);
        item->trigger();
        QVERIFY(script.done());
        QCOMPARE(progress.shown, QStringList{QStringLiteral("Import Log Folder, window modal")});
    }
    QCOMPARE(title, QStringLiteral("Import Log Folder"));
    // The folder dialog opens in the data path; DataPath ends in a slash and the dialog's path
    // does not.
    QCOMPARE(startedIn + QLatin1Char('/'), window.logic().settings.DataPath);
    QCOMPARE(archived(archive), (QMap<QString, qint64>{{QStringLiteral("60001"), 30}, {QStringLiteral("60002"), 20}}));
    QVERIFY(!window.findChild<QProgressDialog *>());  // taken away once done
}

// Cancel is pressed as soon as the progress dialog shows, so neither file is read and nothing
// reaches the archive.
void TestMainForm::importLogFolderStopsWhenCancelIsPressed()
{
    Setup setup;
    const QString archive = setup.home.path(QStringLiteral("stations/archive.sqlite"));
    WriteSetting(QStringLiteral("ARCHIVE"), QStringLiteral("Path"), archive);
    const QString folder = setup.home.path(QStringLiteral("old logs"));
    QVERIFY(writeBytes(folder + QLatin1Char('/') + uploadFileName(kPcTime.addDays(-9), QStringLiteral("60001")), logBytes("60001", 30)));
    QVERIFY(writeBytes(folder + QLatin1Char('/') + uploadFileName(kPcTime.addDays(-8), QStringLiteral("60002")), logBytes("60002", 20)));
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();
    {
        ModalScript script;
        script.letBe(QStringLiteral("ProgressDialog"));
        script.handle(QStringLiteral("DialogBox"), [&](QWidget *widget) { typeFileName(qobject_cast<QFileDialog *>(widget), folder); });
        script.answer(QStringLiteral("0 of 2 CSV files in %1 are in the station archive %2.\n0 logs added.\n"
                                     "The import was stopped: 2 files were not read.")
                          .arg(folder, archive),
                      QMessageBox::Ok);
        ProgressWatch progress(true);
        child<QAction>(window, "ImportLogFolder")->trigger();
        QVERIFY(script.done());
        // Shown once: a stopped import does not bring the dialog up again.
        QCOMPARE(progress.shown.size(), 1);
    }
    QVERIFY(archived(archive).isEmpty());
    QVERIFY(!window.findChild<QProgressDialog *>());
}

// Loading a file whose name gives its logger offers its 12 logs to the archive. Opening the same
// file again asks nothing and adds nothing, since the archive holds every log of it already.
void TestMainForm::loadOffersTheFileToTheArchive()
{
    Setup setup;
    const QString archive = setup.home.path(QStringLiteral("stations/archive.sqlite"));
    WriteSetting(QStringLiteral("ARCHIVE"), QStringLiteral("Path"), archive);
    const QString name = uploadFileName(kPcTime.addDays(-2), QStringLiteral("60001"));
    const QString file = setup.home.path(QStringLiteral("logs/") + name);
    QVERIFY(writeBytes(file, logBytes("60001", 12)));
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();

    {
        ModalScript script;
        script.handle(QStringLiteral("DialogBox"), [&](QWidget *widget) { typeFileName(qobject_cast<QFileDialog *>(widget), file); });
        script.answer(QStringLiteral("Add the 12 logs of logger 60001 in %1 to the station archive?").arg(name), QMessageBox::Yes);
        script.answer(QStringLiteral("12 logs of logger 60001 added to the station archive."), QMessageBox::Ok);
        child<QAction>(window, "LoadMenuItem")->trigger();
        QVERIFY(script.done());
    }
    QVERIFY(settle([&] { return child<QLineEdit>(window, "LogQty")->text() == QLatin1String(" 12"); }));
    QCOMPARE(archived(archive), (QMap<QString, qint64>{{QStringLiteral("60001"), 12}}));

    // Opened again: the archive holds it all, so nothing is asked.
    {
        ModalScript script;
        script.handle(QStringLiteral("DialogBox"), [&](QWidget *widget) { typeFileName(qobject_cast<QFileDialog *>(widget), file); });
        child<QPushButton>(window, "OpenFile")->click();
        QVERIFY(script.done());
        QVERIFY(script.seen().isEmpty());
    }
    QCOMPARE(archived(archive), (QMap<QString, qint64>{{QStringLiteral("60001"), 12}}));
}

// The first window is gone before the second is made, so the second one can only learn the choice
// from the settings file.
void TestMainForm::newLogsOnlyIsKeptInTheSettings()
{
    Setup setup;
    {
        MainForm window(setup.clock);
        QVERIFY(window.load());
        auto *box = child<QCheckBox>(window, "NewLogsOnly");
        QVERIFY(box);
        QVERIFY(!box->isChecked());  // off unless asked for: every download reads the whole logger
        QVERIFY(!window.logic().session.newLogsOnly);
        box->click();
        QVERIFY(window.logic().session.newLogsOnly);
        QCOMPARE(ReadSetting(QStringLiteral("ARCHIVE"), QStringLiteral("NewLogsOnly")), QStringLiteral("1"));
    }
    MainForm again(setup.clock);
    QVERIFY(again.load());
    QVERIFY(child<QCheckBox>(again, "NewLogsOnly")->isChecked());
    QVERIFY(again.logic().session.newLogsOnly);
}

// The Stations item sits in the Tools menu and opens a form that is not modal. With no archive at
// the set path, it says so and creates no file by looking.
void TestMainForm::stationsFromTheToolsMenu()
{
    Setup setup;
    const QString archive = setup.home.path(QStringLiteral("stations/archive.sqlite"));
    WriteSetting(QString::fromLatin1(kArchiveSection), QString::fromLatin1(kArchivePathKey), archive);
    MainForm window(setup.clock);
    QVERIFY(window.load());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAction *item = child<QAction>(window, "StationsMenuItem");
    QCOMPARE(item->text(), QStringLiteral("Stations…"));
    QVERIFY(window.findChild<QMenu *>(QStringLiteral("Toolmen"))->actions().contains(item));
    item->trigger();
    auto *stations = window.findChild<StationsForm *>(QStringLiteral("StationsForm"));
    QVERIFY(stations);
    QVERIFY(QTest::qWaitForWindowExposed(stations));
    QVERIFY(!stations->isModal());
    // No archive yet: said so, and none made by looking.
    QCOMPARE(stations->message(), QStringLiteral("There is no archive at %1 yet: it is made when the first set is "
                                                 "collected into it.").arg(archive));
    QVERIFY(!QFile::exists(archive));
    stations->close();  // deleted on close
    QVERIFY(settle([&] { return !window.findChild<StationsForm *>(); }));
}

// A full QApplication, since these tests create and show widgets; the moc include is needed
// because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestMainForm)
#include "tst_main_form.moc"
