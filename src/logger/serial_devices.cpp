/*
 * Gathers the serial devices present, either from the system's port list or from the entries of a
 * folder, and gives each a stable name taken from a by-id folder of links, falling back to its
 * path. Both sources then sort by path, with numbers compared by value. findDevice matches a name
 * the operator gave against that list, and missingDeviceText turns the list into the message shown
 * when a port's device is gone, one deviceLine per device.
 */
#include "logger/serial_devices.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

#include <algorithm>

namespace {

QString canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

// Numbers in names by value: ttyUSB2 before ttyUSB10. (The system's collation may know no
// numbers, as in the C locale.)
bool pathBefore(const QString &a, const QString &b)
{
    // i and j advance separately because digit runs of different lengths are consumed whole. For
    // example, ttyUSB2 against ttyUSB10: at index 6 the runs are "2" and "10", so the shorter
    // number sorts first and ttyUSB2 comes before ttyUSB10.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            QStringView numberA = QStringView(a).mid(startA, i - startA);
            QStringView numberB = QStringView(b).mid(startB, j - startB);
            // Leading zeros are dropped but one digit is always kept, so "007" compares as "7" and
            // "0" stays "0"; after that, equal lengths let a plain compare give numeric order.
            while (numberA.size() > 1 && numberA.front() == u'0')
                numberA = numberA.mid(1);
            while (numberB.size() > 1 && numberB.front() == u'0')
                numberB = numberB.mid(1);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (const int order = numberA.compare(numberB); order != 0)
                return order < 0;
            continue;
        }
        // Characters outside digit runs compare by their UTF-16 code unit, not by locale.
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one name is used up first, the one with fewer characters left sorts first. If both end
    // together, as "a07" against "a7", the plain string compare settles it, so unequal paths are
    // never treated as equal.
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    return a < b;
}

void sortByPath(QList<SerialDevice> &devices)
{
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return pathBefore(a.path, b.path); });
}

void addStableNames(QList<SerialDevice> &devices, const QString &byIdFolder)
{
    const QHash<QString, QString> links = stableNames(byIdFolder);
    // A device with no link keeps its own path as its stable name, which deviceLine then shows
    // only once.
    for (SerialDevice &device : devices)
        device.stableName = links.value(canonical(device.path), device.path);
}

}  // namespace

QList<SerialDevice> SystemSerialDevices::devices() const
{
    QList<SerialDevice> found;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        found.append({info.systemLocation(), QString(), info.description(), info.manufacturer(),
                      info.serialNumber()});
    addStableNames(found, QStringLiteral("/dev/serial/by-id"));
    sortByPath(found);
    return found;
}

FolderSerialDevices::FolderSerialDevices(QString folder) : m_folder(std::move(folder)) {}

void FolderSerialDevices::describe(const QString &name, const QString &description, const QString &manufacturer,
                                   const QString &serialNumber)
{
    m_details.insert(name, {QString(), QString(), description, manufacturer, serialNumber});
}

QList<SerialDevice> FolderSerialDevices::devices() const
{
    QList<SerialDevice> found;
    const QDir dir(m_folder);
    // A link whose pseudo-terminal has closed is a device pulled: exists() follows links.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
        // A dangling link is left out entirely, the same as an unplugged device.
        if (!entry.exists())
            continue;
        // An entry that was never described gets a default device with empty details.
        SerialDevice device = m_details.value(entry.fileName());
        device.path = entry.filePath();
        found.append(device);
    }
    addStableNames(found, dir.filePath(QStringLiteral("by-id")));
    sortByPath(found);
    return found;
}

QHash<QString, QString> stableNames(const QString &folder)
{
    QHash<QString, QString> names;
    for (const QFileInfo &link : QDir(folder).entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
        if (!link.isSymLink())
            continue;
        // A dangling link gives an empty canonical path and is skipped. Because entries come
        // sorted by name, the first link to a target wins.
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !names.contains(target))
            names.insert(target, link.filePath());
    }
    return names;
}

qsizetype findDevice(const QList<SerialDevice> &present, const QString &device)
{
    if (device.isEmpty())
        return -1;
    // Exact matches on path or stable name come first and need no file system access.
    for (qsizetype i = 0; i < present.size(); ++i)
        if (present[i].path == device || present[i].stableName == device)
            return i;
    // Any other link to the same device is matched through its canonical path; a name that
    // resolves to nothing matches none.
    const QString target = canonical(device);
    if (target.isEmpty())
        return -1;
    for (qsizetype i = 0; i < present.size(); ++i)
        if (canonical(present[i].path) == target)
            return i;
    return -1;
}

QString deviceDetails(const SerialDevice &device)
{
    QStringList parts;
    for (const QString &part : {device.description, device.manufacturer})
        if (!part.trimmed().isEmpty())
            parts.append(part.trimmed());
    if (!device.serialNumber.trimmed().isEmpty())
        parts.append(QStringLiteral("serial number ") + device.serialNumber.trimmed());
    return parts.join(QStringLiteral(", "));
}

QString deviceLine(const SerialDevice &device)
{
    QString line = device.stableName.isEmpty() ? device.path : device.stableName;
    // The path is added in brackets only when a distinct stable name leads the line.
    if (line != device.path)
        line += QStringLiteral(" (") + device.path + QLatin1Char(')');
    if (const QString details = deviceDetails(device); !details.isEmpty())
        line += QStringLiteral(": ") + details;
    return line;
}

bool deviceMissing(const QString &device)
{
    // A link left behind by a device that went away leads nowhere: that is missing too.
    return QDir::isAbsolutePath(device) && !QFileInfo::exists(device);
}

QString missingDeviceText(const QString &portName, const QString &device, const QList<SerialDevice> &present)
{
    QString text = QStringLiteral("%1 is %2, which is not there: the device is unplugged, or the system has "
                                  "given it another name.")
                       .arg(portName, device);
    // With nothing present, the list is replaced by a prompt to plug in the adapter.
    if (present.isEmpty())
        return text + QStringLiteral("\rNo serial device is present: plug the logger's adapter in, then Retry to "
                                     "choose it for %1.")
                          .arg(portName);
    text += QStringLiteral("\rSerial devices present:");
    for (const SerialDevice &d : present)
        text += QLatin1Char('\r') + deviceLine(d);
    return text + QStringLiteral("\rRetry to choose the device for %1.").arg(portName);
}
