#pragma once

#include "archive/collection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class StationArchive;

// Log files written earlier (by this program, the collector, or copied off another computer) brought
// into the station archive. The logger comes from the file's upload name, never from a guess: a
// file named otherwise is skipped and said so. Each file is one collection, merged in a transaction
// of its own, so a file is in the archive whole or not at all, and a file read twice adds nothing.

enum class FileImportOutcome {
    Added,        // the archive took records of it it did not hold
    AlreadyHeld,  // it held every one: nothing was written
    Skipped,      // not a file to import: its name gives no logger, or it holds no logs
    Failed,       // it could not be read, a line of it is no log record, or the archive failed
};

struct FileImportResult {
    QString path;
    QString loggerId;  // empty when the name gives none
    FileImportOutcome outcome = FileImportOutcome::Failed;
    int records = 0;      // the logs in the file (empty lines, records never received, left out)
    int added = 0;        // logs the archive did not hold before
    int alreadyHeld = 0;  // logs it held already
    int conflicting = 0;  // added logs that share their logger time with a different one
    QString why;          // Skipped and Failed: the reason, for the operator
    bool archiveFailed = false;  // Failed because the archive could not be used: nothing more can go in
};

// A log file read for the archive.
struct LogFileSet {
    QString path;
    QString loggerId;
    QDateTime collectedAt;  // the time in the name, else the file's modification time
    QStringList records;    // line by line; an empty line is a record never received
    int count = 0;          // the lines that hold a record

    // The collection it makes: identity and firmware are not in a log file.
    Collection collection() const;
};

struct FolderImportProgress {
    int filesDone = 0;
    int filesTotal = 0;
    QString file;  // the name of the file read next; empty once all are done
    qint64 recordsAdded = 0;
    qint64 recordsHeld = 0;
    const FileImportResult *lastDone = nullptr;  // the file handled just before, when there is one
};

// Told before each file and once at the end; false stops the import before the next file.
using FolderImportProgressFn = std::function<bool(const FolderImportProgress &)>;

struct FolderImportSummary {
    QString folder;
    QString archivePath;
    int filesFound = 0;               // the folder's CSV files
    QList<FileImportResult> files;    // those handled, in order (not the one the archive failed on)
    QString error;         // the folder could not be read, or the archive stopped the import
    bool archiveStopped = false;      // the archive could not be used: files after the last were not read
    bool cancelled = false;           // the operator stopped it: files after the last were not read

    int count(FileImportOutcome outcome) const;
    qint64 recordsAdded() const;
    qint64 recordsHeld() const;
    qint64 recordsConflicting() const;
    int notRead() const { return filesFound - int(files.size()); }
    // Every file was read to its end and is in the archive, or was skipped for its name or emptiness.
    bool complete() const;
};

// The sentence for `n` logs added beside a different log of the same logger time.
QString conflictsText(qint64 n);
// What the operator is told of a file on one line, name first: "G0_... : 57 logs of logger 60001,
// 57 added".
QString fileImportLine(const FileImportResult &result);
// The summary of a folder's import, for a message box: a line of totals, then the files that were
// skipped or failed.
QString folderImportText(const FolderImportSummary &summary);

class LogFileImport {
public:
    explicit LogFileImport(StationArchive &archive) : m_archive(archive) {}

    // Reads a log file through the program's file channel. Nothing when the file is not one to
    // import: `result` then says why (Skipped or Failed); else it names the logger and the count.
    static std::optional<LogFileSet> read(const QString &path, FileImportResult *result);

    // The CSV files of a folder (any case of ".csv", no subfolders), in the order of the time in
    // their names (the modification time for a name without one), then by name. Nothing, with
    // `error` set, when the folder cannot be read.
    static std::optional<QStringList> logFiles(const QString &folder, QString *error);

    // How many logs of a set the archive holds; nothing, with the archive's error, when it fails.
    std::optional<int> held(const LogFileSet &set);
    // Merges a set read; a set whose every log is held already writes nothing.
    FileImportResult merge(const LogFileSet &set);
    FileImportResult importFile(const QString &path);
    FolderImportSummary importFolder(const QString &folder, const FolderImportProgressFn &progress = {});

private:
    StationArchive &m_archive;
};
