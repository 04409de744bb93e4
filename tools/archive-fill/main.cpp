// archive-fill: puts collections of simulated loggers into a station archive, through the archive's
// own merge, as collections of real loggers would go in: for the walk-through and for trying the
// Stations window on a history of several sets.
//
//   archive-fill --archive PATH [--id 60001] [--sets 4] [--days 45] [--end 2026-03-01]
//
// The logger --id gets --sets sets of --days days each, the last ending at --end (where the
// simulator's own records begin), every one collected a day after its last record and the logger
// erased: it stood still for three days after the second set, the third has the faults of a station
// in trouble, and its clock drifts further at each collection. A second logger (the ID after it)
// gets one set of its own. A set the archive holds already is found held and added once.
#include "archive/station_archive.h"
#include "record_generator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

QStringList strings(const std::vector<QByteArray> &records)
{
    QStringList list;
    list.reserve(qsizetype(records.size()));
    for (const QByteArray &r : records)
        list.append(QString::fromLatin1(r));
    return list;
}

bool add(StationArchive &archive, const QString &id, const QDateTime &collectedAt, qint64 drift,
         const std::vector<QByteArray> &records)
{
    Collection c;
    c.loggerId = id;
    c.collectedAt = collectedAt;
    c.identity = QStringLiteral("SN00") + id;
    c.firmware = QStringLiteral("V2.31");
    c.clockDriftSeconds = drift;
    const MergeResult r = archive.addCollection(c, strings(records), 0);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
        return false;
    }
    std::printf("%s: a set of %d records collected %s, %d added, %d held already\n", qPrintable(id), int(records.size()),
                qPrintable(collectedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm"))), r.added, r.alreadyHeld);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Puts collections of simulated loggers into a station archive."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("archive"), QStringLiteral("The archive file (made when missing)."), QStringLiteral("PATH")});
    parser.addOption({QStringLiteral("id"), QStringLiteral("The logger ID (60001)."), QStringLiteral("ID"), QStringLiteral("60001")});
    parser.addOption({QStringLiteral("sets"), QStringLiteral("Sets of that logger (4)."), QStringLiteral("N"), QStringLiteral("4")});
    parser.addOption({QStringLiteral("days"), QStringLiteral("Days of records in a set (45)."), QStringLiteral("N"), QStringLiteral("45")});
    parser.addOption({QStringLiteral("end"), QStringLiteral("When the last set ends (2026-03-01)."), QStringLiteral("DATE"),
                      QStringLiteral("2026-03-01")});
    parser.process(app);
    const QString path = parser.value(QStringLiteral("archive"));
    const QString id = parser.value(QStringLiteral("id"));
    const int sets = parser.value(QStringLiteral("sets")).toInt();
    const int days = parser.value(QStringLiteral("days")).toInt();
    const QDate end = QDate::fromString(parser.value(QStringLiteral("end")), Qt::ISODate);
    if (path.isEmpty() || id.isEmpty() || sets < 1 || days < 1 || days * 96 > 15001 || !end.isValid()) {
        std::fprintf(stderr, "archive-fill needs --archive; --sets and --days take a number of 1 or more (at most "
                             "15001 records a set), --end a date as 2026-03-01\n");
        return 2;
    }

    StationArchive archive;
    if (!archive.open(path)) {
        std::fprintf(stderr, "%s\n", qPrintable(archive.error()));
        return 1;
    }
    constexpr int kStandstillDays = 3;
    const int perSet = days * 96;
    QDateTime start(end.addDays(-qint64(sets) * days - (sets > 2 ? kStandstillDays : 0)), QTime(0, 0));
    for (int set = 0; set < sets; ++set) {
        std::vector<QByteArray> records = generateRecords(quint32(100 + set), perSet, id.toLatin1(), start);
        if (set == 2)
            addStationFaults(records);
        const QDateTime next = start.addDays(days);
        if (!add(archive, id, next.addDays(1).addSecs(10 * 3600), 8 + qint64(set) * set * 40, records))
            return 1;
        start = set == 1 ? next.addDays(kStandstillDays) : next;
    }
    bool ok = false;
    const int other = id.toInt(&ok);
    const QString second = ok ? QString::number(other + 1) : id + QStringLiteral("-2");
    if (!add(archive, second, QDateTime(end, QTime(9, 0)), -3,
             generateRecords(7, perSet, second.toLatin1(), QDateTime(end.addDays(-days), QTime(0, 0)))))
        return 1;
    return 0;
}
