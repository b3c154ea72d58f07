// SPDX-License-Identifier: Apache-2.0
#include "HidrawBackend.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <hidapi.h>

#include "LastError.h"
#include "Latin1Text.h"
#include "ReportDescriptor.h"

namespace plexio {
namespace {

// hidapi keeps the error of enumerate and open in one process-wide place.
std::mutex g_hidapiGlobal;

// hidapi lets hid_read_timeout run beside other calls on the same device,
// but nothing else: every other call on one device takes m_calls.
class HidrawDevice : public BackendDevice
{
public:
    HidrawDevice(hid_device *device, int lockFd, std::string nodePath)
        : m_device(device), m_lockFd(lockFd), m_nodePath(std::move(nodePath))
    {
    }
    ~HidrawDevice() override
    {
        {
            std::lock_guard<std::mutex> lock(m_calls);
            hid_close(m_device);
        }
        ::close(m_lockFd); // releases the flock
    }

    bool writeReport(const std::uint8_t *report, std::size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_calls);
        return hid_write(m_device, report, length) == static_cast<int>(length);
    }

    int readReport(std::uint8_t *report, std::size_t capacity, int timeoutMs) override
    {
        // -1 also comes from a poll interrupted by a signal; isGone tells.
        return hid_read_timeout(m_device, report, capacity, timeoutMs);
    }

    bool isGone() const override
    {
        // Never judged by hid_error's text, which follows the locale.
        struct stat node;
        return ::stat(m_nodePath.c_str(), &node) != 0;
    }

    int getInputReport(std::uint8_t *report, std::size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_calls);
        return hid_get_input_report(m_device, report, length);
    }

    int getFeature(std::uint8_t *report, std::size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_calls);
        return hid_get_feature_report(m_device, report, length);
    }

    int setFeature(const std::uint8_t *report, std::size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_calls);
        return hid_send_feature_report(m_device, report, length);
    }

private:
    std::mutex m_calls;
    hid_device *const m_device;
    const int m_lockFd;
    const std::string m_nodePath;
};

struct Interface {
    DeviceInfo info;
    int number = 0;
};

std::string errnoText(const std::string &path, int code)
{
    return path + ": " + std::strerror(code);
}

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
    std::set<int> vendors;
    for (const UsbId &id : filter)
        vendors.insert(id.vendorId);
    // hidapi lists every HID interface; gather them per USB device.
    std::vector<std::string> order;
    std::map<std::string, std::vector<Interface>> devices;
    {
        std::lock_guard<std::mutex> lock(g_hidapiGlobal);
        std::set<std::string> seen;
        for (int vendor : vendors) {
            // NULL means "none" as well as "failed"; the handle's two-scan
            // rule keeps one failed scan from dropping a device.
            hid_device_info *list = hid_enumerate(static_cast<unsigned short>(vendor), 0);
            for (hid_device_info *info = list; info != nullptr; info = info->next) {
                if (info->path == nullptr || !seen.insert(info->path).second)
                    continue;
                Interface found;
                found.info.path = info->path;
                found.info.vendorId = info->vendor_id;
                found.info.productId = info->product_id;
                found.info.manufacturer = latin1FromWide(info->manufacturer_string);
                found.info.product = latin1FromWide(info->product_string);
                found.info.serialNumber = latin1FromWide(info->serial_number);
                found.number = info->interface_number;
                const std::string key = m_sysfs.usbDeviceKey(found.info.path);
                found.info.unit = key;
                if (devices.find(key) == devices.end())
                    order.push_back(key);
                devices[key].push_back(found);
            }
            hid_free_enumeration(list);
        }
    }
    ScanResult result;
    for (const std::string &key : order) {
        const std::vector<Interface> &interfaces = devices[key];
        // The interface that carries the channels; without one, the lowest
        // interface stands for the device, and opening it says why it fails.
        const Interface *chosen = &interfaces.front();
        for (const Interface &candidate : interfaces) {
            std::vector<std::uint8_t> bytes;
            if (m_sysfs.reportDescriptor(candidate.info.path, bytes)
                && ReportDescriptor::parse(bytes.data(), bytes.size()).carriesChannels()) {
                chosen = &candidate;
                break;
            }
            if (candidate.number < chosen->number)
                chosen = &candidate;
        }
        result.devices.push_back(chosen->info);
    }
    return result;
}

bool HidrawBackend::checkDescriptor(const std::string &nodePath) const
{
    std::vector<std::uint8_t> bytes;
    errno = 0;
    if (!m_sysfs.reportDescriptor(nodePath, bytes)) {
        const int code = errno;
        failCall(code, nodePath + ": its report descriptor cannot be read (" + std::strerror(code) + ")");
        return false;
    }
    const ReportDescriptor descriptor = ReportDescriptor::parse(bytes.data(), bytes.size());
    if (descriptor.carriesChannels())
        return true;
    failCall(ENOTSUP, nodePath
                          + (descriptor.hasUnnumberedReports()
                                 ? ": the device sends unnumbered reports"
                                 : ": the device declares no input and output reports 1 and 2")
                          + ", so it is not an interface module this library can drive");
    return false;
}

std::unique_ptr<BackendDevice> HidrawBackend::open(const DeviceInfo &device)
{
    const std::string &path = device.path;
    struct stat node;
    if (::stat(path.c_str(), &node) != 0) {
        failCall(errno, errnoText(path, errno));
        return nullptr;
    }
    if (!checkDescriptor(path))
        return nullptr;
    // hidapi 0.13 keeps its descriptor to itself, so the lock goes on a
    // second one; it lasts while this descriptor stays open.
    const int lockFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (lockFd < 0) {
        failCall(errno, errnoText(path, errno));
        return nullptr;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno == EWOULDBLOCK ? EBUSY : errno;
        failCall(code, code == EBUSY ? path + ": the device is busy; another program has it open"
                                     : errnoText(path, code));
        ::close(lockFd);
        return nullptr;
    }
    hid_device *opened = nullptr;
    std::string reason;
    {
        std::lock_guard<std::mutex> lock(g_hidapiGlobal);
        opened = hid_open_path(path.c_str());
        if (opened == nullptr)
            reason = latin1FromWide(hid_error(nullptr));
    }
    if (opened == nullptr) {
        failCall(EIO, path + ": hidapi could not open the device" + (reason.empty() ? "" : " (" + reason + ")"));
        ::close(lockFd);
        return nullptr;
    }
    return std::make_unique<HidrawDevice>(opened, lockFd, path);
}

} // namespace plexio
