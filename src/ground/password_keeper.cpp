#include "ground/password_keeper.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

// Runs a keychain job to its end; a keyring that does not answer in time counts as none.
bool finish(QKeychain::Job &job)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    if (!done)
        loop.exec();
    return done;
}

}  // namespace

PasswordKeeper::Read SystemKeyring::read(QString *password)
{
    QKeychain::ReadPasswordJob job(Service);
    job.setKey(Key);
    if (!finish(job))
        return Read::Unavailable;
    switch (job.error()) {
    case QKeychain::NoError:
        *password = job.textData();
        return Read::Found;
    case QKeychain::EntryNotFound: return Read::NotFound;
    default: return Read::Unavailable;
    }
}

bool SystemKeyring::write(const QString &password)
{
    QKeychain::WritePasswordJob job(Service);
    job.setKey(Key);
    job.setTextData(password);
    return finish(job) && job.error() == QKeychain::NoError;
}

bool SystemKeyring::remove()
{
    QKeychain::DeletePasswordJob job(Service);
    job.setKey(Key);
    return finish(job) && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
}
