// SPDX-License-Identifier: Apache-2.0
#include "session/PortDetails.h"

#include <QJsonValue>

#include "hid/modPlex.h"
#include "session/ReaderSession.h"
#include "transport/PortIdentity.h"

namespace {

// Looks up what the system knows of a port and renders it as JSON for the front ends. Of fills the
// record from the session's device node, and the other methods only format its strings. An empty
// string means unknown: toJson shows it as null, while unitJson drops the key.
QJsonValue textOrNull(const QString &szText)
{
    return szText.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(szText);
}

} // namespace

QJsonObject PortDetails::toJson() const
{
    return {{"path", textOrNull(szDevice)},
            {"usbSerial", textOrNull(szUsbSerial)},
            {"byId", textOrNull(szById)},
            {"byPath", textOrNull(szByPath)}};
}

QJsonObject PortDetails::unitJson() const
{
    QJsonObject unit;
    const std::pair<const char *, QString> fields[] = {
        {"usbSerial", szUsbSerial}, {"byId", szById}, {"byPath", szByPath}};
    for (const auto &[szKey, szValue] : fields)
        if (!szValue.isEmpty())
            unit.insert(QLatin1String(szKey), szValue);
    return unit;
}

// Works on its own copy of fields; a key already there under one of the identity names is
// overwritten.
QJsonObject PortDetails::toJson(QJsonObject fields) const
{
    const QJsonObject identity = toJson();
    for (auto it = identity.constBegin(); it != identity.constEnd(); ++it)
        fields.insert(it.key(), it.value());
    return fields;
}

PortDetails PortDetails::Of(ReaderSession &session, const QString &szPort)
{
    PortDetails details;
    details.szPort = modPlex::StripDeviceName(szPort.trimmed());
    const QString szNode = session.devicePath(details.szPort);
    // Without a node there is nothing to look up, so only szPort is set and the other fields stay
    // empty.
    if (szNode.isEmpty())
        return details;
    const PortIdentity::Identity id = PortIdentity::Of(szNode);
    details.szDevice = id.szDevice;
    details.szUsbSerial = id.szUsbSerial;
    details.szById = id.szById;
    details.szByPath = id.szByPath;
    return details;
}
