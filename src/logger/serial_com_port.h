#pragma once

#include "logger/com_port.h"

#include <QByteArray>
#include <QSerialPort>

#include <functional>

// ComPort on QSerialPort. Port numbers map to devices through `deviceFor`. When the device goes
// away (an adapter pulled, the far end of a pseudo-terminal closed), the port is closed and every
// character already received stays readable.
class SerialComPort final : public ComPort {
    Q_OBJECT
public:
    using DeviceMap = std::function<QString(int)>;

    explicit SerialComPort(DeviceMap deviceFor, QObject *parent = nullptr);

    void setCommPort(qint16 number) override;
    qint16 commPort() const override { return m_number; }
    bool setSettings(const QString &settings) override;
    bool portOpen() const override { return m_port.isOpen(); }
    bool setPortOpen(bool open) override;
    QString errorString() const override { return m_error; }
    QString openFailureHint() const override { return m_hint; }
    void output(const QString &text) override;
    QChar input() override;
    qint16 inBufferCount() const override;
    qint16 commEvent() const override { return m_event; }
    QString deviceName(qint16 number) const override { return m_deviceFor(number); }

private:
    void readWaiting();
    void handleError(QSerialPort::SerialPortError error);
    bool applySettings();

    DeviceMap m_deviceFor;
    QSerialPort m_port;
    qint16 m_number = 1;
    qint32 m_baud = 9600;
    QSerialPort::Parity m_parity = QSerialPort::NoParity;
    QSerialPort::DataBits m_dataBits = QSerialPort::Data8;
    QSerialPort::StopBits m_stopBits = QSerialPort::OneStop;
    QByteArray m_in;      // received, not yet taken
    qsizetype m_pos = 0;  // next character of m_in
    qint16 m_event = 0;
    QString m_error;
    QString m_hint;
};
