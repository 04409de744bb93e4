#pragma once

#include "collect/logger_collection.h"

#include <QByteArray>
#include <QList>

// The collector's words: one JSON object per logger, a plain line per logger, and the progress
// shown while the collections run.
QByteArray resultJson(const CollectResult &result);
QString resultLine(const CollectResult &result);
QString phaseLine(const QString &port, LoggerCollection::Phase phase, const LoggerCollection &collection);
// One terminal line for every collection: port, phase and a bar of the records downloaded.
QString progressBar(const QList<LoggerCollection *> &collections, int width);
