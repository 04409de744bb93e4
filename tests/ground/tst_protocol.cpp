/*
 * Exercises the logger protocol helpers: reading command words and fields from replies, building
 * the commands sent to the logger, formatting numbers, reading leading numbers, and building and
 * parsing upload file names. Each check is a QTest data table plus a slot that reads one row with
 * QFETCH and compares. The upload-name parse test also rebuilds each valid name with the builder,
 * tying the two together.
 */
#include "ground/number_text.h"
#include "ground/protocol.h"
#include "ground/upload_name.h"

#include <QTest>

#include <limits>

class TestProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extractCommand_data();
    void extractCommand();
    void extractParm_data();
    void extractParm();
    void commands_data();
    void commands();
    void plainNumber_data();
    void plainNumber();
    void numericValue_data();
    void numericValue();
    void uploadName_data();
    void uploadName();
    void uploadNameParsed_data();
    void uploadNameParsed();
};

// The built name is "G0_", then two digits each for year, month, day, hour and minute, then "_",
// the ID and a fixed "_0_000.CSV". Seconds are dropped, as the 59 seconds in the first row show.
void TestProtocol::uploadName_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("example") << QDateTime(QDate(2009, 3, 5), QTime(14, 7, 59)) << "60000"
                             << "G0_0903051407_60000_0_000.CSV";
    QTest::newRow("leading zeros") << QDateTime(QDate(2026, 1, 2), QTime(3, 4)) << "60001"
                                   << "G0_2601020304_60001_0_000.CSV";
    // Slashes and backslashes in the ID become underscores and dots are kept, so "../a\b" turns
    // into ".._a_b" and the name cannot point into another folder.
    QTest::newRow("an ID cannot name a folder") << QDateTime(QDate(2026, 1, 2), QTime(3, 4)) << "../a\\b"
                                                << "G0_2601020304_.._a_b_0_000.CSV";
}

void TestProtocol::uploadName()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QCOMPARE(uploadFileName(now, id), name);
}

// The parser accepts only the builder's pattern. The prefix and extension match in either case,
// the time must be exactly ten digits, and the ID is everything between the time's underscore and
// the fixed ending.
void TestProtocol::uploadNameParsed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QDateTime>("builtAt");  // invalid: the name's digits are no time
    const QDateTime jan2(QDate(2026, 1, 2), QTime(3, 4));
    // Good names.
    QTest::newRow("example") << "G0_0903051407_60000_0_000.CSV" << true << "60000"
                             << QDateTime(QDate(2009, 3, 5), QTime(14, 7));
    QTest::newRow("leading zeros") << "G0_2601020304_60001_0_000.CSV" << true << "60001" << jan2;
    QTest::newRow("the case a copy may give") << "g0_2601020304_60001_0_000.csv" << true << "60001" << jan2;
    // A month of 13 still matches the pattern, so the name parses, but builtAt comes back invalid.
    QTest::newRow("digits that are no date") << "G0_2613450304_60001_0_000.CSV" << true << "60001" << QDateTime();
    // Odd IDs: taken as they stand, never cut at an underscore.
    QTest::newRow("ID with underscores") << "G0_2601020304_AB_12_0_000.CSV" << true << "AB_12" << jan2;
    // Only the final "_0_000.CSV" is treated as the ending. An ID that itself looks like that
    // ending, "7_0_000", stays whole.
    QTest::newRow("ID that looks like the end") << "G0_2601020304_7_0_000_0_000.CSV" << true << "7_0_000" << jan2;
    QTest::newRow("escaped ID") << "G0_2601020304_.._a_b_0_000.CSV" << true << ".._a_b" << jan2;
    // IDs outside plain ASCII, and with a space, are kept as written.
    QTest::newRow("ID of other letters") << "G0_2601020304_Sö 1_0_000.CSV" << true << "Sö 1" << jan2;
    // Wrong pattern.
    QTest::newRow("no ID") << "G0_2601020304__0_000.CSV" << false << "" << QDateTime();
    QTest::newRow("blank ID") << "G0_2601020304_  _0_000.CSV" << false << "" << QDateTime();
    QTest::newRow("short time") << "G0_26010203_60001_0_000.CSV" << false << "" << QDateTime();
    QTest::newRow("letters in the time") << "G0_26010203O4_60001_0_000.CSV" << false << "" << QDateTime();
    QTest::newRow("no underscore after the time") << "G0_2601020304-60001_0_000.CSV" << false << "" << QDateTime();
    QTest::newRow("another prefix") << "G1_2601020304_60001_0_000.CSV" << false << "" << QDateTime();
    // The ending must be exactly "_0_000". Any other counter, or a suffix such as " (1)" added by
    // a file copy, fails.
    QTest::newRow("another ending") << "G0_2601020304_60001_0_001.CSV" << false << "" << QDateTime();
    QTest::newRow("a copy's name") << "G0_2601020304_60001_0_000 (1).CSV" << false << "" << QDateTime();
    QTest::newRow("a name of the operator's") << "day1.csv" << false << "" << QDateTime();
    QTest::newRow("a download journal") << "journal_60001_20260102-030400.csv" << false << "" << QDateTime();
    // A control character anywhere in the name makes it fail, here inside the ID.
    QTest::newRow("a control character") << "G0_2601020304_600\x01_0_000.CSV" << false << "" << QDateTime();
    QTest::newRow("empty") << "" << false << "" << QDateTime();
}

void TestProtocol::uploadNameParsed()
{
    QFETCH(QString, name);
    QFETCH(bool, parsed);
    QFETCH(QString, id);
    QFETCH(QDateTime, builtAt);
    const std::optional<UploadName> got = parseUploadFileName(name);
    QCOMPARE(got.has_value(), parsed);
    if (!got)
        return;
    QCOMPARE(got->loggerId, id);
    QCOMPARE(got->builtAt, builtAt);
    // The names this program writes read back as they were built.
    if (builtAt.isValid())
        QCOMPARE(parseUploadFileName(uploadFileName(builtAt, id))->loggerId, id);
}

// ExtractCommand looks at the text before the first comma and returns it from the last '@' in it.
// If that part has no '@', it returns "". With no comma at all, it returns the whole reply without
// its last character and does no '@' search, which is why "zz@CLEAR#" keeps its noise.
void TestProtocol::extractCommand_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("word");
    QTest::newRow("count reply") << "@LOAD?,57#" << "@LOAD?";
    QTest::newRow("no parameters") << "@CLEAR#" << "@CLEAR";
    QTest::newRow("comma, no @") << "LOAD,12#" << "";
    QTest::newRow("noise before @ with comma") << "xx@VER,1,2#" << "@VER";
    QTest::newRow("noise before @ without comma") << "zz@CLEAR#" << "zz@CLEAR";
    QTest::newRow("@ after the first comma") << "a,@b,c#" << "";
    QTest::newRow("record") << "@LOAD,60001,0903051407,x,y,z#" << "@LOAD";
    QTest::newRow("one character") << "#" << "";
    QTest::newRow("empty word") << "@,1#" << "@";
    QTest::newRow("last @ before the comma") << "@A@B,1#" << "@B";
}

void TestProtocol::extractCommand()
{
    QFETCH(QString, reply);
    QFETCH(QString, word);
    QCOMPARE(ExtractCommand(reply), word);
}

// ExtractParm numbers fields from 1 and splits on commas after dropping the reply's last
// character, whatever that character is. Field 1 is the command word. A field of 0 or less, or
// past the end, gives "".
void TestProtocol::extractParm_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("count field 2") << "@LOAD?,57#" << 2 << "57";
    QTest::newRow("count field 3") << "@LOAD?,57#" << 3 << "";
    QTest::newRow("count field 1") << "@LOAD?,57#" << 1 << "@LOAD?";
    QTest::newRow("field 0") << "@LOAD?,57#" << 0 << "";
    QTest::newRow("negative field") << "@LOAD?,57#" << -3 << "";
    QTest::newRow("empty middle field") << "@VER,,FW,ID#" << 2 << "";
    QTest::newRow("field after empty") << "@VER,,FW,ID#" << 4 << "ID";
    QTest::newRow("no comma, field 1") << "@CLEAR#" << 1 << "@CLEAR";
    QTest::newRow("no comma, field 2") << "@CLEAR#" << 2 << "";
    // The last character is cut even when it is not '#', so the final field loses its trailing
    // "D".
    QTest::newRow("last character is not #") << "@LOAD,1,2,3,4,0000000A1F7D" << 6 << "0000000A1F7";
    QTest::newRow("trailing comma") << "@A,1,#" << 3 << "";
    // Here the dropped last character is the comma, which leaves "@A,1" and makes field 2 equal
    // "1".
    QTest::newRow("comma as last character") << "@A,1," << 2 << "1";
    QTest::newRow("one character") << "#" << 1 << "";
}

void TestProtocol::extractParm()
{
    QFETCH(QString, reply);
    QFETCH(int, field);
    QFETCH(QString, value);
    // The table stores the field as an int, so it is narrowed to the 16-bit type ExtractParm
    // takes. The -3 row survives this unchanged.
    QCOMPARE(ExtractParm(reply, static_cast<qint16>(field)), value);
}

// Every command is '*', the word, an optional comma and unpadded decimal argument, then '#'.
// setTimeCommand writes the ten digits of year, month, day, hour and minute and drops seconds.
// RFIDtag builds an empty string.
void TestProtocol::commands_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");
    QTest::newRow("version") << versionCommand() << "*VER?#";
    QTest::newRow("time query") << timeQueryCommand() << "*TIME?#";
    QTest::newRow("log count") << logCountCommand() << "*LOAD?#";
    QTest::newRow("clear") << clearCommand() << "*CLEAR#";
    QTest::newRow("event 0") << eventCommand(0) << "*EVENT,0#";
    QTest::newRow("event 9") << eventCommand(9) << "*EVENT,9#";
    QTest::newRow("event 10") << eventCommand(10) << "*EVENT,10#";
    QTest::newRow("event 15000") << eventCommand(15000) << "*EVENT,15000#";
    QTest::newRow("restore 125") << restoreCommand(125) << "*RESTORE,125#";
    QTest::newRow("set time") << setTimeCommand(QDateTime(QDate(2026, 2, 3), QTime(9, 5, 59)))
                              << "*TIME,2602030905#";
    QTest::newRow("set time evening") << setTimeCommand(QDateTime(QDate(2009, 12, 31), QTime(23, 59)))
                                      << "*TIME,0912312359#";
    QTest::newRow("rfid tag") << RFIDtag() << "";
}

void TestProtocol::commands()
{
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

// plainNumber puts a space where a minus sign would go, so positive and negative values take the
// same width. Whole doubles lose their fraction, and negative zero prints as " 0". commandNumber
// has no such space. The two qint64 extremes check that the full range prints without overflow.
void TestProtocol::plainNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("count") << ::plainNumber(qint64(120)) << " 120";
    QTest::newRow("zero") << ::plainNumber(qint64(0)) << " 0";
    QTest::newRow("negative") << ::plainNumber(qint64(-5)) << "-5";
    QTest::newRow("decimal") << ::plainNumber(69.48) << " 69.48";
    QTest::newRow("whole double") << ::plainNumber(50.0) << " 50";
    QTest::newRow("negative decimal") << ::plainNumber(-22.07) << "-22.07";
    QTest::newRow("negative zero") << ::plainNumber(-0.0) << " 0";
    QTest::newRow("command 0") << commandNumber(0) << "0";
    QTest::newRow("command 125") << commandNumber(125) << "125";
    QTest::newRow("command negative") << commandNumber(-5) << "-5";
    QTest::newRow("largest") << ::plainNumber(std::numeric_limits<qint64>::max()) << " 9223372036854775807";
    QTest::newRow("smallest") << ::plainNumber(std::numeric_limits<qint64>::min()) << "-9223372036854775808";
}

void TestProtocol::plainNumber()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// numericValue skips leading blanks and reads the longest leading number, giving 0 when there is
// none. So "12abc" is 12, "3." is 3, and a lone "." is 0.
void TestProtocol::numericValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "32" << 32.0;
    QTest::newRow("leading blank") << " 7" << 7.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("number then text") << "12abc" << 12.0;
    QTest::newRow("fraction") << "2.5" << 2.5;
    QTest::newRow("bare point") << "3." << 3.0;
    QTest::newRow("negative") << "-4" << -4.0;
    QTest::newRow("only a point") << "." << 0.0;
}

void TestProtocol::numericValue()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(::numericValue(text), value);
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
