#pragma once

#include <QString>

// Where the FTP password is kept. The system keyring when one answers; otherwise the settings
// file (readable by its owner only) keeps it.
class PasswordKeeper {
public:
    enum class Read { Found, NotFound, Unavailable };

    virtual ~PasswordKeeper() = default;
    virtual Read read(QString *password) = 0;
    // False when no keyring took it.
    virtual bool write(const QString &password) = 0;
};

// No keyring at all: everything stays in the settings file.
class NoKeyring final : public PasswordKeeper {
public:
    Read read(QString *) override { return Read::Unavailable; }
    bool write(const QString &) override { return false; }
};

// The desktop's Secret Service, through QtKeychain. Each call waits for the keyring's answer.
class SystemKeyring final : public PasswordKeeper {
public:
    static inline const QString Service = QStringLiteral("logger-utility");
    static inline const QString Key = QStringLiteral("ftp-password");

    Read read(QString *password) override;
    bool write(const QString &password) override;
    bool remove();
};
