#pragma once

#include <QString>

// The folder of a chosen file, up to and including its last separator. Empty when that separator
// is the path's first character; the whole path when it has none.
QString folderOfPath(const QString &path);

// Whether a path holds two or more dots anywhere, folder names included: such names are refused.
bool hasTwoDots(const QString &path);
