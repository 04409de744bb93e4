#pragma once

#include <QString>

// One of the user's base folders ($XDG_CONFIG_HOME, $XDG_STATE_HOME, $XDG_DATA_HOME): the
// variable's value when it is an absolute path, else `fallback` under the home folder (".config",
// ".local/state", ".local/share"). Ends with a separator.
QString userFolder(const char *variable, const QString &fallback);
