#pragma once

#include <QString>
#include <QStringList>

// What one run of the collector was asked to do.
struct CollectOptions {
    QStringList ports;      // device paths or "COMn", in the order given
    QString outDir;         // empty: the data folder of the settings file
    bool syncClock = false;
    bool erase = false;
    bool upload = false;
    bool json = false;
    bool quiet = false;
    int retries = 2;        // extra rounds of re-sends before a silent logger is given up
};

// The result of reading the command line: options to run with, or a text to print and the exit
// status to leave with (help and version: 0; a usage error: 2).
struct ParsedCommandLine {
    CollectOptions options;
    bool run = false;
    int exitStatus = 0;
    QString text;
};

ParsedCommandLine parseCollectCommandLine(const QStringList &arguments);
