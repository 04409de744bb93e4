// Start-up benchmark: starts the real program on an X server of its own (Xvfb) and measures the
// time from starting the process to its main window being mapped, in three settings of the
// desktop's keyring:
//   no session bus        - no DBUS_SESSION_BUS_ADDRESS at all;
//   silent Secret Service - a session bus where org.freedesktop.secrets is held by a service
//                           that never answers (silent_secrets.py);
//   working keyring       - a session bus with an unlocked gnome-keyring.
// The serial port is a logger-sim pseudo-terminal, so the program starts as on a bench with a
// logger attached. Each case runs several times; the median and the slowest are printed.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kRuns = 5;
const QByteArray kCaption = "Data Loggor Utility Program";

std::vector<QProcess *> liveChildren;  // stopped on the way out, whatever the way

void stop(QProcess &process);

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench-startup: %s\n", what);
    for (auto it = liveChildren.rbegin(); it != liveChildren.rend(); ++it)
        stop(**it);
    std::exit(1);
}

// A child that the benchmark ends itself, also when it gives up.
struct Child : QProcess {
    Child() { liveChildren.push_back(this); }
    ~Child() override
    {
        stop(*this);
        std::erase(liveChildren, this);
    }
};

// The first line a child prints, or an empty text when none comes in time.
QByteArray firstLine(QProcess &process, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && clock.elapsed() < ms)
        process.waitForReadyRead(int(ms - clock.elapsed()));
    return process.readLine().trimmed();
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Watches the X server for top-level windows being mapped.
class MapWatch {
public:
    explicit MapWatch(const QByteArray &display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            fail("cannot reach the X server");
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~MapWatch() { xcb_disconnect(m_connection); }

    // Waits for a window whose title holds `caption` to be mapped; false after `ms`.
    bool waitForWindow(const QByteArray &caption, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                std::free(event);
                if (mapped && title(window).contains(caption))
                    return true;
            }
            const qint64 left = ms - clock.elapsed();
            if (left <= 0)
                return false;
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&fd, 1, int(left));
        }
    }

private:
    QByteArray title(xcb_window_t window)
    {
        xcb_get_property_cookie_t cookie =
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    xcb_connection_t *m_connection;
};

struct Figures {
    qint64 median = 0;
    qint64 slowest = 0;
};

Figures timeStarts(MapWatch &watch, const QProcessEnvironment &environment)
{
    std::vector<qint64> times;
    for (int run = 0; run < kRuns; ++run) {
        Child program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(PROGRAM_PATH), {});
        if (!watch.waitForWindow(kCaption, 60000))
            fail("the main window did not appear within a minute");
        times.push_back(clock.elapsed());
        stop(program);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// A session bus of the benchmark's own.
QString startBus(QProcess &bus, const QProcessEnvironment &environment)
{
    bus.setProcessEnvironment(environment);
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--print-address=1")});
    const QByteArray address = firstLine(bus);
    if (address.isEmpty())
        fail("dbus-daemon did not start");
    return QString::fromUtf8(address);
}

void report(const char *name, const Figures &figures)
{
    std::printf("%-24s median %4lld ms, slowest %4lld ms of %d starts (goal <= 300 ms)\n", name,
                static_cast<long long>(figures.median), static_cast<long long>(figures.slowest), kRuns);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString root = scratch.path();
    for (const char *folder : {"home", "config", "run", "keyring"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    QFile::setPermissions(root + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    Child xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1024x768x24")});
    const QByteArray displayNumber = firstLine(xvfb);
    if (displayNumber.isEmpty())
        fail("Xvfb did not start");
    const QByteArray display = ':' + displayNumber;

    Child sim;
    sim.start(QStringLiteral(LOGGER_SIM_PATH), {});
    const QByteArray device = firstLine(sim);
    if (device.isEmpty())
        fail("logger-sim did not start");
    QFile settings(root + QStringLiteral("/config/REVIROV.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        fail("cannot write the settings file");
    settings.write("[PORTS]\nCOM1=" + device + "\n");
    settings.close();

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
        base.remove(QLatin1String(name));
    base.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    base.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    base.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/keyring"));

    MapWatch watch(display);

    report("no session bus", timeStarts(watch, base));

    {
        Child bus;
        QProcessEnvironment environment = base;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), startBus(bus, base));
        Child silent;
        silent.setProcessEnvironment(environment);
        silent.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SILENT_SECRETS_SCRIPT)});
        if (firstLine(silent) != "ready")
            fail("the silent Secret Service did not start");
        report("silent Secret Service", timeStarts(watch, environment));
        stop(silent);
        stop(bus);
    }

    {
        Child bus;
        QProcessEnvironment environment = base;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), startBus(bus, base));
        // The keyring daemon goes on by itself, unlocked, and ends with its session bus.
        Child keyring;
        keyring.setProcessEnvironment(environment);
        keyring.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        keyring.write("bench-keyring");
        keyring.closeWriteChannel();
        if (!keyring.waitForFinished(10000) || keyring.exitCode() != 0)
            fail("gnome-keyring-daemon did not start");
        report("working gnome-keyring", timeStarts(watch, environment));
        stop(bus);
    }

    stop(sim);
    stop(xvfb);
    return 0;
}
