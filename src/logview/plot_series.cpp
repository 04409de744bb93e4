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

namespace {

// Milliseconds since the epoch of a logged (local) time. Asking the time-zone rules is slow, so
// it is done once for each hour of records; offsets change only on the hour.
class LocalClock {
public:
    qint64 msecs(const LoggedTime &t)
    {
        if (t.date != m_date || t.time.hour() != m_hour) {
            m_date = t.date;
            m_hour = t.time.hour();
            m_hourStart = LoggedTime{t.date, QTime(m_hour, 0)}.msecsSinceEpoch();
        }
        return m_hourStart + qint64(t.time.minute()) * 60 * 1000;
    }

private:
    QDate m_date;
    int m_hour = -1;
    qint64 m_hourStart = 0;
};

}  // namespace

PlotSet buildPlotSet(const LogStore &store)
{
    LocalClock clock;
    PlotSet set;
    for (const PlotPanel &panel : plotPanels())
        for (int reading : panel.readings)
            set.curves.push_back(PlotCurve{reading, readingName(reading), {}});
    // Whether each curve's last segment may be continued.
    std::vector<char> open(set.curves.size(), 0);
    auto breakAll = [&] { std::fill(open.begin(), open.end(), 0); };

    const int count = std::clamp<int>(store.count(), 0, LogStore::Capacity);
    qint64 previous = std::numeric_limits<qint64>::min();
    for (int i = 0; i < count; ++i) {
        const QString &record = store.entry(i);
        if (record.isEmpty()) {
            ++set.emptyEntries;
            breakAll();
            continue;
        }
        const RecordReadings r = decodeRecord(record);
        const std::optional<LoggedTime> when = loggedTime(r.dateTime);
        if (!when) {
            ++set.undated;
            breakAll();
            continue;
        }
        const qint64 t = clock.msecs(*when);
        if (t < previous)
            breakAll();  // the logger's clock was set back: no line runs back in time
        previous = t;
        if (set.records == 0 || t < set.firstTime)
            set.firstTime = t;
        if (set.records == 0 || t > set.lastTime)
            set.lastTime = t;
        ++set.records;

        const ReadingValues values = readingValues(r);
        for (size_t c = 0; c < set.curves.size(); ++c) {
            const std::optional<double> v = values[size_t(set.curves[c].reading)];
            if (!v) {
                open[c] = 0;
                continue;
            }
            std::vector<QList<QPointF>> &segments = set.curves[c].segments;
            if (!open[c]) {
                segments.emplace_back();
                if (segments.size() == 1)
                    segments.back().reserve(count - i);  // most curves are one segment
                open[c] = 1;
            }
            segments.back().append(QPointF(double(t), *v));
        }
    }
    return set;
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
    first = std::max<qsizetype>(0, first - 1);
    end = std::min(segment.size(), end + 1);
    if (end <= first)
        return {};
    if (columns < 1 || to <= from || end - first <= 2 * qsizetype(columns))
        return segment.mid(first, end - first);

    QList<QPointF> kept;
    kept.reserve(2 * qsizetype(columns) + 2);
    const double perColumn = double(columns) / (to - from);
    qsizetype i = first;
    while (i < end) {
        const double x = segment[i].x();
        if (x < from || x > to) {  // the readings beyond the ends
            kept.append(segment[i++]);
            continue;
        }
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
        kept.append(segment[std::min(low, high)]);
        if (low != high)
            kept.append(segment[std::max(low, high)]);
        i = j;
    }
    return kept;
}

ValueAxis valueAxis(double low, double high, int ticks)
{
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    const double pad = high > low ? (high - low) * 0.05 : 1.0;
    low -= pad;
    high += pad;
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
