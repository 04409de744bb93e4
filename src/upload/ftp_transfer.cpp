#include "upload/ftp_transfer.h"

#include "upload/upload_errors.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::once_flag curlReady;

struct Callbacks {
    std::function<void(int)> post;
    const std::atomic<bool> *abandon = nullptr;
    FtpTransfer::Sockets *sockets = nullptr;
    bool connecting = false;
    bool connected = false;
    // No progress for `timeout` ends the operation: libcurl's own time-outs do not cover every
    // wait (the server's reply after the data, for one).
    std::chrono::seconds timeout{60};
    std::chrono::steady_clock::time_point lastProgress;
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    bool timedOut = false;
    // The last command said to the server (its first word only for PASS), and whether a STOR was
    // said since the last reset: a failed upload cleans up only after a store began.
    QByteArray lastCommand;
    bool storeSaid = false;

    void restartWatch()
    {
        lastProgress = std::chrono::steady_clock::now();
        lastUp = lastDown = -1;
        timedOut = false;
    }
};

// Stops a transfer when the program closes, and one that has made no progress for too long.
int progress(void *data, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto *cb = static_cast<Callbacks *>(data);
    if (cb->abandon->load())
        return 1;
    const auto now = std::chrono::steady_clock::now();
    if (up != cb->lastUp || down != cb->lastDown) {
        cb->lastUp = up;
        cb->lastDown = down;
        cb->lastProgress = now;
    } else if (now - cb->lastProgress >= cb->timeout) {
        cb->timedOut = true;
        return 1;
    }
    return 0;
}

// Name resolution is done when libcurl asks for the first socket; later ones carry data.
curl_socket_t openSocket(void *data, curlsocktype, curl_sockaddr *address)
{
    auto *cb = static_cast<Callbacks *>(data);
    if (cb->abandon->load())
        return CURL_SOCKET_BAD;
    if (!cb->connecting) {
        cb->connecting = true;
        cb->post(FtpTransfer::Resolved);
        cb->post(FtpTransfer::Connecting);
    }
    const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
    if (fd != CURL_SOCKET_BAD)
        cb->sockets->add(fd);
    return fd;
}

int closeSocket(void *data, curl_socket_t fd)
{
    static_cast<FtpTransfer::Sockets *>(data)->remove(fd);
    return ::close(fd);
}

// Sees each command line libcurl sends; the password's line is never kept.
int watchCommands(CURL *, curl_infotype type, char *data, size_t size, void *userData)
{
    if (type != CURLINFO_HEADER_OUT)
        return 0;
    auto *cb = static_cast<Callbacks *>(userData);
    QByteArray line(data, qsizetype(size));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    const QByteArray verb = line.left(line.indexOf(' ')).toUpper();
    cb->lastCommand = verb == "PASS" ? verb : line;
    if (verb == "STOR")
        cb->storeSaid = true;
    return 0;
}

// Called once the connection is made and the login accepted, before the transfer is asked for.
int prerequest(void *data, char *, char *, int, int)
{
    auto *cb = static_cast<Callbacks *>(data);
    if (!cb->connected) {
        cb->connected = true;
        cb->post(FtpTransfer::Connected);
        cb->post(FtpTransfer::Requesting);
        cb->post(FtpTransfer::RequestSent);
    }
    return CURL_PREREQFUNC_OK;
}

// A file name that goes into a command line of its own.
bool plainName(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return !name.isEmpty();
}

// libcurl's list of command lines, freed with it.
struct CommandList {
    explicit CommandList(std::initializer_list<QByteArray> lines)
    {
        for (const QByteArray &line : lines)
            list = curl_slist_append(list, line.constData());
    }
    ~CommandList() { curl_slist_free_all(list); }
    CommandList(const CommandList &) = delete;
    CommandList &operator=(const CommandList &) = delete;
    curl_slist *list = nullptr;
};

QByteArray encodedPath(const QString &remote)
{
    QByteArray path;
    const QStringList parts = remote.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            path += '/';
        path += QUrl::toPercentEncoding(parts[i]);
    }
    return path;
}

}  // namespace

bool splitHostPort(const QString &server, QString *host, int *port, bool *tls)
{
    QString h = server.trimmed();
    bool secure = false;
    if (h.startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive)) {
        secure = true;
        h = h.mid(7);
    } else if (h.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive)) {
        h = h.mid(6);
    }
    if (h.endsWith(QLatin1Char('/')))
        h.chop(1);
    if (tls)
        *tls = secure;
    QString p;
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        if (close > 0) {
            p = h.mid(close + 1).startsWith(QLatin1Char(':')) ? h.mid(close + 2) : QString();
            h = h.mid(1, close - 1);
        }
    } else if (h.count(QLatin1Char(':')) == 1) {
        p = h.section(QLatin1Char(':'), 1);
        h = h.section(QLatin1Char(':'), 0, 0);
    }
    *host = h;
    *port = 21;
    if (p.isEmpty())
        return true;
    bool ok = false;
    const int n = p.toInt(&ok);
    if (!ok || n < 1 || n > 65535)
        return false;
    *port = n;
    return true;
}

void FtpTransfer::Sockets::add(int fd)
{
    std::lock_guard lock(m_mutex);
    m_open.insert(fd);
}

void FtpTransfer::Sockets::remove(int fd)
{
    std::lock_guard lock(m_mutex);
    m_open.erase(fd);
}

void FtpTransfer::Sockets::cutAll()
{
    // Shut down, not closed: libcurl still owns the numbers, and every wait on them ends at once.
    std::lock_guard lock(m_mutex);
    for (const int fd : m_open)
        ::shutdown(fd, SHUT_RDWR);
}

FtpTransfer::FtpTransfer(QObject *parent) : QObject(parent)
{
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FtpTransfer::~FtpTransfer()
{
    // Closing the program ends a running transfer at once: no waiting for a time-out or a reply.
    m_abandon = true;
    m_sockets.cutAll();
    joinWorker();
    if (m_curl) {
        curl_easy_setopt(static_cast<CURL *>(m_curl), CURLOPT_SERVER_RESPONSE_TIMEOUT, 1L);
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
    }
}

void FtpTransfer::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void FtpTransfer::post(int state, int error)
{
    // The error goes with its state: nothing is read from this object when the state arrives.
    QMetaObject::invokeMethod(this, [this, state, error] { Q_EMIT stateChanged(state, error); }, Qt::QueuedConnection);
}

int FtpTransfer::execute(const QString &operation)
{
    if (m_busy)
        return TransferError::StillExecuting;
    const QString op = operation.trimmed();

    if (op.compare(QLatin1String("QUIT"), Qt::CaseInsensitive) == 0) {
        joinWorker();
        m_busy = true;
        m_worker = std::thread([this] { runQuit(); });
        return TransferError::None;
    }

    if (!op.startsWith(QLatin1String("SEND "), Qt::CaseInsensitive))
        return TransferError::InvalidOperation;
    if (m_protocol != 2)
        return TransferError::InvalidOperation;
    if (m_host.isEmpty())
        return TransferError::NoRemoteComputer;
    // SEND "local"remote
    const QString argument = op.mid(5);
    const qsizetype open = argument.indexOf(QLatin1Char('"'));
    const qsizetype close = argument.lastIndexOf(QLatin1Char('"'));
    if (open != 0 || close <= open)
        return TransferError::InvalidArgument;
    const QString local = argument.mid(1, close - 1);
    const QString remote = argument.mid(close + 1);
    const qsizetype slash = remote.lastIndexOf(QLatin1Char('/'));
    const QString folder = remote.left(slash + 1);
    const QString name = remote.mid(slash + 1);
    if (local.isEmpty() || !plainName(name) || !plainName(temporaryName(name)))
        return TransferError::InvalidArgument;

    // The file is opened here, so libcurl is never handed a file that is not there.
    FILE *file = std::fopen(QFile::encodeName(local).constData(), "rb");
    if (!file)
        return TransferError::RequestIncomplete;
    std::fseek(file, 0, SEEK_END);
    const qint64 size = std::ftell(file);
    std::rewind(file);

    const QString hostPart = m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QLatin1Char(']') : m_host;
    SendJob job;
    // Explicit TLS starts as plain FTP on the same port and asks for TLS at once (AUTH TLS).
    job.folderUrl = "ftp://" + hostPart.toUtf8() + ':' + QByteArray::number(m_port) + '/' + encodedPath(folder);
    job.name = name.toUtf8();
    job.user = m_user.toUtf8();
    job.password = m_password.toUtf8();
    job.tls = m_tls;
    job.caFile = QFile::encodeName(m_caFile);
    job.timeout = m_timeout;
    job.file = file;
    job.size = size;

    joinWorker();
    m_busy = true;
    m_worker = std::thread([this, job] { runSend(job); });
    return TransferError::None;
}

void FtpTransfer::runSend(const SendJob &job)
{
    FILE *file = static_cast<FILE *>(job.file);
    post(Resolving);
    if (!m_curl)
        m_curl = curl_easy_init();
    Outcome outcome;
    const int error = m_curl ? sendFile(job, &outcome) : TransferError::CannotOpenHandle;
    std::fclose(file);
    m_busy = false;
    QMetaObject::invokeMethod(this, [this, outcome] { Q_EMIT uploadEnded(outcome); }, Qt::QueuedConnection);
    if (error == TransferError::None) {
        post(Receiving);
        post(ResponseReceived);
        post(ResponseCompleted);
    } else {
        post(Error, error);
    }
}

namespace {
size_t discardAnswer(char *, size_t size, size_t count, void *) { return size * count; }

bool refusedCertificate(CURLcode result)
{
    return result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_ISSUER_ERROR
        || result == CURLE_SSL_PINNEDPUBKEYNOTMATCH || result == CURLE_SSL_INVALIDCERTSTATUS;
}
}  // namespace

int FtpTransfer::sendFile(const SendJob &job, Outcome *outcome)
{
    CURL *curl = static_cast<CURL *>(m_curl);
    Callbacks callbacks;
    callbacks.post = [this](int state) { post(state); };
    callbacks.abandon = &m_abandon;
    callbacks.sockets = &m_sockets;
    callbacks.timeout = std::chrono::seconds(job.timeout);
    const QByteArray temporary = temporaryName(QString::fromUtf8(job.name)).toUtf8();
    const QByteArray temporaryUrl = job.folderUrl + QUrl::toPercentEncoding(QString::fromUtf8(temporary));
    const QByteArray finalUrl = job.folderUrl + QUrl::toPercentEncoding(QString::fromUtf8(job.name));
    const QString name = QString::fromUtf8(job.name);
    FILE *file = static_cast<FILE *>(job.file);
    char curlError[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    // What the server answers to the size check and the listings is read here, never printed on
    // the program's standard output (which the collector keeps for its results).
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardAnswer);
    curl_easy_setopt(curl, CURLOPT_USERNAME, job.user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, job.password.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // access type 0: straight to the server
    // Closing the program must not wait for a resolver thread that has no answer yet.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    if (job.tls) {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!job.caFile.isEmpty()) {
            // The named authorities are the only ones: the system's folder of authorities would
            // otherwise still vouch for any server.
            curl_easy_setopt(curl, CURLOPT_CAINFO, job.caFile.constData());
            curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        }
    }
    // Every phase is bounded: connecting and logging in, each reply, the data (no byte moved for
    // the whole time-out), and the wait for the final reply (the progress watch). Both above the
    // server's delay before it refuses a login, or a wrong password would read as a time-out.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(job.timeout));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(job.timeout));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(job.timeout));
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &callbacks);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &m_sockets);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, prerequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &callbacks);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &callbacks);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, watchCommands);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &callbacks);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    auto perform = [&]() {
        callbacks.restartWatch();
        curlError[0] = '\0';
        return curl_easy_perform(curl);
    };
    auto failure = [&](CURLcode result) {
        if (callbacks.timedOut)
            return TransferError::TimedOut;
        if (refusedCertificate(result)) {
            outcome->detail = QStringLiteral("%1. If the server's authority is one of its own, name its "
                                             "certificate in CAFile= of [FTP SETTINGS]")
                                  .arg(curlError[0] ? QString::fromUtf8(curlError) : QStringLiteral("no reason given"));
            return TransferError::CertificateNotTrusted;
        }
        return transferErrorFromCurl(result);
    };
    auto store = [&](const QByteArray &url) -> int {
        std::rewind(file);
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READDATA, file);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(job.size));
        const CURLcode result = perform();
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
        return result == CURLE_OK ? TransferError::None : failure(result);
    };
    // The server's own size of what it stored: None when it is the local size (and sizeChecked
    // set), None with sizeChecked clear when the server cannot tell, an error otherwise.
    auto checkSize = [&](const QByteArray &url, const QString &shownName) -> int {
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        const CURLcode result = perform();
        curl_off_t stored = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stored);
        outcome->sizeChecked = false;
        if (result != CURLE_OK) {
            if (result == CURLE_REMOTE_FILE_NOT_FOUND)
                outcome->detail = QStringLiteral("the server does not show %1 after storing it").arg(shownName);
            return failure(result);
        }
        if (stored < 0)
            return TransferError::None;
        if (stored != job.size) {
            outcome->detail = QStringLiteral("the server kept %1 of %2 bytes").arg(qint64(stored)).arg(job.size);
            return TransferError::RequestIncomplete;
        }
        outcome->sizeChecked = true;
        return TransferError::None;
    };
    // Runs command lines after going to the folder; nothing is transferred.
    auto commands = [&](const CommandList &lines) {
        curl_easy_setopt(curl, CURLOPT_URL, job.folderUrl.constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, lines.list);
        const CURLcode result = perform();
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
        return result;
    };
    auto rename = [&] { return commands(CommandList{"RNFR " + temporary, "RNTO " + job.name}); };

    bool keepTemporary = false;  // a complete, checked copy that could not take its name
    int error = store(temporaryUrl);
    const bool storeBegan = callbacks.storeSaid;
    if (error == TransferError::None)
        error = checkSize(temporaryUrl, QString::fromUtf8(temporary));
    if (error == TransferError::None) {
        CURLcode result = rename();
        if (result == CURLE_QUOTE_ERROR && callbacks.lastCommand.startsWith("RNTO")) {
            // Many servers rename onto no file that exists: the old one goes, for a file whose size
            // checked out only. A file the server could not measure never replaces it.
            if (!outcome->sizeChecked) {
                outcome->detail = QStringLiteral("the server would not put the new file over the %1 it has, and "
                                                 "cannot tell the new file's size: the file there was left as it is")
                                      .arg(name);
                error = TransferError::FtpCommandFailed;
            } else if (commands(CommandList{"DELE " + job.name}) != CURLE_OK) {
                outcome->detail = QStringLiteral("the server would not rename the new file to %1, nor delete the "
                                                 "%1 it has: any file of that name was left as it is")
                                      .arg(name);
                error = TransferError::FtpCommandFailed;
            } else if ((result = rename()) != CURLE_OK) {
                outcome->detail = QStringLiteral("the server deleted the old %1 but would not rename the new file: "
                                                 "it is on the server as %2")
                                      .arg(name, QString::fromUtf8(temporary));
                error = failure(result);
                keepTemporary = true;
            } else {
                outcome->replacedOld = true;
            }
        } else if (result == CURLE_QUOTE_ERROR && callbacks.lastCommand.startsWith("RNFR")) {
            // The account may store but not rename at all: the file goes under its name directly,
            // and the server is asked its size there.
            outcome->storedDirectly = true;
            commands(CommandList{"*DELE " + temporary});
            error = store(finalUrl);
            if (error == TransferError::None)
                error = checkSize(finalUrl, name);
            keepTemporary = true;  // gone already; what is under the real name is not ours to delete
        } else if (result != CURLE_OK) {
            error = failure(result);
        }
    }
    if (error != TransferError::None && storeBegan && !keepTemporary && !m_abandon) {
        // No partial file left behind: on the same connection when it is still open, or on a new
        // one (the login was accepted on this one). After a time-out the server may not answer
        // this either: the operator waits a little longer, not a whole time-out again.
        const long bound = std::min(job.timeout, CleanupTimeoutSeconds);
        callbacks.timeout = std::chrono::seconds(bound);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, bound);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, bound);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, bound);
        // A connection that timed out is wedged: the server would not read the DELE there.
        if (error == TransferError::TimedOut)
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        commands(CommandList{"*DELE " + temporary});
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
    }

    // Nothing below may outlive this call.
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
    return error;
}

void FtpTransfer::runQuit()
{
    post(Disconnecting);
    if (m_curl) {
        // A server that never answers QUIT holds nothing up for long.
        curl_easy_setopt(static_cast<CURL *>(m_curl), CURLOPT_SERVER_RESPONSE_TIMEOUT, long(QuitTimeoutSeconds));
        curl_easy_cleanup(static_cast<CURL *>(m_curl));  // says QUIT on an open connection
        m_curl = nullptr;
    }
    m_busy = false;
    post(Disconnected);
}
