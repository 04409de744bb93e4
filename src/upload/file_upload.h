#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "upload/ftp_transfer.h"

class FtpPassword;
class LogStore;
class MainControls;
class Operator;
struct AppSettings;

// "File to Server": saves the log set into the data folder under the upload name and sends that
// file into the server's "gprs" folder, telling the operator how it goes on the status line.
class FileUpload : public QObject {
    Q_OBJECT
public:
    // With `password`, an upload whose password the keyring has not given yet waits for it, up
    // to the request time-out.
    FileUpload(FtpTransfer &transfer, Operator &op, AppSettings &settings, const LogStore &store,
               MainControls &controls, FtpPassword *password = nullptr, QObject *parent = nullptr);

    void SaveFile_Click();
    // `error`: the error number that comes with the Error state.
    void Inet1_StateChanged(int state, int error = 0);

    // The upload command for the current data folder and upload name.
    QString sendCommand() const;

    // The status line of an upload the server took but could not measure: it says so, and never
    // reads as "Load Complete..".
    static QString uncheckedLine()
    {
        return QStringLiteral("File sent, but its size could not be checked: the server does not tell the size of "
                              "its files");
    }

    int requestTimeoutSeconds = 60;
    // How many records of the store the file holds; all the store counts when unset.
    std::function<int()> recordsToSave;

Q_SIGNALS:
    // The set was written to its file in the data folder, before it is sent.
    void fileSaved(const QString &path);
    // The server holds the whole file: the size it keeps is the size sent.
    void uploadChecked();

private:
    void reportError(int error);
    void send();
    void passwordReady();
    void passwordLate();

    FtpTransfer &m_transfer;
    Operator &m_op;
    AppSettings &m_settings;
    const LogStore &m_store;
    MainControls &m_controls;
    FtpPassword *m_password;
    QTimer m_passwordWait;  // runs while an upload waits for the keyring
    QString m_failure;  // the message of a transfer that ended in error, until it has disconnected
    FtpTransfer::Outcome m_outcome;  // how the last upload ended on the server
};
