#pragma once

#include "archive/collection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

// What a merge did with the records of one collection.
struct MergeResult {
    bool ok = false;
    QString error;  // why nothing was added, when not ok
    qint64 collectionId = 0;
    int added = 0;        // records the archive did not hold before
    int alreadyHeld = 0;  // records it held already (the same text from the same logger)
    int conflicting = 0;  // added records that share their logger time with a different record
    int undated = 0;      // added records whose time cannot be read
};

// One record as the archive keeps it.
struct ArchivedRecord {
    QString text;        // as the logger sent it: the log file's line
    QDateTime loggedAt;  // the logger's clock (see StationArchive)
    int loggerIndex = 0;
    qint64 collectionId = 0;
    bool conflict = false;  // another record claims the same logger time
};

// One line of the list of stations.
struct StationSummary {
    QString loggerId;
    qint64 records = 0;    // with a readable time
    qint64 undated = 0;    // without one
    qint64 conflicts = 0;  // records flagged as conflicting
    QDateTime firstReading;
    QDateTime lastReading;
    qint64 lastCollectionId = 0;
    QDateTime lastCollectedAt;
};

struct RecordGap {
    QDateTime lastBefore;  // the last reading before the gap
    QDateTime firstAfter;  // the first reading after it
    qint64 missing = 0;    // readings the logging interval would have put between them
};

struct GapReport {
    qint64 intervalSeconds = 0;  // the logging interval the gaps were measured with
    QList<RecordGap> gaps;
};

// The archive of every record collected, per logger ID, in one SQLite file. Each collection is
// merged in one transaction: the file holds all of a set or none of it, whatever happens to the
// process or the machine, so the journal and the log file stay the place of a set's records until
// addCollection() said ok.
//
// Logger times are the logger's wall clock, which has no time zone: they go in and come out as
// QDateTime in UTC holding that wall-clock date and time, and for a range only the date and time
// of `from` and `to` count, never their zone.
//
// A locked archive (another program writing to it) makes a call fail within a fraction of a second
// with a message that says so, never wait; a damaged file is named as such and never written to.
class StationArchive {
public:
    // Called during a merge with the records handled so far and the set's size.
    using MergeProgress = std::function<void(int done, int total)>;

    StationArchive();
    ~StationArchive();
    StationArchive(const StationArchive &) = delete;
    StationArchive &operator=(const StationArchive &) = delete;

    // Opens the archive at `path`, making it and its folder when missing, and brings an archive
    // of an older version up to this one. False, with error(), when it cannot be used: locked,
    // damaged, written by a newer version, or not an archive at all. A file that is not used is
    // left as it was.
    bool open(const QString &path);
    // Opens an archive that exists, for reading only: nothing is made, brought up to date or
    // written, and readers never wait for a merge. False, with error(), when there is no archive
    // there or it cannot be read.
    bool openForReading(const QString &path);
    void close();
    bool isOpen() const { return !m_connection.isEmpty(); }
    QString path() const { return m_path; }
    // Why the last call failed.
    QString error() const { return m_error; }

    // Merges the records of one collection (`records[i]` was record firstIndex + i in the
    // logger; empty entries were never received and are skipped). A record the archive holds
    // already for that logger is not stored again; a different record with the same logger time
    // is stored and both are flagged; a record whose time cannot be read is stored without one.
    MergeResult addCollection(const Collection &collection, const QStringList &records, int firstIndex,
                              const MergeProgress &progress = {});
    // How many of `records` (empty entries left out) the archive holds for that logger, by the rule
    // a merge uses, without writing: a set whose every record is held adds nothing. A record
    // given twice is counted twice. Nothing on failure (see error()).
    std::optional<int> heldRecords(const QString &loggerId, const QStringList &records);
    // What happened to a collection's set after the merge: uploaded, the logger erased.
    bool setCollectionOutcome(qint64 collectionId, bool uploaded, bool erased);

    // The file the set was saved to, once it was.
    bool setCollectionLogFile(qint64 collectionId, const QString &logFile);

    // A logger's collection last added, and the one made last (by the time it was collected: an
    // import of old files adds collections made before the last download).
    std::optional<ArchivedCollection> lastCollection(const QString &loggerId);
    std::optional<ArchivedCollection> newestCollection(const QString &loggerId);
    std::optional<ArchivedCollection> collection(qint64 collectionId);
    // Every collection of a logger, oldest first; an empty list for a logger the archive does not
    // hold, nothing on failure (see error()).
    std::optional<QList<ArchivedCollection>> collections(const QString &loggerId);
    // Every logger, by ID; nothing on failure (see error()).
    std::optional<QList<StationSummary>> stations();
    // The records of a logger with a logger time from `from` up to, not including, `to`, in time
    // order (records sharing a time in the order they came).
    std::optional<QList<ArchivedRecord>> records(const QString &loggerId, const QDateTime &from, const QDateTime &to);
    // The same records handed to `visit` one at a time as they are read, without a list of them
    // all; `visit` returns false to stop. False, with error(), when they could not all be read.
    using RecordVisitor = std::function<bool(const ArchivedRecord &)>;
    bool forEachRecord(const QString &loggerId, const QDateTime &from, const QDateTime &to, const RecordVisitor &visit);
    // The gaps between a logger's readings from `from` up to `to`: consecutive readings further
    // apart than the logging interval, `intervalSeconds` or, when 0, the most common spacing of
    // those readings.
    std::optional<GapReport> gaps(const QString &loggerId, const QDateTime &from, const QDateTime &to,
                                  qint64 intervalSeconds = 0);

    // The gaps between reading times (seconds of the logger's clock, ascending, each once): those
    // of `gaps` above, for times read some other way.
    static GapReport gapReport(const std::vector<qint64> &times, qint64 intervalSeconds = 0);

    // The logger time of a record's text, in seconds (see above); nothing when it cannot be read.
    static std::optional<qint64> recordTime(const QString &record);
    static qint64 toLoggerSeconds(const QDateTime &t);
    static QDateTime fromLoggerSeconds(qint64 seconds);

private:
    QSqlDatabase database() const;
    bool fail(const QSqlError &error);
    bool migrate();
    bool connect(const QString &path, bool readOnly);
    // The columns of a collection, as collectionFrom() reads them.
    QString collectionColumns() const;
    static ArchivedCollection collectionFrom(const QSqlQuery &q);
    // Clears the last error; false, with error() set, when the archive is not open.
    bool ready();
    std::optional<qint64> loggerKey(const QString &loggerId);
    std::optional<ArchivedCollection> oneCollection(const QString &where, const QVariant &value, const QString &order);
    // The texts the archive holds for a logger at the given times (sorted), by logger time; read by
    // runs of nearby times. False, with error() set, when it fails.
    bool readHeld(qint64 logger, const std::vector<qint64> &sortedTimes, QHash<qint64, QStringList> *held);
    // Runs a query over one logger's records in [from, to) (its three bound values, in that order),
    // handing each row on. False, with error() set, when it fails.
    bool readRange(const QString &sql, qint64 logger, const QDateTime &from, const QDateTime &to,
                   const std::function<bool(const QSqlQuery &)> &row);  // false: no more rows

    QString m_connection;
    QString m_path;
    QString m_error;
    int m_version = 0;  // of the tables, as opened
};
