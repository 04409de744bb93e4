// The question about downloaded logs that were not saved, asked by every command that would lose
// them from the window: the real main window, its buttons, menu items, shortcuts and close box.
#include "app/main_form.h"
#include "ground/settings_file.h"
#include "logs/download_journal.h"

#include "logger_simulator.h"
#include "support/file_bytes.h"
#include "support/fixed_clock.h"
#include "support/modal_script.h"
#include "support/scratch_home.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QDateTime kPcTime(QDate(2026, 2, 3), QTime(9, 5, 41));
// Text of the question the script answers in each unsaved row. It names the five logs that the
// simulator is given.
const QString kUnsaved = QStringLiteral("5 logs downloaded from logger 60001 have not been saved to a file.");
// Text of the question after a download. It is answered No each time, so the logs stay in the
// logger.
const QString kErase = QStringLiteral("All Logs downloaded from Logger");

// Each way of reaching a command that would clear the window; a menu item, a shortcut and a button
// count as separate ways.
enum class Command { Quit, Exit, CtrlQ, CloseBox, New, CtrlN, Open, CtrlO, Download, ComsPortCancel };
// None is the answer for rows where nothing is unsaved and no question may come. SaveFails presses
// Save and then backs out of the file dialog.
enum class Answer { None, Save, SaveFails, Discard, Cancel };

bool settle(const std::function<bool()> &condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }

QStringList journals()
{
    return QDir(DownloadJournal::folder()).entryList({QStringLiteral("journal_*.csv")}, QDir::Files);
}

}  // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Answer)

class TestUnsavedRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void question_data();
    void question();
};

void TestUnsavedRecords::question_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("goesOn");
    // Ten commands with five rows each make 50 rows. The command goes on only without a question,
    // after Save, or after Discard.
    const std::pair<Command, const char *> commands[] = {
        {Command::Quit, "Quit"},   {Command::Exit, "Exit"},   {Command::CtrlQ, "Ctrl+Q"},
        {Command::CloseBox, "close box"}, {Command::New, "New"}, {Command::CtrlN, "Ctrl+N"},
        {Command::Open, "Open"},   {Command::CtrlO, "Ctrl+O"}, {Command::Download, "new download"},
        {Command::ComsPortCancel, "Cancel on the port warning"}};
    for (const auto &[command, name] : commands) {
        QTest::addRow("%s / saved: nothing asked", name) << command << true << Answer::None << true;
        QTest::addRow("%s / unsaved / Save", name) << command << false << Answer::Save << true;
        QTest::addRow("%s / unsaved / Save fails", name) << command << false << Answer::SaveFails << false;
        QTest::addRow("%s / unsaved / Discard", name) << command << false << Answer::Discard << true;
        QTest::addRow("%s / unsaved / Cancel", name) << command << false << Answer::Cancel << false;
    }
}

void TestUnsavedRecords::question()
{
    QFETCH(Command, command);
    QFETCH(bool, saved);
    QFETCH(Answer, answer);
    QFETCH(bool, goesOn);

    ScratchHome home;
    SimOptions options;
    // Five records, so the question names 5 logs.
    options.records = 5;
    LoggerSimulator sim(options);
    QVERIFY(sim.start());
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), sim.devicePath());
    FixedClock clock{kPcTime};
    MainForm window(clock);
    bool ended = false;
    window.windowOperator().onEndProgram = [&] { ended = true; };
    const QString target = home.path(QStringLiteral("season.csv"));
    // Set to nullopt for the SaveFails row, so the save dialog yields no file.
    std::optional<QString> saveAs = target;
    window.windowOperator().autoSaveFile = [&](const FileDialogRequest &) { return saveAs; };
    QVERIFY(window.load());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A download of five logs, kept in the logger.
    auto *status = window.findChild<QLineEdit *>(QStringLiteral("StatusBox_0"));
    window.findChild<QPushButton *>(QStringLiteral("LoggerStatusButton"))->click();
    // The fetch is clicked only once the scan has finished.
    QVERIFY(settle([&] { return status->text() == QLatin1String("Scanning Complete."); }));
    {
        ModalScript script;
        script.answer(kErase, QMessageBox::No);
        window.findChild<QPushButton *>(QStringLiteral("FetchLogs"))->click();
        QVERIFY(settle([&] { return script.done(); }));
    }
    QVERIFY(settle([&] { return status->text() == QLatin1String("Loading Complete"); }));
    // The download leaves one journal behind until its logs are saved.
    QCOMPARE(journals().size(), 1);
    // The saved rows save the set first, which ends its journal. The file is then removed, so the
    // check at the end sees only a file the command itself wrote.
    if (saved) {
        window.findChild<QAction *>(QStringLiteral("SaveMenuItem"))->trigger();
        QVERIFY(QFileInfo::exists(target));
        QVERIFY(journals().isEmpty());
        QFile::remove(target);
    }

    ModalScript script;
    if (command == Command::ComsPortCancel) {
        // Adds an unplugged device to the port devices, so getting the logger status shows the
        // port warning. Cancel on that warning is the command under test.
        window.logic().settings.PortDevices.insert(1, home.path(QStringLiteral("unplugged")));
        script.answer(QStringLiteral("Coms Port not available!"), QMessageBox::Cancel);
    }
    if (!saved) {
        // SaveFails presses Save as well; the failure comes from the file dialog afterwards.
        const QMessageBox::StandardButton press = answer == Answer::Discard ? QMessageBox::Discard
                                                : answer == Answer::Cancel  ? QMessageBox::Cancel
                                                                            : QMessageBox::Save;
        script.answer(kUnsaved, press);
        if (answer == Answer::SaveFails)
            saveAs = std::nullopt;  // the operator backs out of the save dialog
    }
    bool openDialogShown = false;
    // The open dialog is expected only when the command goes on. It is rejected, so nothing is
    // loaded.
    if (goesOn && (command == Command::Open || command == Command::CtrlO))
        script.handle(QStringLiteral("DialogBox"), [&](QWidget *dialog) {
            openDialogShown = true;
            qobject_cast<QDialog *>(dialog)->reject();
        });
    if (goesOn && command == Command::Download)
        script.answer(kErase, QMessageBox::No);

    // The shortcuts reach the window that has the focus: the last message box took it away.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    bool closed = false;
    switch (command) {
    case Command::Quit: window.findChild<QPushButton *>(QStringLiteral("QuitButton"))->click(); break;
    case Command::Exit: window.findChild<QAction *>(QStringLiteral("ExitButton"))->trigger(); break;
    case Command::CtrlQ: QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); break;
    // close() returns whether the close event was accepted.
    case Command::CloseBox: closed = window.close(); break;
    case Command::New: window.findChild<QAction *>(QStringLiteral("NewButton"))->trigger(); break;
    case Command::CtrlN: QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier); break;
    case Command::Open: window.findChild<QPushButton *>(QStringLiteral("OpenFile"))->click(); break;
    case Command::CtrlO: QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier); break;
    case Command::Download: window.findChild<QPushButton *>(QStringLiteral("FetchLogs"))->click(); break;
    case Command::ComsPortCancel: window.findChild<QAction *>(QStringLiteral("GetLoggerStatus"))->trigger(); break;
    }
    // Waits until every box the script expects has come.
    QVERIFY(settle([&] { return script.done(); }));

    bool wentOn = false;
    switch (command) {
    case Command::Quit:
    case Command::Exit:
    case Command::CtrlQ:
    // Quit, Exit, Ctrl+Q and Cancel on the port warning all end the program.
    case Command::ComsPortCancel: wentOn = ended; break;
    case Command::CloseBox: wentOn = closed; break;
    case Command::New:
    // New and Ctrl+N went on if the store is now empty.
    case Command::CtrlN: wentOn = window.logic().store.count() == 0; break;
    case Command::Open:
    case Command::CtrlO: wentOn = openDialogShown; break;
    case Command::Download:
        // The wait applies only when the download should go on; otherwise the condition holds at
        // once.
        QVERIFY(settle([&] { return !goesOn || status->text() == QLatin1String("Loading Complete"); }));
        wentOn = sim.commandCount(QStringLiteral("*EVENT,0#")) == 2;
        break;
    }
    QCOMPARE(wentOn, goesOn);
    // The window stays visible only when the close was refused.
    if (command == Command::CloseBox)
        QCOMPARE(window.isVisible(), !goesOn);
    // Where the command did not go on, the five logs are still in the window.
    if (command != Command::Download && !goesOn)
        QCOMPARE(int(window.logic().store.count()), 5);  // the set is still there

    // A save keeps the logs in a file and ends their journal; anything else keeps the journal.
    QCOMPARE(QFileInfo::exists(target), answer == Answer::Save);
    if (answer == Answer::Save) {
        QByteArray expected;
        for (const QByteArray &record : sim.records())
            expected += record + "\r\n";
        QCOMPARE(readBytes(target), expected);
    }
    const bool newJournal = goesOn && command == Command::Download;
    // Worked examples: unsaved, Discard, new download gives 1 + 1 = 2 journals; unsaved, Save,
    // Quit gives 0 + 0 = 0.
    const int journalsLeft = (saved || answer == Answer::Save ? 0 : 1) + (newJournal ? 1 : 0);
    QCOMPARE(journals().size(), journalsLeft);
}

QTEST_MAIN(TestUnsavedRecords)
#include "tst_unsaved_records.moc"
