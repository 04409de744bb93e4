#pragma once

#include <QString>

// A line for the progress display of a download: records done, rate and time left.
// "1234 of 15000 records, 950 records/s, 0:14 left"
QString downloadProgressText(int done, int total, qint64 elapsedMs);
