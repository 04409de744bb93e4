#pragma once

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
