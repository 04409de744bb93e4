#pragma once

#include <QDialog>

struct AppSettings;
class ComPort;
class Operator;
class QComboBox;
class QLabel;
class QPushButton;

// "COM Port Selection": choose, test and store the serial port of the logger.
class ComsBox : public QDialog {
    Q_OBJECT
public:
    ComsBox(ComPort &port, AppSettings &settings, Operator &op, QWidget *mainWindow);

private:
    qint16 selectedNumber() const;
    void showDevice();
    void TestComs_Click();
    void OKButton_Click();

    ComPort &m_port;
    AppSettings &m_settings;
    Operator &m_op;
    QComboBox *m_combo;
    QLabel *m_device;
};
