/*
 * Wraps each asynchronous PasswordKeeper request in a blocking call for tests. A QSignalSpy is
 * attached before the request starts, then the event loop runs until the matching done signal
 * arrives or 30 seconds pass.
 */
#include "support/keyring_calls.h"

#include <QSignalSpy>

PasswordKeeper::Read readNow(PasswordKeeper &keeper, QString *password)
{
    // The spy exists before startRead runs, so a readDone emitted from inside startRead is still
    // recorded.
    QSignalSpy spy(&keeper, &PasswordKeeper::readDone);
    keeper.startRead();
    // On a timeout the result is Unavailable and *password is left as the caller passed it.
    if (!spy.wait(30000))
        return PasswordKeeper::Read::Unavailable;
    *password = spy.at(0).at(1).toString();
    return spy.at(0).at(0).value<PasswordKeeper::Read>();
}

bool writeNow(PasswordKeeper &keeper, const QString &password)
{
    QSignalSpy spy(&keeper, &PasswordKeeper::writeDone);
    keeper.startWrite(password);
    return spy.wait(30000) && spy.at(0).at(0).toBool();
}

bool removeNow(PasswordKeeper &keeper)
{
    QSignalSpy spy(&keeper, &PasswordKeeper::removeDone);
    keeper.startRemove();
    return spy.wait(30000) && spy.at(0).at(0).toBool();
}
