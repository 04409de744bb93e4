#pragma once

#include "collect/collect_options.h"
#include "collect/unattended_operator.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "logs/log_store.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class Clock;
class FileUpload;
class FtpPassword;
class FtpTransfer;
class LoggerSession;
class SetArchive;
class SerialComPort;

// What became of one logger.
struct CollectResult {
    QString port;
    QString id;
    QString firmware;
    std::optional<qint64> clockDriftSeconds;  // logger minus PC, to the minute the logger tells
    bool clockSet = false;
    int records = 0;
    int resumedFrom = 0;  // records taken from an earlier run's journal
    int firstIndex = 0;   // the logger's index of the set's first record (new logs only)
    QString newLogs;      // what --new-only did: where it read from, or why it read everything
    bool archived = false;
    QString archiveError;  // why the set is not in the station archive
    QString file;
    bool erased = false;
    bool uploaded = false;
    bool uploadUnchecked = false;  // the server took the file but cannot tell its size
    QString error;  // empty when the logger was collected

    bool ok() const { return error.isEmpty(); }
};

// Collects one logger: status scan, optional clock set, download, log file saved and read back,
// then optional erase and upload. It drives the same logger conversation as the window, through
// the control state and an operator that answers for nobody at the keyboard. Many collections run
// side by side on one event loop; each has its own port, store and conversation.
class LoggerCollection : public QObject {
    Q_OBJECT
public:
    // Erase: the logger is asked again for its identity and count, and erased only when it holds
    // exactly the set saved; records logged while the set was downloaded are collected first.
    enum class Phase { Scan, SyncClock, Download, Save, Erase, Upload, Done };

    // `device` is the path to open; `port` is how the operator named it.
    // `password` keeps the FTP password in `settings`, which outlives the collection; it is asked
    // only when an upload is due.
    LoggerCollection(QString port, QString device, const CollectOptions &options, const AppSettings &settings,
                     const Clock &clock, FtpPassword *password = nullptr, QObject *parent = nullptr);
    ~LoggerCollection() override;

    void start();

    Phase phase() const { return m_phase; }
    const CollectResult &result() const { return m_result; }
    int recordsDone() const;
    int recordsTotal() const { return m_store.count(); }

    // Where the set goes besides its log file; set before start(). The collections of one run share it.
    SetArchive *archive = nullptr;

    // Longest time without a sign of life from the logger before the collection is given up. It
    // watches the logger only: the upload is bounded by the transfer's request time-out.
    int stallTimeoutMs = 30'000;

Q_SIGNALS:
    void phaseChanged(LoggerCollection::Phase phase);
    void finished();

private:
    void onControlsChanged();
    void scanned();
    void startDownload();
    void resumeFromJournal();
    void downloaded();
    void save();
    bool readBack(QString *why);
    void startErase();
    void startUpload();
    void sendFile();
    void enter(Phase phase);
    static bool talksToLogger(Phase phase);
    static QString noPasswordText(const QString &why);
    static QString cause(QString text);
    QString writeFailure() const;
    void fail(const QString &reason);
    QString portFailure() const;
    void finish();

    CollectOptions m_options;
    const AppSettings &m_shared;
    AppSettings m_settings;
    const Clock &m_clock;
    FtpPassword *m_password;
    QString m_device;
    UnattendedOperator m_op;
    LogStore m_store;
    MainControls m_controls;
    std::unique_ptr<SerialComPort> m_port;
    std::unique_ptr<LoggerSession> m_session;
    std::unique_ptr<FtpTransfer> m_transfer;
    std::unique_ptr<FileUpload> m_upload;
    QTimer m_stall;
    QTimer m_passwordWait;  // runs while the upload waits for the keyring
    Phase m_phase = Phase::Scan;
    bool m_sent = false;  // the file has gone to the upload
    QString m_ownFile;    // the log file this collection wrote; only this one may be written over
    int m_rounds = 0;     // downloads of records logged during the collection
    QString m_progress;   // what the conversation last showed; the stall timer restarts when it moves
    CollectResult m_result;
};

// The device a PORT argument names: "COMn" through the settings' port map, anything else as given.
QString collectDevice(const QString &port, const AppSettings &settings);
