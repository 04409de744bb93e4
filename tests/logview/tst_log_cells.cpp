/*
 * Checks the text of each table cell made from a record, and the table model built over a
 * LogStore. logRowTexts turns one record and its zero-based position into the 20 cell texts titled
 * by logColumnTitles, and LogTableModel serves those texts for the records of the store. The row
 * tests build records from the constant fields below through record(), changing one field at a
 * time. The model tests run QAbstractItemModelTester alongside, and the last one shows that the
 * model keeps the records and count it saw when it was built.
 */
#include "logs/log_store.h"
#include "logview/log_cells.h"
#include "logview/log_table_model.h"

#include <QAbstractItemModelTester>
#include <QTest>

namespace {

const MonthTable kMonths = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Formats a record with ID 60001 and the given fields, always ending in '#'.
QString record(const QString &dateTime, const QString &moisture, const QString &temperature, const QString &status)
{
    return QStringLiteral("@LOAD,60001,%1,%2,%3,%4#").arg(dateTime, moisture, temperature, status);
}

const QString kM = QStringLiteral("7FFF27104000000100009C40");  // 32767 10000 16384 1 0 40000
const QString kT = QStringLiteral("6B6400010AFF");              // 107 100 0 1 10 255
const QString kS = QStringLiteral("00C8003A2D7B");              // PS 200, RG 58, RSSI 45, battery 123

}  // namespace

class TestLogCells : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titles();
    void row_data();
    void row();
    void emptyRecordGivesEmptyRow();
    void modelOverTheStore();
    void emptySetShowsOneEmptyRow();
    void modelKeepsTheSetOfItsOpening();
};

void TestLogCells::titles()
{
    const LogRow &t = logColumnTitles();
    const QStringList expected = {"Log",      "ID",       "Date",     "Time",     "Moist. 1", "Moist. 2", "Moist. 3",
                                  "Moist. 4", "Moist. 5", "Moist. 6", "Temp. 1",  "Temp. 2",  "Temp. 3",  "Temp. 4",
                                  "Temp. 5",  "Temp. 6",  "RG",       "PS",       "RSSI",     "Battery"};
    QCOMPARE(QStringList(t.begin(), t.end()), expected);
}

void TestLogCells::row_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    const QString full = record(QStringLiteral("0903051407"), kM, kT, kS);
    // row() always passes position 7, which is shown one-based as 8 after a blank.
    QTest::newRow("log number") << full << 0 << " 8";
    QTest::newRow("ID") << full << 1 << "60001";
    // The date-time field is YYMMDDhhmm: 09 is 2009, 03 is looked up in the month table, and 05 is
    // the day without its leading zero.
    QTest::newRow("date") << full << 2 << "5 Mar 2009";
    QTest::newRow("time") << full << 3 << "14h07";
    // The expected percents fit (32767 - raw) * 100 / 32767 rounded to two places. For example,
    // 10000 gives 69.48, and 1 gives 99.997, which is shown as 100.
    QTest::newRow("moisture 32767") << full << 4 << " 0%";
    QTest::newRow("moisture 10000") << full << 5 << " 69.48%";
    QTest::newRow("moisture 16384") << full << 6 << " 50%";
    QTest::newRow("moisture 1") << full << 7 << " 100%";
    QTest::newRow("moisture 0 is no reading") << full << 8 << "";
    // A negative number has its sign where a positive one has the blank.
    QTest::newRow("moisture 40000") << full << 9 << "-22.07%";
    // Temperature is raw / 5, so 107 gives 21.4. Trailing zeros are dropped, so 100 gives 20.
    QTest::newRow("temperature 107") << full << 10 << " 21.4";
    QTest::newRow("temperature 100") << full << 11 << " 20";
    QTest::newRow("temperature 0 is no reading") << full << 12 << "";
    QTest::newRow("temperature 1") << full << 13 << " 0.2";
    QTest::newRow("temperature 255") << full << 15 << " 51";
    QTest::newRow("RG") << full << 16 << " 58";
    QTest::newRow("PS") << full << 17 << " 200";
    QTest::newRow("RSSI") << full << 18 << " 45%";
    QTest::newRow("battery") << full << 19 << " 12.3V";
    QTest::newRow("December") << record(QStringLiteral("2612010000"), kM, kT, kS) << 2 << "1 Dec 2026";
    // Months 00 and 13 both take entry 0 of the month table.
    QTest::newRow("month 00") << record(QStringLiteral("0900051407"), kM, kT, kS) << 2 << "5 ??? 2009";
    QTest::newRow("month 13") << record(QStringLiteral("0913051407"), kM, kT, kS) << 2 << "5 ??? 2009";
    QTest::newRow("day 10 keeps its digits") << record(QStringLiteral("0903101407"), kM, kT, kS) << 2 << "10 Mar 2009";
    QTest::newRow("day 00") << record(QStringLiteral("0903001407"), kM, kT, kS) << 2 << "0 Mar 2009";
    QTest::newRow("midnight") << record(QStringLiteral("0903050000"), kM, kT, kS) << 3 << "00h00";
    // A moisture field of the wrong length blanks its cells, here a column that would otherwise
    // read 69.48%.
    QTest::newRow("23 moisture digits") << record(QStringLiteral("0903051407"), kM.left(23), kT, kS) << 5 << "";
    QTest::newRow("25 moisture digits") << record(QStringLiteral("0903051407"), kM + QLatin1Char('0'), kT, kS) << 5 << "";
    QTest::newRow("11 temperature digits") << record(QStringLiteral("0903051407"), kM, kT.left(11), kS) << 10 << "";
    // Only the zero channel is blank; the other cells, here the time, stay.
    QTest::newRow("first moisture 0 keeps the time")
        << record(QStringLiteral("0903051407"), QStringLiteral("0000") + kM.mid(4), kT, kS) << 3 << "14h07";
    QTest::newRow("PS top bit cleared") << record(QStringLiteral("0903051407"), kM, kT, QStringLiteral("FFFF00000000")) << 17 << " 32767";
    const QString noStatus = QStringLiteral("@LOAD,60001,0903051407,%1,%2#").arg(kM, kT);
    QTest::newRow("no status: RG") << noStatus << 16 << " 0";
    QTest::newRow("no status: PS") << noStatus << 17 << " 0";
    QTest::newRow("no status: RSSI") << noStatus << 18 << " 0%";
    QTest::newRow("no status: battery") << noStatus << 19 << " 0V";
    // The status field without '#' loses its last character, leaving the battery as "7" = 119, so
    // 11.9 V.
    QTest::newRow("no final #: battery from one character")
        << QStringLiteral("@LOAD,1,0903051407,%1,%2,0000000A1F7D").arg(kM, kT) << 19 << " 11.9V";
    QTest::newRow("battery 1") << record(QStringLiteral("0903051407"), kM, kT, QStringLiteral("000000000001")) << 19 << " 0.1V";
    QTest::newRow("moisture rounds to two places")
        << record(QStringLiteral("0903051407"), QStringLiteral("7F00") + kM.mid(4), kT, kS) << 4 << " 0.78%";
}

void TestLogCells::row()
{
    QFETCH(QString, record);
    QFETCH(int, column);
    QFETCH(QString, text);
    // Every row passes position 7, so column 0 always reads " 8".
    QCOMPARE(logRowTexts(7, record, kMonths)[size_t(column)], text);
}

void TestLogCells::emptyRecordGivesEmptyRow()
{
    // An empty record gives 20 empty cells, and even the log number is left empty.
    for (const QString &cell : logRowTexts(3, QString(), kMonths))
        QVERIFY(cell.isEmpty());
}

void TestLogCells::modelOverTheStore()
{
    LogStore store;
    for (int i = 0; i < 5; ++i)
        store.setEntry(i, record(QStringLiteral("0903051407"), kM, kT, kS));
    // An empty entry inside the count gives a row of empty cells.
    store.setEntry(2, QString());  // an entry not yet received
    store.setEntry(5, QStringLiteral("@LOAD,leftover#"));  // past the set: never shown
    store.setCount(5);
    LogTableModel model(store, kMonths);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Only the first count entries become rows, so entry 5 is left out.
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.columnCount(), 20);
    QCOMPARE(model.headerData(10, Qt::Horizontal).toString(), QStringLiteral("Temp. 1"));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral(" 1"));
    QCOMPARE(model.data(model.index(4, 0)).toString(), QStringLiteral(" 5"));
    QCOMPARE(model.data(model.index(1, 5)).toString(), QStringLiteral(" 69.48%"));
    for (int c = 0; c < 20; ++c)
        QVERIFY(model.data(model.index(2, c)).toString().isEmpty());
    // Both the cells and the header titles are centred.
    QCOMPARE(model.data(model.index(3, 7), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

void TestLogCells::emptySetShowsOneEmptyRow()
{
    LogStore store;
    store.setEntry(0, QStringLiteral("@LOAD,old#"));
    LogTableModel model(store, kMonths);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // With a count of 0 the model still shows one row, and that row is empty even though entry 0
    // holds text.
    QCOMPARE(model.rowCount(), 1);
    for (int c = 0; c < 20; ++c)
        QVERIFY(model.cellText(0, c).isEmpty());
}

void TestLogCells::modelKeepsTheSetOfItsOpening()
{
    LogStore store;
    store.setEntry(0, record(QStringLiteral("0903051407"), kM, kT, kS));
    store.setEntry(1, record(QStringLiteral("1012241830"), kM, kT, kS));
    store.setCount(2);
    // The model is built at this point, so it keeps count 2 and these two records.
    LogTableModel model(store, kMonths);
    QCOMPARE(model.cellText(0, 2), QStringLiteral("5 Mar 2009"));  // row 0 decoded and cached

    // A download and a scan change the store while the table is open.
    for (int i = 0; i < 30; ++i)
        store.setEntry(i, record(QStringLiteral("2601010000"), kM, kT, kS));
    store.setCount(30);
    QCOMPARE(model.rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        QCOMPARE(model.cellText(r, 0), QStringLiteral(" %1").arg(r + 1));
    // Row 1 was never read before the store changed, yet it still shows its old date. The model
    // therefore keeps copies of the records, not only of the rows it has already decoded.
    QCOMPARE(model.cellText(1, 2), QStringLiteral("24 Dec 2010"));
    QCOMPARE(model.cellText(0, 2), QStringLiteral("5 Mar 2009"));
    store.setCount(0);
    // The model's rows remain even after the store's count drops to 0.
    QCOMPARE(model.cellText(1, 3), QStringLiteral("18h30"));
}

QTEST_GUILESS_MAIN(TestLogCells)
#include "tst_log_cells.moc"
