#include "logview/log_readings.h"

#include "logs/log_record.h"

#include <QDateTime>

#include <charconv>
#include <cmath>

namespace {

// Decimals of a reading shown without a fixed precision of its own.
constexpr int kDefaultDecimals = 2;

// The value rounded to `decimals` places, as the double nearest to that decimal number. Doing it
// in floating point (rather than through text) is what lets 15001 records decode in
// milliseconds; the tests check every possible raw value against rounding through text.
double rounded(double value, int decimals)
{
    const double scale = decimals == 1 ? 10.0 : 100.0;
    return std::round(value * scale) / scale;
}

bool isCount(int reading) { return reading >= Reading::RainGauge && reading <= Reading::Rssi; }

int twoDigits(const QString &text, int at) { return 10 * (text[at].unicode() - u'0') + (text[at + 1].unicode() - u'0'); }

}  // namespace

ReadingValues readingValues(const RecordReadings &r)
{
    ReadingValues v;
    if (r.hasMoisture)
        for (int k = 0; k < ChannelCount; ++k)
            if (r.moisture[size_t(k)] != 0)
                v[size_t(Reading::Moisture1 + k)] = rounded(moisturePercent(r.moisture[size_t(k)]), kDefaultDecimals);
    if (r.hasTemperature)
        for (int k = 0; k < ChannelCount; ++k)
            if (r.temperature[size_t(k)] != 0)
                v[size_t(Reading::Temperature1 + k)] = rounded(temperatureDegrees(r.temperature[size_t(k)]), 1);
    v[Reading::RainGauge] = r.rg;
    v[Reading::Ps] = r.ps;
    v[Reading::Rssi] = r.rssi;
    // Single precision, at most seven significant digits: for 0.0 to 25.5 volts that is the
    // tenth itself.
    v[Reading::Battery] = rounded(double(batteryVolts(r.battery)), 1);
    return v;
}

QString readingNumber(int reading, double value)
{
    char buffer[32];
    return QString::fromLatin1(buffer, readingNumber(reading, value, buffer) - buffer);
}

char *readingNumber(int reading, double value, char *out)
{
    // The shortest text that reads back as the value, in fixed notation: the plain number form
    // without its blank.
    if (isCount(reading))
        return std::to_chars(out, out + 31, qint64(value)).ptr;
    if (value == 0)
        value = 0;  // no "-0"
    return std::to_chars(out, out + 31, value, std::chars_format::fixed).ptr;
}

QString readingCellUnit(int reading)
{
    if (reading < Reading::Temperature1 || reading == Reading::Rssi)
        return QStringLiteral("%");
    if (reading == Reading::Battery)
        return QStringLiteral("V");
    return {};
}

QString readingName(int reading)
{
    if (reading < Reading::Temperature1)
        return QStringLiteral("Moisture %1").arg(reading - Reading::Moisture1 + 1);
    if (reading < Reading::RainGauge)
        return QStringLiteral("Temperature %1").arg(reading - Reading::Temperature1 + 1);
    switch (reading) {
    case Reading::RainGauge: return QStringLiteral("Rain gauge");
    case Reading::Ps: return QStringLiteral("PS");
    case Reading::Rssi: return QStringLiteral("RSSI");
    default: return QStringLiteral("Battery");
    }
}

QString readingUnit(int reading)
{
    if (reading < Reading::Temperature1 || reading == Reading::Rssi)
        return QStringLiteral("%");
    if (reading < Reading::RainGauge)
        return QStringLiteral("°C");
    switch (reading) {
    case Reading::RainGauge: return QStringLiteral("count");
    case Reading::Battery: return QStringLiteral("V");
    default: return {};
    }
}

qint64 LoggedTime::msecsSinceEpoch() const { return QDateTime(date, time).toMSecsSinceEpoch(); }

std::optional<LoggedTime> loggedTime(const QString &d)
{
    if (d.size() != 10)
        return std::nullopt;
    for (const QChar c : d)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
    const QDate date(2000 + twoDigits(d, 0), twoDigits(d, 2), twoDigits(d, 4));
    const int hour = twoDigits(d, 6), minute = twoDigits(d, 8);
    if (!date.isValid() || hour > 23 || minute > 59)
        return std::nullopt;
    return LoggedTime{date, QTime(hour, minute)};
}
