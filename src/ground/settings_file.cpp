#include "ground/settings_file.h"

#include "ground/ini_file.h"
#include "ground/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
bool g_held = false;
}  // namespace

QString GetWindowsFolder() { return userFolder("XDG_CONFIG_HOME", QStringLiteral(".config")); }

QString SettingsFilePath() { return GetWindowsFolder() + QStringLiteral("REVIROV.ini"); }

QString ReadSetting(const QString &section, const QString &key)
{
    if (g_held)
        return {};
    return IniFile(SettingsFilePath()).read(section, key);
}

void WriteSetting(const QString &section, const QString &key, const QString &value)
{
    // A failed write is not reported: the value in memory is used all the same, and a missing
    // default is written again at the next start.
    if (g_held)
        return;
    IniFile(SettingsFilePath()).write(section, key, value);
}

void RemoveSetting(const QString &section, const QString &key)
{
    if (g_held)
        return;
    IniFile(SettingsFilePath()).remove(section, key);
}

void HoldSettingsFile(bool hold) { g_held = hold; }
bool SettingsFileHeld() { return g_held; }

QString SettingsFileProblem()
{
    const QString path = SettingsFilePath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (info.isDir())
        return QStringLiteral("it is a folder");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    if (content.contains('\0'))
        return QStringLiteral("it holds bytes that are not text");
    // Text with no section at all is not a settings file (a file cut short or overwritten).
    bool text = false;
    for (const QByteArray &line : content.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            return {};
        if (!trimmed.isEmpty() && !trimmed.startsWith(';'))
            text = true;
    }
    return text ? QStringLiteral("it holds no settings section") : QString();
}
