#pragma once

#include <QString>

#include <optional>

class Operator;

// File error codes shown to the operator.
namespace FileError {
constexpr qint16 BadFileNameOrNumber = 52;
constexpr qint16 FileNotFound = 53;
constexpr qint16 BadFileMode = 54;
constexpr qint16 FileAlreadyOpen = 55;
constexpr qint16 DeviceIO = 57;  // also a full disk
constexpr qint16 PastEndOfFile = 62;
constexpr qint16 BadFileName = 64;
constexpr qint16 DeviceUnavailable = 68;
constexpr qint16 DiskNotReady = 71;
constexpr qint16 PathNotFound = 76;
// Outside the message table: permission denied, read-only file system, a folder given as a file,
// and whatever else the system refuses. The system's own reason goes with it.
constexpr qint16 AccessRefused = 75;
}  // namespace FileError

// What the caller of ReportFileError does next.
namespace FileAction {
constexpr qint16 Retry = 0;
constexpr qint16 Ignore = 1;
constexpr qint16 GiveUp = 2;
constexpr qint16 NotAFileError = 3;
}  // namespace FileAction

struct FileErrorMessage {
    QString text;
    int style;
};

// The message and box style for a code of the table; nothing for any other code.
std::optional<FileErrorMessage> fileErrorMessage(qint16 code);

// A failure as the system reported it (an errno value), in the codes above.
struct FileFailure {
    qint16 code;
    QString reason;  // the system's words, for codes outside the table
};
FileFailure fileFailureFromErrno(int error);

// Shows the message for `code` (with the name, when there is one) in a "File Error" box and turns
// the button pressed into a FileAction. A code outside the table shows nothing and gives
// NotAFileError.
qint16 ReportFileError(Operator &op, qint16 code, const QString &name);
