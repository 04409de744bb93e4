/*
 * Tests FileUpload and FtpTransfer against three kinds of server: live FTP and FTPS fixtures
 * described by files named in FTP_TEST_INFO and VSFTPD_TEST_INFO, FakeFtpServer processes told to
 * misbehave, and bare loopback sockets. Two C functions are replaced inside this process.
 * getaddrinfo stalls for one reserved name so a transfer can be caught while it resolves.
 * X509_STORE_load_path can add one authority file to the system's store. Most tests build a Rig,
 * point its settings at a server and call SaveFile_Click. They wait until a final status shows,
 * then check the status history, the operator's questions and the files on both ends.
 */
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "logs/log_store.h"
#include "upload/file_upload.h"
#include "upload/ftp_transfer.h"
#include "upload/upload_errors.h"

#include "fake_ftp_server.h"
#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QFile>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <netdb.h>
#include <openssl/x509_vfy.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A resolver that never answers for this one name (for half a minute): no name query leaves the
// machine, and no other name is touched.
const char kNeverResolves[] = "resolver-never-answers.invalid";
// Counts entries into the stalled branch. A test compares it before and after starting a transfer
// to know that the resolver thread is now blocked.
std::atomic<int> g_resolving{0};
// g_resolverReleased is read by the wait predicate and set in cleanupTestCase, both under
// g_resolverMutex, so a release cannot slip between the check and the wait.
std::mutex g_resolverMutex;
std::condition_variable g_resolverWakes;
bool g_resolverReleased = false;

}  // namespace

// Stands in for the C library's: libcurl's resolver thread asks the program's own first.
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result) noexcept
{
    // Only the exact reserved name stalls. The wait ends after 30 seconds or on release, and then
    // EAI_AGAIN is returned without any lookup.
    if (node && std::strcmp(node, kNeverResolves) == 0) {
        ++g_resolving;
        std::unique_lock lock(g_resolverMutex);
        g_resolverWakes.wait_for(lock, std::chrono::seconds(30), [] { return g_resolverReleased; });
        return EAI_AGAIN;
    }
    using Real = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    // RTLD_NEXT finds the next definition of getaddrinfo after this one in lookup order, the C
    // library's. The function-local static does that lookup once, on first use.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, result);
}

namespace {

// While set, the system's folder of authorities, as libcurl loads it, vouches for the servers of
// this authority file: a server the system would trust.
std::atomic<const char *> g_systemAlsoTrusts{nullptr};

}  // namespace

// Wraps the loader of a folder of authorities. The real loader fills the store from the folder;
// then, while g_systemAlsoTrusts is set, that file is loaded into the same store, so its authority
// counts as one the system trusts.
extern "C" int X509_STORE_load_path(X509_STORE *store, const char *path)
{
    using LoadPath = int (*)(X509_STORE *, const char *);
    using LoadFile = int (*)(X509_STORE *, const char *);
    static const LoadPath realPath = reinterpret_cast<LoadPath>(dlsym(RTLD_NEXT, "X509_STORE_load_path"));
    // X509_STORE_load_file is not replaced here, so the global lookup finds the library's own.
    static const LoadFile loadFile = reinterpret_cast<LoadFile>(dlsym(RTLD_DEFAULT, "X509_STORE_load_file"));
    const int loaded = realPath(store, path);
    // loaded is computed first, so the folder is always loaded. The result is success only when
    // both loads succeed.
    if (const char *extra = g_systemAlsoTrusts.load())
        return loadFile(store, extra) && loaded;
    return loaded;
}

namespace {

// The fields follow the order of the six space-separated words in the FTP_TEST_INFO file: port,
// root, user, password, TLS port and authority file.
struct ServerInfo {
    int port = 0;
    QString root;
    QString user;
    QString password;
    int tlsPort = 0;
    QString caFile;
};

// An unset variable, an unreadable file or a word count other than six leaves port at 0, which
// initTestCase rejects.
ServerInfo ftpServer()
{
    QFile file(qEnvironmentVariable("FTP_TEST_INFO"));
    ServerInfo info;
    if (!file.open(QIODevice::ReadOnly))
        return info;
    // The last word is trimmed because it can carry the file's trailing line break.
    const QStringList parts = QString::fromUtf8(file.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() == 6)
        info = {parts[0].toInt(), parts[1], parts[2], parts[3], parts[4].toInt(), parts[5].trimmed()};
    return info;
}

using FakeServer = FakeFtpServer;

// More than every buffer between the two ends of a connection can hold.
bool writeBigFile(QTemporaryFile &file)
{
    if (!file.open())
        return false;
    // Thirty-two blocks of 1 MiB of 'x', so 32 MiB in all.
    const QByteArray block(1 << 20, 'x');
    for (int i = 0; i < 32; ++i)
        file.write(block);
    // flush pushes the bytes to disk before a transfer reads the file by name. The file stays open
    // and is removed with the QTemporaryFile.
    return file.flush();
}

// entryList gives bare names, so callers compare against FtpTransfer::temporaryName of a bare
// name.
QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files); }

// A socket on 127.0.0.1 that listens but never accepts, so no greeting ever comes; or, closed
// at once, a port where nothing listens.
int listeningSocket(int *port)
{
    // The address is zeroed, so port 0 lets the kernel pick a free loopback port, and getsockname
    // reads the chosen one back.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Any failed step returns -1 and leaves *port unchanged. Nothing ever calls accept, so
    // connections wait in the backlog without a greeting.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    *port = ntohs(address.sin_port);
    return fd;
}


// One upload's program state: scratch home, settings, scripted operator, a 40-record store,
// controls and a FileUpload over a real FtpTransfer. Members are built in declaration order, so
// upload gets references to objects already built, and it is destroyed before them.
struct Rig {
    Rig()
    {
        InitGlobals(settings);
        // DataPath keeps its trailing separator because the upload joins it directly to the file
        // name, as commandText shows.
        settings.DataPath = home.path(QStringLiteral("data/"));
        QDir().mkpath(settings.DataPath);
        // The 40 records differ only in their fourth field, i, so a file holding them out of order
        // or cut short does not equal expected().
        for (int i = 0; i < 40; ++i)
            store.setEntry(i, QStringLiteral("@LOAD,60001,2603010000,%1,6B6400010AFF,00C8003A2D7B#").arg(i));
        store.setCount(40);
        // Tests that share the live fixture each set a different name, so a file left by one test
        // cannot satisfy another.
        controls.FTPFname = QStringLiteral("G0_2602030905_60001_0_000.CSV");
        controls.SaveFile.enabled = true;
        // Every distinct status is recorded in order, and a repeat of the current line is dropped.
        // Whether Save was disabled at the moment "Connected" showed is also noted.
        QObject::connect(&controls, &MainControls::changed, &controls, [this] {
            if (lines.isEmpty() || lines.last() != controls.StatusLine)
                lines.append(controls.StatusLine);
            if (controls.StatusLine == QLatin1String("Connected"))
                disabledWhenConnected = !controls.SaveFile.enabled;
        });
    }
    // The bytes a correct upload produces: each entry in Latin-1 followed by CRLF, so 40 lines for
    // the default store.
    QByteArray expected() const
    {
        QByteArray bytes;
        for (int i = 0; i < store.count(); ++i)
            bytes += store.entry(i).toLatin1() + "\r\n";
        return bytes;
    }
    // Waits for three things together: the transfer has stopped, Save is enabled again, and the
    // status is a final one (complete, complete with a note, the unchecked line or "File not
    // sent"). Success and failure both end the wait, so callers check which it was.
    bool finished(int ms = 30000)
    {
        return QTest::qWaitFor([&] { return !transfer.stillExecuting() && controls.SaveFile.enabled
                                            && (controls.StatusLine == QLatin1String("Load Complete..")
                                                || controls.StatusLine.startsWith(QLatin1String("Load Complete.. "))
                                                || controls.StatusLine == FileUpload::uncheckedLine()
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
    void cleanupTestCase();
    void uploadLandsInGprs();
    void renameRefusedStoresDirectly();
    void ftpsWithItsAuthority();
    void ftpsWithAnUnknownAuthority();
    void vsftpdOverTls_data();
    void vsftpdOverTls();
    void stalledServer_data();
    void stalledServer();
    void misbehavingServer_data();
    void misbehavingServer();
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
    // Filled once in initTestCase and read by every test that uses the live fixture.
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
    // No scheme, so plain FTP to the fixture's port.
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(m_server.port);
    rig.settings.FTPUser = m_server.user;
    rig.settings.FTPPassword = m_server.password;
    QSignalSpy saved(&rig.upload, &FileUpload::fileSaved);
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QCOMPARE(saved.count(), 1);  // the set is in a file: its journal may go
    // The whole sequence is compared, so an added, missing or reordered status fails the test.
    QCOMPARE(rig.lines, (QStringList{"", "Obtaining server IP address", "IP address obtained", "Connecting...",
                                     "Connected", "Response Completed", "Disconnecting..", "Load Complete.."}));
    // Set by the status watcher: Save was disabled while connected and is enabled again once
    // finished.
    QVERIFY(rig.disabledWhenConnected);
    QVERIFY(rig.controls.SaveFile.enabled);
    const QString name = rig.controls.FTPFname;
    // The file arrives under gprs on the server and is also kept under DataPath, and both copies
    // equal expected().
    QCOMPARE(readBytes(m_server.root + QStringLiteral("/gprs/") + name), rig.expected());
    QCOMPARE(readBytes(rig.settings.DataPath + name), rig.expected());
    QVERIFY(rig.op.asked().isEmpty());
    // A successful upload leaves no temporary name behind in the server's folder.
    QVERIFY(!filesIn(m_server.root + QStringLiteral("/gprs")).contains(FtpTransfer::temporaryName(name)));
}

void TestFileUpload::renameRefusedStoresDirectly()
{
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(m_server.port);
    // The account chosen here makes the fixture refuse renames; the expected status shows the
    // upload still ends in a direct store.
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
    // The ftps scheme selects TLS on the fixture's TLS port, and FTPCAFile names the authority
    // that signed its certificate.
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
    // The system's authorities do not know the test's own: nothing is sent, not even the password,
    // and the operator learns that the certificate is the matter, not the server's absence.
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("ftps://127.0.0.1:%1").arg(m_server.tlsPort);
    rig.settings.FTPUser = m_server.user;
    rig.settings.FTPPassword = m_server.password;
    rig.controls.FTPFname = QStringLiteral("G0_2602030905_60006_0_000.CSV");
    // One failure box titled "Message" is expected. Its text is checked afterwards against the
    // status line.
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok);
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QVERIFY(rig.op.done());
    QVERIFY2(rig.controls.StatusLine.startsWith(QStringLiteral("File not sent: The server's certificate is not "
                                                               "trusted: ")),
             qPrintable(rig.controls.StatusLine));
    QVERIFY(rig.controls.StatusLine.contains(QLatin1String("CAFile=")));
    // mid(15) drops the 15 characters of "File not sent: ", so the box must say exactly what the
    // status says after that prefix.
    QCOMPARE(rig.op.asked().last().text, rig.controls.StatusLine.mid(15));
    QVERIFY(!QFile::exists(m_server.root + QStringLiteral("/gprs/") + rig.controls.FTPFname));
}

void TestFileUpload::vsftpdOverTls_data()
{
    QTest::addColumn<QString>("caFile");  // "own": the server's authority, "other": another one
    QTest::addColumn<bool>("systemTrusts");
    QTest::newRow("its authority in CAFile=") << "own" << false;
    QTest::newRow("no CAFile=") << "" << false;
    // CAFile= names the only authorities: the system's may vouch for the server, and still it is
    // refused when the named ones do not.
    QTest::newRow("another authority in CAFile=, the system's trusts it") << "other" << true;
}

void TestFileUpload::vsftpdOverTls()
{
    // Debian's vsftpd, TLS required, under a certificate of the test's own authority.
    QFETCH(QString, caFile);
    QFETCH(bool, systemTrusts);
    // The vsftpd fixture is described by four space-separated words in the file named by
    // VSFTPD_TEST_INFO.
    QFile info(qEnvironmentVariable("VSFTPD_TEST_INFO"));
    QVERIFY2(info.open(QIODevice::ReadOnly), "the vsftpd fixture is not running");
    const QStringList server = QString::fromUtf8(info.readAll()).trimmed().split(QLatin1Char(' '));
    QCOMPARE(server.size(), 4);  // port root ca_file log_file
    QFile log(server[3]);
    QVERIFY(log.open(QIODevice::ReadOnly));
    log.readAll();  // what earlier rows left there
    const QByteArray serversAuthority = QFile::encodeName(server[2]);
    if (systemTrusts)
        g_systemAlsoTrusts = serversAuthority.constData();
    // The guard is declared after serversAuthority, so it is destroyed first and the pointer is
    // cleared before the bytes it points to are freed.
    const auto trustNoMore = qScopeGuard([] { g_systemAlsoTrusts = nullptr; });
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("ftps://127.0.0.1:%1").arg(server[0]);
    rig.settings.FTPUser = QStringLiteral("anonymous");
    rig.settings.FTPPassword = QStringLiteral("logger@test");
    if (caFile == QLatin1String("own"))
        rig.settings.FTPCAFile = server[2];
    else if (caFile == QLatin1String("other"))
        rig.settings.FTPCAFile = m_server.caFile;  // the authority of the other test server
    // Each row gets its own file name from the first letter of its tag: "its..." gives 7, "no..."
    // gives 8, anything else 9. The row without CAFile, for example, uploads
    // G0_2602030905_60008_0_000.CSV.
    rig.controls.FTPFname = QStringLiteral("G0_2602030905_6000%1_0_000.CSV").arg(QTest::currentDataTag()[0] == 'i'   ? 7
                                                                             : QTest::currentDataTag()[0] == 'n' ? 8
                                                                                                                 : 9);
    // Only the server's own authority in CAFile is trusted. In the "other" row the system store
    // also vouches, but the named file decides.
    const bool trusted = caFile == QLatin1String("own");
    if (!trusted)
        rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok);
    rig.upload.SaveFile_Click();
    QVERIFY(rig.finished());
    QVERIFY(rig.op.done());
    const QString arrived = server[1] + QStringLiteral("/gprs/") + rig.controls.FTPFname;
    if (trusted) {
        QCOMPARE(rig.controls.StatusLine, QStringLiteral("Load Complete.."));
        QCOMPARE(readBytes(arrived), rig.expected());
        QVERIFY(!QFile::exists(FtpTransfer::temporaryName(arrived)));
        return;
    }
    QVERIFY2(rig.controls.StatusLine.startsWith(QLatin1String("File not sent: The server's certificate is not trusted: ")),
             qPrintable(rig.controls.StatusLine));
    QVERIFY(!QFile::exists(arrived));
    // The server was reached and asked for TLS; nothing of the account, nor the file, reached it.
    // (The log is written by the server's own processes: wait for the connection's end to be there.)
    QString said;
    // Log text is appended as the server writes it, until AUTH appears. That shows TLS was asked
    // for, and the collected text is then searched for account commands.
    QVERIFY(QTest::qWaitFor([&] {
        said += QString::fromUtf8(log.readAll());
        return said.contains(QLatin1String("AUTH"));
    }, 10000));
    // Matches a log line "FTP command:" followed, on the same line, by a quoted USER, PASS or
    // STOR.
    static const QRegularExpression account(QStringLiteral("FTP command: [^\\n]*\"(USER|PASS|STOR)"));
    QVERIFY2(!said.contains(account), qPrintable(said));
}

void TestFileUpload::stalledServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    // The mode is passed to the fake server. An empty message means no box is expected.
    QTest::newRow("no final reply") << "never-complete" << "File not sent: Request timed out" << "Request timed out";
    // A QUIT that is never answered still ends as a complete upload, with no question to the
    // operator.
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
    // A 2-second request time-out makes the stalled reply end the upload within seconds.
    rig.upload.requestTimeoutSeconds = 2;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(server.port());
    if (!message.isEmpty())
        rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok, message);
    rig.upload.SaveFile_Click();
    // The request time-out, the QUIT bound and a wide margin; no stall lasts for a minute.
    QVERIFY(rig.finished((2 + FtpTransfer::QuitTimeoutSeconds) * 1000 + 10000));
    // The exact status is compared, so a timed-out upload must not also report completion.
    QCOMPARE(rig.controls.StatusLine, line);
    QVERIFY(rig.op.done());
    QVERIFY(rig.controls.SaveFile.enabled);
    // A time-out leaves no temporary file behind either.
    QVERIFY2(!QFile::exists(server.file(FtpTransfer::temporaryName(rig.controls.FTPFname))),
             qPrintable(server.commands().join(QLatin1Char('|'))));
}

void TestFileUpload::misbehavingServer_data()
{
    QTest::addColumn<QString>("modes");
    QTest::addColumn<bool>("oldFile");     // a good file of the same name is on the server before
    QTest::addColumn<QString>("line");     // the status line at the end, or its start
    QTest::addColumn<QString>("onServer"); // under the real name at the end: "new", "old", "none" or "cut"
    QTest::addColumn<bool>("partLeft");    // the temporary name is still there at the end

    const QString complete = QStringLiteral("Load Complete..");
    const QString failed = QStringLiteral("File not sent: ");
    // The final answer comes later than the collector's old 30 s stall watch; the request
    // time-out (60 s) still waits for it.
    QTest::newRow("final reply after 31 s") << "delay-final=31" << false << complete << "new" << false;
    // The old file goes only for a new one whose size checked out, and never for a direct store.
    QTest::newRow("rename onto a file refused")
        << "no-overwrite,cut-direct=1000" << true << complete << "new" << false;
    QTest::newRow("rename onto a file refused, and its delete")
        << "no-overwrite,no-dele,cut-direct=1000" << true
        << failed + "FTP command failed: the server would not rename the new file to G0_2602030905_60001_0_000.CSV, "
                    "nor delete the G0_2602030905_60001_0_000.CSV it has: any file of that name was left as it is"
        << "old" << true;
    // "cut" rows leave only part of the file under the real name.
    QTest::newRow("no rename, direct store cut") << "no-rename,cut-direct=1000" << false << failed << "cut" << false;
    QTest::newRow("no rename, direct store short")
        << "no-rename,short-store=500" << false
        << failed + "Unable to complete request: the server kept 500 of %SIZE bytes" << "cut" << false;
    QTest::newRow("short store answered 226")
        << "short-store=500" << true << failed + "Unable to complete request: the server kept 500 of %SIZE bytes"
        << "old" << false;
    QTest::newRow("store broken off with 451") << "abort-store=500" << true << failed << "old" << false;
    QTest::newRow("SIZE unknown") << "no-size" << false << FileUpload::uncheckedLine() << "new" << false;
    QTest::newRow("SIZE unknown, rename onto a file refused")
        << "no-size,no-overwrite" << true
        << failed + "FTP command failed: the server would not put the new file over the "
                    "G0_2602030905_60001_0_000.CSV it has, and cannot tell the new file's size: the file there was "
                    "left as it is"
        << "old" << false;
    // A refused login leaves nothing under the real name.
    QTest::newRow("login refused") << "refuse-login" << false << failed + "Login failure" << "none" << false;
}

void TestFileUpload::misbehavingServer()
{
    QFETCH(QString, modes);
    QFETCH(bool, oldFile);
    QFETCH(QString, line);
    QFETCH(QString, onServer);
    QFETCH(bool, partLeft);
    FakeServer server(modes);
    QVERIFY(server.port() > 0);
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(server.port());
    rig.settings.FTPUser = QStringLiteral("someone");
    rig.settings.FTPPassword = QStringLiteral("secret");
    const QString name = rig.controls.FTPFname;
    // %SIZE becomes the byte count of expected(), so a row can state the exact message without
    // knowing the record sizes.
    line.replace(QLatin1String("%SIZE"), QString::number(rig.expected().size()));
    // Ten copies of a 24-byte line give 240 bytes, unlike expected(), so "old" and "new" can be
    // told apart on the server.
    const QByteArray old = QByteArray("an older set, complete\r\n").repeated(10);
    if (oldFile)
        QVERIFY(writeBytes(server.file(name), old));
    // Any row whose status starts with "File not sent" expects exactly one failure box.
    const bool fails = line.startsWith(QLatin1String("File not sent"));
    if (fails)
        rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok);
    rig.upload.SaveFile_Click();
    // 120 seconds leaves room for the row whose final reply comes after 31 seconds.
    QVERIFY(rig.finished(120000));
    QVERIFY(rig.op.done());
    // startsWith, because some rows give only a prefix where the detail varies.
    QVERIFY2(rig.controls.StatusLine.startsWith(line), qPrintable(rig.controls.StatusLine));
    if (fails) {
        QCOMPARE(rig.op.asked().last().text, rig.controls.StatusLine.mid(15));  // the box says the same
        // A failed upload must not have shown any complete line at any point on the way.
        for (const QString &shown : rig.lines)
            QVERIFY2(!shown.startsWith(QLatin1String("Load Complete")), qPrintable(shown));
    }
    QVERIFY(rig.controls.SaveFile.enabled);

    // "new": the file under the real name equals expected(). "old": it is still the 240 bytes
    // written before. "none": nothing is there. Otherwise the file is shorter than expected().
    if (onServer == QLatin1String("new"))
        QCOMPARE(readBytes(server.file(name)), rig.expected());
    else if (onServer == QLatin1String("old"))
        QCOMPARE(readBytes(server.file(name)), old);
    else if (onServer == QLatin1String("none"))
        QVERIFY(!QFile::exists(server.file(name)));
    else
        QVERIFY(readBytes(server.file(name)).size() < rig.expected().size());
    QCOMPARE(QFile::exists(server.file(FtpTransfer::temporaryName(name))), partLeft);
    // Only a server that renames nothing gets a store under the real name.
    if (!modes.contains(QLatin1String("no-rename")))
        QCOMPARE(server.commands().count(QStringLiteral("STOR ") + name), 0);
    // One login per upload: a refused one is never tried again.
    QCOMPARE(server.count(QStringLiteral("USER")), 1);
    QCOMPARE(server.count(QStringLiteral("PASS")), 1);
    if (modes == QLatin1String("refuse-login"))
        QCOMPARE(server.count(QStringLiteral("DELE")), 0);
    // The password must not show in any status line along the way.
    for (const QString &shown : rig.lines)
        QVERIFY(!shown.contains(QLatin1String("secret")));
}

void TestFileUpload::dataNeverRead()
{
    // A big file to a server that takes none of it.
    FakeServer server(QStringLiteral("never-read"));
    QVERIFY(server.port() > 0);
    QTemporaryFile local;
    // 32 MiB, so the send blocks once the socket buffers fill and the server reads nothing.
    QVERIFY(writeBigFile(local));
    FtpTransfer transfer;
    QSignalSpy states(&transfer, &FtpTransfer::stateChanged);
    transfer.setRemoteHost(QStringLiteral("127.0.0.1"));
    transfer.setRemotePort(server.port());
    // A 2-second time-out, so the stall ends within the 12 seconds allowed below.
    transfer.setRequestTimeout(2);
    // execute only starts the transfer; the test then watches stillExecuting and stateChanged.
    QCOMPARE(transfer.execute(QStringLiteral("SEND \"%1\"./gprs/x.csv").arg(local.fileName())), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!transfer.stillExecuting(), 12000);
    // The last state is polled for up to 2 seconds more after the transfer stops, and must be
    // Error.
    QTRY_COMPARE_WITH_TIMEOUT(states.last().at(0).toInt(), int(FtpTransfer::Error), 2000);
    QCOMPARE(states.last().at(1).toInt(), TransferError::TimedOut);
    // No ResponseCompleted with code 0 was ever signalled, so the blocked send never counted as a
    // success.
    QVERIFY(!states.contains(QVariantList{int(FtpTransfer::ResponseCompleted), 0}));
}

void TestFileUpload::errorTravelsWithItsState()
{
    // The message is the one that came with the error state, whatever the transfer does since.
    Rig rig;
    rig.op.expect(QStringLiteral("Message"), MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("Connection dropped"));
    // The slot is called directly with Error and a code, with no transfer running, so the box must
    // say that code's message.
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
    // A name of its own, so the absence check below cannot be fooled by another test's file.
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
    // Bound and listening, then closed at once, so a port that was free a moment ago now refuses
    // connections.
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
    // The socket accepts nothing, so no greeting comes, and the 2-second time-out ends the wait.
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
    QTest::addColumn<QString>("where");
    QTest::newRow("while the name resolves") << "resolving";
    QTest::newRow("before the greeting") << "greeting";
    QTest::newRow("in the data") << "data";
}

void TestFileUpload::closingDoesNotWaitForATransfer()
{
    QFETCH(QString, where);
    // "greeting" uses the socket that never accepts, "data" the fake server that reads nothing,
    // and "resolving" the reserved name.
    int port = 0;
    const int fd = listeningSocket(&port);
    QVERIFY(fd >= 0);
    FakeServer server(QStringLiteral("never-read"));
    QVERIFY(server.port() > 0);
    QTemporaryFile local;
    QVERIFY(writeBigFile(local));
    QElapsedTimer clock;
    // A snapshot taken before the transfer, so an increase below is the transfer's own call into
    // getaddrinfo.
    const int resolvingBefore = g_resolving;
    {
        FtpTransfer transfer;
        QSignalSpy states(&transfer, &FtpTransfer::stateChanged);
        transfer.setRemoteHost(where == QLatin1String("resolving") ? QString::fromLatin1(kNeverResolves)
                                                                   : QStringLiteral("127.0.0.1"));
        transfer.setRemotePort(where == QLatin1String("data") ? server.port() : port);
        // The time-out is 60 seconds, far beyond the 10-second bound checked below, so a close
        // that waited for it fails.
        transfer.setRequestTimeout(60);
        QCOMPARE(transfer.execute(QStringLiteral("SEND \"%1\"./gprs/x.csv").arg(local.fileName())), 0);
        // Waits until the transfer is stuck at the chosen point: inside getaddrinfo, in
        // Connecting, or after RequestSent.
        if (where == QLatin1String("resolving"))
            QTRY_VERIFY(g_resolving > resolvingBefore);
        else
            QTRY_VERIFY(states.contains(
                QVariantList{where == QLatin1String("data") ? FtpTransfer::RequestSent : FtpTransfer::Connecting, 0}));
        QVERIFY(transfer.stillExecuting());
        // The timer starts just before the closing brace, so elapsed measures the FtpTransfer
        // destructor alone.
        clock.start();
    }  // the program closes while the server takes nothing, or the resolver says nothing
    qInfo("closing took %lld ms", static_cast<long long>(clock.elapsed()));
    ::close(fd);
    QVERIFY2(clock.elapsed() < 10000, "closing waited for the transfer's time-out or the resolver");
}

void TestFileUpload::cleanupTestCase()
{
    // A resolver call still waiting ends now.
    {
        std::lock_guard lock(g_resolverMutex);
        g_resolverReleased = true;
    }
    // Every waiting resolver call is woken, after the lock is released; each then sees the flag
    // and returns EAI_AGAIN.
    g_resolverWakes.notify_all();
}

void TestFileUpload::failedSaveSendsNothing()
{
    Rig rig;
    rig.settings.FTPServer = QStringLiteral("127.0.0.1:%1").arg(m_server.port);
    rig.settings.FTPUser = m_server.user;
    rig.settings.FTPPassword = m_server.password;
    // This folder is never created, so saving the local file fails before any connection.
    rig.settings.DataPath = rig.home.path(QStringLiteral("gone/"));
    rig.controls.FTPFname = QStringLiteral("G0_2602030905_60003_0_000.CSV");
    // The save failure is reported in a box titled "File Error", not "Message".
    rig.op.expect(QStringLiteral("File Error"), MessageStyle::Exclamation, MsgButton::Ok);
    QSignalSpy saved(&rig.upload, &FileUpload::fileSaved);
    rig.upload.SaveFile_Click();
    QVERIFY(rig.op.done());
    QCOMPARE(saved.count(), 0);
    // 200 ms lets any queued start of a transfer happen; none may.
    QTest::qWait(200);
    QVERIFY(!rig.transfer.stillExecuting());
    QCOMPARE(rig.controls.StatusLine, QStringLiteral("File not sent: it could not be saved."));
    QVERIFY(!QFile::exists(m_server.root + QStringLiteral("/gprs/") + rig.controls.FTPFname));
}

void TestFileUpload::emptyServer()
{
    Rig rig;
    // An empty server setting must stop the upload with a message and leave Save enabled.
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
    // The local path contains a space; it goes in quotes, and the remote part is ./gprs/ followed
    // by the bare name.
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
    // The row tag carries the description of this code.
    QTest::newRow("12045, a certificate not trusted") << 12045 << "The server's certificate is not trusted";
    // A code absent from the table gives "Login failure".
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
    // A host without a port gets 21.
    QTest::newRow("name") << "ftp.example.com" << true << "ftp.example.com" << 21;
    QTest::newRow("with port") << "127.0.0.1:2121" << true << "127.0.0.1" << 2121;
    // The brackets around an IPv6 literal are removed from the host.
    QTest::newRow("v6 with port") << "[::1]:2121" << true << "::1" << 2121;
    // A non-numeric port fails, yet the host is still filled and the port is still 21.
    QTest::newRow("bad port") << "127.0.0.1:x" << false << "127.0.0.1" << 21;
    // Empty input succeeds with an empty host and port 21.
    QTest::newRow("empty") << "" << true << "" << 21;
}

void TestFileUpload::hostAndPort()
{
    QFETCH(QString, server);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString h;
    // p starts at 0, so the 21 compared below must come from splitHostPort.
    int p = 0;
    QCOMPARE(splitHostPort(server, &h, &p), ok);
    QCOMPARE(h, host);
    QCOMPARE(p, port);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without widgets.
QTEST_GUILESS_MAIN(TestFileUpload)
#include "tst_file_upload.moc"
