#pragma once

#include <QDateTime>

// The PC clock, behind a seam so that upload names, clock colours and clock sets can be tested
// at a fixed time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
