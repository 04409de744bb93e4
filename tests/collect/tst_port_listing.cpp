// What `logger-collect --list-ports` prints, for the devices of a folder that stands for /dev.
#include "collect/port_listing.h"

#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class TestPortListing : public QObject {
    Q_OBJECT

    QTemporaryDir m_dev;
    QString dev(const QString &name) const { return m_dev.filePath(name); }

private Q_SLOTS:
    void init()
    {
        // An adapter known by a stable name and describing itself, and a port with neither.
        QVERIFY(QDir(m_dev.path()).mkpath(QStringLiteral("by-id")));
        QVERIFY(writeBytes(dev(QStringLiteral("ttyS0")), QByteArray()));
        QVERIFY(writeBytes(dev(QStringLiteral("ttyUSB0")), QByteArray()));
        QVERIFY(QFile::link(QStringLiteral("../ttyUSB0"), dev(QStringLiteral("by-id/usb-Acme_Cable_A1-if00-port0"))));
    }
    void cleanup()
    {
        QDir(m_dev.path()).removeRecursively();
        QDir().mkpath(m_dev.path());
    }

    void textNamesEachDeviceByItsStableName()
    {
        FolderSerialDevices devices(m_dev.path());
        devices.describe(QStringLiteral("ttyUSB0"), QStringLiteral("USB serial"), QStringLiteral("Acme"),
                         QStringLiteral("A1"));
        QCOMPARE(portListText(devices.devices()),
                 dev(QStringLiteral("ttyS0")) + QLatin1Char('\n') + dev(QStringLiteral("by-id/usb-Acme_Cable_A1-if00-port0"))
                     + QStringLiteral(" (") + dev(QStringLiteral("ttyUSB0"))
                     + QStringLiteral("): USB serial, Acme, serial number A1\n"));
        QCOMPARE(portListText({}), QString());
    }

    void jsonIsOneObjectPerDevice()
    {
        FolderSerialDevices devices(m_dev.path());
        devices.describe(QStringLiteral("ttyUSB0"), QStringLiteral("USB serial"), QStringLiteral("Acme"),
                         QStringLiteral("A1"));
        const QList<QByteArray> lines = portListJson(devices.devices()).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].isEmpty());  // every line ends
        const QJsonObject port = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(port.value(QLatin1String("path")).toString(), dev(QStringLiteral("ttyS0")));
        QCOMPARE(port.value(QLatin1String("stable_name")).toString(), dev(QStringLiteral("ttyS0")));
        for (const char *key : {"description", "manufacturer", "serial_number"})
            QVERIFY2(port.value(QLatin1String(key)).isNull(), key);  // said nothing: null, not ""
        const QJsonObject cable = QJsonDocument::fromJson(lines[1]).object();
        QCOMPARE(cable.value(QLatin1String("path")).toString(), dev(QStringLiteral("ttyUSB0")));
        QCOMPARE(cable.value(QLatin1String("stable_name")).toString(),
                 dev(QStringLiteral("by-id/usb-Acme_Cable_A1-if00-port0")));
        QCOMPARE(cable.value(QLatin1String("description")).toString(), QStringLiteral("USB serial"));
        QCOMPARE(cable.value(QLatin1String("manufacturer")).toString(), QStringLiteral("Acme"));
        QCOMPARE(cable.value(QLatin1String("serial_number")).toString(), QStringLiteral("A1"));
        QVERIFY(portListJson({}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPortListing)
#include "tst_port_listing.moc"
