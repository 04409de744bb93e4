#pragma once

#include "app/unsaved_downloads.h"
#include "archive/download_archive.h"
#include "ground/ftp_password.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/password_keeper.h"
#include "logger/logger_session.h"
#include "logger/serial_com_port.h"
#include "logger/serial_devices.h"
#include "logs/log_file_commands.h"
#include "logs/log_store.h"
#include "logview/log_file_save.h"
#include "logview/readings_export.h"
#include "upload/file_upload.h"
#include "upload/ftp_transfer.h"

#include <QObject>

#include <memory>

class Clock;
class Operator;

// Everything the main window does, without the window: it owns the settings, the log store, the
// control state, the serial port and the logger session for the whole run.
class MainFormLogic : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("Data Loggor Utility Program Version 1.5");

    // Without `port`, the serial port of the settings' port map.
    MainFormLogic(Operator &op, const Clock &clock, std::unique_ptr<ComPort> port = {}, QObject *parent = nullptr);

    AppSettings settings;
    LogStore store;
    MainControls controls;

private:
    std::unique_ptr<ComPort> m_port;

public:
    ComPort &port;
    LoggerSession session;
    LogFileCommands files;
    FtpTransfer transfer;
    SystemKeyring systemKeyring;
    PasswordKeeper *keyring = &systemKeyring;  // where the FTP password is kept; asked only when needed
    SystemSerialDevices systemDevices;
    SerialDeviceList *devices = &systemDevices;  // the serial devices present, to choose from and to name
    FtpPassword password{settings};
    FileUpload upload;
    UnsavedDownloads unsaved;
    // Where every downloaded set goes too; made from the settings when they are read.
    std::unique_ptr<SetArchive> archive;

    // "New logs only", next to Download Logs: remembered in the settings file.
    void setNewLogsOnly(bool on);

    // The load steps: settings, start state, the serial port, the clock. False when the operator
    // gave up on the serial port and the program is to end.
    bool Form_Load();
    // On every activation the port field shows the current port number.
    void Form_Activate();

    void SelComPort_Click();
    void LoadLogs_Click() {}  // the menu item does nothing

    // Saving the log set: both ask for the file. True when it was written.
    bool SaveMenuItem_Click();
    bool SaveSummary_Click() { return SaveMenuItem_Click(); }
    // "File to Server": saves the set under the upload name and sends it.
    void FileToServer_Click();
    // With EraseAfterUpload set, the erase question comes when the server holds the file.
    void offerEraseAfterUpload();
    // "Export Readings…": the decoded readings as CSV. True when written.
    bool ExportReadings_Click() { return ExportReadings(m_op, settings, store, controls); }

    // Quit and Exit end the program, once downloaded records that were not saved have been
    // offered a save.
    void QuitButton_Click();
    void ExitButton_Click() { QuitButton_Click(); }
    // The close box: true when the window may close.
    bool Form_QueryUnload();

    // With downloaded records not saved, asks whether to save them first. True to go on (saved,
    // or left in the journal); false to stay.
    bool UnsavedRecordsMayGo();
    // "Unsaved Downloads…" in the File menu: the list of downloads never saved to a file.
    void UnsavedDownloads_Click();

private:
    Operator &m_op;
};
