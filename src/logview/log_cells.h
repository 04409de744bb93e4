#pragma once

#include <QString>

#include <array>

// The texts of one row of the log table: the log number, ID, date, time, six moistures, six
// temperatures, RG, PS, RSSI and battery, each readable as shown to the operator.
constexpr int LogColumnCount = 20;
constexpr int FirstReadingColumn = 4;  // "Moist. 1"; the readings follow in their own order
using LogRow = std::array<QString, LogColumnCount>;
using MonthTable = std::array<QString, 13>;

// The column titles.
const LogRow &logColumnTitles();

// The row for store entry `index` (0-based). An empty record gives a fully empty row.
LogRow logRowTexts(int index, const QString &record, const MonthTable &months);
