/*
 * Carries out the main window's commands without a window: the constructor hands one shared
 * settings object, log store and control state to the session, the file commands, the upload and
 * the unsaved-downloads helper, and every question goes through the Operator. Form_Load has to run
 * before the other commands, because it reads the settings, makes the archive, sets the start
 * state of the controls and opens the serial port. Quit, the close box and the session's
 * confirmLeavingSet hook all pass through UnsavedRecordsMayGo. That method secures the set and
 * offers a save before anything is dropped. A checked upload marks the archive entry and then
 * leads to the erase offer.
 */
#include "app/main_form_logic.h"

#include "ground/number_text.h"
#include "ground/operator.h"
#include "ground/settings_file.h"
#include "logs/download_journal.h"

#include <QLocale>

// Members are built in declaration order: settings, store and controls first, then m_port, and
// then the port reference bound to it. The session and the helpers keep references to these, so
// that order must hold. When no port is given, a SerialComPort is made that looks up the device of
// a port number through the settings.
MainFormLogic::MainFormLogic(Operator &op, const Clock &clock, std::unique_ptr<ComPort> ownPort, QObject *parent)
    : QObject(parent),
      m_port(ownPort ? std::move(ownPort)
                     : std::make_unique<SerialComPort>([this](int n) { return settings.comPortDevice(n); })),
      port(*m_port), session(port, op, clock, settings, store, controls),
      files(op, clock, settings, store, controls, session), upload(transfer, op, settings, store, controls, &password),
      unsaved(op, settings, session, files, controls, [this] { return UnsavedRecordsMayGo(); }), m_op(op)
{
    // These hooks are set in the body because they call back into this object. devices is read
    // each time the hook runs, so a replaced device list takes effect.
    session.confirmLeavingSet = [this] { return UnsavedRecordsMayGo(); };
    session.presentDevices = [this] { return devices->devices(); };
    // "File to Server" saves the set too: once it is in a file, nothing is unsaved.
    connect(&upload, &FileUpload::fileSaved, &session, &LoggerSession::setSavedTo);
    // The records are fetched when the upload asks for them, so it gets the set as it is at that
    // moment.
    upload.recordsToSave = [this] { return session.set().recordsToSave(); };
    // The archive hears of the upload only for a set it holds (archivedAs above zero). The erase
    // offer comes after that.
    connect(&upload, &FileUpload::uploadChecked, this, [this] {
        if (archive && session.set().archivedAs() > 0)
            archive->uploaded(session.set().archivedAs());
        offerEraseAfterUpload();
    });
}

// The setting, the session and the settings file are kept in step; the file stores "1" or "0".
void MainFormLogic::setNewLogsOnly(bool on)
{
    settings.NewLogsOnly = on;
    session.newLogsOnly = on;
    WriteSetting(QStringLiteral("ARCHIVE"), QStringLiteral("NewLogsOnly"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool MainFormLogic::Form_Load()
{
    // The keeper is set before InitGlobals, which is also given the password object.
    password.setKeeper(keyring);
    InitGlobals(settings, &password);
    // A settings problem is reported but does not stop the load.
    if (!settings.SettingsProblem.isEmpty())
        m_op.messageBox(QStringLiteral("The settings file %1 could not be read: %2.").arg(SettingsFilePath(),
                                                                                          settings.SettingsProblem)
                            + QLatin1Char('\r')
                            + QStringLiteral("The program runs on its default settings and leaves the file as it "
                                             "is: settings changed in this run are not kept."),
                        QStringLiteral("Message"), MessageStyle::Exclamation);
    // An archive that is already in place is kept; otherwise one is made from the settings just
    // read.
    if (!archive)
        archive = DownloadArchive::fromSettings();
    session.archive = archive.get();
    session.newLogsOnly = settings.NewLogsOnly;
    controls.SaveMenuItem.enabled = false;
    controls.SaveFile.enabled = false;
    controls.SaveSummary.enabled = false;
    controls.ComBox = QString::number(settings.ComPortNumber);
    controls.PathBox = settings.DataPath;
    // One notify, after every start field is set.
    controls.notify();
    // Closing first means the open always starts from a closed port.
    session.ClosePort();
    if (!session.OpenComPort())
        return false;
    session.conversation().autoScan = false;
    session.wakeTimer().start();
    session.WakeTimer_Timer();  // the clock line at once, not half a second later
    // The offer of earlier unsaved downloads comes only once the port is open.
    unsaved.offerAtStart();
    return true;
}

bool MainFormLogic::SaveMenuItem_Click()
{
    if (session.downloading())
        return false;  // the set is still growing
    QString path;
    if (!SaveLogFile(SaveMode::Ask, m_op, settings, store, controls, session.set().recordsToSave(), &path))
        return false;
    // The saved path is recorded only after the file was written; a cancelled save leaves the set
    // unsaved.
    session.setSavedTo(path);
    return true;
}

void MainFormLogic::offerEraseAfterUpload()
{
    // Only for a downloaded set, saved and now on the server, and only when asked for.
    const DownloadSet &set = session.set();
    // The set's held count must equal the store's count, so the logs being offered for erase are
    // all still held.
    if (!settings.EraseAfterUpload || !set.isDownload() || !set.saved() || set.held() != store.count())
        return;
    const QString question = QStringLiteral("The file is on the server and on this computer.") + QLatin1Char('\r')
                           + QStringLiteral("Erase the %1 logs in logger %2?").arg(set.held()).arg(set.loggerId());
    if (m_op.messageBox(question, QStringLiteral("Message"), MessageStyle::QuestionYesNo) == MsgButton::Yes)
        session.requestErase(LoggerSession::EraseAsk::AfterDownload);
}

void MainFormLogic::FileToServer_Click()
{
    if (session.downloading())
        return;  // the set is still growing
    upload.SaveFile_Click();
}

void MainFormLogic::QuitButton_Click()
{
    if (!UnsavedRecordsMayGo())
        return;
    // The journal is secured before endProgram, which ends the run without saving.
    session.secureJournal();
    m_op.endProgram();
}

bool MainFormLogic::Form_QueryUnload()
{
    if (!UnsavedRecordsMayGo())
        return false;
    session.secureJournal();
    return true;
}

bool MainFormLogic::UnsavedRecordsMayGo()
{
    DownloadSet &set = session.set();
    const int unsaved = set.unsaved();
    if (unsaved == 0)
        return true;
    // The set is secured before the question, so the discard text matches what the journal
    // actually keeps.
    set.secure();
    QString discard;
    if (set.journalKeepsAll())
        discard = QStringLiteral("Discard goes on without saving: the logs stay in the download journal "
                                 "and are offered for recovery at the next start.");
    else
        discard = QStringLiteral("Discard goes on without saving, and the logs are lost: the download journal "
                                 "does not keep them")
                + (set.problem().isEmpty() ? QString() : QStringLiteral(" (") + set.problem() + QLatin1Char(')'))
                + QLatin1Char('.');
    // For example, unsaved 1 gives "has" and any larger count gives "have".
    const QString text = QStringLiteral("%1 downloaded from logger %2 %3 not been saved to a file.")
                             .arg(logsText(unsaved), set.loggerId(),
                                  unsaved == 1 ? QStringLiteral("has") : QStringLiteral("have"))
                       + QLatin1Char('\r') + QLatin1Char('\r') + QStringLiteral("Save them now?") + QLatin1Char('\r')
                       + discard;
    // Save goes on only if the file was written. Closing or cancelling the box keeps the program
    // where it is.
    switch (m_op.messageBox(text, QStringLiteral("Message"), MessageStyle::ExclamationSaveDiscard)) {
    case MsgButton::Save: return SaveMenuItem_Click();
    case MsgButton::Discard: return true;
    default: return false;
    }
}

void MainFormLogic::UnsavedDownloads_Click() { m_op.showUnsavedDownloads(); }

void MainFormLogic::Form_Activate()
{
    controls.ComBox = QString::number(settings.ComPortNumber);
    controls.notify();
}

void MainFormLogic::SelComPort_Click()
{
    session.ClosePort();
    m_op.selectComPort();
    Form_Activate();
    // The result of the reopen is not used here.
    session.OpenComPort();
}
