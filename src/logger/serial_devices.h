#pragma once

#include <QHash>
#include <QList>
#include <QString>

// A serial device present on this machine.
struct SerialDevice {
    QString path;        // the name the system gives it now: /dev/ttyUSB0
    // The name that finds the same device again whatever socket it is plugged into
    // (/dev/serial/by-id/…); the path when it has none.
    QString stableName;
    QString description;
    QString manufacturer;
    QString serialNumber;

    friend bool operator==(const SerialDevice &, const SerialDevice &) = default;
};

// The serial devices present now, in the order of their paths.
class SerialDeviceList {
public:
    virtual ~SerialDeviceList() = default;
    virtual QList<SerialDevice> devices() const = 0;
};

// This machine's serial ports, each under its /dev/serial/by-id name where it has one.
class SystemSerialDevices final : public SerialDeviceList {
public:
    QList<SerialDevice> devices() const override;
};

// Devices stood in for by the entries of a folder: links to the pseudo-terminals of simulated
// loggers, or plain files. Their stable names are the symlinks in its "by-id" subfolder. For the
// tests and the demo run, which must not depend on what is plugged into the machine.
class FolderSerialDevices final : public SerialDeviceList {
public:
    explicit FolderSerialDevices(QString folder);

    // What the device of this entry says about itself.
    void describe(const QString &name, const QString &description, const QString &manufacturer,
                  const QString &serialNumber);
    QList<SerialDevice> devices() const override;

private:
    QString m_folder;
    QHash<QString, SerialDevice> m_details;  // by entry name
};

// The stable names found in `folder` (a /dev/serial/by-id): the device each link leads to, as a
// canonical path, to the link. A device with more than one link gets the first by name.
QHash<QString, QString> stableNames(const QString &folder);

// Which of `present` `device` is, named by its path, its stable name or any other link to it; -1
// when none.
qsizetype findDevice(const QList<SerialDevice> &present, const QString &device);

// What a device says about itself: "USB serial, Maker, serial number 123"; empty when nothing.
QString deviceDetails(const SerialDevice &device);
// A device on one line, by its stable name: "/dev/serial/by-id/usb-… (/dev/ttyUSB0): USB serial, …".
QString deviceLine(const SerialDevice &device);

// A device path that is not there (unplugged, or renamed by the system). False for names that are
// not paths.
bool deviceMissing(const QString &device);

// What the operator is told when `device`, which port `portName` leads to, is not there: which
// device, the devices present by their stable names, and that Retry chooses another. Lines are
// separated by "\r".
QString missingDeviceText(const QString &portName, const QString &device, const QList<SerialDevice> &present);
