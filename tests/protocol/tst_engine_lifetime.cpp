// SPDX-License-Identifier: Apache-2.0
// Deleting the engine from inside each kind of wait, as a window that closes
// or a device that vanishes does: the operation fails, and nothing touches
// the freed engine (run under AddressSanitizer to see that).
#include <memory>

#include <QTemporaryDir>
#include <QtTest>

#include "SimReaderProcess.h"
#include "hid/Plexio.h"
#include "protocol/ucCOMM.h"
#include "reader/modBrix7.h"
#include "transport/TransportFactory.h"

namespace {
// Names the operation during which the engine is deleted. deleteDuringWait derives from it the
// transport, whether the reader stays silent, and the call to make. A new value needs a row and a
// case there, and gets a silent serial reader unless the conditions are extended.
enum class Wait {
    SerialResponse, RegisterRead, Dump, QuickRead, Settle, CardPause, Scan,
    HidResponse, HidTransaction, PacketHandler,
};
} // namespace
// Lets QtTest keep a Wait in a data column and fetch it again. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Wait)

class tst_EngineLifetime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deleteDuringWait_data();
    void deleteDuringWait();

private:
    bool startSerial(const QStringList &flags);
    bool startHid(const QStringList &flags);

    QTemporaryDir m_dir;
    std::unique_ptr<SimReaderProcess> m_sim;
    ucCOMM *m_engine = nullptr; // deleted by the test's timer
};

// The simulator must be running and its port exposed before COM1 is opened on it. False means that
// it did not start or that the port did not open.
bool tst_EngineLifetime::startSerial(const QStringList &flags)
{
    m_sim = std::make_unique<SimReaderProcess>();
    if (!m_sim->start(QStringList{QStringLiteral("--no-pace")} + flags))
        return false;
    SimReaderProcess::exposePorts({m_sim.get()});
    m_engine = new ucCOMM(TransportFactory::Platform());
    m_engine->setMSCommMode(false);
    m_engine->setCommPort(QStringLiteral("COM1"));
    m_engine->setPortOpen(true);
    return m_engine->PortOpen();
}

bool tst_EngineLifetime::startHid(const QStringList &flags)
{
    m_sim = std::make_unique<SimReaderProcess>();
    const QString socket = m_dir.filePath(QStringLiteral("module.sock"));
    if (!m_sim->start(QStringList{QStringLiteral("--hid"), socket, QStringLiteral("--no-pace")} + flags))
        return false;
    // Tells the transport where the simulator's socket is, in the file system's own encoding, and
    // is set before the transports are created.
    qputenv("PLEXIO_SIM", QFile::encodeName(socket));
    m_engine = new ucCOMM(TransportFactory::Platform());
    m_engine->setMSCommMode(false);
    m_engine->setCommPort(QStringLiteral("HID1"));
    m_engine->setPortOpen(true);
    return m_engine->PortOpen();
}

void tst_EngineLifetime::deleteDuringWait_data()
{
    QTest::addColumn<Wait>("wait");
    QTest::newRow("serial response") << Wait::SerialResponse;
    QTest::newRow("register-by-register read") << Wait::RegisterRead;
    QTest::newRow("dump") << Wait::Dump;
    QTest::newRow("quick read") << Wait::QuickRead;
    QTest::newRow("port settle") << Wait::Settle;
    QTest::newRow("card query pause") << Wait::CardPause;
    QTest::newRow("scan") << Wait::Scan;
    QTest::newRow("HID response") << Wait::HidResponse;
    QTest::newRow("HID transaction") << Wait::HidTransaction;
    QTest::newRow("packet handler, no wait") << Wait::PacketHandler;
}

void tst_EngineLifetime::deleteDuringWait()
{
    QFETCH(Wait, wait);
    const QStringList silent{QStringLiteral("--fault"), QStringLiteral("silent")};
    const bool bHid = wait == Wait::HidResponse || wait == Wait::HidTransaction;
    // A silent reader keeps an operation waiting until the deletion comes. The card pause needs a
    // reader that answers, and the packet handler needs one that sends a card line.
    const bool bSilent =
        wait != Wait::Settle && wait != Wait::CardPause && wait != Wait::PacketHandler;
    QVERIFY(bHid ? startHid(bSilent ? silent : QStringList{})
                 : startSerial(bSilent ? silent : QStringList{}));
    // Turns null when the engine is destroyed. m_engine dangles from then on, so the test asks
    // this pointer whether the engine is gone.
    QPointer<ucCOMM> watch(m_engine);
    // The timer fires in the event loop that the waiting operation runs. Its context is the test,
    // so it does not depend on the engine.
    const auto deleteIn = [this](int ms) {
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [this] { delete m_engine; });
    };
    modBrix7 brix;
    brix.InitBrix7(m_engine, {});

    bool bSucceeded = true;
    switch (wait) {
    case Wait::SerialResponse:
    case Wait::HidResponse:
        deleteIn(100);
        // The engine is expected to be gone when the call returns, so only the returned string is
        // looked at.
        bSucceeded = !m_engine->GetVersion().isEmpty();
        break;
    case Wait::RegisterRead:
    case Wait::QuickRead: {
        deleteIn(wait == Wait::QuickRead ? 300 : 100);
        ReaderSettings settings;
        bSucceeded = brix.GetBrixInfo(settings, wait == Wait::QuickRead);
        break;
    }
    case Wait::Dump: {
        deleteIn(300);
        QByteArray buffer(512, '\0');
        bSucceeded = m_engine->Dump(buffer);
        break;
    }
    case Wait::Settle:
        deleteIn(10); // the 50 ms pause after closing
        m_engine->setPortOpen(false);
        bSucceeded = false;
        break;
    case Wait::CardPause:
        // No card: "AFF", then 50 ms before the query is sent again.
        connect(m_engine, &ucCOMM::OnMonitorData, this, [&, bArmed = true](bool bIn) mutable {
            // Acts on the first received data only: exchange returns true once and leaves false
            // behind. The 20 ms then fall inside the 50 ms pause.
            if (bIn && std::exchange(bArmed, false))
                deleteIn(20);
        });
        bSucceeded = brix.ReadCard(true).ok();
        break;
    case Wait::Scan:
        deleteIn(700);
        bSucceeded = m_engine->AutoScan(QStringLiteral("Brix*"), true, QStringLiteral("2400,4800,9600"));
        break;
    case Wait::PacketHandler:
        // Deleted by a handler of the receive path itself: a card's line
        // arrives while nothing waits.
        connect(m_engine, &ucCOMM::OnPacket, this, [this] { delete m_engine; });
        QVERIFY(m_sim->presentCard(1, QStringLiteral("12345678")));
        // No call gives a result here, so false satisfies the shared check. The card line comes in
        // while QTRY_VERIFY below processes events.
        bSucceeded = false;
        break;
    case Wait::HidTransaction: {
        deleteIn(100);
        QString reply;
        // Plexio is a child of the engine, so deleting the engine destroys it too, in the middle
        // of its own call.
        bSucceeded = m_engine->findChild<Plexio *>()->SendHIDZelnetCmd(QStringLiteral("V"), false, reply, false);
        break;
    }
    }
    QVERIFY(!bSucceeded);
    // Keeps processing events until the deletion has happened, for a case whose call returns
    // before it.
    QTRY_VERIFY(watch.isNull());
    m_engine = nullptr;
    // The module keeps working without the engine.
    QCOMPARE(brix.EepromTest(), modBrix7::EepromResult::Failed);
    m_sim.reset();
}

QTEST_GUILESS_MAIN(tst_EngineLifetime)
#include "tst_engine_lifetime.moc"
