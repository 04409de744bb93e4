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
    QString LoggerID;
    std::array<QString, 13> MonthNames;  // index 0 is "???"
    QMap<int, QString> PortDevices;      // optional "PORTS" section: COM number -> device path
    QString SettingsProblem;             // why the settings file could not be used; empty when it could

    // The device behind COM port n: the "PORTS" entry when present, else the n-th serial port.
    QString comPortDevice(int n) const;
};

QString DefaultDataFolder();  // the default data folder, ending with a separator

class PasswordKeeper;

// Loads the settings, writing a default back for every missing or invalid value, and creates the
// default data folder when the data folder setting is missing. With a keyring, the FTP password
// lives there and not in the settings file.
void InitGlobals(AppSettings &settings, PasswordKeeper *keyring = nullptr);
