// A record as the logger sends it (single-byte text) into the cells of the log table.
#include "logs/log_record.h"
#include "logs/log_store.h"
#include "logview/log_cells.h"
#include "logview/log_table_model.h"

#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {

const MonthTable kMonths = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A number in the plain form: one blank before a value that is not negative, a minus sign before one
// that is, then digits with at most one "." between them.
bool plainNumberText(const QString &text)
{
    if (text.size() < 2 || (text[0] != QLatin1Char(' ') && text[0] != QLatin1Char('-')))
        return false;
    bool point = false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('.') && !point && i > 1 && i + 1 < text.size())
            point = true;
        else if (!text[i].isDigit())
            return false;
    }
    return true;
}

bool readingText(const QString &cell, QLatin1Char unit)
{
    if (unit == QLatin1Char('\0'))
        return plainNumberText(cell);
    return cell.endsWith(unit) && plainNumberText(cell.chopped(1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString record = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const LogRow row = logRowTexts(41, record, kMonths);
    if (record.isEmpty()) {
        for (const QString &cell : row)
            fuzzCheck(cell.isEmpty(), "an empty record gives an empty row");
        return 0;
    }
    fuzzCheck(row[0] == QLatin1String(" 42"), "log number");
    const RecordReadings r = decodeRecord(record);
    fuzzCheck(row[1] == r.id, "ID unchanged");
    for (int k = 0; k < ChannelCount; ++k) {
        const QString &moisture = row[size_t(4 + k)];
        fuzzCheck(moisture.isEmpty() == (!r.hasMoisture || r.moisture[size_t(k)] == 0), "moisture cell present");
        fuzzCheck(moisture.isEmpty() || readingText(moisture, QLatin1Char('%')), "moisture text");
        const QString &temperature = row[size_t(10 + k)];
        fuzzCheck(temperature.isEmpty() == (!r.hasTemperature || r.temperature[size_t(k)] == 0),
                  "temperature cell present");
        fuzzCheck(temperature.isEmpty() || readingText(temperature, QLatin1Char('\0')), "temperature text");
    }
    fuzzCheck(r.ps >= 0 && r.ps <= 32767 && r.rg >= 0 && r.rg <= 65535, "status words in range");
    fuzzCheck(readingText(row[16], QLatin1Char('\0')) && readingText(row[17], QLatin1Char('\0')), "RG and PS");
    fuzzCheck(readingText(row[18], QLatin1Char('%')) && readingText(row[19], QLatin1Char('V')), "RSSI and battery");

    // The table shows the same texts, row 1 for the first entry.
    static LogStore store;  // 15001 entries: made once, not for every input
    store.setEntry(0, record);
    store.setCount(1);
    LogTableModel model(store, kMonths);
    const LogRow first = logRowTexts(0, record, kMonths);
    for (int c = 0; c < LogColumnCount; ++c)
        fuzzCheck(model.cellText(0, c) == first[size_t(c)], "table cell as decoded");
    return 0;
}
