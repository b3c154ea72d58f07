// SPDX-License-Identifier: Apache-2.0
// The hidraw data path of the HID library on a socketpair(AF_UNIX,
// SOCK_SEQPACKET), which keeps report boundaries as a hidraw node does, with
// the kernel seam (HidrawKernel.h) replaced here: opening checks that the
// node is hidraw and that its descriptor carries the channels; the reader
// wakes only for reports and for the hang-up that is the device's removal;
// writes run on the writer thread, so a device that takes nothing stalls
// no caller; a write that fails at unplug while a read runs.
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DeviceIo.h"
#include "HidrawKernel.h"
#include "HidrawNode.h"
#include "LastError.h"

using plexio::DeviceIo;
using plexio::HidrawNode;

namespace {

constexpr int kWaitMs = 10000;

// The nodes this test stands in for: path -> the library's end and the descriptor.
struct FakeNode {
    int libraryEnd = -1;
    QByteArray descriptor;
};
std::mutex g_nodesMutex;
std::map<std::string, FakeNode> g_nodes;

QByteArray channelsDescriptor(int wireBytes, bool controlAsFeature = false)
{
    const QByteArray count = QByteArray::number(wireBytes - 1, 16).rightJustified(2, '0');
    return QByteArray::fromHex("0600ff0901a101" "8501750895" + count + "0901810209019102" "850295" + count
                               + "090281020902" + (controlAsFeature ? "b102" : "9102") + "c0");
}

/// One device: the test holds the device's end of the pair.
class Device
{
public:
    explicit Device(const QByteArray &descriptor, const std::string &path = "/dev/hidraw-test")
        : m_path(path)
    {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
        m_end = pair[1];
        const int small = 1; // a few reports fill it: a device that takes nothing stalls soon
        ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        std::lock_guard<std::mutex> lock(g_nodesMutex);
        g_nodes[m_path] = {pair[0], descriptor};
    }
    ~Device()
    {
        unplug();
        std::lock_guard<std::mutex> lock(g_nodesMutex);
        g_nodes.erase(m_path);
    }
    const std::string &path() const { return m_path; }

    bool send(const QByteArray &report) const
    {
        return ::send(m_end, report.constData(), std::size_t(report.size()), MSG_NOSIGNAL) == report.size();
    }
    /// The next report the library wrote, or empty after waitMs.
    QByteArray receive(int waitMs = kWaitMs) const
    {
        pollfd p{m_end, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return {};
        char buffer[512];
        const ssize_t n = ::recv(m_end, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }
    /// The kernel removes the node: the library's descriptor hangs up.
    void unplug()
    {
        if (m_end >= 0)
            ::close(m_end);
        m_end = -1;
    }

private:
    std::string m_path;
    int m_end = -1;
};

/// What the reader thread reported.
class Sink : public DeviceIo::Sink
{
public:
    void onReports(const plexio::BackendDevice &, const std::vector<DeviceIo::Report> &reports) override
    {
        // Kept in plain vectors: Qt's shared lists would share their data
        // across the two threads through a Qt the race checker cannot see.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.insert(m_reports.end(), reports.begin(), reports.end());
    }
    void onGone(const plexio::BackendDevice &) override { ++gone; }
    void onReadFailed(const plexio::BackendDevice &) override { ++failed; }
    QList<QByteArray> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<QByteArray> copies;
        for (const DeviceIo::Report &report : m_reports)
            copies << QByteArray(reinterpret_cast<const char *>(report.data()), int(report.size()));
        return copies;
    }

    std::atomic<int> gone{0};
    std::atomic<int> failed{0};

private:
    std::mutex m_mutex;
    std::vector<DeviceIo::Report> m_reports;
};

DeviceIo::Report report(const QByteArray &bytes)
{
    return DeviceIo::Report(bytes.begin(), bytes.end());
}

QByteArray dataReport(const QByteArray &payload, int wireBytes)
{
    QByteArray r(wireBytes, '\0');
    r[0] = 1;
    r[1] = char(payload.size());
    r.replace(2, payload.size(), payload);
    return r;
}

qint64 voluntarySwitches(qint64 tid)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLongLong();
    }
    return -1;
}

qint64 threadNamed(const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return task.toLongLong();
    }
    return 0;
}

} // namespace

// The kernel seam, as this test's machine answers it: listed paths are
// socket pairs, anything else is the real thing.
namespace plexio {
namespace hidrawkernel {

int openNode(const char *path)
{
    std::lock_guard<std::mutex> lock(g_nodesMutex);
    const auto it = g_nodes.find(path);
    return it != g_nodes.end() ? ::dup(it->second.libraryEnd) : ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
}

int lockNode(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB);
}

int control(int fd, unsigned long request, void *argument)
{
    QByteArray descriptor;
    {
        std::lock_guard<std::mutex> lock(g_nodesMutex);
        // The library holds a duplicate of the listed end: the same socket.
        struct stat asked {};
        ::fstat(fd, &asked);
        for (const auto &node : g_nodes) {
            struct stat listed {};
            if (::fstat(node.second.libraryEnd, &listed) == 0 && listed.st_ino == asked.st_ino
                && S_ISSOCK(asked.st_mode))
                descriptor = node.second.descriptor;
        }
    }
    if (descriptor.isEmpty())
        return ::ioctl(fd, request, argument);
    if (request == HIDIOCGRAWINFO) {
        *static_cast<hidraw_devinfo *>(argument) = {3, 0x2B17, 0x0005};
        return 0;
    }
    if (request == HIDIOCGRDESCSIZE) {
        *static_cast<int *>(argument) = int(descriptor.size());
        return 0;
    }
    if (request == HIDIOCGRDESC) {
        auto *out = static_cast<hidraw_report_descriptor *>(argument);
        std::memcpy(out->value, descriptor.constData(), out->size);
        return 0;
    }
    errno = EPIPE;
    return -1;
}

int closeNode(int fd)
{
    return ::close(fd);
}

} // namespace hidrawkernel
} // namespace plexio

class tst_HidrawNode : public QObject
{
    Q_OBJECT

private slots:
    void openChecksTheNode_data();
    void openChecksTheNode();
    void layoutFollowsTheDescriptor_data();
    void layoutFollowsTheDescriptor();
    void reportsArriveInOrderAndTheReaderSleeps();
    void hangUpIsRemoval();
    void writesRunOnTheWriterThread();
    void stalledDeviceStallsNoCaller();
    void writeFailsAtUnplugWhileReading();
};

void tst_HidrawNode::openChecksTheNode_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a hidraw node") << QByteArray() << ENOTTY << QStringLiteral("not a HID device");
    QTest::newRow("control report of the wrong kind")
        << channelsDescriptor(64, true) << ENOTSUP << QStringLiteral("report 2 as a feature report");
    QTest::newRow("reports too small for a length byte and data")
        << channelsDescriptor(2) << ENOTSUP << QStringLiteral("fewer than the 2 a channel report needs");
    QTest::newRow("unnumbered") << QByteArray::fromHex("0600ff0901a101750895400901810209019102c0") << ENOTSUP
                                << QStringLiteral("unnumbered reports");
}

void tst_HidrawNode::openChecksTheNode()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QTemporaryFile plainFile; // opens for real, and the real ioctl refuses it
    QVERIFY(plainFile.open());
    std::unique_ptr<Device> device;
    if (!descriptor.isEmpty())
        device = std::make_unique<Device>(descriptor);
    const std::string path = device ? device->path() : QFile::encodeName(plainFile.fileName()).toStdString();
    plexio::beginCall(1);
    QVERIFY(!HidrawNode::open(path));
    QCOMPARE(plexio::lastError().code, code);
    const QString text = QString::fromStdString(plexio::lastError().text);
    QVERIFY2(text.startsWith(QString::fromStdString(path)) && text.contains(reason), qPrintable(text));
}

void tst_HidrawNode::layoutFollowsTheDescriptor_data()
{
    QTest::addColumn<int>("wireBytes");
    QTest::newRow("64-byte reports") << 64;
    QTest::newRow("32-byte reports") << 32;
    QTest::newRow("8-byte reports") << 8;
}

void tst_HidrawNode::layoutFollowsTheDescriptor()
{
    QFETCH(int, wireBytes);
    Device device(channelsDescriptor(wireBytes));
    const auto node = HidrawNode::open(device.path());
    QVERIFY(node);
    const plexio::ReportLayout layout = node->layout();
    QCOMPARE(int(layout.inData), wireBytes);
    QCOMPARE(int(layout.inControl), wireBytes);
    QCOMPARE(int(layout.outData), wireBytes);
    QCOMPARE(int(layout.outControl), wireBytes);
}

void tst_HidrawNode::reportsArriveInOrderAndTheReaderSleeps()
{
    Device device(channelsDescriptor(8));
    Sink sink;
    DeviceIo io(std::shared_ptr<HidrawNode>(HidrawNode::open(device.path())), sink);
    const QList<QByteArray> sent{dataReport("\x02V\r", 8), dataReport("abcdef", 8), dataReport("g", 8)};
    for (const QByteArray &r : sent)
        QVERIFY(device.send(r));
    QTRY_COMPARE_WITH_TIMEOUT(sink.reports(), sent, kWaitMs);

    // Idle, the reader does not wake at all: no time slice.
    const qint64 reader = threadNamed("plexio-read");
    QVERIFY(reader > 0);
    const qint64 before = voluntarySwitches(reader);
    QTest::qWait(500);
    QCOMPARE(voluntarySwitches(reader), before);
    QCOMPARE(sink.gone.load(), 0);
}

void tst_HidrawNode::hangUpIsRemoval()
{
    Device device(channelsDescriptor(64));
    Sink sink;
    DeviceIo io(std::shared_ptr<HidrawNode>(HidrawNode::open(device.path())), sink);
    QVERIFY(device.send(dataReport("last words", 64)));
    device.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(sink.gone.load(), 1, kWaitMs);
    QCOMPARE(sink.reports().size(), 1); // what came before the hang-up still arrives
    QCOMPARE(sink.failed.load(), 0);    // no scan needed to decide
}

void tst_HidrawNode::writesRunOnTheWriterThread()
{
    Device device(channelsDescriptor(32));
    Sink sink;
    DeviceIo io(std::shared_ptr<HidrawNode>(HidrawNode::open(device.path())), sink);
    QVERIFY(io.queue({report(dataReport("one", 32)), report(dataReport("two", 32))}, 0, 4096));
    QCOMPARE(device.receive(), dataReport("one", 32));
    QCOMPARE(device.receive(), dataReport("two", 32));
    QTRY_COMPARE(io.toWrite(0), std::size_t(0));
}

void tst_HidrawNode::stalledDeviceStallsNoCaller()
{
    // The device takes nothing: the writer blocks in write(), the caller
    // goes on, and the bytes count as still to write until it is taken.
    Device device(channelsDescriptor(64));
    Sink sink;
    DeviceIo io(std::shared_ptr<HidrawNode>(HidrawNode::open(device.path())), sink);
    constexpr int kQueued = 40; // more than the pair holds
    QElapsedTimer caller;
    caller.start();
    for (int i = 0; i < kQueued; ++i)
        QVERIFY(io.queue({report(dataReport("x", 64))}, 0, 1 << 20));
    QVERIFY(caller.elapsed() < kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(io.writing(), kWaitMs);
    QTest::qWait(200);
    QVERIFY(io.writing()); // still inside the one write
    QVERIFY(io.toWrite(0) > 0);
    // A limit the bytes still to write would pass refuses the next write.
    QVERIFY(!io.queue({report(dataReport("y", 64))}, 0, io.toWrite(0)));

    for (int i = 0; i < kQueued; ++i)
        QCOMPARE(device.receive(), dataReport("x", 64));
    QTRY_COMPARE(io.toWrite(0), std::size_t(0));
}

void tst_HidrawNode::writeFailsAtUnplugWhileReading()
{
    // The device talks while the library writes; then it goes. The write
    // fails, the reader reports the removal once, and nothing else breaks.
    Device device(channelsDescriptor(64));
    Sink sink;
    DeviceIo io(std::shared_ptr<HidrawNode>(HidrawNode::open(device.path())), sink);
    std::atomic<bool> talking{true};
    std::thread talker([&] {
        while (talking && device.send(dataReport("chatter", 64))) {
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < 2000 && sink.gone == 0; ++i)
            io.queue({report(dataReport("req", 64))}, 0, 1 << 20);
    });
    QTRY_VERIFY_WITH_TIMEOUT(sink.reports().size() > 10, kWaitMs);
    talking = false;
    talker.join();
    device.unplug();
    writer.join();
    QTRY_COMPARE_WITH_TIMEOUT(sink.gone.load(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!io.writing(), kWaitMs);
    QCOMPARE(sink.gone.load(), 1);
}

QTEST_APPLESS_MAIN(tst_HidrawNode)
#include "tst_hidraw_node.moc"
