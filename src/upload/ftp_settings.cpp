#include "upload/ftp_settings.h"

#include "ground/globals.h"
#include "ground/password_keeper.h"
#include "ground/settings_file.h"

void SaveFtpSettings(AppSettings &settings, const QString &server, const QString &user, const QString &password,
                     PasswordKeeper *keyring)
{
    const QString section = QStringLiteral("FTP SETTINGS");
    settings.FTPServer = server;
    settings.FTPUser = user;
    settings.FTPPassword = password;
    WriteSetting(section, QStringLiteral("Server"), server);
    WriteSetting(section, QStringLiteral("Username"), user);
    if (keyring && keyring->write(password))
        RemoveSetting(section, QStringLiteral("Password"));
    else
        WriteSetting(section, QStringLiteral("Password"), password);
}
