#pragma once

#include "archive/station_archive.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a station's archived records tell of its health over a range of time: holes in the
// logging, sensors that give no reading or read out of range for a while, the battery, the radio
// signal, and the logger's clock at each collection. Computed in one pass over the records, which
// are never all held at once.

// A channel is marked for a run of at least this many consecutive records (an hour at the usual
// 15 minutes): one odd reading is noise, a run is a sensor to look at.
constexpr int kSensorRunMinimum = 4;
// Moisture below 0 % (a raw value above 32767) is out of range: that half of the scale is not a
// moisture a soil can have.
constexpr int kMoistureRawMaximum = 32767;
// Temperature at the top of its scale, 51.0 °C (raw 255), is out of range: a buried sensor never
// gets there, a shorted or broken one stays there.
constexpr int kTemperatureRawMaximum = 254;
// At most this many runs are listed; the others are counted.
constexpr int kSensorRunsListed = 200;

// A run of consecutive records in which one channel gave no reading (raw 0) or read out of range.
// A record whose field has the wrong length ends the runs of that field's channels.
struct SensorRun {
    enum class Kind { NoReading, OutOfRange };
    int reading = 0;  // Reading::Moisture1 .. Reading::Temperature1 + 5
    Kind kind = Kind::NoReading;
    QDateTime from;   // the logger time of its first record
    QDateTime to;     // and of its last
    qint64 records = 0;
    bool operator==(const SensorRun &) const = default;
};

// The battery's volts, from the records that read it (a record without a status field reads 0 V,
// which is no reading).
struct BatteryHealth {
    qint64 readings = 0;
    double minimum = 0;
    QDateTime minimumAt;  // the first time it was that low
    double last = 0;
    // The least-squares slope of the volts over time, per 30 days; nothing with fewer than two
    // reading times.
    std::optional<double> voltsPer30Days;
};

// The radio signal (RSSI, as the table shows it), from the same records as the battery.
struct RadioHealth {
    qint64 readings = 0;
    int minimum = 0;
    int typical = 0;  // the median
    int maximum = 0;
};

struct StationHealth {
    QString loggerId;
    QDateTime from;  // the range looked at: logger times from `from` up to, not including, `to`
    QDateTime to;
    qint64 records = 0;
    QDateTime firstReading;
    QDateTime lastReading;
    GapReport gaps;
    qint64 missingReadings = 0;  // in all the gaps
    QList<SensorRun> sensorRuns;  // in the order they began
    qint64 sensorRunsNotListed = 0;
    BatteryHealth battery;
    RadioHealth radio;
    // Every collection of the logger, with the clock drift read at it.
    QList<ArchivedCollection> collections;
};

// The health of a logger's records from `from` up to `to`. Nothing when the archive cannot be
// read (see archive.error()).
std::optional<StationHealth> stationHealth(StationArchive &archive, const QString &loggerId, const QDateTime &from,
                                           const QDateTime &to);

// Ranges of a station's history, up to and including its last reading (empty without readings).
struct ReadingRange {
    QDateTime from;
    QDateTime to;  // not included
};
ReadingRange wholeHistory(const StationSummary &station);
// Its last `days` days of readings, or its whole history when that is shorter.
ReadingRange lastDays(const StationSummary &station, int days);
ReadingRange lastYear(const StationSummary &station);

// Marks that flag the health in the list of stations: holes, sensors, a low or falling battery,
// a weak radio signal, a clock off at the last collection. Empty when nothing is to be flagged.
constexpr double kBatteryLowVolts = 11.5;
constexpr double kBatteryFallingVoltsPer30Days = -0.1;
constexpr int kRadioWeak = 20;
constexpr qint64 kClockOffSeconds = 5 * 60;
QStringList healthMarks(const StationHealth &health);

// The health in full, for the station's detail: one line per fact, the gaps and runs listed.
QStringList healthReport(const StationHealth &health);
