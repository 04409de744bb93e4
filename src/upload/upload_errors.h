#pragma once

#include <QString>

// Error numbers of the transfer component and the messages the operator sees for them.
namespace TransferError {
constexpr int None = 0;
constexpr int Disconnected = 10;
constexpr int CannotOpenHandle = 35750;
constexpr int CannotOpenUrl = 35751;
constexpr int MalformedUrl = 35752;
constexpr int CannotConnect = 35754;
constexpr int NoRemoteComputer = 35755;
constexpr int RequestIncomplete = 35756;
constexpr int FtpCommandFailed = 35759;
constexpr int TimedOut = 35761;
constexpr int InvalidArgument = 35763;
constexpr int StillExecuting = 35764;
constexpr int IncorrectUser = 35779;
constexpr int IncorrectPassword = 35780;
constexpr int InvalidOperation = 35782;
constexpr int CannotConnectAtAll = 35795;
constexpr int ConnectionDropped = 35877;
constexpr int LoginFailure = 12014;  // outside the table: shown as "Login failure"
// Outside the table too: the server answered, but with a certificate that none of the trusted
// authorities vouches for. It has a message of its own, so that the operator can tell it from a
// server that is not there.
constexpr int CertificateNotTrusted = 12045;
}  // namespace TransferError

// The message for an error number; "Login failure" for any number outside the table.
QString transferErrorMessage(int error);

// A libcurl result as one of the numbers above.
int transferErrorFromCurl(int curlCode);
