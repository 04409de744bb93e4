#include "logview/time_ticks.h"

#include <QDateTime>

#include <array>
#include <utility>

namespace {

// From the shortest step to the longest; minutes and hours divide their hour and day evenly, so
// their marks fall on the same times every day.
constexpr std::array<TimeStep, 25> kSteps = {{
    {TimeUnit::Minute, 1}, {TimeUnit::Minute, 2}, {TimeUnit::Minute, 5}, {TimeUnit::Minute, 10},
    {TimeUnit::Minute, 15}, {TimeUnit::Minute, 30}, {TimeUnit::Hour, 1}, {TimeUnit::Hour, 2},
    {TimeUnit::Hour, 3}, {TimeUnit::Hour, 6}, {TimeUnit::Hour, 12}, {TimeUnit::Day, 1},
    {TimeUnit::Day, 2}, {TimeUnit::Week, 1}, {TimeUnit::Month, 1}, {TimeUnit::Month, 2},
    {TimeUnit::Month, 3}, {TimeUnit::Month, 6}, {TimeUnit::Year, 1}, {TimeUnit::Year, 2},
    {TimeUnit::Year, 5}, {TimeUnit::Year, 10}, {TimeUnit::Year, 20}, {TimeUnit::Year, 50},
    {TimeUnit::Year, 100},
}};

QDateTime at(const QDate &date, const QTime &time = QTime(0, 0)) { return QDateTime(date, time); }

QString label(const QDateTime &t, TimeUnit unit)
{
    switch (unit) {
    case TimeUnit::Minute:
    case TimeUnit::Hour:
        // A day's first mark names the day, so that a range over midnight says which day is which.
        return t.time() == QTime(0, 0) ? t.toString(QStringLiteral("d MMM")) : t.toString(QStringLiteral("hh:mm"));
    case TimeUnit::Day:
    case TimeUnit::Week: return t.toString(QStringLiteral("d MMM"));
    case TimeUnit::Month: return t.toString(QStringLiteral("MMM yyyy"));
    case TimeUnit::Year: return t.toString(QStringLiteral("yyyy"));
    }
    return {};
}

// The first mark at or after `start` (local time), then each next one.
QDateTime firstMark(const QDateTime &start, TimeStep step)
{
    const QDate day = start.date();
    QDateTime t;
    switch (step.unit) {
    case TimeUnit::Minute: {
        const QTime now = start.time();
        t = at(day, QTime(now.hour(), now.minute() / step.count * step.count));
        break;
    }
    case TimeUnit::Hour: t = at(day, QTime(start.time().hour() / step.count * step.count, 0)); break;
    case TimeUnit::Day: t = at(day.addDays(-(day.toJulianDay() % step.count))); break;
    case TimeUnit::Week: t = at(day.addDays(1 - day.dayOfWeek())); break;
    case TimeUnit::Month: t = at(QDate(day.year(), (day.month() - 1) / step.count * step.count + 1, 1)); break;
    case TimeUnit::Year: t = at(QDate(day.year() - day.year() % step.count, 1, 1)); break;
    }
    return t;
}

QDateTime nextMark(const QDateTime &t, TimeStep step)
{
    switch (step.unit) {
    case TimeUnit::Minute:
    case TimeUnit::Hour: {
        // On the local clock, not by adding seconds: a mark stays on the hour across a change of
        // summer time.
        const int minutes = t.time().hour() * 60 + t.time().minute() + step.count * (step.unit == TimeUnit::Hour ? 60 : 1);
        if (minutes >= 24 * 60)
            return at(t.date().addDays(1));
        return at(t.date(), QTime(minutes / 60, minutes % 60));
    }
    case TimeUnit::Day: return at(t.date().addDays(step.count));
    case TimeUnit::Week: return at(t.date().addDays(7));
    case TimeUnit::Month: return at(t.date().addMonths(step.count));
    case TimeUnit::Year: return at(t.date().addYears(step.count));
    }
    return t;
}

// The first `most` marks of one step, and whether there were more.
std::pair<QList<TimeTick>, bool> marks(qint64 from, qint64 to, TimeStep step, int most)
{
    QList<TimeTick> ticks;
    qint64 previous = from - 1;
    for (QDateTime t = firstMark(QDateTime::fromMSecsSinceEpoch(from), step);; t = nextMark(t, step)) {
        const qint64 ms = t.toMSecsSinceEpoch();
        if (ms > to)
            break;
        // A local time that the clock skips or passes twice gives a mark out of order: left out.
        if (ms >= from && ms > previous) {
            if (ticks.size() == most)
                return {ticks, true};
            ticks.append({ms, label(t, step.unit)});
            previous = ms;
        }
    }
    return {ticks, false};
}

}  // namespace

TimeTicks timeTicks(qint64 from, qint64 to, int most)
{
    most = std::max(most, 1);
    if (to < from)
        return {kSteps.back(), {}};
    for (const TimeStep &step : kSteps) {
        auto [ticks, more] = marks(from, to, step, most);
        // A hundred years a mark and still too many: the first of them.
        if (!more || step == kSteps.back())
            return {step, ticks};
    }
    return {};
}
