/*
 * Feeds the plot window from the archive over a connection opened for reading. extent() takes a
 * station's first and last reading from the station list. read() fetches the range's gaps before
 * streaming its records into a PlotSetBuilder. plotTime and loggerTime carry times between plot
 * milliseconds and logger wall-clock time, and each failed archive call leaves its error in
 * m_error.
 */
#include "archive/archive_plot_source.h"

#include "logview/log_readings.h"

ArchivePlotSource::ArchivePlotSource(const QString &archivePath, const QString &loggerId)
    : m_path(archivePath), m_loggerId(loggerId)
{
}

bool ArchivePlotSource::open()
{
    if (m_archive.openForReading(m_path))
        return true;
    m_error = m_archive.error();
    return false;
}

QString ArchivePlotSource::title() const { return QStringLiteral("Plots of station %1").arg(m_loggerId); }

qint64 ArchivePlotSource::plotTime(const QDateTime &loggerTime)
{
    return LoggedTime{loggerTime.date(), loggerTime.time()}.msecsSinceEpoch();
}

QDateTime ArchivePlotSource::loggerTime(qint64 plotTime)
{
    // The archive takes only the date and time of a bound, whatever its zone.
    return QDateTime::fromMSecsSinceEpoch(plotTime);
}

std::optional<std::pair<qint64, qint64>> ArchivePlotSource::extent()
{
    const std::optional<QList<StationSummary>> stations = m_archive.stations();
    if (!stations) {
        m_error = m_archive.error();
        return std::nullopt;
    }
    // A station with no dated reading, or none with this ID, gives no extent and leaves m_error as
    // it was.
    for (const StationSummary &s : *stations)
        if (s.loggerId == m_loggerId && s.firstReading.isValid())
            return std::pair(plotTime(s.firstReading), plotTime(s.lastReading));
    return std::nullopt;
}

std::optional<PlotSet> ArchivePlotSource::read(qint64 from, qint64 to, int buckets)
{
    const QDateTime first = loggerTime(from), end = loggerTime(to);
    // The holes first (a read of the times alone), so that no curve runs across one.
    const std::optional<GapReport> gaps = m_archive.gaps(m_loggerId, first, end);
    if (!gaps) {
        m_error = m_archive.error();
        return std::nullopt;
    }
    std::vector<qint64> holeEnds;
    holeEnds.reserve(size_t(gaps->gaps.size()));
    // Each hole is kept as the logger seconds of the first record after it, the point where curves
    // must break.
    for (const RecordGap &g : gaps->gaps)
        holeEnds.push_back(StationArchive::toLoggerSeconds(g.firstAfter));

    PlotSetBuilder builder;
    builder.setBuckets(from, to, buckets);
    size_t next = 0;
    const bool read = m_archive.forEachRecord(m_loggerId, first, end, [&](const ArchivedRecord &r) {
        const qint64 t = StationArchive::toLoggerSeconds(r.loggedAt);
        // The index only moves forward, so this relies on records and gaps arriving in time order.
        // With holes ending at 1000 and 5000, a record at 1200 breaks the curves once before it is
        // added, and a record at 6000 breaks them again.
        for (; next < holeEnds.size() && t >= holeEnds[next]; ++next)
            builder.breakCurves();
        builder.addRecord(r.text);
        return true;
    });
    if (!read) {
        m_error = m_archive.error();
        return std::nullopt;
    }
    // A successful read clears an error left by an earlier one.
    m_error.clear();
    return builder.finish();
}
