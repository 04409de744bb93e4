/*
 * Data-driven Qt test of downloadProgressText: each row gives records done, total, milliseconds
 * elapsed and the exact text expected.
 */
#include "logger/download_progress.h"

#include <QTest>

class TestDownloadProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void text_data();
    void text();
};

void TestDownloadProgress::text_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("expected");
    // With nothing done and no time elapsed, only the counts are expected.
    QTest::newRow("nothing yet") << 0 << 15000 << qint64(0) << "0 of 15000 records";
    // 1000 records in 2 s is 500/s; the 14000 left take 28 s, shown as 0:28.
    QTest::newRow("under way") << 1000 << 15000 << qint64(2000) << "1000 of 15000 records, 500 records/s, 0:28 left";
    // 10/s leaves 14900 records taking 1490 s, shown as 24:50.
    QTest::newRow("minutes left") << 100 << 15000 << qint64(10000) << "100 of 15000 records, 10 records/s, 24:50 left";
    QTest::newRow("done") << 57 << 57 << qint64(500) << "57 of 57 records, 114 records/s, 0:00 left";
}

void TestDownloadProgress::text()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, expected);
    QCOMPARE(downloadProgressText(done, total, elapsedMs), expected);
}

QTEST_GUILESS_MAIN(TestDownloadProgress)
#include "tst_download_progress.moc"
