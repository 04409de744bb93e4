#pragma once

#include <QObject>
#include <QString>

// Where the FTP password is kept: the system keyring when one answers. Every operation is
// asynchronous and answers with a signal on the keeper's own thread; nothing waits for a keyring,
// which may take seconds, ask the user, or never answer at all.
class PasswordKeeper : public QObject {
    Q_OBJECT
public:
    enum class Read { Found, NotFound, Unavailable };

    using QObject::QObject;

    virtual void startRead() = 0;
    virtual void startWrite(const QString &password) = 0;
    virtual void startRemove() = 0;

Q_SIGNALS:
    void readDone(PasswordKeeper::Read result, const QString &password);
    void writeDone(bool stored);
    void removeDone(bool removed);
};

// No keyring at all: everything stays in the settings file.
class NoKeyring final : public PasswordKeeper {
    Q_OBJECT
public:
    using PasswordKeeper::PasswordKeeper;
    void startRead() override;
    void startWrite(const QString &) override;
    void startRemove() override;
};

// The desktop's Secret Service, through QtKeychain, on a keyring thread: a keyring call can block
// (starting a session bus, a keyring that never answers), and a job that ends after its asker is
// gone must still find a live object to report to (the jobs live on that thread until they end).
// The thread starts at the first operation, so a run that never needs the password never touches
// the keyring.
class SystemKeyring final : public PasswordKeeper {
    Q_OBJECT
public:
    static inline const QString Service = QStringLiteral("logger-utility");
    static inline const QString Key = QStringLiteral("ftp-password");

    explicit SystemKeyring(QObject *parent = nullptr);
    ~SystemKeyring() override;

    void startRead() override;
    void startWrite(const QString &password) override;
    void startRemove() override;

private:
    QObject *worker();

    QObject *m_worker = nullptr;  // lives on the keyring thread and runs the jobs there
};
