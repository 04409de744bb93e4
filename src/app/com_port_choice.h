#pragma once

#include "logger/serial_devices.h"

#include <QList>
#include <QString>

struct AppSettings;
class ComPort;

// What the COM port choice does, apart from its window.

// Opens and closes port n with the logger's line settings. True when both worked.
bool TestComPort(ComPort &port, qint16 number);

// Makes n the port in memory and in the settings file (" 12": one leading blank).
void SaveComPortChoice(AppSettings &settings, qint16 number);

// The list item for port n: "COM n".
QString comPortItemText(int number);

// The device side of the choice: for the port number chosen, the serial devices present with the
// one it leads to picked; the operator may pick another. OK maps the number to the picked device
// by its stable name, so that the same adapter is found again in whatever socket it is plugged.
class ComPortChoice {
public:
    ComPortChoice(AppSettings &settings, const SerialDeviceList &devices);

    qint16 number() const { return m_number; }
    // Another number: the device it leads to now is picked.
    void setNumber(qint16 number);

    // Reads the devices present again. True when they changed.
    bool refresh();
    const QList<SerialDevice> &devices() const { return m_devices; }
    // The row of devices() picked, or -1 when the picked device is not present.
    qsizetype pickedRow() const { return findDevice(m_devices, m_picked); }
    void pick(qsizetype row);

    // The device that Test opens and OK maps the number to: the picked one by its stable name.
    QString device() const;
    // "COM 7 is /dev/ttyS6", and what OK would change it to.
    QString mappingText() const;
    // Row `row` of the device list: its path and what it says about itself, and its stable name.
    QString itemText(qsizetype row) const;

    // Opens and closes the device. Neither the port number nor the settings change.
    bool test(ComPort &port);
    // OK: the number, and the device it leads to when that changed, in memory and in the file.
    void save();

private:
    QString mappedDevice() const;

    AppSettings &m_settings;
    const SerialDeviceList &m_list;
    QList<SerialDevice> m_devices;
    qint16 m_number = 0;
    QString m_picked;  // as the mapping or the operator named it; may be absent for now
};
