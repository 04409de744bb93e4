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
    bool write(const QString &section, const QString &key, const QString &value) const;

private:
    QList<QByteArray> loadLines() const;

    QString m_path;
};
