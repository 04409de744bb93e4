#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throw-away home and configuration folder for one test: HOME and XDG_CONFIG_HOME point into
// a temporary folder while it lives, and are put back afterwards.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome &) = delete;
    ScratchHome &operator=(const ScratchHome &) = delete;

    QString home() const;       // no trailing separator
    QString configDir() const;  // no trailing separator
    QString settingsFile() const;
    QString path(const QString &relative) const;  // a path inside the scratch folder

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
    bool m_hadConfig;
};
