#pragma once

#include <QDialog>

class PasswordKeeper;
class QLineEdit;
struct AppSettings;

// "FTP Settings": the server, user name and password that uploads use.
class ServerForm : public QDialog {
    Q_OBJECT
public:
    ServerForm(AppSettings &settings, PasswordKeeper *keyring, QWidget *parent = nullptr);

private:
    void OKButton_Click();

    AppSettings &m_settings;
    PasswordKeeper *m_keyring;
    QLineEdit *m_server;
    QLineEdit *m_user;
    QLineEdit *m_password;
};
