/*
 * Writes a logger's archived records for a time range to a readings CSV, either at a given path or
 * at one chosen in a save dialog that proposes a name built from the logger ID and the range. The
 * records stream from StationArchive::forEachRecord straight into a ReadingsCsvWriter, so they are
 * never gathered first. A failed archive read destroys the writer without calling finish() and
 * shows the archive's error in a message box. A failed finish() is told through
 * tellReadingsNotWritten.
 */
#include "archive/station_readings_export.h"

#include "archive/station_archive.h"
#include "ground/message_box.h"
#include "ground/operator.h"
#include "logview/readings_export.h"

#include <optional>

QString stationReadingsFileName(const QString &loggerId, const QDateTime &from, const QDateTime &to)
{
    // Every character other than a letter, digit or '-' becomes '_'; for example "SL 07/a" gives
    // "SL_07_a".
    QString id;
    for (const QChar c : loggerId)
        id += c.isLetterOrNumber() || c == QLatin1Char('-') ? c : QLatin1Char('_');
    // The day of the last reading the range takes in, not the day it ends before.
    const QDateTime last = to.addSecs(-60);
    // When the range is shorter than a minute, last falls before from and the from day is used for
    // both; an ID that yields no characters falls back to "station".
    return QStringLiteral("%1-%2-%3-readings.csv")
        .arg(id.isEmpty() ? QStringLiteral("station") : id, from.toString(QStringLiteral("yyMMdd")),
             (last < from ? from : last).toString(QStringLiteral("yyMMdd")));
}

bool writeStationReadingsCsv(Operator &op, StationArchive &archive, const QString &loggerId, const QDateTime &from,
                             const QDateTime &to, const QString &path)
{
    // Held in an optional so that reset() can destroy the writer on a failed read without
    // finishing it.
    std::optional<ReadingsCsvWriter> file(std::in_place, op);
    if (!file->open(path))
        return false;  // the channel has said why
    const bool read = archive.forEachRecord(loggerId, from, to, [&](const ArchivedRecord &r) {
        return file->add(r.loggerIndex, r.text);  // after a failed write, finish() tells it
    });
    // The archive's error text is taken before the writer is reset, so the message tells why the
    // read failed.
    if (!read) {
        // Dropped unfinished: no file, and an earlier one as it was.
        const QString why = archive.error();
        file.reset();
        op.messageBox(QStringLiteral("The readings of station %1 could not be read from the archive:\r%2\rNothing was "
                                     "exported; an earlier file of that name is unchanged.")
                          .arg(loggerId, why),
                      QStringLiteral("Export Readings"), MessageStyle::Critical);
        return false;
    }
    if (!file->finish()) {
        tellReadingsNotWritten(op, path);
        return false;
    }
    return true;
}

bool exportStationReadings(Operator &op, StationArchive &archive, const QString &loggerId, const QDateTime &from,
                           const QDateTime &to, const QString &folder)
{
    FileDialogRequest request;
    request.filter = QStringLiteral("CSV file (*.csv)|*.csv");
    request.flags = FileDialogFlag::OverwritePrompt | FileDialogFlag::HideReadOnly | FileDialogFlag::PathMustExist
                  | FileDialogFlag::Explorer | FileDialogFlag::LongNames;
    request.title = QStringLiteral("Export Readings");
    request.initialDir = folder;
    request.fileName = stationReadingsFileName(loggerId, from, to);
    request.cancelError = true;
    // No value, or an empty one, is a cancel: false is returned with nothing written and no
    // message shown.
    const std::optional<QString> chosen = op.saveFileDialog(request);
    if (!chosen || chosen->isEmpty())
        return false;
    return writeStationReadingsCsv(op, archive, loggerId, from, to, *chosen);
}
