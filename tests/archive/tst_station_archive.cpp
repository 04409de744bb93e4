/*
 * Tests StationArchive, which merges downloaded sets of logger records into an SQLite file as
 * collections and reads them back. Each test builds a set with `generated` or `record`, merges it
 * with `addCollection`, and checks the MergeResult counts, the stored records, the station
 * summaries and the collection rows. Other tests check how the archive handles a crash mid-merge,
 * locks held by other connections, damaged or foreign files, older and newer schema versions,
 * read-only opening, and the archive path taken from the environment and settings. Every test uses
 * a path under `sub/` in one temporary folder, and `cleanup` removes that folder after each test,
 * so each one starts with no archive.
 */
#include "archive/archive_path.h"
#include "archive/archive_schema.h"
#include "archive/logging_gaps.h"
#include "archive/station_archive.h"
#include "ground/settings_file.h"
#include "generated_records.h"
#include "support/raw_archive.h"
#include "support/scratch_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {


// A record with the given date-time field and status field.
QString record(const QString &dateTime, const QString &status = QStringLiteral("0000000A1F7D"))
{
    // Every field except the date-time and the status is fixed, so two records differ only there.
    // The tests give a second status to make another reading that claims a time already held.
    return QStringLiteral("@LOAD,60001,%1,7FFF7FFF7FFF7FFF7FFF7FFF,505050505050,%2#").arg(dateTime, status);
}

// Fixed metadata, so a test can compare each field it reads back against a fresh call. The log
// file name contains the ID, so collections of different loggers are told apart.
Collection collection(const QString &id)
{
    Collection c;
    c.loggerId = id;
    c.collectedAt = QDateTime(QDate(2024, 6, 3), QTime(10, 15, 30));
    c.identity = QStringLiteral("SOIL-6 station");
    c.firmware = QStringLiteral("V2.31");
    c.clockDriftSeconds = -120;
    c.logFile = QStringLiteral("/data/G0_240603_1015_%1_0_000.CSV").arg(id);
    return c;
}


// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// earlier read of that same missing file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes the new bytes replace a longer file whole. A QVERIFY here only returns from this
// helper, so the calling test goes on after the failure is recorded.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Reduces archived records to their texts, so they can be compared with the generated set in one
// QCOMPARE.
QStringList texts(const QList<ArchivedRecord> &records)
{
    QStringList list;
    for (const ArchivedRecord &r : records)
        list.append(r.text);
    return list;
}

}  // namespace

class TestStationArchive : public QObject {
    Q_OBJECT

private:
    // One temporary folder for the whole test object. `archivePath` points into `sub/`, which does
    // not exist when a test starts, so `open` has to make the folder itself. Tests that write the
    // file without the archive call mkpath first.
    QTemporaryDir m_dir;
    QString archivePath(const QString &name = QStringLiteral("archive.sqlite")) const
    {
        return m_dir.filePath(QStringLiteral("sub/") + name);
    }

private Q_SLOTS:
    // A temporary folder that could not be made would fail every path-based check, so each test
    // verifies it first.
    void init() { QVERIFY(m_dir.isValid()); }
    // Removes `sub/` with the archive and its WAL and other side files, so the next test cannot
    // find this one's archive.
    void cleanup() { QDir(m_dir.filePath(QStringLiteral("sub"))).removeRecursively(); }

    // A set of 301 entries merged at logger index 40, with an empty entry at position 150. Only
    // the 300 records are added, but the empty entry still takes its index.
    void mergeKeepsRecordsAndTheirCollection()
    {
        StationArchive archive;
        QVERIFY2(archive.open(archivePath()), qPrintable(archive.error()));
        QStringList set = generated(QStringLiteral("60001"), 300);
        // Every record after the gap shifts by one: set[151] is the 151st stored record (at(150))
        // and keeps logger index 40 + 151 = 191.
        set.insert(150, QString());  // an entry never received
        const MergeResult r = archive.addCollection(collection(QStringLiteral("60001")), set, 40);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.added, 300);
        QCOMPARE(r.alreadyHeld, 0);
        QCOMPARE(r.conflicting, 0);

        // Records come back in time order over a range that holds the whole set.
        const auto all = archive.records(QStringLiteral("60001"), kStart, kStart.addYears(1));
        QVERIFY(all);
        QCOMPARE(all->size(), 300);
        QCOMPARE(all->at(0).text, set[0]);
        QCOMPARE(all->at(0).loggedAt, kStart);
        QCOMPARE(all->at(0).loggerIndex, 40);
        QCOMPARE(all->at(0).collectionId, r.collectionId);
        QCOMPARE(all->at(150).text, set[151]);
        QCOMPARE(all->at(150).loggerIndex, 40 + 151);
        // The generated readings are 900 seconds apart, so the last of 300 lies 299 × 900 s after
        // the first.
        QCOMPARE(all->at(299).loggedAt, kStart.addSecs(299 * 900));

        auto last = archive.lastCollection(QStringLiteral("60001"));
        QVERIFY(last);
        const Collection expected = collection(QStringLiteral("60001"));
        QCOMPARE(last->id, r.collectionId);
        QCOMPARE(last->collection.collectedAt, expected.collectedAt);
        QCOMPARE(last->collection.identity, expected.identity);
        QCOMPARE(last->collection.firmware, expected.firmware);
        QCOMPARE(last->collection.clockDriftSeconds, expected.clockDriftSeconds);
        QCOMPARE(last->collection.logFile, expected.logFile);
        // The collection counts every entry, the gap included (301), so its last index is 40 + 301
        // − 1 = 340, while `added` counts only the records stored.
        QCOMPARE(last->count, 301);
        QCOMPARE(last->firstIndex, 40);
        QCOMPARE(last->lastIndex, 340);
        QCOMPARE(last->added, 300);
        QVERIFY(!last->collection.uploaded && !last->collection.erased);

        // The two flags are written on the collection row and read back through `lastCollection`.
        QVERIFY(archive.setCollectionOutcome(r.collectionId, true, true));
        last = archive.lastCollection(QStringLiteral("60001"));
        QVERIFY(last->collection.uploaded && last->collection.erased);
        // An ID no collection has fails and leaves an error saying so.
        QVERIFY(!archive.setCollectionOutcome(r.collectionId + 1, true, false));
        QVERIFY(archive.error().contains(QStringLiteral("no collection")));
        // A logger the archive does not know gives an empty result with no error, so a caller can
        // tell "none yet" from a failed read.
        QVERIFY(!archive.lastCollection(QStringLiteral("60002")));
        QVERIFY(archive.error().isEmpty());

        // Everything is still there for the next program that opens it.
        archive.close();
        // A second StationArchive on the same file sees everything the first one wrote.
        StationArchive again;
        QVERIFY(again.open(archivePath()));
        QCOMPARE(texts(*again.records(QStringLiteral("60001"), kStart, kStart.addYears(1))), texts(*all));
        RawConnection raw(archivePath());
        // The file stays in WAL journal mode and carries the current schema version in
        // user_version after the archive is closed.
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), kArchiveSchemaVersion);
    }

    // Writes a version-1 file by hand: the step-0 schema statements and one collection in one
    // transaction, then user_version 1. A normal `open` must bring it up to the current version
    // and keep the old row.
    void archiveOfTheFirstVersionIsBroughtForward()
    {
        // A file as the first version wrote it, with one collection in it.
        QVERIFY(QDir().mkpath(QFileInfo(archivePath()).absolutePath()));
        {
            RawConnection raw(archivePath());
            QVERIFY(raw.exec(QStringLiteral("BEGIN")));
            for (const QString &statement : archiveSchemaStep(0))
                QVERIFY(raw.exec(statement));
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO loggers (id, logger_id) VALUES (1, '60001')")));
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO collections (id, logger, collected_at, identity, firmware, "
                                            "record_count, first_index, last_index, log_file, uploaded, erased) "
                                            "VALUES (1, 1, 0, 'old', 'V1', 10, 0, 9, '', 0, 0)")));
            QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version = 1")));
            QVERIFY(raw.exec(QStringLiteral("COMMIT")));
        }
        StationArchive archive;
        QVERIFY2(archive.open(archivePath()), qPrintable(archive.error()));
        // The old collection is there, without the last record it never kept.
        const auto old = archive.newestCollection(QStringLiteral("60001"));
        QVERIFY(old);
        QCOMPARE(old->collection.identity, QStringLiteral("old"));
        QVERIFY(old->lastRecord.isEmpty());
        // A new one keeps it; the newest by collection time is the one a later download follows,
        // even when an import added an older one after it.
        const QStringList set = generated(QStringLiteral("60001"), 20);
        Collection later = collection(QStringLiteral("60001"));
        const MergeResult r = archive.addCollection(later, set, 5);
        QVERIFY2(r.ok, qPrintable(r.error));
        Collection imported = collection(QStringLiteral("60001"));
        imported.collectedAt = later.collectedAt.addDays(-30);
        // The imported collection is added after `later` but carries a collection time 30 days
        // before it.
        QVERIFY(archive.addCollection(imported, generated(QStringLiteral("60001"), 3), 0).ok);
        const auto newest = archive.newestCollection(QStringLiteral("60001"));
        QVERIFY(newest);
        // The newest by collection time is still `later`, the one a follow-up download starts
        // after. `lastCollection` gives the imported one, added last (line below).
        QCOMPARE(newest->id, r.collectionId);
        QCOMPARE(newest->lastRecord, set.last());
        QCOMPARE(newest->firstIndex, 5);
        // 20 records from index 5 end at index 5 + 20 − 1 = 24.
        QCOMPARE(newest->lastIndex, 24);
        QCOMPARE(archive.lastCollection(QStringLiteral("60001"))->collection.collectedAt, imported.collectedAt);
        // The log file name of a stored collection can be changed later and is read back through
        // `collection(id)`.
        QVERIFY(archive.setCollectionLogFile(r.collectionId, QStringLiteral("/data/new.csv")));
        QCOMPARE(archive.collection(r.collectionId)->collection.logFile, QStringLiteral("/data/new.csv"));
        archive.close();
        RawConnection raw(archivePath());
        // After the migration and close, the file reports the current schema version.
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), kArchiveSchemaVersion);
    }

    // Each row merges two slices of one 500-record history and says how many the second merge adds
    // and how many it finds held. Example: 100..400 then 0..500 holds 300 already and adds the 200
    // outside it.
    void setMergedTwiceStoresOnce_data()
    {
        QTest::addColumn<int>("firstFrom");
        QTest::addColumn<int>("firstTo");
        QTest::addColumn<int>("secondFrom");
        QTest::addColumn<int>("secondTo");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("alreadyHeld");
        // Records from..to (exclusive) of one logger's history, by index.
        QTest::newRow("the same set again") << 0 << 500 << 0 << 500 << 0 << 500;
        QTest::newRow("a download gone on after a break") << 0 << 200 << 0 << 500 << 300 << 200;
        QTest::newRow("overlapping sets") << 100 << 400 << 0 << 500 << 200 << 300;
        QTest::newRow("a later set after an erase") << 0 << 200 << 200 << 500 << 300 << 0;
    }
    // Both merges use the same collection metadata, and each one still makes its own collection
    // row, so the station's last collection is the second one.
    void setMergedTwiceStoresOnce()
    {
        QFETCH(int, firstFrom);
        QFETCH(int, firstTo);
        QFETCH(int, secondFrom);
        QFETCH(int, secondTo);
        QFETCH(int, added);
        QFETCH(int, alreadyHeld);
        const QStringList history = generated(QStringLiteral("60001"), 500);
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        const Collection c = collection(QStringLiteral("60001"));
        QVERIFY(archive.addCollection(c, history.mid(firstFrom, firstTo - firstFrom), firstFrom).ok);
        const MergeResult r = archive.addCollection(c, history.mid(secondFrom, secondTo - secondFrom), secondFrom);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.added, added);
        QCOMPARE(r.alreadyHeld, alreadyHeld);
        QCOMPARE(r.conflicting, 0);

        // In every row the two slices overlap or touch, so the union is the single run from the
        // lower start to the higher end.
        const int from = std::min(firstFrom, secondFrom), to = std::max(firstTo, secondTo);
        QCOMPARE(texts(*archive.records(QStringLiteral("60001"), kStart, kStart.addYears(1))), history.mid(from, to - from));
        const auto stations = archive.stations();
        QCOMPARE(stations->size(), 1);
        QCOMPARE(stations->at(0).records, to - from);
        QCOMPARE(stations->at(0).conflicts, 0);
        QCOMPARE(stations->at(0).lastCollectionId, r.collectionId);
        // The held count is also stored on the collection row, not only returned in the
        // MergeResult.
        QCOMPARE(archive.lastCollection(QStringLiteral("60001"))->alreadyHeld, alreadyHeld);
    }

    // Records that claim a time already held by different text are kept beside each other and
    // flagged, not replaced.
    void conflictingRecordIsKeptAndFlagged()
    {
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        const Collection c = collection(QStringLiteral("60001"));
        const QStringList first = {record(QStringLiteral("2103010000")), record(QStringLiteral("2103010015")),
                                   record(QStringLiteral("2103010030"))};
        QVERIFY(archive.addCollection(c, first, 0).ok);

        // The logger's clock was set back: another reading claims 00:15, and one of this set
        // claims a time twice.
        const QString other = record(QStringLiteral("2103010015"), QStringLiteral("0000000B1F7C"));
        const QString twice = record(QStringLiteral("2103010100"), QStringLiteral("0000000C1F7C"));
        const QString twiceOther = record(QStringLiteral("2103010100"), QStringLiteral("0000000D1F7C"));
        // Of the four: `first[2]` is already held, and the other three are new. `other` shares its
        // time with first[1], and `twice` and `twiceOther` share one time with each other.
        const MergeResult r = archive.addCollection(c, {other, first[2], twice, twiceOther}, 0);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.added, 3);
        QCOMPARE(r.alreadyHeld, 1);
        QCOMPARE(r.conflicting, 2);

        const auto all = *archive.records(QStringLiteral("60001"), kStart, kStart.addDays(1));
        // Records of one time follow each other in the order they were stored, after those of
        // earlier times.
        QCOMPARE(texts(all), QStringList({first[0], first[1], other, first[2], twice, twiceOther}));
        QList<bool> flags;
        for (const ArchivedRecord &a : all)
            flags.append(a.conflict);
        QCOMPARE(flags, QList<bool>({false, true, true, false, true, true}));
        // Every record that shares its time with different text is flagged, the earlier stored one
        // too, so four of six are conflicts.
        QCOMPARE(archive.stations()->at(0).conflicts, 4);
        QCOMPARE(archive.stations()->at(0).records, 6);

        // Each of them is held now: a third merge adds nothing and flags nothing more.
        const MergeResult again = archive.addCollection(c, {other, twiceOther, first[1]}, 0);
        QCOMPARE(again.added, 0);
        QCOMPARE(again.alreadyHeld, 3);
        QCOMPARE(archive.stations()->at(0).conflicts, 4);

        // A reading time is counted once in the gaps, whatever the number of records claiming it.
        const auto report = archive.gaps(QStringLiteral("60001"), kStart, kStart.addDays(1), 900);
        QCOMPARE(report->gaps.size(), 1);
        QCOMPARE(report->gaps[0].missing, 1);
    }

    // Texts from which no time can be read, plus a line with quotes and SQL words in it. Each must
    // be stored as it is.
    void recordWithoutReadableTimeIsKept_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("month 13") << record(QStringLiteral("2113010000"));
        QTest::newRow("date one digit short") << record(QStringLiteral("210301000"));
        QTest::newRow("letters in the date") << record(QStringLiteral("21O3010000"));
        QTest::newRow("no fields") << QStringLiteral("@LOAD#");
        QTest::newRow("line noise") << QStringLiteral("\x7f#garbage, 'quoted'; DROP TABLE records;--");
    }
    void recordWithoutReadableTimeIsKept()
    {
        QFETCH(QString, text);
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        const Collection c = collection(QStringLiteral("60001"));
        const QStringList set = {record(QStringLiteral("2103010000")), text, record(QStringLiteral("2103010015"))};
        // The undated text counts in `added` and, apart from that, in `undated`.
        MergeResult r = archive.addCollection(c, set, 0);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.added, 3);
        QCOMPARE(r.undated, 1);
        // Merging the same set again finds the undated text held as well, so it is not stored
        // twice.
        r = archive.addCollection(c, set, 0);
        QCOMPARE(r.added, 0);
        QCOMPARE(r.alreadyHeld, 3);
        // The station's record count leaves out the undated one, which has its own count.
        const StationSummary s = archive.stations()->at(0);
        QCOMPARE(s.records, 2);
        QCOMPARE(s.undated, 1);
        RawConnection raw(archivePath());
        QCOMPARE(raw.scalar(QStringLiteral("SELECT text FROM undated_records")).toString(), text);
        // The undated row keeps its position in the set as its logger index: 1 for the second
        // entry of a set merged at index 0.
        QCOMPARE(raw.scalar(QStringLiteral("SELECT logger_index FROM undated_records")).toInt(), 1);
    }

    // The count a merge would find held, read without writing: one merge later, it is the whole set.
    void heldRecordsCountsWhatAMergeFindsHeld()
    {
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        const Collection c = collection(QStringLiteral("60001"));
        const QStringList history = generated(QStringLiteral("60001"), 100);
        const QString undated = record(QStringLiteral("2113010000"));
        // Sixty dated records and one undated record are held before the counting starts.
        QVERIFY(archive.addCollection(c, history.mid(0, 60) << undated, 0).ok);
        const qint64 collections = archive.lastCollection(QStringLiteral("60001"))->id;

        // A logger the archive does not hold counts 0 held, not an empty result.
        QCOMPARE(archive.heldRecords(QStringLiteral("60002"), history), std::optional<int>(0));
        QCOMPARE(archive.heldRecords(QStringLiteral("60001"), history), std::optional<int>(60));
        // Ten held and ten not, a gap, an undated record given twice, and another record of a time
        // held (the clock set back): it is not the one held.
        QStringList asked = history.mid(50, 20);
        // 50..59 held, 60..69 not, then a gap, the undated record twice, and a different text at a
        // held time. Each undated copy counts, so 10 + 2 = 12. The gap and the clashing text are
        // not held.
        asked << QString() << undated << undated << record(QStringLiteral("2103010000"), QStringLiteral("0000000B1F7C"));
        QCOMPARE(archive.heldRecords(QStringLiteral("60001"), asked), std::optional<int>(12));
        // The last collection's ID is unchanged, so counting wrote no collection.
        QCOMPARE(archive.lastCollection(QStringLiteral("60001"))->id, collections);  // nothing written

        const MergeResult r = archive.addCollection(c, asked, 0);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.alreadyHeld, 12);
        // After the merge, all 24 entries but the empty one are held: 23.
        QCOMPARE(archive.heldRecords(QStringLiteral("60001"), asked), std::optional<int>(int(asked.size()) - 1));
    }

    // Two loggers, one of them given a second, older set. The summary must sum the records and
    // widen the reading range of each logger.
    void stationsSummarizeEachLogger()
    {
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        QCOMPARE(archive.stations()->size(), 0);
        Collection b = collection(QStringLiteral("B-7"));
        QVERIFY(archive.addCollection(b, generated(QStringLiteral("B-7"), 96, kStart.addDays(10)), 0).ok);
        // A collection with only the logger ID set still merges.
        Collection a;  // nothing known but the ID
        a.loggerId = QStringLiteral("A-1");
        QVERIFY(archive.addCollection(a, generated(QStringLiteral("A-1"), 100), 0).ok);
        b.collectedAt = b.collectedAt.addDays(1);
        const MergeResult later = archive.addCollection(b, generated(QStringLiteral("B-7"), 10, kStart), 0);
        QVERIFY(later.ok);

        // A-1 is listed first, though its set was merged after B-7's.
        const QList<StationSummary> list = *archive.stations();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].loggerId, QStringLiteral("A-1"));
        QCOMPARE(list[0].records, 100);
        QCOMPARE(list[0].firstReading, kStart);
        QCOMPARE(list[0].lastReading, kStart.addSecs(99 * 900));
        QCOMPARE(list[1].loggerId, QStringLiteral("B-7"));
        // 96 records from day 10 plus 10 from kStart make 106, and the first reading moves back to
        // kStart.
        QCOMPARE(list[1].records, 106);
        QCOMPARE(list[1].firstReading, kStart);  // the later set held older readings
        // The 96th reading from day 10 lies 10 days + 95 × 900 s after kStart, which is day 11
        // less 900 s.
        QCOMPARE(list[1].lastReading, kStart.addDays(11).addSecs(-900));
        QCOMPARE(list[1].lastCollectionId, later.collectionId);
        QCOMPARE(list[1].lastCollectedAt, b.collectedAt);
    }

    // Ranges take `from` and leave out `to`. The history is four days of 96 readings, so "one day"
    // from day 1 to day 2 gives indexes 96 to 191.
    void recordsReadOnlyTheRangeAsked_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("one day") << kStart.addDays(1) << kStart.addDays(2) << 96 << 96;
        QTest::newRow("to is not included") << kStart << kStart.addSecs(900) << 0 << 1;
        QTest::newRow("between readings") << kStart.addSecs(60) << kStart.addSecs(899) << 0 << 0;
        QTest::newRow("before the first") << kStart.addYears(-1) << kStart.addSecs(1) << 0 << 1;
        QTest::newRow("after the last") << kStart.addDays(5) << kStart.addYears(1) << 0 << 0;
        // The logger's clock has no zone: the wall-clock time of the bounds counts.
        QTest::newRow("bounds in local time")
            << QDateTime(kStart.date().addDays(1), QTime(0, 0), Qt::LocalTime)
            << QDateTime(kStart.date().addDays(1), QTime(1, 0), Qt::OffsetFromUTC, 5 * 3600) << 96 << 4;
        // A range that ends before it begins gives an empty list, not a failure.
        QTest::newRow("reversed") << kStart.addDays(2) << kStart.addDays(1) << 0 << 0;
    }
    // A second logger with readings at the same times shows that records are chosen by logger as
    // well as by time. An unknown logger gives an empty list.
    void recordsReadOnlyTheRangeAsked()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(int, first);
        QFETCH(int, count);
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        const QStringList history = generated(QStringLiteral("60001"), 4 * 96);
        QVERIFY(archive.addCollection(collection(QStringLiteral("60001")), history, 0).ok);
        QVERIFY(archive.addCollection(collection(QStringLiteral("60002")), generated(QStringLiteral("60002"), 4 * 96), 0).ok);
        const auto got = archive.records(QStringLiteral("60001"), from, to);
        QVERIFY(got);
        QCOMPARE(texts(*got), history.mid(first, count));
        QCOMPARE(archive.records(QStringLiteral("nobody"), from, to)->size(), 0);
    }

    // Holes are given as (start index, length). They are removed from the back so earlier indexes
    // still point at the right readings. Example: {100, 4} expects the gap from reading 99 to
    // reading 104, with 4 missing.
    void gapsOfHistoryWithHolesAreFoundExactly()
    {
        // Ten days of readings with holes of known places and lengths, collected in three sets.
        QStringList history = generated(QStringLiteral("60001"), 960);
        const QList<std::pair<int, int>> holes = {{5, 1}, {100, 4}, {300, 96}, {700, 2}, {958, 1}};
        QList<std::pair<QDateTime, QDateTime>> expected;
        for (auto it = holes.crbegin(); it != holes.crend(); ++it) {
            expected.prepend({kStart.addSecs(qint64(it->first - 1) * 900), kStart.addSecs(qint64(it->first + it->second) * 900)});
            history.remove(it->first, it->second);
        }
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        const Collection c = collection(QStringLiteral("60001"));
        // The three sets overlap: the second is indexes 200..599 and the third starts at 550, so
        // 50 records are merged twice. The gaps must come out the same.
        QVERIFY(archive.addCollection(c, history.mid(0, 200), 0).ok);
        QVERIFY(archive.addCollection(c, history.mid(200, 400), 0).ok);
        QVERIFY(archive.addCollection(c, history.mid(550), 0).ok);

        // Without an interval given, the report finds 900 s from the readings themselves.
        auto report = archive.gaps(QStringLiteral("60001"), kStart, kStart.addDays(10));
        QVERIFY(report);
        QCOMPARE(report->intervalSeconds, 900);
        QCOMPARE(report->gaps.size(), holes.size());
        for (qsizetype i = 0; i < holes.size(); ++i) {
            QCOMPARE(report->gaps[i].lastBefore, expected[i].first);
            QCOMPARE(report->gaps[i].firstAfter, expected[i].second);
            QCOMPARE(report->gaps[i].missing, holes[i].second);
        }

        // Only the range asked for: the hole of a day is all that lies in its day.
        report = archive.gaps(QStringLiteral("60001"), kStart.addDays(2), kStart.addDays(5));
        QCOMPARE(report->gaps.size(), 1);
        QCOMPARE(report->gaps[0].missing, 96);
        // With a longer interval given, only the longer holes count.
        report = archive.gaps(QStringLiteral("60001"), kStart, kStart.addDays(10), 3 * 900);
        QCOMPARE(report->intervalSeconds, 2700);
        QCOMPARE(report->gaps.size(), 2);
        QCOMPARE(report->gaps[0].missing, (5 * 900) / 2700);
    }

    // The interval is the most frequent difference between successive times, and fewer than two
    // times give 0. "Tie": the differences are 900, 900, 60, 60, so the shorter wins. "Changed":
    // 300 three times beats 900 twice.
    void loggingIntervalIsTheCommonSpacing_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("interval");
        QTest::newRow("none") << QList<qint64>{} << qint64(0);
        QTest::newRow("one") << QList<qint64>{60} << qint64(0);
        QTest::newRow("regular with holes") << QList<qint64>{0, 600, 1200, 3000, 3600, 9000} << qint64(600);
        QTest::newRow("tie takes the shorter") << QList<qint64>{0, 900, 1800, 1860, 1920} << qint64(60);
        QTest::newRow("changed interval") << QList<qint64>{0, 300, 600, 900, 1800, 2700} << qint64(300);
    }
    void loggingIntervalIsTheCommonSpacing()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, interval);
        QCOMPARE(commonSpacing(std::vector<qint64>(times.begin(), times.end())), interval);
    }

    // A child process merges 6000 records of logger 60002 and is killed while the merge is under
    // way. The archive must then hold exactly what it held before, and the same set must go in
    // whole afterwards.
    void killedMidMergeLeavesArchiveConsistent()
    {
        const QString path = archivePath();
        const QStringList before = generated(QStringLiteral("60001"), 500);
        {
            StationArchive archive;
            QVERIFY(archive.open(path));
            QVERIFY(archive.addCollection(collection(QStringLiteral("60001")), before, 0).ok);
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The last two arguments are the count and the first argument of the `generateRecords`
        // call below, so the set merged at the end is the one the child was merging.
        child.start(QStringLiteral(MERGE_CHILD_PATH), {path, QStringLiteral("60002"), QStringLiteral("6000"), QStringLiteral("3")});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        // Reads the child's output until it says MERGING or stops running. Each wait lasts at most
        // 1000 ms, so a child that ends early cannot hang the loop.
        while (!out.contains("MERGING") && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.contains("MERGING"), out.constData());
        // The WAL file exists at the kill, so the merge is killed with its writes still outside
        // the main file.
        QVERIFY(QFile::exists(path + QStringLiteral("-wal")));
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        StationArchive archive;
        QVERIFY2(archive.open(path), qPrintable(archive.error()));
        {
            RawConnection raw(path);
            // After reopening, the file passes SQLite's integrity check, no row of `records` has
            // logger 2, and only the first collection exists.
            QCOMPARE(raw.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
            QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM records WHERE logger = 2")).toInt(), 0);
            QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM collections")).toInt(), 1);
        }
        const auto stations = *archive.stations();
        QCOMPARE(stations.size(), 1);
        QCOMPARE(texts(*archive.records(QStringLiteral("60001"), kStart, kStart.addYears(1))), before);
        // The set, still in its journal, goes in whole the next time.
        QStringList set;
        for (const QByteArray &r : generateRecords(3, 6000, "60002", QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC)))
            set.append(QString::fromLatin1(r));
        const MergeResult r = archive.addCollection(collection(QStringLiteral("60002")), set, 0);
        QVERIFY2(r.ok, qPrintable(r.error));
        // All 6000 are added, so nothing of the killed merge was left behind as held.
        QCOMPARE(r.added, 6000);
    }

    // A connection that keeps its lock after COMMIT (exclusive locking mode) makes `open` fail. A
    // connection in a write transaction lets `open` and reads succeed but makes a merge fail. Once
    // either lets go, the whole set merges.
    void lockedArchiveFailsWithClearMessage_data()
    {
        QTest::addColumn<bool>("exclusive");
        QTest::newRow("another program writing") << false;
        QTest::newRow("another program holding it alone") << true;
    }
    void lockedArchiveFailsWithClearMessage()
    {
        QFETCH(bool, exclusive);
        const QString path = archivePath();
        const Collection c = collection(QStringLiteral("60001"));
        const QStringList set = generated(QStringLiteral("60001"), 200);
        {
            StationArchive archive;
            QVERIFY(archive.open(path));
            QVERIFY(archive.addCollection(c, set.mid(0, 100), 0).ok);
        }
        StationArchive archive;
        {
            RawConnection other(path);
            if (exclusive) {
                QVERIFY(other.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
                QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
                QVERIFY(other.exec(QStringLiteral("COMMIT")));  // the lock stays with it
                // The failed open leaves the archive closed with the lock message.
                QVERIFY(!archive.open(path));
                QCOMPARE(archive.error(), QStringLiteral("The archive %1 is locked by another program.").arg(path));
                QVERIFY(!archive.isOpen());
            } else {
                QVERIFY(archive.open(path));
                QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
                QVERIFY(other.exec(QStringLiteral("UPDATE loggers SET records = records")));
                // The other connection's write transaction is open, so the merge fails and reports
                // that nothing of the set was added.
                const MergeResult r = archive.addCollection(c, set, 0);
                QVERIFY(!r.ok);
                QCOMPARE(r.error, QStringLiteral("The archive %1 is locked by another program. Nothing of this set "
                                                 "was added to it.").arg(path));
                QCOMPARE(archive.error(), r.error);
                // Reading goes on beside a writer.
                QCOMPARE(archive.stations()->at(0).records, 100);
                QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
            }
        }
        // Once the other program let go, the same set goes in whole.
        QVERIFY(archive.isOpen() || archive.open(path));
        const MergeResult r = archive.addCollection(c, set, 0);
        QVERIFY2(r.ok, qPrintable(r.error));
        // The first 100 were already held from the earlier merge, so only the second half is
        // added.
        QCOMPARE(r.added, 100);
        QCOMPARE(r.alreadyHeld, 100);
    }

    // Three files that are no readable archive. Opening each must fail with the damaged message
    // and leave the bytes as they were.
    void damagedFileGivesClearMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("random bytes") << QByteArray(8192, '\xA5');
        QTest::newRow("a text file") << QByteArray("@LOAD,60001,2103010000,7FFF#\r\n");
        // 16 header bytes padded to 100, the size of an SQLite database header, with nothing after
        // it.
        QTest::newRow("a database header and nothing else") << QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\xFF');
    }
    void damagedFileGivesClearMessage()
    {
        QFETCH(QByteArray, bytes);
        const QString path = archivePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeBytes(path, bytes);
        StationArchive archive;
        QVERIFY(!archive.open(path));
        QVERIFY2(archive.error().startsWith(QStringLiteral("The archive %1 is damaged: ").arg(path)), qPrintable(archive.error()));
        QCOMPARE(fileBytes(path), bytes);
        // A merge on an archive whose open failed also fails and does not touch the file.
        const MergeResult r = archive.addCollection(collection(QStringLiteral("60001")), {record(QStringLiteral("2103010000"))}, 0);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(fileBytes(path), bytes);
    }

    // A real archive whose contents after the first 4096 bytes are overwritten. The open may or
    // may not succeed, but every result must name the file as damaged.
    void damagedPagesGiveClearMessage()
    {
        const QString path = archivePath();
        {
            StationArchive archive;
            QVERIFY(archive.open(path));
            // 3000 records make the file larger than 16 × 4096 bytes, which the next check
            // requires.
            QVERIFY(archive.addCollection(collection(QStringLiteral("60001")), generated(QStringLiteral("60001"), 3000), 0).ok);
        }
        QByteArray bytes = fileBytes(path);
        QVERIFY(bytes.size() > 16 * 4096);
        // Only the first 4096 bytes are left as written. The rest is overwritten with the same
        // byte, so the file keeps its size.
        bytes.replace(4096, bytes.size() - 4096, QByteArray(bytes.size() - 4096, '\x5A'));
        writeBytes(path, bytes);

        StationArchive archive;
        // If the start of the file still reads, `open` can succeed. Then the summary, the record
        // reads and the merge must each fail instead.
        if (archive.open(path)) {
            QVERIFY(!archive.stations());
            QVERIFY2(archive.error().startsWith(QStringLiteral("The archive %1 is damaged: ").arg(path)), qPrintable(archive.error()));
            QVERIFY(!archive.records(QStringLiteral("60001"), kStart, kStart.addYears(1)));
            const MergeResult r = archive.addCollection(collection(QStringLiteral("60001")), {record(QStringLiteral("2103010000"))}, 0);
            QVERIFY(!r.ok);
            QVERIFY2(r.error.contains(QStringLiteral("is damaged")), qPrintable(r.error));
        } else {
            QVERIFY2(archive.error().startsWith(QStringLiteral("The archive %1 is damaged: ").arg(path)), qPrintable(archive.error()));
        }
    }

    // An SQLite file made by other code, and one with a user_version above what this archive
    // reads. Each must be refused with its own message.
    void fileOfAnotherKindIsLeftAlone_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("another program's database")
            << QStringLiteral("CREATE TABLE notes (body TEXT)") << QStringLiteral("is an SQLite database of another program");
        QTest::newRow("a newer archive")
            << QStringLiteral("PRAGMA user_version = 7") << QStringLiteral("was written by a newer version of this program (archive version 7");
    }
    void fileOfAnotherKindIsLeftAlone()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        const QString path = archivePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            RawConnection raw(path);
            // Running one statement through a raw connection creates the file with that content.
            QVERIFY(raw.exec(setup));
        }
        const QByteArray bytes = fileBytes(path);
        StationArchive archive;
        QVERIFY(!archive.open(path));
        QVERIFY2(archive.error().contains(message), qPrintable(archive.error()));
        QVERIFY(archive.error().contains(path));
        // Refusing changes no byte and makes no WAL file, so the journal mode is not switched
        // before the file is checked.
        QCOMPARE(fileBytes(path), bytes);
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }

    // A plain file stands where the archive's folder must be, so the folder cannot be made.
    void unusableFolderGivesClearMessage()
    {
        const QString blocker = m_dir.filePath(QStringLiteral("sub/plain-file"));
        QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
        writeBytes(blocker, "x");
        StationArchive archive;
        QVERIFY(!archive.open(blocker + QStringLiteral("/archive.sqlite")));
        QVERIFY2(archive.error().contains(QStringLiteral("cannot be made")), qPrintable(archive.error()));
        // A merge on an archive that never opened fails with the fixed not-open message, even for
        // an empty set.
        const MergeResult r = archive.addCollection(collection(QStringLiteral("60001")), {}, 0);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("The archive is not open."));
    }

    // Three collections of one logger, each seven days later than the one before, plus one of
    // another logger. Only the three are listed, oldest first.
    void collectionsAreListedOldestFirst()
    {
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        Collection c = collection(QStringLiteral("60001"));
        QList<qint64> ids;
        for (int i = 0; i < 3; ++i) {
            // Clock drift is optional: the second collection has none, and the others get 30 × i
            // seconds, so 0 and 60.
            c.clockDriftSeconds = i == 1 ? std::nullopt : std::optional<qint64>(30 * i);
            c.collectedAt = c.collectedAt.addDays(7);
            // Each set has 10 + i records merged at index i, so the count and first index tell the
            // rows apart.
            const MergeResult r = archive.addCollection(c, generated(QStringLiteral("60001"), 10 + i, kStart.addDays(i)), i);
            QVERIFY(r.ok);
            ids << r.collectionId;
        }
        QVERIFY(archive.addCollection(collection(QStringLiteral("60002")), generated(QStringLiteral("60002"), 5), 0).ok);

        const auto list = archive.collections(QStringLiteral("60001"));
        QVERIFY(list);
        QCOMPARE(list->size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(list->at(i).id, ids[i]);
            QCOMPARE(list->at(i).count, 10 + i);
            QCOMPARE(list->at(i).firstIndex, i);
            QCOMPARE(list->at(i).collection.loggerId, QStringLiteral("60001"));
        }
        QCOMPARE(list->at(0).collection.clockDriftSeconds, std::optional<qint64>(0));
        QCOMPARE(list->at(1).collection.clockDriftSeconds, std::nullopt);
        QCOMPARE(list->at(2).collection.clockDriftSeconds, std::optional<qint64>(60));
        QCOMPARE(list->at(2).collection.collectedAt, c.collectedAt);
        QCOMPARE(list->back().id, archive.lastCollection(QStringLiteral("60001"))->id);
        // An ID is a bound value: one that reads like SQL is just an ID held by no logger.
        QCOMPARE(archive.collections(QStringLiteral("60001' OR '1'='1"))->size(), 0);
        archive.close();
        // After `close`, listing gives an empty result instead of a list.
        QVERIFY(!archive.collections(QStringLiteral("60001")));
    }

    // `forEachRecord` passes records to the callback in time order, and the callback returns
    // whether to go on.
    void recordsAreHandedOnOneByOne()
    {
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        const QStringList history = generated(QStringLiteral("60001"), 300);
        QVERIFY(archive.addCollection(collection(QStringLiteral("60001")), history, 0).ok);
        QStringList seen;
        // Readings 10 to 20, `to` left out, give the ten records 10..19.
        QVERIFY(archive.forEachRecord(QStringLiteral("60001"), kStart.addSecs(900 * 10), kStart.addSecs(900 * 20),
                                      [&](const ArchivedRecord &r) {
                                          seen << r.text;
                                          return true;
                                      }));
        QCOMPARE(seen, history.mid(10, 10));
        // Stopped after three.
        seen.clear();
        // The callback returns false after the third record. The walk stops there and still
        // reports success.
        QVERIFY(archive.forEachRecord(QStringLiteral("60001"), kStart, kStart.addYears(1), [&](const ArchivedRecord &r) {
            seen << r.text;
            return seen.size() < 3;
        }));
        QCOMPARE(seen, history.mid(0, 3));
        // A logger with no records reports success without calling the callback.
        QVERIFY(archive.forEachRecord(QStringLiteral("nobody"), kStart, kStart.addYears(1), [](const ArchivedRecord &) {
            return false;
        }));
    }

    // `openForReading` lets every read work, refuses merges and leaves the file byte for byte the
    // same. It also runs beside a writer.
    void readingOnlyChangesNothing()
    {
        const QString path = archivePath();
        {
            StationArchive archive;
            QVERIFY(archive.open(path));
            QVERIFY(archive.addCollection(collection(QStringLiteral("60001")), generated(QStringLiteral("60001"), 500), 0).ok);
        }
        const QByteArray bytes = fileBytes(path);
        StationArchive reader;
        QVERIFY2(reader.openForReading(path), qPrintable(reader.error()));
        QCOMPARE(reader.stations()->at(0).records, 500);
        QCOMPARE(reader.records(QStringLiteral("60001"), kStart, kStart.addYears(1))->size(), 500);
        QCOMPARE(reader.collections(QStringLiteral("60001"))->size(), 1);
        const MergeResult r = reader.addCollection(collection(QStringLiteral("60002")), generated(QStringLiteral("60002"), 5), 0);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(QStringLiteral("cannot be written")), qPrintable(r.error));
        reader.close();
        // After the reader closes, not one byte of the file has changed.
        QCOMPARE(fileBytes(path), bytes);

        // Reading goes on beside a writer, and sees its set once it is in.
        StationArchive writer;
        QVERIFY(writer.open(path));
        // The same StationArchive can be opened again for reading after `close`.
        QVERIFY(reader.openForReading(path));
        {
            RawConnection other(path);
            QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(other.exec(QStringLiteral("UPDATE loggers SET records = 0")));
            // Another connection's uncommitted update is not seen: the reader still counts 500.
            QCOMPARE(reader.stations()->at(0).records, 500);
            QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
        }
        QVERIFY(writer.addCollection(collection(QStringLiteral("60002")), generated(QStringLiteral("60002"), 5), 0).ok);
        // The reader sees the writer's committed set at once, without reopening.
        QCOMPARE(reader.stations()->size(), 2);
    }

    // A version-1 archive in WAL mode with one logger, collection and record, written by hand.
    // Opening it for reading must not migrate it.
    void olderArchiveIsReadAsItIs()
    {
        // An archive of the first version, as a program of that version left it.
        const QString path = archivePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            RawConnection raw(path);
            QVERIFY(raw.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
            for (const QString &statement : archiveSchemaStep(0))
                QVERIFY(raw.exec(statement));
            QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version = 1")));
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO loggers (id, logger_id, records, first_at, last_at, last_collection) "
                                            "VALUES (1, '60001', 1, 1614556800, 1614556800, 1)")));
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO collections (id, logger, collected_at, identity, firmware, "
                                            "clock_drift, record_count, first_index, last_index, log_file, uploaded, "
                                            "erased) VALUES (1, 1, 1717400000000, 'SOIL-6', 'V2.31', -5, 1, 0, 0, '', 0, 0)")));
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO records (logger, logged_at, variant, text, logger_index, collection) "
                                            "VALUES (1, 1614556800, 0, '%1', 0, 1)")
                                 .arg(record(QStringLiteral("2103010000")))));
        }
        const QByteArray bytes = fileBytes(path);
        StationArchive reader;
        QVERIFY2(reader.openForReading(path), qPrintable(reader.error()));
        QCOMPARE(reader.stations()->at(0).records, 1);
        const auto list = reader.collections(QStringLiteral("60001"));
        QVERIFY2(list, qPrintable(reader.error()));
        QCOMPARE(list->size(), 1);
        // Columns of the old schema, such as clock drift, still read through the current code.
        QCOMPARE(list->front().collection.clockDriftSeconds, std::optional<qint64>(-5));
        QCOMPARE(list->front().lastRecord, QString());  // not kept by that version
        QVERIFY(reader.lastCollection(QStringLiteral("60001")));
        QCOMPARE(reader.records(QStringLiteral("60001"), kStart, kStart.addDays(1))->size(), 1);
        reader.close();
        QCOMPARE(fileBytes(path), bytes);
        RawConnection raw(path);
        // The file stays at version 1 and keeps the same bytes, so reading brought nothing
        // forward.
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 1);
    }

    // Each kind of file, or lack of one, has its own message. Rows ending in a colon or a full
    // stop are only the start of what is compared.
    void readingRefusesWhatIsNoArchive_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing" << "There is no archive at %1 yet: it is made when the first set is collected into it.";
        QTest::newRow("a folder") << "folder" << "The archive %1 cannot be opened: it is not a file.";
        QTest::newRow("an empty file") << "empty" << "The file %1 is not an archive of this program, or one that was never written to.";
        QTest::newRow("random bytes") << "random" << "The archive %1 is damaged: ";
        QTest::newRow("another program's database") << "other" << "The file %1 is not an archive of this program";
        QTest::newRow("a newer archive") << "newer" << "The archive %1 was written by a newer version of this program (archive version 7; this one reads up to 2).";
        QTest::newRow("held by another program alone") << "locked" << "The archive %1 is locked by another program.";
    }
    // Unlike `open`, `openForReading` makes nothing: a missing archive stays missing, and a
    // refused file stays as it was.
    void readingRefusesWhatIsNoArchive()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = archivePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        std::unique_ptr<RawConnection> holder;
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("empty"))
            writeBytes(path, {});
        else if (kind == QLatin1String("random"))
            writeBytes(path, QByteArray(8192, '\xA5'));
        else if (kind == QLatin1String("other") || kind == QLatin1String("newer")) {
            RawConnection raw(path);
            QVERIFY(raw.exec(kind == QLatin1String("other") ? QStringLiteral("CREATE TABLE notes (body TEXT)")
                                                            : QStringLiteral("PRAGMA user_version = 7")));
        } else if (kind == QLatin1String("locked")) {
            {
                StationArchive archive;
                QVERIFY(archive.open(path));
                QVERIFY(archive.addCollection(collection(QStringLiteral("60001")), generated(QStringLiteral("60001"), 5), 0).ok);
            }
            // The holder lives until the end of the test, so its exclusive lock is held while the
            // reader tries to open.
            holder = std::make_unique<RawConnection>(path);
            QVERIFY(holder->exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
            QVERIFY(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(holder->exec(QStringLiteral("COMMIT")));
        }
        const QByteArray bytes = fileBytes(path);
        StationArchive reader;
        QVERIFY(!reader.openForReading(path));
        QVERIFY2(reader.error().startsWith(message.arg(path)), qPrintable(reader.error()));
        QVERIFY(!reader.isOpen());
        QVERIFY(!reader.stations());
        // With nothing at the path, or only a folder, there are no bytes to compare.
        if (kind != QLatin1String("missing") && kind != QLatin1String("folder")) {
            QCOMPARE(fileBytes(path), bytes);
        }
        if (kind == QLatin1String("missing"))
            QVERIFY(!QFileInfo::exists(path));
    }

    // The archive path comes from XDG_DATA_HOME when that is an absolute path, and from
    // ~/.local/share otherwise. A Path setting overrides both: double slashes are collapsed and
    // "~" stays the home folder. A relative or overlong setting gives an empty path and a problem
    // text.
    void archivePathFromSettings_data()
    {
        QTest::addColumn<QString>("dataHome");  // "-" for unset
        QTest::addColumn<QString>("setting");   // the [ARCHIVE] Path= value; "-" for none
        QTest::addColumn<QString>("path");      // "~" for the scratch home
        QTest::addColumn<QString>("problem");
        QTest::newRow("data home") << "/srv/data" << "-" << "/srv/data/logger-utility/archive.sqlite" << "";
        QTest::newRow("data home unset") << "-" << "-" << "~/.local/share/logger-utility/archive.sqlite" << "";
        QTest::newRow("relative data home") << "data" << "-" << "~/.local/share/logger-utility/archive.sqlite" << "";
        QTest::newRow("set path") << "/srv/data" << "/srv/stations//all.sqlite" << "/srv/stations/all.sqlite" << "";
        QTest::newRow("set in home") << "-" << "~/stations.sqlite" << "~/stations.sqlite" << "";
        QTest::newRow("relative set path") << "-" << "stations.sqlite" << "" << "is not a full path";
        QTest::newRow("too long to keep")
            << "-" << QStringLiteral("/srv/") + QString(74, QLatin1Char('a')) << "" << "may have been cut short";
    }
    void archivePathFromSettings()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, setting);
        QFETCH(QString, path);
        QFETCH(QString, problem);
        // Gives the home folder that the "~" entries of the rows are replaced with, and takes the
        // setting written below.
        ScratchHome home;
        // The variable is saved here and restored right after `archiveLocation`, before any
        // compare can fail, so later tests see it as it was.
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        if (dataHome == QLatin1String("-"))
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        // Written to the [Archive] section under the key `path`, which `archiveLocation` reads.
        if (setting != QLatin1String("-"))
            WriteSetting(QStringLiteral("Archive"), QStringLiteral("path"), setting);
        const ArchiveLocation where = archiveLocation();
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
        // Every "~" in the expected path is replaced with the scratch home. An empty expected path
        // stays empty.
        path.replace(QStringLiteral("~"), home.home());
        QCOMPARE(where.path, path);
        if (problem.isEmpty())
            QCOMPARE(where.problem, QString());
        else
            QVERIFY2(where.problem.contains(problem), qPrintable(where.problem));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestStationArchive)
#include "tst_station_archive.moc"
