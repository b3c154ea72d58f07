// SPDX-License-Identifier: Apache-2.0
#pragma once
// Real USB HID devices through hidapi on hidraw. hidapi has no hot-plug
// notification, so arrivals and removals come from the handle's periodic scan.
//
// One port per module: of a USB device's HID interfaces only the one whose
// report descriptor declares the channel reports is listed (a module may
// also be a keyboard). An open device is locked with flock on a descriptor
// of its own, so a second program that locks as well finds it busy.
#include "Backend.h"
#include "HidrawSysfs.h"

namespace plexio {

class HidrawBackend : public Backend
{
public:
    /// Null when hidapi cannot start.
    static std::unique_ptr<HidrawBackend> create();

    ScanResult enumerate(const std::vector<UsbId> &filter) override;
    /// Null on failure, with the reason recorded for plexGetLastError.
    std::unique_ptr<BackendDevice> open(const DeviceInfo &device) override;

private:
    HidrawBackend() = default;
    /// Whether the node's report descriptor carries the channels; false
    /// with the reason recorded when it does not or cannot be read.
    bool checkDescriptor(const std::string &nodePath) const;

    HidrawSysfs m_sysfs;
};

} // namespace plexio
