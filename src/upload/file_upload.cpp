/*
 * Drives the upload of the log set: a click saves the set into the data folder and hands the
 * transfer a SEND command, waiting first for the keyring's password when a password object is
 * given and not ready. The transfer reports back through queued state changes and an outcome that
 * is queued before them. Error and ResponseCompleted both ask for QUIT, and the Disconnected state
 * it brings sets the final status line from m_failure and m_outcome, which therefore must stay as
 * they are until then.
 */
#include "upload/file_upload.h"

#include "ground/ftp_password.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/operator.h"
#include "logs/log_store.h"
#include "logview/log_file_save.h"
#include "upload/ftp_transfer.h"
#include "upload/upload_errors.h"

FileUpload::FileUpload(FtpTransfer &transfer, Operator &op, AppSettings &settings, const LogStore &store,
                       MainControls &controls, FtpPassword *password, QObject *parent)
    : QObject(parent), m_transfer(transfer), m_op(op), m_settings(settings), m_store(store), m_controls(controls),
      m_password(password)
{
    connect(&m_transfer, &FtpTransfer::stateChanged, this, &FileUpload::Inet1_StateChanged);
    // The transfer queues the outcome before the state that ends the upload, so Error and
    // Disconnected read this upload's outcome.
    connect(&m_transfer, &FtpTransfer::uploadEnded, this,
            [this](const FtpTransfer::Outcome &outcome) { m_outcome = outcome; });
    m_passwordWait.setSingleShot(true);
    connect(&m_passwordWait, &QTimer::timeout, this, &FileUpload::passwordLate);
    if (m_password) {
        connect(m_password, &FtpPassword::ready, this, &FileUpload::passwordReady);
        connect(m_password, &FtpPassword::notKept, this, [this](const QString &why) {
            m_controls.StatusLine = why;
            m_controls.notify();
        });
    }
}

QString FileUpload::sendCommand() const
{
    // The data folder and the upload name are joined with no separator added: with FTPFname
    // "log.csv" the file is DataPath followed by "log.csv", sent as ./gprs/log.csv.
    return QStringLiteral("SEND \"") + m_settings.DataPath + m_controls.FTPFname + QStringLiteral("\"./gprs/")
         + m_controls.FTPFname;
}

void FileUpload::reportError(int error)
{
    m_op.messageBox(transferErrorMessage(error), QStringLiteral("Message"), MessageStyle::Exclamation);
}

void FileUpload::SaveFile_Click()
{
    // A click while the keyring is awaited does nothing, so only one send is ever pending.
    if (m_passwordWait.isActive())
        return;
    // The button stays disabled until the password arrives or the timer fires, and both of those
    // enable it again.
    if (m_password && !m_password->need()) {
        m_controls.StatusLine = QStringLiteral("Waiting for the keyring to give the FTP password...");
        m_controls.SaveFile.enabled = false;
        m_controls.notify();
        m_passwordWait.start(requestTimeoutSeconds * 1000);
        return;
    }
    send();
}

void FileUpload::passwordReady()
{
    // An inactive timer means passwordLate already ran or nothing waited, so a late password
    // starts no upload.
    if (!m_passwordWait.isActive())
        return;  // no upload waits: the password is kept for the next one
    m_passwordWait.stop();
    m_controls.SaveFile.enabled = true;
    send();
}

void FileUpload::passwordLate()
{
    m_controls.StatusLine = QStringLiteral("File not sent: the FTP password could not be read from the keyring.");
    m_controls.SaveFile.enabled = true;
    m_controls.notify();
}

void FileUpload::send()
{
    QString host;
    int port = 21;
    bool tls = false;
    // A server text with a port outside 1 to 65535 or not a number stops the upload before the
    // file is saved or the transfer touched.
    if (!splitHostPort(m_settings.FTPServer, &host, &port, &tls)) {
        reportError(TransferError::MalformedUrl);
        return;
    }
    m_transfer.setAccessType(0);
    // Protocol 2 is the only one execute accepts for SEND; any other makes it an invalid
    // operation.
    m_transfer.setProtocol(2);
    m_transfer.setRemoteHost(host);
    m_transfer.setRemotePort(port);
    m_transfer.setPassword(m_settings.FTPPassword);
    m_transfer.setUserName(m_settings.FTPUser);
    m_transfer.setRequestTimeout(requestTimeoutSeconds);
    m_transfer.setTls(tls, m_settings.FTPCAFile);

    // Only a file just written from the store is sent: after a failed save, an older file of
    // that name would go out as if it were this set.
    QString saved;
    if (!SaveLogFile(SaveMode::Direct, m_op, m_settings, m_store, m_controls,
                     recordsToSave ? recordsToSave() : -1, &saved)) {
        m_controls.StatusLine = QStringLiteral("File not sent: it could not be saved.");
        m_controls.notify();
        return;
    }
    Q_EMIT fileSaved(saved);
    m_controls.StatusLine.clear();
    m_controls.notify();
    // Cleared before execute, or Disconnected would report the previous upload's failure or
    // outcome.
    m_failure.clear();
    m_outcome = {};
    // A nonzero return means execute refused at once (busy, bad name, unreadable file), so no
    // state changes follow and a box tells the error.
    if (const int error = m_transfer.execute(sendCommand()))
        reportError(error);
}

void FileUpload::Inet1_StateChanged(int state, int error)
{
    switch (state) {
    case FtpTransfer::Resolving: m_controls.StatusLine = QStringLiteral("Obtaining server IP address"); break;
    case FtpTransfer::Resolved: m_controls.StatusLine = QStringLiteral("IP address obtained"); break;
    case FtpTransfer::Connecting: m_controls.StatusLine = QStringLiteral("Connecting..."); break;
    case FtpTransfer::Connected:
        m_controls.StatusLine = QStringLiteral("Connected");
        m_controls.SaveFile.enabled = false;
        break;
    case FtpTransfer::Disconnecting: m_controls.StatusLine = QStringLiteral("Disconnecting.."); break;
    // Failure wins over everything, then an unmeasured size, then a direct store; only a size the
    // server confirmed reads as complete.
    case FtpTransfer::Disconnected:
        // A failed transfer must not read as a finished one, and complete is the server's word:
        // the size it keeps is the size sent.
        if (!m_failure.isEmpty())
            m_controls.StatusLine = QStringLiteral("File not sent: ") + m_failure;
        else if (!m_outcome.sizeChecked)
            m_controls.StatusLine = uncheckedLine();
        else if (m_outcome.storedDirectly)
            m_controls.StatusLine = QStringLiteral("Load Complete.. (the server would not rename files: the file was "
                                                   "stored under its name directly)");
        else
            m_controls.StatusLine = QStringLiteral("Load Complete..");
        m_controls.SaveFile.enabled = true;
        // This path notifies before emitting uploadChecked, so listeners see the final line
        // already shown.
        if (m_failure.isEmpty() && m_outcome.sizeChecked) {
            m_controls.notify();
            Q_EMIT uploadChecked();
            return;
        }
        break;
    case FtpTransfer::Error: {
        // With an outcome detail this reads, for example, "<error text>: the server kept 10 of 12
        // bytes".
        m_failure = transferErrorMessage(error);
        if (!m_outcome.detail.isEmpty())
            m_failure += QStringLiteral(": ") + m_outcome.detail;
        if (const int quitError = m_transfer.execute(QStringLiteral("QUIT")))
            reportError(quitError);
        m_op.messageBox(m_failure, QStringLiteral("Message"), MessageStyle::Exclamation);
        break;
    }
    case FtpTransfer::ResponseCompleted:
        m_controls.StatusLine = QStringLiteral("Response Completed");
        if (const int quitError = m_transfer.execute(QStringLiteral("QUIT")))
            reportError(quitError);
        break;
    // States such as Requesting or Receiving do not change the line and skip notify.
    default: return;  // 5 to 8 and anything else leave the line as it is
    }
    m_controls.notify();
}
