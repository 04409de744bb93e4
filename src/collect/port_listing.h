#pragma once

#include "logger/serial_devices.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The serial devices present as `logger-collect --list-ports` prints them.

// One line each, by stable name: "/dev/serial/by-id/usb-… (/dev/ttyUSB0): USB serial, Maker, …".
QString portListText(const QList<SerialDevice> &devices);
// One JSON object a line each: path, stable_name, description, manufacturer, serial_number (null
// when the device does not say).
QByteArray portListJson(const QList<SerialDevice> &devices);
