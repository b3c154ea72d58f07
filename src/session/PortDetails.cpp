// SPDX-License-Identifier: Apache-2.0
#include "session/PortDetails.h"

#include <QJsonValue>

#include "hid/modPlex.h"
#include "protocol/ucCOMM.h"
#include "session/ReaderSession.h"
#include "transport/PortIdentity.h"
#include "transport/SerialPortNames.h"
#include "transport/clsCommPorts.h"

namespace {

QJsonValue textOrNull(const QString &szText)
{
    return szText.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(szText);
}

/// The node the HID library lists a module under: the second name of its
/// entry in the registry (a serial port has none).
QString hidNodeOf(ReaderSession &session, const QString &szPort)
{
    clsCommPorts *ports = session.engine().CommPorts();
    const qint32 n = ports->NumberOfCommPorts();
    for (qint32 i = 0; i < n; ++i)
        if (modPlex::StripDeviceName(ports->EnumCommPort(i)) == szPort)
            return ports->EnumCommPortEx(i);
    return QString();
}

} // namespace

QJsonObject PortDetails::toJson() const
{
    return {{"path", textOrNull(szDevice)},
            {"usbSerial", textOrNull(szUsbSerial)},
            {"byId", textOrNull(szById)},
            {"byPath", textOrNull(szByPath)}};
}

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
    const int iNumber = SerialPortNames::numberFromName(details.szPort);
    const QString szNode = iNumber > 0 ? SerialPortNames::pathForNumber(iNumber) : hidNodeOf(session, details.szPort);
    if (szNode.isEmpty())
        return details;
    const PortIdentity::Identity id = PortIdentity::Of(szNode);
    details.szDevice = id.szDevice;
    details.szUsbSerial = id.szUsbSerial;
    details.szById = id.szById;
    details.szByPath = id.szByPath;
    return details;
}
