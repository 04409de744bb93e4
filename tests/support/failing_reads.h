#pragma once

#include <QString>

// A failing device for reads: while it lives, the file at `path` gives its first `goodBytes` bytes
// and then fails every further read with `error` (an errno value), as a disk with a bad sector or a
// stick pulled out would. Only programs linked with test_support_failing_reads see it: their read()
// calls pass through here, and reads of any other file go on as usual.
class FailingReads {
public:
    FailingReads(const QString &path, qint64 goodBytes, int error);
    ~FailingReads();
    FailingReads(const FailingReads &) = delete;
    FailingReads &operator=(const FailingReads &) = delete;

    bool active() const { return m_active; }
    int failures() const;  // reads refused so far

private:
    bool m_active = false;
};
