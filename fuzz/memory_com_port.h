#pragma once

#include "logger/com_port.h"

#include <QByteArray>

#include <algorithm>

// A serial port in memory: what the fuzzer hands it arrives as received characters, and what the
// program writes is kept. Opening always works.
class MemoryComPort final : public ComPort {
public:
    void setCommPort(qint16 number) override { m_number = number; }
    qint16 commPort() const override { return m_number; }
    bool setSettings(const QString &settings) override { return !settings.isEmpty(); }
    bool portOpen() const override { return m_open; }
    bool setPortOpen(bool open) override
    {
        m_open = open;
        return true;
    }
    QString errorString() const override { return {}; }
    QString openFailureHint() const override { return {}; }
    void output(const QString &text) override
    {
        if (m_open)
            m_sent += text.size();
    }
    QChar input() override { return m_pos < m_in.size() ? QChar::fromLatin1(m_in.at(m_pos++)) : QChar(); }
    qint16 inBufferCount() const override { return qint16(std::min<qsizetype>(m_in.size() - m_pos, 32767)); }
    qint16 commEvent() const override { return EventReceive; }
    QString deviceName(qint16 number) const override { return QStringLiteral("memory%1").arg(number); }

    // Characters arrive; the receive event is raised as the real port raises it.
    void receive(const QByteArray &bytes)
    {
        m_in.remove(0, m_pos);
        m_pos = 0;
        m_in.append(bytes);
        Q_EMIT comm();
    }
    qsizetype sent() const { return m_sent; }

private:
    qint16 m_number = 1;
    bool m_open = false;
    QByteArray m_in;
    qsizetype m_pos = 0;
    qsizetype m_sent = 0;
};
