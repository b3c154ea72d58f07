// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which reports a HID report descriptor declares, and how long each is. The
// channels need numbered input and output reports 1 (data) and 2 (control),
// each long enough for a length byte and at least one channel byte; a device
// that sends unnumbered reports would have its first data byte taken for a
// report ID.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "ReportCodec.h"

namespace plexio {

struct ReportDescriptor {
    std::set<int> inputIds;  ///< 0 stands for reports without an ID
    std::set<int> outputIds;
    std::set<int> featureIds;
    /// Bits of each report after its ID (Report Size x Report Count summed
    /// over its main items), by report ID.
    std::map<int, unsigned> inputBits;
    std::map<int, unsigned> outputBits;
    bool valid = false;      ///< the items parsed to the end

    /// Reads the items of a descriptor (short and long items, push and pop).
    static ReportDescriptor parse(const std::uint8_t *bytes, std::size_t length);
    /// Why the channels cannot travel in these reports; empty when they can.
    std::string channelProblem() const;
    bool carriesChannels() const { return channelProblem().empty(); }
    /// The length of each channel report on the wire, report ID included;
    /// meaningful when carriesChannels().
    ReportLayout layout() const;
    /// Any input or output report declared without an ID.
    bool hasUnnumberedReports() const { return inputIds.count(0) != 0 || outputIds.count(0) != 0; }
};

} // namespace plexio
