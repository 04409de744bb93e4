#pragma once

#include <QDir>
#include <QObject>
#include <QTimer>

#include <functional>

class MainForm;

// Walks the main window through a status scan, a full download and a save by itself, and leaves
// the log file and screenshots of the window in a folder. Questions are answered as an operator
// keeping the logs in the logger would.
class DemoRun : public QObject {
    Q_OBJECT
public:
    DemoRun(MainForm &window, const QString &folder);
    void start();

private:
    void step();
    void shoot(const QString &name);
    void finish(int code, const QString &message);

    MainForm &m_window;
    QDir m_folder;
    QTimer m_tick;
    int m_stage = 0;
    int m_waited = 0;
};
