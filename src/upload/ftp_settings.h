#pragma once

#include <QString>

#include <optional>

class FtpPassword;
struct AppSettings;

// Confirms the FTP account: the values in memory and in the settings file (server, user name,
// password, in that order). The password goes to `password` when given (it hands it to the
// keyring without waiting); otherwise the settings file, readable by its owner only, keeps it.
// No password (std::nullopt) leaves the password as it is: the operator did not touch a box
// that had nothing settled to show.
void SaveFtpSettings(AppSettings &settings, const QString &server, const QString &user,
                     const std::optional<QString> &newPassword, FtpPassword *password);
