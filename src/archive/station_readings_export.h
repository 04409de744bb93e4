#pragma once

#include <QDateTime>
#include <QString>

class Operator;
class StationArchive;

// "Export Readings…" of a station's range of history: the archive's records of the logger from
// `from` up to `to`, in time order, in the readings file of a set (see readings_export.h). The Log
// column holds each record's place in the logger when it was collected.

// Writes the file; true when it is in place. Failures have been told: a file that cannot be
// written, or records that cannot be read (then nothing is exported either, and an earlier file
// of that name is unchanged).
bool writeStationReadingsCsv(Operator &op, StationArchive &archive, const QString &loggerId, const QDateTime &from,
                             const QDateTime &to, const QString &path);

// Asks for the file in a save dialog (starting in `folder`, proposing a name of the station and
// the range) and writes it. True when written; a cancel writes nothing and says nothing.
bool exportStationReadings(Operator &op, StationArchive &archive, const QString &loggerId, const QDateTime &from,
                           const QDateTime &to, const QString &folder);

// The name proposed: "<logger>-<from>-<to>-readings.csv", the days as yyMMdd, and the ID's
// characters that do not belong in a file name as "_".
QString stationReadingsFileName(const QString &loggerId, const QDateTime &from, const QDateTime &to);
