// SPDX-License-Identifier: Apache-2.0
#include "session/PortArrivals.h"

#include "hid/Plexio.h"
#include "protocol/ucCOMM.h"
#include "transport/SerialDeviceWatcher.h"

PortArrivals::PortArrivals(ucCOMM &engine, QObject *parent) : QObject(parent), m_engine(engine)
{
    if (SerialDeviceWatcher *watcher = engine.DeviceWatcher()) {
        watcher->WatchListedFolders();
        connect(watcher, &SerialDeviceWatcher::Ready, this, &PortArrivals::ready);
        connect(watcher, &SerialDeviceWatcher::DeviceArrival, this, [this](qint32 lType, const QString &szName) {
            if (lType == SerialDeviceWatcher::DeviceTypePort)
                Q_EMIT arrived(szName, szName);
        });
        connect(watcher, &SerialDeviceWatcher::DeviceRemoveComplete, this,
                [this](qint32 lType, const QString &szName) {
                    if (lType == SerialDeviceWatcher::DeviceTypePort)
                        Q_EMIT removed(szName);
                });
    }
    if (Plexio *hid = engine.HIDComponent()) {
        connect(hid, &Plexio::OnDevice, this, [this](qint32 lState, const QString &szPort, const QString &szDevice) {
            if (lState == Plexio::DevicePlugin)
                Q_EMIT arrived(szPort, szDevice.isEmpty() ? szPort : szDevice);
            else
                Q_EMIT removed(szPort);
        });
    }
}

bool PortArrivals::isReady() const
{
    const SerialDeviceWatcher *watcher = m_engine.DeviceWatcher();
    return !watcher || watcher->IsReady();
}
