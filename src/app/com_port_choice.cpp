#include "app/com_port_choice.h"

#include "ground/globals.h"
#include "ground/settings_file.h"
#include "logger/com_port.h"
#include "logger/logger_session.h"
#include "ground/number_text.h"

bool TestComPort(ComPort &port, qint16 number)
{
    if (port.portOpen())
        port.setPortOpen(false);
    port.setCommPort(number);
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
