// SPDX-License-Identifier: Apache-2.0
#include "session/PortArrivals.h"

#include "hid/modPlex.h"
#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
#include "transport/SerialDeviceWatcher.h"
#include "transport/SerialPortNames.h"
#include "transport/clsCommPorts.h"
#include "transport/clsIMScomm.h"

PortArrivals::PortArrivals(ucCOMM &engine, QObject *parent)
    : QObject(parent), m_watcher(new SerialDeviceWatcher(this))
{
    watch(engine);
}

PortArrivals::PortArrivals(QObject *parent)
    : QObject(parent), m_ownEngine(EngineSetup::CreateEngine()), m_watcher(new SerialDeviceWatcher(this))
{
    watch(*m_ownEngine);
    // The HID library reports the devices that come and go once it watches.
    m_ownEngine->CommPorts()->WatchDevices();
}

PortArrivals::~PortArrivals() = default;

void PortArrivals::watch(ucCOMM &engine)
{
    connect(m_watcher, &SerialDeviceWatcher::Ready, this, &PortArrivals::ready);
    connect(m_watcher, &SerialDeviceWatcher::DeviceArrival, this, [this](qint32 lType, const QString &szName) {
        if (lType == SerialDeviceWatcher::DeviceTypePort)
            Q_EMIT arrived(szName, szName,
                           nodeOf(SerialPortNames::pathForNumber(SerialPortNames::numberFromName(szName))));
    });
    // HID devices come through the engine's own HID transport, whose
    // library lists them.
    clsCommPorts *ports = engine.CommPorts();
    connect(ports, &clsCommPorts::OnDevice, this,
            [this, ports](qint32 lState, const QString &szPort, const QString &szDevice) {
                if (lState != DeviceStates::Plugin)
                    return;
                const QString szListed = listedName(*ports, szPort);
                Q_EMIT arrived(szListed, szDevice.isEmpty() ? szListed : szDevice, nodeOf(szDevice));
            });
}

QString PortArrivals::listedName(clsCommPorts &ports, const QString &szPort)
{
    // The name with the device's product, as this engine's list shows it:
    // another engine's HID library may not have seen the device yet.
    const qint32 n = ports.NumberOfCommPorts();
    for (qint32 i = 0; i < n; ++i) {
        const QString szListed = ports.EnumCommPort(i);
        if (modPlex::StripDeviceName(szListed) == szPort)
            return szListed;
    }
    return szPort;
}

bool PortArrivals::isReady() const
{
    return m_watcher->IsReady();
}

QString PortArrivals::nodeOf(const QString &szPath)
{
    return SerialDeviceWatcher::NodeIdentity(szPath);
}
