// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one place that knows how a channel's bytes sit in HID reports. Both
// backends and the simulated interface module use it, so the layout written
// down in docs/hid-channels.md exists exactly once in code.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plexio {

/// How long each channel report is on the wire, report ID included, as the
/// device's report descriptor declares them. The simulation socket always
/// uses ReportCodec::kReportSize.
struct ReportLayout {
    std::size_t inData = 64;
    std::size_t inControl = 64;
    std::size_t outData = 64;
    std::size_t outControl = 64;

    /// The longest report the device sends.
    std::size_t longestInput() const { return inData > inControl ? inData : inControl; }
    bool operator==(const ReportLayout &o) const
    {
        return inData == o.inData && inControl == o.inControl && outData == o.outData && outControl == o.outControl;
    }
};

class ReportCodec
{
public:
    /// Bytes of one report, report ID included.
    static constexpr std::size_t kReportSize = 64;
    /// Payload bytes one report can carry (size less ID and length byte).
    static constexpr std::size_t kMaxPayload = kReportSize - 2;

    static constexpr std::uint8_t kDataReport = 0x01;
    static constexpr std::uint8_t kControlReport = 0x02;
    // Reports that exist only on the simulation socket.
    static constexpr std::uint8_t kSimInfoReport = 0xF0;  ///< device -> host, device description
    static constexpr std::uint8_t kSimOpenReport = 0xF1;  ///< host asks to open; device answers 1 or 0

    using Report = std::array<std::uint8_t, kReportSize>;

    struct Unpacked {
        bool valid = false;
        std::uint8_t reportId = 0;
        std::vector<std::uint8_t> payload;
    };

    /// Splits bytes into as many reports as needed, in order; none for no bytes.
    static std::vector<Report> pack(std::uint8_t reportId, const std::uint8_t *data, std::size_t length);
    /// The same for reports of reportSize bytes (ID included, at least 3),
    /// each carrying up to reportSize - 2 bytes, and never more than 255.
    static std::vector<std::vector<std::uint8_t>> pack(std::uint8_t reportId, const std::uint8_t *data,
                                                       std::size_t length, std::size_t reportSize);
    /// One report with an empty payload (a marker or request).
    static Report packEmpty(std::uint8_t reportId);
    /// Reads one received report, of any length. Invalid when it is shorter
    /// than its ID and length byte, or its length byte claims more bytes
    /// than it holds.
    static Unpacked unpack(const std::uint8_t *report, std::size_t length);
};

} // namespace plexio
