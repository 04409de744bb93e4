/*
 * Reads and writes text files line by line for callers that take 1 for success and 0 for failure,
 * reporting each failure to the operator through ReportFileError and trying again while the
 * operator asks to. Input is read in 64 KiB chunks into m_buffer, with m_pos at the next unread
 * byte; a line ends at CR, and an LF right after it is skipped. Output lines collect in m_buffer
 * with CR LF and are written to a hidden ".part" file beside the target. CloseFile forces that
 * file to the disk and renames it over the target, so the target is replaced only by a whole file.
 * A channel holds one file at a time: open it, read or write, then CloseFile.
 */
#include "logs/file_channel.h"

#include "ground/operator.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size of each read, and the amount of buffered output that triggers a write.
constexpr qsizetype kChunk = 64 * 1024;

// Names with any of ";", "<", "=", ">", "?", "[", "*" or "]" are refused before any open.
bool isRefusedName(const QString &name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // The range from ';' to '?' covers ";", "<", "=", ">" and "?", which sit next to each
        // other in ASCII.
        if ((u >= u';' && u <= u'?') || u == u'[' || u == u'*' || u == u']')
            return true;
    }
    return false;
}

// For example, "a/b" gives "a", "/x" gives "/" and "x" gives ".".
QByteArray parentFolder(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

bool folderExists(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file in an existing folder is "not found"; a missing folder is "path not found".
FileFailure missingFailure(const QByteArray &path)
{
    if (folderExists(parentFolder(path)))
        return {FileError::FileNotFound, {}};
    return {FileError::PathNotFound, {}};
}

}  // namespace

// An output file that was never committed loses its ".part" file, and the target keeps its old
// content. closeDescriptor clears m_temp after a close, so nothing is unlinked twice.
FileChannel::~FileChannel()
{
    if (m_mode == Mode::Output && !m_temp.isEmpty())
        ::unlink(m_temp.constData());
    closeDescriptor();
}

// Runs the step until it succeeds (1) or the operator chooses anything but Retry (0). A step
// returns nothing on success.
template <typename Step>
qint16 FileChannel::attempt(Step step, const QString &name, bool opening)
{
    for (;;) {
        const std::optional<FileFailure> failure = step();
        if (!failure)
            return 1;
        const qint16 action = ReportFileError(m_op, failure->code, name);
        // Only failures of an open carry a reason text, and the text is shown only when
        // ReportFileError does not treat the code as a file error.
        if (action == FileAction::NotAFileError && opening && !failure->reason.isEmpty()) {
            // The callers say nothing after a failed open, so the operator must learn why here.
            QString text = failure->reason;
            if (!name.isEmpty())
                text += QStringLiteral("\r\n Accessing: ") + name;
            m_op.messageBox(text, QStringLiteral("File Error"), MessageStyle::Exclamation);
        }
        if (action != FileAction::Retry)
            return 0;
    }
}

qint16 FileChannel::OpenInputFile(const QString &name)
{
    if (name.isEmpty())
        return 0;  // a cancelled file choice: nothing to tell
    return attempt([&] { return openInput(name); }, name, true);
}

qint16 FileChannel::OpenOutputFile(const QString &name)
{
    if (name.isEmpty())
        return 0;
    return attempt([&] { return openOutput(name); }, name, true);
}

// FileLine is written as Latin-1, one byte for each character.
qint16 FileChannel::WriteFileLine() { return WriteEncodedLine(FileLine.toLatin1()); }

qint16 FileChannel::WriteEncodedLine(const QByteArray &line)
{
    // wrongMode always fails, so this returns 0 unless the operator keeps retrying.
    if (m_mode != Mode::Output)
        return attempt([&] { return wrongMode(); }, {}, false);
    m_buffer += line;
    m_buffer += "\r\n";
    // Lines only gather here until 65536 bytes are buffered. For example, a 100-byte line adds 102
    // bytes with its CR LF.
    if (m_buffer.size() < kChunk)
        return 1;
    const qint16 ok = attempt([&] { return flushOutput(); }, {}, false);
    // Once a write fails, CloseFile skips the flush and commit and deletes the ".part" file.
    if (!ok)
        m_failed = true;
    return ok;
}

qint16 FileChannel::ReadFileLine()
{
    return attempt([&] { return readLine(); }, {}, false);
}

bool FileChannel::AtEndOfFile()
{
    if (m_mode != Mode::Input)
        return true;
    if (m_pos < m_buffer.size())
        return false;
    // The buffer is used up, so it is refilled. A failed refill reports "not at end", which lets
    // readLine meet the failure and report it.
    if (fillInput())
        return false;  // let the next read meet the failure and report it
    return m_pos >= m_buffer.size();
}

// A channel that is closed or open for input just lets the descriptor go and returns 1.
qint16 FileChannel::CloseFile()
{
    if (m_mode != Mode::Output) {
        closeDescriptor();
        return 1;
    }
    qint16 ok = 0;
    if (!m_failed)
        ok = attempt([&] { return flushOutput(); }, {}, false);
    if (ok)
        ok = attempt([&] { return commitOutput(); }, {}, false);
    // After a failed flush or commit, the partial file is deleted and the target is left as it
    // was.
    if (!ok)
        ::unlink(m_temp.constData());
    closeDescriptor();
    return ok;
}

std::optional<FileFailure> FileChannel::openInput(const QString &name)
{
    if (isRefusedName(name))
        return FileFailure{FileError::BadFileName, {}};
    if (m_fd >= 0)
        return FileFailure{FileError::FileAlreadyOpen, {}};
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // ENOENT is split by whether the folder exists.
        return error == ENOENT ? missingFailure(path) : fileFailureFromErrno(error);
    }
    struct stat st {};
    // Opening a folder read-only succeeds, so fstat is what catches it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fileFailureFromErrno(EISDIR);
    }
    m_fd = fd;
    m_mode = Mode::Input;
    m_buffer.clear();
    m_pos = 0;
    m_eof = false;
    return std::nullopt;
}

std::optional<FileFailure> FileChannel::openOutput(const QString &name)
{
    if (isRefusedName(name))
        return FileFailure{FileError::BadFileName, {}};
    if (m_fd >= 0)
        return FileFailure{FileError::FileAlreadyOpen, {}};

    QByteArray target = QFile::encodeName(name);
    // Replace the file a link points to, not the link.
    char resolved[PATH_MAX];
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)
        && ::realpath(target.constData(), resolved))
        target = resolved;

    mode_t mode = 0666;  // less the umask, as for any new file
    bool exists = false;
    if (::stat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fileFailureFromErrno(EISDIR);
        // An existing file the user cannot write is refused, even though the rename itself needs
        // only the folder to be writable.
        if (::access(target.constData(), W_OK) != 0)
            return fileFailureFromErrno(errno);
        mode = st.st_mode & 07777;
        exists = true;
    }

    // The process ID and the serial keep names apart. For target "dir/log.csv" in process 1234,
    // the first name is "dir/.log.csv.1234.1.part". The serial is shared by every channel in the
    // process.
    static unsigned serial = 0;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray temp = target.left(slash + 1) + '.' + target.mid(slash + 1) + '.'
                          + QByteArray::number(::getpid()) + '.' + QByteArray::number(++serial)
                          + ".part";
    // O_EXCL makes the open fail instead of reusing a file that already has this name.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        // ENOENT here means the target's folder is missing.
        return error == ENOENT ? FileFailure{FileError::PathNotFound, {}} : fileFailureFromErrno(error);
    }
    // The umask may have cleared bits of the old mode, so fchmod sets the mode exactly.
    if (exists)
        ::fchmod(fd, mode);  // keep the old file's permissions, not the umask's
    m_fd = fd;
    m_mode = Mode::Output;
    m_target = target;
    m_temp = temp;
    m_buffer.clear();
    m_failed = false;
    return std::nullopt;
}

std::optional<FileFailure> FileChannel::wrongMode() const
{
    // Nothing open is a bad file number; a file open the other way round is a bad mode.
    return FileFailure{m_mode == Mode::Closed ? FileError::BadFileNameOrNumber : FileError::BadFileMode, {}};
}

std::optional<FileFailure> FileChannel::flushOutput()
{
    if (m_mode != Mode::Output)
        return wrongMode();
    qsizetype done = 0;
    // write may take only part of the buffer, so the loop goes on from the byte it stopped at.
    // EINTR is tried again.
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            // For example, with 100 bytes buffered, 60 written and then an error, the remaining 40
            // are kept for the retry.
            m_buffer.remove(0, done);  // a retry goes on from the first byte not written
            return fileFailureFromErrno(error);
        }
        done += n;
    }
    m_buffer.clear();
    return std::nullopt;
}

std::optional<FileFailure> FileChannel::commitOutput()
{
    // EINVAL is passed over because some files cannot be synced.
    if (::fsync(m_fd) != 0 && errno != EINVAL)
        return fileFailureFromErrno(errno);
    if (::rename(m_temp.constData(), m_target.constData()) != 0)
        return fileFailureFromErrno(errno);
    // The new name must reach the disk too before the file is relied on (a journal let go, a
    // logger erased): sync the folder that holds it. A folder that cannot be synced is no error.
    QByteArray folder = m_target.left(m_target.lastIndexOf('/'));
    // A target right under the root leaves an empty folder name, which becomes "/".
    if (folder.isEmpty())
        folder = m_target.startsWith('/') ? QByteArray("/") : QByteArray(".");
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

// Replaces the buffer and resets m_pos, so it must only be called once the buffer is used up.
// After a read of 0 bytes, m_eof stops further reads.
std::optional<FileFailure> FileChannel::fillInput()
{
    if (m_eof)
        return std::nullopt;
    m_buffer.resize(kChunk);
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buffer.data(), size_t(kChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            m_buffer.clear();
            m_pos = 0;
            return fileFailureFromErrno(error);
        }
        m_buffer.resize(n);
        m_pos = 0;
        m_eof = (n == 0);
        return std::nullopt;
    }
}

// A line ends at CR, at the end of the file, or both. A lone LF stays inside the line.
std::optional<FileFailure> FileChannel::readLine()
{
    if (m_mode != Mode::Input)
        return wrongMode();
    if (AtEndOfFile())
        return FileFailure{FileError::PastEndOfFile, {}};

    // Holds the start of a line until the CR that ends it turns up in a later chunk.
    QByteArray line;  // used only when a line spans chunks
    for (;;) {
        if (m_pos >= m_buffer.size()) {
            if (auto failure = fillInput())
                return failure;
            if (m_pos >= m_buffer.size())
                break;  // the end of the file ends the line
        }
        const char *start = m_buffer.constData() + m_pos;
        const auto *cr = static_cast<const char *>(std::memchr(start, '\r', size_t(m_buffer.size() - m_pos)));
        if (!cr) {
            line.append(start, m_buffer.size() - m_pos);
            m_pos = m_buffer.size();
            continue;
        }
        const qsizetype length = cr - start;
        if (line.isEmpty())
            FileLine = QString::fromLatin1(start, length);
        else
            FileLine = QString::fromLatin1(line.append(start, length));
        m_pos += length + 1;
        // The CR was the chunk's last byte, so the next chunk is read to see whether an LF follows
        // it.
        if (m_pos >= m_buffer.size())
            fillInput();  // a failure here shows again at the next read
        if (m_pos < m_buffer.size() && m_buffer.at(m_pos) == '\n')
            ++m_pos;
        return std::nullopt;
    }
    FileLine = QString::fromLatin1(line);
    return std::nullopt;
}

// Resets every field to the closed state. Clearing m_temp is what keeps the destructor from
// deleting a file that has already been committed.
void FileChannel::closeDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_mode = Mode::Closed;
    m_buffer.clear();
    m_pos = 0;
    m_eof = false;
    m_temp.clear();
    m_target.clear();
}
