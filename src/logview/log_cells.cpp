#include "logview/log_cells.h"

#include "ground/number_text.h"
#include "logs/log_record.h"

namespace {

// Decimals of a reading shown without a fixed precision of its own.
constexpr int kDefaultDecimals = 2;

QString dateText(const QString &d, const MonthTable &months)
{
    QString day = d.mid(4, 2);
    if (day.startsWith(QLatin1Char('0')))
        day.remove(0, 1);
    const int month = int(numericValue(d.mid(2, 2)));
    const QString name = month >= 1 && month <= 12 ? months[size_t(month)] : QStringLiteral("???");
    return day + QLatin1Char(' ') + name + QStringLiteral(" 20") + d.mid(0, 2);
}

QString timeText(const QString &d) { return d.mid(6, 2) + QLatin1Char('h') + d.right(2); }

}  // namespace

const LogRow &logColumnTitles()
{
    static const LogRow titles = {
        QStringLiteral("Log"),      QStringLiteral("ID"),       QStringLiteral("Date"),     QStringLiteral("Time"),
        QStringLiteral("Moist. 1"), QStringLiteral("Moist. 2"), QStringLiteral("Moist. 3"), QStringLiteral("Moist. 4"),
        QStringLiteral("Moist. 5"), QStringLiteral("Moist. 6"), QStringLiteral("Temp. 1"),  QStringLiteral("Temp. 2"),
        QStringLiteral("Temp. 3"),  QStringLiteral("Temp. 4"),  QStringLiteral("Temp. 5"),  QStringLiteral("Temp. 6"),
        QStringLiteral("RG"),       QStringLiteral("PS"),       QStringLiteral("RSSI"),     QStringLiteral("Battery")};
    return titles;
}

QString roundedText(double value, int decimals)
{
    return plainNumber(QString::number(value, 'f', decimals).toDouble());
}

LogRow logRowTexts(int index, const QString &record, const MonthTable &months)
{
    LogRow row;
    if (record.isEmpty())
        return row;
    const RecordReadings r = decodeRecord(record);
    row[0] = plainNumber(qint64(index) + 1);
    row[1] = r.id;
    row[2] = dateText(r.dateTime, months);
    row[3] = timeText(r.dateTime);
    if (r.hasMoisture)
        for (int k = 0; k < ChannelCount; ++k)
            if (r.moisture[size_t(k)] != 0)
                row[size_t(4 + k)] = roundedText(moisturePercent(r.moisture[size_t(k)]), kDefaultDecimals)
                                   + QLatin1Char('%');
    if (r.hasTemperature)
        for (int k = 0; k < ChannelCount; ++k)
            if (r.temperature[size_t(k)] != 0)
                row[size_t(10 + k)] = roundedText(temperatureDegrees(r.temperature[size_t(k)]), 1);
    row[16] = plainNumber(qint64(r.rg));
    row[17] = plainNumber(qint64(r.ps));
    row[18] = plainNumber(qint64(r.rssi)) + QLatin1Char('%');
    // Single precision, at most seven significant digits.
    row[19] = plainNumber(QString::number(double(batteryVolts(r.battery)), 'g', 7).toDouble()) + QLatin1Char('V');
    return row;
}
