// SPDX-License-Identifier: Apache-2.0
#pragma once
// Real USB HID devices on hidraw. An open device is read and written through
// its node's own descriptor (HidrawNode). Where udevd runs, the device list
// comes from udev (initialized devices only, so a device is listed once udev
// has set its permissions) and udev's monitor announces arrivals and
// removals; elsewhere hidapi enumerates and the handle scans periodically.
//
// One port per module: of a USB device's HID interfaces only the one whose
// report descriptor declares the channel reports is listed (a module may
// also be a keyboard).
#include "Backend.h"
#include "HidrawSysfs.h"

struct udev;

namespace plexio {

class HidrawBackend : public Backend
{
public:
    /// Null when hidapi cannot start.
    static std::unique_ptr<HidrawBackend> create();
    ~HidrawBackend() override;

    ScanResult enumerate(const std::vector<UsbId> &filter) override;
    /// Null on failure, with the reason recorded for plexGetLastError.
    std::unique_ptr<BackendDevice> open(const DeviceInfo &device) override;
    /// udev's monitor of hidraw nodes where udevd runs; null elsewhere.
    std::unique_ptr<HotplugMonitor> monitor() override;

    struct Interface {
        DeviceInfo info;
        int number = 0;
    };

private:
    HidrawBackend() = default;
    std::vector<Interface> hidapiInterfaces(const std::vector<UsbId> &filter) const;
    std::vector<Interface> udevInterfaces() const;

    HidrawSysfs m_sysfs;
    udev *m_udev = nullptr; ///< set only where udevd runs and serves the real sysfs
};

} // namespace plexio
