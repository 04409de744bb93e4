#pragma once

#include "archive/station_archive.h"
#include "logview/plot_source.h"

// The plot window's readings of one station, read from the archive for the range shown: the
// records of that range only, thinned to the detail asked for, and the holes in the logging that
// the archive's gaps find left as gaps in every curve. It keeps a connection of its own to the
// archive, opened for reading, so that the window may outlive whatever opened it.
class ArchivePlotSource : public PlotSource {
public:
    ArchivePlotSource(const QString &archivePath, const QString &loggerId);

    // False, with error(), when the archive cannot be read.
    bool open();

    std::optional<PlotSet> read(qint64 from, qint64 to, int buckets) override;
    QString error() const override { return m_error; }
    std::optional<std::pair<qint64, qint64>> extent() override;
    QString title() const override;

    // The plots' time of a logger time (its wall-clock time taken as local time), and back.
    static qint64 plotTime(const QDateTime &loggerTime);
    static QDateTime loggerTime(qint64 plotTime);

private:
    StationArchive m_archive;
    QString m_path;
    QString m_loggerId;
    QString m_error;
};
