// The one way the logger's logs are erased. Every erase (after a download, Clear Logs, the
// collector's, a retry after a lost answer) comes here, and "*CLEAR#" goes out only from
// sendErase(): once the logger told its identity and count again and both were what was read, its
// last record, read again, was the set's last one, and its count, asked once more right before,
// was still the same; and only while the set is durable on the disk (unless the operator agreed to
// lose the logs).
#include "logger/logger_session.h"

#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/number_text.h"
#include "ground/operator.h"
#include "ground/protocol.h"
#include "logs/log_store.h"

#include <cmath>

namespace {

QString nothingErased(const QString &why) { return QStringLiteral("Nothing was erased: ") + why + QLatin1Char('.'); }
}  // namespace

bool LoggerSession::eraseUnderWay() const
{
    return m_conv.state == ConversationState::IdentityBeforeErase || countingBeforeErase()
        || m_conv.state == ConversationState::RecordBeforeErase || m_conv.state == ConversationState::EraseAsked;
}

bool LoggerSession::countingBeforeErase() const
{
    return m_conv.state == ConversationState::CountBeforeErase
        || m_conv.state == ConversationState::FinalCountBeforeErase;
}

void LoggerSession::ClearCMD_Click() { requestErase(EraseAsk::ClearLogs); }

void LoggerSession::requestErase(EraseAsk ask)
{
    if (eraseUnderWay())
        return;
    // The logger may have been asked for something else meanwhile (its "&" starts a scan): the
    // answers of the check would land in that conversation.
    const bool free = (m_conv.state == ConversationState::Downloading || m_conv.state == ConversationState::Idle)
                   && m_awaited < 0 && m_quietFor < 0 && m_controls.FetchLogsCaption == QLatin1String("Download Logs");
    if (!free) {
        eraseLeftAlone(QStringLiteral("The logs were left in the logger: it was asked for something else while the "
                                      "question was open."));
        return;
    }
    QString why;
    if (ask != EraseAsk::ClearLogs && !wholeSetDurable(&why)) {
        eraseLeftAlone(nothingErased(why));
        return;
    }
    m_eraseAsk = ask;
    m_checkRounds = 0;
    m_eraseLoses = false;
    m_controls.StatusLine = QStringLiteral("Checking the logger before erasing...");
    holdControlsForRecount(true);
    askIdentityBeforeErase();
}

bool LoggerSession::wholeSetDurable(QString *why)
{
    if (!m_set.isDownload() || m_set.held() == 0) {
        *why = QStringLiteral("no downloaded set is kept on this computer");
        return false;
    }
    if (m_set.next() != m_loggerCount) {
        *why = QStringLiteral("%1 of %2 logs were received").arg(m_set.next()).arg(m_loggerCount);
        return false;
    }
    if (m_set.first() > 0 && m_set.archivedAs() == 0) {
        // The logs before the set are kept in the station archive only.
        *why = QStringLiteral("the set holds the new logs only, and the station archive, which holds the %1 before "
                              "them, has not taken it")
                   .arg(m_set.first());
        return false;
    }
    return m_set.durable(why);
}

void LoggerSession::askIdentityBeforeErase()
{
    m_conv.retryLimit = 2;
    m_conv.retryCount = 0;
    m_conv.state = ConversationState::IdentityBeforeErase;
    send(versionCommand());
}

void LoggerSession::onIdentityBeforeErase()
{
    if (!freshAnswer(AnswersOwed::Kind::Identity))
        return;
    const QString id = ExtractParm(m_conv.replyBuffer, 4).right(5);
    const QString identity = identityOf(m_conv.replyBuffer);
    const QString expectedId = m_set.isDownload() ? m_set.loggerId() : m_settings.LoggerID;
    const QString expectedIdentity = m_set.isDownload() ? m_set.identity() : m_identity;
    if (id != expectedId || (!expectedIdentity.isEmpty() && identity != expectedIdentity)) {
        eraseLeftAlone(nothingErased(QStringLiteral("another logger (%1) answers on the port now, not logger %2")
                                         .arg(id.isEmpty() ? QStringLiteral("without an ID") : id, expectedId)));
        return;
    }
    m_checkedId = id;  // the logger a question names is the one that just answered
    askCountBeforeErase();
}

void LoggerSession::askCountBeforeErase(bool final)
{
    m_conv.retryLimit = 2;
    m_conv.retryCount = 0;
    m_conv.state = final ? ConversationState::FinalCountBeforeErase : ConversationState::CountBeforeErase;
    send(logCountCommand());
}

void LoggerSession::onCountBeforeErase()
{
    // A count that went out more than once may be answered with an old count, given before the
    // logger logged more.
    if (!freshAnswer(AnswersOwed::Kind::Count))
        return;
    const QString countText = ExtractParm(m_conv.replyBuffer, 2);
    const double now = std::nearbyint(numericValue(countText));  // halves to even, as a scan's count
    const bool readable = now >= 0 && now < LogStore::Capacity;
    const int held = m_set.next();  // the logger's count when it holds just what was read

    if (m_eraseUnconfirmed && now == 0) {
        // The erase went through; only its answer was lost, and it is no longer waited for.
        m_eraseUnconfirmed = false;
        m_owed.forget(AnswersOwed::Kind::Clear);
        m_conv.state = ConversationState::Idle;
        m_conv.retryLimit = 0;
        holdControlsForRecount(false);
        m_controls.StatusLine = QStringLiteral("All Logs Cleared");
        m_controls.UndoErase.visible = true;
        return;
    }

    QString why;
    const bool safe = wholeSetDurable(&why);
    if (m_eraseAsk == EraseAsk::ClearLogs && !(safe && now == held)) {
        if (safe && now > held && readable) {
            downloadLoggedMeanwhile(countText, int(now));
            return;
        }
        if (!readable) {
            eraseLeftAlone(nothingErased(QStringLiteral("the logger counts \"%1\" logs").arg(countText.trimmed().left(16))));
            return;
        }
        // Clear Logs without a saved set: the operator decides, knowing what is lost.
        m_controls.notify();
        const QString question = QStringLiteral("Logger %1 holds %2. They are not all kept on this computer: erased, "
                                                "they are lost.")
                                     .arg(m_checkedId, logsText(qint64(now)))
                               + QLatin1Char('\r') + QStringLiteral("Erase them anyway?");
        if (m_op.messageBox(question, QStringLiteral("Message"), MessageStyle::QuestionYesNo) != MsgButton::Yes) {
            eraseLeftAlone(QString());
            return;
        }
        if (!countingBeforeErase())
            return;  // something else began while the question was open
        m_eraseLoses = true;
        sendErase();
        return;
    }
    if (!safe) {
        eraseLeftAlone(nothingErased(why));
        return;
    }
    if (now == held) {
        // Nothing may come between the last count and the erase: the record is checked first.
        if (m_conv.state == ConversationState::FinalCountBeforeErase)
            sendErase();
        else
            checkLastRecordBeforeErase();
        return;
    }
    if (now > held && readable) {
        downloadLoggedMeanwhile(countText, int(now));
        return;
    }
    // The count as the logger gave it: it may be no number at all, or none this program can hold.
    eraseLeftAlone(QStringLiteral("The logger now counts ") + countText.trimmed().left(16) + QStringLiteral(" logs, and")
                   + plainNumber(qint64(held)) + QStringLiteral(" were downloaded: its logs were left in it."));
}

void LoggerSession::downloadLoggedMeanwhile(const QString &countText, int now)
{
    // Logged while the set was read: these are read too, and then the question comes again. Undo
    // Erase puts these back too.
    holdControlsForRecount(false);
    m_eraseUnconfirmed = false;
    m_loggerCount = now;
    m_store.setCount(static_cast<qint16>(now - m_set.first()));
    m_conv.restoreCount = std::max(m_conv.restoreCount, static_cast<qint16>(now));
    m_restoreCounts[m_set.loggerId()] = m_conv.restoreCount;
    m_controls.LogQty = countText;
    m_controls.FetchLogsCaption = QStringLiteral("Abort Download");
    m_controls.LoggerStatusButton.enabled = false;
    m_controls.SyncTime.enabled = false;
    m_conv.retryLimit = 4;
    m_conv.retryCount = 0;
    m_conv.state = ConversationState::Downloading;
    updateSaveControls();
    // More logs than were read, from the same logger: logged since, unless it was erased and has
    // logged anew. The last log held is read again first; only if it is still there do the new
    // ones follow it, else they are a set of their own.
    m_verifying = ReadAgain::Held;
    m_firstAskFrom = m_owed.recordsQuietFrom();  // a copy of the record just read proves nothing
    downloadFrom(m_set.next() - 1, QStringLiteral("Checking the last log held before loading the logs recorded since: log"));
    continueDownload(m_set.next() - 1);
}

void LoggerSession::checkLastRecordBeforeErase()
{
    // The same count may be as many records logged after an erase: the set's last record is read
    // again, once no earlier answer or copy of one can still come, and must still be the logger's.
    m_conv.retryLimit = 2;
    m_conv.retryCount = 0;
    m_conv.state = ConversationState::RecordBeforeErase;
    m_verifying = ReadAgain::Held;
    m_firstAskFrom = m_owed.recordsQuietFrom();
    continueDownload(m_set.next() - 1);
}

void LoggerSession::onLastRecordBeforeErase(bool matches)
{
    if (matches) {
        askCountBeforeErase(true);  // the logger may have logged while its record was read
        return;
    }
    eraseLeftAlone(nothingErased(QStringLiteral("the logger's last log is not the last one downloaded: it was erased "
                                                "or refilled since the set was read")));
}

void LoggerSession::sendErase()
{
    QString why;
    if (!m_eraseLoses && !wholeSetDurable(&why)) {
        eraseLeftAlone(nothingErased(why));
        return;
    }
    holdControlsForRecount(false);
    // Not sent again by itself: a second erase would take what was logged in between. A lost
    // answer brings a question, and the check runs again before anything more is sent.
    m_conv.retryLimit = 1;
    m_conv.retryCount = 0;
    m_conv.state = ConversationState::EraseAsked;
    m_controls.StatusLine = QStringLiteral("Erasing the logs in the logger...");
    m_eraseGateOpen = true;
    send(clearCommand());
    m_eraseGateOpen = false;
    m_controls.UndoErase.visible = true;
    m_controls.LoggerStatusButton.enabled = false;
    m_controls.notify();
}

void LoggerSession::onEraseUnanswered()
{
    m_controls.StatusLine = QStringLiteral("No Response From Zezudavav Logger");
    m_controls.notify();
    m_askingNoResponse = true;
    const MsgButton answer =
        m_op.messageBox(QStringLiteral("No Response From Zezudavav Logger to the erase.") + QLatin1Char('\r')
                            + QStringLiteral("Ask the logger again what it holds, and erase it only if it still "
                                             "holds exactly the logs that were read?"),
                        QStringLiteral("Message"), MessageStyle::InformationYesNo);
    m_askingNoResponse = false;
    if (m_conv.state != ConversationState::EraseAsked)
        return;  // answered, or something else began, while the question was open
    if (answer == MsgButton::Yes) {
        m_eraseUnconfirmed = true;
        m_checkRounds = 0;
        holdControlsForRecount(true);
        m_controls.StatusLine = QStringLiteral("Checking the logger before erasing...");
        askIdentityBeforeErase();
        return;
    }
    abandonErase();
    m_controls.StatusLine = QStringLiteral("The logger did not confirm the erase: get its status to see what it holds");
    m_controls.LoggerStatusButton.enabled = true;
}

void LoggerSession::eraseLeftAlone(const QString &text)
{
    abandonErase();
    m_controls.StatusLine = QStringLiteral("Logs left in the logger");
    m_controls.notify();
    if (text.isEmpty())
        return;  // the operator said no
    m_op.messageBox(text + QLatin1Char('\r') + QStringLiteral("Get Logger Status and download again before erasing."),
                    QStringLiteral("Message"), MessageStyle::Exclamation);
}

void LoggerSession::holdControlsForRecount(bool hold)
{
    // Until the check is over, nothing may start a conversation its answers would land in, nor
    // stop the reply timer that watches it.
    m_controls.LoggerStatusButton.enabled = !hold;
    m_controls.FetchLogs.enabled = !hold && m_loggerCount != 0;
    m_controls.SyncTime.enabled = !hold;
    m_controls.ClearCMD.enabled = !hold;
    m_controls.UndoErase.enabled = !hold;
}

void LoggerSession::abandonErase()
{
    if (!eraseUnderWay())
        return;
    const bool checking = m_conv.state != ConversationState::EraseAsked;
    if (m_conv.state == ConversationState::RecordBeforeErase) {
        // Its answer, when it comes, is told apart by what it holds.
        m_awaited = -1;
        m_verifying = ReadAgain::None;
        m_quietFor = -1;
    }
    m_conv.state = ConversationState::Idle;
    m_conv.retryLimit = 0;
    m_replyTimeout.stop();
    m_staleWait.reset();
    m_eraseUnconfirmed = false;
    if (checking)
        holdControlsForRecount(false);
}

void LoggerSession::onClear()
{
    if (m_eraseUnconfirmed && m_conv.state != ConversationState::EraseAsked) {
        // The lost answer came after all, while the logger was being checked again: the erase is
        // confirmed, and the check is over.
        abandonErase();
        m_controls.UndoErase.visible = true;
    }
    if (m_conv.state == ConversationState::EraseAsked) {
        m_replyTimeout.stop();
        m_conv.state = ConversationState::Idle;
        m_conv.retryLimit = 0;
        m_eraseUnconfirmed = false;
        if (archive && m_set.archivedAs() > 0)
            archive->erased(m_set.archivedAs());
    } else if (m_conv.command == clearCommand()) {
        m_replyTimeout.stop();
    }
    m_controls.StatusLine = QStringLiteral("All Logs Cleared");
}
