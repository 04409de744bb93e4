/*
 * Turns error codes into operator messages, and system errno values into those codes.
 * fileFailureFromErrno maps a failure to a FileError code and keeps the system's wording only for
 * codes outside the table. ReportFileError looks the code up with fileErrorMessage, shows the
 * message in a box and turns the pressed button into a FileAction for the caller to act on.
 */
#include "logs/file_errors.h"

#include "ground/operator.h"

#include <cerrno>
#include <cstring>

std::optional<FileErrorMessage> fileErrorMessage(qint16 code)
{
    const int ok = MessageStyle::Exclamation;
    switch (code) {
    case FileError::BadFileNameOrNumber:
    case FileError::BadFileName:
        return FileErrorMessage{QStringLiteral("Illegal File Number/Name."), ok};
    case FileError::FileNotFound: return FileErrorMessage{QStringLiteral("File Not Found."), ok};
    case FileError::BadFileMode: return FileErrorMessage{QStringLiteral("Bad File mode."), ok};
    case FileError::FileAlreadyOpen: return FileErrorMessage{QStringLiteral("File already open."), ok};
    case FileError::DeviceIO: return FileErrorMessage{QStringLiteral("The disk is full."), ok};
    case FileError::PastEndOfFile:
        return FileErrorMessage{QStringLiteral("This file has a nonstandard end-of-file marker,"
                                               "or an attempt was made to read beyond "
                                               "the end-of-file marker."),
                                ok};
    // The only entry given the ExclamationRetry style rather than plain Exclamation.
    case FileError::DeviceUnavailable:
        return FileErrorMessage{QStringLiteral("That device appears to be unavailable."),
                                MessageStyle::ExclamationRetry};
    case FileError::DiskNotReady: return FileErrorMessage{QStringLiteral("The disk is not ready."), ok};
    case FileError::PathNotFound: return FileErrorMessage{QStringLiteral("Path doesn't exist."), ok};
    default: return std::nullopt;
    }
}

FileFailure fileFailureFromErrno(int error)
{
    switch (error) {
    case ENOENT: return {FileError::FileNotFound, {}};
    case ENOTDIR: return {FileError::PathNotFound, {}};
    case ENAMETOOLONG: return {FileError::BadFileName, {}};
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return {FileError::DeviceIO, {}};
    case ENODEV:
    case ENXIO: return {FileError::DeviceUnavailable, {}};
#ifdef ENOMEDIUM
    case ENOMEDIUM: return {FileError::DiskNotReady, {}};
#endif
    // Any other errno becomes AccessRefused with the system's text, its first letter raised and a
    // full stop added; an empty strerror text stays empty and gives just ".".
    default: {
        QString reason = QString::fromLocal8Bit(std::strerror(error));
        if (!reason.isEmpty())
            reason[0] = reason[0].toUpper();
        return {FileError::AccessRefused, reason + QLatin1Char('.')};
    }
    }
}

qint16 ReportFileError(Operator &op, qint16 code, const QString &name)
{
    const std::optional<FileErrorMessage> message = fileErrorMessage(code);
    // AccessRefused and every other code not in the table end here, so nothing is shown for them.
    if (!message)
        return FileAction::NotAFileError;
    QString text = message->text;
    if (!name.isEmpty())
        text += QStringLiteral("\r\n Accessing: ") + name;
    switch (op.messageBox(text, QStringLiteral("File Error"), message->style)) {
    case MsgButton::Retry: return FileAction::Retry;
    case MsgButton::Ignore: return FileAction::Ignore;
    case MsgButton::Ok:
    case MsgButton::Cancel:
    case MsgButton::Abort: return FileAction::GiveUp;
    default: return FileAction::NotAFileError;
    }
}
