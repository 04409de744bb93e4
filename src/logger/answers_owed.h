#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <map>

// Every request that went to the logger and has not been answered yet, re-sendings included. A
// reply carries no request number: a request sent twice may be answered twice, and an answer held
// back on the line may come after later requests were answered. Knowing what is still owed tells
// such an answer from the one awaited.
//
// A line delivers an answer, or a copy of one, at most `lateWindowMs` after the logger sent it.
// So a record equal to one received less than that ago is a copy, and once that long has passed
// since the last record went either way, nothing of an earlier download can come any more.
class AnswersOwed {
public:
    enum class Kind { Identity, Clock, Count, Record, Clear, Restore, Other };

    explicit AnswersOwed(qint64 lateWindowMs) : m_lateWindowMs(lateWindowMs) {}

    static Kind kindOfCommand(const QString &command, int *recordIndex = nullptr);
    static Kind kindOfReply(const QString &word);

    // A command went out at `atMs` (the clock that never jumps).
    void sent(const QString &command, qint64 atMs);
    // A record reply came at `atMs`. True when it repeats one received less than the late window
    // before (the first receipt is the one remembered: copies do not stretch the window).
    bool receivedRecord(const QString &record, qint64 atMs);
    // From when no answer to a record request sent so far, nor a copy of a record received so
    // far, can still come.
    qint64 recordsQuietFrom() const { return m_lastRecordTraffic + m_lateWindowMs; }
    // The line was left alone for the late window: no copy of a record received so far can come.
    void forgetReceived();
    // An answer of this kind came (for a record: to the request for `index`). False when none was owed.
    bool answered(Kind kind, int index = -1);

    int owed(Kind kind) const;
    int recordOwed(int index) const;
    // The requests for records that still owe answers: index -> answers owed.
    const std::map<int, int> &records() const { return m_records; }
    // The lowest record index still owed an answer at or above `from`, or -1.
    int firstRecordOwedFrom(int from) const;
    // Nothing more is expected of a kind (the line went down, or a wait for late answers ended).
    void forget(Kind kind);
    // Record requests at or above `from` whose answers can no longer be told apart by what they
    // hold are given up on.
    void forgetRecordsFrom(int from);
    void clear();

private:
    void forgetReceivedBefore(qint64 ms);

    const qint64 m_lateWindowMs;
    std::map<int, int> m_records;
    int m_other[7] = {};
    // Records received within the late window, oldest first, and when each came.
    std::deque<std::pair<QString, qint64>> m_received;
    QHash<QString, qint64> m_receivedAt;
    qint64 m_lastRecordTraffic = -(qint64(1) << 40);
};
