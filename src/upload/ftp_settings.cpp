/*
 * Saves the FTP server and user name to memory and the settings file, then handles the password:
 * to the keyring object when one is given, else to memory and the settings file. Only the password
 * step can yield a message for the operator.
 */
#include "upload/ftp_settings.h"

#include "ground/ftp_password.h"
#include "ground/globals.h"
#include "ground/ini_file.h"
#include "ground/settings_file.h"

QString SaveFtpSettings(AppSettings &settings, const QString &server, const QString &user,
                        const std::optional<QString> &newPassword, FtpPassword *password)
{
    const QString section = QStringLiteral("FTP SETTINGS");
    settings.FTPServer = server;
    settings.FTPUser = user;
    WriteSetting(section, QStringLiteral("Server"), server);
    WriteSetting(section, QStringLiteral("Username"), user);
    // The same password again is no change: nothing is written, and the file does not get back a
    // password that the keyring keeps.
    if (!newPassword || *newPassword == settings.FTPPassword)
        return {};
    // With a keyring object, settings.FTPPassword and the settings file are left untouched here.
    if (password) {
        password->set(*newPassword);
        return {};
    }
    // Kept in memory before the check, so a password the file cannot hold still works until the
    // program closes.
    settings.FTPPassword = *newPassword;
    // A password with a leading blank, or longer than IniFile::MaxValueLength, is not written to
    // the file.
    if (!FtpPassword::fitsSettingsFile(*newPassword))
        return QStringLiteral("The FTP password cannot be saved as typed: the settings file holds no more than %1 "
                              "characters, and no blanks at the start or end. It is used until the program closes.")
            .arg(IniFile::MaxValueLength);
    WriteSetting(section, QStringLiteral("Password"), *newPassword);
    return {};
}
