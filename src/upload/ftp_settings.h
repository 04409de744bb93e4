#pragma once

#include <QString>

#include <optional>

class FtpPassword;
struct AppSettings;

// Confirms the FTP account: the values in memory and in the settings file (server, user name,
// password, in that order). The password goes to `password` when given (it hands it to the
// keyring without waiting); otherwise the settings file, readable by its owner only, keeps it.
// No password (std::nullopt), or the one in use, leaves the password as it is: the operator did
// not touch a box that had nothing settled to show, or changed nothing.
// Returns what the operator must be told: that the password cannot be kept as typed (a value the
// settings file cannot hold, with no keyring), or the empty text.
QString SaveFtpSettings(AppSettings &settings, const QString &server, const QString &user,
                        const std::optional<QString> &newPassword, FtpPassword *password);
