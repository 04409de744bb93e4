/*
 * Tests the CSV export of log readings: the fixed header, one row per record, a decimal dot in
 * every locale, and a read-back of a whole exported file by Python's CSV reader compared cell by
 * cell with the decoder. It also runs the export command. The file dialog request is checked, and
 * so is the result after a cancel or a chosen path. A write that runs out of space must leave an
 * older file of the same name as it was. Records are built from three field constants and pass
 * through `appendReadingsCsvRow`, `writeReadingsCsv` or `ExportReadings`.
 */
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "logs/log_record.h"
#include "logs/log_store.h"
#include "logview/log_readings.h"
#include "logview/readings_export.h"
#include "record_generator.h"

#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QTest>

#include <clocale>

namespace {

// Shared field values; each data row below changes only one of them, or the ID, so any difference
// in the expected row comes from that one field.
const QString kM = QStringLiteral("7FFF27104000000100009C40");  // 32767 10000 16384 1 0 40000
const QString kT = QStringLiteral("6B6400010AFF");              // 107 100 0 1 10 255
const QString kS = QStringLiteral("00C8003A2D7B");              // PS 200, RG 58, RSSI 45, battery 123

// Builds a load record with the ID first and the date second, whatever the parameter order. For
// example, `record("0903051407")` gives "@LOAD,60001,0903051407,<kM>,<kT>,<kS>#".
QString record(const QString &dateTime, const QString &moisture = kM, const QString &temperature = kT,
               const QString &status = kS, const QString &id = QStringLiteral("60001"))
{
    return QStringLiteral("@LOAD,%1,%2,%3,%4,%5#").arg(id, dateTime, moisture, temperature, status);
}

// Formats one record into an empty buffer, so the result is exactly one row with no line ending.
QByteArray row(int index, const QString &rec)
{
    QByteArray out;
    appendReadingsCsvRow(out, index, rec);
    return out;
}

}  // namespace

class TestReadingsExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void header();
    void rows_data();
    void rows();
    void dotWhateverTheLocale();
    void readBackByPython();
    void exportAsksForTheFile();
    void fullDiskKeepsTheOldFile();
};

void TestReadingsExport::header()
{
    // Compared as UTF-8 bytes, so the degree signs must be written as UTF-8. The header has 19
    // cells: three leading columns and 16 readings, matching the `3 + Reading::Count` checked in
    // `readBackByPython`.
    QCOMPARE(readingsCsvHeader(),
             QStringLiteral("Log,ID,Date and time (local),Moisture 1 (%),Moisture 2 (%),Moisture 3 (%),Moisture 4 (%),"
                            "Moisture 5 (%),Moisture 6 (%),Temperature 1 (°C),Temperature 2 (°C),Temperature 3 (°C),"
                            "Temperature 4 (°C),Temperature 5 (°C),Temperature 6 (°C),Rain gauge (count),PS,RSSI (%),"
                            "Battery (V)")
                 .toUtf8());
}

void TestReadingsExport::rows_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("expected");
    // The date field is two digits each of year, month, day, hour and minute, and is written as
    // local ISO time with seconds and no zone. A reading without a value gives an empty cell, not
    // a zero.
    QTest::newRow("example") << record(QStringLiteral("0903051407"))
                             << QByteArray("8,60001,2009-03-05T14:07:00,0,69.48,50,100,,-22.07,21.4,20,,0.2,2,51,58,200,45,12.3");
    // One hex digit fewer makes the whole moisture field unreadable: all six moisture cells are
    // empty while the temperatures and status still come through.
    QTest::newRow("short moisture field: six empty cells")
        << record(QStringLiteral("0903051407"), kM.left(23))
        << QByteArray("8,60001,2009-03-05T14:07:00,,,,,,,21.4,20,,0.2,2,51,58,200,45,12.3");
    QTest::newRow("long temperature field: six empty cells")
        << record(QStringLiteral("0903051407"), kM, kT + QLatin1Char('0'))
        << QByteArray("8,60001,2009-03-05T14:07:00,0,69.48,50,100,,-22.07,,,,,,,58,200,45,12.3");
    // Month 13 cannot be a date, so only the time cell is empty; the readings are still written.
    QTest::newRow("bad date: empty time, readings kept")
        << record(QStringLiteral("0913051407"))
        << QByteArray("8,60001,,0,69.48,50,100,,-22.07,21.4,20,,0.2,2,51,58,200,45,12.3");
    QTest::newRow("no status field: zeros, as the table shows")
        << QStringLiteral("@LOAD,60001,0903051407,%1,%2#").arg(kM, kT)
        << QByteArray("8,60001,2009-03-05T14:07:00,0,69.48,50,100,,-22.07,21.4,20,,0.2,2,51,0,0,0,0");
    // A field holding a quote is wrapped in quotes, and the inner quote is doubled.
    QTest::newRow("ID with a quote is quoted")
        << record(QStringLiteral("0903051407"), kM, kT, kS, QStringLiteral("60\"01"))
        << QByteArray("8,\"60\"\"01\",2009-03-05T14:07:00,0,69.48,50,100,,-22.07,21.4,20,,0.2,2,51,58,200,45,12.3");
    // A leading '=' gets an apostrophe so that a spreadsheet shows the ID as text instead of
    // evaluating it.
    QTest::newRow("ID like a formula is kept as text")
        << record(QStringLiteral("0903051407"), kM, kT, kS, QStringLiteral("=1+2"))
        << QByteArray("8,'=1+2,2009-03-05T14:07:00,0,69.48,50,100,,-22.07,21.4,20,,0.2,2,51,58,200,45,12.3");
    // An empty ID stays an empty cell: no quotes, no apostrophe.
    QTest::newRow("empty ID") << record(QStringLiteral("0903051407"), kM, kT, kS, QString())
                              << QByteArray("8,,2009-03-05T14:07:00,0,69.48,50,100,,-22.07,21.4,20,,0.2,2,51,58,200,45,12.3");
}

void TestReadingsExport::rows()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, expected);
    // Index 7 is written as log number 8, so the Log cell counts from one.
    QCOMPARE(row(7, record), expected);
}

void TestReadingsExport::dotWhateverTheLocale()
{
    // Both the Qt default locale and the C library locale are saved, switched to German (which
    // uses a decimal comma) and restored before the check. A failing check therefore cannot leave
    // the locale changed for later tests. If the system has no de_DE locale, `setlocale` fails and
    // only the Qt locale is exercised.
    const QLocale before;
    const std::string cBefore = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // when the system has it
    const QByteArray text = row(0, record(QStringLiteral("0903051407")));
    QLocale::setDefault(before);
    std::setlocale(LC_ALL, cBefore.c_str());
    // Under a comma locale these would read ",69,48," and so on, which would also split cells.
    QVERIFY2(text.contains(",69.48,") && text.contains(",12.3") && text.contains(",-22.07,"), text.constData());
}

// The exported file read by a real CSV reader: every cell compared with the decoding.
void TestReadingsExport::readBackByPython()
{
    ScratchHome home;
    LogStore store;
    // The generated records come first, then three hand-made entries and an empty one. Indices are
    // counted through `n`, so the last row checks below can find them from the end.
    std::vector<QByteArray> records = generateRecords(3, 3000, "60001", QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    addStationFaults(records);  // a sensor reading 0, a short field, a bad date
    for (size_t i = 0; i < records.size(); ++i)
        store.setEntry(int(i), QString::fromLatin1(records[i]));
    int n = int(records.size());
    store.setEntry(n++, record(QStringLiteral("0903051407"), kM, kT, kS, QStringLiteral("a \"quoted\" ID")));
    store.setEntry(n++, record(QStringLiteral("0903051422"), kM, kT, kS, QStringLiteral("@cmd")));
    store.setEntry(n++, QString());  // an entry without a record: no row
    store.setEntry(n++, record(QStringLiteral("0903051437")));
    // The count includes the empty entry, so the writer itself has to skip it.
    store.setCount(qint16(n));

    ScriptedOperator op;
    const QString path = home.path(QStringLiteral("readings.csv"));
    QVERIFY(writeReadingsCsv(op, store, path));
    // A successful write asks the operator nothing, and the file ends with a CRLF line ending.
    QVERIFY(op.asked().isEmpty());
    QVERIFY(readBytes(path).endsWith("\r\n"));

    QProcess python;
    // `READ_CSV_SCRIPT` is a script path given at build time; the script prints the parsed rows as
    // one JSON array. It may take up to a minute.
    python.start(QStringLiteral("python3"), {QStringLiteral(READ_CSV_SCRIPT), path});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(rows.size(), 1 + n - 1);  // the header, and no row for the empty entry

    QStringList header;
    for (const QJsonValue &cell : rows[0].toArray())
        header << cell.toString();
    QCOMPARE(header.size(), 3 + Reading::Count);
    QCOMPARE(header[2], QStringLiteral("Date and time (local)"));
    QCOMPARE(header[3 + Reading::Temperature1], QStringLiteral("Temperature 1 (°C)"));

    int checkedEmpty = 0, checkedUndated = 0;
    qsizetype r = 1;
    // `r` walks the CSV rows on its own, because the empty entry has no row and the row numbers
    // shift after it.
    for (int i = 0; i < n; ++i) {
        if (store.entry(i).isEmpty())
            continue;
        const QJsonArray cells = rows[r++].toArray();
        QCOMPARE(cells.size(), 3 + Reading::Count);
        const RecordReadings decoded = decodeRecord(store.entry(i));
        QCOMPARE(cells[0].toString(), QString::number(i + 1));
        const QString id = cells[1].toString();
        // The apostrophe that protects formula-like IDs is removed before comparing with the
        // decoded ID.
        QCOMPARE(id.startsWith(QLatin1Char('\'')) ? id.mid(1) : id, decoded.id);
        const std::optional<LoggedTime> when = loggedTime(decoded.dateTime);
        if (when) {
            // Compared as date-times, not as text, so both sides are read as local time.
            QCOMPARE(QDateTime::fromString(cells[2].toString(), Qt::ISODate), QDateTime(when->date, when->time));
        } else {
            QVERIFY(cells[2].toString().isEmpty());
            ++checkedUndated;
        }
        const ReadingValues values = readingValues(decoded);
        for (int k = 0; k < Reading::Count; ++k) {
            const QString cell = cells[3 + k].toString();
            if (!values[size_t(k)]) {
                QVERIFY2(cell.isEmpty(), qPrintable(QStringLiteral("row %1 column %2").arg(i).arg(k)));
                ++checkedEmpty;
                continue;
            }
            bool ok = false;
            // The exact comparison requires the printed text to read back as the same double, with
            // no digits lost.
            QCOMPARE(cell.toDouble(&ok), *values[size_t(k)]);  // exactly: the text reads back as the value
            QVERIFY(ok);
        }
    }
    QCOMPARE(r, rows.size());
    // A lower bound: the short field alone gives six empty cells, and the sensor reading 0 gives
    // the rest.
    QVERIFY(checkedEmpty >= 3000 / 10 + 6);  // the sensor that read 0, and the short field
    QCOMPARE(checkedUndated, 1);
    // The quoted-ID entry is at index `n - 4`, which is row `n - 3` after the header. The reader
    // undoes the doubling of quotes. The "@cmd" entry just after it keeps the apostrophe added for
    // a leading '@'.
    QCOMPARE(rows[qsizetype(n) - 3].toArray()[1].toString(), QStringLiteral("a \"quoted\" ID"));
    QCOMPARE(rows[qsizetype(n) - 2].toArray()[1].toString(), QStringLiteral("'@cmd"));
}

void TestReadingsExport::exportAsksForTheFile()
{
    ScratchHome home;
    AppSettings settings;
    InitGlobals(settings);
    settings.DataPath = home.path(QStringLiteral("data/"));
    QDir().mkpath(settings.DataPath);
    // A snapshot of the settings file, used to show that exporting writes no settings.
    const QByteArray settingsBefore = readBytes(home.settingsFile());
    LogStore store;
    store.setEntry(0, record(QStringLiteral("0903051407")));
    store.setCount(1);
    MainControls controls;
    controls.FTPFname = QStringLiteral("G0_2602030905_60001_0_000.CSV");
    ScriptedOperator op;

    // A cancelled dialog exports nothing. The listing includes hidden files, so a temporary file
    // left in the data folder would also fail the test.
    op.answerFileDialog(std::nullopt);  // cancelled
    QVERIFY(!ExportReadings(op, settings, store, controls));
    const FileDialogRequest &request = op.fileRequests().first();
    QCOMPARE(request.title, QStringLiteral("Export Readings"));
    QCOMPARE(request.filter, QStringLiteral("CSV file (*.csv)|*.csv"));
    // The suggested name is the log file's name with its extension replaced by "-readings.csv".
    QCOMPARE(request.fileName, QStringLiteral("G0_2602030905_60001_0_000-readings.csv"));
    QCOMPARE(request.initialDir, settings.DataPath);
    QVERIFY(request.flags & FileDialogFlag::OverwritePrompt);
    QVERIFY(QDir(settings.DataPath).entryList(QDir::Files | QDir::Hidden).isEmpty());

    const QString elsewhere = home.path(QStringLiteral("elsewhere.csv"));
    op.answerFileDialog(elsewhere);
    QVERIFY(ExportReadings(op, settings, store, controls));
    // The whole file is the header and one row, each ending in CRLF; entry 0 is written as log 1.
    QCOMPARE(readBytes(elsewhere), readingsCsvHeader() + "\r\n" + row(0, store.entry(0)) + "\r\n");
    // The data folder stays where it was: exporting is not saving the log file.
    QCOMPARE(settings.DataPath, home.path(QStringLiteral("data/")));
    QCOMPARE(readBytes(home.settingsFile()), settingsBefore);
    QVERIFY(op.asked().isEmpty());
}

void TestReadingsExport::fullDiskKeepsTheOldFile()
{
    ScratchHome home;
    LogStore store;
    // 3000 rows are far beyond the 32 KiB write limit set below, so the write has to fail partway
    // through.
    for (int i = 0; i < 3000; ++i)  // about 250 KiB of CSV
        store.setEntry(i, record(QStringLiteral("0903051407")));
    store.setCount(3000);
    const QString path = home.path(QStringLiteral("readings.csv"));
    writeBytes(path, "the old export\r\n");
    ScriptedOperator op;
    // Both boxes are expected in this order: first the disk error, then the export's own report,
    // whose lines are separated by carriage returns.
    op.expect(QStringLiteral("File Error"), MessageStyle::Exclamation, MsgButton::Ok, QStringLiteral("The disk is full."));
    op.expect(QStringLiteral("Export Readings"), MessageStyle::Critical, MsgButton::Ok,
              QStringLiteral("The readings could not be written to\r%1\rNothing was exported; an earlier file of "
                             "that name is unchanged.")
                  .arg(path));
    bool written = true;
    {
        // The check that the limit is active keeps the test from passing without a failed write.
        // The scope lifts the limit before the file is read back.
        FileSizeLimit limit(32 * 1024);
        QVERIFY(limit.active());
        written = writeReadingsCsv(op, store, path);
    }
    QVERIFY(!written);
    QVERIFY(op.done());
    QCOMPARE(readBytes(path), QByteArray("the old export\r\n"));
    // No `*.part` file may remain, and the earlier export keeps its bytes.
    QCOMPARE(QDir(home.path(QString())).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).size(), 0);
}

QTEST_GUILESS_MAIN(TestReadingsExport)
#include "tst_readings_export.moc"
