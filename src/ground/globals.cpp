#include "ground/globals.h"

#include "ground/ini_file.h"
#include "ground/ftp_password.h"
#include "ground/settings_file.h"
#include "ground/number_text.h"

#include <QDir>

#include <cmath>

namespace {

const QString kDefault = QStringLiteral("DEFAULT");
const QString kFtp = QStringLiteral("FTP SETTINGS");
const QString kLogger = QStringLiteral("LOGGER");

QString readOrDefault(const QString &section, const QString &key, const QString &fallback)
{
    const QString value = ReadSetting(section, key);
    if (!value.isEmpty())
        return value;
    WriteSetting(section, key, fallback);
    return fallback;
}

}  // namespace

QString AppSettings::comPortDevice(int n) const
{
#ifdef Q_OS_WIN
    return PortDevices.value(n, QStringLiteral("COM%1").arg(n));
#else
    return PortDevices.value(n, QStringLiteral("/dev/ttyS%1").arg(n - 1));
#endif
}

QString DefaultDataFolder()
{
    return QDir::homePath() + QStringLiteral("/Zezudavav Logger/Data/");
}

void InitGlobals(AppSettings &settings, FtpPassword *password)
{
    // A settings file that is there but cannot be used is never written over: the program runs
    // on the defaults and leaves the file for the user to mend.
    settings.SettingsProblem = SettingsFileProblem();
    HoldSettingsFile(!settings.SettingsProblem.isEmpty());

    settings.MonthNames = {QStringLiteral("???"), QStringLiteral("Jan"), QStringLiteral("Feb"),
                           QStringLiteral("Mar"), QStringLiteral("Apr"), QStringLiteral("May"),
                           QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
                           QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"),
                           QStringLiteral("Dec")};

    const QString port = ReadSetting(kDefault, QStringLiteral("Comport"));
    const double portValue = numericValue(port);
    if (port.isEmpty() || portValue < 1 || portValue > 32) {
        WriteSetting(kDefault, QStringLiteral("Comport"), QStringLiteral("1"));
        settings.ComPortNumber = 1;
    } else {
        settings.ComPortNumber = static_cast<qint16>(std::nearbyint(portValue));  // halves to even
    }

    const QString path = ReadSetting(kDefault, QStringLiteral("path"));
    if (path.isEmpty()) {
        const QString fallback = DefaultDataFolder();
        WriteSetting(kDefault, QStringLiteral("path"), fallback);
        // An existing folder or an unwritable home is no reason to stop starting up.
        QDir().mkdir(QDir::homePath() + QStringLiteral("/Zezudavav Logger"));
        QDir().mkdir(fallback);
        settings.DataPath = fallback;
    } else {
        settings.DataPath = path;
    }

    settings.FTPServer = readOrDefault(kFtp, QStringLiteral("Server"),
                                       QStringLiteral(LOGGER_DEFAULT_FTP_SERVER));
    settings.FTPUser = readOrDefault(kFtp, QStringLiteral("Username"),
                                     QStringLiteral(LOGGER_DEFAULT_FTP_USER));
    if (password) {
        password->load();
    } else {
        FtpPassword fileOnly(settings);
        fileOnly.load();
    }
    // Optional, and never written: without it the system's authorities check an FTPS server.
    settings.FTPCAFile = ReadSetting(kFtp, QStringLiteral("CAFile"));
    settings.EraseAfterUpload = ReadSetting(kFtp, QStringLiteral("EraseAfterUpload")).trimmed() == QLatin1String("1");
    settings.NewLogsOnly = ReadSetting(QStringLiteral("ARCHIVE"), QStringLiteral("NewLogsOnly")).trimmed() == QLatin1String("1");
    settings.LoggerID = readOrDefault(kLogger, QStringLiteral("ID"), QStringLiteral("60000"));

    // "COM3=/dev/ttyUSB0": where a port number leads on this machine. The first entry of a number wins.
    // A device's stable name (/dev/serial/by-id/…) is often longer than the 79 characters of the
    // other settings, and a cut one leads nowhere: a path is read whole.
    settings.PortDevices.clear();
    if (SettingsFileHeld())
        return;
    constexpr int kLongestPath = 4096;
    for (const auto &[key, device] :
         IniFile(SettingsFilePath()).readSection(QStringLiteral("PORTS"), kLongestPath)) {
        bool ok = false;
        const int n = key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) ? key.mid(3).toInt(&ok) : 0;
        if (ok && n >= 1 && n <= 32 && !device.isEmpty() && !settings.PortDevices.contains(n))
            settings.PortDevices.insert(n, device);
    }
}
