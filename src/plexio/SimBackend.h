// SPDX-License-Identifier: Apache-2.0
#pragma once
// Simulated devices: each Unix socket named in PLEXIO_SIM is one device,
// served by "brix-sim --hid SOCKET". A socket that accepts and describes
// itself is present; one that is missing or refuses is gone.
#include <string>
#include <vector>

#include "Backend.h"

namespace plexio {

class SimBackend : public Backend
{
public:
    /// The device text of the device behind a socket path.
    static constexpr const char *kPathPrefix = "sim:";
    /// How long a scan waits for one device to describe itself.
    static constexpr int kDescribeTimeoutMs = 500;

    explicit SimBackend(std::vector<std::string> socketPaths) : m_socketPaths(std::move(socketPaths)) {}

    /// Splits PLEXIO_SIM's value at ':' (empty parts are skipped).
    static std::vector<std::string> splitPaths(const std::string &value);
    /// Reads "key=value" lines (vid, pid in hex; manufacturer, product,
    /// serial) into a device; false without vid and pid.
    static bool parseDescription(const std::string &text, DeviceInfo &device);

    ScanResult enumerate(const std::vector<UsbId> &filter) override;
    std::unique_ptr<BackendDevice> open(const DeviceInfo &device) override;

private:
    std::vector<std::string> m_socketPaths;
};

} // namespace plexio
