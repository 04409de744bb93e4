// Download benchmark: the real serial link, dispatcher and port over a pseudo-terminal, against
// the logger-sim process.
//  (a) the program-bound rate: 15000 records with the simulator unpaced;
//  (b) the line-bound efficiency: 200 records with the simulator paced at 9600 baud, as the ratio
//      of the line-time bound (all characters each way x 10 bits / 9600) to the time measured, and
//      record by record: the median time from one record to the next against the median line
//      time of one request and its record (the machine stalls now and then, which a total hides).
// The download journal is on, as in the program: every record also goes to disk.
#include "ground/clock.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/operator.h"
#include "logger/logger_session.h"
#include "ground/protocol.h"
#include "logger/serial_com_port.h"
#include "logs/log_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Answers No to every question: no erase after the download.
class NoOperator final : public Operator {
public:
    MsgButton messageBox(const QString &text, const QString &, int) override
    {
        if (!text.startsWith(QLatin1String("All Logs downloaded")))
            std::fprintf(stderr, "unexpected question: %s\n", qPrintable(text));
        return MsgButton::No;
    }
    void selectComPort() override {}
    void endProgram() override { std::exit(2); }
    std::optional<QString> openFileDialog(const FileDialogRequest &) override { return QString(); }
    std::optional<QString> saveFileDialog(const FileDialogRequest &) override { return std::nullopt; }
};

struct Run {
    int records = 0;
    double seconds = 0;
    qint64 charsToLogger = 0;
    qint64 charsFromLogger = 0;
    double medianRecordMs = 0;  // from one record stored to the next
    double medianWireMs = 0;    // line time of one request and its record at 9600 baud
    qint64 journalBytes = -1;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

bool waitUntil(MainControls &controls, const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&controls, &MainControls::changed, &loop, [&] {
        if (done())
            loop.quit();
    });
    timeout.start(timeoutMs);
    if (!done())
        loop.exec();
    return done();
}

Run download(int records, const QStringList &simArguments)
{
    QProcess sim;
    sim.start(QStringLiteral(LOGGER_SIM_PATH),
              QStringList{QStringLiteral("--records"), QString::number(records)} + simArguments);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "logger-sim did not start\n");
        std::exit(1);
    }
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();

    AppSettings settings;
    settings.ComPortNumber = 1;
    settings.LoggerID = QStringLiteral("60000");
    settings.PortDevices.insert(1, device);
    SerialComPort port([&](int n) { return settings.comPortDevice(n); });
    NoOperator op;
    SystemClock clock;
    LogStore store;
    MainControls controls;
    LoggerSession session(port, op, clock, settings, store, controls);
    // Scans write the logger ID to the settings file: keep that away from the user's.
    qputenv("XDG_CONFIG_HOME", QByteArrayLiteral("/tmp/bench-download-config"));

    session.OpenComPort();
    session.LoggerStatusButton_Click();
    if (!waitUntil(controls, [&] { return controls.StatusLine == QLatin1String("Scanning Complete."); }, 10000)) {
        std::fprintf(stderr, "the status scan did not finish\n");
        std::exit(1);
    }

    QElapsedTimer timer;
    std::vector<qint64> storedAt;  // when each record was stored, ns from the start
    storedAt.reserve(size_t(records));
    QObject::connect(&controls, &MainControls::changed, &controls, [&] {
        while (int(storedAt.size()) < session.set().held())
            storedAt.push_back(timer.nsecsElapsed());
    });
    timer.start();
    session.FetchLogs_Click();
    if (!waitUntil(controls, [&] { return controls.StatusLine == QLatin1String("Loading Complete"); }, 600000)) {
        std::fprintf(stderr, "the download did not finish\n");
        std::exit(1);
    }
    Run run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.records = store.count();
    std::vector<double> recordMs;
    std::vector<double> wireMs;
    for (int i = 0; i < store.count(); ++i) {
        const qsizetype chars = eventCommand(qint16(i)).size() + store.entry(i).size();
        run.charsToLogger += eventCommand(qint16(i)).size();
        run.charsFromLogger += store.entry(i).size();
        if (i > 0 && size_t(i) < storedAt.size()) {
            recordMs.push_back((storedAt[size_t(i)] - storedAt[size_t(i) - 1]) / 1e6);
            wireMs.push_back(double(chars) * 10.0 / 9600.0 * 1000.0);
        }
    }
    run.medianRecordMs = median(recordMs);
    run.medianWireMs = median(wireMs);
    run.journalBytes = QFileInfo(session.set().journalPath()).size();
    if (run.journalBytes != run.charsFromLogger + 2 * run.records) {
        std::fprintf(stderr, "the journal holds %lld bytes, not every record\n", static_cast<long long>(run.journalBytes));
        std::exit(1);
    }
    sim.terminate();
    sim.waitForFinished();
    return run;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The journal goes where the program's would, in a folder of the benchmark's own.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));

    const Run fast = download(15000, {});
    std::printf("(a) unpaced: %d records in %.3f s = %.0f records/s (goal >= 5000)\n", fast.records, fast.seconds,
                fast.records / fast.seconds);

    const Run paced = download(200, {QStringLiteral("--baud"), QStringLiteral("9600")});
    const double bound = double(paced.charsToLogger + paced.charsFromLogger) * 10.0 / 9600.0;
    std::printf("(b) 9600 baud: %d records, %lld chars to and %lld from the logger; line-time bound %.3f s, "
                "measured %.3f s, ratio %.4f (goal >= 0.99)\n",
                paced.records, static_cast<long long>(paced.charsToLogger),
                static_cast<long long>(paced.charsFromLogger), bound, paced.seconds, bound / paced.seconds);
    std::printf("    record by record: median %.3f ms from one record to the next, median line time %.3f ms, "
                "ratio %.4f (goal >= 0.99)\n",
                paced.medianRecordMs, paced.medianWireMs, paced.medianWireMs / paced.medianRecordMs);
    std::printf("    journal on: %lld and %lld bytes written to disk as the records came\n",
                static_cast<long long>(fast.journalBytes), static_cast<long long>(paced.journalBytes));
    return 0;
}
