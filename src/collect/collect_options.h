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
    bool eraseAfterUpload = false;  // the erase waits for the server to hold the whole file
    bool json = false;
    bool quiet = false;
    int retries = 2;        // extra rounds of re-sends before a silent logger is given up
    int stallSeconds = 30;  // longest silence from a logger before it is given up
    QString passwordFile;   // the FTP password's file; empty: the service's credential or the settings
    bool listPorts = false; // print the serial devices present instead of collecting
    bool newOnly = false;   // read only the records the station archive does not hold yet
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

// The FTP password for an unattended run, from a file of the operator's: its first line, exactly,
// without the line's end. False with `error` set when the file cannot be used: it cannot be read,
// holds no password, or other users may read it.
bool readPasswordFile(const QString &path, QString *password, QString *error);

// The file a systemd service's "LoadCredential=ftp-password:..." hands over, or the empty text
// when the run has no such credential.
QString credentialPasswordFile();
