// Program CPU per downloaded record: the real main window (offscreen unless a display is given)
// downloads from logger-sim over a pseudo-terminal, redraws included; beside it, in the same run,
// a stop-and-wait pyserial script reads the same number of records from the same simulator.
// CPU is user + system time of each reader alone (the simulators are other processes).
#include "ground/clock.h"
#include "app/main_form.h"
#include "ground/settings_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

// CPU times in seconds from getrusage, plus a count of voluntary context switches.
struct Cpu {
    double user = 0;
    double sys = 0;
    int switches = 0;  // voluntary context switches: the wake-ups of the program
};

// RUSAGE_SELF covers this process alone, which runs the main window; the simulators and the script
// are other processes and are not counted.
Cpu cpuNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime), int(usage.ru_nvcsw)};
}

// The simulator's first line of output is the device path to open; if no line arrives within 5 s,
// the program ends.
QString startSim(QProcess &sim, int records)
{
    sim.start(QStringLiteral(LOGGER_SIM_PATH), {QStringLiteral("--records"), QString::number(records)});
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "logger-sim did not start\n");
        std::exit(1);
    }
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

// Waits until StatusLine equals status or the time runs out. The status is checked before the loop
// starts, so a status already reached returns at once.
bool waitForStatus(MainControls &controls, const QString &status, int timeoutMs)
{
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(&controls, &MainControls::changed, &loop, [&] {
        if (controls.StatusLine == status)
            loop.quit();
    });
    if (controls.StatusLine != status)
        loop.exec();
    return controls.StatusLine == status;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Offscreen is used only when neither a platform nor an X display is set, so a run with a
    // display shows the window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;  // the settings, the data folder: none of the user's
    // These are set before QApplication and the window exist, so the settings and data go to the
    // scratch folder.
    qputenv("HOME", QFile::encodeName(scratch.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    // 15000 records are used unless the first argument gives another count.
    const int records = argc > 1 ? std::atoi(argv[1]) : 15000;

    QProcess sim;
    // The simulator's device is stored as COM1 before the window loads its settings.
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), startSim(sim, records));
    SystemClock clock;
    MainForm window(clock);
    if (!window.load())
        return 1;
    window.show();
    MainFormLogic &logic = window.logic();
    logic.session.LoggerStatusButton_Click();
    if (!waitForStatus(logic.controls, QStringLiteral("Scanning Complete."), 10000)) {
        std::fprintf(stderr, "the status scan did not finish\n");
        return 1;
    }
    // The erase question at the end: No, as an operator keeping the logs would answer.
    QTimer answer;
    // Every 20 ms, any modal QMessageBox is closed with No, which answers the erase question
    // without a person.
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->done(QMessageBox::No);
    });
    answer.start(20);

    // Measuring starts after the status scan, so only the download itself is counted.
    const Cpu cpuBefore = cpuNow();
    QElapsedTimer wall;
    wall.start();
    logic.session.FetchLogs_Click();
    if (!waitForStatus(logic.controls, QStringLiteral("Loading Complete"), 600000)) {
        std::fprintf(stderr, "the download did not finish\n");
        return 1;
    }
    const Cpu cpuAfter = cpuNow();
    const double programUser = cpuAfter.user - cpuBefore.user;
    const double programSys = cpuAfter.sys - cpuBefore.sys;
    const double programCpu = programUser + programSys;
    const int wakeUps = cpuAfter.switches - cpuBefore.switches;
    const double programWall = wall.nsecsElapsed() / 1e9;
    // The program's per-record figures use the records actually stored.
    const int got = logic.store.count();
    answer.stop();
    sim.terminate();
    sim.waitForFinished();

    // A fresh simulator for the script is started only after the first has ended, so the two
    // readers never run at once.
    QProcess otherSim;
    const QString device = startSim(otherSim, records);
    QProcess script;
    script.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(STOP_AND_WAIT_SCRIPT), device, QString::number(records)});
    if (!script.waitForFinished(600000) || script.exitCode() != 0) {
        std::fprintf(stderr, "the pyserial script failed: %s\n", script.readAllStandardError().constData());
        return 1;
    }
    // The script prints its CPU and wall seconds separated by a space; value() gives an empty
    // array, and so 0, for a figure it did not print.
    const QList<QByteArray> figures = script.readAllStandardOutput().trimmed().split(' ');
    otherSim.terminate();
    otherSim.waitForFinished();
    const double scriptCpu = figures.value(0).toDouble();
    const double scriptWall = figures.value(1).toDouble();

    const double programPer = programCpu / got * 1e6;
    // The script's figure uses the requested record count.
    const double scriptPer = scriptCpu / records * 1e6;
    // The last figure is the script's CPU per record over the program's, printed as 1/x.
    std::printf("(c) CPU per record, %d records (%s): program %.1f us (user %.1f + sys %.1f; %.2f s CPU in %.2f s, "
                "%.2f wake-ups per record), pyserial stop-and-wait %.1f us (%.2f s CPU in %.2f s); ratio 1/%.1f "
                "(goal <= 1/10)\n",
                got, qPrintable(QGuiApplication::platformName()), programPer, programUser / got * 1e6,
                programSys / got * 1e6, programCpu, programWall, double(wakeUps) / got, scriptPer, scriptCpu,
                scriptWall, scriptPer / programPer);
    return 0;
}
