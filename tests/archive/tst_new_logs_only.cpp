// Downloads of the new logs only, and the station archive filled by every completed download: the
// real serial code over a pseudo-terminal against the simulator, with a real archive file.
#include "archive/download_archive.h"
#include "archive/station_archive.h"
#include "logs/download_journal.h"

#include "support/raw_archive.h"
#include "support/session_rig.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

const QString kMessage = QStringLiteral("Message");
const QString kEraseQuestion = QStringLiteral("All Logs downloaded from Logger\rErase Logs in Logger? ");

// The session's rig with a station archive of its own, and New logs only on.
struct Rig : SessionRig {
    explicit Rig(int records) : SessionRig(options(records))
    {
        archive = std::make_unique<DownloadArchive>(home.path(QStringLiteral("archive.sqlite")));
        session.archive = archive.get();
        session.newLogsOnly = true;
        passLateAnswersAlways();
    }

    static SimOptions options(int records)
    {
        SimOptions o;
        o.records = records;
        return o;
    }

    bool scan(const QString &device = QString())
    {
        if (!device.isEmpty())
            settings.PortDevices.insert(1, device);
        return SessionRig::scan();
    }

    // A download to its end: the erase question answered `erase`.
    bool download(MsgButton erase = MsgButton::No)
    {
        op.expect(kMessage, MessageStyle::QuestionYesNo, erase, kEraseQuestion);
        session.FetchLogs_Click();
        return waitFor([&] { return op.done() && !session.downloading(); }, 20'000);
    }

    // The record requests sent to `logger` since `from` commands.
    static QStringList requests(const LoggerSimulator &logger, qsizetype from)
    {
        QStringList out;
        const QStringList all = logger.commands();
        for (qsizetype i = from; i < all.size(); ++i)
            if (all[i].startsWith(QLatin1String("*EVENT,")))
                out.append(all[i]);
        return out;
    }

    std::unique_ptr<DownloadArchive> archive;
};

QStringList eventRange(int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out.append(QStringLiteral("*EVENT,%1#").arg(i));
    return out;
}


}  // namespace

class TestNewLogsOnly : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsOnlyWhatTheArchiveLacks_data();
    void readsOnlyWhatTheArchiveLacks();
    void nothingNewMakesNoSet();
    void setOfNewLogsIsErasedOnlyOnceArchived();
    void unusableArchiveNeverStopsADownload_data();
    void unusableArchiveNeverStopsADownload();
    void newLogsOnlyJournalIsResumedWhereItStopped();
};

void TestNewLogsOnly::readsOnlyWhatTheArchiveLacks_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("first");   // the logger index the second download began at
    QTest::addColumn<int>("records");  // records in the second set
    QTest::addColumn<QString>("why");  // part of the status line that says what was done

    QTest::newRow("unchanged, 25 logged since") << "log" << 40 << 25 << "Loading Complete. New logs only: 25 of 65 (40 already in the archive)";
    QTest::newRow("erased and refilled") << "refill" << 0 << 50 << "is not the one the archive holds";
    QTest::newRow("erased, fewer logged since") << "fewer" << 0 << 10 << "fewer than the archive collected";
    QTest::newRow("another logger of the same ID") << "swap" << 0 << 70 << "is not the one the archive holds";
    QTest::newRow("clock reset") << "clock" << 0 << 60 << "is not the one the archive holds";
}

void TestNewLogsOnly::readsOnlyWhatTheArchiveLacks()
{
    QFETCH(QString, change);
    QFETCH(int, first);
    QFETCH(int, records);
    QFETCH(QString, why);

    Rig rig(40);
    QVERIFY(rig.started);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    // The archive holds nothing of the logger yet: everything is read, and the set goes into it.
    QVERIFY(rig.download());
    QCOMPARE(rig.session.set().first(), 0);
    QCOMPARE(rig.session.set().held(), 40);
    QVERIFY(rig.session.set().archivedAs() > 0);
    QVERIFY(rig.session.newLogsNote().contains(QStringLiteral("the archive holds no logs of logger 60001")));

    std::unique_ptr<LoggerSimulator> other;
    LoggerSimulator *logger = &rig.sim;
    if (change == QLatin1String("log")) {
        rig.sim.logMore(25);
    } else if (change == QLatin1String("refill")) {
        rig.sim.refill(50);
    } else if (change == QLatin1String("fewer")) {
        rig.sim.refill(10);
    } else {
        // Another logger on the cable that tells the same ID and identity: its records differ
        // (another seed), or are the same series logged after a clock reset (other times).
        SimOptions o = Rig::options(change == QLatin1String("swap") ? 70 : 60);
        if (change == QLatin1String("swap"))
            o.seed = 9;
        else
            o.recordsStart = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
        other = std::make_unique<LoggerSimulator>(o);
        QVERIFY(other->start());
        logger = other.get();
    }
    const qsizetype sentBefore = logger->commands().size();
    QVERIFY(rig.scan(other ? other->devicePath() : QString()));
    QVERIFY(rig.download());

    QCOMPARE(rig.session.set().first(), first);
    QCOMPARE(rig.session.set().held(), records);
    QCOMPARE(int(rig.store.count()), records);
    for (int i = 0; i < records; ++i)
        QCOMPARE(rig.store.entry(i).toLatin1(), logger->records()[size_t(first + i)]);
    QVERIFY2(rig.statusLines().filter(why).size() == 1, qPrintable(rig.statusLines().join(QLatin1Char('|'))));
    // Exactly the new records were asked for, after the archive's last one was read again (when
    // the logger held that many).
    QStringList expected = eventRange(first, first + records);
    if (change != QLatin1String("fewer"))
        expected.prepend(QStringLiteral("*EVENT,39#"));
    QCOMPARE(Rig::requests(*logger, sentBefore), expected);
    // The second set is in the archive too, and a record already there is not stored twice.
    QVERIFY(rig.session.set().archivedAs() > 0);
    StationArchive archive;
    QVERIFY(archive.open(rig.archive->path()));
    const auto stations = archive.stations();
    QVERIFY(stations);
    QCOMPARE(stations->size(), 1);
    const int distinct = change == QLatin1String("log") ? 65 : 40 + records;
    QCOMPARE(int(stations->first().records), distinct);
    const auto newest = archive.newestCollection(QStringLiteral("60001"));
    QCOMPARE(newest->firstIndex, first);
    QCOMPARE(newest->lastRecord.toLatin1(), logger->records()[size_t(first + records - 1)]);
}

void TestNewLogsOnly::nothingNewMakesNoSet()
{
    Rig rig(30);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    QVERIFY(rig.download());
    const QString journal = rig.session.set().journalPath();
    const qsizetype sentBefore = rig.sim.commands().size();
    QVERIFY(rig.scan());
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == LoggerSession::noNewLogsLine(30); }));
    QVERIFY(!rig.session.downloading());
    QCOMPARE(Rig::requests(rig.sim, sentBefore), QStringList{QStringLiteral("*EVENT,29#")});
    // The set read before is still the one held, with its journal.
    QCOMPARE(rig.session.set().held(), 30);
    QCOMPARE(rig.session.set().journalPath(), journal);
    QCOMPARE(rig.controls.FetchLogsCaption, QStringLiteral("Download Logs"));
}

// A set of the new logs only is one part of what the logger holds; the rest is in the archive
// alone. The logger is erased only once the archive holds the new part too.
void TestNewLogsOnly::setOfNewLogsIsErasedOnlyOnceArchived()
{
    Rig rig(40);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    QVERIFY(rig.download());
    rig.sim.logMore(20);
    QVERIFY(rig.scan());

    // The archive is taken by another program while the new logs are read: the set cannot go in.
    std::unique_ptr<RawConnection> lock;
    const qsizetype asked = rig.op.asked().size();
    rig.op.expect(kMessage, MessageStyle::Exclamation, MsgButton::Ok)
        .expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, kEraseQuestion)
        .expect(kMessage, MessageStyle::Exclamation, MsgButton::Ok,
                QStringLiteral("Nothing was erased: the set holds the new logs only, and the station archive, which "
                               "holds the 40 before them, has not taken it.\rGet Logger Status and download again "
                               "before erasing."));
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.session.set().first() == 40; }));
    lock = std::make_unique<RawConnection>(rig.archive->path());
    QVERIFY(lock->holdWriteLock());
    QVERIFY(rig.waitFor([&] { return rig.op.done(); }));
    QVERIFY(rig.op.asked().at(asked).text.startsWith(LoggerSession::ArchiveFailedText));
    QVERIFY(rig.op.asked().at(asked).text.contains(QStringLiteral("locked")));
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), 0);
    QCOMPARE(rig.session.set().held(), 20);
    QVERIFY(rig.session.set().journalKeepsAll());

    // Freed, the archive takes the next download: its newest collection is still the first set, so
    // the new logs are read again, into a set it takes. Then the logger is erased.
    lock.reset();
    QVERIFY(rig.scan());
    rig.op.expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Cleared"); }));
    QCOMPARE(rig.sim.commandCount(QStringLiteral("*CLEAR#")), 1);
    QCOMPARE(rig.sim.logCount(), 0);
    QVERIFY(rig.session.set().archivedAs() > 0);
    StationArchive archive;
    QVERIFY(archive.open(rig.archive->path()));
    QCOMPARE(int(archive.stations()->first().records), 60);
    QVERIFY(archive.collection(rig.session.set().archivedAs())->collection.erased);
}

void TestNewLogsOnly::unusableArchiveNeverStopsADownload_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("locked") << "locked" << "locked";
    QTest::newRow("damaged") << "damaged" << "damaged";
    QTest::newRow("another program's database") << "foreign" << "another program";
}

void TestNewLogsOnly::unusableArchiveNeverStopsADownload()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    Rig rig(35);
    const QString path = rig.archive->path();
    std::unique_ptr<RawConnection> lock;
    if (kind == QLatin1String("locked")) {
        StationArchive made;
        QVERIFY(made.open(path));
        made.close();
        lock = std::make_unique<RawConnection>(path);
        QVERIFY(lock->holdWriteLock());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("damaged")) {
            file.write(QByteArray(4096, '\x5a'));
        } else {
            file.close();
            QVERIFY(RawConnection(path).exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
        }
    }
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    // Every record is read, the operator is told the archive did not take them, and the erase of
    // the whole set, kept in its journal, is offered and done as without an archive.
    rig.op.expect(kMessage, MessageStyle::Exclamation, MsgButton::Ok)
        .expect(kMessage, MessageStyle::QuestionYesNo, MsgButton::Yes, kEraseQuestion);
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.controls.StatusLine == QLatin1String("All Logs Cleared"); }));
    QVERIFY(rig.op.asked().at(0).text.startsWith(LoggerSession::ArchiveFailedText));
    QVERIFY2(rig.op.asked().at(0).text.contains(said), qPrintable(rig.op.asked().at(0).text));
    if (kind != QLatin1String("locked"))  // a locked archive is still read: it holds nothing of the logger
        QVERIFY(rig.session.newLogsNote().contains(said));
    QCOMPARE(rig.session.set().held(), 35);
    QCOMPARE(rig.session.set().archivedAs(), 0);
    QVERIFY(rig.session.set().journalKeepsAll());
    for (int i = 0; i < 35; ++i)
        QCOMPARE(rig.store.entry(i).toLatin1(), rig.sim.records()[size_t(i)]);
    if (kind != QLatin1String("locked")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);  // a file that is no archive of ours is never written to
    }
}

// A download of the new logs only that broke off goes on after its last record, from the
// journal, which knows where in the logger the set began.
void TestNewLogsOnly::newLogsOnlyJournalIsResumedWhereItStopped()
{
    Rig rig(30);
    QVERIFY(rig.session.OpenComPort());
    QVERIFY(rig.scan());
    QVERIFY(rig.download());
    rig.sim.logMore(40);
    QVERIFY(rig.scan());
    rig.session.FetchLogs_Click();
    QVERIFY(rig.waitFor([&] { return rig.session.set().first() == 30 && rig.session.set().held() >= 10; }));
    rig.session.FetchLogs_Click();  // abort
    QVERIFY(rig.waitFor([&] { return !rig.session.downloading(); }));
    rig.session.secureJournal();  // as the program does before it ends
    const JournalInfo info = *DownloadJournal::describe(rig.session.set().journalPath());
    QCOMPARE(info.firstIndex, 30);
    const int held = rig.session.set().held();
    QCOMPARE(info.records, held);

    // A new run of the program: the journal is adopted and the download goes on after it.
    rig.session.forgetSet();
    QVERIFY(rig.session.adoptJournal(info));
    QCOMPARE(rig.session.set().first(), 30);
    QVERIFY(rig.scan());
    const qsizetype sentBefore = rig.sim.commands().size();
    QVERIFY(rig.download());
    QCOMPARE(rig.session.set().first(), 30);
    QCOMPARE(rig.session.set().held(), 40);
    QStringList expected = eventRange(30 + held, 70);
    expected.prepend(QStringLiteral("*EVENT,%1#").arg(30 + held - 1));
    QCOMPARE(Rig::requests(rig.sim, sentBefore), expected);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(rig.store.entry(i).toLatin1(), rig.sim.records()[size_t(30 + i)]);
    QVERIFY(rig.session.set().archivedAs() > 0);
}

QTEST_GUILESS_MAIN(TestNewLogsOnly)
#include "tst_new_logs_only.moc"
