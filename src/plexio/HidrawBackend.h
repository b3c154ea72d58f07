#pragma once
// Real USB HID devices through hidapi on hidraw. hidapi has no hot-plug
// notification, so arrivals and removals come from the handle's periodic scan.
#include "Backend.h"

namespace plexio {

class HidrawBackend : public Backend
{
public:
    /// Null when hidapi cannot start.
    static std::unique_ptr<HidrawBackend> create();

    ScanResult enumerate(const std::vector<UsbId> &filter) override;
    std::unique_ptr<BackendDevice> open(const DeviceInfo &device) override;

private:
    HidrawBackend() = default;
};

} // namespace plexio
