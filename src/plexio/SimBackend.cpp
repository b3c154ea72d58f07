// SPDX-License-Identifier: Apache-2.0
#include "SimBackend.h"

#include <cerrno>
#include <sstream>

#include "LastError.h"
#include "SimSocket.h"

namespace plexio {
namespace {

// Finds and opens simulated devices behind Unix sockets. A scan connects to each configured path,
// reads the description that arrives on the new connection and drops the connection again. Opening
// connects anew, reads the description a second time and then sends an open request; only when the
// answer's first payload byte is 1 does the socket pass to a SimDevice, which owns it from then
// on. On a failure the socket's owner goes out of scope and closes it.
constexpr int kOpenAnswerTimeoutMs = 1000;

// Absent covers a closed connection and a description without vid or pid. Silent means that the
// time ran out, so the device may still be there.
enum class Describe { Ok, Absent, Silent };

// Reads the description the device sends on every new connection.
Describe readDescription(SimSocket &socket, const std::string &path, DeviceInfo &device)
{
    // Gathered across reports and parsed at the end, so a line may be split between two reports.
    std::string text;
    ReportCodec::Report report{};
    for (;;) {
        // The limit counts anew for each report, not once for the whole description.
        const int n = socket.readReport(report, SimBackend::kDescribeTimeoutMs);
        if (n < 0)
            return Describe::Absent;
        if (n == 0)
            return Describe::Silent;
        const auto unpacked = ReportCodec::unpack(report.data(), report.size());
        if (!unpacked.valid || unpacked.reportId != ReportCodec::kSimInfoReport)
            continue;
        // A report of the right kind with an empty payload marks the end of the description.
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
    explicit SimDevice(std::unique_ptr<SimSocket> socket) : m_socket(std::move(socket)) {}

    bool writeReport(const std::uint8_t *report, std::size_t length) override
    {
        // The stream has no message borders, so a report of another length would shift each one
        // after it.
        return length == ReportCodec::kReportSize && m_socket->writeReport(report, length);
    }

    int readReport(std::uint8_t *report, std::size_t capacity, int timeoutMs) override
    {
        // A whole report is copied out below, so a smaller buffer gets an error instead of a cut
        // report.
        if (capacity < ReportCodec::kReportSize)
            return -1;
        ReportCodec::Report received{};
        const int n = m_socket->readReport(received, timeoutMs);
        if (n > 0)
            std::copy(received.begin(), received.end(), report);
        return n;
    }

    int pollFd() const override { return m_socket->fd(); }

    // The end of the connection is the device's end: it never comes back.
    bool isGone() const override { return true; }

private:
    std::unique_ptr<SimSocket> m_socket;
};

} // namespace

std::vector<std::string> SimBackend::splitPaths(const std::string &value)
{
    std::vector<std::string> paths;
    std::stringstream stream(value);
    std::string part;
    // "a::b:" gives "a" and "b".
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
        // The first '=' splits the line, so "product=A=B" gives the value "A=B". Lines without one
        // are skipped.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "vid") {
            // Read as hex with no prefix needed: "1a2b" becomes 6699.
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

// The ID filter is not consulted here: a socket that describes itself is listed whatever its
// vendor and product.
ScanResult SimBackend::enumerate(const std::vector<UsbId> &)
{
    // A socket with no listener is certainly no device; one that could not
    // answer in time is listed as unanswered and keeps its state.
    ScanResult result;
    result.exact = true;
    for (const std::string &path : m_socketPaths) {
        // Made afresh for each path, so its destructor ends the connection before the next path is
        // tried, on continue too.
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
    // Filled only to get the description off the stream, where it comes ahead of the open answer;
    // the caller's device is left as it was.
    DeviceInfo described;
    if (socket->connectTo(path) != SimSocket::Connect::Ok
        || readDescription(*socket, path, described) != Describe::Ok) {
        failCall(ENOENT, device.path + ": no simulated device answers there");
        return nullptr;
    }
    const auto request = ReportCodec::packEmpty(ReportCodec::kSimOpenReport);
    ReportCodec::Report answer{};
    bool answered = socket->writeReport(request.data(), request.size());
    // Reports other than the open answer are read and dropped. A failed write, a time-out or a
    // closed connection clears answered, which ends the loop and leads to EIO.
    while (answered) {
        answered = socket->readReport(answer, kOpenAnswerTimeoutMs) > 0;
        const auto unpacked = ReportCodec::unpack(answer.data(), answer.size());
        if (answered && unpacked.valid && unpacked.reportId == ReportCodec::kSimOpenReport) {
            if (unpacked.payload.empty() || unpacked.payload[0] != 1) {
                failCall(EBUSY, device.path + ": the simulated device refused to open");
                return nullptr;
            }
            return std::make_unique<SimDevice>(std::move(socket));
        }
    }
    failCall(EIO, device.path + ": the simulated device did not answer the open request");
    return nullptr;
}

} // namespace plexio
