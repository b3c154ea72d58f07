// SPDX-License-Identifier: Apache-2.0
// The scan for a reader, the remembered port and rate, and plug and removal,
// over simulated readers on pseudo-terminals and a simulated HID interface
// module, through the engine's own transports.
#include <memory>
#include <vector>

#include "transport/SerialDeviceWatcher.h"
#include "transport/TransportFactory.h"
#include "transport/UserStore.h"
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include "SimReaderProcess.h"
#include "hid/modPlex.h"
#include "protocol/ScanStore.h"
#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
#include "transport/clsCommPorts.h"

namespace {
const QString kCheck = QLatin1String(EngineSetup::kReaderPattern);
const QString kRates = EngineSetup::ScanRateList();
const QString kModuleName = QStringLiteral("HID1 (Brix7 USB Module Kavo)");
const QString kFound = QStringLiteral("Found a reader");

QString scanLine(const QString &port, int rate)
{
    return QStringLiteral("Scan %1, BaudRate=%2").arg(port).arg(rate);
}

/// "COM2 (pts/5)": the name the port list gives a simulator's port.
QString listedName(int number, const SimReaderProcess &sim)
{
    return QStringLiteral("COM%1 (%2)").arg(number).arg(sim.portPath().mid(5));
}
} // namespace

class tst_AutoScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void firstScanThenRememberedPort();
    void cancelClosesPort();
    void givenRatesOnly();
    void unplugWhileOpen();
    void closedPortProperties();
    void hidScan_data();
    void hidScan();
    void hidOpenFailureIsExplained();
    void unopenedPortsAreReported();

private:
    /// Starts one simulator per flag list (all without pacing).
    bool startSims(const QList<QStringList> &flags);
    /// The engine, created now (the HID library reads PLEXIO_SIM at creation).
    ucCOMM &engine();
    bool scan() { return engine().AutoScan(kCheck, true, kRates); }

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<SimReaderProcess>> m_sims;
    std::unique_ptr<ucCOMM> m_engine;
    QStringList m_scanLines;
    QStringList m_portMessages;
};

void tst_AutoScan::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetupTest"));
    modPlex::SetDeviceNameFormat(QLatin1String(EngineSetup::kDeviceNameFormat));
}

void tst_AutoScan::init()
{
    UserStore().clear();
    qunsetenv("BRIX_SERIAL_PORTS");
    // No HID device unless a test starts one.
    qputenv("PLEXIO_SIM", QFile::encodeName(m_dir.filePath(QStringLiteral("none.sock"))));
    m_scanLines.clear();
    m_portMessages.clear();
}

void tst_AutoScan::cleanup()
{
    m_engine.reset();
    m_sims.clear();
}

bool tst_AutoScan::startSims(const QList<QStringList> &flags)
{
    QList<SimReaderProcess *> sims;
    for (const QStringList &f : flags) {
        m_sims.push_back(std::make_unique<SimReaderProcess>());
        if (!m_sims.back()->start(QStringList{QStringLiteral("--no-pace")} + f)) {
            qWarning("%s", qPrintable(m_sims.back()->errorString()));
            return false;
        }
        sims << m_sims.back().get();
    }
    SimReaderProcess::exposePorts(sims);
    return true;
}

ucCOMM &tst_AutoScan::engine()
{
    if (!m_engine) {
        m_engine = std::make_unique<ucCOMM>(TransportFactory::Platform());
        m_engine->CommandInterval = EngineSetup::kCommandInterval;
        m_engine->setMSCommMode(false);
        connect(m_engine.get(), &ucCOMM::OnScan, this,
                [this](const QString &line) { m_scanLines << line; });
        connect(m_engine.get(), &ucCOMM::OnPort, this,
                [this](const QString &, const QString &message) { m_portMessages << message; });
    }
    return *m_engine;
}

void tst_AutoScan::firstScanThenRememberedPort()
{
    // COM1 never answers, COM2 is another product, COM3 is the reader at 9600.
    QVERIFY(startSims({{QStringLiteral("--fault"), QStringLiteral("silent")},
                       {QStringLiteral("--poll"), QStringLiteral("Other,Reader")},
                       {QStringLiteral("--baud"), QStringLiteral("9600")}}));
    engine().setZelnetTimeout(1200);
    QVERIFY(scan());

    QStringList expected;
    for (int rate : {19200, 2400, 4800, 9600, 14400})
        expected << scanLine(QStringLiteral("COM1"), rate); // the default last port
    const QString com2 = listedName(2, *m_sims[1]);
    for (int rate : {19200, 2400, 4800, 9600, 14400})
        expected << scanLine(com2, rate);
    const QString com3 = listedName(3, *m_sims[2]);
    for (int rate : {19200, 2400, 4800, 9600})
        expected << scanLine(com3, rate);
    expected << kFound;
    QCOMPARE(m_scanLines, expected);

    QVERIFY(engine().PortOpen());
    QCOMPARE(engine().BaudRate(), 9600);
    QCOMPARE(engine().ZelnetTimeout(), 1200);
    QCOMPARE(engine().Polling(0, true), QStringLiteral("Brix7,Dual Reader"));
    UserStore store;
    QCOMPARE(store.value(QStringLiteral("BRIX*/LastCommPort")).toString(), com3);
    QCOMPARE(store.value(QStringLiteral("BRIX*/LastBaudRate")).toString(), QStringLiteral("9600"));

    // The next scan starts where the reader was found.
    engine().setPortOpen(false);
    m_scanLines.clear();
    QVERIFY(scan());
    QCOMPARE(m_scanLines, (QStringList{scanLine(com3, 9600), kFound}));
}

void tst_AutoScan::cancelClosesPort()
{
    QVERIFY(startSims({{QStringLiteral("--poll"), QStringLiteral("Other,Reader")},
                       {}}));
    // Cancel lands while the first poll waits.
    connect(&engine(), &ucCOMM::OnScan, this, [this] {
        QTimer::singleShot(0, this, [this] { m_engine->Cancel = true; });
    });
    QVERIFY(!scan());
    QCOMPARE(m_scanLines, QStringList{scanLine(QStringLiteral("COM1"), 19200)});
    QVERIFY(!engine().PortOpen());
    QCOMPARE(engine().ZelnetTimeout(), 500);
    // A failed scan leaves the store as it was.
    QVERIFY(!UserStore().contains(QStringLiteral("BRIX*/LastCommPort")));
}

void tst_AutoScan::givenRatesOnly()
{
    // COM1, the remembered port, answers at the remembered 19200 only.
    QVERIFY(startSims({{}, {QStringLiteral("--baud"), QStringLiteral("9600")}}));
    ScanStore::Remember(kCheck, QStringLiteral("COM1"), 19200);
    QVERIFY(engine().ScanPorts(kCheck, true, {9600}));
    QCOMPARE(m_scanLines, (QStringList{scanLine(QStringLiteral("COM1"), 9600),
                                       scanLine(listedName(2, *m_sims[1]), 9600), kFound}));
    QCOMPARE(engine().BaudRate(), 9600);
}

void tst_AutoScan::unplugWhileOpen()
{
    QVERIFY(startSims({{}, {}}));
    QVERIFY(scan());
    QCOMPARE(m_scanLines, (QStringList{scanLine(QStringLiteral("COM1"), 19200), kFound}));

    // Another port going away leaves the open one alone. Pseudo-terminals
    // are shared with every other program: a freed one may be handed on at
    // once and come and go again under its old path, so the checks below
    // look for each announcement rather than for the whole list.
    const QString kCom1Gone = QStringLiteral("COM1 is removed and closed");
    m_sims[1]->kill();
    QTRY_VERIFY_WITH_TIMEOUT(m_portMessages.contains(QStringLiteral("COM2 is removed")), 30000);
    QVERIFY(engine().PortOpen());
    QVERIFY(!m_portMessages.contains(kCom1Gone));
    // A listed path that comes back is a new port, so gone ones are listed no more.
    SimReaderProcess::exposePorts({m_sims[0].get()});

    m_sims[0]->kill();
    QTRY_VERIFY_WITH_TIMEOUT(m_portMessages.contains(kCom1Gone), 30000);
    qunsetenv("BRIX_SERIAL_PORTS");
    QVERIFY(!engine().PortOpen());
    QVERIFY2(engine().LastPortError().contains(QLatin1String("stopped answering")),
             qPrintable(engine().LastPortError()));
    // The removal of the open port is announced once.
    QTest::qWait(1500);
    QVERIFY2(m_portMessages.count(kCom1Gone) == 1, qPrintable(m_portMessages.join(", ")));

    // A reader plugged in on COM1 again is announced and found by the next scan.
    m_portMessages.clear();
    m_sims.push_back(std::make_unique<SimReaderProcess>());
    QVERIFY(m_sims.back()->start({QStringLiteral("--no-pace")}));
    SimReaderProcess::exposePorts({m_sims.back().get()});
    // The watcher hears of devices, not of this process's environment.
    SerialDeviceWatcher *watcher = engine().findChild<SerialDeviceWatcher *>();
    QVERIFY(watcher);
    watcher->Rescan();
    QTRY_VERIFY_WITH_TIMEOUT(m_portMessages.contains(QStringLiteral("COM1 is plug-in")), 10000);
    m_scanLines.clear();
    QVERIFY(scan());
    QCOMPARE(m_scanLines.size(), 2);
    QCOMPARE(m_scanLines.last(), kFound);
    QCOMPARE(engine().GetVersion(), QStringLiteral("ROM-K4410,V1.02R002"));
}

void tst_AutoScan::closedPortProperties()
{
    QVERIFY(startSims({{QStringLiteral("--baud"), QStringLiteral("9600")}}));
    engine().setCommPort(QStringLiteral("COM1"));
    engine().setBaudRate(9600);
    // The registry holds the text as written until a port is open.
    QCOMPARE(engine().Settings(), QStringLiteral("9600"));
    QCOMPARE(engine().BaudRate(), 0);

    engine().setPortOpen(true);
    QVERIFY(engine().PortOpen());
    QCOMPARE(engine().BaudRate(), 9600);
    QVERIFY(engine().DTREnable());
    QCOMPARE(engine().GetVersion(), QStringLiteral("ROM-K4410,V1.02R002"));

    engine().setPortOpen(false);
    engine().setDTREnable(false);
    QVERIFY(engine().DTREnable());
    engine().setPortOpen(true);
    QVERIFY(engine().DTREnable());
    // On an open port the line follows.
    engine().setDTREnable(false);
    QVERIFY(!engine().DTREnable());
}

void tst_AutoScan::hidScan_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("expectedHidLines");
    QTest::addColumn<bool>("found");

    // The module variant with product 0x0015 takes no set-up commands, so its
    // rate cannot change: one poll. It is listed at all only because the
    // engine asks the HID layer for every product of the vendor.
    QTest::newRow("no command set: polled once")
        << QStringList{QStringLiteral("--pid"), QStringLiteral("0x0015"), QStringLiteral("--poll"),
                       QStringLiteral("Other,Reader")}
        << QStringList{QStringLiteral("Scan ") + kModuleName} << false;
    QTest::newRow("module sets each rate")
        << QStringList{QStringLiteral("--baud"), QStringLiteral("9600")}
        << QStringList{scanLine(kModuleName, 19200), scanLine(kModuleName, 2400),
                       scanLine(kModuleName, 4800), scanLine(kModuleName, 9600)}
        << true;
}

void tst_AutoScan::hidScan()
{
    QFETCH(QStringList, flags);
    QFETCH(QStringList, expectedHidLines);
    QFETCH(bool, found);

    const QString socket = m_dir.filePath(QStringLiteral("module.sock"));
    m_sims.push_back(std::make_unique<SimReaderProcess>());
    SimReaderProcess &module = *m_sims.back();
    QVERIFY2(module.start(QStringList{QStringLiteral("--hid"), socket, QStringLiteral("--no-pace")}
                          + flags),
             qPrintable(module.errorString()));
    qputenv("PLEXIO_SIM", QFile::encodeName(socket));
    // Whatever serial ports this machine has, the module is tried first.
    ScanStore::Remember(kCheck, kModuleName, 19200);
    engine();
    QTRY_VERIFY_WITH_TIMEOUT(engine().CommPorts()->NumberOfCommPorts() > 0, 5000);

    QCOMPARE(scan(), found);
    QStringList hidLines;
    for (const QString &line : std::as_const(m_scanLines)) {
        if (line.contains(QLatin1String("HID")))
            hidLines << line;
    }
    QCOMPARE(hidLines, expectedHidLines);
    if (!found)
        return;
    QCOMPARE(m_scanLines.last(), kFound);
    QCOMPARE(ScanStore::LastBaudRate(kCheck), 9600);
    QVERIFY(engine().PortOpen());

    // The HID layer closes a device that goes away while open.
    m_portMessages.clear();
    QVERIFY(module.commandOk(QStringLiteral("unplug")));
    QTRY_VERIFY_WITH_TIMEOUT(m_portMessages.contains(QStringLiteral("HID1 is removed and closed")), 5000);
    QVERIFY(!engine().PortOpen());
}

void tst_AutoScan::hidOpenFailureIsExplained()
{
    engine().setCommPort(QStringLiteral("HID1"));
    engine().setPortOpen(true);
    QVERIFY(!engine().PortOpen());
    QVERIFY2(engine().LastPortError().startsWith(QLatin1String("HID1: no such device")),
             qPrintable(engine().LastPortError()));
}

void tst_AutoScan::unopenedPortsAreReported()
{
    // COM1 is another product; COM2, a reader, is held by another program.
    // The machine's own serial ports may come after them, opened or not.
    QVERIFY(startSims({{QStringLiteral("--poll"), QStringLiteral("Other,Reader")}, {}}));
    QSerialPort holder(m_sims[1]->portPath());
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    QVERIFY(!scan());

    const QString com2 = listedName(2, *m_sims[1]);
    QList<ucCOMM::UnopenedPort> unopened = engine().UnopenedPorts();
    QCOMPARE(unopened.first().szPort, com2);
    const QString reason = unopened.first().szReason;
    const QString busy = QStringLiteral("COM2 (%1): busy: another program has %1 open")
                             .arg(m_sims[1]->portPath());
    QVERIFY2(reason.startsWith(busy), qPrintable(reason));
    // Said once, after the scan's own lines.
    QCOMPARE(m_scanLines.count(reason), 1);
    qsizetype lastScanLine = -1;
    for (qsizetype i = 0; i < m_scanLines.size(); ++i) {
        if (m_scanLines.at(i).startsWith(QLatin1String("Scan ")))
            lastScanLine = i;
    }
    QCOMPARE(m_scanLines.indexOf(reason), lastScanLine + 1);

    // Once the port is free the reader is found there, and it is not listed.
    holder.close();
    m_scanLines.clear();
    QVERIFY(scan());
    QCOMPARE(m_scanLines.last(), kFound);
    for (const ucCOMM::UnopenedPort &port : engine().UnopenedPorts())
        QVERIFY(port.szPort != com2);
}

QTEST_GUILESS_MAIN(tst_AutoScan)
#include "tst_autoscan.moc"
