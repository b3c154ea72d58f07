// SPDX-License-Identifier: Apache-2.0
// The engine over the HID transport, through the port registry, the HID
// library and the simulated interface module with the simulated reader behind
// it: the same commands as over the serial line.
#include <memory>

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "SimReaderProcess.h"
#include "hid/Plexio.h"
#include "hid/modPlex.h"
#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
#include "transport/TransportFactory.h"
#include "transport/clsCommPorts.h"
#include "transport/clsPlexComm.h"

namespace {
const QString kDisplayName = QStringLiteral("HID1 (Brix7 USB Module Kavo)");
}

class tst_HidEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void mergedPortList();
    void commandsOverHid();
    void moduleRateFollowsSettings();
    void lateModuleReplyIsDropped();
    void queuedChannelEventsOfTransactionsAreDropped();
    void cancelledDumpLeavesNextDumpWhole();

private:
    /// Starts the module with `flags` and builds the engine, whose own HID
    /// transport sits after the serial one.
    bool startModule(const QStringList &flags = {});
    QString hidState(const QString &key);

    QTemporaryDir m_dir;
    std::unique_ptr<SimReaderProcess> m_serial;
    std::unique_ptr<SimReaderProcess> m_module;
    std::unique_ptr<ucCOMM> m_engine;
};

void tst_HidEngine::init()
{
    modPlex::SetDeviceNameFormat(QLatin1String(EngineSetup::kDeviceNameFormat));
    m_module = std::make_unique<SimReaderProcess>();
}

void tst_HidEngine::cleanup()
{
    m_engine.reset();
    m_module.reset();
    m_serial.reset();
    modPlex::SetDeviceNameFormat(QString());
}

bool tst_HidEngine::startModule(const QStringList &flags)
{
    const QString socket = m_dir.filePath(QStringLiteral("module.sock"));
    if (!m_module->start(QStringList{QStringLiteral("--hid"), socket, QStringLiteral("--no-pace")}
                         + flags)) {
        qWarning("brix-sim did not start: %s", qPrintable(m_module->errorString()));
        return false;
    }
    qputenv("PLEXIO_SIM", QFile::encodeName(socket));
    m_engine = std::make_unique<ucCOMM>(TransportFactory::Platform());
    m_engine->CommandInterval = EngineSetup::kCommandInterval;
    m_engine->setMSCommMode(false);
    return m_engine->findChild<Plexio *>()->IsLibraryLoaded();
}

QString tst_HidEngine::hidState(const QString &key)
{
    const QString state = m_module->command(QStringLiteral("hid-state"));
    for (const QString &field : state.split(QLatin1Char(' '))) {
        if (field.startsWith(key + QLatin1Char('=')))
            return field.mid(key.size() + 1);
    }
    return QString();
}

void tst_HidEngine::mergedPortList()
{
    m_serial = std::make_unique<SimReaderProcess>();
    QVERIFY2(m_serial->start(), qPrintable(m_serial->errorString()));
    SimReaderProcess::exposePorts({m_serial.get()});
    QVERIFY(startModule());
    clsIMScomm *ports = m_engine->CommPorts();
    const qint32 n = ports->NumberOfCommPorts();
    QStringList names;
    for (qint32 i = 0; i < n; ++i)
        names << ports->EnumCommPort(i);
    // Serial ports first, then the HID device.
    QVERIFY2(names.size() >= 2, qPrintable(names.join(',')));
    for (qsizetype i = 0; i + 1 < names.size(); ++i)
        QVERIFY2(names.at(i).startsWith(QLatin1String("COM")), qPrintable(names.join(',')));
    QCOMPARE(names.last(), kDisplayName);
    QVERIFY(m_engine->CommPorts()->IsAttachedPort(kDisplayName));
}

void tst_HidEngine::commandsOverHid()
{
    QVERIFY(startModule());
    m_engine->setCommPort(kDisplayName);
    QCOMPARE(m_engine->CommPort(), kDisplayName);
    m_engine->setPortOpen(true);
    QVERIFY(m_engine->PortOpen());
    // While the tool holds the module its output goes to the serial side.
    QCOMPARE(hidState(QStringLiteral("direct")), QStringLiteral("5"));

    QCOMPARE(m_engine->GetVersion(), QStringLiteral("ROM-K4410,V1.02R002"));
    QCOMPARE(m_engine->Polling(0, true), QStringLiteral("Brix7,Dual Reader"));
    QVERIFY(m_module->setRegister(17, 0xA5));
    quint8 value = 0;
    QVERIFY(m_engine->GetRegister(17, value));
    QCOMPARE(value, quint8(0xA5));
    QVERIFY(m_engine->SetRegister(300, 0x01));
    QCOMPARE(m_module->registerValue(300), 0x01);

    QVERIFY(m_module->setRegister(255, 0x02));
    QVERIFY(m_module->setRegister(511, 0x0D));
    QByteArray buffer(512, '\0');
    QVERIFY(m_engine->Dump(buffer));
    QCOMPARE(buffer, m_module->registers());
    QCOMPARE(m_engine->GetVersion(), QStringLiteral("ROM-K4410,V1.02R002"));

    // Closing hands the module its own directions back.
    m_engine->setPortOpen(false);
    QVERIFY(!m_engine->PortOpen());
    QCOMPARE(hidState(QStringLiteral("direct")), hidState(QStringLiteral("default")));
}

void tst_HidEngine::moduleRateFollowsSettings()
{
    QVERIFY(startModule({QStringLiteral("--baud"), QStringLiteral("9600")}));
    m_engine->setCommPort(QStringLiteral("HID1"));
    m_engine->setPortOpen(true);
    QVERIFY(m_engine->PortOpen());
    QCOMPARE(hidState(QStringLiteral("baud")), QStringLiteral("19200"));
    QVERIFY(m_engine->GetVersion().isEmpty()); // the reader does not hear 19200

    m_engine->setBaudRate(9600);
    QCOMPARE(hidState(QStringLiteral("baud")), QStringLiteral("9600"));
    QCOMPARE(m_engine->BaudRate(), 9600);
    QCOMPARE(m_engine->GetVersion(), QStringLiteral("ROM-K4410,V1.02R002"));
}

void tst_HidEngine::lateModuleReplyIsDropped()
{
    // Direction byte 3: serial and PS/2 on, HID extension off.
    QVERIFY(startModule({QStringLiteral("--direct"), QStringLiteral("3")}));
    m_engine->setCommPort(QStringLiteral("HID1"));
    m_engine->setPortOpen(true);
    QVERIFY(m_engine->PortOpen());
    Plexio *plexio = m_engine->findChild<Plexio *>();

    // The baud command's ACK comes after its 1000 ms limit, before the reply
    // to the command after it: it must not answer that one (an ACK without
    // payload would leave the directions as they were).
    QVERIFY(m_module->setFault(QStringLiteral("slow-reply=1100")));
    QVERIFY(!plexio->SetHIDBaudrate(9600));
    qint32 serial = -1, ps2 = -1, hidEx = -1;
    if (plexio->GetKavoDefaultIODirect(serial, ps2, hidEx))
        QCOMPARE((QList<qint32>{serial, ps2, hidEx}), (QList<qint32>{1, 1, 0}));
    QVERIFY(m_module->setFault(QStringLiteral("slow-reply=1100"), false));
    QVERIFY(plexio->GetKavoDefaultIODirect(serial, ps2, hidEx));
    QCOMPARE((QList<qint32>{serial, ps2, hidEx}), (QList<qint32>{1, 1, 0}));
    QVERIFY(!plexio->GetHIDVersion().isEmpty());
}

void tst_HidEngine::queuedChannelEventsOfTransactionsAreDropped()
{
    QVERIFY(startModule());
    m_engine->setCommPort(QStringLiteral("HID1"));
    m_engine->setPortOpen(true);
    QVERIFY(m_engine->PortOpen());
    Plexio *plexio = m_engine->findChild<Plexio *>();
    int controlEvents = 0;
    connect(plexio, &Plexio::OnPlexProc, this, [&](qint32 wParam) {
        if (wParam == Plexio::EvCtrlArrived)
            ++controlEvents;
    });
    // A busy event loop: the waits see the reply bytes before the library's
    // notification of them has reached this thread.
    QTimer busy;
    busy.setInterval(0);
    busy.start();
    for (int i = 0; i < 50; ++i) {
        QVERIFY(!plexio->GetHIDVersion().isEmpty());
        QTest::qWait(2); // the notifications still queued land now
    }
    busy.stop();
    QTest::qWait(50);
    QCOMPARE(controlEvents, 0);

    // Outside a transaction the same notification is raised.
    plexio->ControlOutput(QByteArray("\x04\x00", 2));
    QTRY_VERIFY(controlEvents > 0);
}

void tst_HidEngine::cancelledDumpLeavesNextDumpWhole()
{
    QVERIFY(startModule());
    m_engine->setCommPort(QStringLiteral("HID1"));
    m_engine->setPortOpen(true);
    QVERIFY(m_engine->PortOpen());
    for (int r = 0; r < 512; r += 37)
        QVERIFY(m_module->setRegister(r, quint8(r * 7)));
    QByteArray buffer(512, '\0');
    auto connection = connect(m_engine.get(), &ucCOMM::OnDumpProgress, this,
                              [this] { m_engine->Cancel = true; });
    QVERIFY(!m_engine->Dump(buffer));
    disconnect(connection);
    m_engine->Cancel = false;
    QVERIFY(m_engine->Dump(buffer));
    QCOMPARE(buffer, m_module->registers());
    QCOMPARE(m_engine->GetVersion(), QStringLiteral("ROM-K4410,V1.02R002"));
}

QTEST_GUILESS_MAIN(tst_HidEngine)
#include "tst_hid_engine.moc"
