// SPDX-License-Identifier: Apache-2.0
#pragma once
// What an engine is built on: the transports it attaches to its registry, in
// order, each with the platform object it drives, and the device watcher
// that tells when a serial port comes or goes. The set owns all of them as
// its QObject children; an engine built on a set takes the set as its own
// child, so the whole lot lives on the engine's thread and goes with it.
#include <QList>
#include <QObject>

class clsIMScomm;
class SerialDeviceWatcher;

class TransportSet : public QObject
{
    Q_OBJECT
public:
    /// A transport and the platform object it drives (Attach).
    struct Link
    {
        clsIMScomm *oIMSComm = nullptr;
        QObject *oCommObj = nullptr;
    };

    using QObject::QObject;

    /// Adds a transport at the end of the order; both objects should be
    /// children of the set.
    void Add(clsIMScomm *oIMSComm, QObject *oCommObj) { m_links.append({oIMSComm, oCommObj}); }
    QList<Link> Links() const { return m_links; }

    void setDeviceWatcher(SerialDeviceWatcher *oWatcher) { m_oWatcher = oWatcher; }
    /// nullptr when the set watches no devices.
    SerialDeviceWatcher *DeviceWatcher() const { return m_oWatcher; }

private:
    QList<Link> m_links;
    SerialDeviceWatcher *m_oWatcher = nullptr; // a child
};
