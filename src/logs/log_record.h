#pragma once

#include <QString>

#include <array>

// A log record is the logger's whole record reply, kept as text:
//   @LOAD,<ID>,<YYMMDDhhmm>,<24 hex: 6 x moisture>,<12 hex: 6 x temperature>,<12 hex: status>#
// Hex digits are "0"-"9" and "A"-"F"; anything else counts as 0. Decoding never fails: missing
// fields are empty and read as 0.

namespace RecordField {
constexpr qint16 Id = 2;
constexpr qint16 DateTime = 3;
constexpr qint16 Moisture = 4;
constexpr qint16 Temperature = 5;
constexpr qint16 Status = 6;
}  // namespace RecordField

constexpr int MoistureFieldLength = 24;
constexpr int TemperatureFieldLength = 12;
constexpr int ChannelCount = 6;

// Two hex characters to 0..255. Only the first and the last character of the text count
// ("7" gives 119, "ABC" gives 172); an empty text gives 0.
qint16 HexPairValue(const QString &text);

// The 16-bit value written by the four characters from `offset` (0-based) on; characters beyond
// the end of the text read as empty.
int hexWordAt(QStringView text, qsizetype offset);
// The 8-bit value written by the two characters from `offset` on.
int hexByteAt(QStringView text, qsizetype offset);

// The raw readings of one record.
struct RecordReadings {
    QString id;        // field 2, unchanged
    QString dateTime;  // field 3, unchanged
    bool hasMoisture = false;     // the moisture field is exactly 24 characters
    std::array<int, ChannelCount> moisture{};     // 0..65535, 0 = no reading
    bool hasTemperature = false;  // the temperature field is exactly 12 characters
    std::array<int, ChannelCount> temperature{};  // 0..255, 0 = no reading
    int ps = 0;       // 0..32767 (top bit cleared)
    int rg = 0;       // 0..65535
    int rssi = 0;     // 0..255
    int battery = 0;  // 0..255, tenths of a volt
};

// The record must not be empty (empty store entries are skipped by every reader).
RecordReadings decodeRecord(const QString &record);

// The readings in their units.
double moisturePercent(int raw);       // 100 - raw / 327.67; raw 0 means no reading
double temperatureDegrees(int raw);    // raw / 5; raw 0 means no reading
float batteryVolts(int raw);           // raw / 10, single precision
