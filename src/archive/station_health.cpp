/*
 * Builds a station's health over a range of logger times in one pass over its archived records.
 * The health covers runs of sensor channels with no reading or out of range, the battery's lowest
 * and last voltage and its least-squares trend, the spread of the radio signal, the gaps between
 * readings and the collections with their clock drift. stationHealth() streams the records through
 * StationArchive::forEachRecord without building a list of them, then asks gapReport() for the
 * gaps and collections() for the collections; if either archive read fails, it returns nothing.
 * wholeHistory(), lastDays() and lastYear() turn a StationSummary into the range to pass in, and
 * healthMarks() and healthReport() turn the result into short marks and the lines of a report.
 */
#include "archive/station_health.h"

#include "logs/log_record.h"
#include "logview/log_readings.h"


#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kChannels = 2 * ChannelCount;  // six moisture, then six temperature

// The run a channel is in at the moment.
struct OpenRun {
    // Empty when the channel is in no run; from and to are the logger seconds of the run's first
    // and last record.
    std::optional<SensorRun::Kind> kind;
    qint64 from = 0;
    qint64 to = 0;
    qint64 records = 0;
};

// Only date, hours and minutes are shown, with no zone, since logger times are wall-clock minutes
// held as UTC.
QString loggerTimeText(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm")); }

// Picks the singular only for exactly 1: count(3, "gap", "gaps") gives "3 gaps", and count(0, ...)
// takes the plural.
QString count(qint64 n, const QString &one, const QString &many)
{
    return n == 1 ? QStringLiteral("1 ") + one : QStringLiteral("%1 ").arg(n) + many;
}

QString volts(double v) { return QString::number(v, 'f', 1) + QStringLiteral(" V"); }

// Shows a rate in volts per 30 days, with a "+" when it is rising.
QString trend(double perThirtyDays)
{
    // Two decimals: a battery's trend is hundredths of a volt a month.
    const double shown = std::round(perThirtyDays * 100) / 100;
    // A value that rounds to zero from below (e.g. -0.004 gives -0.0) is printed as 0.0 so it
    // never reads "-0.00"; -0.034 rounds to -0.03 and prints "-0.03 V per 30 days".
    return (shown > 0 ? QStringLiteral("+") : QString()) + QString::number(shown == 0 ? 0.0 : shown, 'f', 2)
           + QStringLiteral(" V per 30 days");
}

// Drops the sign and keeps the two largest units only: 3725 gives "1 h 2 min" (the 5 s are
// dropped), 7200 gives "2 h" and 90061 gives "1 d 1 h".
QString duration(qint64 seconds)
{
    seconds = std::llabs(seconds);
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return seconds % 60 ? QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60)
                            : QStringLiteral("%1 min").arg(seconds / 60);
    if (seconds < 86400)
        return seconds % 3600 ? QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60)
                              : QStringLiteral("%1 h").arg(seconds / 3600);
    return seconds % 86400 ? QStringLiteral("%1 d %2 h").arg(seconds / 86400).arg(seconds % 86400 / 3600)
                           : QStringLiteral("%1 d").arg(seconds / 86400);
}

// A positive drift is reported as the logger's clock ahead and a negative one as behind, e.g. -90
// gives "1 min 30 s behind".
QString drift(const std::optional<qint64> &seconds)
{
    if (!seconds)
        return QStringLiteral("not read");
    if (*seconds == 0)
        return QStringLiteral("on time");
    return duration(*seconds) + (*seconds > 0 ? QStringLiteral(" ahead") : QStringLiteral(" behind"));
}

QString runKind(SensorRun::Kind kind)
{
    return kind == SensorRun::Kind::NoReading ? QStringLiteral("no reading") : QStringLiteral("out of range");
}

}  // namespace

// Records come in time order, which the run tracking, the first and last reading and the duplicate
// check on times all rely on. Returns nothing when the records or the collections cannot be read.
std::optional<StationHealth> stationHealth(StationArchive &archive, const QString &loggerId, const QDateTime &from,
                                           const QDateTime &to)
{
    StationHealth h;
    h.loggerId = loggerId;
    h.from = from;
    h.to = to;

    std::vector<qint64> times;  // each reading time once, for the gaps
    std::array<OpenRun, kChannels> open{};
    // Ends a channel's run. It is kept only when it reached kSensorRunMinimum records. The first
    // kSensorRunsListed kept runs, in the order they end, are listed; the rest are only counted.
    // The channel index maps back to its reading: 0–5 to Moisture1 on, 6–11 to Temperature1 on.
    auto close = [&](int channel) {
        OpenRun &run = open[size_t(channel)];
        if (run.kind && run.records >= kSensorRunMinimum) {
            if (h.sensorRuns.size() < kSensorRunsListed)
                h.sensorRuns.append({channel < ChannelCount ? Reading::Moisture1 + channel
                                                            : Reading::Temperature1 + channel - ChannelCount,
                                     *run.kind, StationArchive::fromLoggerSeconds(run.from),
                                     StationArchive::fromLoggerSeconds(run.to), run.records});
            else
                ++h.sensorRunsNotListed;
        }
        // Resetting leaves the channel with no open run, so calling close again on it does
        // nothing.
        run = OpenRun{};
    };
    // Feeds one record's state for a channel: a change of kind (including to or from no problem)
    // ends the open run, and a problem kind then opens a new run at t or extends the one of the
    // same kind.
    auto step = [&](int channel, std::optional<SensorRun::Kind> kind, qint64 t) {
        OpenRun &run = open[size_t(channel)];
        if (run.kind != kind)
            close(channel);
        if (!kind)
            return;
        if (!run.kind)
            run = OpenRun{kind, t, t, 0};
        run.to = t;
        ++run.records;
    };

    // The battery's least-squares line, kept as running means and sums of squares (time in days
    // from the first reading, so that the sums stay well within a double's precision).
    double meanDays = 0, meanVolts = 0, sumDaysSquared = 0, sumDaysVolts = 0;
    // Logger seconds of the first record with a battery value; the battery line's days count from
    // here.
    qint64 firstBattery = 0;
    // Count of records by each radio value 0–255, a histogram from which minimum, median and
    // maximum are read after the pass.
    std::array<qint64, 256> rssi{};

    const bool read = archive.forEachRecord(loggerId, from, to, [&](const ArchivedRecord &r) {
        const qint64 t = StationArchive::toLoggerSeconds(r.loggedAt);
        if (h.records == 0)
            h.firstReading = r.loggedAt;
        h.lastReading = r.loggedAt;
        ++h.records;
        // Records sharing a time arrive next to each other, so comparing with the last time is
        // enough to keep each time once, as gapReport() requires.
        if (times.empty() || times.back() != t)
            times.push_back(t);

        const RecordReadings d = decodeRecord(r.text);
        for (int k = 0; k < ChannelCount; ++k) {
            // A record without moisture values breaks every moisture run rather than counting
            // toward it; the same holds for temperature below.
            if (!d.hasMoisture) {
                close(k);
                continue;
            }
            const int raw = d.moisture[size_t(k)];
            // Raw 0 counts as no reading and a raw value above the maximum as out of range;
            // anything else ends a run.
            step(k,
                 raw == 0                     ? std::optional(SensorRun::Kind::NoReading)
                 : raw > kMoistureRawMaximum ? std::optional(SensorRun::Kind::OutOfRange)
                                              : std::nullopt,
                 t);
        }
        for (int k = 0; k < ChannelCount; ++k) {
            if (!d.hasTemperature) {
                close(ChannelCount + k);
                continue;
            }
            const int raw = d.temperature[size_t(k)];
            step(ChannelCount + k,
                 raw == 0                        ? std::optional(SensorRun::Kind::NoReading)
                 : raw > kTemperatureRawMaximum ? std::optional(SensorRun::Kind::OutOfRange)
                                                 : std::nullopt,
                 t);
        }

        // A battery raw value of 0 counts as no battery reading, and such records also add nothing
        // to the radio figures.
        if (d.battery != 0) {
            const ReadingValues values = readingValues(d);
            const double v = *values[Reading::Battery];
            BatteryHealth &b = h.battery;
            if (b.readings == 0) {
                firstBattery = t;
                b.minimum = v;
                b.minimumAt = r.loggedAt;
            } else if (v < b.minimum) {
                b.minimum = v;
                b.minimumAt = r.loggedAt;
            }
            b.last = v;
            ++b.readings;
            // Welford-style update: the sums use the deviation before and after the mean moves.
            // Example: 12.6 V at day 0, then 12.3 V at day 30, gives means 15 and 12.45,
            // sumDaysSquared 30·15 = 450 and sumDaysVolts 30·(−0.15) = −4.5, so a slope of −0.01 V
            // a day.
            const double days = double(t - firstBattery) / 86400.0;
            const double dDays = days - meanDays;
            meanDays += dDays / double(b.readings);
            meanVolts += (v - meanVolts) / double(b.readings);
            sumDaysSquared += dDays * (days - meanDays);
            sumDaysVolts += dDays * (v - meanVolts);
            ++rssi[size_t(d.rssi & 0xFF)];
            ++h.radio.readings;
        }
        return true;
    });
    if (!read)
        return std::nullopt;
    // Runs still open at the end of the range are ended here, so a run reaching the last record
    // still counts.
    for (int k = 0; k < kChannels; ++k)
        close(k);
    // Runs were gathered in the order they ended; this orders them by start, and by reading for
    // the same start.
    std::stable_sort(h.sensorRuns.begin(), h.sensorRuns.end(), [](const SensorRun &a, const SensorRun &b) {
        return a.from < b.from || (a.from == b.from && a.reading < b.reading);
    });

    // Zero with fewer than two battery readings or all at one time; the trend then stays unset. In
    // the example above, −4.5 / 450 · 30 gives −0.3 V per 30 days.
    if (sumDaysSquared > 0)
        h.battery.voltsPer30Days = sumDaysVolts / sumDaysSquared * 30.0;
    if (h.radio.readings > 0) {
        qint64 seen = 0;
        bool minimumSet = false, typicalSet = false;
        for (int v = 0; v < 256; ++v) {
            if (rssi[size_t(v)] == 0)
                continue;
            if (!minimumSet) {
                h.radio.minimum = v;
                minimumSet = true;
            }
            h.radio.maximum = v;
            seen += rssi[size_t(v)];
            // The typical value is the lower median: with values 40, 50, 60 and 70, the count
            // reaches half (2 of 4) at 50.
            if (!typicalSet && 2 * seen >= h.radio.readings) {
                h.radio.typical = v;
                typicalSet = true;
            }
        }
    }

    // No interval is given, so the gaps are measured against the most common spacing of the
    // readings.
    h.gaps = StationArchive::gapReport(times);
    for (const RecordGap &g : h.gaps.gaps)
        h.missingReadings += g.missing;

    std::optional<QList<ArchivedCollection>> collections = archive.collections(loggerId);
    if (!collections)
        return std::nullopt;
    h.collections = std::move(*collections);
    return h;
}

ReadingRange wholeHistory(const StationSummary &station)
{
    // A station with no dated reading gets an empty range.
    if (!station.firstReading.isValid())
        return {};
    // Logger times are whole minutes: a minute past the last reading takes it in.
    return {station.firstReading, station.lastReading.addSecs(60)};
}

ReadingRange lastDays(const StationSummary &station, int days)
{
    ReadingRange range = wholeHistory(station);
    if (range.from.isValid())
        range.from = std::max(range.from, station.lastReading.addDays(-days));
    return range;
}

ReadingRange lastYear(const StationSummary &station)
{
    ReadingRange range = wholeHistory(station);
    if (range.from.isValid())
        range.from = std::max(range.from, station.lastReading.addYears(-1));
    return range;
}

QStringList healthMarks(const StationHealth &h)
{
    QStringList marks;
    // With no records, no other mark is given.
    if (h.records == 0)
        return {QStringLiteral("no readings")};
    if (!h.gaps.gaps.isEmpty())
        marks << QStringLiteral("%1 (%2)")
                     .arg(count(h.gaps.gaps.size(), QStringLiteral("gap"), QStringLiteral("gaps")),
                          count(h.missingReadings, QStringLiteral("reading missing"), QStringLiteral("readings missing")));
    // One mark per channel and kind, in channel order.
    for (int reading = Reading::Moisture1; reading < Reading::RainGauge; ++reading)
        for (SensorRun::Kind kind : {SensorRun::Kind::NoReading, SensorRun::Kind::OutOfRange})
            if (std::any_of(h.sensorRuns.cbegin(), h.sensorRuns.cend(),
                            [&](const SensorRun &r) { return r.reading == reading && r.kind == kind; }))
                marks << readingName(reading) + QStringLiteral(" ") + runKind(kind);
    if (h.battery.readings > 0 && h.battery.minimum < kBatteryLowVolts)
        marks << QStringLiteral("battery low (%1)").arg(volts(h.battery.minimum));
    // The trend only exists with two battery readings at different times.
    if (h.battery.voltsPer30Days && *h.battery.voltsPer30Days <= kBatteryFallingVoltsPer30Days)
        marks << QStringLiteral("battery falling (%1)").arg(trend(*h.battery.voltsPer30Days));
    if (h.radio.readings > 0 && h.radio.typical < kRadioWeak)
        marks << QStringLiteral("weak radio (%1 %)").arg(h.radio.typical);
    if (!h.collections.isEmpty()) {
        // Only the newest collection's drift counts; a drift that was not read gives no mark.
        const std::optional<qint64> last = h.collections.back().collection.clockDriftSeconds;
        if (last && std::llabs(*last) >= kClockOffSeconds)
            marks << QStringLiteral("clock %1").arg(drift(last));
    }
    return marks;
}

QStringList healthReport(const StationHealth &h)
{
    QStringList lines;
    lines << QStringLiteral("Station %1, %2 to %3: %4.")
                 .arg(h.loggerId, loggerTimeText(h.from), loggerTimeText(h.to),
                      count(h.records, QStringLiteral("record"), QStringLiteral("records")));
    if (h.records > 0)
        lines << QStringLiteral("First reading %1, last %2.").arg(loggerTimeText(h.firstReading), loggerTimeText(h.lastReading));

    // The interval is zero when no spacing between readings could be found, and then the gap
    // summary is left out.
    if (h.gaps.intervalSeconds > 0)
        lines << QStringLiteral("Logging interval %1; %2 (%3).")
                     .arg(duration(h.gaps.intervalSeconds),
                          count(h.gaps.gaps.size(), QStringLiteral("gap"), QStringLiteral("gaps")),
                          count(h.missingReadings, QStringLiteral("reading missing"), QStringLiteral("readings missing")));
    for (const RecordGap &g : h.gaps.gaps)
        lines << QStringLiteral("    no readings between %1 and %2: %3")
                     .arg(loggerTimeText(g.lastBefore), loggerTimeText(g.firstAfter),
                          count(g.missing, QStringLiteral("missing"), QStringLiteral("missing")));

    // This heading is written even when no runs were found, and then it names the minimum run
    // length.
    lines << (h.sensorRuns.isEmpty()
                  ? QStringLiteral("Sensors: no run of %1 or more records without a reading or out of range.")
                        .arg(kSensorRunMinimum)
                  : QStringLiteral("Sensors without a reading or out of range for %1 records or more:").arg(kSensorRunMinimum));
    for (const SensorRun &r : h.sensorRuns)
        lines << QStringLiteral("    %1 %2 from %3 to %4: %5")
                     .arg(readingName(r.reading), runKind(r.kind), loggerTimeText(r.from), loggerTimeText(r.to),
                          count(r.records, QStringLiteral("record"), QStringLiteral("records")));
    if (h.sensorRunsNotListed > 0)
        lines << QStringLiteral("    and %1 more").arg(count(h.sensorRunsNotListed, QStringLiteral("run"), QStringLiteral("runs")));

    if (h.battery.readings == 0) {
        lines << QStringLiteral("Battery: no reading.");
    } else {
        QString battery = QStringLiteral("Battery: lowest %1 at %2, last %3")
                              .arg(volts(h.battery.minimum), loggerTimeText(h.battery.minimumAt), volts(h.battery.last));
        // Without a trend the battery line ends after the last voltage.
        if (h.battery.voltsPer30Days)
            battery += QStringLiteral(", trend %1").arg(trend(*h.battery.voltsPer30Days));
        lines << battery + QLatin1Char('.');
    }
    lines << (h.radio.readings == 0 ? QStringLiteral("Radio signal: no reading.")
                                    : QStringLiteral("Radio signal: lowest %1 %, typical %2 %, highest %3 %.")
                                          .arg(h.radio.minimum)
                                          .arg(h.radio.typical)
                                          .arg(h.radio.maximum));

    lines << (h.collections.isEmpty() ? QStringLiteral("Collections: none.")
                                      : QStringLiteral("Logger clock at each collection (%1):")
                                            .arg(count(h.collections.size(), QStringLiteral("collection"),
                                                       QStringLiteral("collections"))));
    // Collection times go through the same format as logger times, with no zone conversion.
    for (const ArchivedCollection &c : h.collections)
        lines << QStringLiteral("    %1: %2, %3")
                     .arg(c.collection.collectedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm")), drift(c.collection.clockDriftSeconds),
                          count(c.count, QStringLiteral("record"), QStringLiteral("records")));
    return lines;
}
