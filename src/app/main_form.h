#pragma once

#include "app/main_form_logic.h"
#include "app/traffic_pane.h"
#include "app/widget_operator.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <memory>

class Clock;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The main window: draws the control state the logic writes and hands every click to the logic.
class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(const Clock &clock, QWidget *parent = nullptr);

    // Runs the load steps. False when the program is to end (the operator gave up on the port).
    bool load();

    MainFormLogic &logic() { return m_logic; }
    WidgetOperator &windowOperator() { return m_operator; }

    void Gridbutton_Click();
    void ViewPlots_Click();
    void Stations_Click();

    // Draws at once what changed since the last redraw: redraws are spaced out, and a picture of
    // the window must show the state it is taken in.
    void renderPending();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPushButton *button(const QString &name, const QString &caption, const QString &tip = QString());
    QLineEdit *field(const QString &name, bool centred, const QString &tip = QString());
    QAction *action(QMenu *menu, const QString &name, const QString &caption);
    void build();
    void scheduleRender();
    void render();
    void renderProgress();
    void showComsBox();

    WidgetOperator m_operator;
    MainFormLogic m_logic;
    QTimer m_renderTimer;
    QElapsedTimer m_sinceRender;
    QElapsedTimer m_downloadClock;
    bool m_downloading = false;

    QLineEdit *m_status = nullptr;
    QLineEdit *m_clock = nullptr;
    QLineEdit *m_loggerId = nullptr;
    QLineEdit *m_firmware = nullptr;
    QLineEdit *m_loggerTime = nullptr;
    QLineEdit *m_logQty = nullptr;
    QLineEdit *m_ftpName = nullptr;
    QLineEdit *m_path = nullptr;
    QLineEdit *m_comBox = nullptr;
    QPlainTextEdit *m_tx = nullptr;
    QPlainTextEdit *m_rx = nullptr;
    std::unique_ptr<TrafficPane> m_txPane;
    std::unique_ptr<TrafficPane> m_rxPane;
    QPushButton *m_clear = nullptr;
    QPushButton *m_sync = nullptr;
    QPushButton *m_grid = nullptr;
    QPushButton *m_fetch = nullptr;
    QPushButton *m_statusButton = nullptr;
    QPushButton *m_saveSummary = nullptr;
    QPushButton *m_saveFile = nullptr;
    QPushButton *m_openFile = nullptr;
    QAction *m_saveMenu = nullptr;
    QAction *m_undoErase = nullptr;
    QPushButton *m_plots = nullptr;
    QCheckBox *m_newLogsOnly = nullptr;
    QAction *m_plotsMenu = nullptr;
    QAction *m_exportMenu = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
};
