#pragma once

#include <QList>
#include <QString>

// The marks of a time axis at round times: the step (minutes, hours, days, weeks, months or years)
// that puts the most marks between two times without going over a limit, and the marks on the
// local clock's own boundaries: an hour mark on the hour, a day mark at midnight, a week mark on a
// Monday, a month mark on the first, a year mark on the first of January. Times are milliseconds
// since the epoch, as the plots use them.
enum class TimeUnit { Minute, Hour, Day, Week, Month, Year };

struct TimeStep {
    TimeUnit unit = TimeUnit::Minute;
    int count = 1;  // of units between marks
    bool operator==(const TimeStep &) const = default;
};

struct TimeTick {
    qint64 at = 0;
    QString label;  // "14:30", "5 Mar" (a day mark), "Mar 2021", "2021"
};

struct TimeTicks {
    TimeStep step;
    QList<TimeTick> ticks;  // in order, each within the range
};

// The marks from `from` to `to` (both included), at most `most` of them (at least one is allowed):
// the shortest step that stays within that number. A range of a hundred years or more, or an empty
// one, gets what the longest step gives.
TimeTicks timeTicks(qint64 from, qint64 to, int most);
