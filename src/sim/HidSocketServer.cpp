// SPDX-License-Identifier: Apache-2.0
#include "HidSocketServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>

#include "ReportCodec.h"

using plexio::ReportCodec;

// One accepted socket. The inbox keeps received bytes until they make a whole report, the outbox
// what the socket has not yet taken. Destroying it does not close fd; drop() does that.
struct HidSocketServer::Connection {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> readNotifier;
    std::unique_ptr<QSocketNotifier> writeNotifier;
    QByteArray inbox;
    QByteArray outbox;
};

namespace {

// Reads errno, so it has to be called before any other system call, such as the close() on a
// failure path, can change it.
QString systemError(const QString &what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

QByteArray asBytes(const std::vector<ReportCodec::Report> &reports)
{
    QByteArray bytes;
    for (const ReportCodec::Report &report : reports)
        bytes.append(reinterpret_cast<const char *>(report.data()), int(report.size()));
    return bytes;
}

QByteArray packed(quint8 reportId, const QByteArray &payload)
{
    return asBytes(ReportCodec::pack(reportId, reinterpret_cast<const std::uint8_t *>(payload.constData()),
                                     std::size_t(payload.size())));
}

} // namespace

HidSocketServer::HidSocketServer(const Identity &identity, QObject *parent)
    : QObject(parent)
    , m_identity(identity)
{
}

HidSocketServer::~HidSocketServer()
{
    // The descriptors are closed only through here and drop(), so letting the members destroy
    // themselves would leak them and leave the socket file in place.
    close();
}

bool HidSocketServer::listen(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte of sun_path is kept for the terminating zero, which the copy below includes.
    if (native.isEmpty() || std::size_t(native.size()) >= sizeof(address.sun_path)) {
        *error = QStringLiteral("the socket path %1 is empty or longer than %2 bytes")
                     .arg(path)
                     .arg(sizeof(address.sun_path) - 1);
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()) + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = systemError(QStringLiteral("cannot create a socket"));
        return false;
    }
    ::unlink(native.constData()); // left behind by a simulator that was killed
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        *error = systemError(QStringLiteral("cannot listen on %1").arg(path));
        ::close(fd);
        return false;
    }
    // The members are set only once listening has succeeded, so after a failure isListening() does
    // not report this socket.
    m_path = path;
    m_listenFd = fd;
    m_acceptNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_acceptNotifier.get(), &QSocketNotifier::activated, this, &HidSocketServer::onAcceptable);
    return true;
}

void HidSocketServer::close()
{
    // drop() erases the entry from the vector, so the loop takes the front anew each time instead
    // of iterating.
    while (!m_connections.empty())
        drop(m_connections.front().get());
    if (m_listenFd < 0)
        return;
    // The notifier goes first, so that it never watches a descriptor that is already closed.
    m_acceptNotifier.reset();
    ::close(m_listenFd);
    m_listenFd = -1;
    ::unlink(QFile::encodeName(m_path).constData());
}

bool HidSocketServer::hostAttached() const
{
    return m_open != nullptr;
}

QByteArray HidSocketServer::description() const
{
    QByteArray text;
    // Padded to four upper-case digits, so a product id of 5 reads "pid=0005".
    text += "vid=" + QByteArray::number(m_identity.vendorId, 16).rightJustified(4, '0').toUpper() + '\n';
    text += "pid=" + QByteArray::number(m_identity.productId, 16).rightJustified(4, '0').toUpper() + '\n';
    text += "manufacturer=" + m_identity.manufacturer + '\n';
    text += "product=" + m_identity.product + '\n';
    text += "serial=" + m_identity.serialNumber + '\n';
    // An empty report marks the end, since the text may be spread over several reports.
    const auto end = ReportCodec::packEmpty(ReportCodec::kSimInfoReport);
    return packed(ReportCodec::kSimInfoReport, text)
        + QByteArray(reinterpret_cast<const char *>(end.data()), int(end.size()));
}

void HidSocketServer::onAcceptable()
{
    // Takes every waiting connection; the listening socket does not block, so accept4() fails once
    // none is left.
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto connection = std::make_unique<Connection>();
        Connection *raw = connection.get();
        raw->fd = fd;
        raw->readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        raw->writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        // A socket with room is always writable, so this notifier stays off until onWritable() has
        // bytes left over.
        raw->writeNotifier->setEnabled(false);
        connect(raw->readNotifier.get(), &QSocketNotifier::activated, this, [this, raw] { onReadable(raw); });
        connect(raw->writeNotifier.get(), &QSocketNotifier::activated, this, [this, raw] { onWritable(raw); });
        // The vector holds pointers, so raw, also captured in the lambdas above, stays valid when
        // the vector reallocates.
        m_connections.push_back(std::move(connection));
        queue(raw, description());
    }
}

void HidSocketServer::onReadable(Connection *connection)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(connection->fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            connection->inbox.append(buffer, int(n));
            continue;
        }
        // Nothing more for now. The notifier fires again when there is, and the whole reports
        // gathered so far are handled below.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        drop(connection); // the host closed or the socket failed
        return;
    }
    const int size = int(ReportCodec::kReportSize);
    // A read may end inside a report; the remainder stays in the inbox for the next round.
    while (connection->inbox.size() >= size) {
        const QByteArray report = connection->inbox.left(size);
        connection->inbox.remove(0, size);
        handleReport(connection, report);
    }
}

void HidSocketServer::handleReport(Connection *connection, const QByteArray &report)
{
    const auto unpacked =
        ReportCodec::unpack(reinterpret_cast<const std::uint8_t *>(report.constData()), std::size_t(report.size()));
    if (!unpacked.valid)
        return;
    const QByteArray payload(reinterpret_cast<const char *>(unpacked.payload.data()), int(unpacked.payload.size()));
    if (unpacked.reportId == ReportCodec::kSimOpenReport) {
        // The previous owner is dropped first, so hostClosed() comes before hostOpened() in a
        // takeover. A repeated open from the same connection skips the drop but is answered and
        // signalled again.
        if (m_open != nullptr && m_open != connection)
            drop(m_open);
        m_open = connection;
        // Queued before hostOpened() is emitted, so anything a slot sends in response follows this
        // answer.
        queue(connection, packed(ReportCodec::kSimOpenReport, QByteArray(1, '\x01')));
        connection->readNotifier->setEnabled(!m_holdingWrites);
        emit hostOpened();
        return;
    }
    // Connections that have not opened the device receive its description, but their data and
    // control reports are ignored.
    if (connection != m_open || payload.isEmpty())
        return;
    if (unpacked.reportId == ReportCodec::kDataReport)
        emit dataReceived(payload);
    else if (unpacked.reportId == ReportCodec::kControlReport)
        emit controlReceived(payload);
}

void HidSocketServer::setHoldingWrites(bool on)
{
    // Remembered even without a host, because handleReport() applies it to the next one that opens
    // the device.
    m_holdingWrites = on;
    if (m_open == nullptr)
        return;
    m_open->readNotifier->setEnabled(!on);
    if (!on)
        onReadable(m_open); // what waited meanwhile
}

void HidSocketServer::queue(Connection *connection, const QByteArray &bytes)
{
    connection->outbox += bytes;
    // Sends at once if the socket has room. New bytes go behind older ones in the outbox, so the
    // order holds.
    onWritable(connection);
}

void HidSocketServer::onWritable(Connection *connection)
{
    while (!connection->outbox.isEmpty()) {
        const ssize_t n = ::send(connection->fd, connection->outbox.constData(), std::size_t(connection->outbox.size()),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            // The socket may take only part of the bytes; the loop offers the rest again.
            connection->outbox.remove(0, int(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        } else {
            // A host that went away: its end is noticed by the read side.
            connection->outbox.clear();
        }
    }
    connection->writeNotifier->setEnabled(!connection->outbox.isEmpty());
}

void HidSocketServer::drop(Connection *connection)
{
    // Compares addresses without looking into the connection, so a pointer that is no longer in
    // the list is simply ignored.
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [connection](const std::unique_ptr<Connection> &c) { return c.get() == connection; });
    if (it == m_connections.end())
        return;
    const bool wasOpen = connection == m_open;
    // Cleared before hostClosed() goes out, so hostAttached() is already false in its slots.
    if (wasOpen)
        m_open = nullptr;
    // The notifier whose signal brought us here may not be deleted now.
    for (auto *notifier : {&connection->readNotifier, &connection->writeNotifier}) {
        (*notifier)->setEnabled(false);
        // Ownership passes to the event loop, so erasing the connection does not delete the
        // notifier. Being disabled, it cannot fire on the closed descriptor in the meantime.
        notifier->release()->deleteLater();
    }
    ::close(connection->fd);
    m_connections.erase(it);
    // Emitted last, when the list no longer holds the connection; the flag was taken earlier
    // because m_open is null by now.
    if (wasOpen)
        emit hostClosed();
}

void HidSocketServer::send(quint8 reportId, const QByteArray &bytes)
{
    // Without an open host the bytes are discarded, not kept for the next one.
    if (m_open != nullptr && !bytes.isEmpty())
        queue(m_open, packed(reportId, bytes));
}
