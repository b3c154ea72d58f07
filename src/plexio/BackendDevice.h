// SPDX-License-Identifier: Apache-2.0
#pragma once
// One opened device as a backend presents it: whole HID reports, report ID
// first. The handle turns channel bytes into reports with ReportCodec, at
// the lengths layout() gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ReportCodec.h"

namespace plexio {

class BackendDevice
{
public:
    virtual ~BackendDevice() = default;

    /// Sends one report; false when the device refused it or is gone. May
    /// block until the device has taken it, so only the handle's writer
    /// thread calls it.
    virtual bool writeReport(const std::uint8_t *report, std::size_t length) = 0;
    /// Waits up to timeoutMs (0 = do not wait) for one report: its length,
    /// 0 when none came, -1 when the read failed (see isGone).
    virtual int readReport(std::uint8_t *report, std::size_t capacity, int timeoutMs) = 0;
    /// A descriptor that polls readable when a report may be waiting, and
    /// POLLHUP or POLLERR once the device is gone.
    virtual int pollFd() const = 0;
    /// After a failed read: whether the device is certainly gone. When not,
    /// the failure may have been passing and the next scan decides.
    virtual bool isGone() const = 0;
    /// The length of each channel report, as the device declares them.
    virtual ReportLayout layout() const { return {}; }

    // Raw reports for users of a device's other reports; -1 when unsupported.
    virtual int getInputReport(std::uint8_t *, std::size_t) { return -1; }
    virtual int getFeature(std::uint8_t *, std::size_t) { return -1; }
    virtual int setFeature(const std::uint8_t *, std::size_t) { return -1; }
    virtual int setOutputReport(const std::uint8_t *report, std::size_t length)
    {
        return writeReport(report, length) ? static_cast<int>(length) : -1;
    }
};

} // namespace plexio
