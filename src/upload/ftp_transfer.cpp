#include "upload/ftp_transfer.h"

#include "upload/upload_errors.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <sys/socket.h>

namespace {

std::once_flag curlReady;

struct Callbacks {
    std::function<void(int)> post;
    const std::atomic<bool> *abandon = nullptr;
    bool connecting = false;
};

// Lets a transfer stop early when the program closes.
int progress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Callbacks *>(data)->abandon->load() ? 1 : 0;
}

// Name resolution is done when libcurl asks for the first socket; later ones carry data.
curl_socket_t openSocket(void *data, curlsocktype, curl_sockaddr *address)
{
    auto *cb = static_cast<Callbacks *>(data);
    if (!cb->connecting) {
        cb->connecting = true;
        cb->post(FtpTransfer::Resolved);
        cb->post(FtpTransfer::Connecting);
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

// Called once the connection is made and the login accepted, before the transfer is asked for.
int prerequest(void *data, char *, char *, int, int)
{
    auto *cb = static_cast<Callbacks *>(data);
    cb->post(FtpTransfer::Connected);
    cb->post(FtpTransfer::Requesting);
    cb->post(FtpTransfer::RequestSent);
    return CURL_PREREQFUNC_OK;
}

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

bool splitHostPort(const QString &server, QString *host, int *port)
{
    QString h = server.trimmed();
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

FtpTransfer::FtpTransfer(QObject *parent) : QObject(parent)
{
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FtpTransfer::~FtpTransfer()
{
    m_abandon = true;  // a transfer still running stops at its next progress call
    joinWorker();
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

void FtpTransfer::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void FtpTransfer::post(int state)
{
    QMetaObject::invokeMethod(this, [this, state] { Q_EMIT stateChanged(state); }, Qt::QueuedConnection);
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
    if (local.isEmpty() || remote.isEmpty())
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
    job.url = "ftp://" + hostPart.toUtf8() + ':' + QByteArray::number(m_port) + '/' + encodedPath(remote);
    job.user = m_user.toUtf8();
    job.password = m_password.toUtf8();
    job.timeout = m_timeout;
    job.file = file;
    job.size = size;

    joinWorker();
    m_busy = true;
    m_lastError = 0;
    m_worker = std::thread([this, job] { runSend(job); });
    return TransferError::None;
}

void FtpTransfer::runSend(const SendJob &job)
{
    FILE *file = static_cast<FILE *>(job.file);
    post(Resolving);
    if (!m_curl)
        m_curl = curl_easy_init();
    CURL *curl = static_cast<CURL *>(m_curl);
    if (!curl) {
        std::fclose(file);
        m_lastError = TransferError::CannotOpenHandle;
        m_busy = false;
        post(Error);
        return;
    }
    Callbacks callbacks{[this](int state) { post(state); }, &m_abandon};
    curl_easy_setopt(curl, CURLOPT_URL, job.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, job.user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, job.password.constData());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(job.size));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // access type 0: straight to the server
    // Both above the server's delay before it refuses a login, or a wrong password would read
    // as a time-out.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(job.timeout));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(job.timeout));
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &callbacks);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, prerequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &callbacks);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &callbacks);

    const CURLcode result = curl_easy_perform(curl);
    std::fclose(file);
    // Nothing below may outlive this call.
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");

    if (result == CURLE_OK) {
        post(Receiving);
        post(ResponseReceived);
        m_busy = false;
        post(ResponseCompleted);
    } else {
        m_lastError = transferErrorFromCurl(result);
        m_busy = false;
        post(Error);
    }
}

void FtpTransfer::runQuit()
{
    post(Disconnecting);
    if (m_curl) {
        curl_easy_cleanup(static_cast<CURL *>(m_curl));  // says QUIT on an open connection
        m_curl = nullptr;
    }
    m_busy = false;
    post(Disconnected);
}
