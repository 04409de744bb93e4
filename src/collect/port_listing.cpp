/*
 * Renders a list of serial devices as the port listing, either as text from deviceLine with one
 * line per device, or as JSON Lines with one compact object per device.
 */
#include "collect/port_listing.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Empty text becomes JSON null rather than "", so a field the device leaves blank reads as null.
QJsonValue textOrNull(const QString &text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); }

}  // namespace

QString portListText(const QList<SerialDevice> &devices)
{
    QString text;
    for (const SerialDevice &device : devices)
        text += deviceLine(device) + QLatin1Char('\n');
    return text;
}

QByteArray portListJson(const QList<SerialDevice> &devices)
{
    QByteArray lines;
    for (const SerialDevice &device : devices) {
        QJsonObject o;
        o.insert(QStringLiteral("path"), device.path);
        o.insert(QStringLiteral("stable_name"), device.stableName);
        o.insert(QStringLiteral("description"), textOrNull(device.description));
        o.insert(QStringLiteral("manufacturer"), textOrNull(device.manufacturer));
        o.insert(QStringLiteral("serial_number"), textOrNull(device.serialNumber));
        lines += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    return lines;
}
