#pragma once

#include <QString>

class MainControls;
class Operator;
struct AppSettings;

// The window's commands on the station archive, without the window: a folder of log files
// imported, and a log file just opened offered to it. Each opens the archive for its own work
// and lets it go again, so that another program may write to it in between.
class ArchiveCommands {
public:
    ArchiveCommands(Operator &op, const AppSettings &settings, MainControls &controls)
        : m_op(op), m_settings(settings), m_controls(controls)
    {
    }

    // "Import Log Folder…": asks for a folder (starting in the data folder), imports its log files
    // with the progress shown, to be stopped between files, then tells what was done.
    void ImportLogFolder_Click();

    // After a log file was opened: when its name gives the logger and the archive lacks some of its
    // logs, asks whether to add them. Nothing is asked when the archive holds them all; an archive
    // that cannot be used, or a file it cannot take, gets a note on the status line only.
    void offerOpenedFile(const QString &path);

private:
    void note(const QString &text);

    Operator &m_op;
    const AppSettings &m_settings;
    MainControls &m_controls;
};
