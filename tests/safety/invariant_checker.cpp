// A seeded, deterministic simulation that drives the window's real logic (logger conversation,
// downloaded set, journal, saving, opening, recovery, the erase) through random operator actions
// and faults of the line, the disk and the process, and checks after every step:
//   I1  every record ever erased from a logger is, byte for byte, in a log file or journal on disk,
//       or in the station archive;
//   I2  every record of a downloaded set sits at the index it had in its logger, all from one
//       logger and one fill of it (a set of the new logs only begins after the archive's);
//   I3  nothing claims a save, a keep or an erase that did not happen;
//   I4  nothing is sent again and again while the conversation is idle.
// Time is simulated: the reply timer runs when the simulation says a period has passed.
//
//   invariant-checker [--seed N | --from N] [--seconds S] [--steps K]
//
// Without --seed it runs seeds 1, 2, 3 ... (or N, N+1 ... with --from) until the time is up. A finding prints its seed and the
// shortest action sequence found that still shows it, and the program exits with 1.
#include "app/main_form_logic.h"
#include "archive/archive_path.h"
#include "archive/station_archive.h"
#include "ground/operator.h"
#include "logger/com_port.h"
#include "logs/download_journal.h"
#include "logs/log_store.h"

#include "record_generator.h"
#include "support/disk_faults.h"
#include "support/fixed_clock.h"
#include "support/raw_archive.h"
#include "support/scratch_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <deque>
#include <memory>
#include <random>

namespace {

// ---- the simulated world -------------------------------------------------------------------------

struct Origin {
    QString logger;
    int fill = 0;      // how often the logger had been erased before it logged the record
    int position = 0;  // the record's index in the logger
};

struct Failure {
    QString what;
};

class World;

// A logger: what it holds, and what it answers.
class SimLogger {
public:
    SimLogger(QString id, quint32 seed, QHash<QString, Origin> &origins) : m_id(std::move(id)), m_origins(origins)
    {
        for (const QByteArray &r : generateRecords(seed, 400, "SN00" + m_id.toLatin1(),
                                                   QDateTime(QDate(2026, 3, 1), QTime(0, 0))))
            m_pool.append(QString::fromLatin1(r));
    }

    void log(int n)
    {
        for (int i = 0; i < n && m_next < m_pool.size(); ++i) {
            const QString &record = m_pool[m_next++];
            m_origins.insert(record, {m_id, m_fill, int(m_stored.size())});
            m_stored.append(record);
        }
    }

    // The logger's answer to a command, empty for none.
    QByteArray answer(const QString &command, QSet<QString> &erased)
    {
        countJustGiven = command == QLatin1String("*LOAD?#");
        if (command == QLatin1String("*VER?#"))
            return "@VER,SM6,SMLOGFW:V2.14,SN00" + m_id.toLatin1() + '#';
        if (command == QLatin1String("*TIME?#") || command.startsWith(QLatin1String("*TIME,")))
            return "@TIME,2603011200#";
        if (command == QLatin1String("*LOAD?#"))
            return "@LOAD?," + QByteArray::number(m_stored.size()) + '#';
        if (command.startsWith(QLatin1String("*EVENT,"))) {
            const int index = command.mid(7, command.size() - 8).toInt();
            if (index < 0 || index >= m_stored.size())
                return {};
            return m_stored[index].toLatin1();
        }
        if (command == QLatin1String("*CLEAR#")) {
            for (const QString &r : std::as_const(m_stored))
                erased.insert(r);
            m_erased = m_stored;
            m_stored.clear();
            ++m_fill;
            ++clears;
            return "@CLEAR#";
        }
        if (command.startsWith(QLatin1String("*RESTORE,"))) {
            const int n = command.mid(9, command.size() - 10).toInt();
            if (m_stored.isEmpty() && !m_erased.isEmpty()) {
                m_stored = m_erased.mid(0, std::min<qsizetype>(n, m_erased.size()));
                m_fill = m_origins.value(m_stored.value(0)).fill;
                for (const QString &r : std::as_const(m_stored))
                    erased.remove(r);
                m_erased.clear();
            }
            return "@RESTORE#";
        }
        return {};
    }

    const QString &id() const { return m_id; }
    int count() const { return int(m_stored.size()); }
    template <typename F> void forEachStored(F f) const
    {
        for (const QString &r : m_stored)
            f(r);
    }
    int clears = 0;
    // The count was the last thing asked. The protocol erases all or nothing: a record logged
    // between the count's answer and the erase that follows it (milliseconds apart on a real line,
    // records minutes apart) would go with the erase, and no program could know. The simulated
    // logger does not log in that window.
    bool countJustGiven = false;

private:
    QString m_id;
    QHash<QString, Origin> &m_origins;
    QStringList m_pool;
    qsizetype m_next = 0;
    QStringList m_stored;
    QStringList m_erased;
    int m_fill = 0;
};

// The serial port of one run of the program; the line leads to the world's current logger.
class WorldPort final : public ComPort {
public:
    WorldPort(World &world, bool connected) : m_world(world), m_connected(connected) {}
    void setCommPort(qint16 number) override { m_number = number; }
    qint16 commPort() const override { return m_number; }
    bool setSettings(const QString &) override { return true; }
    bool portOpen() const override { return m_open; }
    bool setPortOpen(bool open) override;
    QString errorString() const override { return {}; }
    QString openFailureHint() const override { return {}; }
    void output(const QString &text) override;
    QChar input() override { return m_pos < m_in.size() ? QChar::fromLatin1(m_in.at(m_pos++)) : QChar(); }
    qint16 inBufferCount() const override { return qint16(std::min<qsizetype>(m_in.size() - m_pos, 32767)); }
    qint16 commEvent() const override { return EventReceive; }
    QString deviceName(qint16 n) const override { return QStringLiteral("sim%1").arg(n); }

    void receive(const QByteArray &bytes)
    {
        if (!m_open)
            return;
        m_in.remove(0, m_pos);
        m_pos = 0;
        m_in.append(bytes);
        Q_EMIT comm();
    }
    void lose()
    {
        if (!m_open)
            return;
        m_open = false;
        Q_EMIT connectionLost();
    }

private:
    World &m_world;
    bool m_connected;
    qint16 m_number = 1;
    bool m_open = false;
    QByteArray m_in;
    qsizetype m_pos = 0;
};

// An operator who answers every question at random, and may let the world go on while a box is
// open (the window's boxes run the event loop).
class RandomOperator final : public Operator {
public:
    explicit RandomOperator(World &world) : m_world(world) {}
    MsgButton messageBox(const QString &text, const QString &title, int style) override;
    void selectComPort() override;
    void showUnsavedDownloads() override;
    void endProgram() override { ended = true; }
    std::optional<QString> openFileDialog(const FileDialogRequest &request) override;
    std::optional<QString> saveFileDialog(const FileDialogRequest &request) override;
    bool ended = false;
    bool recoverAll = false;  // a second instance that takes whatever it can
    MainFormLogic *program = nullptr;

private:
    World &m_world;
};

enum Kind {
    Scan, Download, Clear, Undo, Sync, Save, Open, New, Quit, Crash, Unsaved, NewLogsOnly,
    SecondInstance,                                                                         // the operator's
    Deliver, DeliverAll, Drop, Garble, Duplicate, HoldBack, DeliverHeld,                  // the line's
    TimePasses, LogNew, Unplug, Swap, DiskFull, DiskFine, SplitWrite, ArchiveHeld, ArchiveFree,  // the world's
    KindCount
};
const char *const kKindNames[] = {"scan", "download", "clear logs", "undo erase", "sync time", "save", "open",
                                  "new", "quit", "crash", "unsaved downloads", "new logs only on or off",
                                  "second instance", "deliver a reply",
                                  "deliver all replies", "drop a reply", "garble a reply", "duplicate a reply",
                                  "hold a reply back", "deliver a held reply", "a reply period passes",
                                  "the logger logs", "unplug", "swap the logger", "disk full", "disk fine",
                                  "split a write", "another program holds the archive", "the archive is free"};
// How often each comes, out of the sum.
const int kWeights[] = {6, 8, 3, 1, 1, 4, 1, 1, 1, 1, 2, 3, 1, 30, 6, 2, 2, 2, 2, 2, 10, 2, 1, 1, 1, 2, 1, 1, 2};
static_assert(sizeof kWeights / sizeof *kWeights == KindCount);

struct Action {
    Kind kind;
    quint64 seed;
};

struct OnLine {
    QByteArray reply;
    qint64 sentAt;  // when the logger sent it (Clock::elapsedMs)
};

// Another program holds the station archive's write lock while it lives.
struct ArchiveHolder {
    ArchiveHolder() { connection.holdWriteLock(); }
    // The archive as the program would make it, if it is not there yet.
    static QString made()
    {
        StationArchive archive;
        archive.open(archiveLocation().path);
        return archiveLocation().path;
    }
    RawConnection connection{made()};
};

// Every record text the station archive holds.
QSet<QString> recordsInArchive()
{
    QSet<QString> found;
    const QString name = QStringLiteral("checker-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(archiveLocation().path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT text FROM records UNION ALL SELECT text FROM undated_records")))
                while (q.next())
                    found.insert(q.value(0).toString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

class World {
public:
    explicit World(const QString &folder) : m_folder(folder)
    {
        m_loggers.push_back(std::make_unique<SimLogger>(QStringLiteral("60001"), 11, m_origins));
        m_loggers.push_back(std::make_unique<SimLogger>(QStringLiteral("60002"), 22, m_origins));
        m_loggers[0]->log(12);
        m_loggers[1]->log(9);
        m_clock.set(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
    }
    ~World()
    {
        m_program.reset();
        m_archiveHolder.reset();
    }

    // Runs the actions; the first finding, or nothing.
    std::optional<Failure> run(const QList<Action> &actions, int *failedAt)
    {
        try {
            start();
            for (qsizetype i = 0; i < actions.size(); ++i) {
                *failedAt = int(i);
                step(actions[i]);
            }
        } catch (const Failure &failure) {
            return failure;
        }
        return std::nullopt;
    }

    // -- used by the port and the operator
    void command(const QString &text)
    {
        if (m_trace)
            std::fprintf(stderr, "    sent %s\n", qPrintable(text));
        ++m_sends;
        if (m_idle())
            ++m_idleSends;
        if (m_unplugged)
            return;
        const QByteArray reply = logger().answer(text, m_erased);
        if (!reply.isEmpty())
            m_line.push_back({reply, m_clock.elapsedMs()});
    }
    bool unplugged() const { return m_unplugged; }
    void replug() { m_unplugged = false; }
    std::mt19937_64 &rng() { return m_rng; }
    int below(int n) { return int(m_rng() % quint64(n)); }
    QString dataFolder() const { return QDir::homePath() + QStringLiteral("/Zezudavav Logger/Data/"); }
    QString freshFile() { return dataFolder() + QStringLiteral("saved_%1.csv").arg(++m_files); }
    // While a box is open, the line may go on.
    void whileAsked()
    {
        if (m_depth > 1 || below(4) != 0)
            return;
        ++m_depth;
        const int n = below(3);
        for (int i = 0; i < n; ++i)
            deliver();
        --m_depth;
    }
    void checkClaim(const QString &text);
    // The records of the logger the question named, as they are now, may go.
    void agreeToLose(const QString &id)
    {
        for (const auto &l : m_loggers)
            if (l->id() == id)
                l->forEachStored([this](const QString &r) { m_given.insert(r); });
    }
    // The operator deleted a download never saved, told how many logs it held.
    void agreeToLose(const QStringList &records)
    {
        for (const QString &r : records)
            m_given.insert(r);
    }

private:
    SimLogger &logger() { return *m_loggers[size_t(m_current)]; }
    MainFormLogic &program() { return *m_program; }
    std::function<bool()> m_idle = [this] { return m_program && m_program->session.conversation().state == 0; };

    // The program starts (again): it loads, and offers what earlier runs left unsaved.
    void start()
    {
        for (int attempt = 0;; ++attempt) {
            m_program.reset();
            m_line.clear();
            m_held.clear();
            m_operator = std::make_unique<RandomOperator>(*this);
            auto port = std::make_unique<WorldPort>(*this, true);
            m_port = port.get();
            m_program = std::make_unique<MainFormLogic>(*m_operator, m_clock, std::move(port));
            m_operator->program = m_program.get();
            if (m_program->Form_Load() && !m_operator->ended)
                return;
            if (attempt >= 2)
                m_unplugged = false;  // somebody plugs the cable in at last
        }
    }
    void afterProgramEnded()
    {
        if (m_operator->ended)
            start();
    }

    void deliver()
    {
        if (m_line.empty() || !m_port)
            return;
        const QByteArray reply = m_line.front().reply;
        m_line.pop_front();
        m_port->receive(reply);
    }

    void step(const Action &action);
    void check();
    void secondInstance();

    QString m_folder;
    FixedClock m_clock;  // line time moves only when a reply period passes: all else is at once
    std::mt19937_64 m_rng;
    QHash<QString, Origin> m_origins;
    std::vector<std::unique_ptr<SimLogger>> m_loggers;
    int m_current = 0;
    // A line delivers a reply, late or held back, within a second or two of its sending, or never:
    // for less than the program waits for late ones. Nothing survives the port being closed.
    std::deque<OnLine> m_line;  // replies on their way, in order
    QList<OnLine> m_held;       // replies held back while later ones pass
    bool m_unplugged = false;
    QSet<QString> m_erased;         // erased from a logger and not restored
    QSet<QString> m_given;          // records the operator agreed to lose
    std::unique_ptr<RandomOperator> m_operator;
    std::unique_ptr<MainFormLogic> m_program;
    WorldPort *m_port = nullptr;
    int m_files = 0;
    int m_depth = 0;
    int m_sends = 0;
    int m_idleSends = 0;
    int m_clearsClaimed = 0;
    std::unique_ptr<ArchiveHolder> m_archiveHolder;
    bool m_trace = qEnvironmentVariableIntValue("INVARIANT_CHECKER_TRACE") > 1;
    QString m_lastStatus;
};

bool WorldPort::setPortOpen(bool open)
{
    if (open && m_connected && m_world.unplugged())
        return false;
    m_open = open;
    return true;
}

void WorldPort::output(const QString &text)
{
    if (m_open && m_connected)
        m_world.command(text);
}

MsgButton RandomOperator::messageBox(const QString &text, const QString &, int style)
{
    if (qEnvironmentVariableIsSet("INVARIANT_CHECKER_TRACE"))
        std::fprintf(stderr, "    asked: %s\n", qPrintable(QString(text).replace(QLatin1Char('\r'), QLatin1Char('|'))));
    if (!recoverAll)
        m_world.checkClaim(text);  // what this program says of its own set
    m_world.whileAsked();
    QList<MsgButton> buttons;
    for (const MsgButton b : {MsgButton::Ok, MsgButton::Cancel, MsgButton::Retry, MsgButton::Yes, MsgButton::No,
                              MsgButton::Save, MsgButton::Discard})
        if (messageOffers(style, b))
            buttons.append(b);
    if (buttons.isEmpty())
        return MsgButton::Ok;
    if (recoverAll)
        return buttons.contains(MsgButton::Yes) ? MsgButton::Yes : buttons.first();
    const MsgButton answer = buttons[m_world.below(int(buttons.size()))];
    if (answer == MsgButton::Yes && text.contains(QLatin1String("erased, they are lost")))
        m_world.agreeToLose(text.section(QLatin1Char(' '), 1, 1));  // told which logger, and chose
    return answer;
}

void RandomOperator::selectComPort() { m_world.replug(); }

void RandomOperator::showUnsavedDownloads()
{
    const QList<JournalInfo> sets = UnsavedDownloads::list();
    if (!program || sets.isEmpty())
        return;
    if (recoverAll) {
        program->unsaved.recover(sets.first());
        return;
    }
    const JournalInfo &info = sets[m_world.below(int(sets.size()))];
    switch (m_world.below(4)) {
    case 0: program->unsaved.recover(info); break;
    case 1: program->unsaved.save(info); break;
    case 2:
        if (const std::optional<QStringList> records = DownloadJournal::readRecords(info.path);
            program->unsaved.remove(info) && records)
            m_world.agreeToLose(*records);
        break;
    default: break;  // closed again
    }
}

std::optional<QString> RandomOperator::openFileDialog(const FileDialogRequest &)
{
    const QStringList files = QDir(m_world.dataFolder()).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    if (files.isEmpty() || m_world.below(4) == 0)
        return std::nullopt;
    return m_world.dataFolder() + files[m_world.below(int(files.size()))];
}

std::optional<QString> RandomOperator::saveFileDialog(const FileDialogRequest &)
{
    if (m_world.below(6) == 0)
        return std::nullopt;
    return m_world.freshFile();  // the operator never writes over a file: that is theirs to decide
}

// ---- the invariants ------------------------------------------------------------------------------

QSet<QString> recordsOnDisk(const QStringList &folders)
{
    QSet<QString> found;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.csv"), QStringLiteral("*.CSV")}, QDir::Files))
            if (const std::optional<QStringList> records = DownloadJournal::readRecords(dir.filePath(name)))
                for (const QString &r : *records)
                    found.insert(r);
    }
    return found;
}

void World::checkClaim(const QString &text)
{
    if (!m_program)
        return;
    // I3: a keep is claimed only where it holds.
    const DownloadSet &set = m_program->session.set();
    if (text.contains(QLatin1String("they are kept in the download journal"))
        || text.contains(QLatin1String("the logs stay in the download journal"))
        || text.contains(QLatin1String("The download journal keeps them"))) {
        const std::optional<QStringList> journalled =
            set.journalPath().isEmpty() ? std::nullopt : DownloadJournal::readRecords(set.journalPath());
        if (!journalled || journalled->size() != set.held())
            throw Failure{QStringLiteral("I3: told \"%1\" while the journal does not hold the %2 logs")
                              .arg(text.left(120))
                              .arg(set.held())};
        for (int i = 0; i < set.held(); ++i)
            if (journalled->at(i) != m_program->store.entry(i))
                throw Failure{QStringLiteral("I3: told that the journal keeps the logs, but it differs at %1").arg(i)};
    }
}

void World::check()
{
    // I1: what a logger lost is on the disk.
    if (!m_erased.isEmpty()) {
        const QSet<QString> disk = recordsOnDisk({DownloadJournal::folder(), dataFolder()});
        QSet<QString> archived;
        bool archiveRead = false;
        for (const QString &r : std::as_const(m_erased)) {
            if (disk.contains(r) || m_given.contains(r))
                continue;
            if (!archiveRead) {
                archived = recordsInArchive();
                archiveRead = true;
            }
            if (!archived.contains(r)) {
                const Origin o = m_origins.value(r);
                throw Failure{QStringLiteral("I1: record %1 of logger %2 was erased and is on no file").arg(o.position).arg(o.logger)};
            }
        }
    }
    if (!m_program)
        return;
    // I2: a downloaded set holds each record at its own index, from one logger, from one fill.
    const DownloadSet &set = m_program->session.set();
    if (set.isDownload()) {
        std::optional<Origin> first;
        for (int i = 0; i < set.held(); ++i) {
            const QString &r = m_program->store.entry(i);
            if (!m_origins.contains(r))
                throw Failure{QStringLiteral("I2: the set holds at %1 a record no logger sent").arg(i)};
            const Origin o = m_origins.value(r);
            if (o.position != set.first() + i || o.logger != set.loggerId() || (first && first->fill != o.fill))
                throw Failure{QStringLiteral("I2: the set of logger %1 holds at %2 record %3 of logger %4 (fill %5)")
                                  .arg(set.loggerId())
                                  .arg(i)
                                  .arg(o.position)
                                  .arg(o.logger)
                                  .arg(o.fill)};
            first = o;
        }
    }
    // I3: an erase is claimed only when the logger erased.
    const QString status = m_program->controls.StatusLine;
    if (status == QLatin1String("All Logs Cleared") && m_lastStatus != status) {
        int clears = 0;
        for (const auto &l : m_loggers)
            clears += l->clears;
        if (clears == m_clearsClaimed)
            throw Failure{QStringLiteral("I3: \"All Logs Cleared\" shown, and no logger was erased")};
        m_clearsClaimed = clears;
    }
    m_lastStatus = status;
    // I4: an idle conversation does not go on sending.
    if (m_idleSends > 12)
        throw Failure{QStringLiteral("I4: %1 commands sent while idle").arg(m_idleSends)};
}

void World::step(const Action &action)
{
    m_rng.seed(action.seed);
    m_clock.set(m_clock.now().addSecs(37));
    const bool byOperator = action.kind <= SecondInstance;
    if (byOperator)
        m_idleSends = 0;
    LoggerSession &session = program().session;
    switch (action.kind) {
    case Scan: session.LoggerStatusButton_Click(); break;
    case Download:
        if (program().controls.FetchLogs.enabled || program().controls.FetchLogsCaption != QLatin1String("Download Logs"))
            session.FetchLogs_Click();
        break;
    case Clear:
        if (program().controls.ClearCMD.enabled)
            session.ClearCMD_Click();
        break;
    case Undo:
        if (program().controls.UndoErase.visible && program().controls.UndoErase.enabled)
            session.UndoErase_Click();
        break;
    case Sync:
        if (program().controls.SyncTime.enabled)
            session.SyncTime_Click();
        break;
    case Save: {
        if (!program().controls.SaveMenuItem.enabled)
            break;
        const int count = session.set().recordsToSave();
        const int before = m_files;
        if (program().SaveMenuItem_Click()) {
            const QString path = dataFolder() + QStringLiteral("saved_%1.csv").arg(m_files);
            const std::optional<QStringList> written = DownloadJournal::readRecords(path);
            if (m_files == before || !written || written->size() != count)
                throw Failure{QStringLiteral("I3: a save was reported, and %1 does not hold the %2 logs").arg(path).arg(count)};
            for (int i = 0; i < count; ++i)
                if (written->at(i) != program().store.entry(i))
                    throw Failure{QStringLiteral("I3: the saved file differs at %1").arg(i)};
        }
        break;
    }
    case Open: program().files.OpenFile_Click(); break;
    case New: program().files.NewButton_Click(); break;
    case Quit: program().QuitButton_Click(); break;
    case Crash: m_operator->ended = true; break;  // gone at once: nothing is secured
    case Unsaved: program().UnsavedDownloads_Click(); break;
    case NewLogsOnly: program().setNewLogsOnly(!program().settings.NewLogsOnly); break;
    case SecondInstance: secondInstance(); break;
    case Deliver: deliver(); break;
    case DeliverAll:
        while (!m_line.empty() && m_program)
            deliver();
        break;
    case Drop:
        if (!m_line.empty())
            m_line.pop_front();
        break;
    case Garble:
        if (!m_line.empty()) {
            QByteArray reply = m_line.front().reply;
            m_line.pop_front();
            if (reply.size() > 2)
                reply[1] = '?';  // the word no longer reads: the reply is passed over
            if (m_port)
                m_port->receive(reply);
        }
        break;
    case Duplicate:
        if (!m_line.empty())
            m_line.push_front(m_line.front());
        break;
    case HoldBack:
        if (!m_line.empty()) {
            m_held.append(m_line.front());
            m_line.pop_front();
        }
        break;
    case DeliverHeld:
        if (!m_held.isEmpty() && m_port)
            m_port->receive(m_held.takeAt(below(int(m_held.size()))).reply);
        break;
    case TimePasses:
    {
        m_clock.advance(LoggerSession::ReplyInterval);
        const auto tooLate = [this](const OnLine &r) {
            return m_clock.elapsedMs() - r.sentAt >= LoggerSession::LatePeriods * LoggerSession::ReplyInterval;
        };
        std::erase_if(m_line, tooLate);
        m_held.removeIf(tooLate);
        if (session.replyTimer().isActive())
            session.ReplyTimeout_Timer();
        break;
    }
    case LogNew:
        if (!logger().countJustGiven)
            logger().log(1 + below(3));
        break;
    case Unplug:
        m_unplugged = true;
        m_line.clear();
        m_held.clear();  // what the adapter held goes with it
        if (m_port)
            m_port->lose();
        break;
    case Swap:
        // The cable moves to the other logger between conversations. Moved in the middle of one
        // (between two answers milliseconds apart), with nothing lost on the line, it cannot be
        // told: the records read next would be the other logger's.
        // Moving a cable takes longer than a line holds a reply back: what the first logger sent
        // came while the cable was off, or was lost.
        if (session.downloading() || session.conversation().state != ConversationState::Idle)
            break;
        m_current = 1 - m_current;
        m_line.clear();
        m_held.clear();
        m_clock.advance(LoggerSession::LatePeriods * LoggerSession::ReplyInterval);
        break;
    case DiskFull: DiskFaults::fillUnder(m_folder); break;
    case DiskFine: DiskFaults::fillUnder(QString()); break;
    case SplitWrite: DiskFaults::splitNextWriteUnder(m_folder); break;
    case ArchiveHeld:
        if (!m_archiveHolder)
            m_archiveHolder = std::make_unique<ArchiveHolder>();
        break;
    case ArchiveFree: m_archiveHolder.reset(); break;
    case KindCount: break;
    }
    if (m_operator)
        afterProgramEnded();
    if (m_trace && m_program)
        std::fprintf(stderr, "%s -> state %d, held %d of %d, status \"%s\", logger %s holds %d, line %d\n",
                     kKindNames[action.kind], int(m_program->session.conversation().state),
                     m_program->session.set().held(), int(m_program->store.count()),
                     qPrintable(m_program->controls.StatusLine), qPrintable(logger().id()), logger().count(),
                     int(m_line.size()));
    check();
}

// Another copy of the program on the same folders, with no logger: it recovers what it may and
// saves it, while the first one goes on.
void World::secondInstance()
{
    const QString held = program().session.set().journalPath();
    RandomOperator op(*this);
    op.recoverAll = true;
    {
        MainFormLogic other(op, m_clock, std::make_unique<WorldPort>(*this, false));
        op.program = &other;
        const bool loaded = other.Form_Load();
        if (loaded && !other.session.set().isDownload())
            other.UnsavedDownloads_Click();  // asked at the start only about what is new
        if (loaded && other.session.set().isDownload() && other.controls.SaveMenuItem.enabled)
            other.SaveMenuItem_Click();
        other.session.secureJournal();
    }
    if (!held.isEmpty() && !QFileInfo::exists(held))
        throw Failure{QStringLiteral("a second instance removed the journal %1, still in use").arg(held)};
}

// ---- runs ---------------------------------------------------------------------------------------

QList<Action> randomActions(quint64 seed, int steps)
{
    std::mt19937_64 rng(seed);
    int total = 0;
    for (const int w : kWeights)
        total += w;
    QList<Action> actions;
    for (int i = 0; i < steps; ++i) {
        int pick = int(rng() % quint64(total));
        int kind = 0;
        while (pick >= kWeights[kind])
            pick -= kWeights[kind++];
        actions.append({Kind(kind), rng()});
    }
    return actions;
}

std::optional<Failure> runOnce(const QList<Action> &actions, int *failedAt)
{
    ScratchHome home;
    DiskFaults::reset();
    World world(home.path(QString()));
    std::optional<Failure> failure = world.run(actions, failedAt);
    DiskFaults::reset();
    return failure;
}

// The shortest sequence found that still fails: its prefix up to the failure, then each action
// left out in turn while the failure stays.
QList<Action> shrink(QList<Action> actions, int failedAt, qint64 budgetMs)
{
    actions = actions.mid(0, failedAt + 1);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = actions.size() - 2; i >= 0 && timer.elapsed() < budgetMs; --i) {
        QList<Action> fewer = actions;
        fewer.removeAt(i);
        int at = 0;
        if (runOnce(fewer, &at))
            actions = fewer.mid(0, at + 1);
    }
    return actions;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const char *name, qint64 fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1].toLongLong() : fallback;
    };
    const qint64 seconds = option("--seconds", 60);
    const int steps = int(option("--steps", 300));
    const qint64 onlySeed = option("--seed", 0);
    const qint64 firstSeed = onlySeed ? onlySeed : option("--from", 1);

    QElapsedTimer timer;
    timer.start();
    int runs = 0;
    for (quint64 seed = quint64(firstSeed);; ++seed) {
        const QList<Action> actions = randomActions(seed, steps);
        if (qEnvironmentVariableIsSet("INVARIANT_CHECKER_TRACE"))
            std::fprintf(stderr, "seed %llu\n", static_cast<unsigned long long>(seed));
        int failedAt = 0;
        if (const std::optional<Failure> failure = runOnce(actions, &failedAt)) {
            std::printf("finding with seed %llu after %d steps (%.1f s into the run): %s\n",
                        static_cast<unsigned long long>(seed), failedAt + 1, timer.elapsed() / 1000.0,
                        qPrintable(failure->what));
            const QList<Action> shortest = shrink(actions, failedAt, 30'000);
            int at = 0;
            const std::optional<Failure> again = runOnce(shortest, &at);
            std::printf("shortest sequence found (%lld actions)%s:\n", static_cast<long long>(shortest.size()),
                        again ? qPrintable(QStringLiteral(", which shows: ") + again->what) : "");
            for (const Action &a : shortest)
                std::printf("  %s  [%llu]\n", kKindNames[a.kind], static_cast<unsigned long long>(a.seed));
            return 1;
        }
        ++runs;
        if (onlySeed || timer.elapsed() >= seconds * 1000)
            break;
    }
    std::printf("invariant checker: %d runs of %d steps, seeds %lld to %lld, no finding\n", runs, steps,
                static_cast<long long>(firstSeed), static_cast<long long>(firstSeed + runs - 1));
    return 0;
}
