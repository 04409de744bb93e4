#pragma once

#include <QDir>
#include <QObject>
#include <QTimer>

#include <functional>

#include <memory>

class FolderSerialDevices;
class MainForm;

// Walks the main window through a status scan, a full download and a save by itself, and leaves
// the log file and screenshots of the window, the COM port dialog, the Stations window and a
// station's plots in a folder. Questions are answered as an operator keeping the logs in the
// logger would. With `devicesFolder`, the serial
// devices present are the entries of that folder (the simulators' links), not the machine's.
class DemoRun : public QObject {
    Q_OBJECT
public:
    DemoRun(MainForm &window, const QString &folder, const QString &devicesFolder = QString());
    ~DemoRun() override;
    void start();

private:
    void step();
    void shoot(const QString &name);
    void finish(int code, const QString &message);

    MainForm &m_window;
    QDir m_folder;
    std::unique_ptr<FolderSerialDevices> m_devices;
    QTimer m_tick;
    int m_stage = 0;
    int m_waited = 0;
};
