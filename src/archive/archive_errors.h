#pragma once

#include <QString>

class QSqlError;

// What an SQLite failure means for the operator: a locked archive, a damaged one, a full disk ...
// each named with the archive's path.
enum class ArchiveProblem { None, Locked, Damaged, DiskFull, ReadOnly, CannotOpen, Other };

ArchiveProblem archiveProblem(const QSqlError &error);
QString archiveErrorText(const QString &path, const QSqlError &error);
