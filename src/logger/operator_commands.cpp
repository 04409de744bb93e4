// The operator's logger commands: status scan, download and abort, erase, restore, clock set, and
// the clock line.
#include "logger/logger_session.h"

#include "ground/clock.h"
#include "ground/main_controls.h"
#include "ground/protocol.h"

#include <QLocale>

void LoggerSession::LoggerStatusButton_Click()
{
    m_controls.LoggerStatusButton.enabled = false;
    ClosePort();
    OpenComPort();
    m_conv.retryLimit = 5;
    m_conv.retryCount = 0;
    m_controls.StatusLine = QStringLiteral("Scanning Logger...");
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
    m_controls.FetchLogsCaption = QStringLiteral("Abort Download");
    m_conv.downloadIndex = 0;
    m_conv.retryLimit = 2;
    m_conv.retryCount = 0;
    m_controls.SyncTime.enabled = false;
    send(eventCommand(m_conv.downloadIndex));
    m_conv.state = ConversationState::Downloading;
    m_controls.StatusLine = progressLine();
    m_controls.notify();
}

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
