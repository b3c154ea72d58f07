// SPDX-License-Identifier: Apache-2.0
#include "DoubleConfig.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <sys/stat.h>

#include "SimBackend.h"

namespace hidapidouble {
namespace {

// Turns the tab-separated file named by HIDAPI_DOUBLE_CONF into a shared snapshot of devices and
// faults, and tells whether a listed device is there at the moment. The parser runs only when the
// file's stat data differ from those of the last parse. A snapshot is const and shared, so a
// caller can go on using an old one after a newer one has replaced it. Presence is not part of the
// snapshot: each check looks at the node file and, for an entry with a socket, asks the simulated
// module, whose answer overwrites the caller's entry.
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
            continue;
        }
        if (fields.size() < 2 || fields[0] != "device")
            continue;
        Entry entry;
        entry.node = fields[1];
        for (std::size_t i = 2; i < fields.size(); ++i) {
            // Splits at the first '=', so "serial=a=b" gives the value "a=b"; a field without one
            // is all key, with an empty value.
            const auto eq = fields[i].find('=');
            const std::string key = fields[i].substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : fields[i].substr(eq + 1);
            if (key == "interface")
                entry.interfaceNumber = std::atoi(value.c_str());
            else if (key == "socket")
                entry.socket = value;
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

} // namespace

// The file is replaced whole, so a new inode or time tells that it changed,
// which keeps a look at it as cheap as hidapi's own calls.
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
        // The stat was taken before the parse, so a file replaced in between differs from it and
        // is parsed at the next call.
        seen = now;
    }
    return cached;
}

bool nodeExists(const std::string &node)
{
    struct stat st;
    return ::stat(node.c_str(), &st) == 0;
}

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
    // The assignment above replaced the path too, and callers need the node's.
    entry.info.path = entry.node;
    return true;
}

} // namespace hidapidouble
