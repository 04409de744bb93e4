/*
 * Resolves the archive path from the settings file or the per-user data folder. Each return
 * carries either a path or a reason it cannot be used, never both.
 */
#include "archive/archive_path.h"

#include "ground/ini_file.h"
#include "ground/user_folders.h"
#include "ground/settings_file.h"

#include <QDir>

QString defaultArchivePath()
{
    return userFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("logger-utility/archive.sqlite");
}

ArchiveLocation archiveLocation()
{
    QString set = ReadSetting(QString::fromLatin1(kArchiveSection), QString::fromLatin1(kArchivePathKey));
    // An unset or empty setting is not an error: the default path is used.
    if (set.isEmpty())
        return {defaultArchivePath(), {}};
    // The settings file keeps at most this many characters of a value: a longer path would come
    // back cut, and name another file.
    if (set.size() >= IniFile::MaxValueLength)
        return {{},
                QStringLiteral("The archive path in the settings file is %1 characters or longer, and may have "
                               "been cut short; give a shorter path in [%2] %3=.")
                    .arg(IniFile::MaxValueLength)
                    .arg(QString::fromLatin1(kArchiveSection), QString::fromLatin1(kArchivePathKey))};
    // Only "~" alone or "~/..." is expanded, so ~/arc.sqlite becomes the home folder plus
    // /arc.sqlite; ~other stays as written and is refused as relative below.
    if (set == QLatin1String("~") || set.startsWith(QLatin1String("~/")))
        set = QDir::homePath() + set.mid(1);
    if (QDir::isRelativePath(set))
        return {{},
                QStringLiteral("The archive path \"%1\" in the settings file is not a full path; give one that "
                               "starts with / in [%2] %3=.")
                    .arg(set, QString::fromLatin1(kArchiveSection), QString::fromLatin1(kArchivePathKey))};
    // cleanPath folds doubled slashes and "..", so /srv//a/../b.sqlite becomes /srv/b.sqlite.
    return {QDir::cleanPath(set), {}};
}
