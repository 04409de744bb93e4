/*
 * Path helpers for choosing a file: with separator "/", "/data/a.csv" gives the folder "/data/".
 */
#include "logs/path_folder.h"

#include <QDir>

QString folderOfPath(const QString &path)
{
    const qsizetype last = path.lastIndexOf(QDir::separator());
    if (last < 0)
        return path;
    if (last == 0)
        return {};
    return path.left(last + 1);
}

bool hasTwoDots(const QString &path) { return path.count(QLatin1Char('.')) >= 2; }
