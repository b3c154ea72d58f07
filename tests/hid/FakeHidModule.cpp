// SPDX-License-Identifier: Apache-2.0
#include "FakeHidModule.h"

#include "ReportCodec.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>

using plexio::ReportCodec;
using Clock = std::chrono::steady_clock;

// Plays a USB module's side of a Unix stream socket. One worker thread polls the listener, a wake
// pipe and the connections, cuts the stream into reports, joins their payloads into control
// packets or CR-ended frames, and queues each handler's reply as timed chunks. The test's threads
// share the state under m_mutex, and push() only leaves bytes for the worker and wakes it.
// Handlers run with that mutex held, so they must not call push(), the request getters or the
// handler setters, which would deadlock.
FakeHidModule::FakeHidModule(const QString &socketPath, const QString &product, int vendorId,
                             int productId)
    : m_socketPath(socketPath), m_product(product), m_vendorId(vendorId), m_productId(productId)
{
    m_controlHandler = [this](const QByteArray &request) { return DefaultControlReply(request); };
    // An empty reply queues nothing, so data requests are recorded but stay unanswered until a
    // test sets a handler.
    m_dataHandler = [](const QByteArray &) { return Reply{}; };
}

FakeHidModule::~FakeHidModule() { stop(); }

QByteArray FakeHidModule::Ack(const QByteArray &payload)
{
    // The length is a single byte, so a payload may hold at most 255 bytes. Ack("AB") gives 06 02
    // 41 42.
    return QByteArray(1, '\x06') + char(payload.size()) + payload;
}

QByteArray FakeHidModule::Nak(quint8 bError)
{
    return QByteArray("\x15\x01", 2) + char(bError);
}

FakeHidModule::Reply FakeHidModule::DefaultControlReply(const QByteArray &request) const
{
    // The request must not be empty; onReport() passes on only packets that have at least their
    // code and length bytes.
    switch (quint8(request.at(0))) {
    // The explicit size 7 keeps the trailing NUL as part of the payload.
    case 4: return Now(Ack(QByteArray("KV1.00\0", 7)));
    case 5: return Now(Ack(QByteArray(1, char(m_directionByte.load()))));
    default: return Now(Ack());
    }
}

bool FakeHidModule::start()
{
    if (m_thread.joinable())
        return true;
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL too, so a path exactly as long as sun_path is
    // refused.
    if (path.size() >= int(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    ::unlink(path.constData());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Listener and pipe are non-blocking because accept() and the drain loop in run() both read
    // until nothing is left.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address)
        || ::listen(m_listenFd, 16) || ::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK)) {
        // Works on a half-built state: there is no thread to join, and descriptors still at -1 are
        // skipped.
        stop();
        return false;
    }
    // An earlier stop() leaves the flag set; it must be cleared before the thread starts, or run()
    // would return at once.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void FakeHidModule::stop()
{
    // Set before the wake byte is written, so that the woken thread finds the flag and leaves its
    // loop.
    m_stop = true;
    if (m_wakePipe[1] >= 0)
        (void)!::write(m_wakePipe[1], "x", 1);
    // Join before taking the mutex, which the thread may need to finish its pass, and before
    // closing descriptors it still polls.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Connection &c : m_connections)
        ::close(c.fd);
    m_connections.clear();
    // Pieces not yet sent go too, as their descriptors are now closed. The recorded requests stay
    // readable after a stop.
    m_pending.clear();
    // Going back to -1 makes a second stop(), such as the destructor's, close nothing twice.
    for (int *fd : {&m_listenFd, &m_wakePipe[0], &m_wakePipe[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    ::unlink(QFile::encodeName(m_socketPath).constData());
}

void FakeHidModule::setControlHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controlHandler = std::move(handler);
}

void FakeHidModule::setDataHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dataHandler = std::move(handler);
}

void FakeHidModule::push(bool bControl, const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first byte carries the channel, 1 for control and 0 for data; run() strips it before
        // sending.
        m_pushes.append(char(bControl ? 1 : 0) + bytes);
    }
    if (m_wakePipe[1] >= 0)
        (void)!::write(m_wakePipe[1], "x", 1);
}

QList<QByteArray> FakeHidModule::controlRequests() const
{
    // The caller gets its own copy, which it can walk while the worker goes on recording.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_controlRequests;
}

QList<QByteArray> FakeHidModule::dataRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dataRequests;
}

QByteArray FakeHidModule::dataBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dataBytes;
}

void FakeHidModule::clearRequests()
{
    // Partial packets live in the connections and are kept: a frame half received now is still
    // recorded whole later.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controlRequests.clear();
    m_dataRequests.clear();
    m_dataBytes.clear();
}

QByteArray FakeHidModule::description() const
{
    // IDs become four zero-filled hex digits: 0x2B17 gives 2b17 and 5 gives 0005.
    return QStringLiteral("vid=%1\npid=%2\nmanufacturer=Test\nproduct=%3\nserial=0001\n")
        .arg(m_vendorId, 4, 16, QLatin1Char('0'))
        .arg(m_productId, 4, 16, QLatin1Char('0'))
        .arg(m_product)
        .toLatin1();
}

// --- The module's thread -----------------------------------------------------

void FakeHidModule::run()
{
    while (!m_stop) {
        // Rebuilt on each pass, with the listener always at index 0, which the check after the
        // poll relies on.
        std::vector<pollfd> fds{{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        {
            // Held only while copying the descriptors, so the test's threads are not shut out
            // during the poll.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Connection &c : m_connections)
                fds.push_back({c.fd, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), pollTimeout());
        if (m_stop)
            break;
        char drain[64];
        // Several pushes may have left several bytes. Any left over would make the next poll
        // return at once.
        while (::read(m_wakePipe[0], drain, sizeof drain) > 0) {
        }
        // Called before the lock below, since accept() takes the same non-recursive mutex itself.
        if (fds[0].revents & POLLIN)
            accept();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reads every connection, whatever poll reported; the sockets are non-blocking, so an idle
        // one just says EAGAIN.
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (readFrom(*it)) {
                ++it;
            } else {
                ::close(it->fd);
                it = m_connections.erase(it);
            }
        }
        // Taking the whole list empties it, so bytes pushed while no connection is open are
        // dropped, not kept for a later one.
        for (const QByteArray &p : std::exchange(m_pushes, {})) {
            for (const Connection &c : m_connections)
                if (c.open)
                    schedule(c.fd, p.at(0) == 1, Now(p.mid(1)));
        }
        // Runs after reading, so a reply without delay leaves in the same pass as its request.
        flushDue();
    }
}

void FakeHidModule::accept()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        Connection connection;
        connection.fd = fd;
        m_connections.push_back(connection);
        // Every connection is told who the device is, then an empty report.
        sendNow(fd, ReportCodec::kSimInfoReport, description());
        const auto end = ReportCodec::packEmpty(ReportCodec::kSimInfoReport);
        (void)!::send(fd, end.data(), end.size(), MSG_NOSIGNAL);
    }
}

bool FakeHidModule::readFrom(Connection &c)
{
    char buf[512];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        // Zero means the peer closed its end; false tells run() to close and erase the connection.
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        c.inbound.append(buf, n);
        // A stream keeps no message borders, so reports are cut by size and a remainder waits for
        // the next read.
        while (c.inbound.size() >= int(ReportCodec::kReportSize)) {
            onReport(c, c.inbound.left(ReportCodec::kReportSize));
            c.inbound.remove(0, ReportCodec::kReportSize);
        }
    }
}

void FakeHidModule::onReport(Connection &c, const QByteArray &report)
{
    const auto unpacked = ReportCodec::unpack(reinterpret_cast<const std::uint8_t *>(report.data()),
                                              size_t(report.size()));
    if (!unpacked.valid)
        return;
    const QByteArray payload(reinterpret_cast<const char *>(unpacked.payload.data()),
                             qsizetype(unpacked.payload.size()));
    if (unpacked.reportId == ReportCodec::kSimOpenReport) {
        c.open = true;
        sendNow(c.fd, ReportCodec::kSimOpenReport, QByteArray(1, '\x01'));
    } else if (unpacked.reportId == ReportCodec::kControlReport) {
        c.control += payload;
        // The total is known only once the length byte is in. 05 00 is whole with two bytes; 01 04
        // needs four more. One payload may finish several packets.
        while (c.control.size() >= 2 && c.control.size() >= 2 + quint8(c.control.at(1))) {
            const QByteArray request = c.control.left(2 + quint8(c.control.at(1)));
            c.control.remove(0, request.size());
            m_controlRequests.append(request);
            schedule(c.fd, true, m_controlHandler(request));
        }
    } else if (unpacked.reportId == ReportCodec::kDataReport) {
        m_dataBytes += payload;
        c.data += payload;
        qsizetype end;
        while ((end = c.data.indexOf('\r')) >= 0) {
            const QByteArray request = c.data.left(end + 1);
            c.data.remove(0, end + 1);
            m_dataRequests.append(request);
            schedule(c.fd, false, m_dataHandler(request));
        }
    }
}

void FakeHidModule::schedule(int fd, bool bControl, const Reply &reply)
{
    // Delays add up from now: chunks of 0, 50 and 50 ms fall due after 0, 50 and 100 ms.
    auto due = Clock::now();
    for (const Chunk &chunk : reply) {
        due += std::chrono::milliseconds(chunk.delayMs);
        m_pending.push_back({due, fd, bControl, chunk.bytes});
    }
}

void FakeHidModule::sendNow(int fd, quint8 reportId, const QByteArray &bytes)
{
    // MSG_NOSIGNAL keeps a peer that has gone from ending the test process with SIGPIPE.
    for (const auto &report : ReportCodec::pack(
             reportId, reinterpret_cast<const std::uint8_t *>(bytes.constData()), size_t(bytes.size())))
        (void)!::send(fd, report.data(), report.size(), MSG_NOSIGNAL);
}

void FakeHidModule::flushDue()
{
    const auto now = Clock::now();
    // Pieces go out in order: one that is not due holds back those after it.
    while (!m_pending.empty() && m_pending.front().due <= now) {
        // A copy, because erasing the front element would leave a reference to it invalid.
        const Pending p = m_pending.front();
        m_pending.erase(m_pending.begin());
        sendNow(p.fd, p.control ? ReportCodec::kControlReport : ReportCodec::kDataReport, p.bytes);
    }
}

int FakeHidModule::pollTimeout() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending.empty())
        return 200;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_pending.front().due - Clock::now());
    // The cast cuts fractions, so 3.7 ms left becomes 4. Without the extra one, the last part of a
    // millisecond would be spent in polls of zero length.
    const qint64 ms = qint64(left.count()) + 1;
    return ms < 0 ? 0 : ms > 200 ? 200 : int(ms);
}
