// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the hidraw backend learns about a node outside hidapi: its report
// descriptor and the USB device it belongs to, from sysfs. The root is /sys
// unless PLEXIO_SYSFS_ROOT names another folder laid out the same way.
#include <cstdint>
#include <string>
#include <vector>

namespace plexio {

class HidrawSysfs
{
public:
    /// Reads PLEXIO_SYSFS_ROOT once, at construction.
    HidrawSysfs();

    /// The report descriptor of a hidraw node (/dev/hidrawN); false with
    /// errno set when it cannot be read.
    bool reportDescriptor(const std::string &nodePath, std::vector<std::uint8_t> &bytes) const;
    /// The sysfs folder of the USB device the node's interface belongs to;
    /// the node's own path when that cannot be found. Nodes with the same
    /// key are interfaces of one device.
    std::string usbDeviceKey(const std::string &nodePath) const;

private:
    /// <root>/class/hidraw/<node name>/device
    std::string hidDeviceFolder(const std::string &nodePath) const;

    std::string m_root;
};

} // namespace plexio
