#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

// The transfer component: runs an FTP operation off the GUI thread on libcurl and reports its
// progress as numbered states, delivered on the thread the component lives in.
//   "SEND \"<local file>\"<remote path>"  uploads the local file;
//   "QUIT"                                 closes the connection.
class FtpTransfer : public QObject {
    Q_OBJECT
public:
    enum State {
        Resolving = 1,
        Resolved = 2,
        Connecting = 3,
        Connected = 4,
        Requesting = 5,
        RequestSent = 6,
        Receiving = 7,
        ResponseReceived = 8,
        Disconnecting = 9,
        Disconnected = 10,
        Error = 11,
        ResponseCompleted = 12,
    };

    explicit FtpTransfer(QObject *parent = nullptr);
    ~FtpTransfer() override;

    void setAccessType(int type) { m_accessType = type; }
    void setProtocol(int protocol) { m_protocol = protocol; }
    void setRemoteHost(const QString &host) { m_host = host; }
    void setRemotePort(int port) { m_port = port; }
    void setPassword(const QString &password) { m_password = password; }
    void setUserName(const QString &user) { m_user = user; }
    void setRequestTimeout(int seconds) { m_timeout = seconds; }

    // Starts an operation. 0 when it started; otherwise the error number of why it could not.
    int execute(const QString &operation);
    bool stillExecuting() const { return m_busy; }
    // The error number of the last operation that ended in the Error state.
    int lastError() const { return m_lastError; }

Q_SIGNALS:
    void stateChanged(int state);

private:
    // What one upload needs, copied on the GUI thread so the worker shares nothing with it.
    struct SendJob {
        QByteArray url;
        QByteArray user;
        QByteArray password;
        int timeout = 60;
        void *file = nullptr;  // an open FILE*
        qint64 size = 0;
    };

    void post(int state);
    void runSend(const SendJob &job);
    void runQuit();
    void joinWorker();

    int m_accessType = 0;
    int m_protocol = 2;
    QString m_host;
    int m_port = 21;
    QString m_user;
    QString m_password;
    int m_timeout = 60;

    std::thread m_worker;
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_lastError{0};
    std::atomic<bool> m_abandon{false};
    void *m_curl = nullptr;  // the open connection, kept until QUIT; touched by one worker at a time
};

// "host", "host:port" or "[v6]:port"; the port is 21 when none is given. False when the port
// is not a number from 1 to 65535.
bool splitHostPort(const QString &server, QString *host, int *port);
