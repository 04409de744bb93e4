/*
 * Checks the record decoder and the log store against fixed inputs. hexPairValue and decode are
 * data-driven: each _data method builds a table that QTest runs through the matching test once per
 * row, with the columns fetched by name. decode compares every field of the RecordReadings from
 * decodeRecord with its row. units checks the conversions to percent, degrees and volts, and store
 * checks the index range, the count and the clearing of LogStore.
 */
#include "logs/log_record.h"
#include "logs/log_store.h"

#include <QTest>

using Channels = std::array<int, ChannelCount>;
// Lets the six-channel array be used as a QTest data column and in QTEST comparisons.
Q_DECLARE_METATYPE(Channels)

class TestLogRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hexPairValue_data();
    void hexPairValue();
    void decode_data();
    void decode();
    void units();
    void store();
};

void TestLogRecord::hexPairValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // The rows fit the first and last characters being taken as the high and low hex digits: "3F"
    // gives 3*16+15 = 63, "7" gives 7*16+7 = 119, and "ABC" gives 10*16+12 = 172.
    QTest::newRow("3F") << "3F" << 63;
    QTest::newRow("FF") << "FF" << 255;
    QTest::newRow("00") << "00" << 0;
    QTest::newRow("one character") << "7" << 119;
    QTest::newRow("empty") << "" << 0;
    // Only upper-case digits count. Here 'f' counts as 0, so "3f" gives 3*16 = 48, and "G:" gives
    // 0.
    QTest::newRow("lower case") << "3f" << 48;
    QTest::newRow("three characters") << "ABC" << 172;
    QTest::newRow("outside the digits") << "G:" << 0;
    QTest::newRow("9A") << "9A" << 154;
}

void TestLogRecord::hexPairValue()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(int(HexPairValue(text)), value);
}

void TestLogRecord::decode_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("dateTime");
    QTest::addColumn<bool>("hasMoisture");
    QTest::addColumn<Channels>("moisture");
    QTest::addColumn<bool>("hasTemperature");
    QTest::addColumn<Channels>("temperature");
    QTest::addColumn<int>("rg");
    QTest::addColumn<int>("ps");
    QTest::addColumn<int>("rssi");
    QTest::addColumn<int>("battery");

    // Moisture is six groups of four hex digits (7FFF = 32767, 9C40 = 40000) and temperature is
    // six pairs (6B = 107, FF = 255). In the status field, PS 00C8 = 200, RG 003A = 58, RSSI 2D =
    // 45 and battery 7B = 123.
    QTest::newRow("full record")
        << "@LOAD,60001,0903051407,7FFF27104000000100009C40,6B6400010AFF,00C8003A2D7B#"
        << "60001" << "0903051407" << true << Channels{32767, 10000, 16384, 1, 0, 40000} << true
        << Channels{107, 100, 0, 1, 10, 255} << 58 << 200 << 45 << 123;
    // Without the '#', the last character is dropped as if it were the terminator. The battery
    // pair is then the single "7", which gives 119 as in hexPairValue.
    QTest::newRow("no final #: battery from one character")
        << "@LOAD,1,0903051407,000000000000000000000000,000000000000,0000000A1F7D"
        << "1" << "0903051407" << true << Channels{} << true << Channels{} << 0x0A << 0 << 0x1F << 119;
    // FFFF would be 65535; with its top bit cleared, PS is 32767.
    QTest::newRow("PS top bit cleared")
        << "@LOAD,1,0903051407,000000000000000000000000,000000000000,FFFF00000000#"
        << "1" << "0903051407" << true << Channels{} << true << Channels{} << 0 << 32767 << 0 << 0;
    // A field of the wrong length, here 23 and 13 digits, sets its flag false and leaves all six
    // channels at 0.
    QTest::newRow("short moisture, long temperature")
        << "@LOAD,1,0903051407,00000000000000000000001,0000000000001,000000000000#"
        << "1" << "0903051407" << false << Channels{} << false << Channels{} << 0 << 0 << 0 << 0;
    QTest::newRow("no status field")
        << "@LOAD,1,0903051407,000100000000000000000000,050000000000#"
        << "1" << "0903051407" << true << Channels{1, 0, 0, 0, 0, 0} << true
        << Channels{5, 0, 0, 0, 0, 0} << 0 << 0 << 0 << 0;
    QTest::newRow("fields missing from the ID on")
        << "@LOAD#" << "" << "" << false << Channels{} << false << Channels{} << 0 << 0 << 0 << 0;
    // In "00c8" the c counts as 0, so PS is 0x0008 = 8. Likewise, RG 003a gives 0x30 = 48, RSSI 2d
    // gives 0x20 and battery 7b gives 0x70.
    QTest::newRow("lower-case hex counts as 0")
        << "@LOAD,1,0903051407,00ff00000000000000000000,0a0000000000,00c8003a2d7b#"
        << "1" << "0903051407" << true << Channels{0, 0, 0, 0, 0, 0} << true << Channels{}
        << 48 << 8 << 0x20 << 0x70;
}

void TestLogRecord::decode()
{
    QFETCH(QString, record);
    const RecordReadings r = decodeRecord(record);
    QTEST(r.id, "id");
    QTEST(r.dateTime, "dateTime");
    QTEST(r.hasMoisture, "hasMoisture");
    QTEST(r.moisture, "moisture");
    QTEST(r.hasTemperature, "hasTemperature");
    QTEST(r.temperature, "temperature");
    QTEST(r.rg, "rg");
    QTEST(r.ps, "ps");
    QTEST(r.rssi, "rssi");
    QTEST(r.battery, "battery");
}

void TestLogRecord::units()
{
    // The expected values fit (32767 - raw) * 100 / 32767. For example, 16384 gives 16383 * 100 /
    // 32767, about 49.998, and any raw value above 32767 comes out negative.
    QCOMPARE(moisturePercent(32767), 0.0);
    QVERIFY(qAbs(moisturePercent(16384) - 49.998) < 0.001);
    QVERIFY(moisturePercent(40000) < -22.0);
    // Temperature is raw / 5 degrees and battery is raw / 10 volts, compared as float.
    QCOMPARE(temperatureDegrees(5), 1.0);
    QCOMPARE(temperatureDegrees(255), 51.0);
    QCOMPARE(batteryVolts(123), 12.3f);
}

void TestLogRecord::store()
{
    LogStore store;
    QCOMPARE(store.count(), qint16(0));
    QVERIFY(store.entry(LogStore::LastIndex).isEmpty());
    // Valid indexes run from 0 to 15000.
    QVERIFY(LogStore::holds(15000));
    QVERIFY(!LogStore::holds(15001));
    QVERIFY(!LogStore::holds(-1));
    // Entries past the count keep their text: entry 15000 is still read back after setCount(1).
    store.setEntry(15000, QStringLiteral("@LOAD,last#"));
    store.setEntry(0, QStringLiteral("@LOAD,first#"));
    store.setCount(1);
    QCOMPARE(store.entry(15000), QStringLiteral("@LOAD,last#"));
    // clear resets the count and also empties every entry.
    store.clear();
    QCOMPARE(store.count(), qint16(0));
    QVERIFY(store.entry(0).isEmpty());
    QVERIFY(store.entry(15000).isEmpty());
}

QTEST_GUILESS_MAIN(TestLogRecord)
#include "tst_log_record.moc"
