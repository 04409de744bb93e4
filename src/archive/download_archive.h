#pragma once

#include "archive/station_archive.h"
#include "logs/set_archive.h"

#include <memory>

// The station archive as the logger conversation and the programs use it: the file is opened on
// first use, and again on a later call after it could not be, so that an archive freed or mended
// meanwhile is used again without a restart.
class DownloadArchive : public SetArchive {
public:
    explicit DownloadArchive(QString path, QString problem = {}) : m_path(std::move(path)), m_problem(std::move(problem)) {}
    // Where the settings put it; a setting that cannot be used is told at each use.
    static std::unique_ptr<DownloadArchive> fromSettings();

    std::optional<Collected> collected(const QString &loggerId, const QString &identity, QString *why) override;
    qint64 add(const SetFacts &facts, const QStringList &records, int firstIndex, QString *why) override;
    void savedTo(qint64 collection, const QString &logFile) override;
    void uploaded(qint64 collection) override;
    void erased(qint64 collection) override;

    QString path() const { return m_path; }

private:
    bool ready(QString *why);
    void mark(qint64 collection, bool uploaded, bool erased);

    QString m_path;
    QString m_problem;  // why the path cannot be used, when it is empty
    StationArchive m_archive;
};
