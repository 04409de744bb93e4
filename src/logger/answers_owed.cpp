/*
 * Counts the replies the logger still owes for the commands sent: one count per record index for
 * record requests, and one count for each other kind. sent() raises a count and answered() lowers
 * it, never below zero. It also keeps each received record text for a time window, so a copy that
 * comes again within it is recognised as a duplicate. Commands and replies of kind Other are never
 * counted.
 */
#include "logger/answers_owed.h"

#include "ground/protocol.h"

AnswersOwed::Kind AnswersOwed::kindOfCommand(const QString &command, int *recordIndex)
{
    if (command == versionCommand())
        return Kind::Identity;
    // Both the time query and the set-time command are answered with a clock reply.
    if (command == timeQueryCommand() || command.startsWith(QLatin1String("*TIME,")))
        return Kind::Clock;
    if (command == logCountCommand())
        return Kind::Count;
    if (command == clearCommand())
        return Kind::Clear;
    if (command.startsWith(QLatin1String("*RESTORE,")))
        return Kind::Restore;
    if (command.startsWith(QLatin1String("*EVENT,")) && command.endsWith(QLatin1Char('#'))) {
        bool ok = false;
        // Strips the seven characters of "*EVENT," and the final "#": "*EVENT,12#" gives index 12;
        // a non-number leaves the command as Other.
        const int index = command.mid(7, command.size() - 8).toInt(&ok);
        if (ok) {
            if (recordIndex)
                *recordIndex = index;
            return Kind::Record;
        }
    }
    return Kind::Other;
}

AnswersOwed::Kind AnswersOwed::kindOfReply(const QString &word)
{
    if (word == ReplyWord::Version)
        return Kind::Identity;
    if (word == ReplyWord::Time)
        return Kind::Clock;
    if (word == ReplyWord::LogCount)
        return Kind::Count;
    if (word == ReplyWord::Record)
        return Kind::Record;
    if (word == ReplyWord::Clear)
        return Kind::Clear;
    if (word == ReplyWord::Restore)
        return Kind::Restore;
    return Kind::Other;
}

void AnswersOwed::sent(const QString &command, qint64 atMs)
{
    int index = -1;
    const Kind kind = kindOfCommand(command, &index);
    if (kind == Kind::Record) {
        // Sending the same index twice owes two answers for it.
        ++m_records[index];
        // max keeps the last traffic time from going back when times come out of order.
        m_lastRecordTraffic = std::max(m_lastRecordTraffic, atMs);
    } else if (kind != Kind::Other) {
        ++m_other[int(kind)];
    }
}

bool AnswersOwed::receivedRecord(const QString &record, qint64 atMs)
{
    m_lastRecordTraffic = std::max(m_lastRecordTraffic, atMs);
    // With a window of 2000 ms and a record at 5000, records received at 3000 or earlier are
    // forgotten first.
    forgetReceivedBefore(atMs - m_lateWindowMs);
    // A copy keeps the first arrival time, so its window runs from the first arrival.
    if (m_receivedAt.contains(record))
        return true;
    m_receivedAt.insert(record, atMs);
    // The list keeps arrival order, which forgetReceivedBefore relies on to pop only from the
    // front.
    m_received.emplace_back(record, atMs);
    return false;
}

void AnswersOwed::forgetReceived()
{
    m_received.clear();
    m_receivedAt.clear();
}

void AnswersOwed::forgetReceivedBefore(qint64 ms)
{
    // Strictly older than the window only: a copy may come up to the window's last moment.
    while (!m_received.empty() && m_received.front().second <= ms) {
        m_receivedAt.remove(m_received.front().first);
        m_received.pop_front();
    }
}

bool AnswersOwed::answered(Kind kind, int index)
{
    if (kind == Kind::Record) {
        const auto it = m_records.find(index);
        if (it == m_records.end())
            return false;
        // An index whose count reaches zero is erased, so owed() and firstRecordOwedFrom() see
        // only indexes still owed.
        if (--it->second == 0)
            m_records.erase(it);
        return true;
    }
    // Nothing owed gives false and leaves the count at zero.
    if (kind == Kind::Other || m_other[int(kind)] == 0)
        return false;
    --m_other[int(kind)];
    return true;
}

int AnswersOwed::owed(Kind kind) const
{
    if (kind == Kind::Record) {
        int n = 0;
        for (const auto &[index, owed] : m_records)
            n += owed;
        return n;
    }
    return kind == Kind::Other ? 0 : m_other[int(kind)];
}

int AnswersOwed::recordOwed(int index) const
{
    const auto it = m_records.find(index);
    return it == m_records.end() ? 0 : it->second;
}

int AnswersOwed::firstRecordOwedFrom(int from) const
{
    // The lowest owed index at or above `from`, or -1 when there is none.
    const auto it = m_records.lower_bound(from);
    return it == m_records.end() ? -1 : it->first;
}

void AnswersOwed::forget(Kind kind)
{
    if (kind == Kind::Record)
        m_records.clear();
    else if (kind != Kind::Other)
        m_other[int(kind)] = 0;
}

// Drops every owed index at or above `from`; lower ones stay owed.
void AnswersOwed::forgetRecordsFrom(int from) { m_records.erase(m_records.lower_bound(from), m_records.end()); }

// Received records and the last traffic time are left as they are.
void AnswersOwed::clear()
{
    m_records.clear();
    for (int &n : m_other)
        n = 0;
}
