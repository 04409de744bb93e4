#pragma once

#include <QObject>
#include <QString>

// The serial port as the logger link uses it: a port number, line settings, open and close, a
// whole-text write, and a receive side read one character at a time. comm() is emitted on the
// GUI thread as soon as any character is waiting.
class ComPort : public QObject {
    Q_OBJECT
public:
    static constexpr qint16 EventReceive = 2;

    using QObject::QObject;

    virtual void setCommPort(qint16 number) = 0;  // only while closed
    virtual qint16 commPort() const = 0;
    // Line settings as "baud,parity,data bits,stop bits", e.g. "9600,n,8,1". False when the text
    // is not understood.
    virtual bool setSettings(const QString &settings) = 0;

    virtual bool portOpen() const = 0;
    // Opens or closes the port. False when the open failed; errorString() then says why.
    virtual bool setPortOpen(bool open) = 0;
    virtual QString errorString() const = 0;
    // Why the last open failed, for the operator, when there is more to say than that it failed:
    // no right to use the device, or another program holding it. Empty otherwise.
    virtual QString openFailureHint() const = 0;

    // Writes the whole text at once; nothing happens while the port is closed.
    virtual void output(const QString &text) = 0;
    // Takes one waiting character; a null character when none is waiting.
    virtual QChar input() = 0;
    virtual qint16 inBufferCount() const = 0;
    virtual qint16 commEvent() const = 0;

    // The device that port number n stands for.
    virtual QString deviceName(qint16 number) const = 0;

Q_SIGNALS:
    void comm();
    // The device went away while open (an adapter pulled, the far end closed); the port is
    // closed and every character received before has been offered through comm().
    void connectionLost();
};
