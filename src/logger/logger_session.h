#pragma once

#include "logger/conversation.h"

#include <QObject>
#include <QTimer>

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

private:
    void send(const QString &command);
    QString progressLine() const;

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
};
