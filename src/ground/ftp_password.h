#pragma once

#include <QObject>
#include <QString>

#include "ground/password_keeper.h"

struct AppSettings;

// The FTP password of this run, kept in `AppSettings::FTPPassword`. The value is always the exact
// one typed or stored: never trimmed, never cut.
//  - At start it comes from the settings file alone. A "Password" line there is the operator's
//    own edit: it wins over the keyring, and moves into the keyring the first time the password
//    is needed. An empty line counts as no line.
//  - Without a password in the file, the keyring is asked the first time the password is needed
//    (an upload, the FTP settings), never at start. Its answer is taken whenever it comes; until
//    then the password is not known.
//  - An empty or missing password becomes the default. The default goes into the keyring only
//    when the keyring said it holds none, so it never replaces a password the keyring holds.
//  - Without a keeper (no keyring at all), the settings file keeps the password.
//  - A password the settings file cannot hold as it is (see fitsSettingsFile()) is kept in the
//    keyring only; when the keyring does not take it, notKept() tells why.
// Unattended (the collector): the password comes from a file of the operator's (provide()), the
// settings file's line or the keyring, read only. There is no default, and nothing is written
// anywhere: without a password, missing() says why.
class FtpPassword : public QObject {
    Q_OBJECT
public:
    explicit FtpPassword(AppSettings &settings, QObject *parent = nullptr);

    void setKeeper(PasswordKeeper *keeper);
    // Before load().
    void setUnattended(bool unattended) { m_unattended = unattended; }

    // Whether the settings file can hold `password` exactly: it reads a value back trimmed and
    // cut to 79 characters, and a line cannot hold a line break.
    static bool fitsSettingsFile(const QString &password);

    // Reads the settings file's line, at start. Touches no keyring.
    void load();
    // True when the password is known. Otherwise asks the keyring, once, and emits ready() when
    // it has answered (unattended, also when no password can come).
    bool need();
    bool known() const { return m_known; }
    // Known and worth writing back: not a default standing in for a keyring that gave no answer.
    bool settled() const { return m_known && !m_stopgap; }
    // Unattended, once ready() came without a password: why there is none.
    QString missing() const { return m_missing; }
    // The operator's new password: in memory at once, in the settings file until the keyring has
    // taken it (if the file can hold it). Nothing waits for the keyring. An upload that waits for
    // the password goes on with this one.
    void set(const QString &password);
    // A password handed over for this run only (a password file, a service's credential): known
    // at once, never written anywhere.
    void provide(const QString &password);

Q_SIGNALS:
    void ready();
    // The password just set is kept nowhere beyond this run; `why` says so to the operator.
    void notKept(const QString &why);

private:
    void keep(const QString &password);
    void onRead(PasswordKeeper::Read result, const QString &password);
    void onWritten(bool stored);

    AppSettings &m_settings;
    PasswordKeeper *m_keeper = nullptr;
    bool m_unattended = false;
    bool m_known = false;
    bool m_stopgap = false;   // the default, used because the keyring could not be read
    bool m_asking = false;    // a read is on its way
    bool m_toKeyring = false; // the file's password is still to move into the keyring
    QString m_missing;
    QStringList m_writing;    // passwords sent to the keyring, oldest first
};
