// The reply dispatcher: acts on each completed reply and sends the next command of the
// conversation, so that one operator action runs a whole status scan or download.
#include "logger/logger_session.h"

#include "ground/clock.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/operator.h"
#include "ground/settings_file.h"
#include "ground/number_text.h"
#include "ground/protocol.h"
#include "ground/upload_name.h"
#include "logs/log_store.h"

#include <cmath>

void LoggerSession::DispatchReply(QChar c)
{
    if (c == QLatin1Char(Wire::Attention)) {
        if (ignoreAttention)
            return;
        LoggerStatusButton_Click();
        m_conv.autoScan = true;
        return;
    }
    if (c != QLatin1Char(Wire::End))
        return;
    const QString word = ExtractCommand(m_conv.replyBuffer);
    if (word.isEmpty())
        return;
    if (word != ReplyWord::Record)
        m_straysDue = 0;  // the logger answers in order: an older answer will not come after this one
    if (word != ReplyWord::LogCount) {
        m_countsDue = 0;
    } else if (m_countsDue > 0) {
        --m_countsDue;  // a count asked before an erase, answered again or after it was given up
        return;
    }
    if (word == ReplyWord::Version)
        onIdentity();
    else if (word == ReplyWord::Time)
        onClock();
    else if (word == ReplyWord::LogCount)
        onLogCount();
    else if (word == ReplyWord::Record)
        onRecord();
    else if (word == ReplyWord::Clear)
        onClear();
    else if (word == ReplyWord::Restore)
        onRestore();
    else
        return;
    m_controls.notify();
}

void LoggerSession::onIdentity()
{
    m_settings.LoggerID = ExtractParm(m_conv.replyBuffer, 4).right(5);
    m_controls.LoggerIDBox = m_settings.LoggerID;
    WriteSetting(QStringLiteral("LOGGER"), QStringLiteral("ID"), m_settings.LoggerID);
    m_controls.LoggerFW = ExtractParm(m_conv.replyBuffer, 3).mid(8);
    m_conv.retryLimit = 5;
    m_conv.retryCount = 0;
    send(timeQueryCommand());
    m_conv.state = ConversationState::ClockAsked;
}

void LoggerSession::onClock()
{
    const QString t = m_conv.replyBuffer.mid(6, 10);  // yymmddhhmm after "@TIME,"
    m_controls.LoggerTimeDate = t.mid(6, 2) + QLatin1Char(':') + t.mid(8, 2) + QLatin1Char('-') + t.mid(4, 2)
                              + QLatin1Char('/') + t.mid(2, 2) + QStringLiteral("/20") + t.mid(0, 2);
    const QString pc = m_clock.now().toString(QStringLiteral("yyMMddHHmm"));
    if (t == pc) {
        m_controls.LoggerTimeDateColour = MainControls::Colour::Black;
        m_controls.SyncTime.enabled = false;
    } else {
        m_controls.LoggerTimeDateColour = MainControls::Colour::Red;
        m_controls.SyncTime.enabled = true;
        m_controls.SyncTime.visible = false;  // shown again by the log count reply
    }
    m_conv.retryLimit = 2;
    m_conv.retryCount = 0;
    if (m_conv.state != ConversationState::Idle) {
        send(logCountCommand());
        m_conv.state = ConversationState::CountAsked;
    }
}

void LoggerSession::onLogCount()
{
    if (m_conv.state == ConversationState::CountBeforeErase) {
        onCountBeforeErase();
        return;
    }
    m_controls.StatusLine = QStringLiteral("Scanning Complete.");
    m_controls.LogQty = ExtractParm(m_conv.replyBuffer, 2);
    const double announced = numericValue(m_controls.LogQty);
    // A count the store cannot hold is not taken; nor is a negative one, which no logger sends.
    if (announced < LogStore::Capacity && announced >= 0) {
        m_store.setCount(static_cast<qint16>(std::nearbyint(announced)));  // halves to even
        if (m_conv.restoreCount == 0)
            m_conv.restoreCount = m_store.count();
        m_controls.UndoErase.visible = true;
    }
    m_conv.retryLimit = 0;
    m_conv.retryCount = 0;
    m_replyTimeout.stop();
    m_conv.state = ConversationState::Idle;
    m_controls.SyncTime.visible = true;
    m_controls.FetchLogs.enabled = m_store.count() != 0;

    if (m_store.count() > 1 && m_conv.autoScan) {
        m_controls.notify();
        const QString question = QStringLiteral("Zezudavav Logger ID:") + m_controls.LoggerIDBox
                               + QStringLiteral(" Found ") + QLatin1Char('\r') + QStringLiteral("Download logs? ");
        if (m_op.messageBox(question, QStringLiteral("Message"), MessageStyle::QuestionYesNo) == MsgButton::Yes)
            FetchLogs_Click();
    }
}

void LoggerSession::onRecord()
{
    const QString &record = m_conv.replyBuffer;
    // A reply carries no index, so a late answer must be told apart by what is known: a request
    // sent again may be answered twice (the same record twice over, one after the other), and a
    // request given up on may still be answered before the next one is.
    if (m_duplicatesDue > 0 && record == m_lastAnswer) {
        --m_duplicatesDue;
        return;
    }
    m_duplicatesDue = 0;
    if (m_straysDue > 0) {
        --m_straysDue;
        return;
    }
    if (m_awaited < 0)
        return;  // nothing is asked for
    m_replyTimeout.stop();
    const int index = m_awaited;
    m_awaited = -1;
    m_lastAnswer = record;
    m_duplicatesDue = m_sends - 1;
    if (m_verifying) {
        m_verifying = false;
        finishVerification(LogStore::holds(index) && record == m_store.entry(index));
        return;
    }

    if (LogStore::holds(index)) {
        m_store.setEntry(index, record);
        if (index == m_held) {
            ++m_held;
            m_unsaved = true;
            m_journal.append(record);
        }
    }
    m_conv.downloadIndex = static_cast<qint16>(index);

    if (m_conv.downloadIndex >= m_store.count() - 1) {
        completeDownload();
        return;
    }

    ++m_conv.downloadIndex;
    m_conv.retryLimit = 4;
    m_conv.retryCount = 0;
    m_controls.StatusLine = progressLine();
    if (m_conv.state == ConversationState::Downloading)
        requestRecord(m_conv.downloadIndex);
    else
        m_controls.StatusLine.clear();  // the download was aborted
}

void LoggerSession::completeDownload()
{
    m_controls.StatusLine = QStringLiteral("Loading Complete");
    m_controls.SaveFile.enabled = true;
    m_controls.SaveMenuItem.enabled = true;
    m_controls.SaveSummary.enabled = true;
    m_controls.Gridbutton.enabled = true;
    m_controls.SyncTime.enabled = true;
    m_controls.LoggerStatusButton.enabled = true;
    m_controls.FTPFname = uploadFileName(m_clock.now(), m_settings.LoggerID);
    m_controls.FetchLogsCaption = QStringLiteral("Download Logs");
    m_controls.notify();
    // The logger may be erased only once every record is safe on the disk.
    const bool safe = m_journal.complete() && m_journal.records() == m_held && m_held == m_store.count();
    if (!safe) {
        const QString why = m_journal.failed() ? m_journal.error()
                                               : QStringLiteral("not every log of the set was received");
        m_op.messageBox(QStringLiteral("The logs were left in the logger: they could not be kept safe on this "
                                       "computer's disk while they were downloaded.")
                            + QLatin1Char('\r') + why + QLatin1Char('\r')
                            + QStringLiteral("Save them to a file now. Erase the logger only once they are saved."),
                        QStringLiteral("Message"), MessageStyle::Exclamation);
    } else {
        const QString question = QStringLiteral("All Logs downloaded from Logger") + QLatin1Char('\r')
                               + QStringLiteral("Erase Logs in Logger? ");
        if (m_op.messageBox(question, QStringLiteral("Message"), MessageStyle::QuestionYesNo) == MsgButton::Yes) {
            // While the question was open the logger may have been asked for something else (its
            // "&" starts a scan): the count's answer would land in that conversation.
            const bool free = (m_conv.state == ConversationState::Downloading
                               || m_conv.state == ConversationState::Idle)
                           && m_awaited < 0;
            if (free)
                eraseIfNothingNew();
            else
                m_op.messageBox(QStringLiteral("The logs were left in the logger: it was asked for something else "
                                               "while the question was open."),
                                QStringLiteral("Message"), MessageStyle::Exclamation);
        }
    }
    m_controls.ClearCMD.enabled = m_conv.state != ConversationState::CountBeforeErase;  // else when the count is in
    m_controls.notify();  // the answer changed the controls after the last redraw request
}

// A logger goes on logging while it is read, and a long download takes many minutes: the count
// is asked again first, and the logger is erased only when it holds no record that was not read.
void LoggerSession::eraseIfNothingNew()
{
    m_controls.StatusLine = QStringLiteral("Checking the logger's count before erasing...");
    holdControlsForRecount(true);
    m_recountRepeated = false;
    askCountBeforeErase();
}

void LoggerSession::askCountBeforeErase()
{
    m_conv.retryLimit = 2;
    m_conv.retryCount = 0;
    m_conv.state = ConversationState::CountBeforeErase;
    m_recountSends = 0;
    send(logCountCommand());
}

void LoggerSession::holdControlsForRecount(bool hold)
{
    // Until the count is in, nothing may start a conversation its answer would land in, nor stop
    // the reply timer that watches it.
    m_controls.LoggerStatusButton.enabled = !hold;
    m_controls.FetchLogs.enabled = !hold && m_store.count() != 0;
    m_controls.SyncTime.enabled = !hold;
    m_controls.ClearCMD.enabled = !hold;
    m_controls.UndoErase.enabled = !hold;
}

void LoggerSession::abandonErase()
{
    if (m_conv.state == ConversationState::EraseAsked) {
        m_conv.state = ConversationState::Idle;
        m_conv.retryLimit = 0;
        return;
    }
    if (m_conv.state != ConversationState::CountBeforeErase)
        return;
    m_conv.state = ConversationState::Idle;
    m_conv.retryLimit = 0;
    m_countsDue += m_recountSends;  // with any still due from before it was asked once more
    m_recountSends = 0;
    holdControlsForRecount(false);
}

void LoggerSession::onCountBeforeErase()
{
    m_replyTimeout.stop();
    // A count asked more than once may be answered more than once: only the first answer counts.
    const bool askedAgain = m_recountSends > 1;
    m_countsDue = std::max(m_recountSends - 1, 0);
    m_recountSends = 0;
    const QString countText = ExtractParm(m_conv.replyBuffer, 2);
    const double now = std::nearbyint(numericValue(countText));  // halves to even, as a scan's count
    const bool nothingNew = now == m_held && m_held == m_store.count();
    if (nothingNew && askedAgain && !m_recountRepeated) {
        // This answer came late, and the logger may have logged since it gave it: asked once
        // more, after the answers still due.
        m_recountRepeated = true;
        askCountBeforeErase();
        return;
    }
    m_conv.retryCount = 0;
    m_conv.state = ConversationState::Idle;
    holdControlsForRecount(false);
    if (nothingNew) {
        // Not sent again by itself: a second erase would take what was logged in between. A
        // lost answer brings the no-response question, and the operator decides.
        m_conv.retryLimit = 1;
        m_conv.state = ConversationState::EraseAsked;
        ClearCMD_Click();
        m_controls.UndoErase.visible = true;
        m_controls.LoggerStatusButton.enabled = false;
        return;
    }
    m_conv.retryLimit = 0;
    if (now > m_held && m_held == m_store.count() && now < LogStore::Capacity) {
        // Logged while the set was read: these are read too, and then the question comes again.
        // Undo Erase puts these back too.
        m_store.setCount(static_cast<qint16>(now));
        m_conv.restoreCount = std::max(m_conv.restoreCount, m_store.count());
        m_controls.LogQty = countText;
        m_controls.FetchLogsCaption = QStringLiteral("Abort Download");
        m_controls.LoggerStatusButton.enabled = false;
        m_controls.SyncTime.enabled = false;
        m_conv.retryLimit = 4;
        m_conv.state = ConversationState::Downloading;
        downloadFrom(m_held, QStringLiteral("Loading the logs recorded during the download: log"));
        requestRecord(m_held);
        return;
    }
    m_controls.StatusLine = QStringLiteral("Logs left in the logger");
    m_controls.notify();
    // The count as the logger gave it: it may be no number at all, or none this program can hold.
    m_op.messageBox(QStringLiteral("The logger now counts ") + countText.trimmed().left(16)
                        + QStringLiteral(" logs, and") + plainNumber(qint64(m_held))
                        + QStringLiteral(" were downloaded: its logs were left in it.") + QLatin1Char('\r')
                        + QStringLiteral("Get Logger Status and download again before erasing."),
                    QStringLiteral("Message"), MessageStyle::Exclamation);
}

void LoggerSession::finishVerification(bool matches)
{
    m_conv.retryLimit = 4;
    m_conv.retryCount = 0;
    if (matches) {
        downloadFrom(m_held, QStringLiteral("Resuming download at log"));
        if (m_conv.state == ConversationState::Downloading)
            requestRecord(m_held);
        return;
    }
    // The logger was erased or replaced since: its logs are not the ones held. Those stay in their
    // journal; this download starts a set of its own.
    if (m_conv.state != ConversationState::Downloading)
        return;
    startFreshDownload();
    m_controls.StatusLine = QStringLiteral("The logger's logs have changed since the last download: loading all "
                                           "logs from the first");
}

void LoggerSession::onClear()
{
    // Not the timer of a conversation started since the erase went out.
    if (m_conv.command == clearCommand() || m_conv.state == ConversationState::EraseAsked)
        m_replyTimeout.stop();
    if (m_conv.state == ConversationState::EraseAsked) {
        m_conv.state = ConversationState::Idle;
        m_conv.retryLimit = 0;
    }
    m_controls.StatusLine = QStringLiteral("All Logs Cleared");
}

void LoggerSession::onRestore()
{
    m_replyTimeout.stop();
    m_controls.StatusLine = QStringLiteral("All Logs Restored");
    m_controls.UndoErase.visible = false;
    m_controls.LoggerStatusButton.enabled = true;
}

void LoggerSession::downloadFrom(int index, const QString &what)
{
    m_conv.downloadIndex = static_cast<qint16>(index);
    m_controls.StatusLine =
        what + plainNumber(qint64(index)) + QStringLiteral(" of") + plainNumber(qint64(m_store.count()));
}

QString LoggerSession::progressLine() const
{
    // One for every record of a download: built in one piece.
    QString line;
    line.reserve(40);
    line.append(QLatin1StringView("Loading log"));
    appendPlainNumber(line, m_conv.downloadIndex);
    line.append(QLatin1StringView(" of "));
    appendPlainNumber(line, m_store.count());
    return line;
}
