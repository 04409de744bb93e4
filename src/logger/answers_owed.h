#pragma once

#include <QString>

#include <map>

// Every request that went to the logger and has not been answered yet, re-sendings included. A
// reply carries no request number: a request sent twice may be answered twice, and an answer held
// back on the line may come after later requests were answered. Knowing what is still owed tells
// such an answer from the one awaited.
class AnswersOwed {
public:
    enum class Kind { Identity, Clock, Count, Record, Clear, Restore, Other };

    static Kind kindOfCommand(const QString &command, int *recordIndex = nullptr);
    static Kind kindOfReply(const QString &word);

    // A command went out.
    void sent(const QString &command);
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
    std::map<int, int> m_records;
    int m_other[7] = {};
};
