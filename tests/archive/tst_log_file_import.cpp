// Log files read into the station archive: a file, a folder, and what stops them.
#include "archive/log_file_import.h"
#include "archive/station_archive.h"
#include "ground/upload_name.h"
#include "generated_records.h"
#include "support/file_bytes.h"
#include "support/raw_archive.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {


// A log file as the program writes it: one record a line, CR LF.
QByteArray logBytes(const QStringList &records)
{
    // One record a line, each ending in CR LF; an empty list gives empty bytes.
    QByteArray bytes;
    for (const QString &r : records)
        bytes += r.toLatin1() + "\r\n";
    return bytes;
}

// The hour lets two files of one day get names with different times, which sets their import
// order.
QString nameFor(const QString &id, int day, int hour = 10)
{
    return uploadFileName(QDateTime(QDate(2024, 6, day), QTime(hour, 15)), id);
}


// names is indexed by int(r.outcome), so its order must follow FileImportOutcome's values; an
// outcome past the fourth would read beyond the array.
QStringList outcomes(const FolderImportSummary &s)
{
    static const char *const names[] = {"added", "held", "skipped", "failed"};
    QStringList list;
    for (const FileImportResult &r : s.files)
        list << QFileInfo(r.path).fileName() + QLatin1Char(' ') + QLatin1String(names[int(r.outcome)]);
    return list;
}

}  // namespace

// One QTemporaryDir serves every test of the object; init makes the logs folder and cleanup
// removes the logs, archive and empty folders, so each test starts with no files and no archive.
class TestLogFileImport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The folder that every import in these tests reads.
    QString folder() const { return m_dir.filePath(QStringLiteral("logs")); }
    // Kept outside the logs folder, so the archive is never listed among the files to import.
    QString archivePath() const { return m_dir.filePath(QStringLiteral("archive/archive.sqlite")); }
    // Writes name into the logs folder; a failed write only warns, and the path is returned either
    // way.
    QString put(const QString &name, const QByteArray &bytes) const
    {
        const QString path = folder() + QLatin1Char('/') + name;
        if (!writeBytes(path, bytes))
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

    // Two loggers: 60001 collected twice (the second file goes on from the first), 60002 once; a
    // file of the operator's naming and a file that holds something else.
    struct Fixture {
        // history1 is 300 records of 60001 with seed 7 from kStart; history2 is 80 records of
        // 60002 with seed 9 from three days later.
        QStringList history1, history2;
        QString first1, second1, only2, named, broken;
    };
    // first1 (day 3) holds records 0 to 119 and second1 (day 5) records 0 to 299, so the later
    // file goes on from the earlier with 180 new; day1.csv has no logger ID in its name; the day-6
    // file of 60003 has three records and then a header line.
    Fixture twoLoggers() const
    {
        Fixture f;
        f.history1 = generated(QStringLiteral("60001"), 300);
        f.history2 = generated(QStringLiteral("60002"), 80, kStart.addDays(3), 9);
        // Written in an order other than their times.
        f.second1 = put(nameFor(QStringLiteral("60001"), 5), logBytes(f.history1.mid(0, 300)));
        f.only2 = put(nameFor(QStringLiteral("60002"), 4), logBytes(f.history2));
        f.first1 = put(nameFor(QStringLiteral("60001"), 3), logBytes(f.history1.mid(0, 120)));
        f.named = put(QStringLiteral("day1.csv"), logBytes(f.history1.mid(0, 10)));
        QFile named(f.named);
        // The file must be open before setFileTime can change its time; June 7 09:00 is later than
        // every upload name here, which makes day1.csv the last file.
        if (!named.open(QIODevice::ReadWrite)
            || !named.setFileTime(QDateTime(QDate(2024, 6, 7), QTime(9, 0)), QFileDevice::FileModificationTime))
            qWarning("cannot set the time of %s", qPrintable(f.named));
        f.broken = put(nameFor(QStringLiteral("60003"), 6),
                       logBytes(generated(QStringLiteral("60003"), 3)) + "Date,Moisture 1,Moisture 2\r\n");
        return f;
    }

private Q_SLOTS:
    // The logs folder is made again for each test, since cleanup removes it.
    void init()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(folder()));
    }
    // m_dir itself stays across tests; only its subfolders go.
    void cleanup()
    {
        QDir(folder()).removeRecursively();
        QDir(m_dir.filePath(QStringLiteral("archive"))).removeRecursively();
        QDir(m_dir.filePath(QStringLiteral("empty"))).removeRecursively();
    }

    void folderOfTwoLoggersGoesInOnce()
    {
        const Fixture f = twoLoggers();
        StationArchive archive;
        QVERIFY2(archive.open(archivePath()), qPrintable(archive.error()));
        LogFileImport import(archive);

        QList<FolderImportProgress> told;
        QStringList done;  // the file each step tells as done
        // The callback returns true to go on; lastDone is empty in the first report and names the
        // file just finished in each later one.
        FolderImportSummary s = import.importFolder(folder(), [&](const FolderImportProgress &at) {
            told << at;
            done << (at.lastDone ? QFileInfo(at.lastDone->path).fileName() : QString());
            return true;
        });
        // Five CSV files: the three uploads that go in, the broken one and day1.csv.
        QCOMPARE(s.filesFound, 5);
        // By the time in their names; day1.csv, named otherwise, by its file's time: the newest.
        QCOMPARE(outcomes(s), QStringList({QFileInfo(f.first1).fileName() + " added", QFileInfo(f.only2).fileName() + " added",
                                           QFileInfo(f.second1).fileName() + " added", QFileInfo(f.broken).fileName() + " failed",
                                           "day1.csv skipped"}));
        // first1 adds 120 and only2 adds 80; second1 adds the 300 - 120 = 180 it holds beyond
        // first1.
        QCOMPARE(s.files[0].added, 120);
        QCOMPARE(s.files[1].added, 80);
        QCOMPARE(s.files[2].added, 180);
        QCOMPARE(s.files[2].alreadyHeld, 120);
        QCOMPARE(s.files[2].loggerId, QStringLiteral("60001"));
        QVERIFY2(s.files[3].why.startsWith(QStringLiteral("line 4 is not a log record: \"Date,Moisture 1,")), qPrintable(s.files[3].why));
        QVERIFY2(s.files[4].why.contains(QStringLiteral("gives no logger ID")), qPrintable(s.files[4].why));
        // 120 + 80 + 180 = 380 records added in all.
        QCOMPARE(s.recordsAdded(), 380);
        QVERIFY(!s.complete());  // a file was not imported
        QVERIFY(s.error.isEmpty());

        // Before each file and once at the end.
        QCOMPARE(told.size(), 6);
        // The first report comes before any file, naming the first in order.
        QCOMPARE(told[0].filesDone, 0);
        QCOMPARE(told[0].filesTotal, 5);
        QCOMPARE(told[0].file, QFileInfo(f.first1).fileName());
        // The fourth report comes before the broken file, after 120 + 80 + 180 records went in.
        QCOMPARE(told[3].recordsAdded, 380);
        // The report at the end counts all 5 files and names none.
        QCOMPARE(told[5].filesDone, 5);
        QVERIFY(told[5].file.isEmpty());
        // Each report names the file finished just before it, so the list runs one file behind the
        // order of import.
        QCOMPARE(done, QStringList({QString(), QFileInfo(f.first1).fileName(), QFileInfo(f.only2).fileName(),
                                    QFileInfo(f.second1).fileName(), QFileInfo(f.broken).fileName(), "day1.csv"}));

        // Only two stations: the broken file of 60003 added nothing, not even its three good
        // records.
        const auto stations = archive.stations();
        QCOMPARE(stations->size(), 2);
        QCOMPARE(stations->at(0).loggerId, QStringLiteral("60001"));
        QCOMPARE(stations->at(0).records, 300);
        QCOMPARE(stations->at(1).records, 80);
        QStringList texts;
        // The records of 60001 over a year read back as the whole history in order, so the two
        // files merged into one unbroken sequence.
        const auto records = archive.records(QStringLiteral("60001"), kStart, kStart.addYears(1));
        QVERIFY(records);
        for (const ArchivedRecord &r : *records)
            texts << r.text;
        QCOMPARE(texts, f.history1);
        // The last collection is second1's: its time comes from the name (June 5, 10:15), identity
        // and firmware stay empty, and it covers the whole file, indices 0 to 299, held records
        // included.
        const auto last = archive.lastCollection(QStringLiteral("60001"));
        QCOMPARE(last->collection.logFile, f.second1);
        QCOMPARE(last->collection.collectedAt, QDateTime(QDate(2024, 6, 5), QTime(10, 15)));
        QVERIFY(last->collection.identity.isEmpty() && last->collection.firmware.isEmpty());
        QCOMPARE(last->firstIndex, 0);
        QCOMPARE(last->count, 300);

        // The same folder again: nothing added, no collection made.
        RawConnection raw(archivePath());
        const qint64 collections = raw.scalar(QStringLiteral("SELECT count(*) FROM collections")).toLongLong();
        // One collection for each file that added records; the failed and the skipped file made
        // none.
        QCOMPARE(collections, 3);
        s = import.importFolder(folder());
        QCOMPARE(outcomes(s), QStringList({QFileInfo(f.first1).fileName() + " held", QFileInfo(f.only2).fileName() + " held",
                                           QFileInfo(f.second1).fileName() + " held", QFileInfo(f.broken).fileName() + " failed",
                                           "day1.csv skipped"}));
        QCOMPARE(s.recordsAdded(), 0);
        // Held this time: 120 + 80 + 300 = 500, every record of the three upload files.
        QCOMPARE(s.recordsHeld(), 500);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM collections")).toLongLong(), collections);
        // The table holds 380 rows, the records added by the first run and nothing more.
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM records")).toLongLong(), 380);
    }

    void fileIsReadOrToldWhy_data()
    {
        QTest::addColumn<QString>("name");  // "<upload>" for an upload name of logger 60001
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("why");  // the start of the reason; the count read, when read
        const QByteArray one = logBytes(generated(QStringLiteral("60001"), 1));
        const QByteArray two = logBytes(generated(QStringLiteral("60001"), 2));
        // -1 marks a row expected to be read; its why column then holds the count of records read.
        const int read = -1;
        const int skipped = int(FileImportOutcome::Skipped);
        const int failed = int(FileImportOutcome::Failed);
        QTest::newRow("log file") << "<upload>" << two << read << "2";
        // Empty lines at the start and end are kept as empty entries, so each record keeps its
        // index; the count is still 2.
        QTest::newRow("records never received keep their place") << "<upload>" << "\r\n" + two + "\r\n" << read << "2";
        // The last record lacks its CR LF and is read all the same.
        QTest::newRow("last line without its end") << "<upload>" << two.chopped(2) << read << "2";
        // A record whose time cannot be read is still counted as read.
        QTest::newRow("record whose time cannot be read")
            << "<upload>" << QByteArray("@LOAD,60001,2113010000,7FFF7FFF7FFF7FFF7FFF7FFF,505050505050,0000000A1F7D#\r\n") << read << "1";
        QTest::newRow("a name of the operator's") << "day1.csv" << two << skipped << "its name gives no logger ID";
        // An upload name with nothing between the underscores where the ID goes.
        QTest::newRow("an upload name less its ID") << "G0_2406031015__0_000.CSV" << two << skipped << "its name gives no logger ID";
        QTest::newRow("empty") << "<upload>" << QByteArray() << skipped << "it holds no logs";
        // Only line ends: no record at all, so the file is skipped rather than failed.
        QTest::newRow("only line ends") << "<upload>" << QByteArray("\r\n\r\n") << skipped << "it holds no logs";
        QTest::newRow("a readings export") << "<upload>" << QByteArray("Date,Time,Moisture 1\r\n") + one << failed
                                          << "line 1 is not a log record: \"Date,Time,Moisture 1\"";
        QTest::newRow("a count reply") << "<upload>" << one + "@LOAD?,57#\r\n" << failed << "line 2 is not a log record";
        QTest::newRow("a record cut short") << "<upload>" << one + one.left(30) + "\r\n" << failed << "line 2 is not a log record";
        QTest::newRow("lines ended by LF alone") << "<upload>" << QByteArray(two).replace("\r\n", "\n") << failed
                                                 << "line 1 is not a log record";
        // The two control bytes are expected to be quoted as question marks.
        QTest::newRow("binary") << "<upload>" << QByteArray("\x01\x02\r\n", 4) << failed << "line 1 is not a log record: \"??\"";
        // A 5000-byte line is quoted as its first 40 characters followed by "...".
        QTest::newRow("a long line is quoted short") << "<upload>" << QByteArray(5000, 'x') << failed
                                                     << "line 1 is not a log record: \"" + QString(40, QLatin1Char('x')) + "...\"";
    }
    void fileIsReadOrToldWhy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, outcome);
        QFETCH(QString, why);
        // Rows marked "<upload>" get logger 60001's upload name for day 3; the others use their
        // own name.
        const QString path = put(name == QLatin1String("<upload>") ? nameFor(QStringLiteral("60001"), 3) : name, bytes);
        FileImportResult r;
        // Read alone, without an archive; r is filled in either way.
        const std::optional<LogFileSet> set = LogFileImport::read(path, &r);
        QCOMPARE(r.path, path);
        if (outcome < 0) {
            QVERIFY2(set, qPrintable(r.why));
            QCOMPARE(QString::number(set->count), why);
            QCOMPARE(r.records, set->count);
            QCOMPARE(set->loggerId, QStringLiteral("60001"));
            QCOMPARE(set->path, path);
            // Line by line, so that each record keeps its index in the logger.
            QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
            // The split of a file that ends in CR LF leaves an empty last entry, which is no line:
            // "\r\n" + two records + "\r\n" splits into 5 entries and keeps 4, a blank, the two
            // records and a blank.
            if (lines.last().isEmpty())
                lines.removeLast();
            QCOMPARE(set->records, lines);

            // What is read goes in whole, once.
            StationArchive archive;
            QVERIFY(archive.open(archivePath()));
            LogFileImport import(archive);
            // merge adds every record read; importFile on the same path then reads it again and
            // finds all of them held.
            FileImportResult merged = import.merge(*set);
            QCOMPARE(int(merged.outcome), int(FileImportOutcome::Added));
            QCOMPARE(merged.added, set->count);
            merged = import.importFile(path);
            QCOMPARE(int(merged.outcome), int(FileImportOutcome::AlreadyHeld));
            QCOMPARE(merged.alreadyHeld, set->count);
            return;
        }
        // A file that is not read leaves the archive untouched, and the file itself unchanged.
        QVERIFY(!set);
        QCOMPARE(int(r.outcome), outcome);
        QVERIFY2(r.why.startsWith(why), qPrintable(r.why));
        QVERIFY(!r.archiveFailed);
        QCOMPARE(readBytes(path), bytes);  // left as it was
    }

    void unreadableFileIsToldAndTheRestGoOn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder named like a log file") << "folder";
        QTest::newRow("a file nobody may read") << "unreadable";
        QTest::newRow("a link to nothing") << "dangling";
    }
    void unreadableFileIsToldAndTheRestGoOn()
    {
        QFETCH(QString, kind);
        // Named like an upload of logger 60009, so only its contents or kind can stop it.
        const QString bad = folder() + QLatin1Char('/') + nameFor(QStringLiteral("60009"), 3);
        QString why;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(bad));
            why = QStringLiteral("it cannot be read: Is a directory.");
        } else if (kind == QLatin1String("unreadable")) {
            // A file without read permission is read by root all the same, so the row cannot fail
            // there.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            put(QFileInfo(bad).fileName(), logBytes(generated(QStringLiteral("60009"), 4)));
            // Only write permission for the owner: the file exists but cannot be read.
            QVERIFY(QFile::setPermissions(bad, QFileDevice::WriteOwner));
            why = QStringLiteral("it cannot be read: Permission denied.");
        } else {
            // A symbolic link to a file that does not exist.
            QVERIFY(QFile::link(folder() + QStringLiteral("/gone"), bad));
            why = QStringLiteral("it cannot be read: File Not Found.");
        }
        const QString good = put(nameFor(QStringLiteral("60001"), 4), logBytes(generated(QStringLiteral("60001"), 5)));

        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        LogFileImport import(archive);
        // Importing the bad path directly fails, with the path and the system's reason in the
        // text.
        FileImportResult r = import.importFile(bad);
        QCOMPARE(int(r.outcome), int(FileImportOutcome::Failed));
        QVERIFY2(r.why.startsWith(why), qPrintable(r.why));
        QVERIFY2(r.why.contains(bad), qPrintable(r.why));

        const FolderImportSummary s = import.importFolder(folder());
        // A folder, or a link to nothing, is no file of the folder; the others are tried, and fail alone.
        const int tried = kind == QLatin1String("unreadable") ? 2 : 1;
        QCOMPARE(s.files.size(), tried);
        QCOMPARE(s.files.last().path, good);
        QCOMPARE(s.files.last().added, 5);
        // The summary is complete only when no file failed, that is when the good file was the
        // only one tried.
        QCOMPARE(s.complete(), tried == 1);
    }

    void filesGoInTheOrderOfTheirTimes()
    {
        // Logger 60001 on day 9 at 08:15, the latest time among the upload names here.
        const QString late = put(nameFor(QStringLiteral("60001"), 9, 8), logBytes(generated(QStringLiteral("60001"), 1)));
        // A logger ID containing an underscore, on day 9 at 07:15.
        const QString early = put(nameFor(QStringLiteral("B_2"), 9, 7), logBytes(generated(QStringLiteral("B_2"), 1)));
        // A name whose time cannot be read; its file's time, set below to 07:30, places it.
        const QString noDate = put(QStringLiteral("G0_2499999999_60001_0_000.CSV"), logBytes(generated(QStringLiteral("60001"), 1)));
        // A lower-case name and extension still count as an upload; its name's time is the
        // earliest of the four.
        const QString lower = put(QStringLiteral("g0_2406080000_60002_0_000.csv"), logBytes(generated(QStringLiteral("60002"), 1)));
        // Not a CSV file, so it is left out of the list.
        put(QStringLiteral("notes.txt"), "not a log file");
        // A name without a readable time goes by its file's time.
        QFile touched(noDate);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QDateTime(QDate(2024, 6, 9), QTime(7, 30)), QFileDevice::FileModificationTime));
        touched.close();

        QString error;
        const std::optional<QStringList> files = LogFileImport::logFiles(folder(), &error);
        QVERIFY2(files, qPrintable(error));
        // Ordered by time: lower, then 07:15, the 07:30 file time, and 08:15.
        QCOMPARE(*files, QStringList({lower, early, noDate, late}));

        FileImportResult r;
        const std::optional<LogFileSet> set = LogFileImport::read(noDate, &r);
        QVERIFY(set);
        // Without a time in its name, the file's time becomes the collection time.
        QCOMPARE(set->collectedAt, QDateTime(QDate(2024, 6, 9), QTime(7, 30)));
        // The logger ID is taken whole, underscore included.
        QCOMPARE(LogFileImport::read(early, &r)->loggerId, QStringLiteral("B_2"));

        // A missing folder gives no list, and the error names it.
        QVERIFY(!LogFileImport::logFiles(folder() + QStringLiteral("/missing"), &error));
        QCOMPARE(error, QStringLiteral("The folder %1/missing does not exist.").arg(folder()));
    }

    void operatorStopsBetweenFiles()
    {
        twoLoggers();
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        LogFileImport import(archive);
        // Returns false once two files are done, so first1 and only2 go in and the other three are
        // not read.
        const FolderImportSummary s = import.importFolder(folder(), [](const FolderImportProgress &at) { return at.filesDone < 2; });
        QVERIFY(s.cancelled);
        QCOMPARE(s.files.size(), 2);
        QCOMPARE(s.notRead(), 3);
        QVERIFY(!s.complete());
        QCOMPARE(archive.stations()->size(), 2);
        // 60001 holds only first1's 120: second1, next in order, was not read at all.
        QCOMPARE(archive.stations()->at(0).records, 120);  // the file stopped before is not in part there
        QVERIFY2(folderImportText(s).contains(QStringLiteral("The import was stopped: 3 files were not read.")),
                 qPrintable(folderImportText(s)));
    }

    void lockedArchiveStopsTheImport_data()
    {
        // Whether the first file is already in the archive before the lock is taken.
        QTest::addColumn<bool>("heldFirst");
        QTest::newRow("at the first file") << false;
        QTest::newRow("at the first file with something new") << true;
    }
    void lockedArchiveStopsTheImport()
    {
        QFETCH(bool, heldFirst);
        const QString held = put(nameFor(QStringLiteral("60001"), 3), logBytes(generated(QStringLiteral("60001"), 50)));
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        LogFileImport import(archive);
        // Added beforehand, so the locked run finds it held by reading alone.
        if (heldFirst)
            QCOMPARE(int(import.importFile(held).outcome), int(FileImportOutcome::Added));
        put(nameFor(QStringLiteral("60002"), 4), logBytes(generated(QStringLiteral("60002"), 50)));
        put(nameFor(QStringLiteral("60003"), 5), logBytes(generated(QStringLiteral("60003"), 50)));

        FolderImportSummary s;
        {
            RawConnection other(archivePath());
            // BEGIN IMMEDIATE takes the write lock at once; the update keeps a write pending until
            // the rollback.
            QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(other.exec(QStringLiteral("UPDATE loggers SET records = records")));
            // Runs while the other connection holds the lock; the rollback afterwards lets it go.
            s = import.importFolder(folder());
            QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
        }
        QVERIFY(s.archiveStopped);
        QCOMPARE(s.error, QStringLiteral("The archive %1 is locked by another program. Nothing of this set was added to it.")
                              .arg(archivePath()));
        // What reading alone could tell was told; the file that needed writing and those after it wait.
        QCOMPARE(s.files.size(), heldFirst ? 1 : 0);
        // With the first file held, the 60002 file is the first that needs writing: it and the one
        // after stay unread, 2; otherwise all 3 do.
        QCOMPARE(s.notRead(), heldFirst ? 2 : 3);
        QVERIFY(!s.complete());
        QCOMPARE(archive.stations()->size(), heldFirst ? 1 : 0);
        QVERIFY2(folderImportText(s).contains(s.error + QStringLiteral(" %1 files were not read.").arg(s.notRead())),
                 qPrintable(folderImportText(s)));

        // Once the other program let go, the rest goes in.
        s = import.importFolder(folder());
        QVERIFY(s.complete());
        QCOMPARE(s.recordsAdded(), heldFirst ? 100 : 150);
        QCOMPARE(archive.stations()->size(), 3);
    }

    void damagedArchiveStopsTheImport()
    {
        // 3000 records make the archive larger than 16 blocks of 4096 bytes, as checked below.
        put(nameFor(QStringLiteral("60001"), 3), logBytes(generated(QStringLiteral("60001"), 3000)));
        {
            StationArchive archive;
            QVERIFY(archive.open(archivePath()));
            QVERIFY(LogFileImport(archive).importFolder(folder()).complete());
        }
        QByteArray bytes = readBytes(archivePath());
        QVERIFY(bytes.size() > 16 * 4096);
        // Keeps the first 4096 bytes and overwrites every byte after them with one repeated value.
        bytes.replace(4096, bytes.size() - 4096, QByteArray(bytes.size() - 4096, '\x5A'));
        QVERIFY(writeBytes(archivePath(), bytes));
        // Removing the write-ahead log and shared-memory files leaves the damaged bytes as the
        // only copy of the database.
        QFile::remove(archivePath() + QStringLiteral("-wal"));
        QFile::remove(archivePath() + QStringLiteral("-shm"));

        StationArchive archive;
        // The damage may be found at open or only at the import; the test accepts either.
        if (!archive.open(archivePath())) {
            // Found at the open: the import never starts (the programs say so and stop).
            QVERIFY2(archive.error().contains(QStringLiteral("is damaged")), qPrintable(archive.error()));
            return;
        }
        const FolderImportSummary s = LogFileImport(archive).importFolder(folder());
        QVERIFY(s.archiveStopped);
        QVERIFY2(s.error.startsWith(QStringLiteral("The archive %1 is damaged: ").arg(archivePath())), qPrintable(s.error));
        // The damaged file is left exactly as it was: the import wrote nothing.
        QCOMPARE(readBytes(archivePath()), bytes);
    }

    void summaryTellsTotalsAndEachFileNotImported()
    {
        const Fixture f = twoLoggers();
        StationArchive archive;
        QVERIFY(archive.open(archivePath()));
        const FolderImportSummary s = LogFileImport(archive).importFolder(folder());
        // The summary's lines are separated by a carriage return alone.
        const QStringList lines = folderImportText(s).split(QLatin1Char('\r'));
        // Three of the five files went in; the folder is shown in its cleaned form.
        QCOMPARE(lines.value(0), QStringLiteral("3 of 5 CSV files in %1 are in the station archive %2.")
                                     .arg(QDir::cleanPath(folder()), archivePath()));
        // 120 + 80 + 180 added; the 120 of first1 that second1 holds again are counted as held.
        QCOMPARE(lines.value(1), QStringLiteral("380 logs added, 120 logs held already."));
        QCOMPARE(lines.value(2), QStringLiteral("1 file skipped."));
        QCOMPARE(lines.value(3), QStringLiteral("1 file not imported."));
        // One line for each file not imported, the failed file before the skipped one.
        QVERIFY2(lines.value(4).startsWith(QFileInfo(f.broken).fileName() + QStringLiteral(": not imported: line 4 is not")),
                 qPrintable(lines.value(4)));
        QVERIFY2(lines.value(5).startsWith(QStringLiteral("day1.csv: skipped: its name gives no logger ID")), qPrintable(lines.value(5)));
        // Six lines exactly: nothing follows the two per-file lines.
        QCOMPARE(lines.size(), 6);

        // Makes the folder "empty" beside the logs folder, holding only a text file and so no CSV
        // file.
        QVERIFY(writeBytes(folder() + QStringLiteral("/../empty/x.txt"), ""));
        const FolderImportSummary none = LogFileImport(archive).importFolder(m_dir.filePath(QStringLiteral("empty")));
        // With no CSV file, nothing failed and the summary is complete.
        QVERIFY(none.complete());
        QCOMPARE(folderImportText(none), QStringLiteral("The folder %1 holds no CSV files: nothing was imported.")
                                             .arg(m_dir.filePath(QStringLiteral("empty"))));
    }
};

QTEST_GUILESS_MAIN(TestLogFileImport)
#include "tst_log_file_import.moc"
