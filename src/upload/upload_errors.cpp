#include "upload/upload_errors.h"

#include <curl/curl.h>

QString transferErrorMessage(int error)
{
    using namespace TransferError;
    switch (error) {
    case CannotConnect: return QStringLiteral("Unable to connect to remote host");
    case Disconnected: return QStringLiteral("The computer has been disconnected from the network");
    case CannotOpenHandle: return QStringLiteral("Unable to open internet handle");
    case CannotOpenUrl: return QStringLiteral("Unable to open URL");
    case MalformedUrl: return QStringLiteral("URL is malformed");
    case NoRemoteComputer: return QStringLiteral("No remote computer is specified");
    case RequestIncomplete: return QStringLiteral("Unable to complete request");
    case FtpCommandFailed: return QStringLiteral("FTP command failed");
    case TimedOut: return QStringLiteral("Request timed out");
    case InvalidArgument: return QStringLiteral("Invalid operation  argument");
    case StillExecuting: return QStringLiteral("Still executing last request");
    case IncorrectUser: return QStringLiteral("Incorrect User name");
    case InvalidOperation: return QStringLiteral("Invalid operation");
    case IncorrectPassword: return QStringLiteral("Incorrect password");
    case CannotConnectAtAll: return QStringLiteral("Cannot connect");
    case ConnectionDropped: return QStringLiteral("Connection dropped");
    case CertificateNotTrusted: return QStringLiteral("The server's certificate is not trusted");
    default: return QStringLiteral("Login failure");
    }
}

// How libcurl's results map onto the operator's messages:
//   couldn't resolve the host (6), couldn't connect (7)  -> "Unable to connect to remote host"
//   timed out (28)                                        -> "Request timed out"
//   login denied (67)                                     -> "Login failure" (FTP does not say
//                                                            whether the user or the password was wrong)
//   URL malformed (3)                                     -> "URL is malformed"
//   folder refused, upload refused, quote failed (9, 25, 21) -> "FTP command failed"
//   sending or receiving broke off, nothing came (55, 56, 52) -> "Connection dropped"
//   libcurl could not start (2)                           -> "Unable to open internet handle"
//   no TLS, a failed handshake, an authority file that cannot be read (64, 35, 77)
//                                                         -> "Cannot connect"
//   a certificate that does not check out (60, 83, 90, 91) -> "The server's certificate is not trusted"
//   anything else                                         -> "Unable to complete request"
int transferErrorFromCurl(int curlCode)
{
    using namespace TransferError;
    switch (curlCode) {
    case CURLE_OK: return None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return CannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return TimedOut;
    case CURLE_LOGIN_DENIED: return LoginFailure;
    case CURLE_URL_MALFORMAT: return MalformedUrl;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR: return FtpCommandFailed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return ConnectionDropped;
    case CURLE_FAILED_INIT: return CannotOpenHandle;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE: return CannotConnectAtAll;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return CertificateNotTrusted;
    default: return RequestIncomplete;
    }
}
