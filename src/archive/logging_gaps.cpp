#include "archive/logging_gaps.h"

#include <QHash>

qint64 commonSpacing(const std::vector<qint64> &times)
{
    QHash<qint64, qint64> spacings;
    for (size_t i = 1; i < times.size(); ++i)
        ++spacings[times[i] - times[i - 1]];
    qint64 best = 0, bestCount = 0;
    for (auto it = spacings.cbegin(); it != spacings.cend(); ++it)
        if (it.value() > bestCount || (it.value() == bestCount && it.key() < best)) {
            best = it.key();
            bestCount = it.value();
        }
    return best;
}

QList<LoggingGap> findGaps(const std::vector<qint64> &times, qint64 interval)
{
    QList<LoggingGap> gaps;
    if (interval <= 0)
        return gaps;
    for (size_t i = 1; i < times.size(); ++i) {
        const qint64 spacing = times[i] - times[i - 1];
        if (spacing > interval) {
            // Readings off the interval's beat (a clock set in between) still leave at least one
            // missing reading when the spacing is over the interval.
            const qint64 missing = std::max<qint64>(1, (spacing + interval - 1) / interval - 1);
            gaps.append({times[i - 1], times[i], missing});
        }
    }
    return gaps;
}
