#pragma once

#include <QByteArray>
#include <QStringList>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// A journal that a downloaded set has not been saved yet: where it is, the logger it came from,
// when the download started and how many records it holds.
struct JournalInfo {
    QString path;
    QString loggerId;
    QDateTime started;
    int records = 0;
    bool complete = false;  // the download got every record the logger had; else it broke off
    int firstIndex = 0;     // the logger's index of the journal's first record (new logs only)
};

// The records of a download on disk as they arrive, so that a crash, a power cut or a lost cable
// loses none of them. A journal is a log file (one record a line, CR LF), so it reads back as one.
// It lives in the program's state folder, named for the logger and the start of the download:
//   $XDG_STATE_HOME/logger-utility/journal_<logger ID>_<yyyyMMdd-HHmmss>.csv
// and, once the download got every record the logger had, ".complete.csv" instead of ".csv". A
// download of the new logs only, which begins at the logger's record k, has ".from<k>" before those.
// Records are written in batches: at least once a second and whenever a batch has grown large;
// complete() writes the rest and forces file and folder to the disk. The folder is the user's alone
// (0700), the files too (0600). After a failed write the journal keeps the whole lines it held
// before that write and takes nothing more; failed() and error() say so at once.
// An open journal holds an exclusive lock on its file (flock), so that a second instance of the
// program, window or collector, never offers, continues or deletes a journal still being written.
class DownloadJournal : public QObject {
    Q_OBJECT
public:
    static constexpr int FlushIntervalMs = 1000;
    static constexpr qsizetype FlushBytes = 64 * 1024;

    explicit DownloadJournal(QObject *parent = nullptr);
    ~DownloadJournal() override;

    // The state folder, ending with a separator; it is not created here.
    static QString folder();
    // The journals in the state folder, newest first; those another journal object holds open (in
    // this or another process) are left out.
    static QList<JournalInfo> pending();
    // What a journal file holds; nothing when the path is not a journal's. Records counts the whole
    // records in it: lines ended by a line end, and a last line that ends with "#".
    static std::optional<JournalInfo> describe(const QString &path);
    // The records of a journal file, as they are read back; a torn last line is left out.
    static std::optional<QStringList> readRecords(const QString &path);

    // Starts a new journal for this logger. False when the folder or file cannot be made (error()).
    bool start(const QString &loggerId, const QDateTime &started, int firstIndex = 0);
    // Continues a journal; it holds the records readRecords() gives (a torn last line is cut, a
    // last record without its line end gets one). False when it cannot be opened or another
    // journal object holds it.
    bool reopen(const JournalInfo &info);
    void append(const QString &record);
    // Writes what is waiting and forces file and folder to the disk. True when every record appended
    // since the start is in the file, the file is still the one at path(), and the lock is held.
    bool complete();
    // Writes what is waiting and lets the file go; the file stays.
    void close();
    // Renames the file to say whether the download got every record the logger had. The name is
    // only a label: a rename that fails changes nothing else, and complete() makes it durable.
    void setComplete(bool complete);
    bool isComplete() const;
    // Deletes the file. Only the downloaded set calls it: once a log file has been read back and
    // found to hold exactly this journal's records, or when the operator agreed to lose them.
    void remove();

    bool isOpen() const { return m_fd >= 0; }
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    QString loggerId() const { return m_loggerId; }
    int records() const { return m_records; }

Q_SIGNALS:
    // A write failed: the journal holds what it held before and takes nothing more.
    void writeFailed(const QString &error);

private:
    bool flush();
    void fail(const QString &what, int error);
    bool openFolder();
    bool syncFolder();
    bool stillLinked() const;

    QTimer m_flushTimer;
    QString m_path;
    QString m_loggerId;
    int m_fd = -1;
    QByteArray m_pending;  // whole lines not yet written
    qint64 m_written = 0;  // bytes of whole lines in the file
    int m_records = 0;     // records appended and not lost to a failure
    QString m_error;
};
