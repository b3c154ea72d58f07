// SPDX-License-Identifier: Apache-2.0
// The HID component and the HID transport through the real HID library and
// its simulation socket, with a scripted interface module on the far side.
#include <memory>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "FakeHidModule.h"
#include "hid/Plexio.h"
#include "hid/modPlex.h"
#include "transport/clsMSCommEvent.h"
#include "transport/clsPlexComm.h"

using Reply = FakeHidModule::Reply;
using Chunk = FakeHidModule::Chunk;

namespace {
// A product string that contains "Kavo". With product id 0x0005, a device carrying it has the
// command set enabled on opening, while "Brix7 Reader" opens as a plain HID device. Tests choose
// between the two names to get one behaviour or the other.
const QString kKavo = QStringLiteral("Brix7 USB Module Kavo");

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Requests are compared as hex text, so expected rows can be written as short literals and a
// failed comparison prints readable bytes.
QList<QByteArray> hexList(const QList<QByteArray> &list)
{
    QList<QByteArray> out;
    for (const QByteArray &b : list)
        out << b.toHex();
    return out;
}

// Picks out the requests whose first byte is the given command code, in the order they were sent,
// as hex. It reads byte 0 unchecked, so each request must hold at least one byte.
QList<QByteArray> withCode(const QList<QByteArray> &requests, quint8 code)
{
    QList<QByteArray> out;
    for (const QByteArray &r : requests)
        if (quint8(r.at(0)) == code)
            out << r.toHex();
    return out;
}

// One simulated device and a component in user mode that sees it.
struct Rig {
    // Members are destroyed in reverse order: first the component, then the module it talks to,
    // then the directory holding the socket. Reordering them would take the module away while the
    // component may still send its closing requests.
    QTemporaryDir dir;
    std::unique_ptr<FakeHidModule> module;
    std::unique_ptr<Plexio> plexio;

    explicit Rig(const QString &product = kKavo, int productId = 0x0005, bool startModule = true)
    {
        module = std::make_unique<FakeHidModule>(dir.filePath(QStringLiteral("m.sock")), product,
                                                 0x2B17, productId);
        if (startModule)
            module->start();
        // The variable is process-wide, so each rig overwrites it with its own socket path before
        // constructing its component. Two rigs alive at once would share the later value.
        qputenv("PLEXIO_SIM", QFile::encodeName(module->socketPath()));
        plexio = std::make_unique<Plexio>();
        plexio->ReadProperties(true);
        if (productId != 0x0005) {
            // As the engine does: list the vendor's other products too.
            plexio->AddNewUSBID(0x2B17, -1);
            plexio->CheckDevicesIsChanged(false);
        }
    }

    // Opens HID1 and reports whether the port is open afterwards. The direction byte is given to
    // the module first, because opening an interface module queries it and keeps the answer as the
    // defaults to restore on closing.
    bool open(qint32 lDirect = 0x05)
    {
        module->setDirectionByte(quint8(lDirect));
        plexio->setCommPort(QStringLiteral("HID1"));
        plexio->setPortOpen(true);
        return plexio->PortOpen();
    }
};
} // namespace

// Each test builds its own Rig, so module, socket and component state do not carry over between
// tests or data rows. The PLEXIO_SIM variable and the name format in modPlex are process-wide and
// do carry over.
class tst_PlexioDevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void enumeration();
    void isMyCommPort_data();
    void isMyCommPort();
    void adapterNames();
    void plugAndRemoval();
    void openInterfaceModule_data();
    void openInterfaceModule();
    void closeRestoresDirections_data();
    void closeRestoresDirections();
    void adapterRoutesDirections_data();
    void adapterRoutesDirections();
    void zelnetFraming_data();
    void zelnetFraming();
    void transactionGuards();
    void firstByteLimitAndCancel();
    void dump_data();
    void dump();
    void controlReplies_data();
    void controlReplies();
    void controlPacketLimits();
    void moduleCommands();
    void settingsOnOpenDevice();
    void streams();
    void controlModeAnnouncesPendingInput();
    void commPortWhileOpen();
};

// Qt Test skips all the test functions when this one fails, so a library that cannot be loaded
// gives one clear message instead of a failure in each test.
void tst_PlexioDevice::initTestCase()
{
    Rig rig;
    QVERIFY2(rig.plexio->IsLibraryLoaded(), "libplexio.so must lie beside the test");
    QVERIFY(rig.plexio->IsFunctionSupported(QStringLiteral("plexCheckDevicesIsChanged")));
    // A made-up name must be refused, which shows that the lookup does not simply answer true for
    // everything.
    QVERIFY(!rig.plexio->IsFunctionSupported(QStringLiteral("plexNoSuchExport")));
}

void tst_PlexioDevice::enumeration()
{
    Rig rig;
    QCOMPARE(rig.plexio->NumberOfCommPorts(), 1);
    QCOMPARE(rig.plexio->EnumCommPort(0), QStringLiteral("HID1"));
    // With one device the only valid index is 0; an index past the end gives an empty string.
    QCOMPARE(rig.plexio->EnumCommPort(1), QString());
    QCOMPARE(rig.plexio->EnumCommPortEx(0), QStringLiteral("sim:") + rig.module->socketPath());
    QCOMPARE(rig.plexio->GetDeviceProduct(QStringLiteral("HID1")), kKavo);
    qint32 vid = 0, pid = 0;
    QVERIFY(rig.plexio->GetDeviceUSBID(QStringLiteral("HID1"), vid, pid));
    QCOMPARE(vid, 0x2B17);
    QCOMPARE(pid, 5);
    QVERIFY(rig.plexio->CommID() != 0);
}

// Port numbers 1 to 256 are accepted after the prefix in either case, whether or not such a device
// is present: only one is simulated, yet "hid7" is accepted. Device paths are judged by vendor and
// product id, and other device texts by whether the library lists them.
void tst_PlexioDevice::isMyCommPort_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("mine");
    QTest::newRow("prefix 1") << "HID1" << true;
    QTest::newRow("lower-case prefix") << "hid7" << true;
    QTest::newRow("prefix 256") << "HID256" << true;
    QTest::newRow("prefix 0") << "HID0" << false;
    QTest::newRow("prefix 257") << "HID257" << false;
    QTest::newRow("prefix, no number") << "HIDX" << false;
    QTest::newRow("prefix alone") << "HID" << false;
    QTest::newRow("serial port") << "COM1" << false;
    QTest::newRow("device path") << R"(\\?\hid#VID_2b17&PID_0005#1)" << true;
    // The rig adds further product ids only when it is built with a product other than 0x0005, so
    // here 0x0015 is unknown and the path is refused.
    QTest::newRow("device path, pid 0015") << R"(\\?\hid#vid_2b17&pid_0015#1)" << false;
    // The real device text contains the socket path, which exists only once a Rig is built. The
    // row therefore carries a marker that the test replaces.
    QTest::newRow("library device text") << "@sim" << true;
    QTest::newRow("unknown device text") << "sim:/nowhere" << false;
}

void tst_PlexioDevice::isMyCommPort()
{
    QFETCH(QString, name);
    QFETCH(bool, mine);
    Rig rig;
    if (name == QLatin1String("@sim"))
        name = rig.plexio->EnumCommPortEx(0);
    QCOMPARE(rig.plexio->IsMyCommPort(name), mine);
}

// The adapter shows the port name followed by the product in the configured format, while the
// component keeps the bare name. Setting "HID1 (Brix7 USB Module Kavo)" must reach the component
// as "HID1" and still read back from the adapter in the long form.
void tst_PlexioDevice::adapterNames()
{
    Rig rig;
    clsMSCommEvent relay;
    clsPlexComm comm;
    comm.Attach(rig.plexio.get(), &relay);
    modPlex::SetDeviceNameFormat(QStringLiteral(" ({Name})"));
    const QString display = QStringLiteral("HID1 (Brix7 USB Module Kavo)");
    QCOMPARE(comm.NumberOfCommPorts(), 1);
    QCOMPARE(comm.EnumCommPort(0), display);
    QCOMPARE(comm.EnumCommPortEx(0), rig.plexio->EnumCommPortEx(0));
    QVERIFY(comm.IsMyCommPort(display));
    comm.setCommPort(display);
    QCOMPARE(rig.plexio->CommPort(), QStringLiteral("HID1"));
    QCOMPARE(comm.CommPort(), display);
    QVERIFY(!comm.IsPS2Port());
    // The format is static state of modPlex, so it is cleared here; otherwise adapters in later
    // tests would also show the long names.
    modPlex::SetDeviceNameFormat(QString());
}

// Follows one device through arrival, removal while closed, and removal while open. The first
// argument of OnDevice tells them apart: 1 for arrival, 0 for removal while closed, 2 for removal
// while open.
void tst_PlexioDevice::plugAndRemoval()
{
    // The module is created but not started, so its socket path is already known while the
    // component still sees no device.
    Rig rig(kKavo, 0x0005, false);
    QCOMPARE(rig.plexio->NumberOfCommPorts(), 0);
    QSignalSpy device(rig.plexio.get(), &Plexio::OnDevice);
    const QString text = QStringLiteral("sim:") + rig.module->socketPath();

    rig.module->start();
    QVERIFY(device.wait(3000));
    QCOMPARE(device.takeFirst(), (QVariantList{1, QStringLiteral("HID1"), text}));
    QVERIFY(rig.plexio->IsNewDevicePlugin());
    // Reading the flag clears it: one arrival gives true once and false on the second call.
    QVERIFY(!rig.plexio->IsNewDevicePlugin());

    rig.module->stop(); // removed while closed
    QVERIFY(device.wait(3000));
    QCOMPARE(device.takeFirst(), (QVariantList{0, QStringLiteral("HID1"), text}));

    rig.module->start();
    QVERIFY(device.wait(3000));
    // Drops the announcement of the second arrival, so that the first entry taken below is the
    // removal.
    device.clear();
    QVERIFY(rig.open());
    rig.module->stop(); // removed while open: the library closes it
    QVERIFY(device.wait(3000));
    QCOMPARE(device.takeFirst().at(0).toInt(), 2);
    QVERIFY(!rig.plexio->PortOpen());
}

// Only a product name containing "kavo" or "ostra", in either case, together with product id 5
// leads to the command set in these rows. Directions are listed as serial, PS/2, HIDEx. When the
// direction byte is not obtained they stay at 0, 1, 1.
void tst_PlexioDevice::openInterfaceModule_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("productId");
    QTest::addColumn<int>("direct");   // the module's direction byte
    QTest::addColumn<int>("nakCode");  // command answered with a NAK, 0 none
    QTest::addColumn<bool>("cmdSet");
    QTest::addColumn<QList<qint32>>("directions");
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<QList<QByteArray>>("requests");
    // A request is a command code, a payload length and the payload. Opening discards pending
    // input (cb, length 0), sets the baud rate (01, length 4, 00004b00 = 19200, high byte first)
    // and asks for the directions (05, length 0).
    const QList<QByteArray> full{"cb00", "010400004b00", "0500"};
    QTest::newRow("module, no keyboard") << kKavo << 5 << 0x05 << 0 << true
                                         << QList<qint32>{1, 0, 1} << false << full;
    // In 0x12 bit 0 is clear, bit 1 is set and bit 4 is set, giving serial 0, PS/2 1 and a
    // keyboard. HIDEx is expected as 1 although bit 2 is clear.
    QTest::newRow("lower-case kavo, keyboard")
        << "usb kavo bridge" << 5 << 0x12 << 0 << true << QList<qint32>{0, 1, 1} << true << full;
    QTest::newRow("ostra") << "OSTRA-2" << 5 << 0x07 << 0 << true << QList<qint32>{1, 1, 1}
                           << false << full;
    QTest::newRow("product 0x0015") << kKavo << 0x15 << 0x07 << 0 << false
                                    << QList<qint32>{0, 1, 1} << false << QList<QByteArray>{};
    QTest::newRow("plain HID device") << "Brix7 Reader" << 5 << 0x07 << 0 << false
                                      << QList<qint32>{0, 1, 1} << false << QList<QByteArray>{};
    // A refused baud rate ends the start-up exchange, so 0500 is never sent. The port still opens
    // with the command set enabled, and the directions stay at 0, 1, 1 where the module's 0x07
    // would have given 1, 1, 1.
    QTest::newRow("baud rate NAK stops at once")
        << kKavo << 5 << 0x07 << 1 << true << QList<qint32>{0, 1, 1} << false
        << QList<QByteArray>{"cb00", "010400004b00"};
    QTest::newRow("direction NAK") << kKavo << 5 << 0x07 << 5 << true << QList<qint32>{0, 1, 1}
                                   << false << full;
}

void tst_PlexioDevice::openInterfaceModule()
{
    QFETCH(QString, product);
    QFETCH(int, productId);
    QFETCH(int, direct);
    QFETCH(int, nakCode);
    QFETCH(bool, cmdSet);
    QFETCH(QList<qint32>, directions);
    QFETCH(bool, keyboard);
    QFETCH(QList<QByteArray>, requests);
    Rig rig(product, productId);
    FakeHidModule *module = rig.module.get();
    // A nakCode of 0 matches none of the start-up requests, whose codes are cb, 01 and 05, so
    // those rows get the module's default replies. The handler must be in place before the port
    // opens, because the exchange runs inside that call.
    module->setControlHandler([module, nakCode](const QByteArray &request) {
        if (quint8(request.at(0)) == nakCode)
            return FakeHidModule::Now(FakeHidModule::Nak(2));
        return module->DefaultControlReply(request);
    });
    QVERIFY(rig.open(direct));
    QCOMPARE(rig.plexio->KavoCmdSetEnabled(), cmdSet);
    QCOMPARE((QList<qint32>{rig.plexio->KavoDefaultSerialTo(), rig.plexio->KavoDefaultPS2To(),
                            rig.plexio->KavoDefaultHIDExTo()}),
             directions);
    QCOMPARE(rig.plexio->KavoIsKeyboardExist(), keyboard);
    QCOMPARE(hexList(module->controlRequests()), requests);
    QVERIFY(!rig.plexio->IsHIDControlMode());
    QCOMPARE(rig.plexio->InBufferSize(), 2048);
}

// Closing sends the directions read on opening back to the module: 03, length 1, 05. A NAK counts
// as an answer and ends the attempt; only silence leads to a discard request and a second try.
void tst_PlexioDevice::closeRestoresDirections_data()
{
    QTest::addColumn<int>("answer"); // 0 ACK, 1 NAK, 2 silent
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::newRow("acknowledged") << 0 << QList<QByteArray>{"030105"};
    QTest::newRow("NAK: no retry") << 1 << QList<QByteArray>{"030105"};
    QTest::newRow("silent: discard and retry") << 2
                                               << QList<QByteArray>{"030105", "cb00", "030105"};
}

void tst_PlexioDevice::closeRestoresDirections()
{
    QFETCH(int, answer);
    QFETCH(QList<QByteArray>, requests);
    Rig rig;
    QVERIFY(rig.open(0x05));
    // Forgets the start-up exchange, so that only the requests sent by closing are compared.
    rig.module->clearRequests();
    // In the silent case only code 3 goes unanswered. The discard request between the two tries is
    // still acknowledged.
    rig.module->setControlHandler([answer](const QByteArray &request) {
        if (quint8(request.at(0)) != 3 || answer == 0)
            return FakeHidModule::Now(FakeHidModule::Ack());
        return answer == 1 ? FakeHidModule::Now(FakeHidModule::Nak(2)) : Reply{};
    });
    rig.plexio->setPortOpen(false);
    // The port ends up closed whatever the module answered.
    QVERIFY(!rig.plexio->PortOpen());
    QCOMPARE(hexList(rig.module->controlRequests()), requests);

    // Destruction gives the directions back too, but awaits no reply: a
    // destructor that ran the event loop would run whatever is queued on a
    // half-destroyed object.
    QVERIFY(rig.open(0x05));
    rig.module->clearRequests();
    rig.module->setControlHandler([](const QByteArray &) { return FakeHidModule::Now(FakeHidModule::Ack()); });
    bool bEventRan = false;
    QObject queued; // the event ends with the test
    // A zero timer fires as soon as an event loop runs. Checking the flag straight after the reset
    // therefore shows whether destruction ran one.
    QTimer::singleShot(0, &queued, [&bEventRan] { bEventRan = true; });
    rig.plexio.reset();
    QVERIFY(!bEventRan);
    // The request has been sent but the module may not have read it yet. This wait runs the event
    // loop, so it must come after the check of bEventRan.
    QTRY_COMPARE(hexList(rig.module->controlRequests()), QList<QByteArray>{"030105"});
}

// While the adapter holds the port it replaces the module's directions with its own: 05 without a
// keyboard, 01 with one. The value restored for 0x12 is 06, PS/2 and HIDEx, matching the defaults
// 0, 1, 1 read from that byte. An empty held value means the held directions are not checked.
void tst_PlexioDevice::adapterRoutesDirections_data()
{
    QTest::addColumn<int>("direct");
    QTest::addColumn<bool>("nak");
    QTest::addColumn<QByteArray>("held");    // directions while the port is open
    QTest::addColumn<QByteArray>("restore"); // the module's defaults
    QTest::addColumn<int>("restores");
    QTest::newRow("no keyboard") << 0x07 << false << QByteArray("030105") << QByteArray("030107") << 5;
    QTest::newRow("keyboard") << 0x12 << false << QByteArray("030101") << QByteArray("030106") << 5;
    QTest::newRow("restore refused") << 0x07 << true << QByteArray() << QByteArray("030107") << 3;
}

void tst_PlexioDevice::adapterRoutesDirections()
{
    QFETCH(int, direct);
    QFETCH(bool, nak);
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, restore);
    QFETCH(int, restores);
    Rig rig;
    clsMSCommEvent relay;
    clsPlexComm comm;
    comm.Attach(rig.plexio.get(), &relay);
    rig.module->setDirectionByte(quint8(direct));
    FakeHidModule *module = rig.module.get();
    module->setControlHandler([module, nak](const QByteArray &request) {
        if (nak && quint8(request.at(0)) == 3)
            return FakeHidModule::Now(FakeHidModule::Nak(2));
        return module->DefaultControlReply(request);
    });
    comm.setCommPort(QStringLiteral("HID1"));
    comm.setPortOpen(true);
    QVERIFY(comm.PortOpen());
    // Only direction requests are kept, so the start-up exchange and any discard requests do not
    // affect the checks. The last one sent is what the module is left with while the port is open.
    const QList<QByteArray> opened = withCode(module->controlRequests(), 3);
    QVERIFY(!opened.isEmpty());
    if (!held.isEmpty())
        QCOMPARE(opened.last(), held);

    module->clearRequests();
    comm.setPortOpen(false);
    QVERIFY(!comm.PortOpen());
    const QList<QByteArray> closed = withCode(module->controlRequests(), 3);
    // The parentheses matter: this constructor makes a list of the given number of copies. Closing
    // must send exactly that many direction requests, each carrying the module's defaults.
    QCOMPARE(closed, QList<QByteArray>(restores, restore));
}

// A command goes out as STX, text, optional checksum, CR. The checksum is the byte sum of the text
// without STX, as two upper-case hex digits: "V" is 0x56, so "56" follows it, and "OK" is 0x4F +
// 0x4B = 0x9A, so the reply ends in "9A".
void tst_PlexioDevice::zelnetFraming_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("txCheck");
    QTest::addColumn<bool>("rxCheck");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    auto now = [](const QByteArray &b) { return FakeHidModule::Now(b); };
    QTest::newRow("V with checksum") << "V" << true << false << now("\x02ROM-K4410\r")
                                     << hex("025635360d") << true << "ROM-K4410";
    QTest::newRow("V without checksum") << "V" << false << false << now("\x02V1\r") << hex("02560d")
                                        << true << "V1";
    // A two-character reply is accepted as it stands even when a checksum is asked for, since
    // removing two digits would leave no text.
    QTest::newRow("two characters, reply checksum asked")
        << "D" << false << true << now("\x02OK\r") << hex("02440d") << true << "OK";
    QTest::newRow("reply checksum removed") << "D" << false << true << now("\x02OK9A\r")
                                            << hex("02440d") << true << "OK";
    QTest::newRow("reply checksum wrong") << "D" << false << true << now("\x02OK00\r")
                                          << hex("02440d") << false << "";
    // The literal is split after \x02 because a hex escape takes in every hex digit that follows,
    // and "B" is one.
    QTest::newRow("noise before STX") << "D" << false << false << now("xy\x06\x02" "Brix7\r")
                                      << hex("02440d") << true << "Brix7";
    QTest::newRow("second STX restarts") << "D" << false << false << now("\x02gar\x02" "Brix7\r")
                                         << hex("02440d") << true << "Brix7";
    QTest::newRow("after CR dropped") << "D" << false << false << now("\x02" "A\rZZ")
                                      << hex("02440d") << true << "A";
    QTest::newRow("split within the gap")
        << "D" << false << false << Reply{Chunk{0, "\x02" "Br"}, Chunk{100, "ix7\r"}} << hex("02440d")
        << true << "Brix7";
    // A pause of 400 ms ends the reply before its CR. The call fails, but the text received so far
    // is still handed back; the row with a 100 ms pause shows one that is tolerated.
    QTest::newRow("split beyond the gap")
        << "D" << false << false << Reply{Chunk{0, "\x02" "Br"}, Chunk{400, "ix7\r"}} << hex("02440d")
        << false << "Br";
    QTest::newRow("no reply") << "D" << false << false << Reply{} << hex("02440d") << false << "";
}

void tst_PlexioDevice::zelnetFraming()
{
    QFETCH(QString, command);
    QFETCH(bool, txCheck);
    QFETCH(bool, rxCheck);
    QFETCH(Reply, reply);
    QFETCH(QByteArray, sent);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    Rig rig(QStringLiteral("Brix7 Reader"));
    QVERIFY(rig.open());
    rig.module->setDataHandler([reply](const QByteArray &) { return reply; });
    QSignalSpy comm(rig.plexio.get(), &Plexio::OnComm);
    // A non-empty start value shows that the result is overwritten even when the command fails.
    QString result = QStringLiteral("stale");
    QCOMPARE(rig.plexio->SendHIDZelnetCmd(command, txCheck, result, rxCheck), ok);
    QCOMPARE(result, text);
    QCOMPARE(rig.module->dataBytes().toHex(), sent.toHex());
    QVERIFY(!rig.plexio->IsBusy());
    // Lets any announcement still queued be delivered, so that the count of zero below means
    // something.
    QCoreApplication::processEvents();
    QCOMPARE(comm.count(), 0); // the transaction's reply is not announced as input
}

void tst_PlexioDevice::transactionGuards()
{
    Rig rig(QStringLiteral("Brix7 Reader"));
    QString result;
    QByteArray buffer(512, 'x');
    QVERIFY(!rig.plexio->SendHIDZelnetCmd(QStringLiteral("D"), false, result, false)); // closed
    QVERIFY(!rig.plexio->SendHIDZelnetDumpCmd(buffer));
    // A dump that fails, here because the port is closed, zeroes the caller's buffer instead of
    // leaving its old content.
    QCOMPARE(buffer, QByteArray(512, '\0'));
    QVERIFY(rig.open());
    // The reply is held back for 300 ms, so the timer at 50 ms fires while the first command is
    // still waiting. This works because the wait keeps the event loop running.
    rig.module->setDataHandler([](const QByteArray &) {
        return Reply{Chunk{300, "\x02OK\r"}};
    });

    // While one transaction waits, everything that would use its channel is refused.
    bool busy = false, second = true, control = true;
    QVariant input;
    // The flags start at the opposite of what is expected, so the checks below also fail if this
    // function never ran. It may capture locals by reference because it fires before the outer
    // command returns.
    QTimer::singleShot(50, this, [&] {
        busy = rig.plexio->IsBusy();
        QString other;
        second = rig.plexio->SendHIDZelnetCmd(QStringLiteral("V"), false, other, false);
        QByteArray results;
        control = rig.plexio->SendHIDCMD(4, {}, results);
        // Stray bytes arrive during the transaction. CommInput must not hand them out, and the
        // waiting command drops them as noise before STX, so its result is still "OK".
        rig.module->push(false, "late");
        input = rig.plexio->CommInput();
        rig.plexio->CommOutput(QVariant(QByteArray("ZZ")));
    });
    QVERIFY(rig.plexio->SendHIDZelnetCmd(QStringLiteral("D"), false, result, false));
    QCOMPARE(result, QStringLiteral("OK"));
    QVERIFY(busy);
    QVERIFY(!second);
    QVERIFY(!control);
    QVERIFY(input.toByteArray().isEmpty());
    QVERIFY(!rig.plexio->IsBusy());
    // Neither the refused "V" nor the "ZZ" written during the wait reached the module.
    QCOMPARE(rig.module->dataBytes(), QByteArray("\x02" "D\r")); // nothing else went out
}

// The limit for the first byte lies between the two delays used here: a reply after 700 ms is
// taken and one after 1300 ms is not.
void tst_PlexioDevice::firstByteLimitAndCancel()
{
    Rig rig(QStringLiteral("Brix7 Reader"));
    QVERIFY(rig.open());
    QString result;
    // A reply starting inside the first-byte limit is taken.
    rig.module->setDataHandler([](const QByteArray &) { return Reply{Chunk{700, "\x02OK\r"}}; });
    QVERIFY(rig.plexio->SendHIDZelnetCmd(QStringLiteral("D"), false, result, false));
    // One starting after it is not.
    rig.module->setDataHandler([](const QByteArray &) { return Reply{Chunk{1300, "\x02OK\r"}}; });
    QVERIFY(!rig.plexio->SendHIDZelnetCmd(QStringLiteral("D"), false, result, false));
    // Gives the reply that missed the limit time to arrive. Otherwise it could fall into the next
    // command's wait and be taken as its answer.
    modPlex::Delay(400);

    // A cancel ends the wait at the next poll, long before the limit.
    rig.module->setDataHandler([](const QByteArray &) { return Reply{}; });
    QTimer::singleShot(100, rig.plexio.get(), [&] { rig.plexio->CancelHIDCommand(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!rig.plexio->SendHIDZelnetCmd(QStringLiteral("D"), false, result, false));
    QVERIFY2(clock.elapsed() < 800, qPrintable(QString::number(clock.elapsed())));
}

// The pause limit applies between pieces and not to the whole dump: 512 bytes make 8 pieces, and
// seven pauses of 180 ms add up to 1260 ms and still pass. At least 128 bytes are needed, and a
// dump longer than the buffer fails.
void tst_PlexioDevice::dump_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<int>("pieceGap"); // ms between 64-byte pieces
    QTest::addColumn<bool>("ok");
    QTest::newRow("512 into 512") << 512 << 512 << 0 << true;
    QTest::newRow("512 in slow pieces") << 512 << 512 << 180 << true;
    QTest::newRow("127 into 127") << 127 << 127 << 0 << false;
    QTest::newRow("128 into 128") << 128 << 128 << 0 << true;
    QTest::newRow("512 into 256") << 512 << 256 << 0 << false;
    QTest::newRow("pause beyond the gap") << 512 << 512 << 400 << false;
}

void tst_PlexioDevice::dump()
{
    QFETCH(int, sent);
    QFETCH(int, bufferSize);
    QFETCH(int, pieceGap);
    QFETCH(bool, ok);
    Rig rig(QStringLiteral("Brix7 Reader"));
    QVERIFY(rig.open());
    QByteArray image(sent, '\0');
    // Since 7 is odd, the values run through all 256 bytes in 256 steps. A 512-byte image
    // therefore contains STX and CR as data, and a dump must not be cut at them.
    for (int i = 0; i < sent; ++i)
        image[i] = char(i * 7 + 3);
    rig.module->setDataHandler([image, pieceGap](const QByteArray &) {
        Reply reply;
        for (int at = 0; at < image.size(); at += 64)
            reply << Chunk{at == 0 ? 0 : pieceGap, image.mid(at, 64)};
        return reply;
    });
    QByteArray buffer(bufferSize, 'x');
    QCOMPARE(rig.plexio->SendHIDZelnetDumpCmd(buffer), ok);
    QCOMPARE(rig.module->dataBytes(), QByteArray("\x02Y\r"));
    // On failure the buffer keeps its size but is all zero, so no part of an incomplete image is
    // left in it.
    QCOMPARE(buffer, ok ? image : QByteArray(bufferSize, '\0'));
}

// A reply is a status byte, a payload length and the payload. 06 is ACK and 15 is NAK, whose
// payload is the error code: 150104 is a NAK with one byte, 04, which SendHIDCMD reports as not
// supported.
void tst_PlexioDevice::controlReplies_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("results");
    QTest::addColumn<bool>("nak");
    QTest::addColumn<bool>("notSupported");
    auto now = [](const char *h) { return FakeHidModule::Now(hex(h)); };
    QTest::newRow("ACK, no payload") << false << now("0600") << true << QByteArray() << false << false;
    QTest::newRow("ACK, payload") << false << now("0602abcd") << true << hex("abcd") << false << false;
    QTest::newRow("payload in pieces") << false << Reply{Chunk{0, hex("060341")}, Chunk{100, hex("4243")}}
                                       << true << hex("414243") << false << false;
    QTest::newRow("NAK, not supported") << false << now("150104") << false << hex("04") << true << true;
    QTest::newRow("NAK, other error") << false << now("150102") << false << hex("02") << true << false;
    // The raw call reports the NAK and hands back its code, but does not interpret code 4.
    QTest::newRow("raw: NAK 4 is only a NAK") << true << now("150104") << false << hex("04") << true
                                              << false;
    QTest::newRow("unknown status") << false << now("0700") << false << QByteArray() << false << false;
    // The header announces three bytes and only one follows. The command still counts as
    // acknowledged, and the incomplete payload is dropped.
    QTest::newRow("payload never comes") << false << now("060341") << true << QByteArray() << false
                                         << false;
    QTest::newRow("lone status byte") << false << now("06") << false << QByteArray() << false << false;
    QTest::newRow("no reply") << false << Reply{} << false << QByteArray() << false << false;
}

void tst_PlexioDevice::controlReplies()
{
    QFETCH(bool, raw);
    QFETCH(Reply, reply);
    QFETCH(bool, ok);
    QFETCH(QByteArray, results);
    QFETCH(bool, nak);
    QFETCH(bool, notSupported);
    Rig rig;
    QVERIFY(rig.open());
    rig.module->clearRequests();
    rig.module->setControlHandler([reply](const QByteArray &) { return reply; });
    QByteArray bResults("stale");
    // Both paths must produce the same packet, 0500: the raw call is given it whole, the other
    // builds it from code 5 and an empty payload.
    const bool result = raw ? rig.plexio->SendHIDRawCmd(hex("0500"), bResults)
                            : rig.plexio->SendHIDCMD(5, {}, bResults);
    QCOMPARE(result, ok);
    QCOMPARE(bResults.toHex(), results.toHex());
    QCOMPARE(rig.plexio->IsSendHIDCmdNAK(), nak);
    QCOMPARE(rig.plexio->IsCommandNotSupported(), notSupported);
    // One request in each row, even where no reply comes: these calls do not retry by themselves.
    QCOMPARE(hexList(rig.module->controlRequests()), QList<QByteArray>{"0500"});
    QVERIFY(!rig.plexio->IsBusy());
    FakeHidModule *module = rig.module.get();
    module->setControlHandler([module](const QByteArray &r) { return module->DefaultControlReply(r); });
}

// The length field is one byte, so 255 is the largest payload. 256 is refused before anything is
// sent, which is why only two requests are counted; the longer is 2 + 255 = 257 bytes.
void tst_PlexioDevice::controlPacketLimits()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.module->clearRequests();
    QByteArray results;
    QVERIFY(!rig.plexio->SendHIDCMD(7, QByteArray(256, 'x'), results));
    QVERIFY(rig.plexio->SendHIDCMD(7, QByteArray(255, 'x'), results));
    QVERIFY(rig.plexio->SendHIDCMD(4, {}, results));
    QCOMPARE(rig.module->controlRequests().size(), 2);
    QCOMPARE(rig.module->controlRequests().at(0).size(), 257);
    QCOMPARE(rig.module->controlRequests().at(1).toHex(), QByteArray("0400"));

    // Without the command set nothing is sent at all.
    rig.plexio->setKavoCmdSetEnabled(false);
    rig.module->clearRequests();
    QVERIFY(!rig.plexio->SendHIDCMD(4, {}, results));
    QVERIFY(!rig.plexio->SendHIDRawCmd(hex("0400"), results));
    QVERIFY(rig.plexio->GetHIDVersion().isEmpty());
    QVERIFY(rig.module->controlRequests().isEmpty());
}

void tst_PlexioDevice::moduleCommands()
{
    Rig rig;
    QVERIFY(rig.open());
    FakeHidModule *module = rig.module.get();
    module->setControlHandler([module](const QByteArray &request) {
        switch (quint8(request.at(0))) {
        // The size is passed explicitly because the text holds a NUL. The version is expected to
        // end there, so "xyz" must not appear.
        case 4: return FakeHidModule::Now(FakeHidModule::Ack(QByteArray("Kavo\0xyz", 8)));
        case 9: return FakeHidModule::Now(FakeHidModule::Ack(hex("a1a2a3a4a5a6a7a8")));
        default: return module->DefaultControlReply(request);
        }
    });
    module->clearRequests();
    QCOMPARE(rig.plexio->GetHIDVersion(), QStringLiteral("Kavo"));
    QVERIFY(rig.plexio->SetHIDBaudrate(9600));
    QCOMPARE(rig.plexio->Settings(), QStringLiteral("9600,N,8,1"));
    QVERIFY(rig.plexio->SetKavoKeyCode(0x0D, 0x28, 0));
    QVERIFY(rig.plexio->KavoEraseFlash(3));

    QByteArray buffer(16, '\0');
    // Offset 12 in a 16-byte buffer leaves room for 4 bytes, so 4 and not 8 are requested. The
    // module answers with 8 all the same, and only the first 4 may be stored.
    QVERIFY(rig.plexio->KavoGetRegister(0x0180, buffer, 12, 8)); // clipped to 4
    QCOMPARE(buffer.mid(12).toHex(), QByteArray("a1a2a3a4"));
    // Takes 3 bytes from offset 1, which are 02 03 04. The payload is the address, a count and the
    // data: 2 + 1 + 3 = 6 bytes.
    QVERIFY(rig.plexio->KavoSetRegister(0x0012, hex("0102030405"), 1, 3));
    // Byte order differs between commands: the baud rate 9600 goes out high byte first as
    // 00002580, while register address 0x0180 goes out low byte first as 8001.
    QCOMPARE(hexList(module->controlRequests()),
             (QList<QByteArray>{"0400", "010400002580", "02030d2800", "0b0101", "0903800104",
                                "0a06120003020304"}));
}

void tst_PlexioDevice::settingsOnOpenDevice()
{
    {
        // This rig lives in an inner scope, so its component and module are gone before the next
        // rig points PLEXIO_SIM at another socket.
        Rig rig;
        QVERIFY(rig.open());
        rig.plexio->setSettings(QStringLiteral("4800,N,8,1"));
        QCOMPARE(rig.plexio->Settings(), QStringLiteral("4800,N,8,1"));
        // A module that refuses keeps its rate; a NAK does not stop the tries.
        rig.module->clearRequests();
        rig.module->setControlHandler([](const QByteArray &) {
            return FakeHidModule::Now(FakeHidModule::Nak(2));
        });
        rig.plexio->setSettings(QStringLiteral("9600"));
        QCOMPARE(rig.plexio->Settings(), QStringLiteral("4800,N,8,1"));
        // Unlike the restore on closing, a refused baud rate is sent three times before the old
        // setting is kept.
        QCOMPARE(rig.module->controlRequests().size(), 3);
    }
    Rig plain(QStringLiteral("Brix7 Reader"));
    QVERIFY(plain.open());
    plain.plexio->setSettings(QStringLiteral("9600,N,8,1"));
    // Without the command set the rate cannot be passed on, so the setting stays at 19200.
    QCOMPARE(plain.plexio->Settings(), QStringLiteral("19200,N,8,1"));
}

void tst_PlexioDevice::streams()
{
    Rig rig(QStringLiteral("Brix7 Reader"));
    QVERIFY(rig.open());
    QSignalSpy comm(rig.plexio.get(), &Plexio::OnComm);

    // A 16-bit value is sent low byte first (34 12), an empty string sends nothing, and text goes
    // out one byte per character, so U+00E9 becomes e9.
    rig.plexio->CommOutput(QVariant::fromValue<qint16>(0x1234));
    rig.plexio->CommOutput(QVariant(QString()));
    rig.plexio->DataOutput(QVariant(QStringLiteral("\u00e9")));
    QTRY_COMPARE(rig.module->dataBytes().toHex(), QByteArray("3412e9"));

    rig.module->push(false, QByteArray(25, 'a'));
    QVERIFY(comm.wait(2000));
    QCOMPARE(rig.plexio->CommEvent(), 2);
    QTRY_COMPARE(rig.plexio->InBufferCount(), 25);
    // InputLen limits a single read: 10 of the 25 bytes are taken and 15 remain. The next read
    // takes 10 more, and setting the count to 0 discards the last 5.
    rig.plexio->setInputLen(10);
    QCOMPARE(rig.plexio->CommInput().toByteArray(), QByteArray(10, 'a'));
    QCOMPARE(rig.plexio->InBufferCount(), 15);
    // Mode 0 returns the input as text and mode 1 as bytes. InputLen still applies.
    rig.plexio->setInputMode(0);
    const QVariant text = rig.plexio->CommInput();
    QCOMPARE(text.typeId(), int(QMetaType::QString));
    QCOMPARE(text.toString(), QString(10, QLatin1Char('a')));
    rig.plexio->setInBufferCount(0);
    QCOMPARE(rig.plexio->InBufferCount(), 0);

    // Through the transport the same bytes arrive, announced on the relay.
    clsMSCommEvent relay;
    clsPlexComm transport;
    transport.Attach(rig.plexio.get(), &relay);
    QSignalSpy relayed(&relay, &clsMSCommEvent::OnComm);
    rig.plexio->setInputMode(1);
    // A length of 0 means that a read takes everything in the buffer.
    rig.plexio->setInputLen(0);
    rig.module->push(false, QByteArray("\x02OK\r\xff", 5));
    QVERIFY(relayed.wait(2000));
    // The relay must name the transport as the sender, not the component behind it. The cast gives
    // both sides the same interface type for the comparison.
    QCOMPARE(relayed.at(0).at(0).value<clsIMScomm *>(), static_cast<clsIMScomm *>(&transport));
    QTRY_COMPARE(transport.InBufferCount(), 5);
    QCOMPARE(transport.CommInput(), QByteArray("\x02OK\r\xff", 5));
}

void tst_PlexioDevice::controlModeAnnouncesPendingInput()
{
    Rig rig;
    QVERIFY(rig.open());
    QSignalSpy comm(rig.plexio.get(), &Plexio::OnComm);
    rig.module->push(true, hex("0a0b0c"));
    QVERIFY(comm.wait(2000)); // control data is announced while no transaction runs
    comm.clear();
    QCOMPARE(rig.plexio->BytesToRead(), 0);
    QCOMPARE(rig.plexio->BytesToReadCtrl(), 0); // counted only in control mode
    rig.plexio->setIsHIDControlMode(true);
    // Switching the mode announces the waiting bytes within the call itself: the count is already
    // 1 though no event loop has run since.
    QCOMPARE(comm.count(), 1);
    QCOMPARE(rig.plexio->CommEvent(), 2);
    QCOMPARE(rig.plexio->BytesToReadCtrl(), 3);
    QVERIFY(rig.plexio->IsHIDControlModeWorking());
    // In control mode CommInput reads from the control channel, so the three bytes pushed there
    // come out.
    QCOMPARE(rig.plexio->CommInput().toByteArray().toHex(), QByteArray("0a0b0c"));
}

void tst_PlexioDevice::commPortWhileOpen()
{
    Rig rig;
    QVERIFY(rig.open());
    // Choosing another port while one is open closes it, and the new name is kept without being
    // opened.
    rig.plexio->setCommPort(QStringLiteral("HID2"));
    QVERIFY(!rig.plexio->PortOpen());
    QCOMPARE(rig.plexio->CommPort(), QStringLiteral("HID2"));
    // Runs the event loop for a moment, to show that nothing queued opens the port again.
    modPlex::Delay(100);
    QVERIFY(!rig.plexio->PortOpen());
    rig.plexio->setPortOpen(true); // no such device
    QVERIFY(!rig.plexio->PortOpen());
    // The flag was set when HID1 opened and must not outlast that connection.
    QVERIFY(!rig.plexio->KavoCmdSetEnabled());
}

// The guiless main creates a QCoreApplication, so timers and signals work without a display. The
// moc output is included below because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(tst_PlexioDevice)
#include "tst_plexio_device.moc"
