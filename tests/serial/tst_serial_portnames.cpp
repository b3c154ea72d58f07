// SPDX-License-Identifier: Apache-2.0
// Port numbers of serial devices: pinned by BRIX_SERIAL_PORTS, remembered
// per user, new devices taking the lowest free number.
#include <QCoreApplication>
#include <QSettings>

#include "transport/UserStore.h"
#include <QTest>

#include "transport/SerialPortNames.h"

using Entries = QList<SerialPortNames::EnvEntry>;
// Makes the entry type known to Qt's meta types, so that lists of it can be stored in a test data
// column.
Q_DECLARE_METATYPE(SerialPortNames::EnvEntry)

bool operator==(const SerialPortNames::EnvEntry &a, const SerialPortNames::EnvEntry &b)
{
    // QCOMPARE on two lists of entries compares them element by element through this operator, so
    // the order of the entries counts as well.
    return a.iNumber == b.iNumber && a.szPath == b.szPath;
}

// The names are resolved from two sources, the environment variable and the user store. init()
// empties both, so the numbers expected below always start from 1 on a clean slate.
class tst_SerialPortNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void numberFromName_data();
    void numberFromName();
    void parseEnvironment_data();
    void parseEnvironment();
    void newDevicesTakeLowestFreeNumber();
    void numbersAreRemembered();
    void pinOverridesRememberedNumber();
    void listShowsPinnedAndNamedPorts();
};

void tst_SerialPortNames::initTestCase()
{
    // A store of its own: init() empties it before every test.
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetupTest"));
}

void tst_SerialPortNames::init()
{
    UserStore().clear();
    qunsetenv("BRIX_SERIAL_PORTS");
}

void tst_SerialPortNames::numberFromName_data()
{
    QTest::addColumn<QString>("name");
    // 0 stands for a name that gives no port number.
    QTest::addColumn<int>("number");
    QTest::newRow("COM3") << "COM3" << 3;
    QTest::newRow("lower case") << "com3" << 3;
    QTest::newRow("listed form") << "COM12 (ttyUSB0)" << 12;
    QTest::newRow("no number") << "COM" << 0;
    QTest::newRow("not a COM name") << "LPT1" << 0;
    QTest::newRow("HID name") << "Brix7 HID" << 0;
    // 40000 is above 32767, the largest signed 16-bit number, and is rejected as a whole, not cut
    // down.
    QTest::newRow("past 16 bits") << "COM40000" << 0;
}

void tst_SerialPortNames::numberFromName()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(SerialPortNames::numberFromName(name), number);
}

void tst_SerialPortNames::parseEnvironment_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<Entries>("entries");
    QTest::newRow("empty") << "" << Entries{};
    // A path without a pin is kept with number 0, meaning that its number is still to be assigned.
    QTest::newRow("path and pin")
        << "/dev/ttyUSB0:COM5=/dev/pts/3" << Entries{{0, "/dev/ttyUSB0"}, {5, "/dev/pts/3"}};
    // Blanks around the name and the path are trimmed, and the empty parts between colons give no
    // entry.
    QTest::newRow("empty entries and blanks")
        << ":: COM2 = /dev/ttyS1 :" << Entries{{2, "/dev/ttyS1"}};
    // Skipped are a pin without a number, the number 0 and a pin without a path. The parts after
    // them are still read, so /dev/c remains.
    QTest::newRow("bad pins skipped")
        << "COMx=/dev/a:COM0=/dev/b:COM7=:/dev/c" << Entries{{0, "/dev/c"}};
}

void tst_SerialPortNames::parseEnvironment()
{
    QFETCH(QString, value);
    QFETCH(Entries, entries);
    QCOMPARE(SerialPortNames::parseEnvironment(value), entries);
}

void tst_SerialPortNames::newDevicesTakeLowestFreeNumber()
{
    qputenv("BRIX_SERIAL_PORTS", "COM1=/dev/pinned1:COM3=/dev/pinned3");
    QCOMPARE(SerialPortNames::numberForPath("/dev/pinned3"), 3);
    // 1 and 3 are pinned, so the first new device gets 2 and the next gets 4. Asking for /dev/a
    // again returns 2 and uses up no further number.
    QCOMPARE(SerialPortNames::numberForPath("/dev/a"), 2);
    QCOMPARE(SerialPortNames::numberForPath("/dev/b"), 4);
    QCOMPARE(SerialPortNames::numberForPath("/dev/a"), 2);
    QCOMPARE(SerialPortNames::pathForNumber(1), QStringLiteral("/dev/pinned1"));
    QCOMPARE(SerialPortNames::pathForNumber(4), QStringLiteral("/dev/b"));
    QCOMPARE(SerialPortNames::pathForNumber(5), QString());
    // An empty path gets 0 and is not given a number of its own.
    QCOMPARE(SerialPortNames::numberForPath(QString()), 0);
}

void tst_SerialPortNames::numbersAreRemembered()
{
    QCOMPARE(SerialPortNames::numberForPath("/dev/ttyUSB7"), 1);
    QCOMPARE(SerialPortNames::numberForPath("/dev/ttyUSB3"), 2);
    // Writes pending changes to disk before the file is opened by name below.
    UserStore().sync();

    // What a later run sees: only the store on disk.
    QSettings store(UserStore().fileName(), QSettings::NativeFormat);
    // The key holds the number and the value the path. Numbers already stored for users depend on
    // this layout.
    QCOMPARE(store.value("SerialPortNumbers/1").toString(), QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(store.value("SerialPortNumbers/2").toString(), QStringLiteral("/dev/ttyUSB3"));
    QCOMPARE(SerialPortNames::numberForPath("/dev/ttyUSB3"), 2);
    // A device that is gone keeps its number: it is still the path of 1.
    QCOMPARE(SerialPortNames::pathForNumber(1), QStringLiteral("/dev/ttyUSB7"));
}

void tst_SerialPortNames::pinOverridesRememberedNumber()
{
    QCOMPARE(SerialPortNames::numberForPath("/dev/ttyUSB0"), 1);
    // Set after the first lookup on purpose: the variable has to be read again on later calls for
    // the pin to take effect.
    qputenv("BRIX_SERIAL_PORTS", "COM1=/dev/pts/9");
    QCOMPARE(SerialPortNames::pathForNumber(1), QStringLiteral("/dev/pts/9"));
    QCOMPARE(SerialPortNames::numberForPath("/dev/pts/9"), 1);
    // The pin has taken number 1 away, so the device needs another one. The lookup by the new
    // number must then lead back to the same path.
    const int iMoved = SerialPortNames::numberForPath("/dev/ttyUSB0");
    QVERIFY(iMoved > 1);
    QCOMPARE(SerialPortNames::pathForNumber(iMoved), QStringLiteral("/dev/ttyUSB0"));
}

void tst_SerialPortNames::listShowsPinnedAndNamedPorts()
{
    qputenv("BRIX_SERIAL_PORTS", "COM12=/dev/pts/41:/dev/brix-test-port");
    // The list also holds the serial devices of the machine running the test, so the checks look
    // for the two expected names and not for a total.
    const QList<SerialPortNames::Port> ports = SerialPortNames::ports();
    QStringList names;
    for (const auto &port : ports)
        names.append(SerialPortNames::displayName(port));
    QVERIFY2(names.contains("COM12 (pts/41)"), qPrintable(names.join(", ")));
    // The number for the unpinned path depends on which ones were free, so it is looked up here.
    // It must be the one that ports() already gave to the device.
    const int iNumber = SerialPortNames::numberForPath("/dev/brix-test-port");
    QVERIFY(names.contains(QStringLiteral("COM%1 (brix-test-port)").arg(iNumber)));
    // Strictly ascending order also rules out two ports sharing a number.
    for (qsizetype i = 1; i < ports.size(); ++i)
        QVERIFY(ports.at(i - 1).iNumber < ports.at(i).iNumber);
}

QTEST_GUILESS_MAIN(tst_SerialPortNames)
#include "tst_serial_portnames.moc"
