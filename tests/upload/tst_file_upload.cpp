#include "ground/globals.h"
#include "ground/main_controls.h"
#include "logs/log_store.h"
#include "upload/file_upload.h"
#include "upload/ftp_transfer.h"
#include "upload/upload_errors.h"

#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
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
    int tlsPort = 0;
    QString caFile;
};

ServerInfo ftpServer()
{
    QFile file(qEnvironmentVariable("FTP_TEST_INFO"));
    ServerInfo info;
    if (!file.open(QIODevice::ReadOnly))
        return info;
    const QStringList parts = QString::fromUtf8(file.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() == 6)
        info = {parts[0].toInt(), parts[1], parts[2], parts[3], parts[4].toInt(), parts[5].trimmed()};
    return info;
}

// A misbehaving server of the test's own (fake_ftp.py), on 127.0.0.1.
class FakeServer {
public:
    explicit FakeServer(const QString &mode)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(FAKE_FTP_SCRIPT), mode});
        if (m_process.waitForStarted() && m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~FakeServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

// More than every buffer between the two ends of a connection can hold.
bool writeBigFile(QTemporaryFile &file)
{
    if (!file.open())
        return false;
    const QByteArray block(1 << 20, 'x');
    for (int i = 0; i < 32; ++i)
        file.write(block);
    return file.flush();
}

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files); }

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
    bool finished(int ms = 30000)
    {
        return QTest::qWaitFor([&] { return !transfer.stillExecuting() && controls.SaveFile.enabled
                                            && (controls.StatusLine == QLatin1String("Load Complete..")
                                                || controls.StatusLine.startsWith(QLatin1String("Load Complete.. "))
                                                || controls.StatusLine.startsWith(QLatin1String("File not sent"))); },
                               ms);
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
    void renameRefusedStoresDirectly();
    void ftpsWithItsAuthority();
    void ftpsWithAnUnknownAuthority();
    void stalledServer_data();
    void stalledServer();
    void dataNeverRead();
    void errorTravelsWithItsState();
    void wrongPassword();
    void refusedPort();
    void serverThatNeverGreets();
    void closingDoesNotWaitForATransfer_data();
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
    QSignalSpy saved(&rig.upload, &FileUpload::fileSaved);
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QCOMPARE(saved.count(), 1);  // the set is in a file: its journal may go
    QCOMPARE(rig.lines, (QStringList{"", "Obtaining server IP address", "IP address obtained", "Connecting...",
                                     "Connected", "Response Completed", "Disconnecting..", "Load Complete.."}));
    QVERIFY(rig.disabledWhenConnected);
    QVERIFY(rig.controls.SaveFile.enabled);
    const QString name = rig.controls.FTPFname;
    QCOMPARE(readBytes(m_server.root + QStringLiteral("/gprs/") + name), rig.expected());
    QCOMPARE(readBytes(rig.settings.DataPath + name), rig.expected());
    QVERIFY(rig.op.asked().isEmpty());
    QVERIFY(!filesIn(m_server.root + QStringLiteral("/gprs")).contains(FtpTransfer::temporaryName(name)));
}

void TestFileUpload::renameRefusedStoresDirectly()
{
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(m_server.port);
    rig.settings.FTPUser = QStringLiteral("norename");
    rig.settings.FTPPassword = m_server.password;
    rig.controls.FTPFname = QStringLiteral("G0_2602030905_60004_0_000.CSV");
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("Load Complete.. (the server would not rename files: the file "
                                                     "was stored under its name directly)"));
    const QString name = rig.controls.FTPFname;
    QCOMPARE(readBytes(m_server.root + QStringLiteral("/gprs/") + name), rig.expected());
    QVERIFY(!filesIn(m_server.root + QStringLiteral("/gprs")).contains(FtpTransfer::temporaryName(name)));
    QVERIFY(rig.op.asked().isEmpty());
}

void TestFileUpload::ftpsWithItsAuthority()
{
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("ftps://127.0.0.1:%1").arg(m_server.tlsPort);
    rig.settings.FTPUser = m_server.user;
    rig.settings.FTPPassword = m_server.password;
    rig.settings.FTPCAFile = m_server.caFile;
    rig.controls.FTPFname = QStringLiteral("G0_2602030905_60005_0_000.CSV");
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("Load Complete.."));
    QCOMPARE(readBytes(m_server.root + QStringLiteral("/gprs/") + rig.controls.FTPFname), rig.expected());
}

void TestFileUpload::ftpsWithAnUnknownAuthority()
{
    // The system's authorities do not know the test's own: nothing is sent, not even the password.
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("ftps://127.0.0.1:%1").arg(m_server.tlsPort);
    rig.settings.FTPUser = m_server.user;
    rig.settings.FTPPassword = m_server.password;
    rig.controls.FTPFname = QStringLiteral("G0_2602030905_60006_0_000.CSV");
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok, QStringLiteral("Cannot connect"));
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QVERIFY(rig.op.done());
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("File not sent: Cannot connect"));
    QVERIFY(!QFile::exists(m_server.root + QStringLiteral("/gprs/") + rig.controls.FTPFname));
}

void TestFileUpload::stalledServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("no final reply") << "never-complete" << "File not sent: Request timed out" << "Request timed out";
    QTest::newRow("no answer to QUIT") << "silent-quit" << "Load Complete.." << "";
}

void TestFileUpload::stalledServer()
{
    QFETCH(QString, mode);
    QFETCH(QString, line);
    QFETCH(QString, message);
    FakeServer server(mode);
    QVERIFY(server.port() > 0);
    Rig rig;
    rig.upload.requestTimeoutSeconds = 2;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(server.port());
    if (!message.isEmpty())
        rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok, message);
    rig.upload.SaveFile_Click();
    // The request time-out, the QUIT bound and a wide margin; no stall lasts for a minute.
    QVERIFY(rig.finished((2 + FtpTransfer::QuitTimeoutSeconds) * 1000 + 10000));
    QCOMPARE(rig.controls.StatusLine, line);
    QVERIFY(rig.op.done());
    QVERIFY(rig.controls.SaveFile.enabled);
}

void TestFileUpload::dataNeverRead()
{
    // A big file to a server that takes none of it.
    FakeServer server(QStringLiteral("never-read"));
    QVERIFY(server.port() > 0);
    QTemporaryFile local;
    QVERIFY(writeBigFile(local));
    FtpTransfer transfer;
    QSignalSpy states(&transfer, &FtpTransfer::stateChanged);
    transfer.setRemoteHost(QStringLiteral("127.0.0.1"));
    transfer.setRemotePort(server.port());
    transfer.setRequestTimeout(2);
    QCOMPARE(transfer.execute(QStringLiteral("SEND \"%1\"./gprs/x.csv").arg(local.fileName())), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!transfer.stillExecuting(), 12000);
    QTRY_COMPARE_WITH_TIMEOUT(states.last().at(0).toInt(), int(FtpTransfer::Error), 2000);
    QCOMPARE(states.last().at(1).toInt(), TransferError::TimedOut);
    QVERIFY(!states.contains(QVariantList{int(FtpTransfer::ResponseCompleted), 0}));
}

void TestFileUpload::errorTravelsWithItsState()
{
    // The message is the one that came with the error state, whatever the transfer does since.
    Rig rig;
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("Connection dropped"));
    rig.upload.Inet1_StateChanged(FtpTransfer::Error, TransferError::ConnectionDropped);
    QVERIFY(rig.op.done());
    QVERIFY(rig.finished());
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("File not sent: Connection dropped"));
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

void TestFileUpload::closingDoesNotWaitForATransfer_data()
{
    QTest::addColumn<bool>("greets");
    QTest::newRow("before the greeting") << false;
    QTest::newRow("in the data") << true;
}

void TestFileUpload::closingDoesNotWaitForATransfer()
{
    QFETCH(bool, greets);
    int port = 0;
    const int fd = listeningSocket(&port);
    QVERIFY(fd >= 0);
    FakeServer server(QStringLiteral("never-read"));
    QVERIFY(server.port() > 0);
    QTemporaryFile local;
    QVERIFY(writeBigFile(local));
    QElapsedTimer clock;
    {
        FtpTransfer transfer;
        QSignalSpy states(&transfer, &FtpTransfer::stateChanged);
        transfer.setRemoteHost(QStringLiteral("127.0.0.1"));
        transfer.setRemotePort(greets ? server.port() : port);
        transfer.setRequestTimeout(60);
        QCOMPARE(transfer.execute(QStringLiteral("SEND \"%1\"./gprs/x.csv").arg(local.fileName())), 0);
        const int reached = greets ? FtpTransfer::RequestSent : FtpTransfer::Connecting;
        QTRY_VERIFY(states.contains(QVariantList{reached, 0}));
        QVERIFY(transfer.stillExecuting());
        clock.start();
    }  // the program closes while the server takes nothing
    qInfo("closing took %lld ms", static_cast<long long>(clock.elapsed()));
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
    QSignalSpy saved(&rig.upload, &FileUpload::fileSaved);
    rig.upload.SaveFile_Click();
    QVERIFY(rig.op.done());
    QCOMPARE(saved.count(), 0);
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
