#include "ground/ftp_password.h"

#include "ground/globals.h"
#include "ground/ini_file.h"
#include "ground/settings_file.h"

#include <QTimer>

namespace {

const QString kSection = QStringLiteral("FTP SETTINGS");
const QString kKey = QStringLiteral("Password");

QString defaultPassword() { return QStringLiteral(LOGGER_DEFAULT_FTP_PASSWORD); }

QString notKeptText()
{
    return QStringLiteral("The FTP password cannot be saved as typed: the settings file holds no more than %1 "
                          "characters, and no blanks at the start or end, and no keyring took it. It is used until "
                          "the program closes.")
        .arg(IniFile::MaxValueLength);
}

}  // namespace

FtpPassword::FtpPassword(AppSettings &settings, QObject *parent) : QObject(parent), m_settings(settings) {}

bool FtpPassword::fitsSettingsFile(const QString &password)
{
    return password.size() <= IniFile::MaxValueLength && password == password.trimmed()
        && !password.contains(QLatin1Char('\n')) && !password.contains(QLatin1Char('\r'));
}

void FtpPassword::setKeeper(PasswordKeeper *keeper)
{
    if (m_keeper)
        disconnect(m_keeper, nullptr, this, nullptr);
    m_keeper = keeper;
    if (!m_keeper)
        return;
    connect(m_keeper, &PasswordKeeper::readDone, this, &FtpPassword::onRead);
    connect(m_keeper, &PasswordKeeper::writeDone, this, &FtpPassword::onWritten);
}

void FtpPassword::load()
{
    const QString stored = ReadSetting(kSection, kKey);
    m_known = true;
    m_stopgap = false;
    m_toKeyring = false;
    m_missing.clear();
    if (m_unattended) {
        // Read only: the collector never writes a password anywhere, nor makes one up.
        m_settings.FTPPassword = stored;
        m_known = !stored.isEmpty();
        return;
    }
    if (!m_keeper) {
        m_settings.FTPPassword = stored.isEmpty() ? defaultPassword() : stored;
        if (stored.isEmpty())
            WriteSetting(kSection, kKey, m_settings.FTPPassword);
        return;
    }
    if (!stored.isEmpty()) {
        m_settings.FTPPassword = stored;
        m_toKeyring = true;
        return;
    }
    RemoveSetting(kSection, kKey);  // an empty line, maybe repeated: the keyring decides
    m_settings.FTPPassword.clear();
    m_known = false;
}

bool FtpPassword::need()
{
    if (m_known) {
        if (m_toKeyring) {
            m_toKeyring = false;
            keep(m_settings.FTPPassword);
        }
        return true;
    }
    if (m_unattended && !m_keeper) {
        m_missing = QStringLiteral("no FTP password was given");
        QTimer::singleShot(0, this, &FtpPassword::ready);
        return false;
    }
    if (!m_asking && m_keeper) {
        m_asking = true;
        m_keeper->startRead();
    }
    return false;
}

void FtpPassword::set(const QString &password)
{
    const bool waited = !m_known;
    m_settings.FTPPassword = password;
    m_known = true;
    m_stopgap = false;
    m_toKeyring = false;
    m_missing.clear();
    if (fitsSettingsFile(password)) {
        // The file keeps it until the keyring has it: a keyring that never answers loses nothing,
        // and the next start moves it in.
        WriteSetting(kSection, kKey, password);
    } else if (m_keeper) {
        // The file would give back another password; an older line there would win over the
        // keyring's at the next start.
        RemoveSetting(kSection, kKey);
    } else {
        Q_EMIT notKept(notKeptText());
    }
    if (m_keeper)
        keep(password);
    if (waited)
        Q_EMIT ready();
}

void FtpPassword::provide(const QString &password)
{
    m_settings.FTPPassword = password;
    m_known = true;
    m_stopgap = false;
    m_toKeyring = false;
    m_missing.clear();
}

void FtpPassword::keep(const QString &password)
{
    m_writing.append(password);
    m_keeper->startWrite(password);
}

void FtpPassword::onRead(PasswordKeeper::Read result, const QString &password)
{
    m_asking = false;
    if (m_known)
        return;  // the operator has set one meanwhile, or the file had one: that one counts
    if (m_unattended) {
        if (result == PasswordKeeper::Read::Found && !password.isEmpty()) {
            m_settings.FTPPassword = password;
            m_known = true;
        } else {
            m_missing = result == PasswordKeeper::Read::Unavailable
                          ? QStringLiteral("the keyring cannot be read")
                          : QStringLiteral("the keyring holds no FTP password");
        }
        Q_EMIT ready();
        return;
    }
    m_known = true;
    if (result == PasswordKeeper::Read::Found && !password.isEmpty()) {
        m_settings.FTPPassword = password;
    } else {
        m_settings.FTPPassword = defaultPassword();
        // The keyring holds none, or an empty one: the default takes its place there. A keyring
        // that could not be read gets nothing, since it may hold the real password.
        m_stopgap = result == PasswordKeeper::Read::Unavailable;
        if (!m_stopgap)
            keep(m_settings.FTPPassword);
    }
    Q_EMIT ready();
}

void FtpPassword::onWritten(bool stored)
{
    if (m_writing.isEmpty())
        return;
    const QString password = m_writing.takeFirst();
    if (!stored && !fitsSettingsFile(password) && m_settings.FTPPassword == password) {
        Q_EMIT notKept(notKeptText());
        return;
    }
    // Out of the file once the keyring has it, unless the operator has put another one there since.
    if (stored && ReadSetting(kSection, kKey) == password)
        RemoveSetting(kSection, kKey);
}
