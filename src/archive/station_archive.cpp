/*
 * Keeps the station archive in an SQLite file through Qt SQL. It opens the file for writing
 * (making and migrating the schema) or only for reading, merges downloaded sets as collections,
 * and reads back collections, per-logger summaries, records and gaps. Each instance owns one named
 * connection, made by connect() and removed by close(). m_error holds the text of the last
 * failure, and m_version the schema version that collectionColumns() depends on. addCollection()
 * works inside one immediate transaction: it finds or makes the logger row, inserts the collection
 * row, reads what is held at the set's times through readHeld(), inserts each new record (dated
 * ones in records, undated ones in undated_records), and writes the logger's totals back.
 */
#include "archive/station_archive.h"

#include "archive/archive_errors.h"
#include "archive/archive_schema.h"
#include "archive/logging_gaps.h"
#include "logs/log_record.h"
#include "logview/log_readings.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Long enough to ride out another program's commit, short enough that a download never waits
// on an archive that someone holds.
constexpr int kBusyTimeoutMs = 250;

// Existing records are read per run of the new set's times; a new time further than this from the
// last one starts a run of its own, so a record with a wild date never makes a merge read years.
constexpr qint64 kRunBreakSeconds = 24 * 3600;

// Qt tells connections apart by name, so each connect() takes the next number. The counter is
// atomic, so calls on different threads never get the same one.
QAtomicInteger<int> g_connections;

// Appended to every merge error, since abandon() rolls the whole set back.
QString nothingAdded() { return QStringLiteral(" Nothing of this set was added to it."); }

// Qt binds a null text as NULL: an empty one is still a text.
QString text(const QString &s) { return s.isNull() ? QStringLiteral("") : s; }

// No time binds as a null QVariant, which is stored as NULL.
QVariant optionalTime(const std::optional<qint64> &t) { return t ? QVariant(*t) : QVariant(); }

// The logger time of each record (nothing for an empty or undated one), and the times there are,
// sorted.
std::vector<qint64> recordTimes(const QStringList &records, std::vector<std::optional<qint64>> *times)
{
    // times gets one slot per record, aligned by index. sorted holds only the dated times,
    // duplicates kept. Example: records dated 10, empty, dated 5 give times [10, none, 5] and
    // sorted [5, 10].
    times->assign(size_t(records.size()), std::nullopt);
    std::vector<qint64> sorted;
    sorted.reserve(times->size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        (*times)[size_t(i)] = StationArchive::recordTime(records[i]);
        if ((*times)[size_t(i)])
            sorted.push_back(*(*times)[size_t(i)]);
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QDateTime timeOrNull(const QVariant &v) { return v.isNull() ? QDateTime() : StationArchive::fromLoggerSeconds(v.toLongLong()); }

// A record from a row of logged_at, text, logger_index, collection, conflict.
ArchivedRecord recordFrom(const QSqlQuery &q)
{
    // Column indices follow the SELECT order of records() and forEachRecord(): 0 logged_at, 1
    // text, 2 logger_index, 3 collection, 4 conflict.
    return {q.value(1).toString(), StationArchive::fromLoggerSeconds(q.value(0).toLongLong()), q.value(2).toInt(),
            q.value(3).toLongLong(), q.value(4).toBool()};
}

}  // namespace

StationArchive::StationArchive() = default;

// Closing here removes the connection's name from Qt's list of connections when the archive goes
// away.
StationArchive::~StationArchive() { close(); }

// Passing false means a closed connection is looked up but not opened again.
QSqlDatabase StationArchive::database() const { return QSqlDatabase::database(m_connection, false); }

// The date and time are read as they stand and counted as UTC, whatever t's zone is, so the stored
// seconds are the logger clock's reading. Example: 10:00 in a UTC+2 zone is stored as 10:00 UTC.
// fromLoggerSeconds() gives that 10:00 back as UTC.
qint64 StationArchive::toLoggerSeconds(const QDateTime &t)
{
    return QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch();
}

QDateTime StationArchive::fromLoggerSeconds(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

std::optional<qint64> StationArchive::recordTime(const QString &record)
{
    if (record.isEmpty())
        return std::nullopt;
    // A record whose date cannot be read gives no time here, and addCollection() then files it as
    // undated.
    const std::optional<LoggedTime> t = loggedTime(decodeRecord(record).dateTime);
    if (!t)
        return std::nullopt;
    return QDateTime(t->date, t->time, Qt::UTC).toSecsSinceEpoch();
}

// Returns false, so a caller can end with return fail(...).
bool StationArchive::fail(const QSqlError &error)
{
    m_error = archiveErrorText(m_path, error);
    return false;
}

bool StationArchive::open(const QString &path)
{
    // Any earlier connection is dropped first, so opening another path never leaves the old one
    // registered.
    close();
    m_path = path;
    m_error.clear();
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is made only when the driver exists. Without the driver, connect() reports that
    // instead of a folder message.
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")) && !QDir().mkpath(folder)) {
        m_error = QStringLiteral("The archive %1 cannot be opened: its folder %2 cannot be made.").arg(path, folder);
        return false;
    }
    if (!connect(path, false))
        return false;
    // On a failed migration the connection is removed, and the migration's message is kept as the
    // error.
    if (!migrate()) {
        const QString why = m_error;
        close();
        m_error = why;
        return false;
    }
    return true;
}

bool StationArchive::openForReading(const QString &path)
{
    close();
    m_path = path;
    m_error.clear();
    // Unlike open(), this never makes a file. A missing path and a path that is not a file get
    // different messages.
    if (!QFileInfo(path).isFile()) {
        m_error = QFileInfo::exists(path)
                      ? QStringLiteral("The archive %1 cannot be opened: it is not a file.").arg(path)
                      : QStringLiteral("There is no archive at %1 yet: it is made when the first set is collected "
                                       "into it.")
                            .arg(path);
        return false;
    }
    if (!connect(path, true))
        return false;
    QSqlQuery q(database());
    // The query is finished before the connection is closed, so none of its statements is still
    // active then.
    auto refuse = [&](const QString &why) {
        q.finish();
        close();
        m_error = why;
        return false;
    };
    // The first read of the file: a file that is not a database, or a locked one, shows here.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        fail(q.lastError());
        return refuse(m_error);
    }
    const int version = q.value(0).toInt();
    q.finish();
    // A newer file is refused, not read. A file at version 0 has never been migrated by this
    // program, so it is refused as well.
    if (version > kArchiveSchemaVersion)
        return refuse(QStringLiteral("The archive %1 was written by a newer version of this program (archive version %2; "
                                     "this one reads up to %3).")
                          .arg(path)
                          .arg(version)
                          .arg(kArchiveSchemaVersion));
    if (version == 0)
        return refuse(QStringLiteral("The file %1 is not an archive of this program, or one that was never written to.")
                          .arg(path));
    // In SQLite a negative cache_size is counted in KiB, so this asks for 32 MiB of page cache.
    if (!q.exec(QStringLiteral("PRAGMA cache_size = -32768"))) {
        fail(q.lastError());
        return refuse(m_error);
    }
    // An older version is read as it is: it is brought up to date by the next program that writes
    // to it, and what it lacks is read as empty (see collectionColumns()).
    m_version = version;
    return true;
}

bool StationArchive::connect(const QString &path, bool readOnly)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        m_error = QStringLiteral("The archive %1 cannot be opened: Qt's SQLite driver is not installed "
                                 "(Debian package libqt6sql6-sqlite).")
                      .arg(path);
        return false;
    }
    // Each connection gets a new name, even after a failed attempt.
    m_connection = QStringLiteral("station-archive-%1").arg(g_connections.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        // The busy timeout lets a query wait up to kBusyTimeoutMs for another writer's lock before
        // it fails. A reading archive also opens the file read-only.
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
        if (readOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        if (!db.open()) {
            fail(db.lastError());
            const QString why = m_error;
            close();
            m_error = why;
            return false;
        }
    }
    return true;
}

void StationArchive::close()
{
    // Reset even when nothing is open, so a closed archive never reports a schema version.
    m_version = 0;
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
}

bool StationArchive::migrate()
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    // The first read of the file: a file that is not a database, or a locked one, shows here.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return fail(q.lastError());
    const int version = q.value(0).toInt();
    q.finish();
    if (version > kArchiveSchemaVersion) {
        m_error = QStringLiteral("The archive %1 was written by a newer version of this program (archive version %2; "
                                 "this one reads up to %3). It was left as it is.")
                      .arg(m_path)
                      .arg(version)
                      .arg(kArchiveSchemaVersion);
        return false;
    }
    // Version 0 with no objects is a new or empty file and is given the schema. With any table,
    // view or index in it, the file belongs to something else.
    if (version == 0) {
        // Version 0 with tables is some other program's database: never add ours to it.
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
            return fail(q.lastError());
        const int objects = q.value(0).toInt();
        q.finish();
        if (objects > 0) {
            m_error = QStringLiteral("The file %1 is an SQLite database of another program, not an archive of "
                                     "this one. It was left as it is.")
                          .arg(m_path);
            return false;
        }
    }
    // WAL: readers (the stations window) never wait for a merge. FULL: a merge that said ok is on
    // the disk, since the journal may go once the archive holds the set.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next())
        return fail(q.lastError());
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA synchronous = FULL")) || !q.exec(QStringLiteral("PRAGMA cache_size = -32768")))
        return fail(q.lastError());

    // Each step has its own immediate transaction, and user_version rises inside it. A failed step
    // rolls back to the version before it, and the next open carries on from there. Example: a
    // file at version 1, with a current version of 3, runs step 1 and commits, then step 2 and
    // commits.
    for (int v = version; v < kArchiveSchemaVersion; ++v) {
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return fail(q.lastError());
        bool ok = true;
        for (const QString &statement : archiveSchemaStep(v))
            if (!(ok = q.exec(statement)))
                break;
        // The version is this program's own number, never outside input; a pragma takes no
        // bound value.
        if (ok)
            ok = q.exec(QStringLiteral("PRAGMA user_version = %1").arg(v + 1));
        if (ok)
            ok = q.exec(QStringLiteral("COMMIT"));
        if (!ok) {
            // The error is taken before ROLLBACK, so the rollback's own result cannot replace it.
            const QSqlError error = q.lastError();
            q.exec(QStringLiteral("ROLLBACK"));
            return fail(error);
        }
    }
    m_version = kArchiveSchemaVersion;
    return true;
}

bool StationArchive::ready()
{
    // Clears the error when open, so a call that goes on to succeed leaves no older message.
    m_error = isOpen() ? QString() : QStringLiteral("The archive is not open.");
    return m_error.isEmpty();
}

std::optional<qint64> StationArchive::loggerKey(const QString &loggerId)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT id FROM loggers WHERE logger_id = ?"));
    q.bindValue(0, loggerId);
    if (!q.exec()) {
        fail(q.lastError());
        return std::nullopt;
    }
    // 0 stands for a logger with no row. Callers treat it as "nothing held", not as a failure,
    // which is nullopt.
    return q.next() ? q.value(0).toLongLong() : 0;
}

MergeResult StationArchive::addCollection(const Collection &c, const QStringList &records, int firstIndex,
                                          const MergeProgress &progress)
{
    MergeResult result;
    m_error.clear();
    if (!isOpen()) {
        result.error = QStringLiteral("The archive is not open.");
        m_error = result.error;
        return result;
    }
    QSqlDatabase db = database();
    QSqlQuery q(db);
    // With error() set: nothing of the set stays.
    auto abandon = [&] {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        result = MergeResult{};
        result.error = m_error + nothingAdded();
        m_error = result.error;
        return result;
    };
    auto failed = [&](const QSqlError &error) {
        fail(error);
        return abandon();
    };

    // The write lock is taken at the start, so a locked archive fails before any work.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failed(q.lastError());

    // The logger's row, made on its first collection.
    qint64 logger = 0;
    // The logger's totals are read once, kept up to date in memory while records go in, and
    // written back at the end inside the same transaction.
    qint64 recordCount = 0, undatedCount = 0, conflictCount = 0;
    std::optional<qint64> firstAt, lastAt;
    q.prepare(QStringLiteral("SELECT id, records, undated, conflicts, first_at, last_at FROM loggers WHERE logger_id = ?"));
    // text() keeps a null logger ID from binding as NULL. It is stored as empty text.
    q.bindValue(0, text(c.loggerId));
    if (!q.exec())
        return failed(q.lastError());
    if (q.next()) {
        logger = q.value(0).toLongLong();
        recordCount = q.value(1).toLongLong();
        undatedCount = q.value(2).toLongLong();
        conflictCount = q.value(3).toLongLong();
        if (!q.value(4).isNull())
            firstAt = q.value(4).toLongLong();
        if (!q.value(5).isNull())
            lastAt = q.value(5).toLongLong();
    } else {
        q.prepare(QStringLiteral("INSERT INTO loggers (logger_id) VALUES (?)"));
        q.bindValue(0, text(c.loggerId));
        if (!q.exec())
            return failed(q.lastError());
        logger = q.lastInsertId().toLongLong();
    }

    // The collection row goes in first, so each record can point at its id. Its added,
    // already_held and conflicting counts are filled in after the loop.
    q.prepare(QStringLiteral("INSERT INTO collections (logger, collected_at, identity, firmware, clock_drift, "
                             "record_count, first_index, last_index, log_file, uploaded, erased, last_record) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.bindValue(0, logger);
    // collected_at is stored in milliseconds since the epoch, unlike the logger seconds used for
    // record times. collectionFrom() reads it back as UTC and shows it in local time.
    q.bindValue(1, c.collectedAt.toMSecsSinceEpoch());
    q.bindValue(2, text(c.identity));
    q.bindValue(3, text(c.firmware));
    q.bindValue(4, c.clockDriftSeconds ? QVariant(*c.clockDriftSeconds) : QVariant());
    q.bindValue(5, int(records.size()));
    q.bindValue(6, firstIndex);
    // Example: firstIndex 100 with 57 records gives last_index 156. An empty set gives firstIndex
    // - 1.
    q.bindValue(7, firstIndex + int(records.size()) - 1);
    q.bindValue(8, text(c.logFile));
    q.bindValue(9, c.uploaded);
    q.bindValue(10, c.erased);
    // Stored as NULL when the set is empty or its last line is a record never received.
    q.bindValue(11, records.isEmpty() || records.last().isEmpty() ? QVariant() : QVariant(records.last()));
    if (!q.exec())
        return failed(q.lastError());
    const qint64 collection = q.lastInsertId().toLongLong();

    // What the archive holds already at the set's times, read by runs of nearby times.
    std::vector<std::optional<qint64>> times;
    const std::vector<qint64> sorted = recordTimes(records, &times);
    QHash<qint64, QStringList> held;
    // held maps each logger time to the texts already stored at it, in variant order. A failure
    // here has already set m_error through fail().
    if (!readHeld(logger, sorted, &held))
        return abandon();

    QSqlQuery insert(db), flag(db), undated(db);
    insert.prepare(QStringLiteral("INSERT INTO records (logger, logged_at, variant, text, logger_index, collection, "
                                  "conflict) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    flag.prepare(QStringLiteral("UPDATE records SET conflict = 1 WHERE logger = ? AND logged_at = ? AND conflict = 0"));
    undated.prepare(QStringLiteral("INSERT OR IGNORE INTO undated_records (logger, text, logger_index, collection) "
                                   "VALUES (?, ?, ?, ?)"));
    const int total = int(records.size());
    for (int i = 0; i < total; ++i) {
        const QString &record = records[i];
        // A record never received adds nothing, but progress still moves, so the last call reports
        // total of total.
        if (record.isEmpty()) {
            if (progress)
                progress(i + 1, total);
            continue;
        }
        const std::optional<qint64> t = times[size_t(i)];
        if (!t) {
            undated.bindValue(0, logger);
            undated.bindValue(1, record);
            undated.bindValue(2, firstIndex + i);
            undated.bindValue(3, collection);
            if (!undated.exec())
                return failed(undated.lastError());
            // A row that the insert ignored means the archive already had that undated record. It
            // is counted as held.
            if (undated.numRowsAffected() > 0) {
                ++result.added;
                ++result.undated;
                ++undatedCount;
            } else {
                ++result.alreadyHeld;
            }
        } else {
            // operator[] makes an empty list for a time with nothing held. The list grows as
            // records go in, so a later copy of the same record in this set counts as held, and a
            // different one at the same time conflicts.
            QStringList &same = held[*t];
            if (same.contains(record)) {
                ++result.alreadyHeld;
            } else {
                const bool conflict = !same.isEmpty();
                if (conflict) {
                    flag.bindValue(0, logger);
                    flag.bindValue(1, *t);
                    if (!flag.exec())
                        return failed(flag.lastError());
                    // The flag marks the earlier rows at this time not yet marked, and the new one
                    // adds 1. Example: one held record, then a different new one, adds 2. A third
                    // different one marks none and adds 1.
                    conflictCount += flag.numRowsAffected() + 1;
                    ++result.conflicting;
                }
                insert.bindValue(0, logger);
                insert.bindValue(1, *t);
                // The variant is the record's place among those at its time: 0 for the first, 1
                // for the next, and so on. gaps() reads only variant 0.
                insert.bindValue(2, int(same.size()));
                insert.bindValue(3, record);
                insert.bindValue(4, firstIndex + i);
                insert.bindValue(5, collection);
                insert.bindValue(6, conflict);
                if (!insert.exec())
                    return failed(insert.lastError());
                same.append(record);
                ++result.added;
                ++recordCount;
                // Only dated records that go in widen the logger's first and last reading times.
                firstAt = firstAt ? std::min(*firstAt, *t) : *t;
                lastAt = lastAt ? std::max(*lastAt, *t) : *t;
            }
        }
        if (progress)
            progress(i + 1, total);
    }

    q.prepare(QStringLiteral("UPDATE collections SET added = ?, already_held = ?, conflicting = ? WHERE id = ?"));
    q.bindValue(0, result.added);
    q.bindValue(1, result.alreadyHeld);
    q.bindValue(2, result.conflicting);
    q.bindValue(3, collection);
    if (!q.exec())
        return failed(q.lastError());
    q.prepare(QStringLiteral("UPDATE loggers SET records = ?, undated = ?, conflicts = ?, first_at = ?, last_at = ?, "
                             "last_collection = ? WHERE id = ?"));
    q.bindValue(0, recordCount);
    q.bindValue(1, undatedCount);
    q.bindValue(2, conflictCount);
    q.bindValue(3, optionalTime(firstAt));
    q.bindValue(4, optionalTime(lastAt));
    q.bindValue(5, collection);
    q.bindValue(6, logger);
    if (!q.exec())
        return failed(q.lastError());
    insert.finish();
    flag.finish();
    undated.finish();
    if (!q.exec(QStringLiteral("COMMIT")))
        return failed(q.lastError());
    // ok and the collection id are set only after COMMIT succeeds, so an ok result means the set
    // is stored.
    result.ok = true;
    result.collectionId = collection;
    return result;
}

bool StationArchive::readHeld(qint64 logger, const std::vector<qint64> &sorted, QHash<qint64, QStringList> *held)
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT logged_at, text FROM records WHERE logger = ? AND logged_at BETWEEN ? AND ? "
                             "ORDER BY logged_at, variant"));
    // Times closer than kRunBreakSeconds to the one before form one run, read with one inclusive
    // BETWEEN. Example: sorted [100, 200, 90200] gives runs 100..200 and 90200..90200, so two
    // queries.
    for (size_t start = 0; start < sorted.size();) {
        size_t end = start;
        while (end + 1 < sorted.size() && sorted[end + 1] - sorted[end] <= kRunBreakSeconds)
            ++end;
        q.bindValue(0, logger);
        q.bindValue(1, sorted[start]);
        q.bindValue(2, sorted[end]);
        if (!q.exec())
            return fail(q.lastError());
        while (q.next())
            (*held)[q.value(0).toLongLong()].append(q.value(1).toString());
        // An error while stepping through rows is checked apart from exec(), since next() simply
        // returns false on one.
        if (q.lastError().isValid())
            return fail(q.lastError());
        start = end + 1;
    }
    return true;
}

std::optional<int> StationArchive::heldRecords(const QString &loggerId, const QStringList &records)
{
    if (!ready())
        return std::nullopt;
    const std::optional<qint64> logger = loggerKey(loggerId);
    if (!logger)
        return std::nullopt;
    // A logger with no row holds nothing, so nothing is read.
    if (*logger == 0)
        return 0;
    std::vector<std::optional<qint64>> times;
    const std::vector<qint64> sorted = recordTimes(records, &times);
    QHash<qint64, QStringList> held;
    if (!readHeld(*logger, sorted, &held))
        return std::nullopt;
    // Each undated record asked once: a set holds few of them.
    QSqlQuery undated(database());
    undated.prepare(QStringLiteral("SELECT 1 FROM undated_records WHERE logger = ? AND text = ?"));
    int count = 0;
    // Each copy of a record in the set is counted on its own. Dated records are matched by time
    // and text, undated ones by text alone.
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString &record = records[i];
        if (record.isEmpty())
            continue;
        if (const std::optional<qint64> t = times[size_t(i)]) {
            if (held.value(*t).contains(record))
                ++count;
            continue;
        }
        undated.bindValue(0, *logger);
        undated.bindValue(1, record);
        if (!undated.exec()) {
            fail(undated.lastError());
            return std::nullopt;
        }
        if (undated.next())
            ++count;
        // Finished after each record, so the next exec() starts from a fresh statement.
        undated.finish();
    }
    return count;
}

bool StationArchive::setCollectionOutcome(qint64 collectionId, bool uploaded, bool erased)
{
    if (!ready())
        return false;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE collections SET uploaded = ?, erased = ? WHERE id = ?"));
    q.bindValue(0, uploaded);
    q.bindValue(1, erased);
    q.bindValue(2, collectionId);
    if (!q.exec())
        return fail(q.lastError());
    // No row changed means there is no collection with that id. This counts as a failure with its
    // own message.
    if (q.numRowsAffected() != 1) {
        m_error = QStringLiteral("The archive %1 holds no collection %2.").arg(m_path).arg(collectionId);
        return false;
    }
    return true;
}

std::optional<ArchivedCollection> StationArchive::lastCollection(const QString &loggerId)
{
    // The highest id is the collection added last. newestCollection() goes by collected_at
    // instead, which differs when an older file is imported after a newer one.
    return oneCollection(QStringLiteral("l.logger_id = ?"), loggerId, QStringLiteral("c.id DESC"));
}

std::optional<ArchivedCollection> StationArchive::collection(qint64 collectionId)
{
    return oneCollection(QStringLiteral("c.id = ?"), collectionId, QStringLiteral("c.id"));
}

std::optional<ArchivedCollection> StationArchive::newestCollection(const QString &loggerId)
{
    return oneCollection(QStringLiteral("l.logger_id = ?"), loggerId, QStringLiteral("c.collected_at DESC, c.id DESC"));
}

// The query takes one bound value, at index 0, and keeps only the first row of the given order.
std::optional<ArchivedCollection> StationArchive::oneCollection(const QString &where, const QVariant &value,
                                                                const QString &order)
{
    if (!ready())
        return std::nullopt;
    QSqlQuery q(database());
    // `where` and `order` are this file's own texts, never outside input; the value is bound.
    q.prepare(QStringLiteral("SELECT ") + collectionColumns()
              + QStringLiteral(" FROM collections c JOIN loggers l ON l.id = c.logger WHERE ") + where
              + QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT 1"));
    q.bindValue(0, value);
    if (!q.exec()) {
        fail(q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return collectionFrom(q);
}

std::optional<QList<ArchivedCollection>> StationArchive::collections(const QString &loggerId)
{
    if (!ready())
        return std::nullopt;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + collectionColumns()
              + QStringLiteral(" FROM collections c JOIN loggers l ON l.id = c.logger WHERE l.logger_id = ? ORDER BY c.id"));
    q.bindValue(0, loggerId);
    if (!q.exec()) {
        fail(q.lastError());
        return std::nullopt;
    }
    QList<ArchivedCollection> list;
    while (q.next())
        list.append(collectionFrom(q));
    if (q.lastError().isValid()) {
        fail(q.lastError());
        return std::nullopt;
    }
    return list;
}

// Column 14 is always there, so collectionFrom()'s indices hold either way. A version-1 archive
// gets an empty text in its place.
QString StationArchive::collectionColumns() const
{
    // An archive of the first version, read without being brought up to date, keeps no last record.
    return QStringLiteral("c.id, c.collected_at, c.identity, c.firmware, c.clock_drift, c.log_file, c.uploaded, "
                          "c.erased, c.record_count, c.first_index, c.last_index, c.added, c.already_held, "
                          "c.conflicting, %1, l.logger_id")
        .arg(m_version >= 2 ? QStringLiteral("c.last_record") : QStringLiteral("''"));
}

// Indices follow collectionColumns(): 14 is the last record and 15 the logger ID from the joined
// loggers row.
ArchivedCollection StationArchive::collectionFrom(const QSqlQuery &q)
{
    ArchivedCollection a;
    a.id = q.value(0).toLongLong();
    a.collection.loggerId = q.value(15).toString();
    a.collection.collectedAt = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong(), Qt::UTC).toLocalTime();
    a.collection.identity = q.value(2).toString();
    a.collection.firmware = q.value(3).toString();
    if (!q.value(4).isNull())
        a.collection.clockDriftSeconds = q.value(4).toLongLong();
    a.collection.logFile = q.value(5).toString();
    a.collection.uploaded = q.value(6).toBool();
    a.collection.erased = q.value(7).toBool();
    a.count = q.value(8).toInt();
    a.firstIndex = q.value(9).toInt();
    a.lastIndex = q.value(10).toInt();
    a.added = q.value(11).toInt();
    a.alreadyHeld = q.value(12).toInt();
    a.conflicting = q.value(13).toInt();
    a.lastRecord = q.value(14).toString();
    return a;
}

bool StationArchive::setCollectionLogFile(qint64 collectionId, const QString &logFile)
{
    if (!ready())
        return false;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE collections SET log_file = ? WHERE id = ?"));
    // A null path binds as empty text, not NULL.
    q.bindValue(0, text(logFile));
    q.bindValue(1, collectionId);
    if (!q.exec())
        return fail(q.lastError());
    return true;
}

std::optional<QList<StationSummary>> StationArchive::stations()
{
    if (!ready())
        return std::nullopt;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    // The LEFT JOIN keeps a logger whose last_collection matches no collection row. Its last
    // collection time then stays null.
    if (!q.exec(QStringLiteral("SELECT l.logger_id, l.records, l.undated, l.conflicts, l.first_at, l.last_at, "
                               "l.last_collection, c.collected_at FROM loggers l "
                               "LEFT JOIN collections c ON c.id = l.last_collection ORDER BY l.logger_id"))) {
        fail(q.lastError());
        return std::nullopt;
    }
    QList<StationSummary> list;
    while (q.next()) {
        StationSummary s;
        s.loggerId = q.value(0).toString();
        s.records = q.value(1).toLongLong();
        s.undated = q.value(2).toLongLong();
        s.conflicts = q.value(3).toLongLong();
        s.firstReading = timeOrNull(q.value(4));
        s.lastReading = timeOrNull(q.value(5));
        s.lastCollectionId = q.value(6).toLongLong();
        if (!q.value(7).isNull())
            s.lastCollectedAt = QDateTime::fromMSecsSinceEpoch(q.value(7).toLongLong(), Qt::UTC).toLocalTime();
        list.append(s);
    }
    if (q.lastError().isValid()) {
        fail(q.lastError());
        return std::nullopt;
    }
    return list;
}

std::optional<QList<ArchivedRecord>> StationArchive::records(const QString &loggerId, const QDateTime &from,
                                                             const QDateTime &to)
{
    if (!ready())
        return std::nullopt;
    const std::optional<qint64> logger = loggerKey(loggerId);
    if (!logger)
        return std::nullopt;
    QList<ArchivedRecord> list;
    // A logger the archive does not know gives an empty list, not a failure.
    if (*logger == 0)
        return list;
    // The range is half-open, from included and to left out. Rows come by time, then variant, so
    // conflicting records sit together.
    const bool read = readRange(QStringLiteral("SELECT logged_at, text, logger_index, collection, conflict FROM records "
                                               "WHERE logger = ? AND logged_at >= ? AND logged_at < ? "
                                               "ORDER BY logged_at, variant"),
                                *logger, from, to, [&list](const QSqlQuery &q) {
                                    list.append(recordFrom(q));
                                    return true;
                                });
    if (!read)
        return std::nullopt;
    return list;
}

std::optional<GapReport> StationArchive::gaps(const QString &loggerId, const QDateTime &from, const QDateTime &to,
                                              qint64 intervalSeconds)
{
    if (!ready())
        return std::nullopt;
    const std::optional<qint64> logger = loggerKey(loggerId);
    if (!logger)
        return std::nullopt;
    std::vector<qint64> times;
    // Only the first record of a time: conflicting records are one reading time.
    if (*logger != 0
        && !readRange(QStringLiteral("SELECT logged_at FROM records WHERE logger = ? AND logged_at >= ? "
                                     "AND logged_at < ? AND variant = 0 ORDER BY logged_at"),
                      *logger, from, to, [&times](const QSqlQuery &q) {
                          times.push_back(q.value(0).toLongLong());
                          return true;
                      }))
        return std::nullopt;
    return gapReport(times, intervalSeconds);
}

GapReport StationArchive::gapReport(const std::vector<qint64> &times, qint64 intervalSeconds)
{
    GapReport report;
    // An interval of 0 or less is found from the data. Example: times 0, 600, 1200, 3000 have
    // spacings 600, 600, 1800, so the interval is 600. The gap 1200 to 3000 then misses (1800 +
    // 599) / 600 - 1 = 2 readings.
    report.intervalSeconds = intervalSeconds > 0 ? intervalSeconds : commonSpacing(times);
    for (const LoggingGap &g : findGaps(times, report.intervalSeconds))
        report.gaps.append({fromLoggerSeconds(g.lastBefore), fromLoggerSeconds(g.firstAfter), g.missing});
    return report;
}

bool StationArchive::forEachRecord(const QString &loggerId, const QDateTime &from, const QDateTime &to,
                                   const RecordVisitor &visit)
{
    if (!ready())
        return false;
    const std::optional<qint64> logger = loggerKey(loggerId);
    if (!logger)
        return false;
    // Nothing to visit for an unknown logger, and that is not a failure.
    if (*logger == 0)
        return true;
    return readRange(QStringLiteral("SELECT logged_at, text, logger_index, collection, conflict FROM records "
                                    "WHERE logger = ? AND logged_at >= ? AND logged_at < ? "
                                    "ORDER BY logged_at, variant"),
                     *logger, from, to, [&visit](const QSqlQuery &q) { return visit(recordFrom(q)); });
}

// The SQL must use exactly three bound values, in this order: the logger key, then the from and to
// times in logger seconds.
bool StationArchive::readRange(const QString &sql, qint64 logger, const QDateTime &from, const QDateTime &to,
                               const std::function<bool(const QSqlQuery &)> &row)
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(sql);
    q.bindValue(0, logger);
    q.bindValue(1, toLoggerSeconds(from));
    q.bindValue(2, toLoggerSeconds(to));
    if (!q.exec())
        return fail(q.lastError());
    // A row callback that returns false ends the reading early. That still counts as success, so
    // forEachRecord() returns true when its visitor stops.
    while (q.next())
        if (!row(q))
            return true;
    if (q.lastError().isValid())
        return fail(q.lastError());
    return true;
}
