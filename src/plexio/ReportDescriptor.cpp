// SPDX-License-Identifier: Apache-2.0
#include "ReportDescriptor.h"

#include <vector>

namespace plexio {
namespace {

enum ItemType { Main = 0, Global = 1, Local = 2 };
constexpr int kMainInput = 0x8;
constexpr int kMainOutput = 0x9;
constexpr int kMainFeature = 0xB;
constexpr int kGlobalReportSize = 0x7;
constexpr int kGlobalReportId = 0x8;
constexpr int kGlobalReportCount = 0x9;
constexpr int kGlobalPush = 0xA;
constexpr int kGlobalPop = 0xB;
constexpr std::uint8_t kLongItem = 0xFE;
// A length byte and one channel byte.
constexpr unsigned kMinChannelBytes = 2;

// The global items that shape a report; Push and Pop save and restore them.
struct Globals {
    int reportId = 0;
    unsigned reportSize = 0;
    unsigned reportCount = 0;
};

const char *channelName(int id)
{
    return id == ReportCodec::kDataReport ? "data" : "control";
}

std::string reportProblem(const ReportDescriptor &d, int id, bool input)
{
    const std::set<int> &ids = input ? d.inputIds : d.outputIds;
    const char *kind = input ? "input" : "output";
    const std::string name = std::string(kind) + " report " + std::to_string(id) + " (the " + channelName(id)
        + " channel)";
    if (ids.count(id) == 0) {
        if (d.featureIds.count(id) != 0)
            return "the device declares report " + std::to_string(id) + " as a feature report, where the "
                + channelName(id) + " channel needs an " + kind + " report";
        return "the device declares no " + name;
    }
    const unsigned bits = (input ? d.inputBits : d.outputBits).at(id);
    if (bits % 8 != 0)
        return "the device's " + name + " is " + std::to_string(bits) + " bits long, not whole bytes";
    if (bits / 8 < kMinChannelBytes)
        return "the device's " + name + " holds " + std::to_string(bits / 8) + (bits / 8 == 1 ? " byte" : " bytes")
            + ", fewer than the 2 a channel report needs (a length byte and one channel byte)";
    return {};
}

} // namespace

ReportDescriptor ReportDescriptor::parse(const std::uint8_t *bytes, std::size_t length)
{
    ReportDescriptor result;
    std::vector<Globals> pushed;
    Globals now;
    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t prefix = bytes[at++];
        if (prefix == kLongItem) {
            // Its data must be there too, or the descriptor was cut short.
            if (at + 2 > length || at + 2 + bytes[at] > length)
                return result;
            at += 2 + bytes[at];
            continue;
        }
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + size > length)
            return result;
        unsigned value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= unsigned(bytes[at + i]) << (8 * i);
        at += size;
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == Global) {
            switch (tag) {
            case kGlobalReportId:
                // Reports carry their ID in one byte, and 0 means "no ID": a
                // wider or zero value would be taken for another report.
                if (value < 1 || value > 255)
                    return result;
                now.reportId = int(value);
                break;
            case kGlobalReportSize: now.reportSize = value; break;
            case kGlobalReportCount: now.reportCount = value; break;
            case kGlobalPush: pushed.push_back(now); break;
            case kGlobalPop:
                if (!pushed.empty()) {
                    now = pushed.back();
                    pushed.pop_back();
                }
                break;
            default: break;
            }
        } else if (type == Main && tag == kMainInput) {
            result.inputIds.insert(now.reportId);
            result.inputBits[now.reportId] += now.reportSize * now.reportCount;
        } else if (type == Main && tag == kMainOutput) {
            result.outputIds.insert(now.reportId);
            result.outputBits[now.reportId] += now.reportSize * now.reportCount;
        } else if (type == Main && tag == kMainFeature) {
            result.featureIds.insert(now.reportId);
        }
    }
    result.valid = true;
    return result;
}

std::string ReportDescriptor::channelProblem() const
{
    if (!valid)
        return "the device's report descriptor is cut short";
    if (hasUnnumberedReports())
        return "the device sends unnumbered reports";
    for (int id : {int(ReportCodec::kDataReport), int(ReportCodec::kControlReport)}) {
        for (bool input : {true, false}) {
            const std::string problem = reportProblem(*this, id, input);
            if (!problem.empty())
                return problem;
        }
    }
    return {};
}

ReportLayout ReportDescriptor::layout() const
{
    const auto wire = [](const std::map<int, unsigned> &bits, int id) {
        const auto it = bits.find(id);
        return it == bits.end() ? std::size_t(0) : std::size_t(1 + it->second / 8);
    };
    ReportLayout result;
    result.inData = wire(inputBits, ReportCodec::kDataReport);
    result.inControl = wire(inputBits, ReportCodec::kControlReport);
    result.outData = wire(outputBits, ReportCodec::kDataReport);
    result.outControl = wire(outputBits, ReportCodec::kControlReport);
    return result;
}

} // namespace plexio
