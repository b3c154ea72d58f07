// SPDX-License-Identifier: Apache-2.0
// The HID library as the program meets it: loaded with dlopen from the
// program folder, bound by name, and driven against simulated interface
// modules ("brix-sim --hid SOCKET") on the simulation backend.
#include <QtTest>

#include <dlfcn.h>

#include <memory>

#include "PlexBinding.h"
#include "SimReaderProcess.h"

namespace {

using namespace plexbinding;

constexpr int kVendor = 0x2B17;
constexpr int kProduct = 0x0005;
// Short, so that a wait of 3 * kScanMs (150 ms) leaves room for several scans, while kEventWaitMs
// spans 60 of them.
constexpr int kScanMs = 50;
constexpr int kEventWaitMs = 3000;

/// One library handle, destroyed with the test.
class Handle
{
public:
    // PLEXIO_SIM belongs to the whole process and has to be in place before plexCreate, so a later
    // Handle replaces the list for handles created after it. The callback comes last: what the
    // library reports before that is not recorded.
    Handle(const QStringList &socketPaths, int vendor = kVendor, int product = kProduct)
    {
        qputenv("PLEXIO_SIM", socketPaths.join(QLatin1Char(':')).toLocal8Bit());
        m_h = g_plex.plexCreate(vendor, product);
        if (m_h != 0) {
            g_plex.plexSetScanTiming(m_h, kScanMs);
            g_plex.plexSetCallBackProc(m_h, &Recorder::callback, &events);
        }
    }
    // The destructor body runs before the members are destroyed, so the library lets go of the
    // handle while the recorder its callback writes to still exists.
    ~Handle()
    {
        if (m_h != 0)
            g_plex.plexDestroy(m_h);
    }
    int id() const { return m_h; }
    operator int() const { return m_h; }

    // Its address is registered as the callback's context, so a Handle has to stay where it was
    // constructed.
    Recorder events;

private:
    int m_h = 0;
};

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared here. The test
// functions use different socket names, so a file one of them leaves behind cannot show up as a
// device in another.
class tst_PlexioSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportsBindByName();
    void enumerationAndNames();
    void addedIdsAndAnyProduct();
    void plugAndRemoval_data();
    void plugAndRemoval();
    void openAndClose();
    void dataChannelCarriesReaderFrames();
    void readBufferOverflowIsReported();
    void controlCommands_data();
    void controlCommands();
    void controlReplyFaults();
    void deviceVanishingWhileOpen();

private:
    // Returns null when the module does not start, so callers verify the pointer before they use
    // it.
    std::unique_ptr<SimReaderProcess> startModule(const QString &name, const QStringList &extra = {});
    QString socketPath(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    // Stays loaded after initTestCase, because the pointers in g_plex lead into it.
    void *m_library = nullptr;
};

void tst_PlexioSim::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString binDir = qEnvironmentVariable("BRIX_BIN_DIR", QCoreApplication::applicationDirPath());
    const QByteArray path = QFile::encodeName(QDir(binDir).filePath(QStringLiteral("libplexio.so")));
    // RTLD_NOW resolves the library's own function references here, so a missing dependency fails
    // the load instead of a later call. RTLD_LOCAL keeps its symbols out of the global scope,
    // which leaves the handle given to bind() as the way to them.
    m_library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_library != nullptr, dlerror());
    // A failure in initTestCase keeps Qt Test from running the test functions, which would
    // otherwise call through null pointers.
    const QStringList missing = g_plex.bind(m_library);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
}

std::unique_ptr<SimReaderProcess> tst_PlexioSim::startModule(const QString &name, const QStringList &extra)
{
    auto sim = std::make_unique<SimReaderProcess>();
    if (!sim->start(QStringList{QStringLiteral("--hid"), socketPath(name), QStringLiteral("--no-pace")} + extra)) {
        // QVERIFY returns without a value, so it cannot be used in a function that returns a
        // pointer. The reason is logged here and the caller's own QVERIFY fails the test.
        qWarning("%s", qPrintable(sim->errorString()));
        return nullptr;
    }
    return sim;
}

void tst_PlexioSim::exportsBindByName()
{
    // Unknown handles answer 0 or "", never crash.
    QCOMPARE(g_plex.plexNumberOfDevice(12345), 0);
    // A QByteArray made from a null pointer equals one made from "", so this comparison accepts
    // either answer.
    QCOMPARE(QByteArray(g_plex.plexEnumDeviceName(12345, 0)), QByteArray());
    QCOMPARE(g_plex.plexOpen(12345, "HID1"), 0);
    g_plex.plexDestroy(12345);
    // Handles stay apart, and a destroyed one is gone.
    Handle a({socketPath(QStringLiteral("none.sock"))});
    QVERIFY(a.id() != 0);
    const int b = g_plex.plexCreate(kVendor, kProduct);
    QVERIFY(b != 0 && b != a.id());
    // The prefix belongs to one handle: b changes to USB while a keeps the default HID.
    QVERIFY(g_plex.plexSetDevicePrefix(b, "USB"));
    QCOMPARE(QByteArray(g_plex.plexGetDevicePrefix(a)), QByteArray("HID"));
    g_plex.plexDestroy(b);
    QCOMPARE(QByteArray(g_plex.plexGetDevicePrefix(b)), QByteArray());

    // Without PLEXIO_SIM the handle scans real hidraw devices; none is
    // expected here, but scanning and tearing down must work all the same.
    qunsetenv("PLEXIO_SIM");
    // The variable set by Handle a above must be gone before this create, or the new handle would
    // get the simulated socket list again.
    const int hidraw = g_plex.plexCreate(kVendor, kProduct);
    QVERIFY(hidraw != 0);
    QVERIFY(g_plex.plexSetScanTiming(hidraw, kScanMs));
    QTest::qWait(2 * kScanMs);
    // The exact number depends on the machine, which may have a matching device plugged in, so
    // just a valid count is required.
    QVERIFY(g_plex.plexNumberOfDevice(hidraw) >= 0);
    QVERIFY(!g_plex.plexOpen(hidraw, "HID99"));
    g_plex.plexDestroy(hidraw);
}

void tst_PlexioSim::enumerationAndNames()
{
    auto module = startModule(QStringLiteral("enum1.sock"));
    auto other = startModule(QStringLiteral("enum2.sock"),
                             {QStringLiteral("--pid"), QStringLiteral("0x0015"), QStringLiteral("--product"),
                              QStringLiteral("Plain Device")});
    QVERIFY(module && other);
    // The absent socket comes first on purpose: a path without a module takes no number, so the
    // module at the second path is HID1.
    Handle h({socketPath(QStringLiteral("absent.sock")), socketPath(QStringLiteral("enum1.sock")),
              socketPath(QStringLiteral("enum2.sock"))});
    QVERIFY(h.id() != 0);

    QCOMPARE(g_plex.plexNumberOfDevice(h), 1); // the 0x0015 product is not asked for
    const QByteArray text = QFile::encodeName(QStringLiteral("sim:") + socketPath(QStringLiteral("enum1.sock")));
    QCOMPARE(QByteArray(g_plex.plexEnumDeviceName(h, 0)), QByteArray("HID1"));
    QCOMPARE(QByteArray(g_plex.plexEnumDevice(h, 0)), text);
    // Index 1 is already past the end, since the module with product 0x0015 was filtered out
    // rather than listed without a name.
    QCOMPARE(QByteArray(g_plex.plexEnumDeviceName(h, 1)), QByteArray());
    QCOMPARE(QByteArray(g_plex.plexGetDeviceProduct(h, "HID1")), QByteArray("Brix7 USB Module Kavo"));
    QCOMPARE(QByteArray(g_plex.plexGetDeviceProduct(h, "hid1")), QByteArray("Brix7 USB Module Kavo"));
    // Lookups take the device text as well as the short name, and the line above shows that the
    // short name ignores case.
    QCOMPARE(QByteArray(g_plex.plexGetDeviceManufacturer(h, text.constData())), QByteArray("Brix"));
    QCOMPARE(QByteArray(g_plex.plexGetDeviceSerialNumber(h, "HID1")), QByteArray("SIM00001"));
    int vendor = 0;
    int product = 0;
    QVERIFY(g_plex.plexGetDeviceUSBID(h, "HID1", &vendor, &product));
    QCOMPARE(vendor, kVendor);
    QCOMPARE(product, kProduct);
    QVERIFY(g_plex.plexDeviceIsUSBID(h, "HID1", kVendor, kProduct));
    // A product of -1 matches any product of the vendor, here and in plexCreate.
    QVERIFY(g_plex.plexDeviceIsUSBID(h, "HID1", kVendor, -1));
    QVERIFY(!g_plex.plexDeviceIsUSBID(h, "HID1", kVendor, 0x0015));
    QVERIFY(!g_plex.plexGetDeviceUSBID(h, "HID2", &vendor, &product));

    // Names are put together from the current prefix, so the device listed as HID1 answers to USB1
    // at once, and the old name no longer finds it.
    QVERIFY(g_plex.plexSetDevicePrefix(h, "USB"));
    QCOMPARE(QByteArray(g_plex.plexEnumDeviceName(h, 0)), QByteArray("USB1"));
    QVERIFY(!g_plex.plexDeviceIsUSBID(h, "HID1", kVendor, kProduct));
    QVERIFY(!g_plex.plexSetDevicePrefix(h, ""));
}

void tst_PlexioSim::addedIdsAndAnyProduct()
{
    auto module = startModule(QStringLiteral("ids1.sock"));
    auto other = startModule(QStringLiteral("ids2.sock"), {QStringLiteral("--pid"), QStringLiteral("0x0015")});
    QVERIFY(module && other);
    const QStringList paths{socketPath(QStringLiteral("ids1.sock")), socketPath(QStringLiteral("ids2.sock")),
                            socketPath(QStringLiteral("ids3.sock"))};

    Handle h(paths);
    // Overrides the 50 ms set by the Handle constructor. The counts below hold because a scan now
    // happens just when a call asks for one.
    QVERIFY(g_plex.plexSetScanTiming(h, 0)); // no periodic scans from here on
    QCOMPARE(g_plex.plexNumberOfDevice(h), 1);
    QVERIFY(g_plex.plexAddNewUSBID(h, kVendor, 0x0015)); // scans once for the new ID
    QTRY_COMPARE_WITH_TIMEOUT(h.events.count(PLEX_EV_DEVICE_PLUGIN), 1, kEventWaitMs);
    // The param is the device's zero-based index, the same number plexEnumDeviceName takes: index
    // 1 is HID2.
    QCOMPARE(h.events.last(PLEX_EV_DEVICE_PLUGIN).param, 1);
    QCOMPARE(g_plex.plexNumberOfDevice(h), 2);
    QCOMPARE(QByteArray(g_plex.plexEnumDeviceName(h, 1)), QByteArray("HID2"));
    QVERIFY(g_plex.plexDeviceIsUSBID(h, "HID2", kVendor, 0x0015));
    // Nothing changed since the last scan, so the answer is 0. The second argument says whether
    // changes found by this call raise events.
    QCOMPARE(g_plex.plexCheckDevicesIsChanged(h, 1), 0);

    // Without periodic scans a new device shows only when asked for.
    auto third = startModule(QStringLiteral("ids3.sock"));
    QVERIFY(third);
    // Three of the former scan intervals, long enough for a scan timer that was still running to
    // find the third module.
    QTest::qWait(3 * kScanMs);
    QCOMPARE(g_plex.plexNumberOfDevice(h), 2);
    QCOMPARE(g_plex.plexCheckDevicesIsChanged(h, 1), 1);
    // The added ID gave the first event and the third module the second. The plain compare,
    // without a retry, is what proves that the event came before the return.
    QCOMPARE(h.events.count(PLEX_EV_DEVICE_PLUGIN), 2); // raised before the call returned
    QCOMPARE(g_plex.plexNumberOfDevice(h), 3);
    third->stop();
    // Gone at the first scan that misses it: a socket no one listens at is
    // certainly no device (only hidapi's "none" may be a failed scan).
    QCOMPARE(g_plex.plexCheckDevicesIsChanged(h, 0), 1);
    QCOMPARE(h.events.count(PLEX_EV_DEVICE_REMOVED), 0); // not raised when not asked for
    QCOMPARE(g_plex.plexNumberOfDevice(h), 2);

    // The third module has stopped by now, so any product of this vendor means the first two
    // modules.
    Handle any(paths, kVendor, -1);
    QCOMPARE(g_plex.plexNumberOfDevice(any), 2);
    Handle foreign(paths, 0x1234, -1);
    QCOMPARE(g_plex.plexNumberOfDevice(foreign), 0);
}

void tst_PlexioSim::plugAndRemoval_data()
{
    QTest::addColumn<QString>("how");
    // The value picks the way of removal and also becomes part of the socket name, so the file a
    // killed module leaves behind does not meet the next row.
    QTest::newRow("module ends") << QStringLiteral("stop");
    QTest::newRow("module killed, socket file left behind") << QStringLiteral("kill");
    QTest::newRow("module unplugged, process runs on") << QStringLiteral("unplug");
}

void tst_PlexioSim::plugAndRemoval()
{
    QFETCH(QString, how);
    const QString name = QStringLiteral("plug-%1.sock").arg(how);
    // Created before the module starts, so that its arrival is a change to report; a device
    // present from the start raises no plug-in event. No module ever listens on the first path.
    Handle h({socketPath(QStringLiteral("other.sock")), socketPath(name)});
    QCOMPARE(g_plex.plexNumberOfDevice(h), 0);

    auto module = startModule(name);
    QVERIFY(module);
    QTRY_COMPARE_WITH_TIMEOUT(h.events.count(PLEX_EV_DEVICE_PLUGIN), 1, kEventWaitMs);
    const QString text = QStringLiteral("sim:") + socketPath(name);
    // The index counts devices found, not paths given: the socket is second in the list, yet the
    // device has index 0.
    QCOMPARE(h.events.last(PLEX_EV_DEVICE_PLUGIN).param, 0);
    QCOMPARE(h.events.last(PLEX_EV_DEVICE_PLUGIN).text, text);
    QCOMPARE(g_plex.plexNumberOfDevice(h), 1);

    if (how == QLatin1String("stop"))
        module->stop();
    else if (how == QLatin1String("kill"))
        module->kill();
    else
        QVERIFY(module->commandOk(QStringLiteral("unplug")));
    QTRY_COMPARE_WITH_TIMEOUT(h.events.count(PLEX_EV_DEVICE_REMOVED), 1, kEventWaitMs);
    QCOMPARE(h.events.last(PLEX_EV_DEVICE_REMOVED).text, text);
    // A removal carries the index the device had before it left the list.
    QCOMPARE(h.events.last(PLEX_EV_DEVICE_REMOVED).param, 0);
    QCOMPARE(QString::fromLatin1(g_plex.plexGetParamString(h)), text); // the latest device event
    QCOMPARE(g_plex.plexNumberOfDevice(h), 0);

    // After "unplug" the process still runs and can plug itself back in. The other two ways ended
    // it, so a new process has to take over the same path.
    if (how == QLatin1String("unplug"))
        QVERIFY(module->commandOk(QStringLiteral("plug")));
    else
        module = startModule(name);
    QTRY_COMPARE_WITH_TIMEOUT(h.events.count(PLEX_EV_DEVICE_PLUGIN), 2, kEventWaitMs);
    QCOMPARE(QByteArray(g_plex.plexEnumDeviceName(h, 0)), QByteArray("HID1"));
    // The device was never opened, so its loss counts as a plain removal and not as the loss of an
    // open device.
    QCOMPARE(h.events.count(PLEX_EV_OPEN_DEVICE_GONE), 0);
}

void tst_PlexioSim::openAndClose()
{
    auto first = startModule(QStringLiteral("open1.sock"));
    auto second = startModule(QStringLiteral("open2.sock"));
    QVERIFY(first && second);
    Handle h({socketPath(QStringLiteral("open1.sock")), socketPath(QStringLiteral("open2.sock"))});
    QCOMPARE(g_plex.plexNumberOfDevice(h), 2);

    // Two devices exist, so HID3 is out of range, and a bare prefix without a number names
    // nothing.
    QVERIFY(!g_plex.plexOpen(h, "HID3"));
    QVERIFY(!g_plex.plexOpen(h, "HID"));
    QVERIFY(!g_plex.plexIsOpen(h));
    QVERIFY(!g_plex.plexClose(h));
    QVERIFY(!write(h, false, "x")); // nothing open

    QVERIFY(g_plex.plexOpen(h, "HID1"));
    QVERIFY(g_plex.plexIsOpen(h));
    QVERIFY(g_plex.plexIsHIDIOReady(h));
    QVERIFY(g_plex.plexGetCTSHolding(h));
    QCOMPARE(QByteArray(g_plex.plexGetIndexedString(h, 2)), QByteArray("Brix7 USB Module Kavo"));
    // The module's view of the host may trail the library's call, so its state is polled rather
    // than read once.
    QTRY_VERIFY(first->command(QStringLiteral("hid-state")).contains(QLatin1String("host=1")));

    // Opening another device closes the first; the device text works as a name.
    const QByteArray text = QFile::encodeName(QStringLiteral("sim:") + socketPath(QStringLiteral("open2.sock")));
    QVERIFY(g_plex.plexOpen(h, text.constData()));
    QTRY_VERIFY(first->command(QStringLiteral("hid-state")).contains(QLatin1String("host=0")));
    QVERIFY(second->command(QStringLiteral("hid-state")).contains(QLatin1String("host=1")));

    // Buffer ranges outside the caller's array are refused.
    unsigned char buf[4] = {};
    // With the device open, these refusals come from the arguments alone. The order is array size,
    // start, count: start 3 and count 2 would end at 5 in an array of 4, and start 5 lies beyond
    // it. A negative start and a null array are refused too.
    QCOMPARE(g_plex.plexWrite(h, buf, 4, 3, 2), 0);
    QCOMPARE(g_plex.plexWrite(h, buf, 4, 5, 0), 0);
    QCOMPARE(g_plex.plexRead(h, buf, 4, -1, 0), 0);
    QCOMPARE(g_plex.plexWrite(h, nullptr, 4, 0, 0), 0);

    QVERIFY(g_plex.plexClose(h));
    QVERIFY(!g_plex.plexIsOpen(h));
    QVERIFY(!g_plex.plexIsHIDIOReady(h));
    QVERIFY(!g_plex.plexClose(h));
    QTRY_VERIFY(second->command(QStringLiteral("hid-state")).contains(QLatin1String("host=0")));
    // Neither switching to another device nor closing on request is reported as a device that went
    // away.
    QCOMPARE(h.events.count(PLEX_EV_OPEN_DEVICE_GONE), 0);
}

void tst_PlexioSim::dataChannelCarriesReaderFrames()
{
    auto module = startModule(QStringLiteral("data.sock"));
    QVERIFY(module);
    Handle h({socketPath(QStringLiteral("data.sock"))});
    QVERIFY(g_plex.plexOpen(h, "HID1"));

    // The version command, written from the middle of a larger array.
    const QByteArray padded = QByteArray("..") + "\x02V\r" + "..";
    QCOMPARE(g_plex.plexWrite(h, reinterpret_cast<const unsigned char *>(padded.constData()), int(padded.size()), 2, 3),
             1);
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, \x02 and the A of AROM would become a single escape.
    const QByteArray answer = "\x02" "AROM-K4410,V1.02R002\r";
    QTRY_VERIFY_WITH_TIMEOUT(g_plex.plexBytesToRead(h) >= answer.size(), kEventWaitMs);
    QTRY_VERIFY(h.events.count(PLEX_EV_DATA_ARRIVED) >= 1);
    // Read into the tail of a buffer: start 3, count 0 = up to its end.
    QByteArray buffer(3 + answer.size(), '-');
    const int n = g_plex.plexRead(h, reinterpret_cast<unsigned char *>(buffer.data()), int(buffer.size()), 3, 0);
    QCOMPARE(n, int(answer.size()));
    QCOMPARE(buffer, QByteArray("---") + answer);
    QCOMPARE(g_plex.plexBytesToRead(h), 0);
    QCOMPARE(g_plex.plexBytesToReadCtrl(h), 0); // nothing leaked to the other channel

    // The dump spans many reports and must come whole and in order.
    const QByteArray registers = module->registers();
    QCOMPARE(registers.size(), 512);
    // Marks the first and the last register, so a dump cut short or shifted at either end cannot
    // match.
    QVERIFY(module->setRegister(0, 0x12) && module->setRegister(511, 0x34));
    QVERIFY(write(h, false, QByteArray("\x02Y\r")));
    const QByteArray dump = collect(h, false, 512, kEventWaitMs);
    QCOMPARE(dump.size(), 512);
    QCOMPARE(dump, module->registers());

    // A card laid on the reader comes as its serial line.
    QVERIFY(module->presentCard(1, QStringLiteral("12AB34CD")));
    // Waits for ten bytes, more than the eight of the serial, and then looks for the serial
    // anywhere in them, since the rest of the line is not what is tested here.
    const QByteArray line = collect(h, false, 10, kEventWaitMs);
    QVERIFY2(line.contains("12AB34CD"), line.constData());

    // Discarding drops what is pending.
    QVERIFY(write(h, false, QByteArray("\x02V\r")));
    QTRY_VERIFY_WITH_TIMEOUT(g_plex.plexBytesToRead(h) > 0, kEventWaitMs);
    QVERIFY(g_plex.plexDiscardReadBuffer(h));
    QCOMPARE(g_plex.plexBytesToRead(h), 0);
}

void tst_PlexioSim::readBufferOverflowIsReported()
{
    auto module = startModule(QStringLiteral("overflow.sock"));
    QVERIFY(module);
    Handle h({socketPath(QStringLiteral("overflow.sock"))});
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    // The dump is 512 bytes, so 412 of them find no room in this buffer.
    QVERIFY(g_plex.plexSetReadBufferSize(h, 100));
    QCOMPARE(g_plex.plexGetReadBufferSize(h), 100);
    // A size of 0 is refused and leaves the 100 in force, as the count of pending bytes below
    // confirms.
    QVERIFY(!g_plex.plexSetReadBufferSize(h, 0));
    QVERIFY(write(h, false, QByteArray("\x02Y\r")));
    // At least one, because the dump arrives in several pieces and more than one of them may
    // overflow.
    QTRY_VERIFY_WITH_TIMEOUT(h.events.count(PLEX_EV_RX_OVERFLOW) >= 1, kEventWaitMs);
    QCOMPARE(h.events.last(PLEX_EV_RX_OVERFLOW).param, 0); // the data channel
    QCOMPARE(g_plex.plexBytesToRead(h), 100);
    QCOMPARE(readAll(h, false), module->registers().left(100)); // the oldest bytes stay
}

void tst_PlexioSim::controlCommands_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("state"); // a part of "hid-state" afterwards, if any

    const QStringList none;
    // A request is a command byte, a payload length and the payload: 01, 04, then 00002580, which
    // is 9600 with the high byte first. A reply has the same shape, opening with 06 when the
    // command was accepted and with 15 when it was refused.
    QTest::newRow("baud rate 9600") << none << QByteArray::fromHex("010400002580") << QByteArray::fromHex("0600")
                                    << QStringLiteral("baud=9600");
    QTest::newRow("baud rate refused") << QStringList{QStringLiteral("--fault"), QStringLiteral("nak-baud")}
                                       << QByteArray::fromHex("010400004b00") << QByteArray::fromHex("150102")
                                       << QStringLiteral("baud=19200");
    QTest::newRow("directions set") << none << QByteArray::fromHex("030105") << QByteArray::fromHex("0600")
                                    << QStringLiteral("direct=5");
    // The payload 41 0d 01 shows up in the module's state in decimal, as 65,13,1.
    QTest::newRow("key code") << none << QByteArray::fromHex("0203410d01") << QByteArray::fromHex("0600")
                              << QStringLiteral("keycode=65,13,1");
    QTest::newRow("default directions") << QStringList{QStringLiteral("--direct"), QStringLiteral("3")}
                                        << QByteArray::fromHex("0500") << QByteArray::fromHex("060103") << QString();
    QTest::newRow("default directions with keyboard")
        << QStringList{QStringLiteral("--fault"), QStringLiteral("keyboard")} << QByteArray::fromHex("0500")
        << QByteArray::fromHex("060116") << QString();
    // The reply carries four bytes for three characters: 4b 56 31 is KV1, followed by a closing
    // zero.
    QTest::newRow("version") << QStringList{QStringLiteral("--module-version"), QStringLiteral("KV1")}
                             << QByteArray::fromHex("0400") << QByteArray::fromHex("06044b563100") << QString();
    // Register addresses travel low byte first, so 80 01 is 0x180; the last byte asks for two
    // registers, and both read ff.
    QTest::newRow("erased register") << none << QByteArray::fromHex("0903800102") << QByteArray::fromHex("0602ffff")
                                     << QString();
    // Eight registers from 0x1FE would run to 0x205. The row after it asks for nine from address 0
    // and gets another code, so a bad count and a bad range are told apart.
    QTest::newRow("register beyond the module") << none << QByteArray::fromHex("0903fe0108")
                                                << QByteArray::fromHex("150103") << QString();
    QTest::newRow("register transfer of 9") << none << QByteArray::fromHex("0903000009")
                                            << QByteArray::fromHex("150101") << QString();
    QTest::newRow("discard") << none << QByteArray::fromHex("cb00") << QByteArray::fromHex("0600") << QString();
    // The length byte c8 is 200, which makes a request of 202 bytes that must be put together
    // again before its single refusal is sent.
    QTest::newRow("unknown command across reports")
        << none << QByteArray::fromHex("77c8") + QByteArray(200, '\x55') << QByteArray::fromHex("150104") << QString();
    QTest::newRow("everything unsupported") << QStringList{QStringLiteral("--fault"), QStringLiteral("not-supported")}
                                            << QByteArray::fromHex("0500") << QByteArray::fromHex("150104")
                                            << QString();
}

void tst_PlexioSim::controlCommands()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, state);
    auto module = startModule(QStringLiteral("ctrl.sock"), options);
    QVERIFY(module);
    Handle h({socketPath(QStringLiteral("ctrl.sock"))});
    QVERIFY(g_plex.plexOpen(h, "HID1"));

    QVERIFY(write(h, true, request));
    // Compared as hex, so that a mismatch prints readable bytes.
    QCOMPARE(collect(h, true, int(reply.size()), kEventWaitMs).toHex(), reply.toHex());
    QCOMPARE(g_plex.plexBytesToRead(h), 0); // replies stay on the control channel
    // The bytes can be collected before the callback has recorded their event, so the event is
    // waited for separately.
    QTRY_VERIFY(h.events.count(PLEX_EV_CTRL_ARRIVED) >= 1);
    if (!state.isEmpty())
        QVERIFY2(module->command(QStringLiteral("hid-state")).contains(state), qPrintable(state));
}

void tst_PlexioSim::controlReplyFaults()
{
    auto module = startModule(QStringLiteral("faults.sock"));
    QVERIFY(module);
    Handle h({socketPath(QStringLiteral("faults.sock"))});
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    const QByteArray request = QByteArray::fromHex("0500");

    // Written registers read back, and an erase of their page clears them.
    QVERIFY(write(h, true, QByteArray::fromHex("0a05100102aabb")));
    QCOMPARE(collect(h, true, 2, kEventWaitMs).toHex(), QByteArray("0600"));
    QCOMPARE(module->command(QStringLiteral("hid-get 0x110")), QStringLiteral("OK AA"));
    QCOMPARE(module->command(QStringLiteral("hid-get 0x111")), QStringLiteral("OK BB"));
    QVERIFY(write(h, true, QByteArray::fromHex("0b0103"))); // page 3 -> bit 0 -> page 1
    QCOMPARE(collect(h, true, 2, kEventWaitMs).toHex(), QByteArray("0600"));
    QCOMPARE(module->command(QStringLiteral("hid-get 0x110")), QStringLiteral("OK FF"));

    QVERIFY(module->setFault(QStringLiteral("no-reply")));
    QVERIFY(write(h, true, request));
    // Here the timeout is the expected result: asking for one byte means that any reply at all
    // within 300 ms fails the test.
    QCOMPARE(collect(h, true, 1, 300), QByteArray());
    QVERIFY(module->setFault(QStringLiteral("no-reply"), false));

    QVERIFY(module->setFault(QStringLiteral("slow-reply=400")));
    QVERIFY(write(h, true, request));
    // The reply is held back for 400 ms, so 200 ms must bring nothing; the next collect then
    // receives the same reply whole, late but not lost.
    QCOMPARE(collect(h, true, 1, 200), QByteArray());
    QCOMPARE(collect(h, true, 3, kEventWaitMs).toHex(), QByteArray("060106"));

    QVERIFY(module->setFault(QStringLiteral("slow-reply=400"), false));
    // The fault is limited to command 5: the request is refused with 150104, while command 3 below
    // still gets its normal reply.
    QVERIFY(module->setFault(QStringLiteral("not-supported=5")));
    QVERIFY(write(h, true, request));
    QCOMPARE(collect(h, true, 3, kEventWaitMs).toHex(), QByteArray("150104"));
    QVERIFY(write(h, true, QByteArray::fromHex("030101")));
    QCOMPARE(collect(h, true, 2, kEventWaitMs).toHex(), QByteArray("0600"));
    // The module lists the commands it received in order and in decimal: 0a and 0b, three times
    // 05, then 03. The request that got no reply and the refused one are counted as well.
    QCOMPARE(module->command(QStringLiteral("hid-commands")), QStringLiteral("OK 10,11,5,5,5,3"));
    QVERIFY(module->command(QStringLiteral("fault bogus on")).startsWith(QLatin1String("ERR")));
}

void tst_PlexioSim::deviceVanishingWhileOpen()
{
    const QString name = QStringLiteral("vanish.sock");
    auto module = startModule(name);
    QVERIFY(module);
    Handle h({socketPath(name)});
    QVERIFY(g_plex.plexOpen(h, "HID1"));

    module->kill();
    QTRY_COMPARE_WITH_TIMEOUT(h.events.count(PLEX_EV_OPEN_DEVICE_GONE), 1, kEventWaitMs);
    QCOMPARE(h.events.last(PLEX_EV_OPEN_DEVICE_GONE).param, 0);
    QCOMPARE(h.events.last(PLEX_EV_OPEN_DEVICE_GONE).text, QStringLiteral("sim:") + socketPath(name));
    // The handle closes by itself when the device goes, and the device leaves the list too, with
    // no plexClose from the caller.
    QVERIFY(!g_plex.plexIsOpen(h));
    QCOMPARE(g_plex.plexNumberOfDevice(h), 0);
    // Gives the periodic scans time to miss the device as well, which must not turn into a second
    // report of the same loss.
    QTest::qWait(3 * kScanMs);
    QCOMPARE(h.events.count(PLEX_EV_DEVICE_REMOVED), 0); // reported once, as the open device

    module = startModule(name);
    QVERIFY(module);
    QTRY_COMPARE_WITH_TIMEOUT(h.events.count(PLEX_EV_DEVICE_PLUGIN), 1, kEventWaitMs);
    // The same handle opens the returned device under its old name, and the exchange below shows
    // that both directions work again.
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    QVERIFY(write(h, true, QByteArray::fromHex("0500")));
    QCOMPARE(collect(h, true, 3, kEventWaitMs).toHex(), QByteArray("060106"));
}

// The GUI-less main still creates a QCoreApplication, which applicationDirPath() in initTestCase
// relies on; no display is needed.
QTEST_GUILESS_MAIN(tst_PlexioSim)
#include "tst_plexio_sim.moc"
