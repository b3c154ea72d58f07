// SPDX-License-Identifier: Apache-2.0
#include "ReportDescriptor.h"

#include <vector>

namespace plexio {
namespace {

enum ItemType { Main = 0, Global = 1, Local = 2 };
constexpr int kMainInput = 0x8;
constexpr int kMainOutput = 0x9;
constexpr int kGlobalReportId = 0x8;
constexpr int kGlobalPush = 0xA;
constexpr int kGlobalPop = 0xB;
constexpr std::uint8_t kLongItem = 0xFE;

} // namespace

ReportDescriptor ReportDescriptor::parse(const std::uint8_t *bytes, std::size_t length)
{
    ReportDescriptor result;
    // The report ID is global state, so Push and Pop save and restore it.
    std::vector<int> pushed;
    int reportId = 0;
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
        if (type == Global && tag == kGlobalReportId) {
            // Reports carry their ID in one byte, and 0 means "no ID": a
            // wider or zero value would be taken for another report.
            if (value < 1 || value > 255)
                return result;
            reportId = int(value);
        } else if (type == Global && tag == kGlobalPush) {
            pushed.push_back(reportId);
        } else if (type == Global && tag == kGlobalPop && !pushed.empty()) {
            reportId = pushed.back();
            pushed.pop_back();
        } else if (type == Main && tag == kMainInput) {
            result.inputIds.insert(reportId);
        } else if (type == Main && tag == kMainOutput) {
            result.outputIds.insert(reportId);
        }
    }
    result.valid = true;
    return result;
}

bool ReportDescriptor::carriesChannels() const
{
    return valid && !hasUnnumberedReports() && inputIds.count(1) && inputIds.count(2) && outputIds.count(1)
        && outputIds.count(2);
}

} // namespace plexio
