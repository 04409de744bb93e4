#include "upload/ftp_settings.h"

#include "ground/ftp_password.h"
#include "ground/globals.h"
#include "ground/settings_file.h"

void SaveFtpSettings(AppSettings &settings, const QString &server, const QString &user,
                     const std::optional<QString> &newPassword, FtpPassword *password)
{
    const QString section = QStringLiteral("FTP SETTINGS");
    settings.FTPServer = server;
    settings.FTPUser = user;
    WriteSetting(section, QStringLiteral("Server"), server);
    WriteSetting(section, QStringLiteral("Username"), user);
    if (!newPassword)
        return;
    if (password) {
        password->set(*newPassword);
    } else {
        settings.FTPPassword = *newPassword;
        WriteSetting(section, QStringLiteral("Password"), *newPassword);
    }
}
