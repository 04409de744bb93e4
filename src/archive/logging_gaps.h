#pragma once

#include <QList>

#include <vector>

// A stretch of time with no reading: consecutive readings further apart than the logging
// interval. Times are seconds of the logger's clock.
struct LoggingGap {
    qint64 lastBefore = 0;  // the last reading before the gap
    qint64 firstAfter = 0;  // the first reading after it
    qint64 missing = 0;     // readings the interval would have put between them
    bool operator==(const LoggingGap &) const = default;
};

// The logging interval of a series of reading times (ascending, each once): the most common
// spacing of consecutive readings, the shorter one on a tie; 0 with fewer than two readings.
qint64 commonSpacing(const std::vector<qint64> &times);

// Every place where consecutive readings (ascending, each once) are further apart than
// `interval` seconds, in order. An interval of 0 or less finds nothing.
QList<LoggingGap> findGaps(const std::vector<qint64> &times, qint64 interval);
