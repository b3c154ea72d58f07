#include "HidrawBackend.h"

#include <mutex>
#include <set>

#include <hidapi.h>

#include "Latin1Text.h"

namespace plexio {
namespace {

// hidapi keeps the error of enumerate and open in one process-wide place.
std::mutex g_hidapiGlobal;

class HidrawDevice : public BackendDevice
{
public:
    explicit HidrawDevice(hid_device *device) : m_device(device) {}
    ~HidrawDevice() override { hid_close(m_device); }

    bool writeReport(const std::uint8_t *report, std::size_t length) override
    {
        return hid_write(m_device, report, length) == static_cast<int>(length);
    }

    int readReport(std::uint8_t *report, std::size_t capacity, int timeoutMs) override
    {
        return hid_read_timeout(m_device, report, capacity, timeoutMs);
    }

    int getInputReport(std::uint8_t *report, std::size_t length) override
    {
        return hid_get_input_report(m_device, report, length);
    }

    int getFeature(std::uint8_t *report, std::size_t length) override
    {
        return hid_get_feature_report(m_device, report, length);
    }

    int setFeature(const std::uint8_t *report, std::size_t length) override
    {
        return hid_send_feature_report(m_device, report, length);
    }

    std::string indexedString(int index) override
    {
        wchar_t text[256] = {};
        if (hid_get_indexed_string(m_device, index, text, 255) != 0)
            return {};
        return latin1FromWide(text);
    }

private:
    hid_device *m_device;
};

} // namespace

std::unique_ptr<HidrawBackend> HidrawBackend::create()
{
    // hid_init is not safe to race; every handle of the process shares it.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = hid_init() == 0; });
    if (!ready)
        return nullptr;
    return std::unique_ptr<HidrawBackend>(new HidrawBackend());
}

ScanResult HidrawBackend::enumerate(const std::vector<UsbId> &filter)
{
    ScanResult result;
    std::set<std::string> seen;
    std::set<int> vendors;
    for (const UsbId &id : filter)
        vendors.insert(id.vendorId);
    std::lock_guard<std::mutex> lock(g_hidapiGlobal);
    for (int vendor : vendors) {
        hid_device_info *list = hid_enumerate(static_cast<unsigned short>(vendor), 0);
        for (hid_device_info *info = list; info != nullptr; info = info->next) {
            // A device with several HID interfaces is listed once per path.
            if (info->path == nullptr || !seen.insert(info->path).second)
                continue;
            DeviceInfo device;
            device.path = info->path;
            device.vendorId = info->vendor_id;
            device.productId = info->product_id;
            device.manufacturer = latin1FromWide(info->manufacturer_string);
            device.product = latin1FromWide(info->product_string);
            device.serialNumber = latin1FromWide(info->serial_number);
            result.devices.push_back(device);
        }
        hid_free_enumeration(list);
    }
    return result;
}

std::unique_ptr<BackendDevice> HidrawBackend::open(const DeviceInfo &device)
{
    std::lock_guard<std::mutex> lock(g_hidapiGlobal);
    hid_device *opened = hid_open_path(device.path.c_str());
    if (opened == nullptr)
        return nullptr;
    return std::make_unique<HidrawDevice>(opened);
}

} // namespace plexio
