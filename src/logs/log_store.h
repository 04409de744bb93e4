#pragma once

#include <QString>

#include <vector>

// The records of the current log set, held exactly as the logger sent them. A fixed table of
// 15001 entries (0..15000) and the number of records in the set; entries from the count on are
// not part of the set and may hold leftovers of an earlier, longer set.
class LogStore {
public:
    static constexpr int Capacity = 15001;
    static constexpr int LastIndex = Capacity - 1;

    LogStore() : m_entries(Capacity) {}

    qint16 count() const { return m_count; }
    void setCount(qint16 count) { m_count = count; }

    // Writers and readers stay inside 0..LastIndex; an index outside is a caller's fault.
    const QString &entry(int index) const { return m_entries.at(static_cast<size_t>(index)); }
    void setEntry(int index, QString record) { m_entries.at(static_cast<size_t>(index)) = std::move(record); }

    static bool holds(int index) { return index >= 0 && index <= LastIndex; }

    // Empties every entry and sets the count to 0.
    void clear();

private:
    std::vector<QString> m_entries;
    qint16 m_count = 0;
};
