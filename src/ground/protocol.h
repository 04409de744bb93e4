#pragma once

#include <QDateTime>
#include <QString>

// The logger's wire protocol: commands run from "*" to "#", replies from "@" to "#", fields are
// separated by commas, and "&" is the logger's unasked attention signal.

namespace Wire {
constexpr char CommandStart = '*';
constexpr char ReplyStart = '@';
constexpr char End = '#';
constexpr char Separator = ',';
constexpr char Attention = '&';
}  // namespace Wire

// Reply words; compared exactly with the text before the first comma.
namespace ReplyWord {
inline const QString Version = QStringLiteral("@VER");
inline const QString Time = QStringLiteral("@TIME");
inline const QString LogCount = QStringLiteral("@LOAD?");
inline const QString Record = QStringLiteral("@LOAD");
inline const QString Clear = QStringLiteral("@CLEAR");
inline const QString Restore = QStringLiteral("@RESTORE");
}  // namespace ReplyWord

// The command word of a reply: the text from the "@" that stands before the first comma up to
// that comma; with no comma, the whole text less its last character; with a comma but no "@"
// before it, the empty text. The text must not be empty.
QString ExtractCommand(const QString &reply);

// Field `field` of a reply, counted from 1 (the command word): the last character is dropped,
// a comma appended, and the text split at commas. Field numbers below 1 or beyond the last field
// give the empty text. The text must not be empty.
QString ExtractParm(const QString &reply, qint16 field);

QString RFIDtag();

// Builders for every command the utility sends. Counts are never negative.
QString versionCommand();             // "*VER?#"
QString timeQueryCommand();           // "*TIME?#"
QString logCountCommand();            // "*LOAD?#"
QString eventCommand(qint16 index);   // "*EVENT,<index>#"
QString clearCommand();               // "*CLEAR#"
QString restoreCommand(qint16 count); // "*RESTORE,<count>#"
QString setTimeCommand(const QDateTime &localTime);  // "*TIME,yymmddhhmm#"
