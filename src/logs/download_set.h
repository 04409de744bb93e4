#pragma once

#include "logs/download_journal.h"

#include <QObject>
#include <QString>

class LogStore;

// The set of records in the log store and everything that decides whether it is safe: where it
// came from (a download from a logger, or a log file), which logger, the journal that keeps a
// download on the disk (open and locked for as long as the set is), how many records of the store
// belong to it, and whether a log file holds it. It is the one owner of that state: the window,
// the collector and the logger conversation ask it and tell it, and keep no flags of their own.
//
// Its rules:
// - A downloaded record is taken only at the next index of the set (the first not yet held), and
//   goes to the journal as it is taken. Indexes are the logger's: a set of the new logs only
//   begins at the logger's record first() and holds it at the store's entry 0.
// - The journal goes only through savedTo(), when a log file, read back, holds exactly the
//   journal's records (a file that holds anything else leaves the journal where it is), or
//   through discard(), when the operator agreed to lose them.
// - durable() is the test the erase of a logger passes first. A set that begins after the logger's
//   first record needs the station archive too, which holds the records before it: the erase
//   waits until archivedAs() names the set's collection there.
class DownloadSet : public QObject {
    Q_OBJECT
public:
    enum class Origin { None, Download, File };

    explicit DownloadSet(LogStore &store, QObject *parent = nullptr);

    // A new download from this logger (`id` as the window shows it, `identity` the rest of what it
    // told of itself). The set held before is let go, its journal stays on the disk. False when
    // the journal cannot be made: the download goes on, but the set is never durable, and
    // problem() says why.
    // `first` is the logger's index of the set's first record: 0, or for the new logs only the
    // first record the archive does not hold.
    bool beginDownload(const QString &id, const QString &identity, const QDateTime &started, int first = 0);
    // Continues the download of a journal left by an earlier run or by this one: its records are
    // read into the store. False (and nothing changed) when it cannot be read or another running
    // program holds it; problem() says why.
    bool adopt(const JournalInfo &info);
    // The store holds `count` records read from a log file: saved as they are, no journal.
    void loadedFromFile(int count);
    // The set is let go (New, Open, another download): its journal stays on the disk.
    void leave();

    // Takes the answer to a request for the logger's record `index`: stored, journalled and counted
    // when it is the next record of the set. False for any other index (nothing changes).
    bool take(int index, const QString &record);
    // True when the set holds exactly this record at this index.
    bool holds(int index, const QString &record) const;

    // A log file was written: when it reads back as exactly the journal's records, the set counts as
    // saved and the journal goes. False, with nothing removed, for any other file.
    bool savedTo(const QString &path);
    // The operator agreed to lose the downloaded set: its journal goes without a save, and the set
    // is let go. False, with nothing removed, when the set holds no journal of its own.
    bool discard();
    // The download got every record the logger had (or, after more were taken, no longer all):
    // the journal's name says so, for the list of unsaved downloads.
    void markComplete(bool complete) { m_journal.setComplete(complete); }

    // The whole set is on the disk: every record held is in the journal, forced to the disk with
    // its folder, the file is still the one the set made and the lock is held; or, once the journal
    // has gone, the log file it was saved to still reads back as exactly the set. `why` says what
    // is missing otherwise.
    bool durable(QString *why = nullptr);
    // Writes what the journal has waiting, before the program ends.
    void secure();

    // The station archive holds the set (as this collection); 0 while it does not.
    void setArchived(qint64 collectionId)
    {
        m_archivedAs = collectionId;
        Q_EMIT changed();
    }
    qint64 archivedAs() const { return m_archivedAs; }

    Origin origin() const { return m_origin; }
    bool isDownload() const { return m_origin == Origin::Download; }
    QString loggerId() const { return m_id; }
    QString identity() const { return m_identity; }
    int held() const { return m_held; }
    // The logger's index of the set's first record, and of the record that follows the last held.
    int first() const { return m_first; }
    int next() const { return m_first + m_held; }
    bool saved() const { return m_saved; }
    // Records downloaded and in no log file yet.
    int unsaved() const { return isDownload() && !m_saved ? m_held : 0; }
    // How many records of the store a save writes: the records of a download that were received,
    // or every record of an opened file.
    int recordsToSave() const;
    // The records the set holds, from first() on.
    QStringList records() const;
    // Why the journal cannot keep the set, or empty.
    QString problem() const { return m_problem; }
    // The log file the set was saved to and checked against, or empty.
    QString savedFile() const { return m_savedFile; }
    // The journal's file while it keeps the set, else empty.
    QString journalPath() const { return m_journal.isOpen() ? m_journal.path() : QString(); }
    bool journalKeepsAll() const { return m_journal.isOpen() && !m_journal.failed() && m_journal.records() == m_held; }

Q_SIGNALS:
    void changed();
    // The journal could not be written: the set is not safe on the disk from now on.
    void journalFailed(const QString &error);

private:
    LogStore &m_store;
    DownloadJournal m_journal;
    Origin m_origin = Origin::None;
    QString m_id;
    QString m_identity;
    int m_first = 0;
    int m_held = 0;
    qint64 m_archivedAs = 0;
    int m_fileCount = 0;
    bool m_saved = false;
    QString m_savedFile;
    QString m_problem;
};
