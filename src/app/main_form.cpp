/*
 * Builds the Qt main window on top of MainFormLogic. It creates the widgets, sends every click to
 * the logic, the logger session or the file commands, and draws everything from MainControls. Each
 * change to the controls goes through scheduleRender, which allows at most one render per 100 ms.
 * render copies every text, colour and button state into the widgets and then updates the download
 * progress. Operator hooks open the COM port and unsaved-downloads dialogs modally, and main calls
 * load before showing the window.
 */
#include "app/main_form.h"

#include "app/coms_box.h"
#include "app/stations_form.h"
#include "app/unsaved_downloads_form.h"
#include "logview/grid_form.h"
#include "logview/plot_form.h"
#include "upload/server_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QFontDatabase>
#include <QStyle>

#include "logger/download_progress.h"

namespace {

void setText(QLineEdit *box, const QString &text)
{
    // Setting only changed text keeps the cursor and selection from being reset on every redraw,
    // and redraws can come ten times a second.
    if (box->text() != text)
        box->setText(text);
}

void apply(QPushButton *button, const MainControls::Button &state)
{
    // Both enabled and visible are taken from the controls, so a button can be hidden as well as
    // greyed out.
    button->setEnabled(state.enabled);
    button->setVisible(state.visible);
}

QLabel *buddyLabel(const QString &name, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

MainForm::MainForm(const Clock &clock, QWidget *parent)
    : QMainWindow(parent), m_operator(this), m_logic(m_operator, clock)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(MainFormLogic::Caption);
    // Modal: the dialog gets the same port, settings and device list as the logic, so a saved
    // choice takes effect in them directly.
    m_operator.onSelectComPort = [this] {
        ComsBox box(m_logic.port, m_logic.settings, *m_logic.devices, m_operator, this);
        box.exec();
    };
    // Also modal; the form gets the logic's record of unsaved downloads.
    m_operator.onShowUnsavedDownloads = [this] {
        UnsavedDownloadsForm form(m_logic.unsaved, this);
        form.exec();
    };
    // The widgets must exist before the first render below and before the changed signal can reach
    // scheduleRender.
    build();
    m_renderTimer.setSingleShot(true);
    connect(&m_renderTimer, &QTimer::timeout, this, &MainForm::render);
    connect(&m_logic.controls, &MainControls::changed, this, &MainForm::scheduleRender);
    // Started here so the first scheduleRender measures from construction.
    m_sinceRender.start();
    render();
}

bool MainForm::load()
{
    // A false result goes back to main, which then quits without showing the window.
    const bool ok = m_logic.Form_Load();
    {
        const QSignalBlocker quiet(m_newLogsOnly);  // as read: nothing to write back
        m_newLogsOnly->setChecked(m_logic.settings.NewLogsOnly);
    }
    render();
    return ok;
}

bool MainForm::event(QEvent *event)
{
    // Each activation of the window reaches the logic before the base class handles the event.
    if (event->type() == QEvent::WindowActivate)
        m_logic.Form_Activate();
    return QMainWindow::event(event);
}

void MainForm::closeEvent(QCloseEvent *event)
{
    // The logic decides; a false answer ignores the event and keeps the window open.
    if (m_logic.Form_QueryUnload())
        event->accept();
    else
        event->ignore();
}

QPushButton *MainForm::button(const QString &name, const QString &caption, const QString &tip)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    b->setToolTip(tip);
    return b;
}

QLineEdit *MainForm::field(const QString &name, bool centred, const QString &tip)
{
    auto *box = new QLineEdit;
    box->setObjectName(name);
    // Every field is read-only; all it shows comes from MainControls in render.
    box->setReadOnly(true);
    box->setToolTip(tip);
    if (centred)
        box->setAlignment(Qt::AlignCenter);
    return box;
}

QAction *MainForm::action(QMenu *menu, const QString &name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    return a;
}

void MainForm::build()
{
    LoggerSession &session = m_logic.session;

    // Status line and clock field along the bottom edge.
    m_status = field(QStringLiteral("StatusBox_0"), false);
    m_status->setAccessibleName(QStringLiteral("Status line"));
    m_clock = field(QStringLiteral("StatusBox_1"), true);
    m_clock->setAccessibleName(QStringLiteral("Clock"));
    m_clock->setMinimumWidth(260);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("DownloadProgress"));
    // The progress bar and text stay hidden until renderProgress sees a download.
    m_progress->setVisible(false);
    m_progress->setMaximumWidth(180);
    m_progressText = new QLabel;
    m_progressText->setObjectName(QStringLiteral("DownloadProgressText"));
    m_progressText->setVisible(false);
    statusBar()->setSizeGripEnabled(false);
    // Stretch 1 gives the status line the width the other widgets leave; the clock is permanent at
    // the right.
    statusBar()->addWidget(m_status, 1);
    statusBar()->addWidget(m_progress);
    statusBar()->addWidget(m_progressText);
    statusBar()->addPermanentWidget(m_clock);

    // Logger Status:
    auto *loggerFrame = new QGroupBox(QStringLiteral("Logger Status:"));
    loggerFrame->setObjectName(QStringLiteral("LoggerFrame"));
    m_clear = button(QStringLiteral("ClearCMD"), QStringLiteral("Clear Logs"));
    m_sync = button(QStringLiteral("SyncTime"), QStringLiteral("Sync Time"));
    m_grid = button(QStringLiteral("Gridbutton"), QStringLiteral("View Logs"), QStringLiteral("View Table of logs"));
    // DemoRun clicks buttons by object name (LoggerStatusButton, FetchLogs, SaveSummary), so
    // renaming them breaks the demo.
    m_fetch = button(QStringLiteral("FetchLogs"), QStringLiteral("Download Logs"), QStringLiteral("Download Logs from Logger"));
    m_statusButton = button(QStringLiteral("LoggerStatusButton"), QStringLiteral("Get Logger Status"),
                            QStringLiteral("Request status from logger"));
    m_logQty = field(QStringLiteral("LogQty"), true);
    m_firmware = field(QStringLiteral("LoggerFW"), true);
    m_loggerTime = field(QStringLiteral("LoggerTimeDate"), true);
    m_loggerId = field(QStringLiteral("LoggerIDBox"), true, QStringLiteral("Logger Serial Number"));
    auto *loggerFields = new QFormLayout;
    loggerFields->addRow(buddyLabel(QStringLiteral("Label11"), QStringLiteral("SN:"), m_loggerId), m_loggerId);
    // "&&" shows one ampersand; a single & would mark a keyboard mnemonic.
    loggerFields->addRow(buddyLabel(QStringLiteral("Label12"), QStringLiteral("Time && Date:"), m_loggerTime),
                         m_loggerTime);
    loggerFields->addRow(buddyLabel(QStringLiteral("Label13"), QStringLiteral("Firmware:"), m_firmware), m_firmware);
    loggerFields->addRow(buddyLabel(QStringLiteral("Label14"), QStringLiteral("Qty. of Logs:"), m_logQty), m_logQty);
    auto *loggerButtons = new QGridLayout;
    loggerButtons->addWidget(m_statusButton, 0, 0);
    loggerButtons->addWidget(m_fetch, 0, 1);
    m_plots = button(QStringLiteral("ViewPlots"), QStringLiteral("View Plots"), QStringLiteral("View plots of the readings"));
    // The choice goes with the button it changes: right under Download Logs.
    m_newLogsOnly = new QCheckBox(QStringLiteral("New logs only"));
    m_newLogsOnly->setObjectName(QStringLiteral("NewLogsOnly"));
    m_newLogsOnly->setToolTip(QStringLiteral("Download only the logs the station archive does not hold yet"));
    // The button grid: row 0 status and download, row 1 the check box, row 2 table and plots, row
    // 3 sync and clear.
    loggerButtons->addWidget(m_newLogsOnly, 1, 1);
    loggerButtons->addWidget(m_grid, 2, 0);
    loggerButtons->addWidget(m_plots, 2, 1);
    loggerButtons->addWidget(m_sync, 3, 0);
    loggerButtons->addWidget(m_clear, 3, 1);
    auto *loggerLayout = new QVBoxLayout(loggerFrame);
    loggerLayout->addLayout(loggerFields);
    loggerLayout->addLayout(loggerButtons);

    // System Status:
    auto *systemFrame = new QGroupBox(QStringLiteral("System Status:"));
    systemFrame->setObjectName(QStringLiteral("SystemStat"));
    m_ftpName = field(QStringLiteral("FTPFname"), false, QStringLiteral("Name of file destined for Remote Server"));
    m_path = field(QStringLiteral("PathBox"), false, QStringLiteral("Default path for files"));
    m_comBox = field(QStringLiteral("ComBox"), true);
    auto *systemFields = new QFormLayout(systemFrame);
    systemFields->addRow(buddyLabel(QStringLiteral("Label4"), QStringLiteral("FTP Filename:"), m_ftpName), m_ftpName);
    systemFields->addRow(buddyLabel(QStringLiteral("Label2"), QStringLiteral("File Path:"), m_path), m_path);
    systemFields->addRow(buddyLabel(QStringLiteral("Label1"), QStringLiteral("ComPort:"), m_comBox), m_comBox);

    auto *quit = button(QStringLiteral("QuitButton"), QStringLiteral("Quit"), QStringLiteral("Exit Program"));

    // Communications
    auto *commsFrame = new QGroupBox(QStringLiteral("Communications"));
    commsFrame->setObjectName(QStringLiteral("Frame1"));
    m_rx = new QPlainTextEdit;
    m_rx->setObjectName(QStringLiteral("RXText"));
    m_tx = new QPlainTextEdit;
    m_tx->setObjectName(QStringLiteral("TXText"));
    for (QPlainTextEdit *box : {m_rx, m_tx}) {
        box->setReadOnly(true);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        box->setWordWrapMode(QTextOption::WrapAnywhere);
        // A fixed-width font keeps the traffic columns aligned.
        box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    // Each pane wraps its text box; render passes it the text and a running total.
    m_rxPane = std::make_unique<TrafficPane>(m_rx);
    m_txPane = std::make_unique<TrafficPane>(m_tx);
    auto *commsLayout = new QGridLayout(commsFrame);
    commsLayout->addWidget(buddyLabel(QStringLiteral("Label3_1"), QStringLiteral("RX"), m_rx), 0, 0);
    commsLayout->addWidget(m_rx, 1, 0);
    commsLayout->addWidget(buddyLabel(QStringLiteral("Label3_0"), QStringLiteral("TX"), m_tx), 0, 1);
    commsLayout->addWidget(m_tx, 1, 1);

    // File Utilities:
    auto *fileFrame = new QGroupBox(QStringLiteral("File Utilities:"));
    fileFrame->setObjectName(QStringLiteral("SettingsFrame"));
    m_saveSummary = button(QStringLiteral("SaveSummary"), QStringLiteral("Save CSV File"), QStringLiteral("Save TW CSV file"));
    m_saveFile = button(QStringLiteral("SaveFile"), QStringLiteral("File to Server"), QStringLiteral("Push CSV file to Remote Server"));
    m_openFile = button(QStringLiteral("OpenFile"), QStringLiteral("Open CSV File"), QStringLiteral("Open Zezudavav Log file(CSV)"));
    m_openFile->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    m_saveSummary->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_saveFile->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    auto *fileLayout = new QVBoxLayout(fileFrame);
    fileLayout->addWidget(m_saveSummary);
    fileLayout->addWidget(m_saveFile);
    fileLayout->addWidget(m_openFile);

    auto *central = new QWidget;
    auto *grid = new QGridLayout(central);
    // The logger frame spans two rows on the left, the system and file frames stack on the right,
    // and communications spans both columns in the one stretching row.
    grid->addWidget(loggerFrame, 0, 0, 2, 1);
    grid->addWidget(systemFrame, 0, 1);
    grid->addWidget(fileFrame, 1, 1);
    grid->addWidget(commsFrame, 2, 0, 1, 2);
    grid->addWidget(quit, 3, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    setCentralWidget(central);
    resize(760, 560);

    // Menus
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("FileMenu"));
    QAction *newItem = action(fileMenu, QStringLiteral("NewButton"), QStringLiteral("New"));
    newItem->setShortcut(QKeySequence::New);
    m_saveMenu = action(fileMenu, QStringLiteral("SaveMenuItem"), QStringLiteral("Save"));
    m_saveMenu->setShortcut(QKeySequence::Save);
    QAction *loadItem = action(fileMenu, QStringLiteral("LoadMenuItem"), QStringLiteral("Load"));
    loadItem->setShortcut(QKeySequence::Open);
    m_exportMenu = action(fileMenu, QStringLiteral("ExportReadings"), QStringLiteral("Export Readings…"));
    QAction *unsavedItem = action(fileMenu, QStringLiteral("UnsavedDownloads"), QStringLiteral("Unsaved Downloads…"));
    QAction *importItem = action(fileMenu, QStringLiteral("ImportLogFolder"), QStringLiteral("Import Log Folder…"));
    fileMenu->addSeparator()->setObjectName(QStringLiteral("ss"));
    QAction *exitItem = action(fileMenu, QStringLiteral("ExitButton"), QStringLiteral("Exit"));
    exitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));  // the desktops without a Quit binding get it too

    QMenu *editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    editMenu->setObjectName(QStringLiteral("EditRoot"));
    QAction *ftpSettings = action(editMenu, QStringLiteral("FTPSettings"), QStringLiteral("FTP Settings"));
    m_undoErase = action(editMenu, QStringLiteral("UndoErase"), QStringLiteral("Undo Erase Logs"));

    QMenu *toolMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    toolMenu->setObjectName(QStringLiteral("Toolmen"));
    QAction *selectPort = action(toolMenu, QStringLiteral("SelComPort"), QStringLiteral("Select COM Port"));
    toolMenu->addSeparator()->setObjectName(QStringLiteral("ss1"));
    QAction *getStatus = action(toolMenu, QStringLiteral("GetLoggerStatus"), QStringLiteral("Get Logger Status"));
    QAction *loadLogs = action(toolMenu, QStringLiteral("LoadLogs"), QStringLiteral("Load Logs from Logger"));
    m_plotsMenu = action(toolMenu, QStringLiteral("ViewPlotsMenuItem"), QStringLiteral("View Plots"));
    QAction *stations = action(toolMenu, QStringLiteral("StationsMenuItem"), QStringLiteral("Stations…"));

    // Every click goes to the logic.
    connect(quit, &QPushButton::clicked, &m_logic, &MainFormLogic::QuitButton_Click);
    connect(exitItem, &QAction::triggered, &m_logic, &MainFormLogic::ExitButton_Click);
    connect(m_statusButton, &QPushButton::clicked, &session, &LoggerSession::LoggerStatusButton_Click);
    connect(getStatus, &QAction::triggered, &session, &LoggerSession::GetLoggerStatus_Click);
    connect(m_fetch, &QPushButton::clicked, &session, &LoggerSession::FetchLogs_Click);
    connect(m_clear, &QPushButton::clicked, &session, &LoggerSession::ClearCMD_Click);
    connect(m_undoErase, &QAction::triggered, &session, &LoggerSession::UndoErase_Click);
    connect(m_sync, &QPushButton::clicked, &session, &LoggerSession::SyncTime_Click);
    connect(selectPort, &QAction::triggered, &m_logic, &MainFormLogic::SelComPort_Click);
    LogFileCommands &files = m_logic.files;
    // The lambdas hold a reference to the logic's file commands; using this as the context
    // disconnects them when the window goes.
    connect(newItem, &QAction::triggered, this, [&files] { files.NewButton_Click(); });
    connect(loadItem, &QAction::triggered, this, [&files] { files.LoadMenuItem_Click(); });
    connect(m_openFile, &QPushButton::clicked, this, [&files] { files.OpenFile_Click(); });
    connect(m_saveMenu, &QAction::triggered, &m_logic, &MainFormLogic::SaveMenuItem_Click);
    connect(m_saveSummary, &QPushButton::clicked, &m_logic, &MainFormLogic::SaveSummary_Click);
    connect(m_grid, &QPushButton::clicked, this, &MainForm::Gridbutton_Click);
    connect(m_saveFile, &QPushButton::clicked, &m_logic, &MainFormLogic::FileToServer_Click);
    // The FTP settings dialog is modal and edits the logic's settings and password keeper
    // directly.
    connect(ftpSettings, &QAction::triggered, this, [this] {
        ServerForm form(m_logic.settings, &m_logic.password, this);
        form.exec();
    });
    connect(loadLogs, &QAction::triggered, &m_logic, &MainFormLogic::LoadLogs_Click);
    connect(m_plots, &QPushButton::clicked, this, &MainForm::ViewPlots_Click);
    connect(m_plotsMenu, &QAction::triggered, this, &MainForm::ViewPlots_Click);
    connect(stations, &QAction::triggered, this, &MainForm::Stations_Click);
    connect(m_exportMenu, &QAction::triggered, &m_logic, &MainFormLogic::ExportReadings_Click);
    connect(unsavedItem, &QAction::triggered, &m_logic, &MainFormLogic::UnsavedDownloads_Click);
    // Every toggle reaches the logic; load blocks this signal while it sets the value read from
    // the settings.
    connect(m_newLogsOnly, &QCheckBox::toggled, &m_logic, &MainFormLogic::setNewLogsOnly);
    connect(importItem, &QAction::triggered, &m_logic, &MainFormLogic::ImportLogFolder_Click);

    // Tab order runs through the logger buttons row by row, then the file buttons, then Quit.
    setTabOrder(m_statusButton, m_fetch);
    setTabOrder(m_fetch, m_newLogsOnly);
    setTabOrder(m_newLogsOnly, m_grid);
    setTabOrder(m_grid, m_plots);
    setTabOrder(m_plots, m_sync);
    setTabOrder(m_sync, m_clear);
    setTabOrder(m_clear, m_saveSummary);
    setTabOrder(m_saveSummary, m_saveFile);
    setTabOrder(m_saveFile, m_openFile);
    setTabOrder(m_openFile, quit);
}

void MainForm::Gridbutton_Click()
{
    GridForm table(m_logic.store, m_logic.settings.MonthNames, this);
    table.exec();
}

void MainForm::ViewPlots_Click()
{
    // Not modal: the plots are a snapshot, so the set may change while they are open.
    auto *plots = new PlotForm(m_logic.store, m_operator, m_logic.settings.DataPath, this);
    // Deleted on close; being a child of the window, it also goes when the window does.
    plots->setAttribute(Qt::WA_DeleteOnClose);
    plots->show();
}

void MainForm::Stations_Click()
{
    // Not modal: the archive's stations are looked at beside the work with a logger.
    auto *form = new StationsForm(m_operator, m_logic.settings.DataPath, this);
    // Like the plots, freed on close or with the window.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
}

void MainForm::scheduleRender()
{
    // A running timer means a render is already due, and that render will draw this change too.
    if (m_renderTimer.isActive())
        return;
    // At most ten redraws a second: a download changes the controls thousands of times a second,
    // and every redraw of the window costs as much as some hundred records.
    m_renderTimer.start(int(std::max<qint64>(0, 100 - m_sinceRender.elapsed())));
}

void MainForm::renderPending()
{
    // Nothing is pending when the timer is idle, so the widgets already match the controls.
    if (m_renderTimer.isActive())
        render();
}

void MainForm::render()
{
    // Stopping the timer lets direct calls (load, renderPending) cancel a redraw already due, and
    // the restart sets the 100 ms spacing from now.
    m_renderTimer.stop();
    m_sinceRender.restart();
    const MainControls &c = m_logic.controls;
    setText(m_status, c.StatusLine);
    setText(m_clock, c.ClockLine);
    setText(m_loggerId, c.LoggerIDBox);
    setText(m_firmware, c.LoggerFW);
    setText(m_loggerTime, c.LoggerTimeDate);
    QPalette palette = m_loggerTime->palette();
    // Only red and black are possible; any colour other than Red draws black.
    palette.setColor(QPalette::Text, c.LoggerTimeDateColour == MainControls::Colour::Red ? Qt::red : Qt::black);
    m_loggerTime->setPalette(palette);
    setText(m_logQty, c.LogQty);
    setText(m_ftpName, c.FTPFname);
    setText(m_path, c.PathBox);
    setText(m_comBox, c.ComBox);
    // The TX pane is fed a view and a total, the RX pane its text and its total.
    m_txPane->show(c.TXText.view(), c.TXText.total());
    m_rxPane->show(c.RXText, c.RXTotal);

    m_fetch->setText(c.FetchLogsCaption);
    apply(m_fetch, c.FetchLogs);
    apply(m_statusButton, c.LoggerStatusButton);
    apply(m_clear, c.ClearCMD);
    apply(m_sync, c.SyncTime);
    apply(m_grid, c.Gridbutton);
    // The plots button, the plots menu item and export follow Gridbutton's state; they have none
    // of their own.
    apply(m_plots, c.Gridbutton);
    m_plotsMenu->setEnabled(c.Gridbutton.enabled);
    m_exportMenu->setEnabled(c.Gridbutton.enabled);
    apply(m_saveSummary, c.SaveSummary);
    apply(m_saveFile, c.SaveFile);
    apply(m_openFile, c.OpenFile);
    m_saveMenu->setEnabled(c.SaveMenuItem.enabled);
    m_undoErase->setVisible(c.UndoErase.visible);
    m_undoErase->setEnabled(c.UndoErase.enabled);
    renderProgress();
}

void MainForm::renderProgress()
{
    // A download is recognised only by this caption, so the text must match the caption the logic
    // sets.
    const bool downloading = m_logic.controls.FetchLogsCaption == QLatin1String("Abort Download");
    // The clock starts only on the change into downloading, so the elapsed time counts from the
    // start of that download.
    if (downloading && !m_downloading)
        m_downloadClock.start();
    m_downloading = downloading;
    m_progress->setVisible(downloading);
    m_progressText->setVisible(downloading);
    if (!downloading)
        return;
    // At least 1, so an empty store does not give the range 0 to 0, which a QProgressBar shows as
    // busy.
    const int total = std::max<int>(m_logic.store.count(), 1);
    // A set of the new logs only begins at the logger's first record the archive does not hold.
    const int done = std::max(0, m_logic.session.conversation().downloadIndex - m_logic.session.set().first());
    m_progress->setRange(0, total);
    // The bar is capped at total; the text below gets the uncapped count.
    m_progress->setValue(std::min(done, total));
    m_progressText->setText(downloadProgressText(done, m_logic.store.count(), m_downloadClock.elapsed()));
}
