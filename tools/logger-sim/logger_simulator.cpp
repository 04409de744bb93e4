/*
 * Simulates a data logger on a pseudo-terminal. start() opens the pty pair, keeps the far end open
 * in raw 9600 mode and runs a worker thread that reads command frames from the master end, answers
 * them from a generated series of records, and writes each reply only as fast as the configured
 * baud rate lets it cross the line. Options and setters alter that path: silence, hang-ups,
 * held-back, late, dropped, garbled, split or repeated replies, and records logged during a
 * download. Setters and queries share state with the worker under m_mutex and wake it with one
 * byte on the wake pipe.
 */
#include "logger_simulator.h"

#include "record_generator.h"

#include "ground/protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

// Ten digits: two-digit year, month, day, hour, minute; 2026-03-01 00:00 becomes 2603010000.
QByteArray clockText(const QDateTime &t) { return t.toString(QStringLiteral("yyMMddHHmm")).toLatin1(); }

}  // namespace

LoggerSimulator::LoggerSimulator(SimOptions options) : m_opt(std::move(options))
{
    if (!m_opt.recordsStart.isValid())
        m_opt.recordsStart = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    // logDuringDownload extra records are generated now, so logging during a download only has to
    // raise m_count; the logger ID goes in as its last five characters.
    m_records = generateRecords(m_opt.seed, m_opt.records + std::max(0, m_opt.logDuringDownload), m_opt.id.right(5),
                                m_opt.recordsStart);
    if (m_opt.faults)
        addStationFaults(m_records);
    // Only the requested number counts as logged at first; the extra records stay out of reach
    // until m_count rises.
    m_count = m_opt.records;
    m_seriesSeed = m_opt.seed;
    m_seriesStart = m_opt.recordsStart;
    m_clockOffset = m_opt.clockOffsetSeconds;
    m_silent = m_opt.silent;
}

// The worker thread is joined before members it uses are destroyed.
LoggerSimulator::~LoggerSimulator() { stop(); }

void LoggerSimulator::refill(int n)
{
    std::lock_guard lock(m_mutex);
    // A start 400 days later keeps the new series clear of any record from the first one; seed and
    // start are saved so that logMore extends this series and not the first one.
    const QDateTime after = m_opt.recordsStart.addDays(400);  // past any record held before
    m_seriesSeed = m_opt.seed + 1;
    m_seriesStart = after;
    m_records = generateRecords(m_seriesSeed, n, m_opt.id.right(5), after);
    m_count = n;
}

void LoggerSimulator::logMore(int n)
{
    std::lock_guard lock(m_mutex);
    // The new count is clamped to 0..15001, so a negative n can lower it as well.
    const int total = std::clamp(m_count + n, 0, 15001);
    if (int(m_records.size()) < total) {
        // The same series made longer: its first records are the ones held.
        std::vector<QByteArray> longer = generateRecords(m_seriesSeed, total, m_opt.id.right(5), m_seriesStart);
        for (size_t i = m_records.size(); i < longer.size(); ++i)
            m_records.push_back(std::move(longer[i]));
    }
    m_count = total;
}

bool LoggerSimulator::start(QString *error)
{
    // The message is built before closePty, so errno still belongs to the call that failed;
    // whatever was opened so far is closed.
    auto fail = [&](const char *what) {
        if (error)
            *error = QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        closePty();
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    // Both must succeed before the far end can be opened; either failure is reported as grantpt.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("grantpt");
    const char *name = ::ptsname(m_master);
    if (!name)
        return fail("ptsname");
    m_slavePath = QString::fromLocal8Bit(name);
    // Holding the far end open keeps the line up while the program closes and reopens its port,
    // and a raw line passes every byte as it is.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail("open pty");
    // If tcgetattr fails, the line settings are left as they are and start goes on.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Non-blocking, so writers on other threads never wait and the worker's drain loop stops once
    // the pipe is empty.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail("pipe");
    // Started last, once every descriptor it uses is open.
    m_thread = std::thread([this] { run(); });
    return true;
}

void LoggerSimulator::stop()
{
    if (m_thread.joinable()) {
        // The flag alone is not enough while the worker sits in ppoll; the byte on the wake pipe
        // ends that wait.
        m_stop = true;
        const char c = 's';
        [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    // Descriptors are closed only after the join, so the worker never uses a closed one; a second
    // call finds them already -1.
    closePty();
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void LoggerSimulator::closePty()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

void LoggerSimulator::sendAttention() { sendRaw("&"); }

// The bytes are only recorded here; the worker queues them on its next pass, behind any output
// already waiting.
void LoggerSimulator::sendRaw(const QByteArray &bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_rawRequested += bytes;
    }
    const char c = 'a';
    [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
}

// The worker closes both ends and drops queued output; nothing here reopens the line.
void LoggerSimulator::hangUp()
{
    {
        std::lock_guard lock(m_mutex);
        m_hangUpRequested = true;
    }
    const char c = 'h';
    [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
}

void LoggerSimulator::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

// A negative count turns this off, since the check only runs for values of 0 or more.
void LoggerSimulator::setHangUpAfterRecords(int n)
{
    std::lock_guard lock(m_mutex);
    m_hangUpAfterRecords = n;
}

void LoggerSimulator::setSilentAfterRecords(int n)
{
    std::lock_guard lock(m_mutex);
    m_silentAfterRecords = n;
}

QStringList LoggerSimulator::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<LoggerSimulator::TimePoint> LoggerSimulator::commandTimes() const
{
    std::lock_guard lock(m_mutex);
    return m_commandTimes;
}

// Counts recorded commands starting with prefix, so a prefix matches both queries and settings of
// one command.
int LoggerSimulator::commandCount(const QString &prefix) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const QString &c : m_commands)
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

int LoggerSimulator::logCount() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

QDateTime LoggerSimulator::loggerClock() const
{
    std::lock_guard lock(m_mutex);
    return clockBase().addSecs(m_clockOffset);
}

// A fixed clock makes replies independent of when the program runs; the offset set by a time
// command is added on top.
QDateTime LoggerSimulator::clockBase() const
{
    return m_opt.fixedClock.isValid() ? m_opt.fixedClock : QDateTime::currentDateTime();
}

// At 9600 baud one character takes 10,000,000,000 / 9600 ≈ 1,041,666 ns, about 1.04 ms; a baud of
// 0 or less sends at once.
nanoseconds LoggerSimulator::charTime() const
{
    // Ten bits a character: start, eight data bits, stop.
    return m_opt.baud > 0 ? nanoseconds(10'000'000'000LL / m_opt.baud) : nanoseconds(0);
}

void LoggerSimulator::run()
{
    const TimePoint started = steady_clock::now();
    // A negative delay means the attention character is never sent on its own.
    bool attentionSent = m_opt.attentionAfterMs < 0;
    char buffer[4096];
    while (!m_stop) {
        TimePoint now = steady_clock::now();
        bool hangUp = false;
        QByteArray raw;
        {
            std::lock_guard lock(m_mutex);
            // Swapping takes each request and resets it in one step under the lock.
            std::swap(hangUp, m_hangUpRequested);
            std::swap(raw, m_rawRequested);
        }
        // With m_master at -1, later passes poll only the wake pipe and flushDue drops anything
        // queued.
        if (hangUp) {
            closePty();
            m_out.clear();
        }
        if (!raw.isEmpty())
            queueRaw(raw, now);
        if (!attentionSent && now - started >= milliseconds(m_opt.attentionAfterMs)) {
            attentionSent = true;
            queueRaw("&", now);
        }

        // A held-back reply is queued once its release time has come, behind output already
        // waiting.
        if (m_outOfOrder && now >= m_outOfOrder->first) {
            queueReply(m_outOfOrder->second, now);
            m_outOfOrder.reset();
        }
        // flushDue writes what is due and returns when the next character will be.
        TimePoint next = flushDue(now);
        if (m_outOfOrder)
            next = std::min(next, m_outOfOrder->first);
        if (m_hangUpAt && now >= *m_hangUpAt) {
            m_hangUpAt.reset();
            closePty();
        }
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}};
        const bool blocked = m_writeBlocked;  // waiting for room on the line
        if (blocked)
            fds[1].events |= POLLOUT;
        const nfds_t count = m_master >= 0 ? 2 : 1;

        timespec timeout{};
        timespec *wait = nullptr;
        TimePoint until = next;
        if (!attentionSent)
            until = std::min(until, started + milliseconds(m_opt.attentionAfterMs));
        if (m_hangUpAt)
            until = std::min(until, *m_hangUpAt);
        // Sleeps until the earliest timed event; while writes are blocked it retries every
        // millisecond instead, and with nothing timed it waits only for input or a wake byte.
        if (until != TimePoint::max() && !blocked) {
            const auto left = std::max(nanoseconds(0), duration_cast<nanoseconds>(until - now));
            timeout.tv_sec = time_t(left.count() / 1'000'000'000);
            timeout.tv_nsec = long(left.count() % 1'000'000'000);
            wait = &timeout;
        } else if (blocked) {
            timeout.tv_nsec = 1'000'000;
            wait = &timeout;
        }
        // A signal just starts another pass; any other poll failure ends the worker.
        if (::ppoll(fds, count, wait, nullptr) < 0 && errno != EINTR)
            break;
        // Wake bytes carry no meaning beyond waking, so all of them are discarded.
        if (fds[0].revents & POLLIN)
            while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
            }
        if (count > 1 && (fds[1].revents & POLLIN)) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                m_bytesIn += n;
                handleInput(buffer, n, steady_clock::now());
            }
        }
    }
}

void LoggerSimulator::handleInput(const char *data, qsizetype n, TimePoint now)
{
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        // A start character always begins a new frame and discards any unfinished one.
        if (c == Wire::CommandStart) {
            m_partial = QByteArray(1, c);
            m_partialStart = now;
            continue;
        }
        // Bytes outside a frame are ignored.
        if (m_partial.isEmpty())
            continue;  // not inside a command
        m_partial.append(c);
        // With a 7-character command at 9600 baud, the arrival time is the moment its first
        // character was read plus about 7.3 ms.
        if (c == Wire::End) {
            const QByteArray command = m_partial;
            m_partial.clear();
            // The command has fully arrived once its characters have crossed the line.
            handleCommand(command, m_partialStart + charTime() * command.size());
        }
    }
}

void LoggerSimulator::handleCommand(const QByteArray &command, TimePoint arrived)
{
    const QString text = QString::fromLatin1(command);
    const QString word = ExtractParm(text, 1);
    const QString parameter = ExtractParm(text, 2);
    QByteArray reply;
    bool record = false;
    bool countAsked = false;
    {
        std::lock_guard lock(m_mutex);
        m_commands.append(text);
        m_commandTimes.push_back(arrived);
        // Once this flag is set, the next command gets no answer and the line closes at that
        // command's arrival time.
        if (m_hangUpWhenSent) {
            // The program has read the last record, since it asks for more: the logger goes away
            // now. (Closing the line earlier would throw away what the program had not read yet.)
            m_hangUpWhenSent = false;
            m_hangUpAt = arrived;
            return;
        }
        const QDateTime clock = clockBase().addSecs(m_clockOffset);
        if (text == QLatin1String("*VER?#")) {
            reply = "@VER,SM6," + m_opt.firmware + ',' + m_opt.id + '#';
        } else if (text == QLatin1String("*TIME?#")) {
            reply = "@TIME," + clockText(clock) + '#';
        } else if (text == QLatin1String("*LOAD?#")) {
            reply = "@LOAD?," + QByteArray::number(m_count) + '#';
            countAsked = true;
        } else if (word == QLatin1String("*EVENT")) {
            bool ok = false;
            const int index = parameter.toInt(&ok);
            // Only indexes 0 to m_count - 1 are answered; anything else gets no reply at all.
            if (ok && index >= 0 && index < m_count) {
                reply = m_records[size_t(index)];
                record = true;
            }
        } else if (text == QLatin1String("*CLEAR#")) {
            // The records themselves are kept, so a later restore can bring them back.
            m_count = 0;
            reply = "@CLEAR#";
        } else if (word == QLatin1String("*RESTORE")) {
            // With 500 records generated, restore 300 gives 300 logged, and restore 9999 is
            // clamped to 500.
            m_count = std::clamp(parameter.toInt(), 0, int(m_records.size()));
            reply = "@RESTORE#";
        } else if (word == QLatin1String("*TIME")) {
            // The parameter is taken as yyMMddHHmm with 20 put in front, so 2603011200 means
            // 2026-03-01 12:00; the offset is kept, not the time, so the clock goes on running
            // from there.
            const QDateTime set = QDateTime::fromString(QStringLiteral("20") + parameter, QStringLiteral("yyyyMMddHHmm"));
            if (set.isValid()) {
                m_clockOffset = clockBase().secsTo(set);
                reply = "@TIME," + clockText(set) + '#';
            }
        }
        // A silent logger, or one past its record limit, still records the command but answers
        // nothing.
        if (m_silent || (record && m_silentAfterRecords >= 0 && m_recordsSent >= m_silentAfterRecords))
            reply.clear();
    }
    if (reply.isEmpty() || m_hangUpWhenSent || m_hangUpAt)
        return;  // nothing more from a logger about to go away
    // The first request for this record is held back and answered only when asked again; then the
    // held copy goes first and the fresh reply follows it.
    if (record && !m_lateDone && word == QLatin1String("*EVENT") && parameter.toInt() == m_opt.lateRecord) {
        if (m_heldBack.isEmpty()) {
            m_heldBack = reply;  // answered only once the program has asked again
            return;
        }
        queueReply(m_heldBack, arrived);
        m_heldBack.clear();
        m_lateDone = true;
    }
    // Held for holdBackMs and released by run(), so replies to later commands can overtake it;
    // this happens once.
    if (record && !m_outOfOrderDone && parameter.toInt() == m_opt.holdBackRecord) {
        m_outOfOrderDone = true;
        m_outOfOrder = std::make_pair(arrived + milliseconds(m_opt.holdBackMs), reply);
        return;
    }
    // On the lateCount-th count query nothing is sent; the next count query sends the stored reply
    // first, then its own.
    if (countAsked && ++m_countsAsked == m_opt.lateCount) {
        m_heldBackCount = reply;  // answered only once the count is asked again
        return;
    }
    if (countAsked && !m_heldBackCount.isEmpty()) {
        queueReply(m_heldBackCount, arrived);
        m_heldBackCount.clear();
    }
    // Replies are numbered only here, after the holds: with dropEvery 5, the 5th, 10th and so on
    // are never sent.
    ++m_replies;
    if (m_opt.dropEvery > 0 && m_replies % m_opt.dropEvery == 0)
        return;
    // The third byte is overwritten, which is why replies of two bytes or fewer are left alone.
    if (m_opt.garbleEvery > 0 && m_replies % m_opt.garbleEvery == 0 && reply.size() > 2)
        reply[2] = '~';  // the word is no longer one the program knows
    queueReply(reply, arrived);
    // A copy of the copyRecord reply is sent again right after the next version reply.
    if (!m_lineCopy.isEmpty() && text == QLatin1String("*VER?#")) {
        queueReply(m_lineCopy, arrived);
        m_lineCopy.clear();
    }
    if (record && !m_lineCopyDone && parameter.toInt() == m_opt.copyRecord) {
        m_lineCopyDone = true;
        m_lineCopy = reply;
    }
    if (record) {
        ++m_recordsSent;
        std::lock_guard lock(m_mutex);
        // Sets the flag that makes the next command close the line, after the program has read
        // this record.
        if (m_hangUpAfterRecords >= 0 && m_recordsSent >= m_hangUpAfterRecords)
            m_hangUpWhenSent = true;
        // The extra records already exist, so the count rises by logDuringDownload without passing
        // the generated total.
        if (m_recordsSent == m_opt.logAfterRecords)  // the station logs while it is being read
            m_count = std::min(m_count + m_opt.logDuringDownload, int(m_records.size()));
    }
}

void LoggerSimulator::queueReply(QByteArray reply, TimePoint earliest)
{
    reply.prepend(m_opt.noise);
    // With noise included, a 20-byte reply in 3 pieces gives a step of 7: pieces of 7, 7 and 6
    // bytes, each splitGapMs after the one before; 0 pieces still gives one piece.
    const int pieces = std::max(1, std::min<int>(m_opt.splitPieces, int(reply.size())));
    const qsizetype step = (reply.size() + pieces - 1) / pieces;
    TimePoint at = earliest;
    for (qsizetype from = 0; from < reply.size(); from += step) {
        queueRaw(reply.mid(from, step), at);
        at += milliseconds(m_opt.splitGapMs);
    }
}

void LoggerSimulator::queueRaw(const QByteArray &bytes, TimePoint at)
{
    // A chunk never starts before the previous one has fully crossed the line, so queued output
    // keeps its order.
    const TimePoint start = std::max(at, m_lineFree);
    m_lineFree = start + charTime() * bytes.size();
    m_out.push_back({start, bytes, 0});
}

LoggerSimulator::TimePoint LoggerSimulator::flushDue(TimePoint now)
{
    const nanoseconds perChar = charTime();
    while (!m_out.empty()) {
        Pending &p = m_out.front();
        if (p.start > now)
            return p.start + perChar;
        // A character may go once it has crossed the line.
        qsizetype due = p.bytes.size();
        if (perChar.count() > 0)
            due = std::min<qsizetype>(p.bytes.size(), (now - p.start) / perChar);
        if (due > p.sent) {
            // With the line closed, all queued output is dropped.
            if (m_master < 0) {
                m_out.clear();
                break;
            }
            const ssize_t n = ::write(m_master, p.bytes.constData() + p.sent, size_t(due - p.sent));
            m_writeBlocked = n < 0;
            // The master end is non-blocking, so a full line gives an error; run() then waits for
            // room with POLLOUT.
            if (n < 0)
                return now;  // no room: wait for the line to drain
            p.sent += n;
            m_bytesOut += n;
        }
        if (p.sent < p.bytes.size())
            return p.start + perChar * (p.sent + 1);
        m_out.pop_front();
    }
    // Nothing is queued, so no timed wake-up is needed.
    return TimePoint::max();
}
