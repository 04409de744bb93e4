#pragma once

#include <QByteArray>
#include <QDateTime>

#include <vector>

// Realistic log records, the same for the same seed: six soil moisture channels that dry out
// slowly and jump after rain, six soil temperatures that follow the day (less so deeper down),
// a rain-gauge count, a 15-bit PS value, radio signal strength and a battery charged by day.
// One record every 15 minutes from `start`.
std::vector<QByteArray> generateRecords(quint32 seed, int count, const QByteArray &id, const QDateTime &start);
