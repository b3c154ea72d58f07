// SPDX-License-Identifier: Apache-2.0
// What an engine is built with: the platform's serial port, HID component
// and device watcher by default; only what it is given otherwise.
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "hid/Plexio.h"
#include "protocol/ucCOMM.h"
#include "support/MemoryTransport.h"
#include "transport/SerialDeviceWatcher.h"
#include "transport/TransportFactory.h"
#include "transport/ZelnetPlusX.h"
#include "transport/clsCommPorts.h"
#include "transport/clsMSComm.h"
#include "transport/clsPlexComm.h"

namespace {
bool hidLibraryLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libplexio.so");
}
} // namespace

class tst_EngineTransports : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // In this order: the HID library, once loaded, stays loaded.
    void givenTransportOnly();
    void noTransport();
    void platformPorts();
    void givenPlatformComponents();
};

void tst_EngineTransports::givenTransportOnly()
{
    MemoryTransport mem;
    ucCOMM engine{QList<ucCOMM::Transport>{{&mem, &mem}}};
    QCOMPARE(engine.CommPorts()->AttachCount(), 1);
    QCOMPARE(engine.CommPorts()->CurrentTransport(), &mem);
    // Set up as the engine sets up any transport.
    QCOMPARE(mem.InputMode(), 1);
    QCOMPARE(mem.CommPort(), QStringLiteral("COM1"));
    QVERIFY(!engine.findChild<Plexio *>());
    QVERIFY(!engine.findChild<ZelnetPlusX *>());
    QVERIFY(!engine.findChild<SerialDeviceWatcher *>());
    QVERIFY(!hidLibraryLoaded());
    QVERIFY(engine.CommPort_IsBaudrateSupported(QStringLiteral("MEM1")));
    QCOMPARE(engine.LastPortError(), QString());
}

void tst_EngineTransports::noTransport()
{
    ucCOMM engine{QList<ucCOMM::Transport>{}};
    QCOMPARE(engine.CommPorts()->AttachCount(), 0);
    QVERIFY(!hidLibraryLoaded());
    // Error 91 is said where an open failure is, and nothing is thrown.
    engine.setCommPort(QStringLiteral("COM1"));
    engine.setPortOpen(true);
    QVERIFY(!engine.PortOpen());
    QVERIFY2(engine.LastPortError().startsWith(QLatin1String("Port object not set")),
             qPrintable(engine.LastPortError()));
    QVERIFY(!engine.ScanPorts(QStringLiteral("Brix*"), true, {19200}));
    QCOMPARE(engine.UnopenedPorts().value(0).szReason, engine.LastPortError());
}

void tst_EngineTransports::platformPorts()
{
    ucCOMM engine{TransportFactory::Platform()};
    QCOMPARE(engine.CommPorts()->AttachCount(), 2);
    // All of it is the engine's, and goes where the engine goes.
    QVERIFY(engine.findChild<ZelnetPlusX *>());
    QVERIFY(engine.findChild<SerialDeviceWatcher *>());
    QVERIFY(engine.findChild<clsMSComm *>());
    QVERIFY(engine.findChild<clsPlexComm *>());
    QVERIFY(engine.findChild<clsCommPorts *>());
    Plexio *plexio = engine.findChild<Plexio *>();
    QVERIFY(plexio);
    // The check the in-memory engine passes would see it.
    QVERIFY(plexio->IsLibraryLoaded());
    QVERIFY(hidLibraryLoaded());
    // The serial transport is current, on COM1.
    QCOMPARE(engine.CommPort(), QStringLiteral("COM1"));
}

void tst_EngineTransports::givenPlatformComponents()
{
    ZelnetPlusX serialPort;
    clsMSComm serial;
    Plexio plexio;
    clsPlexComm hid;
    ucCOMM engine{QList<ucCOMM::Transport>{{&serial, &serialPort}, {&hid, &plexio}}};
    QVERIFY(!engine.findChild<ZelnetPlusX *>());
    QVERIFY(!engine.findChild<SerialDeviceWatcher *>());

    // The given HID component's plug events reach the engine through its
    // transport.
    QSignalSpy port(&engine, &ucCOMM::OnPort);
    Q_EMIT plexio.OnDevice(Plexio::DevicePlugin, QStringLiteral("HID1"), QString());
    Q_EMIT plexio.OnDevice(Plexio::DeviceRemovedClosed, QStringLiteral("HID1"), QString());
    QCOMPARE(port.count(), 2);
    QCOMPARE(port.at(0).at(1).toString(), QStringLiteral("HID1 is plug-in"));
    QCOMPARE(port.at(1).at(1).toString(), QStringLiteral("HID1 is removed and closed"));

    // The given serial port is the engine's: it says why it did not open.
    qputenv("BRIX_SERIAL_PORTS", "COM9=/nonexistent/ttyBRIX");
    engine.setCommPort(QStringLiteral("COM9"));
    engine.setPortOpen(true);
    qunsetenv("BRIX_SERIAL_PORTS");
    QVERIFY(!engine.PortOpen());
    QVERIFY2(engine.LastPortError().startsWith(QLatin1String("COM9")), qPrintable(engine.LastPortError()));
}

QTEST_GUILESS_MAIN(tst_EngineTransports)
#include "tst_engine_transports.moc"
