/*
 * Builds an upload file name from the time, to the minute, and the logger ID.
 */
#include "logger/upload_name.h"

QString uploadFileName(const QDateTime &now, const QString &loggerId)
{
    return QStringLiteral("G0_") + now.toString(QStringLiteral("yyMMddHHmm")) + QLatin1Char('_') + loggerId
         + QStringLiteral("_0_000.CSV");
}
