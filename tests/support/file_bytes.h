#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for checking files byte for byte.
QByteArray readBytes(const QString &path);  // "<missing>" when the file cannot be read
bool writeBytes(const QString &path, const QByteArray &bytes);  // makes the folders too

// While it lives, the process may not grow a file past `bytes`: writes beyond fail as they would
// on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return m_active; }

private:
    long m_old = 0;
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};
