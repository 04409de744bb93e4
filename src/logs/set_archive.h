#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What the program tells the station archive of a downloaded set, beyond its records.
struct SetFacts {
    QString loggerId;
    QString identity;  // the rest of what the logger told of itself
    QString firmware;
    QDateTime collectedAt;
    std::optional<qint64> clockDriftSeconds;  // logger minus PC, when it was read
};

// Where every downloaded set goes besides its log file: the station archive. The logger
// conversation and the programs use it through this interface only, so that an archive that cannot
// be used never stands between a download and the disk: every call answers at once, and a failure
// is a text to tell, never a stop.
class SetArchive {
public:
    // The logger's records the archive's newest collection of it read: records 0 .. next-1, the
    // last of them as its text.
    struct Collected {
        int next = 0;
        QString lastRecord;
        QDateTime collectedAt;
    };

    virtual ~SetArchive() = default;

    // What the archive collected of this logger before; nothing when it holds no collection of it
    // that a download of the new logs only can follow (another identity, no last record kept) or
    // cannot be read, and `why` says which.
    virtual std::optional<Collected> collected(const QString &loggerId, const QString &identity, QString *why) = 0;
    // Adds a set: `records` were the logger's records firstIndex on. The collection's number, or 0
    // when the archive did not take it (`why`).
    virtual qint64 add(const SetFacts &facts, const QStringList &records, int firstIndex, QString *why) = 0;
    // What became of a collection's set later. Failures are not told: the log file, the server and
    // the logger hold the truth of these.
    virtual void savedTo(qint64 collection, const QString &logFile) = 0;
    virtual void uploaded(qint64 collection) = 0;
    virtual void erased(qint64 collection) = 0;
};
