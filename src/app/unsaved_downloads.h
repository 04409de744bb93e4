#pragma once

#include "logs/download_journal.h"

#include <QList>
#include <QString>

#include <functional>

class LogFileCommands;
class LoggerSession;
class MainControls;
class Operator;
struct AppSettings;

// The downloads whose records were never saved to a log file: the journals they left, for the
// operator to recover into the window, save to a file, or delete. What the Unsaved downloads
// window does, without the window.
//
// A journal leaves the list only through a save that reads back as exactly its records, or
// through Delete, which asks first and names what is lost. A journal another running program
// holds (a download under way) is not listed and cannot be touched.
class UnsavedDownloads {
public:
    UnsavedDownloads(Operator &op, AppSettings &settings, LoggerSession &session, LogFileCommands &files,
                     MainControls &controls, std::function<bool()> mayLeaveSet);

    // The journals that hold records, newest first.
    static QList<JournalInfo> list();
    // One line for the operator: "57 logs from logger 60001, downloaded Sunday, 1 March 2026 at
    // 12:00, complete".
    static QString describe(const JournalInfo &info);

    // At the start: when a download was left unsaved since the last start, one question names how
    // many sets wait and offers the list. Older ones are not asked about again: the File menu
    // shows them.
    void offerAtStart();

    // Loads the set into the window, as the download it was (a later download of the same logger
    // continues it). True when it was loaded.
    bool recover(const JournalInfo &info);
    // Writes the set to a log file the operator chooses; once the file reads back as exactly the
    // journal's records, the journal goes. True when saved.
    bool save(const JournalInfo &info);
    // Asks, naming the count, and deletes the journal: its records are lost. True when deleted.
    bool remove(const JournalInfo &info);

private:
    static QString startMark();

    Operator &m_op;
    AppSettings &m_settings;
    LoggerSession &m_session;
    LogFileCommands &m_files;
    MainControls &m_controls;
    std::function<bool()> m_mayLeaveSet;
};
