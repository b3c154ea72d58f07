// SPDX-License-Identifier: Apache-2.0
#include "HidrawSysfs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace plexio {
namespace {

// Finds a hidraw node's report descriptor and its USB device through sysfs, starting from the
// node's base name alone. Both public lookups go through hidDeviceFolder, and m_root, set once by
// the constructor, decides which tree they read.
std::string parentOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string baseName(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

HidrawSysfs::HidrawSysfs()
{
    const char *root = std::getenv("PLEXIO_SYSFS_ROOT");
    m_root = root != nullptr && *root != '\0' ? root : "/sys";
}

std::string HidrawSysfs::hidDeviceFolder(const std::string &nodePath) const
{
    return m_root + "/class/hidraw/" + baseName(nodePath) + "/device";
}

bool HidrawSysfs::reportDescriptor(const std::string &nodePath, std::vector<std::uint8_t> &bytes) const
{
    std::ifstream file(hidDeviceFolder(nodePath) + "/report_descriptor", std::ios::binary);
    // A failed open normally leaves its reason in errno; ENOENT fills in where none was set, so
    // false comes with a nonzero errno.
    if (!file) {
        if (errno == 0)
            errno = ENOENT;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

std::string HidrawSysfs::usbDeviceKey(const std::string &nodePath) const
{
    // .../<usb device>/<interface>/<hid device>: the hid device folder's
    // grandparent is the USB device all its interfaces share.
    char resolved[PATH_MAX];
    // "device" is a symbolic link, so it must be resolved before parent folders are cut off:
    // /a/1-2/1-2:1.0/X yields /a/1-2.
    if (::realpath(hidDeviceFolder(nodePath).c_str(), resolved) == nullptr)
        return nodePath;
    const std::string usbDevice = parentOf(parentOf(resolved));
    return usbDevice.empty() ? nodePath : usbDevice;
}

} // namespace plexio
