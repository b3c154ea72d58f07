// SPDX-License-Identifier: Apache-2.0
#include "session/PortArrivals.h"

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
    // The HID library reports devices to a registry that has listed them.
    m_ownEngine->CommPorts()->NumberOfCommPorts();
}

PortArrivals::~PortArrivals() = default;

void PortArrivals::watch(ucCOMM &engine)
{
    // A watcher of its own: it hears of the listed paths at once, which the
    // engines that only use a port need not.
    m_watcher->WatchListedFolders();
    connect(m_watcher, &SerialDeviceWatcher::Ready, this, &PortArrivals::ready);
    connect(m_watcher, &SerialDeviceWatcher::DeviceArrival, this, [this](qint32 lType, const QString &szName) {
        if (lType == SerialDeviceWatcher::DeviceTypePort)
            Q_EMIT arrived(szName, szName,
                           nodeOf(SerialPortNames::pathForNumber(SerialPortNames::numberFromName(szName))));
    });
    // HID devices come through the engine's own HID transport, whose
    // library lists them.
    connect(engine.CommPorts(), &clsCommPorts::OnDevice, this,
            [this](qint32 lState, const QString &szPort, const QString &szDevice) {
                if (lState == DeviceStates::Plugin)
                    Q_EMIT arrived(szPort, szDevice.isEmpty() ? szPort : szDevice, nodeOf(szDevice));
            });
}

bool PortArrivals::isReady() const
{
    return m_watcher->IsReady();
}

QString PortArrivals::nodeOf(const QString &szPath)
{
    return SerialDeviceWatcher::NodeIdentity(szPath);
}
