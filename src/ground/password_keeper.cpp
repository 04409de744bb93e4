#include "ground/password_keeper.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

void NoKeyring::startRead()
{
    QTimer::singleShot(0, this, [this] { Q_EMIT readDone(Read::Unavailable, QString()); });
}

void NoKeyring::startWrite(const QString &)
{
    QTimer::singleShot(0, this, [this] { Q_EMIT writeDone(false); });
}

void NoKeyring::startRemove()
{
    QTimer::singleShot(0, this, [this] { Q_EMIT removeDone(false); });
}

namespace {

// Whether the Secret Service's default keyring is there and locked. Asked on the keyring thread,
// only after a keyring has answered, so the session bus is known to be there.
bool defaultKeyringLocked()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    get.setAutoStartService(false);  // a keyring that is not running holds nothing locked
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage
        && reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// Runs the keychain jobs on the keyring thread. A job deletes itself when it ends, however late;
// its answer goes out as a signal, which reaches the keeper only while the keeper exists.
class KeyringWorker : public QObject {
    Q_OBJECT
public:
    void read()
    {
        auto *job = new QKeychain::ReadPasswordJob(SystemKeyring::Service);
        job->setKey(SystemKeyring::Key);
        connect(job, &QKeychain::Job::finished, this, [this, job] {
            switch (job->error()) {
            case QKeychain::NoError: Q_EMIT readDone(int(PasswordKeeper::Read::Found), job->textData()); break;
            case QKeychain::EntryNotFound:
                // A keyring whose unlock prompt was cancelled says "not found" too, though it may
                // hold the password: that is no answer, and no default may be put in its place.
                Q_EMIT readDone(int(defaultKeyringLocked() ? PasswordKeeper::Read::Unavailable
                                                           : PasswordKeeper::Read::NotFound),
                                QString());
                break;
            default: Q_EMIT readDone(int(PasswordKeeper::Read::Unavailable), QString()); break;
            }
        });
        job->start();
    }

    void write(const QString &password)
    {
        auto *job = new QKeychain::WritePasswordJob(SystemKeyring::Service);
        job->setKey(SystemKeyring::Key);
        job->setTextData(password);
        connect(job, &QKeychain::Job::finished, this,
                [this, job] { Q_EMIT writeDone(job->error() == QKeychain::NoError); });
        job->start();
    }

    void remove()
    {
        auto *job = new QKeychain::DeletePasswordJob(SystemKeyring::Service);
        job->setKey(SystemKeyring::Key);
        connect(job, &QKeychain::Job::finished, this, [this, job] {
            Q_EMIT removeDone(job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
        });
        job->start();
    }

Q_SIGNALS:
    void readDone(int result, const QString &password);
    void writeDone(bool stored);
    void removeDone(bool removed);
};

// One keyring thread for the whole run: the keychain library runs its jobs one after another
// through a single queue bound to the thread that first used it.
QThread *keyringThread()
{
    static QThread *thread = [] {
        auto *t = new QThread;
        t->setObjectName(QStringLiteral("keyring"));
        t->start();
        // At the end of the program; a keyring call stuck in a blocking step must not hold it up,
        // and is then left to the end of the process.
        qAddPostRoutine([] {
            thread->quit();
            if (thread->wait(500))
                delete thread;
        });
        return t;
    }();
    return thread;
}

}  // namespace

SystemKeyring::SystemKeyring(QObject *parent) : PasswordKeeper(parent) {}

SystemKeyring::~SystemKeyring()
{
    // Jobs still running end on the keyring thread, and their answers go nowhere.
    if (m_worker)
        m_worker->deleteLater();
}

QObject *SystemKeyring::worker()
{
    if (m_worker)
        return m_worker;
    auto *worker = new KeyringWorker;
    worker->moveToThread(keyringThread());
    connect(worker, &KeyringWorker::readDone, this,
            [this](int result, const QString &password) { Q_EMIT readDone(Read(result), password); });
    connect(worker, &KeyringWorker::writeDone, this, &PasswordKeeper::writeDone);
    connect(worker, &KeyringWorker::removeDone, this, &PasswordKeeper::removeDone);
    m_worker = worker;
    return m_worker;
}

void SystemKeyring::startRead()
{
    auto *w = static_cast<KeyringWorker *>(worker());
    QMetaObject::invokeMethod(w, [w] { w->read(); }, Qt::QueuedConnection);
}

void SystemKeyring::startWrite(const QString &password)
{
    auto *w = static_cast<KeyringWorker *>(worker());
    QMetaObject::invokeMethod(w, [w, password] { w->write(password); }, Qt::QueuedConnection);
}

void SystemKeyring::startRemove()
{
    auto *w = static_cast<KeyringWorker *>(worker());
    QMetaObject::invokeMethod(w, [w] { w->remove(); }, Qt::QueuedConnection);
}

#include "password_keeper.moc"
