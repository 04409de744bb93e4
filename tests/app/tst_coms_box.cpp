// The COM port dialog with the devices of a folder that stands for /dev: plain files and links to
// simulated loggers' pseudo-terminals, with stable names in its by-id folder.
#include "app/coms_box.h"
#include "app/widget_operator.h"
#include "ground/globals.h"
#include "ground/settings_file.h"
#include "logger/serial_com_port.h"
#include "logger/serial_devices.h"

#include "logger_simulator.h"
#include "support/file_bytes.h"
#include "support/modal_script.h"
#include "support/scratch_home.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

const QString kCable = QStringLiteral("usb-Acme_Logger_Cable_A1B2-if00-port0");

// A settings folder, a /dev of the test's own, the port the dialog tests with.
struct Rig {
    Rig()
    {
        QDir(dev()).mkpath(QStringLiteral("by-id"));
        describe();
    }
    QString dev() const { return home.path(QStringLiteral("dev")); }
    QString dev(const QString &name) const { return dev() + QLatin1Char('/') + name; }
    QString byId(const QString &stable) const { return dev(QStringLiteral("by-id/") + stable); }
    // An adapter plugged in: a plain file, or a link to a pseudo-terminal.
    bool plug(const QString &name, const QString &target = QString()) const
    {
        return target.isEmpty() ? writeBytes(dev(name), QByteArray()) : QFile::link(target, dev(name));
    }
    bool name(const QString &stable, const QString &device) const
    {
        return QFile::link(QStringLiteral("../") + device, byId(stable));
    }
    void describe() { devices.describe(QStringLiteral("ttyUSB1"), QStringLiteral("USB serial"), QStringLiteral("Acme"), QStringLiteral("A1B2")); }
    // The settings as the program starts with them.
    void load() { InitGlobals(settings); }

    std::unique_ptr<ComsBox> open()
    {
        return std::make_unique<ComsBox>(port, settings, devices, op, nullptr);
    }

    ScratchHome home;
    AppSettings settings;
    SerialComPort port{[this](int n) { return settings.comPortDevice(n); }};
    FolderSerialDevices devices{dev()};
    WidgetOperator op{nullptr};
};

QListWidget *deviceList(QWidget &box) { return box.findChild<QListWidget *>(QStringLiteral("DeviceList")); }
QString mapping(QWidget &box) { return box.findChild<QLabel *>(QStringLiteral("PortDevice"))->text(); }
void click(QWidget &box, const char *name) { box.findChild<QPushButton *>(QLatin1String(name))->click(); }

}  // namespace

class TestComsBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosingADeviceMapsThePortToItsStableName_data();
    void choosingADeviceMapsThePortToItsStableName();
    void listFollowsADevicePluggedAndPulled();
    void testOpensThePickedDevice_data();
    void testOpensThePickedDevice();
};

void TestComsBox::choosingADeviceMapsThePortToItsStableName_data()
{
    QTest::addColumn<QString>("mapped");   // COM3's entry at start, a device of the folder; empty: none
    QTest::addColumn<QString>("picked");   // the device the operator picks; empty: none
    QTest::addColumn<bool>("ok");          // OK, else Cancel
    QTest::addColumn<QString>("expected"); // COM3's entry afterwards; empty: none
    const QString stable = QStringLiteral("by-id/") + kCable;
    QTest::newRow("an adapter with a stable name") << "ttyUSB0" << "ttyUSB1" << true << stable;
    QTest::newRow("a device without one") << "ttyUSB1" << "ttyUSB0" << true << "ttyUSB0";
    // A mapping by the name the system gave the adapter breaks when it is re-plugged: OK on it
    // stores its stable name.
    QTest::newRow("the mapped adapter, by its kernel name") << "ttyUSB1" << "" << true << stable;
    QTest::newRow("the mapped adapter, by its stable name") << stable << "ttyUSB1" << true << stable;
    QTest::newRow("no entry, nothing picked") << "" << "" << true << "";
    QTest::newRow("Cancel") << "ttyUSB0" << "ttyUSB1" << false << "ttyUSB0";
}

void TestComsBox::choosingADeviceMapsThePortToItsStableName()
{
    QFETCH(QString, mapped);
    QFETCH(QString, picked);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    Rig rig;
    QVERIFY(rig.plug(QStringLiteral("ttyUSB0")));
    QVERIFY(rig.plug(QStringLiteral("ttyUSB1")));
    QVERIFY(rig.name(kCable, QStringLiteral("ttyUSB1")));
    WriteSetting(QStringLiteral("DEFAULT"), QStringLiteral("Comport"), QStringLiteral(" 3"));
    if (!mapped.isEmpty())
        WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM3"), rig.dev(mapped));
    rig.load();

    auto box = rig.open();
    QListWidget *list = deviceList(*box);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), rig.dev(QStringLiteral("ttyUSB0")));
    QCOMPARE(list->item(1)->text(), rig.dev(QStringLiteral("ttyUSB1")) + QStringLiteral(" — USB serial, Acme, serial number A1B2\n")
                                        + rig.byId(kCable));
    // The device mapped now is the one selected.
    const int mappedRow = mapped.isEmpty() ? -1 : mapped == QLatin1String("ttyUSB0") ? 0 : 1;
    QCOMPARE(list->currentRow(), mappedRow);
    QCOMPARE(list->selectedItems().size(), mappedRow < 0 ? 0 : 1);
    if (!picked.isEmpty())
        list->setCurrentRow(picked == QLatin1String("ttyUSB0") ? 0 : 1);
    click(*box, ok ? "OKButton" : "Cancelbutton");

    const QString expectedPath = expected.isEmpty() ? QString() : rig.dev(expected);
    QCOMPARE(ReadSetting(QStringLiteral("PORTS"), QStringLiteral("COM3")), expectedPath);
    QCOMPARE(rig.settings.PortDevices.value(3), expectedPath);
    QCOMPARE(rig.settings.ComPortNumber, qint16(3));
    // The next start finds the same device.
    AppSettings next;
    InitGlobals(next);
    QCOMPARE(next.comPortDevice(3), expected.isEmpty() ? QStringLiteral("/dev/ttyS2") : expectedPath);
}

void TestComsBox::listFollowsADevicePluggedAndPulled()
{
    Rig rig;
    // COM1 is the logger's cable by its stable name; it is not plugged in yet.
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), rig.byId(kCable));
    rig.load();
    QVERIFY(rig.plug(QStringLiteral("ttyS0")));
    auto box = rig.open();
    QListWidget *list = deviceList(*box);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentRow(), -1);
    QCOMPARE(mapping(*box), QStringLiteral("COM 1 is ") + rig.byId(kCable) + QStringLiteral(" (not there now)"));

    // Plugged in, into whatever socket: it comes up under a name of its own, and is the one selected.
    LoggerSimulator sim;
    QVERIFY(sim.start());
    QVERIFY(rig.plug(QStringLiteral("ttyUSB3"), sim.devicePath()));
    QVERIFY(rig.name(kCable, QStringLiteral("ttyUSB3")));
    QTRY_COMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), rig.dev(QStringLiteral("ttyUSB3")) + QLatin1Char('\n') + rig.byId(kCable));
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(mapping(*box), QStringLiteral("COM 1 is ") + rig.byId(kCable));

    // Pulled: udev takes its nodes away (the pseudo-terminal's number may go to another program at
    // once, so its closing alone shows nothing). It is gone from the list, and the mapping says so.
    sim.stop();
    QVERIFY(QFile::remove(rig.dev(QStringLiteral("ttyUSB3"))));
    QVERIFY(QFile::remove(rig.byId(kCable)));
    QTRY_COMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), rig.dev(QStringLiteral("ttyS0")));
    QCOMPARE(list->currentRow(), -1);
    QCOMPARE(mapping(*box), QStringLiteral("COM 1 is ") + rig.byId(kCable) + QStringLiteral(" (not there now)"));
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("PresentPorts"))->text(), QStringLiteral("Serial devices present:"));
    QVERIFY(QFile::remove(rig.dev(QStringLiteral("ttyS0"))));
    QTRY_COMPARE(list->count(), 0);
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("PresentPorts"))->text(), QStringLiteral("No serial devices found."));
}

void TestComsBox::testOpensThePickedDevice_data()
{
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("message");
    QTest::newRow("the logger's cable") << "ttyUSB1" << "Coms Port is Available!";
    QTest::newRow("a device that is no serial port") << "ttyUSB0" << "Port not available!";
}

void TestComsBox::testOpensThePickedDevice()
{
    QFETCH(QString, picked);
    QFETCH(QString, message);
    Rig rig;
    LoggerSimulator sim;
    QVERIFY(sim.start());
    QVERIFY(rig.plug(QStringLiteral("ttyUSB0")));
    QVERIFY(rig.plug(QStringLiteral("ttyUSB1"), sim.devicePath()));
    QVERIFY(rig.name(kCable, QStringLiteral("ttyUSB1")));
    // COM1 leads to neither: only the device picked can answer the test.
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), rig.dev(QStringLiteral("absent")));
    rig.load();
    const QByteArray settingsBefore = readBytes(rig.home.settingsFile());

    auto box = rig.open();
    deviceList(*box)->setCurrentRow(picked == QLatin1String("ttyUSB0") ? 0 : 1);
    ModalScript script;
    script.answer(message, QMessageBox::Ok);
    click(*box, "TestComs");
    QVERIFY(script.done());
    // A test changes nothing, and the port is left closed.
    QVERIFY(!rig.port.portOpen());
    QCOMPARE(rig.settings.PortDevices.value(1), rig.dev(QStringLiteral("absent")));
    QCOMPARE(readBytes(rig.home.settingsFile()), settingsBefore);
}

QTEST_MAIN(TestComsBox)
#include "tst_coms_box.moc"
