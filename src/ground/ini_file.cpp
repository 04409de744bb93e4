/*
 * Reads and edits an INI file held as raw byte lines, matching section headers and key lines with
 * the helpers above each time it is loaded. Each public call reloads the file; write and remove
 * change the line list in memory and pass it to save, which replaces the whole file at once.
 */
#include "ground/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool isSectionHeader(const QByteArray &trimmed) { return trimmed.startsWith('['); }

QString sectionName(const QByteArray &trimmed)
{
    // A header missing its closing bracket still names a section: "[FTP" reads as "FTP", since end
    // falls back to the line's length.
    int end = trimmed.lastIndexOf(']');
    if (end < 0)
        end = trimmed.size();
    return QString::fromUtf8(trimmed.mid(1, end - 1).trimmed());
}

// Splits "key=value"; false for lines that hold no key (blank lines, comments, text).
bool splitKeyLine(const QByteArray &trimmed, QByteArray *key, QByteArray *value)
{
    if (trimmed.isEmpty() || trimmed.startsWith(';'))
        return false;
    const int eq = trimmed.indexOf('=');
    // An eq of 0 means a line such as "=x", which has no key and is skipped.
    if (eq <= 0)
        return false;
    *key = trimmed.left(eq).trimmed();
    if (value)
        *value = trimmed.mid(eq + 1).trimmed();
    return true;
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Cuts to at most n characters without splitting a surrogate pair.
QString cutCharacters(const QString &text, int n)
{
    if (text.size() <= n)
        return text;
    int end = n;
    // With n = 79 and a high surrogate at index 78, the cut is made at 78, so the pair is dropped
    // whole rather than halved.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// A value must stay on its line, or it would add keys of its own to the file.
QByteArray valueBytes(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    // Whichever break comes first ends the value: "abc\r\ndef" is stored as "abc".
    const qsizetype lineBreak = bytes.indexOf('\n') >= 0 ? bytes.indexOf('\n') : bytes.size();
    const qsizetype carriage = bytes.indexOf('\r') >= 0 ? bytes.indexOf('\r') : bytes.size();
    bytes.truncate(std::min(lineBreak, carriage));
    return bytes;
}

}  // namespace

QList<QByteArray> IniFile::loadLines() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray content = file.readAll();
    if (content.isEmpty())
        return {};
    // Dropping one final newline keeps split from adding an empty last line; save writes a newline
    // after every line, so a file round-trips unchanged.
    if (content.endsWith('\n'))
        content.chop(1);
    return content.split('\n');
}

QString IniFile::read(const QString &section, const QString &key) const
{
    const QList<QByteArray> lines = loadLines();
    bool inSection = false;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (isSectionHeader(trimmed)) {
            if (inSection)
                return {};  // only the first section of that name counts
            inSection = sameName(sectionName(trimmed), section);
            continue;
        }
        QByteArray lineKey, lineValue;
        if (inSection && splitKeyLine(trimmed, &lineKey, &lineValue)
            && sameName(QString::fromUtf8(lineKey), key))
            return cutCharacters(QString::fromUtf8(lineValue), MaxValueLength);
    }
    return {};
}

int IniFile::findKey(const QList<QByteArray> &lines, const QString &section, const QString &key, int *sectionAt,
                     int *insertAt) const
{
    *sectionAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (isSectionHeader(trimmed) && sameName(sectionName(trimmed), section)) {
            *sectionAt = i;
            break;
        }
    }
    if (*sectionAt < 0)
        return -1;
    *insertAt = *sectionAt + 1;
    for (int i = *sectionAt + 1; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (isSectionHeader(trimmed))
            break;
        QByteArray lineKey;
        if (splitKeyLine(trimmed, &lineKey, nullptr) && sameName(QString::fromUtf8(lineKey), key))
            return i;
        // A new key goes after the section's last non-blank line, so blank lines before the next
        // header stay below it.
        if (!trimmed.isEmpty())
            *insertAt = i + 1;
    }
    return -1;
}

QList<std::pair<QString, QString>> IniFile::readSection(const QString &section, int maxLength) const
{
    QList<std::pair<QString, QString>> entries;
    bool inSection = false;
    for (const QByteArray &line : loadLines()) {
        const QByteArray trimmed = line.trimmed();
        if (isSectionHeader(trimmed)) {
            if (inSection)
                break;
            inSection = sameName(sectionName(trimmed), section);
            continue;
        }
        QByteArray key, value;
        if (inSection && splitKeyLine(trimmed, &key, &value))
            entries.append({QString::fromUtf8(key), cutCharacters(QString::fromUtf8(value), maxLength)});
    }
    return entries;
}

bool IniFile::write(const QString &section, const QString &key, const QString &value) const
{
    QList<QByteArray> lines = loadLines();
    const QByteArray newValue = valueBytes(value);
    int sectionAt = -1;
    int insertAt = -1;
    const int keyAt = findKey(lines, section, key, &sectionAt, &insertAt);
    if (keyAt >= 0) {
        QByteArray lineKey;
        splitKeyLine(lines[keyAt].trimmed(), &lineKey, nullptr);
        // The line is rebuilt from its own key, keeping the key's spelling and case as found;
        // spaces around the '=' are dropped.
        lines[keyAt] = lineKey + '=' + newValue;
    } else if (sectionAt >= 0) {
        lines.insert(insertAt, key.toUtf8() + '=' + newValue);
    } else {
        // A blank line separates the new section from a last line that holds text.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append('[' + section.toUtf8() + ']');
        lines.append(key.toUtf8() + '=' + newValue);
    }
    return save(lines);
}

bool IniFile::remove(const QString &section, const QString &key) const
{
    // Every copy goes, in every section of that name: a hand-edited or damaged file may repeat
    // a key, and a copy left behind (a password, say) would still be read later.
    QList<QByteArray> lines = loadLines();
    bool inSection = false;
    bool removed = false;
    for (qsizetype i = 0; i < lines.size();) {
        const QByteArray trimmed = lines[i].trimmed();
        if (isSectionHeader(trimmed)) {
            inSection = sameName(sectionName(trimmed), section);
        } else {
            QByteArray lineKey;
            if (inSection && splitKeyLine(trimmed, &lineKey, nullptr) && sameName(QString::fromUtf8(lineKey), key)) {
                lines.removeAt(i);
                removed = true;
                continue;
            }
        }
        ++i;
    }
    // When nothing matched, the file is left untouched and the call still succeeds, since the key
    // is absent.
    return !removed || save(lines);
}

bool IniFile::save(const QList<QByteArray> &lines) const
{
    // The folder is made first; if it cannot be made, open fails and false comes back.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    // Without the direct-write fallback, a file that cannot go through a temporary copy is never
    // overwritten in place, so the old file is kept whole or replaced whole.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QByteArray &line : lines) {
        file.write(line);
        file.write("\n", 1);
    }
    // commit puts the temporary file in place of the old one only when every write succeeded;
    // otherwise it returns false and the old file stays.
    return file.commit();
}
