// SPDX-License-Identifier: Apache-2.0
#include "ReportCodec.h"

#include <algorithm>

namespace plexio {

std::vector<ReportCodec::Report> ReportCodec::pack(std::uint8_t reportId, const std::uint8_t *data,
                                                   std::size_t length)
{
    std::vector<Report> reports;
    // Rounds up so the vector never regrows: 130 bytes give (130 + 61) / 62 = 3 reports, carrying
    // 62, 62 and 6.
    reports.reserve((length + kMaxPayload - 1) / kMaxPayload);
    for (std::size_t offset = 0; offset < length; offset += kMaxPayload) {
        const std::size_t chunk = std::min(kMaxPayload, length - offset);
        // Starts zeroed, so a short last chunk is followed by zeros; the length byte tells them
        // from payload.
        Report report{};
        report[0] = reportId;
        report[1] = static_cast<std::uint8_t>(chunk);
        std::copy_n(data + offset, chunk, report.begin() + 2);
        reports.push_back(report);
    }
    return reports;
}

std::vector<std::vector<std::uint8_t>> ReportCodec::pack(std::uint8_t reportId, const std::uint8_t *data,
                                                        std::size_t length, std::size_t reportSize)
{
    std::vector<std::vector<std::uint8_t>> reports;
    // Also protects the arithmetic below: size 2 would make room 0 and divide by zero, and a
    // smaller size would wrap around.
    if (reportSize < 3)
        return reports; // no room for a byte after the ID and length byte
    // The length byte counts to 255 at most, so a 512-byte report carries 255 bytes and stays zero
    // after them.
    const std::size_t room = std::min<std::size_t>(reportSize - 2, 255);
    reports.reserve((length + room - 1) / room);
    for (std::size_t offset = 0; offset < length; offset += room) {
        const std::size_t chunk = std::min(room, length - offset);
        std::vector<std::uint8_t> report(reportSize, 0);
        report[0] = reportId;
        report[1] = static_cast<std::uint8_t>(chunk);
        std::copy_n(data + offset, chunk, report.begin() + 2);
        reports.push_back(std::move(report));
    }
    return reports;
}

// The zero length byte makes unpack() accept this as a valid report with no payload.
ReportCodec::Report ReportCodec::packEmpty(std::uint8_t reportId)
{
    Report report{};
    report[0] = reportId;
    return report;
}

ReportCodec::Unpacked ReportCodec::unpack(const std::uint8_t *report, std::size_t length)
{
    Unpacked result;
    // Must precede the count check, where length - 2 would wrap for shorter input and let any
    // count through.
    if (report == nullptr || length < 2)
        return result;
    const std::size_t count = report[1];
    // A 64-byte report may claim up to 62; bytes beyond the count are ignored as padding.
    if (count > length - 2)
        return result;
    result.valid = true;
    result.reportId = report[0];
    result.payload.assign(report + 2, report + 2 + count);
    return result;
}

} // namespace plexio
