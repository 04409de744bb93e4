// The operator's logger commands: status scan, download and abort, erase, restore, clock set, and
// the clock line.
#include "logger/logger_session.h"

#include "ground/clock.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/number_text.h"
#include "ground/protocol.h"
#include "logs/log_store.h"

#include <QLocale>

void LoggerSession::LoggerStatusButton_Click()
{
    abandonErase();  // the logger's "&" may come while the count before an erase is asked
    m_controls.LoggerStatusButton.enabled = false;
    ClosePort();
    OpenComPort();
    m_conv.retryLimit = 5;
    m_conv.retryCount = 0;
    m_controls.StatusLine = QStringLiteral("Scanning Logger...");
    // A record answer still due comes before the scan's answers and is not wanted any more.
    if (m_awaited >= 0)
        m_straysDue = 1;
    m_awaited = -1;
    m_verifying = false;
    send(versionCommand());
    m_conv.state = ConversationState::IdentityAsked;
}

void LoggerSession::GetLoggerStatus_Click() { LoggerStatusButton_Click(); }

void LoggerSession::FetchLogs_Click()
{
    if (m_controls.FetchLogsCaption != QLatin1String("Download Logs")) {
        m_controls.FetchLogsCaption = QStringLiteral("Download Logs");
        m_conv.state = ConversationState::Idle;
        m_controls.notify();
        return;
    }
    // A download that broke off goes on where it stopped, when the logger is the same one.
    const bool resume = m_held > 0 && m_held < m_store.count() && m_heldLogger == m_settings.LoggerID;
    if (!resume && !mayLeaveSet())
        return;
    abandonErase();  // a click that came before the window showed the button disabled
    m_controls.FetchLogsCaption = QStringLiteral("Abort Download");
    m_conv.retryLimit = 2;
    m_conv.retryCount = 0;
    m_controls.SyncTime.enabled = false;
    m_conv.state = ConversationState::Downloading;
    if (resume)
        journalTheHeldSet();
    if (!resume) {
        startFreshDownload();
    } else if (m_awaited == m_held) {
        // The next record is still asked for: the line never went down, so the logger is the same.
        downloadFrom(m_held, QStringLiteral("Resuming download at log"));
        requestRecord(m_held);
    } else {
        // The last record held is read again: if the logger still has it, the rest follows it.
        m_verifying = true;
        downloadFrom(m_held - 1, QStringLiteral("Checking the last log held before resuming: log"));
        requestRecord(m_held - 1);
    }
    m_controls.notify();
}

void LoggerSession::startFreshDownload()
{
    m_journal.close();  // the file of an earlier set stays for a later recovery
    m_held = 0;
    m_heldLogger = m_settings.LoggerID;
    m_unsaved = false;
    m_verifying = false;
    m_journal.start(m_heldLogger, m_clock.now());  // a failure shows when the set is complete
    m_conv.downloadIndex = 0;
    m_controls.StatusLine = progressLine();
    requestRecord(0);
}

void LoggerSession::requestRecord(int index)
{
    if (m_awaited != index)
        m_sends = 0;  // the same request asked again keeps its count of answers due
    m_awaited = index;
    send(eventCommand(static_cast<qint16>(index)));
}

void LoggerSession::setSaved()
{
    m_unsaved = false;
    m_journal.remove();
}

void LoggerSession::journalTheHeldSet()
{
    // A set saved before its download was complete has no journal any more: the rest of the
    // download starts one that holds the whole set again.
    if (m_journal.isOpen() || m_journal.failed())
        return;
    m_journal.start(m_heldLogger, m_clock.now());
    for (int i = 0; i < m_held; ++i)
        m_journal.append(m_store.entry(i));
}

void LoggerSession::forgetSet()
{
    abandonErase();
    m_journal.close();
    m_held = 0;
    m_heldLogger.clear();
    m_unsaved = false;
    m_verifying = false;
    if (m_awaited >= 0)
        m_straysDue = 1;
    m_awaited = -1;
}

void LoggerSession::adoptJournal(const JournalInfo &info)
{
    forgetSet();
    m_straysDue = 0;
    m_journal.reopen(info);
    m_held = info.records;
    m_heldLogger = info.loggerId;
    m_unsaved = info.records > 0;
}

void LoggerSession::secureJournal() { m_journal.complete(); }

void LoggerSession::ClearCMD_Click()
{
    send(clearCommand());
    m_controls.UndoErase.visible = true;
    m_controls.notify();
}

void LoggerSession::UndoErase_Click() { send(restoreCommand(m_conv.restoreCount)); }

void LoggerSession::SyncTime_Click() { send(setTimeCommand(m_clock.now())); }

void LoggerSession::WakeTimer_Timer()
{
    const QDateTime now = m_clock.now();
    m_controls.ClockLine = now.toString(QStringLiteral("HH:mm-ss")) + QLatin1Char(' ')
                         + QLocale::system().toString(now.date(), QLocale::LongFormat);
    m_controls.notify();
}
