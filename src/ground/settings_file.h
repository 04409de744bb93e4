#pragma once

#include <QString>

// The settings file "REVIROV.ini" in the user's configuration folder ($XDG_CONFIG_HOME, or
// ~/.config when that is unset). The path is worked out on every call, so a changed environment
// takes effect at once.
QString GetWindowsFolder();  // the folder, always ending with a separator
QString SettingsFilePath();

QString ReadSetting(const QString &section, const QString &key);
void WriteSetting(const QString &section, const QString &key, const QString &value);
void RemoveSetting(const QString &section, const QString &key);

// Why a settings file that exists cannot be used (it cannot be read, or it is not a settings
// file at all), or the empty text when it is fine or missing.
QString SettingsFileProblem();
// While held, the settings file is neither read nor written: a file the program cannot make sense
// of is left as it is, and the defaults are used in memory.
void HoldSettingsFile(bool hold);
bool SettingsFileHeld();
