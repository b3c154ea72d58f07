// SPDX-License-Identifier: Apache-2.0
// The HID library's hidraw backend, loaded as the program loads it, against
// the hidapi double and its kernel seam: one port per module, reports at the
// lengths the descriptor declares and the check of it, the lock, failed
// scans that are not removals, an unplug that is (from the hang-up alone),
// a removed device that stays dead, a write the module holds, threads only
// while there is work for them and deaf to signals, and the reasons it gives.
#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <thread>

#include "HidapiDoubleRig.h"
#include "PlexBinding.h"
#include "SimReaderProcess.h"
#include "hid/Plexio.h"
#include "protocol/ucCOMM.h"
#include "support/MemoryTransport.h"
#include "transport/PortAccess.h"
#include "transport/clsPlexComm.h"

using namespace plexbinding;
using Reports = HidapiDoubleRig::Reports;

namespace {

constexpr int kVendor = 0x2B17;
constexpr int kProduct = 0x0005;
constexpr int kScanMs = 50;
constexpr int kEventWaitMs = 5000;
const QByteArray kVersionRequest("\x02V\r");
const QByteArray kVersionAnswer("\x02" "AROM-K4410,V1.02R002\r");

/// One library handle on the double's devices, destroyed with the test.
class Handle
{
public:
    explicit Handle(int scanMs = kScanMs)
    {
        m_h = g_plex.plexCreate(kVendor, kProduct);
        if (m_h != 0) {
            g_plex.plexSetScanTiming(m_h, scanMs);
            g_plex.plexSetCallBackProc(m_h, &Recorder::callback, &events);
        }
    }
    ~Handle()
    {
        if (m_h != 0)
            g_plex.plexDestroy(m_h);
    }
    operator int() const { return m_h; }

    /// The reason and code of this thread's latest call on the handle.
    QPair<QString, int> lastError() const
    {
        int code = 0;
        const QString text = QString::fromLatin1(g_plex.plexGetLastError(m_h, &code));
        return {text, code};
    }

    Recorder events;

private:
    int m_h = 0;
};

/// The signals blocked on a thread of this process, from /proc.
quint64 blockedSignals(const QString &taskDir)
{
    QFile status(taskDir + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

} // namespace

class tst_HidrawBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void oneModuleIsOnePort();
    void interfacesComingUpOneByOne();
    void dataAndStringsThroughTheDouble();
    void reportsFollowTheDescriptor_data();
    void reportsFollowTheDescriptor();
    void refusedDescriptors_data();
    void refusedDescriptors();
    void lockedDeviceIsBusy();
    void oneFailedScanKeepsTheDevice();
    void unplugWhileOpen();
    void removedDeviceStaysDead();
    void heldWriteStallsNoCaller();
    void threadsOnlyWhileThereIsWork();
    void libraryThreadsBlockSignals();
    void componentKeepsTheOpenError();
    void libraryWithoutAnExportIsNamed();
    void olderLibraryStillLoads();

private:
    /// A module behind interface 1 of USB device usbDevice, a keyboard on 0.
    QString addModule(const QString &usbDevice, SimReaderProcess &module, bool withKeyboard = true,
                      Reports reports = Reports::Channels);

    QTemporaryDir m_dir;
    std::unique_ptr<HidapiDoubleRig> m_rig;
    std::unique_ptr<SimReaderProcess> m_module;
    void *m_library = nullptr;
    int m_socketCount = 0;
};

void tst_HidrawBackend::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // One machine for the whole run: the environment is set once, before any
    // library thread could read it.
    m_rig = std::make_unique<HidapiDoubleRig>(m_dir.path());
    m_rig->exportEnvironment();
    const QByteArray path = QFile::encodeName(QDir(HidapiDoubleRig::programDir()).filePath("libplexio.so"));
    m_library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_library != nullptr, dlerror());
    const QStringList missing = g_plex.bind(m_library);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    QVERIFY(g_plex.plexGetLastError != nullptr);
}

void tst_HidrawBackend::init()
{
    m_rig->reset();
    m_module = std::make_unique<SimReaderProcess>();
    const QString socket = m_dir.filePath(QStringLiteral("module%1.sock").arg(++m_socketCount));
    QVERIFY2(m_module->start({QStringLiteral("--hid"), socket, QStringLiteral("--no-pace")}),
             qPrintable(m_module->errorString()));
}

void tst_HidrawBackend::cleanup()
{
    m_module.reset();
}

QString tst_HidrawBackend::addModule(const QString &usbDevice, SimReaderProcess &module, bool withKeyboard,
                                     Reports reports)
{
    if (withKeyboard)
        m_rig->addInterface(usbDevice, 0, Reports::Keyboard, QString(),
                            {{QStringLiteral("vid"), QStringLiteral("2B17")},
                             {QStringLiteral("pid"), QStringLiteral("0005")},
                             {QStringLiteral("product"), QStringLiteral("Brix7 USB Module Kavo")}});
    return m_rig->addInterface(usbDevice, 1, reports, module.portPath());
}

namespace {

/// The library's threads of this process, by name.
QStringList libraryThreads()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromLatin1(comm.readAll().trimmed());
            if (name.startsWith(QLatin1String("plexio-")))
                names << name;
        }
    }
    names.sort();
    return names;
}

} // namespace

void tst_HidrawBackend::oneModuleIsOnePort()
{
    // Two modules, each a keyboard and the channels: two ports, each the
    // channel interface.
    SimReaderProcess second;
    QVERIFY(second.start({QStringLiteral("--hid"), m_dir.filePath(QStringLiteral("second.sock")),
                          QStringLiteral("--no-pace"), QStringLiteral("--serial"), QStringLiteral("B-2")}));
    const QString first = addModule(QStringLiteral("1-1"), *m_module);
    const QString other = addModule(QStringLiteral("1-2"), second);
    Handle h;
    QCOMPARE(g_plex.plexNumberOfDevice(h), 2);
    QCOMPARE(QString::fromLatin1(g_plex.plexEnumDevice(h, 0)), first);
    QCOMPARE(QString::fromLatin1(g_plex.plexEnumDevice(h, 1)), other);
    QCOMPARE(QByteArray(g_plex.plexGetDeviceSerialNumber(h, "HID2")), QByteArray("B-2"));
}

void tst_HidrawBackend::interfacesComingUpOneByOne()
{
    // The kernel adds a module's interfaces one at a time; a scan between
    // them sees the keyboard alone. The module stays HID1 and one port.
    const QString keyboard = m_rig->addInterface(QStringLiteral("1-1"), 0, Reports::Keyboard, QString(),
                                                 {{QStringLiteral("vid"), QStringLiteral("2B17")},
                                                  {QStringLiteral("pid"), QStringLiteral("0005")}});
    Handle h;
    QCOMPARE(g_plex.plexNumberOfDevice(h), 1);
    QCOMPARE(QString::fromLatin1(g_plex.plexEnumDevice(h, 0)), keyboard);
    const QString channels = m_rig->addInterface(QStringLiteral("1-1"), 1, Reports::Channels, m_module->portPath());
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromLatin1(g_plex.plexEnumDevice(h, 0)), channels, kEventWaitMs);
    QCOMPARE(g_plex.plexNumberOfDevice(h), 1);
    QCOMPARE(QByteArray(g_plex.plexEnumDeviceName(h, 0)), QByteArray("HID1"));
    QCOMPARE(h.events.count(PLEX_EV_DEVICE_REMOVED), 0);
    QVERIFY(g_plex.plexOpen(h, "HID1"));
}

void tst_HidrawBackend::dataAndStringsThroughTheDouble()
{
    addModule(QStringLiteral("1-1"), *m_module);
    Handle h;
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    QVERIFY(write(h, false, kVersionRequest));
    QCOMPARE(collect(h, false, int(kVersionAnswer.size()), kEventWaitMs), kVersionAnswer);
    QTRY_VERIFY(h.events.count(PLEX_EV_DATA_ARRIVED) >= 1);

    // hidraw cannot fetch strings by index: 1 to 3 come from the device list.
    QCOMPARE(QByteArray(g_plex.plexGetIndexedString(h, 1)), QByteArray("Brix"));
    QCOMPARE(QByteArray(g_plex.plexGetIndexedString(h, 2)), QByteArray("Brix7 USB Module Kavo"));
    QCOMPARE(QByteArray(g_plex.plexGetIndexedString(h, 3)), QByteArray(g_plex.plexGetDeviceSerialNumber(h, "HID1")));
    QCOMPARE(QByteArray(g_plex.plexGetIndexedString(h, 4)), QByteArray());
    QVERIFY(g_plex.plexClose(h));
    QCOMPARE(QByteArray(g_plex.plexGetIndexedString(h, 2)), QByteArray());
}

void tst_HidrawBackend::reportsFollowTheDescriptor_data()
{
    QTest::addColumn<int>("reports");
    QTest::newRow("64-byte reports") << int(Reports::Channels);
    QTest::newRow("32-byte reports") << int(Reports::Channels32);
    QTest::newRow("8-byte reports") << int(Reports::Channels8);
}

void tst_HidrawBackend::reportsFollowTheDescriptor()
{
    // The double frames the node's reports at the descriptor's lengths; the
    // library must write and read them so, in both channels.
    QFETCH(int, reports);
    addModule(QStringLiteral("1-1"), *m_module, true, Reports(reports));
    Handle h;
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    QVERIFY(write(h, false, kVersionRequest));
    QCOMPARE(collect(h, false, int(kVersionAnswer.size()), kEventWaitMs), kVersionAnswer);
    const QByteArray getVersion = QByteArray::fromHex("0400"); // the module's version command, no data
    QVERIFY(write(h, true, getVersion));
    const QByteArray reply = collect(h, true, 2, kEventWaitMs);
    QVERIFY2(reply.startsWith('\x06'), reply.toHex().constData());
}

void tst_HidrawBackend::refusedDescriptors_data()
{
    QTest::addColumn<int>("reports");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unnumbered vendor reports") << int(Reports::Unnumbered) << QStringLiteral("unnumbered reports");
    QTest::newRow("a keyboard alone") << int(Reports::Keyboard) << QStringLiteral("unnumbered reports");
    QTest::newRow("report 2 of the wrong kind")
        << int(Reports::ControlAsFeature) << QStringLiteral("report 2 as a feature report");
}

void tst_HidrawBackend::refusedDescriptors()
{
    QFETCH(int, reports);
    QFETCH(QString, reason);
    // Without an interface that carries the channels the device is still
    // listed, so that opening it can say why it fails.
    const QString node = m_rig->addInterface(QStringLiteral("3-1"), 0, Reports(reports), m_module->portPath());
    Handle h;
    QCOMPARE(g_plex.plexNumberOfDevice(h), 1);
    QVERIFY(!g_plex.plexOpen(h, "HID1"));
    const auto [text, code] = h.lastError();
    QCOMPARE(code, ENOTSUP);
    QVERIFY2(text.startsWith(node) && text.contains(reason), qPrintable(text));
    QVERIFY(!m_module->command(QStringLiteral("hid-state")).contains(QLatin1String("host=1")));
}

void tst_HidrawBackend::lockedDeviceIsBusy()
{
    const QString node = addModule(QStringLiteral("1-1"), *m_module, false);
    Handle first;
    Handle second;
    QVERIFY(g_plex.plexOpen(first, "HID1"));
    QVERIFY(!g_plex.plexOpen(second, "HID1"));
    QCOMPARE(second.lastError().second, EBUSY);
    QVERIFY2(second.lastError().first.contains(QLatin1String("busy")), qPrintable(second.lastError().first));
    QVERIFY(g_plex.plexClose(first));
    QVERIFY(g_plex.plexOpen(second, "HID1"));
    QCOMPARE(second.lastError(), qMakePair(QString(), 0)); // a success leaves no reason
    QVERIFY(g_plex.plexClose(second));

    // Another program's lock counts the same.
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
    QVERIFY(!g_plex.plexOpen(first, "HID1"));
    QCOMPARE(first.lastError().second, EBUSY);
    ::close(fd);
    QVERIFY(g_plex.plexOpen(first, "HID1"));
}

void tst_HidrawBackend::oneFailedScanKeepsTheDevice()
{
    addModule(QStringLiteral("1-1"), *m_module);
    Handle h(0); // scans only when asked
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    m_rig->setFault(QStringLiteral("enumerate-null"), true);
    QCOMPARE(g_plex.plexCheckDevicesIsChanged(h, 1), 0);
    m_rig->setFault(QStringLiteral("enumerate-null"), false);
    QCOMPARE(g_plex.plexCheckDevicesIsChanged(h, 1), 0);
    m_rig->setFault(QStringLiteral("enumerate-null"), true);
    QCOMPARE(g_plex.plexCheckDevicesIsChanged(h, 1), 0); // missed once more, not twice in a row
    QVERIFY(g_plex.plexIsOpen(h));
    QVERIFY(write(h, false, kVersionRequest));
    QCOMPARE(collect(h, false, int(kVersionAnswer.size()), kEventWaitMs), kVersionAnswer);
    QCOMPARE(h.events.count(PLEX_EV_OPEN_DEVICE_GONE), 0);

    // Two in a row: gone.
    QCOMPARE(g_plex.plexCheckDevicesIsChanged(h, 1), 1);
    QCOMPARE(h.events.count(PLEX_EV_OPEN_DEVICE_GONE), 1);
    QVERIFY(!g_plex.plexIsOpen(h));
    m_rig->setFault(QStringLiteral("enumerate-null"), false);
    QCOMPARE(g_plex.plexCheckDevicesIsChanged(h, 1), 1);
    QCOMPARE(h.events.count(PLEX_EV_DEVICE_PLUGIN), 1);
}

void tst_HidrawBackend::unplugWhileOpen()
{
    const QString node = addModule(QStringLiteral("1-1"), *m_module);
    Handle h(0); // no scans: the descriptor's hang-up alone tells
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    QVERIFY(m_rig->unplug(QStringLiteral("1-1")));
    QTRY_COMPARE_WITH_TIMEOUT(h.events.count(PLEX_EV_OPEN_DEVICE_GONE), 1, kEventWaitMs);
    QCOMPARE(h.events.last(PLEX_EV_OPEN_DEVICE_GONE).text, node);
    QVERIFY(!g_plex.plexIsOpen(h));
    QCOMPARE(g_plex.plexNumberOfDevice(h), 0);
    QVERIFY(!g_plex.plexOpen(h, "HID1"));
    QCOMPARE(h.lastError().second, ENODEV);
}

void tst_HidrawBackend::removedDeviceStaysDead()
{
    // A node that appears again at the same path is a new device: the
    // descriptor of the old one stays dead, and the new one opens afresh.
    const QString node = addModule(QStringLiteral("1-1"), *m_module, false);
    Handle h(0);
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    QVERIFY(m_rig->unplug(QStringLiteral("1-1")));
    QTRY_COMPARE_WITH_TIMEOUT(h.events.count(PLEX_EV_OPEN_DEVICE_GONE), 1, kEventWaitMs);
    QFile again(node);
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.close();
    QVERIFY(!write(h, false, kVersionRequest));
    QVERIFY(!g_plex.plexIsOpen(h));
    QCOMPARE(g_plex.plexCheckDevicesIsChanged(h, 1), 1);
    QCOMPARE(h.events.count(PLEX_EV_DEVICE_PLUGIN), 1);
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    QVERIFY(write(h, false, kVersionRequest));
    QCOMPARE(collect(h, false, int(kVersionAnswer.size()), kEventWaitMs), kVersionAnswer);
}

void tst_HidrawBackend::heldWriteStallsNoCaller()
{
    // The module stops taking reports: the library's writer blocks in the
    // kernel's write, the caller never does, and the channel counts the
    // bytes as still to write until the module takes them again.
    addModule(QStringLiteral("1-1"), *m_module, false);
    Handle h;
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    QVERIFY(m_module->commandOk(QStringLiteral("fault hold-write on")));
    QElapsedTimer caller;
    caller.start();
    int written = 0;
    for (; written < 200 && g_plex.plexBytesToWrite(h) == 0; ++written) {
        QVERIFY(write(h, false, kVersionRequest));
        QTest::qWait(10);
    }
    QVERIFY2(g_plex.plexBytesToWrite(h) > 0, "the held module never stalled a write");
    QVERIFY(caller.elapsed() < 200 * 10 + kEventWaitMs);
    QTest::qWait(300);
    QVERIFY(g_plex.plexBytesToWrite(h) > 0); // held, not lost

    QVERIFY(m_module->commandOk(QStringLiteral("fault hold-write off")));
    QTRY_COMPARE_WITH_TIMEOUT(g_plex.plexBytesToWrite(h), 0, kEventWaitMs);
    g_plex.plexDiscardReadBuffer(h);
    QTest::qWait(200);
    g_plex.plexDiscardReadBuffer(h);
    QVERIFY(write(h, false, kVersionRequest));
    QVERIFY(collect(h, false, int(kVersionAnswer.size()), kEventWaitMs).endsWith(kVersionAnswer));
    QVERIFY(g_plex.plexClose(h));

    // The component's transaction meets the held module as its own time-out.
    Plexio plexio;
    plexio.setLibraryDirectory(HidapiDoubleRig::programDir());
    plexio.ReadProperties(true);
    plexio.setCommPort(QStringLiteral("HID1"));
    plexio.setPortOpen(true);
    QVERIFY(plexio.PortOpen());
    QVERIFY(m_module->commandOk(QStringLiteral("fault hold-write on")));
    QElapsedTimer transaction;
    transaction.start();
    QString answer;
    QVERIFY(!plexio.SendHIDZelnetCmd(QStringLiteral("V"), false, answer, false));
    QVERIFY(transaction.elapsed() < kEventWaitMs);
    QVERIFY(m_module->commandOk(QStringLiteral("fault hold-write off")));
    QTest::qWait(300); // the held request's late answer, read and dropped by the next transaction
    QVERIFY(plexio.SendHIDZelnetCmd(QStringLiteral("V"), false, answer, false));
    QVERIFY2(answer.contains(QLatin1String("V1.02R002")), qPrintable(answer));
    plexio.setPortOpen(false);
}

void tst_HidrawBackend::threadsOnlyWhileThereIsWork()
{
    // A handle nobody asks about devices runs nothing; the device list
    // starts the watch; an open device adds its reader and writer, which
    // end with it.
    addModule(QStringLiteral("1-1"), *m_module, false);
    Handle h;
    QCOMPARE(libraryThreads(), QStringList());
    QCOMPARE(g_plex.plexNumberOfDevice(h), 1);
    QCOMPARE(libraryThreads(), QStringList{QStringLiteral("plexio-watch")});
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    QCOMPARE(libraryThreads(),
             (QStringList{QStringLiteral("plexio-read"), QStringLiteral("plexio-watch"), QStringLiteral("plexio-write")}));
    QVERIFY(g_plex.plexClose(h));
    QTRY_COMPARE(libraryThreads(), QStringList{QStringLiteral("plexio-watch")});
}

void tst_HidrawBackend::libraryThreadsBlockSignals()
{
    addModule(QStringLiteral("1-1"), *m_module, false);
    Handle h;
    QVERIFY(g_plex.plexOpen(h, "HID1"));
    const quint64 mustBlock = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
    int seen = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("plexio-"))
            continue;
        ++seen;
        QCOMPARE(blockedSignals(tasks.filePath(task)) & mustBlock, mustBlock);
    }
    QCOMPARE(seen, 3);
    // This thread's own mask is left as it was.
    QCOMPARE(blockedSignals(QStringLiteral("/proc/thread-self")) & mustBlock, quint64(0));
}

void tst_HidrawBackend::componentKeepsTheOpenError()
{
    const QString node = addModule(QStringLiteral("1-1"), *m_module, false);
    Handle holder; // the component loads this very library file, so shares this lock
    QVERIFY(g_plex.plexOpen(holder, "HID1"));

    Plexio plexio;
    plexio.setLibraryDirectory(HidapiDoubleRig::programDir());
    plexio.ReadProperties(true);
    QVERIFY(plexio.IsLibraryLoaded());
    QVERIFY(plexio.LibraryError().isEmpty());
    plexio.setCommPort(QStringLiteral("HID1"));
    plexio.setPortOpen(true);
    QVERIFY(!plexio.PortOpen());
    QCOMPARE(plexio.LastOpenError().lErrno, EBUSY);
    QCOMPARE(plexio.LastOpenError().szDevice, node);
    QVERIFY2(plexio.LastOpenError().szReason.contains(QLatin1String("busy")),
             qPrintable(plexio.LastOpenError().szReason));

    // The engine says it in the words it uses for a serial port that another
    // program holds, naming the node.
    clsPlexComm hid;
    ucCOMM engine{QList<ucCOMM::Transport>{{&hid, &plexio}}};
    engine.setCommPort(QStringLiteral("HID1"));
    engine.setPortOpen(true);
    QVERIFY(!engine.PortOpen());
    const QString reason = engine.LastPortError();
    QCOMPARE(reason, PortAccess::OpenFailure(hid.CommPort(), node, PortAccess::Failure::InUse));
    QVERIFY2(reason.contains(QLatin1String("busy: another program has ") + node + QLatin1String(" open")),
             qPrintable(reason));

    QVERIFY(g_plex.plexClose(holder));
    plexio.setPortOpen(true);
    QVERIFY(plexio.PortOpen());
    QVERIFY(plexio.LastOpenError().IsEmpty());
    plexio.setPortOpen(false);
}

void tst_HidrawBackend::libraryWithoutAnExportIsNamed()
{
    // A shared library by the right name that is not the HID library.
    QTemporaryDir folder;
    QVERIFY(QFile::copy(QDir(HidapiDoubleRig::programDir()).filePath(QStringLiteral("libhidapi-double.so")),
                        QDir(folder.path()).filePath(QLatin1String(PlexioLibrary::FileName))));
    Plexio plexio;
    plexio.setLibraryDirectory(folder.path());
    plexio.ReadProperties(true);
    QVERIFY(!plexio.IsLibraryLoaded());
    QCOMPARE(plexio.CommID(), 0);
    const QString why = plexio.LibraryError();
    QVERIFY2(why.contains(QLatin1String("lacks the export plexCreate")) && why.contains(folder.path()),
             qPrintable(why));

    // The engine says so once, not at every scan.
    MemoryTransport serial({QStringLiteral("MEM1")});
    clsPlexComm hid;
    ucCOMM engine{QList<ucCOMM::Transport>{{&serial, &serial}, {&hid, &plexio}}};
    QSignalSpy errors(&engine, &ucCOMM::OnError);
    for (int scan = 0; scan < 2; ++scan)
        QVERIFY(!engine.AutoScan(QStringLiteral("Brix*"), true, QStringLiteral("19200")));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), why);

    // A missing file is no error of its own: there is simply no HID.
    Plexio none;
    none.setLibraryDirectory(QDir(folder.path()).filePath(QStringLiteral("empty")));
    none.ReadProperties(true);
    QVERIFY(!none.IsLibraryLoaded());
    QVERIFY(none.LibraryError().isEmpty());
}

void tst_HidrawBackend::olderLibraryStillLoads()
{
    addModule(QStringLiteral("1-1"), *m_module, false);
    Handle holder;
    QVERIFY(g_plex.plexOpen(holder, "HID1"));

    Plexio plexio;
    plexio.setLibraryDirectory(QDir(HidapiDoubleRig::programDir()).filePath(QStringLiteral("older")));
    plexio.ReadProperties(true);
    QVERIFY(plexio.IsLibraryLoaded());
    QVERIFY(!plexio.IsFunctionSupported(QStringLiteral("plexGetLastError")));
    QCOMPARE(plexio.NumberOfCommPorts(), 1);
    plexio.setCommPort(QStringLiteral("HID1"));
    plexio.setPortOpen(true);
    QVERIFY(!plexio.PortOpen()); // busy all the same, only without a reason
    QVERIFY(plexio.LastOpenError().IsEmpty());
}

QTEST_MAIN(tst_HidrawBackend)
#include "tst_hidraw_backend.moc"
