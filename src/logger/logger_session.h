#pragma once

#include "logger/answers_owed.h"
#include "logger/conversation.h"
#include "logger/serial_devices.h"
#include "logs/download_set.h"
#include "logs/set_archive.h"

#include <QObject>
#include <QTimer>

#include <QHash>

#include <functional>
#include <optional>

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
    // Reply periods a late answer is waited for before it is given up on (2.4 s).
    static constexpr int LatePeriods = 3;
    static constexpr int MaxCheckRounds = 4;  // a check's question asked again, at most
    static inline const QString LineSettings = QStringLiteral("9600,n,8,1");
    // Told when a completed set could not be added to the station archive.
    static inline const QString ArchiveFailedText =
        QStringLiteral("The logs were downloaded, but the station archive did not take them:");
    // The status line when a download of the new logs only finds none.
    static QString noNewLogsLine(int count)
    {
        return QStringLiteral("New logs only: none of %1 (all already in the archive)").arg(count);
    }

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

    // The set of records in the store: its logger, its journal, what it holds, whether it is saved.
    DownloadSet &set() { return m_set; }
    const DownloadSet &set() const { return m_set; }
    // A download runs (records are asked for, or an answer to one is awaited): nothing may save,
    // replace or erase the set meanwhile.
    bool downloading() const;
    // The next record request waits for late answers (or for the line to be clear of earlier ones).
    bool waitingForLateAnswers() const { return m_quietFor >= 0; }
    // A log file was written from the set: the set checks it and lets its journal go when the file
    // holds exactly its records.
    bool setSavedTo(const QString &path);
    // The set is being replaced (New, Open): the journal stays on disk for a later recovery, and
    // answers still due to record requests are no longer wanted.
    void forgetSet();
    // A journal left by an earlier download is the set now; a later download of the same logger
    // continues it. False when it could not be taken (set().problem() says why).
    bool adoptJournal(const JournalInfo &info);
    // Writes every record received to the disk; called before the program ends.
    void secureJournal() { m_set.secure(); }

    // The one way "*CLEAR#" goes to the logger. It goes only after the logger was asked again for
    // its identity and count and both are what was read, and its last record, read again, is the
    // set's last one; and, unless the operator agreed to lose them, only while the set downloaded
    // from it is durable on the disk.
    enum class EraseAsk {
        AfterDownload,  // Yes to the question at the end of a download
        ClearLogs,      // the Clear Logs button: asked once the logger has told what it holds
        Confirmed,      // the run was told to erase a saved set (the collector's --erase)
    };
    void requestErase(EraseAsk ask);
    // Counts held for Undo Erase, per logger: the first count read in this run.
    qint16 restoreCountFor(const QString &loggerId) const { return m_restoreCounts.value(loggerId); }

    // Asked before a download replaces an unsaved set and before the program ends with one;
    // false keeps things as they are. Without it, nothing is asked.
    std::function<bool()> confirmLeavingSet;
    // A run that drives the conversation itself (the collector) does not let the logger's "&"
    // restart it with a scan of its own.
    bool ignoreAttention = false;
    // The serial devices present, named when the port's device is not there. Without it, that
    // failure is told like any other.
    std::function<QList<SerialDevice>()> presentDevices;
    bool mayLeaveSet() const { return !confirmLeavingSet || confirmLeavingSet(); }

    // Where completed sets go besides their log file; none when null. With newLogsOnly, a download
    // reads only the records after those the archive collected of the logger, once the logger's
    // record before them, read again, is the archive's; otherwise it reads them all, and says why.
    SetArchive *archive = nullptr;
    bool newLogsOnly = false;
    // What the last download did about the new logs only (read from where, or why all), or empty.
    QString newLogsNote() const { return m_newLogsNote; }
    // Why the last completed set is not in the archive, or empty.
    QString archiveProblem() const { return m_archiveProblem; }
    // The logger's count as it last told it.
    int loggerCount() const { return m_loggerCount; }

private:
    void send(const QString &command);
    QString progressLine() const;
    // The download goes on at this record, and the status line says so: "<what> 12 of 57".
    void downloadFrom(int index, const QString &what);
    void requestRecord(int index);
    // Asks for this record, or, while answers to a re-sent request or to one given up on may still
    // come, waits for them first (up to one reply period) so that none is taken for this record.
    void continueDownload(int index);
    bool lateAnswersDue() const;
    void endQuiet();
    bool eraseUnderWay() const;
    // The answer just come is the answer to the last question of its kind, and no older one may
    // still come; otherwise the wait for those has begun, and the question is asked again after.
    bool freshAnswer(AnswersOwed::Kind kind);
    void askAgain();
    void downloadRefused(const QString &why);
    static QString identityOf(const QString &reply);
    // A download from the logger's first record, or with newLogsOnly from the archive's last one;
    // `why` says why all are read although newLogsOnly asked otherwise.
    void startFreshDownload(const QString &why = QString());
    // A new set (its journal made) from the logger's record `first`.
    void beginSet(int first);
    void checkArchivedLastRecord(const SetArchive::Collected &before);
    void continueAfterArchived(bool matches);
    void archiveSet();
    bool mayResume() const;
    void onIdentityBeforeDownload();
    void finishVerification(bool matches);
    void completeDownload();
    void askIdentityBeforeErase();
    void onIdentityBeforeErase();
    // The count before an erase; the final one comes after the last record was read again.
    void askCountBeforeErase(bool final = false);
    bool countingBeforeErase() const;
    void onCountBeforeErase();
    void checkLastRecordBeforeErase();
    void onLastRecordBeforeErase(bool matches);
    void sendErase();
    void onEraseUnanswered();
    void downloadLoggedMeanwhile(const QString &countText, int now);
    // The downloaded set is whole (every record the logger counted) and durable on the disk.
    bool wholeSetDurable(QString *why);
    // Ends the check before an erase and tells the operator why nothing was erased (nothing when
    // `text` is empty: the operator said no).
    void eraseLeftAlone(const QString &text);
    void holdControlsForRecount(bool hold);
    // The check before an erase, or the erase, is no longer waited for: its answers, when they
    // come, are not taken for a scan's.
    void abandonErase();
    void onConnectionLost();
    void onJournalFailed(const QString &error);
    void updateSaveControls();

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

    DownloadSet m_set;
    AnswersOwed m_owed{LatePeriods * ReplyInterval};
    QString m_identity;        // what the logger last told of itself, beyond its ID
    int m_awaited = -1;        // the record whose request waits for its answer, or -1
    // The awaited record is read again: the set's last one (to resume, or before an erase), or the
    // archive's last one (to read the new logs only after it).
    enum class ReadAgain { None, Held, Archived };
    ReadAgain m_verifying = ReadAgain::None;
    int m_latePeriods = 0;     // reply periods waited for late answers so far
    bool m_resume = false;     // the download asked for goes on with the set held
    int m_quietFor = -1;       // the record whose late answers are waited for before the next request
    qint64 m_firstAskFrom = 0;  // a download run's first record request waits till then (Clock::elapsedMs)
    EraseAsk m_eraseAsk = EraseAsk::AfterDownload;
    QString m_checkedId;       // the ID the logger gave in the check before an erase
    int m_checkRounds = 0;     // the identity or count asked again in one check
    bool m_eraseUnconfirmed = false;  // an erase went out and its answer never came
    bool m_eraseGateOpen = false;     // true only while sendErase() sends "*CLEAR#"
    bool m_eraseLoses = false;        // the operator agreed to erase logs not kept on this computer
    // Late answers to a question asked more than once are awaited before it is asked again.
    std::optional<AnswersOwed::Kind> m_staleWait;
    QHash<QString, qint16> m_restoreCounts;
    int m_loggerCount = 0;      // the logger's count as it last told it
    int m_newFrom = -1;         // the new logs begin here once the archive's last record is read again
    QString m_archivedLast;     // that record as the archive holds it
    QString m_newLogsNote;
    QString m_archiveProblem;
    std::optional<qint64> m_clockDrift;  // logger minus PC at the last scan
};