// SPDX-License-Identifier: Apache-2.0
#pragma once
#include <string>

namespace plexio {

/// One device as a scan finds it. Texts are 8-bit (Latin-1).
struct DeviceInfo {
    std::string path;          ///< the device text: hidraw path, or "sim:" + socket path
    int vendorId = 0;
    int productId = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    /// What stays the same while the device stays plugged in, when that is
    /// not its path: hidraw names the USB device here, since the interface
    /// that stands for it may change while its interfaces come and go.
    std::string unit;

    /// The device a scan result is the same as, across scans.
    const std::string &identity() const { return unit.empty() ? path : unit; }
};

/// One entry of a handle's scan filter; productId -1 matches any product.
struct UsbId {
    int vendorId = 0;
    int productId = -1;

    bool matches(int vendor, int product) const
    {
        return vendor == vendorId && (productId == -1 || product == productId);
    }
};

} // namespace plexio
