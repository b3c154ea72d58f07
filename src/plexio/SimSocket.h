// SPDX-License-Identifier: Apache-2.0
#pragma once
// A connection to one simulated device: HID reports of fixed size over a
// Unix stream socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ReportCodec.h"

namespace plexio {

class SimSocket
{
public:
    enum class Connect { Ok, Absent, Busy };

    SimSocket() = default;
    ~SimSocket();
    SimSocket(const SimSocket &) = delete;
    SimSocket &operator=(const SimSocket &) = delete;

    /// Absent when no one listens at path (no file, or refused); Busy when
    /// someone listens but cannot take the connection now.
    Connect connectTo(const std::string &path);
    bool writeReport(const std::uint8_t *report, std::size_t length);
    /// One whole report into out: its size, 0 on time-out, -1 when closed.
    int readReport(ReportCodec::Report &out, int timeoutMs);
    /// The connection, for a poll() that waits for the next report.
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::vector<std::uint8_t> m_partial;
};

} // namespace plexio
