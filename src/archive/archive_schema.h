#pragma once

#include <QStringList>

// The archive's tables, by version. The database's user_version says which version a file holds;
// opening a file of an older version runs every step from there on, each in a transaction of its
// own, so that a file is always at one version or the next. A step is never changed once
// released: a change to the tables is a new step.
constexpr int kArchiveSchemaVersion = 2;

// The statements that take a database from `version` to `version + 1` (0 is an empty file).
QStringList archiveSchemaStep(int version);
