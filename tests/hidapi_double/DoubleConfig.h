// SPDX-License-Identifier: Apache-2.0
#pragma once
// The machine the hidapi double and its kernel seam pretend to be, as the
// file that HIDAPI_DOUBLE_CONF names describes it, one entry per line,
// fields separated by tabs:
//
//   device  NODE  interface=N  socket=PATH      an interface of a module
//   device  NODE  interface=N  vid=2B17 pid=0005 manufacturer=T product=T serial=T
//   fault   enumerate-null
//
// NODE is a file standing for /dev/hidrawN: the interface is present while it
// exists. With socket=, the interface is the simulated interface module
// served there ("brix-sim --hid PATH"): its IDs and strings are the module's
// own description, and it is present only while the module listens. Without
// it the interface answers nothing (a keyboard interface, say). The node's
// report descriptor is the one its sysfs folder holds (PLEXIO_SYSFS_ROOT).
//
// The fault enumerate-null, while its line is present, makes every
// enumeration fail as hidapi's does: NULL, as for "none".
#include <memory>
#include <string>
#include <vector>

#include "DeviceInfo.h"

namespace hidapidouble {

struct Entry {
    std::string node;
    int interfaceNumber = 0;
    std::string socket;
    plexio::DeviceInfo info; ///< as configured; a socket's description replaces it
};

struct Config {
    std::vector<Entry> devices;
    bool enumerateNull = false;
};

/// The file as it is now; parsed again only when it changed.
std::shared_ptr<const Config> currentConfig();
/// The entry as a scan would find it now; false when it is not present.
bool present(Entry &entry);
bool nodeExists(const std::string &node);

} // namespace hidapidouble
