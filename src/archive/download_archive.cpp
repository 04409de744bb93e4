/*
 * Gives the download code its archive. ready() opens the archive at the settings' location on
 * first use and keeps the connection. collected() tells where a download of only the new logs may
 * start, and add() stores a downloaded set as a collection and returns its id. savedTo, uploaded
 * and erased then record what became of that collection.
 */
#include "archive/download_archive.h"

#include "archive/archive_path.h"

std::unique_ptr<DownloadArchive> DownloadArchive::fromSettings()
{
    const ArchiveLocation where = archiveLocation();
    return std::make_unique<DownloadArchive>(where.path, where.problem);
}

bool DownloadArchive::ready(QString *why)
{
    if (m_path.isEmpty()) {
        if (why)
            *why = m_problem;
        return false;
    }
    // Once open, the connection is reused; a failed open is tried again on the next call.
    if (m_archive.isOpen() || m_archive.open(m_path))
        return true;
    if (why)
        *why = m_archive.error();
    return false;
}

std::optional<SetArchive::Collected> DownloadArchive::collected(const QString &loggerId, const QString &identity,
                                                                QString *why)
{
    if (!ready(why))
        return std::nullopt;
    const std::optional<ArchivedCollection> last = m_archive.newestCollection(loggerId);
    QString because;
    // The checks run in order and the first one that fails gives the reason; no collection with an
    // empty error means the logger has none.
    if (!last)
        because = m_archive.error().isEmpty() ? QStringLiteral("the archive holds no logs of logger %1").arg(loggerId)
                                              : m_archive.error();
    else if (last->collection.erased)
        because = QStringLiteral("logger %1 was erased after its last collection").arg(loggerId);
    else if (!last->collection.identity.isEmpty() && last->collection.identity != identity)
        because = QStringLiteral("the archive's last collection of logger %1 was of a logger that told of itself "
                                 "otherwise (a logger replaced, or its firmware changed)")
                      .arg(loggerId);
    else if (last->lastRecord.isEmpty() || last->count <= 0)
        because = QStringLiteral("the archive does not know the last log of its last collection of logger %1")
                      .arg(loggerId);
    if (!because.isEmpty()) {
        if (why)
            *why = because;
        return std::nullopt;
    }
    // The next download starts after the last collected index, so a collection ending at index 499
    // gives 500; its last record's text lets the caller check that the logger still holds it.
    return Collected{last->lastIndex + 1, last->lastRecord, last->collection.collectedAt};
}

qint64 DownloadArchive::add(const SetFacts &facts, const QStringList &records, int firstIndex, QString *why)
{
    if (!ready(why))
        return 0;
    Collection c;
    c.loggerId = facts.loggerId;
    c.identity = facts.identity;
    c.firmware = facts.firmware;
    c.collectedAt = facts.collectedAt;
    c.clockDriftSeconds = facts.clockDriftSeconds;
    const MergeResult merged = m_archive.addCollection(c, records, firstIndex);
    if (!merged.ok && why)
        *why = merged.error;
    // 0 stands for no collection, which savedTo and mark ignore.
    return merged.ok ? merged.collectionId : 0;
}

void DownloadArchive::savedTo(qint64 collection, const QString &logFile)
{
    if (collection > 0 && ready(nullptr))
        m_archive.setCollectionLogFile(collection, logFile);
}

void DownloadArchive::uploaded(qint64 collection) { mark(collection, true, false); }

void DownloadArchive::erased(qint64 collection) { mark(collection, false, true); }

void DownloadArchive::mark(qint64 collection, bool uploaded, bool erased)
{
    if (collection <= 0 || !ready(nullptr))
        return;
    const std::optional<ArchivedCollection> c = m_archive.collection(collection);
    // The flags are ORed with the stored ones, so marking erased after uploaded keeps both true
    // and no mark clears an earlier one.
    if (c)
        m_archive.setCollectionOutcome(collection, c->collection.uploaded || uploaded, c->collection.erased || erased);
}
