/*
 * Wraps read() so that one file, found by device and inode, yields its first goodBytes and then
 * fails. Every FailingReads object shares the single g_device: the latest one built sets it, and
 * destroying any one disarms it. __wrap_read compares each descriptor with it through fstat.
 */
#include "failing_reads.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The linker routes read() here (--wrap=read); __real_read is the system's.
extern "C" ssize_t __real_read(int fd, void *buffer, size_t count);
extern "C" ssize_t __wrap_read(int fd, void *buffer, size_t count);

namespace {

struct Device {
    std::atomic<bool> armed{false};
    dev_t device = 0;
    ino_t inode = 0;
    off_t goodBytes = 0;
    int error = EIO;
    std::atomic<int> failures{0};
};

Device g_device;

bool isTheDevice(int fd)
{
    struct stat st {};
    // Matching by device and inode catches every descriptor to the file, whatever name opened it.
    return ::fstat(fd, &st) == 0 && st.st_dev == g_device.device && st.st_ino == g_device.inode;
}

}  // namespace

extern "C" ssize_t __wrap_read(int fd, void *buffer, size_t count)
{
    if (!g_device.armed || !isTheDevice(fd))
        return __real_read(fd, buffer, count);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // E.g. goodBytes 100: at offset 90 a 50-byte read returns 10, and the next read at 100 fails.
    if (at < 0 || at >= g_device.goodBytes) {
        ++g_device.failures;
        errno = g_device.error;
        return -1;
    }
    return __real_read(fd, buffer, std::min<size_t>(count, size_t(g_device.goodBytes - at)));
}

FailingReads::FailingReads(const QString &path, qint64 goodBytes, int error)
{
    struct stat st {};
    // A missing file leaves the device unarmed and active() false.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    g_device.device = st.st_dev;
    g_device.inode = st.st_ino;
    g_device.goodBytes = off_t(goodBytes);
    g_device.error = error;
    g_device.failures = 0;
    // Armed last, so the wrapper sees the other fields already filled.
    g_device.armed = true;
    m_active = true;
}

FailingReads::~FailingReads() { g_device.armed = false; }

int FailingReads::failures() const { return g_device.failures; }
