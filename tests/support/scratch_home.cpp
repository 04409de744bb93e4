/*
 * Points HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_DATA_HOME into a QTemporaryDir for as long
 * as one ScratchHome lives. The constructor saves each old value, and whether each XDG variable
 * was set at all, before overwriting them. The destructor puts them back. Every path getter is
 * built from the temporary folder's path, so getters and environment always agree.
 */
#include "scratch_home.h"

#include <QDir>

// The initializers read the environment before the body overwrites it. m_dir is declared first, so
// the temporary folder already exists when the body runs.
ScratchHome::ScratchHome()
    : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_oldState(qgetenv("XDG_STATE_HOME")), m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
      m_hadState(qEnvironmentVariableIsSet("XDG_STATE_HOME")), m_oldData(qgetenv("XDG_DATA_HOME")),
      m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    // Only the home folder is created; the config, state and data folders are only named, for the
    // code under test to make.
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateDir()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir()));
}

ScratchHome::~ScratchHome()
{
    // The destructor body runs before m_dir is destroyed, so the variables are put back before the
    // folder they point into is removed. An XDG variable that was absent before is unset again
    // rather than set to empty.
    qputenv("HOME", m_oldHome);
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (m_hadState)
        qputenv("XDG_STATE_HOME", m_oldState);
    else
        qunsetenv("XDG_STATE_HOME");
    if (m_hadData)
        qputenv("XDG_DATA_HOME", m_oldData);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString ScratchHome::home() const { return m_dir.path() + QStringLiteral("/home"); }
QString ScratchHome::configDir() const { return m_dir.path() + QStringLiteral("/config"); }
QString ScratchHome::settingsFile() const { return configDir() + QStringLiteral("/REVIROV.ini"); }
QString ScratchHome::path(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
QString ScratchHome::stateDir() const { return m_dir.path() + QStringLiteral("/state"); }
QString ScratchHome::dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
