// SPDX-License-Identifier: Apache-2.0
#include "HidrawBackend.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include <libudev.h>
#include <unistd.h>

#include <hidapi.h>

#include "HidrawNode.h"
#include "Latin1Text.h"
#include "ReportDescriptor.h"

namespace plexio {
namespace {

// hidapi keeps the error of enumerate in one process-wide place.
std::mutex g_hidapiGlobal;

/// udevd's control socket: present only where udevd runs and announces devices.
const char kUdevControl[] = "/run/udev/control";

// Gives an empty string both for a null device and for an attribute the device lacks, so callers
// can pass on a parent lookup's result unchecked.
std::string attribute(udev_device *device, const char *name)
{
    const char *value = device != nullptr ? udev_device_get_sysattr_value(device, name) : nullptr;
    return value != nullptr ? value : std::string();
}

// sysfs writes these numbers as bare hex digits, hence base 16: "0010" gives 16. A missing
// attribute becomes an empty string, which strtol turns into 0.
int hexAttribute(udev_device *device, const char *name)
{
    return static_cast<int>(std::strtol(attribute(device, name).c_str(), nullptr, 16));
}

// Takes over the monitor reference it is constructed with and drops it on destruction. The events
// serve as a signal only: their devices are released unread, and the caller learns what changed by
// enumerating again.
class UdevHotplug : public HotplugMonitor
{
public:
    explicit UdevHotplug(udev_monitor *monitor) : m_monitor(monitor) {}
    ~UdevHotplug() override { udev_monitor_unref(m_monitor); }

    int fd() const override { return udev_monitor_get_fd(m_monitor); }

    bool takeEvents() override
    {
        bool any = false;
        // Drains the socket, since an event left behind would make the next poll on fd() return at
        // once. A burst of three events is thus answered by one true.
        while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
            udev_device_unref(device);
            any = true;
        }
        return any;
    }

private:
    udev_monitor *const m_monitor;
};

} // namespace

std::unique_ptr<HidrawBackend> HidrawBackend::create()
{
    // hid_init is not safe to race; every handle of the process shares it.
    static std::once_flag once;
    static bool ready = false;
    // call_once runs hid_init for the first caller while others wait, and the result stays: after
    // a failure, later calls return null without trying again.
    std::call_once(once, [] { ready = hid_init() == 0; });
    if (!ready)
        return nullptr;
    std::unique_ptr<HidrawBackend> backend(new HidrawBackend());
    // A sysfs root of its own is a machine laid out for a test, which udev
    // knows nothing of.
    const char *root = std::getenv("PLEXIO_SYSFS_ROOT");
    if ((root == nullptr || *root == '\0') && ::access(kUdevControl, F_OK) == 0)
        backend->m_udev = udev_new();
    return backend;
}

HidrawBackend::~HidrawBackend()
{
    if (m_udev != nullptr)
        udev_unref(m_udev);
}

std::unique_ptr<HotplugMonitor> HidrawBackend::monitor()
{
    if (m_udev == nullptr)
        return nullptr;
    // "udev": events after udevd has handled them, permissions set.
    udev_monitor *monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The filter has to be set before receiving is enabled, or events of other subsystems could
    // already be queued. On failure the null sends PlexHandle back to scanning at intervals.
    if (monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor != nullptr)
            udev_monitor_unref(monitor);
        return nullptr;
    }
    return std::make_unique<UdevHotplug>(monitor);
}

std::vector<HidrawBackend::Interface> HidrawBackend::udevInterfaces() const
{
    std::vector<Interface> found;
    udev_enumerate *list = udev_enumerate_new(m_udev);
    if (list == nullptr)
        return found;
    udev_enumerate_add_match_subsystem(list, "hidraw");
    udev_enumerate_add_match_is_initialized(list);
    udev_enumerate_scan_devices(list);
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list))
    {
        // Null when the node vanished after the scan; the parent lookups then give null too, and
        // the entry is skipped.
        udev_device *node = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        // Parents belong to the node and go with it.
        udev_device *usbInterface = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_interface");
        udev_device *usbDevice = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device");
        const char *devnode = node != nullptr ? udev_device_get_devnode(node) : nullptr;
        // A hidraw node without a USB device above it, such as a Bluetooth one, is left out.
        if (devnode != nullptr && usbDevice != nullptr) {
            Interface one;
            one.info.path = devnode;
            one.info.vendorId = hexAttribute(usbDevice, "idVendor");
            one.info.productId = hexAttribute(usbDevice, "idProduct");
            one.info.manufacturer = attribute(usbDevice, "manufacturer");
            one.info.product = attribute(usbDevice, "product");
            one.info.serialNumber = attribute(usbDevice, "serial");
            // The syspath is the same for each interface of a device, so enumerate can group by
            // it; hidapiInterfaces uses usbDeviceKey for this.
            one.info.unit = udev_device_get_syspath(usbDevice);
            one.number = hexAttribute(usbInterface, "bInterfaceNumber");
            found.push_back(one);
        }
        if (node != nullptr)
            udev_device_unref(node);
    }
    udev_enumerate_unref(list);
    return found;
}

std::vector<HidrawBackend::Interface> HidrawBackend::hidapiInterfaces(const std::vector<UsbId> &filter) const
{
    // A set, so two filter entries of one vendor cost one hid_enumerate call. Product 0 matches
    // any product there, so the result may hold devices outside the filter; PlexHandle drops
    // those.
    std::set<int> vendors;
    for (const UsbId &id : filter)
        vendors.insert(id.vendorId);
    std::vector<Interface> found;
    std::lock_guard<std::mutex> lock(g_hidapiGlobal);
    std::set<std::string> seen;
    for (int vendor : vendors) {
        // NULL means "none" as well as "failed"; the handle's two-scan rule
        // keeps one failed scan from dropping a device.
        hid_device_info *list = hid_enumerate(static_cast<unsigned short>(vendor), 0);
        for (hid_device_info *info = list; info != nullptr; info = info->next) {
            // hidapi can list one node several times, once per usage; the first entry is kept.
            if (info->path == nullptr || !seen.insert(info->path).second)
                continue;
            Interface one;
            one.info.path = info->path;
            one.info.vendorId = info->vendor_id;
            one.info.productId = info->product_id;
            one.info.manufacturer = latin1FromWide(info->manufacturer_string);
            one.info.product = latin1FromWide(info->product_string);
            one.info.serialNumber = latin1FromWide(info->serial_number);
            one.info.unit = m_sysfs.usbDeviceKey(one.info.path);
            one.number = info->interface_number;
            found.push_back(one);
        }
        hid_free_enumeration(list);
    }
    return found;
}

ScanResult HidrawBackend::enumerate(const std::vector<UsbId> &filter)
{
    // Gathered per USB device, in the order first seen.
    std::vector<std::string> order;
    std::map<std::string, std::vector<Interface>> devices;
    for (const Interface &one : m_udev != nullptr ? udevInterfaces() : hidapiInterfaces(filter)) {
        if (devices.find(one.info.unit) == devices.end())
            order.push_back(one.info.unit);
        devices[one.info.unit].push_back(one);
    }
    ScanResult result;
    // An exact list lets PlexHandle drop a device on the first scan that lacks it, where a hidapi
    // list needs a second.
    result.exact = m_udev != nullptr;
    for (const std::string &key : order) {
        const std::vector<Interface> &interfaces = devices[key];
        // The interface that carries the channels; without one, the lowest
        // interface stands for the device, and opening it says why it fails.
        const Interface *chosen = &interfaces.front();
        // With interfaces 1, 0 and 2 where just 2 carries the channels, chosen goes from 1 to 0 to
        // 2 and the loop ends; if none did, 0 would stay. An unreadable descriptor counts as one
        // without channels.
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

// Just the path is used, so the node is checked afresh by HidrawNode::open, which also records the
// reason for a null.
std::unique_ptr<BackendDevice> HidrawBackend::open(const DeviceInfo &device)
{
    return HidrawNode::open(device.path);
}

} // namespace plexio
