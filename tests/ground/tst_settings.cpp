/*
 * Checks the settings layer. InitGlobals fills an AppSettings from the ini settings file, creating
 * the file with defaults on first start, and ReadSetting/WriteSetting work on that same file. The
 * IniFile rules for reading and rewriting lines are tested directly on temporary files. Tests that
 * touch the real settings path first create a ScratchHome, which supplies the home folder and
 * settings file they check. A start that finds an unusable file leaves a hold that the test
 * releases with HoldSettingsFile(false).
 */
#include "ground/globals.h"
#include "ground/ini_file.h"
#include "ground/settings_file.h"

#include "support/file_bytes.h"
#include "support/scratch_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {



// This is the expected permission set: read and write for the owner and nothing for group or
// others. The User flags are included because QFile::permissions reports them for the current
// user, who owns these files.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                          | QFileDevice::WriteUser;

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStart();
    void storedValuesAreUsed();
    void comport_data();
    void comport();
    void longValuesAreCut_data();
    void longValuesAreCut();
    void iniRules();
    void writeKeepsOtherLines();
    void valueStaysOnItsLine();
    void emptiedServerComesBackAtNextStart();
    void ports();
    void unusableFileIsLeftAlone_data();
    void unusableFileIsLeftAlone();
};

// With no settings file, the first start writes every default in a fixed order of sections and
// keys. It also creates the data folder under home, which ends in "/", and makes the file
// owner-only.
void TestSettings::firstStart()
{
    ScratchHome scratch;
    AppSettings s;
    InitGlobals(s);

    const QString data = scratch.home() + QStringLiteral("/Zezudavav Logger/Data/");
    // The path line holds the folder in the file-name encoding QFile::encodeName gives, so it is
    // compared as bytes.
    const QByteArray expected = "[DEFAULT]\n"
                                "Comport=1\n"
                                "path=" + QFile::encodeName(data) + "\n"
                                "\n"
                                "[FTP SETTINGS]\n"
                                "Server=" LOGGER_DEFAULT_FTP_SERVER "\n"
                                "Username=" LOGGER_DEFAULT_FTP_USER "\n"
                                "Password=" LOGGER_DEFAULT_FTP_PASSWORD "\n"
                                "\n"
                                "[LOGGER]\n"
                                "ID=60000\n";
    QCOMPARE(readBytes(scratch.settingsFile()), expected);
    QCOMPARE(QFile::permissions(scratch.settingsFile()), kOwnerOnly);
    QVERIFY(QFileInfo(scratch.home() + QStringLiteral("/Zezudavav Logger")).isDir());
    QVERIFY(QFileInfo(data).isDir());

    QCOMPARE(s.ComPortNumber, qint16(1));
    QCOMPARE(s.DataPath, data);
    QCOMPARE(s.FTPServer, QStringLiteral(LOGGER_DEFAULT_FTP_SERVER));
    QCOMPARE(s.FTPUser, QStringLiteral("vkyxcf_70"));
    QCOMPARE(s.FTPPassword, QStringLiteral("vodara417"));
    QCOMPARE(s.LoggerID, QStringLiteral("60000"));
    // MonthNames has 13 entries: index 0 is a placeholder, so month numbers 1 to 12 index it
    // directly.
    QCOMPARE(QStringList(s.MonthNames.begin(), s.MonthNames.end()),
             (QStringList{"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}));

    // A second start finds everything and changes nothing.
    AppSettings again;
    InitGlobals(again);
    QCOMPARE(readBytes(scratch.settingsFile()), expected);
}

// Sections and keys match whatever their case, and values are trimmed, so " 7" gives 7. CAFile is
// read even though the defaults never write it. A file that lacks some default keys is not
// rewritten, as the byte comparison shows.
void TestSettings::storedValuesAreUsed()
{
    ScratchHome scratch;
    writeBytes(scratch.settingsFile(), "[default]\ncomport= 7\nPATH=/nowhere/at all/\n"
                                       "[ftp settings]\nserver=127.0.0.1:2121\nusername=u\npassword=p w\ncafile=/etc/site-ca.pem\n"
                                       "[Logger]\nid=61234\n");
    const QByteArray before = readBytes(scratch.settingsFile());
    AppSettings s;
    InitGlobals(s);
    QCOMPARE(s.ComPortNumber, qint16(7));
    QCOMPARE(s.DataPath, QStringLiteral("/nowhere/at all/"));
    QCOMPARE(s.FTPServer, QStringLiteral("127.0.0.1:2121"));
    QCOMPARE(s.FTPUser, QStringLiteral("u"));
    QCOMPARE(s.FTPPassword, QStringLiteral("p w"));
    QCOMPARE(s.FTPCAFile, QStringLiteral("/etc/site-ca.pem"));
    QCOMPARE(s.LoggerID, QStringLiteral("61234"));
    QCOMPARE(readBytes(scratch.settingsFile()), before);
    // A stored folder is neither tested nor created, and the default folder is not made.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/nowhere")));
    QVERIFY(!QFileInfo::exists(scratch.home() + QStringLiteral("/Zezudavav Logger")));
}

void TestSettings::comport_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("after");
    QTest::newRow("32") << "32" << 32 << "32";
    QTest::newRow("blank 7") << " 7" << 7 << "7";  // the reader trims the value
    QTest::newRow("0") << "0" << 1 << "1";
    QTest::newRow("33") << "33" << 1 << "1";
    QTest::newRow("abc") << "abc" << 1 << "1";
    QTest::newRow("empty") << "" << 1 << "1";
    QTest::newRow("half to even down") << "2.5" << 2 << "2.5";
    QTest::newRow("half to even up") << "3.5" << 4 << "3.5";
    QTest::newRow("number then text") << "12x" << 12 << "12x";
}

void TestSettings::comport()
{
    QFETCH(QString, stored);
    QFETCH(int, number);
    QFETCH(QString, after);
    ScratchHome scratch;
    WriteSetting(QStringLiteral("DEFAULT"), QStringLiteral("Comport"), stored);
    AppSettings s;
    InitGlobals(s);
    QCOMPARE(int(s.ComPortNumber), number);
    QCOMPARE(ReadSetting(QStringLiteral("DEFAULT"), QStringLiteral("Comport")), after);
}

// Reads return at most 79 characters: a value of 80 or 300 reads back as its first 79, while 78
// and 79 come back whole.
void TestSettings::longValuesAreCut_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("read");
    QTest::newRow("78") << 78 << 78;
    QTest::newRow("79") << 79 << 79;
    QTest::newRow("80") << 80 << 79;
    QTest::newRow("300") << 300 << 79;
}

void TestSettings::longValuesAreCut()
{
    QFETCH(int, length);
    QFETCH(int, read);
    ScratchHome scratch;
    QString value;
    for (int i = 0; i < length; ++i)
        value += QChar(u'a' + i % 26);
    WriteSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Password"), value);
    QCOMPARE(ReadSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Password")), value.left(read));
    // The whole value stays in the file.
    QVERIFY(readBytes(scratch.settingsFile()).contains(value.toUtf8()));
}

// A missing file reads as empty. Writing creates the missing "sub" folder and the file with
// owner-only rights. A rewrite keeps the section and key spelled as first stored, so writing
// "a"/"KEY" still leaves "[A]" and "Key".
void TestSettings::iniRules()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("sub/x.ini")));
    QCOMPARE(ini.read(QStringLiteral("A"), QStringLiteral("k")), QString());  // no file
    QVERIFY(ini.write(QStringLiteral("A"), QStringLiteral("Key"), QStringLiteral("one")));
    QCOMPARE(ini.read(QStringLiteral("a"), QStringLiteral("KEY")), QStringLiteral("one"));
    QCOMPARE(ini.read(QStringLiteral("B"), QStringLiteral("Key")), QString());
    QVERIFY(ini.write(QStringLiteral("a"), QStringLiteral("KEY"), QStringLiteral("two")));
    QCOMPARE(readBytes(ini.path()), QByteArray("[A]\nKey=two\n"));
    QCOMPARE(QFile::permissions(ini.path()), kOwnerOnly);

    // Blanks around names and values do not count; the first section of a name wins.
    writeBytes(ini.path(), "  [ S ]  \r\n  k  =  v v  \r\n[S]\nk=second\n");
    QCOMPARE(ini.read(QStringLiteral("s"), QStringLiteral("K")), QStringLiteral("v v"));
    QCOMPARE(ini.read(QStringLiteral("S"), QStringLiteral("missing")), QString());
}

// Changing a value rewrites only its own line, ending it in "\n", and leaves other lines with
// their "\r\n". A new key goes after the last non-blank line of its section, so "path" lands
// before the blank line. A new section is appended after a blank line. The value " 12" is stored
// with its blank but read trimmed.
void TestSettings::writeKeepsOtherLines()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("x.ini")));
    writeBytes(ini.path(), "; a comment\r\n"
                           "[DEFAULT]\r\n"
                           "Comport=3\r\n"
                           "extra = kept as is\r\n"
                           "\r\n"
                           "[Other]\r\n"
                           "x=1\r\n");
    // Group and others are first given read access so the check below shows a write removes it.
    QFile::setPermissions(ini.path(), kOwnerOnly | QFileDevice::ReadOther);
    QVERIFY(ini.write(QStringLiteral("default"), QStringLiteral("comport"), QStringLiteral(" 12")));
    QVERIFY(ini.write(QStringLiteral("DEFAULT"), QStringLiteral("path"), QStringLiteral("/d/")));
    QVERIFY(ini.write(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("v")));
    QCOMPARE(readBytes(ini.path()), QByteArray("; a comment\r\n"
                                               "[DEFAULT]\r\n"
                                               "Comport= 12\n"
                                               "extra = kept as is\r\n"
                                               "path=/d/\n"
                                               "\r\n"
                                               "[Other]\r\n"
                                               "x=1\r\n"
                                               "\n"
                                               "[New]\n"
                                               "k=v\n"));
    // It can hold a password: whatever it was, it ends readable by its owner only.
    QCOMPARE(QFile::permissions(ini.path()), kOwnerOnly);
    QCOMPARE(ini.read(QStringLiteral("DEFAULT"), QStringLiteral("Comport")), QStringLiteral("12"));
    // Only x.ini is left in the folder: no temporary or backup file stays behind after the writes.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("x.ini")});
}

void TestSettings::valueStaysOnItsLine()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("x.ini")));
    // The value carries line breaks meant to look like a new section and key.
    QVERIFY(ini.write(QStringLiteral("FTP SETTINGS"), QStringLiteral("Password"),
                      QStringLiteral("secret\n[LOGGER]\nID=evil")));
    // Only the text before the first break reads back, and no LOGGER section with an ID appears.
    QCOMPARE(ini.read(QStringLiteral("FTP SETTINGS"), QStringLiteral("Password")), QStringLiteral("secret"));
    QCOMPARE(ini.read(QStringLiteral("LOGGER"), QStringLiteral("ID")), QString());
}

// An empty Server counts as missing at start-up. InitGlobals restores the default both in memory
// and in the file.
void TestSettings::emptiedServerComesBackAtNextStart()
{
    ScratchHome scratch;
    AppSettings s;
    InitGlobals(s);
    WriteSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Server"), QString());
    QCOMPARE(ReadSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Server")), QString());
    AppSettings next;
    InitGlobals(next);
    QCOMPARE(next.FTPServer, QStringLiteral(LOGGER_DEFAULT_FTP_SERVER));
    QCOMPARE(ReadSetting(QStringLiteral("FTP SETTINGS"), QStringLiteral("Server")),
             QStringLiteral(LOGGER_DEFAULT_FTP_SERVER));
}

// The PORTS section maps "COM<n>" keys, in any case, to device paths. These values are not cut to
// the usual length. A number with no entry maps to /dev/ttyS<n-1>, so 1 gives ttyS0 and 7 gives
// ttyS6.
void TestSettings::ports()
{
    ScratchHome scratch;
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM3"), QStringLiteral("/dev/pts/9"));
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("com32"), QStringLiteral("/dev/ttyUSB0"));
    const QString stable = QStringLiteral(
        "/dev/serial/by-id/usb-Acme_Field_Instruments_USB_to_UART_Bridge_Controller_0001-if00-port0");
    // The stable name is checked to be longer than the usual limit, so the comparison below really
    // tests that it is not cut.
    QVERIFY(stable.size() > IniFile::MaxValueLength);
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM4"), stable);
    AppSettings s;
    InitGlobals(s);
    QCOMPARE(s.comPortDevice(4), stable);  // whole, longer than other settings may be
    QCOMPARE(s.comPortDevice(3), QStringLiteral("/dev/pts/9"));
    QCOMPARE(s.comPortDevice(32), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(s.comPortDevice(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(s.comPortDevice(7), QStringLiteral("/dev/ttyS6"));
}

void TestSettings::unusableFileIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("problem");
    // Each kind of unusable file gives its own problem text in SettingsProblem, checked below.
    QTest::newRow("zeros after a power cut") << QByteArray(300, '\0') << false << "it holds bytes that are not text";
    QTest::newRow("text with no section") << QByteArray("Comport=3\npath=/data/\n") << false
                                          << "it holds no settings section";
    QTest::newRow("a folder in its place") << QByteArray() << true << "it is a folder";
}

// A settings file that is there but cannot be used is never replaced: the defaults run in memory.
void TestSettings::unusableFileIsLeftAlone()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);
    QFETCH(QString, problem);
    ScratchHome scratch;
    if (folder)
        QVERIFY(QDir().mkpath(scratch.settingsFile()));
    else
        QVERIFY(writeBytes(scratch.settingsFile(), content));
    AppSettings s;
    InitGlobals(s);
    // The guard calls HoldSettingsFile(false) on every exit from here, including the early return
    // of a failing QCOMPARE, so the state it sets does not carry into the next row or test.
    const auto release = qScopeGuard([] { HoldSettingsFile(false); });
    QCOMPARE(s.SettingsProblem, problem);
    QCOMPARE(int(s.ComPortNumber), 1);
    QCOMPARE(s.LoggerID, QStringLiteral("60000"));
    // The in-memory defaults match a first start: COM port 1, ID 60000 and the default data
    // folder.
    QCOMPARE(s.DataPath, DefaultDataFolder());
    // Even a write, made as a scan would make it, must leave the unusable file exactly as it was.
    WriteSetting(QStringLiteral("LOGGER"), QStringLiteral("ID"), QStringLiteral("60001"));  // as a scan would
    if (folder)
        QVERIFY(QFileInfo(scratch.settingsFile()).isDir());
    else
        QCOMPARE(readBytes(scratch.settingsFile()), content);

    // Mended by the user, the file is used again at the next start.
    QVERIFY(QDir().rmpath(scratch.settingsFile()) || QFile::remove(scratch.settingsFile()));
    QVERIFY(writeBytes(scratch.settingsFile(), "[DEFAULT]\nComport=4\n"));
    AppSettings next;
    InitGlobals(next);
    // A usable file leaves SettingsProblem empty, and its stored port 4 is used.
    QCOMPARE(next.SettingsProblem, QString());
    QCOMPARE(int(next.ComPortNumber), 4);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
