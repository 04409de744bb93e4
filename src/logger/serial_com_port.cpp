#include "logger/serial_com_port.h"

#include <QFile>
#include <QStringList>

#include <cerrno>

#include <unistd.h>

SerialComPort::SerialComPort(DeviceMap deviceFor, QObject *parent)
    : ComPort(parent), m_deviceFor(std::move(deviceFor))
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialComPort::readWaiting);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialComPort::handleError);
}

void SerialComPort::setCommPort(qint16 number)
{
    if (!m_port.isOpen())
        m_number = number;
}

bool SerialComPort::setSettings(const QString &settings)
{
    const QStringList parts = settings.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const int baud = parts[0].trimmed().toInt(&ok);
    if (!ok || baud <= 0)
        return false;
    const QString parityText = parts[1].trimmed().toLower();
    if (parityText.size() != 1)
        return false;
    QSerialPort::Parity parity;
    switch (parityText.front().unicode()) {
    case u'n': parity = QSerialPort::NoParity; break;
    case u'e': parity = QSerialPort::EvenParity; break;
    case u'o': parity = QSerialPort::OddParity; break;
    case u'm': parity = QSerialPort::MarkParity; break;
    case u's': parity = QSerialPort::SpaceParity; break;
    default: return false;
    }
    const int dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || dataBits < 5 || dataBits > 8)
        return false;
    const QString stop = parts[3].trimmed();
    QSerialPort::StopBits stopBits;
    if (stop == QLatin1String("1"))
        stopBits = QSerialPort::OneStop;
    else if (stop == QLatin1String("1.5"))
        stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == QLatin1String("2"))
        stopBits = QSerialPort::TwoStop;
    else
        return false;
    m_baud = baud;
    m_parity = parity;
    m_dataBits = static_cast<QSerialPort::DataBits>(dataBits);
    m_stopBits = stopBits;
    return !m_port.isOpen() || applySettings();
}

bool SerialComPort::applySettings()
{
    return m_port.setBaudRate(m_baud) && m_port.setParity(m_parity) && m_port.setDataBits(m_dataBits)
        && m_port.setStopBits(m_stopBits) && m_port.setFlowControl(QSerialPort::NoFlowControl);
}

bool SerialComPort::setPortOpen(bool open)
{
    if (!open) {
        if (m_port.isOpen())
            m_port.close();
        return true;
    }
    if (m_port.isOpen())
        return true;
    m_error.clear();
    m_hint.clear();
    const QString device = m_deviceFor(m_number);
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_error = device + QStringLiteral(": ") + m_port.errorString();
        // Qt reports a device it may not open and a device locked by another program alike.
        if (m_port.error() == QSerialPort::PermissionError) {
            if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0)
                m_hint = m_error + QStringLiteral("\rThis user may not use the port: on most systems the user must "
                                                  "be a member of the \"dialout\" group (log in again after "
                                                  "joining it).");
            else
                m_hint = m_error + QStringLiteral("\rAnother program is using the port.");
        }
        return false;
    }
    if (!applySettings()) {
        m_error = device + QStringLiteral(": ") + m_port.errorString();
        m_port.close();
        return false;
    }
    return true;
}

void SerialComPort::output(const QString &text)
{
    if (!m_port.isOpen())
        return;
    const QByteArray bytes = text.toLatin1();
    // Straight to the device when nothing is queued before it: QSerialPort's own write arms a write
    // notifier and disarms it on the next pass of the event loop, two extra wake-ups for every
    // record of a download. What the line does not take now goes the queued way, in order.
    qsizetype done = 0;
    if (m_port.bytesToWrite() == 0) {
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_port.handle(), bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
    if (done < bytes.size()) {
        m_port.write(bytes.constData() + done, bytes.size() - done);
        m_port.flush();  // on the line now, so a close right after does not drop it
    }
}

QChar SerialComPort::input()
{
    if (m_pos >= m_in.size())
        return {};
    return QChar::fromLatin1(m_in.at(m_pos++));
}

qint16 SerialComPort::inBufferCount() const
{
    return static_cast<qint16>(std::min<qsizetype>(m_in.size() - m_pos, 32767));
}

void SerialComPort::readWaiting()
{
    const QByteArray fresh = m_port.readAll();
    if (fresh.isEmpty())
        return;
    if (m_pos >= m_in.size()) {
        m_in = fresh;
    } else {
        m_in.remove(0, m_pos);
        m_in += fresh;
    }
    m_pos = 0;
    m_event = EventReceive;
    Q_EMIT comm();
}

void SerialComPort::handleError(QSerialPort::SerialPortError error)
{
    // A read that fails or finds the end of the line means the device is gone.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // The device is gone. Left open, the port would report the same error again and again.
    readWaiting();
    m_error = m_port.portName() + QStringLiteral(": ") + m_port.errorString();
    m_port.close();
    Q_EMIT connectionLost();
}
