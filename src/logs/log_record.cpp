#include "logs/log_record.h"

#include "ground/protocol.h"

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return 0;
}

}  // namespace

qint16 HexPairValue(const QString &text)
{
    if (text.isEmpty())
        return 0;
    return static_cast<qint16>(16 * hexDigit(text.front()) + hexDigit(text.back()));
}

int hexByteAt(const QString &text, qsizetype offset)
{
    return HexPairValue(text.mid(offset, 2));
}

int hexWordAt(const QString &text, qsizetype offset)
{
    return 256 * hexByteAt(text, offset) + hexByteAt(text, offset + 2);
}

RecordReadings decodeRecord(const QString &record)
{
    RecordReadings r;
    r.id = ExtractParm(record, RecordField::Id);
    r.dateTime = ExtractParm(record, RecordField::DateTime);

    const QString moisture = ExtractParm(record, RecordField::Moisture);
    r.hasMoisture = moisture.size() == MoistureFieldLength;
    if (r.hasMoisture)
        for (int k = 0; k < ChannelCount; ++k)
            r.moisture[k] = hexWordAt(moisture, 4 * k);

    const QString temperature = ExtractParm(record, RecordField::Temperature);
    r.hasTemperature = temperature.size() == TemperatureFieldLength;
    if (r.hasTemperature)
        for (int k = 0; k < ChannelCount; ++k)
            r.temperature[k] = hexByteAt(temperature, 2 * k);

    const QString status = ExtractParm(record, RecordField::Status);
    r.ps = hexWordAt(status, 0) & 0x7FFF;
    r.rg = hexWordAt(status, 4);
    r.rssi = hexByteAt(status, 8);
    r.battery = hexByteAt(status, 10);
    return r;
}

double moisturePercent(int raw) { return 100.0 - raw / 327.67; }

double temperatureDegrees(int raw) { return raw / 5.0; }

float batteryVolts(int raw) { return static_cast<float>(raw) / 10.0f; }
