#pragma once

#include <QByteArray>
#include <QDateTime>

#include <vector>

// Realistic log records, the same for the same seed: six soil moisture channels that dry out
// slowly and jump after rain, six soil temperatures that follow the day (less so deeper down),
// a rain-gauge count, a 15-bit PS value, radio signal strength and a battery charged by day.
// One record every 15 minutes from `start`.
std::vector<QByteArray> generateRecords(quint32 seed, int count, const QByteArray &id, const QDateTime &start);

// The faults of a station in trouble, written into records made above (for n records): moisture 2
// reads 0 (no reading) from record n/3 for n/10 records, record n/2 has a temperature field one
// digit short, and record 2n/3 has a date with month 13.
void addStationFaults(std::vector<QByteArray> &records);
