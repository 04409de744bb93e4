// The serial link: opening the port, sending commands, receiving characters, and the reply timer
// that re-sends an unanswered command and finally asks the operator.
#include "logger/logger_session.h"

#include "ground/clock.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/operator.h"
#include "logger/com_port.h"
#include "ground/number_text.h"
#include "ground/protocol.h"
#include "logs/log_store.h"

#include <iterator>

namespace {
const QString kNoResponse = QStringLiteral("No Response From Zezudavav Logger");
}

LoggerSession::LoggerSession(ComPort &port, Operator &op, const Clock &clock, AppSettings &settings,
                             LogStore &store, MainControls &controls, QObject *parent)
    : QObject(parent), m_port(port), m_op(op), m_clock(clock), m_settings(settings), m_store(store),
      m_controls(controls), m_set(store)
{
    m_rxTimer.setInterval(RxInterval);
    m_replyTimeout.setInterval(ReplyInterval);
    m_wakeTimer.setInterval(WakeInterval);
    connect(&m_rxTimer, &QTimer::timeout, this, &LoggerSession::RXTimer_Timer);
    connect(&m_replyTimeout, &QTimer::timeout, this, &LoggerSession::ReplyTimeout_Timer);
    connect(&m_wakeTimer, &QTimer::timeout, this, &LoggerSession::WakeTimer_Timer);
    connect(&m_port, &ComPort::comm, this, &LoggerSession::ComPort_OnComm);
    connect(&m_port, &ComPort::connectionLost, this, &LoggerSession::onConnectionLost);
    connect(&m_set, &DownloadSet::journalFailed, this, &LoggerSession::onJournalFailed);
    m_rxTimer.start();
}

void LoggerSession::ClosePort()
{
    if (m_port.portOpen())
        m_port.setPortOpen(false);
}

bool LoggerSession::OpenComPort()
{
    for (;;) {
        ClosePort();
        m_port.setCommPort(m_settings.ComPortNumber);
        if (m_port.setSettings(LineSettings) && m_port.setPortOpen(true))
            return true;
        QString text = QStringLiteral("Coms Port not available!");
        const QString device = m_port.deviceName(m_settings.ComPortNumber);
        if (presentDevices && m_settings.ComPortNumber >= 1 && deviceMissing(device))
            text += QStringLiteral("\r\r")
                  + missingDeviceText(QStringLiteral("COM %1").arg(m_settings.ComPortNumber), device, presentDevices());
        else if (const QString hint = m_port.openFailureHint(); !hint.isEmpty())
            text += QStringLiteral("\r\r") + hint;
        const MsgButton answer = m_op.messageBox(text, QStringLiteral("Warning"), MessageStyle::CriticalRetry);
        if (answer != MsgButton::Retry) {
            // Downloaded records that were not saved are offered a save first; Cancel there keeps
            // the program running without a port.
            if (!mayLeaveSet())
                return false;
            secureJournal();
            m_op.endProgram();
            return false;
        }
        m_op.selectComPort();
        m_controls.notify();
    }
}

void LoggerSession::SendCommand()
{
    if (m_conv.command == clearCommand() && !m_eraseGateOpen)
        return;  // the erase goes out from the erase gate only, never as a re-send
    if (m_conv.retryLimit != 0)
        m_replyTimeout.start();  // every sending gets a full period
    if (m_port.portOpen())
        m_owed.sent(m_conv.command, m_clock.elapsedMs());  // each sending may be answered
    m_controls.TXText.append(m_conv.command);
    m_conv.replyBuffer.truncate(0);
    m_port.output(m_conv.command);
    m_controls.notify();
}

void LoggerSession::send(const QString &command)
{
    m_conv.command = command;
    SendCommand();
}

void LoggerSession::ComPort_OnComm()
{
    if (m_port.commEvent() != ComPort::EventReceive)
        return;
    m_conv.receivePending = true;
    // Characters that start, end or interrupt a reply are taken one at a time. The ones between
    // them, which the dispatcher passes over, are gathered and added to the reply and the receive
    // log together, before the next one the dispatcher acts on: the same texts at every step, for
    // a fraction of the work (a download receives about a million characters).
    char16_t run[256];
    qsizetype gathered = 0;
    const auto addRun = [&] {
        const QStringView chars(run, gathered);
        m_conv.replyBuffer.append(chars);
        m_conv.receiveLog.append(chars);
        gathered = 0;
    };
    while (m_port.inBufferCount() != 0) {
        const QChar c = m_port.input();
        const bool acted = c == QLatin1Char(Wire::ReplyStart) || c == QLatin1Char(Wire::End)
                        || c == QLatin1Char(Wire::Attention);
        if (!acted) {
            run[gathered++] = c.unicode();
            if (gathered == qsizetype(std::size(run)))
                addRun();
            continue;
        }
        addRun();
        if (c == QLatin1Char(Wire::ReplyStart))
            m_conv.replyBuffer.truncate(0);
        m_conv.replyBuffer.append(c);
        DispatchReply(c);
        m_conv.receiveLog.append(c);
    }
    addRun();
}

void LoggerSession::RXTimer_Timer()
{
    if (!m_conv.receivePending)
        return;
    m_conv.receivePending = false;
    m_controls.RXText = m_conv.receiveLog.text();
    m_controls.RXTotal = m_conv.receiveLog.total();
    m_controls.notify();
}

void LoggerSession::ReplyTimeout_Timer()
{
    if (m_askingNoResponse)
        return;  // the operator is being asked already
    // Late answers are waited for a few reply periods: a line may hold an answer back for a second
    // or two, and one taken for the answer to a later request would put a record at the wrong index
    // or an old count before an erase.
    if ((m_quietFor >= 0 || m_staleWait) && ++m_latePeriods < LatePeriods)
        return;
    if (m_quietFor >= 0) {
        // The late answers did not come: the download goes on. The line has been left alone for
        // longer than it holds anything back, so no copy of a record received before can come.
        m_owed.forgetReceived();
        endQuiet();
        return;
    }
    if (m_staleWait) {
        m_owed.forget(*m_staleWait);  // the late answers did not come: the question is asked again
        m_staleWait.reset();
        askAgain();
        return;
    }
    if (m_conv.retryLimit == 0) {
        m_replyTimeout.stop();
        return;
    }
    ++m_conv.retryCount;

    if (m_conv.state == ConversationState::EraseAsked) {
        m_replyTimeout.stop();
        onEraseUnanswered();  // never sent again by itself
        m_controls.notify();
        return;
    }
    if (m_conv.retryCount < m_conv.retryLimit) {
        ClosePort();
        OpenComPort();
        m_replyTimeout.stop();
        SendCommand();
        return;
    }
    if (m_conv.state == ConversationState::Idle) {
        // Nobody waits for this answer any more (the download was aborted): after as many tries as
        // a conversation gets, the request is given up on quietly instead of sent for ever.
        m_replyTimeout.stop();
        m_conv.retryLimit = 0;
        m_conv.retryCount = 0;
        m_awaited = -1;
        m_verifying = ReadAgain::None;
        updateSaveControls();
        m_controls.notify();
        return;
    }

    m_controls.StatusLine = kNoResponse;
    m_controls.notify();
    ClosePort();
    m_replyTimeout.stop();
    m_askingNoResponse = true;
    const MsgButton answer = m_op.messageBox(kNoResponse + QLatin1Char('\r') + QStringLiteral("Retry?"),
                                             QStringLiteral("Message"), MessageStyle::InformationYesNo);
    m_askingNoResponse = false;
    OpenComPort();
    m_replyTimeout.stop();
    m_conv.retryCount = 0;
    if (answer == MsgButton::Yes) {
        SendCommand();
    } else {
        abandonErase();  // given up: a late count must not erase
        // The request is given up on: a late answer is a stray, and the next download reads the
        // last record held again before it goes on.
        m_awaited = -1;
        m_verifying = ReadAgain::None;
        if (m_conv.state == ConversationState::IdentityBeforeDownload)
            m_conv.state = ConversationState::Idle;  // a late answer must not start the download
        m_controls.FetchLogsCaption = QStringLiteral("Download Logs");
        m_controls.LoggerStatusButton.enabled = true;
        updateSaveControls();
    }
    m_controls.notify();
}

void LoggerSession::onConnectionLost()
{
    if (m_conv.state == ConversationState::RecordBeforeErase) {
        eraseLeftAlone(QStringLiteral("Nothing was erased: the connection to the logger was lost while it was checked."));
        return;
    }
    if (!downloading())
        return;
    // Nothing more can come: the requests are dropped, and the records so far are made safe.
    m_replyTimeout.stop();
    m_conv.retryLimit = 0;
    m_conv.retryCount = 0;
    m_conv.state = ConversationState::Idle;
    m_awaited = -1;
    m_verifying = ReadAgain::None;
    m_quietFor = -1;
    m_staleWait.reset();
    m_owed.clear();
    QString why;
    const bool durable = m_set.held() > 0 && m_set.durable(&why);
    const QString where = !durable ? QString()
                        : m_set.journalKeepsAll() ? QStringLiteral("the download journal")
                                                  : m_set.savedFile();
    m_controls.FetchLogsCaption = QStringLiteral("Download Logs");
    m_controls.LoggerStatusButton.enabled = true;
    m_controls.StatusLine = QStringLiteral("Connection to the logger lost");
    updateSaveControls();
    m_controls.notify();
    QString text = QStringLiteral("The connection to the logger was lost during the download.") + QLatin1Char('\r')
                 + plainNumber(qint64(m_set.held())).trimmed() + QStringLiteral(" of")
                 + plainNumber(qint64(m_store.count()));
    if (m_set.held() == 0)
        text += QStringLiteral(" logs were received.");
    else if (durable)
        text += QStringLiteral(" logs were received; they are kept in ") + where + QLatin1Char('.');
    else
        text += QStringLiteral(" logs were received; they could not be kept on the disk (") + why
              + QStringLiteral("): save them to a file now.");
    if (m_set.held() > 0)
        text += QLatin1Char('\r') + QStringLiteral("Connect the logger again, press Get Logger Status, then Download "
                                                    "Logs: the download goes on from log")
              + plainNumber(qint64(m_set.next())) + QLatin1Char('.');
    m_op.messageBox(text, QStringLiteral("Warning"), MessageStyle::Exclamation);
}

void LoggerSession::onJournalFailed(const QString &error)
{
    // Said at once, not at the end of a download that may take twenty minutes more.
    m_controls.notify();
    m_op.messageBox(QStringLiteral("The download journal cannot be written: ") + error + QLatin1Char('.')
                        + QLatin1Char('\r')
                        + QStringLiteral("The download goes on, and the logger keeps its logs: they will not be "
                                         "offered for erasing until they are saved to a file."),
                    QStringLiteral("Warning"), MessageStyle::Exclamation);
}
