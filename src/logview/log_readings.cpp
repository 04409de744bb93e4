#include "logview/log_readings.h"

#include "logger/number_text.h"
#include "logs/log_record.h"

#include <QDateTime>

namespace {

// Decimals of a reading shown without a fixed precision of its own.
constexpr int kDefaultDecimals = 2;

double rounded(double value, int decimals) { return QString::number(value, 'f', decimals).toDouble(); }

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
    // Single precision, at most seven significant digits.
    v[Reading::Battery] = QString::number(double(batteryVolts(r.battery)), 'g', 7).toDouble();
    return v;
}

QString readingNumber(int reading, double value)
{
    const QString text = isCount(reading) ? plainNumber(qint64(value)) : plainNumber(value);
    return text.startsWith(QLatin1Char(' ')) ? text.mid(1) : text;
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

QString LoggedTime::iso() const
{
    return date.toString(Qt::ISODate) + QLatin1Char('T') + time.toString(Qt::ISODate);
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
