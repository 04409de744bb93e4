// The window's archive commands, answered by a scripted operator: a folder imported, and the offer
// made after a log file was opened.
#include "archive/archive_commands.h"
#include "archive/station_archive.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/settings_file.h"
#include "ground/upload_name.h"
#include "record_generator.h"
#include "support/file_bytes.h"
#include "support/raw_archive.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// The single start time for every generated list, so two lists for one logger hold the same
// records and a longer file can go on from a shorter one.
const QDateTime kStart(QDate(2021, 3, 1), QTime(0, 0), Qt::UTC);
// Title of every message of the folder import; ScriptedOperator expectations and file requests are
// matched against it.
const QString kImport = QStringLiteral("Import Log Folder");
// Title of every question and message that offers an opened log file to the archive.
const QString kArchive = QStringLiteral("Station Archive");

// Generates fromRecord + count records with seed 7 and drops the first fromRecord, so the result
// is a slice of one fixed history: fromRecord 25, count 15 gives records 25 to 39 of the 40-record
// list.
QStringList generated(const QString &id, int count, int fromRecord = 0)
{
    QStringList records;
    for (const QByteArray &r : generateRecords(7, fromRecord + count, id.toLatin1(), kStart))
        records.append(QString::fromLatin1(r));
    return records.mid(fromRecord);
}

// Ends every record, the last included, with CR LF; an empty list gives empty bytes.
QByteArray logBytes(const QStringList &records)
{
    QByteArray bytes;
    for (const QString &r : records)
        bytes += r.toLatin1() + "\r\n";
    return bytes;
}

// An upload file name for logger id at 10:15 on the given June day; different days give different
// names for one logger.
QString nameFor(const QString &id, int day) { return uploadFileName(QDateTime(QDate(2024, 6, day), QTime(10, 15)), id); }

// Opens its own StationArchive on each call and sums the record counts of all stations; -1 when
// the archive cannot be opened or listed, so that a comparison with 0 also proves the archive
// opened.
qint64 storedRecords(const QString &archivePath)
{
    StationArchive archive;
    if (!archive.open(archivePath))
        return -1;
    const std::optional<QList<StationSummary>> stations = archive.stations();
    if (!stations)
        return -1;
    qint64 n = 0;
    for (const StationSummary &s : *stations)
        n += s.records;
    return n;
}

}  // namespace

// Each test gets a fresh ScratchHome whose archive path is written to the ARCHIVE setting, and a
// fresh ScriptedOperator that answers the expected questions in order; cleanup fails the test if
// one of them was never asked.
class TestArchiveCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchHome> m_home;
    std::unique_ptr<ScriptedOperator> m_op;
    AppSettings m_settings;
    MainControls m_controls;

    // Under the scratch home; tests check that it does not exist to prove that no archive was
    // made.
    QString archivePath() const { return m_home->path(QStringLiteral("stations/archive.sqlite")); }
    QString logs() const { return m_home->path(QStringLiteral("logs")); }
    // Writes name into the logs folder; a failed write only warns, and the path is returned either
    // way.
    QString put(const QString &name, const QByteArray &bytes) const
    {
        const QString path = logs() + QLatin1Char('/') + name;
        if (!writeBytes(path, bytes))
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }
    // A new ArchiveCommands on each call over the same operator, settings and controls, so
    // whatever one call leaves for the next must live outside the object.
    ArchiveCommands commands() { return ArchiveCommands(*m_op, m_settings, m_controls); }

private Q_SLOTS:
    // m_controls lives across tests, so its status line is cleared here; DataPath ends in a slash
    // because the folder dialog's initial directory is compared against it exactly.
    void init()
    {
        m_home = std::make_unique<ScratchHome>();
        WriteSetting(QStringLiteral("ARCHIVE"), QStringLiteral("Path"), archivePath());
        m_settings.DataPath = logs() + QLatin1Char('/');
        m_controls.StatusLine.clear();
        m_op = std::make_unique<ScriptedOperator>();
    }
    // Checks the operator before it is reset; resetting the home afterwards leaves the next test
    // nothing from this one.
    void cleanup()
    {
        QVERIFY2(m_op->done(), "a question expected was not asked");
        m_op.reset();
        m_home.reset();
    }

    void importsTheFolderChosenWithProgressAndSummary()
    {
        // Two files named as uploads (40 and 30 records) and one named by the operator, which is
        // skipped; 40 + 30 gives the 70 stored.
        put(nameFor(QStringLiteral("60001"), 3), logBytes(generated(QStringLiteral("60001"), 40)));
        put(nameFor(QStringLiteral("60002"), 4), logBytes(generated(QStringLiteral("60002"), 30)));
        put(QStringLiteral("day1.csv"), logBytes(generated(QStringLiteral("60001"), 5)));
        // The folder answer is queued before the click; the only question expected is the closing
        // Information summary.
        m_op->answerFileDialog(logs());
        m_op->expect(kImport, MessageStyle::Information, MsgButton::Ok);
        commands().ImportLogFolder_Click();

        QCOMPARE(m_op->fileRequests().size(), 1);
        QCOMPARE(m_op->fileRequests()[0].title, kImport);
        QCOMPARE(m_op->fileRequests()[0].initialDir, m_settings.DataPath);
        QCOMPARE(storedRecords(archivePath()), 70);
        // Before each file, at the end, and then taken away.
        QCOMPARE(m_op->progressShown().size(), 4);
        // The first report comes before any file is read: 0 done of the 3 CSV files found.
        QCOMPARE(m_op->progressShown()[0].done, 0);
        QCOMPARE(m_op->progressShown()[0].total, 3);
        QVERIFY2(m_op->progressShown()[0].text.startsWith(QStringLiteral("Reading %1 (1 of 3)").arg(nameFor(QStringLiteral("60001"), 3))),
                 qPrintable(m_op->progressShown()[0].text));
        // The third report comes before the third file, after 40 + 30 records went in.
        QVERIFY2(m_op->progressShown()[2].text.endsWith(QStringLiteral("70 logs added so far.")),
                 qPrintable(m_op->progressShown()[2].text));
        // The last report before the dialog is taken away counts all 3 files as done.
        QCOMPARE(m_op->progressShown()[3].done, 3);
        QCOMPARE(m_op->progressEnds(), 1);
        const QString told = m_op->asked().last().text;
        // The summary's sentences are separated by a carriage return alone.
        QVERIFY2(told.startsWith(QStringLiteral("2 of 3 CSV files in %1 are in the station archive %2.\r70 logs added.\r1 file skipped.")
                                     .arg(logs(), archivePath())),
                 qPrintable(told));

        // Again: nothing new, and a summary that says so.
        m_op->answerFileDialog(logs());
        // A second run over the same folder adds no records; the 70 already there are reported as
        // held.
        m_op->expect(kImport, MessageStyle::Information, MsgButton::Ok);
        commands().ImportLogFolder_Click();
        QVERIFY2(m_op->asked().last().text.contains(QStringLiteral("0 logs added, 70 logs held already (2 files with nothing new).")),
                 qPrintable(m_op->asked().last().text));
        QCOMPARE(storedRecords(archivePath()), 70);
    }

    void stoppedBetweenFilesKeepsWhatWentIn()
    {
        // Four loggers, 60003 to 60006, one file of 10 records each, on days 3 to 6.
        for (int day = 3; day < 7; ++day)
            put(nameFor(QStringLiteral("6000%1").arg(day), day), logBytes(generated(QStringLiteral("6000%1").arg(day), 10)));
        m_op->answerFileDialog(logs());
        // The stop leaves two files in: 2 × 10 = 20 records, and the other 2 files unread.
        m_op->stopProgressAt(2);
        m_op->expect(kImport, MessageStyle::Exclamation, MsgButton::Ok);
        commands().ImportLogFolder_Click();
        QCOMPARE(storedRecords(archivePath()), 20);
        QCOMPARE(m_op->progressEnds(), 1);
        QVERIFY2(m_op->asked().last().text.contains(QStringLiteral("The import was stopped: 2 files were not read.")),
                 qPrintable(m_op->asked().last().text));
    }

    void cancelledChoiceImportsNothing()
    {
        put(nameFor(QStringLiteral("60001"), 3), logBytes(generated(QStringLiteral("60001"), 10)));
        // No folder chosen: no message, no progress, and the archive file is not created.
        m_op->answerFileDialog(std::nullopt);
        commands().ImportLogFolder_Click();
        QVERIFY(m_op->asked().isEmpty());
        QVERIFY(m_op->progressShown().isEmpty());
        QVERIFY(!QFile::exists(archivePath()));
    }

    void unusableArchiveIsToldBeforeAnything_data()
    {
        // "<text file>" is a marker, replaced in the test by a text file written at the archive
        // path.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("message");
        QTest::newRow("relative path") << "stations.sqlite" << "is not a full path";
        QTest::newRow("not an archive") << "<text file>" << "is damaged";
    }
    // A relative setting is refused before the folder is asked for; a text file at a full path is
    // found damaged only after the folder was chosen, as fileRequests shows.
    void unusableArchiveIsToldBeforeAnything()
    {
        QFETCH(QString, setting);
        QFETCH(QString, message);
        if (setting == QLatin1String("<text file>")) {
            QVERIFY(writeBytes(archivePath(), "a note, not a database\n"));
            setting = archivePath();
        }
        WriteSetting(QStringLiteral("ARCHIVE"), QStringLiteral("Path"), setting);
        const QString file = put(nameFor(QStringLiteral("60001"), 3), logBytes(generated(QStringLiteral("60001"), 10)));
        const bool asksFolder = setting == archivePath();
        if (asksFolder)
            m_op->answerFileDialog(logs());
        m_op->expect(kImport, MessageStyle::Exclamation, MsgButton::Ok);
        commands().ImportLogFolder_Click();
        QVERIFY2(m_op->asked().last().text.contains(message), qPrintable(m_op->asked().last().text));
        QCOMPARE(m_op->fileRequests().size(), asksFolder ? 1 : 0);

        // Opening a file asks nothing then: a note on the status line says why.
        commands().offerOpenedFile(file);
        // Still one question: offering an opened file asks nothing when the archive cannot be used
        // and only notes why on the status line.
        QCOMPARE(m_op->asked().size(), 1);
        QVERIFY2(m_controls.StatusLine.startsWith(QStringLiteral("Station archive not checked: ")), qPrintable(m_controls.StatusLine));
        QVERIFY2(m_controls.StatusLine.contains(message), qPrintable(m_controls.StatusLine));
    }

    void openedFileIsOfferedUntilHeld()
    {
        const QString file = put(nameFor(QStringLiteral("60001"), 3), logBytes(generated(QStringLiteral("60001"), 25)));
        // The question names the file by its name alone and counts the 25 records it holds.
        const QString question = QStringLiteral("Add the 25 logs of logger 60001 in %1 to the station archive?").arg(QFileInfo(file).fileName());

        // No: the archive is not even made.
        m_op->expect(kArchive, MessageStyle::QuestionYesNo, MsgButton::No, question);
        commands().offerOpenedFile(file);
        QVERIFY(!QFile::exists(archivePath()));

        // Yes is answered, then the Information message reports what was added.
        m_op->expect(kArchive, MessageStyle::QuestionYesNo, MsgButton::Yes, question);
        m_op->expect(kArchive, MessageStyle::Information, MsgButton::Ok,
                     QStringLiteral("25 logs of logger 60001 added to the station archive."));
        commands().offerOpenedFile(file);
        QCOMPARE(storedRecords(archivePath()), 25);

        // Held now: nothing is asked.
        commands().offerOpenedFile(file);
        // No, Yes and the Information message make 3; the third offer asks nothing and leaves the
        // status line empty.
        QCOMPARE(m_op->asked().size(), 3);
        QVERIFY(m_controls.StatusLine.isEmpty());

        // A later file that goes on from it: only the new logs are offered.
        const QString later = put(nameFor(QStringLiteral("60001"), 4), logBytes(generated(QStringLiteral("60001"), 40)));
        // The later file holds 40 records of the same history, so only 40 - 25 = 15 are new and
        // the question says the other 25 are held.
        m_op->expect(kArchive, MessageStyle::QuestionYesNo, MsgButton::Yes,
                     QStringLiteral("Add the 15 logs of logger 60001 in %1 to the station archive?\rIt holds the other 25 logs of "
                                    "the file already.")
                         .arg(QFileInfo(later).fileName()));
        m_op->expect(kArchive, MessageStyle::Information, MsgButton::Ok,
                     QStringLiteral("15 logs of logger 60001 added to the station archive."));
        commands().offerOpenedFile(later);
        QCOMPARE(storedRecords(archivePath()), 40);
    }

    void fileTheArchiveCannotTakeIsNotOffered_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("note");  // empty: nothing said
        const QByteArray good = logBytes(generated(QStringLiteral("60001"), 3));
        // A name of the operator's, and a file without records, are passed over without a word on
        // the status line.
        QTest::newRow("a name of the operator's") << "day1.csv" << good << "";
        QTest::newRow("no logs") << nameFor(QStringLiteral("60001"), 3) << QByteArray() << "";
        QTest::newRow("a line that is no record")
            << nameFor(QStringLiteral("60001"), 3) << good + "Date,Time\r\n"
            << QStringLiteral("%1 was not offered to the station archive: line 4 is not a log record: \"Date,Time\"")
                   .arg(nameFor(QStringLiteral("60001"), 3));
    }
    // In every row no question is asked and no archive file is made.
    void fileTheArchiveCannotTakeIsNotOffered()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, note);
        commands().offerOpenedFile(put(name, bytes));
        QVERIFY(m_op->asked().isEmpty());
        QCOMPARE(m_controls.StatusLine, note);
        QVERIFY(!QFile::exists(archivePath()));
    }

    void lockedArchiveIsToldWhenAdding()
    {
        const QString file = put(nameFor(QStringLiteral("60001"), 3), logBytes(generated(QStringLiteral("60001"), 25)));
        // Creates the archive first, so that the other connection opens an existing database.
        QVERIFY(StationArchive().open(archivePath()));
        {
            RawConnection other(archivePath());
            // The other connection takes the write lock and writes under it, so the offer's merge
            // cannot write.
            QVERIFY(other.holdWriteLock());
            QVERIFY(other.exec(QStringLiteral("UPDATE loggers SET records = records")));
            m_op->expect(kArchive, MessageStyle::QuestionYesNo, MsgButton::Yes);
            m_op->expect(kArchive, MessageStyle::Exclamation, MsgButton::Ok,
                         QStringLiteral("The archive %1 is locked by another program. Nothing of this set was added to it.")
                             .arg(archivePath()));
            commands().offerOpenedFile(file);
        }
        // The other connection has been closed at the end of its scope; none of the 25 records
        // were added.
        QCOMPARE(storedRecords(archivePath()), 0);
    }
};

QTEST_GUILESS_MAIN(TestArchiveCommands)
#include "tst_archive_commands.moc"
