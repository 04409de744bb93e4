/*
 * Builds the download progress line, adding rate and time left once records are done.
 */
#include "logger/download_progress.h"

QString downloadProgressText(int done, int total, qint64 elapsedMs)
{
    QString text = QStringLiteral("%1 of %2 records").arg(done).arg(total);
    // With no records done or no time elapsed there is no rate to divide by, so only the count is
    // shown.
    if (done <= 0 || elapsedMs <= 0)
        return text;
    const double rate = done * 1000.0 / double(elapsedMs);
    // For example, 1000 done in 2000 ms gives 500 records/s, and the 14000 left of 15000 take 28
    // s, shown "0:28".
    const qint64 leftSeconds = qint64((total - done) / rate + 0.5);
    return text + QStringLiteral(", %1 records/s, %2:%3 left")
                      .arg(qint64(rate + 0.5))
                      .arg(leftSeconds / 60)
                      .arg(leftSeconds % 60, 2, 10, QLatin1Char('0'));
}
