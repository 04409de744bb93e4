#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One collection of a logger: what the program learned when it downloaded the logger's records,
// and what it did with them afterwards.
struct Collection {
    QString loggerId;       // the ID as the window shows it; the archive keeps records per ID
    QDateTime collectedAt;  // the PC's time of the download
    QString identity;       // the rest of what the logger told of itself
    QString firmware;
    std::optional<qint64> clockDriftSeconds;  // logger minus PC, when it was read
    QString logFile;        // the log file written for this set, or empty
    bool uploaded = false;
    bool erased = false;
};

// A collection as the archive holds it.
struct ArchivedCollection {
    qint64 id = 0;
    Collection collection;
    int count = 0;           // records in the set, as handed to the archive
    int firstIndex = 0;      // the index of its first record in the logger
    int lastIndex = -1;      // firstIndex + count - 1
    int added = 0;           // records the archive did not hold before
    int alreadyHeld = 0;     // records it held already, from this or an earlier collection
    int conflicting = 0;     // added records that share their logger time with another record
    QString lastRecord;      // the text of the set's last record; empty in an archive made before it was kept
};
