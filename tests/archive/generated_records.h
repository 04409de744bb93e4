#pragma once

// The simulator's records as the archive's tests use them: text, one every 15 minutes from `start`.
#include "record_generator.h"

#include <QDateTime>
#include <QStringList>

inline const QDateTime kStart(QDate(2021, 3, 1), QTime(0, 0), Qt::UTC);

inline QStringList generated(const QString &id, int count, const QDateTime &start = kStart, quint32 seed = 7)
{
    QStringList records;
    for (const QByteArray &r : generateRecords(seed, count, id.toLatin1(), start))
        records.append(QString::fromLatin1(r));
    return records;
}
