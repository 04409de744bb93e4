#include "app/globals.h"
#include "app/main_controls.h"
#include "logs/log_store.h"
#include "upload/file_upload.h"
#include "upload/ftp_transfer.h"
#include "upload/upload_errors.h"

#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QFile>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct ServerInfo {
    int port = 0;
    QString root;
    QString user;
    QString password;
};

ServerInfo ftpServer()
{
    QFile file(qEnvironmentVariable("FTP_TEST_INFO"));
    ServerInfo info;
    if (!file.open(QIODevice::ReadOnly))
        return info;
    const QStringList parts = QString::fromUtf8(file.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() == 4)
        info = {parts[0].toInt(), parts[1], parts[2], parts[3].trimmed()};
    return info;
}

// A socket on 127.0.0.1 that listens but never accepts, so no greeting ever comes; or, closed
// at once, a port where nothing listens.
int listeningSocket(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    *port = ntohs(address.sin_port);
    return fd;
}


struct Rig {
    Rig()
    {
        InitGlobals(settings);
        settings.DataPath = home.path(QStringLiteral("data/"));
        QDir().mkpath(settings.DataPath);
        for (int i = 0; i < 40; ++i)
            store.setEntry(i, QStringLiteral("@LOAD,60001,2603010000,%1,6B6400010AFF,00C8003A2D7B#").arg(i));
        store.setCount(40);
        controls.FTPFname = QStringLiteral("G0_2602030905_60001_0_000.CSV");
        controls.SaveFile.enabled = true;
        QObject::connect(&controls, &MainControls::changed, &controls, [this] {
            if (lines.isEmpty() || lines.last() != controls.StatusLine)
                lines.append(controls.StatusLine);
            if (controls.StatusLine == QLatin1String("Connected"))
                disabledWhenConnected = !controls.SaveFile.enabled;
        });
    }
    QByteArray expected() const
    {
        QByteArray bytes;
        for (int i = 0; i < store.count(); ++i)
            bytes += store.entry(i).toLatin1() + "\r\n";
        return bytes;
    }
    bool finished()
    {
        return QTest::qWaitFor([&] { return !transfer.stillExecuting() && controls.SaveFile.enabled
                                            && (controls.StatusLine == QLatin1String("Load Complete..")
                                                || controls.StatusLine.startsWith(QLatin1String("File not sent"))); },
                               30000);
    }

    ScratchHome home;
    AppSettings settings;
    ScriptedOperator op;
    LogStore store;
    MainControls controls;
    FtpTransfer transfer;
    FileUpload upload{transfer, op, settings, store, controls};
    QStringList lines;
    bool disabledWhenConnected = false;
};

}  // namespace

class TestFileUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void uploadLandsInGprs();
    void wrongPassword();
    void refusedPort();
    void serverThatNeverGreets();
    void closingDoesNotWaitForATransfer();
    void failedSaveSendsNothing();
    void emptyServer();
    void commandText();
    void errorMessages_data();
    void errorMessages();
    void hostAndPort_data();
    void hostAndPort();

private:
    ServerInfo m_server;
};

void TestFileUpload::initTestCase()
{
    m_server = ftpServer();
    QVERIFY2(m_server.port > 0, "the FTP server fixture is not running");
}

void TestFileUpload::uploadLandsInGprs()
{
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(m_server.port);
    rig.settings.FTPUser = m_server.user;
    rig.settings.FTPPassword = m_server.password;
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QCOMPARE(rig.lines, (QStringList{"", "Obtaining server IP address", "IP address obtained", "Connecting...",
                                     "Connected", "Response Completed", "Disconnecting..", "Load Complete.."}));
    QVERIFY(rig.disabledWhenConnected);
    QVERIFY(rig.controls.SaveFile.enabled);
    const QString name = rig.controls.FTPFname;
    QCOMPARE(readBytes(m_server.root + QStringLiteral("/gprs/") + name), rig.expected());
    QCOMPARE(readBytes(rig.settings.DataPath + name), rig.expected());
    QVERIFY(rig.op.asked().isEmpty());
}

void TestFileUpload::wrongPassword()
{
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(m_server.port);
    rig.settings.FTPUser = m_server.user;
    rig.settings.FTPPassword = QStringLiteral("not-the-password");
    rig.controls.FTPFname = QStringLiteral("G0_2602030905_60002_0_000.CSV");
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok, QStringLiteral("Login failure"));
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QVERIFY(rig.op.done());
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("File not sent: Login failure"));
    QVERIFY(!rig.lines.contains(QStringLiteral("Load Complete..")));
    QVERIFY(!QFile::exists(m_server.root + QStringLiteral("/gprs/") + rig.controls.FTPFname));
    for (const QString &line : rig.lines)
        QVERIFY(!line.contains(QStringLiteral("not-the-password")));
}

void TestFileUpload::refusedPort()
{
    int port = 0;
    const int fd = listeningSocket(&port);
    QVERIFY(fd >= 0);
    ::close(fd);  // nothing listens there now
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(port);
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("Unable to connect to remote host"));
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QVERIFY(rig.op.done());
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("File not sent: Unable to connect to remote host"));
}

void TestFileUpload::serverThatNeverGreets()
{
    int port = 0;
    const int fd = listeningSocket(&port);
    QVERIFY(fd >= 0);
    Rig rig;
    rig.upload.requestTimeoutSeconds = 2;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(port);
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("Request timed out"));
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    ::close(fd);
    QVERIFY(rig.op.done());
    QVERIFY(rig.controls.SaveFile.enabled);
}

void TestFileUpload::closingDoesNotWaitForATransfer()
{
    int port = 0;
    const int fd = listeningSocket(&port);
    QVERIFY(fd >= 0);
    QTemporaryFile local;
    QVERIFY(local.open());
    local.write("@LOAD,1#\r\n");
    local.flush();
    QElapsedTimer clock;
    {
        FtpTransfer transfer;
        transfer.setRemoteHost(QStringLiteral("127.0.0.1"));
        transfer.setRemotePort(port);
        transfer.setRequestTimeout(60);
        QCOMPARE(transfer.execute(QStringLiteral("SEND \"%1\"./gprs/x.csv").arg(local.fileName())), 0);
        QTest::qWait(300);
        QVERIFY(transfer.stillExecuting());
        clock.start();
    }  // the program closes while the server still says nothing
    ::close(fd);
    QVERIFY2(clock.elapsed() < 10000, "closing waited for the transfer's time-out");
}

void TestFileUpload::failedSaveSendsNothing()
{
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(m_server.port);
    rig.settings.FTPUser = m_server.user;
    rig.settings.FTPPassword = m_server.password;
    rig.settings.DataPath = rig.home.path(QStringLiteral("gone/"));
    rig.controls.FTPFname = QStringLiteral("G0_2602030905_60003_0_000.CSV");
    rig.op.expect(QStringLiteral("File Error"), MessageStyle::Exclamation, MsgButton::Ok);
    rig.upload.SaveFile_Click();
    QVERIFY(rig.op.done());
    QTest::qWait(200);
    QVERIFY(!rig.transfer.stillExecuting());
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("File not sent: it could not be saved."));
    QVERIFY(!QFile::exists(m_server.root + QStringLiteral("/gprs/") + rig.controls.FTPFname));
}

void TestFileUpload::emptyServer()
{
    Rig rig;
    rig.settings.FTPServer.clear();
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("No remote computer is specified"));
    rig.upload.SaveFile_Click();
    QVERIFY(rig.op.done());
    QVERIFY(rig.controls.SaveFile.enabled);
    QVERIFY(!rig.transfer.stillExecuting());
}

void TestFileUpload::commandText()
{
    Rig rig;
    rig.settings.DataPath = QStringLiteral("/home/op/Zezudavav Logger/Data/");
    rig.controls.FTPFname = QStringLiteral("X.CSV");
    QCOMPARE(rig.upload.sendCommand(), QStringLiteral("SEND \"/home/op/Zezudavav Logger/Data/X.CSV\"./gprs/X.CSV"));
}

void TestFileUpload::errorMessages_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("35754") << 35754 << "Unable to connect to remote host";
    QTest::newRow("10") << 10 << "The computer has been disconnected from the network";
    QTest::newRow("35750") << 35750 << "Unable to open internet handle";
    QTest::newRow("35751") << 35751 << "Unable to open URL";
    QTest::newRow("35752") << 35752 << "URL is malformed";
    QTest::newRow("35755") << 35755 << "No remote computer is specified";
    QTest::newRow("35756") << 35756 << "Unable to complete request";
    QTest::newRow("35759") << 35759 << "FTP command failed";
    QTest::newRow("35761") << 35761 << "Request timed out";
    QTest::newRow("35763") << 35763 << "Invalid operation  argument";
    QTest::newRow("35764") << 35764 << "Still executing last request";
    QTest::newRow("35779") << 35779 << "Incorrect User name";
    QTest::newRow("35782") << 35782 << "Invalid operation";
    QTest::newRow("35780") << 35780 << "Incorrect password";
    QTest::newRow("35795") << 35795 << "Cannot connect";
    QTest::newRow("35877") << 35877 << "Connection dropped";
    QTest::newRow("outside the table") << 4242 << "Login failure";
}

void TestFileUpload::errorMessages()
{
    QFETCH(int, error);
    QFETCH(QString, message);
    QCOMPARE(transferErrorMessage(error), message);
}

void TestFileUpload::hostAndPort_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("name") << "ftp.example.com" << true << "ftp.example.com" << 21;
    QTest::newRow("with port") << "127.0.0.1:2121" << true << "127.0.0.1" << 2121;
    QTest::newRow("v6 with port") << "[::1]:2121" << true << "::1" << 2121;
    QTest::newRow("bad port") << "127.0.0.1:x" << false << "127.0.0.1" << 21;
    QTest::newRow("empty") << "" << true << "" << 21;
}

void TestFileUpload::hostAndPort()
{
    QFETCH(QString, server);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString h;
    int p = 0;
    QCOMPARE(splitHostPort(server, &h, &p), ok);
    QCOMPARE(h, host);
    QCOMPARE(p, port);
}

QTEST_GUILESS_MAIN(TestFileUpload)
#include "tst_file_upload.moc"
