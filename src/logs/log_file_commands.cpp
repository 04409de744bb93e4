/*
 * Handles the Open and New commands for the current log set. OpenFile_Click asks for a .csv file
 * and remembers its folder as the data path. It then hands the path to LoadLogFile, which reads
 * the file line by line through a FileChannel into the LogStore and calls showLoadedSet to update
 * the count, the buttons and the upload name. NewButton_Click empties the store and resets the
 * controls and the conversation instead. Both first ask the session whether the current set may be
 * left, and return untouched when it may not.
 */
#include "logs/log_file_commands.h"

#include "ground/clock.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/operator.h"
#include "ground/settings_file.h"
#include "logger/logger_session.h"
#include "ground/number_text.h"
#include "ground/upload_name.h"
#include "logs/file_channel.h"
#include "logs/log_store.h"
#include "logs/path_folder.h"

LogFileCommands::LogFileCommands(Operator &op, const Clock &clock, AppSettings &settings, LogStore &store,
                                 MainControls &controls, LoggerSession &session)
    : m_op(op), m_clock(clock), m_settings(settings), m_store(store), m_controls(controls), m_session(session)
{
}

void LogFileCommands::OpenFile_Click()
{
    if (!m_session.mayLeaveSet())
        return;
    FileDialogRequest request;
    request.filter = QStringLiteral("Cronned Logfile(*.csv)|*.csv");
    request.filterIndex = 1;
    request.title = QStringLiteral("Open Existing File");
    request.initialDir = m_settings.DataPath;
    request.flags = FileDialogFlag::HideReadOnly | FileDialogFlag::Explorer;

    QString path;
    // The dialog is shown again, with its file name cleared, for as long as the chosen path holds
    // two or more dots. A cancelled dialog gives an empty path, which has no dots and ends the
    // loop.
    for (;;) {
        path = m_op.openFileDialog(request).value_or(QString());
        if (!hasTwoDots(path))
            break;
        m_op.messageBox(QStringLiteral("Invalid filename!!"), QStringLiteral("NEW FILE ERROR"), MessageStyle::Critical);
        request.fileName.clear();
    }

    if (!path.isEmpty()) {
        const QString folder = folderOfPath(path);
        // A path whose only separator is its first character yields no folder, so the saved data
        // path is kept.
        if (!folder.isEmpty()) {
            WriteSetting(QStringLiteral("DEFAULT"), QStringLiteral("path"), folder);
            m_settings.DataPath = folder;
            m_controls.PathBox = folder;
            m_controls.notify();
        }
    }

    if (LoadLogFile(path, m_settings.LoggerID) && fileOpened)
        fileOpened(path);
}

bool LogFileCommands::LoadLogFile(const QString &path, const QString &loggerId)
{
    FileChannel file(m_op);
    if (!file.OpenInputFile(path))
        return false;
    // Done only after the open succeeds, so a file that cannot be opened leaves the current set in
    // place.
    m_session.forgetSet();  // a downloaded set left unsaved stays in its journal

    QString error;
    bool tooLong = false;
    int k = 0;
    while (!file.AtEndOfFile()) {
        // Checked before each read, so at most 15001 lines are stored; tooLong is set only when
        // the file still has bytes after that many.
        if (k == LogStore::Capacity) {
            tooLong = true;  // nothing may go past the store's last entry
            break;
        }
        if (!file.ReadFileLine()) {
            error = QStringLiteral("Error reading line from file!!");
            break;
        }
        m_store.setEntry(k, file.FileLine);
        ++k;
        m_session.conversation().state = ConversationState::Idle;
    }
    file.CloseFile();
    m_session.set().loadedFromFile(k);
    if (!error.isEmpty()) {
        // The lines read before the failure stay loaded and counted, and the upload name is kept.
        // True is still returned because the store has changed.
        showLoadedSet(k, std::nullopt);
        m_op.messageBox(error, QStringLiteral("FILE READ ERROR"), MessageStyle::Critical);
        return true;
    }
    showLoadedSet(k, loggerId);
    if (tooLong)
        m_op.messageBox(QStringLiteral("This file holds more than %1 logs. The first %1 were loaded; "
                                       "the lines after them were left out.")
                            .arg(LogStore::Capacity),
                        QStringLiteral("Message"), MessageStyle::Exclamation);
    return true;
}

void LogFileCommands::showLoadedSet(int count, const std::optional<QString> &loggerId)
{
    // The count from LoadLogFile is at most 15001, below 32767, so this cast cannot overflow for
    // it.
    m_store.setCount(static_cast<qint16>(count));
    m_controls.LogQty = plainNumber(qint64(count));
    m_controls.SaveFile.enabled = true;
    m_controls.SaveMenuItem.enabled = true;
    m_controls.Gridbutton.enabled = true;
    m_controls.SaveSummary.enabled = true;
    m_controls.notify();
    if (!loggerId)
        return;  // a file read only in part keeps the upload name it had
    m_controls.FTPFname = uploadFileName(m_clock.now(), *loggerId);
    m_controls.notify();
}

void LogFileCommands::NewButton_Click()
{
    if (!m_session.mayLeaveSet())
        return;
    m_session.forgetSet();
    Conversation &conv = m_session.conversation();
    conv.state = ConversationState::Idle;
    m_controls.SaveFile.enabled = false;
    m_controls.SaveMenuItem.enabled = false;
    m_controls.SaveSummary.enabled = false;
    conv.autoScan = false;
    m_controls.ClearCMD.enabled = false;
    m_store.clear();
    m_controls.TXText.clear();
    m_controls.RXText.clear();
    m_controls.StatusLine.clear();
    m_controls.LoggerIDBox.clear();
    m_controls.LoggerTimeDate.clear();
    m_controls.LoggerFW.clear();
    m_controls.LogQty.clear();
    m_store.setCount(0);
    conv.downloadIndex = 0;
    m_controls.FetchLogs.enabled = false;
    m_controls.FTPFname.clear();
    m_controls.LoggerTimeDateColour = MainControls::Colour::Black;
    m_controls.SyncTime.enabled = false;
    m_controls.LoggerStatusButton.enabled = true;
    conv.receiveLog.clear();
    m_controls.OpenFile.enabled = true;
    m_controls.SaveSummary.enabled = false;
    m_controls.Gridbutton.enabled = false;
    m_controls.notify();
}
