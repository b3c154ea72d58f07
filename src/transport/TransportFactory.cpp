// SPDX-License-Identifier: Apache-2.0
#include "transport/TransportFactory.h"

#include "hid/Plexio.h"
#include "transport/SerialDeviceWatcher.h"
#include "transport/ZelnetPlusX.h"
#include "transport/clsMSComm.h"
#include "transport/clsPlexComm.h"

namespace TransportFactory {

std::unique_ptr<TransportSet> Platform()
{
    auto set = std::make_unique<TransportSet>();
    // Created in the order they are destroyed in: the transports before the
    // components they drive.
    auto *serial = new clsMSComm(set.get());
    auto *hid = new clsPlexComm(set.get());
    auto *serialPort = new ZelnetPlusX(set.get());
    auto *hidDevice = new Plexio(set.get());
    hidDevice->ReadProperties(true);
    set->Add(serial, serialPort);
    set->Add(hid, hidDevice);

    auto *watcher = new SerialDeviceWatcher(set.get());
    // The open port hung up: its device is gone even if no look has seen it yet.
    QObject::connect(serialPort, &ZelnetPlusX::OnDeviceLost, watcher,
                     [serialPort, watcher] { watcher->ReportLost(serialPort->CommPort()); });
    // The watcher may see the device's node go before the port's own read
    // hangs up: the port learns why it is about to be closed either way.
    // Connected before the engine, which closes the port on the same signal.
    QObject::connect(watcher, &SerialDeviceWatcher::DeviceRemoveComplete, serialPort,
                     [serialPort](qint32, const QString &szName) { serialPort->NoteDeviceGone(szName); });
    set->setDeviceWatcher(watcher);
    return set;
}

} // namespace TransportFactory
