#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <array>
#include <optional>

struct RecordReadings;

// The readings of one record as numbers, exactly as the log table shows them: the same rounding,
// and no value where the table leaves a cell empty. The table, the plots and the readings export
// all take their numbers from here.
namespace Reading {
constexpr int Moisture1 = 0;     // .. Moisture1 + 5
constexpr int Temperature1 = 6;  // .. Temperature1 + 5
constexpr int RainGauge = 12;
constexpr int Ps = 13;
constexpr int Rssi = 14;
constexpr int Battery = 15;
constexpr int Count = 16;
}  // namespace Reading

using ReadingValues = std::array<std::optional<double>, Reading::Count>;

ReadingValues readingValues(const RecordReadings &r);

// A reading's number without the leading blank and the unit: "69.48", "-22.07", "58", "12.3".
QString readingNumber(int reading, double value);
// The same written at `out` (room for 32 characters); returns the end.
char *readingNumber(int reading, double value, char *out);

// The unit the table writes after the number ("%", "V"), or nothing.
QString readingCellUnit(int reading);

// A name for people ("Moisture 3", "Rain gauge") and the unit of the value ("%", "°C", "count",
// "V"; empty for PS, whose meaning the logger does not tell).
QString readingName(int reading);
QString readingUnit(int reading);

// The time of a reading, from the YYMMDDhhmm date-time field; nothing unless the field is ten
// digits that make a real date (2000-2099) and time of day.
struct LoggedTime {
    QDate date;
    QTime time;
    qint64 msecsSinceEpoch() const;  // the same wall-clock time in the local time zone
};
std::optional<LoggedTime> loggedTime(const QString &dateTime);
