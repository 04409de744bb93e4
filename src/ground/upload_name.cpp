#include "ground/upload_name.h"

QString uploadFileName(const QDateTime &now, const QString &loggerId)
{
    // The ID comes from the logger: it may name a file, not a folder or another path.
    QString id = loggerId;
    for (QChar &c : id)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    return QStringLiteral("G0_") + now.toString(QStringLiteral("yyMMddHHmm")) + QLatin1Char('_') + id
         + QStringLiteral("_0_000.CSV");
}
