#include "logs/download_set.h"

#include "logs/log_store.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Forces a file and the folder that names it to the disk.
bool syncToDisk(const QString &path)
{
    const auto syncPath = [](const QString &p, int flags) {
        const int fd = ::open(QFile::encodeName(p).constData(), flags | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    };
    return syncPath(path, O_RDONLY) && syncPath(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
}

}  // namespace

DownloadSet::DownloadSet(LogStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    connect(&m_journal, &DownloadJournal::writeFailed, this, [this](const QString &error) {
        m_problem = error;
        Q_EMIT journalFailed(error);
        Q_EMIT changed();
    });
}

bool DownloadSet::beginDownload(const QString &id, const QString &identity, const QDateTime &started, int first)
{
    leave();
    m_origin = Origin::Download;
    m_id = id;
    m_identity = identity;
    m_first = std::max(first, 0);
    const bool made = m_journal.start(id, started, m_first);
    if (!made)
        m_problem = m_journal.error();
    Q_EMIT changed();
    return made;
}

bool DownloadSet::adopt(const JournalInfo &info)
{
    DownloadJournal journal;
    if (!journal.reopen(info)) {
        m_problem = journal.error();
        return false;
    }
    const std::optional<QStringList> records = DownloadJournal::readRecords(info.path);
    if (!records || records->size() != journal.records() || records->size() > LogStore::Capacity) {
        m_problem = QStringLiteral("the journal %1 cannot be read").arg(info.path);
        return false;
    }
    journal.close();  // let go for the moment: the set's own journal object takes it over
    leave();
    if (!m_journal.reopen(info)) {
        m_problem = m_journal.error();
        return false;
    }
    m_origin = Origin::Download;
    m_id = info.loggerId;
    m_first = info.firstIndex;
    for (qsizetype i = 0; i < records->size(); ++i)
        m_store.setEntry(int(i), records->at(i));
    m_held = int(records->size());
    Q_EMIT changed();
    return true;
}

void DownloadSet::loadedFromFile(int count)
{
    leave();
    m_origin = Origin::File;
    m_fileCount = count;
    m_saved = true;
    Q_EMIT changed();
}

void DownloadSet::leave()
{
    m_journal.close();
    m_origin = Origin::None;
    m_id.clear();
    m_identity.clear();
    m_first = 0;
    m_held = 0;
    m_archivedAs = 0;
    m_fileCount = 0;
    m_saved = false;
    m_savedFile.clear();
    m_problem.clear();
    Q_EMIT changed();
}

bool DownloadSet::take(int index, const QString &record)
{
    if (!isDownload() || index != next() || !LogStore::holds(m_held))
        return false;
    if (m_held > 0 && m_saved && !m_journal.isOpen()) {
        // A set saved before its download was complete has no journal any more: the rest of the
        // download goes to one that holds the whole set again.
        if (m_journal.start(m_id, QDateTime::currentDateTime(), m_first)) {
            for (int i = 0; i < m_held; ++i)
                m_journal.append(m_store.entry(i));
        } else {
            m_problem = m_journal.error();
        }
    }
    if (m_journal.isComplete())
        m_journal.setComplete(false);  // more than the logger had then: complete again at the end
    m_store.setEntry(m_held, record);
    ++m_held;
    m_archivedAs = 0;  // the archive holds less than the set now
    m_saved = false;
    m_savedFile.clear();
    m_journal.append(record);
    return true;
}

bool DownloadSet::holds(int index, const QString &record) const
{
    return index >= m_first && index < next() && m_store.entry(index - m_first) == record;
}

int DownloadSet::recordsToSave() const
{
    switch (m_origin) {
    case Origin::Download: return m_held;
    case Origin::File: return m_fileCount;
    default: return m_store.count();
    }
}

QStringList DownloadSet::records() const
{
    QStringList out;
    out.reserve(m_held);
    for (int i = 0; i < m_held; ++i)
        out.append(m_store.entry(i));
    return out;
}

// The records of a log file are exactly the first `count` records of the store.
static bool holdsExactly(const QString &path, const LogStore &store, int count, QStringList *records = nullptr)
{
    const std::optional<QStringList> written = DownloadJournal::readRecords(path);
    if (!written || written->size() != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (written->at(i) != store.entry(i))
            return false;
    if (records)
        *records = *written;
    return true;
}

bool DownloadSet::savedTo(const QString &path)
{
    if (!isDownload() || m_saved)
        return m_saved;
    QStringList written;
    if (m_held == 0 || !holdsExactly(path, m_store, m_held, &written) || !syncToDisk(path))
        return false;
    if (m_journal.isOpen() && QFileInfo(path).absoluteFilePath() == QFileInfo(m_journal.path()).absoluteFilePath()) {
        // Saved over the journal's own file: the file is the one copy now, and it stays.
        m_journal.close();
    } else if (m_journal.isOpen()) {
        // The journal itself is compared, not what the program believes it wrote there. One that
        // failed holds the first records of the set only, and those are in the file too.
        m_journal.complete();
        const std::optional<QStringList> journalled = DownloadJournal::readRecords(m_journal.path());
        if (!journalled || journalled->size() > written.size() || written.mid(0, journalled->size()) != *journalled)
            return false;
        m_journal.remove();
    }
    m_saved = true;
    m_savedFile = QFileInfo(path).absoluteFilePath();
    Q_EMIT changed();
    return true;
}

bool DownloadSet::discard()
{
    if (!isDownload() || !m_journal.isOpen())
        return false;
    m_journal.remove();
    leave();
    return true;
}

bool DownloadSet::durable(QString *why)
{
    QString missing;
    if (!isDownload())
        missing = QStringLiteral("the logs were not downloaded in this set");
    else if (m_saved && !m_savedFile.isEmpty() && !m_journal.isOpen())
        missing = holdsExactly(m_savedFile, m_store, m_held) ? QString()
                                                             : QStringLiteral("the file %1 no longer holds them").arg(m_savedFile);
    else if (!m_journal.isOpen())
        missing = m_problem.isEmpty() ? QStringLiteral("no download journal keeps them") : m_problem;
    else if (!m_journal.complete())
        missing = m_journal.error();
    else if (m_journal.records() != m_held)
        missing = QStringLiteral("the download journal holds %1 of the %2 logs").arg(m_journal.records()).arg(m_held);
    if (why)
        *why = missing;
    return missing.isEmpty();
}

void DownloadSet::secure() { m_journal.complete(); }
