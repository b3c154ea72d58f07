// SPDX-License-Identifier: Apache-2.0
// The port registry over two in-memory transports: which one is current, the
// merged port list, carried settings on a switch, event filtering, what it
// asks of which transport beyond the slots, error 91.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "support/MemoryTransport.h"
#include "transport/clsCommError.h"
#include "transport/clsCommPorts.h"

// Drives one registry that stands in front of several transports and hands each call to the
// current one. The in-memory transports log the calls they receive, so a test can compare what
// reached which transport and in which order. Choosing a port name selects the transport that
// lists it, closes the old port and passes the known settings on. Events travel the other way,
// from a transport through the registry's event object to its signals. The last tests cover
// questions put to transports that are not current, and a registry with nothing attached.
class tst_Registry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstAttachedIsCurrentAndFillsCache();
    void mergedListSkipsEmptyNames();
    void listIsRebuiltAtIndexZeroOnlyWhenOld();
    void switchClosesOldPortAndCarriesSettings();
    void pauseBeforeSwitchRunsEvents();
    void settingsReadIsCachedWhileClosed();
    void unclaimedNameStaysWithCurrent();
    void eventsOfOtherTransportsAreDropped();
    void deviceEventsOfEveryTransportPass();
    void operationsBeyondTheSlotsAskTheirTransport();
    void withoutTransportReportsError91_data();
    void withoutTransportReportsError91();
};

namespace {

// The usual setup: serial is attached first and so is the current transport until a test chooses
// the HID port. Members are destroyed in reverse order, so ports goes before the transports
// attached to it.
struct Pair
{
    // The empty name must vanish from the merged list and " COM3 " must lose its blanks, so these
    // three entries count as two.
    MemoryTransport serial{{QStringLiteral("COM1"), QString(), QStringLiteral(" COM3 ")}};
    MemoryTransport hid{{QStringLiteral("Brix7 HID")}};
    clsCommPorts ports;

    Pair()
    {
        // Transports report through the registry's own event object; without it their events would
        // have no way to its signals.
        serial.Attach(nullptr, ports.CommPortEvent());
        hid.Attach(nullptr, ports.CommPortEvent());
        ports.Attach(&serial, false);
        ports.Attach(&hid, false);
    }
};

/// A transport with something to say beyond the slots.
struct SayingTransport : MemoryTransport
{
    using MemoryTransport::MemoryTransport;
    QString szOpenError;
    QString szLibraryProblem;
    QStringList fixedRatePorts;
    bool bWholeReplies = false;

    QString LastOpenError() const override { return szOpenError; }
    QString LibraryProblem() const override { return szLibraryProblem; }
    // Every port supports changing the rate unless a test has put its name in fixedRatePorts.
    bool IsBaudrateSupported(const QString &szPortName) override
    {
        return !fixedRatePorts.contains(szPortName);
    }
    void AddNewUSBID(qint32 lVendorID, qint32 lProductID) override
    {
        // Logged in the list the base transport keeps, so that a test can count the calls for each
        // transport.
        calls << QStringLiteral("AddNewUSBID=%1,%2").arg(lVendorID).arg(lProductID);
    }
    bool DeliversWholeReplies() const override { return bWholeReplies; }
};

} // namespace

void tst_Registry::firstAttachedIsCurrentAndFillsCache()
{
    MemoryTransport a, b;
    clsCommPorts ports;
    // Attaching null is ignored: the count stays 0 and the next transport is still the first.
    ports.Attach(nullptr, false);
    QCOMPARE(ports.AttachCount(), 0);

    // Set before attaching, because the registry takes over the first transport's settings at that
    // moment.
    a.setSettings(QStringLiteral("4800,E,7,2"));
    ports.Attach(&a, false);
    // True puts b at the head of the list, yet a stays current.
    ports.Attach(&b, true);
    QCOMPARE(ports.AttachCount(), 2);
    QCOMPARE(ports.CurrentTransport(), &a);
    // The cache came from the first transport, not from the one at the head.
    b.setSettings(QStringLiteral("1200,N,8,1"));
    QCOMPARE(ports.Settings(), QStringLiteral("4800,E,7,2"));
}

void tst_Registry::mergedListSkipsEmptyNames()
{
    Pair p;
    QCOMPARE(p.ports.NumberOfCommPorts(), 3);
    QCOMPARE(p.ports.EnumCommPort(0), QStringLiteral("COM1"));
    QCOMPARE(p.ports.EnumCommPort(1), QStringLiteral("COM3"));
    QCOMPARE(p.ports.EnumCommPort(2), QStringLiteral("Brix7 HID"));
    QCOMPARE(p.ports.EnumCommPortEx(2), QStringLiteral("/mem/Brix7 HID"));
    // An index past either end answers with an empty string.
    QCOMPARE(p.ports.EnumCommPort(3), QString());
    QCOMPARE(p.ports.EnumCommPort(-1), QString());
}

void tst_Registry::listIsRebuiltAtIndexZeroOnlyWhenOld()
{
    Pair p;
    // Never built: index 0 builds it.
    QCOMPARE(p.ports.EnumCommPort(0), QStringLiteral("COM1"));
    p.serial.ports = {QStringLiteral("COM7"), QStringLiteral("COM8")};
    // Younger than 50 ms: no rebuild, even at index 0.
    QCOMPARE(p.ports.EnumCommPort(0), QStringLiteral("COM1"));
    // Longer than the 50 ms the list counts as fresh. Index 1 still answers from the old list, so
    // a caller counting up from 0 sees one consistent list throughout.
    QTest::qWait(80);
    QCOMPARE(p.ports.EnumCommPort(1), QStringLiteral("COM3"));
    QCOMPARE(p.ports.EnumCommPort(0), QStringLiteral("COM7"));
    QCOMPARE(p.ports.EnumCommPort(1), QStringLiteral("COM8"));
    QCOMPARE(p.ports.EnumCommPort(2), QStringLiteral("Brix7 HID"));
}

void tst_Registry::switchClosesOldPortAndCarriesSettings()
{
    Pair p;
    p.ports.setCommPort(QStringLiteral("COM1"));
    p.ports.setSettings(QStringLiteral("19200,N,8,1"));
    p.ports.setInputMode(1);
    p.ports.setRThreshold(1);
    p.ports.setDTREnable(true);
    p.ports.setRTSEnable(true);
    p.ports.setPortOpen(true);
    // Drops the calls made during setup, so that the log holds only what the switch itself sends.
    p.serial.calls.clear();

    QElapsedTimer clock;
    clock.start();
    p.ports.setCommPort(QStringLiteral("Brix7 HID"));
    // The pause is counted on the millisecond tick, which may be most of a
    // millisecond old when it starts: 199 whole milliseconds is the least.
    QVERIFY2(clock.elapsed() >= 199, qPrintable(QString::number(clock.elapsed())));

    // The old transport is told to close and nothing else; its settings are not reset.
    QCOMPARE(p.serial.calls, QStringList{QStringLiteral("PortOpen=0")});
    QCOMPARE(p.ports.CurrentTransport(), &p.hid);
    // The order is part of the check: the name comes last, when all carried values are in place.
    // Values the test never set are passed on as well. There is no PortOpen entry, so the new port
    // stays closed until the caller opens it.
    const QStringList expected = {
        QStringLiteral("Break=0"), QStringLiteral("DTREnable=1"), QStringLiteral("EOFEnable=0"),
        QStringLiteral("HandShaking=0"), QStringLiteral("InBufferSize=1024"),
        QStringLiteral("InputLen=0"), QStringLiteral("InputMode=1"),
        QStringLiteral("NullDiscard=0"), QStringLiteral("OutBufferSize=512"),
        QStringLiteral("ParityReplace="), QStringLiteral("RThreshold=1"),
        QStringLiteral("RTSEnable=1"), QStringLiteral("Settings=19200,N,8,1"),
        QStringLiteral("SThreshold=0"), QStringLiteral("CommPort=Brix7 HID")};
    QCOMPARE(p.hid.calls, expected);
    QCOMPARE(p.hid.Settings(), QStringLiteral("19200,N,8,1"));

    // Back to a serial name: the serial transport gets the same carried values.
    p.serial.calls.clear();
    p.ports.setCommPort(QStringLiteral("COM1"));
    QCOMPARE(p.ports.CurrentTransport(), &p.serial);
    // Fourteen carried values and the port name.
    QCOMPARE(p.serial.calls.size(), 15);
    QCOMPARE(p.serial.calls.last(), QStringLiteral("CommPort=COM1"));
}

void tst_Registry::pauseBeforeSwitchRunsEvents()
{
    // The old port's pause lets the transports' notifications run.
    Pair pair;
    pair.ports.setCommPort(QStringLiteral("COM1"));
    // Opened so that the switch has a port to close, as in the timing test above.
    pair.ports.setPortOpen(true);
    bool bRan = false;
    QObject queued; // the event ends with the test
    // A zero timer fires only when events are processed. Nothing else in this test does that
    // before the check, so bRan proves that setCommPort did.
    QTimer::singleShot(0, &queued, [&bRan] { bRan = true; });
    pair.ports.setCommPort(QStringLiteral("Brix7 HID"));
    QVERIFY(bRan);
    QCOMPARE(pair.ports.CurrentTransport(), &pair.hid);
}

void tst_Registry::settingsReadIsCachedWhileClosed()
{
    Pair p;
    p.ports.setSettings(QStringLiteral("9600"));
    // Changes the transport behind the registry's back. While the port is closed the registry
    // answers from its own copy, "9600"; once it is open it asks the transport.
    p.serial.setSettings(QStringLiteral("2400,N,8,1"));
    QCOMPARE(p.ports.Settings(), QStringLiteral("9600"));
    p.ports.setPortOpen(true);
    QCOMPARE(p.ports.Settings(), QStringLiteral("2400,N,8,1"));
}

void tst_Registry::unclaimedNameStaysWithCurrent()
{
    Pair p;
    // Moves away from the first transport, so that staying with the current one can be told apart
    // from falling back to the first.
    p.ports.setCommPort(QStringLiteral("Brix7 HID"));
    p.hid.calls.clear();
    p.ports.setCommPort(QStringLiteral("LPT1"));
    QCOMPARE(p.ports.CurrentTransport(), &p.hid);
    // Without a change of transport only the name is passed on; no settings are carried.
    QCOMPARE(p.hid.calls, QStringList{QStringLiteral("CommPort=LPT1")});
    QCOMPARE(p.ports.CommPort(), QStringLiteral("LPT1"));
}

void tst_Registry::eventsOfOtherTransportsAreDropped()
{
    Pair p;
    QSignalSpy comm(&p.ports, &clsCommPorts::OnComm);
    QSignalSpy message(&p.ports, &clsCommPorts::OnMessage);
    // Serial was attached first and is current, so both of these come from the wrong sender.
    p.hid.raiseEvent(2);
    p.ports.CommPortEvent()->RaiseOnMessage(&p.hid, QStringLiteral("not mine"));
    QCOMPARE(comm.count(), 0);
    QCOMPARE(message.count(), 0);

    // The same two kinds of event from the current transport pass, and the event code can then be
    // read from CommEvent.
    p.serial.raiseEvent(1004);
    p.ports.CommPortEvent()->RaiseOnMessage(&p.serial, QStringLiteral("mine"));
    QCOMPARE(comm.count(), 1);
    QCOMPARE(p.ports.CommEvent(), 1004);
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.at(0).at(0).toString(), QStringLiteral("mine"));
}

void tst_Registry::deviceEventsOfEveryTransportPass()
{
    // A device that comes or goes changes the list, whichever transport is current.
    Pair p;
    QSignalSpy device(&p.ports, &clsCommPorts::OnDevice);
    p.ports.CommPortEvent()->RaiseOnDevice(&p.hid, DeviceStates::Plugin, QStringLiteral("HID1"),
                                           QStringLiteral("module"));
    QCOMPARE(device.count(), 1);
    QCOMPARE(device.at(0).at(0).toInt(), DeviceStates::Plugin);
    QCOMPARE(device.at(0).at(1).toString(), QStringLiteral("HID1"));
}

void tst_Registry::operationsBeyondTheSlotsAskTheirTransport()
{
    SayingTransport serial{{QStringLiteral("COM1")}};
    SayingTransport hid{{QStringLiteral("HID1")}};
    clsCommPorts ports;
    ports.Attach(&serial, false);
    ports.Attach(&hid, false);
    serial.szOpenError = QStringLiteral("COM1 is busy");
    hid.szOpenError = QStringLiteral("HID1 is gone");
    hid.szLibraryProblem = QStringLiteral("no HID library");
    hid.fixedRatePorts = {QStringLiteral("HID1")};
    hid.bWholeReplies = true;

    // The current transport's own.
    QCOMPARE(ports.LastOpenError(), QStringLiteral("COM1 is busy"));
    QVERIFY(!ports.DeliversWholeReplies());
    // Any attached transport's.
    QCOMPARE(ports.LibraryProblem(), QStringLiteral("no HID library"));
    // Answered by the transport that lists the name, although serial is current at this point.
    QVERIFY(!ports.IsBaudrateSupported(QStringLiteral("HID1")));
    QVERIFY(ports.IsBaudrateSupported(QStringLiteral("COM1")));
    // IsAttachedPort searches all attached transports, IsMyCommPort only the current one, so HID1
    // gives different answers here.
    QVERIFY(ports.IsAttachedPort(QStringLiteral("HID1")));
    QVERIFY(!ports.IsMyCommPort(QStringLiteral("HID1")));
    QVERIFY(!ports.IsAttachedPort(QStringLiteral("HID2")));
    ports.AddNewUSBID(0x2B17, -1);
    // Each transport gets the call once, whether it is current or not.
    QCOMPARE(serial.calls.filter(QStringLiteral("AddNewUSBID")).size(), 1);
    QCOMPARE(hid.calls.filter(QStringLiteral("AddNewUSBID")).size(), 1);

    // The same questions as before the switch now get the HID transport's answers.
    ports.setCommPort(QStringLiteral("HID1"));
    QCOMPARE(ports.LastOpenError(), QStringLiteral("HID1 is gone"));
    QVERIFY(ports.DeliversWholeReplies());
    QCOMPARE(ports.LastError().Number(), 0);
}

// The number picks the case in the switch of the test; 5 is handled by its default branch.
void tst_Registry::withoutTransportReportsError91_data()
{
    QTest::addColumn<int>("member");
    QTest::newRow("PortOpen read") << 0;
    QTest::newRow("Settings write") << 1;
    QTest::newRow("CommOutput") << 2;
    QTest::newRow("CommPort read") << 3;
    QTest::newRow("CommPort write") << 4;
    QTest::newRow("IsMyCommPort") << 5;
}

void tst_Registry::withoutTransportReportsError91()
{
    QFETCH(int, member);
    clsCommPorts ports;
    // Listing ports and asking for the last open error work without a transport and record no
    // error, so the 91 found later comes from the chosen member alone.
    QCOMPARE(ports.NumberOfCommPorts(), 0);
    QCOMPARE(ports.EnumCommPort(0), QString());
    QCOMPARE(ports.EnumCommPortEx(0), QString());
    QCOMPARE(ports.LastError().Number(), 0);
    QCOMPARE(ports.LastOpenError(), QString());
    // Reported, not thrown: the call does nothing and answers as a closed port.
    switch (member) {
    case 0: QVERIFY(!ports.PortOpen()); break;
    case 1: ports.setSettings(QStringLiteral("9600")); break;
    case 2: ports.CommOutput(QByteArray("x")); break;
    case 3: QCOMPARE(ports.CommPort(), QString()); break;
    case 4: ports.setCommPort(QStringLiteral("COM1")); break;
    default: QVERIFY(!ports.IsMyCommPort(QStringLiteral("COM1"))); break;
    }
    // Held in a variable of its own, because the calls further down go to the registry again.
    const clsCommError error = ports.LastError();
    QCOMPARE(error.Number(), 91);
    QCOMPARE(error.Description(), QStringLiteral("Port object not set"));
    QCOMPARE(error.Source(), QCoreApplication::applicationName()
                                 + QStringLiteral(".clsCommPorts.IsPortAttach"));
    // What a failed open asks for says it.
    QCOMPARE(ports.LastOpenError(), error.Text());
    QVERIFY(error.Text().startsWith(QLatin1String("Port object not set (error 91 in ")));
    QCOMPARE(ports.Settings(), QString());
}

// Creates a QCoreApplication without a GUI, which the timers, the waits and the application name
// in the error source rely on.
QTEST_GUILESS_MAIN(tst_Registry)
#include "tst_registry.moc"
