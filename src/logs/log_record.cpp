/*
 * Decodes a logger record's text into raw readings and converts raw readings into units. Hex bytes
 * and words are read straight off string views, so decodeRecord splits the record once and reads
 * each field in place.
 */
#include "logs/log_record.h"

#include <algorithm>

namespace {

// Only digits and upper-case A to F count; lower-case letters and anything else give 0.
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

int hexByteAt(QStringView text, qsizetype offset)
{
    // As HexPairValue of the (up to) two characters from `offset`, without making that text.
    const qsizetype n = std::min<qsizetype>(2, text.size() - offset);
    // An offset at or past the end gives 0. With one character left it is read as both digits, so
    // "ABC" at offset 2 gives 204.
    if (offset < 0 || n <= 0)
        return 0;
    return 16 * hexDigit(text[offset]) + hexDigit(text[offset + n - 1]);
}

int hexWordAt(QStringView text, qsizetype offset)
{
    // For example, "1A2B" gives 256 * 26 + 43 = 6699.
    return 256 * hexByteAt(text, offset) + hexByteAt(text, offset + 2);
}

RecordReadings decodeRecord(const QString &record)
{
    // The fields as ExtractParm numbers them, found in one pass: the last character (the "#")
    // ends the last field.
    std::array<QStringView, RecordField::Status> fields;
    const QStringView body = QStringView(record).chopped(record.isEmpty() ? 0 : 1);
    qsizetype start = 0;
    for (QStringView &f : fields) {
        // For body "@LOAD,X", "X" takes field 2 and sets start to 8, past the 7-character body, so
        // fields 3 to 6 stay empty.
        if (start > body.size())
            break;  // no comma left: the rest are empty
        qsizetype comma = body.indexOf(QLatin1Char(','), start);
        if (comma < 0)
            comma = body.size();
        f = body.mid(start, comma - start);
        start = comma + 1;
    }
    auto field = [&](qint16 n) { return fields[size_t(n - 1)]; };

    RecordReadings r;
    r.id = field(RecordField::Id).toString();
    r.dateTime = field(RecordField::DateTime).toString();

    const QStringView moisture = field(RecordField::Moisture);
    r.hasMoisture = moisture.size() == MoistureFieldLength;
    if (r.hasMoisture)
        for (int k = 0; k < ChannelCount; ++k)
            r.moisture[k] = hexWordAt(moisture, 4 * k);

    const QStringView temperature = field(RecordField::Temperature);
    r.hasTemperature = temperature.size() == TemperatureFieldLength;
    if (r.hasTemperature)
        for (int k = 0; k < ChannelCount; ++k)
            r.temperature[k] = hexByteAt(temperature, 2 * k);

    const QStringView status = field(RecordField::Status);
    // The status field holds PS at 0, RG at 4, RSSI at 8 and battery at 10.
    r.ps = hexWordAt(status, 0) & 0x7FFF;
    r.rg = hexWordAt(status, 4);
    r.rssi = hexByteAt(status, 8);
    r.battery = hexByteAt(status, 10);
    return r;
}

// 327.67 is 32767 / 100, so raw 32767 gives 0 and raw 16384 gives about 50.0.
double moisturePercent(int raw) { return 100.0 - raw / 327.67; }

double temperatureDegrees(int raw) { return raw / 5.0; }

float batteryVolts(int raw) { return static_cast<float>(raw) / 10.0f; }
