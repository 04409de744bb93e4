#include "ground/settings_file.h"

#include "ground/ini_file.h"

#include <QDir>

QString GetWindowsFolder()
{
    QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        folder = QDir::homePath() + QStringLiteral("/.config");
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString SettingsFilePath() { return GetWindowsFolder() + QStringLiteral("REVIROV.ini"); }

QString ReadSetting(const QString &section, const QString &key)
{
    return IniFile(SettingsFilePath()).read(section, key);
}

void WriteSetting(const QString &section, const QString &key, const QString &value)
{
    // A failed write is not reported: the value in memory is used all the same, and a missing
    // default is written again at the next start.
    IniFile(SettingsFilePath()).write(section, key, value);
}

void RemoveSetting(const QString &section, const QString &key)
{
    IniFile(SettingsFilePath()).remove(section, key);
}
