#pragma once

#include <QString>

// Faults of the disk under a folder, for the programs that link test_support_disk_faults: their
// write() and fsync() calls pass through here (the linker routes them), and files outside the
// folder go on as usual.
namespace DiskFaults {
// Every write to a file under `folder` fails with ENOSPC, as on a full disk; an empty folder ends it.
void fillUnder(const QString &folder);
// The next write to a file under `folder` takes only the first half of what it is given; the
// writes after it take everything again, or fail while fillUnder() holds.
void splitNextWriteUnder(const QString &folder);
// How often a file has been forced to the disk (fsync) since the last reset().
int syncsOf(const QString &path);
void reset();
}  // namespace DiskFaults
