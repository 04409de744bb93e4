#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

// The transfer component: runs an FTP operation off the GUI thread on libcurl and reports its
// progress as numbered states, delivered on the thread the component lives in.
//   "SEND \"<local file>\"<remote path>"  uploads the local file;
//   "QUIT"                                 closes the connection.
// An upload goes to a temporary name beside the remote path, is checked for its size with the
// server, and is then renamed, so a partial file never shows under the real name. The verdict is
// the server's: the size it reports for what it stored must be the local file's, on every path.
//  - A server that will not rename onto a file already there: the old file is deleted and the
//    rename tried again, once the new file's size checked out. The old file is never given up
//    for a file that was not checked.
//  - A server that will not rename at all (RNFR refused): the file is stored under its real name
//    directly, and then checked.
//  - A server that cannot tell sizes (no SIZE): the upload goes through, and says it was not checked.
// A failed upload deletes its temporary file only when its store began, on the same connection
// when that is still open; a refused login is never tried again.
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

    // The longest wait for the server's answer to QUIT.
    static constexpr int QuitTimeoutSeconds = 3;
    // The longest wait for each step of deleting the temporary file of a failed upload.
    static constexpr long CleanupTimeoutSeconds = 10;

    explicit FtpTransfer(QObject *parent = nullptr);
    ~FtpTransfer() override;

    void setAccessType(int type) { m_accessType = type; }
    void setProtocol(int protocol) { m_protocol = protocol; }
    void setRemoteHost(const QString &host) { m_host = host; }
    void setRemotePort(int port) { m_port = port; }
    void setPassword(const QString &password) { m_password = password; }
    void setUserName(const QString &user) { m_user = user; }
    // No progress for this long ends the operation with "Request timed out", in every phase.
    void setRequestTimeout(int seconds) { m_timeout = seconds; }
    // Explicit TLS on the control and data connections, with the server's certificate checked
    // against the system's authorities, or, when `caFile` is not empty, against that file's
    // authorities alone.
    void setTls(bool tls, const QString &caFile = QString())
    {
        m_tls = tls;
        m_caFile = caFile;
    }

    // Starts an operation. 0 when it started; otherwise the error number of why it could not.
    int execute(const QString &operation);
    bool stillExecuting() const { return m_busy; }

    // The temporary name an upload to `name` is stored under until it is complete.
    static QString temporaryName(const QString &name) { return name + QStringLiteral(".part"); }

    // How an upload ended on the server; delivered just before its ResponseCompleted or Error state.
    struct Outcome {
        bool sizeChecked = false;    // the server's size of the stored file is the local file's
        bool storedDirectly = false; // the server renames nothing: stored under the real name at once
        bool replacedOld = false;    // the server renames onto no file: the old one was deleted first
        QString detail;              // for an error: what went wrong, in words for the operator
    };

Q_SIGNALS:
    // `error` is the error number of an Error state, 0 for the others.
    void stateChanged(int state, int error);
    void uploadEnded(const FtpTransfer::Outcome &outcome);

private:
    // What one upload needs, copied on the GUI thread so the worker shares nothing with it.
    struct SendJob {
        QByteArray folderUrl;  // ends with '/'
        QByteArray name;       // the remote file name, percent-encoded
        QByteArray user;
        QByteArray password;
        QByteArray caFile;
        bool tls = false;
        long timeout = 60;
        void *file = nullptr;  // an open FILE*
        qint64 size = 0;
    };

public:
    // The sockets libcurl has open, so that closing the program can cut them at once.
    class Sockets {
    public:
        void add(int fd);
        void remove(int fd);
        void cutAll();

    private:
        std::mutex m_mutex;
        std::set<int> m_open;
    };

private:
    void post(int state, int error = 0);
    void runSend(const SendJob &job);
    int sendFile(const SendJob &job, Outcome *outcome);
    void runQuit();
    void joinWorker();

    int m_accessType = 0;
    int m_protocol = 2;
    QString m_host;
    int m_port = 21;
    QString m_user;
    QString m_password;
    int m_timeout = 60;
    bool m_tls = false;
    QString m_caFile;

    std::thread m_worker;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_abandon{false};
    Sockets m_sockets;
    void *m_curl = nullptr;  // the open connection, kept until QUIT; touched by one worker at a time
};

// "host", "host:port", "[v6]:port", each optionally after "ftps://" (explicit TLS) or "ftp://";
// the port is 21 when none is given. False when the port is not a number from 1 to 65535.
bool splitHostPort(const QString &server, QString *host, int *port, bool *tls = nullptr);
