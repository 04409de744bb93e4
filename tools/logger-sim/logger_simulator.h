#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A field logger on the far end of a pseudo-terminal. It answers the logger protocol (identity,
// clock, log count, records, clear, restore, clock set) and can announce itself with "&". It runs
// on a thread of its own so that its timing does not depend on the program under test, and it can
// misbehave on purpose.
struct SimOptions {
    quint32 seed = 1;
    int records = 57;
    QByteArray id = "SN0060001";            // identity field: the last five characters are the ID
    QByteArray firmware = "SMLOGFW:V2.14";  // firmware field: the first eight are a prefix
    QDateTime recordsStart;                 // time of the first record; default: a fixed date
    qint64 clockOffsetSeconds = 0;          // logger clock = PC clock + offset
    QDateTime fixedClock;                   // when valid, the logger's clock stands still here
    bool faults = false;                    // records with the faults of a station in trouble

    bool silent = false;     // answer nothing
    int dropEvery = 0;       // leave every n-th reply out
    int garbleEvery = 0;     // garble the command word of every n-th reply
    int splitPieces = 1;     // send every reply in this many pieces ...
    int splitGapMs = 3;      // ... this far apart
    QByteArray noise;        // sent before every reply
    int baud = 0;            // 0: as fast as possible; else both directions take line time
    int attentionAfterMs = -1;  // send "&" this long after the start
    int logDuringDownload = 0;  // records logged while a download runs: the count grows by this many ...
    int logAfterRecords = -1;   // ... once this many records have been sent
    int lateRecord = -1;        // hold the answer to the first request for this record back until
                                // the request comes again, then answer both
    int lateCount = -1;         // the same for this count request (the first is 1)
    int holdBackRecord = -1;    // hold the first answer to this record back for holdBackMs while
    int holdBackMs = 0;         // later requests are answered: it comes out of order
    int copyRecord = -1;        // the line gives the first answer to this record a second time,
                                // held back until just after the answer to the next identity request
};

class LoggerSimulator {
public:
    explicit LoggerSimulator(SimOptions options = {});
    ~LoggerSimulator();
    LoggerSimulator(const LoggerSimulator &) = delete;
    LoggerSimulator &operator=(const LoggerSimulator &) = delete;

    // Opens the pseudo-terminal and starts answering. False with a reason on failure.
    bool start(QString *error = nullptr);
    // The device the program opens.
    QString devicePath() const { return m_slavePath; }

    // Thread-safe controls.
    void sendAttention();
    void sendRaw(const QByteArray &bytes);  // sent as they are, at once: an answer nobody asked for
    void hangUp();  // the far end goes away: the pseudo-terminal is closed
    void setSilent(bool silent);
    // After sending this many records, hang up when the next command comes (the program has read
    // them all by then).
    void setHangUpAfterRecords(int n);
    void setSilentAfterRecords(int n);  // fall silent after sending this many records
    // The logger was erased and has logged n new records since, later than any it held: they are
    // all it holds now. Call it while no command is on its way.
    void refill(int n);
    // The logger logs n more records, later than those it holds, as it would over the next hours.
    void logMore(int n);
    void stop();

    // Thread-safe observations.
    QStringList commands() const;  // every command received, in order
    int commandCount(const QString &prefix) const;
    // When each command of commands() had arrived whole.
    std::vector<std::chrono::steady_clock::time_point> commandTimes() const;
    qint64 bytesReceived() const { return m_bytesIn; }
    qint64 bytesSent() const { return m_bytesOut; }
    int logCount() const;
    // All, fixed at start, those logged during a download included; refill() and logMore() change
    // them, so read them only while neither runs.
    const std::vector<QByteArray> &records() const { return m_records; }
    QDateTime loggerClock() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Pending {
        TimePoint start;      // when the first character may go
        QByteArray bytes;
        qsizetype sent = 0;
    };

    void run();
    void handleInput(const char *data, qsizetype n, TimePoint now);
    void handleCommand(const QByteArray &command, TimePoint arrived);
    void queueReply(QByteArray reply, TimePoint earliest);
    void queueRaw(const QByteArray &bytes, TimePoint at);
    TimePoint flushDue(TimePoint now);  // returns the next due time, or max()
    void closePty();
    std::chrono::nanoseconds charTime() const;
    QDateTime clockBase() const;  // what the offset is added to

    SimOptions m_opt;
    std::vector<QByteArray> m_records;
    QString m_slavePath;
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;  // guards everything below
    QStringList m_commands;
    std::vector<TimePoint> m_commandTimes;
    int m_count = 0;
    quint32 m_seriesSeed = 0;   // what the records held now were made from
    QDateTime m_seriesStart;
    qint64 m_clockOffset = 0;
    bool m_silent = false;
    QByteArray m_rawRequested;
    bool m_hangUpRequested = false;
    int m_hangUpAfterRecords = -1;
    int m_silentAfterRecords = -1;

    // Owned by the thread.
    std::deque<Pending> m_out;
    TimePoint m_lineFree{};
    QByteArray m_partial;  // command being received
    TimePoint m_partialStart{};
    int m_replies = 0;
    int m_recordsSent = 0;
    bool m_hangUpWhenSent = false;
    bool m_writeBlocked = false;
    QByteArray m_heldBack;      // the late answer, until its request is sent again
    bool m_lateDone = false;
    int m_countsAsked = 0;
    QByteArray m_heldBackCount;  // the late count answer, until the count is asked again
    std::optional<std::pair<TimePoint, QByteArray>> m_outOfOrder;  // an answer held back until then
    bool m_outOfOrderDone = false;
    QByteArray m_lineCopy;  // a copy of a record answer the line still holds
    bool m_lineCopyDone = false;
    std::optional<TimePoint> m_hangUpAt;
    std::atomic<qint64> m_bytesIn{0};
    std::atomic<qint64> m_bytesOut{0};
};
