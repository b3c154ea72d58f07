// SPDX-License-Identifier: Apache-2.0
// The HID component's parts that need no device: names, IDs, settings text,
// control packet layouts, value conversion, the event table, and the
// component without its library.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "hid/HIDControlPacket.h"
#include "hid/KavoIODirect.h"
#include "hid/Plexio.h"
#include "hid/modPlex.h"
#include "transport/clsMSCommEvent.h"
#include "transport/clsPlexComm.h"

// Checks the HID component's conversions, stored properties and event handling with no device
// behind them. Most tests come in pairs: the _data() slot fills a table, and Qt Test runs the slot
// of the same name once per row, which fetches the columns by name. Each test that needs a
// component builds its own, so its settings do not carry over, while the device name pattern is
// shared and is put back after use. The last two tests cover the component with an empty library
// directory and the adapter with no component attached.
class tst_HidPure : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void devicePath_data();
    void devicePath();
    void displayNames_data();
    void displayNames();
    void hexIDs_data();
    void hexIDs();
    void idsRefusedAtRunTime();
    void storedProperties();
    void settingsBaudRate_data();
    void settingsBaudRate();
    void packetLayout_data();
    void packetLayout();
    void ioDirect_data();
    void ioDirect();
    void valueToBytes_data();
    void valueToBytes();
    void eventTable_data();
    void eventTable();
    void withoutLibrary();
    void adapterWithoutComponent();
};

void tst_HidPure::devicePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("mine");
    // Raw strings keep the backslashes of a device path as they are.
    QTest::newRow("windows path") << R"(\\?\hid#vid_2b17&pid_0005#7&1a2b&0&0000#{4d1e55b2})" << true;
    // The same IDs in capitals must match too, so the comparison may not depend on case.
    QTest::newRow("upper case") << R"(\\?\HID#VID_2B17&PID_0005#X)" << true;
    // Differs from the accepted product in one digit only, 0015 against 0005, so the whole ID has
    // to be compared.
    QTest::newRow("other product") << R"(\\?\hid#vid_2b17&pid_0015#x)" << false;
    QTest::newRow("other vendor") << R"(\\?\hid#vid_1234&pid_0005#x)" << false;
    // Both IDs are right but the product stands before the vendor; finding the two parts anywhere
    // in the path is not enough.
    QTest::newRow("out of order") << R"(\\?\hid#pid_0005&vid_2b17#x)" << false;
    // The IDs are right and in order, so only the missing \hid part can cause the refusal.
    QTest::newRow("no \\hid") << "usb#vid_2b17&pid_0005" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_HidPure::devicePath()
{
    QFETCH(QString, path);
    QFETCH(bool, mine);
    QCOMPARE(Plexio::IsPlexDevicePath(path), mine);
}

void tst_HidPure::displayNames_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("stripped");
    // The leading blank belongs to the pattern; it is what separates port and product in the
    // display name.
    const QString p = QStringLiteral(" ({Name})");
    QTest::newRow("product") << p << "HID1" << "Brix7 USB Module Kavo"
                             << "HID1 (Brix7 USB Module Kavo)" << "HID1";
    QTest::newRow("product trimmed") << p << "HID2" << "  Reader  " << "HID2 (Reader)" << "HID2";
    // A product of blanks drops the whole pattern, so the name does not end in empty parentheses.
    QTest::newRow("blank product") << p << "HID3" << "   " << "HID3" << "HID3";
    QTest::newRow("no pattern") << "" << "HID1" << "Reader" << "HID1" << "HID1";
    // Stripping has to follow the pattern in force, here a bracket in place of a parenthesis.
    QTest::newRow("bracket pattern") << "[{Name}]" << "HID1" << "Reader" << "HID1[Reader]" << "HID1";
    // With no blank before the parenthesis, cutting the name at its first blank would leave
    // "HID1(Reader)" whole.
    QTest::newRow("paren, no blank") << "({Name})" << "HID1" << "Reader" << "HID1(Reader)" << "HID1";
    QTest::newRow("empty port") << p << "" << "" << "" << "";
}

void tst_HidPure::displayNames()
{
    QFETCH(QString, pattern);
    QFETCH(QString, port);
    QFETCH(QString, product);
    QFETCH(QString, display);
    QFETCH(QString, stripped);
    // Applying and stripping both depend on this shared pattern, so it is set before either is
    // called.
    modPlex::SetDeviceNameFormat(pattern);
    QCOMPARE(modPlex::ApplyDeviceNameFormat(port, product), display);
    QCOMPARE(modPlex::StripDeviceName(display), stripped);
    // Clears the pattern so that the tests after this one do not see the last row's.
    modPlex::SetDeviceNameFormat(QString());
}

void tst_HidPure::hexIDs_data()
{
    QTest::addColumn<bool>("vendor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QString>("readBack");
    // 0x1A2B is 4096 + 2560 + 32 + 11 = 6699. The prefix is accepted on input but not given back.
    QTest::newRow("0x prefix") << true << "0x1A2B" << 6699 << "1A2B";
    QTest::newRow("lower case") << true << "1a2b" << 6699 << "1A2B";
    QTest::newRow("&H prefix") << true << "&H2b17" << 0x2B17 << "2B17";
    // Reading back pads to four digits, so 5 comes back as 0005.
    QTest::newRow("leading zeros kept") << true << "5" << 5 << "0005";
    // Text that is no hex number counts as 0 and raises no error here.
    QTest::newRow("no hex number") << true << "zz" << 0 << "0000";
    // The text for any product maps to -1, which lies outside the range of four hex digits.
    QTest::newRow("any product") << false << "(Any PID)" << -1 << "(Any PID)";
    // The words are matched without regard to case but read back in one fixed spelling.
    QTest::newRow("any, upper case") << false << "(ANY PID)" << -1 << "(Any PID)";
    QTest::newRow("product") << false << "0X0015" << 0x15 << "0015";
}

void tst_HidPure::hexIDs()
{
    QFETCH(bool, vendor);
    QFETCH(QString, text);
    QFETCH(qint32, value);
    QFETCH(QString, readBack);
    Plexio plexio; // design mode: IDs may change
    // The vendor column chooses which pair of properties the row tests.
    if (vendor) {
        plexio.setDefaultHexVendorID(text);
        QCOMPARE(plexio.DefaultVendorID(), value);
        QCOMPARE(plexio.DefaultHexVendorID(), readBack);
    } else {
        plexio.setDefaultHexProductID(text);
        QCOMPARE(plexio.DefaultProductID(), value);
        QCOMPARE(plexio.DefaultHexProductID(), readBack);
    }
}

void tst_HidPure::idsRefusedAtRunTime()
{
    QTemporaryDir empty;
    Plexio plexio;
    // Points the component at a directory with nothing in it, so no installed library can affect
    // the result.
    plexio.setLibraryDirectory(empty.path());
    // The argument true puts the component in run mode. It must come before the setters below,
    // which design mode would obey.
    plexio.ReadProperties(true);
    QSignalSpy box(&plexio, &Plexio::OnMessageBox);
    // Expected warnings are announced before the calls that cause them, and must match to the
    // letter, odd spelling included. The test also fails if one of them does not come.
    QTest::ignoreMessage(QtWarningMsg, "The DefaultVederID property can't chagne at runtime!");
    QTest::ignoreMessage(QtWarningMsg, "The ProductID property can't chagne at runtime!");
    plexio.setDefaultHexVendorID(QStringLiteral("1234"));
    plexio.setDefaultProductID(-1);
    // Both IDs still hold their defaults: the setters refused the change as well as reporting it.
    QCOMPARE(plexio.DefaultVendorID(), 0x2B17);
    QCOMPARE(plexio.DefaultProductID(), 5);
    // One message for each refused setter, in the order of the calls.
    QCOMPARE(box.count(), 2);
    QCOMPARE(box.at(0).at(0).toString(),
             QStringLiteral("The DefaultVederID property can't chagne at runtime!"));
    QCOMPARE(box.at(1).at(0).toString(),
             QStringLiteral("The ProductID property can't chagne at runtime!"));
}

void tst_HidPure::storedProperties()
{
    Plexio plexio;
    QVERIFY(plexio.WriteProperties().isEmpty()); // defaults are not written
    plexio.setDefaultProductID(-1);
    const QVariantMap stored = plexio.WriteProperties();
    // Only the changed property is in the map; the vendor ID, still at its default, is left out.
    QCOMPARE(stored, (QVariantMap{{QStringLiteral("DefaultProductID"), -1}}));

    Plexio other;
    other.ReadProperties(false, stored);
    // The map has no vendor entry, so reading it must fall back to the default.
    QCOMPARE(other.DefaultVendorID(), 0x2B17);
    QCOMPARE(other.DefaultProductID(), -1);
    QVERIFY(!other.IsLibraryLoaded()); // a designer never loads the library
}

void tst_HidPure::settingsBaudRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("baud");
    QTest::newRow("full") << "9600,N,8,1" << 9600;
    QTest::newRow("no baud") << "N,8,1" << 0;
    // The 1.5 is passed over as a rate although it is a number and comes first.
    QTest::newRow("stop bits first") << "1.5,9600" << 9600;
    QTest::newRow("lone rate") << "38400" << 38400;
    // 4800 replaces the earlier 2400, while the 7 and the 2 between them are not taken for rates.
    QTest::newRow("last rate wins") << "2400,E,7,2,4800" << 4800;
    // The fraction is cut, not rounded: 19200.7 gives 19200, not 19201.
    QTest::newRow("fraction cut") << "19200.7,N,8,1" << 19200;
    QTest::newRow("blanks") << " 14400 , N , 8 , 1 " << 14400;
    // Without a usable rate the result is 0, the same as for text that holds only the other
    // fields.
    QTest::newRow("empty") << "" << 0;
}

void tst_HidPure::settingsBaudRate()
{
    QFETCH(QString, text);
    QFETCH(qint32, baud);
    QCOMPARE(Plexio::ParseSettingsBaudRate(text), baud);
    Plexio plexio; // closed: the rate is taken at once
    plexio.setSettings(text);
    // Only the rate survives; the rest always reads back as N,8,1. "2400,E,7,2,4800" becomes
    // "4800,N,8,1", and empty text "0,N,8,1".
    QCOMPARE(plexio.Settings(), QString::number(baud) + QStringLiteral(",N,8,1"));
}

void tst_HidPure::packetLayout_data()
{
    QTest::addColumn<HIDControlPacket>("packet");
    QTest::addColumn<QByteArray>("bytes");
    // Code 01, length 04, then the rate in four bytes, high byte first: 9600 is 0x2580.
    QTest::newRow("baud 9600") << HIDControlPacket::Baudrate(9600)
                               << QByteArray::fromHex("010400002580");
    QTest::newRow("baud 19200") << HIDControlPacket::Baudrate(19200)
                                << QByteArray::fromHex("010400004b00");
    QTest::newRow("key code") << HIDControlPacket::KeyCode(0x41, 0x04, 1)
                              << QByteArray::fromHex("0203410401");
    // Serial is bit 0, PS/2 bit 1 and HID extension bit 2, so 1,0,1 gives 1 + 4 = 5.
    QTest::newRow("directions 1,0,1") << HIDControlPacket::IODirect(1, 0, 1)
                                      << QByteArray::fromHex("030105");
    // Only the lowest bit of each argument counts: 3, 2 and 7 reduce to 1, 0 and 1, and the packet
    // equals the one above.
    QTest::newRow("directions bit 0 only") << HIDControlPacket::IODirect(3, 2, 7)
                                           << QByteArray::fromHex("030105");
    QTest::newRow("version") << HIDControlPacket::Command(HIDControlPacket::GetVersion)
                             << QByteArray::fromHex("0400");
    // The address goes low byte first, unlike the baud rate: 0x0180 is sent as 80 01, followed by
    // the count 04.
    QTest::newRow("register read 0x0180") << HIDControlPacket::RegisterRead(0x0180, 4)
                                          << QByteArray::fromHex("0903800104");
    // The length 05 covers two address bytes, the count 02 and the two data bytes.
    QTest::newRow("register write") << HIDControlPacket::RegisterWrite(0x0012, "\xAA\xBB")
                                    << QByteArray::fromHex("0a05120002aabb");
    QTest::newRow("erase page 3") << HIDControlPacket::Erase(3) << QByteArray::fromHex("0b0101");
    QTest::newRow("discard") << HIDControlPacket::Command(HIDControlPacket::DiscardBuffer)
                             << QByteArray::fromHex("cb00");
    // 255 is the most the one-byte length can state, so this packet is still valid.
    QTest::newRow("255 data bytes") << HIDControlPacket{7, QByteArray(255, 'x')}
                                    << QByteArray("\x07\xff", 2) + QByteArray(255, 'x');
    // One byte more no longer fits the length field. The expected result is no bytes at all, not a
    // shortened packet.
    QTest::newRow("256 data bytes") << HIDControlPacket{7, QByteArray(256, 'x')} << QByteArray();
}

void tst_HidPure::packetLayout()
{
    QFETCH(HIDControlPacket, packet);
    QFETCH(QByteArray, bytes);
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(packet.ToBytes().toHex(), bytes.toHex());
    // An empty expected value marks a packet that must also call itself invalid.
    QCOMPARE(packet.IsValid(), !bytes.isEmpty());
}

void tst_HidPure::ioDirect_data()
{
    QTest::addColumn<quint8>("byte");
    QTest::addColumn<QList<qint32>>("directions");
    QTest::addColumn<bool>("keyboard");
    // 0x12 has bits 1 and 4 set. Bit 4 is the keyboard flag. HID extension reads 1 although its
    // bit 2 is clear, because with serial off both other directions read as on.
    QTest::newRow("serial off, keyboard") << quint8(0x12) << QList<qint32>{0, 1, 1} << true;
    QTest::newRow("serial and PS/2") << quint8(0x03) << QList<qint32>{1, 1, 0} << false;
    QTest::newRow("serial and HID ext") << quint8(0x05) << QList<qint32>{1, 0, 1} << false;
    // 0x17 is 16 + 4 + 2 + 1: all three directions plus the keyboard flag.
    QTest::newRow("all, keyboard") << quint8(0x17) << QList<qint32>{1, 1, 1} << true;
    // Even a zero byte gives 0,1,1, by the same serial-off rule, while the keyboard flag follows
    // its own bit and stays false.
    QTest::newRow("nothing") << quint8(0x00) << QList<qint32>{0, 1, 1} << false;
}

void tst_HidPure::ioDirect()
{
    QFETCH(quint8, byte);
    QFETCH(QList<qint32>, directions);
    QFETCH(bool, keyboard);
    const KavoIODirect d = KavoIODirect::FromByte(byte);
    QCOMPARE((QList<qint32>{d.lSerial, d.lPS2, d.lHIDEx}), directions);
    QCOMPARE(d.bKeyboard, keyboard);
}

void tst_HidPure::valueToBytes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("byte") << QVariant::fromValue<quint8>(0xA5) << QByteArray("\xA5");
    // Integers go out low byte first and as wide as their type, so 0x1234 gives 34 12.
    QTest::newRow("16-bit") << QVariant::fromValue<qint16>(0x1234) << QByteArray("\x34\x12");
    QTest::newRow("32-bit") << QVariant::fromValue<qint32>(0x01020304)
                            << QByteArray("\x04\x03\x02\x01");
    // The explicit size 4 keeps the final NUL, at which a plain literal would end.
    QTest::newRow("bytes") << QVariant(QByteArray("\x02V\x0D\x00", 4))
                           << QByteArray("\x02V\x0D\x00", 4);
    // Text becomes one byte per character, E9 here and not the two bytes of UTF-8. The expected
    // literal is split because an A right after \xE9 would be read as another hex digit.
    QTest::newRow("8-bit text") << QVariant(QStringLiteral("\u00e9A")) << QByteArray("\xE9" "A");
    QTest::newRow("empty text") << QVariant(QString()) << QByteArray();
    // A double is not converted to text or to its raw bytes; an unsupported type yields nothing.
    QTest::newRow("other type") << QVariant(1.5) << QByteArray();
}

void tst_HidPure::valueToBytes()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Plexio::ValueToBytes(value), bytes);
}

void tst_HidPure::eventTable_data()
{
    QTest::addColumn<qint32>("code");
    QTest::addColumn<qint32>("commEvent"); // -1: no OnComm
    QTest::addColumn<qint32>("deviceState"); // -1: no OnDevice
    // Nothing is waiting to be read here: a data notification whose bytes a
    // transaction has already taken is not announced.
    QTest::newRow("data arrived, nothing pending") << 0 << -1 << -1;
    QTest::newRow("receive overflow") << 1 << 1008 << -1;
    QTest::newRow("data sent") << 2 << 1 << -1;
    QTest::newRow("send buffer full") << 3 << 1010 << -1;
    QTest::newRow("control data, nothing pending") << 4 << -1 << -1;
    QTest::newRow("5 ignored") << 5 << -1 << -1;
    // Codes 8, 9 and 18 all report device state 2; plug-in reports 1 and plain removal 0.
    QTest::newRow("8 closed") << 8 << -1 << 2;
    QTest::newRow("9 closed") << 9 << -1 << 2;
    QTest::newRow("plug-in") << 16 << -1 << 1;
    QTest::newRow("removed") << 17 << -1 << 0;
    QTest::newRow("removed while open") << 18 << -1 << 2;
    QTest::newRow("line event") << 35 << 3 << -1;
    // An unknown code raises neither OnComm nor OnDevice, yet the test still expects OnPlexProc
    // for it.
    QTest::newRow("unknown") << 99 << -1 << -1;
}

void tst_HidPure::eventTable()
{
    QFETCH(qint32, code);
    QFETCH(qint32, commEvent);
    QFETCH(qint32, deviceState);
    Plexio plexio;
    QSignalSpy comm(&plexio, &Plexio::OnComm);
    QSignalSpy device(&plexio, &Plexio::OnDevice);
    QSignalSpy proc(&plexio, &Plexio::OnPlexProc);
    // The last argument counts from zero: the 2 passed here returns in OnDevice as the text 3.
    QCOMPARE(plexio.PlexioProc(0, code, 2), 0);
    // The raw notification is raised exactly once for every code in the table, whatever else
    // follows from it.
    QCOMPARE(proc.count(), 1);
    QCOMPARE(proc.at(0).at(0).toInt(), code);
    QCOMPARE(comm.count(), commEvent < 0 ? 0 : 1);
    QCOMPARE(plexio.CommEvent(), commEvent < 0 ? 0 : commEvent);
    QCOMPARE(device.count(), deviceState < 0 ? 0 : 1);
    if (deviceState >= 0) {
        QCOMPARE(device.at(0).at(0).toInt(), deviceState);
        QCOMPARE(device.at(0).at(1).toString(), QStringLiteral("3")); // no prefix without a handle
    }
    // Reading the flag clears it: after code 16 the first call is true and the second false, so
    // the order of these two checks matters.
    QCOMPARE(plexio.IsNewDevicePlugin(), code == 16);
    QVERIFY(!plexio.IsNewDevicePlugin());
}

void tst_HidPure::withoutLibrary()
{
    QTemporaryDir empty;
    Plexio plexio;
    plexio.setLibraryDirectory(empty.path());
    // Watches from before ReadProperties(), so a message raised while the library is being looked
    // for would be counted too.
    QSignalSpy box(&plexio, &Plexio::OnMessageBox);
    plexio.ReadProperties(true);
    QVERIFY(!plexio.IsLibraryLoaded());
    QCOMPARE(plexio.CommID(), 0);
    QCOMPARE(plexio.NumberOfCommPorts(), 0);
    QCOMPARE(plexio.EnumCommPort(0), QString());
    QVERIFY(!plexio.IsMyCommPort(QStringLiteral("HID1")));
    QVERIFY(!plexio.IsFunctionSupported(QStringLiteral("plexCreate")));
    plexio.setCommPort(QStringLiteral("HID1"));
    // Opening without a library has no effect; the check below finds the port still closed.
    plexio.setPortOpen(true);
    QVERIFY(!plexio.PortOpen());
    QVERIFY(!plexio.KavoCmdSetEnabled());
    // Starts with old text to show that a failed command empties the reply and does not leave the
    // caller an earlier answer.
    QString reply = QStringLiteral("stale");
    QVERIFY(!plexio.SendHIDZelnetCmd(QStringLiteral("V"), false, reply, false));
    QVERIFY(reply.isEmpty());
    QVERIFY(!plexio.IsBusy());
    // A missing library stays silent: none of the calls above may raise a message box.
    QCOMPARE(box.count(), 0);
}

void tst_HidPure::adapterWithoutComponent()
{
    clsPlexComm comm;
    QVERIFY(!comm.PortOpen());
    // With no component attached the call must simply do nothing, and the queries after it give
    // zero or empty answers.
    comm.setPortOpen(true);
    QCOMPARE(comm.NumberOfCommPorts(), 0);
    QCOMPARE(comm.CommInput(), QByteArray());
    QVERIFY(!comm.IsPS2Port());

    // Attached to something that is not a Plexio: still no component.
    QObject other;
    clsMSCommEvent relay;
    comm.Attach(&other, &relay);
    QVERIFY(!comm.IsMyCommPort(QStringLiteral("HID1")));
    // Without a component the adapter refuses the port as its own but raises no objection to the
    // baud rate.
    QVERIFY(comm.IsBaudrateSupported(QStringLiteral("HID1")));
    QCOMPARE(comm.LibraryProblem(), QString());
}

// Runs without a GUI application; message boxes appear here only as signals, so no display is
// needed.
QTEST_GUILESS_MAIN(tst_HidPure)
#include "tst_hid_pure.moc"
