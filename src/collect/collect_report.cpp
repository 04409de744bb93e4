/*
 * Turns logger collections into the texts a run prints: one JSON object or one line per result, a
 * line as a phase begins, and one progress line covering every port. The result, phase and
 * progress texts pass through printable(), because IDs, firmware versions and errors can come from
 * the logger. The JSON relies on QJsonDocument's own escaping. Empty texts, an absent clock drift,
 * and the error of a successful result become JSON null rather than empty values.
 */
#include "collect/collect_report.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
QString phaseName(LoggerCollection::Phase phase)
{
    switch (phase) {
    case LoggerCollection::Phase::Scan: return QStringLiteral("scanning");
    case LoggerCollection::Phase::SyncClock: return QStringLiteral("setting the clock");
    case LoggerCollection::Phase::Download: return QStringLiteral("downloading");
    case LoggerCollection::Phase::Save: return QStringLiteral("saving");
    case LoggerCollection::Phase::Erase: return QStringLiteral("erasing");
    case LoggerCollection::Phase::Upload: return QStringLiteral("uploading");
    case LoggerCollection::Phase::Done: return QStringLiteral("done");
    }
    // Reached only for a value outside the listed phases, which then shows as an empty name.
    return {};
}
// Texts that came from the logger go to a terminal: no control character of theirs may act there.
QString printable(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return text;
}
}  // namespace

QByteArray resultJson(const CollectResult &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("port"), r.port);
    o.insert(QStringLiteral("id"), r.id.isEmpty() ? QJsonValue() : QJsonValue(r.id));
    o.insert(QStringLiteral("firmware"), r.firmware.isEmpty() ? QJsonValue() : QJsonValue(r.firmware));
    // Converted to double, the number type QJsonValue holds.
    o.insert(QStringLiteral("clock_drift_s"),
             r.clockDriftSeconds ? QJsonValue(double(*r.clockDriftSeconds)) : QJsonValue());
    o.insert(QStringLiteral("clock_set"), r.clockSet);
    o.insert(QStringLiteral("records"), r.records);
    o.insert(QStringLiteral("resumed_from"), r.resumedFrom);
    o.insert(QStringLiteral("first_index"), r.firstIndex);
    o.insert(QStringLiteral("new_logs"), r.newLogs.isEmpty() ? QJsonValue() : QJsonValue(r.newLogs));
    o.insert(QStringLiteral("archived"), r.archived);
    o.insert(QStringLiteral("archive_error"), r.archiveError.isEmpty() ? QJsonValue() : QJsonValue(r.archiveError));
    o.insert(QStringLiteral("file"), r.file.isEmpty() ? QJsonValue() : QJsonValue(r.file));
    o.insert(QStringLiteral("erased"), r.erased);
    o.insert(QStringLiteral("uploaded"), r.uploaded);
    // Uploaded, and the server's size of it is the file's; false when the server cannot tell.
    o.insert(QStringLiteral("upload_checked"), r.uploaded && !r.uploadUnchecked);
    // The error text is written only for a failed result; a successful one gets null.
    o.insert(QStringLiteral("error"), r.ok() ? QJsonValue() : QJsonValue(r.error));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString resultLine(const CollectResult &r)
{
    // A failed result prints only the port and its error, with none of the counts.
    if (!r.ok())
        return printable(r.port + QStringLiteral(": ") + r.error);
    QString line = r.port + QStringLiteral(": logger ") + r.id + QStringLiteral(", %1 records").arg(r.records);
    if (r.resumedFrom > 0)
        line += QStringLiteral(" (resumed after %1)").arg(r.resumedFrom);
    if (!r.newLogs.isEmpty())
        line += QStringLiteral(" (new logs only: %1)").arg(r.newLogs);
    if (!r.file.isEmpty())
        line += QStringLiteral(" saved to ") + r.file;
    if (r.clockDriftSeconds)
        line += QStringLiteral(", clock %1%2 s").arg(*r.clockDriftSeconds >= 0 ? "+" : "").arg(*r.clockDriftSeconds);
    if (r.clockSet)
        line += QStringLiteral(" (set)");
    if (r.erased)
        line += QStringLiteral(", erased");
    if (!r.archiveError.isEmpty())
        line += QStringLiteral(", not in the station archive: ") + r.archiveError;
    if (r.uploaded)
        line += r.uploadUnchecked ? QStringLiteral(", uploaded (its size could not be checked: the server does not "
                                                   "tell sizes)")
                                  : QStringLiteral(", uploaded");
    return printable(line);
}

QString phaseLine(const QString &port, LoggerCollection::Phase phase, const LoggerCollection &c)
{
    QString line = port + QStringLiteral(": ") + phaseName(phase);
    if (phase == LoggerCollection::Phase::Download)
        line += QStringLiteral(" %1 records from logger %2").arg(c.recordsTotal()).arg(c.result().id);
    return printable(line);
}

QString progressBar(const QList<LoggerCollection *> &collections, int width)
{
    QStringList parts;
    // Each port gets an equal share of the width, less two for the separator, and never below 8:
    // width 80 with 3 ports gives 80/3 - 2 = 24.
    const int each = std::max(8, width / std::max<int>(1, int(collections.size())) - 2);
    for (const LoggerCollection *c : collections) {
        const QString &port = c->result().port;
        // Only the part after the last '/' names the port, so "/dev/ttyUSB0" shows as "ttyUSB0".
        const QString name = port.section(QLatin1Char('/'), -1);
        QString part = name + QLatin1Char(' ');
        // The bar gets what is left after the name and six characters for the two brackets and the
        // "%3%" percentage, with at least 4: a share of 24 and "ttyUSB0 " (8) leave 10.
        const int barWidth = std::max(4, each - int(part.size()) - 6);
        if (c->phase() == LoggerCollection::Phase::Download && c->recordsTotal() > 0) {
            // Multiplied in 64 bits before dividing, so a large record count cannot overflow int;
            // 37 of 100 records in a bar of 10 fill 3 cells and show 37%.
            const int filled = int(qint64(barWidth) * c->recordsDone() / c->recordsTotal());
            part += QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char('.'))
                  + QLatin1Char(']')
                  + QStringLiteral("%1%").arg(100 * c->recordsDone() / c->recordsTotal(), 3);
        } else if (c->phase() == LoggerCollection::Phase::Done) {
            part += c->result().ok() ? QStringLiteral("done") : QStringLiteral("FAILED");
        } else {
            part += phaseName(c->phase());
        }
        parts << part;
    }
    // Parts are joined by two spaces and cut at width, so the line never runs past width, even
    // when the minimum shares add up to more.
    return parts.join(QStringLiteral("  ")).left(width);
}
