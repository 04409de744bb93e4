/*
 * Checks three functions. readingValues turns decoded readings into optional numbers,
 * readingNumber formats them, and loggedTime parses the date-time field. Every raw moisture,
 * temperature and battery value is checked against rounding through text, and missing readings
 * must give no value. The date-time parser must accept only ten digits that form a real calendar
 * date and time.
 */
#include "ground/number_text.h"
#include "logs/log_record.h"
#include "logview/log_readings.h"

#include <QDateTime>
#include <QTest>

namespace {

// The number form of the table without its blank.
QString plainText(double value)
{
    const QString text = plainNumber(value);
    return text.startsWith(QLatin1Char(' ')) ? text.mid(1) : text;
}

}  // namespace

class TestLogReadings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyRawValueRoundsAsThroughText();
    void emptyWhereTheTableShowsNothing();
    void loggedTime_data();
    void loggedTime();
};

// The readings are rounded in floating point for speed; the definition is rounding through text
// ("the value taken with two decimals"). The raw values are few enough to check every one.
void TestLogReadings::everyRawValueRoundsAsThroughText()
{
    // Only the first moisture channel, the third temperature channel and the battery are changed;
    // the other fields keep their defaults.
    RecordReadings r;
    r.hasMoisture = r.hasTemperature = true;
    for (int raw = 1; raw <= 65535; ++raw) {
        r.moisture[0] = raw;
        // Moisture is rounded to two decimals. Below, temperature takes one decimal and the float
        // battery value takes seven significant digits.
        const double expected = QString::number(moisturePercent(raw), 'f', 2).toDouble();
        const double value = *readingValues(r)[Reading::Moisture1];
        // The loop fails at the first raw value that differs, naming it together with the value at
        // 17 digits so that any rounding error shows.
        if (value != expected || readingNumber(Reading::Moisture1, value) != plainText(expected))
            QFAIL(qPrintable(QStringLiteral("moisture %1: %2 (%3), expected %4")
                                 .arg(raw).arg(value, 0, 'g', 17).arg(readingNumber(Reading::Moisture1, value))
                                 .arg(plainText(expected))));
    }
    for (int raw = 1; raw <= 255; ++raw) {
        r.temperature[2] = raw;
        r.battery = raw;
        const double temperature = QString::number(temperatureDegrees(raw), 'f', 1).toDouble();
        const double battery = QString::number(double(batteryVolts(raw)), 'g', 7).toDouble();
        const ReadingValues v = readingValues(r);
        // Temperature1 + 2 is the channel set above.
        QCOMPARE(*v[Reading::Temperature1 + 2], temperature);
        QCOMPARE(readingNumber(Reading::Temperature1 + 2, temperature), plainText(temperature));
        QCOMPARE(*v[Reading::Battery], battery);
        QCOMPARE(readingNumber(Reading::Battery, battery), plainText(battery));
    }
    for (int raw : {0, 1, 9, 10, 100, 1000, 10000, 32767, 65535}) {
        r.rg = raw;
        QCOMPARE(*readingValues(r)[Reading::RainGauge], double(raw));
        QCOMPARE(readingNumber(Reading::RainGauge, raw), QString::number(raw));  // never "1e+04"
    }
    r.battery = 0;
    // A battery of 0 still has a value and prints as 0.
    QCOMPARE(readingNumber(Reading::Battery, *readingValues(r)[Reading::Battery]), QStringLiteral("0"));
}

void TestLogReadings::emptyWhereTheTableShowsNothing()
{
    RecordReadings r;
    r.hasMoisture = true;
    r.moisture = {0, 1, 0, 0, 0, 0};
    r.hasTemperature = false;
    r.temperature = {100, 100, 100, 100, 100, 100};  // a field of the wrong length: ignored
    const ReadingValues v = readingValues(r);
    // A moisture channel of 0 has no value. The next channel, raw 1, gives 99.997, which rounds to
    // 100.
    QVERIFY(!v[Reading::Moisture1]);
    QCOMPARE(*v[Reading::Moisture1 + 1], 100.0);
    for (int k = 0; k < 6; ++k)
        QVERIFY(!v[size_t(Reading::Temperature1 + k)]);
    // The status readings always have a value, as the table always shows them.
    QCOMPARE(*v[Reading::Ps], 0.0);
    QCOMPARE(*v[Reading::Rssi], 0.0);
}

void TestLogReadings::loggedTime_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("iso");  // empty: no time
    QTest::newRow("example") << "0903051407" << "2009-03-05T14:07:00";
    QTest::newRow("midnight") << "2612310000" << "2026-12-31T00:00:00";
    // 2024 is a leap year and 2023 is not, so only the first is a valid 29 February.
    QTest::newRow("leap day") << "2402291159" << "2024-02-29T11:59:00";
    QTest::newRow("no leap day") << "2302291159" << "";
    QTest::newRow("month 00") << "0900051407" << "";
    QTest::newRow("month 13") << "0913051407" << "";
    QTest::newRow("day 00") << "0903001407" << "";
    QTest::newRow("day 32") << "0901321407" << "";
    QTest::newRow("hour 24") << "0903052400" << "";
    QTest::newRow("minute 60") << "0903051460" << "";
    // The field must be exactly ten characters, all digits. A blank, a sign or the letter O is
    // refused even where a number parser would accept it.
    QTest::newRow("nine digits") << "090305140" << "";
    QTest::newRow("eleven digits") << "09030514070" << "";
    QTest::newRow("a letter") << "09O3051407" << "";
    QTest::newRow("a blank") << " 903051407" << "";
    QTest::newRow("a sign") << "+903051407" << "";
    QTest::newRow("empty") << "" << "";
}

void TestLogReadings::loggedTime()
{
    QFETCH(QString, field);
    QFETCH(QString, iso);
    // The call is qualified so that it reaches the free function and not this test slot of the
    // same name.
    const std::optional<LoggedTime> t = ::loggedTime(field);
    QCOMPARE(t.has_value(), !iso.isEmpty());
    if (!t)
        return;
    QCOMPARE(QDateTime(t->date, t->time).toString(Qt::ISODate), iso);
    // msecsSinceEpoch must match QDateTime reading the same ISO text, which has no offset and so
    // is read as local time.
    QCOMPARE(t->msecsSinceEpoch(), QDateTime::fromString(iso, Qt::ISODate).toMSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(TestLogReadings)
#include "tst_log_readings.moc"
