#pragma once

#include <QString>

class PasswordKeeper;
struct AppSettings;

// Confirms the FTP account: the values in memory and in the settings file (server, user name,
// password, in that order). The password goes to the keyring when one takes it, and then leaves
// the settings file; otherwise the settings file, readable by its owner only, keeps it.
void SaveFtpSettings(AppSettings &settings, const QString &server, const QString &user, const QString &password,
                     PasswordKeeper *keyring);
