#include "SimBackend.h"

#include <sstream>

#include "SimSocket.h"

namespace plexio {
namespace {

constexpr int kOpenAnswerTimeoutMs = 1000;

enum class Describe { Ok, Absent, Silent };

// Reads the description the device sends on every new connection.
Describe readDescription(SimSocket &socket, const std::string &path, DeviceInfo &device)
{
    std::string text;
    ReportCodec::Report report{};
    for (;;) {
        const int n = socket.readReport(report, SimBackend::kDescribeTimeoutMs);
        if (n < 0)
            return Describe::Absent;
        if (n == 0)
            return Describe::Silent;
        const auto unpacked = ReportCodec::unpack(report.data(), report.size());
        if (!unpacked.valid || unpacked.reportId != ReportCodec::kSimInfoReport)
            continue;
        if (unpacked.payload.empty())
            break;
        text.append(unpacked.payload.begin(), unpacked.payload.end());
    }
    device.path = SimBackend::kPathPrefix + path;
    return SimBackend::parseDescription(text, device) ? Describe::Ok : Describe::Absent;
}

class SimDevice : public BackendDevice
{
public:
    SimDevice(std::unique_ptr<SimSocket> socket, DeviceInfo info)
        : m_socket(std::move(socket)), m_info(std::move(info))
    {
    }

    bool writeReport(const std::uint8_t *report, std::size_t length) override
    {
        return length == ReportCodec::kReportSize && m_socket->writeReport(report, length);
    }

    int readReport(std::uint8_t *report, std::size_t capacity, int timeoutMs) override
    {
        if (capacity < ReportCodec::kReportSize)
            return -1;
        ReportCodec::Report received{};
        const int n = m_socket->readReport(received, timeoutMs);
        if (n > 0)
            std::copy(received.begin(), received.end(), report);
        return n;
    }

    // The usual USB string indexes: 1 manufacturer, 2 product, 3 serial.
    std::string indexedString(int index) override
    {
        switch (index) {
        case 1: return m_info.manufacturer;
        case 2: return m_info.product;
        case 3: return m_info.serialNumber;
        default: return {};
        }
    }

private:
    std::unique_ptr<SimSocket> m_socket;
    DeviceInfo m_info;
};

} // namespace

std::vector<std::string> SimBackend::splitPaths(const std::string &value)
{
    std::vector<std::string> paths;
    std::stringstream stream(value);
    std::string part;
    while (std::getline(stream, part, ':')) {
        if (!part.empty())
            paths.push_back(part);
    }
    return paths;
}

bool SimBackend::parseDescription(const std::string &text, DeviceInfo &device)
{
    bool hasVendor = false;
    bool hasProduct = false;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "vid") {
            device.vendorId = static_cast<int>(std::strtol(value.c_str(), nullptr, 16));
            hasVendor = true;
        } else if (key == "pid") {
            device.productId = static_cast<int>(std::strtol(value.c_str(), nullptr, 16));
            hasProduct = true;
        } else if (key == "manufacturer") {
            device.manufacturer = value;
        } else if (key == "product") {
            device.product = value;
        } else if (key == "serial") {
            device.serialNumber = value;
        }
    }
    return hasVendor && hasProduct;
}

ScanResult SimBackend::enumerate(const std::vector<UsbId> &)
{
    ScanResult result;
    for (const std::string &path : m_socketPaths) {
        SimSocket socket;
        const SimSocket::Connect connected = socket.connectTo(path);
        if (connected == SimSocket::Connect::Busy) {
            result.unanswered.push_back(kPathPrefix + path);
            continue;
        }
        if (connected != SimSocket::Connect::Ok)
            continue;
        DeviceInfo device;
        switch (readDescription(socket, path, device)) {
        case Describe::Ok: result.devices.push_back(device); break;
        case Describe::Silent: result.unanswered.push_back(kPathPrefix + path); break;
        case Describe::Absent: break;
        }
    }
    return result;
}

std::unique_ptr<BackendDevice> SimBackend::open(const DeviceInfo &device)
{
    const std::string prefix = kPathPrefix;
    if (device.path.compare(0, prefix.size(), prefix) != 0)
        return nullptr;
    const std::string path = device.path.substr(prefix.size());
    auto socket = std::make_unique<SimSocket>();
    if (socket->connectTo(path) != SimSocket::Connect::Ok)
        return nullptr;
    DeviceInfo described;
    if (readDescription(*socket, path, described) != Describe::Ok)
        return nullptr;
    const auto request = ReportCodec::packEmpty(ReportCodec::kSimOpenReport);
    if (!socket->writeReport(request.data(), request.size()))
        return nullptr;
    ReportCodec::Report answer{};
    for (;;) {
        if (socket->readReport(answer, kOpenAnswerTimeoutMs) <= 0)
            return nullptr;
        const auto unpacked = ReportCodec::unpack(answer.data(), answer.size());
        if (unpacked.valid && unpacked.reportId == ReportCodec::kSimOpenReport) {
            if (unpacked.payload.empty() || unpacked.payload[0] != 1)
                return nullptr;
            break;
        }
    }
    return std::make_unique<SimDevice>(std::move(socket), described);
}

} // namespace plexio
