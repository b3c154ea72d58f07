// SPDX-License-Identifier: Apache-2.0
// The reader commands end to end: the engine on its own serial transport,
// through a real pseudo-terminal, to the simulated reader at 19200 baud.
#include <memory>

#include <QSignalSpy>
#include <QTest>

#include "SimReaderProcess.h"
#include "protocol/ucCOMM.h"
#include "transport/TransportFactory.h"

// Drives ucCOMM through reads, writes, dumps and card input against a simulator process, and
// compares the results with what the simulator holds. init creates the simulator object for each
// test; the test starts it through connectReader, which also builds and opens the engine, and
// cleanup takes both down. Faults are chosen by flags at the start, so a test names them before it
// sends anything.
class tst_EnginePty : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void versionPollReadWrite();
    void eepromBusyIsRetried();
    void refusalIsNotRetried();
    void dumpEqual();
    void dumpDifferent();
    void wrongBaudRateGetsNoAnswer();
    void cardArrivesAsEvents();

private:
    /// Starts the reader with `flags` and opens COM1 on it at `baud`.
    bool connectReader(const QStringList &flags = {}, int baud = 19200);

    // Declared before the engine because members are destroyed in reverse order, so the engine
    // goes while its simulator still exists.
    std::unique_ptr<SimReaderProcess> m_sim;
    std::unique_ptr<ucCOMM> m_engine;
};

namespace {

QStringList lines(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace

void tst_EnginePty::init()
{
    m_sim = std::make_unique<SimReaderProcess>();
}

void tst_EnginePty::cleanup()
{
    // The engine goes first, while the simulator still holds the other end of its port. QtTest
    // calls cleanup after a failed test as well.
    m_engine.reset();
    m_sim.reset();
}

// The order counts: the simulator has to run before its port can be exposed, and the port name and
// line settings are in place before the port is opened.
bool tst_EnginePty::connectReader(const QStringList &flags, int baud)
{
    if (!m_sim->start(flags)) {
        qWarning("brix-sim did not start: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    SimReaderProcess::exposePorts({m_sim.get()});
    m_engine = std::make_unique<ucCOMM>(TransportFactory::Platform());
    m_engine->CommandInterval = 8;
    m_engine->setMSCommMode(false);
    m_engine->setCommPort(QStringLiteral("COM1"));
    // Gives 19200,N,8,1 by default: the rate, no parity, eight data bits and one stop bit.
    m_engine->setSettings(QStringLiteral("%1,N,8,1").arg(baud));
    m_engine->setPortOpen(true);
    return m_engine->PortOpen();
}

void tst_EnginePty::versionPollReadWrite()
{
    QVERIFY(connectReader());
    QCOMPARE(m_engine->GetVersion(), QStringLiteral("ROM-K4410,V1.02R002"));
    QCOMPARE(m_engine->Polling(0, true), QStringLiteral("Brix7,Dual Reader"));
    QCOMPARE(m_engine->AutoScanReceive(), QStringLiteral("Brix7,Dual Reader"));

    QVERIFY(m_engine->SetRegister(16, 0x3F));
    // Register 300 is 0x12C and does not fit in two hex digits, so it covers the longer address
    // form, while 16 covers the short one.
    QVERIFY(m_engine->SetRegister(300, 0x01));
    QCOMPARE(m_sim->registerValue(16), 0x3F);
    QCOMPARE(m_sim->registerValue(300), 0x01);

    QVERIFY(m_sim->setRegister(17, 0xA5));
    quint8 value = 0;
    QVERIFY(m_engine->GetRegister(17, value));
    QCOMPARE(value, quint8(0xA5));
    QVERIFY(m_engine->GetRegister(300, value));
    QCOMPARE(value, quint8(0x01));

    QByteArray run(3, '\0');
    QVERIFY(m_engine->GetRegisterEx(16, run));
    // Registers 16 to 18 in one read: 3F was written by the engine, A5 was set in the simulator,
    // and FF is what register 18 holds untouched.
    QCOMPARE(run, QByteArray::fromHex("3FA5FF"));
}

void tst_EnginePty::eepromBusyIsRetried()
{
    QVERIFY(connectReader({QStringLiteral("--fault"), QStringLiteral("n07-first-write")}));
    QSignalSpy error(m_engine.get(), &ucCOMM::OnError);
    QVERIFY(m_engine->SetRegister(16, 0x12));
    // The N07 is reported once although SetRegister succeeds in the end, so OnError alone does not
    // mean that the operation failed.
    QCOMPARE(lines(error), QStringList{QStringLiteral("SetRegister - Reg=16, Err=N07")});
    // The simulator lists a single write, so the refused attempt did not count as one.
    QCOMPARE(m_sim->writes(), QList<int>{16});
    QCOMPARE(m_sim->registerValue(16), 0x12);
}

void tst_EnginePty::refusalIsNotRetried()
{
    QVERIFY(connectReader({QStringLiteral("--fault"), QStringLiteral("n05")}));
    QSignalSpy error(m_engine.get(), &ucCOMM::OnError);
    quint8 value = 0x77;
    QVERIFY(!m_engine->GetRegister(16, value));
    // A failed read leaves the caller's variable as it was. The odd start value 0x77 makes a
    // change visible.
    QCOMPARE(value, quint8(0x77));
    QVERIFY(!m_engine->SetRegister(16, 0x12));
    QCOMPARE(lines(error), (QStringList{QStringLiteral("GetRegister - Reg=16, Err=N05"),
                                        QStringLiteral("SetRegister - Reg=16, Err=N05")}));
    QVERIFY(m_sim->writes().isEmpty());
}

void tst_EnginePty::dumpEqual()
{
    QVERIFY(connectReader());
    // Covers both ends of the 512 registers and one in between. The values 02 and 0D are also the
    // bytes that open and end a frame, and here they must come through as data.
    QVERIFY(m_sim->setRegister(0, 0x00));
    QVERIFY(m_sim->setRegister(255, 0x02));
    QVERIFY(m_sim->setRegister(511, 0x0D));
    QSignalSpy difference(m_engine.get(), &ucCOMM::OnDumpDifference);
    QByteArray buffer(512, '\0');
    QVERIFY(m_engine->Dump(buffer));
    QCOMPARE(buffer, m_sim->registers());
    QCOMPARE(difference.count(), 0);
    // The line is clean afterwards: the next command gets its answer.
    QCOMPARE(m_engine->GetVersion(), QStringLiteral("ROM-K4410,V1.02R002"));
}

void tst_EnginePty::dumpDifferent()
{
    QVERIFY(connectReader({QStringLiteral("--fault"), QStringLiteral("dump-differ=100")}));
    QList<qint32> offsets;
    connect(m_engine.get(), &ucCOMM::OnDumpDifference, this,
            [&offsets](qint32 lOffset, bool &) { offsets << lOffset; });
    QByteArray buffer(512, '\0');
    // Dump returns false for a single difference, but the buffer is still filled and matches the
    // simulator's registers.
    QVERIFY(!m_engine->Dump(buffer));
    QCOMPARE(offsets, QList<qint32>{100});
    QCOMPARE(buffer, m_sim->registers());
}

void tst_EnginePty::wrongBaudRateGetsNoAnswer()
{
    QVERIFY(connectReader({}, 9600));
    QCOMPARE(m_engine->GetVersion(), QString());
    QVERIFY(m_engine->IsTimeout());
    // Changes the rate on the open port. It takes effect at once, with no need to close and
    // reopen.
    m_engine->setBaudRate(19200);
    QCOMPARE(m_engine->BaudRate(), 19200);
    QCOMPARE(m_engine->GetVersion(), QStringLiteral("ROM-K4410,V1.02R002"));
}

void tst_EnginePty::cardArrivesAsEvents()
{
    QVERIFY(connectReader());
    QString digits;
    QSignalSpy packet(m_engine.get(), &ucCOMM::OnPacket);
    connect(m_engine.get(), &ucCOMM::OnChar, this, [&digits](quint8 b) {
        // The LF behind the CR also arrives as a char, before or after the checks below run, so it
        // is left out of the digits.
        if (b != '\n')
            digits += QChar(b);
    });
    QVERIFY(m_sim->presentCard(1, QStringLiteral("12345678")));
    QTRY_COMPARE(packet.count(), 1);
    // The digits come through OnChar, and the packet marks the CR, code 13, that ends the card's
    // line.
    QCOMPARE(packet.at(0).at(1).toInt(), 13);
    QCOMPARE(digits, QStringLiteral("12345678"));
}

QTEST_GUILESS_MAIN(tst_EnginePty)
#include "tst_engine_pty.moc"
