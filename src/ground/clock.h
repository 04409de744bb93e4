#pragma once

#include <QDateTime>

#include <chrono>

// The PC clock, behind a seam so that upload names, clock colours and clock sets can be tested
// at a fixed time, and line timing can be driven step by step.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that never jumps (the wall clock may be set back or forward): what
    // tells how long ago something came over the line.
    virtual qint64 elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
