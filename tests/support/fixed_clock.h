#pragma once

#include "ground/clock.h"

// A clock that moves only when the test moves it: the wall time it is set to, and line time
// (elapsedMs) advanced step by step, so that nothing depends on how fast the machine runs.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime at = {}) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    qint64 elapsedMs() const override { return m_elapsed; }
    void set(QDateTime at) { m_at = std::move(at); }
    void advance(qint64 ms) { m_elapsed += ms; }

private:
    QDateTime m_at;
    qint64 m_elapsed = 0;
};
