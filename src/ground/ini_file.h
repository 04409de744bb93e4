#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A small INI file reader and writer.
//  - Sections and keys are matched without regard to case; the first match wins.
//  - A value read comes back trimmed and cut to its first 79 characters; a missing file, section
//    or key reads as the empty text.
//  - A write creates the file, the section or the key as needed, replaces an existing value and
//    keeps every other line byte for byte. The file is replaced atomically and is readable by its
//    owner only, because it can hold a password.
class IniFile {
public:
    static constexpr int MaxValueLength = 79;

    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    QString read(const QString &section, const QString &key) const;
    // Every key of a section with its value (read as read() reads it, cut to `maxLength`), in file
    // order.
    QList<std::pair<QString, QString>> readSection(const QString &section, int maxLength = MaxValueLength) const;
    bool write(const QString &section, const QString &key, const QString &value) const;
    // Takes every line of the key out of the file, in every section of that name; true when the
    // key is not there afterwards.
    bool remove(const QString &section, const QString &key) const;

private:
    QList<QByteArray> loadLines() const;
    bool save(const QList<QByteArray> &lines) const;
    // The line of the key in its section, or -1; with `sectionAt`, where that section starts.
    int findKey(const QList<QByteArray> &lines, const QString &section, const QString &key, int *sectionAt,
                int *insertAt) const;

    QString m_path;
};
