// SPDX-License-Identifier: Apache-2.0
#include "SimSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plexio {

// Carries fixed-size reports over a non-blocking Unix stream socket, with poll doing the waiting.
// connectTo must come first and once per object, since it stores the descriptor in m_fd without
// closing an earlier one; the destructor closes it, after a failed connect too. m_partial carries
// an unfinished report from one read to the next.
SimSocket::~SimSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SimSocket::Connect SimSocket::connectTo(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The closing NUL must fit as well, so a path exactly as long as sun_path is refused.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return Connect::Absent;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return Connect::Absent;
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
        return Connect::Ok;
    // A full backlog answers EAGAIN on a non-blocking Unix socket: the
    // listener is there, only slow.
    return errno == EAGAIN ? Connect::Busy : Connect::Absent;
}

bool SimSocket::writeReport(const std::uint8_t *report, std::size_t length)
{
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < length) {
        // send may take only part of the report. MSG_NOSIGNAL turns a closed peer into an error
        // here instead of a SIGPIPE.
        const ssize_t n = ::send(m_fd, report + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
        } else {
            return false;
        }
    }
    return sent == length;
}

int SimSocket::readReport(ReportCodec::Report &out, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0 && m_partial.size() < ReportCodec::kReportSize) {
        std::uint8_t chunk[ReportCodec::kReportSize];
        // Asks only for what the current report still lacks, so bytes of the next one stay in the
        // socket. Reading before the time check lets a timeoutMs of 0 fetch what has already
        // arrived.
        const ssize_t n = ::recv(m_fd, chunk, ReportCodec::kReportSize - m_partial.size(), 0);
        if (n > 0) {
            m_partial.insert(m_partial.end(), chunk, chunk + n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // m_partial is kept, so the next call goes on with the same report.
        if (left.count() <= 0)
            return 0;
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return -1;
    }
    if (m_fd < 0)
        return -1;
    std::copy_n(m_partial.begin(), ReportCodec::kReportSize, out.begin());
    m_partial.clear();
    return static_cast<int>(ReportCodec::kReportSize);
}

} // namespace plexio
