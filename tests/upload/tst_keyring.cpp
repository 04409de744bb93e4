#include "ground/globals.h"
#include "ground/password_keeper.h"
#include "ground/settings_file.h"
#include "upload/ftp_settings.h"

#include "support/scratch_home.h"

#include <QFile>
#include <QTest>

// Runs inside a D-Bus session with a Secret Service keyring of its own.
class TestKeyring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void firstStartPutsTheDefaultInTheKeyring();
    void passwordInClearMovesIntoTheKeyring();
    void okKeepsThePasswordOutOfTheFile();
};

void TestKeyring::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run me through with_keyring.sh");
    SystemKeyring keyring;
    QVERIFY2(keyring.write(QStringLiteral("probe")), "no Secret Service answers");
}

void TestKeyring::init() { QVERIFY(SystemKeyring().remove()); }

void TestKeyring::firstStartPutsTheDefaultInTheKeyring()
{
    ScratchHome home;
    SystemKeyring keyring;
    AppSettings settings;
    InitGlobals(settings, &keyring);
    QCOMPARE(settings.FTPPassword, QStringLiteral(LOGGER_DEFAULT_FTP_PASSWORD));
    QString kept;
    QCOMPARE(keyring.read(&kept), PasswordKeeper::Read::Found);
    QCOMPARE(kept, settings.FTPPassword);
    QCOMPARE(ReadSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Password")), QString());
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(LOGGER_DEFAULT_FTP_PASSWORD));
}

void TestKeyring::passwordInClearMovesIntoTheKeyring()
{
    ScratchHome home;
    WriteSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Password"), QStringLiteral("old-clear"));
    SystemKeyring keyring;
    AppSettings settings;
    InitGlobals(settings, &keyring);
    QCOMPARE(settings.FTPPassword, QStringLiteral("old-clear"));
    QCOMPARE(ReadSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Password")), QString());
    // The next start finds it in the keyring.
    AppSettings next;
    InitGlobals(next, &keyring);
    QCOMPARE(next.FTPPassword, QStringLiteral("old-clear"));
}

void TestKeyring::okKeepsThePasswordOutOfTheFile()
{
    ScratchHome home;
    SystemKeyring keyring;
    AppSettings settings;
    InitGlobals(settings, &keyring);
    SaveFtpSettings(settings, QStringLiteral("127.0.0.1"), QStringLiteral("u"), QStringLiteral("n3w-secret"), &keyring);
    QString kept;
    QCOMPARE(keyring.read(&kept), PasswordKeeper::Read::Found);
    QCOMPARE(kept, QStringLiteral("n3w-secret"));
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains("n3w-secret"));
    QVERIFY(bytes.contains("Username=u"));
}

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
