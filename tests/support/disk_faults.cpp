/*
 * Wraps write() and fsync() so that tests can make writes under a folder fail with ENOSPC or come
 * up short once, and can count fsyncs per file. The DiskFaults calls set folder prefixes under
 * g_mutex, and the wrappers resolve each descriptor's path through /proc and compare it with them.
 * The atomic flags let the wrappers skip the lock entirely while no fault or counting is on.
 */
#include "support/disk_faults.h"

#include <QFile>
#include <QHash>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <unistd.h>

extern "C" ssize_t __real_write(int fd, const void *buffer, size_t count);
extern "C" int __real_fsync(int fd);

namespace {

std::mutex g_mutex;
std::atomic<bool> g_writeFaults{false};  // the simulator's thread writes too: most calls take no lock
std::atomic<bool> g_counting{false};
QByteArray g_full;
QByteArray g_split;
QHash<QByteArray, int> g_syncs;

// readlink writes no terminator, so the length n bounds the result; on failure the empty path lies
// under no folder.
QByteArray pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 ? QByteArray(target, qsizetype(n)) : QByteArray();
}

// A plain byte prefix test; an empty folder means the fault is off.
bool under(const QByteArray &path, const QByteArray &folder) { return !folder.isEmpty() && path.startsWith(folder); }

// Call with g_mutex held; once both folders are empty, writes take the lock-free path again.
void update() { g_writeFaults = !g_full.isEmpty() || !g_split.isEmpty(); }

}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void *buffer, size_t count)
{
    if (!g_writeFaults)
        return __real_write(fd, buffer, count);
    std::unique_lock lock(g_mutex);
    const QByteArray path = pathOf(fd);
    // Checked before the full-disk case and cleared on use, so exactly one write is halved, e.g.
    // 10 bytes asked, 5 written and returned; a one-byte write is left whole rather than cut to
    // zero.
    if (under(path, g_split) && count > 1) {
        g_split.clear();
        update();
        lock.unlock();
        return __real_write(fd, buffer, count / 2);
    }
    if (under(path, g_full)) {
        errno = ENOSPC;
        return -1;
    }
    // The lock is dropped before the real write so other threads' writes are not held up.
    lock.unlock();
    return __real_write(fd, buffer, count);
}

extern "C" int __wrap_fsync(int fd)
{
    // Off until the first DiskFaults call; counts are keyed by the /proc-resolved path.
    if (g_counting) {
        std::lock_guard lock(g_mutex);
        ++g_syncs[pathOf(fd)];
    }
    return __real_fsync(fd);
}

namespace DiskFaults {

void fillUnder(const QString &folder)
{
    std::lock_guard lock(g_mutex);
    g_full = QFile::encodeName(folder);
    g_counting = true;
    update();
}

void splitNextWriteUnder(const QString &folder)
{
    std::lock_guard lock(g_mutex);
    g_split = QFile::encodeName(folder);
    g_counting = true;
    update();
}

int syncsOf(const QString &path)
{
    std::lock_guard lock(g_mutex);
    // The path must equal that resolved name; a file never synced gives 0.
    return g_syncs.value(QFile::encodeName(path));
}

void reset()
{
    std::lock_guard lock(g_mutex);
    g_full.clear();
    g_split.clear();
    g_syncs.clear();
    g_counting = true;  // syncs are counted from here on
    update();
}

}  // namespace DiskFaults
