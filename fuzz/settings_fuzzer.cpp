// The settings file reader: start-up on any settings file, then a write of one of the program's
// values and its read-back.
//
// Input: byte 0 picks the value written, byte 1 is the length of the value at the end of the input;
// what lies between is the settings file as found on disk.
#include "ground/globals.h"
#include "ground/ini_file.h"
#include "ground/settings_file.h"

#include "fuzz_support.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

struct Key {
    const char *section;
    const char *key;
};
const Key kKeys[] = {{"DEFAULT", "Comport"},       {"DEFAULT", "path"},          {"FTP SETTINGS", "Server"},
                     {"FTP SETTINGS", "Username"}, {"FTP SETTINGS", "Password"}, {"LOGGER", "ID"},
                     {"PORTS", "COM1"},            {"PORTS", "COM32"}};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool sameSettings(const AppSettings &a, const AppSettings &b)
{
    return a.ComPortNumber == b.ComPortNumber && a.DataPath == b.DataPath && a.FTPServer == b.FTPServer
        && a.FTPUser == b.FTPUser && a.FTPPassword == b.FTPPassword && a.LoggerID == b.LoggerID
        && a.PortDevices == b.PortDevices && a.MonthNames == b.MonthNames;
}

bool asciiBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

// What reading gives back for a written value: its first line, without blanks around it, at most
// 79 characters (a pair of surrogates is not split).
QString readBack(QString value)
{
    for (qsizetype i = 0; i < value.size(); ++i)
        if (value[i] == QLatin1Char('\r') || value[i] == QLatin1Char('\n')) {
            value.truncate(i);
            break;
        }
    while (!value.isEmpty() && asciiBlank(value.front()))
        value.remove(0, 1);
    while (!value.isEmpty() && asciiBlank(value.back()))
        value.chop(1);
    if (value.size() > IniFile::MaxValueLength) {
        qsizetype cut = IniFile::MaxValueLength;
        if (value.at(cut - 1).isHighSurrogate())
            --cut;
        value.truncate(cut);
    }
    return value;
}

QList<QByteArray> linesOf(QByteArray bytes)
{
    if (bytes.isEmpty())
        return {};
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes.split('\n');
}

bool isSubsequence(const QList<QByteArray> &part, const QList<QByteArray> &whole, qsizetype skip)
{
    qsizetype j = 0;
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (i == skip)
            continue;
        while (j < whole.size() && whole[j] != part[i])
            ++j;
        if (j == whole.size())
            return false;
        ++j;
    }
    return true;
}

// Every line of the old file is still there, in order, but for at most the one that was replaced.
bool otherLinesKept(const QByteArray &before, const QByteArray &after)
{
    const QList<QByteArray> old = linesOf(before);
    const QList<QByteArray> now = linesOf(after);
    if (isSubsequence(old, now, -1))
        return true;
    for (qsizetype k = 0; k < old.size(); ++k)
        if (isSubsequence(old, now, k))
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const Key &target = kKeys[data[0] % std::size(kKeys)];
    const size_t valueLength = std::min<size_t>(data[1], size - 2);
    const QByteArray content(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2 - valueLength));
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data) + size - valueLength,
                                            qsizetype(valueLength));

    const QString path = SettingsFilePath();
    QDir().mkpath(GetWindowsFolder());
    {
        QFile file(path);
        fuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "settings file written");
        file.write(content);
    }

    // A start on any file leaves one that the next start reads the same and leaves alone.
    AppSettings first;
    InitGlobals(first);
    const QByteArray afterFirst = fileBytes(path);
    AppSettings second;
    InitGlobals(second);
    fuzzCheck(sameSettings(first, second), "a second start reads what the first one left");
    fuzzCheck(fileBytes(path) == afterFirst, "a second start changes nothing");
    fuzzCheck(first.ComPortNumber >= 1 && first.ComPortNumber <= 32, "port number 1 to 32");

    // A write is read back as written and changes nothing else.
    const IniFile ini(path);
    QStringList before;
    for (const Key &k : kKeys)
        before.append(ini.read(QLatin1String(k.section), QLatin1String(k.key)));
    fuzzCheck(ini.write(QLatin1String(target.section), QLatin1String(target.key), value), "write succeeds");
    const QByteArray afterWrite = fileBytes(path);
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const QString now = ini.read(QLatin1String(kKeys[i].section), QLatin1String(kKeys[i].key));
        if (&kKeys[i] == &target)
            fuzzCheck(now == readBack(value), "value read back as written");
        else
            fuzzCheck(now == before[qsizetype(i)], "other values unchanged");
    }
    fuzzCheck(otherLinesKept(afterFirst, afterWrite), "other lines kept");
    return 0;
}
