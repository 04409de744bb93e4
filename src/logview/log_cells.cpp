/*
 * Turns one stored record into the texts of a grid row, and gives the column titles. logRowTexts
 * decodes the record, numbers the row from 1, formats the date and time from the YYMMDDhhmm field,
 * and fills each available reading with its unit.
 */
#include "logview/log_cells.h"

#include "ground/number_text.h"
#include "logs/log_record.h"
#include "logview/log_readings.h"

namespace {

QString dateText(const QString &d, const MonthTable &months)
{
    QString day = d.mid(4, 2);
    if (day.startsWith(QLatin1Char('0')))
        day.remove(0, 1);
    const int month = int(numericValue(d.mid(2, 2)));
    const QString name = month >= 1 && month <= 12 ? months[size_t(month)] : QStringLiteral("???");
    return day + QLatin1Char(' ') + name + QStringLiteral(" 20") + d.mid(0, 2);
}

// The same example gives "12h30".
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

LogRow logRowTexts(int index, const QString &record, const MonthTable &months)
{
    LogRow row;
    // An empty entry gives a row with every cell empty.
    if (record.isEmpty())
        return row;
    const RecordReadings r = decodeRecord(record);
    row[0] = plainNumber(qint64(index) + 1);
    row[1] = r.id;
    row[2] = dateText(r.dateTime, months);
    row[3] = timeText(r.dateTime);
    const ReadingValues values = readingValues(r);
    for (int k = 0; k < Reading::Count; ++k)
        if (const std::optional<double> v = values[size_t(k)])
            row[size_t(FirstReadingColumn + k)] = (*v < 0 ? QString() : QStringLiteral(" ")) + readingNumber(k, *v)
                                                + readingCellUnit(k);
    return row;
}
