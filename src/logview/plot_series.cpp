/*
 * Turns log records into plot curves and supplies the helpers the plot window draws them with.
 * PlotSetBuilder takes records in logged order: addRecord converts each time with msecs, then
 * either appends each reading straight to its curve or holds it in the curve's bucket until flush
 * writes the bucket's lowest and highest points. append opens a new segment whenever a curve was
 * closed by a missing reading, an undated record, an empty entry or a clock going back. finish
 * flushes what is still held and hands the set over. nearestPoint, drawnPoints and valueAxis then
 * work on the finished curves for hovering, drawing and axes.
 */
#include "logview/plot_series.h"

#include "logs/log_record.h"
#include "logs/log_store.h"
#include "logview/log_readings.h"

#include <algorithm>
#include <cmath>
#include <limits>

qsizetype PlotCurve::pointCount() const
{
    qsizetype n = 0;
    for (const QList<QPointF> &s : segments)
        n += s.size();
    return n;
}

const QList<PlotPanel> &plotPanels()
{
    // Built once, on the first call; the six moisture and six temperature readings are taken as
    // consecutive Reading values after the first of each.
    static const QList<PlotPanel> panels = {
        {QStringLiteral("Soil moisture"), QStringLiteral("%"),
         {Reading::Moisture1, Reading::Moisture1 + 1, Reading::Moisture1 + 2, Reading::Moisture1 + 3,
          Reading::Moisture1 + 4, Reading::Moisture1 + 5}},
        {QStringLiteral("Soil temperature"), QStringLiteral("°C"),
         {Reading::Temperature1, Reading::Temperature1 + 1, Reading::Temperature1 + 2, Reading::Temperature1 + 3,
          Reading::Temperature1 + 4, Reading::Temperature1 + 5}},
        {QStringLiteral("Rain gauge"), QStringLiteral("count"), {Reading::RainGauge}},
        {QStringLiteral("Battery"), QStringLiteral("V"), {Reading::Battery}},
        {QStringLiteral("Radio signal"), QStringLiteral("%"), {Reading::Rssi}},
    };
    return panels;
}

const PlotCurve *PlotSet::curve(int reading) const
{
    for (const PlotCurve &c : curves)
        if (c.reading == reading)
            return &c;
    return nullptr;
}

// Starting at the lowest time means the first record never counts as the clock going back.
PlotSetBuilder::PlotSetBuilder() : m_previous(std::numeric_limits<qint64>::min())
{
    for (const PlotPanel &panel : plotPanels())
        for (int reading : panel.readings)
            m_set.curves.push_back(PlotCurve{reading, readingName(reading), {}});
    // m_open and m_buckets are indexed in step with m_set.curves.
    m_open.assign(m_set.curves.size(), 0);
    m_buckets.assign(m_set.curves.size(), Bucket{});
}

void PlotSetBuilder::setBuckets(qint64 from, qint64 to, int buckets)
{
    m_from = from;
    m_bucketCount = buckets;
    // Buckets per millisecond: 100 buckets over 1,000,000 ms gives 0.0001, so a reading 25,000 ms
    // after `from` lands in bucket 2. No buckets or an empty range gives 0, and addRecord then
    // keeps every reading.
    m_perBucket = buckets > 0 && to > from ? double(buckets) / double(to - from) : 0;
}

qint64 PlotSetBuilder::msecs(const LoggedTime &t)
{
    // A day of 24 hours has one offset from UTC all day: its readings need no rules of their own.
    // A day the clocks change on is asked once an hour, offsets changing only on the hour.
    if (t.date != m_day) {
        m_day = t.date;
        // Moving on to the following day reuses the start already worked out for it, saving one
        // time-zone lookup.
        m_dayStart = t.date == m_nextDay ? m_nextDayStart : LoggedTime{t.date, QTime(0, 0)}.msecsSinceEpoch();
        m_nextDay = t.date.addDays(1);
        m_nextDayStart = LoggedTime{m_nextDay, QTime(0, 0)}.msecsSinceEpoch();
        m_hour = -1;
    }
    const qint64 minute = qint64(t.time.minute()) * 60 * 1000;
    // Seconds are dropped. On a 24-hour day, 14:30 is m_dayStart + 14 × 3,600,000 + 30 × 60,000 =
    // m_dayStart + 52,200,000.
    if (m_nextDayStart - m_dayStart == 24 * 3600 * 1000)
        return m_dayStart + qint64(t.time.hour()) * 3600 * 1000 + minute;
    // m_hour was reset to -1 on the day change, so the first reading of each hour on a changeover
    // day always asks.
    if (t.time.hour() != m_hour) {
        m_hour = t.time.hour();
        m_hourStart = LoggedTime{t.date, QTime(m_hour, 0)}.msecsSinceEpoch();
    }
    return m_hourStart + minute;
}

void PlotSetBuilder::append(size_t curve, const QPointF &point)
{
    std::vector<QList<QPointF>> &segments = m_set.curves[curve].segments;
    if (!m_open[curve]) {
        segments.emplace_back();
        // Only the first segment is reserved, as the whole count would be wasted on each later
        // segment.
        if (segments.size() == 1 && m_reserve > 0)
            segments.back().reserve(m_reserve);  // most curves are one segment
        m_open[curve] = 1;
    }
    segments.back().append(point);
}

void PlotSetBuilder::flush(size_t curve)
{
    Bucket &b = m_buckets[curve];
    if (b.index < 0)
        return;
    // The two extremes go out in time order; when one point is both lowest and highest it is
    // written once.
    const bool lowFirst = b.low.x() <= b.high.x();
    append(curve, lowFirst ? b.low : b.high);
    if (b.low != b.high)
        append(curve, lowFirst ? b.high : b.low);
    b.index = -1;
}

void PlotSetBuilder::breakCurves()
{
    for (size_t c = 0; c < m_open.size(); ++c) {
        flush(c);
        // Flushing first lets the held points still join the segment that is then closed.
        m_open[c] = 0;
    }
}

void PlotSetBuilder::addEmptyEntry()
{
    ++m_set.emptyEntries;
    breakCurves();
}

void PlotSetBuilder::addRecord(const QString &record)
{
    const RecordReadings r = decodeRecord(record);
    const std::optional<LoggedTime> when = loggedTime(r.dateTime);
    if (!when) {
        ++m_set.undated;
        breakCurves();
        return;
    }
    const qint64 t = msecs(*when);
    // Compared before m_previous is updated, so only a step back ends the segments.
    if (t < m_previous)
        breakCurves();  // the logger's clock was set back: no line runs back in time
    m_previous = t;
    // The records check lets the first record set both ends, whatever their zero defaults.
    if (m_set.records == 0 || t < m_set.firstTime)
        m_set.firstTime = t;
    if (m_set.records == 0 || t > m_set.lastTime)
        m_set.lastTime = t;
    ++m_set.records;

    // Readings outside the range are clamped to the end buckets: with m_from 0, 0.0001 per ms and
    // 100 buckets, t = −5,000 gives 0 and t = 2,000,000 gives 99.
    const qint64 bucket =
        m_perBucket > 0 ? std::clamp<qint64>(qint64(double(t - m_from) * m_perBucket), 0, m_bucketCount - 1) : -1;
    const ReadingValues values = readingValues(r);
    for (size_t c = 0; c < m_set.curves.size(); ++c) {
        const std::optional<double> v = values[size_t(m_set.curves[c].reading)];
        // The bucket held so far is written before the segment closes, so the gap starts after it.
        if (!v) {
            flush(c);
            m_open[c] = 0;
            continue;
        }
        const QPointF point(double(t), *v);
        if (bucket < 0) {
            append(c, point);
            continue;
        }
        Bucket &b = m_buckets[c];
        // On a tie the earlier point stays the low or high.
        if (b.index == bucket) {
            if (point.y() < b.low.y())
                b.low = point;
            if (point.y() > b.high.y())
                b.high = point;
            continue;
        }
        flush(c);
        b = Bucket{bucket, point, point};
    }
}

PlotSet PlotSetBuilder::finish()
{
    for (size_t c = 0; c < m_buckets.size(); ++c)
        flush(c);
    PlotSet set = std::move(m_set);
    m_set = PlotSet{};
    return set;
}

PlotSet buildPlotSet(const LogStore &store)
{
    PlotSetBuilder builder;
    // Without buckets a record adds at most one point per curve, so the entry count is enough
    // room.
    const int count = std::clamp<int>(store.count(), 0, LogStore::Capacity);
    builder.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString &record = store.entry(i);
        if (record.isEmpty())
            builder.addEmptyEntry();
        else
            builder.addRecord(record);
    }
    return builder.finish();
}

std::optional<QPointF> nearestPoint(const PlotCurve &curve, double x)
{
    std::optional<QPointF> best;
    for (const QList<QPointF> &s : curve.segments) {
        // Within a segment time never goes back.
        auto it = std::lower_bound(s.cbegin(), s.cend(), x, [](const QPointF &p, double v) { return p.x() < v; });
        for (auto candidate : {it, it == s.cbegin() ? s.cend() : it - 1}) {
            if (candidate == s.cend())
                continue;
            if (!best || std::abs(candidate->x() - x) < std::abs(best->x() - x))
                best = *candidate;
        }
    }
    return best;
}

QList<QPointF> drawnPoints(const QList<QPointF> &segment, double from, double to, int columns)
{
    auto before = [](const QPointF &p, double v) { return p.x() < v; };
    auto after = [](double v, const QPointF &p) { return v < p.x(); };
    qsizetype first = std::lower_bound(segment.cbegin(), segment.cend(), from, before) - segment.cbegin();
    qsizetype end = std::upper_bound(segment.cbegin(), segment.cend(), to, after) - segment.cbegin();
    // Widening by one each way brings in the nearest reading beyond each end.
    first = std::max<qsizetype>(0, first - 1);
    end = std::min(segment.size(), end + 1);
    if (end <= first)
        return {};
    // Few points come back whole: 150 points in range for 100 columns is under 200.
    if (columns < 1 || to <= from || end - first <= 2 * qsizetype(columns))
        return segment.mid(first, end - first);

    QList<QPointF> kept;
    kept.reserve(2 * qsizetype(columns) + 2);
    const double perColumn = double(columns) / (to - from);
    qsizetype i = first;
    while (i < end) {
        const double x = segment[i].x();
        // Only the one extra reading at each end can fall here.
        if (x < from || x > to) {  // the readings beyond the ends
            kept.append(segment[i++]);
            continue;
        }
        // The clamp puts a reading exactly at `to` in the last column rather than one past it.
        const int column = std::min(columns - 1, int((x - from) * perColumn));
        qsizetype low = i, high = i;
        qsizetype j = i + 1;
        for (; j < end && segment[j].x() <= to && std::min(columns - 1, int((segment[j].x() - from) * perColumn)) == column;
             ++j) {
            if (segment[j].y() < segment[low].y())
                low = j;
            if (segment[j].y() > segment[high].y())
                high = j;
        }
        // Appending by index keeps the column's two points in time order.
        kept.append(segment[std::min(low, high)]);
        if (low != high)
            kept.append(segment[std::max(low, high)]);
        i = j;
    }
    return kept;
}

ValueAxis valueAxis(double low, double high, int ticks)
{
    // The negated test also catches NaN limits; no readings gives a 0 to 1 axis.
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    const double pad = high > low ? (high - low) * 0.05 : 1.0;
    low -= pad;
    high += pad;
    // Example: 0 to 10 with 5 ticks pads to −0.5 to 10.5, rough 2.2, magnitude 1, step 2.5, and
    // the axis runs −2.5 to 12.5.
    const double rough = (high - low) / std::max(1, ticks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (factor * magnitude >= rough) {
            step = factor * magnitude;
            break;
        }
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}
