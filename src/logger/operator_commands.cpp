// The operator's logger commands: status scan, download and abort, erase, restore, clock set, and
// the clock line.
#include "logger/logger_session.h"

#include "ground/clock.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/number_text.h"
#include "ground/operator.h"
#include "ground/protocol.h"
#include "logs/log_store.h"

#include <QLocale>

void LoggerSession::LoggerStatusButton_Click()
{
    abandonErase();  // the logger's "&" may come while the check before an erase runs
    m_controls.LoggerStatusButton.enabled = false;
    ClosePort();
    OpenComPort();
    m_conv.retryLimit = 5;
    m_conv.retryCount = 0;
    m_controls.StatusLine = QStringLiteral("Scanning Logger...");
    // A record answer still due is not wanted any more: it is told apart when it comes.
    m_awaited = -1;
    m_verifying = ReadAgain::None;
    m_quietFor = -1;
    m_staleWait.reset();
    send(versionCommand());
    m_conv.state = ConversationState::IdentityAsked;
    updateSaveControls();
}

void LoggerSession::GetLoggerStatus_Click() { LoggerStatusButton_Click(); }

bool LoggerSession::downloading() const
{
    return m_controls.FetchLogsCaption != QLatin1String("Download Logs") || m_awaited >= 0 || m_quietFor >= 0;
}

void LoggerSession::FetchLogs_Click()
{
    if (m_controls.FetchLogsCaption != QLatin1String("Download Logs")) {
        m_controls.FetchLogsCaption = QStringLiteral("Download Logs");
        m_conv.state = ConversationState::Idle;
        m_staleWait.reset();
        updateSaveControls();
        m_controls.notify();
        return;
    }
    m_resume = mayResume();
    if (!m_resume && !mayLeaveSet())
        return;
    abandonErase();  // a click that came before the window showed the button disabled
    m_controls.FetchLogsCaption = QStringLiteral("Abort Download");
    m_conv.retryLimit = 2;
    m_conv.retryCount = 0;
    m_controls.SyncTime.enabled = false;
    m_awaited = -1;
    m_quietFor = -1;
    m_verifying = ReadAgain::None;
    m_staleWait.reset();
    m_checkRounds = 0;
    updateSaveControls();
    // The logger on the line may not be the one scanned (a cable moved): it is asked first, so that
    // no record of one logger is ever held as another's.
    m_conv.downloadIndex = static_cast<qint16>(m_resume ? m_set.next() : 0);
    m_controls.StatusLine = progressLine();
    send(versionCommand());
    m_conv.state = ConversationState::IdentityBeforeDownload;
    m_controls.notify();
}

bool LoggerSession::mayResume() const
{
    // A download that broke off goes on where it stopped, when the logger is the same one. A set
    // the archive holds is done with, when only new logs are wanted: those make a set of their own.
    if (newLogsOnly && archive && m_set.archivedAs() > 0)
        return false;
    return m_set.isDownload() && m_set.held() > 0 && m_set.next() < m_loggerCount && m_set.loggerId() == m_settings.LoggerID
        && (m_set.identity().isEmpty() || m_set.identity() == m_identity);
}

void LoggerSession::onIdentityBeforeDownload()
{
    if (!freshAnswer(AnswersOwed::Kind::Identity))
        return;
    const QString id = ExtractParm(m_conv.replyBuffer, 4).right(5);
    if (id != m_settings.LoggerID || identityOf(m_conv.replyBuffer) != m_identity) {
        downloadRefused(QStringLiteral("logger %1 answers on the port now, not logger %2 that was read last")
                            .arg(id.isEmpty() ? QStringLiteral("without an ID") : id, m_settings.LoggerID));
        return;
    }
    m_conv.retryLimit = 2;
    m_conv.retryCount = 0;
    m_conv.state = ConversationState::Downloading;
    if (!m_resume || !mayResume()) {
        startFreshDownload();
        return;
    }
    // The last record held is read again, whatever happened since: if the logger still has it,
    // the rest follows it.
    m_firstAskFrom = m_owed.recordsQuietFrom();
    m_verifying = ReadAgain::Held;
    m_store.setCount(static_cast<qint16>(m_loggerCount - m_set.first()));
    downloadFrom(m_set.next() - 1, QStringLiteral("Checking the last log held before resuming: log"));
    continueDownload(m_set.next() - 1);
}

void LoggerSession::downloadRefused(const QString &why)
{
    m_replyTimeout.stop();
    m_staleWait.reset();
    m_conv.state = ConversationState::Idle;
    m_conv.retryLimit = 0;
    m_controls.FetchLogsCaption = QStringLiteral("Download Logs");
    m_controls.LoggerStatusButton.enabled = true;
    m_controls.StatusLine = QStringLiteral("Nothing downloaded: Get Logger Status first");
    updateSaveControls();
    m_controls.notify();
    QString text = QStringLiteral("Nothing was downloaded: ") + why + QLatin1Char('.');
    text[0] = text[0].toUpper();
    m_op.messageBox(text + QLatin1Char('\r') + QStringLiteral("Press Get Logger Status before downloading."),
                    QStringLiteral("Message"), MessageStyle::Exclamation);
}

void LoggerSession::startFreshDownload(const QString &why)
{
    m_verifying = ReadAgain::None;
    m_newFrom = -1;
    if (why.isEmpty() && newLogsOnly && archive) {
        QString notNew;
        const std::optional<SetArchive::Collected> before = archive->collected(m_settings.LoggerID, m_identity, &notNew);
        if (before && before->next > m_loggerCount)
            notNew = QStringLiteral("the logger holds %1, fewer than the archive collected (%2): it was erased since")
                         .arg(logsText(m_loggerCount))
                         .arg(before->next);
        else if (before && before->next > 0) {
            checkArchivedLastRecord(*before);
            return;
        }
        startFreshDownload(notNew.isEmpty() ? QStringLiteral("the archive holds none of its logs") : notNew);
        return;
    }
    beginSet(0);
    m_newLogsNote = why.isEmpty() ? QString() : QStringLiteral("all logs read: ") + why;
    if (!why.isEmpty())
        m_controls.StatusLine = QStringLiteral("New logs only: reading all %1, since %2").arg(logsText(m_loggerCount), why);
    // Nothing that came before may be taken into this set, nor a record read again be taken for
    // a copy of its earlier reading: the first request waits until no answer to an earlier one,
    // nor a copy of an earlier record, can still come.
    m_firstAskFrom = m_owed.recordsQuietFrom();
    continueDownload(0);
}

void LoggerSession::beginSet(int first)
{
    m_set.beginDownload(m_settings.LoggerID, m_identity, m_clock.now(), first);  // a failure is told at once
    if (!m_set.problem().isEmpty())
        onJournalFailed(m_set.problem());
    m_store.setCount(static_cast<qint16>(m_loggerCount - first));
    m_conv.downloadIndex = static_cast<qint16>(first);
    m_controls.StatusLine = progressLine();
}

void LoggerSession::checkArchivedLastRecord(const SetArchive::Collected &before)
{
    // The logger still holds what the archive collected only if its record there is the archive's
    // last one: read again once no earlier answer or copy of one can still come, like a resume.
    m_newFrom = before.next;
    m_archivedLast = before.lastRecord;
    m_verifying = ReadAgain::Archived;
    m_firstAskFrom = m_owed.recordsQuietFrom();
    downloadFrom(before.next - 1, QStringLiteral("New logs only: checking the archive's last log, log"));
    continueDownload(before.next - 1);
}

void LoggerSession::continueAfterArchived(bool matches)
{
    const int from = m_newFrom;
    m_newFrom = -1;
    m_archivedLast.clear();
    if (m_conv.state != ConversationState::Downloading)
        return;  // aborted while the record was read again: no set is begun
    if (!matches) {
        startFreshDownload(QStringLiteral("the logger's log %1 is not the one the archive holds: it was erased, "
                                          "replaced or its clock reset since")
                               .arg(from - 1));
        return;
    }
    if (from >= m_loggerCount) {
        // Nothing new since the archive's collection: no set to make, and the logger holds all of it.
        m_conv.state = ConversationState::Idle;
        m_conv.retryLimit = 0;
        m_controls.FetchLogsCaption = QStringLiteral("Download Logs");
        m_controls.LoggerStatusButton.enabled = true;
        m_controls.SyncTime.enabled = true;
        m_newLogsNote = QStringLiteral("no new logs");
        m_controls.StatusLine = noNewLogsLine(m_loggerCount);
        updateSaveControls();
        m_controls.notify();
        return;
    }
    beginSet(from);
    m_newLogsNote = QStringLiteral("%1 already in the archive").arg(logsText(from));
    m_controls.StatusLine = QStringLiteral("New logs only: %1 of %2 (%3 already in the archive)")
                                .arg(m_loggerCount - from)
                                .arg(m_loggerCount)
                                .arg(from);
    continueDownload(from);
}

void LoggerSession::requestRecord(int index)
{
    m_firstAskFrom = 0;  // the download's first request is out: only answers owed are waited for now
    m_awaited = index;
    send(eventCommand(static_cast<qint16>(index)));
}

void LoggerSession::updateSaveControls()
{
    // Nothing saves the set while a download adds to it.
    const bool may = !downloading() && m_set.recordsToSave() > 0;
    m_controls.SaveFile.enabled = may;
    m_controls.SaveMenuItem.enabled = may;
    m_controls.SaveSummary.enabled = may;
}

bool LoggerSession::setSavedTo(const QString &path)
{
    if (!m_set.savedTo(path))
        return false;
    if (archive && m_set.archivedAs() > 0)
        archive->savedTo(m_set.archivedAs(), m_set.savedFile());
    return true;
}

void LoggerSession::forgetSet()
{
    abandonErase();
    if (downloading()) {
        // The download ends with the set: its request is not sent again.
        m_replyTimeout.stop();
        m_conv.retryLimit = 0;
        m_conv.retryCount = 0;
        m_controls.FetchLogsCaption = QStringLiteral("Download Logs");
    }
    m_set.leave();
    m_verifying = ReadAgain::None;
    m_awaited = -1;
    m_quietFor = -1;
    m_staleWait.reset();
}

bool LoggerSession::adoptJournal(const JournalInfo &info)
{
    if (downloading())
        return false;
    abandonErase();
    return m_set.adopt(info);
}

void LoggerSession::UndoErase_Click()
{
    // The count of the logger on the line now, not of another one read earlier in the run.
    send(restoreCommand(m_restoreCounts.value(m_settings.LoggerID, m_conv.restoreCount)));
}

void LoggerSession::SyncTime_Click()
{
    if (eraseUnderWay())
        return;  // nothing may come between the check's count and the erase
    send(setTimeCommand(m_clock.now()));
}

void LoggerSession::WakeTimer_Timer()
{
    const QDateTime now = m_clock.now();
    m_controls.ClockLine = now.toString(QStringLiteral("HH:mm-ss")) + QLatin1Char(' ')
                         + QLocale::system().toString(now.date(), QLocale::LongFormat);
    m_controls.notify();
}
