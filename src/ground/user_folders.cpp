#include "ground/user_folders.h"

#include <QDir>

QString userFolder(const char *variable, const QString &fallback)
{
    QString folder = qEnvironmentVariable(variable);
    // An empty or relative value is not used: "cfg" gives the home folder plus "/.config".
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        folder = QDir::homePath() + QLatin1Char('/') + fallback;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
