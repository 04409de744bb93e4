#pragma once

#include "archive/log_file_import.h"
#include "collect/logger_collection.h"

#include <QByteArray>
#include <QList>

// The collector's words: one JSON object per logger, a plain line per logger, and the progress
// shown while the collections run; with --archive-only the same for each log file imported.
QByteArray resultJson(const CollectResult &result);
QString resultLine(const CollectResult &result);
QString phaseLine(const QString &port, LoggerCollection::Phase phase, const LoggerCollection &collection);
// One terminal line for every collection: port, phase and a bar of the records downloaded.
QString progressBar(const QList<LoggerCollection *> &collections, int width);

QByteArray importJson(const FileImportResult &result);
QString importLine(const FileImportResult &result);
// The import's totals on one line, and what stopped it.
QString importSummaryLine(const FolderImportSummary &summary);
QString importProgressLine(const FolderImportProgress &progress);
// One terminal line: a bar of the files done and the logs added so far.
QString importProgressBar(const FolderImportProgress &progress, int width);
