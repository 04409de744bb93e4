#pragma once

#include <QString>

// Where the station archive lives: the settings file's
//   [ARCHIVE]
//   Path=/srv/stations/archive.sqlite
// when it is set, else $XDG_DATA_HOME/logger-utility/archive.sqlite (~/.local/share when that is
// unset or relative).
struct ArchiveLocation {
    QString path;     // empty when the setting cannot be used
    QString problem;  // why, for the operator
};

QString defaultArchivePath();
ArchiveLocation archiveLocation();

inline constexpr auto kArchiveSection = "ARCHIVE";
inline constexpr auto kArchivePathKey = "Path";
