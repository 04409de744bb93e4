/*
 * Checks the file channel's error reporting and its open, read and write behaviour against a
 * scripted operator that holds each expected message box and the answer to give it. Every test
 * builds a fresh channel over files in one temporary folder, which init() empties before each run
 * so names can be reused. ReportFileError is checked row by row: each known code gives a fixed
 * text, box style and returned action, with the accessed name appended when one is given. The open
 * tests cover refused and accepted names, missing files and folders, system errors outside the
 * table, a second open, and Retry or Cancel on a Unix socket file that cannot be opened. The line
 * tests cover CR/LF splitting across the read chunk, reading past the end, and writes that replace
 * the target only at close and leave the old file whole when a write fails.
 */
#include "logs/file_channel.h"

#include "support/file_bytes.h"
#include "support/scripted_operator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every box the channel raises carries this title, and each expectation compares it exactly.
const QString kTitle = QStringLiteral("File Error");



// A Unix socket in the file system: opening it as a file fails as an unavailable device.
bool makeSocketFile(const QString &path)
{
    // The socket exists only to bind a name in the folder. After close() the descriptor is gone,
    // but the socket file stays until it is removed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // sun_path has a fixed size and needs room for a terminating zero. A longer temporary path
    // makes the helper return false, and the callers then skip. The zero-initialised address at
    // 305 supplies the terminator.
    if (size_t(name.size()) >= sizeof(address.sun_path)) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // bind() creates the socket file at the path. This is why the retry test removes that name
    // before it writes a regular file there.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// Lists the files in the folder whose names contain ".part", hidden and system entries included.
// The write tests expect none, so no temporary file may be left beside the target after close,
// whether the write succeeded or failed.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".part"));
}

}  // namespace

class TestFileChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void reportFileError_data();
    void reportFileError();
    void unknownCodeShowsNothing();

    void refusedNames_data();
    void refusedNames();
    void acceptedNames_data();
    void acceptedNames();
    void missingFileOrFolder_data();
    void missingFileOrFolder();
    void failureOutsideTheTableIsExplained();
    void emptyNameIsSilent();
    void secondOpenFails();
    void retryRepeatsTheOpen();
    void cancelGivesUp();

    void lineEnds_data();
    void lineEnds();
    void readPastTheEnd();
    void writeWithNothingOpen();

    void writeReplacesTheFile();
    void failedWriteKeepsTheOldFile();

private:
    // One folder serves the whole test object. QTemporaryDir deletes it when the object is
    // destroyed.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

// Qt calls init() before each test function, and again for each data row. Emptying the folder here
// means a file left by one row cannot satisfy or break the next one.
void TestFileChannel::init()
{
    QDir dir(m_dir.path());
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        QFileInfo info(dir.filePath(entry));
        // A symlink to a folder is removed as a link through QFile::remove and is never followed,
        // so nothing outside the temporary folder is touched.
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

// Columns are the code, the expected text, the expected box style, the operator's answer, and the
// action ReportFileError must return. Every row answers OK and expects 2, except code 68. Code 68
// uses the retry style: answering Retry returns 0, and answering Cancel returns 2.
void TestFileChannel::reportFileError_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("action");
    const int ok = MessageStyle::Exclamation;
    const int retry = MessageStyle::ExclamationRetry;
    // Codes 52 and 64 expect the same text.
    QTest::newRow("52") << 52 << "Illegal File Number/Name." << ok << int(MsgButton::Ok) << 2;
    QTest::newRow("53") << 53 << "File Not Found." << ok << int(MsgButton::Ok) << 2;
    QTest::newRow("54") << 54 << "Bad File mode." << ok << int(MsgButton::Ok) << 2;
    QTest::newRow("55") << 55 << "File already open." << ok << int(MsgButton::Ok) << 2;
    QTest::newRow("57") << 57 << "The disk is full." << ok << int(MsgButton::Ok) << 2;
    QTest::newRow("62") << 62
                        << "This file has a nonstandard end-of-file marker,or an attempt was made to "
                           "read beyond the end-of-file marker."
                        << ok << int(MsgButton::Ok) << 2;
    QTest::newRow("64") << 64 << "Illegal File Number/Name." << ok << int(MsgButton::Ok) << 2;
    QTest::newRow("68 retry") << 68 << "That device appears to be unavailable." << retry
                              << int(MsgButton::Retry) << 0;
    QTest::newRow("68 cancel") << 68 << "That device appears to be unavailable." << retry
                               << int(MsgButton::Cancel) << 2;
    QTest::newRow("71") << 71 << "The disk is not ready." << ok << int(MsgButton::Ok) << 2;
    QTest::newRow("76") << 76 << "Path doesn't exist." << ok << int(MsgButton::Ok) << 2;
}

// Each row is checked twice. With a name, the text gains "\r\n Accessing: a.csv". With an empty
// name, the bare text is expected. op.done() confirms that both expected boxes were actually
// shown.
void TestFileChannel::reportFileError()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(int, answer);
    QFETCH(int, action);
    ScriptedOperator op;
    op.expect(kTitle, style, MsgButton(answer), text + QStringLiteral("\r\n Accessing: a.csv"));
    QCOMPARE(int(ReportFileError(op, qint16(code), QStringLiteral("a.csv"))), action);
    op.expect(kTitle, style, MsgButton(answer), text);
    QCOMPARE(int(ReportFileError(op, qint16(code), QString())), action);
    QVERIFY(op.done());
}

// Code 61 and FileError::AccessRefused have no table entry. Both must return 3 without showing any
// box, as the empty asked() list proves.
void TestFileChannel::unknownCodeShowsNothing()
{
    ScriptedOperator op;
    QCOMPARE(int(ReportFileError(op, 61, QStringLiteral("a.csv"))), 3);
    QCOMPARE(int(ReportFileError(op, FileError::AccessRefused, QStringLiteral("a.csv"))), 3);
    QVERIFY(op.asked().isEmpty());
}

// Each character is tried in a name for reading an existing file and for writing a new one. That
// gives 16 rows, prefixed "in " and "out ".
void TestFileChannel::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("output");
    for (const char *name : {"a;b.csv", "a]b.csv", "a[b.csv", "a=b.csv", "a<b", "a>b", "a?b", "a*b"}) {
        QTest::newRow(qPrintable(QStringLiteral("in ") + QLatin1String(name))) << QString::fromLatin1(name) << false;
        QTest::newRow(qPrintable(QStringLiteral("out ") + QLatin1String(name))) << QString::fromLatin1(name) << true;
    }
}

void TestFileChannel::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(bool, output);
    const QString full = path(name);
    // For input the file is created first, so the refusal must come from the name itself and not
    // from a missing file.
    if (!output)
        writeBytes(full, "x\r\n");  // present, yet refused by its name
    ScriptedOperator op;
    op.expect(kTitle, MessageStyle::Exclamation, MsgButton::Ok,
              QStringLiteral("Illegal File Number/Name.\r\n Accessing: ") + full);
    FileChannel channel(op);
    // Either open returns 0, leaves the channel closed, and shows "Illegal File Number/Name." with
    // the full path.
    QCOMPARE(int(output ? channel.OpenOutputFile(full) : channel.OpenInputFile(full)), 0);
    QVERIFY(!channel.isOpen());
    QVERIFY(op.done());
}

void TestFileChannel::acceptedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("hyphen") << "log-1.csv";
    QTest::newRow("bang") << "log!.csv";
    QTest::newRow("blank and no extension") << "my log";
}

// Hyphen, bang, a blank and a missing extension are all allowed. The output open creates an empty
// file, so the later input open is at the end of the file straight away.
void TestFileChannel::acceptedNames()
{
    QFETCH(QString, name);
    ScriptedOperator op;
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenOutputFile(path(name))), 1);
    QCOMPARE(int(channel.CloseFile()), 1);
    QCOMPARE(int(channel.OpenInputFile(path(name))), 1);
    QVERIFY(channel.AtEndOfFile());
    QCOMPARE(int(channel.CloseFile()), 1);
    QVERIFY(op.asked().isEmpty());
}

void TestFileChannel::missingFileOrFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("output");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "none.csv" << false << "File Not Found.";
    QTest::newRow("missing folder, read") << "nofolder/a.csv" << false << "Path doesn't exist.";
    QTest::newRow("missing folder, write") << "nofolder/a.csv" << true << "Path doesn't exist.";
}

// A missing file in an existing folder gives "File Not Found.". A missing folder gives "Path
// doesn't exist." for both reading and writing.
void TestFileChannel::missingFileOrFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, output);
    QFETCH(QString, message);
    const QString full = path(name);
    ScriptedOperator op;
    op.expect(kTitle, MessageStyle::Exclamation, MsgButton::Ok, message + QStringLiteral("\r\n Accessing: ") + full);
    FileChannel channel(op);
    QCOMPARE(int(output ? channel.OpenOutputFile(full) : channel.OpenInputFile(full)), 0);
    QVERIFY(op.done());
}

void TestFileChannel::failureOutsideTheTableIsExplained()
{
    // A folder where a file should be: the system's reason reaches the operator.
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    const QString full = path(QStringLiteral("folder"));
    // The system's own reason, followed by a period and the usual suffix. The same box is expected
    // from both the input open and the output open, hence the two expectations.
    const QString expected = QStringLiteral("Is a directory.\r\n Accessing: ") + full;
    ScriptedOperator op;
    op.expect(kTitle, MessageStyle::Exclamation, MsgButton::Ok, expected);
    op.expect(kTitle, MessageStyle::Exclamation, MsgButton::Ok, expected);
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenInputFile(full)), 0);
    QCOMPARE(int(channel.OpenOutputFile(full)), 0);
    QVERIFY(op.done());

    // Root ignores permission bits, so the "Permission denied." case is checked only when the test
    // runs as another user.
    if (::geteuid() != 0) {
        const QString locked = path(QStringLiteral("locked.csv"));
        writeBytes(locked, "x\r\n");
        // An empty Permissions value clears every bit, so even the owner cannot read the file.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        op.expect(kTitle, MessageStyle::Exclamation, MsgButton::Ok,
                  QStringLiteral("Permission denied.\r\n Accessing: ") + locked);
        QCOMPARE(int(channel.OpenInputFile(locked)), 0);
        QVERIFY(op.done());
    }
}

// An empty name fails with 0 and shows no box at all.
void TestFileChannel::emptyNameIsSilent()
{
    ScriptedOperator op;
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenInputFile(QString())), 0);
    QCOMPARE(int(channel.OpenOutputFile(QString())), 0);
    QVERIFY(op.asked().isEmpty());
}

// While a file is open, any further open is refused with "File already open.". The first file is
// untouched, and the second name is never created.
void TestFileChannel::secondOpenFails()
{
    const QString first = path(QStringLiteral("first.csv"));
    const QString second = path(QStringLiteral("second.csv"));
    writeBytes(first, "a\r\n");
    ScriptedOperator op;
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenInputFile(first)), 1);
    op.expect(kTitle, MessageStyle::Exclamation, MsgButton::Ok,
              QStringLiteral("File already open.\r\n Accessing: ") + second);
    QCOMPARE(int(channel.OpenOutputFile(second)), 0);
    QVERIFY(op.done());
    // The first file is still open and readable.
    QCOMPARE(int(channel.ReadFileLine()), 1);
    QCOMPARE(channel.FileLine, QStringLiteral("a"));
    QCOMPARE(int(channel.CloseFile()), 1);
    QVERIFY(!QFile::exists(second));
}

// Answering Retry runs the then() callback before the channel tries again. The callback swaps the
// socket for a regular file, so the repeated open returns 1 and reads "back".
void TestFileChannel::retryRepeatsTheOpen()
{
    const QString full = path(QStringLiteral("device"));
    if (!makeSocketFile(full))
        QSKIP("cannot make a socket file here");
    ScriptedOperator op;
    op.expect(kTitle, MessageStyle::ExclamationRetry, MsgButton::Retry,
              QStringLiteral("That device appears to be unavailable.\r\n Accessing: ") + full)
        .then([&] {
            // The socket name must go first, because writing a file over a socket file would fail.
            QFile::remove(full);
            writeBytes(full, "back\r\n");
        });
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenInputFile(full)), 1);
    QCOMPARE(int(channel.ReadFileLine()), 1);
    QCOMPARE(channel.FileLine, QStringLiteral("back"));
    QVERIFY(op.done());
}

// The socket stays in place, so the open fails again after Retry and the second box is answered
// with Cancel. Expectations without text check only the title and style.
void TestFileChannel::cancelGivesUp()
{
    const QString full = path(QStringLiteral("device"));
    if (!makeSocketFile(full))
        QSKIP("cannot make a socket file here");
    ScriptedOperator op;
    op.expect(kTitle, MessageStyle::ExclamationRetry, MsgButton::Retry)
        .expect(kTitle, MessageStyle::ExclamationRetry, MsgButton::Cancel);
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenInputFile(full)), 0);
    QVERIFY(!channel.isOpen());
    QVERIFY(op.done());
}

// CR LF and a lone CR both end a line, while a lone LF stays inside the line. A last line without
// an end is still read. "a\r\r\n" gives "a" and then an empty line, because the first CR ends "a"
// and the CR LF ends an empty line. An empty file yields no lines, and bytes above 127 are read as
// Latin-1.
void TestFileChannel::lineEnds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("lone LF stays") << QByteArray("a\nb\r\nc") << QStringList{"a\nb", "c"};
    QTest::newRow("no end on last line") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("empty line") << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << QStringList{"a", ""};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("high bytes kept") << QByteArray("caf\xe9\r\n") << QStringList{QString::fromLatin1("caf\xe9")};
    // Lines that cross the 64 KiB read chunk, and a CR LF split across it.
    const QByteArray longLine(70000, 'x');
    QTest::newRow("long line") << (longLine + "\r\nz\r\n") << QStringList{QString::fromLatin1(longLine), "z"};
    // 65535 bytes of 'y' put the CR at offset 65535, the last byte of the first chunk, and the LF
    // at offset 65536, the first byte of the next. The split pair must count as one line end: the
    // expected result has no extra empty line and no "\nz".
    const QByteArray head(65535, 'y');
    QTest::newRow("CR LF across the chunk") << (head + "\r\nz") << QStringList{QString::fromLatin1(head), "z"};
}

void TestFileChannel::lineEnds()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    const QString full = path(QStringLiteral("lines.csv"));
    writeBytes(full, content);
    ScriptedOperator op;
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenInputFile(full)), 1);
    QStringList read;
    // The loop depends on AtEndOfFile turning true after the last line. The size check at 609
    // stops the loop if it never does.
    while (!channel.AtEndOfFile()) {
        QCOMPARE(int(channel.ReadFileLine()), 1);
        read.append(channel.FileLine);
        QVERIFY(read.size() <= lines.size());
    }
    QCOMPARE(read, lines);
    QCOMPARE(int(channel.CloseFile()), 1);
}

// After the only line, AtEndOfFile is already true. A further read returns 0, shows the
// end-of-file box without an "Accessing" suffix, and leaves FileLine holding "only".
void TestFileChannel::readPastTheEnd()
{
    const QString full = path(QStringLiteral("one.csv"));
    writeBytes(full, "only\r\n");
    ScriptedOperator op;
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenInputFile(full)), 1);
    QCOMPARE(int(channel.ReadFileLine()), 1);
    QVERIFY(channel.AtEndOfFile());
    op.expect(kTitle, MessageStyle::Exclamation, MsgButton::Ok,
              QStringLiteral("This file has a nonstandard end-of-file marker,or an attempt was made "
                             "to read beyond the end-of-file marker."));
    QCOMPARE(int(channel.ReadFileLine()), 0);
    QCOMPARE(channel.FileLine, QStringLiteral("only"));
    QVERIFY(op.done());
}

// Writing with no file open returns 0 and shows the illegal-name text with no name appended.
void TestFileChannel::writeWithNothingOpen()
{
    ScriptedOperator op;
    op.expect(kTitle, MessageStyle::Exclamation, MsgButton::Ok, QStringLiteral("Illegal File Number/Name."));
    FileChannel channel(op);
    channel.FileLine = QStringLiteral("x");
    QCOMPARE(int(channel.WriteFileLine()), 0);
    QVERIFY(op.done());
}

// Lines go to a separate file until CloseFile, so the target keeps its old, longer content until
// then. Afterwards it holds each FileLine followed by CR LF, and the empty line becomes a bare CR
// LF. The replacement keeps the old owner-and-group mode. Qt also reports the User bits because
// the test process owns the file.
void TestFileChannel::writeReplacesTheFile()
{
    const QString full = path(QStringLiteral("out.csv"));
    writeBytes(full, "old content that is longer\r\n");
    QFile::setPermissions(full, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    ScriptedOperator op;
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenOutputFile(full)), 1);
    for (const char *line : {"@LOAD,1#", "", "@LOAD,2#"}) {
        channel.FileLine = QString::fromLatin1(line);
        QCOMPARE(int(channel.WriteFileLine()), 1);
    }
    // Until the close the old file stands.
    QCOMPARE(readBytes(full), QByteArray("old content that is longer\r\n"));
    QCOMPARE(int(channel.CloseFile()), 1);
    QCOMPARE(readBytes(full), QByteArray("@LOAD,1#\r\n\r\n@LOAD,2#\r\n"));
    QCOMPARE(QFile::permissions(full),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ReadGroup);
    // No ".part" file may remain after a successful close.
    QVERIFY(leftovers(m_dir.path()).isEmpty());
    QVERIFY(op.asked().isEmpty());
}

void TestFileChannel::failedWriteKeepsTheOldFile()
{
    // A file size limit makes the system refuse writes past 32 KiB, as a full disk would.
    const QString full = path(QStringLiteral("big.csv"));
    writeBytes(full, "previous\r\n");
    // The limit lives in a unique_ptr so it can be lifted at 683, before the file is read back.
    auto limit = std::make_unique<FileSizeLimit>(32 * 1024);
    QVERIFY(limit->active());

    ScriptedOperator op;
    op.expect(kTitle, MessageStyle::Exclamation, MsgButton::Ok, QStringLiteral("The disk is full."));
    FileChannel channel(op);
    QCOMPARE(int(channel.OpenOutputFile(full)), 1);
    int failedAt = -1;
    // Each line is 100 bytes plus CR LF, 102 in all. The 32768-byte limit is passed at the 322nd
    // line (322 × 102 = 32844), far inside the 2000-line cap. failedAt > 0 requires at least the
    // first write to succeed.
    channel.FileLine = QString(100, QLatin1Char('r'));
    for (int i = 0; i < 2000 && failedAt < 0; ++i)
        if (!channel.WriteFileLine())
            failedAt = i;
    // After a failed write, CloseFile returns 0. Only one "The disk is full." box is expected
    // across the writes and the close.
    const qint16 closed = channel.CloseFile();
    limit.reset();

    QVERIFY(failedAt > 0);
    QCOMPARE(int(closed), 0);
    // The target still holds its previous bytes, and the partial output has been removed.
    QCOMPARE(readBytes(full), QByteArray("previous\r\n"));
    QVERIFY(leftovers(m_dir.path()).isEmpty());
    QVERIFY(op.done());
}

QTEST_GUILESS_MAIN(TestFileChannel)
#include "tst_file_channel.moc"
