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
#include <utility>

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
    const AnswersOwed::Kind kind = AnswersOwed::kindOfReply(word);
    if (kind == AnswersOwed::Kind::Other)
        return;
    if (kind == AnswersOwed::Kind::Record) {
        onRecord();  // it tells the answers apart by what they hold
        m_controls.notify();
        return;
    }
    const bool wasOwed = m_owed.answered(kind);
    const qint16 state = m_conv.state;
    // A re-sent request may be answered twice, and a request given up on may be answered late:
    // such an answer is not taken for one that nothing asked for now.
    if (kind == AnswersOwed::Kind::Identity) {
        if (state == ConversationState::IdentityBeforeErase)
            onIdentityBeforeErase();
        else if (state == ConversationState::IdentityBeforeDownload)
            onIdentityBeforeDownload();
        else if (!wasOwed || state == ConversationState::IdentityAsked)
            onIdentity();
    } else if (kind == AnswersOwed::Kind::Count) {
        if (countingBeforeErase())
            onCountBeforeErase();
        else if (!wasOwed || state == ConversationState::CountAsked)
            onLogCount();
    } else if (kind == AnswersOwed::Kind::Clock) {
        if (!wasOwed || state == ConversationState::ClockAsked || state == ConversationState::Idle)
            onClock();
    } else if (kind == AnswersOwed::Kind::Clear) {
        // Only the answer to an erase sent: a copy the line repeats, or one nothing asked for,
        // claims nothing.
        if (wasOwed)
            onClear();
    } else if (kind == AnswersOwed::Kind::Restore) {
        if (wasOwed)
            onRestore();
    }
    m_controls.notify();
}

QString LoggerSession::identityOf(const QString &reply)
{
    // What a logger tells of itself beyond its ID: its whole serial field and its firmware.
    return ExtractParm(reply, 4) + QLatin1Char(',') + ExtractParm(reply, 3);
}

void LoggerSession::onIdentity()
{
    m_identity = identityOf(m_conv.replyBuffer);
    m_settings.LoggerID = ExtractParm(m_conv.replyBuffer, 4).right(5);
    m_clockDrift.reset();
    m_conv.restoreCount = m_restoreCounts.value(m_settings.LoggerID);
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
    const QDateTime logger = QDateTime::fromString(QStringLiteral("20") + t, QStringLiteral("yyyyMMddHHmm"));
    if (logger.isValid()) {
        // Logger minus PC, to the minute the logger tells.
        const QDateTime now = m_clock.now();
        m_clockDrift = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).secsTo(logger);
    }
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
    if (countingBeforeErase()) {
        onCountBeforeErase();
        return;
    }
    m_controls.StatusLine = QStringLiteral("Scanning Complete.");
    m_controls.LogQty = ExtractParm(m_conv.replyBuffer, 2);
    const double announced = numericValue(m_controls.LogQty);
    // A count the store cannot hold is not taken; nor is a negative one, which no logger sends.
    if (announced < LogStore::Capacity && announced >= 0) {
        m_store.setCount(static_cast<qint16>(std::nearbyint(announced)));  // halves to even
        m_loggerCount = m_store.count();
        if (m_conv.restoreCount == 0) {
            m_conv.restoreCount = m_store.count();
            m_restoreCounts[m_settings.LoggerID] = m_conv.restoreCount;
        }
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
    const bool copy = m_owed.receivedRecord(record, m_clock.elapsedMs());
    // A reply carries no index. An answer to a request for a record already held, whenever it
    // comes, is known by what it holds; the record read again to resume is the awaited one.
    for (const auto &[index, owed] : m_owed.records()) {
        if ((m_verifying != ReadAgain::None && index == m_awaited) || !m_set.holds(index, record))
            continue;
        m_owed.answered(AnswersOwed::Kind::Record, index);
        if (m_quietFor >= 0 && !lateAnswersDue())
            endQuiet();
        return;
    }
    if (m_verifying == ReadAgain::None && copy) {
        // The line gave a record twice without being asked twice: the copy is no new record.
        if (m_quietFor >= 0 && !lateAnswersDue())
            endQuiet();
        return;
    }
    if (m_quietFor >= 0) {
        // Nothing is asked for while late answers are awaited: this is one of them, perhaps
        // garbled on the line, and it is not taken for the next record.
        const int unknown = m_owed.firstRecordOwedFrom(m_set.next());
        m_owed.answered(AnswersOwed::Kind::Record, unknown >= 0 ? unknown : m_set.next() - 1);
        if (!lateAnswersDue())
            endQuiet();
        return;
    }
    if (m_awaited < 0) {
        // An answer to a request given up on.
        m_owed.answered(AnswersOwed::Kind::Record, m_owed.firstRecordOwedFrom(0));
        return;
    }
    m_replyTimeout.stop();
    const int index = m_awaited;
    m_awaited = -1;
    m_owed.answered(AnswersOwed::Kind::Record, index);
    if (m_verifying != ReadAgain::None) {
        if (std::exchange(m_verifying, ReadAgain::None) == ReadAgain::Archived)
            continueAfterArchived(record == m_archivedLast);
        else
            finishVerification(m_set.holds(index, record));
        return;
    }
    if (!m_set.take(index, record))
        return;  // the set holds records from its first on, each once
    m_conv.downloadIndex = static_cast<qint16>(index);

    if (m_conv.downloadIndex >= m_loggerCount - 1) {
        completeDownload();
        return;
    }

    ++m_conv.downloadIndex;
    m_conv.retryLimit = 4;
    m_conv.retryCount = 0;
    m_controls.StatusLine = progressLine();
    if (m_conv.state == ConversationState::Downloading)
        continueDownload(m_conv.downloadIndex);
    else
        m_controls.StatusLine.clear();  // the download was aborted
}

bool LoggerSession::lateAnswersDue() const
{
    // The last record taken may still be answered again (its request went out more than once), a
    // request given up on may still be answered, or, before a download's first request, an answer
    // or a copy of one from before: any of them could be taken for the next record.
    return (m_set.next() > 0 && m_owed.recordOwed(m_set.next() - 1) > 0)
        || m_owed.firstRecordOwedFrom(m_set.next()) >= 0 || m_clock.elapsedMs() < m_firstAskFrom;
}

bool LoggerSession::freshAnswer(AnswersOwed::Kind kind)
{
    m_replyTimeout.stop();
    if (m_staleWait) {
        // One of the late answers waited for: once all are in, the question is asked once more.
        if (m_owed.owed(kind) == 0) {
            m_staleWait.reset();
            askAgain();
        } else {
            m_replyTimeout.start();
        }
        return false;
    }
    if (m_owed.owed(kind) == 0)
        return true;
    // The question went out more than once: this may be the answer to an older one (the logger
    // before a cable moved, a count before the logger logged more). The rest are awaited, then
    // the question is asked once more.
    if (++m_checkRounds >= MaxCheckRounds) {
        const QString why = QStringLiteral("the logger's answers could not be told apart from late ones");
        if (m_conv.state == ConversationState::IdentityBeforeDownload)
            downloadRefused(why);
        else
            eraseLeftAlone(QStringLiteral("Nothing was erased: ") + why + QLatin1Char('.'));
        return false;
    }
    m_staleWait = kind;
    m_latePeriods = 0;
    m_replyTimeout.start();
    return false;
}

void LoggerSession::askAgain()
{
    if (m_conv.state == ConversationState::IdentityBeforeDownload)
        send(versionCommand());
    else if (m_conv.state == ConversationState::IdentityBeforeErase)
        askIdentityBeforeErase();
    else if (countingBeforeErase())
        askCountBeforeErase(m_conv.state == ConversationState::FinalCountBeforeErase);
}

void LoggerSession::continueDownload(int index)
{
    if (!lateAnswersDue()) {
        requestRecord(index);
        return;
    }
    m_quietFor = index;
    m_latePeriods = 0;
    m_replyTimeout.start();
}

void LoggerSession::endQuiet()
{
    const int next = m_quietFor;
    m_quietFor = -1;
    m_replyTimeout.stop();
    // Answers that did not come by now are given up on, unless they can be known by what they hold.
    m_owed.forgetRecordsFrom(m_set.next());
    if (m_conv.state == ConversationState::Downloading || m_conv.state == ConversationState::RecordBeforeErase)
        requestRecord(next);
}

void LoggerSession::completeDownload()
{
    m_controls.StatusLine = QStringLiteral("Loading Complete");
    if (m_set.first() > 0)  // what was read, and what was not, stays in view
        m_controls.StatusLine += QStringLiteral(". New logs only: %1 of %2 (%3 already in the archive)")
                                     .arg(m_set.held())
                                     .arg(m_loggerCount)
                                     .arg(m_set.first());
    m_controls.Gridbutton.enabled = true;
    m_controls.SyncTime.enabled = true;
    m_controls.LoggerStatusButton.enabled = true;
    m_controls.FTPFname = uploadFileName(m_clock.now(), m_settings.LoggerID);
    m_controls.FetchLogsCaption = QStringLiteral("Download Logs");
    updateSaveControls();
    m_controls.notify();
    // The logger may be erased only once every record is safe on the disk.
    QString why;
    const bool whole = m_set.next() == m_loggerCount;
    m_set.markComplete(whole);
    const bool durable = whole && m_set.durable(&why);  // a journal that failed is told first
    if (whole)
        archiveSet();  // before the erase is offered: its being there is part of what makes it safe
    if (!durable) {
        if (!whole)
            why = QStringLiteral("not every log of the set was received");
        m_op.messageBox(QStringLiteral("The logs were left in the logger: they could not be kept safe on this "
                                       "computer's disk while they were downloaded.")
                            + QLatin1Char('\r') + why + QLatin1Char('\r')
                            + QStringLiteral("Save them to a file now. Erase the logger only once they are saved."),
                        QStringLiteral("Message"), MessageStyle::Exclamation);
    } else if (m_settings.EraseAfterUpload) {
        // Offered once the server holds the file too.
        m_controls.StatusLine = QStringLiteral("Loading Complete: the erase is offered once the file is on the server");
    } else {
        const QString question = QStringLiteral("All Logs downloaded from Logger") + QLatin1Char('\r')
                               + QStringLiteral("Erase Logs in Logger? ");
        if (m_op.messageBox(question, QStringLiteral("Message"), MessageStyle::QuestionYesNo) == MsgButton::Yes)
            requestErase(EraseAsk::AfterDownload);
    }
    m_controls.ClearCMD.enabled = !eraseUnderWay();  // else once the check before the erase is over
    m_controls.notify();  // the answer changed the controls after the last redraw request
}

void LoggerSession::archiveSet()
{
    m_archiveProblem.clear();
    if (!archive || m_set.archivedAs() > 0)
        return;
    const SetFacts facts{m_set.loggerId(), m_set.identity(), m_controls.LoggerFW, m_clock.now(), m_clockDrift};
    QString why;
    const qint64 collection = archive->add(facts, m_set.records(), m_set.first(), &why);
    if (collection > 0) {
        m_set.setArchived(collection);
        if (m_set.saved() && !m_set.savedFile().isEmpty())
            archive->savedTo(collection, m_set.savedFile());
        return;
    }
    m_archiveProblem = why;
    QString text = ArchiveFailedText + QLatin1Char('\r') + why;
    if (m_set.journalKeepsAll())
        text += QLatin1Char('\r') + QStringLiteral("The download journal keeps them until they are saved to a file.");
    m_op.messageBox(text, QStringLiteral("Message"), MessageStyle::Exclamation);
}

void LoggerSession::finishVerification(bool matches)
{
    if (m_conv.state == ConversationState::RecordBeforeErase) {
        onLastRecordBeforeErase(matches);
        return;
    }
    m_conv.retryLimit = 4;
    m_conv.retryCount = 0;
    if (matches) {
        downloadFrom(m_set.next(), QStringLiteral("Resuming download at log"));
        if (m_conv.state == ConversationState::Downloading)
            continueDownload(m_set.next());
        return;
    }
    // The logger was erased or replaced since: its logs are not the ones held. Those stay in their
    // journal; this download starts a set of its own.
    if (m_conv.state != ConversationState::Downloading)
        return;
    startFreshDownload();
    if (m_verifying == ReadAgain::None)  // else the archive's last record is read first, and told
        m_controls.StatusLine = QStringLiteral("The logger's logs have changed since the last download: loading all "
                                               "logs from the first");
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
        what + plainNumber(qint64(index)) + QStringLiteral(" of") + plainNumber(qint64(m_loggerCount));
}

QString LoggerSession::progressLine() const
{
    // One for every record of a download: built in one piece.
    QString line;
    line.reserve(40);
    line.append(QLatin1StringView("Loading log"));
    appendPlainNumber(line, m_conv.downloadIndex);
    line.append(QLatin1StringView(" of "));
    appendPlainNumber(line, m_loggerCount);
    return line;
}
