#pragma once

#include "logger/conversation.h"
#include "logs/download_journal.h"

#include <QObject>
#include <QTimer>

#include <functional>

struct AppSettings;
class Clock;
class ComPort;
class LogStore;
class MainControls;
class Operator;

// The logger side of the main window: the serial link with its reply timer, the reply dispatcher
// that chains commands into status scans and downloads, and the operator commands that start
// them. It writes the window's controls through MainControls and asks the operator through
// Operator, so it runs without widgets.
class LoggerSession : public QObject {
    Q_OBJECT
public:
    static constexpr int RxInterval = 200;     // ms
    static constexpr int ReplyInterval = 800;  // ms
    static constexpr int WakeInterval = 500;   // ms
    static inline const QString LineSettings = QStringLiteral("9600,n,8,1");

    LoggerSession(ComPort &port, Operator &op, const Clock &clock, AppSettings &settings, LogStore &store,
                  MainControls &controls, QObject *parent = nullptr);

    Conversation &conversation() { return m_conv; }
    const Conversation &conversation() const { return m_conv; }
    QTimer &replyTimer() { return m_replyTimeout; }
    QTimer &wakeTimer() { return m_wakeTimer; }

    // Serial link.
    // Closes and reopens the port with the configured number. On failure asks the operator:
    // Retry shows the COM port choice and tries again, Cancel ends the program (false).
    bool OpenComPort();
    void SendCommand();
    void ClosePort();  // closes the port when it is open
    void ComPort_OnComm();
    void RXTimer_Timer();
    void ReplyTimeout_Timer();

    // Reply dispatcher: called for every character received, after it joined the reply buffer.
    void DispatchReply(QChar c);

    // Operator commands.
    void LoggerStatusButton_Click();
    void GetLoggerStatus_Click();
    void FetchLogs_Click();
    void ClearCMD_Click();
    void UndoErase_Click();
    void SyncTime_Click();
    void WakeTimer_Timer();

    // The downloaded set and its journal. The records of a download are held from index 0 on
    // and go to the journal as they arrive; the set counts as unsaved until it has been saved.
    int heldRecords() const { return m_held; }
    QString heldLogger() const { return m_heldLogger; }
    int unsavedRecords() const { return m_unsaved ? m_held : 0; }
    const DownloadJournal &journal() const { return m_journal; }
    // The set has been saved to a log file: its journal has done its work and goes.
    void setSaved();
    // The set is being replaced (New, Open): the journal stays on disk for a later recovery, and
    // an answer still due to a record request is no longer wanted.
    void forgetSet();
    // A recovered journal is the set now; a later download of the same logger continues it.
    void adoptJournal(const JournalInfo &info);
    // Writes every record received to the disk; called before the program ends.
    void secureJournal();

    // Asked before a download replaces an unsaved set and before the program ends with one;
    // false keeps things as they are. Without it, nothing is asked.
    std::function<bool()> confirmLeavingSet;
    // A run that drives the conversation itself (the collector) does not let the logger's "&"
    // restart it with a scan of its own.
    bool ignoreAttention = false;
    bool mayLeaveSet() const { return !confirmLeavingSet || confirmLeavingSet(); }

private:
    void send(const QString &command);
    QString progressLine() const;
    // The download goes on at this record, and the status line says so: "<what> 12 of 57".
    void downloadFrom(int index, const QString &what);
    void requestRecord(int index);
    void startFreshDownload();
    void finishVerification(bool matches);
    void completeDownload();
    void eraseIfNothingNew();
    void askCountBeforeErase();
    void onCountBeforeErase();
    void holdControlsForRecount(bool hold);
    // The count asked before an erase, or the erase, is no longer waited for: the count's answers,
    // when they come, are not taken for a scan's.
    void abandonErase();
    void onConnectionLost();
    void journalTheHeldSet();

    void onIdentity();
    void onClock();
    void onLogCount();
    void onRecord();
    void onClear();
    void onRestore();

    ComPort &m_port;
    Operator &m_op;
    const Clock &m_clock;
    AppSettings &m_settings;
    LogStore &m_store;
    MainControls &m_controls;
    Conversation m_conv;
    QTimer m_rxTimer;
    QTimer m_replyTimeout;
    QTimer m_wakeTimer;
    bool m_askingNoResponse = false;

    DownloadJournal m_journal;
    int m_held = 0;            // records of the current download held, from index 0
    QString m_heldLogger;      // the logger they came from
    bool m_unsaved = false;
    int m_awaited = -1;        // the record whose request waits for its answer, or -1
    int m_sends = 0;           // how often that request has gone out
    bool m_verifying = false;  // the awaited record is the last one held, read again to resume
    QString m_lastAnswer;      // the record reply taken last ...
    int m_duplicatesDue = 0;   // ... and how many more answers to its re-sent request may come
    int m_straysDue = 0;       // answers still due to a request given up on
    int m_recountSends = 0;    // how often the count before an erase has gone out ...
    int m_countsDue = 0;       // ... and answers to it still due that nothing waits for
    bool m_recountRepeated = false;  // asked once more after a late answer
};
