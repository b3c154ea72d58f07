// SPDX-License-Identifier: Apache-2.0
// The serial-port component and the serial transport on a real
// pseudo-terminal: this test holds the master side and plays the reader.
#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include "transport/UserStore.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

#include "PtyPair.h"
#include "transport/SerialDriverFlags.h"
#include "transport/ZelnetPlusX.h"
#include "transport/clsMSComm.h"
#include "transport/clsMSCommEvent.h"

namespace {

/// Every byte value, and the runs of 0xFF an erased register dump is made of.
QByteArray awkwardBytes()
{
    // 563 bytes in all: 256 values, 300 times FF, and a tail that looks like an error mark, a
    // doubled FF and zeros. The explicit length 7 keeps the zeros of that tail.
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    b.append(QByteArray(300, char(0xFF)));
    b.append("\xff\x00\x41\xff\xff\x00\x00", 7);
    return b;
}

// Collects input until at least lCount bytes are there, and returns what it has once 2 seconds
// pass without an OnComm. The result can thus be short or, if more was waiting, longer; callers
// compare the whole content, which catches both.
QByteArray receive(ZelnetPlusX &port, qsizetype lCount)
{
    QSignalSpy spy(&port, &ZelnetPlusX::OnComm);
    QByteArray bGot;
    while (bGot.size() < lCount) {
        // The buffer is checked before waiting, since the signal for bytes that are already there
        // may have been emitted before the spy existed.
        if (port.InBufferCount() == 0 && !spy.wait(2000))
            break;
        bGot += port.Input();
    }
    return bGot;
}

/// Driver flags of a device that has them, recording what is asked of it.
class FakeDriverFlags : public SerialDriverFlags
{
public:
    bool bHasFlags = true;
    // With this set, write() still records the request but fails and leaves iFlags alone, like a
    // driver that denies the change.
    bool bRefusesWrites = false;
    int iFlags = 0x40; // some flag of the driver's own, to be kept
    QList<int> writes;

    bool read(int, int *flags) override
    {
        *flags = iFlags;
        return bHasFlags;
    }
    bool write(int, int flags) override
    {
        // Recorded before the refusal, so the list counts attempts and not successes.
        writes << flags;
        if (bRefusesWrites)
            return false;
        iFlags = flags;
        return true;
    }
};

// Appends one pin to the variable and keeps the earlier ones, giving for example
// COM3=/dev/pts/4:COM9=/tmp/x/ttyGone. The variable belongs to the whole process, so init() has to
// unset it or pins would pile up from test to test.
void addPin(int iNumber, const QString &szPath)
{
    QByteArray bValue = qgetenv("BRIX_SERIAL_PORTS");
    if (!bValue.isEmpty())
        bValue += ':';
    bValue += "COM" + QByteArray::number(iNumber) + '=' + QFile::encodeName(szPath);
    qputenv("BRIX_SERIAL_PORTS", bValue);
}

} // namespace

// Every test gets a fresh pseudo-terminal pinned as COM3. Some drive the component ZelnetPlusX
// directly, others go through the transport clsMSComm attached to it; m_pty stands for the device
// at the far end and shows what really reached the line.
class tst_SerialPort : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void bytesBothWays();
    void inputLenLimitsOneRead();
    void handlerMayWaitInsideOnComm();
    void farEndGoneClosesPort();
    void settingsReachTheLine_data();
    void settingsReachTheLine();
    void invalidSettingsRefused();
    void modemLinesMissingOnPty();
    void openFailureReasons();
    void busyDevice();
    void transportSelectsPorts();
    void transportSettingsKeepLines();
    void transportFixedMembers();
    void isMyCommPort_data();
    void isMyCommPort();
    void framingErrorReopens();
    void lowLatencyWhileOpen_data();
    void lowLatencyWhileOpen();

private:
    std::unique_ptr<PtyPair> m_pty;
};

// The name has to be set before the first init(), which clears the user store.
void tst_SerialPort::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetupTest"));
}

void tst_SerialPort::init()
{
    UserStore().clear();
    // The new pair is created before the old one is destroyed, so a port left over from the
    // previous test cannot share its terminal with this one.
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isValid());
    qunsetenv("BRIX_SERIAL_PORTS");
    addPin(3, m_pty->slavePath());
}

void tst_SerialPort::bytesBothWays()
{
    ZelnetPlusX port;
    port.setCommPort(3);
    port.setInputMode(1);
    port.setPortOpen(true);
    QVERIFY2(port.PortOpen(), qPrintable(port.LastError()));
    QVERIFY(port.CommID() >= 0);

    // The slave's line discipline doubles every 0xFF on the way in.
    const QByteArray bSent = awkwardBytes();
    QVERIFY(m_pty->write(bSent));
    QCOMPARE(receive(port, bSent.size()).toHex(' '), bSent.toHex(' '));
    QCOMPARE(port.CommEvent(), qint32(CommEvents::DataReceived));
    QCOMPARE(port.InBufferCount(), 0);

    // Output goes out as it is: FF is doubled on the way in, not on the way out, so the far end
    // must read exactly the bytes sent.
    port.Output(bSent);
    QCOMPARE(m_pty->read(bSent.size()).toHex(' '), bSent.toHex(' '));

    // Input waiting at close is gone; a closed port reads nothing.
    QVERIFY(m_pty->write("late"));
    // Wait until the bytes are really buffered; closing earlier would not show that close discards
    // them.
    QTRY_VERIFY(port.InBufferCount() > 0);
    port.setPortOpen(false);
    QCOMPARE(port.InBufferCount(), 0);
    QCOMPARE(port.Input(), QByteArray());
    QCOMPARE(port.CommID(), -1);
}

void tst_SerialPort::inputLenLimitsOneRead()
{
    ZelnetPlusX port;
    port.setCommPort(3);
    port.setPortOpen(true);
    QVERIFY(port.PortOpen());
    // The literal is split because A to F are hex digits and would otherwise be taken into the \x
    // escape.
    QVERIFY(m_pty->write("\xff" "ABCDEFG"));
    QTRY_COMPARE(port.InBufferCount(), 8);
    port.setInputLen(3);
    // Three of the eight bytes are taken, counted after un-escaping: the FF is one byte here
    // although it came over the line as two. Five stay for the next read.
    QCOMPARE(port.Input(), QByteArray("\xff" "AB"));
    QCOMPARE(port.InBufferCount(), 5);
    // Setting the count to 0 discards the waiting input.
    port.setInBufferCount(0);
    QCOMPARE(port.InBufferCount(), 0);
    port.setInputLen(0);
    QVERIFY(m_pty->write("HIJ"));
    QCOMPARE(receive(port, 3), QByteArray("HIJ"));
}

// The engine's receive handler may run a whole command (and so the event
// loop) inside OnComm; the answer must still arrive during that wait.
void tst_SerialPort::handlerMayWaitInsideOnComm()
{
    ZelnetPlusX port;
    port.setCommPort(3);
    port.setPortOpen(true);
    QVERIFY(port.PortOpen());
    QByteArray bNested;
    // Tells the outer call of the handler from those that arrive while it waits. The outer call
    // reads "ask", raises the depth to 1, writes "answer" and runs the event loop; the nested
    // calls collect the six bytes, in one piece or several, and the outer loop then ends.
    int iDepth = 0;
    connect(&port, &ZelnetPlusX::OnComm, this, [&] {
        const QByteArray bGot = port.Input();
        if (iDepth > 0) {
            bNested += bGot;
            return;
        }
        if (bGot != "ask")
            return;
        ++iDepth;
        QVERIFY(m_pty->write("answer"));
        // Bounds the wait, so that a lost signal fails the comparison below and does not hang the
        // test.
        QDeadlineTimer deadline(2000);
        // Like the engine: only OnComm tells that the answer came.
        while (bNested.size() < 6 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        --iDepth;
    });
    QVERIFY(m_pty->write("ask"));
    QTRY_COMPARE(bNested, QByteArray("answer"));
}

void tst_SerialPort::farEndGoneClosesPort()
{
    ZelnetPlusX port;
    port.setCommPort(3);
    port.setPortOpen(true);
    QVERIFY(port.PortOpen());
    // Destroying the pair closes the master side. No call is made on the port: it has to notice
    // the hangup while QTRY_VERIFY runs the event loop, close itself and leave a reason.
    m_pty.reset(); // the reader process ends
    QTRY_VERIFY(!port.PortOpen());
    QVERIFY2(port.LastError().contains("closed"), qPrintable(port.LastError()));
}

void tst_SerialPort::settingsReachTheLine_data()
{
    QTest::addColumn<QString>("settings");
    // The normalised form: omitted parts are filled in as N,8,1 and the parity letter is raised to
    // upper case.
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflagBits"); // CSIZE | PARENB | CSTOPB as set
    // A pty is always 8 bits without parity; other framings are refused below.
    QTest::newRow("19200") << "19200,N,8,1" << "19200,N,8,1" << 19200u << uint(CS8);
    QTest::newRow("14400, not in the standard table") << "14400" << "14400,N,8,1" << 14400u << uint(CS8);
    QTest::newRow("2400 two stop bits") << "2400,n,8,2" << "2400,N,8,2" << 2400u << uint(CS8 | CSTOPB);
}

void tst_SerialPort::settingsReachTheLine()
{
    QFETCH(QString, settings);
    QFETCH(QString, readBack);
    QFETCH(uint, speed);
    QFETCH(uint, cflagBits);

    // Settings made before opening are applied by the open, later ones to the running line; both
    // ways must end in the same line state. The port lives inside the loop, so the first one has
    // released the device before the second opens it.
    for (bool bBeforeOpen : {true, false}) {
        ZelnetPlusX port;
        port.setCommPort(3);
        if (bBeforeOpen)
            port.setSettings(settings);
        port.setPortOpen(true);
        QVERIFY2(port.PortOpen(), qPrintable(port.LastError()));
        if (!bBeforeOpen)
            port.setSettings(settings);
        QCOMPARE(port.Settings(), readBack);
        QVERIFY(port.LastError().isEmpty());

        // termios2 carries the speed as a plain number, which makes a rate such as 14400 readable
        // although it has no constant of its own.
        struct termios2 tio {};
        QVERIFY(m_pty->termios(tio));
        QCOMPARE(uint(tio.c_ospeed), speed);
        QCOMPARE(uint(tio.c_ispeed), speed);
        QCOMPARE(uint(tio.c_cflag & (CSIZE | PARENB | CSTOPB)), cflagBits);
        // Errors must stay visible after every parity change.
        QVERIFY(tio.c_iflag & PARMRK);
        // Without INPCK the input parity check is off, and PARMRK would have no parity errors to
        // mark.
        QVERIFY(tio.c_iflag & INPCK);
        // Each of these would hide or alter what the decoder needs: IGNPAR drops damaged bytes,
        // ISTRIP cuts FF down to 7F, and the break flags keep a break from arriving as FF 00 00.
        QVERIFY(!(tio.c_iflag & (IGNPAR | ISTRIP | IGNBRK | BRKINT)));

        // Data with 0xFF still passes after the change.
        QVERIFY(m_pty->write("\xff\x01\xff"));
        // The line delivers these three bytes as the five bytes FF FF 01 FF FF, so a wrong flag
        // would show here as extra or missing data.
        QCOMPARE(receive(port, 3), QByteArray("\xff\x01\xff"));
    }
}

void tst_SerialPort::invalidSettingsRefused()
{
    ZelnetPlusX port;
    // In turn: nothing, no number, an unknown parity letter, nine data bits, three stop bits, a
    // fifth part and a negative speed. The port is closed, so the text alone is judged, and the
    // default must survive each attempt.
    for (const char *szBad : {"", "fast", "9600,X,8,1", "9600,N,9,1", "9600,N,8,3", "9600,N,8,1,1", "-5"}) {
        port.setSettings(QString::fromLatin1(szBad));
        QCOMPARE(port.Settings(), QStringLiteral("19200,N,8,1"));
        QVERIFY2(port.LastError().contains("19200,N,8,1"), szBad); // names a valid form
    }
    // A partial form is valid: the missing data and stop bits become 8 and 1.
    port.setSettings("4800,s");
    QCOMPARE(port.Settings(), QStringLiteral("4800,S,8,1"));

    // What the device will not do is refused, and the line stays as it was.
    port.setSettings("4800,N,8,1");
    port.setCommPort(3);
    port.setPortOpen(true);
    QVERIFY(port.PortOpen());
    // Both strings also ask for 9600, a speed the line could take. That the line still runs at
    // 4800 afterwards shows that a refused setting is undone as a whole, not just in its framing.
    for (const char *szFraming : {"9600,E,8,1", "9600,N,7,1"}) {
        port.setSettings(QString::fromLatin1(szFraming));
        QVERIFY2(port.LastError().contains("does not accept"), qPrintable(port.LastError()));
        QCOMPARE(port.Settings(), QStringLiteral("4800,N,8,1"));
        struct termios2 tio {};
        QVERIFY(m_pty->termios(tio));
        QCOMPARE(uint(tio.c_ospeed), 4800u);
        QCOMPARE(uint(tio.c_cflag & (CSIZE | PARENB)), uint(CS8));
        QVERIFY(tio.c_iflag & PARMRK);
    }
    QVERIFY(port.PortOpen());

    // Opening with a framing the device refuses fails with the reason.
    port.setPortOpen(false);
    // While closed there is no device to ask, so this is accepted as well-formed; the refusal
    // comes with the open.
    port.setSettings("9600,O,8,1");
    port.setPortOpen(true);
    QVERIFY(!port.PortOpen());
    QVERIFY(port.LastError().contains("9600,O,8,1"));
}

void tst_SerialPort::modemLinesMissingOnPty()
{
    ZelnetPlusX port;
    port.setCommPort(3);
    port.setDTREnable(true);
    port.setRTSEnable(true);
    port.setPortOpen(true);
    QVERIFY(port.PortOpen());
    // Left different on purpose: DTR off and RTS on, so the values read back below cannot be a
    // common default or each other's.
    port.setDTREnable(false);
    port.setRTSEnable(true);
    port.setHandShaking(ZelnetPlusX::HandshakeRTS);
    port.setHandShaking(ZelnetPlusX::HandshakeNone);

    // A pty has no modem lines: they read as absent and the port stays up.
    QVERIFY(port.PortOpen());
    // DTR and RTS are outputs and read back as last requested, even though the terminal has no
    // such lines. CTS, DSR and CD are inputs and read as off.
    QCOMPARE(port.DTREnable(), false);
    QCOMPARE(port.RTSEnable(), true);
    QCOMPARE(port.CTSHolding(), false);
    QCOMPARE(port.DSRHolding(), false);
    QCOMPARE(port.CDHolding(), false);
    QVERIFY(port.LastError().isEmpty());
    QVERIFY(m_pty->write("ok"));
    QCOMPARE(receive(port, 2), QByteArray("ok"));
}

void tst_SerialPort::openFailureReasons()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // This path is pinned but the file is not created, so the name resolves and the open itself
    // has to fail.
    addPin(9, dir.filePath("ttyGone"));
    const QString szLocked = dir.filePath("ttyLocked");
    {
        QFile f(szLocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // With all permission bits gone, the open is refused before it matters that this is a plain
    // file and not a terminal.
    QFile::setPermissions(szLocked, QFileDevice::Permissions());
    addPin(10, szLocked);

    ZelnetPlusX port;
    clsMSComm comm; // its open re-applies the settings: the reason must survive
    comm.Attach(&port, nullptr);
    // No pin or remembered device has this number, so the failure comes from the lookup and no
    // path is involved.
    comm.setCommPort("COM77");
    comm.setPortOpen(true);
    QVERIFY(!comm.PortOpen());
    QVERIFY2(port.LastError().contains("COM77: no such serial port"), qPrintable(port.LastError()));

    port.setCommPort(9);
    port.setPortOpen(true);
    QVERIFY(!port.PortOpen());
    QVERIFY2(port.LastError().contains("no such device"), qPrintable(port.LastError()));
    QVERIFY(port.LastError().contains("ttyGone"));

    // Root passes over permission bits. The skip stands here, after the other two reasons, so
    // those are still checked when running as root.
    if (::geteuid() == 0)
        QSKIP("root opens any file: the permission case cannot be shown");
    port.setCommPort(10);
    port.setPortOpen(true);
    QVERIFY(!port.PortOpen());
    QVERIFY2(port.LastError().contains("permission denied"), qPrintable(port.LastError()));
    QVERIFY(port.LastError().contains("only root can open"));
}

void tst_SerialPort::busyDevice()
{
    ZelnetPlusX first;
    first.setCommPort(3);
    first.setPortOpen(true);
    QVERIFY(first.PortOpen());
    ZelnetPlusX second;
    second.setCommPort(3);
    second.setPortOpen(true);
    // Whether a second open is refused depends on the system and the user, so success here is a
    // skip and not a failure.
    if (second.PortOpen())
        QSKIP("this system lets a second program open the device");
    QVERIFY2(second.LastError().contains("busy"), qPrintable(second.LastError()));
    // The refused attempt must not disturb the port that holds the device.
    QVERIFY(first.PortOpen());
}

void tst_SerialPort::transportSelectsPorts()
{
    ZelnetPlusX component;
    clsMSComm comm;
    comm.Attach(&component, nullptr);

    comm.setCommPort("7"); // a number selects directly
    QCOMPARE(comm.CommPort(), QStringLiteral("COM7"));
    comm.setCommPort("LPT1"); // neither a number nor COM: ignored
    QCOMPARE(comm.CommPort(), QStringLiteral("COM7"));

    const int iCount = comm.NumberOfCommPorts();
    QStringList names;
    for (int i = 0; i < iCount; ++i)
        names.append(comm.EnumCommPort(i));
    // Valid indexes run from 0 to the count less one; the first one past the end gives an empty
    // string.
    QCOMPARE(comm.EnumCommPort(iCount), QString());
    // Cutting five characters removes "/dev/", so /dev/pts/4 is listed as "COM3 (pts/4)". The
    // listed text can be handed straight back to setCommPort, as the next step does.
    const QString szListed = "COM3 (" + m_pty->slavePath().mid(5) + ")";
    QVERIFY2(names.contains(szListed), qPrintable(names.join(", ")));

    comm.setCommPort(szListed);
    QCOMPARE(comm.CommPort(), QStringLiteral("COM3"));
    comm.setPortOpen(true);
    QVERIFY(comm.PortOpen());

    comm.setCommPort("7"); // the component keeps an open port
    QVERIFY(comm.PortOpen());
    QCOMPARE(comm.CommPort(), QStringLiteral("COM3"));

    comm.setCommPort("COM12"); // a COM name closes the open port first
    QVERIFY(!comm.PortOpen());
    QCOMPARE(comm.CommPort(), QStringLiteral("COM12"));
}

void tst_SerialPort::transportSettingsKeepLines()
{
    ZelnetPlusX component;
    clsMSComm comm;
    comm.Attach(&component, nullptr);
    comm.setCommPort("COM3");
    comm.setSettings("19200,N,8,1");
    comm.setPortOpen(true);
    QVERIFY(comm.PortOpen());
    // One line on and one off, so that both a reset and a mix-up during the change of settings
    // would show.
    comm.setDTREnable(true);
    comm.setRTSEnable(false);

    comm.setSettings("9600");
    QCOMPARE(comm.Settings(), QStringLiteral("9600,N,8,1"));
    QCOMPARE(comm.DTREnable(), true);
    QCOMPARE(comm.RTSEnable(), false);
    struct termios2 tio {};
    QVERIFY(m_pty->termios(tio));
    QCOMPARE(uint(tio.c_ospeed), 9600u);

    // Reopening uses the remembered settings, whatever the component holds.
    comm.setPortOpen(false);
    // Changed on the component directly, past the transport. The open through comm has to
    // overwrite it with the 9600,N,8,1 it remembers.
    component.setSettings("2400,N,8,2");
    comm.setPortOpen(true);
    QVERIFY(comm.PortOpen());
    QCOMPARE(comm.Settings(), QStringLiteral("9600,N,8,1"));

    comm.setRThreshold(1);
    comm.setSThreshold(5);
    QCOMPARE(comm.RThreshold(), 1);
    QCOMPARE(comm.SThreshold(), 5);
}

void tst_SerialPort::transportFixedMembers()
{
    ZelnetPlusX component;
    clsMSComm comm;
    comm.Attach(&component, nullptr);
    comm.setBreak(true);
    comm.setEOFEnable(true);
    comm.setNullDiscard(true);
    comm.setParityReplace("?");
    // The setters above are accepted without effect; these properties keep their fixed values.
    QCOMPARE(comm.Break(), false);
    QCOMPARE(comm.EOFEnable(), false);
    QCOMPARE(comm.NullDiscard(), false);
    QCOMPARE(comm.ParityReplace(), QString());
    QCOMPARE(comm.IsPS2Port(), false);
    QCOMPARE(comm.EnumCommPortEx(0), QString());

    clsMSComm detached; // before Attach: defaults, no crash
    QCOMPARE(detached.Settings(), QStringLiteral("19200,N,8,1"));
    detached.setPortOpen(true);
    QVERIFY(!detached.PortOpen());
}

void tst_SerialPort::isMyCommPort_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("mine");
    QTest::newRow("COM3") << "COM3" << true;
    QTest::newRow("com3") << "com3" << true;
    QTest::newRow("listed form") << "Com3 (ttyUSB0)" << true;
    QTest::newRow("HID device") << "HID Brix7 #1" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_SerialPort::isMyCommPort()
{
    QFETCH(QString, name);
    QFETCH(bool, mine);
    // Nothing is attached: the answer comes from the name alone.
    clsMSComm comm;
    QCOMPARE(comm.IsMyCommPort(name), mine);
}

// A pty cannot produce a framing error, but with the slave's error marking
// switched off behind the component's back, the bytes FF 00 41 reach it as a
// marked damaged byte would.
void tst_SerialPort::framingErrorReopens()
{
    ZelnetPlusX component;
    clsMSCommEvent relay;
    clsMSComm comm;
    comm.Attach(&component, &relay);
    comm.setCommPort("COM3");
    // Not the default 19200, so reading 14400 back after the reopen proves that the remembered
    // settings were applied again.
    comm.setSettings("14400,N,8,1");
    comm.setPortOpen(true);
    QVERIFY(comm.PortOpen());

    QList<qint32> events;
    connect(&relay, &clsMSCommEvent::OnComm, this, [&events](clsIMScomm *oComm) {
        events.append(oComm->CommEvent());
        // Takes the waiting bytes out, so that what arrives later is reported as new input.
        if (oComm->CommEvent() == CommEvents::DataReceived)
            oComm->CommInput();
    });

    struct termios2 tio {};
    QVERIFY(m_pty->termios(tio));
    tio.c_iflag &= ~tcflag_t(PARMRK);
    QVERIFY(m_pty->setTermios(tio));
    // Without marking, these four bytes pass unchanged: 41 is data, and FF 00 42 reads as an error
    // mark whose damaged byte is 42. The length is given because of the zero.
    QVERIFY(m_pty->write(QByteArray("\x41\xff\x00\x42", 4)));
    QTRY_VERIFY(events.contains(CommEvents::FramingError));
    QCOMPARE(events.first(), qint32(CommEvents::DataReceived)); // the good byte first

    QVERIFY(comm.PortOpen());
    QCOMPARE(comm.Settings(), QStringLiteral("14400,N,8,1"));
    QVERIFY(m_pty->termios(tio));
    QVERIFY(tio.c_iflag & PARMRK); // the reopen restored the marking
    QCOMPARE(uint(tio.c_ospeed), 14400u);

    // With marking back on, the line doubles this FF and it arrives as one data byte. Were it
    // still off, a lone FF would be held as the start of a mark and no event would come.
    events.clear();
    QVERIFY(m_pty->write("\xff"));
    QTRY_COMPARE(events, QList<qint32>{CommEvents::DataReceived});
}

// The event loop of a QCoreApplication is enough for the signals, the spies and the QTRY macros
// used here.
QTEST_GUILESS_MAIN(tst_SerialPort)
void tst_SerialPort::lowLatencyWhileOpen_data()
{
    QTest::addColumn<bool>("hasFlags");
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<bool>("alreadyLow");
    QTest::addColumn<int>("writesWhileOpen");
    // Counted from the open, not from the close. In the first row, the open writes the flags with
    // the low-latency bit added and the close writes the old 0x40 back, making 1 and then 2. In
    // the refused row the one failed request is all there is, since nothing changed.
    QTest::addColumn<int>("writesAfterClose");
    QTest::newRow("asked for and put back") << true << false << false << 1 << 2;
    QTest::newRow("already low: left alone") << true << false << true << 0 << 0;
    QTest::newRow("no driver flags (a pty)") << false << false << false << 0 << 0;
    QTest::newRow("refused: nothing to put back") << true << true << false << 1 << 1;
}

// Through the component's seam to the driver: the kernel's own flags exist
// only on real serial hardware, a pseudo-terminal has none.
void tst_SerialPort::lowLatencyWhileOpen()
{
    QFETCH(bool, hasFlags);
    QFETCH(bool, refuses);
    QFETCH(bool, alreadyLow);
    QFETCH(int, writesWhileOpen);
    QFETCH(int, writesAfterClose);
    const int low = LowLatencyRequest::kLowLatencyFlag;
    // Declared before the port and so destroyed after it: the port's destructor still writes to
    // this object.
    FakeDriverFlags driver;
    driver.bHasFlags = hasFlags;
    driver.bRefusesWrites = refuses;
    if (alreadyLow)
        driver.iFlags |= low;
    const int before = driver.iFlags;
    {
        ZelnetPlusX port;
        port.setDriverFlags(driver);
        port.setCommPort(3);
        port.setPortOpen(true);
        QVERIFY2(port.PortOpen(), qPrintable(port.LastError()));
        QVERIFY(port.LastError().isEmpty());
        QCOMPARE(driver.writes.size(), writesWhileOpen);
        // The request must add its bit to the driver's own flags and not replace them.
        if (writesWhileOpen > 0)
            QCOMPARE(driver.writes.first(), before | low);
        port.setPortOpen(false);
        QCOMPARE(driver.writes.size(), writesAfterClose);
        QCOMPARE(driver.iFlags, before);

        // Dropped while open: the destructor puts the flags back too.
        driver.writes.clear();
        // The second open has to ask again, and leaving the block takes the place of the close.
        // With the list emptied, the same total is expected as before.
        port.setPortOpen(true);
        QVERIFY(port.PortOpen());
    }
    QCOMPARE(driver.writes.size(), writesAfterClose);
    QCOMPARE(driver.iFlags, before);

    // The kernel's own request on a pseudo-terminal is refused quietly.
    ZelnetPlusX real;
    // No fake is set here, so the default access to the driver is used. The port above is
    // destroyed by now, which leaves COM3 free to open.
    real.setCommPort(3);
    real.setPortOpen(true);
    QVERIFY2(real.PortOpen(), qPrintable(real.LastError()));
    QVERIFY(real.LastError().isEmpty());
}

#include "tst_serial_port.moc"
