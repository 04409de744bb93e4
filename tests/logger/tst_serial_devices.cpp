// The serial devices present, from a folder that stands for /dev: links to simulated loggers'
// pseudo-terminals and plain files, with a by-id folder of stable names.
#include "logger/serial_devices.h"

#include "logger_simulator.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A /dev of the test's own.
struct DevFolder {
    // The by-id folder is made up front so that name() can put links in it at once; the result of
    // mkpath is not checked here.
    DevFolder() { QDir(dir.path()).mkpath(QStringLiteral("by-id")); }
    QString path(const QString &name) const { return dir.filePath(name); }
    // A device standing for an adapter: a plain file, or a link to `target`.
    bool plug(const QString &name, const QString &target = QString()) const
    {
        // With no target the device is an empty regular file; otherwise it is a symbolic link at
        // path(name) that points at target.
        return target.isEmpty() ? writeBytes(path(name), QByteArray()) : QFile::link(target, path(name));
    }
    // Its stable name, linked the way udev links them: relative to the by-id folder.
    bool name(const QString &stable, const QString &device) const
    {
        // The link holds "../device", so it resolves from by-id back into this folder. Nothing
        // checks that the device exists, which lets tests make dangling stable names.
        return QFile::link(QStringLiteral("../") + device, byId(stable));
    }
    QString byId(const QString &stable) const { return path(QStringLiteral("by-id/") + stable); }
    // Each DevFolder owns a fresh temporary folder that QTemporaryDir deletes when it goes out of
    // scope, so no test sees another's devices.
    QTemporaryDir dir;
};

}  // namespace

class TestSerialDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsDevicesWithTheirStableNames();
    void aLinkLeadingNowhereIsNoDevice();
    void findsADeviceByAnyOfItsNames_data();
    void findsADeviceByAnyOfItsNames();
    void missingDeviceText_data();
    void missingDeviceText();
    void missingMeansAPathThatIsNotThere_data();
    void missingMeansAPathThatIsNotThere();
};

void TestSerialDevices::listsDevicesWithTheirStableNames()
{
    DevFolder dev;
    // The simulator must start before devicePath() gives a terminal that a device link can point
    // at.
    LoggerSimulator sim;
    QVERIFY(sim.start());
    QVERIFY(dev.plug(QStringLiteral("ttyUSB10")));
    QVERIFY(dev.plug(QStringLiteral("ttyUSB2"), sim.devicePath()));
    QVERIFY(dev.plug(QStringLiteral("ttyS0")));
    QVERIFY(dev.name(QStringLiteral("usb-Acme_Logger_Cable_A1B2-if00-port0"), QStringLiteral("ttyUSB2")));
    QVERIFY(dev.name(QStringLiteral("usb-Acme_Other_Cable_C3-if00-port0"), QStringLiteral("ttyUSB10")));
    // describe() attaches a description, manufacturer and serial number to ttyUSB2; the other two
    // devices get none.
    FolderSerialDevices list(dev.dir.path());
    list.describe(QStringLiteral("ttyUSB2"), QStringLiteral("USB serial"), QStringLiteral("Acme"),
                  QStringLiteral("A1B2"));

    const QList<SerialDevice> found = list.devices();
    // Two plain files and one link make three devices; the entries under by-id are not counted as
    // devices of their own.
    QCOMPARE(found.size(), 3);
    // In the order of their paths, numbers by value: ttyUSB2 before ttyUSB10.
    QCOMPARE(found[0].path, dev.path(QStringLiteral("ttyS0")));
    QCOMPARE(found[0].stableName, found[0].path);  // no stable name: the path stands for it
    QCOMPARE(found[1].path, dev.path(QStringLiteral("ttyUSB2")));
    QCOMPARE(found[1].stableName, dev.byId(QStringLiteral("usb-Acme_Logger_Cable_A1B2-if00-port0")));
    QCOMPARE(found[1].description, QStringLiteral("USB serial"));
    QCOMPARE(found[1].manufacturer, QStringLiteral("Acme"));
    QCOMPARE(found[1].serialNumber, QStringLiteral("A1B2"));
    QCOMPARE(found[2].path, dev.path(QStringLiteral("ttyUSB10")));
    QCOMPARE(found[2].stableName, dev.byId(QStringLiteral("usb-Acme_Other_Cable_C3-if00-port0")));

    // A described device with a stable name prints as "stable name (path): description,
    // manufacturer, serial number X".
    QCOMPARE(deviceLine(found[1]), found[1].stableName + QStringLiteral(" (") + found[1].path
                                       + QStringLiteral("): USB serial, Acme, serial number A1B2"));
    // With no stable name and no description, the line is the path alone.
    QCOMPARE(deviceLine(found[0]), found[0].path);
}

void TestSerialDevices::aLinkLeadingNowhereIsNoDevice()
{
    DevFolder dev;
    QTemporaryDir elsewhere;
    // The terminal lives outside the device folder, the way a pseudo-terminal lives outside /dev.
    const QString terminal = elsewhere.filePath(QStringLiteral("pts-7"));
    QVERIFY(writeBytes(terminal, QByteArray()));
    QVERIFY(dev.plug(QStringLiteral("ttyUSB0"), terminal));
    QVERIFY(dev.name(QStringLiteral("usb-Acme_Logger_Cable_A1B2-if00-port0"), QStringLiteral("ttyUSB0")));
    FolderSerialDevices list(dev.dir.path());
    QCOMPARE(list.devices().size(), 1);
    // The same list object is asked again after the removal, so devices() must read the folder
    // afresh rather than reuse its earlier answer.
    QVERIFY(QFile::remove(terminal));  // what the link stood for went away
    QVERIFY(list.devices().isEmpty());
}

void TestSerialDevices::findsADeviceByAnyOfItsNames_data()
{
    QTest::addColumn<QString>("name");
    // row is the index into devices() in path order: ttyUSB0 is 0, ttyUSB1 is 1, and -1 means no
    // device matched.
    QTest::addColumn<int>("row");
    QTest::newRow("its path") << "ttyUSB1" << 1;
    QTest::newRow("its stable name") << "by-id/usb-Acme_Cable_Z9-if00-port0" << 1;
    QTest::newRow("another link to it") << "logger" << 1;
    QTest::newRow("a device without a stable name") << "ttyUSB0" << 0;
    QTest::newRow("a device not there") << "ttyUSB7" << -1;
    QTest::newRow("a stable name not there") << "by-id/usb-Acme_Gone-if00-port0" << -1;
}

void TestSerialDevices::findsADeviceByAnyOfItsNames()
{
    QFETCH(QString, name);
    QFETCH(int, row);
    DevFolder dev;
    QVERIFY(dev.plug(QStringLiteral("ttyUSB0")));
    QVERIFY(dev.plug(QStringLiteral("ttyUSB1")));
    QVERIFY(dev.name(QStringLiteral("usb-Acme_Cable_Z9-if00-port0"), QStringLiteral("ttyUSB1")));
    // This stable name points at a device that was never plugged, so it dangles.
    QVERIFY(dev.name(QStringLiteral("usb-Acme_Gone-if00-port0"), QStringLiteral("ttyUSB7")));  // dangling
    QTemporaryDir elsewhere;
    // A link from another folder to ttyUSB1 checks that findDevice follows links to the same
    // device, not just names inside the device folder.
    QVERIFY(QFile::link(dev.path(QStringLiteral("ttyUSB1")), elsewhere.filePath(QStringLiteral("logger"))));
    // Only "logger" lives in the other folder; every other name is looked up under the device
    // folder.
    const QString path = name == QLatin1String("logger") ? elsewhere.filePath(name) : dev.path(name);
    const QList<SerialDevice> present = FolderSerialDevices(dev.dir.path()).devices();
    // The dangling link to ttyUSB7 adds no device, so only the two plugged ones are present.
    QCOMPARE(present.size(), 2);
    QCOMPARE(int(findDevice(present, path)), row);
}

void TestSerialDevices::missingDeviceText_data()
{
    QTest::addColumn<QList<SerialDevice>>("present");
    QTest::addColumn<QString>("expected");
    // The text uses \r between lines, and the same separator appears throughout the expected
    // messages.
    const QString missing = QStringLiteral("COM 3 is /dev/serial/by-id/usb-Acme_Cable_A1-if00-port0, which is not "
                                           "there: the device is unplugged, or the system has given it another "
                                           "name.\r");
    QTest::newRow("nothing present")
        << QList<SerialDevice>{}
        << missing + QStringLiteral("No serial device is present: plug the logger's adapter in, then Retry to "
                                    "choose it for COM 3.");
    QTest::newRow("two present")
        << QList<SerialDevice>{{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS0"), {}, {}, {}},
                               {QStringLiteral("/dev/ttyUSB1"),
                                QStringLiteral("/dev/serial/by-id/usb-Acme_Cable_B2-if00-port0"),
                                QStringLiteral("USB serial"), QStringLiteral("Acme"), QStringLiteral("B2")}}
        << missing
               + QStringLiteral("Serial devices present:\r/dev/ttyS0\r/dev/serial/by-id/usb-Acme_Cable_B2-if00-port0 "
                                "(/dev/ttyUSB1): USB serial, Acme, serial number B2\rRetry to choose the device "
                                "for COM 3.");
}

void TestSerialDevices::missingDeviceText()
{
    QFETCH(QList<SerialDevice>, present);
    QFETCH(QString, expected);
    // The global scope prefix is needed because the slot has the same name as the free function.
    QCOMPARE(::missingDeviceText(QStringLiteral("COM 3"),
                                 QStringLiteral("/dev/serial/by-id/usb-Acme_Cable_A1-if00-port0"), present),
             expected);
}

void TestSerialDevices::missingMeansAPathThatIsNotThere_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("missing");
    QTest::newRow("a device there") << "ttyUSB0" << false;
    QTest::newRow("a path not there") << "ttyUSB9" << true;
    // A stable name whose link leads nowhere counts as missing, like a path that does not exist.
    QTest::newRow("a link left by a pulled device") << "by-id/usb-Acme_Gone-if00-port0" << true;
    // A COM name is not a path, so it never counts as missing.
    QTest::newRow("not a path") << "COM3" << false;
}

void TestSerialDevices::missingMeansAPathThatIsNotThere()
{
    QFETCH(QString, name);
    QFETCH(bool, missing);
    DevFolder dev;
    QVERIFY(dev.plug(QStringLiteral("ttyUSB0")));
    QVERIFY(dev.name(QStringLiteral("usb-Acme_Gone-if00-port0"), QStringLiteral("ttyUSB9")));
    // COM names are passed as they stand; every other name is made into a path under the device
    // folder.
    QCOMPARE(deviceMissing(name.startsWith(QLatin1String("COM")) ? name : dev.path(name)), missing);
}

// No GUI is needed, so the test runs under a QCoreApplication.
QTEST_GUILESS_MAIN(TestSerialDevices)
#include "tst_serial_devices.moc"
