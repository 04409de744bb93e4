/*
 * Turns a failed SQLite query on the archive into one sentence for the operator. archiveProblem
 * sorts the error by its primary result code, and archiveErrorText picks the wording. For
 * disk-full or unclassified failures, it first asks writeFailure whether a nearly full disk or a
 * file size limit explains them.
 */
#include "archive/archive_errors.h"

#include <QFileInfo>
#include <QSqlError>
#include <QStorageInfo>

#include <sys/resource.h>

namespace {

// SQLite's primary result codes (the low byte of an extended code).
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kReadOnly = 8;
constexpr int kIoError = 10;
constexpr int kCorrupt = 11;
constexpr int kFull = 13;
constexpr int kCantOpen = 14;
constexpr int kNotADatabase = 26;

// Prefers the database's own message and falls back to the driver's when the database gave none.
QString detail(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.driverText().trimmed() : text;
}

}  // namespace

ArchiveProblem archiveProblem(const QSqlError &error)
{
    if (error.type() == QSqlError::NoError)
        return ArchiveProblem::None;
    bool ok = false;
    // Extended codes carry the primary code in their low byte: 261 & 0xFF = 5, which is read as
    // kBusy.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
    // A native code that is not a number, such as an empty one, gives Other.
    if (!ok)
        return ArchiveProblem::Other;
    switch (code) {
    case kBusy:
    case kLocked: return ArchiveProblem::Locked;
    case kCorrupt:
    case kNotADatabase: return ArchiveProblem::Damaged;
    case kFull: return ArchiveProblem::DiskFull;
    case kReadOnly: return ArchiveProblem::ReadOnly;
    case kCantOpen: return ArchiveProblem::CannotOpen;
    case kIoError:
    default: return ArchiveProblem::Other;
    }
}

// SQLite names a write that failed an I/O error, whatever stopped it: the disk or a size limit.
QString writeFailure(const QString &path)
{
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    // Less than 1024 * 1024 = 1048576 free bytes on the archive's volume counts as a full disk; an
    // invalid volume skips the test.
    if (disk.isValid() && disk.bytesAvailable() < 1024 * 1024)
        return QStringLiteral("The disk of the archive %1 is full.").arg(path);
    rlimit limit{};
    // Any finite file size limit is named, whether or not the archive reached it; an unlimited
    // limit or a failed getrlimit gives empty text.
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return QStringLiteral("The archive %1 could not be written: this process may not write files larger than %2 "
                              "bytes (its file size limit).")
            .arg(path)
            .arg(qint64(limit.rlim_cur));
    return {};
}

QString archiveErrorText(const QString &path, const QSqlError &error)
{
    const ArchiveProblem problem = archiveProblem(error);
    // An empty text from writeFailure falls through to the switch, so DiskFull still gets its own
    // sentence.
    if (problem == ArchiveProblem::DiskFull || problem == ArchiveProblem::Other)
        if (const QString why = writeFailure(path); !why.isEmpty())
            return why;
    switch (problem) {
    case ArchiveProblem::None: return {};
    case ArchiveProblem::Locked:
        return QStringLiteral("The archive %1 is locked by another program.").arg(path);
    case ArchiveProblem::Damaged:
        return QStringLiteral("The archive %1 is damaged: %2.").arg(path, detail(error));
    case ArchiveProblem::DiskFull:
        return QStringLiteral("The disk of the archive %1 is full.").arg(path);
    case ArchiveProblem::ReadOnly:
        return QStringLiteral("The archive %1 cannot be written: %2.").arg(path, detail(error));
    case ArchiveProblem::CannotOpen:
        return QStringLiteral("The archive %1 cannot be opened: %2.").arg(path, detail(error));
    case ArchiveProblem::Other: break;
    }
    return QStringLiteral("The archive %1 could not be used: %2.").arg(path, detail(error));
}
