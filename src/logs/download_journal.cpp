#include "logs/download_journal.h"

#include "ground/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("journal_");
const QString kSuffix = QStringLiteral(".csv");
const QString kCompleteMark = QStringLiteral(".complete");  // before the suffix
const QString kTimeFormat = QStringLiteral("yyyyMMdd-HHmmss");
const QString kFromMark = QStringLiteral(".from");  // then the logger's index of the first record

// The logger ID comes off the wire: every byte of its UTF-8 form but letters and digits is written
// as %XX, so that no ID can reach outside the folder or add a separator or a dot to the name, and
// two IDs never share a name.
QString encodeId(const QString &id)
{
    QString out;
    for (const char byte : id.toUtf8()) {
        const auto u = static_cast<unsigned char>(byte);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            out += QLatin1Char(char(u));
        else
            out += QLatin1Char('%') + QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    return out;
}

std::optional<QString> decodeId(const QString &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('%')) {
            bytes += text[i].toLatin1();
            continue;
        }
        bool ok = false;
        const uint value = text.mid(i + 1, 2).toUInt(&ok, 16);
        if (!ok || i + 2 >= text.size())
            return std::nullopt;
        bytes += char(value);
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(bytes);  // a name written before IDs were escaped as UTF-8
}

QString systemError(int error)
{
    if (error == EFBIG)
        return QStringLiteral("the file size limit of this program was reached (ulimit -f, or LimitFSIZE= of its service)");
    return QString::fromLocal8Bit(std::strerror(error));
}

// A shared lock is refused while a journal object holds the file open for writing.
bool heldElsewhere(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The whole records of a journal's bytes and where the last one ends (its line end included).
QStringList splitRecords(const QByteArray &bytes, qsizetype *wholeEnd, bool *lastUnended)
{
    QStringList records;
    qsizetype at = 0;
    *wholeEnd = 0;
    *lastUnended = false;
    while (at < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', at);
        if (nl < 0) {
            // A last line without its end: a whole record when it ends as a record ends, else torn.
            QByteArray rest = bytes.mid(at);
            if (rest.endsWith('\r'))
                rest.chop(1);  // half a line end
            if (rest.endsWith('#')) {
                records.append(QString::fromLatin1(rest));
                *wholeEnd = at + rest.size();
                *lastUnended = true;
            }
            break;
        }
        QByteArray line = bytes.mid(at, nl - at);
        if (line.endsWith('\r'))
            line.chop(1);
        records.append(QString::fromLatin1(line));
        at = nl + 1;
        *wholeEnd = at;
    }
    return records;
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Creates each missing folder of the path for the user alone.
bool makeFolders(const QString &path, int *error)
{
    const QByteArray bytes = QFile::encodeName(QDir::cleanPath(path));
    for (qsizetype at = 1; at <= bytes.size(); ++at) {
        if (at < bytes.size() && bytes.at(at) != '/')
            continue;
        const QByteArray part = bytes.left(at);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
    }
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    if ((st.st_mode & 077) != 0 && st.st_uid == ::getuid())
        ::chmod(bytes.constData(), 0700);  // records of the user's fields are nobody else's
    return true;
}

}  // namespace

DownloadJournal::DownloadJournal(QObject *parent) : QObject(parent)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flush(); });
}

DownloadJournal::~DownloadJournal()
{
    // What it writes now is its last; a failure is told to nobody, since those who would hear it
    // are being taken down with it.
    blockSignals(true);
    close();
}

QString DownloadJournal::folder()
{
    return userFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("logger-utility/");
}

std::optional<JournalInfo> DownloadJournal::describe(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (!name.startsWith(kPrefix) || !name.endsWith(kSuffix))
        return std::nullopt;
    const QString core = name.mid(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const qsizetype split = core.lastIndexOf(QLatin1Char('_'));
    if (split < 0)
        return std::nullopt;
    const std::optional<QString> id = decodeId(core.left(split));
    // A second journal begun in the same second carries "-2", "-3" ... after the time.
    const QDateTime started = QDateTime::fromString(core.mid(split + 1).left(kTimeFormat.size()), kTimeFormat);
    if (!id || !started.isValid())
        return std::nullopt;
    int firstIndex = 0;
    if (const qsizetype from = core.indexOf(kFromMark, split); from >= 0) {
        QString digits = core.mid(from + kFromMark.size());
        if (digits.endsWith(kCompleteMark))
            digits.chop(kCompleteMark.size());
        bool ok = false;
        firstIndex = digits.toInt(&ok);
        if (!ok || firstIndex <= 0)
            return std::nullopt;
    }
    const std::optional<QStringList> records = readRecords(path);
    if (!records)
        return std::nullopt;
    return JournalInfo{path, *id, started, int(records->size()), core.endsWith(kCompleteMark), firstIndex};
}

std::optional<QStringList> DownloadJournal::readRecords(const QString &path)
{
    const std::optional<QByteArray> bytes = readAll(path);
    if (!bytes)
        return std::nullopt;
    qsizetype end = 0;
    bool unended = false;
    return splitRecords(*bytes, &end, &unended);
}

QList<JournalInfo> DownloadJournal::pending()
{
    QList<JournalInfo> found;
    const QDir dir(folder());
    const QStringList names = dir.entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (heldElsewhere(dir.filePath(name)))
            continue;  // still being written by a download
        if (const std::optional<JournalInfo> info = describe(dir.filePath(name)))
            found.append(*info);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const JournalInfo &a, const JournalInfo &b) { return a.started > b.started; });
    return found;
}

bool DownloadJournal::openFolder()
{
    int error = 0;
    if (makeFolders(folder(), &error))
        return true;
    fail(QStringLiteral("the folder %1 cannot be made").arg(folder()), error);
    return false;
}

// A file's name is only safe on the disk once its folder has been written too.
bool DownloadJournal::syncFolder()
{
    const int dir = ::open(QFile::encodeName(folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) {
        const int error = errno;
        if (dir >= 0)
            ::close(dir);
        fail(QStringLiteral("writing the folder %1 to the disk failed").arg(folder()), error);
        return false;
    }
    ::close(dir);
    return true;
}

bool DownloadJournal::stillLinked() const
{
    struct stat open {}, named {};
    return ::fstat(m_fd, &open) == 0 && open.st_nlink > 0
        && ::stat(QFile::encodeName(m_path).constData(), &named) == 0 && named.st_dev == open.st_dev
        && named.st_ino == open.st_ino;
}

bool DownloadJournal::start(const QString &loggerId, const QDateTime &started, int firstIndex)
{
    close();
    m_error.clear();
    m_path.clear();
    m_loggerId = loggerId;
    m_records = 0;
    m_written = 0;
    if (!openFolder())
        return false;
    const QString stem = folder() + kPrefix + encodeId(loggerId) + QLatin1Char('_') + started.toString(kTimeFormat);
    for (int n = 1; n < 100; ++n) {
        const QString unique = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n))
                             + (firstIndex > 0 ? kFromMark + QString::number(firstIndex) : QString());
        const QString path = unique + kSuffix;
        if (QFileInfo::exists(unique + kCompleteMark + kSuffix))
            continue;  // that name belongs to a journal already, marked complete
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_path = path;
            // A new file: nobody else can hold it yet, and its name is made durable at once.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                fail(QStringLiteral("the file %1 cannot be locked").arg(path), errno);
                return false;
            }
            return syncFolder();
        }
        if (errno != EEXIST) {
            fail(QStringLiteral("the file %1 cannot be made").arg(path), errno);
            return false;
        }
    }
    fail(QStringLiteral("no free name for a journal in %1").arg(folder()), EEXIST);
    return false;
}

bool DownloadJournal::reopen(const JournalInfo &info)
{
    close();
    m_error.clear();
    m_path = info.path;
    m_loggerId = info.loggerId;
    m_records = 0;
    m_written = 0;
    const int fd = ::open(QFile::encodeName(info.path).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        fail(QStringLiteral("the file %1 cannot be opened").arg(info.path), errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            m_error = QStringLiteral("the journal %1 is in use by another running copy of the program").arg(info.path);
        else
            fail(QStringLiteral("the file %1 cannot be locked").arg(info.path), error);
        return false;
    }
    m_fd = fd;
    // Read under the lock: what it holds now is what the set continues.
    const std::optional<QByteArray> bytes = readAll(info.path);
    if (!bytes) {
        fail(QStringLiteral("the file %1 cannot be read").arg(info.path), errno ? errno : EIO);
        return false;
    }
    qsizetype end = 0;
    bool unended = false;
    m_records = int(splitRecords(*bytes, &end, &unended).size());
    m_written = end;
    // Half a record left by a crash goes, and a last record gets its line end, so that the next
    // record starts a line of its own.
    if (end < bytes->size() && ::ftruncate(m_fd, end) != 0) {
        fail(QStringLiteral("writing to %1 failed").arg(m_path), errno);
        return false;
    }
    if (unended) {
        m_pending = "\r\n";
        if (!flush())
            return false;
        m_written = end + 2;
    }
    return true;
}

void DownloadJournal::append(const QString &record)
{
    if (m_fd < 0 || failed())
        return;
    m_pending += record.toLatin1();
    m_pending += "\r\n";
    ++m_records;
    if (m_pending.size() >= FlushBytes)
        flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

bool DownloadJournal::flush()
{
    m_flushTimer.stop();
    if (m_fd < 0 || failed())
        return false;
    qsizetype done = 0;
    while (done < m_pending.size()) {
        const ssize_t n = ::write(m_fd, m_pending.constData() + done, size_t(m_pending.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // Back to the last whole line that went out, so that the file never ends in half a record.
            const qsizetype whole = m_pending.lastIndexOf('\n', done - 1) + 1;
            const qsizetype keep = ::ftruncate(m_fd, m_written + whole) == 0 ? whole : 0;
            if (keep == 0)
                [[maybe_unused]] const int cut = ::ftruncate(m_fd, m_written);
            m_records -= int(m_pending.mid(keep).count('\n'));
            m_written += keep;
            m_pending.clear();
            fail(QStringLiteral("writing to %1 failed").arg(m_path), error);
            Q_EMIT writeFailed(m_error);
            return false;
        }
        done += n;
    }
    m_written += m_pending.size();
    m_pending.clear();
    return true;
}

bool DownloadJournal::complete()
{
    if (m_fd < 0 || !flush())
        return false;
    if (::fsync(m_fd) != 0) {
        fail(QStringLiteral("writing %1 to the disk failed").arg(m_path), errno);
        return false;
    }
    if (!syncFolder())
        return false;
    if (!stillLinked()) {
        // Removed or replaced behind the program's back: the records are no longer on the disk.
        m_error = QStringLiteral("the journal %1 was removed while the download ran").arg(m_path);
        return false;
    }
    return true;
}

void DownloadJournal::close()
{
    if (m_fd < 0)
        return;
    flush();
    ::close(m_fd);
    m_fd = -1;
}

bool DownloadJournal::isComplete() const
{
    return m_path.endsWith(kCompleteMark + kSuffix);
}

void DownloadJournal::setComplete(bool complete)
{
    if (m_fd < 0 || isComplete() == complete)
        return;
    const QString stem = m_path.left(m_path.size() - kSuffix.size());
    const QString renamed = complete ? stem + kCompleteMark + kSuffix
                                     : stem.left(stem.size() - kCompleteMark.size()) + kSuffix;
    // The lock stays with the open file, whatever its name; a file of that name already there is
    // another journal, never replaced.
    if (::renameat2(AT_FDCWD, QFile::encodeName(m_path).constData(), AT_FDCWD, QFile::encodeName(renamed).constData(),
                    RENAME_NOREPLACE)
        == 0)
        m_path = renamed;
}

void DownloadJournal::remove()
{
    if (!m_path.isEmpty()) {
        QFile::remove(m_path);  // unlinked while still locked: no other instance picks it up in between
        syncFolder();
    }
    close();
    m_path.clear();
    m_records = 0;
}

void DownloadJournal::fail(const QString &what, int error)
{
    if (m_error.isEmpty())
        m_error = what + QStringLiteral(": ") + systemError(error);
}
