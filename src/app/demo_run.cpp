/*
 * Drives the main window through a fixed series of stages on a 100 ms tick. Each step checks the
 * current stage's condition and returns until it holds. Then it takes a screenshot, clicks the
 * next button, moves to the next stage and resets the wait count. The constructor can swap in a
 * folder-based device list and installs automatic answers and save paths on the window's operator,
 * and the destructor puts the system device list back. finish stops the tick and ends the event
 * loop with an exit code.
 */
#include "app/demo_run.h"

#include "app/coms_box.h"
#include "app/main_form.h"
#include "app/stations_form.h"
#include "logger/serial_devices.h"
#include "logview/grid_form.h"
#include "logview/plot_form.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>

DemoRun::DemoRun(MainForm &window, const QString &folder, const QString &devicesFolder)
    : m_window(window), m_folder(folder)
{
    // "." relative to the folder creates the folder itself, with any missing parents.
    m_folder.mkpath(QStringLiteral("."));
    if (!devicesFolder.isEmpty()) {
        m_devices = std::make_unique<FolderSerialDevices>(devicesFolder);
        const QList<SerialDevice> present = m_devices->devices();
        // Each entry is described as a simulated cable with serials SIM0001, SIM0002 and so on,
        // since arg(i+1, 4, 10, '0') pads to four digits.
        for (qsizetype i = 0; i < present.size(); ++i)
            m_devices->describe(QFileInfo(present[i].path).fileName(), QStringLiteral("Simulated logger cable"),
                                QStringLiteral("logger-sim"), QStringLiteral("SIM%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        // The logic uses this list until the destructor swaps the system list back in.
        window.logic().devices = m_devices.get();
    }
    m_tick.setInterval(100);
    connect(&m_tick, &QTimer::timeout, this, &DemoRun::step);
    window.windowOperator().autoAnswer = [](const QString &text, const QString &, int) -> std::optional<MsgButton> {
        // Answering No here is what leaves the logs in the logger.
        if (text.startsWith(QLatin1String("All Logs downloaded")))
            return MsgButton::No;  // keep the logs in the logger
        if (text.startsWith(QLatin1String("Zezudavav Logger ID:")))
            return MsgButton::Yes;
        return std::nullopt;
    };
    // Every save dialog resolves to the requested file name inside the demo folder, so the results
    // land beside the screenshots.
    window.windowOperator().autoSaveFile = [this](const FileDialogRequest &request) -> std::optional<QString> {
        return m_folder.filePath(request.fileName);
    };
}

DemoRun::~DemoRun()
{
    // The list is restored only when the constructor replaced it.
    if (m_devices)
        m_window.logic().devices = &m_window.logic().systemDevices;
}

void DemoRun::start() { m_tick.start(); }

void DemoRun::shoot(const QString &name)
{
    const QString path = m_folder.filePath(name);
    // The receive pane follows its own timer, up to 200 ms behind: a picture shows all that came.
    m_window.logic().session.RXTimer_Timer();
    // A redraw still waiting on the throttle is drawn now, so the picture matches the controls.
    m_window.renderPending();
    if (!m_window.grab().save(path))
        std::fprintf(stderr, "demo: cannot write %s\n", qPrintable(path));
}

void DemoRun::finish(int code, const QString &message)
{
    m_tick.stop();
    std::printf("%s\n", qPrintable(message));
    std::fflush(stdout);
    QApplication::exit(code);
}

void DemoRun::step()
{
    const MainControls &c = m_window.logic().controls;
    auto click = [&](const char *name) { m_window.findChild<QPushButton *>(QLatin1String(name))->click(); };
    // 600 ticks of 100 ms is 60 s; the count restarts at each new stage, so each stage gets its
    // own minute.
    if (++m_waited > 600) {  // a minute for any one stage
        shoot(QStringLiteral("failed.png"));
        finish(1, QStringLiteral("demo: stuck at stage %1; status line: %2").arg(m_stage).arg(c.StatusLine));
        return;
    }
    switch (m_stage) {
    case 0:
        // Five ticks, about half a second, before the first picture.
        if (m_waited < 5)
            return;  // let the window settle
        shoot(QStringLiteral("1-start.png"));
        click("LoggerStatusButton");
        break;
    case 1:
        if (c.StatusLine != QLatin1String("Scanning Complete."))
            return;
        shoot(QStringLiteral("2-status.png"));
        click("FetchLogs");
        break;
    case 2:
        // Waits until the download has passed half the store's count; for example, a count of 200
        // waits for downloadIndex 100.
        if (m_window.logic().session.conversation().downloadIndex < m_window.logic().store.count() / 2)
            return;
        shoot(QStringLiteral("3-downloading.png"));
        break;
    case 3:
        if (c.StatusLine != QLatin1String("Loading Complete"))
            return;
        shoot(QStringLiteral("4-downloaded.png"));
        click("SaveSummary");
        break;
    case 4: {
        // Stages 4 to 6 finish within one tick: each form is shown, captured and destroyed inside
        // this step. The bounded processEvents loops mean a form that never reports being laid out
        // is captured anyway.
        GridForm table(m_window.logic().store, m_window.logic().settings.MonthNames, &m_window);
        table.show();
        table.grab().save(m_folder.filePath(QStringLiteral("5-table.png")));
        PlotForm plots(m_window.logic().store, m_window.windowOperator(), m_folder.path(), &m_window);
        plots.show();
        for (int i = 0; i < 100 && !plots.laidOut(); ++i)
            QApplication::processEvents();
        plots.grab().save(m_folder.filePath(QStringLiteral("6-plots.png")));
        break;
    }
    case 5: {
        MainFormLogic &logic = m_window.logic();
        // The dialog receives the same device list as the window, which is the folder list when
        // one was given.
        ComsBox box(logic.port, logic.settings, *logic.devices, m_window.windowOperator(), &m_window);
        box.show();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        box.grab().save(m_folder.filePath(QStringLiteral("7-com-ports.png")));
        break;
    }
    case 6: {
        // The archive's stations, and the plots of the one with the longest history over all of it.
        StationsForm stations(m_window.windowOperator(), m_folder.path(), &m_window);
        stations.show();
        for (int i = 0; i < 1000 && !stations.listComplete(); ++i)
            QApplication::processEvents();
        QTableWidget *table = stations.table();
        int longest = -1;
        qint64 most = 0;
        for (int row = 0; row < table->rowCount(); ++row) {
            // The first space-separated word of the records cell is read as a count; text that is
            // not a number gives 0.
            const qint64 records = table->item(row, StationsForm::RecordsColumn)->text().section(QLatin1Char(' '), 0, 0).toLongLong();
            // The strict comparison keeps the first of several equal rows, and rows with 0 are
            // never chosen, so longest stays -1 when no row has records.
            if (records > most) {
                most = records;
                longest = row;
            }
        }
        if (longest >= 0) {
            table->selectRow(longest);
            // The click is made only when some row had records to select.
            stations.findChild<QPushButton *>(QStringLiteral("WholeHistory"))->click();
        }
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        stations.grab().save(m_folder.filePath(QStringLiteral("8-stations.png")));
        if (PlotForm *plot = stations.openPlot()) {
            for (int i = 0; i < 100 && !plot->laidOut(); ++i)
                QApplication::processEvents();
            plot->grab().save(m_folder.filePath(QStringLiteral("9-station-plots.png")));
        }
        break;
    }
    default:
        // Reached on the tick after stage 6; exit code 0, against 1 for a stuck stage.
        finish(0, QStringLiteral("Demo output: %1").arg(m_folder.absolutePath()));
        return;
    }
    // Only a stage that did its work gets here; the early returns keep the stage and its wait
    // count.
    ++m_stage;
    m_waited = 0;
}
