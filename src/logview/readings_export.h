#pragma once

#include "logs/file_channel.h"

#include <QByteArray>
#include <QString>

class LogStore;
class MainControls;
class Operator;
struct AppSettings;

// "Export Readings…": the decoded readings of the current set as a CSV file for spreadsheets and
// analysis tools (RFC 4180, UTF-8, CR LF). A header row, then one row per record: its place in
// the set, its ID, its time in ISO 8601 local form, and one column per reading with the unit in
// the header. Numbers use "." whatever the locale and are the table's numbers; a cell the table
// leaves empty stays empty, and so does the time of a record whose date cannot be read. Entries
// of the set that hold no record have no row.

QByteArray readingsCsvHeader();
// Appends the row of store entry `index` (0-based) to `out`, without the line end. The record
// must not be empty.
void appendReadingsCsvRow(QByteArray &out, int index, const QString &record);

// A readings file being written through the file channel (temporary file, then rename): the header
// when it opens, a row per add(), and the file in its place at finish(). Dropped unfinished, it
// leaves no file, and an earlier file of that name as it was.
class ReadingsCsvWriter {
public:
    explicit ReadingsCsvWriter(Operator &op) : m_file(op) {}
    // False when the file cannot be made (the file channel has told why).
    bool open(const QString &path);
    // The row of a record (not empty) whose place is `index` (0-based). False once a write failed.
    bool add(int index, const QString &record);
    // True when every row is in the file and the file in its place. Failures are not told.
    bool finish();

private:
    FileChannel m_file;
    QByteArray m_row;
    bool m_written = true;
};

// What a failed export says: nothing was exported and an earlier file is unchanged.
void tellReadingsNotWritten(Operator &op, const QString &path);

// Writes the set to `path` through the file channel (temporary file, then rename), so a failed
// write leaves an earlier file as it was. True when written; failures have been told.
bool writeReadingsCsv(Operator &op, const LogStore &store, const QString &path);

// Asks for the file in a save dialog (starting in the data folder, which it does not change) and
// writes it. True when written; a cancel writes nothing and says nothing.
bool ExportReadings(Operator &op, const AppSettings &settings, const LogStore &store,
                    const MainControls &controls);
