#include "logs/download_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("journal_");
const QString kSuffix = QStringLiteral(".csv");
const QString kTimeFormat = QStringLiteral("yyyyMMdd-HHmmss");

// The logger ID comes off the wire: anything but letters and digits is written as %XX, so that no
// ID can reach outside the folder or add a separator or a dot to the name.
QString encodeId(const QString &id)
{
    QString out;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            out += c;
        else
            out += QLatin1Char('%') + QString::number(u & 0xFF, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    return out;
}

std::optional<QString> decodeId(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('%')) {
            out += text[i];
            continue;
        }
        bool ok = false;
        const uint value = text.mid(i + 1, 2).toUInt(&ok, 16);
        if (!ok || i + 2 >= text.size())
            return std::nullopt;
        out += QChar::fromLatin1(char(value));
        i += 2;
    }
    return out;
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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

DownloadJournal::~DownloadJournal() { close(); }

QString DownloadJournal::folder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QStringLiteral("logger-utility/");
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    JournalInfo info{path, *id, started, 0};
    QByteArray tail;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(FlushBytes);
        if (chunk.isEmpty())
            break;
        info.records += int(chunk.count('\n'));
        tail = chunk;
    }
    if (!tail.isEmpty() && !tail.endsWith('\n'))
        ++info.records;  // a last line without its end still reads as a record
    return info;
}

QList<JournalInfo> DownloadJournal::pending()
{
    QList<JournalInfo> found;
    const QDir dir(folder());
    const QStringList names = dir.entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        if (const std::optional<JournalInfo> info = describe(dir.filePath(name)))
            found.append(*info);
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

bool DownloadJournal::start(const QString &loggerId, const QDateTime &started)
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
        const QString path = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + kSuffix;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_path = path;
            return true;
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
    m_records = info.records;
    const int fd = ::open(QFile::encodeName(info.path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        fail(QStringLiteral("the file %1 cannot be opened").arg(info.path), errno);
        return false;
    }
    struct stat st {};
    m_written = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    m_fd = fd;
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
            // Back to the last whole batch, so that the file never ends in half a record.
            [[maybe_unused]] const int cut = ::ftruncate(m_fd, m_written);
            m_records -= int(m_pending.count('\n'));
            m_pending.clear();
            fail(QStringLiteral("writing to %1 failed").arg(m_path), error);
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

void DownloadJournal::remove()
{
    close();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_path.clear();
    m_records = 0;
}

void DownloadJournal::fail(const QString &what, int error)
{
    if (m_error.isEmpty())
        m_error = what + QStringLiteral(": ") + systemError(error);
}
