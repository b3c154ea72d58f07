// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where devices come from: hidraw through hidapi, or simulation sockets.
// The handle above sees nothing else of the difference.
#include <memory>
#include <string>
#include <vector>

#include "BackendDevice.h"
#include "DeviceInfo.h"

namespace plexio {

/// What one scan saw.
struct ScanResult {
    std::vector<DeviceInfo> devices;
    /// Device texts that were reachable but did not describe themselves in
    /// time (a busy simulator); a device listed before stays listed.
    std::vector<std::string> unanswered;
    /// The list is certain (udev's own): a device missing from it is gone.
    /// Otherwise "none" may be a failed enumeration, and only a device
    /// missed twice in a row is.
    bool exact = false;
};

/// Where the system announces devices as they come and go (udev's monitor).
class HotplugMonitor
{
public:
    virtual ~HotplugMonitor() = default;
    /// Polls readable when events wait.
    virtual int fd() const = 0;
    /// Takes the waiting events; true when one may change the device list.
    virtual bool takeEvents() = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;

    /// Devices present now. The filter may narrow the search; the caller
    /// applies it again, so a backend may return more.
    virtual ScanResult enumerate(const std::vector<UsbId> &filter) = 0;
    /// Opens a device found by enumerate; null on failure, with the reason
    /// recorded for plexGetLastError (LastError.h).
    virtual std::unique_ptr<BackendDevice> open(const DeviceInfo &device) = 0;
    /// The system's device announcements, when it makes them; null when
    /// only a periodic scan finds arrivals and removals.
    virtual std::unique_ptr<HotplugMonitor> monitor() { return nullptr; }
    /// The backend the environment asks for: simulation sockets when
    /// PLEXIO_SIM is set, otherwise hidraw. Null when it cannot start.
    static std::unique_ptr<Backend> fromEnvironment();
};

} // namespace plexio
