#include "logs/download_journal.h"
#include "logs/download_set.h"
#include "logs/log_store.h"

#include "support/disk_faults.h"
#include "support/file_bytes.h"
#include "support/scratch_home.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {
const QDateTime kStart(QDate(2026, 2, 3), QTime(9, 5, 41));
}

class TestDownloadJournal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namedForItsLogger_data();
    void namedForItsLogger();
    void newestFirstAndNoNameTwice();
    void markedCompleteWithoutTakingAnotherName();
    void savedOverItsOwnFileTheJournalStays();
    void continuedAfterARestart();
    void tornEndMendedOnReopen_data();
    void tornEndMendedOnReopen();
    void heldJournalIsNotReopened();
    void splitWrites_data();
    void splitWrites();
    void durableMeansFileAndFolderSynced();
};

void TestDownloadJournal::namedForItsLogger_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("plain") << "60001";
    QTest::newRow("a path upwards") << "../..";
    QTest::newRow("separators and dots") << "a/b.c";
    QTest::newRow("underscore and percent") << "a_%1";
    QTest::newRow("empty") << "";
    QTest::newRow("beyond Latin-1") << QStringLiteral("\u0100\u0411\u0001");
}

// Whatever the logger calls itself, its journal stays in the folder and reads back its name.
void TestDownloadJournal::namedForItsLogger()
{
    QFETCH(QString, id);
    ScratchHome home;
    DownloadJournal journal;
    QVERIFY(journal.start(id, kStart));
    QCOMPARE(QFileInfo(journal.path()).absolutePath() + QLatin1Char('/'), DownloadJournal::folder());
    QCOMPARE(QFileInfo(journal.path()).fileName().count(QLatin1Char('.')), 1);
    journal.append(QStringLiteral("@LOAD,1#"));
    journal.append(QStringLiteral("@LOAD,2#"));
    QVERIFY(journal.complete());
    const std::optional<JournalInfo> info = DownloadJournal::describe(journal.path());
    QVERIFY(info);
    QCOMPARE(info->loggerId, id);
    QCOMPARE(info->started, kStart.addMSecs(-kStart.time().msec()));
    QCOMPARE(info->records, 2);
    QCOMPARE(readBytes(journal.path()), QByteArray("@LOAD,1#\r\n@LOAD,2#\r\n"));
}

void TestDownloadJournal::newestFirstAndNoNameTwice()
{
    ScratchHome home;
    DownloadJournal a, b, c;
    QVERIFY(a.start(QStringLiteral("60001"), kStart));
    QVERIFY(b.start(QStringLiteral("60001"), kStart));  // the same second
    QVERIFY(c.start(QStringLiteral("60002"), kStart.addSecs(60)));
    QVERIFY(a.path() != b.path());
    // Journals still being written are not offered to anybody.
    QVERIFY(DownloadJournal::pending().isEmpty());
    a.close();
    b.close();
    c.close();
    const QList<JournalInfo> found = DownloadJournal::pending();
    QCOMPARE(found.size(), 3);
    QCOMPARE(found.first().loggerId, QStringLiteral("60002"));
    QVERIFY(!DownloadJournal::describe(home.path(QStringLiteral("other.csv"))));
    c.remove();
    QCOMPARE(DownloadJournal::pending().size(), 2);
}

// "Complete" is part of the name: the mark never lands on another journal's name, and a new
// journal never takes the name of one marked.
void TestDownloadJournal::markedCompleteWithoutTakingAnotherName()
{
    ScratchHome home;
    DownloadJournal a;
    QVERIFY(a.start(QStringLiteral("60001"), kStart));
    a.append(QStringLiteral("@LOAD,A#"));
    a.setComplete(true);
    QVERIFY(a.isComplete());
    QVERIFY(a.complete());  // still its own file, under the new name, with the lock held
    a.close();

    DownloadJournal b;
    QVERIFY(b.start(QStringLiteral("60001"), kStart));  // the same second
    b.append(QStringLiteral("@LOAD,B#"));
    b.setComplete(true);
    b.setComplete(false);  // more records came after all
    b.setComplete(true);
    QVERIFY(b.complete());
    b.close();
    QVERIFY(a.path() != b.path());

    const QList<JournalInfo> found = DownloadJournal::pending();
    QCOMPARE(found.size(), 2);
    QStringList held;
    for (const JournalInfo &info : found) {
        QVERIFY(info.complete);
        held += DownloadJournal::readRecords(info.path).value();
    }
    held.sort();
    QCOMPARE(held, (QStringList{QStringLiteral("@LOAD,A#"), QStringLiteral("@LOAD,B#")}));
}

// An operator who saves the set under the journal's own name (a save replaces the file it is
// given): the file holds the records, and it is not then removed as a journal that did its work.
void TestDownloadJournal::savedOverItsOwnFileTheJournalStays()
{
    ScratchHome home;
    auto store = std::make_unique<LogStore>();
    DownloadSet set(*store);
    QVERIFY(set.beginDownload(QStringLiteral("60001"), QString(), kStart));
    QVERIFY(set.take(0, QStringLiteral("@LOAD,1#")));
    QVERIFY(set.take(1, QStringLiteral("@LOAD,2#")));
    const QString path = set.journalPath();
    // Written beside it and put in its place, as every save does.
    const QString temp = home.path(QStringLiteral("new.csv"));
    QVERIFY(writeBytes(temp, "@LOAD,1#\r\n@LOAD,2#\r\n"));
    QCOMPARE(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);

    QVERIFY(set.savedTo(path));
    QCOMPARE(readBytes(path), QByteArray("@LOAD,1#\r\n@LOAD,2#\r\n"));
    QVERIFY(set.durable());
}

void TestDownloadJournal::continuedAfterARestart()
{
    ScratchHome home;
    QString path;
    {
        DownloadJournal first;
        QVERIFY(first.start(QStringLiteral("60001"), kStart));
        first.append(QStringLiteral("@LOAD,1#"));
        path = first.path();
    }  // let go without complete(): what was appended is written all the same
    const std::optional<JournalInfo> info = DownloadJournal::describe(path);
    QVERIFY(info);
    QCOMPARE(info->records, 1);
    DownloadJournal again;
    QVERIFY(again.reopen(*info));
    again.append(QStringLiteral("@LOAD,2#"));
    QVERIFY(again.complete());
    QCOMPARE(again.records(), 2);
    QCOMPARE(readBytes(path), QByteArray("@LOAD,1#\r\n@LOAD,2#\r\n"));
}

void TestDownloadJournal::tornEndMendedOnReopen_data()
{
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<int>("records");
    QTest::addColumn<QByteArray>("after");  // once the next record went in
    QTest::newRow("whole") << QByteArray("@LOAD,1#\r\n") << 1 << QByteArray("@LOAD,1#\r\n@LOAD,2#\r\n");
    QTest::newRow("half a record") << QByteArray("@LOAD,1#\r\n@LO") << 1
                                   << QByteArray("@LOAD,1#\r\n@LOAD,2#\r\n");
    QTest::newRow("a record without its line end") << QByteArray("@LOAD,1#") << 1
                                                   << QByteArray("@LOAD,1#\r\n@LOAD,2#\r\n");
    QTest::newRow("half a line end") << QByteArray("@LOAD,1#\r") << 1 << QByteArray("@LOAD,1#\r\n@LOAD,2#\r\n");
}

// A crash may leave half a record at the end: recovery counts and continues whole records only,
// and the next record starts a line of its own.
void TestDownloadJournal::tornEndMendedOnReopen()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(int, records);
    QFETCH(QByteArray, after);
    ScratchHome home;
    const QString path = DownloadJournal::folder() + QStringLiteral("journal_60001_20260203-090541.csv");
    QVERIFY(writeBytes(path, onDisk));
    const std::optional<JournalInfo> info = DownloadJournal::describe(path);
    QVERIFY(info);
    QCOMPARE(info->records, records);
    QCOMPARE(DownloadJournal::readRecords(path)->size(), records);
    DownloadJournal journal;
    QVERIFY(journal.reopen(*info));
    QCOMPARE(journal.records(), records);
    journal.append(QStringLiteral("@LOAD,2#"));
    QVERIFY(journal.complete());
    QCOMPARE(readBytes(path), after);
}

// A journal another instance holds open is neither listed nor continued.
void TestDownloadJournal::heldJournalIsNotReopened()
{
    ScratchHome home;
    DownloadJournal first;
    QVERIFY(first.start(QStringLiteral("60001"), kStart));
    first.append(QStringLiteral("@LOAD,1#"));
    QVERIFY(first.complete());
    const std::optional<JournalInfo> info = DownloadJournal::describe(first.path());
    QVERIFY(info);
    DownloadJournal second;
    QVERIFY(!second.reopen(*info));
    QVERIFY2(second.error().contains(QStringLiteral("in use")), qPrintable(second.error()));
    QVERIFY(DownloadJournal::pending().isEmpty());
    first.close();
    QVERIFY(second.reopen(*info));
    QCOMPARE(second.records(), 1);
}

void TestDownloadJournal::splitWrites_data()
{
    QTest::addColumn<bool>("diskFull");  // after the first half of a batch went out
    QTest::newRow("the rest follows") << false;
    QTest::newRow("the rest fails") << true;
}

// A write that takes only part of a batch goes on with the rest, never with the part again; when
// the rest cannot be written, the file is cut back to its last whole record and says how many.
void TestDownloadJournal::splitWrites()
{
    QFETCH(bool, diskFull);
    ScratchHome home;
    DownloadJournal journal;
    QVERIFY(journal.start(QStringLiteral("60001"), kStart));
    QByteArray all;
    for (int i = 0; i < 9; ++i) {
        const QString record = QStringLiteral("@LOAD,60001,26030100%1,0#").arg(i, 2, 10, QLatin1Char('0'));
        journal.append(record);
        all += record.toLatin1() + "\r\n";
    }
    DiskFaults::reset();
    DiskFaults::splitNextWriteUnder(home.stateDir());
    if (diskFull)
        DiskFaults::fillUnder(home.stateDir());
    const bool complete = journal.complete();
    DiskFaults::reset();
    QCOMPARE(complete, !diskFull);
    const QByteArray held = readBytes(journal.path());
    if (!diskFull) {
        QCOMPARE(held, all);
        return;
    }
    QVERIFY(journal.failed());
    QVERIFY(held.size() < all.size());
    QVERIFY(all.startsWith(held));
    QVERIFY(held.endsWith("\r\n"));
    QCOMPARE(journal.records(), int(held.count('\n')));
}

// complete() forces the file and the folder that names it to the disk.
void TestDownloadJournal::durableMeansFileAndFolderSynced()
{
    ScratchHome home;
    DiskFaults::reset();
    DownloadJournal journal;
    QVERIFY(journal.start(QStringLiteral("60001"), kStart));
    QCOMPARE(DiskFaults::syncsOf(QDir(DownloadJournal::folder()).absolutePath()), 1);  // the new name
    journal.append(QStringLiteral("@LOAD,1#"));
    QCOMPARE(DiskFaults::syncsOf(journal.path()), 0);
    QVERIFY(journal.complete());
    QCOMPARE(DiskFaults::syncsOf(journal.path()), 1);
    QCOMPARE(DiskFaults::syncsOf(QDir(DownloadJournal::folder()).absolutePath()), 2);
    // Removed behind its back, it is no longer durable.
    QFile::remove(journal.path());
    QVERIFY(!journal.complete());
}

QTEST_GUILESS_MAIN(TestDownloadJournal)
#include "tst_download_journal.moc"
