#include "ground/protocol.h"

#include "ground/number_text.h"

QString ExtractCommand(const QString &reply)
{
    const qsizetype comma = reply.indexOf(QLatin1Char(Wire::Separator));
    if (comma < 0)
        return reply.left(reply.size() - 1);
    const qsizetype at = reply.lastIndexOf(QLatin1Char(Wire::ReplyStart), comma);
    if (at < 0)
        return {};
    return reply.mid(at, comma - at);
}

QString ExtractParm(const QString &reply, qint16 field)
{
    if (field < 1)
        return {};
    // Walk the fields in place rather than building "reply less its last character, plus a comma".
    const qsizetype end = reply.size() - 1;  // the appended comma stands here
    qsizetype start = 0;
    for (qint16 n = 1;; ++n) {
        if (start > end)
            return {};  // no comma left: the field is empty
        qsizetype comma = reply.indexOf(QLatin1Char(Wire::Separator), start);
        if (comma < 0 || comma > end)
            comma = end;
        if (n == field)
            return reply.mid(start, comma - start);
        start = comma + 1;
    }
}

QString RFIDtag() { return {}; }

QString versionCommand() { return QStringLiteral("*VER?#"); }
QString timeQueryCommand() { return QStringLiteral("*TIME?#"); }
QString logCountCommand() { return QStringLiteral("*LOAD?#"); }
QString clearCommand() { return QStringLiteral("*CLEAR#"); }

QString eventCommand(qint16 index)
{
    // One for every record of a download: built in one piece.
    QString command;
    command.reserve(16);
    command.append(QLatin1StringView("*EVENT,"));
    appendCommandNumber(command, index);
    command.append(QLatin1Char(Wire::End));
    return command;
}

QString restoreCommand(qint16 count)
{
    return QStringLiteral("*RESTORE,") + commandNumber(count) + QLatin1Char(Wire::End);
}

QString setTimeCommand(const QDateTime &localTime)
{
    return QStringLiteral("*TIME,") + localTime.toString(QStringLiteral("yyMMddHHmm"))
         + QLatin1Char(Wire::End);
}
