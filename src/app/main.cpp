#include "ground/clock.h"
#include "ground/process_setup.h"
#include "app/demo_run.h"
#include "app/main_form.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    setUpProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("logger-utility"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/logger-utility.svg")));

    // "--demo FOLDER" walks through a scan, a download and a save by itself and leaves the
    // results and screenshots in FOLDER; with "--devices DIR", the serial devices it shows are
    // the entries of DIR. The program takes no other arguments.
    const QStringList args = QApplication::arguments();
    const qsizetype demo = args.indexOf(QStringLiteral("--demo"));
    const qsizetype devices = args.indexOf(QStringLiteral("--devices"));

    SystemClock clock;
    MainForm window(clock);
    std::unique_ptr<DemoRun> run;
    if (demo > 0 && demo + 1 < args.size())
        run = std::make_unique<DemoRun>(window, args[demo + 1],
                                        devices > 0 && devices + 1 < args.size() ? args[devices + 1] : QString());
    if (!window.load())
        return 0;
    window.show();
    if (run)
        run->start();
    return QApplication::exec();
}
