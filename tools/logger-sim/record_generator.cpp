/*
 * Builds seeded, repeatable log records and can then spoil some of them. generateRecords draws the
 * starting state of the station from one Mersenne Twister and then steps it once per record, so
 * each record depends on every draw before it; the same seed, count, id and start give the same
 * records, and a shorter count gives a prefix of a longer one. Each record is "@LOAD", the id, a
 * yyMMddHHmm date and three fixed-width hex fields, comma-separated and ending in "#".
 * addStationFaults splits those records at the commas and changes single fields in place.
 */
#include "record_generator.h"

#include <array>
#include <cmath>
#include <functional>
#include <random>

namespace {

void appendHex(QByteArray &out, unsigned value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Writes the most significant digit first and keeps only the low 4·digits bits: appendHex(out,
    // 0x1A2, 2) appends "A2".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.append(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::vector<QByteArray> generateRecords(quint32 seed, int count, const QByteArray &id, const QDateTime &start)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> jitter(0.0, 1.0);

    std::array<double, 6> moisture{};  // per cent
    for (int k = 0; k < 6; ++k)
        moisture[k] = 22.0 + 3.0 * k + 4.0 * unit(rng);
    // The draws here and in the loop come in a fixed order; adding, removing or reordering one
    // changes every record after it for the same seed.
    const bool sixthConnected = unit(rng) < 0.7;  // an empty socket reads 0: no reading
    double rainCount = std::floor(200 * unit(rng));
    double ps = 12000 + 4000 * unit(rng);
    double battery = 12.4;
    int rainLeft = 0;  // quarter hours of rain still to come

    std::vector<QByteArray> records;
    records.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const QDateTime at = start.addSecs(qint64(i) * 15 * 60);
        const double hour = at.time().hour() + at.time().minute() / 60.0;
        const double day = std::sin((hour - 9.0) / 24.0 * 2 * M_PI);  // warmest mid-afternoon

        // Rain starts with chance 0.004 per quarter hour while dry and, since int(16·u) is 0 to
        // 15, lasts 4 to 19 records.
        if (rainLeft == 0 && unit(rng) < 0.004)
            rainLeft = 4 + int(16 * unit(rng));
        const bool raining = rainLeft > 0;
        if (raining) {
            --rainLeft;
            rainCount += std::floor(1 + 4 * unit(rng));
        }

        QByteArray record = "@LOAD," + id + ',' + at.toString(QStringLiteral("yyMMddHHmm")).toLatin1() + ',';
        for (int k = 0; k < 6; ++k) {
            const double depthDamping = 1.0 / (1 + k);
            moisture[k] += raining ? 1.5 * depthDamping * unit(rng) : -0.004 * depthDamping;
            moisture[k] = std::clamp(moisture[k] + 0.02 * jitter(rng), 5.0, 60.0);
            // The raw value falls as moisture rises: 30 % gives 70·327.67 = 22936.9, rounded to
            // 22937 = "5999". The 5–60 clamp keeps it between 13107 and 31129, so only the
            // unconnected sixth channel reads 0.
            unsigned raw = unsigned(std::lround((100.0 - moisture[k]) * 327.67));
            if (k == 5 && !sixthConnected)
                raw = 0;
            appendHex(record, raw, 4);
        }
        record += ',';
        for (int k = 0; k < 6; ++k) {
            // The daily swing is 7/(1+1.5k) degrees, 7 at the top channel and 1 at k = 4; the
            // field holds degrees·5 clamped to 1–255, so 14.0 °C is written "46".
            const double degrees = 14.0 + (7.0 / (1 + 1.5 * k)) * day + 0.1 * jitter(rng);
            appendHex(record, unsigned(std::clamp(std::lround(degrees * 5), 1L, 255L)), 2);
        }
        record += ',';
        ps = std::clamp(ps + 40 * jitter(rng), 0.0, 32767.0);
        const unsigned psFlag = unit(rng) < 0.1 ? 0x8000u : 0u;  // the top bit is not part of PS
        // PS is clamped to 0–32767 above, so the flag bit never overlaps the value.
        appendHex(record, unsigned(ps) | psFlag, 4);
        appendHex(record, unsigned(std::fmod(rainCount, 65536.0)), 4);
        appendHex(record, unsigned(std::clamp(38 + 6 * jitter(rng), 5.0, 99.0)), 2);
        battery += day > 0.2 ? 0.01 : -0.004;
        battery = std::clamp(battery, 11.6, 12.9);
        // Battery is written in tenths of a volt: the starting 12.4 V gives 124 = "7C".
        appendHex(record, unsigned(std::lround(battery * 10)), 2);
        record += '#';
        records.push_back(std::move(record));
    }
    return records;
}

void addStationFaults(std::vector<QByteArray> &records)
{
    const size_t n = records.size();
    // Fields are 0 "@LOAD", 1 id, 2 date, 3 moisture, 4 temperature, 5 the rest; indices past the
    // end and records with too few fields are left alone.
    auto edit = [&](size_t index, int field, const std::function<void(QByteArray &)> &change) {
        if (index >= n)
            return;
        QList<QByteArray> fields = records[index].split(',');
        if (fields.size() > field)
            change(fields[field]);
        records[index] = fields.join(',');
    };
    // Characters 4–7 of the moisture field are the second channel; with 57 records this zeroes
    // records 19 to 23, and with fewer than 10 records none.
    for (size_t i = n / 3; i < n / 3 + n / 10; ++i)
        edit(i, 3, [](QByteArray &moisture) { moisture.replace(4, 4, "0000"); });
    edit(n / 2, 4, [](QByteArray &temperature) { temperature.chop(1); });
    // Characters 2–3 of yyMMddHHmm are the month; with 57 records this spoils record 38, while the
    // short temperature is in record 28.
    edit(2 * n / 3, 2, [](QByteArray &date) { date.replace(2, 2, "13"); });
}
