// SPDX-License-Identifier: Apache-2.0
// A stand-in for hidapi's hidraw library with the same C ABI, for tests on a
// machine without HID devices. The HID library uses hidapi only to
// enumerate where no udevd runs, so only enumeration is here; it follows
// hidapi 0.13's documented Linux conventions: NULL for "none" and for a
// failure alike, the interface number and USB strings of each node. The
// devices are those of DoubleConfig.h; their traffic goes through the
// kernel seam's double (HidrawKernelDouble.cpp).
#include <hidapi.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "DoubleConfig.h"

using hidapidouble::Config;
using hidapidouble::Entry;

namespace {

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

} // namespace

extern "C" {

int hid_init(void) { return 0; }
int hid_exit(void) { return 0; }

struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    Config config = *hidapidouble::currentConfig();
    if (config.enumerateNull) {
        setGlobalError("hid_enumerate: failed to enumerate devices");
        return nullptr;
    }
    hid_device_info *first = nullptr;
    hid_device_info **next = &first;
    for (Entry &entry : config.devices) {
        if (!hidapidouble::present(entry))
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

const wchar_t *hid_error(hid_device *)
{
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
