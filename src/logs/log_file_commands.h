#pragma once

#include <QString>

#include <functional>
#include <optional>

class Clock;
class LoggerSession;
class LogStore;
class MainControls;
class Operator;
struct AppSettings;

// Opening a log file into the store, and starting a new, empty log set.
class LogFileCommands {
public:
    LogFileCommands(Operator &op, const Clock &clock, AppSettings &settings, LogStore &store,
                    MainControls &controls, LoggerSession &session);

    void OpenFile_Click();
    void LoadMenuItem_Click() { OpenFile_Click(); }
    void NewButton_Click();

    // Told of each log file the operator opened, once it is in the store.
    std::function<void(const QString &path)> fileOpened;

    // Reads a log file into the store as Open does, the upload name built for `loggerId`. False
    // when the file could not be opened (nothing changed then).
    bool LoadLogFile(const QString &path, const QString &loggerId);
    // The store holds a set of `count` records of this logger, read from the disk: the count, the
    // buttons and the upload name follow.
    // Without a logger, the upload name stays as it was.
    void showLoadedSet(int count, const std::optional<QString> &loggerId);

private:
    Operator &m_op;
    const Clock &m_clock;
    AppSettings &m_settings;
    LogStore &m_store;
    MainControls &m_controls;
    LoggerSession &m_session;
};
