#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throw-away home, configuration, state and data folder for one test: HOME, XDG_CONFIG_HOME,
// XDG_STATE_HOME and XDG_DATA_HOME point into a temporary folder while it lives, and are put back afterwards.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome &) = delete;
    ScratchHome &operator=(const ScratchHome &) = delete;

    QString home() const;       // no trailing separator
    QString configDir() const;  // no trailing separator
    QString settingsFile() const;
    QString stateDir() const;  // no trailing separator
    QString dataDir() const;   // no trailing separator: the station archive's default folder is in it
    QString path(const QString &relative) const;  // a path inside the scratch folder

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
    QByteArray m_oldState;
    bool m_hadConfig;
    bool m_hadState;
    QByteArray m_oldData;
    bool m_hadData;
};
