// SPDX-License-Identifier: Apache-2.0
// A stand-in for hidapi's hidraw library with the same C ABI, for tests on a
// machine without HID devices. It follows hidapi 0.13's documented Linux
// return conventions: enumerate answers NULL for "none" and for failure,
// reads answer -1 when their poll is cut short, hid_get_indexed_string is
// not supported, reports of numbered devices carry their ID first.
//
// The devices are described by the file that HIDAPI_DOUBLE_CONF names, read
// again whenever it changes, one entry per line, fields separated by tabs:
//
//   device  NODE  interface=N  socket=PATH      an interface of a module
//   device  NODE  interface=N  vid=2B17 pid=0005 manufacturer=T product=T serial=T
//   fault   enumerate-null | read-interrupted | slow-calls
//
// NODE is a file standing for /dev/hidrawN: the interface is present while it
// exists. With socket=, the interface is the simulated interface module
// served there ("brix-sim --hid PATH"): its IDs and strings are the module's
// own description, and it is present only while the module listens. Without
// it the interface answers nothing (a keyboard interface, say). reports=
// unnumbered makes it a device without report IDs.
//
// Faults, while their line is present: enumerate-null makes every
// enumeration fail; read-interrupted makes every read answer -1 at once, as
// a poll interrupted by a signal does; slow-calls makes every call other
// than a read take 2 ms, so that calls that overlap are caught (counted by
// hidapi_double_overlaps, an export of the double alone).
#include <hidapi.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SimBackend.h"

namespace {

struct Entry {
    std::string node;
    int interfaceNumber = 0;
    std::string socket;
    bool unnumbered = false;
    plexio::DeviceInfo info; ///< as configured; a socket's description replaces it
};

struct Config {
    std::vector<Entry> devices;
    bool enumerateNull = false;
    bool readInterrupted = false;
    bool slowCalls = false;
};

Config parseConfig(const char *file)
{
    Config config;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() >= 2 && fields[0] == "fault") {
            config.enumerateNull |= fields[1] == "enumerate-null";
            config.readInterrupted |= fields[1] == "read-interrupted";
            config.slowCalls |= fields[1] == "slow-calls";
            continue;
        }
        if (fields.size() < 2 || fields[0] != "device")
            continue;
        Entry entry;
        entry.node = fields[1];
        for (std::size_t i = 2; i < fields.size(); ++i) {
            const auto eq = fields[i].find('=');
            const std::string key = fields[i].substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : fields[i].substr(eq + 1);
            if (key == "interface")
                entry.interfaceNumber = std::atoi(value.c_str());
            else if (key == "socket")
                entry.socket = value;
            else if (key == "reports")
                entry.unnumbered = value == "unnumbered";
            else if (key == "vid")
                entry.info.vendorId = int(std::strtol(value.c_str(), nullptr, 16));
            else if (key == "pid")
                entry.info.productId = int(std::strtol(value.c_str(), nullptr, 16));
            else if (key == "manufacturer")
                entry.info.manufacturer = value;
            else if (key == "product")
                entry.info.product = value;
            else if (key == "serial")
                entry.info.serialNumber = value;
        }
        entry.info.path = entry.node;
        config.devices.push_back(entry);
    }
    return config;
}

// The file is parsed again only when it changed (it is replaced whole, so a
// new inode or time tells), which keeps a read as cheap as hidapi's own.
std::shared_ptr<const Config> currentConfig()
{
    static std::mutex mutex;
    static auto cached = std::make_shared<const Config>();
    static struct stat seen {};
    const char *file = std::getenv("HIDAPI_DOUBLE_CONF");
    struct stat now {};
    if (file == nullptr || ::stat(file, &now) != 0)
        return std::make_shared<const Config>();
    std::lock_guard<std::mutex> lock(mutex);
    if (now.st_ino != seen.st_ino || now.st_size != seen.st_size || now.st_mtim.tv_sec != seen.st_mtim.tv_sec
        || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec) {
        cached = std::make_shared<const Config>(parseConfig(file));
        seen = now;
    }
    return cached;
}

bool nodeExists(const std::string &node)
{
    struct stat st;
    return ::stat(node.c_str(), &st) == 0;
}

/// The entry as a scan would find it now; false when it is not present.
bool present(Entry &entry)
{
    if (!nodeExists(entry.node))
        return false;
    if (entry.socket.empty())
        return true;
    const plexio::ScanResult found = plexio::SimBackend({entry.socket}).enumerate({});
    if (found.devices.empty())
        return false;
    entry.info = found.devices.front();
    entry.info.path = entry.node;
    return true;
}

wchar_t *wide(const std::string &text)
{
    auto *out = static_cast<wchar_t *>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

std::mutex g_errorMutex;
std::wstring g_globalError;

void setGlobalError(const std::string &text)
{
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_globalError.assign(text.begin(), text.end());
}

std::atomic<int> g_overlaps{0};

} // namespace

struct hid_device_ {
    Entry entry;
    std::unique_ptr<plexio::BackendDevice> module; ///< null for an interface without a socket
    int fd = -1;                                   ///< the node, held open as hidraw's would be
    bool nonBlocking = false;
    std::wstring error;
    std::atomic<int> callsInside{0};
    hid_device_info *info = nullptr;

    void setError(const std::string &text) { error.assign(text.begin(), text.end()); }
};

namespace {

// Counts a call that starts while another non-read call on the device runs.
class CallGuard
{
public:
    explicit CallGuard(hid_device *device) : m_device(device)
    {
        if (m_device->callsInside.fetch_add(1) != 0)
            ++g_overlaps;
        if (currentConfig()->slowCalls)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~CallGuard() { m_device->callsInside.fetch_sub(1); }

private:
    hid_device *m_device;
};

hid_device_info *newInfo(const Entry &entry)
{
    auto *info = static_cast<hid_device_info *>(std::calloc(1, sizeof(hid_device_info)));
    info->path = strdup(entry.node.c_str());
    info->vendor_id = static_cast<unsigned short>(entry.info.vendorId);
    info->product_id = static_cast<unsigned short>(entry.info.productId);
    info->serial_number = wide(entry.info.serialNumber);
    info->manufacturer_string = wide(entry.info.manufacturer);
    info->product_string = wide(entry.info.product);
    info->interface_number = entry.interfaceNumber;
    info->bus_type = HID_API_BUS_USB;
    return info;
}

int copyString(const std::string &text, wchar_t *out, size_t maxlen)
{
    if (out == nullptr || maxlen == 0)
        return -1;
    size_t i = 0;
    for (; i + 1 < maxlen && i < text.size(); ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    out[i] = L'\0';
    return 0;
}

} // namespace

extern "C" {

int hid_init(void) { return 0; }
int hid_exit(void) { return 0; }

/// Calls that overlapped on one device since the process started.
__attribute__((visibility("default"))) int hidapi_double_overlaps(void) { return g_overlaps.load(); }

struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    Config config = *currentConfig();
    if (config.enumerateNull) {
        setGlobalError("hid_enumerate: failed to enumerate devices");
        return nullptr;
    }
    hid_device_info *first = nullptr;
    hid_device_info **next = &first;
    for (Entry &entry : config.devices) {
        if (!present(entry))
            continue;
        if ((vendor_id != 0 && entry.info.vendorId != vendor_id)
            || (product_id != 0 && entry.info.productId != product_id))
            continue;
        *next = newInfo(entry);
        next = &(*next)->next;
    }
    if (first == nullptr)
        setGlobalError("No HID devices found in the system.");
    return first;
}

void hid_free_enumeration(struct hid_device_info *devs)
{
    while (devs != nullptr) {
        hid_device_info *next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

hid_device *hid_open_path(const char *path)
{
    Config config = *currentConfig();
    for (Entry &entry : config.devices) {
        if (path == nullptr || entry.node != path)
            continue;
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            setGlobalError(std::string("Failed to open a device with path '") + path + "': " + std::strerror(errno));
            return nullptr;
        }
        auto device = std::make_unique<hid_device>();
        device->fd = fd;
        if (!entry.socket.empty()) {
            plexio::DeviceInfo module;
            module.path = plexio::SimBackend::kPathPrefix + entry.socket;
            if (!present(entry) || !(device->module = plexio::SimBackend({entry.socket}).open(module))) {
                ::close(fd);
                setGlobalError(std::string("Failed to open a device with path '") + path + "': No such device");
                return nullptr;
            }
        }
        device->entry = entry;
        device->info = newInfo(entry);
        return device.release();
    }
    setGlobalError(std::string("Failed to open a device with path '") + (path ? path : "") +
                   "': No such file or directory");
    return nullptr;
}

hid_device *hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t *)
{
    hid_device_info *list = hid_enumerate(vendor_id, product_id);
    hid_device *device = list != nullptr ? hid_open_path(list->path) : nullptr;
    hid_free_enumeration(list);
    return device;
}

void hid_close(hid_device *dev)
{
    if (dev == nullptr)
        return;
    {
        CallGuard guard(dev);
        ::close(dev->fd);
        hid_free_enumeration(dev->info);
    }
    delete dev;
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    CallGuard guard(dev);
    if (!nodeExists(dev->entry.node)) {
        dev->setError("hid_write: No such device");
        return -1;
    }
    if (!dev->module || dev->entry.unnumbered)
        return int(length); // taken by an interface that ignores it
    if (!dev->module->writeReport(data, length)) {
        dev->setError("hid_write: Broken pipe");
        return -1;
    }
    return int(length);
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    if (currentConfig()->readInterrupted) {
        dev->setError(std::strerror(EINTR));
        return -1;
    }
    if (!nodeExists(dev->entry.node)) {
        dev->setError("hid_read_timeout: unexpected poll error (device disconnected)");
        return -1;
    }
    if (!dev->module) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds < 0 ? 20 : milliseconds));
        return 0;
    }
    std::uint8_t report[64];
    const int n = dev->module->readReport(report, sizeof report, milliseconds < 0 ? 1000 : milliseconds);
    if (n < 0) {
        dev->setError("hid_read_timeout: unexpected poll error (device disconnected)");
        return -1;
    }
    // Without report IDs the device's bytes start at once.
    const int skip = dev->entry.unnumbered ? 1 : 0;
    const int size = n > skip ? std::min(int(length), n - skip) : 0;
    std::memcpy(data, report + skip, size_t(size));
    return size;
}

int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    return hid_read_timeout(dev, data, length, dev->nonBlocking ? 0 : -1);
}

int hid_set_nonblocking(hid_device *dev, int nonblock)
{
    dev->nonBlocking = nonblock != 0;
    return 0;
}

int hid_send_feature_report(hid_device *dev, const unsigned char *, size_t)
{
    CallGuard guard(dev);
    dev->setError("ioctl (SFEATURE): Broken pipe");
    return -1;
}

int hid_get_feature_report(hid_device *dev, unsigned char *, size_t)
{
    CallGuard guard(dev);
    dev->setError("ioctl (GFEATURE): Broken pipe");
    return -1;
}

int hid_get_input_report(hid_device *dev, unsigned char *, size_t)
{
    CallGuard guard(dev);
    dev->setError("ioctl (GINPUTREPORT): Broken pipe");
    return -1;
}

int hid_get_manufacturer_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    CallGuard guard(dev);
    return copyString(dev->entry.info.manufacturer, string, maxlen);
}

int hid_get_product_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    CallGuard guard(dev);
    return copyString(dev->entry.info.product, string, maxlen);
}

int hid_get_serial_number_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    CallGuard guard(dev);
    return copyString(dev->entry.info.serialNumber, string, maxlen);
}

struct hid_device_info *hid_get_device_info(hid_device *dev)
{
    return dev->info;
}

int hid_get_indexed_string(hid_device *dev, int, wchar_t *, size_t)
{
    CallGuard guard(dev);
    dev->setError("hid_get_indexed_string: not supported by hidraw");
    return -1;
}

const wchar_t *hid_error(hid_device *dev)
{
    if (dev != nullptr)
        return dev->error.empty() ? L"Success" : dev->error.c_str();
    std::lock_guard<std::mutex> lock(g_errorMutex);
    return g_globalError.empty() ? L"Success" : g_globalError.c_str();
}

const struct hid_api_version *hid_version(void)
{
    static const hid_api_version version{0, 13, 1};
    return &version;
}

const char *hid_version_str(void) { return "0.13.1"; }

} // extern "C"
