#pragma once

#include <QMap>
#include <QString>

#include <array>

// The values that persist between runs, loaded once by InitGlobals.
struct AppSettings {
    qint16 ComPortNumber = 1;  // 1..32
    QString DataPath;          // always ends with a separator
    QString FTPServer;
    QString FTPUser;
    QString FTPPassword;
    QString FTPCAFile;  // optional: the authorities an "ftps://" server's certificate is checked against
    // Optional: the erase is offered once the server holds the whole file ("File to Server", size
    // checked), not when the download is complete.
    bool EraseAfterUpload = false;
    // A download reads only the logs the station archive does not hold yet ([ARCHIVE] NewLogsOnly=1).
    bool NewLogsOnly = false;
    QString LoggerID;
    std::array<QString, 13> MonthNames;  // index 0 is "???"
    QMap<int, QString> PortDevices;      // optional "PORTS" section: COM number -> device path
    QString SettingsProblem;             // why the settings file could not be used; empty when it could

    // The device behind COM port n: the "PORTS" entry when present, else the n-th serial port.
    QString comPortDevice(int n) const;
};

QString DefaultDataFolder();  // the default data folder, ending with a separator

class FtpPassword;

// Loads the settings, writing a default back for every missing or invalid value, and creates the
// default data folder when the data folder setting is missing. With `password`, the FTP password
// is its business (it may be left to the keyring, asked later); without it, the settings file
// keeps the password.
void InitGlobals(AppSettings &settings, FtpPassword *password = nullptr);
