#pragma once

#include <QDialog>

class FtpPassword;
class QLineEdit;
struct AppSettings;

// "FTP Settings": the server, user name and password that uploads use.
class ServerForm : public QDialog {
    Q_OBJECT
public:
    // With `password`, a password the keyring has not given yet shows when it comes; OK never
    // waits for it.
    ServerForm(AppSettings &settings, FtpPassword *password, QWidget *parent = nullptr);

private:
    void OKButton_Click();
    void showPassword();

    AppSettings &m_settings;
    FtpPassword *m_ftpPassword;
    bool m_passwordEdited = false;
    QLineEdit *m_server;
    QLineEdit *m_user;
    QLineEdit *m_password;
};
