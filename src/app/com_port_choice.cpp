/*
 * Holds the non-window logic of the COM port dialog: testing a port, saving the chosen number, and
 * mapping that number to a serial device. ComPortChoice keeps its own snapshot of the devices
 * present, the port number chosen and the picked device's stable name. setNumber picks the device
 * the number already maps to, pick overrides that by row, and refresh replaces the snapshot. test
 * maps the number to the picked device only while the port is opened, while save writes the number
 * and, when it changed, the mapping to memory and to the settings file.
 */
#include "app/com_port_choice.h"

#include "ground/globals.h"
#include "ground/settings_file.h"
#include "logger/com_port.h"
#include "logger/logger_session.h"
#include "ground/number_text.h"

#include <QScopeGuard>

bool TestComPort(ComPort &port, qint16 number)
{
    // An open port is closed first, so the new number and line settings are applied before the
    // next open.
    if (port.portOpen())
        port.setPortOpen(false);
    port.setCommPort(number);
    // Returns false at the first step that fails; when every step works, the result of the final
    // close is the result.
    if (!port.setSettings(LoggerSession::LineSettings))
        return false;
    if (!port.setPortOpen(true))
        return false;
    return port.setPortOpen(false);
}

void SaveComPortChoice(AppSettings &settings, qint16 number)
{
    settings.ComPortNumber = number;
    WriteSetting(QStringLiteral("DEFAULT"), QStringLiteral("Comport"), plainNumber(qint64(number)));
}

QString comPortItemText(int number) { return QStringLiteral("COM %1").arg(number); }

ComPortChoice::ComPortChoice(AppSettings &settings, const SerialDeviceList &devices)
    : m_settings(settings), m_list(devices), m_devices(devices.devices())
{
    setNumber(settings.ComPortNumber);
}

void ComPortChoice::setNumber(qint16 number)
{
    m_number = number;
    // The operator's earlier pick is dropped, and the device the new number maps to is picked; a
    // number below 1 leaves nothing picked.
    m_picked = mappedDevice();
}

bool ComPortChoice::refresh()
{
    QList<SerialDevice> now = m_list.devices();
    // An unchanged list returns false, so the caller can skip rebuilding its view.
    if (now == m_devices)
        return false;
    m_devices = std::move(now);
    return true;
}

void ComPortChoice::pick(qsizetype row)
{
    // Rows out of range, including the -1 of an empty or cleared list, leave the pick as it was.
    if (row >= 0 && row < m_devices.size())
        m_picked = m_devices[row].stableName;
}

QString ComPortChoice::mappedDevice() const { return m_number >= 1 ? m_settings.comPortDevice(m_number) : QString(); }

QString ComPortChoice::device() const
{
    const qsizetype row = pickedRow();
    // A picked device still present is named from the fresh list; one that is absent keeps its
    // remembered name, so a pick survives an adapter being pulled out.
    return row >= 0 ? m_devices[row].stableName : m_picked;
}

QString ComPortChoice::mappingText() const
{
    if (m_number < 1)
        return {};
    const QString mapped = mappedDevice();
    // For example, number 7 mapped to /dev/ttyS6 gives "COM 7 is /dev/ttyS6", then the absence
    // note, then a second line when the pick differs.
    QString text = comPortItemText(m_number) + QStringLiteral(" is ") + mapped;
    if (deviceMissing(mapped))
        text += QStringLiteral(" (not there now)");
    if (const QString target = device(); target != mapped)
        text += QStringLiteral("\nOK makes it ") + target;
    return text;
}

QString ComPortChoice::itemText(qsizetype row) const
{
    const SerialDevice &d = m_devices.at(row);
    QString text = d.path;
    if (const QString details = deviceDetails(d); !details.isEmpty())
        text += QStringLiteral(" — ") + details;
    if (d.stableName != d.path)
        text += QLatin1Char('\n') + d.stableName;
    return text;
}

bool ComPortChoice::test(ComPort &port)
{
    // The port opens the device its number leads to: for the test, the number leads to the device
    // picked, and afterwards to what it led to before.
    const QMap<int, QString> kept = m_settings.PortDevices;
    // The guard restores the map on every return path, so the test leaves the settings as they
    // were.
    const auto restore = qScopeGuard([&] { m_settings.PortDevices = kept; });
    // Without a number or a pick, TestComPort opens whatever the existing mapping gives.
    if (const QString target = device(); m_number >= 1 && !target.isEmpty())
        m_settings.PortDevices.insert(m_number, target);
    return TestComPort(port, m_number);
}

void ComPortChoice::save()
{
    SaveComPortChoice(m_settings, m_number);
    const QString target = device();
    // The number is already saved at this point; the mapping is written only when it would change.
    if (m_number < 1 || target.isEmpty() || target == mappedDevice())
        return;
    m_settings.PortDevices.insert(m_number, target);
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(m_number), target);
}
