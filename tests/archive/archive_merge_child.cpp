// Begins a merge into an archive and stops half-way, inside the transaction, until it is killed:
//   archive-merge-child ARCHIVE LOGGER_ID COUNT SEED
// prints "MERGING" once half the records are in. It stands for a program that dies mid-merge.
#include "archive/station_archive.h"
#include "record_generator.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: archive-merge-child ARCHIVE LOGGER_ID COUNT SEED\n");
        return 2;
    }
    StationArchive archive;
    if (!archive.open(args[1])) {
        std::fprintf(stderr, "%s\n", qPrintable(archive.error()));
        return 1;
    }
    const QString id = args[2];
    QStringList records;
    for (const QByteArray &r : generateRecords(args[4].toUInt(), args[3].toInt(), id.toLatin1(),
                                               QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC)))
        records.append(QString::fromLatin1(r));
    Collection c;
    c.loggerId = id;
    c.collectedAt = QDateTime::currentDateTime();
    const MergeResult result = archive.addCollection(c, records, 0, [](int done, int total) {
        if (done == total / 2) {
            std::printf("MERGING\n");
            std::fflush(stdout);
            for (;;)
                pause();
        }
    });
    std::fprintf(stderr, "the merge ran to its end: %s\n", qPrintable(result.error));
    return 1;
}
