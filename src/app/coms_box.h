#pragma once

#include "app/com_port_choice.h"

#include <QDialog>
#include <QTimer>

struct AppSettings;
class ComPort;
class Operator;
class QComboBox;
class QLabel;
class QListWidget;
class SerialDeviceList;

// "COM Port Selection": choose, test and store the serial port of the logger, and the device the
// port number leads to among those plugged in.
class ComsBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int DevicePollInterval = 500;  // ms: an adapter plugged or pulled shows within a second

    ComsBox(ComPort &port, AppSettings &settings, const SerialDeviceList &devices, Operator &op,
            QWidget *mainWindow);

private:
    qint16 selectedNumber() const;
    void numberChosen();
    void showDevices();
    void pollDevices();
    void deviceChosen();
    void TestComs_Click();
    void OKButton_Click();

    ComPort &m_port;
    Operator &m_op;
    ComPortChoice m_choice;
    QTimer m_poll;
    QComboBox *m_combo;
    QLabel *m_device;
    QLabel *m_present;
    QListWidget *m_devices;
};
