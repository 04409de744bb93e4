#include "ground/ftp_password.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/password_keeper.h"
#include "ground/settings_file.h"
#include "logs/log_store.h"
#include "upload/file_upload.h"
#include "upload/ftp_settings.h"
#include "upload/ftp_transfer.h"
#include "upload/server_form.h"

#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include "support/keyring_calls.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

#include <memory>
#include <optional>

namespace {

const QString kDefault = QStringLiteral(LOGGER_DEFAULT_FTP_PASSWORD);

QString kept(PasswordKeeper &keeper)
{
    QString password;
    return readNow(keeper, &password) == PasswordKeeper::Read::Found ? password : QStringLiteral("(none)");
}


// The process that owns a name on the test's own session bus.
qint64 ownerOf(const QString &name)
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(name);
    return pid.isValid() ? qint64(pid.value()) : 0;
}

// The keyring's prompts that wait for an answer.
QStringList openPrompts()
{
    const QString base = QStringLiteral("/org/freedesktop/secrets/prompt");
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), base,
                                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    QStringList prompts;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return prompts;
    static const QRegularExpression node(QStringLiteral("<node name=\"([^\"]+)\""));
    for (const auto &match : node.globalMatch(reply.arguments().value(0).toString()))
        prompts.append(base + QLatin1Char('/') + match.captured(1));
    return prompts;
}

// Holds the keyring daemon still: it answers nothing until it is let go.
class FrozenKeyring {
public:
    FrozenKeyring() : m_pid(ownerOf(QStringLiteral("org.freedesktop.secrets")))
    {
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGSTOP);
    }
    ~FrozenKeyring() { thaw(); }
    bool frozen() const { return m_pid > 0; }
    void thaw()
    {
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGCONT);
        m_pid = 0;
    }

private:
    qint64 m_pid;
};

// Answers the keyring's unlock prompt on the test's display as an operator would, in the
// background: "unlock" types the keyring's password and Return, "cancel" presses Escape. Keys
// typed before the prompt could take them are lost, so the answer is given again for as long as
// the prompt stays up.
class PromptAnswer {
public:
    explicit PromptAnswer(const QString &how)
    {
        static const QString script = QStringLiteral(R"(
            title="Unlock Login Keyring"
            xdotool search --sync --onlyvisible --name "$title" >/dev/null || exit 1
            while window=$(xdotool search --onlyvisible --name "$title" | head -n 1) && [ -n "$window" ]; do
              xdotool windowfocus --sync "$window" 2>/dev/null
              if [ "$1" = unlock ]; then
                xdotool key ctrl+a && xdotool type --delay 10 keyring-test && xdotool key Return
              else
                xdotool key Escape
              fi
              for _ in $(seq 100); do
                xdotool search --onlyvisible --name "$title" >/dev/null || exit 0
                sleep 0.1
              done
            done)");
        m_process.start(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), how});
    }
    ~PromptAnswer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // True once the prompt was there and has gone. The answer may have ended already, while the
    // test waited for something else.
    bool waitUntilAnswered()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(60000))
            return false;
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

bool lockTheKeyring()
{
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    const QDBusMessage locked = QDBusConnection::sessionBus().call(lock, QDBus::Block, 10000);
    if (locked.type() != QDBusMessage::ReplyMessage)
        qWarning("the keyring was not locked: %s", qPrintable(locked.errorMessage()));
    return locked.type() == QDBusMessage::ReplyMessage;
}

// An upload with everything but the server: it must not get as far as connecting.
struct UploadRig {
    explicit UploadRig(PasswordKeeper &keeper)
    {
        password.setKeeper(&keeper);
        InitGlobals(settings, &password);
        settings.DataPath = home.path(QStringLiteral("data/"));
        settings.FTPServer = QStringLiteral("127.0.0.1:1");
        QDir().mkpath(settings.DataPath);
        store.setEntry(0, QStringLiteral("@LOAD,60001,2603010000,1,6B6400010AFF,00C8003A2D7B#"));
        store.setCount(1);
        controls.FTPFname = QStringLiteral("G0_2602030905_60001_0_000.CSV");
        controls.SaveFile.enabled = true;
        upload.requestTimeoutSeconds = 1;
        QObject::connect(&controls, &MainControls::changed, &controls, [this] {
            if (lines.isEmpty() || lines.last() != controls.StatusLine)
                lines.append(controls.StatusLine);
        });
    }
    ScratchHome home;
    AppSettings settings;
    FtpPassword password{settings};
    ScriptedOperator op;
    LogStore store;
    MainControls controls;
    FtpTransfer transfer;
    FileUpload upload{transfer, op, settings, store, controls, &password};
    QStringList lines;
};

const QString kWaiting = QStringLiteral("Waiting for the keyring to give the FTP password...");
const QString kUnread = QStringLiteral("File not sent: the FTP password could not be read from the keyring.");

}  // namespace

// Runs inside a D-Bus session with a Secret Service keyring of its own (with_keyring.sh).
class TestKeyring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void startAsksNothingAndTheFirstNeedStoresTheDefault();
    void fileLineReplacesTheKeyringsAndLeaves();
    void emptyPasswordBecomesTheDefault_data();
    void emptyPasswordBecomesTheDefault();
    void okKeepsThePasswordOutOfTheFile();
    void uploadWaitsForALateKeyring();
    void okDoesNotWaitForTheKeyring();
    void passwordTypedWhileAnUploadWaits();
    void okWithTheSamePasswordWritesNone();
    void passwordTheFileCannotHold_data();
    void passwordTheFileCannotHold();
    void promptAnsweredLate_data();
    void promptAnsweredLate();
    void promptAnsweredAfterItsAskerIsGone();
};

void TestKeyring::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run me through with_keyring.sh");
    SystemKeyring keyring;
    QVERIFY2(writeNow(keyring, QStringLiteral("probe")), "no Secret Service answers");
}

void TestKeyring::init()
{
    SystemKeyring keyring;
    QVERIFY(removeNow(keyring));
}

void TestKeyring::startAsksNothingAndTheFirstNeedStoresTheDefault()
{
    ScratchHome home;
    SystemKeyring keyring;
    AppSettings settings;
    FtpPassword password(settings);
    password.setKeeper(&keyring);
    QSignalSpy asked(&keyring, &PasswordKeeper::readDone);
    InitGlobals(settings, &password);
    QVERIFY(!password.known());
    QTest::qWait(200);
    QCOMPARE(asked.count(), 0);  // no keyring work at start

    QSignalSpy ready(&password, &FtpPassword::ready);
    QVERIFY(!password.need());
    QVERIFY(ready.wait(30000));
    QCOMPARE(settings.FTPPassword, kDefault);
    QTRY_COMPARE_WITH_TIMEOUT(kept(keyring), kDefault, 30000);
    QVERIFY(!readBytes(home.settingsFile()).contains(LOGGER_DEFAULT_FTP_PASSWORD));
}

void TestKeyring::fileLineReplacesTheKeyringsAndLeaves()
{
    ScratchHome home;
    SystemKeyring keyring;
    QVERIFY(writeNow(keyring, QStringLiteral("kept-in-keyring")));
    // Hand-edited, with the key twice: the first copy counts, and every copy leaves the file.
    writeBytes(home.settingsFile(), "[FTP SETTINGS]\nServer=127.0.0.1\nPassword=typed-by-hand\nPassword=older\n");
    AppSettings settings;
    FtpPassword password(settings);
    password.setKeeper(&keyring);
    InitGlobals(settings, &password);
    QVERIFY(password.known());
    QCOMPARE(settings.FTPPassword, QStringLiteral("typed-by-hand"));
    QVERIFY(password.need());
    QTRY_VERIFY_WITH_TIMEOUT(!readBytes(home.settingsFile()).contains("Password"), 30000);
    QCOMPARE(kept(keyring), QStringLiteral("typed-by-hand"));
    // The next start takes it from the keyring.
    AppSettings next;
    FtpPassword nextPassword(next);
    nextPassword.setKeeper(&keyring);
    InitGlobals(next, &nextPassword);
    QSignalSpy ready(&nextPassword, &FtpPassword::ready);
    QVERIFY(!nextPassword.need());
    QVERIFY(ready.wait(30000));
    QCOMPARE(next.FTPPassword, QStringLiteral("typed-by-hand"));
}

void TestKeyring::emptyPasswordBecomesTheDefault_data()
{
    QTest::addColumn<QString>("inKeyring");  // "(none)": no entry
    QTest::addColumn<QByteArray>("inFile");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("keptAfter");
    QTest::newRow("empty in the keyring") << "" << QByteArray() << kDefault << kDefault;
    QTest::newRow("empty in the file, twice") << "(none)" << QByteArray("Password=\npassword=\n") << kDefault
                                              << kDefault;
    QTest::newRow("empty in the file, kept in the keyring")
        << "real-one" << QByteArray("Password=\n") << "real-one" << "real-one";
}

void TestKeyring::emptyPasswordBecomesTheDefault()
{
    QFETCH(QString, inKeyring);
    QFETCH(QByteArray, inFile);
    QFETCH(QString, used);
    QFETCH(QString, keptAfter);
    ScratchHome home;
    SystemKeyring keyring;
    if (inKeyring != QLatin1String("(none)"))
        QVERIFY(writeNow(keyring, inKeyring));
    writeBytes(home.settingsFile(), "[FTP SETTINGS]\nServer=127.0.0.1\n" + inFile);
    AppSettings settings;
    FtpPassword password(settings);
    password.setKeeper(&keyring);
    InitGlobals(settings, &password);
    QSignalSpy ready(&password, &FtpPassword::ready);
    QVERIFY(!password.need());
    QVERIFY(ready.wait(30000));
    QCOMPARE(settings.FTPPassword, used);
    QTRY_COMPARE_WITH_TIMEOUT(kept(keyring), keptAfter, 30000);
    QVERIFY(!readBytes(home.settingsFile()).contains("assword"));
}

void TestKeyring::okKeepsThePasswordOutOfTheFile()
{
    ScratchHome home;
    SystemKeyring keyring;
    AppSettings settings;
    FtpPassword password(settings);
    password.setKeeper(&keyring);
    InitGlobals(settings, &password);
    SaveFtpSettings(settings, QStringLiteral("127.0.0.1"), QStringLiteral("u"), QStringLiteral("n3w-secret"),
                    &password);
    QCOMPARE(settings.FTPPassword, QStringLiteral("n3w-secret"));
    QTRY_VERIFY_WITH_TIMEOUT(!readBytes(home.settingsFile()).contains("n3w-secret"), 30000);
    QCOMPARE(kept(keyring), QStringLiteral("n3w-secret"));
    QVERIFY(readBytes(home.settingsFile()).contains("Username=u"));
}

void TestKeyring::uploadWaitsForALateKeyring()
{
    SystemKeyring keyring;
    QVERIFY(writeNow(keyring, QStringLiteral("the-real-one")));
    UploadRig rig(keyring);
    FrozenKeyring frozen;
    QVERIFY(frozen.frozen());

    rig.upload.SaveFile_Click();
    QCOMPARE(rig.controls.StatusLine, kWaiting);
    QVERIFY(!rig.controls.SaveFile.enabled);
    QTRY_COMPARE_WITH_TIMEOUT(rig.controls.StatusLine, kUnread, 10000);
    QVERIFY(rig.controls.SaveFile.enabled);
    QCOMPARE(rig.lines, (QStringList{kWaiting, kUnread}));  // nothing was sent
    QVERIFY(!rig.transfer.stillExecuting());
    QVERIFY(!QFile::exists(rig.settings.DataPath + rig.controls.FTPFname));

    // The answer comes after all, and is taken; nothing was written over it.
    QSignalSpy ready(&rig.password, &FtpPassword::ready);
    frozen.thaw();
    QVERIFY(ready.wait(30000));
    QCOMPARE(rig.settings.FTPPassword, QStringLiteral("the-real-one"));
    QCOMPARE(kept(keyring), QStringLiteral("the-real-one"));
    QVERIFY(!readBytes(rig.home.settingsFile()).contains("Password"));
}

void TestKeyring::okDoesNotWaitForTheKeyring()
{
    SystemKeyring keyring;
    QVERIFY(writeNow(keyring, QStringLiteral("the-real-one")));
    ScratchHome home;
    AppSettings settings;
    FtpPassword password(settings);
    password.setKeeper(&keyring);
    InitGlobals(settings, &password);
    FrozenKeyring frozen;
    QVERIFY(frozen.frozen());
    {
        ServerForm form(settings, &password);
        auto *box = form.findChild<QLineEdit *>(QStringLiteral("FTPpwBox"));
        QCOMPARE(box->text(), QString());  // nothing to show yet
        form.findChild<QLineEdit *>(QStringLiteral("FTPunBox"))->setText(QStringLiteral("field-team"));
        form.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));  // at once, with the keyring still silent
    }
    QCOMPARE(settings.FTPUser, QStringLiteral("field-team"));
    QVERIFY(!readBytes(home.settingsFile()).contains("Password"));
    frozen.thaw();
    QTRY_COMPARE_WITH_TIMEOUT(settings.FTPPassword, QStringLiteral("the-real-one"), 30000);
    QCOMPARE(kept(keyring), QStringLiteral("the-real-one"));  // no default went over it
}

void TestKeyring::passwordTypedWhileAnUploadWaits()
{
    SystemKeyring keyring;
    QVERIFY(writeNow(keyring, QStringLiteral("the-real-one")));
    UploadRig rig(keyring);
    rig.upload.requestTimeoutSeconds = 60;
    FrozenKeyring frozen;
    QVERIFY(frozen.frozen());
    rig.upload.SaveFile_Click();
    QCOMPARE(rig.controls.StatusLine, kWaiting);
    // The operator types the password in FTP Settings: the waiting upload goes with it at once.
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("Unable to connect to remote host"));
    SaveFtpSettings(rig.settings, rig.settings.FTPServer, rig.settings.FTPUser, QStringLiteral("typed-now"),
                    &rig.password);
    QTRY_COMPARE_WITH_TIMEOUT(rig.controls.StatusLine, QStringLiteral("File not sent: Unable to connect to remote host"),
                              20000);
    QVERIFY(rig.op.done());
    QVERIFY(rig.lines.contains(QStringLiteral("Connecting...")));
    QVERIFY(!rig.lines.contains(kUnread));
    QCOMPARE(rig.settings.FTPPassword, QStringLiteral("typed-now"));
    frozen.thaw();
    QTRY_COMPARE_WITH_TIMEOUT(kept(keyring), QStringLiteral("typed-now"), 30000);
    QCOMPARE(rig.settings.FTPPassword, QStringLiteral("typed-now"));  // the late answer changed nothing
}

void TestKeyring::okWithTheSamePasswordWritesNone()
{
    SystemKeyring keyring;
    QVERIFY(writeNow(keyring, QStringLiteral("the-real-one")));
    ScratchHome home;
    AppSettings settings;
    FtpPassword password(settings);
    password.setKeeper(&keyring);
    InitGlobals(settings, &password);
    QSignalSpy ready(&password, &FtpPassword::ready);
    QVERIFY(!password.need());
    QVERIFY(ready.wait(30000));
    QSignalSpy written(&keyring, &PasswordKeeper::writeDone);
    {
        ServerForm form(settings, &password);
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("FTPpwBox"))->text(), QStringLiteral("the-real-one"));
        form.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    }
    QVERIFY(!readBytes(home.settingsFile()).contains("Password"));  // not even for a moment
    QTest::qWait(200);
    QCOMPARE(written.count(), 0);
    QCOMPARE(kept(keyring), QStringLiteral("the-real-one"));
}

void TestKeyring::passwordTheFileCannotHold_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("85 characters") << QStringLiteral("p").repeated(80) + QStringLiteral("-last");
    QTest::newRow("blank at the start") << QStringLiteral(" starts-with-a-blank");
    QTest::newRow("blank at the end") << QStringLiteral("ends-with-a-blank ");
}

void TestKeyring::passwordTheFileCannotHold()
{
    // The settings file would give such a password back trimmed or cut: it is kept in the keyring
    // only, exactly as typed, and comes back so at the next start.
    QFETCH(QString, typed);
    ScratchHome home;
    SystemKeyring keyring;
    QVERIFY(writeNow(keyring, QStringLiteral("an-older-one")));
    writeBytes(home.settingsFile(), "[FTP SETTINGS]\nServer=127.0.0.1\nPassword=in-the-file\n");
    {
        AppSettings settings;
        FtpPassword password(settings);
        password.setKeeper(&keyring);
        InitGlobals(settings, &password);
        QSignalSpy notKept(&password, &FtpPassword::notKept);
        SaveFtpSettings(settings, QStringLiteral("127.0.0.1"), QStringLiteral("u"), typed, &password);
        QCOMPARE(settings.FTPPassword, typed);
        QVERIFY(!readBytes(home.settingsFile()).contains("assword"));  // an older line would win at the next start
        QTRY_COMPARE_WITH_TIMEOUT(kept(keyring), typed, 30000);
        QCOMPARE(notKept.count(), 0);
    }
    AppSettings next;
    FtpPassword nextPassword(next);
    nextPassword.setKeeper(&keyring);
    InitGlobals(next, &nextPassword);
    QSignalSpy ready(&nextPassword, &FtpPassword::ready);
    QVERIFY(!nextPassword.need());
    QVERIFY(ready.wait(30000));
    QCOMPARE(next.FTPPassword, typed);
    QCOMPARE(kept(keyring), typed);
}

void TestKeyring::promptAnsweredLate_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("programGone");  // the keeper and the password it was asked for
    QTest::newRow("unlocked after the upload gave up") << "unlock" << false;
    QTest::newRow("cancelled after the upload gave up") << "cancel" << false;
    QTest::newRow("unlocked after the keeper is gone") << "unlock" << true;
    QTest::newRow("cancelled after the keeper is gone") << "cancel" << true;
}

// The keyring asks the operator to unlock it, and the answer comes only after the upload has given
// up waiting: the answer lands where it still can, nothing breaks, and a cancelled prompt (which
// the keyring reports as "not found") never lets the default in over the password it holds.
void TestKeyring::promptAnsweredLate()
{
    QFETCH(QString, answer);
    QFETCH(bool, programGone);
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is needed");
    {
        SystemKeyring keyring;
        QVERIFY(writeNow(keyring, QStringLiteral("the-real-one")));
    }
    QVERIFY(lockTheKeyring());
    auto *keeper = new SystemKeyring;
    auto rig = std::make_unique<UploadRig>(*keeper);
    QSignalSpy answered(keeper, &PasswordKeeper::readDone);
    rig->upload.SaveFile_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!openPrompts().isEmpty(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(rig->controls.StatusLine, kUnread, 10000);
    if (programGone) {
        rig.reset();
        delete keeper;
    }
    {
        PromptAnswer operatorAnswers(answer);
        QVERIFY(operatorAnswers.waitUntilAnswered());
    }
    if (!programGone) {
        QVERIFY(answered.wait(30000));
        if (answer == QLatin1String("unlock")) {
            QCOMPARE(answered.at(0).at(0).value<PasswordKeeper::Read>(), PasswordKeeper::Read::Found);
            QTRY_COMPARE_WITH_TIMEOUT(rig->settings.FTPPassword, QStringLiteral("the-real-one"), 30000);
        } else {
            QCOMPARE(answered.at(0).at(0).value<PasswordKeeper::Read>(), PasswordKeeper::Read::Unavailable);
            QCOMPARE(rig->settings.FTPPassword, kDefault);  // for this run only
        }
    }

    // The program goes on using the keyring: the next read is answered (after an unlock the
    // operator gives now, where the prompt was cancelled), with the password the keyring held.
    // The keychain jobs run one after another, so this answer also means the late job has ended.
    std::optional<PromptAnswer> unlockNow;
    if (answer == QLatin1String("cancel"))
        unlockNow.emplace(QStringLiteral("unlock"));
    SystemKeyring after;
    QString password;
    QCOMPARE(readNow(after, &password), PasswordKeeper::Read::Found);
    QCOMPARE(password, QStringLiteral("the-real-one"));
    if (unlockNow)
        QVERIFY(unlockNow->waitUntilAnswered());
    rig.reset();
    if (!programGone)
        delete keeper;
}

void TestKeyring::promptAnsweredAfterItsAskerIsGone()
{
    SystemKeyring keyring;
    QVERIFY(writeNow(keyring, QStringLiteral("the-real-one")));
    auto *keeper = new SystemKeyring;

    // The answer comes after the upload that asked, and its password, are gone.
    QSignalSpy answered(keeper, &PasswordKeeper::readDone);
    {
        FrozenKeyring frozen;
        QVERIFY(frozen.frozen());
        UploadRig rig(*keeper);
        rig.upload.SaveFile_Click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.controls.StatusLine, kUnread, 10000);
    }
    QVERIFY(answered.wait(30000));
    QCOMPARE(answered.at(0).at(1).toString(), QStringLiteral("the-real-one"));

    // A locked keyring puts up an unlock prompt on the test's display; the asker and the keeper
    // go while it is up, and the program goes on (and ends) without waiting for it.
    QVERIFY(lockTheKeyring());
    {
        UploadRig rig(*keeper);
        rig.upload.SaveFile_Click();
        QTRY_VERIFY_WITH_TIMEOUT(!openPrompts().isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.controls.StatusLine, kUnread, 10000);
    }
    delete keeper;
    QVERIFY(!openPrompts().isEmpty());
    QTest::qWait(500);  // room for a stray answer to land on what is gone
}

QTEST_MAIN(TestKeyring)
#include "tst_keyring.moc"
