#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The name under which a log set is saved for upload: "G0_" + yymmdd + hhmm of the PC clock at
// the moment it is built + "_" + logger ID + "_0_000.CSV".
QString uploadFileName(const QDateTime &now, const QString &loggerId);

// What an upload name tells of its file.
struct UploadName {
    QString loggerId;
    QDateTime builtAt;  // the PC's local time, to the minute; invalid when the digits are no date
};

// The logger ID and time in a file name (no folder) of the upload-name form; nothing when the name
// is not of that form or holds no ID. The letters of "G0_" and ".CSV" may be of either case, as a
// copy through another system may give them.
std::optional<UploadName> parseUploadFileName(const QString &fileName);
